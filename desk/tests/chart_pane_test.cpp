// The Embedded Tags Chart pane in the running program: its groups for a focus picture tagged by exiftool
// (with two subregions tagged in the program), the columns by size, the tag menu's delete written into the
// file at Done and read back by exiftool, the chart list commands, and the chart lists file: long lines,
// a write that breaks off, the user's copy against the install folder's, and a shared file naming a
// keyword the catalogue lacks.
#include "controls/error_list_dlg.h"
#include "cvmarkup/compartments.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/folders.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/media_fakes.h"
#include "cvstore/catalogue.h"
#include "cvstore/display_paths.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_paths.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/node_record.h"
#include "cvstore/param_model.h"
#include "cvstore/search_context.h"
#include "cvstore/store_dumps.h"
#include "cvstore/whack_state.h"
#include "cvtest/gui.h"
#include "dialog_answer.h"
#include "metadata/chart_lists.h"
#include "metadata/meta_data_view.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_view.h"
#include "res/chart_commands.h"
#include "shell/child_frm.h"
#include "menu_pick.h"
#include "tagging_fixture.h"
#include "tagtrees/tag_tree_ctrl.h"
#include "tree_view_items.h"

#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using desktest::FindText;
using desktest::MenuPick;
using desktest::TaggingData;

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

std::u16string U(const fs::path &p) {
    return cvplat::Utf8ToUtf16(p.string());
}

int StateOf(CTreeCtrl &tree, HTREEITEM item) {
    int image = 0, selected = 0;
    tree.GetItemImage(item, image, selected);
    return TreeStateOfImage(image);
}

CV_KWLIST_STRUCT_T *ChartList(CCorvaneDoc &doc, int index) {
    return reinterpret_cast<CV_KWLIST_STRUCT_T *>(doc.m_pChartLists->keys[index]);
}

std::vector<std::uint32_t> Keys(const CV_KWLIST_STRUCT_T *list) {
    std::vector<std::uint32_t> keys;
    for (int i = 0; list && i < list->count; ++i)
        keys.push_back(static_cast<std::uint32_t>(list->keys[i]));
    return keys;
}

std::string PathOfKeyword(std::uint32_t keyword) {
    char *path = CvDb_CreatePath(CvDbu_GetTS(keyword), "test", 1);
    std::string text = path ? path : "";
    CvMarkupFree(path);
    return text;
}

class ChartPane : public desktest::ShownTaggingPanes {
protected:
    void SetUp() override {
        ShownTaggingPanes::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        frame_.OnShowPane(kPaneEmbeddedTagsChart);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pMetaDataView != nullptr; }));
        chart_ = doc_.m_pMetaDataView;
        FloatPaneAtSize(chart_->GetWidget(), QSize(450, 600));
        view_ = doc_.m_pPictureView;
        strip_ = &doc_.m_pThumbnailView->m_wndThumbsList;
        doc_.m_pThumbsList = strip_;
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            messages_.emplace_back(text);
            return IDOK;
        });
        const fs::path folder = dir_.path() / "strip";
        fs::create_directories(folder);
        const fs::path beach = folder / "a.jpg", plain = folder / "b.jpg";
        for (const fs::path &file : {beach, plain})
            ASSERT_EQ(cvtest::Run({"convert", "-size", "64x48", "xc:teal", file.string()}).exitCode, 0);
        ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Subject=Beach",
                               "-XMP-dc:Subject=Harbour", "-XMP-dc:Title=a", beach.string()})
                      .exitCode,
                  0);
        strip_->LoadFromFolder(U(folder), -1, 0, 0, 0, 0, CThumbnailView::kLatestTime, 0);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return strip_->GetFileCount() == 2 && strip_->m_loading == 0; }));
        QCoreApplication::processEvents();
        for (int i = 0; i < 2; ++i)
            paths_.push_back(strip_->GetThumbItem(i)->m_path);
        CloseErrorLists();
        Open(0);
        ASSERT_NE(Tree().GetRootItem(), nullptr);
        ASSERT_EQ(errors_, "");
    }
    void TearDown() override {
        doc_.subregionMode = 0;
        ShownTaggingPanes::TearDown();
    }
    // Error lists that reading a file raises are noted and closed, so that the test reports them.
    void CloseErrorLists() {
        QTimer::singleShot(20, &errorCloser_, [this] {
            if (auto *dlg = dynamic_cast<CErrorListDlg *>(CWnd::FromWidget(QApplication::activeModalWidget()))) {
                errors_ += cvplat::Utf16ToUtf8(dlg->m_strErrors) + "\n";
                dlg->EndDialog(IDOK);
            }
            CloseErrorLists();
        });
    }
    void Open(int index) {
        strip_->SetItemSelection(index, 0, LVIS_SELECTED | LVIS_FOCUSED, 1);
        view_->m_focusIndex = index;
        view_->OpenFocusItem();
        QCoreApplication::processEvents();
        chart_->RefreshChart();
    }
    CWndDirectUI &Items() { return chart_->GetItemWindow(); }
    std::vector<std::u16string> Rows(int group) {
        std::vector<std::u16string> rows;
        if (CDirectUIGroup *g = Items().GetGroup(group))
            for (int i = 0; i < g->GetItemCount(); ++i)
                rows.push_back(g->GetItem(i)->GetText());
        return rows;
    }
    std::string RowsText() {
        std::string all;
        for (int group = 0; group < Items().GetGroupCount(); ++group)
            for (const std::u16string &row : Rows(group))
                all += std::to_string(group) + ": " + cvplat::Utf16ToUtf8(row) + "\n";
        return all;
    }
    // The row of the group whose text ends with the text.
    CDirectUINodeItem *Row(int group, const std::u16string &end) {
        CDirectUIGroup *g = Items().GetGroup(group);
        for (int i = 0; g && i < g->GetItemCount(); ++i) {
            const std::u16string text = g->GetItem(i)->GetText();
            if (text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0)
                return dynamic_cast<CDirectUINodeItem *>(g->GetItem(i));
        }
        return nullptr;
    }
    // A right click on the row as the user makes it: the mouse comes to rest over it first.
    void RightClick(CDirectUIItem *row) {
        QWidget *w = Items().GetWidget();
        w->repaint();
        QCoreApplication::processEvents();
        const QPoint at((row->m_rcItem.left + row->m_rcItem.right) / 2,
                        (row->m_rcItem.top + row->m_rcItem.bottom) / 2 - Items().GetScrollPos());
        desktest::Hover(w, at);
        QTest::mouseClick(w, Qt::RightButton, {}, at);
    }
    void PressDone() {
        auto *host = dynamic_cast<CChildFrm *>(frame_.GetPaneHost(kPaneTapInterface));
        ASSERT_NE(host, nullptr);
        QAction *done = host->GetToolBar()->GetControl(10);
        ASSERT_NE(done, nullptr);
        for (QToolButton *b : host->GetToolBar()->GetToolBar()->findChildren<QToolButton *>())
            if (b->defaultAction() == done)
                QTest::mouseClick(b, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    // Dog and Cat tagged into the focus picture's tree as a rebuild from the file puts them: below its root,
    // black; the chart shows them in its tag group.
    void AddTags() {
        for (std::uint32_t tag : {data_.dog, data_.cat}) {
            perTreenode *path[] = {TaggingData::Node(data_.animals)};
            HTREEITEM item =
                CvDb_NoteWhackedPath(path, 1, TaggingData::Node(tag), &Tree(), 0, nullptr, 0, nullptr, 0, nullptr,
                                     nullptr, nullptr, 0, 1, "en", Tree().GetRootItem(), -1, nullptr, 1);
            ASSERT_NE(item, nullptr);
            for (HTREEITEM x = item; x && Tree().GetParentItem(x); x = Tree().GetParentItem(x)) {
                int image = 0, selected = 0;
                Tree().GetItemImage(x, image, selected);
                Tree().SetItemImage(x, image % 115, selected % 115);
            }
        }
        chart_->RefreshChart();
    }
    // The keyword of the file's title, which the tests chart alone in the photo list.
    std::uint32_t ChartTitleAlone() {
        HTREEITEM item = FindText(Tree(), Tree().GetRootItem(), u"Title");
        perTreenode *node = item ? TreeNodeOf(Tree().GetItemData(item)) : nullptr;
        EXPECT_NE(node, nullptr) << Dump();
        if (!node)
            return 0;
        CV_KWLIST_STRUCT_T *photos = ChartList(doc_, 1);
        photos->count = 0;
        CvMarkup_ModifyKwList(photos, node->keyword, 1, CV_KW_APPEND, "test");
        chart_->RefreshChart();
        return node->keyword;
    }
    // Two subregions of the focus picture, Dog tagged in the first and Cat in the second.
    void AddTaggedRegions() {
        const std::uint32_t tags[] = {data_.dog, data_.cat};
        for (int k = 0; k < 2; ++k) {
            double *record = CvMarkup_CraftRectangleSubregion(48, 5 + 20 * k, 5, 20 + 20 * k, 30, "rwrs");
            record[3] = k;
            CvMarkup_ModifyKwList(&Tree().m_regionList, reinterpret_cast<uintptr_t>(record), 0, CV_KW_APPEND, "test");
            HTREEITEM region = CvDbE_MakeSubregionNode(&Tree(), k, &Tree().m_regionList);
            ASSERT_NE(region, nullptr);
            perTreenode *path[] = {TaggingData::Node(data_.animals)};
            ASSERT_NE(CvDb_NoteWhackedPath(path, 1, TaggingData::Node(tags[k]), &Tree(), 0, nullptr, 0, nullptr, 0,
                                           nullptr, nullptr, nullptr, 0, 1, "en", region, -1, nullptr, 1),
                      nullptr);
        }
    }

    CMetaDataView *chart_ = nullptr;
    CPictureView *view_ = nullptr;
    CThumbsListCtrl *strip_ = nullptr;
    std::vector<std::u16string> messages_;
    std::vector<std::u16string> paths_;
    std::string errors_;
    QObject errorCloser_;
};

// The pane at 450 x 600 over a photo with two tagged subregions: three groups, region rows named by their
// region; a photo without regions has no third group.
TEST_F(ChartPane, APhotoWithTwoRegionsShowsGeneralTagsAndRegionGroups) {
    ChartTitleAlone();
    AddTags();
    AddTaggedRegions();
    ASSERT_FALSE(HasFatalFailure());
    chart_->RefreshChart();
    ASSERT_EQ(Items().GetGroupCount(), 3) << RowsText();
    EXPECT_EQ(Items().GetGroup(0)->m_strCaption, u"General Photo Information");
    EXPECT_EQ(Items().GetGroup(1)->m_strCaption, u"Photo Tags");
    EXPECT_EQ(Items().GetGroup(2)->m_strCaption, u"Region Tags");
    EXPECT_NE(Row(1, u"Animals/Dog"), nullptr) << RowsText() << Dump();
    EXPECT_NE(Row(0, u"=\"a\""), nullptr) << RowsText();
    EXPECT_NE(Row(2, u"Dog (Region 0)"), nullptr) << RowsText();
    EXPECT_NE(Row(2, u"Cat (Region 1)"), nullptr) << RowsText();
    EXPECT_EQ(Row(2, u"Dog (Region 0)")->m_nRegion, 0);
    EXPECT_EQ(Rows(2).size(), 2u) << RowsText();
    // Taller than 400: one column.
    EXPECT_EQ(Items().GetColumnCount(), 1);
    ASSERT_EQ(chart_->GetWidget()->size(), QSize(450, 600));
    fs::create_directories(kArtefacts);
    chart_->GetWidget()->repaint();
    EXPECT_TRUE(chart_->GetWidget()->grab().save(QString::fromStdString((kArtefacts / "chart_pane.png").string())));

    Open(1);
    EXPECT_EQ(Items().GetGroupCount(), 2) << RowsText();
    EXPECT_EQ(Row(1, u"Animals/Dog"), nullptr);
}

TEST_F(ChartPane, ColumnsFollowWidthAndHeight) {
    const struct {
        QSize size;
        int columns;
    } cases[] = {{{449, 300}, 1}, {{450, 400}, 2}, {{450, 401}, 1}, {{600, 300}, 2}};
    for (const auto &c : cases) {
        FloatPaneAtSize(chart_->GetWidget(), c.size);
        ASSERT_EQ(chart_->GetWidget()->size(), c.size);
        EXPECT_EQ(Items().GetColumnCount(), c.columns) << c.size.width() << " x " << c.size.height();
    }
}

// The main path: "Delete the Tag" on Dog's row turns Dog red in the focus tree (Cat keeps their parent);
// Done writes the file with Cat and without Dog, and the catalogue no longer finds the picture under Dog.
TEST_F(ChartPane, DeleteTheTagFromItsMenuTakesItOutOfTheFileAtDone) {
    AddTags();
    ASSERT_FALSE(HasFatalFailure());
    CDirectUINodeItem *row = Row(1, u"Animals/Dog");
    ASSERT_NE(row, nullptr) << RowsText() << Dump();
    HTREEITEM dog = row->m_hTreeItem;
    ASSERT_TRUE(Tree().IsItem(dog));
    perTreenode *node = row->m_pNode;
    ASSERT_EQ(node, TaggingData::Node(data_.dog));
    HTREEITEM parent = Tree().GetParentItem(dog);
    ASSERT_EQ(StateOf(Tree(), dog), kStateBlack);
    MenuPick pick(cvchart::ID_DELETE_TAG);
    RightClick(row);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return pick.shown; }));
    ASSERT_TRUE(pick.found && pick.enabled);
    QCoreApplication::processEvents();
    EXPECT_EQ(StateOf(Tree(), dog), kStateRed) << Dump();
    EXPECT_NE(StateOf(Tree(), parent), kStateRed) << Dump();
    EXPECT_EQ(Row(1, u"Animals/Dog"), nullptr) << RowsText();
    EXPECT_NE(Row(1, u"Animals/Cat"), nullptr) << RowsText();
    EXPECT_EQ(view_->FocusSlotState().modified, 1);

    const fs::path file = fs::path(paths_[0]);
    const int slot = view_->m_focusSlot;
    PressDone();
    ASSERT_TRUE(cvtest::SpinUntil([&] {
        return view_->m_slots[static_cast<std::size_t>(slot)].pendingWrites == 0 && doc_.m_nPendingMetadataJobs == 0;
    }));
    std::string tags;
    EXPECT_TRUE(cvtest::SpinUntil([&] {
        tags = cvtest::Run({"exiftool", "-a", "-G1", "-s", "-XMP:all", file.string()}).out;
        return tags.find("Cat") != std::string::npos;
    })) << tags;
    EXPECT_EQ(tags.find("Dog"), std::string::npos) << tags;
    EXPECT_TRUE(cvtest::SpinUntil([&] {
        CvDb_RefreshSearchContext(&doc_.m_pSearchContext);
        CV_KWLIST_STRUCT_T keywords{0, 0, 1, nullptr, nullptr};
        CvMarkup_ModifyKwList(&keywords, node->keyword, 1, CV_KW_APPEND, "test");
        CvDbE_ShowImagesContaining(doc_.m_pSearchContext, &keywords, 0);
        CvMarkup_FreeKwList(&keywords);
        return doc_.m_pSearchContext && doc_.m_pSearchContext->result_head <= 0;
    })) << "the catalogue still finds the picture under Dog";
}

// Both groups' lone ancestors: with every tag of a branch deleted, its parent turns red too.
TEST_F(ChartPane, DeleteAllTagsAsksAndOnYesTurnsEveryTagRed) {
    AddTags();
    std::vector<HTREEITEM> items;
    for (int i = 0; i < Items().GetGroup(1)->GetItemCount(); ++i)
        items.push_back(dynamic_cast<CDirectUINodeItem *>(Items().GetGroup(1)->GetItem(i))->m_hTreeItem);
    ASSERT_GE(items.size(), 2u) << RowsText();
    HTREEITEM parent = Tree().GetParentItem(items[0]);

    {
        desktest::DialogAnswer no(IDCANCEL);
        chart_->OnDeleteAllTags();
        EXPECT_EQ(no.seen, 1);
    }
    for (HTREEITEM item : items)
        EXPECT_EQ(StateOf(Tree(), item), kStateBlack);

    desktest::DialogAnswer yes(IDOK);
    chart_->OnDeleteAllTags();
    ASSERT_EQ(yes.seen, 1);
    EXPECT_NE(yes.question.find(u"remove all the tags"), std::u16string::npos) << cvplat::Utf16ToUtf8(yes.question);
    for (HTREEITEM item : items)
        EXPECT_EQ(StateOf(Tree(), item), kStateRed) << Dump();
    EXPECT_EQ(StateOf(Tree(), parent), kStateRed) << Dump();
    EXPECT_TRUE(Rows(1).empty()) << RowsText();
    EXPECT_EQ(view_->FocusSlotState().modified, 1);
}

TEST_F(ChartPane, ShowingATagTwiceChartsItOnceInEachOfTheFourLists) {
    perTreenode *dog = TaggingData::Node(data_.dog);
    chart_->ShowTagInChart(reinterpret_cast<LPARAM>(dog));
    chart_->ShowTagInChart(reinterpret_cast<LPARAM>(dog));
    for (int list = 1; list <= 4; ++list) {
        const std::vector<std::uint32_t> keys = Keys(ChartList(doc_, list));
        EXPECT_EQ(std::count(keys.begin(), keys.end(), data_.dog), 1) << "list " << list;
        EXPECT_EQ(CvMarkup_ModifyKwList(ChartList(doc_, list), data_.dog, 0, CV_KW_LOOKUP, "test"), 1);
    }
    const std::vector<std::uint32_t> other = Keys(ChartList(doc_, 5));
    EXPECT_EQ(std::count(other.begin(), other.end(), data_.dog), 0);
}

TEST_F(ChartPane, AnAltValueRowQuotesItsAlternativesTogether) {
    // A second alternative beside the file's x-default title.
    HTREEITEM title = FindText(Tree(), Tree().GetRootItem(), u"Title");
    ASSERT_NE(title, nullptr) << Dump();
    HTREEITEM first = Tree().GetChildItem(title);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(Tree().GetChildItem(first), nullptr);
    int image = 0, selected = 0;
    Tree().GetItemImage(Tree().GetChildItem(first), image, selected);
    HTREEITEM second = Tree().InsertItem(u"en=\"b\"", title);
    Tree().SetItemData(second, Tree().GetItemData(first));
    HTREEITEM value = Tree().InsertItem(u"b", second);
    Tree().SetItemImage(value, image, selected);
    ChartTitleAlone();
    EXPECT_NE(Row(0, u"Title=\"a, b\""), nullptr) << RowsText() << Dump();
}

// Moving in the shown list: the first entry up and the last down change nothing; down past no shown entry
// goes last, up past none goes first; "Remove from List" takes the entry out.
TEST_F(ChartPane, MovingAChartedTagKeepsTheEndsAndSkipsTagsNotShown) {
    const std::uint32_t title = ChartTitleAlone();
    ASSERT_NE(title, 0u);
    CV_KWLIST_STRUCT_T *photos = ChartList(doc_, 1);
    // The title is in the focus file; Cat and Fox are not.
    for (std::uint32_t k : {data_.cat, data_.fox})
        CvMarkup_ModifyKwList(photos, k, 1, CV_KW_APPEND, "test");
    chart_->RefreshChart();
    ASSERT_EQ(chart_->m_nCurrentList, 1);
    ASSERT_EQ(Rows(0).size(), 1u) << RowsText();
    const auto order = [&] { return Keys(ChartList(doc_, 1)); };
    // Through the list-item menu; a greyed entry is also run directly, to see that it changes nothing.
    bool enabled = false;
    const auto act = [&](UINT id) {
        CDirectUIItem *row = Items().GetGroup(0)->GetItem(0);
        ASSERT_NE(row, nullptr);
        MenuPick pick(id);
        RightClick(row);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return pick.shown; }));
        ASSERT_TRUE(pick.found);
        QCoreApplication::processEvents();
        if (!pick.enabled) {
            ASSERT_EQ(Items().GetCurrentItem(), row);
            chart_->SendMessage(WM_COMMAND, id);
        }
        enabled = pick.enabled;
    };
    const std::vector<std::uint32_t> start{title, data_.cat, data_.fox}, last{data_.cat, data_.fox, title};
    act(cvchart::ID_MOVE_UP);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(order(), start) << "the first entry stays";
    act(cvchart::ID_MOVE_DOWN);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(order(), last) << "no later entry is shown";
    act(cvchart::ID_MOVE_DOWN);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(order(), last) << "the last entry stays";
    act(cvchart::ID_MOVE_UP);
    EXPECT_EQ(order(), start) << "no earlier entry is shown";
    act(cvchart::ID_REMOVE_FROM_LIST);
    EXPECT_EQ(order(), (std::vector<std::uint32_t>{data_.cat, data_.fox}));
    EXPECT_TRUE(Rows(0).empty()) << RowsText();
}

// ---- the chart lists file ----

class ChartListsFile : public desktest::RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        ASSERT_TRUE(dir_.ok());
        ASSERT_NE(doc_.m_pChartLists, nullptr);
        // The rating keywords that the store seeds list 14 with.
        ASSERT_GE(ChartList(doc_, 14)->count, 2);
        first_ = static_cast<std::uint32_t>(ChartList(doc_, 14)->keys[0]);
        second_ = static_cast<std::uint32_t>(ChartList(doc_, 14)->keys[1]);
        for (int i = 0; i < doc_.m_pChartLists->count; ++i)
            ChartList(doc_, i)->count = 0;
    }
    void TearDown() override {
        SetChartListsWriteCheck({});
        RunningFrame::TearDown();
    }
    void Read(const fs::path &file) { SerializeChartLists(&doc_, U(file).c_str(), 0); }
    void Write(const fs::path &file) { SerializeChartLists(&doc_, U(file).c_str(), 1); }
    fs::path Save(const char *name) {
        const fs::path file = dir_.path() / name;
        EXPECT_EQ(CvDbE_SaveDataBase(0, U(file).c_str(), &doc_.m_CatalogueTexts), 0);
        return file;
    }

    cvtest::TempDir dir_{"cvchartlists"};
    std::uint32_t first_ = 0, second_ = 0;
};

// A line far longer than 1023 characters is one entry: the next entry and the next list are read.
TEST_F(ChartListsFile, ALongLineIsReadWholeAndTheNextListFollows) {
    const std::string longPath = "/\"http://example.invalid/long\":\"/" + std::string(2000, 'x') + "\"";
    const fs::path file = dir_.path() / "long.cvmc";
    ASSERT_TRUE(cvtest::WriteFile(file, "2\r\n=5 " + longPath + "\r\n" + PathOfKeyword(first_) + "\r\n1\n" +
                                            PathOfKeyword(second_) + "\n-1\r\n"));
    Read(file);
    EXPECT_EQ(Keys(ChartList(doc_, 0)), std::vector<std::uint32_t>{first_});
    EXPECT_EQ(Keys(ChartList(doc_, 1)), std::vector<std::uint32_t>{second_});
}

// The writer replaces the file only once it is whole: a write that breaks off leaves the old bytes.
TEST_F(ChartListsFile, AWriteThatBreaksOffLeavesThePreviousFile) {
    const fs::path file = dir_.path() / "lists.cvmc", kept = dir_.path() / "kept.cvmc";
    CvMarkup_ModifyKwList(ChartList(doc_, 1), first_, 3, CV_KW_APPEND, "test");
    Write(file);
    fs::copy_file(file, kept);
    const std::string text = cvtest::ReadFile(file);
    EXPECT_NE(text.find("=3 " + PathOfKeyword(first_) + "\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 4), "-1\r\n");

    CvMarkup_ModifyKwList(ChartList(doc_, 2), second_, 0, CV_KW_APPEND, "test");
    int written = 0;
    SetChartListsWriteCheck([&](int list) {
        written = list + 1;
        return list < 2;
    });
    Write(file);
    EXPECT_EQ(written, 3) << "the write broke off after its third list";
    EXPECT_EQ(cvtest::Run({"cmp", kept.string(), file.string()}).exitCode, 0);
    std::vector<std::string> leftovers;
    for (const auto &entry : fs::directory_iterator(dir_.path()))
        leftovers.push_back(entry.path().filename().string());
    EXPECT_EQ(leftovers.size(), 2u) << "no temporary file is left";

    SetChartListsWriteCheck({});
    Write(file);
    EXPECT_NE(cvtest::Run({"cmp", "-s", kept.string(), file.string()}).exitCode, 0);
}

// A shared file naming a keyword the catalogue lacks adds nothing and makes no keyword.
TEST_F(ChartListsFile, AFileNamingAnUnknownKeywordLeavesTheCatalogueAsItWas) {
    char uri[300] = {};
    ASSERT_EQ(CvMarkup_MakeUri("username", "atlas", 1, 0, uri, sizeof uri, 0), 0);
    const fs::path file = dir_.path() / "shared.cvmc";
    ASSERT_TRUE(cvtest::WriteFile(file, std::string("1\r\n/\"") + uri + "\":\"/Places/Atlantis\"\r\n-1\r\n"));
    const fs::path before = Save("before.cvbd");
    Read(file);
    EXPECT_EQ(ChartList(doc_, 0)->count, 0);
    EXPECT_EQ(CvDbs_GetRoot(uri), 0u);
    const fs::path after = Save("after.cvbd");
    EXPECT_EQ(cvtest::Run({"cmp", before.string(), after.string()}).exitCode, 0);
}

class ChartListsStartUp : public ::testing::Test {
protected:
    static std::string Sha1(const fs::path &file) { return cvtest::Run({"sha1sum", file.string()}).out.substr(0, 40); }
    const fs::path install = fs::path(CV_INSTALL_DIR) / "CvPhotos.cvmc";
};

// Start-up reads the user's copy when there is one, else the install folder's; the session's chart
// change goes to the user's copy at close even when the catalogue is not saved, never to the install copy.
TEST_F(ChartListsStartUp, TheUserCopyIsReadWhenPresentAndWrittenAtClose) {
    desktest::Sandbox sandbox(desktest::Sandbox::kFirstRun);
    const std::string installSum = Sha1(install);
    const fs::path user = cvplat::UserDataFolder() / "CvPhotos.cvmc";
    std::vector<std::uint32_t> shipped;
    std::uint32_t added = 0;
    {
        desktest::ProgramRun run;
        ASSERT_FALSE(fs::exists(user));
        shipped = Keys(ChartList(run.doc, 1));
        ASSERT_GE(shipped.size(), 2u) << "the install folder's copy";
        run.frame.OnShowPane(kPaneEmbeddedTagsChart);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return run.doc.m_pMetaDataView != nullptr; }));
        added = static_cast<std::uint32_t>(ChartList(run.doc, 14)->keys[0]);
        ASSERT_EQ(std::find(shipped.begin(), shipped.end(), added), shipped.end());
        run.doc.m_pMetaDataView->ShowTagInChart(reinterpret_cast<LPARAM>(CvDbu_GetTS(added)));
        run.doc.m_bExitWithoutSaving = TRUE;
        run.Close();
    }
    ASSERT_TRUE(fs::exists(user));
    EXPECT_EQ(Sha1(install), installSum);

    // The next start reads the user's copy: the photo list, which every start empties, holds the change.
    desktest::ProgramRun again;
    const std::vector<std::uint32_t> photos = Keys(ChartList(again.doc, 1));
    EXPECT_NE(std::find(photos.begin(), photos.end(), added), photos.end()) << cvtest::ReadFile(user);
    EXPECT_EQ(photos.size(), shipped.size() + 1);
    EXPECT_EQ(Sha1(install), installSum);
}

} // namespace
