// The Organize Files pane in the running program: the destination folder tree, its folders and menu, the
// move, copy, delete and Auto Organize actions on the thumbstrip's files with their questions and the
// collision dialog, and the naming schemes saved signed and loaded back. Pictures go to artefacts/.
#include "dialog_answer.h"
#include "file_dialog_typing.h"
#include "library/file_system_view.h"
#include "library/import_dialogs.h"
#include "library_fixture.h"
#include "tree_view_items.h"

#include "cvmarkup/memory.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/keyword_names.h"
#include "cvstore/modules.h"
#include "cvstore/naming_schemes.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/xml_reader.h"
#include "document/cfg_keys.h"
#include "metadata/file_compartments.h"

#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QTreeView>

#include <fstream>
#include <map>
#include <optional>
#include <set>

namespace fs = std::filesystem;

namespace {

using cvtest::SpinUntil;
using desktest::U16;

const fs::path kArtefacts = fs::path(CVDESK_ARTEFACT_DIR);

// A file that cannot be opened reads as an empty string, not as an error, so a caller that
// compares contents must know by other means that the file is there.
std::string Bytes(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// cmp exits with 0 only for identical contents. A difference gives 1 and an unreadable or absent
// file gives 2, so a missing file counts as not the same and the calling check fails.
bool SameBytes(const fs::path &a, const fs::path &b) {
    return cvtest::Run({"cmp", "-s", a.string(), b.string()}).exitCode == 0;
}

// Names come back relative to the folder, at every depth, with directories listed beside files. A
// file at cvat/Ann/a.jpg thus yields three entries: cvat, cvat/Ann and cvat/Ann/a.jpg.
std::set<std::string> Listing(const fs::path &folder) {
    std::set<std::string> names;
    std::error_code ec;
    // The error code makes a folder that cannot be opened give an empty set where the iterator
    // would otherwise throw.
    for (const auto &entry : fs::recursive_directory_iterator(folder, ec))
        names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

// Looks a path up with 1 as the last argument, and the tests read a result of 0 as "not in the
// catalogue". The set-up code passes 0 there instead when it wants an image for a path not yet
// catalogued.
uint32_t ImageAt(const fs::path &file) {
    return CvDbE_SpecifyImageFilenameU(U16(file).c_str(), u'/', 1);
}

// Whether the catalogue holds the subject keyword for the image, as exiftool wrote it into the file.
bool HasSubject(uint32_t image, const std::string &text) {
    const uint32_t dc = CvDbs_GetRoot("http://purl.org/dc/elements/1.1/");
    // An unknown root skips the keyword lookup and leaves subject at 0. The query below still
    // runs, but the return value then is false whatever it finds.
    const uint32_t subject = dc ? CvDbE_LookUpKeyword("subject", dc, CV_LOOKUP_UNDER, 3, 1) : 0;
    CV_KWLIST_STRUCT_TP values{};
    CvDbE_GetParamFromDatabase(subject, image, &values, nullptr, 1, -1, -1);
    bool found = false;
    // The entries serve two purposes: one that is neither zero nor odd is taken as the address of
    // a text. The test on the lowest bit must come before the cast, or a plain number would be
    // read as a pointer.
    for (int i = 0; i < values.count; ++i)
        if (values.keys[i] != 0 && (values.keys[i] & 1) == 0)
            found = found || text == reinterpret_cast<const char *>(static_cast<uintptr_t>(values.keys[i]));
    CvMarkup_FreeKwList(&values);
    return subject && found;
}

// Answers the confirmation questions that come, in turn, with the codes given, and notes their texts.
struct Confirmations {
    // The polling starts at construction, so the object has to exist before the click that raises
    // the first question. A modal dialog runs its own event loop, and the timer fires inside it
    // while the click is still being handled.
    explicit Confirmations(std::vector<UINT> answers) : answers(std::move(answers)) { Arm(); }
    // Each shot looks once at the active modal widget and then arms the next, so dialogs of other
    // types are passed over. The shot is tied to `context`, and destroying that object cancels a
    // shot still pending.
    void Arm() {
        QTimer::singleShot(10, &context, [this] {
            if (auto *dlg = dynamic_cast<CConfirmChangesDlg *>(CWnd::FromWidget(QApplication::activeModalWidget()))) {
                // The text is stored before the answer is picked, so the size is already the
                // one-based number of this question. With answers {IDOK}, the first question sees
                // 1 <= 1 and gets answers[0]; a second sees 2 <= 1 fail and gets IDCANCEL.
                questions.push_back(dlg->m_strQuestion);
                dlg->EndDialog(
                    static_cast<int>(questions.size() <= answers.size() ? answers[questions.size() - 1] : IDCANCEL));
            }
            // 600 tries at 10 ms give at least six seconds of polling from construction, however
            // many questions came. After that a question stays open unanswered.
            if (--tries > 0)
                Arm();
        });
    }
    // A question that never came reads as an empty text, so the check on its wording fails with a
    // message and nothing is read out of range.
    std::u16string Question(std::size_t i) const { return i < questions.size() ? questions[i] : std::u16string(); }
    std::vector<UINT> answers;
    std::vector<std::u16string> questions;
    int tries = 600;
    // Declared last and so destroyed first: the pending shot is gone before the vectors its lambda
    // writes to.
    QObject context;
};

// The message boxes the step shows, answered with OK.
struct MessageLog {
    // The hook holds a pointer to this object, so the log must stay in place while boxes can
    // appear. Each box is stored as title, then text, which is why the tests look at `second` for
    // the wording.
    MessageLog() {
        cvgui::SetMessageBoxHook([this](std::u16string_view title, std::u16string_view text, UINT) {
            shown.emplace_back(std::u16string(title), std::u16string(text));
            return IDOK;
        });
    }
    // The hook is cleared, not put back to an earlier one. Two logs must therefore not overlap:
    // the end of the inner one would silence the outer one as well.
    ~MessageLog() { cvgui::SetMessageBoxHook({}); }
    std::vector<std::pair<std::u16string, std::u16string>> shown;
};

// n JPEGs a.jpg, b.jpg, ... in the folder, each of its own colour, with a copy of each in `aside` for cmp.
std::vector<fs::path> Pictures(const fs::path &folder, int n, const fs::path &aside) {
    static const char *colours[] = {"red", "green", "blue", "yellow", "purple", "orange"};
    std::vector<fs::path> files;
    // Only `aside` is created here. The callers pass source folders they have not made, and leave
    // it to the JPEG helper to provide them.
    fs::create_directories(aside);
    for (int i = 0; i < n; ++i) {
        // Names run on from 'a', so n = 3 gives a.jpg, b.jpg and c.jpg. Beyond 26 the characters
        // are no longer letters, and beyond six pictures the colours repeat, so cmp could no
        // longer tell those files apart by colour.
        const fs::path file = folder / (std::string(1, static_cast<char>('a' + i)) + ".jpg");
        desktest::Jpeg(file, colours[i % 6]);
        fs::copy_file(file, aside / file.filename(), fs::copy_options::overwrite_existing);
        files.push_back(file);
    }
    return files;
}

// The pane of the running program, shown as its View menu entry shows it.
CFileSystemView *ShowOrganizePane(CMainFrame &frame, CCorvaneDoc &doc) {
    // The tree's icons come from the build's install folder, as the installed program's from its own.
    if (doc.m_strInstallFolder.empty())
        doc.m_strInstallFolder = U16(fs::path(CV_INSTALL_DIR));
    // Goes through the frame's own command handler, so the pane is created by the same path a
    // user's menu choice takes. The wait that follows needs both the pointer to be set and the
    // widget to be visible.
    frame.OnShowPane(kPaneOrganizeFiles);
    EXPECT_TRUE(SpinUntil([&] { return doc.m_pFileSystemView && doc.m_pFileSystemView->GetWidget()->isVisible(); }));
    // The initial update is sent, not posted, so the pane has handled it before the caller gets
    // the pointer. The pointer can still be null when the wait failed, and callers assert on it.
    if (doc.m_pFileSystemView)
        doc.m_pFileSystemView->SendMessage(WM_INITIALUPDATE, 0, 0);
    return doc.m_pFileSystemView;
}

// Replaces the strip's contents. The numbers in `selected` are positions in `files`; leaving them
// out gives a strip with no selection, which makes the pane ask about all the items. A failed
// assertion leaves only this helper, and the test goes on.
void FillStrip(CThumbsListCtrl &strip, const std::vector<fs::path> &files, const std::vector<int> &selected = {}) {
    strip.ClearItems(FALSE);
    for (const fs::path &file : files)
        ASSERT_NE(strip.AddFile(U16(file), nullptr), nullptr) << file;
    for (int i : selected)
        strip.SetItemSelection(i, 0, LVIS_SELECTED, 0);
}

// Cuts the strip's paths down to file names so that a test can compare with a short list. Two
// files of the same name in different folders look alike here.
std::vector<std::string> StripNames(CThumbsListCtrl &strip) {
    std::vector<std::u16string> paths;
    strip.GetFilePaths(paths, 1);
    std::vector<std::string> names;
    for (const std::u16string &p : paths)
        names.push_back(fs::path(cvplat::Utf16ToUtf8(p)).filename().string());
    return names;
}

// Sends a real mouse click to the control's widget, so a disabled or unconnected button fails the
// test where a direct handler call would pass. As in the other void helpers, the assertion does
// not end the calling test.
void ClickControl(CFileSystemView &pane, UINT id) {
    CWnd *control = pane.GetControl(id);
    ASSERT_NE(control, nullptr) << id;
    QTest::mouseClick(control->GetWidget(), Qt::LeftButton);
}

// Floats the dock that holds the pane at about the size given, so that a picture shows all of it.
void FloatPane(QWidget *pane, QSize size) {
    QDockWidget *dock = nullptr;
    // Climbs from the pane itself through its parents and stops at the nearest dock.
    for (QWidget *up = pane; up && !dock; up = up->parentWidget())
        dock = qobject_cast<QDockWidget *>(up);
    ASSERT_NE(dock, nullptr);
    dock->setFloating(true);
    // The dock is larger than the pane by its title and margins, which are not known beforehand,
    // so each pass adds what the pane still lacks. A pane at 750x490 with 760x520 wanted makes the
    // dock grow by 10x30. Events are processed so the layout settles before the next measurement;
    // four passes bound the loop when a size limit prevents an exact fit.
    for (int i = 0; i < 4 && pane->size() != size; ++i) {
        dock->resize(dock->size() + (size - pane->size()));
        QCoreApplication::processEvents();
    }
}

void SavePicture(QWidget *widget, const char *name) {
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(widget->grab().save(QString::fromStdString((kArtefacts / name).string())));
}

// The running program over a first start's profile, with the Library and Organize Files panes shown.
class OrganizeFiles : public ::testing::Test {
protected:
    // A skip or a failed assertion returns at once and can leave run_ empty, yet the test
    // framework still calls TearDown, which is why that method looks at run_ first. The program
    // starts only after the sandbox member has been constructed, and it needs that profile in
    // place.
    void SetUp() override {
        if (!desktest::HaveImageTools())
            GTEST_SKIP() << "ImageMagick and exiftool are needed";
        ASSERT_TRUE(dir_.ok());
        run_.emplace();
        desktest::ShowLibraryPane(run_->frame, Doc());
        ASSERT_NE(ShowOrganizePane(run_->frame, Doc()), nullptr);
        ASSERT_NE(Doc().m_pThumbsList, nullptr);
        // The tree must have at least one entry below the computer item, since the tests expand
        // paths from there and one takes that first child as its volume.
        ASSERT_NE(Tree().GetChildItem(Tree().GetComputerItem()), nullptr) << "the tree shows the volumes";
    }
    void TearDown() override {
        if (!run_)
            return;
        // The strip is emptied while the program and its files still exist.
        if (Doc().m_pThumbsList)
            Doc().m_pThumbsList->ClearItems(FALSE);
        // The program must not be destroyed under a running library scan, so the teardown waits
        // for the scan to end.
        if (CFolderView *library = Doc().m_pFolderView) {
            ASSERT_TRUE(SpinUntil([&] { return !library->IsScanning(); }));
        }
        // Done before the reset, while the program that knows the folders is still alive.
        desktest::ForgetLibraryFolders();
        run_.reset();
    }
    CCorvaneDoc &Doc() { return run_->doc; }
    CFileSystemView *Pane() { return Doc().m_pFileSystemView; }
    CThumbsListCtrl &Strip() { return *Doc().m_pThumbsList; }
    CShellTree &Tree() { return Pane()->FolderTree(); }

    std::vector<fs::path> Pictures(const fs::path &folder, int n) { return ::Pictures(folder, n, dir_ / "originals"); }
    // Finds the saved copy by file name alone, so it also works for a file that has since been
    // moved or deleted. Pictures of equal names from different folders would share one copy.
    fs::path Original(const fs::path &file) { return dir_ / "originals" / file.filename(); }
    void FillStrip(const std::vector<fs::path> &files, const std::vector<int> &selected = {}) {
        ::FillStrip(Strip(), files, selected);
    }
    std::vector<std::string> StripNames() { return ::StripNames(Strip()); }
    // Expands the tree down to the folder and makes it the pane's destination, without a mouse
    // click. The check is not fatal: an unknown path is reported, and then the selection is set to
    // null.
    HTREEITEM ChooseFolder(const fs::path &folder) {
        const HTREEITEM item = Tree().ExpandToPath(U16(folder), nullptr, 0, TRUE, 2);
        EXPECT_NE(item, nullptr) << folder;
        Tree().SelectItem(item);
        return item;
    }
    void Click(UINT id) { ClickControl(*Pane(), id); }
    // Answers the collision dialogs that come, in turn, with the handlers given.
    using Answer = void (CFileCollisionDlg::*)();
    // Works like Confirmations, but calls a handler of the dialog where that one sends a return
    // code. A dialog beyond the given answers is noted and left open, and noted again on each
    // later poll, so there must be one answer for every collision expected.
    struct Collisions {
        explicit Collisions(std::vector<Answer> answers) : answers(std::move(answers)) { Arm(); }
        void Arm() {
            QTimer::singleShot(10, &context, [this] {
                if (auto *dlg =
                        dynamic_cast<CFileCollisionDlg *>(CWnd::FromWidget(QApplication::activeModalWidget()))) {
                    // The name is stored before the answer is picked, so the first dialog uses
                    // answers[0]. The list also lets a test check how many collisions came and for
                    // which paths.
                    names.push_back(dlg->m_strFileName);
                    if (names.size() <= answers.size())
                        (dlg->*answers[names.size() - 1])();
                }
                if (--tries > 0)
                    Arm();
            });
        }
        std::vector<Answer> answers;
        std::vector<std::u16string> names;
        int tries = 400;
        QObject context;
    };

    // Members are destroyed in reverse order, so the program goes first, then the picture folder,
    // and the sandbox last. A changed order could take the profile away under a living program.
    desktest::Sandbox sandbox_{desktest::Sandbox::kFirstRun};
    cvtest::TempDir dir_{"cvorganize"};
    std::optional<desktest::ProgramRun> run_;
};

// --- The main path, across a restart -------------------------------------------------------------------------

TEST(OrganizeFilesRun, MoveFilesTakesTheStripToTheClickedFolderAndTheCatalogueFollows) {
    if (!desktest::HaveImageTools())
        GTEST_SKIP() << "ImageMagick and exiftool are needed";
    // The sandbox and the folder are declared outside the inner block, so the second program run
    // starts from the profile that the first one saved.
    desktest::Sandbox sandbox(desktest::Sandbox::kFirstRun);
    cvtest::TempDir dir("cvorganize");
    const fs::path dest = dir / "Dest";
    fs::create_directories(dest);
    std::vector<fs::path> files = Pictures(dir / "Source", 5, dir / "originals");
    {
        desktest::ProgramRun run;
        CFileSystemView *pane = ShowOrganizePane(run.frame, run.doc);
        ASSERT_NE(pane, nullptr);
        ASSERT_NE(run.doc.m_pThumbsList, nullptr);
        for (const fs::path &file : files) {
            // The keyword is the file's own stem, so a.jpg carries "a". After the restart each
            // picture can then be told from the others by its keyword, which would expose entries
            // swapped between files.
            ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Subject=" + file.stem().string(),
                                   file.string()})
                          .exitCode,
                      0);
            // Writing the keyword changed the file's bytes, so the copy made along with the
            // picture is out of date and is replaced. Without this the comparison after the move
            // would fail.
            fs::copy_file(file, dir / "originals" / file.filename(), fs::copy_options::overwrite_existing);
            const uint32_t image = CvDbE_SpecifyImageFilenameU(U16(file).c_str(), u'/', 0);
            ASSERT_NE(image, 0u);
            ASSERT_EQ(ParseFileMetadataToDb(image, U16(file).c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
        }
        FillStrip(*run.doc.m_pThumbsList, files);

        // The user clicks the folder in the tree, then Move Files, then the question's first button.
        CShellTree &tree = pane->FolderTree();
        // The path is expanded in code, but the selection is left to the mouse click below, so the
        // test also covers the way from the view's click to the tree's selection.
        const HTREEITEM destItem = tree.ExpandToPath(U16(dest), nullptr, 0, TRUE, 2);
        ASSERT_NE(destItem, nullptr);
        QTreeView *view = pane->FolderTreeView().GetTreeView();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, desktest::PointOf(pane->FolderTreeView(), destItem));
        ASSERT_TRUE(SpinUntil([&] { return tree.GetSelectedItem() == destItem; }));
        Confirmations answers({IDOK});
        ClickControl(*pane, CFileSystemView::IDC_MOVE_FILES);
        ASSERT_TRUE(SpinUntil([&] { return StripNames(*run.doc.m_pThumbsList).empty(); }));
        // Nothing was selected, so the question speaks of the items in the strip. With a selection
        // the wording is a different one, as the test of the failed move shows.
        EXPECT_NE(answers.Question(0).find(u"Would you like to move 5 items"), std::u16string::npos)
            << cvplat::Utf16ToUtf8(answers.Question(0));
        for (const fs::path &file : files) {
            EXPECT_FALSE(fs::exists(file)) << file;
            EXPECT_TRUE(SameBytes(dest / file.filename(), dir / "originals" / file.filename())) << file;
        }
        // Closed explicitly, so that the end-of-program saving is over before the second run
        // begins.
        run.Close();
    }
    // Saved at the end and read at the next start, the catalogue finds the pictures at their new paths only.
    desktest::ProgramRun again;
    for (const fs::path &file : files) {
        EXPECT_EQ(ImageAt(file), 0u) << file;
        // The keyword is looked up on the image at the new path, so the check fails if the move
        // dropped the old entry and made an empty one.
        const uint32_t moved = ImageAt(dest / file.filename());
        EXPECT_NE(moved, 0u) << file;
        EXPECT_TRUE(HasSubject(moved, file.stem().string())) << file;
    }
}

// --- Folders and the tree's menu -----------------------------------------------------------------------------

TEST_F(OrganizeFiles, CreateFolderTakesTheNextFreeNameAndOpensItsLabel) {
    // With "New Folder" and "New Folder2" taken, the next free name is "New Folder3"; the number
    // follows without a space.
    const fs::path parent = dir_ / "Parent";
    fs::create_directories(parent / "New Folder");
    fs::create_directories(parent / "New Folder2");
    {
        MessageLog log;
        // With no folder selected the command has nowhere to create anything: it must show its
        // message, and the parent must still hold just its two folders.
        Tree().SelectItem(nullptr);
        Click(CFileSystemView::IDC_CREATE_FOLDER);
        ASSERT_EQ(log.shown.size(), 1u);
        EXPECT_EQ(log.shown[0].second, u"Please select a folder from the destination folder window");
        EXPECT_EQ(Listing(parent).size(), 2u);
    }
    MessageLog log;
    ChooseFolder(parent);
    Click(CFileSystemView::IDC_CREATE_FOLDER);
    EXPECT_TRUE(log.shown.empty());
    EXPECT_TRUE(fs::is_directory(parent / "New Folder3"));
    const HTREEITEM made = Tree().GetSelectedItem();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Tree().GetItemText(made), u"New Folder3");
    // The label editor is a child of the tree view and may appear only after further events, hence
    // the wait. Its text must already be the new name, ready to be typed over.
    EXPECT_TRUE(SpinUntil([&] {
        auto *editor = Pane()->FolderTreeView().GetTreeView()->findChild<QLineEdit *>();
        return editor && editor->isVisible() && editor->text() == QStringLiteral("New Folder3");
    }));
}

TEST_F(OrganizeFiles, TreeMenuGreysTheLibraryEntryOfAVolumeAndAutoDetectToggles) {
    const HTREEITEM volume = Tree().GetChildItem(Tree().GetComputerItem());
    ASSERT_NE(volume, nullptr);
    std::unique_ptr<CMenu> menu = Pane()->BuildTreeMenu(Tree().GetData(volume));
    ASSERT_NE(menu, nullptr);
    // Guards the loop: were the entry missing from the menu, no expectation in the loop would run
    // and the test would pass without having checked anything.
    bool seen = false;
    for (QAction *action : menu->GetQMenu()->actions())
        if (cvgui::CommandIdOf(action) == CFileSystemView::ID_ADD_SELECTED_FOLDER_TO_LIBRARY) {
            seen = true;
            EXPECT_FALSE(action->isEnabled());
        }
    EXPECT_TRUE(seen);

    const fs::path folder = dir_ / "Watched";
    fs::create_directories(folder / "Below");
    const HTREEITEM item = ChooseFolder(folder);
    ShellItemData *record = Tree().GetData(item);
    ASSERT_NE(record, nullptr);
    // The flag is set straight on the record. "Below" gets none of its own, so its state of 1 can
    // only come from the folder above it.
    record->CatalogueFlags() |= CV_FOLDER_MONITORED;
    const HTREEITEM below = Tree().ExpandToPath(U16(folder / "Below"), nullptr, 0, TRUE, 2);
    ASSERT_NE(below, nullptr);
    EXPECT_EQ(Pane()->GetAutoDetectState(Tree().GetData(below)), 1) << "below a monitored folder";

    // The toggle acts on the item noted as clicked, not on the tree's selection, so the test fills
    // that in where no menu was opened.
    Pane()->m_hClickedItem = item;
    Pane()->OnToggleAutoDetect();
    // The first toggle swaps monitored for excluded and the second swaps them back. The mask
    // covers both flags, so a toggle that set one without clearing the other fails. The child
    // follows its parent from state 1 to 2.
    EXPECT_EQ(record->CatalogueFlags() & (CV_FOLDER_MONITORED | CV_FOLDER_EXCLUDED), CV_FOLDER_EXCLUDED);
    EXPECT_EQ(Pane()->GetAutoDetectState(Tree().GetData(below)), 2);
    Pane()->OnToggleAutoDetect();
    EXPECT_EQ(record->CatalogueFlags() & (CV_FOLDER_MONITORED | CV_FOLDER_EXCLUDED), CV_FOLDER_MONITORED);
    // The toggles end on monitored, so the flag the test put on is taken off again. Widening the
    // constant before the complement keeps the upper bits of the mask set, whatever the constant's
    // own type.
    record->CatalogueFlags() &= ~uint64_t{CV_FOLDER_MONITORED};
}

// --- Copy ----------------------------------------------------------------------------------------------------

TEST_F(OrganizeFiles, CopyOfAllItemsAsksThenCopiesAndOffersTheLibrary) {
    const std::vector<fs::path> files = Pictures(dir_ / "Source", 5);
    const fs::path dest = dir_ / "Dest";
    fs::create_directories(dest);
    FillStrip(files);
    ChooseFolder(dest);
    // The first answer lets the copying start; the second refuses the offer to add the folder to
    // the library.
    Confirmations answers({IDOK, IDCANCEL});
    Click(CFileSystemView::IDC_COPY_FILES);
    // The offer comes after the copying, so the arrival of the second question is the sign that
    // the files can be compared.
    ASSERT_TRUE(SpinUntil([&] { return answers.questions.size() == 2; }));
    EXPECT_NE(answers.Question(0).find(u"No items where selected in the Thumbstrip."), std::u16string::npos);
    EXPECT_NE(answers.Question(0).find(u"all the items"), std::u16string::npos);
    EXPECT_NE(answers.Question(0).find(U16(dest)), std::u16string::npos);
    EXPECT_NE(answers.Question(1).find(U16(dest) + u" will be added to the Corvane Library"), std::u16string::npos)
        << cvplat::Utf16ToUtf8(answers.Question(1));
    // A copy leaves its sources in place, so the files are compared with them directly and the
    // saved originals are not needed.
    for (const fs::path &file : files)
        EXPECT_TRUE(SameBytes(dest / file.filename(), file)) << file;
    EXPECT_EQ(StripNames().size(), 5u) << "a copy leaves the strip as it was";
}

TEST_F(OrganizeFiles, CopyOntoATakenNameDoesWhatTheCollisionDialogSays) {
    const std::vector<fs::path> files = Pictures(dir_ / "Source", 2);
    // Both pictures are copied to a folder where a.jpg is taken and b.jpg is free. Skip, rename
    // and overwrite settle only a.jpg and let b.jpg follow; abort ends the whole run, so b.jpg is
    // not copied either.
    const struct {
        const char *name;
        Answer answer;
        bool aOverwritten, renamedCopy, bCopied;
    } cases[] = {
        {"skip", &CFileCollisionDlg::OnSkip, false, false, true},
        {"rename", &CFileCollisionDlg::OnRename, false, true, true},
        {"overwrite", &CFileCollisionDlg::OnOverwrite, true, false, true},
        {"abort", &CFileCollisionDlg::OnAbort, false, false, false},
    };
    // The folders are there before the tree opens their parent.
    for (const auto &c : cases)
        desktest::Jpeg(dir_ / (std::string("Dest-") + c.name) / "a.jpg", "black");
    for (const auto &c : cases) {
        const fs::path dest = dir_ / (std::string("Dest-") + c.name);
        // The black picture's bytes are read before the copy, so a change afterwards means that it
        // was overwritten. The sources are red and green and cannot be mistaken for it.
        const std::string taken = Bytes(dest / "a.jpg");
        FillStrip(files, {0, 1});
        ChooseFolder(dest);
        Confirmations answers({IDOK, IDCANCEL});
        Collisions collisions({c.answer});
        Click(CFileSystemView::IDC_COPY_FILES);
        // The library question is expected in all four cases, even after an abort, so the same
        // wait serves for each.
        ASSERT_TRUE(SpinUntil([&] { return answers.questions.size() == 2; })) << c.name;
        // Comparing the whole list shows that the dialog came once, for the full destination path,
        // and that b.jpg raised none.
        EXPECT_EQ(collisions.names, std::vector<std::u16string>{U16(dest / "a.jpg")}) << c.name;
        EXPECT_EQ(Bytes(dest / "a.jpg") != taken, c.aOverwritten) << c.name;
        if (c.aOverwritten) {
            EXPECT_TRUE(SameBytes(dest / "a.jpg", files[0])) << c.name;
        }
        // Rename keeps the taken file and puts the new one beside it with a number before the
        // extension: a.jpg becomes a_1.jpg.
        EXPECT_EQ(fs::exists(dest / "a_1.jpg"), c.renamedCopy) << c.name;
        if (c.renamedCopy) {
            EXPECT_TRUE(SameBytes(dest / "a_1.jpg", files[0])) << c.name;
        }
        EXPECT_EQ(fs::exists(dest / "b.jpg"), c.bCopied) << c.name;
    }
}

// --- Move and delete -----------------------------------------------------------------------------------------

TEST_F(OrganizeFiles, AMoveThatFailsAnsweredSkipLeavesOnlyThatItemInTheStrip) {
    const std::vector<fs::path> files = Pictures(dir_ / "Source", 5);
    // The pictures are catalogued first, so that the checks at the end can see their entries leave
    // the old paths and turn up at the new ones.
    for (const fs::path &file : files)
        ASSERT_NE(CvDbE_SpecifyImageFilenameU(U16(file).c_str(), u'/', 0), 0u);
    const fs::path dest = dir_ / "Dest";
    fs::create_directories(dest / "c.jpg"); // a folder takes the third file's name
    FillStrip(files, {0, 1, 2, 3, 4});
    ChooseFolder(dest);
    Confirmations answers({IDOK, IDCANCEL});
    Collisions collisions({&CFileCollisionDlg::OnSkip});
    Click(CFileSystemView::IDC_MOVE_FILES);
    // The moved pictures made the folder a library folder: no question about adding it follows.
    ASSERT_TRUE(SpinUntil([&] { return StripNames() == std::vector<std::string>{"c.jpg"}; }))
        << ::testing::PrintToString(StripNames());
    EXPECT_NE(answers.Question(0).find(u"Are you sure you want to move the 5"), std::u16string::npos);
    EXPECT_EQ(collisions.names.size(), 1u);
    EXPECT_TRUE(fs::exists(files[2]));
    // Index 2 is left out because c.jpg met the folder of that name and was skipped. The others
    // are compared with the saved originals, since their sources are gone after the move.
    for (int i : {0, 1, 3, 4}) {
        const fs::path moved = dest / files[static_cast<std::size_t>(i)].filename();
        EXPECT_TRUE(SameBytes(moved, Original(files[static_cast<std::size_t>(i)]))) << moved;
        EXPECT_NE(ImageAt(moved), 0u) << moved;
        EXPECT_EQ(ImageAt(files[static_cast<std::size_t>(i)]), 0u) << moved;
    }
}

TEST_F(OrganizeFiles, DeleteFilesPutsThemInTheTrashAndAFailedOneStays) {
    // On Linux the user's trash lies in Trash/files below XDG_DATA_HOME. Pointing that variable at
    // the test's own folder keeps the real trash untouched and lets the test look at what arrived.
    const fs::path trash = dir_ / "data";
    fs::create_directories(trash);
    ::setenv("XDG_DATA_HOME", trash.c_str(), 1);
    const std::vector<fs::path> files = Pictures(dir_ / "Source", 3);
    FillStrip(files, {0, 2});
    {
        // The block ends this object before the next one is made, so that two pollers never
        // compete for the second question.
        Confirmations answers({IDOK});
        Click(CFileSystemView::IDC_DELETE_FILES);
        ASSERT_TRUE(SpinUntil([&] { return StripNames().size() == 1; })) << ::testing::PrintToString(StripNames());
        EXPECT_EQ(answers.Question(0), u"Are you sure you want to delete the 2 selected items in the Thumbstrip?");
    }
    EXPECT_EQ(StripNames(), std::vector<std::string>{"b.jpg"});
    EXPECT_FALSE(fs::exists(files[0]));
    EXPECT_TRUE(SameBytes(trash / "Trash" / "files" / "a.jpg", Original(files[0])));
    EXPECT_TRUE(SameBytes(trash / "Trash" / "files" / "c.jpg", Original(files[2])));

    // A file that cannot go to the Trash (it went already) keeps its item.
    fs::remove(files[1]);
    // The earlier selection went with the deleted items, so the same button now asks about the
    // whole strip, with "1 item" in the singular. The answer is OK, and still b.jpg must keep its
    // place, because nothing could be put in the trash for it.
    Confirmations answers({IDOK});
    Click(CFileSystemView::IDC_DELETE_FILES);
    ASSERT_TRUE(SpinUntil([&] { return answers.questions.size() == 1; }));
    EXPECT_EQ(answers.Question(0),
              u"No items where selected in the Thumbstrip.  Would you like to delete the 1 item in the Thumbstrip?");
    EXPECT_EQ(StripNames(), std::vector<std::string>{"b.jpg"});
    ::unsetenv("XDG_DATA_HOME");
}

// --- Auto Organize -------------------------------------------------------------------------------------------

// A vocabulary of people and events that the built-in naming scheme reads, placed where the scheme looks.
class AutoOrganize : public OrganizeFiles {
protected:
    void SetUp() override {
        OrganizeFiles::SetUp();
        // A skip in the base class only returns from that method, so it has to be checked here, or
        // the code below would run without a program.
        if (IsSkipped())
            return;
        char uri[300] = {};
        ASSERT_EQ(CvMarkup_MakeUri("organize", "party", 1, 0, uri, sizeof uri, 0), 0);
        // Builds one vocabulary element, with its children passed in as ready text. The name is
        // the key used for lookups while the friendly text is what people see, and the two may
        // differ, as they do for Dots and Slash.
        const auto element = [](const char *name, const char *friendly, const char *type, const std::string &inner) {
            return std::string("<cv:element cv:element_name='") + name + "' cvncs:index='0' cvncs:buttontype='" + type +
                   "'><cv:friendly_name><cv:friendly_name_text cv:lang='en'>" + friendly +
                   "</cv:friendly_name_text></cv:friendly_name>" + inner + "</cv:element>";
        };
        // Two tabs hold the values: people with Ann, Dots and Slash, and Event with Party. The
        // friendly texts "../../x" and "a/b" are there to see what path characters in a tag do to
        // a folder name built from it.
        std::string text = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='") +
                           CV_VOCABULARY_BASE + "/c/v/in/cvinc/cv_01_001.cvtv' xmlns:cvncs='" + CV_VOCABULARY_BASE +
                           "/c/v/in/cvinc/cvncs_01_001.cvtv'>\n<cv:namespace cv:prefix='party' cv:uri='" + uri +
                           "' cv:compartment='cvmd' cvncs:buttontype='bypassed_collection'>" +
                           element("people", "people", "tab",
                                   element("Ann", "Ann", "button", "") + element("Dots", "../../x", "button", "") +
                                       element("Slash", "a/b", "button", "")) +
                           element("Event", "Event", "tab", element("Party", "Party", "button", "")) +
                           "</cv:namespace>\n</xml>\n";
        CV_ERROR_STRUCT_T errors{};
        const int32_t read = CvDbE_ProcessXMLString(
            text.data(), nullptr, nullptr, 0, 3, u"party.cvtv", 0, 0, 0, &errors, nullptr, 0, 0, 0, 0, 0, u"en", "en",
            nullptr, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "en", 0, nullptr, 0);
        // The error list is released before the assertion, which would otherwise leave the method
        // without freeing it.
        CvDbu_FreeErrorList(&errors);
        ASSERT_GT(read, 0);
        root_ = CvDbs_GetRoot(uri);
        ASSERT_NE(root_, 0u);
        const uint32_t people = people_ = CvDbE_LookUpKeyword("people", root_, 0, 0, 1);
        const uint32_t event = event_ = CvDbE_LookUpKeyword("Event", root_, 0, 0, 1);
        for (const char *name : {"Ann", "Dots", "Slash"})
            keywords_[name] = CvDbE_LookUpKeyword(name, people, 0, 0, 1);
        keywords_["Party"] = CvDbE_LookUpKeyword("Party", event, 0, 0, 1);
        for (const auto &[name, keyword] : keywords_)
            ASSERT_NE(keyword, 0u) << name;
        // Remembers what stood at place 20 before the test's own root is put there, so that
        // TearDown can put it back.
        savedAttractor_ = CvDbE_GetAttractorList(20)->keyword;
        CvDbE_PlaceAttractor(20, root_);
    }
    void TearDown() override {
        // A skipped set-up leaves root_ at 0, and then there is nothing to restore. The base class
        // comes last because it destroys the program whose catalogue this call changes.
        if (root_)
            CvDbE_PlaceAttractor(20, savedAttractor_);
        OrganizeFiles::TearDown();
    }
    // The file catalogued with the person's and the party's tags.
    void Tag(const fs::path &file, const char *person) {
        const uint32_t image = CvDbE_SpecifyImageFilenameU(U16(file).c_str(), u'/', 0);
        ASSERT_NE(image, 0u);
        CV_TAGS_T tags{};
        // Slots: the root, then each category with its value below it.
        CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
        CvMarkup_AugmentTags(&tags, people_, 0, 0, 0);
        // The third argument is the slot of the parent. Root is slot 0, people 1, the person 2,
        // Event 3 and Party 4, so the person hangs below 1 and Party below 3. The order of these
        // calls therefore matters. A name that is not in the map would give keyword 0 without a
        // failure.
        CvMarkup_AugmentTags(&tags, keywords_[person], 1, 0, 0);
        CvMarkup_AugmentTags(&tags, event_, 0, 0, 0);
        CvMarkup_AugmentTags(&tags, keywords_["Party"], 3, 0, 0);
        EXPECT_EQ(CvDbE_MoveImage(image, 0, &tags), 0);
        CvMarkup_ReleaseTags(&tags);
    }
    uint32_t root_ = 0, savedAttractor_ = 0, people_ = 0, event_ = 0;
    std::map<std::string, uint32_t> keywords_;
};

TEST_F(AutoOrganize, FilesLandWhereTheSchemeSaysAndThePreviewShowsTheName) {
    const fs::path dest = dir_ / "Dest";
    fs::create_directories(dest);
    std::vector<fs::path> files = Pictures(dir_ / "Source", 3);
    for (const fs::path &file : files)
        Tag(file, "Ann");
    FillStrip({files[0], files[1]});
    ChooseFolder(dest);
    // One OK starts the run; any later question, such as an offer to add the folder to the
    // library, is cancelled.
    Confirmations answers({IDOK});
    std::u16string reported;
    // An error dialog would otherwise block the run until the wait gave up. It is answered with No
    // and its text is kept, so that a failure message can tell the reason.
    desktest::ModalAct<CImportErrorDlg> stop([&](CImportErrorDlg &dlg) {
        reported = dlg.m_strErrorText;
        QTest::mouseClick(qobject_cast<QAbstractButton *>(cvgui::FindControl(dlg.GetWidget(), CImportErrorDlg::IDC_NO)),
                          Qt::LeftButton);
    });
    Click(CFileSystemView::IDC_AUTO_ORGANIZE);
    ASSERT_TRUE(SpinUntil([&] { return StripNames().empty(); })) << cvplat::Utf16ToUtf8(reported);
    // The person and the event become nested folders: Ann and Party give cvat/Ann/Party. Comparing
    // the full listing also shows that nothing else was created and that the third, unlisted
    // picture stayed out.
    const std::set<std::string> expected = {"cvat", "cvat/Ann", "cvat/Ann/Party", "cvat/Ann/Party/a.jpg",
                                            "cvat/Ann/Party/b.jpg"};
    EXPECT_EQ(Listing(dest), expected);

    // The digested scheme now names the selected file in the preview.
    FillStrip({files[2]}, {0});
    Click(CFileSystemView::IDC_PREVIEW_1);
    EXPECT_EQ(Pane()->GetControl(CFileSystemView::IDC_NEW_FOLDER_NAME)->GetWindowText(), u"cvat/Ann/Party");
    EXPECT_EQ(Pane()->GetControl(CFileSystemView::IDC_NEW_FILE_NAME)->GetWindowText(), u"c.jpg");
    FloatPane(Pane()->GetWidget(), QSize(760, 520));
    Tree().EnsureVisible(Tree().GetSelectedItem());
    // Added after the last check, so that the scheme tree is not empty in the picture.
    Pane()->SchemeTree().InsertItem(u"Naming scheme");
    QCoreApplication::processEvents();
    SavePicture(Pane()->GetWidget(), "organize_files_pane.png");
}

TEST_F(AutoOrganize, FilesWithoutAnExtensionOrWithClimbingTagsStayInside) {
    // The destination sits one level deeper than usual so that a climb stays in view. From
    // Inner/Dest, "../../x" leads to x beside Inner, and from Inner/Dest/cvat to Inner/x; both lie
    // in the test's folder and would show up in its listing.
    const fs::path dest = dir_ / "Inner" / "Dest";
    fs::create_directories(dest);
    std::vector<fs::path> files = Pictures(dir_ / "Inner" / "Source", 3);
    const fs::path bare = dir_ / "Inner" / "Source" / "bare";
    // From here on files[2] no longer exists, and the picture without an extension goes by `bare`
    // alone.
    fs::rename(files[2], bare);
    Tag(files[0], "Dots");
    Tag(files[1], "Slash");
    Tag(bare, "Ann");
    // Taken after the pictures and folders are in place, so that whatever is new later was made by
    // the command.
    const std::set<std::string> before = Listing(dir_.path());
    FillStrip({files[0], files[1], bare});
    ChooseFolder(dest);
    Confirmations answers({IDOK});
    std::u16string reported;
    // Yes lets the run go on past the file for which no name can be made, so the other two must be
    // moved and only `bare` stays in the strip.
    desktest::ModalAct<CImportErrorDlg> skip([&](CImportErrorDlg &dlg) {
        reported = dlg.m_strErrorText;
        QTest::mouseClick(
            qobject_cast<QAbstractButton *>(cvgui::FindControl(dlg.GetWidget(), CImportErrorDlg::IDC_YES)),
            Qt::LeftButton);
    });
    Click(CFileSystemView::IDC_AUTO_ORGANIZE);
    ASSERT_TRUE(SpinUntil([&] { return StripNames() == std::vector<std::string>{"bare"}; }))
        << ::testing::PrintToString(StripNames());
    EXPECT_EQ(reported, u"No auto filename created");
    EXPECT_TRUE(fs::exists(bare));
    // Everything new is below the destination.
    std::set<std::string> added;
    for (const std::string &name : Listing(dir_.path()))
        if (!before.count(name))
            added.insert(name);
    for (const std::string &name : added)
        EXPECT_TRUE(name.starts_with("Inner/Dest/") || name.starts_with("Inner/Source")) << name;
    // Counts pictures at any depth below the destination, since the test fixes only that they stay
    // inside, not which folder names come out of the two odd tags.
    int moved = 0;
    for (const std::string &name : Listing(dest))
        moved += name.ends_with(".jpg") ? 1 : 0;
    EXPECT_EQ(moved, 2) << ::testing::PrintToString(Listing(dest));
}

// --- Naming schemes --------------------------------------------------------------------------------------------

// The first element of the scheme tree, whose record the pane frees with it.
HTREEITEM AddSchemeItem(CTreeCtrl &tree, HTREEITEM parent, int kind, const char16_t *constant) {
    // The record comes from the markup library's allocator, zeroed, because ownership passes to
    // the pane. The kind is not written into it: it goes in only as the item's two image numbers.
    auto *record = static_cast<CV_SCHEME_ITEM_T *>(CvMarkup_Calloc(1, sizeof(CV_SCHEME_ITEM_T), "fnsi"));
    if (constant) {
        const std::u16string text = constant;
        // One character more than the text is allocated, and the zeroed memory supplies the
        // terminator that the copy below leaves out.
        record->string =
            static_cast<char16_t *>(CvMarkup_Calloc(static_cast<int32_t>(text.size() + 1), sizeof(char16_t), "fnsi"));
        std::copy(text.begin(), text.end(), record->string);
    }
    return tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, u"item", kind, kind, 0, 0,
                           reinterpret_cast<LPARAM>(record), parent, TVI_LAST);
}

// Counts the item, its later siblings and everything below them; a null item gives 0. For a root
// with one scheme holding two parts this is 1 + (1 + 2) = 4.
int CountItems(CTreeCtrl &tree, HTREEITEM item) {
    int n = 0;
    for (; item; item = tree.GetNextSiblingItem(item))
        n += 1 + CountItems(tree, tree.GetChildItem(item));
    return n;
}

// The scheme chosen in the box is the one the pane offers again at the next start.
TEST_F(OrganizeFiles, TheChosenSchemeIsStoredAndChosenAgainAtTheNextStart) {
    // Two schemes in the program's own vocabulary, where the box looks for them; then the pane of a new start.
    const auto restart = [this] {
        // The old program is closed and destroyed before the new one is made, so the new one reads
        // what the old one saved.
        run_->Close();
        run_.reset();
        run_.emplace();
        const uint32_t schemes = CvDbE_LookUpKeyword(
            "file_naming_schemes", CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/ap/cvap/cvap_01_001.cvtv"), 0, 0, 1);
        ASSERT_NE(schemes, 0u);
        const auto make = [](const char *name, uint32_t parent) {
            // When the call returns 0 but hands back a record, that record's keyword is used, and
            // only with neither is the result 0.
            perTreenode *record = nullptr;
            const uint32_t made = CvDbE_MakeKeywordNode(name, 0, parent, &record, 0, 0, 0, CV_NT_BUTTON);
            return made ? made : record ? record->keyword : 0u;
        };
        // The inner call makes the named node and the outer one a file_naming_scheme below it. The
        // names are made in this order on each start, so trips comes before parties in the box.
        for (const char *name : {"trips", "parties"})
            ASSERT_NE(make("file_naming_scheme", make(name, schemes)), 0u) << name;
        ASSERT_NE(ShowOrganizePane(run_->frame, Doc()), nullptr);
    };
    // The pane of a start is set up before the test can add schemes: the second start finds them saved.
    restart();
    restart();
    // An assertion inside the lambda only leaves the lambda. Without this check the test would go
    // on with a pane that may not exist.
    ASSERT_FALSE(HasFatalFailure());
    CComboBox &box = Pane()->SchemeBox();
    ASSERT_EQ(box.GetCount(), 2);

    // The second scheme, chosen with the keyboard in the box.
    const int other = 1;
    // The scheme to be chosen must not be the current one already, or neither the key press nor
    // the restart would prove anything.
    ASSERT_NE(box.GetCurSel(), other);
    auto *view = dynamic_cast<CComboBoxView *>(Pane()->GetControl(CFileSystemView::IDC_SCHEME_BOX));
    ASSERT_NE(view, nullptr);
    view->Flush();
    QComboBox *combo = view->GetComboWidget();
    combo->setFocus();
    // End jumps to the last entry, which is index 1 of the two.
    QTest::keyClick(combo, Qt::Key_End);
    ASSERT_EQ(box.GetCurSel(), other);
    EXPECT_EQ(CfgText("FilingScheme"), u"parties");

    restart();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Pane()->SchemeBox().GetCurSel(), other) << "the new pane chooses the stored scheme";
}

TEST_F(OrganizeFiles, SchemesAreSavedSignedAndOnlyAnAuthenticFileLoads) {
    // Nothing to save: no dialog.
    int dialogs = 0;
    // Counts and closes each modal window that shows up, so an unexpected save dialog is reported
    // and does not hang the test.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            ++dialogs;
            modal->close();
        }
    });
    watch.start(10);
    Pane()->OnSaveScheme();
    QCoreApplication::processEvents();
    // Stopped before the real dialogs below, which the timer would otherwise close before a path
    // is typed.
    watch.stop();
    EXPECT_EQ(dialogs, 0);

    CTreeCtrl &tree = Pane()->SchemeTree();
    // Builds a root of kind 0, a scheme of kind 7 below it, and in that a constant part "Trips" of
    // kind 3 and a separator of kind 4. That makes the four items counted after loading.
    const HTREEITEM root = AddSchemeItem(tree, TVI_ROOT, 0, nullptr);
    const HTREEITEM scheme = AddSchemeItem(tree, root, 7, nullptr);
    AddSchemeItem(tree, scheme, 3, u"Trips");
    AddSchemeItem(tree, scheme, 4, nullptr);
    // Saved as the user saves it: the path typed into the save dialog.
    const fs::path file = dir_ / "trips.cvfns";
    bool typed = false;
    // Armed before the call, because the dialog keeps control until it is closed. The flag tells
    // afterwards whether a dialog really came.
    desktest::TypeIntoFileDialog(file, typed);
    Pane()->OnSaveScheme();
    ASSERT_TRUE(typed) << "the save dialog showed";
    ASSERT_TRUE(fs::exists(file));
    const std::string text = Bytes(file);
    EXPECT_TRUE(
        text.starts_with(std::string("<xml xmlns:cvfns='") + CV_VOCABULARY_BASE + "/c/v/in/cvinc/cvfns_01_001.cvtv'"))
        << text;
    EXPECT_NE(text.find("cvfns:constant_part cvfns:string='Trips'"), std::string::npos) << text;
    EXPECT_EQ(cvtest::Run({"xmllint", "--noout", file.string()}).exitCode, 0) << text;
    EXPECT_EQ(Doc().CheckSignedText(text, CV_VOCABULARY_BASE "/c/v/in/cvinc/cvfns_01_001.cvtv"), 1) << text;

    // Read back, picked in the open dialog, the file gives the same scheme under the tree's root.
    MessageLog log;
    typed = false;
    desktest::TypeIntoFileDialog(file, typed);
    Pane()->OnLoadSchemeFile();
    ASSERT_TRUE(typed) << "the open dialog showed";
    EXPECT_TRUE(log.shown.empty());
    // Still four, so the loaded scheme took the place of the one in the tree; adding it to the old
    // one would give a higher count.
    EXPECT_EQ(CountItems(tree, tree.GetRootItem()), 4) << "root, scheme, constant and separator";

    // One changed byte in the scheme: refused, the tree as it was.
    std::string changed = text;
    // "Trips" becomes "Grips". The length stays the same and the XML stays well formed, so the
    // signature check is what has to refuse it.
    const std::size_t at = changed.find("Trips");
    ASSERT_NE(at, std::string::npos);
    changed[at] = 'G';
    const fs::path forged = dir_ / "forged.cvfns";
    ASSERT_TRUE(cvtest::WriteFile(forged, changed));
    EXPECT_EQ(Pane()->LoadSchemeFile(U16(forged)), 0);
    // The log has been in place since the good file was loaded without a message, so the single
    // entry belongs to the changed one.
    ASSERT_EQ(log.shown.size(), 1u);
    EXPECT_NE(log.shown[0].second.find(u"not authentic"), std::u16string::npos);
    EXPECT_EQ(CountItems(tree, tree.GetRootItem()), 4);
}

} // namespace
