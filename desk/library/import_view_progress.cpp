// CImportView: the three progress counters (retrieving from a card, copying to a card, resizing), each
// with its bar and caption, and the Skip button that clears them.
#include "library/import_view.h"

#include "document/catalogue_text.h"

#include "cvplatform/utf.h"

#include <cstdint>
#include <string>

namespace {

// Turns progress messages into three bars with captions, keeping one total and one done count for
// each kind of work. Each handler returns early when the pane has no window, then passes its own
// counts, bar and caption to StepCounter, which does the arithmetic and the display. The tag in
// the high word is not read here: the handler called decides which counter moves.
constexpr unsigned kRetrieving = 0x20, kCopying = 0x21, kResizing = 0x22;

std::u16string Number(int value) {
    return cvplat::Utf8ToUtf16(std::to_string(value));
}

} // namespace

// Step 0 adds the files to the total and step -1 takes them off; a message with zero files moves
// done by its step instead. With (step 0, files 3) and then three times (step 1, files 0) the
// caption goes from "0 of 3" to the done text with 3, and the next message starts from zero.
void CImportView::StepCounter(int &total, int &done, WPARAM wParam, LPARAM lParam, CProgressCtrl &bar, CStatic &caption,
                              const char *doingKey, const char *doneKey) {
    // A finished batch starts over.
    if (total == done)
        total = done = 0;
    // The signed 16-bit cast turns 0xFFFF into -1; without it the test for -1 below would never
    // match.
    const int step = static_cast<std::int16_t>(wParam & 0xFFFF);
    const int files = static_cast<int>(lParam);
    if (step == 0)
        total += files;
    else if (step == -1)
        total -= files;
    if (files == 0)
        done += step;
    const std::u16string doing = cvtext::Help(doingKey);
    if (total != 0 && total == done)
        caption.SetWindowText((doing + u" (" + cvtext::Help(doneKey) + u" " + Number(total) + u")").c_str());
    else if (step == 0 || files == 0)
        caption.SetWindowText((doing + u" (" + Number(done) + u" of " + Number(total) + u")").c_str());
    // Both counts are zero after a finished batch got a step of 0 with no files, and that hides
    // the bar and its caption.
    const bool idle = total == 0 && done == 0;
    bar.ShowWindow(idle ? SW_HIDE : SW_SHOW);
    caption.ShowWindow(idle ? SW_HIDE : SW_SHOW);
    if (!idle) {
        bar.SetRange(0, static_cast<short>(total));
        bar.SetPos(done);
        bar.UpdateWindow();
        caption.UpdateWindow();
    }
}

LRESULT CImportView::OnFromCardProgress(WPARAM wParam, LPARAM lParam) {
    if (!GetSafeHwnd())
        return 0;
    StepCounter(m_fromCardTotal, m_fromCardDone, wParam, lParam, m_fromCardProgress, m_fromCardCaption,
                "Messages/Panes/Import/Notices/Retrieving file/Part1 as help/Retrieving",
                "Messages/Panes/Import/Notices/Retrieving file/Part1a as help/Done");
    // A finished retrieval also brings the other two bars up to date.
    if (m_fromCardTotal != 0 && m_fromCardTotal == m_fromCardDone) {
        // Step 0 with no files counts nothing: it hides a counter that has finished and redraws
        // one still under way.
        OnToCardProgress(WPARAM{kCopying} << 16, 0);
        OnResizeProgress(WPARAM{kResizing} << 16, 0);
    }
    return 0;
}

LRESULT CImportView::OnToCardProgress(WPARAM wParam, LPARAM lParam) {
    if (!GetSafeHwnd())
        return 0;
    StepCounter(m_toCardTotal, m_toCardDone, wParam, lParam, m_toCardProgress, m_toCardCaption,
                "Messages/Panes/Import/Notices/Copying file/Part1 as help/Copying",
                "Messages/Panes/Import/Notices/Copying file/Part1a as help/Done");
    return 0;
}

LRESULT CImportView::OnResizeProgress(WPARAM wParam, LPARAM lParam) {
    if (!GetSafeHwnd())
        return 0;
    StepCounter(m_resizeTotal, m_resizeDone, wParam, lParam, m_resizeProgress, m_resizeCaption,
                "Messages/Panes/Import/Notices/Resizing file/Part1 as help/Resizing",
                "Messages/Panes/Import/Notices/Resizing file/Part1a as help/Done");
    return 0;
}

void CImportView::OnSkip() {
    OnFromCardProgress(WPARAM{kRetrieving} << 16, 0);
    OnToCardProgress(WPARAM{kCopying} << 16, 0);
    OnResizeProgress(WPARAM{kResizing} << 16, 0);
}
