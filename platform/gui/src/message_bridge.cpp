// Drains the GUI thread's core message queue from the Qt event loop.
//
// The queue's wake-up descriptor is watched by a socket notifier; its activation posts one coalesced
// event, and that event drains the queue. Posted events are delivered by every Qt event loop, so the
// queue keeps flowing inside modal loops (QDialog::exec, QMenu::exec) too, also when a handler that the
// drain called runs such a loop itself.
#include "cvplatformgui/wnd.h"

#include "cvplatform/timers.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

namespace cvgui {
namespace {

class MessageBridge : public QObject {
public:
    static constexpr QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::User + 0x3C1);

    MessageBridge() {
        notifier_ = new QSocketNotifier(cvplat::MessageQueueWakeFd(), QSocketNotifier::Read, this);
        QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { Wake(); });
        timer_ = new QTimer(this);
        timer_->setSingleShot(true);
        QObject::connect(timer_, &QTimer::timeout, this, [this] { Pump(); });
    }

    void Pump() {
        notifier_->setEnabled(true);
        const cvplat::PumpResult result = cvplat::ProcessPendingMessages([](MSG &msg) {
            for (CWnd *wnd = CWnd::FromHandle(msg.hwnd); wnd; wnd = wnd->GetParent()) {
                if (wnd->PreTranslateMessage(&msg))
                    return true;
            }
            return false;
        });
        const DWORD delay = cvplat::NextTimerDelay();
        if (delay == INFINITE)
            timer_->stop();
        else
            timer_->start(static_cast<int>(std::min<DWORD>(delay, 0x7FFFFFFF)));
        if (result.quit)
            QCoreApplication::exit(result.exitCode);
    }

protected:
    bool event(QEvent *e) override {
        if (e->type() != kWakeEvent)
            return QObject::event(e);
        wakePosted_ = false;
        Pump();
        return true;
    }

private:
    // The descriptor stays readable until the drain reads it; the notifier rests until then.
    void Wake() {
        notifier_->setEnabled(false);
        if (!wakePosted_) {
            wakePosted_ = true;
            QCoreApplication::postEvent(this, new QEvent(kWakeEvent));
        }
    }

    QSocketNotifier *notifier_ = nullptr;
    QTimer *timer_ = nullptr;
    bool wakePosted_ = false;
};

MessageBridge *g_bridge = nullptr;

} // namespace

void InstallMessageBridge() {
    if (g_bridge)
        return;
    g_bridge = new MessageBridge;
    // The bridge lives as long as the application object of the GUI thread.
    if (auto *app = QCoreApplication::instance()) {
        g_bridge->setParent(app);
        QObject::connect(app, &QObject::destroyed, [] { g_bridge = nullptr; });
    }
    // Top-level windows hear when the program gains or loses the activation.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QObject::connect(app, &QGuiApplication::applicationStateChanged, g_bridge, [](Qt::ApplicationState state) {
            const WPARAM active = state == Qt::ApplicationActive ? TRUE : FALSE;
            for (QWidget *top : QApplication::topLevelWidgets()) {
                CWnd *wnd = CWnd::FromWidget(top);
                if (wnd && wnd->GetWidget() == top)
                    wnd->SendMessage(WM_ACTIVATEAPP, active, 0);
            }
        });
    }
    // Messages that were posted before the bridge existed.
    QCoreApplication::postEvent(g_bridge, new QEvent(MessageBridge::kWakeEvent));
}

void PumpMessages() {
    InstallMessageBridge();
    g_bridge->Pump();
}

} // namespace cvgui
