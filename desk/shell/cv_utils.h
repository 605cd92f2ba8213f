// The main program's shared functions: registry values, error notices, file moves and opens that wait
// out other programs, folder copies and deletions, deleting to the Trash, the sort comparators of the
// file lists, and the machine facts behind the machine identifier.
#pragma once

#include "cvplatform/machine_id.h"
#include "cvplatform/registry.h"
#include "cvplatform/types.h"

#include <cstdint>
#include <cstdio>
#include <memory>

class CCorvaneDoc;

// --- Registry -------------------------------------------------------------------------------------------

// The text of a string value; null when the key cannot be opened for reading or the value not read.
std::unique_ptr<char16_t[]> ReadRegistryString(HKEY root, LPCWSTR subKey, LPCWSTR valueName);
// Stores the text as REG_SZ in an existing key (the key is not created). 0, else the system error code.
LONG WriteRegistryString(HKEY root, LPCWSTR subKey, LPCWSTR valueName, LPCWSTR text);
// The 32-bit value; 0xFFFFFFFF when it cannot be read, 0 when the key cannot be opened.
DWORD ReadLastAppState(HKEY root, LPCWSTR subKey, LPCWSTR valueName);
// Stores the value as REG_DWORD in an existing key. 0, else the system error code (also when the key
// cannot be opened).
LONG WriteLastAppState(HKEY root, LPCWSTR subKey, LPCWSTR valueName, DWORD value);

// --- Notices --------------------------------------------------------------------------------------------

// Shows the calling thread's last error with its system text after the context.
void ReportLastError(LPCWSTR context);
// Asks what to do about a file that could not be imported: a file that exists (error 80) in the
// collision dialog, anything else in the import error dialog with `text` or a text made from the error.
// Returns the choice the dialog recorded.
int ReportImportError(LPCWSTR path, DWORD error, LPCWSTR text);
// Adds each text to the system log and shows them all, a blank line apart, in the error list dialog.
void ShowErrorList(int count, const LPCWSTR *texts, CCorvaneDoc *pDoc);
// Shows a message box without waiting for it: the GUI thread shows it when its event loop runs. 0.
int ShowMessageBoxThreaded(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// --- Files and folders ----------------------------------------------------------------------------------

// MoveFileExW, tried again while the file is in use or access is denied: 20 attempts, 500 ms apart.
BOOL MoveFileWithRetry(LPCWSTR from, LPCWSTR to, DWORD flags);
// Opens a stream for exclusive use, tried again while the file is in use or locked (and while access is
// denied, unless the mode opens for update): 40 attempts, 500 ms apart. Null when every attempt failed.
std::FILE *OpenFileWithRetry(LPCWSTR path, LPCWSTR mode);
// Gives the owner the right to write (symbolic links are not followed). 1 when done, else 0.
int ClearReadOnly(LPCWSTR path);
// Copies the folder's files and sub-folders into the target, which is created, replacing files there.
// Symbolic links are copied as links, never followed. 1 only when the target was new and every copy
// succeeded.
int CopyFolder(LPCWSTR source, LPCWSTR target);
// Deletes the folder with everything in it, read-only or not, without following symbolic links. 1 only
// when every step succeeded; 0 when the folder cannot be listed.
int DeleteFolderTree(LPCWSTR folder);
// Deletes the file into the Trash, asking first only when `confirm` is set. 1 done, 2 the request was
// not made, 3 aborted or failed (the file then stays where it was).
int ShellDeleteFile(LPCWSTR path, BOOL confirm);

// --- Sort comparators -----------------------------------------------------------------------------------

// The three sort fields of a file record.
struct FileSortFields {
    std::uint64_t field1;
    std::int64_t field2;
    std::int64_t field3;
};

// The tables the comparators read, indexed by the 32-bit row numbers that qsort moves. The caller fills
// them and sorts on one thread (the GUI thread).
struct SortTables {
    const char16_t *const *texts = nullptr;
    const std::uint64_t *values64 = nullptr;
    const FileSortFields *const *records = nullptr;
    const std::uint32_t *values32 = nullptr;
    const float *reals = nullptr;
    int descending = 0;
};
extern SortTables g_SortTables;

// Each takes two pointers to 32-bit row numbers and answers -1, 0 or 1 (reversed when descending).
int CompareByText(const void *a, const void *b); // letter case ignored
int CompareByRecordField1(const void *a, const void *b);
int CompareByRecordField2(const void *a, const void *b); // 0 when either record is missing
int CompareByRecordField3(const void *a, const void *b); // 0 when either record is missing
int CompareByValue64(const void *a, const void *b);
int CompareByValue32(const void *a, const void *b);
int CompareByReal(const void *a, const void *b);

// --- Machine facts --------------------------------------------------------------------------------------

// The serial number of the disk with the index: 1 with at most 40 bytes of it and a zero byte in the
// buffer, which must be larger than 40 bytes; 0 otherwise (the buffer's first byte then 0 when any).
int QueryDiskSerial(int index, char *buffer, std::size_t size, const cvplat::MachineFactsSources &sources = {});
// The number of adapters walked (at most 9); 0 for an index of 8 or more or a null buffer. The 8-byte
// address field of the adapter with the index is copied into the buffer when there is one.
int GetAdapterAddress(UINT index, BYTE *buffer, const cvplat::MachineFactsSources &sources = {});
