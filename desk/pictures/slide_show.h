// The full-screen slideshow of a list of pictures, with music: one object per show, filled by the
// thumbstrip pane's starters and handed to the show's thread procedure, which owns it from then on. As
// far as the starters need it so far: what a show is given and where it starts.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvplatform/types.h"

#include <memory>
#include <string>
#include <vector>

class CCorvaneDoc;

class CSlideShow {
public:
    CSlideShow() = default;
    CSlideShow(const CSlideShow &) = delete;
    CSlideShow &operator=(const CSlideShow &) = delete;

    // Starts the show; the document's slideshow-running flag is set by the caller. Takes the show.
    static void Begin(std::unique_ptr<CSlideShow> show);
    // The show's thread procedure; its argument is the show, which it deletes at its end.
    static UINT ThreadProc(void *param);
    // The show handed over last, for the frame's notices of its progress; null before the first.
    static std::shared_ptr<const CSlideShow> LastShow();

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
};
