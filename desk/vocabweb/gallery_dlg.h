// The export dialog "Export Files to Folder": where the thumbstrip's files go and how (copies, hard
// links or resized copies), and what happens afterwards. Its choices are kept in the Export* settings.
#pragma once

#include "cvplatformgui/buttons.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/simple_controls.h"
#include "shell/export_options.h"
#include "vocabweb/help_dlg.h"

#include <string>
#include <vector>

class CCorvaneDoc;

class CCVGalleryDlg : public CHelpDlg {
public:
    enum {
        IDD = 129,
        IDC_ROOT_FOLDER = 1001,
        IDC_FOLDER_NAME = 1002,
        IDC_OPERATION = 1003, // copies, links, resized copies
        IDC_LAUNCH_PHOTO_APP = 1006,
        IDC_OPEN_FOLDER = 1007,
        IDC_ADD_TO_LIBRARY = 1008,
        IDC_KEEP_FOLDERS = 1009,
    };

    explicit CCVGalleryDlg(CWnd *pParent = nullptr);

    BOOL OnInitDialog() override;
    // Takes the choices into the option word and the settings.
    void OnOK() override;

    CCorvaneDoc *m_pDocument = nullptr;
    std::u16string m_strRootFolder;
    std::u16string m_strFolderName;
    unsigned m_nExportOptions = 0;
    int m_nPixelHeight = 1024;
    int m_nPixelWidth = 1024;
    int m_nQuality = 80;
    // The files to export, filled by the caller.
    std::vector<std::u16string> m_FilePaths;

    // The root folder and the folder name joined with "/", or the folder name alone for an empty root.
    std::u16string TargetFolder() const;

protected:
    void CreateControls(QWidget *host) override;
    void DoDataExchange(CDataExchange *pDX) override;

private:
    int m_nOperation = 0; // 0 copies, 1 links, 2 resized copies
    int m_bLaunchPhotoApp = 0;
    int m_bOpenFolder = 0;
    int m_bAddToLibrary = 0;
    int m_bKeepFolders = 0;
};
