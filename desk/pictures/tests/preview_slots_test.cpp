// The Preview pane's slots in the running program: reading the next strip file ahead, busy and broken
// files, opening the focus file from its slot or directly, pictures turned upright by their orientation,
// music in the player over its beat picture with the play cursor, and the default picture of an empty
// strip.
#include "changed_pixels.h"
#include "cvmarkup/compartments.h"
#include "cvplatform/files.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/media_fakes.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvtest/file_modes.h"
#include "cvtest/gui.h"
#include "image_texts.h"
#include "metadata/file_compartments.h"
#include "metadata/meta_data_view.h"
#include "metadata/metadata_tree_view.h"
#include "picture_fixtures.h"
#include "pictures/music_picture.h"
#include "pictures/picture_view.h"
#include "pictures/preload_thread.h"
#include "pictures/thumbnail_view.h"
#include "running_frame.h"
#include "tagtrees/tree_items.h"
#include "tree_view_items.h"

#include <QDockWidget>
#include <QPainter>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using desktest::FindText;
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

std::u16string U(const fs::path &p) {
    return cvplat::Utf8ToUtf16(p.string());
}

// The texts of the items below `item`, depth first.
void CollectTexts(CTreeCtrl &tree, HTREEITEM item, std::vector<std::u16string> &out) {
    for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child)) {
        out.push_back(tree.GetItemText(child));
        CollectTexts(tree, child, out);
    }
}

bool TreeHasText(CTreeCtrl &tree, const std::u16string &text) {
    std::vector<std::u16string> texts;
    if (HTREEITEM root = tree.GetRootItem()) {
        texts.push_back(tree.GetItemText(root));
        CollectTexts(tree, root, texts);
    }
    for (const std::u16string &t : texts)
        if (t.find(text) != std::u16string::npos)
            return true;
    return false;
}

class PreviewSlots : public desktest::RunningFrame {
protected:
    void SetUp() override {
        CMediaPlayer::SetPlayerFactory([this](QWidget *) {
            auto fake = std::make_unique<cvgui::FakeMediaPlayer>();
            fake_ = fake.get();
            return fake;
        });
        doc_.m_strInstallFolder = cvplat::Utf8ToUtf16(CV_INSTALL_DIR);
        RunningFrame::SetUp();
        ASSERT_TRUE(dir_.ok());
        Window()->resize(1200, 800);
        frame_.OnShowPane(kPaneThumbStrip);
        frame_.OnShowPane(kPaneEmbeddedTagsTree);
        frame_.OnShowPane(kPanePreview);
        ASSERT_TRUE(cvtest::SpinUntil(
            [&] { return doc_.m_pPictureView && doc_.m_pMetadataTreeView && doc_.m_pThumbnailView; }));
        view_ = doc_.m_pPictureView;
        strip_ = &doc_.m_pThumbnailView->m_wndThumbsList;
        doc_.m_pThumbsList = strip_;
        doc_.m_nWorkMode = kModeKardle;
        // The program's start made the read-ahead thread and its trees.
        trees_ = doc_.m_pPreLoadThread;
        ASSERT_NE(trees_, nullptr);
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            messages_.emplace_back(text);
            return IDOK;
        });
    }
    void TearDown() override {
        ReleaseReadAhead();
        doc_.ForgetPreloadJobs();
        view_->m_waitForLoad = nullptr;
        cvgui::SetMessageBoxHook({});
        RunningFrame::TearDown();
        CMediaPlayer::SetPlayerFactory({});
    }
    // Keeps the read-ahead thread busy with a slot of the test's own, whose mutex the test holds: what is
    // queued after it waits until ReleaseReadAhead.
    void HoldReadAhead() {
        held_ = std::make_unique<CSingleLock>(&blocker_.slotMutex, TRUE);
        blocker_.stripIndex = -99;
        doc_.PushPreloadJob(&blocker_);
        doc_.m_QueueEventRa.Set();
        ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.FindPreloadJob(-99) == nullptr; }));
    }
    void ReleaseReadAhead() { held_.reset(); }
    fs::path Jpeg(const std::string &name, const std::string &colour, std::vector<std::string> tags = {}) {
        const fs::path file = dir_.path() / "strip" / name;
        fs::create_directories(file.parent_path());
        EXPECT_EQ(cvtest::Run({"convert", "-size", "64x48", "xc:" + colour, file.string()}).exitCode, 0);
        if (!tags.empty()) {
            std::vector<std::string> args{"exiftool", "-q", "-overwrite_original"};
            args.insert(args.end(), tags.begin(), tags.end());
            args.push_back(file.string());
            EXPECT_EQ(cvtest::Run(args).exitCode, 0);
        }
        return file;
    }
    void LoadStrip(int n) {
        strip_->LoadFromFolder(U(dir_.path() / "strip"), -1, 0, 0, 0, 0, CThumbnailView::kLatestTime, 0);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return strip_->GetFileCount() == n && strip_->m_loading == 0; }));
        QCoreApplication::processEvents();
    }
    int IndexOf(const fs::path &file) {
        for (int i = 0; i < strip_->GetFileCount(); ++i)
            if (strip_->GetThumbItem(i)->m_path == U(file))
                return i;
        return -1;
    }
    int QueuedJobs() {
        int n = 0;
        while (doc_.PopPreloadJob()) {
            doc_.EndPreloadJob();
            ++n;
        }
        return n;
    }
    QDockWidget *PaneDock() {
        QWidget *w = view_->GetWidget();
        while (w && !qobject_cast<QDockWidget *>(w))
            w = w->parentWidget();
        return qobject_cast<QDockWidget *>(w);
    }
    // The pane docked alone at the right at 800 x 600, where it draws its own caption (a floating pane's
    // caption is the window system's, which a grab leaves out); the window's size sets the pane's.
    void DockPaneAlone() {
        QDockWidget *dock = PaneDock();
        ASSERT_NE(dock, nullptr);
        for (QDockWidget *other : Window()->findChildren<QDockWidget *>())
            if (other != dock)
                other->hide();
        for (QToolBar *bar : Window()->findChildren<QToolBar *>())
            if (!dock->isAncestorOf(bar))
                bar->hide();
        Window()->statusBar()->hide();
        Window()->setMinimumSize(0, 0);
        dock->setFloating(false);
        Window()->addDockWidget(Qt::RightDockWidgetArea, dock);
        dock->show();
        QCoreApplication::processEvents();
        QWidget *pane = view_->GetWidget();
        for (int i = 0; i < 6 && pane->size() != QSize(800, 600); ++i) {
            Window()->resize(Window()->size() + QSize(800, 600) - pane->size());
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(pane->size(), QSize(800, 600));
    }
    // The pane with its caption and bar, written to artefacts/.
    void SavePanePicture(const char *name) {
        fs::create_directories(kArtefacts);
        EXPECT_TRUE(PaneDock()->grab().toImage().save(QString::fromStdString((kArtefacts / name).string())));
    }
    CMetadataTreeCtrl *ReadAheadTree(int slot) { return trees_->GetTree(CPictureView::kFirstReadAheadTree + slot); }
    CMetadataTreeCtrl *PaneTree(int slot) {
        return doc_.m_pMetadataTreeView->GetTree(CPictureView::kFirstPaneTree + slot);
    }
    // Opens the strip item as the ThumbStrip pane does for a click on it.
    void OpenItem(int index) {
        strip_->SetItemSelection(index, 0, LVIS_SELECTED | LVIS_FOCUSED, 1);
        view_->m_focusIndex = index;
        view_->OpenFocusItem();
        QCoreApplication::processEvents();
    }

    cvtest::TempDir dir_{"cvslots"};
    CPictureView *view_ = nullptr;
    CThumbsListCtrl *strip_ = nullptr;
    CPreLoadThread *trees_ = nullptr;
    cvgui::FakeMediaPlayer *fake_ = nullptr;
    CPictureCtrl blocker_;
    std::unique_ptr<CSingleLock> held_;
    std::vector<std::u16string> messages_;
};

TEST_F(PreviewSlots, ReadingAheadFillsTheNextSlotOnceAndSkipsTheEndAndVanishedFiles) {
    for (const char *name : {"file0.jpg", "file1.jpg", "file2.jpg"})
        Jpeg(name, "green", {"-XMP-dc:Subject=Lighthouse"});
    LoadStrip(3);
    const fs::path last(strip_->GetThumbItem(2)->m_path);
    const std::u16string second = strip_->GetThumbItem(1)->m_name;
    view_->m_focusSlot = 0;
    view_->m_focusIndex = 0;

    // While the read-ahead is busy the job stays queued: the same index and path twice queue once.
    HoldReadAhead();
    view_->ReadAheadFile(1);
    view_->ReadAheadFile(1);
    EXPECT_EQ(QueuedJobs(), 1);
    view_->m_slots[1].path.clear();
    ReleaseReadAhead();

    view_->ReadAheadFile(1);
    doc_.m_QueueEventRa.Set();
    CPictureCtrl *slot = view_->WaitForSlot(1);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->slotNumber, 1);
    EXPECT_EQ(slot->loaded, 1);
    EXPECT_EQ(slot->loadState, 2);
    EXPECT_EQ(slot->width, 64);
    EXPECT_EQ(slot->height, 48);
    ASSERT_NE(slot->compartments[CV_COMPARTMENT_XMP], nullptr);
    EXPECT_NE(std::string(slot->compartments[CV_COMPARTMENT_XMP]).find("Lighthouse"), std::string::npos);
    EXPECT_NE(slot->compartments[CV_COMPARTMENT_STAT], nullptr);
    CMetadataTreeCtrl *tree = ReadAheadTree(1);
    ASSERT_NE(tree->GetRootItem(), nullptr);
    EXPECT_EQ(tree->GetItemText(tree->GetRootItem()), second);
    EXPECT_TRUE(TreeHasText(*tree, u"Lighthouse"));
    HoldReadAhead();

    // With the focus on the last item the target slot is emptied and nothing is queued.
    view_->m_focusIndex = 2;
    view_->m_slots[1].path = u"/somewhere/else.jpg";
    view_->ReadAheadFile(1);
    EXPECT_TRUE(view_->m_slots[1].path.empty());
    EXPECT_EQ(QueuedJobs(), 0);

    // A file deleted after it entered the strip is not read ahead, and not made again.
    view_->m_focusIndex = 1;
    fs::remove(last);
    view_->ReadAheadFile(1);
    EXPECT_EQ(QueuedJobs(), 0);
    EXPECT_FALSE(fs::exists(last));
}

TEST_F(PreviewSlots, ABusyFileEndsFailedAfterItsRetriesAndWakesTheWaitingFocusLoad) {
    const fs::path file = Jpeg("busy.jpg", "red");
    LoadStrip(1);
    // The strip's thumbnail is made first: its reader would wait on the busy file too, and its pauses are
    // not the read-ahead's.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return strip_->GetThumbItem(0)->m_thumbWidth > 0; }));
    pictest::CountingClock clock;
    cvplat::FileGate::SimulateInUse(file, 1000, ERROR_SHARING_VIOLATION);
    CPictureCtrl &slot = view_->m_slots[2];
    {
        CSingleLock hold(&slot.slotMutex, TRUE);
        slot.path = U(file);
        slot.stripIndex = 0;
        slot.imageId = strip_->GetThumbItem(0)->m_imageId;
        slot.fileType = CPictureView::kPictureKind;
        doc_.PushPreloadJob(&slot);
    }
    doc_.m_QueueEventRa.Set();
    // The GUI thread's wait ends with the failed load, not after a time-out.
    EXPECT_EQ(view_->WaitForSlot(0), &slot);
    cvplat::FileGate::SimulateInUse(file, 0, 0);
    EXPECT_EQ(slot.loadState, 3);
    EXPECT_EQ(slot.loaded, 0);
    EXPECT_EQ(std::count(clock.pauses.begin(), clock.pauses.end(), std::chrono::milliseconds(1000)), 3)
        << "three one-second pauses beyond the opener's own";
}

TEST_F(PreviewSlots, AnUndecodablePictureStillBecomesALoadedSlotAfterTheMessage) {
    // Music that the strip takes for a picture: the metadata opens, the picture does not decode.
    const fs::path song = dir_.path() / "strip" / "song.mp3";
    fs::create_directories(song.parent_path());
    ASSERT_TRUE(pictest::MakeToneMp3(song, 0.2));
    CPictureCtrl &slot = view_->m_slots[3];
    {
        CSingleLock hold(&slot.slotMutex, TRUE);
        slot.path = U(song);
        slot.stripIndex = 4;
        slot.fileType = CPictureView::kPictureKind;
        doc_.PushPreloadJob(&slot);
    }
    doc_.m_QueueEventRa.Set();
    ASSERT_EQ(view_->WaitForSlot(4), &slot);

    EXPECT_EQ(slot.loaded, 1);
    EXPECT_EQ(slot.loadState, 2);
    EXPECT_NE(slot.compartments[CV_COMPARTMENT_STAT], nullptr);
    ASSERT_TRUE(cvtest::SpinUntil([&] {
        QCoreApplication::processEvents();
        return !messages_.empty();
    }));
    EXPECT_EQ(messages_, std::vector<std::u16string>{u"Failed to preload the file: " + U(song)});
}

TEST_F(PreviewSlots, AReadAheadFileOpensAtOnceTurnedUprightWithItsTreeAndTags) {
    Jpeg("a0.jpg", "red");
    // Four coloured quarters show which way the picture was turned.
    const fs::path turned = dir_.path() / "strip" / "a1.jpg";
    ASSERT_TRUE(pictest::MakeQuarters(turned, 64, 48));
    ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Subject=Lighthouse",
                           "-EXIF:Orientation#=6", turned.string()})
                  .exitCode,
              0);
    const fs::path upside = Jpeg("a2.jpg", "blue", {"-EXIF:Orientation#=3"});
    LoadStrip(3);
    int waits = 0;
    view_->m_waitForLoad = [&](cvplat::Event &event, DWORD timeout) {
        ++waits;
        return event.Wait(timeout);
    };
    // The file is read ahead as it is after the one before it (the strip's order is the folder's).
    const int next = IndexOf(turned);
    view_->m_focusIndex = next - 1;
    view_->ReadAheadFile(1);
    doc_.m_QueueEventRa.Set();
    CPictureCtrl *ahead = view_->WaitForSlot(next);
    ASSERT_NE(ahead, nullptr);
    ASSERT_EQ(ahead->loaded, 1);

    waits = 0;
    OpenItem(next);
    EXPECT_EQ(waits, 0) << "a read-ahead hit neither waits nor shows the wait cursor";
    EXPECT_EQ(&view_->FocusSlotState(), ahead);
    EXPECT_EQ(view_->m_focusPath, U(turned));
    EXPECT_EQ(ahead->picture.m_quarterTurns, 1) << "orientation 6 turns a quarter clockwise";
    EXPECT_EQ(ahead->modified, 1);
    CMetadataTreeCtrl *pane = PaneTree(view_->m_focusSlot);
    ASSERT_NE(pane->GetRootItem(), nullptr);
    EXPECT_EQ(pane->GetItemText(pane->GetRootItem()), u"a1.jpg");
    EXPECT_TRUE(TreeHasText(*pane, u"Lighthouse"));
    HTREEITEM orientation = doc_.m_pMetadataTreeView->AnnotateCompartmentKeyword(
        2, "Orientation", CPictureView::kFirstPaneTree + view_->m_focusSlot);
    ASSERT_NE(orientation, nullptr);
    EXPECT_EQ(pane->GetItemText(orientation), u"1");
    const std::uint32_t dc = CvDbs_GetRoot("http://purl.org/dc/elements/1.1/");
    const std::uint32_t subject = CvDbE_LookUpKeyword("subject", dc, CV_LOOKUP_UNDER, 3, 1);
    EXPECT_TRUE(desktest::ImageHasText(static_cast<std::uint32_t>(ahead->imageId), subject, "Lighthouse"));

    // Orientation 3 turns half a turn, here on the direct path.
    OpenItem(IndexOf(upside));
    EXPECT_EQ(view_->m_focusPath, U(upside));
    EXPECT_EQ(view_->FocusSlotState().picture.m_quarterTurns, 2);

    // The pane at 800 x 600 with the turned picture.
    OpenItem(next);
    DockPaneAlone();
    EXPECT_EQ(frame_.GetPaneManager().FindPane(kPanePreview)->GetTitle(), u"Preview - a1.jpg (" + U(turned) + u")");
    const QImage shown = view_->GetWidget()->grab().toImage();
    SavePanePicture("preview_upright.png");
    // A quarter turn clockwise stands the picture up and takes its red top left to the top right.
    const RECT d = view_->FocusSlotState().displayRect;
    EXPECT_LT(d.right - d.left, d.bottom - d.top);
    const QColor topRight = shown.pixelColor((d.left + 3 * d.right) / 4, (3 * d.top + d.bottom) / 4);
    EXPECT_GT(topRight.red(), 200);
    EXPECT_LT(topRight.green(), 80);
}

// One picture whose coloured quarters tell every turn and mirror apart, stored with each of the eight
// orientations: the Preview shows each as ImageMagick's auto-orient turns it, scaled alike. Only a turn
// alone is a change the commit makes in the file; a mirrored one is drawn upright and the file left alone.
TEST_F(PreviewSlots, EveryStoredOrientationIsShownAsTheToolTurnsIt) {
    if (!cvtest::HaveTool("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    std::vector<fs::path> files;
    for (int n = 1; n <= 8; ++n) {
        const fs::path file = dir_.path() / "strip" / ("o" + std::to_string(n) + ".jpg");
        fs::create_directories(file.parent_path());
        ASSERT_TRUE(pictest::MakeQuarters(file, 96, 64, true));
        ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-n", "-Orientation=" + std::to_string(n),
                               file.string()})
                      .exitCode,
                  0);
        files.push_back(file);
    }
    LoadStrip(8);
    DockPaneAlone();

    // Each row of the sheet: what the Preview shows, beside the tool's picture.
    constexpr int kCell = 160;
    QImage sheet(2 * kCell, 8 * kCell, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter sheetPainter(&sheet);
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        const fs::path &file = files[static_cast<std::size_t>(n - 1)];
        OpenItem(IndexOf(file));
        ASSERT_EQ(view_->m_focusPath, U(file));
        CPictureCtrl &slot = view_->FocusSlotState();
        const RECT d = slot.displayRect;
        const QSize size(d.right - d.left, d.bottom - d.top);
        ASSERT_FALSE(size.isEmpty());
        EXPECT_EQ(size.height() > size.width(), n >= 5) << "5 to 8 stand the picture up";
        const QImage shown = slot.GetWidget()->grab().toImage().copy(QRect(QPoint(d.left, d.top), size));

        const fs::path reference = dir_.path() / ("reference" + std::to_string(n) + ".png");
        ASSERT_EQ(
            cvtest::Run({"convert", file.string(), "-auto-orient", "-resize",
                         std::to_string(size.width()) + "x" + std::to_string(size.height()) + "!", reference.string()})
                .exitCode,
            0);
        const QImage expected(QString::fromStdString(reference.string()));
        ASSERT_FALSE(expected.isNull());
        // Under 1 where it is right; the nearest wrong orientation differs by about 45.
        EXPECT_LT(desktest::MeanDifference(shown, expected), 12.0);

        // A turn is the file's, which is then stored upright; a mirror is no change to commit.
        const bool turns = n == 3 || n == 6 || n == 8;
        EXPECT_EQ(slot.rotated != 0, turns);
        EXPECT_EQ(slot.modified != 0, turns);
        if (turns) {
            HTREEITEM orientation = doc_.m_pMetadataTreeView->AnnotateCompartmentKeyword(
                2, "Orientation", CPictureView::kFirstPaneTree + view_->m_focusSlot);
            ASSERT_NE(orientation, nullptr);
            EXPECT_EQ(PaneTree(view_->m_focusSlot)->GetItemText(orientation), u"1");
        }
        for (int column = 0; column < 2; ++column) {
            const QImage &picture = column == 0 ? shown : expected;
            const QSize fitted = picture.size().scaled(kCell - 8, kCell - 8, Qt::KeepAspectRatio);
            sheetPainter.drawImage(QRect(QPoint(column * kCell + (kCell - fitted.width()) / 2,
                                                (n - 1) * kCell + (kCell - fitted.height()) / 2),
                                         fitted),
                                   picture);
        }
    }
    sheetPainter.end();
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(sheet.save(QString::fromStdString((kArtefacts / "preview_orientations.png").string())));
}

TEST_F(PreviewSlots, AMusicFileOpensInThePlayerOverItsBeatPictureWhichTheCursorFollows) {
    // A fixed signature: the beat picture is made by the analyser, cached below the music attractor.
    struct Signature {
        Signature() {
            g_musicSignatureMaker = [](LPCWSTR, char *text) {
                std::strcpy(text, "5eed0001-8");
                return 0;
            };
        }
        ~Signature() { g_musicSignatureMaker = &MakeMusicSignature; }
    } signature;
    const fs::path song = dir_.path() / "strip" / "song.mp3";
    fs::create_directories(song.parent_path());
    ASSERT_TRUE(pictest::MakeToneMp3(song, 120, 2));
    doc_.m_bManageMusic = 1;
    doc_.ReloadLibraryFolders();
    // The program's start makes its new document, which sets up the attractors' folders; the music one (the
    // user's Music folder) holds the cache.
    doc_.OnNewDocument();
    LoadStrip(1);
    ASSERT_EQ(strip_->GetThumbItem(0)->m_fileType, CPictureView::kMusicKind);

    OpenItem(0);
    CPictureCtrl &focus = view_->FocusSlotState();
    EXPECT_EQ(view_->m_focusPath, U(song));
    EXPECT_EQ(focus.loadState, 2);
    // The beat picture: one band of pixelsPerRow pixels per row of the music, shown in the focus control.
    EXPECT_EQ(focus.musicPictureShown, 1);
    EXPECT_EQ(focus.musicSignature, "5eed0001-8");
    EXPECT_TRUE(fs::is_regular_file(fs::path(cvplat::Utf16ToUtf8(focus.picturePath))));
    ASSERT_GT(focus.pictureRows, 0);
    EXPECT_EQ(focus.picture.m_sourceSize.cy, focus.pixelsPerRow * focus.pictureRows);
    EXPECT_TRUE(focus.IsWindowVisible());
    // The player was given the file and plays it.
    EXPECT_EQ(view_->m_paneMode, CPictureView::kShowsMusic);
    ASSERT_NE(fake_, nullptr);
    ASSERT_FALSE(fake_->opened.empty());
    EXPECT_EQ(fake_->opened.back(), song);
    EXPECT_EQ(fake_->Mode(), cvgui::MediaMode::Playing);
    ASSERT_NE(focus.cursorTimer, 0u) << "the playing music starts the cursor";
    EXPECT_EQ(frame_.GetPaneManager().FindPane(kPanePreview)->GetTitle(), u"Preview - song.mp3 (" + U(song) + u")");

    // The media toolbar that came with the music takes room from the pane: it is sized after it.
    DockPaneAlone();
    // Halfway through the middle row of the music, the cursor stands halfway along that row.
    const int row = focus.pictureRows / 2;
    const double rowMs = 1000.0 * focus.secondsPerRow;
    fake_->Seek(static_cast<std::int64_t>(focus.playOffset + (row + 0.5) * rowMs / focus.playRate));
    clock_.Advance(CPictureCtrl::kCursorPeriodMs);
    QCoreApplication::processEvents();
    const RECT d = focus.displayRect, c = focus.playCursorRect;
    const double rowHeight = static_cast<double>(d.bottom - d.top) / focus.pictureRows;
    EXPECT_NEAR(c.top, d.top + row * rowHeight, 1.0);
    EXPECT_NEAR((c.left + c.right) / 2, (d.left + d.right) / 2, rowHeight);
    EXPECT_TRUE(focus.playCursor.IsWindowVisible());

    SavePanePicture("preview_music.png");
}

// The program started with the capabilities that override file modes taken away, so that its threads meet
// a file's modes as a user does: the base that lowers them is made before the fixture's document, which
// starts the threads.
struct ModesObeyedFirst {
    cvtest::ObeyFileModes refused;
};
class PreviewSlotsObeyingModes : protected ModesObeyedFirst, public PreviewSlots {
protected:
    void SetUp() override {
        ASSERT_TRUE(refused.Lowered());
        PreviewSlots::SetUp();
    }
};

TEST_F(PreviewSlotsObeyingModes, AFileItsUserMayNotReadFailsAtOnce) {
    const fs::path file = Jpeg("locked.jpg", "red");
    fs::permissions(file, fs::perms::none, fs::perm_options::replace);
    LoadStrip(1);
    pictest::CountingClock clock;
    // A click on the file in the strip, as the user gives it.
    strip_->MoveWindow(0, 0, 700, 500);
    QCoreApplication::processEvents();
    const RECT cell = ThumbCellRect(strip_->Metrics(), 0);
    QTest::mouseClick(strip_->GridWidget()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2 - strip_->m_scrollPos));
    ASSERT_TRUE(cvtest::SpinUntil([&] {
        QCoreApplication::processEvents();
        return !messages_.empty();
    }));
    EXPECT_EQ(messages_, std::vector<std::u16string>{u"Corvane was unable to open the image file. " + U(file)});
    EXPECT_EQ(clock.count, 0) << "a file its modes refuse is not waited for";
    fs::permissions(file, fs::perms::owner_all, fs::perm_options::replace);
}

TEST_F(PreviewSlots, ABlockedReadAheadIsWokenTwiceThenTheFileLoadsDirectly) {
    Jpeg("b0.jpg", "red");
    const fs::path second = Jpeg("b1.jpg", "green");
    LoadStrip(2);
    view_->m_focusSlot = 0;
    view_->m_focusIndex = IndexOf(second) - 1;
    // The read-ahead is busy: the slot is assigned and stays unloaded.
    HoldReadAhead();
    view_->ReadAheadFile(1);
    ASSERT_EQ(view_->m_slots[1].path, U(second));
    std::vector<bool> wokenBefore;
    view_->m_waitForLoad = [&](cvplat::Event &, DWORD timeout) {
        EXPECT_EQ(timeout, 3000u);
        wokenBefore.push_back(doc_.m_QueueEventRa.Wait(0) == WAIT_OBJECT_0);
        return static_cast<DWORD>(WAIT_TIMEOUT);
    };
    view_->m_focusIndex = IndexOf(second);
    view_->OpenFocusItem();
    // Three waits on the read-ahead slot (woken after the first and the second), then the direct load's
    // three, which begins by queueing and waking.
    ASSERT_EQ(wokenBefore.size(), 6u);
    EXPECT_EQ(wokenBefore[1], true);
    EXPECT_EQ(wokenBefore[2], true);
    EXPECT_EQ(wokenBefore[3], true);
    EXPECT_EQ(doc_.FindPreloadJob(IndexOf(second)), &view_->FocusSlotState()) << "loaded directly";
}

TEST_F(PreviewSlots, AnEmptyStripShowsTheDefaultPictureAndClearsCaptionChartAndTree) {
    frame_.OnShowPane(kPaneEmbeddedTagsChart);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pMetaDataView != nullptr; }));
    CMetadataTreeCtrl *tree = doc_.m_pMetadataTreeView->GetTree(CPictureView::kFirstPaneTree + view_->m_focusSlot);
    ASSERT_NE(tree, nullptr);
    HTREEITEM root = tree->GetRootItem() ? tree->GetRootItem() : tree->InsertItem(u"old.jpg");
    tree->InsertItem(u"stale", root);
    CWndDirectUI &chart = doc_.m_pMetaDataView->GetItemWindow();
    ASSERT_TRUE(chart.AddItem(1, u"stale", 0));
    view_->m_focusIndex = 0;
    view_->OpenFocusItem();
    EXPECT_EQ(view_->m_defaultShown, 1);
    EXPECT_EQ(view_->m_focusIndex, -1);
    EXPECT_NE(view_->FocusSlotState().picture.m_bitmap, nullptr) << "the install folder's default picture";
    EXPECT_EQ(chart.GetGroup(1)->GetItemCount(), 0) << "the chart was cleared";
    EXPECT_EQ(FindText(*tree, tree->GetRootItem(), u"stale"), nullptr) << "the tree was emptied";
}

} // namespace
