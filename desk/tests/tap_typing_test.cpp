// Growing new buttons and tabs by typing into the TAP pane of the running program over the shared tagging
// fixture: type-ahead, the growing button and its commit with undo, refused characters, buttontabs, tabs
// named on the summary tab, a read-only tab, and buttons from the clipboard. Store state is compared as the
// zoo vocabulary's keywords; the pane is grabbed to PNGs in artefacts/.
#include "controls/tag_button.h"
#include "cvplatformgui/clipboard.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/media_fakes.h"
#include "cvplatformgui/sound.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "cvtest/gui.h"
#include "running_frame.h"
#include "sound_recorder.h"
#include "tagging/tabview.h"
#include "tagging_fixture.h"
#include "tagtrees/tap_layout.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using desktest::TaggingData;

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;
const char16_t *const kInvalidAtStart = u"Invalid character for start of a button.";
const char16_t *const kInvalidInName = u"Invalid character in a button name.";
const std::string kTone = "tone:1280:80";

// Each test sends keys to the tab row's widget, lets the event queue run, and then reads the
// outcome from the pane's members, the document and the keyword store. State() turns a subtree
// into text, so a string taken before typing and compared afterwards shows whether the store
// changed. UndoCount() and LastCloser() do the same for the undo list, and Sounds() for what was
// played since it was last asked.
class TapTyping : public desktest::TapRunningFrame {
protected:
    void SetUp() override {
        TapRunningFrame::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function alone, so the failure
        // has to be checked here before the frame is used. The same holds for ShowTapPane below,
        // whose result must not be touched after a fatal failure.
        if (HasFatalFailure())
            return;
        tap_ = &ShowTapPane(data_, dir_.path());
        if (HasFatalFailure())
            return;
        // The tests start with type-ahead on. Those that need a button to grow from the very first
        // letter clear m_bAutoTextComplete themselves.
        doc_.m_nAutoNavigationButtons = 0;
        doc_.m_bAutoTextComplete = 1;
        DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
        // New buttons are looked up below data_.animals, so the tests depend on the first tab
        // being Animals.
        ASSERT_EQ(tap_->m_tabs.GetItemText(0), u"Animals");
        tap_->GetWidget()->activateWindow();
    }
    void TearDown() override {
        // The wait comes before the base teardown, while the document and the recorder are still
        // there for effects that have not finished.
        desktest::WaitForSoundEffects(doc_);
        // A test's hook may capture its local variables by reference, as the empty-name test does,
        // so it must not outlive the test body.
        cvgui::SetMessageBoxHook({});
        TapRunningFrame::TearDown();
    }

    // Keys typed on the tab row, which hands them to the pane.
    QWidget *Row() { return tap_->m_tabs.GetWidget(); }
    void Type(const QString &text) {
        QTest::keyClicks(Row(), text);
        QCoreApplication::processEvents();
    }
    // A character that QTest's key table lacks, as the keyboard sends it.
    void TypeCharacter(const QString &text) {
        // The key code says nothing about the character, so the text of the event is all that the
        // receiver can go by.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(Row(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(Row(), &release);
        QCoreApplication::processEvents();
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = {}) {
        QTest::keyClick(Row(), key, mods);
        QCoreApplication::processEvents();
    }
    // Changes tab without a click: the row's selection, the pane's own index and the collected
    // buttons are set in turn, so that the three agree before the next key is typed.
    void ShowTab(int t) {
        tap_->m_tabs.SetCurSel(t);
        tap_->m_nCurrentTab = t;
        doc_.CollectTabButtons(t, 1, 1, 0);
    }
    // Also used after a commit: m_nGrowButton still names the slot then, although m_bGrowingButton
    // is already false.
    CTagButton *Grown() { return tap_->GetButton(tap_->m_nGrowButton); }
    // The slot of the in-use button that stands for the keyword, -1 none.
    int SlotOf(std::uint32_t keyword) {
        // Slots not in use are passed over, so whatever an idle slot still holds in m_nodeData
        // cannot match.
        for (int i = 0; i < tap_->m_nButtonCount; ++i)
            if (CTagButton *b = tap_->GetButton(i); b->m_bInUse && b->m_nodeData == TaggingData::Data(keyword))
                return i;
        return -1;
    }
    // Runs through all slots instead of stopping at the first idle one, so gaps do not matter.
    // With no button in use it gives -1, which makes the next slot 0.
    int LastInUse() {
        int last = -1;
        for (int i = 0; i < tap_->m_nButtonCount; ++i)
            if (tap_->GetButton(i)->m_bInUse)
                last = i;
        return last;
    }
    // Gives 0 both when the name is not found and when its node is marked dead, so a caller need
    // not know in which of these ways an undo took the node away.
    static std::uint32_t Child(std::uint32_t parent, const char *name) {
        const std::uint32_t k = CvDbE_LookUpKeyword(name, parent, 0, 0, 1);
        const perTreenode *node = k ? CvDbu_GetTS(k) : nullptr;
        return node && !(node->node_flags & CV_NF_DEAD) ? k : 0;
    }
    // The live keywords below the keyword with their names and node types, in child order.
    static std::string State(std::uint32_t keyword, const std::string &indent = {}) {
        std::string out;
        for (std::uint32_t c = CvDbu_LookupKeywordChilds(keyword); c != 0; c = CvDbu_LookupKeywordSibling(c)) {
            const perTreenode *n = CvDbu_GetTS(c);
            // A dead node is left out together with everything below it. A live one gives its
            // name, current type and initial type, as in "Apple 3/3", and its children follow with
            // two more spaces of indent.
            if (n && !(n->node_flags & CV_NF_DEAD))
                out += indent + CvDbE_GetKeywordName(c) + " " + std::to_string(n->node_type) + "/" +
                       std::to_string(n->initial_node_type) + "\n" + State(c, indent + "  ");
            // A sibling link that leads back to the same keyword would keep the loop running for
            // ever.
            if (CvDbu_LookupKeywordSibling(c) == c)
                break;
        }
        return out;
    }
    std::string Zoo() { return State(data_.zoo); }
    int UndoCount() const { return doc_.m_UndoList.list.count; }
    // An entry of the undo list is a closer when its value is CV_UNDO_CLOSER, and its key then
    // holds the pointer to the closer. An empty list, or one that ends in another kind of entry,
    // gives null.
    const CV_UNDO_CLOSER_T *LastCloser() const {
        const CV_KWLIST_STRUCT_T &list = doc_.m_UndoList.list;
        return list.count > 0 && list.values[list.count - 1] == CV_UNDO_CLOSER
                   ? reinterpret_cast<const CV_UNDO_CLOSER_T *>(list.keys[list.count - 1])
                   : nullptr;
    }
    // Sounds since the last call.
    std::vector<std::string> Sounds() {
        EXPECT_TRUE(desktest::WaitForSoundEffects(doc_));
        const std::vector<std::string> calls = sound_.What();
        // The recorder keeps the whole history, and seen_ is how much of it was already handed
        // out. With seen_ at 2 and three calls recorded, just the third is returned and seen_
        // becomes 3.
        std::vector<std::string> out(calls.begin() + static_cast<long>(seen_), calls.end());
        seen_ = calls.size();
        return out;
    }
    std::u16string LastStatus() const { return doc_.statusTexts.empty() ? u"" : doc_.statusTexts.back(); }
    void Grab(const char *name) {
        QCoreApplication::processEvents();
        fs::create_directories(kArtefacts);
        EXPECT_TRUE(tap_->GetWidget()->grab().save(QString::fromStdString((kArtefacts / name).string())));
    }

    cvtest::TempDir dir_{"tap_typing"};
    TaggingData data_;
    CTabView *tap_ = nullptr;
    desktest::SoundRecorder sound_;
    std::size_t seen_ = 0;
};

TEST_F(TapTyping, TypeAheadHighlightsThenANewButtonGrowsAndEnterCommitsItWithOneUndo) {
    const std::string zoo = Zoo();
    const int entries = UndoCount();
    // Taken before typing, because the growing button will itself be a slot in use.
    const int end = LastInUse();

    Type("ca");
    EXPECT_EQ(tap_->m_nFocusButton, SlotOf(data_.cat)) << "Cat is highlighted";
    EXPECT_FALSE(tap_->m_bGrowingButton);
    Grab("tap_typing_typeahead.png");

    // Drops the typed "ca", so that the next letters start a new word instead of adding to it.
    Key(Qt::Key_Escape);
    EXPECT_TRUE(tap_->m_strTyped.empty());
    Type("cx");
    ASSERT_TRUE(tap_->m_bGrowingButton);
    ASSERT_NE(Grown(), nullptr);
    EXPECT_EQ(tap_->m_nGrowButton, end + 1) << "the new button grows at the end of the tab";
    // The caption holds the "c" as well, although that letter alone still fitted Cat and grew
    // nothing.
    EXPECT_EQ(Grown()->GetWindowText(), u"cx");
    EXPECT_EQ(doc_.m_strNewButtonCaption, u"cx");
    EXPECT_EQ(UndoCount(), entries) << "nothing is recorded while the button grows";
    Grab("tap_typing_growing.png");

    Key(Qt::Key_Return);
    const std::uint32_t cx = Child(data_.animals, "cx");
    ASSERT_NE(cx, 0u);
    EXPECT_FALSE(tap_->m_bGrowingButton);
    EXPECT_EQ(Grown()->m_nodeData, TaggingData::Data(cx)) << "the grown button now stands for the node";
    EXPECT_EQ(tap_->m_pLastCreated, TaggingData::Node(cx));
    EXPECT_NE(TaggingData::Find(*data_.tagSet, cx), nullptr) << "the node joins the TagSet tree";
    const CV_UNDO_CLOSER_T *closer = LastCloser();
    ASSERT_NE(closer, nullptr);
    EXPECT_EQ(closer->caller_values[0], 208);
    EXPECT_EQ(closer->caller_values[1], 205);

    // The tag set saved now lists the new button.
    const fs::path saved = dir_.path() / "with_cx.cvts";
    doc_.SaveActiveTree(cvplat::Utf8ToUtf16(saved.string()).c_str());
    // xmllint serves twice: exit code 0 shows that the saved file is well-formed XML, and its
    // output is the text searched for the new name. The tool has to be installed where the test
    // runs.
    const cvtest::RunResult lint = cvtest::Run({"xmllint", "--format", saved.string()});
    EXPECT_EQ(lint.exitCode, 0) << lint.out;
    EXPECT_NE(lint.out.find("cx"), std::string::npos) << lint.out;

    doc_.OnUndo();
    EXPECT_EQ(Zoo(), zoo) << "one Undo takes the new node away";
    EXPECT_EQ(Child(data_.animals, "cx"), 0u);
}

TEST_F(TapTyping, WithoutAutoTextCompleteTheFirstLetterGrows) {
    // With type-ahead on, "c" would fit Cat; with it off, the letter starts a button at once.
    doc_.m_bAutoTextComplete = 0;
    Type("c");
    EXPECT_TRUE(tap_->m_bGrowingButton);
    EXPECT_EQ(doc_.m_strNewButtonCaption, u"c");
}

TEST_F(TapTyping, RefusedCharactersBeepAndAmpersandsShowOnce) {
    // "/" cannot start a button.
    Type("/");
    EXPECT_FALSE(tap_->m_bGrowingButton);
    EXPECT_TRUE(tap_->m_strTyped.empty());
    EXPECT_EQ(LastStatus(), kInvalidAtStart);
    EXPECT_EQ(Sounds(), std::vector<std::string>{"default"});
    // Nor can a letter above "}".
    TypeCharacter(QString::fromUtf8("é"));
    EXPECT_FALSE(tap_->m_bGrowingButton);
    EXPECT_TRUE(tap_->m_strTyped.empty());

    doc_.m_bAutoTextComplete = 0;
    Type("R&D");
    ASSERT_TRUE(tap_->m_bGrowingButton);
    // In a Qt button text a single ampersand marks a shortcut letter and a double one shows as
    // one, so the typed "&" is stored doubled.
    EXPECT_EQ(doc_.m_strNewButtonCaption, u"R&&D");
    EXPECT_EQ(Grown()->GetWidget()->property("text").toString(), QStringLiteral("R&&D")) << "shown as R&D";
    Type("/");
    EXPECT_EQ(doc_.m_strNewButtonCaption, u"R&&D") << "the caption is left as it was";
    EXPECT_EQ(LastStatus(), kInvalidInName);
    // Covers everything since the "default" beep was read above, so it also shows that the "é"
    // refused at the start and the typing of "R&D" made no sound.
    EXPECT_EQ(Sounds(), std::vector<std::string>{kTone});
    TypeCharacter(QString::fromUtf8("é"));
    EXPECT_EQ(doc_.m_strNewButtonCaption, u"R&&Dé") << "a growing button keeps any character";
    // The caption shrinks from "R&&Dé" to "R&&D", "R&&", "R" and then nothing, so four Backspaces
    // delete five characters.
    Key(Qt::Key_Backspace);
    Key(Qt::Key_Backspace);
    EXPECT_EQ(doc_.m_strNewButtonCaption, u"R&&");
    Key(Qt::Key_Backspace);
    EXPECT_EQ(doc_.m_strNewButtonCaption, u"R") << "one Backspace takes both ampersands";
    EXPECT_EQ(Grown()->GetWindowText(), u"R");

    Key(Qt::Key_Backspace);
    EXPECT_FALSE(tap_->m_bGrowingButton) << "deleting the caption abandons the button";
}

TEST_F(TapTyping, AnEmptyNameIsReportedAsEmptyAndMakesNothing) {
    const std::string zoo = Zoo();
    std::vector<std::u16string> boxes;
    // The hook stands in for the message box: it notes the text and answers IDOK, so no modal box
    // waits for a click.
    cvgui::SetMessageBoxHook([&](std::u16string_view, std::u16string_view text, UINT) {
        boxes.emplace_back(text);
        return IDOK;
    });
    // The growing state is set by hand because keys do not lead here: deleting the last letter of
    // a caption abandons the button before it could be committed empty.
    tap_->m_nGrowTab = 0;
    tap_->m_bGrowingButton = TRUE;
    EXPECT_EQ(tap_->CreateButtonTag(1, u"", 0), nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"The Tag name is empty");
    EXPECT_EQ(LastStatus(), u"Tag name is empty");
    EXPECT_EQ(Sounds(), std::vector<std::string>{"default"});
    // Set again so that the quiet call starts from the same state as the first one.
    tap_->m_bGrowingButton = TRUE;
    EXPECT_EQ(tap_->CreateButtonTag(1, u"", 1), nullptr);
    EXPECT_EQ(boxes.size(), 1u) << "a quiet caller gets no message";
    EXPECT_EQ(Zoo(), zoo);
}

TEST_F(TapTyping, EscapeAbandonsAGrowingButtonWithoutATrace) {
    const std::string zoo = Zoo();
    const int entries = UndoCount();
    Type("zebra");
    ASSERT_TRUE(tap_->m_bGrowingButton);
    const int slot = tap_->m_nGrowButton;
    // Discards what the typing played, so the check below hears the Escape alone.
    Sounds();
    Key(Qt::Key_Escape);
    EXPECT_FALSE(tap_->m_bGrowingButton);
    EXPECT_FALSE(tap_->GetButton(slot)->m_bInUse);
    EXPECT_TRUE(Sounds().empty()) << "one Escape, taken once";
    EXPECT_EQ(Zoo(), zoo);
    EXPECT_EQ(UndoCount(), entries);
}

TEST_F(TapTyping, TabAndCtrlBackslashMakeButtonTabsAndOpenThem) {
    Type("yak");
    ASSERT_TRUE(tap_->m_bGrowingButton);
    // Tab is handed to the pane as character 9, not as a key event on the row. It commits the
    // growing button and gives it the buttontab type in one step.
    tap_->OnPaneChar(9, 1, 0);
    const std::uint32_t yak = Child(data_.animals, "yak");
    ASSERT_NE(yak, 0u);
    EXPECT_EQ(TaggingData::Node(yak)->initial_node_type, CV_NT_BUTTONTAB);
    ASSERT_GE(tap_->m_tabs.GetCurSel(), 0);
    EXPECT_EQ(tap_->m_tabs.GetItemText(tap_->m_tabs.GetCurSel()), u"yak") << "its tab is open";

    // The yak tab is open now, so the test returns to Animals, where "cx" is looked up.
    ShowTab(0);
    Type("cx");
    Key(Qt::Key_Return);
    const std::uint32_t cx = Child(data_.animals, "cx");
    ASSERT_NE(cx, 0u);
    EXPECT_EQ(TaggingData::Node(cx)->node_type, CV_NT_BUTTON);
    // Character 28 is what Ctrl+Backslash sends. Nothing is growing at this point, so it converts
    // the button that Enter has just committed, changing both its current and its initial type.
    tap_->OnPaneChar(28, 1, 0);
    EXPECT_EQ(TaggingData::Node(cx)->node_type, CV_NT_BUTTONTAB);
    EXPECT_EQ(TaggingData::Node(cx)->initial_node_type, CV_NT_BUTTONTAB);
    EXPECT_EQ(tap_->m_tabs.GetItemText(tap_->m_tabs.GetCurSel()), u"cx") << "its tab is open";
}

TEST_F(TapTyping, TypingOnTheSummaryTabNamesANewTabInTheAttractor) {
    // Placed before the snapshot and the undo count are taken, so that the attractor itself does
    // not show up as a difference after Escape.
    CvDbE_PlaceAttractor(20, data_.zoo);
    const std::string zoo = Zoo();
    const int entries = UndoCount();
    // The summary tab is the last one, so its index is one less than the count.
    const int summary = tap_->m_tabs.GetItemCount() - 1;

    // Escape while naming takes everything back.
    ShowTab(summary);
    Type("Tri");
    ASSERT_TRUE(tap_->m_bGrowingTab);
    EXPECT_EQ(tap_->m_tabs.GetItemText(tap_->m_tabs.GetCurSel()), u"Tri");
    Grab("tap_typing_naming_tab.png");
    Key(Qt::Key_Escape);
    EXPECT_FALSE(tap_->m_bGrowingTab);
    EXPECT_EQ(Zoo(), zoo);
    EXPECT_EQ(UndoCount(), entries);
    EXPECT_EQ(tap_->m_tabs.GetItemCount(), summary + 1);

    ShowTab(tap_->m_tabs.GetItemCount() - 1);
    Type("Trips");
    Key(Qt::Key_Return);
    const std::uint32_t trips = Child(data_.zoo, "Trips");
    ASSERT_NE(trips, 0u) << Zoo();
    EXPECT_EQ(TaggingData::Node(trips)->node_type, CV_NT_TAB);
    // The tab row follows the TagSet tree: the new tab closes the attractor's tabs, before the summary tab.
    const int count = tap_->m_tabs.GetItemCount();
    // A Trips tab that is not found stays at -1, which cannot be greater than placesTab, so the
    // first comparison below then fails.
    int tripsTab = -1, placesTab = -1;
    for (int t = 0; t < count; ++t) {
        if (tap_->m_tabs.GetItemText(t) == u"Trips")
            tripsTab = t;
        if (tap_->m_tabs.GetItemText(t) == u"Places")
            placesTab = t;
    }
    EXPECT_GT(tripsTab, placesTab);
    EXPECT_LT(tripsTab, count - 1);
    EXPECT_EQ(CvDbu_GetParentKW(trips), data_.zoo);
    ASSERT_NE(LastCloser(), nullptr);
    EXPECT_EQ(LastCloser()->caller_values[0], 203);
}

TEST_F(TapTyping, AReadOnlyTabOfAnotherOwnerTakesNoNewButton) {
    const std::string ref = State(data_.ref);
    int colour = -1;
    for (int t = 0; t < tap_->m_tabs.GetItemCount(); ++t)
        if (tap_->m_tabs.GetItemText(t) == u"Colour")
            colour = t;
    ASSERT_GE(colour, 0);
    ShowTab(colour);
    // With type-ahead off a letter would start a button at once, so its absence here comes from
    // the tab and not from a matching caption.
    doc_.m_bAutoTextComplete = 0;
    Type("g");
    EXPECT_FALSE(tap_->m_bGrowingButton);
    EXPECT_TRUE(tap_->m_strTyped.empty());
    EXPECT_EQ(LastStatus(), u"Buttons and modules cannot be created on this tab");
    EXPECT_EQ(State(data_.ref), ref);
}

TEST_F(TapTyping, ClipboardTextBecomesAButtonTreeOrOneGrowingButton) {
    struct Case {
        UINT command;
        const char *top;
    };
    // Each command gets a top name of its own, so a lookup cannot find the tree that an earlier
    // command made.
    for (const Case &c : {Case{143, "Fruit"}, Case{140, "Berries"}, Case{144, "Nuts"}}) {
        const std::string top = c.top;
        // The line without a tab becomes the button, and the two lines indented by a tab become
        // its children.
        ASSERT_TRUE(cvgui::ClipboardPort::SetText(cvplat::Utf8ToUtf16(top + "\n\tApple\n\tPear")));
        tap_->SendMessage(WM_COMMAND, c.command, 0);
        const std::uint32_t made = Child(data_.animals, c.top);
        ASSERT_NE(made, 0u) << c.command;
        EXPECT_EQ(State(made), "Apple 3/3\nPear 3/3\n") << c.command;
    }

    ASSERT_TRUE(cvgui::ClipboardPort::SetText(u"Kiwi"));
    // The same command made the Berries tree at once; a single line starts a growing button
    // instead, which still has to be committed.
    tap_->SendMessage(WM_COMMAND, 140, 0);
    ASSERT_TRUE(tap_->m_bGrowingButton);
    EXPECT_EQ(Grown()->GetWindowText(), u"Kiwi");
    // The commit that the start itself causes is passed over once.
    EXPECT_EQ(tap_->m_nSkipCommits, 1);
    // The first call returns null, lowers m_nSkipCommits from 1 to 0 and leaves the button
    // growing; the second one creates the node.
    EXPECT_EQ(tap_->CommitNewButton(0), nullptr);
    EXPECT_EQ(tap_->m_nSkipCommits, 0);
    EXPECT_TRUE(tap_->m_bGrowingButton);
    EXPECT_NE(tap_->CommitNewButton(0), nullptr);
    EXPECT_NE(Child(data_.animals, "Kiwi"), 0u);
}

} // namespace
