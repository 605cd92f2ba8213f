// The keyword operation engine: every change of a keyword, a vocabulary or the TagSet tree is an item of
// the undo list, recorded and performed in mode 1, undone in mode 2 and redone in mode 3. This file holds
// the engine and the operations on one keyword (quick delete, version step, node fields, string
// properties, renaming, node type and TAP role, chart lists); the tree operations are in
// corvanedoc_tree_ops.cpp. GUI thread only; each store call takes the store lock for its own run.
#include "document/corvanedoc.h"

#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvplatform/file_replace.h"
#include "cvplatform/messages.h"
#include "cvplatform/utf.h"
#include "cvstore/images.h"
#include "cvstore/keyword_edits.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_paths.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/keywords_from_text.h"
#include "cvstore/param_model.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/undo.h"
#include "document/corvanedoc_internal.h"
#include "document/keyword_ops_internal.h"
#include "metadata/meta_data_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/desk_debug_log.h"
#include "tagtrees/tag_tree_view.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

using namespace cvkeyops;

namespace {

// ApplyKeywordChange tests these codes one after another and the first match takes the item, so a
// new code must differ from all of them, from the field codes listed in FieldOf and from the
// string codes 120 to 125.
constexpr int kQuickDelete = 98;
constexpr int kVersionStep = 99;
constexpr int kParamString = 109;
constexpr int kParamType = 103;
constexpr int kChartShow = 114;
constexpr int kChartRemove = 115;
constexpr int kRename = 130;
constexpr int kNodeType = 131;
constexpr int kTapRole = 132;
// Keywords hold at most 63 characters.
constexpr std::uint32_t kKeywordChars = 64;

// For these kinds CvDbE_ProcessUndooletItem does the recording as well as the undo and redo, so
// RecordItem is not called for them. A recording is routed by the operation the caller passes, a
// replay by the item_kind found in the list.
bool IsStoreOperation(int code) {
    switch (code) {
    case CV_UNDO_DELETE_KEYWORD:
    case CV_UNDO_HIDE_KEYWORD:
    case CV_UNDO_MIGRATE_SUBTREE:
    case CV_UNDO_EQUATE:
    case CV_UNDO_CLONE_NODE:
    case CV_UNDO_OWNED_MODULE:
    case CV_UNDO_MAKE_POINTER_KEYWORD:
    case CV_UNDO_TAKE_OWNERSHIP:
    case CV_UNDO_SPLIT_EQUIVALENCE:
    case CV_UNDO_LOAD_NAMESPACE:
        return true;
    default:
        return false;
    }
}

// The property of operations 120 to 125.
const char *StringProperty(int code) {
    // The order is the code minus 120: 120 gives friendly_name, 122 gives tool_tip and 125 gives
    // recommended_translation. Reordering the names would make existing codes change another
    // property.
    static const char *const kNames[] = {"friendly_name", "help_string",  "tool_tip",
                                         "TAP_prompt",    "synonym_list", "recommended_translation"};
    // The null result for a code outside the range also serves as the test whether an operation is
    // a string operation at all.
    return code >= 120 && code <= 125 ? kNames[code - 120] : nullptr;
}

// ---- node record fields (101 to 113, 131, 132) ----

enum class Width { None, Byte, Word, Wide };

// Points into the node record itself, with only the pointer that matches width set. It is valid no
// longer than the node, so it is built anew for each operation and never stored in an item.
struct Field {
    Width width = Width::None;
    std::uint8_t *byte = nullptr;
    std::uint32_t *word = nullptr;
    std::uint64_t *wide = nullptr;
};

// Maps an operation code to the place in the node that it changes. Width::None means that the code
// is no field operation, and ApplyKeywordChange uses that as its test; a new field code therefore
// needs only a case here.
Field FieldOf(perTreenode *node, int code) {
    auto byte = [](std::uint8_t &b) { return Field{Width::Byte, &b, nullptr, nullptr}; };
    auto word = [](std::uint32_t &w) { return Field{Width::Word, nullptr, &w, nullptr}; };
    // Signed words go through an unsigned pointer of the same size, which the language allows. The
    // bits are kept: -1 is read as 0xffffffff and written back as -1.
    auto sword = [](std::int32_t &w) {
        return Field{Width::Word, nullptr, reinterpret_cast<std::uint32_t *>(&w), nullptr};
    };
    switch (code) {
    case 101:
        return byte(node->data_type);
    case 102:
        return byte(node->initial_data_type);
    case 103:
        return byte(node->param_type);
    case 104:
        return byte(node->initial_param_type);
    case 105:
        return byte(node->compartment);
    case 106:
        return byte(node->bag_type);
    case 107:
        return sword(node->code2);
    case 108:
        return sword(node->code);
    case 110:
        return word(node->node_flags);
    case 111:
        return Field{Width::Wide, nullptr, nullptr, &node->node_flags2};
    case 112:
        return word(node->display_flags);
    case 113:
        return word(node->change_flags);
    case kNodeType:
        return byte(node->node_type);
    case kTapRole:
        return byte(node->initial_node_type);
    default:
        return {};
    }
}

// 8-bit codes sign-extended, 32-bit words with a zero high word, the 64-bit word whole.
std::uint64_t ReadField(const Field &f) {
    switch (f.width) {
    case Width::Byte:
        // A byte 0xff becomes 0xffffffffffffffff in the item. WriteField keeps only the low eight
        // bits, so the round trip gives 0xff again.
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int8_t>(*f.byte)));
    case Width::Word:
        return *f.word;
    case Width::Wide:
        return *f.wide;
    default:
        return 0;
    }
}

// Takes the low bits that fit the field and drops the rest, so the caller may pass a sign-extended
// value. With Width::None nothing is written.
void WriteField(const Field &f, std::uint64_t value) {
    switch (f.width) {
    case Width::Byte:
        *f.byte = static_cast<std::uint8_t>(value & 0xff);
        break;
    case Width::Word:
        *f.word = static_cast<std::uint32_t>(value & 0xffffffffu);
        break;
    case Width::Wide:
        *f.wide = value;
        break;
    default:
        break;
    }
}

// Recording and redo both write details, undo writes text. Changing data_type from 5 to 7 leaves
// text 5 and details 7. The old value has to be read before the write, because the field is the
// only place that holds it.
void FieldOperation(CV_UNDO_ITEM_T *item, perTreenode *node, int mode) {
    const Field field = FieldOf(node, item->item_kind);
    if (mode == kRecord)
        item->text = ReadField(field);
    WriteField(field, mode == kUndo ? item->text : item->details);
    // Runs after the write, so param_type is already the value just set. When recording or
    // undoing, a resulting 0 skips the call; a redo makes it in either case. The item's word is
    // the variant given at recording, so a replay decides by the same variant.
    if (item->item_kind == kParamType && item->word == 2 && (mode == kRedo || node->param_type != 0))
        CvDbE_ParamizeKeyword(node->keyword, 0, 0);
}

// Keeps null apart from an empty text: null stays null, while an empty text gets a block of its
// own holding just the terminator.
char *CopyOrNull(const char *text, const char *tag) {
    return text ? TaggedCopy8(text, tag) : nullptr;
}

// Item and node never share a block. Recording copies the old and the new text into the item, and
// each run gives the node another fresh copy. The node's block can then be freed on the next run
// without touching what the item needs for later replays.
void ParamStringOperation(CV_UNDO_ITEM_T *item, perTreenode *node, int mode) {
    if (mode == kRecord) {
        item->text = AsWord(CopyOrNull(node->node_name, "sus1"));
        // The item keeps a copy of its own: the caller may free its text at once.
        item->details = AsWord(CopyOrNull(AsPointer<const char>(item->details), "sus1"));
    }
    // CvMarkup_Free wants the address of a void pointer, hence the local variable. The old name is
    // already copied into the item at this point when recording, so it may go.
    void *old = node->node_name;
    if (old)
        CvMarkup_Free(&old);
    node->node_name = CopyOrNull(AsPointer<const char>(mode == kUndo ? item->text : item->details), "sus1");
}

// UTF-16 to a UTF-8 block the item owns.
char *OwnedUtf8(const char16_t *text, const char *tag) {
    return text ? TaggedCopy8(cvplat::Utf16ToUtf8(text), tag) : nullptr;
}

// On recording, details arrives as the caller's UTF-16 text and the second value as the caller's
// language code. Both are replaced by copies the item owns, and the old text is fetched before the
// store changes it. Replays then work from the item alone.
void StringOperation(CV_UNDO_ITEM_T *item, perTreenode *node, int mode) {
    const char *property = StringProperty(item->item_kind);
    if (mode == kRecord) {
        const char *language = AsPointer<const char>(SecondValue(item));
        char16_t *old = CvDbE_GetFriendlyString(node->keyword, language, 1, "ofn2", nullptr, 0, property);
        item->text = AsWord(OwnedUtf8(old, "ulov"));
        if (old) {
            void *p = old;
            CvMarkup_Free(&p);
        }
        SetSecondValue(item, AsWord(CopyOrNull(language, "ulov")));
        item->details = AsWord(OwnedUtf8(AsPointer<const char16_t>(item->details), "ulov"));
    }
    const char *language = AsPointer<const char>(SecondValue(item));
    // Tested only after the caller's pointers have been replaced, so an item without a language
    // holds nothing that belongs to the caller. The property stays unchanged in each mode.
    if (!language)
        return;
    const char *oldText = AsPointer<const char>(item->text);
    const char *newText = AsPointer<const char>(item->details);
    if (mode == kRecord) {
        std::int32_t before = 0, after = 0;
        // A null text passes 1 in the argument after the property, an existing text passes 0, even
        // when it is empty. The two states the store reports are kept in the item, because undo
        // has to hand the earlier one back.
        CvDb_ChangeFriendlyStringA(node, newText, language, 0, 0, property, newText ? 0 : 1, &before, &after, nullptr);
        item->state_before = static_cast<std::uint32_t>(before);
        item->state_after = static_cast<std::uint32_t>(after);
    } else if (mode == kUndo) {
        // Given the language entry's address, the store takes the state passed in back as the entry's
        // review bits.
        std::int32_t before = static_cast<std::int32_t>(item->state_before);
        std::int32_t after = 0;
        // Needed for its address; the value the store may leave in it is not used.
        std::uint32_t entry = 0;
        CvDb_ChangeFriendlyStringA(node, oldText, language, 0, 0, property, oldText ? 0 : 1, &before, &after, &entry);
    } else {
        CvDb_ChangeFriendlyStringA(node, newText, language, 0, 0, property, newText ? 0 : 1, nullptr, nullptr, nullptr);
    }
}

// The parent is looked up at each run and not kept in the item. The old name is copied before the
// change, and undo gives exactly that name back, without passing it through CvMarkup_KeywordizeW
// again.
void RenameOperation(CV_UNDO_ITEM_T *item, perTreenode *node, int mode) {
    const std::uint32_t keyword = node->keyword;
    const std::uint32_t parent = CvDbu_GetParentKW(keyword);
    if (mode == kRecord) {
        const char *name = CvDbE_GetKeywordName(keyword);
        item->text = AsWord(CopyOrNull(name, "inv1"));
        char keywordName[kKeywordChars] = {};
        const char16_t *wanted = AsPointer<const char16_t>(item->details);
        // The limit of 63 leaves the last of the 64 zeroed bytes as terminator. A null wish is
        // treated as an empty text. The item keeps the resulting keyword name and not the caller's
        // text, so a redo sets the same name as the first run.
        CvMarkup_KeywordizeW(keywordName, wanted ? wanted : u"", kKeywordChars - 1, 0, 0);
        item->details = AsWord(TaggedCopy8(keywordName, "inv2"));
    }
    const char *name = AsPointer<const char>(mode == kUndo ? item->text : item->details);
    if (name)
        CvDbE_ChangeKeywordNameA(keyword, parent, name);
}

// ---- quick delete (98) ----

CV_UNDO_DETAILS_T *FilePair(const CV_UNDO_ITEM_T *item) {
    // Gives the record only if it has the expected type and an original path; otherwise null, and
    // the quick delete item then does nothing.
    CV_UNDO_DETAILS_T *pair = Details(item);
    return pair && pair->detail_type == CV_UNDO_DETAILS_TWO_THEN_THREE && pair->texts[0] ? pair : nullptr;
}

void RemoveFromThumbstrip(CCorvaneDoc *doc, const std::u16string &path) {
    CThumbsListCtrl *strip = doc->m_pThumbsList;
    if (!strip)
        return;
    // The lookup gives the item's data but removal needs its index, so the strip is searched for
    // the same pointer. The loop must end after the removal, since count and the following indexes
    // no longer fit.
    if (CThumbItemData *data = strip->FindItemByPath(path)) {
        for (int index = 0, count = strip->GetFileCount(); index < count; ++index) {
            if (strip->GetThumbItem(index) == data) {
                strip->RemoveItem(index);
                break;
            }
        }
    }
}

// Renames first and touches the other places only when that succeeded. The hidden path is stored
// in texts[1], which tells ShowFileAgain that there is something to bring back.
void HideFile(CCorvaneDoc *doc, CV_UNDO_DETAILS_T *pair) {
    const std::filesystem::path file(pair->texts[0]);
    // The file stays in its folder: /a/b.jpg becomes /a/.b.jpg.hid.
    const std::filesystem::path hidden = file.parent_path() / ("." + file.filename().string() + ".hid");
    // A hidden name that is taken is never replaced; the file then stays where it is, and so do its record
    // and its thumbstrip item, and the item has nothing to take back.
    if (const int error = cvplat::RenameFile(file, hidden, false); error != 0) {
        CVGUI_DEBUG(1) << "Quick delete could not hide " << file.string() << ": error " << error << std::endl;
        return;
    }
    // A redo finds the hidden name of the earlier run here, and it is freed before the new one
    // takes its place.
    void *old = pair->texts[1];
    if (old)
        CvMarkup_Free(&old);
    pair->texts[1] = TaggedCopy8(hidden.string(), "coN7");
    // The thumbstrip and the image record are looked up under the original path, not under the
    // hidden one.
    const std::u16string path = cvplat::Utf8ToUtf16(file.string());
    RemoveFromThumbstrip(doc, path);
    if (const std::uint32_t image = CvDbE_SpecifyImageFilenameU(path.c_str(), u'/', 1))
        CvDbE_RemoveImage(image, nullptr);
}

void ShowFileAgain(CCorvaneDoc *doc, CV_UNDO_DETAILS_T *pair) {
    // No hidden name means that hiding never succeeded, so there is nothing to rename.
    if (!pair->texts[1])
        return;
    const std::filesystem::path file(pair->texts[0]);
    if (const int error = cvplat::RenameFile(pair->texts[1], file, false); error != 0) {
        CVGUI_DEBUG(1) << "Undo of a quick delete could not bring back " << file.string() << ": error " << error
                       << std::endl;
    }
    std::error_code ec;
    // The file on disk decides, not the result of the rename: whenever something exists under the
    // original name, it is announced to the thumbstrip. The error_code form keeps a failing check
    // from throwing.
    if (!std::filesystem::exists(file, ec))
        return;
    auto arrival = std::make_unique<ArrivalRecord>();
    arrival->m_timeZone = doc->m_nLocalTimeZone.load();
    arrival->m_path = cvplat::Utf8ToUtf16(file.string());
    // The window may be gone, in which case the file is back but no arrival is posted. Otherwise
    // ownership of the record moves to PostPayload.
    if (HWND strip = doc->m_hThumbsListWindow.load())
        cvplat::PostPayload(strip, WM_THUMB_FILE_ARRIVED, std::move(arrival));
}

// ---- chart lists (114, 115) ----

void ChartOperation(CCorvaneDoc *doc, const CV_UNDO_ITEM_T *item, perTreenode *node, int mode) {
    // Without a chart view the item stays in the undo list but has no effect.
    CMetaDataView *chart = doc->m_pMetaDataView;
    if (!chart)
        return;
    const bool show = item->item_kind == kChartShow ? mode == kRedo : mode == kUndo;
    if (show)
        chart->ShowTagInChart(reinterpret_cast<LPARAM>(node));
    else
        chart->RemoveTagFromList(node, static_cast<int>(item->details));
}

// Hands the whole step to the store, including the list and the position. Before a delete or hide
// is redone, the keyword's items below its entry in the all-tags tree are cleared, while the node
// still leads to that entry.
void PassToStore(CCorvaneDoc *doc, int *position, int mode, std::uint32_t keyword, std::uint64_t newValue,
                 std::uint64_t secondValue, int operation, int variant) {
    CV_KWLIST_STRUCT_T *list = &doc->m_UndoList.list;
    if (mode == kRedo && position && *position >= 0 && *position < list->count) {
        // The list stores item pointers as integers. ApplyKeywordChange has already checked that
        // the entry is a CV_UNDO_ITEM, which is what makes this cast valid.
        const auto *item = reinterpret_cast<const CV_UNDO_ITEM_T *>(list->keys[*position]);
        if ((item->item_kind == CV_UNDO_DELETE_KEYWORD || item->item_kind == CV_UNDO_HIDE_KEYWORD) && item->path &&
            doc->m_pTagTreeView) {
            std::uint32_t k = item->keyword;
            FindAgain(doc, item->path, &k);
            if (perTreenode *node = CvDbu_GetTS(k); node && node->all_tags_item) {
                CTreeCtrl *allTags = &doc->m_pTagTreeView->m_tree;
                CvDbu_ClearSubTree(allTags, node->all_tags_item, 3, 0, 1, allTags, nullptr);
            }
        }
    }
    // The second value travels as two signed halves, low one first: 0x0000000200000005 arrives as
    // 5 and 2.
    CvDbE_ProcessUndooletItem(position, mode, keyword, newValue, static_cast<std::int32_t>(secondValue & 0xffffffffu),
                              static_cast<std::int32_t>(secondValue >> 32), operation,
                              static_cast<std::uint32_t>(variant), list, &doc->m_AdditionalUserNames);
}

// Builds the zeroed item and enters it before the operation runs, so text and path start out null.
// The item at first holds the caller's raw values; the operation that follows must replace
// borrowed pointers with copies of its own.
CV_UNDO_ITEM_T *RecordItem(CCorvaneDoc *doc, int *position, std::uint32_t keyword, std::uint64_t newValue,
                           std::uint64_t secondValue, int operation, int variant) {
    CV_KWLIST_STRUCT_T *list = &doc->m_UndoList.list;
    auto *item = static_cast<CV_UNDO_ITEM_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_ITEM_T), "pusr"));
    item->item_kind = operation;
    item->keyword = keyword;
    item->details = newValue;
    SetSecondValue(item, secondValue);
    item->word = variant;
    // A position outside 0 to count means the end of the list. With five items and position 3,
    // items 3 and 4 are discarded, the new item gets position 3 and the caller's position becomes
    // 4.
    int p = *position;
    if (p < 0 || p > list->count)
        p = list->count;
    item->position = p;
    // Recording below the count discards the redo part first.
    if (p < list->count)
        CvDbE_FreeUndoSwathe(p, list);
    CvMarkup_ModifyKwList(list, reinterpret_cast<uintptr_t>(item), CV_UNDO_ITEM, CV_KW_APPEND, "mus2");
    *position = p + 1;
    // The path is taken before the change is made, and replays find the keyword by it. An item for
    // keyword 0 has no path and is replayed without a search.
    if (keyword != 0)
        item->path = KeywordPath(keyword, "frec");
    return item;
}

// The last name of a path /"uri":"/a/b" (or /"/a/b"): "b".
std::string_view LastPathPart(std::string_view path) {
    // Takes off one closing quote only. A path without any slash is returned whole.
    if (!path.empty() && (path.back() == '"' || path.back() == '\''))
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

namespace cvkeyops {

// Null for keyword 0 and for a keyword without a node. The caller owns the block.
char *KeywordPath(std::uint32_t keyword, const char *tag) {
    perTreenode *node = keyword ? CvDbu_GetTS(keyword) : nullptr;
    return node ? CvDb_CreatePath(node, tag, 1) : nullptr;
}

// Looks the keyword up by path and writes its present number to *keyword. On failure the number is
// left as it was and false is returned. A null path counts as found, with the number unchanged.
bool FindAgain(CCorvaneDoc *doc, const char *path, std::uint32_t *keyword) {
    if (!path)
        return true;
    const CV_KWLIST_STRUCT_T &owners = doc->m_AdditionalUserNames;
    // The first additional user name is given as owner, or null when the list is empty.
    const char *owner = owners.count > 0 && owners.keys ? reinterpret_cast<const char *>(owners.keys[0]) : nullptr;
    CV_KWLIST_STRUCT_T found{0, 0, 1, nullptr, nullptr};
    CvDbE_MakePathComponents(0, path, "mBC3", 0, &found, 0, owner, 1, 0);
    // The number has to be read out before the list is freed on the next line.
    const auto first = found.count > 0 ? static_cast<std::uint32_t>(found.keys[0]) : 0;
    CvMarkup_FreeKwList(&found);
    // A destroyed keyword keeps its name and place, but it is gone; and a path whose last part is missing
    // may give a keyword further up, which is another keyword. (The namespace part is not compared: its
    // version moves on as the vocabulary changes.)
    const perTreenode *node = first ? CvDbu_GetTS(first) : nullptr;
    const char *name = first ? CvDbE_GetKeywordName(first) : nullptr;
    // If the path ends in /a/b and only a still exists, the search may give a; its name differs
    // from b, so the result is refused.
    const bool resolved = node && !(node->node_flags & CV_NF_DEAD) && name && LastPathPart(path) == name;
    if (resolved)
        *keyword = first;
    if (!resolved) {
        CVGUI_DEBUG(1) << "Keyword operation skipped: the keyword of " << path << " no longer exists" << std::endl;
    }
    return resolved;
}

// The old path is freed only once a new one exists, so a failed lookup leaves the item with the
// path it had.
void RefreshPath(char **path, std::uint32_t keyword, const char *tag) {
    char *fresh = KeywordPath(keyword, tag);
    if (!fresh)
        return;
    void *old = *path;
    if (old)
        CvMarkup_Free(&old);
    *path = fresh;
}

} // namespace cvkeyops

char *TaggedCopy8(std::string_view text, const char *tag) {
    // The extra byte stays zero from the allocation and ends the text, so views without a
    // terminator of their own can be copied too.
    auto *copy = static_cast<char *>(CvMarkup_CallocN(text.size() + 1, 1, tag));
    std::memcpy(copy, text.data(), text.size());
    return copy;
}

CCorvaneDoc::CvUndoList::~CvUndoList() {
    // The items must go first: the list holds the only pointers to them here.
    CvDbE_FreeUndoSwathe(0, &list);
    CvMarkup_FreeKwList(&list);
}

// Fills in the original path only. The second text stays null until HideFile has renamed the file.
// The result is meant as the newValue of operation 98.
std::uint64_t CCorvaneDoc::MakeQuickDeleteRecord(const std::u16string &path) {
    auto *pair = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "cont"));
    pair->detail_type = CV_UNDO_DETAILS_TWO_THEN_THREE;
    pair->texts[0] = TaggedCopy8(cvplat::Utf16ToUtf8(path), "cont");
    return AsWord(pair);
}

// Recording makes an item from the arguments. Undo and redo use only position and mode and take
// the rest from the item stored there. Except for store and tree operations, which receive the
// position themselves, a replay leaves *position as it is, so the caller has to move it.
void CCorvaneDoc::ApplyKeywordChange(int *position, int mode, std::uint32_t keyword, std::uint64_t newValue,
                                     std::uint64_t secondValue, int operation, int variant) {
    if (!position || mode < kRecord || mode > kRedo)
        return;
    CV_KWLIST_STRUCT_T *list = &m_UndoList.list;
    CV_UNDO_ITEM_T *item = nullptr;
    if (mode == kRecord) {
        if (IsStoreOperation(operation)) {
            PassToStore(this, position, mode, keyword, newValue, secondValue, operation, variant);
            return;
        }
        item = RecordItem(this, position, keyword, newValue, secondValue, operation, variant);
    } else {
        const int p = *position;
        // The entry's type must be checked before its key is taken for an item pointer.
        if (p < 0 || p >= list->count || list->values[p] != CV_UNDO_ITEM)
            return;
        item = reinterpret_cast<CV_UNDO_ITEM_T *>(list->keys[p]);
        if (IsStoreOperation(item->item_kind)) {
            PassToStore(this, position, mode, 0, 0, 0, 0, 0);
            return;
        }
        // Numbers are reused: a keyword that cannot be found by its path is not acted on.
        if (item->keyword != 0 && !FindAgain(this, item->path, &item->keyword))
            return;
    }

    // Tree operations get the first chance at the item; true means it has been dealt with. The
    // number in the item is already the refreshed one by now.
    if (ApplyTreeOperation(this, item, mode, position))
        return;
    perTreenode *node = item->keyword ? CvDbu_GetTS(item->keyword) : nullptr;
    const int code = item->item_kind;
    // Stands before the node test because a quick delete acts on a file and must work without a
    // keyword.
    if (code == kQuickDelete) {
        if (CV_UNDO_DETAILS_T *pair = FilePair(item))
            mode == kUndo ? ShowFileAgain(this, pair) : HideFile(this, pair);
        return;
    }
    if (!node) {
        // The caller's texts are not the item's to free.
        if (mode == kRecord && (code == kParamString || code == kRename || StringProperty(code))) {
            item->details = 0;
            if (StringProperty(code))
                SetSecondValue(item, 0);
        }
        return;
    }
    if (code == kVersionStep) {
        std::int32_t oldVersion = 0, newVersion = 0;
        if (mode == kRecord) {
            std::int32_t marker = static_cast<std::int32_t>(SecondValue(item));
            // Recording passes 0 as last argument and keeps both versions and the marker the store
            // returns. Undo passes 1 and gives that marker back.
            CvDbE_AddingNode(node, 0, &oldVersion, &newVersion, &marker, 0);
            item->text = static_cast<std::uint16_t>(oldVersion);
            item->details = static_cast<std::uint32_t>(newVersion);
            SetSecondValue(item, static_cast<std::uint32_t>(marker));
        } else if (mode == kUndo) {
            std::int32_t marker = static_cast<std::int32_t>(SecondValue(item));
            CvDbE_AddingNode(node, 0, &oldVersion, &newVersion, &marker, 1);
        }
        return;
    }
    if (code == kParamString) {
        ParamStringOperation(item, node, mode);
        return;
    }
    if (FieldOf(node, code).width != Width::None) {
        FieldOperation(item, node, mode);
        return;
    }
    if (code == kChartShow || code == kChartRemove) {
        ChartOperation(this, item, node, mode);
        return;
    }
    if (StringProperty(code)) {
        StringOperation(item, node, mode);
        return;
    }
    if (code == kRename) {
        // Renaming b to c leaves a path ending in c, under which undo finds the keyword; undo then
        // leaves a path ending in b for the next redo.
        RenameOperation(item, node, mode);
        // Replays find the keyword under the name this run left.
        RefreshPath(&item->path, item->keyword, "frec");
    }
}
