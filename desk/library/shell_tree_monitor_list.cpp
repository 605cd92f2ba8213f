// The monitored-folder list that the folder monitor (CvWatch) reads: written from the folder tree of the
// monitoring options, never from the catalogue, on the GUI thread.
#include "library/shell_tree.h"

#include "document/catalogue_text.h"

#include "cvmarkup/memory.h"
#include "cvplatform/file_replace.h"
#include "cvplatform/folders.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/images.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace {

// File name inside the user data folder; WriteMonitorListFile replaces the whole file on every
// save.
constexpr char kMonitorListName[] = "Corvane.cvml";
constexpr char kListFailure[] = "Messages/Errors/Monitor List Failure/Text as Help/Failed to retrieve the list of "
                                "folders to be monitored";
constexpr char kConfigurationErrorTitle[] = "Messages/Panes/All/Popups/Titles/Application Name Configuration "
                                            "Error/Corvane Pixtrade: Configuration Error";

// The file-error cause that the message shows, from the system's error.
unsigned FileErrorCause(int error) {
    // Errors that mean much the same share a number: a full disk and an exhausted quota both give
    // 13. An error without a case gives 1, so an unknown failure is never shown as 0.
    switch (error) {
    case 0:
        return 0;
    case ENOENT:
        return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EROFS:
        return 5;
    case EBADF:
        return 6;
    case EBUSY:
    case ETXTBSY:
        return 11;
    case ENOSPC:
    case EDQUOT:
        return 13;
    case EIO:
        return 10;
    default:
        return 1;
    }
}

void TellNotWritten(const std::filesystem::path &path, const std::error_code &ec) {
    // snprintf cuts a message that does not fit the buffer, so a very long path loses its end
    // instead of overrunning it.
    char text[4200];
    std::snprintf(text, sizeof text, "Can't open File %s, 7error = %u", path.c_str(), FileErrorCause(ec.value()));
    MessageBoxW(nullptr, cvplat::Utf8ToUtf16(text).c_str(), u"Corvane", MB_OK);
}

} // namespace

// The result speaks for the file alone: it can be TRUE after the probe has failed and told the
// user.
BOOL CShellTree::SaveMonitorList() {
    // A catalogue that cannot list its folders is told; the tree is what the file is written from.
    ProbeMonitoredFolders();
    return WriteMonitorListFile();
}

BOOL CShellTree::ProbeMonitoredFolders() {
    // Only the success of the call counts. The list itself is thrown away, and it is freed before
    // the result is tested so that both outcomes release it.
    CV_KWLIST_STRUCT_T list{};
    const bool failed = CvDb_GetDirectoryList(&list, 512, 0, "em23") != 0;
    CvMarkup_FreeKwAllocList(&list);
    if (failed) {
        MessageBoxW(nullptr, cvtext::Help(kListFailure).c_str(), cvtext::Label(kConfigurationErrorTitle).c_str(),
                    MB_OK | MB_ICONERROR);
        return FALSE;
    }
    return TRUE;
}

BOOL CShellTree::WriteMonitorListFile() {
    const std::filesystem::path path = cvplat::UserDataFolder() / kMonitorListName;
    // The passes below append to this member, so it must start empty. Without a computer item it
    // stays empty and the file is replaced by an empty one.
    m_monitorList.clear();
    if (const HTREEITEM computer = GetComputerItem()) {
        int deepest = 0;
        // The first pass must come before the others: it wipes the split marks left by an earlier
        // save and finds the depth at which the loop starts.
        WriteMonitoredFolders(computer, -1, 0, &deepest);
        int unused = 0;
        // The order must be deepest first. The pass for depth t reads the marks of depth t, set by
        // the pass for t+1, and those of the children at t+1, set by the pass for t+2.
        for (int depth = deepest; depth >= 0; --depth)
            WriteMonitoredFolders(computer, depth, 0, &unused);
    }
    std::error_code ec;
    cvplat::ReplacingFileWriter writer(path);
    // The chain stops at the first step that fails, so ec holds that step's error and Commit is
    // reached only after the whole text was written.
    const bool written =
        writer.Open(ec) && writer.Write(m_monitorList.data(), m_monitorList.size(), ec) && writer.Commit(ec);
    if (!written)
        TellNotWritten(path, ec);
    m_monitorList.clear();
    return written ? TRUE : FALSE;
}

// Example: an unmonitored volume at depth 1 holds monitored Photos at 2, which holds monitored
// Trips and excluded Raw at 3. Pass 3 gets 0 from Raw and marks Photos as split. Pass 2 finds
// Photos split and writes Trips. Pass 1 looks at the volume's children and leaves Photos out
// because of its mark. The list holds Trips alone.
int CShellTree::WriteMonitoredFolders(HTREEITEM item, int targetDepth, int depth, int *maxDepth) {
    ShellItemData *data = GetData(item);
    // Attractor items are skipped with everything below them; 1 is the neutral answer for the &=
    // of the caller.
    if (!data || data->attractor != 0)
        return 1;
    const uint64_t flags = data->CatalogueFlags();
    const bool monitored = flags & CV_FOLDER_MONITORED;
    int allClear = (flags & CV_FOLDER_EXCLUDED) ? 0 : 1;
    if (targetDepth < 0)
        data->flags &= ~uint64_t{CV_SHELL_MONITOR_SPLIT};
    if (depth > *maxDepth)
        *maxDepth = depth;
    // The clearing pass walks the whole tree, a later pass goes no deeper than its target depth.
    if (targetDepth < 0 || depth < targetDepth)
        for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child))
            allClear &= WriteMonitoredFolders(child, targetDepth, depth + 1, maxDepth);
    // One level above the target, allClear combines the item's own exclusion with the answers of
    // its children.
    if (depth == targetDepth - 1) {
        if (monitored && allClear == 0)
            data->flags |= CV_SHELL_MONITOR_SPLIT;
        return 1;
    }
    if (depth != targetDepth)
        return 1;
    const bool split = data->flags & CV_SHELL_MONITOR_SPLIT;
    // A folder watched as a whole covers its children, so they need no lines of their own.
    if (monitored && !split)
        return 1;
    for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child)) {
        ShellItemData *childData = GetData(child);
        if (!childData || childData->attractor != 0)
            continue;
        if ((childData->CatalogueFlags() & CV_FOLDER_MONITORED) && !(childData->flags & CV_SHELL_MONITOR_SPLIT))
            m_monitorList += cvplat::Utf16ToUtf8(childData->path) + "\r\n";
    }
    return allClear;
}
