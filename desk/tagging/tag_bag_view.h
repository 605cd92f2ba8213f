// The TagBag pane's view, as far as the main frame, its scroll window and the document's word buttons use it
// so far. Its button windows come with the pane; until then its pool keeps what each button would show.
#pragma once

#include "controls/control_site.h"
#include "vocabweb/help_form_view.h"

#include <string>
#include <vector>

class CTagBagView : public CHelpFormView {
public:
    CTagBagView() : CHelpFormView(136, "CTagBagView", &CCorvaneDoc::m_pTagBagView, kPlaceholderView) {}
    CV_RECORDED_COMMAND(OnShowIcons)
    CV_RECORDED_COMMAND(OnShowExistingTags)
    CV_RECORDED_COMMAND(OnShowRecentButtons)
    CV_RECORDED_COMMAND(OnShowFilePaths)
    CV_RECORDED_COMMAND(OnShowIptcKeywords)
    CV_RECORDED_COMMAND(OnShowMp3Tags)
    CV_RECORDED_COMMAND(OnShowUnfiledIptc)
    CV_RECORDED_COMMAND(OnShatterPhrases)
    // Makes the pane's buttons again from the document's word lists.
    void PopulateButtons(int, int) { Record("PopulateButtons"); }

    // --- The pool (tag_bag_view.cpp) ---------------------------------------------------------------------------
    // What a pooled button shows.
    struct BagButton {
        std::u16string caption;
        std::u16string tooltip;
        LPARAM node = 0;
        HTREEITEM fileItem = nullptr;
        int kind = 0;
        int icons = 0;
        BOOL toggled = FALSE;
        BOOL inUse = FALSE;
    };
    // The pool never holds more, and a fill places at most 198 buttons.
    static constexpr int kButtonLimit = 200;
    // Slot i is m_buttons[i]; m_nButtonCount slots are made.
    std::vector<BagButton> m_buttons;
    int m_nButtonCount = 0;
    // The slot that grows with the TAP pane's typed caption, -1 none.
    int m_nGrowButton = -1;
    // Phrases the user asked to have split into word buttons.
    std::vector<std::u16string> m_shatterPhrases;

    // Makes slots from the button count up to count + extra + 32, never beyond the limit.
    void CreateButton(int extra);
    // Places a button at running index *index (slot *index - 1) and moves the index on; nothing once
    // *index + 1 reaches the limit.
    void SetButton(int *index, LPARAM node, const char16_t *caption, int kind, HTREEITEM fileItem, BOOL toggled,
                   int icons, const char16_t *tooltip);
    // The words of a phrase (UTF-8) as further text buttons of the kind, each once.
    void AddStringButtons(const char *phrase, int kind, int *index, int icons);
    // The growing slot shows the text.
    void SetGrowingCaption(const std::u16string &text);
    // Hides the buttons of the slots from first up to (not including) last.
    void HideButtons(int first, int last);

    // The pane's id, which its controls record as the pane under the mouse.
    static constexpr int kPaneId = 678;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        return message == PaneIdMessage() ? kPaneId : CHelpFormView::WindowProc(message, wParam, lParam);
    }
};
