// The main window as the program opens it: the start path in process (the picture of the window is
// left in artefacts/), the menu bar, the tool bars by skill level, the status bar and its progress bar,
// the splash and its progress lines, the tool-tip keys of the catalogue and the pane frames.
#include "controls/progress_bar.h"
#include "controls/transparent_static.h"
#include "cvplatform/utf.h"
#include "cvstore/messages.h"
#include "cvstore/node_record.h"
#include "cvstore/param_model.h"
#include "document/corvanedoc.h"
#include "first_run.h"
#include "res/resources.h"
#include "shell/child_frm.h"
#include "shell/corvane_app.h"
#include "shell/corvane_user_cfg.h"
#include "shell/main_frame.h"
#include "shell/splash_screen_ex.h"

#include "cvtest/gui.h"
#include "cvtest/support.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolBar>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

// A separator has no text and comes out as an empty string, so the expected menu lists below hold
// "" where a separator stands.
std::vector<std::string> Texts(const QList<QAction *> &actions) {
    std::vector<std::string> texts;
    for (QAction *a : actions)
        texts.push_back(a->text().toStdString());
    return texts;
}

// Runs the external pngcheck tool, so the program has to be installed where the tests run. Its
// zero exit code counts as a well-formed picture.
bool PngChecks(const fs::path &file) {
    return cvtest::Run({"pngcheck", file.string()}).exitCode == 0;
}

// The whole start of the program in process, up to the shown main window.
class StartedProgram {
public:
    // Level 0 writes no settings file, so the program starts on its own default level. Any other
    // level goes into cvdesk.ini in the sandbox, which has to be there before InitInstance runs.
    // The outcome is kept in started_ because gtest's ASSERT macros cannot be used in a
    // constructor; each test asserts Started() first.
    explicit StartedProgram(int skillLevel = 0) {
        desktest::SetInstallFolder(CV_INSTALL_DIR);
        if (skillLevel != 0)
            cvtest::WriteFile(sandbox_.Path() / "appdata" / "Corvane" / "Pixtrade" / "cvdesk.ini",
                              "[Settings]\r\nGuiSkillLevel " + std::to_string(skillLevel) + "\r\n");
        app_.SetArguments({"cvdesk"});
        started_ = app_.InitInstance();
        // The set-up wizard that the first show asks for is not these tests' concern.
        if (app_.m_pDocument)
            app_.m_pDocument->m_nRunWizard = 0;
    }
    // Runs before the members go, so the app closes down while its sandbox folder still exists,
    // and runs also when InitInstance reported failure.
    ~StartedProgram() { app_.ExitInstance(); }
    bool Started() const { return started_; }
    // Dereferences the main window pointer unchecked, so call it, or Window() which goes through
    // it, only after Started() was true.
    CMainFrame &Frame() { return *app_.GetMainWnd(); }
    CCorvaneApp &App() { return app_; }
    QMainWindow *Window() { return qobject_cast<QMainWindow *>(Frame().GetWidget()); }

private:
    // Has to stay before app_: members are built in this order and destroyed in reverse, so the
    // sandbox is in place before the app is built and outlives it.
    desktest::Sandbox sandbox_;
    CCorvaneApp app_;
    bool started_ = false;
};

// The frame alone over a document, as the app's start makes them; the splash stays up.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_.m_dwVersion = ParseFileVersion(u"1, 0, 2, 54");
        CSplashScreenEx::SetTextHook([this](int line, const std::u16string &text) {
            if (line == 0)
                line0_.push_back(cvplat::Utf16ToUtf8(text));
        });
        // The start-up update check hides the splash when it ends; these starts go without it.
        g_UserCfg.SetNum(CFG_CHECK_FOR_UPDATES, 0);
        doc_.m_nRunWizard = 0;
        ASSERT_TRUE(frame_.CreateFrame());
    }
    // The hook holds this fixture's address and g_UserCfg is shared by the tests of the process,
    // so both are put back here. Without that, a later splash could call into a destroyed fixture,
    // and later starts would go on without their update check.
    void TearDown() override {
        CSplashScreenEx::SetTextHook({});
        frame_.DestroyWindow();
        g_UserCfg.SetNum(CFG_CHECK_FOR_UPDATES, 1);
    }

    desktest::Sandbox sandbox_;
    CCorvaneApp app_;
    CCorvaneDoc doc_;
    std::vector<std::string> line0_;
    CMainFrame frame_;
};

} // namespace

TEST(MainWindowTest, StartPathOpensTheWindowWithBarsAndProgress) {
    StartedProgram program;
    ASSERT_TRUE(program.Started());
    QMainWindow *window = program.Window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle().toStdU16String(), kMainWindowTitle);
    ASSERT_NE(window->menuBar(), nullptr);
    EXPECT_EQ(Texts(window->menuBar()->actions()),
              (std::vector<std::string>{"&File", "&Edit", "&View", "&Tools", "&Window", "&Help"}));

    // Six tool bars, shown, in one row at the top in their order.
    int right = -1;
    // The place of the previous bar. The first bar only fills these two; each later one must share
    // its top and start no further left than its right edge, which proves both the single row and
    // the order.
    int top = -1;
    for (int i = 0; i < kMainToolBarCount; ++i) {
        QToolBar *bar = program.Frame().GetMainToolBar(static_cast<MainToolBar>(i))->GetToolBar();
        EXPECT_TRUE(bar->isVisible()) << i;
        EXPECT_EQ(window->toolBarArea(bar), Qt::TopToolBarArea) << i;
        if (i > 0) {
            EXPECT_FALSE(window->toolBarBreak(bar)) << i;
            EXPECT_EQ(bar->geometry().top(), top) << i;
            EXPECT_GE(bar->geometry().left(), right) << i;
        }
        top = bar->geometry().top();
        right = bar->geometry().right();
    }

    // A file import under way: the message in pane 0 and the bar in pane 1 at 40 %.
    CStatusBar &status = program.Frame().GetStatusBar();
    status.SetPaneText(0, u"Processing file 2 / 5");
    CProgressBar &progress = program.Frame().GetProgressBar();
    // With the range 0 to 5, position 2 is two fifths, the 40 % of the picture.
    EXPECT_TRUE(progress.SetRange(0, 5, 1));
    progress.ShowProgress(2);
    window->resize(1280, 720);
    // The bar need not be visible as soon as ShowProgress returns, so the event loop runs until it
    // is.
    EXPECT_TRUE(cvtest::SpinUntil([&] { return progress.GetProgressBar()->isVisible(); }));
    EXPECT_EQ(progress.GetProgressBar()->value(), 2);
    EXPECT_EQ(progress.GetProgressBar()->maximum(), 5);
    RECT pane;
    status.GetItemRect(1, &pane);
    // The window has just changed its size, so the bar is fitted to the pane again before the two
    // rectangles are compared.
    progress.Resize();
    const QRect bar = progress.GetProgressBar()->geometry();
    EXPECT_GE(bar.left(), pane.left);
    // QRect::right() is the last column inside the rectangle, while RECT.right is the first one
    // outside it. A bar at 100 with width 50 has right() 149 and ends at 150 in RECT terms, hence
    // the + 1.
    EXPECT_LE(bar.right() + 1, pane.right);

    // Saving a picture does not create missing folders, so the folder is made first; it is no
    // error if it already exists.
    fs::create_directories(kArtefacts);
    const fs::path png = kArtefacts / "main_window.png";
    ASSERT_TRUE(window->grab().save(QString::fromStdString(png.string())));
    EXPECT_TRUE(PngChecks(png));
}

TEST(MainWindowTest, ModesToolBarBySkillLevel) {
    // Each entry of visible belongs to the control at the same position on the bar. control2 is
    // the caption of the control at position 2, the one button here whose text changes with the
    // level.
    struct Case {
        int level;
        std::vector<bool> visible;
        std::string control2;
    };
    // Import and Organize are never shown.
    const Case cases[] = {
        {1, {false, false, true, false, false, true, true, false}, "Tag"},
        {2, {false, true, true, true, false, true, true, true}, "Selective"},
        {3, {false, true, true, true, false, true, true, true}, "Selective Tag"},
        {4, {false, true, true, true, false, true, true, true}, "Selective"},
    };
    // Each level gets a whole new start with its own sandbox. The program is destroyed at the end
    // of the pass, so two never run side by side.
    for (const Case &c : cases) {
        StartedProgram program(c.level);
        ASSERT_TRUE(program.Started()) << c.level;
        CXTPToolBar *modes = program.Frame().GetMainToolBar(kModesBar);
        ASSERT_EQ(modes->GetControlCount(), 8);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(modes->GetControl(i)->isVisible(), c.visible[static_cast<std::size_t>(i)])
                << "level " << c.level << " control " << i;
        }
        EXPECT_EQ(modes->GetControl(2)->text().toStdString(), c.control2) << c.level;
    }
}

TEST_F(FrameTest, MenusStatusBarAndModesToolBar) {
    auto *window = qobject_cast<QMainWindow *>(frame_.GetWidget());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle().toStdU16String(), kMainWindowTitle);
    const QList<QAction *> menus = window->menuBar()->actions();
    ASSERT_EQ(menus.size(), 6);
    const std::vector<std::string> file = Texts(menus[0]->menu()->actions());
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.front(), "&Open\u2026\tCtrl+O");
    // Guards the size() - 2 below: the size is unsigned, so a shorter list would wrap round to a
    // huge index.
    ASSERT_GE(file.size(), 2u);
    EXPECT_EQ(file[file.size() - 2], "E&xit");
    EXPECT_EQ(file.back(), "Exit &without Saving");
    EXPECT_EQ(Texts(menus[1]->menu()->actions()),
              (std::vector<std::string>{"&Undo\tCtrl+Z", "&Redo", "", "&Copy", "&Paste", "",
                                        "&Move Selected Files to a Folder", "C&opy Selected Files to a Folder",
                                        "&Delete Selected Files", "&Backup Selected Files\u2026"}));
    // Menus are taken by their place in the bar: 0 File, 1 Edit, 3 Tools, 5 Help. The contents of
    // View at 2 and Window at 4 are not compared here.
    EXPECT_EQ(Texts(menus[3]->menu()->actions()),
              (std::vector<std::string>{"&Options", "", "&Backup\u2026", "&Verify Backup\u2026"}));
    EXPECT_EQ(Texts(menus[5]->menu()->actions()),
              (std::vector<std::string>{
                  "&Help Topics", "Help &Contents", "&What's This?", "&Send feedback to Corvane",
                  "Submit &Question to Corvane Community", "Tutorial &Videos", "&Technical Support", "",
                  "&Login to Corvane\u2026", "My &Account\u2026", "My &Group\u2026", "My &Private Forum\u2026",
                  "&Switch Corvane IDs or Default Vocabulary\u2026", "Corvane Configuration &Wizard\u2026",
                  "&Get Database Updates", "", "&Check for Program Updates", "&About"}));

    CStatusBar &status = frame_.GetStatusBar();
    ASSERT_EQ(status.GetCount(), 7);
    const UINT ids[] = {0, 32870, 32813, 32811, 32905, 32903, 59137};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(status.GetItemID(i), ids[i]) << i;
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // "Disconnected" and lets more text follow.
    EXPECT_EQ(status.GetPaneText(5).rfind(u"Disconnected", 0), 0u);
    EXPECT_EQ(status.GetPaneText(2), u"0") << "the document shows the file count in pane 2";

    CXTPToolBar *modes = frame_.GetMainToolBar(kModesBar);
    const UINT modeIds[] = {33019, 33011, 33008, 33200, 33010, 33007, 33012, 33020};
    ASSERT_EQ(modes->GetControlCount(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(cvgui::CommandIdOf(modes->GetControl(i)), modeIds[i]) << i;
    // GetControl takes a position on the bar, while GetControlType, GetButtonStyle and FindButton
    // take a command id. Command 33020 is the one at position 7, and 33007 the one at position 5.
    EXPECT_EQ(modes->GetControlType(33020), xtpControlSplitButtonPopup);
    EXPECT_EQ(modes->GetButtonStyle(33007), xtpButtonIconAndCaption);
    EXPECT_EQ(frame_.GetMainToolBar(kExternalAppBar)->GetControl(2)->text().toStdString(), "Apply");
    // The actions of one command share the tool tip.
    EXPECT_FALSE(modes->FindButton(33007)->toolTip().isEmpty());
}

namespace {

// A frame that shows what reaches it from the menu. Its message map is searched before that of
// CMainFrame, so About and its state are answered here.
class MenuFrame : public CMainFrame {
public:
    // Counts the command and does not call the base class, so the frame stays open for the rest of
    // the test.
    void OnAppExit() override { ++exits; }
    int exits = 0;
    DECLARE_MESSAGE_MAP()

private:
    void OnAbout() {}
    // Disabling the item gives a state that differs from the one it starts with, so the test can
    // tell whether this handler ran.
    void OnUpdateAbout(CCmdUI *ui) { ui->Enable(FALSE); }
};

BEGIN_MESSAGE_MAP(MenuFrame, CMainFrame)
ON_COMMAND(57664, OnAbout)
ON_UPDATE_COMMAND_UI(57664, OnUpdateAbout)
END_MESSAGE_MAP()

} // namespace

TEST(MenuBarTest, ItemsReachTheFrameAndTakeTheirStateWhenOpened) {
    desktest::Sandbox sandbox;
    CCorvaneApp app;
    CCorvaneDoc doc;
    doc.m_nRunWizard = 0;
    MenuFrame frame;
    ASSERT_TRUE(frame.CreateFrame());
    const QList<QAction *> menus = frame.GetMenuBar()->GetMenuBar()->actions();
    const QList<QAction *> file = menus[0]->menu()->actions();
    QAction *exit = file[file.size() - 2];
    // Acts like a click on the item. The count is checked straight afterwards without running the
    // event loop, so the command has to arrive before trigger() returns.
    exit->trigger();
    EXPECT_EQ(frame.exits, 1);

    QMenu *help = menus.back()->menu();
    QAction *about = help->actions().back();
    EXPECT_TRUE(about->isEnabled());
    // Qt emits this signal just before a menu opens. Emitting it by hand runs the state update
    // without putting a popup on the screen, and About, enabled until then, becomes disabled.
    emit help->aboutToShow();
    EXPECT_FALSE(about->isEnabled()) << "its update handler disables it";
    frame.DestroyWindow();
}

TEST_F(FrameTest, SplashProgressVersionAndPicture) {
    // The keys' trailing blanks do not survive the catalogue's key paths: the texts differ in the dots.
    std::vector<std::string> expected;
    // Ten lines in all, from no dots up to nine. The last one is the text that still stands on the
    // splash further down.
    for (int dots = 0; dots <= 9; ++dots)
        expected.push_back("Initializing Panes and Toolbars" + std::string(static_cast<std::size_t>(dots), '.'));
    std::vector<std::string> progress;
    for (const std::string &line : line0_)
        if (line.rfind("Initializing Panes", 0) == 0)
            progress.push_back(line);
    EXPECT_EQ(progress, expected);

    CSplashScreenEx *splash = doc_.m_pSplash;
    ASSERT_NE(splash, nullptr);
    ASSERT_TRUE(splash->IsWindowVisible());
    EXPECT_EQ(splash->GetTextLine(2), u"Ver 1.0.2.54");
    EXPECT_EQ(splash->GetTextLine(0), u"Initializing Panes and Toolbars.........");
    EXPECT_NE(splash->GetTextLine(3).find(u"Patent Pending"), std::u16string::npos);
    fs::create_directories(kArtefacts);
    const fs::path png = kArtefacts / "splash.png";
    const QImage picture = splash->GetWidget()->grab().toImage();
    // The size of a grabbed picture is in device pixels, so this holds on a screen with scale
    // factor 1.
    EXPECT_EQ(picture.size(), QSize(480, 330));
    ASSERT_TRUE(picture.save(QString::fromStdString(png.string())));
    EXPECT_TRUE(PngChecks(png));

    doc_.HideSplashScreen();
    EXPECT_TRUE(cvtest::SpinUntil([&] { return !splash->IsWindowVisible(); }));
    splash->SetTextLine(u"after", 0);
    splash->SetTextLine(u"after", 2);
    EXPECT_EQ(splash->GetTextLine(0), u"Initializing Panes and Toolbars.........");
    EXPECT_EQ(splash->GetTextLine(2), u"Ver 1.0.2.54");
}

TEST_F(FrameTest, ToolTipKeysRememberTheirActions) {
    // The number in the path is the command id and the last part is the command's text.
    // CvDb_GetCVAP_KW turns the path into a keyword, where 0 means there is no such key.
    const char key[] = "Messages/Toolbars/Tooltips/MainForm/Number_33007/Search";
    const uint32_t keyword = CvDb_GetCVAP_KW(CV_MSG_TOOLTIP, key);
    ASSERT_NE(keyword, 0u);
    const perTreenode *record = CvDbu_GetTS(keyword);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->toolbar_tip_marker, CV_TOOLBAR_TIP_MARKER);
    EXPECT_EQ(record->toolbar_command, 33007u);
    // The record holds the address of the very action on the bar, so that a tip can be led back to
    // its control.
    EXPECT_EQ(record->toolbar_control, frame_.GetMainToolBar(kModesBar)->FindButton(33007));
    EXPECT_EQ(record->node_flags & CV_TOOLBAR_TIP_MARKER, 0u) << "the dead-node bit stays clear";
}

namespace {

// Counts the WM_INITIALUPDATE messages it gets, which shows whether a pane frame has started its
// view.
class CountingView : public CView {
public:
    int initialUpdates = 0;
    DECLARE_MESSAGE_MAP()

private:
    LRESULT OnInitialUpdateMessage(WPARAM, LPARAM) {
        ++initialUpdates;
        return 0;
    }
};

BEGIN_MESSAGE_MAP(CountingView, CView)
ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
END_MESSAGE_MAP()

} // namespace

TEST_F(FrameTest, PaneFramesBuildTheirToolBars) {
    const RECT rect{0, 0, 300, 200};
    // Declared before the frame that is given its address, so the view is destroyed after that
    // frame.
    CountingView libraryView;
    CChildFrm library(432, u"Library");
    // The view has to be set before Create, since Create is what sends it the initial update,
    // exactly once.
    library.SetView(&libraryView);
    ASSERT_TRUE(library.Create(nullptr, nullptr, WS_CHILD, rect, &frame_, 1));
    EXPECT_EQ(libraryView.initialUpdates, 1);
    CXTPToolBar *bar = library.GetToolBar();
    // Add Folder, a separator, the three views, a separator, Refresh.
    ASSERT_EQ(bar->GetControlCount(), 7);
    // The catalogue folder and the caption can differ: the second button is looked up as
    // "Messages/Panes/Library/Toolbar Buttons/List View/List".
    const char *const folders[] = {"Add Folder", "List View", "Episode View", "Folder View", "Do Refresh"};
    const char *const captions[] = {"Add Folder", "List", "Episode", "Folder", "Refresh"};
    // Positions of the five buttons among the seven controls; 1 and 5 are the separators and are
    // skipped.
    const int controls[] = {0, 2, 3, 4, 6};
    for (int i = 0; i < 5; ++i) {
        QAction *control = bar->GetControl(controls[i]);
        EXPECT_EQ(control->text().toStdString(), captions[i]);
        EXPECT_EQ(bar->GetButtonStyle(*cvgui::CommandIdOf(control)), xtpButtonIconAndCaption);
        const std::string folder = std::string("Messages/Panes/Library/Toolbar Buttons/") + folders[i] + "/";
        EXPECT_NE(CvDb_GetCVAP_KW(CV_MSG_LABEL, (folder + captions[i]).c_str()), 0u) << i;
        // The tool tip of the control's key is the catalogue's; the pane frame's keys say ChildForm.
        const std::string tipKey = "Messages/Toolbars/Tooltips/ChildForm/Number_" +
                                   std::to_string(*cvgui::CommandIdOf(control)) + "/" +
                                   cvplat::Utf16ToUtf8(cvres::CommandText(*cvgui::CommandIdOf(control)));
        const perTreenode *record = CvDbu_GetTS(CvDb_GetCVAP_KW(CV_MSG_TOOLTIP, tipKey.c_str()));
        ASSERT_NE(record, nullptr) << tipKey;
        EXPECT_EQ(record->toolbar_control, control);
    }
    // The same folder of a button also holds its longer description, under the tool-tip type
    // instead of the label type.
    EXPECT_NE(CvDb_GetCVAP_KW(CV_MSG_TOOLTIP, "Messages/Panes/Library/Toolbar Buttons/List View/Display the "
                                              "folders as a list"),
              0u);

    CChildFrm tagBag(694, u"TagBag");
    // No view is set here or for All Tags: a pane frame can be created without one.
    ASSERT_TRUE(tagBag.Create(nullptr, nullptr, WS_CHILD, rect, &frame_, 2));
    EXPECT_EQ(tagBag.GetToolBar()->GetControlType(1685), xtpControlSplitButtonPopup);
    EXPECT_EQ(tagBag.GetToolBar()->GetControlType(1686), xtpControlButton);

    CChildFrm allTags(700, u"All Tags");
    ASSERT_TRUE(allTags.Create(nullptr, nullptr, WS_CHILD, rect, &frame_, 3));
    ASSERT_NE(allTags.GetModeratorToolBar(), nullptr);
    EXPECT_EQ(allTags.GetModeratorToolBar()->GetToolBar()->windowTitle(), "Moderator Toolbar");

    CountingView missingView;
    // No pane has this id, so Create must fail, and it must do so before the view gets its initial
    // update.
    CChildFrm missing(9999, u"Missing");
    missing.SetView(&missingView);
    EXPECT_FALSE(missing.Create(nullptr, nullptr, WS_CHILD, rect, &frame_, 4));
    EXPECT_EQ(missingView.initialUpdates, 0);
}

TEST(SplashRegionTest, TransparentBorderLeavesTheInnerSquare) {
    QImage bitmap(100, 100, QImage::Format_RGB32);
    bitmap.fill(QColor(255, 0, 255));
    // The inner pixels vary in red and blue but keep green at 40, while the transparent colour has
    // green 0. So no inner pixel can match it by chance, even where the other two wrap round at
    // 256.
    for (int y = 1; y < 99; ++y)
        for (int x = 1; x < 99; ++x)
            bitmap.setPixel(x, y, qRgb((x * 7) & 0xFF, 40, (y * 3) & 0xFF));
    CRgn region;
    RegionFromBitmap(bitmap, RGB(255, 0, 255), region);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const bool inner = x >= 1 && x < 99 && y >= 1 && y < 99;
            // PtInRegion returns an int-like BOOL, so it is compared with FALSE first to give a
            // bool that can be held against inner.
            ASSERT_EQ(region.PtInRegion(x, y) != FALSE, inner) << x << "," << y;
        }

    cvres::SetBitmap(9001, bitmap);
    auto *splash = new CSplashScreenEx;
    ASSERT_TRUE(splash->Create(nullptr, u"shape", 0, 0));
    // The failing call comes first, so the next one also shows that a missing bitmap does not stop
    // a later one from being set.
    EXPECT_FALSE(splash->SetBitmap(9002, -1, 0, 0)) << "no such bitmap";
    ASSERT_TRUE(splash->SetBitmap(9001, 255, 0, 255));
    // The window's mask must be the same region that RegionFromBitmap made from this picture and
    // this colour.
    EXPECT_EQ(splash->GetWidget()->mask(), region.Region());
    splash->DestroyWindow();
}

TEST(ProgressBarTest, PlaceInThePane) {
    struct Case {
        int messageWidth;
        int size;
        RECT expected;
    };
    const RECT pane{0, 0, 300, 20};
    const Case cases[] = {
        {0, 100, {0, 2, 300, 18}},     // the whole pane less a tenth of its height at top and bottom
        {0, 0, {0, 2, 0, 18}},         // zero width at the left end
        {0, 50, {0, 2, 150, 18}},      // half the free width
        {60, 100, {84, 2, 300, 18}},   // after the message and four blanks
        {400, 100, {424, 2, 424, 18}}, // a message wider than the pane leaves nothing
    };
    for (const Case &c : cases) {
        // The 6 is the width of one blank. A message of 60 puts the left edge at 60 + 4 * 6 = 84,
        // and one of 400 puts it at 424, beyond the pane, where the right edge is moved along so
        // that the width is 0 and not negative. Without a message no blanks are added. The size is
        // a percentage: 50 of a free width of 300 gives 150.
        const RECT r = ProgressBarRect(pane, c.messageWidth, 6, c.size);
        // RECT has no comparison of its own, so the sides are put into vectors, which gtest can
        // both compare and print.
        EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<LONG>{c.expected.left, c.expected.top, c.expected.right, c.expected.bottom}))
            << c.messageWidth << " " << c.size;
    }
}

namespace {

// Counts how often the bar is really placed and still lets the base class place it.
class CountingProgress : public CProgressBar {
public:
    int moves = 0;

protected:
    void PlaceControl(const RECT &rect) override {
        ++moves;
        CProgressBar::PlaceControl(rect);
    }
};

} // namespace

TEST_F(FrameTest, ProgressBarMovesOnChangeAndGivesThePaneBack) {
    CStatusBar &status = frame_.GetStatusBar();
    // Kept to show below that Finish puts back the text the pane had before the bar took it over.
    const std::u16string pane1 = status.GetPaneText(1);
    {
        CountingProgress progress;
        ASSERT_TRUE(progress.Create(u"Working", 100, 10, FALSE, 1));
        EXPECT_EQ(progress.moves, 1);
        // Neither the pane nor the size has changed since Create, so the bar must not be placed
        // again. Halving the size next does change its rectangle and counts as a second move.
        progress.Resize();
        EXPECT_EQ(progress.moves, 1) << "nothing changed";
        progress.SetSize(50);
        EXPECT_EQ(progress.moves, 2);
        progress.ShowProgress(3);
        EXPECT_EQ(status.GetPaneText(1), u"Working");
        progress.Finish();
        EXPECT_FALSE(progress.GetStyle() & WS_VISIBLE);
        EXPECT_EQ(status.GetPaneText(1), pane1);
        // ShowProgress returns the position before the call. Finish hid the bar but did not reset
        // it, so the 3 from above comes back.
        EXPECT_EQ(progress.ShowProgress(4), 3);
        EXPECT_TRUE(progress.GetStyle() & WS_VISIBLE) << "showing progress shows the bar again";
    }
    // In pane 0 the text from before is not put back: "busy" gives way to the idle text "Ready".
    CProgressBar first;
    ASSERT_TRUE(first.Create(u"", 100, 10, TRUE, 0));
    status.SetPaneText(0, u"busy");
    first.Finish();
    EXPECT_EQ(status.GetPaneText(0), u"Ready");
}

TEST(TransparentStaticTest, StyleToTextFlags) {
    struct Case {
        DWORD style;
        UINT flags;
    };
    // Word breaking is the default and drops out once a style asks for a single line, an ellipsis
    // or no wrapping. SS_LEFT is zero, so the first row is the plain default. DT_VCENTER comes
    // with DT_SINGLELINE because Windows centres text vertically only on a single line. Alignment
    // and SS_NOPREFIX are added without touching the wrapping.
    const Case cases[] = {
        {SS_LEFT, DT_WORDBREAK},
        {SS_CENTERIMAGE, DT_VCENTER | DT_SINGLELINE},
        {SS_ENDELLIPSIS, DT_WORD_ELLIPSIS | DT_END_ELLIPSIS},
        {SS_PATHELLIPSIS, DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS},
        {SS_RIGHT | SS_NOPREFIX, DT_RIGHT | DT_NOPREFIX | DT_WORDBREAK},
        {SS_CENTER | SS_LEFTNOWORDWRAP, DT_CENTER},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TransparentStaticTextFlags(c.style), c.flags) << std::hex << c.style;
}
