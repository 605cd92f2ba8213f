// CCorvaneDoc::CvFileOpen: the one way File Open, the command line and other programs open a file. The
// end of the path tells the kind, and each kind goes to what consumes it: the store, the focused metadata
// tree, the tag sets, the tag bag, the thumbstrip, the library, the pane layout, the beat analyser or
// the signature.
#include "document/corvanedoc.h"

#include "cvbeat/cvbeat.h"
#include "cvmarkup/encodings.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/active_tree.h"
#include "cvstore/episodes.h"
#include "cvstore/gps_tracks.h"
#include "cvstore/images.h"
#include "cvstore/messages.h"
#include "cvstore/metadata_parse.h"
#include "cvstore/namespaces.h"
#include "cvstore/parsed_params.h"
#include "cvstore/search_context.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/xml_reader.h"
#include "document/corvanedoc_internal.h"
#include "library/clipboard_text.h"
#include "library/folder_view.h"
#include "library/import_view.h"
#include "library/program_volumes.h"
#include "metadata/chart_lists.h"
#include "metadata/metadata_tree_view.h"
#include "metadata/ogg_metadata.h"
#include "pictures/metadata_change.h"
#include "pictures/picture_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/cv_utils.h"
#include "shell/desk_debug_log.h"
#include "shell/main_frame.h"
#include "shell/pane_arrangement_file.h"
#include "tagging/tag_bag_view.h"
#include "tagging/tag_set_view.h"
#include "tagtrees/active_tree_view.h"
#include "vocabweb/catalogue_tips.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

// The one caption for failures while opening: tag files, beat analysis and pane arrangements all
// use it.
constexpr char kErrorCaptionKey[] =
    "Messages/Panes/All/Popups/Titles/Application Name Error in Processing/Corvane Pixtrade: Processing Error";

// The kinds in the order they are tested: the first whose suffix ends the path decides. `view` is the
// number of characters compared; `dot` asks for a "." just before them.
struct OpenKind {
    const char *name;
    // Must equal the length of name, as it does in every row: OpenKindOf checks it against the
    // length of the path, while the comparison itself takes the whole name.
    int view;
    // Works only for names of three characters, because OpenKindOf looks for the dot at the fourth
    // place from the end.
    bool dot;
};
// No name here is the ending of another, so at most one row fits a path. A new name that breaks
// this must stand before the shorter one it ends in. Rows without the dot test also accept a bare
// ending: a file called "songmp3" counts as "mp3", but "oldcvt" does not count as "CVT".
constexpr OpenKind kOpenKinds[] = {
    {"cvmc", 4, false}, {"BBI", 3, false},  {"IPTC", 4, false},  {"ID3", 3, false},   {"SSIG", 4, false},
    {"ogg", 3, false},  {"mp3", 3, false},  {"fdb", 3, false},   {"CVSQ", 4, false},  {"CVM0", 4, false},
    {"IPT0", 4, false}, {"GPX", 3, false},  {"CVMD", 4, false},  {"xml", 3, false},   {"cvxd", 4, false},
    {"CVT", 3, true},   {"CVTV", 4, false}, {"CVTVQ", 5, false}, {"CVTVM", 5, false}, {"CVLP", 4, false},
    {"CVL", 3, true},   {"cvds", 4, false}, {"cvls", 4, false},  {"CVTS", 4, false},  {"cvpa", 4, false},
};

// The length is tested first, since the subtraction would wrap around for a path shorter than the
// suffix.
bool EndsWithIgnoringCase(std::u16string_view path, std::string_view suffix) {
    return path.size() >= suffix.size() && cvplat::CompareTextNoCase(path.substr(path.size() - suffix.size()),
                                                                     cvplat::Utf8ToUtf16(std::string(suffix))) == 0;
}

// Returns null when the file cannot be opened; otherwise the caller has to close it or pass it on.
FILE *OpenRead(const std::u16string &path) {
    return std::fopen(cvplat::Utf16ToUtf8(path).c_str(), "rb");
}

// A null lookup becomes an empty text, so that callers can append to the result or take its
// c_str() without a test.
std::u16string Text(int kind, const char *key) {
    const char16_t *text = CvDb_GetCVAP(kind, key);
    return text ? text : u"";
}

} // namespace

// Reads at most `limit` bytes of the open file into a zeroed tagged block of `block` bytes and closes the
// file. A longer file is read as far as the limit, and the error list says so.
char *ReadFileLimited(FILE *file, std::size_t block, std::size_t limit, const std::u16string &name,
                      CV_ERROR_STRUCT_T *errors, const char *tag, std::size_t *length) {
    // The limit must be smaller than the block: the zeroed bytes after the text are what ends the
    // string for the parser. Callers pass pairs such as 65536 and 65535 for this reason. The block
    // belongs to the caller, who releases it with CvMarkupFree. The length counts the bytes read,
    // without the closing zero.
    char *text = static_cast<char *>(CvMarkup_CallocN(block, 1, tag));
    std::size_t n = 0;
    int c = 0;
    // The limit is tested before the read, so the byte after the last one kept is still in the
    // file for the check that follows.
    while (n < limit && (c = std::fgetc(file)) != EOF)
        text[n++] = static_cast<char>(c);
    // A file that exactly fills the limit is not reported. With a limit of 65535, a file of 65535
    // bytes meets EOF here and passes as complete; one of 65536 bytes still has a byte to give and
    // gets the error entry.
    const bool longer = n == limit && std::fgetc(file) != EOF;
    std::fclose(file);
    if (longer) {
        const std::string message = cvplat::Utf16ToUtf8(name) + ": the file is longer than " + std::to_string(limit) +
                                    " bytes; only its first " + std::to_string(limit) + " bytes were read.";
        CvDbu_AddSingleErrorA(message.c_str(), errors, "trnc");
    }
    *length = n;
    return text;
}

// Frees the contents of the list whether or not there was anything to show, so it must be the last
// use of the errors. The structure itself stays with the caller, who has it on the stack.
void ShowAndFreeErrors(CV_ERROR_STRUCT_T *errors, CCorvaneDoc *doc) {
    if (errors->count > 0)
        ShowErrorList(errors->count, const_cast<const LPCWSTR *>(errors->items), doc);
    CvDbu_FreeErrorList(errors);
}

// Returns the spelling of the table, not that of the path, so CvFileOpen can compare kinds
// exactly. "/a/Trip.cvt" has a dot at the fourth place from the end and gives "CVT";
// "/a/Trip.cvtv" gives "CVTV". A path that fits no row gives the empty string.
const char *CCorvaneDoc::OpenKindOf(std::u16string_view path) {
    const bool dot = path.size() >= 4 && path[path.size() - 4] == u'.';
    for (const OpenKind &kind : kOpenKinds)
        if (static_cast<std::size_t>(kind.view) <= path.size() && EndsWithIgnoringCase(path, kind.name) &&
            (!kind.dot || dot))
            return kind.name;
    return "";
}

// The picture view counts its slots from 0 and the metadata view its trees from 1: a focus of 2
// means tree 3. Without a picture view the first tree is taken. The slot is filled in even when
// the result is null because there is no metadata view.
CTreeCtrl *CCorvaneDoc::FocusMetadataTree(int *slot) const {
    const int focus = m_pPictureView ? m_pPictureView->m_focusSlot : 0;
    if (slot)
        *slot = focus + 1;
    return m_pMetadataTreeView ? m_pMetadataTreeView->GetTree(focus + 1) : nullptr;
}

int32_t CCorvaneDoc::ParseOpenedText(char *text, CTreeCtrl *tree, HTREEITEM root, int mode, const char16_t *name,
                                     uint32_t image, CV_ERROR_STRUCT_T *errors, CV_TAGS_T *tags, void *search,
                                     bool compatibility, intptr_t attractorEntry) {
    // The text, tags, errors and search context stay the property of the caller, who releases them
    // after the parsed values have been used. The compatibility options take effect only when
    // asked for, which OpenForDisplay does for its 0x30 mode; otherwise zeros are passed.
    const CvDocLanguageEntry &ui = m_Languages[LANG_UI];
    return CvDbE_ProcessXMLString(
        text, tree, root, 0, mode, name, image, -1, 0, errors, search, reinterpret_cast<intptr_t>(tags), 0, 0, 0, 0,
        ui.text.c_str(), ui.utf8, &m_AdditionalUserNames, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        static_cast<uint32_t>(m_nParseOptions), compatibility ? m_nCompatibilityImportOptions : 0,
        compatibility ? m_nCompatibilityExportOptions : 0, m_Languages[LANG_MODERATION].utf8, attractorEntry, nullptr,
        0);
}

// Reads from path, while displayPath is the name handed on for showing or recording the file. The
// result is 1 for "cvxd" alone. It is 0 for all other kinds, also when the file could not be
// opened or parsed, so it does not tell success; failures reach the user through message boxes or
// the error list, if at all.
BOOL CCorvaneDoc::CvFileOpen(const std::u16string &path, const std::u16string &displayPath) {
    // A folder is a folder whatever its name ends in: ".../mp3" is not analysed, ".../xml" not parsed.
    std::error_code ec;
    // The overload with an error code does not throw. If the path cannot be examined the answer is
    // false, and the ending of the name decides.
    const std::string kind = fs::is_directory(fs::path(cvplat::Utf16ToUtf8(path)), ec) ? "" : OpenKindOf(path);
    if (kind == "cvmc") {
        SerializeChartLists(this, path.c_str(), 0);
    } else if (kind == "BBI") {
        OpenForStore(path, 65536, 65535, 6, 1, "BBI");
    } else if (kind == "IPTC" || kind == "ID3") {
        OpenForDisplay(path, displayPath, kind == "IPTC" ? 0x31 : 0x34, kind == "IPTC" ? u"iptc" : u"id3", kind);
    } else if (kind == "SSIG") {
        OpenSignatureRequest(path);
    } else if (kind == "ogg") {
        // The file is handed over inside UniqueFile, so it is not closed here.
        if (FILE *file = OpenRead(path))
            DumpOggMetadata(cvplat::UniqueFile(file));
    } else if (kind == "mp3") {
        AnalyseBeat(path);
    } else if (kind == "fdb") {
        // The file itself is not read. Opening one empties the word list of the tag bag, and the
        // buttons are populated only after that, so that they no longer rely on the freed words.
        if (m_TagBagWords.count > 0)
            CvMarkup_FreeKwAllocList(&m_TagBagWords);
        if (m_pTagBagView)
            m_pTagBagView->PopulateButtons(0, 0);
    } else if (kind == "CVSQ") {
        RunSavedSearchSummary(path);
    } else if (kind == "CVM0" || kind == "IPT0") {
        OpenForImage(path, displayPath, kind == "CVM0" ? 0x20 : 0x21, kind);
    } else if (kind == "GPX") {
        OpenGpsTrack(path);
    } else if (kind == "CVMD") {
        OpenForDisplay(path, displayPath, 0x30, u"cvmd", kind);
    } else if (kind == "xml") {
        if (FILE *file = OpenRead(path)) {
            // Only the slot number is wanted here; the parser gets null for the tree and finds its
            // place by the slot. The file goes to the parser as an open stream, so the limits of
            // ReadFileLimited do not apply to this kind.
            int slot = 0;
            FocusMetadataTree(&slot);
            CV_ERROR_STRUCT_T errors{};
            CvDbE_ProcessXMLFile(12, file, nullptr, nullptr, 0, 0, displayPath.c_str(),
                                 reinterpret_cast<intptr_t>(path.c_str()), slot, &errors, nullptr, 0, 0, 0, 0, 0, 0, 0,
                                 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, m_Languages[LANG_UI].utf8, 0);
            std::fclose(file);
            ShowAndFreeErrors(&errors, this);
        }
    } else if (kind == "cvxd") {
        // Nothing is done with this kind here; the 1 lets the caller tell it from the others.
        return 1;
    } else if (kind == "CVT" || kind == "CVTV" || kind == "CVTVQ" || kind == "CVTVM") {
        LoadVocabularyFile(path.c_str(), displayPath.c_str(), 0, nullptr);
    } else if (kind == "CVLP" || kind == "CVL") {
        LoadVocabularyFile(path.c_str(), displayPath.c_str(), 1, nullptr);
    } else if (kind == "cvds" || kind == "cvls") {
        // Stays 0 unless a loader reports success, and 0 brings up the message for the kind in
        // question.
        int loaded = 0;
        if (kind == "cvds") {
            loaded = LoadCvdsTagsFile(path.c_str(), 1);
        } else {
            CV_KWLIST_STRUCT_T list{0, 0, 1, nullptr, nullptr};
            loaded = LoadCvlsFile(path.c_str(), 1, &list);
            // Only the contents are freed, since the list itself lives on the stack.
            CvMarkup_FreeKwList(&list);
        }
        if (!loaded)
            MessageBoxW(nullptr,
                        Text(CV_MSG_HELP, kind == "cvds" ? "Messages/Errors/File Types/CVDS Tags Failure/Text as "
                                                           "Help/Failed to load the CVDS Tags"
                                                         : "Messages/Errors/File Types/CVLS Parse Failure/Text as "
                                                           "Help/Failed to parse the cvls file")
                            .c_str(),
                        Text(CV_MSG_LABEL, kErrorCaptionKey).c_str(), MB_OK);
        // The redraw and the reset of the vocabulary root below also happen after a failed load.
        if (m_pActiveTreeView)
            m_pActiveTreeView->RedrawTapFromStart();
        m_nAppVocabRoot = 0;
        cvtips::AppVocabRoot(this);
    } else if (kind == "CVTS") {
        OpenTagSet(path);
    } else if (kind == "cvpa") {
        OpenPaneArrangement(path);
    } else {
        // Takes the folders, which were given an empty kind above, and the files whose ending is
        // not in the table.
        OpenMediaOrFolder(path);
    }
    return 0;
}

void CCorvaneDoc::OpenForStore(const std::u16string &path, std::size_t block, std::size_t limit, int mode,
                               uint32_t image, std::string_view kind) {
    // No tree and no handlers take part: the parser gets null for the tree, and the collected tags
    // are released without being processed further. A file that cannot be opened is passed over in
    // silence.
    FILE *file = OpenRead(path);
    if (!file)
        return;
    CV_ERROR_STRUCT_T errors{};
    CV_TAGS_T tags{};
    std::size_t length = 0;
    char *text = ReadFileLimited(file, block, limit, path, &errors, "inca", &length);
    // The hook is optional. It hears the kind and the number of bytes after the read and before
    // the parse, so the count is the truncated one for a file over the limit.
    if (m_OnFileTextRead)
        m_OnFileTextRead(kind, length);
    ParseOpenedText(text, nullptr, nullptr, mode, u"cvmd", image, &errors, &tags, nullptr, false, 0);
    ShowAndFreeErrors(&errors, this);
    CvMarkupFree(text);
    CvMarkup_ReleaseTags(&tags);
}

void CCorvaneDoc::OpenForDisplay(const std::u16string &path, const std::u16string &displayPath, int mode,
                                 const char16_t *name, std::string_view kind) {
    // True for the "CVMD" kind only. It chooses the larger limit, the compatibility options, the
    // attractor list and the showing of the focused tree; "IPTC" and "ID3" go without these.
    const bool own = mode == 0x30;
    CV_KWLIST_STRUCT_T handlers{0, 0, 1, nullptr, nullptr};
    if (!own)
        CvDbE_InitParsedParams(&handlers, "iid3");
    FILE *file = OpenRead(path);
    if (!file) {
        // In the 0x30 mode the handlers are not set up yet at this point, and the flush gets an
        // empty list.
        CvDbE_FlushParsedParams(&handlers);
        return;
    }
    int slot = 0;
    CTreeCtrl *tree = FocusMetadataTree(&slot);
    if (own && m_pMetadataTreeView)
        m_pMetadataTreeView->ShowOnlyTree(slot);
    HTREEITEM root = tree ? tree->GetRootItem() : nullptr;
    // An empty tree gets a root named after displayPath. A tree that already has one keeps it, and
    // the parser is given that root.
    if (tree && !root)
        root = tree->InsertItem(displayPath.c_str(), TVI_ROOT, TVI_LAST);
    CV_ERROR_STRUCT_T errors{};
    CV_TAGS_T tags{};
    std::size_t length = 0;
    // The larger block is eight times the smaller one; both limits leave one byte for the closing
    // zero.
    char *text = ReadFileLimited(file, own ? 524288 : 65536, own ? 524287 : 65535, path, &errors, "id3b", &length);
    if (m_OnFileTextRead)
        m_OnFileTextRead(kind, length);
    if (own)
        CvDbE_InitParsedParams(&handlers, "iid3");
    const intptr_t attractor = own ? reinterpret_cast<intptr_t>(CvDbE_GetAttractorList(13)) : 0;
    ParseOpenedText(text, tree, root, mode, name, 0, &errors, &tags, nullptr, own, attractor);
    // Must run after the parse, which fills the tags, and before the handlers are flushed and the
    // tags released.
    CvDbE_ProcessParsedParams(mode, nullptr, &handlers, tree, 0, &tags, &errors, nullptr, m_Languages[LANG_UI].utf8,
                              nullptr, nullptr, 0, nullptr, static_cast<uint32_t>(m_nParseOptions));
    CvDbE_FlushParsedParams(&handlers);
    ShowAndFreeErrors(&errors, this);
    CvMarkupFree(text);
    CvMarkup_ReleaseTags(&tags);
}

void CCorvaneDoc::RunSavedSearchSummary(const std::u16string &path) {
    // A context made by refreshing none spans every date; a created one spans none, and would find nothing.
    SearchContext *context = nullptr;
    CvDb_RefreshSearchContext(&context);
    CV_KWLIST_STRUCT_T handlers{0, 0, 1, nullptr, nullptr};
    CvDbE_InitParsedParams(&handlers, "msp1");
    FILE *file = OpenRead(path);
    if (!file) {
        // The caption, the text and the freeing are all left to the shared helper, so no error
        // list outlives its file.
        CvDbE_FlushParsedParams(&handlers);
        // The early return has to give back both things made so far, the handlers and the search
        // context.
        CvDb_DestroySearchContext(context);
        return;
    }
    CTreeCtrl *tree = FocusMetadataTree(nullptr);
    HTREEITEM root = tree ? tree->GetRootItem() : nullptr;
    CV_ERROR_STRUCT_T errors{};
    CV_TAGS_T tags{};
    std::size_t length = 0;
    char *text = ReadFileLimited(file, 65536, 65535, path, &errors, "msp1", &length);
    if (m_OnFileTextRead)
        m_OnFileTextRead("CVSQ", length);
    // The context goes in as the search argument, so what the file says about the query ends up
    // there and not only in the tags.
    ParseOpenedText(text, tree, root, 4, path.c_str(), 0, &errors, &tags, context, false, 0);
    CvDbE_ProcessParsedParams(4, nullptr, &handlers, tree, 0, &tags, &errors, nullptr, m_Languages[LANG_UI].utf8,
                              nullptr, nullptr, 0, nullptr, static_cast<uint32_t>(m_nParseOptions));
    CvDbE_FlushParsedParams(&handlers);
    // The parse may have changed the context, so it is refreshed again before the search. Both
    // calls take the address of the pointer, so only context itself may be used afterwards, not an
    // earlier copy of it.
    CvDb_RefreshSearchContext(&context);
    CvDbE_DoSearch(&context);
    const std::string logFolder = CvMarkup_GetLogRoot();
    // Each run overwrites the previous summary. If ssr.txt cannot be opened, the summary is
    // produced without a file and its text goes to ssrm.txt instead. In both cases the returned
    // text has to be freed here. The names are joined to the folder without a separator, so the
    // log root must end in one.
    if (FILE *out = std::fopen((logFolder + "ssr.txt").c_str(), "wb")) {
        char *summary = CvDbE_OutputSearchSummary(out, context, nullptr);
        CvMarkupFree(summary);
        std::fclose(out);
    } else {
        char *summary = CvDbE_OutputSearchSummary(nullptr, context, nullptr);
        if (FILE *fallback = std::fopen((logFolder + "ssrm.txt").c_str(), "wb")) {
            std::fprintf(fallback, "%s", summary ? summary : "");
            std::fclose(fallback);
        }
        CvMarkupFree(summary);
    }
    ShowAndFreeErrors(&errors, this);
    CvMarkupFree(text);
    CvMarkup_ReleaseTags(&tags);
    CvDb_DestroySearchContext(context);
}

void CCorvaneDoc::OpenForImage(const std::u16string &path, const std::u16string &displayPath, int mode,
                               std::string_view kind) {
    CV_KWLIST_STRUCT_T handlers{0, 0, 1, nullptr, nullptr};
    CvDbE_InitParsedParams(&handlers, "inca");
    FILE *file = OpenRead(path);
    if (!file) {
        CvDbE_FlushParsedParams(&handlers);
        return;
    }
    // The image is identified by displayPath, not by the file that is read. The call comes after
    // the open, so a file that cannot be opened never gets an image number.
    const uint32_t image = CvDbE_SpecifyImageFilenameU(displayPath.c_str(), u'/', 0);
    CV_ERROR_STRUCT_T errors{};
    CV_TAGS_T tags{};
    std::size_t length = 0;
    const bool big = mode == 0x21;
    char *text = ReadFileLimited(file, big ? 524288 : 65536, big ? 524287 : 65535, path, &errors, "inca", &length);
    if (m_OnFileTextRead)
        m_OnFileTextRead(kind, length);
    ParseOpenedText(text, nullptr, nullptr, mode, u"cvmd", image, &errors, &tags, nullptr, false, 0);
    CvDbE_ProcessParsedParams(mode, nullptr, &handlers, nullptr, image, &tags, &errors, nullptr,
                              m_Languages[LANG_UI].utf8, nullptr, nullptr, 0, nullptr,
                              static_cast<uint32_t>(m_nParseOptions));
    CvDbE_FlushParsedParams(&handlers);
    ShowAndFreeErrors(&errors, this);
    // Needs both the tags and the image number, so it has to come before the tags are released.
    CvDbE_TidyImageKeywords(image, &tags, 0);
    CvMarkupFree(text);
    CvMarkup_ReleaseTags(&tags);
}

// Gives the 40 hexadecimal digits of the file's SHA-1 state, or an empty string when the file
// cannot be opened. The file is read in pieces, so its size does not matter for memory.
std::string CCorvaneDoc::FileSignatureDigest(const std::u16string &path) {
    FILE *file = OpenRead(path);
    if (!file)
        return {};
    uint32_t state[5];
    CvMarkup_start_sha1(state);
    // The count runs past 32 bits: files of 512 MiB and more are hashed whole.
    uint64_t bits = 0;
    // Up to 63 bytes can be left from the round before, and a read adds at most 4096: 4159 bytes,
    // which fit into the 4160 here.
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[4096 + 64]);
    std::size_t pending = 0; // bytes at the start of chunk not yet hashed
    std::size_t n = 0;
    while ((n = std::fread(chunk.get() + pending, 1, 4096, file)) > 0) {
        pending += n;
        std::size_t used = 0;
        // Only whole blocks of 64 bytes are hashed. For a file of 100 bytes one block is used,
        // bits becomes 512, and the 36 bytes left over move to the front of the chunk, where the
        // next read continues after them.
        for (; pending - used >= 64; used += 64) {
            CvMarkup_compute_sha1(chunk.get() + used, state);
            bits += 512;
        }
        std::memmove(chunk.get(), chunk.get() + used, pending - used);
        pending -= used;
    }
    std::fclose(file);
    // bits covers only the blocks already hashed; the rest is passed by its own length. In the
    // example of 100 bytes these are 512 and 36.
    CvMarkup_finish_sha1_64(chunk.get(), static_cast<int32_t>(pending), bits, state);
    // Each word read as a little-endian number: every group of eight digits lists its bytes backwards.
    char digest[41];
    // Five words of eight digits make 40 characters, and the array has one more for the closing
    // zero.
    std::snprintf(digest, sizeof digest, "%08x%08x%08x%08x%08x", state[0], state[1], state[2], state[3], state[4]);
    return digest;
}

void CCorvaneDoc::OpenSignatureRequest(const std::u16string &path) {
    std::string digest = FileSignatureDigest(path);
    // An empty digest means that the file could not be opened; then the user is not asked and
    // nothing is signed.
    if (digest.empty())
        return;
    // A signature acts under the user's identity: one that another program asks for needs the user's yes.
    if (m_bOpeningForOtherProgram &&
        MessageBoxW(nullptr,
                    (Text(CV_MSG_HELP, "Messages/Notices/Authenticator/Confirm/Text as Help/Another program asks to "
                                       "sign this file with your identity. Sign it?") +
                     u"\n" + path)
                        .c_str(),
                    Text(CV_MSG_LABEL, "Messages/Panes/All/Popups/Titles/Application Name Progress Notice/Corvane "
                                       "Pixtrade")
                        .c_str(),
                    MB_YESNO) != IDYES)
        return;
    char user[65] = {};
    CvMarkup_GetUsernameI(&m_AdditionalUserNames, 0, user, sizeof user);
    char checksum[64] = {};
    // The digest is copied into a writable buffer, whose 64 bytes hold the 40 digits and the
    // closing zero with room to spare.
    std::snprintf(checksum, sizeof checksum, "%s", digest.c_str());
    char fragment[1024] = {};
    // Any result but 0 ends here, so the clipboard keeps what it had and the notice below appears
    // only after a signature was made.
    if (SignFile(nullptr, checksum, sizeof checksum, 0, fragment, sizeof fragment, 0, 0, user, nullptr) != 0)
        return;
    CopyTextToClipboard(m_pMetadataTreeView, fragment);
    MessageBoxW(nullptr,
                Text(CV_MSG_HELP, "Messages/Notices/Authenticator/In Clipboard/Text as Help/Authenticator data is in "
                                  "the clipboard")
                    .c_str(),
                Text(CV_MSG_LABEL, "Messages/Panes/All/Popups/Titles/Application Name Progress Notice/Corvane Pixtrade")
                    .c_str(),
                MB_OK);
}

void CCorvaneDoc::AnalyseBeat(const std::u16string &path) {
    const std::u16string picture = cvplat::Utf8ToUtf16(std::string(CvMarkup_GetLogRoot()) + "m2gout.jpg");
    auto beat = std::make_unique<CCvBeat>(path.c_str(), picture.c_str(), false);
    std::u16string failure;
    // The constructor cannot return an error, so it is asked for here first; decoding starts only
    // if the object was built without one.
    if (const CVBEAT_ERR_T error = beat->GetLastError()) {
        failure = CCvBeat::ErrorToStr(error);
        CVGUI_DEBUG(1) << "CvFileOpen: Failed to construct cvBeat: error ='" << cvplat::Utf16ToUtf8(failure) << "'"
                       << std::endl;
    } else if (const CVBEAT_ERR_T result = beat->decodeMp3()) {
        failure = CCvBeat::ErrorToStr(result);
        CVGUI_DEBUG(1) << "CvFileOpen: decodeMp3 failed, error = " << cvplat::Utf16ToUtf8(failure) << std::endl;
    } else {
        CVGUI_DEBUG(32) << "CvFileOpen: decodeMp3 to " << cvplat::Utf16ToUtf8(picture) << " succeeded" << std::endl;
        CVGUI_DEBUG(32) << "M2g bpm = '" << beat->GetBpm() << "'" << std::endl;
    }
    // The analyser is destroyed before the message box, which would otherwise keep it alive until
    // the user answers. The error text was copied to failure beforehand.
    beat.reset();
    // The user asked for the analysis: a failure is told, not only logged.
    if (!failure.empty())
        MessageBoxW(nullptr, (path + u": " + failure).c_str(), Text(CV_MSG_LABEL, kErrorCaptionKey).c_str(), MB_OK);
}

void CCorvaneDoc::OpenGpsTrack(const std::u16string &path) {
    // Override cursors are stacked, so this call needs exactly one restore. Do not return between
    // here and the end of the function.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FILE *file = OpenRead(path);
    if (file) {
        std::vector<uint32_t> images;
        std::vector<CThumbItemData *> items;
        if (m_pThumbsList)
            m_pThumbsList->CollectItems(items, 0);
        // images and items run in parallel: the same index means the same thumbnail in both, and
        // the requests built below rely on that.
        for (const CThumbItemData *item : items)
            images.push_back(static_cast<uint32_t>(item->m_imageId));
        auto *requests = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "gpsl"));
        requests->owned = 1;
        // The index is unsigned, so it is tested before it is lowered: three images give 2, 1, 0.
        // Each request notes its own index, which leads back to the thumbnail whatever order the
        // list has, and the date of the image's episode to match against the track.
        for (std::size_t i = images.size(); i-- > 0;) {
            auto *request = static_cast<GpsMatch *>(CvMarkup_Calloc(1, sizeof(GpsMatch), "gpsi"));
            request->SetIndex(static_cast<std::int32_t>(i));
            request->time = CvDbE_GetEpisodeDate(images[i], 0, 0, 0, 0);
            CvMarkup_ModifyKwList(requests, images[i], reinterpret_cast<uintptr_t>(request), 5, "gpsl");
        }
        if (m_pThumbsList)
            m_pThumbsList->ClearSelection();
        // With something to match, the open file and the requests pass to StartMetadataChange and
        // must not be touched here again. Otherwise nobody takes them, and both are released in
        // the other branch.
        if (!images.empty() && m_pThumbsList) {
            m_pThumbsList->StartMetadataChange(file, requests, items);
        } else {
            std::fclose(file);
            CThumbsListCtrl::FreeGpsRequests(requests);
        }
    }
    QApplication::restoreOverrideCursor();
}

void CCorvaneDoc::OpenTagSet(const std::u16string &path) {
    // The chooser gives the file its button and opens it as the only set; without the chooser the set is
    // read into the TagSet tree beside what it holds.
    if (m_pTagSetView) {
        m_pTagSetView->OpenTagSetFile(path);
        return;
    }
    CV_ERROR_STRUCT_T errors{};
    LoadTagSetFile(path.c_str(), 1, nullptr, &errors);
    ShowAndFreeErrors(&errors, this);
}

void CCorvaneDoc::OpenPaneArrangement(const std::u16string &path) {
    auto *frame = dynamic_cast<CMainFrame *>(m_pMainFrame);
    if (!frame)
        return;
    const std::optional<std::string> layout = ReadPaneArrangement(cvplat::Utf16ToUtf8(path));
    // The mode changes only when the file was read and the frame took the layout; every other
    // outcome falls through to the message below.
    if (layout && frame->LoadPaneLayout(*layout)) {
        m_nPrevWorkMode = m_nWorkMode;
        m_nWorkMode = 9;
        return;
    }
    // The panes stay as they are; the user hears why nothing changed.
    MessageBoxW(nullptr,
                (path + u"\n" +
                 Text(CV_MSG_HELP, "Messages/Errors/File Types/Pane Arrangement Failure/Text as Help/The pane "
                                   "arrangement could not be loaded."))
                    .c_str(),
                Text(CV_MSG_LABEL, kErrorCaptionKey).c_str(), MB_OK);
}

void CCorvaneDoc::OpenMediaOrFolder(const std::u16string &path) {
    std::error_code ec;
    const fs::path native(cvplat::Utf16ToUtf8(path));
    const fs::file_status status = fs::status(native, ec);
    // A path that does not exist or cannot be examined is passed over without a message.
    if (ec || !fs::exists(status))
        return;
    if (!fs::is_directory(status)) {
        // Only music, photo and video files go to the thumbstrip; a file of another sort is
        // ignored.
        if ((IsMusicFile(path.c_str()) || IsPhotoFile(path) || IsVideoFile(path)) && m_pThumbsList)
            m_pThumbsList->AddFile(path, nullptr);
        return;
    }
    const std::optional<cvplat::Volume> volume = cvdesk::ProgramVolumes().VolumeOfPath(native);
    // A folder on a fixed drive joins the library where it lies. One on another sort of drive, or
    // on no known volume, is offered as an import source instead.
    if (volume && volume->driveType == DRIVE_FIXED) {
        if (m_pFolderView)
            m_pFolderView->AddFolder(path, 1, 0, 0, 0);
        return;
    }
    // The switch to the other mode comes first, and the import view is looked at only afterwards.
    SetFrameMode(6, 1);
    if (m_pImportView)
        m_pImportView->RefreshSourceList(path);
}
