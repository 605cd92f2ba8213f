// The camera models of the catalogue's pictures: each picture is counted under the entry of its make,
// model and (when its maker note gives one) serial number, and remembers that entry's number.
#include "cvstore/camera_models.h"
#include "cvplatform/utf8_prefix.h"

#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/keyword_names.h"
#include "cvstore/metadata_parse.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_values.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/vaults.h"
#include "tables/image_state.h"
#include "tables/store_state.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace cvstore {
namespace {

constexpr std::size_t kTextRoom = 64;
constexpr const char *kTiffUri = CV_VOCABULARY_BASE "/cv/tiff_01_001.cvtv";
constexpr const char *kExifUri = CV_VOCABULARY_BASE "/cv/exif_01_001.cvtv";
constexpr const char *kStatUri = CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv";
constexpr const char *kXmpTiffUri = "http://ns.adobe.com/tiff/1.0/";
constexpr const char *kResourceEventUri = "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#";

// The maker note that holds a make's serial number, and the keyword it goes by there.
struct SerialSource {
    std::string_view make;
    const char *uri;
    const char *keyword;
};
constexpr std::array<SerialSource, 7> kSerialSources = {{
    {"Canon", CV_VOCABULARY_BASE "/makernotes/canon_01_001.cvtvm", "InternalSerialNumber"},
    {"FUJIFILM", CV_VOCABULARY_BASE "/makernotes/fujifilm_01_001.cvtvm", "InternalSerialNumber"},
    {"Panasonic", CV_VOCABULARY_BASE "/makernotes/panasonic_01_001.cvtvm", "InternalSerialNumber"},
    {"SONY", CV_VOCABULARY_BASE "/makernotes/sony_01_001.cvtvm", "InternalSerialNumber"},
    {"Minolta Co., Ltd.", CV_VOCABULARY_BASE "/makernotes/minolta_01_001.cvtvm", "InternalSerialNumber"},
    {"NIKON CORPORATION", CV_VOCABULARY_BASE "/makernotes/nikon_01_001.cvtvm", "SerialNumber"},
    {"NIKON", CV_VOCABULARY_BASE "/makernotes/nikon_01_001.cvtvm", "SerialNumber"},
}};

std::uint32_t KeywordIn(const char *uri, const char *name, std::uint32_t compartment) {
    const std::uint32_t root = CvDbs_GetRoot(uri);
    return root != 0 ? CvDb_LookUpKeywordUnlocked(name, root, CV_LOOKUP_SAME_NAMESPACE, compartment, 0) : 0;
}

// The keyword as the trees show it, which is the one the pictures' slots name.
std::uint32_t Visible(std::uint32_t keyword) {
    if (keyword == 0)
        return 0;
    const perTreenode *shown = CvDbE_GetVisibleEquivalentTS(Record(keyword));
    return shown && !IsTaggedRecord(shown) ? shown->keyword : keyword;
}

struct ModelKeywords {
    std::uint32_t make = Visible(KeywordIn(kTiffUri, "Make", CV_COMPARTMENT_EXIF));
    std::uint32_t model = Visible(KeywordIn(kTiffUri, "Model", CV_COMPARTMENT_EXIF));
    std::uint32_t orientation = KeywordIn(kXmpTiffUri, "Orientation", CV_COMPARTMENT_XMP);
    std::uint32_t has_cvmd = KeywordIn(kStatUri, "hasCVMD", CV_COMPARTMENT_STAT);
    std::uint32_t action = KeywordIn(kResourceEventUri, "action", CV_COMPARTMENT_XMP);
    std::uint32_t restamped = action != 0 ? CvDb_LookUpKeywordUnlocked("restamped", action, CV_LOOKUP_UNDER, 0, 0) : 0;
    std::uint32_t latitude = Visible(KeywordIn(kExifUri, "GPSLatitude", CV_COMPARTMENT_EXIF));
};

std::uint32_t SerialKeywordOf(std::string_view make) {
    for (const SerialSource &source : kSerialSources)
        if (make == source.make)
            return KeywordIn(source.uri, source.keyword, CV_COMPARTMENT_EXIF);
    return 0;
}

// The slot's text, made resident first when it still lies in the string vault; empty when there is none.
std::string_view SlotText(ImageRecord &r, std::int32_t slot) {
    std::uint64_t &value = r.slot_values()[slot];
    if ((value & 1) && !CvDbe_MakeParamResident(&value, "modr"))
        return {};
    if (value == 0 || (value & 1))
        return {};
    return reinterpret_cast<const char *>(static_cast<std::uintptr_t>(value));
}

// A text as an entry stores it: at most 63 bytes, cut before a UTF-8 continuation byte.
std::string_view Stored(std::string_view text) {
    return cvplat::Utf8Prefix(text, kTextRoom - 1);
}

void Store(char (&field)[kTextRoom], std::string_view text) {
    const std::string_view cut = Stored(text);
    std::copy(cut.begin(), cut.end(), field);
    field[cut.size()] = '\0';
}

struct Picture {
    std::string_view make, model, serial;
    bool has_make = false, has_model = false, has_serial = false;
    bool gps = false, cvmd = false, restamped = false;
    std::uint64_t orientation = 0;
};

// Reads what the counting needs from the image's slots; false when the picture is to be left out.
bool Scan(ImageRecord &r, const ModelKeywords &k, bool skip_placed, Picture &p) {
    std::uint32_t serial = 0;
    for (std::int32_t s = 1; s < r.slot_count; ++s) {
        const std::uint32_t keyword = r.slot_keywords()[s];
        const std::uint64_t value = r.slot_values()[s];
        if (keyword == 0)
            continue;
        if (keyword == k.make && value != 0) {
            p.make = SlotText(r, s);
            p.has_make = true;
            // The serial keyword may stand before the make: once the make names it, the scan starts over.
            if (serial == 0 && (serial = SerialKeywordOf(p.make)) != 0)
                s = 0;
        } else if (keyword == k.action && k.restamped != 0 && value == k.restamped) {
            p.restamped = true;
        } else if (keyword == k.has_cvmd) {
            p.cvmd = true;
        } else if (keyword == k.model && value != 0) {
            p.model = SlotText(r, s);
            p.has_model = true;
        } else if (keyword == k.orientation) {
            if (value != 0)
                p.orientation = value;
        } else if (keyword == serial && value != 0) {
            if (Record(serial) && Record(serial)->param_type == CV_PT_TEXT) {
                p.serial = SlotText(r, s);
                p.has_serial = true;
            }
        } else if (keyword == k.latitude) {
            p.gps = true;
            if (skip_placed)
                return false;
        }
    }
    return true;
}

CV_MODEL_ENTRY_T *EntryAt(const CV_KWLIST_STRUCT_T &models, std::int32_t i) {
    return reinterpret_cast<CV_MODEL_ENTRY_T *>(models.keys[i]);
}

CV_MODEL_ENTRY_T *AppendEntry(CV_KWLIST_STRUCT_T &models, std::string_view make, std::string_view model,
                              std::string_view serial) {
    auto *e = static_cast<CV_MODEL_ENTRY_T *>(CvMarkup_Calloc(1, sizeof(CV_MODEL_ENTRY_T), "modi"));
    Store(e->make, make);
    Store(e->model, model);
    Store(e->serial, serial);
    CvMarkup_ModifyKwList(&models, reinterpret_cast<std::uintptr_t>(e), 0, CV_KW_APPEND, "modi");
    return e;
}

// The number of the picture's entry, appended when no entry matches.
std::int32_t EntryOf(CV_KWLIST_STRUCT_T &models, const Picture &p) {
    if (!p.has_make || !p.has_model)
        return 0;
    const std::string_view make = Stored(p.make), model = Stored(p.model), serial = Stored(p.serial);
    for (std::int32_t i = 1; i < models.count; ++i) {
        const CV_MODEL_ENTRY_T *e = EntryAt(models, i);
        if (e && make == e->make && model == e->model && (!p.has_serial || serial == e->serial))
            return i;
    }
    AppendEntry(models, p.make, p.model, p.serial);
    return models.count - 1;
}

bool InTimeWindow(const ImageRecord &r, const CV_GPX_INFO_STRUCT_T *info) {
    if (!info)
        return true;
    const auto date = static_cast<double>(r.episode_date);
    return !(info->start_time != 0.0 && date < info->start_time) && !(info->end_time != 0.0 && date > info->end_time);
}

void CountModels(CV_KWLIST_STRUCT_T &models, const CV_GPX_INFO_STRUCT_T *info) {
    const ModelKeywords keywords;
    if (models.count == 0)
        AppendEntry(models, "---", "---", "");
    const bool skip_placed = info && (info->flags & CV_GPX_SKIP_PLACED);
    for (std::uint32_t image = 1; image < g_side.image_count; ++image) {
        if (!IsLiveImage(image))
            continue;
        ImageRecord &r = Image(image);
        Picture p;
        if (!InTimeWindow(r, info) || !r.slot_keywords() || !r.slot_values() || !Scan(r, keywords, skip_placed, p))
            continue;
        const std::int32_t number = EntryOf(models, p);
        CV_MODEL_ENTRY_T *e = EntryAt(models, number);
        if (!e)
            continue;
        ++e->pictures;
        e->with_gps += p.gps ? 1 : 0;
        e->with_cvmd += p.cvmd ? 1 : 0;
        e->restamped += p.restamped ? 1 : 0;
        e->rotated += p.orientation > 1 ? 1 : 0;
        r.model_index = number;
    }
}

} // namespace
} // namespace cvstore

void CvDbE_GetModelsList(uint64_t, uint64_t, uint32_t, CV_KWLIST_STRUCT_T *models, const CV_GPX_INFO_STRUCT_T *info) {
    if (!models)
        return;
    // Worker threads change the slots, and vault values are made resident in place.
    cvstore::StoreGuard lock(cvstore::StoreMutex());
    cvstore::CountModels(*models, info);
}
