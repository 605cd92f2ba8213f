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
#include "library/folder_view.h"
#include "library/program_volumes.h"
#include "shell/cv_utils.h"
#include "shell/desk_debug_log.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_tree_view.h"

#include <sys/stat.h>

#include <QDesktopServices>
#include <QUrl>

#include <strings.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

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

// Free names for a picture whose name an earlier one took: name1 up to this.
constexpr int kMaxNameNumber = 1024;

// A catalogue name as a plain file name of the export folder: no separators, no "..", no NUL or control
// characters, so that no name leads out of the folder it is written to.
std::string SafeExportName(std::string_view name) {
    std::string safe;
    for (const char c : name)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f && c != '/' && c != '\\')
            safe += c;
    for (std::size_t at = safe.find(".."); at != std::string::npos; at = safe.find(".."))
        safe.erase(at, 2);
    return safe;
}

// Without this flag the export keeps the sources' folders below the export folder.
constexpr DWORD kExportPictureLayout = 0x20000;

// <export>/<letter>/<the folder below its volume's mount point>; empty when the folder lies on no volume or
// would lead out of the export folder.
fs::path MirrorFolder(const fs::path &base, const char *folder) {
    const fs::path source = fs::path(folder).lexically_normal();
    const std::optional<cvplat::Volume> volume = cvdesk::ProgramVolumes().VolumeOfPath(source);
    if (!volume || !volume->letter)
        return {};
    const fs::path below = source.lexically_relative(volume->mountPoint.lexically_normal());
    if (below.empty() || below.is_absolute() || *below.begin() == "..")
        return {};
    const fs::path into = (base / std::string(1, volume->letter) / below).lexically_normal();
    return into.string().rfind(base.lexically_normal().string(), 0) == 0 ? into : fs::path();
}

bool LiesBelow(const fs::path &path, const fs::path &folder) {
    const fs::path normal = path.lexically_normal(), base = folder.lexically_normal();
    return normal.parent_path() == base;
}

// The thumbnail: PNG data under a ".png" name, else JPEG data at quality 70; upright by the orientation.
bool WriteThumbnail(const std::u16string &source, const fs::path &target, bool png, int size,
                    std::int64_t orientation) {
    cvgui::Picture picture;
    if (!picture.Load(source.c_str()))
        return false;
    picture.RotateFlip(cvgui::RotateFlipForOrientation(orientation));
    const cvgui::Picture scaled = ScaleBitmapToFit(picture, size, size, TRUE);
    const std::u16string path = cvplat::Utf8ToUtf16(target.string());
    return png ? scaled.SavePng(path) : scaled.SaveJpeg(path, 70);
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

int CCorvaneDoc::IsShiftDown() {
    return (GetKeyState(VK_LSHIFT) & 0x8000) || (GetKeyState(VK_RSHIFT) & 0x8000) ? 1 : 0;
}

int CCorvaneDoc::IsCtrlDown() {
    return (GetKeyState(VK_LCONTROL) & 0x8000) || (GetKeyState(VK_RCONTROL) & 0x8000) ? 1 : 0;
}

int CCorvaneDoc::CollectFolderItems(const CV_KWLIST_STRUCT_T *, char16_t, CV_KWLIST_STRUCT_T *, int, int) {
    return 0;
}

namespace {

// The entries below the folder, counting each file, link and other entry once and each subfolder by what it
// holds; a subfolder that holds nothing goes to the Trash. Links are not followed and the walk stays on the
// folder's device, so nothing outside the folder is counted or touched.
int TidyFolder(CCorvaneDoc &doc, const fs::path &folder, dev_t device) {
    int count = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path entry = it->path();
        struct stat info {};
        if (::lstat(entry.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_dev != device) {
            ++count;
            continue;
        }
        const int inside = TidyFolder(doc, entry, device);
        count += inside;
        if (inside == 0) {
            const std::u16string path = cvplat::Utf8ToUtf16(entry.string());
            // A folder the Trash refused still holds nothing; the count stays as it is.
            ShellDeleteFile(path.c_str(), FALSE);
            if (doc.m_pFolderView)
                doc.m_pFolderView->UpdateFolderByPath(path, 0);
        }
    }
    // A folder that cannot be read counts as holding something: it is not ours to remove.
    return ec ? count + 1 : count;
}

} // namespace

int CCorvaneDoc::RemoveEmptyFolders(LPCWSTR folder) {
    if (!folder || !*folder)
        return 0;
    const fs::path root(cvplat::Utf16ToUtf8(folder));
    struct stat info {};
    if (::stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return 0;
    return TidyFolder(*this, root, info.st_dev);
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
                                           CProgressCtrl *progress, LPCWSTR, DWORD flags) {
    if (!items || !root)
        return 1;
    const fs::path base(cvplat::Utf16ToUtf8(root));
    const bool pictureLayout = (flags & kExportPictureLayout) != 0;
    const fs::path photos = base / "images" / "photos";
    const fs::path thumbnails = base / "images" / "thumbnails";
    std::error_code error;
    if (pictureLayout) {
        fs::create_directories(photos, error);
        fs::create_directories(thumbnails, error);
        if (!fs::is_directory(photos) || !fs::is_directory(thumbnails))
            return 1;
    }
    int failures = 0;
    for (int i = 0; i < items->count; ++i) {
        const auto image = static_cast<std::uint32_t>(items->keys[i]);
        const char *folder = CvDbE_GetFolderName(image);
        const char *name = CvDbE_LookupImageFilename(image);
        const std::string safe = name ? SafeExportName(name) : std::string();
        const std::size_t dot = safe.rfind('.');
        // The mirror layout keeps the source's place: the volume's letter, then the folders below its mount point.
        const fs::path into = pictureLayout ? photos : folder ? MirrorFolder(base, folder) : fs::path();
        if (!folder || into.empty() || safe.empty() || dot == std::string::npos || dot == 0 || dot + 1 == safe.size()) {
            ++failures;
            continue;
        }
        if (!pictureLayout && !fs::create_directories(into, error) && !fs::is_directory(into, error))
            return 1;
        const std::string stem = safe.substr(0, dot), extension = safe.substr(dot + 1);
        const bool jpeg = strcasecmp(extension.c_str(), "jpg") == 0 || strcasecmp(extension.c_str(), "jpeg") == 0;
        // A search-info picture is a JPEG picture with its own thumbnail elsewhere; other kinds get a PNG one.
        const bool withThumbnail = pictureLayout && strcasecmp(extension.c_str(), "cvsi") != 0;
        const std::string thumbExtension = jpeg ? extension : "png";
        // A name taken by an earlier picture gets the first free number, in the photo and the thumbnail alike.
        fs::path photo = into / safe, thumbnail = thumbnails / (stem + "." + thumbExtension);
        for (int n = 1; pictureLayout && n <= kMaxNameNumber &&
                        (fs::exists(fs::symlink_status(photo, error)) ||
                         (withThumbnail && fs::exists(fs::symlink_status(thumbnail, error))));
             ++n) {
            photo = photos / (stem + std::to_string(n) + "." + extension);
            thumbnail = thumbnails / (stem + std::to_string(n) + "." + thumbExtension);
        }
        if (fs::exists(fs::symlink_status(photo, error)) || !LiesBelow(photo, into) ||
            (withThumbnail && !LiesBelow(thumbnail, thumbnails))) {
            ++failures;
            continue;
        }
        const std::u16string source = cvplat::Utf8ToUtf16(std::string(folder) + "/" + name);
        // The photo keeps its tags, by which a browser turns it; the thumbnail keeps none and is turned here.
        std::array<char16_t, 16> text{};
        const auto orientation = static_cast<std::int64_t>(CvDb_GetImageParamValueU(
            image, kTiffUri, "Orientation", text.data(), static_cast<std::uint32_t>(text.size())));
        if (!CopyFileW(source.c_str(), cvplat::Utf8ToUtf16(photo.string()).c_str(), TRUE) ||
            (withThumbnail && !WriteThumbnail(source, thumbnail, !jpeg, thumbSize, orientation)))
            ++failures;
        if (progress)
            progress->SetPos(i + 1);
        else
            PostProgress(i + 1, items->count);
    }
    return failures == 0 ? 0 : 1;
}
