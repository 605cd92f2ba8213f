// The Library pane's tree window: the marked item, selecting on button down, typed characters and the
// wheel rules.
#include "library/library_tree_ctrl.h"
#include "library/episode_tree_ctrl.h"

#include "document/corvanedoc.h"
#include "metadata/metadata_tree_view.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTreeView>
#include <QWheelEvent>

namespace {

// Keeps a tree's marked item in step with its selection, and decides for each wheel turn whether
// the tree or the main frame deals with it. Mouse input arrives by two routes that end in the same
// methods: window messages through the message map, and the viewport's Qt events through the
// filter that WatchMouse installs. Movement stores a pane code in the document's
// m_nPaneUnderMouse, which the wheel rules later compare with the kind of this tree. A button
// press passes IsOnExpandButton and HitTest before SelectItem moves the mark.
constexpr int kOverFileSystemTree = 1078;
constexpr int kOverEpisodeTree = 1080;
constexpr int kOverMetadataTree = 681;

} // namespace

// The items are drawn in the view's viewport, whose mouse events never reach the window itself.
class LibraryTreeMouseWatch : public QObject {
public:
    // tree_ is a plain pointer that cannot tell when its object is gone; the QPointer turns null
    // with the tree's lifetime context, so it must be tested before tree_ is used.
    LibraryTreeMouseWatch(CLibraryTreeCtrl *tree, QObject *parent)
        : QObject(parent), tree_(tree), alive_(tree->GetLifetimeContext()) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // The view may outlive the tree's window, which lets go of it first.
        if (!alive_)
            return false;
        auto *viewport = static_cast<QWidget *>(watched);
        QWidget *host = tree_->GetWidget();
        if (!host)
            return false;
        switch (event->type()) {
        case QEvent::MouseMove: {
            tree_->NoteMouseOver();
            return false;
        }
        case QEvent::MouseButtonPress: {
            auto *me = static_cast<QMouseEvent *>(event);
            if (me->button() == Qt::LeftButton || me->button() == Qt::RightButton) {
                // The event's position counts from the viewport, while OnButtonDown takes host
                // coordinates. Returning false afterwards lets Qt handle the same press as well.
                const QPoint at = viewport->mapTo(host, me->position().toPoint());
                tree_->OnButtonDown(POINT{at.x(), at.y()});
            }
            return false;
        }
        case QEvent::Wheel: {
            auto *we = static_cast<QWheelEvent *>(event);
            if (!tree_->WheelGoesToFrame())
                return false;
            const QPoint global = we->globalPosition().toPoint();
            if (CWnd *frame = AfxGetMainWnd())
                frame->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(we->angleDelta().y())),
                                   MAKELPARAM(static_cast<WORD>(global.x()), static_cast<WORD>(global.y())));
            // True consumes the event, so the view does not scroll in addition to what the frame
            // does.
            return true;
        }
        default:
            return false;
        }
    }

private:
    CLibraryTreeCtrl *tree_;
    QPointer<QObject> alive_;
};

BEGIN_MESSAGE_MAP(CLibraryTreeCtrl, CTreeCtrlView)
ON_WM_MOUSEMOVE()
ON_WM_CHAR()
ON_WM_MOUSEWHEEL()
ON_WM_LBUTTONDOWN()
ON_WM_RBUTTONDOWN()
END_MESSAGE_MAP()

CLibraryTreeCtrl::CLibraryTreeCtrl(CTreeCtrl &tree) : CTreeCtrlView(tree) {}

CLibraryTreeCtrl::~CLibraryTreeCtrl() = default;

void CLibraryTreeCtrl::WatchMouse() {
    if (QTreeView *view = GetTreeView()) {
        // The view owns the filter and deletes it with itself. Each call would add another filter,
        // so a second one would handle every press twice.
        view->viewport()->installEventFilter(new LibraryTreeMouseWatch(this, view));
        // Without tracking, Qt reports movement only while a button is held, and the pane code
        // would miss plain hovering.
        view->viewport()->setMouseTracking(true);
    }
}

void CLibraryTreeCtrl::NoteMouseOver() {
    if (m_pDoc)
        m_pDoc->m_nPaneUnderMouse = dynamic_cast<CEpisodeTreeCtrl *>(this) ? kOverEpisodeTree : kOverFileSystemTree;
}

void CLibraryTreeCtrl::OnMouseMove(UINT nFlags, POINT point) {
    NoteMouseOver();
    CTreeCtrlView::OnMouseMove(nFlags, point);
}

void CLibraryTreeCtrl::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
    if (m_pDoc && m_pDoc->RouteTypedChar(nChar, nRepCnt, nFlags))
        return;
    CTreeCtrlView::OnChar(nChar, nRepCnt, nFlags);
}

BOOL CLibraryTreeCtrl::WheelGoesToFrame() const {
    // With no document the code is 0, which matches no pane, so the wheel goes to the frame.
    const int over = m_pDoc ? m_pDoc->m_nPaneUnderMouse : 0;
    CWnd *parent = GetParent();
    // The first rule that names this tree or its parent decides; a tree of this kind is either the
    // episode tree or a plain one, so the tag trees' rules never come into play here.
    if (dynamic_cast<CMetadataTreeView *>(parent))
        return over != kOverMetadataTree;
    if (!dynamic_cast<const CEpisodeTreeCtrl *>(this))
        return over != kOverFileSystemTree;
    return over != kOverEpisodeTree && over != kOverFileSystemTree;
}

BOOL CLibraryTreeCtrl::OnMouseWheel(UINT nFlags, short zDelta, POINT pt) {
    if (WheelGoesToFrame()) {
        // The WORD casts keep the low 16 bits of negative values: a delta of -120 travels as 65416
        // and is -120 again once read as a short.
        if (CWnd *frame = AfxGetMainWnd())
            frame->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(nFlags, static_cast<WORD>(zDelta)),
                               MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
        return TRUE;
    }
    return CTreeCtrlView::OnMouseWheel(nFlags, zDelta, pt);
}

BOOL CLibraryTreeCtrl::IsOnExpandButton(POINT pt) const {
    QTreeView *view = GetTreeView();
    if (!view)
        return FALSE;
    const QPoint at = view->viewport()->mapFrom(view, QPoint(pt.x, pt.y));
    const QModelIndex index = view->indexAt(at);
    if (!index.isValid() || !view->model()->hasChildren(index))
        return FALSE;
    // The button sits in the indentation just left of the item's icon and label.
    const QRect rect = view->visualRect(index);
    // With a label starting at x 40 and an indentation of 20, x from 20 to 39 counts as the
    // button; 19 and 40 do not.
    return at.x() < rect.left() && at.x() >= rect.left() - view->indentation();
}

void CLibraryTreeCtrl::OnButtonDown(POINT point) {
    if (IsOnExpandButton(point))
        return;
    if (HTREEITEM item = HitTest(point))
        SelectItem(item);
}

void CLibraryTreeCtrl::OnLButtonDown(UINT nFlags, POINT point) {
    OnButtonDown(point);
    CTreeCtrlView::OnLButtonDown(nFlags, point);
}

void CLibraryTreeCtrl::OnRButtonDown(UINT nFlags, POINT point) {
    OnButtonDown(point);
    CTreeCtrlView::OnRButtonDown(nFlags, point);
}

void CLibraryTreeCtrl::SelectItem(HTREEITEM hItem) {
    CTreeCtrl &tree = Tree();
    if (!(tree.GetItemState(hItem, TVIS_SELECTED) & TVIS_SELECTED)) {
        // ClearMark must come first: it wipes the states of the tree's items and the mark, and
        // would undo the new selection if it ran later. An item that is already selected skips
        // this block and only takes the mark.
        ClearMark();
        tree.SetItemState(hItem, TVIS_SELECTED, TVIS_SELECTED);
        tree.EnsureVisible(hItem);
    }
    m_hMarked = hItem;
}

void CLibraryTreeCtrl::ClearStates(HTREEITEM first) {
    CTreeCtrl &tree = Tree();
    for (HTREEITEM item = first; item; item = tree.GetNextSiblingItem(item)) {
        tree.SetItemState(item, 0, TVIS_SELECTED | TVIS_FOCUSED);
        ClearStates(tree.GetChildItem(item));
    }
}

void CLibraryTreeCtrl::ClearMark() {
    CTreeCtrl &tree = Tree();
    auto lock = tree.Lock();
    // The marked item may have been deleted since it was marked, so its handle is checked before
    // use.
    if (m_hMarked && tree.IsItem(m_hMarked))
        tree.SetItemState(m_hMarked, 0, TVIS_SELECTED | TVIS_FOCUSED);
    if (HTREEITEM root = tree.GetRootItem()) {
        tree.SetItemState(root, 0, TVIS_SELECTED | TVIS_FOCUSED);
        ClearStates(tree.GetChildItem(root));
    }
    m_hMarked = nullptr;
}

HTREEITEM CLibraryTreeCtrl::MarkSelected() {
    // With nothing selected this stores null, which leaves no item marked.
    m_hMarked = Tree().GetSelectedItem();
    return m_hMarked;
}

HTREEITEM CLibraryTreeCtrl::FindFirstLeaf(HTREEITEM hItem) {
    CTreeCtrl &tree = Tree();
    HTREEITEM child = tree.GetChildItem(hItem);
    if (!child)
        return hItem;
    tree.Expand(hItem, TVE_EXPAND);
    // The first child is fetched again after expanding, so the descent follows the children as
    // they stand then.
    return FindFirstLeaf(tree.GetChildItem(hItem));
}
