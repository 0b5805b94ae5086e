// Saving received pictures; see picture_files.h.
#include "app/picture_files.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QStandardPaths>

namespace nimbrel {

QString DefaultPictureFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (base.isEmpty())
        base = QDir::homePath();
    return QDir(base).filePath(QStringLiteral("Nimbrel"));
}

QString TimeStampedPictureName(const QDateTime& when) {
    return QStringLiteral("nimbrel-%1Z.png")
        .arg(when.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")));
}

bool SavePicture(const RxPictureBytesArray& picture, const QString& path, QString* error) {
    const QImage image(picture.data(), RxPictureWidth, RxPictureHeight, RxPictureStride,
                       QImage::Format_BGR888);
    QImageWriter writer(path, "png");
    if (writer.write(image))
        return true;
    if (error != nullptr)
        *error = writer.errorString();
    return false;
}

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
    if (!enabled_)
        return true;
    const QDir folder(folder_);
    const QString name = TimeStampedPictureName(QDateTime::currentDateTimeUtc());
    QString path = folder.filePath(name);
    // Never overwrite an earlier picture, even one saved in the same millisecond.
    for (int k = 1; QFileInfo::exists(path); ++k)
        path = folder.filePath(name.chopped(4) + QStringLiteral("-%1.png").arg(k));
    QString reason;
    if (!SavePicture(picture, path, &reason)) {
        enabled_ = false;
        if (error != nullptr)
            *error = QStringLiteral("%1: %2").arg(path, reason);
        return false;
    }
    ++saved_;
    lastSaved_ = path;
    return true;
}

}  // namespace nimbrel
