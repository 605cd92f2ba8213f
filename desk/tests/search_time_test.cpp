// The Search pane's "When was the file created?" group in the running program: the date bounds each time
// mode gives the search (with the clock fixed and the document one hour east of UTC), the calendar pop-up,
// a GPX track's span and its shift, the camera list's settings and the camera restriction, over a catalogue
// of three pictures from two cameras.
#include "metadata/whack_search_view.h"
#include "running_frame.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/folders.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/controls.h"
#include "cvplatformgui/month_cal.h"
#include "cvstore/images.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/namespaces.h"
#include "cvstore/search_context.h"
#include "cvstore/string_properties.h"
#include "cvstore/xml_reader.h"
#include "document/cfg_keys.h"
#include "error_lists.h"
#include "file_dialog_typing.h"
#include "library_fixture.h"
#include "pictures/thumbnail_view.h"
#include "shell/corvane_user_cfg.h"

#include "cvtest/support.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Pictures of the calendar and of the pane are saved in this folder, whose path the build defines.
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;
constexpr int kZone = 26; // UTC+01:00

// The base class is not called, so no thumbnails are loaded: a search's result ends as one more
// list of file names, and the description is freed on return.
class Strip : public CThumbsListCtrl {
public:
    void LoadFromFileList(std::unique_ptr<CThumbListDesc> desc) override { loads.push_back(desc->m_files); }
    std::vector<std::vector<std::u16string>> loads;
};

// The texts used here carry no zone. Results are in seconds, so the tests can add and subtract
// spans such as 86400 for a day.
uint64_t At(const char *iso) {
    return CvMarkup_ParseDate(iso, CV_DATE_ISO, 1, 0);
}

// The returned number is the address of a zero-filled copy one byte longer than the text, which is
// what ends the string, as memcpy leaves the terminator out. The copy is handed over with the tag
// list that SetUp releases.
uint64_t TextValue(const char *text) {
    const std::size_t n = std::strlen(text);
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(n + 1), 1, "test"));
    std::memcpy(copy, text, n);
    return reinterpret_cast<uintptr_t>(copy);
}

// Each test first calls ShowPane, or prepares files and zones and then calls it, because the
// dialog exists from that point on. The tests then work the controls by their ids and read the
// outcome from the document's search context, the recorded strip or the settings text.
class SearchTimeGroup : public desktest::RunningFrame {
protected:
    void SetUp() override {
        // The clock and the zone are fixed before the frame makes the pane's dialogs.
        CvMarkup_SetOverrideNow(now_);
        doc_.m_nLocalTimeZone = kZone;
        RunningFrame::SetUp();
        ASSERT_TRUE(dir_.ok());
        // The tests read and write the camera list's settings through this store, so it has to be
        // open before they begin.
        ASSERT_EQ(g_UserCfg.Open(cvplat::UserDataFolder() / "cvdesk.ini"), 0);
        // From here on a search delivers its files to the recorder instead of a visible strip.
        doc_.m_pThumbsList = &strip_;
        // The three keywords are looked up by name in their vocabularies; 0 means not found, and
        // without them the pictures below would have no camera or date to search for.
        const uint32_t tiff = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/tiff_01_001.cvtv");
        const uint32_t make = CvDbE_LookUpKeyword("Make", tiff, 0, 0, 1);
        const uint32_t model = CvDbE_LookUpKeyword("Model", tiff, 0, 0, 1);
        const uint32_t taken = CvDbE_LookUpKeyword(
            "DateTimeOriginal", CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv"), 0, 0, 1);
        ASSERT_NE(make, 0u);
        ASSERT_NE(model, 0u);
        ASSERT_NE(taken, 0u);
        struct Picture {
            const char *name, *make, *model;
        };
        // Two pictures from one camera and one from another give the counts 2 and 1 that the
        // camera test expects. No image files are written: the pictures exist in the catalogue
        // alone. They share one date, so time does not tell them apart.
        for (const Picture &p : {Picture{"a1.jpg", "Canon", "EOS 5"}, Picture{"a2.jpg", "Canon", "EOS 5"},
                                 Picture{"b1.jpg", "NIKON", "D90"}}) {
            const uint32_t image = CvDbE_SpecifyImageFilenameA(dir_.path().c_str(), p.name, '/', 0);
            CV_TAGS_T tags{};
            CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
            CvMarkup_AugmentTags(&tags, make, 0, TextValue(p.make), 0);
            CvMarkup_AugmentTags(&tags, model, 0, TextValue(p.model), 0);
            CvMarkup_AugmentTags(&tags, taken, 0, At("2026-03-01T12:00:00"), 0);
            ASSERT_EQ(CvDbE_MoveImage(image, 0, &tags), 0);
            CvMarkup_ReleaseTags(&tags);
        }
    }
    // Shows the Search pane with the group open; the dialog starts then.
    void ShowPane() {
        // The view may appear some time after the request, so its pointer is awaited before it is
        // used.
        frame_.OnShowPane(kPaneSearch);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pWhackSearchView != nullptr; }));
        view_ = doc_.m_pWhackSearchView;
        // Clicks are sent to real positions in visible controls, so the pane is given enough
        // height to show the group's rows.
        FloatPaneAtSize(view_->GetWidget(), QSize(400, 1100));
        view_->SwitchMode(CWhackSearchView::kModeSimple);
        if (CXTPTaskPanelGroup *group = view_->GetTaskPanel().FindGroup(3))
            group->SetExpanded(TRUE);
        QCoreApplication::processEvents();
    }
    // The fixed clock and the settings text outlive a single test and are reset here. The search
    // context's pointer is cleared along with it, before the base class takes the frame down, so
    // nothing there can follow it to freed memory.
    void TearDown() override {
        CvMarkup_SetOverrideNow(0);
        SetCfgText("CameraListSettings", u"");
        CvDb_DestroySearchContext(doc_.m_pSearchContext);
        doc_.m_pSearchContext = nullptr;
        RunningFrame::TearDown();
    }
    // Valid after ShowPane; until then view_ is null.
    CSearchTime &Time() { return view_->GetSearchTime(); }
    // Gives null when the id has no widget or when the widget is of another class than the one
    // asked for.
    template <typename W> W *Control(UINT id) {
        return qobject_cast<W *>(Time().GetDlgItemWidget(static_cast<int>(id)));
    }
    void Click(UINT id) {
        QAbstractButton *button = Control<QAbstractButton>(id);
        ASSERT_NE(button, nullptr) << id;
        ASSERT_TRUE(cvtest::SpinUntil([button] { return button->isVisible(); })) << id;
        // The point is near the left edge because a radio button or check box reacts on its mark
        // and label, and the middle of a wide one may lie beyond both.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    }
    // Types the text into the edit and leaves it with Enter.
    void Type(UINT id, const QString &text) {
        QLineEdit *edit = Control<QLineEdit>(id);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // The dialog's own Refresh button (the pane's tool bar has one of the same id).
    void Refresh() { Time().SendMessage(WM_COMMAND, CSearchTime::IDC_REFRESH, 0); }
    // Read from the context that the search uses and not from the dialog's fields, so a mode that
    // fails to pass its bounds on is noticed.
    std::pair<uint64_t, uint64_t> Bounds() const {
        return {doc_.m_pSearchContext->date_min, doc_.m_pSearchContext->date_max};
    }
    // Sorted, so the order in which a search finds its files does not matter. The result is empty
    // if no search has delivered yet.
    std::vector<std::u16string> LastStrip() const {
        std::vector<std::u16string> files = strip_.loads.empty() ? std::vector<std::u16string>{} : strip_.loads.back();
        std::sort(files.begin(), files.end());
        return files;
    }
    // The track elements the reader knows, as a GPX vocabulary gives them.
    void LoadGpxVocabulary() {
        const std::string vocabulary =
            "<?xml version='1.0' encoding='UTF-8'?>\n<xml xmlns:cv='" CV_VOCABULARY_BASE
            "/c/v/in/cvinc/cv_01_001.cvtv' xmlns:cvncs='" CV_VOCABULARY_BASE "/c/v/in/cvinc/cvncs_01_001.cvtv'>\n"
            "<cv:namespace cv:prefix='gpx' cv:uri='http://www.topografix.com/GPX/1/0' cv:compartment='cvmd'>"
            "<cv:element cv:element_name='trkpt'><cv:element cv:element_name='lat'/><cv:element "
            "cv:element_name='lon'/></cv:element><cv:element cv:element_name='trkseg'/><cv:element "
            "cv:element_name='trk'/></cv:namespace>\n</xml>\n";
        // The reader takes a writable buffer, so it gets a copy of the constant text.
        std::string copy = vocabulary;
        CV_ERROR_STRUCT_T errors{};
        ASSERT_GT(CvDbE_ProcessXMLString(copy.data(), nullptr, nullptr, 0, 3, u"gpx", 0, 0, 0, &errors, nullptr, 0, 0,
                                         0, 0, 0, nullptr, "en", nullptr, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, nullptr, 0, nullptr, 0),
                  0);
        CvDbu_FreeErrorList(&errors);
    }
    // Formats an expected time with the library's own function, so label checks hold for whatever
    // date style the document has.
    std::u16string DateText(uint64_t time, int style) const {
        char16_t text[64] = {};
        CvMarkup_MakeDateW(time, style, text, 64, 1, 0);
        return text;
    }
    std::u16string File(const char *name) const { return cvplat::Utf8ToUtf16((dir_.path() / name).string()); }

    const uint64_t now_ = At("2026-03-15T10:20:30");
    cvtest::TempDir dir_{"search_time"};
    Strip strip_;
    CWhackSearchView *view_ = nullptr;
};

TEST_F(SearchTimeGroup, EachTimeModeGivesItsBounds) {
    ShowPane();
    // Rounds up to the next midnight and steps back one second: 10:20:30 on 15 March becomes
    // 23:59:59 of the same day.
    const uint64_t endOfToday = ((now_ + 86400) / 86400) * 86400 - 1;
    Click(CSearchTime::IDC_BETWEEN);
    // 15984000 seconds are 185 days, counted back from the end of today. The upper bound adds
    // 86399, which gives 23:59:58 tomorrow.
    EXPECT_EQ(Bounds(), std::make_pair(endOfToday - 15984000, endOfToday + 86399)) << "a fresh range";

    Click(CSearchTime::IDC_ALL_ITEMS);
    // The widest range there is: 4294967295 is the largest 32-bit value.
    EXPECT_EQ(Bounds(), std::make_pair(uint64_t{0}, uint64_t{4294967295u}));

    // Within the last: the division, then the count; 100 years reach back before time 0.
    const struct {
        // An index in the division list: 0 counts hours (3 * 3600 = 10800), 2 weeks (2 * 604800 =
        // 1209600) and 4 years. A hundred years exceed the time since 0, so the lower bound stops
        // at 0 instead of wrapping round to a huge number.
        int division;
        const char *count;
        std::pair<uint64_t, uint64_t> bounds;
    } within[] = {{2, "2", {now_ - 1209600, now_}}, {4, "100", {0, now_}}, {0, "3", {now_ - 10800, now_}}};
    for (const auto &w : within) {
        Control<QComboBox>(CSearchTime::IDC_DIVISION)->setCurrentIndex(w.division);
        Type(CSearchTime::IDC_COUNT, QString::fromUtf8(w.count));
        EXPECT_EQ(Bounds(), w.bounds) << w.count;
        // Nobody clicked this button: entering a count selects the mode by itself and releases the
        // one chosen before.
        EXPECT_TRUE(Control<QRadioButton>(CSearchTime::IDC_WITHIN)->isChecked());
        EXPECT_FALSE(Control<QRadioButton>(CSearchTime::IDC_ALL_ITEMS)->isChecked());
    }

    // Three days picked on the calendar: a click on the first, a shift-click on the last, then OK.
    const auto clickDay = [](QCalendarWidget *calendar, QDate day, Qt::KeyboardModifiers keys) {
        auto *view = calendar->findChild<QTableView *>();
        ASSERT_NE(view, nullptr);
        // Cell rectangles are meaningful once the table has been laid out, so the click waits for
        // a visible view of a plausible width.
        ASSERT_TRUE(cvtest::SpinUntil([view] { return view->isVisible() && view->viewport()->width() > 100; }));
        for (int row = 0; row < view->model()->rowCount(); ++row)
            for (int column = 0; column < view->model()->columnCount(); ++column) {
                const QModelIndex index = view->model()->index(row, column);
                // Days of the month shown come after its first row's ones of the month before.
                if (row > 0 && row < 5 && view->model()->data(index).toInt() == day.day()) {
                    QTest::mouseClick(view->viewport(), Qt::LeftButton, keys, view->visualRect(index).center());
                    return;
                }
            }
        FAIL() << "no cell for " << day.toString().toStdString();
    };
    // Registered before the click that opens the pop-up, because that click does not return while
    // the modal window is open.
    desktest::WhenModal([&](QWidget *modal) {
        QCalendarWidget *calendar = CMonthCalCtrl::OpenCalendar();
        ASSERT_NE(calendar, nullptr);
        // The month is set explicitly, so the cells searched do not depend on the page the pop-up
        // opens with.
        calendar->setCurrentPage(2026, 3);
        clickDay(calendar, QDate(2026, 3, 10), {});
        clickDay(calendar, QDate(2026, 3, 12), Qt::ShiftModifier);
        fs::create_directories(kArtefacts);
        modal->grab().save(QString::fromStdString((kArtefacts / "search_time_calendar.png").string()));
        QTest::keyClick(modal, Qt::Key_Return);
    });
    Click(CSearchTime::IDC_CAL_START);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return Control<QRadioButton>(CSearchTime::IDC_BETWEEN)->isChecked(); }));
    // Whole days are covered, from the first second of the earlier day to the last second of the
    // later one. Picking them has also switched the mode to the range.
    EXPECT_EQ(Bounds(), std::make_pair(At("2026-03-10T00:00:00"), At("2026-03-12T23:59:59")));

    // A GPX track's span, shifted by -1.5 hours.
    const fs::path track = dir_.path() / "walk.gpx";
    // Has to come before the track is read, since the reader takes the track's elements from this
    // vocabulary.
    LoadGpxVocabulary();
    cvtest::WriteFile(track, "<?xml version='1.0' encoding='UTF-8'?>\n<gpx version='1.0' creator='test' "
                             "xmlns='http://www.topografix.com/GPX/1/0'>\n<trk><trkseg>\n"
                             "<trkpt lat='48.1' lon='11.5'><time>2026-03-01T10:00:00+00:00</time></trkpt>\n"
                             "<trkpt lat='48.2' lon='11.6'><time>2026-03-01T12:00:00+00:00</time></trkpt>\n"
                             "</trkseg></trk>\n</gpx>\n");
    desktest::ErrorLists errors;
    // Setting the text just fills the edit; the next line does the loading.
    Control<QLineEdit>(CSearchTime::IDC_GPX_FILE)->setText(QString::fromStdString(track.string()));
    ASSERT_TRUE(Time().LoadGpxFile(cvplat::Utf8ToUtf16(track.string())));
    const uint64_t first = Time().m_nStart, last = Time().m_nEnd;
    EXPECT_EQ(last - first, 7200u);
    // -1.5 hours are -5400 seconds, added to both ends, so the span keeps its length of 7200.
    Type(CSearchTime::IDC_SHIFT, QStringLiteral("-1.5"));
    EXPECT_EQ(Time().m_nStart, first - 5400);
    EXPECT_EQ(Time().m_nEnd, last - 5400);
    Click(CSearchTime::IDC_GPX_ITEMS);
    EXPECT_EQ(Time().m_nTimeMode, CSearchTime::kGpxSpan);
    // A refresh must neither change the mode nor apply the shift a second time; the bounds checked
    // next are still 5400 below the loaded times.
    Refresh();
    EXPECT_EQ(Time().m_nTimeMode, CSearchTime::kGpxSpan);
    EXPECT_EQ(Bounds(), std::make_pair(first - 5400, last - 5400));
    EXPECT_EQ(Control<QLabel>(CSearchTime::IDC_FIRST_TIME)->text().toStdU16String(),
              DateText(first - 5400, doc_.m_nDateFormat));
    // The streamed text is evaluated on failure alone, so front() is not called on an empty list.
    EXPECT_TRUE(errors.shown.empty()) << errors.shown.front();
}

TEST_F(SearchTimeGroup, CameraListSettingsAreCheckedAndRefusedOnesReset) {
    const std::array<int, 8> defaultPositions{0, 1, 2, 3, 4, 5, 6, 7};
    const std::array<int, 8> defaultWidths{100, 100, 100, 70, 70, 70, 70, 70};
    // A text holds a place and a width for each of the eight columns, in column order. The second
    // entry is used again further down as a refused text, so it has to stay at index 1.
    const struct {
        const char16_t *text;
        bool taken;
    } cases[] = {
        {u"", false},
        {u"0,100,0,100,2,100,3,70,4,70,5,70,6,70,7,70", false}, // two columns at one place
        {u"8,100,1,100,2,100,3,70,4,70,5,70,6,70,0,70", false}, // a place outside 0-7
        {u"0,100,1,4,2,100,3,70,4,70,5,70,6,70,7,70", false},   // too narrow
        {u"0,100,1,100,2,100,3,70", false},                     // too few
        {u"1,90,0,80,2,100,3,70,4,70,5,70,6,70,7,60", true},
    };
    for (const auto &c : cases) {
        // Both arrays start as zeros, so finding the defaults in them shows that the parser wrote
        // them on refusal.
        std::array<int, 8> positions{}, widths{};
        EXPECT_EQ(CSearchTime::ParseColumnSettings(c.text, positions, widths) != FALSE, c.taken)
            << cvplat::Utf16ToUtf8(c.text);
        if (!c.taken) {
            EXPECT_EQ(positions, defaultPositions);
            EXPECT_EQ(widths, defaultWidths);
        }
    }

    // The running dialog: a refused text is written back as the defaults.
    ShowPane();
    SetCfgText("CameraListSettings", cases[1].text);
    Time().LoadColumnSettings();
    EXPECT_EQ(CfgText("CameraListSettings"), u"0,100,1,100,2,100,3,70,4,70,5,70,6,70,7,70");

    // A column the user moves or sizes is kept: Model before Make, Num Files wider.
    QWidget *list = Time().GetCameraList().GetWidget();
    // The list's widget may be the table itself or a frame around it, so both are tried.
    auto *table = qobject_cast<QTableView *>(list) ? qobject_cast<QTableView *>(list) : list->findChild<QTableView *>();
    ASSERT_NE(table, nullptr);
    QHeaderView *header = table->horizontalHeader();
    ASSERT_NE(header, nullptr);
    // Column 1 goes to place 0, which pushes column 0 to place 1; the text therefore begins
    // "1,100,0,100". The resize names its column by its own index, 3, whatever the order on
    // screen.
    header->moveSection(1, 0);
    header->resizeSection(3, 90);
    // Nothing is saved explicitly in between: the header's changes reach the settings by
    // themselves.
    EXPECT_EQ(CfgText("CameraListSettings"), u"1,100,0,100,2,100,3,90,4,70,5,70,6,70,7,70");
}

TEST_F(SearchTimeGroup, CamerasAreListedAndRestrictTheSearch) {
    ShowPane();
    SetCfgText("CameraListSettings", u"1,90,0,80,2,100,3,70,4,70,5,70,6,70,7,60");
    Time().LoadColumnSettings();
    CListCtrlEx &list = Time().GetCameraList();
    std::array<int, 8> order{};
    // The array names the column at each place, the reverse of the settings text, which gives the
    // place of each column. Here column 1 has place 0, so the first entry is 1.
    ASSERT_TRUE(list.GetColumnOrderArray(order.data(), 8));
    EXPECT_EQ(order[0], 1) << "Model first, as the settings say";
    EXPECT_EQ(list.GetColumnWidth(1), 80);

    Time().SendMessage(WM_COMMAND, CSearchTime::IDC_SCAN_CAMERAS, 0);
    std::vector<std::pair<std::u16string, std::u16string>> rows;
    // Rows whose count is 0 are passed over; the others are kept as model and number of files, in
    // the order shown.
    for (int row = 0; row < list.GetItemCount(); ++row)
        if (list.GetItemText(row, 3) != u"0")
            rows.emplace_back(list.GetItemText(row, 1), list.GetItemText(row, 3));
    EXPECT_EQ(rows, (std::vector<std::pair<std::u16string, std::u16string>>{{u"EOS 5", u"2"}, {u"D90", u"1"}}));
    // A scan leaves the search as wide as before while the box is off.
    view_->GetAdvancedSearch().RefreshSearch();
    EXPECT_EQ(LastStrip().size(), 3u);

    // The Nikon row alone, restricted: only its picture; the box off again: all three.
    int nikon = -1;
    // The selection decides which cameras the restriction lets through, so each row is deselected
    // while the wanted one is looked for.
    for (int row = 0; row < list.GetItemCount(); ++row) {
        list.SetItemState(row, 0, LVIS_SELECTED);
        if (list.GetItemText(row, 0) == u"NIKON")
            nikon = row;
    }
    ASSERT_GE(nikon, 0);
    list.SetItemState(nikon, LVIS_SELECTED, LVIS_SELECTED);
    // The click switches the box on and the same click further down switches it off; each change
    // is followed by a refresh before the files are compared.
    Click(CSearchTime::IDC_RESTRICT);
    Refresh();
    EXPECT_EQ(LastStrip(), std::vector<std::u16string>{File("b1.jpg")});
    Click(CSearchTime::IDC_RESTRICT);
    Refresh();
    EXPECT_EQ(LastStrip(), (std::vector<std::u16string>{File("a1.jpg"), File("a2.jpg"), File("b1.jpg")}));

    // A header click sorts by the header's own column: files, smallest first, then turned round.
    Time().SortCameras(3);
    Time().SortCameras(3);
    EXPECT_EQ(list.GetItemText(0, 3), u"2") << "descending on the second click";

    // The picture shows a picked range beside the cameras.
    Time().PickDays(TRUE, QDate(2026, 3, 10), QDate(2026, 3, 12));
    // Saving fails if the folder is missing.
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(view_->GetWidget()->grab().save(QString::fromStdString((kArtefacts / "search_time.png").string())));
}

// A track chosen with "..." shows its first and last time; "Apply GPS to files" places the two pictures
// selected in the strip on it, and exiftool reads the track's positions back from both files.
TEST_F(SearchTimeGroup, ApplyGpsPlacesTheSelectedFilesOnTheChosenTrack) {
    // The pictures are made with one tool and dated and read back with the other, so without both
    // there is nothing to test.
    if (!cvtest::HaveTool("convert") || !cvtest::HaveTool("exiftool"))
        GTEST_SKIP() << "needs convert and exiftool";
    LoadGpxVocabulary();
    // The files' times are read as UTC.
    doc_.m_nDefaultInputTimezone = 24;
    // The document's own zone stays at UTC+01:00, which is why the labels checked below read an
    // hour later than the track.
    CvDbu_SetGlobalTimezone(0, 0, 0, 0);
    const fs::path folder = dir_.path() / "walk";
    fs::create_directories(folder);
    const fs::path shore = folder / "shore.jpg", cave = folder / "cave.jpg";
    // The dates equal the times of the second and third track points, so each file should get a
    // point's exact position, with nothing to interpolate.
    for (const auto &[file, date] : {std::pair{shore, "2010:05:01 10:00:00"}, std::pair{cave, "2010:05:01 10:10:00"}}) {
        ASSERT_EQ(cvtest::Run({"convert", "-size", "48x36", "xc:teal", file.string()}).exitCode, 0);
        // Overwriting in place leaves no backup copy in the folder that the strip is about to
        // load.
        ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", std::string("-DateTimeOriginal=") + date,
                               file.string()})
                      .exitCode,
                  0);
    }
    const fs::path track = dir_.path() / "walk.gpx";
    // Four points ten minutes apart. The outer two match no picture but supply the first and last
    // time for the labels.
    ASSERT_TRUE(cvtest::WriteFile(
        track, "<?xml version='1.0' encoding='UTF-8'?>\n<gpx version='1.0' creator='test' "
               "xmlns='http://www.topografix.com/GPX/1/0'>\n<trk><trkseg>\n"
               "<trkpt lat='-33.4' lon='151.2'><ele>30.0</ele><time>2010-05-01T09:50:00Z</time></trkpt>\n"
               "<trkpt lat='-33.5' lon='151.25'><ele>25.0</ele><time>2010-05-01T10:00:00Z</time></trkpt>\n"
               "<trkpt lat='-33.6' lon='151.3'><ele>20.0</ele><time>2010-05-01T10:10:00Z</time></trkpt>\n"
               "<trkpt lat='-33.7' lon='151.35'><ele>10.0</ele><time>2010-05-01T10:20:00Z</time></trkpt>\n"
               "</trkseg></trk>\n</gpx>\n"));

    ShowPane();
    frame_.OnShowPane(kPaneThumbStrip);
    ASSERT_NE(doc_.m_pThumbnailView, nullptr);
    CThumbsListCtrl &strip = doc_.m_pThumbnailView->m_wndThumbsList;
    // The recorder from SetUp holds no selection, so the document is pointed at the real strip for
    // this test.
    doc_.m_pThumbsList = &strip;
    strip.LoadFromFolder(cvplat::Utf8ToUtf16(folder.string()), -1, 0, 0, 0, 0, CThumbnailView::kLatestTime, 0);
    // Loading goes on in the background; selecting earlier could miss a file, so both the count
    // and the end of loading are awaited.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return strip.GetFileCount() == 2 && strip.m_loading == 0; }, 60000));
    strip.SelectAll(1, 1, 0);

    bool typed = false;
    // Set up before the click, which opens the file dialog; the flag shows afterwards that the
    // path was really entered.
    desktest::TypeIntoFileDialog(track, typed);
    Click(CSearchTime::IDC_GPX_BROWSE);
    ASSERT_TRUE(typed);
    EXPECT_EQ(Control<QLabel>(CSearchTime::IDC_FIRST_TIME)->text().toStdU16String(),
              DateText(At("2010-05-01T10:50:00"), doc_.m_nDateFormat))
        << "09:50 UTC in the document's zone";
    // The last point, 10:20 UTC, is 11:20 in the document's zone.
    EXPECT_EQ(Control<QLabel>(CSearchTime::IDC_LAST_TIME)->text().toStdU16String(),
              DateText(At("2010-05-01T11:20:00"), doc_.m_nDateFormat));

    Click(CSearchTime::IDC_APPLY_GPS);
    // The options ask for plain signed numbers without tag names, one to a line. A file without a
    // position gives empty output, which the wait below relies on.
    const auto position = [](const fs::path &file) {
        return cvtest::Run({"exiftool", "-n", "-s3", "-GPSLatitude", "-GPSLongitude", file.string()}).out;
    };
    ASSERT_TRUE(cvtest::SpinUntil([&] { return !position(shore).empty() && !position(cave).empty(); }, 60000));
    // Taken at 10:00, so the second point's position; the other file, at 10:10, gets the third's.
    EXPECT_EQ(position(shore), "-33.5\n151.25\n");
    EXPECT_EQ(position(cave), "-33.6\n151.3\n");
    // The document gets the recorder back, so it does not keep the address of a strip that belongs
    // to the thumbnail view.
    doc_.m_pThumbsList = &strip_;
}

} // namespace
