// SPDX-License-Identifier: GPL-3.0-or-later
// Saving received pictures as PNG files: the "Save Picture..." command, and auto-save, which
// stores every whole received frame under a time-stamped name, once (core/rx/whole_frames.h says which
// frames are whole; frames of noise are not).
#pragma once

#include <QDateTime>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>

#include "core/rx/picture_assembly.h"
#include "core/rx/whole_frames.h"

namespace nimbrel {

using RxPictureBytesArray = std::array<std::uint8_t, RxPictureBytes>;

// The user's pictures folder with "Nimbrel" appended.
QString DefaultPictureFolder();
// "nimbrel-20260131-142501-123Z.png": UTC, as a radio log keeps time, to the millisecond, since
// frames come 0.72 s apart.
QString TimeStampedPictureName(const QDateTime& when);

// Writes the picture as a PNG file, under a temporary name moved into place once it is whole, so
// that a failure (a full disk) leaves nothing behind; an existing file is replaced only when
// replace is set, and never one that is not a regular file. On failure returns false with a
// reason in error.
bool SavePicture(const RxPictureBytesArray& picture, const QString& path, QString* error,
                 bool replace = true);

// Asks where a picture received at `when` goes, starting in folder (the default pictures folder
// when it does not exist) under its time-stamped name; the path ends in .png, or is empty when
// the operator cancelled.
QString AskPicturePath(QWidget* parent, const QString& folder, const QDateTime& when);

class AutoSaver {
  public:
    bool Enabled() const { return enabled_; }
    const QString& Folder() const { return folder_; }
    void SetFolder(const QString& folder) { folder_ = folder; }

    // Creates the folder if needed. Returns false with a reason when it cannot be made.
    bool Enable(QString* error);
    void Disable() { enabled_ = false; }

    // Saves a whole received picture (core/rx/whole_frames.h for the exact receiver's; each
    // of the robust receiver's) when auto-save is on.
    // Returns false with a reason when it could not be written (auto-save is then off).
    bool SaveFrame(const RxPictureBytesArray& picture, QString* error);

    int SavedCount() const { return saved_; }
    const QString& LastSaved() const { return lastSaved_; }

  private:
    bool enabled_ = false;
    QString folder_ = DefaultPictureFolder();
    int saved_ = 0;
    QString lastSaved_;
};

}  // namespace nimbrel
