// Inter-program records over Unix-domain packet sockets.
#include "cvplatform/ipc.h"

#include "cvplatform/fd_io.h"
#include "cvplatform/lasterror.h"
#include "cvplatform/runtime_folder.h"
#include "cvplatform/sync.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <system_error>

namespace cvplat {
namespace {

// Checked little-endian reads over received bytes.
class ByteReader {
public:
    // Keeps only a view, so the bytes must outlive the reader.
    explicit ByteReader(std::span<const BYTE> bytes) : bytes_(bytes) {}
    std::size_t Remaining() const { return bytes_.size() - pos_; }
    // A read that fails leaves the position where it was. The bytes 34 12 give 0x1234.
    bool ReadU16(std::uint16_t &out) {
        if (Remaining() < 2)
            return false;
        out = static_cast<std::uint16_t>(bytes_[pos_] | bytes_[pos_ + 1] << 8);
        pos_ += 2;
        return true;
    }
    bool ReadU32(std::uint32_t &out) {
        std::uint16_t lo, hi;
        // All four bytes are asked for up front, so a short input does not lose its first half to
        // ReadU16.
        if (Remaining() < 4 || !ReadU16(lo) || !ReadU16(hi))
            return false;
        out = static_cast<std::uint32_t>(lo) | static_cast<std::uint32_t>(hi) << 16;
        return true;
    }

private:
    std::span<const BYTE> bytes_;
    std::size_t pos_ = 0;
};

// Writes the lowest byte first whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
void PutU32(BYTE *out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<BYTE>(v >> (8 * i));
}

bool FillAddress(const std::filesystem::path &path, sockaddr_un &addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string &text = path.native();
    // A path that does not fit with its terminator is refused; cut short, it would name a
    // different socket.
    if (text.empty() || text.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    return true;
}

void SetTimeouts(int fd, std::chrono::milliseconds timeout) {
    // A zero time-out would mean none at all.
    if (timeout < std::chrono::milliseconds(1))
        timeout = std::chrono::milliseconds(1);
    // Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 µs.
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000 * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The kernel supplies these credentials, so the peer cannot state a user id of its choice.
bool PeerIsSameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred && cred.uid == ::getuid();
}

// One packet; its real length (longer packets are cut to the buffer but report their size), or -1.
ssize_t ReceivePacket(int fd, std::span<BYTE> buffer) {
    ssize_t n;
    do {
        n = ::recv(fd, buffer.data(), buffer.size(), MSG_TRUNC);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool SendPacket(int fd, std::span<const BYTE> bytes) {
    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a peer that has gone into an EPIPE error; otherwise SIGPIPE would by
        // default end the program.
        n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(bytes.size());
}

// Sets and returns the same code. A socket time-out shows up as EAGAIN or EINPROGRESS, and both a
// missing socket file and one without a listener mean that the program is not running.
DWORD FailFromErrno(int err) {
    if (err == EAGAIN || err == EWOULDBLOCK || err == EINPROGRESS || err == ETIMEDOUT) {
        SetLastError(ERROR_TIMEOUT);
        return ERROR_TIMEOUT;
    }
    if (err == ECONNREFUSED || err == ENOENT) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return ERROR_FILE_NOT_FOUND;
    }
    return SetLastErrorFromErrno(err);
}

} // namespace

// Asked at both ends: SendCopyData does not send an unknown code and Serve does not deliver one. A
// new code must be added here to get through.
bool IsKnownCopyDataCode(DWORD code) {
    switch (code) {
    case kCopyDataOpenPath:
    case kCopyDataChangeLogReady:
    case kCopyDataReloadFolders:
    case kCopyDataClose:
    case kCopyDataPing:
    case kCopyDataBatchStart:
    case kCopyDataBatchEnd:
    case kCopyDataImport:
        return true;
    default:
        return false;
    }
}

bool SetCopyDataText(CopyDataRecord &record, std::u16string_view text) {
    // The whole field is cleared first, so no rest of an older text is sent along. A text that is
    // too long leaves it empty.
    std::fill(std::begin(record.text), std::end(record.text), u'\0');
    if (text.size() >= kCopyDataTextChars)
        return false;
    std::copy(text.begin(), text.end(), record.text);
    return true;
}

// The layout is code at byte 0, reply at 4 and the text from 8, two bytes a unit with the low one
// first. Unit 3 therefore sits at bytes 14 and 15. DecodeCopyData reads in the same order, so the
// two must change together.
std::array<BYTE, kCopyDataSize> EncodeCopyData(const CopyDataRecord &record) {
    std::array<BYTE, kCopyDataSize> out{};
    PutU32(out.data(), record.code);
    PutU32(out.data() + 4, record.reply);
    for (std::size_t i = 0; i < kCopyDataTextChars; ++i) {
        out[8 + 2 * i] = static_cast<BYTE>(record.text[i]);
        out[9 + 2 * i] = static_cast<BYTE>(record.text[i] >> 8);
    }
    return out;
}

bool DecodeCopyData(std::span<const BYTE> bytes, CopyDataRecord &record) {
    if (bytes.size() != kCopyDataSize)
        return false;
    ByteReader reader(bytes);
    // Filled apart from the caller's record, which stays untouched if decoding fails.
    CopyDataRecord decoded;
    if (!reader.ReadU32(decoded.code) || !reader.ReadU32(decoded.reply))
        return false;
    for (auto &unit : decoded.text) {
        std::uint16_t v;
        if (!reader.ReadU16(v))
            return false;
        unit = static_cast<WCHAR>(v);
    }
    // The sender's text may lack a terminator, so the last unit is forced to zero before anyone
    // reads it as a string.
    decoded.text[kCopyDataTextChars - 1] = u'\0';
    record = decoded;
    return true;
}

// Sender and server both take the path from here, which is how they meet. The name is checked
// first because it becomes part of a path.
std::filesystem::path CopyDataSocketPath(std::string_view program) {
    if (!IsSafeRuntimeName(program)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    auto folder = RuntimeFolder();
    if (folder.empty())
        return {};
    return folder / (std::string(program) + ".sock");
}

// Sends one record over a connection of its own and waits for the one reply. Only on TRUE is
// record.reply updated; otherwise the record is unchanged and the last error tells why.
BOOL SendCopyData(std::string_view program, CopyDataRecord &record, DWORD timeoutMs, const std::atomic<bool> *stop) {
    if (!IsKnownCopyDataCode(record.code)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto path = CopyDataSocketPath(program);
    sockaddr_un addr;
    if (path.empty() || !FillAddress(path, addr)) {
        // An empty path keeps the last error as CopyDataSocketPath left it; only a path too long
        // for the address gets one here.
        if (!path.empty())
            SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    using Clock = std::chrono::steady_clock;
    // One deadline covers connecting, sending and waiting, so each step gets only what the earlier
    // ones left. A steady clock ignores changes of the system time.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto remaining = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()); };

    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd.IsOpen()) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    // On Linux the send time-out also limits connect, which could otherwise wait on a full
    // backlog.
    SetTimeouts(fd.Get(), remaining());
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
        FailFromErrno(errno);
        return FALSE;
    }
    // Checked before the record is sent, so its text does not reach a program of another user.
    if (!PeerIsSameUser(fd.Get())) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const auto bytes = EncodeCopyData(record);
    if (!SendPacket(fd.Get(), bytes)) {
        FailFromErrno(errno);
        return FALSE;
    }
    // The reply is awaited in short slices, so that a caller asked to stop is not held for the whole time.
    for (;;) {
        if (stop && stop->load()) {
            SetLastError(ERROR_CANCELLED);
            return FALSE;
        }
        const auto left = remaining();
        if (left.count() <= 0) {
            SetLastError(ERROR_TIMEOUT);
            return FALSE;
        }
        pollfd ready{fd.Get(), POLLIN, 0};
        // With 250 ms left this waits at most 100 ms, then looks at stop and the deadline again.
        // An interrupted wait just goes round the loop.
        const int polled = ::poll(&ready, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 100)));
        if (polled < 0 && errno != EINTR) {
            FailFromErrno(errno);
            return FALSE;
        }
        if (polled > 0)
            break;
    }
    SetTimeouts(fd.Get(), remaining());
    // The buffer is larger than a record and the packet's real length is reported, so one that is
    // too long fails the exact size test below instead of passing as a record.
    std::array<BYTE, kCopyDataSize + 16> reply{};
    const ssize_t n = ReceivePacket(fd.Get(), reply);
    if (n < 0) {
        FailFromErrno(errno);
        return FALSE;
    }
    CopyDataRecord answered;
    if (n != static_cast<ssize_t>(kCopyDataSize) ||
        !DecodeCopyData(std::span<const BYTE>(reply.data(), kCopyDataSize), answered)) {
        SetLastError(ERROR_INVALID_PARAMETER); // closed without a reply: the receiver refused the record
        return FALSE;
    }
    // Only the reply is taken over; code and text stay as the caller set them.
    record.reply = answered.reply;
    return TRUE;
}

// The reply value is dropped: TRUE says that the record was delivered and answered, not what the
// answer was.
BOOL SetCvWatchReloadEvent(DWORD timeoutMs, const std::atomic<bool> *stop) {
    CopyDataRecord record;
    record.code = kCopyDataReloadFolders;
    return SendCopyData("cvwatch", record, timeoutMs, stop);
}

// Descriptors are held in locals and move into the members only when all of them exist, so an
// error return leaves the server stopped and ready for another Start.
DWORD CopyDataServer::Start(std::string_view program, HWND target, DWORD deliveryTimeoutMs) {
    if (thread_.joinable()) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return ERROR_ALREADY_EXISTS;
    }
    if (!IsWindow(target)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return ERROR_INVALID_WINDOW_HANDLE;
    }
    const auto path = CopyDataSocketPath(program);
    if (path.empty())
        return GetLastError();
    sockaddr_un addr;
    if (!FillAddress(path, addr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR_INVALID_PARAMETER;
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd.IsOpen())
        return SetLastErrorFromErrno(errno);
    auto fail = [](DWORD code) {
        SetLastError(code);
        return code;
    };
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
        if (errno != EADDRINUSE)
            return fail(ErrnoToWin32(errno));
        // Left by a listener that crashed, or still served by a live one?
        struct stat st;
        // Only a socket may be cleared away. Another kind of file under this name, a symbolic link
        // included, is left alone and reported.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
            return fail(ERROR_ALREADY_EXISTS);
        UniqueFd probe(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        if (!probe.IsOpen())
            return fail(ErrnoToWin32(errno));
        // Only a refused connection shows that nobody listens. Success means a live server, and
        // other errors count as one too, so its socket is not removed.
        if (::connect(probe.Get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0 ||
            errno != ECONNREFUSED)
            return fail(ERROR_ALREADY_EXISTS);
        ::unlink(path.c_str());
        if (::bind(fd.Get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0)
            return fail(ErrnoToWin32(errno));
    }
    // The mode is narrowed before listen, so no one can connect while the wider mode from bind is
    // still in place.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd.Get(), 16) != 0) {
        // Read before unlink, which may change errno.
        const DWORD code = ErrnoToWin32(errno);
        ::unlink(path.c_str());
        return fail(code);
    }
    // stopFd wakes the listener and the waiting connection threads; doneFd tells the listener that
    // a connection thread is finished.
    UniqueFd stopFd(::eventfd(0, EFD_CLOEXEC)), doneFd(::eventfd(0, EFD_CLOEXEC));
    if (!stopFd.IsOpen() || !doneFd.IsOpen()) {
        const DWORD code = ErrnoToWin32(errno);
        ::unlink(path.c_str());
        return fail(code);
    }
    path_ = path;
    target_ = target;
    deliveryTimeoutMs_ = deliveryTimeoutMs;
    listenFd_ = fd.Release();
    stopFd_ = stopFd.Release();
    doneFd_ = doneFd.Release();
    // Cleared before the thread starts, so that a signal from an earlier run cannot make Stop
    // think this one has ended.
    finished_.Reset();
    thread_ = std::thread([this] {
        Listen();
        finished_.Set();
    });
    SetLastError(ERROR_SUCCESS);
    return ERROR_SUCCESS;
}

void CopyDataServer::Stop() {
    if (!thread_.joinable())
        return;
    const std::uint64_t one = 1;
    // Nobody reads this counter back, so it stays readable and each thread that polls it sees the
    // stop, however late it looks.
    [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof one);
    // The connections may be delivering records to this very thread: serve them while waiting.
    Event *finished = &finished_;
    WaitAnyPumping(std::span<Event *const>(&finished, 1), INFINITE);
    // The descriptors are closed only after the join, since the listener and its connection
    // threads use them until then. The event was set as the thread's last act, so the join hardly
    // waits.
    thread_.join();
    ::close(listenFd_);
    ::close(stopFd_);
    ::close(doneFd_);
    listenFd_ = stopFd_ = doneFd_ = -1;
    ::unlink(path_.c_str());
    path_.clear();
}

void CopyDataServer::Listen() {
    // Each connection is served on a thread of its own: a record whose handler runs a modal loop (the
    // import question) holds up neither the other programs' records nor their replies.
    struct Connection {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    // A list, because each thread keeps a reference to its element, and list elements stay in
    // place as others come and go.
    std::list<Connection> connections;
    for (;;) {
        // At the limit the listening socket is replaced by -1, which poll ignores. New connections
        // then wait in the backlog until a finished thread makes room.
        const bool room = connections.size() < kMaxConnections;
        pollfd fds[3] = {{stopFd_, POLLIN, 0}, {doneFd_, POLLIN, 0}, {room ? listenFd_ : -1, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN) {
            std::uint64_t count;
            // One read sets the counter to zero however many threads have reported, so the whole
            // list is searched for finished ones.
            [[maybe_unused]] ssize_t n = ::read(doneFd_, &count, sizeof count);
            connections.remove_if([](Connection &c) {
                if (!c.done.load())
                    return false;
                c.thread.join();
                return true;
            });
        }
        if (!(fds[2].revents & POLLIN))
            continue;
        UniqueFd connection(::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC));
        // A connection from another user is closed unanswered when the UniqueFd goes out of scope.
        if (!connection.IsOpen() || !PeerIsSameUser(connection.Get()))
            continue;
        Connection &c = connections.emplace_back();
        try {
            c.thread = std::thread([this, &c, fd = connection.Get()] {
                Serve(fd);
                ::close(fd);
                // Set before the wake-up is written. The other way round, the listener could wake,
                // find nothing finished and leave this entry until some later event.
                c.done = true;
                const std::uint64_t one = 1;
                [[maybe_unused]] ssize_t n = ::write(doneFd_, &one, sizeof one);
            });
            // The thread owns the descriptor only once it has been created. If creation throws,
            // this line is skipped and the UniqueFd closes it.
            connection.Release();
        } catch (const std::system_error &) {
            connections.pop_back(); // no thread to spare: the connection is closed unanswered
        }
    }
    // The threads use this object and the list's elements, so all must have ended before the
    // function returns.
    for (Connection &c : connections)
        c.thread.join();
}

// Serves one record. Whatever is refused just returns without a reply; the calling thread then
// closes the connection, and the sender takes that as a refusal.
void CopyDataServer::Serve(int connection) {
    // The record comes at once or not at all; a stopping listener ends the wait.
    pollfd fds[2] = {{connection, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    int ready;
    do {
        ready = ::poll(fds, 2, 2000);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0 || fds[1].revents || !(fds[0].revents & POLLIN))
        return;
    std::array<BYTE, kCopyDataSize + 16> buffer{};
    const ssize_t n = ReceivePacket(connection, buffer);
    CopyDataRecord record;
    if (n != static_cast<ssize_t>(kCopyDataSize) ||
        !DecodeCopyData(std::span<const BYTE>(buffer.data(), kCopyDataSize), record) ||
        !IsKnownCopyDataCode(record.code))
        return;
    // Holds the address of the local record, which is encoded again for the answer, so a reply the
    // handler writes into it travels back to the sender.
    COPYDATASTRUCT cds{kCopyDataKind, static_cast<DWORD>(kCopyDataSize), &record};
    DWORD_PTR result = 0;
    // Zero means the window did not handle the message in time or could not be reached, so no
    // reply is sent that would look like success.
    if (!SendMessageTimeoutW(target_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, deliveryTimeoutMs_,
                             &result))
        return;
    SetTimeouts(connection, std::chrono::milliseconds(2000));
    SendPacket(connection, EncodeCopyData(record));
}

} // namespace cvplat
