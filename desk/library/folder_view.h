// The Library pane's view, as far as the main frame uses it so far; its commands only record that they
// ran.
#pragma once

#include "library/shell_tree.h"
#include "vocabweb/help_form_view.h"

class CFolderView : public CHelpFormView {
public:
    CFolderView() : CHelpFormView(134, "CFolderView", &CCorvaneDoc::m_pFolderView) {}
    // Deselects every folder of the library list (with their tree items when asked).
    virtual void ClearSelection(BOOL) {}
    // Clears the episode tree's selection and its remembered item.
    virtual void ResetTreeSelection() {}

    // The pane's file-system folder tree, once the pane shows one.
    CShellTree *m_pFolderTree = nullptr;

    CV_RECORDED_COMMAND(OnAddFolder)
    CV_RECORDED_COMMAND(OnShowFolderList)
    CV_RECORDED_COMMAND(OnOrganizeIntoSessions)
    CV_RECORDED_COMMAND(OnShowFileSystemTree)
    CV_RECORDED_COMMAND(OnRefreshEpisodes)
};
