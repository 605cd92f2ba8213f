// Special parameters: the handler list of one metadata read or packet write, and the handlers' readers
// (ratings merged over eight vocabularies, four-part versions, EXIF user comments, keyword bags of tag
// paths, the own compartment's backup, flash fields, GPS time stamps) and writers.
#include "cvstore/parsed_params.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keywords_from_text.h"
#include "cvstore/list_items.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_values.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/vocabulary_writer.h"
#include "metadata/kept_bytes.h"
#include "metadata/packet_internal.h"
#include "metadata/param_values_internal.h"
#include "reader/xml_reader_state.h"
#include "tables/store_state.h"
#include "vocab/namespace_internal.h"
#include "vocab/vocabulary_writer.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace cvstore {
namespace {

// Set on the keyword records of all eight ratings by CvDbE_InitParsedParams, next to
// CV_DF_SPECIAL_PARAM.
constexpr std::uint32_t kDynamicRating = 0x4000;
// Stands in a tag's node field where a keyword number would be, so a list entry is told from a
// keyword by this one value, and FindTag does not meet it when it searches for a real keyword.
constexpr std::uint32_t kListMarker = 0xFFFFFFFFu;
// The value each list marker carries. It uses only the low three bits: 7 >> 3 is 0, so no language
// keyword is named, and CvDb_WriteUserComment likewise takes item data below 8 as the entry to use
// when no language matches.
constexpr std::uint64_t kDefaultLanguageItem = 7;

// Gives 0 both when the vocabulary has no root and when the name is not in it, and every caller
// treats 0 as "not there". The lookup is the unlocked one, so the caller must already hold the
// store lock.
std::uint32_t Find(const char *name, const char *uri, std::uint32_t compartment) {
    const std::uint32_t root = CvDbs_GetRoot(uri);
    return root ? CvDb_LookUpKeywordUnlocked(name, root, 0, compartment, 1) : 0;
}

// The number at the start of a text, as atof reads it but without the process locale; 0 when none.
double ParseDoubleText(const char *text) {
    // std::from_chars takes neither leading blanks nor a plus sign, so both are removed first: "
    // +4.5 x" gives 4.5.
    std::string_view s(text);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    if (s.starts_with('+'))
        s.remove_prefix(1);
    // from_chars leaves its target untouched when it finds no number or one out of range, so this
    // start value is the result in those cases.
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// The collected lists keep the address of a text in the key. A zero key reads as the empty text,
// so callers can build strings from it without a test.
const char *TextOf(std::uintptr_t key) {
    return key ? reinterpret_cast<const char *>(key) : "";
}

// The insertion mode that a collected value's status code asks for.
std::int32_t InsertionModeOf(std::uintptr_t status) {
    // Only the status codes 4 and 1 are told apart; any other code, 0 included, inserts with mode
    // 0.
    return status == 4 ? 5 : status == 1 ? 1 : 0;
}

// The text is copied and the copy's address becomes the key, with the status code beside it as the
// value. The list owns the copy, so it must be released with CvMarkup_FreeKwAllocList (or
// FreeTexts), not with CvMarkup_FreeKwList as the lists of keyword numbers and item handles are.
void Collect(CV_KWLIST_STRUCT_T &list, std::string_view text, std::uintptr_t status, const char *tag) {
    CvMarkup_ModifyKwList(&list, reinterpret_cast<std::uintptr_t>(CopyText(text, tag)), status, CV_KW_APPEND, tag);
}

void FreeTexts(CV_KWLIST_STRUCT_T &list) {
    CvMarkup_FreeKwAllocList(&list);
    // Starts the list afresh and owned, so that the same handler can collect again after its texts
    // are gone.
    list = CV_KWLIST_STRUCT_T{};
    list.owned = 1;
}

// Copies the texts of the image's tags of keyword k into the collected values.
void CollectTagTexts(CV_SPECIAL_PARAM_T *handler, const CV_TAGS_T *tags, std::uint32_t k, const char *tag) {
    if (!tags || k == 0)
        return;
    // Entry 0 is skipped because index 0 means "no tag" throughout these functions. Odd values are
    // vault references rather than addresses, and must not be read as text; the empty value 0 is
    // left out too.
    for (std::uint32_t e = 1; e < tags->count; ++e)
        if (tags->node[e] == k && tags->value[e] != 0 && !(tags->value[e] & 1))
            Collect(handler->collected, reinterpret_cast<const char *>(static_cast<std::uintptr_t>(tags->value[e])), 0,
                    tag);
}

// Returns the index of the first tag with the keyword, or 0 when there is none or the tag list is
// null. That is why entry 0 cannot be reported as a match.
std::int32_t FindTag(const CV_TAGS_T *tags, std::uint32_t k) {
    for (std::uint32_t e = 1; tags && e < tags->count; ++e)
        if (tags->node[e] == k)
            return static_cast<std::int32_t>(e);
    return 0;
}

// The index is taken from the count after the append, and callers pass it on as the parent of the
// next entries. A parent of 0 places the tag at the top.
std::int32_t AppendTag(CV_TAGS_T *tags, std::uint32_t k, std::uint32_t parent, std::uint64_t value) {
    CvMarkup_AugmentTags(tags, k, parent, value, 0);
    return static_cast<std::int32_t>(tags->count - 1);
}

// The value of a text for keyword k's types, a block of the tag list for texts.
std::uint64_t ValueFor(std::uint32_t k, const std::string &text) {
    const perTreenode *r = Record(k);
    // The types are local copies because CvDbu_MakeParamFromString receives their addresses; the
    // keyword's own record must not change with one value. A keyword without a record is treated
    // as text.
    std::int32_t param_type = r ? r->param_type : static_cast<std::int32_t>(CV_PT_TEXT);
    std::int32_t data_type = r ? r->data_type : 0;
    if (param_type == CV_PT_TEXT || param_type == CV_PT_NONE)
        return reinterpret_cast<std::uintptr_t>(CopyText(text, "spvt"));
    // The conversion is given a writable buffer, so it works on a copy and the caller's text stays
    // as it is.
    std::string copy = text;
    return CvDbu_MakeParamFromString(copy.data(), k, &param_type, &data_type, 0, "spvt", nullptr);
}

// Each output text as one list entry of k below its tag: a list marker, then the value below it.
void AddListValues(CV_TAGS_T *tags, std::uint32_t k, std::int32_t parent, const CV_KWLIST_STRUCT_T &texts) {
    for (std::int32_t i = 0; i < texts.count; ++i) {
        // Each text takes two entries. With the parent at 5 and a count of 6, two texts give
        // marker 6 below 5, value 7 below 6, marker 8 below 5 and value 9 below 8. The value must
        // name its marker as parent, so the marker is appended first.
        const std::int32_t marker =
            AppendTag(tags, kListMarker, static_cast<std::uint32_t>(parent), kDefaultLanguageItem);
        AppendTag(tags, k, static_cast<std::uint32_t>(marker), ValueFor(k, TextOf(texts.keys[i])));
    }
}

// Without an image row: the keyword's path in the tree, and each text as its value.
void InsertTreeValues(CTreeCtrl *tree, std::uint32_t k, const CV_KWLIST_STRUCT_T &texts, std::int32_t *counter,
                      bool in_li) {
    perTreenode *r = Record(k);
    if (!tree || !r)
        return;
    // Makes sure the keyword has its place in the tree; without an item for it there is nothing to
    // hang the values on, and the texts are dropped.
    const HTREEITEM item = CvDb_InsertKwPathIntoMetadata(nullptr, k, tree, 0, 0, 0, 0, 0, 0);
    if (!item)
        return;
    // Stands in when the caller passes no counter, since the insertion below is always handed one.
    std::int32_t own_counter = 0;
    for (std::int32_t i = 0; i < texts.count; ++i) {
        const std::u16string text = cvplat::Utf8ToUtf16(TextOf(texts.keys[i]));
        HTREEITEM parent = item;
        if (in_li) {
            // A value already shown below one of the keyword's list items is not inserted a second
            // time, whichever list item holds it. The check compares the exact label text and is
            // made only in list form.
            bool present = false;
            for (HTREEITEM li = tree->GetChildItem(item); li && !present; li = tree->GetNextSiblingItem(li))
                for (HTREEITEM v = tree->GetChildItem(li); v && !present; v = tree->GetNextSiblingItem(v))
                    present = tree->GetItemText(v) == text;
            if (present)
                continue;
            // A reader state made up just for this call: CvDb_PutInLi is told through it which
            // item the new list item belongs to.
            CV_PARSESTATE_T state{};
            state.item = item;
            parent = CvDb_PutInLi(&state, "x-default", tree, 0);
            if (!parent)
                continue;
        }
        // The value goes below the new list item, or directly below the keyword's item when no
        // list form is asked for. The status code collected with the text chooses the insertion
        // mode.
        std::int32_t flags = 0;
        CvDb_InsertMetadataTreeItem(nullptr, tree, parent, text.c_str(), 0, r, nullptr, nullptr, 0,
                                    InsertionModeOf(texts.values[i]), counter ? counter : &own_counter, 0, "x-default",
                                    &flags, nullptr, 0, 0);
    }
}

// Converts bytes of a code page to UTF-8; bytes that do not decode become U+FFFD.
std::string FromCodePage(const char *code_page, std::string_view bytes) {
    // When iconv does not know the code page the result is empty, which DecodeUserComment passes
    // on as a comment that did not decode.
    iconv_t cd = iconv_open("UTF-8", code_page);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    std::string out;
    char buffer[64];
    char *in = const_cast<char *>(bytes.data());
    std::size_t left = bytes.size();
    // Each pass converts as much as fits into the 64 bytes. A full buffer (E2BIG) is no error: the
    // output is kept and the next pass goes on where iconv stopped, as it moves in and left
    // forward itself.
    while (left > 0) {
        char *o = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t r = iconv(cd, &in, &left, &o, &room);
        // What was converted before a bad byte is kept, so this append has to come before the
        // error is handled.
        out.append(buffer, static_cast<std::size_t>(o - buffer));
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // One replacement character stands for one skipped byte, which also guarantees that
            // the loop ends: the bytes 'a', 0xFF, 'b' read as UTF-8 give a, U+FFFD, b. A sequence
            // cut off at the end of the input is treated the same way.
            out += "\xEF\xBF\xBD";
            ++in;
            --left;
            // Puts the converter back into its initial state, so that what follows the bad byte is
            // not read in a half-finished shift state.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

// The text of an EXIF user comment: eight bytes of character code, then the text in that code.
std::string DecodeUserComment(std::string_view comment) {
    // At most 142 bytes are looked at, which leaves up to 134 bytes of text after the eight bytes
    // of code. Anything shorter than the code itself gives an empty result.
    comment = comment.substr(0, 142);
    if (comment.size() < 8)
        return {};
    const std::string_view code = comment.substr(0, 8);
    const std::string_view text = comment.substr(8, 140);
    // A code of blanks, or one starting with two zero bytes, names no character set and is read
    // like ASCII. Windows-1252 agrees with ASCII in the lower half and also covers bytes above
    // 127. In every branch the text ends at its first zero byte; without one, all of it is taken.
    if (code == "        " || code.starts_with("ASCII") || (code[0] == '\0' && code[1] == '\0'))
        return FromCodePage("WINDOWS-1252", text.substr(0, text.find('\0')));
    if (code.starts_with("JIS"))
        return FromCodePage("CP932", text.substr(0, text.find('\0')));
    // The form this system writes: the code, then UTF-8.
    if (code.starts_with("UNICODE"))
        return FromCodePage("UTF-8", text.substr(0, text.find('\0')));
    // An unknown character code gives the empty text, and CvDb_ReadUserComment then adds nothing
    // for that comment.
    return {};
}

using Reader = CV_SPECIAL_READ_T;
using Writer = CV_SPECIAL_WRITE_T;

// Adds one handler for keyword k to the list, with the keyword number as key and the handler's
// address as value. A keyword that was not found (0) or has no record is passed over silently, so
// callers may register lookups from vocabularies that are not loaded.
void Register(CV_KWLIST_STRUCT_T *list, const char *list_tag, std::uint32_t k, const char *tag, std::uint32_t flags,
              std::uint32_t kind, Reader read, Writer write) {
    perTreenode *r = k ? Record(k) : nullptr;
    if (!r)
        return;
    auto *h = static_cast<CV_SPECIAL_PARAM_T *>(CvMarkup_Calloc(1, sizeof(CV_SPECIAL_PARAM_T), tag));
    // Both lists must be marked as owned before anything is collected; CvDbE_FlushParsedParams
    // frees their texts later.
    h->collected.owned = 1;
    h->output.owned = 1;
    h->flags = flags;
    h->kind = kind;
    h->read = read;
    h->write = write;
    // The position is the index this handler is about to get, so it must be read before the append
    // below. The third handler gets 2, and handlers->keys[position] then gives its own keyword,
    // which CvDb_ReadFlash relies on.
    h->position = list->count;
    r->display_flags |= CV_DF_SPECIAL_PARAM;
    // The record holds the index, not an address, although the field is a pointer. The number has
    // a meaning only together with the list the keyword was registered in.
    r->param_handler = reinterpret_cast<void *>(static_cast<std::intptr_t>(list->count));
    CvMarkup_ModifyKwList(list, k, reinterpret_cast<std::uintptr_t>(h), CV_KW_APPEND, list_tag);
}

// Leaves the collected texts where they are; they go when CvDbE_FlushParsedParams frees the
// handler.
void ReadNothing(char **, CV_SPECIAL_PARAM_T *, std::int32_t, CV_KWLIST_STRUCT_T *, CTreeCtrl *, std::uint32_t,
                 CV_TAGS_T *, CV_ERROR_STRUCT_T *, std::int32_t *, const char *, CV_KWLIST_STRUCT_T *, const char *,
                 std::int32_t, std::uint32_t *, std::uint32_t) {}

// Returns 0 without output, the same result the other writers give for an item they leave to the
// packet walk.
std::int32_t WriteNothing(CV_PACKET_CONTEXT_T *, std::int32_t, HTREEITEM, std::int32_t) {
    return 0;
}

// The own vocabulary's backup keyword of the own compartment, made when missing.
std::uint32_t BackupKeyword() {
    const std::uint32_t root = CvDbs_GetRoot(kOwnVocabulary);
    if (root == 0)
        return 0;
    // Normally the keyword exists after the first call, and its record is used as it stands.
    if (const std::uint32_t k = ChildByName(root, "xcvmd_backup"))
        return k;
    auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "n4kw"));
    r->node_type = r->initial_node_type = CV_NT_BUTTON;
    // The new keyword takes over the root number kept in the vocabulary root's record, or the root
    // itself when that record is not there.
    r->root = Record(root) ? Record(root)->root : root;
    r->creation_time = CvMarkup_GetTimeString(nullptr, 0, 1, g_zone_hours, g_zone_minutes);
    r->param_type = r->initial_param_type = CV_PT_TEXT;
    r->data_type = r->initial_data_type = 17;
    const std::uint32_t k = CvDb_FindOrCreateKeyword("xcvmd_backup", CV_CREATE_PLAIN, root, r, 0, 0, 0);
    // The store may answer with nothing or with a keyword that has another record. In both cases
    // the block made here was not taken over and is freed; otherwise it now belongs to the store
    // and must not be freed.
    if (k == 0 || Record(k) != r) {
        CvMarkupFree(r);
        return k;
    }
    // The number is known only once the keyword is created, so it is entered into the record
    // afterwards and before the keyword is enabled.
    r->keyword = k;
    CvDb_EnableKeyword(k);
    r->node_flags |= CV_NF_ENABLED;
    return k;
}

// A bag type of 0 means "leave it as it is", while the parameter and data types are set in any
// case. Keyword 0 and a keyword without a record are ignored.
void SetTypes(std::uint32_t k, std::uint8_t bag, std::uint8_t param, std::uint8_t data) {
    if (perTreenode *r = k ? Record(k) : nullptr) {
        if (bag)
            r->bag_type = bag;
        r->param_type = param;
        r->data_type = data;
    }
}

// Gives null for a null list or an index outside it, so loops over handlers need only one test.
CV_SPECIAL_PARAM_T *HandlerAt(const CV_KWLIST_STRUCT_T *list, std::int32_t i) {
    return list && i >= 0 && i < list->count ? reinterpret_cast<CV_SPECIAL_PARAM_T *>(list->values[i]) : nullptr;
}

// Gives 0 while the attractor is not there; the keyword sets are neither registered nor read in
// that state.
std::uint32_t AttractorKeyword(std::int32_t number) {
    const CV_ATTRACTOR_T *a = CvDbE_GetAttractorList(number);
    return a ? a->keyword : 0;
}

bool IsFlashField(std::uint32_t kind) {
    // This is a range test: the kinds of all five flash fields must lie between these two
    // constants, and CV_SPECIAL_EXIF_FLASH must lie outside, because CvDb_ReadFlash treats it
    // differently.
    return kind >= CV_SPECIAL_FLASH_FUNCTION && kind <= CV_SPECIAL_FLASH_RED_EYE;
}

} // namespace

// The order of the table is a contract: CvDbE_InitParsedParams adds the index to CV_SPECIAL_RATING
// to form the handler's kind, and CvDb_ReadRatings picks the scale from it. Index 7, Main_Rating,
// is also where the merged rating is stored. The lookup takes no lock, so the caller must hold it.
std::uint32_t CvDb_RatingKeyword(std::int32_t index) {
    static constexpr struct {
        const char *name;
        const char *uri;
        std::uint32_t compartment;
    } kRatings[] = {
        {"Rating", kXmpBasic, 3},
        {"Rating", kMsPhoto, 3},
        {"Idx4749", kOwnTiff, 2},
        {"Idx4746", kOwnTiff, 2},
        {"POPM", CV_VOCABULARY_BASE "/c/v/in/cvinc/id3_01_020.cvtv", 4},
        {"Urgency", kPhotoshop, 3},
        {"Urgency", CV_VOCABULARY_BASE "/I/p/tc/IptcIIM/IptcIIM_01_001.cvtv", 1},
        {"Main_Rating", CV_VOCABULARY_BASE "/c/v/in/cvinc/Ratings_01_001.cvtv", 0},
    };
    if (index < 0 || index >= 8)
        return 0;
    return Find(kRatings[index].name, kRatings[index].uri, kRatings[index].compartment);
}

void CvDb_AddPathToImageTags(const CV_KWLIST_STRUCT_T *path, CV_TAGS_T *tags) {
    if (!path || !tags)
        return;
    // The path runs from the top keyword down, and each step hangs below the one before it. With
    // the first keyword already at entry 3 and a count of 8, a path of three adds the second at 8
    // below 3 and the third at 9 below 8. Adding the same path again changes nothing.
    std::uint32_t parent = 0;
    for (std::int32_t i = 0; i < path->count; ++i) {
        const auto k = static_cast<std::uint32_t>(path->keys[i]);
        // A keyword that already has a tag is used where it stands, so paths with common upper
        // keywords share those tags.
        std::int32_t at = FindTag(tags, k);
        if (at == 0)
            at = AppendTag(tags, k, parent, 0);
        parent = static_cast<std::uint32_t>(at);
    }
}

void CvDb_ReadKeywordSets(char **, CV_SPECIAL_PARAM_T *handler, std::int32_t, CV_KWLIST_STRUCT_T *, CTreeCtrl *tree,
                          std::uint32_t image, CV_TAGS_T *tags, CV_ERROR_STRUCT_T *, std::int32_t *,
                          const char *language, CV_KWLIST_STRUCT_T *, const char *, std::int32_t, std::uint32_t *result,
                          std::uint32_t options) {
    // Pathed strings are harvested below the keyword of attractor 13 and plain ones are given that
    // of attractor 1; without both, nothing is read and the collected texts stay on the handler.
    const std::uint32_t paths = AttractorKeyword(13);
    const std::uint32_t plain = AttractorKeyword(1);
    if (paths == 0 || plain == 0)
        return;
    // Keyword bags only echo the own compartment: when that was read, its tags stand.
    const bool own_read = (options & 0x8000) && result && (*result & CV_SPECIAL_RESULT_OWN_READ);
    if (!own_read) {
        // One time is taken for the whole bag and handed over as two 32-bit halves, low half
        // first, so all keywords of one bag carry the same time.
        const std::uint64_t now = Now();
        for (std::int32_t i = 0; i < handler->collected.count; ++i) {
            // Receives keyword numbers, not texts, and is therefore released with
            // CvMarkup_FreeKwList.
            CV_KWLIST_STRUCT_T path{};
            path.owned = 1;
            CvDbE_HarvestPathedString(&path, TextOf(handler->collected.keys[i]), paths, plain, 0, 0, options,
                                      static_cast<std::uint32_t>(now), static_cast<std::uint32_t>(now >> 32), language);
            if (path.count > 0) {
                // With an image the path becomes tags. Otherwise only its last, deepest keyword is
                // given to the tree, and CvDb_InsertKwPathIntoMetadata places the path that leads
                // to it.
                if (image != 0 && tags)
                    CvDb_AddPathToImageTags(&path, tags);
                else if (tree)
                    CvDb_InsertKwPathIntoMetadata(nullptr, static_cast<std::uint32_t>(path.keys[path.count - 1]), tree,
                                                  0, 0, 0, 0, 0, 0);
            }
            CvMarkup_FreeKwList(&path);
        }
    }
    // The texts are dropped also when the own compartment was read, so that a later pass does not
    // harvest them again.
    FreeTexts(handler->collected);
}

void CvDb_ReadRatings(char **, CV_SPECIAL_PARAM_T *handler, std::int32_t, CV_KWLIST_STRUCT_T *handlers, CTreeCtrl *tree,
                      std::uint32_t image, CV_TAGS_T *tags, CV_ERROR_STRUCT_T *, std::int32_t *counter, const char *,
                      CV_KWLIST_STRUCT_T *, const char *, std::int32_t, std::uint32_t *, std::uint32_t) {
    // The first rating handler that is run merges the values of all eight and marks them all; the
    // calls for the others end here.
    if (handler->flags & CV_SPECIAL_MERGED)
        return;
    // Indexed by the number of stars. Each star count stands for a span of the 0 to 100 scale with
    // a nominal value inside: four stars mean 63 to 87, nominally 75.
    static constexpr double kStarLow[] = {0, 1, 14, 38, 63, 88}, kStarNominal[] = {0, 1, 25, 50, 75, 99},
                            kStarHigh[] = {0, 13, 37, 62, 87, 99};
    // The same for urgency values 0 to 8: urgency 5 means 54 to 65, nominally 62.
    static constexpr double kUrgencyLow[] = {0, 6, 18, 30, 42, 54, 66, 78, 90},
                            kUrgencyNominal[] = {0, 12, 25, 37, 50, 62, 75, 87, 100},
                            kUrgencyHigh[] = {5, 17, 29, 41, 53, 65, 77, 89, 100};
    // The merge narrows one interval, starting with the full scale, by the span of each value
    // found. The nominal value is that of the value read last, and main stays 0 unless Main_Rating
    // has a value.
    double low = 0, high = 100, nominal = 0, main = 0;
    std::int32_t conflicts = 0;
    for (std::int32_t i = 0; i < handlers->count; ++i) {
        CV_SPECIAL_PARAM_T *h = HandlerAt(handlers, i);
        if (!h || h->kind < CV_SPECIAL_RATING || h->kind > CV_SPECIAL_RATING + 7 || (h->flags & CV_SPECIAL_MERGED))
            continue;
        const std::uint32_t k = h->kind - CV_SPECIAL_RATING;
        for (std::int32_t j = 0; j < h->collected.count; ++j) {
            double v = ParseDoubleText(TextOf(h->collected.keys[j]));
            double lo = 0, hi = 0;
            if ((k == 0 || k == 3) && v >= 0 && v <= 5) {
                // The fraction is cut off to get the table index, so 3.7 counts as three stars.
                const auto at = static_cast<std::size_t>(v);
                lo = kStarLow[at];
                nominal = kStarNominal[at];
                hi = kStarHigh[at];
            } else if (k == 1 || k == 2) {
                // These two already use the scale of 0 to 100. The five steps that stand for stars
                // are widened to a span, so that they can agree with a finer value from elsewhere:
                // 75 allows 63 to 87. Any other number in range counts exactly, as a span of one
                // point.
                nominal = v;
                if (v >= 0 && v <= 100) {
                    lo = hi = v;
                    if (v == 99)
                        lo = 87, hi = 100;
                    else if (v == 75)
                        lo = 63, hi = 87;
                    else if (v == 50)
                        lo = 38, hi = 62;
                    else if (v == 25)
                        lo = 12, hi = 37;
                    else if (v == 1)
                        lo = 1, hi = 11;
                }
            } else if (k == 4) {
                // The whole scale as span: this vocabulary neither narrows the interval nor
                // changes the nominal value.
                lo = 0, hi = 100;
            } else if ((k == 5 || k == 6) && v >= 0 && v <= 8) {
                const auto at = static_cast<std::size_t>(v);
                lo = kUrgencyLow[at];
                nominal = kUrgencyNominal[at];
                hi = kUrgencyHigh[at];
            } else if (k == 7) {
                // The main rating is compared with the interval the other vocabularies have left
                // so far, and counts as a conflict when it lies outside. It is exact, so it then
                // serves as both ends of its span.
                conflicts += (v < low) + (v > high);
                nominal = main = lo = hi = v;
            }
            // Intersects the interval with the value's span. Rating 4 gives 63 to 87, and urgency
            // 5 (54 to 65) then lowers the upper end to 65. A span wholly outside is a conflict:
            // Rating 1 leaves 1 to 13, and an Idx4746 of 5 lifts the lower end to 88, above the
            // upper end of 13.
            if (lo > low)
                low = lo;
            else if (low > hi)
                ++conflicts;
            if (hi < high)
                high = hi;
            else if (high < lo)
                ++conflicts;
        }
        // Set also on rating handlers that collected nothing, which keeps a later call from
        // merging twice.
        h->flags |= CV_SPECIAL_MERGED;
    }
    // The main rating wins if it fits, then the nominal value, then the middle. In the first
    // example above the interval is 63 to 65 and the nominal 62 lies outside, so the rating is 64;
    // in the conflicting one it is (88 + 13) / 2 = 50.5. Without a Main_Rating value main is 0 and
    // fits only while the lower end is still 0.
    const double rating = low <= main && main <= high         ? main
                          : low <= nominal && nominal <= high ? nominal
                                                              : (low + high) / 2;
    const std::uint32_t main_rating = CvDb_RatingKeyword(7);
    // An integer Main_Rating would refuse "%f": it takes the rating rounded.
    const perTreenode *main_node = main_rating ? Record(main_rating) : nullptr;
    const bool whole =
        main_node && (main_node->param_type == CV_PT_S_INTEGER || main_node->param_type == CV_PT_US_INTEGER);
    // A rating of 50.5 is stored as "51" in a whole-number keyword and as "50.500000" otherwise.
    const std::string text = whole ? std::to_string(std::llround(rating)) : FormatDouble(rating, 64);
    if (image != 0 && tags) {
        // A conflict does not stop the rating from being stored; it adds the hasRedFlag tag to the
        // image. The tree branch below shows the rating without such a mark.
        if (conflicts > 0)
            if (const std::uint32_t stat = CvDbs_GetRoot(kStat))
                if (const std::uint32_t flag = CvDb_LookUpKeywordUnlocked("hasRedFlag", stat, 0, 0, 0))
                    CvDb_AddParamValueToTags(0, nullptr, 0, 0, 0, tags, flag, flag, nullptr, nullptr, nullptr, nullptr);
        if (main_rating)
            CvDb_AddParamValueToTags(0, text.c_str(), 0, 0, 0, tags, main_rating, main_rating, nullptr, nullptr,
                                     nullptr, nullptr);
    } else if (main_rating) {
        // The list only borrows the address of the local text, so it must be used up before text
        // goes out of scope and is released with CvMarkup_FreeKwList, which leaves the text itself
        // alone.
        CV_KWLIST_STRUCT_T one{};
        one.owned = 1;
        CvMarkup_ModifyKwList(&one, reinterpret_cast<std::uintptr_t>(text.c_str()), 0, CV_KW_APPEND, "sprt");
        InsertTreeValues(tree, main_rating, one, counter, false);
        CvMarkup_FreeKwList(&one);
    }
}

void CvDb_ReadCvmdBackup(char **, CV_SPECIAL_PARAM_T *handler, std::int32_t kind, CV_KWLIST_STRUCT_T *, CTreeCtrl *tree,
                         std::uint32_t image, CV_TAGS_T *tags, CV_ERROR_STRUCT_T *errors, std::int32_t *counter,
                         const char *language, CV_KWLIST_STRUCT_T *keywords, const char *, std::int32_t insertion,
                         std::uint32_t *result, std::uint32_t) {
    // The backup is read only for insertion mode 0; with any other mode the collected packets are
    // left untouched.
    if (insertion != 0)
        return;
    for (std::int32_t i = 0; i < handler->collected.count; ++i) {
        // Once a packet has failed, this handler's further packets are skipped, unless bit 0x80 of
        // the kind asks for them all the same.
        if (!(kind & 0x80) && (handler->flags & CV_SPECIAL_FAILED))
            continue;
        // The reader repairs bad elements by blanking them: it works on a copy.
        std::string text = TextOf(handler->collected.keys[i]);
        // The packet goes either to the tree or to the image's tags. For the tree, the image and
        // the tags are passed on as 0, so that one read does not fill both.
        const bool into_tree = (kind & 0x10) && tree;
        const std::int32_t r = CvDbE_ProcessXmlPacket(
            text.data(), into_tree ? tree : nullptr, into_tree ? TVI_ROOT : nullptr, 0, kind, u"xcvmd_backup",
            into_tree ? 0 : image, 0, 0, errors, nullptr, reinterpret_cast<intptr_t>(counter), 0, 0, 0, 0, u"en",
            language ? language : "en", keywords, 1, 0, nullptr, into_tree ? 0 : reinterpret_cast<intptr_t>(tags), 0, 0,
            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ApplicationLanguages(), "en", 0, nullptr, 0);
        // A negative result marks the handler as failed. Otherwise the result word records that
        // the own compartment was read, and CvDb_ReadKeywordSets then lets those tags stand
        // instead of harvesting the keyword bags.
        if (r < 0)
            handler->flags |= CV_SPECIAL_FAILED;
        else if (result)
            *result |= CV_SPECIAL_RESULT_OWN_READ;
    }
}

void CvDb_ReadVersion(char **, CV_SPECIAL_PARAM_T *handler, std::int32_t, CV_KWLIST_STRUCT_T *, CTreeCtrl *tree,
                      std::uint32_t image, CV_TAGS_T *tags, CV_ERROR_STRUCT_T *, std::int32_t *counter, const char *,
                      CV_KWLIST_STRUCT_T *, const char *, std::int32_t, std::uint32_t *, std::uint32_t) {
    // One reader serves three kinds of version, each registered in two vocabularies, so the name
    // comes from the handler's kind and not from its keyword.
    const char *name = handler->kind == CV_SPECIAL_GPS_VERSION    ? "GPSVersionID"
                       : handler->kind == CV_SPECIAL_EXIF_VERSION ? "ExifVersion"
                                                                  : "FlashpixVersion";
    // Texts the image already has under the own EXIF keyword join the collected ones before these
    // are counted.
    if (image != 0)
        CollectTagTexts(handler, tags, Find(name, kOwnExif, 2), "Apuc");
    // Exactly four values are taken as the four bytes of one version; with any other count no
    // output is made here.
    if (handler->collected.count == 4) {
        std::string parts[4];
        for (int i = 0; i < 4; ++i)
            parts[i] = Normalised(TextOf(handler->collected.keys[i])).substr(0, 4);
        std::string version;
        // The length of the first part decides how all four are read. Single characters are used
        // as they are, so "2", "2", "0", "0" gives "2200"; longer parts are character codes, so
        // "48", "50", "50", "49" gives "0221".
        for (const std::string &part : parts)
            version +=
                parts[0].size() == 1 ? (part.empty() ? '\0' : part[0]) : static_cast<char>(std::atoi(part.c_str()));
        // The joined version takes over the status code of the first of its four parts.
        Collect(handler->output, version, handler->collected.values[0], "DPuc");
    }
    const std::uint32_t target = Find(name, kXmpExif, 3);
    const perTreenode *r = target ? Record(target) : nullptr;
    if (!r || handler->output.count == 0)
        return;
    if (image != 0 && tags) {
        std::int32_t at = FindTag(tags, target);
        // A typed target with bag type 1 that has no tag yet gets its values straight at the top,
        // without list markers. In all other cases there is one tag for the keyword with the
        // values as list entries below it.
        if (at == 0 && r->param_type != 0 && r->bag_type == 1) {
            for (std::int32_t i = 0; i < handler->output.count; ++i)
                AppendTag(tags, target, 0, ValueFor(target, TextOf(handler->output.keys[i])));
            return;
        }
        // The tag has to exist before the list entries, because they name its index as their
        // parent.
        if (at == 0)
            at = AppendTag(tags, target, 0, 0);
        AddListValues(tags, target, at, handler->output);
        return;
    }
    InsertTreeValues(tree, target, handler->output, counter, false);
}

void CvDb_ReadUserComment(char **, CV_SPECIAL_PARAM_T *handler, std::int32_t, CV_KWLIST_STRUCT_T *, CTreeCtrl *tree,
                          std::uint32_t image, CV_TAGS_T *tags, CV_ERROR_STRUCT_T *, std::int32_t *counter,
                          const char *, CV_KWLIST_STRUCT_T *, const char *, std::int32_t, std::uint32_t *,
                          std::uint32_t) {
    const std::uint32_t own = Find("UserComment", kOwnExif, 2);
    if (image != 0)
        CollectTagTexts(handler, tags, own, "Epuc");
    // Each comment decodes on its own: a comment that does not decode gives nothing.
    for (std::int32_t i = 0; i < handler->collected.count; ++i) {
        // The collected text is turned back into bytes first, because the eight-byte character
        // code in front decides how the rest is decoded.
        const std::string text = DecodeUserComment(BytesOfValueText(TextOf(handler->collected.keys[i])));
        // The cut to 511 bytes is made before escaping, so it cannot split an escape sequence; the
        // escaped text may be longer than that.
        if (!text.empty())
            Collect(handler->output, Escaped(text.substr(0, 511)), handler->collected.values[i], "HPuc");
    }
    // The decoded text goes to the keyword's visible equivalent, not to the own EXIF keyword that
    // holds the raw comment. Without an equivalent nothing is stored.
    perTreenode *visible = own ? CvDbE_GetVisibleEquivalentTS(Record(own)) : nullptr;
    if (!visible || handler->output.count == 0)
        return;
    const std::uint32_t target = visible->keyword;
    if (image != 0 && tags) {
        std::int32_t at = FindTag(tags, target);
        if (at == 0)
            at = AppendTag(tags, target, 0, 0);
        AddListValues(tags, target, at, handler->output);
        return;
    }
    // In the tree the comments become list items, and one already shown is left out.
    InsertTreeValues(tree, target, handler->output, counter, true);
}

void CvDb_ReadFlash(char **, CV_SPECIAL_PARAM_T *handler, std::int32_t, CV_KWLIST_STRUCT_T *handlers, CTreeCtrl *,
                    std::uint32_t image, CV_TAGS_T *tags, CV_ERROR_STRUCT_T *, std::int32_t *, const char *,
                    CV_KWLIST_STRUCT_T *, const char *, std::int32_t, std::uint32_t *, std::uint32_t) {
    // The handler does not store its keyword; it is found through its position in the list, which
    // must therefore stay as Register set it.
    const std::uint32_t own = static_cast<std::uint32_t>(handlers->keys[handler->position]);
    if (image != 0)
        CollectTagTexts(handler, tags, own, "Ipuc");
    // The own EXIF Flash uses this reader too, but only to gather its values; the combining is
    // done by the five fields.
    if (!IsFlashField(handler->kind))
        return;
    for (std::int32_t i = 0; i < handler->collected.count; ++i) {
        // Each collected text names a child keyword of the field, and that child's code holds the
        // bits it stands for. Names without a child keyword add nothing.
        const std::string name = Normalised(TextOf(handler->collected.keys[i]));
        if (const std::uint32_t child = ChildByName(own, name); child && Record(child))
            handler->accumulator |= static_cast<std::uint32_t>(Record(child)->code);
    }
    // The last field with values hands the combined value to the own EXIF Flash, unless the picture
    // carries a Flash value of its own.
    std::uint32_t combined = 0;
    // The loop looks for three things at once: the EXIF Flash handler, a later field that still
    // has to be read, and the bits of all fields. Accumulators of 1 and 8 combine to 9.
    CV_SPECIAL_PARAM_T *exif_flash = nullptr;
    for (std::int32_t i = 0; i < handlers->count; ++i) {
        CV_SPECIAL_PARAM_T *h = HandlerAt(handlers, i);
        if (!h)
            continue;
        if (h->kind == CV_SPECIAL_EXIF_FLASH)
            exif_flash = h;
        // A field further down the list has values and will be run after this one, so the result
        // is left to it. This depends on CvDbE_ProcessParsedParams going through the list in
        // order.
        if (IsFlashField(h->kind) && i > handler->position && h->collected.count > 0)
            return;
        if (IsFlashField(h->kind))
            combined |= h->accumulator;
    }
    const std::uint32_t flash = exif_flash ? static_cast<std::uint32_t>(handlers->keys[exif_flash->position]) : 0;
    // The combined value is only a substitute: a collected EXIF Flash value or an existing Flash
    // tag takes precedence. It is stored only for an image with a tag list, not in the tree.
    if (flash == 0 || !tags || image == 0 || exif_flash->collected.count > 0 || FindTag(tags, flash) != 0)
        return;
    CvDb_AddParamValueToTags(0, std::to_string(combined).c_str(), 0, 0, 0, tags, flash, flash, nullptr, nullptr,
                             nullptr, nullptr);
}

namespace {

void ReadGpsTimeStamp(char **, CV_SPECIAL_PARAM_T *handler, std::int32_t, CV_KWLIST_STRUCT_T *, CTreeCtrl *tree,
                      std::uint32_t image, CV_TAGS_T *tags, CV_ERROR_STRUCT_T *, std::int32_t *counter, const char *,
                      CV_KWLIST_STRUCT_T *, const char *, std::int32_t, std::uint32_t *, std::uint32_t) {
    // The target is the own EXIF keyword for both registrations of this reader, so a time read
    // from XMP ends up there as well.
    const std::uint32_t target = Find("GPSTimeStamp", kOwnExif, 2);
    if (target == 0)
        return;
    if (image != 0 && tags) {
        // A time stamp the image already has is kept; the collected one only fills a gap.
        if (FindTag(tags, target) != 0)
            return;
        AddListValues(tags, target, AppendTag(tags, target, 0, 0), handler->collected);
        return;
    }
    InsertTreeValues(tree, target, handler->collected, counter, false);
}

// The labels of the children of a parameter's item (or of their list items), in order.
std::vector<std::string> ChildLabels(CTreeCtrl *tree, HTREEITEM item) {
    std::vector<std::string> labels;
    for (HTREEITEM c = tree->GetChildItem(item); c; c = tree->GetNextSiblingItem(c)) {
        // An item with children is taken as a list item and gives the label of its first child; an
        // item without children gives its own label.
        if (HTREEITEM v = tree->GetChildItem(c))
            labels.push_back(cvplat::Utf16ToUtf8(tree->GetItemText(v)));
        else
            labels.push_back(cvplat::Utf16ToUtf8(tree->GetItemText(c)));
    }
    return labels;
}

// The value texts below a field's item, in order, through its list items: the form a field of several
// values that was read from the file's own EXIF takes.
std::vector<std::string> ValueLeaves(CV_PACKET_CONTEXT_T *context, HTREEITEM item) {
    std::vector<std::string> texts;
    // The list receives item handles rather than texts, so CvMarkup_FreeKwList is enough to
    // release it.
    CV_KWLIST_STRUCT_T leaves{};
    leaves.owned = 1;
    CvDb_XmlCollectChildren(context, item, 0, &leaves, 2, "vlvs");
    for (std::int32_t i = 0; i < leaves.count; ++i)
        texts.push_back(cvplat::Utf16ToUtf8(context->tree->GetItemText(reinterpret_cast<HTREEITEM>(leaves.keys[i]))));
    CvMarkup_FreeKwList(&leaves);
    return texts;
}

// The item data of a list item of the metadata tree.
constexpr std::uintptr_t kListItemData = static_cast<std::uintptr_t>(-1);

bool IsListItem(const CTreeCtrl &tree, HTREEITEM item) {
    return tree.GetItemData(item) == kListItemData;
}

// Turns a handler position into the record of its keyword. A missing context or list, a position
// outside the list or a number beyond the keyword table gives null, and the writers then write
// nothing.
perTreenode *WrittenNode(const CV_PACKET_CONTEXT_T *context, std::int32_t position) {
    if (!context || !context->handlers || position < 0 || position >= context->handlers->count)
        return nullptr;
    const auto k = static_cast<std::uint32_t>(context->handlers->keys[position]);
    return k < g_kw.count ? Record(k) : nullptr;
}

// Line break, the element's opening and its state: the start every writer below shares.
bool OpenWritten(CV_PACKET_CONTEXT_T *context, perTreenode *node, HTREEITEM item, char *name, const char **prefix) {
    char id[32] = {};
    CvDb_XmlNewLineIndent(context->out, 2);
    if (!CvDb_XmlOpenElement(context, node, name, prefix, id))
        return false;
    if (context->state_filter != 0)
        CvDb_XmlWriteMetadataState(context, context->out, item, 0);
    return true;
}

} // namespace

// Outside the EXIF compartment the result is 0 and the item is left to the caller's walk. Inside
// it the result is 1, even where nothing could be written, so the item counts as dealt with.
std::int32_t CvDb_WriteVersion(CV_PACKET_CONTEXT_T *context, std::int32_t position, HTREEITEM item, std::int32_t) {
    if (!context || context->compartment != CV_PACKET_EXIF)
        return 0;
    perTreenode *node = WrittenNode(context, position);
    if (!item || !context->tree || !node || !context->out)
        return 1;
    for (HTREEITEM c = context->tree->GetChildItem(item); c; c = context->tree->GetNextSiblingItem(c)) {
        const std::string label = cvplat::Utf16ToUtf8(context->tree->GetItemText(c));
        // A label of four bytes is the joined form CvDb_ReadVersion makes. It is split up again
        // into character codes: "0221" is written as 48, 50, 50, 49. The first such label that can
        // be opened is the only one written.
        if (label.size() != 4)
            continue;
        char name[65] = {};
        const char *prefix = nullptr;
        if (!OpenWritten(context, node, item, name, &prefix))
            continue;
        const char q = context->quote;
        const auto b = [&](int i) { return static_cast<int>(static_cast<signed char>(label[static_cast<size_t>(i)])); };
        CvMarkup_xml_sprintf(context->out,
                             " cv:count=%c4%c><rdf:Seq><rdf:li>%d</rdf:li><rdf:li>%d</rdf:li><rdf:li>%d</rdf:li>"
                             "<rdf:li>%d</rdf:li></rdf:Seq></%s:%s>",
                             q, q, b(0), b(1), b(2), b(3), prefix, name);
        return 1;
    }
    // The file's own field: its four bytes as numbers, one list item each.
    HTREEITEM first = context->tree->GetChildItem(item);
    // Only the form with list items is left to handle; an item with other children, or none, ends
    // without output.
    if (!first || !IsListItem(*context->tree, first))
        return 1;
    const std::vector<std::string> bytes = ValueLeaves(context, item);
    // Exactly four texts of one to three digits, none above 255, are accepted. Length and digits
    // are tested before std::stoi, which would otherwise throw on an empty or non-numeric text.
    const bool numbers = bytes.size() == 4 && std::all_of(bytes.begin(), bytes.end(), [](const std::string &t) {
                             return !t.empty() && t.size() <= 3 &&
                                    std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                                    std::stoi(t) <= 255;
                         });
    char name[65] = {};
    const char *prefix = nullptr;
    // The test of the numbers comes first, so that no element is opened which could not be
    // completed.
    if (!numbers || !OpenWritten(context, node, item, name, &prefix))
        return 1;
    CvMarkup_xml_sprintf(context->out, " cv:count=%c4%c><rdf:Seq>", context->quote, context->quote);
    for (const std::string &b : bytes)
        CvMarkup_xml_sprintf(context->out, "<rdf:li>%s</rdf:li>", b.c_str());
    CvMarkup_xml_sprintf(context->out, "</rdf:Seq></%s:%s>", prefix, name);
    return 1;
}

std::int32_t CvDb_WriteGpsTimeStamp(CV_PACKET_CONTEXT_T *context, std::int32_t position, HTREEITEM item, std::int32_t) {
    if (!context || context->compartment != CV_PACKET_EXIF)
        return 0;
    perTreenode *node = WrittenNode(context, position);
    if (!item || !context->tree || !node || !context->out)
        return 1;
    // The three rationals (hours, minutes, seconds) as one sequence, the way versions are written.
    HTREEITEM first = context->tree->GetChildItem(item);
    // The first child tells which form the item has: list items are followed down to their values,
    // other children give their labels directly.
    const std::vector<std::string> labels =
        first && IsListItem(*context->tree, first) ? ValueLeaves(context, item) : ChildLabels(context->tree, item);
    if (labels.empty())
        return 1;
    char name[65] = {};
    const char *prefix = nullptr;
    if (!OpenWritten(context, node, item, name, &prefix))
        return 1;
    // The count is the number of labels found, not a fixed three, so the attribute matches the
    // items written below.
    CvMarkup_xml_sprintf(context->out, " cv:count=%c%zu%c><rdf:Seq>", context->quote, labels.size(), context->quote);
    // The label is brought to its normal form and then escaped, since it is placed into the markup
    // as it is.
    for (const std::string &label : labels)
        CvMarkup_xml_sprintf(context->out, "<rdf:li>%s</rdf:li>", Escaped(Normalised(label)).c_str());
    CvMarkup_xml_sprintf(context->out, "</rdf:Seq></%s:%s>", prefix, name);
    return 1;
}

std::int32_t CvDb_WriteUserComment(CV_PACKET_CONTEXT_T *context, std::int32_t position, HTREEITEM item, std::int32_t) {
    if (!context || context->compartment != CV_PACKET_EXIF)
        return 0;
    perTreenode *node = WrittenNode(context, position);
    CTreeCtrl *tree = context->tree;
    if (!item || !tree || !node || !context->out)
        return 1;
    HTREEITEM preferred = nullptr, fallback = nullptr;
    // Stays 0 when no language is asked for or it is not a known one; the loop below then finds no
    // preferred item.
    const std::uint32_t language =
        context->language && context->languages ? ChildByName(context->languages, context->language) : 0;
    for (HTREEITEM c = tree->GetChildItem(item); c; c = tree->GetNextSiblingItem(c)) {
        const std::uintptr_t data = tree->GetItemData(c);
        // An item's data holds the language keyword above three low bits. For language keyword 100
        // the values 800 to 807 match, and a value below 8 names no language and is the fallback.
        // When several items fit, the last one is used.
        if (data < 8)
            fallback = c;
        if (language != 0 && (data >> 3) == language)
            preferred = c;
    }
    // Without a decoded text the item holds the file's own comment (no language item below it): the walk
    // writes it as the file had it, not the label of whatever item sits below.
    if (!preferred && !fallback && tree->GetChildItem(item))
        return 0;
    // The item itself is chosen only when it has no children at all, and then the loop below has
    // nothing to write.
    const HTREEITEM chosen = preferred ? preferred : fallback ? fallback : item;
    for (HTREEITEM c = tree->GetChildItem(chosen); c; c = tree->GetNextSiblingItem(c)) {
        char name[65] = {};
        const char *prefix = nullptr;
        if (!OpenWritten(context, node, item, name, &prefix))
            continue;
        // "UNICODE" and the blank make up the eight bytes of character code that DecodeUserComment
        // expects in front of the text, so a written comment can be read back.
        CvMarkup_xml_sprintf(context->out, ">UNICODE %s</%s:%s>",
                             Escaped(Normalised(cvplat::Utf16ToUtf8(tree->GetItemText(c)))).c_str(), prefix, name);
    }
    return 1;
}

} // namespace cvstore

using namespace cvstore;

// Fills the list with the handlers for one read or write and adjusts the types of some keywords on
// the way. The order of registration is the order in which the readers run later.
void CvDbE_InitParsedParams(CV_KWLIST_STRUCT_T *list, const char *tag) {
    if (!list)
        return;
    StoreGuard lock(StoreMutex());
    // Only the count is reset; handlers from an earlier use are not freed here, so the list must
    // have gone through CvDbE_FlushParsedParams before it is used again.
    list->count = 0;
    list->owned = 1;
    // These two keywords get no handler; they are only set to plain text in the XMP compartment,
    // kept resident and enabled.
    for (const char *name : {"source", "creator"})
        if (const std::uint32_t k = Find(name, kDublinCore, 3); k && Record(k)) {
            perTreenode *r = Record(k);
            r->param_type = CV_PT_TEXT;
            r->data_type = 2;
            r->compartment = CV_PACKET_XMP;
            r->node_flags2 |= CV_NF2_KEEP_RESIDENT;
            CvDb_EnableKeyword(k);
        }
    constexpr std::uint32_t kCollectAll = 0x17;
    // Without a reader the handler just holds what is collected, as CvDbE_ProcessParsedParams
    // passes over a null one.
    Register(list, tag, Find("SampleFormat", kOwnTiff, 2), "ppi1", 1, CV_SPECIAL_SAMPLE_VALUES, nullptr, nullptr);
    const std::uint32_t sets[] = {Find("Keywords", kIptcCore, 3), Find("Keywords", kPdf, 3),
                                  Find("LastKeywordXMP", kMsPhoto, 3), Find("subject", kDublinCore, 0),
                                  Find("Keywords", kIptcCore, 1)};
    // Keyword bags are harvested below two attractors; while those are not placed, the bags are read as
    // plain values rather than collected and dropped.
    if (AttractorKeyword(13) != 0 && AttractorKeyword(1) != 0)
        for (const std::uint32_t k : sets)
            Register(list, tag, k, "ppi2", 1, CV_SPECIAL_KEYWORD_SET, CvDb_ReadKeywordSets, nullptr);
    for (std::int32_t i = 0; i < 8; ++i) {
        const std::uint32_t k = CvDb_RatingKeyword(i);
        // The kind is the base plus the index, which CvDb_ReadRatings subtracts again to choose
        // the scale.
        Register(list, tag, k, "ppi2", i == 6 ? 5 : 1, CV_SPECIAL_RATING + static_cast<std::uint32_t>(i),
                 CvDb_ReadRatings, WriteNothing);
        if (perTreenode *r = k ? Record(k) : nullptr) {
            r->display_flags |= CV_DF_SPECIAL_PARAM | kDynamicRating;
            if (i == 7)
                r->node_flags |= CV_NF_UNIQUE;
        }
    }
    Register(list, tag, BackupKeyword(), "ppi3", 7, CV_SPECIAL_CVMD_BACKUP, CvDb_ReadCvmdBackup, nullptr);
    // In contrast to SampleFormat above, these two have a reader and a writer, both of which do
    // nothing.
    for (const char *name : {"SMinSampleValue", "SMaxSampleValue"})
        Register(list, tag, Find(name, kOwnTiff, 2), "ppi4", 7, CV_SPECIAL_SAMPLE_VALUES, ReadNothing, WriteNothing);
    const std::uint32_t xmp_flash = Find("Flash", kXmpExif, 3);
    static constexpr struct {
        const char *name;
        std::uint32_t kind;
    } kFlashFields[] = {{"Fired", CV_SPECIAL_FLASH_FIRED},
                        {"Function", CV_SPECIAL_FLASH_FUNCTION},
                        {"Mode", CV_SPECIAL_FLASH_MODE},
                        {"RedEyeMode", CV_SPECIAL_FLASH_RED_EYE},
                        {"Return", CV_SPECIAL_FLASH_RETURN}};
    // The fields are children of the XMP Flash structure, so they are looked up below its keyword.
    // If the structure is not there, each field becomes 0 and Register skips it.
    for (const auto &field : kFlashFields)
        Register(list, tag, xmp_flash ? ChildByName(xmp_flash, field.name) : 0, "ppi5", kCollectAll, field.kind,
                 CvDb_ReadFlash, WriteNothing);
    Register(list, tag, Find("Flash", kOwnExif, 2), "ppi5", kCollectAll, CV_SPECIAL_EXIF_FLASH, CvDb_ReadFlash,
             WriteNothing);
    Register(list, tag, Find("UserComment", kOwnExif, 2), "ppi6", kCollectAll, CV_SPECIAL_USER_COMMENT,
             CvDb_ReadUserComment, CvDb_WriteUserComment);
    Register(list, tag, Find("GPSTimeStamp", kXmpExif, 3), "ppi7", kCollectAll, CV_SPECIAL_GPS_TIME_STAMP,
             ReadGpsTimeStamp, CvDb_WriteGpsTimeStamp);
    Register(list, tag, Find("GPSTimeStamp", kOwnExif, 2), "ppi7", kCollectAll, CV_SPECIAL_GPS_TIME_STAMP,
             ReadGpsTimeStamp, CvDb_WriteGpsTimeStamp);
    static constexpr struct {
        const char *name;
        const char *block;
        std::uint32_t kind;
    } kVersions[] = {{"GPSVersionID", "ppi8", CV_SPECIAL_GPS_VERSION},
                     {"ExifVersion", "ppi9", CV_SPECIAL_EXIF_VERSION},
                     {"FlashpixVersion", nullptr, CV_SPECIAL_FLASHPIX_VERSION}};
    // Each version is registered for XMP and for the own EXIF vocabulary with the same kind, so
    // both share one reader and writer. A version without a block tag of its own uses the
    // caller's.
    for (const auto &v : kVersions)
        for (const auto &[uri, compartment] : {std::pair{kXmpExif, 3u}, std::pair{kOwnExif, 2u}})
            Register(list, tag, Find(v.name, uri, compartment), v.block ? v.block : tag, kCollectAll, v.kind,
                     CvDb_ReadVersion, CvDb_WriteVersion);
    // Sets bag type 3 as well, while the versions below pass 0 and keep the bag type they have.
    SetTypes(Find("GPSTimeStamp", kOwnExif, 2), 3, CV_PT_RATIONAL, 5);
    // The GPS version is four bytes in the file, the other two four undefined bytes.
    for (const auto &v : kVersions)
        SetTypes(Find(v.name, kOwnExif, 2), 0, CV_PT_TEXT, v.kind == CV_SPECIAL_GPS_VERSION ? CV_DT_BYTE : 7);
}

void CvDbE_ProcessParsedParams(int32_t xml_kind, char **texts, CV_KWLIST_STRUCT_T *list, CTreeCtrl *tree,
                               uint32_t image, CV_TAGS_T *tags, CV_ERROR_STRUCT_T *errors, int32_t *counter,
                               const char *language, CV_KWLIST_STRUCT_T *keywords, const char *language2,
                               int32_t insertion, uint32_t *result_bits, uint32_t options) {
    if (!list)
        return;
    // The readers use the unlocked lookups, so the lock is held for the whole pass.
    StoreGuard lock(StoreMutex());
    // Runs the handlers in registration order, which CvDb_ReadFlash needs to recognise the last
    // field. A handler that collected nothing is not run, even if the image has tags of its
    // keyword.
    for (std::int32_t i = 0; i < list->count; ++i)
        if (CV_SPECIAL_PARAM_T *h = HandlerAt(list, i); h && h->collected.count > 0 && h->read)
            h->read(texts, h, xml_kind, list, tree, image, tags, errors, counter, language, keywords, language2,
                    insertion, result_bits, options);
}

void CvDbE_FlushParsedParams(CV_KWLIST_STRUCT_T *list) {
    if (!list)
        return;
    // The texts go first, then the handler that holds their lists, and last the arrays of the
    // list, which are needed to reach the handlers.
    for (std::int32_t i = 0; i < list->count; ++i) {
        CV_SPECIAL_PARAM_T *h = HandlerAt(list, i);
        if (!h)
            continue;
        CvMarkup_FreeKwAllocList(&h->collected);
        CvMarkup_FreeKwAllocList(&h->output);
        CvMarkupFree(h);
    }
    CvMarkup_FreeKwList(list);
    *list = CV_KWLIST_STRUCT_T{};
    // Leaves an empty, owned list, ready for the next CvDbE_InitParsedParams; a second flush finds
    // no handlers and frees nothing twice.
    list->owned = 1;
}
