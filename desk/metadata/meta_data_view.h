// The Embedded Tags Chart pane: the focus file's metadata as a compact chart of three groups in a grouped
// item window. General information shows the tags the user chose to chart for the file's kind with their
// values (the document's chart lists), then come the file's tags and, for a picture with subregions, the
// regions' tags. From here the user deletes tags, edits values, reorders and removes charted tags, finds a
// tag in the trees and shows the files that carry it. The chart keeps no metadata of its own: it is
// rebuilt from the focus slot's metadata tree on every refresh.
#pragma once

#include "controls/char_redirector.h"
#include "controls/control_site.h"
#include "controls/wnd_direct_ui.h"
#include "cvstore/tree_presentation.h"
#include "metadata/chart_lists.h"
#include "vocabweb/help_form_view.h"

#include <string>

class CMetadataTreeCtrl;

class CMetaDataView : public CHelpFormView {
public:
    // The pane's form, which is also its balloon tip kind.
    static constexpr UINT kFormId = 131;
    // The grouped item window and the character redirector.
    static constexpr UINT kItemWindowId = 1349, kRedirectorId = 1314;
    // The groups by index; the region group exists only while the focus file has regions.
    enum { kGeneralGroup = 0, kTagGroup = 1, kRegionGroup = 2 };
    // Chart lists by the focus file's kind.
    enum { kPhotoList = 1, kMusicList = 2, kVocabularyList = 3, kVideoList = 4 };
    // Bit of m_nDisplayFlags: tag rows show their path with values, else their plain path.
    static constexpr int kPathWithValues = 0x2;

    CMetaDataView() : CHelpFormView(kFormId, "CMetaDataView", &CCorvaneDoc::m_pMetaDataView) {}
    // Once: the groups in style 4, two columns, the item pictures.
    void OnInitialUpdate() override;

    // --- What other code calls (meta_data_view.cpp) ---------------------------------------------------------
    // Rebuilds the chart for the focus file; nothing while the window or a focus file is missing.
    void RefreshChart();
    // Empties the three groups, resets the scroll position and repaints.
    void ClearChart();
    // The headings for a file kind: 1 picture, 2 music, 4 video, 5 a vocabulary (search-info) picture;
    // other kinds keep them. Only groups that exist get a caption.
    void SetHeadingsForFileType(int type);
    // Adds the tag (a node record's item data) to chart lists 1 to 4 where it is missing, with value 1,
    // then refreshes the TAP pane (and with it the chart).
    void ShowTagInChart(LPARAM nodeData);
    // Takes the first entry whose keyword's visible equivalent is the node out of the chart list of that
    // number, then refreshes the TAP pane; list 0 is refused.
    void RemoveTagFromList(perTreenode *node, int list);
    // Whether the shown chart list holds an entry whose keyword's visible equivalent is the node.
    bool IsTagInList(const perTreenode *node) const {
        return ChartListHoldsNode(GetCorvaneDoc(), m_nCurrentList, node);
    }
    // Whether the item or any item below it has its icon in the green, yellow or red block; with no item,
    // whether any item below the root does (the root's own icon not looked at).
    static bool HasMarkedTreeItems(CTreeCtrl *tree, HTREEITEM item);
    // Turns the item and its subtree red, then each ancestor below the root that keeps no black or green
    // child; passOn is handed to the store's colour change. Needs no chart: the tree pane calls it too.
    static void MarkItemAndParents(CTreeCtrl *tree, HTREEITEM item, intptr_t passOn);
    // The region group, rebuilt as the picture control's subregions change.
    void RefreshRegionTags();

    // --- The two menus (meta_data_view_menus.cpp) ------------------------------------------------------------
    // The main frame's commands 33087 and 33088 show them at the cursor for the right-clicked item.
    void ShowListItemMenu();
    void ShowTagMenu();
    // Commands, also reached through the pane's map.
    void OnDeleteTag();
    void OnDeleteAllTags();
    void OnModifyValue();
    void OnTagProperties();
    void OnViewTagProperties();
    void OnShowImagesContaining();
    void OnGoToTab();
    void OnMoveUp();
    void OnMoveDown();
    void OnRemoveFromList();
    void OnFindInTrees();

    // The pane's id, which its controls record as the pane under the mouse.
    static constexpr int kPaneId = 672;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        return message == PaneIdMessage() ? kPaneId : CHelpFormView::WindowProc(message, wParam, lParam);
    }
    void OnPaneChar(UINT nChar, UINT nRepCnt, UINT nFlags) override;

    CWndDirectUI &GetItemWindow() { return m_wndDirectUI; }

    CWndDirectUI m_wndDirectUI;
    CCharRedirector m_wndRedirector;
    int m_nDisplayFlags = 1;
    // The document's chart list that the general group shows.
    int m_nCurrentList = 3;
    int m_bInitialised = 0;

    DECLARE_MESSAGE_MAP()

protected:
    int OnCreate(void *lpCreateStruct);
    LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);
    BOOL OnEraseBkgnd(void *) { return TRUE; }
    void OnSize(UINT nType, int cx, int cy);
    void OnSetFocus(CWnd *pOldWnd);
    BOOL OnMouseWheel(UINT nFlags, short zDelta, POINT pt);

private:
    // The focus slot's metadata tree, null without a tree pane or a preview pane.
    CMetadataTreeCtrl *FocusTree() const;
    // The focus file's path; empty when the slot holds none.
    std::u16string FocusFile() const;
    void RefreshGeneral(CMetadataTreeCtrl &tree);
    void AddVocabularyRows(CMetadataTreeCtrl &tree);
    void RefreshTags(CMetadataTreeCtrl &tree);
    void RefreshRegions(CMetadataTreeCtrl &tree);
    // A tag row's text: the item's path with values or its plain path, by m_nDisplayFlags.
    std::u16string RowText(CMetadataTreeCtrl &tree, HTREEITEM item, std::u16string *plain) const;
    // The right-clicked item's node, null without one.
    perTreenode *CurrentNode() const;
    // Moves the current item's tag by one shown place in the shown list.
    void MoveInList(bool up);
    void RefreshTap(LPARAM nodeData);
    void EmptyGroup(int group);
};
