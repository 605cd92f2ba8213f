// What the document keeps for the tag buttons: the dragged items.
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
