// The Kardle pane in the running frame: what each state shows, the option commands on a waiting card, the
// advanced menu per state, the busy state, the pool folder, the event start text, the pane's size, the
// same-user box and the template file, driven as the user drives them where the user can.
#include "dialog_answer.h"
#include "file_dialog_typing.h"
#include "library/kardle_view.h"
#include "menu_pick.h"
#include "running_frame.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/kwlist.h"
#include "cvplatform/files.h"
#include "cvplatform/utf.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/namespaces.h"
#include "cvstore/node_record.h"
#include "cvstore/param_model.h"
#include "cvtest/support.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCompleter>
#include <QDockWidget>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <cstring>
#include <deque>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The build supplies this directory as a macro. Save creates it when needed, so a picture written
// through Save does not depend on an earlier step having made it.
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;
using C = KARDLE_CARD;

std::string Utf8(const std::u16string &text) {
    return cvplat::Utf16ToUtf8(text);
}

// Each test gets its own running frame from the base class and works on the pane inside it through
// view_. Input goes in as window messages, mouse clicks or direct writes to the view's members;
// results are read back from the same members, the controls' texts and the card's flags.
class KardleTest : public desktest::RunningFrame {
protected:
    // The base class builds the frame and the document first; only then is there a pane to fetch.
    // A missing pane ends the set-up before any test body can use view_.
    void SetUp() override {
        RunningFrame::SetUp();
        view_ = doc_.m_pKardleView;
        ASSERT_NE(view_, nullptr);
        // The document is pointed at the fixture's own strip, so a test chooses how many files the
        // pane sees by writing thumbs_.files.
        doc_.m_pThumbsList = &thumbs_;
    }
    // The order matters. The message-box hook goes first because its lambda may refer to locals of
    // a test body that has already returned. The cards leave the document while the frame still
    // stands, since the document holds pointers into cards_.
    void TearDown() override {
        cvgui::SetMessageBoxHook({});
        CvMarkup_SetOverrideNow(0);
        for (C &card : cards_)
            doc_.RemoveCard(card.root_path);
        RunningFrame::TearDown();
    }
    // Gives null when the pane has no control with this id, so callers that use the widget
    // directly must name one that exists.
    QWidget *Widget(UINT id) {
        CWnd *control = view_->GetControl(id);
        return control ? control->GetWidget() : nullptr;
    }
    // Asks isHidden instead of isVisible: in Qt a widget is not visible while a parent is hidden,
    // but it counts as hidden only by its own setting. The state tests can therefore run without
    // showing the pane.
    bool Visible(UINT id) {
        QWidget *widget = Widget(id);
        return widget && !widget->isHidden();
    }
    void Command(UINT id) { view_->SendMessage(WM_COMMAND, id, 0); }
    // A card listed in the document, as the source detection lists an inserted card.
    C &ListCard(const char16_t *name) {
        // Growing a deque at its end leaves the existing elements where they are, so the address
        // handed to AddCard stays good when further cards are listed. A vector could move them.
        // The new card starts zeroed, and copying at most size - 1 characters keeps the path
        // terminated.
        C &card = cards_.emplace_back();
        std::u16string_view(name).copy(card.root_path, std::size(card.root_path) - 1);
        doc_.AddCard(&card);
        return card;
    }
    // The assertion inside ends only this helper when the wait fails; the calling test carries on
    // after it.
    void ShowPane() {
        frame_.GetPaneManager().ShowPane(kPaneKardle);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return view_->GetWidget()->isVisible(); }));
    }
    void Save(const char *name) {
        fs::create_directories(kArtefacts);
        EXPECT_TRUE(view_->GetWidget()->grab().save(QString::fromStdString((kArtefacts / name).string())));
    }

    CKardleView *view_ = nullptr;
    std::deque<C> cards_; // the document holds their addresses
};

// --- States -----------------------------------------------------------------------------------------------

struct StateCase {
    // A control named in neither set is not checked for that state, so a new control has to be
    // added to the rows before these tests notice it.
    int state;
    std::set<UINT> shown;
    std::set<UINT> hidden;
    const char *remark; // the catalogue's default text; null: the remark stays as it was
};

TEST_F(KardleTest, EachStateShowsItsControlsAndRemark) {
    ASSERT_EQ(view_->m_paneState, CKardleView::kEventSetup) << "the first update enters the event setup";
    const std::set<UINT> setupLabels = {2082, 2083, 2084, 2085};
    // The first set is taken by value, so the shared setupLabels stays as it is while each row
    // gets its own extended copy.
    const auto with = [](std::set<UINT> a, std::initializer_list<UINT> b) {
        a.insert(b);
        return a;
    };
    // The fixture starts in state 0, and setting the current state again does nothing. The row for
    // state 0 therefore comes last: as the first row it would be a repeat, and its remark would
    // still read "written before".
    const StateCase cases[] = {
        {1,
         {2077, 2078, 1320, 2066, 2034},
         with(setupLabels, {2010, 2011, 2012, 2079, 2072, 2073, 2074, 2075, 1474, 1486, 1491, 1698,
                            2009, 2076, 2068, 2036, 2038, 2039, 2067, 2080, 2081, 2053, 1140, 1493}),
         "Be the first to contribute photos for sharing. Insert your memory card now."},
        {2,
         {2077, 2078, 1320},
         with(setupLabels, {2079, 1493, 2072, 2073, 2074, 2075, 1474, 1486, 1491, 1698, 2009}),
         "Copying files: please do not remove your memory card..."},
        {3,
         {2077, 2078, 1320},
         with(setupLabels, {2079, 1493, 2072, 2076, 2068}),
         "Done kardling: please remove your memory card."},
        {4,
         {2077, 2079, 2073, 2074, 1474, 1491, 1698, 2009, 2080, 2081},
         with(setupLabels, {1486, 1320, 1493, 2078}),
         nullptr},
        {5,
         {2077},
         with(setupLabels, {2079, 1320, 1493, 2072, 2080}),
         "Please put your card back in the camera, and take a photo."},
        {6,
         {2077, 1493},
         with(setupLabels, {2079, 1320}),
         "Please use your camera to take a photo, and then reinsert your memory card into the memory card reader. The "
         "new photograph's time stamp will be used to determine if the camera clock is accurate, and compensate if "
         "necessary."},
        {0,
         with(setupLabels, {2077, 2036, 2038, 2039, 2010, 2011, 2012, 2053, 2034}),
         {2078, 2079, 2072, 2073, 2074, 2075, 1474, 1486, 1491, 1698, 2009, 2076, 2068, 2066, 1320, 2067, 1140, 1494,
          1493},
         "Enter Event Parameters"},
    };
    for (const StateCase &c : cases) {
        // A marker text tells the two outcomes apart: a state with a default remark must replace
        // it, while state 4, whose row has a null remark, must leave it standing.
        view_->SetRemark(u"written before");
        view_->SetPaneState(c.state);
        for (UINT id : c.shown)
            EXPECT_TRUE(Visible(id)) << "state " << c.state << " shows " << id;
        for (UINT id : c.hidden)
            EXPECT_FALSE(Visible(id)) << "state " << c.state << " hides " << id;
        // Checked for every state, because the rows for 3, 5 and 6 do not list this control
        // themselves.
        EXPECT_FALSE(Visible(1486)) << "state " << c.state;
        EXPECT_EQ(Utf8(view_->GetRemark()), c.remark ? c.remark : "written before") << "state " << c.state;
        if (c.state == 0) {
            EXPECT_EQ(Utf8(view_->GetControl(2083)->GetWindowText()), "Event name (required)");
        }

        // The same state again changes nothing, not even a remark written since.
        view_->SetRemark(u"written since");
        const bool shownBefore = Visible(*c.shown.begin());
        view_->SetPaneState(c.state);
        EXPECT_EQ(Utf8(view_->GetRemark()), "written since") << "state " << c.state;
        EXPECT_EQ(Visible(*c.shown.begin()), shownBefore);
    }

    // Done with keepRemark keeps a notice written just before.
    view_->SetPaneState(2);
    view_->SetRemark(u"The card cannot be written.");
    // Without the second argument, entering state 3 replaces the remark, as its row above shows.
    // With TRUE the controls still change but the text survives.
    view_->SetPaneState(3, TRUE);
    EXPECT_EQ(Utf8(view_->GetRemark()), "The card cannot be written.");
    EXPECT_TRUE(Visible(2078));
}

TEST_F(KardleTest, WaitingRemarkFollowsTheStripAlone) {
    // Only zero or not zero counts: 3 and 1 expect the same text. The 0 between them makes the
    // expected remark change in every round, so a text left over from the round before cannot
    // pass.
    for (int files : {3, 0, 1}) {
        thumbs_.files = files;
        // The detour through another state is needed because entering the waiting state twice in a
        // row would be a repeat, and the remark would not be chosen anew for the next file count.
        view_->SetPaneState(CKardleView::kBusy);
        view_->SetPaneState(CKardleView::kWaitingForCard);
        EXPECT_EQ(Utf8(view_->GetRemark()),
                  files ? "Please insert your card to get these photos and share yours."
                        : "Be the first to contribute photos for sharing. Insert your memory card now.")
            << files;
    }
}

// --- Option commands ---------------------------------------------------------------------------------------

struct OptionCase {
    const char *name;
    bool cameraFolder;
    const char16_t *maker;
    int nextNumber;
    std::uint64_t before;
    // Sent in order to the same card, so a repeated id tests switching on and then off again.
    std::vector<UINT> commands;
    std::uint64_t after;
};

TEST_F(KardleTest, OptionCommandsOnTheWaitingCard) {
    const std::uint64_t copying = C::copy_to_card | C::copy_from_card | C::camera_viewable;
    // The flags are compared as a whole, so a row also states what a command clears. Without a
    // photo folder, 249 turns copy_from_card into camera_incompatible alone, and a second 249
    // gives 0, not the starting value. With a folder and another maker, 249 takes 0 to all three
    // copying flags, and a second one leaves just copy_from_card.
    const OptionCase cases[] = {
        {"249 without a photo folder", false, u"", 100, C::copy_from_card, {249}, C::camera_incompatible},
        {"249 twice without a photo folder", false, u"", 100, C::copy_from_card, {249, 249}, 0},
        {"249 with the excluded maker", true, u"Nikon", 100, C::copy_from_card, {249}, C::camera_incompatible},
        {"249 with another maker", true, u"Canon", 100, 0, {249}, copying},
        {"249 again keeps copy_from_card", true, u"Canon", 100, 0, {249, 249}, C::copy_from_card},
        {"248 without numbers from nothing", true, u"", -1, copying, {248}, C::camera_incompatible},
        {"248 without numbers stays incompatible",
         true,
         u"",
         -1,
         C::camera_incompatible,
         {248, 248},
         C::camera_incompatible},
        {"248 with numbers gives copying back", true, u"", 12345, C::camera_incompatible, {248}, C::copy_to_card},
        {"2061 on clears the other two",
         true,
         u"",
         1,
         C::copy_to_card | C::camera_viewable | C::printable_photos,
         {2061},
         C::copy_to_card | C::downscale_always},
        {"2061 off with neither sets viewable",
         true,
         u"",
         1,
         C::copy_to_card | C::downscale_always,
         {2061},
         C::copy_to_card | C::camera_viewable},
        {"2058 off without printable downscales",
         true,
         u"",
         1,
         C::copy_to_card | C::camera_viewable,
         {2058},
         C::copy_to_card | C::downscale_always},
        {"2058 on drops downscaling",
         true,
         u"",
         1,
         C::copy_to_card | C::downscale_always,
         {2058},
         C::copy_to_card | C::camera_viewable},
        {"2058 without copying to the card", true, u"", 1, C::downscale_always, {2058}, 0},
        {"2058 on an incompatible card", true, u"", 1, C::camera_incompatible, {2058}, C::camera_incompatible},
        {"2047 without copying to the card", true, u"", 1, C::camera_viewable | C::downscale_always, {2047}, 0},
        {"2047 on an incompatible card",
         true,
         u"",
         1,
         C::camera_incompatible | C::camera_viewable,
         {2047},
         C::camera_incompatible | C::printable_photos},
        {"2047 off with viewable clear downscales",
         true,
         u"",
         1,
         C::copy_to_card | C::printable_photos,
         {2047},
         C::copy_to_card | C::downscale_always},
        {"2047 on drops downscaling",
         true,
         u"",
         1,
         C::copy_to_card | C::downscale_always,
         {2047},
         C::copy_to_card | C::printable_photos},
    };
    for (const OptionCase &c : cases) {
        C card{};
        if (c.cameraFolder) {
            // The sizes are those of the literals including their terminators. A row without a
            // camera folder skips both copies, so path and pattern stay empty from the zeroed
            // card.
            std::memcpy(card.card_photo_path, u"DCIM/100CANON", sizeof u"DCIM/100CANON");
            std::memcpy(card.card_photo_pattern, u"IMG_", sizeof u"IMG_");
        }
        std::u16string_view(c.maker).copy(card.camera_manufacturer, 127);
        card.next_camera_number = c.nextNumber;
        card.flags = c.before;
        // Only the first round changes the state. Later rounds find the pane already there and
        // differ just in the card that m_pCard points to.
        view_->SetPaneState(CKardleView::kDecision);
        view_->m_pCard = &card;
        for (UINT id : c.commands)
            Command(id);
        EXPECT_EQ(card.flags, c.after) << c.name;
        // The card lives for one round while the view lives on, so the pointer is taken back
        // before the card goes. The check above is an EXPECT, so a failing row still reaches this
        // line.
        view_->m_pCard = nullptr;
    }
}

TEST_F(KardleTest, PaneOptionsAndDefaults) {
    C card{};
    // The starting flags share nothing with the defaults, and m_bSameUser is set to 1 below, so
    // the reset has to clear old values as well as set new ones.
    card.flags = C::priority_to_oldest_files | C::downscale_always | C::printable_photos | C::restamp_photos;
    view_->m_pCard = &card;
    view_->m_bSameUser = 1;
    view_->ResetOptionDefaults();
    EXPECT_EQ(card.flags, C::downscale_if_necessary | C::reserve_space | C::camera_viewable);
    EXPECT_EQ(view_->m_bKardleMode, 1);
    EXPECT_EQ(view_->m_bSameUser, 0);
    // Starting from the defaults, the four commands between them clear downscale_if_necessary and
    // reserve_space and set priority_to_oldest_files and restamp_photos. camera_viewable is not
    // touched.
    for (UINT id : {1971u, 2049u, 1391u, 2046u})
        Command(id);
    EXPECT_EQ(card.flags, C::priority_to_oldest_files | C::camera_viewable | C::restamp_photos);
    // These three act on members of the pane, not on the card's flags. Two options go on, while
    // m_bAskNewSettings goes off.
    for (UINT id : {1557u, 1931u, 219u})
        Command(id);
    EXPECT_EQ(view_->m_bAutoRotate, 1);
    EXPECT_EQ(view_->m_bIgnoreCardInfo, 1);
    EXPECT_EQ(view_->m_bAskNewSettings, 0);
    view_->m_pCard = nullptr;
}

// --- The advanced menu -----------------------------------------------------------------------------------

struct MenuItem {
    UINT id;
    bool checked, enabled;
    std::string text;
};

// Copies what the tests need out of the menu and leaves separators out. An action without a
// command id is kept with id 0, so it shows up as a difference when the ids are compared.
std::vector<MenuItem> Items(CMenu &menu) {
    std::vector<MenuItem> items;
    for (QAction *action : menu.GetQMenu()->actions())
        if (!action->isSeparator())
            items.push_back({cvgui::CommandIdOf(action).value_or(0), action->isChecked(), action->isEnabled(),
                             action->text().toStdString()});
    return items;
}

std::vector<UINT> Ids(const std::vector<MenuItem> &items) {
    std::vector<UINT> ids;
    for (const MenuItem &item : items)
        ids.push_back(item.id);
    return ids;
}

// The result points into the caller's vector and is null when the id is missing, so it must not be
// used after that vector is gone.
const MenuItem *Find(const std::vector<MenuItem> &items, UINT id) {
    for (const MenuItem &item : items)
        if (item.id == id)
            return &item;
    return nullptr;
}

TEST_F(KardleTest, AdvancedMenuOfTheWaitingCard) {
    C card{};
    view_->SetPaneState(CKardleView::kDecision);
    view_->m_pCard = &card;
    struct Case {
        const char *name;
        int nextNumber;
        const char16_t *maker;
        // restampGrayed is about the menu item and restampKept about the card's flag. The two
        // differ for the excluded maker, whose item is grey although the flag stays set.
        bool restampGrayed, restampKept;
    } cases[] = {
        {"unknown numbers", -1, u"", true, false},
        {"no folder number", 9999, u"Canon", true, false},
        {"excluded maker in lower case", 1000123, u"nikon", true, true},
        {"another maker", 1000123, u"Canon", false, true},
    };
    for (const Case &c : cases) {
        // Building the menu can change the card, so every round starts from a fresh one instead of
        // the flags the previous round left.
        card = C{};
        card.next_camera_number = c.nextNumber;
        std::u16string_view(c.maker).copy(card.camera_manufacturer, 127);
        card.flags = C::restamp_photos | C::copy_to_card | C::downscale_always;
        CMenu menu;
        // This is more than a display step: with next_camera_number at -1 or 9999 it also removes
        // restamp_photos from the card. With 1000123 the flag stays for both makers.
        view_->BuildAdvancedMenu(menu);
        const std::vector<MenuItem> items = Items(menu);
        // The comparison covers the order as well as the set of commands, so moving an item in the
        // menu fails here too.
        EXPECT_EQ(Ids(items), (std::vector<UINT>{247, 249, 1391, 1971, 2049, 2046, 248, 2058, 2047, 2061, 57664, 218}));
        ASSERT_NE(Find(items, 1391), nullptr);
        EXPECT_EQ(!Find(items, 1391)->enabled, c.restampGrayed) << c.name;
        EXPECT_EQ((card.flags & C::restamp_photos) != 0, c.restampKept) << c.name;
        EXPECT_FALSE(Find(items, 2058)->enabled) << "downscaling greys camera-viewable";
        EXPECT_FALSE(Find(items, 2047)->enabled) << "downscaling greys best quality";
        EXPECT_TRUE(Find(items, 2061)->checked);
        EXPECT_NE(Find(items, 2049)->text.find("32 MB"), std::string::npos) << Find(items, 2049)->text;
    }
    // A card that receives nothing: 249 ticked, the space and picture items greyed.
    card = C{};
    card.next_camera_number = 1000123;
    CMenu menu;
    view_->BuildAdvancedMenu(menu);
    const std::vector<MenuItem> items = Items(menu);
    // The card's flags are 0 here, so the tick does not depend on camera_incompatible being set.
    EXPECT_TRUE(Find(items, 249)->checked);
    for (UINT id : {1971u, 2049u, 2046u, 2058u, 2047u, 2061u})
        EXPECT_FALSE(Find(items, id)->enabled) << id;
    EXPECT_TRUE(Find(items, 248)->enabled);
    view_->m_pCard = nullptr;
}

TEST_F(KardleTest, AdvancedMenuOfTheOtherStates) {
    struct Case {
        int state;
        int busy;
        std::vector<UINT> ids;
    } cases[] = {
        {0, 0, {219, 33160, 57664, 218}},    {1, 1, {1140, 219, 247, 221, 57664, 218}},
        {1, 0, {219, 247, 221, 57664, 218}}, {2, 1, {1140, 219, 247, 57664, 218}},
        {3, 0, {219, 247, 57664, 218}},      {5, 0, {244, 57664, 218}},
        {6, 1, {244, 57664, 218}},
    };
    for (const Case &c : cases) {
        view_->SetPaneState(c.state);
        view_->m_bBusy = c.busy;
        CMenu menu;
        view_->BuildAdvancedMenu(menu);
        const std::vector<MenuItem> items = Items(menu);
        EXPECT_EQ(Ids(items), c.ids) << "state " << c.state;
        if (c.state == 0) {
            // In the event setup the item is listed but grey; being present in the id list does
            // not mean it can be chosen.
            EXPECT_FALSE(Find(items, 219)->enabled);
            EXPECT_EQ(Find(items, 219)->text, "Show settings as each card is inserted");
        }
    }
    view_->m_bBusy = 0;
}

// --- Busy state ----------------------------------------------------------------------------------------------

TEST_F(KardleTest, BusyFollowsTheCountersAndTheCards) {
    C &card = ListCard(u"Busy card");
    // Busy goes on when any done counter is below its total, and off only when all three pairs are
    // equal and the cards are idle. Otherwise it keeps its value: with 3/3, 2/2 and 1/1 but a
    // working card, 1 stays 1. One done out of 0 is neither below nor equal, so the last two rows
    // keep 0 and 1.
    struct Case {
        int fromTotal, fromDone, toTotal, toDone, resizeTotal, resizeDone;
        bool idle;
        int before, after;
    } cases[] = {
        {3, 3, 2, 2, 1, 1, true, 1, 0}, {3, 3, 2, 2, 1, 1, false, 1, 1}, {0, 0, 0, 0, 0, 0, true, 1, 0},
        {3, 2, 0, 0, 0, 0, true, 0, 1}, {0, 0, 4, 1, 0, 0, false, 0, 1}, {0, 0, 0, 0, 5, 0, true, 0, 1},
        {0, 1, 0, 0, 0, 0, true, 0, 0}, {0, 1, 0, 0, 0, 0, true, 1, 1},
    };
    for (const Case &c : cases) {
        view_->m_fromCardTotal = c.fromTotal;
        view_->m_fromCardDone = c.fromDone;
        view_->m_toCardTotal = c.toTotal;
        view_->m_toCardDone = c.toDone;
        view_->m_resizeTotal = c.resizeTotal;
        view_->m_resizeDone = c.resizeDone;
        card.flags = c.idle ? 0 : C::working;
        view_->m_bBusy = c.before;
        // Writing the counters does not update the busy state by itself; this message makes the
        // pane work it out again.
        view_->SendMessage(WM_APP + 0x38, 0, 0);
        EXPECT_EQ(view_->m_bBusy, c.after) << c.fromTotal << c.fromDone << c.toTotal << c.toDone << c.resizeTotal
                                           << c.resizeDone << c.idle << c.before;
    }
    card.flags = 0;
    // The block outlives the pane for the workers that hold it.
    std::shared_ptr<KardleProgress> progress = view_->GetProgress();
    // Written through the shared block and read through the view, which shows that both use the
    // same slot and not a copy.
    progress->abortSlots[2] = 1;
    EXPECT_EQ(view_->m_abortSlots[2], 1);
}

// --- Pool folder and start text -----------------------------------------------------------------------------

TEST_F(KardleTest, PoolFolderUnderThePicturesFolder) {
    std::vector<std::u16string> boxes;
    // The hook answers OK for the user and keeps the text, so no box waits for a click and the
    // test can count exactly what was reported.
    cvgui::SetMessageBoxHook([&](std::u16string_view, std::u16string_view text, UINT) {
        boxes.emplace_back(text);
        return IDOK;
    });
    const fs::path pictures = cvplat::UserFolder(CSIDL_MYPICTURES);
    ASSERT_FALSE(pictures.empty());
    view_->m_eventStart = CvMarkup_ParseDate("2011-06-05T20:00:00", 23, 0, 0);
    ASSERT_NE(view_->m_eventStart, 0u);
    // The colon and the slash each become an underscore while the space stays, which gives the
    // folder "Party_ 1_2".
    view_->m_eventName = u"Party: 1/2";

    // With argument 1 the call only looks and creates nothing. The results seen in this test are 0
    // for success, 1 for the year folder, 2 for a missing event name and 3 for the event folder.
    EXPECT_EQ(view_->MakePoolFolder(1), 1) << "no year folder yet";
    EXPECT_FALSE(fs::exists(pictures / "2011"));
    fs::create_directories(pictures / "2011");
    EXPECT_EQ(view_->MakePoolFolder(1), 3) << "no event folder yet";
    EXPECT_FALSE(fs::exists(pictures / "2011" / "Party_ 1_2"));
    EXPECT_TRUE(view_->m_poolFolder.empty());
    // Takes the year folder away again, so that the next call has to create both levels itself.
    fs::remove(pictures / "2011");

    EXPECT_EQ(view_->MakePoolFolder(0), 0);
    EXPECT_TRUE(fs::is_directory(pictures / "2011" / "Party_ 1_2"));
    EXPECT_EQ(Utf8(view_->m_poolFolder), (pictures / "2011" / "Party_ 1_2").string());
    EXPECT_EQ(view_->MakePoolFolder(1), 0) << "both folders there";

    // Dots and control characters cannot lead the folder anywhere else.
    view_->m_eventName = u"..";
    EXPECT_EQ(view_->MakePoolFolder(0), 0);
    EXPECT_TRUE(fs::is_directory(pictures / "2011" / "__"));
    // The literal is in two parts because a hex escape takes every hex digit that follows: "\x01b"
    // would be one character. The four characters a, 0x01, b and newline become "a_b_".
    view_->m_eventName = std::u16string(u"a\x01"
                                        u"b\n",
                                        4);
    EXPECT_EQ(view_->MakePoolFolder(0), 0);
    EXPECT_TRUE(fs::is_directory(pictures / "2011" / "a_b_"));
    EXPECT_TRUE(boxes.empty());

    view_->m_eventName.clear();
    EXPECT_EQ(view_->MakePoolFolder(1), 2);
    EXPECT_TRUE(boxes.empty()) << "testing only says nothing";
    EXPECT_EQ(view_->MakePoolFolder(0), 2);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Utf8(boxes[0]), "Corvane requires an event name to allocate an intermediate photo storage folder.");

    // A year folder that cannot be made is reported once.
    fs::remove_all(pictures);
    {
        // A plain file now stands where the pictures folder was, so creating the year folder below
        // it fails whatever rights the test runs with.
        std::FILE *blocker = std::fopen(pictures.c_str(), "w");
        ASSERT_NE(blocker, nullptr);
        std::fclose(blocker);
    }
    view_->m_eventName = u"Party";
    EXPECT_EQ(view_->MakePoolFolder(0), 1);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(Utf8(boxes[1]).find("Corvane failed to create the photo folder. ("), std::string::npos);
    fs::remove(pictures);
}

TEST_F(KardleTest, StartTextSaysTodayOrYesterday) {
    // The day decides the wording, not the time elapsed: 12:40 PM is still "Today" although the
    // clock says 8:00. Midnight's hour is written as 12, and a one-digit hour is padded to two
    // places, hence the double space in "20110601  1:07 PM".
    struct Case {
        int zone;
        const char *now, *start, *text;
    } cases[] = {
        {24, "2011-06-05T08:00:00", "2011-06-04T23:30:00", "Yesterday 11:30 PM"},
        {24, "2011-06-05T08:00:00", "2011-06-05T00:05:00", "Today 12:05 AM"},
        {24, "2011-06-05T08:00:00", "2011-06-05T12:40:00", "Today 12:40 PM"},
        {24, "2011-06-05T08:00:00", "2011-06-01T13:07:00", "20110601  1:07 PM"},
        {23, "2011-06-05T08:00:00", "2011-06-04T23:30:00", "Yesterday 11:30 PM"},
        {23, "2011-06-05T08:00:00", "2011-06-05T00:05:00", "Today 12:05 AM"},
    };
    for (const Case &c : cases) {
        // The document's zone is set before the start, because the text is made from it. The
        // current time and the start are both parsed with that zone's hours and minutes, so the
        // times in a row are local clock times.
        doc_.m_nLocalTimeZone = c.zone;
        int hours = 0, minutes = 0;
        SplitTimeZoneIndex(c.zone, hours, minutes);
        CvMarkup_SetOverrideNow(CvMarkup_ParseDate(c.now, 23, hours, minutes));
        view_->SetEventStart(CvMarkup_ParseDate(c.start, 23, hours, minutes));
        EXPECT_EQ(Utf8(view_->m_startText), c.text) << c.zone << " " << c.start;
        EXPECT_EQ(Utf8(view_->GetControl(2036)->GetWindowText()), c.text);
    }
    doc_.m_nLocalTimeZone = 24;
}

// --- Size, same user, the user's paths ----------------------------------------------------------------------

TEST_F(KardleTest, SizeKeepsTheDockMinimum) {
    CXTPDockingPane *pane = frame_.GetPaneManager().FindPane(kPaneKardle);
    ASSERT_NE(pane, nullptr);
    QDockWidget *dock = pane->GetDockWidget();
    // A minimum unlike the pane's own makes the effect visible: a real size must bring back 404 by
    // 510. It is set again below, where a zero width or height must leave 100 by 100 alone.
    pane->SetMinTrackSize(SIZE{100, 100});
    view_->SendMessage(WM_SIZE, 0, MAKELPARAM(800, 600));
    EXPECT_EQ(dock->minimumSize(), QSize(404, 510));
    pane->SetMinTrackSize(SIZE{100, 100});
    view_->SendMessage(WM_SIZE, 0, MAKELPARAM(0, 600));
    view_->SendMessage(WM_SIZE, 0, MAKELPARAM(800, 0));
    EXPECT_EQ(dock->minimumSize(), QSize(100, 100));
    pane->SetMinTrackSize(SIZE{404, 510});
}

TEST_F(KardleTest, SameUserNeedsAnEmptyCardList) {
    ShowPane();
    QWidget *box = Widget(1943);
    ASSERT_NE(box, nullptr);
    box->show();
    // The event's start leaves the box disabled until a card has been seen.
    EXPECT_FALSE(box->isEnabled());
    box->setEnabled(true);
    // Without cards the box simply takes the click.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    EXPECT_EQ(view_->m_bSameUser, 1);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    EXPECT_EQ(view_->m_bSameUser, 0);

    ListCard(u"Still in the reader");
    // Set up before the click, since the click opens a dialog that has to be answered before the
    // test can go on.
    desktest::DialogAnswer answer(IDOK, kArtefacts / "kardle_same_user.png");
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    EXPECT_EQ(answer.seen, 1);
    EXPECT_EQ(Utf8(answer.title), "There is 1 media device still connected.");
    EXPECT_EQ(Utf8(answer.question).rfind("In order to associate a new card with the previous one", 0), 0u);
    // Even with the dialog answered by OK the request is refused while a card is listed: the
    // member stays 0, and the box ends unticked and disabled.
    EXPECT_EQ(view_->m_bSameUser, 0);
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(static_cast<QAbstractButton *>(box)->isChecked());
}

TEST_F(KardleTest, StatesShownToTheGuest) {
    ShowPane();
    view_->SetEventStart(CvMarkup_ParseDate("2011-06-05T18:30:00", 23, 0, 0));
    Save("kardle_state_0.png");

    // With files in the strip, the waiting state shows the remark that asks for a card to get
    // these photos.
    thumbs_.files = 12;
    view_->SetPaneState(CKardleView::kWaitingForCard);
    view_->GetControl(2066)->SetWindowText(u"Summer Party, 5 June");
    Save("kardle_state_1.png");

    C card{};
    card.next_camera_number = 1000123;
    card.flags = C::copy_to_card | C::copy_from_card | C::camera_viewable;
    view_->m_pCard = &card;
    // Can be written before the state change because entering state 4 does not replace the remark.
    view_->SetRemark(u"Your card has 14 new photos; 37 photos from the other guests fit onto it.");
    view_->GetControl(2073)->SetWindowText(u"File count from card: 14");
    view_->GetControl(2074)->SetWindowText(u"File count to card: 37");
    view_->GetControl(2009)->SetWindowText(u"Anna Example");
    view_->GetControl(1698)->SetWindowText(u"AE");
    view_->SetPaneState(CKardleView::kDecision);
    Save("kardle_state_4.png");
    view_->m_pCard = nullptr;
}

TEST_F(KardleTest, AdvancedButtonFlipsTheNextCardsQuestion) {
    ShowPane();
    view_->SetPaneState(CKardleView::kWaitingForCard);
    QWidget *advanced = Widget(2034);
    ASSERT_TRUE(advanced && advanced->isVisible());
    ASSERT_EQ(view_->m_bAskNewSettings, 1);
    for (int expected : {0, 1}) {
        // Created before the click so that it is ready when the menu opens, and anew in each round
        // because each round opens the menu again.
        desktest::MenuPick pick(219);
        QTest::mouseClick(advanced, Qt::LeftButton);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return pick.shown; }));
        EXPECT_TRUE(pick.found && pick.enabled);
        // The command may arrive after the click has returned, so its effect is waited for. The
        // comparison that follows prints the actual value if the wait runs out.
        EXPECT_TRUE(cvtest::SpinUntil([&] { return view_->m_bAskNewSettings == expected; }));
        EXPECT_EQ(view_->m_bAskNewSettings, expected);
    }
}

// Chooses the file in the open dialog, once it shows, by typing its path and pressing Enter.
void TypeIntoFileDialog(const fs::path &file, bool &typed, int tries = 200) {
    // Must be called before the click that opens the dialog, as the timer does its work while the
    // dialog is open. It looks every 20 ms and gives up after about four seconds, leaving typed
    // false. The path is copied, but typed is held by reference, so the caller's variable has to
    // outlive the timer.
    QTimer::singleShot(20, [file, &typed, tries] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            if (tries > 0)
                TypeIntoFileDialog(file, typed, tries - 1);
            return;
        }
        auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
        // Without the name field nothing could be typed, so the dialog is dismissed instead of
        // being left open; typed stays false and the test reports it.
        if (!name) {
            dialog->reject();
            return;
        }
        typed = true;
        desktest::TypeUntilDialogCloses(dialog, name, QString::fromStdString(file.string()), 100);
    });
}

TEST_F(KardleTest, TemplateFileLeavesRemovableTagsOut) {
    ShowPane();
    cvtest::TempDir dir("kardletemplate");
    const fs::path tagged = dir.path() / "template.jpg";
    const fs::path plain = dir.path() / "plain.jpg";
    for (const fs::path &file : {tagged, plain})
        ASSERT_EQ(cvtest::Run({"convert", "-size", "32x24", "xc:#4080c0", file.string()}).exitCode, 0);
    ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-XMP-photoshop:City=Paris",
                           "-XMP-dc:Title=Summer party", tagged.string()})
                  .exitCode,
              0);
    // The catalogue takes the city off the file when it reads it again: a removable keyword.
    const std::uint32_t photoshop = CvDbs_GetRoot("http://ns.adobe.com/photoshop/1.0/");
    ASSERT_NE(photoshop, 0u);
    const std::uint32_t city = CvDbE_LookUpKeyword("City", photoshop, CV_LOOKUP_UNDER, 0, 0);
    ASSERT_NE(city, 0u);
    // The mark sits on the keyword's own record, not on this one image, so it is taken off again
    // at the end of the test.
    CvDbu_GetTS(city)->node_flags2 |= CV_NF2_REACQUIRE;

    for (UINT id : {1677u, 32781u})
        Widget(id)->show();
    bool typed = false;
    TypeIntoFileDialog(tagged, typed);
    QTest::mouseClick(Widget(32781), Qt::LeftButton);
    EXPECT_TRUE(typed);
    EXPECT_EQ(Utf8(view_->GetControl(1677)->GetWindowText()), tagged.string());
    const std::uint32_t image = CvDbE_SpecifyImageFilenameU(cvplat::Utf8ToUtf16(tagged.string()).c_str(), u'/', 1);
    ASSERT_NE(image, 0u) << "the catalogue holds the template";
    CV_KWLIST_STRUCT_T removables{0, 0, 1, nullptr, nullptr};
    CvDbE_GetAllRemovables(image, &removables, "test");
    // Exactly one removable keyword is expected: the title was written to the same file but
    // carries no such mark.
    ASSERT_EQ(removables.count, 1) << "the catalogue holds its keywords";
    EXPECT_EQ(removables.keys[0], city);
    CvMarkup_FreeKwList(&removables);
    ASSERT_NE(view_->m_xmpTemplate[0], nullptr);
    const std::string xmp = view_->m_xmpTemplate[0];
    // Both halves are needed. The missing city shows that the removable tag was left out, and the
    // title still there shows that the rest of the metadata was kept.
    EXPECT_EQ(xmp.find("City"), std::string::npos) << xmp;
    EXPECT_NE(xmp.find("Summer party"), std::string::npos) << xmp;

    // Reset because the first dialog left it true, which would hide a second dialog that never
    // appeared.
    typed = false;
    TypeIntoFileDialog(plain, typed);
    QTest::mouseClick(Widget(32781), Qt::LeftButton);
    EXPECT_TRUE(typed);
    // The first template must not linger: choosing a file without metadata replaces it with null.
    EXPECT_EQ(view_->m_xmpTemplate[0], nullptr) << "a file without XMP leaves the template empty";
    CvDbu_GetTS(city)->node_flags2 &= ~CV_NF2_REACQUIRE;
}

} // namespace
