// SPDX-License-Identifier: GPL-3.0-or-later
// Open Recording's player; see recording_player.h.
#include "app/recording_player.h"

#include <QFileInfo>
#include <vector>

#include "core/tx/synthesiser.h"
#include "sound_io/sound_reader.h"

namespace nimbrel {

namespace {
constexpr int BlockMs = 100;
}

RecordingPlayer::RecordingPlayer() {
    timer_.setInterval(BlockMs);
    connect(&timer_, &QTimer::timeout, this, [this] { PlayBlock(); });
}

// Defined here, where SoundReader is a complete type, as unique_ptr needs to delete it.
RecordingPlayer::~RecordingPlayer() = default;

bool RecordingPlayer::Start(const QString& path, QString* error) {
    // The old playback ends even if the new file then fails to open; reader_ is set only after the
    // checks pass, so Playing() stays false on failure.
    Stop();
    const QFileInfo file(path);
    QString problem;
    if (!file.exists())
        problem = QStringLiteral("no such file");
    else if (file.isDir())
        problem = QStringLiteral("is a folder, not a sound file");
    auto reader = std::make_unique<SoundReader>();
    if (problem.isEmpty() && !reader->Open(path.toStdString()))
        problem = QString::fromStdString(reader->error());
    if (!problem.isEmpty()) {
        if (error != nullptr)
            *error = problem;
        return false;
    }
    reader_ = std::move(reader);
    path_ = path;
    played_ = 0;
    owed_ = 0.0;
    timer_.start();
    return true;
}

void RecordingPlayer::Stop() {
    timer_.stop();
    reader_.reset();
}

void RecordingPlayer::PlayBlock() {
    if (reader_ == nullptr)
        return;
    // The fraction is carried over so that rounding does not slow playback: at 11025 Hz and speed
    // 1 a block is 1102.5 samples, so ticks take 1102 and 1103 in turn.
    owed_ += SampleRate * speed_ * BlockMs / 1000.0;
    const auto due = static_cast<std::size_t>(owed_);
    owed_ -= static_cast<double>(due);
    std::vector<std::uint8_t> block(due);
    std::size_t got = 0;
    // A short read is topped up; only zero ends the loop. A file ending exactly on a block
    // boundary is noticed at the next tick.
    while (got < due) {
        const std::size_t n = reader_->Read(block.data() + got, due - got);
        if (n == 0)
            break;
        got += n;
    }
    if (got > 0 && feed)
        feed(block.data(), got);
    played_ += static_cast<qint64>(got);
    if (got == due)
        return;
    // The end of the file, or a read error.
    QString problem = QString::fromStdString(reader_->error());
    if (problem.isEmpty())
        problem = QString::fromStdString(reader_->Truncation());
    // Stop destroys the reader, so its texts are taken first. Stopping before the callback lets
    // finished start another file.
    Stop();
    if (finished)
        finished(problem);
}

}  // namespace nimbrel
