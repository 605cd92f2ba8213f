// Picks a command from the pop-up menu that a step under test opens, as the user would with the keyboard,
// and notes what the menu offered.
#pragma once

#include "cvplatformgui/wnd.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QObject>
#include <QTest>
#include <QTimer>

namespace desktest {

// Picks the command from the pop-up menu once it is up (searching its sub-menus); notes the enabled and
// checked states.
struct MenuPick {
    explicit MenuPick(UINT id) : id(id) { Arm(); }
    static QAction *Find(QMenu *menu, UINT id) {
        for (QAction *action : menu->actions()) {
            if (action->menu())
                if (QAction *inner = Find(action->menu(), id))
                    return inner;
            if (!action->isSeparator() && cvgui::CommandIdOf(action) == id)
                return action;
        }
        return nullptr;
    }
    void Arm() {
        QTimer::singleShot(10, &context, [this] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                shown = true;
                QAction *action = Find(menu, id);
                found = action != nullptr;
                enabled = action && action->isEnabled();
                checked = action && action->isChecked();
                if (action && enabled && trigger && menu->actions().contains(action)) {
                    menu->setActiveAction(action);
                    QTest::keyClick(menu, Qt::Key_Return);
                    return;
                }
                menu->close();
                return;
            }
            if (--tries > 0)
                Arm();
        });
    }
    UINT id;
    bool trigger = true, shown = false, found = false, enabled = false, checked = false;
    int tries = 1500;
    QObject context;
};

} // namespace desktest
