// The system log: one dated line per load or save step, appended to "corvanelog.txt" in the log folder
// of the user data folder. No lock: each line opens, writes and closes the file.
#include "cvstore/system_log.h"
#include "cvmarkup/dates.h"
#include "cvplatform/folders.h"
#include "cvplatform/utf.h"
#include "tables/store_state.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Format(const char *format, std::va_list arguments) {
    std::va_list measure;
    va_copy(measure, arguments);
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n <= 0)
        return {};
    std::vector<char> text(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, arguments);
    return std::string(text.data(), static_cast<std::size_t>(n));
}

void Append(const std::string &text) {
    if (text.empty())
        return;
    const std::filesystem::path path = cvplat::LogFolder() / "corvanelog.txt";
    std::FILE *file = std::fopen(path.c_str(), "ab");
    if (!file)
        return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

} // namespace

void CvDbu_AddToSystemLogFile(char16_t /*separator*/, const char16_t *format, ...) {
    if (!format)
        return;
    std::va_list arguments;
    va_start(arguments, format);
    try {
        Append(Format(cvplat::Utf16ToUtf8(format).c_str(), arguments));
    } catch (...) {
        // The system log silently drops a line it cannot write.
    }
    va_end(arguments);
}

void CvDbE_LogDate(void) {
    char date[64];
    CvMarkup_MakeDateA(cvstore::Now(), CV_DATE_ISO, date, sizeof date, cvstore::g_zone_hours, cvstore::g_zone_minutes);
    CvDbu_AddToSystemLogFile(u'\\', u"%s -- ", date);
}
