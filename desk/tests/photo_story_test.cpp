// The slideshow project file: a cabinet that gcab lists and unpacks, with the pictures numbered in order
// and a project description that xmllint reads and that matches the format's text byte for byte; made
// from the real thumbstrip through the enjoy tool bar's button and its save dialog (pictured in
// artefacts/); a picture that cannot be read leaves no file and no scratch folder.
#include "pictures/photo_story.h"

#include "file_dialog_typing.h"
#include "running_frame.h"

#include "cvplatform/utf.h"
#include "cvstore/image_queries.h"
#include "cvstore/images.h"
#include "cvstore/search_context.h"
#include "metadata/file_compartments.h"
#include "pictures/thumbnail_view.h"
#include "res/resources.h"

#include "cvtest/support.h"

#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string Replace(std::string text, const std::string &from, const std::string &to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The project text for plain names, as the slideshow program reads it: one line of elements after the
// declaration and a blank line.
std::string ExpectedProject(const std::vector<std::vector<std::string>> &units) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n"
                       "<MSPhotoStoryProject xmlns=\"MSPhotoStory\" schemaVersion=\"2.0\" appVersion=\"3.0.1115.0\" "
                       "linkOnly=\"0\" defaultImageDuration=\"5\" visualUnitCount=\"" +
                       std::to_string(units.size()) +
                       "\" codecVersion=\"{50564D57-0000-0010-8000-00AA00389B71}\" sessionSeed=\"646047500\">";
    const std::string unit =
        R"(<VisualUnit duration="5" type="1"><Image path="$P" comments="$C" lastModified="$D" width="$W" height="$H" )"
        R"(noNarration="-1" useManualDuration="0" narrationTips=""><Motion manual="0" workingImageWidth="$W" )"
        R"(workingImageHeight="$H"><Rect upperLeftX="0" upperLeftY="0" width="$W" height="$H" weight="100"/>)"
        R"(<Rect upperLeftX="0" upperLeftY="0" width="$W" height="$H" weight="100"/></Motion><Motion2 manual="0">)"
        R"(<RelativeRect left="0" top="0" width="1" height="1"></RelativeRect>)"
        R"(<RelativeRect left="0" top="0" width="1" height="1"></RelativeRect>)"
        R"(<RelativeRect left="0" top="0" width="1" height="1"></RelativeRect>)"
        R"(<RelativeRect left="0" top="0" width="1" height="1"></RelativeRect></Motion2>)"
        R"(<Transition2 type="1" useManualDuration="0" duration="1"></Transition2></Image></VisualUnit>)";
    for (const std::vector<std::string> &u : units)
        text += Replace(Replace(Replace(Replace(Replace(unit, "$P", u[0]), "$C", u[1]), "$D", u[2]), "$W", u[3]), "$H",
                        u[4]);
    return text + "</MSPhotoStoryProject>\n";
}

// Points the temporary folder at a folder of the test while it lives, so that scratch folders are seen.
class ScopedTmpDir {
public:
    explicit ScopedTmpDir(const fs::path &folder) {
        if (const char *old = std::getenv("TMPDIR"))
            saved_ = old;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~ScopedTmpDir() { saved_ ? ::setenv("TMPDIR", saved_->c_str(), 1) : ::unsetenv("TMPDIR"); }
    ScopedTmpDir(const ScopedTmpDir &) = delete;
    ScopedTmpDir &operator=(const ScopedTmpDir &) = delete;

private:
    std::optional<std::string> saved_;
};

bool HasScratch(const fs::path &folder) {
    return std::any_of(fs::directory_iterator(folder), fs::directory_iterator(), [](const fs::directory_entry &e) {
        return e.path().filename().string().rfind("cvwp3", 0) == 0;
    });
}

std::string Listing(const fs::path &cabinet) {
    return cvtest::Run({"gcab", "-t", cabinet.string()}).out;
}

TEST(PhotoStoryProject, NumberedPicturesAndTheExactDescription) {
    if (!cvtest::HaveTool("gcab") || !cvtest::HaveTool("xmllint"))
        GTEST_SKIP() << "gcab or xmllint is not installed";
    cvtest::TempDir dir("cvwp3");
    // A dot in the folder's name is no extension of the picture in it.
    const fs::path pictures = dir / "my.pics";
    fs::create_directories(pictures);
    fs::create_directories(dir / "tmp");
    ASSERT_TRUE(cvtest::WriteFile(pictures / "a.jpg", "first picture"));
    ASSERT_TRUE(cvtest::WriteFile(pictures / "noext", "second picture"));
    std::string first = (pictures / "a.jpg").string();
    std::string second = (pictures / "noext").string();
    char date[] = "2024/05/01 10:20:30 AM";
    const CV_PHOTOSTORY_T records[2] = {{first.data(), date, 640, 480}, {second.data(), date, 480, 640}};
    const std::u16string folder = cvplat::Utf8ToUtf16(dir.path().string() + "/");
    const ScopedTmpDir tmp(dir / "tmp");

    ASSERT_EQ(CreatePhotoStoryProject(2, records, folder.c_str(), u"show.wp3"), 0);
    EXPECT_EQ(Listing(dir / "show.wp3"), "0.jpg\n1.xyz\nproject.xml\n");
    const fs::path out = dir / "unpacked";
    fs::create_directories(out);
    ASSERT_EQ(cvtest::Run({"gcab", "-x", "-C", out.string(), (dir / "show.wp3").string()}).exitCode, 0);
    EXPECT_EQ(cvtest::ReadFile(out / "1.xyz"), "second picture");
    EXPECT_EQ(cvtest::Run({"xmllint", "--noout", (out / "project.xml").string()}).exitCode, 0);
    EXPECT_EQ(cvtest::ReadFile(out / "project.xml"),
              ExpectedProject({{"0.jpg", "a.jpg", date, "640", "480"}, {"1.xyz", "noext", date, "480", "640"}}));
    EXPECT_FALSE(HasScratch(dir / "tmp"));

    // Every failure is nonzero and leaves neither a project nor a scratch folder.
    std::string missing = (pictures / "gone.jpg").string();
    const CV_PHOTOSTORY_T broken[2] = {{first.data(), date, 640, 480}, {missing.data(), date, 640, 480}};
    EXPECT_NE(CreatePhotoStoryProject(2, broken, folder.c_str(), u"broken.wp3"), 0);
    EXPECT_FALSE(fs::exists(dir / "broken.wp3"));
    EXPECT_NE(CreatePhotoStoryProject(0, records, folder.c_str(), u"none.wp3"), 0);
    EXPECT_FALSE(fs::exists(dir / "none.wp3"));
    EXPECT_FALSE(HasScratch(dir / "tmp"));
    {
        const ScopedTmpDir nowhere(dir / "no" / "such" / "folder");
        EXPECT_NE(CreatePhotoStoryProject(2, records, folder.c_str(), u"noscratch.wp3"), 0);
        EXPECT_FALSE(fs::exists(dir / "noscratch.wp3"));
    }
}

// As a user makes the project: three pictures of a search result selected in the real strip with the
// mouse, the enjoy tool bar's button, the name typed into the save dialog.
class PhotoStoryFrame : public desktest::RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        ASSERT_TRUE(dir_.ok());
        fs::create_directories(dir_ / "src");
        fs::create_directories(dir_ / "tmp");
        Window()->resize(1000, 700);
        frame_.OnShowPane(kPaneThumbStrip);
        ASSERT_NE(doc_.m_pThumbnailView, nullptr);
        strip_ = &doc_.m_pThumbnailView->m_wndThumbsList;
        doc_.m_pThumbsList = strip_;
        strip_->MoveWindow(0, 0, 760, 500);
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            boxes_.emplace_back(text);
            return IDOK;
        });
        CCorvaneDoc::SetUrlOpener([this](const std::u16string &address) {
            opened_.push_back(cvplat::Utf16ToUtf8(address));
            return true;
        });
    }
    void TearDown() override {
        CCorvaneDoc::SetUrlOpener({});
        cvgui::SetMessageBoxHook({});
        RunningFrame::TearDown();
    }
    // A picture with its pixel size in EXIF, catalogued as the strip catalogues a new file.
    std::uint32_t Picture(const std::string &name, int width, int height) {
        const fs::path made = dir_ / "src" / "made.jpg";
        const fs::path path = dir_ / "src" / name;
        EXPECT_EQ(cvtest::Run({"convert", "-size", std::to_string(width) + "x" + std::to_string(height), "xc:teal",
                               made.string()})
                      .exitCode,
                  0);
        EXPECT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-ExifImageWidth=" + std::to_string(width),
                               "-ExifImageHeight=" + std::to_string(height), made.string()})
                      .exitCode,
                  0);
        fs::copy_file(made, path);
        const std::u16string u = cvplat::Utf8ToUtf16(path.string());
        const std::uint32_t image = CvDbE_SpecifyImageFilenameU(u.c_str(), u'/', 0);
        EXPECT_NE(image, 0u);
        // The metadata reader knows a file by its extension: the picture without one gets its record from
        // the same bytes under the JPEG name.
        EXPECT_EQ(
            ParseFileMetadataToDb(image, cvplat::Utf8ToUtf16(made.string()).c_str(), 0, 0, 0, 0, 0, 0, 0, 32, 0, 0), 0)
            << name;
        fs::remove(made);
        paths_.push_back(path);
        return image;
    }
    // The images as a search result in the strip, in this order.
    void ShowInStrip(const std::vector<std::uint32_t> &images) {
        const std::uint32_t last = *std::max_element(images.begin(), images.end());
        next_.assign(last + 1, 0);
        for (std::size_t i = 0; i + 1 < images.size(); ++i)
            next_[images[i]] = static_cast<std::int32_t>(images[i + 1]);
        SearchContext results{};
        results.result_head = static_cast<std::int32_t>(images[0]);
        results.result_next = next_.data();
        results.image_count = last + 1;
        doc_.ShowFilesInThumbStrip(&results, 0, 0, u"Found");
        ASSERT_TRUE(cvtest::SpinUntil([&] {
            QCoreApplication::processEvents();
            return strip_->GetFileCount() == static_cast<int>(images.size()) && strip_->m_loading == 0;
        }));
    }
    void Click(int index, Qt::KeyboardModifiers modifiers) {
        const RECT r = ThumbCellRect(strip_->Metrics(), index);
        QTest::mouseClick(strip_->GridWidget()->viewport(), Qt::LeftButton, modifiers,
                          QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2 - strip_->m_scrollPos));
    }
    // Presses the WP3 button; the save dialog, once it shows, is pictured (when asked) and gets the path.
    void PressWp3(const fs::path &target, const char *picture = nullptr) {
        QTimer::singleShot(20, [this, target, picture] { AnswerSave(target, picture, 500); });
        QAction *action = frame_.FindToolBar(IDR_ENJOY_TOOLBAR)->FindButton(33091);
        ASSERT_NE(action, nullptr);
        QToolButton *button = nullptr;
        for (QToolButton *b : frame_.FindToolBar(IDR_ENJOY_TOOLBAR)->GetToolBar()->findChildren<QToolButton *>())
            if (b->defaultAction() == action)
                button = b;
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(answered_);
        answered_ = false;
    }
    void AnswerSave(const fs::path &target, const char *picture, int tries) {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            if (tries > 0)
                QTimer::singleShot(20, [=, this] { AnswerSave(target, picture, tries - 1); });
            return;
        }
        answered_ = true;
        if (picture) {
            const fs::path artefacts = CVDESK_ARTEFACT_DIR;
            fs::create_directories(artefacts);
            EXPECT_TRUE(dialog->grab().save(QString::fromStdString((artefacts / picture).string())));
        }
        desktest::TypeUntilDialogCloses(dialog, dialog->findChild<QLineEdit *>("fileNameEdit"),
                                        QString::fromStdString(target.string()), 100);
    }

    cvtest::TempDir dir_{"cvwp3run"};
    CThumbsListCtrl *strip_ = nullptr;
    std::vector<fs::path> paths_;
    std::vector<std::int32_t> next_;
    std::vector<std::u16string> boxes_;
    std::vector<std::string> opened_;
    bool answered_ = false;
};

TEST_F(PhotoStoryFrame, TheButtonPacksTheSelectedPicturesOfTheStrip) {
    for (const char *tool : {"gcab", "xmllint", "exiftool", "convert"})
        if (!cvtest::HaveTool(tool))
            GTEST_SKIP() << tool << " is not installed";
    const ScopedTmpDir tmp(dir_ / "tmp");
    const std::vector<std::uint32_t> images = {Picture("a.jpg", 64, 48), Picture("plain", 48, 64),
                                               Picture("A&B <x>.jpg", 40, 30), Picture("left out.jpg", 32, 32)};
    ShowInStrip(images);
    Click(0, Qt::NoModifier);
    Click(1, Qt::ControlModifier);
    Click(2, Qt::ControlModifier);
    ASSERT_EQ(strip_->GetSelectedCount(), 3);

    const fs::path cabinet = dir_ / "show.wp3";
    PressWp3(cabinet, "photo_story_save_dialog.png");
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(opened_, std::vector<std::string>{cabinet.string()});
    EXPECT_EQ(Listing(cabinet), "0.jpg\n1.xyz\n2.jpg\nproject.xml\n");
    const fs::path out = dir_ / "unpacked";
    fs::create_directories(out);
    ASSERT_EQ(cvtest::Run({"gcab", "-x", "-C", out.string(), cabinet.string()}).exitCode, 0);
    EXPECT_EQ(cvtest::ReadFile(out / "1.xyz"), cvtest::ReadFile(paths_[1]));
    const std::string project = (out / "project.xml").string();
    ASSERT_EQ(cvtest::Run({"xmllint", "--noout", project}).exitCode, 0);
    const auto xpath = [&](const std::string &expression) {
        std::string value = cvtest::Run({"xmllint", "--xpath", expression, project}).out;
        if (!value.empty() && value.back() == '\n')
            value.pop_back();
        return value;
    };
    EXPECT_EQ(xpath("string((//*[local-name()='Image'])[3]/@comments)"), "A&B <x>.jpg");
    // The store writes the dates; the rest is the format's text for the two plain names.
    const std::string date0 = xpath("string((//*[local-name()='Image'])[1]/@lastModified)");
    const std::string date1 = xpath("string((//*[local-name()='Image'])[2]/@lastModified)");
    ASSERT_FALSE(date0.empty());
    std::string text = cvtest::ReadFile(out / "project.xml");
    const std::size_t third = text.find("<VisualUnit", text.find("1.xyz"));
    const std::size_t end = text.find("</VisualUnit>", third) + std::string("</VisualUnit>").size();
    ASSERT_NE(third, std::string::npos);
    text.erase(third, end - third);
    text = Replace(text, "visualUnitCount=\"3\"", "visualUnitCount=\"2\"");
    EXPECT_EQ(text, ExpectedProject({{"0.jpg", "a.jpg", date0, "64", "48"}, {"1.xyz", "plain", date1, "48", "64"}}));
    EXPECT_FALSE(HasScratch(dir_ / "tmp"));

    // A picture gone since it was shown: the error, no project and nothing launched.
    opened_.clear();
    fs::remove(paths_[0]);
    PressWp3(dir_ / "broken.wp3");
    EXPECT_EQ(boxes_, std::vector<std::u16string>{u"An error creating the Photo Story project occurred"});
    EXPECT_FALSE(fs::exists(dir_ / "broken.wp3"));
    EXPECT_TRUE(opened_.empty());
    EXPECT_FALSE(HasScratch(dir_ / "tmp"));
}

} // namespace
