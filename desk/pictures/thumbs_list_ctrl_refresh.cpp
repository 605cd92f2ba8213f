// Filling an item from the catalogue and refreshing it when a worker reports a change; the thumbnail
// replies; the small lookups of the list. Items are written on the GUI thread or, while it makes them, by
// the loader; lookups take m_itemLock.
#include "pictures/thumbs_list_ctrl.h"

#include "document/corvanedoc.h"
#include "metadata/file_compartments.h"
#include "pictures/pic_data_reader.h"
#include "pictures/thumbnail_thread.h"
#include "pictures/thumbs_list_ctrl_internal.h"

#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/episodes.h"
#include "cvstore/image_queries.h"
#include "cvstore/images.h"
#include "cvstore/small_exports.h"

#include <array>
#include <cstdio>

namespace {

// Fills list items from the catalogue and keeps them and their thumbnails up to date. A worker's
// change report reaches OnItemChanged, which rereads the item through ReadItemMetadata and has
// RefreshThumbnail post an urgent request; the reply comes back to OnThumbnailReady, which stores
// the size and marks the item delivered. MakeThumbnailBitmap makes a picture directly, from the
// cache or from the file. The methods share m_items under m_itemLock and nest their locking, so
// the lock must let the same thread enter again.
constexpr char kStatUri[] = CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv";
constexpr char kTiffUri[] = CV_VOCABULARY_BASE "/c/v/in/cvinc/tiff_01_001.cvtv";
constexpr char kExifUri[] = CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv";
constexpr char kXmpExifUri[] = "http://ns.adobe.com/exif/1.0/";

// Catalogue kind bits of an image, in the order they decide its file type.
struct KindBit {
    std::int32_t bit;
    std::int32_t type;
};
// The first match wins. An image with bits 0x02 and 0x04 (0x06) is music, because 0x02 is tested
// before 0x04; reordering the rows changes such results.
constexpr std::array<KindBit, 5> kKinds{{{0x02, kThumbTypeMusic},
                                         {0x10, kThumbTypeVideo},
                                         {0x80, kThumbTypeSchematic},
                                         {0x08, kThumbTypeSearchInfoRecorded},
                                         {0x04, kThumbTypePicture}}};

// Returns the number and, if asked, the text of one catalogue value. The buffer starts zeroed, so
// the text is empty when the call writes nothing, and it replaces what the caller's string held
// before.
std::uint64_t ParamValue(std::uint32_t image, const char *uri, const char *name, std::u16string *text) {
    std::array<char16_t, 128> buffer{};
    const std::uint64_t value =
        CvDb_GetImageParamValueU(image, uri, name, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    if (text)
        *text = buffer.data();
    return value;
}

} // namespace

// Rewrites the item's badges, orientation, type, names, dates and counts. The type, folder and
// name are set for any file; the dates, size, tag count and rating need an image id, and without
// one the method returns before them. The steps build on each other: the lookup may supply the id,
// and the first analysis must come before the values are read.
void CThumbsListCtrl::ReadItemMetadata(CThumbItemData *item, const std::string &name) {
    if (!item)
        return;
    CCorvaneDoc *doc = Doc();
    std::uint32_t image = item->m_imageId > 0 ? static_cast<std::uint32_t>(item->m_imageId) : 0;
    std::int32_t slotCount = 0;
    std::int32_t cvmd =
        CvDbE_HasCVMD(name.c_str(), static_cast<char>(thumbstrip::kSeparator), m_hasCvmdKeyword, &image, &slotCount);
    if (image)
        item->m_imageId = static_cast<std::int32_t>(image);
    // A file the catalogue holds no values of has never been analysed: read it once.
    if (cvmd < 0 && image && slotCount <= 1) {
        const int zone = thumbstrip::ZoneOf(doc);
        // The zone counts half hours with 24 as zero, and is passed on as hours and minutes. Zone
        // 35 gives 11 / 2 = 5 and 1 * 30 = 30, so +5:30; zone 17 gives -7 / 2 = -3 and -1 * 30 =
        // -30, so -3:30. Both parts carry the same sign because C++ division truncates toward
        // zero.
        ParseFileMetadataToDb(image, item->m_path.c_str(), 0, 0, 0, 0, 0, (zone - 24) / 2, ((zone - 24) % 2) * 30, 0, 0,
                              0);
        CvDbE_GetEpisodeDate(image, 0, 0, 0, 0);
        // Asked again, since the analysis may just have added the values the first lookup missed.
        cvmd = CvDbE_HasCVMD(name.c_str(), static_cast<char>(thumbstrip::kSeparator), m_hasCvmdKeyword, &image,
                             &slotCount);
    }

    std::uint32_t bits = cvmd >= 0 && m_hasCvmdKeyword ? 0x01 : 0;
    if (!m_ownCompartmentBadgesOnly) {
        // Each compartment has its own bit, and a keyword of 0 is skipped. A file with own tags,
        // XMP and IPTC ends with 0x01 | 0x02 | 0x08 = 0x0B.
        const std::array<std::pair<std::uint32_t, std::uint32_t>, 7> others{{{m_hasXmpKeyword, 0x02},
                                                                             {m_hasExifKeyword, 0x04},
                                                                             {m_hasIptcKeyword, 0x08},
                                                                             {m_hasPhotoshopKeyword, 0x10},
                                                                             {m_hasRedFlagKeyword, 0x20},
                                                                             {m_hasMp3Keyword, 0x40},
                                                                             {m_hasId3Keyword, 0x80}}};
        for (const auto &[keyword, bit] : others)
            if (keyword &&
                CvDbE_HasCVMD(name.c_str(), static_cast<char>(thumbstrip::kSeparator), keyword, &image, nullptr) >= 0)
                bits |= bit;
    }

    // Cleared first, so that a reread after the file was turned does not keep the old request for
    // a turn.
    item->m_flags &= ~(kThumbNeedsTurn | kThumbNoOrientation);
    item->m_orientationAngle = 0;
    if (m_orientationKeyword && image) {
        item->m_orientation = static_cast<std::int64_t>(ParamValue(image, kTiffUri, "Orientation", nullptr));
        // Only a turn is made in the file (3, 6 and 8); the mirrored values need a flip no turn mends.
        if (const int angle = cvgui::RotationAngleForOrientation(item->m_orientation)) {
            item->m_flags |= kThumbNeedsTurn;
            item->m_orientationAngle = static_cast<float>(angle);
        }
    } else {
        // Marks that the orientation could not be looked up at all, for want of the keyword or the
        // image id. A lookup that yields 0 does not set it.
        item->m_flags |= kThumbNoOrientation;
    }
    item->m_compartments = bits;

    // -1 stands for undecided: the catalogue's kind bits are tried first, and only if none matches
    // do the document's tests on the path decide.
    item->m_fileType = -1;
    const std::int32_t kinds = image ? CvDb_GetIntransit(image) : 0;
    for (const KindBit &kind : kKinds)
        if (kinds & kind.bit) {
            item->m_fileType = kind.type;
            break;
        }
    if (item->m_fileType < 0) {
        std::int32_t record = 4;
        item->m_fileType = kThumbTypeUnknown;
        if (doc && doc->IsPhotoFile(item->m_path)) {
            item->m_fileType = kThumbTypePicture;
        } else if (doc && doc->IsMusicFile(item->m_path.c_str())) {
            item->m_fileType = kThumbTypeMusic;
            record = 2;
        } else if (doc && doc->IsVideoFile(item->m_path)) {
            item->m_fileType = kThumbTypeVideo;
            record = 0x10;
        } else if (doc && doc->IsCvsiFile(item->m_path.c_str())) {
            item->m_fileType = kThumbTypeSearchInfo;
            record = 8;
        } else if (doc && doc->IsSchematicFile(item->m_path.c_str())) {
            item->m_fileType = kThumbTypeSchematic;
            record = 0x80;
        }
        // The recorded values use the same bits as kKinds, for example 0x10 for video in both
        // places.
        if (image)
            CvDb_SetMusic(image, record);
    }

    item->m_folder = thumbstrip::FolderOf(item->m_path);
    item->m_name = thumbstrip::NameOf(item->m_path);
    // The size is unknown until OnThumbnailReady brings the next one.
    item->m_thumbWidth = item->m_thumbHeight = 0;
    item->m_dateTaken = 0;
    if (!image)
        return;
    // Tried in this order until one is not 0: XMP before EXIF, the original date before the
    // digitized one, and the general TIFF date last. Each try overwrites the text too, so text and
    // number come from the same entry.
    const std::array<std::pair<const char *, const char *>, 5> taken{{{kXmpExifUri, "DateTimeOriginal"},
                                                                      {kXmpExifUri, "DateTimeDigitized"},
                                                                      {kExifUri, "DateTimeOriginal"},
                                                                      {kExifUri, "DateTimeDigitized"},
                                                                      {kTiffUri, "DateTime"}}};
    for (const auto &[uri, key] : taken)
        if ((item->m_dateTaken = ParamValue(image, uri, key, &item->m_dateTakenText)) != 0)
            break;
    item->m_createDate = ParamValue(image, kStatUri, "ctime", &item->m_createDateText);
    // With none of the five dates present, the file's ctime stands in, so that the item still has
    // a date.
    if (item->m_dateTaken == 0 && item->m_createDate != 0) {
        item->m_dateTaken = item->m_createDate;
        item->m_dateTakenText = item->m_createDateText;
    }
    item->m_modifiedDate = ParamValue(image, kStatUri, "mtime", &item->m_modifiedDateText);
    std::u16string size;
    ParamValue(image, kStatUri, "size", &size);
    // sscanf leaves its target alone when the text holds no number, so without this an earlier
    // size would survive.
    item->m_fileSize = 0;
    std::sscanf(cvplat::Utf16ToUtf8(size).c_str(), "%d", &item->m_fileSize);
    item->m_tagCount = CvDbE_GetNumCVMDTags(image);
    item->m_rating = CvDbE_GetRating(image);
}

// Renews only m_orientation; the turn flag and the angle stay as they were until ReadItemMetadata
// derives them again.
void CThumbsListCtrl::ReloadOrientation(int index) {
    CSingleLock lock(&m_itemLock, TRUE);
    CThumbItemData *item = GetThumbItem(index);
    if (item && m_orientationKeyword && item->m_imageId > 0)
        item->m_orientation = static_cast<std::int64_t>(
            ParamValue(static_cast<std::uint32_t>(item->m_imageId), kTiffUri, "Orientation", nullptr));
}

void CThumbsListCtrl::RefreshThumbnail(int index, BOOL force) {
    // A loader may be reading the items' flags meanwhile.
    CSingleLock lock(&m_itemLock, TRUE);
    CThumbItemData *item = GetThumbItem(index);
    // A type with any of its low 16 bits set gets neither a request nor the reread at the end, so
    // a caller that needs the metadata must read it itself.
    if (!item || (item->m_fileType & 0xFFFF))
        return;
    // Comes before MakeRequest, so that the request is built from an item with the current
    // orientation.
    ReloadOrientation(index);
    // The stamp is now, so the vault's thumbnail counts as outdated.
    const std::uint64_t now = thumbstrip::NowInZone(thumbstrip::ZoneOf(Doc()));
    auto request = MakeRequest(*item, now, force ? 1 : 0, "tnlc");
    request->m_fileTime = static_cast<std::int64_t>(now);
    if (request->m_path) {
        // Set only when a request really goes out, since it is the reply in OnThumbnailReady that
        // clears it. The request is given away in the next step and must not be touched
        // afterwards.
        item->m_flags |= kThumbUrgentRequest;
        PostThumbRequest(WM_THUMB_REQUEST_URGENT, std::move(request));
    }
    ReadItemMetadata(item, thumbstrip::Utf8(item->m_path));
}

void CThumbsListCtrl::RefreshSelectedThumbnails() {
    for (int i = 0; i < GetFileCount(); ++i)
        if (GetThumbState(i, LVIS_SELECTED))
            RefreshThumbnail(i);
}

// wParam is the image id, not an index, because the list may have changed since the request.
// lParam packs the size: 160 by 120 arrives as 120 * 65536 + 160 = 7864480. Returns -1 if no item
// has the id any more.
LRESULT CThumbsListCtrl::OnThumbnailReady(WPARAM wParam, LPARAM lParam) {
    const int index = FindItemByImageId(static_cast<int>(wParam));
    if (index < 0)
        return -1;
    {
        CSingleLock lock(&m_itemLock, TRUE);
        CThumbItemData *item = m_items[static_cast<std::size_t>(index)];
        item->m_thumbWidth = LOWORD(lParam);
        item->m_thumbHeight = HIWORD(lParam);
        // Both request flags go, whichever queue the thumbnail came from, so neither is left
        // waiting.
        item->m_flags = (item->m_flags & ~(kThumbUrgentRequest | kThumbBackgroundRequest)) | kThumbDelivered;
    }
    InvalidateItemPages(index);
    return 0;
}

// The meaning of wParam depends on lParam. With 0 it is an item index and only that item's pages
// are redrawn; with bit 0 set it is an image id whose item is reread. Other values, such as 2, are
// ignored, and so is a negative number.
LRESULT CThumbsListCtrl::OnItemChanged(WPARAM wParam, LPARAM lParam) {
    const auto number = static_cast<std::intptr_t>(wParam);
    if (number < 0)
        return 0;
    if (lParam == 0) {
        InvalidateItemPages(static_cast<int>(number));
        return 0;
    }
    if (!(lParam & 1))
        return 0;
    {
        // One lock spans the lookup and the refresh, so the index still means the same item when
        // RefreshThumbnail gets it.
        CSingleLock lock(&m_itemLock, TRUE);
        const int index = FindItemByImageId(static_cast<int>(number));
        if (index < 0)
            return 0;
        // Read here as well because RefreshThumbnail returns early for some types, and it judges
        // by the type this call has just set.
        if (CThumbItemData *item = GetThumbItem(index))
            ReadItemMetadata(item, thumbstrip::Utf8(item->m_path));
        RefreshThumbnail(index);
    }
    if (GetSafeHwnd()) {
        Invalidate();
        UpdateWindow();
    }
    return 0;
}

// The lock covers only the lookup. A caller that goes on using the pointer must hold m_itemLock
// itself, as RefreshThumbnail does, or the item may be removed meanwhile.
CThumbItemData *CThumbsListCtrl::GetThumbItem(int index) const {
    CSingleLock lock(&m_itemLock, TRUE);
    return index >= 0 && index < static_cast<int>(m_items.size()) ? m_items[static_cast<std::size_t>(index)] : nullptr;
}

int CThumbsListCtrl::FindItemByImageId(int imageId) const {
    if (imageId < 0)
        return -1;
    CSingleLock lock(&m_itemLock, TRUE);
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (!m_items[i])
            return -1;
        if (m_items[i]->m_imageId == imageId)
            return static_cast<int>(i);
    }
    return -1;
}

CThumbItemData *CThumbsListCtrl::FindItemByPath(const std::u16string &path) const {
    CSingleLock lock(&m_itemLock, TRUE);
    // Paths compare exactly: two names that differ in case are two files.
    for (CThumbItemData *item : m_items)
        if (item->m_path == path)
            return item;
    return nullptr;
}

// Reads the count without taking m_itemLock.
int CThumbsListCtrl::GetFileCount() const {
    return m_itemCount.load();
}

std::unique_ptr<cvgui::Picture> CThumbsListCtrl::GetCachedThumbnail(std::int32_t imageId, int *width, int *height,
                                                                    std::uint64_t *stampTime, int *thumbWidth,
                                                                    int *thumbHeight) {
    return CThumbNailThread::GetCachedThumbnail(imageId, width, height, stampTime, thumbWidth, thumbHeight);
}

// Compares whole components, not characters: files in /p/trip1 and /p/trip2 share /p, not /p/trip.
// An empty list gives an empty string, and a single path gives its own folder.
std::u16string CThumbsListCtrl::GetCommonFolder(const std::vector<std::u16string> &paths) {
    if (paths.empty())
        return {};
    const auto components = [](const std::u16string &path) {
        std::vector<std::u16string> parts;
        std::size_t start = 0;
        while (start <= path.size()) {
            const std::size_t slash = path.find(thumbstrip::kSeparator, start);
            const std::size_t end = slash == std::u16string::npos ? path.size() : slash;
            // Empty parts from doubled or trailing separators are dropped, but the first part is
            // kept even if empty, because it stands for the leading separator: /a//b/ becomes "",
            // "a", "b".
            if (end > start || parts.empty())
                parts.push_back(path.substr(start, end - start));
            if (slash == std::u16string::npos)
                break;
            start = slash + 1;
        }
        return parts;
    };
    std::vector<std::u16string> common = components(thumbstrip::FolderOf(paths.front()));
    for (std::size_t i = 1; i < paths.size() && !common.empty(); ++i) {
        const std::vector<std::u16string> folder = components(thumbstrip::FolderOf(paths[i]));
        std::size_t same = 0;
        while (same < common.size() && same < folder.size() && common[same] == folder[same])
            ++same;
        common.resize(same);
    }
    // Only the root itself left (the empty first component): the paths share no folder.
    if (common.size() <= 1 && (common.empty() || common.front().empty()))
        return {};
    std::u16string folder;
    for (std::size_t i = 0; i < common.size(); ++i) {
        // A separator goes before each component but the first, so an empty first one brings the
        // leading separator back.
        if (i)
            folder += thumbstrip::kSeparator;
        folder += common[i];
    }
    return folder;
}

// Takes the cached thumbnail if there is one; otherwise reads the file, scales, turns and stores
// the result. The caller owns the returned picture, and gets null when the request has no path or
// the file can't be read or scaled.
std::unique_ptr<cvgui::Picture> CThumbsListCtrl::MakeThumbnailBitmap(const CThumbRequest &request, int width,
                                                                     int height) {
    if (!request.m_path)
        return nullptr;
    std::unique_ptr<cvgui::Picture> thumb =
        GetCachedThumbnail(request.m_imageId, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!thumb) {
        if (!m_reader || !m_reader->Read(request.m_path))
            return nullptr;
        std::unique_ptr<cvgui::Picture> picture = m_reader->GetBitmap();
        thumb =
            CThumbNailThread::ScaleThumbnail(picture.get(), CThumbNailThread::kThumbSize, CThumbNailThread::kThumbSize);
        if (!thumb)
            return nullptr;
        // Upright as the strip's own thumbnails, which take the vault's: the catalogue knows the orientation
        // when the request does not carry it.
        const std::int64_t orientation =
            m_orientationKeyword && request.m_imageId > 0
                ? static_cast<std::int64_t>(
                      ParamValue(static_cast<std::uint32_t>(request.m_imageId), kTiffUri, "Orientation", nullptr))
                : request.m_orientation;
        const RotateFlipType upright = cvgui::RotateFlipForOrientation(orientation);
        thumb->RotateFlip(upright);
        int w = picture->GetWidth(), h = picture->GetHeight();
        // Odd RotateFlipType values contain a quarter turn, which exchanges the sides: a 6000 by
        // 4000 picture turned by 90 degrees (value 1) is stored as 4000 by 6000.
        if (static_cast<int>(upright) & 1)
            std::swap(w, h);
        if (request.m_imageId > 0)
            CThumbNailThread::StoreThumbnail(
                request.m_imageId, w, h, static_cast<std::int64_t>(thumbstrip::NowInZone(thumbstrip::ZoneOf(Doc()))),
                *thumb);
    }
    // Done after storing, so the cache keeps the standard size whatever size this caller wants.
    if (width != CThumbNailThread::kThumbSize || height != CThumbNailThread::kThumbSize)
        thumb = CThumbNailThread::ScaleThumbnail(thumb.get(), width, height);
    return thumb;
}
