// CHTTPServer: files of the document folder by request path. Outside text picks the file, so the path is
// decoded and checked, and the file is opened below the folder with no link followed: nothing outside the
// folder is ever opened, whatever the request says.
#include "vocabweb/http_server.h"

#include "cvplatform/fd_io.h"
#include "cvplatform/file_beneath.h"

#include <cctype>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <utility>

namespace {

// Answers one HTTP request text with a complete response string. IsRequestComplete tells whether
// the header has fully arrived; ParseRequest then takes the path from the request line, picks a
// content type by extension and gets the body through ReadBelow, which lets RelativeName decode
// and check the path first. A file that cannot be served becomes a 404 response. FALSE from
// ParseRequest means that no response was built.
constexpr char kServerName[] = "CorvaneSearchServer/0.1";
constexpr char16_t kLogFile[] = u"CvSearchServer.log";
constexpr char16_t kLogFunction[] = u"ParseRequest";

// Rows in this order; a later row replaces an earlier one of the same extension.
constexpr std::pair<const char *, const char *> kContentTypes[] = {
    {"doc", "application/msword"},
    {"bin", "application/octet-stream"},
    {"dll", "application/octet-stream"},
    {"exe", "application/octet-stream"},
    {"pdf", "application/pdf"},
    {"p7c", "application/pkcs7-mime"},
    {"ai", "application/postscript"},
    {"eps", "application/postscript"},
    {"ps", "application/postscript"},
    {"rtf", "application/rtf"},
    {"fdf", "application/vnd.fdf"},
    {"arj", "application/x-arj"},
    {"gz", "application/x-gzip"},
    {"class", "application/x-java-class"},
    {"js", "application/x-javascript"},
    {"lzh", "application/x-lzh"},
    {"lnk", "application/x-ms-shortcut"},
    {"tar", "application/x-tar"},
    {"hlp", "application/x-winhelp"},
    {"cert", "application/x-x509-ca-cert"},
    {"zip", "application/zip"},
    {"cab", "application/x-compressed"},
    {"arj", "application/x-compressed"},
    {"aif", "audio/aiff"},
    {"aifc", "audio/aiff"},
    {"aiff", "audio/aiff"},
    {"au", "audio/basic"},
    {"snd", "audio/basic"},
    {"mid", "audio/midi"},
    {"rmi", "audio/midi"},
    {"mp3", "audio/mpeg"},
    {"vox", "audio/voxware"},
    {"wav", "audio/wav"},
    {"ra", "audio/x-pn-realaudio"},
    {"ram", "audio/x-pn-realaudio"},
    {"bmp", "image/bmp"},
    {"gif", "image/gif"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"xbm", "image/xbm"},
    {"wrl", "model/vrml"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"c", "text/plain"},
    {"cpp", "text/plain"},
    {"def", "text/plain"},
    {"h", "text/plain"},
    {"txt", "text/plain"},
    {"rtx", "text/richtext"},
    {"rtf", "text/richtext"},
    {"java", "text/x-java-source"},
    {"css", "text/css"},
    {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"mpe", "video/mpeg"},
    {"avi", "video/msvideo"},
    {"mov", "video/quicktime"},
    {"qt", "video/quicktime"},
    {"shtml", "wwwserver/html-ssi"},
    {"asa", "wwwserver/isapi"},
    {"asp", "wwwserver/isapi"},
    {"cfm", "wwwserver/isapi"},
    {"dbm", "wwwserver/isapi"},
    {"isa", "wwwserver/isapi"},
    {"plx", "wwwserver/isapi"},
    {"url", "wwwserver/isapi"},
    {"cgi", "wwwserver/isapi"},
    {"php", "wwwserver/isapi"},
    {"wcgi", "wwwserver/isapi"},
};

// HTTP dates are English whatever the user's locale says, so they are not left to strftime.
std::string HttpDate(std::time_t now) {
    static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The conversion is to UTC because the text ends in GMT. Weekdays count from Sunday and months
    // from January, both from 0, as the tables do: time 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday % 7], tm.tm_mday,
                  kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// The request path as a name relative to the document folder, or nothing when it may not be served: a bad
// escape, a NUL, a backslash or ".." anywhere, or a path that does not start at the folder's top.
std::optional<std::string> RelativeName(std::string_view path) {
    // Decoding comes before the checks, so an escaped form is judged by what it means: "/%2e%2e/x"
    // becomes "/../x" and is refused. There is a single pass, so "%252e" ends as the literal
    // "%2e".
    std::string decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            decoded += path[i];
            continue;
        }
        // Two characters must follow the percent sign: in "/a%4" the sign is at 2 and the size is
        // 4, so it is refused, while "/a%41" has size 5 and yields "A" from 4 * 16 + 1 = 65.
        if (i + 2 >= path.size())
            return std::nullopt;
        const int high = cvplat::HexDigit(path[i + 1]);
        const int low = cvplat::HexDigit(path[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (decoded.empty() || decoded.front() != '/' || decoded.find('\0') != std::string::npos ||
        decoded.find('\\') != std::string::npos || decoded.find("..") != std::string::npos)
        return std::nullopt;
    // Leading slashes are removed to make the name relative: "//a/b.txt" gives "a/b.txt". A path
    // of slashes alone names no file.
    const std::size_t start = decoded.find_first_not_of('/');
    if (start == std::string::npos)
        return std::nullopt;
    return decoded.substr(start);
}

// The whole contents of a regular file named by the request path below the document folder.
std::optional<std::string> ReadBelow(const std::string &docRoot, std::string_view path) {
    const std::optional<std::string> name = RelativeName(path);
    if (!name)
        return std::nullopt;
    cvplat::RootFolder root;
    if (!root.Open(docRoot))
        return std::nullopt;
    // Non-blocking, so a named pipe put in the folder cannot hold the open; refused below as no regular file.
    cvplat::UniqueFd fd(root.OpenBelow(*name, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    // The check is made on the open descriptor and not on the path, so the file examined is the
    // one that is read. Directories are refused here as well.
    struct stat st {};
    if (!fd.IsOpen() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::string data(static_cast<std::size_t>(st.st_size), '\0');
    // An empty file skips the read and returns an empty string, which is different from nothing:
    // it is served as a 200 response of length 0.
    if (!data.empty() && !cvplat::ReadAll(fd.Get(), data.data(), data.size()))
        return std::nullopt;
    return data;
}

} // namespace

CHTTPServer::CHTTPServer() {
    // Assignment through the index lets the later row win: "arj" ends as application/x-compressed
    // and "rtf" as text/richtext. The keys are lower case, which is why ParseRequest lowers an
    // extension before looking it up.
    for (const auto &[extension, type] : kContentTypes)
        m_mapContentTypes[extension] = type;
}

BOOL CHTTPServer::IsRequestComplete(std::string request) {
    // Looks at the last four characters alone, the empty line that ends a header.
    return request.size() >= 4 && request.compare(request.size() - 4, 4, "\r\n\r\n") == 0 ? TRUE : FALSE;
}

BOOL CHTTPServer::ParseRequest(std::string request, std::string &response, BOOL *pKeepAlive) {
    if (request.size() > kMaxRequestSize) {
        Write(kLogFile, u"Request too large", kLogFunction, 0);
        return FALSE;
    }
    std::string status = "200 OK";
    std::string contentType = "text/html";
    const std::size_t methodEnd = request.find(' ');
    if (methodEnd == std::string::npos) {
        Write(kLogFile, u"No 'space' found in Request String #2", kLogFunction, 0);
        return FALSE;
    }
    std::string path;
    if (request.compare(0, methodEnd, "GET") == 0) {
        const std::size_t pathEnd = request.find(' ', methodEnd + 1);
        if (pathEnd == std::string::npos) {
            Write(kLogFile, u"No 'space' found in Request String #1", kLogFunction, 0);
            return FALSE;
        }
        // In "GET /a.css HTTP/1.0" the spaces are at 3 and 10, so six characters from position 4
        // give "/a.css".
        path = request.substr(methodEnd + 1, pathEnd - methodEnd - 1);
        // The default page has to begin with a slash, since RelativeName refuses a path without
        // one.
        if (path == "/")
            path = m_strDefaultPage;
    } else {
        // Other methods are not carried out. They get the page "/mna.html" under this status, or
        // the 404 response if that page cannot be read.
        status = "501 Not Implemented";
        path = "/mna.html";
    }
    // The flag is only ever raised here, so the caller's starting value stands when the header is
    // absent. The match is case-sensitive, and the newline ties it to the start of a line.
    if (pKeepAlive && request.find("\nConnection: Keep-Alive") != std::string::npos)
        *pKeepAlive = TRUE;
    // With a dot in a folder name alone, as in "/v1.2/readme", the extension becomes "2/readme",
    // which is not in the map, and text/html stays.
    if (const std::size_t dot = path.rfind('.'); dot != std::string::npos) {
        std::string extension = path.substr(dot + 1);
        for (char &c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (const auto hit = m_mapContentTypes.find(extension); hit != m_mapContentTypes.end())
            contentType = hit->second;
    }
    const std::string date = HttpDate(std::time(nullptr));

    if (const std::optional<std::string> body = ReadBelow(m_strDocRoot, path)) {
        const bool keepAlive = pKeepAlive && *pKeepAlive;
        response = "HTTP/1.0 " + status + "\r\nDate: " + date + "\r\nServer: " + kServerName +
                   "\r\nAccept-Ranges: bytes\r\nContent-Length: " + std::to_string(body->size()) +
                   "\r\nConnection: " + (keepAlive ? "Keep-Alive" : "close") + "\r\nContent-Type: " + contentType +
                   "\r\n\r\n" + *body;
        return TRUE;
    }
    // A missing "/fnf.html" gives an empty body, so the 404 response can still be built.
    std::string body = ReadBelow(m_strDocRoot, "/fnf.html").value_or(std::string());
    // Cuts the page at its first zero byte; this must happen before Content-Length is computed
    // from the size.
    body.resize(std::char_traits<char>::length(body.c_str()));
    response = "HTTP/1.0 404 Resource not found\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nContent-Type: text/html\r\nDate: " + date + "\r\nServer: " + kServerName + "\r\n\r\n" + body;
    // Takes back a keep-alive set above, because this response does not announce one. The result
    // is still TRUE, as there is a response to send.
    if (pKeepAlive)
        *pKeepAlive = FALSE;
    return TRUE;
}
