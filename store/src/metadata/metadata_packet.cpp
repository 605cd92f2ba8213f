// The metadata packets of one image: the compartment loop (cvmd first, so that its text and the keyword
// texts exist when iptc, exif and xmp are written), each compartment's opening and completion, the keyword
// bags, the rating mirrors and the backup of the own compartment inside the xmp packet.
#include "cvstore/metadata_packet.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/parsed_params.h"
#include "cvstore/vocabulary_writer.h"
#include "metadata/metadata_tree_internal.h"
#include "metadata/packet_internal.h"
#include "tables/store_state.h"
#include "vocab/vocabulary_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cvstore {
namespace {

// Turns an image's metadata tree, or a plain tree record, into one XML text per compartment
// selected in a mask. CvDb_CreateXMLFromMetadata prepares the context, the side buffers and the
// bag list; CvDbE_NewCreateXMLFromMetadata then takes the compartments in ascending code, writes
// the opening, walks the items, lets a completion step add what the walk left out, closes the
// elements and copies the text to its slot. All rounds share one output document, emptied in
// between, and the side buffers with the keyword texts. Marks in the bag and mirror lists keep an
// entry from being written twice in a compartment.
constexpr const char *kQualityUri = CV_VOCABULARY_BASE "/q/u/al/quality/S_and_Q_01_001.cvtvq";

// The bag keywords in list order, with the option bit that enables each.
struct BagKeyword {
    const char *name;
    const char *uri;
    // Passed to the keyword lookup as it stands; the last entry of the table asks for the XMP
    // compartment and the others pass 0.
    std::uint32_t compartment;
    std::uint32_t option;
};
// Position matters: the index here is also the index in the context's bag_keywords list, the n
// that SourceOf switches on, and the shift of the written bit. Moving an entry means changing the
// kBag constants with it.
constexpr BagKeyword kBags[kBagCount] = {
    {"subject", kDublinCore, 0, 0x80}, {"LastKeywordXMP", kMsPhoto, 0, 0x400},
    {"Idx4747", kOwnTiff, 0, 0x2000},  {"MicrosoftKeywords", kOwnTiff, 0, 0x1000},
    {"Keywords", kPdf, 0, 0x200},      {"Keywords", kIptcCore, CV_PACKET_XMP, 0x40},
};
// The ids of the tiff keyword strings in the exif compartment.
constexpr std::int32_t kLabelsId = 18247;
constexpr std::int32_t kMicrosoftKeywordsId = 40094;

// The option bit of rating mirror n; 0 for the mirrors that are never written.
std::uint32_t MirrorOption(std::int32_t n) {
    switch (n) {
    case 0:
        return 0x800000;
    case 1:
        return 0x10000000;
    case 5:
        return 0x1000000;
    default:
        return 0;
    }
}

// The main rating r (0 to 100) on mirror n's scale.
std::int64_t MirrorValue(std::int32_t n, double r) {
    // Each table holds the inclusive lower bounds of the steps, and the level is the number of
    // bounds reached. A rating of 75 passes 14, 38 and 63, so mirror 0 gets 1 + 3 = 4; it passes
    // six urgency bounds, up to 66, so mirror 5 gets 6; mirror 1 gets 75 itself.
    static constexpr double kStars[] = {14, 38, 63, 88};
    static constexpr double kUrgency[] = {6, 18, 30, 42, 54, 66, 78, 90};
    const auto step = [r](const double *bounds, std::size_t count) {
        std::int64_t level = 0;
        while (static_cast<std::size_t>(level) < count && r >= bounds[level])
            ++level;
        return level;
    };
    switch (n) {
    case 0:
    case 3:
        // Zero is kept apart so that it stays 0, while a rating of 1, which reaches no bound,
        // still gives 1.
        return r == 0 ? 0 : 1 + step(kStars, 4);
    case 1:
    case 2:
        return r <= 0 ? 0 : r >= 100 ? 100 : static_cast<std::int64_t>(r);
    case 5:
    case 6:
        return step(kUrgency, 8);
    default:
        return static_cast<std::int64_t>(r);
    }
}

std::string Prefix(std::uint32_t root) {
    char buffer[65] = {};
    CvDbE_GetPrefixName(0, nullptr, root, buffer);
    // A vocabulary without a prefix name falls back to the root's own keyword name; if that is
    // missing too, the result is empty.
    if (buffer[0] == '\0' && root < g_kw.count && g_kw.names[root])
        return g_kw.names[root];
    return buffer;
}

std::string UriOf(std::uint32_t root) {
    const char *uri = CvDbu_GetURI(root);
    // Escaped here, so callers can put the result straight into an attribute value. A root without
    // a URI gives an empty string.
    return Escaped(uri ? uri : "");
}

std::string TextOf(const CV_XML_STRUCT_T *doc) {
    return doc && doc->text ? std::string(doc->text, doc->used) : std::string();
}

bool IsEmpty(const CV_XML_STRUCT_T *doc) {
    return !doc || !doc->text || doc->used == 0;
}

void Empty(CV_XML_STRUCT_T *doc) {
    // The allocated text stays with the document and is written over by the next compartment;
    // FreeDocument is what releases it.
    RewindDocument(doc, 0, 0);
}

void NewLine(CV_XML_STRUCT_T *doc) {
    CvDb_XmlNewLineIndent(doc, 2);
}

// A declaration whose prefix the packet's own element names rely on: written even when the vocabulary is
// not loaded, and pushed so that no later namespace takes the prefix.
void DeclareFixed(CV_PACKET_CONTEXT_T *context, const char *prefix, const char *uri) {
    const std::uint32_t root = CvDbs_GetRoot(uri);
    NewLine(context->out);
    CvMarkup_xml_sprintf(context->out, "xmlns:%s=%c%s%c", prefix, context->quote, Escaped(uri).c_str(), context->quote);
    // The key is a heap copy of the prefix, which CvDb_PopNamespaces frees again. The value is the
    // root, which is 0 when the vocabulary is not loaded.
    CvMarkup_ModifyKwList(context->prefixes, reinterpret_cast<std::uintptr_t>(CopyText(prefix, "spu1")), root,
                          CV_KW_APPEND, "pnl2");
}

void DeclareLoaded(CV_PACKET_CONTEXT_T *context, const char *uri) {
    // Unlike DeclareFixed, this leaves the declaration out altogether when the vocabulary has no
    // root.
    if (const std::uint32_t root = CvDbs_GetRoot(uri))
        CvDb_XmlDeclareNamespaces(context, nullptr, 0, root);
}

// The description that stands alone after the walk's descriptions: its start tag declaring the vocabulary.
void OpenOwnDescription(CV_PACKET_CONTEXT_T *context, const std::string &prefix, std::uint32_t root) {
    CV_XML_STRUCT_T *doc = context->out;
    // The indent stays raised on return; CloseOwnDescription writes the end tag and lowers it, so
    // the two must be called in pairs.
    ++doc->indent;
    NewLine(doc);
    CvMarkup_xml_sprintf(doc, "<rdf:Description rdf:about=%c%c", context->quote, context->quote);
    NewLine(doc);
    CvMarkup_xml_sprintf(doc, "xmlns:%s=%c%s%c>", prefix.c_str(), context->quote, UriOf(root).c_str(), context->quote);
}

void CloseOwnDescription(CV_XML_STRUCT_T *doc) {
    NewLine(doc);
    CvMarkup_xml_sprintf(doc, "</rdf:Description>");
    --doc->indent;
}

// The side buffer that bag keyword n is filled from.
CV_XML_STRUCT_T *SourceOf(const CV_PACKET_CONTEXT_T *context, std::int32_t n) {
    switch (n) {
    case kBagLastKeywordXmp:
        return context->path_buffer;
    case kBagLabels:
        return context->label_buffer;
    case kBagMicrosoftKeywords:
        return context->comma_buffer;
    default:
        // The other bags share one run of list items, so text collected once serves them all.
        return context->list_buffer;
    }
}

// Finds the first list entry that fits; 0 for root or keyword means no restriction on it. The
// index is set to 0 on failure as well, so callers must test the return value before using it.
// Entries whose key is 0 or beyond the graph are passed over, which covers bag keywords that could
// not be resolved.
std::int32_t FindIn(std::uint32_t root, std::uint32_t keyword, const CV_KWLIST_STRUCT_T *list, std::int32_t *index) {
    if (index)
        *index = 0;
    if (!list)
        return 0;
    for (std::int32_t i = 0; i < list->count; ++i) {
        const auto k = static_cast<std::uint32_t>(list->keys[i]);
        const perTreenode *r = k != 0 && k < g_kw.count ? Record(k) : nullptr;
        if (!r || (root != 0 && r->root != root) || (keyword != 0 && k != keyword))
            continue;
        if (index)
            *index = i;
        return 1;
    }
    return 0;
}

// Writes the compartment's opening again when the walk left the document empty, so that a completion
// step can add to it; remembers what it did so that a step that then writes nothing leaves no shell.
class Reopening {
public:
    Reopening(CV_PACKET_CONTEXT_T *context, std::int32_t &flags) : context_(context), flags_(flags) {
        if (!IsEmpty(context->out))
            return;
        // The header leaves its last start tag open for more declarations, so the ">" has to be
        // added here before content can follow.
        CvDb_WritePacketHeader(context);
        CvMarkup_xml_sprintf(context->out, ">");
        if (context->compartment == CV_PACKET_XMP)
            ++context->out->indent;
        // The length just after the opening serves as the mark. It stays 0 when the document
        // already had content, and the destructor then does nothing.
        shell_ = context->out->used;
    }
    // Runs when the enclosing scope ends, so the writing step must sit in the same scope as the
    // object. An unchanged length means the step wrote nothing: the document is emptied again,
    // CloseCompartment adds no end tags and the slot counts as empty.
    ~Reopening() {
        if (shell_ == 0)
            return;
        if (context_->out->used == shell_)
            Empty(context_->out);
        else
            flags_ |= kWroteContent;
    }
    Reopening(const Reopening &) = delete;
    Reopening &operator=(const Reopening &) = delete;

private:
    CV_PACKET_CONTEXT_T *context_;
    std::int32_t &flags_;
    std::uint32_t shell_ = 0;
};

void CloseCompartment(CV_PACKET_CONTEXT_T *context) {
    CV_XML_STRUCT_T *doc = context->out;
    if (IsEmpty(doc))
        return;
    if (context->compartment == CV_PACKET_XMP) {
        // The indent is set outright, not counted down, so the end tags line up whatever level the
        // walk stopped at.
        doc->indent = 1;
        NewLine(doc);
        CvMarkup_xml_sprintf(doc, "</rdf:RDF>");
        doc->indent = 0;
        NewLine(doc);
        CvMarkup_xml_sprintf(doc, "</x:xmpmeta>");
        return;
    }
    doc->indent = 0;
    NewLine(doc);
    CvMarkup_xml_sprintf(doc, "</cv:%s>", CvDbu_Get_compartment_names(context->compartment));
}

void WriteBackup(CV_PACKET_CONTEXT_T *context, const char *cvmd) {
    CV_XML_STRUCT_T *doc = context->out;
    const char q = context->quote;
    const std::string own = Escaped(CvVocabularyUri());
    // Three option bits ask for a backup, tested in this order: 0x400000 writes the text as one
    // escaped value, 0x100000 copies its elements with descriptions put in, and 0x200000 alone
    // copies the text unchanged. With several set, the first in this order wins.
    if (context->options & 0x400000) {
        ++doc->indent;
        NewLine(doc);
        // The whole cvmd text as one escaped value: a large packet grows the document, nothing else.
        CvMarkup_xml_sprintf(doc, "<rdf:Description rdf:about=%c%c xmlns:cv=%c%s%c><cv:xcvmd_backup>", q, q, q,
                             own.c_str(), q);
        const std::string escaped = Escaped(cvmd);
        CvMarkup_xml_sprintf(doc, "%.*s", static_cast<int>(escaped.size()), escaped.data());
        CvMarkup_xml_sprintf(doc, "</cv:xcvmd_backup></rdf:Description>");
        --doc->indent;
        return;
    }
    ++doc->indent;
    NewLine(doc);
    CvMarkup_xml_sprintf(doc, "<rdf:Description rdf:about=%c%c", q, q);
    NewLine(doc);
    CvMarkup_xml_sprintf(doc, "xmlns:cv=%c%s%c>", q, own.c_str(), q);
    if (context->options & 0x100000)
        CvDb_CopyXmlWithDescriptions(doc, cvmd);
    else
        CvMarkup_xml_sprintf(doc, "%s", cvmd);
    CloseOwnDescription(doc);
}

// Adds the backup, then the bags, then the rating mirrors that the walk did not write. Each step
// has its own Reopening, so the first one that produces text opens the packet and the later ones
// find it open.
void CompleteXmp(CV_PACKET_CONTEXT_T *context, std::int32_t &flags, const char *cvmd) {
    if (context->no_keyword_parts)
        return;
    // The cvmd text is null when that compartment was not requested or came out empty, and there
    // is then nothing to back up.
    if ((context->options & 0x700000) && cvmd && *cvmd) {
        Reopening reopened(context, flags);
        WriteBackup(context, cvmd);
    }
    CV_KWLIST_STRUCT_T *bags = context->bag_keywords;
    // An empty list_buffer skips the whole loop, including the bag that is filled from
    // path_buffer.
    if (bags && !IsEmpty(context->list_buffer))
        for (std::int32_t n = 0; n < bags->count; ++n) {
            const auto k = static_cast<std::uint32_t>(bags->keys[n]);
            const perTreenode *r = k != 0 && k < g_kw.count ? Record(k) : nullptr;
            // A nonzero value means the walk has already placed this bag. Bags of the exif
            // compartment are left to CompleteExif.
            if (!r || bags->values[n] || r->compartment == CV_PACKET_EXIF)
                continue;
            Reopening reopened(context, flags);
            // Mode 9 is 8 + 1: an element of its own inside a description of its own.
            flags |= CvDb_WriteKeywordBag(0, k, context, 9, context->quote);
        }
    CV_KWLIST_STRUCT_T *mirrors = context->rating_mirrors;
    if (context->main_rating != 0 && mirrors)
        for (std::int32_t n = 0; n < mirrors->count; ++n) {
            const auto k = static_cast<std::uint32_t>(mirrors->keys[n]);
            const perTreenode *r = k != 0 && k < g_kw.count ? Record(k) : nullptr;
            // Stricter than the test for the bags: a mirror has to belong to the XMP compartment,
            // not merely lie outside exif.
            if (!r || mirrors->values[n] || r->compartment != CV_PACKET_XMP)
                continue;
            Reopening reopened(context, flags);
            flags |= CvDb_WriteRatingMirror(0, k, context, 8, context->quote);
        }
}

CV_XML_STRUCT_T *SideBuffer(CV_XML_STRUCT_T &doc, const char *tag);
void FreeDocument(CV_XML_STRUCT_T &doc);

// Whether node r is bag keyword k or a member of its equivalence ring.
bool InRing(const perTreenode *r, std::uint32_t k) {
    std::uint32_t x = r ? r->keyword : 0;
    // Follows the equivalence links from r until k turns up, the chain ends, or it is back at r.
    // The step limit ends a chain that loops without passing r again.
    for (std::uint32_t steps = 0; x != 0 && x < g_kw.count && steps < g_kw.count; ++steps) {
        if (x == k)
            return true;
        const perTreenode *m = Record(x);
        x = m ? m->equivalence_link : 0;
        if (x == r->keyword)
            break;
    }
    return false;
}

// The tree item of bag keyword k among the top levels of the tree (a vocabulary's item holds it), or null.
HTREEITEM FindBagItem(const CTreeCtrl &tree, HTREEITEM parent, std::uint32_t k, int depth) {
    // Searches depth first, testing an item before its children. Depths 0 to 2 are visited, so a
    // keyword more than three levels below the parent is not found.
    for (HTREEITEM c = tree.GetChildItem(parent); c && depth < 3; c = tree.GetNextSiblingItem(c)) {
        if (InRing(mdtree::NodeOf(tree.GetItemData(c)), k))
            return c;
        if (HTREEITEM found = FindBagItem(tree, c, k, depth + 1))
            return found;
    }
    return nullptr;
}

// The values the picture's file already has for bag keyword k: the texts of the tree's value items below
// the keyword's item, as the state filter lets them through.
std::vector<std::string> FileValueTexts(CV_PACKET_CONTEXT_T *context, HTREEITEM start, std::uint32_t k) {
    std::vector<std::string> texts;
    if (!context->tree)
        return texts;
    const CTreeCtrl &tree = *context->tree;
    const HTREEITEM item = FindBagItem(tree, start ? start : TVI_ROOT, k, 0);
    if (!item)
        return texts;
    CV_KWLIST_STRUCT_T values{};
    values.owned = 1;
    CvDb_XmlCollectChildren(context, item, 0, &values, 2, "wfk1");
    for (std::int32_t i = 0; i < values.count; ++i) {
        // CvDb_XmlCollectChildren puts tree item handles into the list's keys, hence the cast
        // back.
        const auto value = reinterpret_cast<HTREEITEM>(values.keys[i]);
        const std::int32_t state = mdtree::StateOf(mdtree::ImageOf(tree, value));
        const std::int32_t filter = context->state_filter;
        std::string text = cvplat::Utf16ToUtf8(tree.GetItemText(value));
        // Filter 1 lets through values in state 1, filter 5 those in state 4; other filters let
        // every state pass. Empty texts are dropped in any case.
        if (!text.empty() && !(filter == 1 && state != 1) && !(filter == 5 && state != 4))
            texts.push_back(std::move(text));
    }
    CvMarkup_FreeKwList(&values);
    return texts;
}

// The IPTC keywords the picture's file already has: the values of the tree's IPTC Core keywords, as
// escaped list items, leaving out those the collected items hold.
std::string FileKeywordItems(CV_PACKET_CONTEXT_T *context, HTREEITEM start, std::uint32_t k,
                             std::string_view collected) {
    std::string items;
    for (const std::string &value : FileValueTexts(context, start, k)) {
        const std::string text = Escaped(value);
        // The last collected item has no end tag yet, so two forms are tested. In
        // "<rdf:li>cat</rdf:li><rdf:li>dog", cat matches the first and dog the second. The leading
        // ">" keeps cat from matching the end of bobcat.
        if (collected.find(">" + text + "</rdf:li>") != std::string_view::npos ||
            (collected.size() >= text.size() + 1 && collected.ends_with(">" + text)))
            continue;
        items += "<rdf:li>" + text + "</rdf:li>";
    }
    return items;
}

// The keywords of a Windows keyword text: its pieces between the separators that writers use (";", and
// the ", " this one writes), trimmed.
std::vector<std::string> WindowsKeywords(std::string_view text) {
    std::vector<std::string> pieces;
    while (!text.empty()) {
        // npos is the largest size_t, so the minimum is the nearer separator, or npos when neither
        // is left. "a; b, c" gives a, b and c.
        const std::size_t cut = std::min(text.find(';'), text.find(','));
        std::string_view piece = text.substr(0, cut);
        while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t'))
            piece.remove_prefix(1);
        while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t'))
            piece.remove_suffix(1);
        if (!piece.empty())
            pieces.emplace_back(piece);
        text.remove_prefix(cut == std::string_view::npos ? text.size() : cut + 1);
    }
    return pieces;
}

void CompleteIptc(CV_PACKET_CONTEXT_T *context, HTREEITEM start, std::int32_t &flags) {
    // One bit for each bag, moved up to where the written bits start: six bags would give 63 times
    // kBagWrittenBit. If the walk has written any bag, this step has nothing to do.
    constexpr std::int32_t kAnyBag = ((1 << kBagCount) - 1) * kBagWrittenBit;
    const CV_KWLIST_STRUCT_T *bags = context->bag_keywords;
    if (context->no_keyword_parts || (flags & kAnyBag) || !bags || bags->count <= kBagIptcKeywords ||
        bags->keys[kBagIptcKeywords] == 0)
        return;
    const auto k = static_cast<std::uint32_t>(bags->keys[kBagIptcKeywords]);
    // The keywords the file already has stay in it: they go into the bag after the collected items, and
    // are written even when the collected items are not.
    const bool enabled = (context->options & kBags[kBagIptcKeywords].option) != 0;
    // With the option off the collected text counts as empty, so the file's own keywords are
    // written alone.
    const std::string collected = enabled ? TextOf(context->list_buffer) : std::string();
    std::string kept = FileKeywordItems(context, start, k, collected);
    // Tests list_buffer as well because a switched-off bag with collected items still goes on to
    // the writer, which marks it and returns its written bit without adding text.
    if (collected.empty() && kept.empty() && IsEmpty(context->list_buffer))
        return;
    if (kept.empty()) {
        Reopening reopened(context, flags);
        // Mode 25 is 16 + 8 + 1. The writer needs the 16 before it writes the IPTC keywords as an
        // element.
        flags |= CvDb_WriteKeywordBag(0, k, context, 25, context->quote);
        return;
    }
    // The bag writer closes the last item itself.
    kept.resize(kept.size() - std::strlen("</rdf:li>"));
    CV_XML_STRUCT_T merged{};
    SideBuffer(merged, "iptk");
    // The collected text ends in an open item, so that one is closed before the file's items
    // follow. Collected "<rdf:li>a" and kept "<rdf:li>b" become "<rdf:li>a</rdf:li><rdf:li>b",
    // open at the end just as the writer expects.
    CvMarkup_xml_sprintf(&merged, "%s%s%s", collected.c_str(), collected.empty() ? "" : "</rdf:li>", kept.c_str());
    CV_XML_STRUCT_T *list = context->list_buffer;
    const std::uint32_t options = context->options;
    // The writer reads its text and its switch from the context, so both are replaced for this one
    // call. The option is forced on because the file's keywords are written even when it is off.
    context->list_buffer = &merged;
    context->options |= kBags[kBagIptcKeywords].option;
    {
        Reopening reopened(context, flags);
        flags |= CvDb_WriteKeywordBag(0, k, context, 25, context->quote);
    }
    // Both must be put back before merged is freed; otherwise the context would keep pointing at a
    // local document whose text is gone.
    context->list_buffer = list;
    context->options = options;
    FreeDocument(merged);
}

// The Windows keyword text: the collected keywords, then those the file already has that they do not hold.
std::string MergedWindowsKeywords(CV_PACKET_CONTEXT_T *context, std::uint32_t k, const std::string &collected) {
    std::vector<std::string> have = WindowsKeywords(collected);
    std::string merged = collected;
    for (const std::string &value : FileValueTexts(context, TVI_ROOT, k))
        for (std::string &piece : WindowsKeywords(value)) {
            // New pieces join the comparison list as they are added, so a keyword the file holds
            // twice is appended once. The collected text at the front is kept as it is.
            if (std::find(have.begin(), have.end(), piece) != have.end())
                continue;
            merged += (merged.empty() ? "" : ", ") + piece;
            have.push_back(std::move(piece));
        }
    return merged;
}

void CompleteExif(CV_PACKET_CONTEXT_T *context, std::int32_t &flags) {
    const CV_KWLIST_STRUCT_T *bags = context->bag_keywords;
    if (context->no_keyword_parts || !bags)
        return;
    for (const std::int32_t n : {kBagLabels, kBagMicrosoftKeywords}) {
        // The file's Windows keywords are written even when no collected ones are.
        const bool kept = n == kBagMicrosoftKeywords && context->tree && n < bags->count && bags->keys[n] != 0 &&
                          !FileValueTexts(context, TVI_ROOT, static_cast<std::uint32_t>(bags->keys[n])).empty();
        // Skips a bag that was not resolved or that the walk has already written, and one with
        // neither keywords in the file nor collected text that its option allows. Labels have no
        // file part, so for them the buffer and the option decide.
        if (n >= bags->count || bags->keys[n] == 0 || bags->values[n] ||
            (!kept && (IsEmpty(SourceOf(context, n)) || !(context->options & kBags[n].option))))
            continue;
        Reopening reopened(context, flags);
        flags |= CvDb_WriteKeywordBag(0, static_cast<std::uint32_t>(bags->keys[n]), context, 41, context->quote);
    }
}

char *NewPacketBuffer(const CV_XML_STRUCT_T *doc, const char *tag) {
    // The slot needs a copy of its own, since the document is emptied and used again for the next
    // compartment. The extra byte holds the terminator; a failed allocation gives null.
    char *buffer = CvMarkup_xml_alloc(doc->used + 1, tag ? tag : "cvx8");
    if (buffer) {
        std::memcpy(buffer, doc->text, doc->used);
        buffer[doc->used] = '\0';
    }
    return buffer;
}

CV_XML_STRUCT_T *SideBuffer(CV_XML_STRUCT_T &doc, const char *tag) {
    // Resets the document without freeing any text it holds, so it is meant for a fresh or already
    // freed one.
    doc = CV_XML_STRUCT_T{};
    doc.layout = 2;
    doc.tag = tag;
    return &doc;
}

void FreeDocument(CV_XML_STRUCT_T &doc) {
    if (doc.text)
        CvMarkup_xml_free(doc.text);
    doc.text = nullptr;
}

void MarkRing(std::uint32_t k) {
    perTreenode *r = Record(k);
    if (!r)
        return;
    r->node_flags2 |= kKeywordBagFlag;
    // Starts after k, which is flagged above, and stops on returning to it, at a broken link, or
    // after as many steps as there are keywords.
    for (std::uint32_t x = r->equivalence_link, steps = 0; x != 0 && x != k && x < g_kw.count && steps < g_kw.count;
         ++steps) {
        perTreenode *m = Record(x);
        if (!m)
            break;
        m->node_flags2 |= kKeywordBagFlag;
        x = m->equivalence_link;
    }
}

} // namespace

void RewindDocument(CV_XML_STRUCT_T *doc, std::uint32_t used, std::int32_t indent) {
    if (!doc)
        return;
    // Can shorten the text but not lengthen it: a position beyond the current end leaves the text
    // alone. The indent is set either way.
    if (doc->text && used <= doc->used) {
        doc->used = used;
        doc->text[used] = '\0';
    }
    doc->indent = indent;
}

void CvDb_PopNamespaces(CV_PACKET_CONTEXT_T *context, std::int32_t depth) {
    if (!context || !context->prefixes)
        return;
    CV_KWLIST_STRUCT_T &prefixes = *context->prefixes;
    // Removes entries from the end, newest first, until depth are left; a negative depth counts as
    // 0. Each key must be a heap copy like the one DeclareFixed makes, because it is freed here.
    while (prefixes.count > std::max(depth, 0)) {
        --prefixes.count;
        char *text = reinterpret_cast<char *>(prefixes.keys[prefixes.count]);
        CvMarkupFree(text);
        prefixes.keys[prefixes.count] = 0;
    }
}

void CvDb_WriteCompartmentOpening(CV_PACKET_CONTEXT_T *context) {
    // The start tag is left without its ">" so that callers can add further declarations.
    CvMarkup_xml_sprintf(context->out, "<cv:%s", CvDbu_Get_compartment_names(context->compartment));
    DeclareFixed(context, "cv", CvVocabularyUri());
    DeclareFixed(context, "rdf", kRdfUri);
}

void CvDb_WritePacketHeader(CV_PACKET_CONTEXT_T *context) {
    if (!context || !context->out || !context->prefixes)
        return;
    // Prefixes from the previous compartment go first. If they stayed in the list, they would seem
    // declared in a packet whose text does not contain them.
    CvDb_PopNamespaces(context, 0);
    SetPrefixScopeMark(0);
    CV_XML_STRUCT_T *doc = context->out;
    ++doc->indent;
    switch (context->compartment) {
    case CV_PACKET_XMP:
        // XMP nests two elements: x:xmpmeta is finished here, while rdf:RDF stays open for
        // declarations like the single root element of the other compartments.
        CvMarkup_xml_sprintf(doc, "<x:xmpmeta");
        DeclareFixed(context, "x", kXmpMetaUri);
        CvMarkup_xml_sprintf(doc, ">");
        NewLine(doc);
        CvMarkup_xml_sprintf(doc, "<rdf:RDF");
        DeclareFixed(context, "cv", CvVocabularyUri());
        DeclareFixed(context, "rdf", kRdfUri);
        break;
    case CV_PACKET_CVMD:
        CvMarkup_xml_sprintf(doc, "<cv:%s", CvDbu_Get_compartment_names(CV_PACKET_CVMD));
        DeclareFixed(context, "cv", CvVocabularyUri());
        // List items of Bag and Seq parameters stand in the parameters' elements.
        DeclareFixed(context, "rdf", kRdfUri);
        DeclareLoaded(context, CvNcsUri());
        DeclareLoaded(context, kQualityUri);
        break;
    case CV_PACKET_EXIF:
        CvDb_WriteCompartmentOpening(context);
        DeclareLoaded(context, kOwnExif);
        DeclareLoaded(context, kOwnTiff);
        break;
    default:
        CvDb_WriteCompartmentOpening(context);
        break;
    }
}

std::int32_t CvDb_FindBagKeyword(std::uint32_t root, std::uint32_t keyword, const CV_KWLIST_STRUCT_T *list,
                                 std::int32_t *index) {
    return FindIn(root, keyword, list, index);
}

std::int32_t CvDb_FindRatingKeyword(std::uint32_t root, std::uint32_t keyword, const CV_KWLIST_STRUCT_T *list,
                                    std::int32_t *index) {
    return FindIn(root, keyword, list, index);
}

// Writes one bag at most once per compartment and returns its written bit, or 0 when there is
// nothing to write or it is already done. Mode bits choose the form: 1 or 2 an element, 4 without
// them just the items, 8 a separate description around the element, and 16 permission to write the
// IPTC keywords as an element.
std::int32_t CvDb_WriteKeywordBag(std::uint32_t root, std::uint32_t keyword, CV_PACKET_CONTEXT_T *context,
                                  std::int32_t mode, char quote) {
    std::int32_t n = 0;
    if (!context || !context->out || !CvDb_FindBagKeyword(root, keyword, context->bag_keywords, &n) || n >= kBagCount)
        return 0;
    CV_KWLIST_STRUCT_T &bags = *context->bag_keywords;
    CV_XML_STRUCT_T *source = SourceOf(context, n);
    bool enabled = (context->options & kBags[n].option) != 0;
    // The Windows keywords the file has stay in it beside the collected ones, which the option lets in.
    std::string windows;
    if (n == kBagMicrosoftKeywords && !bags.values[n]) {
        windows = MergedWindowsKeywords(context, static_cast<std::uint32_t>(bags.keys[n]),
                                        enabled ? TextOf(source) : std::string());
        // From here on the merged text decides: keywords from the file are written even with the
        // option off, and with no text at all the bag is off.
        enabled = !windows.empty();
    }
    // The strict bags return 0 and stay unmarked when switched off; the others are marked and
    // report themselves written.
    const bool strict = n == kBagLastKeywordXmp || n == kBagLabels || n == kBagMicrosoftKeywords;
    if ((IsEmpty(source) && windows.empty()) || bags.values[n] || (strict && !enabled))
        return 0;
    bags.values[n] = 1;
    // A bag that is switched off counts as written and leaves no empty description behind.
    if (!enabled)
        return kBagWrittenBit << n;
    const auto k = static_cast<std::uint32_t>(bags.keys[n]);
    const perTreenode *r = Record(k);
    const std::string name(NameOf(k));
    const std::string items = n == kBagMicrosoftKeywords ? windows : TextOf(source);
    CV_XML_STRUCT_T *doc = context->out;
    if (n == kBagLabels || n == kBagMicrosoftKeywords) {
        // Unicode strings of the tiff tags: the text as UTF-16, escaped byte by byte.
        const std::u16string wide = cvplat::Utf8ToUtf16(items);
        std::vector<char> escaped(wide.size() * 16 + 32);
        CvMarkup_EscapeXmlStringLW(escaped.data(), static_cast<std::int32_t>(escaped.size()), wide.c_str(), 0);
        // The element carries no declaration of its own, so it relies on the prefix that the exif
        // header declared for the tiff vocabulary.
        const char *prefix = CvDb_XmlPrefixOfRoot(context, r->root);
        ++doc->indent;
        NewLine(doc);
        CvMarkup_xml_sprintf(doc, "<%s:%s cv:id=%c%d%c cv:type=%cunicode%c>%s</%s:%s>", prefix, name.c_str(), quote,
                             n == kBagLabels ? kLabelsId : kMicrosoftKeywordsId, quote, quote, quote, escaped.data(),
                             prefix, name.c_str());
        --doc->indent;
        return kBagWrittenBit << n;
    }
    // The caller supplies the elements around the items here; just the last item's end tag is
    // added, because the collected text leaves it open.
    if ((mode & 4) && !(mode & 3)) {
        CvMarkup_xml_sprintf(doc, "%s</rdf:li>", items.c_str());
        return kBagWrittenBit << n;
    }
    const std::string prefix = Prefix(r->root);
    // When this is false, nothing is written below, yet the bag stays marked and its bit is
    // returned.
    const bool element = (mode & 3) && (n != kBagIptcKeywords || (mode & 0x10));
    const bool own = (mode & 8) != 0 && element;
    if (own)
        OpenOwnDescription(context, prefix, r->root);
    if (element) {
        ++doc->indent;
        NewLine(doc);
        // A description of its own already declares the prefix, so the element repeats the
        // declaration just for the two bags named here.
        const bool declare = !own || n == kBagLastKeywordXmp || n == kBagIptcKeywords;
        CvMarkup_xml_sprintf(doc, "<%s:%s", prefix.c_str(), name.c_str());
        if (declare)
            CvMarkup_xml_sprintf(doc, " xmlns:%s=%c%s%c", prefix.c_str(), quote, UriOf(r->root).c_str(), quote);
        if (n == kBagIptcKeywords)
            CvMarkup_xml_sprintf(doc, " cv:id=%c25%c cv:xmp=%cdc:subject%c cv:type=%ctext%c", quote, quote, quote,
                                 quote, quote, quote);
        CvMarkup_xml_sprintf(doc, "><rdf:Bag>%s</rdf:li></rdf:Bag></%s:%s>", items.c_str(), prefix.c_str(),
                             name.c_str());
        --doc->indent;
    }
    if (own)
        CloseOwnDescription(doc);
    return kBagWrittenBit << n;
}

std::int32_t CvDb_WriteRatingMirror(std::uint32_t root, std::uint32_t keyword, CV_PACKET_CONTEXT_T *context,
                                    std::int32_t mode, char quote) {
    std::int32_t n = 0;
    if (!context || !context->out || !CvDb_FindRatingKeyword(root, keyword, context->rating_mirrors, &n) ||
        context->main_rating == 0 || context->rating_mirrors->values[n])
        return 0;
    // Marked before the option and compartment tests, so a mirror that is switched off also counts
    // as handled and is not tried again in this compartment.
    context->rating_mirrors->values[n] = 1;
    const std::uint32_t option = MirrorOption(n);
    if (context->compartment != CV_PACKET_XMP || !option || !(context->options & option))
        return kMirrorWrittenBit << n;
    const auto k = static_cast<std::uint32_t>(context->rating_mirrors->keys[n]);
    const perTreenode *r = Record(k);
    const std::string prefix = Prefix(r->root);
    const std::string name(NameOf(k));
    CV_XML_STRUCT_T *doc = context->out;
    const bool own = (mode & 8) != 0;
    if (own)
        OpenOwnDescription(context, prefix, r->root);
    ++doc->indent;
    NewLine(doc);
    // Inside its own description the prefix is already declared; otherwise the element has to
    // declare it itself.
    if (own)
        CvMarkup_xml_sprintf(doc, "<%s:%s>", prefix.c_str(), name.c_str());
    else
        CvMarkup_xml_sprintf(doc, "<%s:%s xmlns:%s=%c%s%c>", prefix.c_str(), name.c_str(), prefix.c_str(), quote,
                             UriOf(r->root).c_str(), quote);
    CvMarkup_xml_sprintf(doc, "%lld</%s:%s>", static_cast<long long>(MirrorValue(n, context->main_rating)),
                         prefix.c_str(), name.c_str());
    --doc->indent;
    if (own)
        CloseOwnDescription(doc);
    return kMirrorWrittenBit << n;
}

namespace {

// One element of a packet we wrote: its start tag, whether it is empty, and where its content starts.
struct ElementSpan {
    std::size_t start_tag_end = 0; // after ">"
    std::string name;
    bool empty = false;
};

// Gives nothing for text, end tags, comments, declarations and processing instructions, nor for a
// start tag that does not end. Callers take that as the end of a run of sibling elements.
std::optional<ElementSpan> ReadStartTag(std::string_view text, std::size_t at) {
    if (at >= text.size() || text[at] != '<' || at + 1 >= text.size() || text[at + 1] == '/' || text[at + 1] == '!' ||
        text[at + 1] == '?')
        return std::nullopt;
    ElementSpan span;
    std::size_t i = at + 1;
    while (i < text.size() && text[i] != ' ' && text[i] != '\n' && text[i] != '\t' && text[i] != '\r' &&
           text[i] != '>' && text[i] != '/')
        span.name += text[i++];
    char quote = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            // Quotes are tracked so that a ">" inside an attribute value does not end the tag, as
            // in <a b="x>y">. The other kind of quote within a value is ignored.
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            span.empty = text[i - 1] == '/';
            span.start_tag_end = i + 1;
            return span;
        }
    }
    return std::nullopt;
}

std::size_t SkipBlanks(std::string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t'))
        ++at;
    return at;
}

// Copies the sibling elements from at; returns where the copy stopped (a closing tag, text or the end).
std::size_t CopySiblings(CV_XML_STRUCT_T *doc, std::string_view text, std::size_t at, std::int32_t depth) {
    // Blanks between elements are skipped and not copied. The depth limit bounds the recursion: at
    // 256 the position comes back with nothing copied.
    for (at = SkipBlanks(text, at); depth < 256; at = SkipBlanks(text, at)) {
        const auto span = ReadStartTag(text, at);
        if (!span)
            return at;
        const std::string_view start_tag = text.substr(at, span->start_tag_end - at);
        if (span->empty) {
            CvMarkup_xml_sprintf(doc, "%.*s", static_cast<int>(start_tag.size()), start_tag.data());
            at = span->start_tag_end;
            continue;
        }
        const std::string closing = "</" + span->name + ">";
        const std::size_t content = SkipBlanks(text, span->start_tag_end);
        // An element whose first content is another element gets a description around its
        // children: <a><b>1</b></a> becomes <a><rdf:Description><b>1</b></rdf:Description></a>.
        // This repeats at each level that has child elements.
        if (ReadStartTag(text, content)) {
            CvMarkup_xml_sprintf(doc, "%.*s<rdf:Description>", static_cast<int>(start_tag.size()), start_tag.data());
            at = SkipBlanks(text, CopySiblings(doc, text, content, depth + 1));
            CvMarkup_xml_sprintf(doc, "</rdf:Description>%s", closing.c_str());
            // The end tag has been written already, so the output stays balanced, but copying
            // stops if the text does not have that tag at this point.
            if (text.substr(at, closing.size()) != closing)
                return at;
            at += closing.size();
            continue;
        }
        // Content that does not begin with an element is copied unchanged up to the first matching
        // end tag.
        const std::size_t end = text.find(closing, span->start_tag_end);
        if (end == std::string_view::npos)
            return at;
        const std::string_view whole = text.substr(at, end + closing.size() - at);
        CvMarkup_xml_sprintf(doc, "%.*s", static_cast<int>(whole.size()), whole.data());
        at = end + closing.size();
    }
    return at;
}

} // namespace

void CvDb_CopyXmlWithDescriptions(CV_XML_STRUCT_T *doc, std::string_view text) {
    if (doc)
        CopySiblings(doc, text, 0, 0);
}

} // namespace cvstore

using namespace cvstore;

void CvDbE_NewCreateXMLFromMetadata(CV_PACKET_CONTEXT_T *context, HTREEITEM start_item, char **slots,
                                    int32_t no_keyword_parts, const char *tag) {
    if (!context || !slots || !context->out || !context->prefixes)
        return;
    // The store lock is taken before the tree's lock. Code that needs both must keep this order,
    // or two threads could block each other.
    StoreGuard lock(StoreMutex());
    std::unique_lock<std::recursive_mutex> tree_lock;
    if (context->tree)
        tree_lock = context->tree->Lock();
    CV_XML_STRUCT_T *doc = context->out;
    CV_KWLIST_STRUCT_T mirrors{};
    mirrors.owned = 1;
    // Entry n is rating mirror n, the number that MirrorOption and MirrorValue switch on, so all
    // eight are appended in order.
    for (std::int32_t n = 0; n < 8; ++n)
        CvMarkup_ModifyKwList(&mirrors, CvDb_RatingKeyword(n), 0, CV_KW_APPEND, "rmi1");
    context->rating_mirrors = &mirrors;
    context->main_rating_keyword = CvDb_RatingKeyword(7);
    context->no_keyword_parts = no_keyword_parts;
    // Only a cvmd text written by this call is copied into the backup: with empty slots kept, the slot may
    // hold whatever the caller left there.
    const char *cvmd = nullptr;
    for (std::int32_t code = 0; code < CV_PACKET_SLOTS; ++code) {
        if (!(context->compartment_mask & (1u << code)))
            continue;
        context->compartment = code;
        Empty(doc);
        // The written marks apply to one compartment. Without this reset, a bag placed in one
        // packet would be missing from the next.
        for (std::int32_t i = 0; i < mirrors.count; ++i)
            mirrors.values[i] = 0;
        if (context->bag_keywords)
            for (std::int32_t i = 0; i < context->bag_keywords->count; ++i)
                context->bag_keywords->values[i] = 0;
        // CvDb_CreateXMLFromMetadata does not set this bit, so calls through it start at indent 0.
        if (context->layout_flags & 1) {
            NewLine(doc);
            context->saved_indent = doc->indent;
        } else {
            doc->indent = 0;
            context->saved_indent = 0;
        }
        CvDb_WritePacketHeader(context);
        std::int32_t flags = 0;
        // With a tree, the walk needs an item to start from. Lacking one, the opening just written
        // is dropped, and a completion step can still bring it back through Reopening.
        if (start_item || !context->tree)
            flags = CvDb_WriteMetadataItem(0, context, start_item, 0, 0, 0, 0, 0, 0, 0);
        else
            Empty(doc);
        switch (code) {
        case CV_PACKET_CVMD:
            if (context->list_buffer)
                context->list_buffer->indent = 4;
            // Collecting happens in the cvmd round, so a mask without that compartment leaves the
            // side buffers as the caller supplied them for the later rounds.
            if (!no_keyword_parts)
                CvDb_CollectKeywordTexts(context);
            break;
        case CV_PACKET_IPTC:
            CompleteIptc(context, start_item, flags);
            break;
        case CV_PACKET_EXIF:
            CompleteExif(context, flags);
            break;
        case CV_PACKET_XMP:
            CompleteXmp(context, flags, cvmd);
            break;
        default:
            break;
        }
        // The completion steps above must come first, since nothing may follow the end tags
        // written here.
        CloseCompartment(context);
        if (!IsEmpty(doc)) {
            slots[code] = NewPacketBuffer(doc, tag);
            // Points into the slot, not at a copy, so the slot's text has to stay in place until
            // the xmp round has used it.
            if (code == CV_PACKET_CVMD)
                cvmd = slots[code];
        } else if (!(context->layout_flags & 2)) {
            slots[code] = nullptr;
        }
        Empty(doc);
    }
    // The list is local to this call, so the context must let go of it before it is freed.
    context->rating_mirrors = nullptr;
    CvMarkup_FreeKwList(&mirrors);
}

void CvDb_CreateXMLFromMetadata(const CV_DBTREE_STRUCT_T *tree_record, HTREEITEM start_item, CTreeCtrl *tree,
                                char **slots, int32_t state_filter, int32_t keep_empty_slots, uint32_t reserved,
                                uint32_t options, uint32_t choice_keyword, const char16_t *caller_text, const char *tag,
                                const void * /*unused*/, uint32_t compartment_mask, int32_t no_keyword_parts,
                                intptr_t kept_pointer, const char *language, uint32_t kept_word, int32_t handler_word) {
    if (!slots)
        return;
    // Without a tree, the walk depends on the record's arrays, so a record lacking any of these
    // five gives no packets.
    if (!tree && (!tree_record || !tree_record->slot_keywords || !tree_record->first_child ||
                  !tree_record->next_sibling || !tree_record->slot_values || !tree_record->slot_parents)) {
        // Requested slots are cleared so that the caller does not take old pointers for results,
        // unless empty slots are to be kept. Slots outside the mask are not touched.
        for (std::int32_t code = 0; code < CV_PACKET_SLOTS; ++code)
            if ((compartment_mask & (1u << code)) && !keep_empty_slots)
                slots[code] = nullptr;
        return;
    }
    if (tree && !start_item)
        start_item = TVI_ROOT;
    CV_XML_STRUCT_T out{}, list{}, paths{}, labels{}, commas{};
    out.layout = 2;
    out.tag = tag;
    CV_KWLIST_STRUCT_T prefixes{}, leaves{}, bags{}, handlers{};
    prefixes.owned = leaves.owned = bags.owned = 1;
    {
        StoreGuard lock(StoreMutex());
        if (!no_keyword_parts)
            for (const BagKeyword &b : kBags) {
                const std::uint32_t root = CvDbs_GetRoot(b.uri);
                const std::uint32_t k = root ? CvDb_LookUpKeywordUnlocked(b.name, root, 0, b.compartment, 1) : 0;
                // Appended even when the lookup gave 0, which keeps the list in step with kBags;
                // later code passes over such entries.
                CvMarkup_ModifyKwList(&bags, k, 0, CV_KW_APPEND, "bkl1");
                if (k)
                    MarkRing(k);
            }
        CvDbE_InitParsedParams(&handlers, "xmlm");
    }
    CV_PACKET_CONTEXT_T context{};
    context.tree_record = tree_record;
    context.tree = tree;
    context.out = &out;
    // Bit 0x2 makes the loop leave a slot alone when its compartment is empty, where it would
    // otherwise be set to null.
    context.layout_flags = 0x4 | (keep_empty_slots ? 0x2 : 0);
    context.state_filter = state_filter;
    context.write_states = state_filter != 0;
    context.compartment_mask = compartment_mask;
    context.caller_text = caller_text;
    context.caller_word15 = static_cast<uint32_t>(kept_pointer);
    context.caller_word17 = kept_word;
    context.language = language;
    context.handler_word = handler_word;
    context.prefixes = &prefixes;
    // Taken once, so every packet of the call works with the same time text.
    context.time = CvMarkup_GetTimeString(nullptr, 0, 1, 0, 0);
    context.written_leaves = &leaves;
    context.list_buffer = SideBuffer(list, "iptc");
    context.path_buffer = SideBuffer(paths, "wpg0");
    context.label_buffer = SideBuffer(labels, "msdi");
    context.comma_buffer = SideBuffer(commas, "msun");
    context.bag_keywords = &bags;
    context.reserved = reserved;
    context.options = options;
    context.choice_keyword = choice_keyword;
    context.quote = '"';
    context.handlers = &handlers;
    {
        StoreGuard lock(StoreMutex());
        context.languages = ApplicationLanguages();
        const perTreenode *languages = context.languages ? Record(context.languages) : nullptr;
        context.application_root = languages ? languages->root : 0;
    }
    CvDbE_NewCreateXMLFromMetadata(&context, start_item, slots, no_keyword_parts, tag);
    CvMarkup_FreeKwList(&bags);
    // The prefix texts are freed first, while the list can still be read; after this its count is
    // 0.
    CvDb_PopNamespaces(&context, 0);
    CvMarkup_FreeKwList(&prefixes);
    CvMarkup_FreeKwList(&leaves);
    // The slots hold copies of their own, so freeing the documents leaves the results intact.
    for (CV_XML_STRUCT_T *doc : {&out, &list, &paths, &labels, &commas})
        FreeDocument(*doc);
    // The handler list was set up under the store lock and is flushed under it too; the packet
    // writer's own lock was released when it returned.
    StoreGuard lock(StoreMutex());
    CvDbE_FlushParsedParams(&handlers);
}
