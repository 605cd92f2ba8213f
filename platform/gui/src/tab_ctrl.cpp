// The tab control over our own tab row, which can wrap its tabs into rows and lets the parent refuse a
// change of tab before it happens.
#include "tab_row.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QToolButton>

#include <algorithm>

namespace cvgui {

namespace {

// Added on both sides of the text, so it counts twice in a tab's width.
constexpr int kTextPadding = 12;
constexpr int kIconGap = 4;
// One arrow of the scroller.
constexpr int kArrowWidth = 18;

} // namespace

// The row does not act on the user's input by itself: clicks, keys and arrows are reported through
// the m_on... hooks, and the owner calls back to change the state. The scroller with its two
// arrows is a child widget that Relayout places and shows when needed.
TabRow::TabRow(QWidget *parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The control hears every move over it, as windows do, not only while a button is held.
    setMouseTracking(true);
    m_scroller = new QWidget(this);
    auto *layout = new QHBoxLayout(m_scroller);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const Qt::ArrowType arrow : {Qt::LeftArrow, Qt::RightArrow}) {
        auto *button = new QToolButton(m_scroller);
        button->setArrowType(arrow);
        // Otherwise a click on an arrow would take the keyboard focus away from the tabs.
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedWidth(kArrowWidth);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        const int step = arrow == Qt::LeftArrow ? -1 : 1;
        // Asks for the neighbouring position without moving there. With tab 2 shown first, the
        // left arrow asks for 1 and the right one for 3. The hook is tested at click time because
        // the owner sets it after construction.
        QObject::connect(button, &QToolButton::clicked, this, [this, step] {
            if (m_onScroll)
                m_onScroll(m_first + step);
        });
        layout->addWidget(button);
    }
    m_scroller->hide();
}

// Any value may be passed: Relayout brings it into the range that makes sense for the present
// width.
void TabRow::SetFirstShown(int index) {
    m_first = index;
    Relayout();
}

QRect TabRow::ScrollerRect() const {
    // isHidden tells whether the scroller itself was hidden, so the answer holds even while a
    // parent window is not shown.
    return m_scroller->isHidden() ? QRect() : m_scroller->geometry();
}

// The largest useful first tab: from there on, all tabs fit left of the arrows. It walks back from
// the last tab while there is room. For width 200 and five tabs of 60, the room is 164, then 104,
// then 44, so the walk stops at index 3.
int TabRow::LastFirst(int width) const {
    int room = width - 2 * kArrowWidth;
    int first = count();
    while (first > 0 && TabWidth(tab(first - 1)) <= room) {
        room -= TabWidth(tab(first - 1));
        --first;
    }
    // When even the last tab is wider than the room, the walk leaves `first` at count(); this
    // pulls it back to the last tab. An empty row gives 0.
    return std::min(first, std::max(0, count() - 1));
}

void TabRow::SetMultiRow(bool on) {
    if (m_multiRow == on)
        return;
    m_multiRow = on;
    Relayout();
}

// The pointer is kept, not the list, so the list must stay alive while it is set here. Icon size
// is part of the tab widths, hence the measuring anew.
void TabRow::SetImageList(const CImageList *images) {
    m_images = images;
    ForgetWidths();
    Relayout();
}

// -1 marks a width as not measured; TabWidth fills it in again at the next request.
void TabRow::ForgetWidths() {
    for (const Tab &t : m_tabs)
        t.width = -1;
}

void TabRow::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // Both changes can alter the text measurements that the cached widths rest on.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        ForgetWidths();
        Relayout();
    }
}

// An index past the end appends, and the place really used is returned.
int TabRow::Insert(int index, Tab tab) {
    const int at = std::clamp(index, 0, count());
    m_tabs.insert(m_tabs.begin() + at, std::move(tab));
    // Tabs from `at` onwards move up by one, so the indices follow their tabs: with tab 2 current,
    // inserting at 2 makes it 3. An index of -1 is below any `at` and stays.
    if (m_current >= at)
        ++m_current;
    if (m_focus >= at)
        ++m_focus;
    // The first tab becomes the current one.
    if (m_current < 0)
        m_current = m_focus = 0;
    Relayout();
    return at;
}

// Later tabs move down by one and the indices follow: with tab 4 current, removing tab 1 leaves 3
// current. An index outside the row is ignored.
void TabRow::Remove(int index) {
    if (index < 0 || index >= count())
        return;
    m_tabs.erase(m_tabs.begin() + index);
    // Removing the current tab leaves no tab selected, as the platform's control does.
    if (m_current == index)
        m_current = -1;
    else if (m_current > index)
        --m_current;
    if (m_focus == index)
        m_focus = -1;
    else if (m_focus > index)
        --m_focus;
    Relayout();
}

void TabRow::Clear() {
    m_tabs.clear();
    m_current = m_focus = -1;
    Relayout();
}

// An index outside the row clears the selection. The keyboard focus follows the current tab. A
// full layout is needed because the row holding the current tab moves to the bottom. No hook is
// called, so telling the parent is left to the caller.
void TabRow::SetCurrent(int index) {
    m_current = index >= 0 && index < count() ? index : -1;
    m_focus = m_current;
    Relayout();
}

// Moves the focus mark without changing the current tab. Positions do not depend on it, so a
// repaint is enough.
void TabRow::SetFocusIndex(int index) {
    if (index >= 0 && index < count()) {
        m_focus = index;
        update();
    }
}

// The taller of text and icon decides: a 16 pixel font with 24 pixel icons gives 24 + 8 = 32.
int TabRow::RowHeight() const {
    int icon = 0;
    if (m_images)
        icon = m_images->GetImageSize().height();
    return std::max(fontMetrics().height(), icon) + 8;
}

// Measured once and then cached in the tab, so whoever changes a tab's text, image or the font
// must set its width to -1. A text of 40 pixels with an icon 16 wide gives 40 + 24 + 16 + 4 = 84.
int TabRow::TabWidth(const Tab &tab) const {
    if (tab.width >= 0)
        return tab.width;
    int width = fontMetrics().horizontalAdvance(tab.text) + 2 * kTextPadding;
    // An image index outside the list adds no width; paintEvent uses the same test, so space and
    // icon agree.
    if (m_images && tab.image >= 0 && tab.image < m_images->GetImageCount())
        width += m_images->GetImageSize().width() + kIconGap;
    tab.width = width;
    return width;
}

// Rows of tabs for a width: wrapped when multi-row, else one row.
int TabRow::LayoutHeight(int width) const {
    // An empty control still takes the height of one row.
    if (m_tabs.empty())
        return RowHeight();
    int rows = 1;
    int x = 0;
    for (const Tab &t : m_tabs) {
        const int w = TabWidth(t);
        // The same wrapping rule as in Relayout; the two must change together, or the height asked
        // for would not match the rows laid out. Three tabs of 60 in a width of 150 need two rows.
        // The `x > 0` test keeps a tab wider than the control from leaving an empty row before it.
        if (m_multiRow && x > 0 && x + w > width) {
            ++rows;
            x = 0;
        }
        x += w;
    }
    return rows * RowHeight();
}

// Computes the row and rectangle of each tab, the scroll position and the scroller from the tabs,
// the current index and the width. Changes to any of these have to end here, since painting and
// hit tests read the stored rectangles.
void TabRow::Relayout() {
    const int width = std::max(1, this->width());
    const int rowHeight = RowHeight();
    // Wrap into rows first.
    std::vector<std::vector<int>> rows(1);
    int x = 0;
    for (int i = 0; i < count(); ++i) {
        const int w = TabWidth(tab(i));
        if (m_multiRow && x > 0 && x + w > width) {
            rows.emplace_back();
            x = 0;
        }
        rows.back().push_back(i);
        x += w;
    }
    // The row of the current tab goes next to the pages (the bottom row); the rows keep their order
    // around it.
    int currentRow = static_cast<int>(rows.size()) - 1;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (std::find(rows[r].begin(), rows[r].end(), m_current) != rows[r].end())
            currentRow = static_cast<int>(r);
    }
    // How far the rows turn to bring the current one to the bottom. With three rows and the
    // current tab in row 0 the shift is 2, and rows 0, 1, 2 land at places 2, 0, 1.
    const int shift = static_cast<int>(rows.size()) - 1 - currentRow;
    // `rows` starts with one empty row, so an empty control has to be counted as 0 separately.
    m_rows = m_tabs.empty() ? 0 : static_cast<int>(rows.size());
    // A single row that does not fit scrolls by whole tabs: the tabs before the first shown lie left of
    // the row, and the scroller covers its right end.
    const bool scrolls = !m_multiRow && x > width;
    // Goes back to 0 once the tabs fit again, for example after the control is widened or tabs are
    // removed.
    m_first = scrolls ? std::clamp(m_first, 0, LastFirst(width)) : 0;
    int hidden = 0;
    for (int i = 0; i < m_first; ++i)
        hidden += TabWidth(tab(i));
    m_scroller->setGeometry(width - 2 * kArrowWidth, 0, 2 * kArrowWidth, rowHeight);
    m_scroller->setVisible(scrolls);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int place = (static_cast<int>(r) + shift) % static_cast<int>(rows.size());
        // Tabs before the first shown get negative positions: with tabs of 60 and m_first 1, the
        // left edges are -60, 0 and 60.
        int left = -hidden;
        for (int i : rows[r]) {
            Tab &t = tab(i);
            t.row = place;
            t.rect = QRect(left, place * rowHeight, TabWidth(t), rowHeight);
            left += t.rect.width();
        }
    }
    // The size hints depend on the widths and the row count, so a surrounding layout has to ask
    // for them again.
    updateGeometry();
    update();
}

QRect TabRow::tabRect(int index) const {
    return index >= 0 && index < count() ? tab(index).rect : QRect();
}

// Works on the rectangles of the last layout. Tabs scrolled off to the left lie at negative
// positions, where points inside the widget do not reach.
int TabRow::tabAt(QPoint pt) const {
    for (int i = 0; i < count(); ++i) {
        if (tab(i).rect.contains(pt))
            return i;
    }
    return -1;
}

int TabRow::RowCount() const {
    return m_rows;
}

QSize TabRow::sizeHint() const {
    int width = 0;
    for (const Tab &t : m_tabs)
        width += TabWidth(t);
    // A wrapped row has no width of its own, so the present width decides how many rows the height
    // must hold. A single row asks for the sum of its tabs.
    const int w = m_multiRow ? std::max(1, this->width()) : std::max(width, 1);
    return QSize(m_multiRow ? std::min(width, w) : w, LayoutHeight(w));
}

QSize TabRow::minimumSizeHint() const {
    // The width may shrink to nothing, since the tabs then wrap or scroll; the height is what the
    // present width needs.
    return QSize(0, LayoutHeight(std::max(1, width())));
}

void TabRow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const int before = m_rows;
    // A new width can change the wrapping, the scroll range and the place of the scroller.
    Relayout();
    if (before != m_rows)
        updateGeometry();
}

void TabRow::paintEvent(QPaintEvent *) {
    QStylePainter painter(this);
    // The current tab last, so that it stands over its neighbours.
    std::vector<int> order;
    for (int i = 0; i < count(); ++i) {
        if (i != m_current)
            order.push_back(i);
    }
    if (m_current >= 0)
        order.push_back(m_current);
    for (int i : order) {
        const Tab &t = tab(i);
        QStyleOptionTab option;
        option.initFrom(this);
        option.rect = t.rect;
        option.text = t.text;
        option.shape = QTabBar::RoundedNorth;
        // initFrom copies the state of the whole widget, so with focus on the row each tab would
        // be drawn focused. Both flags are cleared and then set for the one tab they belong to.
        option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        if (i == m_current)
            option.state |= QStyle::State_Selected;
        if (i == m_focus && hasFocus())
            option.state |= QStyle::State_HasFocus;
        // Judged by position, so in a scrolled row the first tab shown counts as the beginning,
        // not tab 0.
        const bool first = t.rect.left() == 0;
        // The tab ends its row when the next index lies in a different row or does not exist.
        const bool last = i + 1 >= count() || tab(i + 1).row != t.row;
        option.position = first && last ? QStyleOptionTab::OnlyOneTab
                          : first       ? QStyleOptionTab::Beginning
                          : last        ? QStyleOptionTab::End
                                        : QStyleOptionTab::Middle;
        if (m_images && t.image >= 0 && t.image < m_images->GetImageCount()) {
            option.icon = m_images->GetIcon(t.image);
            option.iconSize = m_images->GetImageSize();
        }
        painter.drawControl(QStyle::CE_TabBarTab, option);
    }
    // Runs after the tabs with the same painter, so the owner's drawing lies on top of them.
    if (m_onPainted)
        m_onPainted(painter);
}

// A right press is reported anywhere in the row, while a left press counts just on a tab other
// than the current one. m_current is not touched here: the owner decides in m_onPick whether the
// change happens.
void TabRow::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::RightButton) {
        if (m_onRightClick)
            m_onRightClick();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    const int index = tabAt(event->position().toPoint());
    if (index >= 0 && index != m_current && m_onPick)
        m_onPick(index);
}

// A click is reported on release over a tab, including the current one, and so comes after any
// change of tab made by the press.
void TabRow::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && tabAt(event->position().toPoint()) >= 0 && m_onClick)
        m_onClick();
}

void TabRow::keyPressEvent(QKeyEvent *event) {
    int step = 0;
    if (event->key() == Qt::Key_Left)
        step = -1;
    else if (event->key() == Qt::Key_Right)
        step = 1;
    if (step == 0 || count() == 0) {
        // Other keys go to the base class, which leaves them unaccepted so that a parent widget
        // can handle them.
        QWidget::keyPressEvent(event);
        return;
    }
    // Steps from the current tab and stops at the ends, where `next` equals the current tab and
    // nothing is reported. With no current tab, either arrow key picks tab 0.
    const int next = std::clamp(m_current + step, 0, count() - 1);
    if (next != m_current && m_onPick)
        m_onPick(next);
}

} // namespace cvgui

// --- CTabCtrl -------------------------------------------------------------------------------------------

QWidget *CTabCtrl::CreateHostWidget(QWidget *parent) {
    auto *row = new cvgui::TabRow(parent);
    row->SetMultiRow((GetStyle() & TCS_MULTILINE) != 0);
    // The hooks may fire after the control object is gone or has a different widget. `alive` must
    // be tested first, because GetWidget() already uses `this`. The comparison with `row` then
    // drops calls from a row that is no longer the control's.
    row->m_onPick = [this, row, alive = QPointer<QObject>(GetLifetimeContext())](int index) {
        if (alive && GetWidget() == row)
            Pick(index);
    };
    const auto notify = [this, row, alive = QPointer<QObject>(GetLifetimeContext())](UINT code) {
        if (!alive || GetWidget() != row)
            return;
        NMHDR hdr{GetSafeHwnd(), GetDlgCtrlID(), code};
        SendNotify(&hdr);
    };
    row->m_onRightClick = [notify] { notify(NM_RCLICK); };
    row->m_onClick = [notify] { notify(NM_CLICK); };
    // The left arrow asks for -1 when the first tab is already shown; cast to WORD that would
    // become 65535, so it is dropped. Scrolling goes through WM_HSCROLL, which gives message
    // handlers of the control a chance to see it; DefWindowProc then moves the row.
    row->m_onScroll = [this, row, alive = QPointer<QObject>(GetLifetimeContext())](int first) {
        if (alive && GetWidget() == row && first >= 0)
            SendMessage(WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(first)), 0);
    };
    row->m_onPainted = [this, row, alive = QPointer<QObject>(GetLifetimeContext())](QPainter &painter) {
        if (!alive || GetWidget() != row)
            return;
        // The painter belongs to the running paint event, so the device context made from it is
        // good for the length of this call.
        CDC dc(&painter, row->font());
        PaintOverTabs(dc);
    };
    return row;
}

// The user's choice: the parent may keep the current tab.
void CTabCtrl::Pick(int index) {
    cvgui::TabRow *row = GetTabRow();
    NMHDR hdr{GetSafeHwnd(), GetDlgCtrlID(), TCN_SELCHANGING};
    // A nonzero answer to TCN_SELCHANGING refuses the change. With no current tab there is nothing
    // to leave, so the parent is not asked.
    if (row->currentIndex() >= 0 && SendNotify(&hdr) != 0)
        return;
    // Must precede TCN_SELCHANGE, so that a parent that calls GetCurSel in its handler gets the
    // new tab.
    row->SetCurrent(index);
    hdr.code = TCN_SELCHANGE;
    SendNotify(&hdr);
}

BOOL CTabCtrl::Create(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID) {
    return CWnd::Create(nullptr, nullptr, dwStyle, rect, pParentWnd, nID);
}

// Null while there is no host widget or when it is not a TabRow, so callers that can run at such a
// time have to check.
cvgui::TabRow *CTabCtrl::GetTabRow() const {
    return dynamic_cast<cvgui::TabRow *>(GetWidget());
}

LONG CTabCtrl::InsertItem(int nItem, LPCWSTR lpszItem) {
    // The mask names the text alone, so the -1 and 0 passed for image and data are not read.
    return InsertItem(TCIF_TEXT, nItem, lpszItem, -1, 0);
}

LONG CTabCtrl::InsertItem(int nItem, LPCWSTR lpszItem, int nImage) {
    return InsertItem(TCIF_TEXT | TCIF_IMAGE, nItem, lpszItem, nImage, 0);
}

// The other overloads end here. The change itself is made in DefWindowProc, reached by a message,
// so a window procedure overridden in a derived class sees it first.
LONG CTabCtrl::InsertItem(UINT nMask, int nItem, LPCWSTR lpszItem, int nImage, LPARAM lParam) {
    TCITEMW item;
    item.mask = nMask;
    // pszText is not const, hence the local copy. InsertTabItem turns the text into a QString, so
    // the copy need not outlive the message.
    std::u16string text = lpszItem ? lpszItem : u"";
    item.pszText = text.data();
    item.iImage = nImage;
    item.lParam = lParam;
    // Going through INT_PTR keeps the sign of a negative index; DefWindowProc undoes the casts in
    // reverse, so -1 arrives as -1 and is refused.
    return static_cast<LONG>(SendMessage(TCM_INSERTITEMW, static_cast<WPARAM>(static_cast<INT_PTR>(nItem)),
                                         reinterpret_cast<LPARAM>(&item)));
}

BOOL CTabCtrl::GetItem(int nItem, TCITEMW *pTabCtrlItem) const {
    // SendMessage is not a const method, so the const getters cast to reach it.
    return static_cast<BOOL>(const_cast<CTabCtrl *>(this)->SendMessage(
        TCM_GETITEMW, static_cast<WPARAM>(static_cast<INT_PTR>(nItem)), reinterpret_cast<LPARAM>(pTabCtrlItem)));
}

BOOL CTabCtrl::SetItem(int nItem, const TCITEMW *pTabCtrlItem) {
    return static_cast<BOOL>(SendMessage(TCM_SETITEMW, static_cast<WPARAM>(static_cast<INT_PTR>(nItem)),
                                         reinterpret_cast<LPARAM>(pTabCtrlItem)));
}

BOOL CTabCtrl::DeleteItem(int nItem) {
    return static_cast<BOOL>(SendMessage(TCM_DELETEITEM, static_cast<WPARAM>(static_cast<INT_PTR>(nItem)), 0));
}

BOOL CTabCtrl::DeleteAllItems() {
    return static_cast<BOOL>(SendMessage(TCM_DELETEALLITEMS, 0, 0));
}

int CTabCtrl::GetItemCount() const {
    return static_cast<int>(const_cast<CTabCtrl *>(this)->SendMessage(TCM_GETITEMCOUNT, 0, 0));
}

int CTabCtrl::GetCurSel() const {
    return static_cast<int>(const_cast<CTabCtrl *>(this)->SendMessage(TCM_GETCURSEL, 0, 0));
}

int CTabCtrl::SetCurSel(int nItem) {
    return static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(static_cast<INT_PTR>(nItem)), 0));
}

void CTabCtrl::SetCurFocus(int nItem) {
    SendMessage(TCM_SETCURFOCUS, static_cast<WPARAM>(static_cast<INT_PTR>(nItem)), 0);
}

int CTabCtrl::GetCurFocus() const {
    return static_cast<int>(const_cast<CTabCtrl *>(this)->SendMessage(TCM_GETCURFOCUS, 0, 0));
}

int CTabCtrl::HitTest(TCHITTESTINFO *pHitTestInfo) const {
    return static_cast<int>(
        const_cast<CTabCtrl *>(this)->SendMessage(TCM_HITTEST, 0, reinterpret_cast<LPARAM>(pHitTestInfo)));
}

// Read straight from the row, without a message; 0 when there is no row.
int CTabCtrl::GetScrollerPos() const {
    const cvgui::TabRow *row = GetTabRow();
    return row ? row->FirstShown() : 0;
}

BOOL CTabCtrl::GetScrollerRect(LPRECT lpRect) const {
    const cvgui::TabRow *row = GetTabRow();
    const QRect r = row ? row->ScrollerRect() : QRect();
    // An empty rectangle means the scroller is hidden. The caller's rectangle is then left as it
    // was.
    if (!lpRect || r.isEmpty())
        return FALSE;
    *lpRect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    return TRUE;
}

int CTabCtrl::GetRowCount() const {
    return static_cast<int>(const_cast<CTabCtrl *>(this)->SendMessage(TCM_GETROWCOUNT, 0, 0));
}

BOOL CTabCtrl::GetItemRect(int nItem, LPRECT lpRect) const {
    return static_cast<BOOL>(const_cast<CTabCtrl *>(this)->SendMessage(
        TCM_GETITEMRECT, static_cast<WPARAM>(static_cast<INT_PTR>(nItem)), reinterpret_cast<LPARAM>(lpRect)));
}

void CTabCtrl::SetImageList(CImageList *pImageList) {
    SendMessage(TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(pImageList));
}

// The buffer holds 255 characters and a terminator, so a longer tab text comes back cut. An
// invalid index gives an empty string.
std::u16string CTabCtrl::GetItemText(int nItem) const {
    std::u16string text(256, u'\0');
    TCITEMW item;
    item.mask = TCIF_TEXT;
    item.pszText = text.data();
    item.cchTextMax = static_cast<int>(text.size());
    if (!GetItem(nItem, &item))
        return {};
    // Drops the unused rest of the 256 characters, which would otherwise stay in the string as
    // nulls.
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

namespace {

// The tab-row messages that carry an item, one each; an index outside the row fails as the messages do.
LRESULT InsertTabItem(cvgui::TabRow &row, int index, const TCITEMW *item) {
    if (!item || index < 0)
        return -1;
    cvgui::TabRow::Tab tab;
    if ((item->mask & TCIF_TEXT) && item->pszText)
        tab.text = QString::fromStdU16String(item->pszText);
    if (item->mask & TCIF_IMAGE)
        tab.image = item->iImage;
    if (item->mask & TCIF_PARAM)
        tab.data = item->lParam;
    return row.Insert(index, std::move(tab));
}

LRESULT GetTabItem(const cvgui::TabRow &row, int index, TCITEMW *item) {
    if (!item || index < 0 || index >= row.count())
        return FALSE;
    const cvgui::TabRow::Tab &tab = row.tab(index);
    // The test for a positive size also protects the subtraction below: with 0, the cast of -1
    // would give a huge length.
    if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0) {
        // Copied as far as the buffer goes, always terminated.
        const std::u16string text = tab.text.toStdU16String();
        // One place is kept for the terminator: "Settings" with cchTextMax 5 is copied as "Sett"
        // and a null.
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(item->cchTextMax - 1));
        std::copy_n(text.begin(), n, item->pszText);
        item->pszText[n] = 0;
    }
    if (item->mask & TCIF_IMAGE)
        item->iImage = tab.image;
    if (item->mask & TCIF_PARAM)
        item->lParam = tab.data;
    return TRUE;
}

LRESULT SetTabItem(cvgui::TabRow &row, int index, const TCITEMW *item) {
    if (!item || index < 0 || index >= row.count())
        return FALSE;
    cvgui::TabRow::Tab &tab = row.tab(index);
    // Owners set every tab's look after each change of the file; laying the row out again only when a
    // tab's text or picture changed keeps that linear in the number of tabs.
    bool changed = false;
    if (item->mask & TCIF_TEXT) {
        // A null text with TCIF_TEXT set empties the tab's text; without the flag the text is left
        // alone.
        QString text = item->pszText ? QString::fromStdU16String(item->pszText) : QString();
        changed = changed || text != tab.text;
        tab.text = std::move(text);
    }
    if (item->mask & TCIF_IMAGE) {
        changed = changed || item->iImage != tab.image;
        tab.image = item->iImage;
    }
    // The owner's data is not drawn or measured, so it does not count as a change.
    if (item->mask & TCIF_PARAM)
        tab.data = item->lParam;
    if (changed) {
        // The cached width has to be dropped before the layout, which would otherwise reuse the
        // old one.
        tab.width = -1;
        row.Relayout();
    }
    return TRUE;
}

// Returns the tab's index, or -1 with TCHT_NOWHERE for a point beside the tabs. The point is in
// the row's own coordinates.
LRESULT HitTestTabs(const cvgui::TabRow &row, TCHITTESTINFO *info) {
    if (!info)
        return -1;
    const int hit = row.tabAt(QPoint(info->pt.x, info->pt.y));
    info->flags = hit >= 0 ? TCHT_ONITEM : TCHT_NOWHERE;
    return hit;
}

// QRect's right and bottom are the last pixels inside, while a RECT ends one past them: a tab at 0
// with width 60 has right() 59 and gives 60. For tabs scrolled off to the left the values are
// negative.
LRESULT TabItemRect(const cvgui::TabRow &row, int index, RECT *rect) {
    if (!rect || index < 0 || index >= row.count())
        return FALSE;
    const QRect r = row.tabRect(index);
    *rect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    return TRUE;
}

} // namespace

// The tab messages take effect here, whether they come from the methods above or were sent
// directly. Until the host widget exists, they go to the base class.
LRESULT CTabCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    cvgui::TabRow *row = GetTabRow();
    if (!row)
        return CWnd::DefWindowProc(message, wParam, lParam);
    const auto index = static_cast<int>(static_cast<INT_PTR>(wParam));
    // Meaningful just for messages that carry an index in wParam; the others do not look at it.
    const bool valid = index >= 0 && index < row->count();
    switch (message) {
    case TCM_INSERTITEMW:
        // Passed on without the `valid` test, since an index equal to the count is a proper place
        // to insert.
        return InsertTabItem(*row, index, reinterpret_cast<const TCITEMW *>(lParam));
    case TCM_GETITEMW:
        return GetTabItem(*row, index, reinterpret_cast<TCITEMW *>(lParam));
    case TCM_SETITEMW:
        return SetTabItem(*row, index, reinterpret_cast<const TCITEMW *>(lParam));
    case TCM_DELETEITEM:
        if (!valid)
            return FALSE;
        row->Remove(index);
        return TRUE;
    case TCM_DELETEALLITEMS:
        row->Clear();
        return TRUE;
    case TCM_GETITEMCOUNT:
        return row->count();
    case TCM_GETCURSEL:
        return row->currentIndex();
    case TCM_SETCURSEL: {
        if (!valid)
            return -1;
        // Read before SetCurrent overwrites it, as the message returns the tab selected before.
        // Unlike Pick, this sends no notifications, so a change made by the program cannot be
        // refused by the parent.
        const int previous = row->currentIndex();
        row->SetCurrent(index);
        return previous;
    }
    case TCM_GETCURFOCUS:
        return row->focusIndex();
    case TCM_SETCURFOCUS:
        if (valid)
            row->SetFocusIndex(index);
        return 0;
    case TCM_HITTEST:
        return HitTestTabs(*row, reinterpret_cast<TCHITTESTINFO *>(lParam));
    case TCM_GETROWCOUNT:
        return row->RowCount();
    case TCM_GETITEMRECT:
        return TabItemRect(*row, index, reinterpret_cast<RECT *>(lParam));
    case TCM_SETIMAGELIST:
        row->SetImageList(reinterpret_cast<const CImageList *>(lParam));
        return 0;
    case WM_STYLECHANGED:
        // The wrapping flag is held in the row, so it is read again from the style after a change;
        // SetMultiRow does nothing when it is the same.
        row->SetMultiRow((GetStyle() & TCS_MULTILINE) != 0);
        return 0;
    case WM_HSCROLL:
        // The high word carries the first tab to show, as packed by the m_onScroll hook. A value
        // too large is brought into range by Relayout. Other scroll codes are taken without
        // effect.
        if (LOWORD(wParam) == SB_THUMBPOSITION)
            row->SetFirstShown(HIWORD(wParam));
        return 0;
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}
