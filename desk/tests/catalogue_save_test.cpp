// The catalogue outlives the program: a keyword made in the All Tags tree is in the catalogue at the next
// start after a clean close, and after a crash once the housekeeping timer has saved; the chart lists go
// with every save, a save that fails is told once and logged, and a catalogue that did not load is never
// written over.
#include "cvmarkup/kwlist.h"
#include "cvplatform/folders.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/guidance.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/namespaces.h"
#include "cvstore/node_record.h"
#include "cvstore/param_model.h"
#include "cvstore/undo.h"
#include "cvstore/uri_info.h"
#include "running_frame.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_tree_view.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Set while a test has the catalogue's reads fail in the middle, as a failing disk has them.
std::atomic<bool> g_catalogueReadsFail{false};

bool IsCatalogue(int fd) {
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    return !ec && path.filename() == "CvDesk.cvbd";
}

} // namespace

// The store reads the catalogue with pread; this definition comes first for the whole program. While the
// test asks for it, a read of the catalogue from its start returns half of what was asked and every read
// after that fails with EIO; all other reads pass through.
extern "C" ssize_t pread(int fd, void *buffer, size_t count, off_t offset) {
    using Pread = ssize_t (*)(int, void *, size_t, off_t);
    static const auto real = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread"));
    if (g_catalogueReadsFail && IsCatalogue(fd)) {
        if (offset != 0) {
            errno = EIO;
            return -1;
        }
        count /= 2;
    }
    return real(fd, buffer, count, offset);
}

namespace {

namespace fs = std::filesystem;
using desktest::ProgramRun;
using desktest::Sandbox;

constexpr ULONGLONG kFiveMinutes = 5 * 60 * 1000;
// Set in the child process of the crash test: the sandbox folder it works in.
constexpr char kChildVariable[] = "CV_CATALOGUE_SAVE_CHILD";

fs::path UserFile(const char *name) {
    return cvplat::UserDataFolder() / name;
}

ino_t Inode(const fs::path &path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Where the test makes its button: the user's own vocabulary, or on a fresh profile the shipped IPTC Core
// vocabulary, below which the store puts new work into the user's own module.
uint32_t OwnVocabulary(const CCorvaneDoc &doc) {
    return doc.m_nPersonalVocabRoot ? doc.m_nPersonalVocabRoot
                                    : CvDbs_GetRoot("http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/");
}

// As the All Tags pane's "Create a new Button" does it: a provisional node under the parent's item,
// named by the label edit that follows. The keyword made, 0 when none was.
uint32_t MakeButtonInAllTags(CCorvaneDoc &doc, uint32_t parent, const char16_t *name) {
    CTreeCtrl own;
    CTreeCtrl &allTags = doc.m_pTagTreeView ? doc.m_pTagTreeView->m_tree : own;
    CTreeCtrl *tagSet = doc.m_pActiveTreeView ? &doc.m_pActiveTreeView->m_TreeCtrl : nullptr;
    perTreenode *parentRecord = CvDbu_GetTS(parent);
    if (!parentRecord)
        return 0;
    const HTREEITEM parentItem = allTags.InsertItem(u"parent");
    allTags.SetItemData(parentItem, reinterpret_cast<DWORD_PTR>(parentRecord));
    parentRecord->all_tags_item = parentItem;
    const char *language = doc.m_Languages[LANG_UI].utf8;
    const HTREEITEM item =
        CvDb_MakeNewNode(&allTags, parentItem, 0, 0, nullptr, nullptr, CV_NT_BUTTON, CV_TREE_ALL_TAGS, &allTags, tagSet,
                         0, TVI_LAST, language, &doc.m_AdditionalUserNames, nullptr, nullptr, "username", nullptr);
    if (!item)
        return 0;
    perTreenode *made = nullptr;
    if (CvDbE_ProcessEditedNode(name, 0, item, tagSet, &allTags, CV_TREE_ALL_TAGS, language, &made,
                                &doc.m_AdditionalUserNames, 0, language, nullptr) != CV_EDIT_TAKEN ||
        !made)
        return 0;
    return made->keyword;
}

// Where the button made on OwnVocabulary is: the vocabulary itself, or the user's module in it.
uint32_t PlaceOfNewWork(CCorvaneDoc &doc) {
    const uint32_t vocabulary = OwnVocabulary(doc);
    const uint32_t module = CvDbE_GetOwnedModule(vocabulary, &doc.m_AdditionalUserNames, 0, nullptr);
    return module ? module : vocabulary;
}

bool HasKeyword(uint32_t parent, const char *name) {
    return parent != 0 && CvDbE_LookUpKeyword(name, parent, 0, 0, 1) != 0;
}

class CatalogueSave : public ::testing::Test {
protected:
    void SetUp() override {
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            boxes_.emplace_back(text);
            return IDOK;
        });
    }
    void TearDown() override { cvgui::SetMessageBoxHook({}); }

    // The crash test's child: makes the keyword, runs the housekeeping timer past five minutes and dies
    // without a close.
    void RunChildThatDiesAfterTheTimersSave(const fs::path &folder) {
        Sandbox sandbox(folder);
        ProgramRun run;
        const fs::path catalogue = UserFile("CvDesk.cvbd");
        const ino_t before = Inode(catalogue);
        ASSERT_NE(MakeButtonInAllTags(run.doc, OwnVocabulary(run.doc), u"Lighthouse"), 0u);
        clock_.Advance(3000);
        clock_.Advance(kFiveMinutes - 1000);
        ASSERT_EQ(Inode(catalogue), before) << "saved before five minutes had passed";
        clock_.Advance(5000);
        ASSERT_NE(Inode(catalogue), before) << "not saved after five minutes";
        ::kill(::getpid(), SIGKILL);
    }

    FakeClock clock_;
    std::vector<std::u16string> boxes_;
};

TEST_F(CatalogueSave, AKeywordMadeInAllTagsIsThereAfterACleanClose) {
    Sandbox sandbox(Sandbox::kFirstRun);
    uint32_t vocabulary = 0;
    {
        ProgramRun run;
        const uint32_t made = MakeButtonInAllTags(run.doc, OwnVocabulary(run.doc), u"Lighthouse");
        ASSERT_NE(made, 0u);
        vocabulary = CvDbu_GetParentKW(made);
        // The chart lists file goes with the catalogue: list 1, which every start empties, comes back from it.
        auto *photos = reinterpret_cast<CV_KWLIST_STRUCT_T *>(run.doc.m_pChartLists->keys[1]);
        CvMarkup_ModifyKwList(photos, CvDbE_LookUpKeyword("Lighthouse", vocabulary, 0, 0, 1), 7, CV_KW_APPEND, "test");
        run.Close();
    }
    EXPECT_TRUE(boxes_.empty());
    const std::string lists = cvtest::ReadFile(UserFile("CvPhotos.cvmc"));
    EXPECT_NE(lists.find("=7 /"), std::string::npos) << lists;

    ProgramRun again;
    EXPECT_TRUE(HasKeyword(vocabulary, "Lighthouse"));
    auto *photos = reinterpret_cast<CV_KWLIST_STRUCT_T *>(again.doc.m_pChartLists->keys[1]);
    const uint32_t lighthouse = CvDbE_LookUpKeyword("Lighthouse", vocabulary, 0, 0, 1);
    EXPECT_EQ(CvMarkup_ModifyKwList(photos, lighthouse, 0, CV_KW_LOOKUP, "test"), 7);
}

TEST_F(CatalogueSave, ExitWithoutSavingLeavesTheCatalogueAsItWas) {
    Sandbox sandbox(Sandbox::kFirstRun);
    uint32_t vocabulary = 0;
    {
        ProgramRun run;
        const uint32_t made = MakeButtonInAllTags(run.doc, OwnVocabulary(run.doc), u"Lighthouse");
        ASSERT_NE(made, 0u);
        vocabulary = CvDbu_GetParentKW(made);
        run.frame.OnExitWithoutSaving();
        run.app.ExitInstance();
    }
    ProgramRun again;
    EXPECT_FALSE(HasKeyword(vocabulary, "Lighthouse"));
}

TEST_F(CatalogueSave, AKeywordIsThereAfterACrashOnceTheTimerSaved) {
    if (const char *folder = std::getenv(kChildVariable)) {
        RunChildThatDiesAfterTheTimersSave(folder);
        std::_Exit(3);
    }
    Sandbox sandbox(Sandbox::kFirstRun);
    {
        // The first start makes the profile (the catalogue copied from the install folder).
        ProgramRun first;
        first.Close();
    }
    const std::string filter = std::string("--gtest_filter=") +
                               ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ::setenv(kChildVariable, sandbox.Path().c_str(), 1);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/proc/self/exe", "catalogue_save_child", filter.c_str(), static_cast<char *>(nullptr));
        std::_Exit(127);
    }
    ::unsetenv(kChildVariable);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child ended on its own: " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);

    ProgramRun again;
    EXPECT_TRUE(HasKeyword(PlaceOfNewWork(again.doc), "Lighthouse"));
}

TEST_F(CatalogueSave, AFailedSaveIsToldOnceAndLogged) {
    Sandbox sandbox(Sandbox::kFirstRun);
    ProgramRun run;
    ASSERT_NE(MakeButtonInAllTags(run.doc, OwnVocabulary(run.doc), u"Lighthouse"), 0u);
    // A catalogue path below a plain file: no temporary file can be made beside it.
    const fs::path blocker = UserFile("blocker");
    cvtest::WriteFile(blocker, "x");
    run.doc.m_strDatabasePath = (blocker / "CvDesk.cvbd").u16string();
    run.doc.SaveCatalogueIfDue(1);
    EXPECT_TRUE(boxes_.empty()) << "the first tick only starts the count";
    run.doc.SaveCatalogueIfDue(1 + kFiveMinutes);
    run.doc.SaveCatalogueIfDue(1 + 2 * kFiveMinutes);
    run.Close();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(cvplat::Utf16ToUtf8(boxes_[0]).find("could not be saved"), std::string::npos);
    const std::string log = cvtest::ReadFile(sandbox.LogFolder() / "corvanelog.txt");
    EXPECT_NE(log.find("Can't save " + (blocker / "CvDesk.cvbd").string()), std::string::npos) << log;
}

// A catalogue cut in the middle, and one whose reads fail in the middle: the store is left empty, and neither
// the timer's save nor the exit's writes that over the file; the user is told once.
TEST_F(CatalogueSave, ACatalogueThatDidNotLoadIsNeverWrittenOver) {
    for (const bool readError : {false, true}) {
        SCOPED_TRACE(readError ? "reads fail in the middle" : "cut in the middle");
        Sandbox sandbox(Sandbox::kFirstRun);
        {
            ProgramRun first;
            first.Close();
        }
        const fs::path catalogue = UserFile("CvDesk.cvbd");
        if (!readError) {
            const std::string whole = cvtest::ReadFile(catalogue);
            cvtest::WriteFile(catalogue, whole.substr(0, whole.size() / 2));
        }
        const std::string before = cvtest::ReadFile(catalogue);
        boxes_.clear();
        {
            g_catalogueReadsFail = readError;
            ProgramRun run;
            g_catalogueReadsFail = false;
            EXPECT_TRUE(run.doc.m_bCatalogueWriteBlocked);
            MakeButtonInAllTags(run.doc, OwnVocabulary(run.doc), u"Lighthouse");
            clock_.Advance(3000);
            clock_.Advance(kFiveMinutes + 5000);
            EXPECT_TRUE(cvtest::ReadFile(catalogue) == before) << "written over by the timer's save";
            run.Close();
        }
        EXPECT_TRUE(cvtest::ReadFile(catalogue) == before) << "written over at the exit";
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_NE(cvplat::Utf16ToUtf8(boxes_[0]).find("nothing will be saved into it"), std::string::npos);
    }
}

} // namespace
