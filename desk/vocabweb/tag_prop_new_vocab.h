// The new-vocabulary dialog: a new vocabulary (modes 1 and 5), a qualifier (2), a module (3) or a module
// inside a named node (4). It builds the URI from the current identity and the prefix the user types, says
// why Create is off while the URI cannot be made, and makes the namespace root, which the caller reads
// after IDOK. The listed nodes may populate the names and are handed over to the new vocabulary.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvplatformgui/buttons.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/simple_controls.h"

#include <cstdint>
#include <string>
#include <vector>

class CCorvaneDoc;
struct perTreenode;

// An edit that tells its parent when it loses the input focus, in WM_COMMAND's high word.
class CFocusNoticeEdit : public CEdit {
public:
    static constexpr UINT kKillFocus = 0x0200;
    DECLARE_MESSAGE_MAP()

protected:
    void OnKillFocus(CWnd *pNewWnd);
};

class CTagPropNewVocab : public CDialog {
public:
    enum : UINT {
        IDD = 1838,
        IDC_FRIENDLY_NAME = 1599,
        IDC_FRIENDLY_NAME_LABEL = 1788,
        IDC_PREFIX = 1594,
        IDC_PREFIX_LABEL = 1750,
        IDC_URI = 1789,
        IDC_URI_LABEL = 1162,
        IDC_MAKE_MODULE = 1555,
        IDC_MIGRATE = 1556,
        IDC_MAKE_QUALIFIER = 1557,
        IDC_POPULATE = 1558,
        IDC_POINT_TO_MODULE = 1931,
        IDC_CREATE = 1140,
        IDC_UPDATE_CVSI = 1142,
        IDC_INCREMENT_REV = 1141,
        IDC_HELP = 9,
    };
    // Why Create is off; it chooses the button's tool tip.
    enum BlockReason : int {
        kReady = 0,
        kChoicesPending = 1,
        kEmptyPrefix = 2,
        kEmptyName = 3,
        kNamesMaker = 4,
        kNotUsersUri = 5,
        kUriExists = 6,
    };

    // pNodes: node records (keys) to populate from, or null; keys without a record count as none. The
    // parent name is shown in the title of mode 4.
    CTagPropNewVocab(CCorvaneDoc *pDoc, int nMode, CV_KWLIST_STRUCT_T *pNodes, std::u16string strParentName,
                     CWnd *pParent = nullptr);
    ~CTagPropNewVocab() override;

    CCorvaneDoc *m_pDoc;
    int m_nMode;
    CV_KWLIST_STRUCT_T *m_pNodes;
    std::u16string m_strProposedName;
    // The root made by Create; null until then.
    perTreenode *m_pNewRoot = nullptr;
    int m_bPrefixFollowsName = 1;
    int m_bUriFixed = 0;
    int m_nRevision = 0;
    int m_nBlockReason = kChoicesPending;

    // The identity the URI is made for; empty when it cannot be told.
    std::string CurrentIdentity() const;

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    void DoDataExchange(CDataExchange *pDX) override;
    BOOL OnInitDialog() override;

    void OnCreate();
    void OnModuleClicked();
    void OnQualifierClicked();
    void OnPopulateClicked();
    void OnIncrementRevision();
    void OnFriendlyNameChanged();
    void OnPrefixChanged();
    void OnPrefixKillFocus();
    void OnUriChanged();
    // TTN_NEEDTEXTW for a control of the dialog, once the application vocabulary is known.
    BOOL OnToolTipText(UINT, NMHDR *pNMHDR, LRESULT *pResult);

private:
    // The node records of the selection, without the entries that have none.
    std::vector<perTreenode *> SelectedNodes() const;
    void UpdateMigrationState();
    void RebuildUri();
    void CheckUri();
    void Block(int reason);
    std::u16string CreateCaption() const;
    // The steps of Create after the root exists.
    void SettleRoot(perTreenode *root, const std::vector<perTreenode *> &nodes, std::uint64_t time);
    void PointDefaultAttractor(std::uint32_t root);
    void PrepareTreeMove(perTreenode *root, const std::vector<perTreenode *> &nodes);
    void ShowInAllTags(perTreenode *root);

    CFocusNoticeEdit m_wndName, m_wndPrefix, m_wndUri;
    CStatic m_wndNameLabel, m_wndPrefixLabel, m_wndUriLabel;
    CButton m_btnModule, m_btnMigrate, m_btnQualifier, m_btnPopulate, m_btnPointToModule;
    CButton m_btnCreate, m_btnUpdateCvsi, m_btnIncrementRev, m_btnHelp, m_btnCancel;
    std::u16string m_strTip;
};
