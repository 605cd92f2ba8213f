// CCorvaneDoc: opening pages, folders and files with the desktop, reading elements of a fetched page, and
// the exporter of pictures and their thumbnails.
#include "document/corvanedoc.h"

#include "controls/confirm_changes_dlg.h"
#include "document/catalogue_text.h"
#include "metadata/advanced_search.h"
#include "metadata/search_whack.h"
#include "metadata/whack_search_view.h"
#include "pictures/thumbnail_view.h"
#include "tagging/tabview.h"
#include "tagtrees/tap_layout.h"

#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/files.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/drawing.h"
#include "cvplatformgui/simple_controls.h"
#include "cvstore/image_queries.h"
#include "cvstore/images.h"
#include "cvstore/search_context.h"
#include "cvstore/tree_drawing.h"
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

// Thumbnails also in the mirror layout; an existing photo replaced by a link to the source; no more questions
// after a failed copy.
constexpr DWORD kExportThumbnails = 0x10000;
constexpr DWORD kExportLinkOver = 0x200;
constexpr DWORD kExportNoQuestions = 0x40000;

// Replaces the destination with a hard link to the source: the link is made beside it and renamed over it,
// so the destination is never left missing.
bool LinkOver(const std::u16string &source, const fs::path &destination) {
    const fs::path temporary = destination.parent_path() / (".cvlink-" + destination.filename().string());
    std::error_code ec;
    fs::remove(temporary, ec);
    if (!CreateHardLinkW(cvplat::Utf8ToUtf16(temporary.string()).c_str(), source.c_str(), nullptr))
        return false;
    fs::rename(temporary, destination, ec);
    if (ec)
        fs::remove(temporary, ec);
    return !ec;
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

int CCorvaneDoc::RedrawAllTrees() {
    RedrawTrees(true);
    return 1;
}

void CCorvaneDoc::OnRedrawTreesForTest() {
    // The developer's check of a clean redraw: vocabularies read from now on with option 1, the trees drawn
    // from the context as it stands.
    m_nParseOptions = 1;
    RedrawTrees(false);
}

void CCorvaneDoc::RedrawTrees(bool refreshContext) {
    GetDiscoveredTagsRoot();
    DrawTapInterface(nullptr, 1, m_pTabView ? m_pTabView->m_nCurrentTab : 0, this, -1, 1, 0, nullptr);
    if (!m_pWhackSearchView)
        return;
    CTagTreeCtrl &tree = m_pWhackSearchView->GetAdvancedSearch().GetTree();
    const int section = m_pWhackSearchView->GetSearchWhack().m_nCurrentSection;
    const char *language = m_Languages[LANG_MODERATION].utf8;
    // One repaint for the whole redraw, not one per item drawn.
    tree.SetRedraw(FALSE);
    if (refreshContext)
        CvDb_RefreshSearchContext(&m_pSearchContext);
    // From its root down three levels, as the search pane draws it.
    if (const HTREEITEM root = tree.GetRootItem()) {
        SearchLanguageList languages(language);
        std::int32_t reserved = 0;
        CvDbT_DrawTree(section, nullptr, &tree, root, TVI_FIRST, nullptr, 0, CAdvancedSearch::kTreeKind, 0, 3,
                       m_pTagTreeView ? &m_pTagTreeView->m_tree : nullptr, 1, m_pSearchContext, &m_AdditionalUserNames,
                       &reserved, nullptr, language, languages.Get(), m_bHideRedundantSearchNodes);
    }
    CvDb_UpdateSearchTrees(&tree, section, m_pSearchContext, 0, language);
    tree.SetRedraw(TRUE);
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

int CCorvaneDoc::SaveThumbnailAsJpeg(std::int32_t imageId, LPCWSTR path) {
    const std::unique_ptr<cvgui::Picture> thumbnail =
        path ? CThumbnailView::RequestThumbnail(imageId, nullptr, nullptr, nullptr, nullptr, nullptr) : nullptr;
    if (!thumbnail)
        return -1;
    return thumbnail->SaveJpeg(path, 70) ? 0 : -2;
}

std::string CCorvaneDoc::ExportName(std::string_view fileName, int number, bool thumbnail) {
    const std::string safe = SafeExportName(fileName);
    const std::size_t dot = safe.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == safe.size() || number < 0)
        return {};
    std::string extension = safe.substr(dot + 1);
    const bool jpeg = strcasecmp(extension.c_str(), "jpg") == 0 || strcasecmp(extension.c_str(), "jpeg") == 0;
    if (thumbnail && !jpeg)
        extension = "png";
    return safe.substr(0, dot) + (number > 0 ? std::to_string(number) : std::string()) + "." + extension;
}

int CCorvaneDoc::ExportImagesAndThumbnails(CV_KWLIST_STRUCT_T *items, char16_t separator, int lengthLimit, LPCWSTR root,
                                           CProgressCtrl *progress, CConfirmChangesDlg *question, DWORD flags,
                                           int thumbSize) {
    if (!items || !root)
        return -1;
    const fs::path base(cvplat::Utf16ToUtf8(root));
    const bool pictureLayout = (flags & kExportPictureLayout) != 0;
    const fs::path photos = base / "images" / "photos";
    const fs::path thumbnails = base / "images" / "thumbnails";
    std::error_code error;
    if (pictureLayout) {
        for (const fs::path &folder : {base / "images", photos, thumbnails})
            if (!fs::create_directory(folder, error) && !fs::is_directory(folder, error))
                return -1;
    }
    // Paths are measured as the caller's limit counts them: in UTF-16 characters.
    const auto tooLong = [lengthLimit](const fs::path &path) {
        return lengthLimit > 0 && cvplat::Utf8ToUtf16(path.string()).size() >= static_cast<std::size_t>(lengthLimit);
    };
    const std::u16string sep(1, separator);
    for (int i = 0; i < items->count; ++i) {
        auto &counter = reinterpret_cast<intptr_t &>(items->values[i]);
        if (counter < 0)
            continue;
        const auto image = static_cast<std::uint32_t>(items->keys[i]);
        const char *folder = CvDbE_GetFolderName(image);
        const char *name = CvDbE_LookupImageFilename(image);
        const std::string safe = name ? SafeExportName(name) : std::string();
        const std::size_t dot = safe.rfind('.');
        // The mirror layout keeps the source's place: the volume's letter, then the folders below its mount point.
        const fs::path into = pictureLayout ? photos : folder ? MirrorFolder(base, folder) : fs::path();
        if (!folder || into.empty() || safe.empty() || dot == std::string::npos || dot == 0 || dot + 1 == safe.size()) {
            counter = -1;
            continue;
        }
        fs::path photo = into / safe;
        if (tooLong(photo)) {
            counter = -1;
            continue;
        }
        if (!pictureLayout && !fs::create_directories(into, error) && !fs::is_directory(into, error))
            return -1;
        const std::string stem = safe.substr(0, dot), extension = safe.substr(dot + 1);
        const bool jpeg = strcasecmp(extension.c_str(), "jpg") == 0 || strcasecmp(extension.c_str(), "jpeg") == 0;
        // A search-info picture is a JPEG picture with its own thumbnail elsewhere; other kinds get a PNG one.
        const bool searchInfo = strcasecmp(extension.c_str(), "cvsi") == 0;
        const bool withThumbnail = (pictureLayout || (flags & kExportThumbnails)) && !searchInfo;
        const std::string thumbExtension = jpeg ? extension : "png";
        fs::path thumbnail = thumbnails / (stem + "." + thumbExtension);
        counter = 0;
        // A name taken by an earlier picture gets the first free number, in the photo and the thumbnail alike;
        // a mirrored photo keeps its place and only its thumbnail is numbered.
        while (counter < kMaxNameNumber && ((pictureLayout && fs::exists(fs::symlink_status(photo, error))) ||
                                            (withThumbnail && fs::exists(fs::symlink_status(thumbnail, error))))) {
            ++counter;
            const std::string number = std::to_string(counter);
            if (pictureLayout)
                photo = photos / (stem + number + "." + extension);
            thumbnail = thumbnails / (stem + number + "." + thumbExtension);
        }
        if (tooLong(photo) || (withThumbnail && tooLong(thumbnail))) {
            CVGUI_DEBUG(1) << "did not write the file " << photo.string() << std::endl;
            counter = -1;
            continue;
        }
        if (!LiesBelow(photo, into) || (withThumbnail && !LiesBelow(thumbnail, thumbnails))) {
            counter = -1;
            continue;
        }
        const std::u16string source = cvplat::Utf8ToUtf16(folder) + sep + cvplat::Utf8ToUtf16(name);
        const std::u16string target = cvplat::Utf8ToUtf16(photo.string());
        if (withThumbnail) {
            // The photo keeps its tags, by which a browser turns it; the thumbnail keeps none and is turned here.
            // A source that cannot be decoded still has the strip's thumbnail, when the strip made one.
            std::array<char16_t, 16> text{};
            const auto orientation = static_cast<std::int64_t>(CvDb_GetImageParamValueU(
                image, kTiffUri, "Orientation", text.data(), static_cast<std::uint32_t>(text.size())));
            if (!WriteThumbnail(source, thumbnail, !jpeg, thumbSize, orientation) && jpeg)
                SaveThumbnailAsJpeg(static_cast<std::int32_t>(image), cvplat::Utf8ToUtf16(thumbnail.string()).c_str());
        }
        bool copied = false;
        if ((flags & kExportLinkOver) && fs::exists(fs::symlink_status(photo, error)))
            copied = LinkOver(source, photo);
        if (!copied)
            copied = CopyFileW(source.c_str(), target.c_str(), TRUE) != FALSE;
        if (!copied) {
            counter = -1;
            CVGUI_DEBUG(3) << "Failed attempting copy of " << cvplat::Utf16ToUtf8(source) << " to " << photo.string()
                           << std::endl;
            if (question && !(flags & kExportNoQuestions)) {
                question->m_strQuestion =
                    cvtext::Help("Messages/Errors/File Copy Failed/Part1 as help/Corvane failed to copy the file") +
                    u" " + source + u". " +
                    cvtext::Help(
                        "Messages/Errors/File Copy Failed/Part2 as help/Do you want to continue copying files?");
                const INT_PTR answer = question->DoModal();
                if (answer == IDCANCEL)
                    return -2;
                if (answer == IDIGNORE)
                    flags |= kExportNoQuestions;
            }
        }
        if (progress)
            progress->SetPos(i + 1);
        else
            PostProgress(i + 1, items->count);
    }
    return 0;
}
