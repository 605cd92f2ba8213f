// The scan progress window: its lines, Hide, the cancel question and the folder line's tip.
#include "library/scan_dialog.h"

#include "controls/confirm_changes_dlg.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"

#include "cvplatform/utf.h"
#include "cvplatformgui/popups.h"

#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kHideButtonKind = 11;

// Plain text keeps a folder or file name with characters such as "<b>" from being rendered as
// markup. The control id lets data exchange and OnScanLine find the label again; the host widget
// owns it.
QLabel *Line(QWidget *host, UINT id, const char *text) {
    auto *label = new QLabel(QString::fromUtf8(text), host);
    label->setTextFormat(Qt::PlainText);
    cvgui::SetControlId(label, id);
    return label;
}

} // namespace

// Both tip notifications lead to one handler, which tells them apart by their code. The id range
// is left wide open because the tool's id is a window handle, not a control number.
BEGIN_MESSAGE_MAP(CScanDialog, CDialog)
ON_BN_CLICKED(IDC_HIDE, OnHide)
ON_WM_CLOSE()
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFFFFFF, OnToolTipText)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTA, 0, 0xFFFFFFFF, OnToolTipText)
ON_MESSAGE(WM_SCAN_LINE, OnScanLine)
ON_MESSAGE(WM_SCAN_SHOW, OnScanShow)
END_MESSAGE_MAP()

CScanDialog::CScanDialog(CCorvaneDoc *pDoc) : CDialog(IDD), m_pDoc(pDoc) {}

CScanDialog::~CScanDialog() = default;

void CScanDialog::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("Scanning files for embedded metadata…"));
    host->setMinimumWidth(380);
    auto *layout = new QVBoxLayout(host);
    auto *lines = new QGridLayout;
    lines->addWidget(Line(host, IDC_FOLDER_LABEL, "Folder:"), 0, 0);
    // This text and the one on the file line are placeholders that stand until the dialog's data
    // or the agent's posts replace them.
    lines->addWidget(Line(host, IDC_FOLDER_LINE, "folder pathname"), 0, 1);
    lines->addWidget(Line(host, IDC_FILE_LABEL, "Processing:"), 1, 0);
    lines->addWidget(Line(host, IDC_FILE_LINE, "filename"), 1, 1);
    lines->setColumnStretch(1, 1);
    layout->addLayout(lines);
}

void CScanDialog::DoDataExchange(CDataExchange *pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_FILE_LINE, m_wndFileLine);
    DDX_Control(pDX, IDC_FOLDER_LINE, m_wndFolderLine);
    DDX_Text(pDX, IDC_FOLDER_LINE, m_strFolder);
}

BOOL CScanDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    EnableToolTips(TRUE);
    // The button is a window of its own and needs the dialog as parent, so it is made here and
    // then added below the lines in the box layout that CreateControls installed. If creation
    // fails, the window works on without it.
    if (m_btnHide.Create(u"Hide", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{0, 0, 80, 24}, this, IDC_HIDE)) {
        m_btnHide.SetButtonKind(kHideButtonKind);
        if (QWidget *host = GetDialogWidget(); host && host->layout())
            if (auto *box = qobject_cast<QBoxLayout *>(host->layout()))
                box->addWidget(m_btnHide.GetWidget(), 0, Qt::AlignRight);
    }
    return TRUE;
}

void CScanDialog::OnHide() {
    // Minimising leaves the scan running and lets the user bring the window back; only closing it
    // leads to the cancel question.
    ShowWindow(SW_MINIMIZE);
}

void CScanDialog::OnClose() {
    CConfirmChangesDlg dlg(this);
    dlg.m_bHideCheckBox = TRUE;
    dlg.m_strTitle = cvtext::Label("Messages/Popups/Cancel Scan/Title/Cancel Scan");
    dlg.m_strQuestion = cvtext::Help("Messages/Popups/Cancel Scan/Question/Text as Help/This scan is responsible for "
                                     "processing the tags found in your media files so they can be found through a "
                                     "search. Are you sure you want to cancel the scan?");
    dlg.m_strYes = cvtext::Label("Messages/App Usage/Next Steps/Destinations/Continue Scan");
    dlg.m_strNo = cvtext::Label("Messages/App Usage/Next Steps/Destinations/Cancel Scan");
    // The Yes button carries the "Continue Scan" label, so IDOK means keep scanning. Every other
    // result goes on to cancel.
    if (dlg.DoModal() == IDOK)
        return;
    // Cancel ends the scan's pass, never the agent: it takes the next work afterwards.
    if (m_pDoc && m_pDoc->m_ScanAgent.secondAgentEvent)
        m_pDoc->m_ScanAgent.secondAgentEvent->Set();
    // The window is hidden, not destroyed, because the agent keeps posting to its handle and may
    // show it again for later work.
    ShowWindow(SW_HIDE);
}

BOOL CScanDialog::OnToolTipText(UINT, NMHDR *pNMHDR, LRESULT *pResult) {
    CWnd *folder = GetDlgItem(IDC_FOLDER_LINE);
    // The tool is identified by its window handle, so idFrom is compared with the folder label's
    // handle. FALSE leaves other controls' tips to the default handling.
    if (!folder || pNMHDR->idFrom != reinterpret_cast<UINT_PTR>(folder->GetSafeHwnd()))
        return FALSE;
    if (pNMHDR->code == TTN_NEEDTEXTA) {
        auto *info = reinterpret_cast<TOOLTIPTEXTA *>(pNMHDR);
        const std::string text = cvplat::Utf16ToUtf8(m_strFolder);
        // This form copies into the structure's own buffer, so the text is limited: a folder of 60
        // bytes shows its first 40, followed by the terminator.
        const std::size_t length = std::min<std::size_t>(text.size(), 40);
        std::memcpy(info->szText, text.data(), length);
        info->szText[length] = '\0';
        info->lpszText = info->szText;
    } else {
        // The tip points straight into m_strFolder without a copy, so the pointer holds only until
        // the next folder line replaces that string.
        reinterpret_cast<TOOLTIPTEXTW *>(pNMHDR)->lpszText = const_cast<LPWSTR>(m_strFolder.c_str());
    }
    *pResult = 0;
    return TRUE;
}

LRESULT CScanDialog::OnScanLine(WPARAM wParam, LPARAM lParam) {
    // Ownership is taken before the control is checked, so the text of a refused message is freed
    // as well.
    auto text = cvplat::TakePayload<std::u16string>(wParam);
    if (!text || (lParam != IDC_FILE_LINE && lParam != IDC_FOLDER_LINE))
        return 0;
    // The label is set before the string is moved into m_strFolder, since the move leaves the text
    // unusable.
    if (auto *line = qobject_cast<QLabel *>(GetDlgItemWidget(static_cast<int>(lParam))))
        line->setText(QString::fromStdU16String(*text));
    // The folder line's tip shows the whole folder.
    if (lParam == IDC_FOLDER_LINE)
        m_strFolder = std::move(*text);
    return 0;
}

LRESULT CScanDialog::OnScanShow(WPARAM wParam, LPARAM) {
    // The window appears without taking the focus, so a scan that starts in the background does
    // not interrupt typing elsewhere.
    ShowWindow(wParam ? SW_SHOWNOACTIVATE : SW_HIDE);
    return 0;
}
