// What the request classes share inside the library.
#pragma once

#include "cvweb/cvweb.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cvweb {

// The one bounded reader over reply bytes: every search and read stays inside the reply length.
class ReplyText {
public:
    explicit ReplyText(std::string_view bytes) : bytes_(bytes) {}
    static ReplyText Of(const _curl_config_t &config) {
        return ReplyText(std::string_view(config.reply.data(), config.replyLength));
    }

    std::size_t Size() const { return bytes_.size(); }
    std::string_view All() const { return bytes_; }
    bool At(std::size_t pos, std::string_view tag) const {
        return pos <= bytes_.size() && bytes_.substr(pos).starts_with(tag);
    }
    // Position of the next occurrence at or after `from`, or npos.
    std::size_t Find(std::string_view tag, std::size_t from) const {
        return from > bytes_.size() ? npos : bytes_.find(tag, from);
    }
    std::size_t FindChar(char c, std::size_t from) const { return from >= bytes_.size() ? npos : bytes_.find(c, from); }
    // Bytes [from, to); empty when the range is not inside the reply.
    std::string_view Slice(std::size_t from, std::size_t to) const {
        if (from > to || to > bytes_.size())
            return {};
        return bytes_.substr(from, to - from);
    }
    // Decimal integer at `pos` up to the first non-digit (an optional minus sign first), 0 when none.
    std::int64_t Number(std::size_t pos) const;

    static constexpr std::size_t npos = std::string_view::npos;

private:
    std::string_view bytes_;
};

// Error elements of the services (mode 1 at "<CVERROR ", mode 2 at "<error>").
CVWEB_ERR_T FindServerError(const ReplyText &reply, std::size_t pos, int mode);
// When an error element starts at `pos`, its code; else nothing.
std::optional<CVWEB_ERR_T> ErrorAt(const ReplyText &reply, std::size_t pos);
// The error scan with one success element: 0 at the element, an error element's code, else 0x80000802.
CVWEB_ERR_T ScanForSuccess(const ReplyText &reply, std::string_view successTag);
CVWEB_ERR_T MapTransportResult(int curlCode);

// Form bodies: every value is percent-encoded, names are our own constant texts.
class FormBuilder {
public:
    FormBuilder &Add(std::string_view name, std::string_view value);
    FormBuilder &Add(std::string_view name, std::int64_t value);
    const std::string &Text() const { return text_; }

private:
    std::string text_;
};
std::string PercentEncode(std::string_view value);

// Runs one ordinary request through the record: presets the reply, performs the transfer, writes the
// redacted reply log and returns the transfer code or the reply result.
CVWEB_ERR_T RunRequest(_curl_config_t &config, const std::string &url, const char *logName);
// Sets a form post body / a multipart body on the record.
void SetFormBody(_curl_config_t &config, std::string body);
void SetMultipartBody(_curl_config_t &config, std::vector<CvWebFormPart> parts);
CvWebFormPart ValuePart(std::string name, std::string value);
CvWebFormPart FilePart(std::string name, std::string path);

// Writes `bytes` to the reply log `logName` in the log root, mode 0600, with every secret of the record
// and every <SID> element's content masked.
void WriteReplyLog(const _curl_config_t &config, const char *logName, std::string_view bytes);
std::string Redact(std::string_view bytes, const std::vector<std::string> &secrets);
// Opens a file under the log root for writing with mode 0600, truncated.
std::FILE *OpenPrivateLog(const char *name);

// A relative path chosen by the server, accepted only when it stays inside the target folder: not
// absolute, no "..", no backslash, no NUL, not empty.
bool IsConfinedRelativePath(std::string_view path);

// Narrow <-> wide with the system's multibyte form (UTF-8 here).
std::string Narrow(const std::u16string &text);
std::u16string Widen(std::string_view text);

} // namespace cvweb
