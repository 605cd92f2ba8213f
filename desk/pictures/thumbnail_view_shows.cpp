// The ThumbStrip pane's two slideshows: View Image FullScreen (the strip's pictures, stepped by keys) and the
// timed show with music; each fills a show with the strip's files and where to start, and hands it over.
#include "pictures/slide_show.h"
#include "pictures/thumbnail_view.h"

#include <QApplication>

#include <algorithm>

// Empty pieces are kept: "a;;b" adds "a", an empty text and "b", and "a;" adds "a" and an empty
// text. An empty text adds nothing at all.
void CThumbnailView::SplitList(const std::u16string &text, std::vector<std::u16string> &list, BOOL shuffle) {
    if (text.empty())
        return;
    // Marks where the new pieces start, so that shuffling leaves the entries already in the list
    // in their places.
    const std::size_t first = list.size();
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(u';', start);
        if (end == std::u16string::npos) {
            list.push_back(text.substr(start));
            break;
        }
        list.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (shuffle)
        std::shuffle(list.begin() + static_cast<std::ptrdiff_t>(first), list.end(), ShuffleGenerator());
}

std::mt19937 &CThumbnailView::ShuffleGenerator() {
    // Seeded once, on the first call, and then carried on, so later shuffles continue the same
    // sequence instead of starting it again.
    static std::mt19937 generator{std::random_device{}()};
    return generator;
}

void CThumbnailView::ViewFullScreen() {
    // Qt stacks override cursors, so each set needs its restore; a return added in between would
    // leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CCorvaneDoc *doc = GetCorvaneDoc();
    CThumbsListCtrl &list = Strip();
    auto show = std::make_unique<CSlideShow>();
    show->m_gap = doc ? doc->m_nSlideShowGap : 3;
    show->m_ratingList = list.m_slideRatingList;
    show->m_randomPlaylist = 0;
    show->m_autoAdvance = 0;
    show->m_startIndex = -1;
    show->m_doc = doc;
    {
        // Held only while the paths are copied into the show. The block ends before Begin, so the
        // show starts without the lock and works from its own copies.
        CSingleLock lock(&list.m_itemLock, TRUE);
        const int count = list.GetFileCount();
        // A single selected item doesn't limit the show: the whole strip is taken, starting at the
        // hot item.
        if (list.GetSelectedCount() > 1) {
            for (int i = 0; i < count; ++i) {
                const CThumbItemData *item = list.GetThumbItem(i);
                if (!item || !list.IsItemSelected(i))
                    continue;
                // The start counts pictures, not strip items. With pictures selected at 2 and 5, a
                // music file at 4 and the focus on 5, one picture is in the list when 5 is
                // reached, so the start is 1.
                if (i == list.m_focusIndex)
                    show->m_startIndex = static_cast<int>(show->m_pictures.size());
                if (item->m_fileType == kThumbTypePicture)
                    show->m_pictures.push_back(item->m_path);
            }
        } else {
            for (int i = 0; i < count; ++i) {
                const CThumbItemData *item = list.GetThumbItem(i);
                // Skipped before the hot test, so a hot item that is not a picture leaves the
                // start at -1.
                if (!item || item->m_fileType != kThumbTypePicture)
                    continue;
                if (i == list.m_hotIndex)
                    show->m_startIndex = static_cast<int>(show->m_pictures.size());
                show->m_pictures.push_back(item->m_path);
            }
        }
    }
    // Without pictures no show begins and the running flag stays clear, so CreateSlideShow isn't
    // blocked.
    if (!show->m_pictures.empty()) {
        if (doc)
            doc->m_bSlideShowRunning = 1;
        CSlideShow::Begin(std::move(show));
    }
    QApplication::restoreOverrideCursor();
}

void CThumbnailView::CreateSlideShow() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || doc->m_bSlideShowRunning)
        return;
    // Set before the show is put together, so that another call is turned away by the test above.
    doc->m_bSlideShowRunning = 1;
    CThumbsListCtrl &list = Strip();
    auto show = std::make_unique<CSlideShow>();
    show->m_doc = doc;
    show->m_randomPlaylist = doc->m_bRandomPlayList;
    show->m_gap = doc->m_nSlideShowGap;
    show->m_ratingList = list.m_slideRatingList;
    show->m_autoAdvance = 1;
    show->m_startIndex = -1;
    {
        CSingleLock lock(&list.m_itemLock, TRUE);
        const int count = list.GetFileCount();
        if (list.GetSelectedCount() > 1) {
            for (int i = 0; i < count; ++i) {
                const CThumbItemData *item = list.GetThumbItem(i);
                if (!item || !list.IsItemSelected(i))
                    continue;
                if (i == list.m_focusIndex)
                    show->m_startIndex = static_cast<int>(show->m_pictures.size());
                // Music files play along and take no place among the pictures; selected files of
                // other types are left out.
                if (item->m_fileType == kThumbTypePicture)
                    show->m_pictures.push_back(item->m_path);
                else if (item->m_fileType == kThumbTypeMusic)
                    show->m_playlist.push_back(item->m_path);
            }
        } else {
            // The place to go on from, kept unless the loop below finds a hot item other than the
            // one the last show started at.
            show->m_startIndex = doc->m_nCurrentSlideIndex;
            for (int i = 0; i < count; ++i) {
                const CThumbItemData *item = list.GetThumbItem(i);
                if (!item)
                    continue;
                // Comes before the hot test, so a hot music file changes neither the start nor the
                // remembered item.
                if (item->m_fileType == kThumbTypeMusic) {
                    show->m_playlist.push_back(item->m_path);
                    continue;
                }
                // A show started again at the same item goes on where the last one stopped.
                if (i == list.m_hotIndex && doc->m_nLastSlideShowStart != i) {
                    // With the last start at 4 and the hot item now 7, two music files before it
                    // make the start 5 and the remembered item 7. The first is a place among the
                    // pictures, the second a strip index.
                    show->m_startIndex = static_cast<int>(show->m_pictures.size());
                    doc->m_nLastSlideShowStart = i;
                }
                show->m_pictures.push_back(item->m_path);
            }
        }
    }
    CSlideShow::Begin(std::move(show));
}
