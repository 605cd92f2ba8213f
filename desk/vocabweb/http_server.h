// The request-to-response half of a small HTTP/1.0 server for a document folder. Nothing in the program
// listens for it; whoever gives it a transport binds 127.0.0.1 only, feeds the text received so far to
// IsRequestComplete and the whole request to ParseRequest.
#pragma once

#include "shell/clog.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// A server base: connection bookkeeping, two hooks and the request operations of a protocol.
class CGenericServer : public CLog {
public:
    CGenericServer() = default;
    ~CGenericServer() override = default;

    virtual int32_t OnConnection(int32_t, int32_t) { return 0; }
    virtual int32_t OnDisconnection(int32_t) { return 0; }
    virtual BOOL IsRequestComplete(std::string request) = 0;
    virtual BOOL ParseRequest(std::string request, std::string &response, BOOL *pKeepAlive) = 0;

protected:
    std::map<int32_t, std::string> m_mapRequests;
    std::map<int32_t, int32_t> m_mapConnections;
    int32_t m_nConnections = 0;
};

class CHTTPServer : public CGenericServer {
public:
    // A request longer than this is refused: a transport stops reading there.
    static constexpr std::size_t kMaxRequestSize = 16384;

    CHTTPServer();

    // TRUE when the text ends with an empty line.
    BOOL IsRequestComplete(std::string request) override;
    // Builds the whole response for one request. FALSE, with one log line and the response untouched, for a
    // malformed request line or a request longer than kMaxRequestSize. Sets *pKeepAlive when the request asks
    // for it; a 404 clears it.
    BOOL ParseRequest(std::string request, std::string &response, BOOL *pKeepAlive) override;

    std::string m_strDocRoot;
    std::string m_strDefaultPage;
    std::map<std::string, std::string> m_mapContentTypes;
};
