// The strip's work on many files in the running program: deleting to the trash, turning pictures and
// their stored thumbnails, the automatic turn of a load, reduced copies, restoring backups, sorting,
// Ctrl+A and showing files in the file manager. Files are read back with identify and sha1sum.
#include "strip_pane_fixture.h"

#include "cvplatform/file_manager.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/episodes.h"
#include "cvstore/images.h"
#include "cvstore/search_context.h"
#include "cvstore/vaults.h"
#include "dialog_answer.h"
#include "document/metadata_param.h"
#include "library/export_low_res_dlg.h"
#include "library/folder_view.h"
#include "library/kardle_card.h"
#include "metadata/prepare_metadata_thread.h"
#include "res/resources.h"
#include "res/thumbstrip_commands.h"
#include "shell/corvane_user_cfg.h"
#include "vocabweb/gallery_dlg.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using striptest::StripPane;
using striptest::U;
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

std::string Identify(const fs::path &file, const char *format = "%wx%h") {
    return cvtest::Run({"identify", "-format", format, file.string()}).out;
}

std::string Sha1(const fs::path &file) {
    return cvtest::Run({"sha1sum", file.string()}).out.substr(0, 40);
}

// The trash folder of the sandbox's user.
fs::path TrashFolder() {
    const char *data = std::getenv("XDG_DATA_HOME");
    return data && *data ? fs::path(data) / "Trash" : fs::path(std::getenv("HOME")) / ".local/share/Trash";
}

// What the engine was handed in one batch.
struct Seen {
    int count = 0;
    unsigned flags = 0;
    std::vector<float> angles;
    std::vector<std::u16string> paths;
};

class StripBatch : public StripPane {
protected:
    void SetUp() override {
        StripPane::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        engine_ = doc_.m_pPrepareMetadataThread;
        ASSERT_NE(engine_, nullptr);
        engine_->m_OnBatch = [this](METADATA_LOOP_PARAM &batch) {
            Seen seen{batch.count, batch.flags, {}, {}};
            for (int i = 0; i < batch.count; ++i) {
                seen.angles.push_back(batch.items[i]->fRotation);
                seen.paths.emplace_back(batch.items[i]->pFilePath);
                if (zeroTurns_)
                    batch.items[i]->fRotation = 0;
            }
            std::unique_lock lock(mutex_);
            batches_.push_back(std::move(seen));
            opened_.wait(lock, [this] { return open_; });
        };
    }
    void TearDown() override {
        Open();
        // The writer finishes with the test's files before their folder goes.
        EXPECT_TRUE(Settled());
        if (engine_)
            engine_->m_OnBatch = nullptr;
        StripPane::TearDown();
    }
    std::vector<Seen> Batches() {
        std::lock_guard lock(mutex_);
        return batches_;
    }
    // Holds the engine at each batch's start until Open.
    void Hold() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void Open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    bool InTransit(int index) {
        const CThumbItemData *item = strip_->GetThumbItem(index);
        return item && item->m_imageId > 0 && (CvDb_GetIntransit(static_cast<std::uint32_t>(item->m_imageId)) & 1);
    }
    // Waits until the batches have ended, no item is in transit any more and the writer has finished every
    // file.
    bool Settled() {
        return cvtest::SpinUntil([&] {
            // A batch of the selection counts on the focus slot until its end.
            if (doc_.m_nPendingMetadataJobs != 0 || doc_.m_pPictureView->FocusSlotState().pendingWrites != 0)
                return false;
            for (int i = 0; i < strip_->GetFileCount(); ++i)
                if (InTransit(i))
                    return false;
            return true;
        });
    }
    // A picture whose left half is red and right half blue, with the camera orientation given.
    void Halves(const fs::path &file, int orientation = 1) {
        ASSERT_EQ(cvtest::Run({"convert", "-size", "64x48", "xc:blue", "-fill", "red", "-draw", "rectangle 0,0 31,47",
                               file.string()})
                      .exitCode,
                  0);
        if (orientation != 1) {
            ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original",
                                   "-Orientation#=" + std::to_string(orientation), file.string()})
                          .exitCode,
                      0);
        }
    }
    // Waits for the item's thumbnail to reach the vault, so that nothing replaces a turned one later.
    bool Delivered(int index) {
        return cvtest::SpinUntil([&] {
            const CThumbItemData *item = strip_->GetThumbItem(index);
            return item && (item->m_flags & kThumbDelivered);
        });
    }
    // Which side of the item's stored thumbnail is red: "left", "top", "right" or "bottom" (identify reads
    // the vault's bytes).
    std::string RedSide(int index) {
        std::vector<unsigned char> bytes(256 * 1024);
        std::uint32_t length = 0;
        const auto image = static_cast<std::uint32_t>(strip_->GetThumbItem(index)->m_imageId);
        if (CvDbE_CopyThumbNail(image, nullptr, nullptr, nullptr, nullptr, nullptr, bytes.data(),
                                static_cast<std::uint32_t>(bytes.size()), &length) != 0)
            return "none";
        const fs::path file = dir_.path() / "thumb.jpg";
        cvtest::WriteFile(file, std::string_view(reinterpret_cast<const char *>(bytes.data()), length));
        // The quarters' centres: top left, top right, bottom left, bottom right.
        const std::string red = cvtest::Run({"convert", file.string(), "-resize", "184x184!", "-format",
                                             "%[fx:p{46,46}.r>0.5]%[fx:p{138,46}.r>0.5]%[fx:p{46,138}.r>0.5]%[fx:"
                                             "p{138,138}.r>0.5]",
                                             "info:"})
                                    .out;
        const std::pair<const char *, const char *> sides[] = {
            {"1010", "left"}, {"1100", "top"}, {"0101", "right"}, {"0011", "bottom"}};
        for (const auto &[bits, side] : sides)
            if (red == bits)
                return side;
        return red;
    }
    // New files beside the originals.
    std::vector<fs::path> Copies(const fs::path &folder, const std::vector<std::string> &originals) {
        std::vector<fs::path> copies;
        for (const auto &entry : fs::directory_iterator(folder))
            if (std::find(originals.begin(), originals.end(), entry.path().filename().string()) == originals.end() &&
                entry.path().extension() == ".jpg")
                copies.push_back(entry.path());
        std::sort(copies.begin(), copies.end());
        return copies;
    }

    CPrepareMetadataThread *engine_ = nullptr;
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = true;
    std::atomic<bool> zeroTurns_{false};
    std::vector<Seen> batches_;
};

// Delete, pressed on the selected file and confirmed, moves it unchanged to the trash and takes it out of
// the catalogue and the strip; when the trash cannot take it, file, record and item stay.
TEST_F(StripBatch, DeleteMovesTheUnchangedFileToTheTrashOrKeepsEverything) {
    const fs::path folder = dir_.path() / "del";
    fs::create_directories(folder);
    Picture(folder / "x.jpg", 64, 48);
    Picture(folder / "y.jpg", 48, 64);
    const std::string before = Sha1(folder / "x.jpg");
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(2));
    const std::int32_t image = strip_->GetThumbItem(IndexOf(folder / "x.jpg"))->m_imageId;
    ASSERT_GT(image, 0);
    doc_.m_bConfirmRemoval = 1;
    const auto pressDelete = [&] {
        Click(IndexOf(folder / "x.jpg"));
        ASSERT_TRUE(cvtest::SpinUntil([&] { return strip_->GetSelectedCount() == 1; }));
        desktest::DialogAnswer ok(IDOK);
        QTest::keyClick(strip_->GridWidget()->viewport(), Qt::Key_Delete);
        EXPECT_EQ(ok.seen, 1);
        EXPECT_EQ(ok.question, u"Are you sure you want to delete the selected file from the system?");
    };

    // A file where the trash keeps its files: the move fails.
    fs::create_directories(TrashFolder());
    fs::permissions(TrashFolder(), fs::perms::owner_all);
    fs::remove_all(TrashFolder() / "files");
    ASSERT_TRUE(cvtest::WriteFile(TrashFolder() / "files", "in the way"));
    pressDelete();
    EXPECT_EQ(Sha1(folder / "x.jpg"), before);
    EXPECT_NE(CvDbE_LookupImageFilename(static_cast<std::uint32_t>(image)), nullptr);
    EXPECT_GE(IndexOf(folder / "x.jpg"), 0);
    ASSERT_FALSE(messages_.empty());
    EXPECT_NE(cvplat::Utf16ToUtf8(messages_.back()).find("The deletion of file"), std::string::npos);

    fs::remove(TrashFolder() / "files");
    pressDelete();
    EXPECT_FALSE(fs::exists(folder / "x.jpg"));
    EXPECT_EQ(Sha1(TrashFolder() / "files" / "x.jpg"), before);
    EXPECT_EQ(CvDbE_LookupImageFilename(static_cast<std::uint32_t>(image)), nullptr);
    EXPECT_EQ(IndexOf(folder / "x.jpg"), -1);
    EXPECT_EQ(strip_->GetFileCount(), 1);
}

// Quarter turns of an item add up to the rotation the file owes, and each turns the stored thumbnail
// and swaps its size; -90 turns the thumbnail as 270 does.
TEST_F(StripBatch, TurnsAddUpAndTurnTheStoredThumbnail) {
    const fs::path folder = dir_.path() / "turn";
    fs::create_directories(folder);
    Halves(folder / "a.jpg");
    Halves(folder / "b.jpg");
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(2));
    const int a = IndexOf(folder / "a.jpg"), b = IndexOf(folder / "b.jpg");
    ASSERT_TRUE(Delivered(a) && Delivered(b));
    ASSERT_EQ(RedSide(a), "left");
    struct Step {
        float angle;
        const char *red;
        int width, height;
    };
    const Step steps[] = {{90, "top", 48, 64}, {180, "right", 64, 48}, {270, "bottom", 48, 64}, {0, "left", 64, 48}};
    for (const Step &step : steps) {
        strip_->RotateItem(a, 90, 1, 1, 0);
        const CThumbItemData *item = strip_->GetThumbItem(a);
        EXPECT_EQ(item->m_orientationAngle, step.angle);
        EXPECT_EQ(RedSide(a), step.red) << step.angle;
        EXPECT_EQ(item->m_thumbWidth, step.width) << step.angle;
        EXPECT_EQ(item->m_thumbHeight, step.height) << step.angle;
    }
    strip_->RotateItem(b, -90, 1, 1, 0);
    EXPECT_EQ(strip_->GetThumbItem(b)->m_orientationAngle, -90);
    EXPECT_EQ(RedSide(b), "bottom");
    EXPECT_EQ(strip_->GetThumbItem(b)->m_thumbWidth, 48);

    // The preview's turn goes to every selected item's thumbnail.
    strip_->SelectAll(1, 0, 0);
    strip_->RotateSelectedThumbnails(90);
    EXPECT_EQ(strip_->GetThumbItem(a)->m_orientationAngle, 90);
    EXPECT_EQ(strip_->GetThumbItem(b)->m_orientationAngle, 0);
    EXPECT_EQ(RedSide(a), "top");
    EXPECT_EQ(RedSide(b), "left");
    EXPECT_TRUE(Batches().empty()) << "nothing was submitted";
}

// A submitted turn goes to the engine as one batch that turns the file; Restore then puts the backup
// back, byte for byte, and the item and catalogue see the first size again. A file without a backup is
// passed over without a word.
TEST_F(StripBatch, ASubmittedTurnIsWrittenAndRestoreUndoesIt) {
    const fs::path folder = dir_.path() / "written";
    fs::create_directories(folder);
    Halves(folder / "a.jpg");
    Halves(folder / "b.jpg");
    const std::string untouched = Sha1(folder / "b.jpg");
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(2));
    const int a = IndexOf(folder / "a.jpg"), b = IndexOf(folder / "b.jpg");
    ASSERT_TRUE(Delivered(a));
    strip_->RotateItem(a, 90, 1, 1, 1);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return !Batches().empty(); }));
    const Seen batch = Batches().front();
    EXPECT_EQ(batch.count, 1);
    EXPECT_EQ(batch.angles, std::vector<float>{90});
    EXPECT_EQ(batch.paths, std::vector<std::u16string>{U(folder / "a.jpg")});
    EXPECT_EQ(strip_->GetThumbItem(a)->m_orientationAngle, 0) << "handed over";
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Identify(folder / "a.jpg"), "48x64");
    ASSERT_TRUE(fs::exists(folder / "a.jpg.bak"));

    messages_.clear();
    strip_->SelectAll(1, 0, 0);
    strip_->SendMessage(WM_COMMAND, cvcmd::ID_RESTORE_ORIGINAL);
    EXPECT_EQ(Sha1(folder / "a.jpg"), Sha1(folder / "a.jpg.bak"));
    EXPECT_EQ(Identify(folder / "a.jpg"), "64x48");
    EXPECT_EQ(Sha1(folder / "b.jpg"), untouched);
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(cvtest::SpinUntil([&] {
        const CThumbItemData *item = strip_->GetThumbItem(IndexOf(folder / "a.jpg"));
        return item->m_thumbWidth == 64 && item->m_thumbHeight == 48;
    }));
    EXPECT_EQ(RedSide(IndexOf(folder / "a.jpg")), "left");
    (void)b;
}

// The load's automatic turn over pictures with orientations 6, 1, 8 and 3: mode 4 hands the three that
// need it to the engine unasked, mode 1 asks (OK with the box ticked makes it 4), mode 2 does nothing.
TEST_F(StripBatch, TheAutomaticTurnFollowsTheMode) {
    const fs::path folder = dir_.path() / "auto";
    fs::create_directories(folder);
    const int orientations[] = {6, 1, 8, 3};
    const auto item = [&](int i) { return strip_->GetThumbItem(IndexOf(folder / ("p" + std::to_string(i) + ".jpg"))); };
    for (int i = 0; i < 4; ++i)
        Halves(folder / ("p" + std::to_string(i) + ".jpg"), orientations[i]);
    doc_.m_nAutoRotateMode = CThumbsListCtrl::kAutoRotateNever;
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(4));
    EXPECT_TRUE(Batches().empty()) << "mode 2 on the load's own pass";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ((item(i)->m_flags & kThumbNeedsTurn) != 0, orientations[i] != 1) << i;
    // The engine turns no file here, so every case finds the same pictures owing the same turns.
    zeroTurns_ = true;
    struct Case {
        int mode, dialogs, batches, modeAfter;
    };
    for (const Case c : {Case{2, 0, 0, 2}, Case{4, 0, 1, 4}, Case{1, 1, 1, 4}}) {
        for (int i = 0; i < 4; ++i)
            if (orientations[i] != 1) {
                item(i)->m_flags |= kThumbNeedsTurn;
                item(i)->m_orientationAngle = orientations[i] == 6 ? 90.0f : orientations[i] == 8 ? 270.0f : 180.0f;
            }
        {
            std::lock_guard lock(mutex_);
            batches_.clear();
        }
        doc_.m_nAutoRotateMode = c.mode;
        desktest::ModalAct<CConfirmChangesDlg> tickAndOk([](CConfirmChangesDlg &dlg) {
            if (auto *box = dlg.GetWidget()->findChild<QCheckBox *>())
                box->setChecked(true);
            dlg.SendMessage(WM_COMMAND, IDOK);
        });
        strip_->SendMessage(WM_THUMB_AUTO_ROTATE);
        EXPECT_EQ(tickAndOk.seen, c.dialogs) << c.mode;
        EXPECT_EQ(doc_.m_nAutoRotateMode, c.modeAfter) << c.mode;
        if (c.batches == 0) {
            EXPECT_TRUE(Batches().empty());
            continue;
        }
        ASSERT_TRUE(cvtest::SpinUntil([&] { return Batches().size() == 1u; })) << c.mode;
        std::vector<float> angles = Batches().front().angles;
        std::sort(angles.begin(), angles.end());
        EXPECT_EQ(angles, (std::vector<float>{90, 180, 270})) << c.mode;
        ASSERT_TRUE(Settled());
    }
}

// Twenty pictures turned in one batch: while the engine holds them, the strip shows them faded.
TEST_F(StripBatch, ATwentyFileTurnFadesTheItemsInTransit) {
    const fs::path folder = dir_.path() / "twenty";
    fs::create_directories(folder);
    std::vector<std::string> files{"exiftool", "-q", "-overwrite_original", "-Orientation#=6"};
    for (int i = 0; i < 20; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "t%02d.jpg", i);
        Halves(folder / name);
        files.push_back((folder / name).string());
    }
    ASSERT_EQ(cvtest::Run(files).exitCode, 0);
    doc_.m_nAutoRotateMode = CThumbsListCtrl::kAutoRotateNever;
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(20));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(Delivered(i)) << i;
    // The pass the load asks for, now with the pictures shown.
    doc_.m_nAutoRotateMode = CThumbsListCtrl::kAutoRotateAlways;
    Hold();
    strip_->SendMessage(WM_THUMB_AUTO_ROTATE);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return Batches().size() == 1u; }));
    EXPECT_EQ(Batches().front().count, 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(InTransit(i)) << i;
    strip_->RequestRedraw();
    QCoreApplication::processEvents();
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(pane_->GetWidget()->grab().save(
        QString::fromStdString((kArtefacts / "thumbstrip_rotation_batch.png").string())));
    Open();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Identify(folder / "t07.jpg"), "48x64");
}

// "Email" copies every picture at most 640 pixels a side beside it when nothing is selected; with one of
// several selected it asks, and "Just the One" copies that one. Music and video alone give no batch.
TEST_F(StripBatch, EmailCopiesAreSmallAndTakeTheChosenFiles) {
    const fs::path folder = dir_.path() / "mail";
    fs::create_directories(folder);
    const std::vector<std::string> originals{"wide.jpg", "tall.jpg", "small.jpg"};
    Picture(folder / "wide.jpg", 1600, 1200);
    Picture(folder / "tall.jpg", 900, 1800);
    Picture(folder / "small.jpg", 1000, 500);
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(3));
    strip_->ClearSelection(FALSE);
    strip_->SendMessage(WM_COMMAND, cvcmd::ID_LOW_RES_FOR_EMAIL);
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(cvtest::SpinUntil([&] { return Copies(folder, originals).size() == 3u; }));
    std::vector<std::string> sizes;
    for (const fs::path &copy : Copies(folder, originals))
        sizes.push_back(Identify(copy));
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<std::string>{"320x640", "640x320", "640x480"}));
    ASSERT_EQ(Batches().size(), 1u);
    EXPECT_EQ(Batches().front().flags & 0xFF, 2u);

    // The batch's end asked the frame to load the folder again, copies and all: the three pictures and their
    // three copies. Until that load has run, the strip may show the copies the folder watcher brought.
    QCoreApplication::processEvents();
    ASSERT_TRUE(cvtest::SpinUntil([&] { return !strip_->LoadersRunning(); }));
    ASSERT_TRUE(Loaded(6));
    // The load chose its focus item: wide.jpg alone is chosen now.
    strip_->ClearSelection(FALSE);
    strip_->SetItemSelection(IndexOf(folder / "wide.jpg"), 0, LVIS_SELECTED, 0);
    {
        desktest::DialogAnswer justTheOne(IDCANCEL);
        strip_->SendMessage(WM_COMMAND, cvcmd::ID_LOW_RES_FOR_EMAIL);
        EXPECT_EQ(justTheOne.seen, 1);
        EXPECT_EQ(justTheOne.question,
                  u"Do you want to export all the files in the Thumbstrip or just the selected one?");
    }
    ASSERT_TRUE(cvtest::SpinUntil([&] { return Batches().size() == 2u; }));
    EXPECT_EQ(Batches().back().paths, std::vector<std::u16string>{U(folder / "wide.jpg")});
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(cvtest::SpinUntil([&] { return Copies(folder, originals).size() == 4u; }));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return strip_->GetFileCount() >= 4 && strip_->m_loading == 0; }));

    for (int i = 0; i < strip_->GetFileCount(); ++i)
        strip_->GetThumbItem(i)->m_fileType = i % 2 ? kThumbTypeMusic : kThumbTypeVideo;
    strip_->ClearSelection(FALSE);
    strip_->SendMessage(WM_COMMAND, cvcmd::ID_LOW_RES_FOR_WEB);
    EXPECT_EQ(Batches().size(), 2u);
}

// The frame's export of resized copies hands the strip the width first: 1600 x 1200 within 800 x 1000 is
// 800 x 600.
TEST_F(StripBatch, TheFramesResizedExportKeepsWidthAndHeightApart) {
    const fs::path folder = dir_.path() / "big";
    fs::create_directories(folder);
    Picture(folder / "big.jpg", 1600, 1200);
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(1));
    strip_->ClearSelection(FALSE);
    g_UserCfg.SetNum(CFG_EXPORT_PIXEL_WIDTH, 800);
    g_UserCfg.SetNum(CFG_EXPORT_PIXEL_HEIGHT, 1000);
    const fs::path root = dir_.path() / "out";
    fs::create_directories(root);
    desktest::ModalAct<CCVGalleryDlg> fill([&](CCVGalleryDlg &dlg) {
        QWidget *host = dlg.GetWidget();
        qobject_cast<QLineEdit *>(cvgui::FindControl(host, CCVGalleryDlg::IDC_ROOT_FOLDER))
            ->setText(QString::fromStdString(root.string()));
        qobject_cast<QLineEdit *>(cvgui::FindControl(host, CCVGalleryDlg::IDC_FOLDER_NAME))->setText("small");
        qobject_cast<QAbstractButton *>(cvgui::FindControl(host, CCVGalleryDlg::IDC_COPIES))->click();
        qobject_cast<QAbstractButton *>(cvgui::FindControl(host, CCVGalleryDlg::IDC_CHANGE_SIZE))->click();
        dlg.SendMessage(WM_COMMAND, IDOK);
    });
    frame_.SendMessage(WM_COMMAND, 33092, 0);
    ASSERT_EQ(fill.seen, 1);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return !Batches().empty(); }));
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(cvtest::SpinUntil([&] { return Copies(root / "small", {}).size() == 1u; }));
    EXPECT_EQ(Identify(Copies(root / "small", {}).front()), "800x600");
}

// As a user exports: the Enjoy toolbar's Export button opens the dialog (its copies state kept as a picture),
// a typed folder name, "Change file size" ticked and 640 x 640 picked; the copies fit within 640 pixels.
TEST_F(StripBatch, TheExportButtonsDialogMakesCopiesWithinThePickedSize) {
    const fs::path folder = dir_.path() / "big";
    fs::create_directories(folder);
    Picture(folder / "big.jpg", 1600, 1200);
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(1));
    strip_->ClearSelection(FALSE);
    g_UserCfg.SetNum(CFG_EXPORT_OPTIONS, 7);
    const fs::path root = dir_.path() / "out";
    fs::create_directories(root);
    desktest::ModalAct<CCVGalleryDlg> fill([&](CCVGalleryDlg &dlg) {
        QWidget *host = dlg.GetWidget();
        fs::create_directories(kArtefacts);
        EXPECT_TRUE(host->grab().save(QString::fromStdString((kArtefacts / "export_dialog.png").string())));
        qobject_cast<QLineEdit *>(cvgui::FindControl(host, CCVGalleryDlg::IDC_ROOT_FOLDER))
            ->setText(QString::fromStdString(root.string()));
        auto *name = cvgui::FindControl(host, CCVGalleryDlg::IDC_FOLDER_NAME);
        QTest::mouseClick(name, Qt::LeftButton);
        // The field offers the strip's folder name; the user types over it.
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, "web");
        QWidget *changeSize = cvgui::FindControl(host, CCVGalleryDlg::IDC_CHANGE_SIZE);
        QTest::mouseClick(changeSize, Qt::LeftButton, {}, QPoint(8, changeSize->height() / 2));
        for (const UINT id : {CCVGalleryDlg::IDC_MAX_HEIGHT, CCVGalleryDlg::IDC_MAX_WIDTH})
            qobject_cast<QComboBox *>(cvgui::FindControl(host, id))->setCurrentText("640");
        QTest::mouseClick(cvgui::FindControl(host, IDOK), Qt::LeftButton);
    });
    QAction *button = frame_.FindToolBar(IDR_ENJOY_TOOLBAR)->FindButton(33092);
    ASSERT_NE(button, nullptr);
    button->trigger();
    ASSERT_EQ(fill.seen, 1);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return !Batches().empty(); }));
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(cvtest::SpinUntil([&] { return Copies(root / "web", {}).size() == 1u; }));
    EXPECT_EQ(Identify(Copies(root / "web", {}).front()), "640x480");
}

// Command 115: the export dialog offers the strip's folder name; its folder is made below the root and
// takes copies within the width and height typed.
TEST_F(StripBatch, TheExportDialogsCopiesGoToTheNewFolder) {
    const fs::path folder = dir_.path() / "Holiday", root = dir_.path() / "exports";
    fs::create_directories(folder);
    fs::create_directories(root);
    Picture(folder / "wide.jpg", 1600, 1200);
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(1));
    std::u16string offered;
    desktest::ModalAct<CExportLowResDlg> fill([&](CExportLowResDlg &dlg) {
        QWidget *host = dlg.GetWidget();
        offered =
            cvplat::Utf8ToUtf16(qobject_cast<QLineEdit *>(cvgui::FindControl(host, CExportLowResDlg::IDC_FOLDER_NAME))
                                    ->text()
                                    .toStdString());
        qobject_cast<QLineEdit *>(cvgui::FindControl(host, CExportLowResDlg::IDC_ROOT_PATH))
            ->setText(QString::fromStdString(root.string()));
        qobject_cast<QComboBox *>(cvgui::FindControl(host, CExportLowResDlg::IDC_WIDTH))->setEditText("480");
        qobject_cast<QComboBox *>(cvgui::FindControl(host, CExportLowResDlg::IDC_HEIGHT))->setEditText("600");
        dlg.SendMessage(WM_COMMAND, IDOK);
    });
    strip_->SendMessage(WM_COMMAND, cvcmd::ID_MAKE_LOW_RESOLUTION);
    ASSERT_EQ(fill.seen, 1);
    EXPECT_EQ(offered, u"Holiday");
    ASSERT_TRUE(
        cvtest::SpinUntil([&] { return fs::is_directory(root / "Holiday") && !Copies(root / "Holiday", {}).empty(); }));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Identify(Copies(root / "Holiday", {}).front()), "480x360");
}

// A card's worker hands its own job list from its thread: the batch runs on the GUI thread while the
// worker waits, and the copy lands in the card's folder at the size asked for.
TEST_F(StripBatch, AWorkersJobListIsCopiedIntoItsFolder) {
    const fs::path folder = dir_.path() / "pool", card = dir_.path() / "card";
    fs::create_directories(folder);
    fs::create_directories(card);
    Picture(folder / "shared.jpg", 1600, 1200);
    Picture(folder / "kept.jpg", 1600, 1200);
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(2));
    CV_KWLIST_STRUCT_T jobs{0, 0, 1, nullptr, nullptr};
    auto *record = static_cast<KARDLE_FILE_RECORD *>(CvMarkup_Calloc(1, sizeof(KARDLE_FILE_RECORD), "lr01"));
    record->image = strip_->GetThumbItem(IndexOf(folder / "shared.jpg"))->m_imageId;
    record->marker = KARDLE_FILE_RECORD::marker_value;
    CvMarkup_ModifyKwList(&jobs, reinterpret_cast<uintptr_t>(record), 0, CV_KW_APPEND, "lr0L");
    const std::u16string target = U(card);
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        strip_->ReduceResolution(&jobs, nullptr, 0x382102, 1024, 768, 70, target.c_str(), nullptr);
        returned = true;
    });
    ASSERT_TRUE(cvtest::SpinUntil([&] { return returned.load(); }));
    worker.join();
    ASSERT_TRUE(cvtest::SpinUntil([&] { return Batches().size() == 1u; }));
    EXPECT_EQ(Batches().front().paths, std::vector<std::u16string>{U(folder / "shared.jpg")});
    ASSERT_TRUE(cvtest::SpinUntil([&] { return Copies(card, {}).size() == 1u; }));
    EXPECT_EQ(Identify(Copies(card, {}).front()), "1024x768");
    void *block = record;
    CvMarkup_Free(&block);
    CvMarkup_FreeKwList(&jobs);
}

// Sorting by name twice reverses the order; by date taken follows the dates; Ctrl+A selects up to the
// first file in transit.
TEST_F(StripBatch, SortCommandsAndCtrlA) {
    const fs::path folder = Folder("sort", 4);
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(4));
    strip_->SendMessage(WM_COMMAND, cvcmd::ID_SORT_BY_NAME);
    const std::vector<std::u16string> first = Names();
    EXPECT_TRUE(std::is_sorted(first.rbegin(), first.rend())) << "the first press turns the direction round";
    strip_->SendMessage(WM_COMMAND, cvcmd::ID_SORT_BY_NAME);
    EXPECT_EQ(Names(), std::vector<std::u16string>(first.rbegin(), first.rend()));

    // Dates against the names' order: sort00 newest.
    for (int i = 0; i < 4; ++i)
        strip_->GetThumbItem(IndexOf(folder / ("sort0" + std::to_string(i) + ".jpg")))->m_dateTaken = 1000 - i;
    strip_->SetSortAscending(0);
    strip_->SendMessage(WM_COMMAND, cvcmd::ID_SORT_BY_DATE_TAKEN);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"sort03.jpg", u"sort02.jpg", u"sort01.jpg", u"sort00.jpg"}));

    const auto busy = static_cast<std::uint32_t>(strip_->GetThumbItem(2)->m_imageId);
    CvDb_SetIntransit(busy);
    strip_->ClearSelection(FALSE);
    messages_.clear();
    strip_->SendMessage(WM_CHAR, 1);
    CvDb_ClearIntransit(busy);
    EXPECT_TRUE(strip_->IsItemSelected(0) && strip_->IsItemSelected(1));
    EXPECT_FALSE(strip_->IsItemSelected(2) || strip_->IsItemSelected(3));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_.front(), u"This file is still busy.");
}

// The place search's circle: the centre of the positioned items, the squared radius reaching the farthest
// with longitudes shortened by the cosine of the latitude, never below 0.000001; items at 0, 0 have no
// position.
TEST(PlaceCircle, CentreAndSquaredRadiusOfThePositionedItems) {
    struct Case {
        const char *name;
        std::vector<ThumbPlace> places;
        bool found;
        double latitude, longitude, radius, within;
    };
    const Case cases[] = {
        {"none positioned", {{0, 0}, {0, 0}}, false, 0, 0, 0, 0},
        {"one: the least radius", {{48.85, 2.35}}, true, 48.85, 2.35, 0.000001, 1e-12},
        {"along a meridian", {{10, 20}, {12, 20}, {0, 0}}, true, 11, 20, 1, 1e-12},
        // The cosine of 3.14159-based degrees: 0.25 to within a millionth.
        {"at 60 degrees a degree east is half as long", {{60, 10}, {60, 12}}, true, 60, 11, 0.25, 1e-5},
    };
    for (const Case &c : cases) {
        ThumbPlaceCircle circle;
        ASSERT_EQ(ThumbPlaceCircleOf(c.places, circle), c.found) << c.name;
        if (!c.found)
            continue;
        EXPECT_DOUBLE_EQ(circle.latitude, c.latitude) << c.name;
        EXPECT_DOUBLE_EQ(circle.longitude, c.longitude) << c.name;
        EXPECT_NEAR(circle.radius, c.radius, c.within) << c.name;
    }
}

// Items without a position start no search: the strip keeps its files and the search keeps no circle.
TEST_F(StripBatch, OtherItemsFromThisPlaceWithoutPositionsDoesNothing) {
    const fs::path folder = Folder("place", 3);
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(3));
    strip_->SelectAll(1, 0, 0);
    strip_->SendMessage(WM_COMMAND, cvcmd::ID_OTHER_ITEMS_FROM_THIS_PLACE);
    QCoreApplication::processEvents();
    EXPECT_EQ(strip_->GetFileCount(), 3);
    EXPECT_EQ(strip_->m_loading, 0);
    if (doc_.m_pSearchContext) {
        EXPECT_EQ(doc_.m_pSearchContext->gps_radius, 0);
    }
}

// "Find the episode" loads the clicked file's episode, and only it, into the strip.
TEST_F(StripBatch, FindTheEpisodeLoadsTheClickedFilesEpisode) {
    const fs::path folder = dir_.path() / "days";
    fs::create_directories(folder);
    for (int i = 0; i < 3; ++i)
        for (const char *day : {"2010:06:05", "2011:03:08"}) {
            const std::string name = std::string(day).substr(0, 4) + "_" + std::to_string(i) + ".jpg";
            Picture(folder / name, 32, 24);
            ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original",
                                   std::string("-DateTimeOriginal=") + day + " 10:0" + std::to_string(i) + ":00",
                                   (folder / name).string()})
                          .exitCode,
                      0);
        }
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(6));
    frame_.OnShowPane(kPaneLibrary);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pFolderView != nullptr; }));
    doc_.m_pFolderView->ShowEpisodeView();
    ASSERT_TRUE(doc_.m_bEpisodesCalculated);

    strip_->m_menuIndex = IndexOf(folder / "2011_1.jpg");
    strip_->m_menuItemWasSelected = 0;
    strip_->SendMessage(WM_COMMAND, cvcmd::ID_FIND_EPISODE);
    ASSERT_TRUE(Loaded(3));
    EXPECT_EQ(Paths(), (std::vector<std::u16string>{U(folder / "2011_0.jpg"), U(folder / "2011_1.jpg"),
                                                    U(folder / "2011_2.jpg")}));
}

// In the detail view an arrow key moves the table's selection and the selected file becomes the focus file.
TEST_F(StripBatch, InTheDetailViewAnArrowKeyMovesTheFocusFile) {
    const fs::path folder = Folder("rows", 3);
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(3));
    pane_->SendMessage(WM_COMMAND, CThumbnailView::ID_TOGGLE_DETAILS);
    ASSERT_TRUE(pane_->IsDetailView());
    QTableView *table = strip_->GetTableView();
    ASSERT_NE(table, nullptr);
    QCoreApplication::processEvents();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualRect(table->model()->index(0, 0)).center());
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pPictureView->m_focusIndex == 0; }));
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Down);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pPictureView->m_focusIndex == 1; }));
    EXPECT_EQ(strip_->m_focusIndex, 1);
    EXPECT_EQ(doc_.m_pPictureView->GetFocusFile(), strip_->GetThumbItem(1)->m_path);
}

// Locating twelve selected files in twelve folders asks the file manager for eleven of them; a file
// manager that fails is reported.
TEST_F(StripBatch, LocatingShowsElevenFoldersAtMostAndReportsFailure) {
    struct Recorder : cvplat::ToolRunner {
        int exitCode = 0;
        std::vector<std::vector<std::string>> calls;
        bool Run(const fs::path &, const std::vector<std::string> &args, int, DWORD &code) override {
            calls.push_back(args);
            code = static_cast<DWORD>(exitCode);
            return true;
        }
    } runner;
    const cvplat::FileManagerTools tools{"/usr/bin/gdbus", {}};
    doc_.m_pFileManagerRunner = &runner;
    doc_.m_pFileManagerTools = &tools;
    auto desc = std::make_unique<CThumbListDesc>();
    for (int i = 0; i < 12; ++i) {
        const fs::path file = Folder("f" + std::to_string(i), 1) / ("f" + std::to_string(i) + "00.jpg");
        desc->m_files.push_back(U(file));
    }
    strip_->LoadFromFileList(std::move(desc));
    ASSERT_TRUE(Loaded(12));
    strip_->SelectAll(1, 0, 0);
    strip_->m_menuItemWasSelected = 1;
    messages_.clear();
    strip_->SendMessage(WM_COMMAND, 32872);
    EXPECT_EQ(runner.calls.size(), 11u);
    EXPECT_TRUE(messages_.empty());

    runner.exitCode = 1;
    runner.calls.clear();
    strip_->m_menuIndex = 0;
    strip_->m_menuItemWasSelected = 0;
    strip_->SendMessage(WM_COMMAND, 32872);
    EXPECT_EQ(runner.calls.size(), 1u);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_.front(), u"Corvane failed to start windows explorer");
    doc_.m_pFileManagerRunner = nullptr;
    doc_.m_pFileManagerTools = nullptr;
}

} // namespace
