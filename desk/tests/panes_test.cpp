// The docking panes of the main window: the start-up arrangement, layouts that keep the hosts, pane
// locking, the chart's first activation, the pane shortcut keys, help by pane and the one-time balloon
// tips. Pictures go to artefacts/.
#include "controls/balloon_tip.h"
#include "cvplatform/timers.h"
#include "cvplatform/utf.h"
#include "document/corvanedoc.h"
#include "first_run.h"
#include "library/folder_view.h"
#include "library/import_view.h"
#include "metadata/meta_data_view.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/picture_view.h"
#include "shell/corvane_app.h"
#include "shell/main_frame.h"
#include "shell/splash_screen_ex.h"
#include "shell/stat_view.h"
#include "tagging/tabview.h"
#include "tagging/tag_bag_view.h"
#include "tagging/tag_set_view.h"
#include "vocabweb/help_view.h"

#include "dialog_answer.h"
#include "fake_clock.h"

#include "cvmarkup/uris.h"
#include "cvstore/images.h"
#include "cvstore/namespaces.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/uri_info.h"
#include "cvstore/xml_reader.h"

#include "cvtest/gui.h"
#include "cvtest/support.h"

#include <QApplication>
#include <QDockWidget>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QTest>

#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <map>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The tests here drive a real main frame, built by the fixture together with its application
// object and document, and read the result back from the Qt docks. Panes are addressed by number:
// a test moves the keyboard focus into a view, the frame makes that view's pane the active one,
// and keys, help and tips then follow the active pane. Help requests go to a recording hook, and
// time runs on a fake clock, so a balloon tip ends when a test advances it. Some tests build a
// second frame to see panes as first made, or to load a layout into a frame that has no Guidance
// view yet.
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

class PanesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The flag is static and outlives a frame, so an earlier test that activated the chart
        // could leave it cleared. The chart test needs it set to see its one rebuild.
        CCvPaneManager::s_bChartRefreshPending = 1;
        // The hook captures this and writes to help_, so TearDown has to take it out before the
        // fixture goes away.
        CCorvaneApp::SetHelpHook([this](DWORD_PTR data, UINT command) { help_.emplace_back(data, command); });
        doc_.m_nRunWizard = 0;
        ASSERT_TRUE(frame_.CreateFrame());
        doc_.HideSplashScreen();
        Window()->resize(1600, 1000);
        Window()->activateWindow();
        // Keyboard focus goes to the active window, and activation may arrive some events after
        // the request. Without the wait, the first Focus() of a test could leave no pane active.
        ASSERT_TRUE(cvtest::SpinUntil([&] { return Window()->isActiveWindow(); }));
    }
    void TearDown() override {
        // Runs a tip that is still open past its time while the frame it belongs to exists; the
        // events this raises are handled before the window is destroyed.
        clock_.Advance(6000);
        QCoreApplication::processEvents();
        CCorvaneApp::SetHelpHook({});
        frame_.DestroyWindow();
    }
    QMainWindow *Window() { return qobject_cast<QMainWindow *>(frame_.GetWidget()); }
    // Null when the pane has not been made, which tests use to check that an on-demand pane is
    // absent. Other callers use the result unchecked, so they must pass a pane that exists.
    QDockWidget *Dock(int id) {
        CXTPDockingPane *pane = frame_.GetPaneManager().FindPane(id);
        return pane ? pane->GetDockWidget() : nullptr;
    }
    // Puts the keyboard focus into a view, as a click would.
    void Focus(CWnd *view) {
        // A fatal assertion leaves only this helper: with a null view the test is marked failed,
        // but the caller carries on with its next line.
        ASSERT_NE(view, nullptr);
        view->SetFocus();
        QCoreApplication::processEvents();
    }
    // Negative while no pane is active; the help test relies on this.
    int ActiveId() { return doc_.GetActivePaneId(); }

    // Members are built in this order and destroyed in reverse, so the clock and the sandbox exist
    // before the application, document and frame, and outlast them.
    FakeClock clock_;
    desktest::Sandbox sandbox_;
    CCorvaneApp app_;
    CCorvaneDoc doc_;
    CMainFrame frame_;
    std::vector<std::pair<DWORD_PTR, UINT>> help_;
};

} // namespace

TEST_F(PanesTest, StartUpMakesSixteenDocksInTheirPlaces) {
    const std::map<int, std::string> captions = {
        {671, "Preview"},
        {672, "Embedded Tags Chart"},
        {667, "TAP Interface"},
        {687, "Organize Files"},
        {681, "Embedded Tags Tree"},
        {33470, "Kardle"},
        {673, "ThumbStrip"},
        {680, "All Tags Tree"},
        {678, "TagBag"},
        {685, "TagSet Chooser"},
        {684, "Statistics"},
        {679, "TagSet Tree"},
        {675, "Library"},
        {686, "Search"},
        {212, "Tag Properties"},
        {231, "Import"},
    };
    const std::vector<CXTPDockingPane *> panes = frame_.GetPaneManager().GetPanes();
    // Sixteen panes, each found among the sixteen captions below, means that no pane is missing or
    // extra as long as the numbers are distinct.
    ASSERT_EQ(panes.size(), 16u);
    for (CXTPDockingPane *pane : panes) {
        ASSERT_TRUE(captions.count(pane->GetID())) << pane->GetID();
        EXPECT_EQ(pane->GetDockWidget()->windowTitle().toStdString(), captions.at(pane->GetID()));
        EXPECT_EQ(pane->GetDockWidget()->objectName().toStdString(), "pane-" + std::to_string(pane->GetID()));
        EXPECT_EQ(pane->GetChild(), frame_.GetPaneHost(pane->GetID())->GetWidget()) << pane->GetID();
    }
    EXPECT_EQ(Dock(145), nullptr);
    EXPECT_EQ(Dock(688), nullptr);

    // Equal minimum and maximum sizes fix this pane at 404 by 510.
    EXPECT_EQ(Dock(33470)->minimumSize(), QSize(404, 510));
    EXPECT_EQ(Dock(33470)->maximumSize(), QSize(404, 510));
    EXPECT_EQ(Dock(231)->minimumWidth(), 420);
    EXPECT_TRUE(Dock(685)->isHidden());
    EXPECT_EQ(Window()->dockWidgetArea(Dock(671)), Qt::TopDockWidgetArea);
    EXPECT_EQ(Window()->dockWidgetArea(Dock(667)), Qt::RightDockWidgetArea);

    // The views have their slots in the document.
    EXPECT_NE(doc_.m_pTabView, nullptr);
    EXPECT_NE(doc_.m_pFolderView, nullptr);
    EXPECT_NE(doc_.m_pStatView, nullptr);
    EXPECT_EQ(doc_.m_pHelpView, nullptr);

    // The places the panes are made in; the first show lays the start mode's layout over them.
    CMainFrame hidden;
    ASSERT_TRUE(hidden.Create(nullptr, kMainWindowTitle, 0, RECT{0, 0, 1024, 768}, nullptr, 0));
    auto dock = [&](int id) { return hidden.GetPaneManager().FindPane(id)->GetDockWidget(); };
    // Qt lists the other docks of a tab group, not the one asked about, so 675 itself is absent
    // from the expected list. The comparison also fixes the order of the tabs.
    const QList<QDockWidget *> tabs = qobject_cast<QMainWindow *>(hidden.GetWidget())->tabifiedDockWidgets(dock(675));
    const std::vector<QDockWidget *> expected = {dock(680), dock(679), dock(681), dock(678), dock(684)};
    EXPECT_EQ(std::vector<QDockWidget *>(tabs.begin(), tabs.end()), expected);
    // TearDown destroys only frame_, so a second frame is taken down by its own test.
    hidden.DestroyWindow();
}

TEST_F(PanesTest, LayoutLoadsKeepHostsViewsAndTheGuidanceWindow) {
    // Taken before any load, so it holds only the start-up panes. Comparing pointers later shows
    // that a load moved the same host widgets back and did not make new ones.
    std::map<int, QWidget *> hosts;
    for (CXTPDockingPane *pane : frame_.GetPaneManager().GetPanes())
        hosts[pane->GetID()] = pane->GetChild();
    // A marker in a live control: if the load rebuilt the view, this text would be lost.
    doc_.m_pTabView->m_emptyMessage.SetWindowText(u"typed before the load");
    const std::string layout = frame_.GetPaneManager().SaveLayout();
    Dock(667)->hide();
    ASSERT_TRUE(frame_.LoadPaneLayout(layout));
    // The refused load comes before the checks below, so they also show that a bad string leaves
    // hosts and views alone.
    EXPECT_FALSE(frame_.LoadPaneLayout("not a layout"));
    for (const auto &[id, host] : hosts) {
        frame_.OnShowPane(static_cast<UINT>(id));
        EXPECT_EQ(Dock(id)->widget(), host) << id;
    }
    EXPECT_EQ(doc_.m_pTabView->m_emptyMessage.GetWindowText(), u"typed before the load");
    EXPECT_FALSE(Dock(667)->isHidden());

    // The load made the on-demand panes, closed and empty.
    ASSERT_NE(Dock(688), nullptr);
    EXPECT_EQ(frame_.GetHelpView(), nullptr);
    frame_.OnShowPane(688);
    CHelpView *help = frame_.GetHelpView();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(doc_.m_pHelpView, help);
    EXPECT_EQ(Dock(688)->widget(), help->GetWidget());
    // Showing an open pane again must not close it. If it did, the layout saved next would hold
    // Guidance closed and the last check of this test would fail.
    frame_.OnShowPane(688);
    const std::string withGuidance = frame_.GetPaneManager().SaveLayout();
    // Goes to a layout saved before Guidance existed and back to one that has it open; the same
    // view must survive both loads.
    ASSERT_TRUE(frame_.LoadPaneLayout(layout));
    ASSERT_TRUE(frame_.LoadPaneLayout(withGuidance));
    EXPECT_EQ(frame_.GetHelpView(), help);
    EXPECT_FALSE(Dock(688)->isHidden());
}

TEST_F(PanesTest, GuidanceShownInASavedLayoutOpensInAFreshFrame) {
    // A layout load makes the on-demand panes; the View command then shows Guidance.
    ASSERT_TRUE(frame_.LoadPaneLayout(frame_.GetPaneManager().SaveLayout()));
    frame_.OnShowPane(688);
    const std::string withGuidance = frame_.GetPaneManager().SaveLayout();
    frame_.DestroyWindow();

    CMainFrame fresh;
    ASSERT_TRUE(fresh.CreateFrame());
    // No Guidance view exists yet and OnShowPane is not called on this frame, so the view found
    // after the load was made by the load itself.
    EXPECT_EQ(fresh.GetHelpView(), nullptr);
    ASSERT_TRUE(fresh.LoadPaneLayout(withGuidance));
    CHelpView *help = fresh.GetHelpView();
    ASSERT_NE(help, nullptr);
    CXTPDockingPane *pane = fresh.GetPaneManager().FindPane(688);
    ASSERT_NE(pane, nullptr);
    EXPECT_FALSE(pane->GetDockWidget()->isHidden());
    EXPECT_EQ(pane->GetDockWidget()->widget(), help->GetWidget());
    // A second load of the same layout must reuse the view, not make another.
    ASSERT_TRUE(fresh.LoadPaneLayout(withGuidance));
    EXPECT_EQ(fresh.GetHelpView(), help);
    fresh.DestroyWindow();
}

TEST_F(PanesTest, LockingFreesOnlyTheMainPanes) {
    // These thirteen and the three in the next list make up the sixteen start-up panes.
    const int mainPanes[] = {667, 671, 672, 673, 675, 678, 679, 680, 681, 684, 686, 687, 685};
    const auto closable = QDockWidget::DockWidgetClosable;
    const auto floatable = QDockWidget::DockWidgetFloatable;
    // The other panes keep what the start mode gave them.
    std::map<int, QDockWidget::DockWidgetFeatures> others;
    for (int id : {33470, 212, 231})
        others[id] = Dock(id)->features();
    frame_.AllowPaneChanges(FALSE);
    for (int id : mainPanes) {
        // Zero only when both flags are off. Movable stays on, so a locked pane can still be
        // dragged to another place. The unlock check compares with both flags, since a plain
        // nonzero test would pass with one of them.
        EXPECT_FALSE(Dock(id)->features() & (closable | floatable)) << id;
        EXPECT_TRUE(Dock(id)->features() & QDockWidget::DockWidgetMovable) << id;
    }
    frame_.AllowPaneChanges(TRUE);
    for (int id : mainPanes)
        EXPECT_EQ(Dock(id)->features() & (closable | floatable), closable | floatable) << id;
    for (const auto &[id, features] : others)
        EXPECT_EQ(Dock(id)->features(), features) << id;
}

TEST_F(PanesTest, OnlyTheFirstChartActivationRebuildsTheChart) {
    CMetaDataView *chart = doc_.m_pMetaDataView;
    ASSERT_NE(chart, nullptr);
    ASSERT_NE(doc_.m_pPictureView, nullptr);
    // With a focus picture a rebuild chooses the photo list (1) for the general group.
    doc_.m_pPictureView->m_focusIndex = 0;
    std::vector<int> shownLists;
    for (int i = 0; i < 3; ++i) {
        // A marker the rebuild overwrites: 3 turns into 1 if the chart is rebuilt and stays 3 if
        // not. Three rounds therefore give 1, 3, 3.
        chart->m_nCurrentList = 3;
        Focus(chart);
        EXPECT_EQ(ActiveId(), 672);
        shownLists.push_back(chart->m_nCurrentList);
        // Leaves the chart's pane, so that the next round activates it afresh.
        Focus(doc_.m_pFolderView);
        EXPECT_EQ(ActiveId(), 675);
    }
    doc_.m_pPictureView->m_focusIndex = -1;
    EXPECT_EQ(shownLists, (std::vector<int>{1, 3, 3}));
}

TEST_F(PanesTest, ShortcutKeysActInTheActivePane) {
    auto press = [this](int key, Qt::KeyboardModifiers mods) {
        // The focus widget, or the main window when a closed dialog left none.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : frame_.GetWidget();
        QTest::keyClick(target, static_cast<Qt::Key>(key), mods);
        QCoreApplication::processEvents();
    };
    const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    Focus(doc_.m_pTabView);
    EXPECT_EQ(ActiveId(), 667);
    // Cleared first, so the value checked below can only come from this key press.
    doc_.m_pTabView->m_nNewKind = 0;
    press(Qt::Key_3, ctrlAlt);
    EXPECT_EQ(doc_.m_pTabView->m_nNewKind, CTabView::kGrowButtonTab) << "the TAP pane's Create Button Tab";

    // The chooser is closed at start, and a hidden widget cannot take the keyboard focus.
    frame_.OnShowPane(685);
    Focus(doc_.m_pTagSetView);
    // The chooser's Save writes the TagSet tree into the current set's file.
    const std::filesystem::path tagSetFile = cvplat::Utf16ToUtf8(doc_.m_strActiveTreePath);
    // With the old file gone, its presence after the key press proves that Save wrote it. The same
    // Ctrl+Alt+3 made a button tab in the TAP pane, so the active pane decides what the key does.
    std::filesystem::remove(tagSetFile);
    press(Qt::Key_3, ctrlAlt);
    EXPECT_TRUE(std::filesystem::exists(tagSetFile)) << tagSetFile;

    // Shift+Alt+L brings the Library forward and into the focus.
    Focus(doc_.m_pMetadataTreeView);
    press(Qt::Key_L, Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(ActiveId(), 675);
    // The active pane number alone would not show that typing goes there, so the focus widget is
    // checked as well.
    EXPECT_TRUE(Dock(675)->isAncestorOf(QApplication::focusWidget()));

    Focus(doc_.m_pMetadataTreeView);
    EXPECT_EQ(ActiveId(), 681);
    // The tree pane's find (its dialog answered with Cancel) takes the keys: the TAP pane creates nothing.
    doc_.m_pTabView->m_nNewKind = 0;
    // Its find dialog, when one opens, is closed as Cancel closes it.
    QTimer cancel;
    // A modal dialog runs its own event loop inside press(), which does not return until the
    // dialog closes. The timer fires within that loop and closes it; with no dialog open a tick
    // does nothing.
    QObject::connect(&cancel, &QTimer::timeout, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    cancel.start(10);
    // The last pair is the combination that created a button tab from the TAP pane above, so
    // m_nNewKind still being 0 shows that the key went to the tree pane.
    for (const auto &[key, mods] : {std::pair{Qt::Key_1, ctrlAlt}, std::pair{Qt::Key_3, ctrlAlt | Qt::ShiftModifier},
                                    std::pair{Qt::Key_3, ctrlAlt}}) {
        // Offscreen nothing gives the focus back once a dialog is gone.
        Focus(doc_.m_pMetadataTreeView);
        press(key, mods);
    }
    cancel.stop();
    EXPECT_EQ(ActiveId(), 681);
    EXPECT_EQ(doc_.m_pTabView->m_nNewKind, 0);
}

TEST_F(PanesTest, HelpTopicFollowsTheActivePane) {
    // Whichever pane took the focus at start is the active one; with none, the help's own start topic.
    const int first = ActiveId();
    // A pane's topic is 0x20000 plus its number: the TAP pane, 667 or 0x29B, gives the 0x2029B
    // expected below.
    const DWORD_PTR first_topic = first < 0 ? 0x2006E : 0x20000 + static_cast<DWORD_PTR>(first);
    frame_.OnHelp();
    Focus(doc_.m_pTabView);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    Focus(doc_.m_pImportView);
    EXPECT_EQ(ActiveId(), 231);
    frame_.OnHelp();
    // The standard help finder asks for the help's own contents, whatever pane is active.
    frame_.SendMessage(WM_COMMAND, 57667);
    frame_.SendMessage(WM_COMMAND, 57671);
    // By the same sum the Import pane, 231, would give 0x200E7. No such entry is expected, so that
    // pane has no topic under its own number.
    const std::vector<std::pair<DWORD_PTR, UINT>> expected = {
        {first_topic, 0x0F}, {0x2029B, 0x0F}, {0, 0x0F}, {0, 0x0F}};
    EXPECT_EQ(help_, expected);
}

TEST_F(PanesTest, TapCaptionNamesTheAttractorsNamespaceCutTo64) {
    // This points at the live entry, not a copy, so the test puts the keyword back after changing
    // it.
    CV_ATTRACTOR_T *tap = CvDbE_GetAttractorList(20);
    ASSERT_NE(tap, nullptr);
    // A namespace whose prefix is longer than the 64 characters a caption shows.
    const std::string prefix70 = "p" + std::string(68, 'x') + "q";
    char uri[300] = {};
    CvMarkup_MakeUri("john", "trips", 1, 0, uri, sizeof uri, 0);
    const std::string cv = CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv";
    std::string vocabulary = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" + cv +
                             "'>\n<cv:namespace cv:prefix='" + prefix70 + "' cv:uri='" + uri +
                             "' cv:compartment='cvmd'><cv:element cv:element_name='alps'/></cv:namespace>\n</xml>\n";
    constexpr int32_t kVocabularyDocument = 3;
    CV_ERROR_STRUCT_T errors{};
    ASSERT_GT(CvDbE_ProcessXMLString(vocabulary.data(), nullptr, nullptr, 0, kVocabularyDocument, u"doc", 0, 0, 0,
                                     &errors, nullptr, 0, 0, 0, 0, 0, nullptr, "en", nullptr, 1, 0, nullptr, 0, 0, 0, 0,
                                     0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr, 0),
              0);
    CvDbu_FreeErrorList(&errors);
    const uint32_t root = CvDbs_GetRoot(uri);
    ASSERT_NE(root, 0u);

    const QString before = Dock(667)->windowTitle();
    const uint32_t keyword = tap->keyword;
    // With no keyword there is no namespace to name, and the caption must stay as it was.
    tap->keyword = 0;
    frame_.UpdateTapPaneTitle();
    EXPECT_EQ(Dock(667)->windowTitle(), before);
    tap->keyword = root;
    frame_.UpdateTapPaneTitle();
    tap->keyword = keyword;
    EXPECT_EQ(Dock(667)->windowTitle().toStdString(), "TAP Interface - " + prefix70.substr(0, 64));
}

TEST_F(PanesTest, BalloonTipsShowOncePerPane) {
    // Sets every bit. A set bit means that the tip is still to be shown, and showing it clears the
    // bit: 0x1 for the Library, 0x10 for the TagBag, 0x2000 for Statistics.
    doc_.m_nBalloonHelpMask = -1;
    Focus(doc_.m_pFolderView);
    EXPECT_TRUE(CBalloonTip::IsShown());
    clock_.Advance(6000);
    EXPECT_FALSE(CBalloonTip::IsShown());
    Focus(doc_.m_pMetaDataView);
    // IsShown() does not say whose tip is open, so a tip raised by the chart has to run out before
    // the Library is visited again.
    clock_.Advance(6000);
    Focus(doc_.m_pFolderView);
    EXPECT_FALSE(CBalloonTip::IsShown()) << "the Library's tip was shown already";
    EXPECT_EQ(doc_.m_nBalloonHelpMask & 0x1, 0);

    // Too small a pane shows nothing but its tip counts as shown.
    QWidget *bag = doc_.m_pTagBagView->GetWidget();
    frame_.OnShowPane(678);
    bag->setFixedHeight(20);
    QCoreApplication::processEvents();
    frame_.ShowPaneBalloonTips(136);
    EXPECT_FALSE(CBalloonTip::IsShown());
    EXPECT_EQ(doc_.m_nBalloonHelpMask & 0x10, 0);

    // Tips switched off: nothing, and every bit stays.
    doc_.m_nHelpOptionsMask = 0;
    // Read after the switch is turned off, so the comparison covers just the call below.
    const int before = doc_.m_nBalloonHelpMask;
    frame_.ShowPaneBalloonTips(114);
    EXPECT_FALSE(CBalloonTip::IsShown());
    EXPECT_EQ(doc_.m_nBalloonHelpMask, before);
    doc_.m_nHelpOptionsMask = 1;

    // The first focus on Statistics refreshes its figures with the tip.
    frame_.OnShowPane(684);
    clock_.Advance(6000);
    EXPECT_EQ(doc_.m_nBalloonHelpMask & 0x2000, 0) << "the Statistics tip (262) was asked for";
    const std::u16string total = doc_.m_pStatView->GetItemList().GetGroup(1)->GetItem(0)->GetText();
    // The count is turned into a single digit, so this holds for up to nine pictures: 3 gives
    // "Total items: 3".
    EXPECT_EQ(total, u"Total items: " + std::u16string(1, static_cast<char16_t>(u'0' + CvDbE_GetNumRealImages())))
        << "the figures came with the tip";
}

TEST_F(PanesTest, WideTipIsCentredAndPictured) {
    // Preview on top, TAP Interface on the right, the Library's tabs below it and the Preview's tip.
    QWidget *preview = doc_.m_pPictureView->GetWidget();
    preview->setFixedWidth(600);
    QCoreApplication::processEvents();
    RECT rect{};
    doc_.m_pPictureView->GetWindowRect(&rect);
    ASSERT_EQ(rect.right - rect.left, 600);
    frame_.ShowPaneBalloonTips(114);
    ASSERT_TRUE(CBalloonTip::IsShown());
    QWidget *balloon = nullptr;
    // The balloon is a top-level window of its own, not a child of the main window, so it is
    // looked for among all of them by class.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && dynamic_cast<CBalloonTip *>(CWnd::FromWidget(w)))
            balloon = w;
    ASSERT_NE(balloon, nullptr);
    const int centre = (rect.left + rect.right) / 2;
    // The balloon must lie within 100 pixels either side of the pane's centre: for a pane from 0
    // to 600 that is 200 to 400. Qt's right() is the last pixel inside, hence the 1 added below.
    EXPECT_GE(balloon->geometry().left(), centre - 100);
    EXPECT_LE(balloon->geometry().right() + 1, centre + 100);

    // Grabbing the main window leaves out other top-level windows, so the balloon is grabbed
    // separately and painted in at its place relative to the window.
    QImage picture = Window()->grab().toImage();
    QPainter painter(&picture);
    painter.drawPixmap(Window()->mapFromGlobal(balloon->pos()), balloon->grab());
    painter.end();
    fs::create_directories(kArtefacts);
    const fs::path png = kArtefacts / "docked_panes.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(png.string())));
}
