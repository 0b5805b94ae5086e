// SPDX-License-Identifier: GPL-3.0-or-later
// Saving received pictures; see picture_files.h.
#include "app/picture_files.h"

#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QStandardPaths>

#include "image_io/output_file.h"

namespace nimbrel {

// Turns received pictures into PNG files. A picture is encoded in memory and then passed to an
// output file that is opened, written and committed, the one path shared by auto-save and the save
// the operator asks for. Auto-save must be enabled first, which creates its folder, and a failed
// save switches it off again.
QString DefaultPictureFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (base.isEmpty())
        base = QDir::homePath();
    return QDir(base).filePath(QStringLiteral("Nimbrel"));
}

// Fields run from year to milliseconds at fixed widths, so sorting by name sorts by time.
// SaveFrame cuts the last four characters to insert a counter, so the name must keep ending in
// ".png".
QString TimeStampedPictureName(const QDateTime& when) {
    return QStringLiteral("nimbrel-%1Z.png")
        .arg(when.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")));
}

bool SavePicture(const RxPictureBytesArray& picture, const QString& path, QString* error,
                 bool replace) {
    const auto failed = [error](const QString& why) {
        if (error != nullptr)
            *error = why;
        return false;
    };
    // Wraps the caller's bytes without copying them, so the picture must stay unchanged until the
    // encoding is done.
    const QImage image(picture.data(), RxPictureWidth, RxPictureHeight, RxPictureStride,
                       QImage::Format_BGR888);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return failed(writer.errorString());
    // Only a regular file is replaced: a pipe or a device under the name would hold the window
    // until something reads it.
    const QFileInfo existing(path);
    if (existing.exists() && !existing.isFile())
        return failed(QStringLiteral("is not a regular file (not replaced)"));
    // Under a temporary name first, moved into place once whole: a full disk leaves nothing.
    cli::OutputFile file;
    std::string problem;
    // The chain ends at the first step that fails, and problem then holds that step's reason.
    if (!file.Open(QFile::encodeName(path).toStdString(), replace, problem) ||
        !file.Write(png.constData(), static_cast<std::size_t>(png.size()), problem) ||
        !file.Commit(problem))
        return failed(QString::fromStdString(problem));
    return true;
}

// An existing folder counts as success. On failure enabled_ keeps the value it had.
bool AutoSaver::Enable(QString* error) {
    if (!QDir().mkpath(folder_)) {
        if (error != nullptr)
            *error = QStringLiteral("could not create the folder %1").arg(folder_);
        return false;
    }
    enabled_ = true;
    return true;
}

bool AutoSaver::SaveFrame(const RxPictureBytesArray& picture, QString* error) {
    // Being off is not a failure: callers may pass every picture without asking Enabled() first.
    if (!enabled_)
        return true;
    const QDir folder(folder_);
    const QString name = TimeStampedPictureName(QDateTime::currentDateTimeUtc());
    // If "nimbrel-20260131-142501-123Z.png" is taken, the loop below tries
    // "nimbrel-20260131-142501-123Z-1.png", then "-2.png", until a name is free.
    QString path = folder.filePath(name);
    // Never overwrite an earlier picture, even one saved in the same millisecond.
    for (int k = 1; QFileInfo::exists(path); ++k)
        path = folder.filePath(name.chopped(4) + QStringLiteral("-%1.png").arg(k));
    QString reason;
    if (!SavePicture(picture, path, &reason, false)) {
        // Later frames then return true at the top, so a full disk is reported once and not for
        // each frame.
        enabled_ = false;
        if (error != nullptr)
            *error = QStringLiteral("%1: %2").arg(path, reason);
        return false;
    }
    ++saved_;
    lastSaved_ = path;
    return true;
}

QString AskPicturePath(QWidget* parent, const QString& folder, const QDateTime& when) {
    const QString start = QDir(QDir().exists(folder) ? folder : DefaultPictureFolder())
                              .filePath(TimeStampedPictureName(when));
    QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Save Picture"), start,
                                                QStringLiteral("PNG pictures (*.png)"));
    // A cancelled dialog must stay an empty path, since callers test for that; "a" becomes
    // "a.png", while "a.PNG" is kept.
    if (!path.isEmpty() && !path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        path += QStringLiteral(".png");
    return path;
}

}  // namespace nimbrel
