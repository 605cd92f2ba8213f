// The few values every image record keeps for organising without reading its tags again: the episode
// date and cached modification time, the position, the thumbstrip date and episode id, and the flag
// word with its in-transit mark and kind bits. The date and position are computed from the tag slots.
#include "tables/image_dates.h"
#include "catalogue/vault_internal.h"
#include "cvmarkup/uris.h"
#include "cvstore/episodes.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "graph/graph_internal.h"
#include "tables/image_state.h"

#include <algorithm>
#include <string>
#include <vector>

namespace cvstore {

namespace {

constexpr const char *kExifUri = CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv";
constexpr const char *kTiffUri = CV_VOCABULARY_BASE "/c/v/in/cvinc/tiff_01_001.cvtv";
constexpr const char *kStatUri = CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv";

// The caller holds the store lock.
std::uint32_t KeywordOf(std::uint32_t root, const char *name) {
    return root != 0 ? CvDb_LookUpKeywordUnlocked(name, root, CV_LOOKUP_SAME_NAMESPACE, 0, 0) : 0;
}

// The GPS fields live in the EXIF vocabulary.
struct GpsKeywords {
    std::uint32_t latitude, longitude, latitude_ref, longitude_ref, altitude, altitude_ref;
};

GpsKeywords LookUpGpsKeywords() {
    const std::uint32_t exif = CvDbs_GetRoot(kExifUri);
    return {KeywordOf(exif, "GPSLatitude"),     KeywordOf(exif, "GPSLongitude"), KeywordOf(exif, "GPSLatitudeRef"),
            KeywordOf(exif, "GPSLongitudeRef"), KeywordOf(exif, "GPSAltitude"),  KeywordOf(exif, "GPSAltitudeRef")};
}

// A rational value: the unsigned numerator in the high word over the denominator less one in the low.
double RationalOf(std::uint64_t value) {
    return static_cast<double>(static_cast<std::uint32_t>(value >> 32)) /
           (static_cast<double>(static_cast<std::uint32_t>(value)) + 1.0);
}

// -1.0 for a reference text that names the negative hemisphere, else +1.0: an empty reference says
// nothing, so it leaves the position as the numbers give it.
double HemisphereSign(std::uint64_t value, const char *negative) {
    std::string text;
    if (value & 1)
        ReadVaultText(value, text);
    else if (value != 0)
        text = reinterpret_cast<const char *>(static_cast<std::uintptr_t>(value));
    return text == negative ? -1.0 : 1.0;
}

bool Holds(const std::vector<std::uint32_t> &ring, std::uint32_t q) {
    return std::find(ring.begin(), ring.end(), q) != ring.end();
}

// Degrees, minutes and seconds from the second, third and fourth slot of a GPS coordinate keyword.
struct Coordinate {
    int count = 0;
    double parts[3] = {};
    double sign = 1.0;

    void Add(std::uint64_t value) {
        if (++count >= 2 && count <= 4)
            parts[count - 2] = RationalOf(value);
    }
    double Degrees() const { return (parts[0] + parts[1] / 60.0 + parts[2] / 3600.0) * sign; }
};

} // namespace

// What a date is read through, looked up once for a pass over many images.
struct DateReading {
    DateKeywords k;
    GpsKeywords gps;
    std::vector<std::uint32_t> original_ring, digitised_ring, mtime_ring;
};

namespace {

DateReading ReadingOf(const DateKeywords &k) {
    return {k, LookUpGpsKeywords(), RingOf(k.date_time_original), RingOf(k.date_time), RingOf(k.mtime)};
}

// Recomputes the record from its slots; the caller holds the store lock and passes complete keywords.
void ComputeDateAndPosition(std::uint32_t image, const DateReading &reading) {
    ImageRecord &r = Image(image);
    const DateKeywords &k = reading.k;
    const GpsKeywords &gps = reading.gps;
    const std::vector<std::uint32_t> &original_ring = reading.original_ring;
    const std::vector<std::uint32_t> &digitised_ring = reading.digitised_ring;
    const std::vector<std::uint32_t> &mtime_ring = reading.mtime_ring;
    const auto is = [](std::uint32_t keyword, std::uint32_t q) { return keyword != 0 && q == keyword; };

    std::uint64_t captured = CV_UNDATED, digitised = CV_UNDATED, modified = CV_UNDATED;
    Coordinate latitude, longitude;
    double altitude = 0.0, altitude_sign = 1.0;
    // The DateTimeOriginal tag itself settles the dates; the position may still follow it.
    bool dates_settled = false;
    for (std::int32_t s = 1; s < r.slot_count; ++s) {
        const std::uint32_t q = r.slot_keywords()[s];
        const std::uint64_t v = r.slot_values()[s];
        if (is(gps.latitude_ref, q))
            latitude.sign = HemisphereSign(v, "S");
        else if (is(gps.longitude_ref, q))
            longitude.sign = HemisphereSign(v, "W");
        else if (is(gps.altitude_ref, q))
            altitude_sign = v != 0 ? -1.0 : 1.0;
        else if (is(gps.altitude, q))
            altitude = RationalOf(v);
        else if (is(gps.latitude, q))
            latitude.Add(v);
        else if (is(gps.longitude, q))
            longitude.Add(v);
        if (dates_settled)
            continue;
        if (q == k.date_time_original) {
            captured = v;
            dates_settled = true;
        } else if (q == k.date_time) {
            digitised = v;
        } else if (Holds(original_ring, q)) {
            captured = v;
        } else if (Holds(digitised_ring, q)) {
            digitised = v;
        } else if (Holds(mtime_ring, q)) {
            modified = v;
        }
    }
    if (modified != 0)
        r.time_value = modified;
    r.episode_date = captured != CV_UNDATED ? captured : digitised != CV_UNDATED ? digitised : modified;
    if (latitude.count == 4 && longitude.count == 4)
        SetLocation(image, {latitude.Degrees(), longitude.Degrees(), altitude_sign * altitude});
}

} // namespace

DateKeywords LookUpDateKeywords() {
    StoreGuard lock(StoreMutex());
    return {KeywordOf(CvDbs_GetRoot(kExifUri), "DateTimeOriginal"), KeywordOf(CvDbs_GetRoot(kTiffUri), "DateTime"),
            KeywordOf(CvDbs_GetRoot(kStatUri), "mtime")};
}

std::vector<std::uint32_t> DateReadingKeywords(const DateKeywords &k) {
    const GpsKeywords gps = LookUpGpsKeywords();
    std::vector<std::uint32_t> keywords{gps.latitude,      gps.longitude, gps.latitude_ref,
                                        gps.longitude_ref, gps.altitude,  gps.altitude_ref};
    for (const std::uint32_t keyword : {k.date_time_original, k.date_time, k.mtime}) {
        const std::vector<std::uint32_t> ring = RingOf(keyword);
        keywords.push_back(keyword);
        keywords.push_back(static_cast<std::uint32_t>(ring.size()));
        keywords.insert(keywords.end(), ring.begin(), ring.end());
    }
    return keywords;
}

} // namespace cvstore

using namespace cvstore;

namespace {

// The record of an image in use, or null. The accessors read without the lock, as the grouping and the
// folder views call them for every image.
ImageRecord *LiveRecord(std::uint32_t image) {
    return IsLiveImage(image) ? &Image(image) : nullptr;
}

} // namespace

namespace cvstore {

DateReadingPtr MakeDateReading(const DateKeywords &k) {
    return DateReadingPtr(new DateReading(ReadingOf(k)));
}

void DateReadingDeleter::operator()(DateReading *reading) const {
    delete reading;
}

std::uint64_t RecomputeEpisodeDate(std::uint32_t image, const DateReading &reading) {
    ImageRecord *r = LiveRecord(image);
    if (!r)
        return 0;
    // The altitude stays: it is only ever set with a position.
    ImageLocation cleared = LocationOf(image);
    cleared.latitude = 0.0;
    cleared.longitude = 0.0;
    SetLocation(image, cleared);
    if (r->slot_count < 2) {
        r->episode_date = 0;
        return 0;
    }
    ComputeDateAndPosition(image, reading);
    return r->episode_date;
}

} // namespace cvstore

uint64_t CvDbE_GetEpisodeDate(uint32_t image, int32_t date_time_original, int32_t date_time, int32_t mtime,
                              int32_t force) {
    StoreGuard lock(StoreMutex());
    DateKeywords k{static_cast<std::uint32_t>(date_time_original), static_cast<std::uint32_t>(date_time),
                   static_cast<std::uint32_t>(mtime)};
    if (!k.Complete())
        k = LookUpDateKeywords();
    if (!k.Complete() || !LiveRecord(image))
        return 0;
    const std::uint64_t stored = Image(image).episode_date;
    if (!force && stored != 0 && stored != CV_UNDATED)
        return stored;
    return RecomputeEpisodeDate(image, ReadingOf(k));
}

uint64_t CvDbE_AccessEpisodeDate(uint32_t image) {
    const ImageRecord *r = LiveRecord(image);
    return r ? r->episode_date : 0;
}

uint64_t CvDbE_AccessThumbstripDate(uint32_t image) {
    const ImageRecord *r = LiveRecord(image);
    return r ? r->thumbstrip_date : 0;
}

void CvDbE_SetThumbstripDate(uint32_t image, uint64_t date) {
    // The metadata writer's thread sets the date too, as it parses a written file back.
    StoreGuard lock(StoreMutex());
    if (ImageRecord *r = LiveRecord(image))
        r->thumbstrip_date = date;
}

void CvDbE_AccessLocation(uint32_t image, double *latitude, double *longitude) {
    const ImageLocation location = LiveRecord(image) ? LocationOf(image) : ImageLocation{};
    if (latitude)
        *latitude = location.latitude;
    if (longitude)
        *longitude = location.longitude;
}

uint64_t CvDbE_GetEpisodeId(uint32_t image) {
    const ImageRecord *r = LiveRecord(image);
    return r ? r->image_id : 0;
}

void CvDb_SetIntransit(uint32_t image) {
    StoreGuard lock(StoreMutex());
    ImageRecord *r = LiveRecord(image);
    if (!r)
        return;
    r->flags |= CV_IMAGE_IN_TRANSIT;
    ++r->transit_count;
    if (g_debug_level > 31)
        DebugLog(32, "CvDbApi",
                 "Image " + std::to_string(image) + " filename (" + r->file_name + ") is now intransit\n");
}

int32_t CvDb_ClearIntransit(uint32_t image) {
    StoreGuard lock(StoreMutex());
    ImageRecord *r = LiveRecord(image);
    if (!r)
        return 0;
    if (--r->transit_count > 0)
        return 0;
    r->flags &= ~std::uint32_t{CV_IMAGE_IN_TRANSIT};
    r->transit_count = 0;
    return 1;
}

// The flag word is changed by the metadata writer's thread (in transit) and by the GUI thread's marks, so
// its readers and writers take the lock, unlike the dates'.
int32_t CvDb_GetIntransit(uint32_t image) {
    StoreGuard lock(StoreMutex());
    const ImageRecord *r = LiveRecord(image);
    return r ? static_cast<std::int32_t>(r->flags) : 0;
}

int32_t CvDb_ModifyDynamicFlag(uint32_t image, int32_t set, int32_t clear) {
    StoreGuard lock(StoreMutex());
    ImageRecord *r = LiveRecord(image);
    if (!r)
        return 0;
    r->flags = (r->flags & ~static_cast<std::uint32_t>(clear)) | static_cast<std::uint32_t>(set);
    return static_cast<std::int32_t>(r->flags);
}

void CvDb_SetMusic(uint32_t image, int32_t bits) {
    StoreGuard lock(StoreMutex());
    if (ImageRecord *r = LiveRecord(image))
        r->flags = (r->flags & ~std::uint32_t{CV_IMAGE_KIND_BITS}) | static_cast<std::uint32_t>(bits);
}
