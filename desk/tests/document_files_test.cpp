// The File menu in the running frame: Save As and Save by suffix, checked by xmllint and Python's XML reader;
// the tag-set file replaced in place; the numbered tag-set copies and the play list; the arrangement's
// attractor; File > Open of a vocabulary and of the catalogue as XML; the empty-folder tidy; the three pane
// toggles. Pictures go to artefacts/.
#include "controls/confirm_changes_dlg.h"
#include "document/corvanedoc_internal.h"
#include "error_lists.h"
#include "fake_volumes.h"
#include "file_dialog_typing.h"
#include "library/folder_view.h"
#include "library_fixture.h"
#include "metadata/metadata_tree_view.h"
#include "res/resources.h"

#include "cvplatformgui/docking.h"
#include "cvstore/catalogue_xml.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/xml_reader.h"

#include <QFileDialog>
#include <QImageReader>
#include <QMenuBar>
#include <QStatusBar>

#include <sys/stat.h>

namespace fs = std::filesystem;
using desktest::RunningFrame;

namespace {

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;
// The export into images/photos and images/thumbnails.
constexpr DWORD kPictureLayout = 0x20000;

class FileCommands : public RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            boxes_.emplace_back(cvplat::Utf16ToUtf8(std::u16string(text)));
            return IDOK;
        });
        doc_.m_OnFileTextRead = [this](std::string_view kind, std::size_t length) {
            reads_.emplace_back(std::string(kind), length);
        };
        ASSERT_TRUE(dir_.ok());
    }
    void TearDown() override {
        doc_.m_OnFileTextRead = {};
        cvgui::SetMessageBoxHook({});
        RunningFrame::TearDown();
    }
    // Answers the next file dialog with the path, first grabbing it when a picture is named.
    static void ChooseFile(const fs::path &path, const fs::path &picture = {}) {
        desktest::WhenModal([path, picture](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            ASSERT_NE(dialog, nullptr);
            if (!picture.empty()) {
                fs::create_directories(picture.parent_path());
                EXPECT_TRUE(dialog->grab().save(QString::fromStdString(picture.string())));
            }
            desktest::AcceptFileDialog(dialog, path);
        });
    }
    // Ctrl and the key on the main window, active again as after the dialog before.
    void Shortcut(Qt::Key key) {
        QApplication::setActiveWindow(Window());
        QTest::keyClick(Window(), key, Qt::ControlModifier);
    }
    void Command(UINT id, const fs::path &path) {
        ChooseFile(path);
        frame_.SendMessage(WM_COMMAND, id, 0);
    }
    CTreeCtrl *FocusTree() { return doc_.m_pMetadataTreeView ? doc_.m_pMetadataTreeView->GetTree(1) : nullptr; }
    std::vector<std::string> boxes_;
    std::vector<std::pair<std::string, std::size_t>> reads_;
    cvtest::TempDir dir_{"cvfiles"};
};

std::string XmllintErrors(const fs::path &file) {
    const auto run = cvtest::Run({"xmllint", "--noout", file.string()});
    return run.exitCode == 0 ? std::string() : run.out;
}

TEST_F(FileCommands, SaveAsWritesWhatTheSuffixNames) {
    CTreeCtrl *tree = FocusTree();
    ASSERT_NE(tree, nullptr);
    const std::u16string name = u"Rock & Roll's <1>.jpg";
    tree->InsertItem(name.c_str());

    Command(ID_FILE_SAVE_AS, dir_ / "m.cvmd");
    ASSERT_TRUE(fs::exists(dir_ / "m.cvmd"));
    EXPECT_EQ(XmllintErrors(dir_ / "m.cvmd"), "");
    const auto read = cvtest::RunPython(R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
for image in root:
    for key, value in image.attrib.items():
        if key.endswith('}filename'):
            sys.stdout.write(value)
)",
                                        {(dir_ / "m.cvmd").string()});
    EXPECT_EQ(read.out, cvplat::Utf16ToUtf8(name));

    Command(ID_FILE_SAVE_AS, dir_ / "d.cvxd");
    EXPECT_EQ(XmllintErrors(dir_ / "d.cvxd"), "");
    const auto root = cvtest::RunPython("import sys, xml.etree.ElementTree as ET\n"
                                        "sys.stdout.write(ET.parse(sys.argv[1]).getroot().tag.split('}')[-1])\n",
                                        {(dir_ / "d.cvxd").string()});
    EXPECT_EQ(root.out, "database");
    EXPECT_TRUE(boxes_.empty());

    // A vocabulary has no writer here: the user is told, and no file appears.
    Command(ID_FILE_SAVE_AS, dir_ / "v.cvtv");
    EXPECT_FALSE(fs::exists(dir_ / "v.cvtv"));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].find("nothing was saved"), std::string::npos) << boxes_[0];
}

TEST_F(FileCommands, SaveChecksTheSuffixAndReplacesTheTagSetInPlace) {
    ASSERT_TRUE(cvtest::WriteFile(dir_ / "x.ab", "before"));
    ChooseFile(dir_ / "x.ab");
    Shortcut(Qt::Key_S);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return !boxes_.empty(); }));
    EXPECT_NE(boxes_[0].find("Invalid file extension for filename x.ab"), std::string::npos) << boxes_[0];
    EXPECT_EQ(cvtest::ReadFile(dir_ / "x.ab"), "before");

    const fs::path set = dir_ / "x.cvts";
    ASSERT_TRUE(cvtest::WriteFile(set, "old"));
    ASSERT_EQ(::chmod(set.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(::stat(set.c_str(), &before), 0);
    ChooseFile(set);
    Shortcut(Qt::Key_S);
    struct stat after {};
    ASSERT_TRUE(cvtest::SpinUntil([&] { return ::stat(set.c_str(), &after) == 0 && after.st_ino != before.st_ino; }));
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_NE(cvtest::ReadFile(set), "old");
    EXPECT_EQ(dir_.Entries(), 2u) << "no temporary file is left beside the tag set";
}

TEST_F(FileCommands, NumberedCopiesCycleAndThePlayListKeepsEmptyLines) {
    doc_.m_strActiveTreePath = cvplat::Utf8ToUtf16((dir_ / "CvDesk.cvts").string());
    for (int i = 0; i < 100; ++i)
        doc_.NextNumberedTagSetFile();
    EXPECT_TRUE(fs::exists(dir_ / "CvDesk.00.cvts"));
    EXPECT_TRUE(fs::exists(dir_ / "CvDesk.99.cvts"));
    fs::remove(dir_ / "CvDesk.00.cvts");
    doc_.NextNumberedTagSetFile();
    EXPECT_TRUE(fs::exists(dir_ / "CvDesk.00.cvts"));
    EXPECT_FALSE(fs::exists(dir_ / "CvDesk.100.cvts"));

    doc_.m_strPlayList = u"a;b;";
    doc_.WritePlayListFile();
    EXPECT_EQ(cvtest::ReadFile(fs::path(cvplat::Utf16ToUtf8(UserDataPath(u"CvPlayList.txt")))), "a\nb\n\n");
}

TEST_F(FileCommands, SavedArrangementBecomesTheArrangementAttractor) {
    const fs::path file = dir_ / "mine.cvpa";
    Command(ID_SAVE_PANE_ARRANGEMENT, file);
    ASSERT_TRUE(fs::exists(file));
    const CV_ATTRACTOR_T *record = CvDbE_GetAttractorList(8);
    ASSERT_TRUE(record && record->folder_path);
    EXPECT_EQ(cvplat::Utf16ToUtf8(record->folder_path), file.string());
    EXPECT_EQ(doc_.AttractorFolder(8), cvplat::Utf8ToUtf16(dir_.path().string()));
}

TEST_F(FileCommands, TogglesOpenAndCloseTheirPanes) {
    for (UINT id : {688u, 231u, 33470u}) {
        SCOPED_TRACE(id);
        CCvPaneManager &panes = frame_.GetPaneManager();
        const auto open = [&] {
            CXTPDockingPane *pane = panes.FindPane(static_cast<int>(id));
            return pane && !pane->IsClosed();
        };
        const bool was = open();
        frame_.SendMessage(WM_COMMAND, id, 0);
        EXPECT_NE(open(), was);
        CCmdUI state;
        state.m_nID = id;
        EXPECT_TRUE(doc_.OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &state));
        EXPECT_EQ(state.m_nCheck, open() ? 1 : 0);
        frame_.SendMessage(WM_COMMAND, id, 0);
        EXPECT_EQ(open(), was);
    }
}

// Move and Copy to a folder bring the Organize pane, floating beside the window's corner.
TEST_F(FileCommands, FileCommandsShowTheOrganizePane) {
    for (UINT id : {33137u, 33139u}) {
        SCOPED_TRACE(id);
        CXTPDockingPane *pane = frame_.GetPaneManager().FindPane(687);
        ASSERT_NE(pane, nullptr);
        frame_.GetPaneManager().ClosePane(pane);
        frame_.SendMessage(WM_COMMAND, id, 0);
        EXPECT_FALSE(pane->IsClosed());
        EXPECT_EQ(pane->GetTitle(), u"Organize");
        QDockWidget *dock = pane->GetDockWidget();
        EXPECT_TRUE(dock->isFloating());
        EXPECT_EQ(dock->geometry().size(), QSize(450, 450));
    }
}

// A catalogue XML file as the catalogue writer lays it out: the head over two lines, then the elements.
std::string DatabaseXml(const std::vector<std::string> &elements) {
    std::string text = "<cv:database xmlns:cv=\"" CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv\"\n"
                       "  xmlns:cvncs=\"" CV_VOCABULARY_BASE "/c/v/in/cvinc/cvncs_01_001.cvtv\"\n>\n";
    for (const std::string &element : elements)
        text += element + "\n";
    return text + "</cv:database>\n";
}

// The mouse resting on a File menu item opened from the menu bar puts the command's text in the status bar.
TEST_F(FileCommands, TheStatusBarSaysWhatTheFileMenuItemUnderTheMouseDoes) {
    QMenuBar *bar = Window()->menuBar();
    QAction *fileItem = nullptr;
    for (QAction *item : bar->actions())
        if (item->text() == "&File")
            fileItem = item;
    ASSERT_NE(fileItem, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(fileItem).center());
    QMenu *file = fileItem->menu();
    ASSERT_TRUE(cvtest::SpinUntil([file] { return file->isVisible(); }));
    for (const auto &[id, text] : {std::pair{ID_FILE_OPEN, "Open an existing document"},
                                   std::pair{57604u, "Save the active document with a new name"}}) {
        QAction *item = nullptr;
        for (QAction *action : file->actions())
            if (cvgui::CommandIdOf(action).value_or(0) == id)
                item = action;
        ASSERT_NE(item, nullptr) << id;
        QTest::mouseMove(file, file->actionGeometry(item).center());
        EXPECT_TRUE(cvtest::SpinUntil([&, text = text] { return Window()->statusBar()->currentMessage() == text; }))
            << Window()->statusBar()->currentMessage().toStdString();
    }
    file->close();
}

TEST_F(FileCommands, FileOpenLoadsVocabulariesAndImportsTheCatalogueElementByElement) {
    // The File menu, as the user opens it.
    QMenu *file = nullptr;
    for (QAction *item : Window()->menuBar()->actions())
        if (item->text() == "&File")
            file = item->menu();
    ASSERT_NE(file, nullptr);
    std::vector<UINT> ids;
    for (QAction *action : file->actions())
        if (!action->isSeparator())
            ids.push_back(cvgui::CommandIdOf(action).value_or(0));
    EXPECT_EQ(ids.front(), ID_FILE_OPEN);
    // Exit, then Exit without Saving.
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids[ids.size() - 2], 57665u);
    EXPECT_EQ(ids.back(), 33450u);
    file->popup(Window()->mapToGlobal(QPoint(0, 0)));
    QCoreApplication::processEvents();
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(file->grab().save(QString::fromStdString((kArtefacts / "file_menu.png").string())));
    file->close();

    // A vocabulary goes to the vocabulary reader, and no catalogue import runs.
    const fs::path vocabulary = dir_ / "ratings.cvtv";
    fs::copy_file(fs::path(CV_VOCABULARY_DIR) / "cvinc_Ratings.cvtv", vocabulary);
    ChooseFile(vocabulary, kArtefacts / "file_open_dialog.png");
    Shortcut(Qt::Key_O);
    EXPECT_TRUE(std::none_of(reads_.begin(), reads_.end(), [](const auto &r) { return r.first == "cvxd"; }));

    // Three images, one of them with a metadata packet larger than the import's first read.
    const std::string big = "<cv:image cv:filename=\"/p/b.jpg\" cv:backed_up=\"backed_up\"><!--" +
                            std::string(200 * 1024, 'x') + "--></cv:image>";
    const fs::path whole = dir_ / "whole.cvxd";
    ASSERT_TRUE(cvtest::WriteFile(whole, DatabaseXml({"<cv:image cv:filename=\"/p/a.jpg\"></cv:image>", big,
                                                      "<cv:image cv:filename=\"/p/c.jpg\"></cv:image>"})));
    reads_.clear();
    ChooseFile(whole);
    frame_.SendMessage(WM_COMMAND, ID_FILE_OPEN, 0);
    ASSERT_EQ(reads_.size(), 3u);
    EXPECT_GT(reads_[1].second, 200u * 1024u);
    EXPECT_TRUE(boxes_.empty());
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        EXPECT_NE(CvDbE_SpecifyImageFilenameA("/p", name, '/', 1), 0u) << name;
    EXPECT_EQ(CvDbE_GetBackupDate(CvDbE_SpecifyImageFilenameA("/p", "b.jpg", '/', 1)), 1u);

    // A bad second element stops the import after the first, and the user learns how many came in.
    const fs::path broken = dir_ / "broken.cvxd";
    ASSERT_TRUE(cvtest::WriteFile(broken, DatabaseXml({"<cv:image cv:filename=\"/q/a.jpg\"></cv:image>",
                                                       "<cv:image cv:filename=\"/q/b.jpg\"><zz:thing/></cv:image>",
                                                       "<cv:image cv:filename=\"/q/c.jpg\"></cv:image>"})));
    reads_.clear();
    desktest::ErrorLists lists;
    ChooseFile(broken);
    frame_.SendMessage(WM_COMMAND, ID_FILE_OPEN, 0);
    EXPECT_EQ(reads_.size(), 2u);
    ASSERT_FALSE(boxes_.empty());
    EXPECT_NE(boxes_[0].find("Images imported: 1"), std::string::npos) << boxes_[0];
    ASSERT_EQ(lists.shown.size(), 1u);
    EXPECT_NE(lists.shown[0].find("Unknown namespace prefix"), std::string::npos) << lists.shown[0];
    EXPECT_NE(CvDbE_SpecifyImageFilenameA("/q", "a.jpg", '/', 1), 0u);
    EXPECT_EQ(CvDbE_SpecifyImageFilenameA("/q", "b.jpg", '/', 1), 0u);
    EXPECT_EQ(CvDbE_SpecifyImageFilenameA("/q", "c.jpg", '/', 1), 0u);
}

// The catalogue written as XML and read back: the images come back with their backup marks; a metadata
// file's own image element, which names only a file, adds nothing.
TEST_F(FileCommands, CatalogueXmlBringsBackItsImages) {
    const std::vector<std::string> names{"one.jpg", "two & three.jpg", "four.tif"};
    std::vector<std::uint32_t> images;
    for (const std::string &name : names) {
        images.push_back(CvDbE_SpecifyImageFilenameA("/round/trip", name.c_str(), '/', 0));
        ASSERT_NE(images.back(), 0u);
    }
    CvDbE_AckBackup(images[1], 1, 0);
    const fs::path file = dir_ / "trip.cvxd";
    doc_.SaveDocumentFile(cvplat::Utf8ToUtf16(file.string()), u"cvxd");
    for (const std::uint32_t image : images)
        CvDbE_RemoveImage(image, nullptr);
    ASSERT_EQ(CvDbE_SpecifyImageFilenameA("/round/trip", "one.jpg", '/', 1), 0u);

    CV_ERROR_STRUCT_T errors{};
    EXPECT_GE(doc_.ImportDatabaseXml(cvplat::Utf8ToUtf16(file.string()), &errors), 3);
    EXPECT_EQ(errors.count, 0);
    CvDbu_FreeErrorList(&errors);
    for (const std::string &name : names)
        EXPECT_NE(CvDbE_SpecifyImageFilenameA("/round/trip", name.c_str(), '/', 1), 0u) << name;
    EXPECT_EQ(CvDbE_GetBackupDate(CvDbE_SpecifyImageFilenameA("/round/trip", "two & three.jpg", '/', 1)), 1u);
    EXPECT_EQ(CvDbE_GetBackupDate(CvDbE_SpecifyImageFilenameA("/round/trip", "one.jpg", '/', 1)), 0u);

    const std::string packet = "<xml xmlns:cv='" CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv'>"
                               "<cv:image cv:filename='/round/none.jpg'></cv:image></xml>";
    std::vector<char> text(packet.begin(), packet.end());
    text.push_back('\0');
    CvDbE_ProcessXMLString(text.data(), nullptr, nullptr, 0, 3, u"m.cvmd", 0, -1, 0, &errors, nullptr, 0, 0, 0, 0, 0,
                           u"en", "en", nullptr, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0,
                           nullptr, 0);
    CvDbu_FreeErrorList(&errors);
    EXPECT_EQ(CvDbE_SpecifyImageFilenameA("/round", "none.jpg", '/', 1), 0u);
}

// The picture layout: a name taken gets the next number in the photo and the thumbnail; a thumbnail named
// ".png" holds PNG data and a ".jpg" one JPEG at quality 70; a catalogue name never leads out of the folder.
TEST_F(FileCommands, ExportNumbersTakenNamesAndKeepsToTheExportFolder) {
    const auto picture = [&](const fs::path &path, const char *format) {
        fs::create_directories(path.parent_path());
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(QString::fromStdString(path.string()), format));
        return CvDbE_SpecifyImageFilenameU(cvplat::Utf8ToUtf16(path.string()).c_str(), u'/', 0);
    };
    CV_KWLIST_STRUCT_T list{0, 0, 1, nullptr, nullptr};
    for (const std::uint32_t image : {picture(dir_ / "a" / "img.jpg", "JPEG"), picture(dir_ / "b" / "img.jpg", "JPEG"),
                                      picture(dir_ / "a" / "scan.tif", "TIFF")}) {
        ASSERT_NE(image, 0u);
        CvMarkup_ModifyKwList(&list, image, 0, CV_KW_APPEND, "test");
    }
    // A name that would climb out of the photos folder if it were taken as a path.
    // Its source is s/evil.jpg; taken as a path below images/photos it would land beside the export folder.
    picture(dir_ / "s" / "evil.jpg", "JPEG");
    fs::create_directories(dir_ / "s" / "t" / "u" / "v");
    const std::uint32_t evil =
        CvDbE_SpecifyImageFilenameA((dir_ / "s" / "t" / "u" / "v").c_str(), "../../../evil.jpg", '/', 0);
    ASSERT_NE(evil, 0u);
    CvMarkup_ModifyKwList(&list, evil, 0, CV_KW_APPEND, "test");
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    EXPECT_EQ(doc_.ExportImagesAndThumbnails(&list, u'/', 0, cvplat::Utf8ToUtf16(out.string()).c_str(), nullptr,
                                             nullptr, kPictureLayout, 120),
              0);
    // Each item's value is the number its names took.
    ASSERT_EQ(list.count, 4);
    EXPECT_EQ(static_cast<intptr_t>(list.values[0]), 0);
    EXPECT_EQ(static_cast<intptr_t>(list.values[1]), 1);
    CvMarkup_FreeKwList(&list);

    for (const char *file : {"images/photos/img.jpg", "images/photos/img1.jpg", "images/thumbnails/img.jpg",
                             "images/thumbnails/img1.jpg", "images/photos/scan.tif", "images/thumbnails/scan.png"})
        EXPECT_TRUE(fs::is_regular_file(out / file)) << file;
    EXPECT_FALSE(fs::exists(dir_ / "evil.jpg"));
    EXPECT_TRUE(fs::is_regular_file(out / "images/photos/evil.jpg"));
    QImageReader png(QString::fromStdString((out / "images/thumbnails/scan.png").string()));
    EXPECT_EQ(png.format(), "png");
    if (cvtest::HaveTool("pngcheck")) {
        EXPECT_EQ(cvtest::Run({"pngcheck", "-q", (out / "images/thumbnails/scan.png").string()}).exitCode, 0);
    }
    if (cvtest::HaveTool("identify")) {
        EXPECT_EQ(cvtest::Run({"identify", "-format", "%Q", (out / "images/thumbnails/img1.jpg").string()}).out, "70");
    }
}

// The mirror layout: the volume's letter, then the folders below its mount point.
TEST_F(FileCommands, MirrorExportKeepsTheVolumeAndFolder) {
    desktest::FakeVolumes volumes;
    const fs::path source = volumes.D() / "pics" / "a.jpg";
    fs::create_directories(source.parent_path());
    ASSERT_TRUE(cvtest::WriteFile(source, "a picture"));
    const std::uint32_t image = CvDbE_SpecifyImageFilenameU(cvplat::Utf8ToUtf16(source.string()).c_str(), u'/', 0);
    ASSERT_NE(image, 0u);
    CV_KWLIST_STRUCT_T list{0, 0, 1, nullptr, nullptr};
    CvMarkup_ModifyKwList(&list, image, 0, CV_KW_APPEND, "test");
    const fs::path out = dir_ / "mirror";
    fs::create_directories(out);
    const std::u16string root = cvplat::Utf8ToUtf16(out.string());
    EXPECT_EQ(doc_.ExportImagesAndThumbnails(&list, u'/', 0, root.c_str(), nullptr, nullptr, 0, 120), 0);
    EXPECT_EQ(cvtest::ReadFile(out / "D" / "pics" / "a.jpg"), "a picture");

    // Again: the copy there is kept and the item marked as not copied; with flag 0x200 it becomes a link to
    // the source.
    ASSERT_TRUE(cvtest::WriteFile(out / "D" / "pics" / "a.jpg", "older"));
    EXPECT_EQ(doc_.ExportImagesAndThumbnails(&list, u'/', 0, root.c_str(), nullptr, nullptr, 0, 120), 0);
    EXPECT_EQ(cvtest::ReadFile(out / "D" / "pics" / "a.jpg"), "older");
    EXPECT_EQ(static_cast<intptr_t>(list.values[0]), -1);
    list.values[0] = 0;
    EXPECT_EQ(doc_.ExportImagesAndThumbnails(&list, u'/', 0, root.c_str(), nullptr, nullptr, 0x200, 120), 0);
    struct stat linked {
    }, original{};
    ASSERT_EQ(::stat((out / "D" / "pics" / "a.jpg").c_str(), &linked), 0);
    ASSERT_EQ(::stat(source.c_str(), &original), 0);
    EXPECT_EQ(linked.st_ino, original.st_ino);

    // A destination that reaches the length limit is marked and skipped; a skipped item stays skipped.
    fs::remove_all(out / "D");
    list.values[0] = 0;
    const int limit = static_cast<int>(root.size() + 4);
    EXPECT_EQ(doc_.ExportImagesAndThumbnails(&list, u'/', limit, root.c_str(), nullptr, nullptr, 0, 120), 0);
    EXPECT_EQ(static_cast<intptr_t>(list.values[0]), -1);
    EXPECT_EQ(doc_.ExportImagesAndThumbnails(&list, u'/', 0, root.c_str(), nullptr, nullptr, 0, 120), 0);
    EXPECT_FALSE(fs::exists(out / "D"));
    CvMarkup_FreeKwList(&list);
}

// A failed copy asks whether to go on: Cancel stops the export, Ignore All asks no more.
TEST_F(FileCommands, FailedCopyAsksTheQuestion) {
    CV_KWLIST_STRUCT_T list{0, 0, 1, nullptr, nullptr};
    for (const char *name : {"gone1.jpg", "gone2.jpg", "gone3.jpg"})
        CvMarkup_ModifyKwList(&list, CvDbE_SpecifyImageFilenameA(dir_.path().c_str(), name, '/', 0), 0, CV_KW_APPEND,
                              "test");
    fs::create_directories(dir_ / "out");
    const std::u16string root = cvplat::Utf8ToUtf16((dir_ / "out").string());
    // The question as the exporter asks it, answered without a window: a wrong answer never waits.
    struct ScriptedQuestion : CConfirmChangesDlg {
        INT_PTR DoModal() override {
            ++asked;
            return answer;
        }
        INT_PTR answer = IDCANCEL;
        int asked = 0;
    } ask;
    EXPECT_EQ(doc_.ExportImagesAndThumbnails(&list, u'/', 0, root.c_str(), nullptr, &ask, kPictureLayout, 120), -2);
    EXPECT_EQ(ask.asked, 1);
    EXPECT_NE(cvplat::Utf16ToUtf8(ask.m_strQuestion).find("gone1.jpg. "), std::string::npos)
        << cvplat::Utf16ToUtf8(ask.m_strQuestion);

    for (int i = 0; i < list.count; ++i)
        list.values[i] = 0;
    ask.asked = 0;
    ask.answer = IDIGNORE;
    EXPECT_EQ(doc_.ExportImagesAndThumbnails(&list, u'/', 0, root.c_str(), nullptr, &ask, kPictureLayout, 120), 0);
    EXPECT_EQ(ask.asked, 1);
    for (int i = 0; i < list.count; ++i)
        EXPECT_EQ(static_cast<intptr_t>(list.values[i]), -1);
    CvMarkup_FreeKwList(&list);
}

TEST_F(FileCommands, RemoveEmptyFoldersTrashesOnlyEmptyFoldersAndFollowsNoLink) {
    const fs::path lib = dir_ / "lib";
    fs::create_directories(lib / "a" / "b" / "c");
    fs::create_directories(lib / "d");
    EXPECT_EQ(doc_.RemoveEmptyFolders(cvplat::Utf8ToUtf16(lib.string()).c_str()), 0);
    EXPECT_TRUE(fs::is_directory(lib));
    EXPECT_TRUE(fs::is_empty(lib));
    const fs::path info = sandbox_.Path() / "data" / "Trash" / "info";
    EXPECT_TRUE(fs::exists(info / "a.trashinfo"));
    EXPECT_TRUE(fs::exists(info / "d.trashinfo"));

    // A hidden file is content; so is a link, which is not followed.
    fs::create_directories(lib / "h");
    ASSERT_TRUE(cvtest::WriteFile(lib / "h" / ".hidden", ""));
    const fs::path outside = dir_ / "outside";
    fs::create_directories(outside / "empty");
    fs::create_directory_symlink(outside, lib / "link");
    EXPECT_EQ(doc_.RemoveEmptyFolders(cvplat::Utf8ToUtf16(lib.string()).c_str()), 2);
    EXPECT_TRUE(fs::exists(lib / "h" / ".hidden"));
    EXPECT_TRUE(fs::is_directory(outside / "empty"));
}

} // namespace
