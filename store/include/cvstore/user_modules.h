// User modules: the user's own sub-vocabulary that collects his tags for one node of another vocabulary.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// Finds or makes the module of the node: a namespace under the first of the user's vocabulary bases whose
// prefix joins the node's namespace prefix and its name (a number added while another node owns that
// URI). A new module is marked `is_module` and user-made, owned by the node's effective parent, given node
// type 15 and a default friendly name in the language, and settled under its owner. Returns the module's
// root keyword, or 0 without a node or a base. The two texts are not read.
CVSTORE_API uint32_t CvDbE_MakeModule(perTreenode *node, const char *unused_uri, const char *unused_text,
                                      CV_KWLIST_STRUCT_T *user_bases, const char *language);
// The default friendly name of a module of the node: "Module with <user>'s  <friendly name> Tags" in the
// texts of the message catalogue, with the user name of the first base and the node's friendly name in
// the language. *name receives a new tagged UTF-16 text that the caller frees with CvMarkup_Free, or null
// for a null or tagged node. Takes the store lock.
CVSTORE_API void CvDb_GetDefaultModuleFriendlyName(char16_t **name, CV_KWLIST_STRUCT_T *user_bases, perTreenode *node,
                                                   const char *language);
