// Dynamic strings: entry lines attached to keywords, kept in the caller's table with parallel support
// arrays. An entry line equal to one already there (same keyword, payload, signature and number) is
// merged into it.
#include "cvstore/dynamic_strings.h"

#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_paths.h"
#include "graph/graph_internal.h"
#include "tables/store_state.h"

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

using namespace cvstore;

namespace {

// Turns colon-separated text lines into rows of parallel arrays, where one index addresses a line
// and its parsed fields. Both public entries take the store lock and end in the same append step:
// one is handed a finished line, the other composes a line from a node and has it parsed back like
// any other. That step makes room, resolves the path to a node record, fills the next free row and
// only then looks for an equal earlier row. Row 0 stays unused, so a result of 0 means that
// nothing was stored.
constexpr std::int32_t kGrowth = 256;

template <typename T> void Grow(T *&array, std::int32_t capacity, const char *tag) {
    array = static_cast<T *>(array ? CvMarkup_Realloc(array, capacity, sizeof(T), tag)
                                   : CvMarkup_Calloc(capacity, sizeof(T), tag));
}

// One capacity stands for all nine arrays, so they grow together; a new per-row field needs its
// own line here.
void GrowTables(CV_PSTRING_STRUCT_T &strings, CV_DSTRING_SUPPORT_STRUCT_T &support) {
    const std::int32_t capacity = strings.capacity + kGrowth;
    Grow(strings.items, capacity, "nds1");
    Grow(support.flags, capacity, "nds2");
    Grow(support.rank, capacity, "nds2");
    Grow(support.votes, capacity, "nds2");
    Grow(support.signature, capacity, "nds3");
    Grow(support.signature_number, capacity, "nds3");
    Grow(support.file_word, capacity, "nds2");
    Grow(support.payload_position, capacity, "nds2");
    Grow(support.records, capacity, "dsts");
    strings.capacity = capacity;
}

// The number at the start of text in the base; 0 when it has none.
template <typename T> T LeadingNumber(std::string_view text, int base) {
    T value = 0;
    // Parsing stops at the first character that is no digit of the base, so callers can pass the
    // whole rest of the line: 1f-2:1:1 in base 16 gives 31. A number out of range also leaves 0.
    std::from_chars(text.data(), text.data() + text.size(), value, base);
    return value;
}

// The keyword that a line's path names (a slash, the URI in double quotes, a colon and the quoted slash
// path); 0 when none.
std::uint32_t KeywordOfPath(std::string_view path) {
    if (path.size() < 3)
        return 0;
    // In /"u":"a/b" the closing quote is at 3, so the URI is u and the slash path starts at 5,
    // keeping its quotes.
    const std::size_t close = path.find('"', 2);
    if (close == std::string_view::npos || close + 2 > path.size())
        return 0;
    const std::string uri(path.substr(2, close - 2));
    const std::string slash_path(path.substr(close + 2));
    CV_KWLIST_STRUCT_T list{};
    // Quietly: a path whose last name is missing names no keyword, rather than the last one found.
    CvDbu_RecursivePathFinder(slash_path.c_str(), &list, 0, 0, uri.c_str(), -1, nullptr, 1, "rpf2", 1);
    const std::uint32_t k = list.count > 0 ? static_cast<std::uint32_t>(list.keys[0]) : 0;
    CvMarkup_FreeKwList(&list);
    return k;
}

struct ParsedLine {
    perTreenode *record = nullptr;
    std::uint32_t signature = 0;
    std::int32_t signature_number = 0;
    std::int32_t rank = 0;
    std::int32_t votes = 0;
    std::int32_t payload_position = 0;
};

// Splits the line at its colons outside double quotes: path, data field, rank, votes, payload. False when
// the path names no keyword with a node record.
bool ParseLine(std::string_view line, ParsedLine &out) {
    // Without a fifth colon the payload is empty: the position is that of the terminating zero,
    // where SameEntry can still compare.
    out.payload_position = static_cast<std::int32_t>(line.size());
    bool quoted = false;
    int colons = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        if (quoted || line[i] != ':')
            continue;
        const std::string_view rest = line.substr(i + 1);
        // The first colon only joins the two quoted parts of the path. In /"u":"a/b":1f-2:1:1:x
        // the second, at 10, ends the path, and the fifth, at 19, puts the payload at 20.
        switch (++colons) {
        case 2: {
            const std::uint32_t k = KeywordOfPath(line.substr(0, i));
            out.record = k != 0 && k < g_kw.count ? Record(k) : nullptr;
            if (!out.record)
                return false;
            out.signature = LeadingNumber<std::uint32_t>(rest, 16);
            // The hyphen is sought in the data field alone; otherwise one in the payload could
            // pass for the start of the signature number.
            const std::string_view data = rest.substr(0, rest.find(':'));
            const std::size_t hyphen = data.find('-');
            if (hyphen != std::string_view::npos)
                out.signature_number = LeadingNumber<std::int32_t>(data.substr(hyphen + 1), 10);
            break;
        }
        case 3:
            out.rank = LeadingNumber<std::int32_t>(rest, 10);
            break;
        case 4:
            out.votes = LeadingNumber<std::int32_t>(rest, 10);
            break;
        case 5:
            out.payload_position = static_cast<std::int32_t>(i + 1);
            // Stopping here lets the payload hold colons and quotes of its own.
            return true;
        default:
            break;
        }
    }
    return out.record != nullptr;
}

// Rank and votes are not compared, so lines that differ only in these count as equal.
bool SameEntry(const CV_PSTRING_STRUCT_T &strings, const CV_DSTRING_SUPPORT_STRUCT_T &support, std::int32_t a,
               std::int32_t b) {
    const perTreenode *ra = support.records[a];
    const perTreenode *rb = support.records[b];
    return ra && rb && ra->keyword == rb->keyword && support.signature[a] == support.signature[b] &&
           support.signature_number[a] == support.signature_number[b] && strings.items[a] && strings.items[b] &&
           std::strcmp(strings.items[a] + support.payload_position[a],
                       strings.items[b] + support.payload_position[b]) == 0;
}

std::int32_t AddLine(char *line, CV_PSTRING_STRUCT_T &strings, CV_DSTRING_SUPPORT_STRUCT_T &support) {
    if (strings.count >= strings.capacity)
        GrowTables(strings, support);
    if (strings.count == 0)
        strings.count = 1;
    const std::int32_t n = strings.count;
    ParsedLine parsed;
    if (!ParseLine(line, parsed)) {
        // The table takes over only the lines it counts.
        CvMarkupFree(line);
        return 0;
    }
    // The row is filled before the duplicate search because SameEntry compares by index; it does
    // not count as stored until the count moves past it.
    strings.items[n] = line;
    support.flags[n] = 0;
    support.rank[n] = parsed.rank;
    support.votes[n] = parsed.votes;
    support.signature[n] = parsed.signature;
    support.signature_number[n] = parsed.signature_number;
    support.file_word[n] = 0;
    support.payload_position[n] = parsed.payload_position;
    support.records[n] = parsed.record;
    for (std::int32_t i = 1; i < n; ++i)
        if (SameEntry(strings, support, i, n)) {
            // The earlier row keeps its own rank and votes. The count stays, so the next line
            // reuses row n.
            CvMarkupFree(strings.items[n]);
            strings.items[n] = nullptr;
            support.records[n] = nullptr;
            return i;
        }
    ++strings.count;
    return n;
}

} // namespace

// Takes ownership of the line on every path, failures included, so the caller must not use or free
// it afterwards.
int32_t CvDbE_AddToDStrings(char *line, CV_PSTRING_STRUCT_T *strings, CV_DSTRING_SUPPORT_STRUCT_T *support) {
    if (!line)
        return 0;
    if (!strings || !support || strings->count < 0 || strings->capacity < 0 || strings->count > strings->capacity) {
        CvMarkupFree(line);
        return 0;
    }
    StoreGuard lock(StoreMutex());
    return AddLine(line, *strings, *support);
}

// Gives a new entry rank 1 and votes 1. The data must contain no colon outside quotes, as that
// would shift the fields after it.
int32_t CvDbE_CreateDString(const char16_t *text, perTreenode *node, CV_PSTRING_STRUCT_T *strings,
                            CV_DSTRING_SUPPORT_STRUCT_T *support, const char *data) {
    if (!node || IsTaggedRecord(node) || !strings || !support)
        return 0;
    StoreGuard lock(StoreMutex());
    char *path = CvDb_CreatePath(node, "cp06", 0);
    if (!path)
        return 0;
    std::string line(path);
    CvMarkupFree(path);
    line += ':';
    line += data ? data : "";
    line += ":1:1:";
    line += cvplat::Utf16ToUtf8(text ? text : u"");
    // The extra zeroed byte terminates the string, since the copy leaves the terminator out.
    auto *block = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(line.size() + 1), 1, "cdst"));
    std::memcpy(block, line.data(), line.size());
    return AddLine(block, *strings, *support);
}
