// Search-info exchange: uploading a component's search-info file and fetching what changed since a date
// (archives of compressed pictures and single compressed pictures) into a local folder.
#include "xml_request.h"

#include "cvplatform/file_replace.h"

#include <zlib.h>

#include <filesystem>
#include <system_error>

using cvweb::ReplyText;

namespace {

// Largest size of one inflated file. Exactly 65536 bytes still fit; one byte more makes uncompress
// fail, and nothing is written.
constexpr std::size_t kMaxFileSize = 65536;

// Creates the folders between `folder` (which must exist) and the file at folder "/" relative.
void MakeFolders(const std::string &folder, std::string_view relative) {
    // For "a/b/c.png" this creates folder/a and then folder/a/b; the part behind the last slash is
    // the file and is left alone.
    std::size_t slash = relative.find('/');
    while (slash != std::string_view::npos) {
        // The error is dropped on purpose of the later write: a folder that exists already is no
        // error, and one that could not be made shows when the file itself cannot be written.
        std::error_code ec;
        std::filesystem::create_directory(folder + "/" + std::string(relative.substr(0, slash)), ec);
        slash = relative.find('/', slash + 1);
    }
}

// Inflates one zlib stream into folder "/" relative; the relative path comes from the server and must
// stay inside the folder.
CVWEB_ERR_T UncompressToFile(const std::string &folder, std::string_view relative, std::string_view data) {
    // Checked before anything else, so a refused path creates neither a folder nor a file.
    if (!cvweb::IsConfinedRelativePath(relative))
        return CVWEB_ERR_FILE_CREATE;
    std::vector<Bytef> buffer;
    try {
        buffer.resize(kMaxFileSize);
    } catch (const std::bad_alloc &) {
        return CVWEB_ERR_NO_MEMORY;
    }
    // Goes in as the capacity of the buffer and comes back as the number of bytes inflated, which
    // is the length written below.
    uLongf produced = buffer.size();
    const int code = uncompress(buffer.data(), &produced, reinterpret_cast<const Bytef *>(data.data()), data.size());
    if (code == Z_MEM_ERROR)
        return CVWEB_ERR_NO_MEMORY;
    // Damaged, cut short, or larger than one file may be: nothing is written.
    if (code != Z_OK)
        return CVWEB_ERR_DATA_DAMAGED;
    // Folders are made only once the data has inflated, so damaged data leaves no empty folders
    // behind.
    MakeFolders(folder, relative);
    std::error_code ec;
    const std::string_view bytes(reinterpret_cast<const char *>(buffer.data()), produced);
    if (!cvplat::ReplaceFileContents(folder + "/" + std::string(relative), bytes, ec))
        return CVWEB_ERR_FILE_CREATE;
    return CVWEB_OK;
}

// The quoted value of `attribute` at or after `from`: the character behind "=" is the quote.
std::optional<std::string> QuotedValue(const std::string &text, std::string_view attribute, std::size_t from) {
    // An absent attribute gives nothing, while one that ends the text gives an empty string, so
    // callers can tell the two apart.
    const std::size_t at = text.find(attribute, from);
    if (at == std::string::npos)
        return std::nullopt;
    const std::size_t quotePos = at + attribute.size();
    if (quotePos >= text.size())
        return std::string();
    // The quote character is taken from the text, so single and double quotes both work. For
    // to='x1' the quote is at 3, the closing one at 6 and the value is "x1". Without a closing
    // quote the value runs to the end of the text.
    const std::size_t end = text.find(text[quotePos], quotePos + 1);
    return text.substr(quotePos + 1, end == std::string::npos ? std::string::npos : end - quotePos - 1);
}

// The extra 1 steps over the opening quote: in gzars="12" the name with "=" is 6 characters, so
// reading starts at offset 7 and gives 12. A missing attribute gives 0, and ChildNames then
// returns no names.
std::int64_t QuotedNumber(const std::string &text, std::string_view attribute, std::size_t from) {
    const std::size_t at = text.find(attribute, from);
    if (at == std::string::npos)
        return 0;
    return ReplyText(text).Number(at + attribute.size() + 1);
}

// Names of the children `tag` of the answer, at most `count`: the text from the next ">" to the next "<".
std::vector<std::string> ChildNames(const std::string &answer, std::string_view tag, std::int64_t count) {
    std::vector<std::string> names;
    std::size_t pos = 0;
    // The count comes from the server and is only an upper limit: the loop also ends at the first
    // missing tag or bracket, keeping the names found so far.
    for (std::int64_t i = 0; i < count; ++i) {
        const std::size_t at = answer.find(tag, pos);
        if (at == std::string::npos)
            break;
        const std::size_t open = answer.find('>', at);
        if (open == std::string::npos)
            break;
        const std::size_t close = answer.find('<', open + 1);
        if (close == std::string::npos)
            break;
        names.push_back(answer.substr(open + 1, close - open - 1));
        // The next search starts behind this name, so the same child is not found twice.
        pos = close;
    }
    return names;
}

} // namespace

CVWEB_ERR_T CCvWebXml::SearchInfoUpload(std::string filePath) {
    if (m_prefix.empty())
        return CVWEB_ERR_BAD_ARGS;
    // Of the two body callbacks, the form one is null and the multipart one is filled, because a
    // file is sent; the queries below do the reverse. The callbacks capture by reference, so the
    // request must finish before this function returns.
    Request request{"cvxml/search_info_upload.php", "search_info_upload-curl.html", nullptr,
                    [&](std::vector<CvWebFormPart> &parts) -> CVWEB_ERR_T {
                        parts.push_back(cvweb::FilePart("fileupload", filePath));
                        if (!m_publisher.empty())
                            parts.push_back(cvweb::ValuePart("publisher", m_publisher));
                        parts.push_back(cvweb::ValuePart("prefix", m_prefix));
                        if (m_type == XML_TYPE_LANGUAGE_PACK)
                            parts.push_back(cvweb::ValuePart("cvlang", LanguageOrDefault()));
                        parts.push_back(cvweb::ValuePart("major", std::to_string(m_major)));
                        // A minor version of 0 or less is left out of the upload, whereas the
                        // major version is sent whatever its value.
                        if (m_minor > 0)
                            parts.push_back(cvweb::ValuePart("minor", std::to_string(m_minor)));
                        parts.push_back(cvweb::ValuePart("type", CvWebXmlTypeName(m_type)));
                        return CVWEB_OK;
                    },
                    [](const ReplyText &reply) { return cvweb::ScanForSuccess(reply, "<success>"); }};
    return Send(request);
}

// Hands back the whole <search_info_query> element, tags included, for SearchInfoUpdate to take
// apart. The answer is emptied first, so nothing from an earlier query survives a failure.
CVWEB_ERR_T CCvWebXml::SearchInfoQuery(std::string date, std::string &answer) {
    answer.clear();
    Request request{"cvxml/search_info_query.php", "search_info_query-curl.html",
                    [&](std::string &body) {
                        body = cvweb::FormBuilder().Add("datetime", date).Text();
                        return CVWEB_OK;
                    },
                    nullptr,
                    [&](const ReplyText &reply) -> CVWEB_ERR_T {
                        for (std::size_t pos = 0; pos < reply.Size(); ++pos) {
                            if (reply.At(pos, "<search_info_query")) {
                                constexpr std::string_view close = "</search_info_query>";
                                const std::size_t end = reply.Find(close, pos);
                                // An opening tag without its closing tag means a cut reply, so no
                                // partial answer is passed on.
                                if (end == ReplyText::npos)
                                    return CVWEB_ERR_NO_RESULT;
                                answer = reply.Slice(pos, end + close.size());
                                return CVWEB_OK;
                            }
                            if (auto error = cvweb::ErrorAt(reply, pos))
                                return *error;
                        }
                        return CVWEB_ERR_NO_RESULT;
                    }};
    return RunWithRetry(request);
}

// The date is both input and output: it says from when changes are wanted, and moves on only when
// every listed file was loaded.
CVWEB_ERR_T CCvWebXml::SearchInfoUpdate(std::string folder, std::string &date) {
    std::string answer;
    const CVWEB_ERR_T code = SearchInfoQuery(date, answer);
    if (code != CVWEB_OK)
        return code;
    const std::size_t start = answer.find("<search_info_query");
    if (start == std::string::npos)
        return CVWEB_ERR_NO_SEARCH_INFO;

    const std::string newDate = QuotedValue(answer, "to=", start).value_or("");
    const std::int64_t archives = QuotedNumber(answer, "gzars=", start);
    const std::int64_t images = QuotedNumber(answer, "images=", start);

    // A failed archive or picture is passed over, but then the date stays where it was, so that the
    // next update asks for the missing files again.
    bool complete = true;
    // The &= still evaluates its right side when complete is already false, so one failure does
    // not stop the remaining downloads; a short-circuiting && would skip them.
    for (const std::string &name : ChildNames(answer, "<search_info_gzar ", archives))
        complete &= SearchInfoLoadGzar(folder, name) == CVWEB_OK;
    for (const std::string &name : ChildNames(answer, "<search_info_image ", images))
        complete &= SearchInfoLoadImage(folder, name) == CVWEB_OK;
    if (complete)
        date = newDate;
    // Failed files do not change this result; the caller can only notice them by the date staying
    // as it was.
    return CVWEB_OK;
}

CVWEB_ERR_T CCvWebXml::SearchInfoLoadGzar(const std::string &folder, const std::string &name) {
    Request request{"cvxml/search_info_download.php", "search_info_gzar_load-curl.html",
                    [&](std::string &body) {
                        body = cvweb::FormBuilder().Add("mode", "gzar").Add("gzar", name).Text();
                        return CVWEB_OK;
                    },
                    nullptr,
                    [&](const ReplyText &) {
                        std::int32_t count = 0;
                        return SearchInfoLoadGzarResponse(folder, count);
                    }};
    return RunWithRetry(request);
}

// Unpacks the reply still held in m_config. The count is the number the header announces, set
// before any entry is unpacked, so after an error it is not the number of files written.
CVWEB_ERR_T CCvWebXml::SearchInfoLoadGzarResponse(const std::string &folder, std::int32_t &count) {
    const ReplyText reply = ReplyText::Of(m_config);
    std::size_t header = ReplyText::npos;
    // Error elements are looked for only up to the header; what follows holds compressed data and
    // is not searched for them.
    for (std::size_t pos = 0; pos < reply.Size() && header == ReplyText::npos; ++pos) {
        if (reply.At(pos, "<gzar_header "))
            header = pos;
        else if (auto error = cvweb::ErrorAt(reply, pos))
            return *error;
    }
    if (header == ReplyText::npos)
        return CVWEB_ERR_NO_RESULT;
    const std::size_t countAt = reply.Find("images=", header);
    if (countAt == ReplyText::npos)
        return CVWEB_ERR_NO_RESULT;
    // The 8 covers "images=" and the opening quote, so images="3" gives 3.
    count = static_cast<std::int32_t>(reply.Number(countAt + 8));

    std::size_t cursor = countAt;
    // The announced count must be met: a header that promises 3 entries with only 2 present ends
    // in CVWEB_ERR_GZAR_TRUNCATED after both were written.
    for (std::int32_t i = 0; i < count; ++i) {
        const std::size_t entry = reply.Find("<gzar_image ", cursor);
        if (entry == ReplyText::npos)
            return CVWEB_ERR_GZAR_TRUNCATED;
        // The 12 passes over "<gzar_image ". The first "p" behind it must begin "path=", so an
        // earlier attribute containing that letter makes the entry fail.
        const std::size_t p = reply.FindChar('p', entry + 12);
        if (p == ReplyText::npos || !reply.At(p, "path="))
            return CVWEB_ERR_GZAR_NO_PATH;
        const std::size_t quote = p + 5;
        if (quote >= reply.Size())
            return CVWEB_ERR_GZAR_TRUNCATED;
        const std::size_t closing = reply.FindChar(reply.All()[quote], quote + 1);
        if (closing == ReplyText::npos)
            return CVWEB_ERR_GZAR_TRUNCATED;
        const std::size_t dataStart = reply.FindChar('>', closing + 1);
        if (dataStart == ReplyText::npos)
            return CVWEB_ERR_GZAR_TRUNCATED;
        const std::size_t dataEnd = reply.Find("</gzar_image>", dataStart + 1);
        if (dataEnd == ReplyText::npos)
            return CVWEB_ERR_GZAR_TRUNCATED;
        // The first bad entry ends the archive, and files already written stay. SearchInfoUpdate
        // then keeps its old date, so a later update asks for the archive again.
        const CVWEB_ERR_T code =
            UncompressToFile(folder, reply.Slice(quote + 1, closing), reply.Slice(dataStart + 1, dataEnd));
        if (code != CVWEB_OK)
            return code;
        // Continuing at the closing tag keeps the search for the next entry out of the compressed
        // bytes just handled.
        cursor = dataEnd;
    }
    return CVWEB_OK;
}

CVWEB_ERR_T CCvWebXml::SearchInfoLoadImage(const std::string &folder, const std::string &name) {
    // The name is also the target path, so it is checked before the request; a refused name costs
    // no transfer.
    if (!cvweb::IsConfinedRelativePath(name))
        return CVWEB_ERR_FILE_CREATE;
    // The whole reply is taken as one zlib stream, without the header and entry tags an archive
    // has.
    Request request{"cvxml/search_info_download.php", "search_info_image_load-curl.html",
                    [&](std::string &body) {
                        body = cvweb::FormBuilder().Add("mode", "image").Add("image", name).Text();
                        return CVWEB_OK;
                    },
                    nullptr, [&](const ReplyText &reply) { return UncompressToFile(folder, name, reply.All()); }};
    return RunWithRetry(request);
}
