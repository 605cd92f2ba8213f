// The vocabulary import dialog, pressed as the user presses it: every requested URI handed on inside one
// undo group, a refused group and an empty path that keep the dialog open, a file imported and undone, and
// a browsed file that becomes the next import's start.
#include "dialog_answer.h"
#include "file_dialog_typing.h"
#include "first_run.h"
#include "forum_identity.h"

#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/popups.h"
#include "cvstore/keyword_destruction.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "cvtest/support.h"
#include "document/corvanedoc.h"
#include "vocabweb/catalogue_tips.h"
#include "vocabweb/import_vocab_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using desktest::ModalAct;

// Notes what the dialog hands to the vocabulary update, and whether an undo group was open then; with
// passOn the document's own update runs too.
class ImportDoc : public CCorvaneDoc {
public:
    struct Update {
        std::vector<std::pair<std::string, std::uintptr_t>> sources;
        int options = -1;
        bool inOpenGroup = false;
    };
    std::vector<Update> updates;
    bool passOn = false;
    void UpdateVocabulary(CV_KWLIST_STRUCT_T *list, int options, const char *text, int flag) override {
        Update update;
        for (int i = 0; i < list->count; ++i)
            update.sources.emplace_back(reinterpret_cast<const char *>(list->keys[i]), list->values[i]);
        update.options = options;
        const CV_KWLIST_STRUCT_T &undo = m_UndoList.list;
        update.inOpenGroup = m_nUndoBeginIndex < undo.count && undo.values[m_nUndoBeginIndex] == CV_UNDO_OPENER &&
                             m_nUndoPosition == undo.count;
        updates.push_back(std::move(update));
        if (passOn)
            CCorvaneDoc::UpdateVocabulary(list, options, text, flag);
    }
};

// A URI list of tagged copies, freed with the fixture.
struct UriList {
    explicit UriList(std::initializer_list<const char *> uris) {
        for (const char *uri : uris)
            CvMarkup_AddString(&list, uri);
    }
    ~UriList() { CvMarkup_FreeKwAllocList(&list); }
    CV_KWLIST_STRUCT_T list{0, 0, 1, nullptr, nullptr};
};

class ImportVocab : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(doc_.OnNewDocument());
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            boxes_.emplace_back(text);
            return IDOK;
        });
    }
    void TearDown() override { cvgui::SetMessageBoxHook({}); }
    // The dialog with the user's act once it shows; the act presses what the user presses and the dialog
    // is cancelled when it is still open after it.
    INT_PTR Run(CImportVocabDialog &dlg, std::function<void(CImportVocabDialog &)> act) {
        dlg.m_pDoc = &doc_;
        stillOpen_ = false;
        ModalAct<CImportVocabDialog> answer([&](CImportVocabDialog &open) {
            act(open);
            QCoreApplication::processEvents();
            stillOpen_ = open.GetWidget()->isVisible();
            if (stillOpen_)
                Press(open, IDCANCEL);
        });
        const INT_PTR result = dlg.DoModal();
        EXPECT_EQ(answer.seen, 1);
        return result;
    }
    static void Press(CImportVocabDialog &dlg, UINT id) {
        auto *button = qobject_cast<QAbstractButton *>(cvgui::FindControl(dlg.GetWidget(), id));
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    int UndoCount() const { return doc_.m_UndoList.list.count; }

    desktest::Sandbox sandbox_{desktest::Sandbox::kFirstRun};
    ImportDoc doc_;
    std::vector<std::u16string> boxes_;
    bool stillOpen_ = false;
};

TEST_F(ImportVocab, EveryRequestedUriIsHandedOnInOneUndoGroupWhateverTheSelection) {
    UriList uris{"http://a.example/x/a_01_001.cvtv", "http://b.example/x/b_01_001.cvtv"};
    CImportVocabDialog dlg;
    dlg.m_bFileMode = 0;
    dlg.m_pUris = &uris.list;
    std::vector<std::string> shown;
    const INT_PTR result = Run(dlg, [&](CImportVocabDialog &open) {
        auto *list = qobject_cast<QListWidget *>(cvgui::FindControl(open.GetWidget(), CImportVocabDialog::IDC_URIS));
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->count(); ++i)
            shown.push_back(list->item(i)->text().toStdString());
        EXPECT_FALSE(cvgui::FindControl(open.GetWidget(), CImportVocabDialog::IDC_FILE)->isEnabled());
        // Only the second URI selected, and the sub-modules asked for.
        list->setCurrentRow(1);
        Press(open, CImportVocabDialog::IDC_SUB_MODULES);
        Press(open, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_FALSE(stillOpen_);
    EXPECT_EQ(shown,
              (std::vector<std::string>{"http://a.example/x/a_01_001.cvtv", "http://b.example/x/b_01_001.cvtv"}));
    ASSERT_EQ(doc_.updates.size(), 1u);
    EXPECT_EQ(doc_.updates[0].sources,
              (std::vector<std::pair<std::string, std::uintptr_t>>{{"http://a.example/x/a_01_001.cvtv", 2},
                                                                   {"http://b.example/x/b_01_001.cvtv", 2}}));
    EXPECT_EQ(doc_.updates[0].options, 1);
    EXPECT_TRUE(doc_.updates[0].inOpenGroup);
    const CV_KWLIST_STRUCT_T &undo = doc_.m_UndoList.list;
    ASSERT_GT(undo.count, 0);
    ASSERT_EQ(undo.values[undo.count - 1], static_cast<std::uintptr_t>(CV_UNDO_CLOSER));
    const auto *closer = reinterpret_cast<const CV_UNDO_CLOSER_T *>(undo.keys[undo.count - 1]);
    EXPECT_EQ(std::u16string(closer->description), u"Update Vocabularies");
}

TEST_F(ImportVocab, AnEmptyPathOrARefusedUndoGroupImportsNothingAndKeepsTheDialogOpen) {
    {
        CImportVocabDialog dlg;
        dlg.m_bFileMode = 1;
        EXPECT_EQ(Run(dlg, [&](CImportVocabDialog &open) { Press(open, IDOK); }), IDCANCEL);
        EXPECT_TRUE(stillOpen_);
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0], u"Please specify the path to the vocabulary file");
    }
    // An undo list whose group was left open after an item takes no new group.
    ASSERT_EQ(CvDbE_Redoolet(u"open", &doc_.m_UndoList.list, &doc_.m_nUndoBeginIndex, &doc_.m_nUndoPosition), 0);
    auto *item = static_cast<CV_UNDO_ITEM_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_ITEM_T), "urit"));
    CvMarkup_ModifyKwList(&doc_.m_UndoList.list, reinterpret_cast<std::uintptr_t>(item), CV_UNDO_ITEM, CV_KW_APPEND,
                          "urit");
    doc_.m_nUndoPosition = UndoCount();
    const int before = UndoCount();
    UriList uris{"http://a.example/x/a_01_001.cvtv"};
    CImportVocabDialog dlg;
    dlg.m_bFileMode = 0;
    dlg.m_pUris = &uris.list;
    EXPECT_EQ(Run(dlg, [&](CImportVocabDialog &open) { Press(open, IDOK); }), IDCANCEL);
    EXPECT_TRUE(stillOpen_);
    EXPECT_TRUE(doc_.updates.empty());
    EXPECT_EQ(UndoCount(), before);
}

TEST_F(ImportVocab, AFileBrowsedToIsImportedAndBecomesTheNextImportsStart) {
    // A vocabulary file in a folder of its own, found with the dialog's browse button.
    cvtest::TempDir dir("import_vocab");
    char uri[300] = {};
    ASSERT_EQ(CvMarkup_MakeUri("importer", "zoo", 1, 0, uri, sizeof uri, 0), 0);
    const std::string text = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='") +
                             CV_VOCABULARY_BASE + "/c/v/in/cvinc/cv_01_001.cvtv' xmlns:cvncs='" + CV_VOCABULARY_BASE +
                             "/c/v/in/cvinc/cvncs_01_001.cvtv'>\n<cv:namespace cv:prefix='zoo' cv:uri='" + uri +
                             "' cv:compartment='cvmd' cvncs:buttontype='bypassed_collection'>"
                             "<cv:element cv:element_name='Lion' cvncs:index='0' cvncs:buttontype='button'/>"
                             "</cv:namespace>\n</xml>\n";
    const fs::path file = dir / "elsewhere" / "zoo.cvtv";
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(cvtest::WriteFile(file, text));
    ASSERT_EQ(CvDbs_GetRoot(uri), 0u);

    doc_.passOn = true;
    CImportVocabDialog dlg;
    dlg.m_bFileMode = 1;
    dlg.m_strFile = u"/nowhere";
    std::u16string typed;
    const INT_PTR result = Run(dlg, [&](CImportVocabDialog &open) {
        bool shown = false;
        desktest::TypeIntoFileDialog(file, shown);
        Press(open, CImportVocabDialog::IDC_BROWSE);
        EXPECT_TRUE(shown);
        typed = open.GetDlgItem(CImportVocabDialog::IDC_FILE)->GetWindowText();
        Press(open, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(cvplat::Utf16ToUtf8(typed), file.string());
    ASSERT_EQ(doc_.updates.size(), 1u);
    EXPECT_EQ(doc_.updates[0].sources, (std::vector<std::pair<std::string, std::uintptr_t>>{{file.string(), 0}}));
    EXPECT_EQ(doc_.updates[0].options, 0);
    EXPECT_NE(CvDbs_GetRoot(uri), 0u) << "the vocabulary is in the catalogue";
    const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(CImportVocabDialog::kImportAttractor);
    ASSERT_NE(attractor, nullptr);
    ASSERT_NE(attractor->folder_path, nullptr);
    EXPECT_EQ(cvplat::Utf16ToUtf8(attractor->folder_path), file.string());
}

// Two vocabularies downloaded from the fake forum by their URIs: one undo entry of the dialog's, and one
// Undo takes both out of the catalogue again.
class ImportFromForum : public ImportVocab, protected desktest::ForumTest {
protected:
    void SetUp() override {
        ImportVocab::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        PointAtForum();
        FreshUser(doc_);
        AddUser(doc_, "user7", "pass-7", 1);
        Forum().SetReplies({{desktest::kLoginPath, {desktest::LoginReply("S7")}}});
        ASSERT_EQ(doc_.LoginWithSavedCredentials(0, u"Log in", "user7"), 1);
    }
    static std::string Uri(const char *name) {
        char out[300] = {};
        EXPECT_EQ(CvMarkup_MakeUri("user7", name, 1, 1, out, sizeof out, 0), 0);
        return out;
    }
    // The vocabulary signed on this machine, as the forum hands it out; signing reads its declaration, which
    // goes again so that the download finds the vocabulary new.
    std::string Payload(const char *name, const char *keyword) {
        const std::string uri = Uri(name);
        const std::string text =
            std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='") + CV_VOCABULARY_BASE +
            "/c/v/in/cvinc/cv_01_001.cvtv' xmlns:cvncs='" + CV_VOCABULARY_BASE +
            "/c/v/in/cvinc/cvncs_01_001.cvtv'>\n<cv:namespace cv:prefix='" + name + "' cv:uri='" + uri +
            "' cv:compartment='cvmd' cvncs:buttontype='bypassed_collection'><cv:element cv:element_name='" + keyword +
            "' cvncs:index='0' cvncs:buttontype='button'/></cv:namespace>\n</xml>\n";
        CV_XML_STRUCT_T xml{};
        xml.tag = "test";
        CvMarkup_xml_sprintf(&xml, "%s", text.c_str());
        EXPECT_EQ(doc_.SignFile(&xml, nullptr, 0, 0, nullptr, 0, 1, 0, "user7", nullptr), 0);
        std::string out = "<payload>" + std::string(xml.text, xml.used) + "</payload>";
        CvMarkup_xml_free(xml.text);
        if (const std::uint32_t root = CvDbs_GetRoot(uri.c_str())) {
            EXPECT_EQ(CvDbE_DestroyKeyword(root, 1, 0), 0);
        }
        return out;
    }
    // The names of every live keyword, top-level namespaces and all below them, one a line; an undone
    // namespace stays in the tables, dead, for a redo. The application vocabulary is left out: the
    // dialog's captions are looked up, and made on first use, in its message catalogue.
    std::string StoreDump() {
        std::string out;
        const std::uint32_t messages = cvtips::AppVocabRoot(&doc_);
        std::function<void(std::uint32_t, int)> walk = [&](std::uint32_t first, int depth) {
            for (std::uint32_t k = first, next = 0; k != 0; k = next == k ? 0 : next) {
                next = CvDbu_LookupKeywordSibling(k);
                if (const perTreenode *record = CvDbu_GetTS(k);
                    k == messages || (record && (record->node_flags & CV_NF_DEAD)))
                    continue;
                const char *name = CvDbE_GetKeywordName(k);
                out += std::string(static_cast<std::size_t>(depth), ' ') + (name ? name : "?") + "\n";
                walk(CvDbu_LookupKeywordChilds(k), depth + 1);
            }
        };
        walk(CvDbu_LookupKeywordChilds(0), 0);
        return out;
    }
};

TEST_F(ImportFromForum, TwoDownloadsAreOneStepThatOneUndoTakesBack) {
    const std::string wrens = Payload("wrens", "Jenny"), finches = Payload("finches", "Goldie");
    // Each download asks for the vocabulary, then for its language pack, which the forum has none of.
    Forum().SetReplies({{desktest::kLoginPath, {desktest::LoginReply("S7")}},
                        {"/forum/cvxml/load.php",
                         {webtest::Reply(wrens), webtest::Reply("<payload></payload>"), webtest::Reply(finches),
                          webtest::Reply("<payload></payload>")}}});
    Forum().ClearRequests();
    ASSERT_EQ(CvDbs_GetRoot(Uri("wrens").c_str()), 0u);
    ASSERT_EQ(CvDbs_GetRoot(Uri("finches").c_str()), 0u);
    const std::string before = StoreDump();
    const int entriesBefore = UndoCount();

    UriList uris{Uri("wrens").c_str(), Uri("finches").c_str()};
    doc_.passOn = true;
    CImportVocabDialog dlg;
    dlg.m_bFileMode = 0;
    dlg.m_pUris = &uris.list;
    EXPECT_EQ(Run(dlg, [&](CImportVocabDialog &open) { Press(open, IDOK); }), IDOK);
    EXPECT_EQ(Requests("/forum/cvxml/load.php").size(), 4u);
    const std::uint32_t wrensRoot = CvDbs_GetRoot(Uri("wrens").c_str()),
                        finchesRoot = CvDbs_GetRoot(Uri("finches").c_str());
    ASSERT_NE(wrensRoot, 0u);
    ASSERT_NE(finchesRoot, 0u);
    EXPECT_NE(CvDbE_LookUpKeyword("Jenny", wrensRoot, 0, 0, 1), 0u);
    EXPECT_NE(CvDbE_LookUpKeyword("Goldie", finchesRoot, 0, 0, 1), 0u);

    const CV_KWLIST_STRUCT_T &undo = doc_.m_UndoList.list;
    ASSERT_GT(undo.count, 0);
    ASSERT_EQ(undo.values[undo.count - 1], static_cast<std::uintptr_t>(CV_UNDO_CLOSER));
    const auto *closer = reinterpret_cast<const CV_UNDO_CLOSER_T *>(undo.keys[undo.count - 1]);
    EXPECT_EQ(closer->caller_values[0], 203);
    EXPECT_EQ(closer->opener_index, entriesBefore) << "one group from where the list ended";
    EXPECT_EQ(std::u16string(closer->description), u"Update Vocabularies");

    doc_.Undo();
    EXPECT_EQ(CvDbs_GetRoot(Uri("wrens").c_str()), 0u);
    EXPECT_EQ(CvDbs_GetRoot(Uri("finches").c_str()), 0u);
    EXPECT_EQ(StoreDump(), before);
}

} // namespace
