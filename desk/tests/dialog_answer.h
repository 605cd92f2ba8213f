// Answers the confirmation dialogs (CConfirmChangesDlg) that a step under test opens, the way the user
// would, and notes what they asked.
#pragma once

#include "controls/confirm_changes_dlg.h"

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>

namespace desktest {

// Answers the next modal dialog, if one opens, through its own end; counts the dialogs seen. With a picture
// path the dialog is grabbed first. Its polls end with it.
struct DialogAnswer {
    explicit DialogAnswer(UINT answer, std::filesystem::path picture = {})
        : answer(answer), picture(std::move(picture)) {
        Arm();
    }
    void Arm() {
        QTimer::singleShot(10, &context, [this] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                if (auto *dlg = dynamic_cast<CConfirmChangesDlg *>(CWnd::FromWidget(modal))) {
                    ++seen;
                    title = dlg->m_strTitle;
                    question = dlg->m_strQuestion;
                    if (!picture.empty())
                        grabbed = modal->grab().save(QString::fromStdString(picture.string()));
                    dlg->EndDialog(static_cast<int>(answer));
                }
            }
            if (--tries > 0)
                Arm();
        });
    }
    UINT answer;
    std::filesystem::path picture;
    bool grabbed = false;
    int seen = 0;
    int tries = 500;
    std::u16string title, question;
    QObject context;
};

// Acts on the next modal dialog of type D once it is up (typing, clicking its buttons), as the user would.
template <typename D> struct ModalAct {
    explicit ModalAct(std::function<void(D &)> act) : act(std::move(act)) { Arm(); }
    void Arm() {
        QTimer::singleShot(10, &context, [this] {
            if (auto *dlg = dynamic_cast<D *>(CWnd::FromWidget(QApplication::activeModalWidget()))) {
                ++seen;
                act(*dlg);
                return;
            }
            if (--tries > 0)
                Arm();
        });
    }
    std::function<void(D &)> act;
    int seen = 0, tries = 1500;
    QObject context;
};

} // namespace desktest
