// Tapping over the shared tagging fixture, with mouse presses on the real TAP buttons: a tag tapped into
// dog.jpg and out again, a press that leads into a buttontab, Ctrl that stays on the tab, pins in the
// keep-selected mode re-applied to the next file, the commit on the last tab, and a tag-bag tap that asks for
// acceptance first. In the running program: Shift that writes significance and quality, and Alt that takes
// the clipboard for a text parameter, both into the tree pane's tree and by Done into the file; and Done
// keeping every EXIF and IPTC value and Windows keyword a picture had.
#include "controls/tag_button.h"
#include "cvmarkup/kwlist.h"
#include "cvplatform/folders.h"
#include "cvplatformgui/clipboard.h"
#include "cvplatformgui/media_fakes.h"
#include "cvplatformgui/sound.h"
#include "cvstore/agent.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/param_values.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/whack_state.h"
#include "cvtest/gui.h"
#include "menu_pick.h"
#include "sound_recorder.h"
#include "tagging_fixture.h"
#include "tagtrees/tag_prop_view.h"
#include "tagtrees/tap_layout.h"
#include "tree_view_items.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using desktest::TaggingData;

// The effect files by effect number (0 tap in, 2 change of tab, 3 take out, 4 pin, 5 unpin).
const std::pair<int, const char *> kEffectFiles[] = {
    {0, "Whack.wav"}, {2, "ChangeTab.wav"}, {3, "UnWhack.wav"}, {4, "Pin.wav"}, {5, "UnPin.wav"}};
constexpr int kStateBlock = 115;
// The state blocks of a metadata tree item's image.
enum : int { kBlack = 0, kGreen = 1, kBlue = 2, kYellow = 3, kRed = 4 };

// The in-use button of the pane's current tab that stands for the keyword, or null.
CTagButton *ButtonOf(CTabView &tap, std::uint32_t keyword) {
    for (int i = 0; i < tap.m_nButtonCount; ++i)
        if (CTagButton *b = tap.GetButton(i); b->m_bInUse && b->m_nodeData == TaggingData::Data(keyword))
            return b;
    return nullptr;
}

// The value a path list gives the path that ends at the keyword, -3 when it lists none.
intptr_t ValueOf(const CV_KWLIST_STRUCT_T &list, std::uint32_t keyword) {
    for (int i = 0; i < list.count; ++i) {
        const auto *path = reinterpret_cast<const LPARAM *>(list.keys[i]);
        int n = 0;
        while (path[n])
            ++n;
        if (n > 0 && path[n - 1] == TaggingData::Data(keyword))
            return static_cast<intptr_t>(list.values[i]);
    }
    return -3;
}

// A left click on the button at the point (its middle when negative), with the modifier keys held as the key
// state reads them, and the wait until the press was handled.
void Click(CTagButton &button, Qt::KeyboardModifiers mods, QPoint at, const std::function<bool()> &handled) {
    QWidget *w = button.GetWidget();
    const QPoint pos = at.x() < 0 ? w->rect().center() : at;
    const std::pair<Qt::KeyboardModifier, Qt::Key> keys[] = {
        {Qt::ShiftModifier, Qt::Key_Shift}, {Qt::ControlModifier, Qt::Key_Control}, {Qt::AltModifier, Qt::Key_Alt}};
    for (const auto &[mod, key] : keys)
        if (mods & mod)
            QTest::keyPress(w, key, mods);
    desktest::Hover(w, pos);
    QTest::mouseClick(w, Qt::LeftButton, mods, pos);
    EXPECT_TRUE(cvtest::SpinUntil(handled)) << "the press was not handled";
    for (const auto &[mod, key] : keys)
        if (mods & mod)
            QTest::keyRelease(w, key, Qt::NoModifier);
}

class TapPress : public desktest::TapViewFixture {
protected:
    void SetUp() override {
        TapViewFixture::SetUp();
        if (HasFatalFailure())
            return;
        // dog.jpg holds Dog below its root item, as read from the file.
        data_.fileTree->DeleteAllItems();
        data_.fileRoot = data_.fileTree->InsertItem(cvplat::Utf8ToUtf16(data_.dogJpg.string()).c_str());
        data_.fileDog = Whack({data_.animals}, data_.dog);
        ASSERT_NE(data_.fileDog, nullptr);
        SetSubtreeState(data_.fileRoot, kBlack);
        // dog.jpg is the strip's focus file.
        pictureView_.m_focusIndex = 0;
        for (const auto &[number, file] : kEffectFiles)
            desktest::WriteWave(cvplat::UserDataFolder() / "Effects" / "Classic" / file);
        doc_.m_nSoundEffectsMask = 0x10000000;
        doc_.m_nAutoNavigationButtons = 0;
        doc_.m_bAutoFinish = 0;
        DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
        ASSERT_EQ(tap_.m_tabs.GetItemText(0), u"Animals");
        tap_.GetWidget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(tap_.GetWidget()));
    }
    void TearDown() override {
        desktest::WaitForSoundEffects(doc_);
        cvgui::SetMessageBoxHook({});
        TapViewFixture::TearDown();
    }

    CTagButton *ButtonOf(std::uint32_t keyword) { return ::ButtonOf(tap_, keyword); }
    // How often the focus file was seen marked modified: each look takes the mark.
    std::size_t Marks() {
        if (std::exchange(pictureView_.FocusSlotState().modified, 0))
            ++marks_;
        return marks_;
    }
    std::size_t marks_ = 0;
    // A left click on the keyword's button, and the wait for the pane to have handled it (every tap ends by
    // marking the focus file).
    void Press(std::uint32_t keyword, Qt::KeyboardModifiers mods = {}, QPoint at = QPoint(-1, -1),
               const std::function<bool()> &handled = {}) {
        CTagButton *button = ButtonOf(keyword);
        ASSERT_NE(button, nullptr) << "keyword " << keyword << " has no button on tab " << tap_.m_tabs.GetCurSel();
        const std::size_t marks = Marks();
        if (handled)
            Click(*button, mods, at, handled);
        else
            Click(*button, mods, at, [&] { return Marks() > marks; });
    }
    // The effect numbers played since the last call.
    std::vector<int> Effects() {
        std::vector<int> out;
        EXPECT_TRUE(desktest::WaitForSoundEffects(doc_));
        const std::vector<std::string> calls = sound_.What();
        for (std::size_t i = seen_; i < calls.size(); ++i)
            for (const auto &[number, file] : kEffectFiles)
                if (calls[i].ends_with(std::string("/") + file))
                    out.push_back(number);
        seen_ = calls.size();
        return out;
    }
    // Shows tab t as the current tab with its buttons.
    void ShowTab(int t) {
        tap_.m_tabs.SetCurSel(t);
        tap_.m_nCurrentTab = t;
        doc_.CollectTabButtons(t, 1, 1, 0);
    }
    HTREEITEM FileItem(std::uint32_t keyword) { return TaggingData::Find(*data_.fileTree, keyword); }
    int StateOf(std::uint32_t keyword) {
        int image = -1, selected = 0;
        HTREEITEM item = FileItem(keyword);
        return item && data_.fileTree->GetItemImage(item, image, selected) ? image / kStateBlock : -1;
    }
    void SetState(HTREEITEM item, int state) {
        int image = 0, selected = 0;
        data_.fileTree->GetItemImage(item, image, selected);
        data_.fileTree->SetItemImage(item, image % kStateBlock + state * kStateBlock,
                                     selected % kStateBlock + state * kStateBlock);
    }
    // Taps the keyword with the path into the file's tree as a tap without button does.
    HTREEITEM Whack(std::initializer_list<std::uint32_t> path, std::uint32_t keyword) {
        std::vector<perTreenode *> nodes;
        for (const std::uint32_t k : path)
            nodes.push_back(TaggingData::Node(k));
        return CvDb_NoteWhackedPath(nodes.data(), static_cast<int32_t>(nodes.size()), TaggingData::Node(keyword),
                                    data_.fileTree, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, 0, 1, "en",
                                    data_.fileRoot, -1, nullptr, 1);
    }
    void SetSubtreeState(HTREEITEM item, int state) {
        SetState(item, state);
        for (HTREEITEM child = data_.fileTree->GetChildItem(item); child;
             child = data_.fileTree->GetNextSiblingItem(child))
            SetSubtreeState(child, state);
    }
    // Every item of the file's tree as text, state and data, depth first.
    std::vector<std::string> TreeDump(HTREEITEM item = nullptr) {
        std::vector<std::string> out;
        CTreeCtrl &tree = *data_.fileTree;
        for (HTREEITEM i = item ? item : tree.GetRootItem(); i; i = tree.GetNextSiblingItem(i)) {
            int image = 0, selected = 0;
            tree.GetItemImage(i, image, selected);
            out.push_back(cvplat::Utf16ToUtf8(tree.GetItemText(i)) + ":" + std::to_string(image) + ":" +
                          std::to_string(tree.GetItemData(i)));
            if (HTREEITEM child = tree.GetChildItem(i))
                for (std::string &line : TreeDump(child))
                    out.push_back("  " + line);
        }
        return out;
    }

    // The records of the fixture's keywords as words (flag words, TagSet item or none, children), in order.
    std::vector<std::uint64_t> StoreDump() const {
        std::vector<std::uint64_t> out;
        for (const std::uint32_t k : {data_.zoo, data_.animals, data_.dog, data_.cat, data_.fox, data_.birds, data_.owl,
                                      data_.places, data_.paris}) {
            perTreenode *node = TaggingData::Node(k);
            CV_KWLIST_STRUCT_T children{0, 0, 1, nullptr, nullptr};
            CvDbE_GetListOfChildKeywords(node, &children);
            out.insert(out.end(),
                       {node->display_flags, node->change_flags, node->spare_flags, node->node_flags, node->node_flags2,
                        node->active_tree_item != nullptr, static_cast<std::uint64_t>(children.count)});
            CvMarkup_FreeKwList(&children);
        }
        return out;
    }

    desktest::SoundRecorder sound_;
    std::size_t seen_ = 0;
};

TEST_F(TapPress, ATagGoesInAndOutAndTheListsAndSoundsFollow) {
    ASSERT_EQ(FileItem(data_.cat), nullptr);
    Press(data_.cat);
    EXPECT_EQ(StateOf(data_.cat), kGreen) << "Cat was yellow: it is tapped in";
    EXPECT_EQ(ValueOf(doc_.m_fileTaps, data_.cat), 0);
    EXPECT_EQ(ValueOf(doc_.m_recentTaps, data_.cat), CCorvaneDoc::kRecentTapWeight);
    EXPECT_EQ(Effects(), std::vector<int>{0});
    EXPECT_EQ(tap_.m_tabs.GetCurSel(), 1) << "the tap advances to Places";

    ShowTab(0);
    Press(data_.cat);
    // With one file selected a tag tapped in and out again is not in the file: the store shows it yellow.
    EXPECT_EQ(StateOf(data_.cat), kYellow) << "taken out again";
    EXPECT_EQ(ValueOf(doc_.m_fileTaps, data_.cat), 1);
    EXPECT_EQ(doc_.m_fileTaps.count, 1) << "the entry is replaced";
    EXPECT_EQ(Effects(), std::vector<int>{3});
    EXPECT_EQ(tap_.m_tabs.GetCurSel(), 0) << "taking out does not advance";

    // A blue item goes out, a red one comes back in (black: the file has it).
    SetState(data_.fileDog, kBlue);
    doc_.CollectTabButtons(0, 1, 1, 0);
    Press(data_.dog);
    EXPECT_EQ(StateOf(data_.dog), kRed);
    EXPECT_EQ(Effects(), std::vector<int>{3});
    Press(data_.dog);
    EXPECT_EQ(StateOf(data_.dog), kBlack);
    EXPECT_EQ(ValueOf(doc_.m_fileTaps, data_.dog), 0);
    EXPECT_EQ(Effects(), std::vector<int>{0});
    EXPECT_GE(Marks(), 4u) << "every tap marks the focus file";
}

TEST_F(TapPress, AButtontabWithATaggedChildLeadsIntoItsTabAndCtrlStaysOnTheTab) {
    ASSERT_NE(Whack({data_.animals, data_.birds}, data_.owl), nullptr);
    ASSERT_EQ(StateOf(data_.owl), kGreen);
    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
    ASSERT_NE(ButtonOf(data_.birds)->m_hFileItem, nullptr);
    const std::vector<std::string> before = TreeDump();
    Press(data_.birds);
    EXPECT_EQ(TreeDump(), before) << "the file's tree is unchanged";
    const int birdsTab = tap_.TabOfNode(TaggingData::Data(data_.birds));
    ASSERT_GT(birdsTab, 0);
    EXPECT_EQ(tap_.m_tabs.GetCurSel(), birdsTab);
    EXPECT_EQ(tap_.m_tabs.GetItemText(birdsTab), u"Birds");
    EXPECT_EQ(Effects(), std::vector<int>{2});

    // Ctrl: Owl's tab stays while Ctrl is held; its release moves on to the next tab to tap.
    CTagButton *owl = ButtonOf(data_.owl);
    ASSERT_NE(owl, nullptr);
    SetState(FileItem(data_.owl), kYellow);
    QWidget *w = owl->GetWidget();
    const std::size_t marks = Marks();
    QTest::keyPress(w, Qt::Key_Control, Qt::ControlModifier);
    desktest::Hover(w, w->rect().center());
    QTest::mouseClick(w, Qt::LeftButton, Qt::ControlModifier, w->rect().center());
    ASSERT_TRUE(cvtest::SpinUntil([&] { return Marks() > marks; }));
    EXPECT_EQ(StateOf(data_.owl), kGreen);
    EXPECT_EQ(tap_.m_tabs.GetCurSel(), birdsTab) << "a press with Ctrl does not advance";
    EXPECT_EQ(tap_.m_nCtrlState, 1);
    QTest::keyRelease(w, Qt::Key_Control, Qt::NoModifier);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return tap_.m_nCtrlState == 0; }));
    EXPECT_EQ(tap_.m_tabs.GetItemText(tap_.m_tabs.GetCurSel()), u"Places");
    EXPECT_EQ(tap_.m_nFocusButton, 0);
}

// A quick Ctrl+click as the X server delivers it: the key's release is handled before the press that the
// button posts. The press still counts as one with Ctrl, as the click had it: Owl's tab stays.
TEST_F(TapPress, AQuickCtrlClickCountsAsOneWithCtrlThoughTheKeyIsUpBeforeThePressIsHandled) {
    ASSERT_NE(Whack({data_.animals, data_.birds}, data_.owl), nullptr);
    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
    Press(data_.birds);
    const int birdsTab = tap_.TabOfNode(TaggingData::Data(data_.birds));
    ASSERT_EQ(tap_.m_tabs.GetCurSel(), birdsTab);
    CTagButton *owl = ButtonOf(data_.owl);
    ASSERT_NE(owl, nullptr);
    SetState(FileItem(data_.owl), kYellow);
    QWidget *w = owl->GetWidget();
    const std::size_t marks = Marks();
    QWidget elsewhere;
    QTest::keyPress(w, Qt::Key_Control, Qt::ControlModifier);
    desktest::Hover(w, w->rect().center());
    QTest::mouseClick(w, Qt::LeftButton, Qt::ControlModifier, w->rect().center());
    QTest::keyRelease(&elsewhere, Qt::Key_Control, Qt::NoModifier);
    ASSERT_GE(GetKeyState(VK_CONTROL), 0) << "the key is up before the press is handled";
    ASSERT_TRUE(cvtest::SpinUntil([&] { return Marks() > marks; }));
    EXPECT_EQ(StateOf(data_.owl), kGreen);
    EXPECT_EQ(tap_.m_nCtrlState, 1);
    EXPECT_EQ(tap_.m_tabs.GetCurSel(), birdsTab) << "a press with Ctrl does not advance";
}

TEST_F(TapPress, KeepSelectedPinsAndTheNextFileGetsThePinnedTag) {
    doc_.m_nHoverState |= cvhover::kKeepSelected;
    Press(data_.cat);
    EXPECT_EQ(ValueOf(doc_.m_pinnedPaths, data_.cat), -2);
    EXPECT_EQ(doc_.m_pinnedPaths.count, 1);
    EXPECT_EQ(Effects(), std::vector<int>{4});
    EXPECT_EQ(StateOf(data_.cat), kGreen) << "and tapped into this file";

    // cat.jpg is shown: the pinned Cat is tapped into it.
    data_.fileTree->DeleteAllItems();
    data_.fileRoot = data_.fileTree->InsertItem(cvplat::Utf8ToUtf16(data_.catJpg.string()).c_str());
    int start = -1;
    tap_.ApplyPinnedPaths(&start);
    EXPECT_EQ(StateOf(data_.cat), kGreen);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(tap_.m_nCurrentTab, 0);

    // Pressing it again unpins it (and leaves it in the file).
    ShowTab(0);
    Press(data_.cat);
    EXPECT_EQ(doc_.m_pinnedPaths.count, 0);
    EXPECT_EQ(Effects(), std::vector<int>{5});
    EXPECT_EQ(StateOf(data_.cat), kGreen);

    // A file without a tree gets nothing and keeps the caller's start tab.
    data_.fileTree->DeleteAllItems();
    start = 7;
    tap_.ApplyPinnedPaths(&start);
    EXPECT_EQ(start, 7);
    doc_.m_nHoverState = 0;
}

TEST_F(TapPress, AutoFinishCommitsOnTheLastTabUnlessTheSummaryTabFollows) {
    // Colour is the last tab before the summary tab; tapping Red there leaves no tab to go to.
    const int colourTab = tap_.TabOfNode(TaggingData::Data(data_.colour));
    ASSERT_EQ(colourTab, tap_.m_tabs.GetItemCount() - 2);
    const auto commits = [&] { return doc_.m_nCommitMark; };
    doc_.m_bAutoFinish = 1;
    doc_.m_bShowSummaryTab = 1;
    ShowTab(colourTab);
    Press(data_.red);
    EXPECT_EQ(commits(), 0);
    EXPECT_EQ(tap_.m_tabs.GetCurSel(), colourTab + 1) << "the summary tab";

    // Without the summary tab (drawn again without it) the same tap commits once and starts again at tab 0.
    doc_.m_bShowSummaryTab = 0;
    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
    ASSERT_EQ(tap_.TabOfNode(TaggingData::Data(data_.colour)), tap_.m_tabs.GetItemCount() - 1);
    ShowTab(tap_.m_tabs.GetItemCount() - 1);
    SetState(FileItem(data_.red), kYellow);
    doc_.CollectTabButtons(tap_.m_nCurrentTab, 1, 1, 0);
    Press(data_.blue, {}, QPoint(-1, -1), [&] { return commits() > 0; });
    EXPECT_EQ(commits(), 1);
    EXPECT_EQ(tap_.m_nCurrentTab, 0);
    EXPECT_FALSE(tap_.m_bTabTapped);
}

// The next modal dialog answered, once it shows, by a click on the button of that caption; *answered (when
// given) counts the click.
void AnswerDialog(const QString &button, int *answered = nullptr) {
    auto *poll = new QTimer(QApplication::instance());
    QObject::connect(poll, &QTimer::timeout, [poll, button, answered] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text().remove(u'&') == button) {
                if (answered)
                    ++*answered;
                b->click();
                return;
            }
        ADD_FAILURE() << "no button " << button.toStdString();
        dialog->close();
    });
    poll->start(10);
}

TEST_F(TapPress, ATagBagTapOfANodeNotYetAcceptedAsksFirst) {
    perTreenode *fox = TaggingData::Node(data_.fox);
    // Fox was found in a vocabulary update and waits for acceptance.
    fox->node_flags2 &= ~std::uint64_t{0x40000};
    fox->node_flags |= CV_NF_DISCOVERED;
    ASSERT_EQ(fox->active_tree_item, nullptr);
    const std::vector<std::uint64_t> dumpBefore = StoreDump();
    const std::vector<std::string> treeBefore = TreeDump();
    LPARAM path[] = {TaggingData::Data(data_.fox), 0};
    const int flags = CTabView::kTapPutInTagSet | CTabView::kTapReal;

    AnswerDialog(QStringLiteral("Cancel"));
    tap_.TapButton(0, path, 1, path[0], flags, 0, u"Fox", nullptr, nullptr, nullptr);
    EXPECT_EQ(StoreDump(), dumpBefore) << "the catalogue is unchanged";
    EXPECT_EQ(TreeDump(), treeBefore) << "nothing is tapped";
    EXPECT_EQ(fox->active_tree_item, nullptr);

    AnswerDialog(QStringLiteral("Accept Tag"));
    tap_.TapButton(0, path, 1, path[0], flags, 0, u"Fox", nullptr, nullptr, nullptr);
    EXPECT_TRUE(fox->node_flags2 & 0x40000) << "accepted";
    EXPECT_NE(fox->active_tree_item, nullptr) << "in the TagSet tree";
    EXPECT_EQ(StateOf(data_.fox), kGreen) << "and tapped in";
}

TEST_F(TapPress, ARightClickListsTheButtonForItsMenuAndRetiringHidesIt) {
    CTagButton *cat = ButtonOf(data_.cat);
    ASSERT_NE(cat, nullptr);
    QWidget *w = cat->GetWidget();
    desktest::Hover(w, w->rect().center());
    // The button menu opens; it is closed without a choice.
    desktest::MenuPick close(0);
    close.trigger = false;
    QTest::mouseClick(w, Qt::RightButton, {}, w->rect().center());
    ASSERT_TRUE(cvtest::SpinUntil([&] { return close.shown; }));
    EXPECT_EQ(tap_.m_nFocusButton, cat->m_nIndex);
    EXPECT_EQ(tap_.m_nMenuTab, 0);
    EXPECT_EQ(doc_.m_SelectionList.list.count, 1);
    EXPECT_EQ(doc_.m_nSelectionSource, 10) << "the TAP pane's source code";

    CTagPropView properties;
    properties.m_pageMain.m_pDoc = &doc_;
    doc_.m_pTagPropView = &properties;
    // The refresh of the retired node gives its TagSet item its name back.
    tagSetView_.m_TreeCtrl.SetItemText(data_.setCat, u"stale");
    const int plainKind = cat->m_nKind;
    tap_.SendMessage(WM_COMMAND, CTabView::ID_RETIRE_BUTTON, 0);
    // The retired Cat is no longer one of the tab's active buttons (the TAP is drawn again around it).
    for (int i = 0; i < tap_.m_nButtonCount; ++i) {
        if (CTagButton *b = tap_.GetButton(i); b && b->m_bInUse && b->m_nodeData == TaggingData::Data(data_.cat)) {
            EXPECT_NE(b->m_nKind, plainKind) << "Cat still shows as a plain button";
        }
    }
    EXPECT_EQ(doc_.m_SelectionList.list.count, 0);
    EXPECT_EQ(tagSetView_.m_hCurrentItem, data_.setCat);
    EXPECT_EQ(desktest::TaggingData::Node(data_.cat)->node_type, CV_NT_BYPASSED_BUTTON) << "the TagSet pane retired it";
    EXPECT_EQ(tagSetView_.m_TreeCtrl.GetItemText(data_.setCat), u"Cat") << "the properties pane refreshed Cat";
    doc_.m_pTagPropView = nullptr;
}

// --- In the running program ----------------------------------------------------------------------------------

class TapPressInTheFrame : public desktest::TappingFrame {
protected:
    void Press(std::uint32_t keyword, Qt::KeyboardModifiers mods, QPoint at, const std::function<bool()> &handled) {
        CTagButton *button = ButtonOf(Tap(), keyword);
        ASSERT_NE(button, nullptr) << "keyword " << keyword << " has no button on tab " << Tap().m_tabs.GetCurSel();
        Click(*button, mods, at, handled);
    }
    void ShowTab(int t) {
        Tap().m_tabs.SetCurSel(t);
        Tap().m_nCurrentTab = t;
        doc_.CollectTabButtons(t, 1, 1, 0);
    }
    CPictureCtrl &Focus() { return doc_.m_pPictureView->FocusSlotState(); }

    // The folder's pictures in the strip with one more behind them, since Done on the strip's last file asks
    // what comes next; their paths in the strip's order.
    std::vector<fs::path> LoadPictures(const fs::path &folder) {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto &entry : fs::directory_iterator(folder))
            ++count;
        const fs::path last = folder / "zz-last.jpg";
        EXPECT_EQ(cvtest::Run({"convert", "-size", "64x48", "xc:teal", last.string()}).exitCode, 0);
        std::vector<fs::path> pictures;
        for (const std::u16string &path : LoadStrip(folder, static_cast<int>(count + 1)))
            if (fs::path(cvplat::Utf16ToUtf8(path)) != last)
                pictures.emplace_back(cvplat::Utf16ToUtf8(path));
        EXPECT_EQ(pictures.size(), count);
        return pictures;
    }
    // As at the next start: the attractors are placed, so the user's tapped keywords go into the files'
    // keyword lists.
    void PlaceAttractors() {
        doc_.InitNamespaces(0);
        ASSERT_NE(CvDbE_GetAttractorList(13), nullptr);
    }
    // Opens the strip's picture, taps Dog on the Animals tab, presses Done and waits until the file is written.
    void TapDogAndCommit(int index) {
        Open(index);
        ASSERT_EQ(cvplat::Utf16ToUtf8(Focus().path),
                  cvplat::Utf16ToUtf8(doc_.m_pThumbnailView->m_wndThumbsList.GetThumbItem(index)->m_path));
        // A picture's own keywords join the TagSet and may bring tabs before Animals.
        int animals = 0;
        while (animals + 1 < Tap().m_tabs.GetItemCount() && Tap().m_tabs.GetItemText(animals) != u"Animals")
            ++animals;
        ShowTab(animals);
        Press(data_.dog, {}, QPoint(-1, -1), [&] { return Focus().modified != 0; });
        const int slot = doc_.m_pPictureView->m_focusSlot;
        PressDone();
        ASSERT_TRUE(WaitForWrite(slot));
    }
};

// A file's tags join the TagSet when the file takes the focus, though the tag set in use lacks them: Dog,
// written into a.jpg by an earlier Done, brings Animals > Dog back; a picture with only camera fields adds
// nothing.
TEST_F(TapPressInTheFrame, AFilesTagsJoinTheTagSetWhenItTakesTheFocus) {
    for (const char *tool : {"exiftool", "convert"})
        ASSERT_TRUE(cvtest::HaveTool(tool)) << tool;
    const fs::path folder = dir_.path() / "tagset";
    fs::create_directories(folder);
    ASSERT_EQ(cvtest::Run({"convert", "-size", "64x48", "xc:sienna", (folder / "a.jpg").string()}).exitCode, 0);
    ASSERT_EQ(cvtest::Run({"convert", "-size", "64x48", "xc:gray", (folder / "camera.jpg").string()}).exitCode, 0);
    ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-Make=Lensmaker", "-Model=L1",
                           (folder / "camera.jpg").string()})
                  .exitCode,
              0);
    const std::vector<fs::path> pictures = LoadPictures(folder);
    ASSERT_EQ(pictures.size(), 2u);
    const int a = pictures[0].filename() == "a.jpg" ? 0 : 1, camera = 1 - a;
    PlaceAttractors();
    TapDogAndCommit(a);
    ASSERT_FALSE(HasFatalFailure());

    CTreeCtrl &tagSet = *data_.tagSet;
    const std::function<std::string(HTREEITEM, int)> dump = [&](HTREEITEM first, int depth) {
        std::string out;
        for (HTREEITEM item = first; item; item = tagSet.GetNextSiblingItem(item))
            out += std::string(static_cast<std::size_t>(depth), ' ') + cvplat::Utf16ToUtf8(tagSet.GetItemText(item)) +
                   "\n" + dump(tagSet.GetChildItem(item), depth + 1);
        return out;
    };
    // Another tag set, without Animals.
    CvDbu_ClearSubTree(&tagSet, data_.setAnimals, CV_TREE_ACTIVE, 0, 1, nullptr, nullptr);
    ASSERT_EQ(TaggingData::Find(tagSet, data_.dog), nullptr);
    Open(camera);
    Open(a);
    const HTREEITEM dog = TaggingData::Find(tagSet, data_.dog);
    ASSERT_NE(dog, nullptr) << dump(tagSet.GetRootItem(), 0);
    EXPECT_EQ(static_cast<LPARAM>(tagSet.GetItemData(tagSet.GetParentItem(dog))), TaggingData::Data(data_.animals));
    bool animalsTab = false;
    for (int t = 0; t < Tap().m_tabs.GetItemCount(); ++t)
        animalsTab = animalsTab || Tap().m_tabs.GetItemText(t) == u"Animals";
    EXPECT_TRUE(animalsTab);

    const std::string before = dump(tagSet.GetRootItem(), 0);
    Open(camera);
    EXPECT_EQ(dump(tagSet.GetRootItem(), 0), before);
}

// exiftool's reading of the files' EXIF and IPTC values by file, then by group and tag: as stored (-n, binary
// values in base64) or as exiftool prints them.
using Reading = std::map<std::string, std::map<std::string, std::string>>;
Reading ReadValues(const std::vector<fs::path> &files, bool stored) {
    std::vector<std::string> argv{"exiftool", "-j", "-a", "-G1", "-EXIF:all", "-IPTC:all"};
    if (stored)
        argv.insert(argv.end(), {"-n", "-b"});
    for (const fs::path &file : files)
        argv.push_back(file.string());
    Reading out;
    const QJsonArray all = QJsonDocument::fromJson(QByteArray::fromStdString(cvtest::Run(argv).out)).array();
    for (const QJsonValue &one : all) {
        const QJsonObject object = one.toObject();
        auto &values = out[object.value("SourceFile").toString().toStdString()];
        for (auto it = object.begin(); it != object.end(); ++it)
            if (it.key() != "SourceFile")
                values[it.key().toStdString()] =
                    QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact).toStdString();
    }
    return out;
}

// The pieces of a keyword list as exiftool gives it: list items, or a Windows keyword text cut at its
// separators.
// A multiset, so that a keyword written twice shows.
std::multiset<std::string> KeywordPieces(const std::string &json) {
    std::multiset<std::string> pieces;
    for (const QJsonValue &value : QJsonDocument::fromJson(QByteArray::fromStdString(json)).array()) {
        const QJsonArray items = value.isArray() ? value.toArray() : QJsonArray{value};
        for (const QJsonValue &item : items)
            for (const QString &piece : item.toVariant().toString().split(QRegularExpression("[;,]")))
                if (!piece.trimmed().isEmpty())
                    pieces.insert(piece.trimmed().toStdString());
    }
    return pieces;
}

// Every value the file had before Done, as it reads after: only the keyword lists may differ, by the tapped
// keyword (the program's labels of it are new), and where the thumbnail lands is the writer's choice.
std::vector<std::string> Differences(const std::map<std::string, std::string> &before,
                                     const std::map<std::string, std::string> &after, const std::string &tapped) {
    static const std::set<std::string> kLists = {"IFD0:XPKeywords", "IPTC:Keywords"};
    std::vector<std::string> found;
    std::set<std::string> tags;
    for (const auto &[tag, value] : before)
        tags.insert(tag);
    for (const auto &[tag, value] : after)
        tags.insert(tag);
    for (const std::string &tag : tags) {
        if (tag == "IFD1:ThumbnailOffset")
            continue;
        const auto was = before.find(tag);
        const auto is = after.find(tag);
        const std::string a = was == before.end() ? "(none)" : was->second;
        const std::string b = is == after.end() ? "(none)" : is->second;
        if (tag == "IFD0:XP_DIP_XML" && a == "(none)" && b.find("\\\"Dog\\\"") != std::string::npos)
            continue;
        if (kLists.contains(tag)) {
            std::multiset<std::string> expected = KeywordPieces(a == "(none)" ? "[]" : a);
            expected.insert(tapped);
            if (KeywordPieces(b == "(none)" ? "[]" : b) == expected)
                continue;
        } else if (a == b) {
            continue;
        }
        found.push_back(tag + " " + a.substr(0, 80) + " -> " + b.substr(0, 80));
    }
    return found;
}

TEST_F(TapPressInTheFrame, ShiftKeepsTheTagAndWritesSignificanceAndQualityFromThePressPosition) {
    Tap().LookUpQualityNodes();
    ASSERT_NE(Tap().m_pSignificanceNode, nullptr) << "the default catalogue holds the quality vocabulary";
    ASSERT_NE(Tap().m_pQualityNode, nullptr);
    HTREEITEM dogItem = PutInFile({data_.animals}, data_.dog);
    ASSERT_NE(dogItem, nullptr);
    doc_.CollectTabButtons(0, 1, 1, 0);
    CTagButton *dog = ButtonOf(Tap(), data_.dog);
    ASSERT_NE(dog, nullptr);
    const QSize size = dog->GetWidget()->size();
    // In the fourth tenth from the left and the ninth up from the bottom (the button keeps 5 pixels each side).
    const QPoint at(5 + (size.width() - 10) * 35 / 100, size.height() - 5 - (size.height() - 10) * 85 / 100);
    Focus().modified = 0;
    Press(data_.dog, Qt::ShiftModifier, at, [&] { return Focus().modified != 0; });
    EXPECT_EQ(StateOf(dogItem), kStateBlack) << "Shift never takes a tag out";
    // The two values below Dog in the tree pane's tree, pending (green) until Done.
    const auto valueOf = [&](perTreenode *node) -> std::u16string {
        HTREEITEM item = CvDb_RecursiveFindTS(&Tree(), dogItem, reinterpret_cast<uintptr_t>(node));
        HTREEITEM value = item ? Tree().GetChildItem(item) : nullptr;
        if (!value || StateOf(value) != kStateGreen)
            return {};
        return Tree().GetItemText(item) + u" " + Tree().GetItemText(value);
    };
    EXPECT_EQ(valueOf(Tap().m_pSignificanceNode), u"Significance=\" 3.0\" 3.000000") << Dump();
    EXPECT_EQ(valueOf(Tap().m_pQualityNode), u"Quality=\" 8.0\" 8.000000");
    EXPECT_EQ(ValueOf(doc_.m_recentTaps, data_.dog), -3) << "no recent entry for the tag itself";
    EXPECT_EQ(ValueOf(doc_.m_fileTaps, data_.dog), 0);

    const std::string written = CommitAndReadBack();
    EXPECT_NE(written.find("CvmdAnimalsDogFriendly_name: Dog\n"), std::string::npos) << written;
    EXPECT_NE(written.find("CvmdAnimalsDogSignificance: 3.000000\n"), std::string::npos) << written;
    EXPECT_NE(written.find("CvmdAnimalsDogQuality: 8.000000\n"), std::string::npos) << written;
}

TEST_F(TapPressInTheFrame, AltTakesTheClipboardForAnEmptyTextParameterAndOtherwiseTheDialogAsks) {
    perTreenode *paris = TaggingData::Node(data_.paris);
    paris->param_type = CV_PT_TEXT;
    const int placesTab = Tap().TabOfNode(TaggingData::Data(data_.places));
    ASSERT_GT(placesTab, 0);
    ShowTab(placesTab);
    // Armed for both presses: with Alt nothing asks, so the answer falls to the press without it.
    int asked = 0;
    AnswerDialog(QStringLiteral("Cancel"), &asked);
    cvgui::ClipboardPort::SetText(u"Eiffel");
    Focus().modified = 0;
    Press(data_.paris, Qt::AltModifier, QPoint(-1, -1), [&] { return Focus().modified != 0; });
    EXPECT_EQ(asked, 0) << "the clipboard's text is taken without asking";
    HTREEITEM item = desktest::FindText(Tree(), Tree().GetRootItem(), u"Paris=\"Eiffel\"");
    ASSERT_NE(item, nullptr) << Dump();
    ASSERT_NE(Tree().GetChildItem(item), nullptr);
    EXPECT_EQ(Tree().GetItemText(Tree().GetChildItem(item)), u"Eiffel");
    EXPECT_EQ(StateOf(Tree().GetChildItem(item)), kStateGreen);

    // Without Alt the text parameter dialog asks; Cancel changes nothing more.
    ShowTab(placesTab);
    const std::string before = Dump();
    const int taps = doc_.m_fileTaps.count;
    Focus().modified = 0;
    Press(data_.paris, {}, QPoint(-1, -1), [&] { return asked == 1; });
    QCoreApplication::processEvents();
    EXPECT_EQ(Dump(), before);
    EXPECT_EQ(doc_.m_fileTaps.count, taps);
    EXPECT_EQ(Focus().modified, 0) << "no value is set";

    // The clipboard's value is still pending: a.jpg is marked changed again for Done.
    Focus().modified = 1;
    const std::string written = CommitAndReadBack();
    EXPECT_NE(written.find("CvmdParis: Eiffel\n"), std::string::npos) << written;
    // Paris stays a text parameter: the catalogue now holds a.jpg's text value under it, which it frees as
    // a text only while the keyword says so.
}

// A picture for each group of the EXIF tags exiftool can write, in both byte orders, with IPTC values beside
// them: tapped and committed with Done, each reads back as before but for the tapped keyword in its keyword
// lists.
TEST_F(TapPressInTheFrame, DoneKeepsEveryExifAndIptcValueOfThePicture) {
    for (const char *tool : {"exiftool", "python3", "convert"})
        ASSERT_TRUE(cvtest::HaveTool(tool)) << tool;
    const cvtest::TempDir work("done_exif");
    const cvtest::RunResult made = cvtest::Run({"python3", EXIF_ROUND_TRIP_SCRIPT, "--files", work.path().string()});
    ASSERT_EQ(made.exitCode, 0) << made.out;
    const fs::path folder = dir_.path() / "exif";
    fs::create_directories(folder);
    std::istringstream listed(made.out);
    const std::string iptc =
        "-q\n-m\n-overwrite_original\n-IPTC:Keywords=Harbour\n-IPTC:Keywords=Pier\n-IPTC:City=Bergen\n"
        "-IPTC:ObjectName=Quay\n-IPTC:By-line=Ann Berg\n-IPTC:Caption-Abstract=Boats at dusk\n"
        "-IPTC:DateCreated=2024:05:06\n-IPTC:TimeCreated=18:30:00+02:00\n-IPTC:CopyrightNotice=Ann Berg\n"
        "-IPTC:Urgency=3\n-IPTC:SupplementalCategories=Sea\n";
    std::string args;
    for (std::string path; std::getline(listed, path);) {
        const fs::path copy = folder / fs::path(path).filename();
        fs::copy_file(path, copy);
        args += iptc + copy.string() + "\n-execute\n";
        // Beside the comment of each byte order, one in UCS-2, whose bytes are no UTF-8 text.
        if (copy.stem().string().ends_with("-004")) {
            const fs::path comment = folder / ("comment-" + copy.filename().string());
            fs::copy_file(path, comment);
            args += iptc + "-UserComment=Café ☕\n" + comment.string() + "\n-execute\n";
        }
    }
    const fs::path argfile = work.path() / "iptc.txt";
    ASSERT_TRUE(cvtest::WriteFile(argfile, args));
    ASSERT_EQ(cvtest::Run({"exiftool", "-@", argfile.string()}).exitCode, 0);

    const std::vector<fs::path> pictures = LoadPictures(folder);
    ASSERT_GE(pictures.size(), 10u);
    const Reading stored = ReadValues(pictures, true), printed = ReadValues(pictures, false);
    PlaceAttractors();
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        TapDogAndCommit(static_cast<int>(i));
        ASSERT_FALSE(HasFatalFailure()) << pictures[i];
    }
    EXPECT_TRUE(messages_.empty()) << cvplat::Utf16ToUtf8(messages_.front());
    const Reading storedAfter = ReadValues(pictures, true), printedAfter = ReadValues(pictures, false);
    std::size_t compared = 0;
    for (const fs::path &picture : pictures) {
        SCOPED_TRACE(picture.filename().string());
        const auto &before = stored.at(picture.string());
        compared += before.size();
        EXPECT_GT(before.count("IPTC:City"), 0u);
        for (const auto &[reading, readingAfter] : {std::pair{&stored, &storedAfter}, {&printed, &printedAfter}}) {
            const auto after = readingAfter->find(picture.string());
            ASSERT_NE(after, readingAfter->end());
            const std::vector<std::string> found =
                Differences(reading->at(picture.string()), after->second, "Animals/Dog");
            std::string all;
            for (const std::string &line : found)
                all += line + "\n";
            EXPECT_TRUE(found.empty()) << all;
        }
    }
    EXPECT_GT(compared, 250u) << "the pictures carry the EXIF tags";
}

// Windows keywords a picture has stay beside the tapped keyword.
TEST_F(TapPressInTheFrame, DoneKeepsTheWindowsKeywordsOfThePicture) {
    const fs::path folder = dir_.path() / "windows";
    fs::create_directories(folder);
    const fs::path picture = folder / "harbour.jpg";
    ASSERT_EQ(cvtest::Run({"convert", "-size", "64x48", "xc:navy", picture.string()}).exitCode, 0);
    ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-XPKeywords=Harbour", picture.string()}).exitCode,
              0);
    ASSERT_EQ(LoadPictures(folder), std::vector<fs::path>{picture});
    PlaceAttractors();
    TapDogAndCommit(0);
    ASSERT_FALSE(HasFatalFailure());
    const std::string read = cvtest::Run({"exiftool", "-s3", "-XPKeywords", picture.string()}).out;
    EXPECT_NE(read.find("Harbour"), std::string::npos) << read;
    EXPECT_NE(read.find("Dog"), std::string::npos) << read;
}

} // namespace
