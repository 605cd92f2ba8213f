// The TagSet Chooser in the running program over the shared tagging fixture's vocabularies: the list of
// sets as the settings file holds it, categories as tabs, the particulars dialog and its checks, creating,
// opening (plain, with Ctrl, closing), saving under a new name, editing particulars, removing with the file
// and the forum's search; the pane and the dialog grabbed to PNGs.
#include "controls/scroll_wnd.h"
#include "cvmarkup/memory.h"
#include "cvplatform/folders.h"
#include "cvplatform/utf.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_presentation.h"
#include "cvtest/gui.h"
#include "cvweb/cvweb.h"
#include "dialog_answer.h"
#include "document/cfg_keys.h"
#include "error_lists.h"
#include "library_fixture.h"
#include "menu_pick.h"
#include "running_frame.h"
#include "shell/corvane_app.h"
#include "shell/corvane_user_cfg.h"
#include "tagging/tabview.h"
#include "tagging/tag_set_dlg.h"
#include "tagging/tag_set_view.h"
#include "tagging_fixture.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_tree_view.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using desktest::TaggingData;

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

std::u16string U16(const fs::path &p) {
    return cvplat::Utf8ToUtf16(p.string());
}

// The value of the key's line in the settings file, as text.
std::string IniValue(const char *key) {
    const std::string text = cvtest::ReadFile(cvplat::UserDataFolder() / "cvdesk.ini");
    const std::string start = std::string("\n") + key + " ";
    const std::size_t at = text.find(start);
    if (at == std::string::npos)
        return "<none>";
    const std::size_t from = at + start.size();
    std::string value = text.substr(from, text.find('\n', from) - from);
    // The file quotes each value and ends its lines with CR LF.
    if (!value.empty() && value.back() == '\r')
        value.pop_back();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

// A header text, "<null>" for none.
std::string Text(const char16_t *text) {
    return text ? cvplat::Utf16ToUtf8(text) : "<null>";
}

std::string Sha1(const fs::path &file) {
    return cvtest::Run({"sha1sum", file.string()}).out.substr(0, 40);
}

// Fills the modal particulars dialog's fields that are given and presses its default button.
struct DialogInput {
    std::optional<QString> file, title, author, category;
};

class TagSetChooser : public desktest::TapRunningFrame {
protected:
    void SetUp() override {
        TapRunningFrame::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(g_UserCfg.Open(cvplat::UserDataFolder() / "cvdesk.ini"), 0);
        // The settings live on between the tests of the program: each starts with no sets listed.
        SetCfgText("TagSetList", u"");
        doc_.m_strTagSetList.clear();
        tap_ = &ShowTapPane(data_, dir_.path());
        if (HasFatalFailure())
            return;
        frame_.OnShowPane(kPaneTagSetChooser);
        view_ = doc_.m_pTagSetView;
        ASSERT_NE(view_, nullptr);
        FloatPaneAtSize(view_->GetWidget(), QSize(300, 420));
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            boxes_.emplace_back(cvplat::Utf16ToUtf8(std::u16string(text)));
            return IDOK;
        });
        // The sets the tests open: A holds Animals, B Colour, C Places.
        a_ = WriteSet("A.cvts", {data_.dog, data_.cat}, "Set A", "Places");
        b_ = WriteSet("B.cvts", {data_.red}, "Set B", "Music");
        c_ = WriteSet("C.cvts", {data_.paris}, "Set C", "Places");
        ClearTagSet();
    }
    void TearDown() override {
        cvgui::SetMessageBoxHook({});
        SetCfgText("TagSetList", u"");
        TapRunningFrame::TearDown();
    }

    CTagSetTabCtrl &Sets() { return view_->GetTagSets(); }
    CTreeCtrl &Tree() { return doc_.m_pActiveTreeView->m_TreeCtrl; }

    void ClearTagSet() {
        if (const HTREEITEM root = Tree().GetRootItem())
            CvDbu_ClearSubTree(&Tree(), root, 1, 1, 1, &doc_.m_pTagTreeView->m_tree, nullptr);
    }
    // A set file holding the keywords' nodes, with the particulars written as the program writes them.
    fs::path WriteSet(const std::string &name, std::vector<std::uint32_t> keywords, const std::string &title,
                      const std::string &category, const fs::path &folder = {}) {
        ClearTagSet();
        const HTREEITEM root = Tree().GetRootItem();
        for (std::uint32_t k : keywords)
            EXPECT_NE(CvDbE_PutTsInActiveTree(TaggingData::Node(k), root, nullptr, &Tree(), nullptr, 1, 0, 0,
                                              &doc_.m_AdditionalUserNames, 0, nullptr, "en", 0),
                      nullptr);
        const fs::path file = (folder.empty() ? dir_.path() : folder) / name;
        fs::create_directories(file.parent_path());
        EXPECT_EQ(doc_.SaveActiveTree(U16(file).c_str()), 0);
        std::string text = cvtest::ReadFile(file);
        const std::size_t at = text.find("<cv:activetree");
        EXPECT_NE(at, std::string::npos);
        std::string header = " cv:tsh_title='" + title + "'\n";
        if (!category.empty())
            header += " cv:tsh_category='" + category + "'\n";
        text.insert(at + std::string("<cv:activetree").size(), header);
        cvtest::WriteFile(file, text);
        return file;
    }
    // The names below the TagSet tree's root, depth first.
    std::vector<std::u16string> TagSetNames() {
        std::vector<std::u16string> names;
        const std::function<void(HTREEITEM)> walk = [&](HTREEITEM parent) {
            for (HTREEITEM item = Tree().GetChildItem(parent); item; item = Tree().GetNextSiblingItem(item)) {
                names.push_back(Tree().GetItemText(item));
                walk(item);
            }
        };
        if (const HTREEITEM root = Tree().GetRootItem())
            walk(root);
        return names;
    }
    bool Holds(const std::u16string &name) {
        const auto names = TagSetNames();
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    void List(const std::u16string &list) {
        doc_.m_strTagSetList = list;
        Sets().m_strFileList = list;
        Sets().LoadFileList();
    }
    // The in-use button of the path, or null.
    CTagSetButton *ButtonOf(const fs::path &file) {
        for (int i = 0; i < Sets().m_nButtonCount; ++i)
            if (CTagSetButton *b = Sets().GetButton(i); b->m_bInUse && b->m_strPath == U16(file))
                return b;
        return nullptr;
    }
    // Whether the pane enables the command, as its bar asks it.
    bool Enabled(UINT id) {
        QAction action;
        CCmdUI ui;
        ui.m_nID = id;
        ui.m_pAction = &action;
        ui.DoUpdate(view_, FALSE);
        return action.isEnabled();
    }
    int InUse() {
        int n = 0;
        for (int i = 0; i < Sets().m_nButtonCount; ++i)
            n += Sets().GetButton(i)->m_bInUse ? 1 : 0;
        return n;
    }
    std::vector<std::u16string> Tabs() {
        std::vector<std::u16string> tabs;
        for (int i = 0; i < Sets().GetItemCount(); ++i)
            tabs.push_back(Sets().GetTabText(i));
        return tabs;
    }
    // A click on the real button, with the keys held; its press arrives as a posted message.
    void Press(CTagSetButton *button, Qt::KeyboardModifiers mods = {}) {
        ASSERT_NE(button, nullptr);
        QWidget *w = button->GetWidget();
        ASSERT_TRUE(cvtest::SpinUntil([w] { return w->isVisible(); }));
        desktest::Hover(w, w->rect().center());
        QTest::mouseClick(w, Qt::LeftButton, mods, w->rect().center());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Fills the particulars dialog once it is open and presses OK; when it stays open (it refused), Cancel.
    static void AnswerDialog(DialogInput input) {
        desktest::WhenModal([input](QWidget *modal) {
            const auto edit = [modal](int id) {
                return qobject_cast<QLineEdit *>(cvgui::FindControl(modal, static_cast<UINT>(id)));
            };
            if (input.file)
                edit(CTagSetDlg::IDC_FILE)->setText(*input.file);
            if (input.title)
                edit(CTagSetDlg::IDC_TITLE)->setText(*input.title);
            if (input.author)
                edit(CTagSetDlg::IDC_AUTHOR)->setText(*input.author);
            if (input.category) {
                auto *combo = qobject_cast<QComboBox *>(cvgui::FindControl(modal, CTagSetDlg::IDC_CATEGORY));
                combo->setCurrentIndex(combo->findText(*input.category));
            }
            QTest::mouseClick(qobject_cast<QPushButton *>(cvgui::FindControl(modal, IDOK)), Qt::LeftButton);
            if (QApplication::activeModalWidget() == modal)
                QTest::mouseClick(qobject_cast<QPushButton *>(cvgui::FindControl(modal, IDCANCEL)), Qt::LeftButton);
        });
    }

    cvtest::TempDir dir_{"tag_sets"};
    TaggingData data_;
    CTabView *tap_ = nullptr;
    CTagSetView *view_ = nullptr;
    std::vector<std::string> boxes_;
    fs::path a_, b_, c_;
};

// --- The list and its categories ----------------------------------------------------------------------------

TEST_F(TagSetChooser, TheListReadsAndWritesTheSettingsLineAndCategoriesMakeTabs) {
    // Empty entries and the closing separator give no buttons; listing reads only the particulars.
    List(U16(a_) + u";;" + U16(b_) + u";");
    EXPECT_EQ(InUse(), 2);
    EXPECT_NE(ButtonOf(a_), nullptr);
    EXPECT_NE(ButtonOf(b_), nullptr);
    EXPECT_EQ(TagSetNames(), std::vector<std::u16string>{});

    // Removing the second of two leaves the first with its separator, in the settings file too.
    List(U16(a_) + u";" + U16(b_));
    Sets().DeleteTagSetFile(ButtonOf(b_)->m_nIndex, FALSE);
    EXPECT_EQ(IniValue("TagSetList"), a_.string() + ";");
    EXPECT_EQ(ButtonOf(b_), nullptr);
    EXPECT_TRUE(fs::exists(b_));

    // A path that is only the end of a listed path is not listed: importing it lists both.
    const fs::path shorter = WriteSet("b.cvts", {data_.owl}, "Shorter", "", dir_.path() / "x");
    const fs::path deeper =
        WriteSet("b.cvts", {data_.blue}, "Deeper", "", dir_.path() / "t" / shorter.parent_path().relative_path());
    ASSERT_NE(deeper.string().find(shorter.string()), std::string::npos);
    ClearTagSet();
    List(U16(deeper));
    ASSERT_TRUE(Sets().ImportTagSetFile(U16(shorter)));
    EXPECT_EQ(IniValue("TagSetList"), deeper.string() + ";" + shorter.string());

    // A path with the separator in it would read back as two entries: it is refused with a message.
    const fs::path split = WriteSet("one;two.cvts", {data_.red}, "Split", "");
    ClearTagSet();
    boxes_.clear();
    Sets().ImportTagSetFile(U16(split));
    EXPECT_EQ(IniValue("TagSetList"), deeper.string() + ";" + shorter.string());
    EXPECT_EQ(boxes_.size(), 1u);

    // Categories are compared as they are written; "All" is the first tab already.
    const fs::path upper = WriteSet("upper.cvts", {data_.red}, "U", "Travel");
    const fs::path lower = WriteSet("lower.cvts", {data_.red}, "L", "travel");
    const fs::path all = WriteSet("all.cvts", {data_.red}, "E", "All");
    List(U16(upper) + u";" + U16(lower) + u";" + U16(all));
    EXPECT_EQ(Tabs(), (std::vector<std::u16string>{u"All", u"Places", u"Music", u"Travel", u"travel"}));
}

// --- The particulars dialog ---------------------------------------------------------------------------------

TEST_F(TagSetChooser, TheDialogCompletesChecksAndCreatesTheFileWithoutTouchingAnExistingOne) {
    const fs::path existing = dir_.path() / "Existing.cvts";
    cvtest::WriteFile(existing, "<xml>kept</xml>");
    const std::string before = Sha1(existing);
    struct Case {
        const char *name;
        int mode;
        QString typed;
        INT_PTR result;
        std::string path; // after OK
        const char *box;  // a message shown instead
        int questions;    // overwrite questions
    };
    const std::string tmp = dir_.path().string();
    const Case cases[] = {
        {"no extension", CTagSetDlg::kCreateEmpty, QString::fromStdString(tmp + "/Birds"), IDOK, tmp + "/Birds.cvts",
         nullptr, 0},
        {"capital extension", CTagSetDlg::kCreateEmpty, QString::fromStdString(tmp + "/X.CVTS"), IDOK, tmp + "/X.CVTS",
         nullptr, 0},
        {"other extension", CTagSetDlg::kCreateEmpty, QString::fromStdString(tmp + "/Y.txt"), IDOK, tmp + "/Y.txt.cvts",
         nullptr, 0},
        {"relative", CTagSetDlg::kCreateEmpty, "Birds", IDCANCEL, "", "Please provide a full path name to the file", 0},
        {"existing", CTagSetDlg::kCreateEmpty, QString::fromStdString(existing.string()), IDOK, existing.string(),
         nullptr, 1},
        {"save as keeps the name", CTagSetDlg::kSaveAs, QString::fromStdString(tmp + "/Plain"), IDOK, tmp + "/Plain",
         nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        CV_TAGSET_HEADER_T header{};
        CTagSetDlg dlg(c.mode);
        dlg.m_pHeader = &header;
        desktest::DialogAnswer overwrite(IDOK);
        AnswerDialog({c.typed, QStringLiteral("Birds"), std::nullopt, std::nullopt});
        EXPECT_EQ(dlg.DoModal(), c.result);
        EXPECT_EQ(overwrite.seen, c.questions);
        if (c.box) {
            ASSERT_EQ(boxes_.size(), 1u);
            EXPECT_EQ(boxes_[0], c.box);
        } else {
            EXPECT_TRUE(boxes_.empty());
            EXPECT_EQ(cvplat::Utf16ToUtf8(dlg.m_strPath), c.path);
            EXPECT_TRUE(fs::is_regular_file(c.path));
            EXPECT_EQ(Text(header.texts[0]), "Birds");
        }
        CTagSetTabCtrl::FreeHeader(&header);
    }
    EXPECT_EQ(fs::file_size(dir_.path() / "Birds.cvts"), 0u);
    EXPECT_EQ(Sha1(existing), before);
    EXPECT_FALSE(fs::exists(dir_.path() / "Birds"));
}

TEST_F(TagSetChooser, EditingParticularsKeepsWhatNamesThePublishedSetAndANewFileDropsIt) {
    for (int mode : {CTagSetDlg::kEditSet, CTagSetDlg::kCreateEmpty}) {
        SCOPED_TRACE(mode);
        CV_TAGSET_HEADER_T header{};
        const auto text = [](const char16_t *s) {
            auto *t = static_cast<char16_t *>(CvMarkup_CallocN(std::char_traits<char16_t>::length(s) + 1, 2, "test"));
            std::char_traits<char16_t>::copy(t, s, std::char_traits<char16_t>::length(s));
            return t;
        };
        header.texts[0] = text(u"Old title");
        header.texts[4] = text(u"https://example.test/sets/a");
        header.texts[6] = text(u"0123abcd");
        header.texts[7] = text(u"Places.Co");
        CTagSetDlg dlg(mode);
        dlg.m_pHeader = &header;
        dlg.m_strPath = U16(a_);
        // The category is only the start of a label: the label is selected, and OK keeps the full label.
        AnswerDialog({std::nullopt, QStringLiteral("New title"), std::nullopt, std::nullopt});
        desktest::DialogAnswer overwrite(IDOK);
        ASSERT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(Text(header.texts[0]), "New title");
        EXPECT_EQ(Text(header.texts[7]), "Places.Countries.Cities");
        if (mode == CTagSetDlg::kEditSet) {
            EXPECT_EQ(Text(header.texts[4]), "https://example.test/sets/a");
            EXPECT_EQ(Text(header.texts[6]), "0123abcd");
        } else {
            EXPECT_EQ(Text(header.texts[4]), "<null>");
            EXPECT_EQ(Text(header.texts[6]), "<null>");
        }
        CTagSetTabCtrl::FreeHeader(&header);
    }
}

// --- Creating, opening, saving ------------------------------------------------------------------------------

TEST_F(TagSetChooser, CreateEmptyWritesTheParticularsIntoANewListedSet) {
    const fs::path birds = dir_.path() / "Birds.cvts";
    AnswerDialog({QString::fromStdString((dir_.path() / "Birds").string()), QStringLiteral("Birds"),
                  QStringLiteral("Test Author"), QStringLiteral("Places")});
    view_->OnCreateEmptyTagSet();
    ASSERT_TRUE(fs::exists(birds));
    EXPECT_TRUE(TagSetNames().empty());
    EXPECT_EQ(cvtest::Run({"xmllint", "--noout", birds.string()}).exitCode, 0) << cvtest::ReadFile(birds);
    CV_TAGSET_HEADER_T header{};
    CV_ERROR_STRUCT_T errors{};
    EXPECT_EQ(doc_.LoadTagSetFile(U16(birds).c_str(), 0, &header, &errors), 1);
    CvDbu_FreeErrorList(&errors);
    EXPECT_EQ(Text(header.texts[0]), "Birds");
    EXPECT_EQ(Text(header.texts[1]), "Test Author");
    EXPECT_EQ(Text(header.texts[7]), "Places");
    CTagSetTabCtrl::FreeHeader(&header);
    CTagSetButton *button = ButtonOf(birds);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->m_strCaption, u"Birds");
    EXPECT_EQ(IniValue("TagSetList"), birds.string());
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(TagSetChooser, PressesOpenAddAndCloseSetsAndAskBeforeUnsavedChangesGo) {
    List(U16(a_) + u";" + U16(b_) + u";" + U16(c_));
    Press(ButtonOf(a_));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return Holds(u"Dog"); }));
    EXPECT_EQ(doc_.m_strActiveTreePath, U16(a_));
    EXPECT_EQ(tap_->m_tabs.GetItemText(0), u"Animals") << "the TAP draws its tabs from the set";

    // Ctrl adds B: both are open, and the TagSet tree is no longer one file.
    Press(ButtonOf(b_), Qt::ControlModifier);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return Holds(u"Red"); }));
    EXPECT_TRUE(Holds(u"Dog"));
    EXPECT_EQ(doc_.m_strActiveTreePath, u"");
    EXPECT_EQ(Sets().m_nSelectedCount, 2);
    // Editing would write both sets' nodes into one file: the command and the menu item are grayed.
    EXPECT_FALSE(Enabled(CTagSetView::ID_EDIT_TAGSET_PROPERTIES));
    {
        desktest::MenuPick pick(CTagSetView::ID_EDIT_SET_PROPERTIES);
        pick.trigger = false;
        Sets().m_nMenuButton = -1;
        view_->SendMessage(CTagSetTabCtrl::RightClickMessage(), static_cast<WPARAM>(ButtonOf(b_)->m_nIndex), 0);
        EXPECT_TRUE(pick.found);
        EXPECT_FALSE(pick.enabled);
    }

    // A press on the open A closes it and loads B again alone.
    Press(ButtonOf(a_));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return !Holds(u"Dog"); }));
    EXPECT_TRUE(Holds(u"Red"));
    EXPECT_EQ(Sets().m_nSelectedCount, 1);
    EXPECT_TRUE(Enabled(CTagSetView::ID_EDIT_TAGSET_PROPERTIES));

    // From B's own menu its particulars are edited, and B's file keeps B's nodes.
    {
        desktest::MenuPick pick(CTagSetView::ID_EDIT_SET_PROPERTIES);
        AnswerDialog({std::nullopt, QStringLiteral("Set B renamed"), std::nullopt, std::nullopt});
        view_->SendMessage(CTagSetTabCtrl::RightClickMessage(), static_cast<WPARAM>(ButtonOf(b_)->m_nIndex), 0);
        EXPECT_TRUE(pick.enabled);
        // The picked command arrives once the menu has gone.
        EXPECT_TRUE(cvtest::SpinUntil([&] { return cvtest::ReadFile(b_).find("Set B renamed") != std::string::npos; }));
    }
    const std::string bText = cvtest::ReadFile(b_);
    EXPECT_NE(bText.find("Set B renamed"), std::string::npos) << bText;
    EXPECT_NE(bText.find("Red"), std::string::npos) << bText;
    EXPECT_EQ(bText.find("Dog"), std::string::npos) << bText;

    // A plain press on C while A, opened alone, has unsaved changes asks first.
    Press(ButtonOf(a_));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_strActiveTreePath == U16(a_); }));
    EXPECT_FALSE(Holds(u"Red"));
    CvDb_SetWasActiveTreeChanged();
    desktest::DialogAnswer question(IDCANCEL);
    Press(ButtonOf(c_));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return Holds(u"Paris"); }));
    EXPECT_EQ(question.seen, 1);
    EXPECT_EQ(question.title, u"Save Changes");
    EXPECT_EQ(doc_.m_strActiveTreePath, U16(c_));

    // Activating the current set again reads it into the TagSet tree afresh.
    ClearTagSet();
    CvDb_ResetWasActiveTreeChanged();
    view_->ActivateTagSet();
    EXPECT_TRUE(Holds(u"Paris"));

    // Closing the only open set empties the TagSet tree; its file keeps its nodes through the next save.
    Press(ButtonOf(c_));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return !Holds(u"Paris"); }));
    doc_.SaveActiveTagSet();
    EXPECT_NE(cvtest::ReadFile(c_).find("Paris"), std::string::npos) << cvtest::ReadFile(c_);
}

TEST_F(TagSetChooser, FilesOpenedThroughTheDocumentShowTheirButtonOrReleaseIt) {
    doc_.CvFileOpen(U16(b_), U16(b_));
    ASSERT_NE(ButtonOf(b_), nullptr);
    EXPECT_TRUE(ButtonOf(b_)->GetToggleState());
    EXPECT_TRUE(Holds(u"Red"));
    EXPECT_EQ(doc_.m_strActiveTreePath, U16(b_));

    const fs::path broken = dir_.path() / "Broken.cvts";
    cvtest::WriteFile(broken, "<xml><cv:activetree><cut");
    desktest::ErrorLists errors;
    doc_.CvFileOpen(U16(broken), U16(broken));
    EXPECT_EQ(ButtonOf(broken), nullptr);
    EXPECT_TRUE(cvtest::SpinUntil([&] { return !errors.shown.empty(); })) << "the read's errors are shown";
    EXPECT_TRUE(Holds(u"Red")) << "the open set stays";
}

TEST_F(TagSetChooser, RemovingWithTheFileTrashesOnlyARegularSetFileAfterTheQuestion) {
    const fs::path sets = sandbox_.Path() / "sets";
    const fs::path target = WriteSet("target.cvts", {data_.red}, "Target", "", sets / "elsewhere");
    fs::create_symlink(target, sets / "link.cvts");
    const fs::path other = WriteSet("notes.txt", {data_.red}, "Other", "", sets);
    const fs::path regular = WriteSet("regular.cvts", {data_.red}, "Regular", "", sets);
    ClearTagSet();
    struct Case {
        fs::path listed;
        bool gone;
    };
    for (const Case &c : {Case{sets / "link.cvts", false}, Case{other, false}, Case{regular, true}}) {
        SCOPED_TRACE(c.listed.string());
        List(U16(c.listed));
        CTagSetButton *button = ButtonOf(c.listed);
        ASSERT_NE(button, nullptr);
        desktest::DialogAnswer question(IDOK);
        Sets().m_nMenuButton = button->m_nIndex;
        view_->OnRemoveAndDelete();
        EXPECT_EQ(IniValue("TagSetList"), "");
        EXPECT_EQ(question.seen, c.gone ? 1 : 0);
        EXPECT_EQ(fs::exists(fs::symlink_status(c.listed)), !c.gone);
    }
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(fs::exists(sandbox_.Path() / "data" / "Trash" / "info" / "regular.cvts.trashinfo"));
}

TEST_F(TagSetChooser, TheOnlineSearchOpensTheForumsSearchPage) {
    const std::string saved = CCvWebApp::GetForumBaseUrl();
    CCvWebApp::SetForumBaseUrl("https://forum.example.test/board/");
    std::vector<std::u16string> opened;
    CCorvaneDoc::SetUrlOpener([&](const std::u16string &address) {
        opened.push_back(address);
        return true;
    });
    view_->OnSearchTagSetsOnline();
    CCorvaneDoc::SetUrlOpener({});
    CCvWebApp::SetForumBaseUrl(saved);
    EXPECT_EQ(opened, std::vector<std::u16string>{u"https://forum.example.test/forum/search.php?"});
}

// --- The main path, seen -------------------------------------------------------------------------------------

TEST_F(TagSetChooser, ASetClickedFillsTheTapAndSaveAsListsItsNewFile) {
    const fs::path longer = WriteSet("D.cvts", {data_.owl}, "A set whose title is far too long for the pane", "Music");
    const fs::path fifth = WriteSet("E.cvts", {data_.blue}, "Set E", "");
    ClearTagSet();
    List(U16(a_) + u";" + U16(b_) + u";" + U16(c_) + u";" + U16(longer) + u";" + U16(fifth));
    EXPECT_EQ(Tabs(), (std::vector<std::u16string>{u"All", u"Places", u"Music"}));
    Press(ButtonOf(a_));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return Holds(u"Dog"); }));
    EXPECT_EQ(tap_->m_tabs.GetItemText(0), u"Animals");
    EXPECT_TRUE(ButtonOf(a_)->GetToggleState());
    const std::u16string cut = ButtonOf(longer)->GetWindowText();
    EXPECT_TRUE(cut.ends_with(u"...")) << cvplat::Utf16ToUtf8(cut);
    fs::create_directories(kArtefacts);
    // The pane with its bar, as the floating dock shows it.
    QWidget *pane = view_->GetWidget();
    while (pane->parentWidget() && !qobject_cast<QDockWidget *>(pane))
        pane = pane->parentWidget();
    EXPECT_TRUE(pane->grab().save(QString::fromStdString((kArtefacts / "tag_set_chooser.png").string())));

    // The dialog as Create Empty opens it, grabbed and cancelled.
    desktest::WhenModal([&](QWidget *modal) {
        EXPECT_EQ(modal->windowTitle(), QStringLiteral("Create a New Empty TagSet"));
        const QString proposed = qobject_cast<QLineEdit *>(cvgui::FindControl(modal, CTagSetDlg::IDC_FILE))->text();
        EXPECT_TRUE(proposed.endsWith(QStringLiteral(".cvts"))) << proposed.toStdString();
        EXPECT_FALSE(QFileInfo::exists(proposed)) << proposed.toStdString();
        EXPECT_TRUE(modal->grab().save(QString::fromStdString((kArtefacts / "tag_set_dialog.png").string())));
        QTest::mouseClick(qobject_cast<QPushButton *>(cvgui::FindControl(modal, IDCANCEL)), Qt::LeftButton);
    });
    view_->OnCreateEmptyTagSet();

    const fs::path saved = dir_.path() / "Saved.cvts";
    desktest::WhenModal([&](QWidget *modal) {
        auto *file = qobject_cast<QLineEdit *>(cvgui::FindControl(modal, CTagSetDlg::IDC_FILE));
        file->clear();
        QTest::keyClicks(file, QString::fromStdString(saved.string()));
        auto *title = qobject_cast<QLineEdit *>(cvgui::FindControl(modal, CTagSetDlg::IDC_TITLE));
        title->clear();
        QTest::keyClicks(title, QStringLiteral("Saved Animals"));
        QTest::mouseClick(qobject_cast<QPushButton *>(cvgui::FindControl(modal, IDOK)), Qt::LeftButton);
    });
    view_->OnSaveTagSetAs();
    EXPECT_EQ(cvtest::Run({"xmllint", "--noout", saved.string()}).exitCode, 0);
    const std::string text = cvtest::ReadFile(saved);
    EXPECT_NE(text.find("Saved Animals"), std::string::npos) << text;
    EXPECT_NE(text.find("Dog"), std::string::npos) << text;
    EXPECT_NE(IniValue("TagSetList").find(saved.string()), std::string::npos) << IniValue("TagSetList");
    EXPECT_EQ(doc_.m_strActiveTreePath, U16(saved));
    EXPECT_TRUE(boxes_.empty());
}

} // namespace
