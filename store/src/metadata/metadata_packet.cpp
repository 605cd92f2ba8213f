// The metadata packet of the own compartment: an image's slot tree written as one cv:cvmd element whose
// children are the keywords of the slots, nested as the slots are, each value as escaped element text.
#include "cvstore/metadata_packet.h"

#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/xmltext.h"
#include "cvstore/images.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/param_values.h"
#include "cvstore/vaults.h"
#include "graph/graph_internal.h"
#include "metadata/packet_internal.h"
#include "tables/store_state.h"
#include "vocab/vocabulary_writer.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace cvstore;

namespace {

constexpr const char *kRdfUri = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

class PacketWriter {
public:
    explicit PacketWriter(const CV_DBTREE_STRUCT_T &tree) : tree_(tree) {}

    // The cvmd packet, or an empty text when the image has no keyword to write.
    std::string Write() {
        body_.clear();
        for (std::uint32_t child = tree_.first_child[0], steps = 0; child != 0 && steps < kMaxSteps;
             child = tree_.next_sibling[child], ++steps)
            WriteSlot(child, 1, 0);
        if (body_.empty())
            return {};
        std::string packet = "<cv:cvmd xmlns:cv=\"" + Escaped(CvVocabularyUri()) + "\" xmlns:rdf=\"" + kRdfUri + "\"";
        for (const auto &[prefix, uri] : declared_)
            packet += "\n xmlns:" + prefix + "=\"" + Escaped(uri) + "\"";
        packet += ">\n" + body_ + "</cv:cvmd>\n";
        return packet;
    }

private:
    static constexpr std::uint32_t kMaxSteps = 1u << 24;

    // The element name of a keyword slot; empty for a keyword that cannot be named in the packet.
    std::string ElementName(std::uint32_t keyword) {
        if (keyword == 0 || keyword >= g_kw.count || !Record(keyword) || NameOf(keyword).empty())
            return {};
        const std::uint32_t root = Record(keyword)->root;
        const char *uri = root != 0 && root < g_kw.count ? UriOfRoot(root) : nullptr;
        if (!uri)
            return {};
        return PrefixFor(root, uri) + ":" + std::string(NameOf(keyword));
    }

    // The namespace's preferred prefix, unless another namespace of the packet holds it already.
    std::string PrefixFor(std::uint32_t root, const char *uri) {
        if (const auto known = prefixes_.find(root); known != prefixes_.end())
            return known->second;
        char buffer[65] = {};
        CvDbE_GetPrefixName(0, nullptr, root, buffer);
        std::string prefix = buffer;
        if (prefix == "cv" && std::strcmp(uri, CvVocabularyUri()) == 0) {
            prefixes_[root] = prefix;
            return prefix;
        }
        if (prefix.empty() || prefix == "cv" || prefix == "rdf" || prefix.starts_with("xml") || declared_.count(prefix))
            prefix = "ns" + std::to_string(root);
        prefixes_[root] = prefix;
        declared_[prefix] = uri;
        return prefix;
    }

    // The slot's value as text through the parameter type of the keyword that owns it; vault texts are
    // read through a copy of the value so that the image keeps its reference.
    std::string ValueText(std::uint32_t slot, std::uint32_t keyword) {
        if (keyword == 0 || keyword >= g_kw.count || !Record(keyword))
            return {};
        const perTreenode &record = *Record(keyword);
        std::uint64_t value = tree_.slot_values[slot];
        if (record.param_type == CV_PT_NONE)
            return {};
        if (record.param_type == CV_PT_TEXT) {
            if (value == 0)
                return {};
            if (!(value & 1))
                return Normalised(reinterpret_cast<const char *>(static_cast<std::uintptr_t>(value)));
            if (!CvDbe_MakeParamResident(&value, "mprx"))
                return {};
            char *text = reinterpret_cast<char *>(static_cast<std::uintptr_t>(value));
            std::string copy = Normalised(text ? text : "");
            CvMarkup_Free(reinterpret_cast<void **>(&text));
            return copy;
        }
        if (record.param_type == CV_PT_OPAQUE || record.param_type == CV_PT_GPS || record.param_type == CV_PT_POLYGON)
            return {};
        char buffer[512] = {};
        CvDbu_MakeParamToString(record.param_type, record.data_type, value, buffer, sizeof buffer);
        return buffer;
    }

    // owner is the keyword of the nearest keyword slot above, whose parameter reads the values of list
    // items and descriptions.
    void WriteSlot(std::uint32_t slot, int depth, std::uint32_t owner) {
        if (visited_.count(slot) || depth > 64)
            return;
        visited_.insert(slot);
        const std::uint32_t code = tree_.slot_keywords[slot];
        std::string name;
        std::uint32_t value_keyword = code;
        if (code == CV_SLOT_LIST_ITEM || code == CV_SLOT_DESCRIPTION) {
            name = code == CV_SLOT_LIST_ITEM ? "rdf:li" : "rdf:Description";
            value_keyword = owner;
        } else if (code == CV_SLOT_REGION) {
            name = "cv:subregion";
            value_keyword = 0;
        } else {
            name = ElementName(code);
        }
        if (name.empty())
            return;
        const std::string indent(static_cast<std::size_t>(depth), ' ');
        const std::string value = ValueText(slot, value_keyword);
        const bool has_children = tree_.first_child[slot] != 0;
        if (!has_children && value.empty()) {
            body_ += indent + "<" + name + "/>\n";
            return;
        }
        body_ += indent + "<" + name + ">" + Escaped(value);
        if (has_children) {
            body_ += "\n";
            for (std::uint32_t child = tree_.first_child[slot], steps = 0; child != 0 && steps < kMaxSteps;
                 child = tree_.next_sibling[child], ++steps)
                WriteSlot(child, depth + 1, code < CV_SLOT_REGION ? code : owner);
            body_ += indent;
        }
        body_ += "</" + name + ">\n";
    }

    const CV_DBTREE_STRUCT_T &tree_;
    std::string body_;
    std::map<std::uint32_t, std::string> prefixes_;
    std::map<std::string, std::string> declared_;
    std::set<std::uint32_t> visited_;
};

char *NewPacketBuffer(const std::string &text, const char *tag) {
    char *buffer = CvMarkup_xml_alloc(static_cast<std::uint32_t>(text.size() + 1), tag ? tag : "cvx8");
    if (buffer)
        std::memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
}

} // namespace

void CvDb_CreateXMLFromMetadata(const CV_DBTREE_STRUCT_T *tree_record, HTREEITEM /*start_item*/, CTreeCtrl * /*tree*/,
                                char **slots, int32_t /*state_filter*/, int32_t keep_empty_slots, uint32_t /*reserved*/,
                                uint32_t /*options*/, uint32_t /*choice_keyword*/, const char16_t * /*caller_text*/,
                                const char *tag, const void * /*unused*/, uint32_t compartment_mask,
                                int32_t /*no_keyword_parts*/, intptr_t /*kept_pointer*/, const char * /*language*/,
                                uint32_t /*kept_word*/, int32_t /*handler_word*/) {
    if (!slots)
        return;
    StoreGuard lock(StoreMutex());
    for (int code = 0; code < CV_PACKET_SLOTS; ++code) {
        if (!(compartment_mask & (1u << code)))
            continue;
        std::string text;
        if (code == CV_PACKET_CVMD && tree_record && tree_record->slot_keywords && tree_record->first_child &&
            tree_record->next_sibling && tree_record->slot_values && tree_record->slot_parents)
            text = PacketWriter(*tree_record).Write();
        if (!text.empty())
            slots[code] = NewPacketBuffer(text, tag);
        else if (!keep_empty_slots)
            slots[code] = nullptr;
    }
}
