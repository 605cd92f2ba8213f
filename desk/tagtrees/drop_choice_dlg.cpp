// CDropChoiceDlg: its template, the candidates shown as choices and the choice written back.
#include "tagtrees/drop_choice_dlg.h"

#include "document/corvanedoc.h"

#include "cvstore/messages.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CDropChoiceDlg::CDropChoiceDlg(CCorvaneDoc *dropContext, CWnd *pParent)
    : CDialog(IDD, pParent), m_pDropContext(dropContext) {}

void CDropChoiceDlg::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("Corvane Drop Confirmation"));
    auto *layout = new QVBoxLayout(host);
    auto *prompt = new QLabel(QStringLiteral("Please select the operation to perform"), host);
    cvgui::SetControlId(prompt, IDC_PROMPT);
    layout->addWidget(prompt);
    // The texts are provisional: OnInitDialog replaces those of the buttons in use and hides the
    // others.
    for (int i = 0; i < 5; ++i) {
        auto *choice = new QRadioButton(QStringLiteral("Choice %1").arg(i + 1), host);
        cvgui::SetControlId(choice, kChoiceIds[i]);
        layout->addWidget(choice);
    }
    auto *always = new QCheckBox(QStringLiteral("Don't ask again.  Always choose this option."), host);
    cvgui::SetControlId(always, IDC_ALWAYS);
    layout->addWidget(always);
    auto *buttons = new QDialogButtonBox(host);
    auto *ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setDefault(true);
    cvgui::SetControlId(ok, IDOK);
    cvgui::SetControlId(buttons->addButton(QDialogButtonBox::Cancel), IDCANCEL);
    layout->addWidget(buttons);
}

BOOL CDropChoiceDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (!m_pDropContext)
        return FALSE;
    const CV_KWLIST_STRUCT_T &candidates = m_pDropContext->m_DropCandidates;
    const int count = candidates.count;
    // Code 11's bit is the device-arrival question's, which this dialog never clears: it asks each time.
    constexpr uintptr_t kAlwaysAskCode = 11;
    // The mask keeps the bit for a code 12 places up, so code 3 reads bit 15 and code 19 reads bit
    // 31. Codes from 20 on are refused because they would shift a 32-bit value by 32 or more.
    const auto asked = [this](uintptr_t code) {
        return code == kAlwaysAskCode ||
               (m_pDoc && code < 20 && (static_cast<std::uint32_t>(m_pDoc->m_nPopUpMask) >> (code + 12)) & 1);
    };
    // Two or more candidates need a choice in any case; a single one is shown just when its code
    // is to be asked about. With none, values[0] is not read.
    if (count < 2 && !(count == 1 && asked(candidates.values[0])))
        return FALSE;
    for (int i = 0; i < 5; ++i) {
        auto *choice = qobject_cast<QRadioButton *>(GetDlgItemWidget(static_cast<int>(kChoiceIds[i])));
        if (!choice)
            continue;
        if (i == m_pDropContext->m_Drop.nChosenOption)
            choice->setChecked(true);
        // With three candidates, buttons 0 to 2 show and 3 and 4 are hidden; candidates past the
        // fifth have no button.
        choice->setVisible(i < count);
        if (i < count)
            choice->setText(QString::fromStdU16String(reinterpret_cast<const char16_t *>(candidates.keys[i])));
    }
    auto *always = qobject_cast<QCheckBox *>(GetDlgItemWidget(IDC_ALWAYS));
    if (!always)
        return TRUE;
    if (count == 1 && candidates.values[0] == kAlwaysAskCode) {
        always->hide();
    } else if (count == 1) {
        always->setText(QString::fromStdU16String(CvDb_GetCVAP(
            CV_MSG_HELP, "Messages/Dialogs/DropChoice/DontAskSingle/Text as Help/Always do this automatically if "
                         "it's the only choice")));
    } else {
        // With several candidates the hidden box stays unchecked, so OnOK reports m_bAlways as
        // false.
        always->hide();
        always->setText(QString::fromStdU16String(CvDb_GetCVAP(
            CV_MSG_HELP, "Messages/Dialogs/DropChoice/DontAskMultiple/Text as Help/Always do this automatically "
                         "if it's the only choice")));
    }
    return TRUE;
}

// The first checked button's index becomes nChosenOption, matching the candidate at the same
// index. If no button is checked, the option keeps its earlier value.
void CDropChoiceDlg::OnOK() {
    const auto *always = qobject_cast<QCheckBox *>(GetDlgItemWidget(IDC_ALWAYS));
    m_bAlways = always && always->isChecked();
    for (int i = 0; i < 5 && m_pDropContext; ++i) {
        const auto *choice = qobject_cast<QRadioButton *>(GetDlgItemWidget(static_cast<int>(kChoiceIds[i])));
        if (choice && choice->isChecked()) {
            m_pDropContext->m_Drop.nChosenOption = i;
            break;
        }
    }
    EndDialog(IDOK);
}
