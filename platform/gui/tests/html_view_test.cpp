/*
 * Drives a shown HtmlView with real mouse clicks and checks what text it displays, where its links
 * go and which addresses it accepts. The fixture's two handlers record app commands in one vector
 * and external addresses in another. A test writes markup or navigates, clicks links with
 * ClickAnchor, lets the event loop run and then reads the vectors and the document's text.
 * Escaping is checked first as a plain function and then through the view.
 */
#include "cvplatformgui/html_view.h"

#include <cvtest/support.h>

#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <vector>

namespace {

using cvgui::HtmlEscape;
using cvgui::HtmlView;

// QChar and char16_t are both 16 bits wide, so the units are taken as they stand; QString makes
// its own copy, and the result may outlive the source.
QString Q(std::u16string_view s) {
    return QString(reinterpret_cast<const QChar *>(s.data()), static_cast<qsizetype>(s.size()));
}

// Clicks the first character of the anchor whose href is `href`, as a user would.
bool ClickAnchor(HtmlView &view, const QString &href) {
    // Qt keeps a link as a character format on runs of text, so the search compares each
    // fragment's format. It returns false when no fragment has the href, and callers assert on
    // that: a link that was missing would otherwise look like one that did nothing.
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().anchorHref() != href)
                continue;
            QTextCursor cursor(view.document());
            // One past the fragment's start puts the cursor at the right edge of the first
            // character; two pixels back to the left lands on the character itself.
            cursor.setPosition(fragment.position() + 1);
            const QPoint at = view.cursorRect(cursor).center() - QPoint(2, 0);
            QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
            return true;
        }
    }
    return false;
}

class HtmlViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(400, 300);
        view.show();
        view.SetAppCommandHandler([this](const std::u16string &c) { commands.push_back(c); });
        view.SetExternalOpener([this](const QUrl &u) {
            opened.push_back(u);
            return true;
        });
    }
    HtmlView view;
    std::vector<std::u16string> commands;
    std::vector<QUrl> opened;
};

TEST(HtmlEscape, OutsideTextShowsAsItStands) {
    // The ampersand has to be escaped without touching those of the other entities, or "<" would
    // end up as "&amp;lt;". Text beyond ASCII passes unchanged.
    EXPECT_EQ(HtmlEscape(u"<b>Tom & \"Jerry\"</b> 'n' 東京"),
              u"&lt;b&gt;Tom &amp; &quot;Jerry&quot;&lt;/b&gt; &#39;n&#39; 東京");
    EXPECT_EQ(HtmlEscape(QStringLiteral("a<b")), QStringLiteral("a&lt;b"));
    EXPECT_EQ(HtmlEscape(u""), u"");
}

TEST_F(HtmlViewTest, EscapedVocabularyTextIsShownLiterallyAndMakesNoMarkup) {
    const std::u16string help = u"<script>alert(1)</script><a href=\"app:Delete\">x</a> & <b>bold</b>";
    // The same text goes into an attribute and into the body: an unescaped quote would end the
    // title early, an unescaped "<" would open a tag.
    view.Write(u"<html><body><p title=\"" + HtmlEscape(help) + u"\">" + HtmlEscape(help) + u"</p></body></html>");
    EXPECT_EQ(view.toPlainText(), Q(help));
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            EXPECT_FALSE(it.fragment().charFormat().isAnchor());
            EXPECT_NE(it.fragment().charFormat().fontWeight(), QFont::Bold);
        }
}

TEST_F(HtmlViewTest, ScriptsNeverRun) {
    view.Write(u"<html><head><title>before</title><script>document.title='ran';</script></head>"
               u"<body onload=\"location='app:onload'\"><p>text</p>"
               u"<script>document.write('ran')</script>"
               u"<a href=\"javascript:location='app:js'\">js</a></body></html>");
    EXPECT_EQ(view.documentTitle(), QStringLiteral("before"));
    EXPECT_FALSE(view.toPlainText().contains(QStringLiteral("ran")));
    // The click has to land for the two empty vectors to mean that the link was refused.
    ASSERT_TRUE(ClickAnchor(view, QStringLiteral("javascript:location='app:js'")));
    QCoreApplication::processEvents();
    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(opened.empty());
}

TEST_F(HtmlViewTest, LinksAreRoutedBySchemeAndNeverNavigateTheView) {
    view.Write(u"<p><a href=\"app:ShowTag?id=7\">a</a> <a href=\"APP:Upper%20Case\">b</a> "
               u"<a href=\"https://example.org/help\">c</a> <a href=\"ftp://example.org/x\">d</a> "
               u"<a href=\"mailto:someone@example.org\">e</a> <a href=\"data:text/html,hi\">f</a></p>");
    // Following a link inside the view would replace the document, so its HTML is kept for
    // comparison after the six clicks.
    const QString before = view.toHtml();
    for (const char *href : {"app:ShowTag?id=7", "APP:Upper%20Case", "https://example.org/help", "ftp://example.org/x",
                             "mailto:someone@example.org", "data:text/html,hi"}) {
        ASSERT_TRUE(ClickAnchor(view, QString::fromLatin1(href))) << href;
        QCoreApplication::processEvents();
    }
    // The scheme is matched without regard to case and cut off, the query stays, and escapes are
    // decoded: "APP:Upper%20Case" arrives as "Upper Case". The ftp and data links reach neither
    // vector.
    EXPECT_EQ(commands, (std::vector<std::u16string>{u"ShowTag?id=7", u"Upper Case"}));
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("https://example.org/help"), QUrl("mailto:someone@example.org")}));
    EXPECT_EQ(view.toHtml(), before);
}

TEST_F(HtmlViewTest, NavigateShowsLocalFilesAndRefusesTheRest) {
    cvtest::TempDir dir("cvhtml");
    ASSERT_TRUE(cvtest::WriteFile(dir / "index.html", "<p>usage page <a href=\"next.html\">next</a></p>"));
    ASSERT_TRUE(cvtest::WriteFile(dir / "next.html", "<p>second page</p>"));
    // The page is given as a file URL here and as a bare path for the missing file below. The
    // relative link "next.html" then has to resolve against the folder of the page shown.
    ASSERT_TRUE(view.Navigate(std::u16string(u"file://") + (dir / "index.html").u16string()));
    EXPECT_TRUE(view.toPlainText().contains(QStringLiteral("usage page")));
    ASSERT_TRUE(ClickAnchor(view, QStringLiteral("next.html")));
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.toPlainText().contains(QStringLiteral("second page")));

    EXPECT_FALSE(view.Navigate((dir / "missing.html").u16string()));
    EXPECT_FALSE(view.Navigate(u"javascript:alert(1)"));
    // A refused address leaves the page that was there before.
    EXPECT_TRUE(view.toPlainText().contains(QStringLiteral("second page")));

    // A web address is accepted, but what appears is the address as text. The check stops before
    // "<c>", the part that could be taken for a tag.
    ASSERT_TRUE(view.Navigate(u"http://example.org/a?b=<c>"));
    EXPECT_TRUE(view.toPlainText().contains(QStringLiteral("http://example.org/a?b=")));
    EXPECT_TRUE(opened.empty()) << "showing an address opens nothing by itself";

    // The mixed case shows that this address too is matched without regard to case; it leaves the
    // view empty.
    ASSERT_TRUE(view.Navigate(u"About:Blank"));
    EXPECT_TRUE(view.toPlainText().isEmpty());
}

} // namespace
