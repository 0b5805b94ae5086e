// SPDX-License-Identifier: GPL-3.0-or-later
// The history of received pictures; see picture_history.h.
#include "app/picture_history.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace nimbrel {

// Shows received pictures as a strip of thumbnails, each backed by an entry holding the full
// picture. Entries and list items are added and dropped together, so a row number is also an
// entry's index. A new picture either starts an entry or updates the newest one, and only that
// item is redrawn. A click or the menu opens one large viewer, whose buttons call back into the
// history to save or copy. Images are made as deep copies here, so they stay valid after their
// entry has gone.
QImage HistoryImage(const HistoryEntry& entry) {
    return QImage(entry.picture.data(), RxPictureWidth, RxPictureHeight, RxPictureStride,
                  QImage::Format_BGR888)
        .copy();
}

QString HistoryLabel(const HistoryEntry& entry) {
    return entry.utc.toUTC().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" UTC");
}

// The time is that of the scene's first picture, while the quality is that of its latest, because
// Add leaves utc alone when it updates an entry.
QString HistoryDescription(const HistoryEntry& entry) {
    return QStringLiteral("%1 UTC, %2; %3 %4 of this scene")
        .arg(entry.utc.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), entry.quality)
        .arg(entry.pictures)
        .arg(entry.pictures == 1 ? QStringLiteral("picture") : QStringLiteral("pictures"));
}

PictureHistory::PictureHistory(QWidget* parent) : QListWidget(parent) {
    setObjectName(QStringLiteral("pictureHistory"));
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    // One row that scrolls sideways, however many pictures there are.
    setWrapping(false);
    setMovement(QListView::Static);
    setIconSize(QSize(ThumbnailWidth, ThumbnailHeight));
    setSpacing(2);
    setUniformItemSizes(true);
    // Room under each picture for its time in a slightly smaller font.
    QFont small = font();
    small.setPixelSize(10);
    setFont(small);
    setGridSize(QSize(ThumbnailWidth + 14, ThumbnailHeight + 18));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Without this policy customContextMenuRequested, connected below, is not emitted.
    setContextMenuPolicy(Qt::CustomContextMenu);
    setToolTip(
        QStringLiteral("Received pictures, newest on the right: click one to see it "
                       "large, save or copy it"));
    // The row is looked up at the click, not stored, because rows shift down by one when the
    // oldest picture is dropped.
    connect(this, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { ShowLarge(row(item)); });
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ContextMenu(at); });
}

// A picture of the same scene replaces the newest entry's picture and quality and raises its
// count; utc is then unused. An empty history starts an entry whatever newScene says.
void PictureHistory::Add(const RxPictureBytesArray& picture, const QDateTime& utc,
                         const QString& quality, bool newScene) {
    if (newScene || entries_.empty()) {
        if (Count() == Capacity) {
            // Both lists lose their front together, which keeps rows and indexes equal. takeItem
            // hands the item over to the caller, hence the delete.
            entries_.pop_front();
            delete takeItem(0);
        }
        entries_.push_back(HistoryEntry{picture, utc.toUTC(), quality, 1});
        // Added blank; Refresh below gives it its icon and texts.
        addItem(new QListWidgetItem);
    } else {
        HistoryEntry& newest = entries_.back();
        newest.picture = picture;
        newest.quality = quality;
        ++newest.pictures;
    }
    // Follow the newest unless the operator has scrolled back to look at older ones.
    QScrollBar* bar = horizontalScrollBar();
    // Within 4 of the end still counts: with a maximum of 500, 496 follows the newest and 495
    // stays put. A strip too short to scroll has value and maximum 0, so it counts as at the end.
    const bool atEnd = bar->value() >= bar->maximum() - 4;
    Refresh(Count() - 1);
    if (atEnd)
        scrollToItem(item(Count() - 1));
}

// The index must be valid for the entries and the items alike; it is not checked here.
void PictureHistory::Refresh(int index) {
    const HistoryEntry& entry = Entry(index);
    QListWidgetItem* shown = item(index);
    shown->setIcon(QIcon(QPixmap::fromImage(HistoryImage(entry).scaled(
        ThumbnailWidth, ThumbnailHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))));
    shown->setText(HistoryLabel(entry));
    shown->setToolTip(HistoryDescription(entry));
}

// Returns null for an index out of range. The viewer deletes itself once closed, so callers must
// not keep the pointer beyond that.
PictureViewer* PictureHistory::ShowLarge(int index) {
    if (index < 0 || index >= Count())
        return nullptr;
    // At most one viewer is open: the former one closes before the next is made.
    if (viewer_ != nullptr)
        viewer_->close();
    viewer_ = new PictureViewer(*this, index, window());
    viewer_->setAttribute(Qt::WA_DeleteOnClose);
    // A closed viewer is deleted later, from the event loop, when viewer_ may already point to its
    // successor. The comparison keeps the old one's end from clearing the new pointer.
    connect(viewer_, &QObject::destroyed, this, [this, shown = viewer_] {
        if (viewer_ == shown)
            viewer_ = nullptr;
    });
    viewer_->show();
    return viewer_;
}

void PictureHistory::Copy(const HistoryEntry& entry) const {
    QApplication::clipboard()->setImage(HistoryImage(entry));
}

// An existing regular file at the chosen path is replaced, as SavePicture does by default. A
// cancelled dialog ends quietly; a failed save is shown over parent.
void PictureHistory::SaveAs(const HistoryEntry& entry, QWidget* parent) {
    const QString path = AskPicturePath(parent, folder_, entry.utc);
    if (path.isEmpty())
        return;
    QString error;
    if (!SavePicture(entry.picture, path, &error)) {
        QMessageBox::warning(parent, QStringLiteral("error"),
                             QStringLiteral("could not save the picture to %1: %2")
                                 .arg(QDir::toNativeSeparators(path), error));
    }
}

void PictureHistory::ContextMenu(const QPoint& at) {
    QListWidgetItem* chosen = itemAt(at);
    if (chosen == nullptr)
        return;
    const int index = row(chosen);
    // A copy, since the menu runs its own event loop and Add may replace or drop the entry
    // meanwhile. Save and Copy still act on the picture that was clicked.
    const HistoryEntry entry = Entry(index);
    QMenu menu(this);
    menu.addAction(QStringLiteral("&Show"), this, [this, index] { ShowLarge(index); });
    menu.addAction(QStringLiteral("&Save Picture..."), this,
                   [this, entry] { SaveAs(entry, this); });
    menu.addAction(QStringLiteral("&Copy"), this, [this, entry] { Copy(entry); });
    // The position is in the viewport's coordinates, as itemAt expects, so the viewport does the
    // mapping.
    menu.exec(viewport()->mapToGlobal(at));
}

// The index must be valid, which ShowLarge checks. The button handlers hold the history by
// reference, so it must still exist when they run.
PictureViewer::PictureViewer(PictureHistory& history, int index, QWidget* parent)
    : QDialog(parent), entry_(history.Entry(index)) {
    setObjectName(QStringLiteral("pictureViewer"));
    setWindowTitle(QStringLiteral("Received %1").arg(HistoryLabel(entry_)));
    auto* picture = new QLabel;
    picture->setObjectName(QStringLiteral("picture"));
    const QImage image = HistoryImage(entry_);
    // Three times as large, sharp, as the picture window shows it at x3.
    picture->setPixmap(QPixmap::fromImage(
        image.scaled(image.size() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
    auto* caption = new QLabel(HistoryDescription(entry_));
    caption->setWordWrap(true);
    // Close has the reject role and so ends the dialog through rejected. Save and Copy have the
    // action role, which leaves the dialog open.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    QPushButton* save =
        buttons->addButton(QStringLiteral("&Save..."), QDialogButtonBox::ActionRole);
    QPushButton* copy = buttons->addButton(QStringLiteral("&Copy"), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("save"));
    copy->setObjectName(QStringLiteral("copy"));
    connect(save, &QPushButton::clicked, this, [this, &history] { history.SaveAs(entry_, this); });
    connect(copy, &QPushButton::clicked, this, [this, &history] { history.Copy(entry_); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The labels were made without a parent; adding them to this layout makes the dialog their
    // owner.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picture);
    layout->addWidget(caption);
    layout->addWidget(buttons);
}

}  // namespace nimbrel
