// The EXIF, GPS and Interoperability field tables: element name, number, type (0 any, 13 a date
// text) and count (0 any).
#include "exif_tables.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace cvtagio {

namespace {

// Describes the known fields of three EXIF directories as constant rows and finds a row by its tag
// number. The table that fits the directory is passed to FindRow; for a tag without a row,
// MadeUpRow builds a substitute whose name encodes the number, and IsMadeUpName recognises such a
// name again. The type column uses TIFF type numbers, such as 2 for ASCII, 3 for SHORT and 5 for
// RATIONAL, apart from the special values 0 and 13. The EXIF rows are not sorted by tag, so a
// lookup has to scan.
constexpr FieldRow kExifRows[] = {
    {"ExifVersion", 0x9000, 1, 4},
    {"FlashpixVersion", 0xA000, 1, 4},
    {"ColorSpace", 0xA001, 3, 1},
    {"ComponentsConfiguration", 0x9101, 7, 4},
    {"CompressedBitsPerPixel", 0x9102, 5, 1},
    {"PixelXDimension", 0xA002, 0, 1},
    {"PixelYDimension", 0xA003, 0, 1},
    {"MakerNote", 0x927C, 7, 0},
    {"UserComment", 0x9286, 7, 0},
    {"RelatedSoundFile", 0xA004, 2, 1},
    {"DateTimeOriginal", 0x9003, 13, 1},
    {"DateTimeDigitized", 0x9004, 13, 1},
    {"SubSecTime", 0x9290, 2, 0},
    {"SubSecTimeOriginal", 0x9291, 2, 0},
    {"SubSecTimeDigitized", 0x9292, 2, 0},
    {"ExposureTime", 0x829A, 5, 1},
    {"FNumber", 0x829D, 5, 1},
    {"ExposureProgram", 0x8822, 3, 1},
    {"SpectralSensitivity", 0x8824, 2, 0},
    {"ISOSpeedRatings", 0x8827, 3, 0},
    {"OECF", 0x8828, 7, 0},
    {"ShutterSpeedValue", 0x9201, 10, 1},
    {"ApertureValue", 0x9202, 5, 1},
    {"BrightnessValue", 0x9203, 10, 1},
    {"ExposureBiasValue", 0x9204, 10, 1},
    {"MaxApertureValue", 0x9205, 5, 1},
    {"SubjectDistance", 0x9206, 5, 1},
    {"MeteringMode", 0x9207, 3, 1},
    {"LightSource", 0x9208, 3, 1},
    {"Flash", 0x9209, 3, 1},
    {"FocalLength", 0x920A, 5, 1},
    {"SubjectArea", 0x9214, 3, 0},
    {"FlashEnergy", 0xA20B, 5, 1},
    {"SpatialFrequencyResponse", 0xA20C, 7, 0},
    {"FocalPlaneXResolution", 0xA20E, 5, 1},
    {"FocalPlaneYResolution", 0xA20F, 5, 1},
    {"FocalPlaneResolutionUnit", 0xA210, 3, 1},
    {"SubjectLocation", 0xA214, 3, 2},
    {"ExposureIndex", 0xA215, 5, 1},
    {"SensingMethod", 0xA217, 3, 1},
    {"FileSource", 0xA300, 7, 1},
    {"SceneType", 0xA301, 7, 1},
    {"CFAPattern", 0xA302, 7, 0},
    {"CustomRendered", 0xA401, 3, 1},
    {"ExposureMode", 0xA402, 3, 1},
    {"WhiteBalance", 0xA403, 3, 1},
    {"DigitalZoomRatio", 0xA404, 5, 1},
    {"FocalLengthIn35mmFilm", 0xA405, 3, 1},
    {"SceneCaptureType", 0xA406, 3, 1},
    {"GainControl", 0xA407, 3, 1},
    {"Contrast", 0xA408, 3, 1},
    {"Saturation", 0xA409, 3, 1},
    {"Sharpness", 0xA40A, 3, 1},
    {"DeviceSettingDescription", 0xA40B, 7, 0},
    {"SubjectDistanceRange", 0xA40C, 3, 0},
    {"ImageUniqueID", 0xA420, 2, 1},
    // The tags of EXIF 2.3 to 2.32.
    {"OffsetTime", 0x9010, 2, 0},
    {"OffsetTimeOriginal", 0x9011, 2, 0},
    {"OffsetTimeDigitized", 0x9012, 2, 0},
    {"SensitivityType", 0x8830, 3, 1},
    {"StandardOutputSensitivity", 0x8831, 4, 1},
    {"RecommendedExposureIndex", 0x8832, 4, 1},
    {"ISOSpeed", 0x8833, 4, 1},
    {"ISOSpeedLatitudeyyy", 0x8834, 4, 1},
    {"ISOSpeedLatitudezzz", 0x8835, 4, 1},
    {"Temperature", 0x9400, 10, 1},
    {"Humidity", 0x9401, 5, 1},
    {"Pressure", 0x9402, 5, 1},
    {"WaterDepth", 0x9403, 10, 1},
    {"Acceleration", 0x9404, 5, 1},
    {"CameraElevationAngle", 0x9405, 10, 1},
    {"CameraOwnerName", 0xA430, 2, 0},
    {"BodySerialNumber", 0xA431, 2, 0},
    {"LensSpecification", 0xA432, 5, 4},
    {"LensMake", 0xA433, 2, 0},
    {"LensModel", 0xA434, 2, 0},
    {"LensSerialNumber", 0xA435, 2, 0},
    {"CompositeImage", 0xA460, 3, 1},
    {"SourceImageNumberOfCompositeImage", 0xA461, 3, 2},
    {"SourceExposureTimesOfCompositeImage", 0xA462, 7, 0},
    {"Gamma", 0xA500, 5, 1},
};

// A fixed text count includes the terminating NUL: references such as GPSLatitudeRef hold one
// letter plus NUL, hence 2, and GPSDateStamp holds YYYY:MM:DD, 10 characters plus NUL, hence 11.
// Latitudes and longitudes take three rationals for degrees, minutes and seconds. GPSAltitudeRef
// differs from the other references in being a single byte.
constexpr FieldRow kGpsRows[] = {
    {"GPSVersionID", 0x0000, 2, 0},       {"GPSLatitudeRef", 0x0001, 2, 2},
    {"GPSLatitude", 0x0002, 5, 3},        {"GPSLongitudeRef", 0x0003, 2, 2},
    {"GPSLongitude", 0x0004, 5, 3},       {"GPSAltitudeRef", 0x0005, 1, 1},
    {"GPSAltitude", 0x0006, 5, 1},        {"GPSTimeStamp", 0x0007, 5, 3},
    {"GPSSatellites", 0x0008, 2, 0},      {"GPSStatus", 0x0009, 2, 2},
    {"GPSMeasureMode", 0x000A, 2, 2},     {"GPSDOP", 0x000B, 5, 1},
    {"GPSSpeedRef", 0x000C, 2, 2},        {"GPSSpeed", 0x000D, 5, 1},
    {"GPSTrackRef", 0x000E, 2, 2},        {"GPSTrack", 0x000F, 5, 1},
    {"GPSImgDirectionRef", 0x0010, 2, 2}, {"GPSImgDirection", 0x0011, 5, 1},
    {"GPSMapDatum", 0x0012, 2, 0},        {"GPSDestLatitudeRef", 0x0013, 2, 2},
    {"GPSDestLatitude", 0x0014, 5, 3},    {"GPSDestLongitudeRef", 0x0015, 2, 2},
    {"GPSDestLongitude", 0x0016, 5, 3},   {"GPSDestBearingRef", 0x0017, 2, 2},
    {"GPSDestBearing", 0x0018, 5, 1},     {"GPSDestDistanceRef", 0x0019, 2, 2},
    {"GPSDestDistance", 0x001A, 5, 1},    {"GPSProcessingMethod", 0x001B, 7, 0},
    {"GPSAreaInformation", 0x001C, 7, 0}, {"GPSDateStamp", 0x001D, 2, 11},
    {"GPSDifferential", 0x001E, 3, 1},    {"GPSHPositioningError", 0x001F, 5, 1},
};

// Tags 1 and 2 also occur in the GPS table with other meanings, so a tag number identifies a field
// only together with its directory.
constexpr FieldRow kInteropRows[] = {
    {"InteroperabilityIndex", 0x0001, 2, 0},
    {"InteroperabilityVersion", 0x0002, 7, 0},
};

} // namespace

// The span points at a constant with static lifetime, so it and the rows found through it stay
// valid for the whole run.
std::span<const FieldRow> ExifFieldTable() {
    return kExifRows;
}
std::span<const FieldRow> GpsFieldTable() {
    return kGpsRows;
}
std::span<const FieldRow> InteropFieldTable() {
    return kInteropRows;
}

// Builds a row for an unlisted tag, keeping the given type and leaving the count open with 0. The
// text is written into the caller's name array, which must stay alive and unchanged while the
// returned row is in use.
FieldRow MadeUpRow(std::uint16_t tag, std::uint16_t type, const char *marker, char (&name)[32]) {
    // Four zero-padded hex digits cover a 16-bit tag: marker GPS and tag 0x1F give GPSIdx001f.
    // Idx, the digits and the NUL take 8 of the 32 bytes, so a marker longer than 24 characters
    // would make the name come out truncated.
    std::snprintf(name, sizeof name, "%sIdx%04x", marker, tag);
    return FieldRow{name, tag, type, 0};
}

bool IsMadeUpName(std::string_view local, const char *marker) {
    const std::size_t n = std::strlen(marker);
    // The 7 stands for Idx plus four hex digits, so with marker GPS a name must have 10
    // characters. Testing the length first also keeps the comparisons inside the view, which need
    // not end in a NUL.
    if (local.size() != n + 7 || strncasecmp(local.data(), marker, n) != 0)
        return false;
    local.remove_prefix(n);
    // Upper and lower case are both accepted, so GPSIdx001F matches too. The cast matters because
    // isxdigit is undefined for negative char values.
    return strncasecmp(local.data(), "Idx", 3) == 0 && std::all_of(local.begin() + 3, local.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c));
           });
}

// Returns a pointer into the table, not a copy, or null when the tag has no row, so the result
// must be tested before use. If a tag appeared twice, the first row would win.
const FieldRow *FindRow(std::span<const FieldRow> table, std::uint16_t tag) {
    for (const FieldRow &row : table)
        if (row.tag == tag)
            return &row;
    return nullptr;
}

} // namespace cvtagio
