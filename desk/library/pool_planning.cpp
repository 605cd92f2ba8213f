// Pool planning for a card: which of the event's pool photos go onto the card, as they are or resized to
// the camera's size, and whether they fit. Every pass is computed from the whole candidate list, and the
// candidates taken out are dropped only once the plan is final, so the downscaled second pass sees the
// same photos as the first and the lists hold one entry per file.
#include "library/pool_planning.h"

#include "document/corvanedoc.h"
#include "library/card_photo_facts.h"
#include "library/kardle_view.h"
#include "shell/corvane_app.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// PlanPass marks each candidate as kept or taken out and rebuilds the share, printable and fit
// lists with their KiB sums; Decide then compares the sums with the free space. If they exceed it
// and downscale_if_necessary is set, Decide turns on downscaling_in_force and runs the planning
// once more. Unless restamp_photos is set, a plan still too big goes to CheckPoolFitsCard, which
// may find a time to cut at. SetPoolWindow takes that space_cut_time as the window's end when it
// runs next. All this state lives in the KARDLE_CARD, so the order of calls matters.
constexpr std::uint64_t kDownscaledSize = 98304;
constexpr std::uint64_t kReserve = 33554432; // with reserve_space; the option's caption says 64 M
constexpr std::uint64_t kSmallReserve = 262144;
// All bits set, so it cannot be confused with the 0 that marks a kept candidate in the list's
// values.
constexpr uintptr_t kTakenOut = static_cast<uintptr_t>(-1);

// Bytes counted as whole 4 KiB clusters, in KiB.
std::uint64_t ClusterKib(std::uint64_t bytes) {
    // Rounds up: 0 bytes take 0 KiB, 1 byte takes 4 and 4097 bytes take 8.
    return (bytes + 4095) / 4096 * 4;
}

std::uint64_t Reserve(const KARDLE_CARD &card) {
    return (card.flags & KARDLE_CARD::reserve_space) ? kReserve : kSmallReserve;
}

bool Downscaling(const KARDLE_CARD &card) {
    // downscale_always counts from the first pass on, while downscale_if_necessary changes nothing
    // until Decide has set downscaling_in_force beside it.
    return (card.flags & KARDLE_CARD::downscale_always) ||
           ((card.flags & KARDLE_CARD::downscale_if_necessary) && (card.flags & KARDLE_CARD::downscaling_in_force));
}

KARDLE_FILE_RECORD *RecordAt(const CV_KWLIST_STRUCT_T &list, int i) {
    // A key is the record's address stored as an integer. Candidates may hold 0 there, so the
    // loops over them test for null before using the record.
    return reinterpret_cast<KARDLE_FILE_RECORD *>(list.keys[i]);
}

void Append(CV_KWLIST_STRUCT_T &list, uintptr_t key, uintptr_t value) {
    list.owned = 1;
    CvMarkup_ModifyKwList(&list, key, value, CV_KW_APPEND, "lr0L");
}

// Makes a separate zeroed record, so the copy in the share or printable list outlives the
// candidate it came from, which RemoveTakenOut frees. The size comes from the caller because a
// downscaled copy does not have the photo's own.
KARDLE_FILE_RECORD *CopyRecord(const KARDLE_FILE_RECORD &from, std::int32_t kind, std::uint64_t size,
                               const KARDLE_CARD &card) {
    auto *record = static_cast<KARDLE_FILE_RECORD *>(CvMarkup_Calloc(1, sizeof(KARDLE_FILE_RECORD), "lr01"));
    record->size = size;
    record->image = from.image;
    record->source_record_value = from.source_record_value;
    record->first_time = from.first_time;
    record->second_time = from.second_time;
    record->kind = kind;
    record->marker = KARDLE_FILE_RECORD::marker_value;
    std::copy(std::begin(card.card_photo_pattern), std::end(card.card_photo_pattern), record->name_pattern);
    return record;
}

// The camera's picture size, from the card set's own photos in the pool.
void LearnCameraSize(KARDLE_CARD &card, const PoolKeywords &k) {
    for (int i = 0; i < card.pool_candidates.count; ++i) {
        const KARDLE_FILE_RECORD *record = RecordAt(card.pool_candidates, i);
        const std::optional<std::string_view> source = record ? PoolText(k.source, record->image) : std::nullopt;
        if (!source || *source != card.source_guid)
            continue;
        const std::optional<std::uint64_t> width = PoolValue(k.width, record->image);
        const std::optional<std::uint64_t> height = PoolValue(k.height, record->image);
        // Each dimension is stored as found, but only a photo with both ends the search and clears
        // resolution_unknown. After a photo with just one, the flag stays set and a later photo
        // may overwrite the value.
        if (width)
            card.new_camera_max_x = static_cast<std::int64_t>(*width);
        if (height)
            card.new_camera_max_y = static_cast<std::int64_t>(*height);
        if (width && height) {
            card.flags &= ~KARDLE_CARD::resolution_unknown;
            return;
        }
    }
}

// One planning pass over all candidates: marks each kept (0) or taken out (-1), rebuilds the shared and
// printable records, the fit list and the sums.
void PlanPass(KARDLE_CARD &card, const PoolKeywords &k) {
    const bool downscaling = Downscaling(card);
    // A second pass runs on the same card, so the lists and sums of the first must go, or its
    // photos would be counted twice.
    EmptyCardRecordList(card.share_list);
    EmptyCardRecordList(card.printable_list);
    CvMarkup_FreeKwList(&card.fit_list);
    card.fit_list = CV_KWLIST_STRUCT_T{0, 0, 1, nullptr, nullptr};
    card.kib_candidates = card.kib_share = card.kib_extra = 0;
    card.own_photo_count = 0;
    CV_KWLIST_STRUCT_T &candidates = card.pool_candidates;
    for (int i = 0; i < candidates.count; ++i) {
        KARDLE_FILE_RECORD *record = RecordAt(candidates, i);
        // Marks from an earlier pass are wiped here. An entry without a record or a source text
        // stays kept, because the loop moves on before anything can take it out.
        candidates.values[i] = 0;
        if (!record)
            continue;
        const std::optional<std::string_view> source = PoolText(k.source, record->image);
        record->size = PoolValue(k.size, record->image).value_or(0);
        if (!source)
            continue;
        if (*source == card.source_guid) {
            ++card.own_photo_count;
            // A kept own photo is counted with the other kept candidates below, once.
            if ((card.flags & KARDLE_CARD::restamp_photos) && card.pending_time_adjustment != 0)
                continue;
            // Although taken out, the own photo still enters the sum and the fit list, unless
            // downscaling is in force through downscale_if_necessary. The second loop skips it, so
            // it is entered at most once.
            candidates.values[i] = kTakenOut;
            if (!((card.flags & KARDLE_CARD::downscale_if_necessary) &&
                  (card.flags & KARDLE_CARD::downscaling_in_force))) {
                card.kib_candidates += ClusterKib(record->size);
                Append(card.fit_list, record->first_time, record->size);
            }
            continue;
        }
        // Without a camera size there is nothing to compare with, so the photo stays as it is,
        // even in the downscaled pass. Only downscale_always works without the size.
        if ((card.flags & KARDLE_CARD::resolution_unknown) && !(card.flags & KARDLE_CARD::downscale_always))
            continue;
        const std::optional<std::uint64_t> width = PoolValue(k.width, record->image);
        const std::optional<std::uint64_t> height = PoolValue(k.height, record->image);
        if (!(card.flags & KARDLE_CARD::downscale_always) && (!width || !height))
            continue;
        // One side over the limit is enough: for a 4000 x 3000 camera, a 3000 x 4000 photo is
        // shared because its height exceeds 3000. With downscaling on, the dimensions no longer
        // matter.
        const bool shared = downscaling || width.value_or(0) > static_cast<std::uint64_t>(card.new_camera_max_x) ||
                            height.value_or(0) > static_cast<std::uint64_t>(card.new_camera_max_y);
        if (!shared)
            continue;
        Append(card.share_list,
               reinterpret_cast<uintptr_t>(CopyRecord(*record, KARDLE_FILE_RECORD::shared_photo,
                                                      downscaling ? kDownscaledSize : record->size, card)),
               0);
        // The printable copy keeps the photo's own size even when the shared one is downscaled, so
        // its room is summed apart, in kib_extra.
        if (card.flags & KARDLE_CARD::printable_photos)
            Append(card.printable_list,
                   reinterpret_cast<uintptr_t>(
                       CopyRecord(*record, KARDLE_FILE_RECORD::printable_copy, record->size, card)),
                   0);
        candidates.values[i] = kTakenOut;
    }
    // Runs after the marking is complete, so a photo replaced by a shared copy is not also counted
    // at its original size.
    for (int i = 0; i < candidates.count; ++i) {
        KARDLE_FILE_RECORD *record = RecordAt(candidates, i);
        if (!record || candidates.values[i] == kTakenOut)
            continue;
        record->size = PoolValue(k.size, record->image).value_or(0);
        Append(card.fit_list, record->first_time, record->size);
        card.kib_candidates += ClusterKib(record->size);
    }
    for (int i = 0; i < card.printable_list.count; ++i) {
        KARDLE_FILE_RECORD *record = RecordAt(card.printable_list, i);
        record->size = PoolValue(k.size, record->image).value_or(record->size);
        Append(card.fit_list, record->first_time, record->size);
        card.kib_extra += ClusterKib(record->size);
    }
    for (int i = 0; i < card.share_list.count; ++i) {
        const KARDLE_FILE_RECORD *record = RecordAt(card.share_list, i);
        // A downscaled photo adds a flat 100 KiB to the sum, while the fit list gets 98304 bytes,
        // which is 24 clusters or 96 KiB.
        card.kib_share += downscaling ? 100 : ClusterKib(record->size);
        Append(card.fit_list, record->first_time, downscaling ? kDownscaledSize : record->size);
    }
}

int KeptCandidates(const KARDLE_CARD &card) {
    int kept = 0;
    for (int i = 0; i < card.pool_candidates.count; ++i)
        kept += card.pool_candidates.values[i] != kTakenOut;
    return kept;
}

// Drops the candidates the plan took out, keeping the order of the others.
void RemoveTakenOut(KARDLE_CARD &card) {
    CV_KWLIST_STRUCT_T &candidates = card.pool_candidates;
    int kept = 0;
    for (int i = 0; i < candidates.count; ++i) {
        if (candidates.values[i] == kTakenOut) {
            // The share and printable lists hold their own copies, so freeing the candidate leaves
            // them intact.
            FreeCardRestoreEntry(RecordAt(candidates, i));
            continue;
        }
        // kept never runs ahead of i, so no entry is overwritten before it is read. With A, B, C
        // and B taken out, C moves to slot 1 and the count becomes 2.
        candidates.keys[kept] = candidates.keys[i];
        candidates.values[kept] = candidates.values[i];
        ++kept;
    }
    candidates.count = kept;
}

// Gives PlanPoolForCard its result. With secondPass set it neither plans again nor looks for a
// cut, so the nested run ends after one level with 1 or 0.
int Decide(KARDLE_CARD &card, int secondPass) {
    const std::uint64_t reserve = Reserve(card);
    const std::uint64_t freeKib = card.card_free_bytes / 1024;
    const std::uint64_t fixedKib = reserve / 1024 + card.kib_card_rewrite + card.kib_extra;
    if (!secondPass && KeptCandidates(card) + card.share_list.count > 0 &&
        fixedKib + card.kib_share + card.kib_candidates > freeKib) {
        // No shrinking is allowed, so only a cut by time can still help, and with restamp_photos
        // set that is not tried either.
        if (!(card.flags & KARDLE_CARD::downscale_if_necessary))
            return !(card.flags & KARDLE_CARD::restamp_photos) ? CheckPoolFitsCard(&card) : 0;
        // Computed before the second pass changes the counts. With the large reserve, 100 photos
        // and no rewrite it is 30504029 + 9830400 = 40334429 bytes, and the card must have more
        // than that free to skip the cut.
        const std::uint64_t estimate =
            reserve * 10 / 11 +
            static_cast<std::uint64_t>(KeptCandidates(card) + card.share_list.count) * kDownscaledSize +
            card.kib_card_rewrite * 1024;
        card.flags |= KARDLE_CARD::downscaling_in_force;
        // Called for the lists and sums it leaves on the card; its result is not used. The flag
        // has to be set first, or the pass would plan at full size again.
        PlanPoolForCard(&card, 1);
        if (estimate >= card.card_free_bytes)
            return !(card.flags & KARDLE_CARD::restamp_photos) ? CheckPoolFitsCard(&card) : 0;
    }
    if (fixedKib <= freeKib && fixedKib + card.kib_share + card.kib_candidates <= freeKib)
        return 1;
    return !secondPass && !(card.flags & KARDLE_CARD::restamp_photos) ? CheckPoolFitsCard(&card) : 0;
}

} // namespace

PoolKeywords LookUpPoolKeywords() {
    // A vocabulary that is not found leaves its keywords 0, which PoolValue answers with nothing.
    // Without the source keyword, for instance, PlanPass keeps all candidates.
    PoolKeywords k;
    if (const std::uint32_t dc = CvDbs_GetRoot("http://purl.org/dc/elements/1.1/"))
        k.source = CvDbE_LookUpKeyword("source", dc, 0, 0, 1);
    if (const std::uint32_t exif = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv")) {
        k.width = CvDbE_LookUpKeyword("PixelXDimension", exif, 0, 0, 1);
        k.height = CvDbE_LookUpKeyword("PixelYDimension", exif, 0, 0, 1);
    }
    if (const std::uint32_t stat = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv"))
        k.size = CvDbE_LookUpKeyword("size", stat, 0, 0, 1);
    return k;
}

std::optional<std::uint64_t> PoolValue(std::uint32_t keyword, std::int32_t image) {
    std::uint64_t value = 0;
    if (!keyword || image <= 0 ||
        CvDbE_GetParamFromDatabase(keyword, static_cast<std::uint32_t>(image), nullptr, &value, 1, -1, -1) <= 0)
        return std::nullopt;
    return value;
}

std::optional<std::string_view> PoolText(std::uint32_t keyword, std::int32_t image) {
    const std::optional<std::uint64_t> value = PoolValue(keyword, image);
    // The value is used as the address of the text, so only an even, nonzero one is accepted. The
    // view copies nothing: the text must end in a zero byte and stay in place while the view is
    // used.
    if (!value || *value == 0 || (*value & 1) != 0)
        return std::nullopt;
    return std::string_view(reinterpret_cast<const char *>(static_cast<std::uintptr_t>(*value)));
}

void CKardleView::SetPoolWindow(KARDLE_CARD *pCard) {
    if (!pCard)
        return;
    KARDLE_CARD &card = *pCard;
    int hours = 0, minutes = 0;
    SplitTimeZoneIndex(card.document ? card.document->m_nLocalTimeZone.load() : card.time_zone_code, hours, minutes);
    const std::uint64_t now = CvMarkup_GetTimeString(nullptr, 0, 1, hours, minutes);
    const std::uint64_t sampled = card.document ? card.document->GetCardSetSampleTime(&card) : 0;
    // A sample time of 0 means there is none, and the window then starts with the event.
    card.pool_window_start = sampled != 0 ? sampled : card.event_start_time;
    if (card.space_cut_time != 0) {
        card.pool_sample_time = card.space_cut_time;
        card.flags |= KARDLE_CARD::space_limited;
    } else {
        card.pool_sample_time = now - 10;
    }
}

int PlanPoolForCard(KARDLE_CARD *pCard, int secondPass) {
    if (!pCard)
        return 0;
    KARDLE_CARD &card = *pCard;
    const PoolKeywords k = LookUpPoolKeywords();
    if (!secondPass) {
        // Each fresh planning tries full size first, even if the previous one ended up downscaled.
        card.flags &= ~KARDLE_CARD::downscaling_in_force;
        if (card.flags & KARDLE_CARD::resolution_unknown)
            LearnCameraSize(card, k);
    }
    PlanPass(card, k);
    const int result = Decide(card, secondPass);
    // Must follow Decide, which counts the marks and may plan again over the full list. The nested
    // pass leaves the removal to the outer call.
    if (!secondPass)
        RemoveTakenOut(card);
    return result;
}

int CheckPoolFitsCard(KARDLE_CARD *pCard) {
    if (!pCard)
        return 0;
    KARDLE_CARD &card = *pCard;
    const std::uint64_t reserve = Reserve(card);
    const std::uint64_t need =
        card.kib_extra + card.kib_share + card.kib_candidates + card.kib_card_rewrite + reserve / 1024;
    // Nothing to put: it fits when the card holds the reserve.
    if (need == reserve / 1024 && card.card_free_bytes >= reserve)
        return 1;
    // Equality does not pass here, hence the separate test for an empty plan above: with 262144
    // bytes both reserved and free, 256 * 1024 is not below 262144.
    if (need * 1024 < card.card_free_bytes)
        return 1;
    if (!(card.flags & KARDLE_CARD::priority_to_oldest_files)) {
        card.kib_card_rewrite = 0;
        return 0;
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> entries;
    for (int i = 0; i < card.fit_list.count; ++i)
        entries.emplace_back(card.fit_list.keys[i], card.fit_list.values[i]);
    // The fit list is in planning order, kept photos before copies, but the cut needs it oldest
    // first. Entries of the same time keep their order.
    std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (std::size_t i = 0; i < entries.size(); ++i) {
        card.fit_list.keys[i] = entries[i].first;
        card.fit_list.values[i] = entries[i].second;
    }
    // Signed, so a card with less room than the reserve starts below zero and the first entry
    // already ends the loop.
    std::int64_t budget = static_cast<std::int64_t>(card.card_free_bytes) - static_cast<std::int64_t>(reserve);
    card.space_cut_time = 0;
    std::uint64_t previous = 0;
    std::uint64_t remembered = 0;
    std::size_t fitting = 0;
    for (const auto &[time, size] : entries) {
        // remembered is the last time before the current one, so photos of one time are never
        // split. With times 10, 20, 20, 30 at 4096 bytes each and a budget of 8192, the second 20
        // overruns and the cut falls at 10, leaving out both 20s.
        if (time != previous)
            remembered = previous;
        previous = time;
        budget -= static_cast<std::int64_t>((size + 4095) / 4096 * 4096);
        if (budget < 0)
            break;
        ++fitting;
    }
    // When the room runs out within the earliest time, there is no earlier one to cut at.
    if (remembered == 0)
        return 0;
    if (fitting < entries.size()) {
        card.flags |= KARDLE_CARD::space_limited;
        card.space_cut_time = remembered;
        return 2;
    }
    card.flags &= ~KARDLE_CARD::space_limited;
    return 1;
}

// Compares instead of subtracting, as an unsigned difference would wrap when a is the earlier.
// Neither record may be null.
int CompareFileRecordsByTime(const KARDLE_FILE_RECORD *a, const KARDLE_FILE_RECORD *b) {
    return a->second_time < b->second_time ? -1 : a->second_time > b->second_time ? 1 : 0;
}

int CompareFileRecordsByNumber(const KARDLE_FILE_RECORD *a, const KARDLE_FILE_RECORD *b) {
    return a->number < b->number ? -1 : a->number > b->number ? 1 : 0;
}
