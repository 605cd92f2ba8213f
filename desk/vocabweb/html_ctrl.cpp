/*
 * Keeps the latest page text and writes it to the view as soon as a first document has loaded, and
 * passes clicked outside links to the document.
 */
#include "vocabweb/html_ctrl.h"

#include "document/corvanedoc.h"

cvgui::HtmlView::ExternalOpener DocumentLinkOpener(CCorvaneDoc *const &doc) {
    // Captures the caller's pointer variable by reference, so a document attached later is used,
    // and that variable must outlive the opener. OpenUrl returning 0 counts as opened.
    return [&doc](const QUrl &url) {
        const std::u16string address = url.toString().toStdU16String();
        return doc && doc->OpenUrl(u"open", address.c_str()) == 0;
    };
}

BEGIN_MESSAGE_MAP(CHTMLCtrl, CXTHtmlView)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CHtmlStaticCtrl, CXTHtmlView)
END_MESSAGE_MAP()

BOOL CHTMLCtrl::SetHTML(const std::u16string &html) {
    m_strHtml = html;
    if (m_bDocComplete)
        WritePage();
    return TRUE;
}

void CHTMLCtrl::OnDocumentComplete(LPCWSTR) {
    // A text set before the first document loaded is written into it; later navigations show what
    // they loaded.
    const bool first = !m_bDocComplete;
    m_bDocComplete = TRUE;
    if (first && !m_strHtml.empty())
        WritePage();
}

void CHTMLCtrl::WritePage() {
    if (cvgui::HtmlView *view = GetHtmlView())
        view->Write(m_strHtml);
}

void CHTMLCtrl::OnAppCommand(const std::u16string &command) {
    OnAppCmd(command.c_str());
}

void CHTMLCtrl::OnAppCmd(LPCWSTR) {}
