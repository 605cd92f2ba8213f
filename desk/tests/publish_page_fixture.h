// What the tests of the publishing page share: the fake forum's category and forum lists, reading and
// choosing in the page's controls, a document whose signing a test can take offline or refuse, and the page
// run over a node of a vocabulary made for the test.
#pragma once

#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/modules.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvtest/gui.h"
#include "document/corvanedoc.h"
#include "forum_identity.h"
#include "tagging_fixture.h"
#include "vocabweb/catalogue_tips.h"
#include "vocabweb/tag_prop_publish.h"

#include <QComboBox>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace publishtest {

namespace fs = std::filesystem;
using webtest::Reply;
using Page = CTagPropPublish;

// The document of the page tests. Signing goes to the forum's signer while a session lasts; a test may
// have it sign offline (the plain authenticator, no server) or refuse from the nth call on.
class PublishDoc : public CCorvaneDoc {
public:
    int SignFile(CV_XML_STRUCT_T *xml, char *checksum, int checksumSize, int superuser, char *fragment,
                 int fragmentSize, int offline, intptr_t owner, const char *signer, void *unused) override {
        ++signings;
        if (refuseFrom > 0 && signings >= refuseFrom)
            return -1;
        return CCorvaneDoc::SignFile(xml, checksum, checksumSize, superuser, fragment, fragmentSize,
                                     signOffline ? 1 : offline, owner, signer, unused);
    }
    bool signOffline = false;
    int refuseFrom = 0;
    int signings = 0;
};

inline const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;
inline constexpr char kCategoriesPath[] = "/forum/cvxml/list_categories.php";
inline constexpr char kForumsPath[] = "/forum/cvxml/list_forums.php";

inline std::string Categories() {
    return "<bbinfo:categories xmlns:bbinfo='" CV_VOCABULARY_BASE "/c/v/in/cvinc/bbinfo_01_001.cvtv'>"
           "<bbinfo:available_category id='11' order='1'>Animals</bbinfo:available_category>"
           "<bbinfo:available_category id='12' order='2'>Places</bbinfo:available_category>"
           "</bbinfo:categories>";
}

inline std::string Forums() {
    return "<bbinfo:forums xmlns:bbinfo='" CV_VOCABULARY_BASE "/c/v/in/cvinc/bbinfo_01_001.cvtv'>"
           "<bbinfo:available_forum id='31' order='1'>Mammals</bbinfo:available_forum>"
           "<bbinfo:available_forum id='32' order='2'>Birds</bbinfo:available_forum>"
           "</bbinfo:forums>";
}

inline std::string Text(const CWnd &wnd) {
    return cvplat::Utf16ToUtf8(wnd.GetWindowText());
}

inline std::vector<std::string> Rows(const CComboBox &combo) {
    std::vector<std::string> rows;
    for (int i = 0; i < combo.GetCount(); ++i) {
        std::u16string text;
        combo.GetLBText(i, text);
        rows.push_back(cvplat::Utf16ToUtf8(text));
    }
    return rows;
}

// The row of the box with the text chosen as the user chooses it.
inline void Choose(CComboBoxView &view, const std::string &text) {
    const std::vector<std::string> rows = Rows(view.Combo());
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        if (rows[static_cast<std::size_t>(i)] == text) {
            view.Flush();
            view.GetComboWidget()->setCurrentIndex(i);
            emit view.GetComboWidget()->activated(i);
            QCoreApplication::processEvents();
            return;
        }
    }
    ADD_FAILURE() << "no row " << text;
}

inline bool Checked(const CButton &button) {
    return button.GetCheck() == BST_CHECKED;
}

// The tip the page gives when the platform asks about the control's window.
inline std::string AskTip(Page &page, CWnd &control) {
    NMTTDISPINFOW info{};
    info.hdr.code = TTN_NEEDTEXTW;
    info.hdr.idFrom = reinterpret_cast<UINT_PTR>(control.GetSafeHwnd());
    page.SendMessage(WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info));
    return info.lpszText ? cvplat::Utf16ToUtf8(info.lpszText) : std::string();
}

// Runs the step once the page shows: its opening asks the forum, and the web requests keep the event loop
// going meanwhile.
inline void WhenShown(Page &page, std::function<void()> step) {
    QTimer::singleShot(10, qApp, [&page, step = std::move(step)]() mutable {
        if (page.GetDialogWidget() && page.GetDialogWidget()->isVisible())
            step();
        else
            WhenShown(page, std::move(step));
    });
}

class PublishPage : public ::testing::Test, protected desktest::ForumTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(doc_.OnNewDocument());
        PointAtForum();
        FreshUser(doc_);
        // Only the two identities of these tests.
        CV_KWLIST_STRUCT_T &ids = doc_.m_AdditionalUserNames;
        for (int i = 0; i < ids.count; ++i) {
            void *key = reinterpret_cast<void *>(ids.keys[i]), *value = reinterpret_cast<void *>(ids.values[i]);
            CvMarkup_Free(&key);
            CvMarkup_Free(&value);
        }
        ids.count = 0;
        AddUser(doc_, "user8", "pass-8");
        AddUser(doc_, "user7", "pass-7", 1);
        Forum().SetReplies({{desktest::kLoginPath, {desktest::LoginReply("S7")}},
                            {kCategoriesPath, {Categories()}},
                            {kForumsPath, {Forums()}}});
        // The forum session of user7, as the program's start makes it.
        ASSERT_EQ(doc_.LoginWithSavedCredentials(0, u"Log in", "user7"), 1);
        Forum().ClearRequests();
        own_ = Vocabulary("user7", "birds");
        other_ = Vocabulary("mary", "stones");
        ASSERT_TRUE(own_ && other_);
        page_.m_pDoc = &doc_;
    }
    void TearDown() override { cvgui::SetMessageBoxHook({}); }

    // A vocabulary of the owner (kind 0, 'm' a module, 'q' a qualifier) at version 1.minor, its root's node
    // record.
    static perTreenode *Vocabulary(const char *owner, const char *name, int minor = 0, int kind = 0) {
        char uri[300] = {};
        CvMarkup_MakeUri(owner, name, 1, minor, uri, sizeof uri, kind);
        const int nsKind = kind == 'm' ? CV_NS_MODULE : kind == 'q' ? CV_NS_QUALIFIER : CV_NS_VOCABULARY;
        const std::uint32_t root =
            CvDbs_FindUniverseRootForNamespace(0, name, uri, 0, 0, nsKind, 0, 0, nullptr, nullptr, nullptr);
        return root ? CvDbu_GetTS(root) : nullptr;
    }
    // The child of that name, made when missing.
    static std::uint32_t Child(std::uint32_t parent, const char *name) {
        if (const std::uint32_t found = CvDbE_LookUpKeyword(name, parent, 0, 0, 1))
            return found;
        perTreenode *record = nullptr;
        const std::uint32_t made = CvDbE_MakeKeywordNode(name, 0, parent, &record, 0, 0, 0, 3);
        return made ? made : (record ? record->keyword : 0);
    }
    std::uint32_t Languages() { return CvDbE_LookUpKeyword("languages", cvtips::AppVocabRoot(&doc_), 0, 0, 1); }
    static std::vector<std::string> Paths() {
        std::vector<std::string> paths;
        for (const webtest::RecordedRequest &r : Forum().Requests())
            paths.push_back(r.path);
        return paths;
    }

    // Runs the page on the node; the script acts while it shows, and whatever is left open is cancelled.
    INT_PTR Run(perTreenode *node, const std::function<void(Page &)> &script) {
        page_.m_pCurrentNode = node;
        WhenShown(page_, [this, script] {
            script(page_);
            if (page_.GetDialogWidget() && page_.GetDialogWidget()->isVisible())
                page_.EndDialog(IDCANCEL);
        });
        const INT_PTR result = page_.DoModal();
        // The run's widgets go, as the program's event loop lets them go before the page can run again.
        QPointer<QWidget> left = page_.m_wndUri.GetWidget();
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_TRUE(left.isNull());
        return result;
    }

    desktest::Sandbox sandbox_{desktest::Sandbox::kFirstRun};
    desktest::FreshSettings settings_{sandbox_};
    PublishDoc doc_;
    perTreenode *own_ = nullptr, *other_ = nullptr;
    Page page_;
};

} // namespace publishtest
