// The folder-scan agent's hand-off. The store runs no threads; the agent thread of the main program calls
// CvDb_AgentHook in a loop and gets either a passed list or the folders that want a scan, or blocks on
// the agent event until a directory edit or a passed list sets it, or until it is told to stop.
#include "cvmarkup/kwlist.h"
#include "cvplatform/sync.h"
#include "cvplatform/tree_ctrl.h"
#include "cvstore/agent.h"
#include "tables/image_state.h"

#include <array>

namespace {

// What the agent is doing; changed only under the store lock.
enum AgentState : int { kAgentWaiting = 0, kAgentOnFolders = 1, kAgentOnPassedList = 2 };

AgentState g_agent_state = kAgentWaiting;
CV_KWLIST_STRUCT_T *g_passed_list = nullptr;

// Manual reset: a wake-up set between the agent leaving the lock and starting to wait stays set.
cvplat::Event &AgentEvent() {
    static cvplat::Event event(true, false);
    return event;
}

// Item data of tree items whose subtrees hold no keyword items: tagged values with low bits 5.
bool ClosedToSearch(std::uintptr_t data) {
    return data >= 4096 && (data & 7) == 5;
}

// Item data that points to a node record (records are 8-byte aligned and never in the first page).
const perTreenode *NodeRecordOf(std::uintptr_t data) {
    return data >= 4096 && (data & 7) == 0 ? reinterpret_cast<const perTreenode *>(data) : nullptr;
}

HTREEITEM FindBelow(const CTreeCtrl &tree, HTREEITEM item, std::uintptr_t data) {
    for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child)) {
        const std::uintptr_t e = tree.GetItemData(child);
        if (const perTreenode *record = NodeRecordOf(e)) {
            if (e == data)
                return child;
            if (CvIsTabOrButtonKind(record->node_type))
                continue;
        } else if (ClosedToSearch(e)) {
            continue;
        }
        if (HTREEITEM found = FindBelow(tree, child, data))
            return found;
    }
    return nullptr;
}

} // namespace

void cvstore::SignalAgentForFolders() {
    if (g_agent_state == kAgentWaiting) {
        g_agent_state = kAgentOnFolders;
        AgentEvent().Set();
    }
}

void CvDbE_PassListToAgent(CV_KWLIST_STRUCT_T *list) {
    cvstore::StoreGuard lock(cvstore::StoreMutex());
    g_passed_list = list;
    if (g_agent_state == kAgentWaiting)
        AgentEvent().Set();
}

int32_t CvDb_AgentHook(CV_KWLIST_STRUCT_T *batch, intptr_t /*ignored*/, void *stop_event) {
    if (!batch)
        return -1;
    auto *stop = static_cast<cvplat::Event *>(stop_event);
    for (;;) {
        {
            cvstore::StoreGuard lock(cvstore::StoreMutex());
            if (CV_KWLIST_STRUCT_T *passed = g_passed_list) {
                for (std::int32_t e = 0; e < passed->count; ++e)
                    CvMarkup_ModifyKwList(batch, passed->keys[e], passed->values[e], CV_KW_APPEND, "shJk");
                passed->count = 0;
                CvMarkup_FreeKwList(passed);
                g_passed_list = nullptr;
                g_agent_state = kAgentOnPassedList;
                return 0;
            }
            CvDb_GetDirectoryList(batch, 4, 0, "aghk");
            if (batch->count > 0) {
                g_agent_state = kAgentOnFolders;
                return 0;
            }
            g_agent_state = kAgentWaiting;
        }
        if (stop) {
            const std::array<cvplat::Event *, 2> events{stop, &AgentEvent()};
            if (cvplat::WaitAny(events) == WAIT_OBJECT_0)
                return -1;
        } else {
            AgentEvent().Wait();
        }
        // Woken by the agent event (or a failed wait): look for work again.
        AgentEvent().Reset();
    }
}

HTREEITEM CvDb_RecursiveFindTS(CTreeCtrl *tree, HTREEITEM item, uintptr_t data) {
    if (!tree || !item)
        return nullptr;
    if (tree->GetItemData(item) == data)
        return item;
    return FindBelow(*tree, item, data);
}

void CvDbE_LinkNamespaceIntoCVTS(void *, void *) {}
