// Tapping in the running program on the shared tagging fixture: a click on Cat taps it into dog.jpg, the
// pane is grabbed to a PNG, and the focus tree written through the packet writer and the metadata writer
// gives dog.jpg an XMP subject with Dog and Cat as exiftool reads it.
#include "controls/tag_button.h"
#include "cvmarkup/memory.h"
#include "cvstore/metadata_packet.h"
#include "cvtest/gui.h"
#include "document/metadata_param.h"
#include "running_frame.h"
#include "tagging/tabview.h"
#include "tagging_fixture.h"
#include "tagtrees/tap_layout.h"

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

namespace {

namespace fs = std::filesystem;
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;
using desktest::TaggingData;

class TapPressInTheRunningFrame : public desktest::TapRunningFrame {
protected:
    // Clicks the keyword's button on the TAP's current tab with the mouse, as a user does.
    void ClickButtonOf(CTabView &tap, std::uint32_t keyword) {
        CTagButton *button = nullptr;
        for (int i = 0; i < tap.m_nButtonCount && !button; ++i)
            if (CTagButton *b = tap.GetButton(i); b->m_bInUse && b->m_nodeData == TaggingData::Data(keyword))
                button = b;
        ASSERT_NE(button, nullptr);
        QWidget *w = button->GetWidget();
        ASSERT_TRUE(cvtest::SpinUntil([w] { return w->isVisible(); }));
        desktest::Hover(w, w->rect().center());
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
};

TEST_F(TapPressInTheRunningFrame, CatTappedIntoDogIsShownAndWrittenIntoTheFile) {
    if (!cvtest::HaveTool("exiftool"))
        GTEST_SKIP() << "exiftool reads the file back";
    cvtest::TempDir dir("tap_press");
    TaggingData data;
    CTabView &tap = ShowTapPane(data, dir.path());
    ASSERT_FALSE(HasFatalFailure());
    // dog.jpg holds Dog below its root item, as read from the file.
    CTreeCtrl &tree = *data.fileTree;

    doc_.m_nAutoNavigationButtons = 21;
    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
    ASSERT_EQ(tap.m_tabs.GetItemText(0), u"Animals");

    ClickButtonOf(tap, data.cat);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(cvtest::SpinUntil([&] { return TaggingData::Find(tree, data.cat) != nullptr; }));
    EXPECT_EQ(tap.m_tabs.GetCurSel(), 1) << "the tap moved on to Places";

    // Back on Animals: Dog and Cat show as in the file.
    tap.m_tabs.SetCurSel(0);
    tap.m_nCurrentTab = 0;
    doc_.CollectTabButtons(0, 1, 1, 0);
    QCoreApplication::processEvents();
    fs::create_directories(kArtefacts);
    EXPECT_TRUE(tap.GetWidget()->grab().save(QString::fromStdString((kArtefacts / "tap_press_cat.png").string())));

    // The focus tree's packets, written into dog.jpg by the metadata writer: the tags by their friendly
    // names (option 1) in the dc subject bag (0x80).
    std::array<char *, kJobTextCount> texts{};
    CvDb_CreateXMLFromMetadata(nullptr, data.fileRoot, &tree, texts.data(), 0, 0, 0, 0x80 | 0x1, 0, nullptr, "test",
                               nullptr, 0xFF, 0, 0, "en", 0, 0);
    ASSERT_NE(texts[CV_COMPARTMENT_XMP], nullptr);
    CWnd list;
    ASSERT_TRUE(list.Create(nullptr, u"list", WS_CHILD, RECT{0, 0, 20, 20}, &frame_, 4243));
    doc_.m_pThumbsList = &thumbs_;
    doc_.m_hThumbsListWindow = list.GetSafeHwnd();
    desktest::SetEmbedWithSeparateExe(doc_, 0);
    METADATA_PARAM *job = NewMetadataJob(cvplat::Utf8ToUtf16(data.dogJpg.string()).c_str(), "test");
    for (int i = 0; i < kJobTextCount; ++i)
        job->ppTexts[i] = texts[static_cast<std::size_t>(i)];
    job->nWidth = 64;
    job->nHeight = 48;
    doc_.PushMetadataJob(job);
    for (int i = 0; i < 6 && doc_.m_nPendingMetadataJobs != 0; ++i)
        cvtest::SpinUntil([&] { return doc_.m_nPendingMetadataJobs == 0; });
    ASSERT_EQ(doc_.m_nPendingMetadataJobs, 0);
    QCoreApplication::processEvents();
    doc_.m_hThumbsListWindow = nullptr;
    const std::string subject = cvtest::Run({"exiftool", "-s3", "-XMP-dc:Subject", data.dogJpg.string()}).out;
    EXPECT_NE(subject.find("Dog"), std::string::npos) << subject;
    EXPECT_NE(subject.find("Cat"), std::string::npos) << subject;
}

// The summary tab lists what the focus file holds after each change the TAP makes to it: a press and an
// untap of Cat on dog.jpg, as a fresh collection over its tree gives.
TEST_F(TapPressInTheRunningFrame, TheSummaryFollowsEachPressAndUntap) {
    cvtest::TempDir dir("tap_summary");
    TaggingData data;
    CTabView &tap = ShowTapPane(data, dir.path());
    ASSERT_FALSE(HasFatalFailure());
    CTreeCtrl &tree = *data.fileTree;
    // The summary gathers the tags kept outside the system's own compartment.
    for (const std::uint32_t keyword : {data.dog, data.cat})
        data.Node(keyword)->compartment = 0;
    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
    ASSERT_EQ(tap.m_tabs.GetItemText(0), u"Animals");
    const auto summary = [&] {
        std::set<std::uint32_t> keywords;
        const CV_KWLIST_STRUCT_T &list = doc_.m_SummaryButtons.list;
        for (int i = 0; i < list.count; ++i)
            keywords.insert(static_cast<std::uint32_t>(list.keys[i]));
        return keywords;
    };
    const auto fresh = [&] {
        const std::set<std::uint32_t> shown = summary();
        CollectSummaryButtons(&doc_, &tree);
        const std::set<std::uint32_t> collected = summary();
        return std::pair{shown, collected};
    };
    const auto pressCat = [&] {
        tap.m_tabs.SetCurSel(0);
        tap.m_nCurrentTab = 0;
        doc_.CollectTabButtons(0, 1, 1, 0);
        ClickButtonOf(tap, data.cat);
    };
    pressCat();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(cvtest::SpinUntil([&] { return TaggingData::Find(tree, data.cat) != nullptr; }));
    {
        const auto [shown, collected] = fresh();
        EXPECT_EQ(shown, collected) << "after the press";
        EXPECT_TRUE(shown.count(data.cat));
    }
    // Taken out again, Cat's item stays in the tree, marked as not in the file.
    const int taps = doc_.m_fileTaps.count;
    pressCat();
    ASSERT_FALSE(HasFatalFailure());
    QCoreApplication::processEvents();
    ASSERT_EQ(doc_.m_fileTaps.count, taps) << "the entry is replaced";
    {
        const auto [shown, collected] = fresh();
        EXPECT_EQ(shown, collected) << "after the untap";
    }
}

// A tap refills the whole tab but repaints only the buttons whose look changed: what the screen shows after
// each press from the keyboard (the focus stays in the tab row), untap and change of tab is the pane as drawn
// afresh.
TEST_F(TapPressInTheRunningFrame, TheScreenShowsThePaneAsDrawnAfreshAfterEachTap) {
    cvtest::TempDir dir("tap_screen");
    TaggingData data;
    CTabView &tap = ShowTapPane(data, dir.path());
    ASSERT_FALSE(HasFatalFailure());
    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
    tap.m_tabs.FocusCurrentTab();
    QWidget *pane = tap.GetWidget();
    // The window's backing store, where repaints land, against a fresh rendering of the pane.
    const auto screenMatches = [&](const char *when) {
        QCoreApplication::processEvents();
        const QPoint at = pane->mapTo(pane->window(), QPoint(0, 0));
        const QImage shown = pane->screen()
                                 ->grabWindow(pane->window()->winId(), at.x(), at.y(), pane->width(), pane->height())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        const QImage fresh = pane->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(shown.isNull()) << when;
        EXPECT_EQ(shown, fresh) << when;
        for (int i = 0; i < tap.m_nButtonCount; ++i)
            EXPECT_EQ(tap.GetButton(i)->IsWindowVisible(), tap.GetButton(i)->m_bInUse) << when << ": button " << i;
        if (shown != fresh) {
            fs::create_directories(kArtefacts);
            shown.save(QString::fromStdString((kArtefacts / "tap_screen_shown.png").string()));
            fresh.save(QString::fromStdString((kArtefacts / "tap_screen_fresh.png").string()));
        }
    };
    const auto press = [&](std::uint32_t keyword) {
        for (int i = 0; i < tap.m_nButtonCount; ++i)
            if (CTagButton *b = tap.GetButton(i); b->m_bInUse && b->m_nodeData == TaggingData::Data(keyword)) {
                tap.SendMessage(CTabView::ButtonPressMessage(), static_cast<WPARAM>(i), 0);
                return;
            }
        ADD_FAILURE() << "no button for " << keyword;
    };
    screenMatches("drawn");
    press(data.cat);
    ASSERT_NE(TaggingData::Find(*data.fileTree, data.cat), nullptr);
    screenMatches("Cat tapped in, on to the next tab");
    tap.m_tabs.SetCurSel(0);
    tap.m_nCurrentTab = 0;
    doc_.CollectTabButtons(0, 1, 1, 0);
    screenMatches("back on Animals");
    press(data.cat);
    screenMatches("Cat tapped out");
    press(data.dog);
    screenMatches("Dog tapped");
}

} // namespace
