// The update check of the started program against a loopback HTTPS server: the offer and its acceptance
// (browser, then a normal close), the latest version, versions with parts above 255, damaged pages, and a
// server that does not answer at start-up. The update dialog's picture goes to artefacts/.
#include "first_run.h"

#include "cvmarkup/memory.h"
#include "cvplatformgui/dialogs.h"
#include "cvtest/fake_forum_server.h"
#include "cvtest/gui.h"
#include "cvweb/cvweb.h"
#include "document/corvanedoc.h"
#include "shell/corvane_app.h"
#include "shell/cv_utils.h"
#include "shell/main_frame.h"
#include "vocabweb/tear_login_dlg.h"
#include "vocabweb/upgrade_dlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using cvtest::Soon;

namespace {

constexpr char16_t kUserProductKey[] = u"Software\\Corvane\\Pixtrade";
constexpr char kVersionPath[] = "/products/update/current_version.php";
constexpr char16_t kLatest[] = u"This is the latest version of the program.";
constexpr char16_t kBadVersion[] =
    u"Corvane failed to retrieve the version information. The website may be inaccessible. Please try again later.";

std::string Product(const std::string &code, const std::vector<std::string> &parts, bool setup) {
    static const char *names[4] = {"VersionMajor", "VersionMinor", "VersionRevision", "VersionBuild"};
    std::string text = "<Product><ProductCode>" + code + "</ProductCode>";
    for (std::size_t i = 0; i < parts.size() && i < 4; ++i)
        text += std::string("<") + names[i] + ">" + parts[i] + "</" + names[i] + ">";
    if (setup)
        text += "<SetupUrl>https://elsewhere.example/setup.exe</SetupUrl>";
    return text + "</Product>";
}

// A page whose first product is another program's and whose second is this program's.
std::string Page(const std::vector<std::string> &parts, bool setup = true) {
    return "<?xml version=\"1.0\"?><Products>" + Product("CvProbe", {"99", "0", "0", "0"}, true) +
           Product("CvDesk", parts, setup) + "</Products>";
}

QString TextOf(QWidget *host, UINT id) {
    auto *label = qobject_cast<QLabel *>(cvgui::FindControl(host, id));
    return label ? label->text() : QString();
}

class UpdateCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        webtest::Certificates::TrustTestCa();
        forum_ = new webtest::FakeForum();
    }
    static void TearDownTestSuite() { delete forum_; }

    void SetUp() override {
        ASSERT_TRUE(desktest::SetInstallFolder(CV_INSTALL_DIR));
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            boxes_.emplace_back(text);
            return IDOK;
        });
        CCorvaneDoc::SetUrlOpener([this](const std::u16string &address) {
            opened_.push_back(address);
            return true;
        });
    }
    void TearDown() override {
        if (CMainFrame *frame = app_.GetMainWnd(); frame && frame->GetSafeHwnd())
            frame->DestroyWindow();
        app_.ExitInstance();
        CCorvaneDoc::SetUrlOpener({});
        cvgui::SetMessageBoxHook({});
        CCvWebApp::SetTransferTimeLimits({});
    }

    // Starts the program with the update check at start-up against `base` (the build's own version is
    // current there), then gives it the version.
    void Start(const std::string &base, DWORD version = 0x01000236) {
        Serve(Page({"1", "0", "0", "0"}));
        CCvWebApp::SetStoreBaseUrl(base);
        ASSERT_TRUE(app_.InitInstance());
        app_.m_pDocument->m_nRunWizard = 0;
        app_.m_dwVersion = version;
        ASSERT_NE(Frame(), nullptr);
        ASSERT_TRUE(StartUpCheckEnds());
    }
    // Serves events until the start-up check's reply has been acted on (the time limits end it).
    bool StartUpCheckEnds() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Frame()->IsUpdateCheckPending() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return !Frame()->IsUpdateCheckPending();
    }
    // Starts the program against the fake server with `reply` for the version page at start-up.
    void StartAgainst(const webtest::Reply &reply) {
        forum_->SetReplies({{kVersionPath, {reply}}});
        CCvWebApp::SetStoreBaseUrl(forum_->Base());
        ASSERT_TRUE(app_.InitInstance());
        app_.m_pDocument->m_nRunWizard = 0;
        ASSERT_NE(Frame(), nullptr);
    }
    void Serve(const std::string &page) { forum_->SetReplies({{kVersionPath, {webtest::Reply(page)}}}); }
    CMainFrame *Frame() { return app_.GetMainWnd(); }
    void CheckFromMenu() { Frame()->SendMessage(WM_COMMAND, 33160, 0); }
    // Answers the update dialog with the button once it shows; its notice is kept.
    void AnswerUpgrade(int button, bool picture = false) {
        Soon([this, button, picture] {
            auto *dlg = dynamic_cast<CUpgradeDlg *>(CWnd::FromWidget(QApplication::activeModalWidget()));
            ASSERT_NE(dlg, nullptr);
            QWidget *host = dlg->GetWidget();
            notice_ = TextOf(host, CUpgradeDlg::IDC_MESSAGE);
            if (picture) {
                fs::create_directories(CVDESK_ARTEFACT_DIR);
                EXPECT_TRUE(host->grab().save(QStringLiteral(CVDESK_ARTEFACT_DIR "/update_offer.png")));
            }
            qobject_cast<QAbstractButton *>(cvgui::FindControl(host, button))->click();
        });
    }

    static inline webtest::FakeForum *forum_ = nullptr;
    desktest::Sandbox sandbox_;
    CCorvaneApp app_;
    std::vector<std::u16string> boxes_;
    std::vector<std::u16string> opened_;
    QString notice_;
};

TEST_F(UpdateCheck, AcceptedOfferOpensTheUpgradePageAndClosesNormally) {
    Start(forum_->Base());
    EXPECT_TRUE(boxes_.empty()) << "a start-up check of the current version says nothing";

    Serve(Page({"9", "0", "0", "0"}));
    AnswerUpgrade(IDOK, true);
    CheckFromMenu();
    EXPECT_EQ(notice_, "Version 9.0.0.0 of the program is available. Version 1.0.2.54 is currently installed.");
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], cvplat::Utf8ToUtf16(forum_->Base() + "products/update/index.html?prodid=cvdesk01"))
        << "the page's own SetupUrl is never opened";
    EXPECT_TRUE(boxes_.empty());
    // Both fetches went to the secure server.
    EXPECT_GE(forum_->Requests().size(), 2u);

    ASSERT_TRUE(cvtest::SpinUntil([&] { return Frame()->GetSafeHwnd() == nullptr; }))
        << "the frame closes through WM_CLOSE";
    EXPECT_EQ(app_.ExitInstance(), 0);
    EXPECT_EQ(ReadLastAppState(HKEY_CURRENT_USER, kUserProductKey, u"LastAppState"), 4096u);
}

TEST_F(UpdateCheck, LatestVersionIsToldOnlyFromTheMenu) {
    Start(forum_->Base());
    Serve(Page({"1", "0", "2", "54"}));
    Frame()->CheckForUpdates(TRUE);
    EXPECT_TRUE(boxes_.empty());
    CheckFromMenu();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], kLatest);
    EXPECT_TRUE(opened_.empty());
    EXPECT_NE(Frame()->GetSafeHwnd(), nullptr);
}

TEST_F(UpdateCheck, PartsAbove255AreComparedAsWholeNumbers) {
    Start(forum_->Base(), 0x012D0000); // 1.45.0.0
    Serve(Page({"1", "44", "0", "0"}));
    CheckFromMenu();
    ASSERT_EQ(boxes_.size(), 1u) << "1.44 is older than 1.45";
    EXPECT_EQ(boxes_[0], kLatest);

    Serve(Page({"1", "300", "0", "0"}));
    AnswerUpgrade(IDCANCEL);
    CheckFromMenu();
    EXPECT_EQ(notice_, "Version 1.300.0.0 of the program is available. Version 1.45.0.0 is currently installed.");
    EXPECT_TRUE(opened_.empty()) << "Later opens nothing";
    EXPECT_NE(Frame()->GetSafeHwnd(), nullptr);

    const std::array<std::uint32_t, 4> v1_300 = {1, 300, 0, 0};
    const std::array<std::uint32_t, 4> v1_44 = {1, 44, 0, 0};
    EXPECT_TRUE(IsNewerVersion(v1_300, 0x012D0000));
    EXPECT_FALSE(IsNewerVersion(v1_44, 0x012D0000));
    EXPECT_FALSE(IsNewerVersion({1, 45, 0, 0}, 0x012D0000));
    EXPECT_TRUE(IsNewerVersion({1, 45, 0, 1}, 0x012D0000));
}

TEST_F(UpdateCheck, DamagedPagesAreReportedFromTheMenu) {
    const struct {
        const char *name;
        std::string page;
        std::u16string box;
    } cases[] = {
        {"no product", "<Products></Products>",
         u"Corvane failed to retrieve the version information. The website may be inaccessible. Please try again "
         u"later."},
        {"no product of ours", "<Products>" + Product("CvProbe", {"9", "0", "0", "0"}, true) + "</Products>",
         u"Corvane failed to retrieve the version information. The website may be inaccessible. Please try again "
         u"later."},
        {"a part missing", Page({"9", "0", "0"}), kBadVersion},
        {"a part not a number", Page({"9", "0x1", "0", "0"}), kBadVersion},
        {"a part beyond 32 bits", Page({"9", "4294967296", "0", "0"}), kBadVersion},
        {"an unclosed product", "<Products><Product><ProductCode>CvDesk</ProductCode><VersionMajor>9",
         u"Corvane failed to retrieve the version information. The website may be inaccessible. Please try again "
         u"later."},
        {"empty page", "", kBadVersion},
        {"a product left open before ours",
         "<Products><Product><ProductCode>CvProbe</ProductCode>" + Product("CvDesk", {"1", "0", "2", "54"}, true) +
             "</Products>",
         u"Corvane failed to retrieve the version information. The website may be inaccessible. Please try again "
         u"later."},
    };
    Start(forum_->Base());
    for (const auto &c : cases) {
        boxes_.clear();
        Serve(c.page);
        CheckFromMenu();
        ASSERT_EQ(boxes_.size(), 1u) << c.name;
        EXPECT_EQ(boxes_[0], c.box) << c.name;
    }
    // Accepted, but without a SetupUrl: nothing is opened and the program stays.
    boxes_.clear();
    Serve(Page({"9", "0", "0", "0"}, false));
    AnswerUpgrade(IDOK);
    CheckFromMenu();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], u"Corvane failed to retrieve the link to the new upgrade. The website may be inaccessible. "
                         u"Please try again later.");
    EXPECT_TRUE(opened_.empty());
    EXPECT_NE(Frame()->GetSafeHwnd(), nullptr);
}

// The element reader: a start tag matches by the name's first letters, the content runs to the first end
// tag, and an element whose end tag comes after the next start tag of the name is no element.
TEST(VersionPage, ElementsEndBeforeTheNextElementOfTheirName) {
    const struct {
        const char *name;
        std::string text;
        std::size_t from;
        const char *content; // null: none
        std::size_t position;
    } cases[] = {
        {"a", "<ab>1</ab><a>2</a>", 0, "b>1", 2},
        {"a>", "<ab>1</ab><a>2</a>", 0, "2", 13},
        {"a>", "<ab>1</ab><a>2</a>", 13, nullptr, 13},
        {"P>", "<P>x<P>y</P>", 0, nullptr, 0},
        {"P>", "<P>x</P><P>y", 3, nullptr, 3},
        {"P>", "<P>x<Q>y</Q></P>", 0, "x<Q>y</Q>", 3},
        {"P>", "<P>x</", 0, nullptr, 0},
    };
    for (const auto &c : cases) {
        char *found = nullptr;
        std::size_t position = c.from;
        const int result = CCorvaneDoc::ExtractXmlElement(c.name, &found, c.text, &position);
        EXPECT_EQ(result, c.content ? 1 : 0) << c.text;
        EXPECT_EQ(found ? std::string(found) : std::string("(none)"), c.content ? c.content : "(none)") << c.text;
        EXPECT_EQ(position, c.position) << c.text;
        void *block = found;
        CvMarkup_Free(&block);
    }
}

// The page is read in one pass: a page near the 16 MiB a reply may hold is walked product by product,
// and a page of products that are never closed ends at the first of them.
TEST(VersionPage, ManyProductsAreReadOnceAndAnOpenOneEndsTheWalk) {
    std::string page;
    for (int i = 0; i < 180000; ++i)
        page += Product("CvProbe" + std::to_string(i), {"1"}, false);
    page += Product("CvDesk", {"2", "3", "4", "5"}, false);
    VersionPageReading reading = ReadVersionPage(page);
    EXPECT_EQ(reading.outcome, VersionPageReading::kFound);
    EXPECT_EQ(reading.available, (std::array<std::uint32_t, 4>{2, 3, 4, 5}));
    EXPECT_FALSE(reading.setupUrl);

    std::string open;
    for (int i = 0; i < 40000; ++i)
        open += "<Product><ProductCode>X</ProductCode>";
    open += Product("CvDesk", {"2", "3", "4", "5"}, true);
    EXPECT_EQ(ReadVersionPage(open).outcome, VersionPageReading::kNoProduct);
}

TEST_F(UpdateCheck, ServerDownAtStartUpShowsNothing) {
    // Port 1 on the loopback refuses at once.
    Start("https://127.0.0.1:1/");
    EXPECT_TRUE(boxes_.empty());
    EXPECT_NE(Frame()->GetSafeHwnd(), nullptr);
    CheckFromMenu();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], kBadVersion);
}

// A server that holds the version page holds nothing at start-up: the window is up while the page is still
// on its way, the time limits come from the settings file, and the ended fetch says nothing.
TEST_F(UpdateCheck, AStalledServerAtStartUpHoldsNoWindow) {
    cvtest::WriteFile(sandbox_.LogFolder().parent_path() / "cvdesk.ini",
                      "[Settings]\r\nWebLowSpeedSeconds 1\r\nWebTotalSeconds 4\r\n");
    StartAgainst(webtest::Reply(Page({"9", "0", "0", "0"})).Slow(2, 60));
    EXPECT_TRUE(Frame()->IsUpdateCheckPending()) << "the window did not wait for the page";
    const CCvWebApp::TransferTimeLimits limits = CCvWebApp::GetTransferTimeLimits();
    EXPECT_EQ(limits.lowSpeedBytes, 1u);
    EXPECT_EQ(limits.lowSpeedSeconds, 1u);
    EXPECT_EQ(limits.totalSeconds, 4u);
    ASSERT_TRUE(StartUpCheckEnds());
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(opened_.empty());
    EXPECT_NE(Frame()->GetSafeHwnd(), nullptr);
}

// A password request at start-up is asked on the GUI thread once the thread's reply is in, never from the
// thread; declining it ends the check quietly.
TEST_F(UpdateCheck, APasswordRequestAtStartUpIsAskedFromTheWindow) {
    int asked = 0;
    bool started = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && dynamic_cast<CTearLoginDlg *>(CWnd::FromWidget(modal))) {
            EXPECT_TRUE(started) << "asked before the window was up";
            ++asked;
            modal->close();
        }
    });
    watch.start(20);
    StartAgainst(webtest::Reply("who?", 401));
    started = true;
    ASSERT_TRUE(StartUpCheckEnds());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(boxes_.empty());
}

} // namespace
