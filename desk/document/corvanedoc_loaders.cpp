// Readers that put XML files into the store for the rest of the program: the music-tag strings, listings
// of published vocabularies, tag sets into the TagSet tree, saved searches into the document's search
// context and GPX tracks for geotagging; the rebuild of the metadata trees after the vocabularies changed,
// and the two list helpers of the drop logic. Every file a reader opens is closed once, on every path.
#include "document/corvanedoc.h"

#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/fd_io.h"
#include "cvplatform/utf.h"
#include "cvplatform/utf8_prefix.h"
#include "cvstore/active_tree.h"
#include "cvstore/authenticity.h"
#include "cvstore/gps_tracks.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/search_context.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/xml_reader.h"
#include "cvweb/cvweb.h"
#include "document/corvanedoc_internal.h"
#include "metadata/metadata_tree_rebuild.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/picture_view.h"
#include "shell/cv_utils.h"
#include "shell/main_frame.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_tree_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Document kinds of the store's reader.
constexpr std::int32_t kReadTagSet = 2;
constexpr std::int32_t kReadSearch = 4;
constexpr std::int32_t kReadStrings = 14;
constexpr std::int32_t kReadGpx = 0x30;

// The icon of the items a tag set's first reading inserts and of the TagSet tree's root.
constexpr int kTagSetIcon = 113;
// The longest GPX text read: one byte of the 512 KiB block stays for the terminator.
constexpr std::size_t kGpxReadLimit = 524287;

const std::string kId3Uri = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/id3_01_001.cvtv";
constexpr const char *kExifUri = "http://ns.adobe.com/exif/1.0/";

using File = cvplat::UniqueFile;

File OpenForReading(LPCWSTR path) {
    return File(path && *path ? std::fopen(cvplat::Utf16ToUtf8(path).c_str(), "rb") : nullptr);
}

// The records a reading hands the store beside the file: the trees and the caller's out records.
struct ReadRecords {
    CTreeCtrl *tree = nullptr;
    HTREEITEM item = nullptr;
    CTreeCtrl *allTags = nullptr;
    void *out = nullptr; // tag-set header, or the listing's string list
    CCorvaneDoc::CvMusicTagStrings *strings = nullptr;
    void *search = nullptr;
    CV_CVCS_STRUCT_T *work = nullptr;
};

// Reads the open file in the document's context; the caller closes it.
std::int32_t ReadXmlFile(CCorvaneDoc &doc, std::int32_t kind, std::FILE *file, LPCWSTR path, CV_ERROR_STRUCT_T *errors,
                         const ReadRecords &r) {
    const auto word = [](const void *p) { return reinterpret_cast<std::intptr_t>(p); };
    const char *language = doc.m_Languages[LANG_MODERATION].utf8;
    return CvDbE_ProcessXMLFile(kind, file, r.tree, r.item, 0, 0, path, 0, 0, errors, r.search, 0, word(r.allTags), 0,
                                0, 0, word(r.out), word(r.strings ? &r.strings->strings : nullptr),
                                word(r.strings ? &r.strings->support : nullptr), 1, 0, word(&doc.m_AdditionalUserNames),
                                0, 0, 0, 0, 0, 0, *language ? language : nullptr, word(r.work));
}

// The ownership record of a tag-set or saved-search reading: the machine, the user bases and, when given
// and short enough to be whole, the user's name.
void PrepareOwnership(CV_CVCS_STRUCT_T &record, const CCorvaneDoc &doc, CV_KWLIST_STRUCT_T *bases,
                      const std::string &userName) {
    std::memcpy(record.machine_id, doc.m_szMachineId, sizeof record.machine_id);
    record.user_prefixes = bases;
    if (userName.size() < sizeof record.user_name)
        userName.copy(record.user_name, userName.size());
}

// The logged-in user's name; with forumOnly, only while a forum session exists.
std::string LoggedInUserName(bool forumOnly) {
    const CCvWebUser *user = CCvWebUser::m_instance;
    std::string name;
    if (!user || (forumOnly && !user->GetSID()) || !user->GetUsername(name))
        return {};
    return name;
}

// The path of an open file as the system names it, for messages; the fallback when it has none.
std::u16string NameOfOpenFile(std::FILE *file, std::u16string fallback) {
    const int fd = fileno(file);
    std::error_code ec;
    if (fd >= 0) {
        const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
        if (!ec && path.is_absolute())
            return cvplat::Utf8ToUtf16(path.string());
    }
    return fallback;
}

// A copy of the text cut to fit a block of `size` bytes with its terminator, never inside a character.
char *TaggedUtf8Copy(const std::string &text, std::size_t size, const char *tag) {
    const std::string_view kept = cvplat::Utf8Prefix(text, size - 1);
    auto *copy = static_cast<char *>(CvMarkup_CallocN(size, 1, tag));
    kept.copy(copy, kept.size());
    return copy;
}

} // namespace

CCorvaneDoc::CvMusicTagStrings::~CvMusicTagStrings() {
    for (std::int32_t i = 1; i < strings.count; ++i)
        CvMarkupFree(strings.items[i]);
    CvMarkupFree(strings.items);
    CvMarkupFree(support.flags);
    CvMarkupFree(support.rank);
    CvMarkupFree(support.votes);
    CvMarkupFree(support.signature);
    CvMarkupFree(support.signature_number);
    CvMarkupFree(support.file_word);
    CvMarkupFree(support.payload_position);
    CvMarkupFree(support.records);
}

int CCorvaneDoc::LoadCvdsTagsFile(LPCWSTR path, int) {
    if (!CvDbs_GetRoot(kId3Uri.c_str()))
        return 0;
    const File file = OpenForReading(path);
    if (!file)
        return 0;
    ReadRecords records;
    records.tree = m_pActiveTreeView ? &m_pActiveTreeView->m_TreeCtrl : nullptr;
    records.allTags = m_pTagTreeView ? &m_pTagTreeView->m_tree : nullptr;
    records.strings = &m_MusicTagStrings;
    CV_ERROR_STRUCT_T errors{};
    ReadXmlFile(*this, kReadStrings, file.get(), path, &errors, records);
    ShowAndFreeErrors(&errors, this);
    return 1;
}

int CCorvaneDoc::LoadCvlsFile(LPCWSTR path, int, CV_KWLIST_STRUCT_T *list) {
    const File file = OpenForReading(path);
    if (!file)
        return 0;
    ReadRecords records;
    records.out = list;
    CV_ERROR_STRUCT_T errors{};
    ReadXmlFile(*this, kReadStrings, file.get(), path, &errors, records);
    ShowAndFreeErrors(&errors, this);
    return 1;
}

int CCorvaneDoc::LoadTagSetFile(LPCWSTR path, int flag, CV_TAGSET_HEADER_T *descriptor, CV_ERROR_STRUCT_T *errors) {
    if (!CvDbs_GetRoot(kExifUri))
        return 0;
    CvDbu_FreeErrorList(errors);
    File file = OpenForReading(path);
    if (!file)
        return 0;
    CV_CVCS_STRUCT_T work{};
    PrepareOwnership(work, *this, &m_AdditionalUserNames, LoggedInUserName(true));
    CTreeCtrl *tree = m_pActiveTreeView ? &m_pActiveTreeView->m_TreeCtrl : nullptr;
    CTreeCtrl *allTags = m_pTagTreeView ? &m_pTagTreeView->m_tree : nullptr;
    // Without the activate flag only the particulars are wanted: the set's nodes stay out of the TagSet tree.
    CTreeCtrl *into = flag ? tree : nullptr;
    ReadRecords records;
    records.tree = into;
    records.item = into ? into->GetRootItem() : nullptr;
    records.allTags = allTags;
    records.out = descriptor;
    records.work = &work;

    // The first reading places the nodes and fills the descriptor; pointers are resolved before the
    // second, which finds what the first could not.
    const std::int32_t first = ReadXmlFile(*this, kReadTagSet, file.get(), path, errors, records);
    if (into && records.item)
        into->SetItemImage(records.item, kTagSetIcon, kTagSetIcon);
    file.reset();
    if (first < 0) {
        CvDbu_FreeCVCSPointers(&work);
        return 0;
    }
    if (flag) {
        char firstUser[65] = {};
        CvMarkup_GetUsernameI(&m_AdditionalUserNames, 0, firstUser, sizeof firstUser);
        const char *firstBase =
            m_AdditionalUserNames.count > 0 ? reinterpret_cast<const char *>(m_AdditionalUserNames.keys[0]) : nullptr;
        CvDbE_ProcessPointers(m_Languages[LANG_UI].utf8, firstBase, firstUser);
    }
    file = OpenForReading(path);
    if (file) {
        ReadXmlFile(*this, kReadTagSet, file.get(), path, errors, records);
        file.reset();
    }
    CvDbu_FreeCVCSPointers(&work);

    if (auto *frame = dynamic_cast<CMainFrame *>(m_pMainFrame))
        frame->UpdateTapPaneTitle();
    if (allTags && tree) {
        const HTREEITEM root = tree->GetRootItem();
        if (const HTREEITEM allRoot = allTags->GetRootItem())
            allTags->SetCheck(allRoot, root && tree->GetChildItem(root) != nullptr);
    }
    return errors && errors->count > 0 ? 0 : 1;
}

int CCorvaneDoc::LoadTagSetXml(LPCWSTR path, int flag, CV_TAGSET_HEADER_T *descriptor) {
    if (!path || !*path || !CvDbs_GetRoot(kExifUri))
        return 0;
    const File file = OpenForReading(path);
    if (!file)
        return 0;
    // Listing a saved search reads its particulars only: its terms must not join the current search.
    if (flag && !m_pSearchContext)
        CvDb_RefreshSearchContext(&m_pSearchContext);
    CV_CVCS_STRUCT_T work{};
    PrepareOwnership(work, *this, &m_AdditionalUserNames, LoggedInUserName(false));
    ReadRecords records;
    records.out = descriptor;
    records.search = flag ? m_pSearchContext : nullptr;
    records.work = &work;
    CV_ERROR_STRUCT_T errors{};
    const std::int32_t read = ReadXmlFile(*this, kReadSearch, file.get(), path, &errors, records);
    const bool failed = read < 1 || errors.count > 0;
    ShowAndFreeErrors(&errors, this);
    CvDbu_FreeCVCSPointers(&work);
    return failed ? 0 : 1;
}

void CCorvaneDoc::ImportParsedParamsFile(FILE *file, CV_KWLIST_STRUCT_T *list, uint32_t flags,
                                         CV_GPX_INFO_STRUCT_T *info, uint32_t *points) {
    if (points)
        *points = 0;
    if (!file)
        return;
    CV_ERROR_STRUCT_T errors{};
    std::size_t read = 0;
    char *text = ReadFileLimited(file, kGpxReadLimit + 1, kGpxReadLimit, NameOfOpenFile(file, u"the GPX track"),
                                 &errors, "gpxb", &read);

    // The caller's list holds one placement record per picture (keyed by its image number); with the
    // track option the reader places them along the track.
    CV_GPX_INFO_STRUCT_T ownInfo{};
    CV_GPS_PLACEMENT_LIST_T placements{list ? list->count : 0,
                                       list ? reinterpret_cast<CV_GPS_PLACEMENT_T **>(list->values) : nullptr};
    CV_GPS_TRACK_STRUCT_T track{};
    track.info = info ? info : &ownInfo;
    track.placements = &placements;
    CV_CVCS_STRUCT_T work{};
    CvDbE_ProcessXMLString(text, nullptr, nullptr, 0, kReadGpx, u"gpx", 0, -1, 0, &errors, nullptr, 0, 0, 0, 0, 0,
                           m_Languages[LANG_UI].text.c_str(), m_Languages[LANG_UI].utf8, &m_AdditionalUserNames, 1, 0,
                           (flags & CV_READ_GPS_TRACK) ? &track : nullptr, 0, 0, 0, 0, 0, 0, 0,
                           reinterpret_cast<std::intptr_t>(&work), 0, 0, flags, 0, 0, m_Languages[LANG_MODERATION].utf8,
                           0, nullptr, 0);
    if (points)
        *points = static_cast<uint32_t>(track.points);
    CvMarkupFree(text);
    CvDbu_FreeCVCSPointers(&work);
    ShowAndFreeErrors(&errors, this);
}

void CCorvaneDoc::RefreshMetadataPanes(char ***firstTable, char ***secondTable) {
    CV_ERROR_STRUCT_T errors{};
    if (m_pMetadataTreeView && m_pPictureView) {
        const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(13);
        const std::intptr_t attractorEntry = attractor ? static_cast<std::intptr_t>(attractor->keyword) : 0;
        for (int k = CMetadataTreeView::kFirstSlotTree;
             k < CMetadataTreeView::kFirstSlotTree + CMetadataTreeView::kSlotTrees; ++k) {
            CMetadataTreeCtrl &tree = m_pMetadataTreeView->m_trees[static_cast<std::size_t>(k)];
            if (!tree.GetRootItem())
                continue;
            // Tree k shows the file of preview slot k - 1.
            const CPictureCtrl &slot =
                m_pPictureView->m_slots[static_cast<std::size_t>(k - CMetadataTreeView::kFirstSlotTree)];
            char *name = TaggedUtf8Copy(cvplat::Utf16ToUtf8(slot.path), 128, "rmpn");
            tree.m_pDoc = this;
            RebuildMetadataTree(this, &tree, slot.path.c_str(), slot.compartments.data(),
                                m_Languages[LANG_UI].text.c_str(), m_Languages[LANG_UI].utf8, attractorEntry,
                                m_nCompatibilityImportOptions, m_nCompatibilityExportOptions, nullptr,
                                firstTable ? firstTable[k] : nullptr, secondTable ? secondTable[k] : nullptr,
                                &m_MusicTagStrings.strings, &m_MusicTagStrings.support, name, 0, 0, 0, &errors);
            CvMarkupFree(name);
        }
    }
    ShowAndFreeErrors(&errors, this);
}

void CCorvaneDoc::FreeNamePairTable(char ***firstTable, char ***secondTable) {
    for (char ***table : {firstTable, secondTable})
        if (table)
            for (int k = 1; k <= 7; ++k)
                if (table[k]) {
                    // A block owns the compartment texts saved into it.
                    for (int compartment = 0; compartment < 8; ++compartment)
                        if (table[k][compartment])
                            CvMarkup_xml_free(table[k][compartment]);
                    CvMarkupFree(table[k]);
                }
}

void CCorvaneDoc::AddDropCandidate(LPCWSTR text, int code) {
    if (!text || !*text || m_DropCandidates.count >= kMaxDropCandidates)
        return;
    CvMarkup_ModifyKwList(&m_DropCandidates, reinterpret_cast<uintptr_t>(TaggedCopy16(text, "atc1")),
                          static_cast<uintptr_t>(code), CV_KW_APPEND, "atc2");
}

void CCorvaneDoc::FlagDropNameClash() {
    if (!m_Drop.pTargetNode)
        return;
    const std::uint32_t target = m_Drop.pTargetNode->keyword;
    const CV_KWLIST_STRUCT_T &items = m_DraggedItems.items;
    for (std::int32_t i = 0; i < items.count; ++i) {
        const uintptr_t value = items.keys[i];
        // Attractor items carry tags in their low bits; only node records are compared.
        if (value == 0 || (value & 7) != 0)
            continue;
        const std::uint32_t keyword = reinterpret_cast<const perTreenode *>(value)->keyword;
        if (keyword == target)
            break;
        const char *name = CvDbE_GetKeywordName(keyword);
        if (name && CvDbE_LookUpKeyword(name, target, 0, 0, 1) != 0)
            m_nDropSituation |= kDropNameClash;
    }
}
