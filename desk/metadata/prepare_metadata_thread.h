// The metadata preparation thread: every change to files is handed to it as one batch, a loop
// descriptor posted with WM_APP+2, and carried out away from the GUI thread on a work tree of its own.
// Trees 15 to 21 serve the seven preview slots (tree 15 + slot); a poster claims one, fills it and hands
// it over with the batch, and the tree stays busy until the batch is done.
#pragma once

#include "cvplatform/sync.h"
#include "cvplatform/worker_thread.h"
#include "metadata/metadata_tree_ctrl.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class CCorvaneDoc;
struct METADATA_PARAM;

// A batch's operation kind, the low byte of its flags: 0 and 1 write the files' own metadata (a commit, a
// batch operation), 2 derives a new file from each, 3 gives every file the batch's own-compartment text.
inline constexpr std::uint32_t kLoopCommit = 0, kLoopBatch = 1, kLoopDerive = 2, kLoopOwnXml = 3, kLoopKindMask = 0xFF;
// Its option bits.
inline constexpr std::uint32_t kLoopRebuildFirst = 0x100; // rebuild the work tree from the file for the first file too
inline constexpr std::uint32_t kLoopOpenViewer = 0x200;   // at the end, the external viewer on the destination
inline constexpr std::uint32_t kLoopOpenFolder = 0x400;   // at the end, the destination in the file manager
inline constexpr std::uint32_t kLoopPrepareOnly = 0x800;  // no rebuild, no pruning, nothing queued
inline constexpr std::uint32_t kLoopAddFolder = 0x1000;   // at the end, the destination joins the library
inline constexpr std::uint32_t kLoopResized = 0x2000;     // the derived copy is a re-encoded picture
inline constexpr std::uint32_t kLoopShrunkName = 0x8000;  // derived names: the shrunk-name variant
inline constexpr std::uint32_t kLoopMirrorFolders = 0x10000;    // the source's subfolders below baseFolder are kept
inline constexpr std::uint32_t kLoopShowFirstDerived = 0x20000; // at the end, the first derived file in the strip
inline constexpr std::uint32_t kLoopNotifyFrame = 0x40000;      // at the end, WM_APP+0x160 to the main frame
inline constexpr std::uint32_t kLoopNamingScheme = 0x80000;     // derived names from the naming scheme
inline constexpr std::uint32_t kLoopImportPane = 0x100000;      // progress to the import pane, not the main frame
inline constexpr std::uint32_t kLoopCardPane = 0x200000;        // with kLoopImportPane: to the card pane, derived files
                                                                // listed; no backups

// One batch: owned by the thread from the moment it is posted; the batch's end frees it, its records
// and its texts.
struct METADATA_LOOP_PARAM {
    CCorvaneDoc *doc;
    CMetadataTreeCtrl *tree;
    std::int32_t count;
    METADATA_PARAM **items;
    RECT previewRect;   // the picture as drawn in the focus slot; crops are given in it
    char16_t *dateText; // when the batch was made
    char16_t *languageText;
    char16_t *destFolder; // derived copies go below it; null for none
    char16_t *baseFolder;
    void *nameValueList;
    char *tagText;
    char *langBuffer;
    std::intptr_t docWord;
    std::int32_t spare;
    std::intptr_t attractorEntry;
    std::intptr_t docWord1, docWord2;
    std::atomic<int> *pendingCounter; // the preview slot's pending writes, lowered at the batch's end
    char *ownXml;
    std::array<char *, 8> changesA, changesB;
    std::uint32_t flags; // the operation kind and option bits above
    const void *docTextA, *docTextB;
    cvplat::Event *terminateEvent; // set by the thread as the batch starts: "TerminateMetaDataLoops"
    std::atomic<int> *cancelFlag;  // set by the caller to stop the batch; may be null
};

// Seen by tests as a batch goes: called on the batch's thread before each file.
using MetadataLoopFileHook = std::function<void(METADATA_LOOP_PARAM &, int index)>;

// Carries out one batch on the calling thread and frees it: each file's tree is prepared, the file's
// operation performed and its write job queued; files not processed are released. `onFile` may be empty.
void MetadataLoopOperationThread(METADATA_LOOP_PARAM *batch, const MetadataLoopFileHook &onFile = {});
// Brings file `index` of the batch into the batch's work tree: 0, or -1 when the file cannot be opened.
// `rebuild` is the batch's rebuild flag, `singleFile` whether the batch is a lone file without rebuild.
int PrepareItemMetadataTree(METADATA_LOOP_PARAM *batch, int index, int rebuild, int *changeCounter, char *signature,
                            int singleFile);

class CPrepareMetadataThread : public cvplat::WorkerThread {
public:
    static constexpr UINT kStartLoop = WM_APP + 2;
    static constexpr UINT kStopLoops = WM_APP + 0x22;
    // wParam: a payload (cvplat::PostThreadPayload) of std::function<void()>, run on this thread.
    static constexpr UINT kRunWithWaitCursor = WM_APP + 0x24;
    static constexpr UINT kQuit = WM_APP + 0x2F;
    static constexpr int kTrees = 22, kFirstSlotTree = 15, kSlotTrees = 7;

    CPrepareMetadataThread();
    ~CPrepareMetadataThread() override;

    // Work tree n (0 to 21); null for another number.
    CMetadataTreeCtrl *GetTree(int n);
    // Claims a free work tree of the preview slots for a batch: its mutex held and its busy flag set, so
    // the caller fills it and releases the mutex before posting. When none is free it waits for one,
    // running `wait` between tries (on the GUI thread: the event loop, so the program stays live); null
    // only when `wait` gives up.
    CMetadataTreeCtrl *ClaimWorkTree(const std::function<bool()> &wait);
    // Called on this thread with each batch as it arrives, before the batch is carried out; tests hold
    // the batch here.
    std::function<void(METADATA_LOOP_PARAM &)> m_OnBatch;
    // Handed to each batch's loop; set before batches are posted.
    MetadataLoopFileHook m_OnFile;
    // "TerminateMetaDataLoops", set by WM_APP+0x22: the batches running stop. Batches posted once it is
    // set run again (it is reset as the next batch starts after every stopped batch has ended).
    cvplat::Event m_terminateLoops{true, false};

protected:
    BOOL InitInstance() override;
    void OnThreadMessage(const MSG &msg) override;

private:
    // Carries out one batch and frees it: its files leave the in-transit state, its work tree becomes
    // free and the slot's pending writes go down.
    void OnStartLoop(METADATA_LOOP_PARAM *batch);
    void OnStopLoops();
    void OnRunWithWaitCursor(WPARAM payload);
    // Stops the batches, waits for them, empties every tree and ends the thread.
    void OnQuit();
    // Joins the loops that have ended; with all, waits for every loop.
    void JoinLoops(bool all);

    std::array<CMetadataTreeCtrl, kTrees> m_trees;
    struct RunningLoop {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::vector<RunningLoop> m_loops; // this thread's only
};

// Frees the batch's texts, records and the batch itself.
void FreeMetadataLoop(METADATA_LOOP_PARAM *batch);
