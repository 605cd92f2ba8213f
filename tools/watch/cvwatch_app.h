// CvWatch's application object: reads the settings and runs the hidden main frame.
#pragma once

#include "main_frame.h"

#include <memory>

class CCvWatchApp {
public:
    int Run(int argc, char **argv);

    // The setting DetectMedia as read at the start.
    bool m_bDetectMedia = false;

private:
    BOOL InitInstance();

    std::unique_ptr<CMainFrame> m_pMainWnd;
};
