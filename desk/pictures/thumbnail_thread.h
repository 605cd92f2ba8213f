// The thumbnail thread: makes the 184 x 184 JPEG thumbnails of the catalogue's vault from thread messages,
// urgent ones first, and tells the thumbstrip list by a sent message that a thumbnail is ready.
#pragma once

#include "cvplatform/messages.h"
#include "cvplatform/worker_thread.h"
#include "cvplatformgui/drawing.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class CPicDataReader;
class CThumbsListCtrl;

// Thread messages: wParam a CThumbRequest payload (PostThreadPayload), which the thread owns from then on.
constexpr UINT WM_THUMB_REQUEST = WM_APP + 0xC;        // background; a reply follows
constexpr UINT WM_THUMB_REQUEST_URGENT = WM_APP + 0xD; // served before anything else; a reply follows
constexpr UINT WM_THUMB_PREPARE = WM_APP + 0xE;        // make and store only, no reply
// Drops queued requests: wParam 0 the urgent ones, else all.
constexpr UINT WM_THUMB_FLUSH = WM_APP + 0x13;
// Drops every queued request and ends the thread.
constexpr UINT WM_THUMB_QUIT = WM_APP + 0x2F;
// Sent to the list window: wParam the image number, lParam MAKELPARAM(width, height) of the picture upright.
constexpr UINT WM_THUMB_READY = WM_APP + 0xF;

// One file whose thumbnail is wanted.
class CThumbRequest {
public:
    CThumbRequest() = default;
    virtual ~CThumbRequest();
    CThumbRequest(const CThumbRequest &) = delete;
    CThumbRequest &operator=(const CThumbRequest &) = delete;

    // Replaces the path by a tagged copy.
    void SetPath(std::u16string_view path, const char *tag);

    char16_t *m_path = nullptr; // tagged, owned
    std::int32_t m_fileType = 0x10000;
    std::int32_t m_index = 0;
    std::int32_t m_imageId = -1;
    // Stored with a new thumbnail (the vault keeps 32 bits of it).
    std::int64_t m_stampTime = 0;
    // The file's modification time: a stored thumbnail at least as new is used as it is.
    std::int64_t m_fileTime = 0;
    std::int64_t m_orientation = 1;
    // Make a new thumbnail even when the vault holds a fresh one.
    std::int32_t m_force = 0;
};

class CThumbNailThread : public cvplat::WorkerThread {
public:
    static constexpr int kThumbSize = 184;
    static constexpr int kQuality = 80;
    static constexpr std::int32_t kVideo = 0x40000;

    explicit CThumbNailThread(CThumbsListCtrl *list);
    ~CThumbNailThread() override;

    // The image's thumbnail decoded from a copy of the vault's bytes, with the stored source size, stamp
    // (unsigned seconds) and thumbnail size; null when the vault has none or its bytes do not decode. Any
    // thread may call it.
    static std::unique_ptr<cvgui::Picture> GetCachedThumbnail(std::int32_t imageId, int *width, int *height,
                                                              std::uint64_t *stampTime, int *thumbWidth,
                                                              int *thumbHeight);
    // The source stretched to width x height (its aspect ratio is not kept), in 24-bit colour on white;
    // null for a null or empty source.
    static std::unique_ptr<cvgui::Picture> ScaleThumbnail(const cvgui::Picture *source, int width, int height);
    // Encodes the thumbnail as JPEG of quality 80 and stores it for the image with the source size and the
    // stamp. A thumbnail that does not encode stores nothing.
    static void StoreThumbnail(std::int32_t imageId, int width, int height, std::int64_t stampTime,
                               const cvgui::Picture &thumbnail);

    // The flush protocol of a poster: queued urgent requests are dropped unanswered; TRUE when the thread
    // confirmed it within the time-out.
    BOOL FlushUrgentRequests(DWORD timeoutMs);

    CThumbsListCtrl *m_list;
    cvplat::Event m_quitEvent;
    cvplat::Event m_quitDoneEvent;
    // Set by posters that flush (with WM_THUMB_FLUSH behind it); answered through m_flushDoneEvent.
    cvplat::Event m_flushEvent;
    cvplat::Event m_flushDoneEvent;
    // 1 above normal, -1 below normal.
    int m_priorityState = -1;
    // One reader for each decoding thread.
    std::vector<std::unique_ptr<CPicDataReader>> m_readers;

protected:
    BOOL InitInstance() override;
    int ExitInstance() override;
    BOOL PreTranslateMessage(MSG *msg) override;
    BOOL OnIdle(LONG count) override;
    void OnThreadMessage(const MSG &msg) override;

private:
    // On the thread: drops queued urgent requests (all: every request) unserved.
    void PurgeRequests(BOOL all);
    // A set flush event empties the urgent lane and is answered; TRUE when the message in hand went with it.
    BOOL ServeFlush(const MSG &inHand);
    void SetPriorityState(int state);
    struct TakenRequest;
    // Serves the request and the queued ones while there are any, each taken when a reader is free,
    // urgent first, then the strip's, then prepare-only ones: their pictures are decoded side by side,
    // stored and answered (prepare-only ones are not) one by one in the order they were taken.
    void OnThumbnailRequests(std::unique_ptr<CThumbRequest> first, UINT lane);
    // On a reader: the thumbnail of a taken request, or what tells that the vault's is fresh.
    void Make(TakenRequest &job, CPicDataReader &reader) const;
    // On the thread: stores what a reader made and answers the list (a current request not prepare-only).
    void Answer(const TakenRequest &job, bool current) const;
    // The picture of the request's file, scaled to a thumbnail and turned upright; w and h the picture's
    // size upright. Null when there is nothing to store. Any thread, each with its own reader.
    std::unique_ptr<cvgui::Picture> MakeThumbnail(const CThumbRequest &request, CPicDataReader &reader, bool mayUseAsIs,
                                                  int &w, int &h) const;
    void SendToList(UINT message, WPARAM wParam, LPARAM lParam) const;
    bool ListIsLoading() const;
};
