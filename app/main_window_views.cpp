// The main window's views: the received picture's scale, the tuning display and the layout of
// the children.
#include "app/main_window.h"

#include <QMenuBar>
#include <QStatusBar>
#include <algorithm>

#include "app/picture_window.h"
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

void MainWindow::SaveView() {
    QSettings settings(QString::fromLatin1(SettingsOrganisation),
                       QString::fromLatin1(SettingsApplication));
    SaveViewSettings(settings, view_);
}

void MainWindow::Relayout() {
    const int scale = picture_ != nullptr ? picture_->Scale() : 1;
    int width = std::max(ClientWidth, PicturePlace.x() + RxPictureWidth * scale + 10);
    int height = std::max(ClientHeight, PicturePlace.y() + RxPictureHeight * scale + 10);
    if (tuning_ != nullptr && tuning_->isVisible()) {
        tuning_->move(PreviewPlace.x(), height);
        height += TuningDisplay::Height + 10;
        width = std::max(width, PreviewPlace.x() + TuningDisplay::Width + 10);
    }
    resize(width, height + ChromeHeight());
}

int MainWindow::ChromeHeight() const {
    const QStatusBar* bar = findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
    return menuBar()->sizeHint().height() + (bar != nullptr ? bar->sizeHint().height() : 0);
}

}  // namespace nimbrel
