// CImportView: the pane's frame. The controls of form 519 made in code with their ids, the message map,
// the first update, the sizing, the tool tips, the typed characters and the two option commands.
#include "library/import_view.h"

#include "document/catalogue_text.h"
#include "document/cfg_keys.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/child_frm.h"
#include "shell/corvane_app.h"
#include "shell/main_frame.h"
#include "shell/pane_track_size.h"
#include "vocabweb/catalogue_tips.h"

#include "cvmarkup/dates.h"

#include <QAbstractButton>
#include <QDockWidget>
#include <QWidget>

#include <array>
#include <initializer_list>

namespace {

// The import pane is built and run here: its controls are created in code, filled with captions
// and saved options, and their commands and messages are routed to handlers. OnCreate makes the
// controls and records them by id in m_controls, and the later first update uses that map to set
// the captions, so creation must come first. Captions and tool tips come from tables keyed by the
// same control ids. The destination mode, the option bits and the sync press time are members that
// the handlers share. Most handlers fetch the document afresh and cope with its absence.
constexpr UINT kWmFromCardProgress = WM_APP + 0x17;
constexpr UINT kWmToCardProgress = WM_APP + 0x35;
constexpr UINT kWmResizeProgress = WM_APP + 0x36;
constexpr UINT kWmFilesArrived = WM_APP + 0x0A;

// The icon resources of the four import buttons: fetch, Import All, Import Selected, Clear Import Tray.
constexpr WORD kFetchIcon = 725, kImportAllIcon = 669, kImportSelectedIcon = 670, kClearTrayIcon = 668;

// The sync button has two captions, one for each state, so it is kept out of the caption table.
// OnInitialUpdate sets the inactive one and OnSyncButton switches between them.
constexpr const char *kSyncInactive = "Messages/Panes/Import/Captions/Synchronize Button/Inactive/Click to Sync.";
constexpr const char *kSyncActive = "Messages/Panes/Import/Captions/Synchronize Button/Active/Synchronization Ready.";

// Captions set at the first update (labels).
constexpr std::pair<UINT, const char *> kCaptions[] = {
    {1480, "Messages/Panes/Import/Captions/Corvanely/Fetch Files Now"},
    {1321, "Messages/Panes/Import/Captions/Import Destination/Destination for imported files"},
    {1517, "Messages/Panes/Import/Captions/Import Destination Date/Create a subfolder with Today's Date"},
    {1381, "Messages/Panes/Import/Captions/Import Destination Named/Create a subfolder with a specific name"},
    {1532, "Messages/Panes/Import/Captions/Import Destination Named/Title"},
    {1397, "Messages/Panes/Import/Captions/Import Destination Root/Use the root folder of the library"},
    {2048, "Messages/Panes/Import/Captions/Import Destination Root/Preserve Sub-folders"},
    {1322, "Messages/Panes/Import/Captions/Root of Library/Root Folder of Library"},
    {2020, "Messages/Panes/Import/Captions/Auto Tap/Captions/Metadata Stamping"},
    {2017, "Messages/Panes/Import/Captions/Import Tray/Import Tray"},
    {32787, "Messages/Panes/Import/Captions/Manual Operations/Import All"},
    {1, "Messages/Panes/Import/Captions/Manual Operations/Import Selected Files"},
    {2, "Messages/Panes/Import/Captions/Manual Operations/Clear Import Tray"},
    {2045, "Messages/Panes/Import/Captions/Corvanely/Progress Captions/Import/Import from Media"},
    {2044, "Messages/Panes/Import/Captions/Corvanely/Progress Captions/Export/Export to Media"},
    {2043, "Messages/Panes/Import/Captions/Corvanely/Progress Captions/Shrink/Shrink and Export"},
};

// Captions that are help texts.
constexpr std::pair<UINT, const char *> kHelpCaptions[] = {
    {1556, "Messages/Panes/Import/Import Source Group/Controls/Delete Originals/Text as Help/Delete the files that "
           "are copied"},
    {1557, "Messages/Panes/Import/Import Source Group/Controls/Auto Rotate Enable/Text as Help/Automatically rotate "
           "images"},
    {2018, "Messages/Panes/Import/Captions/Corvanely/Synchronize Instructions/Text as Help/Before you Corvanely, you "
           "should synchronize your camera's clock to this computer by clicking the \u201cSynchronize\u201d button at "
           "the exact same time as taking a picture. Then, insert the media card."},
};

// Searched by control id in ToolTipText. An id here has to match the one given to the control in
// CreateControls, or the tip will not be found for it.
const cvtips::ToolTipKey kTips[] = {
    {1, "Messages/Panes/Import/ToolTips/Import Selected Items/Import only the selected files in the thumbstrip"},
    {2, "Messages/Panes/Import/ToolTips/Clear Import Tray/Delete all the files in the thumbstrip (Import Tray)"},
    {1040, "Messages/Panes/Import/ToolTips/Inbox Folder/All of the photos from the media are first brought to this "
           "folder before being sent to their destination."},
    {1140, "Messages/Panes/Import/ToolTips/Skip Button/In case of some mistake, this button will clear the pogress "
           "bars so you can re-try things"},
    {1320, "Messages/Panes/Import/ToolTips/Import Progress Bar/Progress copying files from the card to the computer."},
    {1381, "Messages/Panes/Import/ToolTips/Named Folder/Insert the imported files into a new subfolder with the "
           "specified title."},
    {1397, "Messages/Panes/Import/ToolTips/No Subfolder/Import files directly into the Root Folder of the Library."},
    {1480, "Messages/Panes/Import/ToolTips/Start Importing Button/Click this button to start importing media files "
           "from the selected device."},
    {1493, "Messages/Panes/Import/ToolTips/Sync Button not Active/Press this button while taking a photo of the "
           "screen with your camera. Putting the card into the system will then be able to correct any clock "
           "errors."},
    {1517, "Messages/Panes/Import/ToolTips/Create Dated Folder/Insert the imported files into a new folder named "
           "after the current date."},
    {1556, "Messages/Panes/Import/ToolTips/Delete From Device Checkbox/Select this checkbox if you would like the "
           "imported files to be removed from the original device."},
    {1557, "Messages/Panes/Import/ToolTips/Auto Rotate Checkbox/Select this checkbox if you would like the imported "
           "files to be automatically rotated."},
    {1558, "Messages/Panes/Import/ToolTips/Include Sync Photo Too/Select this if the final photo on the card (taken "
           "while pressing the sync button here) is one you also want to share."},
    {1591, "Messages/Panes/Import/ToolTips/Info Box/Information about the media and the operations is shown here."},
    {1592, "Messages/Panes/Import/ToolTips/Folder Title/Use the specified title as the name of the new subfolder to "
           "insert imported files."},
    {1645, "Messages/Panes/Import/ToolTips/Import Devices/Select the Drive or Device to import media files from.  "
           "Click the 'Fetch Files' to start importing."},
    {1676, "Messages/Panes/Import/ToolTips/Root Folder/This is the current location of the Root Folder. All new "
           "subfolders will be created in here."},
    {1677, "Messages/Panes/Import/ToolTips/Template File/A file indicated here will have its xmp and cvmd "
           "compartments copied to all imported photos. Use this to embed event, location, or copyright "
           "information, for example."},
    {1977, "Messages/Panes/Import/ToolTips/Export Progress Bar/Progress copying files from the computer to the card."},
    {2042, "Messages/Panes/Import/ToolTips/Shrink Progress Bar/Progress re-sizing files from the computer so they are "
           "viewable on your camera."},
    {2047, "Messages/Panes/Import/ToolTips/Share Fullsize/Selecting this option will, in the case of a smaller camera, "
           "where re-sized camera-viewable images are shared, also copy full-sized original images to the card, for "
           "printing or further sharing"},
    {32780, "Messages/Panes/Import/ToolTips/Root Folder Browse/Click this button to change the Root Folder of the "
            "Library."},
    {32781, "Messages/Panes/Import/ToolTips/Template File Browse/Click here to select a template file, which will have "
            "its xmp and cvmd compartments copied to all imported photos. Use this to embed event, location, or "
            "copyright information, for example."},
    {32787, "Messages/Panes/Import/ToolTips/Import All/Import all files in the thumbstrip"},
};

} // namespace

// Button clicks arrive as plain commands because BN_CLICKED is 0, which is why ON_COMMAND serves
// for push buttons, check boxes and radio buttons alike. Ids 1 and 2 are Import Selected and Clear
// Import Tray here, not OK and Cancel. The tool tip entry spans the whole id range, since a tip
// request may carry a window handle in place of a control id; ToolTipControlId sorts that out.
BEGIN_MESSAGE_MAP(CImportView, CHelpFormView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
ON_CBN_SELCHANGE(1645, OnSourceChanged)
ON_COMMAND(1, OnImportSelected)
ON_COMMAND(2, OnClearTray)
ON_COMMAND(32780, OnChooseInboxFolder)
ON_COMMAND(1517, OnDestinationDate)
ON_COMMAND(1381, OnDestinationNamed)
ON_COMMAND(1397, OnDestinationRoot)
ON_EN_CHANGE(1592, OnTitleChanged)
ON_MESSAGE(kWmFromCardProgress, OnFromCardProgress)
ON_MESSAGE(kWmToCardProgress, OnToCardProgress)
ON_MESSAGE(kWmResizeProgress, OnResizeProgress)
ON_MESSAGE(kWmFilesArrived, OnFilesArrived)
ON_COMMAND(32787, OnImportAll)
ON_COMMAND(1480, OnCommand1480)
ON_COMMAND(1021, OnNothing)
ON_COMMAND(1557, OnAutoRotate)
ON_COMMAND(1493, OnSyncButton)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFFFFFF, OnToolTipNeedText)
ON_COMMAND(1556, OnNothing)
ON_COMMAND(32781, OnChooseTemplateFile)
ON_COMMAND(1140, OnSkip)
END_MESSAGE_MAP()

CImportView::CImportView() : CHelpFormView(kFormId, "CImportView", &CCorvaneDoc::m_pImportView) {}

// The list is cleared in the destructor body, while the combo box and the other members still
// exist.
CImportView::~CImportView() {
    ClearSourceList();
}

// A result of -1 tells the framework that creation failed. The controls are made only after the
// base class has succeeded, since they need this window as their parent.
int CImportView::OnCreate(void *lpCreateStruct) {
    if (CHelpFormView::OnCreate(lpCreateStruct) == -1)
        return -1;
    CreateControls();
    return 0;
}

// Each helper creates one kind of control and registers it under its id. Rectangles are left, top,
// right, bottom, so RECT{12, 26, 130, 48} is 118 wide and 22 high. Many captions are empty because
// OnInitialUpdate fills them from the tables.
void CImportView::CreateControls() {
    // The map holds plain pointers to members of this view and owns nothing. If an id were used
    // twice, the later control would replace the earlier one in the map.
    const auto add = [this](UINT id, CWnd &wnd) { m_controls[id] = &wnd; };
    const DWORD child = WS_CHILD | WS_VISIBLE;
    const auto button = [&](CButton &b, UINT id, DWORD type, const char16_t *caption, RECT r) {
        b.Create(caption, child | type, r, this, id);
        add(id, b);
    };
    // The extra argument carries edit styles; the destination and information boxes use it to
    // become read-only.
    const auto edit = [&](CEdit &e, UINT id, RECT r, DWORD extra = 0) {
        e.Create(child | extra, r, this, id);
        add(id, e);
    };
    const auto label = [&](CStatic &s, UINT id, const char16_t *caption, RECT r) {
        s.Create(caption, child, r, this, id);
        add(id, s);
    };
    // Bars are created without WS_VISIBLE, unlike the other controls, because they show only while
    // a transfer is counted.
    const auto bar = [&](CProgressCtrl &p, UINT id, RECT r) {
        p.Create(WS_CHILD, r, this, id);
        add(id, p);
    };

    // The source and what to do with it.
    label(m_sourceGroup, 1620, u"Import into Import Tray from:", RECT{12, 6, 404, 22});
    label(m_sourceLabel, 2052, u"Device or Folder:", RECT{12, 26, 130, 48});
    // The drop-down list style lets the user pick a source but not type one. Picking one sends the
    // selection change that the message map routes to OnSourceChanged.
    m_sourceCombo.Create(child | CBS_DROPDOWNLIST, RECT{134, 24, 404, 48}, this, 1645);
    add(1645, m_sourceCombo);
    button(m_deleteOriginalsCheck, 1556, BS_AUTOCHECKBOX, u"", RECT{12, 50, 404, 68});
    button(m_autoRotateCheck, 1557, BS_AUTOCHECKBOX, u"", RECT{12, 68, 404, 86});
    // This button occupies the same place as the tray label and the left end of the inbox box
    // below. OnInitialUpdate hides it, which leaves that row to the tray controls.
    button(m_fetchButton, 1480, BS_PUSHBUTTON, u"", RECT{12, 90, 140, 112});

    // The tray and the three import buttons.
    label(m_trayLabel, 2017, u"", RECT{12, 90, 118, 112});
    edit(m_inboxEdit, 1040, RECT{120, 90, 370, 112});
    button(m_inboxBrowseButton, 32780, BS_PUSHBUTTON, u"...", RECT{374, 90, 404, 112});
    label(m_trayRemark, 1319, u"", RECT{12, 114, 404, 128});
    button(m_importAllButton, 32787, BS_PUSHBUTTON, u"", RECT{12, 130, 136, 158});
    button(m_importSelectedButton, 1, BS_PUSHBUTTON, u"", RECT{142, 130, 272, 158});
    button(m_clearTrayButton, 2, BS_PUSHBUTTON, u"", RECT{278, 130, 404, 158});

    // The destination.
    label(m_destinationGroup, 1321, u"", RECT{12, 164, 404, 180});
    // The three radio buttons stand for destination modes 0, 1 and 2 in the order dated, named and
    // root. OnInitialUpdate relies on that numbering when it checks one of them.
    button(m_dateRadio, 1517, BS_AUTORADIOBUTTON, u"", RECT{12, 182, 290, 200});
    label(m_todayStatic, 1226, u"", RECT{294, 182, 404, 200});
    button(m_namedRadio, 1381, BS_AUTORADIOBUTTON, u"", RECT{12, 202, 404, 220});
    label(m_titleLabel, 1532, u"", RECT{30, 222, 100, 244});
    edit(m_titleEdit, 1592, RECT{104, 222, 404, 244});
    button(m_rootRadio, 1397, BS_AUTORADIOBUTTON, u"", RECT{12, 246, 404, 264});
    button(m_preserveCheck, 2048, BS_AUTOCHECKBOX, u"", RECT{30, 264, 404, 282});
    label(m_rootGroup, 1322, u"", RECT{12, 286, 404, 302});
    edit(m_rootEdit, 1676, RECT{12, 304, 404, 326});
    edit(m_destinationEdit, 2009, RECT{12, 330, 404, 352}, ES_READONLY);

    // The template picture and the information box.
    label(m_templateLabel, 2020, u"", RECT{12, 358, 150, 380});
    edit(m_templateEdit, 1677, RECT{152, 358, 370, 380});
    button(m_templateBrowseButton, 32781, BS_PUSHBUTTON, u"...", RECT{374, 358, 404, 380});
    edit(m_infoEdit, 1591, RECT{12, 384, 404, 412}, ES_READONLY);

    // Clock sync.
    button(m_syncButton, 1493, BS_PUSHBUTTON, u"", RECT{12, 416, 160, 444});
    // Qt ignores a checked state on a button that is not checkable. Without this the SetCheck
    // calls in OnSyncButton could not keep the button pressed in while sync is armed.
    m_syncButton.GetButton()->setCheckable(true);
    label(m_syncInstructions, 2018, u"", RECT{12, 448, 404, 500});
    // Setting the property by name reaches QLabel's word wrap through the general widget pointer,
    // with no cast. The instructions are several sentences long and would otherwise run off on one
    // line.
    m_syncInstructions.GetWidget()->setProperty("wordWrap", true);
    button(m_shareSyncCheck, 1558, BS_AUTOCHECKBOX, u"Share the sync photo too", RECT{166, 420, 404, 440});

    // The three counters, hidden while they are idle.
    label(m_fromCardCaption, 2045, u"", RECT{12, 504, 340, 520});
    bar(m_fromCardProgress, 1320, RECT{12, 520, 340, 530});
    label(m_toCardCaption, 2044, u"", RECT{12, 534, 340, 550});
    bar(m_toCardProgress, 1977, RECT{12, 550, 340, 560});
    label(m_resizeCaption, 2043, u"", RECT{12, 564, 340, 580});
    bar(m_resizeProgress, 2042, RECT{12, 580, 340, 590});
    button(m_skipButton, 1140, BS_PUSHBUTTON, u"Skip", RECT{346, 520, 404, 544});
    // Qt shows a child made before its parent shows unless it is hidden outright.
    for (CWnd *idle : std::initializer_list<CWnd *>{&m_fromCardCaption, &m_toCardCaption, &m_resizeCaption,
                                                    &m_fromCardProgress, &m_toCardProgress, &m_resizeProgress})
        idle->ShowWindow(SW_HIDE);
}

// Gives null for an id that was never registered, so callers have to test the result as the
// caption loops do.
CWnd *CImportView::GetControl(UINT nID) const {
    const auto it = m_controls.find(nID);
    return it == m_controls.end() ? nullptr : it->second;
}

LRESULT CImportView::OnInitialUpdateMessage(WPARAM, LPARAM) {
    OnInitialUpdate();
    return 0;
}

void CImportView::OnInitialUpdate() {
    // The first update may be asked for more than once, but the setup must run once only, or it
    // would reset the counters and the sync state. The flag is set before the work starts, so a
    // nested call returns at once too.
    if (m_bInitialized)
        return;
    m_bInitialized = 1;
    CCorvaneDoc *doc = GetCorvaneDoc();
    m_captionFont = QFont(QStringLiteral("Arial"));
    m_captionFont.setPointSize(11);
    m_syncClickTime = 0;
    // Each counter is a pair of total and done, and all three pairs start from zero.
    m_fromCardTotal = m_fromCardDone = m_toCardTotal = m_toCardDone = m_resizeTotal = m_resizeDone = 0;

    CHelpFormView::OnInitialUpdate();
    EnableToolTips(TRUE);

    // Ids without a control are skipped, so a table entry may outlive its control. The captions
    // set here for 1321 and 1322 are replaced by OnSize when it next runs with a document and a
    // real size.
    for (const auto &[id, key] : kCaptions)
        if (CWnd *wnd = GetControl(id))
            wnd->SetWindowText(cvtext::Label(key).c_str());
    for (const auto &[id, key] : kHelpCaptions)
        if (CWnd *wnd = GetControl(id))
            wnd->SetWindowText(cvtext::Help(key).c_str());
    m_syncButton.SetWindowText(cvtext::Label(kSyncInactive).c_str());
    // Sharing the sync photo makes sense only once sync has been armed, so the box stays disabled
    // until OnSyncButton enables it.
    m_shareSyncCheck.EnableWindow(FALSE);

    // Bit 0 of the option word is auto-rotate; the remaining bits are kept as read. A stored value
    // of 5 ticks the box, a value of 4 does not.
    m_importOptions = static_cast<DWORD>(CfgNum("ImportOptions"));
    m_autoRotateCheck.SetCheck((m_importOptions & 1) ? BST_CHECKED : BST_UNCHECKED);

    // Without a document, or with a stored mode outside 0 to 2, the dated folder is used. This
    // guarantees that exactly one radio button ends up checked below; a mode of 7, for example,
    // becomes 0.
    m_destMode = doc ? doc->m_nImportDestMode : 0;
    if (m_destMode < 0 || m_destMode > 2)
        m_destMode = 0;
    m_dateRadio.SetCheck(m_destMode == 0);
    m_namedRadio.SetCheck(m_destMode == 1);
    m_rootRadio.SetCheck(m_destMode == 2);
    // The title is used only for a named subfolder, so the box can be typed in only in mode 1.
    m_titleEdit.EnableWindow(m_destMode == 1);

    int hours = 0, minutes = 0;
    // Index 24 stands in when there is no document. OnSyncButton uses the same fallback, so both
    // take the time with the same offset.
    SplitTimeZoneIndex(doc ? doc->m_nLocalTimeZone.load() : 24, hours, minutes);
    const std::uint64_t now = CvMarkup_GetTimeString(nullptr, 0, 1, hours, minutes);
    // The buffer starts zeroed, so it reads as an empty string even if no date is written to it.
    std::array<char16_t, 64> today{};
    CvMarkup_MakeDateW(now, CV_DATE_MONTH_DAY, today.data(), static_cast<std::uint32_t>(today.size()), hours, minutes);
    m_todayText = today.data();
    m_todayStatic.SetWindowText(m_todayText.c_str());

    m_fetchButton.SetIconResource(kFetchIcon);
    m_importAllButton.SetIconResource(kImportAllIcon);
    m_importSelectedButton.SetIconResource(kImportSelectedIcon);
    m_clearTrayButton.SetIconResource(kClearTrayIcon);
    m_fetchButton.EnableWindow(FALSE);
    m_fetchButton.ShowWindow(SW_HIDE);

    // The source list and the destination come after the options, the mode and the date text have
    // been set, so those members already hold their final values.
    BuildSourceList(1, 0);
    UpdateDestination();

    // The font is a member built earlier in this method; only the three progress captions use it.
    for (CStatic *caption : {&m_fromCardCaption, &m_toCardCaption, &m_resizeCaption})
        caption->GetWidget()->setFont(m_captionFont);
}

// Also keeps the docking pane from being dragged narrower than the form needs. The base class sees
// the new size first, and nothing more is done for an empty size or without a document.
void CImportView::OnSize(UINT nType, int cx, int cy) {
    CHelpFormView::OnSize(nType, cx, cy);
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (cx == 0 || cy == 0 || !doc)
        return;
    // The cast gives null when the main frame is absent or of another type, and the width limit is
    // then skipped while the captions are still set.
    if (auto *frame = dynamic_cast<CMainFrame *>(doc->m_pMainFrame)) {
        if (CXTPDockingPane *pane = frame->GetPaneManager().FindPane(kPaneImport)) {
            SIZE previous{};
            SetPaneMinTrackSize(pane, &previous, kMinWidth, 0);
            // Setting the limit alone does not make Qt lay out again; this tells the parent layout
            // that the dock's size limits may have changed.
            if (QWidget *dock = pane->GetDockWidget())
                dock->updateGeometry();
        }
    }
    // These two captions use other keys than the caption table has for the same controls, so the
    // text to change for a visible title is the one here.
    m_rootGroup.SetWindowText(cvtext::Label("Messages/Panes/Import/Root Group/Title/Root Folder of Library").c_str());
    m_destinationGroup.SetWindowText(
        cvtext::Label("Messages/Panes/Import/Subfolder Group/Title/Import into Subfolder").c_str());
    Invalidate(TRUE);
}

// The document gets the first chance at a typed character. Once it reports the character as
// handled, the base class must not see it, or one key press would act twice.
void CImportView::OnPaneChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (doc && doc->RouteTypedChar(nChar, nRepCnt, nFlags))
        return;
    CHelpFormView::OnPaneChar(nChar, nRepCnt, nFlags);
}

std::u16string CImportView::ToolTipText(UINT nID) {
    return cvtips::ToolTipFromTable(nID, kTips);
}

// Returning FALSE for an unknown control leaves the request open for other handlers. Otherwise the
// text is supplied and the request is marked as handled.
BOOL CImportView::OnToolTipNeedText(UINT, NMHDR *pNMHDR, LRESULT *pResult) {
    const UINT id = cvtips::ToolTipControlId(*this, pNMHDR);
    if (id == 0)
        return FALSE;
    // The platform shows the tip before the next request, so one kept text serves.
    m_tipText = ToolTipText(id);
    // Only a pointer is handed over, so the text has to outlive this call; a local string would be
    // gone before the tip is drawn. The cast is there because the structure's field is not const.
    reinterpret_cast<TOOLTIPTEXTW *>(pNMHDR)->lpszText = const_cast<LPWSTR>(m_tipText.c_str());
    if (pResult)
        *pResult = 0;
    return TRUE;
}

// Passes the message on to the thumbnail list and returns its result to the sender. Without a
// document the list pointer is null.
LRESULT CImportView::OnFilesArrived(WPARAM wParam, LPARAM lParam) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    return CThumbsListCtrl::HandOnArrivedFiles(doc ? doc->m_pThumbsList : nullptr, wParam, lParam);
}

// --- Options ---------------------------------------------------------------------------------------------

void CImportView::OnAutoRotate() {
    // Changes bit 0 only and leaves the other options alone: 6 becomes 7 when ticked, and 7
    // becomes 6 when cleared. The new value goes into the member; the configuration is not written
    // here.
    if (m_autoRotateCheck.GetCheck() == BST_CHECKED)
        m_importOptions |= 1;
    else
        m_importOptions &= ~DWORD{1};
}

// A nonzero m_syncClickTime means that sync is armed, and its value is the time of the press.
// Caption, pressed state and share box are all set from it, so these four must change together.
void CImportView::OnSyncButton() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    int hours = 0, minutes = 0;
    SplitTimeZoneIndex(doc ? doc->m_nLocalTimeZone.load() : 24, hours, minutes);
    const std::uint64_t now = CvMarkup_GetTimeString(nullptr, 0, 1, hours, minutes);
    // A second press in quick succession disarms it.
    if (m_syncClickTime != 0 && now >= m_syncClickTime && now - m_syncClickTime < 2) {
        m_syncButton.SetWindowText(cvtext::Label(kSyncInactive).c_str());
        // Qt flips a checkable button by itself on each click, so the state is set outright in
        // both branches to match the armed state.
        m_syncButton.SetCheck(BST_UNCHECKED);
        m_syncClickTime = 0;
    } else {
        m_syncClickTime = now;
        m_syncButton.SetWindowText(cvtext::Label(kSyncActive).c_str());
        m_syncButton.SetCheck(BST_CHECKED);
    }
    // The share box follows the armed state after either branch; its tick is left as the user set
    // it.
    m_shareSyncCheck.EnableWindow(m_syncClickTime != 0);
}
