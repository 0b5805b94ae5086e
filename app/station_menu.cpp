// SPDX-License-Identifier: GPL-3.0-or-later
// The menu bar; see station_menu.h.
#include "app/station_menu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <vector>

#include "resources/nimbrel_menu.h"

namespace nimbrel {

namespace {

// Set on the items that StationMenu made and connected itself.
constexpr const char* ConnectedProperty = "nimbrelConnected";

// Any item can carry a check mark, but Qt draws one only on a checkable action, and many styles
// draw an empty box on an unchecked checkable one. So an item is made checkable exactly while it
// is checked. Marks are set by the commands alone, so the dispatch undoes the toggle that Qt
// makes when a checkable item is triggered.
void SetMark(QAction* action, bool checked) {
    if (checked) {
        action->setCheckable(true);
        action->setChecked(true);
    } else {
        action->setChecked(false);
        action->setCheckable(false);
    }
}

QAction* FindIn(const QList<QAction*>& actions, std::uint32_t id) {
    for (QAction* action : actions) {
        if (QMenu* sub = action->menu()) {
            if (QAction* found = FindIn(sub->actions(), id))
                return found;
        } else if (!action->isSeparator() && CommandId(action) == id) {
            return action;
        }
    }
    return nullptr;
}

}  // namespace

std::uint32_t CommandId(const QAction* action) {
    return action->data().toUInt();
}

void StationMenu::Choose(QAction* action) {
    // Qt has just flipped the mark of a checkable item; the command sets it instead.
    if (action->isCheckable())
        action->setChecked(!action->isChecked());
    if (dispatch_)
        dispatch_(CommandId(action));
}

QAction* StationMenu::MakeItem(QMenu* popup, std::uint32_t id, const QString& text, bool checked) {
    QAction* action = popup->addAction(text);
    action->setData(QVariant::fromValue<quint32>(id));
    action->setProperty(ConnectedProperty, true);
    SetMark(action, checked);
    QObject::connect(action, &QAction::triggered, action, [this, action] { Choose(action); });
    return action;
}

StationMenu::StationMenu(QMenuBar* bar, Dispatch dispatch)
    : bar_(bar), dispatch_(std::move(dispatch)) {
    std::vector<QMenu*> open;
    for (const MenuEntry& entry : NimbrelMenu) {
        switch (entry.kind) {
            case MenuEntryKind::Popup: {
                const QString title = QString::fromUtf8(entry.text);
                QMenu* popup = open.empty() ? bar_->addMenu(title) : open.back()->addMenu(title);
                if (open.empty()) {
                    // Items that other code appends with the id in their data, unconnected, are
                    // dispatched when chosen from the menu too. Submenus pass their triggers up
                    // to the top popup, so connecting the top popups sees each choice once.
                    QObject::connect(popup, &QMenu::triggered, popup, [this](QAction* action) {
                        if (!action->property(ConnectedProperty).toBool())
                            Choose(action);
                    });
                }
                open.push_back(popup);
                break;
            }
            case MenuEntryKind::EndPopup:
                open.pop_back();
                break;
            case MenuEntryKind::Item:
                MakeItem(open.back(), entry.id, QString::fromUtf8(entry.text), entry.checked);
                break;
            case MenuEntryKind::Separator:
                open.back()->addSeparator();
                break;
        }
    }
}

QMenu* StationMenu::Popup(int index) const {
    const QList<QAction*> top = bar_->actions();
    if (index < 0 || index >= top.size())
        return nullptr;
    return top[index]->menu();
}

QAction* StationMenu::Find(std::uint32_t id) const {
    return FindIn(bar_->actions(), id);
}

int StationMenu::CheckMenuItem(std::uint32_t id, bool checked) {
    QAction* action = Find(id);
    if (action == nullptr)
        return -1;
    const int previous = action->isChecked() ? 1 : 0;
    SetMark(action, checked);
    return previous;
}

int StationMenu::EnableMenuItem(std::uint32_t id, bool enabled) {
    QAction* action = Find(id);
    if (action == nullptr)
        return -1;
    const int previous = action->isEnabled() ? 0 : 1;
    action->setEnabled(enabled);
    return previous;
}

bool StationMenu::IsChecked(std::uint32_t id) const {
    const QAction* action = Find(id);
    return action != nullptr && action->isChecked();
}

bool StationMenu::IsEnabled(std::uint32_t id) const {
    const QAction* action = Find(id);
    return action != nullptr && action->isEnabled();
}

QAction* StationMenu::AppendMenuItem(int popupIndex, std::uint32_t id, const QString& text) {
    QMenu* popup = Popup(popupIndex);
    if (popup == nullptr)
        return nullptr;
    return MakeItem(popup, id, text, false);
}

}  // namespace nimbrel
