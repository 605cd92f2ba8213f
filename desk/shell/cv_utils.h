// The main program's shared functions: registry values, error notices, file moves and opens that wait
// out other programs, folder copies and deletions, deleting to the Trash, the sort comparators of the
// file lists, the machine facts behind the machine identifier, the names of copied and exported files,
// resized picture copies, and the name functions of the trees and tabs.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvplatform/machine_id.h"
#include "cvplatform/registry.h"
#include "cvplatform/types.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class CCorvaneDoc;
class CShellTree;
struct CV_ATTRACTOR_T;
struct CV_ERROR_STRUCT_T;
namespace cvgui {
class Picture;
}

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
// Returns the transfer answer code: 1 skip all, 2 skip this file, 3 stop, 4 rename, 5 rename all,
// 6 overwrite, 7 overwrite all, 8 retry.
int ReportImportError(LPCWSTR path, DWORD error, LPCWSTR text);
// Adds each text to the system log and shows them all, a blank line apart, in the error list dialog.
void ShowErrorList(int count, const LPCWSTR *texts, CCorvaneDoc *pDoc);
// Shows a message box without waiting for it: the GUI thread shows it when its event loop runs. 0.
int ShowMessageBoxThreaded(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// From any thread: releases the collected errors and, when there were any, has the GUI thread show
// them as ShowErrorList does with the current document.
void ShowErrorListThreaded(CV_ERROR_STRUCT_T *errors);
// The same for texts the caller gathered; nothing when there are none.
void ShowErrorListLater(std::vector<std::u16string> texts);
// Whether this is the first time in this run that the program tells about the thing (a file's path, say):
// a file met again as the user moves about is not told again. Safe on any thread.
bool FirstTimeTold(const std::u16string &what);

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
// Whether the file may be read as a media file: a regular file, or a symbolic link whose target is a regular
// file inside the folder that holds the link (or below it). FIFOs, sockets and devices never are, nor links
// leading elsewhere (a download's link to a system file).
bool IsReadableMediaFile(const std::string &path);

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

// --- Renaming -------------------------------------------------------------------------------------------

// The full path under which the source is copied, moved or exported, as a new block (tag "unfn") that the
// caller frees. The folder is the target, or the source's own; a counter of folder x 10000 + file gives
// 8- and 22-character camera names their running number and a camera folder (as in 100CANON) its folder
// number, and then creates that folder; a 22-character camera name also takes the picture's date and time
// (time-zone index 24 is UTC, each step half an hour). A name that is taken gets a "-n" tail. The file
// itself is not touched: whoever creates it creates it exclusively and asks again when it lost the name.
char16_t *MakeRenamedFileName(LPCWSTR source, LPCWSTR targetFolder, LPCWSTR suffix, int counter, LPCWSTR cameraName,
                              DWORD timeLow, DWORD timeHigh, int timeZoneIndex);

// --- Pictures -------------------------------------------------------------------------------------------

// The image writer's index of the MIME type (compared exactly), with the writer's name of its format
// stored; -1 when no writer has it.
int GetImageEncoderClsid(LPCWSTR mimeType, std::string *format);
// The picture scaled to fit the box (enlarged when smaller), as 24-bit RGB with the source's resolution.
// With multipleOf8 the sizes are rounded down to multiples of 8 and the source is cropped at its right or
// bottom edge to their shape. An empty picture when nothing is left.
cvgui::Picture ScaleBitmapToFit(const cvgui::Picture &source, int maxWidth, int maxHeight, BOOL multipleOf8);
// Writes a copy scaled into the box in the source's own format (by its extension: .bmp, .gif, .jpg, .jpeg,
// .png, .tiff, in any letter case), whatever the target's extension says; quality 0-100. 1 when written;
// 0 for another extension, a source that does not decode or a failed write. A copy that carries none of the
// source's tags is turned upright by the source's stored EXIF orientation (1-8); 1 keeps it as stored.
int SavePictureAs(LPCWSTR source, LPCWSTR target, int maxHeight, int maxWidth, int quality,
                  std::int64_t orientation = 1);

// --- Names ----------------------------------------------------------------------------------------------

// A table of names that the TAP interface and the summary tab fill while they draw: eight parallel arrays
// (tagged blocks) whose entries may hold pointers.
struct NameTable {
    static constexpr int kArrays = 8;
    int count = 0;
    int capacity = 0;
    intptr_t *entries[kArrays] = {};
};
// What the drawing keeps beside the table: one text of 140 characters per level, and the entries expected.
struct NameTableContext {
    BOOL levelTextsAllocated = FALSE;
    int levels = 0;
    char16_t **levelTexts = nullptr;
    int expectedCount = 0;
};
// Makes the level texts on the first call; gives the table 20 entries, or grows it to twice its capacity +
// 20 when it has no more than 5 free entries for its count or the expected count.
void GrowNameTable(NameTableContext *context, NameTable *table);
// The name with the number before its last dot (a.b.jpg, 7: a.b7.jpg); unchanged for 0, a name without a
// dot after its first byte, or one of more than 1024 bytes. Cut to the output's size.
void InsertNumberBeforeExtension(const char *name, int number, char *out, std::size_t size);
// Appends the name's words (split at blanks, underscores and tabs; the first 14) that the list does not
// hold yet, each as a new tagged text with the value.
void AddNameWords(const char *name, CV_KWLIST_STRUCT_T *list, uintptr_t value);
// Gives the attractor its new folder (without a trailing '/') and rebuilds the folder's items in the
// Organize Files tree, the Library tree and the third tree when given.
void RefreshFolderInTrees(CCorvaneDoc *pDoc, CV_ATTRACTOR_T *record, LPCWSTR newPath, CShellTree *third);
