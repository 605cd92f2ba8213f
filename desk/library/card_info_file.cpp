// The card information file: what a card keeps of its record between visits, read when the card is
// prepared and evaluated, written after a harvest, a clock sync and every worker pass. The file comes from
// a card anybody may have written, so every path read from it must stay below the card's root, names that
// become file names keep only safe characters and GUIDs must look like GUIDs. Paths keep the file's own
// form (backslashes, list entries behind a drive letter) so that cards written elsewhere still read.
#include "library/card_info_file.h"
#include "library/card_photo_facts.h"

#include "library/kardle_view.h"
#include "library/program_volumes.h"
#include "shell/corvane_app.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/scan.h"
#include "cvmarkup/uris.h"
#include "cvplatform/fd_io.h"
#include "cvplatform/file_replace.h"
#include "cvplatform/utf.h"

#include <QChar>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// ReadCardInfo and WriteCardInfo both join this name to the card's root. Changing it would leave
// the information on cards already written unread.
constexpr const char *kInfoFileName = "cardinfo.cvpss";
constexpr const char *kProbeFileName = "corvane.cvpss";
// The reader takes at most this many bytes of the file. An element whose end lies beyond the cut
// counts as missing, so a huge file on a card costs a bounded buffer and no more.
constexpr std::size_t kReadLimit = 524287;
// 2 * 365 * 86400 = 63072000, so adjustments count seconds. ReadCardInfo applies the limit in both
// directions, and either limit itself is still accepted.
constexpr double kMaxTimeAdjustment = 63072000.0; // two years of 365 days
// IsCardWritable writes this value and expects it back. It must differ from the 1234 that the
// check starts from, or a card that cannot be opened would pass as writable.
constexpr std::uint32_t kProbeValue = 2343;

fs::path RootOf(const KARDLE_CARD &card) {
    return fs::path(cvplat::Utf16ToUtf8(card.root_path));
}

// Gives the offset that the card's own dates are read and written with. Date and ReadList pass it
// to the parser and CardInfoText to the formatter, so both directions start from the same
// time_zone_code.
void Zone(const KARDLE_CARD &card, int &hours, int &minutes) {
    SplitTimeZoneIndex(card.time_zone_code, hours, minutes);
}

// Cuts the text to N - 1 units so that the terminator fits. Callers that would rather have nothing
// than a shortened value, such as ReadText, check the length first.
template <std::size_t N> void SetText(char16_t (&field)[N], std::u16string_view text) {
    const std::size_t n = std::min(text.size(), N - 1);
    std::copy_n(text.data(), n, field);
    field[n] = 0;
}

// --- reading ---

// An element's contents as the file holds them; empty when the element, its end or its contents are
// missing.
class InfoText {
public:
    // Keeps the pointer without copying the text, so the buffer must outlive this object and stay
    // unmoved. ReadCardInfo and ReadList each hold the buffer in a local string declared before
    // it.
    explicit InfoText(char *text) : m_text(text) {}
    std::optional<std::string> Raw(const char *name) const {
        char *out = nullptr;
        if (!CvMarkup_GetElementContents(m_text, const_cast<char *>(name), &out, nullptr, 1, 0, 0,
                                         const_cast<char *>("cdri")) ||
            !out)
            return std::nullopt;
        // The parser hands back an allocated block. It is copied into a string and released at
        // once, so no caller of Raw has anything to free.
        std::string contents(out);
        CvMarkupFree(out);
        return contents;
    }
    char *Text() const { return m_text; }

private:
    char *m_text;
};

// XML entities and UTF-8 decoded; nullopt when the element is absent or does not decode.
std::optional<std::u16string> Decode(const std::string &raw) {
    // Empty contents end up as nullopt just as bad ones do, since a count of 0 units is refused.
    // ReadText then clears its field in both cases.
    char16_t *out = nullptr;
    const int32_t units = CvMarkup_DeEscapeTextW(0, &out, raw.c_str(), 0, "cdrw");
    if (units <= 0 || !out) {
        CvMarkupFree(out);
        return std::nullopt;
    }
    std::u16string text(out);
    CvMarkupFree(out);
    return text;
}

// A text element into its field: it replaces the field when shorter than the field's capacity, otherwise
// (and when absent) the field becomes empty rather than cut.
template <std::size_t N> void ReadText(const InfoText &info, const char *name, char16_t (&field)[N]) {
    // With a field of 32 units, 31 characters are taken whole and 32 give an empty field, because
    // the terminator needs the last place.
    const std::optional<std::string> raw = info.Raw(name);
    const std::optional<std::u16string> text = raw ? Decode(*raw) : std::nullopt;
    SetText(field, text && text->size() < N ? std::u16string_view(*text) : std::u16string_view());
}

// Names that become parts of file names keep letters, digits, '_' and '-' only.
template <std::size_t N> void KeepNameCharacters(char16_t (&field)[N]) {
    // The view ends at the field's first NUL, and the result is built apart and then written back.
    // "IMG 01*" becomes "IMG01". Each UTF-16 unit is tested alone, so a character stored as a
    // surrogate pair is dropped. The result is never longer than the field's text, so SetText cuts
    // nothing here.
    std::u16string_view text(field);
    std::u16string kept;
    for (char16_t c : text)
        if (c == u'_' || c == u'-' || QChar(c).isLetterOrNumber())
            kept += c;
    SetText(field, kept);
}

// Checks the characters and the length, not the grouping, so braces and dashes are optional. The
// limit of 43 characters matches the 44 bytes that ReadCardInfo copies into, terminator included.
// The cast matters because isxdigit must not be given a negative char.
bool LooksLikeGuid(const std::string &text) {
    return !text.empty() && text.size() < 44 && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) || c == '-' || c == '{' || c == '}';
    });
}

// The number with its fraction dropped; nullopt when absent or not a finite number.
std::optional<double> Number(const InfoText &info, const char *name) {
    const std::optional<std::string> raw = info.Raw(name);
    if (!raw)
        return std::nullopt;
    // Text that does not start with a number gives 0, which counts as a present value: a flag is
    // cleared and a time adjustment becomes 0. -3.7 becomes -3 and 0.5 becomes 0. "inf" and "nan"
    // parse as numbers but are refused by the next line.
    const double value = std::trunc(std::strtod(raw->c_str(), nullptr));
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// The leading decimal integer, held to 32 bits.
std::optional<std::int32_t> Integer(const InfoText &info, const char *name) {
    const std::optional<std::string> raw = info.Raw(name);
    if (!raw)
        return std::nullopt;
    // Reading goes through 64 bits so that an oversized number ends at the nearest limit instead
    // of wrapping: "9999999999" gives 2147483647. "12.9" gives 12, and text without leading digits
    // gives 0.
    const long long value = std::strtoll(raw->c_str(), nullptr, 10);
    return static_cast<std::int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

std::optional<std::uint64_t> Date(const InfoText &info, const char *name, const KARDLE_CARD &card) {
    const std::optional<std::string> raw = info.Raw(name);
    if (!raw)
        return std::nullopt;
    int hours = 0, minutes = 0;
    Zone(card, hours, minutes);
    return CvMarkup_ParseDate(raw->c_str(), CV_DATE_ISO_ZONE, hours, minutes);
}

// The native path of a stored card path below the root, or nullopt when it would leave the card: an
// absolute part, "..", NUL or control characters, or a link that resolves elsewhere. A list entry may
// carry any drive letter in front; the card may have had another letter where it was written.
std::optional<fs::path> BelowCardRoot(const fs::path &root, std::u16string_view stored, bool withDrive) {
    // "E:\DCIM\a.jpg" goes on as "DCIM\a.jpg". The prefix is optional, since StoredEntry writes
    // none when the card's volume is not known. It is taken off once, so a second drive letter or
    // a further leading separator is refused by the next test.
    if (withDrive && stored.size() >= 3 && stored[1] == u':' && (stored[2] == u'\\' || stored[2] == u'/') &&
        ((stored[0] >= u'A' && stored[0] <= u'Z') || (stored[0] >= u'a' && stored[0] <= u'z')))
        stored.remove_prefix(3);
    if (stored.empty() || stored.front() == u'\\' || stored.front() == u'/' || stored.find(u':') != stored.npos)
        return std::nullopt;
    fs::path below;
    std::size_t from = 0;
    // Cuts the text at either kind of separator. The condition is <= so that an end after a
    // trailing separator is visited as an empty part, which is skipped; "DCIM\" thus gives just
    // "DCIM". Empty parts and "." add nothing, while a single ".." refuses the whole path, even
    // where it would come back below the root.
    while (from <= stored.size()) {
        std::size_t end = stored.find_first_of(u"\\/", from);
        if (end == stored.npos)
            end = stored.size();
        const std::u16string_view part = stored.substr(from, end - from);
        if (part == u"..")
            return std::nullopt;
        for (char16_t c : part)
            if (c < 0x20 || c == 0x7f)
                return std::nullopt;
        if (!part.empty() && part != u".")
            below /= cvplat::Utf16ToUtf8(part);
        from = end + 1;
    }
    // Text made up of "." parts names the root itself, which is no entry below it.
    if (below.empty())
        return std::nullopt;
    std::error_code ec;
    // The checks on the text cannot see links, so both paths are resolved as far as they exist and
    // then compared. The root is resolved too, because it may itself be reached through a link and
    // the comparison would otherwise fail for every path. Any error on the way refuses the path.
    const fs::path realRoot = fs::weakly_canonical(root, ec);
    const fs::path realPath = ec ? fs::path() : fs::weakly_canonical(root / below, ec);
    if (ec)
        return std::nullopt;
    // A first part of ".." means that the path resolves outside the card, and "." that it resolves
    // to the root.
    const fs::path relative = realPath.lexically_relative(realRoot);
    if (relative.empty() || *relative.begin() == ".." || *relative.begin() == "." || relative.is_absolute())
        return std::nullopt;
    // The path is returned in its unresolved form below root. ReadCardInfo and StoredEntry later
    // take it relative to that same root by comparing text, which a resolved path might not match.
    return root / below;
}

// One list of the statistics part: entries of a file name on the card and its corrected date.
void ReadList(const InfoText &info, const char *name, CV_KWLIST_STRUCT_T &list, const KARDLE_CARD &card) {
    // Adds to what the list already holds, so ReadCardInfo empties both lists first. An entry that
    // lacks its name or date, or whose path is refused, is skipped without ending the list.
    const std::optional<std::string> contents = info.Raw(name);
    if (!contents)
        return;
    // The parser and the tag search take writable text, so they work on a copy of the contents.
    std::string text = *contents;
    const fs::path root = RootOf(card);
    int hours = 0, minutes = 0;
    Zone(card, hours, minutes);
    char entryTag[] = "<cvms:list_element";
    // Each search starts two characters past the last tag found, which keeps it from finding the
    // same tag again. As the step is part of the loop header, the skipped entries move on too.
    for (int32_t at = CvMarkup_FindNextUnquoted(text.data(), 0, entryTag, 0); at >= 0;
         at = CvMarkup_FindNextUnquoted(text.data(), at + 2, entryTag, 0)) {
        const InfoText entry(text.data() + at);
        const std::optional<std::string> element = entry.Raw("cvms:list_element");
        if (!element)
            continue;
        std::string inner = *element;
        const InfoText parts(inner.data());
        const std::optional<std::string> fileName = parts.Raw("cvms:file_name_on_card");
        const std::optional<std::string> date = parts.Raw("cvms:corrected_date");
        if (!fileName || !date)
            continue;
        const std::optional<std::u16string> stored = Decode(*fileName);
        const std::optional<fs::path> path = stored ? BelowCardRoot(root, *stored, true) : std::nullopt;
        if (!path)
            continue;
        const std::u16string native = cvplat::Utf8ToUtf16(path->string());
        // The list keeps this pointer as its key, so the name needs an allocation of its own that
        // lives on after this function. The extra zeroed unit is the terminator that StoredEntry
        // relies on when it reads the key back as a string.
        auto *copy = static_cast<char16_t *>(CvMarkup_CallocN(native.size() + 1, sizeof(char16_t), "pslm"));
        std::copy_n(native.data(), native.size(), copy);
        CvMarkup_ModifyKwList(
            &list, reinterpret_cast<uintptr_t>(copy),
            static_cast<uintptr_t>(CvMarkup_ParseDate(date->c_str(), CV_DATE_ISO_ZONE, hours, minutes)), CV_KW_APPEND,
            "psl1");
    }
}

// An absent element clears the bit just as a 0 does, so a flag set in the record before the read
// does not survive a file that leaves it out. Any whole number other than 0 sets it.
void ReadFlag(const InfoText &info, const char *name, std::uint64_t bit, KARDLE_CARD &card) {
    const std::optional<double> value = Number(info, name);
    if (value && *value != 0)
        card.flags |= bit;
    else
        card.flags &= ~bit;
}

// --- writing ---

std::string Escaped(std::u16string_view text) {
    // The escaping call wants a terminated string, which a view need not be, hence the copy below.
    // When the call gives no result, the element is written empty.
    if (text.empty())
        return {};
    const std::u16string copy(text);
    char *out = nullptr;
    CvMarkup_EscapeXMLStringW(&out, copy.c_str(), 0, 0, "cdwe");
    std::string escaped = out ? out : "";
    CvMarkupFree(out);
    return escaped;
}

std::string EscapedA(const char *text) {
    if (!text || !*text)
        return {};
    char *out = nullptr;
    CvMarkup_EscapeXMLStringA(&out, text, 0, 0, "cdwa");
    std::string escaped = out ? out : "";
    CvMarkupFree(out);
    return escaped;
}

// "DCIM/100/a.jpg" becomes "DCIM\100\a.jpg". The separator goes in front of every part but the
// first, so the result never starts with one, which BelowCardRoot would refuse.
std::u16string Backslashed(const fs::path &relative) {
    std::u16string text;
    for (const fs::path &part : relative) {
        if (!text.empty())
            text += u'\\';
        text += cvplat::Utf8ToUtf16(part.string());
    }
    return text;
}

// The stored form of a list entry: the drive letter of the card's volume, then the path below the root
// with backslashes; nullopt for a path that does not lie below the root.
std::optional<std::u16string> StoredEntry(const fs::path &root, const char16_t *path) {
    if (!path || !*path)
        return std::nullopt;
    // Compares the text of the paths without touching the disk, so the path must spell the root as
    // the card does. With the root /media/card on a volume with the letter E,
    // /media/card/DCIM/a.jpg is stored as E:\DCIM\a.jpg.
    const fs::path relative = fs::path(cvplat::Utf16ToUtf8(path)).lexically_relative(root);
    if (relative.empty() || *relative.begin() == ".." || *relative.begin() == ".")
        return std::nullopt;
    // Stays empty when the root lies on no known volume. The entry is then stored without a
    // letter, a form that BelowCardRoot accepts as well.
    std::u16string drive;
    if (const std::optional<cvplat::Volume> volume = cvdesk::ProgramVolumes().VolumeOfPath(root); volume)
        drive = {static_cast<char16_t>(volume->letter), u':', u'\\'};
    return drive + Backslashed(relative);
}

// Collects the file's text in memory, so that WriteCardInfo has the complete text before it
// touches the card.
class InfoWriter {
public:
    void Line(int tabs, const std::string &text) {
        m_text.append(static_cast<std::size_t>(tabs), '\t');
        m_text += text;
        m_text += '\n';
    }
    // Puts the value in as it is. Text that may hold markup characters must come through Escaped
    // or EscapedA, or it would break the file for the reader.
    void Element(const char *name, const std::string &value) {
        Line(2, std::string("<cvms:") + name + ">" + value + "</cvms:" + name + ">");
    }
    void Number(const char *name, std::int64_t value) {
        // Values are narrowed to 32 bits, the range that Integer accepts on reading. The largest
        // time adjustment the reader allows, 63072000, fits.
        Element(name, std::to_string(static_cast<std::int32_t>(value)));
    }
    void Flag(const char *name, const KARDLE_CARD &card, std::uint64_t bit) {
        // A cleared flag is written as "0" rather than left out.
        Element(name, (card.flags & bit) ? "1" : "0");
    }
    void Date(const char *name, std::uint64_t time, int hours, int minutes) {
        char date[64];
        Element(name, CvMarkup_MakeDateA(time, CV_DATE_ISO_ZONE, date, sizeof date, hours, minutes));
    }
    // The list's own tags are written even when it has no entries. An entry that StoredEntry
    // refuses is left out of the file and stays in the list in memory.
    void List(const char *name, const CV_KWLIST_STRUCT_T &list, const fs::path &root) {
        Line(2, std::string("<cvms:") + name + ">");
        for (int32_t i = 0; i < list.count; ++i) {
            const std::optional<std::u16string> stored =
                StoredEntry(root, reinterpret_cast<const char16_t *>(list.keys[i]));
            if (!stored)
                continue;
            // Entry dates are always written five hours west of UTC; the reader takes the offset back out.
            char date[64];
            CvMarkup_MakeDateA(static_cast<std::uint64_t>(list.values[i]), CV_DATE_ISO_ZONE, date, sizeof date, -5, 0);
            Line(3, "<cvms:list_element><cvms:file_name_on_card>" + Escaped(*stored) +
                        "</cvms:file_name_on_card><cvms:corrected_date>" + date +
                        "</cvms:corrected_date></cvms:list_element>");
        }
        Line(2, std::string("</cvms:") + name + ">");
    }
    std::string &Text() { return m_text; }

private:
    std::string m_text;
};

std::string CardInfoText(const KARDLE_CARD &card) {
    int hours = 0, minutes = 0;
    Zone(card, hours, minutes);
    const fs::path root = RootOf(card);
    // The record holds the photo path relative to the root with native separators, as ReadCardInfo
    // leaves it. The copy is turned back into the file's form, and the record itself stays
    // unchanged.
    std::u16string photoPath(card.card_photo_path);
    std::replace(photoPath.begin(), photoPath.end(), u'/', u'\\');

    InfoWriter w;
    w.Line(0, "<xml xmlns:cvms='" CV_VOCABULARY_BASE "/c/v/in/cvinc/cvms_01_001.cvtv'>");
    w.Line(1, "<cvms:media_summary>");
    w.Element("sourceGuid", EscapedA(card.source_guid));
    w.Element("cardGuid", EscapedA(card.card_guid));
    w.Element("card_photo_path", Escaped(photoPath));
    w.Element("card_photo_pattern", Escaped(card.card_photo_pattern));
    w.Number("time_adjustment", card.time_adjustment);
    w.Element("event_name", Escaped(card.event_name));
    w.Element("photographer_name", Escaped(card.photographer_name));
    w.Element("photographer_initials", Escaped(card.photographer_initials));
    w.Element("card_manufacturer", Escaped(card.card_manufacturer));
    w.Element("camera_manufacturer", Escaped(card.camera_manufacturer));
    w.Element("camera_model", Escaped(card.camera_model));
    w.Date("real_last_date_written", card.real_last_date_written, hours, minutes);
    w.Number("num_photos_harvested", card.num_photos_harvested);
    w.Number("camera_max_x_resolution", card.camera_max_x_resolution);
    w.Number("camera_max_y_resolution", card.camera_max_y_resolution);
    w.Number("num_photos_put_on_card", card.num_photos_put_on_card);
    w.Flag("donate_only", card, KARDLE_CARD::donate_only);
    w.Flag("reserve_space", card, KARDLE_CARD::reserve_space);
    w.Flag("restamp_photos", card, KARDLE_CARD::restamp_photos);
    w.Flag("downscale_if_necessary", card, KARDLE_CARD::downscale_if_necessary);
    w.Flag("priority_to_oldest_files", card, KARDLE_CARD::priority_to_oldest_files);
    w.Flag("downscale_always", card, KARDLE_CARD::downscale_always);
    w.Flag("printable_photos", card, KARDLE_CARD::printable_photos);
    w.Flag("camera_viewable", card, KARDLE_CARD::camera_viewable);
    w.Flag("popup_needed", card, KARDLE_CARD::popup_needed);
    w.Date("date_photos_taken_from_card", card.date_photos_taken_from_card, hours, minutes);
    w.List("pre_sync_list", card.pre_sync_list, root);
    w.List("previously_shared_list", card.previously_shared_list, root);
    std::string &text = w.Text();
    text += "\t</cvms:media_summary></xml>";
    return text;
}

} // namespace

// Returns 1 for no card, no readable file or a bad GUID, otherwise 0. In the first two cases the
// record is untouched. After a bad GUID the remaining fields are still read, so a result of 1 does
// not mean that nothing was loaded.
int CKardleView::ReadCardInfo(KARDLE_CARD *pCard) {
    if (!pCard)
        return 1;
    KARDLE_CARD &card = *pCard;
    // A card is outside input: its info file is read only when it is a regular file.
    cvplat::UniqueFile file(cvplat::OpenRegularStream((RootOf(card) / kInfoFileName).c_str(), "rb"));
    if (!file)
        return 1;
    std::string buffer(kReadLimit, '\0');
    // Shrinks the buffer to the bytes really read. The string keeps a terminator behind them,
    // which the parser needs because it is given just a pointer.
    buffer.resize(std::fread(buffer.data(), 1, kReadLimit, file.get()));
    file.reset();
    const InfoText info(buffer.data());

    int result = 0;
    // In the pairs the arrays have become plain pointers, so their size has to be spelled out as
    // 44 below. A GUID that is missing or refused leaves its field as it was.
    for (auto [name, field] : {std::pair{"cvms:sourceGuid", card.source_guid}, {"cvms:cardGuid", card.card_guid}}) {
        const std::optional<std::string> guid = info.Raw(name);
        if (guid && LooksLikeGuid(*guid))
            std::snprintf(field, 44, "%s", guid->c_str());
        else
            result = 1;
    }

    const fs::path root = RootOf(card);
    // The length is tested before the path is, so an overlong path empties the field instead of
    // naming some other, shortened folder. A path that BelowCardRoot refuses empties it as well.
    const std::optional<std::string> photoPath = info.Raw("cvms:card_photo_path");
    const std::optional<std::u16string> photoText = photoPath ? Decode(*photoPath) : std::nullopt;
    const std::optional<fs::path> photoFolder = photoText && photoText->size() < std::size(card.card_photo_path)
                                                    ? BelowCardRoot(root, *photoText, false)
                                                    : std::nullopt;
    SetText(card.card_photo_path,
            photoFolder ? cvplat::Utf8ToUtf16(photoFolder->lexically_relative(root).string()) : std::u16string());
    ReadText(info, "cvms:card_photo_pattern", card.card_photo_pattern);
    KeepNameCharacters(card.card_photo_pattern);

    // An element that is absent leaves the record's own adjustment in place, and the range test
    // below then applies to that value. 63072001 is replaced by INT64_MAX, fails the test and ends
    // as 0 in both fields.
    if (const std::optional<double> adjustment = Number(info, "cvms:time_adjustment"); adjustment) {
        if (std::fabs(*adjustment) <= kMaxTimeAdjustment)
            card.time_adjustment = static_cast<std::int64_t>(*adjustment);
        else
            card.time_adjustment = INT64_MAX; // out of range: discarded below
    }
    if (card.time_adjustment < -static_cast<std::int64_t>(kMaxTimeAdjustment) ||
        card.time_adjustment > static_cast<std::int64_t>(kMaxTimeAdjustment)) {
        card.time_adjustment = 0;
        card.pending_time_adjustment = 0;
    } else {
        // WriteCardInfo copies the pending value back over time_adjustment. The two must agree
        // after a read, or the next write would change an adjustment that nobody touched.
        card.pending_time_adjustment = card.time_adjustment;
    }

    ReadText(info, "cvms:event_name", card.event_name);
    ReadText(info, "cvms:photographer_initials", card.photographer_initials);
    KeepNameCharacters(card.photographer_initials);
    ReadText(info, "cvms:photographer_name", card.photographer_name);
    // The new_ fields hold what the next full write puts on the card. They take the card's values
    // just where nothing has been entered, so a name already given for this visit survives a
    // reread. Initials that start with '_' count as not entered, here and in WriteCardInfo.
    if (!card.new_photographer_name[0])
        SetText(card.new_photographer_name, card.photographer_name);
    if (!card.new_photographer_initials[0] || card.new_photographer_initials[0] == u'_')
        SetText(card.new_photographer_initials, card.photographer_initials);

    // With this flag set, the record keeps its own makers, model, lists, options, last date and
    // harvest count. The fields after this block are read either way.
    if (!(card.flags & KARDLE_CARD::ignore_saved_statistics)) {
        ReadText(info, "cvms:card_manufacturer", card.card_manufacturer);
        ReadText(info, "cvms:camera_manufacturer", card.camera_manufacturer);
        ReadText(info, "cvms:camera_model", card.camera_model);
        // Both lists are emptied first because ReadList appends; a second read would otherwise
        // keep the entries of the first.
        EmptyCardNameList(card.pre_sync_list);
        EmptyCardNameList(card.previously_shared_list);
        ReadList(info, "cvms:pre_sync_list", card.pre_sync_list, card);
        ReadList(info, "cvms:previously_shared_list", card.previously_shared_list, card);
        ReadFlag(info, "cvms:time_adjustment_bypassed", KARDLE_CARD::time_adjustment_bypassed, card);
        ReadFlag(info, "cvms:donate_only", KARDLE_CARD::donate_only, card);
        ReadFlag(info, "cvms:reserve_space", KARDLE_CARD::reserve_space, card);
        ReadFlag(info, "cvms:restamp_photos", KARDLE_CARD::restamp_photos, card);
        ReadFlag(info, "cvms:downscale_if_necessary", KARDLE_CARD::downscale_if_necessary, card);
        ReadFlag(info, "cvms:downscale_always", KARDLE_CARD::downscale_always, card);
        ReadFlag(info, "cvms:printable_photos", KARDLE_CARD::printable_photos, card);
        ReadFlag(info, "cvms:camera_viewable", KARDLE_CARD::camera_viewable, card);
        ReadFlag(info, "cvms:priority_to_oldest_files", KARDLE_CARD::priority_to_oldest_files, card);
        ReadFlag(info, "cvms:popup_needed", KARDLE_CARD::popup_needed, card);
        // The two options exclude each other, and downscale_always wins when a file sets both.
        // This has to come after both flags were read.
        if (card.flags & KARDLE_CARD::downscale_always)
            card.flags &= ~KARDLE_CARD::printable_photos;
        if (const std::optional<std::uint64_t> date = Date(info, "cvms:real_last_date_written", card))
            card.real_last_date_written = *date;
        if (const std::optional<std::int32_t> count = Integer(info, "cvms:num_photos_harvested"))
            card.num_photos_harvested = *count;
    }

    // An absent element leaves the record's value alone, here and in the three reads that follow.
    if (const std::optional<std::int32_t> x = Integer(info, "cvms:camera_max_x_resolution"))
        card.camera_max_x_resolution = *x;
    if (const std::optional<std::int32_t> y = Integer(info, "cvms:camera_max_y_resolution"))
        card.camera_max_y_resolution = *y;
    if (const std::optional<std::int32_t> count = Integer(info, "cvms:num_photos_put_on_card"))
        card.num_photos_put_on_card = *count;
    if (const std::optional<std::uint64_t> date = Date(info, "cvms:date_photos_taken_from_card", card))
        card.date_photos_taken_from_card = *date;
    return result;
}

// Brings the record up to date with the visit and then writes it out. With stateOnly the names,
// makers, model and last date written stay as they are, while the adjustment, counts and
// resolutions are still updated. The writability test comes first, so the record of a card that
// cannot be written is not changed.
void WriteCardInfo(KARDLE_CARD *pCard, int stateOnly) {
    if (!pCard || !IsCardWritable(pCard))
        return;
    KARDLE_CARD &card = *pCard;
    card.time_adjustment = card.pending_time_adjustment;
    if (!stateOnly) {
        // Empty new values are passed over, so a visit that entered nothing keeps what the card
        // already says.
        if (card.new_photographer_name[0])
            SetText(card.photographer_name, card.new_photographer_name);
        if (card.new_photographer_initials[0] && card.new_photographer_initials[0] != u'_')
            SetText(card.photographer_initials, card.new_photographer_initials);
        if (card.new_event_name[0])
            SetText(card.event_name, card.new_event_name);
        if (card.new_card_manufacturer[0])
            SetText(card.card_manufacturer, card.new_card_manufacturer);
        if (card.new_camera_manufacturer[0])
            SetText(card.camera_manufacturer, card.new_camera_manufacturer);
        if (card.new_camera_model[0])
            SetText(card.camera_model, card.new_camera_model);
    }
    // The counts of this visit replace the old ones and are not added to them. A visit that
    // harvested nothing writes 0.
    card.num_photos_harvested = card.visit_photos_harvested;
    card.num_photos_put_on_card = card.visit_photos_put;
    if (!stateOnly) {
        // A known last write time is taken even when it is earlier than the stored date. The start
        // of the event is a fallback that can move the date forward but not back.
        if (card.last_write_time != 0)
            card.real_last_date_written = card.last_write_time;
        else if (card.event_start_time > card.real_last_date_written)
            card.real_last_date_written = card.event_start_time;
    }
    // 0 means that this visit has no value for the resolution, so the stored one stays.
    if (card.new_camera_max_x != 0)
        card.camera_max_x_resolution = card.new_camera_max_x;
    if (card.new_camera_max_y != 0)
        card.camera_max_y_resolution = card.new_camera_max_y;

    // A temporary file in the card's root renamed over the old one: a link put in its place is replaced,
    // never followed.
    const std::string text = CardInfoText(card);
    // Commit is reached just when opening and writing both succeeded. The function returns
    // nothing, and the record keeps its new values whether or not the file was written.
    cvplat::ReplacingFileWriter writer(RootOf(card) / kInfoFileName);
    std::error_code ec;
    if (writer.Open(ec) && writer.Write(text.data(), text.size(), ec))
        writer.Commit(ec);
}

// Tests by doing: writes four bytes, reads them back and removes the file. A file of this name
// already in the card's root is overwritten and removed too, so nothing may be kept under it.
BOOL IsCardWritable(KARDLE_CARD *pCard) {
    if (!pCard)
        return FALSE;
    const fs::path probe = RootOf(*pCard) / kProbeFileName;
    // Never through a link: a card could point the probe at any file of the user's.
    {
        // The inner block closes the file before it is opened again for reading. A failure to open
        // or write is not acted on here; it shows when the value read back does not match.
        cvplat::UniqueFd out(::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (out.IsOpen()) {
            // The bytes are stored lowest first whatever the machine's own order: 2343 is 0x0927,
            // so the file holds 27 09 00 00, and the reading below puts them together the same
            // way.
            const unsigned char bytes[4] = {kProbeValue & 0xff, (kProbeValue >> 8) & 0xff, 0, 0};
            cvplat::WriteAll(out.Get(), bytes, sizeof bytes);
        }
    }
    // Stays at 1234 when the file cannot be opened or its four bytes cannot be read, and the final
    // comparison then gives FALSE.
    std::uint32_t value = 1234;
    cvplat::UniqueFd in(::open(probe.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.IsOpen()) {
        unsigned char bytes[4] = {};
        if (cvplat::ReadAll(in.Get(), bytes, sizeof bytes))
            value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
        in.Reset();
        ::unlink(probe.c_str());
    }
    return value == kProbeValue;
}
