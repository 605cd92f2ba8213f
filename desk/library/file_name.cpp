// Path splitting, the existence test and the free-name makers.
#include "library/file_name.h"

#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "library/program_volumes.h"

#include <sys/stat.h>

namespace {

// Camera cards hold a few thousand names per folder; a search this long means something else is wrong
// (a folder that answers every name as taken), and the caller is better told than kept waiting.
constexpr int kMaxNameTries = 62 * 62 * 62;
// The position is the digit's value: A is 0, B is 1, 9 is 61. Reordering the letters changes the
// names that MakeUniqueName produces.
constexpr std::u16string_view kDigits = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kShortTitle = 8;

// lstat looks at the link itself, so a link whose target is gone still counts as a taken name. An
// empty path counts as absent.
bool PathExists(const std::u16string &path) {
    struct stat st {};
    return !path.empty() && ::lstat(cvplat::Utf16ToUtf8(path).c_str(), &st) == 0;
}

} // namespace

CFileName::CFileName(std::u16string_view path) {
    SetPath(path);
}

CFileName::CFileName(LPCWSTR path) : CFileName(path ? std::u16string_view(path) : std::u16string_view()) {}

// The size test keeps "/" whole, while "/a//" becomes "/a".
void CFileName::StripTrailingBackslashes() {
    while (m_path.size() > 1 && m_path.back() == u'/')
        m_path.pop_back();
}

void CFileName::SetPath(std::u16string_view path) {
    m_path = path;
    StripTrailingBackslashes();
}

// The parts are views into m_path and hold only until the path changes, so the public getters copy
// them. "/p/a.tar.gz" splits into "/p/", "a.tar" and ".gz"; ".profile" has an empty title and is
// all extension. Without a dot, substr(0, npos) makes the whole name the title.
CFileName::Parts CFileName::Split() const {
    const std::u16string_view path(m_path);
    const std::size_t slash = path.rfind(u'/');
    const std::size_t nameStart = slash == std::u16string_view::npos ? 0 : slash + 1;
    const std::u16string_view name = path.substr(nameStart);
    const std::size_t dot = name.rfind(u'.');
    Parts parts;
    parts.folder = path.substr(0, nameStart);
    parts.title = name.substr(0, dot);
    if (dot != std::u16string_view::npos)
        parts.extension = name.substr(dot);
    return parts;
}

std::u16string CFileName::GetDrive() const {
    // A relative path is turned away before the volume map is asked.
    if (m_path.empty() || m_path.front() != u'/')
        return {};
    const auto volume = cvdesk::ProgramVolumes().VolumeOfPath(cvplat::Utf16ToUtf8(m_path));
    if (!volume || !volume->letter)
        return {};
    return {static_cast<char16_t>(volume->letter), u':'};
}

std::u16string CFileName::GetDirectoryNoDrive() const {
    return std::u16string(Split().folder);
}

std::u16string CFileName::GetFolder() const {
    return std::u16string(Split().folder);
}

std::u16string CFileName::GetTitle() const {
    return std::u16string(Split().title);
}

std::u16string CFileName::GetExtension() const {
    return std::u16string(Split().extension);
}

std::u16string CFileName::GetFileName() const {
    const Parts parts = Split();
    return std::u16string(parts.title) + std::u16string(parts.extension);
}

BOOL CFileName::Exists() const {
    return PathExists(m_path) ? TRUE : FALSE;
}

std::u16string CFileName::MakeUniqueName(LPCWSTR suffix) const {
    const Parts parts = Split();
    const std::u16string tail = (suffix ? std::u16string(suffix) : std::u16string()) + std::u16string(parts.extension);
    const std::u16string shortTitle(parts.title.substr(0, kShortTitle));
    const std::u16string folder(parts.folder);
    std::u16string candidate = folder + shortTitle + tail;
    if (!PathExists(candidate))
        return candidate;

    // A short title is padded first so that the counter always has places to write to: "cat"
    // becomes "cat_____" and the first try is "cat____B".
    std::u16string name = shortTitle;
    name.resize(kShortTitle, u'_');
    for (int n = 1; n <= kMaxNameTries; ++n) {
        std::size_t place = kShortTitle;
        // Writes n in base 62 from the right: 1 gives IMG_123B, 62 gives IMG_12BA. Since n only
        // grows, each try overwrites all the places used by the one before. The last try needs
        // four places, so the first four characters never change.
        for (int rest = n; rest > 0 && place > 0; rest /= static_cast<int>(kDigits.size()))
            name[--place] = kDigits[static_cast<std::size_t>(rest) % kDigits.size()];
        candidate = folder + name + tail;
        if (!PathExists(candidate))
            return candidate;
    }
    return {};
}

std::u16string CFileName::MakeUniquePatternName(int &counter, LPCWSTR cameraName, DWORD timeLow, DWORD timeHigh,
                                                int timeZoneIndex, RenamedFileNameBuilder build) const {
    if (!build)
        return {};
    const std::u16string folder = GetFolder();
    for (int tries = 0; tries < kMaxNameTries; ++tries) {
        char16_t *built =
            build(m_path.c_str(), folder.c_str(), nullptr, counter, cameraName, timeLow, timeHigh, timeZoneIndex);
        if (!built)
            return {};
        // Copied before the block is freed, which keeps every later way out of the loop free of
        // cleanup.
        std::u16string candidate(built);
        CvMarkupFree(built);
        if (!PathExists(candidate))
            return candidate;
        // Stepped only after a taken name, so on success the caller's counter holds the number
        // that was used, not the next one. 9999 goes to 10001.
        counter += counter % 10000 == 9999 ? 2 : 1;
    }
    return {};
}
