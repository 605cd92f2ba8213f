// The walk over an image's metadata tree that writes one compartment: the start item's children grouped by
// vocabulary (one rdf:Description per vocabulary outside cvmd), keyword elements, structures, parameters
// with their values (bags as rdf:Bag, rdf:Seq or rdf:Alt), attribute-form parameters inside their parent's
// start tag, subregions, and the special parameters' own writers. It reads either form of the tree: the
// tree control, or the slot tree when the context has no control. Whatever an item wrote is taken back
// when it turns out to carry nothing, so every packet stays well formed.
#include "metadata/packet_internal.h"

#include "cvmarkup/memory.h"
#include "cvstore/debug_log.h"
#include "cvstore/images.h"
#include "cvstore/param_values.h"
#include "cvstore/vocabulary_writer.h"
#include "metadata/metadata_tree_internal.h"
#include "tables/store_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace cvstore {
namespace {

using mdtree::NodeOf;

constexpr std::uintptr_t kListItem = static_cast<std::uintptr_t>(-1);
constexpr std::uintptr_t kStructureItem = static_cast<std::uintptr_t>(-2);
constexpr std::uintptr_t kRegionSlot = static_cast<std::uintptr_t>(-3);
constexpr std::int32_t kGreen = 1;
constexpr std::int32_t kRed = 4;
constexpr std::int32_t kMaxDepth = 128;

const char *BagName(std::uint8_t bag_type) {
    switch (bag_type) {
    case 2:
        return "Bag";
    case 3:
        return "Seq";
    case 4:
        return "Alt";
    default:
        return nullptr;
    }
}

// RDF allows property attributes only on an empty property element: in the xmp packet an element that
// holds a value or other elements goes without its friendly name.
void DropFriendlyName(CV_PACKET_CONTEXT_T &c, std::uint32_t open_at) {
    CV_XML_STRUCT_T &doc = *c.out;
    if (c.compartment != CV_PACKET_XMP || !doc.text || open_at >= doc.used)
        return;
    const std::string_view text(doc.text, doc.used);
    const std::size_t at = text.find(" cv:friendly_name=\"", open_at);
    const std::size_t end = at == std::string_view::npos ? at : text.find('"', at + 19);
    if (end == std::string_view::npos)
        return;
    std::memmove(doc.text + at, doc.text + end + 1, doc.used - end - 1);
    doc.used -= static_cast<std::uint32_t>(end + 1 - at);
    doc.text[doc.used] = '\0';
}

// One child of an item: its data (the node of the compartment it is written through), tree item and slot.
struct Member {
    std::uintptr_t data;
    HTREEITEM item;
    std::int32_t slot;
};

struct Group {
    std::uint32_t root; // the vocabulary's root keyword, 0 for list items and subregions
    std::vector<Member> members;
};

class ItemWalk {
public:
    explicit ItemWalk(CV_PACKET_CONTEXT_T &context) : c_(context), doc_(*context.out), tree_(context.tree) {}

    std::int32_t Write(std::uintptr_t data, HTREEITEM item, std::int32_t slot, std::int32_t depth,
                       std::uintptr_t owner) {
        if (depth > kMaxDepth)
            return 0;
        const perTreenode *q = NodeOf(owner);
        std::int32_t flags = 0;
        if (tree_ && item && item != TVI_ROOT && !(q && q->param_type != CV_PT_NONE)) {
            const std::int32_t state = StateOf(item);
            if (c_.state_filter == 1) {
                if (state == kGreen)
                    flags |= kWroteContent;
                else if (state == kRed && depth > 0)
                    return 0;
            } else if (c_.state_filter == 5 && state == kRed) {
                flags |= kWroteContent;
            }
        }
        if (depth == 0)
            return WriteTop(item, slot);
        if (perTreenode *p = NodeOf(data)) {
            if (p->param_type != CV_PT_NONE && HoldsValues(item, slot))
                return flags | WriteValues(p, item, slot, depth);
            return WriteElement(p, data, item, slot, depth, flags);
        }
        if (data == kListItem || data == kStructureItem)
            return WriteElement(nullptr, data, item, slot, depth, flags);
        if (tree_ && data != kRegionSlot && (data & 7) == 5 && data > 4095 && c_.compartment == CV_PACKET_CVMD)
            return WriteSubregion(data, item, slot, depth);
        return 0;
    }

private:
    std::int32_t StateOf(HTREEITEM item) const { return mdtree::StateOf(mdtree::ImageOf(*tree_, item)); }

    bool KeywordPartsOn() const { return !c_.no_keyword_parts && c_.bag_keywords && c_.bag_keywords->count > 0; }

    // The index of the bag keyword that node is a member of (its ring holds the keyword), or -1.
    std::int32_t BagIndex(const perTreenode *r) const {
        if (!r || !c_.bag_keywords)
            return -1;
        std::uint32_t x = r->keyword;
        for (std::uint32_t steps = 0; x != 0 && x < g_kw.count && steps < g_kw.count; ++steps) {
            for (std::int32_t n = 0; n < c_.bag_keywords->count && n < kBagCount; ++n)
                if (static_cast<std::uint32_t>(c_.bag_keywords->keys[n]) == x)
                    return n;
            const perTreenode *m = Record(x);
            x = m ? m->equivalence_link : 0;
            if (x == r->keyword)
                break;
        }
        return -1;
    }

    // The bag a tree item of that node writes with the file's values and the collected items together,
    // or -1: the tiff strings, the own compartment and the xmp packet's IPTC Core keywords stay with the
    // bag writer, as does a bag it has written already.
    std::int32_t MergedBag(const perTreenode *r) const {
        if (c_.compartment == CV_PACKET_CVMD || c_.compartment == CV_PACKET_EXIF)
            return -1;
        const std::int32_t n = BagIndex(r);
        if (n < 0 || n == kBagLabels || n == kBagMicrosoftKeywords || c_.bag_keywords->values[n] ||
            (n == kBagIptcKeywords && c_.compartment != CV_PACKET_IPTC))
            return -1;
        return n;
    }

    // The texts of the collected list items of the bag's source buffer.
    static std::vector<std::string> ItemTexts(const CV_XML_STRUCT_T *source) {
        std::vector<std::string> out;
        if (!source || !source->text)
            return out;
        const std::string_view text(source->text, source->used);
        for (std::size_t at = text.find("<rdf:li"); at != std::string_view::npos; at = text.find("<rdf:li", at)) {
            const std::size_t start = text.find('>', at);
            if (start == std::string_view::npos)
                break;
            const std::size_t end = std::min(text.find("</rdf:li>", start), text.size());
            out.emplace_back(text.substr(start + 1, end - start - 1));
            at = end;
        }
        return out;
    }

    std::vector<Member> Children(HTREEITEM item, std::int32_t slot) const {
        std::vector<Member> out;
        if (tree_) {
            if (!item)
                return out;
            for (HTREEITEM c = tree_->GetChildItem(item); c; c = tree_->GetNextSiblingItem(c))
                out.push_back({tree_->GetItemData(c), c, 0});
            return out;
        }
        const CV_DBTREE_STRUCT_T *t = c_.tree_record;
        if (!t || slot < 0)
            return out;
        std::uint32_t steps = 0;
        for (std::uint32_t c = t->first_child[slot]; c != 0 && steps < (1u << 24); c = t->next_sibling[c], ++steps) {
            const std::uint32_t k = t->slot_keywords[c];
            std::uintptr_t data = 0;
            if (k == CV_SLOT_LIST_ITEM)
                data = kListItem;
            else if (k == CV_SLOT_DESCRIPTION)
                data = kStructureItem;
            else if (k == CV_SLOT_REGION)
                data = kRegionSlot;
            else if (k < g_kw.count && Record(k))
                data = reinterpret_cast<std::uintptr_t>(Record(k));
            out.push_back({data, nullptr, static_cast<std::int32_t>(c)});
        }
        return out;
    }

    // A child that makes its parameter a structure rather than a holder of values.
    bool IsFieldChild(const Member &m, int nesting = 0) const {
        if (const perTreenode *r = NodeOf(m.data))
            return r->param_type != CV_PT_NONE;
        if (m.data == kStructureItem)
            return true;
        if (m.data == kListItem && nesting == 0)
            for (const Member &g : Children(m.item, m.slot))
                if (IsFieldChild(g, 1))
                    return true;
        return false;
    }

    // A parameter whose children are values (or list items of values); in the slot tree a parameter
    // without children is its own single value.
    bool HoldsValues(HTREEITEM item, std::int32_t slot) const {
        const std::vector<Member> children = Children(item, slot);
        if (children.empty())
            return !tree_;
        for (const Member &m : children)
            if (IsFieldChild(m))
                return false;
        return true;
    }

    // The children of the item grouped by vocabulary, each through its member of the compartment.
    std::vector<Group> Groups(HTREEITEM item, std::int32_t slot) {
        CV_KWLIST_STRUCT_T children{}, groups{};
        children.owned = groups.owned = 1;
        CvDb_XmlCollectChildren(&c_, item, slot, &children, 0, "wmc1");
        CvDb_XmlGroupChildren(&c_, &children, &groups, 0, 1, "wmg1", 1);
        std::vector<Group> out;
        for (std::int32_t i = 0; i < groups.count; ++i) {
            const auto *root = NodeOf(groups.values[i]);
            Group g{root ? root->keyword : 0, {}};
            const auto *members = reinterpret_cast<const CV_KWLIST_STRUCT_T *>(groups.keys[i]);
            for (std::int32_t j = 0; members && j < members->count; ++j) {
                const std::uintptr_t at = members->values[j];
                g.members.push_back({members->keys[j], tree_ ? reinterpret_cast<HTREEITEM>(at) : nullptr,
                                     tree_ ? 0 : static_cast<std::int32_t>(at)});
            }
            out.push_back(std::move(g));
        }
        FreeGroups(&groups);
        CvMarkup_FreeKwList(&children);
        return out;
    }

    void DeclareGroups(const std::vector<Group> &groups) {
        for (const Group &g : groups)
            if (g.root != 0)
                CvDb_XmlDeclareNamespaces(&c_, nullptr, 0, g.root);
    }

    static bool IsAttribute(const Member &m) {
        const perTreenode *r = NodeOf(m.data);
        return r && (r->node_flags & CV_NF_ATTRIBUTE);
    }

    std::int32_t WriteChild(const Member &m, std::int32_t depth, std::uintptr_t owner) {
        perTreenode *r = NodeOf(m.data);
        // The bag writer writes a bag keyword with the collected items; one that the tree holds with the
        // file's own values is written by the walk, which puts the collected items into its bag.
        if (r && (r->node_flags2 & kKeywordBagFlag) && KeywordPartsOn() && MergedBag(r) < 0)
            return 0;
        if (r && (r->display_flags & CV_DF_SPECIAL_PARAM) && c_.handlers) {
            const auto position = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(r->param_handler));
            if (position >= 0 && position < c_.handlers->count) {
                const auto *handler = reinterpret_cast<const CV_SPECIAL_PARAM_T *>(c_.handlers->values[position]);
                if (handler && handler->write && handler->write(&c_, position, m.item, m.slot) != 0)
                    return kWroteContent;
            }
        }
        return CvDb_WriteMetadataItem(m.data, &c_, m.item, m.slot, depth + 1, 0, 0, 0, owner, 0);
    }

    // Attribute-form children go into the start tag that is still open.
    std::int32_t WriteAttributes(const std::vector<Group> &groups, std::int32_t depth, std::uintptr_t owner) {
        std::int32_t flags = 0;
        for (const Group &g : groups)
            for (const Member &m : g.members)
                if (IsAttribute(m))
                    flags |= WriteChild(m, depth, owner);
        return flags;
    }

    std::int32_t WriteMembers(const Group &g, std::int32_t depth, std::uintptr_t owner) {
        std::int32_t flags = 0;
        for (const Member &m : g.members)
            if (!IsAttribute(m))
                flags |= WriteChild(m, depth, owner);
        return flags;
    }

    // Whether the group holds bag keyword n as a tree item that writes the bag itself.
    bool Holds(const Group &g, std::int32_t n) const {
        for (const Member &m : g.members)
            if (MergedBag(NodeOf(m.data)) == n)
                return true;
        return false;
    }

    std::int32_t WriteTop(HTREEITEM item, std::int32_t slot) {
        const std::vector<Group> groups = Groups(item, slot);
        if (groups.empty())
            return 0;
        DeclareGroups(groups);
        const bool cvmd = c_.compartment == CV_PACKET_CVMD;
        std::int32_t flags = 0;
        if (cvmd)
            flags |= WriteAttributes(groups, 0, 0);
        CvMarkup_xml_sprintf(&doc_, ">");
        if (c_.compartment == CV_PACKET_XMP)
            ++doc_.indent;
        for (const Group &g : groups) {
            if (cvmd) {
                flags |= WriteMembers(g, 0, 0);
                continue;
            }
            const std::uint32_t start = doc_.used;
            const std::int32_t indent = doc_.indent;
            ++doc_.indent;
            CvDb_XmlNewLineIndent(&doc_, 2);
            CvMarkup_xml_sprintf(&doc_, "<rdf:Description rdf:about=%c%c", c_.quote, c_.quote);
            std::int32_t group_flags = WriteAttributes({g}, 0, 0);
            CvMarkup_xml_sprintf(&doc_, ">");
            if (g.root != 0 && KeywordPartsOn())
                for (std::int32_t n = 0; n < c_.bag_keywords->count; ++n) {
                    const auto k = static_cast<std::uint32_t>(c_.bag_keywords->keys[n]);
                    if (k != 0 && Record(k) && Record(k)->root == g.root && !Holds(g, n))
                        group_flags |=
                            CvDb_WriteKeywordBag(g.root, k, &c_, c_.compartment == CV_PACKET_IPTC ? 19 : 3, c_.quote);
                }
            group_flags |= WriteMembers(g, 0, 0);
            if (group_flags & kKeptFlags) {
                CvDb_XmlNewLineIndent(&doc_, 2);
                CvMarkup_xml_sprintf(&doc_, "</rdf:Description>");
                doc_.indent = indent;
                flags |= group_flags;
            } else {
                RewindDocument(&doc_, start, indent);
            }
        }
        return flags;
    }

    std::int32_t WriteElement(perTreenode *p, std::uintptr_t data, HTREEITEM item, std::int32_t slot,
                              std::int32_t depth, std::int32_t flags) {
        const bool cvmd = c_.compartment == CV_PACKET_CVMD;
        const std::int32_t indent = doc_.indent;
        ++doc_.indent;
        CvDb_XmlNewLineIndent(&doc_, 2);
        char name[65] = {};
        char id[32] = {};
        const char *prefix = nullptr;
        const std::uint32_t open_at = doc_.used;
        if (p) {
            if (!CvDb_XmlOpenElement(&c_, p, name, &prefix, id))
                return 0;
            if (tree_ && c_.write_states && p->param_type == CV_PT_NONE)
                CvDb_XmlWriteMetadataState(&c_, &doc_, item, 0);
        } else {
            prefix = "rdf";
            std::snprintf(name, sizeof name, "%s", data == kListItem ? "li" : "Description");
            CvMarkup_xml_sprintf(&doc_, "<rdf:%s", name);
            if (tree_ && c_.write_states)
                CvDb_XmlWriteMetadataState(&c_, &doc_, item, 0);
        }
        const std::vector<Group> groups = Groups(item, slot);
        DeclareGroups(groups);
        // Any node with a list type holds its items in the list's element, a list of structures (xmpMM:History,
        // a Seq of events) as well: only a single structure stands as a resource.
        const char *bag = p && !cvmd ? BagName(p->bag_type) : nullptr;
        bool elements = false;
        for (const Group &g : groups)
            for (const Member &m : g.members)
                elements = elements || !IsAttribute(m);
        if (elements)
            DropFriendlyName(c_, open_at);
        // Properties of a structure stand in a resource; a description holds them as it is.
        if (!cvmd && elements && !bag && data != kStructureItem)
            CvMarkup_xml_sprintf(&doc_, " rdf:parseType=%cResource%c", c_.quote, c_.quote);
        flags |= WriteAttributes(groups, depth, data);
        CvMarkup_xml_sprintf(&doc_, ">");
        const std::uint32_t content = doc_.used;
        if (bag) {
            ++doc_.indent;
            CvDb_XmlNewLineIndent(&doc_, 2);
            CvMarkup_xml_sprintf(&doc_, "<rdf:%s>", bag);
        }
        std::int32_t child_flags = 0;
        for (const Group &g : groups)
            child_flags |= WriteMembers(g, depth, data);
        if (child_flags & kKeptFlags) {
            if (bag) {
                CvDb_XmlNewLineIndent(&doc_, 2);
                CvMarkup_xml_sprintf(&doc_, "</rdf:%s>", bag);
                --doc_.indent;
            }
            CvDb_XmlNewLineIndent(&doc_, 2);
            CvMarkup_xml_sprintf(&doc_, "</%s:%s>", prefix, name);
            doc_.indent = indent;
            return flags | child_flags | kWroteClosed;
        }
        // Nothing below: an empty element, kept for a keyword (and for what the state filter keeps).
        RewindDocument(&doc_, content - 1, indent + 1);
        CvMarkup_xml_sprintf(&doc_, "/>");
        doc_.indent = indent;
        if (p && p->param_type == CV_PT_NONE) {
            if (cvmd && c_.written_leaves)
                CvMarkup_ModifyKwList(c_.written_leaves, reinterpret_cast<std::uintptr_t>(p),
                                      tree_ ? reinterpret_cast<std::uintptr_t>(item)
                                            : static_cast<std::uintptr_t>(slot),
                                      CV_KW_APPEND, "xlli");
            if (c_.state_filter == 0)
                flags |= kWroteContent;
        }
        return flags;
    }

    // The values of a parameter: one element per value, or one element holding a bag of them.
    std::int32_t WriteValues(perTreenode *p, HTREEITEM item, std::int32_t slot, std::int32_t depth) {
        CV_KWLIST_STRUCT_T values{};
        values.owned = 1;
        bool direct = true;
        if (tree_) {
            CvDb_XmlCollectChildren(&c_, item, 0, &values, 2, "wmv1");
            for (std::int32_t i = 0; i < values.count; ++i)
                direct = direct && tree_->GetParentItem(reinterpret_cast<HTREEITEM>(values.keys[i])) == item;
        } else {
            for (const Member &m : Children(item, slot)) {
                CvMarkup_ModifyKwList(&values, static_cast<std::uintptr_t>(m.slot), 0, CV_KW_APPEND, "wmv2");
                direct = direct && m.data != kListItem;
            }
            if (values.count == 0)
                CvMarkup_ModifyKwList(&values, static_cast<std::uintptr_t>(slot), 0, CV_KW_APPEND, "wmv2");
        }
        const std::int32_t flags = values.count > 0 ? WriteValueList(p, item, slot, depth, values, direct) : 0;
        CvMarkup_FreeKwList(&values);
        if (flags & kWroteContent)
            NoteWritten(p, item, slot);
        return flags;
    }

    // Whether a value of the tree stands in a list item, as the values of a list read from a file do.
    bool InListItems(const CV_KWLIST_STRUCT_T &values) const {
        if (!tree_)
            return false;
        for (std::int32_t i = 0; i < values.count; ++i) {
            const HTREEITEM parent = tree_->GetParentItem(reinterpret_cast<HTREEITEM>(values.keys[i]));
            if (parent && static_cast<std::uintptr_t>(tree_->GetItemData(parent)) == kListItem)
                return true;
        }
        return false;
    }

    std::int32_t WriteValueList(perTreenode *p, HTREEITEM item, std::int32_t slot, std::int32_t depth,
                                const CV_KWLIST_STRUCT_T &values, bool direct) {
        const bool cvmd = c_.compartment == CV_PACKET_CVMD;
        const bool alt = p->bag_type == 4;
        const bool alt_bag = c_.compartment == CV_PACKET_XMP || c_.compartment == CV_PACKET_IPTC;
        const char *bag = !cvmd && (!alt || alt_bag) ? BagName(p->bag_type) : nullptr;
        // A TIFF field holds its values as one array: repeated elements would each make a field of their own,
        // of which readers keep one.
        if (!bag && c_.compartment == CV_PACKET_EXIF && values.count > 1)
            bag = "Seq";
        // Repeated elements are no XMP either. A parameter whose values the file held as list items keeps
        // them in a list; a keyword bag that the tree holds takes the collected items into its own Bag, as the
        // bag writer writes it, rather than standing beside the bag writer's element.
        const bool merged = (p->node_flags2 & kKeywordBagFlag) && KeywordPartsOn() && MergedBag(p) >= 0;
        if (!bag && c_.compartment == CV_PACKET_XMP && (merged || InListItems(values)))
            bag = "Bag";
        char name[65] = {};
        char id[32] = {};
        const char *prefix = nullptr;
        std::int32_t item_flag = 0;
        const auto write = [&](std::int32_t n) {
            return CvDb_XmlWriteValues(n, &c_, p, p, &values, depth, prefix, name, 0, 0, &item_flag, item, slot);
        };
        if (p->node_flags & CV_NF_ATTRIBUTE) {
            prefix = CvDb_XmlPrefixOfRoot(&c_, p->root);
            std::snprintf(name, sizeof name, "%.*s", 64, NameOf(p->keyword).data());
            CvMarkup_xml_sprintf(&doc_, " ");
            if (!tree_)
                CvMarkup_xml_sprintf(&doc_, "%s:%s=%c", prefix, name, c_.quote);
            const std::int32_t f = write(0);
            if (!tree_)
                CvMarkup_xml_sprintf(&doc_, "%c", c_.quote);
            return (f & kValueWritten) ? kWroteContent : 0;
        }
        const std::int32_t indent = doc_.indent;
        ++doc_.indent;
        CvDb_XmlNewLineIndent(&doc_, 2);
        const std::uint32_t open_at = doc_.used;
        if (!CvDb_XmlOpenElement(&c_, p, name, &prefix, id))
            return 0;
        DropFriendlyName(c_, open_at);
        std::int32_t flags = 0;
        if (bag) {
            if (direct && g_debug_level > 1) {
                basic_debuglog_stream log(u"kwg", __FILE__, __LINE__);
                static_cast<std::ostream &>(log) << "Error: a bag was parsed without bag syntax\n";
            }
            if (tree_)
                CvDb_XmlWriteMetadataState(&c_, &doc_, item, 0);
            CvMarkup_xml_sprintf(&doc_, "><rdf:%s>", bag);
            // A bag keyword's collected items come first; the file's values follow, those the collected
            // items already hold left out.
            std::vector<std::string> collected;
            std::int32_t b = -1;
            if ((p->node_flags2 & kKeywordBagFlag) && KeywordPartsOn()) {
                b = MergedBag(p);
                const std::uint32_t before = doc_.used;
                if (b >= 0) {
                    const auto k = static_cast<std::uint32_t>(c_.bag_keywords->keys[b]);
                    const std::int32_t written =
                        CvDb_WriteKeywordBag(0, k, &c_, c_.compartment == CV_PACKET_IPTC ? 20 : 4, c_.quote);
                    if (written && doc_.used != before) {
                        flags |= written | kWroteContent;
                        collected = ItemTexts(b == kBagLastKeywordXmp ? c_.path_buffer : c_.list_buffer);
                    }
                }
            }
            for (std::int32_t n = 0; n < values.count; ++n) {
                const std::uint32_t before = doc_.used;
                CvMarkup_xml_sprintf(&doc_, "<rdf:li");
                if (alt)
                    CvDb_XmlWriteLang(
                        &c_, tree_ ? tree_->GetParentItem(reinterpret_cast<HTREEITEM>(values.keys[n])) : nullptr,
                        tree_ ? 0 : static_cast<std::int32_t>(values.keys[n]));
                if (!tree_)
                    CvMarkup_xml_sprintf(&doc_, ">");
                if (!(write(n) & kValueWritten)) {
                    RewindDocument(&doc_, before, doc_.indent);
                    break;
                }
                if (!collected.empty()) {
                    const std::string_view item(doc_.text + before, doc_.used - before);
                    const std::size_t start = item.find('>');
                    if (start != std::string_view::npos &&
                        std::find(collected.begin(), collected.end(), item.substr(start + 1)) != collected.end()) {
                        RewindDocument(&doc_, before, doc_.indent);
                        continue;
                    }
                }
                CvMarkup_xml_sprintf(&doc_, "</rdf:li>");
                flags |= kWroteContent;
            }
            CvMarkup_xml_sprintf(&doc_, "</rdf:%s>", bag);
            // This element is the bag now, with no collected items too: the bag writer must not write the
            // file's values a second time beside it, which a reader takes for a second list of them.
            if (b >= 0 && (flags & kWroteContent)) {
                c_.bag_keywords->values[b] = 1;
                flags |= kBagWrittenBit << b;
            }
        } else {
            for (std::int32_t n = 0; n < values.count; ++n) {
                const std::uint32_t before = doc_.used;
                if (n > 0) {
                    CvMarkup_xml_sprintf(&doc_, "</%s:%s>", prefix, name);
                    CvDb_XmlNewLineIndent(&doc_, 2);
                    const std::uint32_t reopen_at = doc_.used;
                    CvDb_XmlOpenElement(&c_, p, name, &prefix, id);
                    DropFriendlyName(c_, reopen_at);
                }
                if (!tree_)
                    CvMarkup_xml_sprintf(&doc_, ">");
                const std::int32_t f = write(n);
                if (!(f & kValueWritten)) {
                    RewindDocument(&doc_, before, doc_.indent);
                    break;
                }
                flags |= f | kWroteContent;
                // One value for an Alt outside the bag forms; under a state filter the value writer
                // has written every kept value of a list already.
                if (alt || (cvmd && p->bag_type > 1 && c_.state_filter != 0))
                    break;
            }
        }
        if (!(flags & kWroteContent)) {
            doc_.indent = indent;
            return 0;
        }
        CvMarkup_xml_sprintf(&doc_, "</%s:%s>", prefix, name);
        doc_.indent = indent;
        return flags | kWroteClosed;
    }

    // A written parameter: the main rating taken from the slot tree (the value writer takes it from tree
    // items), its rating mirror counted as written, and in cvmd a written leaf for the keyword texts.
    void NoteWritten(perTreenode *p, HTREEITEM item, std::int32_t slot) {
        if (!tree_ && p->keyword == c_.main_rating_keyword && c_.tree_record && slot > 0) {
            char text[128] = {};
            CvDbu_MakeParamToString(p->param_type, p->data_type, c_.tree_record->slot_values[slot], text, sizeof text);
            c_.main_rating = std::strtod(text, nullptr);
        }
        std::int32_t n = 0;
        if (CvDb_FindRatingKeyword(0, p->keyword, c_.rating_mirrors, &n))
            c_.rating_mirrors->values[n] = 1;
        if (c_.compartment == CV_PACKET_CVMD && c_.written_leaves)
            CvMarkup_ModifyKwList(c_.written_leaves, reinterpret_cast<std::uintptr_t>(p),
                                  tree_ ? reinterpret_cast<std::uintptr_t>(item) : static_cast<std::uintptr_t>(slot),
                                  CV_KW_APPEND, "xlli");
    }

    std::int32_t WriteSubregion(std::uintptr_t data, HTREEITEM item, std::int32_t slot, std::int32_t depth) {
        const auto *region = reinterpret_cast<const double *>(data & ~std::uintptr_t{7});
        const std::int32_t indent = doc_.indent;
        ++doc_.indent;
        CvDb_XmlNewLineIndent(&doc_, 2);
        CvMarkup_xml_sprintf(&doc_,
                             "<cv:subregion cv:subregionType='%d' cv:rectangle_y1='%lf' cv:rectangle_x1='%lf' "
                             "cv:rectangle_y2='%lf' cv:rectangle_x2='%lf'>",
                             static_cast<int>(region[0]), region[1], region[2], region[3], region[4]);
        std::int32_t flags = kWroteContent;
        for (const Group &g : Groups(item, slot))
            flags |= WriteMembers(g, depth, data);
        CvDb_XmlNewLineIndent(&doc_, 2);
        CvMarkup_xml_sprintf(&doc_, "</cv:subregion>");
        doc_.indent = indent;
        return flags;
    }

    CV_PACKET_CONTEXT_T &c_;
    CV_XML_STRUCT_T &doc_;
    CTreeCtrl *tree_;
};

} // namespace

std::int32_t CvDb_WriteMetadataItem(std::uintptr_t data, CV_PACKET_CONTEXT_T *context, HTREEITEM item,
                                    std::int32_t parsed_index, std::int32_t depth, std::int32_t, std::int32_t,
                                    std::int32_t, std::uintptr_t owner, std::int32_t) {
    if (!context || !context->out || !context->prefixes || (!context->tree && !context->tree_record))
        return 0;
    CV_XML_STRUCT_T *doc = context->out;
    const std::uint32_t used = depth == 0 ? 0 : doc->used;
    const std::int32_t indent = depth == 0 ? context->saved_indent : doc->indent;
    const std::int32_t declared = context->prefixes->count;
    const std::int32_t flags = ItemWalk(*context).Write(data, item, parsed_index, depth, owner);
    // Namespaces declared on the item's start tag go out of scope with it; the compartment element keeps
    // the declarations of the start item's groups.
    if (depth > 0)
        CvDb_PopNamespaces(context, declared);
    if (!(flags & kKeptFlags))
        RewindDocument(doc, used, indent);
    return flags;
}

} // namespace cvstore
