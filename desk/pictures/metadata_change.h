// A metadata change job: new capture dates, a track position or an import template's fields for a batch
// of files, written into each file's EXIF and XMP texts without the operation engine. The job is built on
// the GUI thread and owned by whoever applies it (the strip's worker, or the producer that applies its
// items itself).
#pragma once

#include "cvplatform/types.h"
#include "cvstore/gps_tracks.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CCorvaneDoc;

// The record the store's GPX import fills for one file: its index in the producer's item list (kept in
// the store's first reserved word), the moment looked up in the track, the position and CV_GPS_PLACED.
struct GpsMatch : CV_GPS_PLACEMENT_T {
    std::int32_t Index() const { return static_cast<std::int32_t>(reserved1); }
    void SetIndex(std::int32_t index) { reserved1 = static_cast<std::uint64_t>(index); }
    bool Placed() const { return (flags & CV_GPS_PLACED) != 0; }
};
static_assert(sizeof(GpsMatch) == sizeof(CV_GPS_PLACEMENT_T), "the store fills GpsMatch records in its layout");

// One file of a job.
class CMetadataChangeItem {
public:
    CMetadataChangeItem() = default;
    virtual ~CMetadataChangeItem();
    CMetadataChangeItem(const CMetadataChangeItem &) = delete;
    CMetadataChangeItem &operator=(const CMetadataChangeItem &) = delete;

    std::u16string m_path;
    std::int32_t m_imageId = 0;
    std::int64_t m_newDate = 0;
    std::int64_t m_oldDate = 0;
    std::int64_t m_jobTime = 0;
    // An import template's XMP packet and own-compartment XML, used when the file has none; emptied once
    // the item is applied.
    std::string m_xmpPacket;
    std::string m_cvXml;
    // UTF-8 texts of an import template; the creator is also the copyright holder.
    std::string m_creator, m_location, m_headline, m_description;
    // Non-zero when the fields come from an import template: the history tells that they were copied.
    std::int64_t m_copyMark = 0;
    char m_source[41] = {};
    // Time-zone code assumed for the camera's dates.
    std::int32_t m_inputZone = 24;
    // The track position of a geotagged file (a tagged block the item owns); null otherwise.
    GpsMatch *m_gpsMatch = nullptr;
};

class CMetadataChangeDesc {
public:
    // Date and field changes, or track positions.
    static constexpr std::int32_t kDates = 0x101, kGps = 0x102;

    CMetadataChangeDesc() = default;
    virtual ~CMetadataChangeDesc();
    CMetadataChangeDesc(const CMetadataChangeDesc &) = delete;
    CMetadataChangeDesc &operator=(const CMetadataChangeDesc &) = delete;

    CCorvaneDoc *m_doc = nullptr;
    std::vector<CMetadataChangeItem *> m_items;
    // When the job was built; 0 writes no XMP dates and no history.
    std::int64_t m_jobTime = 0;
    std::int32_t m_kind = kDates;
    // Windows taken on the GUI thread, so that the worker reads no window and no document after its last
    // file: the strip's list window hears about each file and the end, the main frame's status bar gets the
    // progress unless the job shows none (the Kardle mode).
    HWND m_listWnd = nullptr;
    HWND m_statusWnd = nullptr;
    bool m_showProgress = true;

    bool IsGps() const { return (m_kind & 0xff) == 2; }
};

// What one item's apply step needs besides the item: the job's time and mode, and the two zones.
struct MetadataChangeContext {
    std::int64_t jobTime = 0;
    bool gps = false;
    // The time of the apply step and the output zone's hours and minutes for the dates written with a zone.
    std::uint64_t now = 0;
    int outputHours = 0, outputMinutes = 0;
    // The year of the copyright line.
    int year = 2000;
    // Fixed identifiers and dates.
    bool regression = false;
};

// The compartment texts of one file as the apply step edits them: EXIF XML and XMP packet (XML text
// buffers, made when the file has none); null entries stay null.
struct MetadataChangeTexts {
    char *exif = nullptr;
    char *xmp = nullptr;
};

// Edits the file's EXIF and XMP texts for the item: dc:source, description, copyright, creator, location,
// headline, then the track position or the dates, the history, and the maker note cut out. Every outside
// text goes in escaped.
void EditMetadataChangeTexts(const CMetadataChangeItem &item, const MetadataChangeContext &context,
                             MetadataChangeTexts &texts);
