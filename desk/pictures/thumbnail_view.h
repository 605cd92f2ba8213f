// The ThumbStrip pane: the thumbstrip list with its detail columns, a status text shown in the list's place,
// a bottom bar with the thumbnail size slider, and the back and forward history of what the strip showed.
// It opens the clicked item in the preview and starts the two slideshows.
#pragma once

#include "cvplatform/utf.h"
#include "cvplatformgui/docking.h"
#include "cvplatformgui/popups.h"
#include "cvplatformgui/simple_controls.h"
#include "pictures/thumbs_list_ctrl.h"
#include "vocabweb/help_form_view.h"

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

class CThumbnailView : public CHelpFormView {
public:
    // The pane's controls: the strip, the status text and the size slider.
    static constexpr UINT kListId = 1021;
    static constexpr UINT kStatusTextId = 1863;
    static constexpr UINT kSliderId = 1717;
    // History commands, the strip's item commands and the view switch.
    static constexpr UINT ID_HISTORY_BACK = 33397;
    static constexpr UINT ID_HISTORY_FORWARD = 33398;
    static constexpr UINT ID_ROTATE_CLOCKWISE = 1509;
    static constexpr UINT ID_ROTATE_COUNTERCLOCKWISE = 1658;
    static constexpr UINT ID_COPY_TAGS = 32842;
    static constexpr UINT ID_PASTE_TAGS = 32844;
    static constexpr UINT ID_LOCK_ITEMS = 32846;
    static constexpr UINT ID_TOGGLE_DETAILS = 33064;
    // The slider's range: its position plus kThumbMinCell is the cell size.
    static constexpr int kSliderMax = 208;
    // The bit of the document's option word that keeps the strip's item tips off.
    static constexpr int kNoStripTips = 4;
    // The bottom bar's height.
    static constexpr int kBarHeight = 20;
    // The time after every file's: the high 32 bits 0x0FFFFFFF, the low ones all set.
    static constexpr std::uint64_t kLatestTime = 0x0FFFFFFFFFFFFFFFULL;

    CThumbnailView() : CHelpFormView(117, "CThumbnailView", &CCorvaneDoc::m_pThumbnailView) {}
    ~CThumbnailView() override;
    // The first one makes the strip, its columns and the bottom bar; later ones do nothing.
    void OnInitialUpdate() override;
    BOOL OnCmdMsg(UINT nID, int nCode, void *pExtra) override;
    CThumbsListCtrl m_wndThumbsList;
    // The strip the pane works on: the document's, which is the pane's own unless it was given another.
    CThumbsListCtrl &Strip() {
        CCorvaneDoc *doc = GetCorvaneDoc();
        return doc && doc->m_pThumbsList ? *doc->m_pThumbsList : m_wndThumbsList;
    }
    const CThumbsListCtrl &Strip() const { return const_cast<CThumbnailView *>(this)->Strip(); }

    // --- Caption and status text ---
    // The docking pane's title: "ThumbStrip - text".
    virtual void SetPaneCaption(LPCWSTR text);
    virtual void SetCaptionText(LPCWSTR text) { SetPaneCaption(text); }
    // show: the text in place of the list; otherwise the list again.
    virtual void ShowStatusText(BOOL show, LPCWSTR text);
    // The text after the pane's title, and the status text while it shows (empty while the list shows).
    std::u16string m_strCaption;
    std::u16string m_strStatusText;

    // --- Loading and history (thumbnail_view_commands.cpp) ---
    // Empties the strip and the preview's slots other than the focus slot.
    virtual void ClearThumbstrip();
    // Shows the folder's files with the file at `focus` as the focus file; the number of files found.
    virtual int LoadFolder(const std::u16string &path, int watchFolderNames = 0, int recursive = 0, int focus = 0);
    // The strip's folder again (a folder load only); without a folder, the Library pane's selected entry.
    void ReloadFolder();
    void OnHistoryBack();
    void OnHistoryForward();
    void OnUpdateHistoryBack(CCmdUI *pCmdUI);
    void OnUpdateHistoryForward(CCmdUI *pCmdUI);
    // The loads of the strip, oldest first, and the one shown.
    std::vector<CThumbHistoryEntry> m_history;
    int m_historyPos = 0;
    // Starts watching the shown folder for changes on disk; the Library pane asks once.
    void CreateDirectoryWatcher();
    // The cached thumbnail of an image, as the strip's thumbnail thread keeps it.
    static std::unique_ptr<cvgui::Picture> RequestThumbnail(std::int32_t imageId, int *width, int *height,
                                                            std::uint64_t *stampTime, int *thumbWidth,
                                                            int *thumbHeight);

    // --- The strip's items (thumbnail_view_commands.cpp) ---
    // Opens the hot item in the preview (a schematic in the browser pane); what the preview answered.
    int OpenSelectedItem();
    // Every item is selected.
    BOOL AreAllSelected() const;
    // The focus file's tags are copied for a later paste.
    void CopyFocusTags();
    void OnCopyTags();
    void OnPasteTags();
    void OnUpdatePasteTags(CCmdUI *pCmdUI);
    void OnToggleLock();
    void OnRotateClockwise();
    void OnRotateCounterClockwise();
    void OnUpdateRotate(CCmdUI *pCmdUI);
    // The item the next file operation works on (-1: the selection) and whether the selection counts.
    void SetOperationTarget(int nItem, int bSelection) {
        m_nOperationItem = nItem;
        m_bOperationOnSelection = bSelection;
    }
    // The document's Delete: the files of the operation's target go from the disk, the catalogue and the strip.
    void OnDeleteFromSystem();
    int m_nOperationItem = -1;
    int m_bOperationOnSelection = 0;

    // --- Size and view ---
    // Cells of pos + 60 pixels square.
    void SetThumbnailSize(int pos);
    // The slider shows the position.
    void SetSliderPos(int pos);
    void ShowThumbnails();
    void ShowDetails();
    void OnToggleDetails();
    // The strip shows its detail columns.
    BOOL IsDetailView() const { return !Strip().m_ownerDraw; }
    CSliderCtrl m_sizeSlider;

    // --- Slideshows (thumbnail_view_shows.cpp) ---
    // Appends the ';'-separated pieces of the text to the list, in random order with shuffle.
    static void SplitList(const std::u16string &text, std::vector<std::u16string> &list, BOOL shuffle = FALSE);
    // The generator of SplitList's shuffle.
    static std::mt19937 &ShuffleGenerator();
    // The strip's pictures full screen, stepped by keys, from the hot item or the focus of the selection.
    void ViewFullScreen();
    // The timed show with music of the strip (or its selection); nothing while a show runs.
    void CreateSlideShow();

    // --- The detail view's columns (thumbnail_view_columns.cpp) ---
    // Kinds: 0 name, 1 date taken, 2 created, 3 size, 4 tag count, 5 modified, 6 folder, 7 rating.
    static constexpr int kColumnKinds = 8;
    // Reads the settings text: eight "position,width" pairs in kind order. False, leaving the arrays
    // part-filled, when a pair is missing, a position is out of range or repeated, or a width is below 5.
    static bool ParseColumnSettings(const std::u16string &text, int position[kColumnKinds], int width[kColumnKinds]);
    // The saved order and widths, or the defaults when the saved text is refused.
    void LoadColumnSettings();
    // Writes the list's column order and widths back to the settings.
    void SaveColumnSettings();
    // Puts the eight columns into the list in their saved order.
    void MakeColumns();
    // The text of a detail-view cell, read from the strip's item when the list shows it.
    void OnGetDispInfo(NMHDR *pNMHDR, LRESULT *pResult);
    std::u16string m_columnState;
    int m_columnPos[kColumnKinds] = {};
    int m_columnWidth[kColumnKinds] = {};
    int m_columnKind[kColumnKinds] = {};

    // A character typed in the pane goes to the TAP's typing first.
    void OnPaneChar(UINT nChar, UINT nRepCnt, UINT nFlags) override;

    DECLARE_MESSAGE_MAP()

protected:
    // Panes of the frame get their initial update as a message.
    LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);
    void OnSize(UINT nType, int cx, int cy);
    void OnSetFocus(CWnd *pOldWnd);
    BOOL OnEraseBkgnd(void *pDC);
    void OnDestroy();
    // A click on a strip item (its index in the notification's id): opens it.
    void OnClick(UINT id, NMHDR *pNMHDR, LRESULT *pResult);
    // A click on a detail-view heading: the strip sorts by that column.
    void OnColumnClick(NMHDR *pNMHDR, LRESULT *pResult);
    // The bar asks for the slider.
    LRESULT OnCreateCustomControl(WPARAM wParam, LPARAM lParam);
    void OnUpdateSlider(CCmdUI *pCmdUI);
    // The bar's menu button with the strip's own commands, which the view passes on to the strip.
    void AddStripMenuButton(CXTPToolBar &bar);
    void OnUpdateStripMenuButton(CCmdUI *pCmdUI);
    static bool IsStripMenuCommand(UINT nID);
    // The slider's moves: each one sets the document's value, the end of one sizes the cells.
    LRESULT OnSliderScroll(WPARAM wParam, LPARAM lParam);
    void OnSliderNotify();
    void OnSliderReleased();

private:
    // The bar and the slider's width and height.
    static constexpr int kSliderWidth = 120, kSliderHeight = 16;
    CStatic m_statusText;
    // The menu button's menu, kept until the bar that shows it is gone.
    std::unique_ptr<CMenu> m_stripMenu;
    std::unique_ptr<CXTPToolBar> m_bottomBar;
    int m_initialised = 0;
    // The slider took the document's value already in this run.
    static int s_sliderSet;
};
