// The tag button of the tag-button search pane: its width grows with its caption (laid out on one or two
// lines, in steps of the document's button width), and its presses and characters go to the pane, with
// its section.
#pragma once

#include "controls/control_site.h"
#include "controls/tag_button.h"

#include <string_view>

class CExpButton : public CTagButton {
public:
    CExpButton();

    // Sets the caption and the width the pane lays the button out with; nothing for a null text.
    void SetCaption(LPCWSTR lpszCaption);
    // Hidden, unpressed, unchecked and free for the pane to reuse.
    void HideAndReset();
    // The width of a caption with the document's button height and width and caption font.
    static int CaptionWidth(std::u16string_view caption, int buttonHeight, int buttonWidth, int fontHeight,
                            int aveCharWidth);

    void OnLButtonUp(UINT nFlags, POINT point);
    void OnRButtonDown(UINT nFlags, POINT point);
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    BOOL OnSetCursor(CWnd *pWnd, UINT nHitTest, UINT message);

    DECLARE_MESSAGE_MAP()

    // The search pane, set by the creator: presses go to its window and characters to its route.
    CvControlSite *m_pOwnerPane = nullptr;
    // The pane's section (1 to 4) the button belongs to.
    int m_nSection = 1;

private:
    // Where presses go; null without an owner pane.
    CWnd *PaneWindow() const;
};
