// The system texts of the error codes the programs meet, in the wording the codes carry everywhere.
#include "cvplatform/format_message.h"

#include <algorithm>
#include <string_view>

namespace {

struct SystemText {
    DWORD code;
    std::u16string_view text;
};

// Searched from the top by code. A code without an entry is reported as ERROR_MR_MID_NOT_FOUND, so
// a new error code needs a line here to have a text.
constexpr SystemText kSystemTexts[] = {
    {ERROR_SUCCESS, u"The operation completed successfully."},
    {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified."},
    {ERROR_ACCESS_DENIED, u"Access is denied."},
    {ERROR_INVALID_HANDLE, u"The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, u"Not enough memory resources are available to process this command."},
    {ERROR_INVALID_DATA, u"The data is invalid."},
    {ERROR_NOT_SAME_DEVICE, u"The system cannot move the file to a different disk drive."},
    {ERROR_WRITE_PROTECT, u"The media is write protected."},
    {ERROR_SHARING_VIOLATION, u"The process cannot access the file because it is being used by another process."},
    {ERROR_LOCK_VIOLATION,
     u"The process cannot access the file because another process has locked a portion of the file."},
    {ERROR_FILE_EXISTS, u"The file exists."},
    {ERROR_INVALID_PARAMETER, u"The parameter is incorrect."},
    {ERROR_DISK_FULL, u"There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, u"The data area passed to a system call is too small."},
    {ERROR_ALREADY_EXISTS, u"Cannot create a file when that file already exists."},
    {ERROR_MORE_DATA, u"More data is available."},
    {ERROR_MR_MID_NOT_FOUND,
     u"The system cannot find message text for message number 0x%1 in the message file for %2."},
    {ERROR_INVALID_WINDOW_HANDLE, u"Invalid window handle."},
    {ERROR_INVALID_THREAD_ID, u"Invalid thread identifier."},
    {ERROR_TIMEOUT, u"This operation returned because the timeout period expired."},
};

} // namespace

// Copies one text into the caller's buffer and returns its length without the terminator, or 0
// with the last error set. Source, language and arguments are ignored, so placeholders such as %1
// come out as they stand. A successful call leaves the last error alone.
DWORD FormatMessageW(DWORD dwFlags, const void *, DWORD dwMessageId, DWORD, LPWSTR lpBuffer, DWORD nSize, void *) {
    if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) || !lpBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto *found = std::find_if(std::begin(kSystemTexts), std::end(kSystemTexts),
                                     [dwMessageId](const SystemText &t) { return t.code == dwMessageId; });
    if (found == std::end(kSystemTexts)) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    // The size leaves out the terminator, so equality is already too small: "Access is denied."
    // has 17 units and needs nSize to be at least 18. Nothing is written when the text does not
    // fit.
    if (found->text.size() >= nSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(found->text.begin(), found->text.end(), lpBuffer);
    // The copy covers the view's characters only, so the terminator is added by hand.
    lpBuffer[found->text.size()] = u'\0';
    return static_cast<DWORD>(found->text.size());
}
