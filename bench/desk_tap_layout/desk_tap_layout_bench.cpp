// The TAP pane with one tab of 200 buttons whose captions have 5 to 20 characters, on Qt's offscreen
// platform with the pane shown: a light refresh of the pane, and the layout of the buttons after the pane
// was resized (alternating between two widths). Argument: the number of calls of each step (50 by
// default); the mean per call is printed. Then the TAP interface drawn from a TagSet tree of 10,000
// keywords (500 tabs of 20 buttons) with a focus file tagged with 200 of them, and the TagSet tree's items
// saved and restored.
#include "controls/tag_button.h"
#include "cvmarkup/memory.h"
#include "cvstore/tree_item_removal.h"
#include "desk_sandbox.h"
#include "document/corvanedoc.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/picture_view.h"
#include "tagging/tabview.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/saved_tree_items.h"
#include "tagtrees/tap_layout.h"
#include "tap_bench_tree.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

using Clock = std::chrono::steady_clock;

namespace {

double MeanMs(int calls, const std::function<void(int)> &step) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i)
        step(i);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / calls;
}

// The TAP interface drawn from a large TagSet tree and that tree's items saved and put back.
int BenchLayout(int calls) {
    CCorvaneDoc doc;
    doc.OnNewDocument();
    const std::uint32_t root = tapbench::ReadLargeVocabulary();
    if (!root)
        return 1;
    tapbench::TapViews views(doc, RECT{0, 0, 600, 400});
    if (!views.ok)
        return 1;
    CTabView &tap = views.tap;
    CTreeCtrl &tagSet = views.tagSetView.m_TreeCtrl;
    const tapbench::LargeTagSet filled =
        tapbench::FillLargeTagSet(doc, root, tagSet, views.metadataView, views.pictureView);
    HTREEITEM tagSetRoot = filled.root;
    const int keywords = filled.keywords, tagged = filled.tagged;
    DrawTapInterface(nullptr, 1, 0, &doc, 1, 1, 0);
    std::printf("TagSet tree: %d keywords, %d tagged on the focus file, %d tabs drawn\n", keywords, tagged,
                tap.m_tabs.GetItemCount());
    const double draw = MeanMs(calls, [&](int) { DrawTapInterface(nullptr, 1, 0, &doc, 1, 1, 0); });
    const double roundTrip = MeanMs(calls, [&](int) {
        CV_KWLIST_STRUCT_T saved{0, 0, 1, nullptr, nullptr};
        SaveTreeItems(&tagSet, tagSetRoot, 0, &saved, "sea0");
        CvDbu_ClearSubTree(&tagSet, tagSetRoot, CV_TREE_ACTIVE, 1, 1, nullptr, nullptr);
        RestoreTreeItems(&doc, &tagSet, tagSetRoot, nullptr, &saved, nullptr, nullptr);
        CvMarkup_FreeKwAllocList(&saved);
    });
    std::printf("DrawTapInterface, 10,000 keywords:  %.2f ms per call\n", draw);
    std::printf("goal: a tag set of 500 tabs drawn within 50 ms: %.2fx the goal (%s)\n", draw / 50.0,
                draw <= 50.0 ? "met" : "not met");
    std::printf("SaveTreeItems + RestoreTreeItems:   %.2f ms per call (%u items after)\n", roundTrip,
                tagSet.GetCount());
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const std::filesystem::path dir = deskbench::MakeSandbox("desk_tap_layout_bench");
    if (dir.empty() || !deskbench::SetInstallFolder(dir, CV_INSTALL_DIR))
        return 1;
    QApplication app(argc, argv);
    CCorvaneDoc doc;
    CTabView tap;
    tap.SetDocument(&doc);
    if (!tap.Create(nullptr, u"tap", WS_VISIBLE, RECT{0, 0, 600, 400}, nullptr, 0))
        return 1;
    tap.GetNote().ShowWindow(SW_HIDE);
    tap.GetWidget()->show();
    tap.ApplyButtonFont();
    tap.m_tabs.InsertItem(0, u"Tab");
    tap.CreateTagButton(CTabView::kPoolSize);
    for (int i = 0; i < CTabView::kPoolSize; ++i) {
        CTagButton &button = *tap.GetButton(i);
        const std::u16string caption(static_cast<std::size_t>(5 + i % 16), static_cast<char16_t>(u'a' + i % 26));
        button.m_bInUse = TRUE;
        button.SetCaption(caption.c_str());
    }
    tap.LayoutButtons(-1, 0);
    QApplication::processEvents();

    const double refresh = MeanMs(calls, [&](int) {
        tap.RefreshPane(0, 0, TRUE);
        QApplication::processEvents();
    });
    const double layout = MeanMs(calls, [&](int i) {
        tap.GetWidget()->resize(i % 2 ? 600 : 450, 400);
        tap.LayoutButtons(-1, -1);
        QApplication::processEvents();
    });
    std::printf("buttons %d, content height %d\n", tap.m_nButtonCount, tap.m_nContentHeight);
    std::printf("RefreshPane (light), 200 buttons:   %.2f ms per call\n", refresh);
    std::printf("LayoutButtons after a resize:       %.2f ms per call\n", layout);
    tap.DestroyWindow();
    const int layoutResult = BenchLayout(std::max(1, calls / 10));
    std::filesystem::remove_all(dir);
    return layoutResult;
}
