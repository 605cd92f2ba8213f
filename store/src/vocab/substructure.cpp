// Creation guidance and substructure. A guidance node's children mirror the branches every new keyword in
// its place should get; the lookup climbs from the new keyword to the nearest guided ancestor, noting the
// kinds and names of the nodes it passes, then walks down the guidance along that path.
#include "cvstore/substructure.h"

#include "cvmarkup/memory.h"
#include "cvplatform/tree_ctrl.h"
#include "cvstore/namespaces.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "graph/graph_internal.h"
#include "tables/store_state.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

using namespace cvstore;

namespace {

// NameMatches strips this from a guidance child's name, so a child called "creation_guidance_size"
// answers to the path entry "size".
constexpr std::string_view kGuidancePrefix = "creation_guidance_";

// Child lists of the walks below: most families are small, so they stay on the stack.
class ChildBuffer {
public:
    // The first 32 entries stay inline. The 33rd copies those 32 into spill_ and goes after them,
    // so from then on spill_ holds the whole list and inline_ is no longer read.
    void push_back(std::uint32_t k) {
        if (size_ < kInline) {
            inline_[size_++] = k;
            return;
        }
        if (spill_.empty())
            spill_.assign(inline_.begin(), inline_.end());
        spill_.push_back(k);
        ++size_;
    }
    // The span points into the buffer itself: a later push_back can move or outgrow what it shows,
    // so take the view once the list is complete.
    std::span<const std::uint32_t> view() const {
        if (size_ <= kInline)
            return {inline_.data(), size_};
        return spill_;
    }
    std::size_t size() const { return size_; }

private:
    static constexpr std::size_t kInline = 32;
    std::array<std::uint32_t, kInline> inline_{};
    std::vector<std::uint32_t> spill_;
    std::size_t size_ = 0;
};

// Accepts a pointer only if the keyword table leads back to the same record. The tag test has to
// come before the first field read, and keyword 0 is refused even where it has a record.
bool IsRealRecord(const perTreenode *r) {
    return r && !IsTaggedRecord(r) && r->keyword != 0 && r->keyword < g_kw.count && Record(r->keyword) == r;
}

// The filter the walks rely on: 0, an index past the table and a keyword that is not live all give
// null, so callers need a single test.
perTreenode *LiveRecord(std::uint32_t k) {
    return k != 0 && k < g_kw.count && IsLive(k) ? Record(k) : nullptr;
}

bool IsTagNode(const perTreenode *r) {
    return CvIsTabOrButtonKind(r->node_type);
}

bool IsGuidance(const perTreenode *r) {
    return (r->node_flags2 & CV_NF2_CREATION_GUIDANCE) != 0;
}

// The walks use this to recognise a mounted module: a child that is its own root begins another
// namespace.
bool IsNamespaceRoot(const perTreenode *r) {
    return r->root == r->keyword;
}

// The walks below keep their own stacks rather than recursing: a vocabulary may be deeper than the
// thread's stack allows.

// Visits top and every keyword the visitor leads on to, depth first, each before what lies below it:
// visit(k, next) lists in next, in order, where the walk goes on from k.
template <typename Visit> void WalkDown(std::uint32_t top, Visit &&visit) {
    // There is no record of visited keywords, so the walk ends only because visitors list keywords
    // lying below k.
    std::vector<std::uint32_t> stack{top};
    while (!stack.empty()) {
        const std::uint32_t k = stack.back();
        stack.pop_back();
        ChildBuffer next;
        visit(k, next);
        const auto v = next.view();
        // Pushed in reverse so that the first listed keyword is on top: for next = {5, 7} the
        // stack receives 7 and then 5, and all that lies below 5 is visited before 7.
        stack.insert(stack.end(), v.rbegin(), v.rend());
    }
}

// A copy of the child list, so that an expansion can be left half way and resumed by index.
std::vector<std::uint32_t> ChildList(std::uint32_t k) {
    std::vector<std::uint32_t> out;
    ForEachChild(k, [&](std::uint32_t c) {
        out.push_back(c);
        return true;
    });
    return out;
}

// The children with records, a mounted module's children in the module's place. Below a guidance node the
// listed children are guidance too.
void ListNonModuleChildren(std::uint32_t k, ChildBuffer &out) {
    const perTreenode *own = Record(k);
    // Taken from k alone and used for all levels, so children reached through a module inherit the
    // mark from k and not from the module's root.
    const bool guided = own && IsGuidance(own);
    // One child list per mounted module being expanded, with the place reached in it.
    std::vector<std::pair<std::vector<std::uint32_t>, std::size_t>> levels;
    levels.emplace_back(ChildList(k), 0);
    while (!levels.empty()) {
        // These are references into levels, which the emplace_back below may move. The index is
        // therefore advanced before a new level is added, and the loop starts over right after it.
        auto &[children, at] = levels.back();
        if (at == children.size()) {
            levels.pop_back();
            continue;
        }
        const std::uint32_t c = children[at++];
        perTreenode *r = LiveRecord(c);
        if (!r)
            continue;
        // The module's root is not listed; its children come out where it stood. Children A, M, B
        // with M a module holding M1 and M2 give A, M1, M2, B, and a module inside a module is
        // opened the same way.
        if (IsNamespaceRoot(r)) {
            levels.emplace_back(ChildList(c), 0);
            continue;
        }
        // Listing has a lasting effect: the flag is written to the child's record, so merely
        // counting or listing below a guidance node marks its children.
        if (guided)
            r->node_flags2 |= CV_NF2_CREATION_GUIDANCE;
        out.push_back(c);
    }
}

bool NameMatches(std::string_view name, std::string_view wanted) {
    if (name == wanted)
        return true;
    // The prefix is dropped on the guidance side only; a wanted name that carries it must match in
    // full.
    return name.starts_with(kGuidancePrefix) && name.substr(kGuidancePrefix.size()) == wanted;
}

// Walks down from the guidance node along the path, one level per entry below the top; where the guidance
// offers one node of the entry's kind it is taken whatever its name, where it offers several the name
// decides.
perTreenode *Descend(std::uint32_t guidance, const CV_KWLIST_STRUCT_T &path) {
    std::uint32_t current = guidance;
    // The path runs from the new keyword at index 0 up to the highest node noted, whose entry is
    // skipped because the guidance was found at that height. With three entries the passes handle
    // index 1 and then 0; with one entry the loop does not run and the guidance itself is the
    // answer.
    for (std::int32_t level = path.count - 1; level > 0;) {
        --level;
        ChildBuffer children;
        ListNonModuleChildren(current, children);
        std::uint32_t first_tag = 0;
        std::uint32_t first_other = 0;
        std::size_t tags = 0;
        std::size_t others = 0;
        for (std::uint32_t c : children.view()) {
            // The mark stays on the records even if a later level finds no match and the walk
            // returns null.
            Record(c)->node_flags2 |= CV_NF2_CREATION_GUIDANCE;
            const bool tag = IsTagNode(Record(c));
            // Picks the pair for this child's kind. 0 can mean "none yet" because the listing
            // never yields keyword 0.
            std::uint32_t &first = tag ? first_tag : first_other;
            if (first == 0)
                first = c;
            ++(tag ? tags : others);
        }
        if (children.size() == 0)
            return nullptr;
        const char *name = reinterpret_cast<const char *>(path.keys[level]);
        // An entry without a name is compared as an empty text, which keeps the comparison from
        // reading a null pointer.
        const std::string_view wanted = name ? std::string_view(name) : std::string_view();
        // Searches children of both kinds in list order, so the first name match wins even if its
        // kind differs from the entry's.
        const auto by_name = [&]() -> std::uint32_t {
            for (std::uint32_t c : children.view())
                if (NameMatches(NameOf(c), wanted))
                    return c;
            return 0;
        };
        const bool tag_entry = path.values[level] != CV_GUIDANCE_PATH_OTHER;
        const std::size_t of_kind = tag_entry ? tags : others;
        if (of_kind == 1) {
            current = tag_entry ? first_tag : first_other;
        } else if (of_kind > 1) {
            current = by_name();
            if (current == 0)
                return nullptr;
        } else if (tag_entry) {
            // A tag entry needs a tag child. An entry of the other kind with only tag children to
            // choose from fails nothing: current stays where it is and the next entry is looked up
            // among the same children.
            return nullptr;
        }
    }
    return Record(current);
}

// The namespace a climb out of a module continues in: that of the keyword the module is settled under.
std::uint32_t ScopeOfModuleOwner(const perTreenode *module_root) {
    // An owner of 0 or -1 means the module is settled nowhere. The result is then 0, as it is for
    // an owner that is no longer live.
    const auto *ns = static_cast<const CV_NAMESPACE_RECORD *>(module_root->namespace_record);
    if (!ns || ns->owning_module == 0 || ns->owning_module == -1)
        return 0;
    const perTreenode *owner = LiveRecord(static_cast<std::uint32_t>(ns->owning_module));
    return owner ? owner->root : 0;
}

// Looks for a guidance child here and, where the mode allows, climbs: each step up is one more turn of
// the loop, since the ancestry can be deeper than the thread's stack allows.
perTreenode *Guidance(perTreenode *node, std::int32_t depth, std::int32_t mode, std::uint32_t scope,
                      CV_KWLIST_STRUCT_T &path, std::int32_t *deepest) {
    // The bound ends the climb after at most one turn more than there are keywords, even if the
    // parent links form a loop.
    for (std::uint32_t steps = 0; steps <= g_kw.count; ++steps) {
        if (deepest && *deepest < depth)
            *deepest = depth;
        // The starting node is noted in all modes, later ones only while climbing. A namespace
        // root reached with CV_GUIDANCE_HERE is thus left out, and guidance found there stands for
        // the topmost branch on the path: for a new keyword directly under the root the path has
        // one entry and Descend returns that guidance unchanged. The names are pointers into the
        // name table, not copies.
        if (depth == 0 || mode == CV_GUIDANCE_CLIMB)
            CvMarkup_ModifyKwList(&path, reinterpret_cast<uintptr_t>(g_kw.names[node->keyword]),
                                  IsTagNode(node) ? CV_GUIDANCE_PATH_TAG : CV_GUIDANCE_PATH_OTHER, CV_KW_APPEND,
                                  "cgpt");
        std::uint32_t first = 0;
        // Stops at the first live child that is marked as guidance; further ones are not
        // considered.
        ForEachChild(node->keyword, [&](std::uint32_t c) {
            const perTreenode *r = LiveRecord(c);
            if (r && IsGuidance(r))
                first = c;
            return first == 0;
        });
        // At depth 0 the guidance hangs on the node itself, so there is no path to follow down;
        // from an ancestor the passed nodes decide which part of it applies.
        if (first != 0)
            return depth == 0 ? Record(first) : Descend(first, path);
        // CV_GUIDANCE_FIND turns into a climb only here, after the node's own children have been
        // searched without success.
        if (depth == 0 && mode == CV_GUIDANCE_FIND)
            mode = CV_GUIDANCE_CLIMB;
        if (mode != CV_GUIDANCE_CLIMB)
            return nullptr;

        // Up to the parent of the node's visible equivalent.
        const perTreenode *shown = CvDbE_GetVisibleEquivalentTS(node);
        // Falls back to the node's own keyword when the equivalent is null, tagged or not the
        // record held in the table.
        const std::uint32_t k = IsRealRecord(shown) ? shown->keyword : node->keyword;
        const std::uint32_t parent = g_kw.parents[k];
        // A namespace root not settled anywhere is its own parent: there is nothing above it.
        perTreenode *p = parent != k ? LiveRecord(parent) : nullptr;
        if (!p)
            return nullptr;
        // A parent inside a module renews the scope from the module's owner and keeps climbing, so
        // the search can leave a module through its root. Outside modules the parent has to belong
        // to the expected namespace.
        const perTreenode *root = LiveRecord(p->root);
        if (root && (root->node_flags2 & CV_NF2_IS_MODULE)) {
            scope = ScopeOfModuleOwner(root);
            mode = CV_GUIDANCE_CLIMB;
        } else if (p->root != scope) {
            return nullptr;
        } else {
            // The namespace root is the last place searched: with CV_GUIDANCE_HERE the next turn
            // looks at its children and then gives up.
            mode = IsNamespaceRoot(p) ? CV_GUIDANCE_HERE : CV_GUIDANCE_CLIMB;
        }
        node = p;
        ++depth;
    }
    return nullptr;
}

// The branches of a guidance: its non-module children with their count of non-tag nodes.
struct Branches {
    ChildBuffer keywords;
    std::int32_t non_tag = 0;
};

// Adds to what out already holds, so pass a fresh Branches. Record(b) needs no null test because
// only children with live records are listed.
void CountBranches(std::uint32_t guidance, Branches &out) {
    ListNonModuleChildren(guidance, out.keywords);
    for (std::uint32_t b : out.keywords.view())
        if (!IsTagNode(Record(b)))
            ++out.non_tag;
}

// Any child of that name, dead or not, stands in the way of the undo step that makes the branch.
bool HasChildNamed(std::uint32_t parent, std::string_view name) {
    bool found = false;
    ForEachChild(parent, [&](std::uint32_t c) {
        // Only freed slots are passed over. Assigning found on each call is sound because the
        // iteration stops at the first hit.
        found = !(g_kw.status[c] & CV_KS_FREE) && NameOf(c) == name;
        return !found;
    });
    return found;
}

// The arguments shared by all branches of one run, with the lists borrowed from the caller.
// undo_list and undo_position are dereferenced once a step has been accepted and must be given;
// created_list may be null.
struct BranchRequest {
    std::uint64_t created;
    std::uint32_t value;
    CV_KWLIST_STRUCT_T *created_list;
    CV_KWLIST_STRUCT_T *undo_list;
    std::int32_t *undo_position;
    CV_KWLIST_STRUCT_T *user_prefixes;

    // Joins the two halves of the creation time: high 1 and low 2 give 4294967298. Widening before
    // the shift keeps the high half from being lost.
    BranchRequest(std::uint32_t created_low, std::uint32_t created_high, std::uint32_t value_,
                  CV_KWLIST_STRUCT_T *created_list_, CV_KWLIST_STRUCT_T *undo_list_, std::int32_t *undo_position_,
                  CV_KWLIST_STRUCT_T *user_prefixes_)
        : created((static_cast<std::uint64_t>(created_high) << 32) | created_low), value(value_),
          created_list(created_list_), undo_list(undo_list_), undo_position(undo_position_),
          user_prefixes(user_prefixes_) {}
};

// Records and carries out the undo step that makes one branch under the target; true when it was made.
bool MakeBranch(const perTreenode &target, std::uint32_t branch, const BranchRequest &request) {
    // The zeroed block leaves unset fields at 0 and also terminates the name copied below.
    auto *step = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "cgsr"));
    step->detail_type = CV_UNDO_DETAILS_TWO_TEXTS;
    step->creation_time = request.created;
    step->parent = target.keyword;
    const std::string_view name = NameOf(branch);
    // A longer name is cut so that one zero byte remains at the end of the field.
    const std::size_t n = std::min(name.size(), sizeof step->name - 1);
    std::memcpy(step->name, name.data(), n);
    if (!CvDbE_ProcessUndooletItem(request.undo_position, 1, branch, reinterpret_cast<uintptr_t>(step),
                                   static_cast<std::int32_t>(request.value), 0, CV_UNDO_MAKE_POINTER_KEYWORD, 0,
                                   request.undo_list, request.user_prefixes)) {
        // Only a refused step is freed here; after an accepted one the details belong to the undo
        // step.
        CvMarkupFree(step);
        return false;
    }
    // An accepted step has moved the position past its item, so the item is at position - 1. It
    // counts as a made branch only if it carries a further keyword.
    const auto *item = reinterpret_cast<const CV_UNDO_ITEM_T *>(request.undo_list->keys[*request.undo_position - 1]);
    return item->further_keyword != 0;
}

std::int32_t CreateBranches(perTreenode *target, perTreenode *guidance, const BranchRequest &request) {
    Branches branches;
    CountBranches(guidance->keyword, branches);
    const std::size_t count = branches.keywords.size();
    // A sole branch that has children of its own turns a tag target into a button tab. This and
    // the collection change below come before the early returns, so the target's type can change
    // although the result is 0.
    if (count == 1 && IsTagNode(target)) {
        ChildBuffer grand;
        ListNonModuleChildren(branches.keywords.view()[0], grand);
        if (grand.size() > 0)
            target->node_type = target->initial_node_type = CV_NT_BUTTONTAB;
    }
    const bool as_collections = (guidance->node_flags2 & CV_NF2_CREATE_CHILDREN_AS_COLLECTIONS) != 0;
    if (as_collections)
        target->node_type = target->initial_node_type = CV_NT_POINTER;
    // Without a non-tag branch nothing is made unless the guidance asks for a collection child:
    // three tag branches alone give 0. With that flag the tag branches are made instead.
    if ((branches.non_tag == 0 || count == 0) && !(guidance->node_flags2 & CV_NF2_CREATE_COLLECTION_CHILD))
        return 0;
    if (IsTagNode(target))
        target->node_type = target->initial_node_type = CV_NT_BUTTONTAB;
    else if (!as_collections)
        return 0;
    std::int32_t made = 0;
    for (std::uint32_t b : branches.keywords.view()) {
        // In a mixed guidance only the non-tag branches are made: two tags and one non-tag yield
        // one branch.
        if (branches.non_tag > 0 && IsTagNode(Record(b)))
            continue;
        // Lets the same guidance be applied repeatedly without doubling a branch; only direct
        // children of the target are compared.
        if (HasChildNamed(target->keyword, NameOf(b)))
            continue;
        if (!MakeBranch(*target, b, request))
            continue;
        ++made;
        // It is the target that is listed, not the new branch, with one append for each branch
        // made.
        if (request.created_list)
            CvMarkup_ModifyKwList(request.created_list, target->keyword, 0, CV_KW_APPEND, "cgcl");
    }
    return made;
}

std::int32_t ApplyBelow(std::uint32_t top, CV_KWLIST_STRUCT_T *guidance_keywords, const BranchRequest &request) {
    std::int32_t total = 0;
    WalkDown(top, [&](std::uint32_t k, ChildBuffer &children) {
        perTreenode *node = LiveRecord(k);
        // Returning without children ends the walk here, so nothing below a keyword that is not
        // live is touched. A top of 0 therefore does nothing.
        if (!node)
            return;
        CV_KWLIST_STRUCT_T path = {};
        perTreenode *guidance = Guidance(node, 0, CV_GUIDANCE_FIND, node->root, path, nullptr);
        CvMarkup_FreeKwList(&path);
        // Guidance is applied only if the caller selected it: a negative position means it is not
        // in the list, and without a list nothing is applied.
        if (guidance && guidance_keywords &&
            CvMarkup_ModifyKwList(guidance_keywords, guidance->keyword, 0, CV_KW_FIND, "cgsk") >= 0)
            total += CreateBranches(node, guidance, request);
        // Listed after the branches were made, so the walk continues into the new ones and they
        // receive their own guidance in the same run. Guidance nodes are left out so that the
        // patterns are not filled in themselves.
        ForEachChild(k, [&](std::uint32_t c) {
            const perTreenode *r = LiveRecord(c);
            if (r && !IsGuidance(r))
                children.push_back(c);
            return true;
        });
    });
    return total;
}

// Lists keywords with at least two children, top included. A module's children count for the
// keyword it is mounted under, so one child plus a module holding one more is enough.
void FindSubstructured(std::uint32_t top, CV_KWLIST_STRUCT_T *list) {
    WalkDown(top, [&](std::uint32_t k, ChildBuffer &children) {
        ListNonModuleChildren(k, children);
        if (children.size() > 1)
            CvMarkup_ModifyKwList(list, k, 0, CV_KW_APPEND, "cgfs");
    });
}

void ShowType(CTreeCtrl *tree, const perTreenode &node) {
    // The handle is checked with the tree first because the record may keep one the tree no longer
    // has. The node type serves directly as image index, for the normal and the selected state.
    if (tree && node.active_tree_item && tree->IsItem(node.active_tree_item))
        tree->SetItemImage(node.active_tree_item, node.initial_node_type, node.initial_node_type);
}

// The bypass pairs of the type the active tree shows; 0 for a type without a pair.
std::uint8_t BypassedForm(std::uint8_t type) {
    switch (type) {
    case CV_NT_TAB:
        return CV_NT_BYPASSED_TAB;
    case CV_NT_POINTER:
        return CV_NT_BYPASSED_POINTER;
    case CV_NT_BUTTONTAB:
        return CV_NT_BYPASSED_BUTTONTAB;
    default:
        return 0;
    }
}

// The inverse of BypassedForm: a pair added to one switch has to be added to the other, or a
// gathered node could not be restored. 0 tells the caller to leave the type alone.
std::uint8_t PlainForm(std::uint8_t type) {
    switch (type) {
    case CV_NT_BYPASSED_TAB:
        return CV_NT_TAB;
    case CV_NT_BYPASSED_POINTER:
        return CV_NT_POINTER;
    case CV_NT_BYPASSED_BUTTONTAB:
        return CV_NT_BUTTONTAB;
    default:
        return 0;
    }
}

// One node's change once everything below it is done.
void GatherNode(CTreeCtrl *tree, perTreenode *node, bool restore, bool keep_top, bool has_children) {
    // Only the initial type is changed; node_type is not touched by gathering or restoring.
    std::uint8_t &type = node->initial_node_type;
    if (restore) {
        if (const std::uint8_t plain = PlainForm(type)) {
            type = plain;
            ShowType(tree, *node);
        }
        return;
    }
    // A leaf has nothing to gather and keeps its type. Restoring has returned already, since it
    // does not depend on children.
    if (!has_children)
        return;
    if (const std::uint8_t bypassed = BypassedForm(type)) {
        // A kept top retains its type, yet its image is still set again below.
        if (!keep_top)
            type = bypassed;
        ShowType(tree, *node);
    }
}

// Children before their parent: each frame is expanded once, then done once its children are.
void Gather(CTreeCtrl *tree, perTreenode *top, bool restore, bool keep_top) {
    struct Frame {
        perTreenode *node;
        bool expanded;
        bool has_children;
    };
    std::vector<Frame> stack{{top, false, false}};
    while (!stack.empty()) {
        if (stack.back().expanded) {
            // Copied because the pop ends the frame's life. After the pop the stack is empty only
            // for top, which limits keep_top to that one node.
            const Frame done = stack.back();
            stack.pop_back();
            GatherNode(tree, done.node, restore, keep_top && stack.empty(), done.has_children);
            continue;
        }
        stack.back().expanded = true;
        ChildBuffer children;
        ForEachChild(stack.back().node->keyword, [&](std::uint32_t c) {
            if (LiveRecord(c))
                children.push_back(c);
            return true;
        });
        // Has to be stored before the children are pushed, while back() is still the parent's
        // frame.
        stack.back().has_children = children.size() > 0;
        const auto v = children.view();
        for (auto c = v.rbegin(); c != v.rend(); ++c)
            stack.push_back({Record(*c), false, false});
    }
}

void AppendSubtree(std::uint32_t top, CV_KWLIST_STRUCT_T *list) {
    WalkDown(top, [&](std::uint32_t k, ChildBuffer &children) {
        // The top is left out because the caller has already listed it. A keyword without a record
        // is not listed, but the walk still goes on to its children.
        if (k != top && Record(k))
            CvMarkup_ModifyKwList(list, k, 1, CV_KW_APPEND, "cgau");
        ForEachChild(k, [&](std::uint32_t c) {
            if (!(g_kw.status[c] & CV_KS_FREE))
                children.push_back(c);
            return true;
        });
    });
}

} // namespace

void CvDbE_GetListOfNonModuleChildren(uint32_t keyword, CV_KWLIST_STRUCT_T *list) {
    if (!list || keyword >= g_kw.count)
        return;
    ChildBuffer children;
    ListNonModuleChildren(keyword, children);
    for (std::uint32_t c : children.view())
        CvMarkup_ModifyKwList(list, c, 0, CV_KW_APPEND, "cgnm");
}

void CvDbE_CountCgBranches(perTreenode *guidance, int32_t *branches, int32_t *non_tag_branches,
                           CV_KWLIST_STRUCT_T *list) {
    StoreGuard lock(StoreMutex());
    // Cleared before the guidance is checked, so a refused record reports 0 and 0 instead of
    // leaving the caller's old values.
    if (branches)
        *branches = 0;
    if (non_tag_branches)
        *non_tag_branches = 0;
    if (!IsRealRecord(guidance))
        return;
    Branches found;
    CountBranches(guidance->keyword, found);
    if (list)
        for (std::uint32_t b : found.keywords.view())
            CvMarkup_ModifyKwList(list, reinterpret_cast<uintptr_t>(Record(b)),
                                  reinterpret_cast<uintptr_t>(g_kw.names[b]), CV_KW_APPEND, "cgbr");
    if (branches)
        *branches = static_cast<std::int32_t>(found.keywords.size());
    if (non_tag_branches)
        *non_tag_branches = found.non_tag;
}

perTreenode *CvDbE_GetCreateGuidance(perTreenode *node, int32_t depth, int32_t mode, uint32_t scope,
                                     CV_KWLIST_STRUCT_T *path, int32_t *deepest) {
    StoreGuard lock(StoreMutex());
    if (!IsRealRecord(node))
        return nullptr;
    CV_KWLIST_STRUCT_T own = {};
    // A caller's path collects the names in place; without one a local list serves and is freed
    // below.
    CV_KWLIST_STRUCT_T &used = path ? *path : own;
    perTreenode *found = Guidance(node, depth, mode, scope, used, deepest);
    // A lookup starting at depth 0 hands the caller's list back empty but with its storage, ready
    // for the next call. Started deeper, it leaves the entries in place.
    if (depth == 0)
        used.count = 0;
    CvMarkup_FreeKwList(&own);
    return found;
}

int32_t CvDbE_CreateAutoBranches(perTreenode *target, perTreenode *guidance, uint32_t created_low,
                                 uint32_t created_high, uint32_t value, CV_KWLIST_STRUCT_T *created_list,
                                 CV_KWLIST_STRUCT_T *undo_list, int32_t *undo_position,
                                 CV_KWLIST_STRUCT_T *user_prefixes) {
    StoreGuard lock(StoreMutex());
    if (!IsRealRecord(target) || !IsRealRecord(guidance))
        return 0;
    const BranchRequest request(created_low, created_high, value, created_list, undo_list, undo_position,
                                user_prefixes);
    return CreateBranches(target, guidance, request);
}

int32_t CvDbE_ApplySubStructure(uint32_t keyword, CV_KWLIST_STRUCT_T *guidance_keywords, uint32_t created_low,
                                uint32_t created_high, uint32_t value, CV_KWLIST_STRUCT_T *created_list,
                                CV_KWLIST_STRUCT_T *undo_list, int32_t *undo_position,
                                CV_KWLIST_STRUCT_T *user_prefixes) {
    StoreGuard lock(StoreMutex());
    if (keyword >= g_kw.count)
        return 0;
    const BranchRequest request(created_low, created_high, value, created_list, undo_list, undo_position,
                                user_prefixes);
    return ApplyBelow(keyword, guidance_keywords, request);
}

void CvDbE_FindSubstructuredNodes(uint32_t keyword, CV_KWLIST_STRUCT_T *list) {
    StoreGuard lock(StoreMutex());
    if (!list || keyword >= g_kw.count)
        return;
    FindSubstructured(keyword, list);
}

void CvDbE_RecursiveGather(CTreeCtrl *tree, perTreenode *node, int32_t restore, int32_t keep_top) {
    StoreGuard lock(StoreMutex());
    if (!IsRealRecord(node))
        return;
    Gather(tree, node, restore != 0, keep_top != 0);
}

void CvDbE_GetActiveTreeAugmentations(perTreenode *node, CV_KWLIST_STRUCT_T *list) {
    StoreGuard lock(StoreMutex());
    if (!IsRealRecord(node) || !list || !(node->change_flags & CV_CF_NODES_ADDED))
        return;
    // Reading consumes the marks: a second call adds nothing until new nodes set them again.
    node->change_flags &= ~CV_CF_NODES_ADDED;
    ForEachChild(node->keyword, [&](std::uint32_t c) {
        perTreenode *r = LiveRecord(c);
        if (!r || !(r->change_flags & CV_CF_CHILD_ADDED))
            return true;
        r->change_flags &= ~CV_CF_CHILD_ADDED;
        CvMarkup_ModifyKwList(list, c, 1, CV_KW_APPEND, "cgau");
        // The added child brings everything below it, whether or not those keywords carry a mark
        // of their own.
        AppendSubtree(c, list);
        return true;
    });
}
