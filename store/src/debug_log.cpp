// The store's writer of debug-log lines: a level filter and one prefixed line per line of text, appended
// to the file whose path the main program sets.
#include "cvstore/debug_log.h"
#include "store_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

char CvDb_DebugLog[CV_DEBUG_LOG_PATH_SIZE] = {};

namespace cvstore {

std::uint32_t g_debug_level = 1;

namespace {

void WriteLine(const std::string &prefix, std::string_view line) {
    if (CvDb_DebugLog[0] == '\0')
        return;
    std::FILE *file = std::fopen(CvDb_DebugLog, "ab");
    if (!file)
        return;
    std::fwrite(prefix.data(), 1, prefix.size(), file);
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
}

} // namespace

void DebugLog(std::uint32_t threshold, const char *source, std::string_view text) {
    if (g_debug_level < threshold)
        return;
    std::string prefix;
    if (source)
        prefix = std::string(source) + " : ";
    prefix += "CVDB : ";
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::size_t n = end == std::string_view::npos ? text.size() : end + 1;
        WriteLine(prefix, text.substr(0, n));
        text.remove_prefix(n);
    }
}

} // namespace cvstore

void CvDb_InitDebugLog(uint32_t level, const char *path) {
    cvstore::g_debug_level = level;
    const std::size_t n = path ? std::min(std::strlen(path), sizeof CvDb_DebugLog - 1) : 0;
    if (n)
        std::memcpy(CvDb_DebugLog, path, n);
    CvDb_DebugLog[n] = '\0';
}
