// A preview slot's picture control: it shows the slot's picture fitted or at actual size and turned by
// quarter turns, the crop rectangle with the rest shaded, the file's subregions with their tags as tips,
// and for music the beat picture on which a click seeks and a cursor follows the playing music. It also
// carries the slot state that the read-ahead and the commit use.
#pragma once

#include "controls/transparent_static.h"
#include "cvplatform/sync.h"
#include "cvplatform/tree_ctrl.h"
#include "pictures/picture_fitter.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class CCorvaneDoc;
class CMenu;
class CMetadataTreeCtrl;

class CPictureCtrl : public CStatic {
public:
    static constexpr UINT_PTR kCursorTimer = 24;
    static constexpr UINT kCursorPeriodMs = 10;

    CPictureCtrl();
    ~CPictureCtrl() override;

    // The identifier of the file's thumbstrip item, by which the read-ahead queue finds the control.
    int GetItemId() const { return stripIndex; }

    // Stores the slot number and makes the play cursor (id 7400 + slot).
    void InitSlot(int slot);
    // Loads the file into the held picture; TRUE when it loaded. The crop rectangle is emptied.
    BOOL LoadPicture(const std::u16string &file, BOOL fit, BOOL erase, BOOL fullSize);
    // Drops the picture and the compartments; with forget also the file.
    void Clear(BOOL forget);
    // Clears with forget and hides the control.
    virtual void ClearAndHide();
    // Places the display rectangle in the client area by the quarter turns or the current display size.
    void RecalcLayout();
    // Turns the displayed picture; 90 and -90 (or 270) step the quarter turns.
    void RotateDisplay(float degrees);
    // Draws the picture by the table's turn and mirror before the displayed rotation; no change to the file.
    void ShowUpright(RotateFlipType upright);
    // The held bitmap's size; 0 x 0 without one.
    SIZE GetPictureSize() const { return picture.GetSize(); }
    // Empties the document's crop rectangle.
    void ClearCropRect();
    // Selects (or with track, moves) the region under the point, or the region given without a point;
    // 1 when a region was selected or tracked.
    int SelectSubregion(const POINT *point, BOOL track, int region);
    // Writes the edited region back from the tracked rectangle and ends the edit.
    void FinishRegionEdit(CMetadataTreeCtrl *tree);
    // Fills the context menu; nothing unless exactly one thumbstrip item is selected.
    void BuildContextMenu(CMenu &menu, BOOL onRegion);
    // Commands 173 and 174: marks the selected region's item deleted and deselects it; keepTags first
    // makes the region's tags tags of the whole picture.
    void DeleteSelectedRegion(BOOL keepTags);
    // Command 175: the hovered region's tags go into the All section of the tag-button search, which runs
    // and shows its result in the thumbstrip.
    void OnFindSameTags();
    // The play cursor follows the playing music on timer 24 every 10 ms until stopped.
    void StartPlayCursor();
    void StopPlayCursor();
    // The region under the point becomes hoverRegion (-1 none).
    void HitTestRegion(POINT point);
    // The region's tip: "Region n" and the path of each black or green tag below its item, a line each.
    std::u16string GetRegionTipText(int region) const;
    // The hovered region is a tool of its own; otherwise, out of subregion mode, the whole control shows
    // the thumbstrip item's tip.
    INT_PTR OnToolHitTest(POINT point, void *pTI) const override;
    // The slot's metadata tree (tree slot 1 + slot) from the Embedded Tags Tree pane; null while none.
    CMetadataTreeCtrl *GetSlotTree() const;
    // The region's rectangle on the display; FALSE for a number outside the list or a deleted region.
    BOOL GetRegionRect(int region, RECT &rect) const;

    // --- Slot state ------------------------------------------------------------------------------------------
    int eraseAll = 0;
    POINT lastDownPoint{0, 0};
    POINT menuPoint{0, 0};
    int tipShown = 0;
    POINT tipPoint{0, 0};
    CPictureFitter picture;
    int changeCount = 0;
    int fitToWindow = 1;
    RECT displayRect{0, 0, 0, 0};
    int loaded = 0;
    int waiter = 0;
    int modified = 0;
    int rotated = 0;
    int loadState = 0;
    int slotNumber = 0;
    // Batches of this slot's file not yet written; the engine lowers it on its own thread.
    std::atomic<int> pendingWrites{0};
    cvplat::Event loadedEvent;
    CMutex slotMutex;
    CCorvaneDoc *document = nullptr;
    std::u16string path;
    std::u16string picturePath;
    float beatsPerMinute = 0.0f;
    int fileType = 0;
    std::string musicSignature;
    int pictureRows = 0;
    int pixelsPerRow = 4;
    float secondsPerRow = 0.0f;
    float playOffset = 0.0f;
    float playRate = 0.0f;
    // Two more words of the play-position calibration, zeroed with it; nothing reads them yet.
    std::array<float, 2> playCalibration{};
    int musicPictureShown = 0;
    int stripIndex = -1;
    // Set under the slot's mutex; the read-ahead thread looks for a file among all slots without theirs.
    std::atomic<int> imageId{-1};
    void *metadataHandle = nullptr;
    int width = 0;
    int height = 0;
    std::array<char *, 8> compartments{};
    UINT_PTR cursorTimer = 0;
    CStaticRect playCursor;
    RECT playCursorRect{10, 10, 26, 26};
    int hoverRegion = -1;

    DECLARE_MESSAGE_MAP()

protected:
    void OnPaint();
    void OnSize(UINT nType, int cx, int cy);
    void OnMouseMove(UINT nFlags, POINT point);
    void OnLButtonDown(UINT nFlags, POINT point);
    void OnLButtonUp(UINT nFlags, POINT point);
    BOOL OnSetCursor(CWnd *pWnd, UINT nHitTest, UINT message);
    LRESULT OnKeyUpMessage(WPARAM wParam, LPARAM lParam);
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnTimer(UINT_PTR nIDEvent);
    void OnRButtonDown(UINT nFlags, POINT point);
    void OnDeleteRegion();
    void OnDeleteRegionKeepTags();
    void OnToggleActualSize();
    // The menu's thumbstrip commands, carried out by the strip; those of the clicked item work on the focus
    // file.
    void OnStripCommand(UINT id);
    void OnDestroy();
    UINT OnGetDlgCode();

private:
    // The first shown region (by number) whose rectangle holds the point; -1 for none.
    int RegionAt(POINT point) const;
    // "Showing Subregion ID n" in the status bar.
    void ShowRegionStatus(int region);
    // Lays the TAP pane out again on its current tab.
    void RedrawTap();
    // The chart's region group follows the regions.
    void RefreshChartRegions();
    // A rubber band from the point becomes a new region of the slot's tree unless it is a click or leaves
    // the picture; FALSE when the press goes to the default processing.
    BOOL AddRegionFromBand(CMetadataTreeCtrl *tree, POINT point);
    // A click on a music picture seeks there.
    void MusicPress(POINT point);
    // Rebuilds the region's tags at the tree's root.
    void ApplyRegionTagsToPicture(CMetadataTreeCtrl &tree, HTREEITEM item);
    // At actual size the picture follows the mouse with the left button down.
    void DragScroll(UINT nFlags, POINT point);
    // Sets the document's cursor mode; a change is shown at once.
    void SetCursorMode(int mode);
    // The tag nodes below the region's item (keyword, item), in tree order; empty for a region outside the
    // list or without an item.
    struct RegionTag {
        std::uint32_t keyword;
        HTREEITEM item;
    };
    std::vector<RegionTag> CollectRegionTags(int region) const;
};
