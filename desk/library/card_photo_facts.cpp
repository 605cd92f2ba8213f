// The camera file number and the put-back entries of the card pane, read and written in the cameras' layout.
#include "library/card_photo_facts.h"

#include "cvmarkup/memory.h"

#include <algorithm>
#include <iterator>

namespace {

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// The leading decimal number of the characters (non-digits give 0).
std::int32_t NumberAt(const std::u16string &path, std::size_t from, std::size_t count) {
    std::int32_t value = 0;
    for (std::size_t i = from; i < from + count && IsDigit(path[i]); ++i)
        value = value * 10 + (path[i] - u'0');
    return value;
}

void CopyText(char16_t *out, std::size_t capacity, const std::u16string &text) {
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::copy_n(text.data(), n, out);
    out[n] = 0;
}

} // namespace

std::int32_t ParseCameraFileNumber(const std::u16string &path) {
    constexpr char16_t kSep = u'/';
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(path.size());
    if (n < 13)
        return -1;
    const auto at = [&](std::ptrdiff_t i) { return i >= 0 && i < n ? path[static_cast<std::size_t>(i)] : u'\0'; };
    std::ptrdiff_t last = -1;
    for (std::ptrdiff_t i = n - 4; i >= 1; --i)
        if (at(i) == kSep) {
            last = i;
            break;
        }
    // A file in a volume's root folder carries no number.
    if (last == 2)
        return -1;
    if (at(n - 4) != u'.')
        return -1;
    const auto digits = [&](std::ptrdiff_t from, std::ptrdiff_t count) {
        for (std::ptrdiff_t i = from; i < from + count; ++i)
            if (!IsDigit(at(i)))
                return false;
        return true;
    };
    const auto number = [&](std::ptrdiff_t from, std::ptrdiff_t count) {
        return NumberAt(path, static_cast<std::size_t>(from), static_cast<std::size_t>(count));
    };
    if (digits(n - 9, 5) && at(n - 13) != kSep)
        return number(n - 8, 4);
    if (n >= 26 && digits(n - 21, 4)) {
        bool separator = false;
        for (std::ptrdiff_t i = n - 26; i <= n - 5; ++i)
            separator = separator || at(i) == kSep;
        if (!separator)
            return number(n - 8, 4);
    }
    if (at(n - 13) == kSep && n >= 21)
        return number(n - 21, 3) * 10000 + number(n - 8, 4);
    return -1;
}

CardRestoreEntry *AppendCardRestoreEntry(CV_KWLIST_STRUCT_T *list, const std::u16string &path, std::uint64_t dateTaken,
                                         const std::u16string &cardFileName, const std::u16string &cardName) {
    if (!list)
        return nullptr;
    auto *entry = static_cast<CardRestoreEntry *>(CvMarkup_Calloc(1, sizeof(CardRestoreEntry), "shRe"));
    if (!entry)
        return nullptr;
    entry->sourceRecordValue = -1;
    entry->number = ParseCameraFileNumber(cardFileName);
    entry->secondTime = dateTaken;
    entry->kind = 3;
    entry->marker = 1234;
    entry->path = static_cast<char16_t *>(CvMarkup_Calloc(path.size() + 1, sizeof(char16_t), "fnbu"));
    if (!entry->path) {
        FreeCardRestoreEntry(entry);
        return nullptr;
    }
    std::copy_n(path.data(), path.size(), entry->path);
    CopyText(entry->cardFileName, std::size(entry->cardFileName), cardFileName);
    CopyText(entry->cardName, std::size(entry->cardName), cardName);
    CvMarkup_ModifyKwList(list, reinterpret_cast<std::uintptr_t>(entry),
                          static_cast<std::uintptr_t>(static_cast<std::intptr_t>(entry->number)), CV_KW_APPEND, "rest");
    return entry;
}

void FreeCardRestoreEntry(CardRestoreEntry *entry) {
    if (!entry)
        return;
    void *path = entry->path;
    CvMarkup_Free(&path);
    void *block = entry;
    CvMarkup_Free(&block);
}
