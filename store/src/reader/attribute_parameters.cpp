// Foreign attributes as parameters: an attribute of another namespace on an element (an XMP property
// written as an attribute of rdf:Description, for example) names a parameter keyword of that namespace,
// made with the types its value suggests when it is new, and its value is entered like an element's.
#include "cvmarkup/memory.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_names.h"
#include "cvstore/param_values.h"
#include "graph/graph_internal.h"
#include "metadata/param_values_internal.h"
#include "reader/attribute_reading.h"
#include "reader/element_handlers.h"

#include <string>

using namespace cvstore;

namespace {

constexpr std::int32_t kCompartmentXmp = 3;
constexpr std::int32_t kNamespaceWordAttribute = -4;

// Each attribute reads with a private copy of the element's state: what it changes through the state's
// pointers (the tag list, the tree) persists, the state itself does not.
const char *ReadInstalled(AttributeReading &reading, std::uint32_t root, std::string_view prefix, std::string_view name,
                          std::string_view value) {
    CV_PARSESTATE_T state;
    if (reading.parse) {
        state = *reading.parse;
    } else {
        // Outside the reader there is no tag list or tree to take the value: the parameter keyword is
        // still found or made, so that the vocabulary knows the attribute.
        state.kind = static_cast<std::uint32_t>(reading.kind_word);
        state.compartment = reading.compartment;
        state.options = reading.options;
        state.record = reading.node;
    }
    return CvDb_ReadForeignAttribute(state, reading, root, prefix, name, value);
}

} // namespace

namespace cvstore {

const char *CvDb_CreateAttributeParameter(std::int32_t kind_word, bool xmp, std::string_view name,
                                          std::string_view value, std::uint32_t attribute_root,
                                          std::uint32_t element_root, std::uint64_t time, std::uint32_t *keyword_out) {
    *keyword_out = 0;
    const std::uint32_t root = attribute_root != 0 ? attribute_root : element_root;
    const perTreenode *root_record = root != 0 && root < g_kw.count ? Record(root) : nullptr;
    if (!root_record || IsTaggedRecord(root_record))
        return "Unrecognized namespace prefix.";
    // The types come first, so that a value that gives none leaves no keyword behind.
    const std::string text(value);
    std::int32_t param_type = 0;
    std::int32_t data_type = 0;
    const std::uint64_t parsed =
        CvDbu_MakeParamFromString(text.c_str(), 0, &param_type, &data_type, 1, "kwap", nullptr);
    if (IsBlockParamType(param_type) && parsed != 0) {
        void *block = reinterpret_cast<void *>(static_cast<std::uintptr_t>(parsed));
        CvMarkup_Free(&block);
    }
    if (param_type == 0)
        return "Undefined parameter type.";

    const std::string local(name);
    auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "kwap"));
    const auto compartment = static_cast<std::uint32_t>(CvDb_CompartmentOfKind(kind_word));
    const std::uint32_t k = CvDb_FindOrCreateKeyword(local.c_str(), CV_CREATE_ENABLED, root, r, compartment, 0, 0);
    if (k == 0) {
        CvMarkupFree(r);
        return "Invalid element name in xml.";
    }
    *keyword_out = k;
    if (g_kw.support[k]) {
        CvMarkupFree(r);
        return nullptr;
    }
    g_kw.support[k] = r;
    CvDb_LinkWaitingSlots(k);
    r->keyword = k;
    r->root = root;
    r->param_type = r->initial_param_type = static_cast<std::uint8_t>(param_type);
    r->data_type = r->initial_data_type = static_cast<std::uint8_t>(data_type);
    r->compartment = root_record->compartment;
    r->bag_type = 0;
    r->creation_time = time ? time : Now();
    r->keyword_kind = 0;
    r->node_type = r->initial_node_type = CV_NT_BUTTON;
    r->node_flags = CV_NF_ENABLED | CV_NF_DISCOVERED;
    if (!xmp)
        r->node_flags |= CV_NF_ATTRIBUTE;
    r->namespace_word = kNamespaceWordAttribute;
    CvDb_EnableKeyword(k);
    return nullptr;
}

const char *CvDb_ReadForeignAttribute(CV_PARSESTATE_T &state, const AttributeReading &reading, std::uint32_t root,
                                      std::string_view /*prefix*/, std::string_view name, std::string_view value) {
    const bool xmp = reading.compartment == kCompartmentXmp;
    const std::string local(name);
    std::uint32_t k = root != 0 ? CvDb_LookUpKeywordUnlocked(local.c_str(), root, CV_LOOKUP_UNDER, 0, 1) : 0;
    if (k != 0 && (reading.kind_word & CV_KIND_METADATA) && xmp && root != reading.element_root)
        state.param_record = Record(k);
    if (k == 0) {
        if (const char *failure = CvDb_CreateAttributeParameter(reading.kind_word, xmp, name, value, root,
                                                                reading.element_root, state.time, &k))
            return failure;
    }
    if (!state.tags && !state.tree)
        return nullptr;
    // The attribute reader's option bits steer how the parameter takes its value; they last as long as
    // the start tag.
    const std::uint32_t options = state.options;
    state.options = reading.options;
    const std::string text(value);
    std::int32_t entered = 0;
    const std::int32_t status = CvDb_ReadKeywordValue(state, k, text.c_str(), Record(k), false, &entered);
    state.options = options;
    return status == kValueFailed ? "Could not generate a valid Controlled Choice." : nullptr;
}

void RegisterForeignAttributeReader() {
    SetForeignAttributeReader(ReadInstalled);
}

} // namespace cvstore
