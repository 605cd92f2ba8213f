// Finding and creating the universe root of a namespace URI: legacy URIs, reconciling minor versions,
// new roots with their namespace records and visible copies, and the user's personal namespace.
#include "cvstore/namespaces.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "graph/graph_internal.h"
#include "tables/image_state.h"
#include "vocab/namespace_internal.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace cvstore {

namespace {

// Upper limit for the walk over name, name0, name1 and so on; the last name it can test is
// name99998.
constexpr std::uint32_t kMaxNameTests = 100000;
// In bytes. For a longer name, the finder tests the plain name and no numbered ones.
constexpr std::size_t kMaxNumberedName = 64;

// Attractor folders that show new namespaces.
constexpr int kDiscoveredVocabularies = 2;
constexpr int kImportedVocabularies = 3;
constexpr int kDiscoveredQualifiers = 21;

// Both paths lack the vocabulary base, and old_path has to match the whole rest of a URI, not just
// its beginning.
struct LegacyUri {
    std::string_view old_path;
    std::string_view current_path;
};

// Paths behind the vocabulary base.
constexpr std::array<LegacyUri, 12> kLegacyUris{{
    {"/cv/generic.cvtv", "/c/v/in/cvinc/generic_01_001.cvtv"},
    {"/cv/bbinfo.cvtv", "/c/v/in/cvinc/bbinfo_01_001.cvtv"},
    {"/cv/cvsid.cvtv", "/c/v/in/cvinc/cvsid_01_001.cvtv"},
    {"/cv/phototags.cvtv", "/c/v/in/cvinc/phototags_01_001.cvtv"},
    {"/cv/apptags.cvtv", "/c/v/in/cvinc/apptags_01_001.cvtv"},
    {"/a/p/pt/apptags/apptags.cvtv", "/c/v/in/cvinc/apptags_01_001.cvtv"},
    {"/cv/cvncs.cvtv", "/c/v/in/cvinc/cvncs_01_001.cvtv"},
    {"/cv/cv.cvtv", "/c/v/in/cvinc/cv_01_001.cvtv"},
    {"/cv/stat.cvtv", "/c/v/in/cvinc/stat_01_001.cvtv"},
    {"/cv/cvsi.cvtv", "/c/v/in/cvinc/cvsi_01_001.cvtv"},
    {"/cv/mp3.cvtv", "/c/v/in/cvinc/mp3_01_001.cvtv"},
    {"/cv/id3.cvtv", "/c/v/in/cvinc/id3_01_001.cvtv"},
}};

// A user folder name or a namespace name of an old-style user namespace URI: one path step, not empty.
bool IsPlainStep(std::string_view s) {
    // The limit of 64 fits the 65-byte name and user buffers used by InfoOf, with room for the
    // final zero.
    return !s.empty() && s.size() <= 64 && s.find('/') == std::string_view::npos;
}

// "/{user}/{name}.cvn" or "/users/{user}/{name}.cvn" behind the base: the current URI, version 01_001.
std::string CurrentFormOfUserUri(std::string_view path) {
    constexpr std::string_view kExtension = ".cvn";
    if (!path.starts_with('/') || !path.ends_with(kExtension))
        return {};
    // The length cannot underflow: the shortest path that passes the test above is "/.cvn", which
    // leaves an empty rest.
    std::string_view rest = path.substr(1, path.size() - 1 - kExtension.size());
    if (rest.starts_with("users/"))
        rest.remove_prefix(6);
    // "/users/u1/pets.cvn" has become "u1/pets" by now and splits into "u1" and "pets". A further
    // slash would end up in the name, where IsPlainStep rejects it.
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
        return {};
    const std::string user(rest.substr(0, slash));
    const std::string name(rest.substr(slash + 1));
    if (!IsPlainStep(user) || !IsPlainStep(name))
        return {};
    char out[512];
    // A non-zero result means that no URI was made; the empty string then tells the caller to keep
    // the URI it had.
    if (CvMarkup_MakeUri(user.c_str(), name.c_str(), 1, 1, out, sizeof out, 0) != 0)
        return {};
    return out;
}

// What a URI says about itself. When valid is false, the version is 0.0 and the other fields
// should not be relied on.
struct UriInfo {
    bool valid = false;
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t kind = CV_URI_VOCABULARY;
    char name[65] = {};
};

// The user part is parsed because the call wants a buffer for it, but it is not passed on. On
// failure just the version is reset; name and kind keep whatever the parser left in them.
UriInfo InfoOf(const char *uri) {
    UriInfo info;
    char user[65] = {};
    std::int32_t position = 0;
    info.valid = CvMarkup_GetURIInfo(uri, position, info.minor, &info.major, info.name, user, &info.kind) == 1;
    if (!info.valid)
        info.major = info.minor = 0;
    return info;
}

// Versions are stored in 16 bits, so larger numbers wrap: 65537 would be stored as 1. The array
// reference makes the compiler refuse anything but a pair.
void SetVersion(std::uint16_t (&pair)[2], std::int32_t major, std::int32_t minor) {
    pair[0] = static_cast<std::uint16_t>(major);
    pair[1] = static_cast<std::uint16_t>(minor);
}

// The last keyword of a sibling chain links to itself; this turns that end mark into 0 so that
// loops can stop on it. ChildByName uses it below any parent, not just at the top level.
std::uint32_t NextTopLevel(std::uint32_t x) {
    const std::uint32_t s = g_kw.siblings[x];
    return s == x ? 0 : s;
}

// The URI number of a candidate root: its own, or that of the first member of its equivalence ring that
// has one.
std::uint32_t UriNumberOfCandidate(std::uint32_t k) {
    const perTreenode *r = Record(k);
    if (!r)
        return 0;
    if (r->uri_number != 0)
        return r->uri_number;
    // The walk ends on a zero link, on coming back to k, on an index outside the table or after as
    // many steps as there are keywords, so a damaged ring that does not lead back to k cannot hang
    // it.
    for (std::uint32_t m = r->equivalence_link, steps = 0; m != 0 && m != k && m < g_kw.count && steps < g_kw.count;
         ++steps) {
        const perTreenode *mr = Record(m);
        if (!mr)
            break;
        if (mr->uri_number != 0)
            return mr->uri_number;
        m = mr->equivalence_link;
    }
    return 0;
}

// Number 0 stands for "no URI" and gives null, as do numbers beyond the table.
const char *UriTextOfNumber(std::uint32_t number) {
    return number != 0 && number < g_side.uri_count && g_uris.uris ? g_uris.uris[number] : nullptr;
}

// How a loaded URI relates to the wanted one. Exact needs more than equal text: the URI must also
// be bound to a root. Equal text without that binding counts as NewerLoaded.
enum class Match { None, Exact, NewerLoaded, OlderLoaded };

// Compares the wanted URI with a loaded one; a newer loaded URI replaces the wanted text for the
// comparisons that follow.
Match Compare(std::string &wanted, std::uint32_t number) {
    const char *loaded = UriTextOfNumber(number);
    if (!loaded)
        return Match::None;
    const bool identical = wanted == loaded;
    if (identical && (g_uris.flags[number] & kUriBoundToRoot))
        return Match::Exact;
    if (identical || CvMarkup_CompatibleURI(wanted.c_str(), loaded)) {
        // From here on the wanted text is the loaded one, so later candidates have to match or
        // surpass this version and not the one first asked for.
        wanted = loaded;
        return Match::NewerLoaded;
    }
    // The same test with the arguments swapped: here the wanted URI is the one that could stand in
    // for the loaded one.
    if (CvMarkup_CompatibleURI(loaded, wanted.c_str()))
        return Match::OlderLoaded;
    return Match::None;
}

// The namespace loaded under a newer minor version than the one wanted moves to the wanted one.
std::uint32_t TakeNewerLoaded(std::uint32_t root, const char *requested, const UriInfo &info,
                              const RootRequest &request) {
    perTreenode *r = root ? Record(root) : nullptr;
    // The mode is compared as a number here, while FindRoot and CreateRoot test its bits. A new
    // flag with a value of 3 or more would therefore also switch on this move. Below 3 the root is
    // returned unchanged.
    if (r && request.mode >= 3) {
        MoveNamespaceToVersion(requested, info.minor, r);
        if (CV_NAMESPACE_RECORD *ns = NamespaceRecordOf(root)) {
            SetVersion(ns->loaded_version, info.major, info.minor);
            ns->loaded_time = request.time;
        }
    }
    return root;
}

// Counterpart of TakeNewerLoaded for a root loaded under a lower version. The wanted version is
// recorded as the newest known one, stamped with the current time and not with the request's time.
std::uint32_t TakeOlderLoaded(std::uint32_t root, const char *requested, const UriInfo &info,
                              const RootRequest &request) {
    perTreenode *r = root ? Record(root) : nullptr;
    if (r && request.mode >= 3) {
        MoveNamespaceToVersion(requested, info.minor, r);
        if (CV_NAMESPACE_RECORD *ns = NamespaceRecordOf(root)) {
            SetVersion(ns->newest_version, info.major, info.minor);
            ns->newest_time = Now();
            // Major and minor are compared separately. With 1.1 loaded and 1.3 wanted, both tests
            // hold and the loaded version becomes 1.0.
            if (ns->newest_version[0] >= ns->loaded_version[0] && ns->newest_version[1] >= ns->loaded_version[1])
                ns->loaded_version[1] = 0;
        }
    }
    return root;
}

// The i-th namesake of a root name: the name, then name0, name1, ... The finder steps through the roots
// in this order, so new roots are numbered the same way.
std::string Namesake(const std::string &name, std::uint32_t i) {
    return i == 0 ? name : name + std::to_string(i - 1);
}

// Step through the keywords named name, name0, name1, ... at the top level.
std::uint32_t FindByNamesakes(const std::string &name, const char *requested, const UriInfo &info,
                              const RootRequest &request, bool &named) {
    // The copy is needed because Compare may overwrite it; requested keeps the original text for
    // the version changes at the end.
    std::string wanted = requested;
    std::uint32_t exact = 0, newer = 0, older = 0;
    named = false;
    for (std::uint32_t i = 0; i < kMaxNameTests; ++i) {
        const std::string candidate_name = Namesake(name, i);
        const std::uint32_t k = ChildByName(0, candidate_name);
        // The first unused name ends the walk: if "tags" exists but "tags0" does not, an existing
        // "tags1" is not reached. This relies on roots being numbered without gaps.
        if (k == 0)
            break;
        // Set even if no URI matches. FindRoot reads it to decide whether searching the whole URI
        // table is still worthwhile.
        named = true;
        // The walk goes on after a match, and a later match of the same kind replaces the earlier
        // one. Since a newer loaded URI raises the wanted text, the last one kept in "newer" was
        // accepted against all those before it. An Exact found after that is exact for the raised
        // text.
        switch (Compare(wanted, UriNumberOfCandidate(k))) {
        case Match::Exact:
            exact = k;
            break;
        case Match::NewerLoaded:
            newer = k;
            break;
        case Match::OlderLoaded:
            older = k;
            break;
        case Match::None:
            break;
        }
        if (name.size() > kMaxNumberedName)
            break;
    }
    // An exact root is returned as it is. A newer one is preferred to an older one, and both of
    // these may have their version records changed on the way out.
    if (exact)
        return exact;
    if (newer)
        return TakeNewerLoaded(newer, requested, info, request);
    if (older)
        return TakeOlderLoaded(older, requested, info, request);
    return 0;
}

// Slower fallback for roots whose name gives no hint. It goes through the URI numbers from 1, as 0
// means none, and returns at the first usable root.
std::uint32_t FindByUriTable(const char *requested, const UriInfo &info, const RootRequest &request) {
    std::string wanted = requested;
    for (std::uint32_t n = 1; n < g_side.uri_count; ++n) {
        switch (Compare(wanted, n)) {
        case Match::Exact:
        case Match::NewerLoaded:
            // A URI whose root is missing or destroyed does not end the search, but Compare may
            // already have raised the wanted text to that URI's version.
            if (g_uris.roots[n] != 0 && !IsDead(g_uris.roots[n]))
                return TakeNewerLoaded(g_uris.roots[n], requested, info, request);
            break;
        case Match::OlderLoaded:
            // Instead of reading g_uris.roots, this looks through the top-level keywords for one
            // whose record carries the number, skipping freed keywords and those without a record.
            for (std::uint32_t x = g_kw.childs[0], steps = 0; x != 0 && steps < g_kw.count;
                 x = NextTopLevel(x), ++steps)
                if (!(g_kw.status[x] & CV_KS_FREE) && Record(x) && Record(x)->uri_number == n)
                    return TakeOlderLoaded(x, requested, info, request);
            break;
        case Match::None:
            break;
        }
    }
    return 0;
}

// A bound root counts when its record names itself as the root and it is not destroyed.
std::uint32_t BoundRoot(std::uint32_t number) {
    const std::uint32_t root = g_uris.roots[number];
    const perTreenode *r = root != 0 && root < g_kw.count ? Record(root) : nullptr;
    // The first test also rejects roots whose record had its root field cleared, as
    // CvDb_RevisePersonalNamespace does. For a valid URI outside lookup-only mode, FindRoot then
    // goes on to create a root.
    return r && r->root == root && !IsDead(root) ? root : 0;
}

// Records and carries out one undo item at the request's undo position; the item, or null when the list
// refused it.
CV_UNDO_ITEM_T *RecordItem(const RootRequest &request, std::int32_t kind, std::uint32_t keyword, std::uint32_t folder,
                           std::uint32_t partner) {
    auto *d = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "cont"));
    d->detail_type = CV_UNDO_DETAILS_THREE_TEXTS;
    d->parent = folder;
    d->partner = partner;
    d->creation_time = request.time;
    // The block is zeroed and one byte is left out of the copy, so the name stays terminated even
    // when a long one is cut.
    NameOf(keyword).copy(d->name, CV_UNDO_NAME_SIZE - 1);
    // The details block is handed over by address. If the item is refused it is freed here; if
    // accepted it must not be, because the item still refers to it.
    if (CvDbE_ProcessUndooletItem(request.undo_context, 1, keyword, reinterpret_cast<std::uintptr_t>(d), CV_EQUATE_ISA,
                                  0, kind, 0, request.undo_list, request.user_prefixes) == 0) {
        CvMarkupFree(d);
        return nullptr;
    }
    // The position has moved past the new item by now, so the item is at one less. Both the
    // position and the list must therefore be non-null, which ShowInAttractor checks before
    // calling.
    return reinterpret_cast<CV_UNDO_ITEM_T *>(request.undo_list->keys[*request.undo_context - 1]);
}

// Puts a visible copy of the root in an attractor folder and equates the two. With an undo list
// both steps are done as undo items; without one they are done directly.
void ShowInAttractor(std::uint32_t root, int attractor, const RootRequest &request) {
    perTreenode *r = Record(root);
    const std::uint32_t folder = CvDbE_GetAttractorList(attractor)->keyword;
    if (!r || folder == 0 || folder >= g_kw.count)
        return;
    if (request.undo_context && request.undo_list) {
        // The processed clone item gives the keyword of the copy in further_keyword, and the
        // second item needs it as partner. If it is 0 there is no copy, and nothing is equated.
        if (const CV_UNDO_ITEM_T *clone = RecordItem(request, CV_UNDO_CLONE_NODE, root, folder, 0);
            clone && clone->further_keyword != 0)
            RecordItem(request, CV_UNDO_EQUATE, root, 0, clone->further_keyword);
        return;
    }
    // On the direct path a root that already has an equivalent, or is marked as a made node, gets
    // no further copy.
    if (r->equivalence_link != 0 || (r->node_flags2 & CV_NF2_MADE_NODE))
        return;
    perTreenode *copy = nullptr;
    const std::uint32_t c =
        CvDbE_DoCloneNode(NameOf(root).data(), r, &copy, folder, 0, "en", static_cast<std::uint32_t>(request.time),
                          static_cast<std::uint32_t>(request.time >> 32));
    if (c != 0 && copy)
        CvDbE_EquateNodes(r, copy, CV_EQUATE_ISA, 0, 0, 0, "nsvc");
}

// Order matters here: a free name first, then the keyword, its record and its namespace record,
// then the binding to the URI, and the folder copy last, as that step reads the finished record.
std::uint32_t CreateRoot(const char *uri, const UriInfo &info, const std::string &name, const RootRequest &request) {
    // With "tags" and "tags0" taken under the requested parent, the new root becomes "tags1". The
    // numbering has to stay that of Namesake, or FindByNamesakes would not step onto the new root.
    const std::string free_name = FreeName(
        name, name.size(), [&](const char *c) { return ChildByName(request.parent, c) != 0; },
        [&](std::uint32_t i) { return Namesake(name, i); });
    if (free_name.empty())
        return 0;
    const std::uint32_t k = CvDb_FindOrCreateKeyword(free_name.c_str(), CV_CREATE_PLAIN, request.parent, nullptr,
                                                     static_cast<std::uint32_t>(request.compartment), 0, 0);
    perTreenode *r = Record(k);
    // A keyword that already has a record keeps it, and just an unset namespace_word is filled in.
    // The kind flags and the compartment are set on new records alone.
    if (!r) {
        r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "nsnr"));
        r->keyword = k;
        // The record names its own keyword as root; BoundRoot accepts a root on that condition.
        r->root = k;
        r->node_type = CV_NT_BYPASSED_POINTER;
        r->initial_node_type = 0;
        r->bag_type = 1;
        r->compartment = static_cast<std::uint8_t>(request.compartment);
        r->node_flags |= CV_NF_DISCOVERED;
        r->creation_time = request.time;
        r->namespace_word = info.minor;
        if (request.kind == CV_NS_QUALIFIER)
            r->node_flags2 |= CV_NF2_IS_QUALIFIER;
        else if (request.kind == CV_NS_MODULE)
            r->node_flags2 |= CV_NF2_IS_MODULE;
        g_kw.support[k] = r;
        CvDb_LinkWaitingSlots(k);
    } else if (r->namespace_word == 0) {
        r->namespace_word = info.minor;
    }
    // Being its own parent marks the keyword as a root, whatever parent was requested.
    g_kw.parents[k] = k;
    if (!r->namespace_record)
        r->namespace_record = CvMarkup_Calloc(1, sizeof(CV_NAMESPACE_RECORD), "nsrc");
    auto *ns = static_cast<CV_NAMESPACE_RECORD *>(r->namespace_record);
    SetVersion(ns->loaded_version, info.major, info.minor);
    ns->loaded_time = Now();

    std::uint32_t *slot = CvDb_FindUriSlot(uri, 0);
    const std::uint32_t number = CvDb_AddUri(uri, slot);
    // The slot is searched again after the addition, so the write does not depend on the earlier
    // pointer still being good once the table has changed.
    slot = CvDb_FindUriSlot(uri, 0);
    *slot = number;
    // The binding has three parts that belong together: BoundRoot reads the root number, Compare
    // needs the flag for an exact match, and the name walk starts from uri_number in the record.
    // Leaving one out would hide the root from one of the searches.
    g_uris.roots[number] = k;
    g_uris.flags[number] |= kUriBoundToRoot;
    r->uri_number = number;

    const bool module = request.kind == CV_NS_MODULE || info.kind == CV_URI_MODULE;
    // The qualifier test comes first, so a qualifier is shown even if its URI is of module kind.
    // Other modules are not shown. A vocabulary is left out if both the imported and the no-copy
    // flag are set; either flag alone still gives a copy.
    if (request.kind == CV_NS_QUALIFIER)
        ShowInAttractor(k, kDiscoveredQualifiers, request);
    else if (!module && (request.mode & (CV_NS_IMPORTED | CV_NS_NO_COPY)) != (CV_NS_IMPORTED | CV_NS_NO_COPY))
        ShowInAttractor(k, (request.mode & CV_NS_IMPORTED) ? kImportedVocabularies : kDiscoveredVocabularies, request);
    return k;
}

// A name for a root of a URI that names none: its last path step made a keyword.
std::string NameFromUri(std::string_view uri) {
    // Of "a/b/pets" the part "pets" is used, cut to 64 bytes before it is made a keyword. If
    // nothing is left of it, the name is "x", so the result is not empty.
    const std::size_t slash = uri.find_last_of('/');
    const std::string last(slash == std::string_view::npos ? uri : uri.substr(slash + 1));
    char out[65] = {};
    CvMarkup_KeywordizeA(out, last.c_str(), static_cast<std::uint32_t>(std::min<std::size_t>(last.size(), 64)), 0, 0);
    return out[0] ? std::string(out) : std::string("x");
}

} // namespace

CV_NAMESPACE_RECORD *NamespaceRecordOf(std::uint32_t root) {
    const perTreenode *r = root != 0 && root < g_kw.count ? Record(root) : nullptr;
    void *block = r ? r->namespace_record : nullptr;
    // A block smaller than the structure is treated as no record, because reading its fields would
    // run past the end of the block.
    if (!block || CvMarkup_GetUsedSpace(block) < sizeof(CV_NAMESPACE_RECORD))
        return nullptr;
    return static_cast<CV_NAMESPACE_RECORD *>(block);
}

const char *RootUriText(std::uint32_t root) {
    const perTreenode *r = root != 0 && root < g_kw.count ? Record(root) : nullptr;
    return r ? UriTextOfNumber(r->uri_number) : nullptr;
}

// Linear search that returns the first live child of that name, passing over freed and destroyed
// keywords. Parent 0 means the top level. The parent is used as an index unchecked, so callers
// must pass one inside the table.
std::uint32_t ChildByName(std::uint32_t parent, std::string_view name) {
    std::uint32_t steps = 0;
    for (std::uint32_t x = g_kw.childs[parent]; x != 0 && steps < g_kw.count; x = NextTopLevel(x), ++steps)
        if (!(g_kw.status[x] & CV_KS_FREE) && !IsDead(x) && NameOf(x) == name)
            return x;
    return 0;
}

// Versioned paths of an older layout: the exif and tiff vocabularies under "/cv/" and the maker-note
// modules under "/makernotes/". Files written then still name them; they are the cvinc set at 01_001.
std::string CurrentFormOfVersionedPath(std::string_view path) {
    constexpr std::string_view kCurrent = "/c/v/in/cvinc/";
    // "/cv/" NAME VERSION ".cvtv", matched in place: every namespace of every file read comes here.
    constexpr std::string_view kOld = "/cv/", kSuffix = ".cvtv";
    if (path.starts_with(kOld) && path.ends_with(kSuffix)) {
        // Prefix and suffix cannot overlap, as one ends in a slash and the other starts with a
        // dot, so the subtraction stays at zero or above.
        const std::string_view middle = path.substr(kOld.size(), path.size() - kOld.size() - kSuffix.size());
        // "/cv/exif_01_003.cvtv" becomes "/c/v/in/cvinc/exif_01_001.cvtv": each listed version
        // maps to 01_001. A version that is not listed, such as 01_004, is not rewritten.
        for (const std::string_view name : {"exif", "tiff"})
            for (const std::string_view version : {"_01_001", "_01_002", "_01_003", "_01_005"})
                if (middle.size() == name.size() + version.size() && middle.starts_with(name) &&
                    middle.ends_with(version))
                    return std::string(kCurrent).append(name).append("_01_001.cvtv");
    }
    constexpr std::string_view kModules = "/makernotes/";
    constexpr std::string_view kModuleVersion = "_01_001.cvtvm";
    if (path.starts_with(kModules) && path.ends_with(kModuleVersion)) {
        const std::string_view name =
            path.substr(kModules.size(), path.size() - kModules.size() - kModuleVersion.size());
        // An empty name, or one with another slash in it, is no module of that layout and falls
        // through to the empty result.
        if (IsPlainStep(name))
            return std::string(kCurrent).append(name).append(kModuleVersion);
    }
    return {};
}

// The current form of a legacy URI, or empty. The unversioned forms apply only to URIs that are not
// valid versioned URIs; the versioned forms of the older layout always do.
std::string CurrentFormOfLegacyUri(std::string_view uri, bool valid) {
    constexpr std::string_view kBase = CV_VOCABULARY_BASE;
    if (!uri.starts_with(kBase))
        return {};
    const std::string_view path = uri.substr(kBase.size());
    if (std::string current = CurrentFormOfVersionedPath(path); !current.empty())
        return std::string(kBase) + current;
    if (valid)
        return {};
    // The fixed table goes before the user pattern, which would read any two path steps ending in
    // ".cvn" as user and name.
    for (const LegacyUri &legacy : kLegacyUris)
        if (path == legacy.old_path)
            return std::string(kBase) + std::string(legacy.current_path);
    return CurrentFormOfUserUri(path);
}

// Brings the URI to its current form, looks it up by exact text, then by name, then through the
// whole URI table, and creates a root if nothing fits and the mode allows it. The public entry
// points take the store lock before they call this.
std::uint32_t FindRoot(std::string_view uri_view, const RootRequest &request) {
    if (uri_view.empty() || !g_side.uri_hash)
        return 0;
    std::string uri(uri_view);
    UriInfo info = InfoOf(uri.c_str());
    // Name, version and kind are read again after a rewrite, since those of the old form would
    // lead to the wrong root.
    if (std::string current = CurrentFormOfLegacyUri(uri, info.valid); !current.empty()) {
        uri = std::move(current);
        info = InfoOf(uri.c_str());
    }
    RootRequest req = request;
    // A valid URI ending in "q" makes the request one for a qualifier, whatever kind the caller
    // gave. This changes the copy, as the request itself is const.
    if (info.valid && uri.back() == 'q')
        req.kind = CV_NS_QUALIFIER;
    // The caller's name wins over the one in the URI. Both can be empty, and then the name
    // searches are skipped and NameFromUri supplies one before creation.
    std::string name = req.name && *req.name ? std::string(req.name) : std::string(info.name);

    const std::uint32_t number = *CvDb_FindUriSlot(uri.c_str(), 0);
    // Slot value 0 means that this exact text is not in the table, though another version of the
    // namespace may be loaded.
    if (number == 0) {
        if (info.valid) {
            bool named = false;
            if (!name.empty())
                if (const std::uint32_t found = FindByNamesakes(name, uri.c_str(), info, req, named))
                    return found;
            // The whole table is searched just when no root had the name at all. If roots of that
            // name exist but none fits, they are taken for other namespaces.
            if (!named)
                if (const std::uint32_t found = FindByUriTable(uri.c_str(), info, req))
                    return found;
        }
        if (req.mode & CV_NS_LOOKUP_ONLY)
            return 0;
    } else {
        if (req.mode & CV_NS_LOOKUP_ONLY) {
            const std::uint32_t root = BoundRoot(number);
            if ((req.mode & CV_NS_RECORD_NEWEST) && info.valid)
                if (CV_NAMESPACE_RECORD *ns = NamespaceRecordOf(root)) {
                    SetVersion(ns->newest_version, info.major, info.minor);
                    ns->newest_time = Now();
                }
            return root;
        }
        // A known but invalid URI whose root is gone gives 0 and no new root. A valid one falls
        // through to creation, reusing its text.
        if (!info.valid)
            return BoundRoot(number);
        if (const std::uint32_t root = BoundRoot(number))
            return root;
    }
    if (name.empty())
        name = NameFromUri(uri);
    return CreateRoot(uri.c_str(), info, name, req);
}

} // namespace cvstore

using namespace cvstore;

uint32_t CvDbs_FindUniverseRootForNamespace(uint32_t parent, const char *name, const char *uri, int32_t mode,
                                            int32_t compartment, int32_t kind, uint32_t time_low, uint32_t time_high,
                                            int32_t *undo_context, CV_KWLIST_STRUCT_T *undo_list,
                                            CV_KWLIST_STRUCT_T *user_prefixes) {
    if (!uri)
        return 0;
    StoreGuard lock(StoreMutex());
    RootRequest request;
    request.parent = parent;
    request.name = name;
    request.mode = mode;
    request.compartment = compartment;
    request.kind = kind;
    // The cast has to come before the shift, as shifting a 32-bit value by 32 is undefined. High 1
    // and low 5 give 4294967301.
    request.time = (static_cast<std::uint64_t>(time_high) << 32) | time_low;
    request.undo_context = undo_context;
    request.undo_list = undo_list;
    request.user_prefixes = user_prefixes;
    return FindRoot(uri, request);
}

uint32_t CvDbs_FindUniverseRootForNamespaceU(uint32_t parent, const char16_t *name, const char16_t *uri, int32_t mode,
                                             int32_t compartment, int32_t kind, uint32_t time_low, uint32_t time_high,
                                             int32_t *undo_context, CV_KWLIST_STRUCT_T *undo_list,
                                             CV_KWLIST_STRUCT_T *user_prefixes) {
    if (!uri)
        return 0;
    const std::string uri8 = cvplat::Utf16ToUtf8(uri);
    // A null name is passed on as null below, and both strings live until the inner call returns,
    // so the pointers into them stay good.
    const std::string name8 = name ? cvplat::Utf16ToUtf8(name) : std::string();
    return CvDbs_FindUniverseRootForNamespace(parent, name ? name8.c_str() : nullptr, uri8.c_str(), mode, compartment,
                                              kind, time_low, time_high, undo_context, undo_list, user_prefixes);
}

// Finds a root without creating one; 0 means that none is loaded for the URI.
uint32_t CvDbs_GetRoot(const char *uri) {
    if (!uri)
        return 0;
    StoreGuard lock(StoreMutex());
    RootRequest request;
    request.mode = CV_NS_LOOKUP_ONLY;
    return FindRoot(uri, request);
}

uint32_t CvDb_MakeDefaultPersonalNamespaceW(const char16_t *user_name, const char16_t *namespace_name, int32_t major,
                                            int32_t minor) {
    if (!user_name)
        return 0;
    std::u16string name = namespace_name ? std::u16string(namespace_name) : std::u16string();
    // The cut is made before escaping and counts UTF-16 units, so the escaped name can still be
    // longer than 64.
    if (name.size() > 64)
        name.resize(64);
    if (name.empty())
        name = u"new_user_name";
    char *escaped = nullptr;
    CvMarkup_EscapeXMLStringW(&escaped, name.c_str(), 0, static_cast<std::uint32_t>(name.size()), "nspn");
    const std::string user = cvplat::Utf16ToUtf8(user_name);
    char uri[512] = {};
    // The escaped name belongs to this function until the end, so this early exit has to free it
    // as well.
    if (CvMarkup_MakeUri(user.c_str(), escaped, major, minor, uri, sizeof uri, 0) != 0) {
        CvMarkupFree(escaped);
        return 0;
    }
    StoreGuard lock(StoreMutex());
    RootRequest request;
    request.name = escaped;
    request.mode = CV_NS_RECORD_NEWEST;
    request.time = Now();
    const std::uint32_t root = FindRoot(uri, request);
    if (perTreenode *r = root ? Record(root) : nullptr) {
        // Turns the root from one discovered in a file into one made by the user. The made-node
        // flag is also the one that keeps ShowInAttractor from adding a direct copy.
        r->compartment = 0;
        r->node_flags &= ~CV_NF_DISCOVERED;
        r->node_flags2 |= CV_NF2_MADE_NODE;
        r->node_flags &= ~0x800000u;
        // Each property takes two levels: a keyword "prefix" under the root with the escaped name
        // as its child, and in the same way "uri" with the URI text below it.
        const std::uint32_t prefix =
            CvDb_FindOrCreateKeyword("prefix", CV_CREATE_STRING_PROPERTY, root, nullptr, 0, 0, 0);
        CvDb_FindOrCreateKeyword(escaped, CV_CREATE_STRING_PROPERTY, prefix, nullptr, 0, 0, 0);
        const std::uint32_t uri_key =
            CvDb_FindOrCreateKeyword("uri", CV_CREATE_STRING_PROPERTY, root, nullptr, 0, 0, 0);
        CvDb_FindOrCreateKeyword(uri, CV_CREATE_STRING_PROPERTY, uri_key, nullptr, 0, 0, 0);
    }
    CvMarkupFree(escaped);
    return root;
}

uint32_t CvDb_MakeDefaultPersonalNamespaceA(const char *user_name, const char *namespace_name, int32_t major,
                                            int32_t minor) {
    // With both texts null or empty a null user is passed on and the result is 0. If just the user
    // is missing, an empty user text goes on; if just the name is missing, the default name
    // applies.
    const bool no_user = (!user_name || !*user_name) && (!namespace_name || !*namespace_name);
    const std::u16string user = user_name ? cvplat::Utf8ToUtf16(user_name) : std::u16string();
    const std::u16string name = namespace_name ? cvplat::Utf8ToUtf16(namespace_name) : std::u16string();
    return CvDb_MakeDefaultPersonalNamespaceW(no_user ? nullptr : user.c_str(), name.empty() ? nullptr : name.c_str(),
                                              major, minor);
}

// Does not rename anything itself. It moves the counter to a number that is free and marks the
// record; the new number goes back to the caller through the counter.
void CvDb_RevisePersonalNamespace(uint32_t keyword, int32_t *counter) {
    if (!counter)
        return;
    StoreGuard lock(StoreMutex());
    if (keyword == 0 || keyword >= g_kw.count || !g_kw.names[keyword] || (g_kw.status[keyword] & CV_KS_FREE))
        return;
    char *plain = nullptr;
    CvMarkup_DeEscapeTextA(0, &plain, g_kw.names[keyword], 0, "nsrv");
    std::string name = plain ? plain : "";
    CvMarkupFree(plain);
    if (name.size() > 127)
        name.resize(127);
    // A root is its own parent, so its neighbours are looked up at the top level, under 0.
    const std::uint32_t parent = g_kw.parents[keyword] == keyword ? 0 : g_kw.parents[keyword];
    // For "pets" with the counter at 1 and "pets_1" already there, "pets_2" is tried next and the
    // counter ends at 2 if that is free.
    while (ChildByName(parent, name + "_" + std::to_string(*counter)) != 0)
        ++*counter;
    if (perTreenode *r = Record(keyword)) {
        r->display_flags |= CV_DF_NEW_BY_USER;
        // With its root field cleared the keyword no longer passes BoundRoot, so its old URI stops
        // leading to it by number.
        if (r->root == keyword)
            r->root = 0;
    }
}

void *CvDb_Realloc(void *block, int32_t size, int32_t count, const char *tag) {
    // Size and count change places: this function takes the size first, while CvMarkup_Realloc is
    // given the count first.
    return CvMarkup_Realloc(block, count, size, tag);
}
