// The Embedded Tags Chart pane's view, as far as the main frame uses it so far.
#pragma once

#include "controls/control_site.h"
#include "cvstore/tree_presentation.h"
#include "metadata/chart_lists.h"
#include "vocabweb/help_form_view.h"

class CMetaDataView : public CHelpFormView {
public:
    CMetaDataView() : CHelpFormView(131, "CMetaDataView", &CCorvaneDoc::m_pMetaDataView, kPlaceholderView) {}
    CV_RECORDED_COMMAND(RefreshChart)
    // Empties the three chart groups and repaints.
    CV_RECORDED_COMMAND(ClearChart)
    // The chart's headings for a file kind: 1 picture, 2 music, 4 video, 5 a search-info picture.
    void SetHeadingsForFileType(int type) { Record(("SetHeadingsForFileType " + std::to_string(type)).c_str()); }
    // Adds a tag (a node record's item data) to the chart's lists; values are not taken.
    void ShowTagInChart(LPARAM) { Record("ShowTagInChart"); }
    // Takes the tag (by its visible equivalent) out of the chart list of that number; list 0 changes
    // nothing. The chart is not drawn yet, so nothing is refreshed.
    void RemoveTagFromList(perTreenode *node, int list) {
        Record("RemoveTagFromList");
        if (perTreenode *shown = CvDbE_GetVisibleEquivalentTS(node))
            RemoveKeywordFromChartList(GetCorvaneDoc(), list, shown->keyword);
    }
    // Turns the item and its subtree red, then each ancestor below the root that keeps no black or green
    // child; passOn is handed to the store's colour change. Needs no chart: the tree pane calls it too.
    static void MarkItemAndParents(CTreeCtrl *tree, HTREEITEM item, intptr_t passOn);
    CV_RECORDED_COMMAND(ShowTagMenu)
    CV_RECORDED_COMMAND(ShowListItemMenu)
    // The chart's region group follows the focus picture's subregions.
    CV_RECORDED_COMMAND(RefreshRegionTags)

    // The pane's id, which its controls record as the pane under the mouse.
    static constexpr int kPaneId = 672;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        return message == PaneIdMessage() ? kPaneId : CHelpFormView::WindowProc(message, wParam, lParam);
    }

    // --- The chart list shown ---
    // The document's chart list that the general group shows.
    int m_nCurrentList = 3;
    // Whether the shown chart list holds an entry whose keyword's visible equivalent is the node.
    bool IsTagInList(const perTreenode *node) const {
        return ChartListHoldsNode(GetCorvaneDoc(), m_nCurrentList, node);
    }
};
