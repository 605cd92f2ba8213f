// The publishing page's module list: the column layout kept in the settings (faulty texts give the
// defaults, a dragged column keeps its place), header sorting, and Publish Now over several rows of which
// one fails.
#include "cvtest/support.h"
#include "document/cfg_keys.h"
#include "file_dialog_typing.h"
#include "publish_page_fixture.h"
#include "res/module_state_bitmaps.h"
#include "res/resources.h"
#include "shell/corvane_user_cfg.h"

#include <QHeaderView>
#include <QPainter>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace publishtest;

// Eight pairs of position and width, one pair per column in the columns' original order: the third
// pair, 2,65, puts column 2 at position 2, 65 wide. SavedLayout's result is compared with this
// text character by character.
const std::string kDefaults = "0,140,1,200,2,65,3,80,4,80,5,80,6,80,7,80";

class ModuleList : public PublishPage {
protected:
    void SetUp() override {
        PublishPage::SetUp();
        // An ASSERT in the base's SetUp returns from that function only; without this check the
        // code below would go on with a half-built fixture.
        ASSERT_FALSE(HasFatalFailure());
        doc_.signOffline = true;
        // Boxes are recorded and answered with OK at once; a box really shown would wait for the
        // user and hold the test.
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            boxes_.push_back(cvplat::Utf16ToUtf8(std::u16string(text)));
            return IDOK;
        });
        // gamma is a module.
        for (const char *name : {"Beta", "alpha", "gamma"}) {
            perTreenode *root = Vocabulary("user7", name, 1, name[0] == 'g' ? 'm' : 0);
            ASSERT_NE(root, nullptr);
            CvMarkup_ModifyKwList(&publishables_, root->keyword, 0, CV_KW_APPEND, "test");
        }
        // The page gets the address of the fixture's own list, so the list must outlive the page's
        // use of it. TearDown frees its contents.
        page_.m_pPublishables = &publishables_;
    }
    void TearDown() override {
        CvMarkup_FreeKwList(&publishables_);
        PublishPage::TearDown();
    }
    // The headings in display order.
    static std::vector<std::string> Headings(Page &page) {
        QHeaderView *header = page.m_wndModules.GetTableView()->horizontalHeader();
        std::vector<std::string> out;
        // headerData knows a section by its logical index, and a dragged column's logical and
        // visual index differ, so each visual position is mapped first.
        for (int visual = 0; visual < header->count(); ++visual)
            out.push_back(
                header->model()->headerData(header->logicalIndex(visual), Qt::Horizontal).toString().toStdString());
        return out;
    }
    // The column's texts, top row first.
    static std::vector<std::string> Column(Page &page, int column) {
        std::vector<std::string> out;
        for (int row = 0; row < page.m_wndModules.GetItemCount(); ++row)
            out.push_back(cvplat::Utf16ToUtf8(page.m_wndModules.GetItemText(row, column)));
        return out;
    }
    static int Image(Page &page, int row) {
        // The zeroed item leaves iSubItem at 0, the first column, and the mask asks for the
        // picture index alone.
        LVITEMW item{};
        item.mask = LVIF_IMAGE;
        item.iItem = row;
        page.m_wndModules.GetItem(&item);
        return item.iImage;
    }
    // The stored layout as the saved settings file holds it.
    std::string SavedLayout() {
        // Reads the layout from the file after a save and not from memory, so a value that never
        // reaches the file is noticed. The pattern takes digits and commas with or without quotes;
        // if no line matches, the result is empty.
        EXPECT_EQ(g_UserCfg.Save(), 0);
        const cvtest::RunResult found = cvtest::RunPython(
            "import re, sys\n"
            "for line in open(sys.argv[1], encoding='utf-8', errors='replace'):\n"
            "    m = re.match(r'^PublishChartSettings\\s+\"?([0-9,]*)\"?\\s*$', line.rstrip('\\r\\n'))\n"
            "    if m: print(m.group(1))\n",
            {settings_.ini.string()});
        std::string text = found.out;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text;
    }

    CV_KWLIST_STRUCT_T publishables_{0, 0, 1, nullptr, nullptr};
    std::vector<std::string> boxes_;
};

TEST_F(ModuleList, AFaultyStoredLayoutOpensWithTheDefaultsAndClosingStoresThem) {
    const std::vector<std::string> defaultHeadings = {
        "Tag Prefix",          "Module Name",      "Moderator ID",   "Installed Version", "Last Published Version",
        "Last Published Date", "Last Destination", "Vocabulary Type"};
    const char *faulty[] = {
        "0,140,0,200,2,65,3,80,4,80,5,80,6,80,7,80", // a repeated position
        "8,140,1,200,2,65,3,80,4,80,5,80,6,80,7,80", // a position past the last
        "0,140,1,3,2,65,3,80,4,80,5,80,6,80,7,80",   // a width below five
        "0,140,1,200",                               // too few pairs
        "",
    };
    // Each pass plants its own faulty text, so the defaults stored by the pass before cannot make
    // this one succeed.
    for (const char *text : faulty) {
        SCOPED_TRACE(text);
        SetCfgText("PublishChartSettings", cvplat::Utf8ToUtf16(text));
        Run(nullptr, [&](Page &page) {
            EXPECT_EQ(Headings(page), defaultHeadings);
            EXPECT_EQ(page.m_wndModules.GetColumnWidth(1), 200);
            EXPECT_EQ(page.m_wndModules.GetItemCount(), 3);
            // Column 7 is the vocabulary type. The rows stand in the order SetUp offered them, so
            // gamma's "Module" comes last.
            EXPECT_EQ(Column(page, 7), (std::vector<std::string>{"Normal", "Normal", "Module"}));
            desktest::Click(page, IDCANCEL);
        });
        EXPECT_EQ(SavedLayout(), kDefaults);
    }
}

TEST_F(ModuleList, ADraggedColumnKeepsItsPlaceAndWidthWhenThePageOpensAgain) {
    SetCfgText("PublishChartSettings", cvplat::Utf8ToUtf16(kDefaults));
    Run(nullptr, [&](Page &page) {
        QHeaderView *header = page.m_wndModules.GetTableView()->horizontalHeader();
        // moveSection counts in visual positions and resizeSection in logical sections, hence
        // visualIndex here and a plain 2 below.
        header->moveSection(header->visualIndex(2), 0);
        header->resizeSection(2, 90);
        desktest::Click(page, IDCANCEL);
    });
    // The pairs keep the original column order and only the positions change: column 2 went to
    // position 0, which moved column 0 to 1 and column 1 to 2, and the widths 140 and 200 stayed
    // with their columns.
    EXPECT_EQ(SavedLayout(), "1,140,2,200,0,90,3,80,4,80,5,80,6,80,7,80");
    Run(nullptr, [&](Page &page) {
        const std::vector<std::string> headings = Headings(page);
        ASSERT_EQ(headings.size(), 8u);
        EXPECT_EQ(headings[0], "Moderator ID");
        EXPECT_EQ(headings[1], "Tag Prefix");
        // The second opening builds the list in the stored order, so the column that was number 2
        // is now number 0. Code that addresses a column by number has to allow for this.
        EXPECT_EQ(page.m_wndModules.GetColumnWidth(0), 90) << "the first column is the moderator's now";
        // The moderator's column still holds the moderator.
        EXPECT_EQ(Column(page, 0), (std::vector<std::string>{"user7", "user7", "user7"}));
    });
}

TEST_F(ModuleList, TwoClicksOnAHeaderSortUpThenDown) {
    Run(nullptr, [&](Page &page) {
        QHeaderView *header = page.m_wndModules.GetTableView()->horizontalHeader();
        // Ten pixels in and halfway down, the press lands on the heading itself and not on the
        // section's edge, where a header takes it for a resize.
        const auto click = [&](int section) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(section) + 10, header->height() / 2));
        };
        EXPECT_EQ(Column(page, 0), (std::vector<std::string>{"Beta", "alpha", "gamma"}));
        // A compare by character code would leave the rows as they are, since B comes before a;
        // alpha moves to the top only when case is ignored.
        click(0);
        EXPECT_EQ(Column(page, 0), (std::vector<std::string>{"alpha", "Beta", "gamma"})) << "case does not count";
        click(0);
        EXPECT_EQ(Column(page, 0), (std::vector<std::string>{"gamma", "Beta", "alpha"}));
    });
}

TEST_F(ModuleList, PublishNowMarksThePublishedRowsAndStopsAtAFailure) {
    const fs::path folder = sandbox_.LogFolder().parent_path();
    Run(nullptr, [&](Page &page) {
        desktest::Click(page, Page::IDC_LOCAL_SAVE);
        for (int row = 0; row < 3; ++row)
            page.m_wndModules.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        // The first module signs twice (its file and its picture); the second one's signing is refused.
        doc_.refuseFrom = doc_.signings + 3;
        bool typed = false;
        // This comes before the click because the click opens the file dialog and returns only
        // when the run is over.
        desktest::TypeIntoFileDialog(folder / "Beta_01_001.cvtv", typed);
        desktest::Click(page, Page::IDC_PUBLISH_NOW);
        EXPECT_TRUE(typed);
        EXPECT_EQ(Column(page, 6), (std::vector<std::string>{"Local Save", "", ""}));
        EXPECT_EQ(Image(page, 0), 1);
        EXPECT_EQ(Image(page, 1), 0);
        EXPECT_EQ(Image(page, 2), 0);
        // The closing status reads the same after a failure; what went wrong shows in the rows and
        // in the boxes.
        const std::string status = Text(page.m_wndStatus);
        EXPECT_EQ(status, "Done publishing selected modules.");
    });
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[1], "Failed to publish the selected vocabulary module.");
    EXPECT_TRUE(fs::exists(folder / "Beta_01_001.cvtv"));
    EXPECT_EQ(doc_.signings, 3) << "the third row never ran";
}

// The six row pictures come from the resources by id, each its own; an id next to them has none. The sheet
// of them, four times their size, goes to artefacts/ to be looked at.
TEST(ModuleStateBitmaps, SixDistinctPicturesAreServedByTheirIds) {
    const UINT ids[] = {cvres::IDB_MODULE_PENDING,    cvres::IDB_MODULE_DONE,  cvres::IDB_MODULE_GREEN_BRICK,
                        cvres::IDB_MODULE_BLUE_BRICK, cvres::IDB_MODULE_OWNED, cvres::IDB_MODULE_SHARED};
    // Six cells of 72 pixels, each with a 64 pixel picture and a margin of 4 around it: the last
    // picture starts at 5 * 72 + 4 = 364 and ends 4 short of the sheet's 432.
    QImage sheet(6 * 72, 72, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    std::set<std::string> seen;
    for (int i = 0; i < 6; ++i) {
        const QImage image = cvres::LoadBitmap(ids[i]);
        ASSERT_FALSE(image.isNull()) << ids[i];
        EXPECT_EQ(image.size(), QSize(16, 16));
        // The raw pixels serve as the key, so two equal pictures fall together in the set and its
        // size drops below six.
        seen.insert(QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()).toStdString());
        painter.drawImage(QRect(i * 72 + 4, 4, 64, 64), image);
    }
    painter.end();
    EXPECT_EQ(seen.size(), 6u) << "each state has its own picture";
    EXPECT_TRUE(cvres::LoadBitmap(1036).isNull());
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(sheet.save(QString::fromStdString((kArtefacts / "module_state_bitmaps.png").string())));
}

} // namespace
