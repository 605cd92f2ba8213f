// The application object in process: its command line, time zone and version rules, the missing install
// folder, and the main frame's answers to the other programs' commands with recording pane stand-ins.
#include "controls/confirm_changes_dlg.h"
#include "cvplatform/files.h"
#include "cvplatform/ipc.h"
#include "cvplatform/registry.h"
#include "cvplatform/utf.h"
#include "cvstore/tree_presentation.h"
#include "document/corvanedoc.h"
#include "first_run.h"
#include "library/folder_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "scoped_tz.h"
#include "shell/corvane_app.h"
#include "shell/cv_utils.h"
#include "shell/desktop_entry.h"
#include "shell/main_frame.h"

#include "cvtest/gui.h"
#include "cvtest/support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QTextBrowser>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace fs = std::filesystem;
using cvtest::Soon;
using cvtest::SpinUntil;

namespace {

// The build supplies this folder, and the picture of the import question is saved into it.
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

using desktest::Sandbox;
using desktest::ScopedTz;

struct Recorder {
    std::vector<std::string> calls;
};

// The answer field scripts the reply to the leave-focus question. The default of 1 lets a command
// go on, and a test sets kKeepFocus to make the frame stop after asking.
class RecordingPicture : public CPictureView {
public:
    explicit RecordingPicture(Recorder &r) : r_(r) {}
    int ConfirmLeaveFocus(BOOL, BOOL, BOOL) override {
        r_.calls.push_back("ConfirmLeaveFocus");
        return answer;
    }
    BOOL ResetSlots(BOOL keep) override {
        r_.calls.push_back("ResetSlots(" + std::to_string(keep) + ")");
        return FALSE;
    }
    int answer = 1;

private:
    Recorder &r_;
};

// The frame learns the strip's length only through GetFileCount, so a test sets count instead of
// loading pictures. Reading the count is not recorded; selecting an item is.
class RecordingThumbs : public CThumbsListCtrl {
public:
    explicit RecordingThumbs(Recorder &r) : r_(r) {}
    int GetFileCount() const override { return count; }
    void SetItemSelection(int item, int, UINT state, int) override {
        r_.calls.push_back("Select(" + std::to_string(item) + "," + std::to_string(state) + ")");
    }
    int count = 0;

private:
    Recorder &r_;
};

class RecordingFolders : public CFolderView {
public:
    explicit RecordingFolders(Recorder &r) : r_(r) {}
    void ClearSelection(BOOL) override { r_.calls.push_back("ClearSelection"); }
    void ResetTreeSelection() override { r_.calls.push_back("ResetTreeSelection"); }

private:
    Recorder &r_;
};

// CvFileOpen reports success without opening anything. An "Open" entry therefore means that the
// path got through the frame's own checks and was handed to the document, with the path as the
// document received it.
class RecordingDoc : public CCorvaneDoc {
public:
    explicit RecordingDoc(Recorder &r) : r_(r) {}
    void RefreshViews() override { r_.calls.push_back("RefreshViews"); }
    BOOL CvFileOpen(const std::u16string &path, const std::u16string &) override {
        r_.calls.push_back("Open " + cvplat::Utf16ToUtf8(path));
        return TRUE;
    }

private:
    Recorder &r_;
};

// Overriding these handlers keeps a test from switching modes for real. The mode number goes into
// the log, which is how the import test recognises its request as "ModeRequest(6)".
class RecordingFrame : public CMainFrame {
public:
    explicit RecordingFrame(Recorder &r) : r_(r) {}
    void SetMode(int mode, int save) override {
        r_.calls.push_back("SetMode(" + std::to_string(mode) + "," + std::to_string(save) + ")");
    }
    LRESULT OnModeRequest(WPARAM w, LPARAM) override {
        r_.calls.push_back("ModeRequest(" + std::to_string(w) + ")");
        return 0;
    }
    int OnChangeLogReady() override {
        r_.calls.push_back("ChangeLogReady");
        return 1;
    }

private:
    Recorder &r_;
};

// The main frame with the pane stand-ins, as the running program would have them.
class HandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        doc_.m_nRunWizard = 0;
        // A fatal failure here ends SetUp, and gtest then skips the test body but still runs
        // TearDown.
        ASSERT_TRUE(frame_.CreateFrame());
        // In place of the views the frame made for its panes.
        doc_.m_pPictureView = &picture_;
        doc_.m_pThumbsList = &thumbs_;
        doc_.m_pFolderView = &folders_;
    }
    void TearDown() override { frame_.DestroyWindow(); }

    // Hands a command straight to the frame's handler, as if another program had sent it, with a
    // null sender. The call is synchronous, so a command that opens a modal dialog returns only
    // after that dialog has closed. The result is the handler's return value, while the reply
    // travels separately in the record.
    BOOL Send(DWORD code, std::u16string_view text = {}, DWORD *reply = nullptr) {
        cvplat::CopyDataRecord record;
        record.code = code;
        cvplat::SetCopyDataText(record, text);
        COPYDATASTRUCT cds;
        // The kind and size describe the record to the handler, and lpData points at a local, so
        // the record is valid only during the call. The handler writes its reply into the same
        // record, which is why it is read after OnCopyData returns.
        cds.dwData = cvplat::kCopyDataKind;
        cds.cbData = cvplat::kCopyDataSize;
        cds.lpData = &record;
        const BOOL result = frame_.OnCopyData(nullptr, &cds);
        if (reply)
            *reply = record.reply;
        return result;
    }

    // Finds the first visible dialog among the application's top-level windows, or null when none
    // is open. The import test calls it from inside the modal loop, where it has no other handle
    // on the dialog.
    static QDialog *OpenDialog() {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dlg = qobject_cast<QDialog *>(w); dlg && dlg->isVisible())
                return dlg;
        return nullptr;
    }

    Sandbox sandbox_;
    CCorvaneApp app_;
    Recorder rec_;
    RecordingPicture picture_{rec_};
    RecordingThumbs thumbs_{rec_};
    RecordingFolders folders_{rec_};
    RecordingDoc doc_{rec_};
    RecordingFrame frame_{rec_};
};

using Calls = std::vector<std::string>;

} // namespace

// Switches are accepted with a slash or a dash and in any letter case. The script name stays as
// typed, while the import argument and the files become absolute against the current folder. An
// unknown dash word is dropped, but "/xyz" is kept as a file because a leading slash also starts
// an absolute path. A switch at the end of the line leaves its argument empty. The file a.jpg is
// never created, so parsing does not depend on a file existing.
TEST(CommandLineTest, SwitchesAndFiles) {
    cvtest::TempDir t("cvdesk_cmd");
    const std::string abs = (t / "a.jpg").string();
    const std::string cwd = fs::current_path().string();
    struct Case {
        std::vector<std::string> args;
        BOOL script;
        std::string scriptFile;
        BOOL import;
        std::string importArg;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {{"cvdesk", "/runscript", "s.txt", "b.jpg"}, TRUE, "s.txt", FALSE, "", {cwd + "/b.jpg"}},
        {{"cvdesk", "x.cvtv", "-RunScript"}, TRUE, "", FALSE, "", {cwd + "/x.cvtv"}},
        {{"cvdesk", "/Import", "card", "c.jpg"}, FALSE, "", TRUE, cwd + "/card", {cwd + "/c.jpg"}},
        {{"cvdesk", "-IMPORT", abs}, FALSE, "", TRUE, abs, {}},
        {{"cvdesk", abs, "-xyz", "sub/../d.png"}, FALSE, "", FALSE, "", {abs, cwd + "/d.png"}},
        {{"cvdesk", "/xyz"}, FALSE, "", FALSE, "", {"/xyz"}},
        {{"cvdesk"}, FALSE, "", FALSE, "", {}},
    };
    for (const Case &c : cases) {
        // Each case gets its own application object, so no switch or file carries over from the
        // case before.
        CCorvaneApp app;
        app.ParseCommandLine(c.args);
        const std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(app.m_bScriptMode, c.script) << label;
        EXPECT_EQ(cvplat::Utf16ToUtf8(app.m_strScriptFile), c.scriptFile) << label;
        EXPECT_EQ(app.m_bImport, c.import) << label;
        EXPECT_EQ(cvplat::Utf16ToUtf8(app.m_strImportArgument), c.importArg) << label;
        std::vector<std::string> files;
        for (const auto &f : app.m_files)
            files.push_back(cvplat::Utf16ToUtf8(f));
        EXPECT_EQ(files, c.files) << label;
    }
}

// The index counts half hours with UTC at 24. UTC+1 is 24 + 2 = 26 and UTC-5 is 24 - 10 = 14. An
// offset of 5:45 is 345 minutes, or 11 whole half hours, which gives 35; splitting 35 gives 5:30
// back, so the quarter hour is lost on the way.
TEST(TimeZoneTest, IndexesUnderTz) {
    struct Case {
        const char *tz;
        int index;
    };
    // POSIX TZ offsets are west of UTC: "<+01>-1" is UTC+1.
    for (const Case c : {Case{"UTC0", 24}, Case{"<+01>-1", 26}, Case{"<-05>5", 14}, Case{"<+0545>-5:45", 35},
                         Case{"<-0330>3:30", 17}}) {
        ScopedTz tz(c.tz);
        int computed = 0, effective = 0;
        // A setting of -1 means that no zone is chosen, so the effective index follows the
        // computed one.
        GetTimeZoneIndexes(-1, computed, effective);
        EXPECT_EQ(computed, c.index) << c.tz;
        EXPECT_EQ(effective, c.index) << c.tz;
        // 30 differs from each index in the table, so an effective value that ignored the setting
        // could not pass by chance.
        GetTimeZoneIndexes(30, computed, effective);
        EXPECT_EQ(computed, c.index) << c.tz << ": the setting overrides only the effective zone";
        EXPECT_EQ(effective, 30) << c.tz;
    }
    struct Split {
        int index, hours, minutes;
    };
    // Hours and minutes both carry the sign: 17 is 7 half hours west of UTC, which splits into -3
    // and -30.
    for (const Split s : {Split{17, -3, -30}, Split{24, 0, 0}, Split{26, 1, 0}, Split{35, 5, 30}, Split{14, -5, 0}}) {
        // Starting from 99 makes an output that was left unwritten show up, since 0 is a correct
        // answer for UTC.
        int hours = 99, minutes = 99;
        SplitTimeZoneIndex(s.index, hours, minutes);
        EXPECT_EQ(hours, s.hours) << s.index;
        EXPECT_EQ(minutes, s.minutes) << s.index;
    }
}

TEST(VersionTest, FileVersionTextAndProfile) {
    // The four parts are packed one byte each, the first one highest: 1, 0, 2 and 54 (hex 36) give
    // 0x01000236. Spaces after the commas make no difference.
    EXPECT_EQ(ParseFileVersion(u"1, 0, 2, 54"), 0x01000236u);
    EXPECT_EQ(ParseFileVersion(u"1,0,2,54"), 0x01000236u);
    EXPECT_EQ(ParseFileVersion(u"3, x"), 0x03000000u) << "parts that do not parse stay 0";
    EXPECT_EQ(ParseFileVersion(u""), 0u);
    EXPECT_NE(GetFileVersionNumber(), 0u) << "the build gives the program a version";

    // The sandbox has to exist before the profile is written, so that the version entry goes into
    // the test's own settings.
    Sandbox sandbox;
    CCorvaneApp app;
    app.m_dwVersion = ParseFileVersion(u"1, 0, 2, 54");
    app.WriteStartProfile();
    // The version is parsed from comma-separated parts but stored and shown with dots.
    EXPECT_EQ(cvplat::GetProfileString(u"Settings", u"Version"), u"1.0.2.54");
    std::u16string text;
    FormatVersion(text);
    EXPECT_EQ(text, u"Version 1.0.2.54");
}

// Two starts share one sandbox. The first finds no install folder, tells the user, writes the
// folder into the registry and refuses to run; the second reads that entry and starts normally.
TEST(StartTest, MissingInstallFolderIsReportedAndRepaired) {
    Sandbox sandbox;
    std::vector<std::u16string> boxes;
    // The hook answers each message box with IDOK, so no box waits for a user, and keeps the texts
    // for the checks below. It holds a reference to boxes and must be taken out before that vector
    // goes away.
    cvgui::SetMessageBoxHook([&](std::u16string_view, std::u16string_view text, UINT) {
        boxes.emplace_back(text);
        return IDOK;
    });
    {
        // The first application object lives in its own block, so it is gone before the second one
        // is constructed.
        CCorvaneApp app;
        app.SetArguments({"cvdesk"});
        EXPECT_FALSE(app.InitInstance());
        // ExitInstance runs even though the start failed, because the check on LastAppState
        // further down is about this path: neither step may record a state.
        app.ExitInstance();
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], kMissingInstallFolderText);
    // The overlay is read as a file rather than through the registry calls, which shows that the
    // repair reached the disk where the second start can find it.
    const std::string overlay = cvtest::ReadFile(sandbox.Path() / "user" / "HKLM.reg");
    // The repaired value is the folder of the running executable, here the test program itself.
    const std::string program = fs::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_NE(overlay.find("\"InstallFolder\"=sz:\"" + program + "\""), std::string::npos) << overlay;
    // Both a missing file and a file without the entry are accepted. The existence test comes
    // first, so a missing file is not read.
    EXPECT_FALSE(fs::exists(sandbox.Path() / "user" / "HKCU.reg") &&
                 cvtest::ReadFile(sandbox.Path() / "user" / "HKCU.reg").find("LastAppState") != std::string::npos)
        << "a start that ended early records no state";

    {
        CCorvaneApp app;
        app.SetArguments({"cvdesk"});
        EXPECT_TRUE(app.InitInstance());
        EXPECT_EQ(cvplat::Utf16ToUtf8(app.m_strInstallFolder), program);
        // The start registered the program with the desktop, from the install folder it found.
        EXPECT_EQ(cvtest::ReadFile(sandbox.ApplicationsFolder() / "cvdesk.desktop"), DesktopEntryText(program));
        // The state reads as running between InitInstance and ExitInstance and changes to exited
        // only in the latter.
        EXPECT_EQ(ReadLastAppState(HKEY_CURRENT_USER, kUserProductKey, u"LastAppState"), kAppStateRunning);
        // The start's new document set up the attractors: the music one is the user's Music folder, where
        // the Preview pane caches beat pictures.
        const CV_ATTRACTOR_T *music = CvDbE_GetAttractorList(7);
        // This must be fatal, because the next line builds a string from the pointer.
        ASSERT_NE(music->folder_path, nullptr);
        EXPECT_EQ(fs::path(cvplat::Utf16ToUtf8(music->folder_path)), cvplat::UserFolder(CSIDL_MYMUSIC));
        EXPECT_TRUE(fs::is_directory(cvplat::UserFolder(CSIDL_MYMUSIC)));
        app.ExitInstance();
        EXPECT_EQ(ReadLastAppState(HKEY_CURRENT_USER, kUserProductKey, u"LastAppState"), kAppStateExited);
    }
    // The second start's install folder is the test's own, without the program's icons, so a pane may
    // report that; the missing folder itself is told only once.
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), std::u16string(kMissingInstallFolderText)), 1);
    cvgui::SetMessageBoxHook({});
}

// An empty strip leaves everything alone. One file leads to mode 3 and two files to mode 1; in
// both cases the slots are reset after the mode change and the first item is selected last.
TEST_F(HandlerTest, BatchEndByThumbstripCount) {
    struct Case {
        int count;
        Calls calls;
    };
    const Case cases[] = {
        {0, {}},
        {1, {"SetMode(3,0)", "ResetSlots(1)", "Select(0,3)"}},
        {2, {"SetMode(1,0)", "ResetSlots(1)", "Select(0,3)"}},
    };
    for (const Case &c : cases) {
        // The cases share one frame, so the log is emptied before each command to keep the
        // previous case's calls out.
        rec_.calls.clear();
        thumbs_.count = c.count;
        EXPECT_TRUE(Send(cvplat::kCopyDataBatchEnd, u"uninstall"));
        EXPECT_EQ(rec_.calls, c.calls) << c.count;
    }
}

// The leave-focus question comes first and decides the rest. With the answer 1 the selections are
// cleared and the views refreshed, in that order; with kKeepFocus nothing follows the question.
// The command returns TRUE either way, so the sender cannot tell the two apart from the result.
TEST_F(HandlerTest, BatchStartUnlessTheFocusFileStays) {
    EXPECT_TRUE(Send(cvplat::kCopyDataBatchStart, u"uninstall"));
    EXPECT_EQ(rec_.calls, (Calls{"ConfirmLeaveFocus", "ClearSelection", "ResetTreeSelection", "RefreshViews"}));
    rec_.calls.clear();
    picture_.answer = CPictureView::kKeepFocus;
    EXPECT_TRUE(Send(cvplat::kCopyDataBatchStart, u"uninstall"));
    EXPECT_EQ(rec_.calls, (Calls{"ConfirmLeaveFocus"}));
}

// An empty path, a folder reload and an unknown code are all answered with TRUE yet reach none of
// the recorded calls. The log is not cleared before the last command, so its single entry also
// proves the earlier ones silent.
TEST_F(HandlerTest, RepliesAndCodesThatChangeNothing) {
    DWORD reply = 0;
    EXPECT_TRUE(Send(cvplat::kCopyDataPing, u"uninstall", &reply));
    EXPECT_EQ(reply, 1u);
    EXPECT_TRUE(Send(cvplat::kCopyDataOpenPath, u""));
    EXPECT_TRUE(Send(cvplat::kCopyDataReloadFolders));
    EXPECT_TRUE(Send(0x1234));
    EXPECT_EQ(rec_.calls, Calls{});
    EXPECT_TRUE(Send(cvplat::kCopyDataChangeLogReady));
    EXPECT_EQ(rec_.calls, Calls{"ChangeLogReady"});
}

// A missing file and a file with an unknown extension are stopped before the document sees them,
// whereas an existing folder is passed on just like a picture.
TEST_F(HandlerTest, OpenPathPassesTheChecksOfAnInteractiveOpen) {
    cvtest::TempDir t("cvdesk_open");
    cvtest::WriteFile(t / "a.jpg", "x");
    cvtest::WriteFile(t / "notes.xyz", "x");
    for (const fs::path &p : {t / "missing.jpg", t / "notes.xyz"})
        Send(cvplat::kCopyDataOpenPath, cvplat::Utf8ToUtf16(p.string()));
    EXPECT_EQ(rec_.calls, Calls{});
    Send(cvplat::kCopyDataOpenPath, cvplat::Utf8ToUtf16((t / "a.jpg").string()));
    Send(cvplat::kCopyDataOpenPath, cvplat::Utf8ToUtf16(t.path().string()));
    EXPECT_EQ(rec_.calls, (Calls{"Open " + (t / "a.jpg").string(), "Open " + t.path().string()}));
}

// The superuser reads every file, so under root the case runs in a copy of this program as an unprivileged
// user.
TEST_F(HandlerTest, OpenPathRefusesAFileTheUserMayNotRead) {
    const std::string name = "HandlerTest.OpenPathRefusesAFileTheUserMayNotRead";
    if (::geteuid() == 0) {
        // The child runs without root rights, so it takes the branch below instead of starting
        // another copy.
        const cvtest::RunResult r = cvtest::Run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                                 fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + name},
                                                cvtest::Stderr::Join);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        // Exit code 0 is not enough, since gtest also succeeds when a filter matches no test. The
        // OK line shows that the case really ran.
        EXPECT_NE(r.out.find("[       OK ] " + name), std::string::npos) << r.out;
        return;
    }
    cvtest::TempDir t("cvdesk_open");
    const fs::path locked = t / "locked.jpg";
    cvtest::WriteFile(locked, "x");
    fs::permissions(locked, fs::perms::none);
    Send(cvplat::kCopyDataOpenPath, cvplat::Utf8ToUtf16(locked.string()));
    EXPECT_EQ(rec_.calls, Calls{});
    // Only the permission changes between the two commands, so the earlier refusal can have no
    // other cause.
    fs::permissions(locked, fs::perms::owner_read);
    Send(cvplat::kCopyDataOpenPath, cvplat::Utf8ToUtf16(locked.string()));
    EXPECT_EQ(rec_.calls, Calls{"Open " + locked.string()});
}

TEST_F(HandlerTest, CloseAnswersAndPostsClose) {
    DWORD reply = 0;
    EXPECT_TRUE(Send(cvplat::kCopyDataClose, u"", &reply));
    EXPECT_EQ(reply, 1u);
    // The reply is already there when the command returns, but the window goes away later through
    // the event loop. Either a missing widget or a hidden one counts as closed.
    EXPECT_TRUE(SpinUntil([&] { return !frame_.GetWidget() || !frame_.GetWidget()->isVisible(); }));
}

TEST_F(HandlerTest, ImportQuestionOnceAtATimeThenModeRequest) {
    int dialogsSeen = 0;
    bool secondReturned = false;
    // This has to be queued before the command is sent, because Send blocks in the question's
    // modal loop and the steps below run from inside that loop.
    Soon([&] {
        QDialog *dlg = OpenDialog();
        ASSERT_NE(dlg, nullptr);
        ++dialogsSeen;
        EXPECT_TRUE(CMainFrame::ImportQuestionOpen());
        // A second request while the question is open returns at once.
        Send(cvplat::kCopyDataImport, u"/media/card");
        secondReturned = true;
        int visible = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            visible += qobject_cast<QDialog *>(w) && w->isVisible() ? 1 : 0;
        EXPECT_EQ(visible, 1);

        std::vector<QString> texts;
        for (auto *label : dlg->findChildren<QLabel *>())
            texts.push_back(label->text());
        for (auto *button : dlg->findChildren<QAbstractButton *>())
            texts.push_back(button->text());
        const bool asks = std::any_of(texts.begin(), texts.end(), [](const QString &t) {
            return t.contains("Do you want to import the files now?");
        });
        EXPECT_TRUE(asks);
        EXPECT_EQ(dlg->windowTitle(), "Import files");
        fs::create_directories(kArtefacts);
        EXPECT_TRUE(dlg->grab().save(QString::fromStdString((kArtefacts / "import_question.png").string())));
        auto *dialog = dynamic_cast<CConfirmChangesDlg *>(CWnd::FromWidget(dlg));
        ASSERT_NE(dialog, nullptr);
        // Ending the dialog with IDOK is what lets the outer Send return.
        dialog->EndDialog(IDOK);
    });
    EXPECT_TRUE(Send(cvplat::kCopyDataImport, u"/media/card"));
    EXPECT_EQ(dialogsSeen, 1);
    EXPECT_TRUE(secondReturned);
    EXPECT_FALSE(CMainFrame::ImportQuestionOpen());
    // The mode request may arrive only once the event loop runs, so the test spins until it is
    // logged. The full comparison then shows a single focus question and a single request, so the
    // second command added neither.
    EXPECT_TRUE(SpinUntil([&] { return !rec_.calls.empty() && rec_.calls.back() == "ModeRequest(6)"; }));
    EXPECT_EQ(rec_.calls, (Calls{"ConfirmLeaveFocus", "ModeRequest(6)"}));
}

TEST(HelpTest, F1FlagAndPopupRecord) {
    CCorvaneApp app;
    MSG other;
    other.message = WM_KEYDOWN;
    // 113 is the key code right after VK_F1, which is 112, so a neighbouring function key must
    // leave the flag alone.
    other.wParam = 113;
    app.ProcessMessageFilter(0, &other);
    EXPECT_FALSE(app.m_bF1Pressed);
    MSG f1;
    f1.message = WM_KEYDOWN;
    f1.wParam = VK_F1;
    app.ProcessMessageFilter(0, &f1);
    EXPECT_TRUE(app.m_bF1Pressed);

    std::vector<std::tuple<UINT, UINT, LONG, LONG, int>> seen;
    // The fields are copied out during the call, so the checks below do not depend on how long the
    // popup record lives. The control id arrives as the string id and the mouse position as the
    // popup's position.
    CCorvaneApp::SetHelpHook([&](DWORD_PTR data, UINT command) {
        const auto *popup = reinterpret_cast<const HH_POPUP *>(data);
        seen.emplace_back(command, popup->idString, popup->x, popup->y, popup->clrForeground);
    });
    HELPINFO info;
    info.iCtrlId = 1207;
    info.mouseX = 40;
    info.mouseY = 50;
    EXPECT_TRUE(ShowHelpPopup(&info));
    // The hook refers to the local vector, so it is removed as soon as the popup has been seen.
    CCorvaneApp::SetHelpHook({});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_tuple(kHelpPopup, 1207u, 40L, 50L, -1));

    // A context's help page opens only when the install folder has it.
    cvtest::TempDir install("cvhelp");
    app.m_strInstallFolder = cvplat::Utf8ToUtf16(install.path().string());
    QTextBrowser opened; // takes the pages the desktop would open
    // File links go to the browser's setSource slot instead of the desktop, so its source tells
    // which page was opened. The handler is unset again before the browser goes out of scope.
    QDesktopServices::setUrlHandler("file", &opened, "setSource");
    // No page exists yet, so the source stays empty. The same call succeeds once help/4711.html,
    // named after the context number, has been written.
    app.HtmlHelp(4711, kHelpContext);
    EXPECT_TRUE(opened.source().isEmpty()) << opened.source().toString().toStdString();
    fs::create_directories(install / "help");
    cvtest::WriteFile(install / "help" / "4711.html", "<p>Help</p>");
    app.HtmlHelp(4711, kHelpContext);
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_EQ(opened.source(), QUrl::fromLocalFile(QString::fromStdString((install / "help" / "4711.html").string())));
}
