// The Search pane's saved searches in the running program: saving the current search as a signed file,
// opening it alone or added to the current search, importing, editing particulars and failures, over a
// catalogue of three pictures (one tagged Dog, one Cat, one neither) and the pets vocabulary.
#include "metadata/whack_search_view.h"
#include "running_frame.h"

#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/folders.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/controls.h"
#include "cvstore/images.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/search_context.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/xml_reader.h"
#include "document/catalogue_text.h"
#include "document/cfg_keys.h"
#include "error_lists.h"
#include "file_dialog_typing.h"
#include "library_fixture.h"
#include "menu_pick.h"
#include "shell/corvane_user_cfg.h"
#include "tagging/tag_set_dlg.h"

#include "cvtest/support.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the Search pane inside a real frame over a small catalogue and checks each saved search
// from several sides. Tests choose tags into sections, save through the particulars dialog and
// reopen the file by pressing its button. The result is compared through the section buttons
// shown, the status bits in the document's search context and the file list handed to the
// thumbnail strip. Files are also read back into a separate context, so that what was written is
// judged apart from what the pane shows. Modal helpers must be armed before the click that opens
// their dialog, since that click returns only when the dialog closes.
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

// Stands in for the thumbnail strip and only records the file list of each load, so no picture is
// opened. A search that finds nothing still counts as a load when it passes an empty list.
class Strip : public CThumbsListCtrl {
public:
    void LoadFromFileList(std::unique_ptr<CThumbListDesc> desc) override { loads.push_back(desc->m_files); }
    std::vector<std::vector<std::u16string>> loads;
};

// Builds one vocabulary element, with nested ones passed ready-made as inner. Nothing is escaped,
// so names must not contain quotes or markup characters.
std::string Element(const char *name, const char *type, const std::string &inner = {}) {
    return std::string("<cv:element cv:element_name='") + name + "' cvncs:buttontype='" + type + "'>" + inner +
           "</cv:element>";
}

std::u16string U16(const fs::path &p) {
    return cvplat::Utf8ToUtf16(p.string());
}

// What the sections show: each in-use section button's section and caption.
using Sections = std::multiset<std::pair<int, std::u16string>>;

class SavedSearches : public desktest::RunningFrame {
protected:
    // Builds the catalogue first and shows the pane last, so that the view finds the vocabulary
    // and pictures in place. The base set-up comes before everything, as it starts the frame and
    // document used here.
    void SetUp() override {
        RunningFrame::SetUp();
        ASSERT_TRUE(dir_.ok());
        ASSERT_EQ(g_UserCfg.Open(cvplat::UserDataFolder() / "cvdesk.ini"), 0);
        // Replaces the strip before any search runs, so every result list lands in strip_.loads.
        doc_.m_pThumbsList = &strip_;
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            boxes_.emplace_back(text);
            return IDOK;
        });
        LoadPets();
        // Dog and Cat are looked up below Animals, not below the root, because the vocabulary
        // nests them there.
        const uint32_t animals = CvDbE_LookUpKeyword("Animals", root_, 0, 0, 1);
        dog_ = CvDbE_LookUpKeyword("Dog", animals, 0, 0, 1);
        cat_ = CvDbE_LookUpKeyword("Cat", animals, 0, 0, 1);
        ASSERT_NE(dog_, 0u);
        ASSERT_NE(cat_, 0u);
        const uint32_t taken = CvDbE_LookUpKeyword(
            "DateTimeOriginal", CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv"), 0, 0, 1);
        const uint32_t created =
            CvDbE_LookUpKeyword("ctime", CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv"), 0, 0, 1);
        ASSERT_NE(taken, 0u);
        ASSERT_NE(created, 0u);
        description_ = CvDbE_LookUpKeyword("ImageDescription",
                                           CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/tiff_01_001.cvtv"), 0, 0, 1);
        ASSERT_NE(description_, 0u);
        // A keyword of 0 marks the picture that gets neither tag; it must stay out of any search
        // for Dog or Cat.
        const std::pair<const char *, uint32_t> pictures[] = {{"dog.jpg", dog_}, {"cat.jpg", cat_}, {"none.jpg", 0}};
        for (auto [name, keyword] : pictures) {
            // Registers only a name in the catalogue; no image file is written to the folder.
            const uint32_t image = CvDbE_SpecifyImageFilenameA(dir_.path().c_str(), name, '/', 0);
            CV_TAGS_T tags{};
            CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
            if (keyword)
                CvMarkup_AugmentTags(&tags, keyword, 0, 0, 0);
            if (keyword == dog_) {
                // 5000 times a and then one b, 5001 characters in all. A pattern such as (a+)+$
                // can split the run of a's in a huge number of ways and fails each time at the b,
                // which the test of the failing pattern relies on.
                const std::string text = std::string(5000, 'a') + "b";
                // One byte more than the text: copy writes no terminator, and the zeroed
                // allocation supplies it.
                auto *value = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(text.size() + 1), 1, "test"));
                text.copy(value, text.size());
                // The pointer travels as an integer in the tag's value. It is not freed separately
                // here; the tags are released as a whole after the picture has been stored.
                CvMarkup_AugmentTags(&tags, description_, 0, reinterpret_cast<uintptr_t>(value), 0);
            }
            // All pictures get the same value for both times, so the dates cannot tell them apart
            // in a search.
            CvMarkup_AugmentTags(&tags, taken, 0, 1600000000, 0);
            CvMarkup_AugmentTags(&tags, created, 0, 1600000000, 0);
            ASSERT_EQ(CvDbE_MoveImage(image, 0, &tags), 0);
            CvMarkup_ReleaseTags(&tags);
        }
        // New saved searches are proposed in their own folder.
        fs::create_directories(dir_.path() / "searches");
        doc_.SetAttractorPath(CSavedSearch::kSavedSearchAttractor, U16(dir_.path() / "searches").c_str());

        frame_.OnShowPane(kPaneSearch);
        // The view is not assumed to be there as soon as the pane is shown; events are processed
        // until the document points to it.
        ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pWhackSearchView != nullptr; }));
        view_ = doc_.m_pWhackSearchView;
        // Gives the pane a fixed size, so its buttons have room to be visible and pressed and the
        // grabbed images come out alike.
        FloatPaneAtSize(view_->GetWidget(), QSize(360, 760));
        view_->SwitchMode(CWhackSearchView::kModeTagButtons);
        view_->GetAdvancedSearch().RefreshSearch();
        if (CXTPTaskPanelGroup *group = view_->GetTaskPanel().FindGroup(1))
            group->SetExpanded(TRUE);
        QCoreApplication::processEvents();
    }
    // Undoes the set-up roughly in reverse. The hook goes first because it captures this fixture,
    // and the base comes last because it destroys the frame.
    void TearDown() override {
        cvgui::SetMessageBoxHook({});
        // Emptied so that files from this test's temporary folder are not listed by the next one.
        SetCfgText("SavedSearchList", u"");
        CvDb_DestroySearchContext(doc_.m_pSearchContext);
        // Cleared together with the destruction, so that nothing running during the frame's
        // shutdown follows a dead pointer.
        doc_.m_pSearchContext = nullptr;
        RunningFrame::TearDown();
    }
    // Loads a vocabulary of one tab, Animals, holding the buttons Dog and Cat, from a string made
    // here. The same URI is written into the text and used afterwards to find the root, so the two
    // must not diverge.
    void LoadPets() {
        char uri[300] = {};
        CvMarkup_MakeUri("john", "pets", 1, 0, uri, sizeof uri, 0);
        const std::string cv = CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv";
        const std::string ncs = CV_VOCABULARY_BASE "/c/v/in/cvinc/cvncs_01_001.cvtv";
        std::string vocabulary = "<?xml version='1.0' encoding='UTF-8'?>\n<xml xmlns:cv='" + cv + "' xmlns:cvncs='" +
                                 ncs + "'>\n<cv:namespace cv:prefix='pets' cv:uri='" + uri +
                                 "' cv:compartment='cvmd'>" +
                                 Element("Animals", "tab", Element("Dog", "button") + Element("Cat", "button")) +
                                 "</cv:namespace>\n</xml>\n";
        CV_ERROR_STRUCT_T errors{};
        ASSERT_GT(CvDbE_ProcessXMLString(vocabulary.data(), nullptr, nullptr, 0, 3, u"pets", 0, 0, 0, &errors, nullptr,
                                         0, 0, 0, 0, 0, nullptr, "en", nullptr, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0, nullptr, 0, nullptr, 0),
                  0);
        // The error list is released even after a successful load.
        CvDbu_FreeErrorList(&errors);
        root_ = CvDbs_GetRoot(uri);
    }

    CSavedSearch &Saved() { return view_->GetSavedSearch(); }
    CTagSetTabCtrl &Tabs() { return Saved().GetTabs(); }
    // Chooses the tag into the section of the tag-button search, as a press on its palette button does.
    void Choose(uint32_t keyword, int section) {
        char16_t *name = CvDbE_GetFriendlyName(keyword, "en", 0, "test", nullptr, 0);
        const std::u16string caption = name ? name : u"";
        // The name was allocated for the caller, so it is freed once the caption holds a copy. A
        // tag without a name gets an empty caption.
        CvMarkupFree(name);
        view_->GetSearchWhack().AddSearchButton(reinterpret_cast<LPARAM>(CvDbu_GetTS(keyword)), caption.c_str(),
                                                section, 0, 1, 0, 0, 0, 0, nullptr);
    }
    // Text for failure messages, such as "2:Dog 3:Cat ", sorted by section and then caption.
    std::string Describe() const {
        std::string text;
        for (const auto &[section, caption] : Shown())
            text += std::to_string(section) + ":" + cvplat::Utf16ToUtf8(caption) + " ";
        return text;
    }
    Sections Shown() const {
        Sections shown;
        for (CSearchButton *button : view_->GetSearchWhack().GetSectionButtons())
            shown.emplace(button->m_nSection, button->GetWindowText());
        return shown;
    }
    // Gives 0 when there is no context, no status array or the keyword lies beyond the array, so
    // callers need no checks of their own. The mask keeps bits 0 to 3 and bit 9, so other bits do
    // not disturb comparisons: 0x21F and 0x20F both give 0x20F.
    uint32_t Status(uint32_t keyword) const {
        const SearchContext *c = doc_.m_pSearchContext;
        return c && c->status && keyword < c->keyword_count ? c->status[keyword] & 0x20F : 0;
    }
    // The newest list, sorted so that the strip's order does not matter. An empty result can mean
    // either that nothing was loaded or that the last search found nothing.
    std::vector<std::u16string> LastStrip() const {
        std::vector<std::u16string> files = strip_.loads.empty() ? std::vector<std::u16string>{} : strip_.loads.back();
        std::sort(files.begin(), files.end());
        return files;
    }
    // Presses "Save Current Search" and fills the particulars dialog with the title (and the first category
    // when asked); the path the dialog proposed comes back.
    std::u16string SaveCurrent(const QString &title, bool category = false) {
        std::u16string proposed;
        // Armed before the click below. The references into this function stay valid because the
        // click returns only after the dialog has closed.
        desktest::WhenModal([&, title, category](QWidget *modal) {
            auto *file = qobject_cast<QLineEdit *>(cvgui::FindControl(modal, CTagSetDlg::IDC_FILE));
            proposed = file ? file->text().toStdU16String() : u"";
            QTest::keyClicks(qobject_cast<QLineEdit *>(cvgui::FindControl(modal, CTagSetDlg::IDC_TITLE)), title);
            if (category)
                qobject_cast<QComboBox *>(cvgui::FindControl(modal, CTagSetDlg::IDC_CATEGORY))->setCurrentIndex(0);
            QTest::mouseClick(qobject_cast<QPushButton *>(cvgui::FindControl(modal, IDOK)), Qt::LeftButton);
        });
        QTest::mouseClick(qobject_cast<QPushButton *>(Saved().GetDlgItemWidget(CSavedSearch::kSaveId)), Qt::LeftButton);
        return proposed;
    }
    // Searches the slots in use for the file's path and gives null while it is not listed, so
    // tests can poll it until a new button appears.
    CTagSetButton *ButtonOf(const fs::path &path) {
        for (int i = 0; i < Tabs().m_nButtonCount; ++i)
            if (CTagSetButton *b = Tabs().GetButton(i); b->m_bInUse && b->m_strPath == U16(path))
                return b;
        return nullptr;
    }
    void Press(CTagSetButton *button, Qt::KeyboardModifiers mods = {}) {
        ASSERT_NE(button, nullptr);
        QWidget *w = button->GetWidget();
        // A button just added may not be laid out yet, and a click on a hidden widget would be
        // lost.
        ASSERT_TRUE(cvtest::SpinUntil([w] { return w->isVisible(); }));
        // The pointer comes to rest on the button first, as the user's does.
        QMouseEvent move(QEvent::MouseMove, QPointF(w->rect().center()), QPointF(w->mapToGlobal(w->rect().center())),
                         Qt::NoButton, Qt::NoButton, mods);
        // Sent straight to the widget with the same modifiers as the click, so hover handling has
        // run before the press.
        QApplication::sendEvent(w, &move);
        QTest::mouseClick(w, Qt::LeftButton, mods, w->rect().center());
    }
    static std::string Lint(const fs::path &file) {
        // The parser reports to standard error, which is joined to the output so that a failed
        // comparison with the empty string prints the reason.
        const cvtest::RunResult lint = cvtest::Run({"xmllint", "--noout", file.string()}, cvtest::Stderr::Join);
        return lint.exitCode == 0 ? std::string() : lint.out + " (exit " + std::to_string(lint.exitCode) + ")";
    }
    // Reads the file's particulars and terms into a context of the test's, as a receiving program would.
    int ReadBack(const fs::path &file, SearchContext *&into, std::u16string *title = nullptr) {
        SearchContext *kept = doc_.m_pSearchContext;
        doc_.m_pSearchContext = into;
        CV_TAGSET_HEADER_T header{};
        const int read = doc_.LoadTagSetXml(U16(file).c_str(), 1, &header);
        into = doc_.m_pSearchContext;
        doc_.m_pSearchContext = kept;
        // The title is copied out before the header's texts are freed.
        if (title)
            *title = header.texts[0] ? header.texts[0] : u"";
        CTagSetTabCtrl::FreeHeader(&header);
        return read;
    }

    cvtest::TempDir dir_{"saved_searches"};
    // Destroyed before the base's document and frame, so the base TearDown has to clear the
    // document's pointer to the strip first.
    Strip strip_;
    CWhackSearchView *view_ = nullptr;
    uint32_t root_ = 0, dog_ = 0, cat_ = 0, description_ = 0;
    std::vector<std::u16string> boxes_;
};

TEST_F(SavedSearches, SavedSearchComesBackAloneOrAddedAndShowsOnCategoryTabs) {
    Choose(dog_, 2);
    Choose(cat_, 2);
    // Choosing does not search, so the search is run here to fill the strip and settle the status
    // bits recorded next.
    view_->GetAdvancedSearch().RefreshSearch();
    const Sections sections = Shown();
    ASSERT_EQ(sections.size(), 2u);
    // Taken before saving; the files read back and the reopened search are both measured against
    // these values.
    const uint32_t dogStatus = Status(dog_), catStatus = Status(cat_);
    ASSERT_NE(dogStatus, 0u);
    const std::vector<std::u16string> found = LastStrip();
    ASSERT_EQ(found.size(), 2u) << "dog.jpg and cat.jpg";

    const fs::path first = dir_.path() / "searches" / "untitled.cvsq";
    EXPECT_EQ(SaveCurrent(QStringLiteral("Pets")), U16(first));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return ButtonOf(first) != nullptr; }));
    EXPECT_EQ(Lint(first), "");
    const std::string text = cvtest::ReadFile(first);
    // Looks only for the presence of the authenticator attribute; its value is not checked here.
    EXPECT_NE(text.find("cvncs:plain_authenticator='"), std::string::npos) << text;
    EXPECT_EQ(ButtonOf(first)->m_strCaption, u"Pets");

    // The second save proposes the next free name; it takes a category, which gets its tab.
    const fs::path second = dir_.path() / "searches" / "untitled_1.cvsq";
    // The first file now occupies untitled.cvsq, so the proposal must move on to untitled_1.cvsq
    // instead of overwriting it.
    EXPECT_EQ(SaveCurrent(QStringLiteral("Pets filed"), true), U16(second));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return ButtonOf(second) != nullptr; }));
    EXPECT_EQ(Lint(second), "");
    EXPECT_GE(Tabs().GetItemCount(), 2) << "All and the category";
    EXPECT_EQ(doc_.m_strSavedSearchList, U16(first) + u";" + U16(second));
    // The search did not change between the two saves, so both files must hold the same terms
    // although their particulars differ.
    for (const fs::path &file : {first, second}) {
        SearchContext *context = nullptr;
        // Starting from a null pointer, this creates the empty context to read into.
        CvDb_RefreshSearchContext(&context);
        EXPECT_EQ(ReadBack(file, context), 1) << file;
        EXPECT_EQ(context->status[dog_] & 0x20F, dogStatus) << file;
        EXPECT_EQ(context->status[cat_] & 0x20F, catStatus) << file;
        CvDb_DestroySearchContext(context);
    }
    QCoreApplication::processEvents();
    // Saving an image does not create missing folders, so the folder is made first.
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(Saved().GetWidget()->grab().save(QString::fromStdString((kArtefacts / "saved_searches.png").string())));
    EXPECT_TRUE(
        view_->GetWidget()->grab().save(QString::fromStdString((kArtefacts / "saved_searches_pane.png").string())));

    // New Search empties the sections; the saved search brings back the same buttons and files.
    view_->SendMessage(WM_COMMAND, 1258, 0);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return Shown().empty(); }));
    EXPECT_EQ(Tabs().CountSelected(), 0) << "a new search releases the saved-search buttons";
    Press(ButtonOf(first));
    // Comparing multisets ignores the order of the buttons but notices a missing or doubled one.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return Shown() == sections; })) << Shown().size();
    EXPECT_EQ(LastStrip(), found);
    EXPECT_EQ(Status(dog_), dogStatus);
    EXPECT_EQ(Status(cat_), catStatus);
    EXPECT_TRUE(ButtonOf(first)->GetToggleState());
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(boxes_.empty()) << cvplat::Utf16ToUtf8(boxes_.front());
}

TEST_F(SavedSearches, CtrlPressAddsTheSavedSearchToTheCurrentOne) {
    Choose(dog_, 2);
    const fs::path saved = dir_.path() / "searches" / "untitled.cvsq";
    SaveCurrent(QStringLiteral("Dogs"));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return ButtonOf(saved) != nullptr; }));
    view_->SendMessage(WM_COMMAND, 1258, 0);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return Shown().empty(); }));

    // A different section from the saved Dog, so the merged search shows whether each term kept
    // its own section.
    Choose(cat_, 3);
    doc_.statusTexts.clear();
    Press(ButtonOf(saved), Qt::ControlModifier);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return Shown().size() == 2; })) << Describe();
    EXPECT_EQ(Shown(), (Sections{{2, u"Dog"}, {3, u"Cat"}}));
    EXPECT_EQ(Status(dog_), uint32_t{CV_SS_ANY});
    EXPECT_EQ(Status(cat_), uint32_t{CV_SS_NOT});
    // Section 2 asks for any of its tags and section 3 excludes its tags. dog.jpg has Dog and not
    // Cat, cat.jpg is excluded and none.jpg lacks Dog.
    EXPECT_EQ(LastStrip(), std::vector<std::u16string>{U16(dir_.path() / "dog.jpg")});

    // Added to a search whose text pattern runs into the store's limit on dog.jpg's long description: the
    // rerun ends, matches nothing, and the status bar says why.
    Choose(description_, 1);
    // Attached to the group of the description tag, chosen into section 1 just above. Nothing is
    // rerun until the Ctrl press below.
    CvDb_AddSearchStringRe(u"(a+)+$", 1, doc_.m_pSearchContext, doc_.m_pSearchContext->all_group[description_]);
    doc_.statusTexts.clear();
    Press(ButtonOf(saved), Qt::ControlModifier);
    ASSERT_TRUE(cvtest::SpinUntil([&] {
        // The message must be the latest status text, so the wait ends only if no later text has
        // replaced it.
        return !doc_.statusTexts.empty() && doc_.statusTexts.back() == cvtext::Help(cvtext::kSearchPatternFailed);
    }));
    // Earlier searches did load files, so an empty list here means that the failed search cleared
    // the strip.
    EXPECT_EQ(LastStrip(), std::vector<std::u16string>{});

    // Without Ctrl the saved search replaces the current one.
    Press(ButtonOf(saved));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return Shown().size() == 1; })) << Describe();
    // The buttons alone would not prove the replacement; the old terms must also be gone from the
    // search context.
    EXPECT_EQ(Status(cat_), 0u);
    EXPECT_EQ(Status(description_), 0u);
}

TEST_F(SavedSearches, ImportPropertiesAndACorruptFile) {
    // A saved search from another folder: importing it makes that folder the saved-search folder.
    Choose(dog_, 2);
    // The file's terms are built in a context of their own, holding Cat, while the current search
    // holds Dog. If the import added instead of replacing, Dog would still show.
    SearchContext *context = nullptr;
    CvDb_RefreshSearchContext(&context);
    CvDbE_AugmentSearch(CvDbu_GetTS(cat_), static_cast<int32_t>(cat_), context, std::array<int32_t, 1>{1}.data(), 0, 1,
                        1, nullptr);
    const fs::path elsewhere = dir_.path() / "shared" / "cats.cvsq";
    fs::create_directories(elsewhere.parent_path());
    CV_TAGSET_HEADER_T header{};
    std::u16string title = u"Cats";
    // The header only points into the local string, which therefore has to outlive the write. It
    // is not passed to FreeHeader.
    header.texts[0] = title.data();
    ASSERT_TRUE(Saved().WriteSavedSearch(U16(elsewhere), context, &header));
    CvDb_DestroySearchContext(context);
    bool typed = false;
    desktest::TypeIntoFileDialog(elsewhere, typed);
    QTest::mouseClick(qobject_cast<QPushButton *>(Saved().GetDlgItemWidget(CSavedSearch::kImportId)), Qt::LeftButton);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return ButtonOf(elsewhere) != nullptr; }));
    EXPECT_TRUE(typed);
    EXPECT_EQ(CSavedSearch::SavedSearchFolder(), U16(elsewhere.parent_path()));
    // Cat was written as a term that must be present, which belongs to section 1.
    EXPECT_EQ(Shown(), (Sections{{1, u"Cat"}})) << "the import opens the search alone";
    std::u16string proposed;
    // Opens the save dialog only to read its proposal and then cancels. SaveCurrent would press OK
    // and write another file.
    desktest::WhenModal([&](QWidget *modal) {
        proposed = qobject_cast<QLineEdit *>(cvgui::FindControl(modal, CTagSetDlg::IDC_FILE))->text().toStdU16String();
        QTest::mouseClick(qobject_cast<QPushButton *>(cvgui::FindControl(modal, IDCANCEL)), Qt::LeftButton);
    });
    QTest::mouseClick(qobject_cast<QPushButton *>(Saved().GetDlgItemWidget(CSavedSearch::kSaveId)), Qt::LeftButton);
    EXPECT_EQ(proposed, U16(elsewhere.parent_path() / "untitled.cvsq"));

    // Properties: the new title goes into the file, whose terms stay; the current search is not touched.
    view_->SendMessage(WM_COMMAND, 1258, 0);
    // Gives the current search a term the file does not have, so that a mix-up between the two
    // would show in either direction.
    Choose(dog_, 2);
    CTagSetButton *button = ButtonOf(elsewhere);
    ASSERT_NE(button, nullptr);
    // Both the menu choice and the handler for the dialog it opens are prepared before the message
    // that starts them.
    desktest::MenuPick pick(CSavedSearch::ID_PROPERTIES);
    desktest::WhenModal([](QWidget *modal) {
        auto *edit = qobject_cast<QLineEdit *>(cvgui::FindControl(modal, CTagSetDlg::IDC_TITLE));
        // Replaces the whole text; typing, as for a new search, would mix with the title already
        // there.
        edit->setText(QStringLiteral("Only cats"));
        QTest::mouseClick(qobject_cast<QPushButton *>(cvgui::FindControl(modal, IDOK)), Qt::LeftButton);
    });
    // Sends the tab control's right-click message to its parent with the button's index, which
    // selects the file the menu acts on.
    Saved().SendMessage(CTagSetTabCtrl::RightClickMessage(), static_cast<WPARAM>(button->m_nIndex), 0);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return button->m_strCaption == u"Only cats"; }));
    EXPECT_EQ(Lint(elsewhere), "");
    SearchContext *read = nullptr;
    CvDb_RefreshSearchContext(&read);
    std::u16string readTitle;
    EXPECT_EQ(ReadBack(elsewhere, read, &readTitle), 1);
    EXPECT_EQ(readTitle, u"Only cats");
    EXPECT_EQ(read->status[cat_] & 0x20F, uint32_t{CV_SS_ALL});
    // Dog is in the current search but not in the file, so its absence shows that editing the
    // particulars did not write the current terms.
    EXPECT_EQ(read->status[dog_] & 0x20F, 0u);
    CvDb_DestroySearchContext(read);
    EXPECT_EQ(Status(dog_), uint32_t{CV_SS_ANY});
    EXPECT_EQ(Status(cat_), 0u);

    // A file spoilt since it was listed: the press fails, says so and leaves its button released.
    cvtest::WriteFile(elsewhere, "<xml><cv:search");
    boxes_.clear();
    // Has to be in place before the press, since the reader's errors are shown before the message
    // box the test waits for.
    desktest::ErrorLists errors;
    Press(button);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return !boxes_.empty(); })) << errors.shown.size() << Describe();
    EXPECT_FALSE(errors.shown.empty()) << "the reader's errors are shown first";
    EXPECT_NE(boxes_.back().find(u"Invalid file format"), std::u16string::npos) << cvplat::Utf16ToUtf8(boxes_.back());
    // A toggled button would claim that its search is open, so the failed press must leave it
    // released.
    EXPECT_FALSE(button->GetToggleState());
}

TEST_F(SavedSearches, TermsOfANeverSearchedContextReadBack) {
    // The document's search context made afresh by the first choice, and never run.
    CvDb_DestroySearchContext(doc_.m_pSearchContext);
    doc_.m_pSearchContext = nullptr;
    strip_.loads.clear();
    Choose(dog_, 2);
    Choose(cat_, 1);
    // A precondition of the test: if choosing had already run the search, the save below would no
    // longer cover terms that were never evaluated.
    ASSERT_TRUE(strip_.loads.empty()) << "nothing has run the search";
    const fs::path saved = dir_.path() / "searches" / "untitled.cvsq";
    SaveCurrent(QStringLiteral("Unsearched"));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return ButtonOf(saved) != nullptr; }));
    SearchContext *read = nullptr;
    CvDb_RefreshSearchContext(&read);
    EXPECT_EQ(ReadBack(saved, read), 1);
    // Chosen into sections 2 and 1, the terms must come back as any and all. The file's text is
    // printed if either does not.
    EXPECT_EQ(read->status[dog_] & 0x20F, uint32_t{CV_SS_ANY}) << cvtest::ReadFile(saved);
    EXPECT_EQ(read->status[cat_] & 0x20F, uint32_t{CV_SS_ALL}) << cvtest::ReadFile(saved);
    CvDb_DestroySearchContext(read);
}

} // namespace
