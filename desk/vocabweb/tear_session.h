// The update check's download session: one HTTPS GET of a page into a growing tagged buffer of the
// caller's, following at most one redirect.
#pragma once

#include "cvplatform/types.h"

#include <stop_token>
#include <string>

class CTearSession {
public:
    enum : DWORD {
        TEAR_OK = 0,
        TEAR_NOT_HTTP = 1,          // not an https address, or the server's password request was not answered
        TEAR_FAILED = 2,            // the transfer failed, a redirect could not be followed, or the status was not 200
        TEAR_NEEDS_CREDENTIALS = 3, // a worker thread's session met a password request it cannot ask about
    };

    // Makes this a session of a worker thread: a password request ends the fetch with
    // TEAR_NEEDS_CREDENTIALS, since only the GUI thread may ask the user, and a stop request on `stop` ends
    // a running transfer at its next progress report.
    void RunOnWorkerThread(std::stop_token stop);

    // Fetches `url` into the caller's buffer: *buffer a tagged block ("nrs2", freed by the caller with
    // CvMarkup_Free) holding the body and a zero byte, *length the body's bytes, *capacity the block's size;
    // the caller starts with null, 0 and 0. Only a final status of 200 gives a body; an empty body leaves the
    // buffer as it was. What arrived before a failure stays in the buffer. The access type and the request
    // flags of the caller are taken as they are: the transfer always goes direct and is never cached.
    DWORD GetUrl(LPCWSTR url, DWORD accessType, DWORD flags, char **buffer, DWORD *length, DWORD *capacity);

private:
    bool m_bAskForCredentials = true;
    std::stop_token m_stop;
    // Asks the user once for what the server's password request wants; false when declined.
    static bool AskForCredentials(const std::string &url, std::string &user, std::string &password);
};
