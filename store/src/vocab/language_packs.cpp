// Language packs: the texts of one language for one namespace, as a flat run of lang_element entries in
// depth-first order, with the tab-and-button outline of the texts for the pack's description; and the
// display names of language entries.
#include "cvstore/language_packs.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_moves.h"
#include "cvstore/keyword_paths.h"
#include "cvstore/messages.h"
#include "cvstore/param_model.h"
#include "cvstore/string_properties.h"
#include "graph/graph_internal.h"
#include "vocab/vocabulary_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

using namespace cvstore;

namespace {

// Ties the child keyword name under which a property is stored to the bit that stands for it in
// PackTexts and in the documentation counts.
struct PackProperty {
    const char *name;
    std::uint64_t bit;
};

// The order in which a node's texts are written.
constexpr std::array<PackProperty, 6> kPackOrder = {{
    {"friendly_name", CV_STR_FRIENDLY_NAME},
    {"tool_tip", CV_STR_TOOL_TIP},
    {"TAP_prompt", CV_STR_TAP_PROMPT},
    {"synonym_list", CV_STR_SYNONYM_LIST},
    {"recommended_translation", CV_STR_RECOMMENDED_TRANSLATION},
    {"help_string", CV_STR_HELP_STRING},
}};

// Names that begin with this are treated as pending: CvDb_FindLangMatch leaves them out of packs,
// and CvDb_MakeLangA shows them as a bracketed label.
constexpr std::string_view kPendingPrefix = "temp";
constexpr std::uint32_t kContributed = 0x2;  // display flag of nodes that went into a pack
constexpr std::uint32_t kLanguageSeen = 0x4; // change flag of languages found by a survey
constexpr std::uint64_t kGrabsa = 0x100;
// Bits 4 to 9 of a pointer's value word. A word counts as grabsa when 0x100 is the sole bit set
// under this mask: 0x103 passes, 0x110 does not.
constexpr std::uint64_t kPointerKinds = 0x3F0;
constexpr const char *kTooLong = "oops - lang keywords add up to too long a string";
constexpr const char *kHoldingBufferKey =
    "Messages/Panes/Tag Properties/General/Language/Quarantine Language/Holding buffer";
constexpr std::int32_t kLabelKind = 14;

// Index 0 means "no keyword". This check has to come before indexing the g_kw arrays with a number
// that came from a link, a list or a caller.
bool ValidKeyword(std::uint32_t k) {
    return k != 0 && k < g_kw.count;
}

// substr clamps at the end of the name, so a name shorter than four characters is compared as it
// is and fails. "temp" alone passes, and so does a longer name that starts with it.
bool IsPending(std::string_view name) {
    return name.substr(0, kPendingPrefix.size()) == kPendingPrefix;
}

std::string Escaped(std::string_view text) {
    if (text.empty())
        return {};
    // The view need not end in a null byte and the escaper takes a C string, so the text is copied
    // first.
    const std::string source(text);
    char *out = nullptr;
    CvMarkup_EscapeXMLStringEA(&out, source.c_str(), 0, 0, "lpes");
    // A null result becomes an empty string. The buffer is copied before it is freed, so callers
    // own an ordinary string and may pass its c_str() within the same call expression.
    std::string result = out ? out : "";
    CvMarkup_Free(reinterpret_cast<void **>(&out));
    return result;
}

// A destination the reader takes back as it stands: no markup characters, plain ASCII.
bool PointerTextWritable(const char *text) {
    // Read as unsigned bytes, since with signed char the bytes from 0x80 up would be negative and
    // slip past the last test. The single quote is refused because the attribute value is written
    // between single quotes.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
        if (*p == '&' || *p == '\'' || *p == '<' || *p < 0x20 || *p >= 0x80)
            return false;
    return true;
}

// Undoes output by dropping what was written after a mark taken earlier with Length. A null
// document, a stream, or a buffer already at or below the mark is left alone.
void CutBack(CV_XML_STRUCT_T *doc, std::uint32_t length) {
    // A stream cannot be taken back; the buffer can.
    if (!doc || doc->file || !doc->text || doc->used <= length)
        return;
    // The length and the terminator move together, so later output continues at the mark and the
    // buffer still reads as a C string.
    doc->used = length;
    doc->text[length] = '\0';
}

std::uint32_t Length(const CV_XML_STRUCT_T *doc) {
    return doc ? doc->used : 0;
}

// The texts of a property in the language that pass the selection mode, added to out as text keywords.
bool CvDb_FindLangMatch(std::uint32_t k, const char *code, const char *property, std::int32_t mode,
                        CV_KWLIST_STRUCT_T *out, CV_KWLIST_STRUCT_T * /*unused*/) {
    std::uint32_t p = 0;
    // Picks the first live child of that name which has no node record; a child node that happens
    // to bear the property's name is thereby passed over.
    ForEachChild(k, [&](std::uint32_t x) {
        if (IsLive(x) && !Record(x) && NameOf(x) == property)
            p = x;
        return p == 0;
    });
    if (p == 0)
        return false;
    bool added = false;
    // The children of a property are languages. A null code accepts them all, otherwise the name
    // must match exactly. Mode 3 keeps just edited entries, mode 2 drops those with the REVIEW1
    // status, and other modes filter nothing.
    ForEachChild(p, [&](std::uint32_t l) {
        const std::string_view name = NameOf(l);
        if (!IsLive(l) || IsPending(name) || (code && name != code))
            return true;
        const std::uint32_t status = g_kw.status[l];
        if ((mode == 3 && !(status & CV_KS_EDITED)) || (mode == 2 && (status & CV_KS_REVIEW1)))
            return true;
        // The text is the language entry's first child. A language without a child adds nothing
        // and does not make the property count as found.
        if (const std::uint32_t text = g_kw.childs[l]) {
            CvMarkup_ModifyKwList(out, text, 1, CV_KW_ADD_OR_REPLACE, "flm1");
            added = true;
        }
        return true;
    });
    return added;
}

// The keyword named after the namespace's preferred prefix, or the root itself.
std::uint32_t PrefixKeyword(std::uint32_t root) {
    // Preset to the root, so the root stays the answer when the call does not fill in a prefix.
    std::uint32_t prefix = root;
    CvDbE_GetNamespaceSupport(root, &prefix, nullptr);
    return prefix;
}

CV_LANG_STATS_T *FirstStatistics(CV_CVNS_DOCO_STRUCT_T *doco) {
    if (!doco || !doco->statistics || doco->statistics->count <= 0)
        return nullptr;
    // The list's first key holds the address of the statistics record, which is why the count has
    // to be checked before the cast.
    return reinterpret_cast<CV_LANG_STATS_T *>(doco->statistics->keys[0]);
}

// Called once per written property block, not per text: a tool_tip block with three languages adds
// one. Tool tips and synonym lists are counted in the record itself as well as in its first
// statistics entry.
void CountWritten(CV_CVNS_DOCO_STRUCT_T *doco, std::uint64_t bit) {
    if (!doco)
        return;
    if (bit == CV_STR_TOOL_TIP)
        ++doco->num_tooltips;
    if (bit == CV_STR_SYNONYM_LIST)
        ++doco->num_synonym_lists;
    CV_LANG_STATS_T *stats = FirstStatistics(doco);
    if (!stats)
        return;
    switch (bit) {
    case CV_STR_FRIENDLY_NAME:
        ++stats->friendly_names;
        break;
    case CV_STR_TOOL_TIP:
        ++stats->tool_tips;
        break;
    case CV_STR_TAP_PROMPT:
        ++stats->tap_prompts;
        break;
    case CV_STR_SYNONYM_LIST:
        ++stats->synonym_lists;
        break;
    case CV_STR_RECOMMENDED_TRANSLATION:
        ++stats->recommended_translations;
        break;
    case CV_STR_HELP_STRING:
        ++stats->help_strings;
        break;
    default:
        break;
    }
}

bool ExpectsTapPrompt(std::uint32_t node_type) {
    return node_type == CV_NT_TAB || node_type == CV_NT_BUTTONTAB || node_type == CV_NT_POINTER || node_type == 78 ||
           node_type == 79;
}

// The grabsa pointers of a node whose equivalence ring holds a namespace root.
void WriteRingPointers(CV_XML_STRUCT_T *doc, std::uint32_t k, const perTreenode *r) {
    std::uint32_t x = r->equivalence_link;
    // Follows the ring until a member that is its own root turns up. Coming back to k or reaching
    // 0 means there is none. The step limit ends the walk if the links form a loop that does not
    // pass through k.
    for (std::uint32_t steps = 0; x != 0 && x != k && steps < g_kw.count; ++steps) {
        const perTreenode *member = ValidKeyword(x) ? Record(x) : nullptr;
        if (!member)
            return;
        if (member->root == x)
            break;
        x = member->equivalence_link;
    }
    if (x == 0 || x == k || !r->pointer_list)
        return;
    const CV_KWLIST_STRUCT_T *list = r->pointer_list;
    for (std::int32_t i = 0; i < list->count; ++i) {
        const char *dest = reinterpret_cast<const char *>(list->keys[i]);
        const std::uint64_t word = list->values[i];
        if (!dest || !PointerTextWritable(dest))
            continue;
        CvDb_XmlNewLineIndent(doc, 2);
        if ((word & kPointerKinds) == kGrabsa) {
            // The low four bits of the word are the compartment number, 0 to 15; if no name is
            // known for it, "cvmd" is written.
            const char *compartment = CvDbu_Get_compartment_names(static_cast<std::int32_t>(word & 0xF));
            CvMarkup_xml_sprintf(doc, "<cv:grabsa cv:pointer_dest='%s' cv:pointer_compartment='%s'/>",
                                 Escaped(dest).c_str(), compartment ? compartment : "cvmd");
        }
    }
}

// Lists the children of a structural node; returns the contributions (module roots with a URI).
std::int32_t WriteAdjustedNodes(CV_XML_STRUCT_T *doc, std::uint32_t k, bool write, CV_CVNS_DOCO_STRUCT_T *doco) {
    // Counts the same whether or not it writes, so a survey gets the same number as a real pack.
    // Plain children are listed by name but do not add to the count.
    std::int32_t c = 0;
    bool first = true;
    ForEachChild(k, [&](std::uint32_t x) {
        const perTreenode *xr = Record(x);
        if (!xr || !IsLive(x))
            return true;
        if (doco) {
            // The pool is counted at the first live child with a record, so a node without such
            // children adds no pool.
            if (first)
                ++doco->num_pools_gathering;
            ++doco->num_nodes_gathered;
        }
        first = false;
        if (xr->node_flags2 & CV_NF2_IS_MODULE) {
            // A module root without a URI is neither listed nor counted.
            if (const char *uri = CvDbu_GetURI(x)) {
                if (write)
                    CvMarkup_xml_sprintf(doc, "<cv:adjusted_node cv:node_uri='%s'/>\n", Escaped(uri).c_str());
                ++c;
            }
        } else if (write) {
            CvMarkup_xml_sprintf(doc, "<cv:adjusted_node cv:element_name='%s'/>\n", Escaped(NameOf(x)).c_str());
        }
        return true;
    });
    return c;
}

// Marks the two-letter languages of the node's texts below languages_root; returns those newly marked.
std::int32_t SurveyLanguages(std::uint32_t k, std::uint32_t languages_root) {
    std::int32_t c = 0;
    if (!ValidKeyword(languages_root))
        return 0;
    ForEachChild(k, [&](std::uint32_t p) {
        if (IsDead(p))
            return true;
        bool property = false;
        // Only children named after one of the pack's properties are searched for languages; other
        // children are passed over.
        for (const PackProperty &prop : kPackOrder)
            property = property || NameOf(p) == prop.name;
        if (!property)
            return true;
        ForEachChild(p, [&](std::uint32_t l) {
            const std::string_view name = NameOf(l);
            if (name.size() < 2)
                return true;
            // Regional entries count for their language: "en-gb" is looked up as "en". A language
            // with no live entry below languages_root is ignored.
            const std::uint32_t language = LiveChildNamed(languages_root, name.substr(0, 2));
            perTreenode *lr = language ? Record(language) : nullptr;
            // The flag stays on the language's record, so the second text in the same language, on
            // this node or a later one, adds nothing to the count.
            if (lr && !(lr->change_flags & kLanguageSeen)) {
                lr->change_flags |= kLanguageSeen;
                ++c;
            }
            return true;
        });
        return true;
    });
    return c;
}

void CopyCut(const std::string &text, char *out, std::int32_t size) {
    // Requires size to be at least 1, which the caller checks. One byte is kept for the
    // terminator: with size 10, a text of 12 bytes is cut to 9.
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

} // namespace

int32_t CvDb_MakeLangPack(CV_XML_STRUCT_T *doc, uint32_t root, const char *code, int32_t mode, int32_t survey,
                          uint32_t languages_root, CV_KWLIST_STRUCT_T * /*unused*/, int32_t frame,
                          CV_CVNS_DOCO_STRUCT_T *doco, CV_XML_STRUCT_T *desc_doc) {
    // A survey may run without a document or a language code; writing a pack needs both.
    if (!ValidKeyword(root) || !Record(root) || (!survey && (!doc || !code)))
        return 0;
    // Settled before anything is written, because the first output makes used nonzero and the
    // closing tag below must follow the same decision.
    const bool framed = frame && doc && doc->used == 0;
    if (!survey) {
        if (framed)
            CvMarkup_xml_sprintf(doc,
                                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='%s' xmlns:cvncs='%s'>\n",
                                 CvVocabularyUri(), CvNcsUri());
        const char *uri = CvDbu_GetURI(root);
        CvMarkup_xml_sprintf(doc, "<cv:lang_namespace cv:prefix='%s' cv:uri='%s' xmlns:cv='%s' xmlns:cvncs='%s'>\n",
                             Escaped(NameOf(PrefixKeyword(root))).c_str(), Escaped(uri ? uri : "").c_str(),
                             CvVocabularyUri(), CvNcsUri());
    }
    CV_KWLIST_STRUCT_T work = {};
    // Starts with top set and depth 0, so the root's own texts stand directly inside
    // cv:lang_namespace without a lang_element. The one work list is shared by the whole recursion
    // and freed here.
    const std::int32_t result =
        CvDb_MakeLangPackPart(doc, root, code, mode, survey, languages_root, 1, &work, nullptr, desc_doc, doco, 0);
    CvMarkup_FreeKwList(&work);
    if (!survey) {
        CvMarkup_xml_sprintf(doc, "</cv:lang_namespace>\n");
        if (framed)
            CvMarkup_xml_sprintf(doc, "</xml>\n");
    }
    return result;
}

namespace {

// Opens the element that carries a keyword's texts below the top, named by its parent's path; false when
// the parent has no path (the texts then go without an element).
bool OpenLangElement(CV_XML_STRUCT_T *doc, std::uint32_t k, CV_CVNS_DOCO_STRUCT_T *doco) {
    perTreenode *parent = ValidKeyword(g_kw.parents[k]) ? Record(g_kw.parents[k]) : nullptr;
    char *path = parent ? CvDb_CreatePath(parent, "ps3c", 1) : nullptr;
    if (doco)
        ++doco->total_num_nodes;
    // The parent is marked even when it has no path and the element is therefore not opened.
    if (parent)
        parent->display_flags |= kContributed;
    if (!path)
        return false;
    CvMarkup_xml_sprintf(doc, "<cv:lang_element cv:element_name='%s' cv:pointer_dest='%s'", Escaped(NameOf(k)).c_str(),
                         Escaped(path).c_str());
    // Must come between the start of the tag and its ">", as it adds an attribute to the tag still
    // open.
    CvDb_WriteButtonTypeAttribute(doc, k, 0, 0);
    CvMarkup_xml_sprintf(doc, ">");
    CvMarkup_Free(reinterpret_cast<void **>(&path));
    return true;
}

// Which of the pack's properties had texts in the language, and which were written.
struct PackTexts {
    // A bit here means some text passed the selection mode, even if it turns out blank; the
    // written bit needs at least one text that reached the document.
    std::uint64_t found = 0;
    std::uint64_t written = 0;
};

// Writes the keyword's texts in the language, property by property; `c` counts the texts written.
PackTexts WritePackTexts(CV_XML_STRUCT_T *doc, std::uint32_t k, const char *code, std::int32_t mode,
                         CV_KWLIST_STRUCT_T *work, CV_CVNS_DOCO_STRUCT_T *doco, std::int32_t &c) {
    PackTexts t;
    for (const PackProperty &prop : kPackOrder) {
        // The list is reused for each property; without the reset, the texts of the previous
        // property would be written again under this name.
        work->count = 0;
        if (CvDb_FindLangMatch(k, code, prop.name, mode, work, nullptr))
            t.found |= prop.bit;
        if (work->count == 0)
            continue;
        const std::uint32_t block = Length(doc);
        const std::int32_t before = c;
        CvDb_WriteLangTexts(doc, prop.name, work, &c);
        // Texts that were all blank leave no empty block behind and count for nothing.
        if (c == before) {
            CutBack(doc, block);
            continue;
        }
        t.written |= prop.bit;
        CountWritten(doco, prop.bit);
    }
    return t;
}

// Counts a contributing node in the documentation record: complete when every text its kind expects
// was there or written.
void CountContributingNode(CV_CVNS_DOCO_STRUCT_T *doco, const perTreenode *r, std::uint32_t depth, const PackTexts &t) {
    ++doco->num_affected_nodes;
    ++doco->total_num_nodes;
    if (depth > doco->max_depth)
        doco->max_depth = depth;
    if (t.found == 0 && t.written == 0)
        return;
    // Three texts are expected of every node and a fourth depends on its place: a TAP prompt for
    // the kinds above, a synonym list for other nodes below the root, a recommended translation
    // for the root. A tab thus needs a friendly name, tool tip, help string and TAP prompt.
    std::uint64_t expected = CV_STR_FRIENDLY_NAME | CV_STR_TOOL_TIP | CV_STR_HELP_STRING;
    if (ExpectsTapPrompt(r->node_type))
        expected |= CV_STR_TAP_PROMPT;
    else if (depth > 0)
        expected |= CV_STR_SYNONYM_LIST;
    else
        expected |= CV_STR_RECOMMENDED_TRANSLATION;
    if ((t.found | t.written) == expected)
        ++doco->num_complete_nodes;
}

// Closes the keyword's outline element: empty when nothing was written inside it.
void CloseOutline(CV_XML_STRUCT_T *desc_doc, std::uint32_t k) {
    const std::string start = "<cvsi:" + std::string(NameOf(k)) + ">";
    const std::string_view text = desc_doc->text ? std::string_view(desc_doc->text, desc_doc->used) : "";
    // If the buffer still ends in this keyword's start tag, nothing was outlined inside it. The
    // final ">" is then cut and "/>" written, turning "<cvsi:Home>" into "<cvsi:Home/>". A stream
    // cannot be cut, so it gets a closing tag.
    if (!desc_doc->file && text.size() >= start.size() && text.substr(text.size() - start.size()) == start) {
        CutBack(desc_doc, desc_doc->used - 1);
        CvMarkup_xml_sprintf(desc_doc, "/>");
    } else {
        CvMarkup_xml_sprintf(desc_doc, "</cvsi:%s>", std::string(NameOf(k)).c_str());
    }
}

} // namespace

// Handles one node, then its children, and returns the contributions of the whole subtree. The
// node's lang_element is closed before the recursion, which keeps the pack flat, while its outline
// element is closed after it, which makes the outline nest.
int32_t CvDb_MakeLangPackPart(CV_XML_STRUCT_T *doc, uint32_t keyword, const char *code, int32_t mode, int32_t survey,
                              uint32_t languages_root, int32_t top, CV_KWLIST_STRUCT_T *work,
                              CV_KWLIST_STRUCT_T * /*unused*/, CV_XML_STRUCT_T *desc_doc, CV_CVNS_DOCO_STRUCT_T *doco,
                              uint32_t depth) {
    if (!ValidKeyword(keyword) || !work)
        return 0;
    const std::uint32_t k = keyword;
    perTreenode *r = Record(k);
    // A name that starts with "/" ends the walk here, so the subtree below it is left out too.
    if (!r || NameOf(k).substr(0, 1) == "/")
        return 0;
    const bool write = survey == 0 && doc != nullptr && code != nullptr;
    const bool has_children = g_kw.childs[k] != 0;
    std::int32_t c = 0;
    // Taken before the node writes anything, so that its element, pointers and child list can all
    // be dropped if nothing turns out to contribute.
    const std::uint32_t mark = Length(doc);

    const bool opened = write && top == 0 && has_children && OpenLangElement(doc, k, doco);
    // Structural nodes, meaning neither tab or button kinds nor a namespace root, contribute by
    // themselves unless they have the REVIEW1 status, and also through the module roots listed
    // among their children.
    if (!CvIsTabOrButtonKind(r->node_type) && r->root != k) {
        if (!(g_kw.status[k] & CV_KS_REVIEW1))
            ++c;
        if (write)
            WriteRingPointers(doc, k, r);
        c += WriteAdjustedNodes(doc, k, write, doco);
    }
    if (c != 0)
        r->display_flags |= kContributed;

    const PackTexts texts = write && has_children ? WritePackTexts(doc, k, code, mode, work, doco, c) : PackTexts{};
    if (opened)
        CvMarkup_xml_sprintf(doc, "</cv:lang_element>\n");
    if (c == 0)
        CutBack(doc, mark);
    else if (doco)
        CountContributingNode(doco, r, depth, texts);

    // Added after the cut and the node count above, so a newly seen language does not make the
    // node count as affected, though it does raise the returned total.
    if (survey)
        c += SurveyLanguages(k, languages_root);

    const std::uint32_t desc_mark = Length(desc_doc);
    // The starting node is at depth 0 and gets no outline element, even if it is a tab.
    const bool outlined = desc_doc && depth > 0 && CvIsTabOrButtonKind(r->node_type);
    if (outlined)
        CvMarkup_xml_sprintf(desc_doc, "<cvsi:%s>", std::string(NameOf(k)).c_str());

    std::int32_t s = 0;
    ForEachChild(k, [&](std::uint32_t x) {
        const perTreenode *xr = Record(x);
        // Module roots are not entered; WriteAdjustedNodes mentions them by URI instead.
        if (xr && IsLive(x) && !(xr->node_flags2 & CV_NF2_IS_MODULE))
            s += CvDb_MakeLangPackPart(doc, x, code, mode, survey, languages_root, 0, work, nullptr, desc_doc, doco,
                                       depth + 1);
        return true;
    });

    // Neither the node nor anything below it contributed, so the start tag written before the
    // recursion goes as well.
    if (c + s == 0)
        CutBack(desc_doc, desc_mark);
    else if (outlined)
        CloseOutline(desc_doc, k);
    return c + s;
}

// The enclosing element is written even when no text survives. WritePackTexts notices that the
// count has not moved and cuts the block back.
void CvDb_WriteLangTexts(CV_XML_STRUCT_T *doc, const char *property, CV_KWLIST_STRUCT_T *texts, int32_t *count) {
    if (!doc || !property)
        return;
    CvMarkup_xml_sprintf(doc, "<cv:%s>", property);
    for (std::int32_t i = 0; texts && i < texts->count; ++i) {
        const std::uint32_t t = static_cast<std::uint32_t>(texts->keys[i]);
        if (!ValidKeyword(t))
            continue;
        std::string_view name = NameOf(t);
        const std::size_t first = name.find_first_not_of(" \n\r\t");
        if (first == std::string_view::npos)
            continue;
        // The earlier check ensures a non-blank character exists, so the last one can be found
        // too. For "  ab " first is 2 and the last is 3, giving a length of 2.
        name = name.substr(first, name.find_last_not_of(" \n\r\t") - first + 1);
        const std::string trimmed(name);
        char16_t *wide = nullptr;
        // Stored text may already contain entities. It is decoded here and escaped again when
        // written, since escaping it directly would turn "&amp;" into "&amp;amp;".
        const std::int32_t units = CvMarkup_DeEscapeTextW(0, &wide, trimmed.c_str(), 0, "lpdw");
        const std::string utf8 = (units > 0 && wide) ? cvplat::Utf16ToUtf8(wide) : std::string();
        CvMarkup_Free(reinterpret_cast<void **>(&wide));
        // Text that decodes to nothing is neither written nor counted.
        if (utf8.empty())
            continue;
        // The language comes from the text keyword's parent, the entry CvDb_FindLangMatch took it
        // from.
        CvMarkup_xml_sprintf(doc, "<cv:%s_text cv:lang='%s'>%s</cv:%s_text>\n", property,
                             Escaped(NameOf(g_kw.parents[t])).c_str(), Escaped(utf8).c_str(), property);
        if (count)
            ++*count;
    }
    CvMarkup_xml_sprintf(doc, "</cv:%s>\n", property);
}

uint32_t CvDb_FindLangEntryInKw(uint32_t keyword, int32_t exact_only, const char *code) {
    if (!ValidKeyword(keyword) || !code)
        return 0;
    const std::string_view wanted(code);
    std::uint32_t exact = 0;
    std::uint32_t near = 0;
    ForEachChild(keyword, [&](std::uint32_t x) {
        const std::string_view name = NameOf(x);
        if (name == wanted) {
            exact = x;
            return false;
        }
        // A match on the first two letters is remembered while the search for an exact one goes
        // on, and later ones replace earlier ones. Looking for "en-us" among "en" and "en-gb", in
        // that order, gives "en-gb".
        if (!exact_only && wanted.size() >= 2 && name.substr(0, 2) == wanted.substr(0, 2))
            near = x;
        return true;
    });
    return exact ? exact : near;
}

void CvDb_MakeLang(uint32_t item_data, char16_t *out, uint32_t size, uint32_t languages_root) {
    if (!out || size == 0)
        return;
    // The keyword index sits above the three low bits of the item data: 43 stands for keyword 5.
    const std::uint32_t k = item_data >> 3;
    std::string name;
    if (k == 0) {
        // "x-default" has nine characters and needs a tenth unit for the terminator; a smaller
        // buffer gets an empty string rather than a cut name.
        if (size > 9)
            name = "x-default";
    } else if (ValidKeyword(k)) {
        const std::uint32_t parent = g_kw.parents[k];
        // An entry directly below the languages root is shown by its own name, a deeper one as
        // parent and child, such as "en-gb". If either part is longer than nine bytes the result
        // stays empty.
        if (parent == languages_root)
            name = NameOf(k);
        else if (NameOf(parent).size() <= 9 && NameOf(k).size() <= 9)
            name = std::string(NameOf(parent)) + "-" + std::string(NameOf(k));
    }
    const std::u16string wide = cvplat::Utf8ToUtf16(name);
    // Counted in UTF-16 units, with one kept back for the terminator; size is known to be nonzero
    // here, so the subtraction cannot wrap.
    const std::size_t n = std::min<std::size_t>(wide.size(), size - 1);
    std::memcpy(out, wide.data(), n * sizeof(char16_t));
    out[n] = u'\0';
}

void CvDb_MakeLangA(uint32_t keyword, char *out, int32_t size, uint32_t languages_root, int32_t /*long_messages*/,
                    const char * /*unused*/) {
    if (!out || size <= 0)
        return;
    std::uint32_t k = ValidKeyword(keyword) ? keyword : 0;
    // An invalid or unnamed keyword takes the bare prefix as its name and so ends in the pending
    // branch, where the brackets stay empty.
    std::string name = (k != 0 && g_kw.names[k]) ? std::string(NameOf(k)) : std::string(kPendingPrefix);
    const bool pending = IsPending(name);

    // Splits a regional name by position: in "en-gb" characters 0 and 1 select the language and 3
    // and 4 the region below it. If either is not found, the keyword passed in is kept.
    if (!pending && name.size() >= 5 && ValidKeyword(languages_root)) {
        const std::uint32_t language = LiveChildNamed(languages_root, std::string_view(name).substr(0, 2));
        const std::uint32_t region = language ? LiveChildNamed(language, std::string_view(name).substr(3, 2)) : 0;
        if (region != 0) {
            k = region;
            name = NameOf(k);
        }
    }
    if (pending) {
        const std::string label = cvplat::Utf16ToUtf8(CvDb_GetCVAP(kLabelKind, kHoldingBufferKey));
        const std::string rest = name.substr(kPendingPrefix.size());
        // The limit applies to label and rest without the space and brackets: 20 and 39 bytes are
        // shown as 62, while 20 and 40 give the fixed message instead.
        CopyCut(label.size() + rest.size() >= 60 ? std::string(kTooLong) : label + " (" + rest + ")", out, size);
        return;
    }
    // A bare two-letter name is redirected to its entry below the languages root, whose parent
    // then satisfies the first test below.
    if (name.size() == 2 && ValidKeyword(languages_root))
        if (const std::uint32_t language = LiveChildNamed(languages_root, name)) {
            k = language;
            name = NameOf(k);
        }

    std::string result;
    const std::uint32_t parent = k ? g_kw.parents[k] : 0;
    // Directly below the languages root the name stands alone, up to 64 bytes. Deeper entries are
    // joined to their parent's name if both have at most nine bytes; otherwise an empty string is
    // returned.
    if (k != 0 && parent == languages_root) {
        result = name.substr(0, 64);
    } else if (k != 0) {
        const std::string_view parent_name = NameOf(parent);
        if (parent_name.size() <= 9 && name.size() <= 9)
            result = std::string(parent_name) + "-" + name;
    }
    CopyCut(result, out, size);
}
