// Buttons: push buttons (QPushButton), check boxes (QCheckBox) and radio buttons (QRadioButton), with the
// button messages, BN_CLICKED to the parent and owner drawing through DrawItem.
#pragma once

#include "cvplatformgui/drawing.h"
#include "cvplatformgui/wnd.h"

class QAbstractButton;

// Button types: the low four bits of the style.
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD BS_CHECKBOX = 0x2;
constexpr DWORD BS_AUTOCHECKBOX = 0x3;
constexpr DWORD BS_RADIOBUTTON = 0x4;
constexpr DWORD BS_3STATE = 0x5;
constexpr DWORD BS_AUTO3STATE = 0x6;
constexpr DWORD BS_GROUPBOX = 0x7;
constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
constexpr DWORD BS_OWNERDRAW = 0xB;
constexpr DWORD BS_TYPEMASK = 0xF;

constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_GETSTATE = 0x00F2;
constexpr UINT BM_SETSTATE = 0x00F3;
constexpr UINT BM_SETSTYLE = 0x00F4;
constexpr UINT BM_CLICK = 0x00F5;

constexpr int BST_UNCHECKED = 0x0;
constexpr int BST_CHECKED = 0x1;
constexpr int BST_INDETERMINATE = 0x2;
constexpr int BST_PUSHED = 0x4;
constexpr int BST_FOCUS = 0x8;

// Owner drawing.
constexpr UINT ODT_BUTTON = 4;
constexpr UINT ODA_DRAWENTIRE = 0x1;
constexpr UINT ODS_SELECTED = 0x0001;
constexpr UINT ODS_DISABLED = 0x0004;
constexpr UINT ODS_FOCUS = 0x0010;
constexpr UINT ODS_DEFAULT = 0x0020;
constexpr UINT ODS_NOFOCUSRECT = 0x0200;

struct DRAWITEMSTRUCT {
    UINT CtlType = 0;
    UINT CtlID = 0;
    UINT itemID = 0;
    UINT itemAction = 0;
    UINT itemState = 0;
    HWND hwndItem = nullptr;
    HDC hDC = nullptr;
    RECT rcItem;
    DWORD_PTR itemData = 0;
};
typedef DRAWITEMSTRUCT *LPDRAWITEMSTRUCT;

// A button. The kind of widget follows the type in the creation style; BM_SETSTYLE changes the type
// within that kind (push, default push and owner-drawn buttons are all push buttons).
//
// An owner-drawn button is still the dialog's push button, so Enter keeps reaching the default button:
// whether an owner-drawn button is the default one is what its WM_GETDLGCODE answers (DLGC_DEFPUSHBUTTON),
// asked when it is made and whenever its style is set.
class CButton : public CWnd {
public:
    BOOL Create(LPCWSTR lpszCaption, DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID);

    int GetCheck() const;
    void SetCheck(int nCheck);
    UINT GetState() const;
    void SetState(BOOL bHighlight);
    // The type and the other low-byte style bits.
    UINT GetButtonStyle() const { return GetStyle() & 0xFF; }
    void SetButtonStyle(UINT nStyle, BOOL bRedraw = TRUE);
    void SetWindowText(LPCWSTR lpszString) override;
    std::u16string GetWindowText() const override;

    // Paints an owner-drawn button; called from the button's paint event with a context over its
    // painter. The base draws nothing.
    virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);

    // Binds the button's clicks and sets its default state from its type; a derived class that changes
    // the style here calls this base last.
    void PreSubclassWindow() override;

    QAbstractButton *GetButton() const;
    // Whether Enter in the dialog presses this button.
    bool IsDialogDefault() const;

protected:
    QWidget *CreateHostWidget(QWidget *parent) override;
    DWORD StyleOfWidget(const QWidget *widget) const override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    friend class CvPushButton;
    void Bind(QAbstractButton *button);
    void SyncDefault();
    void PaintOwnerDrawn(QAbstractButton *button);
};

// An owner-drawn push button that shows one picture per state: up, down (pressed), focused and disabled.
// A missing picture falls back to the up picture; the caption is not drawn.
class CBitmapButton : public CButton {
public:
    // FALSE when the up picture is null; the others may be null.
    BOOL LoadBitmaps(const QImage &up, const QImage &down = {}, const QImage &focus = {}, const QImage &disabled = {});
    // Sizes the button to its up picture.
    void SizeToContent();
    // The picture the button shows in the owner-draw state (ODS_* bits).
    const QImage &PictureForState(UINT itemState) const;

    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;
    void PreSubclassWindow() override;

private:
    QImage m_up, m_down, m_focus, m_disabled;
};
