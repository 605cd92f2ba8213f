// The chart lists file. One block per list, in index order: a count line, one line per entry ("path" for
// value 0 when written, "=value path" otherwise), "*" when entries of a keyword that no longer exists
// were left out; "-1" ends the file. Lines end with CR LF.
#include "metadata/chart_lists.h"

#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/fd_io.h"
#include "cvplatform/file_replace.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_paths.h"
#include "cvstore/param_model.h"
#include "cvstore/tree_presentation.h"
#include "document/corvanedoc.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

// The space between "=value" and the path lies within this many characters.
constexpr std::size_t kValueField = 32;

using File = cvplat::UniqueFile;

// Keys of a list whose keyword has no node record give null or a value tagged in its low bits.
bool HasRecord(const perTreenode *record) {
    return record && (reinterpret_cast<std::uintptr_t>(record) & 7) == 0;
}

CV_KWLIST_STRUCT_T *InnerList(const CV_KWLIST_STRUCT_T *outer, std::int32_t index) {
    return reinterpret_cast<CV_KWLIST_STRUCT_T *>(outer->keys[index]);
}

std::function<bool(int)> &WriteCheck() {
    static std::function<bool(int)> check;
    return check;
}

// The lines of list i of the outer list.
std::string ListText(const CV_KWLIST_STRUCT_T *outer, std::int32_t i) {
    const CV_KWLIST_STRUCT_T *inner = InnerList(outer, i);
    const std::int32_t count = inner ? inner->count : 0;
    std::string text = std::to_string(count) + "\r\n";
    bool skipped = false;
    for (std::int32_t j = 0; j < count; ++j) {
        perTreenode *record = CvDbu_GetTS(static_cast<std::uint32_t>(inner->keys[j]));
        if (!HasRecord(record)) {
            skipped = true;
            continue;
        }
        char *path = CvDb_CreatePath(record, "scl1", 1);
        if (!path) {
            skipped = true;
            continue;
        }
        const auto value = static_cast<std::int32_t>(inner->values[j]);
        if (value != 0)
            text += "=" + std::to_string(value) + " ";
        text += path;
        text += "\r\n";
        CvMarkupFree(path);
    }
    if (skipped)
        text += "*\r\n";
    return text;
}

constexpr char kEndLine[] = "-1\r\n";

// The file's text: one block per list, then the end line.
std::string ListsText(const CV_KWLIST_STRUCT_T *outer) {
    std::string text;
    for (std::int32_t i = 0; outer && i < outer->count; ++i)
        text += ListText(outer, i);
    return text + kEndLine;
}

// The next entry line, whole however long: CR and LF before it skipped. False at the end of the file.
bool ReadEntryLine(std::FILE *f, std::string &line) {
    line.clear();
    int c = std::fgetc(f);
    while (c == '\r' || c == '\n')
        c = std::fgetc(f);
    if (c == EOF)
        return false;
    while (c != EOF && c != '\r' && c != '\n') {
        line.push_back(static_cast<char>(c));
        c = std::fgetc(f);
    }
    if (c != EOF)
        std::ungetc(c, f);
    return true;
}

// Splits an entry line into its value and path; false for a line of neither form.
bool ParseEntry(const std::string &line, std::int32_t &value, const char *&path) {
    if (!line.empty() && line[0] == '/') {
        value = 1;
        path = line.c_str();
        return true;
    }
    if (line.empty() || line[0] != '=')
        return false;
    const std::size_t space = line.find(' ');
    if (space == std::string::npos || space >= kValueField || space + 1 >= line.size() || line[space + 1] != '/')
        return false;
    value = static_cast<std::int32_t>(std::strtol(line.c_str() + 1, nullptr, 10));
    path = line.c_str() + space + 1;
    return true;
}

CV_KWLIST_STRUCT_T *NewInnerList() {
    auto *inner = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "scl2"));
    if (inner)
        inner->owned = 1;
    return inner;
}

// The inner list of the index: the document's own, made when it has none there yet.
CV_KWLIST_STRUCT_T *ListToFill(CV_KWLIST_STRUCT_T *outer, std::int32_t index) {
    if (index < outer->count) {
        if (!InnerList(outer, index))
            outer->keys[index] = reinterpret_cast<uintptr_t>(NewInnerList());
        return InnerList(outer, index);
    }
    CV_KWLIST_STRUCT_T *inner = NewInnerList();
    CvMarkup_ModifyKwList(outer, reinterpret_cast<uintptr_t>(inner), 0, CV_KW_APPEND, "scl3");
    return inner;
}

void ReadLists(std::FILE *f, CCorvaneDoc &doc) {
    if (!doc.m_pChartLists) {
        doc.m_pChartLists = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "scl0"));
        if (!doc.m_pChartLists)
            return;
        doc.m_pChartLists->owned = 1;
    }
    CV_KWLIST_STRUCT_T *outer = doc.m_pChartLists;
    const char *firstBase = doc.m_AdditionalUserNames.count > 0
                                ? reinterpret_cast<const char *>(doc.m_AdditionalUserNames.keys[0])
                                : nullptr;
    CV_KWLIST_STRUCT_T scratch{0, 0, 1, nullptr, nullptr};
    std::string line;
    int count = 0;
    for (std::int32_t index = 0; std::fscanf(f, "%d", &count) == 1 && count != -1; ++index) {
        CV_KWLIST_STRUCT_T *inner = ListToFill(outer, index);
        bool ended = false;
        for (int j = 0; j < count && !ended; ++j) {
            // A file that ends inside a list keeps what was read: the lists are the user's.
            if (!ReadEntryLine(f, line)) {
                CvMarkup_FreeKwList(&scratch);
                return;
            }
            std::int32_t value = 0;
            const char *path = nullptr;
            if (!ParseEntry(line, value, path)) {
                ended = true; // the "*" marker, or a line of no known form, ends the list
                continue;
            }
            scratch.count = 0;
            CvDbE_MakePathComponents(0, path, "scl4", 0, &scratch, 0, firstBase, 0, 1);
            for (std::int32_t k = 0; inner && k < scratch.count; ++k)
                if (scratch.keys[k] != 0)
                    CvMarkup_ModifyKwList(inner, scratch.keys[k], static_cast<uintptr_t>(value), CV_KW_ADD_OR_REPLACE,
                                          "scl5");
        }
    }
    CvMarkup_FreeKwList(&scratch);
}

} // namespace

void SerializeChartLists(CCorvaneDoc *document, LPCWSTR fileName, int write) {
    if (!document || !fileName)
        return;
    if (write) {
        StoreChartListsFile(*document, cvplat::Utf16ToUtf8(fileName));
        return;
    }
    if (File f{std::fopen(cvplat::Utf16ToUtf8(fileName).c_str(), "rb")})
        ReadLists(f.get(), *document);
}

bool StoreChartListsFile(const CCorvaneDoc &document, const std::filesystem::path &file) {
    const CV_KWLIST_STRUCT_T *outer = document.m_pChartLists;
    const std::string text = ListsText(outer);
    // Every catalogue save stores the lists: a file that holds them already is not written again.
    std::error_code ec;
    if (std::filesystem::file_size(file, ec) == text.size()) {
        std::ifstream in(file, std::ios::binary);
        if (std::string(std::istreambuf_iterator<char>(in), {}) == text)
            return true;
    }
    // List by list into a temporary file, which replaces the file only once it is whole.
    cvplat::ReplacingFileWriter writer(file);
    if (!writer.Open(ec))
        return false;
    for (std::int32_t i = 0; outer && i < outer->count; ++i) {
        const std::string block = ListText(outer, i);
        if (!writer.Write(block.data(), block.size(), ec) || (WriteCheck() && !WriteCheck()(i))) {
            writer.Abandon();
            return false;
        }
    }
    if (!writer.Write(kEndLine, sizeof kEndLine - 1, ec) || !writer.Commit(ec)) {
        writer.Abandon();
        return false;
    }
    return true;
}

void SetChartListsWriteCheck(std::function<bool(int list)> check) {
    WriteCheck() = std::move(check);
}

namespace {

CV_KWLIST_STRUCT_T *ChartList(const CCorvaneDoc *document, int list) {
    const CV_KWLIST_STRUCT_T *outer = document ? document->m_pChartLists : nullptr;
    if (!outer || list <= 0 || list >= outer->count)
        return nullptr;
    return InnerList(outer, list);
}

bool EntryShowsNode(const CV_KWLIST_STRUCT_T &inner, std::int32_t j, const perTreenode *node) {
    const auto keyword = static_cast<std::uint32_t>(inner.keys[j]);
    perTreenode *entry = keyword ? CvDbu_GetTS(keyword) : nullptr;
    return HasRecord(entry) && CvDbE_GetVisibleEquivalentTS(entry) == node;
}

} // namespace

int ChartListLength(const CCorvaneDoc *document, int list) {
    const CV_KWLIST_STRUCT_T *inner = ChartList(document, list);
    return inner ? inner->count : 0;
}

int ChartListPosition(const CCorvaneDoc *document, int list, const perTreenode *node) {
    const CV_KWLIST_STRUCT_T *inner = ChartList(document, list);
    if (!inner)
        return 0;
    for (std::int32_t j = 0; node && j < inner->count; ++j)
        if (EntryShowsNode(*inner, j, node))
            return j;
    return inner->count;
}

void RemoveFirstChartListEntry(CCorvaneDoc *document, int list, const perTreenode *node) {
    CV_KWLIST_STRUCT_T *inner = ChartList(document, list);
    const int at = ChartListPosition(document, list, node);
    if (inner && at < inner->count)
        CvMarkup_DelFromKwList(inner, at, 1);
}

void MoveChartListEntry(CCorvaneDoc *document, int list, const perTreenode *node, bool up,
                        const std::function<bool(const perTreenode *)> &shown) {
    CV_KWLIST_STRUCT_T *inner = ChartList(document, list);
    const int at = ChartListPosition(document, list, node);
    if (!inner || at >= inner->count || (up && at == 0) || (!up && at == inner->count - 1))
        return;
    const auto entryShown = [&](int j) {
        perTreenode *entry = CvDbu_GetTS(static_cast<std::uint32_t>(inner->keys[j]));
        return HasRecord(entry) && shown(CvDbE_GetVisibleEquivalentTS(entry));
    };
    int to = up ? 0 : inner->count - 1;
    for (int j = up ? at - 1 : at + 1; j >= 0 && j < inner->count; j += up ? -1 : 1)
        if (entryShown(j)) {
            to = j;
            break;
        }
    const uintptr_t key = inner->keys[at], value = inner->values[at];
    for (int j = at; j != to; j += up ? -1 : 1) {
        const int from = up ? j - 1 : j + 1;
        inner->keys[j] = inner->keys[from];
        inner->values[j] = inner->values[from];
    }
    inner->keys[to] = key;
    inner->values[to] = value;
}

bool ChartListHoldsNode(const CCorvaneDoc *document, int list, const perTreenode *node) {
    return node && ChartListPosition(document, list, node) < ChartListLength(document, list);
}
