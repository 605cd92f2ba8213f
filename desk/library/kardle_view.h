// The Kardle pane's view (the memory-card exchange); it has no balloon tip, as far as the main frame uses it so far.
#pragma once

#include "library/kardle_card.h"
#include "vocabweb/help_form_view.h"

#include <string>
#include <utility>
#include <vector>

class CKardleView : public CHelpFormView {
public:
    // The pane's states; the frame's unattended slideshow runs only while the pane waits for a card.
    enum { kWaitingForCard = 1 };

    CKardleView() : CHelpFormView(0, "CKardleView", &CCorvaneDoc::m_pKardleView, kPlaceholderView) {}

    // The card's part that its card information file keeps (card_info_file.cpp): 0 when the file was read
    // and both GUIDs taken, 1 when it could not be opened (the card unchanged) or a GUID was refused.
    static int ReadCardInfo(KARDLE_CARD *pCard);
    // The window of pool photos for the card: from its card set's last sample up to now, or up to the time
    // until which the photos fit (pool_planning.cpp).
    static void SetPoolWindow(KARDLE_CARD *pCard);

    // Lists the source drives again and looks for a card put back in.
    void RefreshSourceDrives(BOOL a, BOOL b, BOOL c) {
        Record(
            ("RefreshSourceDrives " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c)).c_str());
    }
    // Starts the pane's current event.
    CV_RECORDED_COMMAND(OnStartEvent)
    // The on/off check box (control 1555): set while the pane takes the inserted cards.
    int GetOnOffCheck() const { return m_nOnOffCheck; }
    void SetOnOffCheck(int nCheck) { m_nOnOffCheck = nCheck; }

    int m_nState = 0;
    // The notices the pane received (message, wParam, lParam); the pane's handling comes with the pane.
    std::vector<std::pair<UINT, std::pair<WPARAM, LPARAM>>> m_Notices;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_KARDLE_NOTICE || message == WM_KARDLE_QUEUE_CARD) {
            m_Notices.push_back({message, {wParam, lParam}});
            return 0;
        }
        return CHelpFormView::WindowProc(message, wParam, lParam);
    }

private:
    int m_nOnOffCheck = 0;
};
