// The backup dialog: which library files go (not yet backed up, all, or the strip's selection), cut into
// pieces that each fit a disc or a custom size (or one piece on another drive), copied into numbered piece
// folders and verified before each file's backup time is recorded. And the Verify Backup dialog, which
// shows its controls and nothing more.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/backup_lists.h"
#include "vocabweb/help_dlg.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

class CCorvaneDoc;

// The options word kept in the setting BackupOptions.
enum BackupOption : unsigned {
    kBackupWhatMask = 0x3, // 1 new or changed, 2 entire library, 3 selected files
    kBackupSizeMask = 0x7c,
    kBackupSizeDvd = 0x4,
    kBackupSizeCd = 0x8,
    kBackupSizeHardDisk = 0xc,
    kBackupSizeDualDvd = 0x10,
    kBackupSizeCustom = 0x14,
    kBackupWebPage = 0x100,
    kBackupHardLinks = 0x200,
    kBackupOmitLong = 0x400,
    kBackupShortenLong = 0x800,
    kBackupZipLong = 0x1000,
    kBackupSkipUnreadable = 0x2000,
    kBackupPutBackList = 0x4000,
    kBackupOneFolder = 0x8000,
    kBackupThumbnails = 0x10000,
};

// A piece size in kB with what each piece keeps free, by size code.
struct BackupPieceSize {
    int maxKb = 0;
    int reservedKb = 0;
    bool fixedStorage = false;
};
// The piece size of a size code (0 for none chosen); customKb is the Custom Size.
BackupPieceSize BackupPieceSizeOf(unsigned sizeCode, int customKb);
// What a file of the size costs on a disc: whole 2048-byte blocks, in kB.
int64_t BackupFileCostKb(uint64_t bytes);
// A title that names one folder below the root: not empty, not "." or "..", no separator and no NUL.
bool IsSafeBackupTitle(const std::u16string &title);
// Where a piece (or a disc holding one) at root keeps the image's copy: root/<drive letter>/<folder below
// its volume's mount point>/<name>; none when the file has no name or no lettered volume.
std::optional<std::filesystem::path> BackupCopyPath(const std::filesystem::path &root, uint32_t image);
// The image's library file.
std::filesystem::path BackupLibraryPath(uint32_t image);
// Every how many files of a piece the verification compares one: all on a hard disk or up to 99 files,
// else at most fifty spread over the piece.
int BackupCheckInterval(int count, bool fixedStorage);
// The copy has the library file's length and bytes; false when either cannot be read.
bool BackupCopyMatches(const std::filesystem::path &library, const std::filesystem::path &copy);

// One file of a piece for a copy or a comparison, its paths read from the catalogue on the GUI thread so
// that the work itself needs neither the catalogue nor a window.
struct BackupFileTask {
    std::filesystem::path library;
    // Where the copy goes, or is read from; none when the file has no place in the layout.
    std::optional<std::filesystem::path> copy;
    // Its index in the piece's file list.
    int32_t index = 0;
};
// The question about a file that failed: IDOK goes on, IDIGNORE goes on and asks no more, anything else
// stops.
using BackupAskFn = std::function<INT_PTR(const BackupFileTask &)>;
// Told the index of each file as its turn comes.
using BackupProgressFn = std::function<void(int32_t)>;
// Copies each task's file to its place (hard-linked with link where the file system allows), making its
// folders; the indexes of the files not copied go to notCopied. A failed file is asked about unless
// quiet, which Ignore All sets. 0 done, -1 stopped (the answer or the stop token), 1 a folder could not
// be made (worth a retry).
int BackupCopyFiles(std::span<const BackupFileTask> tasks, bool link, bool &quiet, const BackupAskFn &ask,
                    const BackupProgressFn &progress, std::stop_token stop, std::vector<int32_t> &notCopied);
// What a comparison of a piece's files found; end is the index the comparison stopped at.
struct BackupVerifyTally {
    int good = 0;
    int failed = 0;
    int32_t end = 0;
};
// Compares each task's copy with its library file (BackupCopyMatches), asking about a failure as
// BackupCopyFiles does; end is count when all were compared.
BackupVerifyTally BackupCompareFiles(std::span<const BackupFileTask> tasks, int32_t count, bool &quiet,
                                     const BackupAskFn &ask, const BackupProgressFn &progress, std::stop_token stop);

class CBackupDialog : public CHelpDlg {
public:
    enum {
        IDD = 556,
        IDC_CREATE_BACKUP = 32782,
        IDC_NEXT = 32786,
        IDC_CHOOSE_ROOT = 1154,
        IDC_CHOOSE_LOG_FOLDER = 1140,
        IDC_LOG_FOLDER = 1591,
        IDC_SIZE_DVD = 1369,
        IDC_SIZE_CD = 1384,
        IDC_SIZE_HARD_DISK = 1407,
        IDC_SIZE_DUAL_DVD = 1413,
        IDC_SIZE_CUSTOM = 1361,
        IDC_CUSTOM_SIZE = 1941,
        IDC_NEW_OR_CHANGED = 1254,
        IDC_ENTIRE_LIBRARY = 1614,
        IDC_SELECTED_FILES = 1399,
        IDC_WEB_PAGE = 1564,
        IDC_THUMBNAILS = 1573,
        IDC_OMIT_LONG = 1933,
        IDC_SHORTEN_LONG = 1934,
        IDC_ZIP_LONG = 1935,
        IDC_SKIP_UNREADABLE = 1936,
        IDC_DONT_POPUP = 1555,
        IDC_DEVICE = 1260,
        IDC_MESSAGE = 1259,
        IDC_STEP_PROGRESS = 1627,
        IDC_FILES_LEFT = 1255,
        IDC_TOTAL_FILES = 1628,
        IDC_DISKS = 1631,
        IDC_DISKS_LABEL = 1632,
        IDC_ROOT_FOLDER = 1152,
        IDC_TITLE = 1153,
        IDC_HARD_LINKS = 1574,
        IDC_ONE_FOLDER = 1575,
        IDC_TOTAL_KB = 1629,
        IDC_OVERALL_PROGRESS = 1630,
    };
    enum { kHelpId = 98697 };
    // From the worker of steps 5 and 4: its progress (wParam the index), a question about a file (lParam
    // the BackupFileTask, wParam the step) and its end (a payload).
    enum : UINT {
        WM_BACKUP_PROGRESS = WM_APP + 0x561,
        WM_BACKUP_QUESTION = WM_APP + 0x562,
        WM_BACKUP_WORK_DONE = WM_APP + 0x563,
    };

    explicit CBackupDialog(CWnd *pParent = nullptr);
    ~CBackupDialog() override;

    BOOL OnInitDialog() override;
    // The control under the point, its tip asked for with TTN_NEEDTEXTW.
    INT_PTR OnToolHitTest(POINT point, void *pTI) const override;
    // A copy or comparison is running on the worker.
    bool IsStepRunning() const { return m_Worker.joinable(); }

    // Reads the files to back up for the chosen kind into the image list and shows their totals.
    void BuildImageList();
    // Shows the file count and the total kB of the image list.
    void ShowTotals();
    // Sets the piece size from the chosen size radio.
    void SetPieceSize();
    // Cuts the image list into pieces; with bAsk a file larger than a piece may raise the piece size.
    void PlanPieces(BOOL bAsk);
    // Takes the check boxes and radios into the options word and saves it with the custom size.
    void StoreOptions();
    // Runs step n of the backup.
    void Step(int n);

    CCorvaneDoc *m_pDocument = nullptr;
    // Set before the run: the what value the dialog opens on (3 for the strip's selection), 0 for the stored one.
    unsigned m_nStartWhat = 0;
    // Where the removable and optical volumes are mounted (from the volume map when left empty); a disc
    // piece is read below the chosen one.
    std::vector<std::u16string> m_DeviceMounts;
    unsigned m_nOptions = 0;
    // key the image, value its size in bytes.
    CV_KWLIST_STRUCT_T m_ImageList{0, 0, 1, nullptr, nullptr};
    int32_t m_nTotalKb = 0;
    int32_t m_nFileCount = 0;
    // Piece n (1 ..) in lists[n] (files) and second_lists[n] (files left out); entry 0 stays empty.
    CV_BACKUP_PARTS_T m_Parts{};
    BackupPieceSize m_PieceSize;
    int m_nCustomSizeKb = 0;
    int64_t m_nBackupDate = 0;
    uint64_t m_nBackupTime = 0;
    int m_nPieceCount = 0;
    int m_nPiece = 0;
    int m_nNextImage = 0;
    int m_nPendingStep = 0;
    int m_nStepCounter = 0;
    BOOL m_bBackupInProgress = FALSE;
    BOOL m_bDontPopup = FALSE;
    BOOL m_bOneFolder = FALSE;
    BOOL m_bHardLinks = FALSE;
    BOOL m_bThumbnails = FALSE;
    BOOL m_bWebPage = FALSE;
    std::u16string m_strBackupFolder;
    std::u16string m_strPieceFolder;
    std::u16string m_strWebTemplateFolder;
    std::u16string m_strCurrentFolder;
    bool m_bMadeBackupFolder = false;
    // What this run created, deleted again by step 6: piece folders with the files put into them.
    std::vector<std::u16string> m_CreatedPieceFolders;
    std::vector<std::u16string> m_CreatedFiles;

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    void OnCreateBackup();
    void OnNext();
    void OnDone();
    void OnCancelButton();
    void OnHelp();
    void OnChooseRoot();
    void OnChooseLogFolder();
    void OnLogFolderChanged();
    void OnSizeDvd() { OnSizeChosen(IDC_SIZE_DVD); }
    void OnSizeCd() { OnSizeChosen(IDC_SIZE_CD); }
    void OnSizeHardDisk() { OnSizeChosen(IDC_SIZE_HARD_DISK); }
    void OnSizeDualDvd() { OnSizeChosen(IDC_SIZE_DUAL_DVD); }
    void OnSizeCustom() { OnSizeChosen(IDC_SIZE_CUSTOM); }
    void OnCustomSizeChanged();
    void OnCustomSizeKillFocus();
    void OnSelectionChanged();
    void OnDontPopup();
    BOOL OnToolTipText(UINT, NMHDR *pNMHDR, LRESULT *pResult);
    LRESULT OnWorkProgress(WPARAM wParam, LPARAM lParam);
    LRESULT OnWorkQuestion(WPARAM wParam, LPARAM lParam);
    LRESULT OnWorkDone(WPARAM wParam, LPARAM lParam);

    BOOL IsChecked(int nID) const;
    void SetChecked(int nID, BOOL bCheck);
    void SetText(int nID, const std::u16string &text);
    std::u16string GetText(int nID) const;
    void Enable(int nID, BOOL bEnable);

private:
    void OnSizeChosen(int nID);
    void FreeParts();
    // Opens piece n's lists; returns them.
    void AddPiece(CV_KWLIST_STRUCT_T *&files, CV_KWLIST_STRUCT_T *&left);
    bool StepCreateFolder();
    // Makes the next piece and starts its copy on the worker; a next step when it went no further.
    int StartFillPiece();
    // After the copy of the piece: its leftovers and extras; then the next piece's copy (all of them go in
    // one go to discs) or the next step.
    void FinishFillPiece(int copyResult, const std::vector<int32_t> &notCopied);
    // The step after the pieces were made: retry, stop, verify or write the discs.
    int NextAfterFill(int copyResult);
    // Lists the files the copy left out in the piece; false when their folder could not be made.
    bool WriteLeftovers(const std::filesystem::path &piece, const CV_KWLIST_STRUCT_T &left);
    // Starts the comparison of the current piece on the worker; false when the piece has no files.
    bool StartVerify();
    // Tells the outcome and, when nothing failed, records the backup times; true when the piece verified.
    bool FinishVerify(const BackupVerifyTally &tally);
    // The next step after a verification.
    int AfterVerify(bool verified);
    // Counts the step, shows the prompt of the next one and runs step 7 at once.
    void EndStep(int n, int next);
    bool StepDelete();
    void ReleasePiece(int piece);
    // Gives back the in-transit marks of every piece not verified: the run ended before their turn.
    void ReleaseAllPieces();
    void ShowPrompt();
    void StartWork(int step, std::vector<BackupFileTask> tasks);
    // Stops the worker at its next file and waits for it.
    void StopWork();
    int m_nPieceStartImage = 0;

    std::vector<CV_KWLIST_STRUCT_T *> m_PieceFiles;
    std::vector<CV_KWLIST_STRUCT_T *> m_PieceLeft;
    // Which pieces hold the in-transit marks of their files.
    std::vector<bool> m_PieceMarked;
    bool m_bVerifyFailed = false;
    bool m_bPlanning = false;
    // Step 5 or 4 while its work runs on the worker.
    int m_nWorkStep = 0;
    std::u16string m_strTip;
    std::jthread m_Worker;
};

class CVerifyBackupDlg : public CHelpDlg {
public:
    enum {
        IDD = 424,
        IDC_DEVICE = 1260,
        IDC_FULL_VERIFY = 1261,
        IDC_SPOT_CHECK = 1262,
        IDC_FOLDER = 1154,
        IDC_VERIFY_NOW = 32782,
        IDC_NEXT = 32786,
        IDC_MESSAGE = 1259,
        IDC_PROGRESS = 1627,
        IDC_FILES_LEFT = 1255,
        IDC_TOTAL_FILES = 1628,
        IDC_DISKS = 1631,
    };
    enum { kHelpId = 98699 };

    explicit CVerifyBackupDlg(CWnd *pParent = nullptr);
    CCorvaneDoc *m_pDocument = nullptr;

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    void OnHelp();
};
