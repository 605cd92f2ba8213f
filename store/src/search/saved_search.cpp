// Saving a search: the keyword terms of a search context as a search document that the vocabulary reader
// reads back into a context, headed by the same header attributes that tag sets carry.
#include "cvmarkup/memory.h"
#include "cvmarkup/xmltext.h"
#include "cvstore/keyword_paths.h"
#include "cvstore/search_context.h"
#include "cvstore/tree_presentation.h"
#include "graph/graph_internal.h"
#include "tables/image_state.h"
#include "tables/store_state.h"
#include "trees/tree_internal.h"
#include "vocab/vocabulary_writer.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace cvstore;

namespace {

constexpr std::uint32_t kTermBits = CV_SS_ANY | CV_SS_NONE | CV_SS_ALL | CV_SS_NOT;

// The node record of a keyword, or null for none or a tagged value.
perTreenode *NodeOf(std::uint32_t k) {
    perTreenode *r = k < g_kw.count ? Record(k) : nullptr;
    return r && !IsTaggedRecord(r) ? r : nullptr;
}

// The term's path with only tab- and button-like ancestors named, escaped for an attribute; a grabsa node
// is saved as the keyword it grabs for.
std::string TermPath(perTreenode *node) {
    if (node->node_flags & CV_NF_GRABSA)
        if (perTreenode *parent = CvDbE_GetEffectiveParentTS(node->keyword, nullptr, nullptr))
            node = parent;
    char *path = CvDb_CreatePath(node, "sbsq", 1);
    const std::string text = path ? path : "";
    if (path)
        CvMarkup_Free(reinterpret_cast<void **>(&path));
    return EscapedXml(text);
}

// One term line: the any, all, not and none pairs, in that order. A none term that is not an any term
// too carries no group, so it reads back as a none term alone.
void WriteTerm(CV_XML_STRUCT_T &doc, const SearchContext &ctx, std::uint32_t k, perTreenode *node) {
    const std::uint32_t status = ctx.status[k];
    CvMarkup_xml_sprintf(&doc, "<cv:searchterm cv:pointer_dest='%s'", TermPath(node).c_str());
    const char *pair = " cv:%s='%s' cv:%s_group='%d'";
    if (status & CV_SS_ANY)
        CvMarkup_xml_sprintf(&doc, pair, "or", "or", "or", ctx.any_group[k]);
    if (status & CV_SS_ALL)
        CvMarkup_xml_sprintf(&doc, pair, "and", "and", "and", ctx.all_group[k]);
    if (status & CV_SS_NOT)
        CvMarkup_xml_sprintf(&doc, pair, "nand", "nand", "nand", ctx.not_group[k]);
    if ((status & CV_SS_NONE) && (status & CV_SS_ANY))
        CvMarkup_xml_sprintf(&doc, pair, "nor", "nor", "or", ctx.any_group[k]);
    else if (status & CV_SS_NONE)
        CvMarkup_xml_sprintf(&doc, " cv:%s='%s'", "nor", "nor");
    CvMarkup_xml_sprintf(&doc, "></cv:searchterm>\n");
}

} // namespace

void CvDb_SaveSearch(SearchContext *ctx, CV_XML_STRUCT_T *doc, const CV_TAGSET_HEADER_T *header) {
    if (!doc)
        return;
    const std::uint32_t count = ctx && ctx->status ? std::min(ctx->keyword_count, g_kw.count) : 0;

    CvMarkup_xml_sprintf(doc, "<xml>\n<cv:search\n");
    CvMarkup_xml_sprintf(doc, "xmlns:cv='%s' xmlns:cvncs='%s'", CvVocabularyUri(), CvNcsUri());
    WriteTagSetHeader(*doc, header);

    // The namespaces the terms use, by root keyword. A namespace whose only terms are not of a term node
    // type is declared all the same.
    std::vector<bool> used(count, false);
    for (std::uint32_t k = 1; k < count; ++k) {
        const perTreenode *node = (ctx->status[k] & kTermBits) ? NodeOf(k) : nullptr;
        if (!node)
            continue;
        used[k] = true;
        if (node->root != 0 && node->root < count)
            used[node->root] = true;
    }
    for (std::uint32_t k = 1; k < count; ++k) {
        const perTreenode *node = used[k] ? NodeOf(k) : nullptr;
        if (!node || node->root != k)
            continue;
        const char *uri = UriOfRoot(k);
        CvMarkup_xml_sprintf(doc, "\n xmlns:%s='%s'", std::string(NameOf(k)).c_str(),
                             EscapedXml(uri ? uri : "").c_str());
    }
    CvMarkup_xml_sprintf(doc, ">\n");

    for (std::uint32_t k = 1; k < count; ++k) {
        perTreenode *node = (ctx->status[k] & kTermBits) ? NodeOf(k) : nullptr;
        if (node && CvIsTabOrButtonKind(node->node_type))
            WriteTerm(*doc, *ctx, k, node);
    }
    CvMarkup_xml_sprintf(doc, "</cv:search>\n</xml>\n");
}

uint32_t CvDb_GetImageListLength(uint32_t image) {
    if (image >= g_images.capacity || !g_images.records)
        return 0;
    return static_cast<std::uint32_t>(Image(image).slot_count);
}
