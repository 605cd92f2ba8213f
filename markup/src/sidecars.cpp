// Names derived from a media file's path: its sidecar and the next free name of a shrunk copy.
#include "cvmarkup/compartments.h"

#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr const char *kNameTag = "SIDE";

// A path taken apart as "{folder}{title}.{ext}", the folder ending in its separator.
template <typename S> struct PathParts {
    S folder, title, ext;
    bool hasExt = false;
};

// The extension is the part after the last '.' among the path's last nine characters (so at most
// eight characters long); a '.' in the folder part does not count. The folder ends at the last
// separator, one at position 0 not counted.
template <typename S> std::optional<PathParts<S>> SplitPath(const S &path) {
    const size_t slash = path.rfind('/');
    if (slash == S::npos || slash == 0)
        return std::nullopt;
    PathParts<S> parts;
    parts.folder = path.substr(0, slash + 1);
    const S name = path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != S::npos && name.size() - dot <= 9) {
        parts.title = name.substr(0, dot);
        parts.ext = name.substr(dot + 1);
        parts.hasExt = true;
    } else {
        parts.title = name;
    }
    return parts;
}

template <typename C> C *TaggedText(const std::basic_string<C> &s) {
    C *block = static_cast<C *>(CvMarkup_Calloc(static_cast<int32_t>(s.size() + 1), sizeof(C), kNameTag));
    std::memcpy(block, s.data(), s.size() * sizeof(C));
    return block;
}

template <typename S> S SidecarName(const PathParts<S> &p) {
    using C = typename S::value_type;
    const C dotCv[] = {'.', 'c', 'v', 0};
    S s = p.folder;
    s += C('.');
    s += p.title;
    s += dotCv;
    s += p.ext;
    return s;
}

bool CanRead(const std::u16string &path) {
    FILE *f = std::fopen(cvplat::Utf16ToUtf8(path).c_str(), "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

} // namespace

void CvMarkup_GetSidecarNameW(const char16_t *path, char16_t *&out) {
    out = nullptr;
    if (!path)
        return;
    const auto parts = SplitPath(std::u16string(path));
    if (parts)
        out = TaggedText(SidecarName(*parts));
}

void CvMarkup_GetSidecarNameA(const char *path, char *&out) {
    out = nullptr;
    if (!path)
        return;
    const auto parts = SplitPath(std::string(path));
    if (parts)
        out = TaggedText(SidecarName(*parts));
}

void CvMarkup_GetShrunkNameW(const char16_t *path, char16_t *&out) {
    out = nullptr;
    if (!path)
        return;
    const std::u16string p(path);
    const auto parts = SplitPath(p);
    if (!parts || p.back() == u'/')
        return;
    for (unsigned k = 0;; ++k) {
        std::u16string name = parts->folder + u"s_" + parts->title;
        if (k != 0)
            name += u"_" + cvplat::Utf8ToUtf16(std::to_string(k));
        if (parts->hasExt)
            name += u"." + parts->ext;
        if (!CanRead(name)) {
            out = TaggedText(name);
            return;
        }
    }
}
