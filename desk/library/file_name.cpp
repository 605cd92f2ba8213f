// Path splitting and the existence test.
#include "library/file_name.h"

#include "cvplatform/utf.h"

#include <filesystem>

CFileName::CFileName(std::u16string_view path) : m_path(path) {
    const std::size_t slash = m_path.rfind(u'/');
    const std::size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
    m_folder = m_path.substr(0, nameStart);
    const std::u16string name = m_path.substr(nameStart);
    const std::size_t dot = name.rfind(u'.');
    m_title = name.substr(0, dot);
    if (dot != std::u16string::npos)
        m_extension = name.substr(dot);
}

BOOL CFileName::Exists() const {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(cvplat::Utf16ToUtf8(m_path), ec)) ? TRUE : FALSE;
}
