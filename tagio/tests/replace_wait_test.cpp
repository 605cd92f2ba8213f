// A save waits out another program of ours that holds the target open, then replaces it; a target held
// for longer than the save waits is left as it was.
#include "test_util.h"

#include <cvplatform/files.h>
#include <cvplatform/lasterror.h>
#include <cvplatform/retry.h>
#include <cvtagio/cvtagio.h>

#include <chrono>
#include <vector>

using namespace cvtagio_test;

namespace {

class CountingClock : public cvplat::RetryClock {
public:
    void Pause(std::chrono::milliseconds duration) override { pauses.push_back(duration); }
    std::vector<std::chrono::milliseconds> pauses;
};

std::vector<std::uint8_t> TinyJpeg() {
    return {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x06, 'J',  'F',  'I',  'F',  0xFF, 0xDB, 0x00, 0x04,
            0x00, 0x01, 0xFF, 0xDA, 0x00, 0x04, 0x01, 0x02, 0x11, 0x22, 0x33, 0xFF, 0xD9};
}

TEST(TagIoReplace, SaveWaitsForAHeldTarget) {
    CountingClock clock;
    cvplat::SetRetryClock(&clock);
    struct Case {
        int held;
        DWORD error;
        std::uint32_t result;
        std::size_t pauses;
    };
    const Case cases[] = {
        {3, ERROR_SHARING_VIOLATION, 0, 3}, // saved on the fourth try
        {2, ERROR_LOCK_VIOLATION, 0, 2},
        {40, ERROR_SHARING_VIOLATION, 4, 29}, // still held after 30 tries: the file stays as it was
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.held);
        TempDir dir;
        const std::string jpg = dir / "held.jpg";
        WriteAll(jpg, TinyJpeg());
        clock.pauses.clear();
        CvTagIoHandle *h = CvTagIoOpenByFilenameA(jpg.c_str(), nullptr, "rb+", 0);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(CvTagIoInsertCvXml(h, "<own/>"), 1);
        cvplat::FileGate::SimulateInUse(jpg, c.held, c.error);
        EXPECT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), c.result);
        cvplat::FileGate::SimulateInUse(jpg, 0, 0);
        EXPECT_EQ(clock.pauses.size(), c.pauses);
        EXPECT_EQ(clock.pauses.empty() ? std::chrono::milliseconds(1000) : clock.pauses[0],
                  std::chrono::milliseconds(1000));
        EXPECT_EQ(ReadAll(jpg) == TinyJpeg(), c.result != 0);
        std::size_t files = 0;
        for (const auto &e : std::filesystem::directory_iterator(dir.path()))
            files += e.is_regular_file();
        EXPECT_EQ(files, 1u) << "no temporary file is left";
    }
    cvplat::SetRetryClock(nullptr);
}

} // namespace
