// The message catalogue's side of parse-error reports, for the XML reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cvstore {

// Sets the detail of the next parse-error report: a message key below "Messages/Parser/Errors/Details/".
void SetXmlParseDetail(std::u16string_view detail);

// Line numbers of positions in one text, counted on from the last position asked for, so that a read
// reporting many errors scans its text once; a position before the last one counts again from the top.
class LineCounter {
public:
    std::int32_t LineAt(std::string_view text, std::int64_t position);

private:
    std::size_t counted_ = 0; // bytes [0, counted_) are counted in lines_
    std::int32_t lines_ = 1;
};

// The translated report of a failure (minus the byte position in text) in the named file, with its line
// and the text around the position; lines, when given, carries the count on from earlier reports.
std::u16string XmlParseErrorMessage(std::int32_t failure, std::string_view text, std::u16string_view file_name,
                                    LineCounter *lines = nullptr);

} // namespace cvstore
