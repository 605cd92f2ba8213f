/*
 * Holds back the chart's refresh until its pane is first activated, and hands each activation or
 * deactivation, null panes included, on to the base class.
 */
#include "shell/cv_pane_manager.h"

#include "document/corvanedoc.h"
#include "metadata/meta_data_view.h"
#include "shell/main_frame.h"

// Static, so one refresh serves the whole process.
int CCvPaneManager::s_bChartRefreshPending = 1;

CCvPaneManager::~CCvPaneManager() = default;

void CCvPaneManager::OnActivatePane(BOOL bActive, CXTPDockingPane *pPane) {
    if (pPane && pPane->GetID() == kPaneEmbeddedTagsChart && bActive && s_bChartRefreshPending) {
        if (m_pDocument && m_pDocument->m_pMetaDataView)
            m_pDocument->m_pMetaDataView->RefreshChart();
        s_bChartRefreshPending = 0;
    }
    CXTPDockingPaneManager::OnActivatePane(bActive, pPane);
}
