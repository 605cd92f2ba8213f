// The episode view's two dialogs: the grouping options with statistics of the result, and the title of
// one episode with its facts.
#pragma once

#include "cvplatform/tree_ctrl.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/simple_controls.h"

#include <string>

class CCorvaneDoc;
class CFolderView;

// What the options dialog shows of the episode tree.
struct EpisodeStats {
    int nodes = 0;
    int depth = 0;
    int leftoverFiles = 0;
    int episodeFiles = 0;
    int episodeNodes = 0;
};

class CEpisodeOptionsDlg : public CDialog {
public:
    enum {
        IDD = 727,
        IDC_MIN_COUNT = 1776,
        IDC_GUARD_SIZE = 1777,
        IDC_GUARD_RATIO = 1778,
        IDC_MIN_COUNT_GROUP = 1779,
        IDC_GUARD_SIZE_GROUP = 1780,
        IDC_GUARD_RATIO_GROUP = 1781,
        IDC_MIN_COUNT_HELP = 1782,
        IDC_GUARD_SIZE_HELP = 1783,
        IDC_GUARD_RATIO_HELP = 1784,
        IDC_RESTORE_DEFAULTS = 1785,
        IDC_MAX_DEPTH = 1591,
        IDC_NUM_EPISODES = 1592,
        IDC_AVERAGE_FILES = 1593,
        IDC_LEFTOVERS = 1594,
        IDC_MAX_DEPTH_LABEL = 1844,
        IDC_AVERAGE_FILES_LABEL = 1845,
        IDC_LEFTOVERS_LABEL = 1846,
        IDC_NUM_EPISODES_LABEL = 1847,
        IDC_REFRESH = 33120,
        IDC_APPLY = 3,
        IDC_HELP_BUTTON = 9,
    };

    CEpisodeOptionsDlg(CCorvaneDoc *pDoc, CWnd *pParent = nullptr);

    BOOL OnInitDialog() override;
    void ShowParameters();
    void OnMinCountChanged();
    void OnGuardSizeChanged();
    void OnGuardRatioChanged();
    void OnRestoreDefaults();
    void OnApply();
    void OnOK() override;
    void OnRefresh();
    // Adds the item and every node below it (the root counts as no node).
    static void CollectEpisodeStats(const CTreeCtrl &tree, HTREEITEM hItem, EpisodeStats &stats, int depth);

    CCorvaneDoc *m_pDoc;
    BOOL m_bModified = FALSE;
    CSliderCtrl m_wndMinCount, m_wndGuardSize, m_wndGuardRatio;

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    // A slider let the mouse go (or moved by key): its group box follows.
    LRESULT OnHScrollMessage(WPARAM wParam, LPARAM lParam);

private:
    CFolderView *Pane() const;
    void SetGroupText(int nId, const char *key, const std::u16string &value);
    void ReadSliders();
};

class CEpisodeTitleDlg : public CDialog {
public:
    enum {
        IDD = 439,
        IDC_FIRST_DATE = 1269,
        IDC_LAST_DATE = 1270,
        IDC_DURATION = 1271,
        IDC_FILE_COUNT = 1272,
        IDC_TITLE = 1595,
    };

    explicit CEpisodeTitleDlg(CWnd *pParent = nullptr);

    BOOL OnInitDialog() override;
    void OnTitleChange();

    std::u16string m_strFirstDate, m_strLastDate, m_strDuration, m_strFileCount, m_strTitle;
    BOOL m_bEdited = FALSE;

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    void DoDataExchange(CDataExchange *pDX) override;
};
