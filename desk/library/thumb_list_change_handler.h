// The thumbstrip's handler of its folder's changes: runs on the delivery thread and hands each change of a
// managed media file to the strip's list window as a message.
#pragma once

#include "library/directory_change_watcher.h"

#include "cvplatform/types.h"

#include <string>

class CCorvaneDoc;
class CThumbsListCtrl;

class CDirectoryChangeHandler_ThumbListCtrl : public CDirectoryChangeHandler {
public:
    // Takes the strip's list window and the document on the GUI thread; nothing is asked of the strip
    // later. A null document means the program's current one.
    explicit CDirectoryChangeHandler_ThumbListCtrl(CThumbsListCtrl *list, CCorvaneDoc *doc = nullptr);
    // The same over a list window handle.
    CDirectoryChangeHandler_ThumbListCtrl(HWND listWindow, CCorvaneDoc *doc);

    void OnFileAdded(const std::u16string &path) override;
    void OnFileRemoved(const std::u16string &path) override;
    void OnFileRenamed(const std::u16string &oldPath, const std::u16string &newPath) override;
    void OnFileModified(const std::u16string &path) override;
    // Lost changes (1022): the strip loads its folder again.
    void OnReadError(DWORD error, const std::u16string &folder) override;

private:
    bool Follows(const std::u16string &path) const;
    void PostArrival(const std::u16string &path);

    HWND m_hList;
    CCorvaneDoc *m_pDoc;
};
