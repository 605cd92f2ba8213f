// The slideshow's start: the show is taken over and kept as the last one handed over. The full-screen window
// that steps through the pictures is not made yet, so the show ends as it starts and lets the document know.
#include "pictures/slide_show.h"

#include "document/corvanedoc.h"

#include <mutex>

namespace {

std::mutex g_lastShowMutex;
std::shared_ptr<const CSlideShow> g_lastShow;

} // namespace

void CSlideShow::Begin(std::unique_ptr<CSlideShow> show) {
    if (show)
        ThreadProc(show.release());
}

UINT CSlideShow::ThreadProc(void *param) {
    std::shared_ptr<const CSlideShow> show(static_cast<CSlideShow *>(param));
    if (!show)
        return 0;
    if (show->m_doc)
        show->m_doc->m_bSlideShowRunning = 0;
    std::lock_guard lock(g_lastShowMutex);
    g_lastShow = std::move(show);
    return 0;
}

std::shared_ptr<const CSlideShow> CSlideShow::LastShow() {
    std::lock_guard lock(g_lastShowMutex);
    return g_lastShow;
}
