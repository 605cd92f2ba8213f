// The managed kinds as the change handler's delivery thread reads them while the GUI thread switches
// kinds: every copy it takes is whole (photos or music, never both or neither), and ThreadSanitizer, which
// this program is built with, reports nothing.
#include "document/managed_kinds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

ManagedKinds PhotosOrMusic(bool photos) {
    ManagedKinds kinds;
    kinds.kinds[0] = {photos, {u"jpg", u"JPEG", u"tif"}};
    kinds.kinds[1] = {!photos, {u"mp3", u"wav"}};
    kinds.kinds[2] = {false, {u"mp4"}};
    return kinds;
}

TEST(ManagedKinds, DeliveryThreadReadsWholeCopiesWhileTheGuiThreadSwitches) {
    ManagedKindsSnapshot snapshot;
    snapshot.Publish(PhotosOrMusic(true));
    std::atomic<int> torn{0};
    std::thread delivery([&] {
        for (int event = 0; event < 10000; ++event) {
            const auto kinds = snapshot.Current();
            if (kinds->Manages(u"/p/a.JPG") == kinds->Manages(u"/p/b.mp3"))
                ++torn;
            snapshot.Manages(u"/p/c.mp4");
        }
    });
    for (int toggle = 0; toggle < 1000; ++toggle)
        snapshot.Publish(PhotosOrMusic(toggle % 2 == 1));
    delivery.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_FALSE(snapshot.Manages(u"x.mp3"));
    EXPECT_TRUE(snapshot.Manages(u"x.jpeg"));
}

} // namespace
