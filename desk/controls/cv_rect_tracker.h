// The crop and subregion rectangle trackers: they keep the rectangle inside the focus picture, hold a crop
// to its aspect ratio while it is dragged, and report each change in picture pixels.
#pragma once

#include "cvplatformgui/popups.h"

class CvControlSite;

class CCvRectTracker : public CRectTracker {
public:
    CCvRectTracker() = default;
    // Aspect, landscape and rectangle emptied.
    void Reset();
    // Bounds the rectangle by the focus display rectangle and, with an aspect, shapes it (handles 0-8).
    void AdjustRect(int nHandle, LPRECT lpRect) override;
    // Clamps the rectangle into the display, records it in picture pixels and shows it in the status bar.
    void OnChangedRect(const RECT &rectOld) override;

    // The ratio's two numbers; no constraint unless both are non-zero.
    float m_aspectA = 0.0f;
    float m_aspectB = 0.0f;
    // Set: width : height = m_aspectA : m_aspectB; clear: the other way round.
    int m_landscape = 1;
    int m_spare[2]{};
    // The document that owns the tracker.
    CvControlSite *m_document = nullptr;
};
