// Small exports for the main program's panes: the file-naming schemes of the application vocabulary, the
// namespaces under a URI base, the summary bits of one node, and the line number of a text position.
#include "cvstore/small_exports.h"

#include "cvmarkup/escape.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/combo_box.h"
#include "cvplatform/utf.h"
#include "cvstore/images.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/metadata_model.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_values.h"
#include "cvstore/string_properties.h"
#include "cvstore/vaults.h"
#include "graph/graph_internal.h"
#include "tables/store_state.h"
#include "vocab/message_internal.h"

#include <cstring>
#include <string>
#include <string_view>

using namespace cvstore;

namespace {

// Tested against node_flags2, as is the bit below it. The 64-bit literal keeps the mask as wide as
// the flag word.
constexpr std::uint64_t kNoReembed = 1ull << 19;
constexpr std::uint64_t kFlags2Bit15 = 0x8000;
constexpr std::uint32_t kChangeFlag1000 = 0x1000;
constexpr std::uint32_t kChangeFlagDiscovered = 0x100000;
// Bits of a pointer-list word, placed as in the pointer-kind name table: 0x100 is bit 8, 0x40 bit
// 6 and 0x20 bit 5.
constexpr std::uintptr_t kPointerGrabsa = 0x100;
constexpr std::uintptr_t kPointerTakesa = 0x40;
constexpr std::uintptr_t kPointerHasa = 0x20;

// The application vocabulary's root, kept after the first lookup while it stays a live root.
std::uint32_t g_application_root = 0;

// Callers must hold the store lock, since the remembered number is a plain global.
std::uint32_t ApplicationRoot() {
    const std::uint32_t k = g_application_root;
    // A number can outlive its keyword, so the remembered one counts only while it is inside the
    // table, live and its own root. The range test must come before the record is read.
    if (k != 0 && k < g_kw.count && IsLive(k) && Record(k) && Record(k)->root == k)
        return k;
    // A result of 0 is stored too but is not taken as remembered, so the next call looks again.
    g_application_root = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/ap/cvap/cvap_01_001.cvtv");
    return g_application_root;
}

// The node text shown in the list: leading white space dropped, cut after the first full stop when asked,
// then de-escaped.
char *ShownNodeText(const char *node_text, bool first_part_only) {
    // Trimming and cutting only move the view's ends; the record's own text stays unchanged.
    std::string_view text(node_text);
    while (!text.empty() &&
           (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
        text.remove_prefix(1);
    // The full stop itself is kept: "Red. Blue" becomes "Red.". A text without one is shown whole.
    if (first_part_only)
        if (const std::size_t stop = text.find('.'); stop != std::string_view::npos)
            text = text.substr(0, stop + 1);
    // The cut view has no terminator at its new end, so the de-escaper needs a copy that has one.
    const std::string cut(text);
    char *out = nullptr;
    CvMarkup_DeEscapeTextA(0, &out, cut.c_str(), 0, "x2ln");
    return out;
}

// Frees the blocks that tag-list entries own (texts, polygons, GPS tracks, regions) with the list.
void ReleaseTagList(CV_TAGS_T &tags) {
    for (std::uint32_t e = 0; e < tags.count; ++e) {
        const std::uint64_t value = tags.value[e];
        // Zero means no value, and an odd number can't be the address of an aligned heap block, so
        // neither is freed.
        if (value == 0 || (value & 1))
            continue;
        const std::uint32_t node = tags.node[e];
        const perTreenode *r = node < g_kw.count ? Record(node) : nullptr;
        // Only regions and parameter types 4 (text), 13 (polygon) and 14 (GPS) keep a block
        // address in the value. For other types the word is plain data, and freeing it would
        // corrupt the heap.
        if (node != CV_SLOT_REGION && !(r && (r->param_type == 4 || r->param_type == 13 || r->param_type == 14)))
            continue;
        auto *block = reinterpret_cast<void *>(static_cast<std::uintptr_t>(value));
        CvMarkup_Free(&block);
    }
    // Comes last, because the loop reads the nodes and values from the arrays released here.
    CvMarkup_ReleaseTags(&tags);
}

// A record argument may carry a tagged value instead of an address; such a word must not be
// dereferenced.
bool IsRecordPointer(const perTreenode *record) {
    return record && !IsTaggedRecord(record);
}

} // namespace

int32_t CvDb_CountLines(const char *text, int32_t position) {
    if (!text || position < 0)
        return 1;
    // The byte behind the position decides whether a CR there ends a line.
    const std::size_t seen = strnlen(text, static_cast<std::size_t>(position) + 2);
    // A new counter is used for each call, so nothing is carried over between texts and counting
    // starts at the front each time.
    return LineCounter().LineAt(std::string_view(text, seen), position);
}

// Gives -1 when the vocabulary or its list of schemes can't be found, otherwise 0, even without a
// box. A null box can thus be used to ask whether schemes exist. The box is emptied before the
// lookup, so it is left empty on -1.
int32_t CvDbE_LoadSchemeCombo(CComboBox *box, const char *current_scheme, const char *language) {
    const std::u16string current = cvplat::Utf8ToUtf16(current_scheme ? current_scheme : "");
    StoreGuard lock(StoreMutex());
    if (box)
        box->ResetContent();
    const std::uint32_t root = ApplicationRoot();
    const std::uint32_t schemes =
        root != 0 ? CvDb_LookUpKeywordUnlocked("file_naming_schemes", root, CV_LOOKUP_SAME_NAMESPACE, 0, 1) : 0;
    if (schemes == 0)
        return -1;
    if (!box)
        return 0;
    const char *lang = language && *language ? language : "en";
    ForEachChild(schemes, [&](std::uint32_t scheme) {
        if (!IsLive(scheme))
            return true;
        // The item's data is this child's number, while its label is the friendly name of the
        // scheme above it. A scheme without the child is left out.
        const std::uint32_t holder = LiveChildNamed(scheme, "file_naming_scheme");
        if (holder == 0)
            return true;
        const std::u16string name = FriendlyNameOf(scheme, lang);
        const int index = box->AddString(name.c_str());
        // A negative index reports that the box refused the string. Otherwise the returned index
        // must be used, since a sorting box may not put the entry last.
        if (index >= 0) {
            box->SetItemData(index, holder);
            if (name == current)
                box->SetCurSel(index);
        }
        return true;
    });
    // A single entry is selected even if its name differs from the current scheme.
    if (box->GetCount() == 1)
        box->SetCurSel(0);
    return 0;
}

uint32_t CvDbE_GetNodeFlags(uint32_t what, perTreenode *record, CV_KWLIST_STRUCT_T * /*list*/) {
    // The bad-record result is returned before anything is read through the pointer.
    if (!IsRecordPointer(record))
        return CV_NODESUM_BAD_RECORD;
    StoreGuard lock(StoreMutex());
    std::uint32_t result = 0;
    if (const CV_KWLIST_STRUCT_T *pointers = record->pointer_list; pointers && pointers->values)
        for (std::int32_t i = 0; i < pointers->count; ++i) {
            // One word can carry several kinds, so each bit is tested by itself and the results
            // gather over the whole list.
            const std::uintptr_t word = pointers->values[i];
            if (word & kPointerGrabsa)
                result |= CV_NODESUM_GRABSA;
            if (word & kPointerTakesa)
                result |= CV_NODESUM_TAKESA;
            if (word & kPointerHasa)
                result |= CV_NODESUM_HASA;
        }
    if (record->change_flags & CV_CF_BASE_URI)
        result |= CV_NODESUM_CHANGE_40000;
    if (record->change_flags & kChangeFlag1000)
        result |= CV_NODESUM_CHANGE_1000;
    const std::uint32_t k = record->keyword;
    if (record->root == k)
        result |= CV_NODESUM_ROOT | CV_NODESUM_ROOT_OR_ROOT_OF_EQUIVALENT;

    // The last other ring member whose namespace root is this node.
    const perTreenode *remembered = nullptr;
    // The walk ends at a zero link, back at the start, or at a number outside the table. The step
    // limit ends it too when a damaged ring never leads back to the start.
    for (std::uint32_t m = record->equivalence_link, steps = 0;
         m != 0 && m != k && m < g_kw.count && steps < g_kw.count; ++steps) {
        const perTreenode *member = Record(m);
        if (!member)
            break;
        if (member->root == k) {
            result |= CV_NODESUM_ROOT_OR_ROOT_OF_EQUIVALENT;
            remembered = member;
        }
        m = member->equivalence_link;
    }
    if (record->param_type != 0)
        result |= CV_NODESUM_PARAMETER;
    if (record->node_flags & CV_NF_DISCOVERED)
        result |= CV_NODESUM_DISCOVERED;
    if (record->node_text)
        result |= CV_NODESUM_NODE_TEXT;
    // The discovered variant is reported only together with this flag, never from the change flag
    // alone.
    if (record->node_flags2 & kFlags2Bit15) {
        result |= CV_NODESUM_FLAG2_8000;
        if (record->change_flags & kChangeFlagDiscovered)
            result |= CV_NODESUM_FLAG2_8000_DISCOVERED;
    }
    if ((what & CV_NODESUM_ASK_EQUIVALENT) && remembered) {
        // The first test wins: a member with both flags reports only that it is not re-embedded.
        if (remembered->node_flags2 & kNoReembed)
            result |= CV_NODESUM_NO_REEMBED;
        else if (remembered->node_flags & CV_NF_DISCOVERED)
            result |= CV_NODESUM_DISCOVERED_EQUIVALENT;
        // Equals k, as only members whose root is this node are remembered; the URI parsed below
        // is therefore this node's own.
        const std::uint32_t remembered_root = remembered->root;
        const char *uri = remembered_root != 0 && remembered_root < g_kw.count ? UriOfRoot(remembered_root) : nullptr;
        // Stays 0 without a URI, which leads to the "not user base" result below.
        std::int32_t parse = 0;
        if (uri) {
            std::int32_t minor_position = 0, minor = 0, major = 0, kind = 0;
            char name[65] = {}, user[65] = {};
            parse = CvMarkup_GetURIInfo(uri, minor_position, minor, &major, name, user, &kind);
        }
        if ((result & CV_NODESUM_DISCOVERED_EQUIVALENT) && (parse & 0x100))
            result |= CV_NODESUM_OWNED_BASE | CV_NODESUM_USER_BASE;
        else
            result |= CV_NODESUM_NOT_USER_BASE;
    }
    const std::uint32_t root = record->root;
    const perTreenode *root_record = root != 0 && root < g_kw.count ? Record(root) : nullptr;
    // Exactly one of the two bits is set; a node whose root has no record counts as re-embeddable.
    result |=
        root_record && (root_record->node_flags2 & kNoReembed) ? CV_NODESUM_ROOT_NO_REEMBED : CV_NODESUM_ROOT_REEMBED;
    return result;
}

// Appends to the box without clearing it and returns how many entries it added, which is not the
// box's total.
int32_t CvDb_GetUserNamespaces(const char *uri_start, CComboBox *box, unsigned long /*unused*/) {
    if (!box)
        return 0;
    // A null start becomes an empty prefix, which every URI matches, so all live namespaces are
    // listed.
    const std::string_view start = uri_start ? uri_start : "";
    StoreGuard lock(StoreMutex());
    std::int32_t added = 0;
    for (std::uint32_t k = 1; k < g_kw.count; ++k) {
        const perTreenode *r = Record(k);
        // A namespace is represented by the keyword that is its own root; other keywords are
        // passed over.
        if (!r || r->root != k || !IsLive(k))
            continue;
        const char *uri = CvDbu_GetURI(k);
        // A URI shorter than the prefix is compared whole and so fails to match, with no length
        // test needed.
        if (std::string_view(uri ? uri : "").substr(0, start.size()) != start)
            continue;
        const int index = box->AddString(cvplat::Utf8ToUtf16(NameOf(k)).c_str());
        if (index < 0)
            continue;
        box->SetItemData(index, k);
        ++added;
    }
    return added;
}

void CvDb_MakeInfoHelp(CV_INFO_HELP_T *info, const CV_TEXT_LIST_W_T *list1, const CV_TEXT_LIST_W_T *list2,
                       const CV_TEXT_LIST_W_T *list3, const CV_TEXT_LIST_W_T *list4, const CV_TEXT_LIST_W_T *list5) {
    if (!info)
        return;
    {
        StoreGuard lock(StoreMutex());
        // Without this root the call ends with info as the caller passed it, so the caller must
        // clear the structure beforehand. The other two roots may be absent; their keywords then
        // become 0.
        const std::uint32_t exif = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv");
        if (exif == 0)
            return;
        const std::uint32_t tiff = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/tiff_01_001.cvtv");
        const std::uint32_t stat = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
        const auto look_up = [](const char *name, std::uint32_t root) {
            return root != 0 ? CvDbE_LookUpKeyword(name, root, CV_LOOKUP_SAME_NAMESPACE, 0, 1) : 0;
        };
        info->date_time_original = look_up("DateTimeOriginal", exif);
        info->date_time = look_up("DateTime", tiff);
        info->mtime = look_up("mtime", stat);
        info->has_cvmd = look_up("hasCVMD", stat);
        info->extension = 0;
        // The extension keyword is taken only from a search that returns 1 with a non-empty list;
        // otherwise it stays 0. The list is released in either case.
        if (stat != 0) {
            CV_KWLIST_STRUCT_T found{};
            if (CvDb_FindPointerDest("/ext", &found, stat, 0, 0, "mihx", 1) == 1 && found.count > 0)
                info->extension = static_cast<std::uint32_t>(found.keys[0]);
            CvMarkup_FreeKwList(&found);
        }
    }

    const CV_TEXT_LIST_W_T *lists[5] = {list1, list2, list3, list4, list5};
    static constexpr const char *kTextTags[5] = {"ex1i", "ex2a", "ex2b", "ex2c", "ex2d"};
    info->total = 0;
    for (int i = 0; i < 5; ++i) {
        // A missing or empty list gets size 0, which also keeps the copy loop from touching it.
        info->sizes[i] = lists[i] && lists[i]->texts && lists[i]->count > 0 ? lists[i]->count : 0;
        info->total += info->sizes[i];
    }
    // At least one slot is requested, so a null array means failed memory and not an empty set of
    // lists.
    info->texts = static_cast<char **>(CvMarkup_Calloc(info->total > 0 ? info->total : 1, sizeof(char *), "ihel"));
    if (!info->texts)
        return;
    // Runs on across the lists, laying their texts end to end: sizes 2, 0 and 1 put the third
    // list's text at index 2.
    std::int32_t n = 0;
    for (int i = 0; i < 5; ++i)
        for (std::int32_t j = 0; j < info->sizes[i]; ++j) {
            const char16_t *text = lists[i]->texts[j];
            const std::string utf8 = cvplat::Utf16ToUtf8(text ? text : u"");
            auto *copy =
                static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(utf8.size() + 1), 1, kTextTags[i]));
            if (copy)
                std::memcpy(copy, utf8.c_str(), utf8.size() + 1);
            // A failed copy still fills its slot with null, so the later texts keep the positions
            // that the sizes imply.
            info->texts[n++] = copy;
        }
}

// Appends one record per parsed tag to the caller's list, which may already hold records from
// earlier calls. On a first call the list pointer is null and the caller must have set the count
// to 0, since it is not reset here.
int32_t CvDb_XMLtoList(CV_XML_LIST_ENTRY_T ***records, uint32_t *count, uint32_t *capacity, intptr_t /*unused*/,
                       const char *text, CV_ERROR_STRUCT_T *errors, const char16_t *document_name,
                       int32_t first_part_only, const char *lang) {
    if (!records || !count || !capacity)
        return 0;
    if (!*records) {
        *records = static_cast<CV_XML_LIST_ENTRY_T **>(CvMarkup_Calloc(10, sizeof(CV_XML_LIST_ENTRY_T *), "x2l1"));
        if (!*records)
            return 0;
        *capacity = 10;
    }
    if (!text)
        return 0;
    const char *language = lang && *lang ? lang : "en";

    StoreGuard lock(StoreMutex());
    CV_KWLIST_STRUCT_T uris{};
    CvMarkup_ModifyKwList(&uris, reinterpret_cast<uintptr_t>(CopyText("No Uri", "x2lu")), 6, CV_KW_APPEND, "x2lu");
    CV_KWLIST_STRUCT_T parsed_params{};
    // Entry 0 stands for the document itself, so that top-level entries belong to it.
    CV_TAGS_T tags{};
    CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
    // The reader repairs bad elements by blanking them: it works on a copy.
    std::string copy(text);
    // The reader runs its check pass and then one load pass over the text.
    const std::int32_t result = CvDbE_ProcessXmlPacket(
        copy.data(), nullptr, nullptr, 0, 0xA0, document_name, 0, 0, 0, errors, nullptr, 0, 0, 0, 0, 0, u"en", "en",
        &uris, 1, 0, nullptr, reinterpret_cast<intptr_t>(&tags), reinterpret_cast<intptr_t>(&parsed_params), 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, "en", 0, nullptr, 0);
    // Both lists are released before the result is tested, so the failure path needs to free only
    // the tags.
    CvMarkup_FreeKwAllocList(&uris);
    CvMarkup_FreeKwList(&parsed_params);
    if (result < 0) {
        ReleaseTagList(tags);
        return 0;
    }

    const std::uint32_t n = tags.count;
    // Growing already at equality keeps a null slot behind the last record, where CvDbu_FreeList
    // stops. With 4 records, 6 tags and room for 10, the new capacity is 6 + 10 + 32 = 48.
    if (*count + n >= *capacity) {
        const std::uint32_t grown = n + *capacity + 32;
        auto **bigger = static_cast<CV_XML_LIST_ENTRY_T **>(
            CvMarkup_Calloc(static_cast<std::int32_t>(grown), sizeof(CV_XML_LIST_ENTRY_T *), "nl23"));
        if (!bigger) {
            ReleaseTagList(tags);
            return 0;
        }
        std::memcpy(bigger, *records, *count * sizeof(CV_XML_LIST_ENTRY_T *));
        CvMarkup_Free(reinterpret_cast<void **>(records));
        *records = bigger;
        *capacity = grown;
    }
    std::uint32_t previous_root = 0;
    char *previous_name = nullptr;
    for (std::uint32_t e = 1; e < n; ++e) {
        const std::uint32_t k = tags.node[e];
        perTreenode *r = k < g_kw.count ? Record(k) : nullptr;
        if (!r)
            continue;
        auto *entry = static_cast<CV_XML_LIST_ENTRY_T *>(CvMarkup_Calloc(1, sizeof(CV_XML_LIST_ENTRY_T), "lns4"));
        if (!entry)
            break;
        // A name is copied only when the namespace changes, so roots A, A, B, A need three copies.
        // CvDbu_FreeList relies on sharing being limited to neighbours, so the records must not be
        // reordered.
        if (r->root != previous_root || !previous_name) {
            previous_root = r->root;
            previous_name = CopyText(cvplat::Utf16ToUtf8(FriendlyNameOf(r->root, language)), "x2lr");
        }
        entry->namespace_name = previous_name;
        entry->friendly_name = CopyText(cvplat::Utf16ToUtf8(FriendlyNameOf(k, language)), "x2lf");
        // The 64-bit value is passed as two halves, low first: 0x0000000500000002 goes in as 2 and
        // 5.
        CvDb_ParamValueToText(0, r, static_cast<std::uint32_t>(tags.value[e]),
                              static_cast<std::uint32_t>(tags.value[e] >> 32), &entry->value, language);
        entry->node_text = r->node_text ? ShownNodeText(r->node_text, first_part_only != 0) : nullptr;
        (*records)[(*count)++] = entry;
    }
    // Must follow the loop, because the tag values may be addresses of blocks that the conversion
    // to text still reads.
    ReleaseTagList(tags);
    // Counts the document's entry 0 and skipped tags as well, so three parameters give 4; the
    // list's length is in count.
    return static_cast<int32_t>(n);
}

// Needs a list that ends in a null slot, and returns the sum of what the single releases report.
uint32_t CvDbu_FreeList(CV_XML_LIST_ENTRY_T **list) {
    if (!list)
        return 0;
    std::uint32_t freed = 0;
    const char *shared_name = nullptr;
    for (CV_XML_LIST_ENTRY_T **at = list; *at; ++at) {
        CV_XML_LIST_ENTRY_T *entry = *at;
        // A run of records of one namespace shares the name's block.
        if (entry->namespace_name == shared_name)
            entry->namespace_name = nullptr;
        else
            shared_name = entry->namespace_name;
        for (char **text : {&entry->namespace_name, &entry->friendly_name, &entry->value, &entry->node_text})
            if (*text)
                freed += static_cast<std::uint32_t>(CvMarkup_Free(reinterpret_cast<void **>(text)));
        freed += static_cast<std::uint32_t>(CvMarkup_Free(reinterpret_cast<void **>(at)));
    }
    // Clears only the local copy of the pointer; the caller must reset its own pointer, count and
    // capacity before using the list again.
    freed += static_cast<std::uint32_t>(CvMarkup_Free(reinterpret_cast<void **>(&list)));
    return freed;
}
