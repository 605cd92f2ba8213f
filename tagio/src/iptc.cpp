// IPTC datasets to XML: the datasets with an IPTC Core property (or a list) in one description, the
// rest in the IptcIIM description. Every dataset header and length is checked against the block. The
// envelope's coded character set decides whether non-ASCII texts are written as text.
#include "iptc.h"

#include "byte_source.h"
#include "iptc_tables.h"
#include "text_buffer.h"
#include "utf_convert.h"

#include <cvmarkup/encodings.h>
#include <cvmarkup/escape.h>
#include <cvmarkup/scan.h>
#include <cvmarkup/uris.h>
#include <cvmarkup/xmltext.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace cvtagio {

namespace {

constexpr const char *kCvUri = CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv";
constexpr const char *kRdfUri = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr const char *kCoreUri = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";
constexpr const char *kIimUri = CV_VOCABULARY_BASE "/I/p/tc/IptcIIM/IptcIIM_01_001.cvtv";

struct Dataset {
    std::uint8_t record = 0;
    std::uint8_t number = 0;
    std::span<const std::uint8_t> data;
};

// ESC % G: the value of the coded character set dataset 1:90 that declares UTF-8.
constexpr std::uint8_t kUtf8Declaration[] = {0x1B, 0x25, 0x47};

// The record-2 datasets up to the first byte that is not a tag marker. Of record 1 only the envelope
// version and the coded character set are accepted; `utf8` tells whether the latter declares UTF-8.
std::vector<Dataset> Walk(std::span<const std::uint8_t> block, bool &utf8) {
    std::vector<Dataset> out;
    utf8 = false;
    ByteSource src(block);
    std::uint8_t marker = 0;
    while (src.U8At(src.Pos(), marker) && marker == 0x1C) {
        Dataset d;
        std::uint16_t length = 0;
        src.Skip(1);
        Require(src.ReadU8(d.record) && src.ReadU8(d.number) && src.ReadU16BE(length), kIptcInvalidDataset);
        // Extended lengths (high bit set) are not read: their data would be misplaced.
        Require((length & 0x8000) == 0 && src.ReadSpan(length, d.data), kIptcInvalidDataset);
        if (d.record == 1 && (d.number == 0 || d.number == 90)) {
            if (d.number == 90)
                utf8 =
                    std::equal(d.data.begin(), d.data.end(), std::begin(kUtf8Declaration), std::end(kUtf8Declaration));
            continue;
        }
        Require(d.record == 2, kIptcInvalidDataset);
        out.push_back(d);
    }
    return out;
}

// Bytes written as XML text: ASCII text characters, and in a block that declares UTF-8 also legal UTF-8
// sequences of characters that XML allows.
bool IsText(std::span<const std::uint8_t> data, bool utf8) {
    if (CvMarkup_ValidXmlChars(reinterpret_cast<const char *>(data.data()), static_cast<std::uint32_t>(data.size())))
        return true;
    if (!utf8)
        return false;
    const std::uint8_t *p = data.data();
    const std::uint8_t *end = p + data.size();
    while (p < end) {
        if (*p < 0x80) {
            if (!CvMarkup_ValidXmlChars(reinterpret_cast<const char *>(p), 1))
                return false;
            ++p;
            continue;
        }
        if (!IsLegalUtf8Sequence(p, end))
            return false;
        const int length = *p >= 0xF0 ? 4 : *p >= 0xE0 ? 3 : 2;
        // U+FFFE and U+FFFF are no XML characters.
        if (length == 3 && p[0] == 0xEF && p[1] == 0xBF && p[2] >= 0xBE)
            return false;
        p += length;
    }
    return true;
}

IptcRow MadeUpRow(std::uint8_t number, char (&name)[16]) {
    std::snprintf(name, sizeof name, "iptcX%x", number);
    return IptcRow{name, number, 1, nullptr, nullptr, 0};
}

void AppendDataset(std::string &out, const IptcRow &row, std::span<const std::uint8_t> data, bool utf8) {
    const std::string prefix = row.xmp_name ? "Iptc4xmpCore" : "IptcIIM";
    const std::string element = prefix + ":" + (row.xmp_name ? row.xmp_name : row.name);
    out += "\t<" + element + " cv:id=\"" + std::to_string(row.dataset) + "\" ";
    if (row.xmp_path)
        out += std::string("cv:xmp=\"") + row.xmp_path + "\" ";
    const bool text = IsText(data, utf8);
    std::vector<std::uint8_t> packed;
    std::span<const std::uint8_t> written = data;
    if (!text) {
        if (data.size() > 128) {
            packed.resize(data.size());
            const std::uint32_t n = CvMarkup_gzip(data.data(), static_cast<std::uint32_t>(data.size()), packed.data());
            if (n != 0 && n != 0xFFFFFFFFu) {
                packed.resize(n);
                written = packed;
            }
        }
        out += std::string("cv:encoding=\"") + (written.data() == data.data() ? "binhex" : "gzip") + "\" ";
    }
    out += std::string("cv:type=\"") + IptcTypeName(row.type) + "\" cv:length=\"" + std::to_string(written.size()) +
           "\" >";
    const bool lang = row.type == 3;
    if (lang)
        out += "<rdf:Alt><rdf:li xml:lang='x-default'>";
    if (text) {
        AppendEscaped(out, data);
    } else {
        out += "\n\t\t";
        if (!lang)
            AppendComment(out, written, "ipc1");
        AppendBase64(out, written);
    }
    if (lang)
        out += "</rdf:li></rdf:Alt>";
    out += "</" + element + ">\n";
}

// A list element of the run of datasets [first, last).
void AppendList(std::string &out, const IptcRow &row, const std::vector<Dataset> &all, std::size_t first,
                std::size_t last, bool utf8) {
    static const char *const kLists[] = {"", "Alt", "Bag", "Seq"};
    const char *list = kLists[row.list_kind];
    const bool alt = row.list_kind == 1;
    const std::string element = std::string("Iptc4xmpCore:") + (row.xmp_name ? row.xmp_name : row.name);
    out += "\t<" + element + " cv:id=\"" + std::to_string(row.dataset) + "\" ";
    if (row.xmp_path)
        out += std::string(" cv:xmp=\"") + row.xmp_path + "\" ";
    out += std::string("cv:type=\"") + IptcTypeName(row.type) + "\" >\n\t<rdf:" + list + ">\n";
    for (std::size_t i = first; i < last; ++i) {
        const std::span<const std::uint8_t> data = all[i].data;
        if (IsText(data, utf8)) {
            out += alt ? "\t\t<rdf:li xml:lang=\"x-default\" >" : "\t\t<rdf:li>";
            AppendEscaped(out, data);
        } else {
            out += "\t\t<rdf:li cv:count=\"" + std::to_string(data.size()) + "\" cv:encoding=\"binhex\"" +
                   (alt ? " xml:lang=\"x-default\"" : "") + " >\n\t\t";
            AppendComment(out, data, "ipc1");
            AppendBase64(out, data);
        }
        out += "</rdf:li>\n";
    }
    out += std::string("\t</rdf:") + list + "></" + element + ">\n";
}

std::string DescriptionOpen(const char *prefix, const char *uri) {
    return std::string("<rdf:Description rdf:about=''\n\t\t\t\t\txmlns:") + prefix + "='" + uri + "'>\n";
}

std::string Convert(Block &block) {
    bool utf8 = false;
    const std::vector<Dataset> sets = Walk(block.data, utf8);
    std::string text = std::string("<cv:iptc xmlns:cv='") + kCvUri + "' xmlns:rdf='" + kRdfUri + "'>\n";
    text += DescriptionOpen("Iptc4xmpCore", kCoreUri);
    std::string iim;
    bool core_written = false;
    for (std::size_t i = 0; i < sets.size();) {
        char name[16];
        const IptcRow *known = FindIptcRow(sets[i].number);
        const IptcRow row = known ? *known : MadeUpRow(sets[i].number, name);
        if (row.list_kind) {
            std::size_t last = i + 1;
            while (last < sets.size() && sets[last].number == sets[i].number)
                ++last;
            AppendList(text, row, sets, i, last, utf8);
            core_written = true;
            i = last;
            continue;
        }
        if (row.xmp_name) {
            AppendDataset(text, row, sets[i].data, utf8);
            core_written = true;
        } else {
            AppendDataset(iim, row, sets[i].data, utf8);
            if (!core_written)
                block.flags |= kIptcIimFirst;
        }
        ++i;
    }
    text += "</rdf:Description>\n";
    if (!iim.empty())
        text += DescriptionOpen("IptcIIM", kIimUri) + iim + "</rdf:Description>\n";
    text += "</cv:iptc>";
    return text;
}

} // namespace

std::uint32_t IptcToXml(Block &block, int wide) {
    if (block.data.empty())
        return kOk;
    const std::string text = Convert(block);
    return ReplaceTexts(block.xml, block.xml_w, text, wide != 0, "ipt2", "ipt3");
}

} // namespace cvtagio
