// Helpers shared by the GUI tests, which run on Qt's offscreen platform under testsupport/gui_test_main.cpp.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <utility>

namespace cvtest {

// Runs the event loop until `done` holds or the time (five seconds unless given) passes; returns whether it
// holds.
inline bool SpinUntil(const std::function<bool()> &done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Runs `step` once the event loop (a modal dialog's, say) has started.
inline void Soon(std::function<void()> step) {
    QTimer::singleShot(0, qApp, std::move(step));
}

} // namespace cvtest
