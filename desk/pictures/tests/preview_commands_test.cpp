// The Preview pane's commands in the running program: turning and cropping from the pane's toolbar through
// to the files, where the crop rectangle is placed for each aspect, when turning is offered and asks first,
// copying the focus file's tags and the picture controls' tips.
#include "controls/confirm_changes_dlg.h"
#include "cvmarkup/compartments.h"
#include "cvmarkup/kwlist.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/clipboard.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/popups.h"
#include "cvstore/display_paths.h"
#include "cvstore/whack_state.h"
#include "cvtest/gui.h"
#include "metadata/metadata_tree_ctrl.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_view.h"
#include "res/command_icons.h"
#include "shell/child_frm.h"
#include "tagging_fixture.h"

#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using desktest::TaggingData;
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

// Answers the next CConfirmChangesDlg; notes its question.
struct ConfirmAnswer {
    explicit ConfirmAnswer(int answer) : answer(answer) { Arm(); }
    void Arm() {
        QTimer::singleShot(10, &context, [this] {
            if (auto *dlg = dynamic_cast<CConfirmChangesDlg *>(CWnd::FromWidget(QApplication::activeModalWidget()))) {
                ++seen;
                question = dlg->m_strQuestion;
                dlg->EndDialog(answer);
                return;
            }
            if (--tries > 0)
                Arm();
        });
    }
    int answer;
    int seen = 0, tries = 200;
    std::u16string question;
    QObject context;
};

// A strip of three pictures: a.jpg (320 x 240, gray with a red square 80 pixels wide at 40, 40), b.jpg
// (600 x 600) and c.jpg, a.jpg open in a Preview pane whose picture controls are 800 x 600.
class PreviewCommands : public desktest::ShownTaggingPanes {
protected:
    void SetUp() override {
        ShownTaggingPanes::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            messages_.emplace_back(text);
            return IDOK;
        });
        view_ = doc_.m_pPictureView;
        const fs::path strip = dir_.path() / "strip";
        fs::create_directories(strip);
        ASSERT_EQ(cvtest::Run({"convert", "-size", "320x240", "xc:rgb(190,190,190)", "-fill", "red", "-draw",
                               "rectangle 40,40 119,119", (strip / "a.jpg").string()})
                      .exitCode,
                  0);
        ASSERT_EQ(cvtest::Run({"convert", "-size", "600x600", "xc:gray", (strip / "b.jpg").string()}).exitCode, 0);
        ASSERT_EQ(cvtest::Run({"convert", "-size", "64x48", "xc:teal", (strip / "c.jpg").string()}).exitCode, 0);
        paths_ = LoadStrip(strip, 3);
        ASSERT_EQ(paths_.size(), 3u);
        FloatPaneAtSize(view_->GetWidget(), QSize(820, 605));
        Open(0);
        ASSERT_EQ(Focus().GetWidget()->size(), QSize(800, 600));
    }
    void TearDown() override {
        doc_.cropTracker.Reset();
        doc_.subregionTracker.m_rect = RECT{0, 0, 0, 0};
        doc_.subregionMode = 0;
        ShownTaggingPanes::TearDown();
    }
    CPictureCtrl &Focus() { return *view_->GetFocusCtrl(); }
    CThumbsListCtrl &Strip() { return doc_.m_pThumbnailView->m_wndThumbsList; }
    // The Preview pane's toolbar button of the command.
    QToolButton *PaneButton(UINT id) {
        auto *host = dynamic_cast<CChildFrm *>(frame_.GetPaneHost(kPanePreview));
        if (!host || !host->GetToolBar())
            return nullptr;
        for (QToolButton *b : host->GetToolBar()->GetToolBar()->findChildren<QToolButton *>())
            if (b->defaultAction() && cvgui::CommandIdOf(b->defaultAction()) == id)
                return b;
        return nullptr;
    }
    void Click(UINT id) {
        QToolButton *button = PaneButton(id);
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    void Command(UINT id) { view_->SendMessage(WM_COMMAND, id); }
    // A region of the focus file's tree over the display rectangle.
    void AddRegion(const RECT &r) {
        CMetadataTreeCtrl *tree = doc_.m_pMetadataTreeView->GetTree(1 + view_->m_focusSlot);
        const RECT d = Focus().displayRect;
        double *record = CvMarkup_CraftRectangleSubregion(d.bottom - d.top, r.top - d.top, r.left - d.left,
                                                          r.bottom - d.top, r.right - d.left, "rwrs");
        const int number = tree->m_regionList.count;
        record[3] = number;
        CvMarkup_ModifyKwList(&tree->m_regionList, reinterpret_cast<uintptr_t>(record), 0, CV_KW_APPEND, "test");
        ASSERT_NE(CvDbE_MakeSubregionNode(tree, number, &tree->m_regionList), nullptr);
    }
    // Whether the region lies on red and its surroundings, a quarter of its size away, do not.
    ::testing::AssertionResult RegionFramesRed(int region) {
        RECT r{};
        if (!Focus().GetRegionRect(region, r))
            return ::testing::AssertionFailure() << "no region " << region;
        const QImage shown = Focus().GetWidget()->grab().toImage();
        const int qw = (r.right - r.left) / 4, qh = (r.bottom - r.top) / 4;
        const auto red = [&](int x, int y) {
            const QColor c = shown.pixelColor(x, y);
            return c.red() > 200 && c.green() < 60 && c.blue() < 60;
        };
        const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
        for (const QPoint p : {QPoint(cx, cy), QPoint(r.left + qw, r.top + qh), QPoint(r.right - qw, r.bottom - qh)})
            if (!red(p.x(), p.y()))
                return ::testing::AssertionFailure() << "not red inside at " << p.x() << "," << p.y();
        for (const QPoint p :
             {QPoint(r.left - qw, cy), QPoint(r.right + qw, cy), QPoint(cx, r.top - qh), QPoint(cx, r.bottom + qh)})
            if (red(p.x(), p.y()))
                return ::testing::AssertionFailure() << "red outside at " << p.x() << "," << p.y();
        return ::testing::AssertionSuccess();
    }
    std::string Identify(const std::u16string &path) {
        return cvtest::Run({"identify", "-format", "%wx%h", cvplat::Utf16ToUtf8(path)}).out;
    }

    CPictureView *view_ = nullptr;
    std::vector<std::u16string> paths_;
    std::vector<std::u16string> messages_;
};

TEST_F(PreviewCommands, TurningAndCroppingFromThePaneToolbarReachTheFiles) {
    // a.jpg fills the control (2.5 times its size): the red square is at 100, 100 to 300, 300 of the picture.
    const RECT d = Focus().displayRect;
    ASSERT_EQ(d.right - d.left, 800);
    AddRegion(RECT{d.left + 100, d.top + 100, d.left + 300, d.top + 300});
    ASSERT_TRUE(RegionFramesRed(0));
    for (int degrees = 90; degrees <= 270; degrees += 90) {
        SCOPED_TRACE(degrees);
        Click(1509);
        EXPECT_TRUE(RegionFramesRed(0));
    }
    // Round to 90 degrees clockwise, which the commit writes.
    Click(1509);
    Click(1509);
    EXPECT_TRUE(RegionFramesRed(0));
    int slot = view_->m_focusSlot;
    PressDone();
    ASSERT_TRUE(WaitForWrite(slot));
    EXPECT_EQ(Identify(paths_[0]), "240x320");

    // b.jpg: the photo-print group starts with its remembered 4 x 6.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return view_->GetFocusFile() == paths_[1] && Focus().picture.m_bitmap; }));
    ASSERT_EQ(doc_.cropChoice, 0x1111);
    Click(1654);
    EXPECT_EQ(doc_.cropGroup, CPictureView::kCrop4x6);
    const RECT crop = doc_.cropTracker.m_rect;
    ASSERT_GT(crop.bottom - crop.top, 0);
    EXPECT_NEAR(double(crop.right - crop.left) / (crop.bottom - crop.top), 1.5, 0.01);
    EXPECT_TRUE(cvtest::SpinUntil([&] { return PaneButton(1654)->isChecked(); })) << "the photo-print button is ticked";
    fs::create_directories(kArtefacts);
    // The pane with its toolbar.
    QWidget *pane = frame_.GetPaneHost(kPanePreview)->GetWidget();
    EXPECT_TRUE(pane->grab().save(QString::fromStdString((kArtefacts / "preview_crop_4x6.png").string())));
    slot = view_->m_focusSlot;
    PressDone();
    ASSERT_TRUE(WaitForWrite(slot));
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(Identify(paths_[1]).c_str(), "%dx%d", &w, &h), 2);
    // A lossless crop keeps to the 8- or 16-pixel blocks.
    EXPECT_LT(w, 600);
    EXPECT_NEAR(w, 1.5 * h, 16.0) << w << "x" << h;
    EXPECT_EQ(doc_.cropGroup, 0);
    EXPECT_TRUE(messages_.empty()) << cvplat::Utf16ToUtf8(messages_.front());
}

// Crop choices sent to the pane over a 4000 x 3000 picture shown at 800 x 600.
// The turning buttons say, in caption and picture, the way they turn a.jpg, whose red square lies at its
// top left: a clockwise turn takes it to the top right, a counter-clockwise one to the bottom left.
TEST_F(PreviewCommands, TheTurningButtonsSayTheWayTheyTurn) {
    struct Case {
        UINT id;
        const char *caption, *icon;
        bool right, bottom; // where the red square shows afterwards
    };
    const Case cases[] = {{1509, "Rotate Clockwise", "object-rotate-right", true, false},
                          {1658, "Rotate Counter Clockwise", "object-rotate-left", false, true}};
    fs::create_directories(kArtefacts);
    ASSERT_NE(PaneButton(1509), nullptr);
    EXPECT_TRUE(PaneButton(1509)->parentWidget()->grab().save(
        QString::fromStdString((kArtefacts / "preview_bar_turning.png").string())));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption);
        QToolButton *button = PaneButton(c.id);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->defaultAction()->text().toStdString(), c.caption);
        // The theme's picture it asks for, wherever a theme has one.
        EXPECT_STREQ(cvres::CommandIconName(c.id), c.icon);
        Click(c.id);
        // The red pixels' middle, against the middle of the shown picture.
        const QImage shown = Focus().GetWidget()->grab().toImage();
        const RECT d = Focus().displayRect;
        long long sumX = 0, sumY = 0, count = 0;
        for (int y = d.top; y < d.bottom; ++y)
            for (int x = d.left; x < d.right; ++x)
                if (const QColor p = shown.pixelColor(x, y); p.red() > 200 && p.green() < 60 && p.blue() < 60) {
                    sumX += x;
                    sumY += y;
                    ++count;
                }
        ASSERT_GT(count, 0);
        EXPECT_EQ(sumX / count > (d.left + d.right) / 2, c.right);
        EXPECT_EQ(sumY / count > (d.top + d.bottom) / 2, c.bottom);
        // Back as it was for the next button.
        Click(c.id == 1509 ? 1658 : 1509);
    }
}

TEST_F(PreviewCommands, TheCropRectangleIsPlacedByTheAspectChosen) {
    QImage big(4000, 3000, QImage::Format_RGB32);
    big.fill(Qt::gray);
    Focus().picture.m_bitmap = std::make_unique<cvgui::Picture>(std::move(big));
    Focus().RecalcLayout();
    const RECT d = Focus().displayRect;
    ASSERT_EQ(d.right - d.left, 800);
    ASSERT_EQ(d.bottom - d.top, 600);
    const auto at = [&](int l, int t, int r, int b) { return RECT{d.left + l, d.top + t, d.left + r, d.top + b}; };
    struct Case {
        const char *name;
        RECT start;
        std::vector<UINT> commands;
        RECT expected;
    };
    const Case cases[] = {
        // The first rectangle keeps the area of a quarter of the picture (400 x 300) in its centre.
        {"square", RECT{}, {33108}, at(227, 127, 573, 473)},
        {"free hand takes the picture's shape", RECT{}, {33107}, at(200, 150, 600, 450)},
        {"4 x 6 then portrait turns 300 x 200 about its centre",
         at(250, 200, 550, 400),
         {33097, 1664},
         at(300, 150, 500, 450)},
        // 904 x 385 is too wide: 40 pixels off the width at a time, the area kept, until 798 x 340 fits.
        {"1:2.35 wider than the picture shrinks", at(50, 50, 750, 550), {33106}, at(1, 130, 799, 470)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        doc_.cropTracker.Reset();
        doc_.cropTracker.m_landscape = 1;
        doc_.cropGroup = 0;
        for (UINT id : c.commands) {
            // A drawn rectangle is there before the last command.
            if (id == c.commands.back() && c.start.right != 0)
                doc_.cropTracker.m_rect = c.start;
            Command(id);
        }
        const RECT r = doc_.cropTracker.m_rect;
        EXPECT_EQ((std::vector<long>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<long>{c.expected.left, c.expected.top, c.expected.right, c.expected.bottom}));
    }

    // A second click on the group in use ends the crop and gives back the subregion tagging it suspended.
    doc_.cropTracker.Reset();
    doc_.cropGroup = 0;
    Command(1659);
    ASSERT_EQ(doc_.subregionMode, 1);
    Command(1654);
    EXPECT_EQ(doc_.subregionMode, 0);
    EXPECT_EQ(doc_.cropGroup, CPictureView::kCrop4x6);
    EXPECT_NE(doc_.cropTracker.m_rect.right, 0);
    Command(1654);
    EXPECT_EQ(doc_.cropGroup, 0);
    EXPECT_EQ(doc_.cropTracker.m_rect.right - doc_.cropTracker.m_rect.left, 0);
    EXPECT_EQ(doc_.subregionMode, 1);

    // With a subregion rectangle drawn the crop waits for the region's commit.
    doc_.subregionTracker.m_rect = at(10, 10, 60, 60);
    const int choice = doc_.cropChoice;
    for (UINT id : {1654u, 33108u}) {
        messages_.clear();
        Command(id);
        ASSERT_EQ(messages_.size(), 1u) << id;
        EXPECT_NE(messages_[0].find(u"Please commit the sub region tags"), std::u16string::npos);
        EXPECT_EQ(doc_.cropGroup, 0);
        EXPECT_EQ(doc_.cropChoice, choice);
        EXPECT_EQ(doc_.cropTracker.m_rect.right, 0);
    }
}

TEST_F(PreviewCommands, TurningNeedsOneSelectedPictureAndAllOfThemAskFirst) {
    const auto rotateEnabled = [&] {
        CCmdUI ui;
        ui.m_nID = 1509;
        view_->OnUpdateRotate(&ui);
        return ui.m_bEnabled;
    };
    EXPECT_TRUE(rotateEnabled());
    Strip().SetItemSelection(1, 0, LVIS_SELECTED, 0);
    EXPECT_FALSE(rotateEnabled()) << "two selected";
    Strip().ClearSelection(FALSE);
    EXPECT_FALSE(rotateEnabled()) << "none selected";
    Strip().SetItemSelection(0, 0, LVIS_SELECTED, 0);
    view_->m_paneMode = CPictureView::kShowsMusic;
    EXPECT_FALSE(rotateEnabled()) << "not a picture";
    view_->m_paneMode = CPictureView::kShowsPicture;

    for (int i = 1; i < 3; ++i)
        Strip().SetItemSelection(i, 0, LVIS_SELECTED, 0);
    ASSERT_TRUE(doc_.m_pThumbnailView->AreAllSelected());
    {
        ConfirmAnswer no(IDCANCEL);
        Command(1509);
        EXPECT_EQ(no.seen, 1);
        EXPECT_EQ(no.question, u"Are you sure you want to rotate all the items in the thumbstrip?");
    }
    EXPECT_EQ(Focus().picture.m_quarterTurns, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Strip().GetThumbItem(i)->m_orientationAngle, 0.0f) << i;
    {
        ConfirmAnswer yes(IDOK);
        Command(1658);
        EXPECT_EQ(yes.seen, 1);
    }
    EXPECT_EQ(Focus().picture.m_quarterTurns, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Strip().GetThumbItem(i)->m_orientationAngle, -90.0f) << i;
    for (int i = 0; i < 3; ++i)
        Strip().GetThumbItem(i)->m_orientationAngle = 0.0f;
    Focus().modified = 0;
}

TEST_F(PreviewCommands, CopyTagsTakesWhatWasTappedAndTheControlsTipIsTheFile) {
    CMetadataTreeCtrl *tree = doc_.m_pMetadataTreeView->GetTree(1 + view_->m_focusSlot);
    perTreenode *toDog[] = {TaggingData::Node(data_.animals)};
    ASSERT_NE(CvDb_NoteWhackedPath(toDog, 1, TaggingData::Node(data_.dog), tree, 0, nullptr, 0, nullptr, 0,
                                   &doc_.m_fileTaps, nullptr, nullptr, 0, 1, "en", tree->GetRootItem(), -1, nullptr, 1),
              nullptr);
    cvgui::ClipboardPort::SetText(u"");
    // The strip's Copy Tags on the focus item, the first selected: the file itself does not have Dog yet.
    Strip().m_menuIndex = 0;
    Strip().SendMessage(WM_COMMAND, 32842);
    std::u16string clip;
    ASSERT_TRUE(cvgui::ClipboardPort::GetText(clip));
    EXPECT_NE(clip.find(u"Dog"), std::u16string::npos) << cvplat::Utf16ToUtf8(clip);
    EXPECT_NE(clip.find(u"a.jpg"), std::u16string::npos);
    EXPECT_NE(doc_.m_strCopiedTags.find("Dog"), std::string::npos) << doc_.m_strCopiedTags;
    EXPECT_EQ(doc_.m_bTagsCopied, 1);

    for (CPictureCtrl &ctrl : view_->m_slots) {
        NMTTDISPINFOW info{};
        info.hdr.hwndFrom = nullptr;
        info.hdr.idFrom = reinterpret_cast<UINT_PTR>(ctrl.GetSafeHwnd());
        info.hdr.code = TTN_NEEDTEXTW;
        info.uFlags = TTF_IDISHWND;
        view_->SendMessage(WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info));
        EXPECT_EQ(std::u16string(info.lpszText ? info.lpszText : u""), paths_[0]) << ctrl.slotNumber;
    }
    Focus().modified = 0;
}

} // namespace
