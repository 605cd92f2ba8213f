// The Kardle pane: the memory-card exchange at an event. One computer with a card reader serves every
// guest; the pane guides each guest through inserting a card, deciding what to exchange and removing the
// card, with a remark, pictures, progress bars and a few buttons, while the work runs on worker threads.
// kardle_view.cpp holds the frame (controls, states, layout), kardle_view_options.cpp the option commands,
// the advanced menu, the event start text, the template file, the pool folder and the busy state.
#pragma once

#include "controls/transparent_static.h"
#include "controls/xbutton_xp.h"
#include "library/kardle_card.h"
#include "vocabweb/help_form_view.h"

#include "cvplatform/combo_box.h"
#include "cvplatform/sync.h"
#include "cvplatformgui/buttons.h"
#include "cvplatformgui/drawing.h"
#include "cvplatformgui/popups.h"
#include "cvplatformgui/simple_controls.h"

#include <QFont>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

class CKardleView : public CHelpFormView {
public:
    // The dialog template whose controls the pane makes in code.
    static constexpr UINT kFormId = 1851;
    // The pane's states; the frame's unattended slideshow runs only while the pane waits for a card.
    enum {
        kEventSetup = 0,
        kWaitingForCard = 1,
        kBusy = 2,
        kDone = 3,
        kDecision = 4,
        kSyncCardOut = 5,
        kSyncWaiting = 6
    };

    CKardleView();
    ~CKardleView() override;
    static CKardleView *CreateObject() { return new CKardleView; }

    // The card's part that its card information file keeps (card_info_file.cpp): 0 when the file was read
    // and both GUIDs taken, 1 when it could not be opened (the card unchanged) or a GUID was refused.
    static int ReadCardInfo(KARDLE_CARD *pCard);
    // The window of pool photos for the card: from its card set's last sample up to now, or up to the time
    // until which the photos fit (pool_planning.cpp).
    static void SetPoolWindow(KARDLE_CARD *pCard);

    // --- Frame (kardle_view.cpp) ----------------------------------------------------------------------
    // Sets the pane up once: captions, the Kardle layout with its box ticked, the event setup state, the
    // import options, the drives present learned and an event start proposed (kardle_view_sources.cpp).
    void OnInitialUpdate() override;
    // Shows and hides the controls of the state, sets the remark and pictures; nothing when the state is
    // the current one. keepRemark (state 3) leaves the remark as it is.
    void SetPaneState(int state, BOOL keepRemark = FALSE);
    // Hides the import workflow's controls and the advanced settings (the menu reaches them) and turns
    // Kardle mode on.
    void ShowKardleLayout();
    // The Kardle mode check box (control 1555): set while the pane takes the inserted cards.
    int GetOnOffCheck() const;
    void SetOnOffCheck(int nCheck);
    // The control with the id; null for an id the pane has no control for.
    CWnd *GetControl(UINT nID) const;
    // The remark's text (control 2071).
    std::u16string GetRemark() const;
    void SetRemark(const std::u16string &text);
    void OnPaneChar(UINT nChar, UINT nRepCnt, UINT nFlags) override;
    void DoDataExchange(CDataExchange *pDX);

    // Option commands on the card that waits for a decision (m_pCard).
    void OnToggleCopyFromCardOnly();
    void OnToggleFitToCard();
    void OnToggleDownscaleAlways();
    void OnToggleCameraViewable();
    void OnTogglePrintable();
    void OnToggleSyncButton();
    void OnAppAbout();
    void OnCheckForUpdates();

    // --- Options and commands (kardle_view_options.cpp) ------------------------------------------------
    // The advanced menu of the current state: ids, texts, ticks and greying; opening it may clear the
    // card's restamp option, as the menu's greying says.
    void BuildAdvancedMenu(CMenu &menu);
    void OnAdvancedMenu();
    void OnTogglePriorityToOldest();
    void OnToggleReserveSpace();
    void OnToggleRestamp();
    void OnToggleDownscaleIfNecessary();
    void OnToggleAutoRotate();
    void OnToggleIgnoreCardInfo();
    void OnToggleAskNewSettings();
    // Keeps the card's picture-size options consistent: selector 2 after downscale_always was toggled, 3
    // after camera_viewable was.
    void NormaliseImageOptions(int selector);
    void ResetOptionDefaults();
    // The event start and its text in static 2036: "Today", "Yesterday" or the date, and the time.
    void SetEventStart(std::uint64_t start);
    void OnToggleSameUser();
    void OnChooseTemplateFile();
    // The event's pool folder under the pictures folder, year and event name; with bTestOnly nothing is
    // made or shown. 0 made (or there), 1 the year folder, 2 no event name, 3 the event folder.
    int MakePoolFolder(int bTestOnly);
    void ShowPoolInStrip(int bClear);
    LRESULT OnCheckBusy(WPARAM, LPARAM);
    // The colour of a control: the fourth brush for all but the five edits and the start-time static.
    HBRUSH OnCtlColor(CDC *pDC, CWnd *pWnd, UINT nCtlColor);
    void OnImportAll();
    LRESULT OnFilesArrived(WPARAM wParam, LPARAM lParam);

    // --- Source drives and card detection (kardle_view_sources.cpp) ------------------------------------
    // A drive that can hold a card: a removable volume with media, an optical, RAM or unknown volume.
    struct SourceDrive {
        std::u16string root; // the volume's mount point
        BOOL optical = 0;
        std::u16string description; // "E:\ (Removable Drive)"
        int state = 2;              // 2 listed, 1 listed and known before, 3 listed and new
    };
    // Asks for a listing of the drives a second from now, when a drive that has just come is ready; the
    // detection switch (bDetect) starts the cards of new drives. A request while one waits joins it,
    // except while the pane's first listing waits: that one only learns the drives present.
    void RefreshSourceDrives(BOOL unused1, BOOL bDetect, BOOL unused2);
    // The detection switch of the next listing that waits for its pause; -1 when none waits.
    int PendingListing() const;
    // The listing itself: retires the cards of drives that have gone and, with bDetect, prepares and
    // evaluates the cards of new ones. 1 when it ran to its end, 0 when it stopped early or a new card
    // was refused or came back from a clock synchronisation.
    int ListSourceDrives(BOOL bDetect);
    // A card that came back while its camera's clock was being measured: its new photo gives the clock
    // correction, or the guest decides without one.
    void TakeBackSyncCard(KARDLE_CARD *pCard);
    // Command 221: a folder of the computer as a source for the pool.
    void OnImportFolderToPool();

    // --- Event setup, clock sync and tool tips (kardle_view_event.cpp) -----------------------------------
    // Kardle mode inverted and an event start proposed: the last 19 o'clock between 21:00 and 02:59, two
    // hours ago otherwise, unless an event stored less than a day ago comes back.
    void OnStartEvent();
    void OnStartHourSpin(NMHDR *pNMHDR, LRESULT *pResult);
    void OnStartMinuteSpin(NMHDR *pNMHDR, LRESULT *pResult);
    // Fixes the event's settings, makes its pool folder and opens the exchange a second later.
    void OnLockEventSettings();
    // The event's settings and the card sets' sample times, kept in the machine key "EventSettings".
    void SaveEventSettings();
    void LoadEventSettings();
    void OnSyncButton();
    void OnCancelSync();
    void UpdateSyncButtonBitmaps();
    BOOL OnToolTipNeedText(UINT id, NMHDR *pNMHDR, LRESULT *pResult);

    // --- A card's visit (kardle_view_visit.cpp) ---------------------------------------------------------
    // Takes a newly detected card into the exchange: 1 prepared and listed, 0 refused (too soon, or no pool
    // folder), with the refusal shown. The caller then evaluates it.
    int PrepareInsertedCard(KARDLE_CARD **ppCard);
    // Takes a folder chosen as a source and evaluates it; 0 when the pool folder is not usable.
    int PrepareFolderCard(KARDLE_CARD *pCard);
    // 1 when the event's pool folder is there or could be made.
    int CheckPoolFolder();
    // The card's new photos since the event started (or since its last visit) into card_file_list.
    void ListCardFiles(KARDLE_CARD *pCard);
    // The pool photos the card may take into pool_candidates, and what the pool tells of its camera.
    void SelectPoolPhotosForCard(KARDLE_CARD *pCard, int unused);
    // Shows the card's decision state with its counts, owner and remark.
    void ShowDecision(KARDLE_CARD *pCard, int plan);
    // Starts the card's harvest on a thread the pane keeps (stopped and joined when the pane goes).
    void StartHarvest(KARDLE_CARD *pCard);
    // The harvests still running; a card's lists may go only once its harvest has ended.
    int RunningHarvests() const;
    void OnKardleProceed();
    void OnCancelCard();
    void OnSkip();
    // Progress of all cards: the high word of wParam names the counter pair, the low word the event.
    LRESULT OnFromCardProgress(WPARAM wParam, LPARAM lParam);
    LRESULT OnToCardProgress(WPARAM wParam, LPARAM lParam);
    LRESULT OnResizeProgress(WPARAM wParam, LPARAM lParam);

    // --- The card worker (kardle_view_worker.cpp) --------------------------------------------------------
    // WM_KARDLE_QUEUE_CARD (lParam the card record): starts the card's worker on a thread the document
    // keeps; the pane's close stops and joins them, so the pane outlives its workers. 0.
    LRESULT OnStartCardWorker(WPARAM wParam, LPARAM lParam);
    // One card's work from start to end: passes of planning and exchange until no more is asked of it,
    // then the committing write of its card information file and WM_APP+0x17 to the pane. 0.
    int CardWorkerThread(KARDLE_CARD *pCard, std::stop_token stop);
    // One exchange pass: numbering and renaming, the put-back, the printable, resized and pool copies. 0,
    // or 1 when a photo to renumber does not lie under the card's root (nothing is then touched).
    int ExchangeCardFiles(KARDLE_CARD *pCard, std::stop_token stop);

    // --- State ------------------------------------------------------------------------------------------
    // The counters, abort slots and busy flag that workers read without a lock; cards point into it and
    // their threads hold it, so it outlives the pane.
    std::shared_ptr<KardleProgress> GetProgress() const { return m_progress; }

    CBrush m_brushes[4];
    KARDLE_CARD *m_pCard = nullptr;
    BOOL m_bKardleMode = 0;
    BOOL m_bSameUser = 0;
    BOOL m_bIgnoreCardInfo = 0;
    BOOL m_bAskNewSettings = 1;
    int m_paneState = -1;
    BOOL m_bShowSyncButton = 0;
    char m_syncCardGuid[64] = {};
    std::u16string m_startText;
    BOOL m_bAutoRotate = 0;
    std::uint64_t m_syncClickTime = 0;
    std::uint64_t m_syncPhotoTime = 0;
    std::u16string m_poolFolder;
    std::u16string m_eventName, m_location, m_caption;
    char m_lastSourceGuid[44] = {};
    std::uint64_t m_eventStart = 0;
    // The template file's XMP text and own-compartment text (tagged blocks the pane owns).
    char *m_xmpTemplate[2] = {nullptr, nullptr};
    std::u16string m_tooltipText;
    int m_abortIndex = 0;
    BOOL m_bProgressShown = 0;
    std::vector<SourceDrive> m_driveList;
    std::vector<std::u16string> m_knownDrives; // the roots of the previous listing
    int m_driveCount = 0;
    int m_insertedCount = 0; // cards inserted since the card list was last empty
    int m_bInitialised = 0;
    DWORD m_importOptions = 0; // bit 0: auto-rotate

private:
    void FillCardWorkingFields(KARDLE_CARD *card);
    void CopyEventToCard(KARDLE_CARD *card);

    std::shared_ptr<KardleProgress> m_progress;
    // The cancel events of the cards prepared here; the harvest threads below are joined before they go.
    std::map<KARDLE_CARD *, std::unique_ptr<cvplat::Event>> m_cancelEvents;
    struct HarvestThread {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
        KARDLE_CARD *card = nullptr;
        // A worker asked for while the harvest still ran: the harvest's end asks again, so that the worker
        // starts only once the harvest has let go of the card record.
        std::shared_ptr<std::atomic<bool>> workerWanted;
    };
    std::vector<HarvestThread> m_harvests;

    // The card records the pane makes for inserted cards and chosen folders. A record leaves the
    // document's list when its card goes, and is freed once no harvest, worker, resize or decision holds it.
    struct CardRecordFree {
        void operator()(KARDLE_CARD *card) const;
    };
    std::vector<std::unique_ptr<KARDLE_CARD, CardRecordFree>> m_cardRecords;
    KARDLE_CARD *NewCardRecord(const char *tag);
    void FreeCardRecord(KARDLE_CARD *card);
    void FreeRetiredCardRecords();
    void ScheduleListing(BOOL bDetect, bool first);
    static void OnListingTimer(HWND hwnd, UINT, UINT_PTR id, DWORD);
    // The listing that waits for its pause (-1: none), whether it is the pane's first, and a request that
    // came while the first waited.
    int m_waitingListing = -1;
    bool m_waitingIsFirst = false;
    int m_listingAfterFirst = -1;
    bool m_bListing = false;

public:
    std::atomic<int> &m_resizeTotal, &m_resizeDone;
    std::atomic<int> &m_fromCardTotal, &m_fromCardDone, &m_toCardTotal, &m_toCardDone;
    std::array<std::atomic<int>, 8> &m_abortSlots;
    std::atomic<int> &m_bBusy;

    DECLARE_MESSAGE_MAP()

protected:
    int OnCreate(void *lpCreateStruct);
    void OnSize(UINT nType, int cx, int cy);
    void OnMouseMove(UINT nFlags, POINT point);
    LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);
    LRESULT OnAnswerZero(WPARAM, LPARAM);
    void OnNothing() {}

private:
    void CreateControls();
    // The event's one-line title in static 2066, fitted to its width.
    void FitTitle(const std::u16string &title);
    void Show(UINT nID, bool show);
    void SetPicture(UINT nID, UINT bitmap);
    // The platform sends no colour requests: the pane asks OnCtlColor for each control when its state
    // changes and paints what it answers.
    void ApplyControlColors();
    void ClearTemplate();

    CButton m_kardleModeCheck, m_deleteAfterImportCheck, m_autoRotateCheck, m_restampCheck, m_ignoreCardInfoCheck,
        m_sameUserCheck, m_oldestFirstCheck, m_reserveSpaceCheck;
    CBitmapButton m_proceedButton, m_shareOnlyButton, m_ignoreButton, m_syncButton, m_lockButton, m_advancedButton,
        m_clearTrayButton;
    CXButtonXP m_importAllButton, m_importSelectedButton;
    CButton m_skipButton, m_bypassButton, m_inboxBrowseButton, m_templateBrowseButton;
    CComboBox m_shareModel;
    CComboBoxView m_shareCombo{m_shareModel};
    CEdit m_eventNameEdit, m_locationEdit, m_captionEdit, m_photographerEdit, m_initialsEdit, m_inboxEdit,
        m_templateEdit, m_extraEdit;
    CSpinButtonCtrl m_hourSpin, m_minuteSpin;
    CProgressCtrl m_progressBar, m_toCardProgress, m_resizeProgress;
    CStatic m_startStatic, m_lowSpaceGroup, m_syncGroup, m_qualityGroup, m_multiCardGroup, m_templateLabel,
        m_importStatus;
    CTransparentStatic m_headerPicture, m_statePicture, m_cardPicture;
    CTransparentStatic m_titleStatic, m_tildeStatic, m_remarkStatic, m_fromCountStatic, m_toCountStatic, m_sharedStatic,
        m_statisticsStatic, m_recentPhotoStatic, m_initialsLabel, m_photographerLabel, m_startLabel, m_nameLabel,
        m_locationLabel, m_captionLabel;
    QFont m_fonts[4];
    std::map<UINT, CWnd *> m_controls;
};

// The event texts a harvest hands to each photo it brings into the pool (UTF-8).
struct HarvestTexts {
    std::string photographer, location, eventName, caption;
};

// Looks at what is on a prepared card and starts it or shows the decision (GUI thread).
void EvaluateCard(KARDLE_CARD *pCard);
// The clock times of a card back from a synchronisation, last seen at `lastSeen` and back at `now`: the
// moment of its new photo (the click that marked it, or the middle of the time it was out), sync_done,
// and the correction that makes its newest photo's time that moment.
void ApplySyncReturnTimes(KARDLE_CARD *pCard, std::uint64_t lastSeen, std::uint64_t now);
// Gives a card without a card set a new one.
void AssignCardSetGuid(KARDLE_CARD *pCard);
// The harvest thread: copies the card's new photos into the pool, or starts the card's worker at once
// when there is nothing to copy. 1.
int HarvestThreadProc(KARDLE_CARD *pCard, std::stop_token stop);
// The number of files handed to the copy engine.
int HarvestCard(KARDLE_CARD *pCard, std::stop_token stop);
int HarvestFilesToPool(const char16_t *poolFolder, int kind, CV_KWLIST_STRUCT_T *files, CV_KWLIST_STRUCT_T *putBack,
                       int timeZone, const HarvestTexts &texts, KARDLE_CARD *pCard, std::stop_token stop);
// Puts the card's printable copies (mode 1) or pool candidates (mode 2) onto it (card worker's thread); a
// stop request ends the copies as the abort slot does.
void PutFilesOnCard(KARDLE_CARD *pCard, int mode, std::stop_token stop = {});

// What a tip of the Kardle pane depends on, copied from the pane and its waiting card.
struct KardleTipFacts {
    int paneState = -1;
    std::uint64_t syncClickTime = 0, syncPhotoTime = 0;
    std::u16string poolFolder;
    // The user's pictures folder: a pool inside it is shown from that folder's own name on.
    std::u16string picturesFolder;
    bool lastSourceKnown = false;
    bool hasCard = false, cardIncompatible = false;
    std::u16string cameraMaker;
    std::int64_t timeAdjustment = 0;
    std::u16string clockRemark;
    int fromDone = 0, fromTotal = 0, toDone = 0, toTotal = 0, resizeDone = 0, resizeTotal = 0;
    int zoneHours = 0, zoneMinutes = 0;
};
// The tip of the pane's control with the id: nullopt for id 0 (no answer), an empty text where the state
// has none to give.
std::optional<std::u16string> KardleTipText(UINT controlId, const KardleTipFacts &facts);
// The sync button's normal, selected, focused and disabled pictures in the state; nullopt: unchanged.
std::optional<std::array<UINT, 4>> SyncButtonBitmaps(int paneState, std::uint64_t syncClickTime,
                                                     std::uint64_t syncPhotoTime, const KARDLE_CARD *pCard);
