// The tagging commands over the shared tagging fixture: typed characters routed to the TAP pane, the
// caption that typing grows, the focus file's path words, the same-tags
// commands, new keywords drawn into the All Tags tree; then copy, paste and find by the active pane and
// typing on the thumbstrip in the running program.
#include "controls/tag_button.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/xmltext.h"
#include "cvplatformgui/clipboard.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/tree_drawing.h"
#include "cvstore/tree_presentation.h"
#include "cvtest/gui.h"
#include "dialog_answer.h"
#include "metadata/file_compartments.h"
#include "pictures/thumbnail_view.h"
#include "res/resources.h"
#include "running_frame.h"
#include "shell/child_frm.h"
#include "shell/main_frame.h"
#include "tagging/tabview.h"
#include "tagging/tag_bag_view.h"
#include "tagging_fixture.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tap_layout.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

bool Called(const CHelpFormView &view, const char *name) {
    const auto &calls = view.GetCalls();
    return std::find(calls.begin(), calls.end(), name) != calls.end();
}

// The strip's Ctrl+A as the document asks for it.
class SelectAllStrip : public CThumbsListCtrl {
public:
    void SelectAll(int select, int focusFirst, int exceptFocus) override {
        calls.push_back({select, focusFirst, exceptFocus});
    }
    std::vector<std::vector<int>> calls;
};

class TapCommands : public desktest::TapViewFixture {
protected:
    void SetUp() override {
        TapViewFixture::SetUp();
        if (HasFatalFailure())
            return;
        doc_.m_pTagBagView = &bag_;
        doc_.m_pThumbsList = &strip_;
    }
    void TearDown() override {
        doc_.m_pTagBagView = nullptr;
        doc_.m_pThumbsList = nullptr;
        doc_.m_pTagTreeView = nullptr;
        TapViewFixture::TearDown();
    }
    // Ctrl held as the key state reports it, for the length of the call.
    template <class F> void WithControl(F f) {
        QTest::keyPress(tap_.GetWidget(), Qt::Key_Control, Qt::ControlModifier);
        f();
        QTest::keyRelease(tap_.GetWidget(), Qt::Key_Control);
    }

    CTagBagView bag_;
    SelectAllStrip strip_;
};

TEST_F(TapCommands, TypedCharactersAreRoutedByTheTable) {
    struct Case {
        UINT ch;
        const char16_t *typedBefore;
        BOOL growing;
        BOOL handled;
        const char16_t *typedAfter;
    };
    // The view has no tab, so no button can start: a character that reaches it is dropped again.
    const Case cases[] = {
        {u' ', u"", FALSE, FALSE, u""},      // nothing grows: the focused pane keeps the space
        {u' ', u"Red", FALSE, TRUE, u"Red"}, // a typed text grows on
        {u' ', u"", TRUE, TRUE, u""},        // so does a growing button, whose caption takes it
        {u'*', u"", FALSE, FALSE, u""},      //
        {8, u"", FALSE, FALSE, u""},         // backspace, nothing to take back
        {27, u"", FALSE, FALSE, u""},        // escape
        {u'a', u"", FALSE, TRUE, u""},       // a letter always reaches the pane
        {u'}', u"", FALSE, TRUE, u""},       // 125 is the last that grows
        {u'/', u"", FALSE, FALSE, u""},      // never a caption's character
        {9, u"Red", TRUE, FALSE, u"Red"},    // tab never
        {u'~', u"", FALSE, FALSE, u""},      // 126
        {0xE9, u"", FALSE, FALSE, u""},      // above 125: no button starts
        {0xE9, u"", TRUE, TRUE, u""},        // but a growing caption takes it
        {31, u"", FALSE, FALSE, u""},        // other control characters
        {13, u"", FALSE, TRUE, u""},         // Enter always goes to the pane
    };
    for (const Case &c : cases) {
        tap_.m_strTyped = c.typedBefore;
        tap_.m_bGrowingButton = c.growing;
        EXPECT_EQ(doc_.RouteTypedChar(c.ch, 1, 0), c.handled) << c.ch;
        EXPECT_EQ(tap_.m_strTyped, c.typedAfter) << c.ch;
    }
    tap_.m_bGrowingButton = FALSE;
    tap_.m_strTyped.clear();

    // Without a TAP pane nothing is taken.
    doc_.m_pTabView = nullptr;
    EXPECT_FALSE(doc_.RouteTypedChar(u'a', 1, 0));
    doc_.m_pTabView = &tap_;
}

TEST_F(TapCommands, CtrlASelectsEveryThumbstripItemOnlyWithControlHeld) {
    WithControl([&] { EXPECT_TRUE(doc_.RouteTypedChar(1, 1, 0)); });
    ASSERT_EQ(strip_.calls.size(), 1u);
    EXPECT_EQ(strip_.calls[0], (std::vector<int>{1, 1, 0}));
    // Without Control the character is the pane's, which types nothing of it.
    EXPECT_TRUE(doc_.RouteTypedChar(1, 1, 0));
    EXPECT_EQ(strip_.calls.size(), 1u);
    EXPECT_TRUE(tap_.m_strTyped.empty());
}

TEST_F(TapCommands, GrowingTextShowsOnTheTapButtonOrTheNamedTab) {
    // A growing TAP button takes the caption.
    tap_.CreateTagButton(4);
    tap_.m_bGrowingButton = TRUE;
    tap_.m_nGrowButton = 2;
    std::u16string text = u"Fo";
    GrowNewButtonText(&doc_, text, u'x', nullptr);
    EXPECT_EQ(text, u"Fox");
    EXPECT_EQ(tap_.GetButton(2)->GetWindowText(), u"Fox");
    GrowNewButtonText(&doc_, text, 0, u" Cub");
    EXPECT_EQ(tap_.GetButton(2)->GetWindowText(), u"Fox Cub");
    tap_.m_bGrowingButton = FALSE;

    // A tab being named shows the document's growing-item text on the selected tab.
    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 0, 0);
    ASSERT_GE(tap_.m_tabs.GetItemCount(), 2);
    tap_.m_tabs.SetCurSel(1);
    tap_.m_bGrowingTab = TRUE;
    doc_.m_strNewButtonCaption = u"Ri";
    GrowNewButtonText(&doc_, doc_.m_strNewButtonCaption, u'o', nullptr);
    EXPECT_EQ(tap_.m_tabs.GetItemText(1), u"Rio");
    // Escape names nothing.
    GrowNewButtonText(&doc_, doc_.m_strNewButtonCaption, 27, nullptr);
    EXPECT_EQ(doc_.m_strNewButtonCaption, u"Rio");
    tap_.m_bGrowingTab = FALSE;
}

TEST_F(TapCommands, PathWordsComeFromTheFilesFoldersAndTitle) {
    // The folder "ab" is too short for a word; the title "ox" is taken all the same.
    const fs::path folder = dir_.path() / "ab" / "Summer_Holiday 2024";
    fs::create_directories(folder);
    const fs::path picture = folder / "ox.jpg";
    fs::copy_file(data_.dogJpg, picture);
    CPictureCtrl &slot = pictureView_.m_slots[0];
    slot.path = cvplat::Utf8ToUtf16(picture.string());
    GetFileStatXml(slot.compartments.data(), 0, 0, slot.path.c_str(), 0, 0);
    ASSERT_NE(slot.compartments[5], nullptr);
    slot.imageId = 41;
    doc_.m_nTagBagAutoShatter = 1;

    // The tree of the file that the slot holds is built again from the file's own texts.
    CTreeCtrl *tree = data_.fileTree;
    doc_.RefreshFileMetadataTree(tree, 41);
    EXPECT_EQ(tree->GetItemText(tree->GetRootItem()), u"ox.jpg");
    LookUpStatKeywords(&doc_, tree);

    std::vector<std::string> segments, words;
    for (int i = 0; i < doc_.m_PathWords.count; ++i) {
        const std::string text = reinterpret_cast<const char *>(doc_.m_PathWords.keys[i]);
        (doc_.m_PathWords.values[i] == 265 ? segments : words).push_back(text);
        EXPECT_TRUE(doc_.m_PathWords.values[i] == 265 || doc_.m_PathWords.values[i] == 286) << text;
    }
    std::vector<std::string> expected;
    for (const fs::path &part : folder)
        if (part != "/" && part.string().size() >= 3)
            expected.push_back(part.string());
    expected.push_back("ox");
    EXPECT_EQ(segments, expected);
    for (const char *word : {"Summer", "Holiday", "2024"})
        EXPECT_NE(std::find(words.begin(), words.end(), word), words.end()) << word;

    // A second look empties the list first.
    LookUpStatKeywords(&doc_, tree);
    EXPECT_EQ(static_cast<std::size_t>(doc_.m_PathWords.count), segments.size() + words.size());
    for (char *&text : slot.compartments) {
        if (text)
            CvMarkup_xml_free(text);
        text = nullptr;
    }
}

TEST_F(TapCommands, SameTagsAsLastFileNeedsAFileTree) {
    doc_.UpdateTaggingStatisticsAt(2, 1000);
    data_.fileTree->DeleteAllItems();
    doc_.m_bTagsNoted = 0;
    doc_.OnApplySameTagsAsLastFile();
    EXPECT_EQ(doc_.m_bTagsNoted, 0) << "the preview was not asked to note the tags";
    doc_.SumTaggingStatisticsAt(3, 2000);
    EXPECT_EQ(doc_.m_TaggingStatistics[0].count11, 0u);
    EXPECT_EQ(doc_.m_TaggingStatistics[0].count2, 1u);
}

// The summary tab then lists the tags the file holds now, those the last file's gave it among them.
TEST_F(TapCommands, SameTagsAsLastFileShowsTheSummaryTab) {
    // The summary gathers the tags below the file's root that are kept outside the system's own
    // compartment.
    CTreeCtrl &file = *data_.fileTree;
    const auto tagFile = [&](std::uint32_t keyword) {
        data_.Node(keyword)->compartment = 0;
        HTREEITEM item = file.InsertItem(cvplat::Utf8ToUtf16(CvDbE_GetKeywordName(keyword)).c_str(), data_.fileRoot);
        file.SetItemData(item, static_cast<DWORD_PTR>(data_.Data(keyword)));
    };
    const auto summary = [&] {
        std::set<std::uint32_t> keywords;
        const CV_KWLIST_STRUCT_T &list = doc_.m_SummaryButtons.list;
        for (int i = 0; i < list.count; ++i)
            keywords.insert(static_cast<std::uint32_t>(list.keys[i]));
        return keywords;
    };
    tagFile(data_.dog);
    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 0, 0);
    const int count = tap_.m_tabs.GetItemCount();
    ASSERT_EQ(count, 4);
    ASSERT_EQ(summary(), std::set<std::uint32_t>{data_.dog});
    // What applying the last file's tags gives the file.
    tagFile(data_.cat);
    tap_.m_tabs.SetCurSel(0);
    doc_.m_bTagsNoted = 0;
    doc_.OnApplySameTagsAsLastFile();
    EXPECT_EQ(doc_.m_bTagsNoted, 1);
    EXPECT_EQ(tap_.m_tabs.GetCurSel(), count - 1);
    EXPECT_EQ(tap_.m_nCurrentTab, count - 1);
    EXPECT_EQ(summary(), (std::set<std::uint32_t>{data_.dog, data_.cat}));
}

TEST_F(TapCommands, SameTagsToTabMovesOnToTheNextTab) {
    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 0, 0);
    ASSERT_EQ(tap_.m_tabs.GetItemText(0), u"Animals");
    tap_.m_tabs.SetCurSel(0);
    doc_.m_bTagsNoted = 0;
    doc_.OnApplySameTagsToTab();
    EXPECT_EQ(doc_.m_bTagsNoted, 1);
    EXPECT_EQ(tap_.m_tabs.GetCurSel(), 1);
    EXPECT_EQ(tap_.m_nCurrentTab, 1);
}

TEST_F(TapCommands, NewKeywordsAreDrawnBelowExpandedParentsOnly) {
    CTagTreeView allTags;
    doc_.m_pTagTreeView = &allTags;
    CTagTreeCtrl &tree = allTags.m_tree;
    HTREEITEM root = tree.InsertItem(u"All Tags");
    // Animals and Places with their children, as the pane draws a branch.
    for (const std::uint32_t k : {data_.animals, data_.places})
        ASSERT_NE(CvDbT_DrawTree(0, nullptr, &tree, root, TVI_LAST, data_.Node(k), 0, 3, 0, 1, nullptr, 0, nullptr,
                                 &doc_.m_AdditionalUserNames, nullptr, nullptr, "en", nullptr),
                  nullptr)
            << k;
    HTREEITEM animals = desktest::TaggingData::Find(tree, data_.animals);
    HTREEITEM places = desktest::TaggingData::Find(tree, data_.places);
    ASSERT_NE(animals, nullptr);
    ASSERT_NE(places, nullptr);
    tree.Expand(animals, TVE_EXPAND);
    tree.Expand(places, TVE_COLLAPSE);
    CV_KWLIST_STRUCT_T earlier{0, 0, 1, nullptr, nullptr};
    CvDbE_GetNewKeywordList(&earlier);
    CvMarkup_FreeKwList(&earlier);

    // Buttons made in the TagSet tree, as the TAP pane makes them.
    CV_KWLIST_STRUCT_T undo{0, 0, 1, nullptr, nullptr};
    int undoPosition = 0;
    const auto make = [&](HTREEITEM parent, const char16_t *name) -> std::uint32_t {
        std::u16string text = name;
        HTREEITEM item =
            CvDb_MakeNewNode(data_.tagSet, parent, 0, 0, text.data(), nullptr, CV_NT_BUTTON, 1, nullptr, data_.tagSet,
                             0, TVI_LAST, "en", &doc_.m_AdditionalUserNames, &undo, &undoPosition, "username", nullptr);
        const perTreenode *node = item ? reinterpret_cast<perTreenode *>(data_.tagSet->GetItemData(item)) : nullptr;
        return node ? node->keyword : 0;
    };
    const std::uint32_t wolf = make(data_.setAnimals, u"Wolf");
    const std::uint32_t bear = make(data_.setAnimals, u"Bear");
    const std::uint32_t rome = make(data_.setPlaces, u"Rome");
    ASSERT_NE(wolf, 0u);
    ASSERT_NE(bear, 0u);
    ASSERT_NE(rome, 0u);
    doc_.RedrawNewKeywords();

    for (const std::uint32_t k : {wolf, bear}) {
        HTREEITEM item = desktest::TaggingData::Find(tree, k, tree.GetChildItem(animals));
        ASSERT_NE(item, nullptr) << k;
        EXPECT_EQ(tree.GetParentItem(item), animals);
        int image = 0, selected = 0;
        tree.GetItemImage(item, image, selected);
        EXPECT_EQ(image, CvDb_GetIcon(0, data_.Node(k), tree.m_displayFlags, &doc_.m_AdditionalUserNames, nullptr, 1,
                                      nullptr, nullptr))
            << "drawn below the Animals tab";
    }
    EXPECT_EQ(desktest::TaggingData::Find(tree, rome), nullptr) << "Places is collapsed";
    EXPECT_EQ(CvDbE_GetNewKeywordList(nullptr), 0) << "the list was taken";
    CvMarkup_FreeKwList(&undo);
}

// --- The running program ---------------------------------------------------------------------------------

class TapCommandsInTheRunningFrame : public desktest::RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        Window()->resize(1400, 900);
        Window()->activateWindow();
        ASSERT_TRUE(cvtest::SpinUntil([&] { return Window()->isActiveWindow(); }));
    }
    void Activate(int pane) {
        frame_.OnShowPane(static_cast<UINT>(pane));
        ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.GetActivePaneId() == pane; })) << pane;
    }
};

TEST_F(TapCommandsInTheRunningFrame, CopyPasteAndFindGoByTheActivePane) {
    for (int pane : {kPaneTagSetTree, kPaneAllTagsTree, kPaneEmbeddedTagsTree, kPaneThumbStrip, kPaneTapInterface})
        frame_.OnShowPane(static_cast<UINT>(pane));
    ASSERT_NE(doc_.m_pActiveTreeView, nullptr);
    ASSERT_NE(doc_.m_pTagTreeView, nullptr);
    ASSERT_NE(doc_.m_pThumbnailView, nullptr);
    ASSERT_NE(doc_.m_pMetadataTreeView, nullptr);

    Activate(kPaneTagSetTree);
    doc_.m_nClipboardMode = doc_.m_nClipboardSource = 0;
    frame_.SendMessage(WM_COMMAND, ID_EDIT_COPY);
    EXPECT_EQ(doc_.m_nClipboardMode, 1) << "the TagSet pane copied";
    EXPECT_EQ(doc_.m_nClipboardSource, 1);
    {
        desktest::ModalAct<CFindInTreeDlg> cancel([](CFindInTreeDlg &dlg) { dlg.EndDialog(IDCANCEL); });
        frame_.SendMessage(WM_COMMAND, ID_FIND_KEYWORD);
        EXPECT_EQ(cancel.seen, 1) << "the find dialog asked";
        // The dialog's window goes; the frame is the active window again.
        cvtest::SpinUntil([] { return QApplication::activeModalWidget() == nullptr; });
        Window()->activateWindow();
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(Called(*doc_.m_pTagTreeView, "OnFindTag")) << "the TagSet pane's find took it";

    Activate(kPaneAllTagsTree);
    doc_.m_nClipboardMode = doc_.m_nClipboardSource = 0;
    frame_.SendMessage(WM_COMMAND, ID_EDIT_COPY);
    EXPECT_EQ(doc_.m_nClipboardMode, 1) << "the All Tags pane copied";
    EXPECT_EQ(doc_.m_nClipboardSource, 3);
    frame_.SendMessage(WM_COMMAND, ID_EDIT_PASTE);
    EXPECT_TRUE(Called(*doc_.m_pTagTreeView, "OnUnavailableCommand"));

    // The thumbnail pane's copy makes the preview's focus item the strip's clicked item.
    ASSERT_NE(doc_.m_pPictureView, nullptr);
    doc_.m_pPictureView->m_focusIndex = 7;
    CThumbsListCtrl &strip = doc_.m_pThumbnailView->Strip();
    strip.m_menuIndex = -1;
    Activate(kPaneEmbeddedTagsTree);
    desktest::ModalAct<CFindInTreeDlg> cancel([](CFindInTreeDlg &dlg) { dlg.EndDialog(IDCANCEL); });
    frame_.SendMessage(WM_COMMAND, ID_FIND_KEYWORD);
    // The tree pane's find asks with the find dialog (which answers Cancel here); the strip is left alone.
    EXPECT_EQ(strip.m_menuIndex, -1);

    // The TAP pane copies the focus file's tags through the thumbnail pane, and pastes into its growing
    // button.
    Activate(kPaneTapInterface);
    frame_.SendMessage(WM_COMMAND, ID_EDIT_COPY);
    EXPECT_EQ(strip.m_menuIndex, 7);
    doc_.m_pPictureView->m_focusIndex = -1;
    CTabView &tap = *doc_.m_pTabView;
    tap.CreateTagButton(2);
    tap.m_bGrowingButton = TRUE;
    tap.m_nGrowButton = 1;
    doc_.m_strNewButtonCaption = u"Red ";
    ASSERT_TRUE(cvgui::ClipboardPort::SetText(u"Fox"));
    frame_.SendMessage(WM_COMMAND, ID_EDIT_PASTE);
    EXPECT_EQ(doc_.m_strNewButtonCaption, u"Red Fox");
    EXPECT_EQ(tap.GetButton(1)->GetWindowText(), u"Red Fox");
    tap.m_bGrowingButton = FALSE;
}

TEST_F(TapCommandsInTheRunningFrame, FoxTypedOnTheThumbstripReachesTheTapPane) {
    frame_.OnShowPane(kPaneTapInterface);
    ASSERT_NE(doc_.m_pTabView, nullptr);
    CTabView &tap = *doc_.m_pTabView;
    cvtest::TempDir dir("tap_fox");
    desktest::TaggingData data;
    data.Build(doc_, dir.path());
    ASSERT_FALSE(HasFatalFailure());
    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
    ASSERT_EQ(tap.m_tabs.GetItemText(0), u"Animals");
    Activate(kPaneThumbStrip);
    ASSERT_NE(doc_.m_pThumbsList, nullptr);
    CThumbsListCtrl &strip = *doc_.m_pThumbsList;
    QWidget *typed = strip.GridWidget() && strip.GridWidget()->isVisible() ? strip.GridWidget() : strip.GetWidget();
    typed->setFocus();
    ASSERT_TRUE(cvtest::SpinUntil([&] { return typed->hasFocus(); }));
    QTest::keyClicks(typed, "Fox");
    // No button of Animals begins with F: a new one grows with the typed text.
    EXPECT_TRUE(tap.m_bGrowingButton);
    EXPECT_EQ(doc_.m_strNewButtonCaption, u"Fox");
    // A slash is refused, and the strip keeps it.
    QTest::keyClicks(typed, "/");
    EXPECT_EQ(doc_.m_strNewButtonCaption, u"Fox");
    tap.AbandonNewButton(FALSE);
    tap.ClearTabs();
    doc_.m_TapTabs = CvTapTabTables{};
}

// The TAP bar's two same-tags buttons say what they do and do it.
TEST_F(TapCommandsInTheRunningFrame, TheSameTagsButtonsOfTheTapBarSayWhatTheyDo) {
    frame_.OnShowPane(kPaneTapInterface);
    ASSERT_NE(doc_.m_pTabView, nullptr);
    CTabView &tap = *doc_.m_pTabView;
    cvtest::TempDir dir("tap_bar");
    desktest::TaggingData data;
    data.Build(doc_, dir.path());
    ASSERT_FALSE(HasFatalFailure());
    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
    ASSERT_GT(tap.m_tabs.GetItemCount(), 1);
    auto *host = dynamic_cast<CChildFrm *>(frame_.GetPaneHost(kPaneTapInterface));
    ASSERT_NE(host, nullptr);
    CXTPToolBar &bar = *host->GetToolBar();
    std::map<UINT, QAction *> buttons;
    for (int i = 0; i < bar.GetControlCount(); ++i)
        if (QAction *action = bar.GetControl(i))
            if (const std::optional<UINT> id = cvgui::CommandIdOf(action))
                buttons[*id] = action;
    std::string ids;
    for (const auto &[id, action] : buttons)
        ids += std::to_string(id) + " ";
    ASSERT_TRUE(buttons.count(33001) && buttons.count(33002)) << ids << bar.GetControlCount();
    EXPECT_EQ(buttons[33002]->toolTip(), "Use all the same tags as the last file (Alt+F2)");
    EXPECT_EQ(buttons[33001]->toolTip(), "Apply same tags to this tab as were applied last time");
    tap.m_tabs.SetCurSel(0);
    QToolButton *button = nullptr;
    for (QToolButton *b : bar.GetToolBar()->findChildren<QToolButton *>())
        if (b->defaultAction() == buttons[33001])
            button = b;
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(cvtest::SpinUntil([&] { return tap.m_tabs.GetCurSel() == 1; })) << "moved on to the next tab";
    tap.ClearTabs();
    doc_.m_TapTabs = CvTapTabTables{};
}

TEST_F(TapCommandsInTheRunningFrame, TheMenuBarHasAnEditMenuWithCopyAndPaste) {
    QMenuBar *bar = Window()->menuBar();
    ASSERT_NE(bar, nullptr);
    QMenu *edit = nullptr;
    for (QAction *action : bar->actions())
        if (action->text() == "&Edit")
            edit = action->menu();
    ASSERT_NE(edit, nullptr);
    QStringList texts;
    for (QAction *action : edit->actions())
        if (!action->isSeparator())
            texts << action->text();
    const qsizetype copy = texts.indexOf("&Copy");
    ASSERT_GE(copy, 0) << texts.join(", ").toStdString();
    EXPECT_EQ(texts.value(copy + 1), "&Paste");
    edit->popup(bar->mapToGlobal(QPoint(0, bar->height())));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return edit->isVisible(); }));
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(Window()->grab().save(QString::fromStdString((kArtefacts / "tap_commands_frame.png").string())));
    EXPECT_TRUE(edit->grab().save(QString::fromStdString((kArtefacts / "tap_commands_edit_menu.png").string())));
    edit->hide();
}

} // namespace
