// The comparators of the file lists' columns over the process-wide sort tables.
#include "shell/cv_utils.h"

#include <cwctype>

// Orders row numbers by looking up each row's data in this one global, so the sorted elements are
// indexes and the tables themselves stay put. Each comparator reads one column and passes the
// result through Order, which applies the direction. The tables and the descending flag must be
// set before a sort and left alone until it ends.
SortTables g_SortTables;

namespace {

std::uint32_t Row(const void *p) {
    return *static_cast<const std::uint32_t *>(p);
}

template <typename T> int Order(const T &x, const T &y) {
    // Comparing rather than subtracting avoids overflow with large values and works for unsigned
    // ones.
    const int order = x < y ? -1 : (y < x ? 1 : 0);
    return g_SortTables.descending ? -order : order;
}

char16_t Fold(char16_t c) {
    // Surrogates are compared as they stand; every other unit by its lower-case form.
    if (c >= 0xD800 && c <= 0xDFFF)
        return c;
    return static_cast<char16_t>(std::towlower(static_cast<std::wint_t>(c)));
}

int CompareFolded(const char16_t *x, const char16_t *y) {
    x = x ? x : u"";
    y = y ? y : u"";
    for (;; ++x, ++y) {
        const char16_t a = Fold(*x);
        const char16_t b = Fold(*y);
        // The ending null takes part, so a prefix comes first: "ab" against "abc" compares 0 with
        // 'c' and gives -1.
        if (a != b || a == 0)
            return a < b ? -1 : (a > b ? 1 : 0);
    }
}

template <typename Field> int CompareRecords(const void *a, const void *b, Field field) {
    const FileSortFields *x = g_SortTables.records[Row(a)];
    const FileSortFields *y = g_SortTables.records[Row(b)];
    if (!x || !y)
        return 0;
    return Order(x->*field, y->*field);
}

} // namespace

int CompareByText(const void *a, const void *b) {
    // Comparing the result with 0 keeps its sign and lets Order reverse it for a descending list.
    return Order(CompareFolded(g_SortTables.texts[Row(a)], g_SortTables.texts[Row(b)]), 0);
}

int CompareByRecordField1(const void *a, const void *b) {
    return CompareRecords(a, b, &FileSortFields::field1);
}

int CompareByRecordField2(const void *a, const void *b) {
    return CompareRecords(a, b, &FileSortFields::field2);
}

int CompareByRecordField3(const void *a, const void *b) {
    return CompareRecords(a, b, &FileSortFields::field3);
}

int CompareByValue64(const void *a, const void *b) {
    return Order(g_SortTables.values64[Row(a)], g_SortTables.values64[Row(b)]);
}

int CompareByValue32(const void *a, const void *b) {
    return Order(g_SortTables.values32[Row(a)], g_SortTables.values32[Row(b)]);
}

int CompareByReal(const void *a, const void *b) {
    return Order(g_SortTables.reals[Row(a)], g_SortTables.reals[Row(b)]);
}
