// The caption that typing grows into a new TAP button or tab, and the words of the focus file's folder path
// and file title that the tag bag offers as text buttons.
#include "tagtrees/tap_layout.h"

#include "controls/tag_button.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/agent.h"
#include "cvstore/keyword_names.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "document/corvanedoc.h"

#include <cstring>

namespace {

constexpr char16_t kEscape = 27;
// Kind codes of the path words: a whole segment or title, and one word split off it.
constexpr uintptr_t kPathWordKind = 265;
constexpr uintptr_t kShatteredWordKind = 286;
// Shorter texts make no useful word buttons.
constexpr std::size_t kShortestWord = 3;

// The item of the statistics keyword in the tree, or null; the keyword is looked up once per document.
HTREEITEM StatItem(CTreeCtrl &tree, const char *name, std::uint32_t &keyword) {
    if (!keyword) {
        const std::uint32_t root = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
        keyword = root ? CvDbE_LookUpKeyword(name, root, 0, 0, 1) : 0;
    }
    perTreenode *node = keyword ? CvDbu_GetTS(CvDbu_FindVisibleEquivalent(keyword)) : nullptr;
    return node ? CvDb_RecursiveFindTS(&tree, tree.GetRootItem(), reinterpret_cast<uintptr_t>(node)) : nullptr;
}

// A value shows as the last of a chain of first children (the list item or parameter items above it).
HTREEITEM ValueItem(CTreeCtrl &tree, HTREEITEM item) {
    for (HTREEITEM child = item ? tree.GetChildItem(item) : nullptr; child; child = tree.GetChildItem(item))
        item = child;
    return item;
}

} // namespace

void GrowNewButtonText(CCorvaneDoc *doc, std::u16string &text, char16_t ch, const char16_t *str) {
    if (!doc)
        return;
    CTabView *tap = doc->m_pTabView;
    if (!str && ch == kEscape) {
        // Escape names nothing: a tab still being named is dropped.
        if (tap && tap->m_bGrowingTab)
            tap->AbandonNewTab();
        return;
    }
    if (str)
        text += str;
    else
        text += ch;

    if (tap && tap->m_bGrowingTab) {
        tap->ValidateNewButton(0, 1, 0);
        return;
    }
    if (tap && tap->m_bGrowingButton)
        if (CTagButton *button = tap->GetButton(tap->m_nGrowButton))
            button->SetCaption(text.c_str());
}

void LookUpStatKeywords(CCorvaneDoc *doc, CTreeCtrl *metadataTree) {
    if (!doc)
        return;
    CvMarkup_FreeKwAllocList(&doc->m_PathWords);
    if (!metadataTree || !metadataTree->GetRootItem())
        return;
    if (HTREEITEM segments = StatItem(*metadataTree, "pathsegment", doc->m_nPathSegmentKeyword)) {
        for (HTREEITEM segment = metadataTree->GetChildItem(segments); segment;
             segment = metadataTree->GetNextSiblingItem(segment)) {
            AddItemTextToWordList(metadataTree, ValueItem(*metadataTree, segment), doc, 0);
        }
    }
    if (HTREEITEM title = StatItem(*metadataTree, "filetitle", doc->m_nFileTitleKeyword))
        if (HTREEITEM value = ValueItem(*metadataTree, title); value != title)
            AddItemTextToWordList(metadataTree, value, doc, 1);
}

void AddItemTextToWordList(CTreeCtrl *tree, HTREEITEM item, CCorvaneDoc *doc, int force) {
    if (!tree || !item || !doc)
        return;
    const std::u16string text = tree->GetItemText(item);
    if (text.empty() || (!force && text.size() < kShortestWord))
        return;
    const std::string utf8 = cvplat::Utf16ToUtf8(text);
    auto *copy = static_cast<char *>(CvMarkup_CallocN(utf8.size() + 1, 1, "mpst"));
    std::memcpy(copy, utf8.data(), utf8.size());
    CvMarkup_ModifyKwList(&doc->m_PathWords, reinterpret_cast<uintptr_t>(copy), kPathWordKind, CV_KW_APPEND, "mpsl");
    if (doc->m_nTagBagAutoShatter & 1)
        AddNameWords(utf8.c_str(), &doc->m_PathWords, kShatteredWordKind);
}
