// The font of the panes' texts, made from the user's font settings: the face (Tahoma when none), the
// style and the size in tenths of a point.
#pragma once

#include <QFont>

class CCorvaneDoc;

QFont PaneFont(const CCorvaneDoc &doc);
