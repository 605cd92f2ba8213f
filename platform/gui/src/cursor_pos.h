// Where the mouse was at the latest mouse event, kept for GetCursorPos: the window event filter and the
// tracking loop (which takes the events before any window) both record it. And the window whose
// WM_SETCURSOR is being handled, on which SetCursor shows its cursor.
#pragma once

#include <QPointer>
#include <QWidget>

class QPoint;

namespace cvgui {
void NoteCursorPos(const QPoint &global);

class CursorTargetScope {
public:
    explicit CursorTargetScope(QWidget *widget);
    ~CursorTargetScope();
    CursorTargetScope(const CursorTargetScope &) = delete;
    CursorTargetScope &operator=(const CursorTargetScope &) = delete;

private:
    QPointer<QWidget> previous_;
};

// Gives the widget back its own cursor when SetCursor chose the one it shows.
void RestoreWindowCursor(QWidget *widget);
} // namespace cvgui
