// Compartment codes and the next free variant of a keyword name.
#include "cvmarkup/compartments.h"

#include <cstring>
#include <string_view>

int32_t CvMarkup_WhichCompartment(const char *name) {
    static constexpr std::string_view kNames[] = {"cvmd", "iptc",      "exif", "xmp", "id3",
                                                  "stat", "photoshop", "mp3",  "none"};
    if (!name)
        return CV_COMPARTMENT_CVMD;
    for (int32_t code = 0; code < static_cast<int32_t>(std::size(kNames)); ++code)
        if (kNames[code] == name)
            return code;
    return CV_COMPARTMENT_CVMD;
}

void CvMarkup_IncrementKeywordName(char *name, char *out, int32_t size) {
    if (!name || !out || size < 2)
        return;
    const size_t room = static_cast<size_t>(size);
    const size_t len = std::strlen(name);
    if (len > room - 1)
        return;
    if (out != name)
        std::memmove(out, name, len + 1);

    size_t digits = len;
    while (digits > 0 && out[digits - 1] >= '0' && out[digits - 1] <= '9')
        --digits;
    if (digits == len) {
        // No number yet: the second of a name is "2".
        if (len < room - 1) {
            out[len] = '2';
            out[len + 1] = '\0';
        } else {
            out[len - 1] = '2';
        }
        return;
    }
    size_t i = len;
    while (i > digits && out[i - 1] == '9')
        out[--i] = '0';
    if (i > digits) {
        ++out[i - 1];
        return;
    }
    // All nines: one digit more when the longer name fits, else the character before the number
    // gives way to its leading '1'.
    if (len < room - 1) {
        out[digits] = '1';
        std::memset(out + digits + 1, '0', len - digits);
        out[len + 1] = '\0';
    } else {
        out[digits > 0 ? digits - 1 : 0] = '1';
    }
}
