// Helpers shared by the GUI tests, which run on Qt's offscreen platform under testsupport/gui_test_main.cpp.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <utility>

namespace cvtest {

// Runs the event loop until `done` holds or five seconds pass; returns whether it holds.
inline bool SpinUntil(const std::function<bool()> &done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Runs `step` once the event loop (a modal dialog's, say) has started.
inline void Soon(std::function<void()> step) {
    QTimer::singleShot(0, qApp, std::move(step));
}

} // namespace cvtest
