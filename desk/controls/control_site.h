// What the controls of this library read or set in the program around them, so that they know no pane.
// The document, or the pane that owns a control, implements the part its controls use and hands itself
// to them (the control's m_pDocument or owner pointer). What a site leaves alone answers as if nothing
// were there, which is also what a control does without a site. Which pane a control sits in it asks
// its parent window (PaneIdMessage).
#pragma once

#include "cvplatform/types.h"

#include <cstdint>
#include <string>

class CWnd;
struct RECT;
class CTreeCtrl;
struct CvTreeItem_;
typedef CvTreeItem_ *HTREEITEM;

// What the tag buttons read of the TAP pane's view; the view keeps it.
struct CvTapButtonState {
    // What the user has typed towards a button's caption; buttons whose caption starts with it are marked.
    std::u16string m_strTyped;
    // Tag buttons ask for a cursor update whenever the mouse enters another cell of theirs.
    BOOL m_bCursorFeedback = FALSE;
    // The pool slot of the button the TAP view is growing (-1 none).
    int m_nGrowButton = -1;
    // Either Shift key was down when the modifier keys were read last.
    BOOL m_bShiftDown = FALSE;
    // The TAP view is growing a new button.
    BOOL m_bGrowingButton = FALSE;
};

// The sizes, in pixels, that the tag buttons lay their captions out with: the button height, the nominal
// width of the width mode, the caption font's height and average character width, and the width mode
// (2 and 3 measure the caption, any other gives the nominal width).
struct CvTagButtonMetrics {
    int nButtonHeight = 0;
    int nButtonWidth = 0;
    int nFontHeight = 0;
    int nAveCharWidth = 0;
    int nWidthMode = 3;
};

class CvControlSite {
public:
    virtual ~CvControlSite() = default;

    // --- The pane under the mouse, by which the main frame routes the wheel --------------------------------
    virtual int GetPaneUnderMouse() const { return 0; }
    virtual void SetPaneUnderMouse(int) {}
    // The frame that passes a wheel message on to the pane under the mouse; null for none.
    virtual CWnd *GetMainFrame() const { return nullptr; }

    // --- Keys ------------------------------------------------------------------------------------------------
    // A key or character typed on a control that takes no text; nonzero when the site took it.
    virtual BOOL RouteTypedChar(UINT, UINT, UINT) { return FALSE; }

    // --- The owning pane -------------------------------------------------------------------------------------
    // The window the control posts its presses to; null for none.
    virtual CWnd *GetPaneWindow() { return nullptr; }

    // --- Tag buttons -----------------------------------------------------------------------------------------
    // Shows the text in the status bar.
    virtual void SetStatusText(LPCWSTR) {}
    // The hover-state word: what a click on the tag button under the mouse would do, from which the TAP
    // view picks the cursor. Bit 0x1000 arms the Shift capitalisation gesture.
    virtual std::uint32_t GetHoverState() const { return 0; }
    virtual void SetHoverState(std::uint32_t) {}
    // The TAP tab row's drag state: 3 while a tab is dragged, 5 when a press on the row started no drag.
    virtual int GetTabDragState() const { return 0; }
    virtual void SetTabDragState(int) {}
    // Has the TAP view read the modifier keys (CvTapButtonState::m_bShiftDown and its own).
    virtual void ReadTapModifierKeys() {}
    // The TAP view's current tab is the summary tab.
    virtual BOOL IsSummaryTabCurrent() const { return FALSE; }
    // How many navigation buttons take the first pool slots of a TAP tab.
    virtual int GetNavigationButtonCount() const { return 0; }
    // The language code of the interface texts.
    virtual std::string GetInterfaceLanguage() const { return "en"; }
    // The tag paths of the item in the current file's metadata tree, for a tag button's tip (nodeData the
    // button's node, path its node path); returns the highlight value of the item, -1 for none.
    virtual int MakeItemTagTip(LPARAM, HTREEITEM, const LPARAM *, int, std::u16string &) { return -1; }
    // Records the cell of a tag button under the mouse (column tenth × 11 + row tenth); returns the cell
    // recorded before.
    virtual int SetHoverCell(int nCell) { return nCell; }
    // The letter case the gesture applied last: 1 lower, 2 sentence, 3 title, 4 all words, 5 upper; 0
    // before the first.
    virtual int GetCapitalizationMode() const { return 0; }
    virtual void SetCapitalizationMode(int) {}
    // A drag of a tag button begins: the dragged items become its tag alone.
    virtual void SetDraggedItem(LPARAM) {}
    virtual CvTagButtonMetrics GetTagButtonMetrics() const { return {}; }
    // The TAP pane's view, whose window hears a dragged button's tracker, and what it keeps for the
    // buttons; null while there is none.
    virtual CWnd *GetTapView() const { return nullptr; }
    virtual const CvTapButtonState *GetTapButtonState() const { return nullptr; }

    // --- The preview -----------------------------------------------------------------------------------------
    // The chart link that the focused preview slot highlights (-1 none); the slot repaints when it changes.
    virtual void SetPreviewHighlight(int) {}
    // The metadata tree of the focused preview slot, the current file's; null for none.
    virtual CTreeCtrl *GetFocusFileTree() const { return nullptr; }
    // A file is being loaded into a preview slot.
    virtual BOOL IsPreviewLoading() const { return FALSE; }

    // --- The crop and subregion trackers -----------------------------------------------------------------------
    // The focus slot's display rectangle (client coordinates) and the height of its held picture; FALSE
    // while it shows none.
    virtual BOOL GetFocusPictureBounds(RECT &, int &) const { return FALSE; }
    // The tracked rectangle in pixels of the focus picture.
    virtual void SetTrackedRect(const RECT &) {}
};

// The registered message a control sends its parent to learn the pane it sits in. A pane's window
// answers with the pane's id as the pane under the mouse records it; any other window answers 0.
UINT PaneIdMessage();
// The pane id the window answers; 0 for null.
int PaneIdOf(CWnd *pWnd);
