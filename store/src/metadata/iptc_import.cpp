// IPTC keyword import: a free keyword text is matched to a choice value of the parameter that takes IPTC
// keywords, or, for a delimited text when the import options allow it, turned into a keyword path that
// is found or created one level per component: first among the imported keywords (attractor 13), then
// as choice values below the parameter.
#include "cvstore/iptc_import.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/messages.h"
#include "cvstore/modules.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_presentation.h"
#include "metadata/iptc_import_internal.h"
#include "reader/xml_reader_state.h"
#include "tables/store_state.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace cvstore {
namespace {

constexpr std::uint32_t kImportAttractor = 13;
constexpr const char *kImportedHelp =
    "Messages/Import Functions/Default Auto Iptc Imported Keyword Help/Auto created when importing iptc keywords";
constexpr const char *kDiscoveredHelp = "Messages/Import Functions/Default Auto Iptc Discovered Keyword "
                                        "Help/Auto created when discovering iptc keywords";
constexpr std::int32_t kHelpMessageKind = 15;
constexpr std::uint32_t kChangedChild = 0x2000;
constexpr std::uint32_t kChangedParent = 0x4000;

// A keyword name is at most 64 characters.
struct KeywordName {
    // The extra byte is for the terminator, and the zero fill keeps the text terminated even if
    // nothing is written to it.
    char text[65] = {};
};

KeywordName Keywordized(const char *text, bool code_prefix) {
    KeywordName name;
    CvMarkup_KeywordizeA(name.text, text, 64, code_prefix ? 1 : 0, 0);
    return name;
}

bool IsNumericDataType(std::int32_t data_type) {
    return data_type == 1 || data_type == 3 || data_type == 4 || data_type == 8;
}
bool IsTextDataType(std::int32_t data_type) {
    return data_type == 2 || data_type == 17 || data_type == 18 || data_type == 20 || data_type == 30 ||
           data_type == 29;
}
// Node types that a walk leaves as they are for an inner path level.
bool KeepsInnerType(std::uint32_t node_type) {
    return node_type == CV_NT_TAB || node_type == CV_NT_BUTTONTAB || node_type == CV_NT_POINTER || node_type == 78 ||
           node_type == 79;
}

bool SameParamString(const perTreenode *r, const char *text) {
    return r && r->node_name && std::strcmp(r->node_name, text) == 0;
}

// Only the n characters are copied: the zeroed block has one byte more, which serves as the
// terminator. The copy belongs to whoever stores it; the result is null when the allocation fails.
char *CopyTagged(const char *text, const char *tag) {
    const std::size_t n = std::strlen(text);
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(n + 1), 1, tag));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

// The delimiter of the mask that occurs most often in text, the earlier one in the bit order on ties.
char ChooseDelimiter(const char *text, std::uint32_t mask) {
    // Bit i of the mask admits entry i, so this order is part of the option word's format. With
    // mask 3 and the text "a,b.c,d" the dot counts 1 and the comma 2, so the comma is chosen.
    static constexpr char kDelimiters[] = {'.', ',', ';', ':', '|', '/', '\\'};
    char chosen = '\0';
    std::size_t best = 0;
    const std::string_view s(text);
    for (std::size_t i = 0; i < sizeof kDelimiters; ++i) {
        if (!(mask & (1u << i)))
            continue;
        std::size_t count = 0;
        for (const char c : s)
            count += c == kDelimiters[i] ? 1 : 0;
        // A delimiter that does not occur has count 0 and cannot pass this test, so the result
        // stays '\0' when the text holds no admitted delimiter.
        if (count > best) {
            best = count;
            chosen = kDelimiters[i];
        }
    }
    return chosen;
}

// Notes a keyword made below parent: in the reader's list of new keywords when the parent is in the
// active tag set, or by the change marks on the keyword and the parameter when there is no such list.
void NoteImported(const IptcImport &import, perTreenode *made, perTreenode *parameter, std::uint32_t parent,
                  const char *tag) {
    const perTreenode *p = parent < g_kw.count ? Record(parent) : nullptr;
    if (!p || !p->active_tree_item)
        return;
    if (import.new_keywords) {
        CvMarkup_ModifyKwList(import.new_keywords, made->keyword, parent, CV_KW_APPEND, tag);
    } else {
        made->change_flags |= kChangedChild;
        parameter->change_flags |= kChangedParent;
    }
}

void SetImportTexts(perTreenode *r, const char *component, const IptcImport &import, const char *help_key) {
    CvDb_ChangeFriendlyStringA(r, component, import.language, 0, 0, "friendly_name", 0, nullptr, nullptr, nullptr);
    if (const char16_t *help = CvDb_GetCVAP(kHelpMessageKind, help_key))
        CvDb_ChangeHelpStringW(r, help, import.language, 0, 0);
}

// Simple mode: the choice value of the parameter that the text names.
std::uint32_t MatchChoice(perTreenode *parameter, const char *text, char *buffer, std::int32_t *catch_all) {
    const std::int32_t data_type = parameter->data_type;
    const bool numeric = IsNumericDataType(data_type);
    KeywordName name = Keywordized(text, parameter->param_type == 12);
    std::uint64_t number = 0;
    if (numeric) {
        CvMarkup_ParseInteger(text, &number, 0);
        // The number replaces the keywordized text as the name, in hex and padded by type: 26
        // becomes Number_1a for type 1, Number_0000001a for type 4 and Number_001a for types 3 and
        // 8.
        const char *format = data_type == 1 ? "Number_%02x" : data_type == 4 ? "Number_%08x" : "Number_%04x";
        std::snprintf(name.text, sizeof name.text, format, static_cast<unsigned>(number));
    }
    // The caller gets back the name that is looked up, so buffer needs room for up to 65 bytes
    // however short the text is.
    std::memcpy(buffer, name.text, std::strlen(name.text) + 1);
    const auto code = static_cast<std::int32_t>(number & 0xFFFF);
    // A name hit counts only if its record is a choice item with the same code or the exact text,
    // since the lookup ignores case.
    const auto matches = [&](const perTreenode *r) {
        if (!r || !(r->node_flags & CV_NF_CHOICE_ITEM))
            return false;
        return numeric ? r->code == code : SameParamString(r, text);
    };

    const std::uint32_t root = parameter->keyword;
    if (root != 0 && root < g_kw.count) {
        const std::uint32_t found =
            CvDb_LookUpKeywordUnlocked(name.text, root, CV_LOOKUP_UNDER | CV_LOOKUP_NOCASE, 0, 0);
        // With no such name below the parameter, the descendant search gives the final answer,
        // even 0; the walk over the children is not reached and catch_all stays as it was.
        if (found == 0)
            return numeric ? CvDb_FindDescendantByCode(code, root, 0) : CvDb_FindDescendantByName(text, root, 0);
        if (matches(Record(found)))
            return found;
    }

    std::uint32_t result = 0;
    ForEachChild(parameter->keyword, [&](std::uint32_t child) {
        const perTreenode *r = Record(child);
        if (!r)
            return true;
        const bool by_text = IsTextDataType(data_type) && SameParamString(r, text);
        const bool by_code = numeric && r->code == code;
        if ((r->node_flags & CV_NF_CHOICE_ITEM) && (by_text || by_code)) {
            result = child;
            return false;
        }
        // Noted in passing, so catch_all can be set even when a later child matches; with several
        // catch-all children the last one passed stays.
        if ((r->node_flags & CV_NF_CATCH_ALL) && catch_all)
            *catch_all = static_cast<std::int32_t>(child);
        return true;
    });
    return result;
}

void AppendComponent(CV_KWLIST_STRUCT_T *components, const char *text) {
    // The list keeps the address of the copy as its key, which ComponentAt turns back into a text.
    // If the copy fails, the component is missing from the list.
    if (char *copy = CopyTagged(text, "pl01"))
        CvMarkup_ModifyKwList(components, reinterpret_cast<std::uintptr_t>(copy), 1, CV_KW_APPEND, "pl01");
}

// Cuts buffer at the delimiter from the right; the list receives copies of the components leaf first,
// so that it outlives the caller's buffer.
void SplitComponents(char *buffer, char delimiter, CV_KWLIST_STRUCT_T *components) {
    // Each turn shortens buffer at its last delimiter, so the loop ends when none is left.
    // "a/b//c" gives c, then an empty piece that is dropped, then b; the a that remains is added
    // after the loop.
    for (char *cut = std::strrchr(buffer, delimiter); cut; cut = std::strrchr(buffer, delimiter)) {
        if (cut[1] != '\0')
            AppendComponent(components, cut + 1);
        *cut = '\0';
    }
    if (buffer[0] != '\0')
        AppendComponent(components, buffer);
}

const char *ComponentAt(const CV_KWLIST_STRUCT_T *components, std::int32_t i) {
    return reinterpret_cast<const char *>(components->keys[i]);
}

} // namespace

IptcImport IptcImportOf(const CV_PARSESTATE_T *state) {
    IptcImport import;
    // The default option word 0 admits no delimiter, so an import with these defaults is a simple
    // match.
    if (!state)
        return import;
    import.options = state->iptc_options;
    import.language = state->language_code;
    import.time = state->time;
    import.new_keywords = state->new_keywords;
    return import;
}

// Without a delimiter the text is matched as a whole; with one, its components are walked twice
// from the outermost to the leaf, first from the attractor, then from the parameter. A result of 0
// means no match, no permission to create, or a failed step.
std::uint32_t ImportIptcKeyword(perTreenode *parameter, const char *text, char *buffer, std::int32_t *catch_all,
                                CV_KWLIST_STRUCT_T *components, bool split, const IptcImport &import) {
    if (!parameter || !text || !*text || !buffer)
        return 0;
    if (buffer != text)
        std::memmove(buffer, text, std::strlen(text) + 1);
    if (components)
        components->count = 0;

    // The low seven option bits are the delimiter mask. The choice is made before SplitComponents
    // writes terminators into buffer, which may be the same storage as text.
    const char delimiter = split ? ChooseDelimiter(text, import.options & 0x7F) : '\0';
    if (delimiter == '\0' || !components)
        return MatchChoice(parameter, text, buffer, catch_all);

    const std::uint32_t attractor = CvDbE_GetAttractorList(kImportAttractor)->keyword;
    const bool may_create =
        attractor != 0 && attractor < g_kw.count && (import.options & (CV_IPTC_CREATE_PATHS | CV_IPTC_CREATE_PATHS2));
    // The text is split even when no keyword may be made, so the caller gets the components along
    // with the result 0.
    SplitComponents(buffer, delimiter, components);
    if (!may_create || components->count == 0)
        return 0;
    const perTreenode *attractor_record = Record(attractor);
    // New keywords in both walks take the attractor's root, not the parameter's.
    const std::uint32_t attractor_root = attractor_record ? attractor_record->root : 0;
    const auto time_low = static_cast<std::uint32_t>(import.time);
    const auto time_high = static_cast<std::uint32_t>(import.time >> 32);
    // The list is leaf first, so index top is the outermost component: for "a/b/c" it holds c, b,
    // a and top is 2. Both walks count down to the leaf at 0.
    const std::int32_t top = components->count - 1;

    std::uint32_t cur = attractor;
    for (std::int32_t i = top; i >= 0; --i) {
        const char *component = ComponentAt(components, i);
        const KeywordName name = Keywordized(component, false);
        std::uint32_t k = CvDb_LookUpKeywordUnlocked(name.text, cur, CV_LOOKUP_UNDER, 0, 0);
        perTreenode *r = k ? Record(k) : nullptr;
        if (k == 0) {
            // One component remains when the delimiter stood only at the ends, as in "birds,". If
            // it is not already below the attractor, it is matched like a plain text, without the
            // delimiter.
            if (components->count == 1)
                return MatchChoice(parameter, component, buffer, catch_all);
            // The outermost keyword is looked up below the attractor but made below the parameter;
            // each later one is made below the keyword of the level before.
            const std::uint32_t parent = i == top ? parameter->keyword : cur;
            k = CvDbE_MakeKeywordNode(name.text, 0, parent, &r, 0, time_low, time_high, CV_NT_BUTTON);
            if (k == 0 && r)
                k = r->keyword;
            if (k == 0 || !Record(k))
                return 0;
            r = Record(k);
            // Inner levels become button tabs, as they hold the next level. A leaf stays a button
            // tab if the node was made as one, and is a plain button otherwise.
            const std::uint8_t type =
                i == 0 ? (r->node_type == CV_NT_BUTTONTAB ? CV_NT_BUTTONTAB : CV_NT_BUTTON) : CV_NT_BUTTONTAB;
            r->node_type = r->initial_node_type = type;
            r->keyword = k;
            r->root = attractor_root;
            r->creation_time = import.time;
            NoteImported(import, r, parameter, parent, "ptd1");
            if (!r->node_name)
                SetImportTexts(r, component, import, kImportedHelp);
        } else if (i > 0 && r && !KeepsInnerType(r->node_type)) {
            r->node_type = r->initial_node_type = CV_NT_BUTTONTAB;
        }
        cur = k;
    }

    // The second walk takes the same components from the parameter down and makes the missing ones
    // choice values; its last keyword is the result.
    cur = parameter->keyword;
    for (std::int32_t i = top; i >= 0; --i) {
        const char *component = ComponentAt(components, i);
        const KeywordName name = Keywordized(component, false);
        std::uint32_t k = CvDb_LookUpKeywordUnlocked(name.text, cur, CV_LOOKUP_UNDER, 0, 0);
        if (k == 0) {
            auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "n3kw"));
            if (!r)
                return 0;
            k = CvDb_FindOrCreateKeyword(name.text, CV_CREATE_PLAIN, cur, r, 0, time_low, time_high);
            // A keyword whose record already has a name is not taken over: the import stops rather
            // than overwrite it.
            if (k == 0 || (Record(k) && Record(k)->node_name)) {
                CvMarkup_Free(reinterpret_cast<void **>(&r));
                return 0;
            }
            if (Record(k)) {
                // The name was there without our record: keep the existing record and fill it.
                CvMarkup_Free(reinterpret_cast<void **>(&r));
                r = Record(k);
            }
            r->keyword = k;
            r->root = attractor_root;
            r->creation_time = import.time;
            // The checks in MatchChoice accept only records with this flag.
            r->node_flags |= CV_NF_CHOICE_ITEM;
            r->node_type = CV_NT_BUTTON;
            r->initial_node_type = i == 0 ? CV_NT_BUTTON : CV_NT_BUTTONTAB;
            r->node_name = CopyTagged(component, "ntsp");
            // The record is filled before it goes into the table, and is in the table before the
            // call below, which gets only the number.
            g_kw.support[k] = r;
            CvDb_LinkWaitingSlots(k);
            NoteImported(import, r, parameter, parameter->keyword, "ptd2");
            SetImportTexts(r, component, import, kDiscoveredHelp);
        } else if (perTreenode *r = Record(k)) {
            if (!r->node_name)
                r->node_name = CopyTagged(component, "ntsp");
            if (i > 0 && !KeepsInnerType(r->node_type))
                r->node_type = r->initial_node_type = CV_NT_BUTTONTAB;
        }
        cur = k;
    }
    return cur;
}

} // namespace cvstore

uint32_t CvDb_ImportIptcKeyword(perTreenode *parameter, const char *text, char *buffer, int32_t *catch_all,
                                CV_KWLIST_STRUCT_T *components, int32_t split, void *parse_state) {
    const auto *state = static_cast<const CV_PARSESTATE_T *>(parse_state);
    return cvstore::ImportIptcKeyword(parameter, text, buffer, catch_all, components, split != 0,
                                      cvstore::IptcImportOf(state));
}
