// Dialogs, property sheets, wizards, common dialogs and message boxes over Qt.
#pragma once

#include "cvplatformgui/wnd.h"

#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;
class QDialog;
class QTabWidget;
class QDialogButtonBox;
class QWizard;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDHELP = 9;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int ID_WIZBACK = 0x3023;
constexpr int ID_WIZNEXT = 0x3024;
constexpr int ID_WIZFINISH = 0x3025;
constexpr int ID_APPLY_NOW = 0x3021;

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_TYPEMASK = 0xF;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_ICONMASK = 0xF0;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_TOPMOST = 0x40000;

constexpr DWORD PSWIZB_BACK = 0x1;
constexpr DWORD PSWIZB_NEXT = 0x2;
constexpr DWORD PSWIZB_FINISH = 0x4;
constexpr DWORD PSWIZB_DISABLEDFINISH = 0x8;

constexpr DWORD PSH_NOAPPLYNOW = 0x00000080;
constexpr DWORD PSH_WIZARD = 0x00000020;
constexpr DWORD PSH_WIZARD97 = 0x01000000;
constexpr DWORD PSH_USEHBMWATERMARK = 0x00010000;
constexpr DWORD PSP_HIDEHEADER = 0x00000800;

// Control ids: a dialog's controls are Qt widgets carrying their id, so that data exchange, GetDlgItem
// and WM_COMMAND can name them.
namespace cvgui {
void SetControlId(QWidget *control, UINT nID);
UINT GetControlId(const QWidget *control);
// The widget below `host` with the id, or null.
QWidget *FindControl(const QWidget *host, UINT nID);
} // namespace cvgui

class CDataExchange {
public:
    CDataExchange(CWnd *pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    // Marks the exchange as failed (a value that does not validate); UpdateData then returns FALSE and
    // the control keeps the focus.
    void Fail(QWidget *control);
    BOOL m_bSaveAndValidate;
    CWnd *m_pDlgWnd;
    bool m_bFailed = false;
};

void DDX_Text(CDataExchange *pDX, int nIDC, std::u16string &value);
// Fails (with the text left in the control) when the text is not a number in [minValue, maxValue].
void DDX_Text(CDataExchange *pDX, int nIDC, int &value, int minValue = INT32_MIN, int maxValue = INT32_MAX);
void DDX_Check(CDataExchange *pDX, int nIDC, int &value);
void DDX_CBIndex(CDataExchange *pDX, int nIDC, int &index);
// Binds the control with the id to the window object (a subclassed control).
void DDX_Control(CDataExchange *pDX, int nIDC, CWnd &rControl);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate = 0, CWnd *pParentWnd = nullptr);
    ~CDialog() override;

    // Runs the dialog in its own event loop; returns the value given to EndDialog (IDOK, IDCANCEL, ...),
    // -1 when it could not be made.
    virtual INT_PTR DoModal();
    // A modeless dialog.
    BOOL Create(UINT nIDTemplate, CWnd *pParentWnd = nullptr);
    void EndDialog(int nResult);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    UINT GetTemplateId() const { return m_nIDTemplate; }
    QDialog *GetDialogWidget() const;
    void GotoDlgCtrl(CWnd *pWndCtrl);
    // The control widget with the id.
    QWidget *GetDlgItemWidget(int nID) const;

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    DECLARE_MESSAGE_MAP()

protected:
    // Stands in for the dialog template: builds the controls on the host, giving each its id
    // (cvgui::SetControlId). Runs before OnInitDialog.
    virtual void CreateControls(QWidget *host);
    virtual void DoDataExchange(CDataExchange *pDX);
    QWidget *CreateHostWidget(QWidget *parent) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Makes the host, the controls and runs OnInitDialog; used by DoModal, Create and property sheets.
    BOOL CreateDialogWidget(QWidget *parent);

    int m_nModalResult = -1;

private:
    friend class CPropertySheet;
    void OnOkCommand() { OnOK(); }
    void OnCancelCommand() { OnCancel(); }

    UINT m_nIDTemplate;
    CWnd *m_pParentWnd;
};

class CPropertySheet;

class CPropertyPage : public CDialog {
public:
    explicit CPropertyPage(UINT nIDTemplate, UINT nIDCaption = 0);

    // The caption on the page's tab; empty means the host widget's window title.
    void SetCaption(std::u16string caption) { m_caption = std::move(caption); }
    const std::u16string &GetCaption() const { return m_caption; }
    CPropertySheet *GetSheet() const { return m_pSheet; }
    // Marks the page changed, which enables the sheet's Apply button.
    void SetModified(BOOL bChanged = TRUE);
    BOOL IsModified() const { return m_bModified; }
    BOOL IsPageCreated() const { return GetWidget() != nullptr; }

    virtual BOOL OnSetActive();
    // Validates the page's data before another page is shown or the sheet applies; FALSE keeps the page.
    virtual BOOL OnKillActive();
    // The base clears the modified mark and succeeds.
    virtual BOOL OnApply();
    virtual void OnReset() {}
    virtual BOOL OnQueryCancel() { return TRUE; }
    // Wizard steps: 0 goes on to the next (previous) page, -1 stays, a page's template id goes there.
    virtual LRESULT OnWizardNext() { return 0; }
    virtual LRESULT OnWizardBack() { return 0; }
    // FALSE keeps the wizard open.
    virtual BOOL OnWizardFinish() { return TRUE; }

    DWORD m_dwPageFlags = 0;

private:
    friend class CPropertySheet;
    CPropertySheet *m_pSheet = nullptr;
    std::u16string m_caption;
    BOOL m_bModified = FALSE;
};

struct PROPSHEETHEADERW {
    DWORD dwFlags = 0;
};

// A tabbed sheet (QTabWidget with OK, Cancel and Apply) or, with PSH_WIZARD/PSH_WIZARD97, a wizard
// (QWizard). Pages are created when first shown.
class CPropertySheet : public CWnd {
public:
    explicit CPropertySheet(LPCWSTR pszCaption = nullptr, CWnd *pParentWnd = nullptr, UINT iSelectPage = 0);
    ~CPropertySheet() override;

    void AddPage(CPropertyPage *pPage);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage *GetPage(int nPage) const;
    int GetPageIndex(const CPropertyPage *pPage) const;
    CPropertyPage *GetActivePage() const;
    int GetActiveIndex() const;
    BOOL SetActivePage(int nPage);
    BOOL SetActivePage(CPropertyPage *pPage);
    void SetWizardMode() { m_psh.dwFlags |= PSH_WIZARD; }
    bool IsWizard() const { return (m_psh.dwFlags & (PSH_WIZARD | PSH_WIZARD97)) != 0; }
    void SetWizardButtons(DWORD dwFlags);
    DWORD GetWizardButtons() const { return m_wizardButtons; }

    // IDOK or IDCANCEL for a sheet, ID_WIZFINISH or IDCANCEL for a wizard; -1 when it could not run.
    virtual INT_PTR DoModal();
    void EndDialog(int nResult);
    virtual BOOL OnInitDialog() { return TRUE; }

    // What the sheet's buttons do; tests and keyboard shortcuts call them as the buttons would.
    // Apply: the active page validates, then every created page applies in tab order, stopping at the
    // first that fails, with the sheet left on the page that was showing. FALSE when a page failed.
    BOOL PressApply();
    void PressOk();
    void PressCancel();
    BOOL PressNext();
    BOOL PressBack();
    BOOL PressFinish();

    QDialog *GetDialogWidget() const;
    QTabWidget *GetTabWidget() const { return m_tabs; }
    QWizard *GetWizard() const;

    PROPSHEETHEADERW m_psh;

    DECLARE_MESSAGE_MAP()

protected:
    QWidget *CreateHostWidget(QWidget *parent) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    friend class CPropertyPage;
    friend class CvWizard;
    void EnsurePageCreated(int index);
    void OnTabChanged(int index);
    void UpdateApplyButton();
    void ApplyWizardButtons();
    int IndexOfTemplate(UINT nIDTemplate) const;

    std::u16string m_caption;
    CWnd *m_pParentWnd;
    UINT m_nStartPage;
    std::vector<CPropertyPage *> m_pages;
    QTabWidget *m_tabs = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    int m_current = -1;
    bool m_switching = false;
    DWORD m_wizardButtons = PSWIZB_BACK | PSWIZB_NEXT;
    int m_nModalResult = -1;
};

// Message boxes. With a hook installed, the hook answers every box instead of the user; worker
// threads' boxes are carried to the GUI thread and wait for the answer there, holding no lock.
namespace cvgui {
using MessageBoxHook = std::function<int(std::u16string_view title, std::u16string_view text, UINT type)>;
// An empty hook removes it. Tests install one; nothing else does.
void SetMessageBoxHook(MessageBoxHook hook);
// Shows the box without waiting for it; the GUI thread shows it when its event loop runs.
void MessageBoxNoWait(HWND hWnd, std::u16string text, std::u16string caption, UINT uType);
// The application name that boxes without a caption carry.
void SetMessageBoxAppName(std::u16string name);
} // namespace cvgui

// Returns the button pressed, or 0 when no box could be shown: on a platform without a user (the
// offscreen platform of tests), a box that no hook answers is reported through qCritical and not shown,
// so that such a test fails instead of waiting for ever.
int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
int AfxMessageBox(LPCWSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);

// The file dialog; filters in the form "Pictures (*.jpg)|*.jpg;*.jpeg|All files|*.*||".
class CFileDialog {
public:
    CFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt = nullptr, LPCWSTR lpszFileName = nullptr, DWORD dwFlags = 0,
                LPCWSTR lpszFilter = nullptr, CWnd *pParentWnd = nullptr);
    INT_PTR DoModal();
    std::u16string GetPathName() const;
    std::vector<std::u16string> GetPathNames() const { return m_paths; }
    // The Qt name filters of a filter string; the pairs' descriptions are kept as they stand.
    static QStringList ConvertFilter(std::u16string_view filter);
    std::u16string m_initialDir;
    // The window title; empty for the dialog's own.
    std::u16string m_title;

private:
    BOOL m_bOpen;
    std::u16string m_defExt;
    std::u16string m_fileName;
    DWORD m_flags;
    std::u16string m_filter;
    CWnd *m_pParent;
    std::vector<std::u16string> m_paths;
};

constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;

// A folder chooser (the browse dialog of the tool kit).
// Folder browse flag: a chosen link comes back as itself, not as the folder it leads to.
constexpr UINT BIF_NOTRANSLATETARGETS = 0x0400;

class CXTBrowseDialog {
public:
    explicit CXTBrowseDialog(CWnd *pParent = nullptr) : m_pParent(pParent) {}
    // BIF_ flags of the browse; only BIF_NOTRANSLATETARGETS changes what the dialog does.
    UINT m_ulFlags = 0;
    void SetTitle(std::u16string title) { m_title = std::move(title); }
    void SetSelPath(std::u16string path) { m_path = std::move(path); }
    INT_PTR DoModal();
    std::u16string GetSelPath() const { return m_path; }

private:
    CWnd *m_pParent;
    std::u16string m_title;
    std::u16string m_path;
};
