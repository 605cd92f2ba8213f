// The enjoy tool bar's exports in the running frame: an export folder of copies or hard links made on the
// export thread (names taken, questions answered No, one selected item, the photo application started on
// the folder), the searchable web page, the slideshow project's hand-over, and the slideshow.
#include "file_dialog_typing.h"
#include "changed_pixels.h"
#include "library/xfolder_dialog.h"
#include "pets_vocabulary.h"
#include "picture_fixtures.h"
#include "running_frame.h"

#include "controls/confirm_changes_dlg.h"
#include "cvmarkup/kwlist.h"
#include "cvplatform/registry.h"
#include "cvstore/images.h"
#include "metadata/file_compartments.h"
#include "pictures/slide_show.h"
#include "pictures/thumbnail_view.h"
#include "res/resources.h"
#include "shell/corvane_app.h"
#include "shell/corvane_user_cfg.h"
#include "vocabweb/gallery_dlg.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QThread>
#include <QToolBar>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <utility>

namespace fs = std::filesystem;
using desktest::RunningFrame;

namespace {

// A thumbstrip of files with their image numbers and a selection.
class ExportThumbs : public desktest::FakeThumbs {
public:
    // The plain exports fill only the paths and the web exports only the image numbers, so the two
    // lists need not be of one length. The selection holds zero-based positions, applied to
    // whichever list is being read.
    std::vector<std::u16string> paths;
    std::vector<std::uint32_t> images;
    std::set<int> selected;
    int GetSelectedCount() const override { return static_cast<int>(selected.size()); }
    // Appends to what the caller's list already holds and returns its whole size, whereas
    // CollectItems starts with an emptied list. With positions {1} selected and all at 0, three
    // paths yield just the second.
    int GetFilePaths(std::vector<std::u16string> &out, int all) const override {
        for (int i = 0; i < static_cast<int>(paths.size()); ++i)
            if (all || selected.count(i))
                out.push_back(paths[static_cast<std::size_t>(i)]);
        return static_cast<int>(out.size());
    }
    int CollectItems(std::vector<CThumbItemData *> &out, int all) const override {
        out.clear();
        // This frees the items handed out by the previous call, so pointers from one call must not
        // be used after the next.
        made_.clear();
        for (int i = 0; i < static_cast<int>(images.size()); ++i)
            if (all || selected.count(i)) {
                // Each item has its own allocation, so the raw pointers given to the caller stay
                // good while this vector grows.
                made_.push_back(std::make_unique<CThumbItemData>());
                made_.back()->m_imageId = static_cast<std::int32_t>(images[static_cast<std::size_t>(i)]);
                out.push_back(made_.back().get());
            }
        return static_cast<int>(out.size());
    }

private:
    // Owns the items whose bare pointers CollectItems gives out. It is mutable because that method
    // is const in the interface and still has to keep them alive after it returns.
    mutable std::vector<std::unique_ptr<CThumbItemData>> made_;
};

// Runs `act` on the modal window once one that `match` accepts is open, giving the event loop back between
// looks, so that the dialogs before it can finish.
void WhenModal(std::function<bool(QWidget *)> match, std::function<void(QWidget *)> act, int tries = 50000) {
    // Each look is queued as a fresh call instead of looping here, since a loop would hold up the
    // very dialogs it waits for. The two functions are captured by value because WhenModal has
    // returned by the time they run.
    cvtest::Soon([match, act, tries] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && match(modal)) {
            // The action runs once and no further look is queued, so one call of WhenModal answers
            // one dialog. A command that asks twice needs two calls.
            act(modal);
            return;
        }
        if (tries == 0) {
            ADD_FAILURE() << "the expected dialog never opened";
            return;
        }
        // The pause bounds the wait by time as well as by count: 50000 looks of at least 200
        // microseconds make 10 seconds or more before the test is failed.
        QThread::usleep(200);
        WhenModal(match, act, tries - 1);
    });
}

void ClickButton(QWidget *host, UINT id) {
    auto *button = qobject_cast<QAbstractButton *>(cvgui::FindControl(host, id));
    // A failed assertion leaves only this helper, not the test that called it, so a missing button
    // is reported and the caller goes on.
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

class Exports : public RunningFrame {
protected:
    void SetUp() override {
        RunningFrame::SetUp();
        // The document only borrows the strip, so a test may fill or change it up to the moment it
        // sends the command.
        doc_.m_pThumbsList = &strip_;
        // Every message box is answered OK at once and its text kept, so no box can hold up a
        // test, and an unexpected one shows as an entry in the list.
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            boxes_.emplace_back(text);
            return IDOK;
        });
        // Records the address in UTF-8 and reports success, so the tests see what would have been
        // opened without a browser starting.
        CCorvaneDoc::SetUrlOpener([this](const std::u16string &address) {
            opened_.push_back(cvplat::Utf16ToUtf8(address));
            return true;
        });
        // The root the dialog names exists; the export makes only its folder.
        fs::create_directories(dir_ / "src");
        fs::create_directories(dir_ / "out");
    }
    // Both hooks hold a pointer to this fixture and are set outside it, so they are emptied before
    // it goes away; a later box or address would otherwise call into a destroyed object.
    void TearDown() override {
        CCorvaneDoc::SetUrlOpener({});
        cvgui::SetMessageBoxHook({});
        RunningFrame::TearDown();
    }

    // Three files with distinct bytes in the source folder, on the thumbstrip.
    void AddSources(const std::vector<std::string> &names) {
        for (const std::string &name : names) {
            ASSERT_TRUE(cvtest::WriteFile(dir_ / "src" / name, "bytes of " + name));
            // Paths are appended, so a test can call this twice and put an entry of its own
            // between the two groups.
            strip_.paths.push_back(cvplat::Utf8ToUtf16((dir_ / "src" / name).string()));
        }
    }
    // Runs the export command, filling its dialog: root, name, operation (0 copies, 1 links), photo app. A
    // dialog that refuses the input is cancelled.
    void ExportTo(const fs::path &root, const std::string &name, int operation, bool photoApp = false) {
        // Queued before the command is sent, because the command's dialog is modal and holds
        // SendMessage until it closes. That is also why capturing the arguments by reference
        // works: this function has not returned when the lambda runs.
        cvtest::Soon([&] {
            auto *dlg = dynamic_cast<CCVGalleryDlg *>(ModalDialog());
            ASSERT_NE(dlg, nullptr);
            QWidget *host = dlg->GetWidget();
            qobject_cast<QLineEdit *>(cvgui::FindControl(host, CCVGalleryDlg::IDC_ROOT_FOLDER))
                ->setText(QString::fromStdString(root.string()));
            qobject_cast<QLineEdit *>(cvgui::FindControl(host, CCVGalleryDlg::IDC_FOLDER_NAME))
                ->setText(QString::fromStdString(name));
            ClickButton(host, operation == 1 ? CCVGalleryDlg::IDC_REFERENCES : CCVGalleryDlg::IDC_COPIES);
            qobject_cast<QCheckBox *>(cvgui::FindControl(host, CCVGalleryDlg::IDC_LAUNCH_PHOTO_APP))
                ->setChecked(photoApp);
            ClickButton(host, IDOK);
            // A recorded box means that OK was refused and the dialog is still open; without
            // Cancel the command would never return. The test relies on the list being empty on
            // entry, so a box left from an earlier step would count as a refusal.
            if (!boxes_.empty())
                ClickButton(host, IDCANCEL);
        });
        frame_.SendMessage(WM_COMMAND, 33092, 0);
    }
    // The export thread has finished and the frame's file progress is back to idle.
    bool ExportDone() {
        // The end of the thread alone is not enough, because progress reaches the frame as posted
        // messages. They are handled here until both counters are back at 0, so the checks that
        // follow see the final state.
        return cvtest::SpinUntil([&] {
            QCoreApplication::processEvents();
            return !frame_.IsExportRunning() && frame_.GetFilesAddedForUpdate() == 0 && frame_.GetFilesDone() == 0;
        });
    }
    // Answers the next confirmation question with the button; the question is kept.
    static void AnswerQuestion(UINT button, std::u16string *question = nullptr) {
        // Call this before the step that raises the question. Other modal windows, such as the
        // export dialog itself, do not match and are passed over until the confirmation opens.
        WhenModal([](QWidget *modal) { return dynamic_cast<CConfirmChangesDlg *>(CWnd::FromWidget(modal)) != nullptr; },
                  [button, question](QWidget *modal) {
                      auto *dlg = dynamic_cast<CConfirmChangesDlg *>(CWnd::FromWidget(modal));
                      // The text is read before the click, which may close the dialog. The string
                      // pointed to must outlive the question, as it is written long after
                      // AnswerQuestion has returned.
                      if (question)
                          *question = dlg->m_strQuestion;
                      ClickButton(modal, button);
                  });
    }
    static bool SameBytes(const fs::path &a, const fs::path &b) {
        // The exit code of cmp is 0 only for identical files. A missing file gives another code,
        // so a copy that was never made also counts as different.
        return cvtest::Run({"cmp", "-s", a.string(), b.string()}).exitCode == 0;
    }
    static std::string LinkCount(const fs::path &p) {
        std::string out = cvtest::Run({"stat", "-c", "%h", p.string()}).out;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

    ExportThumbs strip_;
    cvtest::TempDir dir_{"cvexport"};
    std::vector<std::u16string> boxes_;
    std::vector<std::string> opened_;
};

TEST_F(Exports, CopiesBesideATakenName) {
    AddSources({"DSC_0001.JPG", "DSC_0002.JPG", "DSC_0003.JPG"});
    const fs::path target = dir_ / "out" / "Trip";
    fs::create_directories(target);
    // The first name is taken by a file with other contents, so an overwrite would show. The first
    // source must then land in DSC_0001-1.JPG while the other two keep their names.
    ASSERT_TRUE(cvtest::WriteFile(target / "DSC_0001.JPG", "already there"));
    ExportTo(dir_ / "out", "Trip", 0);
    ASSERT_TRUE(ExportDone());
    EXPECT_EQ(cvtest::ReadFile(target / "DSC_0001.JPG"), "already there") << "nothing is overwritten";
    EXPECT_TRUE(SameBytes(dir_ / "src" / "DSC_0001.JPG", target / "DSC_0001-1.JPG"));
    EXPECT_TRUE(SameBytes(dir_ / "src" / "DSC_0002.JPG", target / "DSC_0002.JPG"));
    EXPECT_TRUE(SameBytes(dir_ / "src" / "DSC_0003.JPG", target / "DSC_0003.JPG"));
    // One file that was there before and three copies make four; a fifth would be something the
    // export left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(target), {}), 4);
    EXPECT_TRUE(boxes_.empty());
    // Only the low byte of the stored number is compared. The same byte reads 4 after the export
    // with links in the next test.
    EXPECT_EQ(g_UserCfg.GetNum(CFG_EXPORT_OPTIONS) & 0xFF, 7) << "the choice is kept";
}

TEST_F(Exports, HardLinksShareTheSourceFiles) {
    AddSources({"a.jpg", "b.jpg", "c.jpg"});
    ExportTo(dir_ / "out", "Links", 1);
    ASSERT_TRUE(ExportDone());
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"}) {
        // A linked file has two names, one in each folder, so the count is 2 seen from either
        // side. A plain copy would leave both at 1.
        EXPECT_EQ(LinkCount(dir_ / "out" / "Links" / name), "2") << name;
        EXPECT_EQ(LinkCount(dir_ / "src" / name), "2") << name;
    }
    EXPECT_EQ(g_UserCfg.GetNum(CFG_EXPORT_OPTIONS) & 0xFF, 4);
}

TEST_F(Exports, NoAtAFailedCopyStopsAndReturnsToIdle) {
    AddSources({"one.jpg"});
    // This path is put on the strip without a file being written. As the second of three, it lets
    // one copy succeed before the failure and leaves one that must not be reached.
    strip_.paths.push_back(cvplat::Utf8ToUtf16((dir_ / "src" / "missing.jpg").string()));
    AddSources({"three.jpg"});
    std::u16string question;
    // The answer is set up before the export begins, since the question comes up while the export
    // is under way and nothing else here would close it.
    AnswerQuestion(IDCANCEL, &question);
    ExportTo(dir_ / "out", "Stopped", 0);
    ASSERT_TRUE(ExportDone());
    EXPECT_NE(question.find(u"Corvane failed to copy the file " + strip_.paths[1] + u"."), std::u16string::npos);
    EXPECT_TRUE(fs::exists(dir_ / "out" / "Stopped" / "one.jpg"));
    EXPECT_FALSE(fs::exists(dir_ / "out" / "Stopped" / "three.jpg")) << "No stops the export";
    ASSERT_FALSE(doc_.statusTexts.empty());
    // The last status text must be the empty one that clears the progress, although the export
    // stopped before all three files were done.
    EXPECT_EQ(doc_.statusTexts.back(), u"");
}

TEST_F(Exports, OneSelectedAndNoToExportAllTakesOnlyThatOne) {
    AddSources({"a.jpg", "b.jpg", "c.jpg"});
    strip_.selected = {1};
    std::u16string question;
    // The dialog is filled by hand here instead of through ExportTo, because a question has to be
    // answered between the OK click and the export.
    cvtest::Soon([&] {
        auto *dlg = dynamic_cast<CCVGalleryDlg *>(ModalDialog());
        ASSERT_NE(dlg, nullptr);
        QWidget *host = dlg->GetWidget();
        qobject_cast<QLineEdit *>(cvgui::FindControl(host, CCVGalleryDlg::IDC_ROOT_FOLDER))
            ->setText(QString::fromStdString((dir_ / "out").string()));
        qobject_cast<QLineEdit *>(cvgui::FindControl(host, CCVGalleryDlg::IDC_FOLDER_NAME))->setText("One");
        // Queued ahead of the click: if handling OK raises the question, the click does not return
        // until the question is closed.
        AnswerQuestion(IDCANCEL, &question);
        ClickButton(host, IDOK);
    });
    frame_.SendMessage(WM_COMMAND, 33092, 0);
    ASSERT_TRUE(ExportDone());
    EXPECT_EQ(question, u"Do you want to export all the files in the thumbstrip?");
    EXPECT_TRUE(fs::exists(dir_ / "out" / "One" / "b.jpg"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "out" / "One"), {}), 1);
}

TEST_F(Exports, PhotoViewerGetsTheFolderAsOneArgument) {
    AddSources({"a.jpg"});
    const fs::path script = dir_ / "rec.sh";
    const fs::path record = dir_ / "args.txt";
    // The script writes each argument it receives on a line of its own, so a folder name broken
    // into several arguments would give several lines.
    ASSERT_TRUE(cvtest::WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                                              record.string() + "'; done\n"));
    fs::permissions(script, fs::perms::owner_all);
    doc_.m_strPhotoViewerCmdLine = cvplat::Utf8ToUtf16("'" + script.string() + "' '%s'");
    // Spaces and a semicolon would split the command in a shell if the name were not kept inside
    // the quotes.
    const std::string name = "My trip; rm -rf x";
    ExportTo(dir_ / "out", name, 0, true);
    ASSERT_TRUE(ExportDone());
    // The started program runs on its own and may write after the export has finished. Waiting for
    // the line's end also avoids comparing a half-written record.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return cvtest::ReadFile(record).find('\n') != std::string::npos; }));
    EXPECT_EQ(cvtest::ReadFile(record), (dir_ / "out" / name).string() + "\n");
}

TEST_F(Exports, TargetFolderThatCannotBeMadeTouchesNothing) {
    AddSources({"a.jpg"});
    // ExportTo cancels the dialog after the box, so no thread is started and there is nothing to
    // wait for. Checking the topmost missing folder afterwards shows that no part of the path was
    // made.
    ExportTo(dir_ / "no" / "such" / "root", "X", 0);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], u"The root export folder is not a valid location.");
    EXPECT_FALSE(frame_.IsExportRunning());
    EXPECT_FALSE(fs::exists(dir_ / "no"));
}

// Pictures registered in the catalogue, as the thumbstrip lists them.
class WebExports : public Exports {
protected:
    void SetUp() override {
        Exports::SetUp();
        // The web export takes its fixed files from this folder under the install folder; the test
        // of the searchable page finds both names again in the site.
        const fs::path webSearch = install_ / "WebSearch";
        fs::create_directories(webSearch);
        ASSERT_TRUE(cvtest::WriteFile(webSearch / "index.html", "<html><body>search</body></html>\n"));
        ASSERT_TRUE(cvtest::WriteFile(webSearch / "search.css", "body{}\n"));
        doc_.m_strInstallFolder = cvplat::Utf8ToUtf16(install_.path().string());
    }
    // Without writing, only the name is registered. That serves a picture the test has already
    // made and must not have replaced, and also one that is meant to be missing.
    void AddPicture(const std::string &name, bool write = true) {
        const fs::path path = dir_ / "src" / name;
        if (write) {
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "JPEG"));
        }
        const std::uint32_t number = CvDbE_SpecifyImageFilenameU(cvplat::Utf8ToUtf16(path.string()).c_str(), u'/', 0);
        ASSERT_NE(number, 0u);
        strip_.images.push_back(number);
    }
    // Answers the folder or file dialog with the path.
    static void ChooseInFileDialog(const fs::path &path) {
        // The path is captured by value, because callers pass a temporary that is gone by the time
        // the dialog opens.
        WhenModal([](QWidget *modal) { return qobject_cast<QFileDialog *>(modal) != nullptr; },
                  [path](QWidget *modal) {
                      desktest::AcceptFileDialog(qobject_cast<QFileDialog *>(modal), path);
                  });
    }
    // Answers the folder chooser with the folder, typed into its combo and taken with its own OK button.
    static void ChooseInFolderChooser(const fs::path &folder) {
        WhenModal([](QWidget *modal) { return dynamic_cast<CXFolderDialog *>(CWnd::FromWidget(modal)) != nullptr; },
                  [folder](QWidget *modal) {
                      auto *chooser = dynamic_cast<CXFolderDialog *>(CWnd::FromWidget(modal));
                      chooser->History().SetWindowText(cvplat::Utf8ToUtf16(folder.string()).c_str());
                      ClickButton(modal, CXFolderDialog::IDC_TAKE_FOLDER);
                  });
    }
    cvtest::TempDir install_{"cvinstall"};
};

// Three pictures, two of them tagged: both gallery pages beside the copies, naming the tagged ones.
TEST_F(WebExports, SearchablePageOfAllItems) {
    const desktest::PetKeywords pets = desktest::LoadPetsVocabulary();
    ASSERT_NE(pets.dog, 0u);
    AddPicture("first.jpg");
    AddPicture("second.jpg");
    AddPicture("third.jpg");
    // Only the first two pictures are tagged, and their copies are the ones looked for below. The
    // third stays untagged but must still appear in the page's list of names.
    for (const std::uint32_t image : {strip_.images[0], strip_.images[1]}) {
        CV_TAGS_T tags{};
        CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
        CvMarkup_AugmentTags(&tags, pets.dog, 0, 0, 0);
        ASSERT_EQ(CvDbE_MoveImage(image, 0, &tags), 0);
        CvMarkup_ReleaseTags(&tags);
    }
    const fs::path site = dir_ / "site";
    fs::create_directories(site);
    ChooseInFolderChooser(site);
    frame_.SendMessage(WM_COMMAND, 33093, 0);
    // The checks follow at once, with no wait as for the folder export, because the page is
    // complete when the command returns.
    EXPECT_TRUE(boxes_.empty());
    for (const char *file : {"index.html", "search.css", "search_tree.html", "images.html", "images/photos/first.jpg",
                             "images/photos/second.jpg", "images/thumbnails/first.jpg", "images/thumbnails/second.jpg"})
        EXPECT_TRUE(fs::is_regular_file(site / file)) << file;
    // The source is 64 by 48, so a width of 120 shows that a picture smaller than the thumbnail
    // size is enlarged.
    EXPECT_EQ(QImage(QString::fromStdString((site / "images/thumbnails/first.jpg").string())).width(), 120);
    for (const char *page : {"search_tree.html", "images.html"})
        EXPECT_EQ(cvtest::Run({"xmllint", "--html", "--noout", (site / page).string()}).exitCode, 0) << page;
    const std::string tree = cvtest::ReadFile(site / "search_tree.html");
    // The list begins with an empty name, which puts the first picture at index 1.
    EXPECT_NE(tree.find("image_names = [\"\",\"first.jpg\",\"second.jpg\",\"third.jpg\"]"), std::string::npos);
    EXPECT_NE(tree.find(">Dog</SPAN>"), std::string::npos);
    EXPECT_NE(cvtest::ReadFile(site / "images.html").find("href=\"images/photos/second.jpg\""), std::string::npos);
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], (site / "index.html").string());
}

// Two pictures of one name: the page links each by the name its copy took.
TEST_F(WebExports, PicturesOfOneNameLinkTheirOwnCopies) {
    const desktest::PetKeywords pets = desktest::LoadPetsVocabulary();
    ASSERT_NE(pets.cat, 0u);
    fs::create_directories(dir_ / "src" / "a");
    fs::create_directories(dir_ / "src" / "b");
    AddPicture("a/same.jpg");
    AddPicture("b/same.jpg");
    for (const std::uint32_t image : strip_.images) {
        CV_TAGS_T tags{};
        CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
        CvMarkup_AugmentTags(&tags, pets.cat, 0, 0, 0);
        ASSERT_EQ(CvDbE_MoveImage(image, 0, &tags), 0);
        CvMarkup_ReleaseTags(&tags);
    }
    const fs::path site = dir_ / "site";
    fs::create_directories(site);
    ChooseInFolderChooser(site);
    frame_.SendMessage(WM_COMMAND, 33093, 0);
    EXPECT_TRUE(boxes_.empty());
    // The second picture of the name becomes same1.jpg, without the hyphen that the folder export
    // puts before its number.
    ASSERT_TRUE(fs::is_regular_file(site / "images/photos/same1.jpg"));
    const std::string images = cvtest::ReadFile(site / "images.html");
    EXPECT_NE(images.find("href=\"images/photos/same.jpg\""), std::string::npos) << images;
    EXPECT_NE(images.find("href=\"images/photos/same1.jpg\""), std::string::npos) << images;
    EXPECT_NE(images.find("SRC=\"images/thumbnails/same1.jpg\""), std::string::npos) << images;
}

// As a user makes the page: the enjoy toolbar's button opens the chooser, a click selects the folder Sub in
// its list and OK takes it; the page goes there, and the next chooser offers the folder first.
TEST_F(WebExports, TheToolbarButtonsChooserTakesTheSelectedFolderAndKeepsItFirstInItsHistory) {
    AddPicture("first.jpg");
    const fs::path sub = dir_ / "Sub";
    fs::create_directories(sub);
    // An assertion that fails inside the handler ends only the handler, so this flag tells the
    // test that the folder was really selected and taken.
    bool taken = false;
    WhenModal([](QWidget *modal) { return dynamic_cast<CXFolderDialog *>(CWnd::FromWidget(modal)) != nullptr; },
              [&](QWidget *modal) {
                  auto *chooser = dynamic_cast<CXFolderDialog *>(CWnd::FromWidget(modal));
                  QFileDialog *browser = chooser->Browser();
                  browser->setDirectory(QString::fromStdString(dir_.path().string()));
                  // The object name is the one Qt gives the list inside its own file dialog.
                  auto *list = browser->findChild<QListView *>(QStringLiteral("listView"));
                  ASSERT_NE(list, nullptr);
                  QModelIndex item;
                  // Qt's file model reads a folder in the background, so the row for Sub may
                  // appear only after some turns of the event loop.
                  ASSERT_TRUE(cvtest::SpinUntil([&] {
                      const QModelIndex root = list->rootIndex();
                      for (int row = 0; row < list->model()->rowCount(root); ++row)
                          if (list->model()->index(row, 0, root).data().toString() == "Sub")
                              item = list->model()->index(row, 0, root);
                      return item.isValid();
                  }));
                  // An item's rectangle is in the coordinates of the list's viewport, so the click
                  // goes to the viewport and not to the list. The folder must show in the combo
                  // from this click alone, before OK.
                  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(item).center());
                  EXPECT_EQ(chooser->History().GetWindowText(), cvplat::Utf8ToUtf16(sub.string()));
                  taken = true;
                  ClickButton(modal, CXFolderDialog::IDC_TAKE_FOLDER);
              });
    QAction *button = frame_.FindToolBar(IDR_ENJOY_TOOLBAR)->FindButton(33093);
    ASSERT_NE(button, nullptr);
    button->trigger();
    ASSERT_TRUE(taken);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(fs::is_directory(sub / "images"));
    EXPECT_EQ(cvplat::GetProfileString(u"FolderHistory", u"Folder0000"), cvplat::Utf8ToUtf16(sub.string()));

    // A new chooser built after the first has closed must already show the folder just taken. It
    // is cancelled, as only its starting text matters.
    CXFolderDialog next(u"", 0, &frame_);
    WhenModal([](QWidget *modal) { return dynamic_cast<CXFolderDialog *>(CWnd::FromWidget(modal)) != nullptr; },
              [&](QWidget *modal) {
                  auto *chooser = dynamic_cast<CXFolderDialog *>(CWnd::FromWidget(modal));
                  EXPECT_EQ(chooser->History().GetWindowText(), cvplat::Utf8ToUtf16(sub.string()));
                  chooser->EndDialog(IDCANCEL);
              });
    EXPECT_EQ(next.DoModal(), IDCANCEL);
}

// The page's photos keep their tags, by which a browser turns them; its thumbnails keep none and are made
// upright by each picture's stored orientation, as the tool turns it.
TEST_F(WebExports, ThumbnailsAreUprightByThePicturesOrientation) {
    if (!cvtest::HaveTool("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    // The EXIF orientation has the values 1 to 8, and each is tried.
    for (int n = 1; n <= 8; ++n) {
        const std::string name = "o" + std::to_string(n) + ".jpg";
        const fs::path path = dir_ / "src" / name;
        ASSERT_TRUE(pictest::MakeQuarters(path, 96, 64, true));
        ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-n", "-Orientation=" + std::to_string(n),
                               path.string()})
                      .exitCode,
                  0);
        // The file must not be written again here, or the orientation just stored in it would be
        // lost. Registering comes before the metadata is read, because that call needs the
        // picture's number.
        AddPicture(name, false);
        // The catalogue knows the orientation, as it does for every file the strip has shown.
        ASSERT_EQ(ParseFileMetadataToDb(strip_.images.back(), cvplat::Utf8ToUtf16(path.string()).c_str(), 0, 0, 0, 0, 0,
                                        0, 0, 0, 0, 0),
                  0);
    }
    const fs::path site = dir_ / "site";
    fs::create_directories(site);
    ChooseInFolderChooser(site);
    frame_.SendMessage(WM_COMMAND, 33093, 0);
    EXPECT_TRUE(boxes_.empty());
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        const std::string name = "o" + std::to_string(n) + ".jpg";
        const QImage thumbnail(QString::fromStdString((site / "images/thumbnails" / name).string()));
        ASSERT_FALSE(thumbnail.isNull());
        // Orientations 5 to 8 swap the sides. The 96 by 64 source is scaled by 1.25 to 120 by 80,
        // so for these the upright thumbnail is 80 by 120.
        EXPECT_EQ(thumbnail.size(), n >= 5 ? QSize(80, 120) : QSize(120, 80));
        const fs::path reference = dir_ / ("reference" + std::to_string(n) + ".png");
        // The reference is turned by the file's own tag and then forced to the thumbnail's exact
        // size, the exclamation mark overriding the proportions, so the two can be compared pixel
        // by pixel.
        ASSERT_EQ(cvtest::Run({"convert", (dir_ / "src" / name).string(), "-auto-orient", "-resize",
                               std::to_string(thumbnail.width()) + "x" + std::to_string(thumbnail.height()) + "!",
                               reference.string()})
                      .exitCode,
                  0);
        // A tolerance is used because the thumbnail has been through JPEG and a different scaler
        // than the reference.
        EXPECT_LT(desktest::MeanDifference(thumbnail, QImage(QString::fromStdString(reference.string()))), 12.0);
        // Equal bytes mean that the orientation tag is still in the exported photo and its pixels
        // were not turned.
        EXPECT_EQ(cvtest::ReadFile(site / "images/photos" / name), cvtest::ReadFile(dir_ / "src" / name));
    }
}

TEST_F(WebExports, ExporterFailureIsShownAndNothingOpens) {
    AddPicture("there.jpg");
    // Registered but never written, so the exporter meets a picture it cannot read after one that
    // it can.
    AddPicture("gone.jpg", false);
    const fs::path site = dir_ / "site";
    fs::create_directories(site);
    ChooseInFolderChooser(site);
    frame_.SendMessage(WM_COMMAND, 33093, 0);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], u"The pictures could not be exported.");
    EXPECT_TRUE(opened_.empty());
}

TEST_F(WebExports, SlideshowProjectGetsAllItemsTheFolderAndTheName) {
    AddPicture("a.jpg");
    AddPicture("b.jpg");
    AddPicture("c.jpg");
    strip_.selected = {2};
    std::vector<std::uint32_t> handed;
    std::u16string name, folder;
    // The value is what the project builder returns: the round with 0 must open the project, the
    // round with 1 must show the error and open nothing.
    for (const int built : {0, 1}) {
        handed.clear();
        boxes_.clear();
        opened_.clear();
        // Takes the place of the builder and copies what it is given, since the item list is only
        // read during the call.
        frame_.photoStory = [&](const CV_KWLIST_STRUCT_T &items, const std::u16string &n, const std::u16string &f) {
            for (int i = 0; i < items.count; ++i)
                handed.push_back(static_cast<std::uint32_t>(items.keys[i]));
            name = n;
            folder = f;
            return built;
        };
        ChooseInFileDialog(dir_ / "show.wp3");
        frame_.SendMessage(WM_COMMAND, 33091, 0);
        EXPECT_EQ(handed, strip_.images) << "one selected item takes all";
        EXPECT_EQ(name, u"show.wp3");
        // The folder ends with a slash and the name has no folder part, so joining the two gives
        // the chosen path.
        EXPECT_EQ(folder, cvplat::Utf8ToUtf16(dir_.path().string() + "/"));
        if (built == 0) {
            EXPECT_TRUE(boxes_.empty());
            EXPECT_EQ(opened_, std::vector<std::string>{(dir_ / "show.wp3").string()});
        } else {
            EXPECT_EQ(boxes_, std::vector<std::u16string>{u"An error creating the Photo Story project occurred"});
            EXPECT_TRUE(opened_.empty());
        }
    }
    // The function refers to locals of this test, while the frame lives on until the fixture is
    // torn down.
    frame_.photoStory = nullptr;
}

TEST_F(Exports, SlideshowNeedsASearchResult) {
    // The Search pane makes the document's context when it starts: take it away for this one command.
    SearchContext *context = std::exchange(doc_.m_pSearchContext, nullptr);
    // Holding the earlier show keeps its address from being used again, so an equal pointer
    // afterwards proves that no new show was made.
    const std::shared_ptr<const CSlideShow> before = CSlideShow::LastShow();
    frame_.SendMessage(WM_COMMAND, 33094, 0);
    // Put back before the checks, so the document has its context again for the teardown whatever
    // they find.
    doc_.m_pSearchContext = context;
    EXPECT_EQ(boxes_, std::vector<std::u16string>{u"No images to show"});
    EXPECT_EQ(CSlideShow::LastShow(), before);
}

} // namespace
