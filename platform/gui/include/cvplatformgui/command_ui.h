// Brings command actions (menu items, tool bar buttons, dialog controls) up to date through the update
// handlers of a command target.
#pragma once

#include "cvplatformgui/wnd.h"

#include <QAction>
#include <QList>

#include <optional>

namespace cvgui {

inline void UpdateCommandAction(QAction *action, UINT id, CCmdTarget *target, BOOL disableIfNoHandler) {
    CCmdUI ui;
    ui.m_nID = id;
    ui.m_pAction = action;
    ui.DoUpdate(target, disableIfNoHandler);
}

// Every action that carries a command id; the others are left as they are.
inline void UpdateCommandActions(const QList<QAction *> &actions, CCmdTarget *target, BOOL disableIfNoHandler) {
    for (QAction *action : actions)
        if (const std::optional<UINT> id = CommandIdOf(action))
            UpdateCommandAction(action, *id, target, disableIfNoHandler);
}

} // namespace cvgui
