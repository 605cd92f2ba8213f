// The Preview pane in the running program: subregions drawn with the mouse over a tagged JPEG, their hit
// test and drawing, the seek on a music picture with its play cursor, and a picture of the pane turned,
// cropped and with regions.
#include "cvmarkup/compartments.h"
#include "cvmarkup/kwlist.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/media_fakes.h"
#include "cvstore/display_paths.h"
#include "cvstore/store_dumps.h"
#include "cvstore/whack_state.h"
#include "metadata/metadata_tree_ctrl.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "running_frame.h"

#include <QDockWidget>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;
// The inner frame of a drawn region.
const QColor kRegionFrame(0x00, 0x91, 0xAE);

class PreviewPane : public desktest::RunningFrame {
protected:
    void SetUp() override {
        CMediaPlayer::SetPlayerFactory([this](QWidget *) {
            auto fake = std::make_unique<cvgui::FakeMediaPlayer>();
            fake_ = fake.get();
            return fake;
        });
        doc_.m_strInstallFolder = cvplat::Utf8ToUtf16(CV_INSTALL_DIR);
        RunningFrame::SetUp();
        frame_.OnShowPane(kPaneEmbeddedTagsTree);
        frame_.OnShowPane(kPanePreview);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pPictureView && doc_.m_pMetadataTreeView; }));
        view_ = doc_.m_pPictureView;
        ctrl_ = view_->GetFocusCtrl();
        ASSERT_NE(ctrl_, nullptr);
        tree_ = doc_.m_pMetadataTreeView->GetTree(CMetadataTreeView::kFirstSlotTree);
        ASSERT_NE(tree_, nullptr);
        tree_->InsertItem(u"photo.jpg");
    }
    void TearDown() override {
        doc_.m_bTrackerInUse = 0;
        RunningFrame::TearDown();
        CMediaPlayer::SetPlayerFactory({});
    }
    void SizePane(QSize size) {
        FloatPaneAtSize(view_->GetWidget(), size);
        ASSERT_EQ(ctrl_->GetWidget()->size(), size);
    }
    void ShowPicture(QImage image) {
        ctrl_->picture.m_bitmap = std::make_unique<cvgui::Picture>(std::move(image));
        ctrl_->RecalcLayout();
    }
    void MoveTo(QPoint to, Qt::MouseButtons buttons = Qt::NoButton) {
        QWidget *w = ctrl_->GetWidget();
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(w->mapToGlobal(to)), Qt::NoButton, buttons,
                         Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }
    // A rubber band pressed at one point and released at the other.
    void Band(QPoint from, QPoint to) {
        QWidget *w = ctrl_->GetWidget();
        QTimer::singleShot(10, qApp, [this, w, to] {
            MoveTo(to, Qt::LeftButton);
            QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
        });
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
    }
    QImage Grab() { return ctrl_->GetWidget()->grab().toImage(); }
    std::string Dump() {
        const fs::path file = dir_.path() / "tree.txt";
        FILE *out = std::fopen(file.string().c_str(), "w");
        if (!out)
            return {};
        // The dump closes the file.
        CvDbT_DumpTree(CV_TREEDUMP_T{tree_, tree_->GetRootItem(), 0, out});
        return cvtest::ReadFile(file);
    }

    cvtest::TempDir dir_{"cvpreview"};
    cvgui::FakeMediaPlayer *fake_ = nullptr;
    CPictureView *view_ = nullptr;
    CPictureCtrl *ctrl_ = nullptr;
    CMetadataTreeCtrl *tree_ = nullptr;
};

TEST_F(PreviewPane, BandsBecomeRegionsThatAreHitAndDrawnUntilDeleted) {
    const fs::path jpeg = dir_.path() / "tagged.jpg";
    ASSERT_EQ(cvtest::Run({"convert", "-size", "600x600", "xc:gray", jpeg.string()}).exitCode, 0);
    ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Subject=beach", jpeg.string()}).exitCode,
              0);
    SizePane(QSize(800, 600));
    ctrl_->picture.m_screenSize = SIZE{600, 600};
    ASSERT_TRUE(ctrl_->LoadPicture(cvplat::Utf8ToUtf16(jpeg.string()), TRUE, TRUE, FALSE));
    ctrl_->RecalcLayout();
    ASSERT_EQ(ctrl_->displayRect.left, 100);
    ASSERT_EQ(ctrl_->displayRect.right, 700);
    doc_.m_bTrackerInUse = 1;

    Band({150, 400}, {158, 408});
    EXPECT_EQ(tree_->m_regionList.count, 0) << "an 8 x 8 band is a click";
    Band({300, 100}, {309, 109});
    ASSERT_EQ(tree_->m_regionList.count, 1) << "a 9 x 9 band is a region";
    EXPECT_NE(Dump().find("Region 0"), std::string::npos);
    Band({250, 50}, {450, 250});
    ASSERT_EQ(tree_->m_regionList.count, 2);
    Band({150, 400}, {50, 450});
    EXPECT_EQ(tree_->m_regionList.count, 2) << "a band ending outside the picture adds nothing";

    MoveTo({305, 105});
    EXPECT_EQ(ctrl_->hoverRegion, 0) << "the lower number wins in the overlap";
    EXPECT_EQ(Grab().pixelColor(300, 105), kRegionFrame);

    auto item = reinterpret_cast<HTREEITEM>(tree_->m_regionList.values[0]);
    CvDbT_ChangeToRed(tree_, &item, 0, 0, 0, 1);
    MoveTo({306, 106});
    EXPECT_EQ(ctrl_->hoverRegion, 1) << "a deleted region is no longer hit";
    EXPECT_NE(Grab().pixelColor(300, 105), kRegionFrame) << "nor drawn";
    EXPECT_EQ(tree_->m_regionList.count, 2) << "but keeps its number";
}

// A strip whose selection the test sets.
class Strip : public CThumbsListCtrl {
public:
    int selected = 1;
    int GetSelectedCount() const override { return selected; }
};

TEST_F(PreviewPane, TheMenuNeedsOneSelectedFileAndDeletesTheSelectedRegion) {
    SizePane(QSize(400, 300));
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::gray);
    ShowPicture(image);
    double *record = CvMarkup_CraftRectangleSubregion(300, 10, 10, 100, 100, "rwrs");
    record[3] = 0;
    CvMarkup_ModifyKwList(&tree_->m_regionList, reinterpret_cast<uintptr_t>(record), 0, CV_KW_APPEND, "test");
    ASSERT_NE(CvDbE_MakeSubregionNode(tree_, 0, &tree_->m_regionList), nullptr);
    Strip strip;
    doc_.m_pThumbsList = &strip;

    CMenu menu;
    menu.CreatePopupMenu();
    ctrl_->BuildContextMenu(menu, TRUE);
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

    doc_.m_bTrackerInUse = 1;
    const POINT inside{ctrl_->displayRect.left + 50, ctrl_->displayRect.top + 50};
    ASSERT_EQ(ctrl_->SelectSubregion(&inside, FALSE, -1), 1);
    ctrl_->SendMessage(WM_COMMAND, 173);
    EXPECT_EQ(tree_->m_selectedRegion, -1);
    RECT r{};
    EXPECT_FALSE(ctrl_->GetRegionRect(0, r)) << "the region's item is red: no longer shown";
}

TEST_F(PreviewPane, TheAnimatedTagComesFromTheInstallFolder) {
    // Started from elsewhere than the install folder, the picture is still found.
    EXPECT_NE(fs::current_path(), fs::path(CV_INSTALL_DIR));
    EXPECT_EQ(view_->m_FocusImage.GetFrameCount(), 3u);
    EXPECT_EQ(view_->m_FocusImage.GetFrameDelays(), (std::vector<int>{200, 200, 200}));
}

TEST_F(PreviewPane, AClickOnTheMusicPictureSeeksAndTheCursorFollows) {
    const fs::path song = dir_.path() / "song.mp3";
    cvtest::WriteFile(song, "ID3");
    SizePane(QSize(1000, 500));
    QImage beats(1000, 500, QImage::Format_RGB32);
    beats.fill(Qt::black);
    ShowPicture(beats);
    ctrl_->path = cvplat::Utf8ToUtf16(song.string());
    ctrl_->picturePath = u"beats.png";
    ctrl_->pictureRows = 10;
    ctrl_->secondsPerRow = 2.0f;
    ctrl_->playOffset = 0.0f;
    ctrl_->playRate = 0.97f;

    QTest::mouseClick(ctrl_->GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(250, 125));
    ASSERT_NE(fake_, nullptr);
    EXPECT_EQ(fake_->Position(), 4639) << "(0.25 + row 2) x 2 s / 0.97";
    EXPECT_EQ(fake_->Mode(), cvgui::MediaMode::Playing);
    EXPECT_NE(ctrl_->cursorTimer, 0u) << "the playing music starts the cursor";

    clock_.Advance(CPictureCtrl::kCursorPeriodMs);
    QCoreApplication::processEvents();
    EXPECT_EQ(ctrl_->playCursorRect.top, 100) << "row 2 of 10 rows of 50 pixels";

    doc_.OnStopPlaying();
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
    painter.fillRect(QRect(0, 2200, 4000, 800), QColor(60, 120, 60));
    painter.end();
    ShowPicture(picture);
    ctrl_->RotateDisplay(90.0f);
    const RECT d = ctrl_->displayRect;
    ASSERT_EQ(d.bottom - d.top, 480);
    ASSERT_EQ(d.right - d.left, 360);

    doc_.m_bTrackerInUse = 1;
    const int dh = d.bottom - d.top;
    for (const QRect &r : {QRect(40, 60, 120, 90), QRect(180, 250, 100, 150)}) {
        double *record = CvMarkup_CraftRectangleSubregion(dh, r.top(), r.left(), r.bottom() + 1, r.right() + 1, "rwrs");
        const int number = tree_->m_regionList.count;
        record[3] = number;
        CvMarkup_ModifyKwList(&tree_->m_regionList, reinterpret_cast<uintptr_t>(record), 0, CV_KW_APPEND, "test");
        ASSERT_NE(CvDbE_MakeSubregionNode(tree_, number, &tree_->m_regionList), nullptr);
    }
    tree_->m_selectedRegion = 1;
    doc_.cropTracker.m_rect = RECT{d.left + 30, d.top + 40, d.right - 30, d.bottom - 60};
    const QImage shot = Grab();
    fs::create_directories(kArtefacts);
    ASSERT_TRUE(shot.save(QString::fromStdString((kArtefacts / "preview_turned_crop_regions.png").string())));

    // The shade lies over the picture outside the crop, not inside it.
    const QColor shaded = shot.pixelColor(d.left + 10, d.top + 10);
    const QColor plain = picture.pixelColor(10 * 3000 / 480, 2999 - 10 * 3000 / 480);
    EXPECT_NE(shaded, plain);
    EXPECT_EQ(shot.pixelColor(d.left + 40, d.top + 65), kRegionFrame);
    EXPECT_EQ(shot.pixelColor(d.left + 180 - 1, d.top + 300), QColor(255, 0, 0)) << "the selected region's outer frame";
    doc_.cropTracker.Reset();
}

} // namespace
