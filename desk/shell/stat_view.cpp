// The Statistics pane: seconds per file and per tag, files and tags per hour, files tagged in this run;
// items in the catalogue, files tagged in all, the share tagged and the time the rest would take.
#include "shell/stat_view.h"

#include "shell/child_frm.h"
#include "shell/main_frame.h"

#include "cvstore/images.h"
#include "cvstore/messages.h"

#include <cstdint>
#include <string>

namespace {

constexpr UINT kItemListId = 1512;
constexpr UINT kRedirectorId = 1314;
// No handler answers it: clicking a line does nothing.
constexpr UINT kLineCommand = 33221;
constexpr int kTwoColumnWidth = 441;
constexpr std::uint64_t kMsPerHour = 3600000;

const char *const kSessionHeading = "Messages/Panes/Statistics/Headings/Session/Current Session Tagging Statistics";
const char *const kOverallHeading = "Messages/Panes/Statistics/Headings/Overall/Overall Tagging Statistics";
// FillSession addresses these lines by position, so the order here must match its indices.
const char *const kSessionLines[] = {
    "Messages/Panes/Statistics/Session/Items/Item Speed/Seconds per file",
    "Messages/Panes/Statistics/Session/Items/TAP Speed/Seconds per tag added",
    "Messages/Panes/Statistics/Session/Items/Item Rate/Files per hour",
    "Messages/Panes/Statistics/Session/Items/TAP Rate/Tags added per hour",
    "Messages/Panes/Statistics/Session/Items/Number TAPped/Number of files tagged",
};
const char *const kOverallLines[] = {
    "Messages/Panes/Statistics/Overall/Items/Total/Total items",
    "Messages/Panes/Statistics/Overall/Items/Total Tagged files/Total tagged files",
    "Messages/Panes/Statistics/Overall/Items/Percentage Tagged/Percentage of files tagged",
    "Messages/Panes/Statistics/Overall/Items/Estimated time/Estimated time to tag all files",
};

std::u16string Label(const char *key) {
    const char16_t *text = CvDb_GetCVAP(CV_MSG_LABEL, key);
    return text ? std::u16string(text) : std::u16string();
}

std::u16string Number(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

std::u16string Line(const char *key, std::uint64_t value) {
    return Label(key) + u": " + Number(value);
}

void SetLine(CDirectUIGroup &group, int index, const std::u16string &text) {
    if (CDirectUIItem *item = group.GetItem(index))
        item->SetText(text);
}

// The figures of record 0: elapsed milliseconds, files tagged (commits) and tags added.
struct Figures {
    std::uint64_t elapsed = 0;
    std::uint64_t files = 0;
    std::uint64_t tags = 0;
};

// Needs at least one record, which both callers check. The cast makes the sum of the two tag
// counts 64 bits wide, so it cannot wrap at a narrower width.
Figures FiguresOf(const CCorvaneDoc &doc) {
    const CvTaggingStats &sum = doc.m_TaggingStatistics.front();
    return Figures{sum.elapsed, sum.count4, static_cast<std::uint64_t>(sum.count2) + sum.count3};
}

// Seconds per unit in whole seconds; 0 when nothing was counted.
std::uint64_t SecondsPer(std::uint64_t elapsed, std::uint64_t count) {
    // 90000 ms over 4 files gives 90000 / 4000 = 22; the remaining half second is cut.
    return count == 0 ? 0 : elapsed / (count * 1000);
}

// Units per hour, truncated; 0 when nothing was counted or no time has passed (the rate has no value).
std::uint64_t PerHour(std::uint64_t count, std::uint64_t elapsed) {
    if (count == 0 || elapsed == 0)
        return 0;
    // 4 files in 90000 ms make 4 * 3600000 / 90000 = 160 per hour. The product is formed in
    // floating point, where it cannot wrap as a 64-bit integer could.
    return static_cast<std::uint64_t>(static_cast<double>(count) * static_cast<double>(kMsPerHour) /
                                      static_cast<double>(elapsed));
}

} // namespace

BEGIN_MESSAGE_MAP(CStatView, CHelpFormView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_SETFOCUS()
ON_WM_ERASEBKGND()
ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
END_MESSAGE_MAP()

int CStatView::OnCreate(void *lpCreateStruct) {
    if (CHelpFormView::OnCreate(lpCreateStruct) == -1)
        return -1;
    // The form's controls: the key redirector under the item list, which covers the whole view.
    RECT client{};
    GetClientRect(&client);
    // If either control cannot be made, -1 makes the creation of the view itself fail.
    if (!m_wndRedirector.Create(u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 1, 1}, this, kRedirectorId) ||
        !m_wndDirectUI.Create(u"WndDirectUI", nullptr, WS_CHILD | WS_VISIBLE, client, this, kItemListId))
        return -1;
    return 0;
}

LRESULT CStatView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Answered ahead of the message map, with the pane's id as the message result.
    if (message == PaneIdMessage())
        return kPaneStatistics;
    return CHelpFormView::WindowProc(message, wParam, lParam);
}

LRESULT CStatView::OnInitialUpdateMessage(WPARAM, LPARAM) {
    OnInitialUpdate();
    return 0;
}

void CStatView::OnInitialUpdate() {
    if (m_bInitialized)
        return;
    // Set before the rest runs, so a repeated or nested call returns at once and the groups are
    // not built twice.
    m_bInitialized = 1;
    CHelpFormView::OnInitialUpdate();
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (doc)
        doc->m_pStatView = this;
    m_wndDirectUI.m_pDocument = doc;
    m_wndRedirector.m_pDocument = doc;

    m_wndDirectUI.RemoveAllGroups();
    m_wndDirectUI.SetStyle(4);
    m_wndDirectUI.SetColumnCount(1);
    // The session group is added first because UpdateStatistics fetches it as group 0 and the
    // overall group as group 1. Lines start blank, but they must exist: SetLine only changes items
    // that are already there.
    const int session = m_wndDirectUI.AddGroup(Label(kSessionHeading).c_str());
    for (std::size_t i = 0; i < std::size(kSessionLines); ++i)
        m_wndDirectUI.AddItem(session, u"", kLineCommand);
    const int overall = m_wndDirectUI.AddGroup(Label(kOverallHeading).c_str());
    for (std::size_t i = 0; i < std::size(kOverallLines); ++i)
        m_wndDirectUI.AddItem(overall, u"", kLineCommand);
    UpdateStatistics(FALSE);
}

void CStatView::UpdateStatistics(BOOL bWithValues) {
    CDirectUIGroup *session = m_wndDirectUI.GetGroup(0);
    CDirectUIGroup *overall = m_wndDirectUI.GetGroup(1);
    CCorvaneDoc *doc = GetCorvaneDoc();
    // Without a document the values cannot be worked out, so that case shows the bare labels too.
    if (!bWithValues || !doc) {
        for (int i = 0; session && i < static_cast<int>(std::size(kSessionLines)); ++i)
            SetLine(*session, i, Label(kSessionLines[i]) + u":");
        for (int i = 0; overall && i < static_cast<int>(std::size(kOverallLines)); ++i)
            SetLine(*overall, i, Label(kOverallLines[i]) + u":");
    } else {
        if (session)
            FillSession(*session, *doc);
        if (overall)
            FillOverall(*overall, *doc);
    }
    if (m_wndDirectUI.GetSafeHwnd()) {
        m_wndDirectUI.Invalidate(TRUE);
        m_wndDirectUI.UpdateWindow();
    }
}

void CStatView::FillSession(CDirectUIGroup &group, CCorvaneDoc &doc) {
    // The event is recorded before the figures are read, so they include whatever that call
    // changes in the statistics.
    doc.RecordTaggingEvent(3);
    if (doc.m_TaggingStatistics.empty() || group.GetItemCount() == 0)
        return;
    const Figures f = FiguresOf(doc);
    SetLine(group, 0, Line(kSessionLines[0], SecondsPer(f.elapsed, f.files)));
    SetLine(group, 1, Line(kSessionLines[1], SecondsPer(f.elapsed, f.tags)));
    SetLine(group, 2, Line(kSessionLines[2], PerHour(f.files, f.elapsed)));
    SetLine(group, 3, Line(kSessionLines[3], PerHour(f.tags, f.elapsed)));
    SetLine(group, 4, Line(kSessionLines[4], f.files));
}

void CStatView::FillOverall(CDirectUIGroup &group, CCorvaneDoc &doc) {
    doc.RecordTaggingEvent(4);
    const std::uint64_t images = CvDbE_GetNumRealImages();
    SetLine(group, 0, Line(kOverallLines[0], images));
    const bool haveTable = !doc.m_TaggingStatistics.empty();
    const Figures f = haveTable ? FiguresOf(doc) : Figures{};
    if (haveTable)
        SetLine(group, 1, Line(kOverallLines[1], f.files));
    // Multiplying first keeps the whole-number percentage: 30 of 120 files give 3000 / 120 = 25,
    // while 30 / 120 would be 0.
    if (!haveTable || images == 0)
        SetLine(group, 2, Label(kOverallLines[2]));
    else
        SetLine(group, 2, Line(kOverallLines[2], f.files * 100 / images));
    // The files still untagged at the pace so far, as hours and minutes.
    if (f.files == 0) {
        // With no file tagged there is no pace to project, and the division below would be by
        // zero.
        SetLine(group, 3, Label(kOverallLines[3]));
        return;
    }
    // Both are unsigned, so a tagged count above the item count must become 0 here, or the
    // difference would wrap to a huge number.
    const std::uint64_t untagged = images > f.files ? images - f.files : 0;
    // With 120 items and 30 tagged in 5400000 ms (90 minutes), 90 * 5400000 / 30 / 60000 = 270
    // minutes, shown as 4:30. A remainder below ten gets a leading zero, as in 4:05.
    const std::uint64_t minutes = untagged * f.elapsed / f.files / 60000;
    const std::uint64_t rest = minutes % 60;
    SetLine(group, 3,
            Label(kOverallLines[3]) + u": " + Number(minutes / 60) + u":" + (rest < 10 ? u"0" : u"") + Number(rest));
}

void CStatView::OnSize(UINT nType, int cx, int cy) {
    CHelpFormView::OnSize(nType, cx, cy);
    // WM_SIZE can arrive while the view is being created, before the list exists.
    if (!m_wndDirectUI.GetSafeHwnd())
        return;
    // A width of 440 gives one column, 441 gives two.
    m_wndDirectUI.SetColumnCount(cx < kTwoColumnWidth ? 1 : 2);
    m_wndDirectUI.MoveWindow(0, 0, cx, cy);
    m_wndDirectUI.Invalidate(TRUE);
    Invalidate(TRUE);
    UpdateWindow();
}

// The focus goes on to the redirector, so key presses reach that control and not the view.
void CStatView::OnSetFocus(CWnd *pOldWnd) {
    if (m_wndRedirector.GetSafeHwnd())
        m_wndRedirector.SetFocus();
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->ShowPaneBalloonTip(262);
    CHelpFormView::OnSetFocus(pOldWnd);
}

// The list covers the whole view, so erasing behind it would only cause flicker.
BOOL CStatView::OnEraseBkgnd(void *) {
    return TRUE;
}
