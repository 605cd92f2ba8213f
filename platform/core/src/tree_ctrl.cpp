// The tree control model: items, texts, images, states and item data, with change notices.
#include "cvplatform/tree_ctrl.h"

#include <algorithm>
#include <climits>
#include <utility>

using cvplat::TreeChange;
using cvplat::TreeChangeKind;

namespace cvplat {

namespace {
// Folds ASCII and Latin-1 capitals by adding 0x20, so 0xC9 becomes 0xE9. 0xD7 is the
// multiplication sign and has no lower case. Letters beyond Latin-1 come back unchanged and so
// compare by exact value.
char16_t FoldCase(char16_t c) {
    if (c >= u'A' && c <= u'Z')
        return static_cast<char16_t>(c + 0x20);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return static_cast<char16_t>(c + 0x20);
    return c;
}
} // namespace

// The first pair of folded units that differs decides. When one text is a prefix of the other the
// shorter sorts first: "Ab" against "abc" gives -1, "AB" against "ab" gives 0.
int CompareTextNoCase(std::u16string_view a, std::u16string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t x = FoldCase(a[i]), y = FoldCase(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// The size test comes first so that a text shorter than the prefix fails; an empty prefix matches
// any text.
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && CompareTextNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

} // namespace cvplat

namespace {

// Handle() shifts the generation up by 32 bits, which needs a 64-bit integer to land in.
static_assert(sizeof(std::uintptr_t) == 8, "tree item handles carry a slot and a generation in 64 bits");

// The null value for slot links and for caret, drop and edit. It must never be used as an index
// into items.
constexpr std::uint32_t kNone = UINT32_MAX;
constexpr std::uint32_t kRootSlot = 0;
// cChildren was never given: the item has children when it has child items.
constexpr int kComputeChildren = INT_MIN;
// Leaves 31 bits, so the top bit of a handle stays clear and no handle falls in the upper range
// where Win32 defines TVI_ROOT, TVI_FIRST, TVI_LAST and TVI_SORT.
constexpr std::uint32_t kGenerationMask = 0x7FFFFFFF;

// Generations come from one sequence for all trees, so a handle is unique across trees as well and one
// tree never takes another tree's handle for its own.
std::uint32_t NextGeneration() {
    // Relaxed order is enough because only the uniqueness of the number matters. After 0x7FFFFFFF
    // the masked value is 0, which is skipped, and numbering goes on from 1.
    static std::atomic<std::uint32_t> next{1};
    for (;;) {
        const std::uint32_t g = next.fetch_add(1, std::memory_order_relaxed) & kGenerationMask;
        if (g != 0)
            return g;
    }
}

// A null pointer counts as empty text, so setting null clears an item's label.
std::u16string TextOf(LPCWSTR text) {
    return text ? std::u16string(text) : std::u16string();
}

} // namespace

// The tree lives in one vector of slots that refer to each other by index, so growth of the vector
// breaks no links. The methods here take no lock themselves; the CTreeCtrl methods lock before
// calling them. A reference to an Item is good only until the next Allocate, which may move the
// vector.
struct CTreeCtrl::Impl {
    struct Item {
        // Tells the present user of a slot from earlier ones. It is renewed in Allocate, not in
        // Release.
        std::uint32_t generation = 0;
        bool live = false;
        // Siblings form a doubly linked list, with its two ends held in the parent's first and
        // last. The root's own parent is kNone.
        std::uint32_t parent = kNone, first = kNone, last = kNone, prev = kNone, next = kNone;
        std::uint32_t childCount = 0;
        std::u16string text;
        int image = 0;
        int selectedImage = 0;
        UINT state = 0;
        LPARAM data = 0;
        // A value given through TVIF_CHILDREN overrides the computed answer, so an item can claim
        // children before they have been inserted.
        int children = kComputeChildren;
    };

    // Recursive because observers run with the lock held and may query the tree, and because a
    // thread that holds Lock() may call other methods. Unlocking before a handler call gives up
    // one level only, so an outer Lock() keeps the mutex held during that call.
    mutable std::recursive_mutex mutex;
    // Slot 0 is the invisible root whose children are the top-level items.
    std::vector<Item> items;
    // Released slots, the latest reused first. The items vector itself does not shrink.
    std::vector<std::uint32_t> freeSlots;
    UINT count = 0;
    // Slots, not handles, so they carry no generation. DeleteItem has to reset them before their
    // slots are released, or they would point at whatever item takes the slot next.
    std::uint32_t caret = kNone, drop = kNone, edit = kNone;
    bool redraw = true;
    NotifyHandler handler;
    HWND from = nullptr;
    UINT_PTR id = 0;
    std::vector<std::pair<int, ChangeObserver>> observers;
    int nextCookie = 1;

    // The root is set up without Allocate so that count stays at 0 for an empty tree.
    Impl() {
        items.emplace_back();
        items[kRootSlot].generation = NextGeneration();
        items[kRootSlot].live = true;
    }

    // Puts the generation in the upper half and the slot in the lower: generation 5 in slot 3
    // gives 0x0000000500000003. The root and kNone become null. There is no live check, so a just
    // released slot still yields its old handle.
    HTREEITEM Handle(std::uint32_t slot) const {
        if (slot == kNone || slot == kRootSlot)
            return nullptr;
        const std::uintptr_t value = (static_cast<std::uintptr_t>(items[slot].generation) << 32) | slot;
        return reinterpret_cast<HTREEITEM>(value);
    }

    // Turns a handle back into a slot, or kNone when it is null, out of range, released or stale.
    // If slot 3 was handed out again under generation 9, the old handle with generation 5 no
    // longer matches and is rejected.
    std::uint32_t Slot(HTREEITEM h) const {
        const auto value = reinterpret_cast<std::uintptr_t>(h);
        const auto slot = static_cast<std::uint32_t>(value & 0xFFFFFFFFu);
        const auto generation = static_cast<std::uint32_t>(value >> 32);
        if (slot == kRootSlot || slot >= items.size() || !items[slot].live || items[slot].generation != generation)
            return kNone;
        return slot;
    }

    // TVI_ROOT and null name the invisible root.
    std::uint32_t ParentSlot(HTREEITEM h) const { return (h == nullptr || h == TVI_ROOT) ? kRootSlot : Slot(h); }

    // Null for a top-level item, since Handle maps the root to null. Must not be called for the
    // root, but the result stays readable after Unlink, which leaves parent set.
    HTREEITEM ParentHandle(std::uint32_t slot) const { return Handle(items[slot].parent); }

    // Runs observers at once, in the order they were added and with the lock held. Callers go on
    // using slots and references afterwards, so an observer must not insert or delete items, nor
    // add or remove observers while this loop runs.
    void Emit(const TreeChange &change) const {
        for (const auto &[cookie, observer] : observers)
            observer(change);
    }

    // An explicit cChildren wins over the real list: with 1 and no child items the answer is still
    // true, which lets Expand reach a handler that fills the branch on demand.
    bool HasChildren(std::uint32_t s) const {
        const Item &it = items[s];
        return it.children == kComputeChildren ? it.first != kNone : it.children != 0;
    }

    // Visible here means that all ancestors are expanded; scrolling plays no part. The walk ends
    // at the root, so s must be a real item.
    bool IsVisible(std::uint32_t s) const {
        for (std::uint32_t p = items[s].parent; p != kRootSlot; p = items[p].parent)
            if (!(items[p].state & TVIS_EXPANDED))
                return false;
        return true;
    }

    // Counts the siblings before s, so the third child gives 2. The cost grows with the row, which
    // is why callers skip it when nobody observes.
    int RowOf(std::uint32_t s) const {
        int row = 0;
        for (std::uint32_t p = items[s].prev; p != kNone; p = items[p].prev)
            ++row;
        return row;
    }

    // Returns a live slot with default fields that is not yet linked to a parent; LinkAfter has to
    // follow. References to items taken earlier may dangle after push_back.
    std::uint32_t Allocate() {
        std::uint32_t s;
        if (!freeSlots.empty()) {
            s = freeSlots.back();
            freeSlots.pop_back();
            // Release clears just the live flag and the text, so the old links, state and data are
            // wiped here.
            items[s] = Item{};
        } else {
            s = static_cast<std::uint32_t>(items.size());
            items.push_back(Item{});
        }
        items[s].generation = NextGeneration();
        items[s].live = true;
        ++count;
        return s;
    }

    // Does not touch the sibling links; the caller unlinks first or resets the parent's list. The
    // generation stays, so Handle can still name the item in notices sent after its release.
    void Release(std::uint32_t s) {
        Item &it = items[s];
        it.live = false;
        it.text = std::u16string();
        freeSlots.push_back(s);
        --count;
    }

    // Links s behind the sibling after, or in front of all when after is kNone. With children A
    // and C, linking B after A sets B between them, points A.next and C.prev at B and raises
    // childCount to 3. Where a neighbour is missing, the parent's first or last is moved instead.
    void LinkAfter(std::uint32_t parent, std::uint32_t after, std::uint32_t s) {
        Item &p = items[parent];
        Item &it = items[s];
        it.parent = parent;
        it.prev = after;
        it.next = after == kNone ? p.first : items[after].next;
        if (it.prev != kNone)
            items[it.prev].next = s;
        else
            p.first = s;
        if (it.next != kNone)
            items[it.next].prev = s;
        else
            p.last = s;
        ++p.childCount;
    }

    // Takes s out of its sibling list together with everything below it, as its own child links
    // are kept.
    void Unlink(std::uint32_t s) {
        Item &it = items[s];
        Item &p = items[it.parent];
        if (it.prev != kNone)
            items[it.prev].next = it.next;
        else
            p.first = it.next;
        if (it.next != kNone)
            items[it.next].prev = it.prev;
        else
            p.last = it.prev;
        --p.childCount;
        it.prev = it.next = kNone;
    }

    // Items below s (s itself included unless it is the root), each parent before its children.
    std::vector<std::uint32_t> Subtree(std::uint32_t s) const {
        // An explicit stack instead of recursion, so a very deep tree cannot exhaust the call
        // stack.
        std::vector<std::uint32_t> out;
        std::vector<std::uint32_t> stack{s};
        while (!stack.empty()) {
            const std::uint32_t cur = stack.back();
            stack.pop_back();
            if (cur != kRootSlot)
                out.push_back(cur);
            // Children are pushed last to first so that the first is popped first. For A with
            // children B and C the result is A, B, C, the order in which they are displayed.
            for (std::uint32_t c = items[cur].last; c != kNone; c = items[c].prev)
                stack.push_back(c);
        }
        return out;
    }

    // Changes the state bits in mask and tells observers what flipped.
    void ChangeState(std::uint32_t s, UINT state, UINT mask) {
        Item &it = items[s];
        const UINT old = it.state;
        // Bits outside mask keep their value. With old 0110, state 0001 and mask 0011 the new
        // state is 0101, and flipped is 0011.
        it.state = (old & ~mask) | (state & mask);
        const UINT flipped = old ^ it.state;
        // Expansion has its own kind of notice; the other flipped bits go out together in one
        // Changed notice. A call that flips nothing sends neither.
        if (flipped & TVIS_EXPANDED)
            Emit({(it.state & TVIS_EXPANDED) ? TreeChangeKind::Expanded : TreeChangeKind::Collapsed, Handle(s),
                  ParentHandle(s)});
        if (flipped & ~TVIS_EXPANDED)
            Emit({TreeChangeKind::Changed, Handle(s), ParentHandle(s), nullptr, -1, TVIF_STATE,
                  flipped & ~TVIS_EXPANDED});
    }

    // Applies the fields of mask; returns the mask of fields that changed besides the state.
    UINT Apply(std::uint32_t s, const TVITEMW &in) {
        Item &it = items[s];
        UINT changed = 0;
        if (in.mask & TVIF_TEXT) {
            std::u16string text = TextOf(in.pszText);
            // Fields are compared before they are stored, so writing the same value again leaves
            // changed at 0 and SetItem sends no notice.
            if (text != it.text) {
                it.text = std::move(text);
                changed |= TVIF_TEXT;
            }
        }
        if ((in.mask & TVIF_IMAGE) && in.iImage != it.image) {
            it.image = in.iImage;
            changed |= TVIF_IMAGE;
        }
        if ((in.mask & TVIF_SELECTEDIMAGE) && in.iSelectedImage != it.selectedImage) {
            it.selectedImage = in.iSelectedImage;
            changed |= TVIF_SELECTEDIMAGE;
        }
        if ((in.mask & TVIF_PARAM) && in.lParam != it.data) {
            it.data = in.lParam;
            changed |= TVIF_PARAM;
        }
        if ((in.mask & TVIF_CHILDREN) && in.cChildren != it.children) {
            it.children = in.cChildren;
            changed |= TVIF_CHILDREN;
        }
        return changed;
    }

    // A snapshot for notifications with handle, state and item data. Text is left out of the mask;
    // label editing adds its own buffer.
    TVITEMW Describe(std::uint32_t s) const {
        TVITEMW out;
        out.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
        out.hItem = Handle(s);
        out.state = items[s].state;
        out.stateMask = UINT_MAX;
        out.lParam = items[s].data;
        return out;
    }

    // Reorders the direct children of parent and leaves deeper levels alone. The sort is stable,
    // so items that compare equal keep their order. less must be a strict ordering, as
    // std::stable_sort requires.
    template <typename Less> BOOL SortChildren(std::uint32_t parent, Less less) {
        std::vector<std::uint32_t> children;
        children.reserve(items[parent].childCount);
        for (std::uint32_t c = items[parent].first; c != kNone; c = items[c].next)
            children.push_back(c);
        std::stable_sort(children.begin(), children.end(), less);
        Item &p = items[parent];
        // The list is emptied and then rebuilt by appending. The first LinkAfter sees last as
        // kNone and so starts a new list, and each link overwrites the old prev and next.
        // childCount restarts at 0 because LinkAfter counts up again.
        p.first = p.last = kNone;
        p.childCount = 0;
        for (std::uint32_t c : children)
            LinkAfter(parent, items[parent].last, c);
        Emit({TreeChangeKind::Sorted, nullptr, Handle(parent)});
        return TRUE;
    }

    // Fills in the header and returns a copy of the handler. The copy lets the caller unlock
    // before the call and stays valid if the handler is replaced meanwhile. It may be empty, so it
    // has to be tested first.
    NotifyHandler HandlerFor(NMHDR &hdr, UINT code) const {
        hdr.hwndFrom = from;
        hdr.idFrom = id;
        hdr.code = code;
        return handler;
    }
};

CTreeCtrl::CTreeCtrl() : m_impl(std::make_unique<Impl>()) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
CTreeCtrl::~CTreeCtrl() = default;

std::unique_lock<std::recursive_mutex> CTreeCtrl::Lock() const {
    return std::unique_lock<std::recursive_mutex>(m_impl->mutex);
}

// There is one handler at a time: a new one replaces the old, and an empty one turns notifications
// off.
void CTreeCtrl::SetNotifyHandler(NotifyHandler handler, HWND from, UINT_PTR id) {
    auto lk = Lock();
    m_impl->handler = std::move(handler);
    m_impl->from = from;
    m_impl->id = id;
}

// The cookie comes from a rising counter, so removing one observer does not make its cookie valid
// for a later one.
int CTreeCtrl::AddChangeObserver(ChangeObserver observer) {
    auto lk = Lock();
    const int cookie = m_impl->nextCookie++;
    m_impl->observers.emplace_back(cookie, std::move(observer));
    return cookie;
}

void CTreeCtrl::RemoveChangeObserver(int cookie) {
    auto lk = Lock();
    auto &obs = m_impl->observers;
    obs.erase(std::remove_if(obs.begin(), obs.end(), [cookie](const auto &o) { return o.first == cookie; }), obs.end());
}

// Checks the parent and the position before allocating, so a failed insert leaves the tree as it
// was. No notification goes to the handler; observers get one Inserted notice once the item is
// complete and linked.
HTREEITEM CTreeCtrl::InsertItem(const TVINSERTSTRUCTW *insert) {
    if (!insert)
        return nullptr;
    auto lk = Lock();
    Impl &m = *m_impl;
    const std::uint32_t parent = m.ParentSlot(insert->hParent);
    if (parent == kNone)
        return nullptr;
    const HTREEITEM pos = insert->hInsertAfter;
    const TVITEMW &in = insert->item;
    // Copied before the position is worked out because TVI_SORT compares against it.
    std::u16string text = (in.mask & TVIF_TEXT) ? TextOf(in.pszText) : std::u16string();

    std::uint32_t after;
    // -1 means not known yet; it is counted later, and only if there are observers.
    int row = -1;
    if (pos == TVI_FIRST) {
        after = kNone;
        row = 0;
    } else if (pos == TVI_LAST || pos == nullptr) {
        after = m.items[parent].last;
        row = static_cast<int>(m.items[parent].childCount);
    } else if (pos == TVI_SORT) {
        after = kNone;
        row = 0;
        for (std::uint32_t c = m.items[parent].first; c != kNone; c = m.items[c].next) {
            // Stops at the first sibling that sorts after the new text, so the siblings must
            // already be in order. Equal texts are passed over: inserting "C" among a, c, c, d
            // puts it at row 3, behind both c items.
            if (cvplat::CompareTextNoCase(m.items[c].text, text) > 0)
                break;
            after = c;
            ++row;
        }
    } else {
        // The sibling to insert after has to be live and a child of the same parent; otherwise
        // nothing is inserted.
        after = m.Slot(pos);
        if (after == kNone || m.items[after].parent != parent)
            return nullptr;
    }

    const std::uint32_t s = m.Allocate();
    // Taken after Allocate on purpose, since a reference from before could point into the vector's
    // old storage.
    Impl::Item &it = m.items[s];
    it.text = std::move(text);
    if (in.mask & TVIF_IMAGE)
        it.image = in.iImage;
    if (in.mask & TVIF_SELECTEDIMAGE)
        it.selectedImage = in.iSelectedImage;
    if (in.mask & TVIF_PARAM)
        it.data = in.lParam;
    // Set directly instead of through ChangeState, so observers don't hear of state changes on an
    // item they have not yet been told about.
    if (in.mask & TVIF_STATE)
        it.state = in.state & in.stateMask;
    if (in.mask & TVIF_CHILDREN)
        it.children = in.cChildren;
    m.LinkAfter(parent, after, s);
    if (!m.observers.empty()) {
        if (row < 0)
            row = m.RowOf(s);
        m.Emit({TreeChangeKind::Inserted, m.Handle(s), m.Handle(parent), nullptr, row});
    }
    return m.Handle(s);
}

// The mask decides which arguments count; values whose bit is missing are ignored. The text is
// only read, which is what makes the const_cast acceptable.
HTREEITEM CTreeCtrl::InsertItem(UINT nMask, LPCWSTR lpszItem, int nImage, int nSelectedImage, UINT nState,
                                UINT nStateMask, LPARAM lParam, HTREEITEM hParent, HTREEITEM hInsertAfter) {
    TVINSERTSTRUCTW ins;
    ins.hParent = hParent;
    ins.hInsertAfter = hInsertAfter;
    ins.item.mask = nMask;
    ins.item.pszText = const_cast<LPWSTR>(lpszItem);
    ins.item.iImage = nImage;
    ins.item.iSelectedImage = nSelectedImage;
    ins.item.state = nState;
    ins.item.stateMask = nStateMask;
    ins.item.lParam = lParam;
    return InsertItem(&ins);
}

HTREEITEM CTreeCtrl::InsertItem(LPCWSTR lpszItem, HTREEITEM hParent, HTREEITEM hInsertAfter) {
    return InsertItem(TVIF_TEXT, lpszItem, 0, 0, 0, 0, 0, hParent, hInsertAfter);
}

HTREEITEM CTreeCtrl::InsertItem(LPCWSTR lpszItem, int nImage, int nSelectedImage, HTREEITEM hParent,
                                HTREEITEM hInsertAfter) {
    return InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, lpszItem, nImage, nSelectedImage, 0, 0, 0, hParent,
                      hInsertAfter);
}

// Works in two passes: first the handler is told of each item while the tree is still whole, then
// the items are removed under the lock. Null counts as TVI_ROOT here and deletes everything, so a
// caller has to check a handle that may be null.
BOOL CTreeCtrl::DeleteItem(HTREEITEM hItem) {
    auto lk = Lock();
    Impl &m = *m_impl;
    const std::uint32_t target = m.ParentSlot(hItem);
    if (target == kNone)
        return FALSE;

    if (m.handler) {
        const std::vector<std::uint32_t> doomed = m.Subtree(target);
        std::vector<TVITEMW> described;
        described.reserve(doomed.size());
        // All snapshots are taken before the first call, since the handler runs unlocked and may
        // change the tree between calls.
        for (std::uint32_t s : doomed)
            described.push_back(m.Describe(s));
        for (const TVITEMW &item : described) {
            NMTREEVIEWW nm;
            nm.itemOld = item;
            NotifyHandler handler = m.HandlerFor(nm.hdr, TVN_DELETEITEM);
            lk.unlock();
            handler(&nm.hdr);
            lk.lock();
        }
        // The owner may have deleted the item itself meanwhile.
        if (target != kRootSlot && m.Slot(hItem) == kNone)
            return TRUE;
    }

    // Collected again because the handler may have added or removed items below the target while
    // the lock was released.
    const std::vector<std::uint32_t> doomed = m.Subtree(target);
    const std::uint32_t oldCaret = m.caret;
    bool caretGone = false;
    // Drops the references to doomed slots while their handles and parents can still be read. A
    // label edit on one of them ends with a notice to observers but without TVN_ENDLABELEDIT.
    for (std::uint32_t s : doomed) {
        if (s == m.caret) {
            m.caret = kNone;
            caretGone = true;
        }
        if (s == m.drop)
            m.drop = kNone;
        if (s == m.edit) {
            m.edit = kNone;
            m.Emit({TreeChangeKind::LabelEditEnd, m.Handle(s), m.ParentHandle(s)});
        }
    }
    if (target == kRootSlot) {
        for (std::uint32_t s : doomed)
            m.Release(s);
        // Unlinking items one by one is not needed when all go; resetting the root's list is
        // enough. The old caret's handle can still be built afterwards because Release keeps the
        // generation.
        Impl::Item &root = m.items[kRootSlot];
        root.first = root.last = kNone;
        root.childCount = 0;
        if (caretGone)
            m.Emit({TreeChangeKind::CaretChanged, nullptr, nullptr, m.Handle(oldCaret)});
        m.Emit({TreeChangeKind::AllDeleted});
        return TRUE;
    }

    const HTREEITEM handle = m.Handle(target);
    const HTREEITEM parent = m.ParentHandle(target);
    // Must be counted before Unlink, which clears prev and would make the row 0.
    const int row = m.observers.empty() ? -1 : m.RowOf(target);
    if (caretGone)
        m.Emit({TreeChangeKind::CaretChanged, nullptr, nullptr, m.Handle(oldCaret)});
    // Only the top of the branch is unlinked, as the links of the items below it stay within the
    // released set.
    m.Unlink(target);
    for (std::uint32_t s : doomed)
        m.Release(s);
    m.Emit({TreeChangeKind::Deleted, handle, parent, nullptr, row});
    return TRUE;
}

BOOL CTreeCtrl::DeleteAllItems() {
    return DeleteItem(TVI_ROOT);
}

// Codes that need no valid item are answered first; the rest go through Slot, so a stale or null
// handle gives null.
HTREEITEM CTreeCtrl::GetNextItem(HTREEITEM hItem, UINT nCode) const {
    auto lk = Lock();
    const Impl &m = *m_impl;
    switch (nCode) {
    case TVGN_ROOT:
    // The model knows no scroll position, so the first visible item is simply the first top-level
    // one.
    case TVGN_FIRSTVISIBLE:
        return m.Handle(m.items[kRootSlot].first);
    case TVGN_CARET:
        return m.Handle(m.caret);
    case TVGN_DROPHILITE:
        return m.Handle(m.drop);
    case TVGN_CHILD: {
        // Goes through ParentSlot so that null or TVI_ROOT asks for the first top-level item.
        const std::uint32_t s = m.ParentSlot(hItem);
        return s == kNone ? nullptr : m.Handle(m.items[s].first);
    }
    default:
        break;
    }
    const std::uint32_t s = m.Slot(hItem);
    if (s == kNone)
        return nullptr;
    const Impl::Item &it = m.items[s];
    switch (nCode) {
    case TVGN_NEXT:
        return m.Handle(it.next);
    case TVGN_PREVIOUS:
        return m.Handle(it.prev);
    case TVGN_PARENT:
        // For a top-level item this is the root, which Handle turns into null.
        return m.Handle(it.parent);
    case TVGN_NEXTVISIBLE: {
        if (!m.IsVisible(s))
            return nullptr;
        // The item displayed below an open branch is its first child.
        if ((it.state & TVIS_EXPANDED) && it.first != kNone)
            return m.Handle(it.first);
        // Otherwise climb until an ancestor has a next sibling. With A open over A1 and followed
        // by B, the step from A1 fails at A1, moves up to A and returns B. Reaching the root means
        // that s was the last displayed item.
        for (std::uint32_t cur = s; cur != kRootSlot; cur = m.items[cur].parent)
            if (m.items[cur].next != kNone)
                return m.Handle(m.items[cur].next);
        return nullptr;
    }
    case TVGN_PREVIOUSVISIBLE: {
        if (!m.IsVisible(s))
            return nullptr;
        // A first child is displayed directly below its parent; the first top-level item gives
        // null.
        if (it.prev == kNone)
            return m.Handle(it.parent);
        std::uint32_t cur = it.prev;
        // Goes down to the last displayed item of the previous sibling's branch. With A open over
        // A1 and followed by B, the item before B is A1, not A.
        while ((m.items[cur].state & TVIS_EXPANDED) && m.items[cur].last != kNone)
            cur = m.items[cur].last;
        return m.Handle(cur);
    }
    default:
        return nullptr;
    }
}

// Gives the first top-level item, not the invisible root, which has no handle.
HTREEITEM CTreeCtrl::GetRootItem() const {
    return GetNextItem(nullptr, TVGN_ROOT);
}
HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM hItem) const {
    return GetNextItem(hItem, TVGN_CHILD);
}
HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM hItem) const {
    return GetNextItem(hItem, TVGN_NEXT);
}
HTREEITEM CTreeCtrl::GetPrevSiblingItem(HTREEITEM hItem) const {
    return GetNextItem(hItem, TVGN_PREVIOUS);
}
HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM hItem) const {
    return GetNextItem(hItem, TVGN_PARENT);
}
HTREEITEM CTreeCtrl::GetFirstVisibleItem() const {
    return GetNextItem(nullptr, TVGN_FIRSTVISIBLE);
}
HTREEITEM CTreeCtrl::GetNextVisibleItem(HTREEITEM hItem) const {
    return GetNextItem(hItem, TVGN_NEXTVISIBLE);
}
HTREEITEM CTreeCtrl::GetPrevVisibleItem(HTREEITEM hItem) const {
    return GetNextItem(hItem, TVGN_PREVIOUSVISIBLE);
}
HTREEITEM CTreeCtrl::GetSelectedItem() const {
    return GetNextItem(nullptr, TVGN_CARET);
}
HTREEITEM CTreeCtrl::GetDropHilightItem() const {
    return GetNextItem(nullptr, TVGN_DROPHILITE);
}

// Follows a cChildren value that was set, so it can be TRUE while GetChildItem returns null.
BOOL CTreeCtrl::ItemHasChildren(HTREEITEM hItem) const {
    auto lk = Lock();
    const std::uint32_t s = m_impl->Slot(hItem);
    return s != kNone && m_impl->HasChildren(s);
}

UINT CTreeCtrl::GetCount() const {
    auto lk = Lock();
    return m_impl->count;
}

bool CTreeCtrl::IsItem(HTREEITEM hItem) const {
    auto lk = Lock();
    return m_impl->Slot(hItem) != kNone;
}

// Fills the fields named by mask for the item in hItem. Text goes into the caller's buffer, and a
// missing buffer fails the call before any other field is written.
BOOL CTreeCtrl::GetItem(TVITEMW *item) const {
    if (!item)
        return FALSE;
    auto lk = Lock();
    const Impl &m = *m_impl;
    const std::uint32_t s = m.Slot(item->hItem);
    if (s == kNone)
        return FALSE;
    const Impl::Item &it = m.items[s];
    if (item->mask & TVIF_TEXT) {
        if (!item->pszText || item->cchTextMax <= 0)
            return FALSE;
        // One place is kept for the terminator: with cchTextMax 4 the text "Hello" is cut to
        // "Hel". Truncation is not reported.
        const std::size_t n = std::min(it.text.size(), static_cast<std::size_t>(item->cchTextMax - 1));
        std::copy_n(it.text.data(), n, item->pszText);
        item->pszText[n] = 0;
    }
    if (item->mask & TVIF_IMAGE)
        item->iImage = it.image;
    if (item->mask & TVIF_SELECTEDIMAGE)
        item->iSelectedImage = it.selectedImage;
    if (item->mask & TVIF_PARAM)
        item->lParam = it.data;
    if (item->mask & TVIF_STATE)
        item->state = it.state & item->stateMask;
    // The internal marker for a computed value is not passed out; the caller gets 1 or 0 from the
    // real child list.
    if (item->mask & TVIF_CHILDREN)
        item->cChildren = it.children == kComputeChildren ? (it.first != kNone ? 1 : 0) : it.children;
    return TRUE;
}

// The other setters end up here. Changed fields are announced first in one notice, then the state
// bits through ChangeState. The result is TRUE for a valid item even when nothing changed.
BOOL CTreeCtrl::SetItem(const TVITEMW *item) {
    if (!item)
        return FALSE;
    auto lk = Lock();
    Impl &m = *m_impl;
    const std::uint32_t s = m.Slot(item->hItem);
    if (s == kNone)
        return FALSE;
    const UINT changed = m.Apply(s, *item);
    if (changed)
        m.Emit({TreeChangeKind::Changed, m.Handle(s), m.ParentHandle(s), nullptr, -1, changed});
    if (item->mask & TVIF_STATE)
        m.ChangeState(s, item->state, item->stateMask);
    return TRUE;
}

// Returns a copy, which stays valid after the lock is released. An unknown handle and an empty
// label look the same.
std::u16string CTreeCtrl::GetItemText(HTREEITEM hItem) const {
    auto lk = Lock();
    const std::uint32_t s = m_impl->Slot(hItem);
    return s == kNone ? std::u16string() : m_impl->items[s].text;
}

BOOL CTreeCtrl::SetItemText(HTREEITEM hItem, LPCWSTR lpszItem) {
    TVITEMW item;
    item.mask = TVIF_TEXT;
    item.hItem = hItem;
    item.pszText = const_cast<LPWSTR>(lpszItem);
    return SetItem(&item);
}

// 0 can mean either an unknown handle or stored data of 0; IsItem tells them apart.
DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM hItem) const {
    auto lk = Lock();
    const std::uint32_t s = m_impl->Slot(hItem);
    return s == kNone ? 0 : static_cast<DWORD_PTR>(m_impl->items[s].data);
}

BOOL CTreeCtrl::SetItemData(HTREEITEM hItem, DWORD_PTR dwData) {
    TVITEMW item;
    item.mask = TVIF_PARAM;
    item.hItem = hItem;
    item.lParam = static_cast<LPARAM>(dwData);
    return SetItem(&item);
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM hItem, int &nImage, int &nSelectedImage) const {
    auto lk = Lock();
    const std::uint32_t s = m_impl->Slot(hItem);
    if (s == kNone)
        return FALSE;
    nImage = m_impl->items[s].image;
    nSelectedImage = m_impl->items[s].selectedImage;
    return TRUE;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM hItem, int nImage, int nSelectedImage) {
    TVITEMW item;
    item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    item.hItem = hItem;
    item.iImage = nImage;
    item.iSelectedImage = nSelectedImage;
    return SetItem(&item);
}

UINT CTreeCtrl::GetItemState(HTREEITEM hItem, UINT nStateMask) const {
    auto lk = Lock();
    const std::uint32_t s = m_impl->Slot(hItem);
    return s == kNone ? 0 : (m_impl->items[s].state & nStateMask);
}

BOOL CTreeCtrl::SetItemState(HTREEITEM hItem, UINT nState, UINT nStateMask) {
    TVITEMW item;
    item.mask = TVIF_STATE;
    item.hItem = hItem;
    item.state = nState;
    item.stateMask = nStateMask;
    return SetItem(&item);
}

BOOL CTreeCtrl::GetCheck(HTREEITEM hItem) const {
    // The state image index sits in bits 12 to 15: 0x2000 >> 12 is 2, checked, and 0x1000 gives 1,
    // unchecked. An unknown item or one without a state image gives 0 and so FALSE.
    return (GetItemState(hItem, TVIS_STATEIMAGEMASK) >> 12) == 2 ? TRUE : FALSE;
}

BOOL CTreeCtrl::SetCheck(HTREEITEM hItem, BOOL fCheck) {
    // Unchecking sets index 1 rather than 0, because 0 stands for no state image at all.
    return SetItemState(hItem, INDEXTOSTATEIMAGEMASK(fCheck ? 2 : 1), TVIS_STATEIMAGEMASK);
}

// Asks the handler with TVN_ITEMEXPANDING, changes the state, then reports TVN_ITEMEXPANDED. Both
// calls run with the lock released so that the handler can use the tree.
BOOL CTreeCtrl::Expand(HTREEITEM hItem, UINT nCode) {
    auto lk = Lock();
    Impl &m = *m_impl;
    std::uint32_t s = m.Slot(hItem);
    if (s == kNone)
        return FALSE;
    const bool expanded = (m.items[s].state & TVIS_EXPANDED) != 0;
    bool expand;
    switch (nCode) {
    case TVE_COLLAPSE:
        expand = false;
        break;
    case TVE_EXPAND:
        expand = true;
        break;
    case TVE_TOGGLE:
        expand = !expanded;
        break;
    default:
        return FALSE;
    }
    // Already in the wanted state: success, without any notification.
    if (expand == expanded)
        return TRUE;
    // Tested before the handler is asked, so a branch to be filled on demand needs its cChildren
    // set beforehand.
    if (expand && !m.HasChildren(s))
        return FALSE;

    NMTREEVIEWW nm;
    nm.action = expand ? TVE_EXPAND : TVE_COLLAPSE;
    nm.itemNew = m.Describe(s);
    NotifyHandler handler = m.HandlerFor(nm.hdr, TVN_ITEMEXPANDING);
    if (handler) {
        lk.unlock();
        const LRESULT veto = handler(&nm.hdr);
        lk.lock();
        // A nonzero answer from the handler forbids the change.
        if (veto)
            return FALSE;
        // The handler may have deleted the item, so the handle is looked up again before the slot
        // is used.
        s = m.Slot(hItem);
        if (s == kNone)
            return FALSE;
    }
    // TVIS_EXPANDEDONCE is set with the first expansion and is left out of the mask on collapse,
    // so it survives and shows that the branch has been open before.
    m.ChangeState(s, expand ? (TVIS_EXPANDED | TVIS_EXPANDEDONCE) : 0,
                  expand ? (TVIS_EXPANDED | TVIS_EXPANDEDONCE) : TVIS_EXPANDED);
    // Described again so that the second notification carries the new state.
    nm.itemNew = m.Describe(s);
    handler = m.HandlerFor(nm.hdr, TVN_ITEMEXPANDED);
    if (handler) {
        lk.unlock();
        handler(&nm.hdr);
    }
    return TRUE;
}

// Moves either the drop highlight or the caret. A null item clears the mark; a stale handle fails
// instead of clearing it.
BOOL CTreeCtrl::Select(HTREEITEM hItem, UINT nCode) {
    auto lk = Lock();
    Impl &m = *m_impl;
    std::uint32_t s = kNone;
    if (hItem) {
        s = m.Slot(hItem);
        if (s == kNone)
            return FALSE;
    }
    if (nCode == TVGN_DROPHILITE) {
        const std::uint32_t old = m.drop;
        if (old == s)
            return TRUE;
        // The highlight concerns observers alone: no notification goes to the handler, and it
        // cannot be vetoed.
        if (old != kNone)
            m.ChangeState(old, 0, TVIS_DROPHILITED);
        if (s != kNone)
            m.ChangeState(s, TVIS_DROPHILITED, TVIS_DROPHILITED);
        m.drop = s;
        m.Emit({TreeChangeKind::DropHilite, m.Handle(s), nullptr, m.Handle(old)});
        return TRUE;
    }
    if (nCode != TVGN_CARET)
        return FALSE;
    if (m.caret == s) {
        // Choosing the caret item again gives back a selected state that code had cleared.
        if (s != kNone && !(m.items[s].state & TVIS_SELECTED)) {
            m.ChangeState(s, TVIS_SELECTED, TVIS_SELECTED);
            m.Emit({TreeChangeKind::CaretChanged, m.Handle(s), nullptr, m.Handle(s)});
        }
        return TRUE;
    }

    // An empty old or new selection leaves its item at the default values.
    NMTREEVIEWW nm;
    nm.action = TVC_UNKNOWN;
    if (m.caret != kNone)
        nm.itemOld = m.Describe(m.caret);
    if (s != kNone)
        nm.itemNew = m.Describe(s);
    NotifyHandler handler = m.HandlerFor(nm.hdr, TVN_SELCHANGING);
    if (handler) {
        lk.unlock();
        const LRESULT veto = handler(&nm.hdr);
        lk.lock();
        // A veto leaves the caret and the state bits untouched, since nothing has been changed up
        // to here.
        if (veto)
            return FALSE;
    }
    if (hItem) {
        // Selecting an item inside a collapsed branch opens the branch.
        lk.unlock();
        // Called unlocked because it may expand branches, which calls the handler again. The slot
        // is looked up afresh afterwards in case a handler deleted the item.
        EnsureVisible(hItem);
        lk.lock();
        s = m.Slot(hItem);
        if (s == kNone)
            return FALSE;
    }
    // Read again after the handler calls, which may have moved the caret. If it already sits on
    // the wanted item, the work is done.
    const std::uint32_t old = m.caret;
    if (old == s)
        return TRUE;
    if (old != kNone)
        m.ChangeState(old, 0, TVIS_SELECTED);
    if (s != kNone)
        m.ChangeState(s, TVIS_SELECTED, TVIS_SELECTED);
    m.caret = s;
    m.Emit({TreeChangeKind::CaretChanged, m.Handle(s), nullptr, m.Handle(old)});
    // Both items are described anew so that TVN_SELCHANGED shows the selected bits as they are
    // after the move.
    if (old != kNone)
        nm.itemOld = m.Describe(old);
    if (s != kNone)
        nm.itemNew = m.Describe(s);
    handler = m.HandlerFor(nm.hdr, TVN_SELCHANGED);
    if (handler) {
        lk.unlock();
        handler(&nm.hdr);
    }
    return TRUE;
}

BOOL CTreeCtrl::SelectItem(HTREEITEM hItem) {
    return Select(hItem, TVGN_CARET);
}

BOOL CTreeCtrl::SelectDropTarget(HTREEITEM hItem) {
    return Select(hItem, TVGN_DROPHILITE);
}

// Opens the collapsed ancestors, then asks observers to bring the item into view. Expand's results
// are not looked at, so TRUE means that the item still exists, not that each branch opened.
BOOL CTreeCtrl::EnsureVisible(HTREEITEM hItem) {
    auto lk = Lock();
    Impl &m = *m_impl;
    const std::uint32_t s = m.Slot(hItem);
    if (s == kNone)
        return FALSE;
    // Handles instead of slots, since the handlers run by Expand may delete items and a slot could
    // then belong to another one.
    std::vector<HTREEITEM> closed;
    for (std::uint32_t p = m.items[s].parent; p != kRootSlot; p = m.items[p].parent)
        if (!(m.items[p].state & TVIS_EXPANDED))
            closed.push_back(m.Handle(p));
    lk.unlock();
    // The list was gathered from the nearest parent upwards, so going backwards opens the
    // outermost branch first.
    for (auto it = closed.rbegin(); it != closed.rend(); ++it)
        Expand(*it, TVE_EXPAND);
    lk.lock();
    if (m.Slot(hItem) == kNone)
        return FALSE;
    // The slot from before is still right: it is part of the handle, which was just found valid.
    m.Emit({TreeChangeKind::EnsureVisible, hItem, m.ParentHandle(s)});
    return TRUE;
}

BOOL CTreeCtrl::EditLabel(HTREEITEM hItem) {
    auto lk = Lock();
    Impl &m = *m_impl;
    std::uint32_t s = m.Slot(hItem);
    if (s == kNone)
        return FALSE;
    // Just one label is edited at a time. A running edit is cancelled first, and as that calls the
    // handler, the item is looked up again.
    if (m.edit != kNone) {
        lk.unlock();
        EndEditLabel(nullptr);
        lk.lock();
        s = m.Slot(hItem);
        if (s == kNone)
            return FALSE;
    }
    // A copy, because the handler gets a pointer to it while the tree is unlocked and the item's
    // own text could change or vanish.
    std::u16string text = m.items[s].text;
    NMTVDISPINFOW info;
    info.item = m.Describe(s);
    info.item.mask |= TVIF_TEXT;
    info.item.pszText = text.data();
    info.item.cchTextMax = static_cast<int>(text.size() + 1);
    NotifyHandler handler = m.HandlerFor(info.hdr, TVN_BEGINLABELEDIT);
    if (handler) {
        lk.unlock();
        const LRESULT refused = handler(&info.hdr);
        lk.lock();
        // Nonzero refuses the edit. The edit slot is set only after this, so a refused edit leaves
        // no trace for observers.
        if (refused)
            return FALSE;
        s = m.Slot(hItem);
        if (s == kNone)
            return FALSE;
    }
    m.edit = s;
    m.Emit({TreeChangeKind::LabelEditBegin, hItem, m.ParentHandle(s)});
    return TRUE;
}

// Ends the current edit; null text cancels it. TRUE means the new text was stored, so a cancelled
// or refused edit gives FALSE although it has ended.
BOOL CTreeCtrl::EndEditLabel(LPCWSTR newText) {
    auto lk = Lock();
    Impl &m = *m_impl;
    const std::uint32_t s = m.edit;
    if (s == kNone)
        return FALSE;
    // Cleared before anyone is told, so a nested call from an observer or the handler finds no
    // edit and returns FALSE instead of ending it twice.
    m.edit = kNone;
    const HTREEITEM hItem = m.Handle(s);
    m.Emit({TreeChangeKind::LabelEditEnd, hItem, m.ParentHandle(s)});
    std::u16string text = TextOf(newText);
    NMTVDISPINFOW info;
    info.item = m.Describe(s);
    info.item.mask |= TVIF_TEXT;
    // The text buffer is passed only when there is new text, which is how the handler can tell a
    // finished edit from a cancelled one.
    if (newText) {
        info.item.pszText = text.data();
        info.item.cchTextMax = static_cast<int>(text.size() + 1);
    }
    NotifyHandler handler = m.HandlerFor(info.hdr, TVN_ENDLABELEDIT);
    // New text is stored only if a handler accepts it, so without a handler it is dropped.
    if (!handler)
        return FALSE;
    lk.unlock();
    const LRESULT accepted = handler(&info.hdr);
    if (!newText || !accepted)
        return FALSE;
    // Stores the buffer the handler was shown, including changes made to it there. SetItemText
    // locks again and returns FALSE if the item was deleted meanwhile.
    return SetItemText(hItem, text.c_str());
}

HTREEITEM CTreeCtrl::GetEditItem() const {
    auto lk = Lock();
    return m_impl->Handle(m_impl->edit);
}

// Sorts one level by text without regard to case; null or TVI_ROOT sorts the top-level items.
BOOL CTreeCtrl::SortChildren(HTREEITEM hItem) {
    auto lk = Lock();
    Impl &m = *m_impl;
    const std::uint32_t parent = m.ParentSlot(hItem);
    if (parent == kNone)
        return FALSE;
    return m.SortChildren(parent, [&m](std::uint32_t a, std::uint32_t b) {
        return cvplat::CompareTextNoCase(m.items[a].text, m.items[b].text) < 0;
    });
}

BOOL CTreeCtrl::SortChildrenCB(const TVSORTCB *sort) {
    if (!sort || !sort->lpfnCompare)
        return FALSE;
    auto lk = Lock();
    Impl &m = *m_impl;
    const std::uint32_t parent = m.ParentSlot(sort->hParent);
    if (parent == kNone)
        return FALSE;
    // The callback gets the two items' data values, not their handles, and a negative result puts
    // the first one ahead. It runs in the middle of the sort with the lock held, so it must not
    // change the tree.
    return m.SortChildren(parent, [&m, sort](std::uint32_t a, std::uint32_t b) {
        return sort->lpfnCompare(m.items[a].data, m.items[b].data, sort->lParam) < 0;
    });
}

// A plain switch, not a counter: after two calls with FALSE, one with TRUE turns drawing on again.
// Repeating the current setting sends no notice, and the tree goes on accepting changes while it
// is off.
void CTreeCtrl::SetRedraw(BOOL bRedraw) {
    auto lk = Lock();
    Impl &m = *m_impl;
    const bool on = bRedraw != FALSE;
    if (m.redraw == on)
        return;
    m.redraw = on;
    TreeChange change{TreeChangeKind::RedrawChanged};
    change.redraw = on;
    m.Emit(change);
}

bool CTreeCtrl::IsRedrawOn() const {
    auto lk = Lock();
    return m_impl->redraw;
}
