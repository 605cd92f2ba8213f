// The Search pane's "When was the file created?" group: limits the search to all dates, the last N hours
// to years, a range of days, or the time span of a GPX track, and to chosen cameras. It works on the
// document's search context (its date bounds and camera-model list) and reruns the structured search.
#pragma once

#include "controls/list_ctrl_ex.h"
#include "controls/task_panel_dlg.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

class CWhackSearchView;
class QDate;

class CSearchTime : public CTaskPanelDlg {
public:
    static constexpr UINT kTemplate = 386;
    enum : UINT {
        IDC_ALL_ITEMS = 1111,
        IDC_WITHIN = 1114,
        IDC_COUNT = 1115,
        IDC_DIVISION = 1113,
        IDC_BETWEEN = 1116,
        IDC_CAL_START = 1153,
        IDC_START_DATE = 1117,
        IDC_AND = 1309,
        IDC_CAL_END = 1202,
        IDC_END_DATE = 1472,
        IDC_GPX_ITEMS = 1361,
        IDC_GPX_LABEL = 2000,
        IDC_GPX_FILE = 1591,
        IDC_GPX_BROWSE = 1140,
        IDC_GPX_INFO = 2001,
        IDC_FIRST_TIME = 2002,
        IDC_LAST_TIME = 2003,
        IDC_SHIFT_LABEL = 2010,
        IDC_SHIFT = 2009,
        IDC_APPLY_GPS = 1474,
        IDC_IGNORE_PLACED = 1555,
        IDC_FILTER_NONSENSE = 1931,
        IDC_SCAN_CAMERAS = 1486,
        IDC_RESTRICT = 1943,
        IDC_CAMERAS = 2004,
        IDC_REFRESH = 33393,
    };
    // The time modes.
    enum : int { kAllItems = 1, kBetween = 2, kWithinTheLast = 3, kGpxSpan = 4 };
    static constexpr int kColumns = 8;
    // The upper bound of "all items".
    static constexpr std::uint64_t kAllItemsEnd = 4294967295u;

    explicit CSearchTime(CWhackSearchView &view);
    ~CSearchTime() override;

    BOOL OnInitDialog() override;

    void OnAllItems();
    void OnWithinTheLast();
    void OnBetween();
    void OnGpxItems();
    // Sets the search context's date bounds for the time mode and reruns the search.
    void ApplyTimeRange();
    // Takes the count and division into the span of "within the last" and applies it.
    void ApplyWithinTheLast();
    // A pick on the calendar of the start (or end) button: one day, or the range first to last.
    void PickDays(BOOL bStart, const QDate &first, const QDate &last);
    // The calendar pop-up of the start (or end) button.
    void OpenCalendar(BOOL bStart);
    void OnCalStart() { OpenCalendar(TRUE); }
    void OnCalEnd() { OpenCalendar(FALSE); }
    void OnBrowseGpx();
    // Reads the track's first and last time into the range, shifted by the GPX shift; FALSE when the file
    // cannot be opened.
    BOOL LoadGpxFile(const std::u16string &path);
    void ApplyGpxShift();
    // Places the strip's selected files on the named track, by their catalogue dates moved back by the
    // shift, in a metadata change job.
    void OnApplyGpsToFiles();
    void OnScanForCameras();
    void OnRefresh();
    // Sorts the camera list by the logical column: again by the same column turns the order round.
    void SortCameras(int nColumn);

    // The date bounds of a time mode (the arithmetic of ApplyTimeRange).
    static std::pair<std::uint64_t, std::uint64_t> Bounds(int mode, std::uint64_t start, std::uint64_t end,
                                                          std::int64_t span, std::uint64_t now);
    // The seconds of N units, in 64 bits.
    static std::int64_t Span(std::int64_t count, std::int64_t unit) { return count * unit; }
    // The display position and width of each logical column from a CameraListSettings text; FALSE (and
    // the defaults) when the text is refused.
    static BOOL ParseColumnSettings(std::u16string_view text, std::array<int, kColumns> &positions,
                                    std::array<int, kColumns> &widths);
    static std::u16string FormatColumnSettings(const std::array<int, kColumns> &positions,
                                               const std::array<int, kColumns> &widths);

    std::uint64_t m_nStart = 0;
    std::uint64_t m_nEnd = 0;
    int m_nTimeMode = kAllItems;
    std::int64_t m_nSpan = 86400;
    double m_dGpxShift = 0.0;
    int m_nSortColumn = 0;
    BOOL m_bSortAscending = TRUE;
    CListCtrlEx &GetCameraList() { return m_wndCameras; }
    // Reads CameraListSettings into the camera list's column order and widths; a refused text is written
    // back as the defaults.
    void LoadColumnSettings();
    // Writes the camera list's column order and widths to CameraListSettings.
    void SaveColumnSettings();
    // The height the controls' layout asks for: the task-panel item's height.
    int LaidOutHeight() const;

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    void OnColumnClick(NMHDR *pNMHDR, LRESULT *pResult);
    void OnShowWindow(BOOL bShow, UINT nStatus);

private:
    // Ticks the mode's radio and clears the other three.
    void SetRadios(UINT nChecked);
    // The document's zone as hours and minutes.
    std::pair<int, int> Zone() const;
    std::uint64_t Now() const;
    std::u16string DateText(std::uint64_t time, int style) const;
    void ShowRange(BOOL bWithTimes);
    void CreateCameraList();
    void SetupCameraList();
    // Marks the chosen models in the context: the selected rows while the restrict box is ticked, else
    // every model.
    void MarkChosenModels();
    BOOL IsTicked(UINT nId) const;

    CWhackSearchView &m_view;
    CListCtrlEx m_wndCameras;
    BOOL m_bCamerasSetUp = FALSE;
    // The grid row the camera list takes.
    int m_nCameraRow = 16;
};
