// Handing work from a worker thread to the GUI thread.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <functional>

// Runs `work` on the GUI thread when its event loop next runs; nothing without an application.
inline void PostToGuiThread(std::function<void()> work) {
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}
