// The thumbstrip's folder-change handler against a stand-in strip window: which changes become which of
// the strip's messages, and what they carry; then the whole road from a real folder through the watcher.
#include "change_recorder.h"
#include "document/corvanedoc.h"
#include "first_run.h"
#include "library/thumb_list_change_handler.h"
#include "pictures/thumbs_list_ctrl.h"

#include "cvplatform/dir_watcher.h"
#include "cvplatform/messages.h"
#include "cvplatform/utf.h"

#include "cvtest/gui.h"
#include "cvtest/support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using desktest::HandlerRef;

namespace {

// The strip's list window: notes each message as "<number> <path> [<new path>] [tz <code>] [l<lParam>]".
class StripWindow {
public:
    // The window procedure captures this, so the object has to stay where it was built for as long
    // as the window exists.
    StripWindow() {
        window_ = cvplat::CreateMessageWindow([this](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            // The number is noted relative to WM_APP, so WM_APP + 10 reads "10".
            std::string note = std::to_string(message - WM_APP);
            // Each of these three messages carries its own type of payload in wParam. TakePayload
            // must name the type that was sent, and the pointer it returns owns the object from
            // then on. For other messages wParam is left alone, so the strip's 44 and 45 become
            // bare numbers.
            if (message == WM_THUMB_FILE_RENAMED) {
                auto change = cvplat::TakePayload<ThumbFileChange>(wParam);
                note += " " + cvplat::Utf16ToUtf8(change->path) + " " + cvplat::Utf16ToUtf8(change->newPath);
            } else if (message == WM_THUMB_FILE_REMOVED) {
                note += " " + cvplat::Utf16ToUtf8(*cvplat::TakePayload<std::u16string>(wParam));
            } else if (message == WM_THUMB_FILE_ARRIVED) {
                auto record = cvplat::TakePayload<ArrivalRecord>(wParam);
                note += " " + cvplat::Utf16ToUtf8(record->m_path) + " tz " + std::to_string(record->m_timeZone);
            }
            // A zero lParam is left out, so "l1" in an expected note means that the sender set it
            // to 1.
            if (lParam)
                note += " l" + std::to_string(lParam);
            notes.push_back(note);
            return 0;
        });
    }
    // The window goes first, while the notes its procedure writes to still exist.
    ~StripWindow() { cvplat::DestroyWindow(window_); }
    HWND Handle() const { return window_; }
    // What arrived since the last call.
    std::vector<std::string> Take() {
        // The handler's messages are posted and reach the window only when they are pumped here.
        // The exchange then empties the notes, so each check sees just what its own step caused.
        cvplat::ProcessPendingMessages();
        return std::exchange(notes, {});
    }
    // Public so that a waiting test can look at the notes without emptying them as Take does.
    std::vector<std::string> notes;

private:
    HWND window_;
};

class ThumbHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A value that is easy to recognise: it must come back as "tz 30" in the notes of
        // arrivals.
        doc.m_nLocalTimeZone = 30;
        // The handler is reference counted. The fixture holds the first reference and gives it up
        // in TearDown with Release, not delete.
        handler = new CDirectoryChangeHandler_ThumbListCtrl(strip.Handle(), &doc);
    }
    void TearDown() override { handler->Release(); }

    desktest::Sandbox startUp{desktest::Sandbox::kFirstRun};
    CCorvaneDoc doc;
    StripWindow strip;
    CDirectoryChangeHandler_ThumbListCtrl *handler = nullptr;
};

// What counts is whether a file is followed before and after the change. A followed file that
// appears is message 10, one that goes is 37, and a rename between two followed names is 38.
TEST_F(ThumbHandlerTest, ChangesOfMediaFilesBecomeTheStripsMessages) {
    using Strings = std::vector<std::string>;
    handler->OnFileAdded(u"/p/x.jpg");
    handler->OnFileAdded(u"/p/.a.jpg");
    handler->OnFileAdded(u"/p/notes.txt");
    EXPECT_EQ(strip.Take(), (Strings{"10 /p/x.jpg tz 30"})) << "hidden and unmanaged files are not followed";
    handler->OnFileRemoved(u"/p/x.jpg");
    handler->OnFileRemoved(u"/p/notes.txt");
    EXPECT_EQ(strip.Take(), (Strings{"37 /p/x.jpg l1"}));

    // A rename from a followed name to another kind of file is told as a removal, and the reverse
    // as an arrival. The .tmp and .BAK cases are exceptions that send nothing, as a program saving
    // a file renames in this way while the picture itself stays. "x.JPG" and "x.BAK" show that
    // capitals in the extension make no difference.
    const struct {
        const char16_t *from, *to;
        Strings messages;
    } renames[] = {
        {u"/p/x.tmp", u"/p/x.jpg", {}}, // written through a temporary
        {u"/p/x.JPG", u"/p/x.BAK", {}}, // kept as a backup
        {u"/p/p.jpg", u"/p/p.txt", {"37 /p/p.jpg l1"}},
        {u"/p/p.txt", u"/p/p.jpg", {"10 /p/p.jpg tz 30"}},
        {u"/p/p.jpg", u"/p/q.jpg", {"38 /p/p.jpg /p/q.jpg"}},
        {u"/p/a.txt", u"/p/b.txt", {}},
    };
    for (const auto &r : renames) {
        handler->OnFileRenamed(r.from, r.to);
        EXPECT_EQ(strip.Take(), r.messages) << cvplat::Utf16ToUtf8(r.from) << " -> " << cvplat::Utf16ToUtf8(r.to);
    }
}

// A modification is passed on only if the document has a current file, with an index that is not
// negative, and the path equals it exactly. "Current.jpg" fails by its capital, and index -1 makes
// even the right path count for nothing.
TEST_F(ThumbHandlerTest, AChangeOfTheCurrentFileAndLostChangesAreTold) {
    using Strings = std::vector<std::string>;
    handler->OnFileModified(u"/p/current.jpg");
    EXPECT_EQ(strip.Take(), Strings{}) << "no current file";
    doc.SetCurrentFile(4, u"/p/current.jpg");
    handler->OnFileModified(u"/p/other.jpg");
    handler->OnFileModified(u"/p/Current.jpg");
    EXPECT_EQ(strip.Take(), Strings{});
    handler->OnFileModified(u"/p/current.jpg");
    EXPECT_EQ(strip.Take(), (Strings{"44"}));
    doc.SetCurrentFile(-1, u"/p/current.jpg");
    handler->OnFileModified(u"/p/current.jpg");
    EXPECT_EQ(strip.Take(), Strings{});

    // Of the two errors only 1022, the one for lost changes, reaches the strip. Error 5 sends
    // nothing.
    handler->OnReadError(5, u"/p");
    EXPECT_EQ(strip.Take(), Strings{});
    handler->OnReadError(1022, u"/p");
    EXPECT_EQ(strip.Take(), (Strings{"45"})) << "the strip loads its folder again";
}

TEST_F(ThumbHandlerTest, WithoutItsWindowTheHandlerSendsNothing) {
    // With a null window handle each kind of change must end in the handler, without a message to
    // anyone. The fixture's strip is checked as well, since it is the only window that could have
    // received one.
    CDirectoryChangeHandler_ThumbListCtrl *orphan = new CDirectoryChangeHandler_ThumbListCtrl(HWND{}, &doc);
    orphan->OnFileAdded(u"/p/x.jpg");
    orphan->OnFileRenamed(u"/p/p.jpg", u"/p/q.jpg");
    orphan->OnReadError(1022, u"/p");
    orphan->Release();
    EXPECT_EQ(strip.Take(), std::vector<std::string>{});
}

TEST_F(ThumbHandlerTest, AFileMadeInTheWatchedFolderArrivesInTheStrip) {
    cvtest::TempDir dir("cvdesk_strip");
    CDirectoryChangeWatcher watcher(false, 8);
    // WatchDirectory returns 0 on success. The handler is the fixture's own, so what the watcher
    // finds takes the same way to the strip as the direct calls in the other tests.
    ASSERT_EQ(watcher.WatchDirectory(cvplat::Utf8ToUtf16(dir.path().string()),
                                     FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_ATTRIBUTES, handler),
              0u);
    // The text file is written before the picture, so a note for it would show up in the
    // comparison below.
    std::ofstream(dir / "new.txt") << "x";
    std::ofstream(dir / "new.jpg") << "x";
    // The condition looks at the notes directly, because Take would empty them before they are
    // compared. Messages are pumped in every round, or the note would never arrive.
    ASSERT_TRUE(cvtest::SpinUntil([&] {
        cvplat::ProcessPendingMessages();
        return !strip.notes.empty();
    }));
    EXPECT_EQ(strip.Take(), (std::vector<std::string>{"10 " + (dir / "new.jpg").string() + " tz 30"}));
    // Watching ends here, before TearDown gives up the fixture's reference to the handler.
    EXPECT_TRUE(watcher.StopWatchingAll());
}

} // namespace
