// A small append-only line log in the log folder: UTF-16LE lines "<date> - <text>.\t[<number>]", with the
// writing function's name before the number when given. One lock serialises every write of the object.
#pragma once

#include "cvplatform/types.h"

#include <cstdint>
#include <filesystem>
#include <mutex>

class CLog {
public:
    CLog() = default;
    virtual ~CLog() = default;
    CLog(const CLog &) = delete;
    CLog &operator=(const CLog &) = delete;

    // Appends one line to `file` in the log folder. FALSE for an empty file name or text, a file that
    // cannot be opened, or a short write.
    BOOL Write(const char16_t *file, const char16_t *text, const char16_t *function, int number);

protected:
    // The folder of the log files; the user data folder's log folder when left empty.
    std::filesystem::path m_logFolder;

private:
    std::mutex m_lock;
    char16_t m_date[128] = {};
    std::uint64_t m_lastWrite = 0;
};
