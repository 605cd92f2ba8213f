// Folder figures: the kinds of file in a folder, its tag statistics and latest date, and the change test
// of the folder scanner. All three hold the store lock, as folder scans run on worker threads while the
// views read the same records.
#include "cvstore/folder_analysis.h"
#include "catalogue/vault_internal.h"
#include "cvmarkup/dates.h"
#include "cvmarkup/file_time.h"
#include "cvmarkup/uris.h"
#include "cvstore/episodes.h"
#include "cvstore/keyword_names.h"
#include "cvstore/metadata_model.h"
#include "cvstore/namespaces.h"
#include "tables/file_kinds.h"
#include "tables/image_dates.h"
#include "tables/image_state.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace cvstore {

std::string_view FileExtension(const char *file_name) {
    const std::string_view name = file_name ? file_name : "";
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot + 1);
}

bool SameExtension(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::uint32_t KindBitsOf(const CV_INFO_HELP_T &kinds, std::string_view extension) {
    static constexpr std::uint32_t kGroupBits[5] = {0x04, 0x02, 0x10, 0x08, 0x80};
    if (!kinds.texts)
        return 0;
    std::uint32_t bits = 0;
    std::int32_t n = 0;
    for (int group = 0; group < 5; ++group)
        for (std::int32_t i = 0; i < kinds.sizes[group] && n < kinds.total; ++i, ++n)
            if (kinds.texts[n] && SameExtension(extension, kinds.texts[n]))
                bits |= kGroupBits[group];
    return bits;
}

std::uint32_t StatKeyword(const char *name) {
    const std::uint32_t root = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
    return root != 0 ? CvDb_LookUpKeywordUnlocked(name, root, CV_LOOKUP_SAME_NAMESPACE, 0, 1) : 0;
}

std::string SlotText(std::uint64_t value) {
    std::string text;
    if (value & 1)
        ReadVaultText(value, text);
    else if (value != 0)
        text = reinterpret_cast<const char *>(static_cast<std::uintptr_t>(value));
    return text;
}

} // namespace cvstore

using namespace cvstore;

namespace {

constexpr std::uint32_t kSpecialSlots = CV_SLOT_REGION; // this code and the two above it name no keyword
constexpr std::uint64_t kLatestDateLimit = 0xFFF00000;  // keeps the undated mark out of the latest date

// The kind bits an image's extension gives: from its extension tags, read from the last slot back to the
// own-compartment mark, or from its file name when it has no tags.
std::uint32_t KindOfImage(const ImageRecord &r, const CV_INFO_HELP_T &kinds) {
    if (r.slot_count < 2)
        return KindBitsOf(kinds, FileExtension(r.file_name));
    std::uint32_t bits = 0;
    for (std::int32_t s = r.slot_count - 1; s >= 1; --s) {
        const std::uint32_t q = r.slot_keywords()[s];
        if (kinds.extension != 0 && q == kinds.extension)
            bits |= KindBitsOf(kinds, SlotText(r.slot_values()[s]));
        if (kinds.has_cvmd != 0 && q == kinds.has_cvmd)
            break;
    }
    return bits;
}

// The kind count an image is counted under: the first of its kinds in the order 0x04, 0x02, 0x10, 0x08,
// 0x80, as an index of the folder's kind counts (which run 0x02, 0x04, 0x10, 0x08, 0x80); -1 for none.
int KindCounter(std::uint32_t flags) {
    static constexpr struct {
        std::uint32_t bit;
        int counter;
    } kOrder[] = {{0x04, 1}, {0x02, 0}, {0x10, 2}, {0x08, 3}, {0x80, 4}};
    for (const auto &k : kOrder)
        if (flags & k.bit)
            return k.counter;
    return -1;
}

std::uint32_t ExtensionKeyword() {
    const std::uint32_t stat = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
    if (stat == 0)
        return 0;
    CV_KWLIST_STRUCT_T found{0, 0, 1, nullptr, nullptr};
    std::uint32_t keyword = 0;
    if (CvDb_FindPointerDest("/ext", &found, stat, 0, 0, "fanx", 1) == 1 && found.count > 0)
        keyword = static_cast<std::uint32_t>(found.keys[0]);
    CvMarkup_FreeKwList(&found);
    return keyword;
}

} // namespace

void CvDbE_FolderSummary(FolderRecord *folder, const CV_INFO_HELP_T *kinds) {
    if (!folder || !kinds)
        return;
    StoreGuard lock(StoreMutex());
    std::fill(folder->analysis_counters, folder->analysis_counters + 5, 0);
    std::int32_t walked = 0;
    ForEachFolderImage(*folder, [&](std::uint32_t image) {
        ++walked;
        if (!IsLiveImage(image))
            return;
        ImageRecord &r = Image(image);
        if ((r.flags & CV_IMAGE_KIND_BITS) == 0) {
            CvDbE_GetEpisodeDate(image, static_cast<std::int32_t>(kinds->date_time_original),
                                 static_cast<std::int32_t>(kinds->date_time), static_cast<std::int32_t>(kinds->mtime),
                                 0);
            r.flags |= KindOfImage(r, *kinds);
        }
        if (const int counter = KindCounter(r.flags); counter >= 0)
            ++folder->analysis_counters[counter];
    });
    folder->analysis_counters[5] = walked;
}

void CvDb_AnalyzeFolder(FolderRecord *folder, void * /*unused*/, const char *const *extensions, int32_t *counters,
                        uint32_t count) {
    if (!folder || folder->index == 0)
        return;
    StoreGuard lock(StoreMutex());
    const std::uint32_t extension = ExtensionKeyword();
    const std::uint32_t has_cvmd = StatKeyword("hasCVMD");
    const DateKeywords dates = LookUpDateKeywords();
    const auto count_extension = [&](std::string_view text) {
        for (std::uint32_t i = 0; extensions && i < count; ++i)
            if (extensions[i] && SameExtension(text, extensions[i])) {
                if (counters)
                    ++counters[i];
                return;
            }
    };

    std::uint64_t latest = 0, own_tags = 0;
    std::int32_t images = 0, with_cvmd = 0, tagged = 0;
    std::vector<std::uint32_t> distinct;
    ForEachFolderImage(*folder, [&](std::uint32_t image) {
        ++images;
        if (!IsLiveImage(image))
            return;
        CvDbE_GetEpisodeDate(image, static_cast<std::int32_t>(dates.date_time_original),
                             static_cast<std::int32_t>(dates.date_time), static_cast<std::int32_t>(dates.mtime), 1);
        const ImageRecord &r = Image(image);
        if (r.episode_date < kLatestDateLimit && r.episode_date > latest)
            latest = r.episode_date;
        if (r.slot_count < 2) {
            count_extension(FileExtension(r.file_name));
            return;
        }
        ++tagged;
        for (std::int32_t s = r.slot_count - 1; s >= 1; --s) {
            const std::uint32_t q = r.slot_keywords()[s];
            if (q >= kSpecialSlots || q == 0)
                continue;
            if (q == extension)
                count_extension(SlotText(r.slot_values()[s]));
            if (q == has_cvmd)
                ++with_cvmd;
            const perTreenode *node = q < g_kw.count ? Record(q) : nullptr;
            if (node && node->compartment == 0) {
                ++own_tags;
                distinct.push_back(q);
            }
        }
    });
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());

    folder->folder_values[1] = latest;
    folder->analysis_counters[5] = images;
    folder->catalogue_word2 = with_cvmd;
    if (images > 0)
        folder->scaled_value = static_cast<float>(static_cast<double>(own_tags) / images);
    folder->catalogue_word3 = static_cast<std::int32_t>(distinct.size());
    folder->folder_values[0] = static_cast<std::uint64_t>(tagged);
}

int32_t CvDb_CheckModified(int32_t image, const struct stat *status) {
    if (!status || image <= 0)
        return 1;
    StoreGuard lock(StoreMutex());
    const auto i = static_cast<std::uint32_t>(image);
    if (!IsLiveImage(i) || Image(i).slot_count < 2)
        return 1;
    const ImageRecord &r = Image(i);
    const std::uint64_t modified = CvMarkup_DateOfFileTime(status->st_mtim.tv_sec);
    // The parse time is not kept in the catalogue file: 0 after a load says nothing, and the mtime tag
    // decides alone.
    if (r.thumbstrip_date != 0 && modified > r.thumbstrip_date)
        return 1;
    const std::uint32_t mtime = StatKeyword("mtime");
    for (std::int32_t s = 1; mtime != 0 && s < r.slot_count; ++s)
        if (r.slot_keywords()[s] == mtime)
            return r.slot_values()[s] == modified ? 0 : 1;
    return 1;
}
