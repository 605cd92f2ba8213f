// The thumbstrip's folder-change handler. Every message is posted, renames included, so the strip sees
// the changes in the order they happened; what a message carries is an owned payload, freed also when the
// strip's window is gone.
#include "library/thumb_list_change_handler.h"

#include "document/corvanedoc.h"
#include "pictures/thumbs_list_ctrl.h"

#include "cvplatform/messages.h"
#include "cvtagio/cvtagio.h"

#include <memory>

namespace {

constexpr DWORD kErrorNotifyEnumDir = 1022;

std::u16string FileName(const std::u16string &path) {
    const std::size_t slash = path.rfind(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// The extension with its dot, lower case; empty without one.
std::u16string Extension(const std::u16string &path) {
    const std::u16string name = FileName(path);
    const std::size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos)
        return {};
    std::u16string ext = name.substr(dot);
    for (char16_t &c : ext)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return ext;
}

bool PostRemoval(HWND window, const std::u16string &path) {
    return cvplat::PostPayload(window, WM_THUMB_FILE_REMOVED, std::make_unique<std::u16string>(path), 1);
}

} // namespace

CDirectoryChangeHandler_ThumbListCtrl::CDirectoryChangeHandler_ThumbListCtrl(CThumbsListCtrl *list, CCorvaneDoc *doc)
    : CDirectoryChangeHandler_ThumbListCtrl(list ? list->GetSafeHwnd() : nullptr, doc) {}

CDirectoryChangeHandler_ThumbListCtrl::CDirectoryChangeHandler_ThumbListCtrl(HWND listWindow, CCorvaneDoc *doc)
    : m_hList(listWindow), m_pDoc(doc ? doc : GetCurrentDocument()) {}

bool CDirectoryChangeHandler_ThumbListCtrl::Follows(const std::u16string &path) const {
    return m_pDoc && m_pDoc->IsManagedMediaFile(path);
}

void CDirectoryChangeHandler_ThumbListCtrl::PostArrival(const std::u16string &path) {
    auto record = std::make_unique<ArrivalRecord>();
    record->m_timeZone = m_pDoc ? m_pDoc->m_nLocalTimeZone.load() : 24;
    record->m_path = path;
    cvplat::PostPayload(m_hList, WM_THUMB_FILE_ARRIVED, std::move(record));
}

void CDirectoryChangeHandler_ThumbListCtrl::OnFileAdded(const std::u16string &path) {
    if (!cvplat::IsWindow(m_hList) || FileName(path).starts_with(u'.') || !Follows(path))
        return;
    // Opening the file once waits until its writer lets go of it; whether it opens or not, it arrives.
    if (CvTagIoHandle *file = CvTagIoOpenByFilenameW(path.c_str(), u"a", u"rb", 1))
        CvTagIoClose(file, nullptr, 0, nullptr);
    PostArrival(path);
}

void CDirectoryChangeHandler_ThumbListCtrl::OnFileRemoved(const std::u16string &path) {
    if (!cvplat::IsWindow(m_hList) || FileName(path).starts_with(u'.') || !Follows(path))
        return;
    PostRemoval(m_hList, path);
}

void CDirectoryChangeHandler_ThumbListCtrl::OnFileModified(const std::u16string &path) {
    if (!cvplat::IsWindow(m_hList) || !m_pDoc || m_pDoc->GetCurrentFileIndex() == -1)
        return;
    // The strip's focus code keeps the document's index and path of the current file; paths compare exactly.
    if (path == m_pDoc->GetCurrentFilePath())
        PostMessageW(m_hList, WM_THUMB_CURRENT_CHANGED, 0, 0);
}

void CDirectoryChangeHandler_ThumbListCtrl::OnFileRenamed(const std::u16string &oldPath,
                                                          const std::u16string &newPath) {
    // Files the program writes through a temporary and the backups it keeps.
    if (!cvplat::IsWindow(m_hList) || Extension(oldPath) == u".tmp" || Extension(newPath) == u".bak")
        return;
    const bool oldFollowed = Follows(oldPath);
    const bool newFollowed = Follows(newPath);
    if (oldFollowed && newFollowed)
        cvplat::PostPayload(m_hList, WM_THUMB_FILE_RENAMED,
                            std::make_unique<ThumbFileChange>(ThumbFileChange{oldPath, newPath}));
    else if (oldFollowed)
        PostRemoval(m_hList, oldPath);
    else if (newFollowed)
        PostArrival(newPath);
}

void CDirectoryChangeHandler_ThumbListCtrl::OnReadError(DWORD error, const std::u16string &) {
    if (error == kErrorNotifyEnumDir && cvplat::IsWindow(m_hList))
        PostMessageW(m_hList, WM_THUMB_RELOAD_FOLDER, 0, 0);
}
