// CCvRemoveDoc: closes the main program and CvWatch, unregisters the product and deletes its data files.
#include "cvremove_doc.h"

#include "data_files.h"
#include "gui_running_dlg.h"
#include "product.h"

#include "cvplatform/folders.h"
#include "cvplatform/ipc.h"

namespace fs = std::filesystem;

namespace {

constexpr char16_t kLog[] = u"cvremove.log";
// Written by the install step beside the shipped data: only a folder holding it is the product's.
constexpr char kInstallMarker[] = ".corvane-install";

// Sends the record with the text "uninstall"; TRUE when the program answered.
BOOL SendToProgram(const char *program, DWORD code, unsigned timeoutMs) {
    cvplat::CopyDataRecord record;
    record.code = code;
    cvplat::SetCopyDataText(record, u"uninstall");
    return cvplat::SendCopyData(program, record, timeoutMs);
}

} // namespace

bool CCvRemoveDoc::OnNewDocument() {
    if (!m_bUninstall)
        return true;
    WaitForMainProgramToClose();
    SendToProgram("cvwatch", cvplat::kCopyDataClose, m_nReplyTimeoutMs);
    RegisterProductShellExtension(ReadProductInstallFolder(), false, kLog);
    RemoveStillImageRegistrations();
    if (m_bFull)
        DeleteProductDataFiles();
    return true;
}

// A main program that answers is still running; any way of closing the question but its two buttons
// goes on with the removal.
void CCvRemoveDoc::WaitForMainProgramToClose() {
    while (SendToProgram(kMainProgramName, cvplat::kCopyDataPing, m_nReplyTimeoutMs)) {
        CCvGuiRunningDlg dlg;
        const INT_PTR answer = dlg.DoModal();
        if (answer == CCvGuiRunningDlg::IDC_TERMINATE)
            SendToProgram(kMainProgramName, cvplat::kCopyDataClose, m_nReplyTimeoutMs);
        else if (answer != CCvGuiRunningDlg::IDC_RETRY)
            break;
    }
}

void CCvRemoveDoc::RemoveStillImageRegistrations() {
    ProductDebugLog(kLog, u"No still-image launch registrations to remove on this system",
                    u"RemoveStillImageRegistrations");
}

void CCvRemoveDoc::DeleteProductDataFiles() {
    const fs::path install = ReadProductInstallFolder();
    std::error_code ec;
    if (!install.empty() && fs::is_regular_file(install / kInstallMarker, ec))
        DeleteDataFiles(install);
    else
        ProductDebugLog(kLog, u"The install folder holds no install marker; its files stay", u"DeleteProductDataFiles");
    DeleteDataFiles(cvplat::UserDataFolder());
}
