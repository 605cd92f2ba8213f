// The TagSet Tree pane's start-up with a default tag set of 10,000 keywords (500 tabs of 20 buttons), on
// Qt's offscreen platform: from OnInitialUpdate (the set read from the user data folder) to the TAP pane
// drawn; then one switch of the icon mode over those items. Argument: the number of icon-mode switches
// (10 by default); their mean is printed.
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_paths.h"
#include "cvstore/tree_item_removal.h"
#include "desk_sandbox.h"
#include "document/corvanedoc.h"
#include "res/active_tree_commands.h"
#include "tagging/tabview.h"
#include "tagtrees/active_tree_view.h"
#include "tap_bench_tree.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int Bench(int switches) {
    CCorvaneDoc doc;
    doc.OnNewDocument();
    const std::uint32_t root = tapbench::ReadLargeVocabulary();
    if (!root)
        return 1;
    tapbench::TapViews views(doc, RECT{0, 0, 600, 400});
    if (!views.ok)
        return 1;
    CActiveTreeView &pane = views.tagSetView;
    CTreeCtrl &tagSet = pane.m_TreeCtrl;
    const tapbench::LargeTagSet filled =
        tapbench::FillLargeTagSet(doc, root, tagSet, views.metadataView, views.pictureView);
    // The filled tree's leaves become the default tag set; the pane then starts with an empty tree.
    std::string nodes;
    std::function<void(HTREEITEM)> walk = [&](HTREEITEM item) {
        for (; item; item = tagSet.GetNextSiblingItem(item)) {
            if (HTREEITEM child = tagSet.GetChildItem(item)) {
                walk(child);
            } else if (perTreenode *node = TreeNodeOf(tagSet.GetItemData(item))) {
                char *path = CvDb_CreatePath(node, "bnch", 0);
                nodes += std::string("<cv:active_node cv:pointer_dest='") + path + "'/>\n";
                CvMarkupFree(path);
            }
        }
    };
    walk(tagSet.GetChildItem(filled.root));
    const std::string own = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cv_01_001.cvtv";
    {
        std::ofstream out(cvplat::Utf16ToUtf8(doc.m_strActiveTreePath), std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" << own
            << "'><cv:activetree cv:tsh_title='Bench'>\n"
            << nodes << "</cv:activetree>\n</xml>\n";
    }
    CvDbu_ClearSubTree(&tagSet, filled.root, CV_TREE_ACTIVE, 0, 1, nullptr, nullptr);
    if (!pane.Create(nullptr, u"tagset", WS_VISIBLE, RECT{0, 0, 300, 600}, nullptr, 0))
        return 1;
    pane.GetWidget()->show();
    QApplication::processEvents();

    const auto start = Clock::now();
    pane.OnInitialUpdate();
    QApplication::processEvents();
    const double startUp = Ms(start);
    std::printf("TagSet tree: %u items, %d keywords, %d TAP tabs drawn\n", tagSet.GetCount(), filled.keywords,
                views.tap.m_tabs.GetItemCount());
    std::printf("OnInitialUpdate to the TAP drawn:   %.1f ms\n", startUp);

    const UINT modes[] = {cvcmd::ID_OWNERSHIP_ICONS, cvcmd::ID_ACTIVE_ICONS};
    const auto switchStart = Clock::now();
    for (int i = 0; i < switches; ++i) {
        pane.SendMessage(WM_COMMAND, modes[i % 2]);
        QApplication::processEvents();
    }
    std::printf("icon mode switch, all items:        %.1f ms per switch\n", Ms(switchStart) / switches);
    pane.DestroyWindow();
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const int switches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::filesystem::path dir = deskbench::MakeSandbox("desk_tagset_pane_bench");
    if (dir.empty() || !deskbench::SetInstallFolder(dir, CV_INSTALL_DIR))
        return 1;
    QApplication app(argc, argv);
    const int result = Bench(switches);
    std::filesystem::remove_all(dir);
    return result;
}
