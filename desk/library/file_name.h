// One path split into its volume, folder, title and extension, with an existence test and free names
// beside it. Paths are native: the held path never ends in '/', except the root itself; the folder keeps
// its trailing '/', and the extension keeps its dot.
#pragma once

#include "cvplatform/types.h"
#include "shell/cv_utils.h"

#include <string>
#include <string_view>

// The renaming-pattern builder that MakeUniquePatternName asks for candidates (MakeRenamedFileName of
// the shell's name functions, or a stand-in in tests): source, folder, extra text, counter, camera name,
// time low and high halves, time-zone code; a tagged block ("unfn") that the caller frees.
using RenamedFileNameBuilder = char16_t *(*)(LPCWSTR source, LPCWSTR folder, LPCWSTR suffix, int counter,
                                             LPCWSTR cameraName, DWORD timeLow, DWORD timeHigh, int timeZoneIndex);

class CFileName {
public:
    explicit CFileName(std::u16string_view path);
    explicit CFileName(LPCWSTR path);
    virtual ~CFileName() = default;

    // Removes every trailing '/', keeping a root that is nothing else.
    void StripTrailingBackslashes();
    void SetPath(std::u16string_view path);
    std::u16string GetPath() const { return m_path; }

    // The letter and colon of the volume that holds an absolute path (C: for the root file system), from
    // the program's volume map; empty for a relative path, so callers take it as the full-path test.
    std::u16string GetDrive() const;
    // Everything up to and with the last '/'; empty for a bare name. Paths hold no drive, so this and
    // GetFolder answer the same.
    std::u16string GetDirectoryNoDrive() const;
    std::u16string GetFolder() const;
    // The last component without its extension; a folder path's last folder is its title.
    std::u16string GetTitle() const;
    // From the last dot of the last component on; empty when it has no dot.
    std::u16string GetExtension() const;
    std::u16string GetFileName() const;
    // Whether anything (a file, a folder, even a dangling link) has this name. '*' and '?' are ordinary
    // name characters here, never a pattern.
    BOOL Exists() const;

    // A path in the same folder that nothing has yet: the title cut to 8 characters, then the suffix
    // (when not null) and the extension; when that is taken, the cut title padded with '_' to 8
    // characters carries a base-62 counter in its last places (IMG_1234.JPG, IMG_123B.JPG, ...). Empty
    // when the bounded search finds no free name.
    std::u16string MakeUniqueName(LPCWSTR suffix) const;
    // The first candidate of the renaming pattern that nothing has yet, stepping the caller's counter
    // past taken ones; a counter ending in 9999 steps by two, so that its last four digits never read
    // 0000. Empty when the builder fails or the bounded search finds no free name.
    std::u16string MakeUniquePatternName(int &counter, LPCWSTR cameraName, DWORD timeLow, DWORD timeHigh,
                                         int timeZoneIndex, RenamedFileNameBuilder build = MakeRenamedFileName) const;

private:
    struct Parts {
        std::u16string_view folder, title, extension;
    };
    Parts Split() const;

    std::u16string m_path;
};
