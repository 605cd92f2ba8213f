// The picture held by one picture control: loaded from a file, fitted to the screen or copied at full
// size, with the source's size kept for the control's drawing.
#pragma once

#include "cvplatformgui/drawing.h"

#include <memory>
#include <string>

// The picture the preview shows when it has no file; its failures are not worth a message.
inline constexpr char16_t kDefaultPreviewPath[] = u"./defaultpreview.png";

class CPictureFitter {
public:
    // The fit box is the primary screen.
    CPictureFitter();

    // Replaces the picture by the file's, fitted to the screen, or at full size when `fullSize` is set.
    // A file that cannot be read leaves no picture and returns FALSE after a message (none for the default
    // preview picture, which then counts as loaded).
    BOOL LoadPicture(const std::u16string &path, BOOL fullSize, BOOL tellFailure = TRUE);
    // A new 24-bit copy as large as fits the box with the aspect ratio kept (smaller pictures grow); the
    // nearest pixel when m_nearestNeighbour is set, else a fast bilinear pass. Null for an empty source.
    std::unique_ptr<cvgui::Picture> FitToBox(const cvgui::Picture &bitmap, int boxWidth, int boxHeight) const;
    // A new 24-bit copy at the percentage of the source's size (100: the whole picture as it is).
    std::unique_ptr<cvgui::Picture> ScaleByPercent(const cvgui::Picture &bitmap, int percent) const;
    // The held picture's size; 0 x 0 without one.
    SIZE GetSize() const;
    int GetSourceWidth() const { return m_sourceSize.cx; }
    // Back to the picture as stored: no turn, no mirror.
    void ClearTurns();
    // The quarter turns the picture is shown with, the stored orientation's mirror included (0-3).
    int ShownQuarterTurns() const;

    std::unique_ptr<cvgui::Picture> m_bitmap;
    // Displayed rotation in degrees and in quarter turns, kept for the control's drawing.
    float m_angle = 0.0f;
    int m_quarterTurns = 0;
    // A stored orientation that mirrors (2, 4, 5, 7) is drawn upright by this before the displayed rotation
    // turns it: a turn is made in the file when committed, a mirror never is.
    RotateFlipType m_upright = RotateNoneFlipNone;
    SIZE m_screenSize{0, 0};
    SIZE m_sourceSize{0, 0};
    int m_nearestNeighbour = 0;
};
