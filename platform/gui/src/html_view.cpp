// The HTML view over QTextBrowser: generated pages and local help, links handed to the owner.
#include "cvplatformgui/html_view.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>

namespace cvgui {

namespace {

// QChar and char16_t have the same size and layout, so the cast only changes the pointer type. The
// length is passed explicitly because a view need not end in a null character.
QString ToQString(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar *>(text.data()), static_cast<qsizetype>(text.size()));
}

std::u16string ToU16(const QString &text) {
    return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()), static_cast<std::size_t>(text.size()));
}

} // namespace

// Escapes in a single pass over the input, so an ampersand written as part of a replacement is not
// escaped again. Both kinds of quote are replaced too, which lets the result stand inside a quoted
// attribute as well as in text; Navigate uses it for both.
std::u16string HtmlEscape(std::u16string_view text) {
    std::u16string out;
    // Enough when nothing needs escaping; each replaced character makes the string grow beyond
    // this.
    out.reserve(text.size());
    for (char16_t c : text) {
        switch (c) {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        case u'"':
            out += u"&quot;";
            break;
        case u'\'':
            out += u"&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString HtmlEscape(const QString &text) {
    return ToQString(HtmlEscape(
        std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()), static_cast<std::size_t>(text.size()))));
}

// Decides by scheme and form alone, without opening anything. A mailto link must name a recipient
// in its path, and a web link must have a host, so "http:" alone is refused. File and app links
// are not external here; FollowLink handles those itself.
bool IsExternalLink(const QUrl &url) {
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

HtmlView::HtmlView(QWidget *parent)
    : QTextBrowser(parent), m_openExternal([](const QUrl &url) { return QDesktopServices::openUrl(url); }) {
    // With both settings off QTextBrowser does not load a clicked link by itself; it only emits
    // anchorClicked, so FollowLink decides what happens to each click.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) { FollowLink(url); });
}

void HtmlView::Write(std::u16string_view html) {
    // A generated page has no file behind it, so FollowLink must not resolve its relative links
    // against source().
    m_showsFile = false;
    setHtml(ToQString(html));
}

// Returns false before touching the shown page, so a refused address leaves the old page in place.
// Surrounding spaces are dropped first.
bool HtmlView::Navigate(std::u16string_view address) {
    const QString text = ToQString(address).trimmed();
    if (text.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0) {
        Write(u"");
        return true;
    }
    QUrl url;
    // A bare path such as "/help/a.html" parsed as a URL would have no scheme and would not count
    // as a local file, so it is converted explicitly.
    if (text.startsWith(QLatin1Char('/')))
        url = QUrl::fromLocalFile(text);
    else
        url = QUrl(text);
    if (url.isLocalFile()) {
        if (!QFileInfo(url.toLocalFile()).isFile())
            return false;
        m_showsFile = true;
        setSource(url);
        return true;
    }
    const QString scheme = url.scheme().toLower();
    // IsExternalLink also accepts mailto, so the scheme is tested as well: a mailto address is
    // refused here although a click on such a link is followed.
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && IsExternalLink(url)) {
        const QString shown = HtmlEscape(url.toString());
        m_showsFile = false;
        // The web page itself is not loaded. The view shows a link to it, and a click on that goes
        // through FollowLink to the external opener.
        setHtml(QStringLiteral("<p><a href=\"%1\">%1</a></p>").arg(shown));
        return true;
    }
    return false;
}

void HtmlView::FollowLink(const QUrl &url) {
    if (url.scheme().compare(QLatin1String("app"), Qt::CaseInsensitive) == 0) {
        if (m_appCommand) {
            // The handler gets everything after the scheme, decoded and joined again:
            // "app:open?id=5#top" arrives as "open?id=5#top". Without a handler the click is
            // dropped.
            QString command = url.path(QUrl::FullyDecoded);
            if (url.hasQuery())
                command += QLatin1Char('?') + url.query(QUrl::FullyDecoded);
            if (url.hasFragment())
                command += QLatin1Char('#') + url.fragment(QUrl::FullyDecoded);
            m_appCommand(ToU16(command));
        }
        return;
    }
    // Relative links mean something only in a page read from a file.
    const QUrl target = m_showsFile ? source().resolved(url) : url;
    if (target.isLocalFile()) {
        if (QFileInfo(target.toLocalFile()).isFile())
            setSource(target);
        return;
    }
    // Targets of other schemes, and relative links in a generated page, end here without effect.
    if (IsExternalLink(target) && m_openExternal)
        m_openExternal(target);
}

} // namespace cvgui

cvgui::HtmlView *CXTHtmlView::GetHtmlView() const {
    // The cast holds because CreateHostWidget makes an HtmlView. The callers here test the result
    // for null.
    return static_cast<cvgui::HtmlView *>(GetWidget());
}

void CXTHtmlView::SetLinkOpener(cvgui::HtmlView::ExternalOpener opener) {
    // Kept as well as passed on, so an opener given before the widget exists is applied when
    // CreateHostWidget runs.
    m_opener = std::move(opener);
    if (cvgui::HtmlView *view = GetHtmlView())
        view->SetExternalOpener(m_opener);
}

QWidget *CXTHtmlView::CreateHostWidget(QWidget *parent) {
    auto *view = new cvgui::HtmlView(parent);
    // Until an owner gives an opener, an outside link opens nothing.
    view->SetExternalOpener(m_opener ? m_opener : [](const QUrl &) { return false; });
    // The host may outlive this window for a moment (it is deleted later): the handler checks.
    QPointer<QObject> alive(GetLifetimeContext());
    view->SetAppCommandHandler([this, alive](const std::u16string &command) {
        if (alive)
            OnAppCommand(command);
    });
    return view;
}

BOOL CXTHtmlView::Navigate(LPCWSTR lpszUrl) {
    cvgui::HtmlView *view = GetHtmlView();
    if (!view || !lpszUrl)
        return FALSE;
    m_strLocation = lpszUrl;
    // HtmlView::Navigate would refuse an empty address, so it is shown as a blank page here and
    // still counts as a completed document.
    if (m_strLocation.empty())
        view->Write(u"");
    else if (!view->Navigate(m_strLocation))
        return FALSE;
    OnDocumentComplete(lpszUrl);
    return TRUE;
}

void CXTHtmlView::OnDocumentComplete(LPCWSTR) {}

void CXTHtmlView::OnAppCommand(const std::u16string &) {}
