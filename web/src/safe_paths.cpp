// Paths chosen by the server are only ever written below the folder the caller gave.
#include "internal.h"

namespace cvweb {

bool IsConfinedRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/')
        return false;
    if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (path.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return path.back() != '/';
}

} // namespace cvweb
