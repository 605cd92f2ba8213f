// One request to the shell's file operations (move, copy, delete, rename) over a list of paths; the
// program itself deletes into the Trash through it.
#pragma once

#include "cvplatform/shell_file_ops.h"

#include <string>
#include <vector>

class CWnd;

class CShellFileOperation {
public:
    CShellFileOperation();

    // Appends a path to the sources; 1.
    int AddSource(const std::u16string &path);
    // Sets the operation (FO_MOVE 1, FO_COPY 2, FO_DELETE 3, FO_RENAME 4), the owner (may be null) and the
    // flags, replacing earlier flags, and marks the request ready.
    void SetOperation(UINT operation, CWnd *owner, BOOL silent, BOOL allowUndo, BOOL filesOnly, BOOL noConfirmation,
                      BOOL noConfirmMkDir, BOOL renameOnCollision, BOOL simpleProgress);
    // TRUE when the shell did everything. A request that is not ready, has a bad code, no sources, or (but
    // for a delete) no destinations or more than one but not one per source is refused: FALSE with
    // *started 0. Otherwise *started is 1, *result the shell's code and *aborted its aborted flag.
    BOOL Execute(BOOL *started = nullptr, int *result = nullptr, BOOL *aborted = nullptr);

    // The targets; filled by the caller, ignored by a delete.
    std::vector<std::u16string> m_destinations;
    // Shown as the progress title when not empty.
    std::u16string m_strProgressTitle;

    BOOL IsReady() const { return m_bReady; }
    BOOL IsStarted() const { return m_bStarted; }
    const SHFILEOPSTRUCTW &GetRecord() const { return m_record; }

private:
    BOOL m_bReady = FALSE;
    BOOL m_bStarted = FALSE;
    std::vector<std::u16string> m_sources;
    SHFILEOPSTRUCTW m_record{};
};
