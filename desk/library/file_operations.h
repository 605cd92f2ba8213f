// Free-standing file routines that several parts of the program call: free file names, moving a
// catalogued picture with the catalogue and the folder trees kept in step, running an outside tool over a
// file, and an image's metadata as one XML record for the clipboard. None keeps state between calls.
#pragma once

#include "cvplatform/types.h"

#include <cstdint>
#include <string>
#include <vector>

class CCorvaneDoc;
class CWnd;

// Leaves a path that nothing has unchanged and returns 0. Otherwise puts "_n" before the last
// `tailLength` characters (as a rule the extension with its dot) for n = 1, 2, ... and takes the first
// candidate that nothing has; returns n. Anything under a name takes it, readable or not.
int MakeUniqueFileName(std::u16string &path, int tailLength);

// Moves (move set) or records the rename of (move clear: the file is already there) the catalogued image
// to the new full path, adding its folder to the catalogue and the Library list when new. The image's
// record of the old path is replaced by one of the new path, read from the file. An existing file at the
// new path is never replaced. 0 done; -3 when the path names no folder; the negated system error when
// the move fails (-183 a file is there). GUI thread only.
int MoveImageFile(CCorvaneDoc *pDoc, std::uint32_t image, const std::u16string &newPath, BOOL move);
// Shows the catalogue folder in bold in the Organize Files and Library folder trees, where its item is
// open. 0; -3 when the path names no folder. GUI thread only.
int MarkFolderInTrees(CCorvaneDoc *pDoc, const std::u16string &folder, const std::string &folderUtf8);

// How an outside tool runs: `environment` ("NAME=value") is added to the program's own for this process
// only, and a tool still running after `timeoutMs` (negative: no limit) is ended and counts as failed.
struct ToolRunOptions {
    std::vector<std::string> environment;
    int timeoutMs = -1;
};

// Runs the program (an absolute path, or a name found in PATH) with the argument list, no shell, and
// waits for it. 1 done; -1 when it could not start, ended by a signal or with a non-zero status, ran out
// of time, or (with replace) left no output or an empty one; 0 when the output could not be put over the
// target. With replace, the output's contents replace the target (which keeps its mode) and the output
// file is always removed. Without replace the files are left alone. Paths in `args` should be absolute,
// so that none reads as an option.
int RunToolAndReplaceFile(CWnd *owner, const std::u16string &program, const std::vector<std::string> &args,
                          const std::u16string &target, const std::u16string &output, BOOL replace,
                          const ToolRunOptions &options = {});

// The image's metadata as one cv:image element: the eight UTF-8 parts (null ones skipped) inside it, the
// file name (escaped) and the backup state (0 none, 1 backed up, else the backup time) as attributes.
// With crlf every line ends with "\r\n". A tagged block; the caller releases it with CvMarkup_Free.
char *MakeImageXmlRecord(const char *const parts[8], LPCWSTR fileName, std::uint64_t backupTime, BOOL crlf);
