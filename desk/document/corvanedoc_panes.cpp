// CCorvaneDoc: the docking panes as the View menu and the other panes reach them (show, toggle, check),
// the preview player's play command and the states of its neighbours, and the sound effects. GUI thread.
#include "document/corvanedoc.h"

#include "controls/confirm_changes_dlg.h"
#include "document/catalogue_text.h"
#include "metadata/meta_data_view.h"
#include "pictures/picture_view.h"
#include "pictures/sound_effects_thread.h"
#include "pictures/thumbnail_view.h"
#include "shell/main_frame.h"
#include "tagtrees/tag_prop_view.h"

#include "cvplatform/folders.h"
#include "cvplatform/utf.h"

#include <QDockWidget>

#include <array>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// A pane made by a show or toggle command sits in a window of its own at this rectangle.
constexpr RECT kNewPaneRect{0, 0, 300, 300};

// One row ties a menu command to the id of the docking pane it brings up. The two numbers can be
// equal, as in the row for 675, but usually differ, so a command id must go through the table
// before it is used as a pane id.
struct ShowPaneEntry {
    UINT command;
    int pane;
    // 0 the view is shown and the pane brought forward with the focus, as showing a docking pane does; 1 the
    // view itself takes the focus; 2 only the docking pane is selected.
    int view;
};

// A pane's show command differs from its toggle command: pane 680 is shown by 33276 here and
// toggled by 33081 in `kTogglePanes`. A pane listed only in the other table gets no answer from
// `OnShowPane`.
const ShowPaneEntry kShowPanes[] = {
    {33268, 667, 1}, {33459, 687, 1}, {33265, 212, 0}, {33276, 680, 0}, {33280, 688, 2}, {33266, 231, 0},
    {675, 675, 0},   {33270, 672, 0}, {33277, 681, 0}, {33269, 671, 0}, {33267, 686, 2}, {33278, 684, 0},
    {33273, 678, 0}, {33279, 685, 0}, {679, 679, 0},   {32262, 673, 0},
};

// One row holds what `OnTogglePane` needs to make a missing pane as well as to open or close an
// existing one. The title and the side play no part once the pane exists.
struct TogglePaneEntry {
    UINT command;
    int pane;
    // The title a pane made here gets: a plain text, or a catalogue key when `titleIsKey`; null for none.
    const char *title;
    // Decides between a lookup with `cvtext::Label` and a plain UTF-8 conversion; a key marked
    // false would appear in the title bar as its whole slash-separated path.
    bool titleIsKey;
    XTPDockingPaneDirection side;
};

// `OnTogglePane` and `OnUpdateTogglePane` both search this table, so one row gives a command its
// action and its check mark. Command ids must stay unique, because the search stops at the first
// match.
const TogglePaneEntry kTogglePanes[] = {
    {33182, 212, "Properties", false, xtpPaneDockBottom},
    {663, 663, "Search", false, xtpPaneDockBottom},
    {672, 672, "Metadata", false, xtpPaneDockBottom},
    {667, 667, "Messages/Panes/TAP Interface/Title/TAP Interface", true, xtpPaneDockBottom},
    {673, 673, "Thumbstrip", false, xtpPaneDockBottom},
    {33110, 684, "Statistics", false, xtpPaneDockBottom},
    {671, 671, "Messages/Panes/PictureView/Title/Preview", true, xtpPaneDockBottom},
    {33141, 687, "Organize", false, xtpPaneDockBottom},
    {33081, 680, "Tag Tree", false, xtpPaneDockBottom},
    {33082, 679, "Active Tags", false, xtpPaneDockBottom},
    {33083, 681, "Metadata Tree", false, xtpPaneDockBottom},
    {33084, 678, "Tag Bag", false, xtpPaneDockRight},
    {33115, 685, "Tag Set", false, xtpPaneDockRight},
    {686, 686, "Search", false, xtpPaneDockLeft},
    {33434, 145, "Browser", false, xtpPaneDockBottom},
    {33080, 675, nullptr, false, xtpPaneDockBottom},
    {688, 688, "Help", false, xtpPaneDockBottom},
    {231, 231, "Import", false, xtpPaneDockBottom},
    {33470, 33470, "Kardle Files", false, xtpPaneDockBottom},
};

// Must match a command in `kTogglePanes`, or `OnGuidance` finds no row and does nothing.
constexpr UINT kGuidanceToggle = 688;
// Where the Organize pane floats: this far right of and below the main window's corner, at this size.
constexpr int kOrganizeOffset = 20;
// With the main window's corner at (100, 50), the pane's rectangle runs from (120, 70) to (570,
// 520).
constexpr int kOrganizeSize = 450;

// Compared with the command, not the pane id: this toggle works on pane 212, and showing that pane
// by another command does not fill in the properties.
constexpr UINT kTagPropertiesToggle = 33182;

const TogglePaneEntry *FindToggle(UINT command) {
    for (const TogglePaneEntry &entry : kTogglePanes)
        if (entry.command == command)
            return &entry;
    return nullptr;
}

// The low byte of the sound mask indexes this array and the names are folder names on disk, so
// reordering it changes the theme a given mask selects.
const char16_t *const kThemes[] = {u"Classic", u"Futuristic", u"Comical", u"Cartoon", u"Custom"};
// `PlaySoundEffect` takes an index into this array; moving an entry changes the sound its callers
// get.
const char16_t *const kEffects[] = {u"Whack.wav", u"Commit.wav", u"ChangeTab.wav", u"UnWhack.wav",
                                    u"Pin.wav",   u"UnPin.wav",  u"Invalid.wav"};
// This bit lies above the low byte that holds the theme, so switching sounds off can leave the
// theme number intact.
constexpr int kSoundEffectsOn = 0x10000000;

// Yields null both for a null frame and for a frame of another class, so callers need a single
// test.
CMainFrame *MainFrameOf(CFrameWnd *frame) {
    return dynamic_cast<CMainFrame *>(frame);
}

// Makes the pane the frame does not have, docked at the side, then shows it floating.
CXTPDockingPane *MakeFloatingPane(CMainFrame &frame, int id, XTPDockingPaneDirection side) {
    CCvPaneManager &panes = frame.GetPaneManager();
    // The frame gets the first chance to supply the pane. Only when it returns null is a plain
    // pane created, and `side` matters only in that case.
    CXTPDockingPane *pane = frame.CreateOnDemandPane(id);
    if (!pane)
        pane = panes.CreatePane(static_cast<UINT>(id), kNewPaneRect, side, nullptr);
    if (!pane)
        return nullptr;
    panes.ShowPane(pane);
    panes.FloatPane(pane, kNewPaneRect);
    return pane;
}

} // namespace

// `bToggle` matters only for a pane that is already open: it closes the pane, while a plain show
// leaves it alone and does not move the focus. A closed pane is reopened either way, and a missing
// one is made without a title being set here.
void CCorvaneDoc::ShowPane(int nPaneId, BOOL bToggle) {
    CMainFrame *frame = MainFrameOf(m_pMainFrame);
    if (!frame)
        return;
    CCvPaneManager &panes = frame->GetPaneManager();
    if (CXTPDockingPane *pane = panes.FindPane(nPaneId)) {
        if (!pane->IsClosed()) {
            if (bToggle)
                panes.ClosePane(pane);
            return;
        }
        panes.ShowPane(pane);
        if (QWidget *child = pane->GetChild())
            child->setFocus();
        return;
    }
    MakeFloatingPane(*frame, nPaneId, xtpPaneDockBottom);
}

// Unlike `ShowPane`, this does not make a missing pane; it returns. An existing one is retitled
// and floated again on every call, so a position the user gave it is not kept.
void CCorvaneDoc::ShowOrganizePane() {
    CMainFrame *frame = MainFrameOf(m_pMainFrame);
    CXTPDockingPane *pane = frame ? frame->GetPaneManager().FindPane(kPaneOrganizeFiles) : nullptr;
    if (!pane)
        return;
    pane->SetTitle(u"Organize");
    CCvPaneManager &panes = frame->GetPaneManager();
    panes.ShowPane(pane);
    RECT window{};
    // Read at each call, so the floating position follows wherever the main window is now.
    frame->GetWindowRect(&window);
    const LONG left = window.left + kOrganizeOffset, top = window.top + kOrganizeOffset;
    panes.FloatPane(pane, RECT{left, top, left + kOrganizeSize, top + kOrganizeSize});
}

void CCorvaneDoc::OnShowOrganizePane() {
    ShowOrganizePane();
}

void CCorvaneDoc::OnGuidance() {
    OnTogglePane(kGuidanceToggle);
}

// Works only on panes the frame already has: it neither creates nor closes one. An unknown
// command, a missing frame and a missing pane all end in the same early return.
void CCorvaneDoc::OnShowPane(UINT nID) {
    CMainFrame *frame = MainFrameOf(m_pMainFrame);
    const ShowPaneEntry *entry = nullptr;
    for (const ShowPaneEntry &e : kShowPanes)
        if (e.command == nID)
            entry = &e;
    CXTPDockingPane *pane = frame && entry ? frame->GetPaneManager().FindPane(entry->pane) : nullptr;
    if (!pane)
        return;
    // Mode 2 leaves `view` null, which skips both the showing and the focus below. Modes 0 and 1
    // take the same steps here.
    QWidget *view = entry->view != 2 ? pane->GetChild() : nullptr;
    if (view && !view->isVisible())
        view->show();
    frame->GetPaneManager().ShowPane(pane);
    // The focus is set last, so it ends on the view even if showing the pane moved it.
    if (view)
        view->setFocus();
}

// An open pane is closed, a closed one reopened with the title it has, and a missing one made
// floating with the title from its row.
void CCorvaneDoc::OnTogglePane(UINT nID) {
    CMainFrame *frame = MainFrameOf(m_pMainFrame);
    const TogglePaneEntry *entry = FindToggle(nID);
    if (!frame || !entry)
        return;
    CCvPaneManager &panes = frame->GetPaneManager();
    // Becomes true only when the pane was reopened or made, so closing the tag properties does not
    // load them again.
    bool shown = false;
    if (CXTPDockingPane *pane = panes.FindPane(entry->pane)) {
        if (!pane->IsClosed()) {
            panes.ClosePane(pane);
        } else {
            panes.ShowPane(pane);
            shown = true;
        }
    } else if (CXTPDockingPane *made = MakeFloatingPane(*frame, entry->pane, entry->side)) {
        if (entry->title)
            made->SetTitle(entry->titleIsKey ? cvtext::Label(entry->title).c_str()
                                             : cvplat::Utf8ToUtf16(entry->title).c_str());
        shown = true;
    }
    if (shown && nID == kTagPropertiesToggle && m_pTagPropView)
        m_pTagPropView->ShowNodeProperties(0, 2, 0, 0);
}

// A command without a row, a missing pane and a closed pane all come out unchecked, which matches
// what `OnTogglePane` would do next: open rather than close.
void CCorvaneDoc::OnUpdateTogglePane(CCmdUI *pCmdUI) {
    CMainFrame *frame = MainFrameOf(m_pMainFrame);
    const TogglePaneEntry *entry = FindToggle(pCmdUI->m_nID);
    CXTPDockingPane *pane = frame && entry ? frame->GetPaneManager().FindPane(entry->pane) : nullptr;
    pCmdUI->SetCheck(pane && !pane->IsClosed() ? 1 : 0);
}

// One command both pauses and plays. While playing it pauses and returns; otherwise it may first
// fill the player from the default playlist, then starts the current file.
void CCorvaneDoc::OnPlayMedia() {
    CPictureView *view = m_pPictureView;
    if (!view)
        return;
    CMediaPlayer &player = view->m_MediaPlayer;
    // The state is a set of bits, so it is masked, whereas the mute state in `OnUpdateMute` is
    // compared as a whole value.
    if (player.GetState() & CMediaPlayer::kPlaying) {
        player.Pause();
        view->m_FocusImage.SetPause(1);
        return;
    }
    // The question comes up only when the player has no file and the document has a playlist. Once
    // a first file is set below, the next press goes straight to playing.
    if (player.m_strCurrentFile.empty() && !m_strPlayList.empty()) {
        CConfirmChangesDlg ask(m_pMainFrame);
        ask.m_bHideCheckBox = TRUE;
        ask.m_strTitle = cvtext::Label("Messages/App Usage/Next Steps/Play Music/Title/Play Music");
        ask.m_strQuestion = cvtext::Help("Messages/App Usage/Next Steps/Play Music/Message/Text as Help/No music file "
                                         "has been selected. Do you want to play music from the default playlist?");
        if (ask.DoModal() != IDOK)
            return;
        // Reached only after the user agrees, so a refusal leaves the player's list as it was. The
        // old list is emptied before the document's playlist is split into it.
        player.ClearPlaylist();
        CThumbnailView::SplitList(m_strPlayList, player.m_Playlist);
        if (!player.m_Playlist.empty())
            player.m_strCurrentFile = player.m_Playlist.front();
        m_bPlayingFromPlayList = 1;
    }
    // The pause mark is lifted only if playing really began.
    if (player.PlayFile())
        view->m_FocusImage.SetPause(0);
}

void CCorvaneDoc::OnUpdatePlayMedia(CCmdUI *pCmdUI) {
    pCmdUI->SetCheck(m_pPictureView && (m_pPictureView->m_MediaPlayer.GetState() & CMediaPlayer::kPlaying) ? 1 : 0);
}

void CCorvaneDoc::OnUpdateMute(CCmdUI *pCmdUI) {
    pCmdUI->SetCheck(m_pPictureView && m_pPictureView->m_MediaPlayer.GetMuteState() == CMediaPlayer::kMuted ? 1 : 0);
}

void CCorvaneDoc::OnUpdateTagSubregion(CCmdUI *pCmdUI) {
    pCmdUI->SetCheck(subregionMode ? 1 : 0);
}

// This and `OnUpdateRestrictPortrait` read the same flag in opposite senses, so exactly one of the
// two is checked.
void CCorvaneDoc::OnUpdateRestrictLandscape(CCmdUI *pCmdUI) {
    pCmdUI->SetCheck(cropTracker.m_landscape ? 1 : 0);
}

void CCorvaneDoc::OnUpdateRestrictPortrait(CCmdUI *pCmdUI) {
    pCmdUI->SetCheck(cropTracker.m_landscape ? 0 : 1);
}

// Empties whichever of the views exist, then the status pane; no folder or file list is loaded
// again here.
void CCorvaneDoc::RefreshViews() {
    if (m_pPictureView)
        m_pPictureView->ResetSlots(TRUE);
    if (m_pThumbnailView)
        m_pThumbnailView->ClearThumbstrip();
    if (m_pMetaDataView)
        m_pMetaDataView->ClearChart();
    ClearStatusPane2(0, 0);
}

// With mask 0x10000002 and index 1, sounds are on and the theme is 2, which gives
// Effects/Comical/Commit.wav. An index outside the array or a mask without the on bit does
// nothing.
void CCorvaneDoc::PlaySoundEffect(int nIndex, int bPreload) {
    const int mask = m_nSoundEffectsMask;
    if (nIndex < 0 || nIndex >= static_cast<int>(std::size(kEffects)) || !(mask & kSoundEffectsOn))
        return;
    const std::size_t theme = static_cast<std::size_t>(mask & 0xFF);
    // A theme number past the array falls back to the first theme: a low byte of 9 gives
    // "Classic".
    const fs::path relative = fs::path("Effects") /
                              cvplat::Utf16ToUtf8(kThemes[theme < std::size(kThemes) ? theme : 0]) /
                              cvplat::Utf16ToUtf8(kEffects[nIndex]);
    // A user's own sound of the same name wins over the shipped one.
    std::error_code ec;
    fs::path path = cvplat::UserDataFolder() / relative;
    if (!fs::is_regular_file(path, ec))
        path = fs::path(cvplat::Utf16ToUtf8(m_strInstallFolder)) / relative;
    // Preloading opens the file and asks for one byte without playing anything; a missing file
    // merely leaves the stream in a failed state.
    if (bPreload) {
        std::ifstream file(path, std::ios::binary);
        file.get();
        return;
    }
    // The effect's own thread plays it: the caller goes on at once.
    if (m_pSoundEffectsThread)
        m_pSoundEffectsThread->Play(cvplat::Utf8ToUtf16(path.string()));
}
