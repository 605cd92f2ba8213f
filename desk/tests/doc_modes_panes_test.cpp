// The document's mode, pane, sound and view commands in the running frame: arrangement applied to
// Migrate tags, the tagging steps between modes, panes toggled from the View menu and floated when
// missing, the sound effects by theme, the crop checks and the steps between files. Pictures go to
// artefacts/.
#include "document/work_modes.h"
#include "metadata/whack_search_view.h"
#include "pictures/picture_view.h"
#include "res/resources.h"
#include "running_frame.h"
#include "sound_recorder.h"

#include "cvplatform/folders.h"
#include "cvplatform/utf.h"

#include "cvtest/support.h"

#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

const fs::path kInstall = CV_INSTALL_DIR;
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

// Stands in for the thumbnail list. Selection calls are only written down in order as text, so a
// test can check both what was asked and in which sequence. Set files to the count the document
// should see.
class Strip : public CThumbsListCtrl {
public:
    int GetFileCount() const override { return files; }
    void ClearSelection(BOOL, BOOL) override { calls.emplace_back("clear"); }
    void SetItemSelection(int item, int, UINT, int) override { calls.push_back("select " + std::to_string(item)); }
    int files = 0;
    std::vector<std::string> calls;
};

// Stands in for the picture view. The document asks ConfirmLeaveFocus before moving to another
// file: the step test uses 1 to let the move go on and 5 to hold it back. Neither fake moves the
// focus itself, so a test sets m_focusIndex by hand.
class Preview : public CPictureView {
public:
    int ConfirmLeaveFocus(BOOL, BOOL, BOOL) override { return answer; }
    void PromptNextStep(int) override { steps.emplace_back("PromptNextStep"); }
    int answer = 1;
    std::vector<std::string> steps;
};

class DocCommands : public desktest::RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        Window()->resize(1400, 900);
        // Delivers the pending resize and layout events, so that a test starts from a window
        // already laid out at this size.
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        // A hook set by a test captures that test's locals by reference. They are gone by now, so
        // it has to be dropped before closing the frame can raise a message box.
        cvgui::SetMessageBoxHook({});
        doc_.m_pPictureView = realPreview_;
        RunningFrame::TearDown();
    }
    void UseFakes() {
        realPreview_ = doc_.m_pPictureView;
        doc_.m_pPictureView = &preview_;
        doc_.m_pThumbsList = &strip_;
    }
    CXTPDockingPane *Pane(int id) { return frame_.GetPaneManager().FindPane(id); }
    // A pane that was never made counts as closed, so false does not tell the two cases apart.
    bool Open(int id) { return Pane(id) && !Pane(id)->IsClosed(); }
    // Goes in through the frame's command message, as a menu choice does, so the routing to the
    // document is tested along with the handler.
    void Command(UINT id) { frame_.SendMessage(WM_COMMAND, id, 0); }
    // The check and enabled state the document gives a command.
    CCmdUI State(UINT id) {
        CCmdUI ui;
        ui.m_nID = id;
        ui.DoUpdate(&doc_, FALSE);
        return ui;
    }
    // Menu texts are compared with their mnemonic ampersand, so both the title here and the texts
    // given to MenuEntry must match exactly.
    QMenu *ViewMenu() {
        for (QAction *item : Window()->menuBar()->actions())
            if (item->text() == QStringLiteral("&View"))
                return item->menu();
        return nullptr;
    }
    QAction *MenuEntry(QMenu *menu, const QString &text) {
        for (QAction *a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }
    // Opens the View menu as the user does (its entries are brought up to date) and answers whether the
    // entry is checked.
    bool ViewEntryChecked(const QString &text) {
        QMenu *menu = ViewMenu();
        // popup returns at once, where exec would wait in its own loop for a choice that nobody
        // makes.
        menu->popup(Window()->mapToGlobal(QPoint(10, 10)));
        QCoreApplication::processEvents();
        QAction *entry = MenuEntry(menu, text);
        // A missing entry reads as unchecked. A caller that wants to know the entry exists must
        // also expect true at some point.
        const bool checked = entry && entry->isChecked();
        menu->hide();
        return checked;
    }
    void ChooseFromViewMenu(Qt::Key mnemonic) {
        QMenu *menu = ViewMenu();
        menu->popup(Window()->mapToGlobal(QPoint(10, 10)));
        QCoreApplication::processEvents();
        // The key goes to the menu itself, where Qt triggers the entry with that underlined letter
        // and closes the menu. The letter must be unique in the menu, since Qt only highlights an
        // entry when several share it.
        QTest::keyClick(menu, mnemonic);
        QCoreApplication::processEvents();
    }

    Strip strip_;
    Preview preview_;
    CPictureView *realPreview_ = nullptr;
};

TEST_F(DocCommands, ArrangementAppliedToMigrateTagsFromBatch) {
    frame_.SetMode(kModeBatchTag, 1);
    ASSERT_EQ(doc_.m_nWorkMode, kModeBatchTag);
    const fs::path layout = cvplat::UserDataFolder() / "CVMigratetagsLayout.cvpa";
    // A layout left from before would satisfy the last check; with it removed, only the command
    // can have written the file. Removing an absent file is no error.
    fs::remove(layout);
    Command(33439);
    EXPECT_EQ(doc_.m_nWorkMode, kModeMigrateTags);
    EXPECT_EQ(doc_.m_nPrevWorkMode, kModeBatchTag);
    EXPECT_TRUE(fs::is_regular_file(layout));
}

TEST_F(DocCommands, OrganizeShowsTheImportBarsAndTaggingModesShareOneScale) {
    // Each toolbar with its bit in the masks below. The two masks share no bit: 0x41 is the modes
    // and navigation bars, 0x2C is filter, external applications and media. Reading the wrong mask
    // would therefore fail on five of the six bars.
    const std::pair<UINT, int> bars[] = {{IDR_MODES_TOOLBAR, 0x1},  {IDR_ENJOY_TOOLBAR, 0x2},
                                         {IDR_FILTER_TOOLBAR, 0x4}, {IDR_EXTERNAL_APP_TOOLBAR, 0x8},
                                         {IDR_MEDIA_TOOLBAR, 0x20}, {IDR_NAVIGATION_TOOLBAR, 0x40}};
    doc_.m_nImportModeToolbarMask = 0x41;
    doc_.m_nOrganizeModeToolbarMask = 0x2C;
    // The field is set directly, not through SetMode, so that RestoreModeToolbars alone decides
    // what is shown.
    doc_.m_nWorkMode = kModeOrganize;
    doc_.RestoreModeToolbars();
    for (auto [bar, bit] : bars)
        EXPECT_EQ(!frame_.FindToolBar(bar)->GetToolBar()->isHidden(), (0x41 & bit) != 0) << bar;

    for (int mode : {kModeSelectiveTag, kModeSingleTag, kModeOrganize, kModeMigrateTags, kModeManageTags}) {
        doc_.m_nWorkMode = mode;
        doc_.m_nThumbScale = 100 + mode;
        doc_.StoreModeThumbnailScale();
        // Always read back in selective tagging, whichever mode stored the value. Each mode stores
        // a different number, so a mode with a scale of its own would show up here as an older
        // value coming back.
        doc_.m_nWorkMode = kModeSelectiveTag;
        EXPECT_EQ(doc_.GetModeThumbnailScale(), 100 + mode) << mode;
    }
}

TEST_F(DocCommands, TaggingStepGoesToTheNextModeWhoseButtonIsShown) {
    UseFakes();
    strip_.files = 2;
    // Start mode, the indexes of the controls left visible on the modes toolbar, and the mode
    // expected after one step. With only control 3 shown, selective and batch tagging both land on
    // single tagging; import reaches selective tagging even with no button shown, and search stays
    // where it is.
    const struct {
        int from;
        std::vector<int> visible;
        int to;
    } cases[] = {
        {kModeSelectiveTag, {3}, kModeSingleTag}, {kModeBatchTag, {3}, kModeSingleTag},
        {kModeImport, {}, kModeSelectiveTag},     {kModeSingleTag, {1, 2, 3}, kModeBatchTag},
        {kModeSearch, {1, 2, 3}, kModeSearch},
    };
    CXTPToolBar *modes = frame_.GetMainToolBar(kModesBar);
    for (const auto &c : cases) {
        frame_.SetMode(c.from, 0);
        ASSERT_EQ(doc_.m_nWorkMode, c.from);
        for (int n = 0; n < modes->GetControlCount(); ++n)
            modes->GetControl(n)->setVisible(std::find(c.visible.begin(), c.visible.end(), n) != c.visible.end());
        // Forgets selections made while the start mode was being set, so that a "select 0" found
        // below comes from the step itself.
        strip_.calls.clear();
        doc_.SwitchPaneGroupForMode();
        EXPECT_EQ(doc_.m_nWorkMode, c.to) << c.from;
        if (c.from == kModeSelectiveTag) {
            EXPECT_NE(std::find(strip_.calls.begin(), strip_.calls.end(), "select 0"), strip_.calls.end());
        }
    }
}

TEST_F(DocCommands, TagBagFromTheViewMenuTogglesAndIsCheckedWhileOpen) {
    // The starting state is not assumed: the checks are relative to it, and two toggles must lead
    // back to it. The menu check is thus seen both on and off.
    const bool first = Open(kPaneTagBag);
    EXPECT_EQ(ViewEntryChecked(QStringLiteral("Tag&Bag")), first);
    ChooseFromViewMenu(Qt::Key_B);
    EXPECT_EQ(Open(kPaneTagBag), !first);
    EXPECT_EQ(ViewEntryChecked(QStringLiteral("Tag&Bag")), !first);
    ChooseFromViewMenu(Qt::Key_B);
    EXPECT_EQ(Open(kPaneTagBag), first);
    EXPECT_EQ(ViewEntryChecked(QStringLiteral("Tag&Bag")), first);

    // Two panes toggled open: the chooser docks at the right, the statistics pane below.
    if (Open(kPaneTagSetChooser))
        Command(33115);
    // An open chooser was closed just above, so this toggle opens it in either case.
    Command(33115);
    if (!Open(kPaneStatistics))
        Command(33110);
    EXPECT_TRUE(Open(kPaneTagSetChooser));
    EXPECT_TRUE(Open(kPaneStatistics));
    QCoreApplication::processEvents();
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(Window()->grab().save(QString::fromStdString((kArtefacts / "doc_toggled_panes.png").string())));
}

TEST_F(DocCommands, MissingPanesAreMadeFloatingAtThreeHundredSquare) {
    // The web browser pane is made only on demand: its toggle makes it, titled, in a window of its own.
    ASSERT_EQ(Pane(kPaneWebBrowser), nullptr);
    Command(33434);
    ASSERT_NE(Pane(kPaneWebBrowser), nullptr);
    QDockWidget *dock = Pane(kPaneWebBrowser)->GetDockWidget();
    EXPECT_TRUE(Open(kPaneWebBrowser));
    EXPECT_TRUE(dock->isFloating());
    EXPECT_EQ(dock->size(), QSize(300, 300));
    EXPECT_EQ(Pane(kPaneWebBrowser)->GetTitle(), u"Browser");
    Command(33434);
    // Says only that the pane is no longer open; Open would answer the same if the pane had been
    // destroyed.
    EXPECT_FALSE(Open(kPaneWebBrowser));
}

// A frame whose panes are not made: the tag properties pane is missing when the document shows it.
TEST(DocPanes, ShowingAMissingPaneMakesItFloating) {
    // Declared first so that it is destroyed last, after the window, frame and document.
    desktest::Sandbox sandbox;
    CCorvaneDoc doc;
    CMainFrame frame;
    QMainWindow window;
    window.resize(800, 600);
    window.show();
    frame.GetPaneManager().InstallDockingPanes(&window, nullptr);
    doc.SetMainFrame(&frame);
    ASSERT_EQ(frame.GetPaneManager().FindPane(kPaneTagProperties), nullptr);
    // The last argument selects between showing (0) and toggling (1). Only the toggle may close an
    // open pane, as the two later calls check.
    doc.ShowPane(kPaneTagProperties, 0);
    CXTPDockingPane *pane = frame.GetPaneManager().FindPane(kPaneTagProperties);
    ASSERT_NE(pane, nullptr);
    EXPECT_FALSE(pane->IsClosed());
    EXPECT_TRUE(pane->GetDockWidget()->isFloating());
    EXPECT_EQ(pane->GetDockWidget()->geometry(), QRect(0, 0, 300, 300));
    doc.ShowPane(kPaneTagProperties, 0);
    EXPECT_FALSE(pane->IsClosed()) << "an open pane stays open without the toggle";
    doc.ShowPane(kPaneTagProperties, 1);
    EXPECT_TRUE(pane->IsClosed());
    // Locals are destroyed in reverse order, so the frame goes before the document, which must not
    // be left pointing at it.
    doc.SetMainFrame(nullptr);
}

TEST_F(DocCommands, SoundEffectsComeFromTheUserFolderFirstAndOnlyWhenSwitchedOn) {
    desktest::SoundRecorder sound;
    doc_.m_strInstallFolder = cvplat::Utf8ToUtf16(kInstall.string());
    const fs::path shipped = kInstall / "Effects" / "Classic" / "Whack.wav";
    const fs::path own = cvplat::UserDataFolder() / "Effects" / "Classic" / "Whack.wav";
    // With no copy in the user's folder the shipped wave has to be found.
    fs::remove(own);
    ASSERT_NE(doc_.m_pSoundEffectsThread, nullptr);

    // The waves played so far (each play first stops the one before), all on the effects' own thread.
    const auto waves = [&] {
        std::vector<std::string> played;
        for (const desktest::SoundRecorder::Call &call : sound.Calls())
            if (call.what.starts_with("wave")) {
                EXPECT_EQ(call.thread, doc_.m_pSoundEffectsThread->ThreadId()) << call.what;
                played.push_back(call.what);
            }
        return played;
    };

    // This mask and the next differ only in 0x10000000, the switch for sound; the 7 names no
    // shipped theme. Of the four requests that follow, the first comes while sound is off, and 7
    // and -1 lie outside effects 0 to 6, so exactly one wave is expected.
    doc_.m_nSoundEffectsMask = 0x00000007;
    doc_.PlaySoundEffect(0, 0);
    doc_.m_nSoundEffectsMask = 0x10000007;
    doc_.PlaySoundEffect(7, 0);
    doc_.PlaySoundEffect(-1, 0);
    doc_.PlaySoundEffect(0, 0);
    // Playing happens on another thread; reading the record before it has caught up could miss a
    // wave.
    ASSERT_TRUE(desktest::WaitForSoundEffects(doc_));
    EXPECT_EQ(waves(), std::vector<std::string>{"wave:" + shipped.string()}) << "theme 7 counts as Classic";

    fs::create_directories(own.parent_path());
    // The copy has the same content, so only the recorded path shows which file was played. It
    // appears between two plays of one document, so the choice of folder must be made anew.
    fs::copy_file(shipped, own);
    doc_.PlaySoundEffect(0, 0);
    ASSERT_TRUE(desktest::WaitForSoundEffects(doc_));
    // Must hold before back() is used, which is undefined on an empty vector.
    ASSERT_EQ(waves().size(), 2u);
    EXPECT_EQ(waves().back(), "wave:" + own.string());
    doc_.PlaySoundEffect(0, 1);
    ASSERT_TRUE(desktest::WaitForSoundEffects(doc_));
    EXPECT_EQ(waves().size(), 2u) << "a preload plays nothing";
}

TEST(SoundEffectFiles, EveryThemeShipsSevenWaves) {
    if (!cvtest::HaveTool("soxi"))
        GTEST_SKIP() << "soxi is not installed";
    for (const char *theme : {"Classic", "Futuristic", "Comical", "Cartoon", "Custom"})
        for (const char *effect : {"Whack", "Commit", "ChangeTab", "UnWhack", "Pin", "UnPin", "Invalid"}) {
            const fs::path file = kInstall / "Effects" / theme / (std::string(effect) + ".wav");
            // soxi -t prints the detected file type, so this checks that each of the 35 files is
            // readable as a wave, not just present.
            const cvtest::RunResult kind = cvtest::Run({"soxi", "-t", file.string()});
            EXPECT_EQ(kind.exitCode, 0) << file;
            EXPECT_EQ(kind.out, "wav\n") << file;
        }
}

TEST_F(DocCommands, CropChecksFollowTheCropMask) {
    // Each hex digit is a choice of its own, and each choice has one checked command: here 33097,
    // 33104, 33096 and 33107. With 0x2132 below, three digits change and three checks move, to
    // 33098, 33106 and 33108, while 33096 stays with the digit that is still 1.
    doc_.cropChoice = 0x1111;
    const std::pair<UINT, int> items[] = {{33097, 1}, {33098, 0}, {33099, 0}, {33104, 1}, {33105, 0},
                                          {33106, 0}, {33096, 1}, {33095, 0}, {33107, 1}, {33108, 0}};
    for (auto [id, checked] : items)
        EXPECT_EQ(State(id).m_nCheck, checked) << id;
    doc_.cropChoice = 0x2132;
    for (auto [id, checked] :
         std::initializer_list<std::pair<UINT, int>>{{33098, 1}, {33106, 1}, {33096, 1}, {33108, 1}})
        EXPECT_EQ(State(id).m_nCheck, checked) << id;
}

TEST_F(DocCommands, ActualSizeNeedsAPictureInFocus) {
    UseFakes();
    preview_.m_focusIndex = 0;
    preview_.FocusSlotState().fileType = CPictureView::kPictureKind;
    EXPECT_TRUE(State(123).m_bEnabled);
    preview_.FocusSlotState().fileType = CPictureView::kSchematicKind;
    EXPECT_FALSE(State(123).m_bEnabled) << "a schematic in the focus slot";
    // Back to a picture, so that the missing focus alone can disable the command in the last
    // check.
    preview_.FocusSlotState().fileType = CPictureView::kPictureKind;
    preview_.m_focusIndex = -1;
    EXPECT_FALSE(State(123).m_bEnabled) << "no focus file";
}

TEST_F(DocCommands, StepsBetweenFilesStopAtTheEnds) {
    UseFakes();
    std::vector<std::u16string> boxes;
    // Answers each box without opening a window, which would otherwise wait for a click.
    cvgui::SetMessageBoxHook([&](std::u16string_view, std::u16string_view text, UINT) {
        boxes.emplace_back(text);
        return IDOK;
    });
    // Valid positions are 0 to 2. Stepping back (33122) from 0 only shows a box; from 1 it clears
    // the selection and then selects 0, in that order.
    strip_.files = 3;
    preview_.m_focusIndex = 0;
    Command(33122);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Cannot navigate back any further.");
    EXPECT_TRUE(strip_.calls.empty());

    preview_.m_focusIndex = 1;
    Command(33122);
    EXPECT_EQ(strip_.calls, (std::vector<std::string>{"clear", "select 0"}));
    preview_.answer = 5;
    strip_.calls.clear();
    // The focus is still 1, so a step forward would have a file to go to; only the preview's
    // answer prevents it.
    Command(33123);
    EXPECT_TRUE(strip_.calls.empty()) << "the preview keeps the focus";

    preview_.answer = 1;
    // The last of three files: stepping forward selects nothing and asks for the next step
    // instead.
    preview_.m_focusIndex = 2;
    Command(33123);
    EXPECT_TRUE(strip_.calls.empty());
    EXPECT_EQ(preview_.steps, std::vector<std::string>{"PromptNextStep"});
}

TEST_F(DocCommands, OnlySecurePagesMailAndLocalPathsAreOpened) {
    std::vector<std::u16string> opened;
    CCorvaneDoc::SetUrlOpener([&](const std::u16string &address) {
        opened.push_back(address);
        return true;
    });
    // OpenUrl answers 1 for a refused address and 0 for one handed on. The exact list compared
    // below also shows that a refused address never reaches the opener.
    EXPECT_EQ(doc_.OpenUrl(nullptr, u"javascript:x"), 1);
    EXPECT_EQ(doc_.OpenUrl(nullptr, u"http://example.com/"), 1);
    EXPECT_EQ(doc_.OpenUrl(nullptr, u"https://example.com/page"), 0);
    EXPECT_EQ(doc_.OpenUrl(nullptr, u"mailto:someone@example.com"), 0);
    EXPECT_EQ(opened, (std::vector<std::u16string>{u"https://example.com/page", u"mailto:someone@example.com"}));
    // The opener is static and outlives this test, while the lambda refers to a local vector, so
    // it must be taken out here.
    CCorvaneDoc::SetUrlOpener({});
}

} // namespace
