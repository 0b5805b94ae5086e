// SPDX-License-Identifier: GPL-3.0-or-later
// Open Recording: a sound file played through the station's receiver, read as nimbrel-cli decode
// reads it (sound_io/sound_reader.h: any format libsndfile knows, mixed to mono, resampled to
// 11025 Hz), a block every 100 ms at a few times real time, so the pictures come into the
// picture window and the history as they would off the air, only faster.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

namespace nimbrel {

class SoundReader;

class RecordingPlayer : public QObject {
  public:
    // An operator wants to see the pictures, not wait for them; four times real time still
    // shows each picture as it builds up.
    static constexpr double DefaultSpeed = 4.0;

    RecordingPlayer();
    ~RecordingPlayer() override;

    // Each block of samples as it is read.
    std::function<void(const std::uint8_t* bytes, std::size_t count)> feed;
    // At the end: empty when the whole file was played, else why it stopped ("truncated ..."
    // for a file cut short, which is still played as far as it goes).
    std::function<void(const QString& problem)> finished;

    // False with a reason when the file cannot be opened or read as sound.
    bool Start(const QString& path, QString* error);
    void Stop();
    bool Playing() const { return reader_ != nullptr; }
    void SetSpeed(double timesRealTime) { speed_ = timesRealTime; }
    const QString& Path() const { return path_; }
    qint64 SamplesPlayed() const { return played_; }

  private:
    void PlayBlock();

    std::unique_ptr<SoundReader> reader_;
    QTimer timer_;
    QString path_;
    double speed_ = DefaultSpeed;
    double owed_ = 0.0;  // samples due but not yet played, below one
    qint64 played_ = 0;
};

}  // namespace nimbrel
