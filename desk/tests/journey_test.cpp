// A user's first ten minutes in the real program, driven only through what a user touches: the set-up
// wizard of the first start (a new identity against the fake forum, the first folder scanned), the
// Library pane, a click on the folder, the mode buttons, the All Tags tree, the TAP's buttons and
// Done, the Search pane's tree, File > Exit and a second start. Each step leaves a picture of the main
// window in artefacts/. The same journey runs a second time on a virtual X server with every gesture sent
// as real input (CV_JOURNEY_REAL_X=1, see journey_input.h); that run also checks what only a real window
// system shows (thumbnails drawn on the screen, a check box ticked by a click, the All Tags tree's height)
// and leaves pictures of the whole screen, named x_*.png.
#include "journey_steps.h"

#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/tree_presentation.h"
#include "shell/corvane_app.h"

#include <QScreen>

#include <cstdlib>

namespace {

namespace fs = std::filesystem;

using namespace journey;

void Shot(QWidget *window, const std::string &name) {
    fs::create_directories(CVDESK_ARTEFACT_DIR);
    QCoreApplication::processEvents();
    const QPixmap picture = RealX() ? window->screen()->grabWindow(0) : window->grab();
    const fs::path file = fs::path(CVDESK_ARTEFACT_DIR) / ((RealX() ? "x_" : "") + name);
    EXPECT_TRUE(picture.save(QString::fromStdString(file.string())));
}

// The main window where a user sees it; in the X run at a place and size of its own, raised and holding the
// keyboard before the first gesture.
void Place(QMainWindow *window) {
    if (!RealX()) {
        window->resize(1400, 900);
        return;
    }
    window->setGeometry(40, 40, 1400, 900);
    window->show();
    window->raise();
    window->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return window->isActiveWindow() && window->geometry() == QRect(40, 40, 1400, 900); }))
        << "the window is mapped where it was put and has the keyboard";
}

// Whether the strip's first cells show their files' pictures on the screen, by the colour in the middle of
// each picture against the same place in the file; the loading mark's colours are far from these.
bool CellsShowTheirPictures(CThumbsListCtrl &strip, const fs::path &folder, int cells) {
    QWidget *viewport = strip.GridWidget()->viewport();
    const QImage screen = viewport->screen()->grabWindow(0).toImage();
    for (int i = 0; i < cells; ++i) {
        std::u16string path;
        {
            CSingleLock lock(&strip.m_itemLock, TRUE);
            if (i >= strip.GetFileCount())
                return false;
            path = strip.GetThumbItem(i)->m_path;
        }
        const QImage file(QString::fromStdU16String(path));
        if (file.isNull() || fs::path(cvplat::Utf16ToUtf8(path)).parent_path() != folder)
            return false;
        const RECT cell = ThumbCellRect(strip.Metrics(), i);
        const QPoint middle = viewport->mapToGlobal(
            QPoint((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2 - strip.m_scrollPos));
        const QColor shown = screen.pixelColor(middle), expected = file.pixelColor(file.width() / 2, file.height() / 2);
        if (std::abs(shown.red() - expected.red()) > 48 || std::abs(shown.green() - expected.green()) > 48 ||
            std::abs(shown.blue() - expected.blue()) > 48)
            return false;
    }
    return true;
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

class Journey : public ::testing::Test {
protected:
    desktest::Sandbox sandbox_{desktest::Sandbox::kFirstRun};
    cvtest::TempDir root_{"journey"};
};

TEST_F(Journey, AddAFolderTagTwoPicturesAndFindThemAgainAfterARestart) {
    if (RealX()) {
        // The X run is asked for by name: without its platform or its tools it fails, never skips.
        ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
        ASSERT_TRUE(cvtest::HaveTool("xdotool")) << "xdotool is needed";
    }
    if (!desktest::HaveImageTools())
        GTEST_SKIP() << "convert and exiftool are needed";
    for (const char *tool : {"sox", "lame", "id3v2"})
        if (!cvtest::HaveTool(tool))
            GTEST_SKIP() << tool << " is needed for the song";
    desktest::ForgetLibraryFolders();
    const Pictures pictures(root_.path() / "trip");

    // 1. The first start shows the window and then the set-up wizard, a new user's way in: a new identity,
    // user9, registered and activated at the fake forum, the proposed default vocabulary, and the scan of
    // the folder typed into the chooser; Finish once it is scanned.
    // The program's start opens the settings file of the user data folder.
    ASSERT_EQ(g_UserCfg.Open(sandbox_.LogFolder().parent_path() / "cvdesk.ini"), 0);
    ForumForANewUser();
    bool wizardDone = false;
    GoThroughTheWizard(
        pictures.folder,
        [](QWidget *wizard, int page) { Shot(wizard, "journey_1_wizard_" + std::to_string(page) + ".png"); },
        wizardDone);
    std::optional<desktest::ProgramRun> run;
    run.emplace(true);
    ASSERT_TRUE(WaitFor([&] { return wizardDone; })) << "the wizard comes and is gone through";
    auto *window = qobject_cast<QMainWindow *>(run->frame.GetWidget());
    ASSERT_NE(window, nullptr);
    Place(window);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitFor([&] { return window->isVisible(); }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(run->doc.m_nRunWizard, 0);
    {
        // The default vocabulary is user9's own, and the settings remember the wizard and the identity.
        const std::uint32_t personal =
            CvDbs_GetRoot((std::string(reinterpret_cast<const char *>(run->doc.m_AdditionalUserNames.keys[0])) +
                           "user9_personal_01_001.cvtv")
                              .c_str());
        EXPECT_NE(personal, 0u);
        const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(20);
        const perTreenode *node = attractor && attractor->keyword ? CvDbu_GetTS(attractor->keyword) : nullptr;
        EXPECT_TRUE(node && node->root == personal) << "attractor 20 is on user9_personal";
        const cvtest::RunResult ini =
            cvtest::RunPython("import re,sys\n"
                              "for line in open(sys.argv[1], encoding='utf-8'):\n"
                              "    m = re.match(r'^(RunWizard|AdditionalUserName)\\s+(.*)$', line.rstrip('\\r\\n'))\n"
                              "    if m: print(m.group(1) + '=' + m.group(2).strip('\"').split(',')[0])\n",
                              {(sandbox_.LogFolder().parent_path() / "cvdesk.ini").string()});
        EXPECT_NE(ini.out.find("RunWizard=0\n"), std::string::npos) << ini.out;
        EXPECT_NE(ini.out.find("AdditionalUserName=user9\n"), std::string::npos) << ini.out;
    }
    Shot(window, "journey_1_first_start.png");

    // 2. The Library pane lists the folder that the wizard's scan found, with its six files.
    ShowLibrary(window, *run);
    ASSERT_NE(run->doc.m_pFolderView, nullptr);
    CFolderView *library = run->doc.m_pFolderView;
    CFolderListCtrl &rows = library->GetFolderList();
    ASSERT_TRUE(WaitFor([&] { return ListsOneFolder(*library, "6"); })) << rows.GetItemCount() << " rows";
    QCoreApplication::processEvents();
    Shot(window, "journey_2_folder_added.png");

    // 3. A click on the folder shows its six pictures in the thumbstrip; a click on the first picture
    // opens it in the Preview pane.
    ClickFirstFolder(*library);
    ASSERT_TRUE(WaitFor([&] { return run->doc.m_pThumbnailView != nullptr; }));
    CThumbsListCtrl &strip = run->doc.m_pThumbnailView->m_wndThumbsList;
    // Every cell gets its thumbnail.
    const std::vector<std::string> all = {"photo1.jpg", "photo2.jpg", "photo3.jpg",
                                          "photo4.jpg", "poster.png", "scan.tif"};
    ASSERT_EQ(StripFiles(strip, all), all);
    if (RealX()) {
        EXPECT_TRUE(WaitFor([&] { return CellsShowTheirPictures(strip, pictures.folder, 3); }))
            << "the strip's cells show their pictures on the screen";
    }
    // A Ctrl+click adds the third picture to the selection; plain clicks on the second and the first leave
    // each alone again.
    const auto clickCell = [&](int index, Qt::KeyboardModifiers mods) {
        const RECT cell = ThumbCellRect(strip.Metrics(), index);
        Click(strip.GridWidget()->viewport(),
              QPoint((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2 - strip.m_scrollPos), Qt::LeftButton,
              mods);
    };
    clickCell(2, Qt::ControlModifier);
    EXPECT_TRUE(WaitFor([&] { return strip.GetSelectedCount() == 2 && strip.IsItemSelected(2); }, 10000))
        << strip.GetSelectedCount() << " selected after a Ctrl+click";
    for (int index : {1, 0}) {
        clickCell(index, Qt::NoModifier);
        EXPECT_TRUE(WaitFor([&] { return strip.GetSelectedCount() == 1 && strip.IsItemSelected(index); }, 10000))
            << strip.GetSelectedCount() << " selected after a click on " << index;
    }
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
    PutQualityAndContactInfoInTagSet(window, run->doc);
    ASSERT_FALSE(HasFatalFailure());
    QCoreApplication::processEvents();
    {
        // A click on a label selects its tag; a Ctrl+click on another adds it to the selection.
        CTagTreeCtrl &allTags = run->doc.m_pTagTreeView->m_tree;
        CTreeCtrlView &view = *allTags.GetWnd();
        HTREEITEM quality = desktest::FindText(allTags, allTags.GetRootItem(), u"Quality");
        HTREEITEM contact = desktest::FindText(allTags, allTags.GetRootItem(), u"Creator's Contact Info");
        ASSERT_TRUE(quality && contact);
        Click(view.GetTreeView()->viewport(), desktest::LabelOf(view, quality));
        Click(view.GetTreeView()->viewport(), desktest::LabelOf(view, contact), Qt::LeftButton, Qt::ControlModifier);
        EXPECT_TRUE(WaitFor([&] { return allTags.CountSelectedItems() == 2; }, 10000))
            << allTags.CountSelectedItems() << " tags selected after a Ctrl+click";
    }
    if (RealX()) {
        // Manage Tags gives the All Tags tree room to browse the vocabularies.
        const int treeHeight = run->doc.m_pTagTreeView->m_tree.GetWnd()->GetTreeView()->viewport()->height();
        EXPECT_GE(treeHeight * 10, window->height() * 4)
            << "the All Tags tree is " << treeHeight << " pixels high in a window of " << window->height();
    }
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
        return slot.path == first && !shown.isNull() && qRed(shown.pixel(shown.width() / 2, shown.height() / 10)) < 100;
    })) << "the Preview shows the first picture";
    EXPECT_EQ(TabCaptions(tap), (std::vector<std::u16string>{u"Quality", u"Creator's Contact Info", u"Summary Tab"}));

    // A press of Seven on the Quality tab and of City, with the value typed, on the Creator's Contact Info tab
    // tag the focus picture; Done hands it to the writer and moves the focus to the next picture, which gets
    // the same tags.
    // The first press of Seven is a Ctrl+click: the TAP hears the Ctrl its click had and stays on the tab.
    for (const char *name : {"photo1.jpg", "photo2.jpg"}) {
        SCOPED_TRACE(name);
        const bool first = std::string(name) == "photo1.jpg";
        TapSevenAndCity(run->doc, tap, preview, name, first ? Qt::ControlModifier : Qt::NoModifier);
        ASSERT_FALSE(HasFatalFailure());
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

    // The picture that came with keywords from another program, tagged the same way, keeps them; the user's
    // tag joins them through the personal vocabulary the wizard made.
    {
        const RECT cell = ThumbCellRect(strip.Metrics(), 3);
        Click(strip.GridWidget()->viewport(),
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
        EXPECT_EQ(Tool({"exiftool", "-s3", "-sep", ",", "-XMP-dc:Subject", file}), "Quality/Seven,Harbour,Boats\n");
        EXPECT_EQ(Tool({"exiftool", "-s3", "-sep", ",", "-IPTC:Keywords", file}), "Quality/Seven,Harbour,Boats\n");
    }

    // 6. The search for Seven and City in the Search pane lists the two pictures.
    const std::vector<std::string> tagged = {"photo1.jpg", "photo2.jpg"};
    EXPECT_EQ(SearchSevenAndCity(window, run->doc, tagged), tagged);
    Shot(window, "journey_6_search.png");
    // The same search with tag buttons, as most users search (Quality, pressed on the way to Seven, is chosen
    // too, and changes nothing here).
    EXPECT_EQ(SearchSevenAndCityByButtons(window, run->doc, tagged), tagged);
    Shot(window, "journey_6_tag_buttons.png");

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
    ShowLibrary(window, *run);
    ClickFirstFolder(*library);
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
    Click(strip.GridWidget()->viewport(),
          QPoint((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2 - strip.m_scrollPos));
    ASSERT_TRUE(WaitFor([&] {
        return run->doc.m_pPictureView && run->doc.m_pPictureView->GetFocusFile() == cvplat::Utf8ToUtf16(song.string());
    }));
    ClickTab(tap, u"Quality");
    PressTapButton(tap, u"Seven");
    CTreeCtrl *songTree = run->doc.GetFocusFileTree();
    ASSERT_NE(songTree, nullptr);
    ASSERT_TRUE(WaitFor([&] { return desktest::FindText(*songTree, songTree->GetRootItem(), u"Seven") != nullptr; }));
    // The song is the strip's last file: Done finds no next one, says so, and the user presses OK.
    std::u16string told;
    cvgui::SetMessageBoxHook([&told](std::u16string_view, std::u16string_view text, UINT) {
        told = text;
        return IDOK;
    });
    PressDone(run->frame);
    ASSERT_TRUE(WaitFor([&] { return !told.empty(); })) << "no word that the strip is done";
    cvgui::SetMessageBoxHook({});
    EXPECT_EQ(told, u"There are no more files in the thumbstrip.");
    ASSERT_TRUE(WaitFor([&] {
        return Tool({"id3v2", "-l", song.string()}).find("Seven") != std::string::npos;
    })) << Tool({"id3v2", "-l", song.string()});
    const std::string frames = Tool({"id3v2", "-l", song.string()});
    EXPECT_NE(frames.find("COMM"), std::string::npos) << frames;
    EXPECT_NE(frames.find("TIT2 (Title/songname/content description): Harbour Song"), std::string::npos) << frames;
    // The strip, loaded again when Music was turned on, draws the pictures' thumbnails once more; the song
    // keeps its note.
    EXPECT_TRUE(WaitFor([&] { return PicturesDrawn(strip); }));
    Shot(window, "journey_7_song.png");

    // 8. File > Exit closes the program. Started again on the same profile, it still knows the six files its
    // scan found (the song came later, when the folder was shown again), and the same search finds the same
    // two pictures.
    PickMenu(window, u"&File", u"E&xit");
    ASSERT_TRUE(WaitFor([&] { return run->frame.GetSafeHwnd() == nullptr; }));
    run->app.ExitInstance();
    run.reset();
    // A start as the user's: the finished wizard does not come again.
    run.emplace(true);
    window = qobject_cast<QMainWindow *>(run->frame.GetWidget());
    ASSERT_NE(window, nullptr);
    Place(window);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitFor([&] { return window->isVisible(); }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ShowLibrary(window, *run);
    ASSERT_NE(run->doc.m_pFolderView, nullptr);
    CFolderListCtrl &rowsAgain = run->doc.m_pFolderView->GetFolderList();
    ASSERT_TRUE(WaitFor([&] {
        return rowsAgain.GetItemCount() == 1 && cvplat::Utf16ToUtf8(rowsAgain.GetItemText(0, kColFiles)) == "6";
    })) << rowsAgain.GetItemCount()
        << " rows, " << cvplat::Utf16ToUtf8(rowsAgain.GetItemText(0, kColFiles)) << " files";
    EXPECT_EQ(SearchSevenAndCity(window, run->doc, tagged), tagged);
    Shot(window, "journey_8_restarted.png");
}

} // namespace
