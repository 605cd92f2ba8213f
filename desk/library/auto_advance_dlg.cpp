// The auto-advance prompt: what comes next by Library view, the button texts by tagging work mode, and
// the choice each button gives.
#include "library/auto_advance_dlg.h"

#include "library/folder_view.h"

#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "shell/corvane_app.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Buttons 1 and 2 need no entries here: their ids are those of OK and Cancel, which arrive through
// the OnOK and OnCancel overrides.
BEGIN_MESSAGE_MAP(CAutoAdvanceDlg, CDialog)
ON_BN_CLICKED(IDC_ADVANCE_SWITCH_MODE, OnButton4)
ON_BN_CLICKED(IDC_MORE_DETAIL, OnButton3)
END_MESSAGE_MAP()

CAutoAdvanceDlg::CAutoAdvanceDlg(CWnd *pParent, CCorvaneDoc *pDoc) : CDialog(IDD, pParent), m_pDoc(pDoc) {}

// Builds the window with English default texts. OnInitDialog then replaces them from the
// catalogue, and where it has no text for a view or work mode the defaults given here stay
// visible. The ids set here are what SetItemText, ShowItem and EnableItem look the controls up by.
void CAutoAdvanceDlg::CreateControls(QWidget *host) {
    host->setWindowTitle(m_strTitle.empty() ? QStringLiteral("What do you want to do next?")
                                            : QString::fromStdU16String(m_strTitle));
    auto *layout = new QVBoxLayout(host);
    auto *question = new QLabel(
        QStringLiteral("You have processed the last item in the thumbstrip.  What do you want to do next?"), host);
    question->setWordWrap(true);
    cvgui::SetControlId(question, IDC_QUESTION);
    layout->addWidget(question);
    auto *next = new QLabel(host);
    next->setWordWrap(true);
    next->setMinimumWidth(360);
    cvgui::SetControlId(next, IDC_NEXT_ITEM);
    layout->addWidget(next);
    const std::pair<int, const char *> buttons[] = {{IDC_ADVANCE_SWITCH_MODE, "&Tag these files in more detail"},
                                                    {IDC_MORE_DETAIL, "&Tag in more detail"},
                                                    {IDC_ADVANCE, "&Tag the files in the next folder"},
                                                    {IDC_CANCEL_BUTTON, "&Cancel"}};
    for (const auto &[id, text] : buttons) {
        auto *button = new QPushButton(QString::fromUtf8(text), host);
        // Keeps a button from becoming the default one just because it has the focus.
        button->setAutoDefault(false);
        cvgui::SetControlId(button, id);
        layout->addWidget(button);
    }
}

// Tries the id as a label first, then as a push button; an id that is neither changes nothing.
void CAutoAdvanceDlg::SetItemText(int nId, const std::u16string &text) {
    const QString q = QString::fromStdU16String(text);
    if (auto *label = qobject_cast<QLabel *>(GetDlgItemWidget(nId)))
        label->setText(q);
    else if (auto *button = qobject_cast<QPushButton *>(GetDlgItemWidget(nId)))
        button->setText(q);
}

void CAutoAdvanceDlg::ShowItem(int nId, BOOL bShow) {
    if (QWidget *item = GetDlgItemWidget(nId))
        item->setVisible(bShow);
}

void CAutoAdvanceDlg::EnableItem(int nId, BOOL bEnable) {
    if (QWidget *item = GetDlgItemWidget(nId))
        item->setEnabled(bEnable);
}

// Fills the prompt from the Library pane. The caller must have set the view, the work mode, the
// title and m_bHideModeButtons before the dialog opens, as they are read once here. A view that is
// neither a folder view nor the episode view, or a missing pane, leaves the controls as
// CreateControls made them.
BOOL CAutoAdvanceDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CCorvaneDoc *doc = m_pDoc;
    if (!doc)
        if (CCorvaneApp *app = GetCorvaneApp())
            doc = app->m_pDocument;
    CFolderView *pane = doc ? doc->m_pFolderView : nullptr;
    const auto help = [](const char *key) { return cvtext::Help(key); };
    const auto label = [](const char *key) { return cvtext::Label(key); };
    if (pane && (m_nLibraryView == CFolderView::kViewFolderList || m_nLibraryView == CFolderView::kViewFileSystem)) {
        // HasNextFolder answers 0 when a folder follows and hands back a row; the folder named is
        // the one after it, so a row of 4 shows the path of row 5.
        int row = -1;
        if (pane->HasNextFolder(&row) == 0) {
            SetItemText(IDC_NEXT_ITEM, label("Messages/Popups/Auto Advance Dialog/Captions/Next Folder") + u": " +
                                           pane->GetRows().Row(row + 1).texts[kColFullPath]);
            EnableItem(IDC_ADVANCE, TRUE);
        } else {
            SetItemText(IDC_NEXT_ITEM, label("Messages/Popups/Auto Advance Dialog/Captions/This is the last folder"));
            // With nothing to advance to, both advancing buttons go grey, while tagging in more
            // detail and Cancel stay usable.
            EnableItem(IDC_ADVANCE_SWITCH_MODE, FALSE);
            EnableItem(IDC_ADVANCE, FALSE);
        }
        if (m_bHideModeButtons) {
            ShowItem(IDC_ADVANCE_SWITCH_MODE, FALSE);
            ShowItem(IDC_MORE_DETAIL, FALSE);
        } else if (m_nWorkMode >= kSingleMode && m_nWorkMode <= kBatchMode) {
            static constexpr const char *kMoreDetail[] = {
                "Messages/Popups/Auto Advance Dialog/Switch to Single Mode/Text as Help/Switch to Single Mode/Tag "
                "these files in more detail",
                "Messages/Popups/Auto Advance Dialog/Switch to Selective Mode/Text as Help/Switch to Selective "
                "Mode/Tag these files in more detail",
                "Messages/Popups/Auto Advance Dialog/Switch to Batch Mode/Text as Help/Switch to Batch Mode"};
            // Modes count from 1 and the table from 0, so mode 2 takes entry 1. The range test
            // above keeps a mode of 0, the member's initial value, from indexing before the table.
            SetItemText(IDC_MORE_DETAIL, help(kMoreDetail[m_nWorkMode - 1]));
            // In the folder views this button offers batch mode whatever the current mode is; the
            // episode view below picks a text per mode instead.
            SetItemText(IDC_ADVANCE_SWITCH_MODE, help("Messages/Popups/Auto Advance Dialog/Next Folder Switch to Batch "
                                                      "Mode/Text as Help/Advance to Next Folder in Batch Mode"));
            if (m_nWorkMode == kBatchMode)
                ShowItem(IDC_MORE_DETAIL, FALSE);
        }
        SetItemText(IDC_ADVANCE, help("Messages/Popups/Auto Advance Dialog/Next Folder Button/Text as Help/Advance to "
                                      "the Next Folder"));
    } else if (pane && m_nLibraryView == CFolderView::kViewEpisodes) {
        HTREEITEM next = nullptr;
        // As with folders, 0 means that there is a next episode, and next is then its tree item.
        if (pane->FindNextEpisode(&next) == 0) {
            const CV_EPISODE_ITEM_T *item = pane->GetEpisodeTree().ItemOf(next);
            // An item without a caption gives an empty title, so the line ends after the colon
            // instead of reading a null pointer.
            const std::u16string title = item && item->caption ? item->caption : u"";
            SetItemText(IDC_NEXT_ITEM,
                        label("Messages/Popups/Auto Advance Dialog/Captions/Next Episode") + u": " + title);
            EnableItem(IDC_ADVANCE, TRUE);
        } else {
            SetItemText(IDC_NEXT_ITEM, label("Messages/Popups/Auto Advance Dialog/Captions/This is the last episode"));
            EnableItem(IDC_ADVANCE_SWITCH_MODE, FALSE);
            EnableItem(IDC_ADVANCE, FALSE);
        }
        if (m_bHideModeButtons) {
            ShowItem(IDC_ADVANCE_SWITCH_MODE, FALSE);
            ShowItem(IDC_MORE_DETAIL, FALSE);
        } else {
            ShowItem(IDC_MORE_DETAIL, TRUE);
            static constexpr const char *kAdvance[] = {
                "Messages/Popups/Auto Advance Dialog/Next Episode in Single Mode Button/Text as Help/Advance to Next "
                "Episode in Single Mode",
                "Messages/Popups/Auto Advance Dialog/Next Episode in Selective Mode Button/Text as Help/Advance to "
                "Next Episode in Selective Mode",
                "Messages/Popups/Auto Advance Dialog/Next Episode in Batch Mode Button/Text as Help/Advance to Next "
                "Episode in Batch Mode"};
            static constexpr const char *kMoreDetail[] = {
                "Messages/Popups/Auto Advance Dialog/Switch to Single Mode/Text as Help/Tag files in more detail",
                "Messages/Popups/Auto Advance Dialog/Switch to Selective Mode/Text as Help/Tag files in more detail",
                "Messages/Popups/Auto Advance Dialog/Switch to Batch Mode/Text as Help/Switch to Batch Mode"};
            // A mode outside 1 to 3 has no table entry, so both buttons then keep their default
            // texts.
            if (m_nWorkMode >= kSingleMode && m_nWorkMode <= kBatchMode) {
                SetItemText(IDC_ADVANCE_SWITCH_MODE, help(kAdvance[m_nWorkMode - 1]));
                SetItemText(IDC_MORE_DETAIL, help(kMoreDetail[m_nWorkMode - 1]));
                if (m_nWorkMode == kBatchMode)
                    ShowItem(IDC_MORE_DETAIL, FALSE);
            }
        }
        SetItemText(IDC_ADVANCE, help("Messages/Popups/Auto Advance Dialog/Next Episode Button/Text as Help/Advance to "
                                      "the Next Episode"));
    }
    // On top of the window order, where it stands.
    if (QWidget *self = GetWidget())
        self->raise();
    return TRUE;
}

// This button, the more detail button and the advance button all end the dialog with OK, so the
// caller tells them apart by m_nChoice and not by the dialog's result.
void CAutoAdvanceDlg::OnButton4() {
    m_nChoice = kAdvanceAndSwitchMode;
    EndDialog(IDOK);
}

void CAutoAdvanceDlg::OnButton3() {
    m_nChoice = kMoreDetail;
    EndDialog(IDOK);
}

// Calls the base class by name: the OnOK override leads back to this method, so a plain OnOK()
// would recurse without end.
void CAutoAdvanceDlg::OnButton1() {
    m_nChoice = kAdvance;
    CDialog::OnOK();
}

// Escape comes this way too, so m_nChoice is kCancel after it as well. The base class is named for
// the same reason as in OnButton1.
void CAutoAdvanceDlg::OnButton2() {
    m_nChoice = kCancel;
    CDialog::OnCancel();
}
