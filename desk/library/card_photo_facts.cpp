// What a card's photos tell the card pane: the newest photo, the camera's folder, naming pattern, maker and
// file numbers, and how far its clock is off; the put-back records of harvested photos. Card paths are
// native paths under the card's root, read by positions counted from their end as the cameras name them.
#include "library/card_photo_facts.h"

#include "cvmarkup/memory.h"

#include <algorithm>
#include <iterator>

namespace {

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// A path read by positions counted from its end: positions before its start are neither digits nor
// separators, so short names never read outside the text.
class Positions {
public:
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
    while (!root.empty() && root.back() == kSep)
        root.remove_suffix(1);
    if (!root.empty() && path.size() > root.size() && path.substr(0, root.size()) == root && path[root.size()] == kSep)
        path.remove_prefix(root.size());
    while (!path.empty() && path.front() == kSep)
        path.remove_prefix(1);
    return path;
}

void CopyText(char16_t *out, std::size_t capacity, std::u16string_view text) {
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::copy_n(text.data(), n, out);
    out[n] = 0;
}

char16_t *TaggedCopy(std::u16string_view text, const char *tag) {
    auto *copy = static_cast<char16_t *>(CvMarkup_CallocN(text.size() + 1, sizeof(char16_t), tag));
    if (copy)
        std::copy_n(text.data(), text.size(), copy);
    return copy;
}

} // namespace

std::int32_t ParseCameraFileNumber(std::u16string_view path, std::u16string_view root) {
    // A file in the card's root folder carries no number.
    if (BelowRoot(path, root).find(kSep) == std::u16string_view::npos)
        return -1;
    const Positions p(path);
    const std::ptrdiff_t n = p.Size();
    // Only three-letter extensions are numbered.
    if (p.At(n - 4) != u'.')
        return -1;
    // Five digits before the dot in a name that is not of eight characters.
    if (p.Digits(n - 9, 5) && p.At(n - 13) != kSep)
        return p.Number(n - 8, 4);
    // A long name (22 characters at least) with digits far back.
    if (p.Digits(n - 21, 4)) {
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
    if (!entry->source_path || !entry->card_path) {
        FreeCardRestoreEntry(entry);
        return nullptr;
    }
    // The card's root stands where the worker's records keep their name pattern.
    CopyText(entry->name_pattern, std::size(entry->name_pattern), cardRoot);
    CvMarkup_ModifyKwList(list, reinterpret_cast<std::uintptr_t>(entry),
                          static_cast<std::uintptr_t>(static_cast<std::intptr_t>(entry->number)), CV_KW_APPEND, "rest");
    return entry;
}

void FreeCardRestoreEntry(KARDLE_FILE_RECORD *entry) {
    if (!entry)
        return;
    CvMarkupFree(entry->source_path);
    CvMarkupFree(entry->card_path);
    void *block = entry;
    CvMarkup_Free(&block);
}
