// The backup list with file sizes and the camera statistics: two walks over every image in use.
#include "cvstore/backup_lists.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/vaults.h"
#include "tables/file_kinds.h"
#include "tables/image_state.h"

#include <cstring>
#include <string>

using namespace cvstore;

namespace {

// Two passes over the live images run under the store lock. One appends pairs of image number and
// byte size to a backup list, chosen by the time of the last backup. The other reads the make,
// model and date slots of each counted image into a CameraFacts, finds or adds the matching model
// record and raises one counter in it. Keywords are looked up before a pass begins. A separate
// routine releases the lists of a backup's parts.
constexpr std::uint32_t kUncountedKinds = 0x02 | 0x08;
constexpr std::size_t kLongestModel = sizeof(CV_CAMERA_MODEL_T::model) - 1;

// Without a root for the namespace the result is 0, which FactsOf treats as matching no slot.
std::uint32_t KeywordIn(const char *uri, const char *name) {
    const std::uint32_t root = CvDbs_GetRoot(uri);
    return root != 0 ? CvDb_LookUpKeywordUnlocked(name, root, CV_LOOKUP_SAME_NAMESPACE, 0, 1) : 0;
}

// The member initialisers do the lookups, so constructing one is the whole work. They use the
// unlocked call, which is why the caller takes the store lock first.
struct CameraKeywords {
    std::uint32_t has_cvmd = StatKeyword("hasCVMD");
    std::uint32_t has_xmp = StatKeyword("hasXMP");
    std::uint32_t exif_original = KeywordIn(CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv", "DateTimeOriginal");
    std::uint32_t tiff_date_time = KeywordIn("http://ns.adobe.com/tiff/1.0/", "DateTime");
    std::uint32_t make = KeywordIn("http://ns.adobe.com/tiff/1.0/", "Make");
    std::uint32_t model = KeywordIn("http://ns.adobe.com/tiff/1.0/", "Model");
    std::uint32_t xmp_original = KeywordIn("http://ns.adobe.com/exif/1.0/", "DateTimeOriginal");
};

// What the statistics read of one picture.
struct CameraFacts {
    bool has_cvmd = false, has_xmp = false;
    std::uint64_t exif_original = 0, xmp_original = 0, date_time = 0;
    std::string make, model;

    // 1 own compartment, 2 XMP, 8 both DateTimeOriginal values agree (also when both are missing), 16 a
    // DateTime value.
    std::uint32_t Index() const {
        // The weights are distinct bits, so the sum runs from 0 to 27 and 4 is unused. A picture
        // with its own compartment and no dates gives 1 + 8 = 9; one with XMP, a DateTime and two
        // differing originals gives 2 + 16 = 18.
        return (has_cvmd ? 1u : 0u) + (has_xmp ? 2u : 0u) + (exif_original == xmp_original ? 8u : 0u) +
               (date_time != 0 ? 16u : 0u);
    }
};

// The text of a slot, made resident first when it lies in the string vault.
std::string ResidentText(std::uint64_t &value) {
    CvDbe_MakeParamResident(&value, "clmT");
    return SlotText(value);
}

CameraFacts FactsOf(ImageRecord &r, const CameraKeywords &k) {
    CameraFacts f;
    // A keyword that was not found is 0; without the first test it would match slots whose keyword
    // is 0.
    const auto is = [](std::uint32_t keyword, std::uint32_t q) { return keyword != 0 && q == keyword; };
    for (std::int32_t s = 1; s < r.slot_count; ++s) {
        const std::uint32_t q = r.slot_keywords()[s];
        std::uint64_t &v = r.slot_values()[s];
        if (is(k.has_cvmd, q))
            f.has_cvmd = true;
        else if (is(k.has_xmp, q))
            f.has_xmp = true;
        else if (is(k.make, q))
            f.make = ResidentText(v);
        else if (is(k.model, q))
            f.model = ResidentText(v);
        else if (is(k.tiff_date_time, q))
            f.date_time = v;
        else if (is(k.exif_original, q))
            f.exif_original = v;
        else if (is(k.xmp_original, q))
            f.xmp_original = v;
    }
    if (f.make.empty())
        f.make = "Unknown";
    if (f.model.empty())
        f.model = "Unknown Model";
    return f;
}

// The model record of the make and model, added when missing; null for a model too long to keep.
CV_CAMERA_MODEL_T *ModelRecord(CV_KWLIST_STRUCT_T &stats, const std::string &make, const std::string &model) {
    // One make can have several entries, so both key and model must match.
    for (std::int32_t i = 0; i < stats.count; ++i) {
        const auto *key = reinterpret_cast<const char *>(stats.keys[i]);
        auto *record = reinterpret_cast<CV_CAMERA_MODEL_T *>(stats.values[i]);
        if (key && record && make == key && model == record->model)
            return record;
    }
    // Tested before anything is allocated; the caller then leaves the picture out of the counts.
    if (model.size() > kLongestModel)
        return nullptr;
    auto *record = static_cast<CV_CAMERA_MODEL_T *>(CvMarkup_Calloc(1, sizeof(CV_CAMERA_MODEL_T), "clmM"));
    std::memcpy(record->model, model.c_str(), model.size() + 1);
    // The make is copied because the caller's string lasts for one image only.
    CvMarkup_ModifyKwList(&stats, reinterpret_cast<std::uintptr_t>(CopyText(make, "clmN")),
                          reinterpret_cast<std::uintptr_t>(record), CV_KW_ADD_OR_REPLACE, "clmL");
    return record;
}

} // namespace

void CvDbE_CreateBackupImageList(CV_KWLIST_STRUCT_T *list, uint64_t time, int32_t kind, int32_t *total,
                                 int32_t *count) {
    StoreGuard lock(StoreMutex());
    // Emptied before the kind is looked at, so CV_BACKUP_NONE yields an empty list but leaves the
    // caller's count as it was.
    if (list)
        list->count = 0;
    if (kind == CV_BACKUP_NONE)
        return;
    const std::uint32_t size = StatKeyword("size");
    // Only the count is reset; sizes are added to what total already holds.
    if (count)
        *count = 0;
    if (!list)
        return;
    for (std::uint32_t image = 1; image < g_side.image_count; ++image) {
        if (!IsLiveImage(image))
            continue;
        const std::uint64_t backed_up = Image(image).backup_time;
        // A backup time of 0 is taken even if the limit is 0 too. With a limit of 500, an image
        // backed up at 499 is taken and one at 500 is not.
        const bool take = kind == CV_BACKUP_ALL || (kind == CV_BACKUP_SINCE && (backed_up == 0 || backed_up < time));
        if (!take)
            continue;
        // An image without a size value is listed with size 0.
        std::uint64_t bytes = 0;
        if (size != 0)
            CvDbE_GetParamFromDatabase(size, image, nullptr, &bytes, 0, -1, -1);
        CvMarkup_ModifyKwList(list, image, static_cast<std::uintptr_t>(bytes), CV_KW_APPEND, "bkul");
        // Each size is rounded down to whole units of 1024 before adding: two files of 1500 bytes
        // add 2. The sum is unsigned because signed overflow is undefined.
        if (total)
            *total = static_cast<std::int32_t>(static_cast<std::uint32_t>(*total) +
                                               static_cast<std::uint32_t>(bytes / 1024));
        if (count)
            ++*count;
    }
}

void CvDbE_FreeBackupPartsImageList(CV_BACKUP_PARTS_T *parts) {
    if (!parts)
        return;
    for (std::int32_t i = 1; parts->lists && i < parts->count; ++i) {
        if (!parts->lists[i])
            continue;
        CvMarkup_FreeKwList(parts->lists[i]);
        CvMarkupFree(parts->lists[i]);
        if (parts->second_lists && parts->second_lists[i]) {
            CvMarkup_FreeKwList(parts->second_lists[i]);
            CvMarkupFree(parts->second_lists[i]);
        }
    }
    // The list pointers stay in the arrays, so the zero count is what keeps a second call from
    // freeing them again.
    parts->count = 0;
}

// Adds to what the list already holds, so gathering twice into one list counts the pictures twice.
void CvDbE_GatherCameraStats(CV_KWLIST_STRUCT_T *stats, const CV_INFO_HELP_T *extensions) {
    if (!stats)
        return;
    StoreGuard lock(StoreMutex());
    const CameraKeywords keywords;
    for (std::uint32_t image = 1; image < g_side.image_count; ++image) {
        if (!IsLiveImage(image))
            continue;
        ImageRecord &r = Image(image);
        // Classified once: a later gathering finds the kind already set.
        if ((r.flags & CV_IMAGE_KIND_BITS) == 0 && extensions)
            r.flags |= KindBitsOf(*extensions, FileExtension(r.file_name));
        // One of these bits is enough to skip the image, even beside other kinds. An image with no
        // kind bits is counted.
        if (r.flags & kUncountedKinds)
            continue;
        const CameraFacts facts = FactsOf(r, keywords);
        CV_CAMERA_MODEL_T *record = ModelRecord(*stats, facts.make, facts.model);
        if (!record)
            continue;
        ++record->counters[facts.Index()];
        ++record->total;
    }
}
