// The small pictures of a vocabulary module's row in the module lists (publishing and updating): what
// state the row's module is in. Each is 16 x 16 with a transparent ground.
#pragma once

#include "cvplatform/types.h"

#include <QImage>

namespace cvres {

// A module waiting to be handled.
constexpr UINT IDB_MODULE_PENDING = 1035;
// A module handled successfully.
constexpr UINT IDB_MODULE_DONE = 1034;
// A newer version is available.
constexpr UINT IDB_MODULE_NEWER = 807;
// Handling the module failed.
constexpr UINT IDB_MODULE_FAILED = 805;
// The module is being handled.
constexpr UINT IDB_MODULE_BUSY = 570;
// The module cannot be handled here (not available or not the user's).
constexpr UINT IDB_MODULE_UNAVAILABLE = 573;

// The picture of one of the six ids above; a null image for any other id.
QImage DrawModuleStateBitmap(UINT id);

} // namespace cvres
