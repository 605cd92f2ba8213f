// CCorvaneDoc: vocabularies into the catalogue. Vocabulary, module, qualifier and language-pack files read
// into the trees; published vocabularies and language packs fetched from the forum's component service;
// the vocabulary a vocabulary identifier picture names installed; the database updates. GUI thread only:
// the downloads block it; each store call takes the store lock for its own run.
#include "document/corvanedoc.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/fd_io.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/wait_cursor.h"
#include "cvstore/active_tree.h"
#include "cvstore/authenticity.h"
#include "cvstore/catalogue.h"
#include "cvstore/child_kinds.h"
#include "cvstore/description_search.h"
#include "cvstore/images.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/modules.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/tree_drawing.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/vaults.h"
#include "cvstore/xml_reader.h"
#include "cvweb/cvweb.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc_internal.h"
#include "document/cvsi_particulars.h"
#include "library/folder_view.h"
#include "shell/main_frame.h"
#include "shell/splash_screen_ex.h"
#include "tagging/tabview.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/saved_tree_items.h"
#include "tagtrees/tag_prop_view.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tap_layout.h"
#include "tagtrees/tree_items.h"
#include "vocabweb/catalogue_tips.h"
#include "vocabweb/web_vocabularies.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

// Document kinds of the store's reader.
constexpr std::int32_t kReadVocabulary = 3, kReadLanguagePack = 7, kReadDownloaded = 13, kReadListing = 14;
// A namespace root whose record marks a module.
constexpr std::uint32_t kModuleRoot = 0x20000;
// Counts the terminating zero: a name of 64 bytes passes SessionUserName and one of 65 comes back
// empty, so the copy into the ownership record needs no check of its own.
constexpr std::size_t kUserNameRoom = 65;
// How much of a vocabulary file is searched for its namespace's URI.
constexpr std::size_t kNamespaceScan = 16384;
const std::string kParticularsUri = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cvsid_01_001.cvtv";
constexpr const char *kLoginForDownloads =
    "Messages/Popups/Login/Titles/General/Login for access to forums and downloads at ";
constexpr const char *kErrorTitle =
    "Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane Pixtrade: Error";
// Attractors whose first folder receives downloads.
constexpr int kDownloadedNamespaceFiles = 5, kDownloadedCvsis = 19;
// Parameter types whose values are numbers.
constexpr std::uint8_t kSignedInteger = 2, kUnsignedInteger = 3;
// A text parameter holding plain text.
constexpr std::uint8_t kTextParameter = 4, kTextData = 17;

// The store's reader takes several of its pointers as plain integers of pointer size. Only the
// address travels, so what it points to has to live until the call returns.
std::intptr_t Word(const void *pointer) {
    return reinterpret_cast<std::intptr_t>(pointer);
}

// Null until the view exists, so a caller tests the result first. The control is a member of the
// view and goes with it.
CTreeCtrl *ActiveTree(CCorvaneDoc &doc) {
    return doc.m_pActiveTreeView ? &doc.m_pActiveTreeView->m_TreeCtrl : nullptr;
}
CTagTreeCtrl *AllTags(CCorvaneDoc &doc) {
    return doc.m_pTagTreeView ? &doc.m_pTagTreeView->m_tree : nullptr;
}

// The list keeps its strings as integers, so the first key is cast back to a pointer. The string
// still belongs to the document's list and is not for the caller to free; an empty list gives
// null.
const char *FirstBase(const CCorvaneDoc &doc) {
    const CV_KWLIST_STRUCT_T &bases = doc.m_AdditionalUserNames;
    return bases.count > 0 && bases.keys ? reinterpret_cast<const char *>(bases.keys[0]) : nullptr;
}

// Draws the node in the All Tags tree: its own item's subtree anew when it has one, else its parent's,
// which brings its item. Returns the node's item there, or null.
HTREEITEM DrawInAllTags(CCorvaneDoc &doc, perTreenode *node) {
    CTagTreeCtrl *allTags = AllTags(doc);
    // From here on the work is on the equivalent node, so the item returned may belong to a
    // different node from the one passed in.
    node = node ? CvDbE_GetVisibleEquivalentTS(node) : nullptr;
    if (!allTags || !node)
        return nullptr;
    perTreenode *drawn = node;
    // Only one step up is tried: when the parent has no item either, nothing is drawn and the
    // caller gets null. The test for drawn == node stops at a node that is its own parent.
    if (!node->all_tags_item) {
        drawn = CvDbu_GetTS(CvDbu_GetParentKW(node->keyword));
        if (!drawn || drawn == node || !drawn->all_tags_item)
            return nullptr;
    }
    // Named and not a temporary, because the draw below takes the address of its list.
    ModerationLanguages languages(doc);
    std::int32_t reserved = 0, busy = 0;
    CvDbT_DrawTree(0, nullptr, allTags, drawn->all_tags_item, TVI_FIRST, drawn, drawn->keyword, CV_TREE_ALL_TAGS,
                   doc.m_bNonZeroSkill, 2, nullptr, 1, nullptr, &doc.m_AdditionalUserNames, &reserved, &busy,
                   doc.m_Languages[LANG_UI].utf8, &languages.list);
    // Read after the draw, since a node that had no item gets one only by its parent's subtree
    // being drawn. It can still be null, so callers test it before they scroll to it.
    return node->all_tags_item;
}

// The URI the first namespace element of a vocabulary text declares (its "uri" attribute, with or without
// a prefix), empty when the text has none.
std::string NamespaceUriOf(std::string_view text) {
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        // Text that ends inside an element name gives no name to compare, and the search ends
        // there with an empty result.
        const std::size_t nameEnd = text.find_first_of(" \t\r\n>", at);
        if (nameEnd == std::string_view::npos)
            return {};
        const std::string_view name = text.substr(at + 1, nameEnd - at - 1);
        if (name != "namespace" && !name.ends_with(":namespace"))
            continue;
        const std::size_t end = text.find('>', nameEnd);
        // The tag text starts at the character that ended the name, which is white space unless
        // the tag is empty. "uri=" can therefore not stand at position 0, and tag[u - 1] below
        // stays in range. When the scanned text ends before the '>', all that is left of it is
        // searched.
        const std::string_view tag = text.substr(nameEnd, end == std::string_view::npos ? text.npos : end - nameEnd);
        for (std::size_t u = tag.find("uri="); u != std::string_view::npos; u = tag.find("uri=", u + 1)) {
            const char before = tag[u - 1];
            // The character before keeps out attributes that merely end in "uri", such as
            // "baseuri=", but lets a prefixed "x:uri=" through. The length test makes sure that
            // there is a character at u + 4 to be read as the quote.
            if ((before != ' ' && before != ':' && before != '\t' && before != '\n' && before != '\r') ||
                u + 5 > tag.size())
                continue;
            const char quote = tag[u + 4];
            // The value runs to the next quote of the same sort. In the tag text ' uri="ab"' u is
            // 1, the opening quote is at 5 and the closing one at 8, so two characters from
            // position 6 are taken.
            const std::size_t close = tag.find(quote, u + 5);
            if ((quote == '\'' || quote == '"') && close != std::string_view::npos)
                return std::string(tag.substr(u + 5, close - u - 5));
        }
        // The first namespace element decides: when it has no usable attribute, later elements are
        // not tried.
        return {};
    }
    return {};
}

// The first folder of the attractor's folder list (";"-separated), empty when none.
std::u16string FirstAttractorFolder(int attractor) {
    const CV_ATTRACTOR_T *record = CvDbE_GetAttractorList(attractor);
    if (!record || !record->folder_path)
        return {};
    const std::u16string_view list(record->folder_path);
    // Without a ';' find gives npos and the whole list is the one folder.
    return std::u16string(list.substr(0, list.find(u';')));
}

// The major revision: the two digits before the URI's last underscore, 0 when there are none.
int MajorRevision(const char *uri) {
    // A name ending in "cvsid_01_001.cvtv" gives 1: the last underscore stands before "001", and
    // the two characters before it are "01". With a single digit, as in "x_1_001", one of the two
    // is an underscore and the result is 0.
    const std::string_view text(uri ? uri : "");
    const std::size_t underscore = text.rfind('_');
    if (underscore == std::string_view::npos || underscore < 2 ||
        !std::isdigit(static_cast<unsigned char>(text[underscore - 2])) ||
        !std::isdigit(static_cast<unsigned char>(text[underscore - 1])))
        return 0;
    return (text[underscore - 2] - '0') * 10 + (text[underscore - 1] - '0');
}

std::u16string ForumDomain() {
    std::string base = CCvWebApp::GetForumBaseUrl();
    if (const std::size_t scheme = base.find("://"); scheme != std::string::npos)
        base.erase(0, scheme + 3);
    return cvplat::Utf8ToUtf16(base.substr(0, base.find('/')));
}

// The keyword of the name under the parent, made when missing; 0 without a parent.
std::uint32_t ChildKeyword(const char *name, std::uint32_t parent) {
    if (!parent)
        return 0;
    perTreenode *record = nullptr;
    // The keyword can come back as the return value or through the record, so both are looked at
    // before 0 is reported.
    const std::uint32_t found = CvDbE_MakeKeywordNode(name, 0, parent, &record, 0, 0, 0, 0);
    return found ? found : (record ? record->keyword : 0);
}

// The logged-in user while a forum session exists and the name fits the ownership record, else empty.
std::string SessionUserName(const CCorvaneDoc &doc) {
    // A name that is too long is dropped whole and not shortened, since a shortened one would be a
    // different user's name.
    const CCvWebUser *user = CCvWebUser::GetInstance();
    return user && user->GetSID() && doc.m_strLoggedInUser.size() < kUserNameRoom ? doc.m_strLoggedInUser
                                                                                  : std::string();
}

} // namespace

// The record only borrows the document's list of user names, so the document has to outlive this
// object. string::copy writes no terminating zero; the name relies on the array being zero
// beforehand.
WebReadOwnership::WebReadOwnership(const CCorvaneDoc &doc) {
    std::memcpy(record.machine_id, doc.m_szMachineId, sizeof record.machine_id);
    record.user_prefixes = const_cast<CV_KWLIST_STRUCT_T *>(&doc.m_AdditionalUserNames);
    const std::string user = SessionUserName(doc);
    user.copy(record.user_name, user.size());
}

// Releases what a read left in the record. Whoever needs the root or the date of a read has to
// take it while this object is still alive.
WebReadOwnership::~WebReadOwnership() {
    CvDbu_FreeCVCSPointers(&record);
}

std::uint32_t WebReadOwnership::Root() const {
    return record.root_record ? record.root_record->keyword : 0;
}

// The text is passed as writable memory, so a caller should not count on it being unchanged
// afterwards. Errors are added to the caller's structure and stay there, which lets several reads
// share one report; the caller shows and frees them.
std::int32_t ReadWebText(CCorvaneDoc &doc, std::string &text, std::int32_t kind, const std::u16string &name,
                         CV_ERROR_STRUCT_T *errors, WebReadOwnership *ownership, std::int32_t passes) {
    const CvDocLanguageEntry &ui = doc.m_Languages[LANG_UI];
    // Set for downloaded vocabularies alone; listings and language packs pass 0. The reader gets
    // the address of this local, which holds for the length of the call.
    std::int32_t authenticatorRequired = kind == kReadDownloaded ? 1 : 0;
    return CvDbE_ProcessXMLString(text.data(), nullptr, nullptr, 0, kind, name.c_str(), 0, 0, 0, errors, nullptr, 0, 0,
                                  0, 0, 0, ui.text.c_str(), ui.utf8, &doc.m_AdditionalUserNames, passes, 0, nullptr, 0,
                                  0, 0, 0, 0, 0, Word(&authenticatorRequired),
                                  Word(ownership ? &ownership->record : nullptr), 0, 0, 0, 0, 0,
                                  doc.m_Languages[LANG_MODERATION].utf8, 0, nullptr, 0);
}

// Returns -1 only when the file cannot be opened; errors in its contents are shown to the user and
// still end in 0. *root is written only when a root was found, so callers set it to 0 first and
// test it, not the return value.
int CCorvaneDoc::LoadVocabularyFile(LPCWSTR path, LPCWSTR, int intoActiveTree, int *root) {
    const std::u16string name = path ? path : u"";
    const cvplat::UniqueFile file(name.empty() ? nullptr : std::fopen(cvplat::Utf16ToUtf8(name).c_str(), "rb"));
    if (!file) {
        const std::u16string text =
            cvtext::Help("Messages/Errors/Failed to open file/Text as Help/Failed to open file:") + u" " + name;
        MessageBoxW(nullptr, text.c_str(), cvtext::Label(kErrorTitle).c_str(), MB_OK | MB_ICONERROR);
        return -1;
    }
    CWaitCursor wait;
    WebReadOwnership ownership(*this);
    CV_ERROR_STRUCT_T errors{};
    // The flag says how the trees take what is read; the file's own kind says how it is read: a vocabulary
    // beside a picture read as a language pack would bring nothing.
    const std::string lower = cvplat::Utf16ToUtf8(name.substr(name.find_last_of(u'.') + 1));
    const bool languagePack =
        intoActiveTree && (lower == "cvlp" || lower == "CVLP" || lower == "cvl" || lower == "CVL");
    CvDbE_ProcessXMLFile(languagePack ? kReadLanguagePack : kReadVocabulary, file.get(), nullptr, nullptr, 0, 0,
                         name.c_str(), 0, 0, &errors, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0,
                         Word(&m_AdditionalUserNames), 0, 0, 0, 0, 0, 0, m_Languages[LANG_UI].utf8,
                         Word(&ownership.record));
    // A vocabulary new to the catalogue has no root yet when the check pass ends: its namespace's URI
    // finds the root the load pass made.
    std::uint32_t loaded = ownership.Root();
    // The reader has moved the file position, so the file is wound back before its head is read
    // again. The buffer is then cut to the bytes really read, which keeps the filler zeros of a
    // short file out of the search.
    if (!loaded && std::fseek(file.get(), 0, SEEK_SET) == 0) {
        std::string head(kNamespaceScan, '\0');
        head.resize(std::fread(head.data(), 1, head.size(), file.get()));
        const std::string uri = NamespaceUriOf(head);
        loaded = uri.empty() ? 0 : CvDbs_GetRoot(uri.c_str());
    }
    if (root && loaded)
        *root = static_cast<int>(loaded);
    ShowAndFreeErrors(&errors, this);

    // Null when no root was found. DrawInAllTags accepts that and returns null, so the steps below
    // still run for a file that brought nothing.
    perTreenode *node = loaded ? CvDbu_GetTS(loaded) : nullptr;
    if (!intoActiveTree) {
        CvDbE_ProcessPointers(m_Languages[LANG_UI].utf8, FirstBase(*this), m_strLoggedInUser.c_str());
        GetDiscoveredTagsRoot();
        if (HTREEITEM item = DrawInAllTags(*this, node))
            AllTags(*this)->EnsureVisible(item);
    } else {
        // These two tables link the three metadata calls: RearrangeMetadataTrees fills them,
        // RefreshMetadataPanes uses them, and FreeNamePairTable comes last. They have to stay
        // intact while the trees are redrawn in between.
        char **first[8] = {};
        char **second[8] = {};
        RearrangeMetadataTrees(first, second);
        if (HTREEITEM item = DrawInAllTags(*this, node))
            AllTags(*this)->EnsureVisible(item);
        // The TagSet tree is put in again, so that its items show the names just read.
        CTreeCtrl *active = ActiveTree(*this);
        // The order matters: the items are saved before the subtree is cleared, put back from the
        // saved list, and only then is the list freed. A tree without a root item has nothing to
        // save and is left alone.
        if (HTREEITEM top = active ? active->GetRootItem() : nullptr) {
            CV_KWLIST_STRUCT_T saved{0, 0, 1, nullptr, nullptr};
            SaveTreeItems(active, top, 0, &saved, "sea0");
            CvDbu_ClearSubTree(active, top, 1, 1, 1, AllTags(*this), nullptr);
            RestoreTreeItems(this, active, top, AllTags(*this), &saved, nullptr, nullptr);
            CvMarkup_FreeKwAllocList(&saved);
        }
        RefreshMetadataPanes(first, second);
        FreeNamePairTable(first, second);
    }

    if (m_pTabView)
        m_pTabView->RefreshPane(0, 0, TRUE);
    // The pane shows its node again, as the loaded vocabulary now has it.
    if (m_pTagPropView)
        m_pTagPropView->ShowNodeProperties(m_pTagPropView->GetCurrentNode(), 0, 1, 0);
    // Stays -1 when there is no tab window yet or no tab is selected; the active tree view then
    // redraws the interface itself.
    const int tab = m_pTabView && m_pTabView->m_tabs.GetSafeHwnd() ? m_pTabView->m_tabs.GetCurSel() : -1;
    if (tab >= 0)
        DrawTapInterface(nullptr, 1, tab, this, 1, 1, 1);
    else if (m_pActiveTreeView)
        m_pActiveTreeView->RedrawTapFromStart();
    // Set to 0 before AppVocabRoot is asked, so that a root remembered from before the load is not
    // used again.
    m_nAppVocabRoot = 0;
    cvtips::AppVocabRoot(this);
    return 0;
}

// Each entry's value tells what its key is: 0 marks the path of a local file, anything else a
// vocabulary's URI to be loaded from the web. Null and empty keys are passed over, and one entry
// that fails does not stop the rest.
void CCorvaneDoc::UpdateVocabulary(CV_KWLIST_STRUCT_T *list, int, const char *, int flag) {
    if (!list)
        return;
    CV_KWLIST_STRUCT_T pointers{0, 0, 1, nullptr, nullptr};
    for (int i = 0; i < list->count; ++i) {
        const auto *key = reinterpret_cast<const char *>(list->keys[i]);
        if (!key || !*key)
            continue;
        std::uint32_t root = 0;
        if (list->values[i] == 0) {
            const std::u16string path = cvplat::Utf8ToUtf16(key);
            // Without a separator find_last_of gives npos, and adding 1 wraps to 0, so a bare file
            // name is its own title.
            const std::u16string title = path.substr(path.find_last_of(u"\\/") + 1);
            int loaded = 0;
            LoadVocabularyFile(path.c_str(), title.c_str(), 0, &loaded);
            root = static_cast<std::uint32_t>(loaded);
            if (!root)
                continue;
        } else {
            // A vocabulary already in the catalogue supplies its prefix from there; for one not
            // yet known the prefix is read out of the URI. If both leave it empty, null is passed
            // to the loader.
            char prefix[65] = {};
            if (const std::uint32_t found = CvDbs_GetRoot(key)) {
                CvDbE_GetPrefixName(0, key, found, prefix);
            } else {
                std::int32_t minorPosition = 0, minor = 0, major = 0, kind = 0;
                char user[65] = {};
                CvMarkup_GetURIInfo(key, minorPosition, minor, &major, prefix, user, &kind);
            }
            // The status bar is written to only while no splash screen is showing.
            if (!(m_pSplash && m_pSplash->GetSafeHwnd() && m_pSplash->IsWindowVisible()))
                if (auto *frame = dynamic_cast<CMainFrame *>(m_pMainFrame))
                    frame->GetStatusBar().SetPaneText(
                        0,
                        (cvtext::Help("Messages/Panes/Statusbar/Strings/Updating Vocabulary/Text as Help/Updating ") +
                         cvplat::Utf8ToUtf16(key))
                            .c_str(),
                        TRUE);
            // This result is not looked at: whether the load worked is judged by asking for the
            // root again afterwards.
            int webResult = 0;
            LoadVocabularyFromInternet(this, key, *prefix ? prefix : nullptr, 1, 0, nullptr, nullptr, 0, &webResult,
                                       flag);
            root = CvDbs_GetRoot(key);
        }
        if (root) {
            DrawInAllTags(*this, CvDbu_GetTS(root));
            CvDbE_AddPointersToList(root, &pointers, 0, "sptl");
        }
    }
    CvMarkup_FreeKwAllocList(&pointers);
}

// Returns 2 when the login returns 2, 1 when the vocabulary was read without errors, and 0 in the
// remaining cases. One request object serves two calls in turn, first the listing of what is
// published and then the vocabulary itself.
int CCorvaneDoc::FetchPublishedVocabularies(std::uint32_t root, int, LPCWSTR folder, void *) {
    // Called for its effect and not its result: the keyword is made if missing, even when the
    // checks below then end the call. While m_nAppVocabRoot is 0 it does nothing.
    ChildKeyword("languages", m_nAppVocabRoot);
    perTreenode *node = root ? CvDbu_GetTS(root) : nullptr;
    const std::size_t uiLength = std::strlen(m_Languages[LANG_UI].utf8);
    if (!node || (reinterpret_cast<std::uintptr_t>(node) & 7) != 0 || !folder || uiLength < 2 || uiLength > 32)
        return 0;

    auto request = std::make_unique<CCvWebXml>();
    const char *uri = CvDbu_GetURI(root);
    std::int32_t minorPosition = 0, minor = 0, major = 0, kind = 0;
    char name[65] = {}, publisher[65] = {};
    const bool versioned = uri && CvMarkup_GetURIInfo(uri, minorPosition, minor, &major, name, publisher, &kind);
    // Replaces the major revision that GetURIInfo gave with the two digits read from the URI
    // itself. A URI without such digits, or none at all, makes it 0, and both SetRevision(major,
    // ...) calls use this value.
    major = MajorRevision(uri);
    char prefix[65] = {};
    CvDbE_GetPrefixName(0, uri, root, prefix);
    request->SetURI("");
    if (versioned) {
        request->SetPublisher(publisher);
        request->SetRevision(major, -1);
    } else {
        // Any revision of the maker's own vocabulary of that prefix.
        request->SetPublisher("cv");
        request->SetRevision(-1, -1);
    }
    request->SetPrefix(prefix);
    request->SetKeywords("");

    // The login comes before either request, and only the result 2 ends the call; with other
    // results the requests are tried.
    if (LoginWithSavedCredentials(0, cvtext::Label(kLoginForDownloads) + ForumDomain(), nullptr) == 2)
        return 2;
    const std::u16string wide = cvplat::Utf8ToUtf16(prefix);
    // Shared by the listing and the vocabulary: an error in the listing alone is enough for the
    // call to return 0 and leave the recorded version and time unchanged.
    CV_ERROR_STRUCT_T errors{};
    request->SetType(ComponentTypeOfUriKind(kind));
    std::string listing;
    request->ListXmlString(listing);
    if (!listing.empty())
        ReadWebText(*this, listing, kReadListing, wide, &errors, nullptr);

    // The same request is used again, so publisher, prefix, URI and keywords carry over from the
    // listing. Only the type, language and revision are set anew.
    request->SetType(ComponentTypeOfUriKind(kind));
    request->SetLanguage("");
    request->SetRevision(major, 9999);
    std::string text;
    // The listing may already have left errors, so they are shown and freed on this way out too.
    if (request->LoadXmlString(text) != CVWEB_OK) {
        ShowAndFreeErrors(&errors, this);
        return 0;
    }
    WebReadOwnership ownership(*this);
    const char *keywordName = CvDbE_GetKeywordName(root);
    ReadWebText(*this, text, kReadDownloaded, cvplat::Utf8ToUtf16(keywordName ? keywordName : ""), &errors, &ownership);
    // Taken after the read, so that it is the record the read left on the node. It can be null,
    // and then no version or time is noted.
    auto *record = static_cast<CV_NAMESPACE_RECORD *>(node->namespace_record);
    if (record && (node->node_flags & kModuleRoot) && record->owning_module > 0)
        DrawInAllTags(*this, CvDbu_GetTS(static_cast<std::uint32_t>(record->owning_module)));

    int result = 0;
    // Has to be noted before ShowAndFreeErrors, which gives up the list it is judged by.
    const bool clean = errors.count == 0;
    ShowAndFreeErrors(&errors, this);
    if (clean) {
        if (record) {
            if (ownership.record.date)
                record->loaded_time = ownership.record.date;
            // The URI is asked for again, because the read may have changed the revision it names.
            // If it cannot be taken apart, the version noted before stays.
            const char *loadedUri = CvDbu_GetURI(root);
            std::int32_t loadedMajor = major, loadedMinor = 0, loadedKind = 0;
            char loadedName[65] = {}, loadedUser[65] = {};
            if (loadedUri && CvMarkup_GetURIInfo(loadedUri, minorPosition, loadedMinor, &loadedMajor, loadedName,
                                                 loadedUser, &loadedKind)) {
                record->loaded_version[0] = static_cast<std::uint16_t>(loadedMajor);
                record->loaded_version[1] = static_cast<std::uint16_t>(loadedMinor);
            }
        }
        result = 1;
    }
    // Redraws only a node that is already shown; one without an item is not added to the tree
    // here.
    if (node->all_tags_item)
        DrawInAllTags(*this, node);
    return result;
}

// Returns 2 for a language code that is not 2 to 16 characters long, -3 for a prefix part of 65 or
// more, and otherwise 0. A download that fails also gives 0, so 0 does not prove that a pack was
// read.
int CCorvaneDoc::LoadLanguagePack(int major, const char *prefixPart, const char *prefix, const char *publisher,
                                  const char *language, int forumId, int topicId) {
    auto request = std::make_unique<CCvWebXml>();
    request->SetPublisher(publisher ? publisher : "");
    request->SetURI("");
    request->SetRevision(-1, -1);
    request->SetPrefix(prefix ? prefix : "");
    request->SetForumId(forumId);
    request->SetTopicId(topicId);
    request->SetKeywords("");
    request->SetType(XML_TYPE_LANGUAGE_PACK);

    const std::size_t length = language ? std::strlen(language) : 0;
    if (length < 2 || length > 16)
        return 2;
    std::string code(language, std::min<std::size_t>(length, 63));
    // A regional code asks for its language's pack: "en-US" is "en".
    if (code.size() > 2 && code[2] == '-')
        code.resize(2);
    request->SetLanguage(code);

    const std::size_t partLength = prefixPart ? std::strlen(prefixPart) : 0;
    const std::size_t prefixLength = prefix ? std::strlen(prefix) : 0;
    if (partLength >= 65 || prefixLength >= 65)
        return -3;
    // The pack is asked for under both parts joined: "ann" and "birds" give "ann_birds". This
    // replaces the bare prefix set above.
    const std::string fullPrefix = std::string(prefixPart ? prefixPart : "") + "_" + (prefix ? prefix : "");
    request->SetPrefix(fullPrefix);
    request->SetRevision(major, 9999);
    std::string text;
    if (request->LoadXmlString(text) == CVWEB_OK) {
        CV_ERROR_STRUCT_T errors{};
        ReadWebText(*this, text, kReadLanguagePack, cvplat::Utf8ToUtf16(fullPrefix), &errors, nullptr);
        ShowAndFreeErrors(&errors, this);
    }
    return 0;
}

// Nothing and an empty text are different answers: nullopt means that the picture has no such
// particular, and callers use mere presence as a yes for "module" and "qualifier". Each lookup
// needs the one before it, so a missing namespace or keyword ends in nullopt as well.
std::optional<std::string> CvsiParticular(std::uint32_t image, const char *name) {
    const std::uint32_t root = CvDbs_GetRoot(kParticularsUri.c_str());
    const std::uint32_t particulars = root ? CvDbE_LookUpKeyword("particulars", root, CV_LOOKUP_UNDER, 0, 0) : 0;
    const std::uint32_t keyword = particulars ? CvDbE_LookUpKeyword(name, particulars, CV_LOOKUP_UNDER, 0, 0) : 0;
    const perTreenode *record = keyword ? CvDbu_GetTS(keyword) : nullptr;
    std::uint64_t value = 0;
    if (!record || CvDbE_GetParamFromDatabase(keyword, image, nullptr, &value, 0, -1, -1) <= 0)
        return std::nullopt;
    // Numbers have to be dealt with before the test of the lowest bit below: an odd number such as
    // 5 has that bit set and would be taken for a text kept in the vault.
    if (record->param_type == kSignedInteger || record->param_type == kUnsignedInteger)
        return std::to_string(static_cast<std::int32_t>(value));
    // A text the catalogue keeps in its vault is made resident for the copy.
    void *resident = nullptr;
    // The lowest bit marks a text that is not in memory; in an ordinary pointer to it the bit is
    // clear. Making it resident replaces the value with a pointer that this function has to free.
    if (value & 1) {
        if (CvDbe_MakeParamResident(&value, "mPr1") != 0)
            return std::nullopt;
        resident = reinterpret_cast<void *>(static_cast<std::uintptr_t>(value));
    }
    const auto *text = reinterpret_cast<const char *>(static_cast<std::uintptr_t>(value));
    // The text is copied before the resident memory is freed, since it points into that memory. A
    // text that was in memory already is not freed here.
    std::string copy = text ? text : "";
    if (resident)
        CvMarkup_Free(&resident);
    return copy;
}

// Folder "/pics" and file "bird.jpg" with the extension "cvtv" give "/pics/bird.cvtv"; only the
// part after the last dot is replaced, so "a.b.jpg" becomes "a.b.cvtv". The extension is not
// checked here: the caller has to limit it.
std::string CvsiCompanionPath(std::uint32_t image, const std::string &extension) {
    const char *folder = CvDbE_GetFolderName(image);
    const char *file = CvDbE_LookupImageFilename(image);
    if (!folder || !file)
        return {};
    std::string name = file;
    const std::size_t dot = name.rfind('.');
    name = (dot == std::string::npos ? name : name.substr(0, dot)) + "." + extension;
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + name;
}

// With queryOnly it answers whether the picture names something that can be installed, loading
// neither file nor download. The query still makes and types the particulars and, for a forum
// topic, asks the store for the namespace's root.
int CCorvaneDoc::InstallVocabularyFromCvsi(std::uint32_t image, int queryOnly, int moduleSelection) {
    const std::uint32_t particularsRoot = CvDbs_GetRoot(kParticularsUri.c_str());
    const std::uint32_t particulars = ChildKeyword("particulars", particularsRoot);
    if (!particulars)
        return 0;
    // A particular the catalogue did not know yet becomes a text parameter, so that a picture's metadata
    // reading keeps its value.
    for (const char *name : {"lang_published", "module", "module_root", "contributor_id", "namespace_uri",
                             "preferred_prefix", "qualifier", "forum_id", "topic_id", "extension"})
        if (perTreenode *record = CvDbu_GetTS(ChildKeyword(name, particulars)); record && record->param_type == 0) {
            // Typed as the reader types a text element of a vocabulary (the store's conversion is only for
            // the user's own tags).
            record->param_type = kTextParameter;
            record->data_type = kTextData;
        }
    const auto particular = [image](const char *name) { return CvsiParticular(image, name); };

    const std::optional<std::string> language = particular("lang_published");
    // Presence alone counts, whatever the value. A module must then also name its module_root, or
    // the installation ends with 0.
    const bool module = particular("module").has_value();
    std::uint32_t moduleRoot = 0;
    if (module) {
        const std::optional<std::string> path = particular("module_root");
        if (!path)
            return 0;
        // The path is turned into a list of keywords and its first one becomes the module's root.
        // An empty list leaves 0, which further down means that no owner is set.
        CV_KWLIST_STRUCT_T found{0, 0, 1, nullptr, nullptr};
        CvDbE_MakePathComponents(0, path->c_str(), "mKC3", 0, &found, 0, FirstBase(*this), 1, 0);
        moduleRoot = found.count > 0 ? static_cast<std::uint32_t>(found.keys[0]) : 0;
        CvMarkup_FreeKwList(&found);
    }
    const std::optional<std::string> contributor = particular("contributor_id");
    const std::optional<std::string> uri = particular("namespace_uri");
    if (!uri)
        return 0;
    // An empty URI refuses a query, while an installation can go on to the file beside the
    // picture. The forum way below requires a URI and a prefix in any case.
    if (uri->empty() && queryOnly)
        return 0;
    const std::optional<std::string> prefix = particular("preferred_prefix");
    const bool qualifier = particular("qualifier").has_value();
    const std::optional<std::string> forum = particular("forum_id");
    const std::optional<std::string> topic = particular("topic_id");
    if (!forum || !topic)
        return 0;
    const std::string extension = particular("extension").value_or("");
    const int forumId = std::atoi(forum->c_str());
    // Text that is not a number gives 0, just as "0" does, and a topic of 0 selects the file
    // beside the picture.
    const int topicId = std::atoi(topic->c_str());

    std::uint32_t root = 0;
    if (topicId == 0) {
        // The vocabulary file lies beside the picture, under the picture's name with the extension: an
        // extension of the four kinds only, so that the name stays in the picture's folder.
        static const char *const kExtensions[] = {"cvtv", "cvtvm", "cvtvq", "cvlp"};
        bool known = false;
        for (const char *candidate : kExtensions)
            known = known || extension == candidate;
        const std::string path = known ? CvsiCompanionPath(image, extension) : std::string();
        if (path.empty())
            return 0;
        if (queryOnly) {
            const cvplat::UniqueFile probe(std::fopen(path.c_str(), "rb"));
            return probe ? 1 : 0;
        }
        int loaded = 0;
        const std::u16string wide = cvplat::Utf8ToUtf16(path);
        LoadVocabularyFile(wide.c_str(), wide.c_str(), 1, &loaded);
        // The web is asked for the same URI even if the file brought no root. The answer still
        // depends on the file: without a root from it the call returns 0.
        int webResult = 0;
        LoadVocabularyFromInternet(this, uri->c_str(), prefix && !prefix->empty() ? prefix->c_str() : nullptr, 1, 0,
                                   nullptr, nullptr, 0, &webResult, 1);
        if (!loaded)
            return 0;
        root = static_cast<std::uint32_t>(loaded);
    } else {
        if (uri->empty() || !prefix || prefix->empty())
            return 0;
        // When both particulars are present, qualifier wins over module.
        const int vocabularyKind = qualifier ? CV_NS_QUALIFIER : module ? CV_NS_MODULE : CV_NS_VOCABULARY;
        const std::uint64_t now = CvMarkup_GetTimeString(nullptr, 0, 1, 0, 0);
        const bool languagePack = extension == "cvlp";
        const std::int32_t mode = (languagePack ? CV_NS_LOOKUP_ONLY : 0) | (vocabularyKind != 0 ? CV_NS_IMPORTED : 0);
        // The time goes in as two halves, the low 32 bits first: 0x0000000200000005 is passed as 5
        // and then 2.
        root = CvDbs_FindUniverseRootForNamespace(
            0, prefix->c_str(), uri->c_str(), mode, 0, vocabularyKind, static_cast<std::uint32_t>(now),
            static_cast<std::uint32_t>(now >> 32), nullptr, nullptr, &m_AdditionalUserNames);
        if (languagePack) {
            if (queryOnly)
                return 1;
            std::int32_t minorPosition = 0, minor = 0, major = 0, kind = 0;
            char name[65] = {}, user[65] = {};
            CvMarkup_GetURIInfo(uri->c_str(), minorPosition, minor, &major, name, user, &kind);
            if (LoadLanguagePack(major, user, name, contributor ? contributor->c_str() : nullptr,
                                 language ? language->c_str() : nullptr, forumId, topicId) == 0 &&
                m_pTagPropView)
                m_pTagPropView->ShowNodeProperties(m_pTagPropView->GetCurrentNode(), 0, 1, 0);
        } else {
            if (queryOnly)
                return 1;
            const std::u16string folder = FirstAttractorFolder(kDownloadedNamespaceFiles);
            // The result is not looked at; what follows goes by what the catalogue holds for the
            // root after the fetch.
            FetchPublishedVocabularies(root, 0, folder.c_str(), nullptr);
            perTreenode *node = root ? CvDbu_GetTS(root) : nullptr;
            auto *record = node ? static_cast<CV_NAMESPACE_RECORD *>(node->namespace_record) : nullptr;
            // Here -1 stands for a module not yet assigned, and only that is replaced. An owner
            // already recorded is kept, and a module root of 0 changes nothing.
            if (record && record->owning_module == -1 && moduleRoot)
                record->owning_module = static_cast<std::int32_t>(moduleRoot);
            perTreenode *owner = record && module && record->owning_module > 0
                                     ? CvDbu_GetTS(static_cast<std::uint32_t>(record->owning_module))
                                     : nullptr;
            if (owner) {
                CvDbE_EnsconceModule(node, 0, 0, 1);
                CTreeCtrl *active = ActiveTree(*this);
                // Nodes are put into the active tree only when the owning module already has an
                // item there to hang them under.
                if (active && owner->active_tree_item) {
                    CV_KWLIST_STRUCT_T selected{0, 0, 1, nullptr, nullptr};
                    perTreenode *description =
                        moduleSelection ? CvDbu_GetTS(static_cast<std::uint32_t>(moduleSelection)) : nullptr;
                    CvDbE_NavigateFromCVSIToModuleNode(node, description, &selected);
                    // When navigation picks no nodes, the vocabulary's own root is put in, so that
                    // the loop has at least one entry.
                    if (selected.count == 0)
                        CvMarkup_ModifyKwList(&selected, root, 1, CV_KW_APPEND, "cvsn");
                    for (int i = 0; i < selected.count; ++i)
                        CvDbE_PutTsInActiveTree(CvDbu_GetTS(static_cast<std::uint32_t>(selected.keys[i])),
                                                owner->active_tree_item, nullptr, active, AllTags(*this), 1, 1, 0,
                                                &m_AdditionalUserNames, 0, nullptr, m_Languages[LANG_UI].utf8, 0);
                    CvMarkup_FreeKwList(&selected);
                }
            }
        }
    }
    DrawInAllTags(*this, root ? CvDbu_GetTS(root) : nullptr);
    // Reached even when the download or its reading failed, so for a forum topic 1 means that the
    // installation was carried through, not that something new was read.
    return 1;
}

void CCorvaneDoc::OnGetDatabaseUpdates() {
    CWaitCursor wait;
    // The setting counts half hours with 24 as zero. A value of 35 leaves 11, which is 5 hours and
    // 30 minutes; 17 leaves -7, and since division rounds toward zero that is -3 hours and -30
    // minutes, both with the same sign.
    const int zone = m_nLocalTimeZone - 24;
    // Taken before the request goes out, so that updates published while it runs fall after the
    // stored date and are found next time.
    const std::uint64_t now = CvMarkup_GetTimeString(nullptr, 0, 1, zone / 2, 30 * (zone % 2));
    const std::string folder = cvplat::Utf16ToUtf8(FirstAttractorFolder(kDownloadedCvsis));
    char since[64] = {};
    CvMarkup_MakeDateA(m_nLastUpdateDate, m_nDateFormat, since, sizeof since, zone / 2, 30 * (zone % 2));

    // The result is not tested: the search is tried anyway, and its own error is what the user
    // gets to see.
    LoginWithSavedCredentials(2, cvtext::Label(kLoginForDownloads) + ForumDomain(), nullptr);
    auto request = std::make_unique<CCvWebXml>();
    std::string date = since;
    if (const CVWEB_ERR_T code = request->SearchInfoUpdate(folder, date); code != CVWEB_OK) {
        const std::u16string text =
            cvtext::Help(
                "Messages/Errors/Could not access database updates/Text as Help/Could not access database updates:") +
            u" " + std::u16string(CvWebErrStr(code));
        MessageBoxW(nullptr, text.c_str(), cvtext::Label(kErrorTitle).c_str(), MB_OK | MB_ICONERROR);
        // Leaves before the date is moved on, so that the next attempt asks from the same date
        // again.
        return;
    }
    m_nLastUpdateDate = now;
    CvDbE_SetLastUpdateDate(static_cast<std::uint32_t>(now), static_cast<std::uint32_t>(now >> 32));
    if (m_pMainFrame && m_pMainFrame->GetSafeHwnd()) {
        m_pMainFrame->Invalidate(FALSE);
        m_pMainFrame->UpdateWindow();
    }
    if (m_pFolderView && !folder.empty())
        m_pFolderView->AddFolderToList(cvplat::Utf8ToUtf16(folder), FALSE, FALSE, 0x400);
    const std::u16string downloads = FirstAttractorFolder(kDownloadedNamespaceFiles);
    // The application's own vocabulary is fetched first, then that of the particulars; a root of 0
    // is skipped.
    for (const std::uint32_t root : {cvtips::AppVocabRoot(this), CvDbs_GetRoot(kParticularsUri.c_str())}) {
        if (root)
            FetchPublishedVocabularies(root, 0, downloads.c_str(), nullptr);
    }
    // Done after the fetch, when the namespace may have only just arrived. CvsiParticular looks
    // this keyword up without making it and would otherwise report each particular as absent.
    ChildKeyword("particulars", CvDbs_GetRoot(kParticularsUri.c_str()));
}
