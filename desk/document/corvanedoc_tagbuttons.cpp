// What the document keeps for the tag buttons: the dragged items and the status text.
#include "document/corvanedoc.h"

#include "cvmarkup/memory.h"

CvDraggedItems::~CvDraggedItems() {
    Clear();
    CvMarkup_FreeKwList(&items);
}

void CvDraggedItems::Clear() {
    items.count = 0;
    for (void *&block : texts)
        CvMarkup_Free(&block);
    texts.clear();
}

// The main frame's status bar is not reachable from the document yet: the text is not shown.
void CCorvaneDoc::SetStatusText(LPCWSTR) {}
