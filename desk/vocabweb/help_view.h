// The Guidance pane: for the tag that has the focus elsewhere, the help its vocabulary's owner wrote (help
// string, creation guidance or TAP prompt) as a page built here, or the usage and tutorial pages of the
// install folder's Guidance folder for the current work mode. What comes from a vocabulary is escaped
// into the page; a help string that is an address is shown as a link or a local page, never fetched.
#pragma once

#include "cvplatformgui/simple_controls.h"
#include "cvplatformgui/wnd.h"
#include "vocabweb/html_ctrl.h"

#include <QFont>

#include <cstdint>
#include <memory>
#include <string>

class CCorvaneDoc;
class QToolBar;
struct perTreenode;

// The Guidance pane's commands (tool bar 704) and its controls.
enum : UINT {
    ID_GUIDANCE_TAG_HELP = 1710,
    ID_GUIDANCE_CREATION_HELP = 1711,
    ID_GUIDANCE_TAP_PROMPT = 1712,
    ID_GUIDANCE_TUTORIALS = 1713,
    ID_GUIDANCE_APP_HELP = 1714,
    IDR_GUIDANCE_TOOLBAR = 704,
    IDC_GUIDANCE_HTML = 1106,
    IDC_GUIDANCE_EDIT = 1021,
};

class CHelpView : public CWnd {
public:
    // The modes: the three tag texts, then the usage pages and the tutorials; any other value shows the
    // introduction page.
    enum : int { kTagHelp = 1, kCreationGuidance = 2, kTapPrompt = 3, kAppHelp = 4, kTutorials = 5 };
    // The tag value that stands for the TAP pane's Summary tab.
    static perTreenode *SummaryTab() { return reinterpret_cast<perTreenode *>(std::intptr_t{1}); }

    CHelpView();
    ~CHelpView() override;

    // The page of the current mode for a tag (or SummaryTab(), or null for the introduction page).
    void ShowTagPage(perTreenode *pTag);
    // The usage (mode 4) or tutorial (mode 5) page of the current work mode; other modes do nothing.
    void ShowUsagePage();
    // The current tag's page again.
    void RefreshPage();
    // The pane's font from the document's font settings.
    void ApplyFontSize();
    // Builds and shows a page: the name in its title, the text as its body; an address in the text is
    // shown as that address. The introduction flag shows the introduction page.
    void WriteGuidancePage(LPCWSTR lpszName, LPCWSTR lpszText, BOOL bIntroduction);

    // Tool bar 704.
    void OnShowTagHelp() { SetModeAndShow(kTagHelp); }
    void OnShowTabCreationHelp() { SetModeAndShow(kCreationGuidance); }
    void OnShowTagUsageHelp() { SetModeAndShow(kTapPrompt); }
    void OnShowTutorials() { SetModeAndShow(kTutorials); }
    void OnShowApplicationHelp() { SetModeAndShow(kAppHelp); }

    CHTMLCtrl &GetHtmlCtrl() { return m_htmlCtrl; }
    CHtmlStaticCtrl *GetStaticHtml() const { return m_pStaticHtml.get(); }
    QToolBar *GetToolBar() const { return m_pToolBar; }
    // The guidance folder of the install folder.
    std::u16string GuidanceFolder() const;

    // Set by the creator before the window is made.
    CCorvaneDoc *m_pDoc = nullptr;
    int m_nMode = kTapPrompt;
    perTreenode *m_pTag = nullptr;

    DECLARE_MESSAGE_MAP()

protected:
    int OnCreate(void *lpCreateStruct);
    void OnSize(UINT nType, int cx, int cy);
    void OnShowWindow(BOOL bShow, UINT nStatus);
    void OnMouseMove(UINT nFlags, POINT point);
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnUpdateShowTagHelp(CCmdUI *pCmdUI) { pCmdUI->SetCheck(m_nMode == kTagHelp); }
    void OnUpdateShowTabCreationHelp(CCmdUI *pCmdUI) { pCmdUI->SetCheck(m_nMode == kCreationGuidance); }
    void OnUpdateShowTagUsageHelp(CCmdUI *pCmdUI) { pCmdUI->SetCheck(m_nMode == kTapPrompt); }
    void OnUpdateShowTutorials(CCmdUI *pCmdUI) { pCmdUI->SetCheck(m_nMode == kTutorials); }
    void OnUpdateShowApplicationHelp(CCmdUI *pCmdUI) { pCmdUI->SetCheck(m_nMode == kAppHelp); }

private:
    void SetModeAndShow(int nMode);
    void MakeToolBar();
    void Layout();
    // Shows the static control with the address, the others hidden.
    void ShowAddress(const std::u16string &address);
    // The style sheet of the first language that has one; "corvane_body.css" when none does.
    std::u16string StyleSheetPath() const;
    std::u16string PageBody(const std::u16string &name, const std::u16string &text, BOOL bIntroduction) const;

    QToolBar *m_pToolBar = nullptr;
    CHTMLCtrl m_htmlCtrl;
    std::unique_ptr<CHtmlStaticCtrl> m_pStaticHtml;
    CEdit m_edit;
    QFont m_font;
    QFont m_fontLarge;
    QFont m_fontMedium;
    QFont m_fontSmall;
};
