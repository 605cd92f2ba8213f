// The main window. So far it is titled, takes the other programs' commands and answers them; its command
// bars and panes come later.
#pragma once

#include "cvplatform/ipc.h"
#include "cvplatformgui/wnd.h"

#include <string>

class CCorvaneDoc;

// Posted by the frame to itself to change the work mode (wParam: the mode).
constexpr UINT WM_MODE_REQUEST = WM_APP + 0x2B;
constexpr int kModeSelectiveTag = 1;
constexpr int kModeSingleTag = 3;
constexpr int kModeImport = 6;

class CMainFrame : public CFrameWnd {
public:
    CMainFrame();
    ~CMainFrame() override;

    // Creates the window titled kMainWindowTitle and shows it.
    BOOL CreateFrame();
    // Takes commands from the other programs as kCopyDataProgram; false when another program does.
    bool StartCommandServer();

    // One command of another program; the record's reply word is set in place. Always TRUE.
    BOOL OnCopyData(CWnd *pWnd, COPYDATASTRUCT *pCopyDataStruct);
    // Opens a path another start of the program handed over, when it passes the checks of an
    // interactive open.
    virtual void OpenPathFromMessage(const std::u16string &path);
    // Digests the change log that CvWatch has added to.
    virtual void OnChangeLogReady() {}
    virtual void SetMode(int mode, int save);
    virtual LRESULT OnModeRequest(WPARAM wParam, LPARAM lParam);

    // True while the import question of a 0x8000 is shown.
    static bool ImportQuestionOpen();

    DECLARE_MESSAGE_MAP()

protected:
    CCorvaneDoc *GetDocument() const;
    // Asks whether to import now; IDOK when the user said yes.
    virtual INT_PTR AskImport();

private:
    LRESULT OnCopyDataMessage(WPARAM wParam, LPARAM lParam);
    void OnDestroy();
    void OnBatchStart();
    void OnBatchEnd();
    void OnImportRequest();

    cvplat::CopyDataServer m_commandServer;
};

// Whether the path is one the program can open: it exists, can be read, and is a folder or a file of a
// kind the program knows.
bool IsOpenablePath(const std::u16string &path);
