// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's menu bar built from NIMBRELMENU, and the two operations the commands use on
// it: setting an item's check mark and enabling or graying it, both by command id wherever the
// item sits in the menu bar.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

class QAction;
class QMenu;
class QMenuBar;

namespace nimbrel {

// The command id an action carries in its data.
std::uint32_t CommandId(const QAction* action);

class StationMenu {
  public:
    using Dispatch = std::function<void(std::uint32_t command)>;

    // Builds the menu into bar; every item, including those appended later, hands its command
    // id to dispatch when chosen.
    StationMenu(QMenuBar* bar, Dispatch dispatch);

    QMenuBar* Bar() const { return bar_; }
    // The popup at position index of the menu bar, or null.
    QMenu* Popup(int index) const;
    QAction* Find(std::uint32_t id) const;

    // Each returns the item's previous state, or -1 when no item has that id: CheckMenuItem 1
    // for checked and 0 for not, EnableMenuItem 0 for enabled and 1 for grayed.
    int CheckMenuItem(std::uint32_t id, bool checked);
    int EnableMenuItem(std::uint32_t id, bool enabled);

    bool IsChecked(std::uint32_t id) const;
    bool IsEnabled(std::uint32_t id) const;

    // A plain string item at the end of the popup at position index.
    QAction* AppendMenuItem(int popupIndex, std::uint32_t id, const QString& text);

  private:
    void Choose(QAction* action);
    QAction* MakeItem(QMenu* popup, std::uint32_t id, const QString& text, bool checked);

    QMenuBar* bar_;
    Dispatch dispatch_;
};

}  // namespace nimbrel
