// The date dialogs: their templates, the shift amount worked out from the amount fields or from a picked
// date, the fixed date of the set mode, the two zone spinners (which change the document's settings at
// once) and the tool tips from the message catalogue.
#include "metadata/date_dialogs.h"

#include "controls/dialog_buttons.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "shell/corvane_app.h"
#include "vocabweb/catalogue_tips.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/buttons.h"
#include "cvplatformgui/popups.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/namespaces.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <tuple>

namespace {

// Highest zone index. The index counts half-hour steps with 24 standing for UTC, so 0 to 48 runs
// from -12:00 to +12:00. Both spinner handlers clamp to this range.
constexpr int kMaxZone = 48;
// Blocks the recomputes that the recompute's own text changes would start.
bool g_bRecomputing = false;

// Makes a label that SetText can later find through the dialog by its id. Plain text format keeps
// a caption that happens to look like HTML from being drawn as rich text.
QLabel *Caption(QWidget *host, UINT id, const char16_t *text) {
    auto *label = new QLabel(QString::fromStdU16String(text), host);
    label->setTextFormat(Qt::PlainText);
    cvgui::SetControlId(label, id);
    return label;
}

// The dialog mixes bare Qt widgets with window objects, so the id is tried as a label, then as a
// push button, and last as a window object such as an edit. An id that matches nothing changes
// nothing.
void SetText(CDialog &dlg, int id, const std::u16string &text) {
    QWidget *widget = dlg.GetDlgItemWidget(id);
    if (auto *label = qobject_cast<QLabel *>(widget))
        label->setText(QString::fromStdU16String(text));
    else if (auto *button = qobject_cast<QPushButton *>(widget))
        button->setText(QString::fromStdU16String(text));
    else if (CWnd *wnd = dlg.GetDlgItem(id))
        wnd->SetWindowText(text.c_str());
}

// The zone's offset as hours and minutes (minutes negative west of UTC, as the date functions read them).
void ZoneOffset(int zone, int &hours, int &minutes) {
    SplitTimeZoneIndex(zone, hours, minutes);
}

// Calendar fields of a time value in the zone; FALSE when they cannot be read back.
BOOL FieldsOf(std::uint64_t time, int zone, int fields[6]) {
    int hours = 0, minutes = 0;
    ZoneOffset(zone, hours, minutes);
    char text[64] = {};
    // The fields are obtained by printing the time as ISO text in the zone and scanning it back.
    // The scan stops after the seconds, so a zone suffix is not read. On failure some of the
    // fields may already have been overwritten, so callers test the result before they use them.
    CvMarkup_MakeDateA(time, CV_DATE_ISO_ZONE, text, sizeof text, hours, minutes);
    return std::sscanf(text, "%04d-%02d-%02dT%02d:%02d:%02d", &fields[0], &fields[1], &fields[2], &fields[3],
                       &fields[4], &fields[5]) == 6;
}

// The time value of calendar fields in the zone; 0 when the fields lie outside the calendar's ranges.
std::uint64_t TimeOf(const int fields[6], int zone) {
    // 0 doubles as the "no such time" answer, which is why Recompute tests the result before it
    // takes it over.
    if (fields[0] < 1900 || fields[1] < 1 || fields[1] > 12 || fields[2] < 1 || fields[2] > 31 || fields[3] < 0 ||
        fields[3] > 23 || fields[4] < 0 || fields[4] > 59 || fields[5] < 0 || fields[5] > 59)
        return 0;
    int hours = 0, minutes = 0;
    ZoneOffset(zone, hours, minutes);
    // Hours carry the sign when they are not zero, and the minutes then follow it whatever their
    // own sign: hours -3 with minutes 30 or -30 both give -210. With zero hours the minutes' own
    // sign is the one sign there is, so 0 and -30 give -30.
    const int offset = hours * 60 + (hours == 0 ? minutes : (hours < 0 ? -std::abs(minutes) : std::abs(minutes)));
    char text[64] = {};
    // The sign is written on its own and the parts as absolute values. An offset of -30 thus
    // becomes "-00:30"; printed as a signed hour, the zero would lose the minus.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", fields[0], fields[1], fields[2],
                  fields[3], fields[4], fields[5], offset < 0 ? '-' : '+', std::abs(offset) / 60,
                  std::abs(offset) % 60);
    return CvMarkup_ParseDate(text, CV_DATE_ISO_ZONE, hours, minutes);
}

// The pickers exchange SYSTEMTIME values while the date functions here work on six ints in the
// order year, month, day, hour, minute, second. This and the overload of FieldsOf below convert
// between the two.
SYSTEMTIME SystemTimeOf(const int fields[6]) {
    SYSTEMTIME st;
    st.wYear = static_cast<WORD>(fields[0]);
    st.wMonth = static_cast<WORD>(fields[1]);
    st.wDay = static_cast<WORD>(fields[2]);
    st.wHour = static_cast<WORD>(fields[3]);
    st.wMinute = static_cast<WORD>(fields[4]);
    st.wSecond = static_cast<WORD>(fields[5]);
    return st;
}

void FieldsOf(const SYSTEMTIME &st, int fields[6]) {
    fields[0] = st.wYear;
    fields[1] = st.wMonth;
    fields[2] = st.wDay;
    fields[3] = st.wHour;
    fields[4] = st.wMinute;
    fields[5] = st.wSecond;
}

// An emptied field or a missing control counts as 0, so the amount can be summed while the user is
// still typing.
std::int64_t FieldNumber(CWnd *edit) {
    if (!edit)
        return 0;
    const std::string text = cvplat::Utf16ToUtf8(edit->GetWindowText());
    return std::strtoll(text.c_str(), nullptr, 10);
}

// Ties control ids to the catalogue keys of their tips. OnToolTipText first turns the notice's
// sender into one of these ids and then looks it up here.
constexpr cvtips::ToolTipKey kTips[] = {
    {IDOK, "Messages/Dialogs/AdjustDateTime/ToolTips/Adjust Now/Commit the time adjustment to all selected files"},
    {IDCANCEL, "Messages/Dialogs/AdjustDateTime/ToolTips/Cancel/Cancel the date time adjustment"},
    {CAdjustDateTime::IDC_INCREASE, "Messages/Dialogs/AdjustDateTime/ToolTips/Increase By/Increase the date and time "
                                    "of all selected files by the specified amount"},
    {CAdjustDateTime::IDC_DECREASE, "Messages/Dialogs/AdjustDateTime/ToolTips/Decrease By/Decrease the date and time "
                                    "of all selected files by the specified amount"},
    {CAdjustDateTime::IDC_ASSUME_CHECK,
     "Messages/Dialogs/AdjustDateTime/ToolTips/Assume Timezone/Use this to specify the timezone your camera is set to"},
    {CAdjustDateTime::IDC_SELECTED_COUNT,
     "Messages/Dialogs/AdjustDateTime/ToolTips/Selected Count/The number of selected files in the thumbstrip that "
     "will be affected by the date/time adjustment"},
    {CAdjustDateTime::IDC_DAYS, "Messages/Dialogs/AdjustDateTime/ToolTips/Days/Adjust the date by this many days"},
    {CAdjustDateTime::IDC_HOURS, "Messages/Dialogs/AdjustDateTime/ToolTips/Hours/Adjust the time by this many hours"},
    {CAdjustDateTime::IDC_MINUTES,
     "Messages/Dialogs/AdjustDateTime/ToolTips/Minutes/Adjust the time by this many minutes"},
    {CAdjustDateTime::IDC_SECONDS,
     "Messages/Dialogs/AdjustDateTime/ToolTips/Seconds/Adjust the time by this many seconds"},
    {CAdjustDateTime::IDC_NEW_DATE,
     "Messages/Dialogs/AdjustDateTime/ToolTips/New Date/This will be the new date of the focused file"},
    {CAdjustDateTime::IDC_NEW_TIME,
     "Messages/Dialogs/AdjustDateTime/ToolTips/New Time/This will be the new time of the focused file"},
    {CAdjustDateTime::IDC_CURRENT_DATE, "Messages/Dialogs/AdjustDateTime/ToolTips/Current DateTime/The digitized date "
                                        "of the focused file in the thumbstrip"},
    {CAdjustDateTime::IDC_CURRENT_TIME, "Messages/Dialogs/AdjustDateTime/ToolTips/Current DateTime/The digitized time "
                                        "of the focused file in the thumbstrip"},
    {CAdjustDateTime::IDC_OUTPUT_CHECK, "Messages/Dialogs/AdjustDateTime/ToolTips/Output Timezone/Specify the timezone "
                                        "to use for the newly embedded dates"},
    {CAdjustDateTime::IDC_ASSUMED_SPIN,
     "Messages/Dialogs/AdjustDateTime/ToolTips/Assume Timezone Combo/Select the timezone for files which only have "
     "dates lacking a timezone"},
    {CAdjustDateTime::IDC_OUTPUT_SPIN, "Messages/Dialogs/AdjustDateTime/ToolTips/Output Timezone Combo/Select the "
                                       "timezone to re-embed in the files affected"},
};

} // namespace

std::u16string TimeZoneIndexText(int zone) {
    // Distance from UTC in half hours; the sign is chosen separately. Index 33 is 9 steps away and
    // gives "+4:30", index 14 is 10 steps away and gives "-5:00", and 24 itself gives "+0:00".
    const int away = std::abs(zone - 24);
    char text[16] = {};
    std::snprintf(text, sizeof text, "%c%d:%02d", zone >= 24 ? '+' : '-', away / 2, (away % 2) * 30);
    return cvplat::Utf8ToUtf16(text);
}

// ---- CAdjustDateTime ----

BEGIN_MESSAGE_MAP(CAdjustDateTime, CDialog)
ON_BN_CLICKED(CAdjustDateTime::IDC_INCREASE, OnDirectionClick)
ON_BN_CLICKED(CAdjustDateTime::IDC_DECREASE, OnDirectionClick)
ON_EN_CHANGE(CAdjustDateTime::IDC_DAYS, OnAmountChange)
ON_EN_CHANGE(CAdjustDateTime::IDC_HOURS, OnAmountChange)
ON_EN_CHANGE(CAdjustDateTime::IDC_MINUTES, OnAmountChange)
ON_EN_CHANGE(CAdjustDateTime::IDC_SECONDS, OnAmountChange)
ON_NOTIFY(DTN_DATETIMECHANGE, CAdjustDateTime::IDC_NEW_DATE, OnNewDateChange)
ON_NOTIFY(DTN_DATETIMECHANGE, CAdjustDateTime::IDC_NEW_TIME, OnNewTimeChange)
ON_NOTIFY(DTN_DATETIMECHANGE, CAdjustDateTime::IDC_CURRENT_DATE, OnCurrentDateChange)
ON_NOTIFY(UDN_DELTAPOS, CAdjustDateTime::IDC_ASSUMED_SPIN, OnAssumedSpin)
ON_NOTIFY(UDN_DELTAPOS, CAdjustDateTime::IDC_OUTPUT_SPIN, OnOutputSpin)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFFFFFF, OnToolTipText)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTA, 0, 0xFFFFFFFF, OnToolTipText)
END_MESSAGE_MAP()

CAdjustDateTime::CAdjustDateTime(CWnd *pParent) : CDialog(IDD, pParent) {}

// Builds the labels and buttons with English texts, most of which OnInitDialog replaces from the
// catalogue. The grid is kept in a member because OnInitDialog puts the edits, radio buttons,
// pickers and spinners into its free cells, so row and column numbers in the two methods must
// agree.
void CAdjustDateTime::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("Adjust Date and Time"));
    auto *layout = new QVBoxLayout(host);
    m_grid = new QGridLayout;
    m_grid->addWidget(Caption(host, IDC_CAPTION_COUNT, u"Number of selected files:"), 0, 0);
    m_grid->addWidget(Caption(host, IDC_CAPTION_FOCUSED, u"Date of focused file:"), 1, 0);
    m_grid->addWidget(Caption(host, IDC_GROUP, u"Adjust All Selected Photos By:"), 2, 0, 1, 4);
    // Columns 1 to 4 of row 3 head the four amount fields that OnInitDialog places in row 4.
    m_grid->addWidget(Caption(host, IDC_CAPTION_DAYS, u"Days"), 3, 1);
    m_grid->addWidget(Caption(host, IDC_CAPTION_HOURS, u"Hours"), 3, 2);
    m_grid->addWidget(Caption(host, IDC_CAPTION_MINUTES, u"Minutes"), 3, 3);
    m_grid->addWidget(Caption(host, IDC_CAPTION_SECONDS, u"Seconds"), 3, 4);
    // This text is not in OnInitDialog's caption table, so it stays as written here.
    m_grid->addWidget(Caption(host, IDC_OR, u"or"), 6, 0);
    m_grid->addWidget(Caption(host, IDC_CAPTION_FINAL, u"Final Date of focused file:"), 7, 0);
    // Left empty and hidden for a file that has a date; the set mode fills it and shows it.
    m_grid->addWidget(Caption(host, IDC_NO_DATE_MESSAGE, u""), 8, 0, 1, 5);
    m_grid->addWidget(Caption(host, IDC_ASSUMED_ZONE, u""), 9, 2);
    m_grid->addWidget(Caption(host, IDC_OUTPUT_ZONE, u""), 10, 2);
    layout->addLayout(m_grid);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    cvdlg::AddButton(host, buttons, IDOK, QStringLiteral("&Adjust Date and Time"))->setDefault(true);
    cvdlg::AddButton(host, buttons, IDCANCEL, QStringLiteral("Cancel"));
    layout->addLayout(buttons);
}

BOOL CAdjustDateTime::OnInitDialog() {
    // The controls that are window objects take their places in the template's grid.
    const auto place = [this](CWnd &wnd, int row, int column) {
        // A control whose widget was not made, or a dialog without its grid, is passed over
        // instead of handing the layout a null widget.
        if (m_grid && wnd.GetWidget())
            m_grid->addWidget(wnd.GetWidget(), row, column);
    };
    auto makeEdit = [&](int id, int row, int column, DWORD style) {
        auto *edit = new CEdit;
        if (edit->Create(WS_CHILD | WS_VISIBLE | style, RECT{0, 0, 60, 22}, this, static_cast<UINT>(id)))
            place(*edit, row, column);
        // The object is stored even when Create failed, so the pointer from new is not lost. The
        // same holds for the radio buttons and check boxes below.
        m_ownedControls.emplace_back(edit);
    };
    auto makeRadio = [&](int id, const std::u16string &text, int row) {
        auto *button = new CButton;
        if (button->Create(text.c_str(), WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, RECT{0, 0, 120, 22}, this,
                           static_cast<UINT>(id)))
            place(*button, row, 0);
        m_ownedControls.emplace_back(button);
    };
    auto makeCheck = [&](int id, const std::u16string &text, int row) {
        auto *button = new CButton;
        if (button->Create(text.c_str(), WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, RECT{0, 0, 200, 22}, this,
                           static_cast<UINT>(id)))
            place(*button, row, 0);
        m_ownedControls.emplace_back(button);
    };
    makeEdit(IDC_SELECTED_COUNT, 0, 1, ES_READONLY);
    makeRadio(IDC_INCREASE, cvtext::Label("Messages/Dialogs/AdjustDateTime/Captions/Increase By:"), 4);
    makeRadio(IDC_DECREASE, cvtext::Label("Messages/Dialogs/AdjustDateTime/Captions/Decrease By:"), 5);
    // Relies on the ids of days, hours, minutes and seconds being consecutive in that order. The
    // zeroing further down and the loop in Recompute that writes the amounts back count on the
    // same order.
    for (int k = 0; k < 4; ++k)
        makeEdit(IDC_DAYS + k, 4, 1 + k, ES_NUMBER);
    makeCheck(IDC_ASSUME_CHECK, cvtext::Label("Messages/Dialogs/AdjustDateTime/Captions/Assume this timezone on input"),
              9);
    makeCheck(IDC_OUTPUT_CHECK,
              cvtext::Label("Messages/Dialogs/AdjustDateTime/Captions/Produce new dates with timezone"), 10);
    // The upper pair in row 1 shows the focused file's present date, the lower pair in row 7 the
    // date it will get. The table holds references, so the loop creates the member pickers
    // themselves.
    const struct {
        CDateTimeCtrl &picker;
        int id;
        DWORD style;
        int row, column;
    } pickers[] = {{m_currentDate, IDC_CURRENT_DATE, DTS_SHORTDATEFORMAT, 1, 1},
                   {m_currentTime, IDC_CURRENT_TIME, DTS_TIMEFORMAT, 1, 2},
                   {m_newDate, IDC_NEW_DATE, DTS_SHORTDATEFORMAT, 7, 1},
                   {m_newTime, IDC_NEW_TIME, DTS_TIMEFORMAT, 7, 2}};
    for (const auto &p : pickers)
        if (p.picker.Create(WS_CHILD | WS_VISIBLE | p.style, RECT{0, 0, 110, 22}, this, static_cast<UINT>(p.id)))
            place(p.picker, p.row, p.column);
    for (auto [spin, id, row] : {std::tuple{&m_assumedSpin, IDC_ASSUMED_SPIN, 9}, {&m_outputSpin, IDC_OUTPUT_SPIN, 10}})
        if (spin->Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 40, 22}, this, static_cast<UINT>(id))) {
            // Upwards the position falls: the up arrow sends a negative delta, which moves the zone east.
            spin->SetRange32(100, 0);
            // The middle of the range, so that both arrows have room to move. The handlers refuse
            // each position change, which keeps it here and lets the arrows go on sending notices.
            spin->SetPos(50);
            // Only the arrows: the position means nothing, the zone is shown beside them.
            if (QSpinBox *box = spin->GetSpinBox()) {
                // Narrow enough to leave just the arrows, and without focus, so that nobody types
                // a number into a box whose value is not read.
                box->setFixedWidth(18);
                box->setFocusPolicy(Qt::NoFocus);
            }
            place(*spin, row, 1);
        }
    CDialog::OnInitDialog();
    EnableToolTips(TRUE);

    // Captions from the catalogue.
    const struct {
        int id;
        const char *key;
    } captions[] = {
        {IDC_CAPTION_COUNT, "Messages/Dialogs/AdjustDateTime/Captions/Number of selected files:"},
        {IDC_CAPTION_FOCUSED, "Messages/Dialogs/AdjustDateTime/Captions/Date of focused file:"},
        {IDC_GROUP, "Messages/Dialogs/AdjustDateTime/Captions/Adjust All Selected Photos By:"},
        {IDC_CAPTION_FINAL, "Messages/Dialogs/AdjustDateTime/Captions/Final Date of focused file:"},
        {IDC_CAPTION_DAYS, "Messages/Dialogs/AdjustDateTime/Captions/Days"},
        {IDC_CAPTION_HOURS, "Messages/Dialogs/AdjustDateTime/Captions/Hours"},
        {IDC_CAPTION_MINUTES, "Messages/Dialogs/AdjustDateTime/Captions/Minutes"},
        {IDC_CAPTION_SECONDS, "Messages/Dialogs/AdjustDateTime/Captions/Seconds"},
        {IDOK, "Messages/Dialogs/AdjustDateTime/Captions/Adjust Date and Time"},
        {IDCANCEL, "Messages/Dialogs/AdjustDateTime/Captions/Cancel"},
    };
    // SetText reaches labels and push buttons alike, so the captions of IDOK and IDCANCEL go
    // through the same table.
    for (const auto &c : captions)
        SetText(*this, c.id, cvtext::Label(c.key));
    ShowZones();
    char count[16] = {};
    std::snprintf(count, sizeof count, "%d", m_nSelectedCount);
    SetText(*this, IDC_SELECTED_COUNT, cvplat::Utf8ToUtf16(count));
    if (CWnd *message = GetDlgItem(IDC_NO_DATE_MESSAGE))
        message->ShowWindow(SW_HIDE);
    // The focused file's own date is shown, never edited.
    m_currentDate.EnableWindow(FALSE);
    m_currentTime.EnableWindow(FALSE);

    // The cast yields null for a missing control as well as for one of another type, and both are
    // then ignored.
    const auto check = [this](int id, int state) {
        if (auto *button = dynamic_cast<CButton *>(GetDlgItem(id)))
            button->SetCheck(state);
    };
    // Without a document the dialog works in UTC, index 24. The other methods fall back to the
    // same value.
    const int output = m_pDoc ? m_pDoc->m_nLocalTimeZone.load() : 24;
    // A focused date of 0 means there is nothing to shift. The dialog then runs in set mode, where
    // the result is one fixed time for the files instead of an amount to add or take away.
    if (m_nFocusedDate == 0) {
        m_bSetMode = TRUE;
        m_nResultMode = kSet;
        int hours = 0, minutes = 0;
        ZoneOffset(output, hours, minutes);
        char now[64] = {};
        // The text in the buffer is not used; the returned time value is what counts. The new date
        // thus starts at the present moment, in both pickers and in the result.
        const std::uint64_t time = CvMarkup_GetTimeString(now, sizeof now, 0, hours, minutes);
        m_nResultValue = static_cast<std::int64_t>(time);
        ShowNewDate(time);
        check(IDC_INCREASE, BST_CHECKED);
        // Marks the source with the set mode flag, which SetChangeSource keeps through later
        // changes.
        m_nChangeSource = kSourceSetMode;
        if (QDialog *dialog = GetDialogWidget())
            dialog->setWindowTitle(QString::fromStdU16String(
                cvtext::Help("Messages/Dialogs/AdjustDateTime/Title as help/Set Picture Taken Date and Time")));
        // Amounts, direction and the current date have no meaning without a date to start from.
        // The two new date pickers and the zone controls stay usable.
        for (int id : {static_cast<int>(IDC_DAYS), static_cast<int>(IDC_HOURS), static_cast<int>(IDC_MINUTES),
                       static_cast<int>(IDC_SECONDS), static_cast<int>(IDC_INCREASE), static_cast<int>(IDC_DECREASE),
                       static_cast<int>(IDC_CURRENT_DATE), static_cast<int>(IDC_CURRENT_TIME)})
            if (CWnd *wnd = GetDlgItem(id))
                wnd->EnableWindow(FALSE);
        for (int id : {static_cast<int>(IDC_CAPTION_DAYS), static_cast<int>(IDC_CAPTION_HOURS),
                       static_cast<int>(IDC_CAPTION_MINUTES), static_cast<int>(IDC_CAPTION_SECONDS)})
            if (QWidget *caption = GetDlgItemWidget(id))
                caption->hide();
        if (QWidget *message = GetDlgItemWidget(IDC_NO_DATE_MESSAGE))
            message->show();
        SetText(*this, IDC_CAPTION_FINAL,
                cvtext::Help("Messages/Dialogs/AdjustDateTime/Captions/NewDateTimeStr/Text as Help/Set all files to "
                             "this fixed date and time"));
        SetText(*this, IDC_NO_DATE_MESSAGE,
                cvtext::Help("Messages/Dialogs/AdjustDateTime/Captions/MsgStr/Text as Help/Currently, no date is "
                             "embedded in the selected files"));
        SetText(*this, IDC_GROUP,
                cvtext::Help("Messages/Dialogs/AdjustDateTime/Captions/AdjustGrp/Text as Help/Set the date and time "
                             "on all selected photos to:"));
        SetText(*this, IDOK,
                cvtext::Help("Messages/Dialogs/AdjustDateTime/Captions/Ok Btn/Text as Help/Set the date and time"));
    } else {
        // m_focused keeps the focused file's clock reading as shown at opening; Recompute later
        // measures a picked date against it. When it cannot be read the dialog still opens, but
        // m_bReady stays unset and Recompute does nothing.
        if (!FieldsOf(FocusedTime(), output, m_focused))
            return TRUE;
        m_nChangeSource = kSourceAmount;
        const SYSTEMTIME st = SystemTimeOf(m_focused);
        for (CDateTimeCtrl *picker : {&m_newDate, &m_newTime, &m_currentDate, &m_currentTime})
            picker->SetTime(&st);
        check(IDC_INCREASE, BST_CHECKED);
        // Setting an edit's text can raise the same change notice as typing. The flag keeps
        // OnAmountChange from treating these zeros as input.
        g_bRecomputing = true;
        for (int id = IDC_DAYS; id <= IDC_SECONDS; ++id)
            SetText(*this, id, u"0");
        g_bRecomputing = false;
    }
    // Comes last because Recompute returns at once until this is set: notices raised while the
    // controls are being filled must not compute a result from half-filled fields.
    m_bReady = TRUE;
    return TRUE;
}

// Moves the stored date by the distance between the assumed and the output zone, 1800 seconds per
// index step. Assumed 26 and output 24 give 2 * 1800 = 3600 seconds later. The sum is signed
// because the distance is negative when the assumed zone lies west of the output zone.
std::uint64_t CAdjustDateTime::FocusedTime() const {
    const int assumed = m_pDoc ? m_pDoc->m_nDefaultInputTimezone : 24;
    const int output = m_pDoc ? m_pDoc->m_nLocalTimeZone.load() : 24;
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(m_nFocusedDate) +
                                      static_cast<std::int64_t>(assumed - output) * 1800);
}

// Called at opening and after each spinner step. Without a document the two zone labels keep the
// empty text they were made with.
void CAdjustDateTime::ShowZones() {
    if (!m_pDoc)
        return;
    SetText(*this, IDC_ASSUMED_ZONE, TimeZoneIndexText(m_pDoc->m_nDefaultInputTimezone));
    SetText(*this, IDC_OUTPUT_ZONE, TimeZoneIndexText(m_pDoc->m_nLocalTimeZone.load()));
}

void CAdjustDateTime::ShowNewDate(std::uint64_t time) {
    int fields[6] = {};
    // A time that cannot be turned into fields leaves the pickers showing what they showed before.
    if (!FieldsOf(time, m_pDoc ? m_pDoc->m_nLocalTimeZone.load() : 24, fields))
        return;
    // Both pickers get the complete date and time, so either of them can later be read for all six
    // fields.
    const SYSTEMTIME st = SystemTimeOf(fields);
    m_newDate.SetTime(&st);
    m_newTime.SetTime(&st);
}

// Replaces the source but keeps the set mode flag, so a picked date in set mode does not turn the
// dialog into one that shifts.
void CAdjustDateTime::SetChangeSource(std::int32_t source) {
    m_nChangeSource = (m_nChangeSource & kSourceSetMode) | source;
}

void CAdjustDateTime::OnAmountChange() {
    if (g_bRecomputing)
        return;
    // Typing into an amount field makes the amounts the source of the result.
    SetChangeSource(kSourceAmount);
    // SetChangeSource has to come first, since Recompute decides by the source which controls it
    // reads and which it overwrites.
    Recompute();
}

void CAdjustDateTime::OnDirectionClick() {
    if (g_bRecomputing)
        return;
    // The amounts become the source here too. After a date two days later was picked, the fields
    // hold 2 days, and a click on the decrease button turns the new date into one two days
    // earlier.
    SetChangeSource(kSourceAmount);
    Recompute();
}

void CAdjustDateTime::OnNewDateChange(NMHDR *, LRESULT *pResult) {
    *pResult = 0;
    if (g_bRecomputing)
        return;
    // The date picker becomes the source, so Recompute derives the amounts from it and brings the
    // time picker into line.
    SetChangeSource(kSourceNewDate);
    Recompute();
}

void CAdjustDateTime::OnNewTimeChange(NMHDR *, LRESULT *pResult) {
    *pResult = 0;
    if (g_bRecomputing)
        return;
    // As for the date, with the roles of the two pickers exchanged.
    SetChangeSource(kSourceNewTime);
    Recompute();
}

// Brings the result, the amounts, the direction and the new date into agreement, starting from
// whichever the user changed last. In set mode the pickers give a fixed time; otherwise either the
// amounts give the new date or a picked date gives the amounts. The outcome is left in
// m_nResultMode and m_nResultValue.
void CAdjustDateTime::Recompute() {
    if (!m_bReady || g_bRecomputing)
        return;
    // Shared by all dialogs of this type. Each path below must run on to the reset at the end; a
    // return in between would leave later changes ignored.
    g_bRecomputing = true;
    const int output = m_pDoc ? m_pDoc->m_nLocalTimeZone.load() : 24;
    const auto checked = [this](int id) {
        auto *button = dynamic_cast<CButton *>(GetDlgItem(id));
        return button && button->GetCheck() == BST_CHECKED;
    };
    const auto check = [this](int id, int state) {
        if (auto *button = dynamic_cast<CButton *>(GetDlgItem(id)))
            button->SetCheck(state);
    };
    // The set mode flag is taken off so that the source can be compared with the plain values.
    const std::int32_t source = m_nChangeSource & ~kSourceSetMode;
    if (m_bSetMode) {
        // The picker that changed is read in full and copied into the other one, so a new day
        // keeps the time of day and a new time keeps the day. Before any change both pickers hold
        // the same moment, so it does not matter which is read.
        SYSTEMTIME picked{};
        (source == kSourceNewDate ? m_newDate : m_newTime).GetTime(&picked);
        (source == kSourceNewDate ? m_newTime : m_newDate).SetTime(&picked);
        int fields[6] = {};
        FieldsOf(picked, fields);
        // Fields that give no time leave the previous result standing.
        if (const std::uint64_t time = TimeOf(fields, output)) {
            m_nResultValue = static_cast<std::int64_t>(time);
            m_nResultMode = kSet;
        }
    } else if (source == kSourceAmount) {
        // Counted in 64 bits: a 32-bit count of seconds overflows beyond 24855 days.
        const std::int64_t amount =
            FieldNumber(GetDlgItem(IDC_SECONDS)) +
            60 * (FieldNumber(GetDlgItem(IDC_MINUTES)) +
                  60 * (FieldNumber(GetDlgItem(IDC_HOURS)) + 24 * FieldNumber(GetDlgItem(IDC_DAYS))));
        // The fields are not limited to a day's or an hour's range: 90 minutes simply count as
        // 5400 seconds. 1 day, 2 hours, 3 minutes and 4 seconds give 4 + 60 * (3 + 60 * 26) =
        // 93784.
        m_nResultValue = amount;
        // The amount itself carries no direction. The increase button alone is asked, and when it
        // is not checked the shift goes backwards.
        const bool increase = checked(IDC_INCREASE);
        m_nResultMode = increase ? kIncrease : kDecrease;
        // Signed, so that taking the amount away is done in signed arithmetic before the value is
        // handed on.
        const auto focused = static_cast<std::int64_t>(FocusedTime());
        ShowNewDate(static_cast<std::uint64_t>(increase ? focused + amount : focused - amount));
    } else if (source == kSourceNewDate || source == kSourceNewTime) {
        SYSTEMTIME picked{};
        (source == kSourceNewDate ? m_newDate : m_newTime).GetTime(&picked);
        int fields[6] = {};
        FieldsOf(picked, fields);
        const std::uint64_t pickedTime = TimeOf(fields, output);
        // Both times are built with the same output zone, so the offset drops out of their
        // difference and what remains is the distance between the two clock readings.
        const std::uint64_t focusedTime = TimeOf(m_focused, output);
        if (pickedTime && focusedTime) {
            // An unchanged date counts as later and gives an increase of 0.
            const bool later = pickedTime >= focusedTime;
            check(IDC_INCREASE, later ? BST_CHECKED : BST_UNCHECKED);
            check(IDC_DECREASE, later ? BST_UNCHECKED : BST_CHECKED);
            // The values are unsigned, so the smaller is taken from the larger; the direction is
            // kept in the buttons and the result mode.
            const std::int64_t difference = later ? static_cast<std::int64_t>(pickedTime - focusedTime)
                                                  : static_cast<std::int64_t>(focusedTime - pickedTime);
            const std::int64_t days = difference / 86400;
            // Each value is the whole count of its unit less what the larger units already cover.
            // For 93784 seconds: 1 day, 26 - 24 = 2 hours, 1563 - 60 * 26 = 3 minutes and 93784 -
            // 60 * 1563 = 4 seconds. The amount formula above turns these back into 93784.
            const std::int64_t values[4] = {days, difference / 3600 - 24 * days,
                                            difference / 60 - 60 * (difference / 3600),
                                            difference - 60 * (difference / 60)};
            // Without the flag these texts would come back as typed amounts and switch the source
            // away from the picker.
            for (int k = 0; k < 4; ++k)
                SetText(*this, IDC_DAYS + k, cvplat::Utf8ToUtf16(std::to_string(values[k])));
            m_nResultMode = later ? kIncrease : kDecrease;
            m_nResultValue = difference;
            (source == kSourceNewDate ? m_newTime : m_newDate).SetTime(&picked);
        }
    }
    g_bRecomputing = false;
}

// The last recompute gives an untouched dialog a result too, an increase of 0 when the file has a
// date. In set mode it also reads the pickers in the output zone now chosen, which matters because
// the spinner handlers do not recompute.
void CAdjustDateTime::OnOK() {
    Recompute();
    CDialog::OnOK();
}

// A result of 1 refuses the position change, so the spinner stays in mid-range. A negative delta,
// the up arrow, moves the zone half an hour east; at 48 a further step up leaves 48, and at 0 a
// step down leaves 0.
void CAdjustDateTime::OnAssumedSpin(NMHDR *pNMHDR, LRESULT *pResult) {
    *pResult = 1;
    if (!m_pDoc)
        return;
    const int delta = reinterpret_cast<NMUPDOWN *>(pNMHDR)->iDelta;
    int &zone = m_pDoc->m_nDefaultInputTimezone;
    zone = std::clamp(delta < 0 ? zone + 1 : zone - 1, 0, kMaxZone);
    ShowZones();
}

void CAdjustDateTime::OnOutputSpin(NMHDR *pNMHDR, LRESULT *pResult) {
    *pResult = 1;
    if (!m_pDoc)
        return;
    const int delta = reinterpret_cast<NMUPDOWN *>(pNMHDR)->iDelta;
    const int zone = m_pDoc->m_nLocalTimeZone.load();
    // Read with load and written back as a new value, unlike the assumed zone, which is a plain
    // int and is changed through a reference.
    m_pDoc->m_nLocalTimeZone = std::clamp(delta < 0 ? zone + 1 : zone - 1, 0, kMaxZone);
    ShowZones();
}

BOOL CAdjustDateTime::OnToolTipText(UINT, NMHDR *pNMHDR, LRESULT *pResult) {
    // The document's root, so that a reloaded catalogue is seen.
    if (!cvtips::AppVocabRoot(m_pDoc))
        return FALSE;
    // A tool tip notice may name its control by id or by window handle. The number is taken as an
    // id unless the loop finds a control whose handle it is.
    int id = static_cast<int>(pNMHDR->idFrom);
    // The bounds must enclose the ids of the controls that have tips; a control outside them would
    // not be recognised by its handle.
    for (int candidate = IDOK; candidate <= IDC_OUTPUT_ZONE; ++candidate)
        if (CWnd *wnd = GetDlgItem(candidate);
            wnd && reinterpret_cast<UINT_PTR>(wnd->GetSafeHwnd()) == pNMHDR->idFrom) {
            id = candidate;
            break;
        }
    // Kept in a member because the wide notice is given a pointer into this text, which has to
    // outlive the call. The next tip replaces it.
    m_tipText = cvtips::ToolTipFromTable(static_cast<UINT>(id), kTips);
    if (pNMHDR->code == TTN_NEEDTEXTA) {
        auto *info = reinterpret_cast<TOOLTIPTEXTA *>(pNMHDR);
        const std::string text = cvplat::Utf16ToUtf8(m_tipText);
        // The narrow form is copied into the notice's own buffer, cut so that the closing zero
        // still fits.
        const std::size_t length = std::min<std::size_t>(text.size(), sizeof info->szText - 1);
        std::memcpy(info->szText, text.data(), length);
        info->szText[length] = '\0';
        info->lpszText = info->szText;
    } else {
        reinterpret_cast<TOOLTIPTEXTW *>(pNMHDR)->lpszText = const_cast<LPWSTR>(m_tipText.c_str());
    }
    *pResult = 0;
    // Tells the message routing that the notice is dealt with; the FALSE above lets it go on to
    // other handlers.
    return TRUE;
}

// ---- CDateParamDlg ----

BEGIN_MESSAGE_MAP(CDateParamDlg, CDialog)
ON_BN_CLICKED(CDateParamDlg::IDC_DELETE, OnDelete)
END_MESSAGE_MAP()

CDateParamDlg::CDateParamDlg(CWnd *pParent) : CDialog(IDD, pParent) {
    // Starts both pickers at the present local time. The C library counts years from 1900 and
    // months from 0, hence the two corrections.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int fields[6] = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                           local.tm_hour,        local.tm_min,     local.tm_sec};
    m_date = m_time = SystemTimeOf(fields);
}

// Column 1 of the grid stays free for the pickers, which OnInitDialog creates and places beside
// these labels. The stretch sets the delete button apart from OK and Cancel.
void CDateParamDlg::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("Date Param"));
    auto *layout = new QVBoxLayout(host);
    m_grid = new QGridLayout;
    m_grid->addWidget(new QLabel(QStringLiteral("Date:"), host), 0, 0);
    m_grid->addWidget(new QLabel(QStringLiteral("Time"), host), 1, 0);
    layout->addLayout(m_grid);
    auto *buttons = new QHBoxLayout;
    cvdlg::AddButton(host, buttons, IDC_DELETE, QStringLiteral("&Delete"));
    buttons->addStretch();
    cvdlg::AddButton(host, buttons, IDOK, QStringLiteral("OK"))->setDefault(true);
    cvdlg::AddButton(host, buttons, IDCANCEL, QStringLiteral("Cancel"));
    layout->addLayout(buttons);
}

BOOL CDateParamDlg::OnInitDialog() {
    // Without both pickers there is nothing to edit, so the initialisation ends here, before any
    // value is shown.
    if (!m_datePicker.Create(WS_CHILD | WS_VISIBLE | DTS_SHORTDATEFORMAT, RECT{0, 0, 120, 22}, this, IDC_DATE) ||
        !m_timePicker.Create(WS_CHILD | WS_VISIBLE | DTS_TIMEFORMAT, RECT{0, 0, 120, 22}, this, IDC_TIME))
        return FALSE;
    if (m_grid) {
        m_grid->addWidget(m_datePicker.GetWidget(), 0, 1);
        m_grid->addWidget(m_timePicker.GetWidget(), 1, 1);
    }
    CDialog::OnInitDialog();
    // The pickers are filled from the members, and ReadPickers takes them back into the same
    // members on OK and on delete.
    m_datePicker.SetTime(&m_date);
    m_timePicker.SetTime(&m_time);
    if (QDialog *dialog = GetDialogWidget())
        dialog->setWindowTitle(QString::fromStdU16String(m_strTitle));
    return TRUE;
}

// The two pickers are not kept in step as in the adjust dialog. After this the day is to be taken
// from m_date and the time of day from m_time; the other half of each may be out of date.
void CDateParamDlg::ReadPickers() {
    m_datePicker.GetTime(&m_date);
    m_timePicker.GetTime(&m_time);
}

void CDateParamDlg::OnOK() {
    ReadPickers();
    EndDialog(IDOK);
}

// Closes with a code of its own, so the caller can tell deletion from OK. The pickers are read
// here as well, so the members hold what was on show when the button was pressed.
void CDateParamDlg::OnDelete() {
    ReadPickers();
    EndDialog(kDeleted);
}
