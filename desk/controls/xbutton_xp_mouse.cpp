// CXButtonXP's mouse: the hover cell, the capitalisation gesture, presses that leave the button, the
// drag to a new place, and the match of the TAP view's typed text.
#include "controls/btn_rect_tracker.h"
#include "controls/xbutton_xp.h"
#include "cvstore/messages.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr UINT kArmCapitalization = 0x1000;
// A caption is rewritten from at most this many characters.
constexpr std::size_t kMaxCaption = 127;

// The kind-15 texts the status bar shows for the five letter cases.
const char *const kCaseTexts[] = {
    "A Reorganization of CVAP/TagBag Pane/Statusbar Messages/Capitalization/All lower case/Text as Help/Convert the "
    "label to all lower case",
    "A Reorganization of CVAP/TagBag Pane/Statusbar Messages/Capitalization/Sentence case/Text as Help/Convert the "
    "label to sentence case",
    "A Reorganization of CVAP/TagBag Pane/Statusbar Messages/Capitalization/Title case/Text as Help/Convert the label "
    "to title case",
    "A Reorganization of CVAP/TagBag Pane/Statusbar Messages/Capitalization/All words capitalized/Text as Help/Convert "
    "the label to capitalize all words",
    "A Reorganization of CVAP/TagBag Pane/Statusbar Messages/Capitalization/All upper case/Text as Help/Convert the "
    "label to all UPPER CASE",
};

// The position along an extent in tenths, 0 to 10 (a button too small to measure gives 0).
int Tenths(double offset, double extent) {
    if (!(extent > 0))
        return 0;
    return static_cast<int>(std::clamp(std::trunc(offset / extent * 10.0), 0.0, 10.0));
}

bool Inside(const RECT &rc, POINT pt) {
    return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

char16_t AsciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

char16_t AsciiUpper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// Whether the text from here is one of the small words that title case leaves in lower case.
bool StartsWithSmallWord(std::u16string_view rest) {
    for (std::u16string_view word : {u"the", u"or", u"and", u"of"}) {
        if (rest.size() < word.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < word.size() && same; ++i)
            same = AsciiLower(rest[i]) == word[i];
        if (same && (rest.size() == word.size() || rest[word.size()] == u' '))
            return true;
    }
    return false;
}

// Mode 1 lower case, 2 sentence case, 3 title case, 4 every word capitalised, 5 upper case. Only ASCII
// letters change.
std::u16string ApplyCase(std::u16string_view caption, int mode) {
    std::u16string out(caption.substr(0, std::min(caption.size(), kMaxCaption)));
    bool wordStart = true;
    for (std::size_t i = 0; i < out.size(); ++i) {
        char16_t &c = out[i];
        if (mode == 1)
            c = AsciiLower(c);
        else if (mode == 5)
            c = AsciiUpper(c);
        else if (wordStart && !(mode == 3 && StartsWithSmallWord(std::u16string_view(out).substr(i))))
            c = AsciiUpper(c);
        else
            c = AsciiLower(c);
        wordStart = c == u' ' && (mode == 3 || mode == 4);
    }
    return out;
}

} // namespace

const CvTapButtonState *CXButtonXP::TapState() const {
    return m_pDocument ? m_pDocument->GetTapButtonState() : nullptr;
}

void CXButtonXP::OnMouseMove(UINT nFlags, POINT point) {
    POINT screen = point;
    ClientToScreen(&screen);
    RECT button{}, parent{};
    GetWindowRect(&button);
    if (CWnd *p = GetParent())
        p->GetWindowRect(&parent);
    const int cx = Tenths(screen.x - button.left - 5, button.right - button.left - 10);
    const int cy = Tenths(button.bottom - screen.y - 5, button.bottom - button.top - 10);
    m_dXTenth = cx / 10.0;
    m_dYTenth = cy / 10.0;

    const bool shift = GetKeyState(VK_LSHIFT) < 0 || GetKeyState(VK_RSHIFT) < 0;
    if (m_nIndex >= 0 && shift && m_pDocument &&
        ((nFlags & kArmCapitalization) || (m_pDocument->GetHoverState() & kArmCapitalization)))
        Capitalize(m_dXTenth);

    const BOOL wasHover = m_bHover;
    if (Inside(button, screen) && Inside(parent, screen)) {
        if (m_pDocument) {
            const int cell = cx * 11 + cy;
            const int previous = m_pDocument->SetHoverCell(cell);
            const CvTapButtonState *tap = TapState();
            if (!(nFlags & MK_LBUTTON) && m_nIndex >= 0 && cell != previous && tap && tap->m_bCursorFeedback)
                SendMessage(WM_SETCURSOR, 0, 0);
        }
        m_bHover = TRUE;
    } else {
        LeaveButton(nFlags, point, screen, button, parent);
    }
    if (m_bHover != wasHover)
        Invalidate(TRUE);
    Default();
}

// Qt reports the mouse leaving instead of a move outside a captured button.
LRESULT CXButtonXP::OnMouseLeave(WPARAM, LPARAM) {
    if (!m_bHover)
        return 0;
    POINT screen{};
    GetCursorPos(&screen);
    POINT point = screen;
    ScreenToClient(&point);
    RECT button{}, parent{};
    GetWindowRect(&button);
    if (CWnd *p = GetParent())
        p->GetWindowRect(&parent);
    LeaveButton(GetKeyState(VK_LBUTTON) < 0 ? MK_LBUTTON : 0, point, screen, button, parent);
    Invalidate(TRUE);
    return 0;
}

void CXButtonXP::LeaveButton(UINT nFlags, POINT point, POINT screen, const RECT &button, const RECT &parent) {
    if (m_bLeftDown) {
        m_bToggled = !m_bToggled;
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        if (nFlags & MK_LBUTTON) {
            const int mode = m_pDocument ? m_pDocument->GetTabDragState() : 0;
            // The press has left the button: it is over either way, and may carry the button along.
            m_bLeftDown = FALSE;
            if (IsNodeRecord(m_nodeData) && m_bDragEnabled && mode != 3 && mode != 5)
                Drag(point, screen, button, parent);
        }
    }
    m_bHover = FALSE;
}

void CXButtonXP::Capitalize(double xTenth) {
    const int mode = xTenth < 0.2 ? 1 : xTenth < 0.4 ? 2 : xTenth < 0.6 ? 3 : xTenth < 0.8 ? 4 : 5;
    if (m_pDocument->GetCapitalizationMode() != mode) {
        m_pDocument->SetStatusText(CvDb_GetCVAP(CV_MSG_HELP, kCaseTexts[mode - 1]));
        m_pDocument->SetCapitalizationMode(mode);
    }
    const std::u16string caption = ApplyCase(GetWindowText(), mode);
    SetWindowText(caption.c_str());
}

void CXButtonXP::Drag(POINT point, POINT screen, const RECT &button, const RECT &parent) {
    m_ptDragStart = point;
    m_pDocument->SetDraggedItem(m_nodeData);

    // Where the button is held, kept inside it when the mouse already left it.
    const LONG width = button.right - button.left;
    const LONG height = button.bottom - button.top;
    const LONG dx = screen.x >= button.right ? width - 5 : screen.x < button.left ? 5 : screen.x - button.left;
    const LONG dy = screen.y >= button.bottom ? height - 5 : screen.y < button.top ? 5 : screen.y - button.top;

    const RECT start{button.left - parent.left, button.top - parent.top, button.right - parent.left,
                     button.bottom - parent.top};
    CWnd *host = GetParent();
    if (!host)
        return;
    auto tracker = std::make_unique<CBtnRectTracker>(&start, CRectTracker::dottedLine | CRectTracker::hatchedBorder |
                                                                 CRectTracker::resizeInside);
    tracker->m_pDocument = m_pDocument;
    m_pTracker = tracker.get();
    if (tracker->Track(host, POINT{start.left + dx, start.top + dy}, FALSE, nullptr)) {
        const RECT &to = tracker->m_rect;
        MoveWindow(to.left, to.top, to.right - to.left, to.bottom - to.top, TRUE);
        POINT cursor{};
        GetCursorPos(&cursor);
        PostMessage(WM_BUTTON_DROPPED, static_cast<WPARAM>(m_nIndex), PointParam(cursor));
    }
    m_pTracker = nullptr;
}

CWnd *CXButtonXP::FocusWithMatch() {
    m_bMatchMark = FALSE;
    const CvTapButtonState *tap = TapState();
    if (tap && tap->m_nGrowButton != m_nIndex) {
        const QString caption = QString::fromStdU16String(GetWindowText()).toLower();
        const QString typed = QString::fromStdU16String(tap->m_strTyped).toLower();
        m_bMatchMark = typed.size() <= caption.size() && caption.startsWith(typed) ? TRUE : FALSE;
    }
    return SetFocus();
}

// The button never holds the mouse (Qt's enter and leave events tell it where the mouse is), so there is
// no capture to let go of.
void CXButtonXP::CancelTracking() {
    if (m_bHover) {
        m_bHover = FALSE;
        m_bLeftDown = FALSE;
        Invalidate(FALSE);
        UpdateWindow();
    }
}
