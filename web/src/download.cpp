// Store page fetch and file download of the user object.
#include "internal.h"

#include "cvplatform/file_replace.h"
#include "cvplatform/messages.h"

#include <curl/curl.h>

namespace {

// Total posted when libcurl reports no positive content length. Once more bytes than this have
// arrived, the posted total follows the byte count instead.
constexpr std::uint32_t kUnknownTotal = 6291456;
// Downloads stream to their file, so their limit is far above the in-memory reply limit; it keeps the
// 32-bit byte count from wrapping.
constexpr std::uint64_t kDownloadLimit = 2ull << 30;

// The output record of a download: the bytes go to a temporary file beside the target, which replaces
// the target only when the whole file arrived and is no error reply.
struct DownloadOut : _curl_out_t {
    // Borrowed: the writer is a local of DownloadFile, which stays on the stack until the transfer
    // has returned.
    cvplat::ReplacingFileWriter *file = nullptr;
};

// Takes one block of the reply. Returning 0 for a block that holds bytes tells libcurl to stop the
// transfer; outcomes that need more detail go into config.replyResult, which DownloadFile reads
// afterwards.
std::size_t WriteDownload(char *data, std::size_t size, std::size_t count, void *outRecord) {
    auto *out = static_cast<DownloadOut *>(outRecord);
    _curl_config_t &config = *out->config;
    const std::size_t n = size * count;
    if (config.abort)
        return 0;

    // CVWEB_ERR_NO_REPLY is set before the transfer and replaced here, so this scan runs for the
    // first block only. A reply without a block keeps that code and so fails.
    if (config.replyResult == CVWEB_ERR_NO_REPLY) {
        config.replyResult = CVWEB_OK;
        const cvweb::ReplyText block(std::string_view(data, n));
        for (std::size_t pos = 0; pos < block.Size(); ++pos) {
            // An error found here does not stop the transfer. The bytes still go to the temporary
            // file, and the result left behind keeps DownloadFile from committing it.
            if (block.At(pos, "<error>") || block.At(pos, "<CVERROR"))
                config.replyResult =
                    block.At(pos + 7, "File not found") ? CVWEB_ERR_XML_FILE_NOT_FOUND : CVWEB_ERR_UNKNOWN_MESSAGE;
        }
    }

    // The sum is made in 64 bits and checked before the count grows. A total of exactly 2147483648
    // bytes is accepted, one more is refused.
    if (config.replyLength + std::uint64_t{n} > kDownloadLimit) {
        config.replyResult = CVWEB_ERR_REPLY_TOO_LARGE;
        return 0;
    }
    // Taken before the count grows, so the first progress message reports 0 bytes.
    const bool first = config.replyLength == 0;
    config.replyLength += static_cast<std::uint32_t>(n);
    if (config.progress) {
        // For a download, replyCapacity holds the expected total. Zero means not asked yet, so
        // libcurl is queried once.
        if (config.replyCapacity == 0) {
            curl_off_t length = 0;
            const CURLcode code =
                curl_easy_getinfo(static_cast<CURL *>(config.transfer), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            config.replyCapacity =
                (code == CURLE_OK && length > 0) ? static_cast<std::uint32_t>(length) : kUnknownTotal;
        }
        // Keeps the total from falling below the bytes received: with an unknown length and
        // 7000000 bytes in, both values are 7000000.
        const std::uint32_t total =
            config.replyCapacity < config.replyLength ? config.replyLength : config.replyCapacity;
        config.progress->PostProgress(CVWEB_WM_DOWNLOAD_PROGRESS, first ? 0 : config.replyLength, total);
    }

    std::error_code ec;
    if (!out->file->Write(data, n, ec))
        config.replyResult = CVWEB_ERR_WRITE;
    return n;
}

} // namespace

// Posting only queues the message, so the transfer does not wait for the receiving thread to
// handle it.
void CCvWebThreadProgress::PostProgress(UINT message, WPARAM wParam, LPARAM lParam) {
    PostThreadMessageW(m_threadId, message, wParam, lParam);
}

// The result is cleared first, so a failed call leaves it empty. A nonzero plain skips the store
// session and uses the plain base address.
CVWEB_ERR_T CCvWebUser::GetPage(const std::string &page, std::string &result, int plain) {
    result.clear();
    cvweb::FormBuilder form;
    if (!plain) {
        const CVWEB_ERR_T code = StartSession(CVWEB_SESSION_STORE);
        if (code != CVWEB_OK)
            return code;
        if (!m_storeSid.empty())
            form.Add("sid", m_storeSid);
    }
    cvweb::SetFormBody(m_config, form.Text());
    const std::string base = plain ? CCvWebApp::GetStorePlainBaseUrl() : CCvWebApp::GetStoreBaseUrl();
    const CVWEB_ERR_T code = doCurl(base + page, "getpage-curl.html");
    if (code != CVWEB_OK)
        return code;
    // Copies by length, so zero bytes inside the page are kept.
    result.assign(m_config.reply.data(), m_config.replyLength);
    return CVWEB_OK;
}

// The temporary file is opened before any request, so a target that cannot be written costs no
// network traffic.
CVWEB_ERR_T CCvWebUser::DownloadFile(const std::string &fileName, const std::string &localPath,
                                     CCvWebProgressSink *progress, int plain) {
    cvplat::ReplacingFileWriter file(localPath);
    std::error_code ec;
    if (!file.Open(ec))
        return CVWEB_ERR_FILE_CREATE;

    cvweb::FormBuilder form;
    form.Add("file", fileName);
    if (!plain) {
        const CVWEB_ERR_T code = StartSession(CVWEB_SESSION_STORE);
        if (code != CVWEB_OK)
            return code;
        if (!m_storeSid.empty())
            form.Add("sid", m_storeSid);
    }
    cvweb::SetFormBody(m_config, form.Text());
    m_config.secrets = {m_storeSid};
    m_config.progress = progress;
    // m_config is shared with the other requests of this object. WriteDownload reads zero in these
    // fields as "first block" and "total not asked yet", and a leftover abort would end the
    // transfer at once.
    m_config.replyLength = 0;
    m_config.replyCapacity = 0;
    m_config.abort = false;

    DownloadOut out;
    out.config = &m_config;
    out.writer = WriteDownload;
    out.file = &file;
    _curl_in_t in;
    m_config.replyResult = CVWEB_ERR_NO_REPLY;
    const std::string base = plain ? CCvWebApp::GetStorePlainBaseUrl() : CCvWebApp::GetStoreBaseUrl();
    const CVWEB_ERR_T transfer = CCvWebApp::doCurl(base + "activate/download.php", m_config, out, in);
    // A reply over the limit also makes the transfer fail, because WriteDownload returned 0; the
    // more exact code is kept then. Otherwise a transfer failure wins, and after a good transfer
    // the callback's result decides.
    CVWEB_ERR_T code =
        transfer != CVWEB_OK && m_config.replyResult != CVWEB_ERR_REPLY_TOO_LARGE ? transfer : m_config.replyResult;
    // Only a whole, good download takes the file's name; the temporary file goes otherwise.
    if (code != CVWEB_OK || !file.Commit(ec)) {
        file.Abandon();
        if (code == CVWEB_OK)
            code = CVWEB_ERR_WRITE;
    }
    // The sink belongs to the caller, so the shared configuration must not keep pointing to it
    // after the return.
    m_config.progress = nullptr;
    if (!plain)
        OsCommLogout();
    return code;
}
