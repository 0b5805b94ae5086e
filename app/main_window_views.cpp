// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's views: the received picture's scale, the tuning display and the layout of
// the children.
#include "app/main_window.h"

#include <QMenuBar>
#include <QStatusBar>
#include <algorithm>

#include "app/picture_history.h"
#include "app/picture_window.h"
#include "app/transmitted_preview.h"
#include "app/tuning_display.h"
#include "resources/nimbrel_menu.h"

namespace nimbrel {

void MainWindow::SetPictureScale(int scale) {
    view_.pictureScale = std::clamp(scale, 1, 3);
    for (std::uint32_t id : {CmdPictureSize1, CmdPictureSize2, CmdPictureSize3})
        menu_->CheckMenuItem(id, id == CmdPictureSize1 + view_.pictureScale - 1);
    if (picture_ != nullptr)
        picture_->SetScale(view_.pictureScale);
    Relayout();
    SaveView();
}

void MainWindow::SetTuningDisplay(bool on) {
    view_.tuningDisplay = on;
    menu_->CheckMenuItem(CmdTuningDisplay, on);
    if (on && tuning_ == nullptr)
        tuning_ = new TuningDisplay(client_);
    if (tuning_ != nullptr)
        tuning_->setVisible(on);
    Relayout();
    SaveView();
}

void MainWindow::SetPictureHistory(bool on) {
    view_.pictureHistory = on;
    menu_->CheckMenuItem(CmdPictureHistory, on);
    if (history_ != nullptr)
        history_->setVisible(on);
    Relayout();
    SaveView();
}

void MainWindow::SetPreviewAsSent(bool on) {
    view_.previewAsSent = on;
    menu_->CheckMenuItem(CmdTransmittedPreview, on);
    if (on && asSent_ == nullptr) {
        asSent_ = new TransmittedPreview(station_.txFrameStore, station_.TestPicture, client_);
        asSent_->move(PreviewPlace.topLeft());
    }
    if (asSent_ != nullptr) {
        // Over the colour preview (and a picture file's), which go on underneath.
        asSent_->setVisible(on);
        asSent_->raise();
    }
    SaveView();
}

void MainWindow::SwitchAutoSaveEveryFrame() {
    view_.autoSaveEveryFrame = !view_.autoSaveEveryFrame;
    menu_->CheckMenuItem(CmdAutoSaveEveryFrame, view_.autoSaveEveryFrame);
    SaveView();
}

void MainWindow::SaveView() {
    QSettings settings(QString::fromLatin1(SettingsOrganisation),
                       QString::fromLatin1(SettingsApplication));
    SaveViewSettings(settings, view_);
    SettingsWritten(settings);
}

QSize MainWindow::NeededClientSize() const {
    const int scale = view_.pictureScale;
    int width = std::max(ClientWidth, PicturePlace.x() + RxPictureWidth * scale + 10);
    int height = std::max(ClientHeight, PicturePlace.y() + RxPictureHeight * scale + 10);
    if (tuning_ != nullptr && tuning_->isVisible()) {
        height += TuningDisplay::Height + 10;
        width = std::max(width, PreviewPlace.x() + TuningDisplay::Width + 10);
    }
    if (history_ != nullptr && history_->isVisible())
        height += PictureHistory::StripHeight + 10;
    return QSize(width, height);
}

void MainWindow::Relayout() {
    // The window fits what it shows at the menu's picture size, and never gets smaller than
    // that: the received picture is never cut or shown below its size.
    const QSize needed = NeededClientSize();
    setMinimumSize(needed.width(), needed.height() + ChromeHeight());
    resize(needed.width(), needed.height() + ChromeHeight());
    LayoutChildren(needed);
}

void MainWindow::LayoutChildren(QSize client) {
    const int belowTuning =
        tuning_ != nullptr && tuning_->isVisible() ? TuningDisplay::Height + 10 : 0;
    const int belowHistory =
        history_ != nullptr && history_->isVisible() ? PictureHistory::StripHeight + 10 : 0;
    // A larger window shows the picture larger, in whole steps so that its pixels stay sharp;
    // the preview and the level bar keep their places.
    const int fitWide = (client.width() - PicturePlace.x() - 10) / RxPictureWidth;
    const int fitHigh =
        (client.height() - PicturePlace.y() - 10 - belowTuning - belowHistory) / RxPictureHeight;
    const int scale =
        std::clamp(std::min(fitWide, fitHigh), view_.pictureScale, PictureWindow::MaxScale);
    if (picture_ != nullptr && picture_->Scale() != scale)
        picture_->SetScale(scale);
    int y = std::max(ClientHeight, PicturePlace.y() + RxPictureHeight * scale + 10);
    const int width = client.width() - 2 * PreviewPlace.x();
    if (belowTuning > 0) {
        // What height is left over goes to the tuning display.
        const int spare = std::max(client.height() - y - belowTuning - belowHistory, 0);
        tuning_->setGeometry(PreviewPlace.x(), y, width, TuningDisplay::Height + spare);
        y += TuningDisplay::Height + spare + 10;
    }
    if (belowHistory > 0)
        history_->setGeometry(PreviewPlace.x(), y, width, PictureHistory::StripHeight);
}

int MainWindow::ChromeHeight() const {
    const QStatusBar* bar = findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
    return menuBar()->sizeHint().height() + (bar != nullptr ? bar->sizeHint().height() : 0);
}

}  // namespace nimbrel
