// The keyword texts that other programs read from flat lists: dc:subject and the other keyword bags,
// the hierarchical LastKeywordXMP paths, the comma list of the tiff keyword string and the label document
// of the tiff label string. They come from the keywords taken over from files (leaves whose text chains
// end at the IPTC Core vocabulary's Keywords_Found) and from the own keywords that the item walk wrote
// into the cvmd compartment, and they fill the packet's side buffers once per packet call.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/utf.h"
#include "cvstore/agent.h"
#include "cvstore/debug_log.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keywords_from_text.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_values.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/vocabulary_writer.h"
#include "metadata/metadata_tree_internal.h"
#include "metadata/packet_internal.h"
#include "tables/store_state.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace cvstore {
namespace {

using mdtree::NodeOf;

constexpr std::int32_t kTextSize = 4096;
constexpr std::uintptr_t kListItem = static_cast<std::uintptr_t>(-1);

bool IsTagKind(const perTreenode *r) {
    return r && CvIsTabOrButtonKind(r->node_type);
}

perTreenode *ItemNode(const CTreeCtrl *tree, HTREEITEM item) {
    return tree && item && item != TVI_ROOT ? NodeOf(tree->GetItemData(item)) : nullptr;
}

std::int32_t ItemState(const CTreeCtrl *tree, HTREEITEM item) {
    return tree && item && item != TVI_ROOT ? mdtree::StateOf(mdtree::ImageOf(*tree, item)) : 0;
}

std::string Label(const CTreeCtrl *tree, HTREEITEM item) {
    return cvplat::Utf16ToUtf8(tree->GetItemText(item));
}

std::string FriendlyName(std::uint32_t keyword, const char *language) {
    char16_t buffer[257] = {};
    const char16_t *name = CvDbE_GetFriendlyName(keyword, language, 0, "ktfn", buffer, 257);
    return name && *name ? cvplat::Utf16ToUtf8(name) : std::string(NameOf(keyword));
}

bool StateFits(std::int32_t filter, std::int32_t state) {
    return filter == 0 || (filter == 1 && state == 1) || (filter == 5 && state == 4);
}

void Put(CV_XML_STRUCT_T *doc, std::string_view text) {
    CvMarkup_xml_sprintf(doc, "%.*s", static_cast<int>(text.size()), text.data());
}

// One list item: the state attribute of the item (when states are written), the escaped text.
void ListItem(CV_PACKET_CONTEXT_T *context, CV_XML_STRUCT_T *doc, HTREEITEM state_item, std::string_view escaped) {
    CvMarkup_xml_sprintf(doc, "<rdf:li");
    CvDb_XmlWriteMetadataState(context, doc, state_item, 0);
    CvMarkup_xml_sprintf(doc, ">");
    Put(doc, escaped);
    CvMarkup_xml_sprintf(doc, "</rdf:li>");
    CvDb_XmlNewLineIndent(doc, 2);
}

void CommaItem(CV_XML_STRUCT_T *doc, std::string_view text) {
    Put(doc, text);
    CvMarkup_xml_sprintf(doc, ", ");
}

// The label a parameter's item shows as its value: the text of its first value item.
std::string ShownValue(const CTreeCtrl *tree, HTREEITEM item) {
    HTREEITEM value = tree->GetChildItem(item);
    if (!value)
        return {};
    for (HTREEITEM below = tree->GetChildItem(value); below; below = tree->GetChildItem(below))
        value = below;
    return Label(tree, value);
}

// The category of a label part by the top keyword's internal name.
std::size_t LabelCategory(std::string_view name) {
    if (name == "People")
        return 1;
    if (name == "Events")
        return 2;
    if (name == "Places")
        return 3;
    if (name == "Sync")
        return 4;
    return 0;
}

void CutAtLastItemEnd(CV_XML_STRUCT_T *doc) {
    if (!doc->text || doc->used == 0)
        return;
    const std::string_view text(doc->text, doc->used);
    const std::size_t at = text.rfind("</rdf:li>");
    if (at != std::string_view::npos)
        RewindDocument(doc, static_cast<std::uint32_t>(at), doc->indent);
}

void CollectLabels(CV_PACKET_CONTEXT_T *context, CTreeCtrl *tree) {
    CV_KWLIST_STRUCT_T roots{}, tops{};
    roots.owned = tops.owned = 1;
    CvDb_CollectLabelRoots(tree, TVI_ROOT, &roots, 0);
    for (std::int32_t i = 0; i < roots.count; ++i)
        for (HTREEITEM c = tree->GetChildItem(reinterpret_cast<HTREEITEM>(roots.keys[i])); c;
             c = tree->GetNextSiblingItem(c))
            if (ItemNode(tree, c))
                CvDb_CollectLabelRoots(tree, c, &tops, 1);
    std::array<CV_XML_STRUCT_T, 5> parts{};
    for (CV_XML_STRUCT_T &part : parts)
        part.tag = "msdw";
    for (std::int32_t i = 0; i < tops.count; ++i) {
        const auto top = reinterpret_cast<HTREEITEM>(tops.keys[i]);
        const perTreenode *node = ItemNode(tree, top);
        const std::size_t category = node ? LabelCategory(NameOf(node->keyword)) : 0;
        if (category >= 1 && category <= 3)
            for (HTREEITEM c = tree->GetChildItem(top); c; c = tree->GetNextSiblingItem(c))
                CvDb_WriteLabelWords(tree, c, &parts[category], context->language);
        else
            CvDb_WriteLabelWords(tree, top, &parts[category], context->language);
    }
    static constexpr const char *kTitles[] = {"KeywordRoot", "PeopleRoot", "EventRoot", "LocationRoot", "SyncRoot"};
    bool any = false;
    for (const CV_XML_STRUCT_T &part : parts)
        any = any || (part.text && part.used > 0);
    if (any) {
        CvMarkup_xml_sprintf(context->label_buffer, "<Labels>\r\n");
        for (std::size_t n = 0; n < parts.size(); ++n)
            if (parts[n].text && parts[n].used > 0)
                CvMarkup_xml_sprintf(context->label_buffer, "<Word title=\"%s\">%.*s</Word>\r\n", kTitles[n],
                                     static_cast<int>(parts[n].used), parts[n].text);
        CvMarkup_xml_sprintf(context->label_buffer, "</Labels>\r\n");
    }
    for (CV_XML_STRUCT_T &part : parts)
        if (part.text)
            CvMarkup_xml_free(part.text);
    CvMarkup_FreeKwList(&roots);
    CvMarkup_FreeKwList(&tops);
}

// The keywords taken over from files: each usable leaf with its text chain and path.
void CollectFoundKeywords(CV_PACKET_CONTEXT_T *context, CTreeCtrl *tree, perTreenode *stop) {
    CV_KWLIST_STRUCT_T leaves{};
    leaves.owned = 1;
    for (HTREEITEM c = tree->GetChildItem(TVI_ROOT); c; c = tree->GetNextSiblingItem(c))
        CvDb_MakeLeafList(tree, c, &leaves, context->state_filter, nullptr, 0, 1, 1, 0, "ml72");
    std::vector<char> text(kTextSize), path(kTextSize);
    for (std::int32_t i = 0; i < leaves.count; ++i) {
        const auto leaf = reinterpret_cast<HTREEITEM>(leaves.keys[i]);
        const std::uintptr_t data = tree->GetItemData(leaf);
        if (data != 0 && !NodeOf(data))
            continue;
        // A parameter's value item is a value, not a keyword.
        if (const perTreenode *owner = ItemNode(tree, tree->GetParentItem(leaf));
            data == 0 && owner && owner->param_type != CV_PT_NONE)
            continue;
        if (!StateFits(context->state_filter, ItemState(tree, leaf)))
            continue;
        text[0] = path[0] = '\0';
        std::int32_t counter = 0;
        CvDb_MakeKeywordText(stop, text.data(), path.data(), 0, kTextSize, context, leaf, &counter);
        if (text[0] == '\0')
            continue;
        ListItem(context, context->list_buffer, leaf, Escaped(text.data()));
        CommaItem(context->comma_buffer, Label(tree, leaf));
        ListItem(context, context->path_buffer, leaf, Escaped(path.data()));
    }
    CvMarkup_FreeKwList(&leaves);
}

bool Listed(const CV_KWLIST_STRUCT_T *list, std::uintptr_t key) {
    for (std::int32_t i = 0; i < list->count; ++i)
        if (list->keys[i] == key)
            return true;
    return false;
}

// The own keywords that the walk wrote (and, with option 0x2, their tag ancestors).
void CollectOwnKeywords(CV_PACKET_CONTEXT_T *context, CTreeCtrl *tree, HTREEITEM found) {
    CV_KWLIST_STRUCT_T *leaves = context->written_leaves;
    if (!leaves)
        return;
    const std::uint32_t options = context->options;
    const std::uint32_t stat = CvDbs_GetRoot(kStat);
    const std::string delimiter = CvDb_GetPathDelimiter(options);
    const std::int32_t walked = leaves->count;
    std::vector<char> slash(kTextSize), delimited(kTextSize);
    for (std::int32_t i = 0; i < leaves->count; ++i) {
        perTreenode *node = NodeOf(leaves->keys[i]);
        const auto item = reinterpret_cast<HTREEITEM>(leaves->values[i]);
        if (!node || (stat != 0 && node->root == stat))
            continue;
        const bool walk_entry = i < walked;
        if ((options & 0x2) && walk_entry)
            for (HTREEITEM a = tree->GetParentItem(item); a; a = tree->GetParentItem(a)) {
                perTreenode *above = ItemNode(tree, a);
                if (IsTagKind(above) && !Listed(leaves, reinterpret_cast<std::uintptr_t>(above)))
                    CvMarkup_ModifyKwList(leaves, reinterpret_cast<std::uintptr_t>(above),
                                          reinterpret_cast<std::uintptr_t>(a), CV_KW_APPEND, "xlli");
            }
        bool paths = false;
        if ((options & 0x4) && walk_entry) {
            CvDb_MakeFriendlyPath(tree, item, slash.data(), kTextSize, "/", 0, context->language);
            CvDb_MakeFriendlyPath(tree, item, delimited.data(), kTextSize, delimiter.c_str(), 0, context->language);
            paths = slash[0] != '\0' && delimited[0] != '\0';
        }
        if (node->param_type == CV_PT_CHOICE && node->keyword == context->choice_keyword)
            continue;
        if (node->param_type == CV_PT_NONE) {
            if (node->node_flags & CV_NF_CHOICE_ITEM) {
                // Value texts are kept escaped; an internal name needs no escaping.
                const bool has_text = node->node_text && *node->node_text;
                if (!has_text && node->data_type == 14)
                    continue;
                const std::string written = has_text ? node->node_text : std::string(NameOf(node->keyword));
                ListItem(context, context->list_buffer, found, written);
                CommaItem(context->comma_buffer, Normalised(written));
            } else if (options & 0x4) {
                if (walk_entry && context->choice_keyword != 0 && paths) {
                    ListItem(context, context->list_buffer, found, Escaped(delimited.data()));
                    CommaItem(context->comma_buffer, delimited.data());
                    ListItem(context, context->path_buffer, found, Escaped(slash.data()));
                }
            } else if ((options & 0x2) || (walk_entry && (options & 0x1))) {
                const std::string name = FriendlyName(node->keyword, context->language);
                ListItem(context, context->list_buffer, found, Escaped(name));
                CommaItem(context->comma_buffer, name);
            }
            continue;
        }
        if (options & 0x8)
            continue;
        const std::string name = FriendlyName(node->keyword, context->language);
        const std::string value = item ? ShownValue(tree, item) : std::string();
        const std::string pair = options & 0x10   ? Escaped(name) + "(" + Escaped(value) + ")"
                                 : options & 0x20 ? Escaped(name) + "</rdf:li><rdf:li>" + Escaped(value)
                                                  : std::string();
        if (pair.empty())
            continue;
        ListItem(context, context->list_buffer, found, pair);
        CommaItem(context->comma_buffer, name);
        CommaItem(context->comma_buffer, value);
    }
}

} // namespace

void CvDb_CollectKeywordTexts(CV_PACKET_CONTEXT_T *context) {
    if (!context || !context->tree || !context->list_buffer || !context->path_buffer || !context->comma_buffer ||
        !context->label_buffer)
        return;
    const std::uint32_t iptc = CvDbs_GetRoot(kIptcCore);
    if (iptc == 0)
        return;
    const std::uint32_t found_keyword = CvDb_LookUpKeywordUnlocked("Keywords_Found", iptc, 0, CV_PACKET_XMP, 1);
    if (found_keyword == 0 || !Record(found_keyword)) {
        // A shared or edited vocabulary may lack the keyword: the bags stay empty, the program goes on.
        if (g_debug_level > 1) {
            basic_debuglog_stream log(u"kwg", __FILE__, __LINE__);
            static_cast<std::ostream &>(log)
                << "The IPTC Core vocabulary has no Keywords_Found: no keyword texts are collected\n";
        }
        return;
    }
    CTreeCtrl *tree = context->tree;
    perTreenode *stop = CvDbE_GetVisibleEquivalentTS(Record(found_keyword));
    if (!stop)
        stop = Record(found_keyword);
    const HTREEITEM found = CvDb_RecursiveFindTS(tree, TVI_ROOT, reinterpret_cast<std::uintptr_t>(stop));
    context->path_buffer->indent = context->list_buffer->indent;
    if (context->options & 0x2000)
        CollectLabels(context, tree);
    CollectFoundKeywords(context, tree, stop);
    CollectOwnKeywords(context, tree, found);
    CutAtLastItemEnd(context->list_buffer);
    CutAtLastItemEnd(context->path_buffer);
    CV_XML_STRUCT_T *commas = context->comma_buffer;
    if (commas->text && commas->used >= 2 && std::string_view(commas->text, commas->used).ends_with(", "))
        RewindDocument(commas, commas->used - 2, commas->indent);
}

void CvDb_MakeKeywordText(perTreenode *stop, char *text, char *path, std::int32_t, std::int32_t size,
                          CV_PACKET_CONTEXT_T *context, HTREEITEM item, std::int32_t *counter) {
    if (!text || !path || size <= 0 || !context || !context->tree || !item || !counter)
        return;
    CTreeCtrl *tree = context->tree;
    const std::uintptr_t data = tree->GetItemData(item);
    if (data == 0) {
        const std::string label = Label(tree, item);
        const std::size_t n = std::min(label.size(), static_cast<std::size_t>(size - 1));
        std::memcpy(text, label.data(), n);
        text[n] = '\0';
        std::memcpy(path, label.data(), n);
        path[n] = '\0';
        return;
    }
    const perTreenode *node = NodeOf(data);
    if (!node || !node->node_text || !*node->node_text)
        return;
    const std::int32_t state = ItemState(tree, item);
    const std::int32_t filter = context->state_filter;
    const bool usable = (filter == 0 && (state == 0 || state == 1)) || (filter == 1 && state == 1) ||
                        (filter == 5 && state == 4 && !(node->display_flags & CV_DF_HIDDEN));
    if (!usable)
        return;
    for (HTREEITEM c = tree->GetChildItem(item); c && text[0] == '\0'; c = tree->GetNextSiblingItem(c))
        CvDb_MakeKeywordText(stop, text, path, 0, size, context, c, counter);
    if (text[0] != '\0' || (*counter)-- != 0)
        return;
    const std::string delimiter = CvDb_GetPathDelimiter(context->options);
    CvDb_AppendAncestorText(stop, text, size, tree, item, 1, delimiter.empty() ? '/' : delimiter[0]);
    CvDb_AppendAncestorText(stop, path, size, tree, item, 3, '/');
}

void CvDb_AppendAncestorText(perTreenode *stop, char *text, std::int32_t size, CTreeCtrl *tree, HTREEITEM item,
                             std::int32_t kind, char delimiter) {
    if (!text || size <= 0 || !tree || !item || item == TVI_ROOT)
        return;
    const std::uintptr_t data = tree->GetItemData(item);
    const perTreenode *node = data == kListItem ? nullptr : NodeOf(data);
    if (!node || node == stop || (stop && node->keyword == stop->keyword) || !node->node_text || !*node->node_text)
        return;
    CvDb_AppendAncestorText(stop, text, size, tree, tree->GetParentItem(item), kind, delimiter);
    if (!IsTagKind(node))
        return;
    const std::string value = Normalised(node->node_text);
    const std::size_t used = std::strlen(text);
    const char separator = kind == 3 ? '/' : delimiter;
    const std::size_t need = used + (used ? 1 : 0) + value.size() + 1;
    if (need > static_cast<std::size_t>(size))
        return;
    char *at = text + used;
    if (used)
        *at++ = separator;
    std::memcpy(at, value.data(), value.size());
    at[value.size()] = '\0';
}

void CvDb_MakeFriendlyPath(CTreeCtrl *tree, HTREEITEM item, char *text, std::int32_t size, const char *delimiter,
                           std::int32_t, const char *language) {
    if (!text || size <= 0)
        return;
    text[0] = '\0';
    if (!tree || !item || item == TVI_ROOT || !delimiter)
        return;
    std::string path;
    if (const HTREEITEM parent = tree->GetParentItem(item)) {
        const perTreenode *above = ItemNode(tree, parent);
        if (above && CvDbu_FindVisibleEquivalent(above->keyword) != 0) {
            CvDb_MakeFriendlyPath(tree, parent, text, size, delimiter, 0, language);
            path = text;
            if (!path.empty() && *delimiter && path.back() != delimiter[0])
                path += delimiter;
        }
    }
    std::string name;
    if (const perTreenode *node = ItemNode(tree, item); IsTagKind(node))
        name = FriendlyName(node->keyword, language);
    path += name;
    if (path.size() + 1 > static_cast<std::size_t>(size))
        path = name.size() + 1 > static_cast<std::size_t>(size) ? std::string() : name;
    std::memcpy(text, path.c_str(), path.size() + 1);
}

void CvDb_CollectLabelRoots(CTreeCtrl *tree, HTREEITEM item, CV_KWLIST_STRUCT_T *list, std::int32_t top) {
    if (!tree || !item || !list)
        return;
    const auto key = reinterpret_cast<std::uintptr_t>(item);
    perTreenode *node = ItemNode(tree, item);
    if (top) {
        if (IsTagKind(node)) {
            if (!Listed(list, key))
                CvMarkup_ModifyKwList(list, key, reinterpret_cast<std::uintptr_t>(node), CV_KW_APPEND, "lrl1");
            return;
        }
        for (HTREEITEM c = tree->GetChildItem(item); c; c = tree->GetNextSiblingItem(c))
            CvDb_CollectLabelRoots(tree, c, list, 1);
        return;
    }
    if (IsTagKind(node))
        return;
    for (HTREEITEM c = tree->GetChildItem(item); c; c = tree->GetNextSiblingItem(c)) {
        if (IsTagKind(ItemNode(tree, c))) {
            if (!Listed(list, key))
                CvMarkup_ModifyKwList(list, key, reinterpret_cast<std::uintptr_t>(node), CV_KW_APPEND, "lrl0");
        } else {
            CvDb_CollectLabelRoots(tree, c, list, 0);
        }
    }
}

void CvDb_WriteLabelWords(CTreeCtrl *tree, HTREEITEM item, CV_XML_STRUCT_T *doc, const char *language) {
    if (!tree || !item || !doc)
        return;
    const perTreenode *node = ItemNode(tree, item);
    if (!node || node->param_type != CV_PT_NONE)
        return;
    const bool own = IsTagKind(node) && node->compartment == CV_PACKET_CVMD;
    if (own) {
        std::string name = FriendlyName(node->keyword, language);
        const bool doubles = name.find('"') != std::string::npos;
        const bool singles = name.find('\'') != std::string::npos;
        if (doubles && !singles) {
            CvMarkup_xml_sprintf(doc, "<Word title='%s'>", name.c_str());
        } else {
            for (char &c : name)
                c = c == '"' ? '\'' : c;
            CvMarkup_xml_sprintf(doc, "<Word title=\"%s\">", name.c_str());
        }
    }
    const HTREEITEM first = tree->GetChildItem(item);
    if (first && IsTagKind(ItemNode(tree, first)))
        for (HTREEITEM c = first; c; c = tree->GetNextSiblingItem(c))
            CvDb_WriteLabelWords(tree, c, doc, language);
    if (own)
        CvMarkup_xml_sprintf(doc, "</Word>");
}

} // namespace cvstore
