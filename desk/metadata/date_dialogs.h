// The two date dialogs: "Adjust Date and Time" shifts the capture dates of the files selected in the
// thumbstrip by a signed amount, or sets one fixed date on files that carry none, and edits the document's
// two time zones; "Date Param" edits one date parameter value with a date and a time picker.
#pragma once

#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/simple_controls.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CCorvaneDoc;
class QGridLayout;

// The text of a time-zone index (half hours, 24 being UTC): "+0:00", "-5:30", "+4:30".
std::u16string TimeZoneIndexText(int zone);

class CAdjustDateTime : public CDialog {
public:
    enum {
        IDD = 1843,
        IDC_INCREASE = 1361,
        IDC_DECREASE = 1362,
        IDC_ASSUME_CHECK = 1555,
        IDC_SELECTED_COUNT = 1591,
        IDC_DAYS = 1870,
        IDC_HOURS = 1871,
        IDC_MINUTES = 1872,
        IDC_SECONDS = 1873,
        IDC_NEW_DATE = 1874,
        IDC_NEW_TIME = 1875,
        IDC_CURRENT_DATE = 1876,
        IDC_CURRENT_TIME = 1877,
        IDC_CAPTION_COUNT = 1878,
        IDC_CAPTION_FOCUSED = 1879,
        IDC_CAPTION_DAYS = 1880,
        IDC_CAPTION_HOURS = 1881,
        IDC_CAPTION_MINUTES = 1882,
        IDC_CAPTION_SECONDS = 1883,
        IDC_CAPTION_FINAL = 1884,
        IDC_GROUP = 1885,
        IDC_OR = 1886,
        IDC_NO_DATE_MESSAGE = 1887,
        IDC_OUTPUT_CHECK = 1931,
        IDC_ASSUMED_SPIN = 1945,
        IDC_OUTPUT_SPIN = 1989,
        IDC_ASSUMED_ZONE = 1997,
        IDC_OUTPUT_ZONE = 1998,
    };
    // Result modes.
    enum : std::int32_t { kIncrease = 1, kDecrease = 2, kSet = 4 };
    // Change-source bits: what the user changed last, and the set mode beside them.
    enum : std::int32_t { kSourceSetMode = 4, kSourceAmount = 0x10, kSourceNewDate = 0x20, kSourceNewTime = 0x40 };

    explicit CAdjustDateTime(CWnd *pParent = nullptr);

    // Inputs.
    CCorvaneDoc *m_pDoc = nullptr;
    std::int32_t m_nSelectedCount = 0;
    // The focused file's date as a time value; 0: the selected files carry no date.
    std::uint64_t m_nFocusedDate = 0;
    // Outputs after OK: 1 increase or 2 decrease by m_nResultValue seconds, 4 set to the time value.
    std::int32_t m_nResultMode = kIncrease;
    std::int64_t m_nResultValue = 0;

    std::int32_t m_nChangeSource = 0;
    BOOL m_bSetMode = FALSE;
    BOOL m_bReady = FALSE;
    // The focused date (moved to the output zone) as year, month, day, hour, minute, second.
    int m_focused[6] = {};

    CDateTimeCtrl m_newDate, m_newTime, m_currentDate, m_currentTime;
    CSpinButtonCtrl m_assumedSpin, m_outputSpin;

    BOOL OnInitDialog() override;
    void OnOK() override;
    // Works out the result from what the user changed last (see the source word).
    void Recompute();
    void SetChangeSource(std::int32_t source);

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    void OnAmountChange();
    void OnDirectionClick();
    void OnNewDateChange(NMHDR *, LRESULT *pResult);
    void OnNewTimeChange(NMHDR *, LRESULT *pResult);
    void OnCurrentDateChange(NMHDR *, LRESULT *pResult) { *pResult = 0; }
    void OnAssumedSpin(NMHDR *pNMHDR, LRESULT *pResult);
    void OnOutputSpin(NMHDR *pNMHDR, LRESULT *pResult);
    BOOL OnToolTipText(UINT, NMHDR *pNMHDR, LRESULT *pResult);

private:
    void ShowZones();
    // Shows a time value in the new-date and new-time pickers, as calendar fields of the output zone.
    void ShowNewDate(std::uint64_t time);
    std::uint64_t FocusedTime() const;
    QGridLayout *m_grid = nullptr;
    std::u16string m_tipText;
    // The amount fields, direction buttons, count and check boxes.
    std::vector<std::unique_ptr<CWnd>> m_ownedControls;
};

class CDateParamDlg : public CDialog {
public:
    enum { IDD = 573, IDC_DATE = 1743, IDC_TIME = 1744, IDC_DELETE = 3 };
    // What DoModal answers for the Delete button.
    static constexpr int kDeleted = 3;

    explicit CDateParamDlg(CWnd *pParent = nullptr);

    std::u16string m_strTitle;
    // The date's day (year, month, day) and its time of day (hour, minute, second); both start at now.
    SYSTEMTIME m_date{}, m_time{};
    CDateTimeCtrl m_datePicker, m_timePicker;

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnDelete();

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;

private:
    void ReadPickers();
    QGridLayout *m_grid = nullptr;
};
