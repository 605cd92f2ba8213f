// The commands' pictures: every name of the table is in a theme, the user's theme comes before the
// fallback, the drawn square stays where no theme has the name, and the running frame's bars and menus
// show the theme's pictures with their tool tips.
#include "cvplatformgui/wnd.h"
#include "first_run.h"
#include "res/command_icons.h"
#include "res/resources.h"
#include "running_frame.h"

#include "cvtest/support.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>

namespace fs = std::filesystem;

namespace {

QImage PictureOf(const QIcon &icon) {
    return icon.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Each test starts from the program's own set-up and leaves Qt's theme settings as it found them.
class CommandIconsTest : public ::testing::Test {
protected:
    void SetUp() override { cvres::UseDesktopIconTheme(); }
    void TearDown() override {
        QIcon::setThemeSearchPaths(searchPaths_);
        QIcon::setThemeName(theme_);
        QIcon::setFallbackThemeName(fallback_);
    }

    const QStringList searchPaths_ = QIcon::themeSearchPaths();
    const QString theme_ = QIcon::themeName();
    const QString fallback_ = QIcon::fallbackThemeName();
};

} // namespace

TEST_F(CommandIconsTest, EveryNameOfTheTableIsInTheUsersThemeOrTheFallback) {
    std::string missing;
    for (const auto &[id, name] : cvres::CommandIconNames()) {
        if (cvres::ThemeIcon(name).pixmap(24, 24).isNull())
            missing += " " + std::to_string(id) + ":" + name;
    }
    EXPECT_TRUE(missing.empty()) << "no theme has" << missing << " (theme '" << QIcon::themeName().toStdString()
                                 << "', fallback '" << QIcon::fallbackThemeName().toStdString() << "')";
}

TEST_F(CommandIconsTest, TheFolderTreesInstalledIconsWithAThemeNameFindIt) {
    int themed = 0;
    std::string missing;
    for (const auto &entry : fs::directory_iterator(fs::path(CV_INSTALL_DIR) / "filesystem")) {
        const std::string file = entry.path().filename().string();
        if (!cvres::InstalledIconThemeName(file))
            continue;
        ++themed;
        if (cvres::InstalledIconThemed(file).pixmap(16, 16).isNull())
            missing += " " + file;
    }
    EXPECT_TRUE(missing.empty()) << "no theme has the picture of" << missing;
    EXPECT_GT(themed, 0);
    // The attractor carries the program's own meaning and keeps its file.
    EXPECT_EQ(cvres::InstalledIconThemeName("attractor_16.ico"), nullptr);
}

TEST_F(CommandIconsTest, TheUsersThemeComesFirstTheFallbackFillsItsGapsAndNoThemeLeavesTheSquare) {
    // A user theme with one picture, a plain red document-open.
    cvtest::TempDir dir("cvdesk_user_theme");
    const fs::path theme = dir.path() / "cvtest-user";
    fs::create_directories(theme / "24x24" / "actions");
    cvtest::WriteFile(theme / "index.theme", "[Icon Theme]\nName=cvtest-user\nInherits=hicolor\n"
                                             "Directories=24x24/actions\n\n[24x24/actions]\nSize=24\nType=Fixed\n");
    QImage red(24, 24, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString((theme / "24x24" / "actions" / "document-open.png").string())));

    const QImage breezeOpen = PictureOf(cvres::CommandIcon(ID_FILE_OPEN, 24));
    const QImage breezeTag = PictureOf(QIcon::fromTheme(QStringLiteral("tag")));
    ASSERT_FALSE(breezeTag.isNull());

    QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() + QStringList{QString::fromStdString(dir.path().string())});
    QIcon::setThemeName(QStringLiteral("cvtest-user"));
    const QImage userOpen = PictureOf(cvres::CommandIcon(ID_FILE_OPEN, 24));
    EXPECT_EQ(userOpen.pixel(12, 12), qRgb(255, 0, 0));
    EXPECT_NE(userOpen, breezeOpen);
    // The TAP Interface's picture is not in the user's theme: the fallback's.
    EXPECT_EQ(PictureOf(cvres::CommandIcon(667, 24)), breezeTag);

    // No theme has anything: the drawn square, opaque inside, clear at the corner, and its own for each
    // command.
    QIcon::setThemeName(QStringLiteral("cvtest-none"));
    QIcon::setFallbackThemeName(QStringLiteral("cvtest-none"));
    const QImage squareOpen = PictureOf(cvres::CommandIcon(ID_FILE_OPEN, 24));
    const QImage squareSave = PictureOf(cvres::CommandIcon(ID_FILE_SAVE, 24));
    EXPECT_EQ(qAlpha(squareOpen.pixel(12, 12)), 255);
    EXPECT_EQ(qAlpha(squareOpen.pixel(0, 0)), 0);
    EXPECT_NE(squareOpen, squareSave);
    EXPECT_NE(squareOpen, breezeOpen);
}

TEST_F(CommandIconsTest, AnUnlistedCommandKeepsTheDrawnSquare) {
    // 33209 (find a keyword) is reached by its accelerator alone and has no entry.
    ASSERT_EQ(cvres::CommandIconName(ID_FIND_KEYWORD), nullptr);
    const QImage square = PictureOf(cvres::CommandIcon(ID_FIND_KEYWORD, 24));
    EXPECT_EQ(qAlpha(square.pixel(12, 12)), 255);
    EXPECT_EQ(qAlpha(square.pixel(0, 0)), 0);
}

TEST_F(CommandIconsTest, TheRunningFramesBarsAndMenusShowTheThemesPicturesWithToolTips) {
    desktest::Sandbox sandbox;
    desktest::ProgramRun run;
    auto *window = qobject_cast<QMainWindow *>(run.frame.GetWidget());
    ASSERT_NE(window, nullptr);

    int themed = 0;
    std::string wrong;
    for (QToolBar *bar : window->findChildren<QToolBar *>()) {
        for (QToolButton *button : bar->findChildren<QToolButton *>()) {
            const std::optional<UINT> id = cvgui::CommandIdOf(button->defaultAction());
            if (!id)
                continue;
            // A button that shows only its picture still says what it does.
            if (button->toolTip().isEmpty())
                wrong += " no tip " + std::to_string(*id);
            const char *name = cvres::CommandIconName(*id);
            if (!name)
                continue;
            const QImage expected = PictureOf(QIcon::fromTheme(QString::fromLatin1(name)));
            if (PictureOf(button->icon()) != expected)
                wrong += " picture " + std::to_string(*id) + ":" + name;
            ++themed;
        }
    }
    EXPECT_TRUE(wrong.empty()) << wrong;
    EXPECT_GT(themed, 0);

    // The menu bar's File menu: Open carries the theme's document-open.
    QMenuBar *menuBar = window->findChild<QMenuBar *>();
    ASSERT_NE(menuBar, nullptr);
    ASSERT_FALSE(menuBar->actions().isEmpty());
    QMenu *file = menuBar->actions().front()->menu();
    ASSERT_NE(file, nullptr);
    const QAction *open = file->actions().front();
    ASSERT_EQ(cvgui::CommandIdOf(open), std::optional<UINT>(ID_FILE_OPEN));
    EXPECT_EQ(PictureOf(open->icon()), PictureOf(QIcon::fromTheme(QStringLiteral("document-open"))));
}
