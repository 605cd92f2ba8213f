// The new-vocabulary dialog: a new vocabulary (mode 1), a qualifier (2) or a module inside a node (4),
// proposed from the listed nodes and the proposed name. Until the dialog is built it answers Cancel.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvplatformgui/dialogs.h"

#include <string>

class CCorvaneDoc;

class CTagPropNewVocab {
public:
    CTagPropNewVocab(CCorvaneDoc *pDoc, int nMode, CV_KWLIST_STRUCT_T *pNodes, std::u16string strProposedName)
        : m_pDoc(pDoc), m_nMode(nMode), m_pNodes(pNodes), m_strProposedName(std::move(strProposedName)) {}
    INT_PTR DoModal() { return IDCANCEL; }

    CCorvaneDoc *m_pDoc;
    int m_nMode;
    // Node records to build from (keys), or null; the caller's.
    CV_KWLIST_STRUCT_T *m_pNodes;
    std::u16string m_strProposedName;
};
