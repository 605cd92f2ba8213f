// Thin control windows: edit (QLineEdit), combo box over the core combo model (QComboBox), list box over the
// core list box model (QListWidget), progress bar
// (QProgressBar), slider (QSlider), spin button (QSpinBox) and the frame's status bar (QStatusBar).
// Each answers its control messages in DefWindowProc, so that a derived class's map can take them first.
#pragma once

#include "cvplatform/combo_box.h"
#include "cvplatform/list_box.h"
#include "cvplatformgui/wnd.h"

#include <QPointer>

#include <atomic>
#include <memory>
#include <vector>

class QLineEdit;
class QComboBox;
class QListWidget;
class QProgressBar;
class QSlider;
class QSpinBox;
class QStatusBar;
class QLabel;
class QIcon;
class QImage;

// Notification codes in WM_COMMAND's high word.
constexpr UINT EN_CHANGE = 0x0300;
constexpr UINT CBN_SELCHANGE = 1;
constexpr UINT CBN_EDITCHANGE = 5;
// The user settled on an entry; it comes just before CBN_SELCHANGE.
constexpr UINT CBN_SELENDOK = 9;

#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_CBN_EDITCHANGE(id, fn) ON_CONTROL(CBN_EDITCHANGE, id, fn)
#define ON_CBN_SELENDOK(id, fn) ON_CONTROL(CBN_SELENDOK, id, fn)

constexpr DWORD ES_PASSWORD = 0x0020;
constexpr DWORD ES_READONLY = 0x0800;
constexpr DWORD ES_NUMBER = 0x2000;

constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr UINT EM_SETREADONLY = 0x00CF;

// A single-line edit. EN_CHANGE reaches the parent when the text changes, from the user or from code.
class CEdit : public CWnd {
public:
    BOOL Create(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID);
    void SetWindowText(LPCWSTR lpszString) override;
    std::u16string GetWindowText() const override;
    void SetLimitText(UINT nMax);
    // nStart 0 and nEnd -1 select everything; nStart -1 removes the selection.
    void SetSel(int nStartChar, int nEndChar);
    BOOL SetReadOnly(BOOL bReadOnly = TRUE);
    QLineEdit *GetEdit() const;

protected:
    QWidget *CreateHostWidget(QWidget *parent) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// Combo box types (the low two bits of the style) and the sorting bit; the list shows the model's order,
// and a box made with CBS_SORT makes its model sorted.
constexpr DWORD CBS_SIMPLE = 0x0001;
constexpr DWORD CBS_DROPDOWN = 0x0002;
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr DWORD CBS_SORT = 0x0100;

// A drop-down list showing a core combo box. The user's choice sets the model's selection and sends
// CBN_SELENDOK, then CBN_SELCHANGE to the parent; changes made to the model, on any thread, show in the list. Made with
// CBS_DROPDOWN (or CBS_SIMPLE) it has an edit field, which is then its window text; choosing or selecting
// an entry puts the entry's text there, and the user's typing there sends CBN_EDITCHANGE.
class CComboBoxView : public CWnd {
public:
    explicit CComboBoxView(CComboBox &combo);
    ~CComboBoxView() override;
    BOOL Create(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID);
    BOOL DestroyWindow() override;
    // The edit field's text; without one, the selected entry's text.
    void SetWindowText(LPCWSTR lpszString) override;
    std::u16string GetWindowText() const override;
    BOOL HasEditField() const;
    // How many rows the open drop-down list shows before it scrolls.
    BOOL SetMinVisibleItems(int iMinVisible);
    int GetMinVisible() const;
    // Shows the model's present entries and selection now (it happens from the event loop in any case).
    void Flush();
    QComboBox *GetComboWidget() const;
    CComboBox &Combo() const { return m_combo; }

protected:
    QWidget *CreateHostWidget(QWidget *parent) override;

private:
    void StopObserving();

    CComboBox &m_combo;
    int m_observer = 0;
    bool m_observing = false;
    bool m_syncing = false;
    // Shared with the queued refreshes, so that one arriving after the window is gone does nothing, and
    // so that a burst of changes queues one refresh.
    struct Refresh {
        std::atomic<bool> scheduled{false};
    };
    std::shared_ptr<Refresh> m_refresh = std::make_shared<Refresh>();
};

// List box styles: one entry selected at a time unless the box is made with LBS_MULTIPLESEL (a click
// toggles an entry) or LBS_EXTENDEDSEL (ranges with Shift and Ctrl); a box made with LBS_SORT makes its
// model sorted, as CBS_SORT does for a combo box.
constexpr DWORD LBS_NOTIFY = 0x0001;
constexpr DWORD LBS_SORT = 0x0002;
constexpr DWORD LBS_MULTIPLESEL = 0x0008;
constexpr DWORD LBS_EXTENDEDSEL = 0x0800;
constexpr UINT LBN_SELCHANGE = 1;
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)

// A list showing a core list box. The user's choice sets the model's selection and sends LBN_SELCHANGE to
// the parent; changes made to the model, on any thread, show in the list.
class CListBoxView : public CWnd {
public:
    explicit CListBoxView(CListBox &list);
    ~CListBoxView() override;
    BOOL Create(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID);
    BOOL DestroyWindow() override;
    // Shows the model's present entries and selection now (it happens from the event loop in any case).
    void Flush();
    QListWidget *GetListWidget() const;
    CListBox &List() const { return m_list; }
    // The width in pixels the list scrolls across; entries wider than the list show the horizontal bar.
    void SetHorizontalExtent(int cxExtent);
    int GetHorizontalExtent() const { return m_horizontalExtent; }

protected:
    QWidget *CreateHostWidget(QWidget *parent) override;

private:
    void StopObserving();

    CListBox &m_list;
    int m_horizontalExtent = 0;
    int m_observer = 0;
    bool m_observing = false;
    bool m_syncing = false;
    struct Refresh {
        std::atomic<bool> scheduled{false};
    };
    std::shared_ptr<Refresh> m_refresh = std::make_shared<Refresh>();
};

// Progress bar style: Qt's bar is always smooth; the bit is kept in the style.
constexpr DWORD PBS_SMOOTH = 0x01;
constexpr UINT PBM_SETRANGE = WM_USER + 1;
constexpr UINT PBM_SETPOS = WM_USER + 2;
constexpr UINT PBM_DELTAPOS = WM_USER + 3;
constexpr UINT PBM_SETSTEP = WM_USER + 4;
constexpr UINT PBM_STEPIT = WM_USER + 5;
constexpr UINT PBM_SETRANGE32 = WM_USER + 6;
constexpr UINT PBM_GETRANGE = WM_USER + 7;
constexpr UINT PBM_GETPOS = WM_USER + 8;

struct PBRANGE {
    int iLow = 0;
    int iHigh = 0;
};

// A progress bar: range 0-100 and step 10 to begin with. The position stays inside the range; a step
// past the upper end starts again from the lower one.
class CProgressCtrl : public CWnd {
public:
    BOOL Create(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID);
    void SetRange(short nLower, short nUpper);
    void SetRange32(int nLower, int nUpper);
    void GetRange(int &nLower, int &nUpper) const;
    int SetPos(int nPos);
    int GetPos() const;
    int OffsetPos(int nPos);
    int SetStep(int nStep);
    int StepIt();
    QProgressBar *GetProgressBar() const;

protected:
    QWidget *CreateHostWidget(QWidget *parent) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    int Place(int pos);
    int m_step = 10;
};

constexpr UINT TBM_GETPOS = WM_USER;
constexpr UINT TBM_GETRANGEMIN = WM_USER + 1;
constexpr UINT TBM_GETRANGEMAX = WM_USER + 2;
constexpr UINT TBM_SETPOS = WM_USER + 5;
constexpr UINT TBM_SETRANGE = WM_USER + 6;
constexpr UINT TBM_SETRANGEMIN = WM_USER + 7;
constexpr UINT TBM_SETRANGEMAX = WM_USER + 8;
constexpr UINT TBM_SETTICFREQ = WM_USER + 20;
constexpr UINT TBM_SETPAGESIZE = WM_USER + 21;
constexpr UINT TBM_SETLINESIZE = WM_USER + 23;

constexpr DWORD TBS_VERT = 0x0002;

// Scroll codes a slider sends its parent (WM_HSCROLL, or WM_VSCROLL for TBS_VERT).
constexpr WORD TB_LINEUP = 0;
constexpr WORD TB_LINEDOWN = 1;
constexpr WORD TB_PAGEUP = 2;
constexpr WORD TB_PAGEDOWN = 3;
constexpr WORD TB_THUMBPOSITION = 4;
constexpr WORD TB_THUMBTRACK = 5;
constexpr WORD TB_TOP = 6;
constexpr WORD TB_BOTTOM = 7;
constexpr WORD TB_ENDTRACK = 8;

// A slider. Moves by the user reach the parent as WM_HSCROLL (WM_VSCROLL when vertical) with the code in
// the low word, the position in the high word for the thumb codes, and the slider's handle as lParam;
// positions set by code notify nobody.
class CSliderCtrl : public CWnd {
public:
    BOOL Create(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID);
    int GetPos() const;
    void SetPos(int nPos);
    void SetRange(int nMin, int nMax, BOOL bRedraw = FALSE);
    int GetRangeMin() const;
    int GetRangeMax() const;
    QSlider *GetSlider() const;

protected:
    QWidget *CreateHostWidget(QWidget *parent) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Scroll(WORD code, int pos);
};

constexpr UINT UDM_SETRANGE = WM_USER + 101;
constexpr UINT UDM_GETRANGE = WM_USER + 102;
constexpr UINT UDM_SETPOS = WM_USER + 103;
constexpr UINT UDM_GETPOS = WM_USER + 104;
constexpr UINT UDM_SETRANGE32 = WM_USER + 111;
constexpr UINT UDM_GETRANGE32 = WM_USER + 112;
constexpr UINT UDM_SETPOS32 = WM_USER + 113;
constexpr UINT UDM_GETPOS32 = WM_USER + 114;

constexpr UINT UDN_FIRST = 0U - 721U;
constexpr UINT UDN_DELTAPOS = UDN_FIRST - 1;

struct NMUPDOWN {
    NMHDR hdr;
    int iPos = 0;
    int iDelta = 0;
};
typedef NMUPDOWN *LPNMUPDOWN;

// A spin button with its number field. The 16-bit messages carry short values (UDM_SETRANGE packs the
// upper limit in the low word and the lower in the high word); the range may run downwards, in which
// case the up arrow lowers the position. Each arrow press first asks the parent with UDN_DELTAPOS,
// whose non-zero answer keeps the position.
class CSpinButtonCtrl : public CWnd {
public:
    BOOL Create(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID);
    void SetRange(short nLower, short nUpper);
    void SetRange32(int nLower, int nUpper);
    void GetRange32(int &nLower, int &nUpper) const;
    int SetPos(int nPos);
    // The position in the low word; the high word is non-zero when the field holds no valid position.
    DWORD GetPos() const;
    int GetPos32(BOOL *lpbError = nullptr) const;
    QSpinBox *GetSpinBox() const;

protected:
    QWidget *CreateHostWidget(QWidget *parent) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    friend class CvSpinBox;
    // An arrow press of steps (positive: up).
    void Step(int steps);
    void ApplyRange();
    int m_lower = 0;
    int m_upper = 100;
    int m_pos = 0;
};

// A calendar date and time of day, field by field (wDayOfWeek and wMilliseconds are not read).
struct SYSTEMTIME {
    WORD wYear = 0;
    WORD wMonth = 0;
    WORD wDayOfWeek = 0;
    WORD wDay = 0;
    WORD wHour = 0;
    WORD wMinute = 0;
    WORD wSecond = 0;
    WORD wMilliseconds = 0;
};

// A date or time picker. DTN_DATETIMECHANGE tells the parent of a change the user made (never of SetTime).
constexpr UINT DTN_FIRST = 0U - 740U;
constexpr UINT DTN_DATETIMECHANGE = DTN_FIRST - 6;
constexpr DWORD GDT_VALID = 0;
constexpr DWORD GDT_NONE = 1;
constexpr DWORD DTS_SHORTDATEFORMAT = 0x0000;
constexpr DWORD DTS_TIMEFORMAT = 0x0009;
struct NMDATETIMECHANGE {
    NMHDR nmhdr;
    DWORD dwFlags = GDT_VALID;
    SYSTEMTIME st;
};

class QDateTimeEdit;

// The picker shows the date (QDateEdit), or with DTS_TIMEFORMAT the time of day (QTimeEdit); either way it
// holds a whole date and time, of which the hidden part is kept as set.
class CDateTimeCtrl : public CWnd {
public:
    BOOL Create(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID);
    // GDT_VALID, with the value in *pTime.
    DWORD GetTime(SYSTEMTIME *pTime) const;
    // FALSE for a value the picker cannot hold (calendar fields out of range).
    BOOL SetTime(const SYSTEMTIME *pTime);
    QDateTimeEdit *GetEdit() const;

protected:
    QWidget *CreateHostWidget(QWidget *parent) override;

private:
    void Changed();
    SYSTEMTIME m_value{2000, 1, 6, 1, 0, 0, 0, 0};
    bool m_bTimeFormat = false;
};

constexpr UINT ID_SEPARATOR = 0;
// Static control styles.
constexpr DWORD SS_LEFT = 0x0000;
constexpr DWORD SS_CENTER = 0x0001;
constexpr DWORD SS_RIGHT = 0x0002;
constexpr DWORD SS_LEFTNOWORDWRAP = 0x000C;
constexpr DWORD SS_NOPREFIX = 0x0080;
constexpr DWORD SS_CENTERIMAGE = 0x0200;
constexpr DWORD SS_ENDELLIPSIS = 0x4000;
constexpr DWORD SS_PATHELLIPSIS = 0x8000;

// A static control: its window text and, optionally, an icon and a bitmap. It shows its text as a
// label; a derived class that paints the control itself reads the icon and the bitmap from here.
class CStatic : public CWnd {
public:
    CStatic();
    ~CStatic() override;
    BOOL Create(LPCWSTR lpszText, DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID = 0xFFFF);
    void SetWindowText(LPCWSTR lpszString) override;
    void SetIcon(const QIcon &icon);
    // Null when the control has none.
    const QIcon *GetIcon() const { return m_icon.get(); }
    void SetBitmap(const QImage &bitmap);
    const QImage *GetBitmap() const { return m_bitmap.get(); }

protected:
    QWidget *CreateHostWidget(QWidget *parent) override;

private:
    std::unique_ptr<QIcon> m_icon;
    std::unique_ptr<QImage> m_bitmap;
};

constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;

// The frame's status bar: panes by index, the first one taking the spare width.
class CStatusBar : public CWnd {
public:
    // In a frame the bar becomes the main window's status bar.
    BOOL Create(CWnd *pParentWnd, DWORD dwStyle = WS_CHILD | WS_VISIBLE, UINT nID = AFX_IDW_STATUS_BAR);
    BOOL SetIndicators(const UINT *lpIDArray, int nIDCount);
    int GetCount() const { return static_cast<int>(m_panes.size()); }
    int CommandToIndex(UINT nIDFind) const;
    UINT GetItemID(int nIndex) const;
    BOOL SetPaneText(int nIndex, LPCWSTR lpszNewText, BOOL bUpdate = TRUE);
    std::u16string GetPaneText(int nIndex) const;
    // The pane's rectangle in the bar's client coordinates.
    void GetItemRect(int nIndex, LPRECT lpRect) const;
    void SetPaneWidth(int nIndex, int cxWidth);
    QStatusBar *GetStatusBar() const;

protected:
    QWidget *CreateHostWidget(QWidget *parent) override;

private:
    struct Pane {
        UINT id = 0;
        QPointer<QLabel> label;
    };
    std::vector<Pane> m_panes;
};
