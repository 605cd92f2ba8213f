// Inter-program messages: the 528-byte WM_COPYDATA record carried between the programs of one user over
// a Unix-domain packet socket per receiving program, <runtime folder>/<program>.sock.
//
// The receiver's listener takes every connection at once and hands each record to a window of its own as
// WM_COPYDATA (dwData 1, cbData 528), sent to that window's thread, which serves it from its queue (inside
// modal loops too), and returns the record to its own connection as the handler left it: the handler sets
// the reply word in place. Only peers of the same user, records of exactly 528 bytes and the known command
// codes get through; every other connection is closed without a reply and no handler runs.
#pragma once

#include "cvplatform/messages.h"
#include "cvplatform/sync.h"
#include "cvplatform/types.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <thread>

namespace cvplat {

struct CopyDataRecord {
    DWORD code = 0;
    DWORD reply = 0;
    WCHAR text[260] = {};
};
static_assert(sizeof(CopyDataRecord) == 528);

constexpr DWORD kCopyDataKind = 1; // COPYDATASTRUCT::dwData
constexpr std::size_t kCopyDataSize = 528;
constexpr std::size_t kCopyDataTextChars = 260;

// Command codes.
constexpr DWORD kCopyDataOpenPath = 0x0200;
constexpr DWORD kCopyDataChangeLogReady = 0x0400;
constexpr DWORD kCopyDataReloadFolders = 0x0800; // CvWatch reloads its monitored-folder list
constexpr DWORD kCopyDataClose = 0x1000;
constexpr DWORD kCopyDataPing = 0x2000;
constexpr DWORD kCopyDataBatchStart = 0x4000;
constexpr DWORD kCopyDataBatchEnd = 0x4001;
constexpr DWORD kCopyDataImport = 0x8000;

bool IsKnownCopyDataCode(DWORD code);

// Copies `text` into the record with its terminating NUL; a text of 260 characters or more does not fit:
// the record's text is then left empty and the result is false.
bool SetCopyDataText(CopyDataRecord &record, std::u16string_view text);

// The little-endian wire form, and back. Decoding accepts exactly 528 bytes and cuts the text at its
// 260th unit whatever the sender put there.
std::array<BYTE, kCopyDataSize> EncodeCopyData(const CopyDataRecord &record);
bool DecodeCopyData(std::span<const BYTE> bytes, CopyDataRecord &record);

// The socket path of `program` (a safe runtime name such as "cvdesk"); empty when the name or the
// runtime folder is refused.
std::filesystem::path CopyDataSocketPath(std::string_view program);

// Sends `record` to `program` and waits at most `timeoutMs` for its reply, which replaces `record`'s reply
// word. FALSE, with the last error, when nobody listens (ERROR_FILE_NOT_FOUND), the peer is another user
// (ERROR_ACCESS_DENIED), the time runs out (ERROR_TIMEOUT) or the record is refused (ERROR_INVALID_PARAMETER).
// A set `stop` ends the wait for the reply within a tenth of a second (ERROR_CANCELLED).
BOOL SendCopyData(std::string_view program, CopyDataRecord &record, DWORD timeoutMs,
                  const std::atomic<bool> *stop = nullptr);

// The cross-process "CvWatch" event: asks CvWatch to reload its monitored-folder list.
BOOL SetCvWatchReloadEvent(DWORD timeoutMs, const std::atomic<bool> *stop = nullptr);

class CopyDataServer {
public:
    CopyDataServer() = default;
    ~CopyDataServer() { Stop(); }
    CopyDataServer(const CopyDataServer &) = delete;
    CopyDataServer &operator=(const CopyDataServer &) = delete;

    // Listens as `program` and delivers records to `target` (a window of the thread that serves them),
    // waiting at most `deliveryTimeoutMs` for that thread to take each one. A socket file left by a crashed
    // listener is replaced; a live one gives ERROR_ALREADY_EXISTS.
    DWORD Start(std::string_view program, HWND target, DWORD deliveryTimeoutMs = 60000);
    void Stop();
    const std::filesystem::path &SocketPath() const { return path_; }

private:
    // Connections served at once; more wait in the socket's backlog.
    static constexpr std::size_t kMaxConnections = 32;

    void Listen();
    void Serve(int connection);

    std::filesystem::path path_;
    HWND target_ = nullptr;
    DWORD deliveryTimeoutMs_ = 0;
    int listenFd_ = -1;
    int stopFd_ = -1;
    int doneFd_ = -1; // a connection's thread has ended
    Event finished_{true, false};
    std::thread thread_;
};

} // namespace cvplat
