// The system's base64 form: standard alphabet and grouping, but its own ending (one '=' always).
#include "cvmarkup/encodings.h"

#include <string_view>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Writes up to `count` bytes of a 24-bit group, as many as the room allows; returns those written.
uint32_t PutGroup(uint32_t group, uint32_t count, uint8_t *out, uint32_t written, uint32_t size) {
    uint32_t n = 0;
    for (; n < count && written + n < size; ++n)
        out[written + n] = static_cast<uint8_t>(group >> (16 - 8 * n));
    return n;
}

} // namespace

int32_t CvMarkup_ToBase64(const uint8_t *data, uint32_t n, char *out, uint32_t groups_per_line, uint32_t tabs) {
    uint32_t o = 0, i = 0, groups = 0;
    while (n - i > 3) {
        const uint32_t g = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        out[o++] = kAlphabet[(g >> 18) & 63];
        out[o++] = kAlphabet[(g >> 12) & 63];
        out[o++] = kAlphabet[(g >> 6) & 63];
        out[o++] = kAlphabet[g & 63];
        i += 3;
        if (groups_per_line != 0 && ++groups % groups_per_line == 0) {
            out[o++] = '\n';
            for (uint32_t t = 0; t < tabs; ++t)
                out[o++] = '\t';
        }
    }
    const uint32_t r = n - i;
    if (r > 0) {
        uint32_t g = uint32_t{data[i]} << 16;
        if (r > 1)
            g |= uint32_t{data[i + 1]} << 8;
        if (r > 2)
            g |= data[i + 2];
        for (uint32_t k = 0; k <= r; ++k)
            out[o++] = kAlphabet[(g >> (18 - 6 * k)) & 63];
    }
    out[o++] = '=';
    out[o] = '\0';
    return static_cast<int32_t>(o);
}

// Never writes past size and decodes every byte that fits; a text that ends without any '=' still
// gives 0, as the stored form always carries one.
uint32_t CvMarkup_FromBase64(const char *text, uint8_t *out, uint32_t size) {
    if (!text)
        return 0;
    uint32_t written = 0, group = 0, pending = 0;
    for (const char c : std::string_view(text)) {
        if (c == '=') {
            if (pending > 1)
                written += PutGroup(group << (6 * (4 - pending)), pending - 1, out, written, size);
            return written;
        }
        const int v = Value(c);
        if (v < 0)
            continue;
        group = (group << 6) | static_cast<uint32_t>(v);
        if (++pending == 4) {
            const uint32_t put = PutGroup(group, 3, out, written, size);
            written += put;
            if (put < 3)
                return written;
            group = 0;
            pending = 0;
        }
    }
    return 0; // the text ended without '='
}
