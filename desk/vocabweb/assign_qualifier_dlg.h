// The qualifier dialog: the user picks a vocabulary that qualifies the node and how far it applies.
// Until the dialog is built it answers Cancel.
#pragma once

#include "cvplatformgui/dialogs.h"

class CCorvaneDoc;
struct perTreenode;

class CAssignQualifierDlg {
public:
    INT_PTR DoModal() { return IDCANCEL; }

    CCorvaneDoc *m_pDoc = nullptr;
    // The node the dialog was opened for; with mode 3 its creation-guidance node.
    perTreenode *m_pNode = nullptr;
    // The chosen qualifier node.
    perTreenode *m_pQualifier = nullptr;
    // 1 the tag and its sub tags, 2 this tag only, 3 similar nodes.
    int m_nMode = 1;
};
