// The icons of the setup wizard's scan buttons, drawn for the program and registered as its icon
// resources.
#pragma once

#include "cvplatform/types.h"

namespace cvres {

// Scan the pictures folder; scan a folder the user picks; the pictures-folder scan started.
constexpr WORD kIconScanMyPictures = 565;
constexpr WORD kIconScanFolder = 1020;
constexpr WORD kIconScanStarted = 456;

// Once per program, after the application object exists.
void RegisterWizardIcons();

} // namespace cvres
