// Keyword-label files of another photo program, turned into an XMP keyword packet.
#include "cvmarkup/compartments.h"

#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

// Reads the nested Word elements of a label text and writes an RDF bag with one item per leaf.
// CvMarkup_MakeMsdisXml cleans the text in place, runs ProcessWord once for each root it finds,
// then writes the gathered paths with the prefix of their root. ProcessWord descends recursively
// over one shared path buffer and lists heap copies of finished paths, so the buffer must be back
// at its earlier length whenever a call returns.
constexpr const char *kPathTag = "LBLP";
constexpr std::string_view kCloseWord = "</Word>";
constexpr std::string_view kLeafEnd = "></Word>";
constexpr std::string_view kTitle = "title=";
// Title quotes are carried as this byte while the file is read.
constexpr char kQuote = '\x01';
// Deeper nesting than any real label tree is taken as a damaged (or hostile) file.
constexpr int kMaxDepth = 200;

struct Root {
    const char *word;
    int32_t kind;
};
// The numbers travel with each path through the list and pick its prefix from kLeads, so the two
// tables must change together.
constexpr Root kRoots[] = {
    {"KeywordRoot", 1}, {"PeopleRoot", 2}, {"LocationRoot", 3}, {"EventRoot", 4}, {"SyncRoot", 5}};

// Reads one Word element at the start of text and returns the bytes it took, or -1 when it is
// malformed; the caller moves on by that count. Only leaves are recorded: a root holding "Pets",
// which holds "Cat", yields just "/Pets/Cat". Leaves read before a failure stay in paths.
int32_t ProcessWord(std::string_view text, CV_KWLIST_STRUCT_T *paths, int32_t kind, char *path, size_t pathSize,
                    bool isRoot, int depth) {
    if (text.substr(0, kCloseWord.size()) == kCloseWord)
        return static_cast<int32_t>(kCloseWord.size());
    if (text.empty() || text[0] != '<' || depth > kMaxDepth)
        return -1;

    const size_t tagEnd = text.find('>');
    const size_t open = text.find('"');
    // The title must be the first quoted value of the tag. Comparing open with the size of kTitle
    // comes before the subtraction, which could otherwise wrap.
    if (open == std::string_view::npos || open > tagEnd || open < kTitle.size() ||
        text.substr(open - kTitle.size(), kTitle.size()) != kTitle)
        return -1;
    const size_t close = text.find('"', open + 1);
    if (close == std::string_view::npos)
        return -1;
    const std::string_view title = text.substr(open + 1, close - open - 1);

    const size_t pathLen = std::strlen(path);
    if (!isRoot && !title.empty()) {
        // Slash, title and NUL must all fit: with a path of 3, a title of 3 and a size of 8 the
        // sum is 7 and passes; a title of 4 is refused.
        if (pathLen + 1 + title.size() >= pathSize)
            return -1;
        char *p = path + pathLen;
        *p++ = '/';
        for (char c : title)
            *p++ = c == kQuote ? '"' : c;
        *p = '\0';
    }

    const size_t gt = text.find('>', close);
    if (gt == std::string_view::npos) {
        path[pathLen] = '\0';
        return -1;
    }
    size_t pos;
    if (text.substr(gt, kLeafEnd.size()) == kLeafEnd) {
        pos = gt + kLeafEnd.size();
        if (!isRoot) {
            const size_t n = std::strlen(path);
            // The buffer changes as the walk goes on, so the list needs its own copy. Only n bytes
            // are copied; the terminator relies on the block being zero-filled.
            char *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(n + 1), 1, kPathTag));
            std::memcpy(copy, path, n);
            CvMarkup_ModifyKwList(paths, reinterpret_cast<uintptr_t>(copy), static_cast<uintptr_t>(kind), CV_KW_APPEND,
                                  kPathTag);
        }
    } else {
        pos = gt + 1;
        // Children one after another, up to this word's own closing tag.
        while (text.substr(pos, kCloseWord.size()) != kCloseWord) {
            const int32_t used = ProcessWord(text.substr(pos), paths, kind, path, pathSize, false, depth + 1);
            if (used < 0) {
                path[pathLen] = '\0';
                return -1;
            }
            pos += static_cast<size_t>(used);
        }
        pos += kCloseWord.size();
    }
    path[pathLen] = '\0';
    return static_cast<int32_t>(pos);
}

void WriteItem(CV_XML_STRUCT_T *doc, const char *lead, const char *path) {
    char *escaped = nullptr;
    CvMarkup_EscapeXMLStringA(&escaped, path, 0, 0, kPathTag);
    CvMarkup_xml_sprintf(doc, "<rdf:li>%s%s</rdf:li>\n", lead, escaped ? escaped : "");
    CvMarkup_Free(reinterpret_cast<void **>(&escaped));
}

} // namespace

// path must hold a terminated string on entry; it is put in front of each recorded path and is
// unchanged on return.
int32_t CvMarkup_ProcessExtractablePaths(char *text, CV_KWLIST_STRUCT_T *paths, int32_t kind, char *path,
                                         int32_t path_size, int32_t is_root) {
    if (!text || !paths || !path || path_size <= 0)
        return -1;
    return ProcessWord(text, paths, kind, path, static_cast<size_t>(path_size), is_root != 0, 0);
}

void CvMarkup_MakeMsdisXml(char *labels, CV_XML_STRUCT_T *doc) {
    if (!labels || !doc)
        return;
    // Line breaks go; everything else stays (a file with bare LF or CR loses no character).
    size_t n = 0;
    for (const char *p = labels; *p; ++p)
        if (*p != '\r' && *p != '\n')
            labels[n++] = *p;
    labels[n] = '\0';
    // Quotes inside titles: every quote that neither opens a value nor closes one before "><".
    for (size_t i = 0; i < n; ++i) {
        if (labels[i] != '"')
            continue;
        // Line breaks had to go first: a closing quote is known by the "><" right after it, which
        // a break would split. In title="5" lens"></Word> the quote after 5 is hidden, and
        // ProcessWord puts it back when it copies the title.
        const bool opens = i > 0 && labels[i - 1] == '=';
        const bool closes = i + 2 < n && labels[i + 1] == '>' && labels[i + 2] == '<';
        if (!opens && !closes)
            labels[i] = kQuote;
    }

    const std::string_view text(labels, n);
    if (!text.starts_with("<Labels>") || !text.ends_with("</Labels>"))
        return; // not a label file: the document stays as it is
    CV_KWLIST_STRUCT_T paths{};
    for (const Root &root : kRoots) {
        const std::string start = std::string("<Word title=\"") + root.word + "\"";
        const size_t at = text.find(start);
        if (at == std::string_view::npos)
            continue;
        char path[4096] = "";
        ProcessWord(text.substr(at), &paths, root.kind, path, sizeof path, true, 0);
    }

    char core[256];
    CvMarkup_MakeUri(CV_CORE_PREFIX, CV_CORE_NAME, 1, 1, core, sizeof core, 0);
    CvMarkup_xml_sprintf(doc,
                         "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n<rdf:RDF xmlns:cv='%s' xmlns:Iptc4xmpCore='%s' "
                         "xmlns:rdf='%s'>\n",
                         core, "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/",
                         "http://www.w3.org/1999/02/22-rdf-syntax-ns#");
    CvMarkup_xml_sprintf(doc, "<rdf:Description about=\"\">\n");
    CvMarkup_xml_sprintf(doc, "<Iptc4xmpCore:Keywords><rdf:Bag>\n");
    static constexpr const char *kLeads[] = {"", "", "People", "Places", "Events", "Sync"};
    for (int32_t i = 0; i < paths.count; ++i) {
        const char *path = reinterpret_cast<const char *>(paths.keys[i]);
        const uintptr_t kind = paths.values[i];
        // Non-empty paths start with the slash that ProcessWord added. Plain keywords drop it,
        // while the other kinds use it to join the prefix: "/Ann" of kind 2 becomes "People/Ann".
        if (kind == 1)
            WriteItem(doc, "", path[0] == '/' ? path + 1 : path);
        else if (kind >= 2 && kind <= 5)
            WriteItem(doc, kLeads[kind], path);
    }
    CvMarkup_xml_sprintf(doc, "</rdf:Bag></Iptc4xmpCore:Keywords>\n");
    CvMarkup_xml_sprintf(doc, "</rdf:Description>\n");
    CvMarkup_xml_sprintf(doc, "</rdf:RDF></x:xmpmeta>\n");
    CvMarkup_FreeKwAllocList(&paths);
}
