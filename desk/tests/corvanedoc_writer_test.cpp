// The metadata writer in a running program: jobs pushed to the document's queue end up in the files (read
// back by exiftool and exiv2), in the catalogue and in the thumbstrip's notices; failures are told and do
// not stop the next job; the sidecar way through a stand-in of cvprobe; the move to a destination.
#include "cvmarkup/dates.h"
#include "cvmarkup/file_time.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/utf.h"
#include "cvstore/catalogue.h"
#include "cvstore/episodes.h"
#include "cvstore/folder_analysis.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_values.h"
#include "cvstore/small_exports.h"
#include "cvtagio/cvtagio.h"
#include "document/metadata_param.h"
#include "image_texts.h"
#include "library/kardle_view.h"
#include "makernote_fixture.h"
#include "pictures/picture_ctrl.h"
#include "running_frame.h"
#include "scoped_tz.h"
#include "shell/about_dlg.h"

#include <atomic>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

using desktest::FakeThumbs;
using desktest::RunningFrame;

// The thumbstrip's list window: notes the writer's notices.
class ThumbSink : public CWnd {
public:
    std::vector<std::pair<WPARAM, LPARAM>> notices;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_THUMB_METADATA_WRITTEN)
            notices.emplace_back(wParam, lParam);
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

std::string Sha1(const fs::path &p) {
    return cvtest::Run({"sha1sum", p.string()}).out.substr(0, 40);
}

char *XmlText(const std::string &text) {
    char *xml = CvMarkup_xml_alloc(static_cast<uint32_t>(text.size() + 1), "test");
    std::memcpy(xml, text.c_str(), text.size() + 1);
    return xml;
}

class WriterTest : public RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        ASSERT_TRUE(dir_.ok());
        ASSERT_TRUE(list_.Create(nullptr, u"list", WS_CHILD, RECT{0, 0, 20, 20}, &frame_, 4243));
        doc_.m_pThumbsList = &strip_;
        doc_.m_hThumbsListWindow = list_.GetSafeHwnd();
        desktest::SetEmbedWithSeparateExe(doc_, 0);
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            std::lock_guard hold(boxesLock_);
            boxes_.push_back(cvplat::Utf16ToUtf8(text));
            return IDOK;
        });
    }
    void TearDown() override {
        cvgui::SetMessageBoxHook({});
        RunningFrame::TearDown();
    }

    // Texts of a donor JPEG that exiftool tagged, as CvTagIo renders them.
    static std::array<std::string, kJobTextCount> DonorTexts(const fs::path &folder) {
        const fs::path donor = folder / "donor.jpg";
        cvtest::Run({"convert", "-size", "8x8", "xc:blue", donor.string()});
        cvtest::Run({"exiftool", "-q", "-overwrite_original", "-IPTC:Keywords=sun", "-EXIF:ImageDescription=desk",
                     "-XMP-dc:Subject=sea", donor.string()});
        std::array<std::string, kJobTextCount> texts;
        CvTagIoHandle *h = CvTagIoOpenByFilenameA(donor.c_str(), "a", "rb", 0);
        if (!h)
            return texts;
        const auto take = [](char *xml) {
            std::string s = xml ? xml : "";
            if (xml)
                CvMarkup_xml_free(xml);
            return s;
        };
        texts[CV_COMPARTMENT_EXIF] = take(CvTagIoExtractExifXml(h, 0, "test", 32));
        texts[CV_COMPARTMENT_IPTC] = take(CvTagIoExtractIptcXml(h));
        texts[CV_COMPARTMENT_XMP] = take(CvTagIoExtractXmp(h));
        CvTagIoClose(h, nullptr, 0, nullptr);
        texts[CV_COMPARTMENT_CVMD] = "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/>";
        return texts;
    }

    fs::path RedJpeg(const std::string &name) {
        const fs::path p = dir_ / name;
        cvtest::Run({"convert", "-size", "64x48", "xc:red", p.string()});
        return p;
    }

    METADATA_PARAM *Job(const fs::path &file, const std::array<std::string, kJobTextCount> &texts, uint32_t image) {
        METADATA_PARAM *job = NewMetadataJob(cvplat::Utf8ToUtf16(file.string()).c_str(), "test");
        for (int i = 0; i < kJobTextCount; ++i)
            if (!texts[i].empty())
                job->ppTexts[i] = XmlText(texts[i]);
        job->nImageRow = static_cast<int32_t>(image);
        job->nWidth = 64;
        job->nHeight = 48;
        if (image)
            CvDb_SetIntransit(image);
        return job;
    }

    static void SetDestination(METADATA_PARAM *job, const fs::path &destination) {
        job->pDestinationPath = static_cast<char16_t *>(CvMarkup_Calloc(1024, 2, "test"));
        const std::u16string dest16 = cvplat::Utf8ToUtf16(destination.string());
        std::copy(dest16.begin(), dest16.end(), job->pDestinationPath);
    }

    static uint32_t ImageOf(const fs::path &file) {
        return CvDbE_SpecifyImageFilenameA(file.parent_path().c_str(), file.filename().c_str(), '/', 0);
    }

    // Waits until the writer has finished every job and the GUI thread has seen what it posted.
    void WaitForWriter() {
        for (int i = 0; i < 6 && doc_.m_nPendingMetadataJobs != 0; ++i)
            cvtest::SpinUntil([&] { return doc_.m_nPendingMetadataJobs == 0; });
        ASSERT_EQ(doc_.m_nPendingMetadataJobs, 0);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    std::vector<std::string> Boxes() {
        std::lock_guard hold(boxesLock_);
        return boxes_;
    }

    cvtest::TempDir dir_{"cvwriter"};
    ThumbSink list_;
    FakeThumbs strip_;
    std::mutex boxesLock_;
    std::vector<std::string> boxes_;
};

using desktest::ImageHasText;

TEST_F(WriterTest, JpegJobEmbedsFourCompartmentsAndRefreshesTheCatalogue) {
    const auto texts = DonorTexts(dir_.path());
    ASSERT_FALSE(texts[CV_COMPARTMENT_EXIF].empty());
    ASSERT_FALSE(texts[CV_COMPARTMENT_IPTC].empty());
    ASSERT_FALSE(texts[CV_COMPARTMENT_XMP].empty());
    const fs::path file = RedJpeg("red.jpg");
    const uint32_t image = ImageOf(file);
    ASSERT_NE(image, 0u);
    doc_.PushMetadataJob(Job(file, texts, image));
    WaitForWriter();

    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
    const std::string tags = cvtest::Run({"exiftool", "-s", "-Keywords", "-ImageDescription", "-Subject", file}).out;
    EXPECT_NE(tags.find("sun"), std::string::npos) << tags;
    EXPECT_NE(tags.find("desk"), std::string::npos) << tags;
    EXPECT_NE(tags.find("sea"), std::string::npos) << tags;
    const std::string exiv2 = cvtest::Run({"exiv2", "-pa", file}).out;
    EXPECT_NE(exiv2.find("Iptc.Application2.Keywords"), std::string::npos) << exiv2;
    EXPECT_NE(exiv2.find("Exif.Image.ImageDescription"), std::string::npos) << exiv2;
    EXPECT_NE(exiv2.find("Xmp.dc.subject"), std::string::npos) << exiv2;

    const uint32_t dc = CvDbs_GetRoot("http://purl.org/dc/elements/1.1/");
    const uint32_t subject = CvDbE_LookUpKeyword("subject", dc, CV_LOOKUP_UNDER, 3, 1);
    EXPECT_TRUE(ImageHasText(image, subject, "sea"));
    EXPECT_EQ(CvDb_GetIntransit(image), 0);
    EXPECT_EQ(list_.notices, (std::vector<std::pair<WPARAM, LPARAM>>{{image, 1}}));
}

// A picture written by Done carries the own compartment from then on, whichever way the writer embeds: the
// catalogue counts it as tagged, and its Library folder, whose figures the Library took before, is marked for
// the Library's next refresh, which then counts one untagged picture less. Count and mark go with the
// catalogue to the next start.
TEST_F(WriterTest, AWrittenPictureCountsAsTaggedInTheCatalogueAndItsFolder) {
    doc_.m_strInstallFolder = cvplat::Utf8ToUtf16(CV_INSTALL_DIR);
    auto texts = DonorTexts(dir_.path());
    // The own compartment as the program writes it, wrapped in its element, which the metadata program looks for.
    texts[CV_COMPARTMENT_CVMD] = "<cv:cvmd xmlns:cv='" CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv'>\n</cv:cvmd>";
    for (const int separateProgram : {0, 1}) {
        SCOPED_TRACE(separateProgram ? "through the metadata program" : "directly");
        desktest::SetEmbedWithSeparateExe(doc_, separateProgram);
        const std::string lib = "lib" + std::to_string(separateProgram);
        fs::create_directories(dir_ / lib);
        std::vector<uint32_t> images;
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
            images.push_back(ImageOf(RedJpeg(lib + "/" + name)));
        FolderRecord *folder = nullptr;
        CvDbE_GetFolderLpid(CvDbE_LookupFolderName((dir_ / lib).u16string().c_str()), &folder);
        ASSERT_NE(folder, nullptr);
        CvDb_AnalyzeFolder(folder, nullptr, nullptr, nullptr, 0);
        folder->flags &= ~uint64_t{CV_FOLDER_STATISTICS_PENDING};
        ASSERT_EQ(folder->catalogue_word2, 0);
        const int32_t tagged = CvDbE_GetNumTaggedImages();

        doc_.PushMetadataJob(Job(dir_ / lib / "b.jpg", texts, images[1]));
        WaitForWriter();
        EXPECT_TRUE(Boxes().empty()) << Boxes().front();
        EXPECT_EQ(CvDbE_GetNumTaggedImages(), tagged + 1);
        EXPECT_TRUE(folder->flags & CV_FOLDER_STATISTICS_PENDING);
        CvDb_AnalyzeFolder(folder, nullptr, nullptr, nullptr, 0);
        EXPECT_EQ(folder->catalogue_word2, 1) << "pictures of the folder carrying the own compartment";
    }
}

TEST_F(WriterTest, JobWithoutIptcRemovesTheFilesIptc) {
    const fs::path file = RedJpeg("old.jpg");
    cvtest::Run({"exiftool", "-q", "-overwrite_original", "-IPTC:Keywords=old", file.string()});
    ASSERT_FALSE(cvtest::Run({"exiv2", "-pi", file}).out.empty());
    std::array<std::string, kJobTextCount> texts;
    texts[CV_COMPARTMENT_XMP] = DonorTexts(dir_.path())[CV_COMPARTMENT_XMP];
    doc_.PushMetadataJob(Job(file, texts, 0));
    WaitForWriter();
    EXPECT_EQ(cvtest::Run({"exiv2", "-pi", file}).out, "");
    // A job without an image row changes nothing in the catalogue and tells the thumbstrip nothing.
    EXPECT_TRUE(list_.notices.empty());
}

// An MP3 file cannot hold EXIF: that is skipped without a message, and the ID3 text is written.
TEST_F(WriterTest, Mp3JobSkipsExifSilentlyAndWritesId3) {
    const fs::path wav = dir_ / "tone.wav";
    const fs::path donor = dir_ / "donor.mp3", file = dir_ / "song.mp3";
    ASSERT_EQ(
        cvtest::Run({"sox", "-n", "-r", "44100", "-c", "1", wav.string(), "synth", "0.3", "sine", "440"}).exitCode, 0);
    ASSERT_EQ(cvtest::Run({"lame", "--quiet", "--tt", "Sunrise", "--add-id3v2", wav.string(), donor.string()}).exitCode,
              0);
    ASSERT_EQ(cvtest::Run({"lame", "--quiet", wav.string(), file.string()}).exitCode, 0);
    std::array<std::string, kJobTextCount> texts;
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(donor.c_str(), "a", "rb", 0);
    ASSERT_NE(h, nullptr);
    int32_t isMp3 = 0;
    char *id3 = CvTagIoExtractId3Xml(h, &isMp3);
    ASSERT_NE(id3, nullptr);
    texts[CV_COMPARTMENT_ID3] = id3;
    CvMarkup_xml_free(id3);
    CvTagIoClose(h, nullptr, 0, nullptr);
    texts[CV_COMPARTMENT_EXIF] = DonorTexts(dir_.path())[CV_COMPARTMENT_EXIF];
    METADATA_PARAM *job = Job(file, texts, 0);
    job->nFileKind = kJobMp3File;
    doc_.PushMetadataJob(job);
    WaitForWriter();
    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
    const std::string frames = cvtest::Run({"mutagen-inspect", file.string()}).out;
    EXPECT_NE(frames.find("TIT2=Sunrise"), std::string::npos) << frames;
}

TEST_F(WriterTest, JobsPushedWhileTheWriterIsBusyAreWrittenOnceEachInPushOrder) {
    std::mutex gate;
    std::unique_lock held(gate);
    std::vector<std::string> order;
    doc_.m_OnMetadataJobTaken = [&](const METADATA_PARAM &job) {
        std::lock_guard wait(gate);
        order.push_back(cvplat::Utf16ToUtf8(job.pFilePath));
    };
    std::array<std::string, kJobTextCount> texts;
    texts[CV_COMPARTMENT_EXIF] = DonorTexts(dir_.path())[CV_COMPARTMENT_EXIF];
    std::vector<std::string> pushed;
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"}) {
        const fs::path file = RedJpeg(name);
        pushed.push_back(file.string());
        doc_.PushMetadataJob(Job(file, texts, 0));
    }
    held.unlock();
    WaitForWriter();
    doc_.m_OnMetadataJobTaken = nullptr;
    EXPECT_EQ(order, pushed);
    for (const std::string &p : pushed)
        EXPECT_NE(cvtest::Run({"exiftool", "-s", "-ImageDescription", p}).out.find("desk"), std::string::npos);
}

// A run stops taking jobs once its files reach 64 MiB: with three files of 33 MiB queued together the first
// two are saved and in place before the third is taken.
TEST_F(WriterTest, ARunEndsWhenItsFilesReachSixtyFourMebibytes) {
    std::array<std::string, kJobTextCount> texts;
    texts[CV_COMPARTMENT_EXIF] = DonorTexts(dir_.path())[CV_COMPARTMENT_EXIF];
    const fs::path holder = RedJpeg("holder.jpg");
    std::vector<fs::path> files;
    std::vector<ino_t> inodes;
    for (const char *name : {"big1.jpg", "big2.jpg", "big3.jpg"}) {
        const fs::path file = RedJpeg(name);
        // Data after the picture's end makes the file large; the writer keeps it as it is.
        fs::resize_file(file, fs::file_size(file) + (33u << 20));
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        files.push_back(file);
        inodes.push_back(st.st_ino);
    }
    // The writer holds on a small job of its own run while the three large ones queue behind it.
    std::mutex gate;
    std::unique_lock held(gate);
    std::atomic<bool> holding{false};
    std::atomic<int> taken{0};
    std::atomic<bool> earlierInPlace{false};
    doc_.m_OnMetadataJobTaken = [&](const METADATA_PARAM &job) {
        if (cvplat::Utf16ToUtf8(job.pFilePath) == holder.string())
            holding = true;
        std::lock_guard wait(gate);
        if (cvplat::Utf16ToUtf8(job.pFilePath) == files[2].string()) {
            ++taken;
            struct stat first {
            }, second{};
            earlierInPlace = ::stat(files[0].c_str(), &first) == 0 && ::stat(files[1].c_str(), &second) == 0 &&
                             first.st_ino != inodes[0] && second.st_ino != inodes[1];
        }
    };
    doc_.PushMetadataJob(Job(holder, texts, 0));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return holding.load(); }));
    for (const fs::path &file : files)
        doc_.PushMetadataJob(Job(file, texts, 0));
    held.unlock();
    WaitForWriter();
    doc_.m_OnMetadataJobTaken = nullptr;
    EXPECT_EQ(taken, 1);
    EXPECT_TRUE(earlierInPlace) << "the third job was taken before the first two were saved";
    for (const fs::path &file : files)
        EXPECT_NE(cvtest::Run({"exiftool", "-s", "-ImageDescription", file.string()}).out.find("desk"),
                  std::string::npos)
            << file;
}

// Jobs queued together are saved as one run, but a second job of the same file waits for the first one's
// save: it adds its XMP to the file that already holds the first job's EXIF.
TEST_F(WriterTest, TwoJobsOfOneFileQueuedTogetherBothReachIt) {
    const auto donor = DonorTexts(dir_.path());
    std::mutex gate;
    std::unique_lock held(gate);
    doc_.m_OnMetadataJobTaken = [&](const METADATA_PARAM &) { std::lock_guard wait(gate); };
    std::array<std::string, kJobTextCount> exifOnly, xmpOnly;
    exifOnly[CV_COMPARTMENT_EXIF] = donor[CV_COMPARTMENT_EXIF];
    xmpOnly[CV_COMPARTMENT_XMP] = donor[CV_COMPARTMENT_XMP];
    const fs::path first = RedJpeg("first.jpg"), twice = RedJpeg("twice.jpg"), other = RedJpeg("other.jpg");
    doc_.PushMetadataJob(Job(first, exifOnly, 0)); // the writer holds on this one while the rest queue
    doc_.PushMetadataJob(Job(twice, exifOnly, 0));
    doc_.PushMetadataJob(Job(other, xmpOnly, 0));
    doc_.PushMetadataJob(Job(twice, xmpOnly, 0));
    held.unlock();
    WaitForWriter();
    doc_.m_OnMetadataJobTaken = nullptr;
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-EXIF:ImageDescription", "-XMP-dc:Subject", twice.string()}).out,
              "desk\nsea\n");
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-XMP-dc:Subject", other.string()}).out, "sea\n");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(WriterTest, FailuresAreToldAndTheNextJobIsStillWritten) {
    std::array<std::string, kJobTextCount> texts = DonorTexts(dir_.path());
    // A file removed after its job was queued.
    const fs::path gone = RedJpeg("gone.jpg");
    const uint32_t goneImage = ImageOf(gone);
    METADATA_PARAM *first = Job(gone, texts, goneImage);
    fs::remove(gone);
    const fs::path next = RedJpeg("next.jpg");
    doc_.PushMetadataJob(first);
    doc_.PushMetadataJob(Job(next, texts, 0));
    WaitForWriter();

    const std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(gone.string()), std::string::npos) << boxes[0];
    EXPECT_EQ(CvDb_GetIntransit(goneImage), 0);
    EXPECT_NE(cvtest::Run({"exiftool", "-s", "-ImageDescription", next}).out.find("desk"), std::string::npos);
}

// The folder goes away after the file was opened: the save cannot make its temporary file beside it. The
// user is told, the catalogue keeps what it had, the in-transit mark is cleared and the thumbstrip told.
TEST_F(WriterTest, ASaveThatCannotMakeItsTemporaryFileIsToldAndRefreshesNothing) {
    const auto texts = DonorTexts(dir_.path());
    fs::create_directories(dir_ / "held");
    const fs::path file = dir_ / "held" / "red.jpg";
    cvtest::Run({"convert", "-size", "64x48", "xc:red", file.string()});
    const std::string before = cvtest::Run({"sha1sum", file.string()}).out.substr(0, 40);
    const uint32_t image = ImageOf(file);
    ASSERT_NE(image, 0u);
    doc_.m_OnMetadataFileOpened = [&](const METADATA_PARAM &) { fs::rename(dir_ / "held", dir_ / "moved"); };
    doc_.PushMetadataJob(Job(file, texts, image));
    WaitForWriter();
    doc_.m_OnMetadataFileOpened = nullptr;

    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(cvtest::Run({"sha1sum", (dir_ / "moved" / "red.jpg").string()}).out.substr(0, 40), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "moved"), fs::directory_iterator()), 1)
        << "no temporary file is left";
    const uint32_t dc = CvDbs_GetRoot("http://purl.org/dc/elements/1.1/");
    const uint32_t subject = CvDbE_LookUpKeyword("subject", dc, CV_LOOKUP_UNDER, 3, 1);
    EXPECT_FALSE(ImageHasText(image, subject, "sea")) << "no refresh from texts that were not written";
    EXPECT_EQ(CvDb_GetIntransit(image), 0);
    EXPECT_EQ(list_.notices.size(), 1u);
}

// A big-endian maker note inside little-endian EXIF data stays readable when a job's EXIF text grows the
// block and moves the note: the writer probes the note's byte order before it inserts the text.
TEST_F(WriterTest, AMovedBigEndianMakerNoteStaysReadable) {
    using namespace makernote_fixture;
    const fs::path file = RedJpeg("note.jpg");
    cvtest::Run({"exiftool", "-q", "-overwrite_original", "-Artist=A", file.string()});
    std::uint32_t at;
    ExifWith("OLYMPUS", {}, false, at);
    const Bytes exif = ExifWith("OLYMPUS", OlympusNote(at, true), false, at);
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(file.c_str(), "a", "rb+", 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(CvTagIoInsertExif(h, exif.data(), static_cast<uint32_t>(exif.size())), 1);
    ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
    const std::vector<std::string> query{"exiftool",   "-n", "-s3", "-Olympus:SpecialMode", "-Olympus:CameraType",
                                         file.string()};
    ASSERT_EQ(cvtest::Run(query).out, "1 2 3\nC750Z\n");

    h = CvTagIoOpenByFilenameA(file.c_str(), "a", "rb", 0);
    ASSERT_NE(h, nullptr);
    CvTagIoProbeMakernoteEndianism(h, 2);
    char *xml = CvTagIoExtractExifXml(h, 0, "test", 32);
    ASSERT_NE(xml, nullptr);
    std::string text = xml;
    CvMarkup_xml_free(xml);
    CvTagIoClose(h, nullptr, 0, nullptr);
    text.insert(text.find("</rdf:Description>"),
                "<tiff:Copyright cv:id=\"0x8298\" cv:type=\"ascii\" >" + std::string(301, 'c') + "</tiff:Copyright>\n");
    std::array<std::string, kJobTextCount> texts;
    texts[CV_COMPARTMENT_EXIF] = text;
    doc_.PushMetadataJob(Job(file, texts, 0));
    WaitForWriter();

    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-Copyright", file.string()}).out.size(), 302u);
    EXPECT_EQ(cvtest::Run(query).out, "1 2 3\nC750Z\n");
}

TEST_F(WriterTest, SidecarWayWithAFailingProgramLeavesTheFileAndTheSidecar) {
    const fs::path stub = dir_ / "probe.sh";
    const fs::path args = dir_ / "args.txt";
    std::ofstream(stub) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << args.string()
                        << "'\nexit 1\n";
    fs::permissions(stub, fs::perms::owner_all);
    doc_.m_strProbeProgram = cvplat::Utf8ToUtf16(stub.string());
    desktest::SetEmbedWithSeparateExe(doc_, 1);
    const auto texts = DonorTexts(dir_.path());
    for (const std::string name : {"p.jpg", "-a \"b c.jpg"}) {
        SCOPED_TRACE(name);
        const fs::path file = RedJpeg(name);
        const uint32_t image = ImageOf(file);
        const std::string before = Sha1(file);
        doc_.PushMetadataJob(Job(file, texts, image));
        WaitForWriter();
        EXPECT_EQ(Sha1(file), before);
        const fs::path sidecar = dir_ / ("." + file.stem().string() + ".cvjpg");
        EXPECT_TRUE(fs::exists(sidecar));
        EXPECT_NE(cvtest::ReadFile(sidecar).find("sea"), std::string::npos);
        EXPECT_EQ(cvtest::ReadFile(args), "-A\n-i\n-I\n" + sidecar.string() + ".in\n" + file.string() + "\n");
        EXPECT_FALSE(fs::exists(sidecar.string() + ".in"));
        EXPECT_EQ(CvDb_GetIntransit(image), 0);
        const uint32_t dc = CvDbs_GetRoot("http://purl.org/dc/elements/1.1/");
        const uint32_t subject = CvDbE_LookUpKeyword("subject", dc, CV_LOOKUP_UNDER, 3, 1);
        EXPECT_FALSE(subject && ImageHasText(image, subject, "sea"));
    }
    EXPECT_EQ(Boxes().size(), 2u);
}

// The program's own way, with the real metadata program: the file gets the texts and keeps no sidecar,
// also when an earlier failure left one (a file with a sidecar is read through it and cannot be saved).
TEST_F(WriterTest, SidecarWayWithTheRealProgramEmbedsAndLeavesNoSidecar) {
    desktest::SetEmbedWithSeparateExe(doc_, 1);
    doc_.m_strInstallFolder = cvplat::Utf8ToUtf16(CV_INSTALL_DIR);
    const auto texts = DonorTexts(dir_.path());
    for (const bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "a sidecar left before" : "no sidecar before");
        const fs::path file = RedJpeg(stale ? "stale.jpg" : "fresh.jpg");
        const fs::path sidecar = dir_ / ("." + file.stem().string() + ".cvjpg");
        if (stale)
            std::ofstream(sidecar) << "<xml/>";
        doc_.PushMetadataJob(Job(file, texts, ImageOf(file)));
        WaitForWriter();
        EXPECT_TRUE(Boxes().empty()) << Boxes().back();
        EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-XMP-dc:Subject", file.string()}).out, "sea\n");
        EXPECT_FALSE(fs::exists(sidecar));
        EXPECT_FALSE(fs::exists(sidecar.string() + ".in"));
    }
}

TEST_F(WriterTest, DestinationMoveStampsTheCaptureTime) {
    const fs::path file = RedJpeg("import.jpg");
    fs::create_directories(dir_ / "out");
    std::array<std::string, kJobTextCount> texts;
    texts[CV_COMPARTMENT_EXIF] = DonorTexts(dir_.path())[CV_COMPARTMENT_EXIF];
    METADATA_PARAM *job = Job(file, texts, 0);
    const fs::path destination = dir_ / "out" / "import.jpg";
    SetDestination(job, destination);
    int hours = 0, minutes = 0;
    SplitTimeZoneIndex(doc_.m_nLocalTimeZone, hours, minutes);
    job->nCaptureTime = CvMarkup_ParseDate("2006-12-20T16:00:00", CV_DATE_ISO, hours, minutes);
    ASSERT_NE(job->nCaptureTime, 0u);
    ASSERT_NE(doc_.m_pKardleView, nullptr);
    doc_.m_pKardleView->m_resizeDone = 0;
    doc_.m_pKardleView->m_resizeTotal = 0;
    doc_.PushMetadataJob(job);
    WaitForWriter();

    EXPECT_FALSE(fs::exists(file));
    ASSERT_TRUE(fs::exists(destination));
    const std::string expected = cvtest::Run({"date", "-d", "2006-12-20 16:00:00", "+%s"}).out;
    EXPECT_EQ(cvtest::Run({"stat", "-c", "%Y", destination}).out, expected);
    // The move counts one resize step on the Kardle pane.
    EXPECT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pKardleView->m_resizeDone == 1; }));
}

// A job about the file that the job before it moves into place finds it there: it is taken only once that
// move is done, though the run before is still being settled when the writer could go on.
TEST_F(WriterTest, AJobAboutAMovedFileWaitsForTheMove) {
    const auto donor = DonorTexts(dir_.path());
    std::array<std::string, kJobTextCount> exifOnly, xmpOnly;
    exifOnly[CV_COMPARTMENT_EXIF] = donor[CV_COMPARTMENT_EXIF];
    xmpOnly[CV_COMPARTMENT_XMP] = donor[CV_COMPARTMENT_XMP];
    const fs::path file = RedJpeg("card.jpg");
    fs::create_directories(dir_ / "out");
    const fs::path destination = dir_ / "out" / "card.jpg";
    std::mutex gate;
    std::unique_lock held(gate);
    doc_.m_OnMetadataJobTaken = [&](const METADATA_PARAM &) { std::lock_guard wait(gate); };
    METADATA_PARAM *move = Job(file, exifOnly, 0);
    SetDestination(move, destination);
    doc_.PushMetadataJob(move); // the writer holds on this one while the next queues
    doc_.PushMetadataJob(Job(destination, xmpOnly, 0));
    held.unlock();
    WaitForWriter();
    doc_.m_OnMetadataJobTaken = nullptr;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-EXIF:ImageDescription", "-XMP-dc:Subject", destination.string()}).out,
              "desk\nsea\n");
    EXPECT_TRUE(Boxes().empty());
}

// The system's time zone at start-up, from 12 hours west to 12:45 east: zones within an hour of UTC, half
// hours west of it, and quarter hours, which the half-hour index truncates. For each: the index and its
// texts, the store's zone, the capture time a job stamps on its moved file (read back by exiftool), and the
// catalogue's refresh after the write: the file time it keeps and the XMP subject, which no zone may keep
// from being read (3:30 west has index 17, and 4:30 west once gave the statistics that reading mode, the
// reader's reacquire).
TEST_F(WriterTest, TimeZonesWithinAnHourOfUtcAndHalfHoursWest) {
    const struct {
        const char *tz;     // POSIX TZ: the offset is west of UTC
        const char *offset; // the system's offset, as exiftool shows it
        int index;
        const char *indexOffset; // the index's zone, as the program writes it
    } rows[] = {
        {"<-12>12", "-12:00", 0, "-12:00"},        {"<-0930>9:30", "-09:30", 5, "-09:30"},
        {"<-0430>4:30", "-04:30", 15, "-04:30"},   {"<-0330>3:30", "-03:30", 17, "-03:30"},
        {"<-0030>0:30", "-00:30", 23, "-00:30"},   {"UTC0", "+00:00", 24, "+00:00"},
        {"<+0030>-0:30", "+00:30", 25, "+00:30"},  {"<+0545>-5:45", "+05:45", 35, "+05:30"},
        {"<+1245>-12:45", "+12:45", 49, "+12:30"},
    };
    const auto texts = DonorTexts(dir_.path());
    fs::create_directories(dir_ / "out");
    CV_INFO_HELP_T info{};
    CvDb_MakeInfoHelp(&info, nullptr, nullptr, nullptr, nullptr, nullptr);
    CvMarkup_Free(reinterpret_cast<void **>(&info.texts)); // no lists: the array holds no text
    const uint32_t mtime = info.mtime;
    ASSERT_NE(mtime, 0u);
    const uint32_t subject =
        CvDbE_LookUpKeyword("subject", CvDbs_GetRoot("http://purl.org/dc/elements/1.1/"), CV_LOOKUP_UNDER, 3, 1);
    ASSERT_NE(subject, 0u);
    const uint64_t noon = CvMarkup_ParseDate("2006-12-20T12:00:00Z", CV_DATE_ISO_ZONE, 0, 0);
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tz);
        desktest::ScopedTz tz(row.tz);
        int computed = 0, effective = 0;
        GetTimeZoneIndexes(-1, computed, effective);
        EXPECT_EQ(computed, row.index);
        EXPECT_EQ(CCorvaneDoc::LocalTimeZoneIndex(std::time(nullptr)), row.index);
        app_.ApplyTimeZone();
        doc_.m_nLocalTimeZone = row.index;

        // The texts: the About dialog's zone, a date in the index's zone, and one in the store's zone.
        EXPECT_EQ(CAboutDlg::ZoneName(row.index), u"UTC" + cvplat::Utf8ToUtf16(row.indexOffset));
        int hours = 0, minutes = 0;
        SplitTimeZoneIndex(row.index, hours, minutes);
        char text[64] = {};
        CvMarkup_MakeDateA(noon, CV_DATE_ISO_ZONE, text, sizeof text, hours, minutes);
        EXPECT_EQ(CvMarkup_ParseDate(text, CV_DATE_ISO_ZONE, 0, 0), noon) << text;
        EXPECT_EQ(std::string(text).substr(19), row.indexOffset);
        char stored[64] = {};
        CvDbu_MakeParamToString(CV_PT_DATE, CV_DATE_ISO_ZONE, noon, stored, sizeof stored);
        EXPECT_STREQ(stored, text) << "the store's zone from the start-up";

        const fs::path file = RedJpeg("zone" + std::to_string(n++) + ".jpg");
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        const uint32_t image = ImageOf(file);
        ASSERT_NE(image, 0u);
        METADATA_PARAM *job = Job(file, texts, image);
        const fs::path destination = dir_ / "out" / file.filename();
        SetDestination(job, destination);
        job->nCaptureTime = CvMarkup_ParseDate("2006-12-20T16:00:00", CV_DATE_ISO, hours, minutes);
        doc_.PushMetadataJob(job);
        WaitForWriter();

        EXPECT_TRUE(Boxes().empty()) << Boxes().front();
        EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-FileModifyDate", destination.string()}).out,
                  std::string("2006:12:20 16:00:00") + row.offset + "\n");
        uint64_t kept = 0;
        EXPECT_GE(CvDbE_GetParamFromDatabase(mtime, image, nullptr, &kept, 1, -1, -1), 0);
        // The file time after the write, a moment after `before`, whatever zone the text was written in; a
        // time read in the wrong zone is a quarter of an hour off or more.
        const auto late = static_cast<std::int64_t>(kept - CvMarkup_DateOfFileTime(before.st_mtime));
        EXPECT_GE(late, 0);
        EXPECT_LE(late, 10);
        EXPECT_TRUE(ImageHasText(image, subject, "sea")) << "the subject of the texts written";
    }
}

// Panes closed while the writer is inside a job: the thumbstrip's list window is destroyed and the strip
// freed, the Kardle pane's window destroyed. The writer posts only to the handles the GUI thread took,
// which now refuse the messages, and reaches none of the objects (ASan and TSan watch it).
TEST_F(WriterTest, PanesClosedWhileTheWriterRunsAreNotReached) {
    auto sink = std::make_unique<ThumbSink>();
    ASSERT_TRUE(sink->Create(nullptr, u"list", WS_CHILD, RECT{0, 0, 20, 20}, &frame_, 4244));
    auto strip = std::make_unique<FakeThumbs>();
    doc_.m_pThumbsList = strip.get();
    doc_.m_hThumbsListWindow = sink->GetSafeHwnd();
    auto kardle = std::make_unique<CKardleView>();
    kardle->SetDocument(&doc_);
    ASSERT_TRUE(kardle->Create(u"STATIC", u"Kardle", WS_CHILD, RECT{}, &frame_, 4245));
    ASSERT_EQ(doc_.m_pKardleView, kardle.get());
    ASSERT_EQ(doc_.m_hKardleWindow.load(), kardle->GetSafeHwnd());

    std::mutex gate;
    std::unique_lock held(gate);
    std::atomic<bool> inJob{false};
    doc_.m_OnMetadataFileOpened = [&](const METADATA_PARAM &) {
        inJob = true;
        std::lock_guard wait(gate);
    };
    std::array<std::string, kJobTextCount> texts;
    texts[CV_COMPARTMENT_EXIF] = DonorTexts(dir_.path())[CV_COMPARTMENT_EXIF];
    const fs::path file = RedJpeg("closing.jpg");
    fs::create_directories(dir_ / "out");
    const fs::path destination = dir_ / "out" / "closing.jpg";
    const uint32_t image = ImageOf(file);
    METADATA_PARAM *job = Job(file, texts, image);
    SetDestination(job, destination);
    doc_.PushMetadataJob(job);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return inJob.load(); }));

    const HWND list = sink->GetSafeHwnd();
    doc_.m_pThumbsList = nullptr;
    strip.reset();
    sink.reset();
    kardle->DestroyWindow();
    ASSERT_FALSE(cvplat::IsWindow(list));
    ASSERT_FALSE(cvplat::IsWindow(doc_.m_hKardleWindow));
    held.unlock();
    WaitForWriter();
    doc_.m_OnMetadataFileOpened = nullptr;

    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
    EXPECT_TRUE(fs::exists(destination));
    EXPECT_EQ(CvDb_GetIntransit(image), 0);
    EXPECT_TRUE(doc_.m_CardWorkers.empty()) << "a closed pane is told nothing";
    kardle.reset();
    EXPECT_EQ(doc_.m_pKardleView, nullptr);
    EXPECT_EQ(doc_.m_hKardleWindow.load(), nullptr) << "the pane left the registry and its handle with it";
}

TEST_F(WriterTest, FindPreloadJobLeavesTheQueueUsable) {
    CPictureCtrl a, b;
    a.stripIndex = 7;
    b.stripIndex = 9;
    doc_.PushPreloadJob(&a);
    doc_.PushPreloadJob(&b);
    EXPECT_EQ(doc_.FindPreloadJob(9), &b);
    EXPECT_EQ(doc_.FindPreloadJob(8), nullptr);
    EXPECT_EQ(doc_.PopPreloadJob(), &a);
    // Taken as the read-ahead takes a job, and finished with as it does.
    doc_.EndPreloadJob();
    doc_.ClearPreloadQueue();
    EXPECT_EQ(doc_.PopPreloadJob(), nullptr);
    EXPECT_EQ(doc_.FindPreloadJob(9), nullptr);
}

} // namespace
