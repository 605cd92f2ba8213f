// The Search pane's view and its tag-button search, as far as the main frame and the search's tag buttons
// use them so far; the search's commands and typed characters only record, in the view, that they came.
#pragma once

#include "controls/control_site.h"
#include "controls/tag_button.h"
#include "vocabweb/help_form_view.h"

#include "cvstore/search_context.h"

// The site of the pane's tag buttons (CExpButton): their presses go to the view's window, their characters
// to OnChar.
class CSearchWhack : public CvControlSite {
public:
    explicit CSearchWhack(CHelpFormView &view) : m_view(view) {}
#define CV_SEARCH_COMMAND(name)                                                                                        \
    void name() {                                                                                                      \
        m_view.Record("CSearchWhack::" #name);                                                                         \
    }
    CV_SEARCH_COMMAND(OnHome)
    CV_SEARCH_COMMAND(OnPreviousTab)
    CV_SEARCH_COMMAND(OnNextTab)
    CV_SEARCH_COMMAND(OnNewSearch)
    CV_SEARCH_COMMAND(OnAll)
    CV_SEARCH_COMMAND(OnAny)
    CV_SEARCH_COMMAND(OnNot)
    CV_SEARCH_COMMAND(OnQualify)
#undef CV_SEARCH_COMMAND

    // The registered messages of a press and a right press of the pane's tag buttons, posted to its
    // window: wParam the button's index, lParam (first search word << 10) | section, or the section alone.
    // The first group's are the tag bag's too; the second group (the sections) has its own.
    static UINT ButtonPressMessage() {
        static const UINT id = RegisterWindowMessageW(cvtagmsg::kBagPress);
        return id;
    }
    static UINT ButtonRightPressMessage() {
        static const UINT id = RegisterWindowMessageW(cvtagmsg::kBagRightClick);
        return id;
    }
    static UINT SectionPressMessage() {
        static const UINT id = RegisterWindowMessageW(cvtagmsg::kSectionPress);
        return id;
    }
    static UINT SectionRightPressMessage() {
        static const UINT id = RegisterWindowMessageW(cvtagmsg::kSectionRightClick);
        return id;
    }
    // The window the pane's buttons post to.
    CWnd *GetPaneWindow() override {
        return &m_view;
    }
    BOOL RouteTypedChar(UINT nChar, UINT nRepCnt, UINT nFlags) override {
        OnChar(nChar, nRepCnt, nFlags);
        return TRUE;
    }
    // Characters typed on the pane's tag buttons.
    void OnChar(UINT, UINT, UINT) {
        m_view.Record("CSearchWhack::OnChar");
    }
    // Adds a search button for the keyword to the search expression: the keyword becomes an "any" term of
    // the document's search, which runs again. The buttons themselves come with the pane.
    void AddSearchButton(int nKeyword, int, int, int, int, int, int, int, int, int) {
        m_view.Record("CSearchWhack::AddSearchButton");
        CCorvaneDoc *doc = m_view.GetCorvaneDoc();
        if (!doc || nKeyword <= 0)
            return;
        CvDb_RefreshSearchContext(&doc->m_pSearchContext);
        int32_t group = 0, result = 0;
        CvDbE_AugmentSearch(nullptr, nKeyword, doc->m_pSearchContext, &group, 0, 2, 1, &result);
        CvDbE_DoSearch(&doc->m_pSearchContext);
    }

private:
    CHelpFormView &m_view;
};

// The pane's structured-search tree (tree slot 4), as far as the document's tree clicks use it so far: it
// keeps the tree's place over a redraw.
class CAdvancedSearch {
public:
    // Remembers the tree's first visible item and the given item (or null) with their item data.
    void SaveTreePosition(CTreeCtrl *pTree, HTREEITEM hItem) {
        m_pTree = pTree;
        const HTREEITEM first = pTree ? pTree->GetFirstVisibleItem() : nullptr;
        m_nFirstData = first ? static_cast<LPARAM>(pTree->GetItemData(first)) : 0;
        m_nItemData = pTree && hItem ? static_cast<LPARAM>(pTree->GetItemData(hItem)) : 0;
    }
    // Makes the remembered item visible again through its node record's search-tree item; 1 when found.
    int RestoreTreePosition() {
        for (LPARAM data : {m_nItemData, m_nFirstData})
            if (data && !(data & 7))
                if (HTREEITEM item = reinterpret_cast<perTreenode *>(data)->search_tree_item; item && m_pTree) {
                    m_pTree->EnsureVisible(item);
                    return 1;
                }
        return 0;
    }

private:
    CTreeCtrl *m_pTree = nullptr;
    LPARAM m_nFirstData = 0;
    LPARAM m_nItemData = 0;
};

class CWhackSearchView : public CHelpFormView {
public:
    CWhackSearchView() : CHelpFormView(130, "CWhackSearchView", &CCorvaneDoc::m_pWhackSearchView, kPlaceholderView) {}
    CSearchWhack &GetSearchWhack() { return m_SearchWhack; }
    CAdvancedSearch &GetAdvancedSearch() { return m_AdvancedSearch; }

private:
    CSearchWhack m_SearchWhack{*this};
    CAdvancedSearch m_AdvancedSearch;
};
