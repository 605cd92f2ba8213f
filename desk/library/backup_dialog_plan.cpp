// CBackupDialog: its controls, its options word, the list of files to back up and the plan that cuts it
// into pieces. Everything here runs on the GUI thread.
#include "library/backup_dialogs.h"

#include "controls/confirm_changes_dlg.h"
#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/controls.h"
#include "cvplatformgui/popups.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/messages.h"
#include "cvstore/namespaces.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "library/program_volumes.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/corvane_app.h"
#include "shell/corvane_user_cfg.h"
#include "vocabweb/catalogue_tips.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace {

// Runs parallel to kSizeCodes: the radio at an index stands for the code at the same index, so
// both must be changed together. DVD must stay first, because OnInitDialog falls back to the first
// entry when the saved code is unknown.
constexpr int kSizeRadios[] = {CBackupDialog::IDC_SIZE_DVD, CBackupDialog::IDC_SIZE_CD,
                               CBackupDialog::IDC_SIZE_HARD_DISK, CBackupDialog::IDC_SIZE_DUAL_DVD,
                               CBackupDialog::IDC_SIZE_CUSTOM};
constexpr unsigned kSizeCodes[] = {kBackupSizeDvd, kBackupSizeCd, kBackupSizeHardDisk, kBackupSizeDualDvd,
                                   kBackupSizeCustom};

std::u16string Help(const char *key) {
    return CvDb_GetCVAP(CV_MSG_HELP, key);
}

#define TIPS "Messages/Popups/Backup/ToolTips/"
// Kept out of the table because OnToolTipText adds the current root folder to this tip.
constexpr char kRootTip[] = TIPS "Text Entry/Backup Root Folder/This path specifies the parent where all backup "
                                 "folder trees will be put";
// Maps a control's id to the catalogue key of its tip. TIPS is joined to each key's tail as
// adjacent string literals, and is undefined after the table.
constexpr cvtips::ToolTipKey kTips[] = {
    {IDOK, TIPS "Action Buttons/Done/This button will dismiss the dialog when the process is complete"},
    {IDCANCEL, TIPS "Action Buttons/Cancel/This button will abandon the backup process before the process is "
                    "complete"},
    {IDHELP, TIPS "Action Buttons/Help/Shows detailed information about this dialog and the backup process"},
    {CBackupDialog::IDC_CREATE_BACKUP, TIPS "Action Buttons/Go/This button will start the backup process with the "
                                            "selected options"},
    {CBackupDialog::IDC_NEXT, TIPS "Action Buttons/Next/This button will request the next step in the backup "
                                   "process"},
    {CBackupDialog::IDC_NEW_OR_CHANGED, TIPS "Files to Backup/New or Changed Only/This selection will only backup the "
                                             "files which have changed since the last time a backup was done"},
    {CBackupDialog::IDC_ENTIRE_LIBRARY, TIPS "Files to Backup/Entire Library/This selection will backup every managed "
                                             "file in the system"},
    {CBackupDialog::IDC_SELECTED_FILES, TIPS "Files to Backup/Selected Only/This selection will only backup the files "
                                             "which are currently selected in the thumbstrip"},
    {CBackupDialog::IDC_SIZE_CD, TIPS "Backup Chunk Size/CD/The folders will be created such that each backup folder "
                                      "fits on a writable CD"},
    {CBackupDialog::IDC_SIZE_DVD, TIPS "Backup Chunk Size/DVD/The folders will be created such that each backup "
                                       "folder fits on a writable DVD"},
    {CBackupDialog::IDC_SIZE_DUAL_DVD, TIPS "Backup Chunk Size/Double DVD/The folders will be created such that each "
                                            "backup folder fits on a dual layer writable DVD"},
    {CBackupDialog::IDC_SIZE_HARD_DISK, TIPS "Backup Chunk Size/Hard Disk/All of the backup data will be put in a "
                                             "folder on the hard disk, to keep"},
    {CBackupDialog::IDC_TITLE, TIPS "Text Entry/Backup Title/This word will become a folder name within the Backup "
                                    "Root"},
    {CBackupDialog::IDC_DEVICE, TIPS "Text Entry/Backup Device/Select the device which will be able to access the "
                                     "freshly made backup"},
    {CBackupDialog::IDC_WEB_PAGE, TIPS "Backup Options/Webpage/Shows detailed information about this diualog and the "
                                       "backup process"},
    {CBackupDialog::IDC_THUMBNAILS, TIPS "Backup Options/Thumbnails/Create a thumbnail for each backed up image into "
                                         "the root folder of the backup"},
    {CBackupDialog::IDC_HARD_LINKS, TIPS "Backup Options/Hardlinks/This option will save time and space, when making "
                                         "a backup that will be written to removable media"},
    {CBackupDialog::IDC_ONE_FOLDER, TIPS "Backup Options/One Folder/Creating one folder at a time saves disk space "
                                         "during the backup process"},
    {CBackupDialog::IDC_OMIT_LONG, TIPS "Exceptions/Omit Long Paths/If a filename is too long to be written to a CD "
                                        "or DVD, omit the file from the backup"},
    {CBackupDialog::IDC_SHORTEN_LONG, TIPS "Exceptions/Shorten Paths/If a filename is too long to be written to a CD "
                                           "or DVD, then shorten the name so it fits"},
    {CBackupDialog::IDC_ZIP_LONG, TIPS "Exceptions/Zip Long Paths/If a filename is too long to be written to a CD or "
                                       "DVD, place it in a zip archive and backup the archive instead"},
    {CBackupDialog::IDC_SKIP_UNREADABLE, TIPS "Exceptions/Skip Unreadable Files/If a file cannot be read, persist "
                                              "with the rest of the files"},
};
#undef TIPS

std::u16string Number(int64_t value) {
    return cvplat::Utf8ToUtf16(std::to_string(value));
}

// A check box, or a radio; the size radios stand alone (the dialog checks one of them itself, and none
// may be checked), the what radios are one group.
QAbstractButton *Button(QWidget *host, UINT id, const char *text, bool radio, bool exclusive = false) {
    // The cast gives both arms of the conditional one pointer type; a QRadioButton pointer and a
    // QCheckBox pointer have no common type by themselves.
    QAbstractButton *button = radio ? static_cast<QAbstractButton *>(new QRadioButton(QString::fromUtf8(text), host))
                                    : new QCheckBox(QString::fromUtf8(text), host);
    button->setAutoExclusive(exclusive);
    cvgui::SetControlId(button, id);
    return button;
}

QLabel *Label(QWidget *host, UINT id, const char *text) {
    auto *label = new QLabel(QString::fromUtf8(text), host);
    // Id 0 marks a fixed caption that no other method needs to find.
    if (id)
        cvgui::SetControlId(label, id);
    return label;
}

// Today's date in the document's date style (without time) and time zone; a style that writes separators
// gets hyphens in their place, so that the title names one folder.
std::u16string TodaysTitle(const CCorvaneDoc *doc) {
    // Without a document, or with no positive style set in it, the month name style is used.
    const int style = doc && doc->m_nDateNoTimeFormat > 0 ? doc->m_nDateNoTimeFormat : CV_DATE_MONTH_NAME;
    // The document holds the time zone in half hours, shifted up by 24. A stored 35 gives 11,
    // passed on as 5 hours and 30 minutes; a stored 17 gives -7, passed on as -3 hours and -30
    // minutes, since C++ division and remainder both keep the sign. Without a document the result
    // is 0.
    const int zone = (doc ? doc->m_nLocalTimeZone.load() : 24) - 24;
    char16_t text[64] = {};
    CvMarkup_MakeDateW(CvMarkup_GetTimeString(nullptr, 0, 1, 0, 0), style, text, 64, zone / 2, zone % 2 * 30);
    std::u16string title(text);
    std::replace_if(
        title.begin(), title.end(), [](char16_t c) { return c == u'/' || c == u'\\'; }, u'-');
    return title;
}

} // namespace

// Gives the largest size of a piece in KB, the part of it held back from the files, and a flag
// that is true just for the hard disk. A CD has 696320 KB (680 times 1024) less 2048, which leaves
// 694272 for files. The hard disk's limit is the largest 32-bit signed number. A custom size holds
// nothing back, so the user's number goes to files in full.
BackupPieceSize BackupPieceSizeOf(unsigned sizeCode, int customKb) {
    switch (sizeCode) {
    case kBackupSizeCd:
        return {696320, 2048, false};
    case kBackupSizeDvd:
        return {4597760, 20480, false};
    case kBackupSizeDualDvd:
        return {9195520, 40960, false};
    case kBackupSizeHardDisk:
        return {2147483647, 0, true};
    case kBackupSizeCustom:
        return {customKb, 0, false};
    default:
        return {665600, 2048, false};
    }
}

// Rounds a file up to whole blocks of 2048 bytes and counts 2 KB for each: 1 byte and 2048 bytes
// both cost 2, 2049 bytes cost 4, and an empty file costs 0.
int64_t BackupFileCostKb(uint64_t bytes) {
    return static_cast<int64_t>((bytes + 2047) / 2048) * 2;
}

// Accepts a title just when it can be a single folder name: not empty, not one of the two dot
// names, and without a slash, backslash or null character. Dots inside a longer name are allowed.
bool IsSafeBackupTitle(const std::u16string &title) {
    if (title.empty() || title == u"." || title == u"..")
        return false;
    // The length 3 is given explicitly because the set itself contains a null character, at which
    // a view made from the bare literal would end.
    return title.find_first_of(std::u16string_view(u"/\\\0", 3)) == std::u16string::npos;
}

// The what radios, the web page and the thumbnails share one handler that rebuilds the file list
// and the plan, while the path options are just stored. Hard links and one folder have no entry;
// StoreOptions reads them with the others whenever it runs. The custom size and log folder edits
// are connected in CreateControls instead.
BEGIN_MESSAGE_MAP(CBackupDialog, CHelpDlg)
ON_BN_CLICKED(IDC_CREATE_BACKUP, OnCreateBackup)
ON_BN_CLICKED(IDC_NEXT, OnNext)
ON_BN_CLICKED(IDOK, OnDone)
ON_BN_CLICKED(IDCANCEL, OnCancelButton)
ON_BN_CLICKED(IDHELP, OnHelp)
ON_BN_CLICKED(IDC_CHOOSE_ROOT, OnChooseRoot)
ON_BN_CLICKED(IDC_CHOOSE_LOG_FOLDER, OnChooseLogFolder)
ON_BN_CLICKED(IDC_SIZE_DVD, OnSizeDvd)
ON_BN_CLICKED(IDC_SIZE_CD, OnSizeCd)
ON_BN_CLICKED(IDC_SIZE_HARD_DISK, OnSizeHardDisk)
ON_BN_CLICKED(IDC_SIZE_DUAL_DVD, OnSizeDualDvd)
ON_BN_CLICKED(IDC_SIZE_CUSTOM, OnSizeCustom)
ON_BN_CLICKED(IDC_NEW_OR_CHANGED, OnSelectionChanged)
ON_BN_CLICKED(IDC_ENTIRE_LIBRARY, OnSelectionChanged)
ON_BN_CLICKED(IDC_SELECTED_FILES, OnSelectionChanged)
ON_BN_CLICKED(IDC_WEB_PAGE, OnSelectionChanged)
ON_BN_CLICKED(IDC_THUMBNAILS, OnSelectionChanged)
ON_BN_CLICKED(IDC_OMIT_LONG, StoreOptions)
ON_BN_CLICKED(IDC_SHORTEN_LONG, StoreOptions)
ON_BN_CLICKED(IDC_ZIP_LONG, StoreOptions)
ON_BN_CLICKED(IDC_SKIP_UNREADABLE, StoreOptions)
ON_BN_CLICKED(IDC_DONT_POPUP, OnDontPopup)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFFFFFF, OnToolTipText)
ON_MESSAGE(CBackupDialog::WM_BACKUP_PROGRESS, OnWorkProgress)
ON_MESSAGE(CBackupDialog::WM_BACKUP_QUESTION, OnWorkQuestion)
ON_MESSAGE(CBackupDialog::WM_BACKUP_WORK_DONE, OnWorkDone)
END_MESSAGE_MAP()

CBackupDialog::CBackupDialog(CWnd *pParent) : CHelpDlg(IDD, pParent) {}

// The work is stopped before the lists are freed, so keep this order. m_ImageList is a member, so
// its contents are freed here and not the structure itself.
CBackupDialog::~CBackupDialog() {
    StopWork();
    FreeParts();
    CvMarkup_FreeKwList(&m_ImageList);
}

// Drops the whole plan, leaving m_ImageList alone. m_Parts owns no arrays of its own: it borrows
// the storage of the two vectors, so it is pointed at them for the freeing and emptied afterwards.
void CBackupDialog::FreeParts() {
    ReleaseAllPieces();
    m_PieceMarked.clear();
    // Taken afresh, because PlanPieces pushes its placeholder into the vectors without updating
    // these pointers, and a push may have moved the storage.
    m_Parts.lists = m_PieceFiles.data();
    m_Parts.second_lists = m_PieceLeft.data();
    CvDbE_FreeBackupPartsImageList(&m_Parts);
    m_PieceFiles.clear();
    m_PieceLeft.clear();
    // The vectors have just been cleared, so the old addresses must not be used again.
    m_Parts.lists = nullptr;
    m_Parts.second_lists = nullptr;
}

// Adds one piece as a pair of empty lists at the same index of both vectors and hands the pair
// back through the references. The vectors and m_Parts keep the pointers, and FreeParts releases
// them; the caller just fills the lists.
void CBackupDialog::AddPiece(CV_KWLIST_STRUCT_T *&files, CV_KWLIST_STRUCT_T *&left) {
    files = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "bkpf"));
    left = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "bkpl"));
    if (files)
        files->owned = 1;
    if (left)
        left->owned = 1;
    m_PieceFiles.push_back(files);
    m_PieceLeft.push_back(left);
    // A push may move a vector's storage, so the borrowed pointers and the count are renewed after
    // every added piece. The count includes the placeholder at index 0: with two pieces it is 3.
    m_Parts.lists = m_PieceFiles.data();
    m_Parts.second_lists = m_PieceLeft.data();
    m_Parts.count = static_cast<int32_t>(m_PieceFiles.size());
}

// Builds the controls and gives them the ids by which the other methods find them. The settings
// are not read here; OnInitDialog fills in the values once the controls exist.
void CBackupDialog::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("Backup"));
    auto *layout = new QVBoxLayout(host);

    auto *where = new QGridLayout;
    auto *root = new QLineEdit(host);
    cvgui::SetControlId(root, IDC_ROOT_FOLDER);
    auto *chooseRoot = new QPushButton(QStringLiteral("..."), host);
    cvgui::SetControlId(chooseRoot, IDC_CHOOSE_ROOT);
    where->addWidget(Label(host, 0, "Backup Root Folder:"), 0, 0);
    where->addWidget(root, 0, 1);
    where->addWidget(chooseRoot, 0, 2);
    auto *title = new QLineEdit(host);
    cvgui::SetControlId(title, IDC_TITLE);
    where->addWidget(Label(host, 0, "Backup Title:"), 1, 0);
    where->addWidget(title, 1, 1, 1, 2);
    auto *device = new QComboBox(host);
    cvgui::SetControlId(device, IDC_DEVICE);
    where->addWidget(Label(host, 0, "Backup Device:"), 2, 0);
    where->addWidget(device, 2, 1, 1, 2);
    layout->addLayout(where);

    auto *columns = new QHBoxLayout;
    auto *what = new QGroupBox(QStringLiteral("Files to Backup"), host);
    auto *whatLayout = new QVBoxLayout(what);
    // The three what radios exclude each other through Qt, which works because they share this
    // group box as parent.
    whatLayout->addWidget(Button(what, IDC_NEW_OR_CHANGED, "New or Changed Since Last Backup", true, true));
    whatLayout->addWidget(Button(what, IDC_ENTIRE_LIBRARY, "Entire Library", true, true));
    whatLayout->addWidget(Button(what, IDC_SELECTED_FILES, "Only the Selected Files", true, true));
    columns->addWidget(what);
    auto *size = new QGroupBox(QStringLiteral("Backup Chunk Size"), host);
    auto *sizeLayout = new QGridLayout(size);
    // The size radios are not exclusive in Qt, so a click does not clear the others; OnSizeChosen
    // does that.
    sizeLayout->addWidget(Button(size, IDC_SIZE_CD, "CDs (680 MB)", true), 0, 0);
    sizeLayout->addWidget(Button(size, IDC_SIZE_DVD, "DVDs (4.7 GB)", true), 1, 0);
    sizeLayout->addWidget(Button(size, IDC_SIZE_DUAL_DVD, "DVDs (9.4 GB)", true), 2, 0);
    sizeLayout->addWidget(Button(size, IDC_SIZE_HARD_DISK, "HardDisk (unrestricted)", true), 3, 0);
    sizeLayout->addWidget(Button(size, IDC_SIZE_CUSTOM, "Custom Size (kB)", true), 4, 0);
    auto *custom = new QLineEdit(size);
    cvgui::SetControlId(custom, IDC_CUSTOM_SIZE);
    sizeLayout->addWidget(custom, 4, 1);
    columns->addWidget(size);
    layout->addLayout(columns);

    auto *options = new QGroupBox(QStringLiteral("Backup Options"), host);
    auto *optionsLayout = new QGridLayout(options);
    optionsLayout->addWidget(Button(options, IDC_WEB_PAGE, "Include Web Page", false), 0, 0);
    optionsLayout->addWidget(Button(options, IDC_THUMBNAILS, "Create Thumbnails", false), 1, 0);
    optionsLayout->addWidget(Button(options, IDC_HARD_LINKS, "Use HardLinks", false), 2, 0);
    optionsLayout->addWidget(Button(options, IDC_ONE_FOLDER, "Create One Folder at a Time", false), 3, 0);
    optionsLayout->addWidget(Button(options, IDC_OMIT_LONG, "Omit files with paths too long", false), 0, 1);
    optionsLayout->addWidget(Button(options, IDC_SHORTEN_LONG, "Shorten paths that are too long", false), 1, 1);
    optionsLayout->addWidget(Button(options, IDC_ZIP_LONG, "Zip paths that are too long", false), 2, 1);
    optionsLayout->addWidget(Button(options, IDC_SKIP_UNREADABLE, "Skip unreadable files", false), 3, 1);
    layout->addWidget(options);

    auto *status = new QGroupBox(QStringLiteral("Status"), host);
    auto *statusLayout = new QGridLayout(status);
    statusLayout->addWidget(Label(status, 0, "Total Files:"), 0, 0);
    statusLayout->addWidget(Label(status, IDC_TOTAL_FILES, "0"), 0, 1);
    statusLayout->addWidget(Label(status, 0, "Total KBytes:"), 1, 0);
    statusLayout->addWidget(Label(status, IDC_TOTAL_KB, "0"), 1, 1);
    statusLayout->addWidget(Label(status, IDC_DISKS_LABEL, "Number of Disks Required:"), 2, 0);
    statusLayout->addWidget(Label(status, IDC_DISKS, "0"), 2, 1);
    statusLayout->addWidget(Label(status, 0, "Files Left:"), 3, 0);
    statusLayout->addWidget(Label(status, IDC_FILES_LEFT, "0"), 3, 1);
    auto *message = Label(status, IDC_MESSAGE, "Messages for User");
    message->setWordWrap(true);
    statusLayout->addWidget(message, 4, 0, 1, 2);
    auto *stepProgress = new QProgressBar(status);
    cvgui::SetControlId(stepProgress, IDC_STEP_PROGRESS);
    statusLayout->addWidget(stepProgress, 5, 0, 1, 2);
    auto *overall = new QProgressBar(status);
    cvgui::SetControlId(overall, IDC_OVERALL_PROGRESS);
    statusLayout->addWidget(overall, 6, 0, 1, 2);
    statusLayout->addWidget(Button(status, IDC_DONT_POPUP, "Don't popup for errors", false), 7, 0, 1, 2);
    auto *log = new QHBoxLayout;
    auto *logFolder = new QLineEdit(status);
    cvgui::SetControlId(logFolder, IDC_LOG_FOLDER);
    auto *chooseLog = new QPushButton(QStringLiteral("Change ..."), status);
    cvgui::SetControlId(chooseLog, IDC_CHOOSE_LOG_FOLDER);
    log->addWidget(Label(status, 0, "Error log folder:"));
    log->addWidget(logFolder);
    log->addWidget(chooseLog);
    statusLayout->addLayout(log, 8, 0, 1, 2);
    layout->addWidget(status);

    auto *buttons = new QHBoxLayout;
    const std::pair<int, const char *> kButtons[] = {{IDC_CREATE_BACKUP, "Create Backup"},
                                                     {IDC_NEXT, "&Next"},
                                                     {IDOK, "Done"},
                                                     {IDCANCEL, "Cancel"},
                                                     {IDHELP, "Help"}};
    for (const auto &[id, text] : kButtons) {
        auto *button = new QPushButton(QString::fromUtf8(text), host);
        // As an automatic default, a button with the focus could be pressed by Enter, which in
        // this row might start a backup.
        button->setAutoDefault(false);
        cvgui::SetControlId(button, static_cast<UINT>(id));
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    // The edits tell the dialog of their changes directly; these handlers exist only here.
    QObject::connect(custom, &QLineEdit::textChanged, GetLifetimeContext(), [this] { OnCustomSizeChanged(); });
    // Emitted when the edit loses the focus or Enter is pressed, so the full check with its
    // question waits until the number is complete. The lifetime context ends these connections
    // when it is destroyed, so the captured this is not used later.
    QObject::connect(custom, &QLineEdit::editingFinished, GetLifetimeContext(), [this] { OnCustomSizeKillFocus(); });
    // textEdited reports just the user's typing, so the folder that OnInitDialog puts in does not
    // count as a change. The custom size uses textChanged, which also fires for SetText, and
    // therefore needs the m_bPlanning guard.
    QObject::connect(logFolder, &QLineEdit::textEdited, GetLifetimeContext(), [this] { OnLogFolderChanged(); });
}

// An id without a button reads as not checked.
BOOL CBackupDialog::IsChecked(int nID) const {
    auto *button = qobject_cast<QAbstractButton *>(GetDlgItemWidget(nID));
    return button && button->isChecked();
}

// Qt's setChecked emits toggled but not clicked, so setting a state from code is not reported as a
// click.
void CBackupDialog::SetChecked(int nID, BOOL bCheck) {
    if (auto *button = qobject_cast<QAbstractButton *>(GetDlgItemWidget(nID)))
        button->setChecked(bCheck != FALSE);
}

// On an edit this emits textChanged when the text differs; callers that write the custom size must
// set m_bPlanning around the call.
void CBackupDialog::SetText(int nID, const std::u16string &text) {
    QWidget *widget = GetDlgItemWidget(nID);
    const QString value = QString::fromStdU16String(text);
    if (auto *label = qobject_cast<QLabel *>(widget))
        label->setText(value);
    else if (auto *edit = qobject_cast<QLineEdit *>(widget))
        edit->setText(value);
}

// Gives an empty text for an id that is neither an edit nor a label.
std::u16string CBackupDialog::GetText(int nID) const {
    QWidget *widget = GetDlgItemWidget(nID);
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        return edit->text().toStdU16String();
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text().toStdU16String();
    return {};
}

void CBackupDialog::Enable(int nID, BOOL bEnable) {
    if (QWidget *widget = GetDlgItemWidget(nID))
        widget->setEnabled(bEnable != FALSE);
}

// Brings the saved settings into the controls, then builds the file list and the plan from them.
// The order matters: BuildImageList reads the what radios, and PlanPieces reads the size radios,
// the custom size and the list. Device mounts set before the dialog opens are kept; the volumes
// are searched just when there are none.
BOOL CBackupDialog::OnInitDialog() {
    CHelpDlg::OnInitDialog();
    if (m_pDocument) {
        // Entry 16 of the document's paths is the backup root and entry 30 the log folder. A null
        // or empty entry leaves its edit blank.
        if (const char16_t *root = m_pDocument->m_AttractorPaths[16]; root && *root)
            SetText(IDC_ROOT_FOLDER, root);
        if (const char16_t *log = m_pDocument->m_AttractorPaths[30]; log && *log)
            SetText(IDC_LOG_FOLDER, log);
    }
    SetText(IDC_TITLE, TodaysTitle(m_pDocument));
    m_nOptions = static_cast<unsigned>(g_UserCfg.GetNum(CFG_BACKUP_OPTIONS));
    m_nCustomSizeKb = g_UserCfg.GetNum(CFG_BACKUP_CUSTOM_SIZE);
    m_nBackupDate = static_cast<int32_t>(g_UserCfg.GetNum(CFG_BACKUP_DATE));

    // Skip unreadable is missing from this table on purpose of the line that clears its bit below:
    // StoreOptions saves it, but each opening of the dialog starts with it off.
    const std::pair<int, unsigned> kChecks[] = {
        {IDC_WEB_PAGE, kBackupWebPage},     {IDC_HARD_LINKS, kBackupHardLinks}, {IDC_THUMBNAILS, kBackupThumbnails},
        {IDC_ONE_FOLDER, kBackupOneFolder}, {IDC_OMIT_LONG, kBackupOmitLong},   {IDC_SHORTEN_LONG, kBackupShortenLong},
        {IDC_ZIP_LONG, kBackupZipLong}};
    for (const auto &[id, bit] : kChecks)
        SetChecked(id, (m_nOptions & bit) != 0);
    m_nOptions &= ~kBackupSkipUnreadable;

    unsigned sizeCode = m_nOptions & kBackupSizeMask;
    // A saved code that matches no radio is replaced by DVD, in the options word as well, so that
    // exactly one size is checked at the start.
    const unsigned *known = std::find(std::begin(kSizeCodes), std::end(kSizeCodes), sizeCode);
    if (known == std::end(kSizeCodes)) {
        sizeCode = kBackupSizeDvd;
        m_nOptions = (m_nOptions & ~kBackupSizeMask) | sizeCode;
        known = std::begin(kSizeCodes);
    }
    // The position found in kSizeCodes is also the radio's position in kSizeRadios.
    SetChecked(kSizeRadios[known - std::begin(kSizeCodes)], TRUE);
    Enable(IDC_CUSTOM_SIZE, sizeCode == kBackupSizeCustom);
    // A hard disk backup does not offer hard links; OnSizeChosen applies the same rule when the
    // size changes later.
    if (sizeCode == kBackupSizeHardDisk) {
        SetChecked(IDC_HARD_LINKS, FALSE);
        Enable(IDC_HARD_LINKS, FALSE);
    }
    // Writing the edit fires OnCustomSizeChanged. Without the guard it would plan here, before the
    // file list has been built.
    m_bPlanning = true;
    SetText(IDC_CUSTOM_SIZE, Number(m_nCustomSizeKb));
    m_bPlanning = false;

    // A choice given by the caller replaces the saved one. It is put into the word unshifted, so
    // it must already be a value of the what field: 1, 2 or 3.
    if (m_nStartWhat)
        m_nOptions = (m_nOptions & ~kBackupWhatMask) | m_nStartWhat;
    unsigned whatValue = m_nOptions & kBackupWhatMask;
    // No saved choice counts as new or changed. In the line after, 1 is new or changed, 2 the
    // entire library, and what remains, 3, the selected files.
    if (whatValue == 0)
        whatValue = 1;
    SetChecked(whatValue == 1 ? IDC_NEW_OR_CHANGED : whatValue == 2 ? IDC_ENTIRE_LIBRARY : IDC_SELECTED_FILES, TRUE);

    BuildImageList();
    // May already ask the question about a larger piece size, before the dialog's set-up is
    // complete.
    PlanPieces(TRUE);
    // Discs are read where the volume map mounts them; a hard disk backup needs none.
    if (m_DeviceMounts.empty())
        for (const cvplat::Volume &volume : cvdesk::ProgramVolumes().Volumes())
            if (volume.driveType == DRIVE_REMOVABLE || volume.driveType == DRIVE_CDROM)
                m_DeviceMounts.push_back(cvplat::Utf8ToUtf16(volume.mountPoint.string()));
    if (auto *device = qobject_cast<QComboBox *>(GetDlgItemWidget(IDC_DEVICE))) {
        for (const std::u16string &mount : m_DeviceMounts)
            device->addItem(QString::fromStdU16String(mount));
    }
    // Done and Next start out disabled, as no backup has run yet. Create Backup is enabled just
    // when the plan has at least one piece.
    Enable(IDOK, FALSE);
    Enable(IDC_NEXT, FALSE);
    Enable(IDC_CREATE_BACKUP, m_nPieceCount > 0);
    SetText(IDC_DISKS_LABEL,
            Help("Messages/Dialogs/Backup/Captions/Number of Disks Required/Text as Help/Number of Disks Required"));
    EnableToolTips(TRUE);
    return TRUE;
}

// The base class finds the control under the point. Asking for the text by callback makes the tool
// tip send TTN_NEEDTEXTW, which OnToolTipText answers, so the text is looked up when it is shown.
INT_PTR CBackupDialog::OnToolHitTest(POINT point, void *pTI) const {
    const INT_PTR id = CHelpDlg::OnToolHitTest(point, pTI);
    // The controls are no windows of their own: the dialog names them, and answers for them by id.
    if (id > 0 && pTI) {
        auto *info = static_cast<TOOLINFOW *>(pTI);
        info->hwnd = GetSafeHwnd();
        // This id comes back as idFrom in the notification, where OnToolTipText uses it to choose
        // the tip.
        info->uId = static_cast<UINT_PTR>(id);
        info->lpszText = const_cast<LPWSTR>(LPSTR_TEXTCALLBACKW);
    }
    return id;
}

BOOL CBackupDialog::OnToolTipText(UINT, NMHDR *pNMHDR, LRESULT *pResult) {
    // Answers FALSE, as not handled, for other notifications and while the catalogue's vocabulary
    // root is not available.
    if (!pNMHDR || pNMHDR->code != TTN_NEEDTEXTW || !cvtips::AppVocabRoot(m_pDocument))
        return FALSE;
    const auto id = static_cast<UINT>(pNMHDR->idFrom);
    if (id == IDC_ROOT_FOLDER)
        m_strTip = cvtext::Tip(kRootTip) + u"\r\n" + GetText(IDC_ROOT_FOLDER);
    else
        m_strTip = cvtips::ToolTipFromTable(id, kTips);
    // The notification takes a bare pointer, so the text lives in a member that outlasts this
    // call; a local string would be gone before the tip is drawn. The next tip overwrites it.
    reinterpret_cast<TOOLTIPTEXTW *>(pNMHDR)->lpszText = m_strTip.data();
    if (pResult)
        *pResult = 0;
    return TRUE;
}

// Packs the controls into the options word and saves it with the custom size. It starts from the
// current word, so bits that belong to no control here are carried over unchanged.
void CBackupDialog::StoreOptions() {
    unsigned options = m_nOptions;
    const std::pair<int, unsigned> kBits[] = {
        {IDC_WEB_PAGE, kBackupWebPage},      {IDC_HARD_LINKS, kBackupHardLinks},
        {IDC_THUMBNAILS, kBackupThumbnails}, {IDC_ONE_FOLDER, kBackupOneFolder},
        {IDC_OMIT_LONG, kBackupOmitLong},    {IDC_SHORTEN_LONG, kBackupShortenLong},
        {IDC_ZIP_LONG, kBackupZipLong},      {IDC_SKIP_UNREADABLE, kBackupSkipUnreadable}};
    for (const auto &[id, bit] : kBits)
        options = IsChecked(id) ? options | bit : options & ~bit;
    // With no size radio checked, CD is stored.
    unsigned sizeCode = kBackupSizeCd;
    for (std::size_t i = 0; i < std::size(kSizeRadios); ++i)
        if (IsChecked(kSizeRadios[i])) {
            sizeCode = kSizeCodes[i];
            break;
        }
    // The same numbers that OnInitDialog reads back. With no what radio checked, the entire
    // library is stored.
    const unsigned whatValue = IsChecked(IDC_SELECTED_FILES)   ? 3
                               : IsChecked(IDC_ENTIRE_LIBRARY) ? 2
                               : IsChecked(IDC_NEW_OR_CHANGED) ? 1
                                                               : 2;
    // Both fields are cleared before the new values go in; otherwise an old 1 joined with a new 2
    // would read as 3, the selected files.
    m_nOptions = (options & ~(kBackupSizeMask | kBackupWhatMask)) | sizeCode | whatValue;
    g_UserCfg.SetNum(CFG_BACKUP_OPTIONS, static_cast<int>(m_nOptions));
    g_UserCfg.SetNum(CFG_BACKUP_CUSTOM_SIZE, m_nCustomSizeKb);
    g_UserCfg.Save();
}

// Rebuilds the list of files to back up, each an image id with its size in bytes, together with
// the file count and the total. The old plan is freed first because it was cut from the old list,
// so a caller must run PlanPieces afterwards to get a new one.
void CBackupDialog::BuildImageList() {
    FreeParts();
    // Just the count is reset; the list's arrays are not freed here but by the destructor.
    m_ImageList.count = 0;
    m_nTotalKb = 0;
    m_nFileCount = 0;
    if (IsChecked(IDC_NEW_OR_CHANGED) || IsChecked(IDC_ENTIRE_LIBRARY)) {
        // The stored date of the last backup is passed in both cases; kind says whether all files
        // are wanted or those since that date.
        const int32_t kind = IsChecked(IDC_ENTIRE_LIBRARY) ? CV_BACKUP_ALL : CV_BACKUP_SINCE;
        CvDbE_CreateBackupImageList(&m_ImageList, static_cast<uint64_t>(m_nBackupDate), kind, &m_nTotalKb,
                                    &m_nFileCount);
    } else if (IsChecked(IDC_SELECTED_FILES)) {
        // Without a document or a thumbstrip the list stays empty and the plan then has no pieces.
        CThumbsListCtrl *strip = m_pDocument ? m_pDocument->m_pThumbsList : nullptr;
        std::vector<CThumbItemData *> items;
        if (strip)
            strip->CollectItems(items, 0);
        const uint32_t stat = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
        const uint32_t sizeKeyword = stat ? CvDbE_LookUpKeyword("size", stat, 0, 0, 1) : 0;
        // The strip's items are walked from last to first, and the order of this list is the order
        // in which PlanPieces fills the pieces.
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            // Items without an image (a file the catalogue does not hold) cannot be backed up.
            if (!*it || (*it)->m_imageId <= 0)
                continue;
            const auto image = static_cast<uint32_t>((*it)->m_imageId);
            // Stays 0 when the size keyword is not found; the file is still listed, but costs
            // nothing in the plan.
            uint64_t bytes = 0;
            if (sizeKeyword)
                CvDbE_GetParamFromDatabase(sizeKeyword, image, nullptr, &bytes, 0, -1, -1);
            // The value kept is the size in bytes; PlanPieces turns it into KB with
            // BackupFileCostKb.
            CvMarkup_ModifyKwList(&m_ImageList, image, static_cast<uintptr_t>(bytes), CV_KW_APPEND, "bkul");
            // The total rounds each file up to 4 KB, unlike the plan, which counts in steps of 2
            // KB. A file of 5000 bytes adds 8 here, and 2 more below, but costs 6 in a piece, so
            // the total shown is not the sum of the pieces.
            m_nTotalKb += static_cast<int32_t>((bytes + 4095) / 4096 * 4);
            ++m_nFileCount;
        }
    }
    // Adds 2 KB per file, for a list from the catalogue too. Any listed selection therefore has a
    // total above 0, even if its files are empty, and PlanPieces can take a total of 0 as nothing
    // to do.
    m_nTotalKb += 2 * m_nFileCount;
    ShowTotals();
}

void CBackupDialog::ShowTotals() {
    SetText(IDC_TOTAL_FILES, Number(m_nFileCount));
    SetText(IDC_TOTAL_KB, Number(m_nTotalKb));
}

// Reads the radios rather than m_nOptions, so a choice that StoreOptions has not yet stored
// already counts in the plan.
void CBackupDialog::SetPieceSize() {
    const int order[] = {IDC_SIZE_CD, IDC_SIZE_DVD, IDC_SIZE_DUAL_DVD, IDC_SIZE_HARD_DISK, IDC_SIZE_CUSTOM};
    const unsigned codes[] = {kBackupSizeCd, kBackupSizeDvd, kBackupSizeDualDvd, kBackupSizeHardDisk,
                              kBackupSizeCustom};
    // Stays 0 when no size radio is checked. PlanPieces makes no pieces in that case, whatever
    // size comes out.
    unsigned code = 0;
    for (std::size_t i = 0; i < std::size(order); ++i)
        if (IsChecked(order[i])) {
            code = codes[i];
            break;
        }
    m_PieceSize = BackupPieceSizeOf(code, m_nCustomSizeKb);
}

// Cuts m_ImageList into pieces in one walk, in list order: a file joins the open piece if it fits,
// and otherwise opens the next one. Earlier pieces are not tried again. With a limit of 100 and
// nothing held back, costs of 40, 50 and 30 give two pieces, of 90 and 30. bAsk allows the
// question about raising the size when a single file is too large for any piece.
void CBackupDialog::PlanPieces(BOOL bAsk) {
    if (!m_bBackupInProgress)
        FreeParts();
    SetPieceSize();
    int pieces = 0;
    const bool anySize =
        std::any_of(std::begin(kSizeRadios), std::end(kSizeRadios), [this](int id) { return IsChecked(id) != FALSE; });
    // Planning needs a checked size, a custom size other than 0 if that one is chosen, and
    // something to back up. Otherwise the loop is skipped and the result is 0 pieces.
    const bool usable = anySize && !(IsChecked(IDC_SIZE_CUSTOM) && m_nCustomSizeKb == 0) && m_nTotalKb != 0;
    bool restart = usable;
    // Runs again from the first file after the custom size has been raised, since files already
    // placed might now be divided differently.
    while (restart) {
        restart = false;
        FreeParts();
        CV_KWLIST_STRUCT_T *files = nullptr, *left = nullptr;
        // Index 0 is a null placeholder in both vectors, so the first real piece has index 1 and a
        // piece's number is also its index.
        m_PieceFiles.push_back(nullptr);
        m_PieceLeft.push_back(nullptr);
        m_Parts.count = 1;
        int64_t used = 0;
        bool open = false;
        pieces = 0;
        for (int32_t i = 0; i < m_ImageList.count; ++i) {
            const int64_t cost = BackupFileCostKb(m_ImageList.values[i]);
            // The held back part counts against the limit in every piece. On a CD with 694000 KB
            // used, a file of 272 still fits, as 2048 + 694000 + 272 is exactly 696320, and one of
            // 274 opens a new piece.
            if (open && m_PieceSize.reservedKb + used + cost <= m_PieceSize.maxKb) {
                used += cost;
                CvMarkup_ModifyKwList(files, m_ImageList.keys[i], m_ImageList.values[i], CV_KW_APPEND, "bkpf");
                continue;
            }
            // A new piece: its first file must fit alone.
            const int64_t needed = m_PieceSize.reservedKb + cost;
            if (needed > m_PieceSize.maxKb) {
                // Without leave to ask, as while the user is typing a size, a file that is too
                // large ends the plan with no pieces.
                if (!bAsk) {
                    pieces = 0;
                    break;
                }
                // One call asks at most once, even when the walk starts again.
                bAsk = FALSE;
                char number[2][32];
                std::snprintf(number[0], sizeof number[0], "%d", m_PieceSize.maxKb);
                std::snprintf(number[1], sizeof number[1], "%lld", static_cast<long long>(needed));
                std::u16string text =
                    Help(
                        "Messages/Dialogs/Backup/Notices/Increase Max Size Message/Part1 as Help/The specified maximum "
                        "size,") +
                    u" " + cvplat::Utf8ToUtf16(number[0]) + u" " +
                    Help(
                        "Messages/Dialogs/Backup/Notices/Increase Max Size Message/Part2 as Help/needs to be increased "
                        "because a single file in the set is larger than it") +
                    u". " +
                    Help("Messages/Dialogs/Backup/Notices/Increase Max Size Message/Part3 as Help/The size must be "
                         "increased to ") +
                    u" " + cvplat::Utf8ToUtf16(number[1]);
                // The document can switch the question off, and the size is then raised without
                // asking. With no document the question is shown.
                if (!m_pDocument || m_pDocument->m_bAskBeforeIncreasingBackupSize) {
                    CConfirmChangesDlg ask(this);
                    ask.m_strQuestion = std::move(text);
                    ask.m_strTitle = Help("Messages/Dialogs/Backup/Notices/Increase Max Size Message/Title as "
                                          "Help/Piece size is insufficient");
                    ask.m_strCheckBoxText = Help("Messages/Dialogs/Backup/Notices/Increase Max Size Message/Dont Ask "
                                                 "Again as Help/Increase automatically next time");
                    // Cancel leaves the custom size as it was and ends the plan with no pieces, so
                    // Create Backup is disabled below.
                    if (ask.DoModal() == IDCANCEL) {
                        pieces = 0;
                        break;
                    }
                    // The tick in the question's check box is kept in the document, so later plans
                    // raise the size silently.
                    if (ask.m_nNotAskAgain && m_pDocument)
                        m_pDocument->m_bAskBeforeIncreasingBackupSize = FALSE;
                }
                // The new size is just enough for this file and the part held back. With a limit
                // of 1000, nothing held back and a file costing 1500, it becomes 1500.
                m_nCustomSizeKb = static_cast<int>(needed);
                // Keeps the edit's change signal from calling PlanPieces again inside this loop,
                // which would free the lists being filled.
                m_bPlanning = true;
                SetText(IDC_CUSTOM_SIZE, Number(m_nCustomSizeKb));
                m_bPlanning = false;
                // Reads the raised number into m_PieceSize, so that the next walk uses it.
                SetPieceSize();
                // The raise helps just when the custom size is the one chosen. With a fixed size
                // the plan ends here with no pieces, and the needed size stands in the custom edit
                // for the user to choose.
                restart = IsChecked(IDC_SIZE_CUSTOM) != FALSE;
                pieces = 0;
                break;
            }
            // From here files means the new piece's list, and the appends above go to it until the
            // next piece is opened.
            AddPiece(files, left);
            ++pieces;
            open = true;
            // The sum starts with this file alone; the held back part is added at each test and is
            // not part of used.
            used = cost;
            CvMarkup_ModifyKwList(files, m_ImageList.keys[i], m_ImageList.values[i], CV_KW_APPEND, "bkpf");
        }
    }
    // Removes the placeholder and any pieces made before the walk was given up, so that no partial
    // plan remains.
    if (pieces == 0 && !m_bBackupInProgress)
        FreeParts();
    m_nPieceCount = pieces;
    SetText(IDC_DISKS, Number(pieces));
    // While a backup runs, the state of this button is left alone.
    if (!m_bBackupInProgress)
        Enable(IDC_CREATE_BACKUP, pieces > 0);
}

// Does the excluding that the size radios lack, then plans anew. The chosen radio is set as well,
// so clicking one that is already checked leaves it checked.
void CBackupDialog::OnSizeChosen(int nID) {
    for (int id : kSizeRadios)
        SetChecked(id, id == nID);
    const bool hardDisk = nID == IDC_SIZE_HARD_DISK;
    // Leaving the hard disk size enables the hard links box again, but does not bring back a tick
    // that was removed here.
    if (hardDisk)
        SetChecked(IDC_HARD_LINKS, FALSE);
    Enable(IDC_HARD_LINKS, !hardDisk);
    Enable(IDC_CUSTOM_SIZE, nID == IDC_SIZE_CUSTOM);
    PlanPieces(TRUE);
}

// Runs at each change of the text, so it plans without asking: a half-typed 700000 passes through
// 7 and 70, and each would otherwise raise the question. An empty text or one that is no number
// reads as 0, which gives no pieces.
void CBackupDialog::OnCustomSizeChanged() {
    // The text was written by the dialog itself, which plans on its own where that is needed.
    if (m_bPlanning)
        return;
    m_nCustomSizeKb = QString::fromStdU16String(GetText(IDC_CUSTOM_SIZE)).toInt();
    PlanPieces(FALSE);
}

// Writes the number back as it was understood, so a text that is no number becomes 0 in the edit.
// It then plans with the question allowed, now that the entry is finished.
void CBackupDialog::OnCustomSizeKillFocus() {
    m_nCustomSizeKb = QString::fromStdU16String(GetText(IDC_CUSTOM_SIZE)).toInt();
    m_bPlanning = true;
    SetText(IDC_CUSTOM_SIZE, Number(m_nCustomSizeKb));
    m_bPlanning = false;
    PlanPieces(TRUE);
}

void CBackupDialog::OnSelectionChanged() {
    // A running backup works from the current lists, and BuildImageList would free them.
    if (m_bBackupInProgress)
        return;
    BuildImageList();
    PlanPieces(TRUE);
}

// Kept for this dialog alone: the box is not part of the options word that StoreOptions saves.
void CBackupDialog::OnDontPopup() {
    m_bDontPopup = IsChecked(IDC_DONT_POPUP);
}

void CBackupDialog::OnHelp() {
    if (CCorvaneApp *app = GetCorvaneApp())
        app->HtmlHelp(kHelpId, kHelpContext);
}
