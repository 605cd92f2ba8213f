// The Statistics pane's view: how fast the user tags, in this run and over the whole catalogue, as two
// groups of lines in a grouped item list.
#pragma once

#include "controls/char_redirector.h"
#include "controls/wnd_direct_ui.h"
#include "vocabweb/help_form_view.h"

#include <string>

class CStatView : public CHelpFormView {
public:
    CStatView() : CHelpFormView(262, "CStatView", &CCorvaneDoc::m_pStatView) {}

    // Builds the two groups once and shows their labels.
    void OnInitialUpdate() override;
    // Refills every line from the document's statistics; with FALSE only the labels.
    void UpdateStatistics(BOOL bWithValues);

    CWndDirectUI &GetItemList() { return m_wndDirectUI; }
    CCharRedirector &GetRedirector() { return m_wndRedirector; }

    // Answers the pane's id to its controls (PaneIdMessage).
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

protected:
    int OnCreate(void *lpCreateStruct);
    void OnSize(UINT nType, int cx, int cy);
    void OnSetFocus(CWnd *pOldWnd);
    BOOL OnEraseBkgnd(void *pDC);
    LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);

private:
    void FillSession(CDirectUIGroup &group, CCorvaneDoc &doc);
    void FillOverall(CDirectUIGroup &group, CCorvaneDoc &doc);

    CWndDirectUI m_wndDirectUI;
    CCharRedirector m_wndRedirector;
    int m_bInitialized = 0;
};
