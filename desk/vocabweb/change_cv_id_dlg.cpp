// CChangeCvId: the identity and vocabulary lists refilled from the document on every command, the login
// that the published list needs, the identity list's changes, the downloads and the default vocabulary.
#include "vocabweb/change_cv_id_dlg.h"

#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/wait_cursor.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/node_adornment.h"
#include "cvstore/param_model.h"
#include "cvstore/tree_drawing.h"
#include "cvstore/tree_presentation.h"
#include "cvweb/cvweb.h"
#include "document/catalogue_text.h"
#include "document/cfg_keys.h"
#include "document/corvanedoc.h"
#include "shell/corvane_app.h"
#include "shell/main_frame.h"
#include "tagtrees/tag_tree_ctrl.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tree_items.h"
#include "vocabweb/catalogue_tips.h"
#include "vocabweb/register_dialog.h"
#include "vocabweb/tag_prop_new_vocab.h"
#include "vocabweb/web_vocabularies.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kUserIdRoom = 65;
// The attractor that holds the default tag vocabulary.
constexpr int kDefaultVocabularyAttractor = 20;
// A button's state bit while the mouse is over it.
constexpr UINT kHotState = 0x200;

// A macro rather than a constant, because the keys below are built by joining adjacent string
// literals at compile time.
#define TIPS "Messages/Dialogs/Change ID/ToolTips/"

// Controls missing from this table get the general note from ToolTipFromTable. The refresh button
// is left out because its tip depends on its state; OnToolTipText picks one of the two keys below
// for it.
constexpr cvtips::ToolTipKey kTips[] = {
    {CChangeCvId::IDC_IDENTITIES, TIPS "Corvane ID/Select the Corvane ID to switch to."},
    {CChangeCvId::IDC_VOCABULARIES, TIPS "Default Tag Vocabulary/Select the Default Tag Vocabulary for the new ID."},
    {CChangeCvId::IDC_FETCH_LATEST, TIPS "Fetch Tag Vocabulary/Fetch the latest version of the selected Tag "
                                         "Vocabulary from the Internet. This may take some time."},
    {CChangeCvId::IDC_NEW_VOCABULARY, TIPS "Create a new Tag Vocabulary/Create a new Tag Vocabulary for the selected "
                                           "Corvane ID and make it the default vocabulary."},
    {CChangeCvId::IDC_ADD, TIPS "Register/Register the Corvane ID."},
    {IDOK, TIPS "Ok/Commit the changes by switching to the selected Corvane ID and default Tag Vocabulary."},
    {IDCANCEL, TIPS "Cancel/Cancel the new selection and close the dialog box."},
    {CChangeCvId::IDC_NEW_ID, TIPS "Create New ID/Create a new Corvane ID and make it the default."},
};
constexpr const char *kRefreshHotTip = TIPS "Refresh Vocabulary List/Get list of available Tag Vocabularies.";
constexpr const char *kRefreshDoneTip =
    TIPS "Refresh Vocabulary List/The list of available Tag Vocabularies has been updated.";

// Gives the control's widget its id and returns the widget, so that CreateControls can name a
// control and add it to a layout in one expression.
template <typename Control> QWidget *Named(Control &control, UINT id) {
    cvgui::SetControlId(control.GetWidget(), id);
    return control.GetWidget();
}

// The root of the vocabulary the default attractor points into: it points at a folder of it once the
// vocabulary was made the personal one.
std::uint32_t DefaultVocabularyRoot() {
    // The result is 0 when the attractor, its keyword or the node is missing. OnOK compares it
    // with a nonzero keyword, so without a default any vocabulary chosen there counts as a change.
    const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(kDefaultVocabularyAttractor);
    const perTreenode *node = attractor && attractor->keyword ? CvDbu_GetTS(attractor->keyword) : nullptr;
    return node ? node->root : 0;
}

// The buffer starts zeroed, so a call that writes nothing yields an empty name.
std::string UserNameAt(CV_KWLIST_STRUCT_T &list, int i) {
    char name[kUserIdRoom] = {};
    CvMarkup_GetUsernameI(&list, i, name, sizeof name);
    return name;
}

} // namespace

// The tool-tip entry spans the whole 32-bit range because such a request names its control by
// window handle, so no fixed span of control ids would catch it. OK has no entry here, as OnOK
// overrides the base class's handler.
BEGIN_MESSAGE_MAP(CChangeCvId, CDialog)
ON_COMMAND(IDC_NEW_ID, OnNewId)
ON_COMMAND(IDC_NEW_VOCABULARY, OnNewVocabulary)
ON_COMMAND(IDC_DOWNLOAD, OnDownloadSelected)
ON_COMMAND(IDC_ADD, OnAdd)
ON_COMMAND(IDC_REFRESH, OnRefreshList)
ON_COMMAND(IDC_REMOVE, OnRemove)
ON_CBN_SELENDOK(IDC_IDENTITIES, OnIdentityChosen)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFFFFFF, OnToolTipText)
END_MESSAGE_MAP()

CChangeCvId::CChangeCvId(CWnd *pParent) : CDialog(IDD, pParent) {}

CChangeCvId::~CChangeCvId() = default;

// Creates the controls first and then hands their widgets to nested layouts. The layouts decide
// the positions, which is why each control is created with the same empty rectangle.
void CChangeCvId::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("Change Corvane ID or Default Vocabulary"));
    host->setMinimumWidth(520);
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
    const RECT none{};
    m_wndDescription.Create(u"Choose the Corvane ID to work as, its default tag vocabulary, and the vocabularies it "
                            u"published that you want on this computer.",
                            kChild, none, this, IDC_DESCRIPTION);
    m_wndIdLabel.Create(u"Corvane ID:", kChild, none, this, IDC_ID_LABEL);
    m_wndIdentities.Create(kChild | CBS_DROPDOWNLIST | CBS_SORT, none, this, IDC_IDENTITIES);
    m_btnAdd.Create(u"&Add...", kChild | BS_PUSHBUTTON, none, this, IDC_ADD);
    m_btnRemove.Create(u"&Remove...", kChild | BS_PUSHBUTTON, none, this, IDC_REMOVE);
    m_btnNewId.Create(u"Create a new ID...", kChild | BS_PUSHBUTTON, none, this, IDC_NEW_ID);
    m_wndVocabularyLabel.Create(u"Default Tag Vocabulary:", kChild, none, this, IDC_VOCABULARY_LABEL);
    m_wndVocabularies.Create(kChild | CBS_DROPDOWNLIST | CBS_SORT, none, this, IDC_VOCABULARIES);
    m_btnNewVocabulary.Create(u"Create a New Vocabulary...", kChild | BS_PUSHBUTTON, none, this, IDC_NEW_VOCABULARY);
    m_btnFetchLatest.Create(u"Fetch the latest version of the Default Tag Vocabulary", kChild | BS_AUTOCHECKBOX, none,
                            this, IDC_FETCH_LATEST);
    m_wndPublishedLabel.Create(u"Published vocabularies available to download:", kChild, none, this,
                               IDC_PUBLISHED_LABEL);
    m_wndPublished.Create(kChild | LBS_SORT | LBS_EXTENDEDSEL | LBS_NOTIFY, none, this, IDC_PUBLISHED);
    m_btnDownload.Create(u"Download Selected", kChild | BS_PUSHBUTTON, none, this, IDC_DOWNLOAD);
    m_btnRefresh.Create(u"Refresh List", kChild | BS_PUSHBUTTON, none, this, IDC_REFRESH);
    m_btnOk.Create(u"OK", kChild | BS_DEFPUSHBUTTON, none, this, IDOK);
    m_btnCancel.Create(u"Cancel", kChild | BS_PUSHBUTTON, none, this, IDCANCEL);
    // The description is longer than the dialog's minimum width allows on one line, so it has to
    // wrap. Word wrap belongs to QLabel, hence the checked cast, which skips the setting for
    // another kind of widget.
    if (auto *text = qobject_cast<QLabel *>(m_wndDescription.GetWidget()))
        text->setWordWrap(true);

    auto *layout = new QVBoxLayout(host);
    layout->addWidget(Named(m_wndDescription, IDC_DESCRIPTION));
    auto *grid = new QGridLayout;
    grid->addWidget(Named(m_wndIdLabel, IDC_ID_LABEL), 0, 0);
    grid->addWidget(Named(m_wndIdentities, IDC_IDENTITIES), 0, 1);
    auto *idButtons = new QHBoxLayout;
    idButtons->addWidget(Named(m_btnAdd, IDC_ADD));
    idButtons->addWidget(Named(m_btnRemove, IDC_REMOVE));
    idButtons->addWidget(Named(m_btnNewId, IDC_NEW_ID));
    idButtons->addStretch();
    grid->addLayout(idButtons, 1, 1);
    grid->addWidget(Named(m_wndVocabularyLabel, IDC_VOCABULARY_LABEL), 2, 0);
    grid->addWidget(Named(m_wndVocabularies, IDC_VOCABULARIES), 2, 1);
    auto *vocabularyButtons = new QHBoxLayout;
    vocabularyButtons->addWidget(Named(m_btnNewVocabulary, IDC_NEW_VOCABULARY));
    vocabularyButtons->addWidget(Named(m_btnFetchLatest, IDC_FETCH_LATEST));
    vocabularyButtons->addStretch();
    grid->addLayout(vocabularyButtons, 3, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    layout->addWidget(Named(m_wndPublishedLabel, IDC_PUBLISHED_LABEL));
    layout->addWidget(Named(m_wndPublished, IDC_PUBLISHED));
    auto *listButtons = new QHBoxLayout;
    listButtons->addWidget(Named(m_btnDownload, IDC_DOWNLOAD));
    listButtons->addWidget(Named(m_btnRefresh, IDC_REFRESH));
    listButtons->addStretch();
    listButtons->addWidget(Named(m_btnOk, IDOK));
    listButtons->addWidget(Named(m_btnCancel, IDCANCEL));
    layout->addLayout(listButtons);
}

void CChangeCvId::DoDataExchange(CDataExchange *pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_IDENTITIES, m_wndIdentities);
    DDX_Control(pDX, IDC_VOCABULARIES, m_wndVocabularies);
    DDX_Control(pDX, IDC_ID_LABEL, m_wndIdLabel);
    DDX_Control(pDX, IDC_VOCABULARY_LABEL, m_wndVocabularyLabel);
    DDX_Control(pDX, IDC_FETCH_LATEST, m_btnFetchLatest);
    DDX_Control(pDX, IDC_NEW_VOCABULARY, m_btnNewVocabulary);
    DDX_Control(pDX, IDC_PUBLISHED_LABEL, m_wndPublishedLabel);
    DDX_Control(pDX, IDC_PUBLISHED, m_wndPublished);
    DDX_Control(pDX, IDC_DOWNLOAD, m_btnDownload);
    DDX_Control(pDX, IDC_REFRESH, m_btnRefresh);
    DDX_Control(pDX, IDC_ADD, m_btnAdd);
}

// The order matters: FillIdentities selects an identity, FetchPublishedList reads that selection
// and fills the document's list, and RefreshVocabularies shows that list. The fetch can ask for a
// login while the dialog is still opening.
BOOL CChangeCvId::OnInitDialog() {
    CDialog::OnInitDialog();
    EnableToolTips();
    FillIdentities();
    FetchPublishedList();
    RefreshVocabularies();
    return TRUE;
}

// Rebuilds the identity box from the document's two name lists and selects the current identity,
// which is entry 0 of m_AdditionalUserNames. It does not touch the vocabulary lists, so each
// caller follows it with FetchPublishedList and RefreshVocabularies.
void CChangeCvId::FillIdentities() {
    m_identities.ResetContent();
    if (!m_pDoc)
        return;
    const auto lock = m_identities.Lock();
    std::u16string head;
    for (int i = 0; i < m_pDoc->m_AdditionalUserNames.count; ++i) {
        const std::u16string name = cvplat::Utf8ToUtf16(UserNameAt(m_pDoc->m_AdditionalUserNames, i));
        // Remember the first name before sorting moves it. With the entries mia, adam and zoe the
        // box shows adam, mia, zoe, and the selection must land on index 1, not 0.
        if (i == 0)
            head = name;
        m_identities.AddString(name.c_str());
    }
    // Identities proved by a PIN only are offered too; they own nothing until a login with them.
    for (int i = 0; i < m_pDoc->m_UnverifiedUserNames.count; ++i)
        m_identities.AddString(cvplat::Utf8ToUtf16(UserNameAt(m_pDoc->m_UnverifiedUserNames, i)).c_str());
    // The box sorts its entries: the current identity is found again by its name.
    if (m_pDoc->m_AdditionalUserNames.count > 0)
        m_identities.SetCurSel(m_identities.FindStringExact(-1, head.c_str()));
    else if (m_identities.GetCount() > 0)
        m_identities.SetCurSel(0);
}

std::string CChangeCvId::ChosenIdentity() const {
    // A negative index means that nothing is selected. The empty string returned then is what the
    // callers test before they use the identity.
    const int selected = m_identities.GetCurSel();
    if (selected < 0)
        return {};
    std::u16string text;
    m_identities.GetLBText(selected, text);
    return cvplat::Utf16ToUtf8(text);
}

// Replaces the document's published list with that of the chosen identity, logging in first when
// the document is logged in as somebody else. With no document, no identity or no matching login
// it returns early and leaves the document's list as it was.
void CChangeCvId::FetchPublishedList() {
    const std::string identity = ChosenIdentity();
    if (!m_pDoc || identity.empty())
        return;
    if (identity != m_pDoc->m_strLoggedInUser) {
        const std::u16string prompt =
            cvtext::Help("Messages/Dialogs/Change ID/Login Required/Text as Help/Login to access the list of "
                         "published vocabs for ") +
            u" " + cvplat::Utf8ToUtf16(identity);
        m_pDoc->LoginWithSavedCredentials(1, prompt, identity.c_str());
    }
    // Success is judged by who is logged in now, not by a result of the login call. This also
    // covers a login that ended under a different name than the chosen one.
    if (m_pDoc->m_strLoggedInUser != identity)
        return;
    CWaitCursor wait;
    auto request = std::make_unique<CCvWebXml>();
    // Release the old entries before the fetch fills the same list, and only after the login
    // check, so that a cancelled login does not cost the list already held.
    CvMarkup_FreeKwAllocList(&m_pDoc->m_PublishedVocabularies);
    FetchPublishedVocabularyList(identity.c_str(), request.get(), m_pDoc->m_Languages[LANG_UI].text.c_str(),
                                 &m_pDoc->m_AdditionalUserNames, &m_pDoc->m_PublishedVocabularies);
}

// Refills the default vocabulary box and the download list from the document, without fetching
// anything itself. Call it after FetchPublishedList when the published list may have changed.
void CChangeCvId::RefreshVocabularies() {
    const std::string identity = ChosenIdentity();
    if (!m_pDoc || identity.empty())
        return;
    CV_KWLIST_STRUCT_T &identities = m_pDoc->m_AdditionalUserNames;
    // The lists are filled by the identity's base URI, which is the key of its entry in
    // m_AdditionalUserNames. An identity found only among the unverified names has no entry there,
    // so nothing is refilled for it.
    const int index = CvMarkup_GetMatchingUri(&identities, identity.c_str());
    if (index < 0)
        return;
    const char *base = reinterpret_cast<const char *>(identities.keys[index]);
    FillVocabularyCombo(base, &m_vocabularies, &m_pDoc->m_PublishedVocabularies, m_pDoc->m_Languages[LANG_UI].utf8);
    FillMatchingVocabularyList(base, &m_published, &m_pDoc->m_PublishedVocabularies);
}

void CChangeCvId::OnIdentityChosen() {
    FetchPublishedList();
    RefreshVocabularies();
}

void CChangeCvId::OnRefreshList() {
    FetchPublishedList();
    RefreshVocabularies();
    // Nothing in this class enables the button again, so the list can be refreshed by hand once
    // per opened dialog. Adding or removing an identity fetches the list as well and disables the
    // button too.
    m_btnRefresh.EnableWindow(FALSE);
}

void CChangeCvId::OnAdd() {
    CRegisterDialog dialog(this);
    dialog.m_pDoc = m_pDoc;
    if (dialog.DoModal() != IDOK)
        return;
    FillIdentities();
    FetchPublishedList();
    RefreshVocabularies();
    m_btnRefresh.EnableWindow(FALSE);
    RefreshVocabularies();
}

// Ends the forum session, drops the chosen identity from the document's list and saves the
// shortened list. The box is then refilled with the new first entry selected, so the fetch that
// follows concerns that identity and may ask for its login.
void CChangeCvId::OnRemove() {
    if (!m_pDoc)
        return;
    CCvWebUser *user = CCvWebUser::GetInstance();
    // The local forum session is reset only when the logout succeeded; without a session id no
    // logout is attempted.
    if (user && user->GetSID() && user->ForumLogout() == CVWEB_OK)
        user->ResetSession(CVWEB_SESSION_FORUM);
    m_pDoc->PostLoginStatusUpdate();
    // Read the choice before FillIdentities rebuilds the box, since afterwards it names another
    // identity. An identity that is not in m_AdditionalUserNames gives a negative index and
    // removes nothing.
    if (const std::string identity = ChosenIdentity(); !identity.empty()) {
        CV_KWLIST_STRUCT_T &identities = m_pDoc->m_AdditionalUserNames;
        if (const int index = CvMarkup_GetMatchingUri(&identities, identity.c_str()); index >= 0) {
            // The list stores its strings as integers, and the entry owns both of them. They are
            // freed here through pointer copies before the entry is deleted, because afterwards
            // the index belongs to the next entry.
            void *key = reinterpret_cast<void *>(identities.keys[index]);
            void *value = reinterpret_cast<void *>(identities.values[index]);
            CvMarkup_Free(&key);
            CvMarkup_Free(&value);
            CvMarkup_DelFromKwList(&identities, index, 1);
        }
    }
    FillIdentities();
    m_pDoc->SaveAdditionalUserNames();
    // The list goes into the settings at once, and so into the file.
    g_UserCfg.Save();
    FetchPublishedList();
    RefreshVocabularies();
    m_btnRefresh.EnableWindow(FALSE);
}

void CChangeCvId::OnNewId() {
    if (m_pDoc)
        m_pDoc->RunSetupWizard(4);
}

// Runs the new vocabulary dialog and, when it made a root, refills the vocabulary box and selects
// the new entry. The default itself changes only in OnOK, which reads that selection.
void CChangeCvId::OnNewVocabulary() {
    if (!m_pDoc)
        return;
    // One entry without a node record: nothing to populate from.
    CV_KWLIST_STRUCT_T selection{0, 0, 1, nullptr, nullptr};
    CvMarkup_ModifyKwList(&selection, 0, 1, CV_KW_APPEND, "omq1");
    CTagPropNewVocab dialog(m_pDoc, 1, &selection, {}, this);
    const INT_PTR result = dialog.DoModal();
    // Freed before the result is looked at, so that a cancelled dialog releases the list too. The
    // entry holds plain numbers and no allocated strings, hence not the call that DownloadSelected
    // uses for its list.
    CvMarkup_FreeKwList(&selection);
    if (result != IDOK || !dialog.m_pNewRoot)
        return;
    const std::uint32_t root = dialog.m_pNewRoot->keyword;
    RefreshVocabularies();
    const auto lock = m_vocabularies.Lock();
    // The box is sorted, so the position of the new entry is unknown; it is found by its item
    // data, which holds the root's keyword. If the refill did not list it, the selection stays as
    // the refill left it.
    for (int i = 0; i < m_vocabularies.GetCount(); ++i)
        if (m_vocabularies.GetItemData(i) == root)
            m_vocabularies.SetCurSel(i);
}

void CChangeCvId::OnDownloadSelected() {
    DownloadSelected();
}

// Turns the selected published entries into URIs and has the document update those vocabularies.
// It serves both the download button and OnOK, so entries still selected when the dialog is
// confirmed are downloaded as well.
void CChangeCvId::DownloadSelected() {
    if (!m_pDoc)
        return;
    CWaitCursor wait;
    const std::string identity = ChosenIdentity();
    // The names become URIs under the identity's folder and travel only as form values.
    CV_KWLIST_STRUCT_T requests{0, 0, 1, nullptr, nullptr};
    {
        // The lock covers only the reading of the list box. The block ends before the confirmation
        // and the update, which can take long.
        const auto lock = m_published.Lock();
        // Both calls can report an error as a negative number, which is clamped to 0 before it
        // becomes a size. The second resize keeps only the indexes really delivered: with room for
        // 3 and 2 returned, the loop sees 2.
        std::vector<int> selected(static_cast<std::size_t>(std::max(0, m_published.GetSelCount())));
        selected.resize(static_cast<std::size_t>(
            std::max(0, m_published.GetSelItems(static_cast<int>(selected.size()), selected.data()))));
        for (const int index : selected) {
            // Item data is unsigned, so it is converted to a signed value before the comparison
            // with the markers -2 and -1. These select the kinds 'q' and 'm' for the URI; any
            // other value passes 0.
            const auto data = static_cast<INT_PTR>(m_published.GetItemData(index));
            // Clearing the selection keeps OnOK from requesting the same entry again after the
            // download button was used. It does not move entries, so the remaining indexes stay
            // valid.
            m_published.SetSel(index, FALSE);
            std::u16string text;
            m_published.GetText(index, text);
            const char kind = data == -2 ? 'q' : data == -1 ? 'm' : 0;
            char uri[256] = {};
            // A name that yields no URI, for instance because it does not fit the buffer, is
            // skipped without stopping the others.
            if (CvMarkup_MakeUri(identity.c_str(), cvplat::Utf16ToUtf8(text).c_str(), 1, 1, uri, sizeof uri, kind) != 0)
                continue;
            const std::size_t size = std::strlen(uri) + 1;
            // The request list keeps only the pointer, and the buffer is reused for the next
            // entry, so each URI needs its own allocation. The size includes the terminator: a URI
            // of 40 characters takes 41 bytes.
            auto *copy = static_cast<char *>(CvMarkup_Calloc(1, static_cast<std::uint32_t>(size), "uloV"));
            std::memcpy(copy, uri, size);
            CvMarkup_ModifyKwList(&requests, reinterpret_cast<uintptr_t>(copy), 2, CV_KW_APPEND, "vtu1");
        }
    }
    // With nothing to request the user is not asked about the undo history. Declining skips the
    // update, but the selection has already been cleared.
    if (requests.count > 0 &&
        m_pDoc->ConfirmFlushUndo(
            cvtext::Label("A Reorganization of CVAP/Globals/Undo-Redo/Update Vocabularies").c_str(), 103)) {
        m_pDoc->UpdateVocabulary(&requests, 1, identity.c_str(), 1);
        // Entry 0 is the current identity. From OnOK this is already the newly chosen one, because
        // OnOK reorders the list before it calls here.
        const char *base = m_pDoc->m_AdditionalUserNames.count > 0
                               ? reinterpret_cast<const char *>(m_pDoc->m_AdditionalUserNames.keys[0])
                               : nullptr;
        CvDbE_ProcessPointers(m_pDoc->m_Languages[LANG_UI].utf8, base, m_pDoc->m_strLoggedInUser.c_str());
    }
    // Reached whether or not the update ran. The entries own their URI copies, so this call must
    // release the strings along with the list.
    CvMarkup_FreeKwAllocList(&requests);
}

// Commits in a fixed order: the chosen identity becomes the current one, pending downloads run,
// the default vocabulary is switched, and the pane title and tag tree are redrawn from the result.
// Without a document or an identity the dialog stays open.
void CChangeCvId::OnOK() {
    const std::string identity = ChosenIdentity();
    if (!m_pDoc || identity.empty())
        return;
    CCorvaneDoc &doc = *m_pDoc;
    CV_KWLIST_STRUCT_T &identities = doc.m_AdditionalUserNames;
    // Being first makes an identity the current one. Choosing C from A, B, C gives C, B, A; keys
    // and values are swapped together so that the pairs stay matched. Index 0 needs no change, and
    // a negative index means the identity is not in this list.
    if (const int index = CvMarkup_GetMatchingUri(&identities, identity.c_str()); index > 0) {
        std::swap(identities.keys[0], identities.keys[index]);
        std::swap(identities.values[0], identities.values[index]);
    }
    DownloadSelected();

    // Without a chosen entry the default stays as it is: there is no vocabulary to name.
    CTagTreeCtrl *allTags = doc.m_pTagTreeView ? &doc.m_pTagTreeView->m_tree : nullptr;
    if (const int selected = m_vocabularies.GetCurSel(); selected >= 0) {
        const auto keyword = static_cast<std::uint32_t>(m_vocabularies.GetItemData(selected));
        perTreenode *node = keyword ? CvDbu_GetTS(keyword) : nullptr;
        // The default is compared by root, so a default pointing at a folder inside the chosen
        // vocabulary counts as unchanged and keeps that folder. A keyword of 0 or one without a
        // node is ignored.
        if (node && keyword != DefaultVocabularyRoot()) {
            CvDbE_PersonalAttractors(node, allTags);
            if (const char *uri = CvDbu_GetURI(keyword)) {
                SetCfgText("NamespacePrefix", cvplat::Utf8ToUtf16(uri));
                g_UserCfg.Save();
            }
            perTreenode *visible = CvDbE_GetVisibleEquivalentTS(node);
            // The tree item belongs to the visible equivalent, which may be a different node. It
            // is checked against the control before drawing, since the node may have no item or
            // one the tree does not know.
            if (allTags && visible && visible->all_tags_item && allTags->IsItem(visible->all_tags_item)) {
                // Kept in a named variable because the drawing call receives a pointer to its
                // list, which must live until the call returns.
                ModerationLanguages languages(doc);
                std::int32_t reserved = 0, busy = 0;
                CvDbT_DrawTree(0, nullptr, allTags, visible->all_tags_item, TVI_FIRST, visible, visible->keyword,
                               CV_TREE_ALL_TAGS, doc.m_bNonZeroSkill, 2, allTags, 1, doc.m_pSearchContext,
                               &doc.m_AdditionalUserNames, &reserved, &busy, doc.m_Languages[LANG_UI].utf8,
                               &languages.list);
            }
        }
    }
    if (auto *frame = dynamic_cast<CMainFrame *>(doc.m_pMainFrame))
        frame->UpdateTapPaneTitle();
    // The whole visible tree is redrawn even when the default vocabulary stayed the same, because
    // the order of the identities, which the drawing receives, may have changed above.
    if (allTags) {
        ModerationLanguages languages(doc);
        CvDbE_RedrawVisibleItems(allTags, nullptr, doc.m_Languages[LANG_UI].utf8, &languages.list, doc.m_pSearchContext,
                                 &doc.m_AdditionalUserNames, 0, nullptr, 0, nullptr);
    }
    EndDialog(IDOK);
}

// Returns FALSE for requests that do not concern a direct child of this dialog, and while the
// application vocabulary is missing, so that such requests count as not handled.
BOOL CChangeCvId::OnToolTipText(UINT, NMHDR *pNMHDR, LRESULT *pResult) {
    const UINT id = cvtips::ToolTipControlId(*this, pNMHDR);
    if (id == 0 || !cvtips::AppVocabRoot(m_pDoc))
        return FALSE;
    if (id == IDC_REFRESH)
        m_strTip = cvtext::Tip((m_btnRefresh.GetState() & kHotState) ? kRefreshHotTip : kRefreshDoneTip);
    else
        m_strTip = cvtips::ToolTipFromTable(id, kTips);
    // The tool tip receives a pointer, not a copy. The text is therefore kept in a member, which
    // outlives this call and stays valid until the next request replaces it.
    reinterpret_cast<TOOLTIPTEXTW *>(pNMHDR)->lpszText = m_strTip.data();
    if (pResult)
        *pResult = 0;
    return TRUE;
}
