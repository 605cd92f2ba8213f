// CShellFileOperation over the platform's SHFileOperationW.
#include "library/shell_file_operation.h"

#include "cvplatformgui/wnd.h"

namespace {

// The shell's list form: each path ends with a NUL, the list with one more.
std::u16string PathList(const std::vector<std::u16string> &paths) {
    // Two paths "/a" and "/b" become "/a\0/b\0\0". The second NUL at the end is what stops the
    // shell from reading on past the last path.
    std::u16string list;
    for (const std::u16string &path : paths) {
        list += path;
        list.push_back(u'\0');
    }
    list.push_back(u'\0');
    return list;
}

} // namespace

CShellFileOperation::CShellFileOperation() {
    // Only saves early reallocations; both lists may grow beyond ten.
    m_sources.reserve(10);
    m_destinations.reserve(10);
}

int CShellFileOperation::AddSource(const std::u16string &path) {
    m_sources.push_back(path);
    return 1;
}

void CShellFileOperation::SetOperation(UINT operation, CWnd *owner, BOOL silent, BOOL allowUndo, BOOL filesOnly,
                                       BOOL noConfirmation, BOOL noConfirmMkDir, BOOL renameOnCollision,
                                       BOOL simpleProgress) {
    FILEOP_FLAGS flags = 0;
    if (silent)
        flags |= FOF_SILENT;
    if (allowUndo)
        flags |= FOF_ALLOWUNDO;
    if (filesOnly)
        flags |= FOF_FILESONLY;
    if (noConfirmation)
        flags |= FOF_NOCONFIRMATION;
    if (noConfirmMkDir)
        flags |= FOF_NOCONFIRMMKDIR;
    if (renameOnCollision)
        flags |= FOF_RENAMEONCOLLISION;
    if (simpleProgress)
        flags |= FOF_SIMPLEPROGRESS;
    m_record.wFunc = operation;
    m_record.hwnd = owner ? owner->GetSafeHwnd() : nullptr;
    m_record.fFlags = flags;
    m_bReady = TRUE;
}

BOOL CShellFileOperation::Execute(BOOL *started, int *result, BOOL *aborted) {
    // Cleared before the checks, so a refused request reports 0 here, while result and aborted are
    // left as the caller set them.
    if (started)
        *started = FALSE;
    m_bStarted = FALSE;
    const UINT operation = m_record.wFunc;
    const bool isDelete = operation == FO_DELETE;
    const std::size_t destinations = m_destinations.size();
    // The range test relies on the four operation codes being consecutive, 1 to 4.
    if (!m_bReady || operation < FO_MOVE || operation > FO_RENAME || m_sources.empty())
        return FALSE;
    // With three sources, one destination or three are accepted, but two are refused because the
    // pairing would be unclear.
    if (!isDelete && (destinations == 0 || (destinations > 1 && destinations != m_sources.size())))
        return FALSE;

    // Both buffers are locals that must outlive the shell call, since the record only points into
    // them. The call works on a copy of m_record, so GetRecord never hands out pointers to them.
    const std::u16string from = PathList(m_sources);
    const std::u16string to = isDelete ? std::u16string() : PathList(m_destinations);
    SHFILEOPSTRUCTW record = m_record;
    record.pFrom = from.c_str();
    record.pTo = isDelete ? nullptr : to.c_str();
    record.lpszProgressTitle = m_strProgressTitle.empty() ? nullptr : m_strProgressTitle.c_str();
    // Without this flag the shell takes pTo as one target for all sources; with it, sources and
    // destinations are paired in order.
    if (!isDelete && destinations > 1)
        record.fFlags |= FOF_MULTIDESTFILES;
    record.fAnyOperationsAborted = FALSE;

    m_bStarted = TRUE;
    if (started)
        *started = TRUE;
    const int code = SHFileOperationW(&record);
    if (result)
        *result = code;
    if (aborted)
        *aborted = record.fAnyOperationsAborted;
    // The buffers and the multi-destination flag belong to this call only.
    m_record.fAnyOperationsAborted = record.fAnyOperationsAborted;
    // Sources, destinations and the ready flag are kept, so calling Execute again repeats the same
    // request.
    return m_bStarted && code == 0;
}
