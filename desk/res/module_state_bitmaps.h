// The small pictures of a vocabulary module's row in the module lists (publishing and updating). The
// rows take six pictures: the two drawn here say what became of the row's module; the other four are the
// tree's pictures of modules and ownership (807, 805, 570, 573), which LoadBitmap serves as well.
#pragma once

#include "cvplatform/types.h"

#include <QImage>

namespace cvres {

// A module waiting to be handled.
constexpr UINT IDB_MODULE_PENDING = 1035;
// A module handled successfully.
constexpr UINT IDB_MODULE_DONE = 1034;
// The tree's pictures that the module lists show beside them.
constexpr UINT IDB_MODULE_GREEN_BRICK = 807;
constexpr UINT IDB_MODULE_BLUE_BRICK = 805;
constexpr UINT IDB_MODULE_OWNED = 570;
constexpr UINT IDB_MODULE_SHARED = 573;

// The picture of IDB_MODULE_PENDING or IDB_MODULE_DONE; a null image for any other id.
QImage DrawModuleStateBitmap(UINT id);

} // namespace cvres
