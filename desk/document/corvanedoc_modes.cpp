// CCorvaneDoc: the per-mode look of the main window (tool bar masks, command-bar profiles, thumbnail
// scales) and the arrangement commands.
#include "document/corvanedoc.h"

#include "document/work_modes.h"
#include "pictures/picture_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "res/active_tree_commands.h"
#include "res/resources.h"
#include "res/tag_tree_commands.h"
#include "shell/main_frame.h"
#include "shell/pane_arrangement_file.h"
#include "tagging/tabview.h"
#include "tagging/tag_set_view.h"
#include "tagtrees/active_tree_view.h"

#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/messages.h"
#include "cvstore/tree_presentation.h"

#include <QToolBar>

namespace {

// The bits of a tool bar mask, by tool bar resource.
struct MaskBit {
    int bit;
    UINT bar;
};

// Both RestoreModeToolbars and SaveModeCommandBars walk this table, so a bar left out of it is
// neither stored nor switched with the mode. A mask is the sum of the bits of the shown bars: 0x45
// is 0x1 + 0x4 + 0x40, the modes, filter and navigation bars. The bit 0x10 belongs to no bar; it
// is ignored on restore and is gone after the next save. Stored masks depend on these values, so
// an existing bit must keep its bar.
const MaskBit kMaskBits[] = {
    {0x1, IDR_MODES_TOOLBAR},        {0x2, IDR_ENJOY_TOOLBAR},  {0x4, IDR_FILTER_TOOLBAR},
    {0x8, IDR_EXTERNAL_APP_TOOLBAR}, {0x20, IDR_MEDIA_TOOLBAR}, {0x40, IDR_NAVIGATION_TOOLBAR},
};

constexpr char16_t kArrangementFilter[] = u"Corvane Pane Arrangement(*.cvpa)|*.cvpa|All files (*.*)|*.*|";
// The same slot gives the file dialog its first folder and takes the chosen path after a
// successful save, so the next dialog starts from there.
constexpr int kArrangementFolderAttractor = 8;

// Gives null both for a null frame and for a frame of another class, so each caller has to test
// the result before using it.
CMainFrame *MainFrameOf(CFrameWnd *frame) {
    return dynamic_cast<CMainFrame *>(frame);
}

// A command whose handler takes its id.
#define CV_ON_COMMAND_ID(id, fn) ON_COMMAND_RANGE(id, id, fn)

} // namespace

// The entries are searched from the top and the first one that matches an id takes it, so a range
// must not cover an id that another entry further down is meant to handle. Plain ON_COMMAND
// handlers get no argument; handlers that serve several ids, such as SetWorkMode, OnShowPane and
// OnTogglePane, go in through range entries, even for a single id, because only those pass the id
// on. A new toggle command needs its own update entry as well.
BEGIN_MESSAGE_MAP(CCorvaneDoc, CDocument)
ON_COMMAND(1684, OnAddFolderToLibrary)
ON_COMMAND(33449, OnLoadPaneArrangement)
ON_COMMAND(33049, OnSavePaneArrangement)
ON_COMMAND_RANGE(33202, 33208, SetWorkMode)
CV_ON_COMMAND_ID(33439, SetWorkMode)
ON_COMMAND(33006, OnRestoreModeDefault)
ON_COMMAND(1676, OnFilesFromRemovableMedia)
// Media kinds and the outside editor.
ON_COMMAND(33089, OnShowPhotoFiles)
ON_COMMAND(33090, OnShowMusicFiles)
ON_COMMAND(33260, OnShowVideoFiles)
ON_COMMAND(33118, OnLaunchApplication)
ON_COMMAND(33120, OnRefreshThumbStrip)
// Panes: they come before the frame's own show commands of 663-689.
CV_ON_COMMAND_ID(33268, OnShowPane)
CV_ON_COMMAND_ID(33459, OnShowPane)
CV_ON_COMMAND_ID(33265, OnShowPane)
CV_ON_COMMAND_ID(33276, OnShowPane)
CV_ON_COMMAND_ID(33280, OnShowPane)
CV_ON_COMMAND_ID(33266, OnShowPane)
CV_ON_COMMAND_ID(675, OnShowPane)
CV_ON_COMMAND_ID(33270, OnShowPane)
CV_ON_COMMAND_ID(33277, OnShowPane)
CV_ON_COMMAND_ID(33269, OnShowPane)
CV_ON_COMMAND_ID(33267, OnShowPane)
CV_ON_COMMAND_ID(33278, OnShowPane)
CV_ON_COMMAND_ID(33273, OnShowPane)
CV_ON_COMMAND_ID(33279, OnShowPane)
CV_ON_COMMAND_ID(679, OnShowPane)
CV_ON_COMMAND_ID(32262, OnShowPane)
CV_ON_COMMAND_ID(33182, OnTogglePane)
CV_ON_COMMAND_ID(663, OnTogglePane)
ON_COMMAND_RANGE(671, 673, OnTogglePane)
CV_ON_COMMAND_ID(667, OnTogglePane)
CV_ON_COMMAND_ID(33110, OnTogglePane)
CV_ON_COMMAND_ID(33141, OnTogglePane)
ON_COMMAND_RANGE(33080, 33084, OnTogglePane)
CV_ON_COMMAND_ID(33115, OnTogglePane)
CV_ON_COMMAND_ID(686, OnTogglePane)
CV_ON_COMMAND_ID(33434, OnTogglePane)
ON_UPDATE_COMMAND_UI(33182, OnUpdateTogglePane)
ON_UPDATE_COMMAND_UI(663, OnUpdateTogglePane)
ON_UPDATE_COMMAND_UI(671, OnUpdateTogglePane)
ON_UPDATE_COMMAND_UI(672, OnUpdateTogglePane)
ON_UPDATE_COMMAND_UI(673, OnUpdateTogglePane)
ON_UPDATE_COMMAND_UI(667, OnUpdateTogglePane)
ON_UPDATE_COMMAND_UI(33110, OnUpdateTogglePane)
ON_UPDATE_COMMAND_UI(33141, OnUpdateTogglePane)
ON_UPDATE_COMMAND_UI(33080, OnUpdateTogglePane)
ON_UPDATE_COMMAND_UI(33081, OnUpdateTogglePane)
ON_UPDATE_COMMAND_UI(33082, OnUpdateTogglePane)
ON_UPDATE_COMMAND_UI(33083, OnUpdateTogglePane)
ON_UPDATE_COMMAND_UI(33084, OnUpdateTogglePane)
ON_UPDATE_COMMAND_UI(33115, OnUpdateTogglePane)
ON_UPDATE_COMMAND_UI(686, OnUpdateTogglePane)
ON_UPDATE_COMMAND_UI(33434, OnUpdateTogglePane)
// The Help, Import and Kardle Files panes; two file commands of the Organize pane.
ON_COMMAND(688, OnGuidance)
CV_ON_COMMAND_ID(231, OnTogglePane)
CV_ON_COMMAND_ID(33470, OnTogglePane)
ON_UPDATE_COMMAND_UI(688, OnUpdateTogglePane)
ON_UPDATE_COMMAND_UI(231, OnUpdateTogglePane)
ON_UPDATE_COMMAND_UI(33470, OnUpdateTogglePane)
// The developer's tree redraw; no menu carries it.
ON_COMMAND(33042, OnRedrawTreesForTest)
ON_COMMAND(33137, OnShowOrganizePane)
ON_COMMAND(33139, OnShowOrganizePane)
// The preview's player and its neighbours.
ON_COMMAND(1672, OnPlayMedia)
ON_UPDATE_COMMAND_UI(1672, OnUpdatePlayMedia)
ON_UPDATE_COMMAND_UI(1675, OnUpdateMute)
ON_UPDATE_COMMAND_UI(1659, OnUpdateTagSubregion)
ON_UPDATE_COMMAND_UI(1661, OnUpdateRestrictLandscape)
ON_UPDATE_COMMAND_UI(1664, OnUpdateRestrictPortrait)
// Picture view, player and thumbstrip commands (corvanedoc_view_commands.cpp).
CV_ON_COMMAND_ID(1700, OnViewCommand)
CV_ON_COMMAND_ID(123, OnViewCommand)
CV_ON_COMMAND_ID(1509, OnViewCommand)
CV_ON_COMMAND_ID(1658, OnViewCommand)
ON_COMMAND_RANGE(1654, 1655, OnViewCommand)
CV_ON_COMMAND_ID(1662, OnViewCommand)
CV_ON_COMMAND_ID(1665, OnViewCommand)
CV_ON_COMMAND_ID(1661, OnViewCommand)
CV_ON_COMMAND_ID(1664, OnViewCommand)
ON_COMMAND_RANGE(33095, 33099, OnViewCommand)
ON_COMMAND_RANGE(33104, 33108, OnViewCommand)
CV_ON_COMMAND_ID(1659, OnViewCommand)
ON_COMMAND_RANGE(1669, 1670, OnViewCommand)
ON_COMMAND_RANGE(1673, 1675, OnViewCommand)
ON_COMMAND_RANGE(33132, 33133, OnViewCommand)
ON_COMMAND(1671, OnStopPlaying)
ON_COMMAND(33122, OnPreviousFile)
ON_COMMAND(33123, OnNextFile)
ON_COMMAND(33127, OnDone)
ON_COMMAND(33142, OnBackupSelected)
ON_COMMAND(33140, OnDeleteSelected)
ON_COMMAND(1681, OnDeleteSelected)
ON_COMMAND(33161, OnBackup)
ON_COMMAND(33164, OnBackup)
ON_COMMAND(33163, OnVerifyBackup)
ON_COMMAND(32995, OnOptions)
// Tagging commands (corvanedoc_tagging.cpp).
ON_COMMAND(CTabView::ID_COMMIT, OnCommitFocusFile)
ON_COMMAND(ID_MOVE_FOCUS_TO_END, OnMoveFocusToEnd)
ON_COMMAND(CTabView::ID_PREVIOUS_TAB, OnPreviousTab)
ON_COMMAND(CTabView::ID_NEXT_TAB, OnNextTab)
ON_COMMAND(ID_SAME_TAGS_AS_LAST_FILE, OnApplySameTagsAsLastFile)
ON_COMMAND(ID_SAME_TAGS_TO_TAB, OnApplySameTagsToTab)
// The undo list.
ON_COMMAND(ID_EDIT_UNDO, OnUndo)
ON_COMMAND(ID_EDIT_REDO, OnRedo)
ON_UPDATE_COMMAND_UI(ID_EDIT_UNDO, OnUpdateUndo)
ON_UPDATE_COMMAND_UI(ID_EDIT_REDO, OnUpdateRedo)
ON_COMMAND(ID_EDIT_COPY, OnEditCopy)
ON_COMMAND(ID_EDIT_PASTE, OnEditPaste)
ON_COMMAND(ID_FIND_KEYWORD, OnFindKeyword)
ON_UPDATE_COMMAND_UI(123, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI(1700, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI(1654, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI(1655, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI(1662, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI(1665, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI(33095, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI(33096, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI(33097, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI(33098, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI(33099, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI(33104, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI(33105, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI(33106, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI(33107, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI(33108, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI(33089, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI(33090, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI(33260, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI(33006, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI(33132, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI(33133, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI(32793, OnUpdateViewCommand)
ON_UPDATE_COMMAND_UI(33127, OnUpdateViewCommand)
// The web identity's account and help commands (corvanedoc_account.cpp) and the database updates.
ON_COMMAND(ID_LOGIN, OnLogin)
ON_UPDATE_COMMAND_UI(ID_LOGIN, OnUpdateLogin)
ON_COMMAND(ID_MY_ACCOUNT, OnMyAccount)
ON_COMMAND(ID_MY_GROUP, OnMyGroup)
ON_COMMAND(ID_MY_PRIVATE_FORUM, OnMyPrivateForum)
ON_COMMAND(ID_SEND_FEEDBACK, OnSendFeedback)
ON_COMMAND(ID_COMMUNITY_QUESTION, OnCommunityQuestion)
ON_COMMAND(ID_TUTORIAL_VIDEOS, OnTutorialVideos)
ON_COMMAND(ID_TECHNICAL_SUPPORT, OnTechnicalSupport)
ON_COMMAND(ID_SWITCH_IDS, OnSwitchIds)
ON_COMMAND(ID_CONFIGURATION_WIZARD, OnConfigurationWizard)
ON_COMMAND(ID_GET_DATABASE_UPDATES, OnGetDatabaseUpdates)
ON_COMMAND(ID_TEST_LOGIN, OnTestLogin)
// The File menu (corvanedoc_files.cpp).
ON_COMMAND(ID_FILE_OPEN, OnFileOpen)
ON_COMMAND(ID_IMPORT_LANGUAGE_PACK, ImportLanguagePack)
ON_COMMAND(ID_IMPORT_PHOTOSHOP_TAGS, OnImportPhotoshopTags)
ON_COMMAND(cvalltags::ID_IMPORT_VOCABULARY, OnImportVocabulary)
ON_COMMAND(cvcmd::ID_IMPORT_TAGSET, OnImportTagSet)
ON_COMMAND(ID_FILE_SAVE_AS, OnFileSaveAs)
ON_COMMAND(ID_FILE_SAVE, OnFileSave)
ON_COMMAND(ID_SAVE_CURRENT_TAGSET, OnSaveCurrentTagSet)
ON_COMMAND(ID_SAVE_SEARCH_QUERY, OnSaveCurrentSearchQuery)
ON_COMMAND(ID_SAVE_TAG_VOCABULARY, OnSaveTagVocabulary)
ON_COMMAND(ID_SAVE_THUMBSTRIP_LIST, OnSaveThumbStripFileList)
ON_COMMAND(ID_SAVE_CHART_LIST, OnSaveChartList)
ON_COMMAND(ID_SAVE_DATABASE_XML, OnSaveDatabaseAsXml)
ON_COMMAND(ID_IMPORT_PANE_ARRANGEMENT, OnLoadPaneArrangement)
// The Edit menu's delete, greyed as the Preview greys it whichever pane is active.
ON_UPDATE_COMMAND_UI(1681, OnUpdateDeleteSelected)
END_MESSAGE_MAP()

int *CCorvaneDoc::ModeToolbarMask(int mode) {
    // Returns the address of the slot, so the same lookup serves reading in RestoreModeToolbars
    // and writing in SaveModeCommandBars. A mode without a slot gives null, and both callers then
    // leave the bars and masks as they are.
    switch (mode) {
    case kModeSearch:
        return &m_nSearchModeToolbarMask;
    case kModeSelectiveTag:
        return &m_nTagModeToolbarMask;
    case kModeBatchTag:
        return &m_nBatchTagModeToolbarMask;
    case kModeSingleTag:
        return &m_nSingleTagModeToolbarMask;
    case kModeOrganize:
        return &m_nOrganizeModeToolbarMask;
    case kModeImport:
        return &m_nImportModeToolbarMask;
    case kModeMigrateTags:
        return &m_nMigratetagsModeToolbarMask;
    case kModeManageTags:
        return &m_nTagManagementModeToolbarMask;
    case kModeCustom:
        return &m_nCustomModeToolbarMask;
    case kModeKardle:
        return &m_nKardleModeToolbarMask;
    default:
        return nullptr;
    }
}

// Unlike the tool bar masks, the scales are partly shared: a scale stored in Single Tag is also
// the one found in Selective Tag, Organize, Migrate Tags and Manage Tags. Null means that the mode
// has no slot.
const int *CCorvaneDoc::ModeThumbnailScale(int mode) const {
    switch (mode) {
    case kModeImport:
        return &m_nImportModeThumbNailScaleFactor;
    case kModeKardle:
        return &m_nKardleModeThumbNailScaleFactor;
    case kModeSearch:
        return &m_nSearchModeThumbNailScaleFactor;
    case kModeBatchTag:
        return &m_nBatchTagModeThumbNailScaleFactor;
    case kModeCustom:
        return &m_nCustomModeThumbNailScaleFactor;
    case kModeSelectiveTag:
    case kModeSingleTag:
    case kModeOrganize:
    case kModeMigrateTags:
    case kModeManageTags:
        // One slot for all the tagging modes.
        return &m_nTagModeThumbNailScaleFactor;
    default:
        return nullptr;
    }
}

// Goes through the const overload so that the mapping from mode to slot stands in one place.
// Casting the const away is allowed because this object is itself not const here.
int *CCorvaneDoc::ModeThumbnailScale(int mode) {
    return const_cast<int *>(static_cast<const CCorvaneDoc *>(this)->ModeThumbnailScale(mode));
}

void CCorvaneDoc::RestoreModeToolbars() {
    CMainFrame *frame = MainFrameOf(m_pMainFrame);
    // Migrate Tags keeps the bars of the mode it was entered from; Organize shows the Import bars.
    const int *mask = m_nWorkMode == kModeMigrateTags ? nullptr
                      : m_nWorkMode == kModeOrganize  ? ModeToolbarMask(kModeImport)
                                                      : ModeToolbarMask(m_nWorkMode);
    // Without a mask nothing is shown or hidden, which is how Migrate Tags keeps the bars it
    // finds.
    if (!frame || !mask)
        return;
    // Each bar in the table is set one way or the other, so no bar stays visible from the mode
    // before. With a mask of 0x3 the modes and enjoy bars are shown and the other four are hidden.
    for (const MaskBit &b : kMaskBits)
        frame->ShowToolBar(b.bar, (*mask & b.bit) ? TRUE : FALSE);
}

// Stores the look under whatever m_nWorkMode holds at the time of the call, so the caller must set
// the mode first. The mask is built anew from the bars on screen, not merged with the old value: a
// bar that was closed loses its bit.
void CCorvaneDoc::SaveModeCommandBars() {
    CMainFrame *frame = MainFrameOf(m_pMainFrame);
    int *mask = ModeToolbarMask(m_nWorkMode);
    if (!frame || !mask)
        return;
    int visible = 0;
    // isHidden is true only for a bar that was itself hidden. isVisible would also be false while
    // the main window is not shown, and would then store every bar as closed.
    for (const MaskBit &b : kMaskBits)
        if (CXTPToolBar *bar = frame->FindToolBar(b.bar); bar && bar->GetToolBar() && !bar->GetToolBar()->isHidden())
            visible |= b.bit;
    *mask = visible;
    // The profile name includes the skill level, so each level keeps its own command-bar layout
    // for a mode, while the mask above is one per mode. The mask is stored even when the frame has
    // no command bars.
    if (CXTPCommandBars *bars = frame->GetCommandBars())
        bars->SaveCommandBars(ModeProfileName(m_nWorkMode, m_nGuiSkillLevel).c_str());
}

// Like SaveModeCommandBars this writes to the slot of the current m_nWorkMode; a mode without a
// slot stores nothing.
void CCorvaneDoc::StoreModeThumbnailScale() {
    if (int *slot = ModeThumbnailScale(m_nWorkMode))
        *slot = m_nThumbScale;
}

// A mode without a slot answers with the scale in use, so the caller always gets a usable value
// and the thumbnails keep their size.
int CCorvaneDoc::GetModeThumbnailScale() const {
    const int *slot = ModeThumbnailScale(m_nWorkMode);
    return slot ? *slot : m_nThumbScale;
}

std::u16string CCorvaneDoc::AskPaneArrangementPath(BOOL bOpen) {
    const char *title = bOpen ? "Messages/Dialogs/File/Open Pane Arrangement/Titles/Open a pane arrangement file"
                              : "Messages/Dialogs/File/Save Pane Arrangement/Titles/Save a pane arrangement file";
    // Only saving asks before overwriting. The extension u"cvpa" is the dialog's default one and
    // agrees with the suffix by which CvFileOpen recognises a pane arrangement.
    CFileDialog dialog(bOpen, u"cvpa", nullptr, bOpen ? 0 : OFN_OVERWRITEPROMPT, kArrangementFilter, m_pMainFrame);
    dialog.m_initialDir = AttractorFolder(kArrangementFolderAttractor);
    dialog.m_title = CvDb_GetCVAP(CV_MSG_LABEL, title);
    // An empty path stands for a cancelled dialog; both callers test for it before they touch a
    // file.
    return dialog.DoModal() == IDOK ? dialog.GetPathName() : std::u16string();
}

void CCorvaneDoc::OnLoadPaneArrangement() {
    CMainFrame *frame = MainFrameOf(m_pMainFrame);
    if (!frame)
        return;
    const std::u16string path = AskPaneArrangementPath(TRUE);
    if (!path.empty()) {
        const std::optional<std::string> layout = ReadPaneArrangement(cvplat::Utf16ToUtf8(path));
        // The mode fields change only after the file was read and the frame accepted the layout. A
        // cancelled dialog or a failed load therefore leaves the current mode, the previous mode
        // and the remembered layout path alone.
        if (layout && frame->LoadPaneLayout(*layout)) {
            // The old mode has to be copied before the next line overwrites it.
            m_nPrevWorkMode = m_nWorkMode;
            m_nWorkMode = kModeCustom;
            m_strLastCustomLayout = path;
        }
    }
    // The flag is raised whatever the outcome was, also after a cancelled dialog.
    if (m_pPictureView)
        m_pPictureView->m_bRelayout = 1;
}

void CCorvaneDoc::OnSavePaneArrangement() {
    CMainFrame *frame = MainFrameOf(m_pMainFrame);
    if (!frame)
        return;
    const std::u16string path = AskPaneArrangementPath(FALSE);
    if (path.empty())
        return;
    // The path is remembered, both as the last custom layout and as the dialog's next starting
    // place, only when the file was really written. Saving does not change the work mode.
    if (frame->WriteLayoutFile(path, TRUE)) {
        m_strLastCustomLayout = path;
        SetAttractorPath(kArrangementFolderAttractor, path.c_str());
    }
}

// Gives the look now on screen to the mode that the command names; it does not bring up that
// mode's stored look. With Search current and the command of Batch Tag, m_nPrevWorkMode becomes
// Search, m_nWorkMode becomes Batch Tag, and the bars visible at that moment go into
// m_nBatchTagModeToolbarMask, the scale into the Batch Tag slot.
void CCorvaneDoc::SetWorkMode(UINT nID) {
    int target = -1;
    // The loop ends at kModeKardle, so a mode with a higher number would not be found.
    // FindWorkMode may return null for a number without an entry, hence the test. An id that
    // matches no entry leaves target at -1 and nothing is changed.
    for (int mode = 0; mode <= kModeKardle; ++mode)
        if (const WorkMode *entry = FindWorkMode(mode); entry && entry->applyCommand == nID)
            target = mode;
    CMainFrame *frame = MainFrameOf(m_pMainFrame);
    if (target < 0 || !frame)
        return;
    m_nPrevWorkMode = m_nWorkMode;
    // This must come before the saves below: the bars and the thumbnail scale are stored under
    // m_nWorkMode, and in the other order they would overwrite the slots of the mode being left.
    m_nWorkMode = target;
    SaveModeCommandBars();
    StoreModeThumbnailScale();
    SaveTagSetIfChanged();
    frame->SavePaneArrangement(TRUE);
}

void CCorvaneDoc::SaveTagSetIfChanged() {
    if (!CvDb_WasActiveTreeChanged() || !m_pActiveTreeView || !m_pTagSetView)
        return;
    CTreeCtrl &tree = m_pActiveTreeView->m_TreeCtrl;
    const HTREEITEM first = tree.GetRootItem();
    // A tree that has no root, or a root without children, is not saved, so an emptied tree does
    // not trigger the automatic save.
    if (first && tree.GetChildItem(first))
        m_pTagSetView->SaveTagSetAuto();
}

void CCorvaneDoc::SwitchPaneGroupForMode() {
    CMainFrame *frame = MainFrameOf(m_pMainFrame);
    if (!frame)
        return;
    auto visible = [frame](int button) { return frame->IsModeButtonVisible(button) != FALSE; };
    // The frame's own mode commands, so that each switch does what its button does.
    auto run = [frame](int mode) { frame->SendMessage(WM_COMMAND, FindWorkMode(mode)->command, 0); };
    // Moves on to the next tagging mode whose button is visible. Button 1 goes with Batch Tag, 2
    // with Selective Tag and 3 with Single Tag. SendMessage returns only after the frame has
    // handled the command, so whatever follows run() already sees the new mode. run() uses the
    // table entry without a test, so it may be given only modes that FindWorkMode knows.
    switch (m_nWorkMode) {
    case kModeSelectiveTag:
        // Selective Tag prefers Single Tag, then Batch Tag, and stays where it is when neither
        // button is visible.
        if (visible(3)) {
            run(kModeSingleTag);
            // Item 0 exists only in a list that has files, so the count is tested first. The
            // picture slots are reset before the selection is made; the other way round the reset
            // would follow the new selection.
            if (m_pThumbsList && m_pThumbsList->GetFileCount() > 0) {
                if (m_pPictureView)
                    m_pPictureView->ResetSlots(TRUE);
                m_pThumbsList->SetItemSelection(0, 0, 3, 1);
            }
        } else if (visible(1)) {
            run(kModeBatchTag);
        }
        break;
    case kModeBatchTag:
        if (visible(2))
            run(kModeSelectiveTag);
        else if (visible(3))
            run(kModeSingleTag);
        break;
    case kModeSingleTag:
    case kModeImport:
        // Batch Tag comes first. Single Tag is run only when its button is the sole visible one of
        // the three; in all other cases Selective Tag is run, even with no button visible. With 1
        // hidden and both 2 and 3 visible the result is Selective Tag.
        if (visible(1))
            run(kModeBatchTag);
        else if (!visible(2) && visible(3))
            run(kModeSingleTag);
        else
            run(kModeSelectiveTag);
        break;
    default:
        break;
    }
}

void CCorvaneDoc::OnRestoreModeDefault() {
    if (CMainFrame *frame = MainFrameOf(m_pMainFrame))
        frame->LoadModeLayout(-1);
}

void CCorvaneDoc::OnFilesFromRemovableMedia() {
    SetFrameMode(kModeImport, 1);
}
