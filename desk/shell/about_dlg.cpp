// CAboutDlg: its template, the versions, the reference number and the compile date.
#include "shell/about_dlg.h"

#include "cvmarkup/dates.h"
#include "cvplatform/utf.h"
#include "cvstore/images.h"
#include "cvstore/messages.h"
#include "cvtagio/cvtagio.h"
#include "document/corvanedoc.h"
#include "library/clipboard_text.h"
#include "shell/corvane_app.h"
#include "shell/main_frame.h"

#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

// Builds the About dialog from Qt widgets, binds them to the dialog's members by control id and
// fills them with versions, reference number, legal lines and file date. CreateControls makes the
// widgets, DoDataExchange attaches them, and OnInitDialog writes the texts, in that order.
// OnAppAbout hands over the document before DoModal; without one the reference number is empty and
// the compile date label keeps its initial text.
BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
ON_COMMAND(IDC_COPY_REF, OnCopyReference)
END_MESSAGE_MAP()

namespace {

constexpr char kCopyrightKey[] =
    "A Reorganization of CVAP/Dialogs/Splash Screen/Legal Notice/Text as Help/Copyright (c) Corvane. All rights "
    "reserved.";
constexpr char kPatentKey[] =
    "A Reorganization of CVAP/Dialogs/Splash Screen/Patent Message/Text as Help/Patent Pending";
constexpr char kCompiledOnKey[] =
    "A Reorganization of CVAP/Dialogs/Splash Screen/Date of Release/Text as Help/Compiled on";

std::u16string Help(const char *key) {
    return CvDb_GetCVAP(CV_MSG_HELP, key);
}

// Plain text format keeps Qt from reading markup into a text that happens to contain it. The id is
// what DoDataExchange finds the label by, and the host owns the label.
QLabel *Static(QWidget *host, UINT id, const char *text = "") {
    auto *label = new QLabel(QString::fromUtf8(text), host);
    label->setTextFormat(Qt::PlainText);
    cvgui::SetControlId(label, id);
    return label;
}

} // namespace

CAboutDlg::CAboutDlg(CWnd *pParent)
    : CDialog(IDD, pParent), m_nTagIoVersion(CvTagIoVersion()), m_nStoreVersion(CvDb_Version()) {}

std::u16string CAboutDlg::FormatVersion(const char *label, std::uint32_t v) {
    char text[96];
    std::snprintf(text, sizeof text, "%s %u.%u.%u.%u", label, (v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF,
                  v & 0xFF);
    return cvplat::Utf8ToUtf16(text);
}

// The sign comes from the index, since an hour of 0 cannot carry one: 23, half an hour before UTC,
// gives "UTC-00:30", and 24 gives "UTC+00:00".
std::u16string CAboutDlg::ZoneName(int zoneIndex) {
    int hours = 0;
    int minutes = 0;
    SplitTimeZoneIndex(zoneIndex, hours, minutes);
    char text[32];
    std::snprintf(text, sizeof text, "UTC%c%02d:%02d", zoneIndex < 24 ? '-' : '+', std::abs(hours), std::abs(minutes));
    return cvplat::Utf8ToUtf16(text);
}

void CAboutDlg::CreateControls(QWidget *host) {
    host->setWindowTitle(QString::fromUtf8("About Corvane® Pixtrade"));
    // White behind the dialog and its static texts, black text on it.
    QPalette palette = host->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    // Set on the host, the palette also reaches the labels made below, because Qt children inherit
    // it.
    host->setPalette(palette);
    host->setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(host);
    QLabel *program = Static(host, IDC_PROGRAM_VERSION);
    program->setFont(QFont(QStringLiteral("Trebuchet MS"), 22));
    layout->addWidget(program);
    layout->addWidget(Static(host, IDC_METADATA_VERSION));
    layout->addWidget(Static(host, IDC_STORE_VERSION));
    // The grid has no parent until addLayout takes it in; its widgets are owned by the host from
    // the start.
    auto *ref = new QGridLayout;
    ref->addWidget(Static(host, IDC_REF_LABEL, "Ref #:"), 0, 0);
    auto *number = new QLineEdit(host);
    number->setReadOnly(true);
    number->setMinimumWidth(300);
    cvgui::SetControlId(number, IDC_REF_NUMBER);
    ref->addWidget(number, 0, 1);
    auto *copy = new QPushButton(QStringLiteral("Copy Ref # to Clipboard"), host);
    cvgui::SetControlId(copy, IDC_COPY_REF);
    ref->addWidget(copy, 1, 1, Qt::AlignLeft);
    layout->addLayout(ref);
    layout->addWidget(Static(host, IDC_COPYRIGHT));
    layout->addWidget(Static(host, IDC_PATENT));
    layout->addWidget(Static(host, IDC_COMPILE_DATE, "When compiled"));
    auto *ok = new QPushButton(QStringLiteral("OK"), host);
    ok->setDefault(true);
    cvgui::SetControlId(ok, IDOK);
    layout->addWidget(ok, 0, Qt::AlignRight);
}

// Each id here must be one that CreateControls has given to a widget, so a new control needs an
// entry in both methods.
void CAboutDlg::DoDataExchange(CDataExchange *pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PROGRAM_VERSION, m_programVersion);
    DDX_Control(pDX, IDC_METADATA_VERSION, m_metadataVersion);
    DDX_Control(pDX, IDC_STORE_VERSION, m_storeVersion);
    DDX_Control(pDX, IDC_REF_LABEL, m_refLabel);
    DDX_Control(pDX, IDC_REF_NUMBER, m_refNumber);
    DDX_Control(pDX, IDC_COPY_REF, m_copyRef);
    DDX_Control(pDX, IDC_COPYRIGHT, m_copyright);
    DDX_Control(pDX, IDC_PATENT, m_patent);
    DDX_Control(pDX, IDC_COMPILE_DATE, m_compileDate);
}

BOOL CAboutDlg::OnInitDialog() {
    // The base call comes first because it runs the data exchange; until then the members have no
    // window to write to.
    CDialog::OnInitDialog();
    const CCorvaneApp *app = GetCorvaneApp();
    // Falls back to the version read from the file when there is no application object.
    const DWORD version = app ? app->m_dwVersion : GetFileVersionNumber();
    m_programVersion.SetWindowText(FormatVersion("Version", version).c_str());
    m_metadataVersion.SetWindowText(FormatVersion("MetaDataLib Version", m_nTagIoVersion).c_str());
    m_storeVersion.SetWindowText(FormatVersion("CvCore Version", m_nStoreVersion).c_str());
    m_refLabel.ShowWindow(SW_SHOW);
    m_refNumber.ShowWindow(SW_SHOW);
    m_refNumber.SetWindowText(ReferenceNumber().c_str());
    m_copyright.SetWindowText(Help(kCopyrightKey).c_str());
    m_patent.SetWindowText(Help(kPatentKey).c_str());
    ShowCompileDate();
    return TRUE;
}

std::u16string CAboutDlg::ReferenceNumber() const {
    return m_pDocument ? cvplat::Utf8ToUtf16(m_pDocument->m_szMachineId) : std::u16string();
}

void CAboutDlg::OnCopyReference() {
    // Takes the number from the document again, not from the edit field.
    CopyTextToClipboard(this, cvplat::Utf16ToUtf8(ReferenceNumber()));
}

// Each failure returns early and leaves the label as CreateControls made it. The date shown is the
// file's modification time, so it tells the build time only if installing the file kept that time.
void CAboutDlg::ShowCompileDate() {
    if (!m_pDocument)
        return;
    const std::string path = cvplat::Utf16ToUtf8(m_pDocument->m_strInstallFolder) + "/cvdesk";
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return;
    // The file time as a UTC ctime text, read back as a store time and written in the output zone.
    std::tm utc{};
    // A time of 0 becomes "Thu Jan 01 00:00:00 1970", 24 characters, which fits with room to
    // spare.
    char ctimeText[32] = {};
    if (!gmtime_r(&status.st_mtime, &utc) || !std::strftime(ctimeText, sizeof ctimeText, "%a %b %d %H:%M:%S %Y", &utc))
        return;
    // The two zeros stand where the call below takes hours and minutes: the text is in UTC and
    // must not be shifted on reading.
    const std::uint64_t when = CvMarkup_ParseDate(ctimeText, CV_DATE_WEEKDAY, 0, 0);
    int hours = 0;
    int minutes = 0;
    SplitTimeZoneIndex(m_pDocument->m_nLocalTimeZone, hours, minutes);
    char16_t date[64] = {};
    CvMarkup_MakeDateW(when, CV_DATE_WEEKDAY, date, 64, hours, minutes);
    // The date and the zone name come from the same index, so the time shown and its label agree.
    const std::u16string line = Help(kCompiledOnKey) + u" " + date + u" " + ZoneName(m_pDocument->m_nLocalTimeZone);
    m_compileDate.SetWindowText(line.c_str());
}

void CCorvaneApp::OnAppAbout() {
    CAboutDlg dlg(GetMainWnd());
    // Must precede DoModal, since OnInitDialog already reads the document. DoModal returns only
    // when the dialog is closed, so the flag set below covers its whole time on screen.
    dlg.m_pDocument = m_pDocument;
    if (m_pDocument)
        m_pDocument->m_bModalDialogOpen = 1;
    dlg.DoModal();
    if (m_pDocument)
        m_pDocument->m_bModalDialogOpen = 0;
}
