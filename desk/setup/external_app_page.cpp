// CExternalAppPage and its chooser: the desktop's applications by name; a chosen one is kept as its name and
// its command in the settings' stored form.
#include "setup/external_app_page.h"

#include "cvplatform/desktop_apps.h"
#include "cvplatform/utf.h"
#include "document/catalogue_text.h"
#include "document/cfg_keys.h"
#include "document/corvanedoc.h"
#include "document/stored_command.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// This is a macro rather than a constant because the tables below rely on the compiler joining
// adjacent string literals into one catalogue path.
#define APPS_KEY "A Reorganization of CVAP/Dialogs/Options/ImportKeywords/"
#define BROWSE_TIP APPS_KEY "Button/BrowseForApp/ToolTip/Text as Tooltip/Click to choose the program from a list."

// The numbers are control ids of this page, for example 1187 for IDC_PHOTO_APP. They must stay in
// step with the enum in the header. The four browse buttons share one text.
constexpr cvtips::ToolTipKey kToolTips[] = {
    {1187, APPS_KEY "TextEntry/PhotoEditor/ToolTip/Text as Tooltip/Choose your favorite full-featured Photo Editor "
                    "program."},
    {1553, APPS_KEY "TextEntry/PhotoViewer/ToolTip/Text as Tooltip/Choose a photo viewer that opens quickly."},
    {1341, APPS_KEY "TextEntry/MP3PlayerEditor/ToolTip/Text as Tooltip/Choose your favorite MP3 player or editor."},
    {1342, APPS_KEY "TextEntry/VideoPlayerEditor/ToolTip/Text as Tooltip/Choose your favorite Video player or editor."},
    {1188, BROWSE_TIP},
    {1190, BROWSE_TIP},
    {1241, BROWSE_TIP},
    {1242, BROWSE_TIP},
};

// One row of the page: its controls, caption, the document's members and the settings keys.
struct Role {
    // Control ids of the row's name box, its browse button and the frame around them.
    UINT edit, browse, group;
    const char *caption;
    // Pointers to members let one loop read and write a different pair of document strings for
    // each row.
    std::u16string CCorvaneDoc::*name;
    std::u16string CCorvaneDoc::*commandLine;
    const char *nameKey, *commandKey;
};
// The position in this table is the role number that the OnBrowse handlers pass on: 0 photo
// editor, 1 photo viewer, 2 music, 3 video. The length must equal kRoles, because CreateControls
// counts to kRoles while FillPage and OnApply run over this table and index the control arrays of
// that size.
constexpr Role kRows[] = {
    {1187, 1188, 1803, APPS_KEY "Groupbox/PhotoEditor/Caption/Default Photo Editor", &CCorvaneDoc::m_strDefaultPhotoApp,
     &CCorvaneDoc::m_strPhotoAppCmdLine, "DefaultPhotoApp", "PhotoAppCmdLine"},
    {1553, 1190, 1804, APPS_KEY "Groupbox/PhotoViewer/Caption/Default Photo Viewer",
     &CCorvaneDoc::m_strDefaultPhotoViewer, &CCorvaneDoc::m_strPhotoViewerCmdLine, "DefaultPhotoViewer",
     "PhotoViewerCmdLine"},
    {1341, 1241, 1805, APPS_KEY "Groupbox/MP3App/Caption/MP3 Player or Editor", &CCorvaneDoc::m_strDefaultMP3App,
     &CCorvaneDoc::m_strMP3AppCmdLine, "DefaultMP3App", "MP3AppCmdLine"},
    {1342, 1242, 1809, APPS_KEY "Groupbox/VideoApp/Caption/Video Player or Editor", &CCorvaneDoc::m_strDefaultVideoApp,
     &CCorvaneDoc::m_strVideoAppCmdLine, "DefaultVideoApp", "VideoAppCmdLine"},
};

} // namespace

// --- CInstalledAppList --------------------------------------------------------------------------------------

CInstalledAppList::CInstalledAppList() {
    // The three vectors grow together, so one index addresses the name, command and program of the
    // same application. A hidden application is skipped before the first push, which keeps them
    // aligned.
    for (const cvplat::DesktopApp &app : cvplat::ListDesktopApps()) {
        if (app.hidden)
            continue;
        m_names.push_back(cvplat::Utf8ToUtf16(app.name));
        m_commands.push_back(app.command);
        m_programs.push_back(app.program);
    }
}

// --- CAppChooserDlg -----------------------------------------------------------------------------------------

CAppChooserDlg::CAppChooserDlg(const CInstalledAppList &apps, CWnd *pParent) : CDialog(IDD, pParent), m_apps(apps) {}

void CAppChooserDlg::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("External Applications"));
    auto *layout = new QVBoxLayout(host);
    auto *group = new QGroupBox(host);
    cvgui::SetControlId(group, IDC_GROUP);
    auto *inGroup = new QVBoxLayout(group);
    // The list belongs to its Qt parent. The dialog keeps only a plain pointer and does not delete
    // it.
    m_pList = new QListWidget(group);
    cvgui::SetControlId(m_pList, IDC_APPS);
    m_pList->setMinimumSize(300, 260);
    inGroup->addWidget(m_pList);
    layout->addWidget(group);
    auto *buttons = new QDialogButtonBox(host);
    QPushButton *ok = buttons->addButton(QDialogButtonBox::Ok);
    cvgui::SetControlId(ok, IDOK);
    ok->setDefault(true);
    cvgui::SetControlId(buttons->addButton(QDialogButtonBox::Cancel), IDCANCEL);
    layout->addWidget(buttons);
    // A double click takes the row.
    QObject::connect(m_pList, &QListWidget::itemDoubleClicked, host, [this] { OnOK(); });
}

BOOL CAppChooserDlg::OnInitDialog() {
    // The group box is found again by the id it got in CreateControls.
    if (auto *group = qobject_cast<QGroupBox *>(GetDlgItemWidget(IDC_GROUP)))
        group->setTitle(QString::fromStdU16String(cvtext::Label(
            "Messages/Dialogs/Titles/Browse Installed Applications/Browse for Existing Application Program")));
    // Constructing an item with the list as parent also appends it. Each row carries its index in
    // the application list, so the third name holds 2 and OnOK does not depend on the row's
    // position.
    for (std::size_t i = 0; i < m_apps.m_names.size(); ++i) {
        auto *row = new QListWidgetItem(QString::fromStdU16String(m_apps.m_names[i]), m_pList);
        row->setData(Qt::UserRole, static_cast<int>(i));
    }
    return CDialog::OnInitDialog();
}

void CAppChooserDlg::OnOK() {
    QListWidgetItem *row = m_pList ? m_pList->currentItem() : nullptr;
    // Qt can have a current row that is not selected, so both are checked. Returning without
    // EndDialog is what keeps the chooser open after the message.
    if (!row || !row->isSelected()) {
        MessageBoxW(GetSafeHwnd(),
                    cvtext::Help("Messages/Dialogs/Choose Application/Errors/Not Listed/Text as Help/Please select an "
                                 "application from the list")
                        .c_str(),
                    cvtext::Label(kOptionsIncorrectInput).c_str(), MB_OK);
        return;
    }
    // The index is stored before the dialog ends, because ChooseApplication reads it as soon as
    // DoModal returns.
    m_nChosen = row->data(Qt::UserRole).toInt();
    EndDialog(IDOK);
}

// --- CExternalAppPage ---------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CExternalAppPage, COptionsPage)
ON_BN_CLICKED(CExternalAppPage::IDC_PHOTO_APP_BROWSE, OnBrowsePhotoApp)
ON_BN_CLICKED(CExternalAppPage::IDC_PHOTO_VIEWER_BROWSE, OnBrowsePhotoViewer)
ON_BN_CLICKED(CExternalAppPage::IDC_MP3_APP_BROWSE, OnBrowseMp3App)
ON_BN_CLICKED(CExternalAppPage::IDC_VIDEO_APP_BROWSE, OnBrowseVideoApp)
END_MESSAGE_MAP()

CExternalAppPage::CExternalAppPage() : COptionsPage(IDD, u"External Applications") {}

std::span<const cvtips::ToolTipKey> CExternalAppPage::ToolTipTable() const {
    return kToolTips;
}

void CExternalAppPage::CreateControls(QWidget *) {
    for (int i = 0; i < kRoles; ++i) {
        // Rows are 70 apart and 62 high, which leaves a gap of 8. The last row, i = 3, starts at
        // 216 and its frame ends at 278.
        const LONG top = 6 + i * 70;
        const std::size_t r = static_cast<std::size_t>(i);
        MakeGroup(m_wndGroups[r], kRows[r].group, RECT{8, top, 632, top + 62});
        MakeEdit(m_wndNames[r], kRows[r].edit, RECT{18, top + 24, 500, top + 50});
        MakeButton(m_wndBrowse[r], kRows[r].browse, RECT{510, top + 22, 622, top + 52}, BS_PUSHBUTTON);
    }
}

void CExternalAppPage::FillPage() {
    for (std::size_t r = 0; r < std::size(kRows); ++r) {
        if (m_pDoc && !(m_pDoc->*kRows[r].name).empty())
            m_wndNames[r].SetWindowText((m_pDoc->*kRows[r].name).c_str());
        SetLabel(m_wndGroups[r], kRows[r].caption);
        SetLabel(m_wndBrowse[r], "A Reorganization of CVAP/Globals/Button/Browse/Caption/Browse");
    }
}

void CExternalAppPage::ChooseApplication(int role) {
    if (!m_pDoc || role < 0 || role >= kRoles)
        return;
    // The list is read anew for each choice. It must outlive the chooser, which holds only a
    // reference to it.
    const CInstalledAppList apps;
    CAppChooserDlg chooser(apps, this);
    // The index starts at -1 and is checked against both ends before it is used on the vectors.
    // Cancel leaves the document and the page unchanged.
    if (chooser.DoModal() != IDOK || chooser.m_nChosen < 0 ||
        chooser.m_nChosen >= static_cast<int>(apps.m_names.size()))
        return;
    const Role &row = kRows[role];
    const std::size_t chosen = static_cast<std::size_t>(chooser.m_nChosen);
    // Name and command go into the document together, at once. OnOptionChanged then marks the
    // page, so that the next apply carries both to the settings.
    m_pDoc->*row.name = apps.m_names[chosen];
    m_pDoc->*row.commandLine = StoredCommandLine(apps.m_commands[chosen]);
    m_wndNames[static_cast<std::size_t>(role)].SetWindowText((m_pDoc->*row.name).c_str());
    OnOptionChanged();
}

// The settings object only: the file is written by the sheet's other pages and the document.
BOOL CExternalAppPage::OnApply() {
    // An unchanged page writes nothing. Otherwise the name is taken from the box and the command
    // from the document, where ChooseApplication put it.
    if (m_bChanged && m_pDoc) {
        for (std::size_t r = 0; r < std::size(kRows); ++r) {
            m_pDoc->*kRows[r].name = m_wndNames[r].GetWindowText();
            SetCfgText(kRows[r].nameKey, m_pDoc->*kRows[r].name);
            SetCfgText(kRows[r].commandKey, m_pDoc->*kRows[r].commandLine);
        }
    }
    return FinishApply(TRUE);
}
