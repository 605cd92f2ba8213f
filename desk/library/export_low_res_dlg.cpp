// CExportLowResDlg: its controls made in code with the template's ids, and the settings it keeps.
#include "library/export_low_res_dlg.h"

#include "controls/dialog_buttons.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "library/file_name.h"
#include "library/folder_view.h"
#include "pictures/picture_view.h"
#include "shell/corvane_app.h"
#include "shell/corvane_user_cfg.h"
#include "shell/export_options.h"

#include "cvplatform/utf.h"
#include "cvstore/tree_presentation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

#include <cwctype>
#include <optional>
#include <string>

namespace {

// These strings are lookup keys, not display text: TellIncorrectInput resolves this title with
// cvtext::Label and the bodies below with cvtext::Help, so a changed word here changes the key
// that is looked up.
constexpr const char *kIncorrectInputTitle =
    "Messages/Panes/All/Popups/Titles/Application Name Incorrect Input/Corvane Pixtrade";
constexpr const char *kNoName =
    "Messages/Dialogs/Need Foldername/Popups/No Name/Text as Help/Please specify the folder "
    "name";
constexpr const char *kNoRoot = "Messages/Dialogs/Need Foldername/Popups/No Root/Text as Help/Please specify a root "
                                "location to create the new folder.";
constexpr const char *kInvalidSize = "Messages/Dialogs/Need Foldername/Popups/Invalid Size/Text as Help/Please enter "
                                     "the largest width and height as numbers of pixels.";
constexpr const char *kInvalidRoot =
    "Messages/Dialogs/Need Foldername/Popups/Invalid Root Folder/Text as Help/The root "
    "export folder is not a valid location.";
constexpr int kMinimalLibraryViewMode = 2; // the Library pane shows its file-system tree

// Suggestions only: the size boxes are editable, so OnOK must be ready for other text and runs it
// through SizeOf.
const char *const kSizes[] = {"320", "480", "640", "800", "1024", "1200", "1600"};

// The control id is what ties the box to the rest of the class: DDX_Check and GetDlgItemWidget
// find it by id. The host is its Qt parent and deletes it.
QCheckBox *Check(QWidget *host, UINT id, const char *text) {
    auto *box = new QCheckBox(QString::fromUtf8(text), host);
    cvgui::SetControlId(box, id);
    return box;
}

QLabel *Caption(QWidget *host, UINT id, const char *text) {
    auto *label = new QLabel(QString::fromUtf8(text), host);
    cvgui::SetControlId(label, id);
    return label;
}

// Width and height share this list. Being editable, the box can also show a stored size that is
// not in the list.
QComboBox *SizeBox(QWidget *host, UINT id) {
    auto *box = new QComboBox(host);
    box->setEditable(true);
    for (const char *size : kSizes)
        box->addItem(QString::fromLatin1(size));
    cvgui::SetControlId(box, id);
    return box;
}

// Compares one UTF-16 unit at a time after lowercasing, so "/Pics" equals "/pics", but "/pics/"
// does not. The length test comes first because the loop indexes both strings with the same i.
bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    return true;
}

// A size box's number; empty when its text is not a whole positive number.
std::optional<int> SizeOf(const std::u16string &text) {
    // " 800 " gives 800, while "", "0", "-5", "800px" and a number too large for int all give an
    // empty result.
    const QString trimmed = QString::fromStdU16String(text).trimmed();
    bool ok = false;
    const int value = trimmed.toInt(&ok);
    if (!ok || value <= 0)
        return std::nullopt;
    return value;
}

} // namespace

// Only the browse button needs an entry; OK reaches OnOK through the virtual override.
BEGIN_MESSAGE_MAP(CExportLowResDlg, CHelpDlg)
ON_BN_CLICKED(IDC_BROWSE_ROOT, OnBrowseRoot)
END_MESSAGE_MAP()

CExportLowResDlg::CExportLowResDlg(CWnd *pParent, CCorvaneDoc *pDoc)
    : CHelpDlg(IDD, pParent), m_pDoc(pDoc ? pDoc : GetCurrentDocument()) {}

// Builds the widgets only; their contents come later, from OnInitDialog and the data exchange.
// Each control that other methods read, fill or disable gets its id here, and a control without
// one could not be reached by them.
void CExportLowResDlg::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("Export Files"));
    auto *layout = new QVBoxLayout(host);
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Export Folder Name:"), host), 0, 0);
    auto *name = new QLineEdit(host);
    cvgui::SetControlId(name, IDC_FOLDER_NAME);
    // The name field spans columns 1 and 2, because column 2 is used only by the browse button in
    // the row below.
    grid->addWidget(name, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Root Location:"), host), 1, 0);
    auto *root = new QLineEdit(host);
    cvgui::SetControlId(root, IDC_ROOT_PATH);
    grid->addWidget(root, 1, 1);
    // AddButton is handed a box layout here, so the browse button gets a row of its own that then
    // fills one grid cell.
    auto *rootRow = new QHBoxLayout;
    cvdlg::AddButton(host, rootRow, IDC_BROWSE_ROOT, QStringLiteral("..."));
    grid->addLayout(rootRow, 1, 2);
    grid->addWidget(Caption(host, IDC_WIDTH_CAPTION, "Max Pixel Width:"), 2, 0);
    grid->addWidget(SizeBox(host, IDC_WIDTH), 2, 1);
    grid->addWidget(Caption(host, IDC_HEIGHT_CAPTION, "Max Pixel Height:"), 3, 0);
    grid->addWidget(SizeBox(host, IDC_HEIGHT), 3, 1);
    grid->addWidget(Caption(host, IDC_QUALITY_CAPTION, "Quality:"), 4, 0);
    auto *qualityRow = new QHBoxLayout;
    qualityRow->addWidget(Caption(host, IDC_QUALITY_LOW, "low"));
    auto *quality = new QSlider(Qt::Horizontal, host);
    cvgui::SetControlId(quality, IDC_QUALITY);
    qualityRow->addWidget(quality, 1);
    qualityRow->addWidget(Caption(host, IDC_QUALITY_HIGH, "high"));
    grid->addLayout(qualityRow, 4, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    layout->addWidget(Check(host, IDC_STRIP_TAGS, "Strip Tags"));
    layout->addWidget(Check(host, IDC_REMOVE_MAKERNOTES, "Remove Bulky Makernote Data"));
    layout->addWidget(Check(host, IDC_KEEP_NAMES, "Preserve Filename"));
    layout->addWidget(Check(host, IDC_KEEP_FOLDERS, "Preserve Folder Structure"));
    layout->addWidget(Check(host, IDC_ADD_TO_LIBRARY, "Add Export Folder to Library"));
    layout->addWidget(Check(host, IDC_LAUNCH_PHOTO_APP, "Lauch Default Photo Management application"));
    layout->addWidget(Check(host, IDC_OPEN_FOLDER, "Launch Windows Explorer"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    cvdlg::AddButton(host, buttons, IDOK, QStringLiteral("OK"))->setDefault(true);
    cvdlg::AddButton(host, buttons, IDCANCEL, QStringLiteral("Cancel"));
    cvdlg::AddButton(host, buttons, IDHELP, QStringLiteral("Help"));
    layout->addLayout(buttons);
}

// Decides whether "Preserve Folder Structure" is offered. The view mode and both panes are checked
// before they are used, and an empty selection answers false, since it would otherwise match a
// Preview that has no folder either.
bool CExportLowResDlg::LibraryShowsPreviewFolder() const {
    if (!m_pDoc || m_pDoc->m_nLibraryViewMode != kMinimalLibraryViewMode || !m_pDoc->m_pFolderView ||
        !m_pDoc->m_pPictureView)
        return false;
    const std::u16string selected = m_pDoc->m_pFolderView->GetSelectedFolder();
    return !selected.empty() && EqualNoCase(selected, m_pDoc->m_pPictureView->m_folderPath);
}

// Runs in both directions, members to controls and back, as pDX says. The sizes travel as text so
// that OnOK can judge them with SizeOf and show its own message. The quality slider is not
// exchanged here: OnInitDialog sets it and OnOK reads it directly.
void CExportLowResDlg::DoDataExchange(CDataExchange *pDX) {
    CHelpDlg::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_FOLDER_NAME, m_strNameBox);
    DDX_Text(pDX, IDC_ROOT_PATH, m_strRootBox);
    DDX_Text(pDX, IDC_HEIGHT, m_strHeightBox);
    DDX_Text(pDX, IDC_WIDTH, m_strWidthBox);
    DDX_Check(pDX, IDC_LAUNCH_PHOTO_APP, m_bLaunchPhotoApp);
    DDX_Check(pDX, IDC_OPEN_FOLDER, m_bOpenFolder);
    DDX_Check(pDX, IDC_STRIP_TAGS, m_bStripTags);
    DDX_Check(pDX, IDC_ADD_TO_LIBRARY, m_bAddToLibrary);
    DDX_Check(pDX, IDC_KEEP_NAMES, m_bKeepNames);
    DDX_Check(pDX, IDC_KEEP_FOLDERS, m_bKeepFolders);
    DDX_Check(pDX, IDC_REMOVE_MAKERNOTES, m_bRemoveMakernotes);
}

// The members are filled before the base call, which moves them into the controls through
// DoDataExchange. What the exchange does not cover, the slider and the enabled states, is set on
// the widgets afterwards.
BOOL CExportLowResDlg::OnInitDialog() {
    if (const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(kExportRootAttractor);
        attractor && attractor->folder_path && attractor->folder_path[0])
        m_strRootBox = attractor->folder_path;
    if (!m_strInitialFolderName.empty())
        m_strNameBox = m_strInitialFolderName;
    const auto options = static_cast<unsigned>(g_UserCfg.GetNum(CFG_EXPORT_OPTIONS));
    m_bLaunchPhotoApp = (options & kExportLaunchPhotoApp) != 0;
    m_bOpenFolder = (options & kExportOpenFolder) != 0;
    m_bStripTags = (options & kExportStripMetadata) != 0;
    m_bAddToLibrary = (options & kExportAddToLibrary) != 0;
    m_bKeepNames = (options & kExportKeepNames) != 0;
    m_strHeightBox = cvplat::Utf8ToUtf16(std::to_string(g_UserCfg.GetNum(CFG_EXPORT_PIXEL_HEIGHT)));
    m_strWidthBox = cvplat::Utf8ToUtf16(std::to_string(g_UserCfg.GetNum(CFG_EXPORT_PIXEL_WIDTH)));
    // Used twice: it limits the stored option bit here and enables the box below, so a disabled
    // box is never shown ticked.
    const bool keepFolders = LibraryShowsPreviewFolder();
    m_bKeepFolders = keepFolders && (options & kExportKeepFolders);
    // Maker notes are always kept: the box only shows its state.
    m_bRemoveMakernotes = 1;
    CHelpDlg::OnInitDialog();

    // The range has to be set before the value: a new QSlider ends at 99, so a stored quality of
    // 100 would be cut to 99. Stored values outside 1 to 100 are pulled to the nearest end.
    if (auto *quality = qobject_cast<QSlider *>(GetDlgItemWidget(IDC_QUALITY))) {
        quality->setRange(1, 100);
        quality->setValue(g_UserCfg.GetNum(CFG_EXPORT_QUALITY));
    }
    if (QWidget *box = GetDlgItemWidget(IDC_KEEP_FOLDERS))
        box->setEnabled(keepFolders);
    if (QWidget *box = GetDlgItemWidget(IDC_REMOVE_MAKERNOTES))
        box->setEnabled(false);
    return TRUE;
}

// Reads all the boxes into the members first, because the UpdateData(FALSE) at the end rewrites
// every box and would otherwise wipe out what the user has typed since the last exchange. The
// browser opens at the root box's path, else at the last folder added, else at the document's own
// folder.
void CExportLowResDlg::OnBrowseRoot() {
    if (!UpdateData(TRUE))
        return;
    std::u16string start = m_strRootBox;
    if (start.empty())
        start = g_UserCfg.GetString(CFG_LAST_FOLDER_ADDED);
    if (start.empty() && m_pDoc)
        start = m_pDoc->m_strDocumentsFolder;
    CXTBrowseDialog browse(this);
    browse.SetTitle(u"Select Folder");
    browse.SetSelPath(start);
    browse.m_ulFlags |= BIF_NOTRANSLATETARGETS;
    if (browse.DoModal() != IDOK)
        return;
    m_strRootBox = browse.GetSelPath();
    UpdateData(FALSE);
    // Saved as soon as a folder is chosen, so a later Cancel of the dialog does not undo it. The
    // export attractor is changed only in OnOK.
    g_UserCfg.SetString(CFG_DEFAULT_GALLERY_PATH, m_strRootBox);
}

// Returns nothing so that OnOK can show the message and leave in one return statement, without
// reaching EndDialog.
void CExportLowResDlg::TellIncorrectInput(const char *key) {
    MessageBoxW(GetSafeHwnd(), cvtext::Help(key).c_str(), cvtext::Label(kIncorrectInputTitle).c_str(),
                MB_OK | MB_ICONWARNING);
}

// All checks come before the first write, so a refused entry leaves the attractor, the settings
// and the result members as they were.
void CExportLowResDlg::OnOK() {
    if (!UpdateData(TRUE))
        return;
    if (m_strNameBox.empty())
        return TellIncorrectInput(kNoName);
    if (m_strRootBox.empty())
        return TellIncorrectInput(kNoRoot);
    // A root that is not there is refused before it replaces the export attractor's folder.
    if (!CFileName(m_strRootBox).Exists())
        return TellIncorrectInput(kInvalidRoot);
    // An export with no size limit makes no pictures: a size box must hold a number.
    const std::optional<int> height = SizeOf(m_strHeightBox);
    const std::optional<int> width = SizeOf(m_strWidthBox);
    if (!height || !width) {
        // If the height is good, the width must be the wrong one; if both are wrong, the height
        // gets the focus.
        if (QWidget *box = GetDlgItemWidget(height ? IDC_WIDTH : IDC_HEIGHT))
            box->setFocus();
        return TellIncorrectInput(kInvalidSize);
    }
    if (m_pDoc)
        m_pDoc->SetAttractorPath(kExportRootAttractor, m_strRootBox.c_str());

    // Pairs each tick box with its bit in the option word, the same pairs that OnInitDialog takes
    // apart. A new option needs a row here and a line there.
    const struct {
        int checked;
        unsigned bit;
    } boxes[] = {{m_bLaunchPhotoApp, kExportLaunchPhotoApp}, {m_bOpenFolder, kExportOpenFolder},
                 {m_bStripTags, kExportStripMetadata},       {m_bAddToLibrary, kExportAddToLibrary},
                 {m_bKeepNames, kExportKeepNames},           {m_bKeepFolders, kExportKeepFolders}};
    // Starts from the two size bits, which no box controls because a size limit is required. The
    // word is built afresh, so bits of the old setting that have no row above are not carried
    // over.
    unsigned options = kExportResize | kExportChangeSize;
    for (const auto &box : boxes)
        if (box.checked)
            options |= box.bit;
    // The stored quality stands if the slider cannot be found.
    int quality = g_UserCfg.GetNum(CFG_EXPORT_QUALITY);
    if (auto *slider = qobject_cast<QSlider *>(GetDlgItemWidget(IDC_QUALITY)))
        quality = slider->value();
    g_UserCfg.SetNum(CFG_EXPORT_OPTIONS, static_cast<int>(options));
    g_UserCfg.SetNum(CFG_EXPORT_PIXEL_HEIGHT, *height);
    g_UserCfg.SetNum(CFG_EXPORT_PIXEL_WIDTH, *width);
    g_UserCfg.SetNum(CFG_EXPORT_QUALITY, quality);

    // The caller gets the same values that were just stored. After a Cancel these members keep
    // what they held before.
    m_strFolderName = m_strNameBox;
    m_strRootPath = m_strRootBox;
    m_nExportOptions = options;
    m_nPixelHeight = *height;
    m_nPixelWidth = *width;
    m_nQuality = quality;
    EndDialog(IDOK);
}
