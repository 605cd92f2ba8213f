// The read-ahead trees' thread: it owns the trees of tree slots 8 to 14 from the document's start to its
// end, when it empties them.
#include "pictures/preload_thread.h"

#include "cvstore/tree_item_removal.h"

CPreLoadThread::~CPreLoadThread() {
    Stop();
}

CMetadataTreeCtrl *CPreLoadThread::GetTree(int n) {
    return n >= kFirstTree && n < kFirstTree + kTrees ? &m_trees[static_cast<std::size_t>(n)] : nullptr;
}

BOOL CPreLoadThread::InitInstance() {
    for (int n = kFirstTree; n < kFirstTree + kTrees; ++n)
        m_trees[static_cast<std::size_t>(n)].m_treeSlot = n;
    initialised = 1;
    return TRUE;
}

void CPreLoadThread::OnThreadMessage(const MSG &msg) {
    if (msg.message == kQuitMessage)
        OnQuit();
    else
        cvplat::WorkerThread::OnThreadMessage(msg);
}

void CPreLoadThread::OnQuit() {
    for (CMetadataTreeCtrl &tree : m_trees) {
        // The node records forget their items of this tree before the items go.
        if (HTREEITEM root = tree.GetRootItem())
            CvDbu_ClearSubTree(&tree, root, 2, 1, 1, nullptr, nullptr);
        tree.DeleteAllItems();
    }
    PostQuitMessage(0);
}
