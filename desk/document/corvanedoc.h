// The program's single document, made once at start-up and kept until the program ends: it mirrors the
// user's settings, loads the catalogue, runs the queue threads, holds the attractor table, the languages,
// the file-kind lists and the pane registry through which the panes and tree functions reach each other.
#pragma once

#include "controls/control_site.h"
#include "controls/cv_rect_tracker.h"
#include "cvmarkup/kwlist.h"
#include "cvplatform/sync.h"
#include "cvplatform/worker_thread.h"
#include "cvplatformgui/wnd.h"
#include "cvstore/dynamic_strings.h"
#include "cvstore/episodes.h"
#include "cvstore/gps_tracks.h"
#include "cvstore/naming_schemes.h"
#include "document/managed_kinds.h"
#include "library/scan_agent.h"
#include "shell/cv_utils.h"
#include "tagtrees/find_in_tree_dlg.h"
#include "tagtrees/tap_tabs.h"
#include "vocabweb/http_server.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct CvCursor_;
typedef CvCursor_ *HCURSOR;

namespace cvplat {
class ToolRunner;
struct FileManagerTools;
} // namespace cvplat

class CFrameWnd;
class CSplashScreenEx;
class CPictureCtrl;
class CPreLoadThread;
class CSoundEffectsThread;
class CPrepareMetadataThread;
struct KARDLE_CARD;
struct METADATA_PARAM;
struct CV_TAGSET_HEADER_T;
struct CV_ERROR_STRUCT_T;
struct CV_XML_STRUCT_T;

// Panes, by the slot each takes in the registry once it has had its initial update.
class CMainView;
class CTabView;
class CPictureView;
class CThumbsListCtrl;
class CThumbnailView;
class CMetaDataView;
class CTagBagView;
class CFolderView;
class CMetadataTreeView;
class CTagTreeView;
class CActiveTreeView;
class CTagSetView;
class CWhackSearchView;
class CFileSystemView;
class CHelpView;
class CTagPropView;
class CImportView;
class CKardleView;
class CBrowserView;
class CStatView;

enum : int { CV_DOC_ATTRACTOR_SLOTS = 32, CV_DOC_LANGUAGES = 5, CV_DOC_CHART_LISTS = 15 };

// One record of the tagging statistics: times are message times (milliseconds), counts are numbers of
// tagging events of one kind. The tail belongs to the catalogue's saved-statistics format.
struct CvTaggingStats {
    std::uint32_t elapsed, start, end, time8, time9, time4;
    std::uint32_t count13, count4, count2, count3, count5, count6, count10, count11, count7;
    std::uint8_t saved[128];
};
static_assert(sizeof(CvTaggingStats) == 188, "the catalogue keeps 188 bytes of saved statistics");

// Merges record `index` of the table into record 0: its times where record 0 has none, its counts added.
// Index -1 clears record 0's times and counts.
void FillEmptyFieldsFromTemplate(std::vector<CvTaggingStats> *table, int index);

// PopUpMask bits the options edit: confirm drag and drop in trees, ask before moving on from a file with
// unapplied changes. The run's confirmation word has its own ask bit.
inline constexpr int kPopUpConfirmDragDrop = 0x8;
inline constexpr int kPopUpConfirmChanges = 0x40;
inline constexpr int kConfirmAskBeforeSaving = 0x4;

// The five languages, in the order of their settings.
enum CvDocLanguage : int { LANG_UI = 0, LANG_TRANSLATION, LANG_MODERATION, LANG_TAGGING, LANG_BUTTON };

// One language kept three ways: the setting's text, its UTF-8 copy (the fallback code when the catalogue
// does not know the language) and the language's keyword in the catalogue (0 when none).
struct CvDocLanguageEntry {
    std::u16string text;
    char utf8[32] = {};
    std::intptr_t keyword = 0;
};

// What a tag-button drag carries: the dragged items and the tagged text blocks that go with them. Both
// belong to the document.
struct CvDraggedItems {
    CvDraggedItems() = default;
    ~CvDraggedItems();
    CvDraggedItems(const CvDraggedItems &) = delete;
    CvDraggedItems &operator=(const CvDraggedItems &) = delete;
    // Empties the item list and frees every text block.
    void Clear();

    CV_KWLIST_STRUCT_T items{0, 0, 1, nullptr, nullptr};
    std::vector<void *> texts;
};

// The document is the site of the controls its panes hold (corvanedoc_control_site.cpp).
class CCorvaneDoc : public CDocument, public CvControlSite {
public:
    // Reads the settings, loads the catalogue (Initialize) and publishes itself as the current document.
    CCorvaneDoc();
    // Stops and joins the queue threads and the scan agent (a running job finishes first).
    ~CCorvaneDoc() override;
    CCorvaneDoc(const CCorvaneDoc &) = delete;
    CCorvaneDoc &operator=(const CCorvaneDoc &) = delete;

    // Passes a key typed in a pane that does not type to the tagging pane; nonzero when it was handled.
    BOOL RouteTypedChar(UINT nChar, UINT nRepCnt, UINT nFlags) override;
    // Runs the coming-soon notice: 0 when the user chose OK, 1 when "Try it".
    virtual int ShowComingSoon();

    // --- Start-up and the catalogue ---------------------------------------------------------------------
    int Initialize();
    int LoadDatabase();
    int InitNamespaces(int flag);
    virtual BOOL OnNewDocument();
    virtual BOOL OnOpenDocument(LPCWSTR path);
    void LoadPlayList();
    void StartScanAgent();
    // Sets the agent's stop event and waits for its thread to end (a file in hand is finished first).
    void StopScanAgent();
    // Asks a running CvWatch to reload its folder list, from a thread of the program's that the document's
    // close ends (EndMediaDetectorSignal): a send still waiting for a busy CvWatch gives up then.
    static void SignalMediaDetector();
    static void EndMediaDetectorSignal();
    // Command 1684: adds a library folder, then saves the catalogue.
    void OnAddFolderToLibrary();
    // Saves the catalogue (the store writes it only when the file does not hold it already) and with it the
    // chart lists file of the user data folder. 0 when saved, 1 when the catalogue could not be loaded this
    // run and is not written over, -1 when a file could not be written (it is then as it was; logged).
    int SaveCatalogueFiles();
    // The housekeeping timer's save, at the timer clock's time `now` (ms): the first call starts the
    // count, later calls save once five minutes have passed since the last save.
    void SaveCatalogueIfDue(ULONGLONG now);
    // The program's clean end: stops the worker threads, then saves unless the user chose to exit without
    // saving.
    void SaveCatalogueAtExit();
    // Loads the TagSet tree from its file at start; nonzero when the file loaded whole. A file an earlier
    // run saved that is missing, or a file that does not load, leaves the TagSet as far as it was read
    // (empty when nothing was) with an entry in the error list; a file that does not load is renamed
    // aside whole, or, when it cannot be, kept from this run's saves.
    int OpenActiveTagSetAtStart(const std::u16string &path, CV_TAGSET_HEADER_T *descriptor);
    // Writes the TagSet tree to its file (replaced whole) and names the file in the settings. 0 when
    // written, 1 when there is no TagSet tree or its file is kept from this run's saves, -1 when the file
    // could not be written (it is then as it was; logged, and the timer's and the exit's saves tell the
    // user once).
    int SaveActiveTagSet();
    // Opens one file by its kind (the display path is what messages show); nonzero when it was opened.
    virtual BOOL CvFileOpen(const std::u16string &path, const std::u16string &displayPath);
    // Empties the preview (keeping its focus slot), the thumbstrip and the chart, and the file count.
    virtual void RefreshViews();

    // --- Tagging statistics -----------------------------------------------------------------------------
    // Counts a tagging event at the current message's time: record 1 holds the catalogue's saved
    // statistics, record 2 the session's expired intervals, records 3 to n + 2 a ring of intervals.
    void UpdateTaggingStatistics(int event);
    void UpdateTaggingStatisticsAt(int event, std::uint32_t when);
    // Sums into record 0: kind 3 the session, kind 4 all time.
    void SumTaggingStatistics(int kind);
    void SumTaggingStatisticsAt(int kind, std::uint32_t when);
    // The statistics pane's figures: rebuilds record 0 for a kind (3 the session, 4 all time) at the
    // current message's time.
    virtual void RecordTaggingEvent(int kind) { SumTaggingStatistics(kind); }

    // --- Tagging commands, typed characters, tag-bag words (corvanedoc_tagging.cpp) -----------------------
    // Command 1723: the growing button is committed, then the focus file with its tags, and the next
    // file comes.
    void OnCommitFocusFile();
    // Command 1042: the growing button is committed and the focus item moves to the end of the thumbstrip.
    void OnMoveFocusToEnd();
    // Commands 1724 and 1725: the TAP pane's previous and next tab.
    void OnPreviousTab();
    void OnNextTab();
    // Command 33001: the tags the last file had below the current tab's node are tapped into the focus file,
    // and the next tab that applies is shown.
    void OnApplySameTagsToTab();
    // Commands 57634, 57637 and 33209, by the active pane.
    void OnEditCopy();
    void OnEditPaste();
    void OnFindKeyword();
    // Tag-bag text buttons from a word list (keys UTF-8 texts, values kind codes) from running index
    // *buttonIndex on; a word the bag splits into phrases brings its words after it.
    void AddTagBagWordButtons(const CV_KWLIST_STRUCT_T *words, int *buttonIndex, int flag);
    // A tag-bag button for a node: its friendly name, and for kind 302, when the path (pathLen words) leads to
    // an item of the file's tree, the look and toggled state the TAP pane gives that item.
    void AddTagBagSummaryButton(CTreeCtrl *tree, perTreenode *node, int *buttonIndex, int kind, const LPARAM *path,
                                int pathLen, BOOL allowDuplicates, BOOL toggled);
    // Rebuilds the tree of the preview slot that shows the file from the file's own compartments.
    void RefreshFileMetadataTree(CTreeCtrl *tree, int fileId);
    // The focus file's folder-name segments and title (keys tagged UTF-8 texts, values kind codes 265 and
    // 286), and the statistics keywords they are found under, looked up once.
    CV_KWLIST_STRUCT_T m_PathWords{0, 0, 1, nullptr, nullptr};
    std::uint32_t m_nPathSegmentKeyword = 0, m_nFileTitleKeyword = 0;

    // --- Settings -------------------------------------------------------------------------------------
    void SaveSettings();
    // Writes the attractor paths into the settings and saves the file; the frame is not used.
    virtual void PreCloseFrame(CFrameWnd *frame);
    // Writes the TagSet tree as a tag-set file (replaced whole); nothing when the path is null. 0 when
    // written, -1 when not.
    int SaveActiveTree(LPCWSTR path);

    // --- Folders, extension lists, attractors, user names ------------------------------------------------
    void LookUpStandardFolders();
    static void SplitSemicolonList(std::vector<std::u16string> &list, std::u16string_view text);
    void ReloadLibraryFolders();
    void SaveAttractorPaths();
    void SetAttractorPath(int number, LPCWSTR path);
    // The folder a file dialog of the attractor starts in (the folder of a file it names); empty for none.
    std::u16string AttractorFolder(int number) const;
    // The backup dialog asks before it raises a piece size too small for a file, until the user ticks
    // "Increase automatically next time".
    BOOL m_bAskBeforeIncreasingBackupSize = TRUE;
    // Writes the identity list and the unverified identities into their settings (the file is not saved).
    void SaveAdditionalUserNames();
    // The identity whose login just succeeded: it heads the identity list and leaves the unverified ones.
    // When it was unverified, both settings are written and the settings file saved, so it stays verified.
    void HeadVerifiedIdentity(const char *userId);
    // An identity proved only offline: moved to the head of the unverified identities, or of the identity
    // list when it is verified already. Both settings are written and the settings file saved.
    void AddUnverifiedIdentity(const char *userId);
    // Non-zero unless the system knows it is offline; keeps the answer in m_nConnectionState (1 online, 0
    // offline, -1 unknown). Tests answer for a machine without a connection.
    virtual BOOL IsInternetConnected();

    // The two parts of this machine's identifier: the disk part (at most 20 bytes, the same whichever byte
    // order the disk reports its serial number in) and the adapter part (12 lower-case hexadecimal digits,
    // the second adapter's when the first one's address is all zeros). Needs no document, so start-up asks
    // before there is one.
    static void GetMachineIdentifier(std::string &disk, std::string &adapter,
                                     const cvplat::MachineFactsSources &sources = {});

    // --- Derived values ---------------------------------------------------------------------------------
    // The position of the highest non-zero of the four lowest decimal digits of AutoNavigationButtons
    // (0 when all are 0).
    int GetAutoNavigationLevel() const;
    // 24 for UTC, one step per half hour east, for the local zone as it is at `when`.
    static int LocalTimeZoneIndex(std::time_t when);
    // "%20s;%12s;" of the two parts, or the fixed text when a part is too long.
    static std::string FormatMachineIdentifier(const std::string &disk, const std::string &adapter);
    // The instant whose time zone the constructor takes; tests fix it before making a document.
    static std::time_t s_timeZoneInstant;

    // --- Pane registry ----------------------------------------------------------------------------------
    CMainView *m_pMainView = nullptr;
    CTabView *m_pTabView = nullptr;
    CPictureView *m_pPictureView = nullptr;
    CThumbsListCtrl *m_pThumbsList = nullptr;
    CThumbnailView *m_pThumbnailView = nullptr;
    CMetaDataView *m_pMetaDataView = nullptr;
    CTagBagView *m_pTagBagView = nullptr;
    CFolderView *m_pFolderView = nullptr;
    CMetadataTreeView *m_pMetadataTreeView = nullptr;
    CTagTreeView *m_pTagTreeView = nullptr;
    CActiveTreeView *m_pActiveTreeView = nullptr;
    CTagSetView *m_pTagSetView = nullptr;
    CWhackSearchView *m_pWhackSearchView = nullptr;
    CFileSystemView *m_pFileSystemView = nullptr;
    CHelpView *m_pHelpView = nullptr;
    CTagPropView *m_pTagPropView = nullptr;
    CImportView *m_pImportView = nullptr;
    CKardleView *m_pKardleView = nullptr;
    CBrowserView *m_pBrowserView = nullptr;
    CStatView *m_pStatView = nullptr;
    CFrameWnd *m_pMainFrame = nullptr;
    // Sets m_pMainFrame and the window the Post operations post to. Those run on any thread and use
    // only the handle: the GUI thread forgets and destroys the frame while a worker may be posting.
    void SetMainFrame(CFrameWnd *frame);
    std::atomic<HWND> m_hMainFrameWindow{nullptr};
    // The windows that worker threads tell, set on the GUI thread. Workers post (or send) to these
    // handles and never use the view pointers above, which the GUI thread clears when a pane goes; a
    // window that has gone refuses the message. The thumbstrip sets its list window's handle as the
    // window comes and goes; UpdateMessageTargets takes the panes' handles from the registry, which calls
    // it as views register and leave.
    std::atomic<HWND> m_hThumbsListWindow{nullptr};
    std::atomic<HWND> m_hKardleWindow{nullptr};
    void UpdateMessageTargets();
    // Set by the main frame while it exists.
    CSplashScreenEx *m_pSplash = nullptr;

    // --- The main frame's bars ------------------------------------------------------------------------
    // Shows or hides the six main tool bars from the current work mode's tool bar mask (Organize shows the
    // Import mask; Migrate tags and the numbers that are no mode keep them as they are).
    void RestoreModeToolbars();

    // --- Work modes ---------------------------------------------------------------------------------------
    // Stores the visible main tool bars as the current mode's mask and saves the command bars under the
    // mode's profile.
    void SaveModeCommandBars();
    // The current thumbnail scale into the current mode's slot, and back.
    void StoreModeThumbnailScale();
    int GetModeThumbnailScale() const;
    // Command 33449: applies an arrangement file the user chooses and makes Custom current.
    void OnLoadPaneArrangement();
    // Command 33049: saves the current arrangement to a file the user chooses.
    void OnSavePaneArrangement();
    // Commands 33202 to 33208 and 33439 (Migrate tags): the current look becomes the saved look of the item's
    // mode.
    void SetWorkMode(UINT nID);
    // Command 33006: the current mode's shipped arrangement.
    void OnRestoreModeDefault();
    // Command 1676: the Import mode.
    void OnFilesFromRemovableMedia();
    // The file dialog of the two arrangement commands; empty when the user cancelled.
    virtual std::u16string AskPaneArrangementPath(BOOL bOpen);
    // The thumbstrip's file count in the status bar's third pane.
    void ClearStatusPane2(int value, int ignored);
    // Hides the splash, fading out.
    void HideSplashScreen();
    // Command 1671: stops the preview's player, forgets its playlist and pauses the animated picture.
    virtual void OnStopPlaying();
    // The id of the main frame's active docking pane, -1 when none.
    int GetActivePaneId() const;
    // A pane view took the focus: its one-time balloon tip, by the view's form id.
    void ShowPaneBalloonTip(int nKind);
    // Brings the main frame's docking pane forward (with the focus); an open pane closes when bToggle is
    // set. A pane the frame does not have yet is made, shown and floated.
    void ShowPane(int nPaneId, BOOL bToggle);
    // Command 33002 (Alt+F2), only while the focus file's tree has a root: every tag the last file had is
    // tapped into the focus file, and the summary tab is shown.
    virtual void OnApplySameTagsAsLastFile();
    // Commands 33122 and 33123: the focus moves one thumbstrip item back or on, once the preview lets it
    // go; at either end the user is told (back) or asked what to do next (on).
    virtual void OnPreviousFile();
    virtual void OnNextFile();

    // --- Modes, panes, sounds (corvanedoc_modes.cpp, corvanedoc_panes.cpp) ----------------------------------
    // Has the TagSet chooser save the active tag set when the TagSet tree changed and holds a branch.
    void SaveTagSetIfChanged();
    std::u16string GetActiveTagSetPath() const { return m_strActiveTreePath; }
    // After a tagging step: on to the next tagging mode whose mode button is shown.
    void SwitchPaneGroupForMode();
    // Shows the Organize Files pane titled "Organize", floating near the main window's corner at 450 x 450.
    virtual void ShowOrganizePane();
    // Commands 33137 and 33139 (move or copy the selected files to a folder): the Organize pane.
    void OnShowOrganizePane();
    // Command 688: opens or closes the Help pane; other panes call it too.
    void OnGuidance();
    // Commands 33268, 33459, 33265, ...: brings the pane forward (TAP and Organize Files take the focus).
    void OnShowPane(UINT nID);
    // Commands 33182, 663, 672, ...: opens a closed pane, closes an open one; a pane the frame does not
    // have is made floating.
    void OnTogglePane(UINT nID);
    // Checked while the pane exists and is open.
    void OnUpdateTogglePane(CCmdUI *pCmdUI);
    // Command 1672: pauses the playing player, else plays its file (offering the default playlist when
    // it has none).
    void OnPlayMedia();
    void OnUpdatePlayMedia(CCmdUI *pCmdUI);
    void OnUpdateMute(CCmdUI *pCmdUI);
    void OnUpdateTagSubregion(CCmdUI *pCmdUI);
    void OnUpdateRestrictLandscape(CCmdUI *pCmdUI);
    void OnUpdateRestrictPortrait(CCmdUI *pCmdUI);
    // Effect 0 to 6 ("Whack.wav" ... "Invalid.wav") of the SoundEffectsMask theme, taken from the user
    // data folder when the user put one there, else from the install folder. With bPreload the file is
    // only touched so that the first real play starts at once.
    void PlaySoundEffect(int nIndex, int bPreload);
    // Set by the Play media command when it plays the default playlist; cleared by Stop.
    int m_bPlayingFromPlayList = 0;
    // Subregion tagging is on: rubber bands on the focus picture become regions.
    int subregionMode = 0;
    // The crop code in force (a nibble of cropChoice's groups), 0 while no crop is under way.
    int cropGroup = 0;
    // The node of the TAP tab that was current when subregion tagging started; null while it is off.
    HTREEITEM regionTab = nullptr;

    // --- The focus picture's crop and subregion trackers (corvanedoc_control_site.cpp) --------------------------
    // cropChoice holds the last crop choice of each group; cropTracker.m_landscape the crop's orientation.
    CCvRectTracker cropTracker;
    CCvRectTracker subregionTracker;
    // The tracked rectangle in pixels of the focus picture's held bitmap.
    RECT trackedRect{0, 0, 0, 0};
    // A subregion rectangle is live in subregionTracker.
    int subregionEditing = 0;
    // 8 while the picture is dragged, 0x200 over a picture at actual size; the grab and hand cursors.
    int cursorMode = 0;
    HCURSOR m_hGrabCursor = nullptr, m_hHandCursor = nullptr;
    BOOL GetFocusPictureBounds(RECT &display, int &pictureHeight) const override;
    void SetTrackedRect(const RECT &rect) override { trackedRect = rect; }
    // A copy ("sonp") of the focus slot's music signature; the caller frees it with CvMarkup_xml_free. Null
    // without a focus slot.
    char *GetFocusMusicSignature() const;

    // --- Picture view and player commands (corvanedoc_view_commands.cpp) -----------------------------------
    void OnDone();
    // Command 32995: the options sheet; a visited library-folders page makes the store forget its folder
    // option references.
    virtual void OnOptions();
    // Lays the TAP pane's current tab out again and redraws the All Tags tree, as the options pages do at
    // the end of their apply.
    void RefreshTaggingViews();
    // The focus slot's file as a new 128-byte tagged UTF-8 text (tag "sonp"); the caller frees it.
    char *GetCurrentFileName() const;
    void ShowHelpForNode(perTreenode *node);
    // The commands the panes carry out and their states; one handler each, forwarding by table.
    void OnViewCommand(UINT nID);
    void OnUpdateViewCommand(CCmdUI *pCmdUI);
    // Command 33142: the backup dialog over the thumbstrip's selection.
    void OnBackupSelected();
    void OnDeleteSelected();
    void OnUpdateDeleteSelected(CCmdUI *pCmdUI);
    void OnBackup();
    void OnVerifyBackup();

    // --- The structured-search tree (corvanedoc_search_tree.cpp) ------------------------------------------
    // A click in the search pane's tree: keeps the expanded state, adds the keyword to the search and
    // shows the result. *ppItem comes back as the item to make visible, or null.
    void OnSearchTreeClick(UINT nFlags, HTREEITEM *ppItem, LPARAM nData, int nSlot, int *pResult,
                           struct SearchContext **ppContext, CTreeCtrl *pTree, int bNoSearch);

    // --- Session paths and identity ---------------------------------------------------------------------
    std::u16string m_strInstallFolder;
    std::u16string m_strDatabasePath;
    std::u16string m_strStringVaultPath;
    std::u16string m_strActiveTreePath;
    std::u16string m_strFirstName, m_strSurName, m_strEmail;
    std::u16string m_strProfileFolder, m_strDocumentsFolder, m_strMusicFolder, m_strPicturesFolder;
    char m_szMachineId[41] = {};
    // The separator of the paths that log lines carry.
    char16_t m_chPathSeparator = u'/';
    std::u16string m_strPlayList;
    std::uint64_t m_nLastUpdateDate = 0;

    // --- Catalogue ------------------------------------------------------------------------------------
    CV_KWLIST_STRUCT_T m_CatalogueTexts{0, 0, 1, nullptr, nullptr};
    CV_KWLIST_STRUCT_T *m_pChartLists = nullptr;
    std::uint32_t m_nAppVocabRoot = 0;
    std::uint32_t m_nAppVocabRootNext = 0;
    std::uint32_t m_nAppTagsRoot = 0;
    std::uint32_t m_nPersonalVocabRoot = 0;
    std::uint32_t m_nLanguagesKeyword = 0;
    // Set when the catalogue on disk could not be loaded as it is: no save of this run may replace it.
    BOOL m_bCatalogueWriteBlocked = FALSE;
    // The saves of the timer and of the exit tell the user of a failure once per run.
    BOOL m_bCatalogueSaveFailureTold = FALSE;
    // Set when the TagSet tree's file did not load and could not be set aside, or the catalogue it refers
    // to did not load: no save of this run may replace it.
    BOOL m_bTagSetWriteBlocked = FALSE;
    BOOL m_bTagSetSaveFailureTold = FALSE;
    std::optional<ULONGLONG> m_nNextCatalogueSave;

    // --- Languages, work mode, time zones -----------------------------------------------------------------
    std::array<CvDocLanguageEntry, CV_DOC_LANGUAGES> m_Languages;
    int m_nWorkMode = 11;
    int m_nPrevWorkMode = 11;
    int m_nThumbScale = 0;
    // Set on the GUI thread, read by the metadata writer: atomic.
    std::atomic<int> m_nLocalTimeZone{24};
    // --- Settings mirror (numbers and flags as read; texts as text) --------------------------------------
    int m_nRunWizard = 1, m_nNonLocalizedButtonCreation = 1, m_bFirstTimeRun = 1, m_nCheckForUpdates = 1;
    int m_nGuiSkillLevel = 3, m_nVocabularyStructureLevel = 1, m_nStartOptionsMask = 0, m_bDockablePanes = 1;
    int m_bSuperMouseWheel = 0, m_bThumbstripAutoScroll = 1, m_nBalloonHelpMask = -1, m_nHelpOptionsMask = 1;
    int m_nPopUpMask = -1, m_nSoundEffectsMask = 0x10000000, m_bDetectMedia = 0;
    int m_nButtonWidth = 70, m_nUnitButtonWidth = 40, m_nButtonWidthMode = 3, m_nButtonHeight = 48;
    int m_nButtonStyle = 0, m_bShowParamValuesOnTabs = 0, m_bShowUnbypassButtons = 0, m_bHideDependentTabs = 1;
    int m_bShowThumbstripOverlays = 0, m_bHideRedundantSearchNodes = 1, m_bShowSummaryTab = 1, m_bAutoFinish = 1;
    int m_bAutoTextComplete = 1, m_bSortButtons = 1, m_bMultiLineTabs = 0, m_nAutoNavigationButtons = 0;
    int m_nMetaTreeToolbarMask = 0, m_nStructureLevel = 1;
    int m_nTagBagPathSegment = 1, m_nTagBagButtonIcons = 1, m_nTagBagIptcKeywords = 1, m_nTagBagMp3Strings = 0;
    int m_nTagBagSummaryInfo = 0, m_nTagBagAllIptcKeywords = 1, m_nTagBagAutoShatter = 0;
    int m_nTagBagRecentlyUsedKeywords = 0, m_nTagBagAllTagsExtras = 0, m_nTagBagInternetSuggestions = 0;
    int m_nTagbagShowImportableKeywords = 1;
    int m_nSearchModeToolbarMask = 0x4f, m_nTagModeToolbarMask = 0x4f, m_nTagManagementModeToolbarMask = 1;
    int m_nImportModeToolbarMask = 3, m_nOrganizeModeToolbarMask = 3, m_nMigratetagsModeToolbarMask = 3;
    int m_nBatchTagModeToolbarMask = 3, m_nSingleTagModeToolbarMask = 0x4f, m_nCustomModeToolbarMask = 1;
    // No setting holds it: the window opens with all six main tool bars.
    int m_nKardleModeToolbarMask = 0x6f;
    int m_nTagModeThumbNailScaleFactor = 47, m_nSearchModeThumbNailScaleFactor = 11;
    int m_nImportModeThumbNailScaleFactor = 20, m_nKardleModeThumbNailScaleFactor = 90;
    int m_nBatchTagModeThumbNailScaleFactor = 40, m_nCustomModeThumbNailScaleFactor = 47;
    std::array<int, 9> m_bShowMetaData{}; // Iptc, Exif, Xmp, Id3, MP3, Stat, Tiff, Pdf, PhotoShop
    int m_nMakernoteMaxListSize = 32, m_nCompatibilityImportOptions = 0x133f8023;
    int m_nCompatibilityExportOptions = 0x3f8637cc, m_nDateFormat = 26, m_nDateNoTimeFormat = 33;
    int m_nDefaultInputTimezone = 24;
    int m_bManagePhotos = 1, m_bManageMusic = 0, m_bManageVideos = 0, m_bManageCvsis = 1, m_bManageSchematics = 1;
    int m_nMinFileSize = 1, m_nMinFileAmount = 1, m_nSearchOptions = 1, m_nMaxSearchResult = 500;
    // The Search pane's mode (0 simple, 1 tag buttons, 2 structured), read when the pane is set up.
    int m_nSearchMode = 0;
    int m_nLibraryViewMode = 0, m_nLibrarySortMode = 0x1000100, m_nDefaultCreateFolder = 1;
    // The Library view shown last (the current one is m_nLibraryViewMode).
    int m_nLastLibraryViewMode = 0;
    // The folder the thumbstrip shows (the Preview pane's current folder); empty while it shows anything
    // else, such as a search's result.
    std::u16string CurrentFolder() const;
    // The file open in the external editor, as the strip's folder-change handler sees it: its strip index
    // (-1 when none) and its path. Set on the GUI thread with the external edit (FollowExternalEdit); read
    // on the handler's delivery thread, so that a change on disk to that file is announced.
    void SetCurrentFile(int index, const std::u16string &path) {
        std::lock_guard lock(m_currentFileLock);
        m_nCurrentFileIndex = index;
        m_strCurrentFilePath = index == -1 ? std::u16string() : path;
    }
    // Records the file handed to the external editor (index -1: none) for the refresh and the watcher.
    void FollowExternalEdit(int index, const std::u16string &path) {
        m_nExternalEditItem = index;
        m_strExternalEditPath = index == -1 ? std::u16string() : path;
        SetCurrentFile(index, path);
    }
    int GetCurrentFileIndex() const {
        std::lock_guard lock(m_currentFileLock);
        return m_nCurrentFileIndex;
    }
    std::u16string GetCurrentFilePath() const {
        std::lock_guard lock(m_currentFileLock);
        return m_strCurrentFilePath;
    }
    int m_nAutoRotateMode = 1, cropChoice = 0x1111;
    // The episode grouping's parameters (saved as EpisodeMinCount, EpisodeGuardSize and EpisodeGuardRatio,
    // the two doubles ×100), the date order it walks and the episode items the Library pane shows.
    CV_EPISODE_PARAM_STRUCT_T m_EpisodeParams{1.0, 5.0, 5, {}, 0, 0, 0, 0, 0, 0, 0, {0, 0, 1, nullptr, nullptr}};
    // Whether the episodes have been calculated since the program started.
    BOOL m_bEpisodesCalculated = FALSE;
    int m_nSlideShowGap = 3, m_bUseMp3Folder = 1, m_bRandomPlayList = 0;
    int m_nFontPointSize = 120, m_nFontWeight = 0, m_nFontCharSet = 0;
    mutable CCriticalSection m_currentFileLock;
    int m_nCurrentFileIndex = -1;
    std::u16string m_strCurrentFilePath;
    std::u16string m_strTagSetList, m_strSavedSearchList, m_strLastCustomLayout, m_strLastFileSystemNode;
    std::u16string m_strMP3FolderName, m_strFontTypeFace, m_strFontStyle;
    std::u16string m_strDefaultPhotoApp, m_strPhotoAppCmdLine, m_strDefaultPhotoViewer, m_strPhotoViewerCmdLine;
    std::u16string m_strDefaultMP3App, m_strMP3AppCmdLine, m_strDefaultVideoApp, m_strVideoAppCmdLine;
    // Derived.
    int m_nEffectiveButtonWidth = 40;
    int m_nAutoNavigationLevel = 0;
    int m_bNonZeroSkill = 1;
    // Embedding through the separate metadata program: off at every start, whatever the settings item
    // EmbedWithSeparateExe says, so that the writer embeds in-process unless the options turn it on.
    int m_bEmbedWithSeparateExe = 0;
    // The All Tags tree shows its technical details; an option of this run, not kept in the settings.
    int m_bExpertTreeView = 0;
    int m_nSummaryCompartmentMask = 0;

    // --- File-kind extension lists ------------------------------------------------------------------------
    std::vector<std::u16string> m_PhotoExtensions, m_MusicExtensions, m_VideoExtensions, m_CvsiExtensions;
    std::vector<std::u16string> m_SchematicExtensions, m_AllMediaExtensions, m_ManagedMediaExtensions;
    ManagedKindsSnapshot m_managedKinds;

    // --- Attractors and user names -------------------------------------------------------------------------
    // Tagged texts, by attractor number; handed to the store when the namespaces are set up.
    std::array<char16_t *, CV_DOC_ATTRACTOR_SLOTS> m_AttractorPaths{};
    CV_KWLIST_STRUCT_T m_AdditionalUserNames{0, 0, 1, nullptr, nullptr};
    // Identities added by the PIN of their registration e-mail: that proves only what anyone can compute, so
    // they own nothing until a login with them succeeds. Keys as in m_AdditionalUserNames, no values; the
    // most recently added first. Kept in the setting UnverifiedUserName.
    CV_KWLIST_STRUCT_T m_UnverifiedUserNames{0, 0, 1, nullptr, nullptr};

    // --- Working members ------------------------------------------------------------------------------------
    std::u16string m_strNewButtonCaption = u"New Button";
    int m_nTagBagButtonLimit = 200;
    int m_nTaggingStatisticsCount = 12;
    std::vector<CvTaggingStats> m_TaggingStatistics;
    int m_nTaggingStatisticsIndex = 0;
    std::uint32_t m_nTaggingStatisticsInterval = 300000;
    // Cursor request bits and the level index (0 to 120) that the panes show.
    std::uint32_t m_nCursorRequest = 0;
    int m_nCursorLevel = 0;
    int m_nConnectionState = 0;

    // The pane (or finer area: the thumbstrip's 1573, the folder trees' 1078, 1079 and 1080) under the
    // mouse, written by the panes' mouse handlers and read by the wheel handlers, so that the wheel
    // scrolls what lies under it; 0 for none.
    int m_nPaneUnderMouse = 0;

    // The tag trees' find dialog with the last find text and flags.
    CFindInTreeDlg m_FindInTreeDlg;
    // The caption of the button, buttontab or pointer made last by a typed TAP button.
    std::u16string m_strLastCreatedCaption;
    // Set while a Tag Properties page holds edits that were not applied; the pane asks before it leaves the
    // node. The pages set and clear it together with their own modified flags.
    BOOL m_bTagPropertiesEdited = FALSE;
    // Set from the start of a tree label edit to its end, whatever its outcome.
    BOOL m_bLabelEditing = FALSE;

    // --- Tag buttons -------------------------------------------------------------------------------------
    // Shows the text in the main frame's first status-bar pane.
    void SetStatusText(LPCWSTR text) override;
    // The hover-state word: what a click on the tag button under the mouse would do (cvhover bits), from
    // which the TAP view picks the cursor; bit 0x1000 arms the Shift capitalisation gesture.
    std::uint32_t m_nHoverState = 0;
    // The cell of a tag button under the mouse (column tenth × 11 + row tenth) and the one before it.
    int m_nHoverCell = 0;
    int m_nPrevHoverCell = 0;
    // The letter case the gesture applied last: 1 lower, 2 sentence, 3 title, 4 all words, 5 upper; 0
    // before the first.
    int m_nCapitalizationMode = 0;
    CvDraggedItems m_DraggedItems;
    // --- Drops of dragged nodes (corvanedoc_drop.cpp) ----------------------------------------------------
    // m_DraggedItems.items is the move list. The drag kind and the drop kind are tree codes (1 TagSet
    // tree), 0 for none.
    int m_nDragKind = 0;
    struct CvDropFields {
        int nDropKind = 0;
        CTreeCtrl *pDropTree = nullptr;
        HTREEITEM hDropItem = nullptr;
        // The target keyword's node record, set by the analysis (or an owned equivalent of it that receives
        // flagged attractors); null without a target.
        perTreenode *pTargetNode = nullptr;
        std::uint32_t nTargetKeyword = 0;
        // The target's node type, 0 without a target.
        int nTargetType = 0;
        std::uint32_t nDropPosition = 0;
        std::uint32_t nPrevSiblingKeyword = 0;
        std::uint32_t nNextSiblingKeyword = 0;
        // The option of the drop that the user chose, -1 none.
        int nChosenOption = -1;
        // Set by the TAP pane before it evaluates a tab drop; while the evaluation leaves it set, the drop
        // needs no confirmation.
        BOOL bSingleChoice = FALSE;
    } m_Drop;
    // The drop of the move list at the drop fields: mode bit 1 works out the options and clears the
    // choice, bit 2 chooses the first option and shows it in the status bar, bit 4 performs the choice.
    // A node given replaces the move list; *placed (when given and still null) receives the first node the
    // drop put into the TagSet tree. tagSetOnly (bit 0) offers only what a drop inside the TagSet tree may
    // do. Returns 1 when a drop was performed.
    int ProcessDrop(perTreenode *node, perTreenode **placed, int copy, std::uint64_t dropTime, int mode,
                    int tagSetOnly = 0);
    // Fills the drop candidates from the drop fields, the move list and the source tree (1 TagSet, 3 All
    // Tags, other codes the TAP pane), sets the target record and shows the verdict in the status bar.
    void DecideDropOperations(int source, CTreeCtrl *sourceTree, int tagSetOnly);
    // The release step of a tree drag or a paste (source 1 the TagSet tree, 3 the All Tags tree): the
    // candidates are worked out, one is chosen (from the TagSet tree the first, without asking) and
    // performed; *placed receives the first node the drop put into the TagSet tree.
    void ConfirmDrop(int source, perTreenode **placed);
    // A mouse move of a tree drag (x, y in the pane's client coordinates; kind 1 TagSet, 3 All Tags): the
    // drop context follows the item under the point.
    void OnTreeDragOver(UINT flags, int x, int y, int kind);
    // 1 a paste of copied nodes, 2 of cut nodes; 0 a drag. The time stamp of the drop being performed.
    int m_nCopyMode = 0;
    std::uint64_t m_nDropTime = 0;
    // --- Qualifiers (corvanedoc_qualifiers.cpp) ---------------------------------------------------------------
    // Makes the qualifier a has-a pointer of the node (mode 1 the tag and its sub tags, 2 this tag only, 3
    // similar nodes, whose guidance node the caller passes: the pointer goes below the node in the TagSet
    // tree); 1 when something changed, 0 for a null or misaligned qualifier.
    int MakeQualifierLink(perTreenode *node, perTreenode *qualifier, int mode);
    // --- The tag trees' selection, node clipboard and tree drag (tagtrees/tree_items.cpp, tree_drag.cpp) -
    // A list whose arrays the document owns; its keys (items or node records) belong to the trees.
    struct CvItemList {
        CvItemList() = default;
        ~CvItemList() { CvMarkup_FreeKwList(&list); }
        CvItemList(const CvItemList &) = delete;
        CvItemList &operator=(const CvItemList &) = delete;
        CV_KWLIST_STRUCT_T list{0, 0, 1, nullptr, nullptr};
    };
    // The items gathered from the tree last clicked and that tree's kind code (the source word).
    CvItemList m_SelectionList;
    int m_nSelectionSource = 0;
    // The Embedded Tags Tree pane's icon presentation and auto-advance bits, and the word that keeps its
    // trees from reacting to selection changes while code fills or rebuilds them.
    DWORD m_nMetadataTreeDisplayFlags = 1;
    int m_nTreeBusy = 0;
    // The nodes copied (mode 1) or cut (mode 2), and the code of the tree or pane they came from.
    CvItemList m_ClipboardNodes;
    int m_nClipboardMode = 0;
    int m_nClipboardSource = 0;
    // A tree drag under way: the flag, the dragged item and the drop tree's root item.
    BOOL m_bDragging = FALSE;
    HTREEITEM m_hDragSourceItem = nullptr;
    HTREEITEM m_hDropRootItem = nullptr;
    // The TAP pane's tabs.
    CvTapTabTables m_TapTabs;
    // --- The TAP pane's path lists (corvanedoc_paths.cpp) ---------------------------------------------------
    // Keys are node paths (zero-terminated tagged blocks of item data words, at most one text entry last),
    // owned by the list; values are flags. Pinned paths are applied to every file shown, recent taps feed
    // the tag bag, file taps are this file's and become the previous file's taps at the commit.
    CV_KWLIST_STRUCT_T m_pinnedPaths{}, m_recentTaps{}, m_fileTaps{}, m_prevFileTaps{};
    // How many recent taps the tag bag weighs.
    static constexpr int kRecentTapWeight = 15;
    // Appends a copy of the path (its text entry copied too) with the value.
    static void AddPathToList(CV_KWLIST_STRUCT_T *list, const LPARAM *path, uintptr_t value);
    // Frees every path of the list and the list's arrays.
    static void FreePathList(CV_KWLIST_STRUCT_T *list);
    // Frees entry i's path and closes the gap, keeping the order of the others.
    static void RemoveListedPath(CV_KWLIST_STRUCT_T *list, int i);
    // --- The buttons of a TAP tab (corvanedoc_tapbuttons.cpp) --------------------------------------------
    // Fills the TAP pane with the tab's buttons: navigation buttons, the tags the tab offers (sorted),
    // bypassed tags, text choices and the texts used before on a parameter tab. labelMode goes to
    // RefreshTabLabels; showSummaryHelp shows the summary tab's help; keepButtons leaves the buttons in
    // place and only marks them again; keepAllExtra keeps every bypassed-tag button. A negative tab only
    // refreshes the tab row.
    void CollectTabButtons(int tabIndex, int labelMode, int showSummaryHelp, int keepButtons, int keepAllExtra = 0);
    // Makes the tab's buttons from the lists: keys keyword numbers with their metadata items as values, or
    // tagged UTF-16 texts with the value CV_TEXT_BUTTON (text choices). firstIndex is -1 from every caller;
    // extraList (bypassed tags) may be null. The main list is cut to the entries that got a button.
    void BuildTabButtons(int tabIndex, int firstIndex, CV_KWLIST_STRUCT_T *mainList, CV_KWLIST_STRUCT_T *extraList,
                         int keepButtons, int insideParameter);
    // Mode 0 does nothing; otherwise every tab gets its icon again (the summary tab image 10 in mode 2) and a
    // parameter tab with a metadata item that item's text as its label.
    void RefreshTabLabels(int mode);
    // The summary tab's buttons as the TAP layout collects them: keyword numbers with their items in the
    // focus file's metadata tree.
    CvItemList m_SummaryButtons;
    // --- The TAP pane's tab names, attractor counts and parameter values (corvanedoc_tap.cpp) ------------
    // The tab-name table that the TAP drawing fills, with its context; it grows before a tab is added.
    NameTable m_TabNames;
    NameTableContext m_TabNameContext;
    // Makes room in the tab-name table for the tabs there are and one more; frees it at the end.
    void GrowTabNameTable();
    void FreeTabNameTable();
    // How many items each attractor (by number) holds, 0 until counted; the TAP shows an attractor item
    // with more than kBusyAttractorCount as busy.
    std::array<int, 32> m_attractorCounts{};
    static constexpr int kBusyAttractorCount = 50;
    // The attractor's count; 0 for a number outside the table.
    int GetAttractorCount(int attractor) const;
    // From the item up through its parents, the first item whose data is a region record (its address + 5,
    // above 4095): the record's region number as an integer; -1 when there is none or the item is null.
    static int GetAncestorParamValue(CTreeCtrl *tree, HTREEITEM item);
    // The overhang of the bold button font (at least 1), beside its height and width below.
    int m_nTagFontOverhang = 1;

    // The tag-button caption font's height and average character width in pixels, set by the pane that
    // makes the font; the search pane's buttons size themselves from them.
    int m_nTagFontHeight = 0;
    int m_nTagFontAveCharWidth = 0;

    // The help topic of what the mouse was over last.
    int m_nCurrentHelpTopic = 0;

    // --- The controls' site: the members above and the views of the registry, as the controls see them --
    int GetPaneUnderMouse() const override { return m_nPaneUnderMouse; }
    void SetPaneUnderMouse(int nPane) override { m_nPaneUnderMouse = nPane; }
    CWnd *GetMainFrame() const override;
    std::uint32_t GetHoverState() const override { return m_nHoverState; }
    void SetHoverState(std::uint32_t nState) override { m_nHoverState = nState; }
    int GetTabDragState() const override;
    void SetTabDragState(int nState) override;
    void ReadTapModifierKeys() override;
    BOOL IsSummaryTabCurrent() const override;
    int GetNavigationButtonCount() const override { return m_nAutoNavigationLevel; }
    std::string GetInterfaceLanguage() const override;
    int MakeItemTagTip(LPARAM nodeData, HTREEITEM item, const LPARAM *path, int pathLen, std::u16string &tip) override;
    CTreeCtrl *GetFocusFileTree() const override;
    BOOL IsPreviewLoading() const override;

    // The tag paths of the item in the metadata tree of the slot record (focus slot + 1) into the text;
    // returns the item's highlight value, -1 for none.
    int MakeItemTagPath(int slot, perTreenode *node, std::u16string &text, HTREEITEM item, const LPARAM *path,
                        int pathLen);

    // The tagging cursors, loaded at start-up (null without a GUI): tag-button hover and TAP tab drags.
    HCURSOR m_hDropCursor = nullptr, m_hKeepSelectedCursor = nullptr, m_hTapCursor = nullptr, m_hNoDropCursor = nullptr,
            m_hRemoveCursor = nullptr, m_hOpenCursor = nullptr, m_hValueCursor = nullptr, m_hNewTagCursor = nullptr,
            m_hAddTextCursor = nullptr;
    // By capitalisation mode, 0 to 5.
    std::array<HCURSOR, 6> m_hCapitalizationCursors{};
    void LoadTaggingCursors();
    int SetHoverCell(int nCell) override;
    int GetCapitalizationMode() const override { return m_nCapitalizationMode; }
    void SetCapitalizationMode(int nMode) override { m_nCapitalizationMode = nMode; }
    void SetDraggedItem(LPARAM nItemData) override;
    CvTagButtonMetrics GetTagButtonMetrics() const override;
    CWnd *GetTapView() const override;
    const CvTapButtonState *GetTapButtonState() const override;
    void SetPreviewHighlight(int nLinkId) override;

    // --- Reports to the main frame -------------------------------------------------------------------------
    // Each posts to the main frame (nothing while there is none); callable from any thread.
    void PostStatusText(LPCWSTR text);
    void PostFileProgress(int nFilesDone, int nFilesAdded);
    void PostProgress(int nPos, int nUpper);
    // "Connected as" and the logged-in user in the status bar's login pane while a forum session exists,
    // else a blank.
    virtual void UpdateLoginStatus();
    // The catalogue's image count in the status bar's fourth pane.
    virtual void ClearStatusPane3(int nCount);
    // The keywords made since the last call, drawn into the All Tags tree and the search tree below the
    // parents that show their children (WM_APP+0x2E of the main frame).
    virtual void RedrawNewKeywords();
    // Command Refresh ThumbStrip: the current thumbstrip item and the views again.
    virtual void OnRefreshThumbStrip();

    // --- What the main frame's input, closing and housekeeping read and write ---------------------------
    // Set while the file updater writes metadata; read by the close path.
    std::atomic<int> m_bFileUpdaterBusy{0};
    // Metadata write jobs not yet finished, kept by the metadata writer thread.
    std::atomic<int> m_nPendingMetadataJobs{0};
    // The thread that carries out the batches of changes to files (commits and batch operations) on its
    // work trees; it also takes the thread message that abandons the pending changes. Null until it runs.
    CPrepareMetadataThread *m_pPrepareMetadataThread = nullptr;
    int m_bThumbStripMaximized = 0;
    int m_bResizing = 0;
    int m_bExitWithoutSaving = 0;
    // Where the Import pane's buttons would put the files: 0 a dated subfolder, 1 a named one, 2 the root.
    int m_nImportDestMode = 0;
    // The unattended slideshow: ticks without anything happening, and the slideshow's own state.
    int m_nIdleCount = 0;
    int m_bModalDialogOpen = 0;
    std::atomic<int> m_bSlideShowRunning{0};
    int m_bSlideShowAdvanced = 0;
    // Read by the slideshow window: 2 asks it for its attractor picture next.
    std::atomic<int> m_nAttractorRequest{0};
    struct SearchContext *m_pSearchContext = nullptr;
    // The thumbstrip pane's shows and clicks: the picture a show moved to last (written by the show), the
    // strip item the last show started at (-1 none), and a switch that makes clicks on strip items open
    // nothing while it is set.
    std::atomic<int> m_nCurrentSlideIndex{0};
    int m_nLastSlideShowStart = -1;
    int m_bBlockThumbClicks = 0;
    // The TAP tab a newly opened file comes back to, used while the memory switch is on.
    int m_nSavedTapTab = 0;
    int m_bRememberTapTab = 0;
    // Tags copied from a file for a later paste (own-compartment XML, UTF-8) and whether they are valid.
    std::string m_strCopiedTags;
    int m_bTagsCopied = 0;

    // --- Queues and threads -------------------------------------------------------------------------------
    cvplat::Event m_QueueEventRa{false, false};
    cvplat::Event m_TerminateEventRa{false, false};
    cvplat::Event m_QueueEventMd{false, false};
    cvplat::Event m_TerminateEventMd{false, false};
    // Set at shut-down: a change-log digest still running stops early.
    cvplat::Event m_TerminateDigestor{true, false};
    // "CVDB_BUSY": a binary semaphore of this process.
    cvplat::Event m_CvdbBusy{false, true};
    ScanAgentParams m_ScanAgent;
    // What the folder-scan agent posts to, set on the GUI thread: the Library pane (taken by
    // UpdateMessageTargets) and its scan window (set by the pane while the window exists).
    std::atomic<HWND> m_hFolderWindow{nullptr};
    std::atomic<HWND> m_hScanWindow{nullptr};
    // Set by the thumbstrip while its thumbnail thread runs, read by the agent: the thread (0 while none),
    // the parameter keyword the strip shows (0 for none) and the strip's pause flag.
    std::atomic<DWORD> m_nThumbThreadId{0};
    std::atomic<std::uint32_t> m_nThumbParamKeyword{0};
    std::atomic<int> m_bThumbsPaused{0};

    // --- Work queues, the metadata writer, memory cards, frame notices --------------------------------------
    // Read-ahead queue of the preview's picture controls (not owned); the caller sets m_QueueEventRa.
    void PushPreloadJob(CPictureCtrl *pCtrl);
    CPictureCtrl *PopPreloadJob();
    void ClearPreloadQueue();
    // The first queued control whose item identifier is nItemId, or null.
    CPictureCtrl *FindPreloadJob(int nItemId);
    // The read-ahead has finished with the control PopPreloadJob gave it.
    void EndPreloadJob();
    // Empties the queue and waits until the read-ahead holds no control: the controls may then go.
    void ForgetPreloadJobs();
    // The thread that owns the read-ahead's metadata trees; null when it could not start.
    CPreLoadThread *m_pPreLoadThread = nullptr;
    // Plays the sound effects that PlaySoundEffect asks for; null when it could not start.
    CSoundEffectsThread *m_pSoundEffectsThread = nullptr;
    // Per metadata tree slot (0 to 21): the change counter and the list of tags ("catl", keys the
    // keywords) that building the slot's tree fills.
    static constexpr int kTreeSlots = 22;
    std::array<std::int32_t, kTreeSlots> m_TreeChangeCounts{};
    std::array<CV_KWLIST_STRUCT_T, kTreeSlots> m_TreeTagLists{};
    // The option word of the read-ahead's metadata extraction.
    std::int32_t m_nExtractionOptions = 0;
    // The queue owns the job from here until the writer has finished and freed it.
    void PushMetadataJob(METADATA_PARAM *pJob);
    // Frees the jobs still queued once the writer has stopped; the files stay as they are.
    void DiscardMetadataJobs();
    // The writer's loop (runs on its own thread until m_TerminateEventMd is set).
    void MetadataWriterThread();
    // Called on the writer's thread as it takes each job, before writing it; tests hold the writer here.
    std::function<void(const METADATA_PARAM &)> m_OnMetadataJobTaken;
    // Called on the writer's thread once the job's file is open for writing; tests change the file's world here.
    std::function<void(const METADATA_PARAM &)> m_OnMetadataFileOpened;
    // Set by a worker to have the writer's thread ask for the next numbered tag-set copy.
    std::atomic<int> m_nTagSetCopyRequest{0};
    // Writes the active tag set to the next numbered copy beside the tag-mode tag set (NN.cvts, NN counting
    // 00 to 99 and round again); GUI thread, the writer posts its request there.
    virtual void NextNumberedTagSetFile();
    // The numbered copy's path for a count; m_nTagSetCopyCounter is the next one's.
    std::u16string NumberedTagSetPath(int number) const;
    int m_nTagSetCopyCounter = 0;
    // The parse option word that the file opens and the writer hand to the catalogue's metadata parser.
    int m_nParseOptions = 0;
    // The metadata program that embeds sidecars (tests put a stand-in there); empty: cvprobe in the
    // install folder.
    std::u16string m_strProbeProgram;

    // Memory cards (records owned by the Kardle pane; the lists hold pointers).
    void AddCard(KARDLE_CARD *pCard);
    static void ClearCardBusy(LPCWSTR name, CCorvaneDoc *pDoc);
    int RemoveCard(LPCWSTR name);
    void QueueOtherCards(KARDLE_CARD *pExcept);
    int AreAllCardsIdle();
    void SetCardSetSampleTime(const char *cardSetId, std::uint64_t time);
    void SetCardTime(KARDLE_CARD *pCard, std::uint64_t time);
    std::uint64_t GetCardSetSampleTime(KARDLE_CARD *pCard);
    // Every card set's GUID and sample time, in list order, copied under the card lock.
    std::vector<std::pair<std::string, std::uint64_t>> GetCardSetSampleTimes();
    // Forgets every card set's sample time, freeing the records.
    void ClearCardSetSampleTimes();
    std::uint64_t GetCardTime(KARDLE_CARD *pCard);
    int FindCardByName(LPCWSTR name, KARDLE_CARD **ppCard);
    // Card workers: one thread per started card, kept beside the card list (GUI thread only). A start for a
    // card no longer listed, or while the workers are being stopped, is refused; a card whose worker still
    // runs is asked for one more pass instead of getting a second worker.
    using CardWorkerBody = std::function<int(KARDLE_CARD *, std::stop_token)>;
    void StartCardWorker(KARDLE_CARD *pCard, CardWorkerBody body);
    // Asks every card worker to stop and joins them, serving the messages they send meanwhile. The pane's
    // close and the program's call it before any card record goes.
    void StopCardWorkers();
    struct CardWorker {
        KARDLE_CARD *card = nullptr;
        std::shared_ptr<cvplat::Event> ended;
        std::jthread thread;
    };
    std::vector<CardWorker> m_CardWorkers;
    bool m_bStoppingCardWorkers = false;
    // File lists of card records: keys tagged UTF-16 texts owned by the list, values 64-bit.
    void ReplacePathInList(CV_KWLIST_STRUCT_T *pList, LPCWSTR oldPath, LPCWSTR newPath);
    void SetNameValue(CV_KWLIST_STRUCT_T *pList, LPCWSTR name, std::uint64_t value, int unused);

    // Frame notices (GUI thread unless said otherwise).
    void PostLoginStatusUpdate(); // any thread
    void ResetProgressBar();
    // Moves the status bar's progress at once, for work that holds the GUI thread; an upper bound of 0
    // hides it.
    void ShowProgress(int nPos, int nUpper);
    void SetStatusPane5(LPCWSTR text);
    void BumpChangeCounter();
    // Shows the file selected in the file manager: 0, or 1 when that failed.
    int ShowInExplorer(LPCWSTR path);
    // What ShowInExplorer starts the file manager's tools with, and the tools; null: the system's. Tests
    // set both.
    cvplat::ToolRunner *m_pFileManagerRunner = nullptr;
    const cvplat::FileManagerTools *m_pFileManagerTools = nullptr;
    static void HandleFrameNotice(CCorvaneDoc *pDoc, LPCWSTR path);
    // The run progress of WM_APP+0x21 on the frame's two counters: a non-zero nAdded adds to the total;
    // otherwise nDone 0 starts again and nDone is added to done; then the status text and the progress
    // show done of total, or, when the run is complete, both counters go to 0, the text is emptied and
    // the progress hidden. True when the run is complete (the frame then redraws the visible tree items).
    static bool ApplyRunProgress(CCorvaneDoc *pDoc, int &done, int &total, int nDone, int nAdded);

    CCriticalSection m_PreloadLock;
    CCriticalSection m_MetadataLock;
    CCriticalSection m_CardLock;
    std::list<CPictureCtrl *> m_PreloadQueue;
    // The control the read-ahead took last and has not finished with (under m_PreloadLock).
    CPictureCtrl *m_pPreloadTaken = nullptr;
    std::list<METADATA_PARAM *> m_MetadataQueue;
    CV_KWLIST_STRUCT_T m_CardList{0, 0, 1, nullptr, nullptr};
    CV_KWLIST_STRUCT_T m_CardSetTimeList{0, 0, 1, nullptr, nullptr};
    CV_KWLIST_STRUCT_T m_CardTimeList{0, 0, 1, nullptr, nullptr};

    // --- The File menu: Open, Import, Save and the files written without a dialog (corvanedoc_files.cpp) ---
    // Command 57601: any file CvFileOpen knows; a catalogue XML file (.cvxd) is then imported element by element.
    void OnFileOpen();
    // Reads a catalogue XML file one image element at a time behind the file's head; a bad element stops the
    // reading with its errors in the list. The number of elements read, -1 when the file cannot be opened.
    int ImportDatabaseXml(const std::u16string &path, CV_ERROR_STRUCT_T *errors);
    // Commands 33406 and 33410; 33292 and 33284 go on to the All Tags and TagSet Chooser panes.
    void ImportLanguagePack();
    void OnImportPhotoshopTags();
    void OnImportVocabulary();
    void OnImportTagSet();
    // Writes what the suffix (the path's last four characters, letter case ignored) names: cvmd the focus
    // file's metadata, cvds the music-tag strings, cvmc the chart lists, cvxd the catalogue as XML, cvts the
    // active tag set. Any other suffix writes nothing.
    void SaveDocumentFile(const std::u16string &path, std::u16string_view suffix);
    // Commands 57604, 57603, 33168, 33426, 33169, 33425, 33281 and 33282.
    void OnFileSaveAs();
    void OnFileSave();
    void OnSaveCurrentTagSet();
    void OnSaveCurrentSearchQuery();
    void OnSaveTagVocabulary();
    void OnSaveThumbStripFileList();
    void OnSaveChartList();
    void OnSaveDatabaseAsXml();
    // The play list's paths, one a line, into CvPlayList.txt of the user data folder; an empty list empties it.
    void WritePlayListFile();
    // --- Opening pages and files, the picture exporter (corvanedoc_export.cpp) ---
    // Opens an https or mailto address or a local file or folder with the desktop; the verb owner is kept for the
    // callers' sake. 0 when it was handed over, 1 for any other address or when the desktop refused it.
    virtual int OpenUrl(LPCWSTR verbOwner, LPCWSTR address);
    // Replaces what OpenUrl hands the address to (an empty function restores the desktop); tests record.
    static void SetUrlOpener(std::function<bool(const std::u16string &address)> opener);
    // Starts the outside program of the kind (1 photo viewer, 2 photo editor, 3 music player, 4 video
    // player) on the path, never through a shell: the stored line's ' stand for ", and the path is its one
    // value. With no line stored the user chooses an application first. 0 when started
    // (corvanedoc_programs.cpp).
    virtual int LaunchExternalApp(int kind, LPCWSTR path);
    // Finds the next element named `element` (its name followed by ">") in text from *position on: 1 with a
    // new tagged copy of its content in *result (tag "resu", freed with CvMarkup_Free) and *position at the
    // content; 0 when none follows or its end tag is missing or comes after the next start tag of the name.
    static int ExtractXmlElement(const char *element, char **result, std::string_view text, std::size_t *position);
    // Copies the listed images below the root, never over a file there. With flag 0x20000 into images/photos,
    // a taken name getting the next free number, with a thumbnail of each (the longer side `thumbSize`) in
    // images/thumbnails: JPEG for a JPEG picture, else PNG named .png. Without it into <letter>/<folder> as
    // the picture's volume and folder below its mount point give them, with thumbnails under flag 0x10000.
    // Flag 0x200 replaces an existing photo by a hard link to the source. An item whose value is negative is
    // skipped; the value becomes the number its names took, or -1 when its path reaches `lengthLimit`
    // (0: none) or it was not copied. A failed copy asks the question (null: none) unless flag 0x40000 is set;
    // Ignore All sets it. 0 done, -1 a folder could not be made, -2 the user stopped.
    virtual int ExportImagesAndThumbnails(CV_KWLIST_STRUCT_T *items, char16_t separator, int lengthLimit, LPCWSTR root,
                                          class CProgressCtrl *progress, class CConfirmChangesDlg *question,
                                          DWORD flags, int thumbSize);
    // The name ExportImagesAndThumbnails gives a picture's copy (or, with `thumbnail`, its thumbnail) when its
    // names took `number` (0: none); empty for a name it does not export.
    static std::string ExportName(std::string_view fileName, int number, bool thumbnail);
    // The strip's cached thumbnail of the image as JPEG at quality 70: 0 written, -1 none cached, -2 the
    // encoder failed.
    static int SaveThumbnailAsJpeg(std::int32_t imageId, LPCWSTR path);
    // 1 while the left or the right Shift key, respectively Ctrl key, is down.
    static int IsShiftDown();
    static int IsCtrlDown();
    // Below the folder: the number of entries that are not folders (links count, and are not followed);
    // each subfolder that holds none goes to the Trash and the Library pane writes its row again. The folder
    // itself stays.
    int RemoveEmptyFolders(LPCWSTR folder);
    // The Organize pane's file collection: fills nothing and answers 0.
    int CollectFolderItems(const CV_KWLIST_STRUCT_T *files, char16_t separator, CV_KWLIST_STRUCT_T *result, int, int);
    // The picture's width and height in pixels, read from its header; both 0 when it cannot be read. Any
    // thread.
    static void GetPictureSize(LPCWSTR path, int *width, int *height);

    // --- Readers of music-tag strings, listings, tag sets, saved searches and GPX tracks, the metadata trees'
    // rebuild and the drop lists (corvanedoc_loaders.cpp) -------------------------------------------------
    // Each returns 1 when the file was read, 0 when its precondition fails or it cannot be opened.
    virtual int LoadCvdsTagsFile(LPCWSTR path, int flag);
    virtual int LoadCvlsFile(LPCWSTR path, int flag, CV_KWLIST_STRUCT_T *list);
    // 1 only when the set was read without errors; the errors go to the caller's list.
    virtual int LoadTagSetFile(LPCWSTR path, int flag, CV_TAGSET_HEADER_T *descriptor, CV_ERROR_STRUCT_T *errors);
    // Reads a saved search's particulars into the descriptor and, with flag 1, its terms into the document's
    // search context; 1 only when read without errors (the errors are shown).
    virtual int LoadTagSetXml(LPCWSTR path, int flag, CV_TAGSET_HEADER_T *descriptor);
    // Reads a GPX track (at most 524,287 bytes) from the open file, which it closes. With the track bit
    // (CV_READ_GPS_TRACK) in the reader's flags the list's GPS records (one per picture) are placed along the
    // track. The caller's info record (may be null) gives its skip flags and receives the track's first and
    // last time; *points (may be null) the number of track points read.
    virtual void ImportParsedParamsFile(FILE *file, CV_KWLIST_STRUCT_T *list, uint32_t flags,
                                        CV_GPX_INFO_STRUCT_T *info, uint32_t *points);
    // Tables of eight blocks, indexed by metadata tree 1 to 7 (entry 0 unused): each block holds the eight
    // compartment texts saved from that tree, or is null when the tree was empty. Freeing a table frees and
    // nulls its blocks.
    virtual void RefreshMetadataPanes(char ***firstTable, char ***secondTable);
    static void FreeNamePairTable(char ***firstTable, char ***secondTable);
    // The most candidates one drop can have: the analysis offers no more, and the panes give each a paste
    // command of its own (cvalltags::ID_PASTE_INTO_TAB_FIRST on).
    static constexpr int kMaxDropCandidates = 12;
    void AddDropCandidate(LPCWSTR text, int code);
    void FlagDropNameClash();

    // --- Media kinds, outside programs, search results in the thumbstrip (corvanedoc_programs.cpp) and the
    // file opener (corvanedoc_open.cpp) -----------------------------------------------------------------
    // The kind tests: the text after the last "." (the whole name when it has none) against the kind's
    // extension list, letter case ignored.
    BOOL IsPhotoFile(LPCWSTR path) const;
    BOOL IsPhotoFile(const std::u16string &path) const { return IsPhotoFile(path.c_str()); }
    BOOL IsMusicFile(LPCWSTR path) const;
    BOOL IsVideoFile(LPCWSTR path) const;
    BOOL IsVideoFile(const std::u16string &path) const { return IsVideoFile(path.c_str()); }
    BOOL IsCvsiFile(LPCWSTR path) const;
    BOOL IsSchematicFile(LPCWSTR path) const;
    // A file of a kind that is switched on. Safe on any thread (the change handler's delivery thread asks
    // it): it reads the copy that PublishManagedKinds made.
    BOOL IsManagedMediaFile(const std::u16string &path) const;
    // Copies the switches and extension lists of the kinds for IsManagedMediaFile; the GUI thread calls it
    // after changing any of them.
    void PublishManagedKinds();
    // Commands 33089, 33090 and 33260: switch a kind on or off; at least one kind stays on.
    void OnShowPhotoFiles();
    void OnShowMusicFiles();
    void OnShowVideoFiles();
    // Command 33118: the focus file in the photo editor.
    void OnLaunchApplication();
    // Shows a search's result in the thumbstrip, or the too-many and no-result notices; kind 1 ignores
    // the result limit.
    void ShowFilesInThumbStrip(struct SearchContext *results, int kind, int keep, LPCWSTR caption);
    // The clipboard's text twice (tags "cbd1" and "cbd2", null when none); the caller frees both.
    static void GetClipboardTexts(char16_t **wide, char **narrow);
    // The application chooser of an outside program kind: the index in `apps` of the user's choice, -1
    // when none.
    virtual int ChooseApplication(const std::u16string &title, const std::vector<std::u16string> &apps);
    // The file last handed to the photo editor and its thumbstrip item (-1 none), for the refresh.
    std::u16string m_strExternalEditPath;
    int m_nExternalEditItem = -1;
    // Images handed to the photo editor: key the image, value the eight metadata texts taken before.
    CV_KWLIST_STRUCT_T m_ExternallyEditedImages{0, 0, 1, nullptr, nullptr};
    // The thumbstrip's list kind and the one remembered for going back.
    int m_nThumbListKind = 0;
    int m_nRememberedThumbListKind = 0;
    // Set by the main frame while it opens a path another program handed over: a signature is then only
    // made after the user agrees.
    BOOL m_bOpeningForOtherProgram = FALSE;
    // --- Committing the focus file and moving on (pictures/picture_view_commit.cpp) -------------------------
    // The first confirmation word, for this run only (0x4 asks before saving, 0x40 set while the rotation
    // question was declined): the ask bit starts from bit 6 of PopUpMask and a click on the options' box
    // sets it again. In the second word 0x40 is set while the leave-focus question was declined.
    int m_nConfirmFlags = 0;
    int m_nConfirmFlags2 = 0;
    // Set to 1 by each commit.
    int m_nCommitMark = 0;
    // Set once tapped tags were noted into the focus file; cleared by the commit.
    int m_bTagsNoted = 0;
    // The strip's files came from removable media: its end offers the Organize pane.
    int m_bFromRemovableMedia = 0;
    // The option word: bit value 2 makes written metadata reproducible, bit value 4 keeps the thumbstrip's
    // item tips off.
    int m_nOptionWord = 0;
    // Removing items from the strip or deleting their files asks first while this is set; the question's
    // "don't ask again" box clears it.
    int m_bConfirmRemoval = 1;
    // Metadata copied from images: the image and its eight compartment texts (freed with
    // CvMarkup_xml_free). A commit drops its focus file's entry, then the whole cache.
    struct CopiedMetadata {
        std::int32_t imageId;
        std::array<char *, 8> texts;
    };
    std::vector<CopiedMetadata> m_CopiedMetadata;
    void FreeCopiedMetadata(std::size_t entry);
    // Called with the kind and the length of each text CvFileOpen read, before it is parsed (tests watch).
    std::function<void(std::string_view kind, std::size_t length)> m_OnFileTextRead;
    // The kind that CvFileOpen gives the path ("IPTC", "CVTVQ", ...); empty for a media file or folder.
    static const char *OpenKindOf(std::u16string_view path);
    // The digest text that a signature request signs: SHA-1 of the whole file, each group of eight digits
    // listing its four bytes backwards; empty when the file cannot be read.
    static std::string FileSignatureDigest(const std::u16string &path);
    // The tag bag's words (keys tagged texts).
    CV_KWLIST_STRUCT_T m_TagBagWords{0, 0, 1, nullptr, nullptr};
    // The tag bag's MP3-value list (keys tagged UTF-8 texts, values 263) and its tool bar mode (TagBagMode).
    CV_KWLIST_STRUCT_T m_TagBagMp3Values{0, 0, 1, nullptr, nullptr};
    int m_nTagBagMode = 1;
    // Reads a vocabulary, module, qualifier (into-active-tree flag 0) or language pack (1) into the trees;
    // *root (when given) receives the loaded root's keyword. 0 done, -1 when the file cannot be opened
    // (corvanedoc_vocabularies.cpp).
    virtual int LoadVocabularyFile(LPCWSTR path, LPCWSTR displayName, int intoActiveTree, int *root);
    // Puts authenticators into each top-level element of the XML text: the server's signature of the
    // element's checksum while a forum session signs, else the plain authenticator made here. A checksum
    // given on entry stands for the first element's; without a text only that checksum is signed. With a
    // fragment buffer the authenticators are also written there as a small XML text. 0 done, -1 a login
    // was declined or nothing is signable, -11 the fragment does not fit, else the server's refusal
    // (corvanedoc_signing.cpp).
    virtual int SignFile(CV_XML_STRUCT_T *xml, char *checksum, int checksumSize, int superuser, char *fragment,
                         int fragmentSize, int offline, intptr_t owner, const char *signer, void *unused);
    // 1 when the text holds signed elements and each one's authenticator, as of the vocabulary with the URI,
    // fits the element's bytes on this machine (corvanedoc_signing.cpp).
    int CheckSignedText(std::string_view text, const char *uri) const;

    // --- Organize Files naming (corvanedoc_naming.cpp) ---
    // The built-in naming scheme as the first Auto Organize run digests it, kept for the preview and later
    // runs; empty until then. Its texts and lists are the document's.
    CV_FNS_ELEMENT_LIST_T m_NamingDigest{};
    int32_t m_nNamingDigestHandle = 0;
    void ReleaseNamingDigest();
    // Set while the Organize Files pane adds a folder to the library.
    BOOL m_bAddingFolder = FALSE;

    // What the readers fill and the drop helpers use. The music-tag strings (the string table and its
    // support arrays, both owning what they hold) are read from the .cvds file and saved with the
    // document. The drop context: the dragged items are m_DraggedItems.items; the candidates are
    // description texts (tagged UTF-16, owned by the list) with their operation codes; bit 0x80000 of the
    // situation flags is a name clash under the target.
    struct CvMusicTagStrings {
        CvMusicTagStrings() = default;
        ~CvMusicTagStrings();
        CvMusicTagStrings(const CvMusicTagStrings &) = delete;
        CvMusicTagStrings &operator=(const CvMusicTagStrings &) = delete;

        CV_PSTRING_STRUCT_T strings{};
        CV_DSTRING_SUPPORT_STRUCT_T support{};
    };
    CvMusicTagStrings m_MusicTagStrings;
    CV_KWLIST_STRUCT_T m_DropCandidates{0, 0, 1, nullptr, nullptr};
    std::uint64_t m_nDropSituation = 0;
    static constexpr std::uint64_t kDropNameClash = 0x80000;

    DECLARE_MESSAGE_MAP()

protected:
    // Switches the main frame's work mode (CMainFrame::SetMode).
    virtual void SetFrameMode(int mode, int save);

private:
    // Media kinds and outside programs (corvanedoc_programs.cpp).
    void RefreshManagedKinds();
    void ShowMediaPlayerPane(BOOL show);
    // Music or videos on or off; `other` is the other of the two.
    void ToggleTimedKind(int &kind, int &other);
    static void FreeExternalEditTexts(char **texts);
    void RefreshTabPane();
    // The kinds of the file opener (corvanedoc_open.cpp).
    class CTreeCtrl *FocusMetadataTree(int *slot) const;
    int32_t ParseOpenedText(char *text, class CTreeCtrl *tree, struct CvTreeItem_ *root, int mode, const char16_t *name,
                            uint32_t image, CV_ERROR_STRUCT_T *errors, CV_TAGS_T *tags, void *search,
                            bool compatibility, intptr_t attractorEntry);
    void OpenForStore(const std::u16string &path, std::size_t block, std::size_t limit, int mode, uint32_t image,
                      std::string_view kind);
    void OpenForDisplay(const std::u16string &path, const std::u16string &displayPath, int mode, const char16_t *name,
                        std::string_view kind);
    void OpenForImage(const std::u16string &path, const std::u16string &displayPath, int mode, std::string_view kind);
    void OpenSignatureRequest(const std::u16string &path);
    void AnalyseBeat(const std::u16string &path);
    void RunSavedSearchSummary(const std::u16string &path);
    void OpenGpsTrack(const std::u16string &path);
    void OpenTagSet(const std::u16string &path);
    void OpenPaneArrangement(const std::u16string &path);
    void OpenMediaOrFolder(const std::u16string &path);
    // The writers of the File menu (corvanedoc_files.cpp).
    enum { kWriteBySuffix, kWriteChartLists, kWriteDatabase, kWriteNothing };
    void SaveThroughDialog(int attractor, const char16_t *extension, const char16_t *filter, const char *titleKey,
                           int writer);
    void SaveDatabaseXml(const std::u16string &path);
    void WriteMetadataFile(const std::u16string &path);

    // The current mode's slots; null for no mode.
    int *ModeToolbarMask(int mode);
    int *ModeThumbnailScale(int mode);
    const int *ModeThumbnailScale(int mode) const;

    void ReadSettings();
    void ReadAttractorPaths();
    void ReadLanguages(int first, int last);
    void LookUpLanguageKeywords();
    void ChooseCataloguePaths();
    void ComputeMachineIdentifier();
    // Replaces a catalogue that is missing, empty or not a catalogue with the shipped one; FALSE when the
    // program cannot go on.
    BOOL PrepareCatalogueFile();
    // Takes the IPTC keyword folder out of any equivalence ring.
    void SeparateFoundKeywords();
    void StartQueueThreads();
    void StopThreads();
    // A save of the timer or the exit: a failure is told once per run.
    void SaveCatalogueUntold();
    void SaveActiveTagSetUntold();

    std::thread m_PreloadThread;
    std::thread m_MetadataWriterThread;
    std::thread m_ScanAgentThread;

public:
    // --- Undo list and keyword operations (corvanedoc_keyword_ops.cpp, corvanedoc_tree_ops.cpp) -----------
    // The undo list: keys are entry records, values their kinds (1 item, 2 group begin, 3 group end). It
    // lives in memory only; the entries go with the document.
    struct CvUndoList {
        CvUndoList() = default;
        ~CvUndoList();
        CvUndoList(const CvUndoList &) = delete;
        CvUndoList &operator=(const CvUndoList &) = delete;
        CV_KWLIST_STRUCT_T list{0, 0, 1, nullptr, nullptr};
    };
    CvUndoList m_UndoList;
    // The first entry after the last group done; entries from it to the count are the redo part.
    int m_nUndoPosition = 0;
    // The begin entry of the group being recorded.
    int m_nUndoBeginIndex = 0;
    // Mode 1 records an item at *position (which advances) and performs the change; modes 2 and 3 undo and
    // redo the item at *position, which stays, taking every other argument from the item.
    void ApplyKeywordChange(int *position, int mode, std::uint32_t keyword, std::uint64_t newValue,
                            std::uint64_t secondValue, int operation, int variant);
    // The file pair record of a quick delete of the file (operation 98), for the item to own.
    static std::uint64_t MakeQuickDeleteRecord(const std::u16string &path);
    // The keyword under which a new node may go: the keyword itself when the user owns its vocabulary,
    // else the user's own module of that vocabulary, made on demand as an undoable item of the open group.
    int EnsureOwnedModule(int keyword, std::uint64_t time);

    // --- Undo and redo (corvanedoc_undo.cpp) ------------------------------------------------------------
    // The undo position when the Undo and the Redo menu items were last updated.
    int m_nLastUndoUpdatePosition = 0;
    int m_nLastRedoUpdatePosition = 0;
    // Commands 33156 and 32923: the Edit menu's items carry the verb and the group's description.
    void OnUndo();
    void OnRedo();
    void OnUpdateUndo(CCmdUI *pCmdUI);
    void OnUpdateRedo(CCmdUI *pCmdUI);
    // Replay the group before (Undo) or from (Redo) the undo position, then redraw what its end names.
    void Undo();
    void Redo();
    // Carries out the entries from `from` towards `to` (exclusive) in steps of `step` (+1 or -1) in mode 2
    // (undo) or 3 (redo), with the metadata panes saved once before and rebuilt once after.
    void ReplayUndoEntries(int from, int to, int step, int mode);
    // Clears the TAP pane's tabs and saves and clears the trees of the seven metadata panes into the two
    // tables as RefreshMetadataPanes reads them (a slot stays null for an empty tree).
    void RearrangeMetadataTrees(char ***firstTable, char ***secondTable);
    // Before an operation that cannot be undone: 1 when it may go on (the list was empty, or the user
    // agreed and it is now empty), 0 when the user cancelled. The code is not used.
    int ConfirmFlushUndo(LPCWSTR operation, int code);

    // --- Tag tree rebuild (corvanedoc_rebuild.cpp) --------------------------------------------------------
    // Carries out the redraw code of a group end: reason 1 the group just recorded, 2 just undone, 3 just
    // redone, 4 the pre-undo code of the group about to be undone.
    void RebuildTagTrees(int reason, CV_KWLIST_STRUCT_T *owners);
    // Told the reason and the code of every rebuild that finds a group end (tests count).
    std::function<void(int reason, int code)> m_OnRebuildTagTrees;

    // --- Vocabulary edits (corvanedoc_vocab_edits.cpp) ------------------------------------------------------
    // Deletes the keyword as items of the engine, so that an undo brings it back with its fields, texts and
    // TagSet place. group 1 opens and closes a group of its own; children 1 deletes the children first. The
    // node record is gone after the call, unless the store would not delete the keyword (another owner's tab
    // or button, pointers, a ring): then nothing changes and nothing is recorded.
    void DeleteKeywordUndoable(perTreenode *node, int group, int children);
    // Copies the structured framework into the personal vocabulary (one group) and puts its categories into
    // the TagSet tree (a second group).
    void CopyToPersonalVocabulary();
    // Shows the framework in the All Tags tree with its two branches of discovered tags expanded.
    void GetDiscoveredTagsRoot();
    // Changes the node's type as one group (an empty one when it has the type already).
    void ChangeTagType(perTreenode *node, int type, int unused);
    // Makes parameter tags of the tree's selected items (or of the one item when it is not selected).
    void ConvertToParameterTags(CTreeCtrl *tree, HTREEITEM item, int paramType, int dataType);
    // The summary tab's compartments from the Show...MetaData settings.
    void UpdateSummaryCompartmentMask();
    // Fetches the identity's published vocabulary list and brings the structured framework and the
    // out-of-ten module up to date as one group.
    void LoadStructuredFramework(const char *identity);

    // --- Web identity: the forum session, the account commands and the setup wizard (corvanedoc_account.cpp)
    // The user name of the last successful login (UTF-8); emptied by a failed one.
    std::string m_strLoggedInUser;
    // The session's user name and sealed password, kept while the setup wizard runs.
    std::u16string m_strSavedUserName, m_strSavedPassword;
    // Logs in with the saved credentials, or through the login dialog. Flags: 1 an explicit login, which
    // asks unless the named user's password is saved; 2 the shop instead of the forum. 1 logged in, 2 no
    // connection or the user went on without logging in, else what the dialog returned.
    int LoginWithSavedCredentials(int flags, std::u16string prompt, const char *userName);
    // Logs out of the forum; FALSE when the forum refused (the session stays).
    BOOL Logout();
    // Runs the setup wizard: mode 4 makes a new identity, anything else is the first run. 1 when the user
    // finished it; after Cancel the session has its identity of before back.
    int RunSetupWizard(int mode);
    // The account commands of the Help menu.
    void OnLogin();
    void OnUpdateLogin(CCmdUI *pCmdUI);
    void OnMyAccount();
    // Opens the account page (the profile while a forum session exists, the forum's login page otherwise),
    // never with a session id; what OpenUrl returns.
    int OpenMyAccountPage();
    // Command 33041: logs in with the account named by CV_TEST_LOGIN_USER, CV_TEST_LOGIN_PASSWORD and
    // CV_TEST_LOGIN_PIN and checks the PIN; nothing when one is missing. Nothing it reads is shown or kept.
    void OnTestLogin();
    void OnMyGroup();
    void OnMyPrivateForum();
    void OnSendFeedback();
    void OnCommunityQuestion();
    void OnTutorialVideos();
    void OnTechnicalSupport();
    void OnSwitchIds();
    void OnConfigurationWizard();
    // Redraws the All Tags tree with the structured framework, the TAP interface and the search tree with
    // its counts from a refreshed search context. 1.
    int RedrawAllTrees();
    // Command 33042, the developer's redraw: parse option 1, then the same without refreshing the context.
    void OnRedrawTreesForTest();
    void RedrawTrees(bool refreshContext);

    // --- Published vocabularies (corvanedoc_vocabularies.cpp) ----------------------------------------------
    // The file names of the components the identity has published, and the status word of their listing.
    CV_KWLIST_STRUCT_T m_PublishedVocabularies{0, 0, 1, nullptr, nullptr};
    int m_nPublishedListStatus = 0;
    // The forum's list texts last read (tagged copies): entry 0 the categories, entry 1 the forums.
    CV_KWLIST_STRUCT_T m_ForumCache{0, 0, 1, nullptr, nullptr};
    // Downloads the newest published revision of the root's vocabulary and reads it into the catalogue:
    // 1 loaded, 2 no connection or no login, 0 otherwise.
    int FetchPublishedVocabularies(std::uint32_t root, int unused, LPCWSTR folder, void *unused2);
    // Brings each listed vocabulary up to date: value 0 a local file path, else a namespace URI downloaded
    // (the flag is passed on to the download).
    virtual void UpdateVocabulary(CV_KWLIST_STRUCT_T *list, int unused, const char *unused2, int flag);
    // Installs the vocabulary that a vocabulary identifier picture names; with queryOnly only says whether
    // it could (1) or not (0).
    int InstallVocabularyFromCvsi(std::uint32_t image, int queryOnly, int moduleSelection);
    // Downloads and reads the language pack "<prefixPart>_<prefix>" in the language: 0 done (errors
    // shown), 2 no or a bad language code, -3 a prefix part too long.
    int LoadLanguagePack(int major, const char *prefixPart, const char *prefix, const char *publisher,
                         const char *language, int forumId, int topicId);
    // Command 33383: the search-info pictures and vocabularies published since the last update.
    void OnGetDatabaseUpdates();
    // Removes the keywords (values 1) from the media files that hold them once the user agrees; with no such
    // file the keywords only become deletable. Returns 1.
    int PurgeKeywordsFromFiles(CV_KWLIST_STRUCT_T *keywords, int unused);

    // --- Carrying out a chosen drop (corvanedoc_drop.cpp) -------------------------------------------------
    // Each dragged item is one undo group of the chosen candidate; the TagSet tree and the metadata panes
    // are put back around the changes.
    void ExecuteDrop(perTreenode **placed, std::uint64_t dropTime);
    // One dragged item by the chosen code; true when it left its own tree rebuild behind.
    bool ExecuteDropItem(uintptr_t item, int code, perTreenode *effectiveParent, std::uint64_t dropTime);

    // --- The web search responder: built and destroyed with the document; the program gives it no transport
    CHTTPServer m_HTTPServer;
};

// The process-wide current document: set by the constructor, cleared by the destructor.
CCorvaneDoc *GetCurrentDocument();

// --- The buttons of a TAP tab (corvanedoc_tapbuttons.cpp) ----------------------------------------------------
// The name of the work mode as the user sees it; "Unknown mode" for 10 and numbers above 11.
std::u16string GetModeName(int mode);
// One list button of a TAP tab: its caption (at most 139 characters) into the buffer of kTapCaptionChars,
// its kind code from the state of its metadata item (defaultState without one) and, where it has one, its
// tooltip. A node record whose item is red in the file of the slot (focus slot + 1) gets that slot's mark.
void PrepareListButton(char16_t *caption, const std::u16string &text, int *kind, CTreeCtrl *tree, HTREEITEM item,
                       LPARAM node, int slot, const perTreenode *tabNode, int defaultState, std::u16string *tooltip);
