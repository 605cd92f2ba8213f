// CFindInTreeDlg: its template, the options from and to the flags, and the searched texts' history.
#include "tagtrees/find_in_tree_dlg.h"

#include "controls/dialog_buttons.h"
#include "controls/history_combo.h"
#include "cvstore/messages.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Section and key of the stored searches; changing either one loses sight of the texts saved so
// far.
constexpr char16_t kSection[] = u"Settings";
constexpr char16_t kHistoryKey[] = u"FindInTreeHistory";
constexpr char kMissingText[] =
    "Messages/Panes/Import/Errors/Missing Tag Name/Text as Help/Please enter the name of the tag to search for.";

} // namespace

CFindInTreeDlg::CFindInTreeDlg(CWnd *pParent) : CDialog(IDD, pParent) {}

// Defined here because the header just forward-declares CHistoryCombo, and the unique_ptr needs
// the complete type to destroy it.
CFindInTreeDlg::~CFindInTreeDlg() = default;

// Lays out everything except the combo box. The label and its row are kept in members so that
// OnInitDialog can add the combo once it exists.
void CFindInTreeDlg::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("Find"));
    auto *layout = new QHBoxLayout(host);
    auto *left = new QVBoxLayout;
    auto *row = new QHBoxLayout;
    m_pLabel = new QLabel(QStringLiteral("Find &what:"), host);
    row->addWidget(m_pLabel);
    m_pHistoryRow = row;
    left->addLayout(row);
    auto *options = new QHBoxLayout;
    auto *boxes = new QVBoxLayout;
    auto *whole = new QCheckBox(QStringLiteral("Match whole word"), host);
    cvgui::SetControlId(whole, IDC_MATCH_WHOLE_WORD);
    boxes->addWidget(whole);
    auto *matchCase = new QCheckBox(QStringLiteral("Match case"), host);
    cvgui::SetControlId(matchCase, IDC_MATCH_CASE);
    boxes->addWidget(matchCase);
    options->addLayout(boxes);
    // Both radio buttons have the group box as parent, which makes Qt treat them as exclusive:
    // checking one clears the other.
    auto *direction = new QGroupBox(QStringLiteral("Direction"), host);
    auto *directions = new QHBoxLayout(direction);
    auto *up = new QRadioButton(QStringLiteral("Up"), direction);
    cvgui::SetControlId(up, IDC_UP);
    directions->addWidget(up);
    auto *down = new QRadioButton(QStringLiteral("Down"), direction);
    cvgui::SetControlId(down, IDC_DOWN);
    directions->addWidget(down);
    options->addWidget(direction);
    left->addLayout(options);
    layout->addLayout(left, 1);
    auto *buttons = new QVBoxLayout;
    cvdlg::AddButton(host, buttons, IDOK, QStringLiteral("&Find Next"))->setDefault(true);
    cvdlg::AddButton(host, buttons, IDCANCEL, QStringLiteral("&Close"));
    buttons->addStretch();
    layout->addLayout(buttons);
}

BOOL CFindInTreeDlg::OnInitDialog() {
    // Replaces, and so destroys, the combo box of an earlier run. If the new one cannot be
    // created, the options are not set either.
    m_pHistory = std::make_unique<CHistoryCombo>();
    if (!m_pHistory->Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWN | WS_VSCROLL, RECT{0, 0, 250, 24}, this, IDC_HISTORY))
        return FALSE;
    if (QWidget *combo = m_pHistory->GetWidget()) {
        cvgui::SetControlId(combo, IDC_HISTORY);
        // The stretch of 1 gives the combo the row's spare width.
        if (m_pHistoryRow)
            m_pHistoryRow->addWidget(combo, 1);
        // The label's mnemonic takes the user to the combo.
        if (m_pLabel)
            m_pLabel->setBuddy(combo);
    }
    CDialog::OnInitDialog();
    m_pHistory->LoadHistory(kSection, kHistoryKey, TRUE, nullptr);
    // The down bit alone decides the direction, so flags with neither direction bit show Up. Flags
    // of 5, down plus match case, check Down and "Match case".
    const bool down = (m_nFlags & kDown) != 0;
    // QAbstractButton is the common base of radio buttons and check boxes, so one helper serves
    // both; a control that is not found is skipped.
    const auto check = [this](int id, bool on) {
        if (auto *button = qobject_cast<QAbstractButton *>(GetDlgItemWidget(id)))
            button->setChecked(on);
    };
    check(IDC_DOWN, down);
    check(IDC_UP, !down);
    check(IDC_MATCH_CASE, (m_nFlags & kMatchCase) != 0);
    check(IDC_MATCH_WHOLE_WORD, (m_nFlags & kWholeWord) != 0);
    return TRUE;
}

void CFindInTreeDlg::OnOK() {
    const auto checked = [this](int id) {
        const auto *button = qobject_cast<QAbstractButton *>(GetDlgItemWidget(id));
        return button && button->isChecked();
    };
    // The flags are built anew from the controls, with down as the direction whenever Up is not
    // checked. Up with "Match whole word" gives 2 | 8 = 10.
    m_nFlags = checked(IDC_UP) ? kUp : kDown;
    if (checked(IDC_MATCH_CASE))
        m_nFlags |= kMatchCase;
    if (checked(IDC_MATCH_WHOLE_WORD))
        m_nFlags |= kWholeWord;
    // A missing combo counts as an empty text and is refused below in the same way.
    m_strSearchText = m_pHistory ? m_pHistory->GetWindowText() : std::u16string();
    if (m_strSearchText.empty()) {
        MessageBoxW(GetSafeHwnd(), CvDb_GetCVAP(CV_MSG_HELP, kMissingText), nullptr, MB_OK);
        return;
    }
    // The combo exists here, since without one the text would be empty and the method would have
    // returned. Refused input therefore never reaches the history.
    m_pHistory->SaveHistory(TRUE);
    EndDialog(IDOK);
}
