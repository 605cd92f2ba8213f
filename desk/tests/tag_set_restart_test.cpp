// The active TagSet outlives the program: the nodes a user put into it are in the TAP at the next start
// after a clean close and after a crash once the timer saved; Exit without Saving leaves its file as it
// was; a missing or unreadable file starts an empty TagSet with an entry in the error list.
#include "cvplatform/folders.h"
#include "error_lists.h"
#include "journey_steps.h"
#include "tagtrees/active_tree_view.h"

namespace {

namespace fs = std::filesystem;
using desktest::ProgramRun;
using desktest::Sandbox;

constexpr ULONGLONG kFiveMinutes = 5 * 60 * 1000;
const std::vector<std::u16string> kPutInTagSet = {u"Quality", u"Creator's Contact Info"};

fs::path TagSetFile() {
    return cvplat::UserDataFolder() / "CvDesk.cvts";
}

// Every node of the TagSet tree below its root, the vocabularies and the nodes put into them.
std::vector<std::u16string> TagSetNodes(CCorvaneDoc &doc) {
    std::vector<std::u16string> names;
    if (!doc.m_pActiveTreeView)
        return names;
    CTreeCtrl &tree = doc.m_pActiveTreeView->m_TreeCtrl;
    const std::function<void(HTREEITEM)> walk = [&](HTREEITEM parent) {
        for (HTREEITEM item = tree.GetChildItem(parent); item; item = tree.GetNextSiblingItem(item)) {
            names.push_back(tree.GetItemText(item));
            walk(item);
        }
    };
    if (const HTREEITEM root = tree.GetRootItem())
        walk(root);
    return names;
}

bool HoldsPutNodes(CCorvaneDoc &doc) {
    const std::vector<std::u16string> nodes = TagSetNodes(doc);
    return std::ranges::all_of(
        kPutInTagSet, [&](const std::u16string &name) { return std::ranges::find(nodes, name) != nodes.end(); });
}

// The TAP's tabs without the Summary Tab, which every TAP has.
std::vector<std::u16string> TapTabs(CCorvaneDoc &doc) {
    if (!doc.m_pTabView)
        return {};
    std::vector<std::u16string> tabs = journey::TabCaptions(*doc.m_pTabView);
    std::erase(tabs, u"Summary Tab");
    return tabs;
}

class TagSetRestart : public ::testing::Test {
protected:
    void SetUp() override {
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            boxes_.emplace_back(text);
            return IDOK;
        });
    }
    void TearDown() override { cvgui::SetMessageBoxHook({}); }

    // A first run that puts two nodes into the TagSet in Manage Tags and closes.
    void RunThatPutsTwoNodesInTheTagSet() {
        ProgramRun run;
        journey::PutQualityAndContactInfoInTagSet(qobject_cast<QMainWindow *>(run.frame.GetWidget()), run.doc);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(HoldsPutNodes(run.doc));
        run.Close();
    }

    Sandbox sandbox_{Sandbox::kFirstRun};
    FakeClock clock_;
    desktest::ErrorLists errors_;
    std::vector<std::u16string> boxes_;
};

TEST_F(TagSetRestart, TheNodesPutInTheTagSetAreInTheTapAfterACleanClose) {
    RunThatPutsTwoNodesInTheTagSet();
    ASSERT_FALSE(HasFatalFailure());
    // The file is well-formed XML as a standard reader sees it.
    EXPECT_EQ(cvtest::Run({"xmllint", "--noout", TagSetFile().string()}).exitCode, 0);

    ProgramRun again;
    QCoreApplication::processEvents();
    EXPECT_TRUE(HoldsPutNodes(again.doc));
    EXPECT_EQ(TapTabs(again.doc), kPutInTagSet);
    EXPECT_EQ(errors_.shown, std::vector<std::string>{});
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(TagSetRestart, TheTimersSaveKeepsTheTagSetThroughACrash) {
    {
        ProgramRun run;
        journey::PutQualityAndContactInfoInTagSet(qobject_cast<QMainWindow *>(run.frame.GetWidget()), run.doc);
        ASSERT_FALSE(HasFatalFailure());
        clock_.Advance(3000);
        clock_.Advance(kFiveMinutes - 1000);
        ASSERT_FALSE(fs::exists(TagSetFile())) << "saved before five minutes had passed";
        clock_.Advance(5000);
        ASSERT_TRUE(fs::exists(TagSetFile())) << "not saved after five minutes";
        // No close: the frame goes as in a crash, without its close and the application's exit.
    }
    ProgramRun again;
    QCoreApplication::processEvents();
    EXPECT_TRUE(HoldsPutNodes(again.doc));
    EXPECT_EQ(errors_.shown, std::vector<std::string>{});
}

TEST_F(TagSetRestart, ExitWithoutSavingLeavesTheTagSetFileAsItWas) {
    RunThatPutsTwoNodesInTheTagSet();
    ASSERT_FALSE(HasFatalFailure());
    const std::string saved = cvtest::ReadFile(TagSetFile());
    {
        ProgramRun run;
        ASSERT_TRUE(HoldsPutNodes(run.doc));
        const std::size_t before = TagSetNodes(run.doc).size();
        journey::PutInTagSet(run.doc.m_pTagTreeView->m_tree, u"IPTC Core", u"Scene Code");
        ASSERT_GT(TagSetNodes(run.doc).size(), before);
        run.frame.OnExitWithoutSaving();
        run.app.ExitInstance();
    }
    EXPECT_TRUE(cvtest::ReadFile(TagSetFile()) == saved);
}

// A TagSet file an earlier run saved that is gone, and one that is not a TagSet: the TagSet starts empty,
// the error list says so, and the unreadable file is kept whole beside.
TEST_F(TagSetRestart, AMissingOrUnreadableFileStartsAnEmptyTagSetWithAnEntryInTheErrorList) {
    RunThatPutsTwoNodesInTheTagSet();
    ASSERT_FALSE(HasFatalFailure());
    const struct {
        const char *name;
        std::optional<std::string> content;
        const char *told;
    } cases[] = {
        {"missing", std::nullopt, "was not found"},
        {"not XML", std::string("<xml><cv:activetree><cut"), "could not be read"},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11), "could not be read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(TagSetFile());
        fs::remove(TagSetFile().string() + ".bad");
        if (c.content)
            cvtest::WriteFile(TagSetFile(), *c.content);
        errors_.shown.clear();
        ProgramRun run;
        ASSERT_TRUE(journey::WaitFor([&] { return !errors_.shown.empty(); }, 5000)) << "no error list";
        EXPECT_TRUE(TagSetNodes(run.doc).empty());
        ASSERT_EQ(errors_.shown.size(), 1u);
        EXPECT_NE(errors_.shown[0].find(c.told), std::string::npos) << errors_.shown[0];
        EXPECT_NE(errors_.shown[0].find(TagSetFile().string()), std::string::npos) << errors_.shown[0];
        if (c.content) {
            EXPECT_TRUE(cvtest::ReadFile(TagSetFile().string() + ".bad") == *c.content);
        }
        // The user goes on: the empty TagSet is saved at the close, and the next start is quiet.
        run.Close();
        ASSERT_TRUE(fs::exists(TagSetFile()));
        errors_.shown.clear();
        ProgramRun next;
        QCoreApplication::processEvents();
        EXPECT_EQ(errors_.shown, std::vector<std::string>{});
        EXPECT_TRUE(TagSetNodes(next.doc).empty());
    }
}

} // namespace
