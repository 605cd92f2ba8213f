// What a drop of tag-tree nodes or attractors onto a node can mean: the situation of the drop is worked out
// from the target, its ancestors and equivalents and from every dragged item, and each meaning that fits
// becomes a candidate (description and operation code). GUI thread only; the store calls take the lock.
#include "document/corvanedoc.h"

#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/child_kinds.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/messages.h"
#include "cvstore/param_model.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_presentation.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Situation flags, by the bits they keep in the document's situation word.
enum : std::uint64_t {
    // A drop with target keyword 0 sets this together with kOutsideContainers, so rules for drops
    // outside containers also cover the empty area.
    kNoTarget = 0x1,
    kTargetOwned = 0x2,
    kOwnedEquivalent = 0x4,
    kParamTarget = 0x8,
    kMultiple = 0x10,
    kSelfDrop = 0x20,
    kOutsideContainers = 0x40,
    kAtBeginning = 0x100,
    kAtEnd = 0x200,
    kSameParent = 0x400,
    kSameNamespace = 0x800,
    kPointerCompatible = 0x1000,
    kRingFlag = 0x2000,
    kPointerMove = 0x4000,
    kAttractorAmong = 0x8000,
    kFlaggedAttractor = 0x10000,
    // This bit and the next are both clear when flagged and unflagged nodes are dragged together,
    // or when an attractor is among the items. A test for Not(kNoneFlagged40) is therefore weaker
    // than Has(kAllFlagged40).
    kAllFlagged40 = 0x20000,
    kNoneFlagged40 = 0x40000,
    // 0x80000 is the name clash (CCorvaneDoc::kDropNameClash).
    kAllRoots = 0x100000,
    // Holds when no dragged node is a module and each one is a root itself or has a root in its
    // equivalence ring. kAllRoots is stricter, as it ignores the ring.
    kRootEquivalent = 0x200000,
    kAllOwned = 0x400000,
    kPointerCarriers = 0x800000,
    kMigratable = 0x1000000,
    kContainerFree = 0x2000000,
    kDraggedContainer = 0x4000000,
    kDifferentCompartment = 0x8000000,
};

// A drop position with this value counts as the end of the siblings, provided there is a previous
// sibling.
constexpr std::uint32_t kNoPosition = 0xffffffffu;
// Node record bits the analysis reads.
constexpr std::uint32_t kNewByUser = 0x40;          // display flags
constexpr std::uint32_t kPointerBits = 0x3f0;       // node flags: isa to upgradesa
constexpr std::uint64_t kModuleFlag = 0x20000;      // node_flags2: the node is a module
constexpr std::uint32_t kOwnNamespaceOnly = 0x2000; // attractor flags
// Bounds the walks along equivalence links and parents, so that a loop in the stored links cannot
// hang the GUI thread.
constexpr int kStepLimit = 4096;

// Dragged items share one word type: a node is an aligned pointer with its low three bits clear,
// an attractor is its number shifted left by three with 3 in the low bits. Attractor 5 is thus 43,
// since 5 * 8 + 3 = 43.
bool IsAttractorItem(uintptr_t item) {
    return (item & 7) == 3;
}
// Valid only for items that pass IsAttractorItem; the shift drops the tag bits, so 43 gives 5
// again.
int AttractorNumber(uintptr_t item) {
    return static_cast<int>(item >> 3);
}

// Overlaps with IsPlainTargetType without matching it: types 1, 2, 5 and 14 are in both, while 3,
// 4 and 88 are containers that the plain target rules turn down.
bool IsContainerType(int type) {
    switch (type) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 14:
    case 88:
        return true;
    default:
        return false;
    }
}

// Types 11, 15, 78 and 79 pass here although they are not containers, so such a target can take
// children under these rules and still count as outside containers, if no ancestor is one.
bool IsPlainTargetType(int type) {
    switch (type) {
    case 1:
    case 2:
    case 11:
    case 78:
    case 79:
    case 14:
    case 5:
    case 15:
        return true;
    default:
        return false;
    }
}

// A root carries its own keyword as its root. Null gives false, so callers can pass the result of
// a lookup directly.
bool IsRoot(const perTreenode *node) {
    return node && node->root == node->keyword;
}

// The other members of the node's equivalence ring, in ring order.
std::vector<perTreenode *> RingOf(const perTreenode *node) {
    std::vector<perTreenode *> ring;
    if (!node)
        return ring;
    // The ring is a circular chain of keywords. The walk ends when it comes back to the start, at
    // a zero link, at a member that cannot be looked up or at the step limit; what was gathered up
    // to then is still returned. The start node is never in the result.
    for (std::uint32_t k = node->equivalence_link; k != 0 && k != node->keyword && ring.size() < kStepLimit;) {
        perTreenode *member = CvDbu_GetTS(k);
        if (!member)
            break;
        ring.push_back(member);
        k = member->equivalence_link;
    }
    return ring;
}

// Looks at the other members only. Callers that also accept the node itself as a root have to test
// IsRoot on it, as ComputeItems does for kRootEquivalent.
perTreenode *RootAmongRing(const perTreenode *node) {
    for (perTreenode *member : RingOf(node))
        if (IsRoot(member))
            return member;
    return nullptr;
}

// The node and its ancestors, nearest first.
template <typename F> bool AnyAncestorOrSelf(std::uint32_t keyword, F test) {
    // The test runs on the starting keyword first, then on each parent. A keyword that is its own
    // parent ends the walk after it has been tested, so the top node is not skipped.
    for (int steps = 0; keyword != 0 && steps < kStepLimit; ++steps) {
        if (test(keyword))
            return true;
        const std::uint32_t parent = CvDbu_GetParentKW(keyword);
        if (parent == keyword)
            break;
        keyword = parent;
    }
    return false;
}

// The key is the part of the message path below the drag and drop branch. Label, in contrast,
// takes the full path.
std::u16string Help(const std::string &key) {
    return CvDb_GetCVAP(CV_MSG_HELP, ("Messages/General/Drag and Drop/" + key).c_str());
}
std::u16string Label(const char *key) {
    return CvDb_GetCVAP(CV_MSG_LABEL, key);
}

// The parts joined by blanks, the ending after them.
std::u16string Join(std::initializer_list<std::u16string> parts, const char16_t *ending = u"") {
    // The blank goes before every part but the first, found by comparing addresses within the
    // list. An empty part still gets its blank, and the ending follows directly: "Move", "Apple"
    // and the ending "." give "Move Apple.".
    std::u16string out;
    for (const std::u16string &part : parts) {
        if (&part != parts.begin())
            out += u' ';
        out += part;
    }
    return out + ending;
}

// Works out one drop and is then thrown away. Run has to go through the stages in order: the
// target sets the first flags, the items add theirs by comparing with the target, the texts depend
// on the flags, and the candidate methods combine both. Node pointers are borrowed from the store
// and the drag list and are not freed here.
class DropAnalysis {
public:
    DropAnalysis(CCorvaneDoc &doc, int source, int tagSetOnly) : doc_(doc), source_(source), tagSetOnly_(tagSetOnly) {}

    void Run();

private:
    // Returns the name in the user interface language. The store hands over an allocated block,
    // which is copied into the string and released at once; keyword 0 or a missing name gives an
    // empty string.
    std::u16string Friendly(std::uint32_t keyword) const {
        std::u16string out;
        if (char16_t *text = keyword
                                 ? CvDbE_GetFriendlyName(keyword, doc_.m_Languages[LANG_UI].utf8, 0, "dnfn", nullptr, 0)
                                 : nullptr) {
            out = text;
            void *block = text;
            CvMarkup_Free(&block);
        }
        return out;
    }
    // "parent/name"; without a parent name "/name", or the name alone with nameAloneWithoutParent.
    std::u16string PathOf(const perTreenode *node, bool nameAloneWithoutParent) const {
        // A node that is its own parent is treated as having no parent name, which keeps a root
        // from being shown as "Apple/Apple". Dragged items then read "/Apple" and targets "Apple",
        // because BuildTexts passes a different flag for each.
        const std::uint32_t parent = CvDbu_GetParentKW(node->keyword);
        const std::u16string parentName = parent != node->keyword ? Friendly(parent) : std::u16string();
        if (parentName.empty())
            return nameAloneWithoutParent ? Friendly(node->keyword) : u"/" + Friendly(node->keyword);
        return parentName + u"/" + Friendly(node->keyword);
    }
    // Ownership is judged by the node's URI against the user's names. Any result from 0 upwards
    // means owned, so 0 must not be read as "no". A null node or one without a URI is not owned.
    bool Owned(const perTreenode *node) const {
        const char *uri = node ? CvDbu_GetURI(node->keyword) : nullptr;
        return uri && CvMarkup_IsUserOwned(uri, &doc_.m_AdditionalUserNames) >= 0;
    }
    // All the bits given must be set: Has(kSameParent | kSameNamespace) tests for 0xC00 in full
    // and fails when only 0x400 is there. For "one or the other", join two calls with ||.
    bool Has(std::uint64_t flags) const { return (situation_ & flags) == flags; }
    bool Not(std::uint64_t flag) const { return (situation_ & flag) == 0; }
    // When the lowest bit of tagSetOnly_ is set, only candidates marked evenTagSetOnly get
    // through. Those are the refusals and the anchor with code 23, so a restricted call can still
    // explain why a drop is turned down.
    void Add(const std::u16string &text, int code, bool evenTagSetOnly = false) {
        if (tagSetOnly_ & 1 && !evenTagSetOnly)
            return;
        doc_.AddDropCandidate(text.c_str(), code);
    }
    // Searches the document's own list, where the values hold the codes and the keys the texts.
    // Run does not empty that list, so candidates already in it count as well.
    bool HasCode(uintptr_t code) const {
        const CV_KWLIST_STRUCT_T &c = doc_.m_DropCandidates;
        for (int i = 0; i < c.count; ++i)
            if (c.values[i] == code)
                return true;
        return false;
    }

    void ComputeTarget();
    void ComputeItems();
    void BuildTexts();
    // Steps 4.1 and 4.2; false when the analysis ends with them.
    bool Refusals();
    void Rearrangements();
    void Elsewhere();
    void ShowVerdict();

    CCorvaneDoc &doc_;
    const int source_;
    const int tagSetOnly_;
    perTreenode *target_ = nullptr;
    // The first owned member of the target's ring, looked for only when the target itself is not
    // owned; otherwise it stays null.
    perTreenode *ownedEquivalent_ = nullptr;
    std::vector<perTreenode *> nodes_;
    std::vector<int> attractors_;
    // The first item as it stands in the drag list, still tagged. Test it with IsAttractorItem
    // before using it as a node pointer.
    uintptr_t first_ = 0;
    // Working copy of the document's situation word. It is complete after ComputeItems, and the
    // later stages only read it.
    std::uint64_t situation_ = 0;
    std::u16string verb_, itemName_, itemPath_, targetName_, targetPath_, position_;
};

// Expects target_ to have been looked up by Run. For the equivalents only the URI decides about
// ownership; the node flag counts for the target alone.
void DropAnalysis::ComputeTarget() {
    const auto &drop = doc_.m_Drop;
    if (drop.nTargetKeyword == 0)
        situation_ |= kNoTarget | kOutsideContainers;
    if (target_) {
        // The store marks a node the user owns outside an owned vocabulary with its own node flag.
        if (Owned(target_) || (target_->node_flags & CV_NF_USER_OWNED))
            situation_ |= kTargetOwned;
        else
            for (perTreenode *member : RingOf(target_))
                if (Owned(member)) {
                    ownedEquivalent_ = member;
                    situation_ |= kOwnedEquivalent;
                    break;
                }
        if (target_->param_type != 0)
            situation_ |= kParamTarget;
        // The target itself is part of the walk, so a drop directly onto a container counts as
        // inside it.
        if (!AnyAncestorOrSelf(target_->keyword, [](std::uint32_t k) {
                const perTreenode *n = CvDbu_GetTS(k);
                return n && IsContainerType(n->node_type);
            }))
            situation_ |= kOutsideContainers;
    }
    // The beginning wins: a drop into a parent without children has neither neighbour and counts
    // as the beginning, not the end. Between two siblings neither flag is set, unless the position
    // is kNoPosition. BuildTexts makes the same distinction for its wording, so the two must
    // change together.
    if (drop.nPrevSiblingKeyword == 0)
        situation_ |= kAtBeginning;
    else if (drop.nDropPosition == kNoPosition || drop.nNextSiblingKeyword == 0)
        situation_ |= kAtEnd;
}

// Sorts the items into nodes and attractors and derives the flags that compare them with the
// target. Items that are neither stay out of both lists, yet they still count towards kMultiple,
// which uses the raw count.
void DropAnalysis::ComputeItems() {
    const CV_KWLIST_STRUCT_T &items = doc_.m_DraggedItems.items;
    for (int i = 0; i < items.count; ++i) {
        const uintptr_t item = items.keys[i];
        if (IsAttractorItem(item))
            attractors_.push_back(AttractorNumber(item));
        else if (item != 0 && (item & 7) == 0)
            nodes_.push_back(reinterpret_cast<perTreenode *>(item));
    }
    first_ = items.count > 0 ? items.keys[0] : 0;
    if (items.count > 1)
        situation_ |= kMultiple;
    const bool onlyNodes = attractors_.empty() && !nodes_.empty();
    if (!attractors_.empty())
        situation_ |= kAttractorAmong;
    // An attractor number without a record is passed over. One flagged attractor is enough to put
    // the whole drop under the ownership rule in Refusals.
    for (int number : attractors_)
        if (const CV_ATTRACTOR_T *a = CvDbE_GetAttractorList(number); a && (a->flags & kOwnNamespaceOnly))
            situation_ |= kFlaggedAttractor;

    // Self drop: the target or an ancestor, seen as the trees show it, is dragged; or a dragged node is
    // equated with the target.
    const auto dragged = [&](const perTreenode *n) {
        for (const perTreenode *d : nodes_)
            if (d == n)
                return true;
        return false;
    };
    // Dragging A onto its child B is caught when the walk from B reaches A. The visible equivalent
    // is tested too, because the tree may show another member of the ring in the place of the
    // stored ancestor.
    if (target_ && AnyAncestorOrSelf(target_->keyword, [&](std::uint32_t k) {
            perTreenode *n = CvDbu_GetTS(k);
            return n && (dragged(n) || dragged(CvDbE_GetVisibleEquivalentTS(n)));
        }))
        situation_ |= kSelfDrop;
    // Without a target nothing matches here, since RingOf never returns null members.
    for (const perTreenode *d : nodes_)
        for (const perTreenode *member : RingOf(d))
            if (member == target_)
                situation_ |= kSelfDrop;

    const std::vector<perTreenode *> targetRing = RingOf(target_);
    // Most of these start true and are cleared by the first node that fails. With attractors alone
    // the loop does not run, so sameParent, pointerCompatible, allOwned and containerFree stay
    // true; rules meant for nodes must therefore also test kAttractorAmong or run after attractors
    // have been sent away.
    bool sameParent = true, sameNamespace = attractors_.empty(), pointerCompatible = true, ringFlag = false;
    bool allFlagged = onlyNodes, noneFlagged = onlyNodes, allRoots = onlyNodes, rootEquivalent = !nodes_.empty();
    bool allOwned = true, carriers = onlyNodes, migratable = onlyNodes, containerFree = true, draggedContainer = false;
    CV_KWLIST_STRUCT_T pointerParents{0, 0, 1, nullptr, nullptr};
    if (target_)
        CvDbE_GetListOfPointerParents(&pointerParents, target_->keyword);
    for (perTreenode *n : nodes_) {
        const std::uint32_t parent = CvDbu_GetParentKW(n->keyword);
        // Without a target this is skipped and sameParent stays true for any nodes. Elsewhere
        // relies on that to keep the migration rules away from drops on the empty area.
        if (target_) {
            bool inRing = false;
            // A node below an equivalent of the target counts as already being under the target,
            // so such a drop is a rearrangement and not a move from elsewhere.
            for (const perTreenode *member : targetRing)
                inRing = inRing || member->keyword == parent;
            sameParent = sameParent && (parent == target_->keyword || inRing);
            sameNamespace = sameNamespace && n->root == target_->root;
        }
        pointerCompatible = pointerCompatible && target_ && CvDbE_PointerParentIsInList(&pointerParents, n->keyword);
        perTreenode *ringRoot = RootAmongRing(n);
        // One module among the dragged nodes, directly or through the root in its ring, sets the
        // flag for the whole drag.
        if ((n->node_flags2 & kModuleFlag) || (ringRoot && (ringRoot->node_flags2 & kModuleFlag)))
            ringFlag = true;
        const bool flagged = (n->display_flags & kNewByUser) != 0;
        allFlagged = allFlagged && flagged;
        noneFlagged = noneFlagged && !flagged;
        allRoots = allRoots && IsRoot(n);
        rootEquivalent = rootEquivalent && !(n->node_flags2 & kModuleFlag) && (IsRoot(n) || ringRoot);
        allOwned = allOwned && Owned(n);
        // Both signs are needed: a filled pointer list and at least one pointer bit in the node
        // flags.
        const bool pointers = n->pointer_list && n->pointer_list->count > 0 && (n->node_flags & kPointerBits);
        carriers = carriers && n->param_type == 0 && pointers;
        // A node with a parameter type qualifies at once. Another node needs pointers and must be
        // a root or of a plain type, so a pointer carrier of type 3 that is no root sets
        // kPointerCarriers but not kMigratable.
        migratable = migratable && (n->param_type != 0 || (pointers && (IsRoot(n) || IsPlainTargetType(n->node_type))));
        draggedContainer = draggedContainer || IsContainerType(n->node_type);
        // Walks up from the dragged node as ComputeTarget does from the target; one node in or at
        // a container clears the flag for all.
        if (AnyAncestorOrSelf(n->keyword, [](std::uint32_t k) {
                const perTreenode *a = CvDbu_GetTS(k);
                return a && IsContainerType(a->node_type);
            }))
            containerFree = false;
    }
    // The list of pointer parents was filled for this loop alone and has to be released on the
    // single way out of it.
    CvMarkup_FreeKwList(&pointerParents);
    const std::pair<bool, std::uint64_t> flags[] = {
        {sameParent, kSameParent},
        {sameNamespace, kSameNamespace},
        {pointerCompatible, kPointerCompatible},
        {ringFlag, kRingFlag},
        {allFlagged, kAllFlagged40},
        {noneFlagged, kNoneFlagged40},
        {allRoots, kAllRoots},
        {rootEquivalent, kRootEquivalent},
        {allOwned, kAllOwned},
        {carriers, kPointerCarriers},
        {migratable, kMigratable},
        {containerFree, kContainerFree},
        {draggedContainer, kDraggedContainer},
    };
    for (const auto &[holds, bit] : flags)
        if (holds)
            situation_ |= bit;
    // Built from flags set just above, so it must come after the table. Nodes from another
    // vocabulary can still be moved by pointer when a module is involved.
    if (Has(kPointerCompatible) && (Has(kSameNamespace) || Has(kRingFlag)))
        situation_ |= kPointerMove;
    // Only the first item is compared with the target, and attractors are left out because they
    // have no node record to read a compartment from.
    if (target_ && !IsAttractorItem(first_) && !nodes_.empty() &&
        reinterpret_cast<perTreenode *>(first_)->compartment != target_->compartment)
        situation_ |= kDifferentCompartment;
}

// Needs the finished flags. The names come from target_, even where Run has pointed the drop at an
// owned equivalent, so the user reads the name of the node under the cursor.
void DropAnalysis::BuildTexts() {
    const auto &drop = doc_.m_Drop;
    verb_ = Label(Has(kSameParent) && Not(kAttractorAmong) ? "Messages/General/Drag and Drop/Verbs/Rearrange"
                                                           : "Messages/General/Drag and Drop/Verbs/Move");
    // For an attractor itemPath_ stays empty. That does no harm, because the candidates that use
    // the path belong to Elsewhere, which attractors do not reach.
    if (IsAttractorItem(first_)) {
        const CV_ATTRACTOR_T *a = CvDbE_GetAttractorList(AttractorNumber(first_));
        itemName_ = a && a->label ? a->label : u"";
    } else if (const auto *node = reinterpret_cast<const perTreenode *>(first_)) {
        itemName_ = Friendly(node->keyword);
        itemPath_ = PathOf(node, false);
    }
    if (target_) {
        targetName_ = Friendly(target_->keyword);
        targetPath_ = PathOf(target_, true);
    } else {
        targetName_ = Label("Messages/Panes/All Tags/Root Node Name/All Tags");
    }
    // Gives the phrase for the place: the beginning, the end, or the name of the previous sibling,
    // which the candidates put after words such as "to be after".
    if (drop.nPrevSiblingKeyword == 0)
        position_ = Help("Where/Beginning/Text as Help/at the beginning");
    else if (drop.nDropPosition != kNoPosition && drop.nNextSiblingKeyword != 0)
        position_ = Friendly(drop.nPrevSiblingKeyword);
    else
        position_ = Help("Where/End/Text as Help/at the end");
}

// A refusal is itself a candidate, with code 0 and its reason as text. Returning false makes Run
// stop, so no operation is offered beside it and ShowVerdict is not called.
bool DropAnalysis::Refusals() {
    if (Has(kFlaggedAttractor) && Not(kTargetOwned) && Not(kOwnedEquivalent)) {
        Add(Help("Errors/Cannot Drop Unless Dest Owned/Text as Help/Can only drop this attractor into a vocabulary "
                 "owned by one of your identities."),
            0, true);
        return false;
    }
    if (Has(kSelfDrop)) {
        // The order matters: several items get the "multiple" wording even when pasted, and
        // clipboard mode 1 chooses between paste and drop only for a single item.
        const char *key = Has(kMultiple)               ? "Errors/Cannot Drop Here/Text as Help/Cannot drop multiple "
                                                         "items on one of them."
                          : doc_.m_nClipboardMode == 1 ? "Errors/Cannot Paste Self/Text as Help/Cannot paste item on "
                                                         "itself."
                                                       : "Errors/Cannot Drop Self/Text as Help/Cannot drop item on "
                                                         "itself.";
        Add(Help(key), 0, true);
        return false;
    }
    return true;
}

// Offers changes of place. The first two groups can both add a candidate, for example at the
// beginning under the present parent. The last one, a move to the target, is the only one open to
// attractors and is left out once code 1 is in the list; a pointer move has code 18 and does not
// block it.
void DropAnalysis::Rearrangements() {
    const bool multiple = Has(kMultiple);
    const std::u16string many = Help("What/Non Specific/Text as Help/multiple items");
    // Under the target, first or last.
    if (Not(kAttractorAmong) && Not(kParamTarget) && (Has(kTargetOwned) || Has(kPointerMove)) && target_ &&
        IsPlainTargetType(target_->node_type) &&
        (Has(kSameParent | kSameNamespace) || Has(kAllFlagged40) || Has(kPointerMove))) {
        // Pointer moves get their own code. A drop between two siblings has neither position flag,
        // so this group then adds nothing and the sibling group below has to describe it.
        const int code = Has(kPointerMove) ? 18 : 1;
        if (Has(kAtEnd))
            Add(multiple
                    ? Join({verb_, many, Help("Where/Last Specific Item/Text as Help/to be last under the item"),
                            targetName_})
                    : Join({verb_, itemName_,
                            Help("Where/Last Specific Parent/Text as Help/to be last under the parent"), targetName_},
                           u"."),
                code);
        else if (Has(kAtBeginning))
            Add(multiple
                    ? Join({verb_, many, Help("Where/First Specific Item/Text as Help/to be first under the item"),
                            targetName_})
                    : Join({verb_, itemName_,
                            Help("Where/First Specific Parent/Text as Help/to be first under the parent"), targetName_},
                           u"."),
                code);
    }
    // Among the siblings.
    if (target_ && Not(kAttractorAmong) && Not(kAtEnd) && Has(kSameParent)) {
        if (Has(kAtBeginning)) {
            Add(multiple ? Join({verb_, many, Help("Where/Specific Parent/Text as Help/to be first under the parent"),
                                 targetName_},
                                u".")
                         : Join({verb_, itemName_, Help("Where/First/Text as Help/to be first.")}),
                1);
        } else if (multiple) {
            // The end was excluded above and the beginning handled before, so position_ holds the
            // name of the previous sibling here.
            Add(Join({verb_, many, Help("Where/After/Text as Help/to be after "), position_}, u"."), 1);
        } else if (nodes_.empty() || nodes_.front()->keyword != doc_.m_Drop.nPrevSiblingKeyword) {
            // A node dropped right after itself would stay where it is.
            Add(Join({verb_, itemName_, Help("Where/After/Text as Help/to be after"), position_}), 1);
        }
    }
    // Move to the target.
    if (!HasCode(1) && ((Has(kAttractorAmong | kTargetOwned)) ||
                        (Has(kAttractorAmong | kOutsideContainers) && Not(kFlaggedAttractor)) ||
                        (Has(kOutsideContainers) && (Has(kContainerFree) || Not(kNoneFlagged40)) &&
                         Has(kSameNamespace) && Not(kRootEquivalent) && Not(kSameParent))))
        Add(Join({verb_, multiple ? Help("What/Non Specific/Text as Help/multiple items ") : itemName_,
                  Help("Relations/To/Text as Help/to "), targetName_}),
            1);
}

// Runs for nodes only. Copy mode 1 shuts out equating, migrating and displaying elsewhere, copy
// mode 0 shuts out independent copies, and other values allow both. The anchors and the two
// display groups at the end do not look at the copy mode. Several groups can add candidates for
// the same drop.
void DropAnalysis::Elsewhere() {
    const bool multiple = Has(kMultiple);
    const int copyMode = doc_.m_nCopyMode;
    const std::u16string inside = Help("Operations/Where/Inside/Text as Help/inside");
    // False without a target, so the display group below can read target_ without a further null
    // test.
    const bool plainTarget = target_ && IsPlainTargetType(target_->node_type);
    // Equate with the target.
    if (copyMode != 1 && !multiple && Not(kSameParent) && Not(kParamTarget) && Has(kDraggedContainer) && target_ &&
        IsContainerType(target_->node_type))
        Add(Join({Help("Operations/Upgrade references/Singular/Part1 as help/Equate"), itemPath_,
                  Help("Operations/Upgrade references/Singular/Part2 as help/with"), targetPath_,
                  Help("Operations/Upgrade references/Singular/Part3 as help/from now on")},
                 u"."),
            19);
    // Anchors in the TagSet tree.
    if (source_ == CV_TREE_ACTIVE) {
        // Outside containers the anchor is described by its place among the siblings, inside one
        // by the target. A drop on the empty area takes the first way, as it also sets
        // kOutsideContainers.
        if (Has(kOutsideContainers))
            Add(Join({Help("Operations/Create Anchor/Part1 as help/Rearrange"), itemName_,
                      Help("Operations/Create Anchor/Part2 as help/to now be before"), position_,
                      Help("Operations/Create Anchor/Part3 as help/without changing its meaning")},
                     u"."),
                23, true);
        else
            Add(Join({Help("Operations/Create Anchor/Part1 as help/Rearrange"), itemName_,
                      Help("Operations/Create Anchor/Part2 as help/to now be inside"), targetName_,
                      Help("Operations/Create Anchor/Part3 as help/without changing its meaning")},
                     u"."),
                22);
    }
    if (copyMode != 1) {
        // Migration into a module.
        if (Not(kPointerCompatible) && Not(kSameParent) && Not(kParamTarget) && Not(kRootEquivalent)) {
            // When the user owns all dragged nodes the code is 20 and a single item is described
            // by plain names. One node owned by somebody else turns it into 21, with paths that
            // show where the item and the target belong. No target test is needed, since
            // kSameParent is set without one.
            const bool owned = Has(kAllOwned);
            if (!multiple)
                Add(Join({Help("Operations/Migrate into module/Part1 as help/Migrate"), owned ? itemName_ : itemPath_,
                          Help("Operations/Migrate into module/Part2 as help/to now be inside"),
                          owned ? targetName_ : targetPath_,
                          Help("Operations/Migrate into module/Part3 as help/and hide the orginal")},
                         u"."),
                    owned ? 20 : 21);
            else if (owned)
                Add(Join({Help("Operations/Migrate into module multiple/Part1 as help/Migrate these items"),
                          Help("Operations/Migrate into module multiple/Part2 as help/to now be inside"), targetPath_,
                          Help("Operations/Migrate into module multiple/Part3 as help/and hide the orginals")},
                         u"."),
                    20);
            else
                Add(Join({Help("Operations/Migrate into module multiple grab/Part1 as help/Migrate these items"),
                          Help("Operations/Migrate into module multiple grab/Part2 as help/to now be inside and "
                               "captured by"),
                          targetPath_,
                          Help("Operations/Migrate into module multiple grab/Part3 as help/and hide the orginals")},
                         u"."),
                    21);
        }
        // Display elsewhere.
        if (Not(kParamTarget) && plainTarget && Not(kPointerCompatible) && Not(kAllFlagged40) && Not(kSameParent) &&
            (Has(kTargetOwned) || Has(kRootEquivalent))) {
            // Several nodes can get two candidates here: synonym copies if a container is among
            // them, and independent copies as well.
            if (multiple) {
                if (Has(kDraggedContainer))
                    Add(Join({Help("Operations/Make Copies/Singular/Part1 as help/Create synonym copies inside"),
                              targetPath_,
                              Help("Operations/Make Copies/Singular/Part2 as help/and use them from now on")},
                             u"."),
                        20);
                // Copy mode 1 is already excluded by the enclosing test, so this holds only for
                // values other than 0 and 1.
                if (copyMode != 0)
                    Add(Join({Help("Operations/Make Independent Copies/Plural/Part1 as help/Create independent copies "
                                   "of these nodes inside"),
                              targetPath_},
                             u"."),
                        2);
            } else if (Has(CCorvaneDoc::kDropNameClash) && Not(kRootEquivalent)) {
                // Owned nodes take code 20 whatever the target looks like. Otherwise the target
                // must have none of the pointer bits for 21; if it has one, code stays 0 and
                // nothing is offered, because 0 is the code of a refusal.
                const int code = Has(kAllOwned) ? 20 : (target_->node_flags & kPointerBits) == 0 ? 21 : 0;
                if (code != 0)
                    Add(Join({Help("Operations/Equate and Hide/Part1 as help/Equate"), itemPath_,
                              Help("Operations/Equate and Hide/Part2 as help/with the existing item inside"),
                              targetPath_, Help("Operations/Equate and Hide/Part3 as help/and hide the orginal")},
                             u"."),
                        code);
            } else if (Has(kRootEquivalent)) {
                // Root equivalents come here even when there is a name clash, since the branch
                // before excludes them. They are displayed with code 6, while other nodes get a
                // synonym copy with code 20.
                Add(Join({Help("Operations/Redisplay a root/Singular/Part1 as help/Display"), itemPath_, inside,
                          targetPath_, Help("Operations/Redisplay a root/Singular/Part3 as help/from now on")},
                         u"."),
                    6);
            } else {
                Add(Join({Help("Operations/Make Synonym Copy/Singular/Part1 as help/Display"), itemPath_, inside,
                          targetPath_, Help("Operations/Make Synonym Copy/Singular/Part3 as help/from now on")},
                         u"."),
                    20);
            }
        }
    }
    // Independent copies.
    if (copyMode != 0 && Has(kTargetOwned))
        Add(Join({Help("Operations/Make Independent Node/Singular/Part1 as help/Create an independent node named"),
                  itemName_, inside, targetPath_},
                 u"."),
            2);
    // Can come on top of the independent copy just before: in copy mode 1 with an owned target
    // both are added under code 2, and only their texts tell them apart.
    if (copyMode == 1 && Not(kPointerCompatible) && Not(kDraggedContainer))
        Add(multiple
                ? Join({Help("Operations/Make Independent Pool Copies/Plural/Part1 as help/Create independent "
                             "copies of these pools inside"),
                        targetPath_},
                       u".")
                : Join({Help("Operations/Make Independent Pool Copies/Singular/Part1 as help/Create a pool called"),
                        itemName_, inside, targetPath_},
                       u"."),
            2);
    // Cross-compartment equivalences (code 12) are not offered: nothing here could complete the link that
    // their execution hands to the All Tags pane.
    // Display last inside the target.
    if (((Has(kRootEquivalent) && Not(kRingFlag)) || Not(kPointerCompatible) || Not(kSameNamespace)) && target_ &&
        Has(kOutsideContainers | kAtEnd) &&
        (Has(kPointerCompatible) || (Not(kSameParent) && Not(kParamTarget) &&
                                     (Not(kPointerCarriers) || Has(kMigratable) || Has(kRootEquivalent)))))
        Add(multiple ? Join({Help("Operations/Move Item/Plural/Text as Help/Display the nodes to be last inside"),
                             targetPath_},
                            u".")
                     : Join({Help("Operations/Move Item/Part1 as help/Display"), itemPath_,
                             Help("Operations/Move Item/Part2a as help/to be last inside"), targetPath_},
                            u"."),
            6);
    // Display here instead, on the empty area.
    if (Has(kNoTarget | kRootEquivalent) && Not(kAllRoots))
        Add(multiple ? Help("Operations/Move Item/Plural/Text as Help/Display these nodes here instead") + u"."
                     : Join({Help("Operations/Move Item/Part1 as help/Display"), itemPath_,
                             Help("Operations/Move Item/Part2 as help/here instead")},
                            u"."),
            11);
}

// A single candidate is shown by its own text, which the list keeps as a pointer in its keys. With
// several, the status line only says that there is a choice, and with none that the drop is not
// possible.
void DropAnalysis::ShowVerdict() {
    const CV_KWLIST_STRUCT_T &c = doc_.m_DropCandidates;
    if (c.count == 1)
        doc_.SetStatusText(reinterpret_cast<LPCWSTR>(c.keys[0]));
    else if (c.count > 1)
        doc_.SetStatusText(
            Label("Messages/General/Drag and Drop/Errors/Cannot Decide/Several options available").c_str());
    else
        doc_.SetStatusText(Label("Messages/General/Drag and Drop/Errors/Cannot Drop/Cannot drop here").c_str());
}

void DropAnalysis::Run() {
    auto &drop = doc_.m_Drop;
    target_ = drop.nTargetKeyword ? CvDbu_GetTS(drop.nTargetKeyword) : nullptr;
    drop.pTargetNode = target_;
    drop.nTargetType = target_ ? target_->node_type : 0;
    // Only the name clash, which ProcessDrop worked out, comes from before.
    doc_.m_nDropSituation &= CCorvaneDoc::kDropNameClash;
    // A target keyword without a node, or an empty drag, ends here without candidates. The old
    // flags have been cleared by then, so the document does not keep the situation of an earlier
    // drop.
    if ((drop.nTargetKeyword != 0 && !target_) || doc_.m_DraggedItems.items.count == 0)
        return;
    situation_ = doc_.m_nDropSituation;
    ComputeTarget();
    ComputeItems();
    // Written back before the next exits, so the document has the full situation even when no
    // meaning is offered.
    doc_.m_nDropSituation = situation_;
    // Attractors mixed with nodes, or dropped on the empty area, have no meaning here; the run
    // ends without a candidate or a status text.
    if (Has(kAttractorAmong) && (!nodes_.empty() || Has(kNoTarget)))
        return;
    // Flagged attractors go to the target's owned equivalent; the texts still name the node dropped on.
    if (Has(kFlaggedAttractor) && Not(kTargetOwned) && ownedEquivalent_)
        drop.pTargetNode = ownedEquivalent_;
    BuildTexts();
    if (!Refusals())
        return;
    Rearrangements();
    // The remaining meanings read paths and flags that are filled for nodes only, so attractors
    // stop after the moves, also without a verdict in the status line.
    if (Has(kAttractorAmong))
        return;
    Elsewhere();
    ShowVerdict();
}

} // namespace

// The analysis lives for this one statement and starts with empty lists and texts each time; what
// lasts is what it writes into the document. The tree control is not used.
void CCorvaneDoc::DecideDropOperations(int source, CTreeCtrl *, int tagSetOnly) {
    DropAnalysis(*this, source, tagSetOnly).Run();
}
