// The menu bar; see station_menu.h.
#include "app/station_menu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <vector>

#include "resources/nimbrel_menu.h"

namespace nimbrel {

namespace {

constexpr const char* CommandIdProperty = "nimbrelCommandId";

// Any item can carry a check mark, but Qt draws one only on a checkable action, and many styles
// draw an empty box on an unchecked checkable one. So an item is made checkable exactly while it
// is checked. Marks are set by the commands alone; MainWindow's dispatch undoes the toggle that
// Qt makes when a checkable item is triggered.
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
    return action->property(CommandIdProperty).value<quint32>();
}

QAction* StationMenu::MakeItem(QMenu* popup, std::uint32_t id, const QString& text, bool checked) {
    QAction* action = popup->addAction(text);
    action->setProperty(CommandIdProperty, QVariant::fromValue<quint32>(id));
    SetMark(action, checked);
    QObject::connect(action, &QAction::triggered, action, [this, action, id] {
        // Qt has just flipped the mark of a checkable item; the command sets it instead.
        if (action->isCheckable())
            action->setChecked(!action->isChecked());
        if (dispatch_)
            dispatch_(id);
    });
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
