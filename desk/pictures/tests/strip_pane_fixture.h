// The ThumbStrip and Preview panes shown in the running program over a temporary folder, with the message
// boxes answered OK and noted: the strip's pane and batch tests share it.
#pragma once

#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/media_fakes.h"
#include "cvtest/gui.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_view.h"
#include "running_frame.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QSlider>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace striptest {

namespace fs = std::filesystem;

// Item paths in the strip are compared with this form, so a test's path has to pass through the
// same conversion.
inline std::u16string U(const fs::path &p) {
    return cvplat::Utf8ToUtf16(p.string());
}

// A test makes files with Folder or Picture, lets the strip load them and waits with Loaded; after
// that Paths, Names and IndexOf read the strip. The clicking helpers send real mouse events to the
// widgets, so layout and scroll position count.
class StripPane : public desktest::RunningFrame {
protected:
    void SetUp() override {
        // Set before the frame starts, so that a player made during start-up is already a fake
        // one.
        CMediaPlayer::SetPlayerFactory([](QWidget *) { return std::make_unique<cvgui::FakeMediaPlayer>(); });
        doc_.m_strInstallFolder = cvplat::Utf8ToUtf16(CV_INSTALL_DIR);
        RunningFrame::SetUp();
        ASSERT_TRUE(dir_.ok());
        Window()->resize(1200, 800);
        frame_.OnShowPane(kPaneThumbStrip);
        frame_.OnShowPane(kPanePreview);
        // The panes register themselves in the document, and pane_ and strip_ are taken from
        // there; going on earlier would read null pointers.
        ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pPictureView && doc_.m_pThumbnailView; }));
        pane_ = doc_.m_pThumbnailView;
        strip_ = &pane_->m_wndThumbsList;
        doc_.m_pThumbsList = strip_;
        doc_.m_nWorkMode = kModeKardle;
        ASSERT_NE(doc_.m_pPreLoadThread, nullptr);
        // Answering OK here keeps a modal box from stopping the test. The text arrives as a view,
        // so a copy is stored for the checks.
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            messages_.emplace_back(text);
            return IDOK;
        });
    }
    void TearDown() override {
        // Preload jobs are dropped while the frame and its panes still exist. The message hook
        // goes next because it captures this fixture.
        doc_.ForgetPreloadJobs();
        cvgui::SetMessageBoxHook({});
        RunningFrame::TearDown();
        CMediaPlayer::SetPlayerFactory({});
    }
    fs::path Folder(const std::string &name, int pictures, const std::vector<std::string> &drawings = {}) {
        static const char *const colours[] = {"red", "green", "blue", "orange", "purple", "teal", "gold"};
        const fs::path folder = dir_.path() / name;
        fs::create_directories(folder);
        for (int i = 0; i < pictures; ++i) {
            char file[32];
            // Files are numbered from 00: Folder("a", 2) makes a00.jpg and a01.jpg. The buffer
            // holds 31 characters, so with two digits a name of up to 25 fits whole; a longer one
            // would lose its ending.
            std::snprintf(file, sizeof file, "%s%02d.jpg", name.c_str(), i);
            // The colours repeat after seven, so picture 7 is red like picture 0. EXPECT is used
            // because ASSERT cannot leave a function that returns a value.
            EXPECT_EQ(cvtest::Run(
                          {"convert", "-size", "64x48", std::string("xc:") + colours[i % 7], (folder / file).string()})
                          .exitCode,
                      0);
        }
        // A drawing of the schematic kind.
        for (const std::string &other : drawings)
            EXPECT_TRUE(cvtest::WriteFile(folder / other, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" "
                                                          "height=\"32\"><rect width=\"32\" height=\"16\"/></svg>"));
        return folder;
    }
    // Waits until the strip shows n files and its loader has ended.
    bool Loaded(int n) {
        // Both conditions are needed: the count may be reached while the loader is still at work,
        // and the loader may be idle before it has begun.
        const bool done = cvtest::SpinUntil([&] { return strip_->GetFileCount() == n && strip_->m_loading == 0; });
        QCoreApplication::processEvents();
        if (!done)
            ADD_FAILURE() << "the strip shows " << strip_->GetFileCount() << " files";
        return done;
    }
    std::vector<std::u16string> Paths() {
        std::vector<std::u16string> paths;
        for (int i = 0; i < strip_->GetFileCount(); ++i)
            paths.push_back(strip_->GetThumbItem(i)->m_path);
        // Sorted, so comparisons do not depend on the strip's order; Names keeps that order for
        // tests of sorting.
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    int IndexOf(const fs::path &file) {
        for (int i = 0; i < strip_->GetFileCount(); ++i)
            if (strip_->GetThumbItem(i)->m_path == U(file))
                return i;
        return -1;
    }
    void Click(int index, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // A fixed size makes the cell positions predictable, and the events must run before
        // Metrics is read so that the new layout counts.
        strip_->MoveWindow(0, 0, 700, 500);
        QCoreApplication::processEvents();
        const RECT r = ThumbCellRect(strip_->Metrics(), index);
        // The cell's rectangle is measured from the top of the whole content, the click from the
        // top of the viewport. A cell from 300 to 420 with the strip scrolled by 100 is clicked at
        // 360 - 100 = 260. The cell must be in view, as nothing scrolls to it.
        const QPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2 - strip_->m_scrollPos);
        QTest::mouseClick(strip_->GridWidget()->viewport(), Qt::LeftButton, modifiers, at);
    }
    BOOL Enabled(UINT id) {
        CCmdUI ui;
        ui.m_nID = id;
        // Asks for the command's state through the pane as a menu would. As in MFC, TRUE asks that
        // a command without a handler be disabled.
        ui.DoUpdate(pane_, TRUE);
        return ui.m_bEnabled;
    }
    QSlider *Slider() { return pane_->m_sizeSlider.GetSlider(); }
    // A picture of w x h pixels: larger pictures make larger files.
    void Picture(const fs::path &file, int w, int h) {
        char size[32];
        std::snprintf(size, sizeof size, "%dx%d", w, h);
        EXPECT_EQ(cvtest::Run({"convert", "-size", size, "gradient:red-blue", file.string()}).exitCode, 0);
    }
    // The logical column of the detail view that shows the kind.
    int ColumnOf(int kind) {
        for (int column = 0; column < CThumbnailView::kColumnKinds; ++column)
            if (pane_->m_columnKind[column] == kind)
                return column;
        return -1;
    }
    void ClickHeading(QTableView *table, int kind) {
        QHeaderView *header = table->horizontalHeader();
        const int column = ColumnOf(kind);
        // This leaves only the helper, not the calling test, which goes on with the failure
        // recorded.
        ASSERT_GE(column, 0);
        // The position is asked for by logical column and includes scrolling, so the click hits
        // the right heading even after columns were moved.
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    std::vector<std::u16string> Names() {
        std::vector<std::u16string> names;
        for (int i = 0; i < strip_->GetFileCount(); ++i)
            names.push_back(strip_->GetThumbItem(i)->m_name);
        return names;
    }
    // Chooses the command in the context menu that a right click on the window opens.
    void ChooseFromMenu(CWnd *wnd, UINT id) {
        bool chosen = false;
        // The timer is set before the click, because a menu with an event loop of its own keeps
        // mouseClick from returning until the menu closes. The lambda uses locals by reference;
        // the wait at the end keeps them alive while it is due.
        QTimer::singleShot(50, qApp, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *action : menu->actions())
                if (cvgui::CommandIdOf(action) == id && action->isEnabled()) {
                    menu->setActiveAction(action);
                    QTest::keyClick(menu, Qt::Key_Return);
                    chosen = true;
                    return;
                }
            // A menu without the command, or with it disabled, is closed so that its event loop
            // ends and the test can report the failure.
            menu->close();
        });
        QWidget *widget = wnd->GetWidget();
        QTest::mouseClick(widget, Qt::RightButton, Qt::NoModifier, widget->rect().center());
        EXPECT_TRUE(cvtest::SpinUntil([&] { return chosen; })) << "command " << id << " is not in the menu";
    }

    cvtest::TempDir dir_{"cvpane"};
    CThumbnailView *pane_ = nullptr;
    // Points at a member of the pane, so it becomes invalid together with pane_.
    CThumbsListCtrl *strip_ = nullptr;
    std::vector<std::u16string> messages_;
};

} // namespace striptest
