// The other process of the inter-program message and named-mutex tests.
//   send <program> <code> [text]      SendCopyData; prints "reply <word>" or "error <code>"
//   raw <socket> <size> <code>        a record of <size> bytes straight on the socket; prints "connected",
//                                     then "reply <word>" or "closed"
//   hold <name>                       takes the named mutex; prints "held" or "busy <code>", then waits
//   cycle <name> <count>              prints "ready", takes and releases the mutex <count> times, then
//                                     prints "failed <takes that did not succeed>"
#include "cvplatform/ipc.h"
#include "cvplatform/lasterror.h"
#include "cvplatform/named_mutex.h"
#include "cvplatform/utf.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Send(const char *program, const char *code, const char *text) {
    cvplat::CopyDataRecord record;
    record.code = static_cast<DWORD>(std::strtoul(code, nullptr, 0));
    if (text)
        cvplat::SetCopyDataText(record, cvplat::Utf8ToUtf16(text));
    if (!cvplat::SendCopyData(program, record, 5000)) {
        std::printf("error %u\n", static_cast<unsigned>(GetLastError()));
        return 1;
    }
    std::printf("reply %u\n", static_cast<unsigned>(record.reply));
    return 0;
}

int Raw(const char *path, const char *sizeText, const char *code) {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        std::printf("connect failed %d\n", errno);
        return 1;
    }
    std::printf("connected\n");
    std::fflush(stdout);
    std::vector<BYTE> bytes(std::strtoul(sizeText, nullptr, 0), 0);
    const auto value = static_cast<std::uint32_t>(std::strtoul(code, nullptr, 0));
    for (std::size_t i = 0; i < 4 && i < bytes.size(); ++i)
        bytes[i] = static_cast<BYTE>(value >> (8 * i));
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    timeval tv{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    BYTE reply[cvplat::kCopyDataSize];
    const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
    if (n == static_cast<ssize_t>(sizeof reply))
        std::printf("reply %u\n", static_cast<unsigned>(reply[4] | reply[5] << 8));
    else
        std::printf("closed\n");
    return 0;
}

int Hold(const char *name) {
    cvplat::NamedMutex mutex;
    const DWORD result = mutex.Create(cvplat::Utf8ToUtf16(name));
    if (result != ERROR_SUCCESS) {
        std::printf("busy %u\n", static_cast<unsigned>(result));
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

int Cycle(const char *name, const char *countText) {
    std::printf("ready\n");
    std::fflush(stdout);
    const long count = std::strtol(countText, nullptr, 10);
    long failed = 0;
    for (long i = 0; i < count; ++i) {
        cvplat::NamedMutex mutex;
        if (mutex.Create(cvplat::Utf8ToUtf16(name)) != ERROR_SUCCESS)
            ++failed;
        ::usleep(100);
    }
    std::printf("failed %ld\n", failed);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "send" && argc >= 4)
        return Send(argv[2], argv[3], argc > 4 ? argv[4] : nullptr);
    if (mode == "raw" && argc == 5)
        return Raw(argv[2], argv[3], argv[4]);
    if (mode == "hold" && argc == 3)
        return Hold(argv[2]);
    if (mode == "cycle" && argc == 4)
        return Cycle(argv[2], argv[3]);
    std::fprintf(stderr, "usage: ipc_peer send|raw|hold|cycle ...\n");
    return 2;
}
