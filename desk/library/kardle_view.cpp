// CKardleView: the pane's frame. The controls of form 1851 made in code with their ids, the message map,
// the seven states and what each shows, the Kardle layout, the size and the option commands that steer
// the card waiting for a decision.
#include "library/kardle_view.h"

#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "library/kardle_view_internal.h"
#include "pictures/thumbs_list_ctrl.h"
#include "res/kardle_bitmaps.h"
#include "res/resources.h"
#include "shell/child_frm.h"
#include "shell/main_frame.h"

#include <QDockWidget>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cwctype>
#include <initializer_list>
#include <mutex>
#include <string_view>

namespace {

using namespace cvkardle;

// Remarks and labels are held as catalogue keys, not as finished text: SetPaneState and
// CreateControls pass them through cvtext::Help at the moment they show them.
constexpr const char *kEventSetupRemark =
    "Messages/Panes/Corvanely/Panes/Event Setup Remark/Message as Help/Enter Event Parameters";
// The waiting state chooses between this remark and the next by whether the strip holds a file.
constexpr const char *kSomeFilesRemark = "Messages/Panes/Corvanely/Panes/Start Remark/Some Files to Get/Message as "
                                         "Help/Please insert your card to get these photos and share yours.";
constexpr const char *kNoFilesRemark = "Messages/Panes/Corvanely/Panes/Start Remark/No Files Yet/Message as Help/Be "
                                       "the first to contribute photos for sharing. Insert your memory card now.";
constexpr const char *kBusyRemark = "Messages/Panes/Corvanely/Panes/Busy Remark/Message as Help/Copying files: please "
                                    "do not remove your memory card...";
constexpr const char *kDoneRemark =
    "Messages/Panes/Corvanely/Panes/Done Remark/Message as Help/Done kardling: please remove your memory card.";
constexpr const char *kSyncRemark = "Messages/Panes/Corvanely/Panes/Sync Remark/Message as Help/Please put your card "
                                    "back in the camera, and take a photo.";
constexpr const char *kCardOutRemark =
    "Messages/Panes/Corvanely/Panes/Card Out Remark/Message as Help/Please use your camera to take a photo, and then "
    "reinsert your memory card into the memory card reader. The new photograph's time stamp will be used to "
    "determine if the camera clock is accurate, and compensate if necessary.";
// The order counts: entry i goes to control 2082 + i, so the start time label is 2082 and the
// caption label 2085. A further entry would need a label with the next id.
constexpr const char *kSetupLabels[] = {
    "Messages/Panes/Corvanely/Panes/Event Setup Start Time Label/Message as Help/Event start time (required)",
    "Messages/Panes/Corvanely/Panes/Event Setup Event Name Label/Message as Help/Event name (required)",
    "Messages/Panes/Corvanely/Panes/Event Setup Location Label/Message as Help/Location (optional)",
    "Messages/Panes/Corvanely/Panes/Event Setup Caption Label/Message as Help/Caption text (optional)",
};

// Groups of controls as the states name them.
constexpr std::initializer_list<UINT> kSetupLabelIds = {2082, 2083, 2084, 2085};
// The same three edits whose texts DoDataExchange moves to and from the event name, location and
// caption members.
constexpr std::initializer_list<UINT> kSetupEdits = {2010, 2011, 2012};
// The static that shows the start time, with its hour and minute spin buttons; SetPaneState shows
// and hides them as one.
constexpr std::initializer_list<UINT> kStartTime = {2036, 2038, 2039};
constexpr std::initializer_list<UINT> kCounts = {2073, 2074, 2075};
constexpr std::initializer_list<UINT> kStatistics = {2076, 2068};
// The card buttons and the fields of the card's owner, with their labels.
constexpr std::initializer_list<UINT> kCardControls = {1474, 1486, 1491, 1493, 1698, 2009, 2080, 2081};

} // namespace

// Control notifications, menu commands and posted messages meet here. Where an id belongs to a
// control, it is the one CreateControls gives it, so a change has to be made in both places.
// Others, such as 244 or 249, have no control there and arrive as plain commands.
BEGIN_MESSAGE_MAP(CKardleView, CHelpFormView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_MOUSEMOVE()
ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
ON_CBN_SELCHANGE(1645, OnNothing)
ON_COMMAND(1, OnNothing)
ON_CBN_SELCHANGE(1494, OnNothing)
ON_EN_CHANGE(2010, OnNothing)
ON_COMMAND(1319, OnNothing)
ON_EN_CHANGE(1591, OnNothing)
ON_COMMAND(2072, OnNothing)
ON_COMMAND(2, OnNothing)
ON_EN_CHANGE(1698, OnNothing)
ON_EN_CHANGE(2009, OnNothing)
ON_MESSAGE(kWmCheckBusy, OnCheckBusy)
ON_MESSAGE(kWmFromCardProgress, OnFromCardProgress)
ON_MESSAGE(kWmToCardProgress, OnToCardProgress)
ON_MESSAGE(WM_KARDLE_NOTICE, OnResizeProgress)
ON_MESSAGE(kWmFilesArrived, OnFilesArrived)
ON_MESSAGE(kWmAnswerZero, OnAnswerZero)
ON_COMMAND(32787, OnImportAll)
ON_COMMAND(1555, OnStartEvent)
ON_COMMAND(1493, OnSyncButton)
ON_COMMAND(2058, OnToggleCameraViewable)
ON_COMMAND(1943, OnToggleSameUser)
ON_COMMAND(2034, OnAdvancedMenu)
ON_COMMAND(219, OnToggleAskNewSettings)
ON_COMMAND(247, OnToggleSyncButton)
ON_COMMAND(249, OnToggleCopyFromCardOnly)
ON_COMMAND(244, OnCancelSync)
ON_COMMAND(248, OnToggleFitToCard)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFFFFFF, OnToolTipNeedText)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTA, 0, 0xFFFFFFFF, OnToolTipNeedText)
ON_COMMAND(32781, OnChooseTemplateFile)
ON_NOTIFY(UDN_DELTAPOS, 2039, OnStartMinuteSpin)
ON_NOTIFY(UDN_DELTAPOS, 2038, OnStartHourSpin)
ON_COMMAND(1140, OnSkip)
ON_COMMAND(2053, OnLockEventSettings)
ON_COMMAND(1971, OnTogglePriorityToOldest)
ON_COMMAND(2049, OnToggleReserveSpace)
ON_COMMAND(1391, OnToggleRestamp)
ON_COMMAND(1557, OnToggleAutoRotate)
ON_COMMAND(2061, OnToggleDownscaleAlways)
ON_COMMAND(2047, OnTogglePrintable)
ON_COMMAND(2046, OnToggleDownscaleIfNecessary)
ON_COMMAND(1931, OnToggleIgnoreCardInfo)
ON_COMMAND(221, OnImportFolderToPool)
ON_COMMAND(57664, OnAppAbout)
ON_COMMAND(33160, OnCheckForUpdates)
ON_COMMAND(1491, OnCancelCard)
ON_COMMAND(1474, OnKardleProceed)
ON_MESSAGE(WM_KARDLE_QUEUE_CARD, OnStartCardWorker)
END_MESSAGE_MAP()

CKardleView::CKardleView()
    : CHelpFormView(kFormId, "CKardleView", &CCorvaneDoc::m_pKardleView, kCommandsPendingView),
      m_progress(std::make_shared<KardleProgress>()), m_resizeTotal(m_progress->resizeTotal),
      m_resizeDone(m_progress->resizeDone), m_fromCardTotal(m_progress->fromCardTotal),
      m_fromCardDone(m_progress->fromCardDone), m_toCardTotal(m_progress->toCardTotal),
      m_toCardDone(m_progress->toCardDone), m_abortSlots(m_progress->abortSlots), m_bBusy(m_progress->busy) {
    // The counter, abort slot and busy members above are bound to the block that m_progress holds.
    // C++ initialises members in the order the class declares them, whatever the order of the
    // list, so m_progress must stay declared ahead of them.
    for (int i = 0; i < 3; ++i)
        m_brushes[i].CreateSolidBrush(RGB(0xFF, 0xFF, 0xFF));
    // OnCtlColor hands out this brush for the controls that take the pane's colour, and the
    // palette set in OnCreate uses the same constant.
    m_brushes[3].CreateSolidBrush(kPaneColour);
}

// Teardown goes from the threads inwards: harvests, card workers, the document's list entries, and
// last the records those entries point to. Freeing m_cardRecords sooner would leave the list, or a
// worker still running, with a pointer to a dead record.
CKardleView::~CKardleView() {
    // The harvests stop and end before the cancel events and counters they use go.
    m_harvests.clear();
    // So do the card workers, which run this pane's members.
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (doc)
        doc->StopCardWorkers();
    // Then the card records the pane made leave the document's list and go.
    if (doc) {
        // The lock is taken after the workers have been stopped, so a worker that needs it in
        // order to finish is not held up by this thread.
        std::lock_guard hold(doc->m_CardLock);
        // Runs from the end because removing an entry moves the later ones down: counting up, a
        // removal at index 1 would bring the old entry 2 into its place and the loop would step
        // over it. Entries that match none of this pane's records stay in the list.
        for (int i = doc->m_CardList.count - 1; i >= 0; --i) {
            const auto *card = reinterpret_cast<const KARDLE_CARD *>(doc->m_CardList.keys[i]);
            if (std::any_of(m_cardRecords.begin(), m_cardRecords.end(),
                            [card](const auto &r) { return r.get() == card; }))
                CvMarkup_DelFromKwList(&doc->m_CardList, i, 1);
        }
    }
    m_cardRecords.clear();
    ClearTemplate();
}

int CKardleView::OnCreate(void *lpCreateStruct) {
    // A failed base creation is passed on before any control is made, since the controls need the
    // pane's widget as their parent.
    if (CHelpFormView::OnCreate(lpCreateStruct) == -1)
        return -1;
    QWidget *host = GetWidget();
    // Qt fills a child widget with its palette's Window colour only when auto fill is on, so the
    // colour set below depends on this line.
    host->setAutoFillBackground(true);
    QPalette palette = host->palette();
    palette.setColor(QPalette::Window, cvgui::ToQColor(kPaneColour));
    host->setPalette(palette);
    CreateControls();
    return 0;
}

// Each control is created and then entered in m_controls under its id. GetControl, Show, the pane
// states and ApplyControlColors work from that map, so a control left out of it is beyond their
// reach. The map holds plain pointers to members of the view and owns nothing.
void CKardleView::CreateControls() {
    const auto add = [this](UINT id, CWnd &wnd) { m_controls[id] = &wnd; };
    const DWORD child = WS_CHILD; // every control starts hidden: the states show theirs
    const auto check = [&](CButton &button, UINT id, const char16_t *caption, RECT r) {
        button.Create(caption, child | BS_AUTOCHECKBOX, r, this, id);
        add(id, button);
    };
    const auto push = [&](CButton &button, UINT id, const char16_t *caption, RECT r) {
        button.Create(caption, child | BS_PUSHBUTTON, r, this, id);
        add(id, button);
    };
    const auto edit = [&](CEdit &e, UINT id, RECT r) {
        e.Create(child, r, this, id);
        add(id, e);
    };
    const auto label = [&](CStatic &s, UINT id, const char16_t *caption, RECT r) {
        s.Create(caption, child, r, this, id);
        add(id, s);
    };
    const auto picture = [&](CBitmapButton &b, UINT id, RECT r) {
        b.Create(u"", child | BS_PUSHBUTTON, r, this, id);
        // The id also selects the four drawings, so a new picture button needs drawings under the
        // same id in cvres::DrawKardleButton.
        b.LoadBitmaps(cvres::DrawKardleButton(id, 0), cvres::DrawKardleButton(id, 1), cvres::DrawKardleButton(id, 2),
                      cvres::DrawKardleButton(id, 3));
        add(id, b);
    };

    // The header picture and the event's title, the remark under them.
    label(m_headerPicture, 2077, u"", RECT{0, 0, 404, 72});
    label(m_titleStatic, 2066, u"", RECT{12, 76, 384, 102});
    label(m_tildeStatic, 2067, u"~", RECT{12, 102, 384, 110});
    label(m_remarkStatic, 2071, u"", RECT{12, 108, 384, 168});
    // The fonts derive from the pane's own. Slot 0 is 15 pixels high for the remark; slot 1 copies
    // it and becomes 17 pixels and bold for the title; slot 2 is bold at the pane's size; slot 3
    // is an unchanged copy.
    m_fonts[0] = GetWidget()->font();
    m_fonts[0].setPixelSize(15);
    m_remarkStatic.GetWidget()->setFont(m_fonts[0]);
    m_fonts[1] = m_fonts[0];
    m_fonts[1].setPixelSize(17);
    m_fonts[1].setBold(true);
    m_titleStatic.GetWidget()->setFont(m_fonts[1]);
    m_fonts[2] = GetWidget()->font();
    m_fonts[2].setBold(true);
    m_fonts[3] = GetWidget()->font();

    // Event setup: four labelled rows, the lock button under them.
    label(m_startLabel, 2082, u"", RECT{12, 178, 180, 200});
    label(m_nameLabel, 2083, u"", RECT{12, 210, 180, 232});
    label(m_locationLabel, 2084, u"", RECT{12, 242, 180, 264});
    label(m_captionLabel, 2085, u"", RECT{12, 274, 180, 296});
    label(m_startStatic, 2036, u"", RECT{184, 176, 314, 200});
    // Control types without a lambda are created directly and need their own add call to enter the
    // map.
    m_hourSpin.Create(child, RECT{318, 176, 350, 200}, this, 2038);
    add(2038, m_hourSpin);
    m_minuteSpin.Create(child, RECT{354, 176, 386, 200}, this, 2039);
    add(2039, m_minuteSpin);
    edit(m_eventNameEdit, 2010, RECT{184, 208, 386, 232});
    edit(m_locationEdit, 2011, RECT{184, 240, 386, 264});
    edit(m_captionEdit, 2012, RECT{184, 272, 386, 296});
    picture(m_lockButton, 2053, RECT{12, 310, 172, 358});

    // Waiting, busy and done: the state's picture and the general progress.
    label(m_statePicture, 2078, u"", RECT{92, 184, 312, 384});
    m_progressBar.Create(child, RECT{12, 470, 340, 488}, this, 1320);
    add(1320, m_progressBar);

    // The decision: the card's picture, its counts, its owner and the three card buttons.
    label(m_cardPicture, 2079, u"", RECT{12, 180, 132, 270});
    label(m_fromCountStatic, 2073, u"File count from card", RECT{144, 180, 386, 200});
    label(m_toCountStatic, 2074, u"File count to card", RECT{144, 204, 386, 224});
    label(m_sharedStatic, 2075, u"Files from your cards are already shared", RECT{144, 228, 386, 248});
    label(m_statisticsStatic, 2076, u"", RECT{12, 392, 386, 410});
    label(m_recentPhotoStatic, 2068, u"", RECT{12, 412, 386, 430});
    label(m_initialsLabel, 2080, u"Initials", RECT{12, 284, 132, 304});
    edit(m_initialsEdit, 1698, RECT{12, 306, 132, 330});
    label(m_photographerLabel, 2081, u"Photographer Name", RECT{144, 284, 386, 304});
    edit(m_photographerEdit, 2009, RECT{144, 306, 386, 330});
    picture(m_proceedButton, 1474, RECT{12, 344, 132, 392});
    // Shares its rectangle with 1474 above. The two must not show together, which is why the
    // decision state hides 1486 when it shows 1474.
    picture(m_shareOnlyButton, 1486, RECT{12, 344, 132, 392});
    picture(m_ignoreButton, 1491, RECT{144, 344, 264, 392});
    picture(m_syncButton, 1493, RECT{272, 344, 386, 392});
    push(m_skipButton, 1140, u"Skip", RECT{276, 440, 340, 464});
    push(m_bypassButton, 2072, u"Bypass synchronization procedure", RECT{12, 440, 270, 464});
    picture(m_advancedButton, 2034, RECT{344, 462, 386, 496});

    // Advanced settings and the import workflow; the advanced menu reaches what they set.
    check(m_kardleModeCheck, 1555, u"Kardle mode", RECT{12, 420, 200, 440});
    // The check boxes of this block lie on one another, all at 420 to 440 from the top. They are
    // not meant to be laid out together: showing two of them puts one over the other.
    check(m_deleteAfterImportCheck, 1556, u"Delete all files from device after importing", RECT{12, 420, 386, 440});
    check(m_autoRotateCheck, 1557, u"Automatically rotate files", RECT{12, 420, 386, 440});
    check(m_restampCheck, 1391, u"Correct my photos on my card", RECT{12, 420, 386, 440});
    check(m_ignoreCardInfoCheck, 1931, u"Ignore saved transfer statistics on the card", RECT{12, 420, 386, 440});
    check(m_sameUserCheck, 1943, u"The next card inserted belongs to the same user as the most recent card processed",
          RECT{12, 420, 386, 440});
    check(m_oldestFirstCheck, 1971, u"If all won't fit, just transfer the oldest ones.", RECT{12, 420, 386, 440});
    check(m_reserveSpaceCheck, 2049, u"Reserve 32 MB", RECT{12, 420, 386, 440});
    label(m_lowSpaceGroup, 2054, u"Low Card Space", RECT{12, 400, 386, 418});
    label(m_syncGroup, 2055, u"Synchronization", RECT{12, 400, 386, 418});
    label(m_qualityGroup, 2056, u"Image Quality", RECT{12, 400, 386, 418});
    label(m_multiCardGroup, 2063, u"Multiple Card Management", RECT{12, 400, 386, 418});
    m_toCardProgress.Create(child, RECT{12, 450, 340, 460}, this, 1977);
    add(1977, m_toCardProgress);
    m_resizeProgress.Create(child, RECT{12, 462, 340, 470}, this, 2042);
    add(2042, m_resizeProgress);
    m_shareCombo.Create(child | CBS_DROPDOWNLIST, RECT{12, 420, 386, 444}, this, 1494);
    add(1494, m_shareCombo);
    picture(m_clearTrayButton, 2, RECT{12, 420, 132, 444});
    m_importAllButton.Create(u"&Import All", child | BS_PUSHBUTTON, RECT{140, 420, 264, 444}, this, 32787);
    add(32787, m_importAllButton);
    m_importSelectedButton.Create(u"Import &Selected Items", child | BS_PUSHBUTTON, RECT{270, 420, 386, 444}, this, 1);
    add(1, m_importSelectedButton);
    edit(m_inboxEdit, 1676, RECT{12, 420, 354, 444});
    push(m_inboxBrowseButton, 32780, u"...", RECT{358, 420, 386, 444});
    label(m_templateLabel, 2020, u"AutoTAP File:", RECT{12, 448, 110, 470});
    edit(m_templateEdit, 1677, RECT{112, 448, 354, 470});
    push(m_templateBrowseButton, 32781, u"...", RECT{358, 448, 386, 470});
    edit(m_extraEdit, 1040, RECT{12, 474, 340, 496});
    label(m_importStatus, 1319, u"", RECT{12, 490, 340, 508});

    // Qt shows a child made before its parent shows unless it is hidden outright. The remark stays in
    // every state.
    for (const auto &[id, wnd] : m_controls)
        if (id != 2071)
            wnd->ShowWindow(SW_HIDE);
    SetPicture(2077, kBannerBitmap);
    for (std::size_t i = 0; i < std::size(kSetupLabels); ++i)
        if (CWnd *wnd = GetControl(2082 + static_cast<UINT>(i)))
            wnd->SetWindowText(cvtext::Help(kSetupLabels[i]).c_str());
    // A range that runs downwards makes the up arrow the later one, as the start's handlers read it.
    m_hourSpin.SetRange32(1000000, -1000000);
    m_minuteSpin.SetRange32(1000000, -1000000);
}

// Looks the id up with find, so an unknown id gives null and adds no empty entry to the map.
// ApplyControlColors depends on that, as it uses each entry without a null test.
CWnd *CKardleView::GetControl(UINT nID) const {
    const auto it = m_controls.find(nID);
    return it == m_controls.end() ? nullptr : it->second;
}

// An unknown id, or a control whose window is not made yet, is ignored, so callers can pass their
// id lists without checking them.
void CKardleView::Show(UINT nID, bool show) {
    if (CWnd *wnd = GetControl(nID); wnd && wnd->GetSafeHwnd())
        wnd->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CKardleView::SetPicture(UINT nID, UINT bitmap) {
    // The cast yields null both for an unknown id and for a control that is not a static, and in
    // either case nothing is drawn.
    if (auto *picture = dynamic_cast<CStatic *>(GetControl(nID))) {
        picture->SetBitmap(cvres::LoadBitmap(bitmap));
        picture->Invalidate();
    }
}

std::u16string CKardleView::GetRemark() const {
    return m_remarkStatic.GetSafeHwnd() ? m_remarkStatic.GetWindowText() : std::u16string();
}

// Text set before the control exists is dropped, not kept for later; GetRemark likewise reads as
// empty until then.
void CKardleView::SetRemark(const std::u16string &text) {
    if (m_remarkStatic.GetSafeHwnd())
        m_remarkStatic.SetWindowText(text.c_str());
}

LRESULT CKardleView::OnInitialUpdateMessage(WPARAM, LPARAM) {
    OnInitialUpdate();
    return 0;
}

// As in MFC, one routine serves both directions and pDX decides which. Typed text reaches the
// members only after an exchange from the controls, and a member changed in code shows only after
// one towards them. The start time in 2036 takes no part.
void CKardleView::DoDataExchange(CDataExchange *pDX) {
    DDX_Control(pDX, 1555, m_kardleModeCheck);
    DDX_Check(pDX, 1943, m_bSameUser);
    DDX_Check(pDX, 1931, m_bIgnoreCardInfo);
    DDX_Text(pDX, 2010, m_eventName);
    DDX_Text(pDX, 2011, m_location);
    DDX_Text(pDX, 2012, m_caption);
}

// Moves the pane to one of the seven states, 0 to 6. Each case names what it shows and hides
// instead of hiding everything first, so an id that a case does not mention keeps what the
// previous state gave it. A new control therefore needs a place in the states that must hide it as
// well as in those that show it.
void CKardleView::SetPaneState(int state, BOOL keepRemark) {
    // Asking for the state already held does nothing, so side effects such as saving the event
    // settings or sorting the strip run once per change, not once per call.
    if (state == m_paneState)
        return;
    // Recorded ahead of the range test, so a number outside 0 to 6 is kept as well. OnCtlColor
    // tests the range again and gives no brush for such a state.
    m_paneState = state;
    if (state < 0 || state > 6 || !GetSafeHwnd())
        return;
    const auto show = [this](std::initializer_list<UINT> ids, bool on) {
        for (UINT id : ids)
            Show(id, on);
    };
    // Stays null where the remark on show is to be left alone: in the decision, and in the done
    // state when keepRemark is set.
    const char *remark = nullptr;
    switch (state) {
    case kEventSetup:
        remark = kEventSetupRemark;
        show({2078, 2079, 2072, 2066, 1320, 2067, 1140, 1494, 1493}, false);
        show(kCounts, false);
        show(kCardControls, false);
        show(kStatistics, false);
        show(kSetupLabelIds, true);
        show(kStartTime, true);
        show(kSetupEdits, true);
        show({2077, 2053, 2034}, true);
        m_bProgressShown = 0;
        break;
    case kWaitingForCard: {
        CCorvaneDoc *doc = GetCorvaneDoc();
        CThumbsListCtrl *strip = doc ? doc->m_pThumbsList : nullptr;
        // A missing document, a missing strip and an empty strip all lead to the same remark, the
        // one for no files yet.
        remark = strip && strip->GetFileCount() > 0 ? kSomeFilesRemark : kNoFilesRemark;
        show(kSetupLabelIds, false);
        show(kSetupEdits, false);
        show(kStartTime, false);
        show(kCounts, false);
        show(kCardControls, false);
        show(kStatistics, false);
        show({2079, 2072, 2067, 2053, 1140}, false);
        show({2077, 2078, 1320, 2066, 2034}, true);
        SetPicture(2078, kInsertCardBitmap);
        // Must come after kCardControls has been hidden, because that group contains 1493 and
        // would take the button away again.
        Show(1493, m_bShowSyncButton != 0);
        m_bProgressShown = 1;
        SaveEventSettings();
        // The same order at every entry: cleared, then inverted to ascending by the sort.
        if (strip) {
            // The sort reverses the order it finds. Without this reset, ascending and descending
            // would alternate from one entry into the state to the next.
            strip->SetSortAscending(0);
            strip->OnSortByDateTaken();
        }
        break;
    }
    case kBusy:
    case kDone:
        // Busy always sets its own remark; keepRemark has a say only in the done state.
        remark = state == kBusy ? kBusyRemark : (keepRemark ? nullptr : kDoneRemark);
        show(kSetupLabelIds, false);
        show({2079, 1493, 2072}, false);
        show(kCounts, false);
        show(kCardControls, false);
        show(kStatistics, false);
        show({2077, 2078, 1320}, true);
        SetPicture(2078, state == kBusy ? kBusyBitmap : kDoneBitmap);
        // Busy and done share one layout, but the event settings are saved only once the work is
        // over.
        if (state == kDone)
            SaveEventSettings();
        break;
    case kDecision:
        show(kSetupLabelIds, false);
        // The card's picture takes the place of the waiting picture.
        show({1486, 1320, 2078}, false);
        // The ids are written out instead of using kCardControls, because that group also holds
        // 1486, hidden just above, and 1493, which depends on the test below.
        show({2077, 2079, 2073, 2074, 1474, 1491, 1698, 2009, 2080, 2081}, true);
        SetPicture(2079, kCardBitmap);
        // Enabled again for each decision, so that a disabling made for an earlier card does not
        // carry over.
        m_proceedButton.EnableWindow(TRUE);
        // A card flagged new_card brings up the sync button even when the user's option is off.
        // m_pCard may be null, so it is tested before its flags are read.
        Show(1493, m_bShowSyncButton || (m_pCard && (m_pCard->flags & KARDLE_CARD::new_card)));
        break;
    case kSyncCardOut:
        remark = kSyncRemark;
        show(kSetupLabelIds, false);
        show({2079, 1320, 1493, 2072}, false);
        show(kCounts, false);
        show(kCardControls, false);
        show(kStatistics, false);
        show({2077}, true);
        break;
    case kSyncWaiting:
        remark = kCardOutRemark;
        show(kSetupLabelIds, false);
        show({2079, 1320}, false);
        // Here 1493 shows whatever m_bShowSyncButton says, unlike in the waiting and decision
        // states.
        show({2077, 1493}, true);
        break;
    default:
        break;
    }
    SetPicture(2077, kBannerBitmap);
    if (remark)
        SetRemark(cvtext::Help(remark));
    if (state == kEventSetup || state == kBusy || state == kSyncWaiting)
        EnableToolTips(TRUE);
    // These are the three states that can show 1493, so its pictures are brought up to date for
    // them.
    if (state == kWaitingForCard || state == kDecision || state == kSyncWaiting)
        UpdateSyncButtonBitmaps();
    // Comes after the new state has been recorded, since OnCtlColor looks at m_paneState when it
    // chooses a brush.
    ApplyControlColors();
    Invalidate(TRUE);
    UpdateWindow();
}

// Hides the import workflow's and the advanced settings' controls and turns the mode on. The check
// box 1555 is ticked and then hidden: hiding does not clear the tick, so GetOnOffCheck goes on
// reading 1.
void CKardleView::ShowKardleLayout() {
    Show(1676, false);
    m_bKardleMode = 1;
    SetOnOffCheck(1);
    for (UINT id : {1555u, 1977u, 2042u, 2020u, 1931u, 2054u, 2055u, 2056u, 2063u, 1971u, 2049u, 1943u, 1556u, 1494u,
                    1677u, 32781u, 1040u})
        Show(id, false);
    if (m_reserveSpaceCheck.GetSafeHwnd())
        m_reserveSpaceCheck.EnableWindow(FALSE);
}

int CKardleView::GetOnOffCheck() const {
    return m_kardleModeCheck.GetSafeHwnd() ? m_kardleModeCheck.GetCheck() : 0;
}

void CKardleView::SetOnOffCheck(int nCheck) {
    if (m_kardleModeCheck.GetSafeHwnd())
        m_kardleModeCheck.SetCheck(nCheck);
}

void CKardleView::OnSize(UINT nType, int cx, int cy) {
    CHelpFormView::OnSize(nType, cx, cy);
    CCorvaneDoc *doc = GetCorvaneDoc();
    // A width or height of 0 leaves no area to lay out or paint, and without a document there is
    // no main frame to ask for the docking pane.
    if (cx == 0 || cy == 0 || !doc)
        return;
    if (auto *frame = dynamic_cast<CMainFrame *>(doc->m_pMainFrame)) {
        if (CXTPDockingPane *pane = frame->GetPaneManager().FindPane(kPaneKardle)) {
            // The minimum is handed to the docking pane on each sizing. updateGeometry then tells
            // Qt's layout that the dock's size limits may have changed; without it the layout
            // could go on using the old ones.
            pane->SetMinTrackSize(SIZE{kMinWidth, kMinHeight});
            if (QWidget *dock = pane->GetDockWidget())
                dock->updateGeometry();
        }
    }
    Invalidate(TRUE);
    UpdateWindow();
}

void CKardleView::OnMouseMove(UINT, POINT) {
    // Someone is at the computer: the unattended slideshow starts counting again.
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->m_nIdleCount = 0;
}

void CKardleView::OnPaneChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    // The document gets the character first. The base class sees it only if the document did not
    // take it, so one key press is not acted on twice.
    if (doc && doc->RouteTypedChar(nChar, nRepCnt, nFlags))
        return;
    CHelpFormView::OnPaneChar(nChar, nRepCnt, nFlags);
}

LRESULT CKardleView::OnAnswerZero(WPARAM, LPARAM) {
    return 0;
}

// The main frame does the work, as it does for OnCheckForUpdates. Without a document, or with a
// frame of another type, the command has no effect.
void CKardleView::OnAppAbout() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (auto *frame = doc ? dynamic_cast<CMainFrame *>(doc->m_pMainFrame) : nullptr)
        frame->OnAppAbout();
}

void CKardleView::OnCheckForUpdates() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (auto *frame = doc ? dynamic_cast<CMainFrame *>(doc->m_pMainFrame) : nullptr)
        frame->OnCheckForProgramUpdates();
}

// --- Option commands --------------------------------------------------------------------------------------

void CKardleView::OnToggleCopyFromCardOnly() {
    // The option commands act on the card in m_pCard and do nothing while there is none.
    KARDLE_CARD *card = m_pCard;
    if (!card)
        return;
    using C = KARDLE_CARD;
    // A switch over two bits. With neither set, it tries to turn copying to the card on. With
    // either set, it clears both along with camera_viewable and leaves copy_from_card as it was.
    // Flags 0x3 (both directions) become 0x1; the next call makes them 0x200003, provided the card
    // meets the conditions below.
    if (!(card->flags & (C::copy_to_card | C::camera_incompatible))) {
        // Writing to the card needs a known photo folder, a known file name pattern and a maker
        // that is not excluded. If one of these is lacking, the card is marked incompatible and
        // both copy directions go off.
        if (card->card_photo_path[0] && card->card_photo_pattern[0] && !IsExcludedMaker(card->camera_manufacturer)) {
            card->flags &= ~C::camera_incompatible;
            card->flags |= C::copy_to_card | C::copy_from_card | C::camera_viewable;
        } else {
            card->flags |= C::camera_incompatible;
            card->flags &= ~(C::copy_to_card | C::copy_from_card | C::camera_viewable);
        }
    } else {
        card->flags &= ~(C::camera_incompatible | C::copy_to_card | C::camera_viewable);
    }
}

void CKardleView::OnToggleFitToCard() {
    KARDLE_CARD *card = m_pCard;
    if (!card)
        return;
    using C = KARDLE_CARD;
    // The mark is lifted only if a camera file number was seen on the card; -1 means none was, so
    // there is no number to go on from. Lifting it brings back copy_to_card alone: a card that had
    // both directions and camera_viewable comes out of two calls with just 0x2 of those three.
    if ((card->flags & C::camera_incompatible) && card->next_camera_number != -1) {
        card->flags &= ~C::camera_incompatible;
        card->flags |= C::copy_to_card;
    } else {
        card->flags |= C::camera_incompatible;
        card->flags &= ~(C::copy_to_card | C::copy_from_card | C::camera_viewable);
    }
}

void CKardleView::OnToggleDownscaleAlways() {
    if (!m_pCard)
        return;
    // The bit is flipped first so that NormaliseImageOptions works on the new value. The number
    // passed differs by caller: 2 here, 3 in OnToggleCameraViewable.
    m_pCard->flags ^= KARDLE_CARD::downscale_always;
    NormaliseImageOptions(2);
}

void CKardleView::OnToggleCameraViewable() {
    if (!m_pCard)
        return;
    m_pCard->flags ^= KARDLE_CARD::camera_viewable;
    NormaliseImageOptions(3);
}

void CKardleView::OnTogglePrintable() {
    KARDLE_CARD *card = m_pCard;
    if (!card)
        return;
    using C = KARDLE_CARD;
    // The flip comes first and then the first matching rule applies. Without copy_to_card the
    // three image options are cleared, the bit just flipped included. With it, neither viewable
    // nor printable forces downscale_always, and either of them clears it. Flags 0x802 become 0x2
    // and then 0x20002; the next call gives 0x20802 and then 0x802 again.
    card->flags ^= C::printable_photos;
    if (card->flags & C::camera_incompatible)
        card->flags &= ~C::camera_viewable;
    else if (!(card->flags & C::copy_to_card))
        card->flags &= ~(C::printable_photos | C::downscale_always | C::camera_viewable);
    else if (!(card->flags & (C::camera_viewable | C::printable_photos)))
        card->flags |= C::downscale_always;
    else
        card->flags &= ~C::downscale_always;
}

void CKardleView::OnToggleSyncButton() {
    // The option changes in any state, but only waiting and decision apply it at once; the others
    // leave it to a later SetPaneState.
    m_bShowSyncButton = !m_bShowSyncButton;
    if (m_paneState != kWaitingForCard && m_paneState != kDecision)
        return;
    UpdateSyncButtonBitmaps();
    Show(1493, m_bShowSyncButton != 0);
    Invalidate(TRUE);
    UpdateWindow();
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (CThumbsListCtrl *strip = doc ? doc->m_pThumbsList : nullptr; strip && strip->GetSafeHwnd())
        strip->Invalidate(TRUE);
}

// --- Colours ----------------------------------------------------------------------------------------------

HBRUSH CKardleView::OnCtlColor(CDC *pDC, CWnd *pWnd, UINT) {
    // A null brush means that the control keeps its default colours. Outside the states 0 to 6
    // that holds for all controls.
    if (m_paneState < 0 || m_paneState > 6 || !pWnd)
        return nullptr;
    // The ids listed are the five text edits and the start time, which keep their default colours
    // and so stand apart from the pane's colour.
    switch (pWnd->GetDlgCtrlID()) {
    case 2009:
    case 2010:
    case 2011:
    case 2012:
    case 1698:
    case 2036:
        return nullptr;
    default:
        // ApplyControlColors calls with a null device context, as it wants only the brush, so the
        // text mode is set just for a caller that is drawing.
        if (pDC)
            pDC->SetBkMode(TRANSPARENT);
        // The brush still belongs to m_brushes, so a caller may read it but must not delete it.
        return m_brushes[3].GetSafeHandle();
    }
}

// Carries OnCtlColor's answers over to Qt by turning each brush into palette colours, so the
// choice of which control is coloured stays in one place.
void CKardleView::ApplyControlColors() {
    for (const auto &[id, wnd] : m_controls) {
        QWidget *widget = wnd->GetWidget();
        if (!widget)
            continue;
        const HBRUSH brush = OnCtlColor(nullptr, wnd, 0);
        QPalette palette = widget->palette();
        if (brush) {
            palette.setColor(QPalette::Window, cvgui::ToQColor(brush->color));
            // Buttons draw their face with the Button role and not with Window, so both roles get
            // the colour.
            palette.setColor(QPalette::Button, cvgui::ToQColor(brush->color));
        } else {
            // A default palette sets no colour of its own, so the widget returns to its usual
            // colours and a brush colour given earlier is undone.
            palette = QPalette();
        }
        widget->setPalette(palette);
    }
}
