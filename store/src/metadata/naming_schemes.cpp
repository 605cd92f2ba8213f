// File-naming schemes: the naming pattern digested into elements, the candidate names it gives
// one image, the scheme tree written as cvfns elements, and the path a scheme file builds for one file.
// Naming patterns and scheme files travel between users and the picture's metadata is anybody's text, so
// each part is cleaned before it joins a name, and no name can climb out of where the caller puts it.
#include "cvstore/naming_schemes.h"

#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/metadata_model.h"
#include "cvstore/string_properties.h"
#include "cvstore/vocabulary_writer.h"
#include "tables/store_state.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace cvstore {
namespace {

// A separator of 0 stands for "/".
char16_t SeparatorOf(const CV_FNS_PATH_STRUCT_T &p) {
    return p.separator ? p.separator : u'/';
}

std::u16string_view Used(const CV_FNS_PATH_STRUCT_T &p) {
    return {p.path, static_cast<std::size_t>(p.length)};
}

// The length must stay below the capacity, not equal to it: the unit at path[length] is needed for
// the NUL that Append writes.
bool Usable(const CV_FNS_PATH_STRUCT_T *p) {
    return p && p->path && p->capacity > 0 && p->length >= 0 && p->length < p->capacity;
}

// Room left for characters, the NUL kept aside.
std::int32_t Room(const CV_FNS_PATH_STRUCT_T &p) {
    return p.capacity - 1 - p.length;
}

// Does no bounds check of its own, so callers compare the size with Room first. It writes the NUL
// after each append, which keeps the buffer readable as a C string between calls.
void Append(CV_FNS_PATH_STRUCT_T &p, std::u16string_view text) {
    std::memcpy(p.path + p.length, text.data(), text.size() * sizeof(char16_t));
    p.length += static_cast<std::int32_t>(text.size());
    p.path[p.length] = 0;
}

// Reduces a text to one path component by dropping characters, never by replacing them. "../a..b"
// first becomes ".a.b" and then, without its leading dot, "a.b".
std::u16string Clean(std::u16string_view text, char16_t separator) {
    std::u16string out;
    for (const char16_t c : text) {
        if (c == u'/' || c == u'\\' || c == separator || c < 0x20 || c == 0x7F)
            continue;
        // ".." must never survive as a component nor inside one.
        if (c == u'.' && !out.empty() && out.back() == u'.')
            continue;
        // The dot test looks at the output, not at the previous input character, so dots that
        // become neighbours when a separator is dropped collapse as well: "./." gives a single dot
        // here and an empty text in the end.
        out.push_back(c);
    }
    // Leading dots and blanks go last, once the other characters are dropped. A text of nothing
    // else comes out empty, which callers must expect.
    std::size_t lead = 0;
    while (lead < out.size() && (out[lead] == u'.' || out[lead] == u' '))
        ++lead;
    return out.substr(lead);
}

// A negative length means the text ends at its NUL; a null text reads as empty whatever the length
// says.
std::u16string_view TextOf(const char16_t *text, std::int32_t length) {
    if (!text)
        return {};
    if (length >= 0)
        return {text, static_cast<std::size_t>(length)};
    return {text};
}

} // namespace
} // namespace cvstore

using namespace cvstore;

// Cuts the result to fit and returns its length without the NUL. With capacity 4, "a/bcd" is
// cleaned to "abcd" and stored as "abc", returning 3. An empty result returns 0, just as an
// unusable buffer does.
int32_t CvDb_FnsCleanComponent(const char16_t *text, int32_t length, char16_t separator, char16_t *out,
                               int32_t capacity) {
    if (!out || capacity <= 0)
        return 0;
    const std::u16string clean = Clean(TextOf(text, length), separator ? separator : u'/');
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(clean.size(), capacity - 1));
    std::memcpy(out, clean.data(), static_cast<std::size_t>(n) * sizeof(char16_t));
    out[n] = 0;
    return n;
}

// Appends the root as it stands, without cleaning, since its separators have to survive. It is all
// or nothing: a root of 7 characters without a closing separator needs room for 8, or the path
// stays unchanged.
int32_t CvDb_FnsAppendRoot(CV_FNS_PATH_STRUCT_T *path) {
    if (!Usable(path) || !path->root)
        return 0;
    const std::u16string_view root(path->root);
    const char16_t sep = SeparatorOf(*path);
    const bool ends = !root.empty() && root.back() == sep;
    if (static_cast<std::int32_t>(root.size() + (ends ? 0 : 1)) > Room(*path))
        return 0;
    Append(*path, root);
    if (!ends)
        Append(*path, std::u16string_view(&sep, 1));
    return 1;
}

// An empty path or one that already ends in the separator counts as success and is left alone, so
// repeated calls make no empty component.
int32_t CvDb_FnsAppendSeparator(CV_FNS_PATH_STRUCT_T *path) {
    if (!Usable(path))
        return 0;
    const char16_t sep = SeparatorOf(*path);
    if (path->length == 0 || path->path[path->length - 1] == sep)
        return 1;
    if (Room(*path) < 1)
        return 0;
    Append(*path, std::u16string_view(&sep, 1));
    return 1;
}

// The spare count is only tested, not used up: 10 cleaned characters with a spare of 5 need room
// for 15 but lengthen the path by 10. A text that cleans to nothing succeeds and adds nothing.
int32_t CvDb_FnsAppendComponent(CV_FNS_PATH_STRUCT_T *path, const char16_t *text, int32_t length, int32_t spare) {
    if (!Usable(path))
        return 0;
    const std::u16string clean = Clean(TextOf(text, length), SeparatorOf(*path));
    if (static_cast<std::int32_t>(clean.size()) + (spare > 0 ? spare : 0) > Room(*path))
        return 0;
    Append(*path, clean);
    return 1;
}

// Compares text only and does not ask the file system, so both paths must be spelled alike, letter
// case included. An absent or empty root refuses the path.
int32_t CvDb_FnsPathUnderRoot(const char16_t *path, const char16_t *root, char16_t separator) {
    if (!path || !root || !*root)
        return 0;
    const char16_t sep = separator ? separator : u'/';
    std::u16string_view base(root);
    // Closing separators are ignored, so "/a/" and "/a" are the same root. One character is kept,
    // so that a root made only of separators does not become empty.
    while (base.size() > 1 && base.back() == sep)
        base.remove_suffix(1);
    const std::u16string_view full(path);
    // The character after the root must be a separator: under root "/a", the path "/a/b" passes
    // this test while "/ab/c" fails, although it starts with the same letters.
    if (full.size() <= base.size() + 1 || full.substr(0, base.size()) != base ||
        (base.back() != sep && full[base.size()] != sep))
        return 0;
    std::u16string_view rest = full.substr(base.back() == sep ? base.size() : base.size() + 1);
    while (!rest.empty()) {
        const std::size_t cut = rest.find(sep);
        const std::u16string_view part = rest.substr(0, cut);
        // A "." or ".." part could lead back out of the root after the prefix has matched, so one
        // such part, or an empty one between two separators, refuses the whole path.
        if (part.empty() || part == u"." || part == u"..")
            return 0;
        if (cut == std::u16string_view::npos)
            break;
        rest = rest.substr(cut + 1);
    }
    return 1;
}

// Files the finished path in one of two lists. For param_values the text is taken as it is; for
// paths it first gets its extension and must then lie under the root. The path buffer itself is
// not changed, so the caller can go on with it.
int32_t CvDb_FnsAcceptPath(CV_FNS_PATH_STRUCT_T *path, int32_t to_param_values) {
    if (!Usable(path))
        return 0;
    std::u16string text(Used(*path));
    if (!to_param_values) {
        if (path->extension && *path->extension) {
            std::u16string ext;
            // The cast keeps bytes above 0x7F in the range 0x80 to 0xFF; a signed char would be
            // widened to a value near 0xFFFF.
            for (const char *c = path->extension; *c; ++c)
                ext.push_back(static_cast<unsigned char>(*c));
            const std::u16string clean = Clean(ext, SeparatorOf(*path));
            // The buffer must have room for the dot, the extension and 8 more, although the text
            // grows in a separate string: "jpg" needs 12. Cleaning strips a leading dot, so "jpg"
            // and ".jpg" give the same name.
            if (static_cast<std::int32_t>(clean.size() + 1) + 8 > Room(*path))
                return 0;
            if (!clean.empty())
                text += u"." + clean;
        }
        // Tested after the extension is added, so the check sees the text that will be stored. A
        // path without a root is refused.
        if (!path->root || !CvDb_FnsPathUnderRoot(text.c_str(), path->root, SeparatorOf(*path)))
            return 0;
    }
    CV_KWLIST_STRUCT_T *list = to_param_values ? path->param_values : path->paths;
    if (!list)
        return 0;
    // The copy keeps room for the caller to add a numbering suffix.
    auto *copy =
        static_cast<char16_t *>(CvMarkup_Calloc(static_cast<std::int32_t>(text.size() + 16), sizeof(char16_t), "fnsp"));
    // No NUL is copied: it comes from the zeroed block. Of the 16 extra units one is that NUL,
    // which leaves 15 for a suffix.
    std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
    // The list receives the address of the copy as its key, so the block must outlive this call
    // and is not freed here.
    CvMarkup_ModifyKwList(list, reinterpret_cast<uintptr_t>(copy), 1, CV_KW_APPEND, "fnsp");
    return 1;
}

namespace cvstore {
namespace {

// Pattern digest.

constexpr std::int32_t kElementGrowth = 32;

template <typename T> void GrowElementArray(T *&array, std::int32_t capacity, const char *tag) {
    array = static_cast<T *>(CvMarkup_Realloc(array, capacity, sizeof(T), tag));
}

// The three arrays run in parallel, one index per element, and so grow together. From an empty
// list the capacity becomes 34, and with 32 elements it becomes 66. The text is copied, but the
// destinations pointer is stored as given.
void AddElement(CV_FNS_ELEMENT_LIST_T &list, std::string_view text, CV_KWLIST_STRUCT_T *destinations,
                std::int32_t flags) {
    if (list.count + 2 >= list.capacity) {
        const std::int32_t capacity = std::max(list.capacity, list.count + 2) + kElementGrowth;
        GrowElementArray(list.texts, capacity, "fnsp");
        GrowElementArray(list.destinations, capacity, "fnsk");
        GrowElementArray(list.flags, capacity, "fnsk");
        list.capacity = capacity;
    }
    list.texts[list.count] = CopyText(text, "fnsp");
    list.destinations[list.count] = destinations;
    list.flags[list.count] = flags;
    ++list.count;
}

// The keywords a tag element's path leads to: below root for the namespace "~", else in every loaded
// version of the namespace.
CV_KWLIST_STRUCT_T *Destinations(std::string_view ns, std::string_view path, const char *text, std::uint32_t root) {
    // The list is returned even when the search finds nothing. MakeNames depends on that: a
    // non-null list marks a tag element, a null one a constant.
    auto *list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "fnsk"));
    list->owned = 1;
    // The finders take C strings, while the views point into the middle of the pattern and have no
    // NUL at their end.
    const std::string p(path);
    StoreGuard lock(StoreMutex());
    if (ns == "~")
        CvDb_FindPointerDest(p.c_str(), list, root, 0, 0, "fnsk", 1);
    else
        CvDbu_RecursivePathFinder(p.c_str(), list, 0, 0, std::string(ns).c_str(), -1, text, 0, "fnsk", 0);
    return list;
}

// One pass over the pattern. Flags gathered so far go to the next quoted element and stay in force
// until a separator resets them. In 'a'_1"x":"y"# the constant gets 0, the tag gets
// CV_FNS_UNDERSCORE with bit 1, and the return value has CV_FNS_HASH on top.
std::int32_t Digest(std::string_view pattern, CV_FNS_ELEMENT_LIST_T &list, const char *text, std::uint32_t root) {
    std::int32_t flags = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\'') {
            if (i + 1 == pattern.size())
                return CV_FNS_BAD_CONSTANT;
            const std::size_t close = pattern.find('\'', i + 1);
            // An unclosed quote with text after it ends the digest with the flags so far, and the
            // elements already added stay in the list.
            if (close == std::string_view::npos)
                return flags;
            AddElement(list, pattern.substr(i + 1, close - i - 1), nullptr, flags);
            i = close;
        } else if (c == '"') {
            if (i + 1 == pattern.size())
                return CV_FNS_BAD_TAG;
            const std::size_t ns_end = pattern.find('"', i + 1);
            if (ns_end == std::string_view::npos)
                return flags;
            // One character (a colon, as a rule) stands between the two quoted parts.
            const std::size_t path_start = ns_end + 2;
            // For "ns":"p" starting at 0, the namespace closes at 3, the path opens at 5 and
            // closes at 7. Any single character at 4 is accepted.
            if (path_start >= pattern.size() || pattern[path_start] != '"')
                return CV_FNS_BAD_PATH;
            const std::size_t path_end = pattern.find('"', path_start + 1);
            if (path_end == std::string_view::npos)
                return CV_FNS_BAD_PATH;
            // The stored text keeps the quotes and both parts; only the search gets them unquoted.
            AddElement(list, pattern.substr(i, path_end - i + 1),
                       Destinations(pattern.substr(i + 1, ns_end - i - 1),
                                    pattern.substr(path_start + 1, path_end - path_start - 1), text, root),
                       flags);
            i = path_end;
        } else if (c >= '0' && c <= '9') {
            // Digit n sets bit n, so "3" adds 8, and several digits add up.
            flags |= 1 << (c - '0');
        } else if (c == '#') {
            flags |= CV_FNS_HASH;
        } else if (c == '/' || c == '\\') {
            // Separators assign instead of adding, which clears the digits before them: digits
            // must follow the separator they belong with.
            flags = CV_FNS_SLASH;
        } else if (c == '-') {
            flags = CV_FNS_DASH;
        } else if (c == '_') {
            flags = CV_FNS_UNDERSCORE;
        }
    }
    return flags;
}

// Name building.

using Texts = std::vector<std::string>;

std::string_view JoinerOf(std::int32_t flags) {
    if (flags & CV_FNS_SLASH)
        return "/";
    if (flags & CV_FNS_UNDERSCORE)
        return "_";
    if (flags & CV_FNS_DASH)
        return "-";
    return "";
}

// A name that is still empty takes no leading "/": names are relative unless they start with the folder.
void Extend(std::string &name, std::string_view joiner, std::string_view part) {
    // Only "/" is left out on an empty name: joiner "_" and part "a" still give "_a".
    if (!name.empty() || joiner != "/")
        name += joiner;
    name += part;
}

// One path component: the text cleaned as the scheme paths are.
std::string Component(std::u16string_view text) {
    // Cleaning never lengthens a text, so its own size plus the NUL is enough and nothing is cut
    // off.
    std::u16string out(text.size() + 1, u'\0');
    const std::int32_t n = CvDb_FnsCleanComponent(text.data(), static_cast<std::int32_t>(text.size()), u'/', out.data(),
                                                  static_cast<std::int32_t>(out.size()));
    out.resize(static_cast<std::size_t>(n));
    return cvplat::Utf16ToUtf8(out);
}
std::string Component(const char *text) {
    return text ? Component(cvplat::Utf8ToUtf16(text)) : std::string();
}

// A tag value keeps ASCII letters and digits, the blank, "-" and "_", and every character beyond ASCII but
// the C1 controls, so that names in any script stay apart.
bool KeptInValue(char16_t c) {
    // Both halves of a surrogate pair lie above 0x9F, so characters outside the basic plane pass
    // whole.
    if (c >= 0x80)
        return c > 0x9F;
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u' ' || c == u'-' ||
           c == u'_';
}

// The filter already removes dots, slashes and controls, so Component has only leading blanks left
// to strip before it converts to UTF-8. "Lake (N.)" becomes "Lake N". A keyword without a friendly
// name gives an empty value.
std::string ValueOf(std::uint32_t keyword, const char *language) {
    std::array<char16_t, 257> buffer{};
    const char16_t *name =
        CvDbE_GetFriendlyName(keyword, language, 0, "fnfn", buffer.data(), static_cast<std::int32_t>(buffer.size()));
    if (!name)
        return {};
    std::u16string kept;
    for (const char16_t *c = name; *c; ++c)
        if (KeptInValue(*c))
            kept.push_back(*c);
    return Component(kept);
}

// Adds one element's values to the names built so far. A single value needs no flag: it extends
// each name, or becomes the first name without a joiner. Several values need a flag that says how
// to spread them; without one the names stay as they are.
void Combine(Texts &names, const Texts &values, std::string_view joiner, std::int32_t flags) {
    if (values.empty())
        return;
    if (values.size() == 1) {
        if (names.empty())
            names.push_back(values.front());
        else
            for (std::string &name : names)
                Extend(name, joiner, values.front());
        return;
    }
    // Each name is paired with each value: "a" with values x and y and joiner "_" gives "a_x" and
    // "a_y"; 2 names and 3 values give 6.
    if (flags & CV_FNS_MULTIPLY) {
        Texts multiplied;
        for (const std::string &name : names)
            for (const std::string &value : values) {
                multiplied.push_back(name);
                Extend(multiplied.back(), joiner, value);
            }
        names.swap(multiplied);
    } else if ((flags & CV_FNS_JOIN) && !(flags & CV_FNS_NO_JOIN)) {
        // A blank goes before each value, the first one included: name "a", joiner "_" and values
        // x and y give "a_ x y".
        std::string joined;
        for (const std::string &value : values)
            joined += " " + value;
        for (std::string &name : names)
            Extend(name, joiner, joined);
    }
}

// Holds the tree by reference, so the tree must outlive it. seen needs one entry per slot, since
// Collect indexes it by slot number.
struct SlotTree {
    const CV_DBTREE_STRUCT_T &tree;
    std::uint32_t slots;
    const char *language;
    std::vector<char> seen; // a damaged tree must not lead the walk round in a circle

    bool Usable() const { return tree.slot_keywords && tree.child_counts && tree.first_child && tree.next_sibling; }

    // A linear search that returns the first match. Slot 0 is not searched, which frees 0 to mean
    // "not found".
    std::uint32_t SlotOf(std::uint32_t keyword) const {
        for (std::uint32_t s = 1; s < slots; ++s)
            if (tree.slot_keywords[s] == keyword)
                return s;
        return 0;
    }

    // The values below the slot: leaves give their cleaned friendly names, inner slots their own values
    // combined with "/".
    Texts Collect(std::uint32_t slot, std::int32_t flags) {
        Texts values;
        // A link of 0, one out of range or one to a slot already seen ends the chain of siblings.
        for (std::uint32_t c = tree.first_child[slot]; c != 0 && c < slots && !seen[c]; c = tree.next_sibling[c]) {
            // Marked before the descent, so a slot that turns up again among its own descendants
            // is not entered twice.
            seen[c] = 1;
            if (tree.child_counts[c] > 0) {
                // The values gathered so far play the part of the names here: after a leaf "A", an
                // inner slot that yields only "B" turns them into "A/B".
                Combine(values, Collect(c, flags), "/", flags);
            } else if (std::string value = ValueOf(tree.slot_keywords[c], language); !value.empty()) {
                values.push_back(std::move(value));
            }
        }
        return values;
    }
};

// Returns 0 or the code that stops the naming. CV_FNS_EXTENSION is tested before CV_FNS_OPTIONAL,
// so an element with both flags still fails when a slot or its values are missing; with
// CV_FNS_OPTIONAL alone that destination is skipped. Without usable tree arrays each destination
// counts as missing.
std::int32_t TagElement(SlotTree &slots, const CV_KWLIST_STRUCT_T *destinations, std::int32_t flags, Texts &names) {
    if (!destinations)
        return 0;
    for (std::int32_t d = 0; d < destinations->count; ++d) {
        const std::uint32_t slot = slots.Usable() ? slots.SlotOf(static_cast<std::uint32_t>(destinations->keys[d])) : 0;
        if (slot == 0) {
            if (flags & CV_FNS_EXTENSION)
                return CV_FNS_MISSING_TAG;
            if (!(flags & CV_FNS_OPTIONAL))
                return CV_FNS_MISSING;
            continue;
        }
        // Each destination starts with fresh marks; otherwise one that lies below an earlier
        // destination would find its slots already seen and yield nothing.
        std::fill(slots.seen.begin(), slots.seen.end(), 0);
        const Texts values = slots.Collect(slot, flags);
        if (values.empty()) {
            if (flags & CV_FNS_EXTENSION)
                return CV_FNS_NO_VALUES_TAG;
            if (!(flags & CV_FNS_OPTIONAL))
                return CV_FNS_NO_VALUES;
            continue;
        }
        Combine(names, values, JoinerOf(flags), flags);
    }
    return 0;
}

// The image's folder joins whole: it is the catalogue's own path, not a text from the scheme.
std::string FolderOf(const char *folder) {
    std::string path = folder ? folder : "";
    // Closing slashes go because a joiner may follow: "/pics//" becomes "/pics", while "/" alone
    // is kept.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

void ConstantElement(std::int32_t position, const char *literal, std::int32_t flags, const char *folder,
                     const char *file_name, Texts &names) {
    const std::string_view joiner = JoinerOf(flags);
    // With either flag the literal is only a placeholder and its text is ignored. When both are
    // set the folder joins before the file name, with the same joiner.
    if (flags & (CV_FNS_FOLDER | CV_FNS_FILE_NAME)) {
        if (flags & CV_FNS_FOLDER)
            if (std::string path = FolderOf(folder); !path.empty())
                Combine(names, {path}, joiner, flags);
        if (flags & CV_FNS_FILE_NAME)
            if (std::string name = Component(file_name); !name.empty())
                Combine(names, {name}, joiner, flags);
        return;
    }
    // A literal that cleaning empties would leave an empty folder name behind.
    const std::string text = Component(literal);
    if (text.empty())
        return;
    // At position 0 there is no name to extend yet, so the literal starts the list with one name;
    // Extend drops a leading "/".
    if (position == 0) {
        names.assign(1, std::string());
        Extend(names.front(), joiner, text);
        return;
    }
    for (std::string &name : names)
        Extend(name, joiner, text);
}

void Publish(const Texts &names, CV_FNS_NAME_LIST_T &list) {
    list.count = 0;
    for (const std::string &name : names) {
        // One entry beyond the last name stays unused. A capacity of 0 grows to 32, and 32 grows
        // to 80.
        if (list.count >= list.capacity - 1) {
            const std::int32_t capacity = list.capacity + list.capacity / 2 + 32;
            list.names = static_cast<char **>(CvMarkup_Realloc(list.names, capacity, sizeof(char *), "ns12"));
            list.capacity = capacity;
        }
        list.names[list.count++] = CopyText(name, "ns12");
    }
}

// Runs the elements in pattern order, since each one extends what the earlier ones built. The
// first failing tag ends the run and leaves the names as far as they had come.
std::int32_t MakeNames(const CV_FNS_ELEMENT_LIST_T &elements, SlotTree &slots, const char *folder,
                       const char *file_name, const char *extension, Texts &names) {
    for (std::int32_t i = 0; i < elements.count; ++i) {
        const std::int32_t flags = elements.flags ? elements.flags[i] : 0;
        const CV_KWLIST_STRUCT_T *destinations = elements.destinations ? elements.destinations[i] : nullptr;
        if (destinations) {
            if (const std::int32_t r = TagElement(slots, destinations, flags, names); r != 0)
                return r;
        } else {
            ConstantElement(i, elements.texts ? elements.texts[i] : nullptr, flags, folder, file_name, names);
        }
    }
    // The last element decides the ending. From "trips/lake", the flag and extension "jpg" give
    // "trips/lake.jpg"; without the flag, the file "a.jpg" gives "trips/lake/a.jpg".
    if (elements.count > 0 && elements.flags && (elements.flags[elements.count - 1] & CV_FNS_EXTENSION)) {
        const std::string ext = Component(extension);
        for (std::string &name : names)
            name += "." + ext;
    } else {
        const std::string file = Component(file_name);
        for (std::string &name : names)
            Extend(name, "/", file);
    }
    return 0;
}

// Scheme writing.

enum : unsigned {
    // What an element may carry. WriteAttributes also wants a value in the item's record, so a set
    // bit alone writes nothing.
    kWritesPointer = 0x1,
    kWritesXslt = 0x2,
    kWritesString = 0x4,
    kWritesComparison = 0x8,
    kWritesCount = 0x10,
    kWritesMakeRed = 0x20,
};

struct SchemeElement {
    const char *name;
    unsigned attributes;
};

// By item image, 1 to 12.
constexpr std::array<SchemeElement, 13> kSchemeElements = {{
    {nullptr, 0},
    {"root", 0},
    {"variable_part", kWritesPointer | kWritesXslt | kWritesCount},
    {"constant_part", kWritesString},
    {"folder_separator", 0},
    {"leaf", kWritesPointer},
    {"accept", 0},
    {"scheme", 0},
    {"fns_compute_folder_destination", 0},
    {"fns_compute_param_value", kWritesPointer | kWritesMakeRed},
    {"variable_requirement", kWritesPointer | kWritesXslt | kWritesString | kWritesComparison | kWritesCount},
    {"folder_root", 0},
    {"filename", 0},
}};
constexpr const char *kPrefix = "cvfns";
// The index of fns_compute_folder_destination in the table above; the two must be changed
// together.
constexpr std::int32_t kFolderDestinationImage = 8;

// The escaper hands back a block through out. It is copied and freed here, so callers have no
// buffer to release; null on either side reads as empty.
std::string EscapedA(const char *text) {
    char *out = nullptr;
    CvMarkup_EscapeXMLStringA(&out, text ? text : "", 0, 0, "fnse");
    std::string escaped = out ? out : "";
    CvMarkup_Free(reinterpret_cast<void **>(&out));
    return escaped;
}
std::string EscapedW(const char16_t *text) {
    char *out = nullptr;
    CvMarkup_EscapeXMLStringW(&out, text ? text : u"", 0, 0, "fnse");
    std::string escaped = out ? out : "";
    CvMarkup_Free(reinterpret_cast<void **>(&out));
    return escaped;
}

// The value is set between single quotes as it comes, so it must be escaped already.
void WriteAttribute(CV_XML_STRUCT_T *doc, const char *name, const std::string &escaped) {
    CvMarkup_xml_sprintf(doc, " %s:%s='%s'", kPrefix, name, escaped.c_str());
}
void WriteAttribute(CV_XML_STRUCT_T *doc, const char *name, std::int32_t number) {
    CvMarkup_xml_sprintf(doc, " %s:%s='%d'", kPrefix, name, number);
}

void WriteAttributes(CV_XML_STRUCT_T *doc, const SchemeElement &e, const CV_SCHEME_ITEM_T &r) {
    if ((e.attributes & kWritesPointer) && r.pointer_dest)
        WriteAttribute(doc, "pointer_dest", EscapedA(r.pointer_dest));
    if ((e.attributes & kWritesXslt) && r.xslt)
        WriteAttribute(doc, "xslt_string", EscapedA(r.xslt));
    if ((e.attributes & kWritesString) && r.string) {
        WriteAttribute(doc, "string", EscapedW(r.string));
        // Nested on purpose of order: a comparison is written only together with the string it
        // goes with.
        if ((e.attributes & kWritesComparison) && r.comparison)
            WriteAttribute(doc, "comparison", EscapedW(r.comparison));
    }
    if (e.attributes & kWritesCount) {
        // Kind picks the attribute name for the same count; kinds other than 2 and 3 write none.
        if (r.kind == 2)
            WriteAttribute(doc, "non_xslt_left_string", r.string_count);
        else if (r.kind == 3)
            WriteAttribute(doc, "non_xslt_right_string", r.string_count);
    }
    if ((e.attributes & kWritesMakeRed) && r.make_red != 0)
        WriteAttribute(doc, "make_red", r.make_red);
}

// Writes the item and everything below it, depth first. An item whose image is outside 1 to 12
// gets no element of its own, but its children are still written, one indent deeper.
void SaveItem(CTreeCtrl &tree, HTREEITEM item, CV_XML_STRUCT_T *doc) {
    int image = 0, selected = 0;
    tree.GetItemImage(item, image, selected);
    const SchemeElement *e =
        image >= 1 && image < static_cast<int>(kSchemeElements.size()) ? &kSchemeElements[image] : nullptr;
    if (e) {
        CvDb_XmlNewLineIndent(doc, 2);
        CvMarkup_xml_sprintf(doc, "<%s:%s", kPrefix, e->name);
        const auto *r = reinterpret_cast<const CV_SCHEME_ITEM_T *>(tree.GetItemData(item));
        // Item data may be 0 or a tagged form instead of a record; the element is then written
        // without attributes.
        if (r && !IsTaggedRecord(r))
            WriteAttributes(doc, *e, *r);
        CvMarkup_xml_sprintf(doc, image == kFolderDestinationImage ? ">\n" : ">");
    }
    ++doc->indent;
    for (HTREEITEM c = tree.GetChildItem(item); c; c = tree.GetNextSiblingItem(c))
        SaveItem(tree, c, doc);
    // Undone before the end tag, so that it is written at the same indent as its start tag.
    --doc->indent;
    if (e) {
        CvDb_XmlNewLineIndent(doc, 2);
        CvMarkup_xml_sprintf(doc, "</%s:%s>", kPrefix, e->name);
    }
}

} // namespace
} // namespace cvstore

// Elements are appended to what the list already holds, and those read before an error remain. The
// result is either an error code or the flags left over at the end of the pattern.
int32_t CvDb_DigestFileNamingSpec(const char *pattern, CV_FNS_ELEMENT_LIST_T *elements, const char *text,
                                  uint32_t root) {
    if (!pattern || !elements)
        return CV_FNS_BAD_CONSTANT;
    return Digest(pattern, *elements, text, root);
}

int32_t CvDb_MakeFilename(void * /*unused*/, const CV_FNS_ELEMENT_LIST_T *elements, const CV_DBTREE_STRUCT_T *tree,
                          uint32_t slot_count, CV_FNS_NAME_LIST_T *names, const char *folder, const char *file_name,
                          const char *extension, const char *language) {
    if (!elements || !names)
        return 0;
    const CV_DBTREE_STRUCT_T empty{};
    // Without a tree the slot count is 0 and the arrays are null, so tag lookups find nothing
    // while constants still work. empty is a named local because SlotTree keeps a reference to it.
    SlotTree slots{tree ? *tree : empty, tree ? slot_count : 0, language, std::vector<char>(tree ? slot_count : 0)};
    Texts built;
    const std::int32_t result = MakeNames(*elements, slots, folder, file_name, extension, built);
    // Done on failure too: the caller gets the names built before the failing element along with
    // the code.
    Publish(built, *names);
    return result;
}

void CvDbE_SaveScheme(CTreeCtrl *tree, HTREEITEM item, CV_XML_STRUCT_T *doc) {
    if (!tree || !item || !doc)
        return;
    SaveItem(*tree, item, doc);
}
