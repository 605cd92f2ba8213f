// What the Kardle pane's two source files share: its private messages, sizes, colour and pictures.
#pragma once

#include "cvplatform/files.h"
#include "cvplatform/messages.h"
#include "cvplatform/types.h"
#include "cvplatformgui/drawing.h"

#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <string_view>

namespace cvkardle {

constexpr UINT kWmFromCardProgress = WM_APP + 0x17;
constexpr UINT kWmToCardProgress = WM_APP + 0x35;
constexpr UINT kWmCheckBusy = WM_APP + 0x38;
constexpr UINT kWmFilesArrived = WM_APP + 0x0A;
constexpr UINT kWmAnswerZero = WM_APP + 0x3C;

// The docking pane's smallest size, which the frame also holds it at.
constexpr int kMinWidth = 404;
constexpr int kMinHeight = 510;

// The pane's ground and the colour of its controls (the fourth brush).
constexpr COLORREF kPaneColour = RGB(0xEA, 0xF1, 0xF8);

// The pictures: the header, the waiting card, busy and done, and the card that waits for its decision.
constexpr UINT kBannerBitmap = 1867;
constexpr UINT kInsertCardBitmap = 1074;
constexpr UINT kDoneBitmap = 1075;
constexpr UINT kBusyBitmap = 1076;
constexpr UINT kCardBitmap = 1093;

// The user's pictures folder, under which the event pools go.
inline std::filesystem::path PicturesFolder() {
    std::filesystem::path base = cvplat::UserFolder(CSIDL_MYPICTURES);
    if (base.empty()) {
        const char *home = std::getenv("HOME");
        base = std::filesystem::path(home ? home : "") / "Pictures";
    }
    return base;
}

// The camera maker whose cards keep their own photos untouched: its cameras refuse rewritten files.
inline bool IsExcludedMaker(std::u16string_view maker) {
    constexpr std::u16string_view excluded = u"NIKON";
    if (maker.size() != excluded.size())
        return false;
    for (std::size_t i = 0; i < maker.size(); ++i)
        if (std::towupper(static_cast<wint_t>(maker[i])) != static_cast<wint_t>(excluded[i]))
            return false;
    return true;
}

} // namespace cvkardle
