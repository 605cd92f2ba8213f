// The main frame's pane manager: the docking manager with the document it serves and one addition to
// the activation of a pane, the chart's rebuild on its first activation in a run.
#pragma once

#include "cvplatformgui/docking.h"

class CCorvaneDoc;

class CCvPaneManager : public CXTPDockingPaneManager {
public:
    ~CCvPaneManager() override;
    void OnActivatePane(BOOL bActive, CXTPDockingPane *pPane) override;

    CCorvaneDoc *m_pDocument = nullptr;
    // Set until the Embedded Tags Chart pane is first activated in this process.
    static int s_bChartRefreshPending;
};
