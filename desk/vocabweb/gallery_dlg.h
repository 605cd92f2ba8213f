// The export dialog "Export Files to Folder": where the thumbstrip's files go (a folder name below a root)
// and how (plain copies, changed copies, or references), and what happens afterwards. Its choices are kept
// in the Export* settings and DefaultGalleryPath.
#pragma once

#include "controls/group_check.h"
#include "cvplatformgui/buttons.h"
#include "cvplatformgui/dialogs.h"
#include "shell/export_options.h"
#include "vocabweb/help_dlg.h"

#include <string>
#include <vector>

class CCorvaneDoc;
class QComboBox;
class QSlider;

class CCVGalleryDlg : public CHelpDlg {
public:
    enum {
        IDD = 129,
        IDC_FOLDER_NAME = 1417,
        IDC_ROOT_FOLDER = 1351,
        IDC_CHOOSE_ROOT = 1148,
        IDC_REFERENCES = 1449,
        IDC_COPIES = 1458,
        IDC_LAUNCH_PHOTO_APP = 1414,
        IDC_SIZE_GROUP = 1767,
        IDC_CHANGE_SIZE = 1555,
        IDC_MAX_HEIGHT = 1851,
        IDC_MAX_WIDTH = 1644,
        IDC_MAX_HEIGHT_LABEL = 1852,
        IDC_MAX_WIDTH_LABEL = 1768,
        IDC_QUALITY = 1764,
        IDC_QUALITY_LABEL = 1763,
        IDC_QUALITY_LOW = 1765,
        IDC_QUALITY_HIGH = 1766,
        IDC_STRIP = 1769,
        IDC_OPEN_FOLDER = 1770,
        IDC_ADD_TO_LIBRARY = 1771,
        IDC_KEEP_NAMES = 1772,
        IDC_KEEP_FOLDERS = 1773,
        IDC_EXPORT_TAGS = 1849,
        IDC_EXPORT_TAGS_SIDECAR = 1850,
    };

    explicit CCVGalleryDlg(CWnd *pParent = nullptr);

    BOOL OnInitDialog() override;
    // Checks the names, then takes the choices into the option word and the settings.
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
    // References (kind 4) or copies (kind 7): which controls may be used.
    void EnterReferencesState();
    void EnterCopiesState();
    void OnChooseRoot();
    void IncorrectInput(const char *key);

    unsigned m_nKind = kExportCopy;
    int m_bLaunchPhotoApp = 0;
    int m_bOpenFolder = 0;
    int m_bStrip = 0;
    int m_bAddToLibrary = 0;
    int m_bChangeSize = 0;
    int m_bKeepNames = 0;
    int m_bKeepFolders = 0;
    CWnd m_wndSizeGroup;
    CGroupCheck m_wndChangeSize;
};
