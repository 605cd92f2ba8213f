// The Kardle pane's view (the memory-card exchange); it has no balloon tip, as far as the main frame uses it so far.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvplatform/messages.h"
#include "vocabweb/help_form_view.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Notices to the pane: WM_KARDLE_NOTICE with kKardleFileMoved (lParam 0) when the metadata writer moved a
// file to its destination, with kKardleNoCards (lParam -1) when the last card left the document's list;
// WM_KARDLE_QUEUE_CARD (wParam kKardleQueueCard, lParam the card record) starts the card's worker.
constexpr UINT WM_KARDLE_NOTICE = WM_APP + 0x36;
constexpr UINT WM_KARDLE_QUEUE_CARD = WM_APP + 0x37;
constexpr WPARAM kKardleFileMoved = 0x220001;
constexpr WPARAM kKardleNoCards = 0x22ffff;
constexpr WPARAM kKardleQueueCard = 0x71828;

// State bits of a card record.
constexpr std::uint64_t kCardQueued = 0x2000;
constexpr std::uint64_t kCardWorking = 0x40000;
constexpr std::uint64_t kCardSetAside = 0x400000; // never queued by others
constexpr std::uint64_t kCardIgnored = 0x2000000; // never queued, never counted as busy
constexpr std::uint64_t kCardClosed = 4ull << 32; // never queued

// A memory card the pane knows, as far as the document's card lists use it so far.
struct CKardleCard {
    std::u16string name;
    char id[44] = {};        // the card's GUID
    char cardSetId[44] = {}; // its card set's identifier
    std::uint64_t state = 0;
    // Requests that came while the card was already queued.
    int requestCount = 0;
    // The card's photos already shared: names with their capture times (the list owns its texts).
    CV_KWLIST_STRUCT_T *previouslySharedList = nullptr;
};

class CKardleView : public CHelpFormView {
public:
    // The pane's states; the frame's unattended slideshow runs only while the pane waits for a card.
    enum { kWaitingForCard = 1 };

    CKardleView() : CHelpFormView(0, "CKardleView", &CCorvaneDoc::m_pKardleView, kPlaceholderView) {}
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
