// Message boxes: the test hook, the GUI thread's QMessageBox, and worker threads' boxes carried to it.
#include "cvplatformgui/dialogs.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

// Shows message boxes and returns the ID of the pressed button, for callers on any thread.
// MessageBoxW runs RunBox directly on the GUI thread, or has that thread run it and blocks for the
// answer; MessageBoxNoWait queues it and drops the answer. RunBox tries the installed hook first,
// gives up on headless platforms, and only then builds a QMessageBox. The hook and the default
// caption are shared between threads under g_mutex.
std::mutex g_mutex;
std::shared_ptr<const cvgui::MessageBoxHook> g_hook;
std::u16string g_appName;

// Hands out a shared reference, so the hook stays alive while it runs even if another thread
// replaces it. The mutex is free by then, so a hook may itself call SetMessageBoxHook without a
// deadlock.
std::shared_ptr<const cvgui::MessageBoxHook> CurrentHook() {
    std::lock_guard lock(g_mutex);
    return g_hook;
}

std::u16string DefaultCaption() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_appName.empty())
            return g_appName;
    }
    return QCoreApplication::applicationName().toStdU16String();
}

// Without an application object this is false, and MessageBoxW then returns 0 instead of building
// a widget.
bool OnGuiThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Platforms on which nobody can answer a box.
bool Headless() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

int RunBox(HWND hWnd, const std::u16string &text, const std::u16string &caption, UINT uType) {
    if (auto hook = CurrentHook())
        return (*hook)(caption, text, uType);
    if (Headless()) {
        qCritical("message box without an answer: %s", qUtf8Printable(QString::fromStdU16String(text)));
        // 0 is none of the button IDs, so a caller can tell it from an answer.
        return 0;
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (uType & MB_ICONMASK) {
    case MB_ICONERROR:
        icon = QMessageBox::Critical;
        break;
    case MB_ICONQUESTION:
        icon = QMessageBox::Question;
        break;
    case MB_ICONWARNING:
        icon = QMessageBox::Warning;
        break;
    case MB_ICONINFORMATION:
        icon = QMessageBox::Information;
        break;
    default:
        break;
    }
    CWnd *owner = CWnd::FromHandle(hWnd);
    QMessageBox box(icon, QString::fromStdU16String(caption), QString::fromStdU16String(text), QMessageBox::NoButton,
                    owner ? owner->GetWidget() : QApplication::activeWindow());
    // Qt would otherwise guess the format and could render text that contains tags as rich text.
    box.setTextFormat(Qt::PlainText);
    if (uType & MB_TOPMOST)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    struct Button {
        QMessageBox::StandardButton button;
        int id;
    };
    // The order matters: the second entry is the one MB_DEFBUTTON2 selects, and the last is the
    // fallback answer. MB_YESNO with MB_DEFBUTTON2 therefore makes No the default.
    std::vector<Button> buttons;
    switch (uType & MB_TYPEMASK) {
    case MB_OKCANCEL:
        buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
        break;
    case MB_YESNOCANCEL:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        break;
    case MB_RETRYCANCEL:
        buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    default:
        buttons = {{QMessageBox::Ok, IDOK}};
        break;
    }
    for (const Button &b : buttons)
        box.addButton(b.button);
    if ((uType & MB_DEFBUTTON2) && buttons.size() > 1)
        box.setDefaultButton(buttons[1].button);
    box.exec();
    // With no clicked button this is NoButton, which matches no entry, so the loop falls through
    // to the last one.
    const auto pressed = box.standardButton(box.clickedButton());
    for (const Button &b : buttons) {
        if (b.button == pressed)
            return b.id;
    }
    // Escape on a box without Cancel: the last button (No, Cancel or OK) as the system would answer.
    return buttons.back().id;
}

} // namespace

namespace cvgui {

void SetMessageBoxHook(MessageBoxHook hook) {
    std::lock_guard lock(g_mutex);
    // An empty hook is stored as a null pointer, because RunBox tests only the pointer before it
    // calls through it.
    g_hook = hook ? std::make_shared<const MessageBoxHook>(std::move(hook)) : nullptr;
}

void SetMessageBoxAppName(std::u16string name) {
    std::lock_guard lock(g_mutex);
    g_appName = std::move(name);
}

void MessageBoxNoWait(HWND hWnd, std::u16string text, std::u16string caption, UINT uType) {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // The lambda owns its strings because it runs after this function has returned. Queued
    // delivery holds even on the GUI thread: the box opens only when the event loop gets to it.
    QMetaObject::invokeMethod(
        app,
        [hWnd, text = std::move(text), caption = std::move(caption), uType] { RunBox(hWnd, text, caption, uType); },
        Qt::QueuedConnection);
}

} // namespace cvgui

int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    const std::u16string text = lpText ? lpText : u"";
    const std::u16string caption = lpCaption ? lpCaption : DefaultCaption();
    // This must not go through the blocking call below: the GUI thread would wait for itself
    // forever.
    if (OnGuiThread())
        return RunBox(hWnd, text, caption, uType);
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return 0;
    // A worker waits for the GUI thread's answer; it must hold no lock that the GUI thread may want. The
    // answer is atomic so that its hand-over does not rest on Qt's own wait alone, which ThreadSanitizer
    // cannot see.
    std::atomic<int> result{0};
    // Capturing by reference works because this frame stays in place until the lambda has
    // finished.
    QMetaObject::invokeMethod(
        app, [&] { result = RunBox(hWnd, text, caption, uType); }, Qt::BlockingQueuedConnection);
    return result;
}

int AfxMessageBox(LPCWSTR lpszText, UINT nType, UINT) {
    const std::u16string caption = DefaultCaption();
    return MessageBoxW(nullptr, lpszText, caption.c_str(), nType);
}
