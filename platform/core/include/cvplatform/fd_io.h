// Whole reads and writes on file descriptors, and small text helpers shared by the libraries.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cvplat {

// Writes all `size` bytes, retrying after interruptions and short writes.
bool WriteAll(int fd, const void *data, std::size_t size);
// Reads exactly `size` bytes; false on an error or an early end of file.
bool ReadAll(int fd, void *data, std::size_t size);

// The value of one hexadecimal digit (either case), or -1.
inline int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-encodes a path for a URI or a Trash record: unreserved characters and '/' stay as they are.
std::string PercentEncodePath(std::string_view path);

} // namespace cvplat
