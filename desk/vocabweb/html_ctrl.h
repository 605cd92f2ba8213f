// Two HTML controls that panes place as child windows: CHTMLCtrl shows pages written from a string,
// CHtmlStaticCtrl is only navigated to addresses. Neither runs scripts or loads from the network; an
// outside link goes to the opener its owner gives (the document's OpenUrl).
#pragma once

#include "cvplatformgui/html_view.h"

#include <string>

class CCorvaneDoc;

// An opener of outside links through the document that `doc` points at when a link is clicked (OpenUrl:
// https addresses and local files only); nothing opens while it is null.
cvgui::HtmlView::ExternalOpener DocumentLinkOpener(CCorvaneDoc *const &doc);

class CHTMLCtrl : public CXTHtmlView {
public:
    // Shows the page: written at once when the control's first document has loaded, otherwise when it
    // does (a later call before that replaces the text). TRUE.
    BOOL SetHTML(const std::u16string &html);
    const std::u16string &GetHTML() const { return m_strHtml; }
    BOOL IsDocumentComplete() const { return m_bDocComplete; }
    // A clicked "app:" link (any case), with the text behind "app:"; the link never navigates.
    virtual void OnAppCmd(LPCWSTR lpszWhere);

    DECLARE_MESSAGE_MAP()

protected:
    void OnDocumentComplete(LPCWSTR lpszUrl) override;
    void OnAppCommand(const std::u16string &command) override;

private:
    void WritePage();

    std::u16string m_strHtml;
    BOOL m_bDocComplete = FALSE;
};

class CHtmlStaticCtrl : public CXTHtmlView {
public:
    DECLARE_MESSAGE_MAP()
};
