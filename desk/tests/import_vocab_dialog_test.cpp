// The vocabulary import dialog, pressed as the user presses it: every requested URI handed on inside one
// undo group, a refused group and an empty path that keep the dialog open, a file imported and undone, and
// a browsed file that becomes the next import's start.
#include "dialog_answer.h"
#include "file_dialog_typing.h"
#include "first_run.h"

#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/popups.h"
#include "cvstore/namespaces.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "cvtest/support.h"
#include "document/corvanedoc.h"
#include "vocabweb/import_vocab_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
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

} // namespace
