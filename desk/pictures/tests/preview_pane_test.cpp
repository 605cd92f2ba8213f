// The Preview pane in the running program: subregions drawn with the mouse over a tagged JPEG, their hit
// test and drawing, the seek on a music picture with its play cursor, and a picture of the pane turned,
// cropped and with regions.
#include "cvmarkup/compartments.h"
#include "cvmarkup/kwlist.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/media_fakes.h"
#include "cvplatformgui/popups.h"
#include "cvstore/display_paths.h"
#include "cvstore/episodes.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/search_context.h"
#include "cvstore/store_dumps.h"
#include "cvstore/whack_state.h"
#include "metadata/metadata_tree_ctrl.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "running_frame.h"
#include "tagging_fixture.h"
#include "tagtrees/tag_tree_ctrl.h"

#include <QDockWidget>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
// The folder comes from the build. TheTurnedCropped test creates it and saves its picture there.
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;
// The inner frame of a drawn region.
const QColor kRegionFrame(0x00, 0x91, 0xAE);

// Fixture around a running frame with the embedded tags pane and the Preview pane open. The
// helpers send mouse events to the picture control's widget, and the tests read the outcome from
// three places: the control's own fields, the region list of the slot's tree, and the grabbed
// pixels. Drawn regions live in tree_->m_regionList, so ctrl_ and tree_ have to belong to the same
// running document.
class PreviewPane : public desktest::RunningFrame {
protected:
    void SetUp() override {
        // Installed before the frame starts, so that a player made during startup is already the
        // fake. The caller owns the fake; fake_ is only a borrowed pointer to the one made last
        // and must not be used once its player is gone.
        CMediaPlayer::SetPlayerFactory([this](QWidget *) {
            auto fake = std::make_unique<cvgui::FakeMediaPlayer>();
            fake_ = fake.get();
            return fake;
        });
        // Has to be set before RunningFrame::SetUp builds the views: the animated tag is looked up
        // in this folder.
        doc_.m_strInstallFolder = cvplat::Utf8ToUtf16(CV_INSTALL_DIR);
        RunningFrame::SetUp();
        frame_.OnShowPane(kPaneEmbeddedTagsTree);
        frame_.OnShowPane(kPanePreview);
        // The panes need not exist when OnShowPane returns, so the events are run until both views
        // have registered with the document.
        ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pPictureView && doc_.m_pMetadataTreeView; }));
        view_ = doc_.m_pPictureView;
        ctrl_ = view_->GetFocusCtrl();
        ASSERT_NE(ctrl_, nullptr);
        tree_ = doc_.m_pMetadataTreeView->GetTree(CMetadataTreeView::kFirstSlotTree);
        ASSERT_NE(tree_, nullptr);
        // Gives the tree a root item, from which Dump starts.
        tree_->InsertItem(u"photo.jpg");
    }
    void TearDown() override {
        // Tests switch the subregion mode on and leave it on; it is cleared here while the frame
        // still runs.
        doc_.subregionMode = 0;
        RunningFrame::TearDown();
        // The factory's lambda captures this fixture. Left in place, it would write through a dead
        // pointer when a later test makes a player.
        CMediaPlayer::SetPlayerFactory({});
    }
    // The picture controls leave 10 pixels on either side of the pane and 5 above.
    void SizePane(QSize size) {
        // The margins are added so that the control itself gets the wanted size: for 800 x 600 the
        // pane is made 820 x 605. A failed ASSERT below leaves only this helper, not the test that
        // called it.
        FloatPaneAtSize(view_->GetWidget(), size + QSize(20, 5));
        ASSERT_EQ(ctrl_->GetWidget()->size(), size);
    }
    void ShowPicture(QImage image) {
        // Puts the picture straight into the control without a file or a load. RecalcLayout must
        // follow, as displayRect still belongs to the previous picture and every later coordinate
        // is taken from it.
        ctrl_->picture.m_bitmap = std::make_unique<cvgui::Picture>(std::move(image));
        ctrl_->RecalcLayout();
    }
    void MoveTo(QPoint to, Qt::MouseButtons buttons = Qt::NoButton) {
        QWidget *w = ctrl_->GetWidget();
        // Built by hand so that the held buttons can be stated, which is what tells a drag from a
        // plain move. The point is relative to the control, not to the pane, and sendEvent has run
        // the handler by the time it returns.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(w->mapToGlobal(to)), Qt::NoButton, buttons,
                         Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }
    // A rubber band pressed at one point and released at the other.
    void Band(QPoint from, QPoint to) {
        QWidget *w = ctrl_->GetWidget();
        // Queued before the press because the press does not return until the band is finished:
        // its handler runs the events itself, and the move and release arrive from this timer.
        // With the order reversed nothing would ever end the band. The counts can therefore be
        // checked right after Band returns.
        QTimer::singleShot(10, qApp, [this, w, to] {
            MoveTo(to, Qt::LeftButton);
            QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
        });
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
    }
    // Paints the control as it is now. Widget coordinates can be used as pixel coordinates as long
    // as the device pixel ratio is 1.
    QImage Grab() { return ctrl_->GetWidget()->grab().toImage(); }
    // Appends a region with its item, the rectangle given on the display.
    void AddRegion(QRect r) {
        // The record is made relative to the picture, with the displayed height as its scale, so
        // the layout must be up to date. QRect's bottom() and right() are the last pixel inside,
        // hence the + 1: a rectangle from 20 with height 150 has bottom() 169 and goes in as 170.
        const RECT d = ctrl_->displayRect;
        double *record = CvMarkup_CraftRectangleSubregion(d.bottom - d.top, r.top() - d.top, r.left() - d.left,
                                                          r.bottom() + 1 - d.top, r.right() + 1 - d.left, "rwrs");
        // Taken before the append, so the number equals the region's index in the list: the first
        // region is 0.
        const int number = tree_->m_regionList.count;
        record[3] = number;
        CvMarkup_ModifyKwList(&tree_->m_regionList, reinterpret_cast<uintptr_t>(record), 0, CV_KW_APPEND, "test");
        // Comes after the append, since the node is made for an entry already in the list. From
        // then on values[number] is read as the region's tree item.
        ASSERT_NE(CvDbE_MakeSubregionNode(tree_, number, &tree_->m_regionList), nullptr);
    }
    std::string Dump() {
        const fs::path file = dir_.path() / "tree.txt";
        // An unopened file gives an empty string, in which no expected text is found, so the
        // calling test fails rather than passes.
        FILE *out = std::fopen(file.string().c_str(), "w");
        if (!out)
            return {};
        // The dump closes the file.
        CvDbT_DumpTree(CV_TREEDUMP_T{tree_, tree_->GetRootItem(), 0, out});
        return cvtest::ReadFile(file);
    }

    cvtest::TempDir dir_{"cvpreview"};
    // Null until the factory has been asked for a player.
    cvgui::FakeMediaPlayer *fake_ = nullptr;
    CPictureView *view_ = nullptr;
    CPictureCtrl *ctrl_ = nullptr;
    CMetadataTreeCtrl *tree_ = nullptr;
};

TEST_F(PreviewPane, BandsBecomeRegionsThatAreHitAndDrawnUntilDeleted) {
    const fs::path jpeg = dir_.path() / "tagged.jpg";
    // The picture is made with ImageMagick and tagged with exiftool, so both programs must be on
    // the path of the test run.
    ASSERT_EQ(cvtest::Run({"convert", "-size", "600x600", "xc:gray", jpeg.string()}).exitCode, 0);
    ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Subject=beach", jpeg.string()}).exitCode,
              0);
    SizePane(QSize(800, 600));
    ctrl_->picture.m_screenSize = SIZE{600, 600};
    ASSERT_TRUE(ctrl_->LoadPicture(cvplat::Utf8ToUtf16(jpeg.string()), TRUE, TRUE, FALSE));
    ctrl_->RecalcLayout();
    // The 600 pixel wide picture is centred in 800 pixels: (800 - 600) / 2 = 100 on the left,
    // ending at 700. All band coordinates below count on this.
    ASSERT_EQ(ctrl_->displayRect.left, 100);
    ASSERT_EQ(ctrl_->displayRect.right, 700);
    doc_.subregionMode = 1;

    Band({150, 400}, {158, 408});
    EXPECT_EQ(tree_->m_regionList.count, 0) << "an 8 x 8 band is a click";
    Band({300, 100}, {309, 109});
    ASSERT_EQ(tree_->m_regionList.count, 1) << "a 9 x 9 band is a region";
    EXPECT_NE(Dump().find("Region 0"), std::string::npos);
    // Encloses the first region completely, so every point of region 0 also lies in region 1,
    // which the hit test below needs.
    Band({250, 50}, {450, 250});
    ASSERT_EQ(tree_->m_regionList.count, 2);
    // Ends at x = 50, left of the picture's edge at 100.
    Band({150, 400}, {50, 450});
    EXPECT_EQ(tree_->m_regionList.count, 2) << "a band ending outside the picture adds nothing";

    MoveTo({305, 105});
    EXPECT_EQ(ctrl_->hoverRegion, 0) << "the lower number wins in the overlap";
    // x = 300 is region 0's left edge and lies well inside region 1, whose own left edge is at
    // 250. The frame colour here can only come from region 0, which is why the same pixel shows
    // afterwards that it is no longer drawn.
    EXPECT_EQ(Grab().pixelColor(300, 105), kRegionFrame);

    auto item = reinterpret_cast<HTREEITEM>(tree_->m_regionList.values[0]);
    // Turning the item red is how a region is deleted: the entry stays in the list, so the numbers
    // of the regions after it do not shift.
    CvDbT_ChangeToRed(tree_, &item, 0, 0, 0, 1);
    // The mouse moves again to have the hit test run with the item now red.
    MoveTo({306, 106});
    EXPECT_EQ(ctrl_->hoverRegion, 1) << "a deleted region is no longer hit";
    EXPECT_NE(Grab().pixelColor(300, 105), kRegionFrame) << "nor drawn";
    EXPECT_EQ(tree_->m_regionList.count, 2) << "but keeps its number";
}

// A strip whose selection the test sets.
class Strip : public CThumbsListCtrl {
public:
    // Independent of selectedItems: the menu test sets a count without supplying any items.
    int selected = 1;
    std::vector<CThumbListDesc> loads;
    std::vector<CThumbItemData *> selectedItems;
    int GetSelectedCount() const override { return selected; }
    // Replaces whatever the caller had in the vector and ignores the second argument.
    int CollectItems(std::vector<CThumbItemData *> &out, int) const override {
        out = selectedItems;
        return static_cast<int>(out.size());
    }
    // Keeps a copy of the request and loads nothing; the descriptor itself is freed on return.
    // Tests read what would have been shown from loads.
    void LoadFromFileList(std::unique_ptr<CThumbListDesc> desc) override { loads.push_back(*desc); }
};

TEST_F(PreviewPane, TheMenuNeedsOneSelectedFileAndDeletesTheSelectedRegion) {
    SizePane(QSize(400, 300));
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::gray);
    ShowPicture(image);
    // Placed 10 pixels into the picture and 90 pixels wide and high, so the point 50 pixels in,
    // used further down, hits it.
    AddRegion(QRect(ctrl_->displayRect.left + 10, ctrl_->displayRect.top + 10, 90, 90));
    Strip strip;
    doc_.m_pThumbsList = &strip;

    CMenu menu;
    menu.CreatePopupMenu();
    ctrl_->BuildContextMenu(menu, TRUE);
    // The two menus are compared with each other rather than with a fixed total, so a command
    // added to both does not break the test.
    const int onRegion = menu.GetMenuItemCount();
    EXPECT_GT(onRegion, 0);
    CMenu plain;
    plain.CreatePopupMenu();
    ctrl_->BuildContextMenu(plain, FALSE);
    EXPECT_EQ(plain.GetMenuItemCount(), onRegion - 5) << "the region's two deletes, the search and two separators";
    strip.selected = 2;
    CMenu none;
    none.CreatePopupMenu();
    ctrl_->BuildContextMenu(none, TRUE);
    EXPECT_EQ(none.GetMenuItemCount(), 0) << "with two files selected no menu appears";

    doc_.subregionMode = 1;
    const POINT inside{ctrl_->displayRect.left + 50, ctrl_->displayRect.top + 50};
    // A region is selected by the point that hits it, and only then does the delete command have
    // something to work on.
    ASSERT_EQ(ctrl_->SelectSubregion(&inside, FALSE, -1), 1);
    // Sent as the menu would send it. 173 deletes the region with its tags; RegionTags shows what
    // 174 and 175 do instead.
    ctrl_->SendMessage(WM_COMMAND, 173);
    EXPECT_EQ(tree_->m_selectedRegion, -1);
    RECT r{};
    EXPECT_FALSE(ctrl_->GetRegionRect(0, r)) << "the region's item is red: no longer shown";
}

// Lock is offered while a selected item is not locked to the strip, Unlock while one is; Paste Tags once tags
// were copied.
TEST_F(PreviewPane, LockAndUnlockFollowTheSelectedItem) {
    SizePane(QSize(400, 300));
    Strip strip;
    doc_.m_pThumbsList = &strip;
    const std::u16string path = cvplat::Utf8ToUtf16((dir_.path() / "locked.jpg").string());
    // Enters the path in the store and gives its image id; 0 would mean that it was not taken.
    const std::uint32_t image = CvDbE_SpecifyImageFilenameU(path.c_str(), u'/', 0);
    ASSERT_NE(image, 0u);
    CThumbItemData item;
    item.m_imageId = static_cast<std::int32_t>(image);
    strip.selectedItems = {&item};
    // Builds a fresh menu on every call, because the enabled state is settled while the menu is
    // built. A command that is not in the menu fails the test outright; otherwise the false
    // returned for it would satisfy EXPECT_FALSE.
    const auto enabled = [&](UINT id) {
        CMenu menu;
        menu.CreatePopupMenu();
        ctrl_->BuildContextMenu(menu, FALSE);
        for (QAction *action : menu.GetQMenu()->actions())
            if (cvgui::CommandIdOf(action) == id)
                return action->isEnabled();
        ADD_FAILURE() << "no command " << id;
        return false;
    };
    constexpr UINT kLock = 32846, kUnlock = 32848;
    EXPECT_TRUE(enabled(kLock));
    EXPECT_FALSE(enabled(kUnlock));
    // The flags to set come second and the flags to clear third: this call locks the image and the
    // one below unlocks it again.
    CvDb_ModifyDynamicFlag(image, CThumbsListCtrl::kDynamicLocked, 0);
    EXPECT_FALSE(enabled(kLock));
    EXPECT_TRUE(enabled(kUnlock));
    CvDb_ModifyDynamicFlag(image, 0, CThumbsListCtrl::kDynamicLocked);
    // Paste Tags waits for copied tags.
    constexpr UINT kPaste = 32844;
    // Set explicitly, so that the outcome does not depend on an earlier copy.
    doc_.m_bTagsCopied = 0;
    EXPECT_FALSE(enabled(kPaste));
    doc_.m_bTagsCopied = 1;
    EXPECT_TRUE(enabled(kPaste));
    doc_.m_bTagsCopied = 0;
    doc_.m_pThumbsList = nullptr;
}

TEST_F(PreviewPane, TheAnimatedTagComesFromTheInstallFolder) {
    // Started from elsewhere than the install folder, the picture is still found.
    EXPECT_NE(fs::current_path(), fs::path(CV_INSTALL_DIR));
    EXPECT_EQ(view_->m_FocusImage.GetFrameCount(), 3u);
    EXPECT_EQ(view_->m_FocusImage.GetFrameDelays(), (std::vector<int>{200, 200, 200}));
}

TEST_F(PreviewPane, AClickOnTheMusicPictureSeeksAndTheCursorFollows) {
    const fs::path song = dir_.path() / "song.mp3";
    // The file only has to exist; the fake player never decodes it.
    cvtest::WriteFile(song, "ID3");
    SizePane(QSize(1000, 500));
    // As large as the control, so one picture pixel is one display pixel and each of the 10 rows
    // is 50 pixels high.
    QImage beats(1000, 500, QImage::Format_RGB32);
    beats.fill(Qt::black);
    ShowPicture(beats);
    ctrl_->path = cvplat::Utf8ToUtf16(song.string());
    ctrl_->picturePath = u"beats.png";
    ctrl_->pictureRows = 10;
    ctrl_->secondsPerRow = 2.0f;
    ctrl_->playOffset = 0.0f;
    ctrl_->playRate = 0.97f;

    // y = 125 falls in row 125 / 50 = 2 and x = 250 is a quarter of the way along it. That makes
    // 2.25 rows of 2 s, or 4.5 s; divided by the play rate 0.97 it is 4.639 s.
    QTest::mouseClick(ctrl_->GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(250, 125));
    ASSERT_NE(fake_, nullptr);
    EXPECT_EQ(fake_->Position(), 4639) << "(0.25 + row 2) x 2 s / 0.97";
    EXPECT_EQ(fake_->Mode(), cvgui::MediaMode::Playing);
    EXPECT_NE(ctrl_->cursorTimer, 0u) << "the playing music starts the cursor";

    // The cursor timer runs on the test's clock: advancing it by one period makes the timer due,
    // and processEvents delivers it.
    clock_.Advance(CPictureCtrl::kCursorPeriodMs);
    QCoreApplication::processEvents();
    EXPECT_EQ(ctrl_->playCursorRect.top, 100) << "row 2 of 10 rows of 50 pixels";

    doc_.OnStopPlaying();
    // Stopping has to end the timer as well, or the cursor would go on being updated without
    // music.
    EXPECT_EQ(ctrl_->cursorTimer, 0u);
}

TEST_F(PreviewPane, PictureOfTheTurnedCroppedPictureWithRegions) {
    SizePane(QSize(640, 480));
    QImage picture(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, 4000, 3000);
    sky.setColorAt(0, QColor(40, 90, 160));
    sky.setColorAt(1, QColor(230, 200, 120));
    painter.fillRect(picture.rect(), sky);
    // The lower 800 of 3000 rows get one flat colour, so a pixel in the strip can be compared
    // exactly, which the gradient would not allow.
    painter.fillRect(QRect(0, 2200, 4000, 800), QColor(60, 120, 60));
    painter.end();
    ShowPicture(picture);
    ctrl_->RotateDisplay(90.0f);
    const RECT d = ctrl_->displayRect;
    // Turned, the picture is 3000 x 4000. The height of 480 limits it, and the width becomes 480 *
    // 3000 / 4000 = 360.
    ASSERT_EQ(d.bottom - d.top, 480);
    ASSERT_EQ(d.right - d.left, 360);

    doc_.subregionMode = 1;
    // Given relative to the turned picture and moved to where it is displayed. They are added
    // after the turn because AddRegion measures against the current displayRect.
    for (const QRect &r : {QRect(40, 60, 120, 90), QRect(180, 250, 100, 150)})
        AddRegion(r.translated(d.left, d.top));
    tree_->m_selectedRegion = 1;
    // Leaves a margin of 30 pixels at the sides, 40 at the top and 60 at the bottom in which the
    // shade must show.
    doc_.cropTracker.m_rect = RECT{d.left + 30, d.top + 40, d.right - 30, d.bottom - 60};
    const QImage shot = Grab();
    fs::create_directories(kArtefacts);
    // Saved before the pixels are checked, so the picture is there to look at when one of the
    // checks fails.
    ASSERT_TRUE(shot.save(QString::fromStdString((kArtefacts / "preview_turned_crop_regions.png").string())));

    // A quarter turn is clockwise: the green strip along the picture's bottom now runs down its left side.
    EXPECT_EQ(shot.pixelColor(d.left + 50, d.top + 240), QColor(60, 120, 60));
    EXPECT_NE(shot.pixelColor(d.right - 50, d.top + 240), QColor(60, 120, 60));
    // The shade lies over the picture outside the crop, not inside it.
    const QColor shaded = shot.pixelColor(d.left + 10, d.top + 10);
    const QColor plain = picture.pixelColor(10 * 3000 / 480, 2999 - 10 * 3000 / 480);
    EXPECT_NE(shaded, plain);
    // 40 is region 0's left edge and 65 lies between its top and bottom, 60 and 150.
    EXPECT_EQ(shot.pixelColor(d.left + 40, d.top + 65), kRegionFrame);
    // The outer frame runs one pixel outside the region, hence 180 - 1 for region 1's left side.
    EXPECT_EQ(shot.pixelColor(d.left + 180 - 1, d.top + 300), QColor(255, 0, 0)) << "the selected region's outer frame";
    doc_.cropTracker.Reset();
}

// The crop rectangle and the rectangle of a region being edited stay on the same part of the picture
// when the pane's size changes.
TEST_F(PreviewPane, TrackedRectanglesFollowTheResizedPicture) {
    SizePane(QSize(800, 600));
    // Only the size matters here; the pixels are left unset.
    ShowPicture(QImage(600, 600, QImage::Format_RGB32));
    const RECT d = ctrl_->displayRect;
    ASSERT_EQ(d.right - d.left, 600);
    doc_.cropTracker.m_rect = RECT{d.left + 100, d.top + 200, d.left + 300, d.top + 400};
    doc_.subregionTracker.m_rect = RECT{d.left + 60, d.top + 120, d.left + 240, d.top + 360};
    // Marks the region's rectangle as being edited while the pane is resized.
    doc_.subregionEditing = 1;

    SizePane(QSize(400, 300));
    const RECT n = ctrl_->displayRect;
    ASSERT_EQ(n.right - n.left, 300);
    // Measured from the new displayRect, as the picture's corner moves too. The picture shrinks
    // from 600 to 300 pixels, so every distance halves: 100, 200, 300, 400 become 50, 100, 150,
    // 200.
    const auto onPicture = [&](const RECT &r) {
        return std::vector<long>{r.left - n.left, r.top - n.top, r.right - n.left, r.bottom - n.top};
    };
    EXPECT_EQ(onPicture(doc_.cropTracker.m_rect), (std::vector<long>{50, 100, 150, 200}));
    EXPECT_EQ(onPicture(doc_.subregionTracker.m_rect), (std::vector<long>{30, 60, 120, 180}));
    doc_.subregionEditing = 0;
    doc_.subregionTracker.m_rect = RECT{0, 0, 0, 0};
    doc_.cropTracker.Reset();
}

// Pressed at one point and dragged with the left button to the others, at actual size.
TEST_F(PreviewPane, AtActualSizeTheDraggedPictureScrollsThePane) {
    SizePane(QSize(400, 300));
    // Wider than the pane but lower, so there is room to scroll sideways only.
    QImage image(1000, 250, QImage::Format_RGB32);
    image.fill(Qt::gray);
    ShowPicture(image);
    view_->m_actualSize = 1;
    // At actual size the control is as large as the picture and the view scrolls it. The test sets
    // up the flag, the control's size and the scroll range by hand, and they must agree with each
    // other.
    ctrl_->MoveWindow(0, 0, 1000, 250);
    view_->SetScrollSizes(SIZE{1000, 250});
    QWidget *w = ctrl_->GetWidget();

    MoveTo({500, 100});
    EXPECT_EQ(doc_.cursorMode, 0x200) << "the hand over a picture at actual size";
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(500, 100));
    // 60 pixels to the left of the press point scrolls by 60; the 20 pixels upwards have no
    // effect.
    MoveTo({440, 80}, Qt::LeftButton);
    EXPECT_EQ(doc_.cursorMode, 8) << "the grab while dragging";
    EXPECT_EQ(view_->GetScrollPosition().x, 60) << "the picture follows the mouse";
    EXPECT_EQ(view_->GetScrollPosition().y, 0) << "the pane is taller than the picture";
    EXPECT_EQ(w->pos(), QPoint(-60, 0));
    // The control moved with the picture: the press point is under the mouse again.
    MoveTo({500, 100}, Qt::LeftButton);
    EXPECT_EQ(view_->GetScrollPosition().x, 60);
    // 200 pixels to the right of the press point would give 60 - 200 = -140, which is held at 0.
    MoveTo({700, 100}, Qt::LeftButton);
    EXPECT_EQ(view_->GetScrollPosition().x, 0) << "never before the picture's left edge";
    // The pane's whole width shows the picture's end.
    const int end = 1000 - view_->GetWidget()->width();
    MoveTo({-900, 100}, Qt::LeftButton);
    EXPECT_EQ(view_->GetScrollPosition().x, end) << "nor past its right edge";
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(-900, 100));
    // Moves on after the release, to show that the drag has ended and the hand is back.
    MoveTo({-800, 100});
    EXPECT_EQ(doc_.cursorMode, 0x200);
    EXPECT_EQ(view_->GetScrollPosition().x, end) << "without the button the mouse only moves";

    view_->m_actualSize = 0;
    doc_.cursorMode = 0;
}

TEST_F(PreviewPane, ThePlayerWindowHoldsTheVideoAndShowsWhileItPlays) {
    QWidget *videoParent = nullptr;
    // Takes the place of the factory from SetUp. This works because the player asks for its engine
    // only after this point; had it done so earlier, videoParent would stay null.
    CMediaPlayer::SetPlayerFactory([&](QWidget *parent) {
        videoParent = parent;
        auto fake = std::make_unique<cvgui::FakeMediaPlayer>();
        fake->video = true;
        fake_ = fake.get();
        return fake;
    });
    CMediaPlayer &player = view_->m_MediaPlayer;
    // The player window is a member of the view and must also be found as its child by id.
    ASSERT_EQ(view_->GetDlgItem(CPictureView::kMediaPlayerId), &player);
    EXPECT_FALSE(player.GetWidget()->isVisible()) << "hidden until a video plays";
    const fs::path clip = dir_.path() / "clip.mp4";
    cvtest::WriteFile(clip, "clip");

    player.m_nMediaKind = CMediaPlayer::kVideoKind;
    player.SetFileName(cvplat::Utf8ToUtf16(clip.string()));
    ASSERT_TRUE(player.PlayFile());
    EXPECT_EQ(videoParent, player.GetWidget()) << "the video plays in the player's window";
    EXPECT_TRUE(player.GetWidget()->isVisible());
    EXPECT_FALSE(ctrl_->GetWidget()->isVisible()) << "the picture gives way to the video";
    // The fake reports the end by itself, without a stop from the user, and the window has to hide
    // on that alone.
    fake_->EndOfMedia();
    EXPECT_FALSE(player.GetWidget()->isVisible());
    ctrl_->ShowWindow(SW_SHOW);
}

// The tagging data over the running pane: dog.jpg in slot 0, tagged Dog, with two overlapping regions of
// which region 1 carries Cat and Owl.
class RegionTags : public PreviewPane {
protected:
    void SetUp() override {
        PreviewPane::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure has to
        // be asked for here before its pointers are used. The same goes for Build below.
        ASSERT_FALSE(HasFatalFailure());
        frame_.OnShowPane(kPaneTagSetTree);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pActiveTreeView != nullptr; }));
        data_.Build(doc_, dir_.path());
        ASSERT_FALSE(HasFatalFailure());
        // The tagging data must have gone into the tree that the regions are added to, or the tags
        // and the regions would end up in different trees.
        ASSERT_EQ(data_.fileTree, tree_);
        SizePane(QSize(400, 300));
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(Qt::gray);
        // The picture fills the control exactly, so its corner is at 0, 0 and the region
        // rectangles below are display coordinates as they stand.
        ShowPicture(image);
        doc_.m_pThumbsList = &strip_;
        // Region 0 covers 20 to 220 by 20 to 170 and region 1 covers 150 to 350 by 100 to 250.
        // Both must exist before the tags are noted, since these go into region 1.
        AddRegion(QRect(20, 20, 200, 150));
        AddRegion(QRect(150, 100, 200, 150));
        perTreenode *animals = desktest::TaggingData::Node(data_.animals);
        perTreenode *birds = desktest::TaggingData::Node(data_.birds);
        // The path lists the keyword's ancestors from the top down, and the count passed to Whack
        // must match its length. Owl sits one level deeper than Cat, yet the tip names only the
        // topmost, Animals.
        std::array<perTreenode *, 2> toCat{animals}, toOwl{animals, birds};
        catInRegion_ = Whack(toCat.data(), 1, data_.cat);
        owlInRegion_ = Whack(toOwl.data(), 2, data_.owl);
        ASSERT_NE(catInRegion_, nullptr);
        ASSERT_NE(owlInRegion_, nullptr);
        region1_ = reinterpret_cast<HTREEITEM>(tree_->m_regionList.values[1]);
    }
    HTREEITEM Whack(perTreenode **path, int count, std::uint32_t keyword) {
        return CvDb_NoteWhackedPath(path, count, desktest::TaggingData::Node(keyword), tree_, 0, nullptr, 0, nullptr, 0,
                                    nullptr, nullptr, nullptr, 0, 1, "en", tree_->GetRootItem(), 1,
                                    &tree_->m_regionList, 1);
    }
    bool Below(HTREEITEM item, HTREEITEM ancestor) const {
        // Starts at the parent, so an item is not below itself.
        for (HTREEITEM up = tree_->GetParentItem(item); up; up = tree_->GetParentItem(up))
            if (up == ancestor)
                return true;
        return false;
    }
    // The items of the keyword in the slot's tree.
    std::vector<HTREEITEM> ItemsOf(std::uint32_t keyword) const {
        // Goes along the siblings and into the children of each, so the whole tree is covered. A
        // keyword can have several items, one in a region and one for the whole photo, which is
        // why a list is returned. An empty tree gives an empty list.
        std::vector<HTREEITEM> items;
        const LPARAM data = desktest::TaggingData::Data(keyword);
        std::function<void(HTREEITEM)> walk = [&](HTREEITEM item) {
            for (; item; item = tree_->GetNextSiblingItem(item)) {
                if (static_cast<LPARAM>(tree_->GetItemData(item)) == data)
                    items.push_back(item);
                walk(tree_->GetChildItem(item));
            }
        };
        walk(tree_->GetRootItem());
        return items;
    }
    // The icons are numbered in blocks of kTreeIconsPerState, one block per state, so tests
    // compare the number with a multiple of it: from 4 blocks on the item is red, below 2 blocks
    // it is carried.
    int Image(HTREEITEM item) const {
        int image = 0, selected = 0;
        tree_->GetItemImage(item, image, selected);
        return image;
    }
    // The keyword's items that are not below region 1.
    std::vector<HTREEITEM> OutsideRegion1(std::uint32_t keyword) const {
        std::vector<HTREEITEM> outside;
        for (HTREEITEM item : ItemsOf(keyword))
            if (!Below(item, region1_))
                outside.push_back(item);
        return outside;
    }
    // Selects region 1 in subregion mode and deletes it by the menu's command; Dog stays as it was.
    void DeleteRegion1(UINT command) {
        // Without the mode and the selection the command would have no region to delete. Both are
        // asserted, but a failure returns only from this helper.
        doc_.subregionMode = 1;
        ASSERT_EQ(ctrl_->SelectSubregion(&inRegion1_, FALSE, -1), 1);
        ASSERT_EQ(tree_->m_selectedRegion, 1);
        ctrl_->SendMessage(WM_COMMAND, command);
        EXPECT_EQ(tree_->m_selectedRegion, -1);
        EXPECT_GE(Image(region1_), 4 * kTreeIconsPerState) << "region 1's item is red";
        RECT r{};
        EXPECT_FALSE(ctrl_->GetRegionRect(1, r)) << "and the region no longer shown";
        // Neither command may remove the photo's own tag or add a second item for it.
        EXPECT_EQ(ItemsOf(data_.dog).size(), 1u);
    }

    // Inside region 1 only, on the display.
    const POINT inRegion1_{330, 230};
    desktest::TaggingData data_;
    // A member and not a local, because the document still points to it during TearDown.
    Strip strip_;
    HTREEITEM catInRegion_ = nullptr, owlInRegion_ = nullptr, region1_ = nullptr;
};

TEST_F(RegionTags, DeletingARegionWithItsTagsLeavesThePhotosTagsAlone) {
    DeleteRegion1(173);
    // Only items outside the region are looked at; what stays below region 1's red item does not
    // count.
    for (std::uint32_t keyword : {data_.cat, data_.owl})
        EXPECT_TRUE(OutsideRegion1(keyword).empty()) << keyword;
}

TEST_F(RegionTags, DeletingARegionCanApplyItsTagsToTheEntirePhoto) {
    DeleteRegion1(174);
    for (std::uint32_t keyword : {data_.cat, data_.owl}) {
        const std::vector<HTREEITEM> outside = OutsideRegion1(keyword);
        // Exactly one: the tag is applied to the photo once, not once for each item of the
        // keyword.
        ASSERT_EQ(outside.size(), 1u) << "the tag now belongs to the whole photo: " << keyword;
        EXPECT_LT(Image(outside[0]), 2 * kTreeIconsPerState) << "and is shown as carried";
        EXPECT_NE(tree_->GetParentItem(outside[0]), nullptr);
    }
}

TEST_F(RegionTags, TheTipOfARegionListsItsCarriedTags) {
    // The heading is followed by an empty line and one line per tag, with no line break after the
    // last. Without tags only the heading and its line break remain.
    EXPECT_EQ(ctrl_->GetRegionTipText(1), u"Region 1\r\n\r\nAnimals: Cat\r\nAnimals: Owl");
    EXPECT_EQ(ctrl_->GetRegionTipText(0), u"Region 0\r\n") << "a region without tags";
    EXPECT_EQ(ctrl_->GetRegionTipText(7), u"Region 7\r\n") << "a number outside the list";
    CvDbT_ChangeToRed(tree_, &owlInRegion_, 0, 0, 0, 1);
    EXPECT_EQ(ctrl_->GetRegionTipText(1), u"Region 1\r\n\r\nAnimals: Cat") << "a tag turned red is no longer told";

    // Out of subregion mode the hovered region is the tool, else the control with the strip item's tip.
    MoveTo({inRegion1_.x, inRegion1_.y});
    TOOLINFOW info;
    info.rect = RECT{0, 0, 0, 0};
    EXPECT_EQ(ctrl_->OnToolHitTest(inRegion1_, &info), CPictureView::kFirstSlotId + 2);
    RECT r{};
    ASSERT_TRUE(ctrl_->GetRegionRect(1, r));
    // The hit test also fills in the region's rectangle. RECT's right and bottom lie one past the
    // last pixel, so plain differences give the width and height.
    EXPECT_EQ(QRect(info.rect.left, info.rect.top, info.rect.right - info.rect.left, info.rect.bottom - info.rect.top),
              QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
    ASSERT_NE(info.lpszText, nullptr);
    EXPECT_EQ(std::u16string(info.lpszText), u"Region 1\r\n\r\nAnimals: Cat");
    // The text was allocated for the caller, who releases it with free.
    std::free(info.lpszText);
    MoveTo({5, 5});
    doc_.subregionMode = 1;
    EXPECT_EQ(ctrl_->OnToolHitTest(POINT{5, 5}, nullptr), -1) << "in subregion mode only regions have tips";
}

TEST_F(RegionTags, FindingFilesWithTheRegionsTagsSearchesForAllOfThem) {
    // Waited for before the command is sent, so the search finds its pane in place.
    frame_.OnShowPane(kPaneSearch);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pWhackSearchView != nullptr; }));
    const std::uint32_t taken = CvDbE_LookUpKeyword(
        "DateTimeOriginal", CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv"), 0, 0, 1);
    const std::uint32_t created =
        CvDbE_LookUpKeyword("ctime", CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv"), 0, 0, 1);
    ASSERT_NE(taken, 0u);
    ASSERT_NE(created, 0u);
    // Every combination of the two tags appears once. A search for either tag would also return
    // cat.jpg and owl.jpg, so only a search for both gives just both.jpg.
    const std::pair<const char *, std::vector<std::uint32_t>> pictures[] = {
        {"both.jpg", {data_.cat, data_.owl}}, {"cat.jpg", {data_.cat}}, {"owl.jpg", {data_.owl}}, {"none.jpg", {}}};
    for (const auto &[name, keywords] : pictures) {
        const std::uint32_t image = CvDbE_SpecifyImageFilenameA(dir_.path().c_str(), name, '/', 0);
        CV_TAGS_T tags{};
        CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
        for (std::uint32_t k : keywords)
            CvMarkup_AugmentTags(&tags, k, 0, 0, 0);
        // Every catalogued file carries its dates; the creation time is the Any Tag of searches without Any
        // tags.
        CvMarkup_AugmentTags(&tags, taken, 0, 1600000000, 0);
        CvMarkup_AugmentTags(&tags, created, 0, 1600000000, 0);
        // Stores the tags with the image; 0 means success. The local list is released afterwards.
        ASSERT_EQ(CvDbE_MoveImage(image, 0, &tags), 0);
        CvMarkup_ReleaseTags(&tags);
    }

    MoveTo({inRegion1_.x, inRegion1_.y});
    ASSERT_EQ(ctrl_->hoverRegion, 1);
    // The search takes the region under the mouse, not the selected one: nothing has been selected
    // here, and the hover is enough.
    ctrl_->SendMessage(WM_COMMAND, 175);
    const SearchContext *context = doc_.m_pSearchContext;
    ASSERT_NE(context, nullptr);
    for (std::uint32_t keyword : {data_.cat, data_.owl})
        EXPECT_TRUE(context->status[keyword] & CV_SS_ALL) << "in the All section: " << keyword;
    EXPECT_FALSE(context->status[data_.dog] & (CV_SS_ALL | CV_SS_ANY | CV_SS_NOT)) << "the photo's own tag is not";
    ASSERT_FALSE(strip_.loads.empty()) << "the result goes to the strip";
    EXPECT_EQ(strip_.loads.back().m_files,
              std::vector<std::u16string>{cvplat::Utf8ToUtf16((dir_.path() / "both.jpg").string())});

    // Emptied so that a load caused by the second command would show.
    strip_.loads.clear();
    MoveTo({5, 5});
    ctrl_->SendMessage(WM_COMMAND, 175);
    EXPECT_TRUE(strip_.loads.empty()) << "no region under the mouse, no search";
    // The pointer is cleared along with the context, so nothing reaches the destroyed one when the
    // frame closes.
    CvDb_DestroySearchContext(doc_.m_pSearchContext);
    doc_.m_pSearchContext = nullptr;
}

} // namespace
