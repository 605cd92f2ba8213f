// The store lock for the main program's own code that reads or writes node records between store calls
// while another of its threads runs store operations: the Preview's read-ahead builds a slot's metadata
// tree on its own thread while the GUI thread takes a built tree over. The lock is recursive, so store
// calls made while holding it take it again as they always do.
#pragma once

#include "cvstore/export.h"

#ifdef __cplusplus
extern "C" {
#endif

CVSTORE_API void CvDb_LockStore(void);
// Releases one CvDb_LockStore of the calling thread.
CVSTORE_API void CvDb_UnlockStore(void);

#ifdef __cplusplus
}

// Holds the store lock for a scope.
class CvStoreLockHold {
public:
    CvStoreLockHold() { CvDb_LockStore(); }
    ~CvStoreLockHold() { CvDb_UnlockStore(); }
    CvStoreLockHold(const CvStoreLockHold &) = delete;
    CvStoreLockHold &operator=(const CvStoreLockHold &) = delete;
};
#endif
