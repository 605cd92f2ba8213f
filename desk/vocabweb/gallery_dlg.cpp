// CCVGalleryDlg: its template, the references and copies states, the root chooser, the input checks and
// the option word it keeps in the settings.
#include "vocabweb/gallery_dlg.h"

#include "cvplatform/utf.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "library/folder_view.h"
#include "shell/corvane_app.h"
#include "shell/corvane_user_cfg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <filesystem>
#include <string>

namespace {

// IncorrectInput passes this key to cvtext::Label and the three message keys below to
// cvtext::Help.
constexpr char kTitle[] = "Messages/Panes/All/Popups/Titles/Application Name Incorrect Input/Corvane Pixtrade";
constexpr char kNoName[] =
    "Messages/Dialogs/Need Foldername/Popups/No Name/Text as Help/Please specify the folder name";
constexpr char kNoRoot[] =
    "Messages/Dialogs/Need Foldername/Popups/No Root/Text as Help/Please specify a root location "
    "to create the new folder.";
constexpr char kBadRoot[] = "Messages/Dialogs/Need Foldername/Popups/Invalid Root Folder/Text as Help/The root export "
                            "folder is not a valid location.";
// These are only suggestions: both combo boxes are editable, so OnOK must expect other text as
// well.
constexpr const char16_t *kSizes[] = {u"320", u"480", u"640", u"800", u"1024", u"1200", u"1600"};

// Each check box and the option bit it stands for.
struct OptionBox {
    UINT id;
    unsigned bit;
};
// OnInitDialog ticks the boxes from the bits and OnOK builds the bits from the boxes, so a row
// added here is both restored and stored.
constexpr OptionBox kOptionBoxes[] = {
    {CCVGalleryDlg::IDC_LAUNCH_PHOTO_APP, kExportLaunchPhotoApp},
    {CCVGalleryDlg::IDC_OPEN_FOLDER, kExportOpenFolder},
    {CCVGalleryDlg::IDC_STRIP, kExportStripMetadata},
    {CCVGalleryDlg::IDC_ADD_TO_LIBRARY, kExportAddToLibrary},
    {CCVGalleryDlg::IDC_CHANGE_SIZE, kExportChangeSize},
    {CCVGalleryDlg::IDC_KEEP_NAMES, kExportKeepNames},
    {CCVGalleryDlg::IDC_KEEP_FOLDERS, kExportKeepFolders},
};

// The host goes last to the constructor and becomes the Qt parent, which owns the widget and
// deletes it. The id is what Control searches for later; the labels made with 0xFFFF are never
// looked up.
template <class Widget, class... Args> Widget *Make(QWidget *host, UINT id, QRect rect, Args &&...args) {
    auto *widget = new Widget(std::forward<Args>(args)..., host);
    cvgui::SetControlId(widget, id);
    widget->setGeometry(rect);
    return widget;
}

// Null while the dialog has no widget.
QWidget *Control(const CWnd &dialog, UINT id) {
    const QWidget *host = dialog.GetWidget();
    return host ? cvgui::FindControl(host, id) : nullptr;
}

void Enable(const CWnd &dialog, std::initializer_list<UINT> ids, bool on) {
    for (const UINT id : ids)
        if (QWidget *control = Control(dialog, id))
            control->setEnabled(on);
}

// A missing control or one that is not a button counts as unchecked, because qobject_cast passes
// null on. Check boxes and radio buttons both derive from QAbstractButton. The enabled state plays
// no part.
bool Checked(const CWnd &dialog, UINT id) {
    auto *box = qobject_cast<QAbstractButton *>(Control(dialog, id));
    return box && box->isChecked();
}

// Text that is not a whole number gives 0: " 800 " reads as 800, while "800px" and an empty field
// read as 0.
int Number(const CWnd &dialog, UINT id) {
    auto *combo = qobject_cast<QComboBox *>(Control(dialog, id));
    return combo ? combo->currentText().trimmed().toInt() : 0;
}

} // namespace

// The saved settings replace the header's defaults here, not in OnInitDialog, so values a caller
// sets between construction and DoModal are the ones shown.
CCVGalleryDlg::CCVGalleryDlg(CWnd *pParent)
    : CHelpDlg(IDD, pParent), m_nExportOptions(static_cast<unsigned>(g_UserCfg.GetNum(CFG_EXPORT_OPTIONS))),
      m_nPixelHeight(g_UserCfg.GetNum(CFG_EXPORT_PIXEL_HEIGHT)),
      m_nPixelWidth(g_UserCfg.GetNum(CFG_EXPORT_PIXEL_WIDTH)), m_nQuality(g_UserCfg.GetNum(CFG_EXPORT_QUALITY)) {}

// Reads the members, not the edit fields, so typed names count only after a data exchange such as
// the one in OnOK. Root "/pics" and name "Trip" give "/pics/Trip".
std::u16string CCVGalleryDlg::TargetFolder() const {
    return m_strRootFolder.empty() ? m_strFolderName : m_strRootFolder + u"/" + m_strFolderName;
}

// Builds the template in code. The data exchange, OnInitDialog and OnOK reach these widgets by id
// only, so an id changed here must change there too.
void CCVGalleryDlg::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("Export Files to Folder"));
    host->setFixedSize(470, 440);
    Make<QLabel>(host, 0xFFFF, {10, 12, 150, 20}, QStringLiteral("Folder name:"));
    Make<QLineEdit>(host, IDC_FOLDER_NAME, {160, 10, 300, 24});
    Make<QLabel>(host, 0xFFFF, {10, 42, 150, 20}, QStringLiteral("Create it in:"));
    Make<QLineEdit>(host, IDC_ROOT_FOLDER, {160, 40, 262, 24});
    auto *choose = Make<QPushButton>(host, IDC_CHOOSE_ROOT, {428, 40, 32, 24}, QStringLiteral("..."));
    auto *copies = Make<QRadioButton>(host, IDC_COPIES, {10, 74, 450, 22},
                                      QStringLiteral("Create a folder and place copies of the files into it."));
    auto *references = Make<QRadioButton>(host, IDC_REFERENCES, {10, 98, 450, 22},
                                          QStringLiteral("Create a folder with references to the original files."));
    // The controls drawn inside the group box are its siblings, not its children. It is made first
    // so that they stack above it, and disabling it does not disable them; that is why
    // EnterReferencesState names each one.
    Make<QGroupBox>(host, IDC_SIZE_GROUP, {28, 126, 432, 104});
    Make<QCheckBox>(host, IDC_CHANGE_SIZE, {38, 126, 160, 20}, QStringLiteral("Change file size"));
    Make<QLabel>(host, IDC_MAX_HEIGHT_LABEL, {40, 152, 110, 22}, QStringLiteral("Maximum height:"));
    Make<QComboBox>(host, IDC_MAX_HEIGHT, {150, 150, 80, 24})->setEditable(true);
    Make<QLabel>(host, IDC_MAX_WIDTH_LABEL, {250, 152, 110, 22}, QStringLiteral("Maximum width:"));
    Make<QComboBox>(host, IDC_MAX_WIDTH, {360, 150, 80, 24})->setEditable(true);
    Make<QLabel>(host, IDC_QUALITY_LABEL, {40, 190, 100, 22}, QStringLiteral("Quality:"));
    Make<QLabel>(host, IDC_QUALITY_LOW, {120, 190, 30, 22}, QStringLiteral("low"));
    Make<QSlider>(host, IDC_QUALITY, {150, 190, 240, 22}, Qt::Horizontal);
    Make<QLabel>(host, IDC_QUALITY_HIGH, {398, 190, 40, 22}, QStringLiteral("high"));
    Make<QCheckBox>(host, IDC_STRIP, {28, 236, 432, 22}, QStringLiteral("Strip from Destination File"));
    Make<QCheckBox>(host, IDC_LAUNCH_PHOTO_APP, {10, 266, 450, 22},
                    QStringLiteral("Launch Default Photo Management application"));
    Make<QCheckBox>(host, IDC_OPEN_FOLDER, {10, 290, 220, 22}, QStringLiteral("Open the folder"));
    Make<QCheckBox>(host, IDC_ADD_TO_LIBRARY, {10, 314, 220, 22}, QStringLiteral("Add Export Folder to Library"));
    Make<QCheckBox>(host, IDC_KEEP_NAMES, {10, 338, 220, 22}, QStringLiteral("Preserve File Names"));
    Make<QCheckBox>(host, IDC_KEEP_FOLDERS, {10, 362, 220, 22}, QStringLiteral("Preserve Folder Structure"));
    Make<QCheckBox>(host, IDC_EXPORT_TAGS, {240, 290, 220, 22}, QStringLiteral("Export Tags"));
    Make<QCheckBox>(host, IDC_EXPORT_TAGS_SIDECAR, {240, 314, 220, 22}, QStringLiteral("Export Tags to a Side File"));
    auto *ok = Make<QPushButton>(host, IDOK, {212, 402, 80, 28}, QStringLiteral("OK"));
    ok->setDefault(true);
    Make<QPushButton>(host, IDCANCEL, {298, 402, 80, 28}, QStringLiteral("Cancel"));
    Make<QPushButton>(host, IDHELP, {384, 402, 76, 28}, QStringLiteral("Help"));

    // The signal is clicked, not toggled: it fires for the user's click but not for setChecked, so
    // OnInitDialog has to enter the first state itself. The lifetime context ends the connections
    // when it is destroyed, which keeps the captured this from being used afterwards.
    QObject::connect(choose, &QPushButton::clicked, GetLifetimeContext(), [this] { OnChooseRoot(); });
    QObject::connect(copies, &QRadioButton::clicked, GetLifetimeContext(), [this] { EnterCopiesState(); });
    QObject::connect(references, &QRadioButton::clicked, GetLifetimeContext(), [this] { EnterReferencesState(); });
}

// The two DDX_Control lines attach the members that OnInitDialog and EnterCopiesState work on; the
// two DDX_Text lines carry the names in either direction.
void CCVGalleryDlg::DoDataExchange(CDataExchange *pDX) {
    CHelpDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SIZE_GROUP, m_wndSizeGroup);
    DDX_Control(pDX, IDC_CHANGE_SIZE, m_wndChangeSize);
    DDX_Text(pDX, IDC_ROOT_FOLDER, m_strRootFolder);
    DDX_Text(pDX, IDC_FOLDER_NAME, m_strFolderName);
}

BOOL CCVGalleryDlg::OnInitDialog() {
    // The root must be in the member before the base call, whose data exchange copies it to the
    // edit field. A saved root replaces the caller's; an empty setting leaves the caller's in
    // place.
    const std::u16string root = g_UserCfg.GetString(CFG_DEFAULT_GALLERY_PATH);
    if (!root.empty())
        m_strRootFolder = root;
    const BOOL result = CHelpDlg::OnInitDialog();
    // Works on both attached controls, so it has to follow the base call.
    m_wndChangeSize.PlaceOnGroupBox(&m_wndSizeGroup, FALSE);
    // The lists are filled before the edit texts are set below: the first item added to an empty
    // combo box becomes current and would otherwise leave "320" in the field.
    for (UINT id : {IDC_MAX_HEIGHT, IDC_MAX_WIDTH})
        if (auto *combo = qobject_cast<QComboBox *>(Control(*this, id)))
            for (const char16_t *size : kSizes)
                combo->addItem(QString::fromStdU16String(size));
    // The boxes are ticked before a state is entered, because EnterCopiesState reads the size box
    // to decide on its group. The folder structure box is left out, as it depends on the Library
    // selection examined at the end.
    for (const OptionBox &box : kOptionBoxes)
        if (box.id != IDC_KEEP_FOLDERS)
            if (auto *check = qobject_cast<QAbstractButton *>(Control(*this, box.id)))
                check->setChecked((m_nExportOptions & box.bit) != 0);
    // The word holds the operation and the option bits together, hence the mask. Any operation
    // other than the hard link, including a resize, opens in the copies state.
    if ((m_nExportOptions & kExportOperationMask) == kExportHardLink) {
        qobject_cast<QAbstractButton *>(Control(*this, IDC_REFERENCES))->setChecked(true);
        EnterReferencesState();
    } else {
        qobject_cast<QAbstractButton *>(Control(*this, IDC_COPIES))->setChecked(true);
        EnterCopiesState();
    }
    // Shown in the references state too: going over to copies and OK would otherwise store empty sizes.
    if (auto *height = qobject_cast<QComboBox *>(Control(*this, IDC_MAX_HEIGHT)))
        height->setEditText(QString::number(m_nPixelHeight));
    if (auto *width = qobject_cast<QComboBox *>(Control(*this, IDC_MAX_WIDTH)))
        width->setEditText(QString::number(m_nPixelWidth));
    // The range comes before the value: a new slider runs from 0 to 99, so a saved quality of 100
    // would be cut to 99 if it were set first. A saved 0 becomes 1.
    if (auto *slider = qobject_cast<QSlider *>(Control(*this, IDC_QUALITY))) {
        slider->setRange(1, 100);
        slider->setValue(m_nQuality);
    }
    // Keeping the folder structure needs the Library pane's folder tree with an existing folder selected.
    auto *keepFolders = qobject_cast<QAbstractButton *>(Control(*this, IDC_KEEP_FOLDERS));
    // Off and disabled is the starting point; only the checks below lift it. If the box stays
    // unchecked, OnOK stores the word without kExportKeepFolders.
    keepFolders->setChecked(false);
    keepFolders->setEnabled(false);
    if (m_pDocument && m_pDocument->m_nLibraryViewMode == CFolderView::kViewFileSystem && m_pDocument->m_pFolderView) {
        std::error_code ec;
        const std::u16string folder = m_pDocument->m_pFolderView->GetSelectedFolder();
        // With the error_code overload a path that cannot be examined counts as no directory
        // instead of throwing.
        if (!folder.empty() && std::filesystem::is_directory(cvplat::Utf16ToUtf8(folder), ec)) {
            keepFolders->setEnabled(true);
            keepFolders->setChecked((m_nExportOptions & kExportKeepFolders) != 0);
        }
    }
    return result;
}

// Only the enabled state changes. Ticks, sizes and quality stay as they are, so going back to
// copies finds them again.
void CCVGalleryDlg::EnterReferencesState() {
    m_nKind = kExportHardLink;
    Enable(*this,
           {IDC_CHANGE_SIZE, IDC_SIZE_GROUP, IDC_MAX_HEIGHT_LABEL, IDC_MAX_HEIGHT, IDC_MAX_WIDTH_LABEL, IDC_MAX_WIDTH,
            IDC_QUALITY_LABEL, IDC_QUALITY, IDC_QUALITY_LOW, IDC_QUALITY_HIGH, IDC_STRIP},
           false);
}

// The size and quality controls are missing from the list because they may be used only while the
// size box is ticked. Setting the box to the value it already has makes it apply that state to its
// group again. The box must be attached, so this cannot run before the base OnInitDialog.
void CCVGalleryDlg::EnterCopiesState() {
    m_nKind = kExportCopy;
    Enable(*this, {IDC_CHANGE_SIZE, IDC_SIZE_GROUP, IDC_STRIP}, true);
    // The group's controls follow the box.
    m_wndChangeSize.SetCheck(m_wndChangeSize.GetCheck());
}

// The browser starts at the first of these that is not empty: the field's text, the last folder
// added to the library, the document's pictures folder. The field is read directly because
// m_strRootFolder lags behind typing until the next data exchange.
void CCVGalleryDlg::OnChooseRoot() {
    auto *edit = qobject_cast<QLineEdit *>(Control(*this, IDC_ROOT_FOLDER));
    std::u16string start = edit ? edit->text().toStdU16String() : std::u16string();
    if (start.empty())
        start = g_UserCfg.GetString(CFG_LAST_FOLDER_ADDED);
    if (start.empty() && m_pDocument)
        start = m_pDocument->m_strPicturesFolder;
    CXTBrowseDialog browse(this);
    browse.SetTitle(u"Select Folder");
    browse.m_ulFlags |= BIF_NOTRANSLATETARGETS;
    browse.SetSelPath(start);
    if (browse.DoModal() != IDOK)
        return;
    // The choice goes to the field and the setting but not to m_strRootFolder, which OnOK fills
    // from the field. The setting is written at once, so it remains even if the dialog is
    // cancelled afterwards.
    const std::u16string chosen = browse.GetSelPath();
    if (edit)
        edit->setText(QString::fromStdU16String(chosen));
    g_UserCfg.SetString(CFG_DEFAULT_GALLERY_PATH, chosen);
}

void CCVGalleryDlg::IncorrectInput(const char *key) {
    MessageBoxW(GetSafeHwnd(), cvtext::Help(key).c_str(), cvtext::Label(kTitle).c_str(), MB_OK | MB_ICONERROR);
}

// Each failed check returns before EndDialog, so the dialog stays open with the input in place.
// The option word, sizes and quality are stored only when all checks have passed.
void CCVGalleryDlg::OnOK() {
    if (!UpdateData(TRUE))
        return;
    if (m_strFolderName.empty()) {
        IncorrectInput(kNoName);
        return;
    }
    // Stored ahead of the root checks; an empty value is ignored by OnInitDialog the next time.
    g_UserCfg.SetString(CFG_DEFAULT_GALLERY_PATH, m_strRootFolder);
    if (m_strRootFolder.empty()) {
        IncorrectInput(kNoRoot);
        return;
    }
    std::error_code ec;
    // Only the root has to exist already. The new folder below it is neither looked for nor
    // created here.
    if (!std::filesystem::is_directory(cvplat::Utf16ToUtf8(m_strRootFolder), ec)) {
        IncorrectInput(kBadRoot);
        return;
    }
    unsigned options = 0;
    // Copies split into two operations: with the size box or the strip box ticked the files are
    // changed on the way, which is kExportResize; with neither it is kExportCopy. Ticking only the
    // strip box therefore gives kExportResize too.
    if (Checked(*this, IDC_COPIES))
        options = Checked(*this, IDC_CHANGE_SIZE) || Checked(*this, IDC_STRIP) ? kExportResize : kExportCopy;
    else if (Checked(*this, IDC_REFERENCES))
        options = kExportHardLink;
    // The operation and the boxes share one word, so no bit in the table may fall inside
    // kExportOperationMask; otherwise OnInitDialog would read back a different operation.
    for (const OptionBox &box : kOptionBoxes)
        if (Checked(*this, box.id))
            options |= box.bit;
    m_nExportOptions = options;
    g_UserCfg.SetNum(CFG_EXPORT_OPTIONS, static_cast<int>(options));
    // Read in the references state too, where the disabled fields still hold the numbers
    // OnInitDialog put there.
    m_nPixelHeight = Number(*this, IDC_MAX_HEIGHT);
    m_nPixelWidth = Number(*this, IDC_MAX_WIDTH);
    if (auto *slider = qobject_cast<QSlider *>(Control(*this, IDC_QUALITY)))
        m_nQuality = slider->value();
    g_UserCfg.SetNum(CFG_EXPORT_PIXEL_HEIGHT, m_nPixelHeight);
    g_UserCfg.SetNum(CFG_EXPORT_PIXEL_WIDTH, m_nPixelWidth);
    g_UserCfg.SetNum(CFG_EXPORT_QUALITY, m_nQuality);
    EndDialog(IDOK);
}
