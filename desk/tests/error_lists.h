// Closes each error list the program shows while a test runs, keeping its text.
#pragma once

#include "controls/error_list_dlg.h"
#include "cvplatform/utf.h"

#include <QApplication>
#include <QObject>
#include <QTimer>

#include <string>
#include <vector>

namespace desktest {

struct ErrorLists {
    ErrorLists() {
        QObject::connect(&poll, &QTimer::timeout, &context, [this] {
            if (auto *dlg = dynamic_cast<CErrorListDlg *>(CWnd::FromWidget(QApplication::activeModalWidget()))) {
                shown.push_back(cvplat::Utf16ToUtf8(dlg->m_strErrors));
                dlg->EndDialog(IDOK);
            }
        });
        poll.start(10);
    }
    std::vector<std::string> shown;
    QObject context;
    QTimer poll;
};

} // namespace desktest
