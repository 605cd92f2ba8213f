// The uninstaller in-process: the question while the main program runs, what its buttons send, and
// which names count as data files.
#include "peer_fixture.h"

#include "cvremove_app.h"
#include "data_files.h"
#include "gui_running_dlg.h"

#include "cvplatformgui/dialogs.h"
#include "cvtest/gui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QWidget>

namespace {

class RemoveTest : public PeerFixture {
protected:
    // Answers each showing of the question with the button of that id (0: the close box), in turn.
    void Answer(std::vector<int> buttons) {
        answers_ = std::move(buttons);
        AnswerNext();
    }
    void AnswerNext() {
        cvtest::Soon([this] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog) {
                AnswerNext();
                return;
            }
            ++shown_;
            if (shown_ == 1) {
                std::filesystem::create_directories(CVREMOVE_ARTEFACT_DIR);
                dialog->grab().save(QStringLiteral(CVREMOVE_ARTEFACT_DIR "/cvremove_still_running.png"));
            }
            const int id = shown_ <= static_cast<int>(answers_.size()) ? answers_[shown_ - 1] : 0;
            if (id == 0) {
                dialog->reject();
            } else if (auto *button = qobject_cast<QAbstractButton *>(cvgui::FindControl(dialog, id))) {
                button->click();
            }
            if (shown_ < static_cast<int>(answers_.size()))
                AnswerNext();
        });
    }

    std::vector<int> answers_;
    int shown_ = 0;
};

TEST_F(RemoveTest, TheQuestionShowsWhileTheMainProgramAnswers) {
    StartPeer("cvdesk", true);
    StartPeer("cvwatch", true);
    Answer({CCvGuiRunningDlg::IDC_TERMINATE});
    CCvRemoveApp app;
    app.ParseCommandLine({"-uninstall"});
    EXPECT_TRUE(app.InitInstance());
    // Asked, told to close, asked again (no answer then: it has ended), and CvWatch told to close.
    EXPECT_EQ(shown_, 1);
    EXPECT_EQ(NotedText("cvdesk"), "2000 uninstall\n1000 uninstall\n");
    EXPECT_EQ(NotedText("cvwatch"), "1000 uninstall\n");
}

TEST_F(RemoveTest, RetryAsksAgainAndTheCloseBoxGoesOn) {
    StartPeer("cvdesk", false);
    Answer({CCvGuiRunningDlg::IDC_RETRY, CCvGuiRunningDlg::IDC_TERMINATE, 0});
    CCvRemoveApp app;
    app.ParseCommandLine({"/Uninstall"});
    EXPECT_TRUE(app.InitInstance());
    // A main program that stays open after the terminate is asked about again.
    EXPECT_EQ(shown_, 3);
    EXPECT_EQ(NotedText("cvdesk"), "2000 uninstall\n2000 uninstall\n1000 uninstall\n2000 uninstall\n");
}

TEST(DataFileNames, ByTheTextAfterTheLastDot) {
    const struct {
        const char *name;
        bool data;
    } cases[] = {
        {"x.cvbd", true},
        {"X.CVBD", true},
        {"a.b.TxT", true},
        {"INI", true},
        {"page.html", true},
        {"Corvane.cvcl", true},
        {"z.jpg", false},
        {"x.cvbd.jpg", false},
        {"x.cvbdx", false},
        {"txt.", false},
        {".corvane-install", false},
        {"CvShlExt.dll", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsDataFileName(c.name), c.data) << c.name;
}

} // namespace
