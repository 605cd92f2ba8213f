// Authenticity and ownership of vocabularies: the running digest of a namespace element being read, the
// check of its signed or plain authenticator, which names the vocabulary's owner, taking over the keywords
// of a namespace into the user's own, and turning an automatically created tag into a framework keyword.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>
#include <stdio.h>

// One record per vocabulary being read, owned by the caller of the reader. The caller fills the machine
// identifier, the user prefixes and the user name before reading and frees the texts afterwards with
// CvDbu_FreeCVCSPointers.
typedef struct CV_CVCS_STRUCT_T {
    int32_t active;                    // non-zero while the digest is being fed
    int32_t keep_texts;                // the three texts below belong to the caller: the reader leaves them alone
    int32_t fill;                      // bytes waiting in block (0 to 64)
    uint8_t block[65];                 // the block buffer, kept zero-terminated
    char *uri;                         // tagged UTF-8 copy of the namespace URI
    uint32_t bit_count;                // bits already compressed (512 per block)
    uint64_t date;                     // out: the date carried by a signed authenticator (time value)
    char *authenticator;               // tagged copy of the signed authenticator (base64) or null
    char *plain_authenticator;         // tagged copy of the plain authenticator or null
    uint32_t state[5];                 // SHA-1 state; after finishing, the digest
    FILE *side_copy;                   // copy of the digested text in the log folder, or null
    char machine_id[41];               // the caller's machine identifier (at most 40 characters used)
    CV_KWLIST_STRUCT_T *user_prefixes; // the user's vocabulary bases
    char user_name[65];                // the current user's forum name
    char owner[65];                    // out: the owner named by the authenticator
    // Reader bookkeeping.
    perTreenode *root_record; // the namespace root's node record, noted at the end of the check pass
    int32_t lang_pack_wanted; // a language pack's authenticators are to be read from `lang_namespace`
    int32_t lang_pack_end;    // end position of a language pack already met without reading language, 0 none
    int32_t checked;          // out: 1 when the last namespace's authenticator checked, else 0
} CV_CVCS_STRUCT_T;

#ifdef __cplusplus
extern "C" {
#endif

// Adds text[first, end) to the digest while the record is active. A double quote at quote_position, or
// ending a span shorter than a block's rest, is digested as an apostrophe. With last set the digest is
// finished and the side copy written out and closed.
CVSTORE_API void CvDb_FeedNamespaceDigest(CV_CVCS_STRUCT_T *record, const char *text, int32_t first, int32_t end,
                                          int32_t quote_position, int32_t last);

// 1 when the record's authenticator fits its finished digest, filling the owner (and, for a signed
// authenticator, the date); else 0. With owner_must_match, a signed authenticator must name the user
// part of the namespace URI.
CVSTORE_API int32_t CvDbu_CheckAuthenticator(CV_CVCS_STRUCT_T *record, int32_t owner_must_match);

// Clears the keep-texts word and frees the URI and authenticator texts that are present.
CVSTORE_API void CvDbu_FreeCVCSPointers(CV_CVCS_STRUCT_T *record);

// The text of a blank and 40 hexadecimal digits that the plain-authenticator check puts in place of the
// check value; null or a text of another form restores the default. Never logged.
CVSTORE_API void CvDbu_SetPlainCheckText(const char *text);
// Copies the check value in force (a blank and 40 hexadecimal digits) into out, which holds 42 bytes, so
// that plain authenticators are written with the value they are checked with. Never logged.
CVSTORE_API void CvDbu_GetPlainCheckText(char *out);

// Gives the current user his own copies of the keywords of the node's subtree in the destination (or his
// own module of it), recording and carrying out undo items at *undo_position of undo_list. With flag set,
// or for a namespace root, each visible child is taken over instead. The two words and the unused one
// are handed on unchanged.
CVSTORE_API void CvDbE_TakeOwnership(perTreenode *node, uint32_t destination, const char *language, intptr_t word1,
                                     intptr_t word2, int32_t flag, intptr_t unused, int32_t depth,
                                     int32_t *undo_position, CV_KWLIST_STRUCT_T *undo_list,
                                     CV_KWLIST_STRUCT_T *user_prefixes, uint32_t time_low, uint32_t time_high);

// Makes a button keyword under the framework node, named as *name_keyword and carrying its strings, for
// an automatically created tag. The new keyword, or 0 when the tag's nearest tab or button ancestor or
// the framework node already has a child of that name.
CVSTORE_API uint32_t CvDbE_AutoTagMigration(perTreenode *tag, uint32_t framework, const uint32_t *name_keyword,
                                            intptr_t unused1, intptr_t unused2, const char *language, intptr_t unused3,
                                            intptr_t unused4);

#ifdef __cplusplus
}
#endif
