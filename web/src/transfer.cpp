// The transfer layer: one HTTP(S) transfer per request through libcurl's easy interface, the reply
// collected in the request object's record.
#include "internal.h"

#include "cvplatform/utf.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace cvweb {

namespace {

constexpr std::uint32_t kReplyStep = 32768;
constexpr std::uint32_t kDefaultReplyLimit = 16u << 20;
constexpr int kMaxRedirects = 5;

std::uint32_t g_replyLimit = kDefaultReplyLimit;
// Set by the program's settings on the GUI thread while transfers may run on workers.
std::mutex g_timeLimitsLock;
CCvWebApp::TransferTimeLimits g_timeLimits;

// Library-wide transfer state, from the first transfer's configuration to the end of the process. It is
// started there rather than when the library loads, so that loading CvWeb runs no code of libcurl's.
struct TransferLibrary {
    TransferLibrary() { initialised = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK; }
    ~TransferLibrary() {
        if (initialised)
            curl_global_cleanup();
    }
    TransferLibrary(const TransferLibrary &) = delete;
    TransferLibrary &operator=(const TransferLibrary &) = delete;
    bool initialised = false;
};

// Starts libcurl once, on the first call from any thread.
void StartTransfers() {
    static TransferLibrary library;
}

// Configured service addresses; the defaults name the maker's services and are replaced by the
// program's settings (and by tests).
std::string g_forumBase = "https://forum.corvane.example/forum/";
std::string g_storeBase = "https://store.corvane.example/";
std::string g_storePlainBase = "http://store.corvane.example/";
std::string g_webSite = "https://www.corvane.example/";
std::string g_supportAddress = "support@corvane.example";

std::string WithSlash(std::string url) {
    if (url.empty() || url.back() != '/')
        url += '/';
    return url;
}

std::string Env(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

std::size_t WriteReply(char *data, std::size_t size, std::size_t count, void *outRecord) {
    auto *out = static_cast<_curl_out_t *>(outRecord);
    _curl_config_t &config = *out->config;
    const std::size_t n = size * count;
    config.replyResult = 0;
    const std::uint64_t needed = std::uint64_t(config.replyLength) + n;
    // curl hands over decoded bytes, so a compressed reply counts at its decoded size.
    if (needed > g_replyLimit) {
        config.replyResult = CVWEB_ERR_REPLY_TOO_LARGE;
        return 0;
    }
    // The buffer's own size is the capacity: a download leaves its expected total in replyCapacity.
    if (needed >= config.reply.size()) {
        // Doubling keeps the copying of a growing reply linear.
        const std::uint64_t grown = std::max<std::uint64_t>(config.reply.size() * 2, kReplyStep);
        // The buffer always keeps a spare byte behind the reply.
        const std::uint64_t capacity = grown > needed ? grown : needed + 1;
        try {
            config.reply.resize(capacity);
        } catch (const std::bad_alloc &) {
            config.replyResult = CVWEB_ERR_NO_MEMORY;
            return 0;
        }
        config.replyCapacity = static_cast<std::uint32_t>(capacity);
    }
    std::memcpy(config.reply.data() + config.replyLength, data, n);
    config.replyLength += static_cast<std::uint32_t>(n);
    config.reply[config.replyLength] = 0;
    return n;
}

// The redirect state of one transfer: bodies of redirect replies never reach the request's writer.
struct RedirectAwareOut {
    CURL *handle = nullptr;
    _curl_out_t *out = nullptr;
};

bool IsRedirect(CURL *handle) {
    long status = 0;
    char *location = nullptr;
    return curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status >= 300 && status < 400 &&
           curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location;
}

std::size_t WriteUnlessRedirect(char *data, std::size_t size, std::size_t count, void *record) {
    auto *state = static_cast<RedirectAwareOut *>(record);
    if (IsRedirect(state->handle))
        return size * count;
    return state->out->writer(data, size, count, state->out);
}

// Scheme, host and port of a URL as curl reads them; empty when it cannot be parsed.
std::string Origin(const char *url) {
    CURLU *parsed = curl_url();
    std::string origin;
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    if (parsed && curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        origin = std::string(scheme) + "://" + host + ":" + port;
        for (char &c : origin)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    return origin;
}

bool SameHostHttps(const std::string &from, const char *to) {
    const std::string target = Origin(to);
    return target.starts_with("https://") && target == Origin(from.c_str());
}

// A request whose URL or body holds one of the record's secrets (password, PIN, session id).
bool CarriesSecret(const _curl_config_t &config, const std::string &url) {
    for (const std::string &secret : config.secrets) {
        if (secret.empty())
            continue;
        const std::string encoded = PercentEncode(secret);
        const auto holds = [&](std::string_view text) {
            return text.find(secret) != std::string_view::npos || text.find(encoded) != std::string_view::npos;
        };
        if (holds(url) || holds(config.postText))
            return true;
        for (const CvWebFormPart &part : config.parts)
            if (part.kind != CvWebFormPart::File && holds(part.data))
                return true;
    }
    return false;
}

struct MimeDeleter {
    void operator()(curl_mime *mime) const { curl_mime_free(mime); }
};

// Builds the multipart body of the record on the transfer's handle.
CURLcode BuildMime(CURL *handle, const _curl_config_t &config, std::unique_ptr<curl_mime, MimeDeleter> &mime) {
    mime.reset(curl_mime_init(handle));
    if (!mime)
        return CURLE_OUT_OF_MEMORY;
    for (const CvWebFormPart &part : config.parts) {
        curl_mimepart *field = curl_mime_addpart(mime.get());
        if (!field)
            return CURLE_OUT_OF_MEMORY;
        CURLcode code = curl_mime_name(field, part.name.c_str());
        if (code == CURLE_OK) {
            if (part.kind == CvWebFormPart::File)
                code = curl_mime_filedata(field, part.data.c_str());
            else
                code = curl_mime_data(field, part.data.data(), part.data.size());
        }
        if (code == CURLE_OK && !part.contentType.empty())
            code = curl_mime_type(field, part.contentType.c_str());
        if (code != CURLE_OK)
            return code;
    }
    return CURLE_OK;
}

} // namespace

std::string PercentEncode(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

FormBuilder &FormBuilder::Add(std::string_view name, std::string_view value) {
    if (!text_.empty())
        text_ += '&';
    text_ += name;
    text_ += '=';
    text_ += PercentEncode(value);
    return *this;
}

FormBuilder &FormBuilder::Add(std::string_view name, std::int64_t value) {
    return Add(name, std::to_string(value));
}

void SetFormBody(_curl_config_t &config, std::string body) {
    config.requestKind = 4;
    config.postText = std::move(body);
    config.hasPostText = true;
    config.parts.clear();
}

void SetMultipartBody(_curl_config_t &config, std::vector<CvWebFormPart> parts) {
    config.requestKind = 3;
    config.parts = std::move(parts);
    config.postText.clear();
    config.hasPostText = false;
}

CvWebFormPart ValuePart(std::string name, std::string value) {
    return CvWebFormPart{CvWebFormPart::Value, std::move(name), std::move(value), {}};
}

CvWebFormPart FilePart(std::string name, std::string path) {
    return CvWebFormPart{CvWebFormPart::File, std::move(name), std::move(path), "application/octet-stream"};
}

CVWEB_ERR_T RunRequest(_curl_config_t &config, const std::string &url, const char *logName) {
    config.replyResult = CVWEB_ERR_NO_REPLY;
    config.replyLength = 0;
    config.replyCapacity = static_cast<std::uint32_t>(config.reply.size());
    _curl_out_t out;
    out.config = &config;
    out.writer = WriteReply;
    _curl_in_t in;
    const CVWEB_ERR_T code = CCvWebApp::doCurl(url, config, out, in);
    if (config.reply.empty())
        config.reply.assign(1, 0);
    config.reply[config.replyLength] = 0;
    WriteReplyLog(config, logName, std::string_view(config.reply.data(), config.replyLength));
    // The writer's own refusal says more than the transfer's write error it causes.
    if (config.replyResult == CVWEB_ERR_REPLY_TOO_LARGE)
        return CVWEB_ERR_REPLY_TOO_LARGE;
    return code != 0 ? code : config.replyResult;
}

std::string Narrow(const std::u16string &text) {
    return cvplat::Utf16ToUtf8(text);
}
std::u16string Widen(std::string_view text) {
    return cvplat::Utf8ToUtf16(text);
}

} // namespace cvweb

CCvWebProgressSink::~CCvWebProgressSink() = default;

void CCvWebApp::SetForumBaseUrl(const std::string &url) {
    cvweb::g_forumBase = cvweb::WithSlash(url);
}
void CCvWebApp::SetStoreBaseUrl(const std::string &url) {
    cvweb::g_storeBase = cvweb::WithSlash(url);
}
void CCvWebApp::SetStorePlainBaseUrl(const std::string &url) {
    cvweb::g_storePlainBase = cvweb::WithSlash(url);
}
std::string CCvWebApp::GetForumBaseUrl() {
    return cvweb::g_forumBase;
}
std::string CCvWebApp::GetStoreBaseUrl() {
    return cvweb::g_storeBase;
}
std::string CCvWebApp::GetStorePlainBaseUrl() {
    return cvweb::g_storePlainBase;
}
void CCvWebApp::SetWebSiteUrl(const std::string &url) {
    cvweb::g_webSite = cvweb::WithSlash(url);
}
std::string CCvWebApp::GetWebSiteUrl() {
    return cvweb::g_webSite;
}
void CCvWebApp::SetSupportAddress(const std::string &address) {
    cvweb::g_supportAddress = address;
}
std::string CCvWebApp::GetSupportAddress() {
    return cvweb::g_supportAddress;
}
void CCvWebApp::SetReplyLimit(std::uint32_t bytes) {
    cvweb::g_replyLimit = bytes;
}
std::uint32_t CCvWebApp::GetReplyLimit() {
    return cvweb::g_replyLimit;
}

void CCvWebApp::SetTransferTimeLimits(const TransferTimeLimits &limits) {
    std::lock_guard lock(cvweb::g_timeLimitsLock);
    cvweb::g_timeLimits = limits;
}
CCvWebApp::TransferTimeLimits CCvWebApp::GetTransferTimeLimits() {
    std::lock_guard lock(cvweb::g_timeLimitsLock);
    return cvweb::g_timeLimits;
}

void CCvWebApp::InitConfig(_curl_config_t &config) {
    cvweb::StartTransfers();
    config.transfer = nullptr;
    config.replyResult = 0;
    config.flags = CVWEB_FLAG_NO_PROGRESS | CVWEB_FLAG_MUTE;
    config.requestKind = 4;
    config.reply.assign(cvweb::kReplyStep, 0);
    config.replyLength = 0;
    config.replyCapacity = cvweb::kReplyStep;
    config.parts.clear();
    config.postText.clear();
    config.hasPostText = false;
    config.acceptEncodings = true;
    config.localPort = 0;
    config.localPortRange = 0;
    config.progress = nullptr;
    config.abort = false;
    config.secrets.clear();
    std::snprintf(config.userAgent, sizeof config.userAgent, "%s/%s (%s) %s", "Corvane", "9.9.9", "i386-pc-win32",
                  "cv_version_details");
    // The peer is always verified: against the bundle or folder the environment names, else the
    // system's own trust store. No bundle is looked for in the current folder or on the PATH.
    config.caBundle = cvweb::Env("CURL_CA_BUNDLE");
    config.caFolder.clear();
    if (config.caBundle.empty()) {
        config.caFolder = cvweb::Env("SSL_CERT_DIR");
        if (config.caFolder.empty())
            config.caBundle = cvweb::Env("SSL_CERT_FILE");
    }
    if (config.errorStream)
        std::fclose(config.errorStream);
    config.errorStream = cvweb::OpenPrivateLog("error-curl.html");
}

void CCvWebApp::FreeConfig(_curl_config_t &config) {
    std::vector<char>().swap(config.reply);
    config.replyLength = 0;
    config.replyCapacity = 0;
    config.caBundle.clear();
    config.caFolder.clear();
    config.parts.clear();
    config.postText.clear();
    config.secrets.clear();
    if (config.errorStream)
        std::fclose(config.errorStream);
    config.errorStream = nullptr;
}

CVWEB_ERR_T CCvWebApp::doCurl(std::string url, _curl_config_t &config, _curl_out_t &out, _curl_in_t &) {
    cvweb::StartTransfers();
    CURL *handle = curl_easy_init();
    if (!handle)
        return CVWEB_ERR_TRANSPORT_INIT;
    config.transfer = handle;

    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_mime, cvweb::MimeDeleter> mime;
    CURLcode code = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK)
            code = curl_easy_setopt(handle, option, value);
    };
    cvweb::RedirectAwareOut redirectAware{handle, &out};
    set(CURLOPT_WRITEDATA, static_cast<void *>(&redirectAware));
    set(CURLOPT_WRITEFUNCTION, cvweb::WriteUnlessRedirect);
    set(CURLOPT_ERRORBUFFER, errorBuffer);
    set(CURLOPT_NOPROGRESS, 1L);
    // Redirects are followed below, one check per hop, never by curl on its own.
    set(CURLOPT_FOLLOWLOCATION, 0L);
    if (config.requestKind == 3) {
        if (code == CURLE_OK)
            code = cvweb::BuildMime(handle, config, mime);
        set(CURLOPT_MIMEPOST, mime.get());
    } else {
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDS, config.hasPostText ? config.postText.c_str() : "");
        set(CURLOPT_POSTFIELDSIZE, config.hasPostText ? static_cast<long>(config.postText.size()) : 0L);
    }
    set(CURLOPT_USERAGENT, config.userAgent);
    // The limits run on curl's own clock, never on a signal that another thread could take.
    const TransferTimeLimits limits = GetTransferTimeLimits();
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limits.lowSpeedBytes));
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.lowSpeedSeconds));
    set(CURLOPT_TIMEOUT, static_cast<long>(limits.totalSeconds));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!config.caBundle.empty())
        set(CURLOPT_CAINFO, config.caBundle.c_str());
    if (!config.caFolder.empty())
        set(CURLOPT_CAPATH, config.caFolder.c_str());
    if (config.errorStream)
        set(CURLOPT_STDERR, config.errorStream);
    if (config.acceptEncodings)
        set(CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    if (config.localPort != 0) {
        set(CURLOPT_LOCALPORT, static_cast<long>(config.localPort));
        set(CURLOPT_LOCALPORTRANGE, static_cast<long>(config.localPortRange));
    }
    // A request that carries a password, PIN or session id follows no redirect: its body would go
    // wherever the server points. Others follow https redirects to the same host and port only.
    const bool secret = cvweb::CarriesSecret(config, url);
    bool refused = false;
    std::string current = url;
    for (int hop = 0; code == CURLE_OK; ++hop) {
        set(CURLOPT_URL, current.c_str());
        if (code == CURLE_OK)
            code = curl_easy_perform(handle);
        char *location = nullptr;
        if (code != CURLE_OK || !cvweb::IsRedirect(handle) ||
            curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) != CURLE_OK)
            break;
        if (secret || hop == cvweb::kMaxRedirects || !cvweb::SameHostHttps(current, location)) {
            refused = true;
            break;
        }
        current = location;
    }
    // A writer that refuses a block because the user aborted ends the transfer as an abort.
    if (code == CURLE_WRITE_ERROR && config.abort)
        code = CURLE_ABORTED_BY_CALLBACK;
    if (code != CURLE_OK && config.errorStream && errorBuffer[0]) {
        std::fprintf(config.errorStream, "%s\n", errorBuffer);
        std::fflush(config.errorStream);
    }
    mime.reset();
    curl_easy_cleanup(handle);
    config.transfer = nullptr;
    if (refused) {
        if (config.errorStream) {
            std::fprintf(config.errorStream, "redirect refused\n");
            std::fflush(config.errorStream);
        }
        return CVWEB_ERR_REDIRECT_REFUSED;
    }
    return cvweb::MapTransportResult(code);
}
