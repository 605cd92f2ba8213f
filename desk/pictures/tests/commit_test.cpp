// Committing the focus file in the running program: Done hands the focus file and the other selected strip
// files to the metadata preparation thread as one batch and moves the focus on; leaving a changed file asks
// first; the strip's end asks what comes next; a commit waits for a free work tree with the events running.
#include "controls/confirm_changes_dlg.h"
#include "cvmarkup/compartments.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/ipc.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/docking.h"
#include "cvplatformgui/media_fakes.h"
#include "cvstore/episodes.h"
#include "cvstore/metadata_packet.h"
#include "cvstore/whack_state.h"
#include "cvtest/gui.h"
#include "document/metadata_param.h"
#include "library/auto_advance_dlg.h"
#include "metadata/metadata_tree_view.h"
#include "metadata/prepare_metadata_thread.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_view.h"
#include "tagging_fixture.h"

#include <QTest>
#include <QTimer>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using desktest::TaggingData;

std::u16string U(const fs::path &p) {
    return cvplat::Utf8ToUtf16(p.string());
}

// What the preparation thread was handed: per batch, the records' paths, markers and own texts.
struct Batch {
    struct Record {
        std::u16string path;
        int marker;
        std::string ownText;
    };
    std::vector<Record> records;
};

// Answers the next CConfirmChangesDlg through its own buttons' results; notes what it showed.
struct ConfirmAnswer {
    explicit ConfirmAnswer(int answer) : answer(answer) { Arm(); }
    void Arm() {
        QTimer::singleShot(10, &context, [this] {
            if (auto *dlg = dynamic_cast<CConfirmChangesDlg *>(CWnd::FromWidget(QApplication::activeModalWidget()))) {
                ++seen;
                title = dlg->m_strTitle;
                question = dlg->m_strQuestion;
                checkBoxHidden = dlg->m_bHideCheckBox;
                stayOffered = dlg->m_bShowIgnoreAll;
                dlg->EndDialog(answer);
                return;
            }
            if (--tries > 0)
                Arm();
        });
    }
    int answer;
    int seen = 0, tries = 200;
    BOOL checkBoxHidden = FALSE, stayOffered = FALSE;
    std::u16string title, question;
    QObject context;
};

class Committing : public desktest::ShownTaggingPanes {
protected:
    void SetUp() override {
        ShownTaggingPanes::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        view_ = doc_.m_pPictureView;
        strip_ = &doc_.m_pThumbnailView->m_wndThumbsList;
        doc_.m_pThumbsList = strip_;
        engine_ = doc_.m_pPrepareMetadataThread;
        ASSERT_NE(engine_, nullptr);
        engine_->m_OnBatch = [this](METADATA_LOOP_PARAM &batch) {
            Batch seen;
            for (int i = 0; i < batch.count; ++i) {
                METADATA_PARAM &job = *batch.items[i];
                // These tests are about what is handed over: the engine only writes the tags, turning and
                // cropping no file (the per-file operation's own tests do that).
                job.fRotation = 0;
                job.nCropLeft = job.nCropTop = job.nCropRight = job.nCropBottom = 0;
                // The focus file's texts are still in the work tree handed over.
                seen.records.push_back({job.pFilePath, job.nItemId, i == 0 ? OwnTextOf(batch) : std::string()});
            }
            std::unique_lock lock(gateMutex_);
            batches_.push_back(std::move(seen));
            gateOpened_.wait(lock, [this] { return gateOpen_; });
        };
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            messages_.emplace_back(text);
            return IDOK;
        });
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg"}) {
            const fs::path file = dir_.path() / "strip" / name;
            fs::create_directories(file.parent_path());
            ASSERT_EQ(cvtest::Run({"convert", "-size", "64x48", "xc:teal", file.string()}).exitCode, 0);
        }
        strip_->LoadFromFolder(U(dir_.path() / "strip"), -1, 0, 0, 0, 0, CThumbnailView::kLatestTime, 0);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return strip_->GetFileCount() == 3 && strip_->m_loading == 0; }));
        QCoreApplication::processEvents();
        // The strip's a, b and c are its items 0, 1 and 2, in the folder's own order.
        for (int i = 0; i < 3; ++i)
            paths_.push_back(strip_->GetThumbItem(i)->m_path);
    }
    void TearDown() override {
        OpenGate();
        if (engine_)
            engine_->m_OnBatch = nullptr;
        ShownTaggingPanes::TearDown();
    }
    void OpenGate() {
        {
            std::lock_guard lock(gateMutex_);
            gateOpen_ = true;
        }
        gateOpened_.notify_all();
    }
    std::size_t Batches() {
        std::lock_guard lock(gateMutex_);
        return batches_.size();
    }
    CMetadataTreeCtrl *FocusTree() { return doc_.m_pMetadataTreeView->GetTree(1 + view_->m_focusSlot); }
    // Taps Dog into the focus file's tree, as a press on its button does.
    void TapDog() {
        CMetadataTreeCtrl *tree = FocusTree();
        ASSERT_NE(tree->GetRootItem(), nullptr);
        perTreenode *toDog[] = {TaggingData::Node(data_.animals)};
        ASSERT_NE(CvDb_NoteWhackedPath(toDog, 1, TaggingData::Node(data_.dog), tree, 0, nullptr, 0, nullptr, 0,
                                       &doc_.m_fileTaps, nullptr, nullptr, 0, 1, "en", tree->GetRootItem(), -1, nullptr,
                                       1),
                  nullptr);
        view_->MarkFocusModified();
    }
    int ImageOf(int index) { return strip_->GetThumbItem(index)->m_imageId; }
    // The own compartment that the batch's work tree holds.
    static std::string OwnTextOf(const METADATA_LOOP_PARAM &batch) {
        HTREEITEM root = batch.tree ? batch.tree->GetRootItem() : nullptr;
        if (!root)
            return {};
        std::array<char *, 8> texts{};
        CvDb_CreateXMLFromMetadata(nullptr, root, batch.tree, texts.data(), 0, 0, 0, 0,
                                   static_cast<std::uint32_t>(batch.attractorEntry), batch.languageText, "test",
                                   nullptr, 0xFF, 0, 0, batch.langBuffer, 0, 0);
        std::string own = texts[CV_COMPARTMENT_CVMD] ? texts[CV_COMPARTMENT_CVMD] : "";
        for (char *text : texts)
            if (text)
                CvMarkup_xml_free(text);
        return own;
    }
    bool InTransit(int index) {
        return ImageOf(index) >= 0 && (CvDb_GetIntransit(static_cast<std::uint32_t>(ImageOf(index))) & 1);
    }

    CPictureView *view_ = nullptr;
    CThumbsListCtrl *strip_ = nullptr;
    CPrepareMetadataThread *engine_ = nullptr;
    std::mutex gateMutex_;
    std::condition_variable gateOpened_;
    bool gateOpen_ = false;
    std::vector<Batch> batches_;
    std::vector<std::u16string> messages_;
    std::vector<std::u16string> paths_;
};

TEST_F(Committing, DoneHandsTheFocusFileOverInTransitAndMovesTheFocusToTheNextFile) {
    Open(0);
    ASSERT_EQ(strip_->GetSelectedCount(), 1);
    TapDog();
    const int slot = view_->m_focusSlot;
    PressDone();

    ASSERT_TRUE(cvtest::SpinUntil([&] { return Batches() == 1; }));
    {
        std::lock_guard lock(gateMutex_);
        const Batch &batch = batches_[0];
        ASSERT_EQ(batch.records.size(), 1u);
        EXPECT_EQ(batch.records[0].path, paths_[0]);
        EXPECT_EQ(batch.records[0].marker, 0);
        EXPECT_NE(batch.records[0].ownText.find("Dog"), std::string::npos) << batch.records[0].ownText;
    }
    EXPECT_TRUE(InTransit(0));
    EXPECT_EQ(view_->m_slots[static_cast<std::size_t>(slot)].pendingWrites.load(), 1);
    EXPECT_EQ(strip_->m_focusIndex.load(), 1) << "b takes the focus";
    EXPECT_TRUE(cvtest::SpinUntil([&] { return view_->GetFocusFile() == paths_[1]; })) << "the preview opens b";
    EXPECT_EQ(view_->m_focusIndex, 1);
    EXPECT_TRUE(strip_->GetThumbState(1, LVIS_SELECTED));
    EXPECT_FALSE(strip_->GetThumbState(0, LVIS_SELECTED));
    EXPECT_EQ(doc_.m_nCommitMark, 1);

    // The engine's end releases the file and the slot.
    OpenGate();
    EXPECT_TRUE(cvtest::SpinUntil([&] { return view_->m_slots[static_cast<std::size_t>(slot)].pendingWrites == 0; }));
    EXPECT_TRUE(cvtest::SpinUntil([&] { return !InTransit(0); })) << "written, the file leaves the transit";
}

// The whole road: a tag tapped on a camera's picture and Done put the tag into the file, which keeps its
// camera fields and stays a sound JPEG.
TEST_F(Committing, DoneWritesTheTappedTagIntoTheFile) {
    const fs::path file = fs::path(paths_[0]);
    ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-Make=Lumo", "-Model=L1", file.string()}).exitCode,
              0);
    // As at the next start after the user's own vocabulary came in: it is the personal vocabulary, whose
    // keywords go into the files' keyword lists as paths.
    doc_.InitNamespaces(0);
    Open(0);
    ASSERT_EQ(strip_->GetThumbItem(0)->m_tagCount, 0);
    TapDog();
    const int slot = view_->m_focusSlot;
    PressDone();
    OpenGate();
    ASSERT_TRUE(cvtest::SpinUntil([&] {
        return view_->m_slots[static_cast<std::size_t>(slot)].pendingWrites == 0 && doc_.m_nPendingMetadataJobs == 0;
    }));
    // The writer's notice has the strip read the written file again.
    EXPECT_TRUE(cvtest::SpinUntil([&] { return strip_->GetThumbItem(0)->m_tagCount > 0; }));

    // The tag is in the file: in the own compartment's copy in the XMP packet and in the labels text.
    EXPECT_NE(cvtest::Run({"exiftool", "-s3", "-XMP-cv:all", file.string()}).out.find("Dog"), std::string::npos);
    EXPECT_NE(cvtest::Run({"exiftool", "-s3", "-XP_DIP_XML", file.string()}).out.find("\"Dog\""), std::string::npos);
    // Other programs find it in the keyword lists, as its path in the personal vocabulary.
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-XMP-dc:Subject", file.string()}).out, "Animals/Dog\n");
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-IPTC:Keywords", file.string()}).out, "Animals/Dog\n");
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-Make", file.string()}).out, "Lumo\n");
    EXPECT_EQ(cvtest::Run({"jpeginfo", "-c", file.string()}).exitCode, 0);
    EXPECT_FALSE(InTransit(0));
    EXPECT_TRUE(messages_.empty()) << cvplat::Utf16ToUtf8(messages_.front());
}

// Keywords another program put into the file stay in its keyword lists, with the tapped tag's path
// added once, also when the file already has that path.
TEST_F(Committing, DoneKeepsTheKeywordsTheFileAlreadyHad) {
    const fs::path file = fs::path(paths_[0]);
    ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-IPTC:Keywords=Harbour",
                           "-IPTC:Keywords=Animals/Dog", "-IPTC:Keywords=Rock & Roll", "-XMP-dc:Subject=Harbour",
                           "-XMP-dc:Subject=Animals/Dog", "-XMP-dc:Subject=Rock & Roll", file.string()})
                  .exitCode,
              0);
    doc_.InitNamespaces(0);
    Open(0);
    TapDog();
    const int slot = view_->m_focusSlot;
    PressDone();
    OpenGate();
    ASSERT_TRUE(cvtest::SpinUntil([&] {
        return view_->m_slots[static_cast<std::size_t>(slot)].pendingWrites == 0 && doc_.m_nPendingMetadataJobs == 0;
    }));
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-sep", "|", "-XMP-dc:Subject", file.string()}).out,
              "Animals/Dog|Harbour|Rock & Roll\n");
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-sep", "|", "-IPTC:Keywords", file.string()}).out,
              "Animals/Dog|Harbour|Rock & Roll\n");
    EXPECT_EQ(cvtest::Run({"jpeginfo", "-c", file.string()}).exitCode, 0);
}

TEST_F(Committing, TheOtherSelectedFilesFollowTheFocusFileAndLeaveTheirSlots) {
    Open(0);
    view_->ReadAheadFile(2);
    doc_.m_QueueEventRa.Set();
    ASSERT_NE(view_->WaitForSlot(2), nullptr);
    strip_->SetItemSelection(2, 0, LVIS_SELECTED, 0);
    ASSERT_EQ(strip_->GetSelectedCount(), 2);
    PressDone();

    // While the batch is held, c is in transit: no slot holds it and the read-ahead passes it over.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return Batches() == 1; }));
    const Batch batch = batches_[0];
    ASSERT_EQ(batch.records.size(), 2u);
    EXPECT_EQ(batch.records[0].path, paths_[0]);
    EXPECT_EQ(batch.records[1].path, paths_[2]);
    EXPECT_EQ(batch.records[1].marker, 2);
    for (const CPictureCtrl &slot : view_->m_slots)
        EXPECT_NE(slot.path, paths_[2]);
    EXPECT_TRUE(InTransit(2));
    EXPECT_EQ(strip_->m_focusIndex.load(), 1) << "b, the first unselected file";
    OpenGate();
    EXPECT_TRUE(cvtest::SpinUntil([&] { return !InTransit(2); }));
    // Committed files are not locked to the strip: the next load takes them away with the others.
    const int files = strip_->GetFileCount();
    EXPECT_EQ(strip_->ClearItems(TRUE), files);
}

// Each case commits into the file the previous one wrote: reading back the labels text the engine wrote
// there must raise no error list, which would wait here for an answer.
TEST_F(Committing, LeavingAChangedFileAsksAsItsChangesRequire) {
    struct Case {
        const char *name;
        int turns;     // quarter turns of the display
        bool askBit;   // ask before saving
        bool declined; // the question was declined before
        bool crop;     // a crop rectangle is drawn
        int answer;    // the dialog's answer, 0: no dialog expected
        int result;
        bool committed;
    };
    const Case cases[] = {
        {"full turn and tags: the ordinary question", 4, true, true, false, IDOK, 1, true},
        {"quarter turn, ask bit clear: silent commit", 1, false, true, false, 0, 1, true},
        {"a crop always asks, check box hidden", 0, false, false, true, IDCANCEL, IDCANCEL, false},
        {"stay keeps the changes", 0, true, false, true, CPictureView::kKeepFocus, CPictureView::kKeepFocus, false},
    };
    OpenGate();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return !InTransit(0); }));
        Open(0);
        TapDog();
        CPictureCtrl &focus = view_->FocusSlotState();
        for (int t = 0; t < c.turns; ++t)
            focus.RotateDisplay(90);
        doc_.m_nConfirmFlags = c.askBit ? -1 : ~0x4;
        doc_.m_nConfirmFlags2 = c.declined ? 0x40 : 0;
        doc_.cropTracker.Reset();
        if (c.crop)
            doc_.cropTracker.m_rect = RECT{5, 5, 30, 30};
        const std::size_t before = Batches();
        ConfirmAnswer answer(c.answer ? c.answer : IDCANCEL);
        EXPECT_EQ(view_->ConfirmLeaveFocus(FALSE, TRUE, FALSE), c.result);
        EXPECT_EQ(answer.seen, c.answer ? 1 : 0);
        if (c.answer) {
            EXPECT_EQ(answer.title, u"Confirm Changes");
            EXPECT_EQ(answer.question, u"Do you want to save the tags that you have applied to this file?");
            EXPECT_EQ(answer.checkBoxHidden, c.crop ? TRUE : FALSE);
            EXPECT_TRUE(answer.stayOffered);
        }
        EXPECT_TRUE(cvtest::SpinUntil([&] { return Batches() == before + (c.committed ? 1 : 0); }));
        if (c.result == CPictureView::kKeepFocus) {
            EXPECT_EQ(focus.modified, 1) << "the changes stay";
            // The batch start asks the same and keeps the focus file.
            ConfirmAnswer again(CPictureView::kKeepFocus);
            strip_->SetItemSelection(1, 0, LVIS_SELECTED, 0);
            cvplat::CopyDataRecord record;
            record.code = cvplat::kCopyDataBatchStart;
            COPYDATASTRUCT data{cvplat::kCopyDataKind, cvplat::kCopyDataSize, &record};
            frame_.OnCopyData(nullptr, &data);
            EXPECT_EQ(again.seen, 1);
            EXPECT_EQ(view_->m_focusIndex, 0);
        }
        doc_.cropTracker.Reset();
        focus.modified = 0;
        focus.rotated = 0;
    }
}

TEST_F(Committing, PastedTagsJoinTheFocusFilesTreeAndMarkItChanged) {
    // a's tags, as Copy Tags keeps them: its own compartment with Dog.
    Open(0);
    TapDog();
    std::array<char *, 8> texts{};
    const CvDocLanguageEntry &language = doc_.m_Languages[LANG_UI];
    CvDb_CreateXMLFromMetadata(nullptr, FocusTree()->GetRootItem(), FocusTree(), texts.data(), 0, 0, 0, 0, 0,
                               language.text.c_str(), "test", nullptr, 0xFF, 0, 0, language.utf8, 0, 0);
    const std::string copied = texts[CV_COMPARTMENT_CVMD] ? texts[CV_COMPARTMENT_CVMD] : "";
    for (char *text : texts)
        if (text)
            CvMarkup_xml_free(text);
    ASSERT_NE(copied.find("Dog"), std::string::npos) << copied;
    view_->FocusSlotState().modified = 0;
    strip_->ClearSelection(FALSE);
    Open(1);
    perTreenode *dog = TaggingData::Node(data_.dog);
    const auto dogInFocusTree = [&] { return dog->tree_items[FocusTree()->m_treeSlot] != nullptr; };
    ASSERT_FALSE(dogInFocusTree());

    // Nothing copied: nothing changes.
    doc_.m_strCopiedTags.clear();
    doc_.m_bTagsCopied = 0;
    strip_->SendMessage(WM_COMMAND, 32844);
    EXPECT_EQ(view_->FocusSlotState().modified, 0);
    EXPECT_FALSE(dogInFocusTree());

    doc_.m_strCopiedTags = copied;
    doc_.m_bTagsCopied = 1;
    strip_->SendMessage(WM_COMMAND, 32844);
    EXPECT_EQ(view_->FocusSlotState().modified, 1);
    EXPECT_TRUE(dogInFocusTree());
    view_->FocusSlotState().modified = 0;
}

TEST_F(Committing, ATappedPathThatAnEarlierOneRepeatsIsRecordedOnce) {
    Open(0);
    const LPARAM path[] = {TaggingData::Data(data_.animals), TaggingData::Data(data_.dog), 0};
    CCorvaneDoc::FreePathList(&doc_.m_fileTaps);
    CCorvaneDoc::AddPathToList(&doc_.m_prevFileTaps, path, 0);
    CCorvaneDoc::AddPathToList(&doc_.m_prevFileTaps, path, 0);
    view_->NoteWhackedTag(nullptr, FALSE);
    EXPECT_EQ(doc_.m_fileTaps.count, 1);
    EXPECT_EQ(doc_.m_bTagsNoted, 1);
    EXPECT_EQ(view_->FocusSlotState().modified, 1);
    // Cat's tab concerns nothing of the path: nothing more is noted.
    CCorvaneDoc::FreePathList(&doc_.m_fileTaps);
    view_->NoteWhackedTag(TaggingData::Node(data_.cat), FALSE);
    EXPECT_EQ(doc_.m_fileTaps.count, 0);
}

TEST_F(Committing, TheStripsEndAsksWhatComesNextByWhereItsFilesCameFrom) {
    OpenGate();
    // From removable media: the organize advice and the Organize pane.
    Open(2);
    doc_.m_bFromRemovableMedia = 1;
    PressDone();
    ASSERT_TRUE(cvtest::SpinUntil([&] { return !messages_.empty(); }));
    EXPECT_NE(messages_.back().find(u"Use the organize pane"), std::u16string::npos);
    CXTPDockingPane *organize = frame_.GetPaneManager().FindPane(kPaneOrganizeFiles);
    ASSERT_NE(organize, nullptr);
    EXPECT_FALSE(organize->IsClosed());

    // Otherwise the question what to do next; Cancel shows the default picture.
    doc_.m_bFromRemovableMedia = 0;
    ASSERT_TRUE(cvtest::SpinUntil([&] { return Batches() == 1; }));
    int asked = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *dlg = dynamic_cast<CAutoAdvanceDlg *>(CWnd::FromWidget(QApplication::activeModalWidget()))) {
            ++asked;
            dlg->OnButton2();
        }
    });
    poll.start(10);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return !InTransit(2); }));
    Open(2);
    PressDone();
    EXPECT_TRUE(cvtest::SpinUntil([&] { return asked == 1; }));
    EXPECT_EQ(view_->m_focusIndex, -1);

    // A strip that ends with its own word says so.
    doc_.m_nThumbListKind = 3;
    messages_.clear();
    Open(0);
    view_->PromptNextStep(1);
    EXPECT_EQ(messages_, std::vector<std::u16string>{u"There are no more files in the thumbstrip."});
    EXPECT_EQ(view_->m_defaultShown, 1);
    EXPECT_EQ(asked, 1);
}

TEST_F(Committing, WithEveryWorkTreeBusyDoneWaitsWithTheEventsRunningUntilOneFrees) {
    OpenGate();
    for (int n = CPrepareMetadataThread::kFirstSlotTree; n < CPrepareMetadataThread::kTrees; ++n)
        engine_->GetTree(n)->m_bBusy = 1;
    Open(0);
    bool timerRan = false;
    std::size_t batchesWhenTimerRan = 99;
    QTimer::singleShot(0, [&] {
        timerRan = true;
        batchesWhenTimerRan = Batches();
    });
    QTimer::singleShot(200, [&] { engine_->GetTree(18)->m_bBusy = 0; });
    PressDone();
    EXPECT_TRUE(timerRan) << "the program stayed live while Done waited";
    EXPECT_EQ(batchesWhenTimerRan, 0u);
    EXPECT_TRUE(cvtest::SpinUntil([&] { return Batches() == 1; }));
    for (int n = CPrepareMetadataThread::kFirstSlotTree; n < CPrepareMetadataThread::kTrees; ++n)
        engine_->GetTree(n)->m_bBusy = 0;
}

} // namespace
