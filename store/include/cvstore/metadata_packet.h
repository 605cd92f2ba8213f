// Metadata packets: the metadata of one image (its slot tree, as CvDb_MakeDbTree builds it) written as
// XML packet texts, at most one per compartment, for the catalogue document and the metadata writers.
#pragma once

#include "cvstore/export.h"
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

#ifdef __cplusplus
extern "C" {
#endif

// Writes the packets of the compartments whose bit is set in compartment_mask into slots[code]: a
// reference-counted XML text buffer (CvMarkup_xml_alloc with the caller's tag) that the caller releases
// with CvMarkup_xml_free. A compartment that produced no text gets a null slot, unless keep_empty_slots
// is set: then its slot keeps what the caller put there. Every keyword name and value is escaped. The
// slot tree is read from tree_record; start_item and tree are not used by this form (pass null), nor
// are the words marked as kept.
CVSTORE_API void CvDb_CreateXMLFromMetadata(const CV_DBTREE_STRUCT_T *tree_record, HTREEITEM start_item,
                                            CTreeCtrl *tree, char **slots, int32_t state_filter,
                                            int32_t keep_empty_slots, uint32_t reserved, uint32_t options,
                                            uint32_t choice_keyword, const char16_t *caller_text, const char *tag,
                                            const void *unused, uint32_t compartment_mask, int32_t no_keyword_parts,
                                            intptr_t kept_pointer, const char *language, uint32_t kept_word,
                                            int32_t handler_word);

#ifdef __cplusplus
}
#endif
