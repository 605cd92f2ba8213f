// Error notices: the last system error, a failed import, a list of collected errors, and a message box
// that its caller does not wait for.
#include "shell/cv_utils.h"

#include "controls/error_list_dlg.h"
#include "cvplatform/format_message.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/wnd.h"
#include "cvstore/messages.h"
#include "cvstore/system_log.h"
#include "cvstore/xml_reader.h"
#include "document/corvanedoc.h"
#include "library/import_dialogs.h"
#include "shell/corvane_app.h"
#include "shell/main_frame.h"

#include <QCoreApplication>

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// Turns failures into text and shows them, in a dialog or a message box. ReportLastError and
// ReportImportError build their message from an error number and wait for the user. Lists of
// errors end in ShowErrorList, which logs each text before its dialog opens; ShowErrorListThreaded
// and ShowErrorListLater lead there through the application's event queue. FirstTimeTold keeps the
// only state here, a locked set of what was already told.
constexpr char kErrorTitleKey[] =
    "Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane Pixtrade: Error";

std::u16string SystemText(DWORD error) {
    char16_t text[512] = {};
    // No arguments are passed for placeholders such as %1, so they must be left in the text
    // unexpanded. If there is no message for the number, the zeroed buffer gives an empty text.
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 512, nullptr);
    return text;
}

std::u16string Number(DWORD n) {
    return cvplat::Utf8ToUtf16(std::to_string(n));
}

// The application's frame, or the frame that made itself the main window without one.
CWnd *MainWindow() {
    const CCorvaneApp *app = GetCorvaneApp();
    CWnd *frame = app ? app->GetMainWnd() : nullptr;
    return frame ? frame : AfxGetMainWnd();
}

} // namespace

void ReportLastError(LPCWSTR context) {
    // Read before anything else, since the calls below may set another last error.
    const DWORD error = GetLastError();
    const std::u16string text =
        std::u16string(context ? context : u"") + u" " +
        CvDb_GetCVAP(CV_MSG_HELP, "Messages/Popups/General Error/Part2 as help/failed with error") + u" " +
        Number(error) + u": " + SystemText(error);
    const std::u16string title = CvDb_GetCVAP(CV_MSG_LABEL, kErrorTitleKey);
    MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK);
}

// The answer comes from two places: the dialog's own result for a file that already exists, the
// m_nAnswer member for every other error. A given text replaces the whole message, number
// included.
int ReportImportError(LPCWSTR path, DWORD error, LPCWSTR text) {
    const std::u16string file = path ? path : u"";
    if (error == ERROR_FILE_EXISTS) {
        CFileCollisionDlg dlg(MainWindow());
        dlg.m_strFileName = file;
        return static_cast<int>(dlg.DoModal());
    }
    CImportErrorDlg dlg(MainWindow());
    if (text)
        dlg.m_strErrorText = text;
    else
        dlg.m_strErrorText =
            u"Import file " + file + u" failed with error " + Number(error) + u": " + SystemText(error);
    dlg.DoModal();
    return dlg.m_nAnswer;
}

void ShowErrorList(int count, const LPCWSTR *texts, CCorvaneDoc *pDoc) {
    if (count <= 0 || !texts)
        return;
    const std::string title = cvplat::Utf16ToUtf8(CvDb_GetCVAP(CV_MSG_LABEL, kErrorTitleKey));
    const char16_t separator = pDoc ? pDoc->m_chPathSeparator : u'/';
    CErrorListDlg dlg(MainWindow());
    for (int i = 0; i < count; ++i) {
        const std::u16string text = texts[i] ? texts[i] : u"";
        CvDbu_AddToSystemLogFile(separator, u"%s: %s\r\n", title.c_str(), cvplat::Utf16ToUtf8(text).c_str());
        if (i > 0)
            dlg.m_strErrors += u"\r\n\r\n";
        dlg.m_strErrors += text;
    }
    dlg.DoModal();
}

// Takes over the list: the texts are copied out, then the list is freed, so the caller must not
// use it afterwards.
void ShowErrorListThreaded(CV_ERROR_STRUCT_T *errors) {
    if (!errors)
        return;
    std::vector<std::u16string> texts;
    for (int32_t i = 0; i < errors->count; ++i)
        texts.emplace_back(errors->items[i] ? errors->items[i] : u"");
    CvDbu_FreeErrorList(errors);
    ShowErrorListLater(std::move(texts));
}

void ShowErrorListLater(std::vector<std::u16string> texts) {
    QCoreApplication *app = QCoreApplication::instance();
    if (texts.empty() || !app)
        return;
    // Queued to the application object's thread, so the caller goes on without waiting. The lambda
    // owns the strings, and the pointer list is built inside it so that it points at those. The
    // current document is looked up only when the list is shown.
    QMetaObject::invokeMethod(
        app,
        [texts = std::move(texts)] {
            std::vector<LPCWSTR> list;
            for (const std::u16string &t : texts)
                list.push_back(t.c_str());
            ShowErrorList(static_cast<int>(list.size()), list.data(), GetCurrentDocument());
        },
        Qt::QueuedConnection);
}

// The result is 0 whatever the user picks, so it cannot serve as an answer.
int ShowMessageBoxThreaded(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    cvgui::MessageBoxNoWait(owner, text ? text : u"", caption ? caption : u"", type);
    return 0;
}

bool FirstTimeTold(const std::u16string &what) {
    static std::mutex lock;
    static std::set<std::u16string> told;
    std::lock_guard hold(lock);
    // The insertion itself is the test: it succeeds only for a text not yet in the set, so of
    // several threads with the same text exactly one gets true.
    return told.insert(what).second;
}
