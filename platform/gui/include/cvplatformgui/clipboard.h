// The clipboard and file dragging: Unicode text (CF_UNICODETEXT) and file lists (CF_HDROP), which here
// are text/plain and text/uri-list. File lists are kept as lists of paths, never joined with a separator
// character: "*" and every other character but "/" and NUL may stand in a file name.
//
// The clipboard belongs to the GUI thread: every call made on another thread fails and changes nothing.
#pragma once

#include "cvplatform/types.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class QMimeData;
class QWidget;

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_UNICODETEXT = 13;
constexpr UINT CF_HDROP = 15;

constexpr DWORD DROPEFFECT_NONE = 0;
constexpr DWORD DROPEFFECT_COPY = 1;
constexpr DWORD DROPEFFECT_MOVE = 2;

namespace cvgui {

using FileList = std::vector<std::filesystem::path>;

class ClipboardPort {
public:
    // Replaces the clipboard's contents with `text`; it serves both the Unicode and the 8-bit reader.
    static bool SetText(std::u16string_view text);
    // The clipboard's text; false when it holds none.
    static bool GetText(std::u16string &text);
    // Replaces the clipboard's contents with a file list, offered as text/uri-list and as the desktop file
    // managers' x-special/gnome-copied-files; false for an empty list.
    static bool SetFiles(const FileList &files);
    // The local files on the clipboard, in order; false when it holds none.
    static bool GetFiles(FileList &files);
    // Whether the clipboard offers the format (CF_TEXT, CF_UNICODETEXT or CF_HDROP).
    static bool IsFormatAvailable(UINT format);
    static bool Empty();

    // The data of a file drag or copy: the files' URLs as text/uri-list. The caller owns the result.
    static QMimeData *MakeFileData(const FileList &files);
    // The local files in dropped or pasted data, in order; other URLs are skipped.
    static FileList FilesFromData(const QMimeData *data);

    // Drags `files` out of `source` allowing the DROPEFFECT_* bits in `allowed`; returns the effect the
    // drop target chose (DROPEFFECT_NONE when the drag was cancelled or nothing could be dragged).
    static DWORD DragFiles(QWidget *source, const FileList &files, DWORD allowed);
};

} // namespace cvgui
