// The buttons of a TAP tab: on the TagSet tree of 10,000 keywords (500 tabs of 20 buttons, a focus file
// tagged with 200 of them) with the TAP pane shown offscreen, each tab is selected in turn as a click on the
// tab row selects it: its buttons are collected, built and laid out. Argument: the number of rounds over
// all tabs (2 by default); the mean and the worst milliseconds per tab are printed.
#include "controls/tag_button.h"
#include "desk_sandbox.h"
#include "tagging/tabview.h"
#include "tagtrees/tap_layout.h"
#include "tap_bench_tree.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

using Clock = std::chrono::steady_clock;

namespace {

int BenchTabs(int rounds) {
    CCorvaneDoc doc;
    doc.OnNewDocument();
    const std::uint32_t root = tapbench::ReadLargeVocabulary();
    if (!root)
        return 1;
    // The tab-change sound is not what is measured: the views come without sounds.
    tapbench::TapViews views(doc, RECT{0, 0, 600, 400});
    if (!views.ok)
        return 1;
    CTabView &tap = views.tap;
    doc.m_nAutoNavigationButtons = 21;

    const tapbench::LargeTagSet filled =
        tapbench::FillLargeTagSet(doc, root, views.tagSetView.m_TreeCtrl, views.metadataView, views.pictureView);
    DrawTapInterface(nullptr, 1, 0, &doc, 1, 1, 0);
    QApplication::processEvents();
    const int tabs = tap.m_tabs.GetItemCount();
    std::printf("TagSet tree: %d keywords, %d tagged on the focus file, %d tabs\n", filled.keywords, filled.tagged,
                tabs);

    double total = 0, worst = 0;
    int selections = 0, buttons = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int t = 0; t < tabs; ++t) {
            const auto start = Clock::now();
            tap.m_tabs.SetCurSel(t);
            LRESULT result = 0;
            tap.OnTabSelChange(nullptr, &result);
            QApplication::processEvents();
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            total += ms;
            worst = std::max(worst, ms);
            ++selections;
            for (int i = 0; i < tap.m_nButtonCount; ++i)
                buttons += tap.GetButton(i)->m_bInUse ? 1 : 0;
        }
    }
    std::printf("tab selected, buttons collected, built and laid out: mean %.2f ms, worst %.2f ms per tab "
                "(%d selections, %.1f buttons per tab)\n",
                total / selections, worst, selections, static_cast<double>(buttons) / selections);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    const std::filesystem::path dir = deskbench::MakeSandbox("desk_tap_buttons_bench");
    if (dir.empty() || !deskbench::SetInstallFolder(dir, CV_INSTALL_DIR))
        return 1;
    QApplication app(argc, argv);
    const int result = BenchTabs(rounds);
    std::filesystem::remove_all(dir);
    return result;
}
