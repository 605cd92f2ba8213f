// The wait cursor scope over the application's override cursor stack.
#include "cvplatformgui/wait_cursor.h"

#include <QApplication>

CWaitCursor::CWaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

CWaitCursor::~CWaitCursor() {
    QApplication::restoreOverrideCursor();
}
