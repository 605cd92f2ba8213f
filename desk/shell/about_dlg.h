// The About dialog: the versions of the program and of its two main libraries, the machine's reference
// number with a button that copies it, the copyright and patent lines, and when the installed program file
// was built.
#pragma once

#include "cvplatformgui/buttons.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/simple_controls.h"

#include <cstdint>
#include <string>

class CCorvaneDoc;

class CAboutDlg : public CDialog {
public:
    enum {
        IDD = 101,
        IDC_PROGRAM_VERSION = 1318,
        IDC_METADATA_VERSION = 1316,
        IDC_STORE_VERSION = 1330,
        IDC_REF_LABEL = 1625,
        IDC_REF_NUMBER = 1623,
        IDC_COPY_REF = 32771,
        IDC_COPYRIGHT = 1979,
        IDC_PATENT = 1980,
        IDC_COMPILE_DATE = 1981,
    };

    explicit CAboutDlg(CWnd *pParent = nullptr);

    BOOL OnInitDialog() override;
    // Command 32771: the reference number, made again, onto the clipboard.
    void OnCopyReference();

    // Set before DoModal. The library versions are the libraries' own unless a caller sets others.
    CCorvaneDoc *m_pDocument = nullptr;
    std::uint32_t m_nTagIoVersion = 0;
    std::uint32_t m_nStoreVersion = 0;

    // "<label> a.b.c.d" with the four bytes of the version, the most significant first.
    static std::u16string FormatVersion(const char *label, std::uint32_t version);
    // "UTC+01:00" for a half-hour zone index (24 is UTC).
    static std::u16string ZoneName(int zoneIndex);

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    void DoDataExchange(CDataExchange *pDX) override;

private:
    std::u16string ReferenceNumber() const;
    void ShowCompileDate();

    CStatic m_programVersion;
    CStatic m_metadataVersion;
    CStatic m_storeVersion;
    CStatic m_refLabel;
    CEdit m_refNumber;
    CButton m_copyRef;
    CStatic m_copyright;
    CStatic m_patent;
    CStatic m_compileDate;
};
