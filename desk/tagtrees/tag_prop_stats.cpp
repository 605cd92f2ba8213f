// The Statistics page: use and file counts, the last-use and creation dates in the document's date format
// and time zone, laid out in one or two columns by the page's width.
#include "tagtrees/tag_prop_stats.h"

#include "cvmarkup/dates.h"
#include "cvplatform/utf.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"

#include <cstdio>

// Shows one node's counts and time stamps in three read-only edits and arranges them to fit the
// page. LoadNode gets the record from RecordOf, writes the two counts and sends both time stamps
// through FormatTime, which uses the document's zone and date format. LayoutControls places the
// controls and sets the captions; it runs once at the end of OnInitDialog and again on each size
// message. The record last shown stays in m_pNode, which lets an unforced load of the same node be
// skipped.
BEGIN_MESSAGE_MAP(CTagPropStats, CTagPropPage)
ON_WM_SIZE()
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFFFFFF, OnToolTipText)
END_MESSAGE_MAP()

BOOL CTagPropStats::OnInitDialog() {
    CTaskPanelDlg::OnInitDialog();
    MakeStatic(m_usageCaption, this, IDC_USAGE_CAPTION);
    MakeEdit(m_usage, this, IDC_USAGE, ES_READONLY);
    MakeStatic(m_createdCaption, this, IDC_CREATED_CAPTION);
    MakeEdit(m_created, this, IDC_CREATED, ES_READONLY);
    MakeStatic(m_lastUsedCaption, this, IDC_LAST_USED_CAPTION);
    MakeEdit(m_lastUsed, this, IDC_LAST_USED, ES_READONLY);
    EnableToolTips(TRUE);
    // Comes after the last MakeEdit, because LayoutControls does nothing until m_lastUsed has a
    // window.
    LayoutControls();
    return TRUE;
}

std::u16string CTagPropStats::FormatTime(std::uint64_t time, const char *noneKey) const {
    if (time == 0)
        return cvtext::Label(noneKey);
    // The setting counts half hours from 24; the date routine wants hours and minutes, truncated.
    const int zone = (m_pDoc ? m_pDoc->m_nLocalTimeZone.load() : 24) - 24;
    char16_t text[128] = {};
    // Division and remainder both truncate toward zero, so hours and minutes carry the same sign:
    // setting 31 gives zone 7, passed as 3 and 30; setting 17 gives -7, passed as -3 and -30.
    // Without a document the zone is 0 and the format 26.
    CvMarkup_MakeDateW(time, m_pDoc ? m_pDoc->m_nDateFormat : 26, text, 128, zone / 2, 30 * (zone % 2));
    return text;
}

void CTagPropStats::LoadNode(LPARAM node, int bForce) {
    perTreenode *record = RecordOf(node);
    // A refused load leaves m_pNode and the texts as they were, so a node skipped while the group
    // was closed still counts as new later.
    if (!IsGroupExpanded() || !record || (!bForce && record == m_pNode))
        return;
    m_pNode = record;
    char counts[48] = {};
    std::snprintf(counts, sizeof counts, "%d %d", record->image_count, record->image_count2);
    m_usage.SetWindowText(cvplat::Utf8ToUtf16(counts).c_str());
    m_lastUsed.SetWindowText(
        FormatTime(record->time_stamp2, "Messages/Panes/Statistics/Never Used/Tag has never been used").c_str());
    m_created.SetWindowText(
        FormatTime(record->creation_time, "Messages/Panes/Statistics/Create Date Initial/Provided with corvane")
            .c_str());
}

void CTagPropStats::OnSize(UINT nType, int cx, int cy) {
    CTaskPanelDlg::OnSize(nType, cx, cy);
    LayoutControls();
    UpdateWindow();
}

void CTagPropStats::LayoutControls() {
    // m_lastUsed is the last control made in OnInitDialog, so its window proves that the other
    // five exist. A size message that comes earlier ends here.
    if (!m_lastUsed.GetSafeHwnd())
        return;
    RECT rect{};
    GetClientRect(&rect);
    const int w = rect.right - rect.left;
    // At w = 400 the usage edit runs from 103 to 200, the created caption starts at 212 and its
    // edit fills 300 to 400.
    if (w >= 386) {
        m_usageCaption.MoveWindow(0, 0, 100, 23);
        m_usage.MoveWindow(103, 0, w / 2 - 103, 23);
        m_createdCaption.MoveWindow(w / 2 + 12, 0, 85, 23);
        m_created.MoveWindow(w / 2 + 100, 0, w - (w / 2 + 100), 23);
        m_lastUsedCaption.MoveWindow(0, 26, 100, 23);
        // Nothing stands right of the last-used date: its box takes the row, so "never used" shows whole.
        m_lastUsed.MoveWindow(103, 26, w - 103, 23);
    } else if (w >= 96) {
        // One column: rows start at 0, 26 and 52, so the last ends at 75. The limit of 96 keeps
        // each edit at least one pixel wide; below it the controls stay where they were.
        const struct {
            CStatic &caption;
            CEdit &edit;
        } rows[] = {{m_usageCaption, m_usage}, {m_createdCaption, m_created}, {m_lastUsedCaption, m_lastUsed}};
        int y = 0;
        for (const auto &row : rows) {
            row.caption.MoveWindow(0, y, 95, 23);
            row.edit.MoveWindow(95, y, w - 95, 23);
            y += 26;
        }
    }
    // Outside the width test, so the captions are set even when the page is too narrow to move
    // anything.
    m_usageCaption.SetWindowText(cvtext::Label("Messages/Panes/Tag Properties/Captions/Usage Count:").c_str());
    m_createdCaption.SetWindowText(cvtext::Label("Messages/Panes/Tag Properties/Captions/Create Date:").c_str());
    m_lastUsedCaption.SetWindowText(cvtext::Label("Messages/Panes/Tag Properties/Captions/Last Used Date:").c_str());
}

std::u16string CTagPropStats::ToolTipFor(UINT id) {
    static const ToolTipKey kTips[] = {
        {IDC_USAGE, "Messages/Panes/Tag Properties/Stats/ToolTips/Used Count/The count of how many files this tag has "
                    "been embedded in."},
        {IDC_LAST_USED,
         "Messages/Panes/Tag Properties/Stats/ToolTips/Last Used/The date this tag was last embedded into a file."},
        {IDC_CREATED, "Messages/Panes/Tag Properties/Stats/ToolTips/Create Date/The date this tag was created."},
    };
    return ToolTipFromTable(id, kTips);
}
