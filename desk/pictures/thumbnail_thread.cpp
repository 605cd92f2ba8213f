// The thumbnail thread: requests in two lanes, thumbnails made from the file or taken from the vault.
#include "pictures/thumbnail_thread.h"

#include "cvmarkup/memory.h"
#include "cvstore/vaults.h"
#include "pictures/pic_data_reader.h"
#include "pictures/thumbs_list_ctrl.h"

#include <QPainter>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

CThumbRequest::~CThumbRequest() {
    void *path = m_path;
    CvMarkup_Free(&path);
}

void CThumbRequest::SetPath(std::u16string_view path, const char *tag) {
    void *old = m_path;
    CvMarkup_Free(&old);
    m_path = static_cast<char16_t *>(CvMarkup_CallocN(path.size() + 1, sizeof(char16_t), tag));
    std::memcpy(m_path, path.data(), path.size() * sizeof(char16_t));
}

CThumbNailThread::CThumbNailThread(CThumbsListCtrl *list) : m_list(list) {}

CThumbNailThread::~CThumbNailThread() {
    Stop();
}

BOOL CThumbNailThread::InitInstance() {
    // Decoding is most of a thumbnail's time, and every core can decode a picture of its own.
    const unsigned readers = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    for (unsigned i = 0; i < readers; ++i) {
        m_readers.push_back(std::make_unique<CPicDataReader>());
        m_readers.back()->SetDecodeSize(kThumbSize, kThumbSize);
    }
    m_priorityState = -1;
    SetThreadPriority(THREAD_PRIORITY_BELOW_NORMAL);
    return TRUE;
}

int CThumbNailThread::ExitInstance() {
    m_readers.clear();
    return WorkerThread::ExitInstance();
}

// --- Lanes -----------------------------------------------------------------------------------------------

void CThumbNailThread::PurgeRequests(BOOL all) {
    cvplat::PurgePostedMessages(all ? WM_THUMB_REQUEST : WM_THUMB_REQUEST_URGENT,
                                all ? WM_THUMB_PREPARE : WM_THUMB_REQUEST_URGENT);
}

BOOL CThumbNailThread::ServeFlush(const MSG &inHand) {
    if (m_flushEvent.Wait(0) != WAIT_OBJECT_0)
        return FALSE;
    PurgeRequests(inHand.message == WM_THUMB_FLUSH && inHand.wParam != 0);
    m_flushDoneEvent.Set();
    // An urgent request in hand was queued before the flush and goes with the others; a background or
    // prepare-only one is kept, as the lanes it came from are.
    return inHand.message == WM_THUMB_REQUEST_URGENT || inHand.message == WM_THUMB_FLUSH;
}

void CThumbNailThread::SetPriorityState(int state) {
    if (m_priorityState == state)
        return;
    m_priorityState = state;
    // An unprivileged process cannot raise a thread above the normal level again; it keeps its level then.
    SetThreadPriority(state == 1 ? THREAD_PRIORITY_ABOVE_NORMAL : THREAD_PRIORITY_BELOW_NORMAL);
}

BOOL CThumbNailThread::PreTranslateMessage(MSG *msg) {
    if (m_quitEvent.Wait(0) == WAIT_OBJECT_0) {
        PurgeRequests(TRUE);
        PostQuitMessage(0);
        m_quitDoneEvent.Set();
        return TRUE;
    }
    if (ServeFlush(*msg))
        return TRUE;
    MSG urgent;
    while (PeekMessageW(&urgent, nullptr, WM_THUMB_REQUEST_URGENT, WM_THUMB_REQUEST_URGENT,
                        PM_REMOVE | PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE)) {
        auto request = cvplat::TakePayload<CThumbRequest>(urgent.wParam);
        if (ServeFlush(*msg))
            return TRUE;
        SetPriorityState(1);
        OnThumbnailRequests(std::move(request), WM_THUMB_REQUEST_URGENT);
        if (ServeFlush(*msg))
            return TRUE;
    }
    if (msg->message == WM_THUMB_REQUEST_URGENT)
        SetPriorityState(1);
    else if (msg->message == WM_THUMB_REQUEST || msg->message == WM_THUMB_PREPARE)
        SetPriorityState(-1);
    return FALSE;
}

BOOL CThumbNailThread::OnIdle(LONG count) {
    if (m_quitEvent.Wait(0) == WAIT_OBJECT_0) {
        m_quitDoneEvent.Set();
        PostQuitMessage(0);
    }
    if (m_flushEvent.Wait(0) == WAIT_OBJECT_0) {
        PurgeRequests(FALSE);
        m_flushDoneEvent.Set();
    }
    return WorkerThread::OnIdle(count);
}

void CThumbNailThread::OnThreadMessage(const MSG &msg) {
    switch (msg.message) {
    case WM_THUMB_REQUEST:
    case WM_THUMB_REQUEST_URGENT:
        OnThumbnailRequests(cvplat::TakePayload<CThumbRequest>(msg.wParam), msg.message);
        break;
    case WM_THUMB_PREPARE:
        OnThumbnailRequests(cvplat::TakePayload<CThumbRequest>(msg.wParam), msg.message);
        break;
    case WM_THUMB_FLUSH:
        PurgeRequests(msg.wParam != 0);
        break;
    case WM_THUMB_QUIT:
        PurgeRequests(TRUE);
        PostQuitMessage(0);
        break;
    default:
        break;
    }
}

BOOL CThumbNailThread::FlushUrgentRequests(DWORD timeoutMs) {
    m_flushEvent.Set();
    if (!PostThreadMessage(WM_THUMB_FLUSH, 0, 0))
        return FALSE;
    return m_flushDoneEvent.Wait(timeoutMs) == WAIT_OBJECT_0 ? TRUE : FALSE;
}

// --- Serving a request -----------------------------------------------------------------------------------

bool CThumbNailThread::ListIsLoading() const {
    return m_list && m_list->m_loading.load() != 0;
}

void CThumbNailThread::SendToList(UINT message, WPARAM wParam, LPARAM lParam) const {
    if (HWND wnd = m_list ? m_list->m_hListWnd.load() : nullptr)
        SendMessageW(wnd, message, wParam, lParam);
}

// One request in the thread's hands, the lane it came by and what a reader made of it.
struct CThumbNailThread::TakenRequest {
    std::unique_ptr<CThumbRequest> request;
    UINT lane = 0;
    bool fresh = false;
    int w = 0, h = 0;
    std::unique_ptr<cvgui::Picture> thumbnail;
    // Set by the reader under the run's lock once the fields above are final.
    bool done = false;
};

namespace {

// Past this many taken requests waiting for their answer behind a slow one, no more are taken.
constexpr std::size_t kWaitingAnswersPerReader = 4;

// The calling thread's nice value set to the wanted one, as far as the system lets it.
void FollowNice(int wanted, int &current) {
    if (wanted == current)
        return;
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), wanted) == 0)
        current = wanted;
}

} // namespace

void CThumbNailThread::OnThumbnailRequests(std::unique_ptr<CThumbRequest> first, UINT lane) {
    if (m_readers.empty())
        return;
    // A prepare-only request fills the vault for a list that may not exist yet: it is neither checked
    // against the list nor answered.
    const auto current = [&](const TakenRequest &taken) {
        return taken.lane == WM_THUMB_PREPARE || (m_list && taken.request->m_index < m_list->m_itemCount.load());
    };

    // The requests taken, in the order they are answered; a reader takes the next one not yet started.
    std::deque<std::unique_ptr<TakenRequest>> taken;
    std::deque<TakenRequest *> unstarted;
    // Taken and not yet made; the readers count down, under the lock.
    std::size_t running = 0;
    std::size_t made = 0;
    bool closing = false;
    std::mutex mutex;
    std::condition_variable work, finished;
    // The readers follow this thread's priority, which an urgent request raises.
    std::atomic<int> nice{::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()))};
    const auto read = [&](CPicDataReader &reader) {
        int ownNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        for (;;) {
            TakenRequest *job = nullptr;
            {
                std::unique_lock lock(mutex);
                work.wait(lock, [&] { return closing || !unstarted.empty(); });
                if (unstarted.empty())
                    return;
                job = unstarted.front();
                unstarted.pop_front();
            }
            FollowNice(nice.load(), ownNice);
            Make(*job, reader);
            {
                std::lock_guard lock(mutex);
                job->done = true;
                --running;
                ++made;
            }
            finished.notify_one();
        }
    };
    std::vector<std::jthread> readers;
    const auto take = [&](std::unique_ptr<CThumbRequest> request, UINT from) {
        auto job = std::make_unique<TakenRequest>();
        job->request = std::move(request);
        job->lane = from;
        if (!job->request || !job->request->m_path || !current(*job))
            return;
        std::size_t busy = 0;
        {
            std::lock_guard lock(mutex);
            unstarted.push_back(job.get());
            busy = ++running;
        }
        taken.push_back(std::move(job));
        if (readers.size() < m_readers.size() && readers.size() < busy)
            readers.emplace_back([&, r = readers.size()] { read(*m_readers[r]); });
        else
            work.notify_one();
    };
    // Idle readers take the next queued requests, those the strip waits for before those that only fill
    // the vault: a folder scan queues a prepare-only request for each of its files, and the strip's
    // first screenful is not to wait behind all of them. A prepare-only request in hand waits too.
    std::unique_ptr<CThumbRequest> waiting;
    if (lane == WM_THUMB_PREPARE)
        waiting = std::move(first);
    else
        take(std::move(first), lane);
    bool quitting = false;
    const auto idle = [&] {
        std::lock_guard lock(mutex);
        return running < m_readers.size() && taken.size() < kWaitingAnswersPerReader * m_readers.size();
    };
    const auto takeQueued = [&] {
        for (const UINT next : {WM_THUMB_REQUEST_URGENT, WM_THUMB_REQUEST, WM_THUMB_PREPARE}) {
            MSG queued;
            while (idle() &&
                   PeekMessageW(&queued, nullptr, next, next, PM_REMOVE | PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE))
                take(cvplat::TakePayload<CThumbRequest>(queued.wParam), next);
        }
        if (waiting && idle())
            take(std::move(waiting), WM_THUMB_PREPARE);
        // An urgent request unanswered keeps the thread and its readers raised.
        const bool urgent = std::any_of(taken.begin(), taken.end(), [](const std::unique_ptr<TakenRequest> &job) {
            return job->lane == WM_THUMB_REQUEST_URGENT;
        });
        SetPriorityState(urgent ? 1 : -1);
        nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    };
    takeQueued();
    if (waiting)
        cvplat::PostThreadPayload(ThreadId(), WM_THUMB_PREPARE, std::move(waiting));
    if (!taken.empty() && !ListIsLoading())
        SendToList(WM_SETREDRAW, TRUE, 0);

    // Each pass waits for a reader to finish, answers what is done at the front in the order taken, then
    // fills the readers that came free: no reader waits for the slowest picture of a batch, and a request
    // queued meanwhile is taken only when a reader is free, so that a flush still drops all that no reader
    // has begun.
    std::size_t seen = 0;
    while (!taken.empty()) {
        {
            std::unique_lock lock(mutex);
            finished.wait(lock, [&] { return made != seen; });
            seen = made;
        }
        while (!taken.empty()) {
            {
                std::lock_guard lock(mutex);
                if (!taken.front()->done)
                    break;
            }
            const std::unique_ptr<TakenRequest> job = std::move(taken.front());
            taken.pop_front();
            Answer(*job, current(*job));
        }
        if (!quitting && m_quitEvent.Wait(0) == WAIT_OBJECT_0)
            quitting = true;
        if (m_flushEvent.Wait(0) == WAIT_OBJECT_0) {
            PurgeRequests(FALSE);
            m_flushDoneEvent.Set();
        }
        if (!quitting)
            takeQueued();
    }
    {
        std::lock_guard lock(mutex);
        closing = true;
    }
    work.notify_all();
    readers.clear();
    if (quitting) {
        PurgeRequests(TRUE);
        PostQuitMessage(0);
        m_quitDoneEvent.Set();
    }
}

void CThumbNailThread::Make(TakenRequest &job, CPicDataReader &reader) const {
    const CThumbRequest &request = *job.request;
    const bool prepare = job.lane == WM_THUMB_PREPARE;
    if (prepare) {
        // The vault's stamp alone tells whether its thumbnail is fresh; nothing is decoded for it.
        std::uint32_t length = 0;
        std::int64_t stored = 0;
        CvDbE_Get_ThumbNail(static_cast<std::uint32_t>(request.m_imageId), nullptr, nullptr, &stored, &length, 1,
                            nullptr, nullptr);
        job.fresh = length > 0 && static_cast<std::uint64_t>(request.m_fileTime) <=
                                      static_cast<std::uint32_t>(static_cast<std::int32_t>(stored));
    } else if (!request.m_force) {
        std::uint64_t stored = 0;
        if (GetCachedThumbnail(request.m_imageId, &job.w, &job.h, &stored, nullptr, nullptr))
            job.fresh = static_cast<std::uint64_t>(request.m_fileTime) <= stored;
    }
    if (!job.fresh && request.m_fileType != kVideo)
        job.thumbnail = MakeThumbnail(request, reader, !prepare, job.w, job.h);
}

void CThumbNailThread::Answer(const TakenRequest &job, bool current) const {
    const CThumbRequest &request = *job.request;
    if (!current)
        return;
    if (!job.fresh) {
        // A video's thumbnail is made elsewhere: it gets no answer here.
        if (request.m_fileType == kVideo)
            return;
        if (job.thumbnail)
            StoreThumbnail(request.m_imageId, job.w, job.h, request.m_stampTime, *job.thumbnail);
    }
    if (job.lane == WM_THUMB_PREPARE)
        return;
    SendToList(WM_THUMB_READY, static_cast<WPARAM>(request.m_imageId),
               MAKELPARAM(static_cast<WORD>(job.w), static_cast<WORD>(job.h)));
    if (!ListIsLoading())
        SendToList(WM_SETREDRAW, TRUE, 0);
}

std::unique_ptr<cvgui::Picture> CThumbNailThread::MakeThumbnail(const CThumbRequest &request, CPicDataReader &reader,
                                                                bool mayUseAsIs, int &w, int &h) const {
    reader.Read(request.m_path);
    std::unique_ptr<cvgui::Picture> bitmap = reader.GetBitmap();
    if (!bitmap)
        return nullptr;
    // The reader decodes at about the thumbnail's size; the size that counts is the file's.
    w = reader.m_loaded ? reader.m_sourceSize.cx : bitmap->GetWidth();
    h = reader.m_loaded ? reader.m_sourceSize.cy : bitmap->GetHeight();
    std::unique_ptr<cvgui::Picture> thumbnail;
    if (mayUseAsIs && m_list && bitmap->GetWidth() == m_list->m_cellWidth.load() &&
        bitmap->GetHeight() == m_list->m_cellHeight.load())
        thumbnail = std::move(bitmap);
    else
        thumbnail = ScaleThumbnail(bitmap.get(), kThumbSize, kThumbSize);
    if (!thumbnail)
        return nullptr;
    const RotateFlipType turn = cvgui::RotateFlipForOrientation(request.m_orientation);
    thumbnail->RotateFlip(turn);
    if (static_cast<int>(turn) & 1)
        std::swap(w, h);
    return thumbnail;
}

// --- The vault -------------------------------------------------------------------------------------------

std::unique_ptr<cvgui::Picture> CThumbNailThread::ScaleThumbnail(const cvgui::Picture *source, int width, int height) {
    if (!source || !source->IsValid() || width <= 0 || height <= 0)
        return nullptr;
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(Qt::white);
    image.setDotsPerMeterX(source->Image().dotsPerMeterX());
    image.setDotsPerMeterY(source->Image().dotsPerMeterY());
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QImage &from = source->Image();
        if (from.size() == image.size())
            painter.drawImage(0, 0, from);
        else
            painter.drawImage(QRect(0, 0, width, height),
                              from.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    return std::make_unique<cvgui::Picture>(std::move(image));
}

void CThumbNailThread::StoreThumbnail(std::int32_t imageId, int width, int height, std::int64_t stampTime,
                                      const cvgui::Picture &thumbnail) {
    std::vector<unsigned char> bytes;
    if (!thumbnail.EncodeJpeg(kQuality, bytes))
        return;
    const auto stamp = static_cast<std::uint64_t>(stampTime);
    CvDbE_SaveThumbNail(static_cast<std::uint32_t>(imageId), static_cast<std::uint32_t>(width),
                        static_cast<std::uint32_t>(height), static_cast<std::int32_t>(stamp & 0xFFFFFFFFu),
                        static_cast<std::int32_t>(stamp >> 32), static_cast<std::uint32_t>(bytes.size()), bytes.data(),
                        thumbnail.GetWidth(), thumbnail.GetHeight());
}

std::unique_ptr<cvgui::Picture> CThumbNailThread::GetCachedThumbnail(std::int32_t imageId, int *width, int *height,
                                                                     std::uint64_t *stampTime, int *thumbWidth,
                                                                     int *thumbHeight) {
    std::vector<unsigned char> bytes(64 * 1024);
    std::uint32_t sourceWidth = 0, sourceHeight = 0, length = 0;
    std::int64_t stored = 0;
    std::int32_t tw = 0, th = 0;
    const auto image = static_cast<std::uint32_t>(imageId);
    int result = 1;
    // A new thumbnail saved between two calls may be larger again; each call copies a whole one or none.
    for (int tries = 0; tries < 4 && result == 1; ++tries) {
        result = CvDbE_CopyThumbNail(image, &sourceWidth, &sourceHeight, &stored, &tw, &th, bytes.data(),
                                     static_cast<std::uint32_t>(bytes.size()), &length);
        if (result == 1)
            bytes.resize(length);
    }
    if (result != 0)
        return nullptr;
    auto picture = std::make_unique<cvgui::Picture>();
    if (!picture->LoadFromMemory(bytes.data(), length))
        return nullptr;
    if (width)
        *width = static_cast<int>(sourceWidth);
    if (height)
        *height = static_cast<int>(sourceHeight);
    // The vault keeps 32 bits of the stamp and hands them back widened with their sign; stamps are
    // seconds that pass 2^31 in 2038, so they are read unsigned.
    if (stampTime)
        *stampTime = static_cast<std::uint32_t>(static_cast<std::int32_t>(stored));
    if (thumbWidth)
        *thumbWidth = tw;
    if (thumbHeight)
        *thumbHeight = th;
    return picture;
}
