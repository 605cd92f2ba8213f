// The cv:stat document: a file's compartments, path segments, title, extension, dimensions, size and times.
#include <cvtagio/cvtagio.h>

#include "text_buffer.h"

#include <cvmarkup/dates.h>
#include <cvmarkup/escape.h>
#include <cvmarkup/memory.h>
#include <cvmarkup/uris.h>
#include <cvplatform/utf.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace {

// The text escaped for XML, in UTF-8.
std::string Escaped(const char16_t *text, std::size_t length) {
    if (length == 0)
        return {};
    // The escape call hands its result back through `out`. It is copied into a string so that the
    // buffer can be released here with CvMarkupFree; a null result becomes empty text.
    char *out = nullptr;
    CvMarkup_EscapeXMLStringW(&out, text, 0, static_cast<uint32_t>(length), "stes");
    std::string s = out ? out : "";
    if (out)
        CvMarkupFree(out);
    return s;
}

// The file time is an instant: it is read as UTC, and the zone only shapes the text, so that the times
// agree with the catalogue's change test whatever summer time the machine's own zone keeps.
std::string TimeText(std::time_t t, uint64_t fixed, bool use_fixed, int32_t zh, int32_t zm) {
    uint64_t value = fixed;
    if (!use_fixed) {
        // gmtime_r returns null when the year does not fit its fields; the time element is then
        // written empty rather than with a made-up date.
        std::tm utc{};
        if (!::gmtime_r(&t, &utc))
            return {};
        char instant[64];
        // tm_year counts from 1900 and tm_mon from 0: 5 March 2024 arrives as 124, 2, 5 and prints
        // as 2024-03-05. The explicit +00:00 marks the text as UTC for the parse below.
        std::snprintf(instant, sizeof instant, "%04d-%02d-%02dT%02d:%02d:%02d+00:00", utc.tm_year + 1900,
                      utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        value = CvMarkup_ParseDate(instant, CV_DATE_ISO_ZONE, 0, 0);
    }
    char out[64] = {};
    CvMarkup_MakeDateA(value, CV_DATE_ISO_ZONE, out, sizeof out, zh, zm);
    return out;
}

} // namespace

// Builds the document in one string, in the order of the appends below. Text from the path goes
// through Escaped before it is added. Null `st` or `path` gives null, while `dims` and `tag` may
// be null.
char *CvTagIoStatXmlW(const struct stat *st, const CvTagIoWChar *path, const int32_t *dims, uint32_t flags, int32_t zh,
                      int32_t zm, const char *tag) {
    if (!st || !path)
        return nullptr;
    const std::u16string p(path);
    const std::size_t n = p.size();
    std::string doc;
    doc += "<cv:stat\n";
    doc += "  xmlns:cv='" CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv'\n";
    doc += "  xmlns:stat='" CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv'\n";
    doc += "  xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'\n";
    doc += ">\n";
    static const struct {
        uint32_t bit;
        const char *line;
    } kFlags[] = {
        {CVTAGIO_STAT_RED_FLAG, "  <stat:hasRedFlag/>\n"}, {CVTAGIO_HAS_CVMD, "  <stat:hasCVMD/>\n"},
        {CVTAGIO_HAS_IPTC, "  <stat:hasIPTC/>\n"},         {CVTAGIO_HAS_EXIF, "  <stat:hasEXIF/>\n"},
        {CVTAGIO_HAS_XMP, "  <stat:hasXMP/>\n"},           {CVTAGIO_HAS_PHOTOSHOP, "  <stat:hasPHOTOSHOP/>\n"},
        {CVTAGIO_HAS_MP3, "  <stat:hasMP3/>\n"},           {CVTAGIO_HAS_ID3, "  <stat:hasID3/>\n"}};
    // The elements follow the table's order, and bits without a row add nothing.
    for (const auto &f : kFlags)
        if (flags & f.bit)
            doc += f.line;

    // Zero means no extension. The backward search stops at index 1, so a leading dot does not
    // count: ".profile" keeps 0, and the path sequence stays empty with no title or extension
    // written.
    std::size_t dot = 0;
    for (std::size_t i = n; i-- > 1;)
        if (p[i] == u'.') {
            dot = i;
            break;
        }
    doc += "  <stat:pathsegment>\n   <rdf:Seq>\n";
    // Index of the last separator seen; -1 lets a relative path's first segment start at index 0.
    // For "/home/a/pic.jpg" the dot is at 11, the separators at 0, 5 and 7 give "home" and "a",
    // and the title is the three characters from 8.
    std::ptrdiff_t previous = -1;
    for (std::size_t i = 0; i < dot; ++i) {
        if (p[i] != u'/' && p[i] != u'\\')
            continue;
        // A difference of 1 means nothing lies between two separators, so a leading or doubled
        // slash adds no empty item.
        if (static_cast<std::ptrdiff_t>(i) - previous > 1)
            doc += "    <rdf:li>" + Escaped(p.data() + previous + 1, i - previous - 1) + "</rdf:li>\n";
        previous = static_cast<std::ptrdiff_t>(i);
    }
    doc += "   </rdf:Seq>\n  </stat:pathsegment>\n";
    if (dot > 0 && static_cast<std::ptrdiff_t>(dot) - previous > 1)
        doc += "  <stat:filetitle>" + Escaped(p.data() + previous + 1, dot - previous - 1) + "</stat:filetitle>\n";
    char line[160];
    // One nonzero dimension is enough for both to be written.
    if (dims && (dims[0] || dims[1])) {
        std::snprintf(line, sizeof line, "  <stat:xdimension>%d</stat:xdimension>\n", dims[0]);
        doc += line;
        std::snprintf(line, sizeof line, "  <stat:ydimension>%d</stat:ydimension>\n", dims[1]);
        doc += line;
    }
    if (dot > 0)
        doc += "  <stat:ext>" + Escaped(p.data() + dot + 1, n - dot - 1) + "</stat:ext>\n";
    std::snprintf(line, sizeof line, "  <stat:size cv:param_type='us_integer'>%lld</stat:size>\n",
                  static_cast<long long>(st->st_size));
    doc += line;
    // With this flag the constants below replace the file's own times, but the zone arguments
    // still apply.
    const bool fixed = flags & CVTAGIO_STAT_FIXED_TIMES;
    doc += "  <stat:atime cv:param_type='date'>" + TimeText(st->st_atime, 0x4634672, fixed, zh, zm) + "</stat:atime>\n";
    doc += "  <stat:mtime cv:param_type='date'>" + TimeText(st->st_mtime, 0x4634772, fixed, zh, zm) + "</stat:mtime>\n";
    // On POSIX systems st_ctime is the last status change, not the creation time.
    doc += "  <stat:ctime cv:param_type='date'>" + TimeText(st->st_ctime, 0x4634572, fixed, zh, zm) + "</stat:ctime>\n";
    doc += "</cv:stat>\n";
    return cvtagio::NewTextBuffer(doc, tag ? tag : "api2");
}

char *CvTagIoStatXmlA(const struct stat *st, const char *path, const int32_t *dims, uint32_t flags, int32_t zh,
                      int32_t zm, const char *tag) {
    // Checked before the conversion, which needs a string; a null `st` is left to the wide form.
    if (!path)
        return nullptr;
    const std::u16string wide = cvplat::Utf8ToUtf16(path);
    return CvTagIoStatXmlW(st, wide.c_str(), dims, flags, zh, zm, tag);
}
