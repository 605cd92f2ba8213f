// CCvRectTracker: the geometry of the crop and subregion rectangles over the focus picture's display.
#include "controls/cv_rect_tracker.h"

#include "controls/control_site.h"
#include "cvplatform/utf.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// Dragging the top or bottom edge grows the width, the left or right edge the height, alternately to both
// sides so that the rectangle stays roughly where it was; both trackers share the two toggles.
bool g_widthGrowsRight = false;
bool g_heightGrowsDown = false;

// Truncated toward zero, as the rectangle's integer coordinates are.
int Scaled(int value, float num, float den) {
    // For example, 50 scaled by 2 over 3 is 33.33 and gives 33. The divisor must not be zero;
    // AdjustRect returns before its first call when either aspect value is 0.
    return static_cast<int>(static_cast<float>(value) * num / den);
}

} // namespace

// Zero aspect values mean a free shape: AdjustRect then keeps the rectangle inside the picture but
// imposes no proportions.
void CCvRectTracker::Reset() {
    m_aspectA = 0.0f;
    m_aspectB = 0.0f;
    m_rect = RECT{0, 0, 0, 0};
}

// Works in three stages: away from negative coordinates, into the picture's display rectangle,
// then to the aspect ratio if one is set. The order matters, since the last stage computes from
// sides that are already limited.
void CCvRectTracker::AdjustRect(int nHandle, LPRECT r) {
    if (r->left < 0) {
        // When the whole rectangle is moved, the opposite side shifts too and the size stays: -5
        // to 95 becomes 0 to 100. When an edge is dragged, only that edge is cut.
        if (nHandle == hitMiddle)
            r->right += -r->left;
        r->left = 0;
    }
    if (r->top < 0) {
        if (nHandle == hitMiddle)
            r->bottom += -r->top;
        r->top = 0;
    }
    RECT display{};
    int pictureHeight = 0;
    if (!m_document || !m_document->GetFocusPictureBounds(display, pictureHeight)) {
        CRectTracker::AdjustRect(nHandle, r);
        return;
    }
    const int L = display.left, T = display.top, R = display.right, B = display.bottom;

    // The width is taken before any cut, so that a moved rectangle can get it back. With a display
    // from 100 to 500, a move to 420 to 520 gives 399 to 499. If the right edge itself is dragged,
    // the left one stays and the rectangle just gets narrower.
    const int w = r->right - r->left;
    if (r->left >= L) {
        if (r->right > R) {
            r->right = R - 1;
            if (nHandle != hitTopRight && nHandle != hitBottomRight && nHandle != hitRight)
                r->left = r->right - w;
            if (r->left < L)
                r->left = L;
        }
    } else {
        r->left = L + 1;
        if (nHandle != hitTopLeft && nHandle != hitBottomLeft && nHandle != hitLeft)
            r->right = r->left + w;
        if (r->right > R)
            r->right = R;
    }
    // The same for the height, except that the bottom may lie exactly on B, and a top exactly on T
    // is moved to T + 1.
    const int h = r->bottom - r->top;
    if (r->top > T) {
        if (r->bottom > B) {
            r->bottom = B;
            if (nHandle != hitBottomRight && nHandle != hitBottomLeft && nHandle != hitBottom)
                r->top = B - h;
            if (r->top < T)
                r->top = T;
        }
    } else {
        r->top = T + 1;
        if (nHandle != hitTopLeft && nHandle != hitTopRight && nHandle != hitTop)
            r->bottom = r->top + h;
        if (r->bottom > B)
            r->bottom = B;
    }

    if (m_aspectA == 0.0f || m_aspectB == 0.0f) {
        CRectTracker::AdjustRect(nHandle, r);
        return;
    }
    // Too small to shape: give it the least size first.
    if (r->right - r->left < 10) {
        r->right = r->left + 10;
        if (r->right > R) {
            r->right = R;
            r->left = R - 10;
        }
        return;
    }
    if (r->bottom - r->top < 10) {
        r->bottom = r->top + 10;
        if (r->bottom > B) {
            r->bottom = B;
            r->top = B - 10;
        }
        return;
    }
    // width : height = q : p
    const float p = m_landscape ? m_aspectB : m_aspectA;
    // hw is the height that suits the present width, wh the width that suits the present height.
    // With A = 3 and B = 2, a width of 300 gives hw = 200 in landscape and 450 otherwise.
    const float q = m_landscape ? m_aspectA : m_aspectB;
    const int hw = Scaled(r->right - r->left, p, q);
    const int wh = Scaled(r->bottom - r->top, q, p);
    if (r->left < L) {
        r->left = L + 1;
        r->right = r->left + wh;
    }
    if (r->right > R) {
        r->right = R;
        r->left = R - wh;
    }
    if (r->top < T) {
        r->top = T;
        r->bottom = T + hw;
    }
    if (r->bottom > B) {
        r->bottom = B;
        r->top = B - hw;
    }
    // At a corner the width leads and the height follows; on an edge, the dragged dimension leads.
    switch (nHandle) {
    case hitTopLeft:
    case hitTopRight:
        r->top = r->bottom - hw;
        if (r->top < T) {
            r->top = T;
            r->right = r->left + Scaled(r->bottom - T, q, p);
        }
        break;
    case hitBottomRight:
        r->bottom = r->top + hw;
        // If the height runs out of the picture, it is capped and the width is computed back from
        // it. At 3 : 2 with B = 300, a rectangle from (100, 200) with width 300 would end at 400;
        // it is cut to 300, leaving a height of 100 and so a width of 150.
        if (r->bottom > B) {
            r->bottom = B;
            r->right = r->left + Scaled(B - r->top, q, p);
        }
        break;
    case hitBottomLeft:
        r->bottom = r->top + hw;
        if (r->bottom > B) {
            r->bottom = B;
            r->left = r->right - Scaled(B - r->top, q, p);
        }
        break;
    case hitTop:
    case hitBottom: {
        if (g_widthGrowsRight)
            r->right = r->left + wh;
        else
            r->left = r->right - wh;
        // Flipped on each call, so over a drag the extra width goes to both sides in turn.
        g_widthGrowsRight = !g_widthGrowsRight;
        // The edge that moves with the width when the width meets a side of the picture.
        auto fitHeight = [&](int width) {
            if (nHandle == hitTop)
                r->top = r->bottom - Scaled(width, p, q);
            else
                r->bottom = r->top + Scaled(width, p, q);
        };
        // At 3 : 2, a height of 300 asks for a width of 450; from left = 100 with R = 400 only 300
        // fits, so fitHeight brings the height back to 200 by moving the dragged edge.
        if (r->right > R) {
            r->right = R;
            fitHeight(R - r->left);
        }
        if (r->left < L) {
            r->left = L;
            fitHeight(r->right - L);
        }
        break;
    }
    case hitRight:
    case hitLeft: {
        if (g_heightGrowsDown)
            r->bottom = r->top + hw;
        else
            r->top = r->bottom - hw;
        g_heightGrowsDown = !g_heightGrowsDown;
        // The counterpart of fitHeight: when the height meets the top or bottom of the picture,
        // the dragged side edge gives way.
        auto fitWidth = [&](int height) {
            if (nHandle == hitRight)
                r->right = r->left + Scaled(height, q, p);
            else
                r->left = r->right - Scaled(height, q, p);
        };
        if (r->top < T) {
            r->top = T;
            fitWidth(r->bottom - T);
        }
        if (r->bottom > B) {
            r->bottom = B;
            fitWidth(B - r->top);
        }
        break;
    }
    // Moving the whole rectangle needs no shaping here, as it does not change the proportions.
    default:
        break;
    }
}

// Clips the rectangle to the display, converts it to picture pixels and passes it to the document
// and the status bar. Without a shown picture it leaves m_rect alone and reports nothing.
void CCvRectTracker::OnChangedRect(const RECT &) {
    RECT display{};
    int pictureHeight = 0;
    if (!m_document || !m_document->GetFocusPictureBounds(display, pictureHeight))
        return;
    m_rect.left = std::max(m_rect.left, display.left);
    m_rect.right = std::min(m_rect.right, display.right);
    m_rect.top = std::max(m_rect.top, display.top);
    m_rect.bottom = std::min(m_rect.bottom, display.bottom);
    const int d = display.bottom - display.top;
    if (d == 0)
        return;
    // The display height is the scale for both axes, which presumes a display with the picture's
    // proportions. With a display 400 high and a picture of 1200, an offset of 100 is 0.25 and
    // gives 300. Only vertical fractions stop at 1: in a display 600 wide, the right edge is 1.5
    // and gives 1800. Adding 0.5 rounds to the nearest pixel.
    auto toPixels = [&](int offset, bool vertical) {
        double fraction = static_cast<double>(offset) / d;
        if (fraction < 0.0)
            fraction = 0.0;
        if (vertical && fraction > 1.0)
            fraction = 1.0;
        return static_cast<int>(fraction * pictureHeight + 0.5);
    };
    RECT tracked{toPixels(m_rect.left - display.left, false), toPixels(m_rect.top - display.top, true),
                 toPixels(m_rect.right - display.left, false), toPixels(m_rect.bottom - display.top, true)};
    // Clipping a rectangle that lies wholly outside the display can leave its sides in reverse
    // order; this swaps them.
    NormalizeRect(&tracked);
    m_document->SetTrackedRect(tracked);
    // Four integers of at most 11 characters, 5 separators and the terminator need 50 bytes, so
    // the text is not cut.
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d - %d,%d", static_cast<int>(tracked.left), static_cast<int>(tracked.top),
                  static_cast<int>(tracked.right), static_cast<int>(tracked.bottom));
    m_document->SetStatusText(cvplat::Utf8ToUtf16(text).c_str());
}
