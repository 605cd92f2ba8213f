// Undo and Redo of one group that adds 50 keywords to a TagSet tree of about 10,000 keywords (500 tabs of
// 20 buttons; the 50 are taken out first), recorded with pre-undo code 205 and redraw code 203 as the
// personal vocabulary's categories are: the tree is saved and emptied before the replay and rebuilt after.
// Argument: the number of Undo and Redo pairs (10 by default); the mean of each is printed.
#include "cvmarkup/memory.h"
#include "cvstore/keyword_names.h"
#include "cvstore/param_model.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/undo.h"
#include "desk_sandbox.h"
#include "document/corvanedoc.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/picture_view.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/saved_tree_items.h"
#include "tap_bench_tree.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kAdded = 50;

// The first kAdded buttons of the vocabulary, tab by tab.
std::vector<std::uint32_t> FirstButtons(std::uint32_t vocabulary) {
    std::vector<std::uint32_t> out;
    for (int t = 0; static_cast<int>(out.size()) < kAdded && t < tapbench::kTabs; ++t) {
        const std::uint32_t tab = CvDbE_LookUpKeyword(("T" + std::to_string(t)).c_str(), vocabulary, 0, 0, 1);
        for (int b = 0; tab && b < tapbench::kButtonsPerTab && static_cast<int>(out.size()) < kAdded; ++b)
            if (const std::uint32_t k =
                    CvDbE_LookUpKeyword(("B" + std::to_string(t) + "_" + std::to_string(b)).c_str(), tab, 0, 0, 1))
                out.push_back(k);
    }
    return out;
}

} // namespace

int main(int argc, char **argv) {
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::filesystem::path dir = deskbench::MakeSandbox("desk_undo_bench");
    if (dir.empty() || !deskbench::SetInstallFolder(dir, CV_INSTALL_DIR))
        return 1;
    QApplication app(argc, argv);
    int result = 0;
    {
        CCorvaneDoc doc;
        doc.OnNewDocument();
        const std::uint32_t vocabulary = tapbench::ReadLargeVocabulary();
        if (!vocabulary)
            return 1;
        // The TagSet tree and the file's tree only: the pane's TAP drawing is not part of the figure.
        tapbench::TapViews views(doc, RECT{0, 0, 600, 400}, false);
        CTreeCtrl &tagSet = views.tagSetView.m_TreeCtrl;
        tapbench::FillLargeTagSet(doc, vocabulary, tagSet, views.metadataView, views.pictureView);

        const std::vector<std::uint32_t> added = FirstButtons(vocabulary);
        for (std::uint32_t k : added)
            if (perTreenode *node = CvDbu_GetTS(k); node && node->active_tree_item)
                CvDbu_ClearSubTree(&tagSet, node->active_tree_item, 1, 0, 1, nullptr, nullptr);
        const unsigned before = tagSet.GetCount();

        auto *set = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "cont"));
        set->detail_type = CV_UNDO_DETAILS_LISTS;
        set->text_list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "spl1"));
        set->text_list->owned = 1;
        for (std::uint32_t k : added)
            CvMarkup_ModifyKwList(set->text_list, 0, k, CV_KW_APPEND, "spl1");
        set->list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "rti5"));
        set->list->owned = 1;
        SaveTreeItems(&tagSet, tagSet.GetRootItem(), 0, set->list, "sea7");
        CV_KWLIST_STRUCT_T *list = &doc.m_UndoList.list;
        CvDbE_Redoolet(u"Add Active Tree Nodes", list, &doc.m_nUndoBeginIndex, &doc.m_nUndoPosition);
        doc.ApplyKeywordChange(&doc.m_nUndoPosition, 1, 0, reinterpret_cast<std::uintptr_t>(set), 1, 141, 0);
        CvDbE_UndoEntry(u"Add Active Tree Nodes", list, doc.m_nUndoBeginIndex, &doc.m_nUndoPosition, 203, 205, 0, 0, 0,
                        &doc.m_AdditionalUserNames);
        const unsigned after = tagSet.GetCount();

        double undoMs = 0, redoMs = 0;
        for (int i = 0; i < pairs; ++i) {
            auto start = Clock::now();
            doc.Undo();
            undoMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (i == 0 && tagSet.GetCount() != before)
                result = 1;
            start = Clock::now();
            doc.Redo();
            redoMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
        std::printf("TagSet tree: %u items before the group, %u after it, %u after the last Redo\n", before, after,
                    tagSet.GetCount());
        std::printf("Undo of an add of %d keywords (codes 205 and 203): %.2f ms per call\n", kAdded, undoMs / pairs);
        std::printf("Redo of the same group:                         %.2f ms per call\n", redoMs / pairs);
        if (result)
            std::printf("the Undo did not give back the tree as it was before the group\n");
    }
    std::filesystem::remove_all(dir);
    return result;
}
