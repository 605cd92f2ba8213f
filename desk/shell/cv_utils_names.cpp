// Name functions that several panes share: the growing name tables of the TAP interface and the summary
// tab, numbered file names, the words of a keyword name, and a renamed folder in the folder trees.
#include "shell/cv_utils.h"

#include "cvmarkup/memory.h"
#include "cvstore/tree_presentation.h"
#include "document/corvanedoc.h"
#include "library/file_system_view.h"
#include "library/folder_view.h"
#include "library/shell_tree.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Maintains name data that callers own. GrowNameTable makes or enlarges eight parallel arrays
// under one capacity and, once per context, the level texts beside them.
// InsertNumberBeforeExtension writes into the caller's buffer, while AddNameWords splits a name
// and appends the words a keyword list lacks. RefreshFolderInTrees first rewrites the record's
// path, and only then drops the folder's old items and looks the new path up in up to three trees.
// The four functions share no state; each works on what it is passed.
constexpr int kFirstCapacity = 20;
constexpr int kLevelTextLength = 140;

// Tags of the eight arrays when first made, and when grown.
constexpr const char *kFirstTags[NameTable::kArrays] = {"nmt2", "nMT3", "nMR3", "nMR4", "nMR4", "nmt8", "nm45", "nm65"};
constexpr const char *kGrowTags[NameTable::kArrays] = {"nmt2", "nm55", "nR55", "nR55", "nR55", "nmt8", "nm45", "nm65"};

} // namespace

// Takes at most one step per call: the first makes arrays of 20 entries, a later one grows them
// once either count comes within 5 of the capacity. With capacity 20, a count of 14 changes
// nothing (20 > 19), while a count of 15 grows the table to 20 * 2 + 20 = 60.
void GrowNameTable(NameTableContext *context, NameTable *table) {
    if (!context || !table)
        return;
    if (!context->levelTextsAllocated) {
        const int levels = std::max(context->levels, 0);
        context->levelTexts = static_cast<char16_t **>(CvMarkup_CallocN(levels, sizeof(char16_t *), "bl23"));
        for (int i = 0; context->levelTexts && i < levels; ++i)
            context->levelTexts[i] =
                static_cast<char16_t *>(CvMarkup_CallocN(kLevelTextLength, sizeof(char16_t), "tntl"));
        context->levelTextsAllocated = TRUE;
    }
    if (table->capacity == 0) {
        for (int i = 0; i < NameTable::kArrays; ++i)
            table->entries[i] =
                static_cast<intptr_t *>(CvMarkup_CallocN(kFirstCapacity, sizeof(intptr_t), kFirstTags[i]));
        table->capacity = kFirstCapacity;
        return;
    }
    if (table->capacity > table->count + 5 && table->capacity > context->expectedCount + 5)
        return;
    const int capacity = table->capacity * 2 + kFirstCapacity;
    for (int i = 0; i < NameTable::kArrays; ++i) {
        void *grown = CvMarkup_Realloc(table->entries[i], capacity, sizeof(intptr_t), kGrowTags[i]);
        if (!grown)
            return; // a size past the allocator's bound: the table keeps its capacity
        // Stored at once, because the old pointer may be invalid after a successful resize. If a
        // later array fails, the earlier ones are merely larger than the capacity says, which is
        // raised only after all eight have grown.
        table->entries[i] = static_cast<intptr_t *>(grown);
    }
    table->capacity = capacity;
}

// The plain name is written first, so each early return leaves it in the buffer, cut to fit.
// "photo.jpg" with 7 has its dot at 5, and "7.jpg" written from there gives "photo7.jpg". Number
// 0, a name without a dot and one whose only dot comes first stay as they are.
void InsertNumberBeforeExtension(const char *name, int number, char *out, std::size_t size) {
    if (!out || size == 0)
        return;
    const std::string_view text = name ? name : "";
    std::snprintf(out, size, "%.*s", static_cast<int>(text.size()), text.data());
    if (text.empty() || text.size() > 1024)
        return;
    const std::size_t dot = text.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot >= size)
        return;
    const std::string_view extension = text.substr(dot + 1);
    if (number)
        std::snprintf(out + dot, size - dot, "%d.%.*s", number, static_cast<int>(extension.size()), extension.data());
}

void AddNameWords(const char *name, CV_KWLIST_STRUCT_T *list, uintptr_t value) {
    if (!name || !list)
        return;
    constexpr int kMostWords = 14;
    const std::string_view text(name);
    std::size_t at = 0;
    // Words the list already holds count towards the limit too, so at most the first 14 words of a
    // name are looked at.
    for (int words = 0; words < kMostWords; ++words) {
        at = text.find_first_not_of(" _\t", at);
        if (at == std::string_view::npos)
            return;
        // The last word has no separator after it; the minimum turns npos into the end of the
        // text.
        const std::size_t end = std::min(text.find_first_of(" _\t", at), text.size());
        const std::string_view word = text.substr(at, end - at);
        at = end;
        bool known = false;
        // The comparison is exact, so "Red" and "red" are two different words.
        for (int i = 0; i < list->count && !known; ++i)
            known = word == reinterpret_cast<const char *>(list->keys[i]);
        if (known)
            continue;
        auto *key = static_cast<char *>(CvMarkup_CallocN(word.size() + 1, 1, "ss22"));
        std::memcpy(key, word.data(), word.size());
        CvMarkup_ModifyKwList(list, reinterpret_cast<uintptr_t>(key), value, CV_KW_APPEND, "ss22");
    }
}

void RefreshFolderInTrees(CCorvaneDoc *pDoc, CV_ATTRACTOR_T *record, LPCWSTR newPath, CShellTree *third) {
    if (!record || !newPath)
        return;
    // A copy of its own, taken before the record's text is resized or overwritten, so newPath may
    // point at that very text.
    std::u16string path(newPath);
    if (!path.empty() && path.back() == u'/')
        path.pop_back();

    const std::size_t oldLength = record->folder_path ? std::char_traits<char16_t>::length(record->folder_path) : 0;
    // The buffer is only resized for a longer path; a shorter one fits where the old text was. A
    // failed resize returns before any tree is touched, leaving record and trees as they were.
    if (!record->folder_path || path.size() > oldLength) {
        void *grown =
            CvMarkup_Realloc(record->folder_path, static_cast<int32_t>(path.size() + 1), sizeof(char16_t), "nap2");
        if (!grown)
            return;
        record->folder_path = static_cast<char16_t *>(grown);
    }
    std::copy(path.begin(), path.end(), record->folder_path);
    record->folder_path[path.size()] = u'\0';

    // The record keeps one item per tree, by the tree's identity (9 Organize Files, 10 Library).
    CShellTree *library = pDoc && pDoc->m_pFolderView ? pDoc->m_pFolderView->m_pFolderTree : nullptr;
    CShellTree *organize = pDoc && pDoc->m_pFileSystemView ? pDoc->m_pFileSystemView->m_pFolderTree : nullptr;
    const auto itemIn = [record](const CShellTree *tree, int identity) -> HTREEITEM {
        return tree && identity > 0 && identity < CV_TREE_SLOTS ? record->items[identity] : nullptr;
    };
    // Identity 0 stands for no third tree; itemIn turns it away, as it does any number outside the
    // slots.
    const int thirdIdentity = third ? third->m_identity : 0;
    if (HTREEITEM item = itemIn(third, thirdIdentity))
        third->DeleteBranch(item);
    if (HTREEITEM item = itemIn(library, 10))
        library->DeleteBranch(item);
    if (HTREEITEM item = itemIn(organize, 9))
        organize->DeleteBranch(item);

    const struct {
        CShellTree *tree;
        int identity;
    } trees[] = {{organize, 9}, {library, 10}, {third, thirdIdentity}};
    for (const auto &t : trees) {
        if (!t.tree)
            continue;
        const HTREEITEM found = t.tree->ExpandToPath(path);
        const std::u16string *foundPath = found ? t.tree->GetItemPath(found) : nullptr;
        // The item is set up only if its path equals the new one exactly, which is why the
        // trailing slash was removed above.
        if (foundPath && *foundPath == path)
            t.tree->InitItemData(found, itemIn(t.tree, t.identity));
    }
}
