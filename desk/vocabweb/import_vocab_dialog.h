// "Import a Vocabulary": brings vocabularies into the catalogue from a vocabulary file on disk or, by their
// namespace URIs, from the web, as one step the user can undo.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvplatform/list_box.h"
#include "cvplatformgui/buttons.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/simple_controls.h"

#include <string>

class CCorvaneDoc;

class CImportVocabDialog : public CDialog {
public:
    enum : UINT {
        IDD = 1848,
        IDC_FILE_LABEL = 1948,
        IDC_FILE = 1947,
        IDC_BROWSE = 1946,
        IDC_URIS = 1966,
        IDC_URIS_LABEL = 1968,
        IDC_SUB_MODULES = 1555,
    };
    // The attractor whose folder is the place vocabularies are imported from.
    static constexpr int kImportAttractor = 5;

    explicit CImportVocabDialog(CWnd *pParent = nullptr);
    ~CImportVocabDialog() override;

    // Set by the opener before DoModal: the document, the mode with the file mode's initial text, and in URI
    // mode the requested namespace URIs (UTF-8 keys; the opener keeps the list).
    CCorvaneDoc *m_pDoc = nullptr;
    int m_bFileMode = 1;
    std::u16string m_strFile;
    const CV_KWLIST_STRUCT_T *m_pUris = nullptr;

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    void DoDataExchange(CDataExchange *pDX) override;
    BOOL OnInitDialog() override;
    // Import Now: the file or every listed URI, under one undo entry; the dialog stays open when there is
    // nothing to import or the undo list refuses the step.
    void OnOK() override;
    void OnBrowse();

private:
    CStatic m_wndFileLabel, m_wndUrisLabel;
    CEdit m_wndFile;
    CButton m_btnBrowse, m_btnSubModules, m_btnImport, m_btnCancel;
    CListBox m_uris;
    CListBoxView m_wndUris{m_uris};
};
