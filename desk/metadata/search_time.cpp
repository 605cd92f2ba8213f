// CSearchTime: the date bounds and the camera models of the Search pane's search context. Dates are the
// store's 64-bit time values, read and shown in the document's time zone. GUI thread only.
#include "metadata/search_time.h"

#include "document/catalogue_text.h"
#include "document/cfg_keys.h"
#include "document/corvanedoc.h"
#include "metadata/whack_search_view.h"
#include "pictures/metadata_change.h"
#include "pictures/thumbs_list_ctrl.h"
#include "res/search_pane_icons.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/drawing.h"
#include "cvplatformgui/month_cal.h"
#include "cvplatformgui/wait_cursor.h"
#include "cvstore/camera_models.h"
#include "cvstore/episodes.h"
#include "cvstore/gps_tracks.h"
#include "cvstore/search_context.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QGridLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Seconds in a day. The time values are counted in seconds, so day arithmetic in the methods below
// adds, subtracts or divides by this.
constexpr std::int64_t kDay = 86400;
// A fresh range reaches this far back from the end of today.
constexpr std::uint64_t kFreshRange = 15984000;
// The reader's flags of a GPX track read for its time span.
constexpr std::uint32_t kGpxRead = 0x30000000;
constexpr WORD kCalendarIcon = 547;

// One entry of the unit list beside the count: the label's key and the unit's length in seconds,
// which the combo box carries as its item data.
struct Division {
    const char *key;
    int seconds;
};
// Units have fixed lengths, not calendar ones: a month is 30 days (2592000 / 86400) and a year 366
// days (31622400 / 86400). OnInitDialog preselects entry 1, days, by its place here, so a
// reordering must change that index too.
constexpr Division kDivisions[] = {
    {"Messages/Menus/All/Time Divisions/hours", 3600},     {"Messages/Menus/All/Time Divisions/days", 86400},
    {"Messages/Menus/All/Time Divisions/weeks", 604800},   {"Messages/Menus/All/Time Divisions/months", 2592000},
    {"Messages/Menus/All/Time Divisions/years", 31622400},
};

// One column of the camera list. The numeric flag decides both the right alignment and whether
// CompareCameras orders by value or by text.
struct CameraColumn {
    const char *key;
    int width;
    bool numeric;
};
// Common prefix of the column captions; SetupCameraList appends a column's key to it to get the
// label's full key.
constexpr const char *kColumnKeys = "Messages/Panes/Tag Properties/Publish/Caption/Cameras List/";
// The order is tied to Cell, which picks the field by the same index: text fields in columns 0 to
// 2, counts from column 3 on. The saved column settings are also written in this order, so moving
// an entry changes what a saved text means.
constexpr CameraColumn kCameraColumns[CSearchTime::kColumns] = {
    {"Make", 100, false},        {"Model", 100, false},
    {"Serial ID", 100, false},   {"Num Files", 70, true},
    {"Num Located", 70, true},   {"Num Tagged", 70, true},
    {"Num Restamped", 70, true}, {"Num Needing Rotation", 70, true},
};

// The filter's keys hold the addresses of the model entries as integers. A missing context, an
// index past the count or an absent key array gives null, so callers can pass a row's item data
// without checking it first.
const CV_MODEL_ENTRY_T *ModelAt(const SearchContext *context, std::uint32_t index) {
    if (!context || index >= static_cast<std::uint32_t>(context->model_filter.count) || !context->model_filter.keys)
        return nullptr;
    return reinterpret_cast<const CV_MODEL_ENTRY_T *>(context->model_filter.keys[index]);
}

// Gives the text shown in a column, which is also what CompareCameras sorts by. The column must
// lie within kCameraColumns, because the default branch indexes its array without a check.
std::u16string Cell(const CV_MODEL_ENTRY_T &model, int column) {
    // The fields have a fixed size and may be filled to the last byte, so the length is bounded by
    // the field's size and does not rely on a terminating zero.
    const auto text = [](const char *field, std::size_t size) {
        return cvplat::Utf8ToUtf16(std::string(field, strnlen(field, size)));
    };
    switch (column) {
    case 0:
        return text(model.make, sizeof model.make);
    case 1:
        return text(model.model, sizeof model.model);
    case 2:
        return text(model.serial, sizeof model.serial);
    default: {
        // In the order of the numeric columns: column 3 reads entry 0, the pictures, and column 7
        // reads entry 4, the rotated ones.
        const std::int32_t counts[] = {model.pictures, model.with_gps, model.with_cvmd, model.restamped, model.rotated};
        return cvplat::Utf8ToUtf16(std::to_string(counts[column - 3]));
    }
    }
}

// Folds only A to Z, by adding 32 ('M' is 77, 'm' is 109). Other characters stay as they are, so
// accented capitals and small letters still compare as different.
std::u16string Lower(std::u16string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; });
    return text;
}

// What CompareCameras needs besides the two rows, passed through the sort call's single parameter.
struct SortRequest {
    const SearchContext *context;
    int column;
    bool ascending;
};

// The first two parameters are the rows' item data, which OnScanForCameras sets to indexes into
// the model filter; they are not row numbers. Rows whose model can't be found compare as equal.
int CompareCameras(LPARAM first, LPARAM second, LPARAM request) {
    const auto &r = *reinterpret_cast<const SortRequest *>(request);
    const CV_MODEL_ENTRY_T *a = ModelAt(r.context, static_cast<std::uint32_t>(first));
    const CV_MODEL_ENTRY_T *b = ModelAt(r.context, static_cast<std::uint32_t>(second));
    if (!a || !b)
        return 0;
    int order = 0;
    // Counts are compared as numbers, since as text "10" would come before "9".
    if (kCameraColumns[r.column].numeric) {
        const auto number = [&](const CV_MODEL_ENTRY_T &m) {
            return static_cast<std::uint64_t>(std::stoull(cvplat::Utf16ToUtf8(Cell(m, r.column))));
        };
        const std::uint64_t x = number(*a), y = number(*b);
        order = x < y ? -1 : x > y ? 1 : 0;
    } else {
        const std::u16string x = Lower(Cell(*a, r.column)), y = Lower(Cell(*b, r.column));
        order = x < y ? -1 : x > y ? 1 : 0;
    }
    return r.ascending ? order : -order;
}

QWidget *Control(const CDialog &dialog, UINT id) {
    return dialog.GetDlgItemWidget(static_cast<int>(id));
}

// Serves labels and edit fields alike, so callers needn't know which kind an id stands for. A
// missing control or one of another kind is left alone.
void SetText(const CDialog &dialog, UINT id, const char16_t *text) {
    const QString value = QString::fromStdU16String(text);
    if (auto *label = qobject_cast<QLabel *>(Control(dialog, id)))
        label->setText(value);
    else if (auto *edit = qobject_cast<QLineEdit *>(Control(dialog, id)))
        edit->setText(value);
}

// Reads edit fields only: an id that belongs to a label, or to no control, gives an empty text,
// which callers can't tell from an empty field.
std::u16string GetText(const CDialog &dialog, UINT id) {
    auto *edit = qobject_cast<QLineEdit *>(Control(dialog, id));
    return edit ? edit->text().toStdU16String() : std::u16string();
}

} // namespace

// Holds the button clicks and the list's column click. The unit list, the count and the shift are
// not here: OnInitDialog connects them through Qt signals. The check boxes have no handler either;
// their state is read when a scan, a track or a refresh needs it.
BEGIN_MESSAGE_MAP(CSearchTime, CTaskPanelDlg)
ON_WM_SHOWWINDOW()
ON_BN_CLICKED(CSearchTime::IDC_ALL_ITEMS, OnAllItems)
ON_BN_CLICKED(CSearchTime::IDC_WITHIN, OnWithinTheLast)
ON_BN_CLICKED(CSearchTime::IDC_BETWEEN, OnBetween)
ON_BN_CLICKED(CSearchTime::IDC_GPX_ITEMS, OnGpxItems)
ON_BN_CLICKED(CSearchTime::IDC_CAL_START, OnCalStart)
ON_BN_CLICKED(CSearchTime::IDC_CAL_END, OnCalEnd)
ON_BN_CLICKED(CSearchTime::IDC_GPX_BROWSE, OnBrowseGpx)
ON_BN_CLICKED(CSearchTime::IDC_APPLY_GPS, OnApplyGpsToFiles)
ON_BN_CLICKED(CSearchTime::IDC_SCAN_CAMERAS, OnScanForCameras)
ON_BN_CLICKED(CSearchTime::IDC_REFRESH, OnRefresh)
ON_NOTIFY(LVN_COLUMNCLICK, CSearchTime::IDC_CAMERAS, OnColumnClick)
END_MESSAGE_MAP()

CSearchTime::CSearchTime(CWhackSearchView &view) : m_view(view) {}

CSearchTime::~CSearchTime() = default;

// Lays the controls out in a grid four columns wide. The label texts set for the dates are only
// placeholders, as OnInitDialog replaces them through ShowRange.
void CSearchTime::CreateControls(QWidget *host) {
    auto *grid = new QGridLayout(host);
    grid->setContentsMargins(4, 4, 4, 4);
    const auto add = [&](QWidget *w, UINT id, int row, int column, int columns = 1) {
        cvgui::SetControlId(w, id);
        grid->addWidget(w, row, column, 1, columns);
        return w;
    };
    add(new QRadioButton(QStringLiteral("All items in the database"), host), IDC_ALL_ITEMS, 0, 0, 4);
    add(new QRadioButton(QStringLiteral("All items within the last"), host), IDC_WITHIN, 1, 0, 2);
    add(new QLineEdit(host), IDC_COUNT, 1, 2);
    add(new QComboBox(host), IDC_DIVISION, 1, 3);
    add(new QRadioButton(QStringLiteral("All items between "), host), IDC_BETWEEN, 2, 0, 4);
    add(new QPushButton(QStringLiteral("Cal"), host), IDC_CAL_START, 3, 0);
    add(new QLabel(QStringLiteral("2004 Mar 1"), host), IDC_START_DATE, 3, 1, 3);
    add(new QLabel(QStringLiteral("and"), host), IDC_AND, 4, 0);
    add(new QPushButton(QStringLiteral("Cal"), host), IDC_CAL_END, 5, 0);
    add(new QLabel(QStringLiteral("2005 Mar 1"), host), IDC_END_DATE, 5, 1, 3);
    add(new QRadioButton(QStringLiteral("Items corresponding to a gpx file"), host), IDC_GPX_ITEMS, 6, 0, 4);
    add(new QLabel(QStringLiteral("GPX filename"), host), IDC_GPX_LABEL, 7, 0);
    add(new QLineEdit(host), IDC_GPX_FILE, 7, 1, 2);
    add(new QPushButton(QStringLiteral("..."), host), IDC_GPX_BROWSE, 7, 3);
    add(new QLabel(QStringLiteral("Information about the gpx file"), host), IDC_GPX_INFO, 8, 0, 4);
    add(new QLabel(QStringLiteral("First Time"), host), IDC_FIRST_TIME, 9, 0, 4);
    add(new QLabel(QStringLiteral("Last Time"), host), IDC_LAST_TIME, 10, 0, 4);
    add(new QLabel(QStringLiteral("The times in the GPX file need to be moved by"), host), IDC_SHIFT_LABEL, 11, 0, 3);
    add(new QLineEdit(host), IDC_SHIFT, 11, 3);
    add(new QPushButton(QStringLiteral("Apply GPS to files"), host), IDC_APPLY_GPS, 12, 0, 2);
    add(new QCheckBox(QStringLiteral("Ignore files which already have GPS data"), host), IDC_IGNORE_PLACED, 13, 0, 4);
    add(new QCheckBox(QStringLiteral("Filter out nonsense GPS locations"), host), IDC_FILTER_NONSENSE, 14, 0, 4);
    add(new QPushButton(QStringLiteral("Scan for Cameras"), host), IDC_SCAN_CAMERAS, 15, 0, 2);
    add(new QCheckBox(QStringLiteral("Restrict search to these cameras"), host), IDC_RESTRICT, 15, 2, 2);
    // Row 16 stays free here. The camera list is a child window made later, and CreateCameraList
    // puts it into this row, between the scan button and the refresh button.
    m_nCameraRow = 16;
    add(new QPushButton(QStringLiteral("Refresh search based on settings"), host), IDC_REFRESH, 17, 0, 4);
    // Enter in the count or the shift ends the typing there: it presses no button.
    for (QPushButton *button : host->findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

// Brings controls and members to the same starting state: all items, a span of one day and a fresh
// range ending today. It sets no bounds in the search context; that first happens when a handler
// calls ApplyTimeRange.
BOOL CSearchTime::OnInitDialog() {
    CTaskPanelDlg::OnInitDialog();
    SetRadios(IDC_ALL_ITEMS);
    m_nTimeMode = kAllItems;
    // Done before the loop below, which asks for the calendar icon by its resource number.
    cvres::RegisterSearchPaneIcons();
    for (UINT id : {IDC_CAL_START, IDC_CAL_END})
        if (auto *button = qobject_cast<QPushButton *>(Control(*this, id)))
            if (const HICON icon = LoadImageW(nullptr, MAKEINTRESOURCEW(kCalendarIcon), IMAGE_ICON, 0, 0, 0)) {
                // The pixmap holds its own copy of the picture, so the icon handle can be
                // destroyed right after.
                button->setIcon(QIcon(QPixmap::fromImage(cvgui::IconImage(icon))));
                DestroyIcon(icon);
            }
    if (auto *combo = qobject_cast<QComboBox *>(Control(*this, IDC_DIVISION))) {
        for (const Division &division : kDivisions)
            combo->addItem(QString::fromStdU16String(cvtext::Label(division.key)), division.seconds);
        combo->setCurrentIndex(1);
        // The activated signal comes only from the user's choice, not from setCurrentIndex above,
        // so filling the list doesn't start a search.
        QObject::connect(combo, &QComboBox::activated, combo, [this] {
            SetRadios(IDC_WITHIN);
            ApplyWithinTheLast();
        });
    }
    // Matches the controls' first state, count 1 and unit days, so choosing "within the last"
    // works before anything has been typed.
    m_nSpan = kDay;
    if (auto *count = qobject_cast<QLineEdit *>(Control(*this, IDC_COUNT))) {
        count->setText(QStringLiteral("1"));
        // Fires on Enter and also when the field loses the focus, so leaving the field can switch
        // the mode to "within the last" and refresh the search.
        QObject::connect(count, &QLineEdit::editingFinished, count, [this] { ApplyWithinTheLast(); });
    }
    if (auto *shift = qobject_cast<QLineEdit *>(Control(*this, IDC_SHIFT)))
        QObject::connect(shift, &QLineEdit::editingFinished, shift, [this] { ApplyGpxShift(); });
    const std::uint64_t now = Now();
    // Rounds up to the last second before the next multiple of a day. With now at 100000, (100000
    // + 86400) / 86400 is 2, and 2 * 86400 - 1 gives 172799. A time exactly on a multiple still
    // gets the whole day that follows it.
    m_nEnd = ((now + kDay) / kDay) * kDay - 1;
    // 15984000 seconds are 185 days.
    m_nStart = m_nEnd - kFreshRange;
    ShowRange(FALSE);
    CreateCameraList();
    return TRUE;
}

// The height the layout asks for, not the present height of the window. It is 0 while there is no
// widget or layout.
int CSearchTime::LaidOutHeight() const {
    const QWidget *host = GetWidget();
    return host && host->layout() ? host->layout()->sizeHint().height() : 0;
}

// --- Time modes ---------------------------------------------------------------------------------------------

void CSearchTime::SetRadios(UINT nChecked) {
    // Ticks the given button and clears the others by hand, which is what keeps a single one
    // ticked. It doesn't touch m_nTimeMode, so callers set the mode themselves.
    for (UINT id : {IDC_ALL_ITEMS, IDC_WITHIN, IDC_BETWEEN, IDC_GPX_ITEMS})
        if (auto *radio = qobject_cast<QRadioButton *>(Control(*this, id))) {
            // The radios are alone in their own group: exclusive groups would not clear them all.
            radio->setAutoExclusive(false);
            radio->setChecked(id == nChecked);
        }
}

// Works for radio buttons and check boxes, since both are abstract buttons. A missing control
// counts as not ticked.
BOOL CSearchTime::IsTicked(UINT nId) const {
    auto *button = qobject_cast<QAbstractButton *>(Control(*this, nId));
    return button && button->isChecked();
}

// The document keeps its zone as a count of half hours with 24 standing for no offset, and the
// result is hours and minutes. 35 gives 11, so 5 hours 30 minutes; 17 gives -7, so -3 hours and
// -30 minutes, as division rounds toward zero and both parts keep the sign. Without a document the
// offset is 0.
std::pair<int, int> CSearchTime::Zone() const {
    const CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    const int z = (doc ? doc->m_nLocalTimeZone.load() : 24) - 24;
    return {z / 2, (z % 2) * 30};
}

// The present time as the store gives it for the document's zone. Bounds and the fresh range start
// from this value, so they share one clock.
std::uint64_t CSearchTime::Now() const {
    const auto [hours, minutes] = Zone();
    return CvMarkup_GetTimeString(nullptr, 0, 1, hours, minutes);
}

std::u16string CSearchTime::DateText(std::uint64_t time, int style) const {
    const auto [hours, minutes] = Zone();
    // Zeroed beforehand, so the returned text is empty if nothing is written into it.
    char16_t text[64] = {};
    CvMarkup_MakeDateW(time, style, text, 64, hours, minutes);
    return text;
}

// Shows m_nStart and m_nEnd in the document's date formats, or in fixed ones without a document.
// The first and last time labels belong to the GPX track and change only when asked for, which
// LoadGpxFile does and the day picker doesn't.
void CSearchTime::ShowRange(BOOL bWithTimes) {
    const CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    const int dayStyle = doc ? doc->m_nDateNoTimeFormat : CV_DATE_MONTH_NAME;
    const int timeStyle = doc ? doc->m_nDateFormat : CV_DATE_SLASHED_12H;
    SetText(*this, IDC_START_DATE, DateText(m_nStart, dayStyle).c_str());
    SetText(*this, IDC_END_DATE, DateText(m_nEnd, dayStyle).c_str());
    if (bWithTimes) {
        SetText(*this, IDC_FIRST_TIME, DateText(m_nStart, timeStyle).c_str());
        SetText(*this, IDC_LAST_TIME, DateText(m_nEnd, timeStyle).c_str());
    }
}

// Like the other two handlers that apply at once, it sets the mode before ApplyTimeRange, because
// the bounds are worked out from m_nTimeMode. m_nStart and m_nEnd stay as they are, so going back
// to "between" finds the earlier dates again.
void CSearchTime::OnAllItems() {
    m_nTimeMode = kAllItems;
    SetRadios(IDC_ALL_ITEMS);
    ApplyTimeRange();
}

// Uses the span kept in m_nSpan and doesn't read the count again; ApplyWithinTheLast is what turns
// the typed count and the unit into that span.
void CSearchTime::OnWithinTheLast() {
    m_nTimeMode = kWithinTheLast;
    SetRadios(IDC_WITHIN);
    ApplyTimeRange();
}

void CSearchTime::OnBetween() {
    m_nTimeMode = kBetween;
    SetRadios(IDC_BETWEEN);
    ApplyTimeRange();
}

void CSearchTime::OnGpxItems() {
    // The track's span applies at the next Refresh.
    m_nTimeMode = kGpxSpan;
    SetRadios(IDC_GPX_ITEMS);
}

// Works out the lowest and highest date for a mode from its arguments alone, without reading
// controls or members. Both ends belong to the range.
std::pair<std::uint64_t, std::uint64_t> CSearchTime::Bounds(int mode, std::uint64_t start, std::uint64_t end,
                                                            std::int64_t span, std::uint64_t now) {
    switch (mode) {
    case kBetween:
        // A picked end is the first second of its day, so a day less one second is added to take
        // in the whole day: an end of 86400 becomes 172799.
        return {start, end + kDay - 1};
    case kWithinTheLast: {
        // A span reaching before the first time value starts there.
        const std::uint64_t back = span > 0 ? static_cast<std::uint64_t>(span) : 0;
        return {back < now ? now - back : 0, now};
    }
    // A track's ends are exact times, not days, so nothing is added to the end.
    case kGpxSpan:
        return {start, end};
    default:
        return {0, kAllItemsEnd};
    }
}

// The one place where the time mode reaches the search: it writes both bounds into the document's
// search context and then refreshes the search. Mode, dates and span must be up to date before the
// call. Without a document nothing happens.
void CSearchTime::ApplyTimeRange() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (!doc)
        return;
    // The lines below write through this pointer, so a context has to be there first.
    if (!doc->m_pSearchContext)
        CvDb_RefreshSearchContext(&doc->m_pSearchContext);
    // Worked out anew on each call, so "within the last" moves along with the clock each time the
    // search is refreshed.
    const auto [lower, upper] = Bounds(m_nTimeMode, m_nStart, m_nEnd, m_nSpan, Now());
    doc->m_pSearchContext->date_min = lower;
    doc->m_pSearchContext->date_max = upper;
    m_view.GetAdvancedSearch().RefreshSearch();
}

// Reads the count and the unit into m_nSpan, then applies the range. Both the unit list and the
// end of typing in the count lead here.
void CSearchTime::ApplyWithinTheLast() {
    m_nSpan = 0;
    m_nTimeMode = kWithinTheLast;
    auto *combo = qobject_cast<QComboBox *>(Control(*this, IDC_DIVISION));
    auto *edit = qobject_cast<QLineEdit *>(Control(*this, IDC_COUNT));
    if (!combo || !edit)
        return;
    bool ok = false;
    const int count = edit->text().trimmed().toInt(&ok);
    // A count that is empty, not a whole number or zero gives no span to search by, so the search
    // isn't refreshed.
    if (!ok || count == 0)
        return;
    m_nSpan = Span(count, combo->currentData().toInt());
    SetRadios(IDC_WITHIN);
    ApplyTimeRange();
}

// Takes what the calendar gave: one day sets only the bound whose button was pressed, while a
// range of days sets both. An invalid first day leaves dates, mode and search untouched.
void CSearchTime::PickDays(BOOL bStart, const QDate &first, const QDate &last) {
    if (!first.isValid())
        return;
    const auto [hours, minutes] = Zone();
    // The store reads a day as its noon: a picked day counts from its first second.
    const auto dayStart = [&](const QDate &day) {
        const std::string text = day.toString(QStringLiteral("yyyyMMdd")).toStdString();
        const std::uint64_t noon = CvMarkup_ParseDate(text.c_str(), CV_DATE_YYYYMMDD, hours, minutes);
        // Takes half a day, 43200 seconds, off the noon value. A value of 43200 or less is kept as
        // it is, so the unsigned subtraction can't wrap below zero.
        return noon > kDay / 2 ? noon - kDay / 2 : noon;
    };
    if (last.isValid() && last != first) {
        // The range may have been picked backwards, so the earlier day becomes the start whichever
        // came first.
        m_nStart = dayStart(std::min(first, last));
        m_nEnd = dayStart(std::max(first, last));
        const CCorvaneDoc *doc = m_view.GetCorvaneDoc();
        const int style = doc ? doc->m_nDateNoTimeFormat : CV_DATE_MONTH_NAME;
        const std::u16string both = DateText(m_nStart, style) + u"  -  " + DateText(m_nEnd, style);
        ShowRange(FALSE);
        // Must follow ShowRange, which writes a single date into each label: the label beside the
        // pressed button then shows the whole picked range instead.
        SetText(*this, bStart ? IDC_START_DATE : IDC_END_DATE, both.c_str());
    } else {
        (bStart ? m_nStart : m_nEnd) = dayStart(first);
        ShowRange(FALSE);
    }
    m_nTimeMode = kBetween;
    SetRadios(IDC_BETWEEN);
    ApplyTimeRange();
}

// Runs the calendar as a modal pop-up under the pressed button and passes its days to PickDays. If
// it is dismissed, nothing changes.
void CSearchTime::OpenCalendar(BOOL bStart) {
    QWidget *button = Control(*this, bStart ? IDC_CAL_START : IDC_CAL_END);
    QWidget *host = GetWidget();
    if (!button || !host)
        return;
    // Four pixels below the button's lower left corner, inside the dialog.
    const QPoint at = button->mapToGlobal(QPoint(0, button->height() + 4));
    const QRect within(host->mapToGlobal(QPoint(0, 0)), host->size());
    CMonthCalCtrl calendar;
    if (calendar.DoModal(host, at, within))
        PickDays(bStart, calendar.m_first, calendar.m_last);
}

// --- GPX tracks ---------------------------------------------------------------------------------------------

void CSearchTime::OnBrowseGpx() {
    // The name already in the field is offered again, or a plain default when the field is empty.
    std::u16string name = GetText(*this, IDC_GPX_FILE);
    if (name.empty())
        name = u"GPX File";
    CFileDialog dialog(TRUE, u"gpx", name.c_str(), 0, u"GPX files (*.gpx)|*.gpx|", this);
    dialog.m_title =
        cvtext::Label("Messages/Dialogs/File/Specify Filename for Saved Search/Titles/Open the Search file");
    if (dialog.DoModal() != IDOK)
        return;
    LoadGpxFile(dialog.GetPathName());
    SetText(*this, IDC_GPX_FILE, dialog.GetPathName().c_str());
}

// Reads a track's time span into m_nStart and m_nEnd, moved by the shift, and shows it. It changes
// neither the mode nor the search: the span counts once the GPX mode is chosen and the search
// refreshed. If the document or the file is missing it returns FALSE and the earlier range stays.
BOOL CSearchTime::LoadGpxFile(const std::u16string &path) {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    std::FILE *file = path.empty() ? nullptr : std::fopen(cvplat::Utf16ToUtf8(path).c_str(), "rb");
    if (!doc || !file) {
        if (file)
            std::fclose(file);
        return FALSE;
    }
    CV_GPX_INFO_STRUCT_T info{};
    if (IsTicked(IDC_FILTER_NONSENSE))
        info.flags |= CV_GPX_SKIP_TOO_FAST;
    if (IsTicked(IDC_IGNORE_PLACED))
        info.flags |= CV_GPX_SKIP_PLACED;
    // The import reads the whole file and closes it.
    doc->ImportParsedParamsFile(file, nullptr, kGpxRead, &info, nullptr);
    // The shift can be negative and larger than the time itself. Converting a negative double to
    // an unsigned integer is undefined, so such a result becomes 0: a time of 1000 moved by -3600
    // gives 0.
    const auto shifted = [this](double time) {
        const double value = time + m_dGpxShift;
        return value > 0.0 ? static_cast<std::uint64_t>(value) : 0;
    };
    m_nStart = shifted(info.start_time);
    m_nEnd = shifted(info.end_time);
    ShowRange(TRUE);
    return TRUE;
}

// The shift is typed in hours and kept in seconds, so "1.5" becomes 5400 and text that isn't a
// number becomes 0. The file is read again because the range on show already includes the old
// shift; starting from the track's own times keeps shifts from adding up.
void CSearchTime::ApplyGpxShift() {
    const std::string text = cvplat::Utf16ToUtf8(GetText(*this, IDC_SHIFT));
    m_dGpxShift = std::strtod(text.c_str(), nullptr) * 3600.0;
    LoadGpxFile(GetText(*this, IDC_GPX_FILE));
}

// Builds one request for each thumbnail that has an image, holding the time to look up in the
// track, and hands the requests to the strip's job. With no strip, no path or a file that won't
// open it ends before anything is allocated.
void CSearchTime::OnApplyGpsToFiles() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    CThumbsListCtrl *strip = doc ? doc->m_pThumbsList : nullptr;
    const std::u16string path = GetText(*this, IDC_GPX_FILE);
    std::FILE *track = strip && !path.empty() ? std::fopen(cvplat::Utf16ToUtf8(path).c_str(), "rb") : nullptr;
    if (!track)
        return;
    CWaitCursor wait;
    std::vector<CThumbItemData *> items;
    strip->CollectItems(items, 0);
    strip->ClearFocusMarks();
    auto *requests = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "gpsl"));
    // Marks the list as owner of the request blocks put into it below.
    requests->owned = 1;
    // The track's times were moved by the shift: the files' times are looked up moved back.
    const auto shift = static_cast<std::int64_t>(m_dGpxShift);
    for (std::size_t i = items.size(); i-- > 0;) {
        const CThumbItemData *item = items[i];
        // An item without an image has no catalogue date to look up.
        if (!item || item->m_imageId <= 0)
            continue;
        const auto image = static_cast<std::uint32_t>(item->m_imageId);
        auto *request = static_cast<GpsMatch *>(CvMarkup_Calloc(1, sizeof(GpsMatch), "gpsi"));
        // The index is the place in items, not in the request list, which lacks the skipped items.
        // So items must go to the job unchanged, together with the requests.
        request->SetIndex(static_cast<std::int32_t>(i));
        // The range adds the shift to the track's times, so here it is taken off the file's time
        // instead. With a shift of 3600, a file dated 10000 is looked up at 6400. The sum is
        // signed, as a negative shift moves the time forward.
        request->time =
            static_cast<std::uint64_t>(static_cast<std::int64_t>(CvDbE_GetEpisodeDate(image, 0, 0, 0, 0)) - shift);
        CvMarkup_ModifyKwList(requests, image, reinterpret_cast<uintptr_t>(request), CV_KW_APPEND, "gpsl");
    }
    if (!items.empty()) {
        // The job reads and closes the track and owns the list.
        strip->StartMetadataChange(track, requests, items);
        return;
    }
    // Only reached when the strip has no items. No job has taken over the track and the list then,
    // so both are released here.
    std::fclose(track);
    CThumbsListCtrl::FreeGpsRequests(requests);
}

// --- Cameras ------------------------------------------------------------------------------------------------

BOOL CSearchTime::ParseColumnSettings(std::u16string_view text, std::array<int, kColumns> &positions,
                                      std::array<int, kColumns> &widths) {
    // Fills both arrays completely, overwriting what a half-read text may have left in them, and
    // returns FALSE. The caller therefore has usable settings either way and can tell that they
    // are the defaults.
    const auto defaults = [&] {
        for (int i = 0; i < kColumns; ++i) {
            positions[static_cast<std::size_t>(i)] = i;
            widths[static_cast<std::size_t>(i)] = kCameraColumns[i].width;
        }
        return FALSE;
    };
    // The text holds a position and a width for each column in turn: "2,100,0,80,..." puts column
    // 0 in third place, 100 wide, and column 1 first, 80 wide.
    std::vector<int> numbers;
    std::string rest = cvplat::Utf16ToUtf8(std::u16string(text));
    if (rest.empty())
        return defaults();
    std::size_t at = 0;
    // The test includes the end of the text, so a trailing comma yields one more, empty part and
    // the text is refused. After the last part, at is one past the size and the loop ends.
    while (at <= rest.size()) {
        const std::size_t comma = std::min(rest.find(',', at), rest.size());
        const std::string part = rest.substr(at, comma - at);
        char *end = nullptr;
        const long value = std::strtol(part.c_str(), &end, 10);
        // strtol stops at the first character it can't use, so anything left over, as in "12x",
        // refuses the whole text. The limits also catch values too long for a long, which strtol
        // clamps, and make the cast to int lossless.
        if (part.empty() || *end != '\0' || value < -100000 || value > 100000)
            return defaults();
        numbers.push_back(static_cast<int>(value));
        at = comma + 1;
    }
    if (numbers.size() != 2 * kColumns)
        return defaults();
    std::array<bool, kColumns> taken{};
    for (int i = 0; i < kColumns; ++i) {
        const int position = numbers[static_cast<std::size_t>(2 * i)];
        const int width = numbers[static_cast<std::size_t>(2 * i + 1)];
        // Each position may occur once. With as many columns as places this makes the positions a
        // full reordering, which LoadColumnSettings needs to fill each place of its order array.
        if (position < 0 || position >= kColumns || taken[static_cast<std::size_t>(position)] || width < 5)
            return defaults();
        taken[static_cast<std::size_t>(position)] = true;
        positions[static_cast<std::size_t>(i)] = position;
        widths[static_cast<std::size_t>(i)] = width;
    }
    return TRUE;
}

// The reverse of ParseColumnSettings: position and width of each column in turn, joined by commas,
// with none at the end, since a trailing comma would be refused on reading.
std::u16string CSearchTime::FormatColumnSettings(const std::array<int, kColumns> &positions,
                                                 const std::array<int, kColumns> &widths) {
    std::string text;
    for (std::size_t i = 0; i < kColumns; ++i)
        text += (i ? "," : "") + std::to_string(positions[i]) + "," + std::to_string(widths[i]);
    return cvplat::Utf8ToUtf16(text);
}

// Makes the list without columns and puts it into the grid row kept free for it. SetupCameraList
// adds the columns later.
void CSearchTime::CreateCameraList() {
    RECT client{};
    GetClientRect(&client);
    if (!m_wndCameras.Create(WS_CHILD | WS_VISIBLE | LVS_SHOWSELALWAYS,
                             RECT{0, 0, std::max<int>(client.right, 200), 120}, this, IDC_CAMERAS))
        return;
    if (auto *grid = qobject_cast<QGridLayout *>(GetWidget() ? GetWidget()->layout() : nullptr))
        grid->addWidget(m_wndCameras.GetWidget(), m_nCameraRow, 0, 1, 4);
}

void CSearchTime::OnShowWindow(BOOL bShow, UINT) {
    // The columns are set up once the group is first open.
    if (bShow)
        SetupCameraList();
}

void CSearchTime::SetupCameraList() {
    // Runs once and only when the list window exists. Both opening the group and a camera scan
    // come through here, and a second run would insert the columns again.
    if (m_bCamerasSetUp || !m_wndCameras.GetSafeHwnd())
        return;
    // Set before the work is done, because LoadColumnSettings below does nothing until it is.
    m_bCamerasSetUp = TRUE;
    for (int i = 0; i < kColumns; ++i)
        m_wndCameras.InsertColumn(i, cvtext::Label((std::string(kColumnKeys) + kCameraColumns[i].key).c_str()).c_str(),
                                  kCameraColumns[i].numeric ? LVCFMT_RIGHT : LVCFMT_LEFT, kCameraColumns[i].width, i);
    m_wndCameras.SetExtendedStyle(m_wndCameras.GetExtendedStyle() | 0x4430);
    m_wndCameras.SetSortArrow(TRUE, 0);
    m_wndCameras.TintSortColumn(TRUE, 0);
    m_wndCameras.SetLeftmostColumnLabel(TRUE);
    m_nSortColumn = 0;
    m_bSortAscending = TRUE;
    // Comes after the columns are inserted, as it sizes and orders them, and before the header
    // signals are connected, so that applying the saved settings doesn't save them again.
    LoadColumnSettings();
    // The user's order and widths are kept as soon as a column is moved or sized.
    QWidget *list = m_wndCameras.GetWidget();
    // The list's widget may be the table itself or may contain it, so both are tried. Without a
    // table the user's changes to the columns are not followed.
    auto *table = qobject_cast<QTableView *>(list);
    if (!table && list)
        table = list->findChild<QTableView *>();
    if (QHeaderView *header = table ? table->horizontalHeader() : nullptr) {
        QObject::connect(header, &QHeaderView::sectionMoved, GetLifetimeContext(), [this] { SaveColumnSettings(); });
        QObject::connect(header, &QHeaderView::sectionResized, GetLifetimeContext(), [this] { SaveColumnSettings(); });
    }
}

void CSearchTime::LoadColumnSettings() {
    if (!m_bCamerasSetUp)
        return;
    std::array<int, kColumns> positions{}, widths{};
    // Settings that are missing or can't be read are replaced at once by the defaults that
    // ParseColumnSettings has filled in.
    if (!ParseColumnSettings(CfgText("CameraListSettings"), positions, widths))
        SetCfgText("CameraListSettings", FormatColumnSettings(positions, widths));
    std::array<int, kColumns> order{};
    for (int i = 0; i < kColumns; ++i) {
        // The settings give the place of each column, while the list wants the column at each
        // place, so the array is turned round: positions[2] = 0 becomes order[0] = 2.
        order[static_cast<std::size_t>(positions[static_cast<std::size_t>(i)])] = i;
        m_wndCameras.SetColumnWidth(i, widths[static_cast<std::size_t>(i)]);
    }
    m_wndCameras.SetColumnOrderArray(kColumns, order.data());
}

// Reads order and widths back from the list and stores them. If the order can't be read or names
// an unknown column, it stops before writing, and the stored settings stay.
void CSearchTime::SaveColumnSettings() {
    if (!m_bCamerasSetUp)
        return;
    std::array<int, kColumns> order{}, positions{}, widths{};
    if (!m_wndCameras.GetColumnOrderArray(order.data(), kColumns))
        return;
    for (int place = 0; place < kColumns; ++place) {
        const int column = order[static_cast<std::size_t>(place)];
        if (column < 0 || column >= kColumns)
            return;
        // Turns the list's order round again, from the column at each place to the place of each
        // column, the form in which the settings are kept.
        positions[static_cast<std::size_t>(column)] = place;
    }
    for (int i = 0; i < kColumns; ++i)
        widths[static_cast<std::size_t>(i)] = m_wndCameras.GetColumnWidth(i);
    SetCfgText("CameraListSettings", FormatColumnSettings(positions, widths));
}

// Asks the store for the cameras in the date range, rebuilds the context's model filter from them
// and fills the list with one row for each model.
void CSearchTime::OnScanForCameras() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (!doc)
        return;
    // Makes sure there are columns before rows go in; it does nothing if they are already set up.
    SetupCameraList();
    if (!doc->m_pSearchContext)
        CvDb_RefreshSearchContext(&doc->m_pSearchContext);
    SearchContext &context = *doc->m_pSearchContext;
    CV_GPX_INFO_STRUCT_T info{};
    const bool all = IsTicked(IDC_ALL_ITEMS);
    info.start_time = all ? 0.0 : static_cast<double>(m_nStart);
    info.end_time = all ? static_cast<double>(kAllItemsEnd) : static_cast<double>(m_nEnd);
    if (IsTicked(IDC_FILTER_NONSENSE))
        info.flags |= CV_GPX_SKIP_TOO_FAST;
    if (IsTicked(IDC_IGNORE_PLACED))
        info.flags |= CV_GPX_SKIP_PLACED;
    // The rows refer to the filter by index, so they go before the filter's entries are freed.
    m_wndCameras.DeleteAllItems();
    // The entries are the list's own blocks.
    CvMarkup_FreeKwAllocList(&context.model_filter);
    // Clears the count and the pointers left from the freed list, then marks the new list as owner
    // of its entries, so that the next scan can free them in the same way.
    context.model_filter = CV_KWLIST_STRUCT_T{};
    context.model_filter.owned = 1;
    CvDbE_GetModelsList(static_cast<std::uint64_t>(info.start_time), static_cast<std::uint64_t>(info.end_time),
                        kGpxRead, &context.model_filter, &info);
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(context.model_filter.count); ++i) {
        const CV_MODEL_ENTRY_T *model = ModelAt(&context, i);
        if (!model)
            continue;
        const int row = m_wndCameras.InsertItem(m_wndCameras.GetItemCount(), Cell(*model, 0).c_str());
        for (int column = 1; column < kColumns; ++column)
            m_wndCameras.SetItemText(row, column, Cell(*model, column).c_str());
        // Ties the row to its model whatever happens to the row later: sorting moves rows, and a
        // skipped entry makes row and index differ. The comparison and MarkChosenModels both read
        // the index from here.
        m_wndCameras.SetItemData(row, i);
    }
    if (m_wndCameras.GetItemCount() > 0)
        m_wndCameras.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // The store lists every model unchosen: the choice follows the box and the selection at once.
    MarkChosenModels();
}

// Writes the choice into the filter's values, which run parallel to its keys: 1 for a model to
// search, 0 for one left out. Unless the box is ticked each model gets 1. Otherwise all start at 0
// and the selected rows are set to 1, so an empty selection leaves no model chosen.
void CSearchTime::MarkChosenModels() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    SearchContext *context = doc ? doc->m_pSearchContext : nullptr;
    if (!context || !context->model_filter.values)
        return;
    const bool restrict = IsTicked(IDC_RESTRICT);
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(context->model_filter.count); ++i)
        context->model_filter.values[i] = restrict ? 0 : 1;
    if (!restrict)
        return;
    for (int row = m_wndCameras.GetNextItem(-1, LVNI_SELECTED); row >= 0;
         row = m_wndCameras.GetNextItem(row, LVNI_SELECTED))
        if (const auto index = static_cast<std::uint32_t>(m_wndCameras.GetItemData(row));
            index < static_cast<std::uint32_t>(context->model_filter.count))
            context->model_filter.values[index] = 1;
}

// The models are marked first because ApplyTimeRange ends by refreshing the search, which should
// find the new choice already in the context. This is also where a changed box or selection takes
// effect after a scan.
void CSearchTime::OnRefresh() {
    MarkChosenModels();
    ApplyTimeRange();
}

void CSearchTime::SortCameras(int nColumn) {
    if (nColumn < 0 || nColumn >= kColumns)
        return;
    // A click on the current sort column reverses the direction, and another column starts
    // ascending. The old m_nSortColumn is needed for this, so it is replaced only afterwards.
    m_bSortAscending = nColumn == m_nSortColumn ? !m_bSortAscending : TRUE;
    m_nSortColumn = nColumn;
    m_wndCameras.SetSortArrow(TRUE, nColumn);
    m_wndCameras.TintSortColumn(TRUE, nColumn);
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    // The column and direction are already kept at this point; only the sorting itself is left out
    // when there is no document or fewer than two rows.
    if (!doc || m_wndCameras.GetItemCount() < 2)
        return;
    // A local is enough, as the comparison uses the request only while SortItems runs.
    SortRequest request{doc->m_pSearchContext, nColumn, m_bSortAscending != FALSE};
    m_wndCameras.SortItems(CompareCameras, reinterpret_cast<DWORD_PTR>(&request));
}

void CSearchTime::OnColumnClick(NMHDR *pNMHDR, LRESULT *pResult) {
    // The header item's own logical column, whatever its place in the display order.
    if (pNMHDR)
        SortCameras(reinterpret_cast<NMLISTVIEW *>(pNMHDR)->iSubItem);
    if (pResult)
        *pResult = 0;
}
