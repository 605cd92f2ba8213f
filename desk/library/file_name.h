// One path split into its folder, title and extension, with an existence test. Paths are native: the
// folder keeps its trailing '/', and the extension keeps its dot.
#pragma once

#include "cvplatform/types.h"

#include <string>
#include <string_view>

class CFileName {
public:
    explicit CFileName(std::u16string_view path);

    const std::u16string &GetPath() const { return m_path; }
    // Everything up to and with the last '/'; empty for a bare name.
    const std::u16string &GetFolder() const { return m_folder; }
    // The file name without its extension.
    const std::u16string &GetTitle() const { return m_title; }
    // From the last dot of the file name on; empty when the name has no dot.
    const std::u16string &GetExtension() const { return m_extension; }
    // Whether anything (a file, a folder, even a dangling link) has this name.
    BOOL Exists() const;

private:
    std::u16string m_path;
    std::u16string m_folder;
    std::u16string m_title;
    std::u16string m_extension;
};
