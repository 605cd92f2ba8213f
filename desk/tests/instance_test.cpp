// One instance per user, seen from outside: a Python stand-in for the running instance receives what a
// second start forwards, and Python talks to a running cvdesk over the real socket.
#include "cvtest/support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace fs = std::filesystem;

namespace {

// Prints one line per record received ("<seconds since start> <code hex> <text>") and then "exit <code>".
const char kRunningStandIn[] = R"PY(
import fcntl, os, socket, struct, subprocess, sys, threading, time
program, workdir = sys.argv[1], sys.argv[2]
args = sys.argv[3:]
folder = os.path.join(os.environ["XDG_RUNTIME_DIR"], "Corvane")
os.makedirs(folder, mode=0o700, exist_ok=True)
lock = open(os.path.join(folder, "CorvaneMutex.lock"), "w")
fcntl.flock(lock, fcntl.LOCK_EX)
path = os.path.join(folder, "cvdesk.sock")
if os.path.exists(path):
    os.unlink(path)
server = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
server.bind(path)
server.listen(8)
server.settimeout(0.2)
start = time.monotonic()
lines = []
done = threading.Event()
def serve():
    while not done.is_set():
        try:
            conn, _ = server.accept()
        except socket.timeout:
            continue
        data = conn.recv(1024)
        code, reply, text = struct.unpack('<II520s', data)
        text = text.decode('utf-16-le').split('\0')[0]
        lines.append("%.2f %x %s" % (time.monotonic() - start, code, text))
        conn.send(data)
        conn.close()
t = threading.Thread(target=serve)
t.start()
rc = subprocess.run([program] + args, cwd=workdir).returncode
time.sleep(0.3)
done.set()
t.join()
for line in lines:
    print(line)
print("exit %d" % rc)
)PY";

// Starts cvdesk, waits for its socket, sends 0x2000, tries the lock, then closes it with 0x1000 (or kills
// it with SIGKILL when asked); prints what it saw.
const char kTalkToRunning[] = R"PY(
import os, signal, socket, struct, subprocess, sys, time
program, how = sys.argv[1], sys.argv[2]
folder = os.path.join(os.environ["XDG_RUNTIME_DIR"], "Corvane")
path = os.path.join(folder, "cvdesk.sock")
proc = subprocess.Popen([program])
deadline = time.monotonic() + 30
def send(code):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    s.settimeout(10)
    s.connect(path)
    s.send(struct.pack('<II520s', code, 0, "uninstall".encode('utf-16-le')))
    reply = s.recv(1024)
    s.close()
    return struct.unpack('<II520s', reply)[1]
while True:
    try:
        print("ping %d" % send(0x2000))
        break
    except OSError:
        if time.monotonic() > deadline or proc.poll() is not None:
            print("no socket")
            proc.kill()
            sys.exit(0)
        time.sleep(0.1)
lock = os.path.join(folder, "CorvaneMutex.lock")
print("flock %d" % subprocess.run(["flock", "-n", lock, "true"]).returncode)
if how == "close":
    print("close %d" % send(0x1000))
else:
    proc.send_signal(signal.SIGKILL)
try:
    print("exit %d" % proc.wait(timeout=30))
except subprocess.TimeoutExpired:
    proc.kill()
    print("exit hung")
)PY";

// Each test gets its own temporary home, configuration, data and runtime folders through the
// environment, which the Python script and the cvdesk it starts inherit. Both sides derive the
// lock and socket paths from XDG_RUNTIME_DIR, so one test's instance is not found by another test
// or by a cvdesk of the user running them.
class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *name : {"appdata", "config", "run", "work/sub"})
            fs::create_directories(dir_ / name);
        // The XDG rules want the runtime folder open to its owner only. Replacing the permissions
        // drops whatever group and other bits the umask left on the new folder.
        fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        Set("HOME", dir_.path());
        Set("APPDATA", dir_ / "appdata");
        Set("XDG_CONFIG_HOME", dir_ / "config");
        Set("XDG_DATA_HOME", dir_ / "data");
        Set("XDG_RUNTIME_DIR", dir_ / "run");
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // setenv copies the string, so a temporary path may be passed; the 1 overwrites what an
    // earlier test or the user's session had set.
    static void Set(const char *name, const fs::path &value) { ::setenv(name, value.c_str(), 1); }

    std::vector<std::string> Forward(std::vector<std::string> args) {
        args.insert(args.begin(), {CVDESK_PROGRAM, (dir_ / "work").string()});
        const auto result = cvtest::RunPython(kRunningStandIn, args);
        std::vector<std::string> lines;
        std::istringstream in(result.out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Code and text of a record line, without its time.
    static std::string Record(const std::string &line) { return line.substr(line.find(' ') + 1); }
    // For "3.05 4001 uninstall" this gives 3.05. Pass record lines only: "exit 0" has no number in
    // front and std::stod would throw.
    static double Seconds(const std::string &line) { return std::stod(line.substr(0, line.find(' '))); }

    cvtest::TempDir dir_{"cvdesk_instance"};
};

} // namespace

TEST_F(InstanceTest, SecondStartForwardsFilesWithBatchAroundMedia) {
    const std::string work = (dir_ / "work").string();
    const auto lines = Forward({"x.cvtv", "sub/a.jpg"});
    // Four records and the exit line. This must be an ASSERT, as the lines are indexed below.
    ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
    EXPECT_EQ(Record(lines[0]), "200 " + work + "/x.cvtv");
    EXPECT_EQ(Record(lines[1]), "4000 uninstall");
    EXPECT_EQ(Record(lines[2]), "200 " + work + "/sub/a.jpg");
    EXPECT_GE(Seconds(lines[2]) - Seconds(lines[1]), 3.0);
    EXPECT_EQ(Record(lines[3]), "4001 uninstall");
    EXPECT_EQ(lines[4], "exit 0");
}

// The upper-case B.CVTV checks that the extension is matched regardless of case. The closing 4001
// comes even though no 4000 opened a batch.
TEST_F(InstanceTest, SecondStartWithVocabulariesOnlyNeitherStartsABatchNorWaits) {
    const std::string work = (dir_ / "work").string();
    const auto lines = Forward({"a.cvtvq", "B.CVTV"});
    ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
    EXPECT_EQ(Record(lines[0]), "200 " + work + "/a.cvtvq");
    EXPECT_EQ(Record(lines[1]), "200 " + work + "/B.CVTV");
    EXPECT_EQ(Record(lines[2]), "4001 uninstall");
    // A batch would hold the next record back for its 3 s wait; anything shorter is no wait.
    EXPECT_LT(Seconds(lines[2]) - Seconds(lines[0]), 3.0);
    EXPECT_EQ(lines[3], "exit 0");
}

TEST_F(InstanceTest, SecondStartImportNothingAndTooLongPaths) {
    const std::string card = (dir_ / "card").string();
    const auto import = Forward({"-import", card, "x.jpg"});
    ASSERT_EQ(import.size(), 2u) << ::testing::PrintToString(import);
    EXPECT_EQ(Record(import[0]), "8000 " + card) << "the file list is ignored";
    EXPECT_EQ(import[1], "exit 0");

    // Without arguments nothing is sent, and the exit line stands alone.
    EXPECT_EQ(Forward({}), std::vector<std::string>{"exit 0"});

    // Sized so that folder, slash and name make 300 characters: a 60-character folder gets 239
    // n's, and 60 + 1 + 239 = 300, before the extension. The record's text field is 520 bytes,
    // which is 260 UTF-16 units, so the path cannot fit. The file need not exist.
    const std::string longName(300 - (dir_ / "work").string().size() - 1, 'n');
    const auto lines = Forward({longName + ".cvtv"});
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(Record(lines[0]), "4001 uninstall") << "the 300-character path is not sent";
}

TEST_F(InstanceTest, RunningInstanceAnswersHoldsTheLockAndRecordsItsExit) {
    // A user who has been through the set-up wizard before: a first start would show it, modal.
    const fs::path data = dir_ / "appdata" / "Corvane" / "Pixtrade";
    fs::create_directories(data);
    fs::copy_file(fs::path(CV_INSTALL_DIR) / "CvDesk.cvbd", data / "CvDesk.cvbd");
    ASSERT_TRUE(cvtest::WriteFile(data / "cvdesk.ini", "[Settings]\r\nRunWizard 0\r\n"));
    const fs::path hkcu = dir_ / "config" / "Corvane" / "HKCU.reg";
    auto out = cvtest::RunPython(kTalkToRunning, {CVDESK_PROGRAM, "close"}).out;
    // The 1 after ping and close is the reply field of the returned record, which was sent as 0.
    // flock -n exits with 1 when another process holds the lock.
    EXPECT_EQ(out, "ping 1\nflock 1\nclose 1\nexit 0\n");
    // The script has waited for the program to end, so the file is read in its final state.
    EXPECT_NE(cvtest::ReadFile(hkcu).find("\"LastAppState\"=dword:00001000"), std::string::npos);

    // The same folders are used again, so this start finds the state the closed run left behind.
    out = cvtest::RunPython(kTalkToRunning, {CVDESK_PROGRAM, "kill"}).out;
    // Python reports a death by signal as the negative signal number, and SIGKILL is 9.
    EXPECT_EQ(out, "ping 1\nflock 1\nexit -9\n");
    // SIGKILL cannot be handled, so nothing is written on the way out. The closed run left
    // 00001000 here; the 00000001 must therefore have been stored by this run while it was still
    // up.
    EXPECT_NE(cvtest::ReadFile(hkcu).find("\"LastAppState\"=dword:00000001"), std::string::npos);
}
