// The All Tags pane over a vocabulary of 10,110 keywords (10 tabs of 10 buttontabs of 100 buttons), on
// Qt's offscreen platform with the pane shown: the first drawing (the vocabulary's item below the tree's
// root, then the pane's set-up opening the root and its children, each child drawn one level deeper), the
// expansion down to depth 3 (every tab and buttontab opened, each opening drawing the next level on
// demand), and one icon-mode switch over every drawn item. Argument: the number of icon-mode switches (10
// by default); their mean is printed.
#include "cvstore/param_model.h"
#include "cvstore/tree_drawing.h"
#include "desk_sandbox.h"
#include "document/corvanedoc.h"
#include "tagtrees/tag_tree_view.h"
#include "tap_bench_tree.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTabs = 10;
constexpr int kButtonTabsPerTab = 10;
constexpr int kButtonsPerButtonTab = 100;

double Ms(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::uint32_t ReadVocabulary() {
    std::string content;
    for (int t = 0; t < kTabs; ++t) {
        std::string buttonTabs;
        for (int b = 0; b < kButtonTabsPerTab; ++b) {
            std::string buttons;
            for (int k = 0; k < kButtonsPerButtonTab; ++k)
                buttons += tapbench::Element(
                    "K" + std::to_string(t) + "_" + std::to_string(b) + "_" + std::to_string(k), "button");
            buttonTabs += tapbench::Element("B" + std::to_string(t) + "_" + std::to_string(b), "buttontab", buttons);
        }
        content += tapbench::Element("T" + std::to_string(t), "tab", buttonTabs);
    }
    return tapbench::ReadVocabulary("alltags", content, true);
}

int Bench(int switches) {
    CCorvaneDoc doc;
    doc.OnNewDocument();
    const std::uint32_t root = ReadVocabulary();
    perTreenode *rootNode = root ? CvDbu_GetTS(root) : nullptr;
    if (!rootNode) {
        std::printf("the vocabulary was not read\n");
        return 1;
    }
    CTagTreeView pane;
    pane.SetDocument(&doc);
    if (!pane.Create(nullptr, u"all tags", WS_VISIBLE, RECT{0, 0, 400, 800}, nullptr, 0))
        return 1;
    pane.GetWidget()->show();
    CTagTreeCtrl &tree = pane.m_tree;
    const HTREEITEM top = tree.InsertItem(u"All Tags");
    QApplication::processEvents();

    auto start = Clock::now();
    std::int32_t reserved = 0, busy = 0;
    CvDbT_DrawTree(0, nullptr, &tree, top, TVI_LAST, rootNode, root, CV_TREE_ALL_TAGS, 1, 1, nullptr, 0, nullptr,
                   &doc.m_AdditionalUserNames, &reserved, &busy, "en", nullptr);
    pane.OnInitialUpdate();
    QApplication::processEvents();
    const double first = Ms(start);
    const unsigned drawnFirst = tree.GetCount();

    start = Clock::now();
    tree.SetRedraw(FALSE);
    for (HTREEITEM tab = tree.GetChildItem(rootNode->all_tags_item); tab; tab = tree.GetNextSiblingItem(tab)) {
        tree.Expand(tab, TVE_EXPAND);
        for (HTREEITEM buttonTab = tree.GetChildItem(tab); buttonTab; buttonTab = tree.GetNextSiblingItem(buttonTab))
            tree.Expand(buttonTab, TVE_EXPAND);
    }
    tree.SetRedraw(TRUE);
    QApplication::processEvents();
    const double expand = Ms(start);
    const unsigned drawnDeep = tree.GetCount();

    double modes = 0;
    for (int i = 0; i < switches; ++i) {
        start = Clock::now();
        if (i % 2 == 0)
            pane.OnShowNodeDataType();
        else
            pane.OnActiveIcons();
        QApplication::processEvents();
        modes += Ms(start);
    }

    std::printf("All Tags tree: %d keywords; %u items after the first drawing, %u at depth 3\n",
                kTabs * (1 + kButtonTabsPerTab * (1 + kButtonsPerButtonTab)), drawnFirst, drawnDeep);
    std::printf("first drawing (root item to the pane's set-up): %.1f ms\n", first);
    std::printf("expanding every tab and buttontab (depth 3):    %.1f ms\n", expand);
    std::printf("one icon-mode switch, mean of %d:              %.1f ms\n", switches, modes / switches);
    pane.DestroyWindow();
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const int switches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::filesystem::path dir = deskbench::MakeSandbox("desk_all_tags_bench");
    if (dir.empty() || !deskbench::SetInstallFolder(dir, CV_INSTALL_DIR))
        return 1;
    QApplication app(argc, argv);
    const int result = Bench(switches);
    std::filesystem::remove_all(dir);
    return result;
}
