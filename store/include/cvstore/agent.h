// The folder-scan agent's hand-off: the loop body that the agent thread calls, the passed lists of the
// main program, and the search of a tree control for an item by its item data.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvstore/export.h"

#include <stdint.h>

struct CvTreeItem_;
typedef CvTreeItem_ *HTREEITEM;
class CTreeCtrl;

// Hands the list's entries to the agent (replacing a list not yet taken); the list record stays the
// caller's, its arrays are freed by the agent.
CVSTORE_API void CvDbE_PassListToAgent(CV_KWLIST_STRUCT_T *list);
// Fills batch with the next work and returns 0, or blocks until there is some; -1 once the stop event
// (a cvplat::Event) is set. A null stop event waits for work only.
CVSTORE_API int32_t CvDb_AgentHook(CV_KWLIST_STRUCT_T *batch, intptr_t ignored, void *stop_event);
// The item below item (itself included) whose item data is data; the subtrees of tab and button items
// and of items marked as closed to the search are not searched.
CVSTORE_API HTREEITEM CvDb_RecursiveFindTS(CTreeCtrl *tree, HTREEITEM item, uintptr_t data);
CVSTORE_API void CvDbE_LinkNamespaceIntoCVTS(void *a, void *b);
