// CCVGalleryDlg: its template and the option word it keeps in the settings.
#include "vocabweb/gallery_dlg.h"

#include "shell/corvane_app.h"
#include "shell/corvane_user_cfg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr unsigned kOperations[3] = {kExportCopy, kExportHardLink, kExportResize};

QCheckBox *Check(QWidget *host, UINT id, const char *text) {
    auto *box = new QCheckBox(QString::fromUtf8(text), host);
    cvgui::SetControlId(box, id);
    return box;
}

} // namespace

CCVGalleryDlg::CCVGalleryDlg(CWnd *pParent)
    : CHelpDlg(IDD, pParent), m_nExportOptions(static_cast<unsigned>(g_UserCfg.GetNum(CFG_EXPORT_OPTIONS))),
      m_nPixelHeight(g_UserCfg.GetNum(CFG_EXPORT_PIXEL_HEIGHT)),
      m_nPixelWidth(g_UserCfg.GetNum(CFG_EXPORT_PIXEL_WIDTH)), m_nQuality(g_UserCfg.GetNum(CFG_EXPORT_QUALITY)) {}

std::u16string CCVGalleryDlg::TargetFolder() const {
    return m_strRootFolder.empty() ? m_strFolderName : m_strRootFolder + u"/" + m_strFolderName;
}

void CCVGalleryDlg::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("Export Files to Folder"));
    auto *layout = new QVBoxLayout(host);
    auto *form = new QFormLayout;
    auto *root = new QLineEdit(host);
    cvgui::SetControlId(root, IDC_ROOT_FOLDER);
    form->addRow(QStringLiteral("Folder to place it in:"), root);
    auto *name = new QLineEdit(host);
    cvgui::SetControlId(name, IDC_FOLDER_NAME);
    form->addRow(QStringLiteral("Folder name:"), name);
    auto *operation = new QComboBox(host);
    operation->addItems({QStringLiteral("Create a folder and place copies of the files into it."),
                         QStringLiteral("Create a folder with references to the original files. "),
                         QStringLiteral("Change file size")});
    cvgui::SetControlId(operation, IDC_OPERATION);
    form->addRow(operation);
    layout->addLayout(form);
    layout->addWidget(Check(host, IDC_LAUNCH_PHOTO_APP, "Lauch Default Photo Management application"));
    layout->addWidget(Check(host, IDC_OPEN_FOLDER, "Launch Windows Explorer"));
    layout->addWidget(Check(host, IDC_ADD_TO_LIBRARY, "Add Export Folder to Library"));
    layout->addWidget(Check(host, IDC_KEEP_FOLDERS, "Preserve Folder Structure"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *ok = new QPushButton(QStringLiteral("OK"), host);
    ok->setDefault(true);
    cvgui::SetControlId(ok, IDOK);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), host);
    cvgui::SetControlId(cancel, IDCANCEL);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

void CCVGalleryDlg::DoDataExchange(CDataExchange *pDX) {
    CHelpDlg::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_ROOT_FOLDER, m_strRootFolder);
    DDX_Text(pDX, IDC_FOLDER_NAME, m_strFolderName);
    DDX_CBIndex(pDX, IDC_OPERATION, m_nOperation);
    DDX_Check(pDX, IDC_LAUNCH_PHOTO_APP, m_bLaunchPhotoApp);
    DDX_Check(pDX, IDC_OPEN_FOLDER, m_bOpenFolder);
    DDX_Check(pDX, IDC_ADD_TO_LIBRARY, m_bAddToLibrary);
    DDX_Check(pDX, IDC_KEEP_FOLDERS, m_bKeepFolders);
}

BOOL CCVGalleryDlg::OnInitDialog() {
    const unsigned operation = m_nExportOptions & kExportOperationMask;
    m_nOperation = operation == kExportHardLink ? 1 : operation == kExportResize ? 2 : 0;
    m_bLaunchPhotoApp = (m_nExportOptions & kExportLaunchPhotoApp) != 0;
    m_bOpenFolder = (m_nExportOptions & kExportOpenFolder) != 0;
    m_bAddToLibrary = (m_nExportOptions & kExportAddToLibrary) != 0;
    m_bKeepFolders = (m_nExportOptions & kExportKeepFolders) != 0;
    return CHelpDlg::OnInitDialog();
}

void CCVGalleryDlg::OnOK() {
    if (!UpdateData(TRUE))
        return;
    const int index = m_nOperation >= 0 && m_nOperation < 3 ? m_nOperation : 0;
    unsigned options = m_nExportOptions & ~(kExportOperationMask | kExportLaunchPhotoApp | kExportOpenFolder |
                                            kExportAddToLibrary | kExportKeepFolders);
    options |= kOperations[index];
    if (m_bLaunchPhotoApp)
        options |= kExportLaunchPhotoApp;
    if (m_bOpenFolder)
        options |= kExportOpenFolder;
    if (m_bAddToLibrary)
        options |= kExportAddToLibrary;
    if (m_bKeepFolders)
        options |= kExportKeepFolders;
    m_nExportOptions = options;
    g_UserCfg.SetNum(CFG_EXPORT_OPTIONS, static_cast<int>(options));
    EndDialog(IDOK);
}
