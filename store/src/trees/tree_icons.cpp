// The icon schemes of the keyword trees: one chooser per scheme, the forms of item data they tell apart,
// the help bits of a node and the re-imaging of a subtree when the tree switches schemes.
#include "catalogue/catalogue_internal.h"
#include "cvmarkup/uris.h"
#include "cvplatform/tree_ctrl.h"
#include "cvstore/string_languages.h"
#include "cvstore/substructure.h"
#include "cvstore/tree_presentation.h"
#include "graph/graph_internal.h"
#include "tables/store_state.h"
#include "trees/tree_internal.h"

#include <array>
#include <cstring>
#include <string_view>

using namespace cvstore;

namespace {

// Maps the data of a tree item to an icon index, with one chooser for each scheme. A chooser
// passes the data through NodeOr first: real node records go on to tests on flags, type and root,
// while tagged values that must never be dereferenced take their icon from a fixed table. The edit
// and contribution schemes fall back to moderation, which can fall back to ownership. A subtree
// update reads each item's state out of its current image, asks for a new icon in that state, then
// descends to the children.
constexpr std::int32_t kIconBlock = 115;
// Boundary for two tags. Values ending in 5 become caller records from here on, so 4093 is
// OtherTagged and 4101 a CallerRecord; values ending in 3 stop being HighThree at the same point.
constexpr std::uintptr_t kFirstCallerRecord = 4096;
// Splits the values whose low three bits are 3: 259 is the last Attractor and 267 the first
// HighThree.
constexpr std::uintptr_t kFirstHighThree = 260;
constexpr std::uint32_t kGuidanceDone = 0x800000;
constexpr std::uint64_t kModerated = 0x1000;
constexpr std::uint64_t kOwnershipBit20 = 0x8000;
constexpr UINT kStateImageBits = 0x6000;

// Columns of the tagged-data table, in the order of the schemes.
enum Scheme {
    kStructure,
    kOwnership,
    kHelp,
    kEdit,
    kContribution,
    kCompartment,
    kModeration,
    kActive,
    kWhack,
    kChart,
    kDataType,
    // Gives the width of Row, so it must stay last. A new scheme needs a value in each row of
    // TaggedRow at the same position; a row left short compiles and yields icon 0 for its missing
    // tail.
    kSchemes
};

using Row = std::array<std::int32_t, kSchemes>;

// The icon of each tagged form per scheme; the whack column is the icon before its state block.
Row TaggedRow(ItemForm form) {
    switch (form) {
    case ItemForm::None:
        return {6, 82, 6, 6, 6, 9, 9, 113, 82, 9, 9};
    case ItemForm::SpecialOne:
    case ItemForm::LanguageEntry:
        return {6, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98};
    case ItemForm::SpecialTwo:
        return {6, 98, 6, 98, 98, 9, 9, 98, 98, 98, 9};
    case ItemForm::SpecialThree:
        return {6, 98, 110, 110, 110, 110, 110, 110, 110, 110, 98};
    case ItemForm::Anchor:
        return {6, 112, 112, 112, 112, 112, 112, 112, 112, 112, 112};
    case ItemForm::CallerRecord:
        return {6, 98, 110, 110, 110, 110, 110, 110, 110, 110, 110};
    case ItemForm::Attractor:
        return {22, 22, 22, 22, 22, 22, 22, 22, 98, 22, 22};
    case ItemForm::HighThree:
        return {22, 98, 6, 6, 6, 9, 9, 113, 98, 9, 9};
    default:
        // Reached by OtherTagged. A Node would land here too, but NodeOr returns before asking for
        // its row.
        return {6, 98, 6, 6, 6, 9, 9, 113, 98, 9, 9};
    }
}

// The node record of the data, or null with the tagged icon of the scheme in icon.
perTreenode *NodeOr(perTreenode *data, Scheme scheme, std::int32_t &icon) {
    // The form is worked out from the pointer's bits alone, so tagged data is never read as a
    // record. When a node is returned, icon is left as the caller set it.
    const ItemForm form = FormOfItemData(reinterpret_cast<std::uintptr_t>(data));
    if (form == ItemForm::Node)
        return data;
    icon = TaggedRow(form)[scheme];
    return nullptr;
}

bool IsGuidance(const perTreenode *r) {
    return (r->node_flags2 & CV_NF2_CREATION_GUIDANCE) != 0;
}

// Accepts null and tagged pointers, so results of lookups can be passed in unchecked. Keyword 0 is
// never a root, even when its root field is also 0.
bool IsRoot(const perTreenode *r) {
    return r && !IsTaggedRecord(r) && r->keyword != 0 && r->root == r->keyword;
}

bool IsTabLikeType(std::uint32_t type) {
    return type == CV_NT_TAB || type == CV_NT_BUTTONTAB || type == CV_NT_POINTER || type == 78 || type == 79;
}

const char *FirstBase(const CV_KWLIST_STRUCT_T *bases) {
    return bases && bases->count > 0 && bases->keys ? reinterpret_cast<const char *>(bases->keys[0]) : nullptr;
}

// Never returns null: without a usable parent the node stands in for itself. Only the first base
// takes part in the lookup, however many the list holds.
const perTreenode *EffectiveParentOf(const perTreenode *r, const CV_KWLIST_STRUCT_T *bases) {
    const perTreenode *p = CvDbE_GetEffectiveParentTS(r->keyword, nullptr, FirstBase(bases));
    return p && !IsTaggedRecord(p) ? p : r;
}

// Ownership bits of the node, taken from its effective parent P and the record R of P's namespace root.
enum : std::uint32_t {
    kUserOwned = 0x1,
    kParentIsRoot = 0x2,
    kModule = 0x4,
    kDiscovered = 0x8,
    kModeratedBit = 0x10,
    kBit20 = 0x20,
    kMadeOnly = 0x40,
    kMadeByUser = 0x80,
    kQualifier = 0x100,
};

std::uint32_t OwnershipBits(const perTreenode *r, CV_KWLIST_STRUCT_T *bases) {
    const perTreenode *p = EffectiveParentOf(r, bases);
    // The root index is checked against the keyword count before the lookup. With no root record,
    // the user-owned, module and qualifier bits stay clear.
    const perTreenode *root = p->root < g_kw.count ? Record(p->root) : nullptr;
    std::uint32_t bits = 0;
    if (root) {
        const char *uri = UriOfRoot(root->keyword);
        // Any result of zero or more counts as owned, including 0; only a negative one does not.
        if (uri && CvMarkup_IsUserOwned(uri, bases) >= 0)
            bits |= kUserOwned;
        if (root->node_flags2 & CV_NF2_IS_MODULE)
            bits |= kModule;
        if (root->node_flags2 & CV_NF2_IS_QUALIFIER)
            bits |= kQualifier;
    }
    if (IsRoot(p))
        bits |= kParentIsRoot;
    if (p->node_flags & CV_NF_DISCOVERED)
        bits |= kDiscovered;
    if (p->node_flags2 & kModerated)
        bits |= kModeratedBit;
    if (p->node_flags2 & kOwnershipBit20)
        bits |= kBit20;
    if (p->node_flags2 & CV_NF2_MADE_NODE)
        bits |= kMadeByUser;
    // Derived from the bits gathered above, so it has to come last. A made node with nothing else
    // ends as 0xC0, while a made and user-owned one stays at 0x81.
    if ((bits & kMadeByUser) && !(bits & (kBit20 | kUserOwned)))
        bits |= kMadeOnly;
    return bits;
}

std::int32_t ButtonOwnershipIcon(std::uint32_t b) {
    const bool t = b & kQualifier;
    const bool module = b & kModule;
    const bool discovered = b & kDiscovered;
    // Each test below settles one rank of ownership, and pick then chooses between a parent below
    // the root and one that is the root. The order of the tests is the precedence: bit 20, made
    // only, moderated, user owned.
    auto pick = [&](std::int32_t not_root, std::int32_t root) { return (b & kParentIsRoot) ? root : not_root; };
    if (b & kBit20)
        return pick(47, module ? 52 : t ? 66 : 40);
    if ((b & kMadeOnly) && !discovered)
        return pick(t ? 64 : 44, module ? 49 : 38);
    if (b & kMadeOnly)
        return pick(44, module ? 50 : t ? 64 : 39);
    if ((b & kModeratedBit) && !discovered)
        return pick(t ? 65 : 46, module ? 51 : 41);
    if (b & kModeratedBit)
        return pick(46, module ? 51 : t ? 65 : 42);
    if ((b & kUserOwned) && (discovered || !(b & kMadeByUser)))
        return pick(45, module ? 48 : t ? 63 : 37);
    // What remains here is user owned, made and not discovered. With the parent at a plain root,
    // 0x83 gives 36, whereas 0x03, which lacks the made bit, was caught above and gives 37.
    if (b & kUserOwned)
        return pick(43, module ? 48 : t ? 63 : 36);
    return pick(t ? 67 : 45, module ? 50 : t ? 67 : 40);
}

std::int32_t OtherOwnershipIcon(std::uint32_t b) {
    // Roots of modules have their own set of icons, so they are split off before the general root
    // case. The qualifier bit plays no part for these node types.
    if ((b & kParentIsRoot) && (b & kModule)) {
        if (b & kBit20)
            return 52;
        if (b & kMadeOnly)
            return 49;
        if (b & kModeratedBit)
            return 51;
        if (b & kUserOwned)
            return 48;
        return (b & kDiscovered) ? 50 : 49;
    }
    if (b & kParentIsRoot) {
        if (b & kBit20)
            return 52;
        if (b & kMadeOnly)
            return (b & kDiscovered) ? 39 : 38;
        if (b & kModeratedBit)
            return 41;
        if (b & kDiscovered)
            return (b & kUserOwned) ? 37 : 40;
        return (b & kUserOwned) ? 36 : 38;
    }
    if (b & kBit20)
        return 92;
    if (b & kMadeOnly)
        return 93;
    if (b & kModeratedBit)
        return 89;
    return (b & kUserOwned) ? 91 : 87;
}

// Bits 1, 2, 4 and 8 are the texts found by CvDbE_GetHelpFlag, 16 is open guidance and 32 the
// synonyms. Most named cases mean that exactly one of the first five is absent: 23 is 31 without
// the tool tip (8), and 27 is 31 without the help string (4). Synonyms do not change these, so 23
// and 55 both give 59.
std::int32_t HelpIconOfBits(std::int32_t bits) {
    switch (bits) {
    case 0:
    case 32:
    case 33:
        return 53;
    case 1:
        return 56;
    case 15:
    case 47:
        return 55;
    case 23:
    case 55:
        return 59;
    case 27:
    case 59:
        return 60;
    case 29:
    case 61:
        return 54;
    case 30:
    case 62:
        return 58;
    case 31:
    case 63:
        return 62;
    default:
        if (bits > 63 || bits < 0)
            return 53;
        // Two or more of the first five are absent here; the icon then tells only whether the
        // friendly name is present. For example 5 gives 57 and 6 gives 61.
        return (bits & 1) ? 57 : 61;
    }
}

std::int32_t EditedIcon(perTreenode *data, CV_KWLIST_STRUCT_T *languages, CV_KWLIST_STRUCT_T *bases, std::int32_t mode,
                        Scheme scheme) {
    std::int32_t icon = 0;
    perTreenode *r = NodeOr(data, scheme, icon);
    if (!r)
        return icon;
    // The marks of where an edit lies say nothing about which property was edited.
    const std::uint64_t edited =
        CvDbE_IsNodeEdited(r->keyword, -1, languages, mode) & ~(CV_EDIT_IN_LISTED_LANGUAGE | CV_EDIT_PENDING);
    // Matches whole values, not single bits. One kind of edit gets its own icon, while a mixture
    // such as 0x6000000 falls through to 105. An unedited node shows its moderation icon instead.
    switch (edited) {
    case 0:
        return CvDb_ProperModerationIcon(data, bases);
    case 0x2000000:
        return 99;
    case 0x4000000:
        return 100;
    case 0x1000000:
        return 101;
    case 0x8000000:
        return 102;
    case 0x10000000:
        return 103;
    case 0x40000000:
        return 104;
    default:
        return 105;
    }
}

void UpdateIcons(CTreeCtrl &tree, HTREEITEM item, std::uint32_t flags, CV_KWLIST_STRUCT_T *bases,
                 CV_KWLIST_STRUCT_T *languages, bool in_tab) {
    perTreenode *node = NodeOfItemData(tree.GetItemData(item));
    if (node) {
        int image = 0, selected = 0;
        tree.GetItemImage(item, image, selected);
        // Undoes the block offset: image 250 lies in block 2, as 250 / 115 is 2. This works only
        // while icons within a block stay below 115. The cap keeps larger images, from 575 up, in
        // the last block.
        const std::int32_t state = std::min(image / kIconBlock, 4);
        const std::int32_t icon = CvDb_GetIcon(state, node, flags, bases, languages, in_tab, nullptr, nullptr);
        tree.SetItemImage(item, icon, icon);
    }
    // Once an ancestor is tab-like, everything below it counts as in a tab. The item itself was
    // drawn with the value from above, so its own type affects only its descendants. Items without
    // a node keep their image but their children are still visited.
    const bool below_in_tab = in_tab || (node && IsTabLikeType(node->node_type));
    for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child))
        UpdateIcons(tree, child, flags, bases, languages, below_in_tab);
}

} // namespace

namespace cvstore {

ItemForm FormOfItemData(std::uintptr_t data) {
    const auto value = static_cast<std::intptr_t>(data);
    // The exact values must be tested before the low bits. Otherwise 0 would pass for a node, -1
    // (low bits 7) for a language entry and -3 (low bits 5) for a caller record.
    if (data == 0)
        return ItemForm::None;
    if (value == -1)
        return ItemForm::SpecialOne;
    if (value == -2)
        return ItemForm::SpecialTwo;
    if (value == -3)
        return ItemForm::SpecialThree;
    if (value == CV_ANCHOR_ITEM_DATA)
        return ItemForm::Anchor;
    switch (data & 7) {
    case 0:
        // Relies on records being aligned to 8 bytes, which leaves the low three bits free for
        // tags.
        return ItemForm::Node;
    case 3:
        if (data < kFirstHighThree)
            return ItemForm::Attractor;
        return data < kFirstCallerRecord ? ItemForm::HighThree : ItemForm::OtherTagged;
    case 5:
        return data >= kFirstCallerRecord ? ItemForm::CallerRecord : ItemForm::OtherTagged;
    case 7:
        return ItemForm::LanguageEntry;
    default:
        return ItemForm::OtherTagged;
    }
}

} // namespace cvstore

int32_t CvDb_ProperStructureIcon(perTreenode *data) {
    std::int32_t icon = 0;
    perTreenode *r = NodeOr(data, kStructure, icon);
    if (!r)
        return icon;
    // Pointers are recognised first, whatever else the node carries. IsRoot copes with a null
    // equivalent, which then gives 35.
    if (r->pointer_list && r->pointer_list->count > 0)
        return IsRoot(EquivalentRoot(r)) ? CV_NT_ROOT : 35;
    if (r->param_type != 0 || r->bag_type != 0)
        return 33;
    if (r->node_text)
        return 34;
    return CvIsTabOrButtonKind(r->node_type) ? 43 : CV_NT_POINTER;
}

int32_t CvDb_ProperOwnershipIcon(perTreenode *data, CV_KWLIST_STRUCT_T *bases) {
    std::int32_t icon = 0;
    perTreenode *r = NodeOr(data, kOwnership, icon);
    if (!r)
        return icon;
    // Creation guidance has one icon regardless of who owns it, so the parent and root lookups are
    // skipped.
    if (IsGuidance(r))
        return 81;
    const std::uint32_t bits = OwnershipBits(r, bases);
    return CvIsTabOrButtonKind(r->node_type) ? ButtonOwnershipIcon(bits) : OtherOwnershipIcon(bits);
}

int32_t CvDb_ProperHelpIcon(perTreenode *data, CV_KWLIST_STRUCT_T *languages) {
    std::int32_t icon = 0;
    perTreenode *r = NodeOr(data, kHelp, icon);
    if (!r)
        return icon;
    std::int32_t bits = CvDbE_GetHelpFlag(r, languages);
    const perTreenode *guidance = CvDbE_GetCreateGuidance(r, 0, 0, r->root, nullptr, nullptr);
    // Bit 16 is added here because guidance is a separate node, not a language text. It is set
    // only while that guidance exists and is not flagged as done.
    if (guidance && !IsTaggedRecord(guidance) && !(guidance->display_flags & kGuidanceDone))
        bits |= 0x10;
    return HelpIconOfBits(bits);
}

int32_t CvDb_ProperEditIcon(perTreenode *data, CV_KWLIST_STRUCT_T *languages, CV_KWLIST_STRUCT_T *bases) {
    // Differs from the contribution scheme only in the mode handed to CvDbE_IsNodeEdited and in
    // the table column used for tagged data.
    return EditedIcon(data, languages, bases, 0, kEdit);
}

int32_t CvDb_ProperContributionIcon(perTreenode *data, CV_KWLIST_STRUCT_T *languages, CV_KWLIST_STRUCT_T *bases) {
    return EditedIcon(data, languages, bases, 1, kContribution);
}

int32_t CvDb_ProperCompartmentIcon(perTreenode *data) {
    std::int32_t icon = 0;
    perTreenode *r = NodeOr(data, kCompartment, icon);
    if (!r)
        return icon;
    if (IsGuidance(r))
        return 81;
    // Pointer types take this icon before the compartment is looked at, so their compartment value
    // has no effect.
    if (r->node_type == CV_NT_POINTER || r->node_type == CV_NT_BYPASSED_POINTER || r->node_type == 79)
        return 87;
    static constexpr std::array<std::int32_t, 9> kByCompartment = {23, 30, 26, 24, 27, 29, 9, 28, 12};
    // Compartments index the table directly, so 2 gives 26. Values from 9 up are outside it and
    // get the text icon.
    return r->compartment < kByCompartment.size() ? kByCompartment[r->compartment] : CV_NT_ICON_TEXT;
}

int32_t CvDb_ProperModerationIcon(perTreenode *data, CV_KWLIST_STRUCT_T *bases) {
    std::int32_t icon = 0;
    perTreenode *r = NodeOr(data, kModeration, icon);
    if (!r)
        return icon;
    // Reads the flags of the node itself, unlike the ownership scheme, which reads those of the
    // effective parent. A discovered node stops at 45 even if it was also made, so ownership is
    // asked only for made nodes that are neither moderated nor discovered.
    if (r->node_flags2 & kModerated)
        return 46;
    if (r->node_flags & CV_NF_DISCOVERED)
        return 45;
    if (r->node_flags2 & CV_NF2_MADE_NODE)
        return CvDb_ProperOwnershipIcon(data, bases);
    return 45;
}

int32_t CvDb_ProperActiveIcon(perTreenode *data, CV_KWLIST_STRUCT_T *bases, int32_t in_tab) {
    std::int32_t icon = 0;
    perTreenode *r = NodeOr(data, kActive, icon);
    if (!r)
        return icon;
    if (IsGuidance(r))
        return 81;
    if (IsRoot(r))
        return 96;
    // The node is known not to be a root by now, so when EffectiveParentOf falls back to the node
    // itself this is false.
    const bool parent_at_root = IsRoot(EffectiveParentOf(r, bases));
    const std::int32_t prior = r->initial_node_type;
    if (parent_at_root && prior == CV_NT_BYPASSED_POINTER)
        return 96;
    if (parent_at_root && prior == CV_NT_POINTER)
        return in_tab ? 95 : 97;
    // An initial type of 0 means none is recorded, and the current type is used. Otherwise the
    // initial type wins, even if the node has since changed type.
    const std::int32_t type = prior == 0 ? r->node_type : prior;
    switch (type) {
    case CV_NT_BYPASSED_POINTER:
        return 77;
    case CV_NT_POINTER:
        // The condition groups as (no initial type, or in a tab). Only a node whose initial type
        // was pointer and that lies outside a tab gets 78.
        return prior == 0 || in_tab ? 79 : 78;
    case CV_NT_BUTTON:
        return 88;
    default:
        // Node types double as icon indexes, so a type without special treatment is returned
        // unchanged.
        if (!IsTabLikeType(static_cast<std::uint32_t>(type)))
            return type;
        return in_tab ? CV_NT_BUTTONTAB : CV_NT_TAB;
    }
}

int32_t CvDb_ProperWhackStateIcon(int32_t state, perTreenode *data, CTreeCtrl *tree, int32_t /*unused*/,
                                  HTREEITEM item) {
    if (state < 0 || state > 4)
        return CV_NT_ICON_TEXT;
    std::int32_t icon = 0;
    perTreenode *r = NodeOr(data, kWhack, icon);
    if (r) {
        // Tree controls keep the state image number in bits 12 to 15, so 0x2000 is image 2 and
        // 0x4000 image 4. Without a tree or an item there are no marks and the node alone decides.
        const UINT marks = tree && item ? tree->GetItemState(item, kStateImageBits) & kStateImageBits : 0;
        // Marks outrank the node type, and 0x2000 outranks 0x4000 when both bits are set. In state
        // 0 the icon tells only tabs and buttons from the rest; the actual type shows from state 1
        // up.
        if (marks & 0x2000)
            icon = 13;
        else if (marks & 0x4000)
            icon = 19;
        else if (state == 0)
            icon = CvIsTabOrButtonKind(r->node_type) ? 82 : CV_NT_POINTER;
        else if (r->node_type == CV_NT_POINTER || r->node_type == CV_NT_BYPASSED_POINTER)
            icon = r->node_type;
        else
            icon = IsRoot(r) ? std::int32_t{CV_NT_ROOT} : r->node_type;
    }
    // Tagged icons are shifted as well: 98 in state 2 becomes 98 + 230 = 328. UpdateIcons depends
    // on this layout to recover the state.
    return icon + state * kIconBlock;
}

int32_t CvDb_ProperMetadataChartIcon(perTreenode *data) {
    std::int32_t icon = 0;
    perTreenode *r = NodeOr(data, kChart, icon);
    if (!r)
        return icon;
    // The shared catalogue lists are read under the store lock, which is held until the function
    // returns.
    StoreGuard lock(StoreMutex());
    const CV_KWLIST_STRUCT_T *lists = g_catalogue.lists;
    std::int32_t mask = 0;
    // For a node the result is a bit mask, not an icon index: membership of lists 0 and 2 gives 5.
    // Stopping after 31 lists keeps the sign bit clear; later lists are not reported.
    for (std::int32_t i = 0; lists && i < lists->count && i < 31; ++i) {
        const auto *list = reinterpret_cast<const CV_KWLIST_STRUCT_T *>(lists->keys[i]);
        for (std::int32_t j = 0; list && list->keys && j < list->count; ++j)
            if (list->keys[j] == r->keyword) {
                mask |= 1 << i;
                break;
            }
    }
    return mask;
}

int32_t CvDb_ProperDataTypeIcon(perTreenode *data, CV_KWLIST_STRUCT_T *bases) {
    std::int32_t icon = 0;
    perTreenode *r = NodeOr(data, kDataType, icon);
    if (!r)
        return icon;
    if (IsGuidance(r))
        return 81;
    if (!CvIsTabOrButtonKind(r->node_type))
        return IsRoot(EffectiveParentOf(r, bases)) ? 32 : 69;
    // Choice items are settled before the parameter type, which would otherwise pick their icon.
    if (r->node_flags & CV_NF_CHOICE_ITEM)
        return 71;
    switch (r->param_type) {
    case 0:
        return CV_NT_BUTTON;
    case 1:
        return 72;
    case 2:
    case 3:
    case 9:
        return 74;
    case 4:
        return CV_NT_ICON_TEXT;
    case 12:
        return CV_NT_CHOICE_NODE;
    default:
        return CV_NT_PARAM_NODE;
    }
}

void CvDbE_RecursiveIconUpdate(CTreeCtrl *tree, HTREEITEM item, uint32_t display_flags, CV_KWLIST_STRUCT_T *bases,
                               CV_KWLIST_STRUCT_T *languages, int32_t in_tab) {
    // An item handle that the tree no longer knows ends the call here, before the recursion
    // touches it.
    if (!tree || !item || !tree->IsItem(item))
        return;
    UpdateIcons(*tree, item, display_flags, bases, languages, in_tab != 0);
}

int32_t CvDbE_GetHelpFlag(perTreenode *node, CV_KWLIST_STRUCT_T *languages) {
    if (!node || IsTaggedRecord(node) || node->keyword >= g_kw.count || !languages || !languages->keys)
        return 0;
    struct Property {
        std::string_view name;
        std::int32_t bit;
    };
    static constexpr Property kProperties[] = {
        {"friendly_name", 0x1}, {"TAP_prompt", 0x2}, {"help_string", 0x4}, {"tool_tip", 0x8}, {"synonym_list", 0x20},
    };
    // Codes must match exactly, including case. Null entries in the language list are skipped.
    auto listed = [&](std::string_view code) {
        for (std::int32_t i = 0; i < languages->count; ++i)
            if (const auto *l = reinterpret_cast<const char *>(languages->keys[i]); l && code == l)
                return true;
        return false;
    };
    std::int32_t bits = 0;
    ForEachChild(node->keyword, [&](std::uint32_t property) {
        // Only children without a node record are taken as properties; those with one are nodes of
        // the tree.
        if (Record(property) || !IsLive(property))
            return true;
        for (const Property &p : kProperties) {
            if (NameOf(property) != p.name)
                continue;
            ForEachChild(property, [&](std::uint32_t entry) {
                // A property counts only if it has a live entry in a listed language. A
                // friendly_name with just a "de" entry adds nothing when the list holds "en" and
                // "fr".
                if (IsLive(entry) && listed(NameOf(entry)))
                    bits |= p.bit;
                // One matching language is enough, so the walk over the entries ends as soon as
                // the bit is set.
                return !(bits & p.bit);
            });
        }
        return true;
    });
    return bits;
}
