// Parameter values to text and back for the panes, the GPS reader and the display lists.
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/param_values.h"
#include "cvstore/string_properties.h"
#include "cvstore/vaults.h"
#include "graph/graph_internal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace cvstore;

namespace {

// Room for the points of a polygon: 38 characters a point, within a bound that a broken count cannot pass.
constexpr double kMostPolygonPoints = 1 << 20;
constexpr std::uint32_t kPolygonPointChars = 38;
constexpr std::uint32_t kGpsChars = 256;
constexpr std::uint32_t kValueChars = 65;

// The scratch buffer starts zeroed and the result is measured up to the first zero, so the copy is
// as long as the text written, not as long as size.
char *Formatted(const perTreenode &record, std::uint64_t value, std::uint32_t size) {
    std::vector<char> buffer(size, '\0');
    CvDbu_MakeParamToString(record.param_type, record.data_type, value, buffer.data(), size);
    return CopyText(std::string_view(buffer.data()), "pvtt");
}

char *ValueText(const perTreenode &record, std::uint64_t value, const char *language) {
    switch (record.param_type) {
    case CV_PT_NONE:
    case CV_PT_OPAQUE:
        return CopyText(std::string_view(), "pvte");
    case CV_PT_TEXT:
        // An odd value is a vault reference and an even one a plain pointer to the text, so the
        // low bit must be tested before the value is used as an address.
        if (value & 1) {
            // The vault hands back a resident copy of the text, which becomes the caller's.
            std::uint64_t resident = value;
            // The resident text is taken over without another copy, but only when the call
            // succeeds and puts a new, nonzero value in place of the reference.
            if (CvDbe_MakeParamResident(&resident, "mpr6") && resident != value && resident != 0)
                return reinterpret_cast<char *>(static_cast<std::uintptr_t>(resident));
            return CopyText(std::string_view(), "psst");
        }
        return CopyText(value ? reinterpret_cast<const char *>(static_cast<std::uintptr_t>(value)) : "", "psst");
    case CV_PT_CHOICE: {
        const auto chosen = static_cast<std::uint32_t>(value);
        // The value is a keyword number, so it must lie inside the table and be live before its
        // name is asked for; otherwise the text is empty.
        if (chosen == 0 || chosen >= g_kw.count || !IsLive(chosen))
            return CopyText(std::string_view(), "ntnt");
        return CopyText(cvplat::Utf16ToUtf8(FriendlyNameOf(chosen, language)), "ntnt");
    }
    case CV_PT_GPS:
        return Formatted(record, value, kGpsChars);
    case CV_PT_POLYGON: {
        double points = 0;
        if (const void *block = reinterpret_cast<const void *>(static_cast<std::uintptr_t>(value)))
            std::memcpy(&points, block, sizeof points);
        // A null block leaves the count at 0, which is raised to 1 so that the buffer has 38
        // characters. Ten points give 380, and the upper bound keeps the product within 32 bits.
        points = std::clamp(points, 1.0, kMostPolygonPoints);
        return Formatted(record, value, static_cast<std::uint32_t>(points) * kPolygonPointChars);
    }
    default:
        return Formatted(record, value, kValueChars);
    }
}

std::uint64_t Evaluate(std::int32_t param_type, std::int32_t data_type, const char *text, std::uint32_t choice_root) {
    if (!text)
        return 0;
    // The lock covers the whole conversion, which may look up keywords below choice_root. The two
    // types are this function's own copies, so what the converter writes to them does not reach
    // the caller.
    StoreGuard lock(StoreMutex());
    return CvDbu_MakeParamFromString(text, choice_root, &param_type, &data_type, 0, "evpa", nullptr);
}

} // namespace

uint64_t CvDbE_EvaluateParameter(perTreenode *record, const char16_t *text, const char * /*language*/) {
    if (!record || IsTaggedRecord(record) || !text)
        return 0;
    const std::string utf8 = cvplat::Utf16ToUtf8(text);
    // The record's own keyword serves as the choice root here, while the string form below has no
    // record and passes 0.
    return Evaluate(record->param_type, record->data_type, utf8.c_str(), record->keyword);
}

uint64_t CvDbE_EvaluateParameterString(int32_t param_type, int32_t data_type, const char *text,
                                       const char * /*language*/) {
    return Evaluate(param_type, data_type, text, 0);
}

void CvDb_ParamValueToText(intptr_t /*ignored*/, perTreenode *record, uint32_t value_low, uint32_t value_high,
                           char **text, const char *language) {
    if (!text)
        return;
    // The high half is widened before the shift, as a 32-bit shift would lose it: high 1 and low 2
    // give 0x100000002.
    const std::uint64_t value = (std::uint64_t{value_high} << 32) | value_low;
    *text =
        record && !IsTaggedRecord(record) ? ValueText(*record, value, language) : CopyText(std::string_view(), "pvte");
}
