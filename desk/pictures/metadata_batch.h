// The start of every batch the pictures hand to the metadata engine: the loop descriptor with the
// document's texts and words, and an emptied work tree claimed for it. The preview's commit and the
// strip's batch operations share them so that both fill a batch the same way.
#pragma once

#include <cstddef>

class CCorvaneDoc;
class CMetadataTreeCtrl;
class CPrepareMetadataThread;
struct METADATA_LOOP_PARAM;

// A new descriptor with room for `count` records, stamped with the UTF-8 time text `when`; the caller
// fills the records and either posts it or frees it (FreeMetadataLoop).
METADATA_LOOP_PARAM *NewMetadataLoop(CCorvaneDoc *doc, std::size_t count, const char *when);
// A free work tree of the engine with nothing below its root, its mutex held and its busy flag set. While
// every tree is busy the GUI thread's events go on being served; null when the engine gives none.
CMetadataTreeCtrl *ClaimEmptyWorkTree(CPrepareMetadataThread *engine);
