// The folder tree's window: icons, attractor dragging, typed characters and the wheel.
#include "library/shell_tree_view.h"

#include "cvplatformgui/dialogs.h"
#include "cvstore/messages.h"
#include "document/corvanedoc.h"
#include "res/command_icons.h"

#include <algorithm>
#include <iterator>

namespace {

// Both texts are catalogue keys, looked up with CvDb_GetCVAP when the message is shown.
constexpr char kInstallFolderNotFound[] = "Messages/Errors/Install folder not found/Text as Help/Failed to find the "
                                          "install folder";
constexpr char kConfigurationErrorTitle[] = "Messages/Panes/All/Popups/Titles/Application Name Configuration "
                                            "Error/Corvane Pixtrade: Configuration Error";
// The controls that take the wheel when the mouse is over them.
constexpr int kWheelControls[] = {681, 680, 679, 1080};

} // namespace

// The tree control sends the drag notice to its parent; the reflecting entry brings it back to
// this class.
BEGIN_MESSAGE_MAP(CShellTreeView, CTreeCtrlView)
ON_NOTIFY_REFLECT(TVN_BEGINDRAGW, BeginDrag)
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_CHAR()
ON_WM_MOUSEWHEEL()
ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

CShellTreeView::CShellTreeView(CShellTree &tree) : CTreeCtrlView(tree), m_shellTree(tree) {}

// A drag still running holds the mouse capture and the drag image. EndDrag also calls the tree, so
// the tree must outlive this view.
CShellTreeView::~CShellTreeView() {
    if (m_bDragging)
        EndDrag();
}

BOOL CShellTreeView::FillRoot(const std::filesystem::path &iconFolder) {
    // The sources must be in place before the tree is filled, because filling learns the icons
    // through them. Both callbacks capture this view, so the tree must not call them after the
    // view is gone.
    m_shellTree.SetIconSources(
        [this](const std::filesystem::path &path, bool open) { return m_images.IconIndex(path, open); },
        [this](const std::filesystem::path &folder, const std::vector<std::string> &names, int *loaded) {
            return m_images.LoadIconFiles(folder, names, loaded,
                                          [](const std::string &name) { return cvres::InstalledIconThemed(name); });
        });
    SetImageList(&m_images.Images());
    if (m_shellTree.FillRoot(iconFolder))
        return TRUE;
    // Without its icons the installation is damaged, but the tree still works.
    const std::u16string text = CvDb_GetCVAP(CV_MSG_HELP, kInstallFolderNotFound);
    const std::u16string title = CvDb_GetCVAP(CV_MSG_LABEL, kConfigurationErrorTitle);
    MessageBoxW(GetSafeHwnd(), text.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
    // FALSE reports missing icons, not an empty tree; a caller can go on using the view.
    return FALSE;
}

void CShellTreeView::BeginDrag(NMHDR *hdr, LRESULT *result) {
    *result = 0;
    const auto *nm = reinterpret_cast<const NMTREEVIEWDRAGW *>(hdr);
    m_dragged = nm->nm.itemNew.hItem;
    // Cleared so that a button released before the mouse has met an item drops nothing.
    m_dropTarget = nullptr;
    m_dragImage.reset(CreateDragImage(m_dragged));
    // Without an image no drag starts: the flag stays FALSE, and the move and release handlers
    // behave as usual.
    if (!m_dragImage)
        return;
    m_bDragging = TRUE;
    // The negative hot spot puts the image 15 pixels right of and below the pointer, so that the
    // item aimed at stays visible.
    m_dragImage->BeginDrag(0, POINT{-15, -15});
    POINT at = nm->ptDrag;
    ClientToScreen(&at);
    // With no window given, the position counts from the screen's corner, hence the conversion
    // before it.
    CImageList::DragEnter(nullptr, at);
    // Capture brings the moves and the release here even when the pointer leaves the window;
    // otherwise the drag could miss its end.
    SetCapture();
}

void CShellTreeView::OnMouseMove(UINT nFlags, POINT point) {
    // Recorded during a drag too; OnMouseWheel reads this number to choose its target.
    if (m_pDoc)
        m_pDoc->m_nPaneUnderMouse = kMouseOverId;
    if (!m_bDragging) {
        CTreeCtrlView::OnMouseMove(nFlags, point);
        return;
    }
    POINT screen = point;
    ClientToScreen(&screen);
    CImageList::DragMove(screen);
    // Over empty space the last target stays highlighted and remains the one a release drops on.
    if (const HTREEITEM target = HitTest(point)) {
        // The image is hidden while the highlight is redrawn, as drawing beneath it would leave
        // traces on the screen.
        CImageList::DragShowNolock(FALSE);
        m_shellTree.SelectDropTarget(target);
        m_dropTarget = target;
        CImageList::DragShowNolock(TRUE);
    }
}

void CShellTreeView::OnLButtonUp(UINT nFlags, POINT point) {
    CTreeCtrlView::OnLButtonUp(nFlags, point);
    if (!m_bDragging)
        return;
    // Both handles are copied first because EndDrag sets them to null. The drag is over before the
    // drop changes the tree.
    const HTREEITEM dragged = m_dragged;
    const HTREEITEM target = m_dropTarget;
    EndDrag();
    if (target)
        m_shellTree.DropAttractorItem(dragged, target);
}

void CShellTreeView::EndDrag() {
    m_bDragging = FALSE;
    CImageList::DragLeave(nullptr);
    // The class name is needed: a plain EndDrag() here would call this method again without end.
    CImageList::EndDrag();
    ReleaseCapture();
    m_dragImage.reset();
    m_shellTree.SelectDropTarget(nullptr);
    m_dragged = m_dropTarget = nullptr;
}

void CShellTreeView::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
    // A character the document takes does not reach the tree control's own handling.
    if (m_pDoc && m_pDoc->RouteTypedChar(nChar, nRepCnt, nFlags))
        return;
    CTreeCtrlView::OnChar(nChar, nRepCnt, nFlags);
}

BOOL CShellTreeView::OnMouseWheel(UINT nFlags, short zDelta, POINT pt) {
    const int over = m_pDoc ? m_pDoc->m_nPaneUnderMouse : 0;
    // The recorded number may be out of date, so the window really under the pointer must carry
    // the same number. Anything else, or no document, leaves the wheel to the tree.
    if (std::find(std::begin(kWheelControls), std::end(kWheelControls), over) != std::end(kWheelControls))
        if (CWnd *target = WindowFromPoint(pt);
            target && target != this && static_cast<int>(target->GetDlgCtrlID()) == over)
            return target->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(nFlags, static_cast<WORD>(zDelta)),
                                       MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y))) != 0;
    return CTreeCtrlView::OnMouseWheel(nFlags, zDelta, pt);
}

UINT CShellTreeView::OnGetDlgCode() {
    // Asks a surrounding dialog to leave keys such as Enter, Tab and the arrows to the tree.
    return CTreeCtrlView::OnGetDlgCode() | DLGC_WANTALLKEYS;
}
