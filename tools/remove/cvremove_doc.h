// The uninstaller's document: the removal steps run when it is made.
#pragma once

class CCvRemoveDoc {
public:
    CCvRemoveDoc(bool uninstall, bool full) : m_bUninstall(uninstall), m_bFull(full) {}
    // Runs the removal steps when the uninstall switch was given; TRUE always, as the steps' failures
    // are passed over.
    bool OnNewDocument();

    // How long a peer program may take to answer a record.
    unsigned m_nReplyTimeoutMs = 5000;

private:
    void WaitForMainProgramToClose();
    void RemoveStillImageRegistrations();
    void DeleteProductDataFiles();

    bool m_bUninstall;
    bool m_bFull;
};
