// What a card's photos tell the card pane: the newest photo, the camera's folder, naming pattern, maker and
// file numbers, and how far its clock is off; the put-back records of harvested photos. Card paths are
// native paths under the card's root, read by positions counted from their end as the cameras name them.
#include "library/card_photo_facts.h"

#include "document/catalogue_text.h"
#include "library/program_volumes.h"

#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/scan.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvtagio/cvtagio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <iterator>

namespace {

// Turns the paths and times in a card's file list into facts stored on its KARDLE_CARD, and builds
// and frees its put-back records. FindNewestCardPhotos has to come first: ComputeTimeAdjustment
// uses the newest time it stores, while DeriveCardPhotoPattern and ReadCameraIdentity read
// newest_photo_path, which it fills when given that buffer. DeriveCardPhotoPattern in turn sets
// the folder that ReadCameraIdentity tests. Camera names are parsed through BelowRoot and
// Positions. Lists hold owned pointers as integers, some in keys and some in values, so a list has
// to go to the emptying function that fits it.
bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// A path read by positions counted from its end: positions before its start are neither digits nor
// separators, so short names never read outside the text.
class Positions {
public:
    // Keeps a view, so the text must outlive the object. The signed size lets n - 26 go negative
    // on a short path instead of wrapping round.
    explicit Positions(std::u16string_view path) : m_path(path), m_n(static_cast<std::ptrdiff_t>(path.size())) {}
    std::ptrdiff_t Size() const { return m_n; }
    char16_t At(std::ptrdiff_t i) const { return i >= 0 && i < m_n ? m_path[static_cast<std::size_t>(i)] : u'\0'; }
    bool Digits(std::ptrdiff_t from, std::ptrdiff_t count) const {
        for (std::ptrdiff_t i = from; i < from + count; ++i)
            if (!IsDigit(At(i)))
                return false;
        return true;
    }
    // The leading decimal number of the characters (non-digits give 0).
    std::int32_t Number(std::ptrdiff_t from, std::ptrdiff_t count) const {
        // Stops at the first non-digit: "12AB" gives 12. Callers ask for four digits at most, so
        // the value cannot overflow.
        std::int32_t value = 0;
        for (std::ptrdiff_t i = from; i < from + count && IsDigit(At(i)); ++i)
            value = value * 10 + (At(i) - u'0');
        return value;
    }

private:
    std::u16string_view m_path;
    std::ptrdiff_t m_n;
};

constexpr char16_t kSep = u'/';

// The part of the path below the card's root, without its leading separators; the whole path when it
// does not lie under the root.
std::u16string_view BelowRoot(std::u16string_view path, std::u16string_view root) {
    // "/m/card/" and "/m/card" are the same root; a root of "/" becomes empty and removes nothing
    // but leading separators.
    while (!root.empty() && root.back() == kSep)
        root.remove_suffix(1);
    // The separator after the root must be there, or "/m/card2/a" would count as lying under
    // "/m/card". The comparison is case-sensitive.
    if (!root.empty() && path.size() > root.size() && path.substr(0, root.size()) == root && path[root.size()] == kSep)
        path.remove_prefix(root.size());
    while (!path.empty() && path.front() == kSep)
        path.remove_prefix(1);
    return path;
}

// Cuts text that does not fit and terminates the result. The capacity must be at least 1, since
// capacity - 1 would wrap at 0.
void CopyText(char16_t *out, std::size_t capacity, std::u16string_view text) {
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::copy_n(text.data(), n, out);
    out[n] = 0;
}

// Writes no terminator itself but counts on the extra zeroed element. The caller owns the copy,
// which is null when the allocation fails.
char16_t *TaggedCopy(std::u16string_view text, const char *tag) {
    auto *copy = static_cast<char16_t *>(CvMarkup_CallocN(text.size() + 1, sizeof(char16_t), tag));
    if (copy)
        std::copy_n(text.data(), text.size(), copy);
    return copy;
}

} // namespace

// Tries the name shapes in order, counting from the end. For "/m/DCIM/100ABCDE/IMG_1234.JPG" under
// "/m" the name has eight characters, so folder 100 and file 1234 give 100 * 10000 + 1234 =
// 1001234. An eight-character name without digits in either place gives 0, not -1.
std::int32_t ParseCameraFileNumber(std::u16string_view path, std::u16string_view root) {
    // A file in the card's root folder carries no number. The rules look only at the path from the root's
    // separator on: the folders of the mount point above it are no part of the camera's names.
    const std::u16string_view below = BelowRoot(path, root);
    if (below.find(kSep) == std::u16string_view::npos)
        return -1;
    // Has to be a named local: Positions only views it.
    const std::u16string fromRoot = kSep + std::u16string(below);
    const Positions p(fromRoot);
    const std::ptrdiff_t n = p.Size();
    // Only three-letter extensions are numbered.
    if (p.At(n - 4) != u'.')
        return -1;
    // Five digits before the dot in a name that is not of eight characters.
    if (p.Digits(n - 9, 5) && p.At(n - 13) != kSep)
        return p.Number(n - 8, 4);
    // A long name (22 characters at least) with digits far back.
    if (p.Digits(n - 21, 4)) {
        // The 22 positions up to the dot must all belong to the file name.
        // "TRIP_20240131_1200_0042.JPG" has digits at n - 21 and no separator in that span, so it
        // gives 42.
        bool separator = false;
        for (std::ptrdiff_t i = n - 26; i <= n - 5; ++i)
            separator = separator || p.At(i) == kSep;
        if (!separator)
            return p.Number(n - 8, 4);
    }
    // An eight-character name: in the common layout its folder starts with the folder number.
    if (p.At(n - 13) == kSep)
        return p.Number(n - 21, 3) * 10000 + p.Number(n - 8, 4);
    return -1;
}

// The record's number comes from the name on the card, not from the copy's path, and may be -1.
KARDLE_FILE_RECORD *AppendCardRestoreEntry(CV_KWLIST_STRUCT_T *list, const std::u16string &path,
                                           std::uint64_t dateTaken, const std::u16string &cardFileName,
                                           std::u16string_view cardRoot) {
    if (!list)
        return nullptr;
    auto *entry = static_cast<KARDLE_FILE_RECORD *>(CvMarkup_Calloc(1, sizeof(KARDLE_FILE_RECORD), "shRe"));
    if (!entry)
        return nullptr;
    entry->source_record_value = -1;
    entry->number = ParseCameraFileNumber(cardFileName, cardRoot);
    entry->second_time = dateTaken;
    entry->kind = KARDLE_FILE_RECORD::put_back;
    entry->marker = KARDLE_FILE_RECORD::marker_value;
    entry->source_path = TaggedCopy(path, "fnbu");
    entry->card_path = TaggedCopy(cardFileName, "fnbc");
    // A record enters the list only with both texts; a half-built one is released here.
    if (!entry->source_path || !entry->card_path) {
        FreeCardRestoreEntry(entry);
        return nullptr;
    }
    // The card's root stands where the worker's records keep their name pattern.
    CopyText(entry->name_pattern, std::size(entry->name_pattern), cardRoot);
    // The key carries the pointer that EmptyCardRecordList later frees. The cast through intptr_t
    // sign-extends the number, so -1 survives the round trip.
    CvMarkup_ModifyKwList(list, reinterpret_cast<std::uintptr_t>(entry),
                          static_cast<std::uintptr_t>(static_cast<std::intptr_t>(entry->number)), CV_KW_APPEND, "rest");
    return entry;
}

// The texts go before the record that holds their pointers. A record still in a list must not be
// freed on its own, or EmptyCardRecordList would free it again.
void FreeCardRestoreEntry(KARDLE_FILE_RECORD *entry) {
    if (!entry)
        return;
    CvMarkupFree(entry->source_path);
    CvMarkupFree(entry->card_path);
    void *block = entry;
    CvMarkup_Free(&block);
}

// Records are freed before the arrays, because the keys are the way to reach them.
void EmptyCardRecordList(CV_KWLIST_STRUCT_T &list) {
    for (int i = 0; i < list.count; ++i)
        FreeCardRestoreEntry(reinterpret_cast<KARDLE_FILE_RECORD *>(list.keys[i]));
    CvMarkup_FreeKwList(&list);
    list = CV_KWLIST_STRUCT_T{0, 0, 1, nullptr, nullptr};
}

// Here the values own the blocks and the keys are file times, so EmptyCardRecordList would take
// times for pointers.
void EmptyCardPathList(CV_KWLIST_STRUCT_T &list) {
    for (int i = 0; i < list.count; ++i) {
        void *path = reinterpret_cast<void *>(list.values[i]);
        CvMarkup_Free(&path);
    }
    CvMarkup_FreeKwList(&list);
    list = CV_KWLIST_STRUCT_T{0, 0, 1, nullptr, nullptr};
}

void EmptyCardNameList(CV_KWLIST_STRUCT_T &list) {
    CvMarkup_FreeKwAllocList(&list);
    list = CV_KWLIST_STRUCT_T{0, 0, 1, nullptr, nullptr};
}

void FreeCardLists(KARDLE_CARD &card) {
    EmptyCardNameList(card.previously_shared_list);
    EmptyCardNameList(card.pre_sync_list);
    EmptyCardPathList(card.card_file_list);
    EmptyCardPathList(card.import_list);
    for (CV_KWLIST_STRUCT_T *records :
         {&card.pool_candidates, &card.share_list, &card.putback_list, &card.printable_list, &card.renumber_list})
        EmptyCardRecordList(*records);
    // Unlike the lists above, nothing is done for the entries of fit_list: whatever is put there
    // needs another owner.
    CvMarkup_FreeKwList(&card.fit_list);
    card.fit_list = CV_KWLIST_STRUCT_T{0, 0, 1, nullptr, nullptr};
    // Taken by reference, so that the card's own pointer is cleared and not just the local copy
    // handed to CvMarkup_Free.
    for (char *&packet : card.template_packets) {
        void *block = packet;
        CvMarkup_Free(&block);
        packet = nullptr;
    }
}

namespace {

constexpr const char *kCouldNotMakeFolder =
    "Messages/Panes/Corvanely/Notices/Could Not Make Folder/Part1 as help/Corvane failed to create the folder";
constexpr const char *kClockSeemsToBe = "Messages/Panes/Import/Popups/Media Sharing/Main Remark/Salutation/Sync Needed "
                                        "Final Remark/Part 1 as help/The camera clock seems to be";
// A macro, because adjacent literals join at compile time: CV_CLOCK_UNITS "fast" is a single key.
#define CV_CLOCK_UNITS                                                                                                 \
    "Messages/Panes/Import/Popups/Media Sharing/Main Remark/Salutation/Clock Adjustment Notice/Units/"

template <std::size_t N> void SetText(char16_t (&field)[N], std::u16string_view text) {
    CopyText(field, N, text);
}

// A phone's own folder, whose files are not the camera's photos.
bool IsPhoneFile(std::u16string_view path, std::u16string_view root) {
    const std::u16string_view below = BelowRoot(path, root);
    constexpr std::u16string_view kPhone = u"Blackberry";
    if (below.size() < kPhone.size())
        return false;
    for (std::size_t i = 0; i < kPhone.size(); ++i)
        if (std::towlower(static_cast<wint_t>(below[i])) != std::towlower(static_cast<wint_t>(kPhone[i])))
            return false;
    // Besides the folder prefix, the file name must be twelve characters long with its extension.
    // Other files in the phone's folder still count as photos.
    return Positions(path).At(static_cast<std::ptrdiff_t>(path.size()) - 13) == kSep;
}

// An element of the EXIF XML, decoded; empty when missing.
std::u16string ExifText(char *xml, const char *name) {
    char *raw = nullptr;
    if (!CvMarkup_GetElementContents(xml, const_cast<char *>(name), &raw, nullptr, 1, 0, 0,
                                     const_cast<char *>("cmak")) ||
        !raw)
        return {};
    char16_t *text = nullptr;
    CvMarkup_DeEscapeTextW(0, &text, raw, 0, "cmaw");
    // Copies the text, so both buffers can be freed before returning; a null result becomes an
    // empty string.
    std::u16string decoded = text ? text : u"";
    CvMarkupFree(text);
    CvMarkupFree(raw);
    return decoded;
}

} // namespace

void FindNewestCardPhotos(KARDLE_CARD *pCard, char16_t *newestPath, int size) {
    if (!pCard)
        return;
    KARDLE_CARD &card = *pCard;
    // Stays at this high value when the list is empty, so callers must not take it for a real
    // time.
    card.oldest_photo_time = 0x0FFFFFFFFFFFFFFFull;
    card.second_newest_photo_time = 0;
    card.newest_photo_time = 0;
    for (int32_t i = 0; i < card.card_file_list.count; ++i) {
        const std::uint64_t time = card.card_file_list.keys[i];
        const auto *path = reinterpret_cast<const char16_t *>(card.card_file_list.values[i]);
        // Comes before the skip below, so phone files and entries without a path still count for
        // the oldest time.
        card.oldest_photo_time = std::min(card.oldest_photo_time, time);
        if (!path || IsPhoneFile(path, card.root_path))
            continue;
        // On a tie the first file keeps the path and the later one becomes second newest: times
        // 50, 90, 90, 70 end as newest 90 and second 90. A time of 0 never qualifies, and then
        // newestPath is left as it was.
        if (time > card.newest_photo_time) {
            card.second_newest_photo_time = card.newest_photo_time;
            card.newest_photo_time = time;
            if (newestPath && size > 0)
                CopyText(newestPath, static_cast<std::size_t>(size), path);
        } else if (time > card.second_newest_photo_time) {
            card.second_newest_photo_time = time;
        }
    }
}

// With root "/m/card", the photo "/m/card/DCIM/100ABCDE/IMG_1234.JPG" gives the folder
// "DCIM/100ABCDE" and the pattern "IMG_1234". Without a usable newest photo the earlier values
// stay.
void DeriveCardPhotoPattern(KARDLE_CARD *pCard) {
    if (!pCard)
        return;
    KARDLE_CARD &card = *pCard;
    const std::u16string_view newest(card.newest_photo_path);
    if (card.card_file_list.count == 0 || newest.empty() || newest.size() >= std::size(card.newest_photo_path))
        return;
    const std::u16string_view photo = BelowRoot(newest, card.root_path);
    // Cleared first, so a name too long for the field leaves an empty pattern rather than the
    // previous one.
    card.card_photo_pattern[0] = 0;
    const std::size_t last = photo.rfind(kSep);
    SetText(card.card_photo_path, last == photo.npos ? std::u16string_view() : photo.substr(0, last));
    const std::u16string_view name = last == photo.npos ? photo : photo.substr(last + 1);
    if (name.size() >= std::size(card.card_photo_pattern))
        return;
    // Cuts at the first dot, not the last; a name that starts with a dot is kept whole.
    const std::size_t dot = name.find(u'.');
    SetText(card.card_photo_pattern, dot == 0 || dot == name.npos ? name : name.substr(0, dot));
}

// Writes just the new_ fields and leaves the stored maker and model alone. Every path that yields
// no EXIF falls back to the stored pair.
void ReadCameraIdentity(KARDLE_CARD *pCard) {
    if (!pCard)
        return;
    KARDLE_CARD &card = *pCard;
    const auto keepStored = [&] {
        SetText(card.new_camera_manufacturer, card.camera_manufacturer);
        SetText(card.new_camera_model, card.camera_model);
    };
    // A stored maker makes reading needless unless the flag forces it. A photo in the card's root
    // has an empty folder and so is read only with the flag.
    const bool read = (card.card_photo_path[0] && card.newest_photo_path[0] && !card.camera_manufacturer[0]) ||
                      (card.flags & KARDLE_CARD::ignore_saved_statistics);
    if (!read)
        return keepStored();
    CvTagIoHandle *file = CvTagIoOpenByFilenameW(card.newest_photo_path, u"a", u"rb", 1);
    char *exif = file ? CvTagIoExtractExifXml(file, 0, "cexi", 32) : nullptr;
    if (file)
        CvTagIoClose(file, nullptr, 0, nullptr);
    if (!exif)
        return keepStored();
    const std::u16string make = ExifText(exif, "tiff:Make");
    const std::u16string model = ExifText(exif, "tiff:Model");
    CvMarkup_xml_free(exif);
    // A maker or model too long for its field is dropped whole, not cut.
    SetText(card.new_camera_manufacturer,
            make.size() < std::size(card.new_camera_manufacturer) ? std::u16string_view(make) : std::u16string_view());
    SetText(card.new_camera_model,
            model.size() < std::size(card.new_camera_model) ? std::u16string_view(model) : std::u16string_view());
}

// Number 1010042 turns "/m/DCIM/100ABCDE/IMG_1234.JPG" into "/m/DCIM/101ABCDE/IMG_0042.JPG". Use
// `out` only when the result is 0, as it may already be altered on -1. `path` must not view `out`,
// since it is read again after `out` changes.
int MakeNumberedCardPath(HWND hOwner, const KARDLE_FILE_RECORD &record, std::u16string_view path, std::u16string &out) {
    const Positions p(path);
    const std::ptrdiff_t n = p.Size();
    // An eight-character name with a three-letter extension; the number must fit the camera's layout.
    if (p.At(n - 13) != kSep || p.At(n - 4) != u'.' || record.number < 0 || record.number / 10000 > 999)
        return -1;
    out.assign(path);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(record.number % 10000));
    std::copy_n(digits, 4, out.begin() + (n - 8));
    // Folder 0 means that the number names no folder, so just the four file digits change.
    const int folder = record.number / 10000;
    if (folder == 0 || p.Number(n - 21, 3) == folder)
        return 0;
    // The folder number stands at the start of an eight-character folder name; anything else would
    // rename some other folder of the path.
    if (p.At(n - 22) != kSep)
        return -1;
    for (std::ptrdiff_t i = n - 21; i < n - 13; ++i)
        if (p.At(i) == kSep)
            return -1;
    std::snprintf(digits, sizeof digits, "%03d", folder);
    std::copy_n(digits, 3, out.begin() + (n - 21));
    // The first n - 13 characters end just before the file name's separator, which is the numbered
    // folder. One that already exists is no error.
    const std::filesystem::path made(cvplat::Utf16ToUtf8(std::u16string_view(out).substr(0, n - 13)));
    std::error_code ec;
    std::filesystem::create_directories(made, ec);
    if (!ec)
        return 0;
    char16_t line[1200];
    const std::u16string lead = cvtext::Help(kCouldNotMakeFolder);
    const std::string text = cvplat::Utf16ToUtf8(lead) + " '" + made.string() + "' Error=" + std::to_string(ec.value());
    CopyText(line, std::size(line), cvplat::Utf8ToUtf16(text));
    MessageBoxW(hOwner, line, nullptr, MB_OK);
    return -1;
}

void ComputeTimeAdjustment(KARDLE_CARD *pCard, std::uint64_t realTime) {
    if (!pCard || realTime == 0 || pCard->newest_photo_time == 0)
        return;
    // Subtracts as doubles because the unsigned difference would wrap when the camera is ahead.
    // Real time 10000 and photo time 6400 give 3600, a slow clock; a negative result means fast.
    pCard->pending_time_adjustment = static_cast<std::int64_t>(
        std::trunc(static_cast<double>(realTime) - static_cast<double>(pCard->newest_photo_time)));
}

std::u16string FormatClockRemark(const KARDLE_CARD *pCard) {
    const std::int64_t value = pCard ? pCard->pending_time_adjustment : 0;
    const std::u16string direction = cvtext::Label(value < 0 ? CV_CLOCK_UNITS "fast" : CV_CLOCK_UNITS "slow");
    const double amount = std::fabs(static_cast<double>(value));
    const char *unit = CV_CLOCK_UNITS "seconds";
    double shown = amount;
    // The limits are exclusive: 200 shows as 200.0 seconds, 5400 as 90.0 minutes, 7200 as 120.0
    // minutes and 9000 as 2.5 hours.
    if (amount > 7200) {
        unit = CV_CLOCK_UNITS "hours";
        shown = amount / 3600;
    } else if (amount > 200) {
        unit = CV_CLOCK_UNITS "minutes";
        shown = amount / 60;
    }
    char number[32];
    std::snprintf(number, sizeof number, "%4.1f", shown);
    return cvtext::Help(kClockSeemsToBe) + u" " + cvplat::Utf8ToUtf16(number) + u" " + cvtext::Label(unit) + u" " +
           direction;
}

BOOL IsVolumeReady(const char16_t *root) {
    if (!root || !*root)
        return FALSE;
    const std::optional<cvplat::Volume> volume =
        cvdesk::ProgramVolumes().VolumeOfPath(std::filesystem::path(cvplat::Utf16ToUtf8(root)));
    // A path that belongs to no known volume counts as not ready.
    return volume && cvdesk::ProgramVolumes().IsVolumeReady(volume->letter);
}
