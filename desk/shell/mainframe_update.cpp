// CMainFrame: the update check. The maker's version page is fetched over HTTPS (from the menu twice, at
// start-up once on a thread of its own), read within its length, and the program's version compared with
// the one it names; a newer one is offered, and when the user takes it the browser shows the upgrade page
// and the program closes through its normal path.
#include "shell/main_frame.h"

#include "cvmarkup/memory.h"
#include "cvplatform/messages.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/messages.h"
#include "cvweb/cvweb.h"
#include "document/corvanedoc.h"
#include "pictures/picture_view.h"
#include "shell/corvane_app.h"
#include "shell/desk_debug_log.h"
#include "vocabweb/tear_session.h"
#include "vocabweb/upgrade_dlg.h"

#include <QGuiApplication>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace {

// Both page paths are appended to the store's base address as they stand, with no separator added,
// so that base has to end in its own slash.
constexpr char kVersionPage[] = "products/update/current_version.php";
constexpr char kUpgradePage[] = "products/update/index.html?prodid=cvdesk01";
constexpr char kProductCode[] = "CvDesk";
constexpr DWORD kNoCacheWrite = 0x04000000;

constexpr char kSystemErrorTitle[] =
    "Messages/Panes/All/Popups/Titles/Application Name System Error/Corvane Pixtrade: System Error";
constexpr char kBadXml[] = "Messages/Popups/Check For Updates/Errors/Bad XML Format/Text as Help/Corvane failed to "
                           "retrieve the version information. The website may be inaccessible. Please try again later.";
constexpr char kBadVersion[] = "Messages/Popups/Check For Updates/Errors/Bad Version/Text as Help/Corvane failed to "
                               "retrieve the version information. The website may be inaccessible. Please try again "
                               "later.";
// The three notice texts are pieces of one message that ActOnVersionPage joins with blanks and the
// two version numbers; this first one is used twice, once before each number.
constexpr char kNotice1[] = "Messages/Popups/Check For Updates/Message/Version NoticePart1 as Help/Version";
constexpr char kNotice2[] =
    "Messages/Popups/Check For Updates/Message/Version NoticePart2 as Help/of the program is available.";
constexpr char kNotice3[] =
    "Messages/Popups/Check For Updates/Message/Version NoticePart3 as Help/is currently installed.";

std::u16string Label(const std::string &key) {
    return CvDb_GetCVAP(CV_MSG_LABEL, key.c_str());
}

std::u16string Help(const std::string &key) {
    return CvDb_GetCVAP(CV_MSG_HELP, key.c_str());
}

// The wait cursor for as long as the check runs.
class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { Restore(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
    // Runs once at most: the exchange clears the flag, so the destructor does nothing after an
    // early Restore and the cursor override is popped exactly as often as it was pushed.
    void Restore() {
        if (std::exchange(active_, false))
            QGuiApplication::restoreOverrideCursor();
    }

private:
    bool active_ = true;
};

// The content of the next element of that name from position on, which then stands past its end tag: a
// walk over the page reads each part of it once.
std::optional<std::string> Element(const char *name, std::string_view text, std::size_t &position) {
    char *found = nullptr;
    if (!CCorvaneDoc::ExtractXmlElement(name, &found, text, &position))
        return std::nullopt;
    // The text is copied before the block goes back to CvMarkup_Free, and every later step works
    // on the copy.
    std::string content(found);
    void *block = found;
    CvMarkup_Free(&block);
    // ExtractXmlElement has to leave position at the start of the content for this sum to work.
    // The name carries its closing bracket, so the end tag is two characters longer than the name:
    // for "Product>" with 50 characters of content, position moves on by 50 + 2 + 8 = 60.
    position += content.size() + 2 + std::strlen(name);
    return content;
}

// Searches from the start of the text each time, so the fields inside a product may come in any
// order.
std::optional<std::string> ElementOf(const char *name, std::string_view text) {
    std::size_t position = 0;
    return Element(name, text, position);
}

// A version part: decimal digits only, surrounding blanks allowed, no more than a 32-bit number.
std::optional<std::uint32_t> VersionPart(const std::string &text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    // Empty or all-blank text has no first character to read; leaving here also keeps the npos
    // values out of the loop below.
    if (first == std::string::npos)
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = first; i <= last; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // Tested after every digit, so value is at most 32 bits wide before the next
        // multiplication and the 64-bit sum can't wrap, however long the text. "4294967295"
        // passes; "4294967296" is refused at its last digit.
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace

// The buffer must hold 64 units: up to 63 of text and the closing zero. Longer output is cut short
// by vsnprintf, not reported, and the return value is the length actually written.
int FormatText64(char16_t *buffer, const char *format, ...) {
    char text[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const std::size_t written = cvplat::Utf8ToUtf16Buffer(text, buffer, 63);
    buffer[written] = 0;
    return static_cast<int>(written);
}

bool IsNewerVersion(const std::array<std::uint32_t, 4> &available, DWORD own) {
    const std::array<std::uint32_t, 4> mine = {(own >> 24) & 0xFF, (own >> 16) & 0xFF, (own >> 8) & 0xFF, own & 0xFF};
    return available > mine;
}

VersionPageReading ReadVersionPage(std::string_view page) {
    // The product of this program among the page's products; the walk ends at the first product that
    // is not closed before the next one begins.
    VersionPageReading reading;
    std::size_t position = 0;
    std::optional<std::string> product;
    for (;;) {
        // Each round carries on behind the previous product's end tag. When no further product is
        // found, the reading goes back with the outcome it was created with.
        product = Element("Product>", page, position);
        if (!product)
            return reading;
        // Looked up inside this product's content only, so another product's code can't be taken
        // for it. A product without a code ends the whole reading, even if a later one would have
        // matched.
        const std::optional<std::string> code = ElementOf("ProductCode>", *product);
        if (!code) {
            reading.outcome = VersionPageReading::kBadVersion;
            return reading;
        }
        // An exact comparison: unlike the version parts, the code may have no blanks around it.
        if (*code == kProductCode)
            break;
    }
    const char *partNames[4] = {"VersionMajor>", "VersionMinor>", "VersionRevision>", "VersionBuild>"};
    // The names run from major to build because IsNewerVersion relies on that order. One missing
    // or malformed part fails the reading, so a caller that sees kFound has all four.
    for (std::size_t i = 0; i < 4; ++i) {
        const std::optional<std::string> text = ElementOf(partNames[i], *product);
        const std::optional<std::uint32_t> part = text ? VersionPart(*text) : std::nullopt;
        if (!part) {
            reading.outcome = VersionPageReading::kBadVersion;
            return reading;
        }
        reading.available[i] = *part;
    }
    reading.outcome = VersionPageReading::kFound;
    // Only the presence of the link is kept, and its absence doesn't fail the reading;
    // ActOnVersionPage looks at it once the user has accepted the upgrade.
    reading.setupUrl = ElementOf("SetupUrl>", *product).has_value();
    return reading;
}

void CMainFrame::OnCheckForProgramUpdates() {
    CheckForUpdates(FALSE);
}

// A quiet check drops the message but still takes the splash screen down.
void CMainFrame::ShowUpdateNotice(BOOL bQuiet, const std::u16string &text, const char *titleKey) {
    if (m_pDocument)
        m_pDocument->HideSplashScreen();
    if (!bQuiet)
        MessageBoxW(GetSafeHwnd(), text.c_str(), Label(titleKey).c_str(), MB_OK | MB_ICONINFORMATION);
}

// Returns 0 on every path, cancelled, failed or completed, so the result tells a caller nothing
// about the outcome.
int CMainFrame::CheckForUpdates(BOOL bQuiet) {
    CCorvaneDoc *doc = m_pDocument;
    if (!bQuiet && doc && doc->m_pPictureView &&
        doc->m_pPictureView->ConfirmLeaveFocus(0, 1, 0) == CPictureView::kLeaveCancel)
        return 0;
    WaitCursor cursor;
    CCvWebUser *user = CCvWebUser::GetInstance();
    CVGUI_DEBUG(2) << "Asking the maker's site for program updates.\n";

    // The plain page below the store's address: that address is the secure one, so both fetches verify
    // the peer.
    const std::string store = CCvWebApp::GetStoreBaseUrl();
    CCvWebApp::SetStorePlainBaseUrl(store);
    const std::u16string bad = Help(kBadVersion);

    char *buffer = nullptr;
    DWORD length = 0;
    DWORD capacity = 0;
    CTearSession session;
    // This first fetch only shows whether the page can be reached and isn't empty. Its buffer is
    // released straight away, and the text that gets read comes from GetPage below.
    const DWORD fetched = session.GetUrl(cvplat::Utf8ToUtf16(store + kVersionPage).c_str(), 1, kNoCacheWrite, &buffer,
                                         &length, &capacity);
    void *block = buffer;
    CvMarkup_Free(&block);
    if (fetched != CTearSession::TEAR_OK || length == 0 || !user) {
        ShowUpdateNotice(bQuiet, bad, kSystemErrorTitle);
        return 0;
    }
    std::string page;
    if (const CVWEB_ERR_T error = user->GetPage(kVersionPage, page, 1); error != 0) {
        // The reason may be null, so it is replaced by an empty text before being joined to the
        // message.
        const char16_t *reason = CvWebErrStr(error);
        ShowUpdateNotice(bQuiet,
                         Help("Messages/Panes/Internal System/Errors/Failed to get Version Number/Text as Help/Corvane "
                              "failed to retrieve the latest version information.") +
                             u" " + (reason ? reason : u""),
                         kSystemErrorTitle);
        return 0;
    }

    // Given back before ActOnVersionPage, which can open modal dialogs that the user has to
    // answer.
    cursor.Restore();
    return ActOnVersionPage(bQuiet, page);
}

// Shared by the menu check and the start-up check, and runs on the GUI thread in both. bQuiet
// silences the notices, but a newer version is still offered in a dialog.
int CMainFrame::ActOnVersionPage(BOOL bQuiet, const std::string &page) {
    CCorvaneDoc *doc = m_pDocument;
    const std::u16string bad = Help(kBadVersion);
    const VersionPageReading reading = ReadVersionPage(page);
    if (reading.outcome != VersionPageReading::kFound) {
        ShowUpdateNotice(bQuiet, reading.outcome == VersionPageReading::kNoProduct ? Help(kBadXml) : bad,
                         kSystemErrorTitle);
        return 0;
    }
    const std::array<std::uint32_t, 4> &available = reading.available;
    CVGUI_DEBUG(2) << "Check succeeded\n";

    const CCorvaneApp *app = GetCorvaneApp();
    const DWORD own = app ? app->m_dwVersion : GetFileVersionNumber();
    if (!IsNewerVersion(available, own)) {
        ShowUpdateNotice(
            bQuiet,
            Help("Messages/Popups/Check For Updates/Latest Version Already/Text as Help/This is the latest "
                 "version of the program."),
            "Messages/Panes/All/Popups/Titles/Application Name Progress Notice/Corvane Pixtrade");
        return 0;
    }

    std::array<std::array<char16_t, 64>, 4> parts{};
    for (std::size_t i = 0; i < 4; ++i)
        FormatText64(parts[i].data(), "%u", available[i]);
    char16_t installed[64];
    FormatText64(installed, "%u.%u.%u.%u", (own >> 24) & 0xFF, (own >> 16) & 0xFF, (own >> 8) & 0xFF, own & 0xFF);
    const std::u16string versionWord = Help(kNotice1);
    CUpgradeDlg dlg(this);
    dlg.m_strMessage = versionWord + u" " + parts[0].data() + u"." + parts[1].data() + u"." + parts[2].data() + u"." +
                       parts[3].data() + u" " + Help(kNotice2) + u" " + versionWord + u" " + installed + u" " +
                       Help(kNotice3);
    if (doc)
        doc->HideSplashScreen();
    if (dlg.DoModal() != IDOK)
        return 0;

    if (!reading.setupUrl) {
        ShowUpdateNotice(bQuiet,
                         Help("Messages/Popups/Check For Updates/Errors/Bad Link To Upgrade/Text as Help/Corvane "
                              "failed to retrieve the link to the new upgrade. The website may be inaccessible. Please "
                              "try again later."),
                         kSystemErrorTitle);
        return 0;
    }
    CVGUI_DEBUG(2) << "Launching a browser to display upgrade options\n";
    // The address is ours, never the page's: the page only says that an upgrade exists.
    const std::string address = CCvWebApp::GetStorePlainBaseUrl() + kUpgradePage;
    if (address.find("..") != std::string::npos)
        return 0;
    // A missing document is treated like a browser that failed to start. The error box ignores
    // bQuiet, as the user has just accepted the offer and is waiting for a result, and the program
    // stays open.
    if (!doc || doc->OpenUrl(u"Explorer", cvplat::Utf8ToUtf16(address).c_str()) != 0) {
        MessageBoxW(
            GetSafeHwnd(),
            Help("Messages/Errors/Generic/Failed to start Internet Explorer/Text as Help/Corvane Pixtrade "
                 "failed to start the web browser")
                .c_str(),
            Label("Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane Pixtrade: Error").c_str(),
            MB_OK | MB_ICONERROR);
        return 0;
    }
    // The upgrade replaces this program: close as the user would, so the catalogue and settings are saved.
    PostMessage(WM_CLOSE, 0, 0);
    return 0;
}

namespace {

// What the start-up check's thread brings back.
struct UpdateCheckReply {
    // Starts as a failure, so a reply counts as fetched only once GetUrl's own result has been
    // stored in it.
    DWORD fetched = CTearSession::TEAR_FAILED;
    std::string page;
};

} // namespace

void CMainFrame::StartUpdateCheck() {
    CVGUI_DEBUG(2) << "Asking the maker's site for program updates in the background.\n";
    const std::string store = CCvWebApp::GetStoreBaseUrl();
    CCvWebApp::SetStorePlainBaseUrl(store);
    // Ends an earlier check before a new one starts: destroying its jthread requests a stop and
    // waits for the thread to finish.
    m_updateCheck.reset();
    auto job = std::make_unique<DigestJob>();
    // The pointer stays good after the job is moved into m_updateCheck, because moving a
    // unique_ptr leaves the object where it is on the heap.
    std::atomic<bool> *done = &job->done;
    job->thread = std::jthread(
        [frame = GetSafeHwnd(), address = cvplat::Utf8ToUtf16(store + kVersionPage), done](std::stop_token stop) {
            auto reply = std::make_unique<UpdateCheckReply>();
            char *buffer = nullptr;
            DWORD length = 0;
            DWORD capacity = 0;
            // No window here: a password request goes back to the GUI thread, which asks the user.
            CTearSession session;
            session.RunOnWorkerThread(stop);
            reply->fetched = session.GetUrl(address.c_str(), 1, kNoCacheWrite, &buffer, &length, &capacity);
            // Copied by length, so the text needs no closing zero. On failure the page stays
            // empty, which OnUpdateCheckDone also treats as a failed check.
            if (reply->fetched == CTearSession::TEAR_OK && buffer)
                reply->page.assign(buffer, length);
            void *block = buffer;
            CvMarkup_Free(&block);
            // After a stop request nobody is waiting for the answer: the reply is not posted and
            // is freed when the lambda ends.
            if (!stop.stop_requested())
                cvplat::PostPayload(frame, WM_UPDATE_CHECK_DONE, std::move(reply));
            *done = true;
        });
    m_updateCheck = std::move(job);
}

LRESULT CMainFrame::OnUpdateCheckDone(WPARAM wParam, LPARAM) {
    // Takes ownership of the posted reply, so it is freed on every return below.
    const std::unique_ptr<UpdateCheckReply> reply = cvplat::TakePayload<UpdateCheckReply>(wParam);
    // The thread has posted its last word: it ends at once.
    m_updateCheck.reset();
    if (!reply)
        return 0;
    // The worker can't ask for a password, so the whole check is run again here on the GUI thread,
    // still quiet, and this reply's page is not used.
    if (reply->fetched == CTearSession::TEAR_NEEDS_CREDENTIALS) {
        CheckForUpdates(TRUE);
        return 0;
    }
    if (reply->fetched != CTearSession::TEAR_OK || reply->page.empty() || !CCvWebUser::GetInstance()) {
        ShowUpdateNotice(TRUE, Help(kBadVersion), kSystemErrorTitle);
        return 0;
    }
    ActOnVersionPage(TRUE, reply->page);
    return 0;
}
