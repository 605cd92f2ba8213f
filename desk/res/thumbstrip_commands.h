// Command ids of the thumbstrip's list that no menu carries: they reach the list itself.
#pragma once

#include "cvplatform/types.h"

namespace cvcmd {

// Shifts or sets the capture dates of the selected files.
inline constexpr UINT ID_ADJUST_DATE_TIME = 135;

} // namespace cvcmd
