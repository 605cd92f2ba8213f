// Whole namespaces as vocabulary, module or qualifier documents (or one of their language packs), and
// chosen keyword subtrees as subtree documents.
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/keyword_paths.h"
#include "cvstore/language_packs.h"
#include "cvstore/param_model.h"
#include "reader/element_handlers.h"
#include "graph/graph_internal.h"
#include "vocab/namespace_internal.h"
#include "tables/store_state.h"
#include "vocab/vocabulary_writer.h"

#include <cstring>
#include <string>
#include <string_view>

using namespace cvstore;

namespace {

// Display flag of a root that the main program is publishing: nothing is written for it.
constexpr std::uint32_t kDisplayPublishing = 0x1000;
constexpr std::uint32_t kDisplayUnsaved = 0x1;

// Null and empty text both give an empty string, so the result can go straight into a "%s". The
// library allocates the escaped text; it is copied into the string and released here, so callers
// own nothing.
std::string Escaped(const char *text) {
    if (!text || !*text)
        return {};
    char *out = nullptr;
    CvMarkup_EscapeXMLStringEA(&out, text, 0, 0, "vwes");
    std::string result = out ? out : "";
    CvMarkup_Free(reinterpret_cast<void **>(&out));
    return result;
}

// Leaves the <xml> element open. Whoever calls this has to write the matching "</xml>" to the same
// document.
void WriteFrameOpening(CV_XML_STRUCT_T *doc) {
    CvMarkup_xml_sprintf(doc, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='%s' xmlns:cvncs='%s'>\n",
                         CvVocabularyUri(), CvNcsUri());
}

// The language code of a language keyword: its name under the languages keyword, or "<language>-<region>"
// for a region under its language; empty when no code can be made.
std::string LanguageCode(std::uint32_t language, std::uint32_t languages) {
    // A keyword name of one or two characters passes here, and a parent name of up to seven below.
    // For example "de" directly under the languages keyword gives "de", and "at" under "de" gives
    // "de-at"; a three-letter name gives an empty code.
    const std::string_view code = NameOf(language);
    if (code.empty() || code.size() >= 3)
        return {};
    const std::uint32_t parent = g_kw.parents[language];
    if (parent == languages)
        return std::string(code);
    const std::string_view parent_name = NameOf(parent);
    if (parent_name.empty() || parent_name.size() >= 8)
        return {};
    return std::string(parent_name) + "-" + std::string(code);
}

// Builds one start tag over several prints, so all attributes have to be written before the ">"
// near the end. The node writer then adds the content of the root.
void WriteNamespaceElement(CV_XML_STRUCT_T *doc, const char *uri, std::uint32_t root, CV_CVNS_DOCO_STRUCT_T *doco) {
    perTreenode *r = Record(root);
    const std::string prefix = Escaped(doco ? doco->preferred_prefix : nullptr);
    CvMarkup_xml_sprintf(doc, "<cv:namespace cv:prefix='%s' xmlns:cv='%s' xmlns:cvncs='%s'", prefix.c_str(),
                         CvVocabularyUri(), CvNcsUri());
    if (r->node_flags2 & CV_NF2_IS_QUALIFIER)
        CvMarkup_xml_sprintf(doc, " cv:is_qualifier='is_qualifier'");
    CvDb_XmlNewLineIndent(doc, 2);
    // The temporary string from Escaped lives until the end of this full statement, so its c_str()
    // stays valid for the print.
    CvMarkup_xml_sprintf(doc, " cv:uri='%s'", Escaped(uri).c_str());
    // The structure keeps the caller's pointer, not a copy, so the URI text has to outlive its use
    // through doco.
    if (doco)
        doco->namespace_uri = const_cast<char *>(uri);
    CvDb_XmlNewLineIndent(doc, 2);
    const CV_NAMESPACE_RECORD *ns = NamespaceRecordOf(root);
    // The module number is signed, so it is tested for being positive before the cast; a negative
    // value would otherwise turn into a huge index.
    if (ns && ns->owning_module > 0 && static_cast<std::uint32_t>(ns->owning_module) < g_kw.count) {
        if (char *path = CvDb_CreatePath(Record(static_cast<std::uint32_t>(ns->owning_module)), "vwmr", 1)) {
            CvMarkup_xml_sprintf(doc, " cv:module_root='%s'", path);
            CvMarkup_Free(reinterpret_cast<void **>(&path));
        }
    }
    const char *compartment = CvDbu_Get_compartment_names(r->compartment);
    CvMarkup_xml_sprintf(doc, " cv:compartment='%s'", compartment ? compartment : "cvmd");
    CvDb_WriteButtonTypeAttribute(doc, root, 0, 0);
    r->display_flags &= ~kDisplayUnsaved;
    ++doc->indent;
    CvMarkup_xml_sprintf(doc, ">");
    // Zero because the ">" has just been written, so no start tag is waiting to be closed when the
    // node writer begins.
    std::int32_t pending = 0;
    CvDb_WriteNodeXml(doc, root, 2, 0, 0, 0, &pending, 0, 0, nullptr, 0);
    --doc->indent;
}

// Writes one pack, for the language at lang_pos. A position outside the list, a keyword outside
// the table or a language without a code ends the call quietly with nothing written.
void WriteLanguagePack(CV_XML_STRUCT_T *lang_doc, std::uint32_t root, std::int32_t selection_mode,
                       CV_KWLIST_STRUCT_T *languages, std::int32_t lang_pos, CV_CVNS_DOCO_STRUCT_T *doco,
                       CV_XML_STRUCT_T *desc_doc) {
    if (lang_pos < 0 || lang_pos >= languages->count)
        return;
    const auto language = static_cast<std::uint32_t>(languages->keys[lang_pos]);
    if (language == 0 || language >= g_kw.count)
        return;
    const std::uint32_t languages_keyword = ApplicationLanguages();
    const std::string code = LanguageCode(language, languages_keyword);
    if (code.empty())
        return;
    // The zeroed record is appended before the pack is made, so the list already has an entry for
    // this language when CvDb_MakeLangPack receives doco. The list stores the record's address as
    // its key, hence no release here.
    if (doco && doco->statistics) {
        void *record = CvMarkup_Calloc(1, sizeof(CV_LANG_STATS_T), "lsti");
        CvMarkup_ModifyKwList(doco->statistics, reinterpret_cast<std::uintptr_t>(record), 0, CV_KW_APPEND, "lsti");
    }
    CvDb_MakeLangPack(lang_doc, root, code.c_str(), selection_mode, 0, languages_keyword, nullptr, 0, doco, desc_doc);
}

// True when the record is listed as a key.
bool Listed(const CV_KWLIST_STRUCT_T *nodes, const perTreenode *record) {
    // The keys are record addresses cast to integers, not keyword numbers, so the comparison is by
    // pointer.
    for (std::int32_t i = 0; i < nodes->count; ++i)
        if (reinterpret_cast<const perTreenode *>(nodes->keys[i]) == record)
            return true;
    return false;
}

// True when a visible ancestor of the record's keyword is listed.
bool BelowListedNode(const CV_KWLIST_STRUCT_T *nodes, std::uint32_t k) {
    // The step limit ends the climb with false even if the parent links form a loop.
    for (std::uint32_t steps = 0; steps < g_kw.count; ++steps) {
        const std::uint32_t parent = g_kw.parents[k];
        // A root has itself as parent, as CreateRoot sets it, so parent == k means the top was
        // reached.
        if (parent == 0 || parent == k || parent >= g_kw.count)
            return false;
        perTreenode *visible = Record(parent) ? VisibleEquivalentOf(Record(parent)) : nullptr;
        if (visible && Listed(nodes, visible))
            return true;
        // The climb goes on from the visible equivalent when there is one, so it follows the tree
        // as displayed and not the raw parent links.
        k = visible ? visible->keyword : parent;
    }
    return false;
}

} // namespace

// Uses the lookup-only CvDbs_GetRoot, so asking for the languages creates nothing. The result is 0
// while that namespace is not loaded or has no "languages" child.
std::uint32_t ApplicationLanguages() {
    char uri[256] = {};
    CvMarkup_MakeUri("cvap", "cvap", 1, 1, uri, sizeof uri, 0);
    const std::uint32_t root = CvDbs_GetRoot(uri);
    return root ? ChildByName(root, "languages") : 0;
}

int32_t CvDb_MakeNamespaceXmlFromUniverse(CV_XML_STRUCT_T *doc, CV_XML_STRUCT_T *lang_doc, intptr_t, const char *uri,
                                          uint32_t root, int32_t, int32_t selection_mode, CV_KWLIST_STRUCT_T *languages,
                                          int32_t lang_only, CV_CVNS_DOCO_STRUCT_T *doco, CV_XML_STRUCT_T *desc_doc,
                                          int32_t lang_pos) {
    if (!doc || !lang_doc || root == 0 || root >= g_kw.count || !Record(root))
        return 0;
    // Both frame decisions are taken before anything is written, since writing would change the
    // "used" counts they test. If both arguments are the same empty document, frame1 is false and,
    // with lang_only 0 and no language list, frame2 alone gives it a single frame.
    const bool frame1 = doc->used == 0 && doc != lang_doc;
    const bool frame2 =
        frame1 || (lang_doc->used == 0 && lang_only == 0 && (languages == nullptr || languages->count > 1));
    if (frame1)
        WriteFrameOpening(doc);
    if (frame2)
        WriteFrameOpening(lang_doc);
    if (Record(root)->display_flags & kDisplayPublishing)
        return 0;
    if (lang_only == 0)
        WriteNamespaceElement(doc, uri ? uri : "", root, doco);
    else if (languages && languages->count > 0)
        WriteLanguagePack(lang_doc, root, selection_mode, languages, lang_pos, doco, desc_doc);
    if (frame1)
        CvMarkup_xml_sprintf(doc, "</xml>\n");
    if (frame2)
        CvMarkup_xml_sprintf(lang_doc, "</xml>\n");
    return 0;
}

// The keys of the list are addresses of perTreenode records. The list is pruned in place, so the
// caller finds it shortened afterwards.
void CvDbE_SubTreeToXML(CV_KWLIST_STRUCT_T *nodes, CV_XML_STRUCT_T *doc, int32_t no_children) {
    if (!nodes || !doc)
        return;
    StoreGuard lock(StoreMutex());
    // The index stays put after a deletion, because the next entry has then moved into position i.
    for (std::int32_t i = 0; i < nodes->count;) {
        const auto *record = reinterpret_cast<const perTreenode *>(nodes->keys[i]);
        // A node below another listed node is dropped because it belongs to that ancestor's
        // subtree: of a folder and an item inside it, the folder alone stays in the list.
        if (!record || record->keyword == 0 || record->keyword >= g_kw.count || BelowListedNode(nodes, record->keyword))
            CvMarkup_DelFromKwList(nodes, i, 1);
        else
            ++i;
    }
    // This has to come before the opening below, whose start tag gets its ">" inside the loop;
    // with no nodes it would stay unfinished.
    if (nodes->count == 0)
        return;
    CvMarkup_xml_sprintf(doc, "<xml xmlns:cv='%s' xmlns:cvncs='%s'", CvVocabularyUri(), CvNcsUri());
    for (std::int32_t i = 0; i < nodes->count; ++i) {
        auto *record = reinterpret_cast<perTreenode *>(nodes->keys[i]);
        std::int32_t pending = 1;
        if (char *path = CvDb_CreatePath(record, "vwsp", 1)) {
            CvMarkup_xml_sprintf(doc, " cv:module_root='%s'", path);
            CvMarkup_Free(reinterpret_cast<void **>(&path));
        }
        ++doc->indent;
        if (pending) {
            CvMarkup_xml_sprintf(doc, ">");
            pending = 0;
        }
        CvDb_WriteNodeXml(doc, record->keyword, 0, 0, 0, 0, &pending, 0, no_children, nullptr, 0);
    }
    CvMarkup_xml_sprintf(doc, "</xml>");
}
