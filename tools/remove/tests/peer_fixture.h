// Stand-ins for the programs the uninstaller talks to: a Python listener on a program's socket that
// answers every record (reply word 1), notes its code in hex, one a line, and ends after a close record
// when asked to.
#pragma once

#include "product_fixture.h"

#include "cvplatform/ipc.h"
#include "cvplatform/process.h"

#include <chrono>
#include <memory>
#include <thread>

inline constexpr char kPeerScript[] = R"PY(
import os, socket, struct, sys
program, record, closes = sys.argv[1], sys.argv[2], sys.argv[3] == "closes"
folder = os.path.join(os.environ["XDG_RUNTIME_DIR"], "Corvane")
os.makedirs(folder, mode=0o700, exist_ok=True)
path = os.path.join(folder, program + ".sock")
server = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
server.bind(path + ".new")
server.listen(8)
os.rename(path + ".new", path)
while True:
    conn, _ = server.accept()
    code, reply, text = struct.unpack('<II520s', conn.recv(1024))
    with open(record, "a") as f:
        f.write("%x %s\n" % (code, text.decode('utf-16-le').split('\0')[0]))
    conn.send(struct.pack('<II520s', code, 1, text))
    conn.close()
    if closes and code == 0x1000:
        os.unlink(path)
        break
)PY";

class PeerFixture : public ProductFixture {
protected:
    // Starts a stand-in listening as `program`; once it answers, the records it gets go to Noted(program).
    void StartPeer(const std::string &program, bool closes) {
        cvtest::WriteFile(dir_ / "peer.py", kPeerScript);
        auto &peer = peers_.emplace_back(std::make_unique<cvplat::Process>());
        ASSERT_TRUE(
            peer->Spawn(cvplat::ResolveProgram("python3"),
                        {(dir_ / "peer.py").string(), program, Noted(program).string(), closes ? "closes" : "stays"}));
        for (int i = 0; i < 1200 && !std::filesystem::exists(cvplat::CopyDataSocketPath(program)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        ASSERT_TRUE(std::filesystem::exists(cvplat::CopyDataSocketPath(program)));
    }
    void TearDown() override {
        for (auto &peer : peers_)
            peer->Terminate();
        ProductFixture::TearDown();
    }
    std::filesystem::path Noted(const std::string &program) const { return dir_ / (program + ".noted"); }
    std::string NotedText(const std::string &program) const { return cvtest::ReadFile(Noted(program)); }

    std::vector<std::unique_ptr<cvplat::Process>> peers_;
};
