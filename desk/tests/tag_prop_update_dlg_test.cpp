// The module update dialog over search-information records made by the test: the stored column state and
// its repair in the settings file, the numeric and text sorts, the entries it leaves out, and the fetch,
// which logs in only for the user's own vocabularies (the fake forum's request log).
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvtest/support.h"
#include "description_records.h"
#include "document/cfg_keys.h"
#include "document/corvanedoc.h"
#include "forum_identity.h"
#include "vocabweb/tag_prop_update_dlg.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using desktest::ForumTest;
using webtest::RecordedRequest;
using Dialog = CTagPropUpdateDlg;

// The tests script the fake forum's reply under this path and look for the same path among the
// recorded requests, so both sides must use the one constant.
constexpr char kLoadPath[] = "/forum/cvxml/load.php";

// The buffer starts zeroed, so a call that fails without writing gives back an empty string. The
// failure is recorded but does not stop the test.
std::string Uri(const char *owner, const char *name, int major, int minor) {
    char out[300] = {};
    EXPECT_EQ(CvMarkup_MakeUri(owner, name, major, minor, out, sizeof out, 0), 0);
    return out;
}

std::string Text(const CWnd &wnd) {
    return cvplat::Utf16ToUtf8(wnd.GetWindowText());
}

// The updatables list as the opener hands it over: description records with their flags.
struct Updatables {
    // The list owns the nodes that Add appended. The dialog only borrows a pointer to it, so an
    // Updatables must outlive the dialog that shows it.
    ~Updatables() { CvMarkup_FreeKwList(&list); }
    void Add(std::uint32_t record, std::uintptr_t flags) {
        CvMarkup_ModifyKwList(&list, record, flags, CV_KW_APPEND, "tupd");
    }
    CV_KWLIST_STRUCT_T list{0, 0, 1, nullptr, nullptr};
};

class UpdateDialog : public ::testing::Test, protected ForumTest {
protected:
    // The document has to exist before the user is set up in it. Afterwards user7 is the one
    // account known to the document, so that mary's vocabularies count as somebody else's.
    void SetUp() override {
        ASSERT_TRUE(doc_.OnNewDocument());
        PointAtForum();
        FreshUser(doc_);
        CV_KWLIST_STRUCT_T &ids = doc_.m_AdditionalUserNames;
        for (int i = 0; i < ids.count; ++i) {
            // Keys and values are kept as integers that hold heap pointers. Each is copied to a
            // local pointer because CvMarkup_Free takes the pointer's address.
            void *key = reinterpret_cast<void *>(ids.keys[i]), *value = reinterpret_cast<void *>(ids.values[i]);
            CvMarkup_Free(&key);
            CvMarkup_Free(&value);
        }
        // The entries were freed above but the arrays still hold their old values, so the count
        // must drop to zero before AddUser reads or extends the list.
        ids.count = 0;
        AddUser(doc_, "user7", "pass-7", 1);
    }
    // Only Open creates the fixture's own window. The column state test works with local dialogs,
    // so there may be nothing to destroy here.
    void TearDown() override {
        if (dlg_.GetSafeHwnd())
            dlg_.DestroyWindow();
    }
    // The list pointer has to be set before Create, since the tests read the filled rows straight
    // after opening without any further call to load them.
    void Open() {
        dlg_.m_pUpdatables = &updatables_.list;
        ASSERT_TRUE(dlg_.Create(Dialog::IDD, nullptr));
        dlg_.GetWidget()->show();
        QCoreApplication::processEvents();
    }
    // Reads the rows from top to bottom as the control holds them now, so the result shows the
    // current sort and leaves out entries that got no row.
    std::vector<std::string> Column(int column) {
        std::vector<std::string> cells;
        for (int i = 0; i < dlg_.m_wndModules.GetItemCount(); ++i)
            cells.push_back(cvplat::Utf16ToUtf8(dlg_.m_wndModules.GetItemText(i, column)));
        return cells;
    }
    // The settings file's line of the key, as another program reads it.
    std::string IniLine(const std::string &key) const {
        // The path and the key travel as arguments, and the key is escaped, so neither is read as
        // Python or as a pattern. White space must follow the key, which keeps a longer key with
        // the same beginning from matching. One pair of quotes around the value is dropped, the
        // first match wins, and a missing key gives an empty string.
        const cvtest::RunResult run =
            cvtest::Run({"python3", "-c",
                         "import re, sys\n"
                         "for line in open(sys.argv[1], encoding='utf-8', errors='replace'):\n"
                         "    m = re.match(r'^' + re.escape(sys.argv[2]) + r'\\s+\"?(.*?)\"?\\s*$', line)\n"
                         "    if m: print(m.group(1)); break\n",
                         settings_.ini.string(), key});
        std::string out = run.out;
        // Python's print ends the value with a line break, which would spoil the comparison with
        // the expected text.
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    // Members are destroyed in reverse order: the dialog first, then the list and the records it
    // points into, then the document, and the settings and sandbox last. Keep this order when
    // adding members.
    desktest::Sandbox sandbox_{desktest::Sandbox::kFirstRun};
    desktest::FreshSettings settings_{sandbox_};
    CCorvaneDoc doc_;
    desktest::DescriptionRecords records_;
    Updatables updatables_;
    Dialog dlg_{&doc_};
};

// Each case writes its text to the settings, opens a new dialog and reads the file while that
// dialog is still open, so the repair has to happen on opening and not on closing.
TEST_F(UpdateDialog, AnInconsistentColumnStateOpensWithTheDefaultsAndIsRepairedInTheFile) {
    const std::u16string defaults = Dialog::FormatChart(Dialog::DefaultChart());
    std::u16string sound;
    // The text holds an order and a width for each column. The orders run backwards, so three
    // columns would give 2,30,1,30,0,30: each position used once, and every width 30.
    for (int i = 0; i < Dialog::kColumns; ++i)
        sound += (i ? u"," : u"") + cvplat::Utf8ToUtf16(std::to_string(Dialog::kColumns - 1 - i) + ",30");
    struct Case {
        const char *name;
        std::u16string stored;
        std::u16string expected;
    };
    // The broken cases each spoil one thing in the sound text. The first two replace the number
    // before the first comma, where 1 repeats the order that the last column but one already has.
    // The width case cuts the final 30 and puts 4 there. The sound text expects itself back, so a
    // valid state must survive unchanged.
    const Case cases[] = {
        {"order 23", u"23" + sound.substr(sound.find(u',')), defaults},
        {"repeated order", u"1" + sound.substr(sound.find(u',')), defaults},
        {"width 4", sound.substr(0, sound.size() - 2) + u"4", defaults},
        {"short", u"0,30,1,30", defaults},
        {"not numbers", u"x", defaults},
        {"sound", sound, sound},
    };
    for (const Case &c : cases) {
        SetCfgText("UpdateChartSettings", c.stored);
        Dialog dlg(&doc_);
        dlg.m_pUpdatables = &updatables_.list;
        ASSERT_TRUE(dlg.Create(Dialog::IDD, nullptr)) << c.name;
        EXPECT_EQ(IniLine("UpdateChartSettings"), cvplat::Utf16ToUtf8(c.expected)) << c.name;
        const Dialog::ChartState shown = Dialog::ParseChart(c.expected);
        std::vector<int> order(Dialog::kColumns);
        dlg.m_wndModules.GetColumnOrderArray(order.data(), Dialog::kColumns);
        for (int column = 0; column < Dialog::kColumns; ++column) {
            EXPECT_EQ(dlg.m_wndModules.GetColumnWidth(column), shown[static_cast<std::size_t>(column)].width)
                << c.name << " column " << column;
            // The control lists the column found at each position, while the stored state gives
            // the position of each column, so one is the inverse of the other. With three reversed
            // columns, column 0 has order 2, and entry 2 of the array must then be 0.
            EXPECT_EQ(order[static_cast<std::size_t>(shown[static_cast<std::size_t>(column)].order)], column)
                << c.name << " column " << column;
        }
        dlg.DestroyWindow();
    }
}

TEST_F(UpdateDialog, ColumnsSortByTheRowsOwnValuesAndHiddenEntriesNeverShow) {
    // Rows flagged 4 and 8 are the ones expected to stay hidden; those flagged 2 appear. The
    // values mix letter case and number lengths so that a wrong kind of comparison changes the
    // order.
    const struct {
        const char *prefix;
        const char *nodes;
        std::uintptr_t flags;
    } rows[] = {
        {"ABD", "10", 2}, {"abc", "9", 2}, {"", "", 2}, {"zzz", "1", 4}, {"yyy", "2", 8}, {"Abe", "100", 2},
    };
    for (const auto &row : rows) {
        std::vector<std::pair<std::string, std::string>> values = {
            {"namespace_uri", Uri("mary", "ferns", 1, 2)}, {"lang_published", "fr"}, {"contributor_id", "mary"}};
        // An empty value means the record lacks the field altogether, which is how the third row
        // comes to have neither prefix nor node count.
        if (*row.prefix)
            values.emplace_back("preferred_prefix", row.prefix);
        if (*row.nodes)
            values.emplace_back("total_num_nodes", row.nodes);
        updatables_.Add(records_.Add(values), row.flags);
    }
    Open();
    // Before any sort the rows keep the order of the list, with zzz and yyy missing.
    EXPECT_EQ(Column(Dialog::kColPrefix), (std::vector<std::string>{"ABD", "abc", "", "Abe"}));
    EXPECT_EQ(Column(Dialog::kColLanguage), (std::vector<std::string>{"fr", "fr", "fr", "fr"}));

    dlg_.SortOnColumn(Dialog::kColNodes);
    // Compared as text, 9 would come after 10 and 100. The row without a count sorts before every
    // number.
    EXPECT_EQ(Column(Dialog::kColNodes), (std::vector<std::string>{"", "9", "10", "100"}));
    // Sorting again on the same column turns the direction round; a different column, as below,
    // starts ascending again.
    dlg_.SortOnColumn(Dialog::kColNodes);
    EXPECT_EQ(Column(Dialog::kColNodes), (std::vector<std::string>{"100", "10", "9", ""}));
    EXPECT_FALSE(dlg_.IsSortAscending());

    dlg_.SortOnColumn(Dialog::kColPrefix);
    EXPECT_TRUE(dlg_.IsSortAscending());
    // Letter case is ignored: by character code both ABD and Abe would come before abc.
    EXPECT_EQ(Column(Dialog::kColPrefix), (std::vector<std::string>{"", "abc", "ABD", "Abe"}));
    dlg_.SortOnColumn(Dialog::kColPrefix);
    EXPECT_EQ(Column(Dialog::kColPrefix), (std::vector<std::string>{"Abe", "ABD", "abc", ""}));
}

TEST_F(UpdateDialog, OnlyTheUsersOwnVocabularyLogsInBeforeItsFetch) {
    // This record has a language and mary as contributor, which makes it the language pack. The
    // next one belongs to user7 and has neither field. They become items 0 and 1.
    updatables_.Add(records_.Add({{"namespace_uri", Uri("mary", "ferns", 1, 2)},
                                  {"preferred_prefix", "ferns"},
                                  {"lang_published", "fr"},
                                  {"contributor_id", "mary"},
                                  {"topic_id", "12"}}),
                    2);
    updatables_.Add(records_.Add({{"namespace_uri", Uri("user7", "pines", 1, 1)}, {"preferred_prefix", "pines"}}), 0);
    Forum().SetReplies(
        {{desktest::kLoginPath, {desktest::LoginReply("S7")}}, {kLoadPath, {webtest::Reply("<payload></payload>")}}});
    // The web user is shared by the whole process, so a session left by an earlier test would let
    // the first fetch go ahead as if logged in.
    CCvWebUser::GetInstance()->ResetSession(CVWEB_SESSION_FORUM);
    Open();
    ASSERT_EQ(dlg_.m_wndModules.GetItemCount(), 2);
    // Clears the request log, selects exactly one item, presses Fetch and returns the requested
    // paths in the order they were sent. Each result therefore covers one fetch only, while the
    // session carries over from one call to the next.
    const auto fetch = [&](int item) {
        Forum().ClearRequests();
        for (int i = 0; i < dlg_.m_wndModules.GetItemCount(); ++i)
            dlg_.m_wndModules.SetItemState(i, i == item ? LVIS_SELECTED : 0, LVIS_SELECTED);
        QTest::mouseClick(dlg_.m_wndFetch.GetButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        std::vector<std::string> paths;
        for (const RecordedRequest &r : Forum().Requests())
            paths.push_back(r.path);
        return paths;
    };

    // Without a session a language pack does not log in (the web layer then has nothing to load with).
    const std::vector<std::string> first = fetch(0);
    EXPECT_EQ(std::count(first.begin(), first.end(), desktest::kLoginPath), 0);
    EXPECT_EQ(Text(dlg_.m_wndModerator), "mary");

    // The user's own vocabulary logs in with the saved password before it loads.
    const std::vector<std::string> own = fetch(1);
    const auto login = std::find(own.begin(), own.end(), desktest::kLoginPath);
    const auto load = std::find(own.begin(), own.end(), kLoadPath);
    // Both paths must be present before their positions are compared, because an end iterator
    // would make the order check meaningless.
    ASSERT_NE(login, own.end());
    ASSERT_NE(load, own.end());
    EXPECT_LT(login, load);
    // The record names no contributor and no version. What the dialog shows agrees with the owner
    // and the revision in its URI.
    EXPECT_EQ(Text(dlg_.m_wndModerator), "user7");
    EXPECT_EQ(Text(dlg_.m_wndPublished), "1.1");

    // With the session now open, the language pack loads in its language from its contributor, no login.
    const std::vector<std::string> pack = fetch(0);
    EXPECT_EQ(std::count(pack.begin(), pack.end(), desktest::kLoginPath), 0);
    const std::vector<RecordedRequest> packLoads = Requests(kLoadPath);
    // Exactly one load must be there before its fields are read by index.
    ASSERT_EQ(packLoads.size(), 1u);
    EXPECT_EQ(packLoads[0].Field("cvlang"), "fr");
    EXPECT_EQ(packLoads[0].Field("publisher"), "mary");
    EXPECT_EQ(packLoads[0].Field("type"), "language pack");
}

} // namespace
