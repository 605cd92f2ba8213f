// CPictureCtrl's mouse and keys: crop tracking, subregions drawn, selected, moved and deleted in subregion
// mode, and the seek on a music picture.
#include "pictures/picture_ctrl.h"

#include "cvmarkup/compartments.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvstore/display_paths.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "metadata/meta_data_view.h"
#include "metadata/metadata_tree_ctrl.h"
#include "pictures/picture_view.h"
#include "tagtrees/tap_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr UINT kEscapeKey = 0x1B;
constexpr const char *kShowingSubregion = "Messages/Panes/Statusbar/Strings/Progress/Showing Subregion ID";

// All four edges count as inside, unlike Win32's PtInRect, which leaves out the right and bottom
// ones. A band that ends exactly on the picture's edge therefore still passes.
bool Contains(const RECT &r, POINT p) {
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

bool IsEmpty(const RECT &r) {
    return r.right == r.left || r.bottom == r.top;
}

} // namespace

// Walks the regions in list order and returns the first whose rectangle holds the point, so where
// two overlap the lower number wins. Gives -1 on a miss, without a tree, or while the picture has
// no height.
int CPictureCtrl::RegionAt(POINT point) const {
    const CMetadataTreeCtrl *tree = GetSlotTree();
    if (!tree || displayRect.bottom == displayRect.top)
        return -1;
    for (int region = 0; region < tree->m_regionList.count; ++region) {
        RECT r{};
        if (GetRegionRect(region, r) && Contains(r, point))
            return region;
    }
    return -1;
}

// The label goes through UTF-8 because snprintf works on char; a text over 255 bytes is cut. The
// number shown is the zero-based list index.
void CPictureCtrl::ShowRegionStatus(int region) {
    if (!document)
        return;
    const std::string label = cvplat::Utf16ToUtf8(cvtext::Label(kShowingSubregion));
    char text[256];
    std::snprintf(text, sizeof text, "%s %d", label.c_str(), region);
    document->SetStatusText(cvplat::Utf8ToUtf16(text).c_str());
}

void CPictureCtrl::RedrawTap() {
    if (!document)
        return;
    const int tab = document->m_pTabView ? document->m_pTabView->m_nCurrentTab : -1;
    DrawTapInterface(nullptr, 1, tab, document, 0, 0, 0, 0);
}

void CPictureCtrl::RefreshChartRegions() {
    if (document && document->m_pMetaDataView)
        document->m_pMetaDataView->RefreshRegionTags();
}

// A point is hit-tested and region is then ignored. Without a point, a region below the list's
// count is taken as it is, a negative one first drops the selection, and one past the end is
// refused. Returns 1 when a region was hit, otherwise 0.
int CPictureCtrl::SelectSubregion(const POINT *point, BOOL track, int region) {
    CMetadataTreeCtrl *tree = GetSlotTree();
    if (!tree || displayRect.bottom == displayRect.top)
        return 0;
    POINT at{0, 0};
    int hit = -1;
    if (point) {
        at = *point;
        hit = RegionAt(at);
    } else if (region < 0) {
        tree->m_selectedRegion = -1;
        if (GetSafeHwnd())
            Invalidate(TRUE);
        hit = RegionAt(at);
    } else if (region < tree->m_regionList.count) {
        hit = region;
    } else {
        return 0;
    }
    if (hit < 0)
        return 0;
    // The first press on a region only selects it; a press on the region already selected goes on
    // to tracking. FinishRegionEdit must run before the new index is stored, because it writes to
    // whichever region is still selected and may then reset the selection to -1.
    if (hit != tree->m_selectedRegion) {
        FinishRegionEdit(tree);
        tree->m_selectedRegion = hit;
        ShowRegionStatus(hit);
        if (GetSafeHwnd())
            Invalidate(TRUE);
        return 1;
    }
    if (!track || !point || !document)
        return 1;
    RECT r{};
    if (!GetRegionRect(hit, r))
        return 1;
    // The tracker needs the region's current rectangle before Track starts. The editing flag is
    // what later lets FinishRegionEdit write the result into the record.
    document->subregionTracker.m_rect = r;
    document->subregionEditing = 1;
    ShowRegionStatus(hit);
    Invalidate(TRUE);
    if (document->subregionTracker.Track(this, at, FALSE)) {
        modified = 1;
        Invalidate(TRUE);
    }
    return 1;
}

// Ends an edit: the tracked corners go into the selected region's record, then the flag and the
// tracker's rectangle are reset. The reset happens even when nothing could be written. After a
// write the selection is -1, so a caller that wants a region selected must set it afterwards.
void CPictureCtrl::FinishRegionEdit(CMetadataTreeCtrl *tree) {
    if (!document)
        return;
    const int region = tree ? tree->m_selectedRegion : -1;
    // The height divides all four corners, the horizontal ones too, so left and right can exceed 1
    // in a wide picture. At height 400, a left of 200 is kept as 0.5 and a right of 600 as 1.5.
    const int heldHeight = GetPictureSize().cy;
    if (region >= 0 && region < tree->m_regionList.count && document->subregionEditing && heldHeight > 0) {
        CRectTracker::NormalizeRect(&document->subregionTracker.m_rect);
        // The list's keys are addresses of double arrays, its values the matching tree items.
        auto *record = reinterpret_cast<double *>(tree->m_regionList.keys[static_cast<std::size_t>(region)]);
        const RECT &t = document->trackedRect;
        if (record) {
            record[2] = displayRect.bottom - displayRect.top;
            record[5] = static_cast<double>(t.left) / heldHeight;
            record[4] = static_cast<double>(t.top) / heldHeight;
            record[7] = static_cast<double>(t.right) / heldHeight;
            record[6] = static_cast<double>(t.bottom) / heldHeight;
        }
        tree->m_selectedRegion = -1;
    }
    document->subregionEditing = 0;
    document->subregionTracker.m_rect = RECT{0, 0, 0, 0};
}

// Returns whether the caller should repaint. Only a band that leaves the picture gives FALSE; a
// cancelled band, a mere click and an added region all give TRUE.
BOOL CPictureCtrl::AddRegionFromBand(CMetadataTreeCtrl *tree, POINT point) {
    CCvRectTracker &band = document->subregionTracker;
    document->subregionEditing = 1;
    if (!band.TrackRubberBand(this, point, TRUE)) {
        RedrawTap();
        return TRUE;
    }
    // A band drawn upwards or to the left comes back reversed. The corner and size tests below
    // rely on left and top being the smaller values.
    CRectTracker::NormalizeRect(&band.m_rect);
    const RECT r = band.m_rect;
    if (!Contains(displayRect, POINT{r.left, r.top}) || !Contains(displayRect, POINT{r.right, r.bottom})) {
        band.m_rect = RECT{0, 0, 0, 0};
        return FALSE;
    }
    // The band is in control coordinates, the new record takes offsets from the picture's top left
    // corner. With the picture at left 20 and top 10, a band corner at 120, 60 is passed as left
    // 100 and top 50.
    const int dh = displayRect.bottom - displayRect.top;
    // A click rather than a band: nothing to add.
    if (r.bottom - r.top <= 8 && r.right - r.left <= 8) {
        // Both sides must be 8 pixels or less to get here; a band of 8 by 30 still makes a region.
        RefreshChartRegions();
        return TRUE;
    }
    // The record keeps top, left, bottom and right in its four corner values.
    double *record = CvMarkup_CraftRectangleSubregion(dh, r.top - displayRect.top, r.left - displayRect.left,
                                                      r.bottom - displayRect.top, r.right - displayRect.left, "rwrs");
    if (!record)
        return TRUE;
    // The count before the append is the new entry's index: with two regions present the new one
    // is number 2. The append has to come before the node is made, as CvDbE_MakeSubregionNode is
    // given both the number and the list.
    const int number = tree->m_regionList.count;
    record[3] = number;
    // The list keeps the record's address, so the record must not be freed here. The editing flag
    // and the band's rectangle also stay set, which lets the next press on the band adjust the new
    // region.
    CvMarkup_ModifyKwList(&tree->m_regionList, reinterpret_cast<uintptr_t>(record), 0, CV_KW_APPEND, "rwrl");
    tree->m_selectedRegion = number;
    CvDbE_MakeSubregionNode(tree, number, &tree->m_regionList);
    RedrawTap();
    RefreshChartRegions();
    return TRUE;
}

// The order of the cases decides who gets the press: a music picture seeks, then a crop rectangle
// hit during a subregion edit, then subregion mode, and last the crop rectangle alone.
void CPictureCtrl::OnLButtonDown(UINT, POINT point) {
    CPictureView *view = document ? document->m_pPictureView : nullptr;
    CPictureCtrl *focus = view ? view->GetFocusCtrl() : nullptr;
    if (!focus || !focus->picture.m_bitmap)
        return;
    CMetadataTreeCtrl *tree = GetSlotTree();
    const bool music = focus->displayRect.bottom != focus->displayRect.top && width == 0 && !focus->picturePath.empty();
    if (music) {
        MusicPress(point);
    } else if (document->subregionEditing && !IsEmpty(document->cropTracker.m_rect) &&
               document->cropTracker.HitTest(point) >= 0) {
        if (document->cropTracker.Track(this, point, FALSE))
            Invalidate(TRUE);
    } else if (document->subregionMode && tree) {
        CCvRectTracker &live = document->subregionTracker;
        // The tracker is tried before the regions are hit-tested, so a press on its frame adjusts
        // the region being edited and doesn't select an overlapping one.
        if (document->subregionEditing && !IsEmpty(live.m_rect) && live.HitTest(point) >= 0) {
            const int region = tree->m_selectedRegion;
            const int heldHeight = GetPictureSize().cy;
            if (live.Track(this, point, FALSE) && region >= 0 && region < tree->m_regionList.count && heldHeight > 0) {
                auto *record = reinterpret_cast<double *>(tree->m_regionList.keys[static_cast<std::size_t>(region)]);
                const RECT &t = document->trackedRect;
                // After this drag the record is brought up to date at once, without waiting for
                // FinishRegionEdit. The corners are again fractions of the picture's height.
                record[2] = heldHeight;
                record[4] = static_cast<double>(t.top) / heldHeight;
                record[5] = static_cast<double>(t.left) / heldHeight;
                record[6] = static_cast<double>(t.bottom) / heldHeight;
                record[7] = static_cast<double>(t.right) / heldHeight;
                modified = 1;
                Invalidate(TRUE);
            }
        } else if (SelectSubregion(&point, TRUE, -1)) {
            RedrawTap();
        } else {
            const bool inside = Contains(displayRect, point);
            if (document->subregionEditing)
                FinishRegionEdit(tree);
            bool draw = true;
            // With a region still selected, a press beside it only deselects. If FinishRegionEdit
            // has just written a record, the selection is already gone, and the same press can
            // start a new band.
            if (tree->m_selectedRegion >= 0) {
                tree->m_selectedRegion = -1;
                RefreshChartRegions();
                RedrawTap();
            } else if (inside) {
                draw = AddRegionFromBand(tree, point);
            }
            if (draw) {
                Invalidate(TRUE);
                UpdateWindow();
            }
        }
    } else if (!IsEmpty(document->cropTracker.m_rect)) {
        if (document->cropTracker.Track(this, point, FALSE))
            Invalidate(TRUE);
    }
    lastDownPoint = point;
    // The hand cursor is asked for by an explicit WM_SETCURSOR, since Windows sends none while the
    // mouse is captured. The mode must be set first because OnSetCursor reads it.
    if (view->m_actualSize && !document->subregionMode) {
        document->cursorMode = 0x200;
        SetCapture();
        SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(GetSafeHwnd()), MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
    }
}

void CPictureCtrl::OnLButtonUp(UINT, POINT) {
    CPictureView *view = document ? document->m_pPictureView : nullptr;
    if (view && view->m_actualSize)
        ReleaseCapture();
}

// The two cursor modes come before the trackers, crop before subregion. A mode whose cursor handle
// is null falls through to the next test, and TRUE keeps the default handling from replacing the
// cursor.
BOOL CPictureCtrl::OnSetCursor(CWnd *pWnd, UINT nHitTest, UINT message) {
    if (document) {
        if ((document->cursorMode & 8) && document->m_hGrabCursor) {
            ::SetCursor(document->m_hGrabCursor);
            return TRUE;
        }
        if ((document->cursorMode & 0x200) && document->m_hHandCursor) {
            ::SetCursor(document->m_hHandCursor);
            return TRUE;
        }
        if (!IsEmpty(document->cropTracker.m_rect) && document->cropTracker.SetCursor(this, nHitTest))
            return TRUE;
        if (!IsEmpty(document->subregionTracker.m_rect) && document->subregionTracker.SetCursor(this, nHitTest))
            return TRUE;
    }
    return static_cast<BOOL>(DefWindowProc(WM_SETCURSOR, reinterpret_cast<WPARAM>(pWnd ? pWnd->GetSafeHwnd() : nullptr),
                                           MAKELPARAM(static_cast<WORD>(nHitTest), static_cast<WORD>(message))));
}

LRESULT CPictureCtrl::OnKeyUpMessage(WPARAM wParam, LPARAM lParam) {
    const auto nChar = static_cast<UINT>(wParam);
    const auto nRepCnt = static_cast<UINT>(LOWORD(static_cast<std::uintptr_t>(lParam)));
    if (document && nChar == kEscapeKey) {
        RECT &crop = document->cropTracker.m_rect;
        RECT &live = document->subregionTracker.m_rect;
        // Escape clears one rectangle at a time, the crop first, so with both present it takes two
        // presses. A press that cleared something isn't passed on; one that found nothing goes to
        // the tab view like other keys.
        if (crop.bottom != crop.top || live.bottom != live.top) {
            if (crop.bottom != crop.top)
                crop = RECT{0, 0, 0, 0};
            else
                live = RECT{0, 0, 0, 0};
            Invalidate(TRUE);
            UpdateWindow();
            return 0;
        }
    }
    // The repeat count is posted as the whole lParam, so the receiver gets no scan code or flag
    // bits.
    if (document && document->m_pTabView && document->m_pTabView->GetSafeHwnd())
        document->m_pTabView->PostMessage(WM_KEYUP, nChar, nRepCnt);
    return Default();
}

// The document gets the character first; the default handling runs only if it declines or there is
// no document.
void CPictureCtrl::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
    if (!document || !document->RouteTypedChar(nChar, nRepCnt, nFlags))
        Default();
}

// --- Music pictures ------------------------------------------------------------------------------------------

void CPictureCtrl::MusicPress(POINT point) {
    // Document, view and focus control are used unchecked: OnLButtonDown calls this only after it
    // has found all three.
    CPictureView *view = document->m_pPictureView;
    CPictureCtrl *focus = view->GetFocusCtrl();
    const RECT &d = focus->displayRect;
    const int dw = d.right - d.left, dh = d.bottom - d.top;
    if (dw == 0 || dh == 0 || pictureRows <= 0 || playRate == 0.0f)
        return;
    const double fx = static_cast<double>(point.x - d.left) / dw;
    const double fy = static_cast<double>(point.y - d.top) / dh;
    // Integer division picks the row: 250 pixels down a picture 600 high with 6 rows gives 250 * 6
    // / 600 = 2.
    const int row = (point.y - d.top) * pictureRows / dh;
    if (fx < 0.0 || fx > 1.0 || fy < 0.0 || fy > 1.0)
        return;
    // Half way along row 2, at 4 seconds per row, rate 1 and an offset of 500 ms, this is 0.5 +
    // 2.5 * 4 = 10.5 seconds. OnTimer does the reverse, so the two formulas must change together.
    const double seconds = playOffset / 1000.0 + (fx + row) * secondsPerRow / playRate;
    CMediaPlayer &player = view->m_MediaPlayer;
    // The file is loaded and started only if nothing is playing; PlayFrom then moves to the
    // position in either case.
    if (!(player.GetState() & CMediaPlayer::kPlaying)) {
        player.m_nMediaKind = CMediaPlayer::kMusicKind;
        player.SetFileName(path);
        player.PlayFile();
    }
    player.PlayFrom(static_cast<long>(seconds * 1000.0));
    const int sourceHeight = picture.m_sourceSize.cy;
    // A row's height scaled from source to display: 100 pixels per row in a source 1200 high,
    // shown 600 high, gives 50. The cursor is two thirds as wide as high and starts a third of its
    // height left of the point, which centres it there.
    const int h = sourceHeight > 0 ? pixelsPerRow * dh / sourceHeight : 0;
    playCursorRect.left = point.x - (2 * h) / 6;
    playCursorRect.right = playCursorRect.left + (2 * h) / 3;
    playCursorRect.top = dh * row / pictureRows + d.top;
    playCursorRect.bottom = playCursorRect.top + h;
    if (playCursor.GetSafeHwnd())
        playCursor.MoveWindow(playCursorRect.left, playCursorRect.top, playCursorRect.right - playCursorRect.left,
                              playCursorRect.bottom - playCursorRect.top);
}

// A running timer is killed first. The small rectangle is a placeholder until a tick or a press
// works out the real one.
void CPictureCtrl::StartPlayCursor() {
    if (cursorTimer)
        KillTimer(cursorTimer);
    cursorTimer = GetSafeHwnd() ? SetTimer(kCursorTimer, kCursorPeriodMs, nullptr) : 0;
    playCursorRect = RECT{10, 10, 26, 26};
}

void CPictureCtrl::StopPlayCursor() {
    if (cursorTimer)
        KillTimer(cursorTimer);
    if (playCursor.GetSafeHwnd())
        playCursor.ShowWindow(SW_HIDE);
    cursorTimer = 0;
}

void CPictureCtrl::OnTimer(UINT_PTR nIDEvent) {
    CPictureView *view = document ? document->m_pPictureView : nullptr;
    // Both secondsPerRow and pictureRows are divisors below, so zero has to stop here.
    if (nIDEvent != kCursorTimer || !view || !picture.m_bitmap || secondsPerRow == 0.0f || pictureRows <= 0)
        return;
    const RECT &d = displayRect;
    // Milliseconds into the picture. At position 10500, offset 500 and rate 1 this is 10000; with
    // 4 seconds per row that is row 2 with 2000 ms left over, half way across.
    const double m = (view->m_MediaPlayer.GetPosition() - playOffset) * playRate;
    const int row = static_cast<int>(std::floor(m / 1000.0 / secondsPerRow));
    const double h = static_cast<double>(d.bottom - d.top) / pictureRows;
    RECT r{};
    r.top = static_cast<int>(std::floor(row * h)) + d.top;
    const double x = (m - row * secondsPerRow * 1000.0) * (d.right - d.left) / (1000.0 * secondsPerRow) + d.left;
    r.left = static_cast<int>(x - 2.0 * h / 6.0);
    r.right = static_cast<int>(r.left + 2.0 * h / 3.0);
    r.bottom = static_cast<int>(r.top + h);
    // Clamping comes after the size is set, so at a picture edge the cursor is cut short and not
    // shifted.
    r.right = std::min<int>(r.right, d.right - 1);
    r.bottom = std::min<int>(r.bottom, d.bottom - 1);
    r.left = std::max<int>(r.left, d.left);
    r.top = std::max<int>(r.top, d.top);
    playCursorRect = r;
    if (!playCursor.GetSafeHwnd())
        return;
    // Moved and painted before it is shown, so it doesn't appear at its former place.
    playCursor.MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top);
    playCursor.UpdateWindow();
    playCursor.ShowWindow(SW_SHOW);
}
