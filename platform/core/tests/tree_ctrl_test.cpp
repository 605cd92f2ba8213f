/*
 * Tests the tree control's data: inserting, walking, expanding, selecting, label editing, deleting
 * and sorting, and the two channels by which it reports them. A notify handler receives NMHDR
 * messages and can answer some of them with a decision, while change observers receive TreeChange
 * records that tell a view what to update. Many tests start from Fixture, a small known tree with
 * a map from label to handle, and compare short text forms of the result. Mirror rebuilds the
 * structure from change records alone, and a long random run compares it with the real tree. The
 * final test shares one tree between two threads.
 */
#include "cvplatform/tree_ctrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using cvplat::TreeChange;
using cvplat::TreeChangeKind;

namespace {

// Copies unit by unit, which holds only for the ASCII labels used in these tests; wider characters
// would be cut to one byte.
std::string Narrow(const std::u16string &s) {
    return std::string(s.begin(), s.end());
}
std::u16string Wide(const std::string &s) {
    return std::u16string(s.begin(), s.end());
}

// Texts of the children of parent, in order, joined by spaces.
std::string Children(const CTreeCtrl &tree, HTREEITEM parent) {
    // A null parent stands for the top level. An empty result means no children, and is also what
    // a handle unknown to the tree gives.
    std::string out;
    for (HTREEITEM c = tree.GetChildItem(parent); c; c = tree.GetNextSiblingItem(c))
        out += (out.empty() ? "" : " ") + Narrow(tree.GetItemText(c));
    return out;
}

// The tree used by most tests:
//   A (A1 (A1a A1b) A2 A3)  B (B1)  C
struct Fixture {
    CTreeCtrl tree;
    // Entries stay in the map after their item is deleted. Tests rely on this to get stale handles
    // and to print the label of an item that is being or has been deleted.
    std::map<std::string, HTREEITEM> h;

    // Parents come before their children because h["A"] must already hold a handle; looking up an
    // absent label would quietly create a null one.
    Fixture() {
        Add("A", TVI_ROOT);
        Add("A1", h["A"]);
        Add("A1a", h["A1"]);
        Add("A1b", h["A1"]);
        Add("A2", h["A"]);
        Add("A3", h["A"]);
        Add("B", TVI_ROOT);
        Add("B1", h["B"]);
        Add("C", TVI_ROOT);
    }
    void Add(const std::string &text, HTREEITEM parent) {
        h[text] = tree.InsertItem(Wide(text).c_str(), parent, TVI_LAST);
        // The new label is already in the map, so its size gives each item a distinct nonzero
        // value: A gets 8, A1 gets 16, and so on up to 72 for C.
        tree.SetItemData(h[text], static_cast<DWORD_PTR>(h.size() * 8));
    }
    // Searches the map for the handle, so that failures read as labels. Null gives "-", and a
    // handle that the fixture did not add gives "?".
    std::string Name(HTREEITEM item) const {
        if (!item)
            return "-";
        for (const auto &[name, handle] : h)
            if (handle == item)
                return name;
        return "?";
    }
    // The visible items in display order, walked forwards from the first visible item; checks that the
    // backward walk gives the same order reversed.
    std::string VisibleWalk() const {
        std::vector<HTREEITEM> forward;
        for (HTREEITEM i = tree.GetFirstVisibleItem(); i; i = tree.GetNextVisibleItem(i))
            forward.push_back(i);
        std::vector<HTREEITEM> backward;
        // Starting from the last item reached going forwards makes both walks cover the same
        // range; with nothing visible, neither loop runs.
        for (HTREEITEM i = forward.empty() ? nullptr : forward.back(); i; i = tree.GetPrevVisibleItem(i))
            backward.push_back(i);
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(forward, backward);
        std::string out;
        for (HTREEITEM i : forward)
            out += (out.empty() ? "" : " ") + Name(i);
        return out;
    }
};

// A view that follows the tree only through its change notices, as the GUI adapter does.
struct Mirror {
    std::map<HTREEITEM, std::vector<HTREEITEM>> children; // key null: the top level
    // Holds 1 after an Expanded notice and 0 after a Collapsed one. An item never mentioned counts
    // as collapsed, because operator[] creates a 0 for it.
    std::map<HTREEITEM, int> expanded;
    bool redraw = true;
    int cookie = 0;
    CTreeCtrl &tree;

    // The observer captures this, so a Mirror must stay at one address while registered. It also
    // has to be destroyed before the tree, since its destructor unregisters through the stored
    // reference.
    explicit Mirror(CTreeCtrl &t) : tree(t) {
        cookie = tree.AddChangeObserver([this](const TreeChange &c) { Apply(c); });
    }
    ~Mirror() { tree.RemoveChangeObserver(cookie); }

    // Forgets an item and everything below it. Children go first, because erasing the item's own
    // list would lose their handles. The recursion adds and erases other map entries while the
    // loop runs over this list, which is fine because std::map does not move its elements.
    void Drop(HTREEITEM item) {
        for (HTREEITEM c : children[item])
            Drop(c);
        children.erase(item);
        expanded.erase(item);
    }
    void Apply(const TreeChange &c) {
        switch (c.kind) {
        case TreeChangeKind::Inserted: {
            auto &list = children[c.parent];
            // The row is the item's position after the insert, so it may equal the current list
            // size, which appends.
            ASSERT_GE(c.row, 0);
            ASSERT_LE(c.row, static_cast<int>(list.size()));
            list.insert(list.begin() + c.row, c.item);
            break;
        }
        case TreeChangeKind::Deleted: {
            auto &list = children[c.parent];
            ASSERT_LT(c.row, static_cast<int>(list.size()));
            // The row describes the position before the deletion, so the mirror's own list must
            // hold the same item there. A disagreement means that an earlier notice was wrong or
            // never came.
            ASSERT_EQ(list[static_cast<std::size_t>(c.row)], c.item);
            list.erase(list.begin() + c.row);
            Drop(c.item);
            break;
        }
        case TreeChangeKind::AllDeleted:
            children.clear();
            expanded.clear();
            break;
        case TreeChangeKind::Sorted: {
            // A view re-reads the order of the sorted level; observers run under the lock, so it is the
            // order right after the sort.
            std::vector<HTREEITEM> order;
            for (HTREEITEM i = tree.GetChildItem(c.parent); i; i = tree.GetNextSiblingItem(i))
                order.push_back(i);
            auto &list = children[c.parent];
            // Sorting may only reorder a level. Comparing both lists in handle order shows that no
            // item came or went before the new order is taken over.
            std::vector<HTREEITEM> a = order, b = list;
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            ASSERT_EQ(a, b);
            list = order;
            break;
        }
        case TreeChangeKind::Expanded:
            expanded[c.item] = 1;
            break;
        case TreeChangeKind::Collapsed:
            expanded[c.item] = 0;
            break;
        case TreeChangeKind::RedrawChanged:
            redraw = c.redraw;
            break;
        // Kinds such as Changed or EnsureVisible affect neither order nor expansion, so there is
        // nothing to record.
        default:
            break;
        }
    }
    // Compares mirror and tree level by level, from the top for a null parent. A failed ASSERT_EQ
    // leaves only the current call, so a level that differs is not entered further while the
    // remaining branches are still compared.
    void ExpectMatches(HTREEITEM parent = nullptr) {
        std::vector<HTREEITEM> actual;
        for (HTREEITEM i = tree.GetChildItem(parent); i; i = tree.GetNextSiblingItem(i))
            actual.push_back(i);
        ASSERT_EQ(children[parent], actual);
        for (HTREEITEM i : actual) {
            EXPECT_EQ(expanded[i] != 0, (tree.GetItemState(i, TVIS_EXPANDED) & TVIS_EXPANDED) != 0);
            ExpectMatches(i);
        }
    }
};

} // namespace

TEST(TreeCtrl, InsertPositions) {
    struct Op {
        std::string text;
        std::string where; // "first", "last", "sort" or "after:<text>"
    };
    struct Case {
        std::vector<Op> ops;
        std::string expected;
    } cases[] = {
        {{{"a", "last"}, {"b", "last"}, {"c", "last"}}, "a b c"},
        {{{"a", "first"}, {"b", "first"}, {"c", "first"}}, "c b a"},
        {{{"a", "last"}, {"c", "last"}, {"b", "after:a"}}, "a b c"},
        {{{"a", "last"}, {"b", "after:a"}, {"c", "after:b"}, {"d", "after:a"}}, "a d b c"},
        {{{"a", "last"}, {"z", "last"}, {"m", "after:z"}}, "a z m"},
        {{{"pear", "sort"}, {"Apple", "sort"}, {"fig", "sort"}, {"zebra", "sort"}}, "Apple fig pear zebra"},
        // Equal texts (case aside) keep the order they came in.
        {{{"b", "sort"}, {"B", "sort"}, {"a", "sort"}, {"b", "sort"}}, "a b B b"},
        // A sorted insert among unsorted children goes before the first greater text.
        {{{"m", "last"}, {"c", "last"}, {"d", "sort"}}, "d m c"},
    };
    for (const Case &c : cases) {
        // The null here only marks the second round, in which the items go under a new item "top";
        // it is never passed to InsertItem as a parent.
        for (HTREEITEM parent : {TVI_ROOT, static_cast<HTREEITEM>(nullptr)}) {
            CTreeCtrl tree;
            HTREEITEM under = TVI_ROOT;
            if (parent == nullptr)
                under = tree.InsertItem(u"top"); // the same cases one level down
            std::map<std::string, HTREEITEM> made;
            for (const Op &op : c.ops) {
                // For "after:a" the label starts at index 6, behind "after:". Using at() makes a
                // misspelt label throw instead of passing a null handle.
                HTREEITEM after = op.where == "first"  ? TVI_FIRST
                                  : op.where == "last" ? TVI_LAST
                                  : op.where == "sort" ? TVI_SORT
                                                       : made.at(op.where.substr(6));
                // A repeated label overwrites the earlier handle. That does no harm, because the
                // case with a repeated label has no "after:" step.
                made[op.text] = tree.InsertItem(Wide(op.text).c_str(), under, after);
                ASSERT_NE(made[op.text], nullptr);
            }
            EXPECT_EQ(Children(tree, under == TVI_ROOT ? nullptr : under), c.expected);
        }
    }
}

TEST(TreeCtrl, InsertRefusesBadParentsAndPositions) {
    Fixture f;
    CTreeCtrl other;
    // This handle is valid in its own tree and must mean nothing in f.tree, so handle values may
    // not coincide between two trees.
    HTREEITEM foreign = other.InsertItem(u"x");
    HTREEITEM gone = f.tree.InsertItem(u"gone");
    f.tree.DeleteItem(gone);
    // Taken after "gone" was deleted, so it is 9 again; each refused insert below has to leave it
    // there.
    const UINT before = f.tree.GetCount();
    EXPECT_EQ(f.tree.InsertItem(u"x", gone, TVI_LAST), nullptr);      // stale parent
    EXPECT_EQ(f.tree.InsertItem(u"x", f.h["A"], f.h["B1"]), nullptr); // after an item of another parent
    EXPECT_EQ(f.tree.InsertItem(u"x", f.h["A"], gone), nullptr);      // after a stale item
    EXPECT_EQ(f.tree.InsertItem(u"x", TVI_ROOT, f.h["A1"]), nullptr); // a child is not a top-level item
    // The cast selects the overload that takes a struct; a bare nullptr would fit the text
    // overload just as well.
    EXPECT_EQ(f.tree.InsertItem(static_cast<const TVINSERTSTRUCTW *>(nullptr)), nullptr);
    EXPECT_EQ(f.tree.GetCount(), before);
    EXPECT_EQ(Children(f.tree, nullptr), "A B C");
    EXPECT_EQ(f.tree.GetItemText(foreign), u""); // another tree's handle names nothing here
    EXPECT_EQ(f.tree.InsertItem(u"x", foreign, TVI_LAST), nullptr);
}

TEST(TreeCtrl, InsertStructCarriesEveryMaskedField) {
    CTreeCtrl tree;
    TVINSERTSTRUCTW ins;
    ins.hParent = TVI_ROOT;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE | TVIF_PARAM | TVIF_CHILDREN;
    WCHAR text[] = u"label";
    ins.item.pszText = text;
    // Works out to 352, and the selected image to 353. Two different numbers reveal a mix-up of
    // the two fields.
    ins.item.iImage = 3 * 115 + 7;
    ins.item.iSelectedImage = 3 * 115 + 8;
    ins.item.state = TVIS_BOLD | TVIS_CUT;
    ins.item.stateMask = TVIS_BOLD; // only masked bits count
    ins.item.lParam = -6;
    ins.item.cChildren = 1;
    HTREEITEM item = tree.InsertItem(&ins);
    ASSERT_NE(item, nullptr);

    int image = 0, selected = 0;
    EXPECT_TRUE(tree.GetItemImage(item, image, selected));
    EXPECT_EQ(image, 352);
    EXPECT_EQ(selected, 353);
    EXPECT_EQ(tree.GetItemState(item, 0xFFFF), TVIS_BOLD);
    EXPECT_EQ(static_cast<LPARAM>(tree.GetItemData(item)), -6);
    // The cChildren given at insertion overrides the real number of child items, which lets an
    // owner announce children before adding them.
    EXPECT_TRUE(tree.ItemHasChildren(item)); // told so, though it has none yet
    EXPECT_EQ(tree.GetChildItem(item), nullptr);

    // The text comes back cut to the caller's buffer.
    WCHAR buf[4];
    TVITEMW get;
    get.mask = TVIF_TEXT | TVIF_CHILDREN | TVIF_PARAM;
    get.hItem = item;
    get.pszText = buf;
    // The size includes the terminating null, so 4 leaves room for three characters and "label"
    // comes back as "lab".
    get.cchTextMax = 4;
    EXPECT_TRUE(tree.GetItem(&get));
    EXPECT_EQ(std::u16string(buf), u"lab");
    EXPECT_EQ(get.cChildren, 1);
    EXPECT_EQ(get.lParam, -6);

    // Without a cChildren of its own an item has children when it has child items.
    HTREEITEM plain = tree.InsertItem(u"plain");
    EXPECT_FALSE(tree.ItemHasChildren(plain));
    tree.InsertItem(u"kid", plain);
    EXPECT_TRUE(tree.ItemHasChildren(plain));
    TVITEMW none;
    none.mask = TVIF_CHILDREN;
    none.hItem = item;
    none.cChildren = 0;
    // Writing 0 replaces the 1 given at insertion. As the item has no child items either, it now
    // reports none.
    EXPECT_TRUE(tree.SetItem(&none));
    EXPECT_FALSE(tree.ItemHasChildren(item));
}

TEST(TreeCtrl, EveryWalkCode) {
    Fixture f;
    // Only A is opened, and selecting A2 or marking B as drop target opens nothing more. The
    // visible order is therefore A A1 A2 A3 B C, from which the visible-walk rows below follow.
    f.tree.SetItemState(f.h["A"], TVIS_EXPANDED, TVIS_EXPANDED);
    f.tree.SelectItem(f.h["A2"]);
    f.tree.SelectDropTarget(f.h["B"]);
    struct Case {
        const char *from; // "" for null
        UINT code;
        const char *expected; // "-" for null
    } cases[] = {
        {"", TVGN_ROOT, "A"},
        {"", TVGN_CHILD, "A"},
        {"", TVGN_FIRSTVISIBLE, "A"},
        {"", TVGN_CARET, "A2"},
        {"", TVGN_DROPHILITE, "B"},
        {"", TVGN_NEXT, "-"},
        {"A", TVGN_CHILD, "A1"},
        {"A1", TVGN_CHILD, "A1a"},
        {"A1a", TVGN_CHILD, "-"},
        {"A", TVGN_NEXT, "B"},
        {"C", TVGN_NEXT, "-"},
        {"A2", TVGN_NEXT, "A3"},
        {"A3", TVGN_NEXT, "-"},
        {"A2", TVGN_PREVIOUS, "A1"},
        {"A1", TVGN_PREVIOUS, "-"},
        {"B", TVGN_PREVIOUS, "A"},
        {"A1b", TVGN_PARENT, "A1"},
        {"A1", TVGN_PARENT, "A"},
        {"A", TVGN_PARENT, "-"},
        {"A", TVGN_NEXTVISIBLE, "A1"},
        {"A1", TVGN_NEXTVISIBLE, "A2"},
        {"A3", TVGN_NEXTVISIBLE, "B"},
        {"B", TVGN_NEXTVISIBLE, "C"},
        {"C", TVGN_NEXTVISIBLE, "-"},
        {"B", TVGN_PREVIOUSVISIBLE, "A3"},
        {"A1", TVGN_PREVIOUSVISIBLE, "A"},
        {"A", TVGN_PREVIOUSVISIBLE, "-"},
        // Items inside a collapsed branch are not visible, so visible walks from them give nothing.
        {"A1a", TVGN_NEXTVISIBLE, "-"},
        {"B1", TVGN_PREVIOUSVISIBLE, "-"},
        {"A", 0x42, "-"}, // unknown code
    };
    for (const Case &c : cases) {
        // An empty first column becomes null. Codes such as TVGN_ROOT or TVGN_CARET need no
        // starting item, whereas TVGN_NEXT has nowhere to start and gives null.
        HTREEITEM from = *c.from ? f.h.at(c.from) : nullptr;
        EXPECT_EQ(f.Name(f.tree.GetNextItem(from, c.code)), c.expected) << c.from << " code " << c.code;
    }
    EXPECT_EQ(f.tree.GetRootItem(), f.h["A"]);
    EXPECT_EQ(f.tree.GetChildItem(TVI_ROOT), f.h["A"]);
    EXPECT_EQ(f.tree.GetSelectedItem(), f.h["A2"]);
    EXPECT_EQ(f.tree.GetDropHilightItem(), f.h["B"]);
    EXPECT_EQ(f.tree.GetItemState(f.h["B"], TVIS_DROPHILITED), TVIS_DROPHILITED);
    EXPECT_EQ(f.tree.GetCount(), 9u);
}

TEST(TreeCtrl, VisibleWalksFollowExpandedBranches) {
    struct Case {
        std::vector<std::string> expanded;
        std::string walk;
    } cases[] = {
        {{}, "A B C"},
        {{"A"}, "A A1 A2 A3 B C"},
        {{"A", "A1"}, "A A1 A1a A1b A2 A3 B C"},
        {{"A1"}, "A B C"}, // an expanded item inside a collapsed branch shows nothing
        {{"A1", "B"}, "A B B1 C"},
        {{"A", "A1", "B"}, "A A1 A1a A1b A2 A3 B B1 C"},
        {{"A", "A1a"}, "A A1 A2 A3 B C"}, // expanding a leaf changes nothing
    };
    for (const Case &c : cases) {
        // Each case gets its own tree, because expansion set by one case would otherwise carry
        // over into the next.
        Fixture f;
        // Setting the bit directly allows even the leaf A1a to be marked as expanded, which Expand
        // refuses for an item without children.
        for (const std::string &name : c.expanded)
            f.tree.SetItemState(f.h.at(name), TVIS_EXPANDED, TVIS_EXPANDED);
        EXPECT_EQ(f.VisibleWalk(), c.walk);
    }
}

TEST(TreeCtrl, StateBitsAndChecks) {
    Fixture f;
    HTREEITEM a = f.h["A1"];
    // Steps build on one another, each giving (old & ~mask) | (state & mask). In the fourth,
    // TVIS_CUT is in the mask but not in the state, so it is cleared while the other two bits are
    // set.
    struct Step {
        UINT state, mask, expected;
    } steps[] = {
        {TVIS_BOLD, TVIS_BOLD, TVIS_BOLD},
        {TVIS_CUT, TVIS_CUT, TVIS_BOLD | TVIS_CUT},
        {0, TVIS_BOLD, TVIS_CUT},
        {TVIS_BOLD | TVIS_EXPANDEDONCE, TVIS_BOLD | TVIS_EXPANDEDONCE | TVIS_CUT, TVIS_BOLD | TVIS_EXPANDEDONCE},
        {0x4000, TVIS_STATEIMAGEMASK, TVIS_BOLD | TVIS_EXPANDEDONCE | 0x4000},
        {0xFFFF, 0, TVIS_BOLD | TVIS_EXPANDEDONCE | 0x4000}, // an empty mask changes nothing
    };
    for (const Step &s : steps) {
        EXPECT_TRUE(f.tree.SetItemState(a, s.state, s.mask));
        EXPECT_EQ(f.tree.GetItemState(a, 0xFFFF), s.expected);
    }
    EXPECT_EQ(f.tree.GetItemState(a, TVIS_BOLD | TVIS_CUT), TVIS_BOLD);
    // The state image number sits in bits 12 to 15, so 4 becomes 4 << 12.
    EXPECT_EQ(INDEXTOSTATEIMAGEMASK(4), 0x4000u);

    HTREEITEM b = f.h["B1"];
    EXPECT_FALSE(f.tree.GetCheck(b));
    EXPECT_TRUE(f.tree.SetCheck(b));
    EXPECT_TRUE(f.tree.GetCheck(b));
    // A tick is stored as state image 2 and a cleared one as image 1. GetCheck compares with image
    // 2, so an item that never had a state image also reads as unticked.
    EXPECT_EQ(f.tree.GetItemState(b, TVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
    EXPECT_TRUE(f.tree.SetCheck(b, FALSE));
    EXPECT_FALSE(f.tree.GetCheck(b));
    EXPECT_EQ(f.tree.GetItemState(b, TVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
    f.tree.SetItemState(b, INDEXTOSTATEIMAGEMASK(3), TVIS_STATEIMAGEMASK);
    EXPECT_FALSE(f.tree.GetCheck(b)); // another state image is not a tick
}

TEST(TreeCtrl, ChangeNoticesNameWhatChanged) {
    Fixture f;
    std::vector<TreeChange> seen;
    f.tree.AddChangeObserver([&](const TreeChange &c) { seen.push_back(c); });
    HTREEITEM a = f.h["A2"];
    f.tree.SetItemText(a, u"A2"); // same text: no notice
    f.tree.SetItemText(a, u"two");
    f.tree.SetItemImage(a, 5, 5);
    f.tree.SetItemData(a, 0x1000);
    // One call gives two notices: Expanded for the expansion, then Changed with only TVIS_BOLD in
    // its state bits.
    f.tree.SetItemState(a, TVIS_BOLD | TVIS_EXPANDED, TVIS_BOLD | TVIS_EXPANDED);
    f.tree.SetRedraw(FALSE);
    f.tree.SetRedraw(FALSE); // already off
    f.tree.SetRedraw(TRUE);
    // B is closed, so it has to be opened before B1 can show. That adds Expanded for B and Changed
    // for its TVIS_EXPANDEDONCE bit ahead of the EnsureVisible notice.
    f.tree.EnsureVisible(f.h["B1"]);
    struct Expect {
        TreeChangeKind kind;
        HTREEITEM item;
        UINT mask;
        UINT bits;
    } expected[] = {
        {TreeChangeKind::Changed, a, TVIF_TEXT, 0},
        {TreeChangeKind::Changed, a, TVIF_IMAGE | TVIF_SELECTEDIMAGE, 0},
        {TreeChangeKind::Changed, a, TVIF_PARAM, 0},
        {TreeChangeKind::Expanded, a, 0, 0},
        {TreeChangeKind::Changed, a, TVIF_STATE, TVIS_BOLD},
        {TreeChangeKind::RedrawChanged, nullptr, 0, 0},
        {TreeChangeKind::RedrawChanged, nullptr, 0, 0},
        {TreeChangeKind::Expanded, f.h["B"], 0, 0},
        {TreeChangeKind::Changed, f.h["B"], TVIF_STATE, TVIS_EXPANDEDONCE},
        {TreeChangeKind::EnsureVisible, f.h["B1"], 0, 0},
    };
    ASSERT_EQ(seen.size(), std::size(expected));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].kind, expected[i].kind) << i;
        EXPECT_EQ(seen[i].item, expected[i].item) << i;
        EXPECT_EQ(seen[i].mask, expected[i].mask) << i;
        EXPECT_EQ(seen[i].stateBits, expected[i].bits) << i;
    }
    // Entries 5 and 6 are the two redraw notices; the repeated SetRedraw(FALSE) left no entry
    // between them.
    EXPECT_FALSE(seen[5].redraw);
    EXPECT_TRUE(seen[6].redraw);
    EXPECT_EQ(seen[0].parent, f.h["A"]);
}

TEST(TreeCtrl, ExpandNotifiesOnCallingThreadAndCanBeVetoed) {
    Fixture f;
    std::vector<std::string> log;
    bool veto = false;
    std::thread::id handlerThread;
    f.tree.SetNotifyHandler([&](NMHDR *hdr) -> LRESULT {
        // NMHDR is the first member of NMTREEVIEWW, which makes the cast work for the tree notices
        // read here. Other codes can carry other structures, so the code has to be checked before
        // the extra fields are used.
        auto *nm = reinterpret_cast<NMTREEVIEWW *>(hdr);
        handlerThread = std::this_thread::get_id();
        if (hdr->code == TVN_ITEMEXPANDING) {
            log.push_back("expanding " + f.Name(nm->itemNew.hItem) + (nm->action == TVE_EXPAND ? " +" : " -"));
            // The handler may read the tree while it decides.
            EXPECT_EQ(f.tree.GetItemText(nm->itemNew.hItem), Wide(f.Name(nm->itemNew.hItem)));
            // A nonzero answer refuses the change: Expand returns FALSE, the bit stays as it was
            // and no TVN_ITEMEXPANDED follows.
            return veto ? 1 : 0;
        }
        if (hdr->code == TVN_ITEMEXPANDED)
            log.push_back("expanded " + f.Name(nm->itemNew.hItem) +
                          ((nm->itemNew.state & TVIS_EXPANDED) ? " +" : " -"));
        return 0;
    });

    // Rows run in order on one tree, each starting from the state the previous one left. A is
    // opened by the second row, stays open through the vetoed collapse, and is closed and reopened
    // by the two toggles.
    struct Case {
        const char *item;
        UINT code;
        bool veto;
        BOOL result;
        std::vector<std::string> log;
        bool expandedAfter;
    } cases[] = {
        {"A", TVE_EXPAND, true, FALSE, {"expanding A +"}, false},
        {"A", TVE_EXPAND, false, TRUE, {"expanding A +", "expanded A +"}, true},
        {"A", TVE_EXPAND, false, TRUE, {}, true}, // already expanded: nothing to tell
        {"A", TVE_COLLAPSE, true, FALSE, {"expanding A -"}, true},
        {"A", TVE_TOGGLE, false, TRUE, {"expanding A -", "expanded A -"}, false},
        {"A", TVE_TOGGLE, false, TRUE, {"expanding A +", "expanded A +"}, true},
        {"C", TVE_EXPAND, false, FALSE, {}, false}, // no children: nothing to expand
        {"B", 0x77, false, FALSE, {}, false},       // unknown action
    };
    for (const Case &c : cases) {
        log.clear();
        veto = c.veto;
        EXPECT_EQ(f.tree.Expand(f.h.at(c.item), c.code), c.result) << c.item << " " << c.code;
        EXPECT_EQ(log, c.log) << c.item << " " << c.code;
        EXPECT_EQ(f.tree.GetItemState(f.h.at(c.item), TVIS_EXPANDED) != 0, c.expandedAfter);
    }
    // A was closed and opened again in between, and this bit survived the collapse.
    EXPECT_EQ(f.tree.GetItemState(f.h["A"], TVIS_EXPANDEDONCE), TVIS_EXPANDEDONCE);

    // A worker's expand is reported on the worker.
    std::thread::id worker;
    std::thread t([&] {
        worker = std::this_thread::get_id();
        f.tree.Expand(f.h["B"], TVE_EXPAND);
    });
    t.join();
    // The handler wrote its thread id on the worker; the join above makes it valid to read both
    // ids here.
    EXPECT_EQ(handlerThread, worker);
}

TEST(TreeCtrl, ExpandingHandlerMayFillChildrenOnDemand) {
    CTreeCtrl tree;
    TVINSERTSTRUCTW ins;
    ins.hParent = TVI_ROOT;
    ins.item.mask = TVIF_TEXT | TVIF_CHILDREN;
    WCHAR text[] = u"lazy";
    ins.item.pszText = text;
    // Without this announcement Expand would return FALSE for the childless item before asking the
    // handler, as it does for C in the previous test.
    ins.item.cChildren = 1;
    HTREEITEM lazy = tree.InsertItem(&ins);
    tree.SetNotifyHandler([&](NMHDR *hdr) -> LRESULT {
        auto *nm = reinterpret_cast<NMTREEVIEWW *>(hdr);
        // The check for an existing child keeps a later expansion from adding the same two items
        // again.
        if (hdr->code == TVN_ITEMEXPANDING && nm->action == TVE_EXPAND && !tree.GetChildItem(nm->itemNew.hItem)) {
            tree.InsertItem(u"one", nm->itemNew.hItem);
            tree.InsertItem(u"two", nm->itemNew.hItem);
        }
        return 0;
    });
    // The children arrive while Expand is still running, so it has to carry on with a tree that
    // its own notice has changed.
    EXPECT_TRUE(tree.Expand(lazy, TVE_EXPAND));
    EXPECT_EQ(Children(tree, lazy), "one two");
    EXPECT_EQ(Narrow(tree.GetItemText(tree.GetNextVisibleItem(lazy))), "one");
}

TEST(TreeCtrl, DeleteInTheMiddleKeepsTheSiblingChain) {
    Fixture f;
    std::vector<std::pair<std::string, LPARAM>> deleted;
    f.tree.SetNotifyHandler([&](NMHDR *hdr) -> LRESULT {
        if (hdr->code == TVN_DELETEITEM) {
            auto *nm = reinterpret_cast<NMTREEVIEWW *>(hdr);
            // The item still exists while its owner hears of it.
            EXPECT_EQ(static_cast<LPARAM>(f.tree.GetItemData(nm->itemOld.hItem)), nm->itemOld.lParam);
            deleted.emplace_back(f.Name(nm->itemOld.hItem), nm->itemOld.lParam);
        }
        return 0;
    });
    // Read before the deletion, because a stale handle gives 0 as its data.
    const LPARAM a1Data = static_cast<LPARAM>(f.tree.GetItemData(f.h["A1"]));
    EXPECT_TRUE(f.tree.DeleteItem(f.h["A1"]));
    ASSERT_EQ(deleted.size(), 3u);
    EXPECT_EQ(deleted[0], std::make_pair(std::string("A1"), a1Data)); // a parent before its children
    EXPECT_EQ(deleted[1].first, "A1a");
    EXPECT_EQ(deleted[2].first, "A1b");
    EXPECT_EQ(Children(f.tree, f.h["A"]), "A2 A3");
    EXPECT_EQ(f.tree.GetCount(), 6u);

    EXPECT_TRUE(f.tree.DeleteItem(f.h["B"])); // top level, middle
    EXPECT_EQ(Children(f.tree, nullptr), "A C");
    // Removing the middle item has to relink its neighbours in both directions, so next and
    // previous are checked separately.
    EXPECT_EQ(f.tree.GetNextSiblingItem(f.h["A"]), f.h["C"]);
    EXPECT_EQ(f.tree.GetPrevSiblingItem(f.h["C"]), f.h["A"]);

    EXPECT_TRUE(f.tree.DeleteItem(f.h["A3"])); // last child
    EXPECT_EQ(f.tree.GetNextSiblingItem(f.h["A2"]), nullptr);
    HTREEITEM a4 = f.tree.InsertItem(u"A4", f.h["A"]);
    // The new item must hang behind A2, which shows that the end of the list moved back when A3
    // was deleted.
    EXPECT_EQ(f.tree.GetNextSiblingItem(f.h["A2"]), a4);
    EXPECT_TRUE(f.tree.DeleteItem(f.h["A2"])); // first child
    EXPECT_EQ(Narrow(f.tree.GetItemText(f.tree.GetChildItem(f.h["A"]))), "A4");
    // Of the six items left after the first deletion, B and B1 go, then A3; A4 is added and A2
    // removed. That leaves A, A4 and C.
    EXPECT_EQ(f.tree.GetCount(), 3u);
}

TEST(TreeCtrl, StaleHandlesGiveNullOrFailure) {
    Fixture f;
    f.tree.SelectItem(f.h["A1a"]);
    f.tree.DeleteItem(f.h["A1"]);
    EXPECT_EQ(f.tree.GetSelectedItem(), nullptr); // the selected item went with its branch
    // A1 was deleted directly and A1a went with it, so both ways of becoming stale are covered.
    for (const char *name : {"A1", "A1a"}) {
        HTREEITEM s = f.h[name];
        int image = -1, selected = -1;
        TVITEMW item;
        item.mask = TVIF_PARAM;
        item.hItem = s;
        // A usable compare function is supplied, so the later refusal can only come from the stale
        // parent handle.
        TVSORTCB sort{s, [](LPARAM, LPARAM, LPARAM) { return 0; }, 0};
        EXPECT_FALSE(f.tree.IsItem(s));
        for (UINT code : {TVGN_NEXT, TVGN_PREVIOUS, TVGN_PARENT, TVGN_CHILD, TVGN_NEXTVISIBLE, TVGN_PREVIOUSVISIBLE})
            EXPECT_EQ(f.tree.GetNextItem(s, code), nullptr) << name << " " << code;
        EXPECT_EQ(f.tree.GetItemText(s), u"");
        EXPECT_EQ(f.tree.GetItemData(s), 0u);
        EXPECT_EQ(f.tree.GetItemState(s, 0xFFFF), 0u);
        EXPECT_FALSE(f.tree.GetItemImage(s, image, selected));
        EXPECT_FALSE(f.tree.GetItem(&item));
        EXPECT_FALSE(f.tree.SetItemText(s, u"x"));
        EXPECT_FALSE(f.tree.SetItemData(s, 1));
        EXPECT_FALSE(f.tree.SetItemState(s, TVIS_BOLD, TVIS_BOLD));
        EXPECT_FALSE(f.tree.SetCheck(s));
        EXPECT_FALSE(f.tree.ItemHasChildren(s));
        EXPECT_FALSE(f.tree.Expand(s, TVE_EXPAND));
        EXPECT_FALSE(f.tree.SelectItem(s));
        EXPECT_FALSE(f.tree.EnsureVisible(s));
        EXPECT_FALSE(f.tree.EditLabel(s));
        EXPECT_FALSE(f.tree.SortChildren(s));
        EXPECT_FALSE(f.tree.SortChildrenCB(&sort));
        EXPECT_FALSE(f.tree.DeleteItem(s));
    }
    // Handles that were never handed out, and handles of another tree.
    CTreeCtrl other;
    HTREEITEM foreign = other.InsertItem(u"x");
    other.DeleteItem(foreign);
    // A small number, the largest positive value and a handle deleted from another tree: the
    // control has to recognise each as unknown and must not follow it as a pointer.
    for (auto bogus : {reinterpret_cast<HTREEITEM>(std::uintptr_t{12345}),
                       reinterpret_cast<HTREEITEM>(~std::uintptr_t{0} >> 1), foreign})
        EXPECT_EQ(f.tree.GetParentItem(bogus), nullptr);
    // Nine items less A1, A1a and A1b; none of the refused calls above added or removed anything.
    EXPECT_EQ(f.tree.GetCount(), 6u);
}

TEST(TreeCtrl, HandlesOfDeletedItemsAreNotReused) {
    CTreeCtrl tree;
    // The fixed seed gives the same sequence of random numbers in each run.
    std::mt19937 rng(7);
    // A handle starts in alive and moves to dead once IsItem denies it. No handle returned later
    // may be found in either set.
    std::set<HTREEITEM> alive, dead;
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 50; ++i) {
            HTREEITEM parent = TVI_ROOT;
            if (!alive.empty() && rng() % 2) {
                auto it = alive.begin();
                std::advance(it, rng() % alive.size());
                parent = *it;
            }
            HTREEITEM made = tree.InsertItem(u"n", parent);
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(dead.count(made), 0u) << "a deleted item's handle came back";
            EXPECT_TRUE(alive.insert(made).second);
        }
        for (int i = 0; i < 10 && !alive.empty(); ++i) {
            auto it = alive.begin();
            std::advance(it, rng() % alive.size());
            ASSERT_TRUE(tree.DeleteItem(*it));
            // Deleting one item removes its whole branch, and the test keeps no parent links, so
            // it asks about each handle again. Since erase returns the next position, the iterator
            // is advanced by hand only for items that stay.
            for (auto a = alive.begin(); a != alive.end();) {
                if (!tree.IsItem(*a)) {
                    dead.insert(*a);
                    a = alive.erase(a);
                } else {
                    ++a;
                }
            }
        }
        // The survivors are exactly the items the tree still counts, so none disappeared unnoticed
        // and none was left behind from a deleted branch.
        EXPECT_EQ(tree.GetCount(), alive.size());
    }
    tree.DeleteAllItems();
    for (HTREEITEM h : alive)
        EXPECT_FALSE(tree.IsItem(h));
    EXPECT_EQ(tree.GetCount(), 0u);
    EXPECT_EQ(tree.GetRootItem(), nullptr);
    HTREEITEM fresh = tree.InsertItem(u"fresh");
    // The handles in alive are stale as well by now. Emptying the tree must therefore not make it
    // start again with handles it has already given out.
    EXPECT_EQ(dead.count(fresh) + alive.count(fresh), 0u);
    // These constants have a meaning of their own as parent or position, so an item carrying one
    // of them could not be addressed.
    for (auto bogus : {TVI_ROOT, TVI_FIRST, TVI_LAST, TVI_SORT})
        EXPECT_NE(fresh, bogus);
}

TEST(TreeCtrl, DeleteRootRemovesEverything) {
    Fixture f;
    int notices = 0;
    f.tree.SetNotifyHandler([&](NMHDR *hdr) -> LRESULT {
        notices += hdr->code == TVN_DELETEITEM;
        return 0;
    });
    // The mirror joins a filled tree with empty lists, so a Deleted notice for a single item would
    // fail the row check in Apply. An AllDeleted notice passes.
    Mirror mirror(f.tree);
    EXPECT_TRUE(f.tree.DeleteItem(TVI_ROOT));
    // One per item of the fixture: the handler still hears of each item when the whole tree goes
    // at once.
    EXPECT_EQ(notices, 9);
    EXPECT_EQ(f.tree.GetCount(), 0u);
    EXPECT_EQ(f.tree.GetRootItem(), nullptr);
    EXPECT_TRUE(mirror.children.empty());
    EXPECT_TRUE(f.tree.DeleteAllItems()); // an empty tree deletes fine
}

TEST(TreeCtrl, SelectionMovesStateAndCanBeVetoed) {
    Fixture f;
    std::vector<std::string> log;
    bool veto = false;
    f.tree.SetNotifyHandler([&](NMHDR *hdr) -> LRESULT {
        auto *nm = reinterpret_cast<NMTREEVIEWW *>(hdr);
        if (hdr->code == TVN_SELCHANGING || hdr->code == TVN_SELCHANGED)
            log.push_back(std::string(hdr->code == TVN_SELCHANGING ? "changing " : "changed ") +
                          f.Name(nm->itemOld.hItem) + ">" + f.Name(nm->itemNew.hItem));
        if (hdr->code == TVN_ITEMEXPANDING)
            log.push_back("expanding " + f.Name(nm->itemNew.hItem));
        // The veto applies to TVN_SELCHANGING alone; the other notices get 0, so the branches on
        // the way may open.
        return hdr->code == TVN_SELCHANGING && veto;
    });
    // Selecting inside collapsed branches opens them, outermost first.
    EXPECT_TRUE(f.tree.SelectItem(f.h["A1b"]));
    // The branches open between the two selection notices, once the change has been allowed and
    // before it is reported as done.
    EXPECT_EQ(log, (std::vector<std::string>{"changing ->A1b", "expanding A", "expanding A1", "changed ->A1b"}));
    EXPECT_EQ(f.tree.GetItemState(f.h["A1b"], TVIS_SELECTED), TVIS_SELECTED);

    log.clear();
    veto = true;
    EXPECT_FALSE(f.tree.SelectItem(f.h["C"]));
    EXPECT_EQ(f.tree.GetSelectedItem(), f.h["A1b"]);
    veto = false;
    EXPECT_TRUE(f.tree.SelectItem(f.h["C"]));
    // The first entry is the refused attempt, which has no "changed" after it; the other two come
    // from the successful call.
    EXPECT_EQ(log, (std::vector<std::string>{"changing A1b>C", "changing A1b>C", "changed A1b>C"}));
    EXPECT_EQ(f.tree.GetItemState(f.h["A1b"], TVIS_SELECTED), 0u);
    EXPECT_EQ(f.tree.GetItemState(f.h["C"], TVIS_SELECTED), TVIS_SELECTED);

    log.clear();
    EXPECT_TRUE(f.tree.SelectItem(f.h["C"])); // no change, no notices
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(f.tree.SelectItem(nullptr));
    EXPECT_EQ(f.tree.GetSelectedItem(), nullptr);
    EXPECT_EQ(f.tree.GetItemState(f.h["C"], TVIS_SELECTED), 0u);
    // An unknown code is refused even though the item itself is valid.
    EXPECT_FALSE(f.tree.Select(f.h["C"], 0x42));

    // The selected state bit alone (multiple selection drawn by the owner) leaves the caret alone.
    f.tree.SetItemState(f.h["B"], TVIS_SELECTED, TVIS_SELECTED);
    EXPECT_EQ(f.tree.GetSelectedItem(), nullptr);
}

TEST(TreeCtrl, LabelEditing) {
    Fixture f;
    std::vector<std::string> notices;
    // The two answers work in opposite directions: a nonzero begin refuses the edit, while a
    // nonzero end accepts the typed text.
    struct Answer {
        LRESULT begin = 0, end = 0;
    } answer;
    f.tree.SetNotifyHandler([&](NMHDR *hdr) -> LRESULT {
        auto *info = reinterpret_cast<NMTVDISPINFOW *>(hdr);
        if (hdr->code == TVN_BEGINLABELEDIT) {
            notices.push_back("begin " + Narrow(info->item.pszText));
            return answer.begin;
        }
        if (hdr->code == TVN_ENDLABELEDIT) {
            notices.push_back("end " + (info->item.pszText ? Narrow(info->item.pszText) : std::string("(cancel)")));
            return answer.end;
        }
        return 0;
    });
    std::vector<TreeChangeKind> kinds;
    f.tree.AddChangeObserver([&](const TreeChange &c) { kinds.push_back(c.kind); });

    // The rows edit the same item, so its text carries over: it is B1 until the second row renames
    // it to Bee, which the later begin notices then show.
    struct Case {
        LRESULT begin, end;
        const char16_t *typed; // null: cancelled
        BOOL started, taken;
        const char *textAfter;
        std::vector<std::string> notices;
    } cases[] = {
        {1, 0, u"x", FALSE, FALSE, "B1", {"begin B1"}},
        {0, 1, u"Bee", TRUE, TRUE, "Bee", {"begin B1", "end Bee"}},
        {0, 0, u"Nope", TRUE, FALSE, "Bee", {"begin Bee", "end Nope"}},
        {0, 1, nullptr, TRUE, FALSE, "Bee", {"begin Bee", "end (cancel)"}},
    };
    for (const Case &c : cases) {
        notices.clear();
        answer = {c.begin, c.end};
        EXPECT_EQ(f.tree.EditLabel(f.h["B1"]), c.started);
        if (c.started) {
            EXPECT_EQ(f.tree.GetEditItem(), f.h["B1"]);
            EXPECT_EQ(f.tree.EndEditLabel(c.typed), c.taken);
        }
        EXPECT_EQ(f.tree.GetEditItem(), nullptr);
        EXPECT_EQ(Narrow(f.tree.GetItemText(f.h["B1"])), c.textAfter);
        EXPECT_EQ(notices, c.notices);
    }
    EXPECT_FALSE(f.tree.EndEditLabel(u"nothing is being edited"));
    // Four attempts were made and the first was refused, so three edits began. Each of them also
    // ended, whether the text was accepted, rejected or cancelled.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), TreeChangeKind::LabelEditBegin), 3);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), TreeChangeKind::LabelEditEnd), 3);

    // Deleting the item being edited ends the edit.
    answer = {0, 0};
    EXPECT_TRUE(f.tree.EditLabel(f.h["B1"]));
    f.tree.DeleteItem(f.h["B"]);
    EXPECT_EQ(f.tree.GetEditItem(), nullptr);
    // B1 goes as part of its parent's branch, and no LabelEditEnd follows the Deleted notice.
    EXPECT_EQ(kinds.back(), TreeChangeKind::Deleted);
}

TEST(TreeCtrl, SortChildren) {
    CTreeCtrl tree;
    HTREEITEM top = tree.InsertItem(u"top");
    const char *texts[] = {"delta", "Alpha", "charlie", "bravo", "alpha", "Charlie"};
    // Numbers the items in insertion order, from delta 1 and Alpha 2 to Charlie 6, which gives the
    // callback sorts a key independent of the text.
    int data = 0;
    for (const char *t : texts)
        tree.SetItemData(tree.InsertItem(Wide(t).c_str(), top), static_cast<DWORD_PTR>(++data));
    HTREEITEM under = tree.InsertItem(u"kid", tree.GetChildItem(top)); // grandchildren stay put
    EXPECT_TRUE(tree.SortChildren(top));
    // Case is ignored and equal texts keep their earlier order: Alpha was inserted before alpha,
    // and charlie before Charlie.
    EXPECT_EQ(Children(tree, top), "Alpha alpha bravo charlie Charlie delta");
    EXPECT_EQ(Narrow(tree.GetItemText(tree.GetParentItem(under))), "delta");

    // A compare callback is a plain function pointer, so the direction travels in lParam. For data
    // 6 and 1 the result is (1 - 6) * 1 = -5, which puts 6 first; with lParam -1 it is 5 and the
    // order turns round.
    TVSORTCB byDataDescending{top, [](LPARAM a, LPARAM b, LPARAM sign) { return static_cast<int>((b - a) * sign); }, 1};
    EXPECT_TRUE(tree.SortChildrenCB(&byDataDescending));
    EXPECT_EQ(Children(tree, top), "Charlie alpha bravo charlie Alpha delta");
    byDataDescending.lParam = -1;
    EXPECT_TRUE(tree.SortChildrenCB(&byDataDescending));
    EXPECT_EQ(Children(tree, top), "delta Alpha charlie bravo alpha Charlie");

    tree.InsertItem(u"Zulu");
    tree.InsertItem(u"apple");
    EXPECT_TRUE(tree.SortChildren(TVI_ROOT));
    // A byte-wise sort would put Zulu first, as upper case comes before lower case there.
    EXPECT_EQ(Children(tree, nullptr), "apple top Zulu");
    TVSORTCB noCompare{top, nullptr, 0};
    EXPECT_FALSE(tree.SortChildrenCB(&noCompare));
}

TEST(TreeCtrl, NoticesLetAViewFollowEveryStructuralChange) {
    CTreeCtrl tree;
    Mirror mirror(tree);
    std::mt19937 rng(42);
    std::vector<HTREEITEM> items;
    // Returns a random live item, or null when there is none. Deleting an item also removes
    // descendants still listed in items, so the list is first reduced to handles the tree knows.
    auto pick = [&]() -> HTREEITEM {
        std::vector<HTREEITEM> live;
        for (HTREEITEM h : items)
            if (tree.IsItem(h))
                live.push_back(h);
        items = live;
        return live.empty() ? nullptr : live[rng() % live.size()];
    };
    for (int step = 0; step < 3000; ++step) {
        const unsigned op = rng() % 10;
        HTREEITEM target = pick();
        // Of the ten values, five insert, two delete, one sorts and two toggle expansion. An
        // insert is forced when no item is left, so target is not null in the other branches.
        if (op < 5 || !target) {
            HTREEITEM parent = (target && rng() % 3) ? target : TVI_ROOT;
            HTREEITEM after = TVI_LAST;
            switch (rng() % 4) {
            case 0:
                after = TVI_FIRST;
                break;
            case 1:
                after = TVI_SORT;
                break;
            case 2:
                // Inserting behind the first child gives a position inside the list, which the
                // first, last and sorted inserts may not reach. A parent without children falls
                // back to appending.
                after = tree.GetChildItem(parent == TVI_ROOT ? nullptr : parent);
                if (!after)
                    after = TVI_LAST;
                break;
            default:
                break;
            }
            std::u16string text(1, static_cast<char16_t>(u'a' + rng() % 26));
            HTREEITEM made = tree.InsertItem(text.c_str(), parent, after);
            ASSERT_NE(made, nullptr);
            items.push_back(made);
        } else if (op < 7) {
            tree.DeleteItem(target);
        } else if (op < 8) {
            tree.SortChildren(rng() % 2 ? target : TVI_ROOT);
        } else {
            tree.Expand(target, TVE_TOGGLE);
        }
        // Redraw goes off at steps 0, 1000 and 2000 and on at 500, 1500 and 2500, so the mirror
        // has to follow each switch and ends with it on.
        if (step % 500 == 0)
            tree.SetRedraw(step % 1000 == 0 ? FALSE : TRUE);
    }
    mirror.ExpectMatches();
    EXPECT_EQ(mirror.redraw, tree.IsRedrawOn());
}

TEST(TreeCtrl, WorkerFillsWhileReaderWalksUnderTheLock) {
    CTreeCtrl tree;
    constexpr int kParents = 20, kChildren = 500;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int p = 0; p < kParents; ++p) {
            HTREEITEM parent = tree.InsertItem(u"parent");
            tree.SetItemData(parent, static_cast<DWORD_PTR>(p * 8));
            for (int c = 0; c < kChildren; ++c) {
                // Alternating between the two ends changes both the first and the last child link
                // while the reader is walking.
                HTREEITEM child = tree.InsertItem(u"child", 1, 1, parent, c % 2 ? TVI_FIRST : TVI_LAST);
                tree.SetItemState(child, TVIS_BOLD, TVIS_BOLD);
                // Deletes the child just made for c = 0, 100, 200, 300 and 400, which is 5 of the
                // 500.
                if (c % 100 == 0)
                    tree.DeleteItem(child);
            }
            tree.Expand(parent, TVE_EXPAND);
        }
        done = true;
    });
    int walks = 0;
    // The second condition guarantees at least one walk even if the worker finishes before this
    // loop starts.
    while (!done || walks == 0) {
        // Held for the whole walk. Otherwise the worker could add or delete an item between two
        // steps and the count would no longer match GetCount. The tree's methods are called while
        // it is held, so the lock has to be re-entrant.
        auto lk = tree.Lock();
        UINT counted = 0;
        for (HTREEITEM p = tree.GetRootItem(); p; p = tree.GetNextSiblingItem(p)) {
            ++counted;
            for (HTREEITEM c = tree.GetChildItem(p); c; c = tree.GetNextSiblingItem(c)) {
                ++counted;
                ASSERT_EQ(tree.GetParentItem(c), p);
            }
        }
        ASSERT_EQ(counted, tree.GetCount());
        ++walks;
        // Released before the pause, so that the worker can get on with filling the tree.
        lk.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    worker.join();
    // Each parent counts itself and its 500 - 5 remaining children, so 20 * 496 gives 9920 items.
    EXPECT_EQ(tree.GetCount(), static_cast<UINT>(kParents * (kChildren + 1 - kChildren / 100)));
}
