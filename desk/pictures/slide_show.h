// The full-screen slideshow of a list of pictures, with music: one object per show, filled by the
// thumbstrip pane's starters and handed to the show's thread procedure, which owns it from then on. The
// show's window lives on the GUI thread (widgets cannot live on another), driven by its timers: a slide
// timer that steps on every tenth tick, a fade timer that cross-fades the two pictures, and a pause timer.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvplatform/types.h"
#include "cvplatformgui/media.h"
#include "pictures/media_player.h"

#include <QImage>

#include <memory>
#include <string>
#include <vector>

class CCorvaneDoc;
class CWnd;
class QWidget;

class CSlideShow {
public:
    // The timers of the show's window.
    static constexpr UINT_PTR kSlideTimer = 101;
    static constexpr UINT_PTR kFadeTimer = 102;
    static constexpr UINT_PTR kPauseTimer = 103;
    static constexpr UINT kFadeStepMs = 10;
    static constexpr UINT kPauseTickMs = 1000;
    // The slide timer's interval while the attractor picture shows.
    static constexpr UINT kAttractorTickMs = 2400;
    static constexpr float kFadeEnd = 1.05f;
    // The picture of the install folder that a show puts in when the main frame asks for it.
    static constexpr char16_t kAttractorName[] = u"cvdesk_slideshow_attractor.png";

    CSlideShow();
    ~CSlideShow();
    CSlideShow(const CSlideShow &) = delete;
    CSlideShow &operator=(const CSlideShow &) = delete;

    // Starts the show; the document's slideshow-running flag is set by the caller. Takes the show.
    static void Begin(std::unique_ptr<CSlideShow> show);
    // Starts the show of its argument (which it takes) on the GUI thread: the window, the first picture, the
    // timers and the music; the show then runs from the GUI thread's messages until it ends.
    static UINT ThreadProc(void *param);
    // The show handed over last, running or ended; null before the first.
    static std::shared_ptr<const CSlideShow> LastShow();
    // The document is going: its show ends if it still runs, and is let go.
    static void EndShowOf(const CCorvaneDoc *doc);
    // The rating list is going with its strip: the show stops writing into it (GUI thread).
    static void ForgetRatingList(const CV_KWLIST_STRUCT_T *list);
    // Where a picture of pw x ph goes on a screen of sw x sh: as large as fits, centred.
    static RECT FitPicture(int pw, int ph, int sw, int sh);

    // The show window's messages; TRUE when the show handled the message.
    BOOL WindowProc(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *pResult);
    // Moves to the next picture (the previous with bBack), or ends the show when it is over.
    void ShowNextSlide(BOOL bBack);
    // Shows the pointer again, lets the screen saver and the music go, closes the window and tells the
    // document that no show runs.
    void End();
    // The show's window while it runs, else null.
    QWidget *GetWidget() const;

    // Seconds between pictures (SlideShowGap).
    int m_gap = 3;
    // The strip's rating keys, which the show writes into (the strip's list, not owned).
    CV_KWLIST_STRUCT_T *m_ratingList = nullptr;
    int m_randomPlaylist = 0;
    // 1 a timed show, 0 one stepped by keys only.
    int m_autoAdvance = 0;
    // The picture to start at; -1 the first.
    int m_startIndex = -1;
    CCorvaneDoc *m_doc = nullptr;
    std::vector<std::u16string> m_pictures;
    // The background music, which the show's player takes as its playlist.
    std::vector<std::u16string> m_playlist;

    // The show's state.
    int m_nCurrentIndex = 0;
    int m_bPaused = 0;
    int m_bStarted = 0;
    // The screen saver is held off by this show.
    int m_bScreenSaver = 0;
    int m_bTransitionActive = 0;
    float m_fProgress = 0.0f;
    int m_bEnded = 0;
    // Ticks of the slide timer in this show.
    int m_nTicks = 0;
    // The last mouse position seen (the WM_MOUSEMOVE parameter), once one was.
    int m_bMouseSeen = 0;
    LPARAM m_lastMouse = 0;
    // The pictures the last step faded between; empty for black.
    std::u16string m_strFrom, m_strTo;
    CMediaPlayer m_player;

private:
    void Start();
    // Timers, pointer, screen saver, music, pictures and window; the document is not touched.
    void Teardown();
    void OnTimer(UINT_PTR id);
    void OnKeyUp(UINT key);
    void OnChar(UINT ch);
    void OnMouseMove(LPARAM position);
    void OnPaint();
    void StartTimer(UINT_PTR id, UINT elapseMs);
    void StopTimer(UINT_PTR id);
    void StartFade();
    // The picture fitted on black at the window's size; a null image when the file cannot be read.
    QImage Compose(const std::u16string &path) const;
    bool Running() const;

    std::unique_ptr<CWnd> m_pWnd;
    HWND m_hMainFrame = nullptr;
    cvgui::ScreenSaverInhibitor m_screenSaver;
    QImage m_fromImage, m_toImage;
    // The slide timer runs: the fade restarts it only when a step stopped it.
    bool m_bSlideTimerOn = false;
};
