// The journey's gestures. Under the offscreen platform they go straight to the widgets through QTest. In the
// run on a virtual X server (CV_JOURNEY_REAL_X=1 under xvfb-run, the xcb platform) each one goes to the X
// server as a user's input does, through xdotool at the widget's place on the screen, and returns once
// the program has received it: the X server's own paths for clicks, keys, modifiers, sizes and paints are
// the ones taken.
#pragma once

#include "cvtest/support.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace journey {

// The journey's waits cover a folder scan and a batch of file writes on a loaded machine.
inline bool WaitFor(const std::function<bool()> &done, int ms = 60000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Whether the gestures go through the X server.
inline bool RealX() {
    static const bool on = [] {
        const char *value = std::getenv("CV_JOURNEY_REAL_X");
        return value && std::string_view(value) == "1";
    }();
    return on;
}

// Counts the input that reaches the program's windows from the window system, so that a gesture sent to
// the X server is waited for until the program has it.
class Arrivals : public QObject {
public:
    static Arrivals &Get() {
        static Arrivals *one = [] {
            auto *arrivals = new Arrivals(qApp);
            qApp->installEventFilter(arrivals);
            return arrivals;
        }();
        return *one;
    }
    int releases = 0;
    int keys = 0;
    int moves = 0;

protected:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *e) override {
        if (e->spontaneous() && watched->isWindowType()) {
            if (e->type() == QEvent::MouseButtonRelease)
                ++releases;
            else if (e->type() == QEvent::KeyRelease)
                ++keys;
            else if (e->type() == QEvent::MouseMove)
                ++moves;
        }
        return false;
    }
};

inline void XDoTool(const std::vector<std::string> &args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const cvtest::RunResult r = cvtest::Run(argv);
    std::string line;
    for (const std::string &arg : args)
        line += " " + arg;
    EXPECT_EQ(r.exitCode, 0) << "xdotool" << line;
}

inline std::vector<std::string> PointerTo(QWidget *w, QPoint pos) {
    const QPoint at = w->mapToGlobal(pos);
    return {"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y())};
}

// A click of the button at the widget's point, with the modifier keys held down around it.
inline void Click(QWidget *w, QPoint pos, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {}) {
    if (!RealX()) {
        QTest::mouseClick(w, button, mods, pos);
        return;
    }
    std::vector<std::string> keys;
    if (mods & Qt::ControlModifier)
        keys.push_back("ctrl");
    if (mods & Qt::ShiftModifier)
        keys.push_back("shift");
    if (mods & Qt::AltModifier)
        keys.push_back("alt");
    std::vector<std::string> args;
    for (const std::string &key : keys)
        args.insert(args.end(), {"keydown", key});
    for (const std::string &part : PointerTo(w, pos))
        args.push_back(part);
    args.insert(args.end(), {"click", button == Qt::RightButton ? "3" : button == Qt::MiddleButton ? "2" : "1"});
    for (const std::string &key : keys)
        args.insert(args.end(), {"keyup", key});
    Arrivals &arrivals = Arrivals::Get();
    const int before = arrivals.releases;
    XDoTool(args);
    EXPECT_TRUE(WaitFor([&] { return arrivals.releases > before; }, 30000)) << "the click reached the program";
}

// The mouse comes to rest on the widget's point.
inline void Hover(QWidget *w, QPoint pos) {
    if (!RealX()) {
        QMouseEvent move(QEvent::MouseMove, QPointF(pos), QPointF(w->mapToGlobal(pos)), Qt::NoButton, Qt::NoButton,
                         QGuiApplication::keyboardModifiers());
        QApplication::sendEvent(w, &move);
        return;
    }
    Arrivals &arrivals = Arrivals::Get();
    const bool moving = QCursor::pos() != w->mapToGlobal(pos);
    const int before = arrivals.moves;
    XDoTool(PointerTo(w, pos));
    EXPECT_TRUE(WaitFor([&] { return !moving || arrivals.moves > before; }, 30000)) << "the move reached the program";
}

// A press of the key on the widget, which has the keyboard focus in the X run.
inline void Key(QWidget *w, Qt::Key key) {
    if (!RealX()) {
        QTest::keyClick(w, key);
        return;
    }
    const char *name = key == Qt::Key_Return ? "Return" : key == Qt::Key_Space ? "space" : "Escape";
    Arrivals &arrivals = Arrivals::Get();
    const int before = arrivals.keys;
    XDoTool({"key", name});
    EXPECT_TRUE(WaitFor([&] { return arrivals.keys > before; }, 30000)) << "the key reached the program";
}

// The text typed into the widget, which has the keyboard focus in the X run.
inline void Type(QWidget *w, const QString &text) {
    if (!RealX()) {
        QTest::keyClicks(w, text);
        return;
    }
    Arrivals &arrivals = Arrivals::Get();
    const int before = arrivals.keys;
    XDoTool({"type", "--delay", "20", "--", text.toStdString()});
    EXPECT_TRUE(WaitFor([&] { return arrivals.keys >= before + text.size(); }, 30000))
        << "the typing reached the program";
}

} // namespace journey
