// The IIM record-2 datasets with their value types and, where one exists, the IPTC Core property and
// the XMP path that relate them to the XMP packet.
#include "iptc_tables.h"

namespace cvtagio {

namespace {

// Relates dataset numbers of IIM record 2 to a value type and, for part of the rows, to an IPTC
// Core element name, an XMP path and a list kind. FindIptcRow hands out a pointer to a row, and
// IptcTypeName turns the type number held there into a word. The table is constant, so lookups
// share no changing state and can come in any order. Dataset numbers must stay unique, since the
// search stops at the first match. A row with a path also has an element name, but not the
// reverse: dataset 4 has a name and a null path.
constexpr IptcRow kRows[] = {
    {"Version", 0, 8, nullptr, nullptr, 0},
    {"ObjectType", 3, 5, nullptr, nullptr, 0},
    {"ObjectAttribute", 4, 5, "IntellectualGenre", nullptr, 0},
    {"ObjectName", 5, 3, "Title", "dc:title/*[@xml:lang='x-default']", 1},
    {"EditStatus", 7, 2, nullptr, nullptr, 0},
    {"EditorialUpdate", 8, 1, nullptr, nullptr, 0},
    {"Urgency", 10, 1, nullptr, nullptr, 0},
    {"SubjectReference", 12, 5, "SubjectCode", nullptr, 2},
    {"Category", 15, 2, nullptr, nullptr, 0},
    {"SupplementalCategory", 20, 2, nullptr, nullptr, 2},
    {"FixtureIdentifier", 22, 2, nullptr, nullptr, 0},
    {"Keywords", 25, 2, "Keywords", "dc:subject", 2},
    {"ContentLocationCode", 26, 2, nullptr, nullptr, 0},
    {"ContentLocationName", 27, 2, nullptr, nullptr, 0},
    {"ReleaseDate", 30, 6, nullptr, nullptr, 0},
    {"ReleaseTime", 35, 7, nullptr, nullptr, 0},
    {"ExpirationDate", 37, 6, nullptr, nullptr, 0},
    {"ExpirationTime", 38, 7, nullptr, nullptr, 0},
    {"SpecialInstructions", 40, 2, "Instructions", "photoshop:Instructions", 0},
    {"ActionAdvised", 42, 4, nullptr, nullptr, 0},
    {"ReferenceService", 45, 2, nullptr, nullptr, 0},
    {"ReferenceDate", 47, 6, nullptr, nullptr, 0},
    {"ReferenceNumber", 50, 4, nullptr, nullptr, 0},
    {"DateCreated", 55, 6, "DateCreated", "photoshop:DateCreated", 0},
    {"TimeCreated", 60, 7, nullptr, nullptr, 0},
    {"DigitalCreationDate", 62, 6, nullptr, nullptr, 0},
    {"DigitalCreationTime", 63, 7, nullptr, nullptr, 0},
    {"OriginatingProgram", 65, 2, nullptr, nullptr, 0},
    {"ProgramVersion", 70, 2, nullptr, nullptr, 0},
    {"ObjectCycle", 75, 2, nullptr, nullptr, 0},
    {"By-line", 80, 2, "Creator", "dc:creator/*[1]", 3},
    {"By-lineTitle", 85, 2, "CreatorJobTitle", nullptr, 0},
    {"City", 90, 2, "City", "photoshop:City", 0},
    {"Sublocation", 92, 2, "Location", nullptr, 0},
    {"Province/State", 95, 2, "Province-State", "photoshop:State", 0},
    {"Country/LocationCode", 100, 4, "CountryCode", nullptr, 0},
    {"Country/LocationName", 101, 2, "Country", "photoshop:Country", 0},
    {"TransmissionReference", 103, 2, "JobID", "photoshop:TransmissionReference", 0},
    {"Headline", 105, 2, "Headline", "photoshop:Headline", 0},
    {"Credit", 110, 2, "Provider", "photoshop:Credit", 0},
    {"Source", 115, 2, "Source", "photoshop:Source", 0},
    {"CopyrightNotice", 116, 3, "CopyrightNotice", "dc:rights/*[@xml:lang='x-default']", 1},
    {"Contact", 118, 2, nullptr, nullptr, 0},
    {"Caption/Abstract", 120, 3, "Description", "dc:description/*[@xml:lang='x-default']", 1},
    {"Writer/Editor", 122, 2, "DescriptionWriter", "photoshop:CaptionWriter", 0},
    {"RasterizedCaption", 125, 1, nullptr, nullptr, 0},
    {"ImageType", 130, 4, nullptr, nullptr, 0},
    {"ImageOrientation", 131, 4, nullptr, nullptr, 0},
    {"LanguageIdentifier", 135, 4, nullptr, nullptr, 0},
    {"AudioType", 150, 4, nullptr, nullptr, 0},
    {"AudioSamplingRate", 151, 4, nullptr, nullptr, 0},
    {"AudioSamplingResolution", 152, 4, nullptr, nullptr, 0},
    {"AudioDuration", 153, 4, nullptr, nullptr, 0},
    {"AudioOutcue", 154, 2, nullptr, nullptr, 0},
    {"PreviewFileFormat", 200, 4, nullptr, nullptr, 0},
    {"PreviewFileFormatVersion", 201, 1, nullptr, nullptr, 0},
    {"PreviewData", 202, 1, nullptr, nullptr, 0},
};

} // namespace

// Scans the table from the top and returns the address of the matching row, so the pointer stays
// valid for the whole run and must not be freed. Number 25 gives the Keywords row with list kind
// 2; number 1 has no row and gives null, which callers must test before they read a field.
const IptcRow *FindIptcRow(std::uint8_t dataset) {
    for (const IptcRow &row : kRows)
        if (row.dataset == dataset)
            return &row;
    return nullptr;
}

// Uses the type number as an index, so the order of the names must follow the numbering of
// IptcRow::type: 6 gives "ccyymmdd". Index 0 is occupied by "byte" although no row uses type 0,
// which keeps type 1 at index 1.
const char *IptcTypeName(std::uint8_t type) {
    static const char *const kNames[] = {"byte",   "byte",     "text",   "lang",     "code",
                                         "struct", "ccyymmdd", "hms_tz", "undefined"};
    // The bound must equal the number of names above. A type of 9 or more falls back to "byte"
    // instead of indexing past the array.
    return type < 9 ? kNames[type] : "byte";
}

} // namespace cvtagio
