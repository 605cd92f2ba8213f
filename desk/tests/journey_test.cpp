// A user's first ten minutes in the real program, driven only through what a user touches: the Library
// pane's Add Folder, a click on the folder, the mode buttons, the All Tags tree, the TAP's buttons and
// Done, the Search pane's tree, File > Exit and a second start. Each step leaves a picture of the main
// window in artefacts/.
#include "library_fixture.h"
#include "running_frame.h"
#include "tagging_fixture.h"
#include "tree_view_items.h"

#include "controls/tag_button.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "library/folder_rows.h"
#include "library/folder_view.h"
#include "metadata/advanced_search.h"
#include "metadata/whack_search_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/child_frm.h"
#include "tagging/tabview.h"
#include "tagtrees/tag_tree_view.h"


#include "cvtest/gui.h"
#include "cvtest/support.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QTest>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The journey's waits cover a folder scan and a batch of file writes on a loaded machine.
bool WaitFor(const std::function<bool()> &done, int ms = 60000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

void Shot(QWidget *window, const std::string &name) {
    fs::create_directories(CVDESK_ARTEFACT_DIR);
    EXPECT_TRUE(window->grab().save(QString::fromStdString((fs::path(CVDESK_ARTEFACT_DIR) / name).string())));
}

std::string Tool(const std::vector<std::string> &argv) {
    const cvtest::RunResult r = cvtest::Run(argv);
    EXPECT_EQ(r.exitCode, 0) << argv[0];
    return r.out;
}

// The folder a new user adds: four dated JPEGs (one already carrying keywords from another program), a PNG
// and a TIFF.
struct Pictures {
    explicit Pictures(const fs::path &folder) : folder(folder) {
        fs::create_directories(folder);
        const char *colours[] = {"teal", "orange", "purple", "olive"};
        for (int i = 0; i < 4; ++i) {
            const fs::path file = folder / ("photo" + std::to_string(i + 1) + ".jpg");
            Tool({"convert", "-size", "320x240", std::string("gradient:") + colours[i] + "-white", file.string()});
            Tool({"exiftool", "-q", "-overwrite_original",
                  "-EXIF:DateTimeOriginal=2024:05:0" + std::to_string(i + 1) + " 10:00:00", file.string()});
        }
        Tool({"exiftool", "-q", "-overwrite_original", "-IPTC:Keywords=Harbour", "-IPTC:Keywords=Boats",
              "-XMP-dc:Subject=Harbour", "-XMP-dc:Subject=Boats", (folder / "photo4.jpg").string()});
        Tool({"convert", "-size", "320x240", "gradient:red-yellow", (folder / "poster.png").string()});
        Tool({"convert", "-size", "320x240", "gradient:blue-green", (folder / "scan.tif").string()});
    }
    fs::path folder;
};

// A click on the main window's tool button with the text, as the user gives it.
void ClickToolButton(QMainWindow *window, const QString &text) {
    for (QToolButton *button : window->findChildren<QToolButton *>())
        if (button->text() == text && button->isVisible()) {
            QTest::mouseClick(button, Qt::LeftButton);
            QCoreApplication::processEvents();
            return;
        }
    FAIL() << "no visible button " << text.toStdString();
}

// Selects the node below the vocabulary in the All Tags tree with a click and puts it into the TagSet
// with the space bar, as the pane's hint tells a new user.
void PutInTagSet(CTagTreeCtrl &allTags, const std::u16string &vocabulary, const std::u16string &node) {
    HTREEITEM parent = desktest::FindText(allTags, allTags.GetRootItem(), vocabulary);
    ASSERT_NE(parent, nullptr) << cvplat::Utf16ToUtf8(vocabulary);
    allTags.Expand(parent, TVE_EXPAND);
    QCoreApplication::processEvents();
    HTREEITEM item = desktest::FindText(allTags, allTags.GetChildItem(parent), node);
    ASSERT_NE(item, nullptr) << cvplat::Utf16ToUtf8(node);
    CTreeCtrlView &view = *allTags.GetWnd();
    QTest::mouseClick(view.GetTreeView()->viewport(), Qt::LeftButton, {}, desktest::PointOf(view, item));
    QCoreApplication::processEvents();
    QTest::keyClick(view.GetTreeView(), Qt::Key_Space);
    QCoreApplication::processEvents();
    EXPECT_EQ(allTags.GetItemState(item, TVIS_STATEIMAGEMASK) >> 12, 2u) << "checked: " << cvplat::Utf16ToUtf8(node);
}

std::vector<std::u16string> TabCaptions(CTabView &tap) {
    std::vector<std::u16string> captions;
    for (int i = 0; i < tap.m_tabs.GetItemCount(); ++i)
        captions.push_back(tap.m_tabs.GetItemText(i));
    return captions;
}

void ClickTab(CTabView &tap, const std::u16string &caption) {
    for (int i = 0; i < tap.m_tabs.GetItemCount(); ++i)
        if (tap.m_tabs.GetItemText(i) == caption) {
            RECT rect{};
            ASSERT_TRUE(tap.m_tabs.GetItemRect(i, &rect));
            QTest::mouseClick(tap.m_tabs.GetWidget(), Qt::LeftButton, {},
                              QPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2));
            QCoreApplication::processEvents();
            return;
        }
    FAIL() << "no tab " << cvplat::Utf16ToUtf8(caption);
}

// The mouse comes to rest on the shown button with the caption and clicks it.
void PressTapButton(CTabView &tap, const std::u16string &caption) {
    for (int i = 0; i < CTabView::kPoolSize; ++i)
        if (CTagButton *b = tap.GetButton(i); b && b->GetWindowText() == caption && b->GetWidget()->isVisible()) {
            QWidget *w = b->GetWidget();
            desktest::Hover(w, w->rect().center());
            QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
            QCoreApplication::processEvents();
            return;
        }
    FAIL() << "no button " << cvplat::Utf16ToUtf8(caption);
}

// The TAP pane's Done button (command 33127, captioned Apply).
void PressDone(CMainFrame &frame) {
    auto *host = dynamic_cast<CChildFrm *>(frame.GetPaneHost(kPaneTapInterface));
    ASSERT_NE(host, nullptr);
    for (QToolButton *b : host->GetToolBar()->GetToolBar()->findChildren<QToolButton *>())
        if (b->defaultAction() && cvgui::CommandIdOf(b->defaultAction()) == 33127u) {
            QTest::mouseClick(b, Qt::LeftButton);
            QCoreApplication::processEvents();
            return;
        }
    FAIL() << "no Done button";
}

// Hands the next modal dialog, once it shows, to the answer.
void OnNextDialog(std::function<void(QWidget *)> answer) {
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

QPushButton *ButtonOf(QWidget *dialog, const QString &caption) {
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        if (b->text().remove(u'&') == caption)
            return b;
    ADD_FAILURE() << "no button " << caption.toStdString() << " in " << dialog->windowTitle().toStdString();
    return nullptr;
}

// The next modal dialog answered with a click on the button.
void AnswerWith(const QString &caption) {
    OnNextDialog([caption](QWidget *dialog) {
        if (QPushButton *button = ButtonOf(dialog, caption))
            QTest::mouseClick(button, Qt::LeftButton);
        else
            dialog->close();
    });
}

// The next modal dialog, a parameter's value, answered as the user does: the value typed into its box and
// Ok pressed.
void AnswerParameter(const std::u16string &value) {
    OnNextDialog([value](QWidget *dialog) {
        auto *box = dialog->findChild<QComboBox *>();
        QPushButton *ok = ButtonOf(dialog, QStringLiteral("Ok"));
        if (!box || !box->lineEdit() || !ok) {
            ADD_FAILURE() << "no value box in " << dialog->windowTitle().toStdString();
            dialog->close();
            return;
        }
        QTest::keyClicks(box->lineEdit(), QString::fromStdU16String(value));
        QTest::mouseClick(ok, Qt::LeftButton);
    });
}

// The item below `from` whose label is the tag's name, with or without the search's count after it.
HTREEITEM FindTag(CTreeCtrl &tree, HTREEITEM from, const std::u16string &name) {
    for (HTREEITEM item = tree.GetChildItem(from); item; item = tree.GetNextSiblingItem(item)) {
        const std::u16string text = tree.GetItemText(item);
        if (text == name || text.starts_with(name + u" ("))
            return item;
    }
    return nullptr;
}

// Opens the search tree's branches along the path with clicks on their expand buttons and clicks the last
// tag's label, which chooses it in the current section.
void ChooseInSearch(CTagTreeCtrl &tree, const std::vector<std::u16string> &path) {
    CTreeCtrlView &view = *tree.GetWnd();
    HTREEITEM item = tree.GetRootItem();
    for (std::size_t i = 0; i < path.size(); ++i) {
        HTREEITEM parent = item;
        ASSERT_TRUE(WaitFor([&] { return (item = FindTag(tree, parent, path[i])) != nullptr; }, 10000))
            << "no " << cvplat::Utf16ToUtf8(path[i]) << " in the search tree";
        if (i + 1 < path.size()) {
            if (!(tree.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED))
                QTest::mouseClick(view.GetTreeView()->viewport(), Qt::LeftButton, {}, desktest::ButtonOf(view, item));
        } else {
            QTest::mouseClick(view.GetTreeView()->viewport(), Qt::LeftButton, {}, desktest::LabelOf(view, item));
        }
        QCoreApplication::processEvents();
    }
}

// The main window's menu command, picked as the menu bar sends it.
void PickMenu(QMainWindow *window, const std::u16string &menu, const std::u16string &command) {
    for (QAction *top : window->menuBar()->actions())
        if (top->menu() && top->text() == QString::fromStdU16String(menu))
            for (QAction *action : top->menu()->actions())
                if (action->text() == QString::fromStdU16String(command)) {
                    action->trigger();
                    QCoreApplication::processEvents();
                    return;
                }
    FAIL() << "no menu command " << cvplat::Utf16ToUtf8(command);
}

// The names of the thumbstrip's files, sorted, once the strip shows the expected ones, with their thumbnails
// where asked (or when the wait runs out). The strip's loader thread changes its items: they are read under its lock.
std::vector<std::string> StripFiles(CThumbsListCtrl &strip, const std::vector<std::string> &expected,
                                    bool thumbnails = true) {
    const auto names = [&strip, thumbnails](bool *drawn) {
        CSingleLock lock(&strip.m_itemLock, TRUE);
        std::vector<std::string> found;
        *drawn = true;
        for (int i = 0; i < strip.GetFileCount(); ++i) {
            const CThumbItemData *item = strip.GetThumbItem(i);
            found.push_back(fs::path(cvplat::Utf16ToUtf8(item->m_path)).filename().string());
            *drawn = *drawn && (!thumbnails || item->m_thumbWidth > 0);
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    bool drawn = false;
    WaitFor([&] { return names(&drawn) == expected && drawn; });
    QCoreApplication::processEvents();
    return names(&drawn);
}

// Search mode; in the Search pane's structured tree the user opens the branches down to Seven and to City
// and clicks each, which chooses them in the All section. The files the thumbstrip then shows.
std::vector<std::string> SearchSevenAndCity(QMainWindow *window, CCorvaneDoc &doc,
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

class Journey : public ::testing::Test {
protected:
    desktest::Sandbox sandbox_{desktest::Sandbox::kFirstRun};
    cvtest::TempDir root_{"journey"};
};

TEST_F(Journey, AddAFolderTagTwoPicturesAndFindThemAgainAfterARestart) {
    if (!desktest::HaveImageTools())
        GTEST_SKIP() << "convert and exiftool are needed";
    for (const char *tool : {"sox", "lame", "id3v2"})
        if (!cvtest::HaveTool(tool))
            GTEST_SKIP() << tool << " is needed for the song";
    desktest::ForgetLibraryFolders();
    const Pictures pictures(root_.path() / "trip");

    std::optional<desktest::ProgramRun> run;
    run.emplace();
    auto *window = qobject_cast<QMainWindow *>(run->frame.GetWidget());
    ASSERT_NE(window, nullptr);
    window->resize(1400, 900);

    // 1. The first start shows the window and no error list.
    ASSERT_TRUE(WaitFor([&] { return window->isVisible(); }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    Shot(window, "journey_1_first_start.png");

    // 2. Add Folder on the Library pane: the scan lists the folder with its six files.
    desktest::ShowLibraryPane(run->frame, run->doc);
    CFolderView *library = run->doc.m_pFolderView;
    ASSERT_NE(library, nullptr);
    SetCfgText("LastFolderAdded", cvplat::Utf8ToUtf16(pictures.folder.string()));
    cvtest::Soon([] { desktest::ChooseFolderByKeys({}); });
    desktest::ClickLibraryButton(library, CFolderView::ID_ADD_LIBRARY_FOLDER);
    CFolderListCtrl &rows = library->GetFolderList();
    ASSERT_TRUE(WaitFor([&] {
        return !library->IsScanning() && rows.GetItemCount() == 1 &&
               cvplat::Utf16ToUtf8(rows.GetItemText(0, kColFiles)) == "6";
    })) << rows.GetItemCount() << " rows";
    QCoreApplication::processEvents();
    Shot(window, "journey_2_folder_added.png");

    // 3. A click on the folder shows its six pictures in the thumbstrip; a click on the first picture
    // opens it in the Preview pane.
    QTableView *table = rows.GetTableView();
    ASSERT_NE(table, nullptr);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 0)).center());
    ASSERT_TRUE(WaitFor([&] { return run->doc.m_pThumbnailView != nullptr; }));
    CThumbsListCtrl &strip = run->doc.m_pThumbnailView->m_wndThumbsList;
    // Every cell gets its thumbnail.
    const std::vector<std::string> all = {"photo1.jpg", "photo2.jpg", "photo3.jpg",
                                          "photo4.jpg", "poster.png", "scan.tif"};
    ASSERT_EQ(StripFiles(strip, all), all);
    Shot(window, "journey_3_strip.png");

    // The Single tag mode's button lays the panes out for one picture at a time: the Preview shows the
    // strip's first picture.
    ClickToolButton(window, "Single");
    ASSERT_TRUE(WaitFor([&] { return run->doc.m_pPictureView && run->doc.m_pPictureView->GetWidget()->isVisible(); }));
    CPictureView &preview = *run->doc.m_pPictureView;
    const std::u16string first = strip.GetThumbItem(0)->m_path;
    ASSERT_TRUE(WaitFor([&] {
        return preview.m_focusSlot >= 0 && preview.m_slots[static_cast<std::size_t>(preview.m_focusSlot)].path == first;
    })) << cvplat::Utf16ToUtf8(first);
    QCoreApplication::processEvents();
    Shot(window, "journey_3_preview.png");

    // 4. Tags from the shipped vocabularies: in Manage Tags the user selects two nodes of the All Tags tree
    // and puts each into the TagSet with the space bar; back in Selective Tag the TAP shows their tabs.
    std::map<std::string, std::string> digests;
    for (const auto &entry : fs::directory_iterator(pictures.folder))
        digests[entry.path().filename().string()] = Tool({"sha1sum", entry.path().string()}).substr(0, 40);
    const std::string pixels1 = Tool({"convert", (pictures.folder / "photo1.jpg").string(), "-format", "%#", "info:"});
    const std::string pixels2 = Tool({"convert", (pictures.folder / "photo2.jpg").string(), "-format", "%#", "info:"});
    ClickToolButton(window, "Manage Tags");
    ASSERT_TRUE(WaitFor([&] { return run->doc.m_pTagTreeView && run->doc.m_pTagTreeView->GetWidget()->isVisible(); }));
    CTagTreeCtrl &allTags = run->doc.m_pTagTreeView->m_tree;
    for (const auto &[vocabulary, node] : {std::pair<std::u16string, std::u16string>{u"Structured Framework", u"Quality"},
                                           {u"IPTC Core", u"Creator's Contact Info"}})
        PutInTagSet(allTags, vocabulary, node);
    QCoreApplication::processEvents();
    Shot(window, "journey_4_tag_set.png");

    ClickToolButton(window, "Selective");
    ASSERT_TRUE(WaitFor([&] { return run->doc.m_pTabView && run->doc.m_pTabView->GetWidget()->isVisible(); }));
    CTabView &tap = *run->doc.m_pTabView;
    // Selective Tag opens the strip's first picture again, its pixels and not the empty pane's picture: near
    // the top the teal gradient, where the default picture leaves the pane's grey.
    ASSERT_TRUE(WaitFor([&] {
        if (preview.m_focusSlot < 0)
            return false;
        CPictureCtrl &slot = preview.m_slots[static_cast<std::size_t>(preview.m_focusSlot)];
        const QImage shown = slot.GetWidget()->grab().toImage();
        return slot.path == first && !shown.isNull() &&
               qRed(shown.pixel(shown.width() / 2, shown.height() / 10)) < 100;
    })) << "the Preview shows the first picture";
    EXPECT_EQ(TabCaptions(tap), (std::vector<std::u16string>{u"Quality", u"Creator's Contact Info", u"Summary Tab"}));

    // A press of Seven on the Quality tab and of City, with the value typed, on the Creator's Contact Info tab
    // tag the focus picture; Done hands it to the writer and moves the focus to the next picture, which gets
    // the same tags.
    for (const char *name : {"photo1.jpg", "photo2.jpg"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(WaitFor([&] { return cvplat::Utf16ToUtf8(preview.GetFocusFile()).ends_with(name); }));
        ClickTab(tap, u"Quality");
        PressTapButton(tap, u"Seven");
        CTreeCtrl *fileTree = run->doc.GetFocusFileTree();
        ASSERT_NE(fileTree, nullptr);
        ASSERT_TRUE(WaitFor([&] { return desktest::FindText(*fileTree, fileTree->GetRootItem(), u"Seven") != nullptr; }))
            << "the press reaches the picture's tags";
        // City asks for its value: the user types it and presses Ok.
        ClickTab(tap, u"Creator's Contact Info");
        AnswerParameter(u"Lisbon");
        PressTapButton(tap, u"City");
        ASSERT_TRUE(WaitFor([&] {
            return desktest::FindText(*fileTree, fileTree->GetRootItem(), u"City=\"Lisbon\"") != nullptr;
        })) << "the typed value reaches the picture's tags";
        if (std::string(name) == "photo1.jpg")
            Shot(window, "journey_4_tapped.png");
        PressDone(run->frame);
    }

    // 5. The writer puts the tags into both files; the other files and the pictures' pixels stay as they were.
    ASSERT_TRUE(WaitFor([&] { return run->doc.m_nPendingMetadataJobs == 0 && preview.GetFocusFile() != first; }));
    ASSERT_TRUE(WaitFor([&] {
        return Tool({"exiftool", "-s3", "-XMP-cv:all", (pictures.folder / "photo2.jpg").string()}).find("Seven") !=
               std::string::npos;
    })) << "the writer finishes";
    for (const char *name : {"photo1.jpg", "photo2.jpg"}) {
        const std::string file = (pictures.folder / name).string();
        EXPECT_NE(Tool({"exiftool", "-s3", "-XMP-cv:all", file}).find("Seven"), std::string::npos) << name;
        EXPECT_EQ(Tool({"exiftool", "-s3", "-XMP-iptcCore:CreatorCity", file}), "Lisbon\n") << name;
    }
    EXPECT_EQ(Tool({"convert", (pictures.folder / "photo1.jpg").string(), "-format", "%#", "info:"}), pixels1);
    EXPECT_EQ(Tool({"convert", (pictures.folder / "photo2.jpg").string(), "-format", "%#", "info:"}), pixels2);
    for (const char *name : {"photo3.jpg", "photo4.jpg", "poster.png", "scan.tif"})
        EXPECT_EQ(Tool({"sha1sum", (pictures.folder / name).string()}).substr(0, 40), digests[name]) << name;
    Shot(window, "journey_5_written.png");

    // The picture that came with keywords from another program, tagged the same way, keeps them.
    {
        const RECT cell = ThumbCellRect(strip.Metrics(), 3);
        QTest::mouseClick(strip.GridWidget()->viewport(), Qt::LeftButton, {},
                          QPoint((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2 - strip.m_scrollPos));
        ASSERT_TRUE(WaitFor([&] { return cvplat::Utf16ToUtf8(preview.GetFocusFile()).ends_with("photo4.jpg"); }));
        ClickTab(tap, u"Quality");
        PressTapButton(tap, u"Seven");
        CTreeCtrl *fileTree = run->doc.GetFocusFileTree();
        ASSERT_TRUE(
            WaitFor([&] { return desktest::FindText(*fileTree, fileTree->GetRootItem(), u"Seven") != nullptr; }));
        PressDone(run->frame);
        const std::string file = (pictures.folder / "photo4.jpg").string();
        ASSERT_TRUE(WaitFor([&] {
            return Tool({"exiftool", "-s3", "-XMP-cv:all", file}).find("Seven") != std::string::npos;
        })) << "the writer finishes";
        EXPECT_EQ(Tool({"exiftool", "-s3", "-sep", ",", "-XMP-dc:Subject", file}), "Harbour,Boats\n");
        EXPECT_EQ(Tool({"exiftool", "-s3", "-sep", ",", "-IPTC:Keywords", file}), "Harbour,Boats\n");
    }

    // 6. The search for Seven and City in the Search pane lists the two pictures.
    const std::vector<std::string> tagged = {"photo1.jpg", "photo2.jpg"};
    EXPECT_EQ(SearchSevenAndCity(window, run->doc, tagged), tagged);
    Shot(window, "journey_6_search.png");

    // 7. A song joins the folder: a click on the folder shows it in the strip; Seven tapped into it and Done
    // write the program's own comment frame, and the song keeps the title it came with.
    const fs::path wav = root_.path() / "tone.wav", song = pictures.folder / "song.mp3";
    Tool({"sox", "-n", "-r", "44100", "-c", "1", wav.string(), "synth", "0.5", "sine", "440"});
    Tool({"lame", "--quiet", wav.string(), song.string()});
    Tool({"id3v2", "--TIT2", "Harbour Song", song.string()});
    // Music is a kind the program offers to try: the Music filter button asks, and the user tries it.
    AnswerWith(QStringLiteral("Try it"));
    ClickToolButton(window, "Music");
    ASSERT_TRUE(WaitFor([&] { return run->doc.m_bManageMusic != 0; }));
    desktest::ShowLibraryPane(run->frame, run->doc);
    QTableView *folders = rows.GetTableView();
    QTest::mouseClick(folders->viewport(), Qt::LeftButton, {},
                      folders->visualRect(folders->model()->index(0, 0)).center());
    std::vector<std::string> withSong = all;
    withSong.push_back("song.mp3");
    std::sort(withSong.begin(), withSong.end());
    ASSERT_EQ(StripFiles(strip, withSong, false), withSong);

    ClickToolButton(window, "Selective");
    int songIndex = -1;
    {
        CSingleLock lock(&strip.m_itemLock, TRUE);
        for (int i = 0; i < strip.GetFileCount(); ++i)
            if (strip.GetThumbItem(i)->m_path == cvplat::Utf8ToUtf16(song.string()))
                songIndex = i;
    }
    ASSERT_GE(songIndex, 0);
    const RECT cell = ThumbCellRect(strip.Metrics(), songIndex);
    QTest::mouseClick(strip.GridWidget()->viewport(), Qt::LeftButton, {},
                      QPoint((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2 - strip.m_scrollPos));
    ASSERT_TRUE(WaitFor([&] { return run->doc.m_pPictureView && run->doc.m_pPictureView->GetFocusFile() ==
                                                                    cvplat::Utf8ToUtf16(song.string()); }));
    ClickTab(tap, u"Quality");
    PressTapButton(tap, u"Seven");
    CTreeCtrl *songTree = run->doc.GetFocusFileTree();
    ASSERT_NE(songTree, nullptr);
    ASSERT_TRUE(WaitFor([&] { return desktest::FindText(*songTree, songTree->GetRootItem(), u"Seven") != nullptr; }));
    PressDone(run->frame);
    ASSERT_TRUE(WaitFor([&] { return Tool({"id3v2", "-l", song.string()}).find("Seven") != std::string::npos; }))
        << Tool({"id3v2", "-l", song.string()});
    const std::string frames = Tool({"id3v2", "-l", song.string()});
    EXPECT_NE(frames.find("COMM"), std::string::npos) << frames;
    EXPECT_NE(frames.find("TIT2 (Title/songname/content description): Harbour Song"), std::string::npos) << frames;
    Shot(window, "journey_7_song.png");

    // 8. File > Exit closes the program. Started again on the same profile, it still knows the folder's six
    // files, and the same search finds the same two pictures.
    PickMenu(window, u"&File", u"E&xit");
    ASSERT_TRUE(WaitFor([&] { return run->frame.GetSafeHwnd() == nullptr; }));
    run->app.ExitInstance();
    run.reset();
    run.emplace();
    window = qobject_cast<QMainWindow *>(run->frame.GetWidget());
    ASSERT_NE(window, nullptr);
    window->resize(1400, 900);
    ASSERT_TRUE(WaitFor([&] { return window->isVisible(); }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    desktest::ShowLibraryPane(run->frame, run->doc);
    ASSERT_NE(run->doc.m_pFolderView, nullptr);
    CFolderListCtrl &rowsAgain = run->doc.m_pFolderView->GetFolderList();
    ASSERT_TRUE(WaitFor([&] {
        return rowsAgain.GetItemCount() == 1 && cvplat::Utf16ToUtf8(rowsAgain.GetItemText(0, kColFiles)) == "6";
    })) << rowsAgain.GetItemCount() << " rows, " << cvplat::Utf16ToUtf8(rowsAgain.GetItemText(0, kColFiles)) << " files";
    EXPECT_EQ(SearchSevenAndCity(window, run->doc, tagged), tagged);
    Shot(window, "journey_8_restarted.png");
}

} // namespace
