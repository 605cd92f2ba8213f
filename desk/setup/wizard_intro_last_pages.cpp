// The introduction and the last page. The scans run in the Library pane's threads; the page only starts
// them, and its buttons keep their pressed look for a while on a timer, never by holding up the GUI thread.
#include "setup/wizard_intro_last_pages.h"

#include "cvplatformgui/window_frame.h"
#include "cvstore/images.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "library/folder_view.h"
#include "res/resources.h"
#include "res/wizard_icons.h"
#include "setup/cv_wizard_sheet.h"
#include "shell/child_frm.h"
#include "shell/main_frame.h"

#include <QLabel>
#include <QPixmap>
#include <QTimer>

namespace {

// Makes the wizard's introduction and its page of media kinds and first scans. Both pages make
// their controls in OnInitDialog and fill in captions on the first OnSetActive; m_bActivated
// guards that filling, so a user who goes back and returns finds the earlier choices unchanged. A
// scan button hands its work to the CFolderView that Library() returns, having the main frame show
// the pane if need be. A single-shot timer then ends the pressed look and the wait cursor, whether
// or not the scan is done. OnWizardFinish looks only at the image count, not at the scans.
#define PAGE02 "A Reorganization of CVAP/Wizard/Page02/FirstRun/"

// Looked up by control id in ToolTipFor. PAGE02 has to stay a macro, because the compiler joins it
// to the literal that follows it.
constexpr cvtips::ToolTipKey kTips[] = {
    {CCvWizardPage9::IDC_SCAN_MY_DOCUMENTS,
     PAGE02 "Button/Scan My Documents/Tooltip/Text as Tooltip/Does not delay the wizard progress"},
    {CCvWizardPage9::IDC_SCAN_SYSTEM,
     PAGE02 "Button/Scan Entire System/Tooltip/Text as Tooltip/Start Scanning Entire System"},
    {CCvWizardPage9::IDC_SCAN_FOLDER,
     PAGE02 "Button/Scan Folder/Tooltip/Text as Tooltip/Choose a specific folder to be "
            "scanned. All subfolders will be also be scanned."},
    {CCvWizardPage9::IDC_MANAGE_PHOTOS,
     PAGE02 "Checkbox/Manage Photos/Tooltip/Text as Tooltip/Configure corvane to find and catalog photos"},
    {CCvWizardPage9::IDC_MANAGE_MUSIC, PAGE02 "Checkbox/Manage Music/Tooltip/Text as Tooltip/Configure corvane to find "
                                              "and catalog music. This feature is coming soon."},
    {CCvWizardPage9::IDC_MANAGE_VIDEO, PAGE02 "Checkbox/Manage Video/Tooltip/Text as Tooltip/Configure corvane to find "
                                              "and catalog video. This feature is coming soon."},
};

} // namespace

// --- CCvWizardPage1: the introduction ------------------------------------------------------------------

BOOL CCvWizardPage1::OnInitDialog() {
    // The picture takes the full page width down to 90; the introduction starts at 120, so a gap
    // of 30 stays between them.
    MakeStatic(m_wndPicture, 0xFFFF, RECT{0, 0, kWidth, 90});
    // If the widget behind the static is no QLabel, the page goes on without a picture.
    if (auto *label = qobject_cast<QLabel *>(m_wndPicture.GetWidget()))
        label->setPixmap(QPixmap::fromImage(cvres::LoadBitmap(IDB_WIZARD_HEADER)));
    MakeStatic(m_wndIntroduction, IDC_INTRODUCTION, RECT{40, 120, 460, 220});
    // Setting the property by name reaches the label's word wrap through a plain QWidget pointer,
    // with no cast.
    m_wndIntroduction.GetWidget()->setProperty("wordWrap", true);
    const BOOL result = CCvWizardPage::OnInitDialog();
    // The introduction has no title of its own: the picture stands at the top.
    for (CWnd *unused : {&m_wndTitle, &m_wndSubtitle, &m_wndInstructions})
        unused->ShowWindow(SW_HIDE);
    return result;
}

// Without a sheet the flag stays 0, so a later activation tries again; the title bar and the text
// font both come from the sheet.
BOOL CCvWizardPage1::OnSetActive() {
    CCVWizardSheet *sheet = GetWizardSheet();
    if (!m_bActivated && sheet) {
        m_bActivated = 1;
        sheet->SetWindowText(
            cvtext::Label(
                "A Reorganization of CVAP/Wizard/FirstRun/ShortText/Titlebar/Caption/Corvane Tagwright Startup "
                "Wizard")
                .c_str());
        m_wndIntroduction.GetWidget()->setFont(sheet->m_fontText);
        m_wndIntroduction.SetWindowText(
            cvtext::Help(
                "A Reorganization of CVAP/Wizard/Page00/FirstRun/LongText/Instructions/Text as Help/This Wizard "
                "will help you configure Corvane for your media file collections.")
                .c_str());
    }
    // Set at every activation, outside the first-time block, because each page puts its own choice
    // on the shared sheet. The introduction has no page before it, hence no Back.
    SetWizardButtons(PSWIZB_NEXT);
    return CCvWizardPage::OnSetActive();
}

LRESULT CCvWizardPage1::OnWizardNext() {
    // SWP_NOMOVE and SWP_NOSIZE make the four zeros meaningless: the window keeps its place and
    // size and loses only its top-most state.
    if (CPropertySheet *sheet = GetSheet())
        sheet->SetWindowPos(&wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return CCvWizardPage::OnWizardNext();
}

// --- CCvWizardPage9: media and first scans -------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCvWizardPage9, CCvWizardPage)
ON_BN_CLICKED(IDC_SCAN_MY_DOCUMENTS, OnScanMyDocuments)
ON_BN_CLICKED(IDC_SCAN_FOLDER, OnScanFolder)
END_MESSAGE_MAP()

CCvWizardPage9::CCvWizardPage9() : CCvWizardPage(IDD) {}

CCvWizardPage9::~CCvWizardPage9() = default;

BOOL CCvWizardPage9::OnInitDialog() {
    // Comes before OnSetActive and the scan timer hand these icon ids to the buttons.
    cvres::RegisterWizardIcons();
    // The scan buttons start with an empty caption; OnSetActive supplies the texts and icons of
    // the two it offers.
    const auto makeScanButton = [this](CXButtonXP &button, UINT id, const RECT &rect) {
        button.Create(u"", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, rect, this, id);
    };
    makeScanButton(m_wndScanMyDocuments, IDC_SCAN_MY_DOCUMENTS, RECT{40, 124, 250, 174});
    makeScanButton(m_wndScanFolder, IDC_SCAN_FOLDER, RECT{260, 124, 470, 174});
    makeScanButton(m_wndScanSystem, IDC_SCAN_SYSTEM, RECT{40, 180, 250, 230});
    // An auto check box flips its own state on a click, so the message map has no entry for these
    // three. OnScanMyDocuments reads the state when it is needed.
    MakeButton(m_wndManagePhotos, IDC_MANAGE_PHOTOS, RECT{40, 240, 200, 262}, BS_AUTOCHECKBOX);
    MakeButton(m_wndManageMusic, IDC_MANAGE_MUSIC, RECT{40, 264, 200, 286}, BS_AUTOCHECKBOX);
    MakeButton(m_wndManageVideo, IDC_MANAGE_VIDEO, RECT{40, 288, 200, 310}, BS_AUTOCHECKBOX);
    return CCvWizardPage::OnInitDialog();
}

// Returns FALSE before touching any control when the sheet or the document is missing, so
// everything below may use both without a check.
BOOL CCvWizardPage9::OnSetActive() {
    CCVWizardSheet *sheet = GetWizardSheet();
    CCorvaneDoc *doc = GetDoc();
    if (!sheet || !doc)
        return FALSE;
    SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
    m_wndScanSystem.EnableWindow(FALSE);
    m_wndScanSystem.ShowWindow(SW_HIDE);
    if (!m_bActivated) {
        m_bActivated = 1;
        SetTitleFonts();
        SetTitles(PAGE02 "ShortText/Title/Caption/File Types and Folders...",
                  PAGE02 "ShortText/Subtitle/Caption/Step 7 of 7",
                  PAGE02 "LongText/Instructions/Caption/Text as Help/Corvane supports a number of different kinds of "
                         "tags, including IPTC, EXIF, XMP, ID3, TIFF and PhotoShop.");
        m_wndScanMyDocuments.SetIconResource(cvres::kIconScanMyPictures);
        m_wndScanFolder.SetIconResource(cvres::kIconScanFolder);
        m_wndScanMyDocuments.m_pDocument = doc;
        m_wndScanFolder.m_pDocument = doc;
        m_wndScanMyDocuments.SetWindowText(
            cvtext::Label(PAGE02 "Button/Scan My Documents/Caption/Start Scanning “My Documents”").c_str());
        m_wndScanFolder.SetWindowText(
            cvtext::Label(PAGE02 "Button/Scan Folder/Caption/Start Scanning a Folder").c_str());
        // The starting state is given once only. Repeating it at each activation would tick the
        // box again after the user had cleared it and gone back a page.
        m_wndManagePhotos.SetCheck(BST_CHECKED);
        m_wndManagePhotos.SetWindowText(cvtext::Label(PAGE02 "Checkbox/Manage Photos/Caption/Manage Photos").c_str());
        m_wndManageMusic.SetCheck(BST_UNCHECKED);
        m_wndManageMusic.SetWindowText(cvtext::Label(PAGE02 "Checkbox/Manage Music/Caption/Manage Music").c_str());
        m_wndManageVideo.SetWindowText(cvtext::Label(PAGE02 "Checkbox/Manage Video/Caption/Manage Video").c_str());
        // The user cannot change these two, so the music box stays unchecked and OnScanMyDocuments
        // stores 0 for music.
        m_wndManageMusic.EnableWindow(FALSE);
        m_wndManageVideo.EnableWindow(FALSE);
        EnableToolTips();
        // The run flag is tested so that an agent which has been started already is not started a
        // second time.
        if (doc->m_ScanAgent.runFlag == 0)
            doc->StartScanAgent();
    }
    return CCvWizardPage::OnSetActive();
}

// The scans are the Library pane's: a first start may not have shown the pane yet, and it shows now, behind
// the wizard, where the user sees the scan's folders arrive.
CFolderView *CCvWizardPage9::Library() const {
    CCorvaneDoc *doc = GetDoc();
    if (!doc)
        return nullptr;
    // SendMessage returns only after the command has been handled, so m_pFolderView can be read
    // again on the next line; a posted message would leave it null here. WM_INITIALUPDATE goes
    // only to a view that this call brought up. The result is still null if there is no main frame
    // or the command made no view.
    if (!doc->m_pFolderView && doc->m_pMainFrame) {
        doc->m_pMainFrame->SendMessage(WM_COMMAND, kPaneLibrary);
        if (doc->m_pFolderView)
            doc->m_pFolderView->SendMessage(WM_INITIALUPDATE, 0, 0);
    }
    return doc->m_pFolderView;
}

// Copies the chosen kinds into the document, makes them known and only then starts the scan, so
// that the scan meets the user's choice and not the previous one.
void CCvWizardPage9::OnScanMyDocuments() {
    CCorvaneDoc *doc = GetDoc();
    if (!doc)
        return;
    // emplace first ends a wait cursor that is still held, so at most one exists at a time.
    m_wait.emplace();
    m_wndScanMyDocuments.SetToggleState(TRUE);
    m_wndScanFolder.EnableWindow(FALSE);
    doc->m_bManagePhotos = m_wndManagePhotos.GetCheck() == BST_CHECKED ? 1 : 0;
    doc->m_bManageMusic = m_wndManageMusic.GetCheck() == BST_CHECKED ? 1 : 0;
    doc->m_bManageCvsis = 1;
    // The folder watch's delivery thread classifies files by its own copy of the kinds.
    doc->PublishManagedKinds();
    doc->ReloadLibraryFolders();
    // With no pane nothing is scanned, yet the timer below still runs and gives the buttons back.
    if (CFolderView *library = Library())
        library->ScanMyPictures();
    Invalidate();
    // The context object ties the callback to its lifetime: if it is destroyed within the 3000 ms,
    // Qt drops the call and the captured this is not used.
    QTimer::singleShot(kScanMyDocumentsPause, GetLifetimeContext(), [this] {
        m_wndScanMyDocuments.SetToggleState(FALSE);
        m_wndScanFolder.EnableWindow(TRUE);
        m_wait.reset();
        // The first-time block of OnSetActive does not run again, so this icon replaces the first
        // one for good.
        m_wndScanMyDocuments.SetIconResource(cvres::kIconScanStarted);
    });
}

// Both buttons are locked before the chooser opens, so no second scan can be started from this
// page while it is up. The 1000 ms pause is counted from the return of AddLibraryFolder, however
// long the user took to choose.
void CCvWizardPage9::OnScanFolder() {
    m_wndScanMyDocuments.EnableWindow(FALSE);
    m_wndScanFolder.SetToggleState(TRUE);
    m_wndScanFolder.EnableWindow(FALSE);
    // The folder chooser shows the usual cursor; the wait cursor follows the choice.
    if (CFolderView *library = Library())
        library->AddLibraryFolder();
    m_wait.emplace();
    Invalidate();
    QTimer::singleShot(kScanFolderPause, GetLifetimeContext(), [this] {
        m_wndScanMyDocuments.EnableWindow(TRUE);
        m_wndScanFolder.SetToggleState(FALSE);
        m_wndScanFolder.EnableWindow(TRUE);
        m_wait.reset();
    });
}

// A count of 1 is thus an empty catalogue, and 2, one picture, is the least that lets the wizard
// end. FALSE keeps the wizard open, so a user whose scan has not yet delivered a picture can press
// Finish again later.
BOOL CCvWizardPage9::OnWizardFinish() {
    // Image record 0 is always there.
    if (CvDbE_GetNumImages() <= 1) {
        Notice("A Reorganization of CVAP/Wizard/Page02/Popups/No Folder Added/LongText/Text as Help/Please select some "
               "folders with image files to add to the Corvane library.",
               kWizardErrorNotice);
        return FALSE;
    }
    return CCvWizardPage::OnWizardFinish();
}

std::u16string CCvWizardPage9::ToolTipFor(UINT id) {
    // The base class passes an empty table; this page differs only in the table it hands over.
    return cvtips::ToolTipFromTable(id, kTips);
}
