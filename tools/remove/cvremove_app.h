// CvRemove's application object: reads the switches and runs the document's removal steps.
#pragma once

#include <string>
#include <vector>

class CCvRemoveApp {
public:
    int Run(int argc, char **argv);

    // "uninstall" sets the uninstall flag, "full" both flags; each after "/" or "-", in any letter case.
    void ParseCommandLine(const std::vector<std::string> &args);
    // Without the uninstall flag shows only the usage; otherwise runs the removal steps.
    bool InitInstance();

    bool m_bUninstall = false;
    bool m_bFull = false;
};
