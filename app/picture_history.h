// SPDX-License-Identifier: GPL-3.0-or-later
// The history of received pictures: a strip of the last pictures worth keeping (the first of
// each transmission and of each changed scene, core/rx/scene_change.h), newest on the right,
// each with its UTC time and the receiver's lock quality when it came. While the scene stays
// the same, the newest entry takes each new whole picture (a still scene gets better as frames
// are averaged) and counts them. Only whole pictures come here, so a fade, noise or TX going
// off leave the history as it was. A click shows a picture large, with Save and Copy; so does
// the context menu.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QListWidget>
#include <deque>

#include "app/picture_files.h"

class QLabel;

namespace nimbrel {

struct HistoryEntry {
    RxPictureBytesArray picture{};
    QDateTime utc;     // when the scene's first picture came
    QString quality;   // the receiver's quality line then
    int pictures = 1;  // whole pictures of this scene so far
};

QImage HistoryImage(const HistoryEntry& entry);
// "14:25:01 UTC" and the longer line of the tooltip and the viewer.
QString HistoryLabel(const HistoryEntry& entry);
QString HistoryDescription(const HistoryEntry& entry);

class PictureViewer;

class PictureHistory : public QListWidget {
  public:
    static constexpr int Capacity = 100;
    static constexpr int ThumbnailWidth = 80;
    static constexpr int ThumbnailHeight = 60;
    static constexpr int StripHeight = 104;

    explicit PictureHistory(QWidget* parent = nullptr);

    // A whole picture received at utc: a new entry when newScene, else the newest entry's
    // newer picture (a new entry too when there is none).
    void Add(const RxPictureBytesArray& picture, const QDateTime& utc, const QString& quality,
             bool newScene);
    int Count() const { return static_cast<int>(entries_.size()); }
    // 0 is the oldest kept.
    const HistoryEntry& Entry(int index) const { return entries_[static_cast<std::size_t>(index)]; }

    // Where Save starts.
    void SetFolder(const QString& folder) { folder_ = folder; }
    // The large view of one entry, non-modal; the last one opened, or null.
    PictureViewer* ShowLarge(int index);
    PictureViewer* Viewer() const { return viewer_; }
    // The entry's picture on the clipboard.
    void Copy(const HistoryEntry& entry) const;
    // Asks where (in the folder, under the picture's time), then saves; a box on failure.
    void SaveAs(const HistoryEntry& entry, QWidget* parent);

  private:
    void Refresh(int index);
    void ContextMenu(const QPoint& at);

    std::deque<HistoryEntry> entries_;
    QString folder_;
    PictureViewer* viewer_ = nullptr;
};

// One history picture at three times its size, with its time and quality, Save and Copy.
class PictureViewer : public QDialog {
  public:
    PictureViewer(PictureHistory& history, int index, QWidget* parent);
    const HistoryEntry& Shown() const { return entry_; }

  private:
    HistoryEntry entry_;
};

}  // namespace nimbrel
