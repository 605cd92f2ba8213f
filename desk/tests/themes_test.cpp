// The look of the main window: themes of the panes and tool bars, the pane title bars, the skins and the
// customize sheet. Pictures go to artefacts/.
#include "cvplatformgui/theme.h"
#include "document/corvanedoc.h"
#include "first_run.h"
#include "shell/corvane_app.h"
#include "shell/main_frame.h"

#include "cvtest/gui.h"

#include <QApplication>
#include <QDockWidget>
#include <QImage>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The path comes from the build as a macro and the folder may not exist yet, so the test that
// saves a picture creates it first.
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

class ThemesTest : public ::testing::Test {
protected:
    // The settings go in before CreateFrame, because the tests expect the new frame to stand at
    // the saved values already: "XP" gives command 33173, and caption options 17 give a shown,
    // horizontal title bar. A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override {
        SetCfgNum("PaneCaptionOptions", 17);
        SetCfgNum("SkinStyle", 7);
        SetCfgText("Theme", u"XP");
        doc_.m_nRunWizard = 0;
        ASSERT_TRUE(frame_.CreateFrame());
        doc_.HideSplashScreen();
        Window()->resize(1400, 900);
    }
    // The skin is a style sheet on qApp, which outlives the fixture. Without ClearSkin a skin put
    // on by one test would still be there when the next one starts.
    void TearDown() override {
        frame_.DestroyWindow();
        cvgui::ClearSkin();
    }
    QMainWindow *Window() { return qobject_cast<QMainWindow *>(frame_.GetWidget()); }
    // The pane must exist, since the result of FindPane is used without a check.
    QDockWidget *Dock(int id) { return frame_.GetPaneManager().FindPane(id)->GetDockWidget(); }
    // A QDockWidget without a title bar widget draws Qt's own title bar. Any widget set in its
    // place counts as hidden here, whatever it looks like.
    bool TitleShown(int id) { return Dock(id)->titleBarWidget() == nullptr; }
    bool Vertical(int id) { return Dock(id)->features().testFlag(QDockWidget::DockWidgetVerticalTitleBar); }
    // The message is sent, not posted, so the tests check the outcome directly after the call.
    void Command(UINT id) { frame_.SendMessage(WM_COMMAND, id, 0); }
    // The check mark of a menu item, as the menu shows it when opened.
    bool Checked(UINT id) {
        // Only the items directly in the top-level menus are searched, not those of submenus, and
        // the first item with the id decides.
        for (QAction *top : frame_.GetMenuBar()->GetMenuBar()->actions()) {
            QMenu *menu = top->menu();
            if (!menu)
                continue;
            // The check marks are brought up to date per menu, so UpdateMenu has to run before
            // isChecked is read. Otherwise the answer could be the state from before the last
            // command.
            frame_.GetMenuBar()->UpdateMenu(menu);
            for (QAction *item : menu->actions())
                if (cvgui::CommandIdOf(item) == id)
                    return item->isChecked();
        }
        // The recorded failure keeps a missing item from passing as an unchecked one where a test
        // expects false.
        ADD_FAILURE() << "no menu item " << id;
        return false;
    }

    // Members are destroyed in reverse order, so the sandbox is set up before the program objects
    // and outlasts them.
    desktest::Sandbox sandbox_;
    CCorvaneApp app_;
    CCorvaneDoc doc_;
    CMainFrame frame_;
};

} // namespace

// Command 33177 toggles the title bars. Once they are off, neither a change of theme nor unlocking
// the panes may bring them back; only a second 33177 does. The last part shows that 33179 and
// 33178 exclude each other, as vertical and horizontal captions.
TEST_F(ThemesTest, TitleBarsStayHiddenThroughThemesAndLocking) {
    EXPECT_EQ(frame_.GetCurrentTheme(), 33173u);
    EXPECT_TRUE(Checked(33173));
    EXPECT_TRUE(TitleShown(kPanePreview));
    Command(33172);
    EXPECT_TRUE(Checked(33172));
    EXPECT_FALSE(Checked(33173));
    // One command sets two theme numbers, one for the panes and one for the tool bars. They are
    // counted separately, so 33172 gives 7 for the first and 2 for the second.
    EXPECT_EQ(frame_.GetPaneManager().GetCurrentTheme(), 7);
    EXPECT_EQ(frame_.GetCommandBars()->GetTheme(), 2);
    EXPECT_TRUE(Checked(33177));
    Command(33177);
    EXPECT_FALSE(TitleShown(kPanePreview));
    EXPECT_FALSE(Checked(33177));
    Command(33173);
    EXPECT_FALSE(TitleShown(kPanePreview));
    EXPECT_EQ(frame_.GetPaneManager().GetCurrentTheme(), 3);
    frame_.AllowPaneChanges(TRUE);
    EXPECT_FALSE(TitleShown(kPanePreview));
    Command(33177);
    EXPECT_TRUE(TitleShown(kPanePreview));

    Command(33179);
    EXPECT_TRUE(Vertical(kPanePreview));
    EXPECT_TRUE(Checked(33179));
    EXPECT_FALSE(Checked(33178));
    Command(33178);
    EXPECT_FALSE(Vertical(kPanePreview));
}

// The number is a set of bits: 16 makes the caption horizontal and 1 shows it. So 17 = 16 + 1
// gives both, and 0 gives a vertical, hidden one.
TEST_F(ThemesTest, PaneCaptionOptionsSetDirectionAndVisibility) {
    const struct {
        int options;
        bool horizontal, shown;
    } cases[] = {{16, true, false}, {1, false, true}, {17, true, true}, {0, false, false}};
    for (const auto &c : cases) {
        SetCfgNum("PaneCaptionOptions", c.options);
        frame_.ApplySavedTheme();
        // Qt keeps the vertical title bar flag in the same feature set as the flags for moving and
        // closing a dock. Locking or unlocking that rewrites the set must carry the flag along, so
        // both states are tried.
        for (BOOL allow : {FALSE, TRUE}) {
            frame_.AllowPaneChanges(allow);
            EXPECT_EQ(Vertical(kPaneSearch), !c.horizontal) << c.options;
            EXPECT_EQ(TitleShown(kPaneSearch), c.shown) << c.options;
        }
    }
}

// A text that matches no theme name exactly falls back to 33173. "bubble" fails by its case and
// "Office 2003" by its space.
TEST_F(ThemesTest, TheThemeSettingChoosesTheCommandCaseSensitively) {
    const struct {
        const char16_t *setting;
        UINT command;
    } cases[] = {{u"Explorer", 33175}, {u"Office2003", 33174}, {u"Visio", 33171},
                 {u"Bubble", 33172},   {u"bubble", 33173},     {u"Office 2003", 33173}};
    for (const auto &c : cases) {
        SetCfgText("Theme", c.setting);
        frame_.ApplySavedTheme();
        EXPECT_EQ(frame_.GetCurrentTheme(), c.command);
    }
    // The last case left theme 33173 in place, which has rounded tabs; 33171 is the one that turns
    // them triangular.
    EXPECT_EQ(Window()->tabShape(), QTabWidget::Rounded);
    Command(33171);
    EXPECT_EQ(Window()->tabShape(), QTabWidget::Triangular);
}

TEST_F(ThemesTest, SkinsComeFromTheStylesFolderOrNotAtAll) {
    doc_.m_strInstallFolder = cvplat::Utf8ToUtf16(CV_INSTALL_DIR);
    // Styles 0 and 1 are skins without a menu item, and 9 is neither a skin nor an item. The order
    // matters too: 7 follows the skinned 5 in the same frame, so it also shows that a skin is
    // taken off again.
    const struct {
        int style;
        bool skinned;
        UINT checked; // 0: no item
    } cases[] = {{2, true, 33353}, {6, true, 33348},  {0, true, 0}, {1, true, 0},
                 {5, true, 33349}, {7, false, 33433}, {9, false, 0}};
    for (const auto &c : cases) {
        SetCfgNum("SkinStyle", c.style);
        frame_.ApplySavedTheme();
        frame_.ApplySkin(frame_.GetSkinStyle());
        EXPECT_EQ(!qApp->styleSheet().isEmpty(), c.skinned) << c.style;
        // None of these ids is 0, so a case with 0 in its last column expects every one of the six
        // items to be unchecked.
        for (UINT id : {33353u, 33352u, 33350u, 33349u, 33348u, 33433u})
            EXPECT_EQ(Checked(id), id == c.checked) << c.style << " item " << id;
    }
    // The same skin, two items.
    Command(33353);
    const QString lumina = qApp->styleSheet();
    Command(33348);
    EXPECT_EQ(qApp->styleSheet(), lumina);
    EXPECT_TRUE(Checked(33348));
    EXPECT_FALSE(Checked(33353));

    // Without the Styles folder the window is unskinned, though a skin was on.
    cvtest::TempDir empty("cvdesk_no_styles");
    doc_.m_strInstallFolder = cvplat::Utf8ToUtf16(empty.path().string());
    SetCfgNum("SkinStyle", 2);
    frame_.ApplySavedTheme();
    frame_.ApplySkin(frame_.GetSkinStyle());
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
}

TEST_F(ThemesTest, CustomizeListsTheCategoriesInOrder) {
    // This frame never had CreateFrame called, and OnCustomize must then return without opening
    // the sheet.
    CMainFrame unmade;
    unmade.OnCustomize();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    QStringList categories;
    // The sheet is modal and holds up Command until it is closed. The reading of the list is
    // therefore queued beforehand, runs while the sheet is open, and closes it so that the test
    // can go on.
    cvtest::Soon([&] {
        QWidget *sheet = QApplication::activeModalWidget();
        ASSERT_NE(sheet, nullptr);
        auto *list = sheet->findChild<QListWidget *>(QStringLiteral("categories"));
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->count(); ++i)
            categories << list->item(i)->text();
        sheet->close();
    });
    Command(35001);
    EXPECT_EQ(categories,
              (QStringList{"File", "Edit", "View", "Tools", "Window", "Help", "ThumbStrip", "ThumbStrip Pane",
                           "Preview", "All Tags Tree", "TagSet Tree", "TAP Pane", "Library Pane", "Embedded Tags Chart",
                           "Embedded Tags Tree", "All Commands", "Built-in Menus", "New Menu"}));
}

TEST_F(ThemesTest, RendersSearchModeInTheOffice2003Theme) {
    // Search's shipped arrangement.
    doc_.m_strInstallFolder = cvplat::Utf8ToUtf16(CV_INSTALL_DIR);
    frame_.SetMode(kModeSearch, 0);
    // Pending layout and paint work is done first, so that the picture taken below shows the
    // finished arrangement.
    QCoreApplication::processEvents();
    // A hidden pane would have no caption to sample in the pictures.
    ASSERT_FALSE(Dock(kPaneSearch)->isHidden());
    // The share of the Search pane's caption row that is the theme's blue.
    auto blueCaption = [&](const QImage &picture) {
        QDockWidget *dock = Dock(kPaneSearch);
        // The picture's origin is the window's top left corner, so the dock's position is mapped
        // to the window. The row 4 pixels down lies inside the caption.
        const QPoint origin = dock->mapTo(Window(), QPoint(0, 4));
        int blue = 0;
        for (int x = 0; x < dock->width(); ++x) {
            const QColor c = picture.pixelColor(origin.x() + x, origin.y());
            // A pixel counts if its blue exceeds its red by more than 60: red 100 with blue 170
            // counts, with blue 160 it does not. Greys, with equal channels, never do.
            blue += c.blue() > c.red() + 60;
        }
        return double(blue) / dock->width();
    };
    const QImage before = Window()->grab().toImage();
    Command(33174);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame_.GetCurrentTheme(), 33174u);
    const QImage office = Window()->grab().toImage();
    // The limits are shares of the row's width and lie far apart, so that caption pixels other
    // than the background do not decide the result.
    EXPECT_LT(blueCaption(before), 0.1);
    EXPECT_GT(blueCaption(office), 0.5);
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(office.save(QString::fromStdString((kArtefacts / "themes_search_office2003.png").string())));
}
