// The wait cursor over the whole application for as long as a scope lasts. Scopes nest: the cursor goes
// back to what it was when the last one ends.
#pragma once

class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor &) = delete;
    CWaitCursor &operator=(const CWaitCursor &) = delete;
};
