// The per-file operation on real pictures made by ImageMagick and catalogued from their files: rotations
// through jpegtran, tiffcrop or convert (with the argument lists they got), crops, backups, hostile file
// names, a failing tool and derived copies. identify, compare, sha1sum and exiftool check the results.
#include "metadata/perform_file_operation.h"

#include "cvmarkup/compartments.h"
#include "cvmarkup/memory.h"
#include "cvplatform/folders.h"
#include "cvplatform/messages.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/wnd.h"
#include "cvstore/display_paths.h"
#include "cvstore/images.h"
#include "cvstore/tree_item_removal.h"
#include "cvtagio/cvtagio.h"
#include "cvtest/gui.h"
#include "document/corvanedoc.h"
#include "document/job_texts.h"
#include "document/metadata_param.h"
#include "metadata/metadata_tree_ctrl.h"
#include "metadata/metadata_tree_rebuild.h"
#include "metadata/prepare_metadata_thread.h"
#include "metadata_test_support.h"
#include "shell/desk_debug_log.h"
#include "shell/main_frame.h"
#include "tests/first_run.h"

#include <gtest/gtest.h>

#include <optional>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using metatest::Extract;
using metatest::Job;
using metatest::kStoredId;
using metatest::Texts;

// Stands for the main frame: keeps the status texts posted to it.
class StatusSink : public CFrameWnd {
public:
    std::vector<std::u16string> texts;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_STATUS_TEXT) {
            if (auto text = cvplat::TakePayload<std::u16string>(wParam))
                texts.push_back(*text);
            return 0;
        }
        return CFrameWnd::WindowProc(message, wParam, lParam);
    }
    bool Has(std::u16string_view start) const {
        for (const std::u16string &text : texts)
            if (text.starts_with(start))
                return true;
        return false;
    }
};

struct ToolCall {
    std::string program;
    std::vector<std::string> args;
};

std::string Sha1(const fs::path &file) {
    const std::string out = cvtest::Run({"sha1sum", file.string()}).out;
    return out.substr(0, out.find(' '));
}

std::string Size(const fs::path &file) {
    return cvtest::Run({"identify", "-format", "%wx%h", file.string()}).out;
}

// compare's normalised root-mean-square error of two pictures, 1 when it cannot tell.
double Rmse(const fs::path &a, const fs::path &b) {
    const std::string out =
        cvtest::Run({"compare", "-metric", "RMSE", a.string(), b.string(), "null:"}, cvtest::Stderr::Join).out;
    const std::size_t open = out.find('(');
    return open == std::string::npos ? 1.0 : std::atof(out.c_str() + open + 1);
}

// What exiv2 and xmllint hold against the file's XMP: exiv2's exit status and every warning or error it
// gives, and xmllint's verdict on the packet as exiftool extracts it. Empty when both take it.
std::string XmpComplaints(const fs::path &file) {
    std::string said;
    const cvtest::RunResult exiv2 = cvtest::Run({"exiv2", "-pa", file.string()}, cvtest::Stderr::Join);
    if (exiv2.exitCode != 0)
        said += "exiv2 exit status " + std::to_string(exiv2.exitCode) + "; ";
    std::istringstream lines(exiv2.out);
    for (std::string line; std::getline(lines, line);)
        if (line.find("Warning") != std::string::npos || line.find("Error") != std::string::npos)
            said += line + "; ";
    const std::string packet = cvtest::Run({"exiftool", "-xmp", "-b", file.string()}).out;
    if (packet.empty())
        return said + "no XMP packet";
    const fs::path extracted = file.string() + ".packet.xmp";
    cvtest::WriteFile(extracted, packet);
    const cvtest::RunResult lint = cvtest::Run({"xmllint", "--noout", extracted.string()}, cvtest::Stderr::Join);
    if (lint.exitCode != 0)
        said += "xmllint: " + lint.out;
    fs::remove(extracted);
    return said;
}

// The document of an earlier start, over the shipped catalogue, and pictures in a folder of their own.
class FileOperationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!metatest::HaveTools(
                {"convert", "exiftool", "exiv2", "xmllint", "jpegtran", "tiffcrop", "identify", "compare", "sha1sum"}))
            GTEST_SKIP() << "picture tools missing";
        ASSERT_TRUE(dir_.ok());
        // The operation's working files go to the temporary folder, which is the test's own here.
        fs::create_directories(dir_ / "tmp");
        if (const char *old = std::getenv("TMPDIR"))
            oldTmp_ = old;
        ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
        ASSERT_TRUE(sink_.Create(nullptr, u"sink", 0, RECT{0, 0, 100, 100}, nullptr, 0));
        doc_.SetMainFrame(&sink_);
        tree_.m_treeSlot = 15;
        SetPictureToolObserver([this](const std::string &program, const std::vector<std::string> &args) {
            calls_.push_back({program, args});
        });
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            messages_.emplace_back(text);
            return IDOK;
        });
        batch_.doc = &doc_;
        batch_.tree = &tree_;
        batch_.count = 1;
        batch_.previewRect = RECT{0, 0, 500, 375};
        batch_.dateText = date_.data();
        batch_.languageText = language_.data();
        batch_.tagText = tag_.data();
        batch_.langBuffer = tag_.data();
        batch_.docWord1 = doc_.m_nCompatibilityImportOptions;
        batch_.docWord2 = doc_.m_nCompatibilityExportOptions;
    }
    void TearDown() override {
        if (oldTmp_)
            ::setenv("TMPDIR", oldTmp_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        SetPictureToolObserver({});
        SetPictureToolFolder({});
        cvgui::SetMessageBoxHook({});
        doc_.SetMainFrame(nullptr);
        if (sink_.GetSafeHwnd())
            sink_.DestroyWindow();
        if (HTREEITEM root = tree_.GetRootItem())
            CvDbu_ClearSubTree(&tree_, root, 2, 1, 1, nullptr, nullptr);
    }

    // A picture made by ImageMagick (`make` the arguments before the file name), with a DocumentID, in the
    // catalogue.
    fs::path Picture(const std::string &name, const std::vector<std::string> &make) {
        const fs::path file = dir_ / name;
        std::vector<std::string> argv{"convert"};
        argv.insert(argv.end(), make.begin(), make.end());
        argv.push_back(file.string());
        EXPECT_EQ(cvtest::Run(argv).exitCode, 0) << name;
        EXPECT_EQ(
            cvtest::Run({"exiftool", "-q", "-overwrite_original", "-XMP-xmpMM:DocumentID=" + std::string(kStoredId),
                         "-XMP-xmp:MetadataDate=2020:01:02 03:04:05", "-XMP-xmp:ModifyDate=2020:01:02 03:04:05",
                         "-XMP-dc:Subject=Dog", "-XMP-pdf:Keywords=Dog", "-XMP-exif:ExifImageWidth=1",
                         "-XMP-tiff:ImageWidth=1", file.string()},
                        cvtest::Stderr::Pass)
                .exitCode,
            0);
        return file;
    }
    // The file's record, catalogued, and the work tree built from its compartments.
    Job Prepare(const fs::path &file, float angle = 0) {
        const std::u16string path = file.u16string();
        const std::uint32_t image = CvDbE_SpecifyImageFilenameU(path.c_str(), u'/', 0);
        EXPECT_EQ(ParseFileMetadataToDb(image, path.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
        Texts texts;
        std::uint32_t present = 0;
        int32_t mp3 = 0;
        Extract(file, texts, present, mp3);
        CV_ERROR_STRUCT_T errors{};
        RebuildMetadataTree(nullptr, &tree_, path.c_str(), texts.t.data(), u"en", "en", 0, 0, 0, nullptr, nullptr,
                            nullptr, nullptr, nullptr, file.c_str(), 0, 0, 0, &errors);
        CvDbu_FreeErrorList(&errors);
        Job job(NewMetadataJob(path.c_str(), "test"));
        job->nImageRow = static_cast<std::int32_t>(image);
        job->nFileKind = kJobPicture;
        job->fRotation = angle;
        CCorvaneDoc::GetPictureSize(path.c_str(), &job->nWidth, &job->nHeight);
        return job;
    }
    int Perform(METADATA_PARAM *record, METADATA_PARAM *newJob = nullptr, int index = 0) {
        calls_.clear();
        messages_.clear();
        sink_.texts.clear();
        int second = 0, changes = 0;
        char signature[64] = {};
        const int r = PerformFileOperation(&batch_, index, record, newJob, &second, &changes, signature, 0);
        cvgui::PumpMessages();
        QCoreApplication::processEvents();
        return r;
    }
    // The record's XMP written into the file through CvTagIo, read back by exiftool: tag -> values
    // joined by '|'.
    std::map<std::string, std::string> XmpAsWritten(const METADATA_PARAM &record, const fs::path &file) {
        std::map<std::string, std::string> tags;
        const char *xmp = record.ppTexts ? record.ppTexts[CV_COMPARTMENT_XMP] : nullptr;
        EXPECT_NE(xmp, nullptr);
        if (!xmp)
            return tags;
        CvTagIoHandle *h = CvTagIoOpenByFilenameW(file.u16string().c_str(), u"a", u"rb+", 1);
        EXPECT_NE(CvTagIoInsertXmp(h, xmp), 0);
        std::uint32_t present = 0;
        EXPECT_EQ(CvTagIoClose(h, nullptr, 1, &present), 0u);
        std::istringstream lines(cvtest::Run({"exiftool", "-s", "-s", "-sep", "|", "-XMP-xmpMM:HistoryAction",
                                              "-XMP-xmpMM:HistoryParameters", "-XMP-xmpMM:DocumentID",
                                              "-XMP-xmpMM:DerivedFromDocumentID", file.string()})
                                     .out);
        for (std::string line; std::getline(lines, line);)
            if (const std::size_t colon = line.find(": "); colon != std::string::npos)
                tags[line.substr(0, colon)] = line.substr(colon + 2);
        return tags;
    }
    // Working files beside the pictures, or anything left in the temporary folder.
    bool TemporariesLeft() const {
        for (const auto &entry : fs::directory_iterator(dir_.path()))
            if (entry.path().filename().string().starts_with("CV") || entry.path().filename().string().starts_with("."))
                return true;
        return !fs::is_empty(dir_ / "tmp");
    }
    std::optional<std::string> oldTmp_;

    desktest::Sandbox sandbox_;
    CCorvaneDoc doc_;
    cvtest::TempDir dir_{"cvfileop"};
    StatusSink sink_;
    CMetadataTreeCtrl tree_;
    METADATA_LOOP_PARAM batch_{};
    std::u16string date_ = u"2026-12-16T10:00:00+00:00";
    std::u16string language_ = u"en";
    std::string tag_ = "en";
    std::vector<ToolCall> calls_;
    std::vector<std::u16string> messages_;
};

TEST(ScaleCropToPicture, ScalesAlignsAndKeepsInside) {
    struct Case {
        RECT preview, crop;
        int width, height;
        RECT expected;
    };
    const Case cases[] = {
        // Square in the preview stays square: 40..440 aligns to 32..448 on both axes.
        {{0, 0, 500, 375}, {10, 10, 110, 110}, 2000, 1500, {32, 32, 448, 448}},
        // A wide crop keeps its shape; the preview's offset is taken off first.
        {{20, 10, 520, 385}, {30, 20, 230, 120}, 2000, 1500, {32, 32, 848, 448}},
        // Past the picture's bottom and right edges: back inside in steps of 8.
        {{0, 0, 500, 375}, {400, 300, 500, 375}, 1000, 750, {800, 592, 1000, 744}},
        // No preview or no crop: nothing.
        {{0, 0, 0, 0}, {10, 10, 110, 110}, 2000, 1500, {0, 0, 0, 0}},
        {{0, 0, 500, 375}, {10, 10, 10, 110}, 2000, 1500, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        const RECT r = ScaleCropToPicture(c.preview, c.crop, c.width, c.height);
        EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<LONG>{c.expected.left, c.expected.top, c.expected.right, c.expected.bottom}))
            << c.crop.left << "," << c.crop.top << " in " << c.width;
    }
}

TEST(NormalizeRotation, WholeQuarterTurnsExchangeTheSides) {
    struct Case {
        float angle;
        float after;
        bool exchanged;
    };
    for (const Case c : {Case{90.00004f, 90, true}, Case{270, 270, true}, Case{-90, -90, true}, Case{180, 180, false},
                         Case{45.5f, 45.5f, false}, Case{89.9f, 89.9f, false}}) {
        METADATA_PARAM record{};
        record.fRotation = c.angle;
        record.nWidth = 40;
        record.nHeight = 30;
        NormalizeRotation(nullptr, &record);
        EXPECT_FLOAT_EQ(record.fRotation, c.after) << c.angle;
        EXPECT_EQ(record.nWidth, c.exchanged ? 30 : 40) << c.angle;
    }
}

TEST_F(FileOperationTest, QuarterTurnOfAJpegIsLosslessAndBackedUpOnce) {
    const fs::path file = Picture("a.jpg", {"-size", "1024x768", "plasma:fractal", "-seed", "4"});
    const fs::path reference = dir_ / "reference.png";
    ASSERT_EQ(cvtest::Run({"convert", file.string(), "-rotate", "90", reference.string()}).exitCode, 0);
    const std::string original = Sha1(file);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    Job job = Prepare(file, 90);
    ASSERT_EQ(Perform(job.get()), kFileOpQueueRecord);
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].program, "/usr/bin/jpegtran");
    ASSERT_EQ(calls_[0].args.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(calls_[0].args.begin(), calls_[0].args.begin() + 6),
              (std::vector<std::string>{"-copy", "all", "-perfect", "-rotate", "90", "-outfile"}));
    EXPECT_EQ(fs::path(calls_[0].args[7]).parent_path().parent_path(), dir_ / "tmp")
        << "the tool reads the working copy, in a private folder";
    EXPECT_NE(calls_[0].args[7], file.string());
    EXPECT_EQ(Size(file), "768x1024");
    EXPECT_LT(Rmse(file, reference), 0.01);
    EXPECT_EQ(Sha1(fs::path(file.string() + ".bak")), original);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "the turned file keeps the source's mode";
    EXPECT_TRUE(sink_.Has(u"Backing up file")) << sink_.texts.size();
    EXPECT_FALSE(TemporariesLeft());
    std::map<std::string, std::string> tags = XmpAsWritten(*job, file);
    EXPECT_EQ(tags["HistoryParameters"], "rotated 90.000000 degrees clockwise");
    EXPECT_EQ(tags["DocumentID"], kStoredId) << "a turn keeps the picture's identifier";
    EXPECT_EQ(XmpComplaints(file), "");

    // A second turn finds the backup and leaves it as the first version.
    const std::string turned = Sha1(file);
    Job again = Prepare(file, 90);
    ASSERT_EQ(Perform(again.get()), kFileOpQueueRecord);
    EXPECT_TRUE(sink_.Has(u"Backup already exists for"));
    EXPECT_EQ(Sha1(fs::path(file.string() + ".bak")), original);
    EXPECT_NE(Sha1(file), turned);
    EXPECT_EQ(Size(file), "1024x768");
    // The first turn's event, read back from the file, is kept before the second's.
    tags = XmpAsWritten(*again, file);
    EXPECT_EQ(tags["HistoryAction"], "rotated|rotated");
    EXPECT_EQ(XmpComplaints(file), "");
}

TEST_F(FileOperationTest, PicturesTheLosslessToolCannotTakeGoThroughTheConverter) {
    struct Case {
        const char *name;
        std::vector<std::string> make;
        int angle;
        const char *program;
        const char *size;
        bool notice;
    };
    const std::vector<std::string> half{"-size", "1000x800", "plasma:fractal", "-sampling-factor", "2x2"};
    const Case cases[] = {
        // 4:2:0 with a width that is a multiple of 8 but not of 16: a quarter turn clockwise moves no partial
        // block to an edge that cannot take it, three quarters do; -perfect refuses, the converter turns it.
        {"half90.jpg", half, 90, "/usr/bin/jpegtran", "800x1000", false},
        {"half270.jpg", half, 270, "/usr/bin/convert", "800x1000", true},
        {"odd.jpg", {"-size", "1001x800", "plasma:fractal"}, 90, "/usr/bin/convert", "800x1001", true},
        {"t.tif",
         {"-size", "300x200", "plasma:fractal", "-compress", "none"},
         90,
         "/usr/bin/tiffcrop",
         "200x300",
         false},
    };
    for (const Case &c : cases) {
        const fs::path file = Picture(c.name, c.make);
        const fs::path reference = dir_ / (std::string(c.name) + ".reference.tif");
        ASSERT_EQ(
            cvtest::Run({"convert", file.string(), "-rotate", std::to_string(c.angle), reference.string()}).exitCode,
            0);
        Job job = Prepare(file, static_cast<float>(c.angle));
        ASSERT_EQ(Perform(job.get()), kFileOpQueueRecord) << c.name;
        ASSERT_FALSE(calls_.empty());
        EXPECT_EQ(calls_.back().program, c.program) << c.name;
        if (std::string(c.program).ends_with("convert")) {
            // Formats named, paths absolute: nothing in a name can read as an option or a coder.
            EXPECT_TRUE(calls_.back().args.front().starts_with("jpg:/")) << calls_.back().args.front();
            EXPECT_TRUE(calls_.back().args.back().starts_with("jpg:/")) << calls_.back().args.back();
        }
        EXPECT_EQ(Size(file), c.size) << c.name;
        if (std::string(c.name).ends_with(".tif")) {
            EXPECT_EQ(calls_.back().args[0], "-R");
            EXPECT_EQ(calls_.back().args[1], "90");
            // The pixels' digests, read from standard output: ImageMagick's own XML reader warns on standard
            // error about namespaces declared below the top of the turned file's XMP, which exiv2, exiftool
            // and xmllint read without complaint.
            const auto pixels = [](const fs::path &picture) {
                return cvtest::Run({"identify", "-format", "%#", picture.string()}).out;
            };
            EXPECT_EQ(pixels(file), pixels(reference)) << c.name;
        } else {
            EXPECT_LT(Rmse(file, reference), 0.01) << c.name;
        }
        EXPECT_EQ(sink_.Has(u"Note that file"), c.notice) << c.name;
        EXPECT_TRUE(fs::exists(file.string() + ".bak")) << c.name;
    }
    // The converter's policy, as ImageMagick itself reads it: the picture coders we name, nothing else.
    const fs::path policy = cvplat::UserDataFolder() / "ImageMagick";
    EXPECT_EQ(fs::status(policy / "policy.xml").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    const fs::path svg = dir_ / "drawing.svg";
    ASSERT_TRUE(cvtest::WriteFile(svg, "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'/>"));
    const auto convert = [&](const std::string &in, const std::string &out) {
        return cvtest::Run({"env", "MAGICK_CONFIGURE_PATH=" + policy.string(), "/usr/bin/convert", in, out},
                           cvtest::Stderr::Join)
            .exitCode;
    };
    EXPECT_NE(convert("svg:" + svg.string(), "png:" + (dir_ / "drawing.png").string()), 0);
    EXPECT_NE(convert("png:@" + svg.string(), "png:" + (dir_ / "list.png").string()), 0);
    EXPECT_EQ(convert("jpg:" + (dir_ / "odd.jpg").string(), "png:" + (dir_ / "odd.png").string()), 0);
}

TEST_F(FileOperationTest, CropFromThePreviewReachesJpegtranAlignedAndClipsRegions) {
    const fs::path file = Picture("wide.jpg", {"-size", "2000x1500", "plasma:fractal"});
    Job job = Prepare(file);
    job->nCropLeft = 10;
    job->nCropTop = 10;
    job->nCropRight = 110;
    job->nCropBottom = 110;
    // Two regions (top, left, bottom, right over the height): one inside the crop, one wholly outside.
    const int height = 1500;
    for (const RECT r : {RECT{100, 100, 200, 200}, RECT{1500, 1000, 1900, 1400}}) {
        double *record = CvMarkup_CraftRectangleSubregion(height, r.top, r.left, r.bottom, r.right, "test");
        const int number = tree_.m_regionList.count;
        record[3] = number;
        CvMarkup_ModifyKwList(&tree_.m_regionList, reinterpret_cast<uintptr_t>(record), 0, CV_KW_APPEND, "test");
        ASSERT_NE(CvDbE_MakeSubregionNode(&tree_, number, &tree_.m_regionList), nullptr);
    }
    ASSERT_EQ(Perform(job.get()), kFileOpQueueRecord);
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].program, "/usr/bin/jpegtran");
    EXPECT_EQ(std::vector<std::string>(calls_[0].args.begin(), calls_[0].args.begin() + 5),
              (std::vector<std::string>{"-copy", "all", "-crop", "416x416+32+32", "-outfile"}));
    EXPECT_EQ(Size(file), "416x416");
    EXPECT_EQ((std::vector<int>{job->nCropLeft, job->nCropTop, job->nCropRight, job->nCropBottom}),
              (std::vector<int>{32, 32, 448, 448}));
    EXPECT_EQ(job->nWidth, 416);
    EXPECT_TRUE(sink_.Has(u"Cropping image"));
    std::map<std::string, std::string> tags = XmpAsWritten(*job, file);
    EXPECT_EQ(tags["HistoryAction"], "cropped");
    EXPECT_EQ(tags["HistoryParameters"], "from 2000x1500 to 416x416 centered at at 240x240");
    // The region inside is clipped to the crop and measured from its corner; the one outside is left
    // alone, to be taken out.
    ASSERT_EQ(tree_.m_regionList.count, 2);
    const auto *inside = reinterpret_cast<const double *>(tree_.m_regionList.keys[0]);
    const auto *outside = reinterpret_cast<const double *>(tree_.m_regionList.keys[1]);
    EXPECT_NEAR(inside[4], 68.0 / 416, 1e-9);
    EXPECT_NEAR(inside[7], 168.0 / 416, 1e-9);
    EXPECT_NEAR(outside[4], 1000.0 / 1500, 1e-9);
}

TEST_F(FileOperationTest, HostileNamesReachTheToolsAsPlainAbsolutePaths) {
    for (const char *name : {"a\"$(touch x).jpg", "-rf.jpg"}) {
        const fs::path file = Picture(name, {"-size", "64x48", "plasma:fractal"});
        Job job = Prepare(file, 90);
        ASSERT_EQ(Perform(job.get()), kFileOpQueueRecord) << name;
        EXPECT_EQ(Size(file), "48x64") << name;
        for (const ToolCall &call : calls_) {
            for (const std::string &arg : call.args) {
                if (arg.find(".jpg") != std::string::npos || arg.find("CV") != std::string::npos) {
                    EXPECT_EQ(arg.front(), '/') << arg;
                }
            }
        }
        EXPECT_TRUE(fs::exists(file.string() + ".bak")) << name;
    }
    EXPECT_FALSE(fs::exists(dir_ / "x"));
    EXPECT_FALSE(fs::exists("x"));
}

TEST_F(FileOperationTest, AFailingToolLeavesFileAndBackupAsTheyWere) {
    const fs::path tools = dir_ / "tools";
    fs::create_directories(tools);
    for (const char *tool : {"jpegtran", "convert", "tiffcrop"}) {
        ASSERT_TRUE(cvtest::WriteFile(tools / tool, "#!/bin/sh\nexit 1\n"));
        fs::permissions(tools / tool, fs::perms::owner_all);
    }
    SetPictureToolFolder(tools.string());
    const fs::path file = Picture("b.jpg", {"-size", "64x48", "plasma:fractal"});
    const std::string original = Sha1(file);

    struct Case {
        float angle;
        bool crop;
        int result;
        const char16_t *message;
    };
    for (const Case c : {Case{90, false, kFileOpRotateFailed, u"Failed to rotate the file"},
                         Case{0, true, kFileOpCropFailed, u"Failed to crop the file"}}) {
        Job job = Prepare(file, c.angle);
        if (c.crop) {
            job->nCropLeft = job->nCropTop = 0;
            job->nCropRight = job->nCropBottom = 100;
        }
        EXPECT_EQ(Perform(job.get()), c.result);
        EXPECT_FALSE(calls_.empty());
        EXPECT_EQ(Sha1(file), original);
        EXPECT_FALSE(fs::exists(file.string() + ".bak"));
        EXPECT_FALSE(TemporariesLeft());
        ASSERT_TRUE(cvtest::SpinUntil([&] { return !messages_.empty(); }));
        EXPECT_EQ(messages_[0], std::u16string(c.message) + u" " + file.u16string());
    }
    // A resized copy made for a turn that failed is not left behind.
    batch_.flags = static_cast<std::uint32_t>(kLoopDerive) | kLoopResized;
    Job job = Prepare(file, 90);
    job->nReduce1 = job->nReduce2 = 32;
    job->nReduce3 = 90;
    Job copy(static_cast<METADATA_PARAM *>(CvMarkup_Calloc(1, sizeof(METADATA_PARAM), "test")));
    EXPECT_EQ(Perform(job.get(), copy.get()), kFileOpRotateFailed);
    EXPECT_FALSE(fs::exists(dir_ / "b(32-32).jpg"));
    EXPECT_EQ(Sha1(file), original);
}

TEST_F(FileOperationTest, ResizedCopiesAreNamedBesideTheSourceOrInTheDestination) {
    const fs::path file = Picture("a.jpg", {"-size", "1200x900", "plasma:fractal"});
    const fs::path destination = dir_ / "out";
    fs::create_directories(destination);
    struct Case {
        bool toDestination;
        fs::path written;
        fs::path moved;
    };
    for (const Case &c :
         {Case{false, dir_ / "a(640-640).jpg", {}}, Case{true, dir_ / "a-1.jpg", destination / "a(640-640-100).jpg"}}) {
        std::u16string folder = destination.u16string();
        batch_.destFolder = c.toDestination ? folder.data() : nullptr;
        batch_.flags = static_cast<std::uint32_t>(kLoopDerive) | kLoopResized;
        Job job = Prepare(file);
        job->nReduce1 = 640;
        job->nReduce2 = 640;
        job->nReduce3 = 100;
        Job copy(static_cast<METADATA_PARAM *>(CvMarkup_Calloc(1, sizeof(METADATA_PARAM), "test")));
        ASSERT_EQ(Perform(job.get(), copy.get()), kFileOpQueueNewJob);
        ASSERT_NE(copy->pFilePath, nullptr);
        EXPECT_EQ(fs::path(copy->pFilePath), c.written);
        EXPECT_EQ(copy->pDestinationPath ? fs::path(copy->pDestinationPath) : fs::path(), c.moved);
        EXPECT_EQ(copy->nCompartments, kJobDerivedCopy);
        EXPECT_EQ(Size(c.written), "640x480");
        EXPECT_EQ((std::pair{copy->nWidth, copy->nHeight}), (std::pair{640, 480}));
        std::map<std::string, std::string> tags = XmpAsWritten(*copy, c.written);
        EXPECT_EQ(tags["HistoryAction"], "resized");
        EXPECT_EQ(tags["HistoryParameters"], "from 1200x900 to 640x480");
        EXPECT_EQ(tags["DerivedFromDocumentID"], kStoredId);
        EXPECT_EQ(tags["DocumentID"].size(), 36u);
        EXPECT_NE(tags["DocumentID"], kStoredId);
        EXPECT_EQ(XmpComplaints(c.written), "");
        EXPECT_EQ(job->ppTexts[CV_COMPARTMENT_XMP], nullptr) << "the source's record carries nothing";
        EXPECT_FALSE(fs::exists(file.string() + ".bak")) << "the source is not changed";
    }
}

// What the batch's options keep the operation from touching: a card batch makes no backup and shows no
// status; a prepare-only batch leaves a file it does not turn as it is and queues nothing; a file without
// extension is refused its turn.
TEST_F(FileOperationTest, OptionsAndNamesThatKeepFilesAlone) {
    const fs::path card = Picture("card.jpg", {"-size", "64x48", "plasma:fractal"});
    batch_.flags = kLoopImportPane | kLoopCardPane;
    Job turned = Prepare(card, 90);
    EXPECT_EQ(Perform(turned.get()), kFileOpQueueRecord);
    EXPECT_EQ(Size(card), "48x64");
    EXPECT_FALSE(fs::exists(card.string() + ".bak"));
    EXPECT_TRUE(sink_.texts.empty()) << cvplat::Utf16ToUtf8(sink_.texts.front());

    const fs::path kept = Picture("kept.jpg", {"-size", "64x48", "plasma:fractal"});
    const std::string before = Sha1(kept);
    batch_.flags = kLoopPrepareOnly;
    Job prepared = Prepare(kept);
    EXPECT_EQ(Perform(prepared.get()), kFileOpQueueNothing);
    EXPECT_EQ(Sha1(kept), before) << "the source's compartments stay";

    const fs::path bare = dir_ / "bare";
    fs::copy_file(kept, bare);
    batch_.flags = 0;
    // The metadata library knows no file without extension: the tree is the last file's.
    Job refused(NewMetadataJob(bare.u16string().c_str(), "test"));
    refused->nFileKind = kJobPicture;
    refused->fRotation = 90;
    EXPECT_EQ(Perform(refused.get()), kFileOpRotateFailed);
    EXPECT_EQ(Sha1(bare), before);
    EXPECT_TRUE(calls_.empty());
    ASSERT_TRUE(cvtest::SpinUntil([&] { return !messages_.empty(); }));
    EXPECT_EQ(messages_[0], u"Failed to rotate the file " + bare.u16string());
}

// A plain derived copy (no re-encoding) is the source's bytes under a free name beside it, moved by the
// writer to the destination under the source's own name.
TEST_F(FileOperationTest, DerivedCopyIsTheSourcesBytesBesideIt) {
    const fs::path file = Picture("c.jpg", {"-size", "64x48", "plasma:fractal"});
    const fs::path destination = dir_ / "copies";
    fs::create_directories(destination);
    std::u16string folder = destination.u16string();
    batch_.destFolder = folder.data();
    batch_.flags = kLoopDerive;
    Job job = Prepare(file);
    Job copy(static_cast<METADATA_PARAM *>(CvMarkup_Calloc(1, sizeof(METADATA_PARAM), "test")));
    ASSERT_EQ(Perform(job.get(), copy.get()), kFileOpQueueNewJob);
    EXPECT_EQ(fs::path(copy->pFilePath), dir_ / "c-1.jpg");
    ASSERT_NE(copy->pDestinationPath, nullptr);
    EXPECT_EQ(fs::path(copy->pDestinationPath), destination / "c.jpg");
    EXPECT_EQ(Sha1(dir_ / "c-1.jpg"), Sha1(file));
    EXPECT_TRUE(sink_.Has(u"Exporting image"));
}

// A copy made while the picture waits for a turn: the turned picture takes the source's place, and keeps the
// tags the source held.
TEST_F(FileOperationTest, ACopyOfAPictureWaitingForATurnLeavesTheTurnedSourceItsTags) {
    const fs::path file = Picture("waiting.jpg", {"-size", "64x48", "plasma:fractal"});
    ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Subject=sea", "-XMP-dc:Subject=sky",
                           "-IPTC:Keywords=sun", file.string()})
                  .exitCode,
              0);
    const fs::path destination = dir_ / "copies";
    fs::create_directories(destination);
    std::u16string folder = destination.u16string();
    batch_.destFolder = folder.data();
    batch_.flags = kLoopDerive;
    Job job = Prepare(file, 90);
    Job copy(static_cast<METADATA_PARAM *>(CvMarkup_Calloc(1, sizeof(METADATA_PARAM), "test")));
    ASSERT_EQ(Perform(job.get(), copy.get()), kFileOpQueueNewJob);
    EXPECT_EQ(Size(file), "48x64");
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-XMP-dc:Subject", file.string()}).out, "sea, sky\n");
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-IPTC:Keywords", file.string()}).out, "sun\n");
    EXPECT_TRUE(fs::exists(copy->pFilePath));
    EXPECT_FALSE(TemporariesLeft());
}

// The texts a turned picture is given hold the fields the tools left in it once, not beside the old ones:
// the writer's save leaves a TIFF that reads as the turned picture.
TEST_F(FileOperationTest, TheWriterLeavesATurnedPictureReadable) {
    struct Case {
        const char *name;
        std::vector<std::string> make;
        const char *field, *value;
    };
    const Case cases[] = {
        {"written.tif", {"-size", "64x48", "plasma:fractal", "-compress", "none"}, "-IFD0:ImageWidth", "48\n"},
        {"written.jpg", {"-size", "64x48", "plasma:fractal"}, "-ExifIFD:ExifImageWidth", "64\n"},
    };
    for (const Case &c : cases) {
        const fs::path file = Picture(c.name, c.make);
        ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-ExifIFD:ExifImageWidth=64",
                               "-IPTC:Keywords=sun", file.string()})
                      .exitCode,
                  0);
        Job job = Prepare(file, 270);
        ASSERT_EQ(Perform(job.get()), kFileOpQueueRecord) << c.name;
        CvTagIoHandle *h = CvTagIoOpenByFilenameW(file.u16string().c_str(), u"a", u"rb+", 1);
        ASSERT_NE(h, nullptr) << c.name;
        std::vector<int> refused;
        InsertJobTexts(h, job->ppTexts, -1, [&](const CompartmentStep &step) { refused.push_back(step.code); });
        EXPECT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u) << c.name;
        EXPECT_TRUE(refused.empty()) << c.name;
        EXPECT_EQ(Size(file), "48x64") << c.name;
        EXPECT_EQ(cvtest::Run({"exiftool", "-s3", c.field, file.string()}).out, c.value) << c.name;
        EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-IPTC:Keywords", file.string()}).out, "sun\n") << c.name;
    }
}

// A camera's orientation is no longer to be applied once the pixels are turned: the value the strip reads
// goes back to 1 in the EXIF the file is given.
TEST_F(FileOperationTest, TurningAPictureResetsItsCameraOrientation) {
    const fs::path file = Picture("camera.jpg", {"-size", "64x48", "plasma:fractal"});
    ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-Orientation#=6", file.string()}).exitCode, 0);
    Job job = Prepare(file, 90);
    ASSERT_EQ(Perform(job.get()), kFileOpQueueRecord);
    const char *exif = job->ppTexts[CV_COMPARTMENT_EXIF];
    ASSERT_NE(exif, nullptr);
    CvTagIoHandle *h = CvTagIoOpenByFilenameW(file.u16string().c_str(), u"a", u"rb+", 1);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(CvTagIoInsertExifXml(h, exif), 0);
    std::uint32_t present = 0;
    EXPECT_EQ(CvTagIoClose(h, nullptr, 1, &present), 0u);
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-Orientation#", file.string()}).out, "1\n");
    EXPECT_EQ(Size(file), "48x64");
}

// The turned or cropped picture takes the source's place already holding the tags the writer is to embed:
// a program killed before the writer saves the file leaves the picture with its keywords.
TEST_F(FileOperationTest, AChangedPictureReplacesTheSourceWithItsTags) {
    struct Case {
        const char *name;
        std::vector<std::string> make;
        float angle;
        bool crop;
        const char *size;
        bool repeated = false; // the file holds its IPTC keyword twice
    };
    const Case cases[] = {
        {"turned.jpg", {"-size", "64x48", "plasma:fractal"}, 90, false, "48x64"},
        {"cropped.jpg", {"-size", "2000x1500", "plasma:fractal"}, 0, true, "416x416"},
        {"turned.tif", {"-size", "64x48", "plasma:fractal", "-compress", "none"}, 270, false, "48x64"},
        {"repeated.jpg", {"-size", "64x48", "plasma:fractal"}, 90, false, "48x64", true},
    };
    for (const Case &c : cases) {
        const fs::path file = Picture(c.name, c.make);
        std::vector<std::string> tag = {
            "exiftool",          "-q", "-overwrite_original", "-XMP-dc:Subject=sea", "-XMP-dc:Subject=sky",
            "-IPTC:Keywords=sun"};
        if (c.repeated)
            tag.push_back("-IPTC:Keywords=sun");
        tag.push_back(file.string());
        ASSERT_EQ(cvtest::Run(tag).exitCode, 0);
        Job job = Prepare(file, c.angle);
        if (c.crop) {
            job->nCropLeft = job->nCropTop = 10;
            job->nCropRight = job->nCropBottom = 110;
        }
        ASSERT_EQ(Perform(job.get()), kFileOpQueueRecord) << c.name;
        EXPECT_EQ(Size(file), c.size) << c.name;
        EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-XMP-dc:Subject", file.string()}).out, "sea, sky\n") << c.name;
        EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-IPTC:Keywords", file.string()}).out, "sun\n") << c.name;
        // Neither an entry of a list the file held nor the history event the operation adds becomes a keyword.
        const std::string all = cvtest::Run({"exiftool", "-a", "-G1", file.string()}).out;
        EXPECT_EQ(all.find("List Item"), std::string::npos) << c.name << all;
        const cvtest::RunResult exiv2 = cvtest::Run({"exiv2", "-pa", file.string()}, cvtest::Stderr::Join);
        EXPECT_EQ(exiv2.exitCode, 0) << c.name << exiv2.out;
        EXPECT_NE(exiv2.out.find("Iptc.Application2.Keywords                   String      3  sun"), std::string::npos)
            << c.name << exiv2.out;
        EXPECT_TRUE(fs::exists(file.string() + ".bak")) << c.name;
        EXPECT_FALSE(TemporariesLeft()) << c.name;
    }
}

// A later file of a batch: the tree's changes are captured and replayed onto the file's own texts, and a
// crop of it is written like the first file's.
TEST_F(FileOperationTest, LaterFilesOfABatchGetTheirOwnTextsWithTheChanges) {
    const fs::path file = Picture("second.jpg", {"-size", "320x240", "plasma:fractal"});
    batch_.count = 2;
    Job job = Prepare(file, 180);
    ASSERT_EQ(Perform(job.get(), nullptr, 1), kFileOpQueueRecord);
    EXPECT_EQ(Size(file), "320x240");
    EXPECT_TRUE(sink_.Has(u"Rotating image 2 / 2"));
    std::map<std::string, std::string> tags = XmpAsWritten(*job, file);
    EXPECT_EQ(tags["HistoryParameters"], "rotated 180.000000 degrees clockwise");
    EXPECT_EQ(tags["DocumentID"], kStoredId);
    EXPECT_EQ(XmpComplaints(file), "");
}

// The copy of a file's texts in the log folder: only in a debugging session, private to the user, and
// no longer added to once it is large.
TEST_F(FileOperationTest, DiagnosticCopyOnlyWhenDebuggingPrivateAndBounded) {
    const fs::path file = Picture("d.jpg", {"-size", "32x24", "plasma:fractal"});
    const fs::path copy = cvplat::LogFolder() / "xmlstrings0.txt";
    struct LevelKept {
        std::uint32_t saved = DebugLevel;
        ~LevelKept() { DebugLevel = saved; }
    } level;
    Job quiet = Prepare(file);
    ASSERT_EQ(Perform(quiet.get()), kFileOpQueueRecord);
    EXPECT_FALSE(fs::exists(copy));

    DebugLevel = 48;
    Job written = Prepare(file);
    ASSERT_EQ(Perform(written.get()), kFileOpQueueRecord);
    const std::string text = cvtest::ReadFile(copy);
    EXPECT_TRUE(text.starts_with("<xml>") && text.ends_with("</xml>")) << text.substr(0, 40);
    EXPECT_NE(text.find(kStoredId), std::string::npos);
    EXPECT_EQ(fs::status(copy).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    fs::resize_file(copy, 4 << 20);
    Job bounded = Prepare(file);
    ASSERT_EQ(Perform(bounded.get()), kFileOpQueueRecord);
    EXPECT_EQ(fs::file_size(copy), 4u << 20);
}

} // namespace
