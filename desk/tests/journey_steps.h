// The steps of a user's first ten minutes in the real program, as the journey test and the journey bench
// take them: clicks on the main window's buttons, the All Tags tree, the TAP's tabs and buttons, Done, the
// answers to the dialogs the steps open, and the Search pane's structured tree. The gestures go through
// journey_input.h: to the widgets, or as real input through the X server in the journey's X run.
#pragma once

#include "journey_input.h"
#include "library_fixture.h"
#include "running_frame.h"
#include "tagging_fixture.h"
#include "tree_view_items.h"

#include "controls/confirm_changes_dlg.h"
#include "controls/tag_button.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/popups.h"
#include "library/folder_rows.h"
#include "library/folder_view.h"
#include "metadata/advanced_search.h"
#include "metadata/search_whack.h"
#include "metadata/whack_search_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "setup/cv_wizard_sheet.h"
#include "shell/child_frm.h"
#include "tagging/tabview.h"
#include "tagtrees/tag_tree_view.h"

#include "cvtest/fake_forum_server.h"
#include "cvtest/gui.h"
#include "cvtest/support.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWizard>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>
namespace journey {

namespace fs = std::filesystem;

inline std::string Tool(const std::vector<std::string> &argv) {
    const cvtest::RunResult r = cvtest::Run(argv);
    EXPECT_EQ(r.exitCode, 0) << argv[0];
    return r.out;
}

// A click on the main window's tool button with the text, as the user gives it.
inline void ClickToolButton(QMainWindow *window, const QString &text) {
    for (QToolButton *button : window->findChildren<QToolButton *>())
        if (button->text() == text && button->isVisible()) {
            Click(button, button->rect().center());
            QCoreApplication::processEvents();
            return;
        }
    FAIL() << "no visible button " << text.toStdString();
}

// Puts the node below the vocabulary in the All Tags tree into the TagSet: offscreen it is selected with a
// click and put in with the space bar, as the pane's hint tells a new user; in the X run the vocabulary is
// opened with a click on its expand button and the node's check box is clicked.
inline void PutInTagSet(CTagTreeCtrl &allTags, const std::u16string &vocabulary, const std::u16string &node) {
    HTREEITEM parent = desktest::FindText(allTags, allTags.GetRootItem(), vocabulary);
    ASSERT_NE(parent, nullptr) << cvplat::Utf16ToUtf8(vocabulary);
    CTreeCtrlView &view = *allTags.GetWnd();
    QWidget *viewport = view.GetTreeView()->viewport();
    if (RealX()) {
        if (!(allTags.GetItemState(parent, TVIS_EXPANDED) & TVIS_EXPANDED))
            Click(viewport, desktest::ButtonOf(view, parent));
        ASSERT_TRUE(WaitFor([&] { return (allTags.GetItemState(parent, TVIS_EXPANDED) & TVIS_EXPANDED) != 0; }))
            << cvplat::Utf16ToUtf8(vocabulary) << " opens";
    } else {
        allTags.Expand(parent, TVE_EXPAND);
    }
    QCoreApplication::processEvents();
    HTREEITEM item = desktest::FindText(allTags, allTags.GetChildItem(parent), node);
    ASSERT_NE(item, nullptr) << cvplat::Utf16ToUtf8(node);
    if (RealX()) {
        Click(viewport, desktest::CheckBoxOf(view, item));
    } else {
        Click(viewport, desktest::PointOf(view, item));
        QCoreApplication::processEvents();
        Key(view.GetTreeView(), Qt::Key_Space);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(allTags.GetItemState(item, TVIS_STATEIMAGEMASK) >> 12, 2u) << "checked: " << cvplat::Utf16ToUtf8(node);
}

inline std::vector<std::u16string> TabCaptions(CTabView &tap) {
    std::vector<std::u16string> captions;
    for (int i = 0; i < tap.m_tabs.GetItemCount(); ++i)
        captions.push_back(tap.m_tabs.GetItemText(i));
    return captions;
}

inline void ClickTab(CTabView &tap, const std::u16string &caption) {
    for (int i = 0; i < tap.m_tabs.GetItemCount(); ++i)
        if (tap.m_tabs.GetItemText(i) == caption) {
            RECT rect{};
            ASSERT_TRUE(tap.m_tabs.GetItemRect(i, &rect));
            Click(tap.m_tabs.GetWidget(), QPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2));
            QCoreApplication::processEvents();
            return;
        }
    FAIL() << "no tab " << cvplat::Utf16ToUtf8(caption);
}

// The mouse comes to rest on the shown button with the caption and clicks it, with the modifier keys held.
inline void PressTapButton(CTabView &tap, const std::u16string &caption, Qt::KeyboardModifiers mods = {}) {
    for (int i = 0; i < CTabView::kPoolSize; ++i)
        if (CTagButton *b = tap.GetButton(i); b && b->GetWindowText() == caption && b->GetWidget()->isVisible()) {
            QWidget *w = b->GetWidget();
            Hover(w, w->rect().center());
            Click(w, w->rect().center(), Qt::LeftButton, mods);
            QCoreApplication::processEvents();
            return;
        }
    FAIL() << "no button " << cvplat::Utf16ToUtf8(caption);
}

// The TAP pane's Done button (command 33127, captioned Apply).
inline void PressDone(CMainFrame &frame) {
    auto *host = dynamic_cast<CChildFrm *>(frame.GetPaneHost(kPaneTapInterface));
    ASSERT_NE(host, nullptr);
    for (QToolButton *b : host->GetToolBar()->GetToolBar()->findChildren<QToolButton *>())
        if (b->defaultAction() && cvgui::CommandIdOf(b->defaultAction()) == 33127u) {
            Click(b, b->rect().center());
            QCoreApplication::processEvents();
            return;
        }
    FAIL() << "no Done button";
}

// Hands the next modal dialog, once it shows, to the answer.
inline void OnNextDialog(std::function<void(QWidget *)> answer) {
    auto *poll = new QTimer(QApplication::instance());
    QObject::connect(poll, &QTimer::timeout, [poll, answer = std::move(answer)] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        answer(dialog);
    });
    poll->start(10);
}

inline QPushButton *ButtonOf(QWidget *dialog, const QString &caption) {
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        if (b->text().remove(u'&') == caption)
            return b;
    ADD_FAILURE() << "no button " << caption.toStdString() << " in " << dialog->windowTitle().toStdString();
    return nullptr;
}

// The next modal dialog answered with a click on the button.
inline void AnswerWith(const QString &caption) {
    OnNextDialog([caption](QWidget *dialog) {
        if (QPushButton *button = ButtonOf(dialog, caption))
            Click(button, button->rect().center());
        else
            dialog->close();
    });
}

// The next modal dialog, a parameter's value, answered as the user does: the value typed into its box and
// Ok pressed.
inline void AnswerParameter(const std::u16string &value) {
    OnNextDialog([value](QWidget *dialog) {
        auto *box = dialog->findChild<QComboBox *>();
        QPushButton *ok = ButtonOf(dialog, QStringLiteral("Ok"));
        if (!box || !box->lineEdit() || !ok) {
            ADD_FAILURE() << "no value box in " << dialog->windowTitle().toStdString();
            dialog->close();
            return;
        }
        if (RealX()) {
            // The user clicks into the box first: a new window has the X server's keyboard only then.
            QLineEdit *edit = box->lineEdit();
            Click(edit, edit->rect().center());
            if (!WaitFor([&] { return dialog->isActiveWindow() && edit->hasFocus(); }, 10000))
                ADD_FAILURE() << "the value box has no keyboard";
        }
        Type(box->lineEdit(), QString::fromStdU16String(value));
        Click(ok, ok->rect().center());
    });
}

// The item below `from` whose label is the tag's name, with or without the search's count after it.
inline HTREEITEM FindTag(CTreeCtrl &tree, HTREEITEM from, const std::u16string &name) {
    for (HTREEITEM item = tree.GetChildItem(from); item; item = tree.GetNextSiblingItem(item)) {
        const std::u16string text = tree.GetItemText(item);
        if (text == name || text.starts_with(name + u" ("))
            return item;
    }
    return nullptr;
}

// Opens the search tree's branches along the path with clicks on their expand buttons and clicks the last
// tag's label, which chooses it in the current section.
inline void ChooseInSearch(CTagTreeCtrl &tree, const std::vector<std::u16string> &path) {
    CTreeCtrlView &view = *tree.GetWnd();
    HTREEITEM item = tree.GetRootItem();
    for (std::size_t i = 0; i < path.size(); ++i) {
        HTREEITEM parent = item;
        if (!WaitFor([&] { return (item = FindTag(tree, parent, path[i])) != nullptr; }, 10000)) {
#ifdef CVDESK_ARTEFACT_DIR
            // The screen as the X run left it, for the test's artefacts.
            if (RealX())
                view.GetWidget()->screen()->grabWindow(0).save(QString::fromStdString(
                    (fs::path(CVDESK_ARTEFACT_DIR) / ("x_failed_search_" + cvplat::Utf16ToUtf8(path[i]) + ".png"))
                        .string()));
#endif
            FAIL() << "no " << cvplat::Utf16ToUtf8(path[i]) << " in the search tree";
        }
        if (i + 1 < path.size()) {
            if (!(tree.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED))
                Click(view.GetTreeView()->viewport(), desktest::ButtonOf(view, item));
        } else {
            Click(view.GetTreeView()->viewport(), desktest::LabelOf(view, item));
        }
        QCoreApplication::processEvents();
    }
}

// The main window's menu command, picked as the menu bar sends it; in the X run with clicks on the menu's
// title and on the command.
inline void PickMenu(QMainWindow *window, const std::u16string &menu, const std::u16string &command) {
    QMenuBar *bar = window->menuBar();
    for (QAction *top : bar->actions())
        if (top->menu() && top->text() == QString::fromStdU16String(menu))
            for (QAction *action : top->menu()->actions())
                if (action->text() == QString::fromStdU16String(command)) {
                    if (RealX()) {
                        QMenu *popup = top->menu();
                        Click(bar, bar->actionGeometry(top).center());
                        ASSERT_TRUE(WaitFor([&] { return popup->isVisible(); })) << "the menu opens";
                        Click(popup, popup->actionGeometry(action).center());
                    } else {
                        action->trigger();
                    }
                    QCoreApplication::processEvents();
                    return;
                }
    FAIL() << "no menu command " << cvplat::Utf16ToUtf8(command);
}

// The Library pane shown: offscreen as the frame's command shows it, in the X run with View > Library
// when it is not showing.
inline void ShowLibrary(QMainWindow *window, desktest::ProgramRun &run) {
    if (!RealX()) {
        desktest::ShowLibraryPane(run.frame, run.doc);
        return;
    }
    if (!run.doc.m_pFolderView || !run.doc.m_pFolderView->GetWidget()->isVisible())
        PickMenu(window, u"&View", u"&Library");
    ASSERT_TRUE(WaitFor([&] { return run.doc.m_pFolderView && run.doc.m_pFolderView->GetWidget()->isVisible(); }))
        << "the Library pane shows";
}

// Whether every picture in the strip has its thumbnail (a song keeps its note and gets none). The strip's
// loader thread changes its items: they are read under its lock.
inline bool PicturesDrawn(CThumbsListCtrl &strip) {
    CSingleLock lock(&strip.m_itemLock, TRUE);
    for (int i = 0; i < strip.GetFileCount(); ++i)
        if (const CThumbItemData *item = strip.GetThumbItem(i);
            !item->m_path.ends_with(u".mp3") && item->m_thumbWidth <= 0)
            return false;
    return true;
}

// The names of the thumbstrip's files, sorted, once the strip shows the expected ones, with the pictures'
// thumbnails where asked (or when the wait runs out).
inline std::vector<std::string> StripFiles(CThumbsListCtrl &strip, const std::vector<std::string> &expected,
                                           bool thumbnails = true) {
    const auto names = [&strip] {
        CSingleLock lock(&strip.m_itemLock, TRUE);
        std::vector<std::string> found;
        for (int i = 0; i < strip.GetFileCount(); ++i)
            found.push_back(fs::path(cvplat::Utf16ToUtf8(strip.GetThumbItem(i)->m_path)).filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    WaitFor([&] { return names() == expected && (!thumbnails || PicturesDrawn(strip)); });
    QCoreApplication::processEvents();
    return names();
}

// Search mode; in the Search pane's structured tree the user opens the branches down to Seven and to City
// and clicks each, which chooses them in the All section. The files the thumbstrip then shows.
inline std::vector<std::string> SearchSevenAndCity(QMainWindow *window, CCorvaneDoc &doc,
                                                   const std::vector<std::string> &expected) {
    ClickToolButton(window, "Search");
    if (!WaitFor([&] { return doc.m_pWhackSearchView && doc.m_pWhackSearchView->GetWidget()->isVisible(); })) {
        ADD_FAILURE() << "no Search pane";
        return {};
    }
    CWhackSearchView &pane = *doc.m_pWhackSearchView;
    ClickToolButton(window, "Structured");
    EXPECT_EQ(pane.GetMode(), CWhackSearchView::kModeStructured);
    CTagTreeCtrl &tree = pane.GetAdvancedSearch().GetTree();
    ChooseInSearch(tree, {u"Structured Framework", u"Quality", u"Out of Ten", u"Seven"});
    ChooseInSearch(tree, {u"IPTC Core", u"Creator's Contact Info", u"City"});
    if (!doc.m_pThumbnailView) {
        ADD_FAILURE() << "no thumbstrip";
        return {};
    }
    return StripFiles(doc.m_pThumbnailView->m_wndThumbsList, expected);
}

// The shown, in-use button of the tag-button search's pool whose caption is the name, with or without its
// count after it.
inline CSearchButton *WhackButton(CSearchWhack &whack, int pool, const std::u16string &name) {
    for (const auto &button : whack.GetPool(pool))
        if (button->m_bInUse && button->GetWidget()->isVisible()) {
            const std::u16string caption = button->GetWindowText();
            if (caption == name || caption.starts_with(name + u" ("))
                return button.get();
        }
    return nullptr;
}

// Tag-button mode: the user presses the path's buttons in the palette one after another; each branch opens
// its tab with its children, and the last, a tag, is chosen in the All section.
inline void PressInPalette(CSearchWhack &whack, const std::vector<std::u16string> &path) {
    for (const std::u16string &name : path) {
        CSearchButton *button = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (button = WhackButton(whack, CSearchWhack::kPalette, name)) != nullptr; }))
            << "the palette shows " << cvplat::Utf16ToUtf8(name) << "; it shows: " << [&whack] {
                   std::string shown;
                   for (const auto &b : whack.GetPool(CSearchWhack::kPalette))
                       if (b->m_bInUse)
                           shown += cvplat::Utf16ToUtf8(b->GetWindowText()) +
                                    (b->GetWidget()->isVisible() ? "; " : " (hidden); ");
                   return shown;
               }();
        QWidget *w = button->GetWidget();
        Hover(w, w->rect().center());
        Click(w, w->rect().center());
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(WaitFor([&] { return WhackButton(whack, 1, path.back()) != nullptr; }))
        << cvplat::Utf16ToUtf8(path.back()) << " is chosen in All";
}

// The same search made with tag buttons: a new search, and from the Home tab the user presses Seven and
// City in the palette (City's value left open in its dialog, which is answered with Ok). The files the strip
// then shows.
inline std::vector<std::string> SearchSevenAndCityByButtons(QMainWindow *window, CCorvaneDoc &doc,
                                                            const std::vector<std::string> &expected) {
    CWhackSearchView &pane = *doc.m_pWhackSearchView;
    ClickToolButton(window, "TAP");
    EXPECT_EQ(pane.GetMode(), CWhackSearchView::kModeTagButtons);
    CSearchWhack &whack = pane.GetSearchWhack();
    // New Search lets go of the structured search's choices, which would otherwise be pressed off again.
    ClickToolButton(window, "New");
    EXPECT_TRUE(WaitFor([&] { return whack.GetSectionButtons().empty(); })) << "New Search empties the sections";
    const auto home = [&whack] {
        RECT rect{};
        ASSERT_TRUE(whack.GetTabCtrl().GetItemRect(0, &rect));
        Click(whack.GetTabCtrl().GetWidget(), QPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2));
        QCoreApplication::processEvents();
    };
    home();
    PressInPalette(whack, {u"Structured Framework", u"Quality", u"Out of Ten", u"Seven"});
    // As a user does, the next press comes once the strip shows the first one's result.
    CThumbsListCtrl &strip = doc.m_pThumbnailView->m_wndThumbsList;
    EXPECT_TRUE(WaitFor([&] { return strip.m_loading == 0 && strip.GetFileCount() > 0; })) << "Seven finds files";
    home();
    AnswerWith(QStringLiteral("Ok"));
    PressInPalette(whack, {u"IPTC Core", u"Creator's Contact Info", u"City"});
    for (const char16_t *name : {u"Seven", u"City"}) {
        CSearchButton *chosen = WhackButton(whack, 1, name);
        EXPECT_TRUE(chosen && chosen->GetToggleState()) << cvplat::Utf16ToUtf8(name) << " shows toggled in All";
    }
    const std::vector<std::string> found = StripFiles(doc.m_pThumbnailView->m_wndThumbsList, expected);
    if (found != expected) {
        // What the search was and what it said, for a run that cannot be watched.
        std::string sections;
        for (int pool = 1; pool <= CSearchWhack::kQualifierPool; ++pool)
            for (const auto &button : whack.GetPool(pool))
                if (button->m_bInUse)
                    sections += cvplat::Utf16ToUtf8(button->GetWindowText()) + " [" + std::to_string(pool) +
                                (button->GetToggleState() ? ", on" : ", off") +
                                (button->m_constraint ? ", " + cvplat::Utf16ToUtf8(button->m_constraint->text) : "") +
                                "]; ";
        ADD_FAILURE() << "the sections: " << sections << "the strip: \""
                      << cvplat::Utf16ToUtf8(doc.m_pThumbnailView->m_strStatusText) << "\", "
                      << cvplat::Utf16ToUtf8(doc.m_pThumbnailView->m_strCaption) << ", loading " << strip.m_loading
                      << ", loaders " << strip.LoadersRunning();
    }
    return found;
}

// The folder dialog answered with Return, which chooses the folder it opened at; a second Return when the
// first only went into the folder.
inline void ChooseOpenedFolder() {
    if (!RealX()) {
        desktest::ChooseFolderByKeys({});
        return;
    }
    QWidget *modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    auto *edit = modal->findChild<QLineEdit *>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(WaitFor([&] { return edit->hasFocus(); })) << "the folder dialog has the keyboard";
    Key(edit, Qt::Key_Return);
    if (!WaitFor([&] { return QApplication::activeModalWidget() != modal; }, 3000))
        Key(edit, Qt::Key_Return);
}

// Add Folder on the Library pane; the folder dialog, opened at the folder, is answered as the user does.
// The pane, or none when it did not show.
inline CFolderView *ClickAddFolder(QMainWindow *window, desktest::ProgramRun &run, const fs::path &folder) {
    ShowLibrary(window, run);
    CFolderView *library = run.doc.m_pFolderView;
    if (!library) {
        ADD_FAILURE() << "no Library pane";
        return nullptr;
    }
    SetCfgText("LastFolderAdded", cvplat::Utf8ToUtf16(folder.string()));
    // The X run's click reaches the program later than a timer set now would run: its answer waits for
    // the dialog.
    if (RealX())
        OnNextDialog([](QWidget *) { ChooseOpenedFolder(); });
    else
        cvtest::Soon([] { ChooseOpenedFolder(); });
    if (RealX()) {
        CXTPToolBar *bar = desktest::LibraryBar(library);
        QAction *action = bar ? bar->FindButton(CFolderView::ID_ADD_LIBRARY_FOLDER) : nullptr;
        QToolButton *button = nullptr;
        for (QToolButton *candidate : bar ? bar->GetToolBar()->findChildren<QToolButton *>() : QList<QToolButton *>{})
            if (action && candidate->defaultAction() == action)
                button = candidate;
        if (!button) {
            ADD_FAILURE() << "no Add Folder button";
            return nullptr;
        }
        Click(button, button->rect().center());
    } else {
        desktest::ClickLibraryButton(library, CFolderView::ID_ADD_LIBRARY_FOLDER);
    }
    return library;
}

// Whether the scan is over and the Library lists the one folder with the number of files.
inline bool ListsOneFolder(CFolderView &library, const std::string &files) {
    CFolderListCtrl &rows = library.GetFolderList();
    return !library.IsScanning() && rows.GetItemCount() == 1 &&
           cvplat::Utf16ToUtf8(rows.GetItemText(0, kColFiles)) == files;
}

// A click on the Library's first folder row, which shows the folder in the thumbstrip.
inline void ClickFirstFolder(CFolderView &library) {
    QTableView *table = library.GetFolderList().GetTableView();
    ASSERT_NE(table, nullptr);
    Click(table->viewport(), table->visualRect(table->model()->index(0, 0)).center());
}

// Manage Tags: in the All Tags tree the user selects Quality and Creator's Contact Info and puts each into
// the TagSet with the space bar.
inline void PutQualityAndContactInfoInTagSet(QMainWindow *window, CCorvaneDoc &doc) {
    ClickToolButton(window, "Manage Tags");
    ASSERT_TRUE(WaitFor([&] { return doc.m_pTagTreeView && doc.m_pTagTreeView->GetWidget()->isVisible(); }));
    CTagTreeCtrl &allTags = doc.m_pTagTreeView->m_tree;
    for (const auto &[vocabulary, node] :
         {std::pair<std::u16string, std::u16string>{u"Structured Framework", u"Quality"},
          {u"IPTC Core", u"Creator's Contact Info"}})
        PutInTagSet(allTags, vocabulary, node);
    QCoreApplication::processEvents();
}

// Once the focus picture is the named one: a press of Seven on the Quality tab (with the modifier keys
// held) and of City, with the value typed, on the Creator's Contact Info tab; both reach the picture's tags.
inline void TapSevenAndCity(CCorvaneDoc &doc, CTabView &tap, CPictureView &preview, const std::string &name,
                            Qt::KeyboardModifiers sevenMods = {}) {
    ASSERT_TRUE(WaitFor([&] { return cvplat::Utf16ToUtf8(preview.GetFocusFile()).ends_with(name); })) << name;
    ClickTab(tap, u"Quality");
    PressTapButton(tap, u"Seven", sevenMods);
    CTreeCtrl *fileTree = doc.GetFocusFileTree();
    ASSERT_NE(fileTree, nullptr);
    ASSERT_TRUE(WaitFor([&] { return desktest::FindText(*fileTree, fileTree->GetRootItem(), u"Seven") != nullptr; }))
        << "the press reaches the picture's tags";
    if (sevenMods & Qt::ControlModifier) {
        EXPECT_EQ(tap.m_nCtrlState, 1) << "the press counts as one with Ctrl";
    }
    ClickTab(tap, u"Creator's Contact Info");
    AnswerParameter(u"Lisbon");
    PressTapButton(tap, u"City");
    ASSERT_TRUE(WaitFor([&] {
        return desktest::FindText(*fileTree, fileTree->GetRootItem(), u"City=\"Lisbon\"") != nullptr;
    })) << "the typed value reaches the picture's tags";
}

// --- A new user's way in: the set-up wizard of the first start -------------------------------------------

// Hands the next modal dialog other than the one open now, once it shows, to the answer.
inline void OnNextDialogOver(QWidget *open, std::function<void(QWidget *)> answer) {
    auto *poll = new QTimer(QApplication::instance());
    QObject::connect(poll, &QTimer::timeout, [poll, open, answer = std::move(answer)] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog || dialog == open)
            return;
        poll->stop();
        poll->deleteLater();
        answer(dialog);
    });
    poll->start(10);
}

// A click into the edit, where the user then types; the edit then holds the text.
inline void TypeInto(CEdit &edit, const QString &text) {
    QLineEdit *line = edit.GetEdit();
    Click(line, line->rect().center());
    Type(line, text);
    EXPECT_TRUE(WaitFor([&] { return line->text() == text; }, 10000)) << "typed: " << line->text().toStdString();
}

// A click on the box of a check box or radio button, where the style draws it.
inline void ClickBox(CButton &button) {
    QAbstractButton *box = button.GetButton();
    Click(box, QPoint(8, box->height() / 2));
}

inline void ClickWizardButton(CCVWizardSheet &sheet, QWizard::WizardButton which) {
    QAbstractButton *button = sheet.GetWizard()->button(which);
    ASSERT_TRUE(button && button->isVisible() && button->isEnabled()) << "wizard button " << int(which);
    Click(button, button->rect().center());
    QCoreApplication::processEvents();
}

// The fake forum's answers for a new identity, user9: not registered at first, registered on request, then
// active once the user has followed the mail's link; user9 has published nothing.
inline void ForumForANewUser() {
    // The forum's certificate authority is trusted before the program's start makes the web session for
    // this machine, as it does before the window shows.
    webtest::FakeForum &forum = webtest::SharedForum();
    std::string disk, adapter;
    CCorvaneDoc::GetMachineIdentifier(disk, adapter);
    CCvWebUser::GetInstance(CCorvaneDoc::FormatMachineIdentifier(disk, adapter).c_str());
    CCvWebApp::SetForumBaseUrl(forum.Base() + "forum/");
    CCvWebApp::SetWebSiteUrl(forum.Base() + "site/");
    forum.ClearRequests();
    forum.SetReplies(
        {{"/forum/login.php",
          {webtest::Reply("<html><CVERROR ERRORCODE=\"CVBB_CORVANE_ID_NOT_REGISTERED\" /></html>"),
           webtest::Reply("<html><SID>S-9</SID><email>u9@example.org</email><user_id>9</user_id></html>")}},
         {"/forum/profile.php", {webtest::Reply("<html><success></html>")}},
         {"/forum/cvxml/list.php", {webtest::Reply("<xml_list></xml_list>")}},
         {"/forum/cvxml/load.php", {webtest::Reply("<payload></payload>")}}});
}

// The set-up wizard, once it shows, as a new user goes through it: the introduction; "I need to create a
// free Corvane ID"; user9 registered; the activation confirmed; the default vocabulary as proposed; "Start
// Scanning a Folder" with the chooser, opened at the folder, answered as Add Folder's; Finish once the
// Library lists the folder's files. Every page is pictured through shot(n); a message box or a question on
// the way fails the step. done becomes true at the end.
inline void GoThroughTheWizard(const fs::path &folder, std::function<void(QWidget *, int)> shot, bool &done) {
    OnNextDialog([folder, shot, &done](QWidget *dialog) {
        auto *sheet = dynamic_cast<CCVWizardSheet *>(CWnd::FromWidget(dialog));
        if (!sheet) {
            ADD_FAILURE() << "the first dialog is not the wizard: " << dialog->windowTitle().toStdString();
            dialog->close();
            return;
        }
        std::vector<std::u16string> boxes;
        cvgui::SetMessageBoxHook([&boxes](std::u16string_view, std::u16string_view text, UINT) {
            boxes.emplace_back(text);
            return IDOK;
        });
        QWidget *window = sheet->GetWidget();
        // A question on the way fails the step and is answered No, rather than waiting for an answer.
        QTimer questions;
        QObject::connect(&questions, &QTimer::timeout, [window] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *ask =
                    modal && modal != window ? dynamic_cast<CConfirmChangesDlg *>(CWnd::FromWidget(modal)) : nullptr) {
                ADD_FAILURE() << "asked: " << cvplat::Utf16ToUtf8(ask->m_strTitle) << ": "
                              << cvplat::Utf16ToUtf8(ask->m_strQuestion);
                ask->EndDialog(IDCANCEL);
            }
        });
        questions.start(50);
        const auto page = [&](int index) { return WaitFor([&] { return sheet->GetActiveIndex() == index; }, 10000); };
        [&] {
            if (RealX()) {
                ASSERT_TRUE(WaitFor([&] { return window->isActiveWindow(); })) << "the wizard has the keyboard";
            }
            ASSERT_TRUE(page(0));
            shot(window, 1);
            ClickWizardButton(*sheet, QWizard::NextButton);
            ASSERT_TRUE(page(1));
            ClickBox(sheet->m_page12.m_wndNeedId);
            EXPECT_EQ(sheet->m_page12.m_wndNeedId.GetCheck(), BST_CHECKED);
            shot(window, 2);
            ClickWizardButton(*sheet, QWizard::NextButton);
            ASSERT_TRUE(page(2));
            CCvWizardPage2 &identity = sheet->m_page2;
            TypeInto(identity.m_wndUserId, "user9");
            TypeInto(identity.m_wndPassword, "Sesame-42x");
            TypeInto(identity.m_wndRetype, "Sesame-42x");
            TypeInto(identity.m_wndEmail, "u9@example.org");
            shot(window, 3);
            ClickWizardButton(*sheet, QWizard::NextButton);
            ASSERT_TRUE(page(3)) << "user9 is registered";
            ASSERT_EQ(sheet->m_bAwaitingActivation, 1);
            shot(window, 4);
            QAbstractButton *activated = sheet->m_page4.m_wndActivated.GetButton();
            Click(activated, activated->rect().center());
            ASSERT_TRUE(WaitFor([&] { return (sheet->GetWizardButtons() & PSWIZB_NEXT) != 0; }))
                << "the login finds user9 active";
            shot(window, 5);
            ClickWizardButton(*sheet, QWizard::NextButton);
            ASSERT_TRUE(page(4));
            EXPECT_EQ(sheet->m_page10.m_wndId.GetWindowText(), u"user9_personal");
            shot(window, 6);
            ClickWizardButton(*sheet, QWizard::NextButton);
            ASSERT_TRUE(page(5)) << "the default vocabulary is made";
            shot(window, 7);
            // The chooser opens at the folder last added, as Add Folder's does, and Return takes it.
            SetCfgText("LastFolderAdded", cvplat::Utf8ToUtf16(folder.string()));
            OnNextDialogOver(window, [](QWidget *) { ChooseOpenedFolder(); });
            QAbstractButton *scan = sheet->m_page9.m_wndScanFolder.GetButton();
            Click(scan, scan->rect().center());
            CCorvaneDoc *doc = sheet->m_pDoc;
            ASSERT_TRUE(WaitFor([&] { return doc->m_pFolderView && ListsOneFolder(*doc->m_pFolderView, "6"); }))
                << "the scan lists the folder";
            ASSERT_TRUE(WaitFor([&] { return sheet->m_page9.m_wndScanFolder.IsWindowEnabled() != FALSE; }));
            shot(window, 8);
            ClickWizardButton(*sheet, QWizard::FinishButton);
        }();
        EXPECT_TRUE(boxes.empty()) << cvplat::Utf16ToUtf8(boxes.empty() ? u"" : boxes[0]);
        cvgui::SetMessageBoxHook({});
        if (dialog == QApplication::activeModalWidget() && sheet->GetWidget()->isVisible())
            sheet->EndDialog(IDCANCEL);
        done = true;
    });
}

} // namespace journey
