// The folder-scan agent's loop body on a real thread: blocking without work, waking on folder edits and
// passed lists, stopping; and the search of a tree control by item data.
#include "cvplatform/sync.h"
#include "cvplatform/tree_ctrl.h"
#include "cvstore/agent.h"
#include "cvstore/images.h"
#include "store_fixture.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One call of the loop body on its own thread, with its batch and result.
class AgentCall {
public:
    explicit AgentCall(cvplat::Event &stop)
        : stop_(stop),
          result_(std::async(std::launch::async, [this, &stop] { return CvDb_AgentHook(&batch_, 0, &stop); })) {}
    // A call still waiting (a failed check) is stopped, so that the test ends.
    ~AgentCall() {
        // Validity comes first, because Result() empties the future and waiting on an empty one is
        // undefined. The wait must end before the batch is freed, since the thread fills that
        // batch.
        if (result_.valid() && !Returned(std::chrono::milliseconds(0))) {
            stop_.Set();
            result_.wait();
        }
        CvMarkup_FreeKwList(&batch_);
    }
    // The thread holds the address of this object, so it must be neither copied nor moved.
    AgentCall(const AgentCall &) = delete;
    AgentCall &operator=(const AgentCall &) = delete;

    bool Returned(std::chrono::milliseconds within) { return result_.wait_for(within) == std::future_status::ready; }
    // Takes the result out of the future, so it may be called once, and Returned() not after it.
    int32_t Result() { return result_.get(); }
    // Reads the keys as texts, which holds for folder batches only. Batches from a passed list
    // carry plain numbers and are checked through Batch(). Either is read only once the call has
    // returned, as the thread writes without a lock here.
    std::vector<std::string> FolderKeys() {
        std::vector<std::string> keys;
        for (int32_t i = 0; i < batch_.count; ++i)
            keys.emplace_back(reinterpret_cast<const char *>(batch_.keys[i]));
        return keys;
    }
    CV_KWLIST_STRUCT_T &Batch() { return batch_; }

private:
    cvplat::Event &stop_;
    CV_KWLIST_STRUCT_T batch_{};
    // Must stay the last member: members are built in order, and starting the thread before batch_
    // exists would let it write into an unbuilt list.
    std::future<int32_t> result_;
};

class Agent : public cvtest::StoreTest {
protected:
    void TearDown() override {
        stop.Set();
        StoreTest::TearDown();
    }
    cvplat::Event stop{true, false};
};

TEST_F(Agent, BlocksWithoutWorkAndWakesOnAChangedFolder) {
    CvDbE_LookupDirectory("/lib/a", nullptr, 1);
    AgentCall call(stop);
    // Such a negative check proves only that nothing came within the window, so it costs its full
    // time on each run. The five seconds further down are an upper limit and normally end early.
    EXPECT_FALSE(call.Returned(150ms)) << "no work: the agent waits";

    // A finished scan is no work and does not wake it.
    CvDb_EditDirectoryItemA("/lib/b", 0, CV_EDIT_SCAN_FINISHED, 0, 0, 1);
    EXPECT_FALSE(call.Returned(100ms));

    CvDb_EditDirectoryItemA("/lib/a", 0, CV_EDIT_CHANGED, 0, 0, 1);
    ASSERT_TRUE(call.Returned(5s));
    EXPECT_EQ(call.Result(), 0);
    EXPECT_EQ(call.FolderKeys(), std::vector<std::string>{"/lib/a"});
    // Folder batches are released with this call once their keys have been read; batches of plain
    // numbers are left to the destructor.
    CvMarkup_FreeKwAllocList(&call.Batch());
    // Handing a folder out marks it as taken, the state the next test builds on.
    EXPECT_EQ(CvDbE_GetDirectoryFlagsA("/lib/a") & CV_FOLDER_TAKEN, CV_FOLDER_TAKEN);
}

TEST_F(Agent, BatchHoldsTheChangedFolder) {
    CvDbE_LookupDirectory("/lib/a", nullptr, 1);
    AgentCall call(stop);
    EXPECT_FALSE(call.Returned(50ms));
    CvDb_EditDirectoryItemA("/lib/a", 0, CV_EDIT_CHANGED, 0, 0, 1);
    ASSERT_TRUE(call.Returned(5s));
    EXPECT_EQ(call.Result(), 0);
    EXPECT_EQ(call.FolderKeys(), std::vector<std::string>{"/lib/a"});
    CvMarkup_FreeKwAllocList(&call.Batch());

    // Reported while taken and then finished: the next call hands the folder out again at once.
    CvDb_EditDirectoryItemA("/lib/a", 0, CV_EDIT_CHANGED, 0, 0, 1);
    // The finish comes last: it ends the taken state, and the change reported meanwhile must
    // survive it. No further edit follows, so the second call can return only because of that
    // change.
    CvDb_EditDirectoryItemA("/lib/a", 0, CV_EDIT_SCAN_FINISHED, 0, 0, 1);
    AgentCall again(stop);
    ASSERT_TRUE(again.Returned(5s));
    EXPECT_EQ(again.Result(), 0);
    EXPECT_EQ(again.FolderKeys(), std::vector<std::string>{"/lib/a"});
    CvMarkup_FreeKwAllocList(&again.Batch());
}

TEST_F(Agent, ReturnsAfterTheStop) {
    AgentCall call(stop);
    EXPECT_FALSE(call.Returned(100ms));
    // Read before the stop is set, so the delay covers the whole wake-up. A return after three
    // seconds would pass the five-second wait but fail the two-second limit below.
    const auto signalled = Clock::now();
    stop.Set();
    ASSERT_TRUE(call.Returned(5s)) << "returns after the stop";
    const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - signalled);
    // -1 tells a stop from a batch, which returns 0.
    EXPECT_EQ(call.Result(), -1);
    std::printf("agent returned %lld us after the stop\n", static_cast<long long>(delay.count()));
    EXPECT_LT(delay, 2s);
}

TEST_F(Agent, PassedListWakesTheAgentAndGoesFirst) {
    // Work is already waiting when the agent starts, so the test can tell which of the two sources
    // is served first. The same edit further down, with 0 in place of the first flag, takes the
    // request back.
    CvDb_EditDirectoryItemA("/lib/a", 0, 1, CV_FOLDER_SCAN_REQUESTED, CV_FOLDER_SCAN_REQUESTED, 0);
    CV_KWLIST_STRUCT_T passed{};
    CvMarkup_ModifyKwList(&passed, 11, 1, CV_KW_APPEND, "test");
    CvMarkup_ModifyKwList(&passed, 22, 2, CV_KW_APPEND, "test");
    // The agent empties this very structure and frees its arrays, so it must live until the call
    // has returned. After that it can be filled again, as is done below.
    CvDbE_PassListToAgent(&passed);

    AgentCall call(stop);
    ASSERT_TRUE(call.Returned(5s));
    EXPECT_EQ(call.Result(), 0);
    ASSERT_EQ(call.Batch().count, 2);
    EXPECT_EQ(call.Batch().keys[1], 22u);
    EXPECT_EQ(call.Batch().values[1], 2u);
    EXPECT_EQ(passed.count, 0);
    EXPECT_EQ(passed.capacity, 0) << "the agent freed the passed arrays";
    // The folder was neither mixed into the batch nor marked, so it is still waiting.
    EXPECT_EQ(CvDbE_GetDirectoryFlagsA("/lib/a") & CV_FOLDER_TAKEN, 0u);

    // With no folder waiting, a list passed to a waiting agent wakes it.
    CvDb_EditDirectoryItemA("/lib/a", 0, 1, 0, CV_FOLDER_SCAN_REQUESTED, 0);
    AgentCall waiting(stop);
    EXPECT_FALSE(waiting.Returned(100ms));
    CvMarkup_ModifyKwList(&passed, 33, 3, CV_KW_APPEND, "test");
    CvDbE_PassListToAgent(&passed);
    ASSERT_TRUE(waiting.Returned(5s));
    EXPECT_EQ(waiting.Result(), 0);
    ASSERT_EQ(waiting.Batch().count, 1);
    EXPECT_EQ(waiting.Batch().keys[0], 33u);
}

// Item data of a tree item: a node record pointer, or a tagged value.
class TreeSearch : public cvtest::StoreTest {
protected:
    HTREEITEM Insert(HTREEITEM parent, uintptr_t data) {
        HTREEITEM item = tree.InsertItem(u"item", parent);
        tree.SetItemData(item, data);
        return item;
    }
    // The address serves as item data. Each record is allocated on its own, so the address stays
    // good when the vector grows.
    uintptr_t Record(int type) {
        auto &r = records.emplace_back(std::make_unique<perTreenode>());
        r->node_type = static_cast<uint8_t>(type);
        return reinterpret_cast<uintptr_t>(r.get());
    }
    CTreeCtrl tree;
    std::vector<std::unique_ptr<perTreenode>> records;
};

TEST_F(TreeSearch, SkipsBelowTabsButtonsAndClosedItems) {
    HTREEITEM top = Insert(TVI_ROOT, Record(CV_NT_ROOT));
    const uintptr_t button = Record(CV_NT_BUTTON);
    HTREEITEM button_item = Insert(top, button);
    const uintptr_t under_button = Record(CV_NT_PARAM_NODE);
    HTREEITEM under_button_item = Insert(button_item, under_button);
    // Both tagged values used here are odd: 4101 marks an item that the search passes over with
    // its subtree, while 15, on the folder below, is searched through.
    HTREEITEM closed = Insert(top, 4096 + 5);
    const uintptr_t under_closed = Record(CV_NT_PARAM_NODE);
    Insert(closed, under_closed);
    HTREEITEM folder = Insert(top, 7 * 2 + 1);
    const uintptr_t deep = Record(CV_NT_PARAM_NODE);
    HTREEITEM deep_item = Insert(Insert(folder, Record(CV_NT_ICON_FOLDER)), deep);

    EXPECT_EQ(CvDb_RecursiveFindTS(&tree, top, button), button_item);
    EXPECT_EQ(CvDb_RecursiveFindTS(&tree, top, under_button), nullptr);
    EXPECT_EQ(CvDb_RecursiveFindTS(&tree, top, under_closed), nullptr);
    EXPECT_EQ(CvDb_RecursiveFindTS(&tree, top, deep), deep_item);
    EXPECT_EQ(CvDb_RecursiveFindTS(&tree, top, 4096 + 5), nullptr) << "a closed item is passed over whole";
    // The start item is compared first, so the value missed from top is found when the search
    // begins at that item.
    EXPECT_EQ(CvDb_RecursiveFindTS(&tree, closed, 4096 + 5), closed);
    EXPECT_EQ(CvDb_RecursiveFindTS(&tree, button_item, under_button), under_button_item)
        << "the start item's own kind does not close its subtree";
    EXPECT_EQ(CvDb_RecursiveFindTS(&tree, nullptr, deep), nullptr);
}

} // namespace
