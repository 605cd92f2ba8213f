// The drop choice dialog "Corvane Drop Confirmation": when a drop of tree nodes can mean several things
// (or one that the user wants to be asked about), it lists the document's drop candidates as up to five
// choices and writes the chosen one back. Its always box, offered for a single candidate, lets the caller
// stop asking about that kind of drop.
#pragma once

#include "cvplatformgui/dialogs.h"

class CCorvaneDoc;

class CDropChoiceDlg : public CDialog {
public:
    enum {
        IDD = 454,
        IDC_PROMPT = 1318,
        IDC_ALWAYS = 1557,
    };
    // The choice buttons, choices 1 to 5.
    static constexpr UINT kChoiceIds[5] = {1273, 1274, 1400, 1408, 1412};

    // dropContext: the document whose drop candidates are offered and whose chosen option OK sets; the
    // caller stores the document (for its drop confirmation mask) in m_pDoc.
    explicit CDropChoiceDlg(CCorvaneDoc *dropContext, CWnd *pParent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;

    CCorvaneDoc *m_pDoc = nullptr;
    // After OK: the always box was checked.
    bool m_bAlways = false;

protected:
    void CreateControls(QWidget *host) override;

private:
    CCorvaneDoc *m_pDropContext;
};
