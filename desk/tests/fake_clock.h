// A clock for the timers of the GUI thread that moves only when a test advances it; each step runs the
// timers that became due.
#pragma once

#include "cvplatform/timers.h"
#include "cvplatformgui/wnd.h"

struct FakeClock {
    FakeClock() {
        cvplat::SetTimerClockForTesting([this] { return now; });
    }
    ~FakeClock() { cvplat::SetTimerClockForTesting({}); }
    void Advance(ULONGLONG ms) {
        now += ms;
        cvgui::PumpMessages();
    }
    ULONGLONG now = 1000000;
};
