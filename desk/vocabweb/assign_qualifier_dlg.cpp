// CAssignQualifierDlg: the qualifiers the TagSet tree does not show yet, the first one the tag does not carry
// preselected, the scope offered by the tag's creation guidance, and a new qualifier made on request.
#include "vocabweb/assign_qualifier_dlg.h"

#include "cvmarkup/memory.h"
#include "cvstore/node_record.h"
#include "cvstore/string_properties.h"
#include "cvstore/substructure.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/uri_info.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "vocabweb/catalogue_tips.h"
#include "vocabweb/tag_prop_new_vocab.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A macro rather than a constant, because the paths below are built by joining adjacent string
// literals.
#define DIALOG "Messages/Dialogs/AssignQualifier/"
// Names longer than this are cut in the list.
constexpr std::size_t kLongestName = 128;

// Gives the control's widget its command id and returns the widget, so that one call can both name
// it and hand it to a layout. The control must have been created already.
template <typename Control> QWidget *Named(Control &control, UINT id) {
    cvgui::SetControlId(control.GetWidget(), id);
    return control.GetWidget();
}

// Whether the tag has a has-a link to the qualifier's root.
bool Carries(const perTreenode &tag, const perTreenode &qualifier) {
    // The list may be null for a tag without links. Its keys are keywords, unlike those of
    // m_Potential, which hold node addresses.
    const CV_KWLIST_STRUCT_T *links = tag.hasa_list;
    for (int i = 0; links && i < links->count; ++i)
        if (links->keys[i] == qualifier.keyword)
            return true;
    return false;
}

} // namespace

BEGIN_MESSAGE_MAP(CAssignQualifierDlg, CDialog)
ON_BN_CLICKED(IDC_NEW_QUALIFIER, OnNewQualifier)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFFFFFF, OnToolTipText)
END_MESSAGE_MAP()

CAssignQualifierDlg::CAssignQualifierDlg(CWnd *pParent) : CDialog(IDD, pParent) {}

// Frees the list of candidates only; the nodes its keys point to are not released here.
CAssignQualifierDlg::~CAssignQualifierDlg() {
    CvMarkup_FreeKwList(&m_Potential);
}

void CAssignQualifierDlg::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("Assign a Qualifier"));
    host->setMinimumWidth(420);
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
    // The controls get an empty rectangle because the Qt layouts below place and size them.
    const RECT none{};
    m_wndQualifierLabel.Create(u"Qualifier:", kChild, none, this, IDC_QUALIFIER_LABEL);
    m_wndQualifiers.Create(kChild | CBS_DROPDOWNLIST, none, this, IDC_QUALIFIERS);
    m_btnThisTagOnly.Create(u"Assign the qualifier to this tag only", kChild | BS_AUTORADIOBUTTON, none, this,
                            IDC_THIS_TAG_ONLY);
    m_btnWithSubTags.Create(u"Assign the qualifier to this tag and all sub tags", kChild | BS_AUTORADIOBUTTON, none,
                            this, IDC_WITH_SUB_TAGS);
    m_btnSimilarNodes.Create(u"Assign the qualifier to similiar nodes", kChild | BS_AUTORADIOBUTTON, none, this,
                             IDC_SIMILAR_NODES);
    m_btnNewQualifier.Create(u"&Create a New Qualifier", kChild | BS_PUSHBUTTON, none, this, IDC_NEW_QUALIFIER);
    m_btnOk.Create(u"&Ok", kChild | BS_DEFPUSHBUTTON, none, this, IDOK);
    m_btnCancel.Create(u"&Cancel", kChild | BS_PUSHBUTTON, none, this, IDCANCEL);

    auto *layout = new QVBoxLayout(host);
    auto *choice = new QHBoxLayout;
    choice->addWidget(Named(m_wndQualifierLabel, IDC_QUALIFIER_LABEL));
    choice->addWidget(Named(m_wndQualifiers, IDC_QUALIFIERS), 1);
    layout->addLayout(choice);
    // The template's group box frames the scopes; it has a caption and no commands.
    auto *scopes = new QGroupBox(QString::fromStdU16String(cvtext::Label(DIALOG "AssignToGrp/Captions/Options")), host);
    auto *radios = new QVBoxLayout(scopes);
    radios->addWidget(Named(m_btnThisTagOnly, IDC_THIS_TAG_ONLY));
    radios->addWidget(Named(m_btnWithSubTags, IDC_WITH_SUB_TAGS));
    radios->addWidget(Named(m_btnSimilarNodes, IDC_SIMILAR_NODES));
    layout->addWidget(scopes);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Named(m_btnNewQualifier, IDC_NEW_QUALIFIER));
    buttons->addStretch();
    buttons->addWidget(Named(m_btnOk, IDOK));
    buttons->addWidget(Named(m_btnCancel, IDCANCEL));
    layout->addLayout(buttons);
}

void CAssignQualifierDlg::DoDataExchange(CDataExchange *pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_QUALIFIERS, m_wndQualifiers);
    DDX_Control(pDX, IDC_THIS_TAG_ONLY, m_btnThisTagOnly);
    DDX_Control(pDX, IDC_WITH_SUB_TAGS, m_btnWithSubTags);
    DDX_Control(pDX, IDC_SIMILAR_NODES, m_btnSimilarNodes);
    DDX_Control(pDX, IDC_NEW_QUALIFIER, m_btnNewQualifier);
}

// Replaces the captions from CreateControls with the catalogue's, fills the list, then sets the
// scope from the creation guidance. FillQualifiers reads m_pNode and m_pDoc, so the caller has to
// set them before DoModal.
BOOL CAssignQualifierDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_wndQualifierLabel.SetWindowText(cvtext::Label(DIALOG "Qualifier/Captions/Qualifier Name:").c_str());
    m_btnThisTagOnly.SetWindowText(
        cvtext::Help(DIALOG "This Tag Only/Captions/Text as Help/Assign the Qualifier to this tag only").c_str());
    m_btnWithSubTags.SetWindowText(cvtext::Help(DIALOG "This and Children/Captions/Assign Qualifier To This and "
                                                       "Children/Text as Help/Assign the Qualifier to this tag and "
                                                       "all its sub tags")
                                       .c_str());
    m_btnSimilarNodes.SetWindowText(cvtext::Help(DIALOG "Similiar Nodes/Captions/Assign Qualifier To This and "
                                                        "Similar/Text as Help/Assign the Qualifier to similiar nodes")
                                        .c_str());
    m_btnNewQualifier.SetWindowText(cvtext::Label(DIALOG "New Button/Captions/Create a new Qualifier").c_str());
    m_btnOk.SetWindowText(cvtext::Label(DIALOG "Ok Button/Captions/Ok").c_str());
    m_btnCancel.SetWindowText(cvtext::Label(DIALOG "Cancel Button/Captions/Cancel").c_str());
    m_btnWithSubTags.SetCheck(BST_CHECKED);
    FillQualifiers();

    // Without a node there is no guidance either, and the dialog falls back to the scope of this
    // tag only.
    m_pGuidance = m_pNode ? CvDbE_GetCreateGuidance(m_pNode, 0, 0, m_pNode->root, nullptr, nullptr) : nullptr;
    m_btnWithSubTags.SetCheck(BST_UNCHECKED);
    // Guidance makes the similar-nodes scope available and preselects it. Each button is set
    // explicitly, since SetCheck on one radio button does not clear the others.
    if (m_pGuidance) {
        m_btnSimilarNodes.EnableWindow(TRUE);
        m_btnSimilarNodes.SetCheck(BST_CHECKED);
        m_btnThisTagOnly.SetCheck(BST_UNCHECKED);
    } else {
        // Disabled because TakeScope would otherwise replace m_pNode with a null guidance.
        m_btnSimilarNodes.EnableWindow(FALSE);
        m_btnSimilarNodes.SetCheck(BST_UNCHECKED);
        m_btnThisTagOnly.SetCheck(BST_CHECKED);
    }
    EnableToolTips();
    return TRUE;
}

// Rebuilds the list from the store and picks the entry to preselect. Candidates that are left out
// stay in m_Potential, so its positions and the list's entries can differ.
void CAssignQualifierDlg::FillQualifiers() {
    // The old list is released before the assignment below overwrites its pointers, so a repeated
    // fill does not leak.
    CvMarkup_FreeKwList(&m_Potential);
    m_Potential = CV_KWLIST_STRUCT_T{0, 0, 1, nullptr, nullptr};
    m_qualifiers.ResetContent();
    CvDbE_GetPotentialQualifiers(&m_Potential);
    const char *language = m_pDoc ? m_pDoc->m_Languages[LANG_UI].utf8 : "en";
    const auto lock = m_qualifiers.Lock();
    for (int i = 0; i < m_Potential.count; ++i) {
        // Keys are integers that carry node addresses here, hence the cast.
        auto *root = reinterpret_cast<perTreenode *>(m_Potential.keys[i]);
        // A qualifier the TagSet tree shows already, itself or through its visible equivalent, is at hand
        // there.
        if (!root)
            continue;
        // May be null, so the root's own tree item is tested first and the equivalent's only when
        // there is one.
        const perTreenode *shown = CvDbE_GetVisibleEquivalentTS(root);
        if (root->active_tree_item || (shown && shown->active_tree_item))
            continue;
        char16_t *name = CvDbE_GetFriendlyName(root->keyword, language, 0, "aqfn", nullptr, 0);
        std::u16string text = name ? name : u"";
        // The name is a buffer this code has to free; it is copied into text first, and a null
        // name has become an empty one.
        CvMarkupFree(name);
        if (text.size() > kLongestName)
            text.resize(kLongestName);
        const int entry = m_qualifiers.AddString(text.c_str());
        // The entry carries its node's address, so a choice never depends on its position. With
        // three candidates of which the second is already in the tree, the third becomes entry 1,
        // not 2.
        m_qualifiers.SetItemData(entry, reinterpret_cast<DWORD_PTR>(root));
    }
    // An empty list has no selection, and OnOK then yields a null qualifier.
    if (m_qualifiers.GetCount() == 0)
        return;
    const bool carriesAny = m_pNode && m_pNode->hasa_list && m_pNode->hasa_list->count > 0;
    // A tag without links can carry none of the candidates, so the first entry will do.
    if (!carriesAny) {
        m_qualifiers.SetCurSel(0);
        return;
    }
    // The first offered qualifier the tag does not carry yet, found by its entry's data.
    for (int i = 0; i < m_Potential.count; ++i) {
        auto *root = reinterpret_cast<perTreenode *>(m_Potential.keys[i]);
        if (!root || Carries(*m_pNode, *root))
            continue;
        // A candidate left out of the list matches no entry, and the outer loop goes on to the
        // next. If the tag carries X and the list offers X and Y, Y is selected. If it carries all
        // that are offered, nothing is selected here.
        for (int entry = 0; entry < m_qualifiers.GetCount(); ++entry)
            if (m_qualifiers.GetItemData(entry) == reinterpret_cast<DWORD_PTR>(root)) {
                m_qualifiers.SetCurSel(entry);
                return;
            }
    }
}

// Turns the radio buttons into m_nMode: 3 for similar nodes, 2 for this tag only, 1 for the tag
// with its sub tags.
void CAssignQualifierDlg::TakeScope() {
    if (m_btnSimilarNodes.GetCheck() == BST_CHECKED) {
        m_nMode = 3;
        // The caller finds the guidance node in m_pNode instead of the tag it passed in. This is
        // why the scope is taken only when the dialog is about to close.
        m_pNode = m_pGuidance;
    } else {
        m_nMode = m_btnThisTagOnly.GetCheck() == BST_CHECKED ? 2 : 1;
    }
}

void CAssignQualifierDlg::OnOK() {
    TakeScope();
    const int selected = m_qualifiers.GetCurSel();
    // GetCurSel gives a negative index when nothing is selected. The dialog still ends with IDOK
    // then, so the caller has to test m_pQualifier as well as the result.
    m_pQualifier = selected >= 0 ? reinterpret_cast<perTreenode *>(m_qualifiers.GetItemData(selected)) : nullptr;
    EndDialog(IDOK);
}

// Opens the new-vocabulary dialog over this one and, when it made a root, closes this dialog with
// that root as the chosen qualifier, whatever the list has selected.
void CAssignQualifierDlg::OnNewQualifier() {
    // Without a node the new qualifier has nothing to be populated from.
    CV_KWLIST_STRUCT_T selection{0, 0, 1, nullptr, nullptr};
    // Uses the tag itself, because TakeScope, which may put the guidance in its place, runs only
    // after the creation.
    if (m_pNode)
        CvMarkup_ModifyKwList(&selection, reinterpret_cast<uintptr_t>(m_pNode), 0, CV_KW_APPEND, "aqns");
    CTagPropNewVocab create(m_pDoc, 2, &selection, {}, this);
    const INT_PTR result = create.DoModal();
    // Freed before the result is examined, so the early return below releases it too.
    CvMarkup_FreeKwList(&selection);
    // Giving up the creation leaves this dialog open with its list and scope unchanged.
    if (result != IDOK || !create.m_pNewRoot)
        return;
    TakeScope();
    m_pQualifier = create.m_pNewRoot;
    EndDialog(IDOK);
}

BOOL CAssignQualifierDlg::OnToolTipText(UINT, NMHDR *pNMHDR, LRESULT *pResult) {
    const UINT id = cvtips::ToolTipControlId(*this, pNMHDR);
    // FALSE reports the notification as not handled, for a control without an id or when the
    // application vocabulary has no root.
    if (id == 0 || !cvtips::AppVocabRoot(m_pDoc))
        return FALSE;
    // The tip is kept in a member because lpszText only points to the text, which must outlive
    // this call.
    m_strTip = cvtips::ToolTipFromTable(id, {});
    reinterpret_cast<TOOLTIPTEXTW *>(pNMHDR)->lpszText = m_strTip.data();
    if (pResult)
        *pResult = 0;
    return TRUE;
}
