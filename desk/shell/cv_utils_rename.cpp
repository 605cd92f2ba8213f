// Where a file goes when it is copied, moved or exported: its own or a given folder, an optional suffix,
// camera-style names with a running number and the picture's date, and a free "-n" tail.
#include "shell/cv_utils.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvplatform/files.h"
#include "cvplatform/utf.h"
#include "library/file_name.h"
#include "shell/corvane_app.h"

#include <cstdio>
#include <filesystem>

namespace {

constexpr std::size_t kLongCameraName = 22; // prefix of 8, "-", YYYYMMDD, "-", hhmm
constexpr std::size_t kShortCameraName = 8; // prefix with a 4-digit number

std::u16string Text(LPCWSTR text) {
    return text ? std::u16string(text) : std::u16string();
}

// Names from outside (metadata, settings) may not reach another folder.
std::u16string SafeNamePart(LPCWSTR text) {
    if (!text || !*text)
        return {};
    return cvplat::Utf8ToUtf16(cvplat::SafeFileName(cvplat::Utf16ToUtf8(text)));
}

std::u16string Formatted(const char *format, int number) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, number);
    return cvplat::Utf8ToUtf16(buffer);
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Replaces the work path's file name by the camera name and at most four characters of the extension.
void PutCameraName(std::u16string &work, const std::u16string &camera, const std::u16string &extension) {
    const std::size_t slash = work.rfind(u'/');
    work.erase(slash == std::u16string::npos ? 0 : slash + 1);
    work += camera;
    work += extension.substr(0, 4);
}

// Puts the picture's local date and time into a 22-character camera name at the work path's end.
void SpliceDate(std::u16string &work, std::uint64_t time, int timeZoneIndex, std::size_t extensionLength) {
    int hours = 0;
    int minutes = 0;
    SplitTimeZoneIndex(timeZoneIndex, hours, minutes);
    char16_t date[64] = {};
    CvMarkup_MakeDateW(time, CV_DATE_ISO_ZONE, date, 64, hours, minutes);
    const std::u16string_view text(date);
    if (text.size() < 16)
        return;
    const std::size_t name = work.size() - extensionLength - kLongCameraName;
    // From YYYY-MM-DDThh:mm into the name's date and time fields.
    const struct {
        std::size_t from, to, count;
    } fields[] = {{0, 9, 4}, {5, 13, 2}, {8, 15, 2}, {11, 18, 2}, {14, 20, 2}};
    for (const auto &f : fields)
        work.replace(name + f.to, f.count, text.substr(f.from, f.count));
}

} // namespace

char16_t *MakeRenamedFileName(LPCWSTR source, LPCWSTR targetFolder, LPCWSTR suffix, int counter, LPCWSTR cameraName,
                              DWORD timeLow, DWORD timeHigh, int timeZoneIndex) {
    const CFileName sourceName(Text(source));
    std::u16string work = sourceName.GetPath();
    const std::u16string title = sourceName.GetTitle();
    std::u16string extension = sourceName.GetExtension();
    const std::u16string target = targetFolder ? std::u16string(targetFolder) : sourceName.GetFolder();
    const std::u16string camera = SafeNamePart(cameraName);
    const std::u16string safeSuffix = SafeNamePart(suffix);

    if (camera.size() == kLongCameraName) {
        PutCameraName(work, camera, extension);
        const std::uint64_t time = (static_cast<std::uint64_t>(timeHigh) << 32) | timeLow;
        SpliceDate(work, time, timeZoneIndex, std::min<std::size_t>(extension.size(), 4));
    } else if (camera.size() == kShortCameraName && counter != 0) {
        PutCameraName(work, camera, extension);
    }

    // The folder, the title and the extension of the result, which the free-name tail goes between.
    std::u16string folder;
    std::u16string stem;
    if (counter != 0) {
        folder = target;
        if (!folder.empty() && folder.back() == u'/')
            folder.pop_back();
        const int folderNumber = counter / 10000;
        if (folderNumber != 0) {
            const std::size_t n = folder.size();
            // A camera folder: three digits and five letters, as in 100CANON. The digits must begin the last
            // folder's name: digits further up the path ("2023/pool") belong to another folder.
            if (n >= 8 && (n == 8 || folder[n - 9] == u'/') && IsDigit(folder[n - 8]) && IsDigit(folder[n - 7]) &&
                IsDigit(folder[n - 6]))
                folder.replace(n - 8, 3, Formatted("%03d", folderNumber));
            std::error_code ec;
            std::filesystem::create_directories(cvplat::Utf16ToUtf8(folder), ec);
        }
        if (!target.empty())
            folder += u'/';
        const std::u16string fileNumber = Formatted("%04d", counter - folderNumber * 10000).substr(0, 4);
        const std::size_t length = work.size();
        const auto at = [&](std::size_t fromEnd, char16_t c) {
            return length >= fromEnd && work[length - fromEnd] == c;
        };
        std::u16string name;
        if (at(4, u'.') && at(13, u'/')) {
            work.replace(length - 8, fileNumber.size(), fileNumber);
            name = work.substr(length - 12);
        } else if (at(4, u'.') && at(27, u'/')) {
            work.replace(length - 22, fileNumber.size(), fileNumber);
            name = work.substr(length - 26);
        } else {
            // Any other name keeps its whole self; it is not renumbered.
            const std::size_t slash = work.rfind(u'/');
            name = slash == std::u16string::npos ? work : work.substr(slash + 1);
        }
        const CFileName named(name);
        stem = named.GetTitle();
        extension = named.GetExtension();
    } else {
        folder = target;
        if (!folder.empty() && folder.back() != u'/')
            folder += u'/';
        stem = title + safeSuffix;
    }

    std::u16string result = folder + stem + extension;
    for (int n = 1; CFileName(result).Exists(); ++n)
        result = folder + stem + u'-' + Formatted("%d", n) + extension;

    auto *copy = static_cast<char16_t *>(CvMarkup_CallocN(result.size() + 1, sizeof(char16_t), "unfn"));
    if (copy)
        std::copy(result.begin(), result.end(), copy);
    return copy;
}
