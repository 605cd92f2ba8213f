// The keyword behind a new TAP button or tab. A caption whose keyword name exists below the tab reuses
// that keyword (moved below the requested parent, its flags made those of a committed node, each change
// recorded into the open undo group); otherwise a new keyword is made in a vocabulary the user may change
// and shown in the All Tags and TagSet trees. GUI thread only.
#include "tagtrees/tags_for_buttons.h"

#include "controls/confirm_changes_dlg.h"
#include "cvmarkup/compartments.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/active_tree.h"
#include "cvstore/display_paths.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_edits.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/metadata_model.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/param_model.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_drawing.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "cvstore/uri_info.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_tree_ctrl.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tree_items.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Keyword names hold at most 63 characters.
constexpr std::uint32_t kKeywordChars = 64;
// Room for the keyword name of a whole caption. Comparing it with the name made for the short
// buffer shows whether the short one was cut.
constexpr std::uint32_t kLongName = 1024;
// First flag word: a keyword the store found in the files rather than one a vocabulary declares.
constexpr std::uint32_t kDiscovered = 0x100000;
// Second flag word: a TAP node the user committed.
constexpr std::uint64_t kCommittedNode = 0x40000;
constexpr int kChoiceParam = 12;
// Operations for ApplyKeywordChange. The first takes a prepared undo record, while the other two
// take the complete new value of a flag word, so callers must merge in the bits they want to keep.
constexpr int kMoveKeyword = 303, kFirstFlags = 110, kSecondFlags = 111;

// What the helpers share during one call. It refers to the document without owning it and must not
// outlive it.
struct Context {
    CCorvaneDoc &doc;
    // Either tree is null while its view does not exist, so code that draws or inserts has to test
    // for that first.
    CTreeCtrl *allTags;
    CTreeCtrl *tagSet;
    ModerationLanguages languages;
    std::string ui;
};

// Whether the vocabulary of the keyword is another owner's.
bool IsOthers(CCorvaneDoc &doc, std::uint32_t keyword) {
    // A keyword without a URI does not count as another owner's. A negative answer from the
    // ownership test means that none of the user's names matches.
    const char *uri = CvDbu_GetURI(keyword);
    return uri && CvMarkup_IsUserOwned(uri, &doc.m_AdditionalUserNames) < 0;
}

void RedrawAllTags(Context &c, perTreenode *node) {
    // Does nothing without the tree, the node or its item, so callers can pass the result of a
    // failed lookup.
    if (!c.allTags || !node || !node->all_tags_item)
        return;
    std::int32_t reserved = 0, busy = 0;
    CvDbT_DrawTree(0, nullptr, c.allTags, node->all_tags_item, TVI_FIRST, node, node->keyword, CV_TREE_ALL_TAGS, 0, 1,
                   nullptr, 1, nullptr, &c.doc.m_AdditionalUserNames, &reserved, &busy, c.ui.c_str(),
                   &c.languages.list);
}

// Takes over a buffer allocated by the store: the text is copied and the buffer freed, so the
// caller must not touch the pointer again. Null gives an empty string.
std::u16string TakeText(char16_t *text) {
    std::u16string out = text ? text : u"";
    if (text) {
        void *p = text;
        CvMarkup_Free(&p);
    }
    return out;
}

// A keyword name below the tab that no keyword has yet, from the cut name on by the increment rule.
std::string FreeNumberedName(const char *name, std::uint32_t tab) {
    // The zeroed buffer takes at most 63 characters, so the name stays terminated however long the
    // input is.
    char candidate[kKeywordChars] = {};
    std::memcpy(candidate, name, std::min(std::strlen(name), sizeof candidate - 1));
    // The candidate is incremented in place for as long as the tab's namespace already has it. The
    // bound keeps the search finite.
    for (int i = 0; i < 10000 && CvDbE_LookUpKeyword(candidate, tab, CV_LOOKUP_SAME_NAMESPACE, 0, 0) != 0; ++i)
        CvMarkup_IncrementKeywordName(candidate, candidate, static_cast<std::int32_t>(kKeywordChars - 1));
    return candidate;
}

perTreenode *MadeNode(CTreeCtrl *tree, HTREEITEM item) {
    // A null item means that no node was made, and the callers test for the null result.
    return item ? TreeNodeOf(tree->GetItemData(item)) : nullptr;
}

// Makes the keyword either through the All Tags tree or directly in the TagSet tree, then gives it
// the caption as its friendly name. Returns 0 when there is no place for it or no node came out.
std::uint32_t MakeKeyword(Context &c, const char16_t *caption, const std::u16string &name, perTreenode *parent,
                          perTreenode *tabNode, int nodeType, HTREEITEM anchorItem, HTREEITEM insertionPoint) {
    CCorvaneDoc &doc = c.doc;
    const int type = nodeType == 0 ? CV_NT_BUTTON : nodeType;
    // The place in the TagSet tree is the anchor item if one is given, otherwise the parent's own
    // item. It is null when the parent is not shown there.
    HTREEITEM below = anchorItem ? anchorItem : parent->active_tree_item;
    perTreenode *place = parent;
    bool inAllTags = false;
    // All three conditions are needed for the detour through the user's own module: a tab or
    // button type, a parent that is not of the choice kind, and a tab in another owner's
    // vocabulary.
    if (CvIsTabOrButtonKind(static_cast<std::uint32_t>(type)) && parent->param_type != kChoiceParam &&
        IsOthers(doc, tabNode->keyword)) {
        // Another owner's vocabulary: the keyword goes into the user's module of it.
        const std::uint32_t module = CvDbE_GetOwnedModule(parent->keyword, &doc.m_AdditionalUserNames, 0, c.ui.c_str());
        // The node used is the module's visible equivalent. Without one nothing has been created
        // yet, and the function gives up with 0.
        perTreenode *owned = CvDbE_GetVisibleEquivalentTS(CvDbu_GetTS(module));
        if (!owned)
            return 0;
        place = owned;
        // A module made just now has no All Tags item until its owner's subtree is drawn again.
        RedrawAllTags(c, parent);
        RedrawAllTags(c, place);
        inAllTags = true;
    } else {
        RedrawAllTags(c, parent);
        // The TagSet tree is used only when it exists and has an item to insert below. Otherwise
        // the node is made in the All Tags tree.
        inAllTags = !below || !c.tagSet;
    }
    // A copy of its own, because the store call takes a writable buffer.
    std::u16string wanted = name;
    char user[65] = {};
    CvMarkup_GetUsernameI(&doc.m_AdditionalUserNames, 0, user, sizeof user);
    perTreenode *node = nullptr;
    if (inAllTags) {
        if (!c.allTags || !place->all_tags_item)
            return 0;
        HTREEITEM item = CvDb_MakeNewNode(c.allTags, place->all_tags_item, 0, place->keyword, wanted.data(), nullptr,
                                          type, CV_TREE_ALL_TAGS, c.allTags, c.tagSet, doc.m_bNonZeroSkill, TVI_LAST,
                                          c.ui.c_str(), &doc.m_AdditionalUserNames, &doc.m_UndoList.list,
                                          &doc.m_nUndoPosition, user, &c.languages.list);
        node = MadeNode(c.allTags, item);
    } else {
        HTREEITEM item = CvDb_MakeNewNode(
            c.tagSet, below, 0, parent->keyword, wanted.data(), nullptr, type, CV_TREE_ACTIVE, c.allTags, c.tagSet,
            doc.m_bNonZeroSkill, insertionPoint ? insertionPoint : TVI_LAST, c.ui.c_str(), &doc.m_AdditionalUserNames,
            &doc.m_UndoList.list, &doc.m_nUndoPosition, user, &c.languages.list);
        node = MadeNode(c.tagSet, item);
        // The TagSet view is told which item is newest, and only when an item was really made.
        if (doc.m_pActiveTreeView && item)
            doc.m_pActiveTreeView->m_hNewestItem = item;
    }
    if (!node)
        return 0;
    // A node made through the All Tags tree has no TagSet item yet, so it is added below the
    // parent here. One that already has an item is left alone, as it would otherwise appear twice.
    if (parent->active_tree_item && c.tagSet && !node->active_tree_item)
        CvDbE_PutTsInActiveTree(node, parent->active_tree_item, TVI_LAST, c.tagSet, c.allTags, 1, 1, 0,
                                &doc.m_AdditionalUserNames, node->node_type, nullptr, c.ui.c_str(), 0);
    // The friendly name is set from the caption as typed, because the keyword may have been made
    // from a numbered name instead.
    CvDb_ChangeFriendlyStringW(node, caption, c.ui.c_str(), 0, 0, "friendly_name", 0, nullptr, nullptr, nullptr);
    return node->keyword;
}

// The question whether the link of the keyword to the visible node elsewhere is to be broken.
bool AskToBreakLink(Context &c, const char16_t *caption, const std::u16string &decoded, perTreenode *visible) {
    const std::string ui = c.ui;
    const std::u16string visibleName =
        TakeText(CvDbE_GetFriendlyName(visible->keyword, ui.c_str(), 0, "upfn", nullptr, 0));
    const char *keywordName = CvDbE_GetKeywordName(visible->keyword);
    const std::u16string visibleKeyword = cvplat::Utf8ToUtf16(keywordName ? keywordName : "");
    CV_KWLIST_STRUCT_T path{0, 0, 1, nullptr, nullptr};
    // Collects the path to the visible node and joins it with slashes into one text. The list is
    // freed once the text is built, and TakeText frees the text buffer.
    CvDbE_MakeTagPath(visible, &path);
    char16_t *nice = nullptr;
    CvDb_MakeNicePath(&path, &nice, '/', c.doc.m_Languages[LANG_BUTTON].utf8);
    CvMarkup_FreeKwList(&path);
    const std::u16string where = TakeText(nice);
    const char *const parts[] = {
        "Messages/Errors/Cannot Create Tag/Part1 as help/The requested button named",
        "Messages/Errors/Cannot Create Tag/Part2 as help/(xml keyword name",
        "Messages/Errors/Cannot Create Tag/Part3 as help/)\n is linked to a visible button",
        "Messages/Errors/Cannot Create Tag/Part4 as help/(keyword name",
        "Messages/Errors/Cannot Create Tag/Part5 as help/)\n",
        "Messages/Errors/Cannot Create Tag/Part6 as help/which already exists at",
        "Messages/Errors/Cannot Create Tag/Part7 as help/.\n Do you want to break the link and show it here "
        "independently now too?",
    };
    // Fixed phrases and values in reading order. The loop below puts one blank between neighbours,
    // and none before the first.
    const std::u16string fields[] = {cvtext::Help(parts[0]),
                                     caption,
                                     cvtext::Help(parts[1]),
                                     decoded,
                                     cvtext::Help(parts[2]),
                                     visibleName,
                                     cvtext::Help(parts[3]),
                                     visibleKeyword,
                                     cvtext::Help(parts[4]),
                                     cvtext::Help(parts[5]),
                                     where,
                                     cvtext::Help(parts[6])};
    std::u16string question;
    for (const std::u16string &field : fields)
        question += (question.empty() ? u"" : u" ") + field;
    CConfirmChangesDlg dialog(c.doc.GetMainFrame());
    dialog.m_strTitle = cvtext::Label("Messages/Errors/Cannot Create Tag/Title/The Tag Already Exists");
    dialog.m_strQuestion = question;
    dialog.m_bHideCheckBox = TRUE;
    // Closing the dialog in any way other than OK leaves the link as it is.
    return dialog.DoModal() == IDOK;
}

// Returns 0 for a parent without children. The step limit and the test for a self-linked sibling
// make sure the walk ends even on a damaged chain.
std::uint32_t LastChild(std::uint32_t parent) {
    std::uint32_t last = 0;
    for (std::uint32_t c = CvDbu_LookupKeywordChilds(parent), steps = 0; c != 0 && steps < 100000;
         c = CvDbu_LookupKeywordSibling(c), ++steps) {
        last = c;
        if (CvDbu_LookupKeywordSibling(c) == c)
            break;
    }
    return last;
}

// Moves, commits, unlinks and shows the existing keyword as far as each is needed, and returns it
// in every case, even when the user declines to break a link.
std::uint32_t ReuseKeyword(Context &c, const char16_t *caption, const std::u16string &decoded, perTreenode *parent,
                           perTreenode *existing, int *status) {
    CCorvaneDoc &doc = c.doc;
    if (status)
        *status = kTagReused;
    // Looked up before any change. It may be the keyword itself, another node that stands for it,
    // or null.
    perTreenode *visible = CvDbE_GetVisibleEquivalentTS(existing);
    const std::uint32_t k = existing->keyword;
    if (CvDbu_GetParentKW(k) != parent->keyword) {
        if (c.allTags && parent->all_tags_item)
            CvDbu_ClearSubTree(c.allTags, parent->all_tags_item, 3, 1, 1, c.allTags, nullptr);
        // The keyword moves only within its own vocabulary. With a different root it stays under
        // its old parent.
        if (existing->root == parent->root) {
            // The move is an item of the open group, so that Undo puts the keyword back.
            auto *move = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "cont"));
            move->detail_type = CV_UNDO_DETAILS_FIVE_TEXTS;
            move->parent = parent->keyword;
            // Read before the move is applied, so this is the last child the new parent had
            // without the moved keyword.
            move->root = LastChild(parent->keyword);
            doc.ApplyKeywordChange(&doc.m_nUndoPosition, 1, k, reinterpret_cast<uintptr_t>(move), 0, kMoveKeyword, 0);
            RedrawAllTags(c, existing);
        }
    }
    if (existing->node_flags & kDiscovered) {
        // Clears the discovered bit and keeps the rest: 0x100041 becomes 0x41. The committed bit
        // sits in the other flag word, so it takes a second change, and both land in the open undo
        // group.
        doc.ApplyKeywordChange(&doc.m_nUndoPosition, 1, k, existing->node_flags & ~kDiscovered, 0, kFirstFlags, 0);
        doc.ApplyKeywordChange(&doc.m_nUndoPosition, 1, k, existing->node_flags2 | kCommittedNode, 0, kSecondFlags, 0);
    }
    // A different visible node means that this keyword is only linked to it, so showing it here as
    // well needs the user's consent.
    if (visible && visible != existing) {
        if (AskToBreakLink(c, caption, decoded, visible)) {
            const char *owner = doc.m_AdditionalUserNames.count > 0
                                    ? reinterpret_cast<const char *>(doc.m_AdditionalUserNames.keys[0])
                                    : nullptr;
            CvDbE_BreakLinks(existing, owner);
            char user[65] = {};
            CvMarkup_GetUsernameI(&doc.m_AdditionalUserNames, 0, user, sizeof user);
            // The pointers are worked out again after the links are broken, and before the keyword
            // is put into the TagSet tree.
            CvDbE_ProcessPointers(c.ui.c_str(), owner, user);
            // From here on the keyword counts as its own visible node, which lets the insertion
            // below go ahead. After a refusal it stays linked and gets no TagSet item here.
            visible = existing;
            if (status)
                *status = kTagLinkBroken;
        }
    }
    if (visible == existing && parent->active_tree_item && c.tagSet && !existing->active_tree_item)
        CvDbE_PutTsInActiveTree(existing, parent->active_tree_item, TVI_LAST, c.tagSet, c.allTags, 1, 1, 0,
                                &doc.m_AdditionalUserNames, existing->node_type, nullptr, c.ui.c_str(), 0);
    return k;
}

} // namespace

// Turns the caption into a keyword name, looks it up in the tab's namespace, and then reuses the
// match or makes a new keyword. Returns the keyword, or 0 if none could be made.
std::uint32_t CreateTagForButton(CCorvaneDoc *doc, const char16_t *caption, perTreenode *parent, perTreenode *tabNode,
                                 int nodeType, int *status, HTREEITEM anchorItem, HTREEITEM insertionPoint) {
    if (!doc || !caption || !parent)
        return 0;
    // Without a tab, the parent's own vocabulary decides where names are looked up.
    if (!tabNode)
        tabNode = parent;
    Context c{*doc, doc->m_pTagTreeView ? &doc->m_pTagTreeView->m_tree : nullptr,
              doc->m_pActiveTreeView ? &doc->m_pActiveTreeView->m_TreeCtrl : nullptr, ModerationLanguages(*doc),
              doc->GetInterfaceLanguage()};

    char name[kKeywordChars] = {};
    CvMarkup_KeywordizeW(name, caption, kKeywordChars - 1, 0, 0);
    // The same conversion with a far larger limit. A caption whose name has 70 characters gives 63
    // in the first buffer and 70 in this one, so the two differ and the name counts as cut.
    char whole[kLongName] = {};
    CvMarkup_KeywordizeW(whole, caption, kLongName - 1, 0, 0);
    const bool cut = std::strcmp(name, whole) != 0;
    char16_t *decodedText = nullptr;
    CvMarkup_DeEscapeTextW(0, &decodedText, name, static_cast<std::int32_t>(kKeywordChars), "tkwn");
    const std::u16string decoded = TakeText(decodedText);

    const std::uint32_t found = CvDbE_LookUpKeyword(name, tabNode->keyword, CV_LOOKUP_SAME_NAMESPACE, 0, 0);
    perTreenode *existing = found ? CvDbu_GetTS(found) : nullptr;
    // A name cut to fit names the keyword only when its friendly name is the whole caption.
    if (existing && cut &&
        TakeText(CvDbE_GetFriendlyName(found, c.ui.c_str(), 0, "tkwn", nullptr, 0)) != std::u16string(caption))
        existing = nullptr;
    // A match that was only discovered and lies in another owner's vocabulary is not reused,
    // because reusing it would change flags there.
    const bool makeNew = !existing || ((existing->node_flags & kDiscovered) && IsOthers(*doc, existing->keyword));
    std::uint32_t result = 0;
    if (makeNew) {
        // A numbered name is needed only when the plain one is already taken: by a match that may
        // not be reused, or by one that shares merely the cut name. In other cases the caption
        // itself is passed on.
        const std::u16string newName =
            existing || (found && cut) ? cvplat::Utf8ToUtf16(FreeNumberedName(name, tabNode->keyword)) : caption;
        result = MakeKeyword(c, caption, newName, parent, tabNode, nodeType, anchorItem, insertionPoint);
    } else {
        // Only this path writes the status. When a new keyword is made, the caller's value stays
        // as it was.
        result = ReuseKeyword(c, caption, decoded, parent, existing, status);
    }
    // Runs for failures too: with a result of 0 the redraw stops at its own checks if there is no
    // node or item.
    RedrawAllTags(c, CvDbu_GetTS(result));
    return result;
}
