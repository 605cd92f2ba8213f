// IPTC XML back to datasets of record 2 (with the envelope's UTF-8 declaration when a text needs it).
// The text is read in place up to its NUL; every dataset is checked against the block's 65536-byte
// limit before it is appended.
#include "iptc.h"

#include "field_xml.h"
#include "iptc_tables.h"

#include <cvmarkup/encodings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

namespace cvtagio {

namespace {

constexpr std::size_t kIptcCapacity = 65536;

bool StartsWith(const char *p, const char *prefix) {
    return std::strncmp(p, prefix, std::strlen(prefix)) == 0;
}

const char *SkipBlanks(const char *p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    return p;
}

// Blanks and XML comments.
const char *SkipFiller(const char *p) {
    for (;;) {
        p = SkipBlanks(p);
        if (!StartsWith(p, "<!--"))
            return p;
        const char *end = std::strstr(p + 4, "-->");
        p = end ? end + 3 : p + std::strlen(p);
    }
}

struct Attributes {
    int id = -1;
    std::uint32_t length = 0;
    int encoding = 0; // 1 binhex, 2 gzip
    bool empty = false;
};

// Reads the attributes of a start tag from after its name; returns the position after '>'.
const char *ReadAttributes(const char *p, Attributes &a) {
    for (;;) {
        p = SkipBlanks(p);
        if (*p == 0)
            return p;
        if (*p == '>')
            return p + 1;
        if (p[0] == '/' && p[1] == '>') {
            a.empty = true;
            return p + 2;
        }
        const char *name = p;
        while (*p && *p != '=' && *p != '>' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '/')
            ++p;
        if (p == name) {
            ++p; // a stray character between attributes
            continue;
        }
        const std::string key(name, p);
        p = SkipBlanks(p);
        if (*p != '=')
            continue;
        p = SkipBlanks(p + 1);
        const char quote = *p;
        if (quote != '"' && quote != '\'')
            continue;
        const char *value = ++p;
        while (*p && *p != quote)
            ++p;
        const std::string v(value, p);
        if (*p)
            ++p;
        if (key == "cv:id")
            a.id = static_cast<int>(std::strtol(v.c_str(), nullptr, 0) & 0xFF);
        else if (key == "cv:length" || key == "cv:count")
            a.length = static_cast<std::uint32_t>(std::strtoul(v.c_str(), nullptr, 0));
        else if (key == "cv:encoding")
            a.encoding = strncasecmp(v.c_str(), "binhex", 6) == 0 ? 1 : strncasecmp(v.c_str(), "gzip", 4) == 0 ? 2 : 0;
    }
}

class Rebuild {
public:
    explicit Rebuild(std::uint32_t flags) : flags_(flags) {}

    // One value at p (plain text or encoded per `a`), appended as dataset `number`.
    const char *Value(const char *p, std::uint8_t number, const Attributes &a) {
        std::vector<std::uint8_t> bytes;
        if (a.encoding) {
            p = SkipFiller(p);
            const char *end = std::strchr(p, '<');
            Require(end != nullptr, kXmlMissingLt);
            const std::string b64(p, end);
            // Never more than the base64 text can hold, whatever the length attribute claims; a value written
            // without the attribute (as the catalogue writes its encoded values) takes what the text holds.
            std::vector<std::uint8_t> raw(a.length ? std::min<std::size_t>(a.length, b64.size()) : b64.size());
            raw.resize(CvMarkup_FromBase64(b64.c_str(), raw.data(), static_cast<std::uint32_t>(raw.size())));
            if (a.encoding == 2) {
                // The length attribute of a compressed value is its compressed size, so twice that would
                // cut most values short: the inflated bytes are bounded by the block's limit instead.
                bytes.resize(kIptcCapacity);
                bytes.resize(CvMarkup_gunzip(raw.data(), static_cast<std::uint32_t>(raw.size()), bytes.data(),
                                             static_cast<std::uint32_t>(bytes.size())));
            } else {
                bytes = std::move(raw);
            }
            p = end;
        } else {
            const char *end = std::strchr(p, '<');
            Require(end != nullptr, kXmlMissingLt);
            const std::string text = DecodeEntities(p, static_cast<std::size_t>(end - p), nullptr);
            bytes.assign(text.begin(), text.end());
            non_ascii_ =
                non_ascii_ || std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b >= 0x80; });
            p = end;
        }
        Append(number, bytes);
        return p;
    }

    // The value or list of values of an element whose start tag ended at p.
    const char *Values(const char *p, std::uint8_t number, const Attributes &a) {
        if (!a.encoding) {
            const char *q = SkipBlanks(p);
            if (StartsWith(q, "<rdf:Seq") || StartsWith(q, "<rdf:Bag") || StartsWith(q, "<rdf:Alt")) {
                const std::string close = std::string("</") + std::string(q + 1, 7);
                q = std::strchr(q, '>');
                Require(q != nullptr, kXmlMissingLt);
                ++q;
                for (;;) {
                    q = SkipFiller(q);
                    if (!StartsWith(q, "<rdf:li"))
                        break;
                    Attributes item = a;
                    item.encoding = 0;
                    q = ReadAttributes(q + 7, item);
                    if (!item.empty)
                        q = Value(q, number, item);
                    else
                        Append(number, {});
                    const char *end = std::strstr(q, "</rdf:li>");
                    Require(end != nullptr, kXmlMissingLt);
                    q = end + 9;
                }
                const char *end = std::strstr(q, close.c_str());
                return end ? end : q;
            }
        }
        return Value(p, number, a);
    }

    void Append(std::uint8_t number, const std::vector<std::uint8_t> &bytes) {
        // A keyword can reach the block twice (from the keyword list and from the field the file's datasets
        // were read into); a reader would list it twice.
        if (number == kKeywordsDataset && !keywords_.insert(bytes).second)
            return;
        Require(bytes.size() <= 0x7FFF && out.size() + 5 + bytes.size() <= kIptcCapacity, kTooLarge);
        const std::size_t at = out.size();
        out.insert(out.end(), {0x1C, 2, number, std::uint8_t(bytes.size() >> 8), std::uint8_t(bytes.size())});
        out.insert(out.end(), bytes.begin(), bytes.end());
        // The record version goes back in front when it came first in the block it was read from.
        if (number == 0 && (flags_ & kIptcIimFirst) && at > 0)
            MoveToFront(at);
    }

    // XML text is UTF-8, so non-ASCII texts are declared as such in front of record 2: the envelope
    // version and the coded character set ESC % G.
    void DeclareUtf8() {
        if (!non_ascii_)
            return;
        static const std::uint8_t kEnvelope[] = {0x1C, 1, 0, 0, 2, 0, 4, 0x1C, 1, 90, 0, 3, 0x1B, 0x25, 0x47};
        Require(out.size() + sizeof kEnvelope <= kIptcCapacity, kTooLarge);
        out.insert(out.begin(), std::begin(kEnvelope), std::end(kEnvelope));
    }

    std::vector<std::uint8_t> out;

private:
    // Moves the dataset at `at` in front of the first dataset with a greater number.
    void MoveToFront(std::size_t at) {
        std::size_t pos = 0;
        while (pos < at && out[pos + 2] == 0)
            pos += 5 + (std::size_t(out[pos + 3]) << 8 | out[pos + 4]);
        if (pos >= at)
            return;
        std::vector<std::uint8_t> moved(out.begin() + static_cast<std::ptrdiff_t>(at), out.end());
        out.resize(at);
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(pos), moved.begin(), moved.end());
    }

    std::uint32_t flags_;
    bool non_ascii_ = false;
    static constexpr std::uint8_t kKeywordsDataset = 25;
    std::set<std::vector<std::uint8_t>> keywords_;
};

} // namespace

std::uint32_t XmlToIptc(Block &block) {
    if (!block.xml)
        return kXmlParse;
    Rebuild r(block.flags);
    const char *p = block.xml;
    while ((p = std::strchr(p, '<')) != nullptr) {
        ++p;
        const bool core = StartsWith(p, "Iptc4xmpCore:");
        const bool iim = StartsWith(p, "IptcIIM:");
        if (!core && !iim)
            continue;
        p += core ? 13 : 8;
        const char *name = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '>' && *p != '/')
            ++p;
        const std::string element = std::string(core ? "Iptc4xmpCore:" : "IptcIIM:") + std::string(name, p);
        Attributes a;
        p = ReadAttributes(p, a);
        if (a.id < 0 || (core && a.id == 0) || a.empty)
            continue;
        p = r.Values(p, static_cast<std::uint8_t>(a.id), a);
        const char *end = std::strstr(p, ("</" + element + ">").c_str());
        if (end)
            p = end + element.size() + 3;
    }
    r.DeclareUtf8();
    block.data = std::move(r.out);
    return kOk;
}

} // namespace cvtagio
