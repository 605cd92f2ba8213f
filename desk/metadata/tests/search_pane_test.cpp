// The Search pane in the running frame over a catalogue of three pictures tagged beach, beach and city,
// and city (plus one carrying forty other tags, so that the tree scrolls): its set-up and modes, the
// structured search's rerun, tree and counts, and the reset of the search. Pictures go to artefacts/.
#include "search_pane_fixture.h"

namespace {

TEST_F(SearchPane, ClickingBeachRerunsAndTheStripHoldsItsTwoFiles) {
    ASSERT_EQ(Label(beach_), u"beach (2)");
    ASSERT_EQ(Label(city_), u"city (2)");
    ClickItem(ItemOf(beach_), false);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return !strip_.loads.empty(); }));
    EXPECT_EQ(Status(beach_) & 0xF, CV_SS_ALL);
    const std::vector<std::u16string> expected = FilesCarrying(beach_);
    ASSERT_EQ(expected, (std::vector<std::u16string>{PathOf("a.jpg"), PathOf("b.jpg")}));
    EXPECT_EQ(Sorted(strip_.loads.back().m_files), expected);
    EXPECT_EQ(doc_.m_pThumbnailView->m_strCaption, u"Search Results");
    // Of the two beach pictures only one is also a city one.
    EXPECT_EQ(Label(city_), u"city (1)");
    EXPECT_EQ(Image(beach_), 5);
}

TEST_F(SearchPane, AnyRedrawsWithTheAnyCountsAndTheCurrentSectionDoesNothing) {
    Choose(beach_, 1, true);
    ASSERT_EQ(Label(city_), u"city (1)");
    const HTREEITEM before = ItemOf(city_);
    ToolButton(CWhackSearchView::kModeStructured, 1308)->trigger();
    EXPECT_EQ(view_->GetSearchWhack().m_nCurrentSection, 2);
    EXPECT_EQ(ItemOf(city_), before) << "the counts change in place: the tree shows the same tags";
    const int32_t *any = doc_.m_pSearchContext->any_counts;
    EXPECT_EQ(Label(city_), u"city (" + cvplat::Utf8ToUtf16(std::to_string(any[city_])) + u")");
    EXPECT_NE(any[city_], doc_.m_pSearchContext->all_counts[city_]) << "the Any counts differ from the All ones";
    const HTREEITEM redrawn = ItemOf(city_);
    ToolButton(CWhackSearchView::kModeStructured, 1308)->trigger();
    EXPECT_EQ(ItemOf(city_), redrawn) << "choosing the current section again draws nothing";
}

TEST_F(SearchPane, AnExpandButtonChangesOnlyTheRememberedExpansion) {
    const HTREEITEM item = ItemOf(places_);
    ASSERT_TRUE(tree_->GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED);
    perTreenode *node = CvDbu_GetTS(places_);
    const uint32_t bit = 0x10000u << CAdvancedSearch::kTreeKind;
    node->display_flags |= bit;
    const uint32_t head = static_cast<uint32_t>(doc_.m_pSearchContext->result_head);
    ClickItem(item, true);
    EXPECT_FALSE(tree_->GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_FALSE(node->display_flags & bit) << "collapsed is remembered";
    EXPECT_TRUE(strip_.loads.empty()) << "no search ran";
    EXPECT_EQ(static_cast<uint32_t>(doc_.m_pSearchContext->result_head), head);
    EXPECT_EQ(Status(places_) & 0xF, 0u);
    ClickItem(item, true);
    EXPECT_TRUE(node->display_flags & bit);
    EXPECT_TRUE(strip_.loads.empty());
}

TEST_F(SearchPane, OverTheResultLimitNothingLoadsAndTheStripSaysWhy) {
    doc_.m_nSearchOptions = 1;
    struct Case {
        int limit;
        int extraBeaches;
        const char16_t *text;
    } cases[] = {
        {1, 0,
         u"The search returned 2 results. The limit is 1. Please refine the search or increase the result limit."},
        {500, 499,
         u"The search returned 501 results. The limit is 500. Please refine the search or increase the result "
         u"limit."},
    };
    Choose(beach_, 1, false);
    for (const Case &c : cases) {
        for (int i = 0; i < c.extraBeaches; ++i)
            Picture("beach" + std::to_string(i) + ".jpg", {beach_});
        doc_.m_nMaxSearchResult = c.limit;
        strip_.loads.clear();
        search_->RefreshSearch();
        EXPECT_TRUE(strip_.loads.empty()) << c.limit;
        EXPECT_EQ(doc_.m_pThumbnailView->m_strStatusText, c.text);
    }
}

TEST_F(SearchPane, ResetSearchTakesOutTheChosenTagsAndCountsThem) {
    const int before = Image(beach_);
    EXPECT_EQ(view_->ResetSearch(1), 0) << "an empty search";
    EXPECT_EQ(Image(beach_), before);
    CSearchWhack &whack = view_->GetSearchWhack();
    whack.AddSearchButton(reinterpret_cast<LPARAM>(CvDbu_GetTS(beach_)), nullptr, 1, 0, 1, 0, 0, 0, 0, nullptr);
    whack.AddSearchButton(reinterpret_cast<LPARAM>(CvDbu_GetTS(city_)), nullptr, 3, 0, 1, 0, 0, 0, 1, nullptr);
    ASSERT_EQ(Status(beach_) & 0xF, CV_SS_ALL);
    ASSERT_EQ(Status(city_) & 0xF, CV_SS_NOT);
    ASSERT_EQ(Image(beach_), 5);
    ASSERT_EQ(Image(city_), 6);
    EXPECT_EQ(view_->ResetSearch(1), 2);
    EXPECT_EQ(Status(beach_) & 0x20F, 0u);
    EXPECT_EQ(Status(city_) & 0x20F, 0u);
    EXPECT_EQ(Image(beach_), 1);
    EXPECT_EQ(Image(city_), 1);
    EXPECT_EQ(view_->ResetSearch(1), 0);
}

TEST_F(SearchPane, StartsInTheStoredModeWithItsBarAndDialog) {
    EXPECT_EQ(view_->GetMode(), CWhackSearchView::kModeStructured);
    for (int mode : {0, 1, 2})
        EXPECT_EQ(view_->GetModeToolBar(mode)->GetToolBar()->isVisibleTo(frame_.GetWidget()), mode == 2) << mode;
    EXPECT_EQ(view_->GetModeToolBar(2)->GetToolBar()->windowTitle(), QStringLiteral("Structured Search"));
    CXTPTaskPanel &panel = view_->GetTaskPanel();
    EXPECT_EQ(panel.FindGroup(0)->GetAt(0)->GetControlHandle(), search_->GetSafeHwnd());
    EXPECT_EQ(panel.FindGroup(0)->GetCaption(), u"Advanced Search");
    for (int group : {1, 2, 3})
        EXPECT_FALSE(panel.FindGroup(group)->IsExpanded()) << group;
    EXPECT_EQ(panel.FindGroup(2)->GetCaption(), u"Options: Ignore queries with more than 500 results");

    // The mode buttons switch the bar and group 0's dialog; the choice goes back to the settings.
    ToolButton(2, 1363)->trigger();
    EXPECT_EQ(view_->GetMode(), CWhackSearchView::kModeSimple);
    EXPECT_EQ(doc_.m_nSearchMode, 0);
    EXPECT_TRUE(view_->GetModeToolBar(0)->GetToolBar()->isVisibleTo(frame_.GetWidget()));
    EXPECT_FALSE(view_->GetModeToolBar(2)->GetToolBar()->isVisibleTo(frame_.GetWidget()));
    EXPECT_EQ(panel.FindGroup(0)->GetAt(0)->GetControlHandle(), view_->GetGroupDialog(0)->GetSafeHwnd());
    EXPECT_NE(view_->GetGroupDialog(0), search_);
}

TEST_F(SearchPane, GroupsOpenTogetherAndCollapsedOnesLeaveTheUpperTwoTheRest) {
    CXTPTaskPanel &panel = view_->GetTaskPanel();
    panel.FindGroup(1)->GetCaptionButton()->click();
    EXPECT_TRUE(panel.FindGroup(0)->IsExpanded());
    EXPECT_TRUE(panel.FindGroup(1)->IsExpanded());
    for (int group : {0, 1, 2, 3})
        panel.FindGroup(group)->SetExpanded(FALSE);
    SizePane(QSize(300, 600));
    EXPECT_EQ(panel.FindGroup(0)->GetAt(0)->GetSize().cy, (600 - 240) / 2);
    EXPECT_EQ(panel.FindGroup(1)->GetAt(0)->GetSize().cy, (600 - 240) / 2);
    SizePane(QSize(300, 200));
    EXPECT_EQ(panel.FindGroup(0)->GetAt(0)->GetSize().cy, (600 - 240) / 2) << "a pane too low changes nothing";
}

TEST_F(SearchPane, AnExpansionDuringADrawingStartsNoSecondOne) {
    const int draws = search_->GetExpansionDrawCount();
    // A section change redraws the whole tree; the store expands what it draws.
    search_->SetSection(2);
    EXPECT_EQ(search_->GetExpansionDrawCount(), draws) << "the store's own expansions";
    const HTREEITEM others = ItemOf(others_);
    ASSERT_NE(others, nullptr);
    tree_->Expand(others, TVE_COLLAPSE);
    EXPECT_EQ(search_->GetExpansionDrawCount(), draws);
    tree_->Expand(others, TVE_EXPAND);
    EXPECT_EQ(search_->GetExpansionDrawCount(), draws + 1) << "the user's expansion draws on demand";
    EXPECT_EQ(search_->GetExpansionGuard(), 0);
}

TEST_F(SearchPane, AfterARerunTheTreeScrollsBackToTheFirstVisibleTag) {
    // The tree takes the pane's free height: in a low pane the tag can stand at the top of the view.
    SizePane(QSize(300, 400));
    const uint32_t target = many_[20];
    const auto firstVisible = [&] {
        const QPoint corner = TreeView()->viewport()->pos() + QPoint(2, 2);
        return tree_->GetWnd()->HitTest(POINT{corner.x(), corner.y()});
    };
    QScrollBar *bar = TreeView()->verticalScrollBar();
    bar->setValue(bar->maximum());
    tree_->EnsureVisible(ItemOf(target));
    QCoreApplication::processEvents();
    ASSERT_EQ(firstVisible(), ItemOf(target));
    const HTREEITEM old = ItemOf(target);
    search_->RefreshSearch();
    QCoreApplication::processEvents();
    EXPECT_EQ(firstVisible(), ItemOf(target));
    // Showing the nodes without effect draws the tree afresh, and the tag comes back to the top.
    search_->SendMessage(WM_COMMAND, 32873);
    QCoreApplication::processEvents();
    EXPECT_NE(ItemOf(target), old) << "redrawn";
    EXPECT_EQ(firstVisible(), ItemOf(target));
    search_->SendMessage(WM_COMMAND, 32873);
}

// A tag in no file changes no result: it is left out until the user asks for such nodes from the tree's
// menu, and the choice is kept in the settings.
TEST_F(SearchPane, NodesWithoutEffectShowOnlyWhenTheUserAsks) {
    const auto texts = [this] {
        CMenu menu;
        search_->BuildContextMenu(menu);
        std::vector<std::u16string> out;
        for (QAction *action : menu.GetQMenu()->actions())
            out.push_back(action->text().toStdU16String());
        return out;
    };
    const auto drawn = [this](uint32_t keyword) {
        const HTREEITEM item = ItemOf(keyword);
        return item && tree_->IsItem(item);
    };
    ASSERT_EQ(doc_.m_bHideRedundantSearchNodes, 1);
    ASSERT_TRUE(drawn(beach_));
    EXPECT_FALSE(drawn(note_)) << "note is in no file";
    const std::vector<std::u16string> shown = texts();
    EXPECT_NE(std::find(shown.begin(), shown.end(), u"Show nodes that have no effect"), shown.end());

    RECT label{};
    ASSERT_TRUE(tree_->GetWnd()->GetItemRect(ItemOf(beach_), &label, TRUE));
    const QPoint at = TreeView()->viewport()->mapFrom(
        TreeView(), QPoint((label.left + label.right) / 2, (label.top + label.bottom) / 2));
    desktest::MenuPick pick(32873);
    QTest::mouseClick(TreeView()->viewport(), Qt::RightButton, Qt::NoModifier, at);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_bHideRedundantSearchNodes == 0; })) << pick.shown;
    EXPECT_TRUE(drawn(note_)) << "drawn at once";
    const std::vector<std::u16string> hidden = texts();
    EXPECT_NE(std::find(hidden.begin(), hidden.end(), u"Hide nodes that have no effect"), hidden.end());
    // Eight items of its own and, last, Ranges and Properties, which no other menu offers.
    EXPECT_EQ(hidden.size(), 10u);

    // The next start reads the choice from the settings file.
    const auto ini = std::filesystem::path(cvplat::UserDataFolder()) / "cvdesk.ini";
    ASSERT_EQ(g_UserCfg.Open(ini), 0);
    doc_.SaveSettings();
    const cvtest::RunResult read = cvtest::Run(
        {"python3", "-c",
         "import re,sys\nprint([m.group(1) for m in re.finditer(r'(?im)^HideRedundantSearchNodes\\s+(\\S+)', "
         "open(sys.argv[1]).read())][-1])",
         ini.string()});
    ASSERT_EQ(read.exitCode, 0) << cvtest::ReadFile(ini).substr(0, 300);
    EXPECT_EQ(std::stoi(read.out), 0);

    search_->SendMessage(WM_COMMAND, 32873);
    EXPECT_EQ(doc_.m_bHideRedundantSearchNodes, 1);
    EXPECT_FALSE(drawn(note_)) << "left out again";
}

// A text pattern that sends the matcher into its complexity limit (a shared saved search may hold one)
// ends the rerun with nothing matched, says so in the status bar, and leaves the GUI answering.
TEST_F(SearchPane, AHostilePatternMatchesNothingAndTheStatusBarSaysSo) {
    CvDb_EnableKeyword(note_);
    CvDbu_GetTS(note_)->param_type = CV_PT_TEXT;
    std::string hostile(5001, 'a');
    hostile.back() = 'b';
    for (int i = 0; i < 3; ++i)
        Picture("long" + std::to_string(i) + ".jpg", {}, note_, hostile);
    const SearchTextConstraint pattern{0x8, u"(a+)+$"};
    view_->GetSearchWhack().AddSearchButton(reinterpret_cast<LPARAM>(CvDbu_GetTS(note_)), nullptr, 1, 0, 1, 0, 1, 0, 1,
                                            &pattern);
    ASSERT_FALSE(doc_.statusTexts.empty());
    EXPECT_EQ(doc_.statusTexts.back(), u"A search pattern was too complex or not valid; it matches nothing.");
    ASSERT_FALSE(strip_.loads.empty());
    EXPECT_TRUE(strip_.loads.back().m_files.empty());
    bool answered = false;
    QTimer::singleShot(0, [&] { answered = true; });
    EXPECT_TRUE(cvtest::SpinUntil([&] { return answered; }));

    // A sound pattern over the same values says nothing of the kind.
    view_->ResetSearch(1);
    doc_.statusTexts.clear();
    const SearchTextConstraint sound{0x8, u"^a+b$"};
    view_->GetSearchWhack().AddSearchButton(reinterpret_cast<LPARAM>(CvDbu_GetTS(note_)), nullptr, 1, 0, 1, 0, 1, 0, 1,
                                            &sound);
    ASSERT_FALSE(strip_.loads.empty());
    EXPECT_EQ(strip_.loads.back().m_files.size(), 3u);
    for (const std::u16string &text : doc_.statusTexts)
        EXPECT_NE(text, u"A search pattern was too complex or not valid; it matches nothing.");
}

TEST_F(SearchPane, StructuredModePictured) {
    Choose(beach_, 1, false);
    Choose(city_, 3, true);
    QCoreApplication::processEvents();
    QWidget *pane = view_->GetWidget();
    const QImage picture = pane->grab().toImage();
    EXPECT_EQ(picture.size(), QSize(300, 700));
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(picture.save(QString::fromStdString((kArtefacts / "search_pane_structured.png").string())));
}

// Find in the search tree: a tag whose branch is not drawn is found in the catalogue, its branch drawn down to
// it, and its item selected.
TEST_F(SearchPane, FindingATagNotDrawnYetDrawsItsBranchAndSelectsIt) {
    std::vector<std::u16string> boxes;
    cvgui::SetMessageBoxHook([&boxes](std::u16string_view, std::u16string_view text, UINT) {
        boxes.emplace_back(text);
        return IDOK;
    });
    const HTREEITEM vocabulary = tree_->GetParentItem(ItemOf(places_));
    ASSERT_NE(vocabulary, nullptr);
    CvDbu_ClearSubTree(tree_, ItemOf(places_), CV_TREE_SEARCH, 0, 1, nullptr, nullptr);
    ASSERT_EQ(ItemOf(beach_), nullptr);
    doc_.m_FindInTreeDlg.m_strSearchText = u"beach";
    const HTREEITEM found = tree_->FindTag(vocabulary, FALSE, kFindDown);
    cvgui::SetMessageBoxHook({});
    ASSERT_NE(ItemOf(beach_), nullptr);
    EXPECT_EQ(found, ItemOf(beach_));
    EXPECT_EQ(tree_->GetParentItem(found), ItemOf(places_));
    EXPECT_EQ(tree_->GetParentItem(ItemOf(places_)), vocabulary);
    EXPECT_EQ(tree_->GetSelectedItem(), found);
    EXPECT_TRUE(boxes.empty());
}

} // namespace
