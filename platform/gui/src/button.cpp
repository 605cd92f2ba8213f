// Buttons over QPushButton, QCheckBox and QRadioButton.
#include "cvplatformgui/buttons.h"
#include "cvplatformgui/dialogs.h"

#include <QCheckBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Strips the flag bits, so a style such as WS_CHILD | BS_AUTOCHECKBOX compares equal to plain
// BS_AUTOCHECKBOX in the type tests.
DWORD TypeOf(DWORD style) {
    return style & BS_TYPEMASK;
}

// These three types share one widget class, which is why BM_SETSTYLE may swap them on a live
// button. CreateHostWidget also gives a CvPushButton to other unlisted types, but those cannot be
// swapped later.
bool IsPushType(DWORD type) {
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_OWNERDRAW;
}

bool IsCheckType(DWORD type) {
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}

// A check box whose plain types (BS_CHECKBOX, BS_3STATE) leave the state to the owner, who sets it
// with BM_SETCHECK in answer to BN_CLICKED.
class CvCheckBox : public QCheckBox {
public:
    CvCheckBox(bool automatic, QWidget *parent) : QCheckBox(parent), automatic_(automatic) {}

protected:
    // Qt calls this during a click, before it emits clicked. Skipping the base call leaves the
    // check mark as it was, while the click still goes out as BN_CLICKED for the owner to answer.
    void nextCheckState() override {
        if (automatic_)
            QCheckBox::nextCheckState();
    }

private:
    bool automatic_;
};

// Like CvCheckBox: BS_RADIOBUTTON leaves the mark to the owner, BS_AUTORADIOBUTTON lets Qt move
// it.
class CvRadioButton : public QRadioButton {
public:
    CvRadioButton(bool automatic, QWidget *parent) : QRadioButton(parent), automatic_(automatic) {}

protected:
    void nextCheckState() override {
        if (automatic_)
            QRadioButton::nextCheckState();
    }

private:
    bool automatic_;
};

} // namespace

// A push button whose owner-drawn look is painted by its window's DrawItem.
class CvPushButton : public QPushButton {
public:
    // The widget can outlive its CButton. alive_ turns null when the owner's lifetime context is
    // destroyed, so owner_ may be followed only after alive_ has been tested.
    CvPushButton(CButton *owner, QWidget *parent)
        : QPushButton(parent), owner_(owner), alive_(owner->GetLifetimeContext()) {}

protected:
    void paintEvent(QPaintEvent *e) override {
        // The order matters: alive_ guards the two uses of owner_ after it. The style is read at
        // each paint, so a change to or from BS_OWNERDRAW shows at the next repaint without a new
        // widget.
        if (alive_ && owner_->GetWidget() == this && TypeOf(owner_->GetStyle()) == BS_OWNERDRAW)
            owner_->PaintOwnerDrawn(this);
        else
            QPushButton::paintEvent(e);
    }

private:
    CButton *owner_;
    QPointer<QObject> alive_;
};

BOOL CButton::Create(LPCWSTR lpszCaption, DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID) {
    if (!CWnd::Create(nullptr, nullptr, dwStyle, rect, pParentWnd, nID))
        return FALSE;
    // Has to follow the creation: SetWindowText writes into the widget and does nothing while
    // there is none.
    SetWindowText(lpszCaption);
    return TRUE;
}

// Picks the widget from the type bits, so the style must be set before this runs. BS_AUTO3STATE,
// for example, gives a check box with automatic_ true and three states; BS_3STATE gives three
// states that only the owner changes.
QWidget *CButton::CreateHostWidget(QWidget *parent) {
    const DWORD type = TypeOf(GetStyle());
    QAbstractButton *button;
    if (IsCheckType(type)) {
        auto *box = new CvCheckBox(type == BS_AUTOCHECKBOX || type == BS_AUTO3STATE, parent);
        box->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
        button = box;
    } else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
        button = new CvRadioButton(type == BS_AUTORADIOBUTTON, parent);
    } else {
        auto *push = new CvPushButton(this, parent);
        // The default button stays where the dialog put it; Qt would otherwise hand it to every push
        // button that takes the focus.
        push->setAutoDefault(false);
        button = push;
    }
    return button;
}

// The reverse of CreateHostWidget, for a widget that already exists: its class and properties give
// the type. Check boxes and radio buttons come out as the automatic types, since a plain Qt widget
// changes its own state.
DWORD CButton::StyleOfWidget(const QWidget *widget) const {
    DWORD type = BS_PUSHBUTTON;
    if (auto *box = qobject_cast<const QCheckBox *>(widget))
        type = box->isTristate() ? BS_AUTO3STATE : BS_AUTOCHECKBOX;
    else if (qobject_cast<const QRadioButton *>(widget))
        type = BS_AUTORADIOBUTTON;
    else if (auto *push = qobject_cast<const QPushButton *>(widget); push && push->isDefault())
        type = BS_DEFPUSHBUTTON;
    return CWnd::StyleOfWidget(widget) | type;
}

void CButton::PreSubclassWindow() {
    if (QAbstractButton *button = GetButton())
        Bind(button);
    // Runs once the widget is known, because the style's default flag has to be copied to Qt's
    // own.
    SyncDefault();
}

// Clicks reach the parent as BN_CLICKED; a dialog leaves the buttons that notify for themselves alone.
void CButton::Bind(QAbstractButton *button) {
    // Once per widget: a dialog run again makes its buttons' widgets anew, and those must notify too.
    if (button->property("cvButtonBound").toBool())
        return;
    button->setProperty("cvButtonBound", true);
    // CDialog::CreateDialogWidget skips buttons carrying this mark when it connects clicks, so a
    // button bound by then sends one WM_COMMAND and not two.
    button->setProperty("cvNotifies", true);
    // An id already on the widget wins. Otherwise the window's id is copied there, so that
    // FindControl can find the button.
    if (GetDlgCtrlID() && !cvgui::GetControlId(button))
        cvgui::SetControlId(button, GetDlgCtrlID());
    // The lifetime context is the receiver, so the connection ends with the CButton and the
    // captured this is not used after it.
    QObject::connect(button, &QAbstractButton::clicked, GetLifetimeContext(), [this, button] {
        // The window may have moved to another widget since; clicks on the old one are then
        // dropped.
        if (GetWidget() != button)
            return;
        // The id travels in the low word and is cut to 16 bits: 1001 arrives as 1001, but 70000
        // would arrive as 4464.
        if (CWnd *parent = GetParent())
            parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID()), BN_CLICKED),
                                reinterpret_cast<LPARAM>(GetSafeHwnd()));
    });
}

// Null both when there is no widget and when the widget is not a button, so callers need one test
// for both.
QAbstractButton *CButton::GetButton() const {
    return qobject_cast<QAbstractButton *>(GetWidget());
}

bool CButton::IsDialogDefault() const {
    auto *push = qobject_cast<QPushButton *>(GetWidget());
    return push && push->isDefault();
}

// Copies the default state from the style to Qt, never back. An owner-drawn type has no room for
// it in its type bits, so the window is asked through WM_GETDLGCODE; DefWindowProc sets neither
// flag for that type, and Qt's state then stays unless a handler answers.
void CButton::SyncDefault() {
    auto *push = qobject_cast<QPushButton *>(GetWidget());
    if (!push)
        return;
    const DWORD type = TypeOf(GetStyle());
    if (type == BS_DEFPUSHBUTTON) {
        push->setDefault(true);
    } else if (type == BS_PUSHBUTTON) {
        push->setDefault(false);
    } else if (type == BS_OWNERDRAW) {
        const auto code = static_cast<UINT>(SendMessage(WM_GETDLGCODE, 0, 0));
        if (code & DLGC_DEFPUSHBUTTON)
            push->setDefault(true);
        else if (code & DLGC_UNDEFPUSHBUTTON)
            push->setDefault(false);
    }
}

// The check and state calls go through SendMessage, so a window that handles the BM_ messages
// itself sees them; DefWindowProc does the work otherwise. The cast is needed because this method
// is const.
int CButton::GetCheck() const {
    return static_cast<int>(const_cast<CButton *>(this)->SendMessage(BM_GETCHECK, 0, 0));
}

void CButton::SetCheck(int nCheck) {
    SendMessage(BM_SETCHECK, static_cast<WPARAM>(nCheck), 0);
}

UINT CButton::GetState() const {
    return static_cast<UINT>(const_cast<CButton *>(this)->SendMessage(BM_GETSTATE, 0, 0));
}

void CButton::SetState(BOOL bHighlight) {
    SendMessage(BM_SETSTATE, bHighlight ? 1 : 0, 0);
}

void CButton::SetButtonStyle(UINT nStyle, BOOL bRedraw) {
    SendMessage(BM_SETSTYLE, nStyle, bRedraw);
}

void CButton::SetWindowText(LPCWSTR lpszString) {
    if (QAbstractButton *button = GetButton())
        button->setText(QString::fromStdU16String(lpszString ? lpszString : u""));
}

std::u16string CButton::GetWindowText() const {
    QAbstractButton *button = GetButton();
    return button ? button->text().toStdU16String() : std::u16string();
}

void CButton::DrawItem(LPDRAWITEMSTRUCT) {}

// Must run inside the widget's paint event, since it opens a QPainter on it. The struct and the
// device context live on this stack frame, so DrawItem must not keep pointers to them.
void CButton::PaintOwnerDrawn(QAbstractButton *button) {
    QPainter painter(button);
    CDC dc(&painter, button->font());
    DRAWITEMSTRUCT dis;
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = GetDlgCtrlID();
    dis.itemAction = ODA_DRAWENTIRE;
    if (button->isDown())
        dis.itemState |= ODS_SELECTED;
    if (!button->isEnabled())
        dis.itemState |= ODS_DISABLED;
    if (button->hasFocus())
        dis.itemState |= ODS_FOCUS;
    if (IsDialogDefault())
        dis.itemState |= ODS_DEFAULT;
    dis.hwndItem = GetSafeHwnd();
    dis.hDC = &dc;
    dis.rcItem = RECT{0, 0, button->width(), button->height()};
    DrawItem(&dis);
}

LRESULT CButton::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    QAbstractButton *button = GetButton();
    switch (message) {
    case BM_GETCHECK: {
        if (!button || !button->isCheckable())
            return BST_UNCHECKED;
        // Tested before isChecked, which is also true for a partially checked box and would report
        // BST_CHECKED.
        if (auto *box = qobject_cast<QCheckBox *>(button); box && box->checkState() == Qt::PartiallyChecked)
            return BST_INDETERMINATE;
        return button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    }
    case BM_SETCHECK:
        if (button && button->isCheckable()) {
            auto *box = qobject_cast<QCheckBox *>(button);
            // A box without three states takes the other branch, where BST_INDETERMINATE is not
            // BST_CHECKED and so clears it. Neither call emits clicked, so setting the check sends
            // no BN_CLICKED.
            if (box && wParam == BST_INDETERMINATE && box->isTristate())
                box->setCheckState(Qt::PartiallyChecked);
            else
                button->setChecked(wParam == BST_CHECKED);
        }
        return 0;
    case BM_GETSTATE: {
        if (!button)
            return 0;
        auto state = static_cast<LRESULT>(DefWindowProc(BM_GETCHECK, 0, 0));
        if (button->isDown())
            state |= BST_PUSHED;
        if (button->hasFocus())
            state |= BST_FOCUS;
        return state;
    }
    case BM_SETSTATE:
        if (button) {
            button->setDown(wParam != 0);
            button->update();
        }
        return 0;
    case BM_SETSTYLE: {
        const DWORD type = TypeOf(static_cast<DWORD>(wParam));
        // The kind of widget stays: only the push types trade places.
        if (IsPushType(TypeOf(GetStyle())) && IsPushType(type)) {
            // Replaces the low byte and keeps the rest: style 0x5000000B with wParam 0x101 becomes
            // 0x50000001.
            ModifyStyle(0xFF, static_cast<DWORD>(wParam) & 0xFF);
            SyncDefault();
        }
        if (button && lParam)
            button->update();
        return 0;
    }
    case BM_CLICK:
        // click() runs the full Qt click, including the signal connected in Bind, so the parent
        // gets BN_CLICKED. A disabled button ignores it.
        if (button)
            button->click();
        return 0;
    case WM_GETDLGCODE: {
        const DWORD type = TypeOf(GetStyle());
        UINT code = DLGC_BUTTON;
        if (type == BS_DEFPUSHBUTTON)
            code |= DLGC_DEFPUSHBUTTON;
        else if (type == BS_PUSHBUTTON)
            code |= DLGC_UNDEFPUSHBUTTON;
        else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON)
            code |= DLGC_RADIOBUTTON;
        return code;
    }
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

// --- CBitmapButton ---------------------------------------------------------------------------------------

BOOL CBitmapButton::LoadBitmaps(const QImage &up, const QImage &down, const QImage &focus, const QImage &disabled) {
    // The up picture is the fallback for the other states, so it is required; without it the
    // pictures loaded before stay in place. The other three may be null.
    if (up.isNull())
        return FALSE;
    m_up = up;
    m_down = down;
    m_focus = focus;
    m_disabled = disabled;
    if (QAbstractButton *button = GetButton())
        button->update();
    return TRUE;
}

void CBitmapButton::SizeToContent() {
    if (!m_up.isNull() && GetSafeHwnd())
        SetWindowPos(nullptr, 0, 0, m_up.width(), m_up.height(), SWP_NOMOVE | SWP_NOZORDER);
}

// Disabled goes before pressed, pressed before focused, and a state without a picture falls
// through. A disabled, pressed button with no disabled picture shows m_down if that is loaded,
// else m_up.
const QImage &CBitmapButton::PictureForState(UINT itemState) const {
    const QImage *picture = &m_up;
    if ((itemState & ODS_DISABLED) && !m_disabled.isNull())
        picture = &m_disabled;
    else if ((itemState & ODS_SELECTED) && !m_down.isNull())
        picture = &m_down;
    else if ((itemState & ODS_FOCUS) && !m_focus.isNull())
        picture = &m_focus;
    return *picture;
}

void CBitmapButton::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
    const QImage &picture = PictureForState(lpDrawItemStruct->itemState);
    if (picture.isNull() || !lpDrawItemStruct->hDC)
        return;
    lpDrawItemStruct->hDC->StretchBlt(lpDrawItemStruct->rcItem, picture, RECT{0, 0, picture.width(), picture.height()});
}

void CBitmapButton::PreSubclassWindow() {
    // Changed before the base call, which reads the type in SyncDefault; CvPushButton also needs
    // it to route painting to DrawItem.
    ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
    CButton::PreSubclassWindow();
}
