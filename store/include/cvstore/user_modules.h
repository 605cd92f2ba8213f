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
