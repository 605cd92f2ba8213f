// The namespace documentation record that the main program fills for publishing a vocabulary or one of
// its language packs, and the small metadata documents that describe them (particulars, statistics and
// an outline of the namespace's tabs and buttons).
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvmarkup/xmltext.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// Publish methods of CV_CVNS_DOCO_STRUCT_T::publish_method.
enum {
    CV_PUBLISH_LOCAL_UNSIGNED = 1,
    CV_PUBLISH_LOCAL_SIGNED = 2,
    CV_PUBLISH_INTERNET_SYNC = 3,
    CV_PUBLISH_SHARED = 4,
    CV_PUBLISH_PUBLIC = 5,
};

// Bits of CV_CVNS_DOCO_STRUCT_T::kind_flags.
enum : uint32_t {
    CV_DOCO_QUALIFIER = 0x1,
    CV_DOCO_MODULE = 0x2,
};

// "caller" marks what the main program fills before a call; the other fields the store fills. Texts that
// the store fills (namespace_uri, preferred_prefix) are copies in tagged blocks that the caller frees with
// CvMarkup_Free, except that the namespace writer stores its uri argument (not a copy) into namespace_uri.
typedef struct CV_CVNS_DOCO_STRUCT_T {
    int32_t forum_id; // caller
    int32_t topic_id; // caller
    int32_t num_affected_nodes;
    int32_t num_pools_gathering;
    int32_t num_nodes_gathered;
    int32_t num_complete_nodes;
    int32_t num_synonym_lists;
    int32_t num_tooltips;
    int32_t num_downloads; // caller
    uint32_t languages_keyword;
    char *lang_published; // caller
    int32_t reserved1;
    int32_t num_param_takers;
    int32_t num_choice_takers;
    int32_t num_external_links;
    int32_t num_external_private_links; // caller
    int32_t profanity;                  // caller (language packs)
    int32_t num_broken_links;
    int32_t total_num_nodes;
    CV_KWLIST_STRUCT_T *languages;  // keys: two-letter language keywords; values: their index
    CV_KWLIST_STRUCT_T *statistics; // keys: CV_LANG_STATS_T records, index-aligned with languages
    uint32_t max_depth;
    uint32_t publish_category; // caller: keyword
    int32_t publish_method;    // caller
    uint64_t publish_date;     // caller
    uint8_t reserved2[8];
    uint64_t modify_date; // caller
    uint32_t kind_flags;
    uint32_t module_root_keyword;
    char *module_root; // caller
    int32_t reserved3;
    uint64_t creation_time;
    int32_t caller_words[2];
    char *contributor_id; // caller
    char *namespace_uri;
    char *preferred_prefix;
    uint8_t reserved4[16];
} CV_CVNS_DOCO_STRUCT_T;

// Statistics record of one language (32 bytes).
typedef struct CV_LANG_STATS_T {
    uint32_t language_keyword;
    int32_t friendly_names;
    int32_t tool_tips;
    int32_t synonym_lists;
    int32_t tap_prompts;
    int32_t recommended_translations;
    int32_t help_strings;
    int32_t html_help_strings;
} CV_LANG_STATS_T;

// The description document of the vocabulary under root into doc (emptied first). record (or null) names
// a node whose ancestors frame the outline; written keywords are appended to nodes (or null); pointer
// texts of private links are appended to private_links (or null). Takes the store lock.
CVSTORE_API void CvDbE_CreateNamespaceMetadata(perTreenode *record, uint32_t root, CV_XML_STRUCT_T *doc, int32_t w1,
                                               int32_t w2, CV_KWLIST_STRUCT_T *nodes, CV_KWLIST_STRUCT_T *private_links,
                                               CV_CVNS_DOCO_STRUCT_T *doco, const char *language);
// The description document of a language pack, from the counts in doco and the pack's description tree
// (or null). full: also the vocabulary-wide counts. Takes the store lock.
CVSTORE_API void CvDbE_MakeLangDocumentation(uint32_t root, CV_CVNS_DOCO_STRUCT_T *doco, CV_XML_STRUCT_T *doc,
                                             CV_XML_STRUCT_T *tree, int32_t full);
