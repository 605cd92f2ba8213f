/*
 * Checks the system-text lookup of FormatMessageW: a listed code yields a text and its length,
 * while a failure returns 0 and leaves its reason in GetLastError.
 */
#include "cvplatform/format_message.h"

#include <gtest/gtest.h>

#include <string>

TEST(FormatMessage, SystemTextOfEachListedCode) {
    char16_t buffer[256];
    for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_FILE_EXISTS}) {
        const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                       buffer, 256, nullptr);
        EXPECT_GT(n, 0u) << code;
        // Building the string stops at the first NUL, so equal lengths show both that the text is
        // terminated and that the count leaves the NUL out.
        EXPECT_EQ(std::u16string(buffer).size(), n) << code;
    }
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_EXISTS, 0, buffer, 256, nullptr);
    EXPECT_EQ(std::u16string(buffer), u"The file exists.");
}

TEST(FormatMessage, UnknownCodesSmallBuffersAndOtherSourcesFail) {
    char16_t buffer[8] = u"keep";
    const struct {
        DWORD flags;
        DWORD code;
        DWORD size;
        DWORD error;
    } cases[] = {
        {FORMAT_MESSAGE_FROM_SYSTEM, 99999, 8, ERROR_MR_MID_NOT_FOUND},
        {FORMAT_MESSAGE_FROM_SYSTEM, ERROR_ACCESS_DENIED, 8, ERROR_INSUFFICIENT_BUFFER},
        {0, ERROR_ACCESS_DENIED, 8, ERROR_INVALID_PARAMETER},
    };
    for (const auto &c : cases) {
        // Clearing the error first keeps a code left by the case before from passing as this
        // one's.
        SetLastError(0);
        EXPECT_EQ(FormatMessageW(c.flags, nullptr, c.code, 0, buffer, c.size, nullptr), 0u) << c.code;
        EXPECT_EQ(GetLastError(), c.error) << c.code;
    }
    // "Access is denied." needs 18 units with its NUL: 17 are too few, 18 enough.
    char16_t exact[18];
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, exact, 17, nullptr), 0u);
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, exact, 18, nullptr), 17u);
}
