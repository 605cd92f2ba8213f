// The diagnostic dumps of a tree control and of an image's slot tree, one indented line per item.
#include "cvstore/store_dumps.h"
#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "graph/graph_internal.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>

using namespace cvstore;

namespace {

// Writes two kinds of text dump, one for a tree control and one for an image's slots. Both entry
// points use the caller's file or open one in the log folder, take the lock that guards their
// tree, and hand over to a recursive walk that writes an item before its children and its children
// before its next sibling. The control is read through its own calls, the slot tree through
// parallel arrays indexed by slot number. The starting item itself is not written, only what lies
// below it.
constexpr std::size_t kLongestText = 100;
constexpr std::uint8_t kParamDate = 1;
constexpr std::uint8_t kParamSignedInteger = 2;
constexpr std::uint8_t kParamUnsignedInteger = 3;
constexpr std::uint8_t kParamText = 4;
constexpr std::uint8_t kParamRational = 9;
constexpr std::uint8_t kParamChoice = 12;
constexpr int kImagesPerState = 115;

// Gives null when there is no log root or the file cannot be opened, and the callers then skip the
// dump. Mode "wb" replaces the previous dump of that name.
std::FILE *OpenInLogFolder(const char *name) {
    const char *root = CvMarkup_GetLogRoot();
    if (!root || !root[0])
        return nullptr;
    return std::fopen((std::filesystem::path(root) / name).c_str(), "wb");
}

void Write(std::FILE *file, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), file);
}

// The line break comes before the item, so a dump begins with a break and its last line has none.
// Depth 2 gives eight spaces; zero or a negative depth gives none.
void WriteIndent(std::FILE *file, std::intptr_t depth) {
    Write(file, "\n");
    for (std::intptr_t i = 0; i < depth; ++i)
        Write(file, "    ");
}

// A text longer than a dump line allows is replaced by a marker; length counted in UTF-16 units.
void WriteText(std::FILE *file, std::u16string_view text) {
    if (text.size() > kLongestText)
        Write(file, "Long stuff.....");
    else
        Write(file, cvplat::Utf16ToUtf8(text));
}

// Image numbers come in runs of 115, one run per colour, and the first bound that fits decides.
// Image 230 fails the tests against 115 and 230 and passes the one against 345, so it is blue; 460
// and above are red.
std::string_view StateLabel(int image) {
    if (image < kImagesPerState)
        return "[BLACK ] ";
    if (image < 2 * kImagesPerState)
        return "[GREEN ] ";
    if (image < 3 * kImagesPerState)
        return "[BLUE  ] ";
    if (image < 4 * kImagesPerState)
        return "[YELLOW] ";
    return "[RED   ] ";
}

void DumpItems(CTreeCtrl *tree, HTREEITEM item, std::intptr_t depth, std::FILE *file) {
    for (HTREEITEM child = tree->GetChildItem(item); child; child = tree->GetNextSiblingItem(child)) {
        WriteIndent(file, depth);
        const auto data = static_cast<std::intptr_t>(tree->GetItemData(child));
        if (data == -1)
            Write(file, "FF ");
        else if (data == -2)
            Write(file, "FE ");
        else if (data == -3)
            Write(file, "FD ");
        int image = 0;
        int selected = 0;
        tree->GetItemImage(child, image, selected);
        Write(file, StateLabel(image));
        // The values -1, -2 and -3 have low bits 7, 6 and 5, so they cannot pass the
        // multiple-of-eight test and reach their own branches. Zero is excluded by hand and ends
        // up as Q, like other values that are not multiples of eight.
        if (data != 0 && (data & 7) == 0)
            Write(file, "T ");
        else if (data == -1)
            Write(file, "P ");
        else if (data == -2)
            Write(file, "D ");
        else if (data == -3)
            Write(file, "R ");
        else
            Write(file, "Q ");
        WriteText(file, tree->GetItemText(child));
        DumpItems(tree, child, depth + 1, file);
    }
}

// The value of a parameter as the dump shows it; types whose values are pointers to binary data show
// nothing.
std::string FormatValue(const perTreenode *r, std::uint64_t value) {
    switch (r->param_type) {
    case kParamDate: {
        char text[kLongestText + 1];
        CvMarkup_MakeDateA(value, r->data_type, text, sizeof text, g_zone_hours, g_zone_minutes);
        return text;
    }
    case kParamSignedInteger:
        // The slot word is read as signed here, so a word with all bits set prints as -1.
        return std::to_string(static_cast<std::int64_t>(value));
    case kParamUnsignedInteger:
    case kParamRational:
        return std::to_string(value);
    case kParamText:
        // Odd values refer to the string vault, which the dump does not open.
        return value != 0 && (value & 1) == 0 ? std::string(reinterpret_cast<const char *>(value)) : std::string();
    // A type not listed gives an empty text, and the line still shows the name followed by = ''.
    default:
        return {};
    }
}

void DumpSlots(const CV_DBTREE_STRUCT_T &t, std::uint32_t slot, std::intptr_t depth, std::FILE *file,
               std::unordered_set<std::uint32_t> &seen) {
    // Slot 0 ends a chain. A slot already in the set ends it too, so links that form a ring cannot
    // loop: with siblings 5, 7, 5 the walk writes 5 and 7 and stops.
    for (std::uint32_t s = t.first_child[slot]; s != 0 && seen.insert(s).second; s = t.next_sibling[s]) {
        WriteIndent(file, depth);
        Write(file, "[BLACK ] ");
        const auto keyword = static_cast<std::int32_t>(t.slot_keywords[s]);
        std::string text;
        if (keyword == -1) {
            Write(file, "Listitem ");
        } else if (keyword == -2) {
            Write(file, "rdf:Description ");
        } else if (keyword == -3) {
            Write(file, "cv:subregion ");
        } else {
            // Back to unsigned, so that one comparison covers both ends of the range: -4 becomes
            // 4294967292 before it is held against the keyword count.
            const auto k = static_cast<std::uint32_t>(keyword);
            const perTreenode *r = k < g_kw.count ? Record(k) : nullptr;
            if (!r) {
                text = "Invalid language";
            } else {
                Write(file, "T ");
                text = NameOf(k);
                const std::uint64_t value = t.slot_values[s];
                // A choice value is itself a keyword number and is shown by name; zero or a number
                // outside the table adds nothing to the line.
                if (r->param_type == kParamChoice) {
                    if (value != 0 && value < g_kw.count)
                        text += " = '" + std::string(NameOf(static_cast<std::uint32_t>(value))) + "'";
                } else if (r->param_type != 0) {
                    std::string formatted = FormatValue(r, value);
                    if (formatted.size() > kLongestText)
                        formatted.resize(kLongestText);
                    text += " = '" + formatted + "'";
                }
            }
        }
        WriteText(file, cvplat::Utf8ToUtf16(text));
        DumpSlots(t, s, depth + 1, file, seen);
    }
}

} // namespace

void CvDbT_DumpTree(CV_TREEDUMP_T args) {
    if (!args.tree)
        return;
    std::FILE *file = args.file ? args.file : OpenInLogFolder("tree.ttx");
    if (!file)
        return;
    {
        // The guard covers the whole walk and is released before the file is closed.
        auto guard = args.tree->Lock();
        DumpItems(args.tree, args.item ? args.item : TVI_ROOT, args.depth, file);
    }
    // The depth decides the closing, not who opened the file: at depth 0 a file passed in by the
    // caller is closed too.
    if (args.depth == 0)
        std::fclose(file);
}

void CvDbT_DumpDbTree(CV_DBTREEDUMP_T args) {
    // The walk indexes these arrays without further tests, so all four must be present before it
    // starts.
    if (!args.tree || !args.tree->first_child || !args.tree->next_sibling || !args.tree->slot_keywords ||
        !args.tree->slot_values)
        return;
    std::FILE *file = args.file ? args.file : OpenInLogFolder("tree.tdx");
    if (!file)
        return;
    {
        StoreGuard lock(StoreMutex());
        // The starting slot counts as seen from the outset, so a link leading back to it ends the
        // chain.
        std::unordered_set<std::uint32_t> seen{static_cast<std::uint32_t>(args.slot)};
        DumpSlots(*args.tree, static_cast<std::uint32_t>(args.slot), args.depth, file, seen);
    }
    if (args.depth == 0)
        std::fclose(file);
}

// Only sets the third word of the record to zero, under the store lock. The record must have room
// for at least three words.
void CvDb_NewCreateXMLFromDB(intptr_t /*ignored*/, uint32_t *record) {
    if (!record)
        return;
    StoreGuard lock(StoreMutex());
    record[2] = 0;
}
