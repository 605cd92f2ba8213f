// The table of the 32 attractors: keywords where tags of one origin are collected and folders where
// files of one kind are kept. Their set-up from the application vocabulary, their placing and their
// items in the trees; the marks on the nodes that lead to keyword attractors, and the attractor folders
// of the personal namespace.
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/folders.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvplatform/volumes.h"
#include "cvstore/description_search.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_paths.h"
#include "cvstore/namespaces.h"
#include "cvstore/node_adornment.h"
#include "cvstore/system_log.h"
#include "cvstore/tree_drawing.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_presentation.h"
#include "graph/graph_internal.h"
#include "tables/store_state.h"
#include "trees/tree_internal.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

using namespace cvstore;

namespace {

// Entries are addressed by attractor number, and the code that places, frees or shows them starts
// at 1. The two texts, folder_path and label, are heap copies owned by the entry and are replaced
// through ReplaceText. For an attractor placed at a keyword, folder_path holds the keyword's path
// in the graph; for a folder attractor it holds a file system path. The number also serves as a
// bit position in 32-bit masks, so the table cannot grow beyond 32 entries without changing those
// masks.
CV_ATTRACTOR_T g_attractors[CV_ATTRACTOR_COUNT] = {};

constexpr std::int32_t kKeywordAttractor = CV_ATTRACTOR_KEYWORD;
// Bounds the walk in MarkAttractor, for setting and clearing alike. Both must use the same limit,
// or clearing would stop short of nodes that setting had marked.
constexpr std::uint32_t kMarkLimit = 99;
constexpr const char *kProductFolder = "Corvane";
constexpr const char *kCvsiFolder = "cvsi";
constexpr const char *kApplicationVocabulary = CV_VOCABULARY_BASE "/c/v/ap/cvap/cvap_01_001.cvtv";

// The built-in folders of the attractors the store knows by number, used when no path is configured.
struct BuiltInFolder {
    std::int32_t attractor;
    const char *uri;
};
constexpr BuiltInFolder kBuiltInFolders[] = {
    {2, CV_VOCABULARY_BASE "/c/v/in/cvinc/discoveredvocabs_01_001.cvtv"},
    {3, CV_VOCABULARY_BASE "/c/v/in/cvinc/importedvocabs_01_001.cvtv"},
    {4, CV_VOCABULARY_BASE "/c/v/in/cvinc/deprecatedvocabs_01_001.cvtv"},
    {21, CV_VOCABULARY_BASE "/c/v/in/cvinc/discoveredqualifiers_01_001.cvtv"},
};

// Drive-shaped configured paths ("E:\\Pictures") are read through this map; tests give their own.
std::mutex g_volume_mutex;
// Guarded by g_volume_mutex. Null means that Volumes() builds a default map at the next use.
std::unique_ptr<cvplat::VolumeMap> g_volumes;

struct PersonalFolder {
    const char *name;
    std::int32_t attractor;
    // Written into the record when the folder is made; a folder that is found keeps the type it
    // has.
    std::uint8_t node_type;
    // The folder for keywords made in the tagging pane is bound again on every call; the folders of
    // discovered keywords only when the call makes them, so a user's move of those attractors stays.
    bool always_bound;
};

// The position in this table ties each folder to its slot in the keywords and made arrays of
// CvDbE_PersonalAttractors.
constexpr PersonalFolder kPersonalFolders[] = {
    {"Tags_Created_in_TAP_Interface", 20, CV_NT_BYPASSED_POINTER, true},
    {"Discovered_Structured_Tags", 18, CV_NT_POINTER, false},
    {"Discovered_Unstructured_Keywords", 1, CV_NT_POINTER, false},
    {"Discovered_Pseudo-Structured_Tags", 13, CV_NT_POINTER, false},
};

// Takes ownership of text and frees what the slot held; null just empties the slot. The new text
// must not be the pointer already in the slot, because that block is freed before the assignment.
void ReplaceText(char16_t *&slot, char16_t *text) {
    if (slot) {
        void *old = slot;
        CvMarkup_Free(&old);
    }
    slot = text;
}

// Walks from the keyword to the top, each step through the visible equivalent and then its parent, and
// hands each node to visit; at most limit nodes. The caller holds the store lock.
template <typename F> void ForEachNodeUpwards(std::uint32_t keyword, std::uint32_t limit, F &&visit) {
    std::uint32_t k = keyword;
    // Keyword 0 or a number outside the graph ends the walk. The step limit also ends it if the
    // parents form a loop longer than a single node.
    for (std::uint32_t steps = 0; k != 0 && k < g_kw.count && steps < limit; ++steps) {
        perTreenode *n = VisibleEquivalentOf(Record(k));
        if (!n)
            return;
        visit(n);
        // The parent is read from the equivalent that was visited, not from k, so after a hop to
        // an equivalent the walk goes on along that node's own ancestors.
        const std::uint32_t parent = g_kw.parents[n->keyword];
        if (parent == n->keyword)
            return;
        k = parent;
    }
}

// The caller holds the store lock and passes a valid number. Clearing also removes the mark from
// ancestors shared with other attractors, which is why callers that move an attractor clear all
// marks and then set all of them again.
void MarkAttractor(std::int32_t number, bool set) {
    const CV_ATTRACTOR_T &a = g_attractors[number];
    if (a.kind != kKeywordAttractor)
        return;
    ForEachNodeUpwards(a.keyword, kMarkLimit, [set](perTreenode *n) {
        if (set)
            n->change_flags |= CV_CF_ATTRACTOR_PARENT;
        else
            n->change_flags &= ~CV_CF_ATTRACTOR_PARENT;
    });
}

// The folder below the personal root, made when missing; made is set when this call made it.
std::uint32_t PersonalFolderKeyword(const perTreenode &root, const PersonalFolder &folder, bool &made) {
    // Look-up and creation happen under one lock, so two callers cannot both find the folder
    // missing and make it twice.
    StoreGuard lock(StoreMutex());
    made = false;
    if (const std::uint32_t k = CvDb_LookUpKeywordUnlocked(folder.name, root.keyword, CV_LOOKUP_UNDER, 0, 1))
        return k;
    // The record is allocated before the keyword is created, so running out of memory returns 0
    // without leaving a new keyword that has no record.
    auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "pafn"));
    if (!r)
        return 0;
    const std::uint64_t now = Now();
    // The 64-bit time is passed as its low and high halves: 0x100000002 goes in as 2 and then 1.
    const std::uint32_t k =
        CvDb_FindOrCreateKeyword(folder.name, CV_CREATE_PLAIN, root.keyword, r, root.compartment,
                                 static_cast<std::uint32_t>(now), static_cast<std::uint32_t>(now >> 32));
    // Either nothing was created or the keyword already has a record. The spare record is freed,
    // and made stays false, so the caller treats the folder as one that existed before.
    if (k == 0 || Record(k)) {
        CvMarkup_Free(reinterpret_cast<void **>(&r));
        return k;
    }
    r->keyword = k;
    r->root = root.root;
    r->compartment = root.compartment;
    r->creation_time = now;
    r->node_flags2 = CV_NF2_MADE_NODE;
    r->node_type = folder.node_type;
    // From here the graph holds the record and it must not be freed here. Its fields are filled in
    // first, so the graph does not receive a half-set record.
    g_kw.support[k] = r;
    CvDb_LinkWaitingSlots(k);
    made = true;
    return k;
}

// Points the attractor at the keyword and, if the personal root is shown in the All Tags tree,
// inserts its item there. The tree call borrows path16 before the table takes it over. If no path
// can be made, the keyword is still bound and the earlier folder_path text stays.
void BindPersonalFolder(const PersonalFolder &folder, std::uint32_t keyword, CTreeCtrl *tree) {
    perTreenode *record = Record(keyword);
    char *path = record ? CvDb_CreatePath(record, "pafp", 0) : nullptr;
    char16_t *path16 = nullptr;
    if (path) {
        path16 = CopyText16(cvplat::Utf8ToUtf16(path), "pafw");
        CvMarkup_Free(reinterpret_cast<void **>(&path));
    }
    // The mask has one bit for each attractor number; for attractor 20 it is 1 << 20, or 0x100000.
    if (tree && record && record->all_tags_item)
        CvDbE_InsertAttractors(CV_TREE_ALL_TAGS, 1u << folder.attractor, tree, record->all_tags_item, path16);
    CV_ATTRACTOR_T &a = g_attractors[folder.attractor];
    a.keyword = keyword;
    if (path16)
        ReplaceText(a.folder_path, path16);
}

void LogFolderLine(const char16_t *format, const std::filesystem::path &path) {
    CvDbE_LogDate();
    CvDbu_AddToSystemLogFile(u'\\', format, path.string().c_str());
}

// A name taken from the vocabulary must stay one folder below its parent.
bool IsSingleComponent(std::u16string_view name) {
    // Besides both kinds of slash, control characters and the two dot names are refused: "Photos"
    // passes, while "a/b", ".." and an empty name do not.
    if (name.empty() || name == u"." || name == u"..")
        return false;
    for (const char16_t c : name)
        if (c < 0x20 || c == 0x7F || c == u'/' || c == u'\\')
            return false;
    return true;
}

// parent/name when the name is a single component and the result stays below parent; empty otherwise.
std::filesystem::path ChildFolder(const std::filesystem::path &parent, std::u16string_view name) {
    if (!IsSingleComponent(name))
        return {};
    // A trailing slash is dropped so that the comparison below can succeed. "/data/" becomes
    // "/data", the child is "/data/Photos", and its parent is again "/data". With the slash kept,
    // the parent would not equal the base and a good name would be refused. The work is done on
    // the text alone, so the folders need not exist yet.
    std::filesystem::path base = parent.lexically_normal();
    if (!base.has_filename())
        base = base.parent_path();
    const std::filesystem::path child = (base / cvplat::Utf16ToUtf8(name)).lexically_normal();
    return child.parent_path() == base ? child : std::filesystem::path();
}

// The caller holds g_volume_mutex, both for the creation on first use and for as long as it uses
// the reference, since SetAttractorVolumeMap may destroy the map.
cvplat::VolumeMap &Volumes() {
    if (!g_volumes)
        g_volumes = std::make_unique<cvplat::VolumeMap>();
    return *g_volumes;
}

// A configured folder as this system names it: "X:" or "X:\\rest" is read through the volume map (a bare
// drive is its mount point, marked by bare_drive); any other text is a path as it stands. Empty when the
// drive letter names no volume.
std::filesystem::path ConfiguredFolder(const std::u16string &text, bool &bare_drive) {
    bare_drive = false;
    std::string path = cvplat::Utf16ToUtf8(text);
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (!drive)
        return path;
    std::string rest = path.substr(2);
    for (char &c : rest)
        if (c == '\\')
            c = '/';
    // Leading slashes have to go, because joining a path with an absolute one discards the left
    // side and the mount point would be lost. With E: mounted at /mnt/e, "E:\\Pictures" leaves
    // "Pictures" and gives /mnt/e/Pictures, while "E:\\" leaves nothing and counts as a bare
    // drive.
    while (!rest.empty() && rest.front() == '/')
        rest.erase(0, 1);
    std::lock_guard<std::mutex> lock(g_volume_mutex);
    const std::optional<cvplat::Volume> volume = Volumes().VolumeOf(path[0]);
    if (!volume)
        return {};
    bare_drive = rest.empty();
    return bare_drive ? volume->mountPoint : (volume->mountPoint / rest).lexically_normal();
}

// Creates the folder; an existing folder is success. A failure is written to the system log.
bool MakeFolder(const std::filesystem::path &folder) {
    if (cvplat::EnsureFolder(folder))
        return true;
    LogFolderLine(u"failed to create folder %s\r\n", folder);
    return false;
}

// The folder a folder attractor gets when no configured path serves: a special folder chosen by the
// flags, or the data folder joined with the attractor's name. Empty for a refused name.
std::filesystem::path DefaultFolder(const CV_ATTRACTOR_T &a, const std::u16string &data_folder,
                                    const std::u16string (&special)[3], const std::u16string &sub_name) {
    // The flags are tested in a fixed order and the first match wins: without the special flag the
    // data folder is used, then come the first special folder, the second, the product folder and
    // the cvsi folder. A special attractor with none of these gets the third special folder
    // itself.
    const std::uint32_t flags = a.flags;
    if (!(flags & CV_ATTRACTOR_FLAG_SPECIAL)) {
        const std::u16string name = a.label ? a.label : u"";
        const std::filesystem::path folder = ChildFolder(cvplat::Utf16ToUtf8(data_folder), name);
        if (folder.empty())
            LogFolderLine(u"refused attractor folder name %s\r\n", cvplat::Utf16ToUtf8(name));
        return folder;
    }
    if (flags & CV_ATTRACTOR_FLAG_FIRST_SPECIAL)
        return cvplat::Utf16ToUtf8(special[0]);
    if (flags & CV_ATTRACTOR_FLAG_SECOND_SPECIAL)
        return cvplat::Utf16ToUtf8(special[1]);
    const std::filesystem::path third = cvplat::Utf16ToUtf8(special[2]);
    const std::filesystem::path product = third / kProductFolder;
    if (flags & CV_ATTRACTOR_FLAG_PRODUCT) {
        if (sub_name.empty())
            return product;
        const std::filesystem::path sub = ChildFolder(product, sub_name);
        // A refused sub-folder name falls back to the product folder, whereas a refused label
        // above yields no folder at all.
        if (sub.empty()) {
            LogFolderLine(u"refused attractor folder name %s\r\n", cvplat::Utf16ToUtf8(sub_name));
            return product;
        }
        // The parent is made here because SetUpFolder makes the folder it gets back, which lies
        // one level deeper.
        MakeFolder(product);
        return sub;
    }
    if (flags & CV_ATTRACTOR_FLAG_CVSI) {
        MakeFolder(product);
        return product / kCvsiFolder;
    }
    return third;
}

void SetFolderPath(CV_ATTRACTOR_T &a, const std::filesystem::path &folder) {
    ReplaceText(a.folder_path, CopyText16(cvplat::Utf8ToUtf16(folder.string()), "atfp"));
}

// Resolves and creates a folder attractor's folder: the configured one when it can be had, else the default.
void SetUpFolder(CV_ATTRACTOR_T &a, const std::u16string &configured, const std::u16string &data_folder,
                 const std::u16string (&special)[3], const std::u16string &sub_name) {
    if (!configured.empty()) {
        bool bare_drive = false;
        const std::filesystem::path folder = ConfiguredFolder(configured, bare_drive);
        if (!folder.empty()) {
            // The path is stored before the folder is made. If making it fails, the default path
            // replaces it below; if there is no default either, the configured path stays in the
            // entry.
            SetFolderPath(a, folder);
            // A bare drive is accepted as its mount point without trying to create anything.
            if (bare_drive || MakeFolder(folder))
                return;
        } else {
            LogFolderLine(u"failed to create folder %s\r\n", cvplat::Utf16ToUtf8(configured));
        }
    }
    const std::filesystem::path folder = DefaultFolder(a, data_folder, special, sub_name);
    if (folder.empty())
        return;
    // The path is kept even when the folder cannot be made; the failure is then just logged.
    SetFolderPath(a, folder);
    MakeFolder(folder);
}

// The keyword a keyword attractor is placed at; 0 when none.
std::uint32_t KeywordTarget(std::int32_t n, const CV_ATTRACTOR_T &a, const std::u16string &configured,
                            CV_KWLIST_STRUCT_T *bases, std::uint32_t default_keyword, std::uint32_t fallback_keyword) {
    // Tries the configured path first, then the built-in folder for this number, and last one of
    // the two keywords given by the caller. The caller holds the store lock. The result can still
    // be 0 when the keyword given for the last step is 0.
    std::uint32_t target = 0;
    if (!configured.empty()) {
        const std::string path = cvplat::Utf16ToUtf8(configured);
        CV_KWLIST_STRUCT_T list{};
        list.owned = 1;
        // The first of the user's bases, if there is one, is handed over as the base for reading
        // the path.
        const char *base =
            bases && bases->count > 0 && bases->keys ? reinterpret_cast<const char *>(bases->keys[0]) : nullptr;
        CvDbE_MakePathComponents(0, path.c_str(), "mHc3", 0, &list, 0, base, 1, 1);
        if (list.count > 0)
            target = static_cast<std::uint32_t>(list.keys[0]);
        CvMarkup_FreeKwList(&list);
    }
    // Also reached when a path is configured but leads to no keyword, so attractors 2, 3, 4 and 21
    // have a second chance before the caller's keywords are used.
    if (target == 0)
        for (const BuiltInFolder &b : kBuiltInFolders)
            if (b.attractor == n)
                target = CvDbs_FindUniverseRootForNamespace(0, "xxx", b.uri, CV_NS_LOOKUP_ONLY, 0, CV_NS_MODULE, 0, 0,
                                                            nullptr, nullptr, nullptr);
    // A number outside the graph counts as not found, so the look-ups below and the caller get a
    // valid keyword or go on to a fallback.
    if (target >= g_kw.count)
        target = 0;
    // Such an attractor has to lie in a namespace that belongs to the user. The URI of the
    // target's root is checked against bases, and a missing record, a missing URI or a negative
    // answer sends it to fallback_keyword instead of default_keyword, without a log line.
    if (a.flags & CV_ATTRACTOR_FLAG_USER_NAMESPACE) {
        const perTreenode *r = target ? Record(target) : nullptr;
        const char *uri = r ? UriOfRoot(r->root) : nullptr;
        if (!r || !uri || CvMarkup_IsUserOwned(uri, bases) < 0)
            target = fallback_keyword;
        return target;
    }
    if (target == 0) {
        DebugLog(3, "CvDbApi",
                 "unsatisfied pointer '" + cvplat::Utf16ToUtf8(configured) + "' for attractor " + std::to_string(n) +
                     "\n");
        target = default_keyword;
    }
    return target;
}

} // namespace

// Hands out the live entry, not a copy, and the texts in it remain owned by the table. The number
// is used as it stands, so it must be from 0 to CV_ATTRACTOR_COUNT - 1.
CV_ATTRACTOR_T *CvDbE_GetAttractorList(int32_t number) {
    return &g_attractors[number];
}

// Adds the flags to the keyword's visible equivalent and its ancestors. The number of keywords
// serves as the step limit, which does not cut off a proper chain but still ends a loop.
void CvDbE_SetAttractorParentFlags(uint32_t keyword, uint32_t flags) {
    StoreGuard lock(StoreMutex());
    ForEachNodeUpwards(keyword, g_kw.count, [flags](perTreenode *n) { n->change_flags |= flags; });
}

// Takes -1 for all attractors or a single number; other values are ignored. The marked nodes are
// found again by walking from each attractor's present keyword, so this has to run before that
// keyword is changed.
void CvDbE_FlushAttractorParentFlags(int32_t attractor) {
    if (attractor != -1 && (attractor < 0 || attractor >= CV_ATTRACTOR_COUNT))
        return;
    StoreGuard lock(StoreMutex());
    if (attractor != -1) {
        MarkAttractor(attractor, false);
        return;
    }
    for (std::int32_t n = 0; n < CV_ATTRACTOR_COUNT; ++n)
        MarkAttractor(n, false);
}

// Sets marks without removing old ones; after a move it therefore needs a
// CvDbE_FlushAttractorParentFlags made while the old keywords were still in place.
void CvDbE_RedoAttractorParentFlags(void) {
    StoreGuard lock(StoreMutex());
    for (std::int32_t n = 0; n < CV_ATTRACTOR_COUNT; ++n)
        MarkAttractor(n, true);
}

void CvDbE_PersonalAttractors(perTreenode *personal_root, CTreeCtrl *tree) {
    if (!personal_root || IsTaggedRecord(personal_root) || (personal_root->node_flags2 & CV_NF2_IS_MODULE))
        return;
    // The marks are cleared while the entries still hold their old keywords, since
    // BindPersonalFolder overwrites them below.
    CvDbE_FlushAttractorParentFlags(-1);
    std::uint32_t keywords[std::size(kPersonalFolders)] = {};
    bool made[std::size(kPersonalFolders)] = {};
    for (std::size_t i = 0; i < std::size(kPersonalFolders); ++i)
        keywords[i] = PersonalFolderKeyword(*personal_root, kPersonalFolders[i], made[i]);
    // A folder that could not be made has keyword 0 and is passed over, which leaves its attractor
    // where it was.
    for (std::size_t i = 0; i < std::size(kPersonalFolders); ++i)
        if (keywords[i] != 0 && (made[i] || kPersonalFolders[i].always_bound))
            BindPersonalFolder(kPersonalFolders[i], keywords[i], tree);
    CvDbE_RedoAttractorParentFlags();
}

namespace cvstore {

// Returns the sum of what CvMarkup_FreeC reports for the texts. When measuring, the pointers are
// kept; otherwise they are set to null so that a later call does not free them again.
std::uint32_t FreeAttractorTexts(int measure_only) {
    std::uint32_t n = 0;
    for (int i = 1; i < CV_ATTRACTOR_COUNT; ++i)
        for (char16_t **text : {&g_attractors[i].folder_path, &g_attractors[i].label}) {
            if (!*text)
                continue;
            void *v = *text;
            n += CvMarkup_FreeC(&v, measure_only);
            if (!measure_only)
                *text = nullptr;
        }
    return n;
}

} // namespace cvstore

// Rebuilds the table from the buttons below "Attractors" and then places each declared attractor.
// Without that vocabulary node it returns early and the table stays as it was. The paths array is
// indexed by attractor number, not by the order of declaration, so it must reach as far as the
// highest number declared. The store lock is taken in short stretches and is not held by this
// function while folders are made on disk.
void CvDbE_InitAttractors(const char *language, const char16_t *const *paths, const char16_t *data_folder,
                          const char16_t *special1, const char16_t *special2, const char16_t *special3,
                          CV_KWLIST_STRUCT_T *bases, uint32_t default_keyword, uint32_t fallback_keyword,
                          int32_t /*unused1*/, int32_t /*unused2*/) {
    const char *lang = language && *language ? language : "en";
    CV_KWLIST_STRUCT_T declared{};
    declared.owned = 1;
    {
        StoreGuard lock(StoreMutex());
        const std::uint32_t app = CvDbs_GetRoot(kApplicationVocabulary);
        const std::uint32_t attractors = app ? LiveChildNamed(app, "Attractors") : 0;
        if (attractors == 0)
            return;
        // Entries are emptied before the declarations are read, so a number that is no longer
        // declared does not keep its old kind, flags and texts.
        for (CV_ATTRACTOR_T &a : g_attractors) {
            a.kind = 0;
            a.flags = 0;
            ReplaceText(a.folder_path, nullptr);
            ReplaceText(a.label, nullptr);
        }
        // The declaring keywords are the buttons below "Attractors".
        CvDbE_MakeListOfXmlMakers(attractors, &declared, 1, 0);
    }
    const std::u16string data = data_folder ? data_folder : u"";
    const std::u16string special[3] = {special1 ? special1 : u"", special2 ? special2 : u"", special3 ? special3 : u""};
    for (std::int32_t i = 0; i < declared.count; ++i) {
        const std::uint32_t k = static_cast<std::uint32_t>(declared.keys[i]);
        std::int32_t n = 0;
        std::u16string label;
        std::u16string sub_name;
        {
            StoreGuard lock(StoreMutex());
            const perTreenode *r = k < g_kw.count ? Record(k) : nullptr;
            if (!r)
                continue;
            // The button's code is the attractor number, and code2 holds the flags with the kind
            // in its masked bits. Numbers outside 1 to 31 are skipped. If two buttons carry the
            // same number, the later one overwrites the flags, kind and label.
            n = r->code;
            if (n <= 0 || n >= CV_ATTRACTOR_COUNT)
                continue;
            CV_ATTRACTOR_T &a = g_attractors[n];
            a.flags = static_cast<std::uint32_t>(r->code2);
            a.kind = static_cast<std::int32_t>(a.flags & CV_ATTRACTOR_KIND_MASK);
            label = FriendlyNameOf(k, lang);
            ReplaceText(a.label, CopyText16(label, "atnm"));
            // The sub-folder name comes from the button's first visible child. It is copied out
            // under the lock because SetUpFolder uses it after the lock is released.
            if (a.flags & CV_ATTRACTOR_FLAG_PRODUCT)
                if (const std::uint32_t child = CvDbE_GetFirstVisibleChild(k, 0))
                    sub_name = FriendlyNameOf(child, lang);
        }
        CV_ATTRACTOR_T &a = g_attractors[n];
        const std::u16string configured = paths && paths[n] ? paths[n] : u"";
        if (a.kind == kKeywordAttractor) {
            std::uint32_t target = 0;
            {
                StoreGuard lock(StoreMutex());
                target = KeywordTarget(n, a, configured, bases, default_keyword, fallback_keyword);
            }
            // A target of 0 must be held back here, because CvDbE_PlaceAttractor takes 0 as a
            // request for the first top-level keyword.
            if (target != 0)
                CvDbE_PlaceAttractor(n, target);
        } else if (a.kind == CV_ATTRACTOR_FOLDER) {
            SetUpFolder(a, configured, data, special, sub_name);
        }
    }
    CvMarkup_FreeKwList(&declared);
}

void CvDbE_PlaceAttractor(int32_t number, uint32_t keyword) {
    if (number <= 0 || number >= CV_ATTRACTOR_COUNT)
        return;
    // The mark functions called below take the same lock again, so the store mutex has to allow
    // repeated locking by one thread.
    StoreGuard lock(StoreMutex());
    if (keyword == 0 && g_kw.count > 0)
        keyword = g_kw.childs[0];
    if (keyword == 0 || keyword >= g_kw.count)
        return;
    // Order matters: clearing walks up from the old keyword and setting from the new one. If the
    // keyword were changed first, the old ancestors would keep their marks.
    CvDbE_FlushAttractorParentFlags(-1);
    CV_ATTRACTOR_T &a = g_attractors[number];
    a.keyword = keyword;
    CvDbE_RedoAttractorParentFlags();
    perTreenode *r = Record(keyword);
    char *path = r ? CvDb_CreatePath(r, "cp07", 0) : nullptr;
    ReplaceText(a.folder_path, path ? CopyText16(cvplat::Utf8ToUtf16(path), "cp07") : nullptr);
    if (path)
        CvMarkup_Free(reinterpret_cast<void **>(&path));
}

// Returns a mask of the attractors placed at the keyword: numbers 1 and 18 at the same keyword
// give 0x2 | 0x40000 = 0x40002. As a side effect in the All Tags tree, an attractor shown below a
// parent other than item has its old subtree cleared, so it can be inserted at the new place.
uint32_t CvDbE_NeedsAttractor(int32_t tree_kind, CTreeCtrl *tree, HTREEITEM item, uint32_t keyword,
                              const char16_t * /*unused*/) {
    std::uint32_t mask = 0;
    if (keyword == 0)
        return 0;
    for (std::int32_t n = 1; n < CV_ATTRACTOR_COUNT; ++n) {
        CV_ATTRACTOR_T &a = g_attractors[n];
        if (a.keyword != keyword)
            continue;
        mask |= 1u << n;
        const HTREEITEM shown = a.items[CV_TREE_ALL_TAGS];
        if (tree_kind == CV_TREE_ALL_TAGS && tree && shown && tree->IsItem(shown) &&
            a.parents[CV_TREE_ALL_TAGS] != item)
            CvDbu_ClearSubTree(tree, shown, CV_TREE_ALL_TAGS, 0, 1, nullptr, nullptr);
    }
    return mask;
}

// Takes a mask of the form CvDbE_NeedsAttractor returns. It works for the All Tags tree and tree
// kinds 9 to 11; other kinds and a null tree are ignored.
void CvDbE_RemoveAttractors(int32_t tree_kind, uint32_t mask, CTreeCtrl *tree) {
    if (!tree || !(tree_kind == CV_TREE_ALL_TAGS || (tree_kind >= 9 && tree_kind <= 11)))
        return;
    for (std::int32_t n = 1; n < CV_ATTRACTOR_COUNT; ++n) {
        if (!(mask & (1u << n)))
            continue;
        CV_ATTRACTOR_T &a = g_attractors[n];
        // A stored handle may be out of date, so the tree is asked before it is used. The stored
        // handles are dropped in either case.
        if (a.items[tree_kind] && tree->IsItem(a.items[tree_kind]))
            CvDbu_ClearSubTree(tree, a.items[tree_kind], tree_kind, 0, 0, nullptr, nullptr);
        a.items[tree_kind] = nullptr;
        a.parents[tree_kind] = nullptr;
    }
}

// The texts are freed and set to null, so a second call finds nothing to free and
// CvDbE_InitAttractors can fill the table again.
void CvDbE_FreeAttractors(void) {
    for (CV_ATTRACTOR_T &a : g_attractors) {
        a.kind = 0;
        a.flags = 0;
    }
    FreeAttractorTexts(0);
}

namespace cvstore {

// Takes ownership of the map. Null brings back the default map at the next use. The old map is
// destroyed under the mutex, so ConfiguredFolder cannot be reading it at that moment.
void SetAttractorVolumeMap(std::unique_ptr<cvplat::VolumeMap> volumes) {
    std::lock_guard<std::mutex> lock(g_volume_mutex);
    g_volumes = std::move(volumes);
}

} // namespace cvstore
