// The program killed in the middle of its work, shared by the kill test and its bench: a child process (this
// test program again) starts the program on a profile, shows a folder of JPEGs, PNGs, TIFFs and MP3s in the
// strip, taps Dog into every file and presses Done on each, then sends the JPEGs through the operation engine
// (reduced copies of them all, and the first turned a quarter); the parent sends it SIGKILL at a moment drawn
// from a seeded generator while the writer works. After each kill every file must be whole: read by exiftool
// and exiv2 without error, as it was before, after the commits or after the batch (never a mix), its pixels
// those of one of these, a reduced copy whole where there is one, a backup holding the picture before its
// turn, and no temporary file beside them; the next start (a child process too, as a user's next start is)
// must load the profile without an error list, and a file the kill left untagged is not counted as tagged in
// the catalogue.
#pragma once

#include "error_lists.h"
#include "tagging_fixture.h"

#include "controls/tag_button.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/utf.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvtagio/cvtagio.h"
#include "tagging/tabview.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace killrun {

namespace fs = std::filesystem;

// Set in the child: the profile's folder, the media folder and the folder of its marks.
constexpr char kChildProfile[] = "CV_KILL_PROFILE";
constexpr char kChildMedia[] = "CV_KILL_MEDIA";
constexpr char kChildMarks[] = "CV_KILL_MARKS";
// Set in the child: what it is to do, a Role's number.
constexpr char kChildRole[] = "CV_KILL_ROLE";

enum class Role {
    // The work, then the program closed.
    kWorks,
    // The work with a pause between the commits and the batch, until the parent's "go" mark, so that the
    // parent can read the files as the commits leave them; then the program closed.
    kPauses,
    // The work, then a wait for the kill rather than a close.
    kWaitsForTheKill,
    // The next start after a kill, checked: its faults go to the marks' "faults" file.
    kChecksNextStart,
};

// Between the parent and the checking child: the names of the files that the kill left untagged, and the
// faults found, each ended by a NUL (an error list's text holds line breaks).
constexpr char kUntaggedMark[] = "untagged";
constexpr char kFaultsMark[] = "faults";

// What the rounds found.
struct Counts {
    int kills = 0;
    int files = 0;
    int torn = 0;
    // Kills that came while the engine's batch ran (after the commits were written), and after all was written.
    int inBatch = 0;
    int afterWork = 0;
    std::vector<std::string> faults;
    // Where the killed rounds' time went, in seconds: the child's start up to its first Done, the wait for
    // the kill, the reading of the files, the next start.
    double startSeconds = 0, killSeconds = 0, readSeconds = 0, nextStartSeconds = 0;
};

inline std::vector<std::string> ReadNulList(const std::filesystem::path &file) {
    std::vector<std::string> items;
    std::istringstream in(cvtest::ReadFile(file));
    for (std::string item; std::getline(in, item, '\0');)
        items.push_back(item);
    return items;
}

inline bool WriteNulList(const std::filesystem::path &file, const std::vector<std::string> &items) {
    std::string text;
    for (const std::string &item : items)
        text += item + '\0';
    return cvtest::WriteFile(file, text);
}

// How a file looks to the outside tools: exiftool's fields (the file system's left out), whether exiv2
// read it, and the digest of its pixels (empty for a song).
struct Reading {
    std::map<std::string, std::string> fields;
    bool exiv2Ok = true;
    std::string exiv2Said;
    std::string pixels;
    // Whether the own compartment, which exiftool does not show, holds the tapped Dog.
    bool dog = false;
};

inline bool IsSong(const fs::path &file) {
    return file.extension() == ".mp3";
}

// --- The child: the program at work -------------------------------------------------------------------------

// The in-use button of the TAP's current tab that stands for the keyword, or null.
inline CTagButton *TapButtonOf(CTabView &tap, std::uint32_t keyword) {
    for (int i = 0; i < tap.m_nButtonCount; ++i)
        if (CTagButton *b = tap.GetButton(i); b->m_bInUse && b->m_nodeData == desktest::TaggingData::Data(keyword))
            return b;
    return nullptr;
}

// Floats the dock that holds the pane at the size, wide enough for the TAP's whole bar.
inline void FloatAtSize(QWidget *pane, QSize size) {
    QDockWidget *dock = nullptr;
    for (QWidget *up = pane; up && !dock; up = up->parentWidget())
        dock = qobject_cast<QDockWidget *>(up);
    if (!dock)
        return;
    dock->setFloating(true);
    for (int i = 0; i < 4 && pane->size() != size; ++i) {
        dock->resize(dock->size() + (size - pane->size()));
        QCoreApplication::processEvents();
    }
}

inline void Mark(const fs::path &marks, const char *name) {
    cvtest::WriteFile(marks / name, name);
}

// The next start on the profile: it must load everything without an error list or a message; and no file
// whose reading is the old one may count as tagged in the catalogue. Its faults.
inline std::vector<std::string> NextStartFaults(const fs::path &profile, const fs::path &media,
                                                const std::vector<std::string> &untagged) {
    std::vector<std::string> faults;
    desktest::Sandbox sandbox(profile);
    std::vector<std::string> boxes;
    cvgui::SetMessageBoxHook([&boxes](std::u16string_view, std::u16string_view text, UINT) {
        boxes.push_back(cvplat::Utf16ToUtf8(text));
        return IDOK;
    });
    {
        desktest::ErrorLists lists;
        desktest::ProgramRun run;
        QCoreApplication::processEvents();
        for (const std::string &shown : lists.shown)
            faults.push_back("error list at the next start: " + shown);
        // The catalogue's mark of a file that carries the own compartment.
        const uint32_t stat = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
        const uint32_t hasOwn = stat ? CvDbE_LookUpKeyword("hasCVMD", stat, CV_LOOKUP_UNDER, 0, 0) : 0;
        if (!hasOwn)
            faults.push_back("no hasCVMD keyword in the catalogue");
        for (const std::string &name : untagged) {
            const std::string path = (media / name).string();
            uint32_t image = 0;
            if (hasOwn && CvDbE_HasCVMD(path.c_str(), '/', hasOwn, &image, nullptr) > 0)
                faults.push_back(path + " untouched but counted as tagged");
        }
        run.frame.OnExitWithoutSaving();
        run.app.ExitInstance();
    }
    cvgui::SetMessageBoxHook({});
    for (const std::string &box : boxes)
        faults.push_back("message at the next start: " + box);
    return faults;
}

// The child's work, in the program as a user has it: the tagging panes over the folder, Dog tapped into each
// file and Done pressed, the next file opened without waiting for the writer. Marks "tapping" once the first
// Done is pressed and "written" once the writer has finished; exits the process at the end. In the role of
// the next start, the check of the profile and the files a kill left.
[[noreturn]] inline void RunChild() {
    const fs::path media = std::getenv(kChildMedia), marks = std::getenv(kChildMarks);
    const fs::path profile = std::getenv(kChildProfile);
    const Role role = static_cast<Role>(std::atoi(std::getenv(kChildRole)));
    if (role == Role::kChecksNextStart) {
        const bool noted =
            WriteNulList(marks / kFaultsMark, NextStartFaults(profile, media, ReadNulList(marks / kUntaggedMark)));
        std::fflush(stdout);
        std::_Exit(noted && !::testing::Test::HasFailure() ? 0 : 2);
    }
    desktest::Sandbox sandbox(profile);
    cvgui::SetMessageBoxHook([](std::u16string_view, std::u16string_view, UINT) { return IDOK; });
    CMediaPlayer::SetPlayerFactory([](QWidget *) { return std::make_unique<cvgui::FakeMediaPlayer>(); });
    int exitCode = 1;
    {
        desktest::ProgramRun run;
        CCorvaneDoc &doc = run.doc;
        doc.m_strInstallFolder = cvplat::Utf8ToUtf16(CV_INSTALL_DIR);
        qobject_cast<QMainWindow *>(run.frame.GetWidget())->resize(1200, 800);
        for (UINT pane : {kPaneThumbStrip, kPaneEmbeddedTagsTree, kPanePreview, kPaneTapInterface})
            run.frame.OnShowPane(pane);
        [&] {
            ASSERT_TRUE(cvtest::SpinUntil([&] {
                return doc.m_pPictureView && doc.m_pMetadataTreeView && doc.m_pThumbnailView && doc.m_pTabView;
            }));
            desktest::TaggingData data;
            const fs::path scratch = marks / "vocabulary";
            fs::create_directories(scratch);
            data.Build(doc, scratch);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            // Songs are managed too, as after a user's "Try it" on the Music button.
            doc.m_bManageMusic = 1;
            doc.PublishManagedKinds();
            doc.ReloadLibraryFolders();
            CThumbsListCtrl &strip = doc.m_pThumbnailView->m_wndThumbsList;
            doc.m_pThumbsList = &strip;
            std::size_t count = 0;
            for ([[maybe_unused]] const auto &entry : fs::directory_iterator(media))
                ++count;
            strip.LoadFromFolder(cvplat::Utf8ToUtf16(media.string()), -1, 0, 0, 0, 0, CThumbnailView::kLatestTime, 0);
            ASSERT_TRUE(cvtest::SpinUntil([&] {
                return strip.GetFileCount() == static_cast<int>(count) && strip.m_loading == 0;
            })) << strip.GetFileCount()
                << " of " << count << " files in the strip";
            doc.m_nAutoNavigationButtons = 0;
            doc.m_bAutoFinish = 0;
            // As at a later start: the attractors are placed, so tapped keywords go into the files' lists.
            doc.InitNamespaces(0);
            DrawTapInterface(nullptr, 1, 0, &doc, 1, 1, 0);
            CTabView &tap = *doc.m_pTabView;
            FloatAtSize(tap.GetWidget(), QSize(1100, 300));
            auto *host = dynamic_cast<CChildFrm *>(run.frame.GetPaneHost(kPaneTapInterface));
            ASSERT_NE(host, nullptr);
            QToolButton *done = nullptr;
            for (QToolButton *b : host->GetToolBar()->GetToolBar()->findChildren<QToolButton *>())
                if (b->defaultAction() && cvgui::CommandIdOf(b->defaultAction()) == 33127u)
                    done = b;
            ASSERT_NE(done, nullptr);
            // The strip's last file is left alone: Done on it asks what comes next.
            for (int i = 0; i + 1 < strip.GetFileCount(); ++i) {
                strip.SetItemSelection(i, 0, LVIS_SELECTED | LVIS_FOCUSED, 1);
                doc.m_pPictureView->m_focusIndex = i;
                doc.m_pPictureView->OpenFocusItem();
                QCoreApplication::processEvents();
                int animals = 0;
                while (animals + 1 < tap.m_tabs.GetItemCount() && tap.m_tabs.GetItemText(animals) != u"Animals")
                    ++animals;
                tap.m_tabs.SetCurSel(animals);
                tap.m_nCurrentTab = animals;
                doc.CollectTabButtons(animals, 1, 1, 0);
                CTagButton *dog = TapButtonOf(tap, data.dog);
                ASSERT_NE(dog, nullptr);
                desktest::Hover(dog->GetWidget(), dog->GetWidget()->rect().center());
                QTest::mouseClick(dog->GetWidget(), Qt::LeftButton, {}, dog->GetWidget()->rect().center());
                ASSERT_TRUE(cvtest::SpinUntil([&] {
                    return desktest::TaggingData::Find(doc.m_pMetadataTreeView->CurrentTree(), data.dog) != nullptr;
                })) << "the press reaches "
                    << cvplat::Utf16ToUtf8(doc.m_pPictureView->GetFocusFile());
                QTest::mouseClick(done, Qt::LeftButton);
                QCoreApplication::processEvents();
                if (i == 0)
                    Mark(marks, "tapping");
            }
            // The frame's count of files done comes by posted messages after the last job: a close before
            // it agrees would ask whether to abandon the changes.
            const auto settled = [&] {
                for (const CPictureCtrl &slot : doc.m_pPictureView->m_slots)
                    if (slot.pendingWrites != 0)
                        return false;
                return doc.m_nPendingMetadataJobs == 0 &&
                       run.frame.GetFilesDone() == run.frame.GetFilesAddedForUpdate();
            };
            ASSERT_TRUE(cvtest::SpinUntil(settled, 60000));
            Mark(marks, "tagged");
            if (role == Role::kPauses) {
                ASSERT_TRUE(cvtest::SpinUntil([&] { return fs::exists(marks / "go"); }, 60000));
            }
            // The batch: reduced copies of every JPEG (the strip's commands for e-mail), then the first turned.
            strip.ClearSelection();
            int first = -1;
            for (int i = 0; i < strip.GetFileCount(); ++i) {
                const fs::path file(cvplat::Utf16ToUtf8(strip.GetThumbItem(i)->m_path));
                if (file.extension() == ".jpg" && file.filename() != "zz-last.jpg") {
                    strip.SetItemSelection(i, 0, LVIS_SELECTED, 0);
                    if (first < 0)
                        first = i;
                }
            }
            ASSERT_GE(first, 0);
            strip.OnLowResForEmail();
            strip.RotateItem(first, 90, 1, 1, 1);
            ASSERT_TRUE(cvtest::SpinUntil(settled, 60000));
            Mark(marks, "written");
            exitCode = 0;
            if (role == Role::kWaitsForTheKill)
                for (;;)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }();
        doc.ForgetPreloadJobs();
        if (exitCode == 0)
            run.Close();
    }
    std::fflush(stdout);
    std::_Exit(::testing::Test::HasFailure() ? 2 : exitCode);
}

// --- The parent: the files, the kills and the checks --------------------------------------------------------

inline bool Tool(const std::vector<std::string> &argv) {
    return cvtest::Run(argv).exitCode == 0;
}

// The folder the rounds copy: per kind `each` files, the pictures with a keyword of their own.
inline bool MakeMedia(const fs::path &folder, int each) {
    fs::create_directories(folder);
    const char *colours[] = {"teal", "orange", "purple", "olive", "navy", "maroon"};
    for (int i = 0; i < each; ++i) {
        const std::string n = std::to_string(i + 1), colour = colours[i % 6];
        for (const char *kind : {"jpg", "png", "tif"}) {
            const fs::path file = folder / ("picture" + n + "." + kind);
            if (!Tool({"convert", "-size", "160x120", "gradient:" + colour + "-white", file.string()}) ||
                !Tool({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Subject=Harbour", file.string()}))
                return false;
        }
        const fs::path wav = folder / "tone.wav";
        if (!Tool({"sox", "-n", "-r", "22050", "-c", "1", wav.string(), "synth", "0.2", "sine", "440"}) ||
            !Tool({"lame", "--quiet", "--tt", "Tune " + n, "--add-id3v2", wav.string(),
                   (folder / ("song" + n + ".mp3")).string()}))
            return false;
        fs::remove(wav);
    }
    // The strip's last file, which Done never reaches.
    return Tool({"convert", "-size", "16x16", "xc:gray", (folder / "zz-last.jpg").string()});
}

// Every file's reading, by name.
inline std::map<std::string, Reading> ReadFolder(const fs::path &folder) {
    std::map<std::string, Reading> readings;
    std::vector<std::string> pictures;
    const std::string json = cvtest::Run({"exiftool", "-j", "-a", "-G1", "-x", "File:all", "-x", "System:all", "-x",
                                          "Composite:all", "-x", "ExifTool:ExifToolVersion", folder.string()})
                                 .out;
    for (const QJsonValue &entry : QJsonDocument::fromJson(QByteArray::fromStdString(json)).array()) {
        const QJsonObject object = entry.toObject();
        const std::string name = fs::path(object.value("SourceFile").toString().toStdString()).filename().string();
        Reading &reading = readings[name];
        for (auto it = object.begin(); it != object.end(); ++it)
            if (it.key() != "SourceFile")
                reading.fields[it.key().toStdString()] =
                    QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact).toStdString();
    }
    for (const auto &entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        Reading &reading = readings[name];
        if (name.starts_with("."))
            continue;
        if (CvTagIoHandle *h = CvTagIoOpenByFilenameA(entry.path().c_str(), "a", "rb", 0)) {
            if (char *xml = CvTagIoExtractCvXml(h)) {
                reading.dog = std::string(xml).find("Dog") != std::string::npos;
                CvMarkup_xml_free(xml);
            }
            CvTagIoClose(h, nullptr, 0, nullptr);
        }
        if (IsSong(entry.path()) || name.starts_with("."))
            continue;
        const cvtest::RunResult exiv2 = cvtest::Run({"exiv2", "-pa", entry.path().string()}, cvtest::Stderr::Join);
        reading.exiv2Ok = exiv2.out.find("rror") == std::string::npos && exiv2.out.find("orrupt") == std::string::npos;
        if (!reading.exiv2Ok) {
            std::istringstream lines(exiv2.out);
            for (std::string line; std::getline(lines, line);)
                if (line.find("rror") != std::string::npos || line.find("orrupt") != std::string::npos)
                    reading.exiv2Said += line + "; ";
        }
        reading.pixels = cvtest::Run({"identify", "-format", "%#", entry.path().string()}).out;
    }
    return readings;
}

// The fields that differ from one commit to the next (times and identifiers the writer stamps).
inline std::set<std::string> Volatile(const std::map<std::string, Reading> &a,
                                      const std::map<std::string, Reading> &b) {
    std::set<std::string> names;
    for (const auto &[file, reading] : a)
        if (const auto other = b.find(file); other != b.end())
            for (const auto &[field, value] : reading.fields)
                if (const auto there = other->second.fields.find(field);
                    there != other->second.fields.end() && there->second != value)
                    names.insert(field);
    return names;
}

inline bool SameFields(const Reading &a, const Reading &b, const std::set<std::string> &skip) {
    std::set<std::string> names;
    for (const auto &[field, value] : a.fields)
        names.insert(field);
    for (const auto &[field, value] : b.fields)
        names.insert(field);
    for (const std::string &field : names) {
        const auto x = a.fields.find(field), y = b.fields.find(field);
        if (x == a.fields.end() || y == b.fields.end())
            return false;
        if (!skip.contains(field) && x->second != y->second)
            return false;
    }
    return true;
}

// What sets a reading apart from another, for the message of a torn file: the fields that differ (besides the
// stamped ones) and whether the pixels do.
inline std::string Differences(const Reading &a, const Reading &b, const std::set<std::string> &skip) {
    std::string out;
    std::set<std::string> names;
    for (const auto &[field, value] : a.fields)
        names.insert(field);
    for (const auto &[field, value] : b.fields)
        names.insert(field);
    for (const std::string &field : names) {
        const auto x = a.fields.find(field), y = b.fields.find(field);
        if (x == a.fields.end() || y == b.fields.end() || (!skip.contains(field) && x->second != y->second))
            out += " " + field + "=" + (x == a.fields.end() ? "(none)" : x->second) + "/" +
                   (y == b.fields.end() ? "(none)" : y->second);
    }
    if (a.pixels != b.pixels)
        out += " pixels";
    if (!a.exiv2Ok)
        out += " exiv2: " + a.exiv2Said;
    if (a.dog != b.dog)
        out += " own-compartment";
    return out;
}

inline void CopyFolder(const fs::path &from, const fs::path &to) {
    fs::remove_all(to);
    fs::create_directories(to);
    for (const auto &entry : fs::directory_iterator(from))
        fs::copy_file(entry.path(), to / entry.path().filename());
}

// Starts the child in its role on the profile and the folder; its process id. The marks' folder is emptied
// for a child at work.
inline pid_t StartChild(const fs::path &profile, const fs::path &media, const fs::path &marks,
                        const std::string &filter, Role role) {
    if (role != Role::kChecksNextStart) {
        fs::remove_all(marks);
        fs::create_directories(marks);
    }
    ::setenv(kChildRole, std::to_string(static_cast<int>(role)).c_str(), 1);
    ::setenv(kChildProfile, profile.c_str(), 1);
    ::setenv(kChildMedia, media.c_str(), 1);
    ::setenv(kChildMarks, marks.c_str(), 1);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/proc/self/exe", "cvdesk_kill_child", filter.c_str(), static_cast<char *>(nullptr));
        std::_Exit(127);
    }
    ::unsetenv(kChildProfile);
    ::unsetenv(kChildMedia);
    ::unsetenv(kChildMarks);
    ::unsetenv(kChildRole);
    return child;
}

// The next start after a kill, in a child process: a program started and closed in the test's own process
// keeps its windows (their deletion waits for an event loop that never runs again).
inline void CheckNextStart(const fs::path &profile, const fs::path &media, const fs::path &marks,
                           const std::string &filter, const std::vector<std::string> &untagged, Counts &counts,
                           const std::string &round) {
    fs::remove(marks / kFaultsMark);
    if (!WriteNulList(marks / kUntaggedMark, untagged)) {
        counts.faults.push_back(round + "the untagged files could not be handed to the next start");
        return;
    }
    const pid_t child = StartChild(profile, media, marks, filter, Role::kChecksNextStart);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !fs::exists(marks / kFaultsMark)) {
        counts.faults.push_back(round + "the next start failed, status " + std::to_string(status));
        return;
    }
    for (const std::string &fault : ReadNulList(marks / kFaultsMark))
        counts.faults.push_back(round + fault);
}

// Waits until the mark exists or the child has ended; whether the mark exists.
inline bool WaitForMark(pid_t child, const fs::path &mark, bool &ended, int &status) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fs::exists(mark) && std::chrono::steady_clock::now() < until) {
        if (::waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            return fs::exists(mark);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return fs::exists(mark);
}

// The test's filter that runs this test alone, for the child.
inline std::string ThisTestFilter() {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
}

// `rounds` kills with the seed, on `each` files of every kind; the first, unkilled round gives the files'
// new readings and the time the work takes.
inline Counts KillRounds(int rounds, std::uint32_t seed, int each) {
    Counts counts;
    std::printf("kill rounds: %d, seed %u (set CV_KILL_SEED to repeat)\n", rounds, seed);
    std::fflush(stdout);
    const std::string filter = ThisTestFilter();
    desktest::Sandbox sandbox(desktest::Sandbox::kFirstRun);
    {
        desktest::ProgramRun first;
        first.Close();
    }
    cvtest::TempDir root("cvkill");
    const fs::path original = root / "original", media = root / "media", marks = root / "marks";
    if (!MakeMedia(original, each)) {
        counts.faults.push_back("the media could not be made");
        return counts;
    }
    const std::map<std::string, Reading> before = ReadFolder(original);

    // The unkilled round: what the commits leave, what the batch leaves, and how long the work takes.
    CopyFolder(original, media);
    pid_t child = StartChild(sandbox.Path(), media, marks, filter, Role::kPauses);
    bool ended = false;
    int status = 0;
    const bool tapping = WaitForMark(child, marks / "tapping", ended, status);
    auto started = std::chrono::steady_clock::now();
    const bool tagged = tapping && !ended && WaitForMark(child, marks / "tagged", ended, status);
    auto work = std::chrono::steady_clock::now() - started;
    const std::map<std::string, Reading> middle = ReadFolder(media);
    Mark(marks, "go");
    started = std::chrono::steady_clock::now();
    // The work ends with the batch written: the kills are drawn while the writer is busy, not while the program
    // closes.
    if (!ended)
        WaitForMark(child, marks / "written", ended, status);
    work += std::chrono::steady_clock::now() - started;
    if (!ended)
        ::waitpid(child, &status, 0);
    if (!tagged || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !fs::exists(marks / "written")) {
        counts.faults.push_back("the unkilled round failed, status " + std::to_string(status));
        return counts;
    }
    const std::map<std::string, Reading> after = ReadFolder(media);
    const std::map<std::string, Reading> again = [&] {
        // A second run of the same work tells which fields the writer stamps anew each time.
        CopyFolder(original, media);
        const pid_t second = StartChild(sandbox.Path(), media, marks, filter, Role::kWorks);
        int secondStatus = 0;
        ::waitpid(second, &secondStatus, 0);
        return ReadFolder(media);
    }();
    const std::set<std::string> stamped = Volatile(after, again);
    // A finished commit gives every file but the strip's last the tapped Dog; the batch adds files.
    for (const auto &[name, reading] : after)
        if (before.contains(name) && name != "zz-last.jpg" && !reading.dog)
            counts.faults.push_back("the unkilled round did not write Dog into " + name);
    if (after.size() <= before.size())
        counts.faults.push_back("the unkilled round's batch made no file");
    for (const auto &[name, reading] : after)
        if (!before.contains(name))
            std::printf("the batch made %s\n", name.c_str());
    const auto workMs = std::chrono::duration_cast<std::chrono::milliseconds>(work).count();
    std::printf("unkilled round: the work took %lld ms after the first Done\n", static_cast<long long>(workMs));
    // Whole: read by exiv2 and exiftool without error and with the pixels of the state it is compared with.
    const auto whole = [](const Reading &r, const Reading &state) {
        return r.exiv2Ok && !r.fields.contains("ExifTool:Error") && r.pixels == state.pixels;
    };
    for (const auto &[name, reading] : after)
        if (!reading.exiv2Ok)
            counts.faults.push_back("the unkilled round's " + name + ": exiv2 says " + reading.exiv2Said);

    std::mt19937 random(seed);
    for (int r = 0; r < rounds; ++r) {
        const std::string round = "round " + std::to_string(r) + " (seed " + std::to_string(seed) + "): ";
        // A folder of its own each round: the catalogue saved by the unkilled rounds knows the first one's files
        // as tagged.
        const fs::path media = root / ("media" + std::to_string(r));
        CopyFolder(original, media);
        std::uniform_int_distribution<long long> moment(0, std::max<long long>(workMs, 1));
        const long long delay = moment(random);
        const auto roundStart = std::chrono::steady_clock::now();
        child = StartChild(sandbox.Path(), media, marks, filter, Role::kWaitsForTheKill);
        ended = false;
        if (!WaitForMark(child, marks / "tapping", ended, status)) {
            counts.faults.push_back(round + "the child never tapped, status " + std::to_string(status));
            if (!ended) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
            }
            continue;
        }
        const auto tapped = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        const auto killed = std::chrono::steady_clock::now();
        if (WIFSIGNALED(status))
            ++counts.kills;
        if (fs::exists(marks / "tagged") && !fs::exists(marks / "written"))
            ++counts.inBatch;
        if (fs::exists(marks / "written"))
            ++counts.afterWork;

        const std::map<std::string, Reading> now = ReadFolder(media);
        std::vector<std::string> untagged;
        for (const auto &[name, reading] : now) {
            if (name.starts_with(".")) {
                counts.faults.push_back(round + "left beside the pictures: " + name);
                continue;
            }
            ++counts.files;
            const auto old = before.find(name), made = after.find(name), tagged = middle.find(name);
            const std::string torn = round + "torn after a kill " + std::to_string(delay) + " ms in: " + name;
            // A backup holds the picture as it was before its turn; a reduced copy is whole where it is.
            if (name.ends_with(".bak") && before.contains(name.substr(0, name.size() - 4))) {
                if (!whole(reading, before.at(name.substr(0, name.size() - 4)))) {
                    ++counts.torn;
                    counts.faults.push_back(torn);
                }
                continue;
            }
            if (old == before.end() && made != after.end()) {
                if (!whole(reading, made->second)) {
                    ++counts.torn;
                    counts.faults.push_back(torn + "; against the batch's:" +
                                            Differences(reading, made->second, stamped));
                }
                continue;
            }
            if (old == before.end() || made == after.end() || tagged == middle.end()) {
                counts.faults.push_back(round + "a file that was not there: " + name);
                continue;
            }
            const bool isOld = whole(reading, old->second) && SameFields(reading, old->second, {}) &&
                               reading.dog == old->second.dog;
            const bool isTagged = whole(reading, tagged->second) &&
                                  SameFields(reading, tagged->second, stamped) && reading.dog == tagged->second.dog;
            const bool isNew = whole(reading, made->second) && SameFields(reading, made->second, stamped) &&
                               reading.dog == made->second.dog;
            if (!isOld && !isTagged && !isNew) {
                ++counts.torn;
                counts.faults.push_back(torn + "; against the batch's:" + Differences(reading, made->second, stamped) +
                                        "; against the commits':" + Differences(reading, tagged->second, stamped));
            }
            if (isOld)
                untagged.push_back(name);
        }
        for (const auto &[name, reading] : before)
            if (!now.contains(name)) {
                ++counts.torn;
                counts.faults.push_back(round + "lost: " + name);
            }
        const auto read = std::chrono::steady_clock::now();
        CheckNextStart(sandbox.Path(), media, marks, filter, untagged, counts, round);
        fs::remove_all(media);
        const auto seconds = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
        counts.startSeconds += seconds(roundStart, tapped);
        counts.killSeconds += seconds(tapped, killed);
        counts.readSeconds += seconds(killed, read);
        counts.nextStartSeconds += seconds(read, std::chrono::steady_clock::now());
    }
    return counts;
}

// The seed of the run: CV_KILL_SEED when set, else drawn.
inline std::uint32_t Seed() {
    if (const char *given = std::getenv("CV_KILL_SEED"))
        return static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10));
    return std::random_device{}();
}

} // namespace killrun
