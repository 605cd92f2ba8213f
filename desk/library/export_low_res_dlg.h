// The export dialog "Export Files": the settings of an export of thumbstrip pictures at reduced size into
// a new folder (its name and root, the largest width and height, the quality and the option switches).
// They are kept in the Export* settings, the root also in the catalogue's export attractor.
#pragma once

#include "cvplatformgui/dialogs.h"
#include "vocabweb/help_dlg.h"

#include <string>

class CCorvaneDoc;

class CExportLowResDlg : public CHelpDlg {
public:
    enum {
        IDD = 1837,
        IDC_BROWSE_ROOT = 1148,
        IDC_ROOT_PATH = 1351,
        IDC_LAUNCH_PHOTO_APP = 1414,
        IDC_FOLDER_NAME = 1417,
        IDC_HEIGHT = 1643,
        IDC_WIDTH = 1644,
        IDC_HEIGHT_CAPTION = 1762,
        IDC_QUALITY_CAPTION = 1763,
        IDC_QUALITY = 1764,
        IDC_QUALITY_LOW = 1765,
        IDC_QUALITY_HIGH = 1766,
        IDC_WIDTH_CAPTION = 1767,
        IDC_STRIP_TAGS = 1769,
        IDC_OPEN_FOLDER = 1770,
        IDC_ADD_TO_LIBRARY = 1771,
        IDC_KEEP_NAMES = 1772,
        IDC_KEEP_FOLDERS = 1773,
        IDC_REMOVE_MAKERNOTES = 1774,
    };
    // The catalogue's attractor that keeps the export root.
    static constexpr int kExportRootAttractor = 28;

    explicit CExportLowResDlg(CWnd *pParent = nullptr, CCorvaneDoc *pDoc = nullptr);

    BOOL OnInitDialog() override;
    // Asks for the root folder with the folder browser.
    void OnBrowseRoot();
    // Checks the name and the root, keeps the root as the export attractor's folder, and stores the option
    // word, the sizes and the quality; the dialog stays open on a wrong entry.
    void OnOK() override;

    // Set by the caller before the dialog is shown.
    std::u16string m_strInitialFolderName;
    // Filled by OnOK.
    std::u16string m_strFolderName;
    std::u16string m_strRootPath;
    unsigned m_nExportOptions = 0;
    int m_nPixelHeight = 0;
    int m_nPixelWidth = 0;
    int m_nQuality = 0;

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    void DoDataExchange(CDataExchange *pDX) override;

private:
    // Whether the Library pane shows its file tree with the folder selected that the Preview shows.
    bool LibraryShowsPreviewFolder() const;
    void TellIncorrectInput(const char *key);

    CCorvaneDoc *m_pDoc;
    // What the boxes hold.
    std::u16string m_strNameBox, m_strRootBox, m_strHeightBox, m_strWidthBox;
    int m_bLaunchPhotoApp = 0, m_bOpenFolder = 0, m_bStripTags = 0, m_bAddToLibrary = 0, m_bKeepNames = 0;
    int m_bKeepFolders = 0, m_bRemoveMakernotes = 0;
};
