// The other programs' records reach the main frame while it shows a modal dialog: a record whose own
// handler opened the dialog holds up no other program.
#include "running_frame.h"

#include "cvtest/support.h"

#include <QTimer>

#include <atomic>
#include <string>
#include <thread>

using desktest::RunningFrame;

namespace {

// Sends one record over the program's socket, as CvWatch does, and prints the reply word.
const char kSendRecord[] = R"PY(
import socket, struct, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
s.settimeout(40)
s.connect(sys.argv[1])
s.send(struct.pack('<II', int(sys.argv[2], 0), 0) + bytes(520))
print("reply %d" % struct.unpack('<II520s', s.recv(528))[1])
)PY";

// A second program sending one record, beside the event loop of the program that answers it.
class Sender {
public:
    ~Sender() {
        if (thread_.joinable())
            thread_.join();
    }
    void Start(const std::string &socket, const std::string &code) {
        thread_ = std::thread([this, socket, code] {
            result_ = cvtest::RunPython(kSendRecord, {socket, code});
            done_ = true;
        });
    }
    // Runs the event loop until the sender has its reply; starting python may take a while on a busy machine.
    bool Wait() {
        for (int i = 0; i < 6 && !done_; ++i)
            cvtest::SpinUntil([&] { return done_.load(); });
        return done_;
    }
    const cvtest::RunResult &Result() const { return result_; }

private:
    std::thread thread_;
    std::atomic<bool> done_{false};
    cvtest::RunResult result_;
};

} // namespace

TEST_F(RunningFrame, ChangeLogNoticeIsAnsweredWhileTheImportQuestionIsOpen) {
    ASSERT_TRUE(frame_.StartCommandServer());
    const std::string socket = (sandbox_.Path() / "run" / "Corvane" / "cvdesk.sock").string();
    Sender import, notice;
    bool answeredWhileOpen = false;
    // Inside the import question's modal loop, CvWatch's change-log notice comes and must be answered.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        CDialog *question = ModalDialog();
        if (!question)
            return;
        watch.stop();
        notice.Start(socket, "0x400");
        answeredWhileOpen = notice.Wait() && ModalDialog() == question;
        question->EndDialog(IDCANCEL);
    });
    watch.start(10);
    // The card watcher's import request opens the question from its own record's handler.
    import.Start(socket, "0x8000");
    ASSERT_TRUE(import.Wait());
    EXPECT_TRUE(answeredWhileOpen);
    ASSERT_TRUE(notice.Wait());
    EXPECT_EQ(notice.Result().out, "reply 0\n");
    EXPECT_EQ(import.Result().out, "reply 0\n") << "the import is answered once its question is closed";
    EXPECT_EQ(ModalDialog(), nullptr);
}
