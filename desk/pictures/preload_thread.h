// The thread that owns the read-ahead's metadata trees (tree slots 8 to 14), one per preview slot, so
// that they live apart from the panes' trees; it ends on WM_APP+0x2F.
#pragma once

#include "cvplatform/worker_thread.h"
#include "metadata/metadata_tree_ctrl.h"

#include <array>

class CPreLoadThread : public cvplat::WorkerThread {
public:
    static constexpr UINT kQuitMessage = WM_APP + 0x2F;
    static constexpr int kFirstTree = 8, kTrees = 7;

    ~CPreLoadThread() override;
    // The read-ahead tree of tree slot n (8 to 14); null for another number.
    CMetadataTreeCtrl *GetTree(int n);
    std::array<CMetadataTreeCtrl, 22> m_trees;
    std::atomic<int> initialised{0};

protected:
    BOOL InitInstance() override;
    void OnThreadMessage(const MSG &msg) override;

private:
    // Empties every tree and ends the thread.
    void OnQuit();
};
