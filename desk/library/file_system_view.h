// The Organize Files pane's view; it has no balloon tip, as far as the main frame uses it so far.
#pragma once

#include "library/shell_tree.h"
#include "vocabweb/help_form_view.h"

class CFileSystemView : public CHelpFormView {
public:
    CFileSystemView() : CHelpFormView(0, "CFileSystemView", &CCorvaneDoc::m_pFileSystemView, kPlaceholderView) {}

    // The pane's folder tree, once the pane shows one.
    CShellTree *m_pFolderTree = nullptr;
};
