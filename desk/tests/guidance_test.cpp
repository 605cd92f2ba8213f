// The Guidance pane and the HTML controls offscreen: a help string with markup and a script is escaped
// into a page that xmllint accepts, "app:" links reach the control's handler and other schemes do
// nothing, help strings that are addresses are shown as links that only the document's opener follows,
// the usage pages' language fallback, the style-sheet fallback and the mode buttons. In the running
// frame: F1's pages for every pane, the pane's pages as pictures in artefacts/, and its mode saved.
#include "document/corvanedoc.h"
#include "first_run.h"
#include "running_frame.h"
#include "shell/corvane_app.h"
#include "vocabweb/browser_view.h"
#include "vocabweb/help_view.h"

#include "cvstore/modules.h"
#include "cvstore/node_record.h"
#include "cvstore/string_properties.h"
#include "cvtest/gui.h"
#include "cvtest/support.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

std::string Utf8(const std::u16string &s) {
    return QString::fromStdU16String(s).toStdString();
}

// Gives null for a window whose widget is not a QTextBrowser, so pass the HTML control itself and
// not the pane around it.
QTextBrowser *Browser(CWnd &wnd) {
    return qobject_cast<QTextBrowser *>(wnd.GetWidget());
}

// Clicks the text at the start of the page, where the tests put their link.
void ClickFirstLink(QTextBrowser *browser) {
    // Position 1 lies between the first two characters, so the click falls inside a link that
    // opens the page. cursorRect() answers in viewport coordinates, which is why the viewport gets
    // the click.
    QTextCursor cursor(browser->document());
    cursor.setPosition(1);
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, browser->cursorRect(cursor).center());
}

// xmllint's complaints about a page; empty when it accepts it.
std::string HtmlErrors(const std::u16string &page) {
    cvtest::TempDir dir("cvguidance");
    const fs::path file = dir / "page.html";
    cvtest::WriteFile(file, Utf8(page));
    // xmllint writes its complaints to the error stream, so that stream is joined to the output.
    // It can complain and still exit with 0, so the text is returned in that case too.
    const cvtest::RunResult run = cvtest::Run({"xmllint", "--html", "--noout", file.string()}, cvtest::Stderr::Join);
    return run.exitCode == 0 ? run.out : "exit " + std::to_string(run.exitCode) + ": " + run.out;
}

// The new record comes back through the pointer argument. It starts as null, so a call that sets
// nothing is seen by the callers that check for null.
perTreenode *MakeTag(const CCorvaneDoc &doc, const char *name) {
    perTreenode *record = nullptr;
    CvDbE_MakeKeywordNode(name, 0, doc.m_nPersonalVocabRoot, &record, 0, 0, 0, CV_NT_BUTTON);
    return record;
}

// A control that notes its "app:" commands.
class AppCtrl : public CHTMLCtrl {
public:
    // Gets what follows the scheme: "APP:cmd" arrives as "cmd". The text is copied into a string
    // of its own, as the pointer need not outlast the call.
    void OnAppCmd(LPCWSTR lpszWhere) override { commands.emplace_back(lpszWhere); }
    std::vector<std::u16string> commands;
};

class Guidance : public ::testing::Test {
protected:
    void SetUp() override {
        std::strcpy(doc.m_Languages[LANG_BUTTON].utf8, "en");
        // The install folder starts out without pages or style sheets; a test that needs one
        // writes it there first.
        doc.m_strInstallFolder = cvplat::Utf8ToUtf16(install.path().string());
        // The opener belongs to the class, not to this document, and it captures the fixture.
        // TearDown() has to remove it, or it would outlive the fixture it writes to.
        CCorvaneDoc::SetUrlOpener([this](const std::u16string &address) {
            opened.push_back(address);
            return true;
        });
        view.m_pDoc = &doc;
        ASSERT_TRUE(view.Create(u"STATIC", u"Guidance", WS_VISIBLE, RECT{0, 0, 520, 420}, nullptr, 0));
        view.GetWidget()->show();
        dog = MakeTag(doc, "Dog");
        ASSERT_NE(dog, nullptr);
    }
    void TearDown() override { CCorvaneDoc::SetUrlOpener({}); }
    std::u16string Page() { return view.GetHtmlCtrl().GetHTML(); }
    void Press(UINT id) {
        // Triggers the action with this command, as a click on its button would. An id that no
        // action carries does nothing, without a failure.
        for (QAction *action : view.GetToolBar()->actions())
            if (cvgui::CommandIdOf(action) == id)
                action->trigger();
    }

    // The view is declared after the document it points to, so it is destroyed before it.
    desktest::Sandbox startUp{desktest::Sandbox::kFirstRun};
    cvtest::TempDir install{"cvguidance_install"};
    CCorvaneDoc doc;
    CHelpView view;
    perTreenode *dog = nullptr;
    std::vector<std::u16string> opened;
};

TEST_F(Guidance, HelpStringMarkupIsEscapedIntoAValidPage) {
    ASSERT_EQ(CvDb_ChangeHelpStringA(dog, "<b>x</b><script>alert(1)</script>", "en", 0, 0), 1);
    // Sets the field without going through a button, so nothing is rebuilt until ShowTagPage()
    // makes the page.
    view.m_nMode = CHelpView::kTagHelp;
    view.ShowTagPage(dog);
    const std::string page = Utf8(Page());
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos) << page;
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<b>x"), std::string::npos);
    // The tag's name stands between curly quotes, written as the numeric references 147 and 148.
    EXPECT_NE(page.find("&#147;Dog&#148;"), std::string::npos);
    EXPECT_TRUE(view.GetHtmlCtrl().GetWidget()->isVisible());
    EXPECT_EQ(HtmlErrors(Page()), "");
    // Looks at what the browser made of the page, besides the source that was handed to it.
    EXPECT_EQ(Browser(view.GetHtmlCtrl())->toHtml().indexOf(QStringLiteral("<script")), -1);
}

TEST_F(Guidance, AppLinksReachTheControlAndOtherSchemesDoNothing) {
    AppCtrl ctrl;
    ASSERT_TRUE(ctrl.Create(nullptr, u"DynamicExplorer", WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr, 1106));
    // Replaces the control's own opener, so a link that it would hand out lands in the vector
    // instead of starting a program.
    ctrl.SetLinkOpener([this](const QUrl &url) {
        opened.push_back(url.toString().toStdU16String());
        return true;
    });
    // Written before the first document loaded: shown once it has, the later text replacing the first.
    ctrl.SetHTML(u"<p>first</p>");
    ctrl.SetHTML(u"<p><a href=\"APP:cmd\">command link</a></p>");
    // Neither text is shown yet: the first finished navigation, to the blank page below, is what
    // makes the control show the last one written.
    EXPECT_FALSE(ctrl.IsDocumentComplete());
    ASSERT_TRUE(ctrl.Navigate(u"About:Blank"));
    EXPECT_EQ(Browser(ctrl)->toPlainText(), QStringLiteral("command link"));
    ClickFirstLink(Browser(ctrl));
    EXPECT_EQ(ctrl.commands, std::vector<std::u16string>{u"cmd"});

    // The control has its document by now, so this text appears at once, without another
    // navigation.
    ctrl.SetHTML(u"<p><a href=\"javascript:alert(1)\">script link</a></p>");
    EXPECT_EQ(Browser(ctrl)->toPlainText(), QStringLiteral("script link"));
    ClickFirstLink(Browser(ctrl));
    EXPECT_EQ(ctrl.commands.size(), 1u);
    EXPECT_TRUE(opened.empty());
    // The click must not move the browser to the link's address either, which would leave an empty
    // page.
    EXPECT_EQ(Browser(ctrl)->toPlainText(), QStringLiteral("script link"));
}

TEST_F(Guidance, AddressHelpStringsShowALinkOnlyTheOpenerFollows) {
    struct Case {
        const char *help;
        bool address; // shown in the static control
        bool opens;   // a click hands it to the document's opener
    };
    const Case cases[] = {
        {"https://example.org/a", true, true},
        {"http://example.org/a", true, false},
        {"http://", false, false},
    };
    view.m_nMode = CHelpView::kTagHelp;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.help);
        // The comparison at the end of the round takes the whole vector, so an address from the
        // round before would spoil it.
        opened.clear();
        ASSERT_EQ(CvDb_ChangeHelpStringA(dog, c.help, "en", 0, 0), 1);
        view.ShowTagPage(dog);
        CHtmlStaticCtrl *address = view.GetStaticHtml();
        ASSERT_NE(address, nullptr);
        EXPECT_EQ(address->GetWidget()->isVisible(), c.address);
        // One of the two controls is visible at a time: the address replaces the page and does not
        // stand beside it.
        EXPECT_EQ(view.GetHtmlCtrl().GetWidget()->isVisible(), !c.address);
        if (!c.address) {
            EXPECT_NE(Utf8(Page()).find(std::string("<p>") + c.help + "</p>"), std::string::npos);
            continue;
        }
        EXPECT_EQ(Browser(*address)->toPlainText().toStdString(), c.help);
        ClickFirstLink(Browser(*address));
        EXPECT_EQ(opened,
                  c.opens ? std::vector<std::u16string>{cvplat::Utf8ToUtf16(c.help)} : std::vector<std::u16string>{});
    }
}

TEST_F(Guidance, UsagePagesFallBackToEnglishAndWorkModeFourHasNone) {
    const fs::path english = install.path() / "Guidance" / "usage" / "import" / "en_index.html";
    fs::create_directories(english.parent_path());
    ASSERT_TRUE(cvtest::WriteFile(english, "<html><body><p>Import help</p></body></html>"));
    // Neither French nor German has a page in the folder, so the lookup has to go on to the
    // English one.
    std::strcpy(doc.m_Languages[LANG_BUTTON].utf8, "fr");
    std::strcpy(doc.m_Languages[LANG_UI].utf8, "de");
    doc.m_nWorkMode = 6;
    view.OnShowApplicationHelp();
    ASSERT_NE(view.GetStaticHtml(), nullptr);
    // The path is absolute and brings its own slash, so the address begins with three.
    EXPECT_EQ(Utf8(view.GetStaticHtml()->GetLocationURL()), "file://" + english.string());
    EXPECT_EQ(Browser(*view.GetStaticHtml())->toPlainText(), QStringLiteral("Import help"));
    EXPECT_TRUE(view.GetStaticHtml()->GetWidget()->isVisible());

    doc.m_nWorkMode = 4;
    view.ShowUsagePage();
    // The control is emptied, location and text alike, so the import page from before does not
    // stay on show for a mode that has no page.
    EXPECT_EQ(view.GetStaticHtml()->GetLocationURL(), u"");
    EXPECT_TRUE(Browser(*view.GetStaticHtml())->toPlainText().isEmpty());
}

TEST_F(Guidance, PageLinksTheStyleSheetOfTheFirstLanguageThatHasOne) {
    view.m_nMode = CHelpView::kTapPrompt;
    view.ShowTagPage(dog);
    const std::string folder = (install.path() / "Guidance").string();
    // With no style sheet on disk, the link falls back to the name without a language prefix,
    // although that file does not exist either.
    EXPECT_NE(Utf8(Page()).find("href=\"" + folder + "/corvane_body.css\""), std::string::npos) << Utf8(Page());

    fs::create_directories(install.path() / "Guidance");
    ASSERT_TRUE(cvtest::WriteFile(install.path() / "Guidance" / "en_corvane_body.css", "body { color: red; }"));
    // Building the page again looks at the disk again, so a style sheet added later is picked up
    // without a new view.
    view.RefreshPage();
    EXPECT_NE(Utf8(Page()).find("href=\"" + folder + "/en_corvane_body.css\""), std::string::npos);
}

TEST_F(Guidance, ModeButtonsSwitchOnceAndUsageModesKeepTheirPage) {
    ASSERT_EQ(CvDb_ChangeTapPromptA(dog, "Look for the dog's breed.", "en", 0), 1);
    view.m_nMode = CHelpView::kTapPrompt;
    view.ShowTagPage(dog);
    // The marker shows whether the page is rebuilt: any rebuild would overwrite it.
    view.GetHtmlCtrl().SetHTML(u"<p>marker</p>");
    Press(ID_GUIDANCE_TAP_PROMPT);
    EXPECT_EQ(Page(), u"<p>marker</p>") << "the active mode's button changes nothing";

    Press(ID_GUIDANCE_TAG_HELP);
    EXPECT_EQ(view.m_nMode, CHelpView::kTagHelp);
    // The dog has a TAP prompt but no help string, so switching the mode gives the notice in place
    // of a text.
    EXPECT_NE(Utf8(Page()).find("No help available"), std::string::npos);
    for (QAction *action : view.GetToolBar()->actions()) {
        // Actions without a command id, such as separators, are passed over; of the others, just
        // the pressed one may be checked.
        if (auto id = cvgui::CommandIdOf(action)) {
            EXPECT_EQ(action->isChecked(), *id == ID_GUIDANCE_TAG_HELP) << *id;
        }
    }
    Press(ID_GUIDANCE_TAP_PROMPT);
    // The apostrophe is escaped as well, so the search has to use its reference.
    EXPECT_NE(Utf8(Page()).find("Look for the dog&#39;s breed."), std::string::npos);

    Press(ID_GUIDANCE_TUTORIALS);
    const std::u16string location = view.GetStaticHtml()->GetLocationURL();
    // In a usage mode a new tag changes neither the page nor the location, yet the pane still
    // takes it as its current tag.
    perTreenode *cat = MakeTag(doc, "Cat");
    view.GetHtmlCtrl().SetHTML(u"<p>marker</p>");
    view.ShowTagPage(cat);
    EXPECT_EQ(Page(), u"<p>marker</p>");
    EXPECT_EQ(view.GetStaticHtml()->GetLocationURL(), location);
    EXPECT_EQ(view.m_pTag, cat);
}

TEST_F(Guidance, BrowserPaneOpensLocalFilesAsTheyAreNamed) {
    // The backslash is part of the file's name here. Turning it into a slash would look for b.html
    // in a folder called a.
    const fs::path file = install.path() / "a\\b.html";
    ASSERT_TRUE(cvtest::WriteFile(file, "<html><body><p>local page</p></body></html>"));
    CBrowserView browser;
    browser.m_pDoc = &doc;
    ASSERT_TRUE(browser.Create(u"STATIC", u"Web browser", WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr, 0));
    // Create() has entered the view in the document, which was set just before; the order of these
    // two steps matters.
    EXPECT_EQ(doc.m_pBrowserView, &browser);
    browser.NavigateToFile(cvplat::Utf8ToUtf16(file.string()).c_str());
    EXPECT_EQ(Browser(*browser.GetHtml())->toPlainText(), QStringLiteral("local page"));
}

// --- In the running frame ---------------------------------------------------------------------------

class GuidanceFrame : public desktest::RunningFrame {
protected:
    void SetUp() override {
        // The folder and the language are set before the base class starts the frame, so they are
        // in place when the frame is built.
        app_.m_strInstallFolder = cvplat::Utf8ToUtf16(CV_INSTALL_DIR);
        doc_.m_strInstallFolder = app_.m_strInstallFolder;
        std::strcpy(doc_.m_Languages[LANG_BUTTON].utf8, "en");
        // Notes the context in place of showing help. The hook is static and captures the fixture,
        // so TearDown() removes it before the frame is taken down.
        CCorvaneApp::SetHelpHook([this](DWORD_PTR data, UINT) { contexts_.push_back(data); });
        RunningFrame::SetUp();
        Window()->resize(1400, 900);
        Window()->activateWindow();
        // The frame must be the active window before the tests switch panes, since the active pane
        // depends on the focus.
        ASSERT_TRUE(cvtest::SpinUntil([&] { return Window()->isActiveWindow(); }));
    }
    void TearDown() override {
        CCorvaneApp::SetHelpHook({});
        RunningFrame::TearDown();
    }
    void Save(CWnd &wnd, const char *name) {
        fs::create_directories(kArtefacts);
        // Checks that the picture could be written, not what it looks like; that is left to
        // whoever opens it.
        EXPECT_TRUE(wnd.GetWidget()->grab().save(QString::fromStdString((kArtefacts / name).string())));
    }
    std::vector<DWORD_PTR> contexts_;
};

TEST_F(GuidanceFrame, F1OfEveryPaneFindsAShippedPage) {
    frame_.CreateOnDemandPane(kPaneGuidance);
    const int panes[] = {667, 671, 672, 673, 675, 678, 679, 680, 681, 684, 685, 686, 688, 212, 33470};
    for (int id : panes) {
        frame_.OnShowPane(static_cast<UINT>(id));
        // The pane becomes active through events, so F1 waits for it; sent too early, it would ask
        // for the pane before.
        ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.GetActivePaneId() == id; })) << id;
        frame_.OnHelp();
    }
    frame_.OnShowPane(kPaneImport);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.GetActivePaneId() == kPaneImport; }));
    frame_.OnHelp();
    // F1 on the import pane adds no context: the count stays at the 15 panes of the list.
    ASSERT_EQ(contexts_.size(), std::size(panes));
    for (std::size_t i = 0; i < contexts_.size(); ++i) {
        // The context is the pane id above 0x20000: pane 667 gives 131072 + 667 = 131739, and its
        // page is 131739.html.
        EXPECT_EQ(contexts_[i], 0x20000u + static_cast<DWORD_PTR>(panes[i]));
    }
    // Contexts that do not come from a pane in the list. The file name is decimal, so 0x2006E
    // needs 131182.html.
    contexts_.push_back(0x2006E);
    contexts_.push_back(0x20081);
    contexts_.push_back(98697);
    for (DWORD_PTR context : contexts_) {
        const fs::path page = fs::path(CV_INSTALL_DIR) / "help" / (std::to_string(context) + ".html");
        ASSERT_TRUE(fs::exists(page)) << page;
        const cvtest::RunResult lint =
            cvtest::Run({"xmllint", "--html", "--noout", page.string()}, cvtest::Stderr::Join);
        EXPECT_EQ(lint.exitCode, 0) << page;
        EXPECT_EQ(lint.out, "") << page;
    }
}

TEST_F(GuidanceFrame, TagPagesShowAndTheModeIsSaved) {
    frame_.CreateOnDemandPane(kPaneGuidance);
    frame_.OnShowPane(kPaneGuidance);
    CHelpView *help = frame_.GetHelpView();
    ASSERT_NE(help, nullptr);
    ASSERT_EQ(doc_.m_pHelpView, help);
    // Waits until the layout has given the pane some width, or the pictures would show a sliver.
    ASSERT_TRUE(cvtest::SpinUntil([&] { return help->GetWidget()->width() > 200; }));
    help->RefreshPage();
    Save(*help, "guidance_introduction.png");

    perTreenode *dog = MakeTag(doc_, "Dog");
    ASSERT_NE(dog, nullptr);
    CvDb_ChangeHelpStringA(dog,
                           "A domestic dog of any breed.\nTag the dogs you can recognise, and add the breed below it "
                           "when you know it.",
                           "en", 0, 0);
    CvDb_ChangeTapPromptA(dog, "Is there a dog in the picture? Look at the background too.", "en", 0);
    // Puts the pane in the other mode first, because choosing the mode that is already active
    // changes nothing.
    help->m_nMode = CHelpView::kTapPrompt;
    help->OnShowTagHelp();
    help->ShowTagPage(dog);
    EXPECT_NE(Utf8(help->GetHtmlCtrl().GetHTML()).find("A domestic dog of any breed.<br>"), std::string::npos);
    QCoreApplication::processEvents();
    Save(*help, "guidance_tag_help.png");

    // The TAP prompt button of the pane's own tool bar.
    QWidget *button = nullptr;
    // Finds the button itself, so that the mode is switched by a mouse click and not by triggering
    // the action.
    for (QAction *action : help->GetToolBar()->actions())
        if (cvgui::CommandIdOf(action) == ID_GUIDANCE_TAP_PROMPT)
            button = help->GetToolBar()->widgetForAction(action);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(help->m_nMode, CHelpView::kTapPrompt);
    EXPECT_NE(Utf8(help->GetHtmlCtrl().GetHTML()).find("Is there a dog in the picture?"), std::string::npos);

    const fs::path ini = sandbox_.Path() / "appdata" / "Corvane" / "Pixtrade" / "cvdesk.ini";
    ASSERT_EQ(g_UserCfg.Open(ini), 0);
    doc_.SaveSettings();
    // The settings file holds one "name value" line per setting.
    const std::string settings = cvtest::ReadFile(ini);
    // The line break in front and the one behind pin the whole line, so neither "HelpMode 30" nor
    // a longer name ending in HelpMode would match. The 3 is the TAP prompt mode chosen by the
    // click.
    EXPECT_NE(settings.find("\nHelpMode 3\r\n"), std::string::npos) << settings;
}

} // namespace
