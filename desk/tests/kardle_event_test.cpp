// Setting up the event and the camera clocks in the Kardle pane of the running frame: the proposed start and
// its spinners, the lock through the message-box hook, the event settings kept in the registry (read back by
// xmllint and Python), the sync button's two procedures on cards of the fake volumes, and the tool tips.
#include "cvmarkup/dates.h"
#include "cvplatform/files.h"
#include "cvplatform/registry.h"
#include "cvplatform/utf.h"
#include "fake_volumes.h"
#include "library/card_photo_facts.h"
#include "library/kardle_view.h"
#include "library/kardle_view_internal.h"
#include "running_frame.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QToolTip>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using C = KARDLE_CARD;
// Save creates this directory on demand, so the tests need nothing prepared there.
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;
constexpr char16_t kKey[] = u"Software\\Corvane\\Pixtrade";

// Turns the pane's UTF-16 texts into bytes that compare with plain literals and that gtest can
// print when a check fails.
std::string Utf8(std::u16string_view text) {
    return cvplat::Utf16ToUtf8(text);
}

std::u16string W(const fs::path &path) {
    return cvplat::Utf8ToUtf16(path.string());
}

// Both offsets are zero, so the text is read as UTC. The result counts seconds, which is why the
// tests can add and subtract plain numbers such as 7200 for two hours.
std::uint64_t At(const char *iso) {
    return CvMarkup_ParseDate(iso, CV_DATE_ISO, 0, 0);
}

// Runs the pane inside a real frame while the test supplies everything around it: the time of day,
// the answers to message boxes, the card volumes and the card records. Tests drive the pane either
// by WM_COMMAND messages sent to view_ or by Qt input events on the widgets behind its controls.
class KardleEventTest : public desktest::RunningFrame {
protected:
    // The time override has to come before the base SetUp, because the frame opens the pane there;
    // set later, the first proposed start would follow the real clock. view_ can be fetched only
    // afterwards.
    void SetUp() override {
        // The pane proposes its event's start as it opens: at 21:30, 19:30.
        CvMarkup_SetOverrideNow(At("2011-06-05T21:30:00"));
        RunningFrame::SetUp();
        view_ = doc_.m_pKardleView;
        ASSERT_NE(view_, nullptr);
        // Index 24 makes local time equal UTC, so texts shown by the pane can be checked against
        // times from At without an offset.
        doc_.m_nLocalTimeZone = 24;
        // The installed machine key; the settings go to the user's overlay of it.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
        RegCloseKey(key);
        // Each box is answered with OK at once, so no modal box halts a test, and its text is kept
        // for checking. The lambda captures this, so TearDown has to remove it before the fixture
        // goes away.
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            boxes_.emplace_back(text);
            return IDOK;
        });
    }
    // gtest calls this even after a fatal failure in SetUp, hence the test of view_. The order
    // matters: the pane and the document let go of the cards while the frame still exists, then
    // the frame goes down, and the cards' own lists are freed last, when nothing in the frame can
    // reach them.
    void TearDown() override {
        cvgui::SetMessageBoxHook({});
        CvMarkup_SetOverrideNow(0);
        if (view_)
            view_->m_pCard = nullptr;
        for (C &card : cards_)
            doc_.RemoveCard(card.root_path);
        doc_.ClearCardSetSampleTimes();
        RunningFrame::TearDown();
        for (C &card : cards_)
            FreeCardLists(card);
    }
    // Gives null for an id the pane has no control for. Tests that go on to use the widget through
    // a cast assert the result first.
    QWidget *Widget(UINT id) {
        CWnd *control = view_->GetControl(id);
        return control ? control->GetWidget() : nullptr;
    }
    // Showing is not immediate, so this runs the event loop until the pane is really visible.
    // Tests need that before they send keys or ask whether a widget is hidden.
    void ShowPane() {
        frame_.GetPaneManager().ShowPane(kPaneKardle);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return view_->GetWidget()->isVisible(); }));
    }
    // Writes a picture of the pane for people to look at; nothing compares it with a reference. Qt
    // picks the image format from the extension in the name.
    void Save(const char *name) {
        fs::create_directories(kArtefacts);
        EXPECT_TRUE(view_->GetWidget()->grab().save(QString::fromStdString((kArtefacts / name).string())));
    }
    // The stored value as a second program reads it: Python takes it out of the registry's user overlay.
    std::string StoredByPython() {
        // The pattern takes the one line that holds the EventSettings value, and unquote undoes
        // the percent escapes of the stored form. If there is no such line, the file is written
        // empty, so a missing value shows up as an empty text and not as a script error.
        const fs::path out = sandbox_.Path() / "event_settings.xml";
        const auto run =
            cvtest::Run({"python3", "-c",
                         "import re,sys,urllib.parse\n"
                         "t=open(sys.argv[1],encoding='utf-8').read()\n"
                         "m=re.search(r'^\"EventSettings\"=sz:\"(.*)\"$',t,re.M)\n"
                         "open(sys.argv[2],'w',encoding='utf-8').write(urllib.parse.unquote(m.group(1)) if m else '')",
                         (sandbox_.Path() / "user" / "HKLM.reg").string(), out.string()});
        EXPECT_EQ(run.exitCode, 0) << run.out;
        return cvtest::ReadFile(out);
    }
    // The exit code is 0 when the text is well formed. No schema is given, so this says nothing
    // about which elements are present; the tests search for those themselves.
    int Xmllint(const std::string &text) {
        const fs::path file = sandbox_.Path() / "lint.xml";
        cvtest::WriteFile(file, text);
        return cvtest::Run({"xmllint", "--noout", file.string()}).exitCode;
    }
    // A missing value and an empty one both come back as an empty string, which is enough for the
    // check that nothing has been saved yet.
    std::u16string Stored() {
        const auto value = ReadRegistryString(HKEY_LOCAL_MACHINE, kKey, u"EventSettings");
        return value ? std::u16string(value.get()) : std::u16string();
    }
    // The pane's answer to a tip request for the control, as the platform asks.
    std::optional<std::u16string> AskTip(UINT id) {
        CWnd *control = view_->GetControl(id);
        NMTTDISPINFOW info;
        // With TTF_IDISHWND set below, idFrom carries the control's window handle and not its id.
        // An unknown control sends a zero handle.
        info.hdr =
            NMHDR{nullptr, reinterpret_cast<UINT_PTR>(control ? control->GetSafeHwnd() : nullptr), TTN_NEEDTEXTW};
        info.uFlags = TTF_IDISHWND;
        // The text pointer starts at the structure's own buffer. The handler may fill that buffer
        // or point elsewhere, so the answer is read through the pointer, and a null pointer
        // afterwards means there is no tip.
        info.lpszText = info.szText;
        view_->SendMessage(WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info));
        if (!info.lpszText)
            return std::nullopt;
        return std::u16string(info.lpszText);
    }
    // The reference stays good for the whole test, even when more cards are added, because a deque
    // does not move its elements when it grows at the end.
    C &NewCard(const fs::path &root) {
        C &card = cards_.emplace_back();
        // std::u16string::copy cuts a longer path and writes no terminator, so one unit of the
        // buffer is left free for it.
        W(root).copy(card.root_path, std::size(card.root_path) - 1);
        return card;
    }
    // The view wants the address of a card pointer. A local copy is passed, so whatever it does to
    // that pointer does not reach the caller; the tests look at the return value, 1 for a card
    // taken in.
    int Prepare(C &card) {
        C *p = &card;
        return view_->PrepareInsertedCard(&p);
    }
    // The event locked without the user's hands: name, start and pool folder, the pane waiting for a card.
    void StartEvent(const char *start) {
        // The name and the start have to be set before MakePoolFolder, as the folder is named
        // after the event. Changing the state comes last, once the folder exists.
        view_->m_eventName = u"Sync";
        view_->m_eventStart = At(start);
        ASSERT_EQ(view_->MakePoolFolder(0), 0);
        view_->SetPaneState(CKardleView::kWaitingForCard);
    }
    static void Photo(const fs::path &path, const char *taken) {
        fs::create_directories(path.parent_path());
        ASSERT_EQ(cvtest::Run({"convert", "-size", "32x24", "xc:orange", path.string()}).exitCode, 0);
        // Without -overwrite_original, exiftool would leave a backup copy beside the photo, and
        // the card would hold a file the tests do not expect.
        ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", std::string("-DateTimeOriginal=") + taken,
                               path.string()})
                      .exitCode,
                  0);
        // A camera's card keeps the moment in the file's time as well.
        std::string when = taken;
        // EXIF writes the date with colons, which touch does not read as a date: 2011:06:05
        // 09:58:00 becomes 2011-06-05 09:58:00. This runs after exiftool, since rewriting the file
        // would set its time to the present again.
        when[4] = when[7] = '-';
        ASSERT_EQ(cvtest::Run({"touch", "-d", when + " UTC", path.string()}).exitCode, 0);
    }

    desktest::FakeVolumes volumes_;
    // Borrowed from the document in SetUp; the fixture does not delete it.
    CKardleView *view_ = nullptr;
    // Texts in the order the boxes came up. The list is not emptied during a test, so the expected
    // sizes are running totals.
    std::vector<std::u16string> boxes_;
    std::deque<C> cards_; // the document holds their addresses
};

// --- The proposed start and the spinners -------------------------------------------------------------------

TEST_F(KardleEventTest, ProposedStartFollowsTheHourOfNow) {
    // The cases show three distances: two hours in the day (14:05 gives 12:05, and 03:00 still
    // gives 01:00), three late in the evening (22:40 gives 19:40) and six after midnight (01:15
    // gives 19:15 on the day before).
    struct Case {
        int zone;
        const char *now, *start;
    } cases[] = {
        {24, "2011-06-05T22:40:00", "2011-06-05T19:40:00"},
        {24, "2011-06-05T01:15:00", "2011-06-04T19:15:00"},
        {24, "2011-06-05T14:05:00", "2011-06-05T12:05:00"},
        {24, "2011-06-05T20:59:00", "2011-06-05T18:59:00"},
        {24, "2011-06-05T03:00:00", "2011-06-05T01:00:00"},
        // Five hours west of UTC the hour is the local one.
        {14, "2011-06-05T22:40:00", "2011-06-05T19:40:00"},
    };
    for (const Case &c : cases) {
        doc_.m_nLocalTimeZone = c.zone;
        int hours = 0, minutes = 0;
        SplitTimeZoneIndex(c.zone, hours, minutes);
        // Now and the expected start are parsed with the same offset, so both name local times. In
        // the last case 22:40 local is 03:40 UTC; a pane that went by the UTC hour would step back
        // two hours instead of three.
        CvMarkup_SetOverrideNow(CvMarkup_ParseDate(c.now, CV_DATE_ISO, hours, minutes));
        // Command 1555 flips the mode on each pass, so the old value is noted first. As the cases
        // alternate between switching on and off, they also show that the start is proposed afresh
        // in both directions.
        const BOOL mode = view_->m_bKardleMode;
        view_->SendMessage(WM_COMMAND, 1555, 0);
        EXPECT_EQ(view_->m_eventStart, CvMarkup_ParseDate(c.start, CV_DATE_ISO, hours, minutes))
            << c.zone << " " << c.now;
        EXPECT_NE(view_->m_bKardleMode, mode);
        EXPECT_FALSE(Widget(1943)->isEnabled()) << "same user's card";
    }
}

TEST_F(KardleEventTest, SpinnersMoveTheStartButNeverPastNow) {
    ShowPane();
    const std::uint64_t now = At("2011-06-05T14:05:00");
    CvMarkup_SetOverrideNow(now);
    auto *minutes = qobject_cast<QSpinBox *>(Widget(2039));
    auto *hours = qobject_cast<QSpinBox *>(Widget(2038));
    // The casts give null for a missing control as well as for a widget of another kind, so this
    // one check covers both.
    ASSERT_TRUE(minutes && hours);

    // Two hours back, then one step of the hours makes 7200 + 3600 = 10800 seconds, and one minute
    // forward leaves 10740. That is 2:59 before 14:05, hence the 11:06 AM in the text.
    view_->SetEventStart(now - 7200);
    QTest::keyClick(hours, Qt::Key_Down);
    EXPECT_EQ(view_->m_eventStart, now - 10800) << "the lower arrow is earlier";
    QTest::keyClick(minutes, Qt::Key_Up);
    EXPECT_EQ(view_->m_eventStart, now - 10740);
    EXPECT_EQ(Utf8(view_->GetControl(2036)->GetWindowText()), "Today 11:06 AM");

    // A full minute from here would land 30 seconds after now, so the step has to be cut short
    // rather than refused. The hour step that follows starts at now itself and must change
    // nothing.
    view_->SetEventStart(now - 30);
    QTest::keyClick(minutes, Qt::Key_Up);
    EXPECT_EQ(view_->m_eventStart, now) << "a step past now stops at now";
    QTest::keyClick(hours, Qt::Key_Up);
    EXPECT_EQ(view_->m_eventStart, now);
}

// --- The lock -----------------------------------------------------------------------------------------------

TEST_F(KardleEventTest, LockNeedsANameAndAPoolFolder) {
    ShowPane();
    CvMarkup_SetOverrideNow(At("2011-06-05T22:40:00"));
    // Proposes the start again from the new time: 22:40 less three hours is 19:40, the 7:40 PM
    // expected in the summary text further down.
    view_->SendMessage(WM_COMMAND, 1555, 0);
    auto *lock = dynamic_cast<CButton *>(view_->GetControl(2053));
    ASSERT_NE(lock, nullptr);

    // A message sent straight to the view does not tick the button as a click would, so the tick
    // is set by hand. That gives the refusal something to undo.
    lock->SetCheck(BST_CHECKED);
    view_->SendMessage(WM_COMMAND, 2053, 0);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(Utf8(boxes_[0]), "Please enter an Event Name");
    EXPECT_EQ(lock->GetCheck(), BST_UNCHECKED);

    // A file where the pool folder should go.
    const fs::path year = cvkardle::PicturesFolder() / "2011";
    fs::create_directories(year);
    // A plain file with the event's name makes creating a directory of that name fail, whatever
    // rights the test runs with.
    cvtest::WriteFile(year / "Blocked", "in the way");
    view_->GetControl(2010)->SetWindowText(u"Blocked");
    view_->SendMessage(WM_COMMAND, 2053, 0);
    // One failed attempt brings two boxes, the reason and then the request for another name, so
    // the total goes from one to three.
    ASSERT_EQ(boxes_.size(), 3u);
    EXPECT_NE(Utf8(boxes_[1]).find("failed to create the photo folder"), std::string::npos);
    EXPECT_EQ(Utf8(boxes_[2]), "Please enter a different Event Name");
    // The refused name must not stay behind as the event's name, and the spinners and the lock
    // have to remain usable for the next attempt.
    EXPECT_TRUE(view_->m_eventName.empty());
    EXPECT_TRUE(Widget(2038)->isEnabled());
    EXPECT_TRUE(Widget(2039)->isEnabled());
    EXPECT_FALSE(Widget(2053)->isHidden());

    view_->GetControl(2010)->SetWindowText(u"Party");
    view_->GetControl(2011)->SetWindowText(u"Harbour");
    view_->SendMessage(WM_COMMAND, 2053, 0);
    EXPECT_EQ(boxes_.size(), 3u);
    EXPECT_TRUE(fs::is_directory(year / "Party"));
    EXPECT_EQ(view_->m_poolFolder, W(year / "Party"));
    EXPECT_EQ(view_->m_location, u"Harbour");
    // The two blanks before 7:40 belong to the text: the hour is padded to two places, as against
    // Today 11:06 AM in the spinner test.
    EXPECT_EQ(Utf8(view_->GetControl(2066)->GetWindowText()), "Since Today  7:40 PM, Kardling for the event Party");
    EXPECT_FALSE(Widget(2038)->isEnabled());
    EXPECT_FALSE(Widget(2039)->isEnabled());
    EXPECT_TRUE(Widget(2053)->isHidden());
    EXPECT_EQ(view_->m_paneState, CKardleView::kEventSetup) << "the exchange opens a second later";
    // Locking alone writes nothing. The settings are stored when the delayed change to waiting for
    // a card runs, which the fixture's clock sets off one second later.
    EXPECT_TRUE(Stored().empty());
    clock_.Advance(1000);
    EXPECT_EQ(view_->m_paneState, CKardleView::kWaitingForCard);
    EXPECT_NE(Utf8(Stored()).find("<cves:EventName>Party</cves:EventName>"), std::string::npos);
}

// --- Event settings -------------------------------------------------------------------------------------------

TEST_F(KardleEventTest, SettingsComeBackWithinADay) {
    const std::uint64_t start = At("2011-06-05T19:00:00");
    const char *guidA = "{11111111-2222-4333-8444-555555555555}";
    const char *guidB = "{66666666-2222-4333-8444-555555555555}";
    // The ampersand and the angle brackets have to be escaped on saving and turned back on
    // loading; unescaped, they would break the stored document.
    view_->m_eventName = u"Tom & Jerry <live>";
    view_->m_location = u"Harbour";
    view_->m_caption = u"Summer";
    view_->m_poolFolder = u"/pool/Tom & Jerry";
    view_->m_eventStart = start;
    doc_.SetCardSetSampleTime(guidA, start + 100);
    doc_.SetCardSetSampleTime(guidB, start + 200);
    // A card set's GUID read from a crafted card: it must not add records of its own.
    doc_.SetCardSetSampleTime("x</cves:CardSetGuid></cves:CardSetRecord><cves:CardSetRecord>", start + 300);
    view_->SaveEventSettings();

    const std::string stored = StoredByPython();
    EXPECT_EQ(Xmllint(stored), 0) << stored;
    EXPECT_NE(stored.find("Tom &amp; Jerry &lt;live&gt;"), std::string::npos) << stored;
    EXPECT_NE(stored.find("<cves:MetadataTemplate></cves:MetadataTemplate>"), std::string::npos);

    // The day is counted inclusively: 86400 seconds after the start still restores the event, one
    // more does not. The case of -10 puts now before the start, and an event that has yet to begin
    // is not restored either.
    struct Case {
        std::int64_t after; // seconds from the start to now
        bool restored;
    } cases[] = {{86400, true}, {86401, false}, {-10, false}};
    for (const Case &c : cases) {
        // Everything is set to values that differ from the stored ones, so a field that loading
        // leaves alone can be told from one it restores.
        view_->m_eventName = u"other";
        view_->m_location = view_->m_caption = view_->m_poolFolder = u"kept";
        view_->m_eventStart = 5;
        doc_.ClearCardSetSampleTimes();
        // The cast turns -10 into a huge unsigned number, but unsigned addition wraps round, so
        // the sum is exactly start - 10.
        CvMarkup_SetOverrideNow(start + static_cast<std::uint64_t>(c.after));
        view_->LoadEventSettings();
        const auto times = doc_.GetCardSetSampleTimes();
        // Three times were set and two return: the one whose GUID is made of markup yields no
        // record, neither its own nor an extra one.
        ASSERT_EQ(times.size(), 2u) << c.after << ": the sampling times always come back";
        EXPECT_EQ(times[0], std::make_pair(std::string(guidA), start + 100));
        EXPECT_EQ(times[1], std::make_pair(std::string(guidB), start + 200));
        if (c.restored) {
            EXPECT_EQ(view_->m_eventName, u"Tom & Jerry <live>");
            EXPECT_EQ(view_->m_location, u"Harbour");
            EXPECT_EQ(view_->m_caption, u"Summer");
            EXPECT_EQ(view_->m_poolFolder, u"/pool/Tom & Jerry");
            EXPECT_EQ(view_->m_eventStart, start);
            EXPECT_EQ(view_->GetControl(2010)->GetWindowText(), u"Tom & Jerry <live>");
        } else {
            // When the event is too old its name is cleared, while the location and the start keep
            // what they had before the load.
            EXPECT_TRUE(view_->m_eventName.empty()) << c.after;
            EXPECT_EQ(view_->m_location, u"kept") << c.after;
            EXPECT_EQ(view_->m_eventStart, 5u) << c.after;
        }
    }
}

// Writes the registry value directly instead of saving it, to try texts that SaveEventSettings
// would not produce. The first is not even well-formed XML, as its wrapper tags do not pair up,
// and yet its fields must be found. Now is an hour after the stored start, so age does not stop
// the name from coming back.
TEST_F(KardleEventTest, StoredTextsOfOtherShapes) {
    CvMarkup_SetOverrideNow(At("2011-06-05T20:00:00"));
    struct Case {
        const char16_t *text;
        std::vector<std::pair<std::string, std::uint64_t>> times;
        const char16_t *name;
    } cases[] = {
        // The first wrapper the settings had, with two records of one card set: the later one counts.
        {u"<xml><eventSettings><xml xmlns:cves='x'>\n<cves:EventName>Old</cves:EventName>\n"
         u"<cves:EventStartTime>2011-06-05T19:00:00+00:00</cves:EventStartTime>\n<cves:SamplingTimes>"
         u"<cves:CardSetRecord><cves:CardSetGuid>{1-2}</cves:CardSetGuid><cves:PoolSampleTime>2011-06-05T19:10:00+00:"
         u"00</cves:PoolSampleTime></cves:CardSetRecord><cves:CardSetRecord><cves:CardSetGuid>{1-2}</"
         u"cves:CardSetGuid><cves:PoolSampleTime>2011-06-05T19:20:00+00:00</cves:PoolSampleTime></"
         u"cves:CardSetRecord></cves:SamplingTimes></cves:eventSettings><xml>",
         {{"{1-2}", At("2011-06-05T19:20:00")}},
         u"Old"},
        // A record without a GUID, and one whose GUID would not fit, are skipped.
        {u"<cves:EventStartTime>2011-06-05T19:00:00+00:00</cves:EventStartTime><cves:SamplingTimes>"
         u"<cves:CardSetRecord><cves:PoolSampleTime>2011-06-05T19:10:00+00:00</cves:PoolSampleTime></"
         u"cves:CardSetRecord><cves:CardSetRecord><cves:CardSetGuid>{012345678901234567890123456789012345678901}</"
         u"cves:CardSetGuid><cves:PoolSampleTime>2011-06-05T19:10:00+00:00</cves:PoolSampleTime></"
         u"cves:CardSetRecord></cves:SamplingTimes>",
         {},
         u""},
        {u"not a document", {}, u""},
    };
    for (const Case &c : cases) {
        // A sampling time and a name left from before must both be gone after the load, even when
        // the stored text holds nothing usable. The overlong GUID in the second case has 44
        // characters, against 38 for a normal one in braces.
        doc_.SetCardSetSampleTime("{9-9}", 77);
        view_->m_eventName = u"before";
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kKey, u"EventSettings", c.text), 0);
        view_->LoadEventSettings();
        EXPECT_EQ(doc_.GetCardSetSampleTimes(), c.times) << Utf8(c.text);
        EXPECT_EQ(view_->m_eventName, c.name);
    }
}

// --- Clock sync -----------------------------------------------------------------------------------------------

TEST_F(KardleEventTest, PrecisionSyncClicksAndTheCorrection) {
    ShowPane();
    StartEvent("2011-06-05T09:00:00");
    view_->m_bShowSyncButton = 1;
    const std::uint64_t t0 = At("2011-06-05T09:59:00");
    // A second press soon after the first withdraws it and sets the time back to 0. The press at
    // t0 + 13 comes three seconds after the one before, so it counts as a new click and replaces
    // the recorded time.
    struct Press {
        std::uint64_t at, recorded;
        const char *caption;
    } presses[] = {
        {t0, t0, "Synchronization Ready."},
        {t0 + 1, 0, "Click to Sync."}, // within two seconds: taken back
        {t0 + 10, t0 + 10, "Synchronization Ready."},
        {t0 + 13, t0 + 13, "Synchronization Ready."},
    };
    for (const Press &p : presses) {
        CvMarkup_SetOverrideNow(p.at);
        view_->SendMessage(WM_COMMAND, 1493, 0);
        EXPECT_EQ(view_->m_syncClickTime, p.recorded) << p.at - t0;
        EXPECT_EQ(Utf8(view_->GetControl(1493)->GetWindowText()), p.caption) << p.at - t0;
    }

    // Pressed at 10:00:05 when the camera, two minutes and five seconds slow, took its photo at 09:58:00.
    CvMarkup_SetOverrideNow(At("2011-06-05T10:00:05"));
    view_->SendMessage(WM_COMMAND, 1493, 0);
    ASSERT_EQ(view_->m_syncClickTime, At("2011-06-05T10:00:05"));

    Photo(volumes_.E() / "DCIM" / "100CANON" / "IMG_0001.JPG", "2011:06:05 09:58:00");
    C &card = NewCard(volumes_.E());
    // Preparing has to come before EvaluateCard: it moves the pending click from the view to the
    // card, where the evaluation can set it against the newest photo.
    ASSERT_EQ(Prepare(card), 1);
    EXPECT_EQ(view_->m_syncClickTime, 0u) << "the card took the click";
    EvaluateCard(&card);
    EXPECT_EQ(card.newest_photo_time, At("2011-06-05T09:58:00")) << Utf8(card.newest_photo_path);
    // 10:00:05 on the computer less 09:58:00 on the camera is 125 seconds, positive for a camera
    // that runs slow.
    EXPECT_EQ(card.pending_time_adjustment, 125);
    // The cut-off is kept in the camera's own time, so the event's start is moved back by the same
    // amount: 09:00:00 becomes 08:57:55.
    EXPECT_EQ(card.cut_off_time, At("2011-06-05T09:00:00") - 125);
}

TEST_F(KardleEventTest, CardOutSyncNotesTheCardsFilesAndCancels) {
    ShowPane();
    StartEvent("2011-06-05T09:00:00");
    CvMarkup_SetOverrideNow(At("2011-06-05T12:00:00"));
    const fs::path dcim = volumes_.E() / "DCIM" / "100CANON";
    Photo(dcim / "IMG_0001.JPG", "2011:06:05 10:00:00");
    Photo(dcim / "IMG_0002.JPG", "2011:06:05 10:05:00");
    C &card = NewCard(volumes_.E());
    ASSERT_EQ(Prepare(card), 1);
    EvaluateCard(&card);
    ASSERT_EQ(view_->m_paneState, CKardleView::kDecision);
    EXPECT_FALSE(Widget(1493)->isHidden()) << "a new card is offered the sync";

    view_->SendMessage(WM_COMMAND, 1493, 0);
    EXPECT_EQ(view_->m_paneState, CKardleView::kSyncCardOut);
    // The view remembers which card the sync is for, so that it can be recognised when it is put
    // back.
    EXPECT_STREQ(view_->m_syncCardGuid, card.card_guid);
    // Python reads the card's info file on its own. It drops the namespace from each tag, accepts
    // either kind of slash in the paths and sorts the bare names, so the order in the file does
    // not matter.
    const auto listed = cvtest::Run({"python3", "-c",
                                     "import sys,xml.etree.ElementTree as E\n"
                                     "r=E.parse(sys.argv[1]).getroot()\n"
                                     "l=[e for e in r.iter() if e.tag.split('}')[-1]=='pre_sync_list'][0]\n"
                                     "print(sorted(e.text.replace(chr(92),'/').split('/')[-1] for e in l.iter() "
                                     "if e.tag.split('}')[-1]=='file_name_on_card'))",
                                     (volumes_.E() / "cardinfo.cvpss").string()});
    EXPECT_EQ(listed.out, "['IMG_0001.JPG', 'IMG_0002.JPG']\n") << listed.out;

    // Cancelled while the card is still in: it is looked at again and the guest told.
    view_->SendMessage(WM_COMMAND, 244, 0);
    EXPECT_EQ(view_->m_syncCardGuid[0], '\0');
    EXPECT_EQ(view_->m_paneState, CKardleView::kDecision);
    EXPECT_EQ(view_->GetRemark(), u"Camera Sync Cancelled\r\n" + FormatClockRemark(&card));

    // Cancelled while the card is out: back to waiting for a card.
    view_->m_pCard = nullptr;
    view_->SetPaneState(CKardleView::kSyncWaiting);
    view_->SendMessage(WM_COMMAND, 244, 0);
    EXPECT_EQ(view_->m_paneState, CKardleView::kWaitingForCard);
}

TEST(KardleSyncBitmaps, ByStateAndTimes) {
    // A negative adjustment counts as a correction just as a positive one would.
    C corrected{};
    corrected.pending_time_adjustment = -30;
    C plain{};
    using A = std::array<UINT, 4>;
    // Each state looks at its own fact: state 1 at the click, state 4 at the card's adjustment and
    // state 6 at the photo time. The rows with a click of 5 in states 4 and 6 show that it is
    // ignored there, and the last row that state 5 has no bitmaps even with all the facts set.
    struct Case {
        int state;
        std::uint64_t click, photo;
        const C *card;
        std::optional<A> ids;
    } cases[] = {
        {1, 0, 0, nullptr, A{1100, 1102, 1103, 1100}},
        {1, 5, 0, nullptr, A{1110, 1111, 1112, 1110}},
        {4, 5, 0, &plain, A{1100, 1102, 1103, 1100}},
        {4, 0, 0, &corrected, A{1107, 1108, 1109, 1107}},
        {6, 5, 0, nullptr, A{1104, 1105, 1106, 1104}},
        {6, 0, 5, nullptr, A{1110, 1111, 1112, 1110}},
        {0, 0, 0, nullptr, std::nullopt},
        {5, 5, 5, &corrected, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SyncButtonBitmaps(c.state, c.click, c.photo, c.card), c.ids) << c.state;
}

// --- Tool tips --------------------------------------------------------------------------------------------------

TEST(KardleTips, TextsByControlAndState) {
    KardleTipFacts base;
    base.picturesFolder = u"/home/guest/Pictures";
    // Each row gets its own copy of the base facts with a few fields changed, so no row can affect
    // another.
    const auto with = [&](auto change) {
        KardleTipFacts facts = base;
        change(facts);
        return facts;
    };
    // Kept apart because two rows need it: alone for a card without a correction, and with the
    // clock remark added on a new line for one that has it.
    const std::u16string state4 = u"Perform Camera Clock Sync\r\n\r\nThe process involves removing your\r\nmemory card "
                                  u"from the computer, taking\r\na picture, and reinserting the card. Follow\r\nthe "
                                  u"instructions shown on the screen.\r\nClick this button to begin.";
    // No value and an empty text are different answers: id 0 gives none, while the sync button in
    // state 2 gives an empty one. For the name field, a folder below the pictures folder is
    // shortened to start at Pictures, but PicturesOld merely begins with the same letters and so
    // keeps its full path.
    struct Case {
        UINT id;
        KardleTipFacts facts;
        std::optional<std::u16string> text;
    } cases[] = {
        {0, base, std::nullopt},
        {4242, base, u"NOTE: Consult the documentation for more information about this control."},
        {1555, base,
         u"Select this to enable a time inteval based\r\nuse and sync of photos with multiple media cards."},
        {2049, base,
         u"Selecting this option will ensure\r\nat least 32 Meg of space on the card\r\nis available after files are "
         u"added."},
        {1943, base,
         u"There is no previous card data to use.\r\nChecking this box will ensure that photos\r\nfor a single user "
         u"are "
         u"not cross-copied to\r\ntheir other cards."},
        {1943, with([](KardleTipFacts &f) { f.lastSourceKnown = true; }),
         u"Checking this box will ensure that photos\r\nfor a single user are not cross-copied to their\r\nother "
         u"cards."},
        {1474, with([](KardleTipFacts &f) { f.cameraMaker = u"nikon"; }),
         u"These shared files will not be displayable on the camera;\r\nyou can enjoy them on your computer."},
        {1474, with([](KardleTipFacts &f) { f.cameraMaker = u"Canon"; }),
         u"Save card settings, and start kardling photos."},
        {2010, base, u"Put the name of the event here,\r\nto make it easier for people to find\r\nthese photos later."},
        {2010, with([](KardleTipFacts &f) { f.poolFolder = u"/home/guest/Pictures/2011/<b>Party</b>"; }),
         u"Put the name of the event here,\r\nto make it easier for people to find\r\nthese photos later.\r\nThe "
         u"folder used is 'Pictures/2011/<b>Party</b>'"},
        {2010, with([](KardleTipFacts &f) { f.poolFolder = u"/home/guest/PicturesOld/2011/Party"; }),
         u"Put the name of the event here,\r\nto make it easier for people to find\r\nthese photos later.\r\nThe "
         u"folder used is '/home/guest/PicturesOld/2011/Party'"},
        {1320, with([](KardleTipFacts &f) {
             // The number of finished resizes is left at its default, which is where the 0 in 0/4
             // comes from.
             f.fromDone = 3, f.fromTotal = 12, f.toDone = 1, f.toTotal = 2, f.resizeTotal = 4;
         }),
         u"From Card: 3/12 To Card: 1/2 Resizing: 0/4"},
        {1493, with([](KardleTipFacts &f) { f.paneState = 1; }),
         u"Perform Precision Sync\r\n\r\nClick this button and your camera shutter\r\nbutton at the same time, then "
         u"insert the\r\nmemory card into the memory card reader."},
        {1493, with([](KardleTipFacts &f) { f.paneState = 1, f.syncClickTime = At("2011-06-05T19:05:09"); }),
         u"Precision Sync Complete\r\n\r\nYou clicked the button at 2011/06/05 07:05:09 PM. If your\r\nmost recent "
         u"photo was taken then, insert your\r\nmemory card into the memory card reader,\r\nand the photo times will "
         u"be properly adjusted."},
        {1493, with([](KardleTipFacts &f) { f.paneState = 4, f.hasCard = true; }), state4},
        {1493, with([](KardleTipFacts &f) {
             f.paneState = 4, f.hasCard = true, f.timeAdjustment = 125, f.clockRemark = u"clock remark";
         }),
         state4 + u"\r\nclock remark"},
        {1493, with([](KardleTipFacts &f) { f.paneState = 6; }),
         u"Take a photo, then press this button\r\n\r\nTake a photo with your camera, then click\r\nthis button as "
         u"soon "
         u"as possible thereafter. If\r\npossible, try to take the picture and click the\r\nbutton both at the same "
         u"time."},
        {1493, with([](KardleTipFacts &f) { f.paneState = 6, f.syncPhotoTime = 9; }),
         u"Insert the same memory card.\r\n\r\nCorvane Pixtrade is waiting for the memory\r\ncard which is undergoing "
         u"a "
         u"Clock Sync operation.\r\nIf any other memory card is inserted, the Clock\r\nSync operation will be "
         u"cancelled."},
        {1493, with([](KardleTipFacts &f) { f.paneState = 2; }), u""},
    };
    for (const Case &c : cases) {
        const std::optional<std::u16string> text = KardleTipText(c.id, c.facts);
        EXPECT_EQ(text.has_value(), c.text.has_value()) << c.id;
        // The texts are compared only if both exist; a mismatch in presence has already been
        // reported, and reading an empty optional would be undefined.
        if (text && c.text) {
            EXPECT_EQ(Utf8(*text), Utf8(*c.text)) << c.id << " state " << c.facts.paneState;
        }
    }
}

TEST_F(KardleEventTest, ThePaneAnswersTipRequests) {
    EXPECT_FALSE(AskTip(0).has_value()) << "no control: no answer";
    EXPECT_EQ(Utf8(AskTip(1943).value_or(u"")).substr(0, 22), "There is no previous c");
    // Only the view's own field changes between the two requests, so the new wording shows that
    // the pane gathers the tip's facts afresh each time.
    std::snprintf(view_->m_lastSourceGuid, sizeof view_->m_lastSourceGuid, "{1-2}");
    EXPECT_EQ(Utf8(AskTip(1943).value_or(u"")).substr(0, 22), "Checking this box will");
    view_->SetPaneState(CKardleView::kBusy);
    EXPECT_FALSE(AskTip(1493).has_value()) << "the sync button has nothing to say while busy";
    view_->SetPaneState(CKardleView::kSyncWaiting);
    // This is the wording the table above gives for state 6. The value_or turns a missing answer
    // into a failed comparison instead of an exception.
    EXPECT_EQ(Utf8(AskTip(1493).value_or(u"")).substr(0, 12), "Take a photo");
}

// --- The user's path in the running program -----------------------------------------------------------------------

TEST_F(KardleEventTest, TheUserSetsUpTheEventAndLocksIt) {
    // Goes through Qt's key and mouse events where the other tests send commands, so the link from
    // each widget to the view is tested too. The start is the one proposed from the 21:30 that
    // SetUp put in place.
    ShowPane();
    ASSERT_EQ(view_->m_eventStart, At("2011-06-05T19:30:00")) << "proposed as the pane opened";
    EXPECT_EQ(view_->m_bKardleMode, 1);
    auto *name = qobject_cast<QLineEdit *>(Widget(2010));
    auto *location = qobject_cast<QLineEdit *>(Widget(2011));
    auto *caption = qobject_cast<QLineEdit *>(Widget(2012));
    auto *hours = qobject_cast<QSpinBox *>(Widget(2038));
    ASSERT_TRUE(name && location && caption && hours);
    QTest::keyClicks(name, "Harbour Party");
    QTest::keyClicks(location, "Old Harbour");
    QTest::keyClicks(caption, "Summer night");
    // The spinner's lower arrow, at the lower right of the box.
    QTest::mouseClick(hours, Qt::LeftButton, {}, QPoint(hours->width() - 4, hours->height() - 4));
    EXPECT_EQ(view_->m_eventStart, At("2011-06-05T18:30:00"));
    Save("kardle_event_state0.png");

    QTest::mouseClick(Widget(2053), Qt::LeftButton);
    // An empty list means the lock went through at the first try, without a complaint about the
    // name or the folder.
    EXPECT_TRUE(boxes_.empty());
    clock_.Advance(1000);
    ASSERT_EQ(view_->m_paneState, CKardleView::kWaitingForCard);
    EXPECT_TRUE(fs::is_directory(cvkardle::PicturesFolder() / "2011" / "Harbour Party"));
    const std::string stored = StoredByPython();
    EXPECT_EQ(Xmllint(stored), 0) << stored;
    EXPECT_NE(stored.find("<cves:EventCaption>Summer night</cves:EventCaption>"), std::string::npos) << stored;
    EXPECT_NE(stored.find("<cves:EventStartTime>2011-06-05T18:30:00+00:00</cves:EventStartTime>"), std::string::npos);

    // The sync button's tip, as the mouse resting on it asks for it.
    view_->SendMessage(WM_COMMAND, 247, 0);
    QWidget *sync = Widget(1493);
    ASSERT_TRUE(sync && sync->isVisible());
    // The event is sent straight to the button, so the tip appears at once and the test need not
    // wait for Qt's hover delay.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), sync->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(sync, &help);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("Perform Precision Sync"))) << QToolTip::text().toStdString();
    // The tip is a window of its own, so it is put away before the pane changes state and the
    // second picture is taken.
    QToolTip::hideText();

    view_->SetPaneState(CKardleView::kSyncWaiting);
    Save("kardle_event_state6.png");
}

} // namespace
