// Edit, combo box, progress bar, slider, spin button and status bar windows.
#include "cvplatformgui/simple_controls.h"
#include "cvplatformgui/dialogs.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMetaObject>
#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimeEdit>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// Has the view flushed from the event loop after the model changes, on whatever thread: one refresh for a
// burst of changes, and none once the view (which owns the refresh record) is gone.
template <typename Model, typename View, typename Refresh>
int RefreshOnChange(Model &model, View *view, const std::shared_ptr<Refresh> &refresh) {
    // The observer holds a weak reference, so it does not prolong the life of the record and can
    // tell when the view is gone. The returned id is what RemoveChangeObserver needs later.
    std::weak_ptr<Refresh> weak = refresh;
    return model.AddChangeObserver([view, weak](const auto &) {
        std::shared_ptr<Refresh> pending = weak.lock();
        // exchange lets just the first change of a burst through: it finds false and queues a
        // flush, while later ones find true and return until Flush clears the flag.
        if (!pending || pending->scheduled.exchange(true))
            return;
        QMetaObject::invokeMethod(
            qApp,
            [view, weak] {
                // The view may go away between queuing and running, so the record is locked again
                // before the raw view pointer is used.
                if (std::shared_ptr<Refresh> r = weak.lock())
                    view->Flush();
            },
            Qt::QueuedConnection);
    });
}

// WM_COMMAND carries the control id in the low word, the notification code in the high word and
// the control's handle in lParam. SendMessage returns after the parent has handled it, so callers
// must have their state up to date first.
void NotifyParent(CWnd *wnd, UINT code) {
    if (CWnd *parent = wnd->GetParent())
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(wnd->GetDlgCtrlID()), static_cast<WORD>(code)),
                            reinterpret_cast<LPARAM>(wnd->GetSafeHwnd()));
}

// The low and the high word of a message parameter as signed 16-bit values.
int LowShort(std::uintptr_t v) {
    // The cast through short restores the sign: a word of 0xFFFE becomes -2, not 65534.
    return static_cast<short>(LOWORD(v));
}
int HighShort(std::uintptr_t v) {
    return static_cast<short>(HIWORD(v));
}

// Each value is cut to its low 16 bits, so larger positions or limits do not survive the packing.
LRESULT PackShorts(int low, int high) {
    return static_cast<LRESULT>(MAKELPARAM(static_cast<WORD>(low), static_cast<WORD>(high)));
}

} // namespace

// --- CEdit ----------------------------------------------------------------------------------------------

QWidget *CEdit::CreateHostWidget(QWidget *parent) {
    auto *edit = new QLineEdit(parent);
    const DWORD style = GetStyle();
    edit->setReadOnly((style & ES_READONLY) != 0);
    if (style & ES_PASSWORD)
        edit->setEchoMode(QLineEdit::Password);
    // textChanged also fires for text set by code, so SetWindowText sends EN_CHANGE too. The
    // comparison with GetWidget drops signals from a line edit that is no longer this control's
    // window.
    QObject::connect(edit, &QLineEdit::textChanged, GetLifetimeContext(), [this, edit] {
        if (GetWidget() == edit)
            NotifyParent(this, EN_CHANGE);
    });
    return edit;
}

BOOL CEdit::Create(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID) {
    if (!CWnd::Create(nullptr, nullptr, dwStyle, rect, pParentWnd, nID))
        return FALSE;
    cvgui::SetControlId(GetWidget(), nID);
    return TRUE;
}

QLineEdit *CEdit::GetEdit() const {
    return qobject_cast<QLineEdit *>(GetWidget());
}

void CEdit::SetWindowText(LPCWSTR lpszString) {
    if (QLineEdit *edit = GetEdit())
        edit->setText(QString::fromStdU16String(lpszString ? lpszString : u""));
}

std::u16string CEdit::GetWindowText() const {
    QLineEdit *edit = GetEdit();
    return edit ? edit->text().toStdU16String() : std::u16string();
}

// The setters send messages instead of touching the widget, so a caller of the method and a sender
// of the raw message share the code in DefWindowProc.
void CEdit::SetLimitText(UINT nMax) {
    SendMessage(EM_LIMITTEXT, nMax, 0);
}

void CEdit::SetSel(int nStartChar, int nEndChar) {
    SendMessage(EM_SETSEL, static_cast<WPARAM>(nStartChar), static_cast<LPARAM>(nEndChar));
}

BOOL CEdit::SetReadOnly(BOOL bReadOnly) {
    return static_cast<BOOL>(SendMessage(EM_SETREADONLY, bReadOnly ? 1 : 0, 0));
}

LRESULT CEdit::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    QLineEdit *edit = GetEdit();
    switch (message) {
    case EM_LIMITTEXT:
        // 0 is the largest limit there is.
        if (edit)
            edit->setMaxLength(wParam == 0 || wParam > INT_MAX ? INT_MAX : static_cast<int>(wParam));
        return 0;
    case EM_SETSEL: {
        if (!edit)
            return 0;
        // The start arrives in an unsigned parameter; going through INT_PTR brings a negative
        // value back.
        const auto start = static_cast<int>(static_cast<INT_PTR>(wParam));
        const auto end = static_cast<int>(lParam);
        const int length = static_cast<int>(edit->text().size());
        if (start < 0) {
            edit->deselect();
            return 0;
        }
        // A negative end means the end of the text, and the two ends may come in either order. In
        // a text of five characters, (2, -1) selects three from position 2, and (4, 1) gives from
        // 4 and to 1, which selects three from position 1.
        const int from = std::min(start, length);
        const int to = end < 0 ? length : std::min(end, length);
        edit->setSelection(std::min(from, to), std::abs(to - from));
        return 0;
    }
    case EM_SETREADONLY:
        if (!edit)
            return 0;
        edit->setReadOnly(wParam != 0);
        // Keeps the style bits in step with the widget, as CreateHostWidget reads ES_READONLY from
        // them when a widget is made.
        ModifyStyle(wParam ? 0 : ES_READONLY, wParam ? ES_READONLY : 0);
        return 1;
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

// --- CComboBoxView --------------------------------------------------------------------------------------

CComboBoxView::CComboBoxView(CComboBox &combo) : m_combo(combo) {}

// The view refers to the model without owning it, so the model must outlive the view.
// StopObserving may run twice here; m_observing makes the second call do nothing.
CComboBoxView::~CComboBoxView() {
    if (GetWidget())
        DestroyWindow();
    StopObserving();
}

void CComboBoxView::StopObserving() {
    if (m_observing) {
        m_combo.RemoveChangeObserver(m_observer);
        m_observing = false;
    }
}

// Observing ends before the widget goes, so model changes during or after the teardown no longer
// queue a refresh for this view.
BOOL CComboBoxView::DestroyWindow() {
    StopObserving();
    return CWnd::DestroyWindow();
}

QWidget *CComboBoxView::CreateHostWidget(QWidget *parent) {
    auto *box = new QComboBox(parent);
    // CBS_DROPDOWNLIST has the bits of both CBS_SIMPLE and CBS_DROPDOWN, so it serves as the mask
    // for the type. Comparing whole values keeps a drop-down list from passing as an editable box.
    const DWORD type = GetStyle() & CBS_DROPDOWNLIST;
    if (type == CBS_DROPDOWN || type == CBS_SIMPLE) {
        box->setEditable(true);
        // What the user types stays in the edit field; the history is the owner's to keep.
        box->setInsertPolicy(QComboBox::NoInsert);
        // Only the user's typing: texts set from code or by choosing an entry send no notice.
        QObject::connect(box->lineEdit(), &QLineEdit::textEdited, GetLifetimeContext(), [this, box](const QString &) {
            if (!m_syncing && GetWidget() == box)
                NotifyParent(this, CBN_EDITCHANGE);
        });
    }
    // Sorting is done in the model, so indices mean the same in the model and in the widget.
    if (GetStyle() & CBS_SORT)
        m_combo.SetSorted(TRUE);
    // A dialog run again makes the view anew over the same model: one observer serves.
    StopObserving();
    m_observer = RefreshOnChange(m_combo, this, m_refresh);
    m_observing = true;
    // activated comes from a user's choice and not from setCurrentIndex. The model takes the new
    // selection before the parent is told, so a handler that reads GetCurSel gets the new entry.
    QObject::connect(box, QOverload<int>::of(&QComboBox::activated), GetLifetimeContext(), [this, box](int index) {
        if (m_syncing || GetWidget() != box)
            return;
        m_combo.SetCurSel(index);
        NotifyParent(this, CBN_SELENDOK);
        NotifyParent(this, CBN_SELCHANGE);
    });
    return box;
}

BOOL CComboBoxView::Create(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID) {
    if (!CWnd::Create(nullptr, nullptr, dwStyle, rect, pParentWnd, nID))
        return FALSE;
    cvgui::SetControlId(GetWidget(), nID);
    // The model may have been filled before the window existed, so the first fill is done at once
    // and not left to a change notice.
    Flush();
    return TRUE;
}

QComboBox *CComboBoxView::GetComboWidget() const {
    return qobject_cast<QComboBox *>(GetWidget());
}

BOOL CComboBoxView::HasEditField() const {
    const QComboBox *box = GetComboWidget();
    return box && box->isEditable();
}

// Just an editable box has a text of its own to set; for a plain drop-down list the base class
// takes the text and the selection stays.
void CComboBoxView::SetWindowText(LPCWSTR lpszString) {
    QComboBox *box = GetComboWidget();
    if (box && box->isEditable())
        box->setEditText(QString::fromStdU16String(lpszString ? lpszString : u""));
    else
        CWnd::SetWindowText(lpszString);
}

std::u16string CComboBoxView::GetWindowText() const {
    const QComboBox *box = GetComboWidget();
    return box ? box->currentText().toStdU16String() : std::u16string();
}

// The number is kept in the widget's maxVisibleItems, where GetMinVisible reads it back. Values
// below 1 are refused.
BOOL CComboBoxView::SetMinVisibleItems(int iMinVisible) {
    QComboBox *box = GetComboWidget();
    if (!box || iMinVisible < 1)
        return FALSE;
    box->setMaxVisibleItems(iMinVisible);
    return TRUE;
}

int CComboBoxView::GetMinVisible() const {
    const QComboBox *box = GetComboWidget();
    return box ? box->maxVisibleItems() : 0;
}

// Combo lists are short: the list is rebuilt from the model rather than replayed change by change, so
// that changes made while a refresh was queued cannot be applied twice.
void CComboBoxView::Flush() {
    // Cleared before the model is read, so a change that arrives from here on queues another
    // refresh. Clearing it afterwards could lose a change made after the copy.
    m_refresh->scheduled = false;
    QComboBox *box = GetComboWidget();
    if (!box)
        return;
    QStringList texts;
    int current = -1;
    {
        // One lock covers the count, the texts and the selection, so they belong together even if
        // another thread changes the model. It is released before the widget is touched.
        auto lock = m_combo.Lock();
        const int count = m_combo.GetCount();
        for (int i = 0; i < count; ++i) {
            std::u16string text;
            m_combo.GetLBText(i, text);
            texts.push_back(QString::fromStdU16String(text));
        }
        current = m_combo.GetCurSel();
    }
    // While this is set, the handlers connected in CreateHostWidget ignore what the widget
    // reports, so a refresh is not written back to the model or sent to the parent.
    m_syncing = true;
    // Without a selection the edit field keeps what it holds, as a refresh of the list must not wipe it.
    const QString edited = box->currentText();
    // The list is rebuilt only if a text or the count differs, so a mere change of selection
    // leaves the entries alone.
    bool same = box->count() == texts.size();
    for (int i = 0; same && i < box->count(); ++i)
        same = box->itemText(i) == texts[i];
    if (!same) {
        box->clear();
        box->addItems(texts);
    }
    // Refilling an empty QComboBox can select an entry by itself, so after a rebuild the model's
    // index is set again, even when it is -1.
    if (!same || box->currentIndex() != current)
        box->setCurrentIndex(current);
    // Setting index -1 empties the edit field. If the user had typed "abc" and an entry was then
    // added to the model, this puts "abc" back.
    if (current < 0 && box->isEditable() && box->currentText() != edited)
        box->setEditText(edited);
    m_syncing = false;
}

// --- CListBoxView ---------------------------------------------------------------------------------------

CListBoxView::CListBoxView(CListBox &list) : m_list(list) {}

CListBoxView::~CListBoxView() {
    if (GetWidget())
        DestroyWindow();
    StopObserving();
}

// Safe to repeat, as the flag is cleared with the first removal. CreateHostWidget relies on this
// to drop an earlier observer before adding a new one.
void CListBoxView::StopObserving() {
    if (m_observing) {
        m_list.RemoveChangeObserver(m_observer);
        m_observing = false;
    }
}

BOOL CListBoxView::DestroyWindow() {
    StopObserving();
    return CWnd::DestroyWindow();
}

QWidget *CListBoxView::CreateHostWidget(QWidget *parent) {
    auto *list = new QListWidget(parent);
    const DWORD style = GetStyle();
    // When both styles are set, LBS_EXTENDEDSEL wins; with neither, one row at a time can be
    // selected.
    list->setSelectionMode((style & LBS_EXTENDEDSEL)   ? QAbstractItemView::ExtendedSelection
                           : (style & LBS_MULTIPLESEL) ? QAbstractItemView::MultiSelection
                                                       : QAbstractItemView::SingleSelection);
    if (style & LBS_SORT)
        m_list.SetSorted(TRUE);
    StopObserving();
    m_observer = RefreshOnChange(m_list, this, m_refresh);
    m_observing = true;
    // The signal does not say which rows changed, so the state of the whole list is copied to the
    // model. That happens under one lock, and the parent is told after it is released, so its
    // handler does not run with the model locked.
    QObject::connect(list, &QListWidget::itemSelectionChanged, GetLifetimeContext(), [this, list] {
        if (m_syncing || GetWidget() != list)
            return;
        {
            auto lock = m_list.Lock();
            for (int i = 0; i < list->count(); ++i)
                m_list.SetSel(i, list->item(i)->isSelected() ? TRUE : FALSE);
        }
        NotifyParent(this, LBN_SELCHANGE);
    });
    return list;
}

BOOL CListBoxView::Create(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID) {
    if (!CWnd::Create(nullptr, nullptr, dwStyle, rect, pParentWnd, nID))
        return FALSE;
    cvgui::SetControlId(GetWidget(), nID);
    Flush();
    return TRUE;
}

QListWidget *CListBoxView::GetListWidget() const {
    return qobject_cast<QListWidget *>(GetWidget());
}

// Rebuilt from the model, as the combo box is: changes made while a refresh was queued are not applied
// twice.
void CListBoxView::SetHorizontalExtent(int cxExtent) {
    // A negative extent is stored as 0. The value does not size anything here: Qt shows the scroll
    // bar whenever the rows are too wide.
    m_horizontalExtent = std::max(cxExtent, 0);
    if (QListWidget *list = GetListWidget())
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void CListBoxView::Flush() {
    // Cleared first for the same reason as in the combo box: a change made during the copy must be
    // able to queue another refresh.
    m_refresh->scheduled = false;
    QListWidget *list = GetListWidget();
    if (!list)
        return;
    QStringList texts;
    std::vector<bool> selected;
    {
        auto lock = m_list.Lock();
        const int count = m_list.GetCount();
        for (int i = 0; i < count; ++i) {
            std::u16string text;
            m_list.GetText(i, text);
            texts.push_back(QString::fromStdU16String(text));
            // Comparing with 1 makes any other result, such as an error code, count as not
            // selected.
            selected.push_back(m_list.GetSel(i) == 1);
        }
    }
    m_syncing = true;
    bool same = list->count() == texts.size();
    for (int i = 0; same && i < list->count(); ++i)
        same = list->item(i)->text() == texts[i];
    if (!same) {
        list->clear();
        list->addItems(texts);
    }
    // The selection is written even when the texts were equal, because a change may concern the
    // selection alone. The widget now has as many rows as were copied, so the index into selected
    // stays in range.
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setSelected(selected[static_cast<std::size_t>(i)]);
    m_syncing = false;
}

// --- CProgressCtrl --------------------------------------------------------------------------------------

QWidget *CProgressCtrl::CreateHostWidget(QWidget *parent) {
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 100);
    // A new QProgressBar stands one below its minimum, meaning no progress yet. Setting 0 gives it
    // a real position from the start.
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

BOOL CProgressCtrl::Create(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID) {
    return CWnd::Create(nullptr, nullptr, dwStyle, rect, pParentWnd, nID);
}

QProgressBar *CProgressCtrl::GetProgressBar() const {
    return qobject_cast<QProgressBar *>(GetWidget());
}

void CProgressCtrl::SetRange(short nLower, short nUpper) {
    SendMessage(PBM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(nLower), static_cast<WORD>(nUpper)));
}

void CProgressCtrl::SetRange32(int nLower, int nUpper) {
    // The lower limit is widened with its sign before it goes into the unsigned parameter, so a
    // value like -5 comes out unchanged in DefWindowProc.
    SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(static_cast<INT_PTR>(nLower)), nUpper);
}

void CProgressCtrl::GetRange(int &nLower, int &nUpper) const {
    PBRANGE range;
    // SendMessage is not const, but this message just reads the limits, so the cast does not
    // change the control.
    const_cast<CProgressCtrl *>(this)->SendMessage(PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&range));
    nLower = range.iLow;
    nUpper = range.iHigh;
}

int CProgressCtrl::SetPos(int nPos) {
    return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(static_cast<INT_PTR>(nPos)), 0));
}

int CProgressCtrl::GetPos() const {
    return static_cast<int>(const_cast<CProgressCtrl *>(this)->SendMessage(PBM_GETPOS, 0, 0));
}

int CProgressCtrl::OffsetPos(int nPos) {
    return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(static_cast<INT_PTR>(nPos)), 0));
}

int CProgressCtrl::SetStep(int nStep) {
    return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(static_cast<INT_PTR>(nStep)), 0));
}

int CProgressCtrl::StepIt() {
    return static_cast<int>(SendMessage(PBM_STEPIT, 0, 0));
}

// Sets the position kept inside the range; returns the previous one.
int CProgressCtrl::Place(int pos) {
    QProgressBar *bar = GetProgressBar();
    if (!bar)
        return 0;
    // A bar that Qt has reset holds a value below its minimum; callers are told the minimum
    // instead.
    const int previous = bar->value() < bar->minimum() ? bar->minimum() : bar->value();
    // QProgressBar ignores a value outside its range, so without the clamp an overshoot would not
    // move the bar. In a range of 0 to 100 at 90, an offset of 20 asks for 110, sets 100 and
    // returns 90.
    bar->setValue(std::clamp(pos, bar->minimum(), std::max(bar->minimum(), bar->maximum())));
    return previous;
}

LRESULT CProgressCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    QProgressBar *bar = GetProgressBar();
    const auto wInt = static_cast<int>(static_cast<INT_PTR>(wParam));
    switch (message) {
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
        if (!bar)
            return 0;
        // The old limits are returned as two 16-bit words, the minimum in the low one, so wider
        // limits set by PBM_SETRANGE32 do not fit; PBM_GETRANGE reports them in full.
        const LRESULT previous = PackShorts(bar->minimum(), bar->maximum());
        // PBM_SETRANGE carries two unsigned 16-bit limits.
        const int low = message == PBM_SETRANGE ? LOWORD(static_cast<std::uintptr_t>(lParam)) : wInt;
        const int high =
            message == PBM_SETRANGE ? HIWORD(static_cast<std::uintptr_t>(lParam)) : static_cast<int>(lParam);
        // Read before the range changes, because QProgressBar resets itself when its value falls
        // outside the new limits. The old position is then fitted into the new range.
        const int pos = bar->value();
        // Limits in the wrong order collapse to the lower one: 50 and 10 give the range 50 to 50.
        bar->setRange(low, std::max(low, high));
        bar->setValue(std::clamp(pos, bar->minimum(), bar->maximum()));
        return previous;
    }
    case PBM_GETRANGE: {
        if (!bar)
            return 0;
        if (auto *range = reinterpret_cast<PBRANGE *>(lParam))
            *range = PBRANGE{bar->minimum(), bar->maximum()};
        // wParam picks the limit returned, nonzero for the low one. The structure in lParam is
        // optional and gets both.
        return wParam ? bar->minimum() : bar->maximum();
    }
    case PBM_SETPOS:
        return Place(wInt);
    case PBM_DELTAPOS:
        return bar ? Place(std::max(bar->value(), bar->minimum()) + wInt) : 0;
    case PBM_GETPOS:
        return bar ? std::max(bar->value(), bar->minimum()) : 0;
    // The step is kept in this object and not in the bar, so it does not depend on the widget and
    // may be negative.
    case PBM_SETSTEP: {
        const int previous = m_step;
        m_step = wInt;
        return previous;
    }
    case PBM_STEPIT: {
        if (!bar)
            return 0;
        const int current = std::max(bar->value(), bar->minimum());
        // Added in 64 bits, so a large step cannot overflow before the comparison with the
        // maximum.
        const long long next = static_cast<long long>(current) + m_step;
        const int range = bar->maximum() - bar->minimum();
        // Passing the maximum wraps round and keeps the excess. With limits 20 and 120, position
        // 115 and step 10, next is 125, and (125 - 20) % 100 is 5, giving 25. Landing exactly on
        // 120 does not wrap. The test on range avoids a division by zero, and a step below the
        // minimum is clamped.
        if (next > bar->maximum() && range > 0)
            bar->setValue(bar->minimum() + static_cast<int>((next - bar->minimum()) % range));
        else
            bar->setValue(static_cast<int>(std::clamp<long long>(next, bar->minimum(), bar->maximum())));
        return current;
    }
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

// --- CSliderCtrl ----------------------------------------------------------------------------------------

QWidget *CSliderCtrl::CreateHostWidget(QWidget *parent) {
    auto *slider = new QSlider((GetStyle() & TBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
    slider->setRange(0, 100);
    slider->setTracking(true);
    // Covers keys and clicks beside the thumb. An increasing value is reported as "down", as
    // trackbar messages have it. Dragging is left to the two connections below, so other actions
    // return.
    QObject::connect(slider, &QAbstractSlider::actionTriggered, GetLifetimeContext(), [this, slider](int action) {
        WORD code;
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            code = TB_LINEDOWN;
            break;
        case QAbstractSlider::SliderSingleStepSub:
            code = TB_LINEUP;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = TB_PAGEDOWN;
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = TB_PAGEUP;
            break;
        case QAbstractSlider::SliderToMinimum:
            code = TB_TOP;
            break;
        case QAbstractSlider::SliderToMaximum:
            code = TB_BOTTOM;
            break;
        default:
            return;
        }
        // The action is reported before the slider moves: report the position it is going to.
        QMetaObject::invokeMethod(
            GetLifetimeContext(),
            [this, slider, code] {
                // This runs later from the event loop, when the slider may have been replaced. The
                // pointer is compared before it is used.
                if (GetWidget() != slider)
                    return;
                Scroll(code, slider->value());
                Scroll(TB_ENDTRACK, slider->value());
            },
            Qt::QueuedConnection);
    });
    QObject::connect(slider, &QAbstractSlider::sliderMoved, GetLifetimeContext(),
                     [this](int pos) { Scroll(TB_THUMBTRACK, pos); });
    // A drag ends with the final position and then TB_ENDTRACK, so a parent that acts only at the
    // end of a movement gets the same closing code as for keys and clicks.
    QObject::connect(slider, &QAbstractSlider::sliderReleased, GetLifetimeContext(), [this, slider] {
        Scroll(TB_THUMBPOSITION, slider->value());
        Scroll(TB_ENDTRACK, slider->value());
    });
    return slider;
}

void CSliderCtrl::Scroll(WORD code, int pos) {
    CWnd *parent = GetParent();
    if (!parent || !GetWidget())
        return;
    // Just the two thumb codes carry a position, cut to 16 bits. For the other codes the parent
    // has to ask the slider, and GetPos gives the full value in any case.
    const bool thumb = code == TB_THUMBTRACK || code == TB_THUMBPOSITION;
    parent->SendMessage((GetStyle() & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL,
                        MAKEWPARAM(code, thumb ? static_cast<WORD>(pos) : 0), reinterpret_cast<LPARAM>(GetSafeHwnd()));
}

BOOL CSliderCtrl::Create(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID) {
    return CWnd::Create(nullptr, nullptr, dwStyle, rect, pParentWnd, nID);
}

QSlider *CSliderCtrl::GetSlider() const {
    return qobject_cast<QSlider *>(GetWidget());
}

int CSliderCtrl::GetPos() const {
    return static_cast<int>(const_cast<CSliderCtrl *>(this)->SendMessage(TBM_GETPOS, 0, 0));
}

void CSliderCtrl::SetPos(int nPos) {
    SendMessage(TBM_SETPOS, TRUE, nPos);
}

void CSliderCtrl::SetRange(int nMin, int nMax, BOOL bRedraw) {
    // The minimum goes first, and Qt lifts the maximum if it would lie below. Going from 0..100 to
    // 200..300 passes through 200..200 and ends at 200..300.
    SendMessage(TBM_SETRANGEMIN, FALSE, nMin);
    SendMessage(TBM_SETRANGEMAX, bRedraw, nMax);
}

int CSliderCtrl::GetRangeMin() const {
    return static_cast<int>(const_cast<CSliderCtrl *>(this)->SendMessage(TBM_GETRANGEMIN, 0, 0));
}

int CSliderCtrl::GetRangeMax() const {
    return static_cast<int>(const_cast<CSliderCtrl *>(this)->SendMessage(TBM_GETRANGEMAX, 0, 0));
}

LRESULT CSliderCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    QSlider *slider = GetSlider();
    if (!slider)
        return CWnd::DefWindowProc(message, wParam, lParam);
    const auto value = static_cast<int>(lParam);
    // Positions and limits set by code notify nobody.
    const QSignalBlocker quiet(slider);
    switch (message) {
    case TBM_GETPOS:
        return slider->value();
    case TBM_GETRANGEMIN:
        return slider->minimum();
    case TBM_GETRANGEMAX:
        return slider->maximum();
    case TBM_SETPOS:
        slider->setValue(value);
        return 0;
    // Here both limits come as unsigned 16-bit words, unlike the two separate messages, which
    // carry a full int. A high limit below the low one is raised to it.
    case TBM_SETRANGE:
        slider->setRange(
            LOWORD(static_cast<std::uintptr_t>(lParam)),
            std::max<int>(LOWORD(static_cast<std::uintptr_t>(lParam)), HIWORD(static_cast<std::uintptr_t>(lParam))));
        return 0;
    case TBM_SETRANGEMIN:
        slider->setMinimum(value);
        return 0;
    case TBM_SETRANGEMAX:
        slider->setMaximum(value);
        return 0;
    case TBM_SETTICFREQ:
        slider->setTickInterval(static_cast<int>(wParam));
        // QSlider draws no ticks by default, so setting a frequency also turns them on.
        slider->setTickPosition(QSlider::TicksBelow);
        return 0;
    case TBM_SETPAGESIZE: {
        const int previous = slider->pageStep();
        slider->setPageStep(value);
        return previous;
    }
    case TBM_SETLINESIZE: {
        const int previous = slider->singleStep();
        slider->setSingleStep(value);
        return previous;
    }
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

// --- CSpinButtonCtrl ------------------------------------------------------------------------------------

// The arrows and the keys go through the window, which asks the parent before the position moves.
class CvSpinBox : public QSpinBox {
public:
    CvSpinBox(CSpinButtonCtrl *owner, QWidget *parent)
        : QSpinBox(parent), owner_(owner), alive_(owner->GetLifetimeContext()) {}
    // The base class is not called: Step changes the position and sets the box itself. alive_
    // turns null when the owner's lifetime context is destroyed, and it is tested before owner_ is
    // touched.
    void stepBy(int steps) override {
        if (alive_ && owner_->GetWidget() == this)
            owner_->Step(steps);
    }

protected:
    // QSpinBox would switch off an arrow at a limit. Keeping both on means the parent is still
    // asked there, and Step does the clamping.
    StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }

private:
    CSpinButtonCtrl *owner_;
    QPointer<QObject> alive_;
};

QWidget *CSpinButtonCtrl::CreateHostWidget(QWidget *parent) {
    auto *box = new CvSpinBox(this, parent);
    // The lower limit may be the larger number, which reverses the arrows. Qt needs an ordered
    // range, so the direction is kept in the members and applied in Step.
    box->setRange(std::min(m_lower, m_upper), std::max(m_lower, m_upper));
    box->setValue(m_pos);
    // With keyboard tracking off, a typed number is reported when the entry is finished and not
    // after each digit, so m_pos does not take half-typed values.
    box->setKeyboardTracking(false);
    QObject::connect(box, QOverload<int>::of(&QSpinBox::valueChanged), GetLifetimeContext(),
                     [this](int value) { m_pos = value; });
    return box;
}

BOOL CSpinButtonCtrl::Create(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID) {
    return CWnd::Create(nullptr, nullptr, dwStyle, rect, pParentWnd, nID);
}

QSpinBox *CSpinButtonCtrl::GetSpinBox() const {
    return qobject_cast<QSpinBox *>(GetWidget());
}

void CSpinButtonCtrl::Step(int steps) {
    // With lower 100 and upper 0, one step up from 50 gives a delta of -1 and the position 49,
    // that is, toward the upper limit.
    const int direction = m_upper < m_lower ? -1 : 1;
    NMUPDOWN nm;
    nm.hdr = NMHDR{GetSafeHwnd(), GetDlgCtrlID(), UDN_DELTAPOS};
    nm.iPos = m_pos;
    nm.iDelta = steps * direction;
    CWnd *parent = GetParent();
    // A nonzero answer refuses the step. The parent may also change iDelta in the structure, and
    // the line that moves the position uses whatever it holds afterwards.
    if (parent && parent->SendMessage(WM_NOTIFY, GetDlgCtrlID(), reinterpret_cast<LPARAM>(&nm)) != 0)
        return;
    const int low = std::min(m_lower, m_upper);
    const int high = std::max(m_lower, m_upper);
    m_pos = static_cast<int>(std::clamp<long long>(static_cast<long long>(m_pos) + nm.iDelta, low, high));
    if (QSpinBox *box = GetSpinBox()) {
        // m_pos is already right, so the box is updated without its valueChanged signal.
        const QSignalBlocker quiet(box);
        box->setValue(m_pos);
    }
}

// Brings the position inside the limits after either has changed. The members are the authority
// and work without a widget; CreateHostWidget hands them to a new box.
void CSpinButtonCtrl::ApplyRange() {
    const int low = std::min(m_lower, m_upper);
    const int high = std::max(m_lower, m_upper);
    m_pos = std::clamp(m_pos, low, high);
    if (QSpinBox *box = GetSpinBox()) {
        const QSignalBlocker quiet(box);
        box->setRange(low, high);
        box->setValue(m_pos);
    }
}

void CSpinButtonCtrl::SetRange(short nLower, short nUpper) {
    // The upper limit goes in the low word and the lower limit in the high word, which is the
    // order UDM_SETRANGE unpacks.
    SendMessage(UDM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(nUpper), static_cast<WORD>(nLower)));
}

void CSpinButtonCtrl::SetRange32(int nLower, int nUpper) {
    SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(static_cast<INT_PTR>(nLower)), nUpper);
}

void CSpinButtonCtrl::GetRange32(int &nLower, int &nUpper) const {
    const_cast<CSpinButtonCtrl *>(this)->SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&nLower),
                                                     reinterpret_cast<LPARAM>(&nUpper));
}

int CSpinButtonCtrl::SetPos(int nPos) {
    return static_cast<int>(SendMessage(UDM_SETPOS32, 0, nPos));
}

DWORD CSpinButtonCtrl::GetPos() const {
    return static_cast<DWORD>(const_cast<CSpinButtonCtrl *>(this)->SendMessage(UDM_GETPOS, 0, 0));
}

int CSpinButtonCtrl::GetPos32(BOOL *lpbError) const {
    return static_cast<int>(
        const_cast<CSpinButtonCtrl *>(this)->SendMessage(UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(lpbError)));
}

LRESULT CSpinButtonCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case UDM_SETRANGE:
        m_upper = LowShort(static_cast<std::uintptr_t>(lParam));
        m_lower = HighShort(static_cast<std::uintptr_t>(lParam));
        ApplyRange();
        return 0;
    case UDM_GETRANGE:
        return PackShorts(m_upper, m_lower);
    case UDM_SETRANGE32:
        m_lower = static_cast<int>(static_cast<INT_PTR>(wParam));
        m_upper = static_cast<int>(lParam);
        ApplyRange();
        return 0;
    case UDM_GETRANGE32:
        if (auto *low = reinterpret_cast<int *>(wParam))
            *low = m_lower;
        if (auto *high = reinterpret_cast<int *>(lParam))
            *high = m_upper;
        return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
        const int previous = m_pos;
        m_pos = message == UDM_SETPOS ? LowShort(static_cast<std::uintptr_t>(lParam)) : static_cast<int>(lParam);
        // ApplyRange clamps the new position. In a range of 0 to 100 at 20, setting 150 stores 100
        // and returns 20.
        ApplyRange();
        return message == UDM_SETPOS ? PackShorts(previous, 0) : previous;
    }
    case UDM_GETPOS: {
        // The high word flags a position that does not fit in 16 signed bits: 40000 sets it to 1,
        // and the low word then holds only part of the number. UDM_GETPOS32 has no such limit.
        const bool outside16 = m_pos < SHRT_MIN || m_pos > SHRT_MAX;
        return PackShorts(m_pos, outside16 ? 1 : 0);
    }
    case UDM_GETPOS32:
        if (auto *error = reinterpret_cast<BOOL *>(lParam))
            *error = FALSE;
        return m_pos;
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

// --- CStatusBar -----------------------------------------------------------------------------------------

// --- Static control ----------------------------------------------------------------------------------

CStatic::CStatic() = default;
CStatic::~CStatic() = default;

QWidget *CStatic::CreateHostWidget(QWidget *parent) {
    auto *label = new QLabel(parent);
    // Without this QLabel would guess the format, and text that looks like markup would be
    // rendered instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    return label;
}

BOOL CStatic::Create(LPCWSTR lpszText, DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID) {
    if (!CWnd::Create(nullptr, nullptr, dwStyle, rect, pParentWnd, nID))
        return FALSE;
    SetWindowText(lpszText ? lpszText : u"");
    return TRUE;
}

// The text goes both to the base class and to the label, and null counts as empty text.
void CStatic::SetWindowText(LPCWSTR lpszString) {
    CWnd::SetWindowText(lpszString);
    if (auto *label = qobject_cast<QLabel *>(GetWidget()))
        label->setText(QString::fromStdU16String(lpszString ? lpszString : u""));
}

void CStatic::SetIcon(const QIcon &icon) {
    // The control keeps its own copy, replacing an earlier one, and Invalidate asks for a repaint
    // with it.
    m_icon = std::make_unique<QIcon>(icon);
    Invalidate();
}

void CStatic::SetBitmap(const QImage &bitmap) {
    m_bitmap = std::make_unique<QImage>(bitmap);
    Invalidate();
}

QWidget *CStatusBar::CreateHostWidget(QWidget *parent) {
    auto *bar = new QStatusBar(parent);
    bar->setSizeGripEnabled(false);
    // In a main window the bar takes the reserved place at the bottom, and the window lays it out
    // and owns it.
    if (auto *main = qobject_cast<QMainWindow *>(parent))
        main->setStatusBar(bar);
    return bar;
}

BOOL CStatusBar::Create(CWnd *pParentWnd, DWORD dwStyle, UINT nID) {
    return CWnd::Create(nullptr, nullptr, dwStyle, RECT{}, pParentWnd, nID);
}

QStatusBar *CStatusBar::GetStatusBar() const {
    return qobject_cast<QStatusBar *>(GetWidget());
}

BOOL CStatusBar::SetIndicators(const UINT *lpIDArray, int nIDCount) {
    QStatusBar *bar = GetStatusBar();
    // A null array is accepted only with a count of 0, which removes all panes. The checks come
    // before the old panes are deleted, so a refused call leaves them as they were.
    if (!bar || nIDCount < 0 || (nIDCount > 0 && !lpIDArray))
        return FALSE;
    for (Pane &pane : m_panes)
        delete pane.label.data();
    m_panes.clear();
    for (int i = 0; i < nIDCount; ++i) {
        auto *label = new QLabel(bar);
        label->setTextFormat(Qt::PlainText);
        // The first pane takes the spare width on the left; the rest are permanent widgets, which
        // Qt keeps at the right.
        if (i == 0)
            bar->addWidget(label, 1);
        else
            bar->addPermanentWidget(label);
        m_panes.push_back(Pane{lpIDArray[i], label});
    }
    return TRUE;
}

int CStatusBar::CommandToIndex(UINT nIDFind) const {
    for (std::size_t i = 0; i < m_panes.size(); ++i) {
        if (m_panes[i].id == nIDFind)
            return static_cast<int>(i);
    }
    return -1;
}

UINT CStatusBar::GetItemID(int nIndex) const {
    // An index out of range gives 0, so 0 cannot be told from a pane whose id is 0.
    return nIndex >= 0 && nIndex < GetCount() ? m_panes[static_cast<std::size_t>(nIndex)].id : 0;
}

BOOL CStatusBar::SetPaneText(int nIndex, LPCWSTR lpszNewText, BOOL bUpdate) {
    // The label pointer is tested as well as the index, because it turns null if Qt has deleted
    // the label along with the bar.
    if (nIndex < 0 || nIndex >= GetCount() || !m_panes[static_cast<std::size_t>(nIndex)].label)
        return FALSE;
    QLabel *label = m_panes[static_cast<std::size_t>(nIndex)].label;
    label->setText(QString::fromStdU16String(lpszNewText ? lpszNewText : u""));
    // repaint draws at once, so the text appears even if the caller goes on working without
    // returning to the event loop.
    if (bUpdate)
        label->repaint();
    return TRUE;
}

std::u16string CStatusBar::GetPaneText(int nIndex) const {
    if (nIndex < 0 || nIndex >= GetCount() || !m_panes[static_cast<std::size_t>(nIndex)].label)
        return {};
    return m_panes[static_cast<std::size_t>(nIndex)].label->text().toStdU16String();
}

void CStatusBar::GetItemRect(int nIndex, LPRECT lpRect) const {
    *lpRect = RECT{};
    if (nIndex < 0 || nIndex >= GetCount() || !m_panes[static_cast<std::size_t>(nIndex)].label)
        return;
    // QRect::right() and bottom() name the last pixel inside, while a RECT ends one past it. A
    // label at x 10 with width 50 has right() 59 and gets 60.
    const QRect r = m_panes[static_cast<std::size_t>(nIndex)].label->geometry();
    *lpRect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

void CStatusBar::SetPaneWidth(int nIndex, int cxWidth) {
    if (nIndex >= 0 && nIndex < GetCount() && m_panes[static_cast<std::size_t>(nIndex)].label)
        m_panes[static_cast<std::size_t>(nIndex)].label->setMinimumWidth(cxWidth);
}

// --- Date and time picker ---

namespace {

// Milliseconds are left out. Fields that form no real date, such as month 0, give an invalid
// QDateTime, which SetTime uses as its check.
QDateTime ToQDateTime(const SYSTEMTIME &st) {
    return QDateTime(QDate(st.wYear, st.wMonth, st.wDay), QTime(st.wHour, st.wMinute, st.wSecond));
}

} // namespace

QWidget *CDateTimeCtrl::CreateHostWidget(QWidget *parent) {
    QDateTimeEdit *edit = m_bTimeFormat ? static_cast<QDateTimeEdit *>(new QTimeEdit(parent))
                                        : static_cast<QDateTimeEdit *>(new QDateEdit(parent));
    if (m_bTimeFormat)
        edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    else
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // The range is set explicitly because QDateTimeEdit by default starts in 1752, later than the
    // first year allowed here.
    edit->setDateTimeRange(QDateTime(QDate(1601, 1, 1), QTime(0, 0)),
                           QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59)));
    // Set before the signal is connected, so showing the initial value does not notify the parent.
    edit->setDateTime(ToQDateTime(m_value));
    QObject::connect(edit, &QDateTimeEdit::dateTimeChanged, GetLifetimeContext(), [this] { Changed(); });
    return edit;
}

BOOL CDateTimeCtrl::Create(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID) {
    // DTS_TIMEFORMAT has more than one bit, one of them shared with DTS_UPDOWN, so all of them
    // must match. The flag is set before CWnd::Create because CreateHostWidget picks the editor by
    // it.
    m_bTimeFormat = (dwStyle & DTS_TIMEFORMAT) == DTS_TIMEFORMAT;
    return CWnd::Create(nullptr, nullptr, dwStyle, rect, pParentWnd, nID);
}

QDateTimeEdit *CDateTimeCtrl::GetEdit() const {
    return qobject_cast<QDateTimeEdit *>(GetWidget());
}

DWORD CDateTimeCtrl::GetTime(SYSTEMTIME *pTime) const {
    if (pTime)
        *pTime = m_value;
    return GDT_VALID;
}

BOOL CDateTimeCtrl::SetTime(const SYSTEMTIME *pTime) {
    if (!pTime)
        return FALSE;
    const QDateTime value = ToQDateTime(*pTime);
    // An invalid date or time is refused before anything is stored, so the old value remains.
    if (!value.isValid())
        return FALSE;
    m_value = *pTime;
    if (QDateTimeEdit *edit = GetEdit()) {
        // With signals off, Changed does not run, so a time set by code sends no notice and
        // m_value stays exactly as passed in, milliseconds included.
        const QSignalBlocker quiet(edit);
        edit->setDateTime(value);
    }
    return TRUE;
}

void CDateTimeCtrl::Changed() {
    QDateTimeEdit *edit = GetEdit();
    if (!edit)
        return;
    // The picker edits only its own part; the other part of the value stays as it was set.
    if (m_bTimeFormat) {
        const QTime time = edit->time();
        m_value.wHour = static_cast<WORD>(time.hour());
        m_value.wMinute = static_cast<WORD>(time.minute());
        m_value.wSecond = static_cast<WORD>(time.second());
    } else {
        const QDate date = edit->date();
        m_value.wYear = static_cast<WORD>(date.year());
        m_value.wMonth = static_cast<WORD>(date.month());
        m_value.wDay = static_cast<WORD>(date.day());
        // Qt counts Monday as 1 to Sunday as 7, SYSTEMTIME counts Sunday as 0 to Saturday as 6.
        // The remainder turns 7 into 0 and leaves the other days alone.
        m_value.wDayOfWeek = static_cast<WORD>(date.dayOfWeek() % 7);
    }
    NMDATETIMECHANGE nm;
    nm.nmhdr = NMHDR{GetSafeHwnd(), static_cast<UINT_PTR>(GetDlgCtrlID()), DTN_DATETIMECHANGE};
    // The notice carries the whole value, not only the part edited. The structure lives on the
    // stack, which is enough as SendMessage returns after the parent has handled it; a parent that
    // needs it later must copy it.
    nm.st = m_value;
    if (CWnd *parent = GetParent())
        parent->SendMessage(WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&nm));
}
