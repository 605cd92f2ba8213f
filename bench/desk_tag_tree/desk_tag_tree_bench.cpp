// The tag tree control over a large keyword tree (a root and four levels of ten, 11,111 items, each with
// a node image), on Qt's offscreen platform with the tree shown: the icon refresh of the whole tree
// after an icon-mode switch, a find from the first label to the last, and a Shift range over 2,000
// visible items, each step with the shown tree following. The items carry no node records, so the store's choosers
// answer for plain items. Argument: the number of runs of each step (5 by default); the best run is printed.
#include "desk_sandbox.h"
#include "document/corvanedoc.h"
#include "tagtrees/tag_tree_ctrl.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

using Clock = std::chrono::steady_clock;

namespace {

double Best(int runs, const std::function<void()> &step) {
    double best = 1e9;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        step();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

void Fill(CTagTreeCtrl &tree, HTREEITEM parent, int depth, int &count, HTREEITEM &last) {
    if (depth == 0)
        return;
    for (int i = 0; i < 10; ++i) {
        const std::string number = std::to_string(count);
        const std::u16string label = u"Keyword " + std::u16string(1, static_cast<char16_t>(u'A' + depth)) + u" " +
                                     std::u16string(1, static_cast<char16_t>(u'0' + i)) + u" #" +
                                     std::u16string(number.begin(), number.end());
        HTREEITEM item = tree.InsertItem(label.c_str(), 2 * 115 + 9, 2 * 115 + 9, parent);
        ++count;
        last = item;
        Fill(tree, item, depth - 1, count, last);
    }
}

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::filesystem::path dir = deskbench::MakeSandbox("desk_tag_tree_bench");
    if (dir.empty() || !deskbench::SetInstallFolder(dir, CV_INSTALL_DIR))
        return 1;
    QApplication app(argc, argv);
    CCorvaneDoc doc;
    CWnd owner;
    owner.Create(nullptr, u"owner", WS_VISIBLE, RECT{0, 0, 400, 800}, nullptr, 0);
    CTagTreeCtrl tree;
    tree.m_pDoc = &doc;
    tree.m_treeKind = 1;
    tree.m_displayFlags = 0x1;
    CImageList images;
    images.Create(16, 16);
    tree.CreateWnd(WS_CHILD | WS_VISIBLE, RECT{0, 0, 400, 800}, &owner, 1);
    tree.BuildIconImageList(&images);
    HTREEITEM root = tree.InsertItem(u"Root");
    int count = 1;
    HTREEITEM last = nullptr;
    Fill(tree, root, 4, count, last);
    tree.Expand(root, TVE_EXPAND);
    QApplication::processEvents();

    DWORD mode = 0x1;
    const double refresh = Best(runs, [&] {
        mode = mode == 0x1 ? 0x80 : 0x1;
        tree.RefreshIcons(root, mode, &doc.m_AdditionalUserNames, nullptr, 0);
        // The shown tree follows the new images.
        QApplication::processEvents();
    });

    doc.m_FindInTreeDlg.m_strSearchText = tree.GetItemText(last);
    const double find = Best(runs, [&] {
        if (tree.FindTag(root, FALSE, kFindDown | kFindMatchCase | kFindWholeWord) != last)
            std::fprintf(stderr, "the find missed the last label\n");
        QApplication::processEvents();
    });

    // 2,000 visible items: the root's children opened whole, one after the other, until there are enough.
    std::function<void(HTREEITEM)> expandAll = [&](HTREEITEM item) {
        tree.Expand(item, TVE_EXPAND);
        for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child))
            expandAll(child);
    };
    int visible = 0;
    for (HTREEITEM child = tree.GetChildItem(root); child && visible < 2000; child = tree.GetNextSiblingItem(child)) {
        expandAll(child);
        visible = 0;
        for (HTREEITEM item = tree.GetFirstVisibleItem(); item; item = tree.GetNextVisibleItem(item))
            ++visible;
    }
    QApplication::processEvents();
    HTREEITEM first = tree.GetFirstVisibleItem();
    HTREEITEM end = first;
    for (int i = 1; i < 2000 && tree.GetNextVisibleItem(end); ++i)
        end = tree.GetNextVisibleItem(end);
    const double range = Best(runs, [&] {
        tree.SelectItemRange(first, end);
        tree.m_nSelected = tree.CountSelectedItems();
        QApplication::processEvents();
    });
    QApplication::processEvents();

    std::printf("items %d, visible for the range %d, selected %d\n", count, visible, tree.m_nSelected);
    std::printf("RefreshIcons, whole tree:        %.1f ms\n", refresh * 1000);
    std::printf("FindTag, first to last label:    %.1f ms\n", find * 1000);
    std::printf("Shift range over 2000 items:     %.1f ms\n", range * 1000);
    std::filesystem::remove_all(dir);
    return 0;
}
