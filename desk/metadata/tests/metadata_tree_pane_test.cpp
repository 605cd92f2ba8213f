// The Embedded Tags Tree pane in the running program: a focus file tagged by exiftool shown as a tree, its
// context menu, values edited through the text parameter dialog and committed into the file, paste, delete,
// the files holding an exact value, tap marks, the sidecar text in the log folder, and the date dialogs.
#include "cvmarkup/compartments.h"
#include "cvmarkup/dates.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/clipboard.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/media_fakes.h"
#include "cvstore/display_paths.h"
#include "cvstore/images.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/node_record.h"
#include "cvstore/search_context.h"
#include "cvstore/store_dumps.h"
#include "cvstore/tree_utilities.h"
#include "cvstore/whack_state.h"
#include "cvtest/gui.h"
#include "dialog_answer.h"
#include "menu_pick.h"
#include "metadata/date_dialogs.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_view.h"
#include "tagging_fixture.h"
#include "tagtrees/text_param_dlg.h"
#include "tagtrees/tree_items.h"
#include "tree_view_items.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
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

// The image index carries both colour state and icon, as state times kTreeIconsPerState plus icon
// number, so the state has to be worked out of it. The selected image is fetched because the call
// demands it and is then ignored.
int StateOf(CTreeCtrl &tree, HTREEITEM item) {
    int image = 0, selected = 0;
    tree.GetItemImage(item, image, selected);
    return TreeStateOfImage(image);
}

// Runs `act` on the next modal dialog of type D once it is up; counts the dialogs it met.
template <typename D> using DialogAnswer = desktest::ModalAct<D>;

QPushButton *ButtonOf(CDialog &dlg, int id) {
    return qobject_cast<QPushButton *>(dlg.GetDlgItemWidget(id));
}

class TreePane : public desktest::ShownTaggingPanes {
protected:
    void SetUp() override {
        ShownTaggingPanes::SetUp();
        // A fatal assertion in the base SetUp returns only from that function. Without this check
        // the lines below would go on with a document and panes that may not have been set up.
        ASSERT_FALSE(HasFatalFailure());
        pane_ = doc_.m_pMetadataTreeView;
        view_ = doc_.m_pPictureView;
        strip_ = &doc_.m_pThumbnailView->m_wndThumbsList;
        doc_.m_pThumbsList = strip_;
        // Message boxes are answered with OK at once and their text is kept, so a box raised
        // during a test does not wait for a user.
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            messages_.emplace_back(text);
            return IDOK;
        });
        // Two files share the city Paris and the third has Lyon, while State and Country are the
        // same in all three. The exact value search relies on this split when it expects two
        // matches for Paris.
        const struct { const char *name, *city; } files[] = {{"a.jpg", "Paris"}, {"b.jpg", "Paris"}, {"c.jpg", "Lyon"}};
        for (const auto &f : files) {
            const fs::path file = dir_.path() / "strip" / f.name;
            fs::create_directories(file.parent_path());
            ASSERT_EQ(cvtest::Run({"convert", "-size", "64x48", "xc:teal", file.string()}).exitCode, 0);
            ASSERT_EQ(
                cvtest::Run({"exiftool", "-q", "-overwrite_original", std::string("-XMP-photoshop:City=") + f.city,
                             "-XMP-photoshop:State=Ile", "-XMP-photoshop:Country=France", file.string()})
                    .exitCode,
                0);
        }
        strip_->LoadFromFolder(U(dir_.path() / "strip"), -1, 0, 0, 0, 0, CThumbnailView::kLatestTime, 0);
        // Loading runs on after LoadFromFolder returns, so both conditions are needed: all three
        // files listed and no load still in progress. The paths are copied only after that.
        ASSERT_TRUE(cvtest::SpinUntil([&] { return strip_->GetFileCount() == 3 && strip_->m_loading == 0; }));
        QCoreApplication::processEvents();
        for (int i = 0; i < 3; ++i)
            paths_.push_back(strip_->GetThumbItem(i)->m_path);
        Open(0);
        ASSERT_NE(Tree().GetRootItem(), nullptr);
    }
    // One test switches the subregion mode on, so it is put back to 0 before the base class takes
    // the panes down.
    void TearDown() override {
        doc_.subregionMode = 0;
        ShownTaggingPanes::TearDown();
    }
    HTREEITEM Find(const std::u16string &text) { return FindText(Tree(), Tree().GetRootItem(), text); }
    // The parameter item that holds the value text.
    HTREEITEM ParamOf(const std::u16string &value) {
        // Values are child items of their parameter, so the parameter is found by going up one
        // level from the item showing the value. Null means that the value is not in the tree.
        HTREEITEM item = Find(value);
        return item ? Tree().GetParentItem(item) : nullptr;
    }
    QTreeView *View() { return Tree().GetWnd()->GetTreeView(); }
    // The item is scrolled into view and pending events are handled before its rectangle is read,
    // since the scroll would make an earlier rectangle stale. TRUE asks for the text part only, so
    // the centre falls on the label and not on the expand button or the icon.
    QPoint PointOf(HTREEITEM item) {
        Tree().EnsureVisible(item);
        QCoreApplication::processEvents();
        RECT rc{};
        EXPECT_TRUE(Tree().GetWnd()->GetItemRect(item, &rc, TRUE));
        return QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    }
    // A selection lives in two places, the selected state of the tree items and the document's
    // selection list, and both must name the same items. Old states are cleared under every root
    // item and the list is emptied before the new items are added in the given order.
    void Select(std::initializer_list<HTREEITEM> items) {
        for (HTREEITEM root = Tree().GetRootItem(); root; root = Tree().GetNextSiblingItem(root))
            ClearTreeSelectionRecursive(&Tree(), root);
        // The selection collection as the last click leaves it.
        doc_.m_SelectionList.list.count = 0;
        for (HTREEITEM item : items) {
            Tree().SetItemState(item, TVIS_SELECTED, TVIS_SELECTED);
            CvMarkup_ModifyKwList(&doc_.m_SelectionList.list, reinterpret_cast<uintptr_t>(item), 0, CV_KW_APPEND,
                                  "test");
        }
    }
    void RightClick(HTREEITEM item) { QTest::mouseClick(View()->viewport(), Qt::RightButton, {}, PointOf(item)); }
    // The assertion leaves only this helper. A failed save marks the test as failed, but the
    // caller carries on.
    void SavePng(QWidget *widget, const char *name) {
        fs::create_directories(kArtefacts);
        ASSERT_TRUE(widget->grab().save(QString::fromStdString((kArtefacts / name).string())));
    }

    CMetadataTreeView *pane_ = nullptr;
    CPictureView *view_ = nullptr;
    CThumbsListCtrl *strip_ = nullptr;
    std::vector<std::u16string> messages_;
    std::vector<std::u16string> paths_;
};

// The main path: Edit Value from the context menu turns Paris red and Rome green; Done writes Rome.
TEST_F(TreePane, EditValueFromTheMenuReplacesTheValueAndDoneWritesIt) {
    HTREEITEM paris = Find(u"Paris");
    ASSERT_NE(paris, nullptr) << Dump();
    HTREEITEM city = Tree().GetParentItem(paris);
    ASSERT_EQ(StateOf(Tree(), paris), kStateBlack);
    // The answer is set up before the click because the dialog is modal: whichever call opens it
    // does not return until it is closed. Selecting all the text first makes the typed Rome
    // replace Paris instead of being added to it.
    DialogAnswer<CTextParamDlg> answer([](CTextParamDlg &dlg) {
        auto *box = qobject_cast<QComboBox *>(dlg.m_valueCombo.GetWidget());
        ASSERT_NE(box, nullptr);
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), "Rome");
        QTest::mouseClick(ButtonOf(dlg, IDOK), Qt::LeftButton);
    });
    MenuPick pick(32815);
    RightClick(paris);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return pick.shown && answer.seen == 1; })) << pick.found;
    QCoreApplication::processEvents();
    EXPECT_EQ(StateOf(Tree(), paris), kStateRed) << Dump();
    HTREEITEM rome = Find(u"Rome");
    ASSERT_NE(rome, nullptr) << Dump();
    EXPECT_EQ(StateOf(Tree(), rome), kStateGreen);
    EXPECT_EQ(Tree().GetParentItem(rome), city);
    EXPECT_EQ(Tree().GetNextSiblingItem(rome), nullptr) << "the new value comes last";
    perTreenode *cityNode = TreeNodeOf(Tree().GetItemData(city));
    ASSERT_NE(cityNode, nullptr);

    const fs::path file = fs::path(paths_[0]);
    // The slot number is read before Done, so the wait below keeps watching the slot whose file is
    // being written even if the focus moves on.
    const int slot = view_->m_focusSlot;
    view_->MarkFocusModified();
    PressDone();
    // Writing counts as finished only when the slot has no pending write and the document has no
    // metadata job left. Looking at one of the two could end the wait while the other is still
    // above 0.
    ASSERT_TRUE(cvtest::SpinUntil([&] {
        return view_->m_slots[static_cast<std::size_t>(slot)].pendingWrites == 0 && doc_.m_nPendingMetadataJobs == 0;
    }));
    // With -s3 exiftool prints the bare value, so the output is exactly Rome and a line end. The
    // file is polled, since the proof wanted is what stands on disk and not what the tree shows.
    EXPECT_TRUE(cvtest::SpinUntil([&] {
        return cvtest::Run({"exiftool", "-s3", "-XMP-photoshop:City", file.string()}).out == "Rome\n";
    })) << cvtest::Run({"exiftool", "-a", "-G1", "-s", file.string()}).out;
    // The catalogue reads the written file again: the picture is found under Rome.
    EXPECT_TRUE(cvtest::SpinUntil([&] {
        // The search context is refreshed on each attempt, so a miss from an earlier round is not
        // carried over. A null context or a result head of 0 counts as not found yet, and the wait
        // tries again.
        CvDb_RefreshSearchContext(&doc_.m_pSearchContext);
        const char *rome = "Rome";
        CvDbE_ShowImagesContainingParam(doc_.m_pSearchContext, static_cast<std::int32_t>(cityNode->keyword),
                                        reinterpret_cast<std::uint64_t>(rome));
        const std::int32_t image = doc_.m_pSearchContext ? doc_.m_pSearchContext->result_head : 0;
        const char *name = image > 0 ? CvDbE_LookupImageFilename(static_cast<std::uint32_t>(image)) : nullptr;
        return name && file.filename() == name;
    }));
}

TEST_F(TreePane, PasteTextIsGreyedWithTwoItemsSelected) {
    HTREEITEM city = ParamOf(u"Paris"), country = ParamOf(u"France");
    ASSERT_TRUE(city && country) << Dump();
    Select({city, country});
    MenuPick pick(101);
    // With trigger off the entry is only looked at and not carried out, so nothing is pasted. The
    // entry must be found and yet disabled; the second half then repeats this with one item to
    // show that the number selected makes the difference.
    pick.trigger = false;
    RightClick(city);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return pick.shown; }));
    EXPECT_TRUE(pick.found);
    EXPECT_FALSE(pick.enabled);
    Select({country});
    MenuPick single(101);
    single.trigger = false;
    RightClick(country);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return single.shown; }));
    EXPECT_TRUE(single.enabled);
}

// Edit Value is offered while exactly one of the selected items carries a value, however many are selected.
TEST_F(TreePane, EditValueIsOfferedWhileOneSelectedItemCarriesAValue) {
    HTREEITEM paris = Find(u"Paris"), france = Find(u"France");
    ASSERT_TRUE(paris && france) << Dump();
    // Two levels up from the value: the first parent is the City parameter and the second is the
    // heading that groups the parameters.
    HTREEITEM heading = Tree().GetParentItem(Tree().GetParentItem(paris));
    ASSERT_NE(heading, nullptr);
    // The right click always goes to Paris, so only the selection differs between the calls. The
    // answer is whether the menu has the entry at all, which is a stronger statement than the
    // entry being greyed.
    const auto offered = [&](std::initializer_list<HTREEITEM> selected) {
        Select(selected);
        MenuPick pick(32815);
        pick.trigger = false;
        RightClick(paris);
        EXPECT_TRUE(cvtest::SpinUntil([&] { return pick.shown; }));
        return pick.found;
    };
    EXPECT_TRUE(offered({paris}));
    EXPECT_TRUE(offered({paris, heading})) << "the city's heading carries no value";
    EXPECT_FALSE(offered({paris, france}));
}

TEST_F(TreePane, AnItemWithoutDataRefusesToCollapseButExpands) {
    HTREEITEM heading = Tree().InsertItem(u"Heading", Tree().GetRootItem());
    ASSERT_NE(heading, nullptr);
    Tree().InsertItem(u"Below", heading);
    // An item inserted by text alone has data 0, and that is the condition for the refused
    // collapse. The check keeps the test from passing or failing for another reason.
    ASSERT_EQ(Tree().GetItemData(heading), 0u);
    Tree().Expand(heading, TVE_EXPAND);
    ASSERT_TRUE(Tree().GetItemState(heading, TVIS_EXPANDED) & TVIS_EXPANDED);
    Tree().Expand(heading, TVE_COLLAPSE);
    EXPECT_TRUE(Tree().GetItemState(heading, TVIS_EXPANDED) & TVIS_EXPANDED) << "the collapse was refused";
    // A parameter item follows the user's choice, and its node remembers it.
    HTREEITEM city = ParamOf(u"Paris");
    ASSERT_NE(city, nullptr);
    // The open state is mirrored in the node's display flags: expanding sets
    // CV_DF_METADATA_EXPANDED and collapsing clears it, so the flag and the item must agree after
    // each step.
    perTreenode *node = TreeNodeOf(Tree().GetItemData(city));
    ASSERT_NE(node, nullptr);
    Tree().Expand(city, TVE_EXPAND);
    EXPECT_TRUE(node->display_flags & CV_DF_METADATA_EXPANDED);
    Tree().Expand(city, TVE_COLLAPSE);
    EXPECT_FALSE(Tree().GetItemState(city, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_FALSE(node->display_flags & CV_DF_METADATA_EXPANDED);
}

TEST_F(TreePane, ClickingARegionItemSelectsItsSubregionAndACompartmentItemDeselects) {
    CPictureCtrl *ctrl = view_->GetFocusCtrl();
    ASSERT_NE(ctrl, nullptr);
    double *record = CvMarkup_CraftRectangleSubregion(48, 5, 5, 30, 30, "rwrs");
    // The region number must match the record's place in the list. This is the only record, so it
    // is number 0, and a click on its item must then report region 0.
    record[3] = 0;
    CvMarkup_ModifyKwList(&Tree().m_regionList, reinterpret_cast<uintptr_t>(record), 0, CV_KW_APPEND, "test");
    HTREEITEM region = CvDbE_MakeSubregionNode(&Tree(), 0, &Tree().m_regionList);
    ASSERT_NE(region, nullptr);
    doc_.subregionMode = 1;
    QTest::mouseClick(View()->viewport(), Qt::LeftButton, {}, PointOf(region));
    EXPECT_TRUE(cvtest::SpinUntil([&] { return Tree().m_selectedRegion == 0; })) << Tree().m_selectedRegion;
    HTREEITEM city = ParamOf(u"Paris");
    ASSERT_NE(city, nullptr);
    QTest::mouseClick(View()->viewport(), Qt::LeftButton, {}, PointOf(city));
    // -1 stands for no selected region, since 0 is a valid region number.
    EXPECT_TRUE(cvtest::SpinUntil([&] { return Tree().m_selectedRegion == -1; }));
}

TEST_F(TreePane, PastedClipboardTextChangesEverySelectedValueWithoutADialog) {
    cvgui::ClipboardPort::SetText(u"Rome");
    HTREEITEM params[] = {ParamOf(u"Paris"), ParamOf(u"Ile"), ParamOf(u"France")};
    for (HTREEITEM p : params)
        ASSERT_NE(p, nullptr) << Dump();
    Select({params[0], params[1], params[2]});
    // The command is sent directly and no right click took place, so the context item that a click
    // would have left has to be set by hand.
    pane_->m_hContextItem = params[0];
    // Pasting should raise no dialog. If one does come up it is cancelled, so that the test cannot
    // hang in it, and counting it makes the last check fail.
    DialogAnswer<CDialog> none([](CDialog &dlg) { dlg.EndDialog(IDCANCEL); });
    pane_->SendMessage(WM_COMMAND, 101);
    QCoreApplication::processEvents();
    for (HTREEITEM p : params) {
        // A new value is added after the existing ones, so the last child is the one to inspect.
        // Each of the three parameters must have received its own green Rome.
        HTREEITEM last = nullptr;
        for (HTREEITEM c = Tree().GetChildItem(p); c; c = Tree().GetNextSiblingItem(c))
            last = c;
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(Tree().GetItemText(last), u"Rome");
        EXPECT_EQ(StateOf(Tree(), last), kStateGreen);
    }
    EXPECT_EQ(none.seen, 0);
}

TEST_F(TreePane, ShowFilesWithTheExactValueLoadsTheMatchesAndNothingWithTwoSelected) {
    // Every file of the strip goes into the catalogue with its values.
    for (int i = 1; i < 3; ++i)
        Open(i);
    Open(0);
    HTREEITEM city = ParamOf(u"Paris"), country = ParamOf(u"France");
    ASSERT_TRUE(city && country);
    Select({city, country});
    const std::size_t statusBefore = doc_.statusTexts.size();
    pane_->SendMessage(WM_COMMAND, 33220);
    // A search reports its outcome as a status text, so an unchanged number of texts shows that
    // the command stopped before searching and did not merely find nothing.
    EXPECT_EQ(doc_.statusTexts.size(), statusBefore) << "two selected: no search, no result";
    EXPECT_EQ(strip_->GetFileCount(), 3);
    Select({city});
    pane_->SendMessage(WM_COMMAND, 33220);
    ASSERT_FALSE(doc_.statusTexts.empty());
    // The spaces around the digit make sure that 2 stands as a number of its own; a count of 12 or
    // 20 would not match.
    EXPECT_NE(doc_.statusTexts.back().find(u" 2 "), std::u16string::npos)
        << cvplat::Utf16ToUtf8(doc_.statusTexts.back());
    ASSERT_TRUE(cvtest::SpinUntil([&] { return strip_->GetFileCount() == 2 && strip_->m_loading == 0; }))
        << strip_->GetFileCount();
    std::vector<std::u16string> shown;
    for (int i = 0; i < strip_->GetFileCount(); ++i)
        shown.push_back(strip_->GetThumbItem(i)->m_path);
    std::vector<std::u16string> paris;
    for (int i = 0; i < 3; ++i)
        if (fs::path(paths_[static_cast<std::size_t>(i)]).filename() != "c.jpg")
            paris.push_back(paths_[static_cast<std::size_t>(i)]);
    // Both lists are sorted because only the set of files matters here, not the order in which the
    // strip shows the matches.
    std::sort(shown.begin(), shown.end());
    std::sort(paris.begin(), paris.end());
    EXPECT_EQ(shown, paris);
}

// Editing by a proposed value: the old value red, the new green and last; back to the old value undoes it.
TEST_F(TreePane, EditingAValueAndBackRecoloursWithoutInsertingTwice) {
    HTREEITEM paris = Find(u"Paris");
    ASSERT_NE(paris, nullptr);
    HTREEITEM city = Tree().GetParentItem(paris);
    perTreenode *node = TreeNodeOf(Tree().GetItemData(city));
    ASSERT_NE(node, nullptr);
    // Passing a proposed value changes the parameter straight away without the dialog. A null in
    // that place opens the dialog instead, as the delete test below uses it.
    ASSERT_EQ(
        pane_->ModifyParameterValue(node, Tree().GetRootItem(), city, nullptr, u"Nice", nullptr, nullptr, 0, nullptr),
        1);
    EXPECT_EQ(StateOf(Tree(), paris), kStateRed);
    HTREEITEM nice = Tree().GetNextSiblingItem(paris);
    ASSERT_NE(nice, nullptr);
    EXPECT_EQ(Tree().GetItemText(nice), u"Nice");
    EXPECT_EQ(StateOf(Tree(), nice), kStateGreen);
    // The parameter's own text must end with the new value. The searched text is 7 characters
    // long, one for the equals sign, two for the quotes and four for Nice, so it has to start at
    // size minus 7.
    EXPECT_EQ(Tree().GetItemText(city).find(u"=\"Nice\""), Tree().GetItemText(city).size() - 7)
        << cvplat::Utf16ToUtf8(Tree().GetItemText(city));

    ASSERT_EQ(
        pane_->ModifyParameterValue(node, Tree().GetRootItem(), city, nullptr, u"Paris", nullptr, nullptr, 0, nullptr),
        1);
    EXPECT_EQ(StateOf(Tree(), paris), kStateBlack);
    // Going back to the stored value makes Paris black again and turns the added Nice yellow
    // instead of removing it. The item stays as a child, which is why the count below is 2.
    EXPECT_EQ(StateOf(Tree(), nice), kStateYellow);
    int children = 0;
    for (HTREEITEM c = Tree().GetChildItem(city); c; c = Tree().GetNextSiblingItem(c))
        ++children;
    EXPECT_EQ(children, 2) << "nothing inserted";
}

TEST_F(TreePane, DeleteInTheValueDialogTurnsTheValueAndItsLoneParentRed) {
    HTREEITEM paris = Find(u"Paris");
    ASSERT_NE(paris, nullptr);
    HTREEITEM city = Tree().GetParentItem(paris);
    perTreenode *node = TreeNodeOf(Tree().GetItemData(city));
    ASSERT_NE(node, nullptr);
    // The City item's siblings go first, so that only City keeps its parent.
    HTREEITEM parent = Tree().GetParentItem(city);
    for (HTREEITEM c = Tree().GetChildItem(parent); c; c = Tree().GetNextSiblingItem(c))
        if (c != city) {
            // The call takes the address of the handle, so it gets a copy. The loop still needs
            // the unchanged c to reach the next sibling.
            HTREEITEM at = c;
            CvDbT_ChangeToRed(&Tree(), &at, 0, 1, 0, 1);
        }
    DialogAnswer<CTextParamDlg> answer(
        [](CTextParamDlg &dlg) { QTest::mouseClick(ButtonOf(dlg, CTextParamDlg::IDC_DELETE), Qt::LeftButton); });
    ASSERT_EQ(
        pane_->ModifyParameterValue(node, Tree().GetRootItem(), city, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
        1);
    EXPECT_EQ(answer.seen, 1);
    EXPECT_EQ(StateOf(Tree(), city), kStateRed);
    EXPECT_EQ(StateOf(Tree(), paris), kStateRed);
    // The parent turns red only because its other children were made red above: once City goes
    // too, nothing under it is kept.
    EXPECT_EQ(StateOf(Tree(), parent), kStateRed) << Dump();
    EXPECT_EQ(Tree().GetItemText(city).find(u'='), std::u16string::npos) << "the name alone";
}

TEST(DateValues, ZonesAndTwelveHourTimesTravelAsTheEditorWritesThem) {
    const int fields[6] = {2020, 5, 6, 7, 8, 9};
    const struct {
        // Zones are indexes in half-hour steps with 24 as UTC. Index 21 is three steps below,
        // which gives -90 minutes and is written -01:30; index 25 gives +00:30. The negative case
        // checks that hours and minutes share one sign.
        int zone;
        const char16_t *text;
    } zones[] = {{26, u"2020-05-06T07:08:09+01:00"},
                 {25, u"2020-05-06T07:08:09+00:30"},
                 {21, u"2020-05-06T07:08:09-01:30"},
                 {24, u"2020-05-06T07:08:09+00:00"}};
    for (const auto &z : zones)
        EXPECT_EQ(CMetadataTreeView::DateTextOf(fields, z.zone), z.text) << z.zone;
    const struct {
        const char *stored;
        int hour, minute;
    } times[] = {{"2020-05-06T12:30:00+00:00", 12, 30}, {"2020-05-06T00:30:00+00:00", 0, 30}};
    for (const auto &t : times) {
        int read[6] = {};
        ASSERT_TRUE(CMetadataTreeView::DateFieldsOf(t.stored, 23, 24, read)) << t.stored;
        EXPECT_EQ(read[3], t.hour) << t.stored;
        EXPECT_EQ(read[4], t.minute) << t.stored;
        EXPECT_EQ(read[0], 2020);
    }
}

TEST_F(TreePane, TappingAChildOfAMultiChildItemClearsTheTabMarkAndKeepsItsCopy) {
    CMetadataTreeCtrl &tree = Tree();
    perTreenode *animals = TaggingData::Node(data_.animals);
    const int icon13 = kStateBlack * kTreeIconsPerState + 13;
    HTREEITEM item = tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, u"Animals", icon13,
                                     icon13, 0, 0, reinterpret_cast<LPARAM>(animals), tree.GetRootItem(), TVI_LAST);
    const int red = kStateRed * kTreeIconsPerState + 3, black = 3;
    HTREEITEM dog =
        tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, u"Dog", red, red, 0, 0, 0, item, TVI_LAST);
    HTREEITEM cat =
        tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, u"Cat", black, black, 0, 0, 0, item, TVI_LAST);
    ASSERT_TRUE(dog && cat);
    // Each tree slot has one bit in two groups of the spare flags, the tab mark from bit 24 up and
    // its copy from bit 8 up. Slots count from 1 and repeat after seven: slot 3 gives shift 2, so
    // bits 26 and 10.
    const int shift = (tree.m_treeSlot - 1) % 7;
    // The starting state is the opposite of the expected one, with the mark set and the copy
    // clear. A call that did nothing would therefore fail both checks.
    animals->spare_flags |= 1u << (24 + shift);
    animals->spare_flags &= ~(1u << (8 + shift));
    pane_->UpdateTapMarks(&tree, item, cat);
    EXPECT_FALSE(animals->spare_flags & (1u << (24 + shift)));
    EXPECT_TRUE(animals->spare_flags & (1u << (8 + shift)));
}

TEST_F(TreePane, SaveToSidecarsWritesTheTreeIntoTheLogFolderAndLeavesTheFileAlone) {
    const std::string before = cvtest::Run({"sha1sum", cvplat::Utf16ToUtf8(paths_[0])}).out;
    pane_->SendMessage(WM_COMMAND, 33213);
    const fs::path sidecar = fs::path(CvMarkup_GetLogRoot()) / "scfile.cvmd";
    ASSERT_TRUE(fs::exists(sidecar)) << sidecar;
    const std::string text = cvtest::ReadFile(sidecar);
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // text begins with the tag.
    ASSERT_EQ(text.rfind("<xml>", 0), 0u) << text;
    EXPECT_NE(text.find("</xml>\n"), std::string::npos);
    const std::size_t start = text.find("<x:xmpmeta"), end = text.find("</x:xmpmeta>");
    ASSERT_NE(start, std::string::npos) << text;
    ASSERT_NE(end, std::string::npos);
    // The closing tag is 12 characters long, so adding 12 to its position makes the cut include
    // it. Without that the packet would not be well-formed and xmllint would reject it.
    const std::string packet = text.substr(start, end + 12 - start);
    const fs::path cut = dir_.path() / "packet.xml";
    {
        // The inner block closes the stream, and so writes its buffer out, before xmllint opens
        // the file.
        std::ofstream out(cut, std::ios::binary);
        out << packet;
    }
    EXPECT_EQ(cvtest::Run({"xmllint", "--noout", cut.string()}).exitCode, 0) << packet;
    EXPECT_NE(packet.find("Paris"), std::string::npos);
    EXPECT_EQ(cvtest::Run({"sha1sum", cvplat::Utf16ToUtf8(paths_[0])}).out, before);
    // The sidecar belongs in the log folder only, so no file with the same extension may appear
    // beside the picture.
    EXPECT_FALSE(fs::exists(fs::path(paths_[0]).replace_extension(".cvmd")));
}

TEST_F(TreePane, ThePaneShowsAddedRemovedAndRegionItems) {
    HTREEITEM paris = Find(u"Paris");
    ASSERT_NE(paris, nullptr);
    HTREEITEM city = Tree().GetParentItem(paris);
    // Changing the city leaves a red Paris and a green Rome, and the region record below adds a
    // region item, so one picture shows all three kinds. The picture is saved for viewing; its
    // content is not compared with anything.
    pane_->ModifyParameterValue(TreeNodeOf(Tree().GetItemData(city)), Tree().GetRootItem(), city, nullptr, u"Rome",
                                nullptr, nullptr, 0, nullptr);
    double *record = CvMarkup_CraftRectangleSubregion(48, 5, 5, 30, 30, "rwrs");
    record[3] = 0;
    CvMarkup_ModifyKwList(&Tree().m_regionList, reinterpret_cast<uintptr_t>(record), 0, CV_KW_APPEND, "test");
    ASSERT_NE(CvDbE_MakeSubregionNode(&Tree(), 0, &Tree().m_regionList), nullptr);
    CvDbu_ExpandAllNodes(&Tree(), Tree().GetRootItem());
    if (HTREEITEM facts = Find(u"File facts"))
        Tree().Expand(facts, TVE_COLLAPSE);
    FloatPaneAtSize(pane_->GetWidget(), QSize(400, 600));
    QCoreApplication::processEvents();
    SavePng(pane_->GetWidget(), "metadata_tree_pane.png");
}

// ---- the date dialogs ----

class DateDialogs : public TreePane {
protected:
    // Runs the dialog with `act` once it is up; returns what DoModal answered.
    INT_PTR Run(CAdjustDateTime &dlg, std::function<void(CAdjustDateTime &)> act) {
        // The action must be waiting before DoModal is called, because that call returns only
        // after the dialog has closed. Every action passed in therefore has to end with a click
        // that closes the dialog.
        DialogAnswer<CAdjustDateTime> answer(std::move(act));
        return dlg.DoModal();
    }
    static void Type(CAdjustDateTime &dlg, int id, const char *text) {
        auto *edit = qobject_cast<QLineEdit *>(dlg.GetDlgItemWidget(id));
        ASSERT_NE(edit, nullptr);
        // The old content is selected so that typing replaces it. Real key events are used because
        // Qt reports them as edits by the user, which setting the text from code would not do.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    static std::u16string Text(CAdjustDateTime &dlg, int id) {
        auto *label = qobject_cast<QLabel *>(dlg.GetDlgItemWidget(id));
        return label ? label->text().toStdU16String() : std::u16string();
    }
    // A focused date: 2021-03-04T10:20:30 in the output zone (UTC).
    static std::uint64_t Focused() { return CvMarkup_ParseDate("2021-03-04T10:20:30+00:00", 23, 0, 0); }
};

TEST_F(DateDialogs, ZonesShowAsSignedHoursAndMinutesAndTheSpinnersClamp) {
    EXPECT_EQ(TimeZoneIndexText(24), u"+0:00");
    // Each index step is half an hour counted from 24, so 13 is 11 steps below, or -330 minutes,
    // shown as -5:30. Index 33 is 9 steps above and gives +4:30.
    EXPECT_EQ(TimeZoneIndexText(13), u"-5:30");
    EXPECT_EQ(TimeZoneIndexText(33), u"+4:30");
    // The first two cases push against the ends of the range, 0 and 48, and must stay there. The
    // third moves one step from the middle.
    const struct { int start, steps, end; } cases[] = {{0, -1, 0}, {48, 1, 48}, {24, 1, 25}};
    for (const auto &c : cases) {
        doc_.m_nLocalTimeZone = c.start;
        doc_.m_nDefaultInputTimezone = 24;
        CAdjustDateTime dlg(&frame_);
        dlg.m_pDoc = &doc_;
        dlg.m_nFocusedDate = Focused();
        std::u16string shown;
        Run(dlg, [&](CAdjustDateTime &d) {
            d.m_outputSpin.GetSpinBox()->stepBy(c.steps);
            // The label is read while the dialog is still up, before the click that closes it.
            shown = Text(d, CAdjustDateTime::IDC_OUTPUT_ZONE);
            QTest::mouseClick(ButtonOf(d, IDCANCEL), Qt::LeftButton);
        });
        // The document keeps the spun zone even though the dialog was left through Cancel.
        EXPECT_EQ(doc_.m_nLocalTimeZone.load(), c.end) << c.start;
        EXPECT_EQ(shown, TimeZoneIndexText(c.end));
    }
}

TEST_F(DateDialogs, AmountsGiveTheShiftInSecondsCountedInSixtyFourBits) {
    doc_.m_nLocalTimeZone = 24;
    doc_.m_nDefaultInputTimezone = 24;
    const struct {
        const char *days, *hours, *minutes, *seconds;
        std::int64_t expected;
    } cases[] = {{"1", "2", "3", "4", 93784}, {"30000", "0", "0", "0", 2592000000LL}};
    for (const auto &c : cases) {
        CAdjustDateTime dlg(&frame_);
        dlg.m_pDoc = &doc_;
        dlg.m_nFocusedDate = Focused();
        const INT_PTR result = Run(dlg, [&](CAdjustDateTime &d) {
            Type(d, CAdjustDateTime::IDC_DAYS, c.days);
            Type(d, CAdjustDateTime::IDC_HOURS, c.hours);
            Type(d, CAdjustDateTime::IDC_MINUTES, c.minutes);
            Type(d, CAdjustDateTime::IDC_SECONDS, c.seconds);
            QTest::mouseClick(ButtonOf(d, IDOK), Qt::LeftButton);
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(dlg.m_nResultMode, CAdjustDateTime::kIncrease);
        EXPECT_EQ(dlg.m_nResultValue, c.expected) << c.days;
    }
}

TEST_F(DateDialogs, PickingAnEarlierDateDecreasesByTheDifference) {
    doc_.m_nLocalTimeZone = 24;
    doc_.m_nDefaultInputTimezone = 24;
    CAdjustDateTime dlg(&frame_);
    dlg.m_pDoc = &doc_;
    dlg.m_nFocusedDate = Focused();
    std::u16string days;
    Run(dlg, [&](CAdjustDateTime &d) {
        d.m_newDate.GetEdit()->setFocus();
        d.m_newDate.GetEdit()->setDate(QDate(2021, 3, 2));
        // The days field follows the picked date while the dialog is open: from 4 March back to 2
        // March is 2 days. The result is the positive amount 172800, and the direction is given by
        // the mode alone.
        days = d.GetDlgItem(CAdjustDateTime::IDC_DAYS)->GetWindowText();
        SavePng(d.GetDialogWidget(), "adjust_date_shift.png");
        QTest::mouseClick(ButtonOf(d, IDOK), Qt::LeftButton);
    });
    EXPECT_EQ(days, u"2");
    EXPECT_EQ(dlg.m_nResultMode, CAdjustDateTime::kDecrease);
    EXPECT_EQ(dlg.m_nResultValue, 172800);
}

TEST_F(DateDialogs, WithoutADatedFileOkSetsThePickedDateInTheOutputZone) {
    doc_.m_nLocalTimeZone = 26;
    // Without a focused date the dialog starts from the current time, so the clock is fixed to get
    // a predictable result. It is released again before the checks, as the override would
    // otherwise reach later tests.
    CvMarkup_SetOverrideNow(CvMarkup_ParseDate("2022-01-02T03:04:05+00:00", 23, 0, 0));
    CAdjustDateTime dlg(&frame_);
    dlg.m_pDoc = &doc_;
    dlg.m_nFocusedDate = 0;
    Run(dlg, [&](CAdjustDateTime &d) { QTest::mouseClick(ButtonOf(d, IDOK), Qt::LeftButton); });
    CvMarkup_SetOverrideNow(0);
    EXPECT_EQ(dlg.m_nResultMode, CAdjustDateTime::kSet);
    char text[64] = {};
    // In the set mode the result is a point in time and not a difference, so it can be formatted
    // as a date. The fixed 03:04:05 UTC appears as 04:04:05 because zone 26 is one hour ahead.
    CvMarkup_MakeDateA(static_cast<std::uint64_t>(dlg.m_nResultValue), 23, text, sizeof text, 1, 0);
    EXPECT_STREQ(text, "2022-01-02T04:04:05+01:00");
}

TEST_F(DateDialogs, CancelAfterSpinningKeepsTheNewZoneAndShiftsNothing) {
    doc_.m_nLocalTimeZone = 24;
    doc_.m_nDefaultInputTimezone = 20;
    CAdjustDateTime dlg(&frame_);
    dlg.m_pDoc = &doc_;
    dlg.m_nFocusedDate = Focused();
    const INT_PTR result = Run(dlg, [&](CAdjustDateTime &d) {
        // The step moves the assumed input zone from 20 to 21 and takes effect at once, so Cancel
        // does not bring the old value back. The typed 5 days only count for a caller that gets
        // IDOK.
        d.m_assumedSpin.GetSpinBox()->stepBy(1);
        Type(d, CAdjustDateTime::IDC_DAYS, "5");
        QTest::mouseClick(ButtonOf(d, IDCANCEL), Qt::LeftButton);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(doc_.m_nDefaultInputTimezone, 21);
}

} // namespace
