// The two integer readers behind dates, versions and attribute values.
#include "cvmarkup/dates.h"
#include "cvplatform/fd_io.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

// The first character after the sign is always taken as a digit, so that callers can step over one
// separator with the result. A text that ends there stops at its NUL instead of reading past it.
uint32_t CvMarkup_ParseDecimal(const char *text, int32_t *out) {
    uint32_t i = 0;
    uint32_t sign = 1;
    if (text[0] == '-') {
        sign = static_cast<uint32_t>(-1);
        i = 1;
    } else if (text[0] == '+') {
        i = 1;
    }
    // Unsigned arithmetic: an over-long number wraps instead of being undefined.
    uint32_t value = 0;
    if (text[i] != '\0') {
        value = static_cast<uint32_t>(text[i] - '0') * sign;
        ++i;
        while (IsDigit(text[i])) {
            value = value * 10 + static_cast<uint32_t>(text[i] - '0') * sign;
            ++i;
        }
    }
    if (out)
        *out = static_cast<int32_t>(value);
    return i + 1;
}

uint32_t CvMarkup_ParseInteger(const char *text, uint64_t *out, int32_t hexadecimal) {
    uint64_t value = 0;
    uint64_t sign = 1;
    uint32_t i = 0;
    if (!hexadecimal) {
        if (text[0] == '-') {
            sign = static_cast<uint64_t>(-1);
            i = 1;
        } else if (text[0] == '+') {
            i = 1;
        }
        for (;; ++i) {
            const char c = text[i];
            if (c == 'x') {
                ++i;
                break;
            }
            if (!IsDigit(c)) {
                if (out)
                    *out = value;
                return i + 1;
            }
            value = value * 10 + static_cast<uint64_t>(c - '0') * sign;
        }
    }
    for (;; ++i) {
        const char c = text[i];
        const int d = cvplat::HexDigit(c);
        if (d < 0) {
            if (out)
                *out = value;
            const bool separator = c == '\0' || c == ' ' || c == '"' || c == '\'' || c == '/' || c == ':' || c == '<';
            return separator ? i + 1 : i;
        }
        value = value * 16 + static_cast<uint64_t>(d) * sign;
    }
}
