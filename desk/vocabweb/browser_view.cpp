/*
 * Hosts an HTML control as a child of the pane and registers the pane in the document. The
 * document pointer must be set before the window is made, because creation uses it for both the
 * registration and the link opener. The child follows the pane's size, and navigating also asks
 * the document to show the pane.
 */
#include "vocabweb/browser_view.h"

#include "document/corvanedoc.h"

#include <QAbstractScrollArea>
#include <QString>
#include <QUrl>

namespace {
constexpr UINT kHtmlId = 1106;
constexpr int kBrowserPaneId = 145;
} // namespace

BEGIN_MESSAGE_MAP(CBrowserView, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CBrowserView::~CBrowserView() {
    // Clear the document's pointer only while it still names this pane, so that another registered
    // pane is kept.
    if (m_pDoc && m_pDoc->m_pBrowserView == this)
        m_pDoc->m_pBrowserView = nullptr;
}

int CBrowserView::OnCreate(void *lpCreateStruct) {
    if (CWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    if (m_pDoc)
        m_pDoc->m_pBrowserView = this;
    auto html = std::make_unique<CHtmlStaticCtrl>();
    // A failed child does not fail the pane: m_pHtml stays null, which sizing and navigation test
    // for.
    if (!html->Create(nullptr, u"SVG Viewer", WS_CHILD | WS_VISIBLE, RECT{10, 10, 20, 20}, this, kHtmlId))
        return 0;
    html->SetLinkOpener(DocumentLinkOpener(m_pDoc));
    html->ShowWindow(SW_SHOW);
    if (auto *area = qobject_cast<QAbstractScrollArea *>(html->GetWidget())) {
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    m_pHtml = std::move(html);
    return 0;
}

void CBrowserView::OnSize(UINT, int cx, int cy) {
    Default();
    if (m_pHtml && m_pHtml->GetSafeHwnd())
        m_pHtml->MoveWindow(0, 0, cx, cy);
}

void CBrowserView::NavigateToFile(LPCWSTR lpszPath) {
    // The file's address: a backslash, '#' or '%' is a character of the name here, escaped in the address.
    if (m_pHtml && lpszPath)
        m_pHtml->Navigate(QUrl::fromLocalFile(QString::fromStdU16String(lpszPath))
                              .toString(QUrl::FullyEncoded)
                              .toStdU16String()
                              .c_str());
    if (m_pDoc)
        m_pDoc->ShowPane(kBrowserPaneId, 0);
}
