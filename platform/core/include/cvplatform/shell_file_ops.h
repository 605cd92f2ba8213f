// The shell's file operations (move, copy, delete, rename) over lists of paths, with undoable deletion
// through the desktop Trash.
#pragma once

#include "cvplatform/lasterror.h"
#include "cvplatform/types.h"

#include <filesystem>
#include <functional>
#include <system_error>

constexpr UINT FO_MOVE = 1;
constexpr UINT FO_COPY = 2;
constexpr UINT FO_DELETE = 3;
constexpr UINT FO_RENAME = 4;

typedef WORD FILEOP_FLAGS;
constexpr FILEOP_FLAGS FOF_MULTIDESTFILES = 0x0001;
constexpr FILEOP_FLAGS FOF_SILENT = 0x0004;
constexpr FILEOP_FLAGS FOF_RENAMEONCOLLISION = 0x0008;
constexpr FILEOP_FLAGS FOF_NOCONFIRMATION = 0x0010;
constexpr FILEOP_FLAGS FOF_ALLOWUNDO = 0x0040;
constexpr FILEOP_FLAGS FOF_FILESONLY = 0x0080;
constexpr FILEOP_FLAGS FOF_SIMPLEPROGRESS = 0x0100;
constexpr FILEOP_FLAGS FOF_NOCONFIRMMKDIR = 0x0200;
constexpr FILEOP_FLAGS FOF_NOERRORUI = 0x0400;

struct SHFILEOPSTRUCTW {
    HWND hwnd;
    UINT wFunc;
    LPCWSTR pFrom; // paths, each ended by a NUL, the list ended by one more NUL
    LPCWSTR pTo;   // the same for destinations; ignored by FO_DELETE
    FILEOP_FLAGS fFlags;
    BOOL fAnyOperationsAborted;
    void *hNameMappings;
    LPCWSTR lpszProgressTitle;
};

// Answers 0 when every item was done, else a Win32 error code: 2 a source is missing, 183 a target exists
// (FO_RENAME, or a move or copy that may not replace it), 1223 the confirmation was refused (and
// fAnyOperationsAborted is set), 87 a malformed request. The last component of a source may hold the
// wildcards '*' and '?', which match hidden names too; "*.*" matches every name. A move or copy into one destination
// puts the items into it when it is a folder or when there are several; a single item otherwise takes the destination
// as its new path. With FOF_RENAMEONCOLLISION an existing target is kept and the item gets a free name "name (2).ext".
// A delete with FOF_ALLOWUNDO moves the items into the Trash; when that is not possible they stay where
// they are and the operation fails.
extern "C" int SHFileOperationW(SHFILEOPSTRUCTW *lpFileOp);

namespace cvplat {

// Asked before each item when FOF_NOCONFIRMATION is not given (the program's user interface installs
// it); false cancels the rest of the operation. Without one every question is answered yes.
using ShellConfirmation = std::function<bool(UINT operation, const std::filesystem::path &item)>;
void SetShellConfirmation(ShellConfirmation confirmation);

// The user's own Trash: $XDG_DATA_HOME/Trash, else ~/.local/share/Trash.
std::filesystem::path HomeTrashFolder();

// Moves `item` (a file, folder or link, which is never followed) into the Trash of its volume: the home
// Trash when it lies on the same volume, else $topdir/.Trash/$uid or $topdir/.Trash-$uid. An item of
// the same name already there keeps its place: the new one gets a free name. Its .trashinfo record is
// written before the item moves, so a crash never leaves an item in the Trash without its record.
// `trashedAs` receives where it went.
bool MoveToTrash(const std::filesystem::path &item, std::filesystem::path *trashedAs, std::error_code &ec);

} // namespace cvplat
