// The change job's records and the text edits of one item: everything happens in the file's EXIF XML and
// XMP packet with the markup library's text editors; outside texts are escaped before they go in.
#include "pictures/metadata_change.h"

#include "metadata/xmp_history.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/scan.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvstore/param_values.h"
#include "cvstore/string_properties.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char *kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr const char *kXmpTiff = "http://ns.adobe.com/tiff/1.0/";
constexpr const char *kXmpExif = "http://ns.adobe.com/exif/1.0/";
constexpr const char *kXmpBasic = "http://ns.adobe.com/xap/1.0/";
constexpr const char *kXmpMM = "http://ns.adobe.com/xap/1.0/mm/";
constexpr const char *kStEvt = "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#";
constexpr const char *kDc = "http://purl.org/dc/elements/1.1/";
constexpr const char *kIptcCore = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";
constexpr const char *kOwnCv = CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv";
constexpr const char *kOwnExif = CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv";
constexpr const char *kOwnTiff = CV_VOCABULARY_BASE "/c/v/in/cvinc/tiff_01_001.cvtv";
// Room behind a template's packet for the fields and events the job adds.
constexpr std::size_t kPacketRoom = 512;

// EditMetadataChangeTexts searches for this exact string, inserts it and uses it as an anchor. A
// change of quoting or spacing here would miss the descriptions already in a file and add second
// ones.
std::string OwnDescription(const char *prefix, const char *uri) {
    return std::string("<rdf:Description rdf:about=\"\" xmlns:") + prefix + "=\"" + uri + "\">";
}

// Allocates the text's length plus the room plus one byte: 100 characters with a room of 512 take
// 613 bytes. A failed allocation comes back as null, which the caller has to check.
char *XmlText(std::string_view text, std::size_t room) {
    char *buffer = CvMarkup_xml_alloc(static_cast<std::uint32_t>(text.size() + room + 1), "mcxt");
    if (buffer)
        std::memcpy(buffer, text.data(), text.size());
    return buffer;
}

// Gives the text in a form that may stand between XML tags. The library's buffer is copied and
// released here, so callers have nothing to free; a null result becomes an empty string.
std::string Escaped(const std::string &text) {
    if (text.empty())
        return {};
    char *out = nullptr;
    CvMarkup_EscapeXMLStringA(&out, text.c_str(), 0, static_cast<std::uint32_t>(text.size()), "mces");
    std::string escaped = out ? out : "";
    CvMarkupFree(out);
    return escaped;
}

// Style 22 is used for the dates in the EXIF text, style 23 for those in the XMP packet and its
// history. The buffer starts zeroed, so a conversion that writes nothing gives an empty string.
std::string DateText(std::uint64_t time, int style) {
    char text[64] = {};
    CvDbu_MakeParamToString(1, style, time, text, sizeof text);
    return text;
}

// One XMP template: a description declaring the namespace, holding the element.
std::string XmpTemplate(const char *prefix, const char *uri, const std::string &element, const std::string &content) {
    return std::string("<rdf:Description rdf:about='' xmlns:") + prefix + "='" + uri + "'>\n  <" + element + ">" +
           content + "</" + element + ">\n</rdf:Description>\n";
}

// The element goes behind the RDF start tag when the packet has none.
void Ensure(char *&xmp, const std::string &element, const std::string &templateText) {
    // The search leaves out the closing bracket, so a start tag that carries attributes counts as
    // present too.
    if (CvMarkup_FindSubstring(xmp, const_cast<char *>(("<" + element).c_str())) >= 0)
        return;
    int32_t unused = 0;
    CvMarkup_InsertString(xmp, unused, templateText.c_str(), "<rdf:RDF", 0, 0);
}

// Sets the element's content; an absent element goes behind the anchor's start tag (null: the own EXIF
// description).
void Set(char *&text, const std::string &element, const std::string &attributes, const std::string &value,
         const char *anchor) {
    // The text goes in by reference because an edit may replace the buffer; callers must go on
    // with the same variable and not with a saved copy of the pointer.
    CvMarkup_FixParam(text, const_cast<char *>(element.c_str()), const_cast<char *>(attributes.c_str()),
                      const_cast<char *>(value.c_str()), const_cast<char *>(anchor));
}

// Passes no attributes and declares no namespace. Callers run Ensure first, so that the element
// already stands in a description that declares its prefix; otherwise it would land bare behind
// the RDF start tag.
void SetXmp(char *&xmp, const std::string &element, const std::string &value) {
    Set(xmp, element, "", value, "<rdf:RDF");
}

// An absent element and an empty one both give an empty string, so callers cannot tell them apart.
std::string ElementText(char *text, const char *element) {
    char *out = nullptr;
    CvMarkup_GetElementContents(text, const_cast<char *>(element), &out, nullptr, 1, 0, 0, const_cast<char *>("mcel"));
    std::string value = out ? out : "";
    CvMarkupFree(out);
    return value;
}

// The evaluated value carries the numerator in its upper 32 bits and the denominator less one in
// its lower 32 bits. For 125/10 the halves are 125 and 9, which gives 125 / (9 + 1) = 12.5. The
// added one also keeps the divisor from being zero. Empty text counts as 0.
double Rational(const std::string &text) {
    if (text.empty())
        return 0;
    const std::uint64_t value = CvDbE_EvaluateParameterString(9, 5, text.c_str(), "en");
    const double denominator = static_cast<double>(value & 0xffffffffu) + 1;
    return static_cast<double>(value >> 32) / denominator;
}

// Degrees from the three rationals of a GPS coordinate; false unless all three are there.
bool Degrees(char *exif, const char *element, double &degrees) {
    CV_KWLIST_STRUCT_T items{0, 0, 1, nullptr, nullptr};
    CvMarkup_GetElementContents(exif, const_cast<char *>(element), nullptr, &items, 2, 3, 0,
                                const_cast<char *>("mcgl"));
    // With any other number of parts, degrees keeps its old value. Parts of 48, 30 and 36 give 48
    // + 30/60 + 36/3600 = 48.51.
    const bool whole = items.count == 3;
    if (whole)
        degrees = Rational(reinterpret_cast<const char *>(items.keys[0])) +
                  Rational(reinterpret_cast<const char *>(items.keys[1])) / 60 +
                  Rational(reinterpret_cast<const char *>(items.keys[2])) / 3600;
    // The keys are blocks of their own and are freed one by one before the list, also when the
    // coordinate was incomplete.
    for (int i = 0; i < items.count; ++i) {
        void *key = reinterpret_cast<void *>(items.keys[i]);
        CvMarkup_Free(&key);
    }
    CvMarkup_FreeKwList(&items);
    return whole;
}

// Gives the file's present position for the history, in the same "||altitude|latitude|longitude"
// layout as the new one. Without a complete latitude and longitude the result is "||||", even if
// an altitude was found; a missing altitude alone counts as 0.
std::string OldPosition(char *exif) {
    double altitude = Rational(ElementText(exif, "exif:GPSAltitude"));
    const std::string altitudeRef = ElementText(exif, "exif:GPSAltitudeRef");
    // EXIF stores the altitude unsigned; a non-zero reference means below sea level, so the sign
    // is put back here.
    if (!altitudeRef.empty() && std::atoi(altitudeRef.c_str()) != 0)
        altitude = -altitude;
    double latitude = 0, longitude = 0;
    if (!Degrees(exif, "exif:GPSLatitude", latitude) || !Degrees(exif, "exif:GPSLongitude", longitude))
        return "||||";
    // The hemisphere letters carry the sign in EXIF: south and west become negative, the reverse
    // of what WritePosition does.
    if (ElementText(exif, "exif:GPSLatitudeRef").find('S') != std::string::npos)
        latitude = -latitude;
    if (ElementText(exif, "exif:GPSLongitudeRef").find('W') != std::string::npos)
        longitude = -longitude;
    char text[128];
    std::snprintf(text, sizeof text, "||%f|%f|%f", altitude, latitude, longitude);
    return text;
}

// Turns decimal degrees into the three EXIF rationals: whole degrees, whole minutes, and seconds
// in ten-thousandths. For 12.5078125 the minutes are 30.46875, so the parts are 12/1, 30/1 and
// 281250/10000, which is 28.125 seconds. The sign is dropped, so the caller must write the
// matching reference element.
std::string Sexagesimal(double value) {
    const double v = std::fabs(value);
    const int degrees = static_cast<int>(v);
    const int minutes = static_cast<int>((v - degrees) * 60);
    const double scaled = v * 60;
    const int tenThousandths = static_cast<int>((scaled - std::floor(scaled)) * 600000);
    char text[160];
    std::snprintf(
        text, sizeof text,
        "<rdf:Seq>\n\t\t<rdf:li>%d/1</rdf:li>\n\t\t<rdf:li>%d/1</rdf:li>\n\t\t<rdf:li>%d/%d</rdf:li>\n\t</rdf:Seq>",
        degrees, minutes, tenThousandths, 10000);
    return text;
}

// Each magnitude is written unsigned with its sign in the reference element beside it, so the
// pairs have to stay together. The null anchor needs the own EXIF description to be in the text
// already.
void WritePosition(char *&exif, const GpsMatch &match) {
    Set(exif, "exif:GPSLongitude", "cv:id='0x4' cv:type='rational' cv:count='3'", Sexagesimal(match.longitude),
        nullptr);
    Set(exif, "exif:GPSLongitudeRef", "cv:id='0x3' cv:type='ascii' cv:count='2'", match.longitude < 0 ? "W" : "E",
        nullptr);
    Set(exif, "exif:GPSLatitude", "cv:id='0x2' cv:type='rational' cv:count='3'", Sexagesimal(match.latitude), nullptr);
    Set(exif, "exif:GPSLatitudeRef", "cv:id='0x1' cv:type='ascii' cv:count='2'", match.latitude < 0 ? "S" : "N",
        nullptr);
    Set(exif, "exif:GPSAltitudeRef", "cv:id='0x5' cv:type='byte' cv:count='1'", match.elevation < 0 ? "1" : "0",
        nullptr);
    char altitude[64];
    // Kept to thousandths, cutting off the rest: an elevation of -35.25 is written as 35250/1000
    // with the reference "1".
    std::snprintf(altitude, sizeof altitude, "%d/%d", static_cast<int>(std::fabs(match.elevation) * 1000), 1000);
    Set(exif, "exif:GPSAltitude", "cv:id='0x6' cv:type='rational' cv:count='1'", altitude, nullptr);
    Set(exif, "exif:GPSMapDatum", "cv:id='0x12' cv:type='ascii' cv:count='7'", "WGS-84", nullptr);
}

// An EXIF ASCII count includes the terminating zero, hence the added one. Callers pass the size
// before escaping: "A&B" has the count 4, although its XML form is longer.
std::string AsciiAttributes(const char *id, std::size_t bytes) {
    return std::string("cv:id='") + id + "' cv:type='ascii' cv:count='" + std::to_string(bytes + 1) + "'";
}

// Builds one history entry that declares its own stevt prefix, so the packet need not do so.
// Nothing is escaped here; the arguments must already be fit for XML, as the generated dates,
// positions and identifiers are.
std::string Event(const char *action, const std::string &when, const std::string &parameters,
                  const std::string &instance, const std::string &agent) {
    std::string event = "<rdf:li rdf:parseType='Resource' xmlns:stevt='";
    for (const std::string_view part :
         {std::string_view(kStEvt), std::string_view("'>\n\t<stevt:when>"), std::string_view(when),
          std::string_view("</stevt:when>\n\t<stevt:action>"), std::string_view(action),
          std::string_view("</stevt:action>\n\t<stevt:parameters>"), std::string_view(parameters),
          std::string_view("</stevt:parameters>\n\t<stevt:instanceID>"), std::string_view(instance),
          std::string_view("</stevt:instanceID>\n\t<stevt:softwareAgent>"), std::string_view(agent),
          std::string_view("</stevt:softwareAgent>\n</rdf:li>\n")})
        event += part;
    return event;
}

// The packet should already hold xmpMM:History, which EditMetadataChangeTexts ensures before its
// first event.
void AddEvent(char *&xmp, const std::string &event) {
    CvMarkup_AddHistoryEntry(xmp, const_cast<char *>("xmpMM:History"), 0, const_cast<char *>(event.c_str()));
}

} // namespace

// The match is a tagged block of the markup library and must go back through that library, not
// through delete. The local variable is there because CvMarkup_Free takes the address of a void
// pointer.
CMetadataChangeItem::~CMetadataChangeItem() {
    void *match = m_gpsMatch;
    CvMarkup_Free(&match);
}

// The descriptor owns its items and deletes them last to first, so an item must not be in two jobs
// or be deleted elsewhere.
CMetadataChangeDesc::~CMetadataChangeDesc() {
    for (auto at = m_items.rbegin(); at != m_items.rend(); ++at)
        delete *at;
}

// Works directly on the caller's buffers and may replace them, so the caller must take both
// pointers from texts afterwards. The order matters: missing texts are made first, then the
// descriptions that serve as anchors, then the fields, and the history last, since it tells of the
// old and new values.
void EditMetadataChangeTexts(const CMetadataChangeItem &item, const MetadataChangeContext &context,
                             MetadataChangeTexts &texts) {
    // The new skeleton holds just the own EXIF description; the loop further down adds the TIFF
    // one.
    if (!texts.exif)
        texts.exif = XmlText(std::string("<cv:exif xmlns:cv=\"") + kOwnCv + "\" xmlns:rdf=\"" + kRdf + "\">\n" +
                                 OwnDescription("exif", kOwnExif) + "\n</rdf:Description>\n</cv:exif>",
                             0);
    const std::string newText = DateText(static_cast<std::uint64_t>(item.m_newDate), 23);
    // An empty packet is treated like a missing one, and its buffer is freed before the pointer is
    // overwritten. The import template's packet is preferred; without one a minimal packet with
    // the new date is built.
    if (!texts.xmp || !*texts.xmp) {
        if (texts.xmp)
            CvMarkup_xml_free(texts.xmp);
        if (!item.m_xmpPacket.empty()) {
            texts.xmp = XmlText(item.m_xmpPacket, kPacketRoom);
        } else {
            // The prefixes declared here do not include dc and Iptc4xmpCore; elements with those
            // bring their declaration along through XmpTemplate.
            const std::string header = std::string("<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n <rdf:RDF xmlns:rdf='") +
                                       kRdf + "'\n  xmlns:tiff='" + kXmpTiff + "'\n  xmlns:xmp='" + kXmpBasic +
                                       "'\n  xmlns:xmpMM='" + kXmpMM + "'\n  xmlns:exif='" + kXmpExif +
                                       "'>\n  <rdf:Description rdf:about=''>\n";
            texts.xmp = XmlText(header + "   <tiff:DateTime>" + newText + "</tiff:DateTime>\n" +
                                    "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n",
                                kPacketRoom);
        }
    }
    char *&exif = texts.exif;
    char *&xmp = texts.xmp;
    // If either buffer could not be made nothing is edited, and the other one stays in texts for
    // the caller.
    if (!exif || !xmp)
        return;

    Ensure(xmp, "dc:source", XmpTemplate("dc", kDc, "dc:source", ""));
    // The source is a fixed array, so the length is bounded by its size and a full array without a
    // terminator is not read past its end. Unlike the fields below, it is written even when empty.
    SetXmp(xmp, "dc:source", Escaped(std::string(item.m_source, strnlen(item.m_source, sizeof item.m_source))));

    // The own EXIF and TIFF descriptions hold every field set below; the EXIF writer reads TIFF fields
    // into the first directory wherever they stand.
    for (const auto &[prefix, uri] : {std::pair{"exif", kOwnExif}, std::pair{"tiff", kOwnTiff}}) {
        const std::string header = OwnDescription(prefix, uri);
        if (CvMarkup_FindSubstring(exif, const_cast<char *>(header.c_str())) < 0) {
            int32_t unused = 0;
            // Both descriptions go behind the root's start tag, so when both are new the TIFF one,
            // inserted second, stands in front of the EXIF one.
            CvMarkup_InsertString(exif, unused, ("\n" + header + "\n</rdf:Description>").c_str(), "<cv:exif", 0, 0);
        }
    }
    const std::string tiffAnchor = OwnDescription("tiff", kOwnTiff);

    if (!item.m_description.empty()) {
        // Written whole: a description is the user's text, not a fixed-width field.
        const std::string description = Escaped(item.m_description);
        Set(exif, "tiff:ImageDescription", AsciiAttributes("0x10e", item.m_description.size()), description,
            tiffAnchor.c_str());
        if (!item.m_creator.empty()) {
            const std::string copyright =
                "Copyright " + std::to_string(context.year) + " " + item.m_creator + ". All rights reserved";
            Set(exif, "tiff:Copyright", AsciiAttributes("0x8298", copyright.size()), Escaped(copyright),
                tiffAnchor.c_str());
        }
        Ensure(xmp, "tiff:ImageDescription", XmpTemplate("tiff", kXmpTiff, "tiff:ImageDescription", ""));
        SetXmp(xmp, "tiff:ImageDescription", description);
    }
    // The value members are references to the item's strings, so the table copies no text.
    const struct {
        const std::string &value;
        const char *prefix, *uri, *element;
    } fields[] = {{item.m_creator, "dc", kDc, "dc:creator"},
                  {item.m_location, "Iptc4xmpCore", kIptcCore, "Iptc4xmpCore:Location"},
                  {item.m_headline, "Iptc4xmpCore", kIptcCore, "Iptc4xmpCore:Headline"}};
    for (const auto &field : fields) {
        // An empty field leaves whatever the packet already says.
        if (field.value.empty())
            continue;
        Ensure(xmp, field.element, XmpTemplate(field.prefix, field.uri, field.element, ""));
        SetXmp(xmp, field.element, Escaped(field.value));
    }

    std::string oldPosition, newPosition;
    const std::string exifText = DateText(static_cast<std::uint64_t>(item.m_newDate), 22);
    // In a GPS job an item without a match keeps its EXIF position, and a GPS job leaves the EXIF
    // dates alone as well.
    if (context.gps && item.m_gpsMatch) {
        // Must be read before WritePosition overwrites these same elements, or the history would
        // show the new position twice.
        oldPosition = OldPosition(exif);
        char text[128];
        std::snprintf(text, sizeof text, "||%f|%f|%f", item.m_gpsMatch->elevation, item.m_gpsMatch->latitude,
                      item.m_gpsMatch->longitude);
        newPosition = text;
        WritePosition(exif, *item.m_gpsMatch);
    } else if (!context.gps) {
        // The count of 20 is the nineteen characters of an EXIF date and its terminating zero.
        Set(exif, "exif:DateTimeOriginal", "cv:id='0x9003' cv:type='ascii' cv:count='20'", exifText, nullptr);
        Set(exif, "exif:DateTimeDigitized", "cv:id='0x9004' cv:type='ascii' cv:count='20'", exifText, nullptr);
        Set(exif, "tiff:DateTime", "cv:id='0x132' cv:type='ascii' cv:count='20'", exifText, tiffAnchor.c_str());
    }

    if (context.jobTime != 0 && *xmp) {
        const std::string oldText = DateText(static_cast<std::uint64_t>(item.m_oldDate), 23);
        // In regression mode the constant date stands in for the job's time, whatever that time
        // is.
        const std::string jobText =
            context.regression ? kRegressionDate : DateText(static_cast<std::uint64_t>(context.jobTime), 23);
        const std::string nowText = DateText(context.now, 23);
        if (!context.gps) {
            // The blanks are placeholders: Ensure adds an absent element with its namespace, and
            // the loop below puts the new date into all three, whether they were added or already
            // there.
            const std::string blanks(25, ' ');
            Ensure(xmp, "exif:DateTimeDigitized", XmpTemplate("exif", kXmpExif, "exif:DateTimeDigitized", blanks));
            Ensure(xmp, "exif:DateTimeOriginal", XmpTemplate("exif", kXmpExif, "exif:DateTimeOriginal", blanks));
            Ensure(xmp, "tiff:DateTime", XmpTemplate("tiff", kXmpTiff, "tiff:DateTime", blanks));
            for (const char *element : {"exif:DateTimeDigitized", "exif:DateTimeOriginal", "tiff:DateTime"})
                SetXmp(xmp, element, newText);
        }
        // The history starts with an empty sequence because each event is an rdf:li entry; a
        // history already in the packet is kept and added to.
        Ensure(xmp, "xmpMM:History", XmpTemplate("xmpMM", kXmpMM, "xmpMM:History", "<rdf:Seq>\n</rdf:Seq>"));
        // One identifier serves both events that this pass may add.
        const std::string instance = NewIdentifier();
        const std::string agent = "Corvane Pixtrade " + VersionText();
        // The parameters tell old and new values: a file that had no position gets, for example,
        // "|||| to ||35.000000|48.500000|2.250000", and a date change gets the two dates in the
        // same way.
        if (context.gps)
            AddEvent(xmp, Event("located", jobText, oldPosition + " to " + newPosition, instance, agent));
        else
            // A template's dates were stamped when the file arrived; an adjustment when the job was made.
            AddEvent(xmp, Event("restamped", item.m_copyMark ? nowText : jobText, oldText + " to " + newText, instance,
                                agent));
        // A second event, beside the one above, for items whose fields came from a template.
        if (item.m_copyMark)
            AddEvent(xmp, Event("copied", jobText, "", instance, agent));
    }
    // Done for every item that gets this far, in GPS and date jobs alike, and also when a job time
    // of 0 skipped the history.
    CvMarkup_Excise(exif, const_cast<char *>("exif:MakerNote"), 0);
}
