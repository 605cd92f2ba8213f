// CPictureView: the pane's commands and their update rules, its layout, background, tips and focus. The
// crop commands choose an aspect and place the first rectangle of the document's crop tracker, whose
// rectangle lies in the focus control's coordinates; the commit crops the file. GUI thread.
#include "pictures/picture_view.h"

#include "controls/confirm_changes_dlg.h"
#include "document/catalogue_text.h"
#include "library/clipboard_text.h"
#include "library/file_operations.h"
#include "metadata/metadata_tree_ctrl.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/picture_view_internal.h"
#include "pictures/thumbnail_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "res/resources.h"
#include "shell/child_frm.h"
#include "tagging/tabview.h"
#include "tagtrees/tap_tabs.h"

#include "cvmarkup/compartments.h"
#include "cvmarkup/memory.h"
#include "cvplatformgui/command_ui.h"
#include "cvplatformgui/drawing.h"
#include "cvplatformgui/popups.h"
#include "cvplatformgui/wait_cursor.h"
#include "cvstore/metadata_packet.h"
#include "cvstore/tree_presentation.h"

#include <QAction>
#include <QSet>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

// Routes the pane's commands by number, keeps their buttons up to date, lays out and erases the
// pane, and places, turns and ends the crop. A crop button leads through SetCropAspect, which
// looks up the ratio of the sides, to ApplyCropAspect, which writes the rectangle into the
// document's crop tracker; EndCrop empties it again. The document holds the choices: cropChoice
// remembers one code per crop family and cropGroup the code in force, and the update handlers read
// both. A crop does not start over a drawn subregion rectangle, while mere subregion tagging is
// switched off for it and given back by EndCrop. m_eraseAll carries word from these handlers to
// the next erase, which then fills the whole pane instead of the strips around the picture.
BEGIN_MESSAGE_MAP(CPictureView, CHelpFormView)
ON_WM_SIZE()
ON_WM_DESTROY()
ON_WM_ERASEBKGND()
ON_WM_SETFOCUS()
ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFF, OnToolTipText)
ON_COMMAND(1700, OnViewFullScreen)
ON_COMMAND(123, OnViewActualSize)
ON_UPDATE_COMMAND_UI(123, OnUpdateViewActualSize)
ON_COMMAND(1509, OnRotateClockwise)
ON_COMMAND(1658, OnRotateCounterClockwise)
ON_UPDATE_COMMAND_UI(1509, OnUpdateRotate)
ON_UPDATE_COMMAND_UI(1658, OnUpdateRotate)
ON_COMMAND(1654, OnCropPhotoPrintAspect)
ON_COMMAND(1655, OnCropScreenAspect)
ON_COMMAND(1662, OnCropPaperAspect)
ON_COMMAND(1665, OnCropSquareOrFreeHand)
ON_COMMAND(1657, OnNoCommand)
ON_COMMAND(33097, OnCrop4x6)
ON_COMMAND(33098, OnCrop5x7)
ON_COMMAND(33099, OnCrop8x10)
ON_COMMAND(33104, OnCrop3x4)
ON_COMMAND(33105, OnCrop9x16)
ON_COMMAND(33106, OnCropWidescreen)
ON_COMMAND(33096, OnCropA4)
ON_COMMAND(33095, OnCropLetter)
ON_COMMAND(33107, OnCropFreeHand)
ON_COMMAND(33108, OnCropSquare)
ON_UPDATE_COMMAND_UI(1654, OnUpdateCropGroup)
ON_UPDATE_COMMAND_UI(1655, OnUpdateCropGroup)
ON_UPDATE_COMMAND_UI(1662, OnUpdateCropGroup)
ON_UPDATE_COMMAND_UI(1665, OnUpdateCropGroup)
ON_UPDATE_COMMAND_UI(33095, OnUpdateCropChoice)
ON_UPDATE_COMMAND_UI(33096, OnUpdateCropChoice)
ON_UPDATE_COMMAND_UI(33097, OnUpdateCropChoice)
ON_UPDATE_COMMAND_UI(33098, OnUpdateCropChoice)
ON_UPDATE_COMMAND_UI(33099, OnUpdateCropChoice)
ON_UPDATE_COMMAND_UI(33104, OnUpdateCropChoice)
ON_UPDATE_COMMAND_UI(33105, OnUpdateCropChoice)
ON_UPDATE_COMMAND_UI(33106, OnUpdateCropChoice)
ON_UPDATE_COMMAND_UI(33107, OnUpdateCropChoice)
ON_UPDATE_COMMAND_UI(33108, OnUpdateCropChoice)
ON_COMMAND(1661, OnRestrictLandscape)
ON_COMMAND(1664, OnRestrictPortrait)
ON_UPDATE_COMMAND_UI(1661, OnUpdateRestrictLandscape)
ON_UPDATE_COMMAND_UI(1664, OnUpdateRestrictPortrait)
ON_COMMAND(1659, OnTagSubregion)
ON_UPDATE_COMMAND_UI(1659, OnUpdateTagSubregion)
ON_UPDATE_COMMAND_UI(1681, OnUpdateDeleteFiles)
END_MESSAGE_MAP()

namespace {

// The crop choices: command, group and code.
struct CropCommand {
    UINT id;
    // The mask of the family's nibble in cropChoice and cropGroup.
    int group;
    // Lies inside the mask, as 0x20 does in 0x00F0, so a code in force also tells its family.
    int code;
};

// A new choice also needs its two message map entries, a handler that calls ChooseCrop and a case
// in AspectOfCrop; without that case it would behave as free hand.
constexpr CropCommand kCropCommands[] = {
    {33097, CPictureView::kPhotoGroup, CPictureView::kCrop4x6},
    {33098, CPictureView::kPhotoGroup, CPictureView::kCrop5x7},
    {33099, CPictureView::kPhotoGroup, CPictureView::kCrop8x10},
    {33104, CPictureView::kScreenGroup, CPictureView::kCrop3x4},
    {33105, CPictureView::kScreenGroup, CPictureView::kCrop9x16},
    {33106, CPictureView::kScreenGroup, CPictureView::kCropWidescreen},
    {33096, CPictureView::kPaperGroup, CPictureView::kCropA4},
    {33095, CPictureView::kPaperGroup, CPictureView::kCropLetter},
    {33107, CPictureView::kShapeGroup, CPictureView::kCropFreeHand},
    {33108, CPictureView::kShapeGroup, CPictureView::kCropSquare},
};

// A linear search of the table; null for an id that is no crop choice, which both callers test
// for.
const CropCommand *FindCropCommand(UINT id) {
    for (const CropCommand &c : kCropCommands)
        if (c.id == id)
            return &c;
    return nullptr;
}

// The group commands and their masks.
int GroupOfCommand(UINT id) {
    switch (id) {
    case 1654:
        return CPictureView::kPhotoGroup;
    case 1655:
        return CPictureView::kScreenGroup;
    case 1662:
        return CPictureView::kPaperGroup;
    case 1665:
        return CPictureView::kShapeGroup;
    // A mask of 0 matches no crop in force, so an unknown button stays unchecked.
    default:
        return 0;
    }
}

// The two ids whose tips are the focus file's path besides the picture controls.
constexpr UINT kFocusPathTool = 1131;
// The size of the tip structure's szText in UTF-16 units, terminator included; a larger value
// would let the copy in OnToolTipText run past the array.
constexpr std::size_t kTipChars = 80;

int Width(const RECT &r) {
    return r.right - r.left;
}
int Height(const RECT &r) {
    return r.bottom - r.top;
}

} // namespace

CPictureView::CropAspect CPictureView::AspectOfCrop(int code) {
    switch (code) {
    case kCrop4x6:
        return {6.0f, 4.0f};
    case kCrop5x7:
        return {7.0f, 5.0f};
    case kCrop8x10:
        return {10.0f, 8.0f};
    case kCrop3x4:
        return {4.0f, 3.0f};
    case kCrop9x16:
        return {16.0f, 9.0f};
    case kCropWidescreen:
        return {2.35f, 1.0f};
    case kCropA4:
        return {2.97f, 2.10f};
    case kCropLetter:
        return {2.79f, 2.16f};
    case kCropSquare:
        return {1.0f, 1.0f};
    default:
        // Free hand keeps the current shape.
        return {0.0f, 0.0f};
    }
}

// --- Update rules --------------------------------------------------------------------------------------------

BOOL CPictureView::CommonCommandCondition() const {
    const CCorvaneDoc *doc = GetCorvaneDoc();
    const CThumbsListCtrl *list = doc ? doc->m_pThumbsList : nullptr;
    // Without a list window the count is 0, so the commands that depend on it are disabled.
    const int selected = list && list->GetSafeHwnd() ? list->GetSelectedCount() : 0;
    return m_focusIndex >= 0 && m_paneMode == kShowsPicture && selected == 1 ? TRUE : FALSE;
}

void CPictureView::OnUpdateViewActualSize(CCmdUI *pCmdUI) {
    // Actual size concerns the pane alone, so unlike the other picture commands it does not ask
    // for a single selected strip item.
    pCmdUI->Enable(m_focusIndex >= 0 && m_paneMode == kShowsPicture ? TRUE : FALSE);
    pCmdUI->SetCheck(m_actualSize ? 1 : 0);
}

void CPictureView::OnUpdateRotate(CCmdUI *pCmdUI) {
    pCmdUI->Enable(CommonCommandCondition());
}

void CPictureView::OnUpdateCropGroup(CCmdUI *pCmdUI) {
    const CCorvaneDoc *doc = GetCorvaneDoc();
    pCmdUI->Enable(!m_actualSize && CommonCommandCondition() ? TRUE : FALSE);
    // cropGroup holds a whole code, and its nibble tells the family: with 0x20 in force, 0x20 &
    // 0x00F0 is not 0 and the screen button is checked, while the photo button's 0x20 & 0x000F is
    // 0.
    pCmdUI->SetCheck(doc && (doc->cropGroup & GroupOfCommand(pCmdUI->m_nID)) ? 1 : 0);
}

void CPictureView::OnUpdateCropChoice(CCmdUI *pCmdUI) {
    const CCorvaneDoc *doc = GetCorvaneDoc();
    const CropCommand *crop = FindCropCommand(pCmdUI->m_nID);
    pCmdUI->Enable(CommonCommandCondition());
    // Compared as a whole nibble, not bit by bit, because codes of one family share bits:
    // widescreen's 0x30 contains both 0x10 and 0x20. With cropChoice at 0x2121, masking by 0x00F0
    // gives 0x20 and ticks 9x16.
    pCmdUI->SetCheck(doc && crop && (doc->cropChoice & crop->group) == crop->code ? 1 : 0);
}

void CPictureView::OnUpdateRestrictLandscape(CCmdUI *pCmdUI) {
    const CCorvaneDoc *doc = GetCorvaneDoc();
    pCmdUI->Enable(CommonCommandCondition());
    pCmdUI->SetCheck(doc && doc->cropTracker.m_landscape ? 1 : 0);
}

void CPictureView::OnUpdateRestrictPortrait(CCmdUI *pCmdUI) {
    const CCorvaneDoc *doc = GetCorvaneDoc();
    pCmdUI->Enable(CommonCommandCondition());
    // One flag serves both restrictions, so while there is a document exactly one of the two is
    // checked.
    pCmdUI->SetCheck(doc && !doc->cropTracker.m_landscape ? 1 : 0);
}

void CPictureView::OnUpdateTagSubregion(CCmdUI *pCmdUI) {
    const CCorvaneDoc *doc = GetCorvaneDoc();
    pCmdUI->Enable(CommonCommandCondition());
    pCmdUI->SetCheck(doc && doc->subregionMode ? 1 : 0);
}

void CPictureView::OnUpdateDeleteFiles(CCmdUI *pCmdUI) {
    const CCorvaneDoc *doc = GetCorvaneDoc();
    const CThumbsListCtrl *list = doc ? doc->m_pThumbsList : nullptr;
    const int selected = list && list->GetSafeHwnd() ? list->GetSelectedCount() : 0;
    // The pane mode is not asked for here, so a music or video file with the focus can be deleted
    // too.
    pCmdUI->Enable(m_focusIndex >= 0 && selected == 1 ? TRUE : FALSE);
}

// Runs from the timer set up in OnInitialUpdate and directly after commands that change a button's
// state, so those show at once instead of at the next tick.
void CPictureView::UpdatePaneBar() {
    // The pane's bar has no idle update: its buttons follow the commands that change their state.
    CWnd *frame = GetParent();
    QWidget *host = frame ? frame->GetWidget() : nullptr;
    if (!host)
        return;
    // A split button's command is its button's action, not one of the bar's own.
    QSet<QAction *> actions;
    // A set, because a plain tool button has the bar's own action as its default action and would
    // otherwise be found twice.
    for (QToolBar *bar : host->findChildren<QToolBar *>(Qt::FindDirectChildrenOnly)) {
        for (QAction *action : bar->actions())
            actions.insert(action);
        for (QToolButton *button : bar->findChildren<QToolButton *>())
            if (button->defaultAction())
                actions.insert(button->defaultAction());
    }
    // The pane's commands come here first, as its bar's clicks do; the rest go on to the document.
    cvgui::UpdateCommandActions(actions.values(), this, FALSE);
}

void CPictureView::SetCropDropDowns() {
    auto *frame = dynamic_cast<CChildFrm *>(GetParent());
    // The menus are made once: a filled m_cropMenus ends a later call before the bar is touched.
    CXTPToolBar *bar = frame ? frame->GetToolBar() : nullptr;
    if (!bar || !m_cropMenus.empty())
        return;
    // Each crop family's button drops down its choices; a choice is ticked as its update handler says.
    for (UINT id : {1654u, 1655u, 1662u, 1665u}) {
        // Both are local until the bar has taken the menu, so a family whose menu does not load or
        // cannot be attached is skipped and its menus are freed at the end of the round.
        auto root = std::make_unique<CMenu>();
        std::vector<std::unique_ptr<CMenu>> popups;
        if (!cvres::LoadMenu(*root, popups, id) || popups.empty() || !bar->SetDropDownMenu(id, popups.front().get()))
            continue;
        // The bar was given a plain pointer to the first popup. Moving the unique_ptr into
        // m_cropMenus keeps the menu at the same address and alive as long as the pane; without
        // this the pointer would dangle after the round.
        for (std::unique_ptr<CMenu> &popup : popups)
            m_cropMenus.push_back(std::move(popup));
        m_cropMenus.push_back(std::move(root));
    }
}

// --- Window --------------------------------------------------------------------------------------------------

void CPictureView::OnSize(UINT nType, int cx, int cy) {
    CHelpFormView::OnSize(nType, cx, cy);
    LayoutPane();
    // Set after the layout has placed the controls: the erase that follows only has to fill around
    // the shown control, which avoids painting under it.
    m_eraseAll = 0;
    Invalidate(TRUE);
}

void CPictureView::LayoutPane() {
    CPictureCtrl *focus = GetFocusCtrl();
    // Slot 0 stands for all the slots: a size message can arrive before OnInitialUpdate has made
    // them, and there is nothing to place then.
    if (!GetSafeHwnd() || !m_slots[0].GetSafeHwnd() || !focus)
        return;
    RECT client{};
    GetClientRect(&client);
    const int w = Width(client), h = Height(client);
    const SIZE picture = focus->GetPictureSize();
    // At actual size the point of the picture in the middle of the pane stays there.
    const POINT centre = m_lastActualSize
                             ? POINT{m_scrollPosition.x + m_scrollCentre.x, m_scrollPosition.y + m_scrollCentre.y}
                             : POINT{picture.cx / 2, picture.cy / 2};
    // The old position has gone into centre above and must be cleared before SetScrollSizes, which
    // applies m_scrollPosition again and moves the focus control by it.
    m_scrollPosition = POINT{0, 0};
    // Margins of 10 at the sides and 5 at the top: a pane of 800 x 600 gives the controls 780 x
    // 595.
    const RECT area{10, 5, w - 10, h};
    if (m_actualSize) {
        // Gives the control the picture's full size first, since ScrollToPosition keeps the size
        // it finds and changes only the place. The other slots keep their fitted rectangles.
        focus->MoveWindow(0, 0, picture.cx, picture.cy);
        focus->Invalidate(TRUE);
        SetScrollSizes(picture);
        if (!m_lastActualSize) {
            // On entering actual size the picture's middle goes to the pane's middle: 3000 x 2000
            // in a pane of 800 x 600 scrolls to 1100, 700. For a picture smaller than the pane the
            // values are negative and ScrollToPosition bounds them to 0.
            ScrollToPosition(POINT{picture.cx / 2 - w / 2, picture.cy / 2 - h / 2});
        } else {
            m_scrollCentre = POINT{w / 2, h / 2};
            ScrollToPosition(POINT{centre.x - w / 2, centre.y - h / 2});
        }
    } else {
        // Must come before the loop: it ends in ScrollToPosition, which moves the focus control to
        // the pane's corner, and the loop then puts it at its margins.
        SetScrollSizes(SIZE{std::abs(w - 40), std::abs(h - 105)});
        for (CPictureCtrl &ctrl : m_slots)
            if (ctrl.GetSafeHwnd()) {
                ctrl.MoveWindow(area.left, area.top, Width(area), Height(area));
                ctrl.Invalidate(TRUE);
            }
    }
    // Tells the next layout whether it is entering actual size or was in it already.
    m_lastActualSize = m_actualSize;
    if (m_MediaPlayer.GetSafeHwnd())
        m_MediaPlayer.MoveWindow(area.left, area.top, Width(area), Height(area));
    // The first layout comes before the pane has its real size.
    if (++m_layouts >= 2) {
        m_FocusImage.SetPosition(w / 2 - 10, h - 30);
        m_FocusImage.SetRect(area.left, area.top, area.right, area.bottom);
        m_FocusImage.m_document = GetCorvaneDoc();
    }
    Invalidate(FALSE);
}

// Each path returns TRUE, so the background counts as erased even where nothing was painted.
BOOL CPictureView::OnEraseBkgnd(void *pDC) {
    auto *dc = static_cast<CDC *>(pDC);
    CPictureCtrl *focus = GetFocusCtrl();
    if (!focus || !focus->picture.m_bitmap) {
        // Nothing is painted without a picture, so the first erase once there is one has to cover
        // the whole pane.
        m_eraseAll = 1;
        return TRUE;
    }
    if (m_MediaPlayer.GetSafeHwnd() && m_MediaPlayer.IsWindowVisible())
        return TRUE;
    RECT client{};
    GetClientRect(&client);
    // One full fill after a change of picture or turn, as the former picture may have covered
    // other parts of the pane. The flag is then cleared, and later erases leave the control alone.
    if (m_eraseAll) {
        if (dc)
            dc->FillSolidRect(client, GetSysColor(COLOR_BTNFACE));
        m_eraseAll = 0;
        return TRUE;
    }
    const SIZE picture = focus->GetPictureSize();
    // A picture larger than the pane both ways leaves no background to fill; one that is larger in
    // a single direction still goes through the strips below.
    if (m_actualSize && picture.cx > Width(client) && picture.cy > Height(client))
        return TRUE;
    if (!dc)
        return TRUE;
    // Everything around the shown control, which paints itself.
    RECT keep{0, 0, 0, 0};
    if (focus->GetSafeHwnd() && focus->IsWindowVisible()) {
        const QRect placed = focus->GetWidget()->geometry();
        // Built from left plus width because QRect::right() is one less than that, while a RECT's
        // right and bottom lie just outside the area.
        keep = RECT{placed.left(), placed.top(), placed.left() + placed.width(), placed.top() + placed.height()};
    }
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    if (Width(keep) <= 0 || Height(keep) <= 0) {
        dc->FillSolidRect(client, face);
        return TRUE;
    }
    // The strips above and below run the full width, those at the sides only between them, so no
    // part is painted twice. For a pane of 800 x 600 and a control from 10, 5 to 790, 600 they are
    // 5 high at the top, empty at the bottom and 10 wide at each side.
    dc->FillSolidRect(RECT{client.left, client.top, client.right, keep.top}, face);
    dc->FillSolidRect(RECT{client.left, keep.bottom, client.right, client.bottom}, face);
    dc->FillSolidRect(RECT{client.left, keep.top, keep.left, keep.bottom}, face);
    dc->FillSolidRect(RECT{keep.right, keep.top, client.right, keep.bottom}, face);
    return TRUE;
}

void CPictureView::OnSetFocus(CWnd *pOldWnd) {
    // The focus is passed on to the picture control when its window exists; the base handler runs
    // in either case.
    if (CPictureCtrl *focus = GetFocusCtrl(); focus && focus->GetSafeHwnd())
        focus->SetFocus();
    CHelpFormView::OnSetFocus(pOldWnd);
}

BOOL CPictureView::OnToolTipText(UINT, NMHDR *pNMHDR, LRESULT *pResult) {
    auto *info = reinterpret_cast<TOOLTIPTEXTW *>(pNMHDR);
    // Only tools that are windows have a tip here.
    if (!(info->uFlags & TTF_IDISHWND))
        return FALSE;
    // With TTF_IDISHWND set, idFrom is the tool's window handle and not an id, so the control id
    // has to be asked of the window.
    const CWnd *tool = CWnd::FromHandle(reinterpret_cast<HWND>(pNMHDR->idFrom));
    const UINT id = tool ? tool->GetDlgCtrlID() : 0;
    if (id == 0)
        return FALSE;
    const bool showsFile = id == kFocusPathTool || (id >= kFirstSlotId && id < kFirstSlotId + kSlotCount);
    m_tipText = showsFile ? GetFocusFile() : std::u16string(u"Unknown tool selected");
    // A path of 100 units is cut to its first 79, which leaves room for the terminator.
    const std::size_t length = std::min(m_tipText.size(), kTipChars - 1);
    std::memcpy(info->szText, m_tipText.data(), length * sizeof(char16_t));
    info->szText[length] = u'\0';
    info->lpszText = info->szText;
    *pResult = 0;
    return TRUE;
}

// --- Showing and turning -------------------------------------------------------------------------------------

void CPictureView::OnViewActualSize() {
    // Asks for the opposite of the present mode; m_actualSize is not set here.
    ShowFocusPicture(m_actualSize ? FALSE : TRUE);
}

void CPictureView::OnViewFullScreen() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (doc && doc->m_pThumbnailView)
        doc->m_pThumbnailView->ViewFullScreen();
}

namespace {

// With more than two strip items, all selected, a turn turns them all: only after the user's Yes.
bool MayRotateSelection(CCorvaneDoc *doc) {
    const CThumbsListCtrl *list = doc ? doc->m_pThumbsList : nullptr;
    // Asks only when the turn would reach the entire strip: three items all selected bring the
    // question, two do not, nor do three of which one is left out. Any answer but IDOK means no
    // turn.
    if (!list || list->GetFileCount() <= 2 || !doc->m_pThumbnailView || !doc->m_pThumbnailView->AreAllSelected())
        return true;
    CConfirmChangesDlg ask(nullptr);
    ask.m_strTitle = cvtext::Label("Messages/Confirmations/Rotate All/Title/Rotate All");
    ask.m_strQuestion = cvtext::Help("Messages/Confirmations/Rotate All/Question/Text as Help/Are you sure you want to "
                                     "rotate all the items in the thumbstrip?");
    ask.m_bShowIgnoreAll = TRUE;
    return ask.DoModal() == IDOK;
}

} // namespace

void CPictureView::OnRotateClockwise() {
    if (MayRotateSelection(GetCorvaneDoc()))
        Rotate(90.0f);
}

void CPictureView::OnRotateCounterClockwise() {
    if (MayRotateSelection(GetCorvaneDoc()))
        Rotate(-90.0f);
}

// Rewrites the region records of the focus tree in place. One quarter turn is applied per call,
// clockwise for 1 and counter-clockwise for any other value, and it has to run before the display
// is turned because it reads the shape still shown.
void CPictureView::TurnRegions(int quarterTurns) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CMetadataTreeCtrl *tree = PaneTreeOf(doc, m_focusSlot);
    const CPictureCtrl *focus = GetFocusCtrl();
    if (!tree || !focus || !focus->picture.m_bitmap)
        return;
    const SIZE size = focus->GetPictureSize();
    if (size.cx <= 0 || size.cy <= 0)
        return;
    // Region values are fractions of the shown height: x runs to the shown width over height, y to 1.
    const bool standing = focus->picture.ShownQuarterTurns() % 2 != 0;
    // The shown width over the shown height. The picture size does not include the turn, so after
    // an odd number of quarter turns its sides are exchanged here.
    const double ratio = standing ? static_cast<double>(size.cy) / size.cx : static_cast<double>(size.cx) / size.cy;
    for (int k = 0; k < tree->m_regionList.count; ++k) {
        auto *record = reinterpret_cast<double *>(tree->m_regionList.keys[static_cast<std::size_t>(k)]);
        if (!record)
            continue;
        // All four edges are read before any is written, since each new edge comes from an old one
        // that would otherwise be overwritten.
        const double top = record[4], left = record[5], bottom = record[6], right = record[7];
        if (quarterTurns == 1) {
            // The old width becomes the new height, hence the division by ratio. In a picture of
            // ratio 2, a region with top 0.2, left 0.5, bottom 0.6 and right 1.0 turns clockwise
            // to top 0.25, left 0.2, bottom 0.5 and right 0.4.
            record[4] = left / ratio;
            record[5] = (1.0 - bottom) / ratio;
            record[6] = right / ratio;
            record[7] = (1.0 - top) / ratio;
        } else {
            // The reverse turn: the old right edge becomes the top, measured from the far side,
            // and the old top becomes the left.
            record[4] = 1.0 - right / ratio;
            record[5] = top / ratio;
            record[6] = 1.0 - left / ratio;
            record[7] = bottom / ratio;
        }
    }
}

void CPictureView::Rotate(float degrees) {
    CPictureCtrl *focus = GetFocusCtrl();
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!focus)
        return;
    CWaitCursor wait;
    // The regions are turned by the shape shown before the turn.
    TurnRegions(degrees > 0.0f ? 1 : 3);
    focus->RotateDisplay(degrees);
    if (doc) {
        RECT &crop = doc->cropTracker.m_rect;
        if (Width(crop) != 0 && Height(crop) != 0) {
            // The flag has to follow the turn before RecentreCrop exchanges the sides and shapes
            // them by the tracker again. Without a drawn crop it stays as the user set it.
            doc->cropTracker.m_landscape = doc->cropTracker.m_landscape ? 0 : 1;
            RecentreCrop();
        }
        if (doc->m_pThumbsList)
            doc->m_pThumbsList->RotateSelectedThumbnails(degrees);
    }
    // A quarter turn exchanges the picture's sides and can uncover parts of the pane, so the next
    // erase fills all of it.
    m_eraseAll = 1;
    Invalidate(TRUE);
    UpdatePaneBar();
}

// --- Cropping ------------------------------------------------------------------------------------------------

void CPictureView::OnCropPhotoPrintAspect() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    // The button works as a switch for its family only. With a crop of another family in force the
    // test fails, and the remembered choice of this family replaces it on the same rectangle.
    if (doc->cropGroup & kPhotoGroup)
        EndCrop();
    else
        SetCropAspect(doc->cropChoice & kPhotoGroup);
}

void CPictureView::OnCropScreenAspect() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    // With 4x6 in force cropGroup is 1, and 1 & 0x00F0 is 0, so the crop passes to the screen
    // family instead of ending.
    if (doc->cropGroup & kScreenGroup)
        EndCrop();
    else
        SetCropAspect(doc->cropChoice & kScreenGroup);
}

void CPictureView::OnCropPaperAspect() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    if (doc->cropGroup & kPaperGroup)
        EndCrop();
    else
        SetCropAspect(doc->cropChoice & kPaperGroup);
}

void CPictureView::OnCropSquareOrFreeHand() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    if (doc->cropGroup & kShapeGroup)
        EndCrop();
    else
        SetCropAspect(doc->cropChoice & kShapeGroup);
}

namespace {

// A choice becomes its group's remembered one and the crop in force.
void ChooseCrop(CPictureView &view, UINT id) {
    CCorvaneDoc *doc = view.GetCorvaneDoc();
    const CropCommand *crop = FindCropCommand(id);
    // A refused crop leaves the remembered choice as it was.
    if (!doc || !crop || view.RefuseCropOverSubregion())
        return;
    // Replaces one nibble and keeps the other families' choices: 0x2111 with 9x16 chosen becomes
    // 0x2101 and then 0x2121.
    doc->cropChoice = (doc->cropChoice & ~crop->group) | crop->code;
    view.SetCropAspect(crop->code);
}

} // namespace

void CPictureView::OnCrop4x6() {
    ChooseCrop(*this, 33097);
}
void CPictureView::OnCrop5x7() {
    ChooseCrop(*this, 33098);
}
void CPictureView::OnCrop8x10() {
    ChooseCrop(*this, 33099);
}
void CPictureView::OnCrop3x4() {
    ChooseCrop(*this, 33104);
}
void CPictureView::OnCrop9x16() {
    ChooseCrop(*this, 33105);
}
void CPictureView::OnCropWidescreen() {
    ChooseCrop(*this, 33106);
}
void CPictureView::OnCropA4() {
    ChooseCrop(*this, 33096);
}
void CPictureView::OnCropLetter() {
    ChooseCrop(*this, 33095);
}
void CPictureView::OnCropFreeHand() {
    ChooseCrop(*this, 33107);
}
void CPictureView::OnCropSquare() {
    ChooseCrop(*this, 33108);
}

BOOL CPictureView::RefuseCropOverSubregion() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    // The height alone tells whether a rectangle is drawn; OnTagSubregion zeroes it when tagging
    // ends. ChooseCrop, SetCropAspect and ApplyCropAspect each ask, but the first refusal returns,
    // so the user sees one message.
    if (!doc || Height(doc->subregionTracker.m_rect) == 0)
        return FALSE;
    MessageBoxW(
        GetSafeHwnd(),
        cvtext::Help("Messages/Panes/All/Error Messages/Please commit the sub region/Text as Help/Please commit "
                     "the sub region tags by clicking the done button before performing croppping")
            .c_str(),
        cvtext::Label("Messages/Panes/All/Popups/Titles/Application Name Incorrect Input/Corvane Pixtrade").c_str(),
        MB_OK);
    return TRUE;
}

void CPictureView::SetCropAspect(int code) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    // A refused crop leaves the crop in force as it was.
    if (!doc || RefuseCropOverSubregion())
        return;
    // Set before the rectangle is placed and kept even when the placing changes nothing, since the
    // same rectangle can suit the new code.
    doc->cropGroup = code;
    const CropAspect aspect = AspectOfCrop(code);
    ApplyCropAspect(aspect.longSide, aspect.shortSide);
    UpdatePaneBar();
}

int CPictureView::ApplyCropAspect(float longSide, float shortSide) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CPictureCtrl *focus = GetFocusCtrl();
    if (!doc || !focus)
        return 0;
    const RECT bounds = focus->displayRect;
    if (RefuseCropOverSubregion())
        return 0;
    if (doc->subregionMode) {
        // Switching tagging off empties the subregion rectangle, so this must stay behind the
        // refusal above or a drawn subregion would be lost. The flag lets EndCrop switch tagging
        // on again.
        OnTagSubregion();
        m_restoreRegionMode = 1;
    }
    if (focus->GetSafeHwnd()) {
        // Tips are off while the rectangle is placed and on again further down; a return added
        // between the two would leave them off.
        focus->EnableToolTips(FALSE);
        focus->SetFocus();
    }
    focus->modified = 1;
    CCvRectTracker &tracker = doc->cropTracker;
    tracker.m_aspectA = longSide;
    tracker.m_aspectB = shortSide;

    const RECT before = tracker.m_rect;
    int w = Width(before), h = Height(before);
    // An empty rectangle means a first placing in the middle of the picture; otherwise the crop
    // keeps its centre and about its area.
    const bool fresh = w == 0 || h == 0;
    if (fresh) {
        // A quarter of the picture to start with, in its middle.
        w = Width(bounds) / 2;
        h = Height(bounds) / 2;
    }
    double a = longSide, b = shortSide;
    // Free hand takes its ratio from the present size, long side over short. The tracker keeps its
    // zeros, and the landscape flag still decides which side is the width.
    if (a == 0.0 && b == 0.0 && w > 0 && h > 0) {
        a = static_cast<double>(std::max(w, h)) / std::min(w, h);
        b = 1.0;
    }
    if (b != 0.0) {
        // The area is kept in the new ratio, then shrunk 40 pixels at a time until it fits.
        while (w > 0 && h > 0) {
            // Solves w * h = (k * a) * (k * b) for k, rounded down. In a picture of 800 x 600 a
            // first 4x6 crop starts from 400 x 300: k is floor(sqrt(120000 / 24)) = 70, giving 420
            // x 280 in landscape and 280 x 420 in portrait.
            const double k = std::floor(std::sqrt(static_cast<double>(w) * h / (a * b)));
            w = static_cast<int>(k * (tracker.m_landscape ? a : b));
            h = static_cast<int>(k * (tracker.m_landscape ? b : a));
            // The cut side goes round the loop again, so the ratio is restored with less area and
            // the loss is spread over both sides. Only a pass that needs no cut ends by break; a
            // side that falls to 0 ends the loop as well.
            if (w > Width(bounds))
                w -= 40;
            else if (h > Height(bounds))
                h -= 40;
            else
                break;
        }
    }
    RECT placed{};
    if (fresh) {
        // The 420 x 280 crop of the example goes to 190, 160 from the picture's corner.
        placed.left = bounds.left + (Width(bounds) / 2 - w / 2);
        placed.top = bounds.top + (Height(bounds) / 2 - h / 2);
    } else {
        placed.left = (before.left + before.right) / 2 - w / 2;
        placed.top = (before.top + before.bottom) / 2 - h / 2;
    }
    placed.right = placed.left + w;
    placed.bottom = placed.top + h;
    // Inside the picture.
    const auto shift = [&placed](int dx, int dy) {
        placed.left += dx;
        placed.right += dx;
        placed.top += dy;
        placed.bottom += dy;
    };
    // A crop that kept its old centre can hang over an edge after its shape changed. It is moved
    // and not cut, so the ratio stays.
    if (placed.bottom > bounds.bottom)
        shift(0, bounds.bottom - placed.bottom);
    if (placed.top < bounds.top)
        shift(0, bounds.top - placed.top);
    if (placed.left < bounds.left)
        shift(bounds.left - placed.left, 0);
    if (placed.right > bounds.right)
        shift(bounds.right - placed.right, 0);
    tracker.m_rect = placed;
    const bool changed = std::memcmp(&placed, &before, sizeof placed) != 0;
    if (focus->GetSafeHwnd())
        focus->EnableToolTips(TRUE);
    // The tips are back on by now, and an unchanged rectangle needs no repainting.
    if (!changed)
        return 0;
    m_eraseAll = 1;
    Invalidate(TRUE);
    if (focus->GetSafeHwnd())
        focus->Invalidate(TRUE);
    // Paints the pending area at once instead of waiting for the next paint message.
    UpdateWindow();
    return 1;
}

void CPictureView::RecentreCrop() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CPictureCtrl *focus = GetFocusCtrl();
    if (!doc || !focus)
        return;
    CCvRectTracker &tracker = doc->cropTracker;
    RECT &r = tracker.m_rect;
    // Without a drawn crop there is nothing to exchange, so callers may change the landscape flag
    // first and call this in any case.
    if (Width(r) == 0 || Height(r) == 0)
        return;
    const RECT bounds = focus->displayRect;
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    const int w = Width(r), h = Height(r);
    // The far edges are the near ones plus the full side, so an odd side loses no pixel. From 190,
    // 160 to 610, 440 the centre is 400, 300 and the result runs from 260, 90 to 540, 510.
    r = RECT{cx - h / 2, cy - w / 2, cx - h / 2 + h, cy - w / 2 + w};
    // An excess is taken from both ends, the odd pixel from the bottom: 45 too many moves the top
    // down by 22 and the bottom up by 23, which leaves exactly the picture's height.
    if (const int excess = Height(r) - Height(bounds); excess > 0) {
        r.top += excess / 2;
        r.bottom -= excess - excess / 2;
    }
    if (const int excess = Width(r) - Width(bounds); excess > 0) {
        r.left += excess / 2;
        r.right -= excess - excess / 2;
    }
    if (r.top < 0) {
        r.bottom += 1 - r.top;
        r.top = 1;
    }
    if (r.bottom > bounds.bottom) {
        r.top -= r.bottom - bounds.bottom;
        r.bottom = bounds.bottom;
    }
    if (r.left < bounds.left) {
        const int d = bounds.left - r.left;
        r.right += d + 1;
        r.left = bounds.left + 1;
    }
    if (r.right > bounds.right) {
        const int d = r.right - bounds.right;
        r.left -= d - 1;
        r.right = bounds.right + 1;
    }
    // The height follows the width by the tracker's aspect, as a drag of the bottom-right handle has it.
    tracker.AdjustRect(CRectTracker::hitBottomRight, &r);
    if (focus->GetSafeHwnd())
        focus->Invalidate(TRUE);
}

void CPictureView::EndCrop() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CPictureCtrl *focus = GetFocusCtrl();
    if (focus && focus->GetSafeHwnd())
        focus->EnableToolTips(TRUE);
    // Only the rectangle and the crop in force go. cropChoice stays, so the family's button starts
    // the same crop next time.
    if (doc)
        doc->cropTracker.m_rect = RECT{0, 0, 0, 0};
    if (focus && focus->GetSafeHwnd())
        focus->Invalidate(TRUE);
    if (doc)
        doc->cropGroup = 0;
    // Tagging comes back only if a crop had suspended it and it has not been switched on since. It
    // follows the clearing of cropGroup because OnTagSubregion updates the bar too.
    if (m_restoreRegionMode) {
        m_restoreRegionMode = 0;
        if (doc && !doc->subregionMode)
            OnTagSubregion();
    }
    UpdatePaneBar();
}

void CPictureView::OnRestrictLandscape() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    // A second press must do nothing: RecentreCrop exchanges the sides at each call and would turn
    // a landscape crop upright again.
    if (!doc || doc->cropTracker.m_landscape)
        return;
    doc->cropTracker.m_landscape = 1;
    RecentreCrop();
    UpdatePaneBar();
}

void CPictureView::OnRestrictPortrait() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !doc->cropTracker.m_landscape)
        return;
    // With no crop drawn the flag alone changes, and ApplyCropAspect uses it for the next one.
    doc->cropTracker.m_landscape = 0;
    RecentreCrop();
    UpdatePaneBar();
}

// --- Subregions and copying ----------------------------------------------------------------------------------

void CPictureView::OnTagSubregion() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CPictureCtrl *focus = GetFocusCtrl();
    CMetadataTreeCtrl *tree = PaneTreeOf(doc, m_focusSlot);
    // The selected region is dropped in both directions of the switch.
    if (tree)
        tree->m_selectedRegion = -1;
    if (!doc->subregionMode) {
        doc->subregionMode = 1;
        doc->cursorMode &= ~(0x8 | 0x200);
        // Stays null when the tab view has no window or no tab is selected, and regionTab is then
        // null as well.
        HTREEITEM tabNode = nullptr;
        if (doc->m_pTabView && doc->m_pTabView->m_tabs.GetSafeHwnd())
            if (const int tab = doc->m_pTabView->m_tabs.GetCurSel(); tab >= 0)
                GetTabNode(doc, tab, &tabNode, nullptr, nullptr);
        doc->regionTab = tabNode;
    } else {
        doc->subregionMode = 0;
        // Also lifts the refusal of crops, which looks at this rectangle.
        doc->subregionTracker.m_rect = RECT{0, 0, 0, 0};
        if (focus && focus->GetSafeHwnd())
            focus->EnableToolTips(TRUE);
        doc->regionTab = nullptr;
    }
    if (focus && focus->GetSafeHwnd())
        focus->Invalidate(TRUE);
    UpdatePaneBar();
}

void CPictureView::CopyFocusTags() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CMetadataTreeCtrl *tree = PaneTreeOf(doc, m_focusSlot);
    if (!doc || !tree || !tree->GetRootItem())
        return;
    // Starts as eight null pointers, so a compartment that gets no text is skipped when the texts
    // are freed.
    std::array<char *, 8> texts{};
    const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(13);
    CvDb_CreateXMLFromMetadata(nullptr, tree->GetRootItem(), tree, texts.data(), 0, 0, 0, 0,
                               attractor ? attractor->keyword : 0, doc->m_Languages[LANG_UI].text.c_str(), "xml2",
                               nullptr, 0xFF, 0, 0, doc->m_Languages[LANG_UI].utf8, 0, 0);
    // The copied tags take the own compartment alone, while the clipboard record further down is
    // made from all eight texts.
    if (const char *own = texts[CV_COMPARTMENT_CVMD]; own && *own) {
        doc->m_strCopiedTags = own;
        doc->m_bTagsCopied = 1;
    } else {
        // An empty result also removes what was copied before, so the text and its flag always
        // agree.
        doc->m_strCopiedTags.clear();
        doc->m_bTagsCopied = 0;
    }
    // GetFocusFile returns a copy made under its lock, which keeps the characters valid while the
    // record is built.
    const std::u16string path = GetFocusFile();
    if (char *record = MakeImageXmlRecord(texts.data(), path.c_str(), 0, TRUE)) {
        CopyTextToClipboard(doc->m_pMetadataTreeView, record);
        // CvMarkup_Free takes the address of a void pointer, hence the copy. The record and the
        // compartment texts have different release functions, which must not be exchanged.
        void *block = record;
        CvMarkup_Free(&block);
    }
    // Released last, since the record is built from these texts.
    for (char *text : texts)
        if (text)
            CvMarkup_xml_free(text);
}
