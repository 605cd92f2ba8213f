// CCorvaneDoc: the File menu's Open, Import and Save commands, the catalogue's XML import, and the files the
// document writes without a dialog (the numbered tag-set copies and the play list). GUI thread.
#include "document/corvanedoc.h"

#include "document/catalogue_text.h"
#include "document/corvanedoc_internal.h"
#include "metadata/chart_lists.h"
#include "res/active_tree_commands.h"
#include "res/tag_tree_commands.h"
#include "shell/cv_utils.h"
#include "tagging/tabview.h"
#include "tagging/tag_set_view.h"
#include "tagtrees/tag_tree_view.h"

#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/scan.h"
#include "cvmarkup/uris.h"
#include "cvplatform/fd_io.h"
#include "cvplatform/file_replace.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/catalogue_xml.h"
#include "cvstore/metadata_packet.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/xml_reader.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Moves catalogue data, tag sets and metadata between files and the store. Commands that need a
// path ask for it through AskFile, and an empty path means a cancelled dialog and ends the
// command. The last four characters of the path then select the writer in SaveDocumentFile, while
// SaveThroughDialog lets its caller name the writer and refreshes the folder trees afterwards.
// ImportDatabaseXml runs once CvFileOpen has accepted the file and hands the store one element at
// a time, so its buffer follows the size of the elements and not that of the file.
constexpr char16_t kOpenFilter[] =
    u"Useful Files (*.cvtv,*.cvlp,*.cvtvq,*.cvtvm,*.cvts)|*.cvtv;*.cvlp;*.cvtvq;*.cvtvm;*.cvts|Corvane Search Query "
    u"(*.cvsq)|*.cvsq|Lang Packs (*.cvlp)|*.cvlp|Corvane XML DB files (*.cvxd)|*.cvxd|Corvane Tag Vocabulary Files "
    u"(*.cvtv)|*.cvtv|Corvane Tag Vocabulary Qualifier Files (*.cvtvq)|*.cvtvq|Corvane Tag Vocabulary Module Files "
    u"(*.cvtvm)|*.cvtvm|TagSet Files (*.cvts)|*.cvts|Pane Arrangements (*.cvpa)|*.cvpa|All Files (*.*)|*.*||";
// Of the types named here, SaveDocumentFile has a branch for cvmd, cvds, cvxd and cvts. A type
// added here needs a branch there, or an entry in IsUnwrittenSuffix so that the user is told that
// nothing was saved.
constexpr char16_t kSaveAsFilter[] =
    u"Metadata (*.cvmd)|*.cvmd|Tag Vocabulary Files (*.cvtv)|*.cvtv|Tag Vocabulary Module Files (*.cvtvm)|*.cvtvm|Tag "
    u"Vocabulary Qualifier Files (*.cvtvq)|*.cvtvq|Disposable String Files (*.cvds)|*.cvds|XML Database Files "
    u"(*.cvxd)|*.cvxd|Tabset Files (*.cvts)|*.cvts|All Files (*.*)|*.*|";
// Of the types named here, cvts is the one SaveDocumentFile writes. "All Files" still lets the
// user type another suffix it knows, such as cvmd.
constexpr char16_t kSaveFilter[] = u"Tag Vocabulary Files (*.cvtv,*.cvtvm,*.cvtvq)|*.cvtv;*.cvtvm;*.cvtvq|TagSet Files "
                                   u"(*.cvts)|*.cvts|All Files (*.*)|*.*|";

// The catalogue XML import reads the file in steps of this size behind the head.
constexpr std::size_t kImportStep = 131072;
// Serves twice in ImportDatabaseXml: it marks the end of the elements in the file, and it closes
// the small document built around each one. It therefore has to match the element that the head of
// the file opens.
constexpr char kClosingTag[] = "</cv:database>";

// Attractor numbers as CvDbE_GetAttractorList takes them. The first four give SaveThroughDialog
// both the start folder of the dialog and the folder to refresh after the save; tag sets, search
// queries and the thumbstrip list share kNewTagSetAttractor.
constexpr int kNewTagSetAttractor = 11;
constexpr int kSavedVocabularyAttractor = 22;
constexpr int kSavedXmlAttractor = 23;
constexpr int kSavedChartListAttractor = 25;
constexpr int kIptcPathRootAttractor = 13;

constexpr char kNothingWrittenKey[] =
    "Messages/Errors/Generic/Nothing Written/Text as Help/This kind of file is not written; nothing was saved.";
constexpr char kNothingImportedKey[] =
    "Messages/Errors/Generic/Nothing Imported/Text as Help/This kind of file is not imported; nothing was read.";
constexpr char kAppCaptionKey[] = "Messages/Panes/All/Popups/Titles/Application Name Incorrect Input/Corvane Pixtrade";

bool SameNoCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && cvplat::CompareTextNoCase(a, b) == 0;
}

std::u16string FileTitleOf(const std::u16string &path) {
    const std::size_t slash = path.find_last_of(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// The last four characters: what SaveDocumentFile compares.
std::u16string SuffixOf(const std::u16string &path) {
    // No dot is looked for: "a.cvts" gives "cvts", but "a.txt" gives ".txt" and "a.cvtvm" gives
    // "vtvm". A path shorter than four characters comes back whole.
    return path.size() >= 4 ? path.substr(path.size() - 4) : path;
}

// What AskFile needs to set up one dialog. The pointers are borrowed, so the texts must live until
// AskFile returns.
struct FileQuestion {
    BOOL open;
    const char16_t *defaultExtension;
    const char16_t *fileName;
    const char16_t *filter;
    const char *titleKey;
    int attractor; // 0: no start folder
};

// The chosen path; empty when the user cancelled.
std::u16string AskFile(const CCorvaneDoc &doc, const FileQuestion &question) {
    CFileDialog dialog(question.open, question.defaultExtension, question.fileName, 0, question.filter, nullptr);
    dialog.m_title = cvtext::Label(question.titleKey);
    if (question.attractor)
        dialog.m_initialDir = doc.AttractorFolder(question.attractor);
    return dialog.DoModal() == IDOK ? dialog.GetPathName() : std::u16string();
}

void TellNothingDone(const char *key) {
    MessageBoxW(nullptr, cvtext::Help(key).c_str(), cvtext::Label(kAppCaptionKey).c_str(), MB_OK | MB_ICONINFORMATION);
}

// A suffix SaveDocumentFile has no writer for, though the dialogs offer it.
bool IsUnwrittenSuffix(std::u16string_view suffix) {
    // SuffixOf keeps four characters, so the five-letter extensions stand here without their first
    // letter: cvtvm as "vtvm" and cvtvq as "vtvq".
    for (std::u16string_view s : {u"cvtv", u"vtvm", u"vtvq", u"cvsq"})
        if (SameNoCase(suffix, s))
            return true;
    return false;
}

} // namespace

std::u16string CCorvaneDoc::AttractorFolder(int number) const {
    const CV_ATTRACTOR_T *record = CvDbE_GetAttractorList(number);
    // The store's record comes first; the document's own slot is used when the record is missing
    // or has no path. The range check guards the array against numbers outside its slots. The
    // result may still be empty.
    std::u16string path = record && record->folder_path ? record->folder_path : u"";
    if (path.empty() && number >= 0 && number < CV_DOC_ATTRACTOR_SLOTS && m_AttractorPaths[number])
        path = m_AttractorPaths[number];
    // An attractor may name a file (the last saved arrangement): its folder is where the dialog starts.
    std::error_code ec;
    const fs::path named(cvplat::Utf16ToUtf8(path));
    // With the error code, a path that is missing or cannot be examined gives false instead of an
    // exception, and goes back unchanged. A file such as "/sets/last.cvpa" becomes "/sets".
    if (!path.empty() && fs::is_regular_file(named, ec))
        path = cvplat::Utf8ToUtf16(named.parent_path().string());
    return path;
}

// ---- Open and Import ----

void CCorvaneDoc::OnFileOpen() {
    const std::u16string path =
        AskFile(*this, {TRUE, u"vocabularies", u"*.cvtv;*.cvtvq;*.cvtvm;*.cvts;*.cvlp", kOpenFilter,
                        "Messages/Dialogs/File/Main Menu Open File/Titles/Open a file", 0});
    // CvFileOpen sees the chosen file first, whatever its type, and a false result ends the
    // command. Only a cvxd file goes on to the element import below.
    if (path.empty() || !CvFileOpen(path, FileTitleOf(path)))
        return;
    if (!SameNoCase(SuffixOf(path), u"cvxd"))
        return;
    CV_ERROR_STRUCT_T errors{};
    // A file that cannot be opened gives -1 without an entry in the list, so -1 does not reach the
    // message below.
    const int imported = ImportDatabaseXml(path, &errors);
    if (errors.count > 0) {
        // The elements before the bad one stay imported: the user learns how far the file was read.
        const std::u16string text =
            cvtext::Help("Messages/Errors/Import/Database XML Stopped/Text as Help/The import stopped at an element "
                         "that could not be read. Images imported:") +
            u" " + cvplat::Utf8ToUtf16(std::to_string(imported));
        MessageBoxW(nullptr, text.c_str(), cvtext::Label(kAppCaptionKey).c_str(), MB_OK | MB_ICONWARNING);
    }
    ShowAndFreeErrors(&errors, this);
}

// Returns the number of elements taken in, -1 when the file does not open, and 0 also when the
// file ends before a first element. Each element reaches the store as a document of its own, so a
// failure at the fourth leaves three imported and returns 3. errors may be null; a failure then
// shows in the count alone.
int CCorvaneDoc::ImportDatabaseXml(const std::u16string &path, CV_ERROR_STRUCT_T *errors) {
    const cvplat::UniqueFile file(std::fopen(cvplat::Utf16ToUtf8(path).c_str(), "rb"));
    if (!file)
        return -1;
    // The head: the opening database element, up to the first ">" of the file and without the line end
    // before the first element. Read in steps, since a namespace list may be long.
    std::string data;
    std::array<char, 4096> chunk{};
    std::size_t close = std::string::npos, next = std::string::npos;
    while (next == std::string::npos) {
        const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file.get());
        if (n == 0)
            return 0;
        data.append(chunk.data(), n);
        // The position of the ">" is kept once found, while the search for the next "<" is
        // repeated on the grown data, since it may arrive in a later chunk.
        if (close == std::string::npos)
            close = data.find('>');
        if (close != std::string::npos)
            next = data.find('<', close);
    }
    // Leaves out one character in front of the first element when there is a gap. With
    // "<cv:database>", a line feed and an element, close is 12 and next is 14, so the head is 13
    // long; without the line feed next is 13 and is the length itself.
    const std::size_t headLength = next > close + 1 ? next - 1 : next;
    // The buffer holds the head, then file data; it grows by a step whenever no whole element is left.
    std::string buffer = data.substr(0, headLength);
    std::string pending = data.substr(next);
    // The size up to which the buffer is filled, head included, so at first one step of file data
    // fits behind the head.
    std::size_t room = headLength + kImportStep;
    bool exhausted = false;
    // Puts the leftover data behind what the buffer holds, then reads up to room. The buffer must
    // have been cut back to the head before, or the leftover would stand in it twice. A read of 0
    // bytes sets exhausted, and no read follows it.
    auto fill = [&] {
        buffer += pending;
        pending.clear();
        while (!exhausted && buffer.size() < room) {
            const std::size_t want = std::min(chunk.size(), room - buffer.size());
            const std::size_t n = std::fread(chunk.data(), 1, want, file.get());
            if (n == 0)
                exhausted = true;
            buffer.append(chunk.data(), n);
        }
    };
    fill();
    int imported = 0;
    std::size_t position = headLength;
    for (;;) {
        const std::size_t start = buffer.find('<', position);
        const std::string_view rest =
            start == std::string::npos ? std::string_view() : std::string_view(buffer).substr(start);
        // Tested before the element scan, because the closing tag is not an element to import.
        // Whatever follows it in the file is not looked at.
        if (rest.starts_with(kClosingTag))
            break;
        // The buffer's own terminator ends the scan.
        const std::int32_t end = start == std::string::npos ? -1 : CvMarkup_FindXmlEnd(buffer.data() + start);
        // Negative when no whole element starts here or no "<" is left. Once the file is
        // exhausted, more data cannot help, and the loop ends with the count so far.
        if (end < 0) {
            if (exhausted)
                break;
            // No whole element left: the rest moves behind the head, and the buffer grows by a step when
            // less than a step is free behind it.
            pending = std::string(rest);
            buffer.resize(headLength);
            // Afterwards at least one full step is free, so each refill reads new data or finds
            // the end of the file. For an element of 300000 bytes right behind the head, the space
            // grows from 131072 to 262144 and then to 393216 bytes, which holds it whole.
            if (room - headLength - pending.size() < kImportStep)
                room += kImportStep;
            fill();
            position = headLength;
            continue;
        }
        // The head, one element and the closing tag make a document of one image.
        const std::size_t elementEnd = start + static_cast<std::size_t>(end) + 1;
        // A separate copy for each element, so whatever the reader does to the text leaves the
        // buffer intact for the elements that follow.
        std::string text = buffer.substr(0, headLength);
        text.append(buffer, start, elementEnd - start);
        text += kClosingTag;
        if (m_OnFileTextRead)
            m_OnFileTextRead("cvxd", text.size());
        // The caller's list may already hold entries, so what counts as a failure is its growth
        // during this call, not its size.
        const std::int32_t errorsBefore = errors ? errors->count : 0;
        const std::int32_t result = CvDbE_ProcessXMLString(
            text.data(), nullptr, nullptr, 0, 3, path.c_str(), static_cast<uint32_t>(-2), -1, 0, errors, nullptr, 0, 0,
            0, 0, 0, u"en", "en", &m_AdditionalUserNames, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
            static_cast<uint32_t>(m_nParseOptions), 0, 0, m_Languages[LANG_MODERATION].utf8, 0, nullptr, 0);
        // The reader refuses an element (below 1), or reads on past a part it could not read and lists it:
        // either way the file is not what the writer made, and the import stops there.
        if (result < 1 || (errors && errors->count > errorsBefore)) {
            // A refusal may come without an entry. OnFileOpen goes by the number of errors, so an
            // empty list gets a general line naming the file, or the user would not hear of the
            // stop.
            if (errors && errors->count == 0)
                CvDbu_AddSingleErrorA((cvplat::Utf16ToUtf8(path) + ": an image element could not be read.").c_str(),
                                      errors, "cvxe");
            break;
        }
        // Reached after an element that was read without a new error; the one that stops the
        // import is not counted.
        ++imported;
        // The rest moves behind the head when the buffer takes more of the file, not after every element.
        position = elementEnd;
    }
    return imported;
}

void CCorvaneDoc::ImportLanguagePack() {
    const std::u16string path =
        AskFile(*this, {TRUE, nullptr, nullptr, u"Language Pack (*.cvlp)|*.cvlp|",
                        "Messages/Dialogs/File/Import Language Pack/Titles/Import a Corvane Language Pack", 0});
    if (!path.empty())
        CvFileOpen(path, FileTitleOf(path));
}

void CCorvaneDoc::OnImportPhotoshopTags() {
    const std::u16string path =
        AskFile(*this, {TRUE, nullptr, nullptr, u"Photoshop Tag File (*.xml)|*.xml|",
                        "Messages/Dialogs/File/Import Photoshop Keyword List/Titles/Import a Photoshop Tag File", 0});
    if (!path.empty())
        TellNothingDone(kNothingImportedKey);
}

void CCorvaneDoc::OnImportVocabulary() {
    // The view runs the import; without it the command does nothing.
    if (m_pTagTreeView)
        m_pTagTreeView->OnImportVocabulary();
}

void CCorvaneDoc::OnImportTagSet() {
    if (m_pTagSetView)
        m_pTagSetView->OnImportTagSet();
}

// ---- Saving ----

void CCorvaneDoc::SaveDocumentFile(const std::u16string &path, std::u16string_view suffix) {
    // A suffix without a branch below falls through and writes nothing, so callers that want to
    // tell the user have to check with IsUnwrittenSuffix first.
    if (path.empty())
        return;
    if (SameNoCase(suffix, u"cvmd")) {
        WriteMetadataFile(path);
    } else if (SameNoCase(suffix, u"cvds")) {
        CvDb_SaveDStringsW(path.c_str(), &m_MusicTagStrings.support, &m_MusicTagStrings.strings);
    } else if (SameNoCase(suffix, u"cvmc")) {
        SerializeChartLists(this, path.c_str(), 1);
    } else if (SameNoCase(suffix, u"cvxd")) {
        SaveDatabaseXml(path);
    } else if (SameNoCase(suffix, u"cvts")) {
        // The store replaces the file through a temporary file beside it, keeping its mode.
        SaveActiveTree(path.c_str());
    }
}

// Shared by the cvxd branch of SaveDocumentFile and by kWriteDatabase, so both ways of saving use
// the same compatibility options and interface language.
void CCorvaneDoc::SaveDatabaseXml(const std::u16string &path) {
    CvDb_SaveXML(path.c_str(), 0, m_nCompatibilityImportOptions, static_cast<uint32_t>(m_nCompatibilityExportOptions),
                 0, m_Languages[LANG_UI].utf8, static_cast<uint32_t>(m_Languages[LANG_UI].keyword), 0);
}

// Builds the whole text in memory, then replaces the file in one call. Without a tree or a root
// item the file is still written, with an empty cv:filename and nothing inside the cv:image
// element.
void CCorvaneDoc::WriteMetadataFile(const std::u16string &path) {
    CTreeCtrl *tree = FocusMetadataTree(nullptr);
    HTREEITEM root = tree ? tree->GetRootItem() : nullptr;
    // Slots for the text blocks the store creates. They start as null, so the loop below can skip
    // the unused ones; the others are appended in slot order and freed there.
    std::array<char *, 8> fragments{};
    if (root) {
        const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(kIptcPathRootAttractor);
        CvDb_CreateXMLFromMetadata(
            nullptr, root, tree, fragments.data(), 0, 1, static_cast<uint32_t>(m_nCompatibilityImportOptions),
            static_cast<uint32_t>(m_nCompatibilityExportOptions), attractor ? attractor->keyword : 0,
            m_Languages[LANG_UI].text.c_str(), "xml5", nullptr, 255, 0, 0, m_Languages[LANG_UI].utf8, 0, 0);
    }
    // The file name goes into an attribute: escaped, so that quotes, "&" and "<" keep the real name.
    const std::u16string name = root ? tree->GetItemText(root) : std::u16string();
    char *escaped = nullptr;
    CvMarkup_EscapeXMLStringW(&escaped, name.c_str(), 0, static_cast<uint32_t>(name.size()), "xml6");
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='";
    text += CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv'>\n  <cv:image cv:filename='";
    // The pointer starts as null and may still be so after the call; a null pointer must not be
    // appended to a string.
    text += escaped ? escaped : "";
    text += "'>\n";
    CvMarkup_Free(reinterpret_cast<void **>(&escaped));
    for (char *&fragment : fragments)
        if (fragment) {
            text += fragment;
            CvMarkup_xml_free(fragment);
            fragment = nullptr;
        }
    text += "  </cv:image>\n</xml>\n";
    std::error_code ec;
    cvplat::ReplaceFileContents(fs::path(cvplat::Utf16ToUtf8(path)), text, ec);
}

void CCorvaneDoc::OnFileSaveAs() {
    const std::u16string path = AskFile(*this, {FALSE, u"cvmd", u"*.cvmd", kSaveAsFilter,
                                                "Messages/Dialogs/File/Main Menu File Save/Titles/Save File", 0});
    if (path.empty())
        return;
    if (IsUnwrittenSuffix(SuffixOf(path))) {
        TellNothingDone(kNothingWrittenKey);
        return;
    }
    SaveDocumentFile(path, SuffixOf(path));
}

void CCorvaneDoc::OnFileSave() {
    const std::u16string path = AskFile(*this, {FALSE, u"cvts", u"*.cvts", kSaveFilter,
                                                "Messages/Dialogs/File/Save Tagset/Titles/Save TagSet File", 0});
    if (path.empty())
        return;
    const std::size_t n = path.size();
    // Accepts a dot before a four-letter or a three-letter extension: "a.cvts" has 6 characters
    // and its dot at 6 - 5 = 1, "a.txt" has 5 and its dot at 5 - 4 = 1. The length tests keep the
    // unsigned index from wrapping on short paths.
    const bool suffixOk = (n >= 5 && path[n - 5] == u'.') || (n >= 4 && path[n - 4] == u'.');
    if (!suffixOk) {
        SetStatusText(cvtext::Label("Messages/Panes/Statusbar/Strings/Incorect file extension").c_str());
        const std::u16string text =
            cvtext::Help("Messages/Errors/Generic/Invalid Extension/Text as Help/Invalid file extension for filename") +
            u" " + FileTitleOf(path);
        MessageBoxW(m_pTabView ? m_pTabView->GetSafeHwnd() : nullptr, text.c_str(),
                    cvtext::Label(kAppCaptionKey).c_str(), MB_OK);
        return;
    }
    if (IsUnwrittenSuffix(SuffixOf(path))) {
        TellNothingDone(kNothingWrittenKey);
        return;
    }
    SaveDocumentFile(path, SuffixOf(path));
}

void CCorvaneDoc::SaveThroughDialog(int attractor, const char16_t *extension, const char16_t *filter,
                                    const char *titleKey, int writer) {
    const std::u16string initial = std::u16string(u"*.") + extension;
    const std::u16string path = AskFile(*this, {FALSE, extension, initial.c_str(), filter, titleKey, attractor});
    if (path.empty())
        return;
    // kWriteBySuffix follows the name the user chose, while kWriteChartLists and kWriteDatabase
    // write their own format whatever the suffix is.
    switch (writer) {
    case kWriteBySuffix:
        SaveDocumentFile(path, SuffixOf(path));
        break;
    case kWriteChartLists:
        SerializeChartLists(this, path.c_str(), 1);
        break;
    case kWriteDatabase:
        SaveDatabaseXml(path);
        break;
    default:
        TellNothingDone(kNothingWrittenKey);
        break;
    }
    // Comes after the writer, so that a new file is in place when the trees are refreshed. The
    // default branch gets here as well; a cancelled dialog does not.
    RefreshFolderInTrees(this, CvDbE_GetAttractorList(attractor), path.c_str(), nullptr);
}

void CCorvaneDoc::OnSaveCurrentTagSet() {
    SaveThroughDialog(kNewTagSetAttractor, u"cvts", u"Corvane sharable Tag Set (*.cvts)|*.cvts|",
                      "Messages/Dialogs/File/Save TagSet/Titles/Save TagSet", kWriteBySuffix);
}

// kWriteNothing has no case of its own in SaveThroughDialog: the user picks a name and is then
// told that nothing was saved.
void CCorvaneDoc::OnSaveCurrentSearchQuery() {
    SaveThroughDialog(kNewTagSetAttractor, u"cvsq", u"Corvane search queries (*.cvsq)|*.cvsq|",
                      "Messages/Dialogs/File/Save Search Query/Titles/Save_Search Query", kWriteNothing);
}

void CCorvaneDoc::OnSaveTagVocabulary() {
    SaveThroughDialog(kSavedVocabularyAttractor, u"cvtv", u"Corvane tag vocabulary file (*.cvtv)|*.cvtv|",
                      "Messages/Dialogs/File/Save Tag Vocabulary/Titles/Save Tag Vocabulary", kWriteNothing);
}

void CCorvaneDoc::OnSaveThumbStripFileList() {
    SaveThroughDialog(kNewTagSetAttractor, u"txt",
                      u"Thumbstrip List as Text (*.txt)|*.txt|Thumbstrip List as XML (*.xml)|*.xml|",
                      "Messages/Dialogs/File/Save Thumbstrip List/Titles/Save Thumbstrip List", kWriteNothing);
}

void CCorvaneDoc::OnSaveChartList() {
    SaveThroughDialog(kSavedChartListAttractor, u"cvmc", u"Corvane sharable Embedded Tags Chart List (*.cvmc)|*.cvmc|",
                      "Messages/Dialogs/File/Save Embedded Tags Chart Info/Titles/Save Embedded Tags Chart Info",
                      kWriteChartLists);
}

void CCorvaneDoc::OnSaveDatabaseAsXml() {
    SaveThroughDialog(kSavedXmlAttractor, u"cvxd", u"Corvane Database as XML (*.cvxd)|*.cvxd|",
                      "Messages/Dialogs/File/Save Database as XML/Titles/Save Database as XML", kWriteDatabase);
}

// ---- Files written without a dialog ----

std::u16string CCorvaneDoc::NumberedTagSetPath(int number) const {
    std::u16string path = m_strActiveTreePath.empty() ? UserDataPath(u"CvDesk.cvts") : m_strActiveTreePath;
    // Four characters are cut from a five-character ending, so the dot stays: "CvDesk.cvts"
    // becomes "CvDesk.", and number 7 makes it "CvDesk.07.cvts".
    if (path.size() >= 4)
        path.resize(path.size() - 4);
    char numbered[16];
    // Folds the number into 0 to 99, negative ones included: 107 gives 07, and -1 gives (-1 + 100)
    // % 100 = 99. The text is thus seven characters long and fits the array.
    std::snprintf(numbered, sizeof numbered, "%02d.cvts", ((number % 100) + 100) % 100);
    return path + cvplat::Utf8ToUtf16(numbered);
}

void CCorvaneDoc::NextNumberedTagSetFile() {
    // The name uses the counter's value before the increment, and the counter moves on whether or
    // not the save succeeds. After a hundred copies the numbers start again and the earlier files
    // are replaced.
    const std::u16string path = NumberedTagSetPath(m_nTagSetCopyCounter);
    ++m_nTagSetCopyCounter;
    SaveActiveTree(path.c_str());
}

void CCorvaneDoc::WritePlayListFile() {
    // An emptied play list empties the file, or the removed songs would come back at the next start.
    std::string text;
    std::size_t from = 0;
    // The condition keeps an empty list out; otherwise the break ends the loop at the last part.
    // "a;b" gives two lines, and "a;" gives "a" and an empty line, since from then equals the size
    // and substr returns an empty text.
    for (; !m_strPlayList.empty();) {
        const std::size_t semicolon = m_strPlayList.find(u';', from);
        // Without a further semicolon the count is far larger than the text, and substr cuts it to
        // what is left.
        text += cvplat::Utf16ToUtf8(m_strPlayList.substr(from, semicolon - from));
        text += '\n';
        if (semicolon == std::u16string::npos)
            break;
        from = semicolon + 1;
    }
    std::error_code ec;
    cvplat::ReplaceFileContents(fs::path(cvplat::Utf16ToUtf8(UserDataPath(u"CvPlayList.txt"))), text, ec);
}
