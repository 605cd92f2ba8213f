// The full-screen slideshow: its window on the GUI thread, the steps between pictures with their
// cross-fade, the keys that step, pause and rate, the mouse that ends the show, the music and the screen
// saver held off while it runs. The show is kept as the last one handed over after it ends.
#include "pictures/slide_show.h"

#include "cvmarkup/kwlist.h"
#include "cvplatform/timers.h"
#include "cvplatformgui/drawing.h"
#include "document/corvanedoc.h"
#include "shell/main_frame.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace {

std::mutex g_lastShowMutex;
std::shared_ptr<CSlideShow> g_lastShow;

constexpr UINT kKeySpace = 0x20, kKeyLeft = 0x25, kKeyRight = 0x27, kKeyF11 = 0x7A;
// Keys that end the show when released: the codes of the keyboard's letters, digits and controls.
constexpr UINT kFirstEndingKey = 0x02, kLastEndingKey = 0x5A;
constexpr uintptr_t kTenRating = 10;

// The primary screen's size, read once: the show covers it.
QSize ScreenSize() {
    static const QSize size = [] {
        const QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? screen->geometry().size() : QSize(800, 600);
    }();
    return size;
}

// The keys whose characters rate the picture: they rate, they do not end the show.
bool IsRatingKey(UINT key) {
    return (key >= '0' && key <= '9') || key == 'T';
}

// The show's window: its messages go to the show.
class CSlideShowWnd final : public CWnd {
public:
    explicit CSlideShowWnd(CSlideShow &show) : m_show(show) {}

protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *pResult) override {
        return m_show.WindowProc(message, wParam, lParam, pResult) || CWnd::OnWndMsg(message, wParam, lParam, pResult);
    }

private:
    CSlideShow &m_show;
};

} // namespace

CSlideShow::CSlideShow() = default;

CSlideShow::~CSlideShow() {
    Teardown();
}

void CSlideShow::Begin(std::unique_ptr<CSlideShow> show) {
    if (show)
        ThreadProc(show.release());
}

UINT CSlideShow::ThreadProc(void *param) {
    std::shared_ptr<CSlideShow> show(static_cast<CSlideShow *>(param));
    if (!show)
        return 0;
    std::shared_ptr<CSlideShow> previous;
    {
        std::lock_guard lock(g_lastShowMutex);
        previous = std::exchange(g_lastShow, show);
    }
    // A show that still runs when another starts goes with its window.
    previous.reset();
    show->Start();
    return 0;
}

std::shared_ptr<const CSlideShow> CSlideShow::LastShow() {
    std::lock_guard lock(g_lastShowMutex);
    return g_lastShow;
}

void CSlideShow::EndShowOf(const CCorvaneDoc *doc) {
    std::shared_ptr<CSlideShow> show;
    {
        std::lock_guard lock(g_lastShowMutex);
        if (!g_lastShow || g_lastShow->m_doc != doc)
            return;
        show = std::exchange(g_lastShow, nullptr);
    }
    show->End();
}

void CSlideShow::ForgetRatingList(const CV_KWLIST_STRUCT_T *list) {
    std::lock_guard lock(g_lastShowMutex);
    if (g_lastShow && list && g_lastShow->m_ratingList == list)
        g_lastShow->m_ratingList = nullptr;
}

RECT CSlideShow::FitPicture(int pw, int ph, int sw, int sh) {
    if (pw <= 0 || ph <= 0 || sw <= 0 || sh <= 0)
        return RECT{};
    // Relatively wider than the screen: the full width, centred vertically; else the full height.
    if (static_cast<long long>(pw) * sh > static_cast<long long>(sw) * ph) {
        const int h = static_cast<int>(static_cast<long long>(ph) * sw / pw);
        const int y = (sh - h) / 2;
        return RECT{0, y, sw, y + h};
    }
    const int w = static_cast<int>(static_cast<long long>(pw) * sh / ph);
    const int x = (sw - w) / 2;
    return RECT{x, 0, x + w, sh};
}

QWidget *CSlideShow::GetWidget() const {
    return m_pWnd && !m_bEnded ? m_pWnd->GetWidget() : nullptr;
}

bool CSlideShow::Running() const {
    return m_doc && m_doc->m_bSlideShowRunning != 0;
}

void CSlideShow::Start() {
    const int count = static_cast<int>(m_pictures.size());
    if (!m_doc || count == 0) {
        // Nothing to show: the show is over before it begins.
        if (m_doc)
            m_doc->m_bSlideShowRunning = 0;
        m_bEnded = 1;
        return;
    }
    // A start outside the list (a strip that shrank since the last show) is no start.
    if (m_startIndex >= 0 && m_startIndex < count)
        m_nCurrentIndex = m_startIndex;
    else
        m_startIndex = -1;
    m_hMainFrame = m_doc->m_hMainFrameWindow.load();

    m_pWnd = std::make_unique<CSlideShowWnd>(*this);
    if (!m_pWnd->Create(nullptr, u"JpegWindow", 0, RECT{0, 0, 1, 1}, nullptr, 0)) {
        End();
        return;
    }
    // The first picture at once.
    m_pWnd->SendMessage(WM_TIMER, kSlideTimer, 0);
    if (m_bEnded)
        return;
    QWidget *widget = m_pWnd->GetWidget();
    widget->showFullScreen();
    widget->activateWindow();
    widget->setFocus();
    widget->setCursor(Qt::BlankCursor);
    m_bScreenSaver = m_screenSaver.Inhibit(u"Corvane Pixtrade", u"A slideshow is running") ? 1 : 0;
    if (m_autoAdvance) {
        StartTimer(kSlideTimer, static_cast<UINT>(m_gap) * 100);
        // A single picture stays without music.
        if (count != 1) {
            m_player.ClearPlaylist();
            m_player.m_Playlist = m_playlist;
            m_player.SelectFirstInPlaylist();
            m_player.PlayFile();
        }
    }
}

BOOL CSlideShow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *pResult) {
    *pResult = 0;
    switch (message) {
    case WM_CREATE: {
        // No caption, the whole screen, no background of the platform's: the show paints all of it.
        QWidget *widget = m_pWnd->GetWidget();
        widget->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        widget->setWindowTitle(QStringLiteral("JpegWindow"));
        widget->setAttribute(Qt::WA_OpaquePaintEvent);
        widget->setMouseTracking(true);
        widget->setGeometry(QRect(QPoint(0, 0), ScreenSize()));
        return TRUE;
    }
    case WM_PAINT:
        OnPaint();
        return TRUE;
    case WM_TIMER:
        OnTimer(static_cast<UINT_PTR>(wParam));
        return TRUE;
    case WM_KEYUP:
        OnKeyUp(static_cast<UINT>(wParam));
        return TRUE;
    case WM_CHAR:
        OnChar(static_cast<UINT>(wParam));
        return TRUE;
    case WM_MOUSEMOVE:
        OnMouseMove(lParam);
        return TRUE;
    case WM_LBUTTONUP:
    case WM_CLOSE:
        End();
        return TRUE;
    default:
        return FALSE;
    }
}

void CSlideShow::ShowNextSlide(BOOL bBack) {
    if (m_bEnded)
        return;
    const int last = static_cast<int>(m_pictures.size()) - 1;
    // A start at the first picture is no start.
    const bool startGiven = m_startIndex > 0;
    // The first step always shows its picture, also in a show of one.
    if (!Running() || (m_bStarted && m_nCurrentIndex == last && !startGiven) ||
        (startGiven && m_nCurrentIndex == m_startIndex - 1 && m_bStarted && m_autoAdvance)) {
        End();
        return;
    }
    m_bStarted = 1;
    if (m_hMainFrame)
        PostMessageW(m_hMainFrame, WM_SLIDESHOW_ADVANCED, 1, 0);

    std::u16string from, to;
    QImage attractor;
    if (m_doc->m_nAttractorRequest == 2) {
        const std::u16string path = m_doc->m_strInstallFolder + u"/" + kAttractorName;
        attractor = Compose(path);
        // Without its picture the request is dropped and the show goes on.
        m_doc->m_nAttractorRequest = attractor.isNull() ? 0 : 1;
        if (!attractor.isNull())
            to = path;
    }
    if (to.empty()) {
        const auto at = [this](int i) { return m_pictures[static_cast<std::size_t>(i)]; };
        if (!m_bTransitionActive) {
            to = at(m_nCurrentIndex);
        } else if (bBack) {
            from = at(m_nCurrentIndex);
            if (!m_autoAdvance && m_nCurrentIndex == 0)
                m_nCurrentIndex = last;
            else if (m_nCurrentIndex > 0)
                --m_nCurrentIndex;
            to = at(m_nCurrentIndex);
        } else {
            from = at(m_nCurrentIndex);
            if (startGiven && m_nCurrentIndex == last && m_autoAdvance)
                m_nCurrentIndex = 0;
            else
                m_nCurrentIndex = m_nCurrentIndex == last && !m_autoAdvance ? 0 : m_nCurrentIndex + 1;
            to = at(m_nCurrentIndex);
        }
    }
    m_doc->m_nCurrentSlideIndex = m_nCurrentIndex;

    QImage fromImage = from.empty() ? QImage() : Compose(from);
    QImage toImage = attractor.isNull() ? Compose(to) : std::move(attractor);
    if ((!from.empty() && fromImage.isNull()) || toImage.isNull()) {
        m_doc->m_nCurrentSlideIndex = m_nCurrentIndex + 1;
        End();
        return;
    }
    m_strFrom = std::move(from);
    m_strTo = std::move(to);
    m_fromImage = std::move(fromImage);
    m_toImage = std::move(toImage);
    m_bTransitionActive = 1;
    m_pWnd->Invalidate(FALSE);
}

QImage CSlideShow::Compose(const std::u16string &path) const {
    cvgui::Picture picture;
    if (!picture.Load(path))
        return {};
    const QSize screen = m_pWnd && m_pWnd->GetWidget() ? m_pWnd->GetWidget()->size() : ScreenSize();
    QImage canvas(screen, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    const RECT fit = FitPicture(picture.GetWidth(), picture.GetHeight(), screen.width(), screen.height());
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(fit.left, fit.top, fit.right - fit.left, fit.bottom - fit.top), picture.Image());
    return canvas;
}

void CSlideShow::OnPaint() {
    CPaintDC dc(m_pWnd.get());
    QPainter *painter = dc.GetPainter();
    if (!painter)
        return;
    painter->fillRect(m_pWnd->GetWidget()->rect(), Qt::black);
    if (!m_bTransitionActive)
        return;
    if (!m_fromImage.isNull())
        painter->drawImage(0, 0, m_fromImage);
    painter->setOpacity(std::min(m_fProgress, 1.0f));
    painter->drawImage(0, 0, m_toImage);
}

void CSlideShow::StartTimer(UINT_PTR id, UINT elapseMs) {
    if (m_bEnded || !m_pWnd || !m_pWnd->GetSafeHwnd())
        return;
    m_pWnd->SetTimer(id, elapseMs, nullptr);
    if (id == kSlideTimer)
        m_bSlideTimerOn = true;
}

void CSlideShow::StopTimer(UINT_PTR id) {
    if (m_pWnd && m_pWnd->GetSafeHwnd())
        m_pWnd->KillTimer(id);
    if (id == kSlideTimer)
        m_bSlideTimerOn = false;
}

void CSlideShow::StartFade() {
    if (m_bEnded)
        return;
    StartTimer(kFadeTimer, kFadeStepMs);
    m_fProgress = 0.0f;
}

void CSlideShow::OnTimer(UINT_PTR id) {
    if (m_bEnded)
        return;
    switch (id) {
    case kSlideTimer:
        if (!Running()) {
            StopTimer(kSlideTimer);
            ShowNextSlide(FALSE);
            return;
        }
        if (m_nTicks++ % 10 == 0 && (m_autoAdvance || !m_bTransitionActive)) {
            StopTimer(kSlideTimer);
            ShowNextSlide(FALSE);
            StartFade();
        }
        return;
    case kFadeTimer:
        if (!Running()) {
            StopTimer(kFadeTimer);
            StopTimer(kSlideTimer);
            ShowNextSlide(FALSE);
            return;
        }
        m_fProgress += 0.1f;
        if (m_fProgress < kFadeEnd) {
            m_pWnd->Invalidate(FALSE);
            return;
        }
        StopTimer(kFadeTimer);
        // The start's own first-gap timer runs on; a step that stopped the slide timer starts it again.
        if (m_autoAdvance && !m_bSlideTimerOn)
            StartTimer(kSlideTimer,
                       m_doc->m_nAttractorRequest == 1 ? kAttractorTickMs : static_cast<UINT>(m_gap) * 200);
        m_doc->m_nAttractorRequest = 0;
        return;
    case kPauseTimer:
        if (!Running()) {
            StopTimer(kPauseTimer);
            ShowNextSlide(FALSE);
        }
        return;
    default:
        return;
    }
}

void CSlideShow::OnKeyUp(UINT key) {
    if (m_bEnded)
        return;
    const int last = static_cast<int>(m_pictures.size()) - 1;
    switch (key) {
    case kKeySpace:
        if (!m_autoAdvance) {
            ShowNextSlide(FALSE);
        } else if (!m_bPaused) {
            StopTimer(kSlideTimer);
            StopTimer(kFadeTimer);
            StartTimer(kPauseTimer, kPauseTickMs);
            m_bPaused = 1;
        } else {
            // Resumes on the picture it paused at: the fade finishes, then the slide timer goes on.
            StopTimer(kPauseTimer);
            StartTimer(kFadeTimer, kFadeStepMs);
            m_bPaused = 0;
        }
        return;
    case kKeyLeft:
        if (m_autoAdvance && m_nCurrentIndex <= 0)
            return;
        StopTimer(kSlideTimer);
        ShowNextSlide(TRUE);
        StartFade();
        return;
    case kKeyRight:
        StopTimer(kSlideTimer);
        ShowNextSlide(FALSE);
        if (!(m_autoAdvance && m_nCurrentIndex == last))
            StartFade();
        return;
    case kKeyF11:
        return;
    default:
        if (key >= kFirstEndingKey && key <= kLastEndingKey && !IsRatingKey(key))
            End();
        return;
    }
}

void CSlideShow::OnChar(UINT ch) {
    uintptr_t rating = 0;
    if (ch >= '0' && ch <= '9')
        rating = ch - '0';
    else if (ch == 'T' || ch == 't')
        rating = kTenRating;
    else
        return;
    if (m_ratingList)
        CvMarkup_ModifyKwList(m_ratingList, static_cast<uintptr_t>(static_cast<intptr_t>(m_nCurrentIndex - 1)), rating,
                              CV_KW_ADD_OR_REPLACE, "rl01");
}

void CSlideShow::OnMouseMove(LPARAM position) {
    if (!m_bMouseSeen) {
        m_bMouseSeen = 1;
        m_lastMouse = position;
        return;
    }
    if (position != m_lastMouse)
        End();
}

void CSlideShow::End() {
    if (m_bEnded)
        return;
    m_bEnded = 1;
    Teardown();
    if (m_doc) {
        m_doc->m_bSlideShowRunning = 0;
        m_doc->m_nAttractorRequest = 0;
    }
}

void CSlideShow::Teardown() {
    if (m_pWnd && m_pWnd->GetSafeHwnd()) {
        for (UINT_PTR id : {kSlideTimer, kFadeTimer, kPauseTimer})
            m_pWnd->KillTimer(id);
        m_pWnd->GetWidget()->unsetCursor();
    }
    m_bSlideTimerOn = false;
    m_screenSaver.Release();
    m_bScreenSaver = 0;
    // Stopping is heard as the end of the piece: without a list left, no next piece starts.
    m_player.ClearPlaylist();
    m_player.Stop(1);
    m_player.CloseWindow();
    m_fromImage = QImage();
    m_toImage = QImage();
    if (m_pWnd && m_pWnd->GetSafeHwnd())
        m_pWnd->DestroyWindow();
}
