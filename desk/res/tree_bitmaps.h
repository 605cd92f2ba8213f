// The pictures of the keyword trees' node images, by bitmap id.
#pragma once

#include "cvplatform/types.h"

#include <QImage>

namespace cvres {

// A 16 x 16 picture with alpha; a null image for an id that is no tree picture.
QImage DrawTreeBitmap(UINT id);

} // namespace cvres
