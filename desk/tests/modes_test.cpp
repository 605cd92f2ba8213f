// The work modes of the main window: the switch and what it stores and restores, the arrangement files
// with their shipped defaults, the locking by skill level and the start state. Pictures go to artefacts/.
#include "cvplatformgui/dialogs.h"
#include "document/corvanedoc.h"
#include "first_run.h"
#include "metadata/advanced_search.h"
#include "metadata/whack_search_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "res/resources.h"
#include "shell/corvane_app.h"
#include "shell/desk_debug_log.h"
#include "shell/main_frame.h"
#include "shell/pane_arrangement_file.h"

#include "cvstore/debug_log.h"

#include "cvtest/gui.h"
#include "cvtest/support.h"

#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QScrollArea>
#include <QTest>
#include <QToolBar>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;
const fs::path kShipped = fs::path(CV_INSTALL_DIR) / "Pane Arrangements";

const char *const kShippedFiles[] = {"CVSearchLayout.cvpa",      "CVTagLayout.cvpa",       "CVBatchTagLayout.cvpa",
                                     "CVSingleTagLayout.cvpa",   "CVOrganizeLayout.cvpa",  "CVImportLayout.cvpa",
                                     "CVMigratetagsLayout.cvpa", "CVManageTagsLayout.cvpa"};

class FakeThumbs : public CThumbsListCtrl {
public:
    int GetFileCount() const override { return files; }
    int GetSelectedCount() const override { return selected; }
    void SetItemSelection(int item, int, UINT state, int) override {
        calls.push_back("select " + std::to_string(item) + " " + std::to_string(state));
    }
    // (1, 1, 0) selects every item; (0, 1, 1) keeps only the focus item.
    void SelectAll(int select, int focusFirst, int exceptFocus) override {
        if (select == 1 && focusFirst == 1 && exceptFocus == 0)
            calls.emplace_back("all");
        else if (select == 0 && focusFirst == 1 && exceptFocus == 1)
            ++deselections;
    }
    void ClearSelection(BOOL, BOOL) override { calls.emplace_back("clear"); }
    std::vector<std::string> calls;
    int files = 0;
    int selected = 0;
    int deselections = 0;
};

class FakePicture : public CPictureView {
public:
    void ShowDefaultPreview(BOOL) override { ++defaultShown; }
    int ConfirmLeaveFocus(BOOL, BOOL, BOOL) override {
        ++asks;
        return 1;
    }
    int asks = 0;
    int defaultShown = 0;
};

class ModesTest : public ::testing::Test {
protected:
    void TearDown() override {
        cvgui::SetMessageBoxHook({});
        if (started_) {
            doc_.m_pThumbsList = nullptr;
            doc_.m_pPictureView = realPicture_;
            frame_.DestroyWindow();
        }
    }
    // Starts the frame as the program does, at a skill level.
    void Start(int level = 3) {
        doc_.m_nGuiSkillLevel = level;
        doc_.m_bDockablePanes = level == 1 ? 0 : 1;
        // A pane's first focus would show its "Did you know?" tip, a window of its own that outlives the
        // test; these tests are about layouts.
        doc_.m_nHelpOptionsMask = 0;
        doc_.m_nRunWizard = 0;
        ASSERT_TRUE(frame_.CreateFrame());
        started_ = true;
        doc_.HideSplashScreen();
        Window()->resize(1400, 900);
        QCoreApplication::processEvents();
    }
    // In place of the views the frame made: counts what the switch asks of them.
    void UseFakes() {
        realPicture_ = doc_.m_pPictureView;
        doc_.m_pPictureView = &picture_;
        doc_.m_pThumbsList = &thumbs_;
    }
    QMainWindow *Window() { return qobject_cast<QMainWindow *>(frame_.GetWidget()); }
    CXTPDockingPane *Pane(int id) { return frame_.GetPaneManager().FindPane(id); }
    bool Shown(int id) { return Pane(id) && !Pane(id)->IsClosed(); }
    fs::path UserFile(const char *name) { return sandbox_.Path() / "appdata" / "Corvane" / "Pixtrade" / name; }
    void Key(int key) {
        QTest::keyClick(Window(), static_cast<Qt::Key>(key), Qt::ControlModifier);
        QCoreApplication::processEvents();
    }
    QToolBar *Bar(UINT id) { return frame_.FindToolBar(id)->GetToolBar(); }
    void WriteFile(const fs::path &path, const std::string &layout) {
        std::error_code ec;
        fs::create_directories(path.parent_path());
        ASSERT_TRUE(WritePaneArrangement(path, layout, ec)) << ec.message();
    }

    desktest::Sandbox sandbox_;
    CCorvaneApp app_;
    CCorvaneDoc doc_;
    CMainFrame frame_;
    FakeThumbs thumbs_;
    FakePicture picture_;
    CPictureView *realPicture_ = nullptr;
    bool started_ = false;
};

} // namespace

TEST_F(ModesTest, SwitchesSaveTheModeLeftAndRestoreTheModeEntered) {
    Start();
    Key(Qt::Key_6);
    ASSERT_EQ(doc_.m_nWorkMode, kModeSearch);
    EXPECT_EQ(doc_.m_nPrevWorkMode, kModeKardle);
    Key(Qt::Key_1);
    ASSERT_EQ(doc_.m_nWorkMode, kModeImport);

    // The file is INI text as a standard reader sees it, and its layout loads.
    const fs::path saved = UserFile("CVSearchLayout.cvpa");
    ASSERT_TRUE(fs::exists(saved));
    const cvtest::RunResult read = cvtest::Run(
        {"python3", "-c",
         "import configparser,sys; c=configparser.ConfigParser(); c.read(sys.argv[1]); print(c['Layout']['State'])",
         saved.string()});
    ASSERT_EQ(read.exitCode, 0);
    std::string layout = read.out;
    while (!layout.empty() && layout.back() == '\n')
        layout.pop_back();

    // Import's own scale, and the slider and cells of the thumbstrip with it.
    EXPECT_EQ(doc_.m_nThumbScale, 20);
    ASSERT_NE(doc_.m_pThumbnailView, nullptr);
    EXPECT_EQ(doc_.m_pThumbnailView->m_wndThumbsList.m_cellWidth, 80);
    EXPECT_EQ(doc_.m_pThumbnailView->m_sizeSlider.GetPos(), 20);
    // Search kept the scale and the bars it had.
    EXPECT_EQ(doc_.m_nSearchModeThumbNailScaleFactor, 11);
    EXPECT_EQ(doc_.m_nSearchModeToolbarMask, 0x4f);
    ASSERT_EQ(doc_.m_nImportModeToolbarMask, 3);
    // Import shows the modes and enjoy bars.
    EXPECT_FALSE(Bar(IDR_MODES_TOOLBAR)->isHidden());
    EXPECT_FALSE(Bar(IDR_ENJOY_TOOLBAR)->isHidden());
    EXPECT_TRUE(Bar(IDR_FILTER_TOOLBAR)->isHidden());

    // The check marks follow the mode.
    CXTPToolBar *modes = frame_.GetMainToolBar(kModesBar);
    modes->UpdateButtons();
    EXPECT_TRUE(modes->FindButton(33019)->isChecked());
    EXPECT_FALSE(modes->FindButton(33007)->isChecked());

    // The current mode again: nothing is stored and nothing loaded.
    doc_.m_pPictureView->m_bRelayout = 0;
    Key(Qt::Key_1);
    EXPECT_FALSE(fs::exists(UserFile("CVImportLayout.cvpa")));
    EXPECT_EQ(doc_.m_pPictureView->m_bRelayout, 0);
    EXPECT_EQ(doc_.m_nPrevWorkMode, kModeSearch);

    EXPECT_TRUE(frame_.GetPaneManager().LoadLayout(layout));
}

TEST_F(ModesTest, TheFirstSwitchAlwaysRuns) {
    Start();
    ASSERT_EQ(doc_.m_nWorkMode, kModeKardle);
    frame_.SetMode(kModeKardle, 1);
    // Written, though never read.
    EXPECT_TRUE(fs::exists(UserFile("CVKardleLayout.cvpa")));
    fs::remove(UserFile("CVKardleLayout.cvpa"));
    frame_.SetMode(kModeKardle, 1);
    EXPECT_FALSE(fs::exists(UserFile("CVKardleLayout.cvpa")));
}

TEST_F(ModesTest, UserFileFallsBackToTheShippedOneAndThenKeepsThePanes) {
    cvtest::TempDir install("cvdesk_install");
    Start(3);
    doc_.m_strInstallFolder = cvplat::Utf8ToUtf16(install.path().string());
    doc_.m_nWorkMode = kModeSearch;
    CXTPCommandBars *bars = frame_.GetCommandBars();
    frame_.ShowToolBar(IDR_FILTER_TOOLBAR, TRUE);
    bars->SaveCommandBars(u"SearchModeBasic");
    frame_.ShowToolBar(IDR_FILTER_TOOLBAR, FALSE);
    bars->SaveCommandBars(u"SearchMode");

    // Shipped for level 3 (Basic folder): the preview closed. The user's: the preview shown.
    frame_.GetPaneManager().ShowPane(kPanePreview);
    frame_.GetPaneManager().ShowPane(kPaneSearch);
    frame_.GetPaneManager().ClosePane(kPanePreview);
    WriteFile(install.path() / "Pane Arrangements" / "Basic" / "CVSearchLayout.cvpa",
              frame_.GetPaneManager().SaveLayout());
    frame_.GetPaneManager().ShowPane(kPanePreview);
    std::string own = frame_.GetPaneManager().SaveLayout();

    frame_.ShowToolBar(IDR_FILTER_TOOLBAR, TRUE);
    frame_.LoadModeLayout(kModeSearch);
    EXPECT_FALSE(Shown(kPanePreview)) << "no user file: the shipped one";
    EXPECT_TRUE(Bar(IDR_FILTER_TOOLBAR)->isHidden()) << "the plain profile, not the Basic one";

    WriteFile(UserFile("CVSearchLayout.cvpa"), own);
    frame_.LoadModeLayout(kModeSearch);
    EXPECT_TRUE(Shown(kPanePreview)) << "the user's file";

    own[own.size() / 2] = own[own.size() / 2] == 'A' ? 'B' : 'A';
    WriteFile(UserFile("CVSearchLayout.cvpa"), own);
    frame_.LoadModeLayout(kModeSearch);
    EXPECT_FALSE(Shown(kPanePreview)) << "a damaged user file: the shipped one";

    // Restore Current Mode Default reads the shipped file alone.
    frame_.GetPaneManager().ShowPane(kPanePreview);
    frame_.SendMessage(WM_COMMAND, 33006, 0);
    EXPECT_FALSE(Shown(kPanePreview));

    fs::remove_all(install.path() / "Pane Arrangements");
    frame_.GetPaneManager().ShowPane(kPanePreview);
    frame_.LoadModeLayout(kModeSearch);
    EXPECT_TRUE(Shown(kPanePreview)) << "both failed: the panes stay";
    EXPECT_TRUE(Shown(kPaneSearch));
}

TEST_F(ModesTest, EveryShippedArrangementLoadsAndShowsItsModesMainPanes) {
    Start();
    const std::map<std::string, std::vector<int>> mainPanes = {
        {"CVSearchLayout.cvpa", {kPaneSearch, kPaneThumbStrip}},
        {"CVTagLayout.cvpa", {kPaneTapInterface, kPaneThumbStrip, kPaneLibrary, kPaneTagBag}},
        {"CVImportLayout.cvpa", {kPaneImport, kPaneThumbStrip}},
        {"CVManageTagsLayout.cvpa", {kPaneAllTagsTree, kPaneTagProperties, kPaneTapInterface}},
    };
    for (const char *level : {"Basic", "Moderate", "Advanced"}) {
        for (const char *name : kShippedFiles) {
            const std::optional<std::string> layout = ReadPaneArrangement(kShipped / level / name);
            ASSERT_TRUE(layout) << level << "/" << name;
            ASSERT_TRUE(frame_.LoadPaneLayout(*layout)) << level << "/" << name;
            QCoreApplication::processEvents();
            if (auto it = mainPanes.find(name); it != mainPanes.end()) {
                for (int id : it->second)
                    EXPECT_TRUE(Shown(id)) << level << "/" << name << " pane " << id;
            }
            EXPECT_FALSE(Shown(kPaneKardle)) << level << "/" << name;
        }
    }
}

TEST_F(ModesTest, DeletingModeLayoutsKeepsCustomAndKardle) {
    Start();
    std::vector<std::string> names(std::begin(kShippedFiles), std::end(kShippedFiles));
    names.insert(names.end(), {"CVKardleLayout.cvpa", "MyCustom.cvpa"});
    for (const std::string &name : names)
        WriteFile(UserFile(name.c_str()), "x");
    frame_.DeleteModeLayouts();
    for (const char *name : kShippedFiles)
        EXPECT_FALSE(fs::exists(UserFile(name))) << name;
    EXPECT_TRUE(fs::exists(UserFile("CVKardleLayout.cvpa")));
    EXPECT_TRUE(fs::exists(UserFile("MyCustom.cvpa")));
}

// Each skill level starts its own frame.
class ModesStartTest : public ModesTest, public ::testing::WithParamInterface<int> {};

TEST_P(ModesStartTest, TheStartShowsKardleAndThumbStripAloneLockedAtEveryLevel) {
    const int level = GetParam();
    Start(level);
    EXPECT_EQ(doc_.m_nWorkMode, kModeKardle);
    for (CXTPDockingPane *pane : frame_.GetPaneManager().GetPanes()) {
        const int id = pane->GetID();
        const bool kept = id == kPaneKardle || id == kPaneThumbStrip;
        EXPECT_EQ(Shown(id), kept) << id;
        if (!kept)
            continue;
        EXPECT_EQ(pane->GetOptions(), 0xEFu) << id;
        EXPECT_NE(pane->GetDockWidget()->titleBarWidget(), nullptr) << id;
        EXPECT_FALSE(pane->GetDockWidget()->features().testFlag(QDockWidget::DockWidgetMovable)) << id;
    }
    if (level != 4)
        return;
    QCoreApplication::processEvents();
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(Window()->grab().save(QString::fromStdString((kArtefacts / "modes_kardle_start.png").string())));
}

INSTANTIATE_TEST_SUITE_P(SkillLevels, ModesStartTest, ::testing::Values(1, 2, 3, 4));

TEST_F(ModesTest, BasicLockingKeepsTheMainPanesOfTheMode) {
    Start(1);
    frame_.SetMode(kModeSearch, 0);
    for (CXTPDockingPane *pane : frame_.GetPaneManager().GetPanes()) {
        const int id = pane->GetID();
        const DWORD expected = id == kPaneSearch || id == kPaneThumbStrip ? 7u : 4u;
        EXPECT_EQ(pane->GetOptions(), expected) << id;
    }
}

TEST_F(ModesTest, ALayoutLeavesTheToolBarsWhereTheModesProfilePutsThem) {
    Start();
    frame_.SetMode(kModeSearch, 0);
    QToolBar *filter = Bar(IDR_FILTER_TOOLBAR);
    filter->setVisible(true);
    ASSERT_EQ(Window()->toolBarArea(filter), Qt::TopToolBarArea);
    doc_.SaveModeCommandBars();
    Window()->addToolBar(Qt::LeftToolBarArea, filter);
    frame_.SavePaneArrangement();
    Window()->addToolBar(Qt::TopToolBarArea, filter);
    frame_.LoadModeLayout(kModeSearch);
    EXPECT_EQ(Window()->toolBarArea(filter), Qt::TopToolBarArea);
}

TEST_F(ModesTest, TheSwitchAsksAboutTheFocusFileAndTrimsTheSelection) {
    Start();
    UseFakes();
    frame_.SetMode(kModeSelectiveTag, 0);
    picture_.asks = 0;
    thumbs_.selected = 1;
    frame_.SetMode(kModeSingleTag, 0);
    EXPECT_EQ(picture_.asks, 0);
    thumbs_.selected = 2;
    frame_.SetMode(kModeSelectiveTag, 0);
    EXPECT_EQ(picture_.asks, 1);

    frame_.SetMode(kModeBatchTag, 0);
    frame_.SetMode(kModeImport, 0);
    EXPECT_EQ(thumbs_.deselections, 0) << "Batch Tag to Import keeps the selection";
    frame_.SetMode(kModeBatchTag, 0);
    frame_.SetMode(kModeSearch, 0);
    EXPECT_EQ(thumbs_.deselections, 1);
}

TEST_F(ModesTest, ModeCommandsPrepareTheThumbstrip) {
    Start();
    UseFakes();
    thumbs_.files = 3;
    frame_.SendMessage(WM_COMMAND, 33008, 0);
    frame_.SendMessage(WM_COMMAND, 33011, 0);
    frame_.SendMessage(WM_COMMAND, 33012, 0);
    EXPECT_EQ(thumbs_.calls, (std::vector<std::string>{"select 0 3", "all", "clear"}));
    EXPECT_EQ(doc_.m_nWorkMode, kModeManageTags);
    EXPECT_EQ(picture_.defaultShown, 1);
    // Selective Tag with a selection keeps it.
    thumbs_.selected = 1;
    thumbs_.calls.clear();
    frame_.SendMessage(WM_COMMAND, 33008, 0);
    EXPECT_TRUE(thumbs_.calls.empty());
}

TEST_F(ModesTest, MigrateTagsSavesOnlyWhenLeft) {
    Start();
    Key(Qt::Key_6);
    frame_.SendMessage(WM_COMMAND, 33183, 0);
    EXPECT_EQ(doc_.m_nWorkMode, kModeMigrateTags);
    EXPECT_EQ(doc_.m_nPrevWorkMode, kModeSearch);
    EXPECT_FALSE(fs::exists(UserFile("CVSearchLayout.cvpa")));
    Key(Qt::Key_6);
    EXPECT_TRUE(fs::exists(UserFile("CVMigratetagsLayout.cvpa")));
}

TEST_F(ModesTest, AFailedApplyToSaveIsShownAndLogged) {
    Start();
    const fs::path log = sandbox_.LogFolder() / "CorvaneDebugLog.txt";
    CvDb_InitDebugLog(48, log.c_str());
    DebugLevel = 3;
    std::vector<std::u16string> messages;
    cvgui::SetMessageBoxHook([&](std::u16string_view, std::u16string_view text, UINT) {
        messages.emplace_back(text);
        return IDOK;
    });
    // A folder with something in it where the file would go: the rename over it fails.
    fs::create_directories(UserFile("CVSearchLayout.cvpa") / "busy");
    frame_.SendMessage(WM_COMMAND, 33206, 0);
    EXPECT_EQ(doc_.m_nWorkMode, kModeSearch);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(u"CVSearchLayout.cvpa"), std::u16string::npos);
    EXPECT_NE(cvtest::ReadFile(log).find("Cannot save the pane arrangement"), std::string::npos);
    EXPECT_NE(cvtest::ReadFile(sandbox_.LogFolder() / "corvanelog.txt").find("Saving Layout file to"),
              std::string::npos);

    // A save the user did not ask for is logged only.
    frame_.SetMode(kModeImport, 1);
    EXPECT_EQ(messages.size(), 1u);
    CvDb_InitDebugLog(1, "");
    DebugLevel = 0;
}

// The pane a user works in takes at least two fifths of the window's height in every shipped arrangement,
// at two window sizes; the Library under the TAP shows rows. Pictures go to artefacts/.
TEST_F(ModesTest, EachModesMainPaneTakesTwoFifthsOfTheWindow) {
    Start();
    const struct {
        const char *file;
        int pane;
    } mains[] = {
        {"CVSearchLayout.cvpa", kPaneSearch},           {"CVTagLayout.cvpa", kPaneTapInterface},
        {"CVBatchTagLayout.cvpa", kPaneTapInterface},   {"CVSingleTagLayout.cvpa", kPanePreview},
        {"CVOrganizeLayout.cvpa", kPaneOrganizeFiles},  {"CVImportLayout.cvpa", kPaneImport},
        {"CVMigratetagsLayout.cvpa", kPaneAllTagsTree}, {"CVManageTagsLayout.cvpa", kPaneAllTagsTree},
    };
    fs::create_directories(kArtefacts);
    for (const QSize size : {QSize(1400, 900), QSize(1600, 1000)}) {
        Window()->resize(size);
        QCoreApplication::processEvents();
        for (const char *level : {"Basic", "Moderate", "Advanced"}) {
            for (const auto &main : mains) {
                SCOPED_TRACE(std::string(level) + "/" + main.file + " at " + std::to_string(size.width()));
                const std::optional<std::string> layout = ReadPaneArrangement(kShipped / level / main.file);
                ASSERT_TRUE(layout);
                ASSERT_TRUE(frame_.LoadPaneLayout(*layout));
                QCoreApplication::processEvents();
                QDockWidget *dock = Pane(main.pane)->GetDockWidget();
                ASSERT_TRUE(Shown(main.pane));
                EXPECT_GE(dock->height() * 5, Window()->height() * 2) << dock->height() << " of " << Window()->height();
                // The Library's rows below its tool bar and header: a row is some 20 pixels high.
                if (QDockWidget *library = Pane(kPaneLibrary)->GetDockWidget();
                    main.pane == kPaneTapInterface && !library->visibleRegion().isEmpty()) {
                    EXPECT_GE(library->height(), 150) << "Library";
                }
                if (std::string(level) == "Advanced")
                    Window()->grab().save(
                        QString::fromStdString((kArtefacts / ("modes_" + std::to_string(size.width()) + "_" +
                                                              fs::path(main.file).stem().string() + ".png"))
                                                   .string()));
            }
        }
    }
}

// In Search, the structured search's tree takes the height the task panel's groups leave free, at both
// window sizes; without a tree the free height stays below the groups.
TEST_F(ModesTest, TheStructuredSearchTreeTakesTheSearchPanesFreeHeight) {
    Start();
    ASSERT_TRUE(frame_.LoadPaneLayout(*ReadPaneArrangement(kShipped / "Advanced" / "CVSearchLayout.cvpa")));
    QCoreApplication::processEvents();
    CWhackSearchView *search = doc_.m_pWhackSearchView;
    ASSERT_NE(search, nullptr);
    QScrollArea *panel = search->GetTaskPanel().GetWidget();
    QWidget *tree = search->GetAdvancedSearch().GetWidget();
    // The lowest point of the open groups' parts within the panel's view.
    const auto groupsEnd = [&] {
        int bottom = 0;
        for (QWidget *child : panel->widget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (child->isVisible())
                bottom = std::max(bottom, child->geometry().bottom());
        return bottom;
    };
    for (const QSize size : {QSize(1400, 900), QSize(1600, 1000)}) {
        SCOPED_TRACE(size.width());
        Window()->resize(size);
        search->SwitchMode(CWhackSearchView::kModeSimple);
        QCoreApplication::processEvents();
        // The simple search keeps the height of what it shows; only a stretched item would fill the rest.
        EXPECT_GT(panel->viewport()->height() - groupsEnd(), 50) << "the simple search fills nothing";
        search->SwitchMode(CWhackSearchView::kModeStructured);
        QCoreApplication::processEvents();
        ASSERT_TRUE(tree->isVisible());
        EXPECT_LE(panel->viewport()->height() - groupsEnd(), 12) << "free height below the groups";
        EXPECT_GE(tree->height() * 2, panel->viewport()->height())
            << tree->height() << " of " << panel->viewport()->height();
        fs::create_directories(kArtefacts);
        Window()->grab().save(QString::fromStdString(
            (kArtefacts / ("modes_structured_search_" + std::to_string(size.width()) + ".png")).string()));
    }
}

// A drag on the separator between two docked panes, the TAP and the Library below it in Selective Tag,
// moves it: the TAP gives the Library the height dragged.
TEST_F(ModesTest, ADragOnTheSeparatorBetweenTwoPanesResizesThem) {
    Start();
    ASSERT_TRUE(frame_.LoadPaneLayout(*ReadPaneArrangement(kShipped / "Basic" / "CVTagLayout.cvpa")));
    QCoreApplication::processEvents();
    QDockWidget *tap = Pane(kPaneTapInterface)->GetDockWidget();
    QDockWidget *library = Pane(kPaneLibrary)->GetDockWidget();
    ASSERT_TRUE(Shown(kPaneTapInterface));
    ASSERT_FALSE(library->visibleRegion().isEmpty());
    const int tapBefore = tap->height();
    const int libraryBefore = library->height();
    // The separator lies in the gap between the two docks.
    const QPoint from((tap->geometry().left() + tap->geometry().right()) / 2,
                      (tap->geometry().bottom() + library->geometry().top()) / 2);
    const QPoint to = from - QPoint(0, 80);
    // Sent to the window as the platform sends a user's gesture, so that the press grabs the mouse.
    QWindow *handle = Window()->windowHandle();
    ASSERT_NE(handle, nullptr);
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    QTest::mouseMove(handle, from - QPoint(0, 40));
    QTest::mouseMove(handle, to);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
    QCoreApplication::processEvents();
    EXPECT_NEAR(tap->height(), tapBefore - 80, 4);
    EXPECT_NEAR(library->height(), libraryBefore + 80, 4);
}
