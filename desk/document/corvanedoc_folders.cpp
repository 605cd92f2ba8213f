// CCorvaneDoc: the user's standard folders, the managed-media extension list, attractor paths and the
// additional user names.
#include "document/corvanedoc.h"

#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/files.h"
#include "cvplatform/utf.h"
#include "cvstore/tree_presentation.h"
#include "document/corvanedoc_internal.h"

void CCorvaneDoc::LookUpStandardFolders() {
    m_strDocumentsFolder = cvplat::Utf8ToUtf16(cvplat::UserFolder(CSIDL_PERSONAL).string());
    m_strProfileFolder.clear();
    m_strPicturesFolder = cvplat::Utf8ToUtf16(cvplat::UserFolder(CSIDL_MYPICTURES).string());
    m_strMusicFolder = cvplat::Utf8ToUtf16(cvplat::UserFolder(CSIDL_MYMUSIC).string());
}

void CCorvaneDoc::SplitSemicolonList(std::vector<std::u16string> &list, std::u16string_view text) {
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find(u';', pos);
        if (end == std::u16string_view::npos)
            end = text.size();
        if (end > pos)
            list.emplace_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
}

void CCorvaneDoc::ReloadLibraryFolders() {
    m_ManagedMediaExtensions.clear();
    const std::pair<int, const char *> kinds[] = {{m_bManagePhotos, "PhotoExtensionList"},
                                                  {m_bManageMusic, "MusicExtensionList"},
                                                  {m_bManageVideos, "VideoExtensionList"},
                                                  {m_bManageCvsis, "CvsiExtensionList"},
                                                  {m_bManageSchematics, "SchematicExtensionList"}};
    for (const auto &[managed, key] : kinds)
        if (managed)
            SplitSemicolonList(m_ManagedMediaExtensions, CfgText(key));
}

void CCorvaneDoc::SetAttractorPath(int number, LPCWSTR path) {
    CV_ATTRACTOR_T *record = CvDbE_GetAttractorList(number);
    if (!record || !path)
        return;
    // The folder trees' items of a folder attractor go with those panes.
    const std::u16string_view text(path);
    if (!record->folder_path || std::u16string_view(record->folder_path).size() < text.size()) {
        // A record without a path takes the new one too, so that the change is not lost.
        CvMarkup_Free(reinterpret_cast<void **>(&record->folder_path));
        record->folder_path =
            static_cast<char16_t *>(CvMarkup_Calloc(static_cast<int32_t>(text.size() + 1), 2, "aapp"));
    }
    text.copy(record->folder_path, text.size());
    record->folder_path[text.size()] = 0;
}

namespace {

// "name,(sealed),name,..." of an identity list, as CvMarkup_GetAdditionalUsernames reads it back.
std::u16string UserNamesSetting(CV_KWLIST_STRUCT_T &users) {
    std::u16string setting;
    for (int32_t i = 0; i < users.count; ++i) {
        if (i > 0)
            setting += u',';
        char name[65] = {};
        CvMarkup_GetUsernameI(&users, i, name, sizeof name);
        setting += cvplat::Utf8ToUtf16(name);
        // A value is the saved password, only ever in its sealed form.
        if (const auto *value = reinterpret_cast<const char *>(users.values[i]))
            setting += u",(" + cvplat::Utf8ToUtf16(value) + u")";
    }
    return setting;
}

} // namespace

void CCorvaneDoc::SaveAdditionalUserNames() {
    // Written even when empty: an identity verified since the last start must not come back unverified.
    SetCfgText("UnverifiedUserName", UserNamesSetting(m_UnverifiedUserNames));
    if (m_AdditionalUserNames.count == 0)
        return;
    SetCfgText("AdditionalUserName", UserNamesSetting(m_AdditionalUserNames));
}

BOOL CCorvaneDoc::IsInternetConnected() {
    m_nConnectionState = cvdoc::NetworkReachability();
    // Unknown counts as connected: the login then tells what went wrong.
    return m_nConnectionState != 0;
}
