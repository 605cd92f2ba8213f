// Metadata change jobs in the running program: the strip's date adjustment through the real dialog, the
// apply step's cases (no XMP, job time 0, an import template's texts, a held file, a failed write), and
// geotagging from a GPX track opened as a file. Files are made by ImageMagick and exiftool and read back
// by exiftool and exiv2; pictures go to artefacts/.
#include "dialog_answer.h"
#include "error_lists.h"
#include "running_frame.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/uris.h"
#include "cvplatform/files.h"
#include "cvplatform/utf.h"
#include "cvstore/episodes.h"
#include "cvstore/image_queries.h"
#include "cvstore/images.h"
#include "cvstore/store_lock.h"
#include "cvstore/string_properties.h"
#include "cvstore/xml_reader.h"
#include "document/catalogue_text.h"
#include "document/work_modes.h"
#include "metadata/date_dialogs.h"
#include "metadata/file_compartments.h"
#include "pictures/metadata_change.h"
#include "pictures/thumbnail_view.h"
#include "res/thumbstrip_commands.h"

#include "cvtest/support.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The catalogue keeps a file's EXIF dates under the own EXIF vocabulary.
constexpr const char *kExifUri = CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv";

// Paths go to the catalogue and the strip as UTF-16, so every comparison with a path they hold
// goes through this conversion.
std::u16string U(const fs::path &p) {
    return cvplat::Utf8ToUtf16(p.string());
}

// Returns the tool's output as it came, line ends included, and drops the exit code. Steps that
// must know whether a tool succeeded call cvtest::Run themselves.
std::string Tool(const std::vector<std::string> &argv) {
    return cvtest::Run(argv).out;
}

// A small JPEG; with a date, its three EXIF dates are that date.
bool Picture(const fs::path &file, const std::string &date = {}) {
    // The fresh picture carries no EXIF date, which the undated file of the mixed selection relies
    // on.
    if (cvtest::Run({"convert", "-size", "48x36", "xc:teal", file.string()}).exitCode != 0)
        return false;
    // exiftool rewrites the file in place and leaves no backup copy beside it, as Load waits for
    // an exact number of files in the folder.
    return date.empty() || cvtest::Run({"exiftool", "-q", "-overwrite_original", "-DateTimeOriginal=" + date,
                                        "-CreateDate=" + date, "-ModifyDate=" + date, file.string()})
                                   .exitCode == 0;
}

// sha1sum prints forty hex digits and then the file name; only the digits are kept, so that two
// results differ by content alone.
std::string Sha1(const fs::path &file) {
    return Tool({"sha1sum", file.string()}).substr(0, 40);
}

// The raw XMP packet as text, and an empty string for a file that has none. Searching the raw text
// shows the escaping and the element names, which a parsed value would hide.
std::string Xmp(const fs::path &file) {
    return Tool({"exiv2", "-pX", file.string()});
}

// The text must carry its own offset, as in "2010-05-01T10:00:00+00:00"; the results are compared
// with the numbers the catalogue and the job hold.
std::uint64_t Utc(const char *iso) {
    return CvMarkup_ParseDate(iso, CV_DATE_ISO_ZONE, 0, 0);
}

// Turns a time back into the form Utc reads. That form takes 25 characters, so the buffer has
// room, and zeroing it leaves an empty string if nothing is written.
std::string Iso(std::uint64_t time) {
    char text[64] = {};
    CvMarkup_MakeDateA(time, CV_DATE_ISO_ZONE, text, sizeof text, 0, 0);
    return text;
}

// The modification time as the date tool reads the UTC text.
std::string EpochOf(const char *utc) {
    // The line end that date prints stays on the result. It is compared with the output of stat,
    // which ends the same way.
    return Tool({"date", "-u", "-d", utc, "+%s"});
}

// The date is the returned number; the text buffer is filled for the call and then dropped.
std::uint64_t CatalogueDate(std::uint32_t image) {
    char16_t text[128] = {};
    return CvDb_GetImageParamValueU(image, kExifUri, "DateTimeOriginal", text, 128);
}

// Runs the real frame with its thumbnail strip, and offers two ways to a change: AdjustBack goes
// through the command, the dialog and the worker, while Apply calls the apply step directly on the
// test's thread. Jobs sent through the strip are awaited by Finished; after Apply the file can be
// checked at once. The clock and the message boxes are replaced for the length of each test.
class ChangeTest : public desktest::RunningFrame {
protected:
    void SetUp() override {
        // The base comes first, since the window, the frame and the document used below are its
        // work.
        RunningFrame::SetUp();
        ASSERT_TRUE(dir_.ok());
        Window()->resize(900, 640);
        // The pane is shown before the strip is taken, because strip_ points into the thumbnail
        // view that the next line requires.
        frame_.OnShowPane(kPaneThumbStrip);
        ASSERT_NE(doc_.m_pThumbnailView, nullptr);
        strip_ = &doc_.m_pThumbnailView->m_wndThumbsList;
        doc_.m_pThumbsList = strip_;
        // A mode that shows the job's progress; dates are read and written in UTC.
        doc_.m_nWorkMode = kModeSelectiveTag;
        doc_.m_nLocalTimeZone = 24;
        doc_.m_nDefaultInputTimezone = 24;
        CvDbu_SetGlobalTimezone(0, 0, 0, 0);
        // A fixed "now" makes the time written into a file's history predictable: it reads
        // 2026-01-01T00:00:00+00:00 on whatever day the test runs.
        kJobTime = Utc("2026-01-01T00:00:00+00:00");
        CvMarkup_SetOverrideNow(kJobTime);
        strip_->MoveWindow(0, 0, 760, 500);
        // Each box is noted and answered with OK at once, so none waits for a user. The hook
        // captures this fixture and therefore has to be removed in TearDown.
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            boxes_.push_back(cvplat::Utf16ToUtf8(std::u16string(text)));
            return IDOK;
        });
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        // The hook and the clock belong to the whole process: left in place, the hook would call
        // into a destroyed fixture and the next test would start with this one's time.
        cvgui::SetMessageBoxHook({});
        CvMarkup_SetOverrideNow(0);
        RunningFrame::TearDown();
    }
    // The folder lies in this test's own temporary directory, so the same name in another test is
    // another folder. Asking for an existing folder is no error.
    fs::path Folder(const std::string &name) {
        const fs::path folder = dir_.path() / name;
        fs::create_directories(folder);
        return folder;
    }
    // The result is returned, not asserted here, as gtest's fatal assertions work only in
    // functions that return void; callers wrap the call in ASSERT_TRUE.
    bool Load(const fs::path &folder, int n) {
        strip_->LoadFromFolder(U(folder), -1, 0, 0, 0, 0, CThumbnailView::kLatestTime, 0);
        // Loading goes on after the call returns. Both conditions are needed: the count may be
        // reached while items are still being read, and m_loading alone says nothing about how
        // many files were found.
        const bool loaded =
            cvtest::SpinUntil([&] { return strip_->GetFileCount() == n && strip_->m_loading == 0; }, 60000);
        QCoreApplication::processEvents();
        return loaded;
    }
    // Looks the file up by its full path, since the order of the strip need not be the order in
    // which the files were made; -1 means that it is not there.
    int IndexOf(const fs::path &file) {
        for (int i = 0; i < strip_->GetFileCount(); ++i)
            if (strip_->GetThumbItem(i)->m_path == U(file))
                return i;
        return -1;
    }
    void Click(int index, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The cell's rectangle is in the coordinates of the whole grid, so the scroll position is
        // taken off to get a point in the viewport. The click lands in the middle of the cell.
        const RECT r = ThumbCellRect(strip_->Metrics(), index);
        QTest::mouseClick(strip_->GridWidget()->viewport(), Qt::LeftButton, modifiers,
                          QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2 - strip_->m_scrollPos));
    }
    // Counts the finished messages since the test began and not since the last job. Waiting for 1
    // is therefore right only for the first job of a test; a second one would have to wait for 2.
    int Finished() {
        // The wording is fetched from the catalogue of texts, so a reworded message does not break
        // the wait.
        const std::u16string done =
            cvtext::Help("Messages/Panes/Statusbar/Strings/Progress/Finished updating files/Finished updating files");
        return static_cast<int>(std::count(doc_.statusTexts.begin(), doc_.statusTexts.end(), done));
    }
    // Command 135 to the strip; the dialog moves the dates back by the hours.
    void AdjustBack(const char *hours) {
        // The answer has to be in place before the command is sent, because the modal dialog opens
        // inside SendMessage and would otherwise wait for a user.
        desktest::ModalAct<CAdjustDateTime> act([hours](CAdjustDateTime &dlg) {
            auto *edit = qobject_cast<QLineEdit *>(dlg.GetDlgItemWidget(CAdjustDateTime::IDC_HOURS));
            ASSERT_NE(edit, nullptr);
            // Selecting the text first makes the typed hours replace what the field holds;
            // otherwise they would be added to it.
            edit->selectAll();
            QTest::keyClicks(edit, hours);
            // On the radio button's circle, where the user clicks.
            auto *decrease = qobject_cast<QAbstractButton *>(dlg.GetDlgItemWidget(CAdjustDateTime::IDC_DECREASE));
            ASSERT_NE(decrease, nullptr);
            QTest::mouseClick(decrease, Qt::LeftButton, Qt::NoModifier, QPoint(6, decrease->height() / 2));
            ASSERT_TRUE(decrease->isChecked());
            QTest::mouseClick(qobject_cast<QPushButton *>(dlg.GetDlgItemWidget(IDOK)), Qt::LeftButton);
        });
        strip_->SendMessage(WM_COMMAND, cvcmd::ID_ADJUST_DATE_TIME, 0);
        EXPECT_EQ(act.seen, 1);
    }
    // The image of a file, read into the catalogue as the strip reads a new file.
    std::uint32_t Catalogued(const fs::path &file) {
        // The file must exist with its first dates by now: the catalogue takes them from it, and
        // later checks compare against them.
        const std::uint32_t image = CvDbE_SpecifyImageFilenameU(U(file).c_str(), u'/', 0);
        EXPECT_NE(image, 0u);
        EXPECT_EQ(ParseFileMetadataToDb(image, U(file).c_str(), 0, 0, 0, 0, 0, 0, 0, 32, 0, 0), 0);
        return image;
    }
    // One item applied on this thread as a producer that applies its own items does.
    void Apply(CMetadataChangeItem *item, std::int64_t jobTime, bool gps = false) {
        // The job lives on this stack frame, which is enough because the step runs to its end
        // before Apply returns. No worker sees it.
        CMetadataChangeDesc job;
        job.m_doc = &doc_;
        job.m_jobTime = jobTime;
        job.m_items.push_back(item);
        // Marks the image as the strip does for a file that waits for its change. The cases that
        // find bit 0 clear afterwards thus show that the apply step took the mark away.
        CvDb_SetIntransit(static_cast<std::uint32_t>(item->m_imageId));
        CThumbsListCtrl::ApplyMetadataChangeItem(&job, item, gps);
    }
    // The old and new dates are given separately, so a case can pass the same date twice to change
    // only the texts.
    CMetadataChangeItem *DateItem(const fs::path &file, std::uint32_t image, const char *from, const char *to) {
        auto *item = new CMetadataChangeItem();
        item->m_path = U(file);
        item->m_imageId = static_cast<std::int32_t>(image);
        item->m_oldDate = static_cast<std::int64_t>(Utc(from));
        item->m_newDate = static_cast<std::int64_t>(Utc(to));
        return item;
    }

    // The job's time: "now" while a test runs.
    std::int64_t kJobTime = 0;
    // gtest builds a new fixture for each test, so each one gets an empty directory.
    cvtest::TempDir dir_;
    // Borrowed from the document's thumbnail view; the fixture does not own it.
    CThumbsListCtrl *strip_ = nullptr;
    // The texts of the message boxes in the order they came, as UTF-8.
    std::vector<std::string> boxes_;
};

TEST_F(ChangeTest, AnHourBackRestampsTheFileItsHistoryItsTimeAndTheCatalogue) {
    const fs::path folder = Folder("trip");
    const fs::path d = folder / "d.jpg";
    ASSERT_TRUE(Picture(d, "2010:05:01 10:00:00"));
    ASSERT_TRUE(Load(folder, 1));
    // Reads "now" back through the library, which proves that the override is in force before the
    // history is compared with it.
    const std::string jobText = Iso(CvMarkup_GetTimeString(nullptr, 0, 1, 0, 0));
    ASSERT_EQ(jobText, "2026-01-01T00:00:00+00:00");
    Click(IndexOf(d));
    ASSERT_TRUE(strip_->IsItemSelected(IndexOf(d)));
    const auto image = static_cast<std::uint32_t>(strip_->GetThumbItem(IndexOf(d))->m_imageId);
    // The catalogue must hold the old date first; otherwise the check after the job would not show
    // a change.
    ASSERT_EQ(CatalogueDate(image), Utc("2010-05-01T10:00:00+00:00"));

    AdjustBack("1");
    // The job runs on a worker, so the test waits for its last status text before it reads the
    // file.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return Finished() == 1; }, 60000));
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
    // With -s3 exiftool prints bare values, one to a line, in the order the tags are asked for.
    EXPECT_EQ(Tool({"exiftool", "-s3", "-DateTimeOriginal", "-CreateDate", "-ModifyDate", d.string()}),
              "2010:05:01 09:00:00\n2010:05:01 09:00:00\n2010:05:01 09:00:00\n");
    EXPECT_EQ(CatalogueDate(image), Utc("2010-05-01T09:00:00+00:00"));
    // Bit 0 is the mark that the file is being changed; it has to be gone once the job is done.
    EXPECT_EQ(CvDb_GetIntransit(image) & 1, 0);
    const std::string xmp = Xmp(d);
    EXPECT_NE(xmp.find("<stevt:action>restamped</stevt:action>"), std::string::npos) << xmp;
    EXPECT_NE(xmp.find("<stevt:parameters>2010-05-01T10:00:00+00:00 to 2010-05-01T09:00:00+00:00</stevt:parameters>"),
              std::string::npos)
        << xmp;
    EXPECT_NE(xmp.find("<stevt:when>" + jobText + "</stevt:when>"), std::string::npos) << xmp;
    EXPECT_EQ(Tool({"exiftool", "-s3", "-XMP-exif:DateTimeOriginal", "-XMP-tiff:DateTime", d.string()}),
              "2010:05:01 09:00:00+00:00\n2010:05:01 09:00:00+00:00\n");
    // The file's modification time follows the new picture date, 09:00 UTC, and not the time of
    // the job.
    EXPECT_EQ(Tool({"stat", "-c", "%Y", d.string()}), EpochOf("2010-05-01 09:00:00"));
    const std::u16string fixing =
        cvtext::Help("Messages/Panes/Statusbar/Strings/Progress/Date and Time/Fixing date and time...");
    EXPECT_NE(std::find(doc_.statusTexts.begin(), doc_.statusTexts.end(), fixing), doc_.statusTexts.end());
}

// The strip while twenty files are rewritten: the worker waits for the catalogue, which the test holds, so
// the picture shows every item in transit.
TEST_F(ChangeTest, TwentyFilesShowFadedWhileTheirDatesAreFixed) {
    // The files are f10.jpg to f29.jpg, two digits each. The day is 1 + i % 9, which stays between
    // 1 and 9, so the "0" before it gives a valid date.
    const fs::path folder = Folder("twenty");
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(Picture(folder / ("f" + std::to_string(10 + i) + ".jpg"),
                            "2011:06:0" + std::to_string(1 + i % 9) + " 12:00:00"));
    ASSERT_TRUE(Load(folder, 20));
    // The faded items are their thumbnails drawn over the frame colour: the thumbnails are made first.
    ASSERT_TRUE(cvtest::SpinUntil(
        [&] {
            // The images are read from the cache only, so the wait ends when each of the twenty
            // has its thumbnail there.
            return std::all_of(strip_->m_items.begin(), strip_->m_items.end(), [](const CThumbItemData *item) {
                int w = 0, h = 0, tw = 0, th = 0;
                std::uint64_t stamp = 0;
                return CThumbsListCtrl::GetCachedThumbnail(item->m_imageId, &w, &h, &stamp, &tw, &th) != nullptr;
            });
        },
        60000));
    // The preview's read-ahead would wait for the catalogue too: the preview stays out of this picture.
    CPictureView *preview = std::exchange(doc_.m_pPictureView, nullptr);
    strip_->SelectAll(1, 1, 0);
    {
        // The hold ends with this block. The wait for the finished job stands after it, since the
        // worker cannot go on while the lock is held.
        CvStoreLockHold hold;
        AdjustBack("2");
        QCoreApplication::processEvents();
        // All twenty are marked when the command has returned, before the worker has changed a
        // single file.
        for (const CThumbItemData *item : strip_->m_items)
            EXPECT_EQ(CvDb_GetIntransit(static_cast<std::uint32_t>(item->m_imageId)) & 1, 1);
        // The strip is asked to repaint and the events are run, so that the grab below shows the
        // faded items and not the state before the command.
        strip_->RedrawWindow();
        QCoreApplication::processEvents();
        fs::create_directories(CVDESK_ARTEFACT_DIR);
        EXPECT_TRUE(Window()->grab().save(CVDESK_ARTEFACT_DIR "/metadata_change_faded.png"));
    }
    // The document gets its preview back only after the lock is released.
    doc_.m_pPictureView = preview;
    ASSERT_TRUE(cvtest::SpinUntil([&] { return Finished() == 1; }, 120000));
    // f19.jpg is i = 9, so its day is 1 + 9 % 9 = 1; two hours back from 12:00 gives 10:00.
    EXPECT_EQ(Tool({"exiftool", "-s3", "-DateTimeOriginal", (folder / "f19.jpg").string()}), "2011:06:01 10:00:00\n");
    // Every tenth file tells how far the job is.
    const std::u16string updating =
        cvtext::Help("Messages/Panes/Statusbar/Strings/Progress/Updating files/Updating files");
    std::vector<std::u16string> progress;
    // The document keeps all its status texts, so the progress lines are picked out by their
    // opening words and compared by what follows.
    for (const std::u16string &text : doc_.statusTexts)
        if (text.starts_with(updating))
            progress.push_back(text.substr(updating.size()));
    // The counter is reported at the first item and at each tenth after it: 1 and 11, while 21
    // would be past the twenty files.
    EXPECT_EQ(progress, (std::vector<std::u16string>{u" 1 of 20", u" 11 of 20"}));
}

TEST_F(ChangeTest, TheApplyStepsCases) {
    // Stands outside the cases because two of them look at it: the held file must add no error
    // list, and the failed write must add one.
    desktest::ErrorLists errorLists;
    {
        SCOPED_TRACE("a selection of dated and undated files");
        const fs::path folder = Folder("mixed");
        ASSERT_TRUE(Picture(folder / "dated.jpg", "2010:05:01 10:00:00"));
        ASSERT_TRUE(Picture(folder / "plain.jpg"));
        ASSERT_TRUE(Load(folder, 2));
        // Hashes taken before the command show that the refusal leaves both files untouched to the
        // byte.
        const std::string before[] = {Sha1(folder / "dated.jpg"), Sha1(folder / "plain.jpg")};
        strip_->SelectAll(1, 1, 0);
        // A dialog that should not come is cancelled, so that the case fails rather than waits.
        desktest::ModalAct<CAdjustDateTime> cancel([](CAdjustDateTime &dlg) { dlg.EndDialog(IDCANCEL); });
        strip_->SendMessage(WM_COMMAND, cvcmd::ID_ADJUST_DATE_TIME, 0);
        EXPECT_EQ(cancel.seen, 0);
        // Comparing the whole list checks the wording and also that exactly one box came.
        EXPECT_EQ(boxes_, std::vector<std::string>{
                              "The selected files cannot be adjusted. Some have dates embedded and some do not."});
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no dialog";
        EXPECT_EQ(Sha1(folder / "dated.jpg"), before[0]);
        EXPECT_EQ(Sha1(folder / "plain.jpg"), before[1]);
        boxes_.clear();
    }
    // The cases below share this folder, each with its own file name. They go through Apply and
    // not the strip, so the folder is never loaded.
    const fs::path folder = Folder("cases");
    {
        SCOPED_TRACE("a file without XMP");
        const fs::path file = folder / "bare.jpg";
        ASSERT_TRUE(Picture(file, "2010:05:01 10:00:00"));
        // Makes sure that the packet found after the change was created by the apply step.
        ASSERT_EQ(Xmp(file), "");
        Apply(DateItem(file, Catalogued(file), "2010-05-01T10:00:00+00:00", "2010-05-02T10:00:00+00:00"), kJobTime);
        const std::string xmp = Xmp(file);
        EXPECT_NE(xmp.find("<tiff:DateTime>2010-05-02T10:00:00+00:00</tiff:DateTime>"), std::string::npos) << xmp;
        EXPECT_NE(xmp.find("<dc:source"), std::string::npos) << xmp;
        EXPECT_NE(xmp.find("restamped"), std::string::npos) << xmp;
        // The packet is saved as a file of its own so that xmllint can parse it: the searches
        // above would also succeed in broken XML.
        ASSERT_TRUE(cvtest::WriteFile(folder / "bare.xmp", xmp));
        EXPECT_EQ(cvtest::Run({"xmllint", "--noout", (folder / "bare.xmp").string()}).exitCode, 0);
    }
    {
        SCOPED_TRACE("a job of time 0");
        const fs::path file = folder / "card.jpg";
        ASSERT_TRUE(Picture(file, "2010:05:01 10:00:00"));
        // The title gives the file an XMP packet beforehand, so the case can show that the packet
        // is kept while no date or history is added to it.
        ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Title=card", file.string()}).exitCode,
                  0);
        // With job time 0 only the EXIF dates move, here from 10:00 to 11:30.
        Apply(DateItem(file, Catalogued(file), "2010-05-01T10:00:00+00:00", "2010-05-01T11:30:00+00:00"), 0);
        EXPECT_EQ(Tool({"exiftool", "-s3", "-DateTimeOriginal", "-CreateDate", "-ModifyDate", file.string()}),
                  "2010:05:01 11:30:00\n2010:05:01 11:30:00\n2010:05:01 11:30:00\n");
        const std::string xmp = Xmp(file);
        EXPECT_NE(xmp.find("card"), std::string::npos) << xmp;
        // The bare word covers both tiff:DateTime and exif:DateTimeOriginal.
        EXPECT_EQ(xmp.find("DateTime"), std::string::npos) << xmp;
        EXPECT_EQ(xmp.find("History"), std::string::npos) << xmp;
    }
    {
        SCOPED_TRACE("an import template's texts");
        const fs::path file = folder / "beach.jpg";
        ASSERT_TRUE(Picture(file, "2010:05:01 10:00:00"));
        // The ampersand, quotes and tags have to come back unchanged through exiftool and yet be
        // escaped in the raw XMP.
        const std::string description = "Sun & Sea <b>\"x\"</b> at the beach, 2010";
        // Old and new date are equal, so what changes in this case comes from the texts.
        auto *item = DateItem(file, Catalogued(file), "2010-05-01T10:00:00+00:00", "2010-05-01T10:00:00+00:00");
        item->m_description = description;
        item->m_creator = "Ann <Lee>";
        item->m_headline = "Waves & wind";
        item->m_copyMark = 1;
        // The source is a fixed array in the item, unlike the other texts; the size keeps the copy
        // inside it and terminated.
        std::snprintf(item->m_source, sizeof item->m_source, "%s", "card <1>");
        Apply(item, kJobTime);
        EXPECT_EQ(Tool({"exiftool", "-s3", "-ImageDescription", "-XMP-tiff:ImageDescription", file.string()}),
                  description + "\n" + description + "\n");
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        EXPECT_EQ(Tool({"exiftool", "-s3", "-Copyright", "-XMP-dc:Creator", "-XMP-dc:Source", file.string()}),
                  "Copyright " + std::to_string(utc.tm_year + 1900) + " Ann <Lee>. All rights reserved\nAnn <Lee>\n" +
                      "card <1>\n");
        const std::string xmp = Xmp(file);
        // The raw packet is searched here because exiftool decodes the entities and would not show
        // whether they were written.
        EXPECT_NE(xmp.find(">Waves &amp; wind</Iptc4xmpCore:Headline>"), std::string::npos) << xmp;
        EXPECT_EQ(xmp.find("<b>"), std::string::npos) << xmp;
        EXPECT_EQ(xmp.find("<Lee>"), std::string::npos) << xmp;
        EXPECT_NE(xmp.find("copied"), std::string::npos) << xmp;
    }
    {
        SCOPED_TRACE("a file another program of ours holds");
        const fs::path file = folder / "held.jpg";
        ASSERT_TRUE(Picture(file, "2010:05:01 10:00:00"));
        // Catalogued before the gate is opened, so that the first reading of the file does not
        // meet it.
        const std::uint32_t image = Catalogued(file);
        const std::string before = Sha1(file);
        cvplat::FileGate gate;
        // The gate stays open during the whole of Apply. The step then has to leave the file and
        // its catalogue date alone and still clear the mark.
        ASSERT_TRUE(gate.Open(file, O_RDONLY));
        Apply(DateItem(file, image, "2010-05-01T10:00:00+00:00", "2011-05-01T10:00:00+00:00"), kJobTime);
        gate.Close();
        EXPECT_EQ(Sha1(file), before);
        EXPECT_EQ(CvDb_GetIntransit(image) & 1, 0) << "selectable again";
        EXPECT_EQ(CatalogueDate(image), Utc("2010-05-01T10:00:00+00:00"));
        // An error list would be queued to the application before this mark.
        bool drained = false;
        // Apply ran on this thread, so whatever it queued stands ahead of this call; once drained
        // is true, that has been delivered too.
        QMetaObject::invokeMethod(
            qApp, [&] { drained = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return drained; }));
        EXPECT_TRUE(errorLists.shown.empty()) << "skipped, not failed: " << errorLists.shown[0];
    }
    {
        SCOPED_TRACE("reproducible output asked by the document's option word");
        const fs::path file = folder / "script.jpg";
        ASSERT_TRUE(Picture(file, "2010:05:01 10:00:00"));
        // Only this one bit is set, and it is cleared right after Apply, as the next case uses the
        // same document.
        doc_.m_nOptionWord |= kOptionRegressionMode;
        Apply(DateItem(file, Catalogued(file), "2010-05-01T10:00:00+00:00", "2010-05-01T10:00:05+00:00"), kJobTime);
        doc_.m_nOptionWord &= ~kOptionRegressionMode;
        const std::string xmp = Xmp(file);
        // The constant stands in place of the job time, although Apply was given one.
        EXPECT_NE(xmp.find("<stevt:when>TestDate</stevt:when>"), std::string::npos) << xmp;
        EXPECT_NE(xmp.find("<stevt:instanceID>a constant for regression test purposes</stevt:instanceID>"),
                  std::string::npos)
            << xmp;
        EXPECT_NE(xmp.find("<stevt:softwareAgent>Corvane Pixtrade Debug Alpha Version 1.0.1.2</stevt:softwareAgent>"),
                  std::string::npos)
            << xmp;
    }
    {
        SCOPED_TRACE("a write that fails");
        // A file read through a sidecar cannot be saved.
        const fs::path file = folder / "side.jpg";
        ASSERT_TRUE(Picture(file, "2010:05:01 10:00:00"));
        // The catalogue reads the picture before the sidecar exists, so it holds the date that the
        // last checks expect to find unchanged.
        const std::uint32_t image = Catalogued(file);
        ASSERT_TRUE(cvtest::WriteFile(folder / ".side.cvjpg", "<xml/>"));
        const std::string before = Sha1(file);
        // The document already holds texts from the cases before, so the wait looks for a growth
        // past this number.
        const std::size_t texts = doc_.statusTexts.size();
        Apply(DateItem(file, image, "2010-05-01T10:00:00+00:00", "2011-05-01T10:00:00+00:00"), kJobTime);
        // The error list and the status text may arrive after Apply has returned, so both are
        // awaited before either is read.
        ASSERT_TRUE(
            cvtest::SpinUntil([&] { return !errorLists.shown.empty() && doc_.statusTexts.size() > texts; }, 10000));
        EXPECT_NE(errorLists.shown[0].find(file.string()), std::string::npos) << errorLists.shown[0];
        EXPECT_NE(cvplat::Utf16ToUtf8(doc_.statusTexts.back()).find(file.string()), std::string::npos);
        // After the failure the picture, its catalogue date and the mark are as they were before
        // the change.
        EXPECT_EQ(Sha1(file), before);
        EXPECT_EQ(CatalogueDate(image), Utc("2010-05-01T10:00:00+00:00"));
        EXPECT_EQ(CvDb_GetIntransit(image) & 1, 0);
    }
}

// A track opened as a file places the two selected pictures: one at a track point in the southern and
// eastern hemispheres, one below sea level. exiftool's own geotagging of copies agrees.
TEST_F(ChangeTest, AGpxTrackOpenedAsAFilePlacesTheSelectedPictures) {
    // The catalogue learns the GPX elements, as a vocabulary pack that carries them teaches it.
    const std::string own = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cv_01_001.cvtv";
    const std::string ncs = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cvncs_01_001.cvtv";
    const fs::path vocabulary = dir_ / "gpx.cvtv";
    // lat and lon are declared inside trkpt, as they belong to a track point; trkseg and trk are
    // declared beside it.
    ASSERT_TRUE(cvtest::WriteFile(
        vocabulary,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" + own + "' xmlns:cvncs='" + ncs +
            "'>\n<cv:namespace cv:prefix='gpx' cv:uri='http://www.topografix.com/GPX/1/0' cv:compartment='cvmd'>"
            "<cv:element cv:element_name='trkpt'><cv:element cv:element_name='lat'/><cv:element "
            "cv:element_name='lon'/></cv:element><cv:element cv:element_name='trkseg'/><cv:element "
            "cv:element_name='trk'/></cv:namespace>\n</xml>\n"));
    // Zeroed before the call, which may add to it, and freed once the vocabulary has been read.
    CV_ERROR_STRUCT_T errors{};
    FILE *vocab = std::fopen(vocabulary.c_str(), "rb");
    ASSERT_GT(CvDbE_ProcessXMLFile(3, vocab, nullptr, nullptr, 0, 0, u"gpx.cvtv", 0, 0, &errors, nullptr, 0, 0, 0, 0, 0,
                                   0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, "en", 0),
              0);
    std::fclose(vocab);
    CvDbu_FreeErrorList(&errors);

    const fs::path folder = Folder("walk");
    // Both times fall exactly on track points, so no position has to be worked out between two:
    // shore at 10:00 is the second point, cave at 10:10 the third.
    const fs::path shore = folder / "shore.jpg", cave = folder / "cave.jpg";
    ASSERT_TRUE(Picture(shore, "2010:05:01 10:00:00"));
    ASSERT_TRUE(Picture(cave, "2010:05:01 10:10:00"));
    // The copies are made before the job writes positions into the originals, and in another
    // folder, so that Load still finds two files.
    const fs::path copies = Folder("copies");
    fs::copy_file(shore, copies / "shore.jpg");
    fs::copy_file(cave, copies / "cave.jpg");
    const fs::path track = dir_ / "walk.gpx";
    ASSERT_TRUE(cvtest::WriteFile(
        track, "<?xml version='1.0' encoding='UTF-8'?>\n<gpx version='1.0' creator='test' "
               "xmlns='http://www.topografix.com/GPX/1/0'>\n<trk><name>walk</name><trkseg>\n"
               "<trkpt lat='-33.4' lon='151.2'><ele>30.0</ele><time>2010-05-01T09:50:00Z</time></trkpt>\n"
               "<trkpt lat='-33.5' lon='151.25'><ele>25.0</ele><time>2010-05-01T10:00:00Z</time></trkpt>\n"
               "<trkpt lat='-33.6' lon='151.3'><ele>-12.5</ele><time>2010-05-01T10:10:00Z</time></trkpt>\n"
               "<trkpt lat='-33.7' lon='151.35'><ele>-10.0</ele><time>2010-05-01T10:20:00Z</time></trkpt>\n"
               "</trkseg></trk>\n</gpx>\n"));
    ASSERT_TRUE(Load(folder, 2));
    // The selection must stand before the track is opened, since the track is applied to the
    // selected pictures.
    strip_->SelectAll(1, 1, 0);
    doc_.CvFileOpen(U(track), U(track));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return Finished() == 1; }, 60000));
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();

    // The first three entries are the program and its options, so value k of a result belongs to
    // tags[3 + k]. With -n the values come as plain numbers.
    const std::vector<std::string> tags = {"exiftool",
                                           "-n",
                                           "-s3",
                                           "-GPSLatitude",
                                           "-GPSLongitude",
                                           "-GPSLatitudeRef",
                                           "-GPSLongitudeRef",
                                           "-GPSAltitudeRef",
                                           "-EXIF:GPSAltitude"};
    // A tag that the file lacks prints no line, so six lines mean that all six tags are there and
    // the indexes below fit.
    const auto read = [&](const fs::path &file) {
        std::vector<std::string> argv = tags;
        argv.push_back(file.string());
        std::istringstream lines(Tool(argv));
        std::vector<std::string> out;
        for (std::string line; std::getline(lines, line);)
            out.push_back(line);
        return out;
    };
    const std::vector<std::string> placed = read(shore);
    // Has to be fatal, since the lines below index up to placed[5].
    ASSERT_EQ(placed.size(), 6u) << Tool({"exiftool", "-G", "-a", "-gps:all", shore.string()});
    EXPECT_EQ(std::vector<std::string>(placed.begin(), placed.begin() + 5),
              (std::vector<std::string>{"-33.5", "151.25", "S", "E", "0"}));
    EXPECT_EQ(placed[5], "25");
    const std::vector<std::string> below = read(cave);
    ASSERT_EQ(below.size(), 6u);
    // EXIF keeps the height without a sign and the side of sea level apart: -12.5 becomes the
    // reference 1 and the value 12.5.
    EXPECT_EQ(below[4], "1") << "below sea level";
    EXPECT_EQ(below[5], "12.5") << "a positive altitude";

    // exiftool's geotagging of the copies, reading the camera's dates as UTC.
    ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-geotag", track.string(),
                           "-geotime<${DateTimeOriginal}+00:00", (copies / "shore.jpg").string(),
                           (copies / "cave.jpg").string()})
                  .exitCode,
              0);
    for (const char *name : {"shore.jpg", "cave.jpg"}) {
        const std::vector<std::string> ours = read(folder / name), theirs = read(copies / name);
        ASSERT_EQ(theirs.size(), 6u) << name;
        // Latitude, longitude and altitude are compared as numbers, because two writers may round
        // their fractions differently.
        for (const std::size_t k : {0u, 1u, 5u})
            EXPECT_NEAR(std::stod(ours[k]), std::stod(theirs[k]), 1e-4) << name << " " << tags[3 + k];
        // The references are single letters or digits and must match exactly.
        for (const std::size_t k : {2u, 3u, 4u})
            EXPECT_EQ(ours[k], theirs[k]) << name << " " << tags[3 + k];
    }
    const std::string xmp = Xmp(shore);
    EXPECT_NE(xmp.find("<stevt:action>located</stevt:action>"), std::string::npos) << xmp;
    // The history gives the new position as altitude, latitude and longitude, each with six
    // decimals.
    EXPECT_NE(xmp.find("|| to ||25.000000|-33.500000|151.250000"), std::string::npos) << xmp;
}

} // namespace
