// Metadata packets: the metadata tree of one image (a tree control, or the slot tree that CvDb_MakeDbTree
// builds) written as XML packet texts, one per compartment, for the metadata writers and the catalogue.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvmarkup/xmltext.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"
#include "cvstore/store_dumps.h"

#include <stdint.h>

// Compartment codes, the index of a packet in the eight output slots.
enum {
    CV_PACKET_CVMD = 0,
    CV_PACKET_IPTC = 1,
    CV_PACKET_EXIF = 2,
    CV_PACKET_XMP = 3,
    CV_PACKET_ID3 = 4,
    CV_PACKET_STAT = 5,
    CV_PACKET_PHOTOSHOP = 6,
    CV_PACKET_MP3 = 7,
    CV_PACKET_SLOTS = 8,
};

// The working record of one packet call, handed to every writer that takes part in it: the value XML
// writers and the special parameters' write callbacks.
typedef struct CV_PACKET_CONTEXT_T {
    int32_t compartment;                   // code of the compartment being written
    const CV_DBTREE_STRUCT_T *tree_record; // the slot tree, read when there is no tree control
    CTreeCtrl *tree;                       // the metadata tree control, or null
    CV_XML_STRUCT_T *out;                  // the document being written
    perTreenode *current_parameter;        // node of the parameter whose values are being written
    uint32_t layout_flags;                 // 0x1 keep the caller's indentation, 0x2 keep empty slots, 0x4 always set
    int32_t saved_indent;                  // indentation at the start of the compartment
    int32_t state_filter;                  // 0 all items, 1 green items only, 5 red items only
    int32_t write_states;                  // elements carry cv:metadata_state
    uint32_t compartment_mask;             // bit n: compartment n is written
    const char16_t *caller_text;
    uint32_t caller_word15;
    uint32_t caller_word17;
    const char *language;         // language of friendly names
    int32_t handler_word;         // read by the special parameters' write callbacks
    uint32_t languages;           // the "languages" keyword of the application vocabulary
    CV_KWLIST_STRUCT_T *prefixes; // declared namespaces: keys owned prefix texts, values namespace roots
    uint64_t time;
    CV_KWLIST_STRUCT_T *written_leaves; // keys node records, values tree items (or parsed indices)
    CV_XML_STRUCT_T *list_buffer;
    CV_XML_STRUCT_T *path_buffer;
    CV_XML_STRUCT_T *label_buffer;
    CV_XML_STRUCT_T *comma_buffer;
    CV_KWLIST_STRUCT_T *bag_keywords;
    double main_rating;           // the Main_Rating value met while writing
    uint32_t main_rating_keyword; // Main_Rating of the Ratings vocabulary
    CV_KWLIST_STRUCT_T *rating_mirrors;
    uint32_t reserved;
    uint32_t options;
    uint32_t choice_keyword;
    char quote; // attribute quote character
    int32_t no_keyword_parts;
    CV_KWLIST_STRUCT_T *handlers; // special-parameter handlers of the call
    uint32_t application_root;
} CV_PACKET_CONTEXT_T;

#ifdef __cplusplus
extern "C" {
#endif

// The text of one value of a parameter: value is the chosen value node, or null or a tagged value to
// take the text from the tree item's label. The text goes into *buffer (size bytes; a longer text makes
// a new tagged block there, freeing the old one when *owned, and sets *owned). Returns *buffer, or null
// when the value node has no text to give. "Error" stands for a value that cannot be written.
CVSTORE_API char *CvDb_MakeChoiceValue(perTreenode *date_node, perTreenode *parameter, perTreenode *value,
                                       CTreeCtrl *tree, HTREEITEM item, char **buffer, int32_t size, int32_t *owned,
                                       int32_t compartment);
// Appends the nested text of the item and its children to doc, for data types 15 (escaped_xml) and 16
// (escaped_unicode_xml); other types append nothing.
CVSTORE_API void CvDb_GetStringFromNestedTreeNodes(CTreeCtrl *tree, HTREEITEM item, int32_t data_type,
                                                   CV_XML_STRUCT_T *doc);

// Writes the packets of the compartments whose bit is set in compartment_mask into slots[code]: a
// reference-counted XML text buffer (CvMarkup_xml_alloc with the caller's tag) that the caller releases
// with CvMarkup_xml_free. A compartment that produced no text gets a null slot, unless keep_empty_slots
// is set: then its slot keeps what the caller put there. The tree is read from the tree control when one
// is given (from start_item, or from the top when it is null), else from the slot tree tree_record.
// state_filter 0 writes every item, 1 only green ones, 5 only red ones; a non-zero filter also writes
// each element's cv:metadata_state. options: the forms of the keyword texts (0x1 to 0x20), the bags
// (0x40 IPTC Core, 0x80 dc subject, 0x200 pdf, 0x400 LastKeywordXMP paths, 0x1000 and 0x2000 the tiff
// keyword strings), the path delimiter (0x70000), the backup of the own compartment in the xmp packet
// (0x100000 with descriptions, 0x200000 raw, 0x400000 escaped) and the rating mirrors (0x800000 xmp
// Rating, 0x1000000 photoshop Urgency, 0x10000000 Microsoft Photo Rating). no_keyword_parts writes no
// bags, backup or mirrors. The words marked as kept are not read.
CVSTORE_API void CvDb_CreateXMLFromMetadata(const CV_DBTREE_STRUCT_T *tree_record, HTREEITEM start_item,
                                            CTreeCtrl *tree, char **slots, int32_t state_filter,
                                            int32_t keep_empty_slots, uint32_t reserved, uint32_t options,
                                            uint32_t choice_keyword, const char16_t *caller_text, const char *tag,
                                            const void *unused, uint32_t compartment_mask, int32_t no_keyword_parts,
                                            intptr_t kept_pointer, const char *language, uint32_t kept_word,
                                            int32_t handler_word);
// The compartment loop of CvDb_CreateXMLFromMetadata on a context prepared as that call prepares it (side
// buffers, namespace stack, written leaves, bag keywords and handler list in place). Takes the store lock.
CVSTORE_API void CvDbE_NewCreateXMLFromMetadata(CV_PACKET_CONTEXT_T *context, HTREEITEM start_item, char **slots,
                                                int32_t no_keyword_parts, const char *tag);

#ifdef __cplusplus
}
#endif
