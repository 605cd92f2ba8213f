// The TAP pane's pictures, drawn for the program: the 20 tab images (16 x 16) and the icons its buttons
// show for their node's state in the current file, registered as icon resources by id.
#pragma once

#include "cvplatform/types.h"

#include <QIcon>

namespace cvres {

// The tab images in their image-list order; tab images 4, 7, 8, 15, 16 and 17 are drawn but not chosen.
constexpr int kTabImageCount = 20;
QIcon TabImage(int index);

// The button icons by resource id, one per look.
enum TapIcon : WORD {
    kTapIconSpecialOnParameterTab = 2100, // also the attractor's
    kTapIconSpecial,
    kTapIconNavigationBlank,
    kTapIconSkip,
    kTapIconSame,
    kTapIconSameAuto,
    kTapIconAutoSkip,
    kTapIconPlain,
    kTapIconPinnedApplied,
    kTapIconPinnedHeld,
    kTapIconPinned,
    kTapIconPendingOnParameterTab,
    kTapIconPendingWithExclusiveChild,
    kTapIconTabMakingPending,
    kTapIconPendingWithValue,
    kTapIconPending,
    kTapIconExclusiveToBeRemovedOnParameterTab,
    kTapIconExclusiveTabMakingToBeRemoved,
    kTapIconToBeRemoved,
    kTapIconTabMakingToBeRemoved,
    kTapIconAppliedOnParameterTab,
    kTapIconAppliedWithExclusiveChild,
    kTapIconTabMakingApplied,
    kTapIconApplied,
    kTapIconAppliedWithValue,
    kTapIconLeadsToTab,
    kTapIconAttractorBusy,
    kTapIconMarked,
    kTapIconEnd
};
constexpr WORD kTapIconAttractor = kTapIconSpecialOnParameterTab;

// Registers the button icons with the platform, once; nothing without a GUI.
void RegisterTapIcons();

} // namespace cvres
