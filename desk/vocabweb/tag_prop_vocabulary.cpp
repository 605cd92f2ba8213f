// The Vocabulary page: what the namespace record and the URI say about the node's vocabulary, the prefix
// edit with Apply, the type list, Update from Web and the forum topic, in one or two columns by width.
#include "vocabweb/tag_prop_vocabulary.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/popups.h"
#include "cvplatformgui/wait_cursor.h"
#include "cvstore/catalogue.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_moves.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_paths.h"
#include "cvstore/namespaces.h"
#include "cvstore/node_record.h"
#include "cvstore/param_model.h"
#include "cvstore/param_values.h"
#include "cvstore/uri_info.h"
#include "cvweb/cvweb.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "library/folder_view.h"
#include "library/xfolder_dialog.h"
#include "shell/corvane_app.h"
#include "tagtrees/tag_prop_view.h"
#include "vocabweb/web_vocabularies.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Key prefix shared by the page's texts. PageLabel("Captions/Uri:") therefore looks up
// "Messages/Panes/Tag Properties/Vocabulary/Captions/Uri:", so the callers' strings are the tails
// of catalogue keys and must match them exactly.
constexpr const char *kPage = "Messages/Panes/Tag Properties/Vocabulary/";
// The two bits of node_flags2 that carry the vocabulary type. With neither set the vocabulary
// counts as normal, so the normal type has no bit of its own.
constexpr std::uint64_t kQualifier = CV_NF2_IS_QUALIFIER, kModule = CV_NF2_IS_MODULE;
// Texts appended to a tool tip stop short of this length.
constexpr std::size_t kTipRoom = 4095;

std::u16string PageLabel(const char *rest) {
    return cvtext::Label((std::string(kPage) + rest).c_str());
}

std::u16string PageHelp(const char *rest) {
    return cvtext::Help((std::string(kPage) + rest).c_str());
}

void SetText(CWnd &wnd, const std::u16string &text) {
    wnd.SetWindowText(text.c_str());
}

// The tip's key text followed by ":\n" and the shown value, within the tool tip's room.
std::u16string TipWithValue(const char *key, const std::u16string &value) {
    std::string full = kPage;
    full += "ToolTips/";
    full += key;
    std::u16string tip = cvtext::Label(full.c_str()) + u":\n" + value;
    // A tip that would reach 4095 characters is cut to 4094, which leaves room for a closing null.
    // The key text comes first, so what is lost is the end of the value.
    if (tip.size() >= kTipRoom)
        tip.resize(kTipRoom - 1);
    return tip;
}

// Whether the search information keeps forum ids as numbers: then the search hands the chosen record's id
// over as a word, else the word is only the last one the search met.
bool ForumIdsAreNumbers() {
    // Each lookup starts from the keyword the one before it found, and a zero is carried on to the
    // end. A catalogue lacking any step of the path therefore gives false, and ShowVersions then
    // ignores the word the search handed back.
    const std::uint32_t root = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/cvsid_01_001.cvtv");
    const std::uint32_t particulars = root ? CvDbE_LookUpKeyword("particulars", root, 0, 0, 0) : 0;
    const std::uint32_t forum = particulars ? CvDbE_LookUpKeyword("forum_id", particulars, 0, 0, 0) : 0;
    const perTreenode *record = forum ? CvDbu_GetTS(forum) : nullptr;
    return record && (record->param_type == CV_PT_S_INTEGER || record->param_type == CV_PT_US_INTEGER);
}

} // namespace

BEGIN_MESSAGE_MAP(CTagPropVocabulary, CTagPropPage)
ON_BN_CLICKED(IDC_FORUM, OnForum)
ON_BN_CLICKED(IDC_UPDATE, OnUpdateFromWeb)
ON_BN_CLICKED(IDC_APPLY, OnApplyPrefix)
ON_EN_CHANGE(IDC_PREFIX, OnPrefixChange)
ON_CBN_SELCHANGE(IDC_TYPE, OnTypeChange)
ON_WM_SIZE()
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFFFFFF, OnToolTipText)
END_MESSAGE_MAP()

// --- The namespace record's page fields ------------------------------------------------------------------

void CTagPropVocabulary::SetSearchedVersion(CV_NAMESPACE_RECORD &record, int major, int minor) {
    // Packs the pair into one word, major in the high 16 bits and minor in the low 16: version 2,
    // 13 becomes 0x0002000D. The masks keep a larger or negative number from spilling into the
    // other half.
    record.word5 = (static_cast<std::uint32_t>(major & 0xffff) << 16) | static_cast<std::uint32_t>(minor & 0xffff);
}

// The forum id lives in words[2] and the topic id in words[3] of the namespace record. Both are
// stored unsigned and cast back here, so SetForumIds and these two readers must agree on the
// slots.
std::int32_t CTagPropVocabulary::ForumId(const CV_NAMESPACE_RECORD &record) {
    return static_cast<std::int32_t>(record.words[2]);
}

std::int32_t CTagPropVocabulary::TopicId(const CV_NAMESPACE_RECORD &record) {
    return static_cast<std::int32_t>(record.words[3]);
}

void CTagPropVocabulary::SetForumIds(CV_NAMESPACE_RECORD &record, std::int32_t forumId, std::int32_t topicId) {
    record.words[2] = static_cast<std::uint32_t>(forumId);
    record.words[3] = static_cast<std::uint32_t>(topicId);
}

std::u16string CTagPropVocabulary::VersionText(int major, int minor, bool shown) {
    if (!shown)
        return {};
    char text[32] = {};
    // Version 1, 7 reads "01_007". The widths are minimums, so 1, 1234 gives "01_1234" rather than
    // a cut number.
    std::snprintf(text, sizeof text, "%02d_%03d", major, minor);
    return cvplat::Utf8ToUtf16(text);
}

// Null both when no root is shown and when the root has no namespace record, so callers test the
// result. It is read afresh from m_pRoot each time, which matters after OnUpdateFromWeb has
// replaced m_pRoot.
CV_NAMESPACE_RECORD *CTagPropVocabulary::Record() const {
    return m_pRoot ? static_cast<CV_NAMESPACE_RECORD *>(m_pRoot->namespace_record) : nullptr;
}

// --- Opening ---------------------------------------------------------------------------------------------

BOOL CTagPropVocabulary::OnInitDialog() {
    CTaskPanelDlg::OnInitDialog();
    MakeStatic(m_wndUriLabel, this, IDC_URI_LABEL, PageLabel("Captions/Uri:"));
    MakeEdit(m_wndUri, this, IDC_URI, ES_READONLY);
    MakeStatic(m_wndModeratorLabel, this, IDC_MODERATOR_LABEL, PageLabel("Captions/Moderator ID:"));
    MakeEdit(m_wndModerator, this, IDC_MODERATOR, ES_READONLY);
    MakeStatic(m_wndPrefixLabel, this, IDC_PREFIX_LABEL, PageLabel("Captions/Tag Prefix:"));
    MakeEdit(m_wndPrefix, this, IDC_PREFIX);
    MakeStatic(m_wndAccessLabel, this, IDC_ACCESS_LABEL, PageLabel("Captions/Access Rights:"));
    MakeEdit(m_wndAccess, this, IDC_ACCESS, ES_READONLY);
    MakeStatic(m_wndTypeLabel, this, IDC_TYPE_LABEL, PageLabel("Captions/Vocab Type:"));
    MakeCombo(m_wndType, this, IDC_TYPE);
    MakeStatic(m_wndRootLabel, this, IDC_ROOT_LABEL, PageLabel("Captions/Vocabulary Root:"));
    MakeEdit(m_wndRootPath, this, IDC_ROOT_PATH, ES_READONLY);
    MakeStatic(m_wndInstalledLabel, this, IDC_INSTALLED_LABEL, PageLabel("Captions/Installed Version:"));
    MakeEdit(m_wndInstalled, this, IDC_INSTALLED, ES_READONLY);
    MakeStatic(m_wndDiscoveredLabel, this, IDC_DISCOVERED_LABEL, PageLabel("Captions/Discovered Version:"));
    MakeEdit(m_wndDiscovered, this, IDC_DISCOVERED, ES_READONLY);
    MakeStatic(m_wndLatestLabel, this, IDC_LATEST_LABEL, PageLabel("Captions/Available Version:"));
    MakeEdit(m_wndLatest, this, IDC_LATEST, ES_READONLY);
    MakeButton(m_wndForum, this, IDC_FORUM, PageLabel("Buttons/Go to Community Forum"));
    MakeButton(m_wndUpdate, this, IDC_UPDATE, PageLabel("Buttons/Update/Update from Web"));
    // Apply is the last control made. ShowNode and LayoutControls test its window handle to learn
    // whether the whole page exists, so a control added later in this sequence would not be
    // covered by that test.
    MakeButton(m_wndApply, this, IDC_APPLY, PageLabel("Buttons/Apply/Apply Changes"));

    const struct {
        const char *key;
        int data;
    } types[] = {{"Combo/Normal", kTypeNormal}, {"Combo/Module", kTypeModule}, {"Combo/Qualifier", kTypeQualifier}};
    m_typeModel.ResetContent();
    // Each entry carries its type constant as item data. ShowType and OnTypeChange go by that data
    // and not by the position, so the entries can be reordered without touching either.
    for (const auto &type : types)
        m_typeModel.SetItemData(m_typeModel.AddString(PageLabel(type.key).c_str()), static_cast<DWORD_PTR>(type.data));
    EnableToolTips(TRUE);
    m_wndForum.EnableWindow(FALSE);
    m_wndApply.EnableWindow(FALSE);
    LayoutControls();
    return TRUE;
}

void CTagPropVocabulary::SetModified(BOOL bModified) {
    SetModifiedFlags(bModified, m_wndApply);
}

void CTagPropVocabulary::ResetForumButton() {
    SetText(m_wndForum, PageLabel("Buttons/Go to Community Forum"));
    m_wndForum.EnableWindow(FALSE);
}

// --- Showing a node --------------------------------------------------------------------------------------

void CTagPropVocabulary::ClearPage() {
    // The root goes first: emptying the prefix field below can raise its change notification, and
    // OnPrefixChange ignores that while there is no root.
    m_pRoot = nullptr;
    m_wndUpdate.EnableWindow(FALSE);
    m_wndForum.EnableWindow(FALSE);
    m_wndTypeLabel.ShowWindow(SW_HIDE);
    m_wndType.ShowWindow(SW_HIDE);
    for (CEdit *edit : {&m_wndUri, &m_wndPrefix, &m_wndModerator, &m_wndInstalled, &m_wndDiscovered, &m_wndLatest})
        edit->SetWindowText(u"");
    m_wndType.EnableWindow(FALSE);
    m_wndPrefix.EnableWindow(FALSE);
    SetModified(FALSE);
}

// Shows the vocabulary that pNode belongs to, taken from the node's root and not from the node
// itself. A null node, or one whose root has no record, clears the page. The same node again is
// skipped unless bForce is set, which is needed when the record behind an unchanged pointer has
// new contents.
void CTagPropVocabulary::ShowNode(perTreenode *pNode, int bForce) {
    if (!m_wndApply.GetSafeHwnd())
        return;
    m_wndApply.EnableWindow(FALSE);
    // m_bNodeShown tells "nothing shown yet" from "null was shown". Without it a first call with a
    // null node could match a null m_pNode and return before ClearPage had run.
    if (m_bNodeShown && pNode == m_pNode && !bForce)
        return;
    m_bNodeShown = true;
    m_pNode = pNode;
    perTreenode *root = pNode && pNode->root ? CvDbu_GetTS(pNode->root) : nullptr;
    if (!pNode || !root) {
        ClearPage();
        return;
    }
    m_pRoot = root;
    m_wndUpdate.EnableWindow(TRUE);
    if (m_pDoc)
        m_pDoc->m_bTagPropertiesEdited = FALSE;
    m_wndTypeLabel.ShowWindow(SW_SHOW);
    m_wndType.ShowWindow(SW_SHOW);
    m_wndType.EnableWindow(TRUE);
    m_wndPrefix.EnableWindow(TRUE);
    ShowType();

    if (!AppVocabRoot()) {
        SetModified(FALSE);
        return;
    }
    const char *uri = CvDbu_GetURI(root->keyword);
    SetText(m_wndUri, cvplat::Utf8ToUtf16(uri ? uri : ""));
    ShowVersions(uri);
    // Must stay after ShowVersions, which writes the prefix field. That write can arrive at
    // OnPrefixChange as if the user had typed, and would leave the page marked as modified.
    SetModified(FALSE);
}

// Sets the type caption, the root path field and the combo selection from the root's flags. Needs
// m_pRoot. The qualifier bit is tested first, so a root with both bits set is shown as a
// qualifier.
void CTagPropVocabulary::ShowType() {
    const std::uint64_t flags = m_pRoot->node_flags2;
    int type = kTypeNormal;
    if (flags & kQualifier) {
        SetText(m_wndTypeLabel, PageLabel("Captions/Vocab Details/Vocabulary Type:"));
        type = kTypeQualifier;
        m_wndRootPath.SetWindowText(u"");
    } else if (flags & kModule) {
        SetText(m_wndTypeLabel, PageLabel("Captions/Vocab Details/Combo/Vocabulary Type:"));
        type = kTypeModule;
        const CV_NAMESPACE_RECORD *record = Record();
        // Three cases: -1 means that the module has no root defined and shows a text saying so, a
        // positive number is the keyword whose path is shown, and 0, also used when there is no
        // record, leaves the field empty.
        const std::int32_t designated = record ? record->owning_module : 0;
        std::u16string path;
        if (designated == -1) {
            path = PageLabel("Captions/Vocab Details/Edit/Module Root Not Defined");
        } else if (designated > 0) {
            if (char *made = CvDb_CreatePath(CvDbu_GetTS(static_cast<std::uint32_t>(designated)), "tpvr", 1)) {
                path = cvplat::Utf8ToUtf16(made);
                // The path is allocated by the catalogue and has to be released here once it is
                // copied. CvMarkup_Free takes the address of the pointer, hence the extra void
                // pointer.
                void *block = made;
                CvMarkup_Free(&block);
            }
        }
        SetText(m_wndRootPath, path);
    } else {
        m_wndRootPath.SetWindowText(u"");
    }
    for (int i = 0; i < m_typeModel.GetCount(); ++i)
        if (static_cast<int>(m_typeModel.GetItemData(i)) == type)
            m_typeModel.SetCurSel(i);
}

// Fills moderator, prefix and the three version fields. The URI supplies the moderator and prefix,
// while the versions come from the namespace record and not from the numbers split off the URI.
// Needs m_pRoot, and may write to the record: the first show of a vocabulary that was not searched
// stores the forum id and a mark there.
void CTagPropVocabulary::ShowVersions(const char *uri) {
    std::int32_t position = 0, minor = 0, major = 0, kind = 0;
    char name[65] = {}, prefix[65] = {}, user[65] = {};
    // Only a result of exactly 1 counts as a URI that splits; a null URI is handled like one that
    // does not. The zeroed buffers hold 64 characters and the terminator.
    const bool splits = uri && CvDb_GetURIInfo(uri, &position, &minor, &major, name, prefix, user, &kind) == 1;
    CV_NAMESPACE_RECORD *record = Record();
    if (!splits) {
        // The built-in vocabularies: the program's own moderator and the prefix keyword's name.
        SetText(m_wndModerator, u"cv");
        // Starts as the root's own keyword, so the root's name serves as the prefix if the call
        // leaves the variable unchanged.
        std::uint32_t prefixKeyword = m_pRoot->keyword;
        CvDbE_GetNamespaceSupport(m_pRoot->keyword, &prefixKeyword, nullptr);
        const char *prefixName = prefixKeyword ? CvDbE_GetKeywordName(prefixKeyword) : nullptr;
        SetText(m_wndPrefix, cvplat::Utf8ToUtf16(prefixName ? prefixName : ""));
        for (CEdit *edit : {&m_wndInstalled, &m_wndDiscovered, &m_wndLatest, &m_wndRootPath})
            edit->SetWindowText(u"");
        m_wndRootPath.ShowWindow(SW_HIDE);
        return;
    }
    // Undoes the hiding done above for a built-in vocabulary that was shown before this one.
    m_wndRootPath.ShowWindow(SW_SHOW);
    SetText(m_wndModerator, cvplat::Utf8ToUtf16(user));
    SetText(m_wndPrefix, cvplat::Utf8ToUtf16(prefix));
    if (!record) {
        for (CEdit *edit : {&m_wndInstalled, &m_wndDiscovered, &m_wndLatest})
            edit->SetWindowText(u"");
        ResetForumButton();
        return;
    }
    // A minor number of 0 stands for no version, whatever the major says: 2, 0 leaves the field
    // empty and 2, 1 shows "02_001".
    SetText(m_wndInstalled,
            VersionText(record->loaded_version[0], record->loaded_version[1], record->loaded_version[1] != 0));
    SetText(m_wndDiscovered,
            VersionText(record->newest_version[0], record->newest_version[1], record->newest_version[1] != 0));

    // The version1 pair has three states. Both numbers set: a real latest version with its forum
    // ids stored. Major 0: not searched yet. Major set with minor 0: searched, but no version
    // known, which is the mark the middle branch leaves behind.
    int latestMajor = record->version1[0], latestMinor = record->version1[1];
    if (latestMajor != 0 && latestMinor != 0) {
        m_nForumId = ForumId(*record);
        m_nTopicId = TopicId(*record);
    } else if (latestMajor == 0) {
        // Not searched yet: the catalogue's search information knows the vocabulary's forum. The search
        // marks the record (major 1 at least) so that the next show does not search again.
        std::uint32_t forumWord = 0;
        const char *forumText = nullptr;
        CvDbE_SearchUriInfo(uri, 0, 0, &forumWord, 0, 0, &forumText);
        // The text form of the id wins when the search returns one. The number is used only if the
        // catalogue keeps forum ids as numbers; otherwise the id is 0, meaning no forum known.
        m_nForumId =
            forumText ? std::atoi(forumText) : (ForumIdsAreNumbers() ? static_cast<std::int32_t>(forumWord) : 0);
        m_nTopicId = 0;
        record->version1[0] = static_cast<std::uint16_t>(latestMajor == 0 ? 1 : latestMajor);
        record->version1[1] = static_cast<std::uint16_t>(latestMinor);
        // Receives the numbers as they were before the mark. For a pair of 0, 0 version1 becomes
        // 1, 0 while word5 stays 0.
        SetSearchedVersion(*record, latestMajor, latestMinor);
        SetForumIds(*record, m_nForumId, m_nTopicId);
        latestMajor = record->version1[0];
    } else {
        // The mark is not a version, so it is turned back into 0, 0 for display. The ids stored by
        // the earlier search are reused without searching again.
        latestMajor = latestMinor = 0;
        m_nForumId = ForumId(*record);
        m_nTopicId = TopicId(*record);
    }
    // The latest version also needs a known forum id to be shown. Just after a search that started
    // from 0, 0 the pair is 1, 0, and the zero minor keeps the field empty.
    SetText(m_wndLatest,
            VersionText(latestMajor, latestMinor, m_nForumId != 0 && latestMajor != 0 && latestMinor != 0));
    ResetForumButton();
}

// --- Type and prefix -------------------------------------------------------------------------------------

void CTagPropVocabulary::OnTypeChange() {
    const int selected = m_typeModel.GetCurSel();
    if (!m_pRoot || selected < 0)
        return;
    switch (static_cast<int>(m_typeModel.GetItemData(selected))) {
    case kTypeModule:
        m_pRoot->node_flags2 = (m_pRoot->node_flags2 & ~kQualifier) | kModule;
        m_wndRootPath.EnableWindow(TRUE);
        break;
    case kTypeQualifier:
        m_pRoot->node_flags2 = (m_pRoot->node_flags2 & ~kModule) | kQualifier;
        m_wndRootPath.EnableWindow(FALSE);
        break;
    default:
        m_pRoot->node_flags2 &= ~(kQualifier | kModule);
        m_wndRootPath.EnableWindow(FALSE);
        break;
    }
}

// Programmatic writes to the field can come through here too. That is why ShowNode and
// OnApplyPrefix reset the modified state after their last write.
void CTagPropVocabulary::OnPrefixChange() {
    if (m_pRoot)
        SetModified(TRUE);
}

void CTagPropVocabulary::OnApplyPrefix() {
    if (m_pRoot && m_bModified) {
        const std::string typed = cvplat::Utf16ToUtf8(m_wndPrefix.GetWindowText());
        // One byte more than the limit of 64 passed below, and zeroed, so a prefix of full length
        // still ends in a null.
        char prefix[65] = {};
        CvMarkup_KeywordizeA(prefix, typed.c_str(), 64, 0, 0);
        // The keyword form can differ from what was typed, so the field is rewritten to show the
        // prefix that is handed to the catalogue.
        SetText(m_wndPrefix, cvplat::Utf8ToUtf16(prefix));
        CvDbE_SetNewPrefix(m_pRoot->keyword, prefix, 1);
    }
    SetModified(FALSE);
}

// --- Update from Web -------------------------------------------------------------------------------------

void CTagPropVocabulary::OnUpdateFromWeb() {
    if (!m_pRoot || !m_pDoc)
        return;
    CCorvaneDoc &doc = *m_pDoc;
    int hours = 0, minutes = 0;
    SplitTimeZoneIndex(doc.m_nLocalTimeZone.load(), hours, minutes);
    // Taken before the login and the downloads. It becomes the last update date further down, so
    // what is published while they run is later than that date and is not passed over next time.
    const std::uint64_t now = CvMarkup_GetTimeString(nullptr, 0, 1, hours, minutes);

    // The update goes on whatever the login gives: the download then says what failed.
    doc.LoginWithSavedCredentials(0, ForumLoginTitle(), nullptr);
    doc.UpdateLoginStatus();
    CWaitCursor wait;

    auto xml = std::make_unique<CCvWebXml>();
    // The lookup reports through newest. The starting -1 stays negative if nothing is found, and 0
    // or more counts as an update.
    int newest = -1, found = 0, vocabularyUri = 0;
    FindNewerPublishedRevision(xml.get(), m_pRoot, &newest, &found, &vocabularyUri,
                               doc.m_Languages[LANG_MODERATION].text.c_str(), &doc.m_AdditionalUserNames);
    // The lookup writes the newer revision it found as the namespace's newest; that is the latest now.
    CV_NAMESPACE_RECORD *record = Record();
    const bool reported = newest >= 0;
    if (reported && vocabularyUri && record) {
        // Without this copy the field would go on showing the older version1 pair, since
        // ShowVersions reads the latest version from there.
        record->version1[0] = record->newest_version[0];
        record->version1[1] = record->newest_version[1];
    }
    if (reported) {
        const std::u16string folder = doc.AttractorFolder(kDownloadAttractor);
        // Kept apart from m_pRoot because the keyword stays usable across the load, while the
        // record pointer must be fetched again with it.
        const std::uint32_t rootKeyword = m_pRoot->keyword;
        const bool loaded = doc.FetchPublishedVocabularies(rootKeyword, 0, folder.c_str(), nullptr) == 1;
        // The download reads into the catalogue: the root's record is looked up again.
        m_pRoot = CvDbu_GetTS(rootKeyword);
        MessageBoxW(GetSafeHwnd(),
                    PageHelp(loaded ? "Popups/Update successful/Text as Help/The latest version of this vocabulary "
                                      "has been updated successfully."
                                    : "Popups/Problem updating/Text as Help/There was a problem updating to the "
                                      "latest vocabulary.")
                        .c_str(),
                    u"", MB_OK);
    } else {
        MessageBoxW(GetSafeHwnd(),
                    PageHelp("Popups/No update available/Text as Help/There is no update available for this vocabulary")
                        .c_str(),
                    u"", MB_OK);
    }
    // Read again because m_pRoot may now point to another record, or to none; the test on record
    // below covers the latter.
    record = Record();
    SetText(m_wndLatest, reported && record
                             ? VersionText(record->version1[0], record->version1[1], record->version1[1] != 0)
                             : std::u16string());
    ResetForumButton();

    // A folder already set is used without asking. Otherwise the user's choice is stored for later
    // updates. Cancelling ends the method here: a vocabulary loaded above stays loaded, but the
    // search information and its date remain as they were.
    std::u16string folder = doc.AttractorFolder(kSearchInfoAttractor);
    if (folder.empty()) {
        CXFolderDialog choose(u"", 0, this);
        choose.SetTitle(cvtext::Label("Messages/Popups/Cvsi File Save/Title/Select Folder to save vocab info"));
        if (choose.DoModal() != IDOK)
            return;
        folder = choose.GetFolderPath();
        doc.SetAttractorPath(kSearchInfoAttractor, folder.c_str());
    }
    char since[64] = {};
    CvMarkup_MakeDateA(doc.m_nLastUpdateDate, CV_DATE_ISO, since, sizeof since, -5, 0);
    // Index 10 is the character after a ten-character date such as 2024-05-06, where ISO form has
    // its separator. It becomes a space, and the test leaves a string that ends there without a
    // time untouched.
    if (since[10] != 0)
        since[10] = ' ';
    std::string date = since;
    // The date moves forward only on success, so a failed fetch is repeated from the same starting
    // point. The document's copy and the catalogue's are set together; the catalogue takes the
    // 64-bit value as low and high halves.
    if (xml->SearchInfoUpdate(cvplat::Utf16ToUtf8(folder), date) == CVWEB_OK) {
        doc.m_nLastUpdateDate = now;
        CvDbE_SetLastUpdateDate(static_cast<std::uint32_t>(now), static_cast<std::uint32_t>(now >> 32));
    }
    if (doc.m_pFolderView)
        doc.m_pFolderView->AddFolder(folder, 0, 0, 0x400);
    if (doc.m_pTagPropView)
        doc.m_pTagPropView->ShowNodeProperties(doc.m_pTagPropView->GetCurrentNode(), 1, 1);
}

// --- The forum topic -------------------------------------------------------------------------------------

void CTagPropVocabulary::OnForum() {
    if (!m_pDoc)
        return;
    m_pDoc->LoginWithSavedCredentials(0, ForumLoginTitle(), nullptr);
    const CV_NAMESPACE_RECORD *record = Record();
    // The record's topic id is preferred, and the member set by ShowVersions stands in when the
    // root has no record.
    const std::int32_t topic = record ? TopicId(*record) : m_nTopicId;
    std::u16string address;
    // The session only tells that the user is logged in: no address handed to the browser carries its id.
    const CCvWebUser *user = CCvWebUser::GetInstance();
    if (user && user->GetSID()) {
        std::string base = CCvWebApp::GetForumBaseUrl();
        // Reduces the base address to its host: everything up to and including "://" is dropped,
        // then the part from the first slash on. The address is rebuilt with https and the fixed
        // topic page path, whatever scheme or path the base had.
        if (const std::size_t scheme = base.find("://"); scheme != std::string::npos)
            base.erase(0, scheme + 3);
        address = cvplat::Utf8ToUtf16("https://" + base.substr(0, base.find('/')) +
                                      "/forum/viewtopic.php?t=" + std::to_string(topic));
    }
    if (m_pDoc->OpenUrl(u"Explorer", address.c_str()) != 0)
        MessageBoxW(GetSafeHwnd(),
                    cvtext::Help("Messages/Errors/Generic/Failed to start Internet Explorer/Text as Help/Corvane "
                                 "Pixtrade failed to start the web browser")
                        .c_str(),
                    cvtext::Label("Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane Pixtrade: "
                                  "Error")
                        .c_str(),
                    MB_OK | MB_ICONERROR);
}

// --- Layout and tips -------------------------------------------------------------------------------------

void CTagPropVocabulary::OnSize(UINT nType, int cx, int cy) {
    // Sizing can happen before OnInitDialog has made the controls; LayoutControls then returns at
    // its handle test, and OnInitDialog calls it once they exist.
    CTaskPanelDlg::OnSize(nType, cx, cy);
    LayoutControls();
    Invalidate();
}

void CTagPropVocabulary::LayoutControls() {
    if (!m_wndApply.GetSafeHwnd())
        return;
    RECT rect{};
    GetClientRect(&rect);
    const int w = rect.right - rect.left;
    if (w >= kWideFrom) {
        // The right-hand captions get the room their texts take in this font, beyond the 60 pixels the
        // template gave them.
        const int half = w / 2, rightLabel = half + 12, rightField = half + 135;
        m_wndUriLabel.MoveWindow(0, 0, 100, 23);
        m_wndUri.MoveWindow(103, 0, w - 103, 23);
        const struct {
            CWnd &label, &field, &rightLabelWnd, &rightFieldWnd;
            int y;
        } rows[] = {
            {m_wndModeratorLabel, m_wndModerator, m_wndInstalledLabel, m_wndInstalled, 26},
            {m_wndPrefixLabel, m_wndPrefix, m_wndDiscoveredLabel, m_wndDiscovered, 52},
            {m_wndTypeLabel, m_wndType, m_wndLatestLabel, m_wndLatest, 78},
            {m_wndRootLabel, m_wndRootPath, m_wndAccessLabel, m_wndAccess, 104},
        };
        for (const auto &row : rows) {
            row.label.MoveWindow(0, row.y, 100, 23);
            row.field.MoveWindow(103, row.y, half - 103, 23);
            row.rightLabelWnd.MoveWindow(rightLabel, row.y, rightField - rightLabel - 3, 23);
            row.rightFieldWnd.MoveWindow(rightField, row.y, w - rightField, 23);
        }
        // Three buttons with two gaps of 3. The last one takes the rounding remainder: at 602 each
        // third is 198, Update starts at 402 and is 200 wide, so it ends flush with the edge.
        const int third = (w - 6) / 3;
        m_wndForum.MoveWindow(0, 130, third, 23);
        m_wndApply.MoveWindow(third + 3, 130, third, 23);
        m_wndUpdate.MoveWindow(2 * (third + 3), 130, w - 2 * (third + 3), 23);
        return;
    }
    // Narrow layout: one column in steps of 26, which is a height of 23 and a gap of 3. A null
    // label marks a button, which gets the full width. A new row must also be added to the wide
    // layout above, or it keeps its old place there.
    const struct {
        CWnd *label, *field;
        int y;
    } rows[] = {
        {&m_wndUriLabel, &m_wndUri, 0},
        {&m_wndModeratorLabel, &m_wndModerator, 26},
        {&m_wndPrefixLabel, &m_wndPrefix, 52},
        {&m_wndTypeLabel, &m_wndType, 78},
        {&m_wndRootLabel, &m_wndRootPath, 104},
        {&m_wndAccessLabel, &m_wndAccess, 130},
        {nullptr, &m_wndForum, 156},
        {&m_wndInstalledLabel, &m_wndInstalled, 182},
        {&m_wndDiscoveredLabel, &m_wndDiscovered, 208},
        {&m_wndLatestLabel, &m_wndLatest, 234},
        {nullptr, &m_wndUpdate, 260},
        {nullptr, &m_wndApply, 286},
    };
    for (const auto &row : rows) {
        if (row.label) {
            row.label->MoveWindow(0, row.y, 95, 23);
            row.field->MoveWindow(95, row.y, w - 95, 23);
        } else {
            row.field->MoveWindow(0, row.y, w, 23);
        }
    }
}

std::u16string CTagPropVocabulary::ToolTipFor(UINT id) {
    static const ToolTipKey kTips[] = {
        {IDC_FORUM, "Messages/Panes/Tag Properties/Vocabulary/ToolTips/Community/Launch a browser to the webpage for "
                    "this community"},
        {IDC_UPDATE, "Messages/Panes/Tag Properties/Vocabulary/ToolTips/Get Updates/Fetch the latest available version "
                     "of this vocabulary online"},
        {IDC_PREFIX, "Messages/Panes/Tag Properties/Vocabulary/ToolTips/Prefix/The preferred vocabulary prefix can be "
                     "changed here"},
        {IDC_MODERATOR,
         "Messages/Panes/Tag Properties/Vocabulary/ToolTips/Moderator/The Corvane Id of the vocabulary moderator"},
        {IDC_TYPE, "Messages/Panes/Tag Properties/Vocabulary/ToolTips/Vocabulary Type/This determines where the "
                   "vocabulary can be nested; Modules can only be embedded at their designated root, Qualifiers "
                   "anywhere, vocabularies only at the outermost level."},
        {IDC_ACCESS,
         "Messages/Panes/Tag Properties/Vocabulary/ToolTips/Access Rights/The publish permissions for this vocabulary"},
        {IDC_INSTALLED, "Messages/Panes/Tag Properties/Vocabulary/ToolTips/Installed Version/The current installed "
                        "version of this vocabulary"},
        {IDC_DISCOVERED, "Messages/Panes/Tag Properties/Vocabulary/ToolTips/Discovered Version/The discovered version "
                         "of this vocabulary"},
        {IDC_LATEST, "Messages/Panes/Tag Properties/Vocabulary/ToolTips/Latest Version/The most recent available "
                     "version of this vocabulary"},
    };
    // The URI and the root path get tips that include the field's value, so a text too long for
    // its field can still be read. Other ids fall through to the table.
    switch (id) {
    case IDC_URI:
        return TipWithValue("URI/The Universal Resource Identifier of the Vocabulary", m_wndUri.GetWindowText());
    case IDC_ROOT_PATH: {
        const std::u16string path = m_wndRootPath.GetWindowText();
        // An empty path gets a different key, since TipWithValue would end the tip in a colon with
        // nothing after it.
        if (path.empty())
            return PageLabel("ToolTips/Vocab Root/The Module Root Path of the Vocabulary if it is a Module");
        return TipWithValue("URI/The Module Root Path of the Vocabulary", path);
    }
    case IDC_PREFIX:
        // Asking about the prefix is how a field the page left disabled becomes editable.
        m_wndPrefix.EnableWindow(TRUE);
        break;
    default:
        break;
    }
    return ToolTipFromTable(id, kTips);
}
