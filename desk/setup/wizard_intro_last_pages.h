// The wizard's first and last pages: the introduction, and the choice of the media the library manages
// with the first scans, after which Finish waits for pictures in the catalogue.
#pragma once

#include "controls/xbutton_xp.h"
#include "cvplatformgui/wait_cursor.h"
#include "setup/wizard_page.h"

#include <optional>
#include <string>

class CFolderView;

class CCvWizardPage1 : public CCvWizardPage {
public:
    enum { IDD = 107, IDC_INTRODUCTION = 1048 };

    CCvWizardPage1() : CCvWizardPage(IDD) {}
    BOOL OnSetActive() override;
    // The wizard stops being top-most once the user goes on.
    LRESULT OnWizardNext() override;

    CTransparentStatic m_wndIntroduction;
    CStatic m_wndPicture;

protected:
    BOOL OnInitDialog() override;

private:
    int m_bActivated = 0;
};

class CCvWizardPage9 : public CCvWizardPage {
public:
    enum {
        IDD = 313,
        IDC_SCAN_MY_DOCUMENTS = 1614,
        IDC_SCAN_FOLDER = 1225,
        IDC_SCAN_SYSTEM = 1219,
        IDC_MANAGE_PHOTOS = 1570,
        IDC_MANAGE_MUSIC = 1642,
        IDC_MANAGE_VIDEO = 1643,
    };
    // How long a scan button keeps its pressed look, so that the user sees the press.
    static constexpr int kScanMyDocumentsPause = 3000;
    static constexpr int kScanFolderPause = 1000;

    CCvWizardPage9();
    ~CCvWizardPage9() override;
    BOOL OnSetActive() override;
    // Only once the catalogue holds pictures.
    BOOL OnWizardFinish() override;

    void OnScanMyDocuments();
    void OnScanFolder();

    CXButtonXP m_wndScanMyDocuments, m_wndScanFolder, m_wndScanSystem;
    CButton m_wndManagePhotos, m_wndManageMusic, m_wndManageVideo;

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    std::u16string ToolTipFor(UINT id) override;

private:
    // The Library pane that runs the scans; null when the program has none.
    CFolderView *Library() const;

    int m_bActivated = 0;
    // Held while a scan button shows its pressed look.
    std::optional<CWaitCursor> m_wait;
};
