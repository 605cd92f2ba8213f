// The Tag Vocabulary page of the Tag Properties pane, as far as the pane uses it so far: an empty page
// that takes a node. Showing the vocabulary's details and applying an edited prefix come with the
// vocabulary pages.
#pragma once

#include "controls/task_panel_dlg.h"
#include "document/corvanedoc.h"

struct perTreenode;

class CTagPropVocabulary : public CTaskPanelDlg {
public:
    enum { IDD = 577 };
    CCorvaneDoc *m_pDoc = nullptr;
    // Takes the node; a load leaves no edits pending.
    void ShowVocabularyDetails(perTreenode *pNode, int) {
        m_pNode = pNode;
        if (m_pDoc)
            m_pDoc->m_bTagPropertiesEdited = FALSE;
    }
    // The page holds no edits yet.
    void OnApplyPrefix() {}
    perTreenode *GetNode() const { return m_pNode; }

private:
    perTreenode *m_pNode = nullptr;
};
