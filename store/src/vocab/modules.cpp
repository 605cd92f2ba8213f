// Minor versions, renumbering and major revisions of namespaces, settling modules under their owners, and
// keyword nodes for importers.
#include "cvstore/modules.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_destruction.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/undo.h"
#include "cvstore/uri_info.h"
#include "graph/graph_internal.h"
#include "tables/image_state.h"
#include "vocab/namespace_internal.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace cvstore {

namespace {

// The URI with everything behind its last underscore replaced by the minor version and the extension of
// the URI's kind.
std::string WithMinor(std::string_view uri, std::int32_t minor) {
    // The tail is formatted from the minor alone, padded to at least three digits. For example,
    // x_01_002.cvtvm with minor 7 keeps x_01_ and becomes x_01_007.cvtvm.
    const std::size_t underscore = uri.find_last_of('_');
    // A URI without an underscore has no version to replace and comes back unchanged, so a move
    // then ends on the same text it started from.
    if (underscore == std::string_view::npos)
        return std::string(uri);
    // The kind is read from the last letter alone: q selects the qualifier extension, m the module
    // one, and all else the plain vocabulary one.
    const char *format = uri.ends_with('q') ? "%03d.cvtvq" : uri.ends_with('m') ? "%03d.cvtvm" : "%03d.cvtv";
    char tail[32];
    std::snprintf(tail, sizeof tail, format, minor);
    return std::string(uri.substr(0, underscore + 1)) + tail;
}

// The number of the exact URI text in the table; 0 when absent.
std::uint32_t UriNumberOfText(std::string_view uri) {
    // Counting starts at 1 because number 0 stands for "no URI". The scan compares whole texts and
    // is linear in the table, so it suits rare operations such as moving a version.
    for (std::uint32_t n = 1; n < g_side.uri_count; ++n)
        if (g_uris.uris[n] && uri == g_uris.uris[n])
            return n;
    return 0;
}

// Gives a URI text a fresh table entry that is not yet in a hash chain and not yet bound to a
// root. Linking it and setting its root is left to the caller, see MoveNamespaceToVersion.
std::uint32_t NewUriNumber(const std::string &uri) {
    // Number 0 must stay unused, since UriNumberOfText and the hash slots take it for absence.
    if (g_side.uri_count == 0)
        g_side.uri_count = 1;
    // Growing comes before the number is taken, so that the writes below land inside the tables.
    if (g_uris.capacity < g_side.uri_count + 2)
        GrowUriTables();
    const std::uint32_t n = g_side.uri_count++;
    // The extra byte is for the terminator. The memcpy below copies the characters without it and
    // relies on the allocation being zeroed.
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(uri.size() + 1), 1, "fudl"));
    std::memcpy(copy, uri.data(), uri.size());
    g_uris.uris[n] = copy;
    g_uris.nexts[n] = 0;
    g_uris.flags[n] = 0;
    g_uris.roots[n] = 0;
    return n;
}

// A sibling chain may end in 0 or in a keyword that links to itself. Both are turned into 0 here,
// so that loops over siblings need one test.
std::uint32_t NextSiblingOf(std::uint32_t x) {
    const std::uint32_t s = g_kw.siblings[x];
    return s == x ? 0 : s;
}

// Walks by the address of the link rather than by keyword, so a first child (held in childs) and a
// later one (held in siblings) are removed by the same assignment. A child that is not found
// leaves the chain as it was.
void UnlinkChild(std::uint32_t parent, std::uint32_t child) {
    ForgetLastChild(parent);
    std::uint32_t *link = &g_kw.childs[parent];
    // The step limit ends the walk in a chain that loops, such as one whose last sibling links to
    // itself.
    for (std::uint32_t steps = 0; *link != 0 && steps <= g_kw.count; ++steps) {
        if (*link == child) {
            *link = NextSiblingOf(child);
            g_kw.siblings[child] = 0;
            return;
        }
        link = &g_kw.siblings[*link];
    }
}

// A number counts as a live keyword when it is nonzero, inside the table, has a name and is not
// marked free. It says nothing about whether the keyword has a record.
bool IsKeyword(std::uint32_t k) {
    return k != 0 && k < g_kw.count && g_kw.names[k] && !(g_kw.status[k] & CV_KS_FREE);
}

} // namespace

// Binds root to the URI of the given minor version, reusing or creating the number of that text.
// It takes no lock itself: the exported functions below hold the StoreGuard when they call it.
void MoveNamespaceToVersion(const char *uri, std::int32_t minor, perTreenode *root) {
    if (!uri || !root || !g_side.uri_hash)
        return;
    const std::string old_uri = uri;
    const std::string new_uri = WithMinor(old_uri, minor);
    std::uint32_t *slot = CvDb_FindUriSlot(new_uri.c_str(), 0);
    if (*slot != 0) {
        if (g_debug_level >= 3)
            DebugLog(1, "kwg", "Merging " + old_uri + " into " + new_uri + "\n");
        // Another namespace's entry in the slot leaves the hash; its neighbours in the chain stay.
        if (old_uri != new_uri && *slot != root->uri_number)
            *slot = g_uris.nexts[*slot];
    }
    // An exact text already in the table keeps its number, so repeated moves to the same version
    // do not add duplicates.
    std::uint32_t number = UriNumberOfText(new_uri);
    if (number == 0)
        number = NewUriNumber(new_uri);
    // The new number takes the slot of the version it replaces, so both texts find the root.
    slot = CvDb_FindUriSlot(new_uri.c_str(), 0);
    // The slot was looked up afresh because the tables may have grown since the first lookup. As
    // an example, if the slot holds 5, 5 is followed by 3 and the new number is 9, then 9 is
    // linked to 3, 5 loses its successor, and the slot ends up holding 9.
    if (*slot != number) {
        if (*slot != 0) {
            g_uris.nexts[number] = g_uris.nexts[*slot];
            g_uris.nexts[*slot] = 0;
        }
        *slot = number;
    }
    // The root's number and the table's root entry point at each other and have to be changed
    // together, or lookups in the two directions would disagree.
    root->uri_number = number;
    g_uris.roots[number] = root->keyword;
    g_uris.flags[number] |= kUriBoundToRoot;
}

} // namespace cvstore

using namespace cvstore;

void CvDbE_MoveNamespaceToVersion(const char *uri, int32_t minor, perTreenode *root,
                                  CV_KWLIST_STRUCT_T * /*user_prefixes*/) {
    StoreGuard lock(StoreMutex());
    MoveNamespaceToVersion(uri, minor, root);
}

// Works out the target minor version from the root's present URI and hands the move to
// MoveNamespaceToVersion. A root without a URI, or with one that does not parse, is left alone.
void CvDbE_RenumberNodeNamespace(perTreenode *root, int32_t way, CV_KWLIST_STRUCT_T * /*user_prefixes*/) {
    if (!root)
        return;
    StoreGuard lock(StoreMutex());
    const char *text = RootUriText(root->keyword);
    if (!text)
        return;
    const std::string uri = text;
    std::int32_t position = 0, minor = 0, major = 0, kind = 0;
    char name[65] = {}, user[65] = {};
    if (CvMarkup_GetURIInfo(uri.c_str(), position, minor, &major, name, user, &kind) != 1)
        return;
    const CV_NAMESPACE_RECORD *ns = NamespaceRecordOf(root->keyword);
    const std::int32_t newest = ns ? ns->newest_version[1] : 0;
    // By default the minor goes up by one. With minor 3 and newest 7 the target is 4, while
    // CV_RENUMBER_NEWEST gives 7 and CV_RENUMBER_PAST_NEWEST gives 8. Without a namespace record
    // newest counts as 0, so those two ways give 0 and 1.
    std::int32_t target = minor + 1;
    if (way == CV_RENUMBER_NEWEST)
        target = newest;
    else if (way == CV_RENUMBER_PAST_NEWEST)
        target = newest + 1;
    MoveNamespaceToVersion(uri.c_str(), target, root);
}

// The revision is made as a personal namespace of the same name under the new major number. The
// root argument plays no part, and a null or empty namespace name does nothing.
void CvDb_CreateMajorRevision(uint32_t /*root*/, int32_t major, const char *namespace_name, const char *user_name) {
    if (namespace_name && *namespace_name)
        CvDb_MakeDefaultPersonalNamespaceA(user_name, namespace_name, major, 1);
}

// Makes a module a direct child of the keyword that owns it. The other members of its equivalence
// ring are destroyed first, then the module is relinked with its children intact. Without a
// namespace record or a live owner nothing is changed.
void CvDbE_EnsconceModule(perTreenode *module_root, uint32_t /*ignored_low*/, uint32_t /*ignored_high*/, int32_t flag) {
    if (!module_root)
        return;
    StoreGuard lock(StoreMutex());
    const std::uint32_t k = module_root->keyword;
    const CV_NAMESPACE_RECORD *ns = NamespaceRecordOf(k);
    if (!ns || !IsKeyword(k))
        return;
    const std::uint32_t owner = static_cast<std::uint32_t>(ns->owning_module);
    // The owner field is signed, so a stored -1 arrives here as UINT32_MAX and means no owner,
    // just as 0 does.
    if (owner == 0 || owner == UINT32_MAX || !IsKeyword(owner))
        return;
    // With flag set the owner itself is tested, which has already passed, so the call goes on.
    // With flag zero the owner must also have a parent.
    const std::uint32_t tested = flag ? owner : g_kw.parents[owner];
    if (tested == 0 || tested == UINT32_MAX)
        return;
    // The ring is held as a separate list because the loop destroys its members. The loop skips
    // the first entry, which is taken to be the module itself.
    const std::vector<std::uint32_t> ring = RingOf(k);
    if (ring.size() > 1) {
        for (auto copy = ring.begin() + 1; copy != ring.end(); ++copy) {
            // The pointer is removed while the copy's record still exists, before the keyword is
            // destroyed.
            if (perTreenode *cr = Record(*copy))
                CvDbE_RemovePointer(cr, module_root, "ensc");
            CvDbE_DestroyKeyword(*copy, 1, 0);
        }
        // With the other members gone, the module stands alone. Its ring link would lead to a
        // destroyed record, and the hidden flags would keep it out of sight with no equivalent
        // left to show.
        module_root->equivalence_link = 0;
        module_root->display_flags &= ~CV_DF_HIDDEN;
        module_root->node_flags &= ~CV_NF_HIDDEN;
    }
    // A keyword that is its own parent is treated as having none.
    const std::uint32_t parent = g_kw.parents[k] == k ? 0 : g_kw.parents[k];
    if (parent != owner) {
        // Unlinking has to come before the append, as it needs the module's old sibling link to
        // close the gap in the old parent's chain.
        UnlinkChild(parent, k);
        g_kw.parents[k] = owner;
        // Appending starts a new keyword without children; a settled module keeps its own.
        const std::uint32_t children = g_kw.childs[k];
        CvDb_AppendChild(owner, k);
        g_kw.childs[k] = children;
    }
}

// The node is delivered through record. The return value is the keyword in one case, when an
// existing child with a record was found; it is 0 when something was created and also on a null
// name, so it cannot serve as a success test.
uint32_t CvDbE_MakeKeywordNode(const char *name, int32_t kind, uint32_t parent, perTreenode **record, int32_t /*word*/,
                               uint32_t time_low, uint32_t time_high, int32_t node_type) {
    if (!name)
        return 0;
    StoreGuard lock(StoreMutex());
    // A caller that passes an empty record pointer accepts an existing node of that name. That
    // node is handed back as it is, without applying the kind, times or node type given here.
    if (record && !*record)
        if (const std::uint32_t found = ChildByName(parent, name); found && Record(found)) {
            *record = Record(found);
            return found;
        }
    // Without a place for the record the keyword is made, but no node is set up.
    if (!record) {
        CvDb_FindOrCreateKeyword(name, kind, parent, nullptr, 0, time_low, time_high);
        return 0;
    }
    // A record supplied by the caller is filled in place; otherwise a new one is allocated.
    perTreenode *r = *record ? *record : static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "mknr"));
    const std::uint32_t k = CvDb_FindOrCreateKeyword(name, kind, parent, r, 0, time_low, time_high);
    const perTreenode *p = parent != 0 && parent < g_kw.count ? Record(parent) : nullptr;
    r->keyword = k;
    r->node_type = static_cast<std::uint8_t>(node_type);
    r->initial_node_type = static_cast<std::uint8_t>(node_type);
    // The node joins its parent's namespace root. A parent of 0, out of range or without a record
    // gives root 0.
    r->root = p ? p->root : 0;
    r->creation_time = (static_cast<std::uint64_t>(time_high) << 32) | time_low;
    r->node_flags2 |= CV_NF2_MADE_NODE;
    // The creation call was already given r and may have installed it. A keyword still without a
    // record gets it here, and the slots waiting for that keyword are linked once the record is in
    // place.
    if (!Record(k)) {
        g_kw.support[k] = r;
        CvDb_LinkWaitingSlots(k);
    }
    *record = r;
    return 0;
}

namespace {

// The settings of one migration, passed unchanged through the recursion. A null position means
// that items go to the end of undo_list.
struct Migration {
    std::uint64_t time;
    CV_KWLIST_STRUCT_T *user_prefixes;
    std::int32_t merge;
    std::int32_t mode;
    CV_KWLIST_STRUCT_T *undo_list;
    std::int32_t *position;
};

// Builds the details for one undo item. The name is cut to CV_UNDO_NAME_SIZE - 1 characters so
// that the last byte stays zero. The block is meant for RecordItem, which either passes it to the
// list or frees it.
CV_UNDO_DETAILS_T *NewDetails(const Migration &m, std::uint32_t parent, std::string_view name) {
    auto *d = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "cont"));
    d->detail_type = CV_UNDO_DETAILS_THREE_TEXTS;
    d->parent = parent;
    d->creation_time = m.time;
    name.copy(d->name, CV_UNDO_NAME_SIZE - 1);
    return d;
}

// Records and carries out one item; returns it (null when the list refused it).
CV_UNDO_ITEM_T *RecordItem(const Migration &m, std::int32_t kind, std::uint32_t keyword, CV_UNDO_DETAILS_T *d,
                           std::int32_t value1, std::uint32_t further) {
    std::int32_t end = m.undo_list ? m.undo_list->count : 0;
    std::int32_t *position = m.position ? m.position : &end;
    // The details travel as an integer. Without a list, or when the item is refused, they are
    // freed here, so callers must not touch them after this call.
    if (!m.undo_list || CvDbE_ProcessUndooletItem(position, 1, keyword, reinterpret_cast<std::uintptr_t>(d), value1, 0,
                                                  kind, further, m.undo_list, m.user_prefixes) == 0) {
        CvMarkupFree(d);
        return nullptr;
    }
    // Processing moves the position behind the new item, hence the -1. Starting from position 4,
    // the item lies in keys[4] and the position has become 5.
    return reinterpret_cast<CV_UNDO_ITEM_T *>(m.undo_list->keys[*position - 1]);
}

} // namespace

std::uint32_t cvstore::OwnedPlaceFor(std::uint32_t keyword, CV_KWLIST_STRUCT_T *user_prefixes,
                                     CV_KWLIST_STRUCT_T *undo_list, std::int32_t *position, std::uint64_t time,
                                     std::string_view user_name) {
    const perTreenode *r = Record(keyword);
    const char *uri = r ? RootUriText(r->root) : nullptr;
    // A negative answer means that none of the user's prefixes covers the URI. A keyword without a
    // namespace URI is returned as it is, like one the user owns.
    if (!uri || CvMarkup_IsUserOwned(uri, user_prefixes) >= 0)
        return keyword;
    // A module the user already has is reused; a new one is recorded as an undo item when there is
    // none. A result of 0 means that the item was refused.
    if (const std::uint32_t module = CvDbE_GetOwnedModule(keyword, user_prefixes, 0, nullptr))
        return module;
    const Migration m{time, user_prefixes, 0, 0, undo_list, position};
    const CV_UNDO_ITEM_T *item = RecordItem(m, CV_UNDO_OWNED_MODULE, keyword, NewDetails(m, keyword, user_name), 0, 0);
    return item ? item->further_keyword : 0;
}

namespace {

void Equate(const Migration &m, std::uint32_t node, std::uint32_t partner) {
    // The partner has to be in the details before RecordItem, which carries the item out at once.
    // Its result is ignored, so a refused equivalence does not stop the migration.
    CV_UNDO_DETAILS_T *d = NewDetails(m, 0, {});
    d->partner = partner;
    RecordItem(m, CV_UNDO_EQUATE, node, d, m.mode & CV_MIGRATE_EQUIVALENCE_MASK, 0);
}

// The node child of parent named name; 0 when none.
std::uint32_t NodeChildNamed(std::uint32_t parent, std::string_view name) {
    // A plain keyword without a record does not count, so a node of that name can still be copied
    // there under its own name.
    const std::uint32_t k = ChildByName(parent, name);
    return k && Record(k) ? k : 0;
}

// The user's own module among the keyword's children: a namespace root whose URI lies under one of the
// user's bases or outside the vocabulary base.
std::int32_t Migrate(const Migration &m, std::uint32_t node, std::uint32_t destination, bool use_destination) {
    // Carries one node over to the destination, by matching it with a counterpart or by cloning
    // it, then does the same for its children below that counterpart. Unusable keywords and
    // refused items end the branch with 0; a nonzero result stops the whole migration.
    if (!IsKeyword(node) || !IsKeyword(destination) || !Record(node))
        return 0;
    const std::string name(NameOf(node));
    // At the top the caller may name the counterpart directly. The recursion passes false, so
    // deeper nodes are matched by name.
    std::uint32_t counterpart = use_destination ? destination : NodeChildNamed(destination, name);
    if (counterpart != 0 && m.merge) {
        // With CV_MIGRATE_FORCE_COPY no equivalence is recorded for this pair, yet the children
        // are still carried into the counterpart.
        if (!(m.mode & CV_MIGRATE_FORCE_COPY))
            Equate(m, node, counterpart);
    } else {
        std::string new_name = name;
        if (counterpart != 0) {
            // A long name is refused before a number is added to it. The items recorded up to then
            // stay in the list.
            if (name.size() > 60)
                return -1;
            // The digits at the end of the name count up; a name without them gets 1 appended.
            std::size_t digits = new_name.size();
            while (digits > 0 && new_name[digits - 1] >= '0' && new_name[digits - 1] <= '9')
                --digits;
            // Tab9 splits into Tab and 9, and the first name tried is Tab10. Tab gives Tab1, and
            // Tab007 gives Tab8 because leading zeros are not kept.
            const std::string stem = new_name.substr(0, digits);
            std::uint64_t number = digits < new_name.size() ? std::stoull(new_name.substr(digits)) : 0;
            // Plain keywords block a name here too, unlike in NodeChildNamed, so the clone cannot
            // collide with one.
            do
                new_name = stem + std::to_string(++number);
            while (ChildByName(destination, new_name) != 0);
        }
        // The clone must go where the user may write. If the destination belongs to someone else,
        // the user's own module takes its place.
        destination = OwnedPlaceFor(destination, m.user_prefixes, m.undo_list, m.position, m.time, {});
        if (destination == 0)
            return 0;
        CV_UNDO_ITEM_T *clone = RecordItem(m, CV_UNDO_CLONE_NODE, node, NewDetails(m, destination, new_name), 0, 0);
        counterpart = clone ? clone->further_keyword : 0;
        if (counterpart == 0)
            return 0;
        // A clone is tied to its source when the mode has equivalence bits set; otherwise it stays
        // independent.
        if (m.mode & CV_MIGRATE_EQUIVALENCE_MASK)
            Equate(m, node, counterpart);
    }
    // The children are gathered before the first one is migrated, because cloning may add keywords
    // to the very chain being walked. The size limit keeps a looping chain from growing the list
    // without end.
    std::vector<std::uint32_t> children;
    for (std::uint32_t x = g_kw.childs[node]; x != 0 && children.size() < g_kw.count; x = NextSiblingOf(x))
        if (!(g_kw.status[x] & CV_KS_FREE) && Record(x))
            children.push_back(x);
    for (std::uint32_t child : children)
        if (const std::int32_t failed = Migrate(m, child, counterpart, false))
            return failed;
    return 0;
}

} // namespace

// Takes the lock, joins the two halves of the time and starts the recursion. The language and the
// two ignored words have no effect. A null node counts as nothing to do and gives 0.
int32_t CvDbE_RecursivelyMigrate(perTreenode *node, uint32_t destination, const char * /*language*/,
                                 intptr_t /*ignored1*/, uint32_t time_low, uint32_t time_high, int32_t use_destination,
                                 CV_KWLIST_STRUCT_T *user_prefixes, int32_t merge, int32_t mode, intptr_t /*ignored2*/,
                                 CV_KWLIST_STRUCT_T *undo_list, int32_t *undo_position) {
    if (!node)
        return 0;
    StoreGuard lock(StoreMutex());
    const Migration m{
        (static_cast<std::uint64_t>(time_high) << 32) | time_low, user_prefixes, merge, mode, undo_list, undo_position};
    return Migrate(m, node->keyword, destination, use_destination != 0);
}

namespace cvstore {

// Runs a migration from the arguments stored in an undo item. The two caller values are held in
// reverse order: value 1 is the merge switch and value 0 the mode, while skip_code becomes
// use_destination.
void MigrateRecordedItem(const CV_UNDO_ITEM_T *item, std::int32_t *position, CV_KWLIST_STRUCT_T *undo_list,
                         CV_KWLIST_STRUCT_T *user_prefixes) {
    const auto *d = reinterpret_cast<const CV_UNDO_DETAILS_T *>(static_cast<std::uintptr_t>(item->details));
    // The keyword may have been freed since the item was recorded, so it is checked before its
    // record is used.
    perTreenode *node = IsKeyword(item->keyword) ? Record(item->keyword) : nullptr;
    if (!d || !node)
        return;
    CvDbE_RecursivelyMigrate(node, item->further_keyword, d->texts[0], 0, static_cast<std::uint32_t>(d->creation_time),
                             static_cast<std::uint32_t>(d->creation_time >> 32), d->skip_code, user_prefixes,
                             item->caller_values[1], item->caller_values[0], 0, undo_list, position);
}

} // namespace cvstore
