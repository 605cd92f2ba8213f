// The strip's command table in the running program: removing the unlocked items, the random order and the
// search for the photos of the selected items' days.
#include "cvmarkup/dates.h"
#include "cvstore/search_context.h"
#include "shell/corvane_app.h"
#include "strip_pane_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using striptest::StripPane;
using striptest::U;

std::vector<std::u16string> InOrder(const CThumbsListCtrl &strip) {
    std::vector<std::u16string> paths;
    for (int i = 0; i < strip.GetFileCount(); ++i)
        paths.push_back(strip.GetThumbItem(i)->m_path);
    return paths;
}

TEST_F(StripPane, RemovingTheUnlockedItemsKeepsTheLockedInOrderAndRefocusesTheFirst) {
    const auto folder = Folder("lock", 5);
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(5));
    const std::vector<std::u16string> before = InOrder(*strip_);
    // Items 1 and 3 locked; item 0 the focus file.
    for (int i : {1, 3})
        strip_->SetItemSelection(i, 0, LVIS_SELECTED, 0);
    strip_->m_menuItemWasSelected = 1;
    strip_->SendMessage(WM_COMMAND, 32846);
    strip_->ClearSelection(FALSE);
    Click(0);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pPictureView->GetFocusFile() == before[0]; }));

    strip_->SendMessage(WM_COMMAND, 125);
    EXPECT_EQ(InOrder(*strip_), (std::vector<std::u16string>{before[1], before[3]}));
    EXPECT_EQ(strip_->m_focusIndex.load(), 0) << "the focus file went: the first item takes the focus";
    EXPECT_TRUE(strip_->IsItemSelected(0));
    EXPECT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pPictureView->GetFocusFile() == before[1]; }));

    // With nothing unlocked left, nothing changes.
    strip_->SendMessage(WM_COMMAND, 125);
    EXPECT_EQ(strip_->GetFileCount(), 2);
}

TEST_F(StripPane, ARandomOrderKeepsTheFocusItemSelectedAndInView) {
    const auto folder = Folder("shuffle", 7);
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(7));
    const std::vector<std::u16string> before = InOrder(*strip_);
    std::vector<std::u16string> sorted = before;
    std::sort(sorted.begin(), sorted.end());
    for (int focus : {0, 4}) {
        SCOPED_TRACE(focus);
        const std::u16string focusPath = InOrder(*strip_)[static_cast<std::size_t>(focus)];
        strip_->ClearSelection(FALSE);
        strip_->SetItemSelection(focus, 0, LVIS_SELECTED | LVIS_FOCUSED, 0);
        strip_->m_focusIndex = focus;
        CThumbnailView::ShuffleGenerator().seed(7);
        const std::vector<std::u16string> was = InOrder(*strip_);
        strip_->SendMessage(WM_COMMAND, 134);
        const std::vector<std::u16string> now = InOrder(*strip_);
        EXPECT_NE(now, was);
        std::vector<std::u16string> same = now;
        std::sort(same.begin(), same.end());
        EXPECT_EQ(same, sorted) << "the same files";
        const int at = strip_->m_focusIndex.load();
        ASSERT_GE(at, 0);
        EXPECT_EQ(now[static_cast<std::size_t>(at)], focusPath);
        EXPECT_TRUE(strip_->IsItemSelected(at));
        EXPECT_EQ(strip_->GetSelectedCount(), 1);
        for (int i = 0; i < strip_->GetFileCount(); ++i)
            EXPECT_EQ(strip_->GetThumbItem(i)->m_index, i) << "items know their new places";
    }
}

TEST_F(StripPane, SameDaySearchesFromTheFirstDaysMidnightToTheLastDaysEnd) {
    const auto folder = Folder("days", 3);
    const char *const dates[] = {"2024:05:03 14:10:00", "2024:05:05 08:30:00", "2024:05:07 12:00:00"};
    for (int i = 0; i < 3; ++i) {
        const std::string file = (folder / ("days0" + std::to_string(i) + ".jpg")).string();
        ASSERT_EQ(
            cvtest::Run({"exiftool", "-q", "-overwrite_original", std::string("-DateTimeOriginal=") + dates[i], file})
                .exitCode,
            0);
    }
    doc_.m_nLocalTimeZone = 24;
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(3));
    const int third = IndexOf(folder / "days00.jpg"), fifth = IndexOf(folder / "days01.jpg");
    strip_->ClearSelection(FALSE);
    strip_->SetItemSelection(third, 0, LVIS_SELECTED, 0);
    strip_->SetItemSelection(fifth, 0, LVIS_SELECTED, 0);
    strip_->SendMessage(WM_COMMAND, 32935);

    int hours = 0, minutes = 0;
    SplitTimeZoneIndex(24, hours, minutes);
    ASSERT_NE(doc_.m_pSearchContext, nullptr);
    EXPECT_EQ(doc_.m_pSearchContext->date_min,
              CvMarkup_ParseDate("2024-05-03T00:00:00+00:00", CV_DATE_ISO_ZONE, hours, minutes));
    EXPECT_EQ(doc_.m_pSearchContext->date_max,
              CvMarkup_ParseDate("2024-05-05T23:59:59+00:00", CV_DATE_ISO_ZONE, hours, minutes));
    EXPECT_TRUE(cvtest::SpinUntil([&] { return strip_->GetFileCount() == 2 && strip_->m_loading == 0; }))
        << strip_->GetFileCount();
    EXPECT_EQ(IndexOf(folder / "days02.jpg"), -1) << "7 May is not one of the days";
}

} // namespace
