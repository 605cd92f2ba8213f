// CTagPropPublish: the publishing run. One pass makes the module's vocabulary XML (or one language pack),
// has the document sign it, and then saves it to a file the user chooses or posts it to the forum with its
// search-info picture. GUI thread; the web requests and the signing run inside it while the page is modal.
#include "vocabweb/tag_prop_publish.h"

#include "controls/confirm_changes_dlg.h"
#include "controls/xbutton_xp.h"
#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/file_replace.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/wait_cursor.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_moves.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_paths.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/language_packs.h"
#include "cvstore/param_model.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "cvstore/vocabulary_writer.h"
#include "cvweb/cvweb.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "shell/corvane_app.h"
#include "shell/cv_utils.h"
#include "tagtrees/tag_prop_view.h"
#include "vocabweb/catalogue_tips.h"
#include "vocabweb/web_vocabularies.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

// Turns the vocabulary of one tree node into signed XML and delivers it, either as a file on disk
// or as a forum post with a search-info picture. Publish reads the choices on the page and runs
// RunPass once, or once per language when only language packs are wanted. RunPass builds and signs
// the text, keeps it in PassState and hands over to SavePass or ForumPass. Those two return its
// codes: 1 goes on, 0 stops the run, 2 asks for the same pass again. The doco record is shared by
// all passes but points into strings of the current PassState, so its pointers are cleared before
// that state goes.
#define PUBLISH_KEY "Messages/Panes/Tag Properties/Publish/"

namespace {

namespace fs = std::filesystem;

// Room for a name of 64 characters and its terminator. NameOf cuts to the same length that the URI
// and user name buffers can hold.
constexpr std::size_t kNameRoom = 65;
constexpr std::uint32_t kDisplayPublishing = 0x1000;
constexpr CVWEB_ERR_T kAlreadyPresent = static_cast<CVWEB_ERR_T>(0x800000c8);
constexpr char kErrorTitle[] = "Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane Pixtrade: Error";
constexpr char kProcessingTitle[] =
    "Messages/Panes/All/Popups/Titles/Application Name Error in Processing/Corvane Pixtrade: Processing Error";
constexpr char kPostingError[] =
    PUBLISH_KEY "Errors/Communication Error/Text as Help/There was a problem posting to the server.";

// Copies the keyword's name into a string of its own, at most 64 characters long. Keyword 0 and a
// keyword without a name both give an empty string, so callers need no null test.
std::string NameOf(std::uint32_t keyword) {
    const char *name = keyword ? CvDbE_GetKeywordName(keyword) : nullptr;
    return name ? std::string(name).substr(0, kNameRoom - 1) : std::string();
}

// A buffer of the writers that frees its text with it.
struct XmlBuffer {
    // The tag is set in the body, after the member initializer has zeroed the struct. Text and
    // length therefore start out empty, and a buffer that no writer filled reads as having no
    // text.
    explicit XmlBuffer(const char *tag) { xml.tag = tag; }
    ~XmlBuffer() { CvMarkup_xml_free(xml.text); }
    // Copying is forbidden because two copies would hold the same text pointer and both
    // destructors would free it.
    XmlBuffer(const XmlBuffer &) = delete;
    XmlBuffer &operator=(const XmlBuffer &) = delete;
    bool HasText() const { return xml.text && xml.used > 0; }
    // The view points into the buffer and dies with it. RunPass copies it into pass.outgoing
    // before anything else uses the text.
    std::string_view Text() const { return HasText() ? std::string_view(xml.text, xml.used) : std::string_view(); }
    CV_XML_STRUCT_T xml{};
};

// The temporary file's name: only the keyword characters of the component prefix, so that no prefix can
// lead out of the log folder.
std::string SafeFileName(const std::string &prefix) {
    // Characters outside the set are dropped, not replaced: "a.b/c" becomes "abc". With dots and
    // slashes gone, the result is one plain name directly inside the log folder.
    std::string name;
    for (const char c : prefix)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            name += c;
    // A prefix made up entirely of dropped characters would leave no file name, and the path would
    // be the folder itself, so a fixed name stands in.
    return name.empty() ? std::string("component") : name;
}

// Writes the text to a file made exclusively in the folder, never through a link a stranger left there.
bool WriteTemporaryFile(const fs::path &path, std::string_view text, std::string &error) {
    // lstat looks at the entry itself, not at what a link points to, so the unlink below removes
    // the link and leaves its target alone. Other kinds of entry, such as a folder, stay, and the
    // exclusive open then fails with an error.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        ::unlink(path.c_str());
    // O_EXCL makes the open fail if the name has come back since the unlink, and O_NOFOLLOW
    // refuses a link. Mode 0600 lets only the user read the text while it waits to be posted.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // write may take less than it was given, so the loop goes on from what is done. With 10000
    // bytes of which 4096 are taken first, the next call offers the remaining 5904. An empty text
    // skips the loop and leaves an empty file.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A signal that arrives before anything was written is no failure; the same piece is
        // offered again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The message is taken before close and unlink, since either of them may change errno.
            // The half-written file is removed, so a false return leaves no partial text behind.
            error = std::strerror(errno);
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so the file counts as written only
    // after close has succeeded.
    if (::close(fd) != 0) {
        error = std::strerror(errno);
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

// The path with its file name's extension replaced by ".cvsi" (appended when it has none).
fs::path SearchInfoPath(fs::path path) {
    // The path comes in by value, so the caller's own path keeps its extension: "birds.cvtv" gives
    // "birds.cvsi" and "birds" gives "birds.cvsi" as well.
    return path.replace_extension(".cvsi");
}

// The temporary files of a forum pass go with it.
struct RemoveOnExit {
    std::vector<fs::path> paths;
    // The error code form of remove is used because a destructor must not throw. A file that was
    // never made is not an error, so both paths can be registered before either exists.
    ~RemoveOnExit() {
        std::error_code ec;
        for (const fs::path &p : paths)
            fs::remove(p, ec);
    }
};

} // namespace

// What one pass works with.
struct CTagPropPublish::PassState {
    // One time stamp, taken at the start of Publish, serves every pass, so all records written in
    // a run carry the same time.
    std::uint64_t runTime = 0;
    int languagePos = 0;
    std::uint32_t languageKeyword = 0;
    bool langPacksOnly = false;
    int content = 0;
    CV_KWLIST_STRUCT_T *languages = nullptr;
    CV_CVNS_DOCO_STRUCT_T *doco = nullptr;
    // Counts the repeats of this pass. It outlives the single RunPass call because Publish holds
    // the state outside its repeat loop, and ForumPass compares it with the limit.
    int alreadyPresent = 0;

    std::string uri, name, user, preferredPrefix, publisher, installPath, languageCode, fileTitle, componentPrefix;
    bool parsed = false;
    // ownedIndex is the position among the user's own names, and a negative value means the
    // vocabulary is not his. major and minor have meaning for a post only when parsed is set,
    // except that an unparsed vocabulary still passes minor on.
    std::int32_t major = 0, minor = 0, ownedIndex = -1;
    // The signed text, copied out of the writer's buffer. Both SavePass and ForumPass deliver
    // exactly these bytes.
    std::string outgoing;
    // Borrowed from RunPass, where the buffer is a local. It may be used only by what RunPass
    // calls, since the pointer outlives the buffer once RunPass returns.
    XmlBuffer *langDoc = nullptr;
};

// The forum number lies in an unsigned word of the record. The casts here and in SetLastForumId
// undo each other, so -1 comes back as -1.
std::int32_t CTagPropPublish::LastForumId(const CV_NAMESPACE_RECORD &record) {
    return static_cast<std::int32_t>(record.words[2]);
}

void CTagPropPublish::SetLastForumId(CV_NAMESPACE_RECORD &record, std::int32_t forumId) {
    record.words[2] = static_cast<std::uint32_t>(forumId);
}

// The 64-bit time is split because the record has 32-bit words: the low half is in words[3], the
// high half in word5. A time of 0x200000001 is kept as 1 and 2. SetLangPackTime must write the
// halves the same way.
std::uint64_t CTagPropPublish::LangPackTime(const CV_NAMESPACE_RECORD &record) {
    return static_cast<std::uint64_t>(record.words[3]) | (static_cast<std::uint64_t>(record.word5) << 32);
}

void CTagPropPublish::SetLangPackTime(CV_NAMESPACE_RECORD &record, std::uint64_t time) {
    record.words[3] = static_cast<std::uint32_t>(time);
    record.word5 = static_cast<std::uint32_t>(time >> 32);
}

// Shows the catalogue text and, when given, a further detail such as a server message. One space
// joins them unless the text is empty or already ends in a space, so keys with and without a
// closing space both read well.
void CTagPropPublish::ShowError(const char *textKey, const char *titleKey, const std::u16string &more) {
    std::u16string text = cvtext::Help(textKey);
    if (!more.empty())
        text += (text.empty() || text.back() == u' ' ? u"" : u" ") + more;
    MessageBoxW(GetSafeHwnd(), text.c_str(), cvtext::Label(titleKey).c_str(), MB_OK | MB_ICONERROR);
}

// Runs the whole publication and returns 1 when every pass ended with 1, else 0. Without a
// document or with a pointer that is no node record, it returns before the page is touched.
int CTagPropPublish::Publish(perTreenode *pNode) {
    int hours = 0, minutes = 0;
    SplitTimeZoneIndex(m_pDoc ? m_pDoc->m_nLocalTimeZone.load() : 24, hours, minutes);
    const std::uint64_t runTime = CvMarkup_GetTimeString(nullptr, 0, 1, hours, minutes);
    if (!pNode || !IsNodeRecord(reinterpret_cast<LPARAM>(pNode)) || !m_pDoc)
        return 0;
    SetNode(pNode, 0, 1);

    // The choice of packs, languages and content is read once, before the first pass, and handed
    // on in PassState. All passes of one run therefore work from the same settings.
    const bool langPacksOnly = m_wndLangPacksOnly.GetCheck() == BST_CHECKED;
    const bool withLanguages = m_wndLanguageCheck.GetCheck() == BST_CHECKED;
    CV_KWLIST_STRUCT_T languages{0, 0, 1, nullptr, nullptr};
    // Frees the list on each way out of Publish, including the early returns. The passes merely
    // borrow the list through PassState.
    struct ListOwner {
        CV_KWLIST_STRUCT_T &list;
        ~ListOwner() { CvMarkup_FreeKwList(&list); }
    } languagesOwner{languages};
    if (withLanguages) {
        // No selected row means all languages: with five rows and none selected, five are
        // appended; with two selected, just those two. The key is the language's keyword and the
        // value its row.
        const bool anySelected = m_languageModel.GetSelCount() > 0;
        for (int row = 0; row < m_languageModel.GetCount(); ++row)
            if (!anySelected || m_languageModel.GetSel(row) > 0)
                CvMarkup_ModifyKwList(&languages, static_cast<std::uintptr_t>(m_languageModel.GetItemData(row)),
                                      static_cast<std::uintptr_t>(row), CV_KW_APPEND, "pbln");
    }
    // Stays 0 unless languages are included and one of the three choices is checked. The value
    // goes to the XML writer and the picture, and in RunPass 0 also bars a vocabulary that is not
    // the user's from being posted.
    int content = 0;
    if (withLanguages)
        content = m_wndCompleteLangPack.GetCheck() == BST_CHECKED ? 1
                  : m_wndNonReference.GetCheck() == BST_CHECKED   ? 2
                  : m_wndEditsOnly.GetCheck() == BST_CHECKED      ? 3
                                                                  : 0;
    // Language packs with no language would publish nothing and still say "Done".
    if (langPacksOnly && languages.count == 0) {
        ShowError(PUBLISH_KEY "Errors/No Language/Text as Help/Choose the languages whose language packs to publish.",
                  kErrorTitle);
        return 0;
    }

    // Shared by all passes: the forum and topic numbers set by one pass remain until the next sets
    // its own. Its text pointers do not, because they refer to strings inside PassState.
    CV_CVNS_DOCO_STRUCT_T doco{};
    // Three languages in packs-only mode give three passes, each for one language. Otherwise a
    // single pass carries the entire language list.
    const int passes = langPacksOnly ? languages.count : 1;
    for (int i = 0; i < passes; ++i) {
        // A new state for each language restarts the count of repeats and leaves no text of the
        // previous language behind.
        PassState pass;
        pass.runTime = runTime;
        pass.languagePos = i;
        pass.languageKeyword = langPacksOnly ? static_cast<std::uint32_t>(languages.keys[i]) : 0;
        pass.langPacksOnly = langPacksOnly;
        pass.content = content;
        pass.languages = &languages;
        pass.doco = &doco;
        int result;
        // "Component already present": the vocabulary was reloaded with a new version; the pass goes again.
        while ((result = RunPass(pNode, pass)) == 2)
            ++pass.alreadyPresent;
        // The record's texts were the pass's own.
        doco.preferred_prefix = nullptr;
        // Cleared before the result is tested, so that neither the next pass nor an early return
        // leaves a pointer to strings that are about to be destroyed.
        doco.namespace_uri = nullptr;
        if (result == 0)
            return 0;
    }

    if (m_pDoc->m_pTagPropView && m_pCurrentNode)
        m_pDoc->m_pTagPropView->ShowNodeProperties(reinterpret_cast<LPARAM>(m_pCurrentNode), 1, 1, 0);
    // Reached only when no pass stopped the run. A stopped run keeps the button's former text.
    m_wndCancel.SetWindowText(PageLabel("Buttons/Done").c_str());
    return 1;
}

// 1 the pass ended, 0 the run stops, 2 the pass must run again.
int CTagPropPublish::RunPass(perTreenode *pNode, PassState &pass) {
    // Read from the node again on each call, because a repeated pass comes after a reload that may
    // have brought a new version. A node without a URI stops the run.
    const char *uri = CvDbu_GetURI(pNode->keyword);
    if (!uri || !*uri)
        return 0;
    pass.uri = uri;
    CV_KWLIST_STRUCT_T *bases = &m_pDoc->m_AdditionalUserNames;
    pass.ownedIndex = CvMarkup_IsUserOwned(uri, bases);
    {
        // The versions are set back to 0 first because a repeated pass reuses the same state. Only
        // a return of 1 counts as parsed; the name and user buffers start empty, so the fallbacks
        // below can tell that nothing was found.
        std::int32_t position = 0, kind = 0;
        char name[kNameRoom] = {}, user[kNameRoom] = {};
        pass.major = 0;
        pass.minor = 0;
        pass.parsed = CvMarkup_GetURIInfo(uri, position, pass.minor, &pass.major, name, user, &kind) == 1;
        pass.name = name;
        pass.user = user;
    }
    // Without a name in the URI the effective parent's keyword supplies it, or the node's own
    // keyword if there is no such parent.
    if (pass.name.empty()) {
        const std::string firstBase = FirstUserBase();
        perTreenode *parent =
            CvDbE_GetEffectiveParentTS(pNode->keyword, nullptr, firstBase.empty() ? nullptr : firstBase.c_str());
        pass.name = NameOf(parent ? parent->keyword : pNode->keyword);
    }
    if (pass.user.empty())
        pass.user = "cv";
    std::uint32_t prefixKeyword = 0, uriKeyword = 0;
    CvDbE_GetNamespaceSupport(pNode->keyword, &prefixKeyword, &uriKeyword);
    pass.preferredPrefix = NameOf(prefixKeyword);
    // The record takes the address, not a copy. pass.preferredPrefix must not change from here
    // until Publish clears the pointer.
    pass.doco->preferred_prefix = pass.preferredPrefix.data();

    CWaitCursor wait;
    pass.publisher = GetPublisherId(pNode, IsModerator());
    ShowLoginStatus();
    pNode->display_flags &= ~kDisplayPublishing;

    // These three live until RunPass returns, which covers SavePass and ForumPass because both are
    // called from here. The language document is passed on by pointer, as the picture needs it
    // later.
    XmlBuffer vocabulary("pbvx"), langPack("pblx"), langDoc("pbld");
    pass.langDoc = &langDoc;
    CvDb_MakeNamespaceXmlFromUniverse(&vocabulary.xml, &langPack.xml, 0, uri, pNode->keyword, 1, pass.content,
                                      pass.languages, pass.langPacksOnly ? 1 : 0, pass.doco, &langDoc.xml,
                                      pass.languagePos);
    // The writer keeps a pointer to the URI text; this pass's copy outlives its use.
    pass.doco->namespace_uri = pass.uri.data();
    // Only the buffer that will be delivered is tested. The other one may be empty without harm to
    // the pass.
    if (!(pass.langPacksOnly ? langPack : vocabulary).HasText()) {
        ShowError(PUBLISH_KEY "Errors/Failed/Text as Help/Could not create the XML", kErrorTitle);
        return 0;
    }

    // Only a module has an install path: the path of the node that owns it. Without an owner, or
    // if no path can be made, the string stays empty and the pass goes on.
    if (pNode->node_flags2 & CV_NF2_IS_MODULE) {
        const auto *record = static_cast<const CV_NAMESPACE_RECORD *>(pNode->namespace_record);
        perTreenode *at = record && record->owning_module > 0
                              ? CvDbu_GetTS(static_cast<std::uint32_t>(record->owning_module))
                              : nullptr;
        if (char *path = at ? CvDb_CreatePath(at, "pbip", 1) : nullptr) {
            pass.installPath = path;
            // CvDb_CreatePath hands over a block that the caller must free. The text is already
            // copied into the state, and CvMarkup_Free wants the address of a void pointer, hence
            // the extra variable.
            void *block = path;
            CvMarkup_Free(&block);
        }
    }

    // Only the text this pass sends is signed: the other one holds no more than its frame, which has no
    // element to sign.
    XmlBuffer &sent = pass.langPacksOnly ? langPack : vocabulary;
    // Only kLocalSave signs as local. kLocalSigned and 0 are saved to a file as well, yet are
    // signed with the same flag as a forum post.
    const int local = m_nDestination == kLocalSave ? 1 : 0;
    char checksum[42] = {};
    const int signedResult = m_pDoc->SignFile(&sent.xml, checksum, sizeof checksum, 0, nullptr, 0, local, 0,
                                              pass.publisher.c_str(), nullptr);
    // An unsigned vocabulary is never sent or saved as if signed.
    if (signedResult != 0) {
        ShowError(PUBLISH_KEY "Errors/Signing Failed/Text as Help/The vocabulary could not be signed.", kErrorTitle);
        return 0;
    }

    // Copied after signing, so that it holds whatever SignFile did to the buffer. A copy made
    // earlier would be the unsigned text.
    pass.outgoing = std::string(sent.Text());
    if (pass.langPacksOnly) {
        char code[11] = {};
        const std::uint32_t languagesRoot = CvDbE_LookUpKeyword("languages", cvtips::AppVocabRoot(m_pDoc), 0, 0, 1);
        CvDb_MakeLangA(pass.languageKeyword, code, sizeof code, languagesRoot, 0, nullptr);
        pass.languageCode = code;
        // For user "jo", name "birds" and code "de" the title is "jo_birds_de" and the component
        // prefix "jo_birds". A vocabulary of the same user has the prefix "birds" alone.
        pass.fileTitle = pass.user + "_" + pass.name + "_" + pass.languageCode;
        pass.componentPrefix = pass.user + "_" + pass.name;
    } else {
        pass.fileTitle = pass.user + "_" + pass.name + "_not_used";
        pass.componentPrefix = pass.name;
    }

    // All three of these destinations end in a file. Anything else goes on to the forum.
    if (m_nDestination == kLocalSave || m_nDestination == kLocalSigned || m_nDestination == 0)
        return SavePass(pNode, pass);
    // Plain content, without a language choice, may be posted only for a vocabulary the user owns.
    // The return of 1 ends just this pass, so a run over several languages is not broken off here.
    if (pass.content == 0 && pass.ownedIndex < 0) {
        MessageBoxW(
            GetSafeHwnd(),
            cvtext::Help(PUBLISH_KEY "Errors/Not owned vocabulary/Text as Help/Not owned vocabulary").c_str(),
            cvtext::Label("Messages/Panes/All/Popups/Titles/Application Name Incorrect Input/Corvane Pixtrade").c_str(),
            MB_OK | MB_ICONWARNING);
        return 1;
    }
    return ForumPass(pNode, pass);
}

// Finds out whether the component already has a post, posts or edits it, then makes and uploads
// the picture. The order is fixed: the picture needs the topic number, which is known only after
// the post.
int CTagPropPublish::ForumPass(perTreenode *pNode, PassState &pass) {
    // A post needs a forum: without one nothing is sent.
    if (m_nChosenForumId < 0) {
        ShowError(PUBLISH_KEY "Errors/No Forum/Text as Help/Choose the forum to publish to.", kErrorTitle);
        return 0;
    }
    const bool isModule = (pNode->node_flags2 & CV_NF2_IS_MODULE) != 0;
    const bool isQualifier = (pNode->node_flags2 & CV_NF2_IS_QUALIFIER) != 0;
    CCvWebXml xml;
    xml.SetPrefix(pass.componentPrefix.empty() ? pass.name : pass.componentPrefix);

    // The component's description.
    std::string publisher = pass.langPacksOnly ? pass.publisher : pass.parsed ? pass.user : std::string("cv");
    if (pass.parsed && pass.ownedIndex < 0) {
        // Not the user's vocabulary: his first identity publishes.
        char first[kNameRoom] = {};
        // Without any saved name the buffer stays empty, and the component is sent with an empty
        // publisher.
        if (m_pDoc->m_AdditionalUserNames.count > 0)
            CvMarkup_GetUsernameI(&m_pDoc->m_AdditionalUserNames, 0, first, sizeof first);
        publisher = first;
    }
    xml.SetPublisher(publisher);
    // A URI that did not parse yields no dependable user, name and version, so the full URI goes
    // along to identify the vocabulary.
    if (!pass.parsed && !pass.langPacksOnly)
        xml.SetURI(pass.uri);
    // A language pack belongs to the major version alone: for version 2.5 it is posted as 2.0. A
    // vocabulary keeps its minor number.
    const std::int32_t major = pass.parsed ? pass.major : 0;
    const std::int32_t minor = pass.langPacksOnly ? 0 : pass.minor;
    xml.SetRevision(major, minor);
    // Qualifier before module, as the files are named.
    XML_TYPE type = XML_TYPE_TAG_VOCABULARY;
    if (pass.langPacksOnly)
        type = XML_TYPE_LANGUAGE_PACK;
    else if (isQualifier)
        type = XML_TYPE_QUALIFIER;
    else if (isModule)
        type = XML_TYPE_MODULE;
    xml.SetType(type);
    xml.SetLanguage(pass.langPacksOnly ? pass.languageCode : std::string());

    const fs::path logRoot = fs::path(CvMarkup_GetLogRoot() ? CvMarkup_GetLogRoot() : "");
    const fs::path temporary = logRoot / SafeFileName(pass.componentPrefix);
    const fs::path searchInfo = SearchInfoPath(temporary);
    // Set up before the first write, so that every return below removes both files. The language
    // passes of one vocabulary share the same file names, and each starts without the files of the
    // one before.
    RemoveOnExit cleanup{{temporary, searchInfo}};
    std::string writeError;
    // The result is not looked at here. If the folder could not be made, opening the temporary
    // file fails and that error is shown.
    std::error_code made;
    if (!logRoot.empty())
        fs::create_directories(logRoot, made);
    if (logRoot.empty() || !WriteTemporaryFile(temporary, pass.outgoing, writeError)) {
        ShowError(kPostingError, kProcessingTitle, cvplat::Utf8ToUtf16(writeError));
        return 0;
    }

    // The post to update.
    std::string description;
    std::int32_t forum = -1;
    // Shows the server's text for the code, if there is one, and gives 0 so that a caller can
    // return it directly and stop the run.
    const auto failedQuery = [this](CVWEB_ERR_T code) {
        ShowError(kPostingError, kProcessingTitle, CvWebErrStr(code) ? CvWebErrStr(code) : u"");
        return 0;
    };
    if (pass.langPacksOnly) {
        if (const CVWEB_ERR_T code = xml.QueryPosted(description); code != CVWEB_OK)
            return failedQuery(code);
        xml.GetForumId(forum);
        // A post in another forum is left as it is, and the chosen forum gets a new topic. Within
        // the same forum an existing description means there is a post to edit.
        if (m_nChosenForumId != forum) {
            xml.NewForumDestination();
            xml.SetForumId(m_nChosenForumId);
            xml.SetPostMode("newtopic");
        } else {
            xml.SetPostMode(description.empty() ? "newtopic" : "editpost");
        }
    } else {
        xml.SetForumId(m_nChosenForumId);
        // Two lookups are made: d1 and f1 for the exact revision, d0 and f0 for minor 0 of the
        // same major version. If both lie in the same forum and d1 has text, the exact revision is
        // the post to update.
        std::string d1, d0;
        std::int32_t f1 = -1, f0 = -1;
        if (const CVWEB_ERR_T code = xml.QueryPosted(d1); code != CVWEB_OK)
            return failedQuery(code);
        xml.GetForumId(f1);
        xml.SetRevision(major, 0);
        if (const CVWEB_ERR_T code = xml.QueryPosted(d0); code != CVWEB_OK)
            return failedQuery(code);
        xml.GetForumId(f0);
        if ((minor > 0 && f0 != f1) || d1.empty()) {
            // The post may live under an older minor revision.
            forum = 0;
            // Goes down from the next lower minor and stops at the first revision with a post in a
            // forum. For 2.4 it asks for 2.3, 2.2 and 2.1; revision 2.0 was already asked for
            // above. For minor 0 or 1 the loop does not run and forum stays 0.
            for (std::int32_t m = minor - 1; m >= 1; --m) {
                xml.SetRevision(major, m);
                if (const CVWEB_ERR_T code = xml.QueryPosted(description); code != CVWEB_OK)
                    return failedQuery(code);
                xml.GetForumId(forum);
                if (!description.empty() && forum != -1)
                    break;
            }
        } else {
            description = d1;
            forum = f1;
        }
        // The lookups changed the revision held by xml. Without this line the post would go out
        // under the last version asked for.
        xml.SetRevision(major, minor);
        if (m_nChosenForumId != forum) {
            xml.NewForumDestination();
            xml.SetForumId(m_nChosenForumId);
            xml.SetPostMode("newtopic");
        } else {
            xml.SetPostMode(description.empty() ? "newtopic" : "editpost");
        }
    }
    std::string message;
    // True in the same cases that chose "editpost" above, so an edit keeps the text the post
    // already has. A new topic gets one of the fixed sentences.
    if (!description.empty() && m_nChosenForumId == forum) {
        message = description;
    } else if (pass.langPacksOnly) {
        message = "This is a lang pack publish posting.";
    } else if (isQualifier) {
        message = "This is a qualifier vocabulary.";
    } else if (isModule) {
        message = "This is a module which installs at " + pass.installPath + "\n";
    } else {
        message = "This is a standard vocabulary.";
    }

    const CVWEB_ERR_T posted = xml.PostXml(message, temporary.string(), searchInfo.string());
    if (posted == kAlreadyPresent) {
        // alreadyPresent holds the repeats made so far. If the limit were 3, the pass would run
        // four times in all, and the fourth refusal would be shown as an error.
        if (pass.alreadyPresent >= kMaxAlreadyPresentRepeats) {
            ShowError(kPostingError, kProcessingTitle, CvWebErrStr(posted) ? CvWebErrStr(posted) : u"");
            return 0;
        }
        const std::u16string status =
            cvtext::Help("Messages/Panes/Statusbar/Strings/Updating Vocabulary/Text as Help/Updating ") + u" " +
            cvplat::Utf8ToUtf16(pass.uri);
        m_pDoc->SetStatusText(status.c_str());
        int webResult = 0;
        // Fetches the newer version before the pass is tried again. Its result does not decide
        // anything here: if the reload changed nothing, the server refuses again and the count
        // above ends the loop.
        LoadVocabularyFromInternet(m_pDoc, pass.uri.c_str(), pass.name.c_str(), 0, 0, nullptr, nullptr, 0, &webResult,
                                   0);
        CvDbE_AddingNode(pNode, 1, nullptr, nullptr, nullptr, 0);
        SetNode(m_pCurrentNode, 2, 1);
        return 2;
    }
    if (posted != CVWEB_OK) {
        ShowError(kPostingError, kProcessingTitle, CvWebErrStr(posted) ? CvWebErrStr(posted) : u"");
        return 0;
    }
    auto *record = static_cast<CV_NAMESPACE_RECORD *>(pNode->namespace_record);
    // The record is changed only after the post has succeeded, so a refused post leaves the node
    // as it was. Language packs do not alter the vocabulary's own version or its exported flag.
    if (!pass.langPacksOnly) {
        pNode->node_flags |= CV_NF_EXPORTED;
        // The store holds the version just posted.
        if (record) {
            record->loaded_version[0] = static_cast<std::uint16_t>(major);
            record->loaded_version[1] = static_cast<std::uint16_t>(minor);
        }
        xml.SetRevision(major, minor);
    }

    std::string again;
    // Asks once more because a new topic gets its number from the server. That number becomes
    // topic_id in the record from which the picture is made.
    xml.QueryPosted(again);
    std::int32_t postId = -1;
    xml.GetPost(postId);
    pass.doco->forum_id = m_nChosenForumId;
    pass.doco->topic_id = postId;
    pass.doco->namespace_uri = pass.uri.data();
    xml.SetForumId(m_nChosenForumId);
    std::string postedBy;
    xml.GetPublisher(postedBy);

    XmlBuffer work("pbcv");
    const int pictured = MakeSearchInfoPicture(pass.doco, pass.content, cvplat::Utf8ToUtf16(searchInfo.string()),
                                               &work.xml, &pass.langDoc->xml, 0, pass.publisher,
                                               pass.langPacksOnly ? 1 : 0, m_pDoc->m_Languages[LANG_UI].utf8);
    // Without a picture nothing is uploaded and the code stays CVWEB_OK. The two failures are
    // therefore tested apart further down.
    const CVWEB_ERR_T uploaded = pictured ? xml.SearchInfoUpload(searchInfo.string()) : CVWEB_OK;
    if (pictured && uploaded == CVWEB_OK) {
        // The private box changes only the wording here, "uploaded" instead of "published". The
        // success text appears as the window's own text, not in a message box.
        const bool privateForum = m_wndPrivate.GetCheck() == BST_CHECKED;
        const char *key = pass.langPacksOnly
                              ? (privateForum ? "Messages/Panes/Tag Properties/Popups/lang successfully uploaded/Text "
                                                "as Help/The lang pack was successfully uploaded."
                                              : "Messages/Panes/Tag Properties/Popups/lang successfully published/"
                                                "Text as Help/The lang pack was successfully published.")
                              : (privateForum ? "Messages/Panes/Tag Properties/Popups/successfully uploaded/Text as "
                                                "Help/The vocabulary was successfully uploaded."
                                              : "Messages/Panes/Tag Properties/Popups/successfully published/Text as "
                                                "Help/The vocabulary was successfully published.");
        SetWindowText(cvtext::Help(key).c_str());
    }
    // The post exists whatever the picture and its upload gave: a retry edits it.
    if (!pass.langPacksOnly && record) {
        // These fields note the time, forum and version of the post for later use. They are
        // written before SetNode below, so that the page is set up from the new values.
        SetLastPublishedTime(*record, pass.runTime);
        SetLastForumId(*record, m_nChosenForumId);
        record->version4[0] = static_cast<std::uint16_t>(major);
        record->version4[1] = static_cast<std::uint16_t>(minor);
    }
    SetNode(pNode, 2, 0);
    if (!pictured)
        return 0;
    if (uploaded != CVWEB_OK) {
        // The run stops although the post itself stands; the record above already says so.
        ShowError("Messages/Panes/Tag Properties/Popups/Problem publishing/Text as Help/There was a problem "
                  "publishing. Error: ",
                  kErrorTitle, CvWebErrStr(uploaded) ? CvWebErrStr(uploaded) : u"");
        return 0;
    }
    return 1;
}

// Asks for a file name, writes the signed text there and puts the search-info picture beside it.
// Cancelling returns 1 like a save, so a run over several languages goes on with the next one.
int CTagPropPublish::SavePass(perTreenode *pNode, PassState &pass) {
    const bool isModule = (pNode->node_flags2 & CV_NF2_IS_MODULE) != 0;
    const bool isQualifier = (pNode->node_flags2 & CV_NF2_IS_QUALIFIER) != 0;
    // A language pack is offered its title, such as "jo_birds_de". A parsed URI offers what
    // follows its last slash, and one without a slash is offered whole, because npos + 1 wraps to
    // 0.
    std::string defaultName = pass.componentPrefix;
    if (pass.langPacksOnly)
        defaultName = pass.fileTitle;
    else if (pass.parsed)
        defaultName = pass.uri.substr(pass.uri.rfind('/') + 1);

    // What differs between the four kinds of file: the extension, the dialog's filter and title,
    // and the attractor number whose folder the dialog starts in.
    struct Kind {
        const char16_t *extension, *filter;
        const char *title;
        int attractor;
    };
    static constexpr Kind kLangPack{u"cvlp", u"Corvane lang pack file (*.cvlp)|*.cvlp||",
                                    "Messages/Dialogs/File/Save Language Pack/Titles/Save Language Package", 29};
    static constexpr Kind kQualifier{
        u"cvtvq", u"Corvane tag vocabulary qualifier file (*.cvtvq)|*.cvtvq||",
        "Messages/Dialogs/File/Save Tag Vocabulary Qualifier/Titles/Save Tag Vocabulary Qualifier", 22};
    static constexpr Kind kModule{u"cvtvm", u"Corvane tag vocabulary module file (*.cvtvm)|*.cvtvm||",
                                  "Messages/Dialogs/File/Save Tag Vocabulary Module/Titles/Save Tag Vocabulary Module",
                                  22};
    static constexpr Kind kVocabulary{u"cvtv", u"Corvane tag vocabulary file (*.cvtv)|*.cvtv||",
                                      "Messages/Dialogs/File/Save Tag Vocabulary/Titles/Save Tag Vocabulary", 22};
    // Tests qualifier before module, as ForumPass does, so a node with both flags gets the same
    // type on disk and on the forum.
    const Kind &kind = pass.langPacksOnly ? kLangPack : isQualifier ? kQualifier : isModule ? kModule : kVocabulary;
    CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(kind.attractor);

    std::u16string path;
    // Runs until the user picks a free name, agrees to replace a file, or cancels. An answer other
    // than IDOK or IDCANCEL to the question brings the file dialog back.
    for (;;) {
        // No overwrite prompt of the dialog's own: the page asks itself, below.
        CFileDialog dialog(FALSE, kind.extension, cvplat::Utf8ToUtf16(defaultName).c_str(), 0, kind.filter, this);
        dialog.m_title = cvtext::Label(kind.title);
        if (attractor && attractor->folder_path)
            dialog.m_initialDir = attractor->folder_path;
        if (dialog.DoModal() != IDOK)
            return 1;
        path = dialog.GetPathName();
        std::error_code ec;
        if (path.empty())
            return 1;
        // The error code form does not throw. If the check itself fails, the name counts as free,
        // and a real obstacle shows up when the file is written.
        if (!fs::exists(fs::path(cvplat::Utf16ToUtf8(path)), ec))
            break;
        CConfirmChangesDlg ask(this);
        ask.m_bHideCheckBox = TRUE;
        ask.m_strQuestion = cvtext::Help("Messages/App Usage/Next Steps/File Access/Part1 as Help/The file") + u" \"" +
                            cvplat::Utf8ToUtf16(fs::path(cvplat::Utf16ToUtf8(path)).filename().string()) + u"\" " +
                            cvtext::Help("Messages/App Usage/Next Steps/File Access/Part2 as Help/already exists. Do "
                                         "you want to overwrite it?");
        ask.m_strYes = cvtext::Label("Messages/App Usage/Next Steps/Button Captions/Replace");
        ask.m_strNo = cvtext::Label("Messages/App Usage/Next Steps/Button Captions/Cancel");
        const INT_PTR answer = ask.DoModal();
        if (answer == IDOK)
            break;
        if (answer == IDCANCEL)
            return 1;
    }

    const fs::path target(cvplat::Utf16ToUtf8(path));
    {
        // The three steps stop at the first failure, and ec then holds its reason for the message.
        // The inner block ends the writer before the folder is refreshed and the picture is made.
        cvplat::ReplacingFileWriter writer(target);
        std::error_code ec;
        if (!writer.Open(ec) || !writer.Write(pass.outgoing.data(), pass.outgoing.size(), ec) || !writer.Commit(ec)) {
            ShowError(PUBLISH_KEY "Errors/File Access Error/Text as Help/The file could not be written:",
                      kProcessingTitle, path + u" (" + cvplat::Utf8ToUtf16(ec.message()) + u")");
            return 0;
        }
    }
    // The attractor keeps a folder: the one the file went into, never the file itself.
    const std::u16string folder = cvplat::Utf8ToUtf16(target.parent_path().string());
    RefreshFolderInTrees(m_pDoc, attractor, folder.c_str(), nullptr);

    // Packs and vocabularies keep separate times, so saving a pack does not make the vocabulary
    // look newly published. The last forum and the published version are left alone, since nothing
    // was posted.
    if (auto *record = static_cast<CV_NAMESPACE_RECORD *>(pNode->namespace_record)) {
        if (pass.langPacksOnly)
            SetLangPackTime(*record, pass.runTime);
        else
            SetLastPublishedTime(*record, pass.runTime);
    }
    // The record is shared by the passes and goes into the picture. Zeros say that this copy has
    // no forum post.
    pass.doco->forum_id = 0;
    pass.doco->topic_id = 0;
    pass.doco->namespace_uri = pass.uri.data();

    XmlBuffer work("pbcv");
    // The picture takes the saved file's name with ".cvsi", next to it. If it cannot be made, the
    // saved file stays but the result is 0, which stops the run.
    return MakeSearchInfoPicture(pass.doco, pass.content, cvplat::Utf8ToUtf16(SearchInfoPath(target).string()),
                                 &work.xml, &pass.langDoc->xml, m_nDestination == kLocalSave ? 1 : 0, pass.publisher,
                                 pass.langPacksOnly ? 1 : 0, m_pDoc->m_Languages[LANG_UI].utf8)
               ? 1
               : 0;
}
