// The description documents of a vocabulary and of its language packs: particulars, statistics and an
// outline of the namespace's tabs and buttons.
#include "cvstore/namespace_description.h"

#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_moves.h"
#include "cvstore/metadata_model.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_values.h"
#include "cvstore/string_properties.h"
#include "graph/graph_internal.h"
#include "reader/element_handlers.h"
#include "tables/store_state.h"
#include "vocab/namespace_internal.h"
#include "vocab/vocabulary_writer.h"

#include <cstring>
#include <string>
#include <string_view>

using namespace cvstore;

namespace {

constexpr const char *kCvsiUri = CV_VOCABULARY_BASE "/cv/cvsi.cvtv";
// Serves both as the namespace declared in the documents and as the key for finding the root that
// holds the names of the publishing methods.
constexpr const char *kCvsidUri = CV_VOCABULARY_BASE "/c/v/in/cvinc/cvsid_01_001.cvtv";
constexpr const char *kLicenseUrl = "https://www.gnu.org/licenses/lgpl-3.0.html";
// The description picture keeps about 62 KB of metadata.
constexpr std::uint32_t kDescriptionRoom = 63488;

// Accepts null, so callers can pass the result of a lookup unchecked.
bool TabLike(const perTreenode *r) {
    return r && CvIsTabOrButtonKind(r->node_type);
}

// Returns a copy and frees the library's buffer. Callers may pass its c_str() straight to Element,
// as the temporary lives until that call has finished. Null and empty texts both give an empty
// string.
std::string Escaped(const char *text) {
    if (!text || !*text)
        return {};
    char *out = nullptr;
    CvMarkup_EscapeXMLStringEA(&out, text, 0, 0, "ndes");
    std::string result = out ? out : "";
    CvMarkup_Free(reinterpret_cast<void **>(&out));
    return result;
}

void Blanks(CV_XML_STRUCT_T *doc, std::int32_t n) {
    for (; n > 0; --n)
        CvMarkup_xml_sprintf(doc, " ");
}

// A null list means that the caller does not want the keywords collected.
void AddKeyword(CV_KWLIST_STRUCT_T *list, std::uint32_t k) {
    if (list)
        CvMarkup_ModifyKwList(list, k, 0, CV_KW_APPEND, "ndnw");
}

// The text is written as given, so text that may hold markup characters has to go through Escaped
// first.
void Element(CV_XML_STRUCT_T *doc, const char *name, const char *text) {
    CvMarkup_xml_sprintf(doc, "  <cvsid:%s>%s</cvsid:%s>\n", name, text, name);
}

void Number(CV_XML_STRUCT_T *doc, const char *name, std::int64_t value) {
    CvMarkup_xml_sprintf(doc, "  <cvsid:%s>%lld</cvsid:%s>\n", name, static_cast<long long>(value), name);
}

// The counts of parameters, choices and links that both description documents carry.
void LinkCounts(CV_XML_STRUCT_T *doc, const CV_CVNS_DOCO_STRUCT_T *doco) {
    Number(doc, "num_param_takers", doco->num_param_takers);
    Number(doc, "num_choice_takers", doco->num_choice_takers);
    Number(doc, "num_external_links", doco->num_external_links);
    Number(doc, "num_external_private_links", doco->num_external_private_links);
    Number(doc, "num_broken_links", doco->num_broken_links);
}

// The statistics record of the language keyword, appended with a fresh record when the language is new.
CV_LANG_STATS_T *StatisticsOf(CV_CVNS_DOCO_STRUCT_T *doco, std::uint32_t language) {
    // The languages and statistics lists run in parallel: the record at index i belongs to the
    // language at index i.
    if (!doco->languages || !doco->statistics)
        return nullptr;
    for (std::int32_t i = 0; i < doco->languages->count && i < doco->statistics->count; ++i)
        if (doco->languages->keys[i] == language)
            return reinterpret_cast<CV_LANG_STATS_T *>(doco->statistics->keys[i]);
    auto *record = static_cast<CV_LANG_STATS_T *>(CvMarkup_Calloc(1, sizeof(CV_LANG_STATS_T), "sta4"));
    record->language_keyword = language;
    // Both appends have to happen together. Leaving out one would shift later records to the wrong
    // language.
    CvMarkup_ModifyKwList(doco->languages, language, static_cast<std::uintptr_t>(doco->languages->count), CV_KW_APPEND,
                          "sta4");
    CvMarkup_ModifyKwList(doco->statistics, reinterpret_cast<std::uintptr_t>(record), 0, CV_KW_APPEND, "sta4");
    return record;
}

// Adds the regional entries of one property to the totals of their base languages. Entries en-US
// and en-GB both count for the keyword en, whereas an entry named just en is passed over.
void CountRegionalTexts(CV_CVNS_DOCO_STRUCT_T *doco, std::uint32_t property, std::int32_t kind) {
    ForEachChild(property, [&](std::uint32_t entry) {
        const std::string_view code = NameOf(entry);
        // Returning true here goes on to the next entry instead of ending the walk.
        if (!IsLive(entry) || code.size() < 3 || code[2] != '-' || doco->languages_keyword == 0)
            return true;
        const std::uint32_t language = ChildByName(doco->languages_keyword, code.substr(0, 2));
        CV_LANG_STATS_T *stats = language ? StatisticsOf(doco, language) : nullptr;
        if (!stats)
            return true;
        switch (kind) {
        case CV_PROP_FRIENDLY_NAME:
            ++stats->friendly_names;
            break;
        case CV_PROP_HELP_STRING:
            ++stats->help_strings;
            break;
        case CV_PROP_TOOL_TIP:
            ++stats->tool_tips;
            break;
        case CV_PROP_TAP_PROMPT:
            ++stats->tap_prompts;
            break;
        case CV_PROP_SYNONYM_LIST:
            ++stats->synonym_lists;
            break;
        // The remaining property kinds share the counter for recommended translations.
        default:
            ++stats->recommended_translations;
            break;
        }
        return true;
    });
}

void CountPointers(CV_CVNS_DOCO_STRUCT_T *doco, const perTreenode *r, CV_KWLIST_STRUCT_T *private_links) {
    ++doco->num_external_links;
    // The pointer's path is the name of its first child. A text that does not start with a slash
    // is not followed any further.
    const std::uint32_t first = g_kw.childs[r->keyword];
    const char *text = first ? g_kw.names[first] : nullptr;
    if (!text || text[0] != '/')
        return;
    CV_KWLIST_STRUCT_T found = {};
    CvDb_FindPointerDest(text, &found, 0, r->compartment, 0, "hdes", 0);
    for (std::int32_t i = 0; i < found.count; ++i) {
        const auto k = static_cast<std::uint32_t>(found.keys[i]);
        const perTreenode *target = k < g_kw.count ? Record(k) : nullptr;
        // A destination in the pointer's own namespace is not a link to the outside.
        if (target && target->root == r->root)
            continue;
        ++doco->num_external_links;
        if (std::strchr(text, '"')) {
            // The list receives the address of an allocated copy, which then belongs to whoever
            // holds the list.
            if (private_links)
                CvMarkup_ModifyKwList(private_links, reinterpret_cast<std::uintptr_t>(CopyText(text, "tepa")), 0,
                                      CV_KW_APPEND, "tepa");
        } else {
            ++doco->num_broken_links;
        }
    }
    CvMarkup_FreeKwList(&found);
}

// Walks the namespace depth first, with the root at depth 0. Keywords with a record count as nodes
// or parameters. Those without one may be property keywords, whose regional texts are counted
// instead.
void GatherNamespaceStats(CV_CVNS_DOCO_STRUCT_T *doco, std::uint32_t k, std::uint32_t depth, CV_KWLIST_STRUCT_T *nodes,
                          CV_KWLIST_STRUCT_T *private_links) {
    const perTreenode *r = Record(k);
    if (r) {
        // Depth is measured at keywords with a record, so trailing property keywords do not add to
        // it.
        if (depth > doco->max_depth)
            doco->max_depth = depth;
        if (TabLike(r)) {
            AddKeyword(nodes, k);
            ++doco->total_num_nodes;
        }
        // The tests exclude one another: a pointer node is counted as a link even when it also has
        // a parameter type.
        if (r->node_flags & CV_NF_HASA)
            CountPointers(doco, r, private_links);
        else if (r->param_type == 12)
            ++doco->num_choice_takers;
        else if (r->param_type != 0)
            ++doco->num_param_takers;
    }
    ForEachChild(k, [&](std::uint32_t c) {
        // The test against k keeps a keyword listed as its own child from recursing without end.
        if (IsLive(c) && c != k)
            GatherNamespaceStats(doco, c, depth + 1, nodes, private_links);
        return true;
    });
    if (!r && g_kw.names[k])
        if (const std::int32_t kind = WriterPropertyKind(g_kw.names[k]))
            CountRegionalTexts(doco, k, kind);
}

// The node name of a keyword, or its name when it has none.
const char *NodeNameOf(std::uint32_t k) {
    const perTreenode *r = k && k < g_kw.count ? Record(k) : nullptr;
    if (r && r->node_name && *r->node_name)
        return r->node_name;
    // An unusable keyword gives null, which Escaped turns into an empty text.
    return k && k < g_kw.count ? g_kw.names[k] : nullptr;
}

// Fills the document record from the root, gathers the statistics, then writes both out. The root
// must have a record; CvDbE_CreateNamespaceMetadata checks this before calling.
void WriteParticulars(CV_XML_STRUCT_T *doc, std::uint32_t root, CV_CVNS_DOCO_STRUCT_T *doco, CV_KWLIST_STRUCT_T *nodes,
                      CV_KWLIST_STRUCT_T *private_links, std::int32_t w1, std::int32_t w2) {
    const perTreenode *r = Record(root);
    doco->creation_time = r->creation_time;
    doco->caller_words[0] = w1;
    doco->caller_words[1] = w2;
    // Starting from the root itself means that the root's name serves as prefix if the call leaves
    // the variable alone.
    std::uint32_t prefix = root;
    CvDbE_GetNamespaceSupport(root, &prefix, nullptr);
    // The prefix and the URI are stored as allocated copies that stay with the document record
    // after this call.
    doco->preferred_prefix = CopyText(NameOf(prefix), "ndpp");
    const char *uri = CvDbu_GetURI(root);
    doco->namespace_uri = uri ? CopyText(uri, "ndnu") : nullptr;
    // These totals start afresh. The maximum depth and counts such as num_param_takers go on from
    // the values the caller passes in.
    doco->num_broken_links = 0;
    doco->total_num_nodes = 0;
    doco->profanity = 0;
    std::memset(doco->reserved4, 0, sizeof doco->reserved4);
    // This has to be set before the statistics are gathered, because CountRegionalTexts skips its
    // entries while it is 0.
    doco->languages_keyword = ApplicationLanguages();
    doco->kind_flags = ((r->node_flags2 & CV_NF2_IS_QUALIFIER) ? CV_DOCO_QUALIFIER : 0u) |
                       ((r->node_flags2 & CV_NF2_IS_MODULE) ? CV_DOCO_MODULE : 0u);
    const CV_NAMESPACE_RECORD *ns = NamespaceRecordOf(root);
    doco->module_root_keyword = ns && ns->owning_module > 0 ? static_cast<std::uint32_t>(ns->owning_module) : 0;

    // Gathering comes before the first element is written, since the totals below are its results.
    GatherNamespaceStats(doco, root, 0, nodes, private_links);

    CvMarkup_xml_sprintf(doc, " <%s:particulars>\n", "cvsid");
    Element(doc, "preferred_prefix", Escaped(doco->preferred_prefix).c_str());
    Number(doc, "forum_id", doco->forum_id);
    Number(doc, "topic_id", doco->topic_id);
    if (doco->namespace_uri)
        Element(doc, "namespace_uri", Escaped(doco->namespace_uri).c_str());
    Element(doc, "license", "LGPL");
    Element(doc, "license_url", kLicenseUrl);
    Number(doc, "total_num_nodes", doco->total_num_nodes);
    LinkCounts(doc, doco);
    Number(doc, "max_depth", doco->max_depth);
    if (doco->profanity)
        CvMarkup_xml_sprintf(doc, "  <%s:profanity/>\n", "cvsid");
    char date[64];
    // A date of 0 means that none is set, and the element is then left out.
    if (doco->publish_date) {
        CvDbu_MakeParamToString(1, 23, doco->publish_date, date, sizeof date);
        Element(doc, "publish_date", date);
    }
    if (doco->modify_date) {
        CvDbu_MakeParamToString(1, 23, doco->modify_date, date, sizeof date);
        Element(doc, "modify_date", date);
    }
    static constexpr const char *kMethods[] = {"local_unsigned", "local_signed", "internet_sync", "shared", "public"};
    // Methods are numbered from 1, so 3 selects internet_sync. The word written is the node name
    // found for that method in the cvsid vocabulary, and the element is dropped if the lookup
    // fails at any step.
    if (doco->publish_method >= 1 && doco->publish_method <= 5) {
        const std::uint32_t cvsid = CvDbs_GetRoot(kCvsidUri);
        const std::uint32_t particulars = cvsid ? ChildByName(cvsid, "particulars") : 0;
        const std::uint32_t methods = particulars ? ChildByName(particulars, "publish_method") : 0;
        const std::uint32_t method = methods ? ChildByName(methods, kMethods[doco->publish_method - 1]) : 0;
        if (method)
            Element(doc, "publish_method", Escaped(NodeNameOf(method)).c_str());
    }
    if (doco->publish_category && doco->publish_category < g_kw.count)
        Element(doc, "publish_category", Escaped(NodeNameOf(doco->publish_category)).c_str());
    if (doco->kind_flags & CV_DOCO_QUALIFIER)
        CvMarkup_xml_sprintf(doc, "  <%s:qualifier/>\n", "cvsid");
    if (doco->kind_flags & CV_DOCO_MODULE) {
        CvMarkup_xml_sprintf(doc, "  <%s:module/>\n", "cvsid");
        if (doco->module_root_keyword && doco->module_root)
            Element(doc, "module_root", Escaped(doco->module_root).c_str());
    }
    // Language elements follow the two parallel lists as far as both reach.
    if (doco->languages && doco->languages->count > 0 && doco->statistics) {
        Number(doc, "num_languages", doco->languages->count);
        CvMarkup_xml_sprintf(doc, "  <cvsid:language_statistics>\n");
        for (std::int32_t i = 0; i < doco->languages->count && i < doco->statistics->count; ++i) {
            const auto language = static_cast<std::uint32_t>(doco->languages->keys[i]);
            // A language that is 0, out of range or unnamed is written as x-default, so that the
            // element still has a name.
            const char *name =
                language && language < g_kw.count && g_kw.names[language] ? g_kw.names[language] : "x-default";
            const auto *s = reinterpret_cast<const CV_LANG_STATS_T *>(doco->statistics->keys[i]);
            CvMarkup_xml_sprintf(doc, "   <cvsid:%s>\n", name);
            const std::pair<const char *, std::int32_t> counts[] = {
                {"friendly_name_count", s->friendly_names},
                {"tooltip_count", s->tool_tips},
                {"synonym_list_count", s->synonym_lists},
                {"recommended_translation_count", s->recommended_translations},
                {"help_string_count", s->help_strings},
                {"html_help_string_count", s->html_help_strings}};
            for (const auto &[element, value] : counts)
                CvMarkup_xml_sprintf(doc, "    <cvsid:%s>%d</cvsid:%s>\n", element, value, element);
            CvMarkup_xml_sprintf(doc, "   </cvsid:%s>\n", name);
        }
        CvMarkup_xml_sprintf(doc, "  </cvsid:language_statistics>\n");
    }
    CvMarkup_xml_sprintf(doc, " </%s:particulars>\n", "cvsid");
}

} // namespace

// Mode 1 writes the closing tag, mode 2 an element closed at once, and any other mode an opening
// tag. Records that are not tabs or buttons write nothing in any mode, which keeps opening and
// closing calls in balance.
void CvDb_WriteDescriptionNode(CV_XML_STRUCT_T *doc, perTreenode *record, int32_t mode, int32_t indentation,
                               const char *language) {
    if (!doc || !TabLike(record))
        return;
    const char *name = g_kw.names[record->keyword] ? g_kw.names[record->keyword] : "";
    Blanks(doc, indentation);
    if (mode == 1) {
        CvMarkup_xml_sprintf(doc, "</%s:%s>\n", "cvsi", name);
        return;
    }
    CvMarkup_xml_sprintf(doc, "<%s:%s ", "cvsi", name);
    char16_t buffer[257];
    const char16_t *friendly = CvDbE_GetFriendlyName(record->keyword, language, 1, "ndfn", buffer, 257);
    if (friendly) {
        std::size_t units = 0;
        // The limit keeps the scan inside the buffer if no terminator turns up.
        while (units < 257 && friendly[units])
            ++units;
        // A name of 256 units or more is left out rather than cut, so the escape call is given a
        // terminated text.
        if (units < 256) {
            char *escaped = nullptr;
            CvMarkup_EscapeXMLStringW(&escaped, friendly, 0, 0, "ndfe");
            CvMarkup_xml_sprintf(doc, " cv:friendly_name=\"%s\"", escaped ? escaped : "");
            CvMarkup_Free(reinterpret_cast<void **>(&escaped));
        }
    }
    CvMarkup_xml_sprintf(doc, "%s\n", mode == 2 ? "/>" : ">");
}

// Writes the chain of parents around an outline. Opening recurses first, so the outermost tag
// comes first; closing recurses last and mirrors it. With B inside A and depth 1, A opens at 2 and
// B at 3, then B closes at 3 and A at 2, leaving depth 1 again.
void CvDb_WriteDescriptionAncestors(CV_XML_STRUCT_T *doc, perTreenode *record, int32_t open, int32_t *depth,
                                    CV_KWLIST_STRUCT_T *list) {
    if (!doc || !record || !depth)
        return;
    const std::uint32_t k = record->keyword;
    if (k == 0) {
        if (open)
            *depth = 0;
        return;
    }
    const std::uint32_t parent = k < g_kw.count ? g_kw.parents[k] : 0;
    // The chain ends at a parent that is 0, the keyword itself, out of range or without a record.
    // Otherwise the parent's visible equivalent takes its place.
    perTreenode *above =
        parent && parent != k && parent < g_kw.count && Record(parent) ? VisibleEquivalentOf(Record(parent)) : nullptr;
    // An equivalent that leads back to this record would make the recursion endless.
    if (above == record)
        above = nullptr;
    const char *name = g_kw.names[k] ? g_kw.names[k] : "";
    if (open) {
        CvDb_WriteDescriptionAncestors(doc, above, 1, depth, list);
        ++*depth;
        Blanks(doc, *depth);
        // An ancestor is listed and takes up a level of depth even if it is no tab or button; just
        // its tag is missing. This keeps the depth equal on the way in and out.
        AddKeyword(list, k);
        if (TabLike(record))
            CvMarkup_xml_sprintf(doc, "<cvsi:%s>", name);
        CvMarkup_xml_sprintf(doc, "\n");
        return;
    }
    Blanks(doc, *depth);
    if (TabLike(record))
        CvMarkup_xml_sprintf(doc, "</cvsi:%s>", name);
    --*depth;
    CvDb_WriteDescriptionAncestors(doc, above, 0, depth, list);
    CvMarkup_xml_sprintf(doc, "\n");
}

// Writes the whole description document: header, particulars, then an outline two levels deep
// inside the tags of the record's ancestors. A missing document or an unusable root returns before
// anything is cleared.
void CvDbE_CreateNamespaceMetadata(perTreenode *record, uint32_t root, CV_XML_STRUCT_T *doc, int32_t w1, int32_t w2,
                                   CV_KWLIST_STRUCT_T *nodes, CV_KWLIST_STRUCT_T *private_links,
                                   CV_CVNS_DOCO_STRUCT_T *doco, const char *language) {
    if (!doc || !doco)
        return;
    StoreGuard lock(StoreMutex());
    if (root == 0 || root >= g_kw.count || !Record(root))
        return;
    // The document is emptied first, so its earlier text is replaced rather than extended.
    doc->used = 0;
    if (doc->text)
        doc->text[0] = '\0';
    CvMarkup_xml_sprintf(doc, "<%s:cvmd xmlns:%s=%c%s%c\n", "cv", "cv", '"', CvVocabularyUri(), '"');
    CvMarkup_xml_sprintf(doc, " xmlns:%s='%s'\n", "cvsi", kCvsiUri);
    CvMarkup_xml_sprintf(doc, " xmlns:%s='%s'\n", "cvncs", CvNcsUri());
    CvMarkup_xml_sprintf(doc, " xmlns:%s='%s'>\n", "cvsid", kCvsidUri);
    WriteParticulars(doc, root, doco, nodes, private_links, w1, w2);

    std::int32_t depth = 1;
    perTreenode *frame = nullptr;
    if (record && record->keyword < g_kw.count) {
        // The frame starts at the parent of the visible equivalent, the place where the record is
        // shown. Without a record the outline stands unframed.
        perTreenode *visible = VisibleEquivalentOf(record);
        const std::uint32_t parent = visible ? g_kw.parents[visible->keyword] : 0;
        if (parent && parent != visible->keyword && Record(parent)) {
            frame = Record(parent);
            CvDb_WriteDescriptionAncestors(doc, frame, 1, &depth, nodes);
        }
    }
    // Children get an opening and a closing tag, and their own children are closed at once.
    // Without a frame the two levels are indented by 2 and 3 blanks.
    ForEachChild(root, [&](std::uint32_t child) {
        perTreenode *cr = IsLive(child) ? Record(child) : nullptr;
        if (!cr || child == root)
            return true;
        CvDb_WriteDescriptionNode(doc, cr, 0, depth + 1, language);
        AddKeyword(nodes, child);
        ForEachChild(child, [&](std::uint32_t grandchild) {
            perTreenode *gr = IsLive(grandchild) ? Record(grandchild) : nullptr;
            if (gr) {
                CvDb_WriteDescriptionNode(doc, gr, 2, depth + 2, language);
                AddKeyword(nodes, grandchild);
            }
            return true;
        });
        CvDb_WriteDescriptionNode(doc, cr, 1, depth + 1, language);
        return true;
    });
    if (frame) {
        // The null list keeps the ancestors from being added a second time.
        CvDb_WriteDescriptionAncestors(doc, frame, 0, &depth, nullptr);
        depth = 1;
    }
    CvMarkup_xml_sprintf(doc, "</cv:cvmd>\n");
}

// Writes the description of a language pack from figures already held in doco; unlike
// CvDbE_CreateNamespaceMetadata it gathers none and appends to doc without emptying it. With full
// zero the contributor and published language are written, otherwise the link counts.
void CvDbE_MakeLangDocumentation(uint32_t root, CV_CVNS_DOCO_STRUCT_T *doco, CV_XML_STRUCT_T *doc,
                                 CV_XML_STRUCT_T *tree, int32_t full) {
    if (!doc || !doco)
        return;
    StoreGuard lock(StoreMutex());
    CvMarkup_xml_sprintf(doc, "<%s:cvmd xmlns:%s=%c%s%c\n", "cv", "cv", '"', CvVocabularyUri(), '"');
    CvMarkup_xml_sprintf(doc, " xmlns:%s=%c%s%c\n", "cvsi", '"', kCvsiUri, '"');
    CvMarkup_xml_sprintf(doc, " xmlns:%s=%c%s%c>\n", "cvsid", '"', kCvsidUri, '"');
    CvMarkup_xml_sprintf(doc, " <%s:particulars>\n", "cvsid");
    Element(doc, "preferred_prefix", Escaped(doco->preferred_prefix).c_str());
    if (!full) {
        Element(doc, "contributor_id", Escaped(doco->contributor_id).c_str());
        Element(doc, "lang_published", Escaped(doco->lang_published).c_str());
    }
    Number(doc, "forum_id", doco->forum_id);
    Number(doc, "topic_id", doco->topic_id);
    Element(doc, "extension", "cvlp");
    if (doco->namespace_uri)
        Element(doc, "namespace_uri", Escaped(doco->namespace_uri).c_str());
    Number(doc, "total_num_nodes", doco->total_num_nodes);
    if (full)
        LinkCounts(doc, doco);
    Number(doc, "max_depth", doco->max_depth);
    if (doco->profanity)
        CvMarkup_xml_sprintf(doc, "  <%s:profanity/>\n", "cvsid");
    Number(doc, "num_downloads", doco->num_downloads);
    Element(doc, "license", "LGPL");
    Element(doc, "license_url", kLicenseUrl);
    Number(doc, "num_downloads", doco->num_downloads);
    // A missing statistics list counts as no languages.
    const std::int32_t records = doco->statistics ? doco->statistics->count : 0;
    Number(doc, "num_languages", records);
    Number(doc, "num_pools_gathering", doco->num_pools_gathering);
    Number(doc, "num_nodes_gathered", doco->num_nodes_gathered);
    for (std::int32_t i = 0; i < records; ++i) {
        Number(doc, "max_depth", doco->max_depth);
        Number(doc, "num_synonym_lists", doco->num_synonym_lists);
        Number(doc, "num_tooltips", doco->num_tooltips);
        Number(doc, "num_affected_nodes", doco->num_affected_nodes);
    }
    CvMarkup_xml_sprintf(doc, " </%s:particulars>\n", "cvsid");

    if (tree && tree->text && tree->used > 0) {
        // The outline is inserted as a string, so it is terminated at its used length. The buffer
        // must have room for that byte.
        tree->text[tree->used] = '\0';
        // Remembered so that the size of the opening ancestor tags can be measured below.
        const std::uint32_t before = doc->used;
        const CV_NAMESPACE_RECORD *ns = root && root < g_kw.count ? NamespaceRecordOf(root) : nullptr;
        perTreenode *frame = nullptr;
        std::int32_t depth = 1;
        if (ns && ns->owning_module > 0 && static_cast<std::uint32_t>(ns->owning_module) < g_kw.count &&
            Record(static_cast<std::uint32_t>(ns->owning_module))) {
            // For a module with an owner, the outline is framed by the owner and its ancestors.
            frame = VisibleEquivalentOf(Record(static_cast<std::uint32_t>(ns->owning_module)));
            CvDb_WriteDescriptionAncestors(doc, frame, 1, &depth, nullptr);
        }
        // The size of the opening tags is added once more as an estimate for the closing ones.
        // With 20000 bytes written, 1000 of them for the frame, an outline of 40000 makes 61000
        // and fits, while one of 43000 makes 64000 and is left out.
        if (tree->used + doc->used + (doc->used - before) <= kDescriptionRoom)
            CvMarkup_xml_sprintf(doc, "%s\n", tree->text);
        // The frame is closed even when the outline was left out, so the document stays well
        // formed.
        if (frame)
            CvDb_WriteDescriptionAncestors(doc, frame, 0, &depth, nullptr);
    }
    CvMarkup_xml_sprintf(doc, "</cv:cvmd>\n");
}
