// Typed field XML: one element per TIFF field, typed with the system's own attributes, and the
// readers that turn such elements back into directory entries and values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace cvtagio {

struct FieldRow {
    const char *name;
    std::uint16_t tag;
    std::uint16_t type;  // 0: any type
    std::uint32_t count; // 0: any count
};

// A directory entry; `value` holds the value field's four bytes as stored (in the data's byte order).
struct FieldEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::uint8_t value[4] = {};
};

// What the readers need of the block they fill.
struct FieldBlock {
    bool big_endian = false;
    std::uint32_t flags = 0;
};

const char *FieldTypeName(std::uint32_t type);
std::uint16_t ReadFieldType(const char *name);
const FieldRow *FindTiffField(std::uint16_t tag);
std::span<const FieldRow> TiffFieldTable();

// The element of one entry; `value` is the out-of-line value (ignored for values of four bytes or
// less). Returns a new reference-counted text (tag "ttxe") and its length, or null when it cannot be
// allocated. Raises 65 for a type the list form cannot print.
char *WriteFieldElement(std::size_t &length, const char *prefix, const FieldRow &row, FieldEntry entry,
                        std::span<const std::uint8_t> value, bool big_endian);
bool CheckUserComment(std::span<const std::uint8_t> bytes, std::uint32_t &count);

// Readers over NUL-terminated XML text; each returns the position after what it read.
const char *SkipBlanksAndComments(const char *p);
const char *SkipToEndTag(const char *p, const char *prefix, const char *name);
const char *ReadFieldStart(const char *p, std::string &name, std::uint16_t &tag, std::uint16_t &type,
                           std::uint32_t &count, int &encoding);
// Turns the element's content into the entry's values: values of four bytes or less stay in the entry,
// longer ones are appended to `out` and the entry's value field is cleared for the caller.
const char *ReadFieldContent(const char *p, std::vector<std::uint8_t> &out, FieldEntry &entry, int encoding,
                             const FieldBlock &block);
std::string DecodeEntities(const char *p, std::size_t count, const char **end);

} // namespace cvtagio
