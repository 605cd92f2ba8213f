// The path that a file-naming scheme builds for one file. Scheme files travel between users and the
// picture's metadata is anybody's text, so each part is cleaned before it joins the path and the whole
// path is checked to stay under the library root before it is handed out.
#include "cvstore/naming_schemes.h"

#include "cvmarkup/memory.h"

#include <cstring>
#include <string>
#include <string_view>

namespace cvstore {
namespace {

char16_t SeparatorOf(const CV_FNS_PATH_STRUCT_T &p) {
    return p.separator ? p.separator : u'/';
}

std::u16string_view Used(const CV_FNS_PATH_STRUCT_T &p) {
    return {p.path, static_cast<std::size_t>(p.length)};
}

bool Usable(const CV_FNS_PATH_STRUCT_T *p) {
    return p && p->path && p->capacity > 0 && p->length >= 0 && p->length < p->capacity;
}

// Room left for characters, the NUL kept aside.
std::int32_t Room(const CV_FNS_PATH_STRUCT_T &p) {
    return p.capacity - 1 - p.length;
}

void Append(CV_FNS_PATH_STRUCT_T &p, std::u16string_view text) {
    std::memcpy(p.path + p.length, text.data(), text.size() * sizeof(char16_t));
    p.length += static_cast<std::int32_t>(text.size());
    p.path[p.length] = 0;
}

std::u16string Clean(std::u16string_view text, char16_t separator) {
    std::u16string out;
    for (const char16_t c : text) {
        if (c == u'/' || c == u'\\' || c == separator || c < 0x20 || c == 0x7F)
            continue;
        // ".." must never survive as a component nor inside one.
        if (c == u'.' && !out.empty() && out.back() == u'.')
            continue;
        out.push_back(c);
    }
    std::size_t lead = 0;
    while (lead < out.size() && (out[lead] == u'.' || out[lead] == u' '))
        ++lead;
    return out.substr(lead);
}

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

int32_t CvDb_FnsAppendComponent(CV_FNS_PATH_STRUCT_T *path, const char16_t *text, int32_t length, int32_t spare) {
    if (!Usable(path))
        return 0;
    const std::u16string clean = Clean(TextOf(text, length), SeparatorOf(*path));
    if (static_cast<std::int32_t>(clean.size()) + (spare > 0 ? spare : 0) > Room(*path))
        return 0;
    Append(*path, clean);
    return 1;
}

int32_t CvDb_FnsPathUnderRoot(const char16_t *path, const char16_t *root, char16_t separator) {
    if (!path || !root || !*root)
        return 0;
    const char16_t sep = separator ? separator : u'/';
    std::u16string_view base(root);
    while (base.size() > 1 && base.back() == sep)
        base.remove_suffix(1);
    const std::u16string_view full(path);
    if (full.size() <= base.size() + 1 || full.substr(0, base.size()) != base ||
        (base.back() != sep && full[base.size()] != sep))
        return 0;
    std::u16string_view rest = full.substr(base.back() == sep ? base.size() : base.size() + 1);
    while (!rest.empty()) {
        const std::size_t cut = rest.find(sep);
        const std::u16string_view part = rest.substr(0, cut);
        if (part.empty() || part == u"." || part == u"..")
            return 0;
        if (cut == std::u16string_view::npos)
            break;
        rest = rest.substr(cut + 1);
    }
    return 1;
}

int32_t CvDb_FnsAcceptPath(CV_FNS_PATH_STRUCT_T *path, int32_t to_param_values) {
    if (!Usable(path))
        return 0;
    std::u16string text(Used(*path));
    if (!to_param_values) {
        if (path->extension && *path->extension) {
            std::u16string ext;
            for (const char *c = path->extension; *c; ++c)
                ext.push_back(static_cast<unsigned char>(*c));
            const std::u16string clean = Clean(ext, SeparatorOf(*path));
            if (static_cast<std::int32_t>(clean.size() + 1) + 8 > Room(*path))
                return 0;
            if (!clean.empty())
                text += u"." + clean;
        }
        if (!path->root || !CvDb_FnsPathUnderRoot(text.c_str(), path->root, SeparatorOf(*path)))
            return 0;
    }
    CV_KWLIST_STRUCT_T *list = to_param_values ? path->param_values : path->paths;
    if (!list)
        return 0;
    // The copy keeps room for the caller to add a numbering suffix.
    auto *copy =
        static_cast<char16_t *>(CvMarkup_Calloc(static_cast<std::int32_t>(text.size() + 16), sizeof(char16_t), "fnsp"));
    std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
    CvMarkup_ModifyKwList(list, reinterpret_cast<uintptr_t>(copy), 1, CV_KW_APPEND, "fnsp");
    return 1;
}
