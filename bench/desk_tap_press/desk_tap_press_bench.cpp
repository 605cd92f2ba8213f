// Tapping: on a TAP tab of 200 buttons, for a focus file whose tree holds 500 tags, buttons are pressed in
// turn (each round taps them all in, the next takes them all out again), each timed from the press message
// to the refreshed pane with its buttons rebuilt and laid out. The anchor is one repaint of the whole pane in
// the same run, what a tap cost while every tap repainted it. Argument: the number of taps (1,000 by
// default); taps per second, the mean and the worst milliseconds per tap are printed.
#include "controls/tag_button.h"
#include "cvstore/active_tree.h"
#include "cvstore/keyword_names.h"
#include "cvstore/whack_state.h"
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
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTabButtons = 200;
constexpr int kFileTags = 500;

// A vocabulary of two tabs: "Tap" with kTabButtons buttons and "Kept" with kFileTags; its root, or 0.
std::uint32_t ReadVocabulary() {
    std::string tap, kept;
    for (int b = 0; b < kTabButtons; ++b)
        tap += tapbench::Element("B" + std::to_string(b), "button");
    for (int k = 0; k < kFileTags; ++k)
        kept += tapbench::Element("K" + std::to_string(k), "button");
    return tapbench::ReadVocabulary("press",
                                    tapbench::Element("Tap", "tab", tap) + tapbench::Element("Kept", "tab", kept));
}

int BenchTaps(int taps) {
    CCorvaneDoc doc;
    doc.OnNewDocument();
    // Read after the new document, which starts the keyword store afresh.
    const std::uint32_t root = ReadVocabulary();
    const std::uint32_t tapTab = root ? CvDbE_LookUpKeyword("Tap", root, 0, 0, 1) : 0;
    const std::uint32_t keptTab = root ? CvDbE_LookUpKeyword("Kept", root, 0, 0, 1) : 0;
    if (!tapTab || !keptTab) {
        std::printf("the vocabulary was not read\n");
        return 1;
    }
    tapbench::TapViews views(doc, RECT{0, 0, 900, 700});
    if (!views.ok)
        return 1;
    CTabView &tap = views.tap;
    CMetadataTreeView &metadataView = views.metadataView;
    CPictureView &pictureView = views.pictureView;
    doc.m_nAutoNavigationButtons = 0;
    // One tab that stays: no summary tab and no commit at its end.
    doc.m_bShowSummaryTab = 0;
    doc.m_bAutoFinish = 0;

    // The TagSet tree holds the Tap tab; the focus file holds the kFileTags tags of Kept.
    CTreeCtrl &tagSet = views.tagSetView.m_TreeCtrl;
    const HTREEITEM setRoot = tagSet.InsertItem(u"Tag Set");
    for (int b = 0; b < kTabButtons; ++b) {
        const std::uint32_t k = CvDbE_LookUpKeyword(("B" + std::to_string(b)).c_str(), tapTab, 0, 0, 1);
        CvDbE_PutTsInActiveTree(CvDbu_GetTS(k), setRoot, nullptr, &tagSet, nullptr, 1, 0, 0, &doc.m_AdditionalUserNames,
                                0, nullptr, "en", 0);
    }
    CPictureCtrl *slot = &pictureView.FocusSlotState();
    slot->path = u"/bench/focus.jpg";
    CTreeCtrl *fileTree = metadataView.GetTree(pictureView.m_focusSlot + 1);
    const HTREEITEM fileRoot = fileTree->InsertItem(slot->path.c_str());
    perTreenode *toKept[] = {CvDbu_GetTS(keptTab)};
    int tagged = 0;
    for (int k = 0; k < kFileTags; ++k) {
        perTreenode *node = CvDbu_GetTS(CvDbE_LookUpKeyword(("K" + std::to_string(k)).c_str(), keptTab, 0, 0, 1));
        tagged += CvDb_NoteWhackedPath(toKept, 1, node, fileTree, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr,
                                       0, 1, "en", fileRoot, -1, nullptr, 0) != nullptr;
    }
    DrawTapInterface(nullptr, 1, 0, &doc, 1, 1, 0);
    QApplication::processEvents();
    int inUse = 0;
    for (int i = 0; i < tap.m_nButtonCount; ++i)
        inUse += tap.GetButton(i)->m_bInUse ? 1 : 0;
    std::printf("tab \"Tap\": %d buttons; focus file: %d tags; %d tabs\n", inUse, tagged, tap.m_tabs.GetItemCount());
    if (inUse < kTabButtons)
        return 1;

    std::vector<LPARAM> nodes;
    for (int i = 0; i < tap.m_nButtonCount; ++i)
        if (CTagButton *b = tap.GetButton(i); b->m_bInUse)
            nodes.push_back(b->m_nodeData);
    double total = 0, worst = 0;
    for (int t = 0; t < taps; ++t) {
        const LPARAM node = nodes[static_cast<std::size_t>(t) % nodes.size()];
        int index = -1;
        for (int i = 0; i < tap.m_nButtonCount && index < 0; ++i)
            if (tap.GetButton(i)->m_bInUse && tap.GetButton(i)->m_nodeData == node)
                index = i;
        const auto start = Clock::now();
        tap.SendMessage(CTabView::ButtonPressMessage(), static_cast<WPARAM>(index), 0);
        QApplication::processEvents();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        total += ms;
        worst = std::max(worst, ms);
    }
    std::printf("%d taps in and out: %.1f taps per second, mean %.2f ms, worst %.2f ms per tap; %d this-file paths\n",
                taps, taps / (total / 1000.0), total / taps, worst, doc.m_fileTaps.count);
    constexpr int kRepaints = 50;
    const auto painted = Clock::now();
    for (int i = 0; i < kRepaints; ++i)
        tap.GetWidget()->repaint();
    const double repaint = std::chrono::duration<double, std::milli>(Clock::now() - painted).count() / kRepaints;
    std::printf("anchor: the whole pane repainted, %.2f ms; a tap takes %.2fx it on average\n", repaint,
                total / taps / std::max(repaint, 0.001));
    std::printf("goal: every tap answered within 16 ms (one frame): worst %.2f ms, %.2fx the goal (%s)\n", worst,
                worst / 16.0, worst <= 16.0 ? "met" : "not met");
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const int taps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const std::filesystem::path dir = deskbench::MakeSandbox("desk_tap_press_bench");
    if (dir.empty() || !deskbench::SetInstallFolder(dir, CV_INSTALL_DIR))
        return 1;
    QApplication app(argc, argv);
    const int result = BenchTaps(taps);
    std::filesystem::remove_all(dir);
    return result;
}
