// CTearSession::GetUrl over libcurl: https only, peers and hosts verified against the certificates the
// web client trusts and within its time limits, one redirect to https at most, one retry with the user's
// credentials on a 401.
#include "vocabweb/tear_session.h"

#include "vocabweb/tear_login_dlg.h"

#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvweb/cvweb.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Fetches a page into a growing heap buffer that is handed back through the caller's pointers.
// GetUrl checks the address, copies the certificate settings and calls Get up to three times with
// the same Transfer: plain, with credentials, and at the redirect's target. During each run
// libcurl calls WriteBody, which passes the body on to Append, and Progress, which watches for a
// stop. The buffer is not reset between runs, which works because runs ending in 401 or a redirect
// write nothing to it.
constexpr char kBufferTag[] = "nrs2";
// The body is appended in pieces of at most this many bytes, so that one growth always makes room.
constexpr std::size_t kPiece = 2046;

// Points at the caller's own variables, so each append and growth shows there at once, even when
// the transfer fails later.
struct Buffer {
    char **data;
    DWORD *length;
    DWORD *capacity;
};

// Adds the bytes behind those already held and keeps a zero byte after them that length does not
// count. False means the reply limit or the memory ran out; pieces appended before that stay in
// the buffer.
bool Append(const Buffer &buffer, const char *bytes, std::size_t count) {
    while (count > 0) {
        const std::size_t n = std::min(count, kPiece);
        if (*buffer.length + n > CCvWebApp::GetReplyLimit())
            return false;
        // The room asked for beyond length is at most 4 * 2046 + 1 = 8185 bytes, less than the
        // 8192 a growth adds at least. With capacity 0 a full piece thus gets a block of 8192
        // bytes and fits.
        if (std::size_t{*buffer.length} + 4 * n + 1 > *buffer.capacity) {
            const std::size_t grown = 2 * std::size_t{*buffer.capacity} + 8192;
            void *block = CvMarkup_CallocN(grown, 1, kBufferTag);
            if (!block)
                return false;
            if (*buffer.data)
                std::memcpy(block, *buffer.data, *buffer.length);
            void *old = *buffer.data;
            // The old block goes back to the CvMarkup allocator, so a buffer passed in by the
            // caller must come from there too.
            CvMarkup_Free(&old);
            *buffer.data = static_cast<char *>(block);
            *buffer.capacity = static_cast<DWORD>(grown);
        }
        std::memcpy(*buffer.data + *buffer.length, bytes, n);
        *buffer.length += static_cast<DWORD>(n);
        (*buffer.data)[*buffer.length] = '\0';
        bytes += n;
        count -= n;
    }
    return true;
}

// State shared by the runs: Get resets status and location, while buffer and stop carry over. The
// handle is valid only until Get returns.
struct Transfer {
    CURL *handle = nullptr;
    Buffer buffer;
    std::stop_token stop;
    long status = 0;
    std::string location;
};

// Only the body of a 200 answer is the page; the bodies of redirects and error pages are dropped.
std::size_t WriteBody(char *data, std::size_t size, std::size_t count, void *user) {
    auto *transfer = static_cast<Transfer *>(user);
    long status = 0;
    curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
    const std::size_t bytes = size * count;
    if (status != 200)
        return bytes;
    // Returning fewer bytes than were given makes libcurl end the transfer with an error, so a
    // failed Append becomes a failed Get.
    return Append(transfer->buffer, data, bytes) ? bytes : 0;
}

// A stop request of the session's thread aborts the transfer.
int Progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer *>(user)->stop.stop_requested() ? 1 : 0;
}

struct CurlDeleter {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
    void operator()(CURLU *url) const { curl_url_cleanup(url); }
};

// The host of an https address; empty for anything else.
std::string HttpsHost(const std::string &address) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    // Without flags an address that lacks a scheme does not parse, so it gives the empty result
    // rather than a guessed scheme.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK)
        return {};
    char *scheme = nullptr;
    char *host = nullptr;
    std::string result;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && std::strcmp(scheme, "https") == 0)
        result = host;
    curl_free(scheme);
    curl_free(host);
    return result;
}

struct Settings {
    std::string caBundle, caFolder;
    std::string user, password; // empty until the server asked and the user answered
};

// One GET; false when the transfer itself failed.
bool Get(const std::string &address, const Settings &settings, Transfer &transfer) {
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle)
        return false;
    // libcurl does not copy this list, so it has to live until the transfer is over.
    std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, "Accept: text"));
    transfer.handle = handle.get();
    transfer.status = 0;
    transfer.location.clear();
    CURLcode code = CURLE_OK;
    // The first option that fails skips all later ones and the transfer itself, so no request goes
    // out half configured. curl_easy_setopt is variadic, hence numbers must be passed as long.
    auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK)
            code = curl_easy_setopt(handle.get(), option, value);
    };
    set(CURLOPT_URL, address.c_str());
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.caBundle.empty())
        set(CURLOPT_CAINFO, settings.caBundle.c_str());
    if (!settings.caFolder.empty())
        set(CURLOPT_CAPATH, settings.caFolder.c_str());
    set(CURLOPT_USERAGENT, "Corvane Pixtrade");
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_CONNECTTIMEOUT, 30L);
    // The web client's limits: a stalled or trickling server ends the request instead of holding it.
    const CCvWebApp::TransferTimeLimits limits = CCvWebApp::GetTransferTimeLimits();
    set(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limits.lowSpeedBytes));
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.lowSpeedSeconds));
    set(CURLOPT_TIMEOUT, static_cast<long>(limits.totalSeconds));
    set(CURLOPT_WRITEFUNCTION, WriteBody);
    set(CURLOPT_WRITEDATA, static_cast<void *>(&transfer));
    // libcurl calls Progress only while NOPROGRESS is 0; without a stop source there is nothing to
    // poll.
    if (transfer.stop.stop_possible()) {
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, Progress);
        set(CURLOPT_XFERINFODATA, static_cast<void *>(&transfer));
    }
    if (!settings.user.empty() || !settings.password.empty()) {
        set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        set(CURLOPT_USERNAME, settings.user.c_str());
        set(CURLOPT_PASSWORD, settings.password.c_str());
    }
    if (code == CURLE_OK)
        code = curl_easy_perform(handle.get());
    if (code != CURLE_OK)
        return false;
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &transfer.status);
    char *location = nullptr;
    // As redirects are not followed, libcurl reports here the absolute address it would have gone
    // to; for other answers location stays empty.
    if (curl_easy_getinfo(handle.get(), CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        transfer.location = location;
    return true;
}

} // namespace

DWORD CTearSession::GetUrl(LPCWSTR url, DWORD, DWORD, char **buffer, DWORD *length, DWORD *capacity) {
    if (!url || !buffer || !length || !capacity)
        return TEAR_NOT_HTTP;
    const std::string address = cvplat::Utf16ToUtf8(url);
    if (HttpsHost(address).empty())
        return TEAR_NOT_HTTP;

    Settings settings;
    {
        // The certificates every request of the web client trusts.
        _curl_config_t config;
        CCvWebApp::InitConfig(config);
        // The paths are copied before FreeConfig because the requests below still need them.
        settings.caBundle = config.caBundle;
        settings.caFolder = config.caFolder;
        CCvWebApp::FreeConfig(config);
    }
    Transfer transfer;
    transfer.buffer = {buffer, length, capacity};
    transfer.stop = m_stop;
    if (!Get(address, settings, transfer))
        return TEAR_FAILED;
    if (transfer.status == 401) {
        if (!m_bAskForCredentials)
            return TEAR_NEEDS_CREDENTIALS;
        if (!AskForCredentials(address, settings.user, settings.password))
            return TEAR_NOT_HTTP;
        if (!Get(address, settings, transfer))
            return TEAR_FAILED;
    }
    if (transfer.status == 301 || transfer.status == 302 || transfer.status == 303) {
        // One redirect, to https only; credentials never travel with it.
        if (transfer.location.empty() || HttpsHost(transfer.location).empty())
            return TEAR_FAILED;
        settings.user.clear();
        settings.password.clear();
        // The copy is needed: Get clears transfer.location before it uses the address, so passing
        // that string itself would request an empty address.
        const std::string target = transfer.location;
        if (!Get(target, settings, transfer))
            return TEAR_FAILED;
    }
    // A second 401, a second redirect or a code such as 404 ends here as TEAR_FAILED.
    return transfer.status == 200 ? TEAR_OK : TEAR_FAILED;
}

// Has to run before GetUrl, which reads both members: from then on a 401 gives
// TEAR_NEEDS_CREDENTIALS instead of opening a dialog, and a stop request aborts the transfer.
void CTearSession::RunOnWorkerThread(std::stop_token stop) {
    m_bAskForCredentials = false;
    m_stop = std::move(stop);
}

// The user sees only the host of the address. On Cancel, user and password stay as they were.
bool CTearSession::AskForCredentials(const std::string &url, std::string &user, std::string &password) {
    CTearLoginDlg dlg(cvplat::Utf8ToUtf16(HttpsHost(url)));
    if (dlg.DoModal() != IDOK)
        return false;
    user = cvplat::Utf16ToUtf8(dlg.m_strUser);
    password = cvplat::Utf16ToUtf8(dlg.m_strPassword);
    return true;
}
