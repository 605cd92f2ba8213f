// An HTML view for generated pages and local help files, over QTextBrowser: it has no script engine, so
// nothing in a page runs; it loads nothing from the network. Links never navigate by themselves:
// - "app:" links (in any case) go to the owner's handler with the text behind "app:";
// - links to local files open in the view;
// - http, https and mailto links go to the desktop's handler; every other scheme is ignored.
// Text from vocabularies or any other outside source goes into a page only through HtmlEscape.
#pragma once

#include "cvplatformgui/wnd.h"

#include <QTextBrowser>
#include <QUrl>

#include <functional>
#include <string>
#include <string_view>

namespace cvgui {

// Escapes &, <, >, " and ' so that the text shows as it stands, in element content and in attributes.
std::u16string HtmlEscape(std::u16string_view text);
QString HtmlEscape(const QString &text);

// Whether a link may be handed to the desktop to open (http, https, mailto).
bool IsExternalLink(const QUrl &url);

class HtmlView : public QTextBrowser {
public:
    using AppCommandHandler = std::function<void(const std::u16string &command)>;
    using ExternalOpener = std::function<bool(const QUrl &url)>;

    explicit HtmlView(QWidget *parent = nullptr);

    void SetAppCommandHandler(AppCommandHandler handler) { m_appCommand = std::move(handler); }
    // Opens allowed outside links; QDesktopServices::openUrl unless replaced.
    void SetExternalOpener(ExternalOpener opener) { m_openExternal = std::move(opener); }

    // Replaces the document with `html`.
    void Write(std::u16string_view html);
    // Shows an address: "about:blank" (any case) empties the view; a local path or file: URL opens the
    // file in the view; an http or https address shows a page with a link to it that the user may
    // follow in the desktop's browser. Other addresses are refused and change nothing.
    bool Navigate(std::u16string_view address);

    // What a clicked link does (see above); public so that an owner can route a link of its own.
    void FollowLink(const QUrl &url);

private:
    AppCommandHandler m_appCommand;
    ExternalOpener m_openExternal;
    bool m_showsFile = false;
};

} // namespace cvgui

// The toolkit's HTML view as a child window: its host is an HtmlView. Navigating is synchronous, so a
// navigation that succeeds has completed when Navigate returns, and OnDocumentComplete has run.
class CXTHtmlView : public CWnd {
public:
    // The view of the window; null before Create.
    cvgui::HtmlView *GetHtmlView() const;
    // Opens outside links (http, https, mailto) through the opener; by default nothing opens.
    void SetLinkOpener(cvgui::HtmlView::ExternalOpener opener);
    // Shows an address (see HtmlView::Navigate); an empty address empties the view. FALSE when it was
    // refused.
    virtual BOOL Navigate(LPCWSTR lpszUrl);
    // The address last navigated to, refused or not.
    const std::u16string &GetLocationURL() const { return m_strLocation; }

protected:
    QWidget *CreateHostWidget(QWidget *parent) override;
    // The navigation to the address has completed.
    virtual void OnDocumentComplete(LPCWSTR lpszUrl);
    // A clicked "app:" link, with the text behind "app:".
    virtual void OnAppCommand(const std::u16string &command);

private:
    cvgui::HtmlView::ExternalOpener m_opener;
    std::u16string m_strLocation;
};
