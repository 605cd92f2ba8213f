// The Kardle pane's pictures, drawn for the program: the header, the states' pictures and the faces of
// its picture buttons.
#pragma once

#include "cvplatform/types.h"

#include <QImage>

namespace cvres {

// The header (1867), the card going in (1074), done (1075), busy (1076) and the card waiting for its
// decision (1093), the sync button's faces (1100 to 1112); a null image for any other id.
QImage DrawKardleBitmap(UINT id);
// The face of the pane's picture button with the control id in a state: 0 up, 1 pressed, 2 focused,
// 3 disabled. A null image for an id that has no picture button.
QImage DrawKardleButton(UINT controlId, int state);

} // namespace cvres
