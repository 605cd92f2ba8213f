// The TAP pane with one tab of 200 buttons whose captions have 5 to 20 characters, on Qt's offscreen
// platform with the pane shown: a light refresh of the pane, and the layout of the buttons after the pane
// was resized (alternating between two widths). Argument: the number of calls of each step (50 by
// default); the mean per call is printed.
#include "controls/tag_button.h"
#include "desk_sandbox.h"
#include "document/corvanedoc.h"
#include "tagging/tabview.h"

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
    std::filesystem::remove_all(dir);
    return 0;
}
