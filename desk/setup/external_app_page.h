// The External Applications page of the options: the programs started for a file (photo editor, photo
// viewer, music and video programs), each chosen from the desktop's applications.
#pragma once

#include "setup/options_page.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

class QListWidget;

// The desktop's applications that are offered in lists, in id order: display name, command as the
// platform stores it, program.
class CInstalledAppList {
public:
    CInstalledAppList();
    std::vector<std::u16string> m_names;
    std::vector<std::string> m_commands;
    std::vector<std::filesystem::path> m_programs;
};

// Picks one application of the list; after OK m_nChosen is its index.
class CAppChooserDlg : public CDialog {
public:
    enum { IDD = 290, IDC_APPS = 1498, IDC_GROUP = 1632 };
    CAppChooserDlg(const CInstalledAppList &apps, CWnd *pParent);

    BOOL OnInitDialog() override;
    // Without a chosen row the chooser says so and stays open.
    void OnOK() override;
    QListWidget *GetList() const { return m_pList; }

    int m_nChosen = -1;

protected:
    void CreateControls(QWidget *host) override;

private:
    const CInstalledAppList &m_apps;
    QListWidget *m_pList = nullptr;
};

class CExternalAppPage : public COptionsPage {
public:
    enum {
        IDD = 287,
        IDC_PHOTO_APP = 1187,
        IDC_PHOTO_APP_BROWSE = 1188,
        IDC_PHOTO_VIEWER = 1553,
        IDC_PHOTO_VIEWER_BROWSE = 1190,
        IDC_MP3_APP = 1341,
        IDC_MP3_APP_BROWSE = 1241,
        IDC_VIDEO_APP = 1342,
        IDC_VIDEO_APP_BROWSE = 1242,
    };
    // Photo editor, photo viewer, music, video: the rows of the page.
    static constexpr int kRoles = 4;

    CExternalAppPage();
    BOOL OnApply() override;
    // Chooses the program of a row (0 to 3) from the desktop's applications.
    void ChooseApplication(int role);

    std::array<CWnd, kRoles> m_wndGroups;
    std::array<CEdit, kRoles> m_wndNames;
    std::array<CButton, kRoles> m_wndBrowse;

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    void FillPage() override;
    std::span<const cvtips::ToolTipKey> ToolTipTable() const override;
    void OnBrowsePhotoApp() { ChooseApplication(0); }
    void OnBrowsePhotoViewer() { ChooseApplication(1); }
    void OnBrowseMp3App() { ChooseApplication(2); }
    void OnBrowseVideoApp() { ChooseApplication(3); }
};
