/*
 * Turns a form name, command id and action into a message key, sets the action's tool tip from the
 * text under that key, and notes the command and the action in the key's node record.
 */
#include "shell/toolbar_tips.h"

#include "res/resources.h"

#include "cvstore/messages.h"
#include "cvstore/node_record.h"
#include "cvstore/param_model.h"

#include <QAction>

std::string ToolbarTipKey(const char *form, UINT id, const QAction &action) {
    // A command whose tip says more than its caption is named by the tip, as a bar without captions names
    // every button.
    const std::u16string tip = cvres::CommandTip(id);
    const QString name = !tip.empty()              ? QString::fromStdU16String(tip)
                         : action.text().isEmpty() ? action.toolTip()
                                                   : action.text();
    return "Messages/Toolbars/Tooltips/" + std::string(form) + "/Number_" + std::to_string(id) + "/" +
           name.toStdString();
}

void ApplyToolbarTip(const char *form, UINT id, QAction &action) {
    // Built before the tool tip changes, because the current tip is the name of an action that has
    // neither a command tip nor a caption.
    const std::string key = ToolbarTipKey(form, id, action);
    action.setToolTip(QString::fromStdU16String(CvDb_GetCVAP(CV_MSG_TOOLTIP, key.c_str())));
    const uint32_t keyword = CvDb_GetCVAP_KW(CV_MSG_TOOLTIP, key.c_str());
    // Without a keyword the tip alone is set.
    if (keyword == 0)
        return;
    if (perTreenode *record = CvDbu_GetTS(keyword)) {
        record->toolbar_tip_marker = CV_TOOLBAR_TIP_MARKER;
        record->toolbar_command = id;
        record->toolbar_control = &action;
    }
}
