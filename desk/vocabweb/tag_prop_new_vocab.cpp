// CTagPropNewVocab: the controls, the prefix that follows the friendly name, the URI made and checked on
// every change, and Create, which makes the namespace root and shows it selected in the All Tags tree.
#include "vocabweb/tag_prop_new_vocab.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/wait_cursor.h"
#include "cvstore/authenticity.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/modules.h"
#include "cvstore/namespaces.h"
#include "cvstore/node_adornment.h"
#include "cvstore/node_record.h"
#include "cvstore/param_model.h"
#include "cvstore/string_languages.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_drawing.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/user_modules.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "tagging/tag_set_tab_ctrl.h"
#include "tagging/tag_set_view.h"
#include "tagtrees/tag_tree_ctrl.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tree_items.h"
#include "vocabweb/catalogue_tips.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace {

// Prefixes and user IDs are folder names of at most 64 bytes in a vocabulary URI.
constexpr std::size_t kLongestPrefix = 64;
// RebuildUri makes no URI for an identity longer than this and leaves the field as it stands.
constexpr std::size_t kLongestIdentity = 64;
// The attractor that holds the user's own vocabulary, where new tags go.
constexpr int kNewVocabularyAttractor = 20;

// These macros join with the literals after them into one catalogue path, so each has to stand
// directly before a string literal.
#define CONTROLS "Messages/Panes/Tag Properties/NewVocab/Controls/"
#define POPULATE CONTROLS "Populate New Vocab from/"
#define TIPS "Messages/Panes/Tag Properties/NewVocab/ToolTips/"

// Create and the URI field are missing on purpose: OnToolTipText builds their tips from the block
// reason and from the current URI.
constexpr cvtips::ToolTipKey kTips[] = {
    {CTagPropNewVocab::IDC_FRIENDLY_NAME, TIPS "Friendly Name/Enter a user friendly name for the new vocabulary"},
    {CTagPropNewVocab::IDC_PREFIX, TIPS "Prefix/Enter a short prefix name for the vocabulary"},
    {CTagPropNewVocab::IDC_MAKE_MODULE, TIPS "Make Module/Make this vocabulary a module for the parent tag"},
    {CTagPropNewVocab::IDC_MIGRATE, TIPS "Do Migration/Do Tag migration when creating the vocabulary"},
    {CTagPropNewVocab::IDC_MAKE_QUALIFIER, TIPS "Make Qualifier/Make this vocabulary a qualifier"},
    {CTagPropNewVocab::IDC_POPULATE, TIPS "Populate From/Populate the prefix using the selected Tag name"},
    {CTagPropNewVocab::IDC_INCREMENT_REV, TIPS "Increment Revision/Increment the revision number for this vocabulary"},
    {CTagPropNewVocab::IDC_UPDATE_CVSI, TIPS "Update CVSI/Update the CVSI file for this vocabulary"},
};
constexpr const char *kUriTip = TIPS "URI/The Universal Resource Identifier of the Vocabulary";
// Create's tip by block reason.
constexpr const char *kCreateTips[] = {
    TIPS "Create Vocabulary/Click this button to create the new vocabulary",
    TIPS "Create Vocabulary/Why Not 1/Set the choices to enable this control",
    // An empty prefix is what keeps Create off here, so the tip says so.
    TIPS "Create Vocabulary/Why Not 2/Enter a prefix for the vocabulary",
    TIPS "Create Vocabulary/Why Not 3/The vocabulary Friendly name is too short",
    TIPS "Create Vocabulary/Why Not 4/The vocabulary ID cannot contain corvane",
    TIPS "Create Vocabulary/Why Not 5/The vocabulary URI does not match your current User ID",
    TIPS "Create Vocabulary/Why Not 6/The vocabulary or module with this ID already exists",
};

// Puts the ID on the Qt widget as well and hands the widget on, so that it can be named and laid
// out in one expression.
template <typename Control> QWidget *Named(Control &control, UINT id) {
    cvgui::SetControlId(control.GetWidget(), id);
    return control.GetWidget();
}

bool Checked(const CButton &button) {
    return button.GetCheck() == BST_CHECKED;
}

// The node types a vocabulary can be populated from: tabs, buttons and their bypassed forms.
bool IsPopulatingType(int type) {
    switch (type) {
    case CV_NT_TAB:
    case CV_NT_BUTTONTAB:
    case CV_NT_BUTTON:
    case CV_NT_BYPASSED_BUTTON:
    case CV_NT_BYPASSED_BUTTONTAB:
    case CV_NT_BYPASSED_TAB:
    case CV_NT_TABLIKE:
        return true;
    default:
        return false;
    }
}

// Gives one 64-bit time, which the callers split into a low and a high half where the store wants
// two 32-bit numbers.
std::uint64_t CreationTime(const CCorvaneDoc &doc) {
    // The zone is kept in half-hour steps, 24 meaning UTC.
    const int zone = doc.m_nLocalTimeZone.load() - 24;
    char stamp[64] = {};
    // Both parts carry the sign. A stored 35 is 11 steps east, so 5 hours and 30 minutes; a stored
    // 17 is -7 steps, so -3 hours and -30 minutes.
    return CvMarkup_GetTimeString(stamp, sizeof stamp, 0, zone / 2, (zone % 2) * 30);
}

// The buffer starts zeroed and has room for 64 bytes and the terminator, so without a first name
// the result is an empty string.
std::string FirstUserName(CCorvaneDoc &doc) {
    char name[kLongestIdentity + 1] = {};
    CvMarkup_GetUsernameI(&doc.m_AdditionalUserNames, 0, name, sizeof name);
    return name;
}

// The list keeps its entries as integers that hold pointers. The result points into the document's
// list and is not to be freed.
const char *FirstBase(const CCorvaneDoc &doc) {
    return doc.m_AdditionalUserNames.count > 0 ? reinterpret_cast<const char *>(doc.m_AdditionalUserNames.keys[0])
                                               : nullptr;
}

// Null while the document has no tag tree view; the callers test for that before they draw.
CTagTreeCtrl *AllTagsTree(const CCorvaneDoc &doc) {
    return doc.m_pTagTreeView ? &doc.m_pTagTreeView->m_tree : nullptr;
}

// Draws the node's branch of the All Tags tree again, when the tree shows it.
void RedrawBranch(CCorvaneDoc &doc, perTreenode *node) {
    CTagTreeCtrl *tree = AllTagsTree(doc);
    // The item kept in the node may be missing or no longer belong to the tree, so it is checked
    // before it is drawn under. A null node is accepted, which lets callers pass on a failed
    // lookup.
    if (!tree || !node || !node->all_tags_item || !tree->IsItem(node->all_tags_item))
        return;
    // Has to live until the drawing is done, because the call gets a pointer to its list.
    ModerationLanguages languages(doc);
    std::int32_t reserved = 0, busy = 0;
    CvDbT_DrawTree(0, nullptr, tree, node->all_tags_item, TVI_FIRST, node, node->keyword, CV_TREE_ALL_TAGS,
                   doc.m_bNonZeroSkill, 2, tree, 1, doc.m_pSearchContext, &doc.m_AdditionalUserNames, &reserved, &busy,
                   doc.m_Languages[LANG_UI].utf8, &languages.list);
}

void RedrawWholeTree(CCorvaneDoc &doc) {
    CTagTreeCtrl *tree = AllTagsTree(doc);
    HTREEITEM root = tree ? tree->GetRootItem() : nullptr;
    if (!root)
        return;
    ModerationLanguages languages(doc);
    std::int32_t reserved = 0, busy = 0;
    // The data of the root item is the pointer to its tree node, which the drawing starts from.
    CvDbT_DrawTree(0, nullptr, tree, root, TVI_LAST, reinterpret_cast<perTreenode *>(tree->GetItemData(root)), 0,
                   CV_TREE_ALL_TAGS, doc.m_bNonZeroSkill, 2, nullptr, 1, nullptr, &doc.m_AdditionalUserNames, &reserved,
                   &busy, doc.m_Languages[LANG_UI].utf8, &languages.list);
}

} // namespace

// --- CFocusNoticeEdit ------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CFocusNoticeEdit, CEdit)
ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

void CFocusNoticeEdit::OnKillFocus(CWnd *) {
    // Passes the loss of focus to the parent as an ordinary control notification, with the
    // control's ID in the low word and kKillFocus in the high word. That is what the ON_CONTROL
    // entries of the dialog match. SendMessage returns only after the handler has run.
    if (CWnd *parent = GetParent())
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID()), static_cast<WORD>(kKillFocus)),
                            reinterpret_cast<LPARAM>(GetSafeHwnd()));
}

// --- CTagPropNewVocab ------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTagPropNewVocab, CDialog)
ON_BN_CLICKED(IDC_CREATE, OnCreate)
ON_BN_CLICKED(IDC_MAKE_MODULE, OnModuleClicked)
ON_BN_CLICKED(IDC_MAKE_QUALIFIER, OnQualifierClicked)
ON_BN_CLICKED(IDC_POPULATE, OnPopulateClicked)
ON_BN_CLICKED(IDC_INCREMENT_REV, OnIncrementRevision)
ON_EN_CHANGE(IDC_FRIENDLY_NAME, OnFriendlyNameChanged)
ON_CONTROL(CFocusNoticeEdit::kKillFocus, IDC_FRIENDLY_NAME, OnFriendlyNameChanged)
ON_EN_CHANGE(IDC_PREFIX, OnPrefixChanged)
ON_CONTROL(CFocusNoticeEdit::kKillFocus, IDC_PREFIX, OnPrefixKillFocus)
ON_EN_CHANGE(IDC_URI, OnUriChanged)
ON_CONTROL(CFocusNoticeEdit::kKillFocus, IDC_URI, OnUriChanged)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFFFFFF, OnToolTipText)
END_MESSAGE_MAP()

CTagPropNewVocab::CTagPropNewVocab(CCorvaneDoc *pDoc, int nMode, CV_KWLIST_STRUCT_T *pNodes,
                                   std::u16string strParentName, CWnd *pParent)
    : CDialog(IDD, pParent), m_pDoc(pDoc), m_nMode(nMode), m_pNodes(pNodes),
      m_strProposedName(std::move(strParentName)) {}

CTagPropNewVocab::~CTagPropNewVocab() = default;

// First creates the controls as children of the dialog, then arranges their widgets. A control
// added here also needs its line in the layout part and, if it is bound by ID, one in
// DoDataExchange.
void CTagPropNewVocab::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("New Vocabulary"));
    host->setMinimumWidth(640);
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
    // The position is left empty because the Qt layouts below place and size the controls.
    const RECT none{};
    m_wndNameLabel.Create(u"Friendly Name:", kChild, none, this, IDC_FRIENDLY_NAME_LABEL);
    m_wndName.Create(kChild, none, this, IDC_FRIENDLY_NAME);
    m_wndPrefixLabel.Create(u"New Prefix:", kChild, none, this, IDC_PREFIX_LABEL);
    m_wndPrefix.Create(kChild, none, this, IDC_PREFIX);
    m_wndUriLabel.Create(u"URI:", kChild, none, this, IDC_URI_LABEL);
    m_wndUri.Create(kChild, none, this, IDC_URI);
    m_btnModule.Create(u"Make a module here", kChild | BS_AUTOCHECKBOX, none, this, IDC_MAKE_MODULE);
    m_btnMigrate.Create(u"Do Migration Pointers", kChild | BS_AUTOCHECKBOX, none, this, IDC_MIGRATE);
    m_btnQualifier.Create(u"Make as qualifier", kChild | BS_AUTOCHECKBOX, none, this, IDC_MAKE_QUALIFIER);
    m_btnPopulate.Create(u"Populate new vocab from", kChild | BS_AUTOCHECKBOX, none, this, IDC_POPULATE);
    m_btnPointToModule.Create(u"Make original source point to new module", kChild | BS_AUTOCHECKBOX, none, this,
                              IDC_POINT_TO_MODULE);
    m_btnCreate.Create(u"&Create", kChild | BS_DEFPUSHBUTTON, none, this, IDC_CREATE);
    m_btnUpdateCvsi.Create(u"&Update CVSI", kChild | BS_PUSHBUTTON, none, this, IDC_UPDATE_CVSI);
    m_btnIncrementRev.Create(u"&Increment Major Rev", kChild | BS_PUSHBUTTON, none, this, IDC_INCREMENT_REV);
    m_btnHelp.Create(u"Help", kChild | BS_PUSHBUTTON, none, this, IDC_HELP);
    m_btnCancel.Create(u"Cancel", kChild | BS_PUSHBUTTON, none, this, IDCANCEL);

    // The layouts and the group box belong to the host through Qt's parent relation, so nothing
    // here deletes them.
    auto *layout = new QVBoxLayout(host);
    auto *fields = new QGridLayout;
    fields->addWidget(Named(m_wndNameLabel, IDC_FRIENDLY_NAME_LABEL), 0, 0);
    fields->addWidget(Named(m_wndName, IDC_FRIENDLY_NAME), 0, 1);
    fields->addWidget(Named(m_wndPrefixLabel, IDC_PREFIX_LABEL), 1, 0);
    fields->addWidget(Named(m_wndPrefix, IDC_PREFIX), 1, 1);
    fields->addWidget(Named(m_wndUriLabel, IDC_URI_LABEL), 2, 0);
    fields->addWidget(Named(m_wndUri, IDC_URI), 2, 1);
    // The fields in column 1 take the extra width when the dialog grows, while the labels keep
    // theirs.
    fields->setColumnStretch(1, 1);
    layout->addLayout(fields);
    // The template's group box frames the options; it has no id and no commands.
    auto *options = new QGroupBox(QStringLiteral("Options"), host);
    auto *checks = new QVBoxLayout(options);
    checks->addWidget(Named(m_btnModule, IDC_MAKE_MODULE));
    checks->addWidget(Named(m_btnQualifier, IDC_MAKE_QUALIFIER));
    checks->addWidget(Named(m_btnPopulate, IDC_POPULATE));
    checks->addWidget(Named(m_btnMigrate, IDC_MIGRATE));
    checks->addWidget(Named(m_btnPointToModule, IDC_POINT_TO_MODULE));
    layout->addWidget(options);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Named(m_btnCreate, IDC_CREATE));
    buttons->addWidget(Named(m_btnUpdateCvsi, IDC_UPDATE_CVSI));
    buttons->addWidget(Named(m_btnIncrementRev, IDC_INCREMENT_REV));
    // The stretch keeps Help and Cancel at the right edge, apart from the buttons that act on the
    // vocabulary.
    buttons->addStretch();
    buttons->addWidget(Named(m_btnHelp, IDC_HELP));
    buttons->addWidget(Named(m_btnCancel, IDCANCEL));
    layout->addLayout(buttons);
}

// Ties the controls to their IDs and moves no values: the handlers read the fields and boxes
// directly when they need them.
void CTagPropNewVocab::DoDataExchange(CDataExchange *pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_FRIENDLY_NAME, m_wndName);
    DDX_Control(pDX, IDC_PREFIX, m_wndPrefix);
    DDX_Control(pDX, IDC_URI, m_wndUri);
    DDX_Control(pDX, IDC_MAKE_MODULE, m_btnModule);
    DDX_Control(pDX, IDC_MIGRATE, m_btnMigrate);
    DDX_Control(pDX, IDC_MAKE_QUALIFIER, m_btnQualifier);
    DDX_Control(pDX, IDC_POPULATE, m_btnPopulate);
    DDX_Control(pDX, IDC_POINT_TO_MODULE, m_btnPointToModule);
    DDX_Control(pDX, IDC_CREATE, m_btnCreate);
    DDX_Control(pDX, IDC_UPDATE_CVSI, m_btnUpdateCvsi);
    DDX_Control(pDX, IDC_INCREMENT_REV, m_btnIncrementRev);
}

// The list keeps node pointers as integers. Null entries are dropped and a missing list gives an
// empty vector, so callers need to test only for emptiness. The order is kept, which matters
// because the first node supplies the proposed name and becomes a module's owner.
std::vector<perTreenode *> CTagPropNewVocab::SelectedNodes() const {
    std::vector<perTreenode *> nodes;
    if (!m_pNodes)
        return nodes;
    for (int i = 0; i < m_pNodes->count; ++i)
        if (auto *node = reinterpret_cast<perTreenode *>(m_pNodes->keys[i]))
            nodes.push_back(node);
    return nodes;
}

// The caption follows the mode in which the dialog was opened, not the boxes checked since.
// CheckUri uses it to replace the notice that a URI already exists.
std::u16string CTagPropNewVocab::CreateCaption() const {
    switch (m_nMode) {
    case 2:
        return cvtext::Label(CONTROLS "Create Qualifier Now");
    case 3:
    case 4:
        return cvtext::Label(CONTROLS "Create Module Now");
    default:
        return cvtext::Label(CONTROLS "Create Vocabulary Now");
    }
}

BOOL CTagPropNewVocab::OnInitDialog() {
    CDialog::OnInitDialog();
    EnableToolTips();
    m_wndName.EnableWindow(TRUE);
    m_wndPrefix.EnableWindow(TRUE);
    m_wndUri.EnableWindow(TRUE);
    for (CButton *box : {&m_btnModule, &m_btnMigrate, &m_btnQualifier, &m_btnPointToModule})
        box->SetCheck(BST_UNCHECKED);
    m_btnPointToModule.EnableWindow(FALSE);
    m_btnCreate.EnableWindow(FALSE);
    m_btnUpdateCvsi.EnableWindow(FALSE);
    m_btnIncrementRev.EnableWindow(FALSE);
    // Holds until the first CheckUri gives a verdict; until then the tip of Create asks for the
    // choices to be set.
    m_nBlockReason = kChoicesPending;

    const std::vector<perTreenode *> nodes = SelectedNodes();
    // A proposal is made from the first selected node alone, and only when it is one of the tab or
    // button types.
    if (m_pDoc && !nodes.empty() && IsPopulatingType(nodes.front()->node_type)) {
        perTreenode *node = nodes.front();
        char16_t *name = nullptr;
        CvDb_GetDefaultModuleFriendlyName(&name, &m_pDoc->m_AdditionalUserNames, node,
                                          m_pDoc->m_Languages[LANG_UI].utf8);
        // Copied before the string is freed on the next line; a null name becomes an empty one.
        const std::u16string friendly = name ? name : u"";
        CvMarkupFree(name);
        const char *rootName = CvDbE_GetKeywordName(node->root);
        const char *ownName = CvDbE_GetKeywordName(node->keyword);
        char prefix[65] = {};
        // Builds the proposal from the name of the node's root and its own name, with an empty
        // string for a missing one. The buffer has room for 64 bytes and the terminator.
        CvMarkup_MakeCombinedPrefix(rootName ? rootName : "", ownName ? ownName : "", prefix, sizeof prefix, 0);
        // The name has to go in before the prefix. Its change runs OnFriendlyNameChanged, which,
        // while the prefix follows the name, would overwrite the combined prefix.
        m_wndName.SetWindowText(friendly.c_str());
        m_wndPrefix.SetWindowText(cvplat::Utf8ToUtf16(prefix).c_str());
        m_btnCreate.SetWindowText(CreateCaption().c_str());
    }

    const bool hasNodes = !nodes.empty();
    const auto set = [](CButton &box, bool on) { box.EnableWindow(on ? TRUE : FALSE); };
    std::u16string title;
    // Mode 2 makes a qualifier, 3 a module, 4 a module inside the named parent, and any other a
    // vocabulary. The box checked here decides the kind that RebuildUri and OnCreate read.
    switch (m_nMode) {
    case 2:
        title = cvtext::Label(CONTROLS "Create New Qualifier");
        set(m_btnModule, false), set(m_btnMigrate, false), set(m_btnQualifier, true), set(m_btnPopulate, true);
        m_btnQualifier.SetCheck(BST_CHECKED);
        m_btnCreate.SetWindowText(CreateCaption().c_str());
        break;
    case 3:
    case 4:
        title = cvtext::Label(CONTROLS "Create New Module");
        // The text in quotes is the parent's name that the constructor was given.
        if (m_nMode == 4)
            title = cvtext::Label(CONTROLS "Create New Module Inside") + u" '" + m_strProposedName + u"'";
        set(m_btnModule, true), set(m_btnMigrate, false), set(m_btnQualifier, false), set(m_btnPopulate, false);
        m_btnModule.SetCheck(BST_CHECKED);
        m_btnCreate.SetWindowText(CreateCaption().c_str());
        break;
    default:
        title = cvtext::Label(CONTROLS "Create New Vocabulary");
        set(m_btnModule, true), set(m_btnMigrate, true), set(m_btnQualifier, true), set(m_btnPopulate, hasNodes);
        break;
    }
    SetWindowText(title.c_str());
    // A name taken from the node made its URI before the mode chose the kind.
    if (!m_wndPrefix.GetWindowText().empty())
        RebuildUri();
    return TRUE;
}

// Migration goes with populating. With Populate checked, the migration box is open unless a
// qualifier is being made. Without it, both pointer boxes are unchecked as well as disabled, since
// a disabled box would otherwise still read as checked.
void CTagPropNewVocab::UpdateMigrationState() {
    if (Checked(m_btnPopulate)) {
        m_btnMigrate.EnableWindow(Checked(m_btnQualifier) ? FALSE : TRUE);
        return;
    }
    m_btnMigrate.SetCheck(BST_UNCHECKED);
    m_btnMigrate.EnableWindow(FALSE);
    m_btnPointToModule.SetCheck(BST_UNCHECKED);
    m_btnPointToModule.EnableWindow(FALSE);
}

void CTagPropNewVocab::OnFriendlyNameChanged() {
    // A change can arrive while the controls are still being made; then there is nothing to update
    // yet.
    if (!m_btnPopulate.GetSafeHwnd())
        return;
    // A module made inside a parent is not populated from the selection, so mode 4 is treated as
    // if nothing were selected. SettleRoot makes the same exception.
    const std::vector<perTreenode *> nodes = m_nMode == 4 ? std::vector<perTreenode *>{} : SelectedNodes();
    if (nodes.size() == 1) {
        std::u16string friendly;
        if (m_pDoc) {
            char16_t *name =
                CvDbE_GetFriendlyName(nodes.front()->keyword, m_pDoc->m_Languages[LANG_UI].utf8, 0, "nvfn", nullptr, 0);
            friendly = name ? name : u"";
            CvMarkupFree(name);
        }
        // The caption names the single node that the vocabulary would be filled from; several
        // nodes get a general text, and none turns the box off.
        m_btnPopulate.SetWindowText(
            (cvtext::Help(POPULATE "Subtree/Text as Help/Populate new vocab from the node") + u" " + friendly + u".")
                .c_str());
        m_btnPopulate.EnableWindow(TRUE);
    } else if (nodes.size() > 1) {
        m_btnPopulate.SetWindowText(
            cvtext::Help(POPULATE "List of Nodes with Subnodes/Text as Help/Populate new vocab from the selected tree "
                                  "nodes")
                .c_str());
        m_btnPopulate.EnableWindow(TRUE);
    } else {
        m_btnPopulate.SetWindowText(
            cvtext::Help(POPULATE "No Selected Nodes/Text as Help/No nodes are selected to pre-populate the vocabulary")
                .c_str());
        m_btnPopulate.EnableWindow(FALSE);
    }
    // Runs after the Populate box has been settled, so the migration boxes match it.
    UpdateMigrationState();
    // Holds until the prefix field loses the focus. From then on the prefix is the user's and
    // changes of the name leave it alone.
    if (m_bPrefixFollowsName) {
        const std::u16string name = m_wndName.GetWindowText();
        char keyword[kLongestPrefix + 1] = {};
        // At most 64 characters of the name are turned into a keyword: of a name of 80, the last
        // 16 play no part. An empty name skips this and empties the prefix too.
        if (!name.empty())
            CvMarkup_KeywordizeW(keyword, name.c_str(),
                                 static_cast<std::uint32_t>(std::min<std::size_t>(name.size(), kLongestPrefix)), 0, 0);
        const std::u16string prefix = cvplat::Utf8ToUtf16(keyword);
        // Written only when it differs, which spares a needless change notice and another rebuild
        // of the URI.
        if (prefix != m_wndPrefix.GetWindowText())
            m_wndPrefix.SetWindowText(prefix.c_str());
    }
}

void CTagPropNewVocab::OnPopulateClicked() {
    UpdateMigrationState();
}

void CTagPropNewVocab::OnModuleClicked() {
    // Module and qualifier exclude each other, so checking one clears the other. In mode 4 the
    // second branch runs whatever the box says, because such a module takes no migration.
    if (Checked(m_btnModule) && m_nMode != 4) {
        m_btnMigrate.EnableWindow(TRUE);
        m_btnQualifier.SetCheck(BST_UNCHECKED);
    } else {
        m_btnMigrate.SetCheck(BST_UNCHECKED);
        m_btnMigrate.EnableWindow(FALSE);
        m_btnPointToModule.SetCheck(BST_UNCHECKED);
        m_btnPointToModule.EnableWindow(FALSE);
    }
    // The kind is part of what the URI is made from, so a switch of the box needs a new URI and a
    // new check.
    RebuildUri();
}

// The counterpart of OnModuleClicked. The module box has to be cleared here because RebuildUri,
// OnCreate and SettleRoot test the qualifier first, and a module box left on would be passed over
// silently.
void CTagPropNewVocab::OnQualifierClicked() {
    if (Checked(m_btnQualifier)) {
        m_btnMigrate.EnableWindow(TRUE);
        m_btnModule.SetCheck(BST_UNCHECKED);
    } else {
        m_btnMigrate.SetCheck(BST_UNCHECKED);
        m_btnMigrate.EnableWindow(FALSE);
    }
    RebuildUri();
}

void CTagPropNewVocab::OnIncrementRevision() {
    ++m_nRevision;
}

void CTagPropNewVocab::OnPrefixChanged() {
    RebuildUri();
}

// Leaving the field is enough to stop the prefix from following the name, even if nothing was
// typed in it. OnCreate turns the following on again.
void CTagPropNewVocab::OnPrefixKillFocus() {
    RebuildUri();
    m_bPrefixFollowsName = 0;
}

// Checks but does not rebuild: a rebuild would overwrite what the user is typing into the URI
// field.
void CTagPropNewVocab::OnUriChanged() {
    CheckUri();
}

// The logged-in user goes first, and the first additional user name stands in when no one is
// logged in. The result is empty without a document.
std::string CTagPropNewVocab::CurrentIdentity() const {
    if (!m_pDoc)
        return {};
    if (!m_pDoc->m_strLoggedInUser.empty())
        return m_pDoc->m_strLoggedInUser;
    return FirstUserName(*m_pDoc);
}

// Makes the URI from the identity, the prefix and the kind, puts it into its field and has it
// checked. Runs for each change of the prefix and each click on the module or qualifier box.
void CTagPropNewVocab::RebuildUri() {
    if (!m_wndUri.GetSafeHwnd())
        return;
    std::u16string prefix = m_wndPrefix.GetWindowText();
    // A prefix of 70 characters is cut to 64 and written back. The change then enters this method
    // once more with a length that passes, and that second run makes the URI.
    if (prefix.size() > kLongestPrefix) {
        prefix.resize(kLongestPrefix);
        // The cut text goes back into the field, whose change comes here again with it.
        m_wndPrefix.SetWindowText(prefix.c_str());
        return;
    }
    const std::string identity = CurrentIdentity();
    if (identity.size() > kLongestIdentity)
        return;
    // The qualifier box wins over the module box, as in OnCreate and SettleRoot; 0 asks for a
    // plain vocabulary.
    const char kind = Checked(m_btnQualifier) ? 'q' : Checked(m_btnModule) ? 'm' : 0;
    char uri[256] = {};
    if (CvMarkup_MakeUri(identity.c_str(), cvplat::Utf16ToUtf8(prefix).c_str(), 1, 1, uri, sizeof uri, kind) != 0)
        uri[0] = 0;
    // With m_bUriFixed set the field keeps its URI and only the check below runs.
    if (!m_bUriFixed)
        m_wndUri.SetWindowText(cvplat::Utf8ToUtf16(uri).c_str());
    // An unchanged URI sends no change; its check still follows the prefix and the name.
    CheckUri();
}

// The one place that changes the reason and the button, which keeps them in step. OnCreate trusts
// the reason and OnToolTipText picks the tip by it, so setting either one directly would let them
// disagree.
void CTagPropNewVocab::Block(int reason) {
    m_nBlockReason = reason;
    m_btnCreate.EnableWindow(reason == kReady ? TRUE : FALSE);
}

// The tests run in a fixed order and the first that fails gives the reason, so the tip names one
// thing to put right at a time. The lookup in the store comes last, after the cheap tests of the
// text.
void CTagPropNewVocab::CheckUri() {
    if (!m_btnCreate.GetSafeHwnd())
        return;
    if (m_wndPrefix.GetWindowText().empty())
        return Block(kEmptyPrefix);
    if (m_wndName.GetWindowText().empty())
        return Block(kEmptyName);
    const std::string uri = cvplat::Utf16ToUtf8(m_wndUri.GetWindowText());
    constexpr std::string_view kBase = CV_VOCABULARY_BASE;
    if (!uri.starts_with(kBase)) {
        // An earlier check may have left the notice about an existing URI on the button, so the
        // caption is set again.
        m_btnCreate.SetWindowText(CreateCaption().c_str());
        return Block(uri.find("corvane") != std::string::npos ? kNamesMaker : kReady);
    }
    // The name and user buffers take 64 bytes each and the terminator, the same limit as for
    // prefixes and identities.
    std::int32_t minorPosition = 0, minor = 0, major = 0, kind = 0;
    char name[65] = {}, user[65] = {};
    // The URI has to parse, and its user part has to equal the document's first user name exactly,
    // upper and lower case included.
    if (CvMarkup_GetURIInfo(uri.c_str(), minorPosition, minor, &major, name, user, &kind) != 1 || !m_pDoc ||
        std::strcmp(user, FirstUserName(*m_pDoc).c_str()) != 0)
        return Block(kNotUsersUri);
    // The same finder that OnCreate uses, here asked only to look: it gets the lookup flag, no
    // prefix and no undo list. Any keyword other than 0 means that the URI is taken.
    if (CvDbs_FindUniverseRootForNamespace(0, nullptr, uri.c_str(), CV_NS_LOOKUP_ONLY, 0, CV_NS_VOCABULARY, 0, 0,
                                           nullptr, nullptr, nullptr) != 0) {
        // The user is told twice: in full in the status bar and briefly on the Create button
        // itself.
        m_pDoc->SetStatusText(cvtext::Help("Messages/Panes/Statusbar/Strings/Error Notices/The intended URI Already "
                                           "Exists/Text as Help/The intended URI Already Exists in this system")
                                  .c_str());
        m_btnCreate.SetWindowText(cvtext::Label("Messages/Panes/Tag Properties/NewVocab/Info Messages/URI Already "
                                                "Exists")
                                      .c_str());
        return Block(kUriExists);
    }
    m_btnCreate.SetWindowText(CreateCaption().c_str());
    Block(kReady);
}

// Has the store make the root, completes it in SettleRoot, keeps it in m_pNewRoot and closes the
// dialog with IDOK. When no root comes back, the dialog stays open with its fields as they were.
void CTagPropNewVocab::OnCreate() {
    // Enter reaches the default button's command even while it is off.
    if (!m_pDoc || m_nBlockReason != kReady)
        return;
    // The wait cursor lasts as long as this object, so each return below ends it.
    CWaitCursor wait;
    const std::string uri = cvplat::Utf16ToUtf8(m_wndUri.GetWindowText());
    const std::string prefix = cvplat::Utf16ToUtf8(m_wndPrefix.GetWindowText());
    // Taken once, so the root and everything SettleRoot does with a time bear the same one.
    const std::uint64_t time = CreationTime(*m_pDoc);
    // The finder marks a root by the kind asked for; a plain vocabulary must not come out a module, which
    // the lists of default vocabularies leave out.
    const int kind = Checked(m_btnQualifier) ? CV_NS_QUALIFIER : Checked(m_btnModule) ? CV_NS_MODULE : CV_NS_VOCABULARY;
    // Unlike the lookup in CheckUri, this call gets the prefix, the time as low and high half, and
    // the document's undo position and list. Keyword 0 means that no root was made.
    const std::uint32_t keyword =
        CvDbs_FindUniverseRootForNamespace(0, prefix.c_str(), uri.c_str(), 0, 0, kind, static_cast<std::uint32_t>(time),
                                           static_cast<std::uint32_t>(time >> 32), &m_pDoc->m_nUndoPosition,
                                           &m_pDoc->m_UndoList.list, &m_pDoc->m_AdditionalUserNames);
    perTreenode *root = keyword ? CvDbu_GetTS(keyword) : nullptr;
    if (!root)
        return;
    // Comes before the redraw and the close, so that the tree shows the root with its name and
    // kind already in place.
    SettleRoot(root, SelectedNodes(), time);
    m_pNewRoot = root;
    // The next vocabulary starts with a prefix that follows its name again.
    m_bPrefixFollowsName = 1;
    RedrawBranch(*m_pDoc, CvDbE_GetVisibleEquivalentTS(root));
    EndDialog(IDOK);
}

// Turns the bare root into the finished vocabulary. The order counts: name, version and kind come
// first, then the selected nodes are taken over, then the first help texts are set, and only after
// that are the pointers processed and the tree drawn.
void CTagPropNewVocab::SettleRoot(perTreenode *root, const std::vector<perTreenode *> &nodes, std::uint64_t time) {
    CCorvaneDoc &doc = *m_pDoc;
    const std::uint32_t keyword = root->keyword;
    // Made by the user here, not discovered in a file.
    root->display_flags |= CV_DF_NEW_BY_USER;
    root->node_flags2 |= CV_NF2_MADE_NODE;
    root->node_flags &= ~CV_NF_DISCOVERED;
    std::int32_t before = 0, after = 0;
    // The name is stored in the moderation language, whereas the help texts further down are
    // stored in the language of the user interface.
    CvDb_ChangeFriendlyStringA(root, cvplat::Utf16ToUtf8(m_wndName.GetWindowText()).c_str(),
                               doc.m_Languages[LANG_MODERATION].utf8, 0, 0, "friendly_name", 0, &before, &after,
                               nullptr);
    // The type for every kind at first; a qualifier that is not populated gets another one below.
    root->node_type = CV_NT_BYPASSED_POINTER;
    const std::string uri = cvplat::Utf16ToUtf8(m_wndUri.GetWindowText());
    std::int32_t minorPosition = 0, minor = 0, major = 0, uriKind = 0;
    char name[65] = {}, user[65] = {};
    auto *record = static_cast<CV_NAMESPACE_RECORD *>(root->namespace_record);
    // Takes the version from the URI, so the record agrees with the namespace it stands for.
    // Without a record, or with a URI that does not parse, the version stays as it was.
    if (record && CvMarkup_GetURIInfo(uri.c_str(), minorPosition, minor, &major, name, user, &uriKind) == 1) {
        record->loaded_version[0] = static_cast<std::uint16_t>(major);
        record->loaded_version[1] = static_cast<std::uint16_t>(minor);
    }

    const bool qualifier = Checked(m_btnQualifier);
    // Tested in the same order as in RebuildUri and OnCreate, so the flags match the kind that the
    // root was made with.
    if (qualifier) {
        root->node_flags2 |= CV_NF2_IS_QUALIFIER;
    } else if (Checked(m_btnModule)) {
        root->node_flags2 |= CV_NF2_IS_MODULE;
        // The first selected node becomes the owner of the module; without a selection the field
        // is left alone.
        if (record && !nodes.empty())
            record->owning_module = static_cast<std::int32_t>(nodes.front()->keyword);
        CvDbE_EnsconceModule(root, static_cast<std::uint32_t>(time), static_cast<std::uint32_t>(time >> 32), 1);
    } else {
        // Only a plain vocabulary becomes the place for new tags, so only here are the tag sets
        // reset and the attractor moved. The tag set view may not exist.
        if (doc.m_pTagSetView) {
            doc.m_pTagSetView->GetTagSets().ResetButtons();
            doc.m_pTagSetView->ActivateTagSet();
        }
        PointDefaultAttractor(keyword);
    }

    const bool populate = Checked(m_btnPopulate);
    // Each selected node passes to the new root, and the undo list goes along with every call.
    // Mode 4 takes nothing over, whatever the box says.
    if (m_nMode != 4 && populate && !nodes.empty()) {
        for (perTreenode *node : nodes)
            CvDbE_TakeOwnership(node, keyword, doc.m_Languages[LANG_UI].utf8, 0, 0, 0, 0, 0, &doc.m_nUndoPosition,
                                &doc.m_UndoList.list, &doc.m_AdditionalUserNames, static_cast<std::uint32_t>(time),
                                static_cast<std::uint32_t>(time >> 32));
    } else if (qualifier) {
        root->node_type = CV_NT_POINTER;
    }
    // Has to come after the nodes were taken over, because PrepareTreeMove looks for its target
    // among the children of the root.
    if (populate && Checked(m_btnMigrate))
        PrepareTreeMove(root, nodes);

    const char *language = doc.m_Languages[LANG_UI].utf8;
    // The new root gets a first help text, TAP prompt and tooltip from the catalogue, so none of
    // the three starts out unset.
    CvDb_ChangeHelpStringW(
        root, cvtext::Help("Messages/Common/Create Vocabulary/Initial Help Text/Text as Help/tbd1").c_str(), language,
        0, 0);
    CvDb_ChangeTapPromptW(
        root, cvtext::Help("Messages/Common/Create Vocabulary/Initial TAP Prompt/Text as Help/tbd1").c_str(), language,
        0);
    CvDb_ChangeTooltipW(root,
                        cvtext::Help("Messages/Common/Create Vocabulary/Initial Tooltip/Text as Help/tbd1").c_str(),
                        language, 0, 0);
    // Comes after the last change of a node type and before the tree is drawn, so the drawing sees
    // the processed pointers.
    CvDbE_ProcessPointers(language, FirstBase(doc), doc.m_strLoggedInUser.c_str());
    ShowInAllTags(root);
}

// Makes the new root the keyword of the attractor for new tags. Does nothing when that attractor
// does not exist.
void CTagPropNewVocab::PointDefaultAttractor(std::uint32_t root) {
    CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(kNewVocabularyAttractor);
    if (!attractor)
        return;
    // The node that showed the old place is looked up first, as its keyword is overwritten below.
    // It is null when there was none, which RedrawBranch accepts.
    perTreenode *shown = attractor->keyword ? CvDbu_GetTS(attractor->keyword) : nullptr;
    shown = shown ? CvDbE_GetVisibleEquivalentTS(shown) : nullptr;
    // The parent flags have to be flushed while the attractor still holds the old keyword, and set
    // anew once it holds the new one. In another order the flags would be worked out for the wrong
    // keyword.
    CvDbE_FlushAttractorParentFlags(kNewVocabularyAttractor);
    attractor->keyword = root;
    CvDbE_RedoAttractorParentFlags();
    // Redraws the old place only; the new root is drawn later by ShowInAllTags.
    RedrawBranch(*m_pDoc, shown);
}

// Sets up the document as if the nodes had been dragged onto the new vocabulary, then asks for the
// verdict on that drop.
void CTagPropNewVocab::PrepareTreeMove(perTreenode *root, const std::vector<perTreenode *> &nodes) {
    perTreenode *target = root;
    // For a single node the target is the first child of the root that has a record, or the root
    // itself if there is none. For several nodes it is the root.
    if (nodes.size() == 1)
        for (std::uint32_t child = CvDbu_LookupKeywordChilds(root->keyword); child;
             child = CvDbu_LookupKeywordSibling(child))
            if (perTreenode *node = CvDbu_GetTS(child)) {
                target = node;
                break;
            }
    CCorvaneDoc &doc = *m_pDoc;
    // Items of an earlier drag must go first, or they would be judged together with these nodes.
    doc.m_DraggedItems.Clear();
    for (perTreenode *node : nodes)
        CvMarkup_ModifyKwList(&doc.m_DraggedItems.items, reinterpret_cast<uintptr_t>(node), 1, CV_KW_APPEND, "nvmv");
    // The target is kept both as node and as keyword, and the two have to name the same node.
    doc.m_Drop.pTargetNode = target;
    doc.m_Drop.nTargetKeyword = target->keyword;
    // Only the verdict: the status bar tells it, and nothing moves here.
    doc.ProcessDrop(nullptr, nullptr, doc.m_nCopyMode, CreationTime(doc), 3);
}

// Draws the part of the tree that holds the new root, then scrolls to it and selects it. Each step
// is guarded, since the tree, the visible node and its item may all be missing.
void CTagPropNewVocab::ShowInAllTags(perTreenode *root) {
    CCorvaneDoc &doc = *m_pDoc;
    CTagTreeCtrl *tree = AllTagsTree(doc);
    perTreenode *visible = CvDbE_GetVisibleEquivalentTS(root);
    // When another node stands for the root in the tree, it gets the root's texts before it is
    // drawn. The drawing starts at its parent, so that the node itself can appear as a new item.
    if (visible && visible != root) {
        CvDbE_CopyStringStructures(root->keyword, visible->keyword);
        perTreenode *parent = CvDbu_GetTS(CvDbu_GetParentKW(visible->keyword));
        RedrawBranch(doc, parent);
        if (tree && parent && parent->all_tags_item && tree->IsItem(parent->all_tags_item))
            tree->EnsureVisible(parent->all_tags_item);
    } else {
        RedrawWholeTree(doc);
        // Inside this condition root is the tree item and hides the parameter of the same name.
        // Opening its first child brings the top level into view.
        if (HTREEITEM root = tree ? tree->GetRootItem() : nullptr)
            if (HTREEITEM first = tree->GetChildItem(root))
                tree->Expand(first, TVE_EXPAND);
    }
    // Tested only now, because the drawing above may have given the node its item.
    if (!tree || !visible || !visible->all_tags_item || !tree->IsItem(visible->all_tags_item))
        return;
    tree->EnsureVisible(visible->all_tags_item);
    if (CTagTreeWnd *wnd = tree->GetWnd())
        wnd->SetFocus();
    // A range from the item to itself selects just this one.
    tree->SelectItemRange(visible->all_tags_item, visible->all_tags_item);
}

// Answers for the controls of this dialog once the application vocabulary is there. FALSE leaves
// the request unhandled.
BOOL CTagPropNewVocab::OnToolTipText(UINT, NMHDR *pNMHDR, LRESULT *pResult) {
    const UINT id = cvtips::ToolTipControlId(*this, pNMHDR);
    if (id == 0 || !cvtips::AppVocabRoot(m_pDoc))
        return FALSE;
    if (id == IDC_CREATE) {
        // The reason is used as an index into kCreateTips, so a value outside the known reasons
        // falls back to the ready text and does not read past the table.
        const int reason = m_nBlockReason >= kReady && m_nBlockReason <= kUriExists ? m_nBlockReason : kReady;
        m_strTip = cvtext::Tip(kCreateTips[reason]);
    } else if (id == IDC_URI) {
        // The URI is added in full because the field may be too narrow to show it; the whole text
        // is cut to 4095 characters.
        m_strTip = cvtext::Tip(kUriTip) + u":\n" + m_wndUri.GetWindowText();
        if (m_strTip.size() > 4095)
            m_strTip.resize(4095);
    } else {
        m_strTip = cvtips::ToolTipFromTable(id, kTips);
    }
    // The tool tip keeps this pointer after the handler returns, so the text lives in a member. A
    // local string would be gone by the time it is shown.
    reinterpret_cast<TOOLTIPTEXTW *>(pNMHDR)->lpszText = m_strTip.data();
    if (pResult)
        *pResult = 0;
    return TRUE;
}
