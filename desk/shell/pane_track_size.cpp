// A docking pane's minimum tracking size is its dock's minimum size.
#include "shell/pane_track_size.h"

#include "cvplatformgui/docking.h"

#include <QDockWidget>

void SetPaneMinTrackSize(CXTPDockingPane *pane, SIZE *previous, int width, int height) {
    if (!pane)
        return;
    if (previous) {
        const QDockWidget *dock = pane->GetDockWidget();
        *previous = dock ? SIZE{dock->minimumWidth(), dock->minimumHeight()} : SIZE{0, 0};
    }
    pane->SetMinTrackSize(SIZE{width, height});
}
