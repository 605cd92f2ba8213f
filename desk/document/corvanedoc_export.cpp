// CCorvaneDoc: opening pages, folders and files with the desktop, reading elements of a fetched page, and
// the exporter of pictures and their thumbnails.
#include "document/corvanedoc.h"

#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/files.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/drawing.h"
#include "cvplatformgui/simple_controls.h"
#include "cvstore/image_queries.h"
#include "cvstore/images.h"
#include "shell/cv_utils.h"
#include "shell/desk_debug_log.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_tree_view.h"

#include <QDesktopServices>
#include <QUrl>

#include <array>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace {

constexpr char kTiffUri[] = CV_VOCABULARY_BASE "/c/v/in/cvinc/tiff_01_001.cvtv";

std::mutex g_openerLock;
std::function<bool(const std::u16string &)> g_opener;

bool OpenWithDesktop(const std::u16string &address) {
    const QString text = QString::fromStdU16String(address);
    const bool web = text.startsWith(QLatin1String("https://")) || text.startsWith(QLatin1String("mailto:"));
    const QUrl url = web ? QUrl(text, QUrl::StrictMode) : QUrl::fromLocalFile(text);
    return url.isValid() && QDesktopServices::openUrl(url);
}

} // namespace

void CCorvaneDoc::SetUrlOpener(std::function<bool(const std::u16string &)> opener) {
    std::lock_guard lock(g_openerLock);
    g_opener = std::move(opener);
}

int CCorvaneDoc::OpenUrl(LPCWSTR, LPCWSTR address) {
    if (!address)
        return 1;
    const std::u16string text(address);
    // Only secure pages, mail addresses and local paths: anything else (plain http, scripts, other
    // schemes) is not ours to open.
    if (!text.starts_with(u"https://") && !text.starts_with(u"mailto:") && !text.starts_with(u"/"))
        return 1;
    std::function<bool(const std::u16string &)> opener;
    {
        std::lock_guard lock(g_openerLock);
        opener = g_opener;
    }
    return (opener ? opener(text) : OpenWithDesktop(text)) ? 0 : 1;
}

void CCorvaneDoc::RedrawAllTrees() {
    // The file commands bring the redraw from the catalogue; until then the tree panes repaint what they hold.
    for (CWnd *pane : {static_cast<CWnd *>(m_pTagTreeView), static_cast<CWnd *>(m_pActiveTreeView)})
        if (pane && pane->GetSafeHwnd())
            pane->Invalidate(FALSE);
}

int CCorvaneDoc::ExtractXmlElement(const char *element, char **result, std::string_view text, std::size_t *position) {
    if (!element || !result || !position || *position > text.size())
        return 0;
    const std::string_view name(element);
    const std::string open = "<" + std::string(name);
    const std::size_t start = text.find(open, *position);
    if (start == std::string_view::npos)
        return 0;
    const std::size_t content = start + open.size();
    // The name ends with ">", so the end tag is "</" and the name. It must come before the next start tag
    // of the name: the scan ends at whichever comes first, so a page of unclosed elements is read once,
    // not once per element.
    std::size_t end = content;
    for (;; ++end) {
        end = text.find('<', end);
        if (end == std::string_view::npos || text.substr(end + 1).starts_with(name))
            return 0;
        if (text.substr(end + 1).starts_with('/') && text.substr(end + 2).starts_with(name))
            break;
    }
    const std::size_t length = end - content;
    auto *copy = static_cast<char *>(CvMarkup_Calloc(length + 1, 1, "resu"));
    std::memcpy(copy, text.data() + content, length);
    *result = copy;
    *position = content;
    return 1;
}

void CCorvaneDoc::GetPictureSize(LPCWSTR path, int *width, int *height) {
    QSize size;
    if (path) {
        // The header alone: the picture is not decoded.
        size = cvgui::ReadPictureSize(path);
        if (!size.isValid()) {
            CVGUI_DEBUG(48) << "could not read the size of " << cvplat::Utf16ToUtf8(path) << std::endl;
            size = QSize(0, 0);
        }
    }
    if (width)
        *width = size.width();
    if (height)
        *height = size.height();
}

int CCorvaneDoc::ExportImagesAndThumbnails(const CV_KWLIST_STRUCT_T *items, int thumbSize, LPCWSTR root,
                                           CProgressCtrl *progress, LPCWSTR, DWORD) {
    if (!items || !root)
        return 1;
    const fs::path photos = fs::path(cvplat::Utf16ToUtf8(root)) / "images" / "photos";
    const fs::path thumbnails = fs::path(cvplat::Utf16ToUtf8(root)) / "images" / "thumbnails";
    std::error_code error;
    fs::create_directories(photos, error);
    fs::create_directories(thumbnails, error);
    if (!fs::is_directory(photos) || !fs::is_directory(thumbnails))
        return 1;
    int failures = 0;
    for (int i = 0; i < items->count; ++i) {
        const auto image = static_cast<std::uint32_t>(items->keys[i]);
        const char *folder = CvDbE_GetFolderName(image);
        const char *name = CvDbE_LookupImageFilename(image);
        if (!folder || !name || !*name) {
            ++failures;
            continue;
        }
        const std::u16string source = cvplat::Utf8ToUtf16(std::string(folder) + "/" + name);
        const std::u16string photo = cvplat::Utf8ToUtf16((photos / name).string());
        const std::u16string thumbnail = cvplat::Utf8ToUtf16((thumbnails / name).string());
        // The photo keeps its tags, by which a browser turns it; the thumbnail keeps none and is turned here.
        std::array<char16_t, 16> text{};
        const auto orientation = static_cast<std::int64_t>(CvDb_GetImageParamValueU(
            image, kTiffUri, "Orientation", text.data(), static_cast<std::uint32_t>(text.size())));
        if (!CopyFileW(source.c_str(), photo.c_str(), FALSE) ||
            !SavePictureAs(source.c_str(), thumbnail.c_str(), thumbSize, thumbSize, 80, orientation))
            ++failures;
        if (progress)
            progress->SetPos(i + 1);
        else
            PostProgress(i + 1, items->count);
    }
    return failures == 0 ? 0 : 1;
}
