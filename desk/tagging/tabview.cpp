#include "tagging/tabview.h"

#include "shell/main_frame.h"

#include "cvstore/messages.h"

void CTabView::SetPaneTitle(const std::u16string &name) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    auto *frame = doc ? dynamic_cast<CMainFrame *>(doc->m_pMainFrame) : nullptr;
    CXTPDockingPane *pane = frame ? frame->GetPaneManager().FindPane(kPaneTapInterface) : nullptr;
    if (!pane)
        return;
    const std::u16string title =
        std::u16string(CvDb_GetCVAP(CV_MSG_LABEL, "Messages/Panes/TabView/Title/TAP Interface")) + u" - " + name;
    pane->SetTitle(title.c_str());
}
