// The push buttons of dialogs built in code: each carries its control id, and none takes the default
// role by having the focus (the dialog names its default button itself).
#pragma once

#include "cvplatformgui/dialogs.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QString>

namespace cvdlg {

inline QPushButton *AddButton(QWidget *host, QBoxLayout *row, UINT id, const QString &text) {
    auto *button = new QPushButton(text, host);
    button->setAutoDefault(false);
    cvgui::SetControlId(button, id);
    row->addWidget(button);
    return button;
}

} // namespace cvdlg
