// The TAP pane's tab control, as far as the scroll window it holds needs to know its parent.
#pragma once

#include "cvplatformgui/wnd.h"

class CWhackTabCtrl : public CWnd {};
