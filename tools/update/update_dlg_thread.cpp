// CUpdateDlgThread: starts the update command, waits for its end and tells the main thread what next.
#include "update_dlg_thread.h"

#include "cvplatform/process.h"
#include "cvplatformgui/dialogs.h"

#include <algorithm>

// Turns the command line into a program and its arguments, runs it on the worker thread and posts
// the outcome to the window. An empty list stands for a command that cannot be started. Each run
// ends with one message to the window and then the end of the thread's own loop.
std::vector<std::string> CUpdateDlgThread::CommandArguments(const std::string &command) {
    std::string line = command;
    std::replace(line.begin(), line.end(), '\'', '"');
    std::vector<std::string> args = cvplat::ParseCommandTemplate(line, {});
    if (args.empty())
        return {};
    const std::filesystem::path program = cvplat::ResolveProgram(args.front());
    if (program.empty())
        return {};
    args.front() = program.string();
    return args;
}

void CUpdateDlgThread::OnThreadMessage(const MSG &msg) {
    if (msg.message == WM_UPDATE_RUN)
        RunCommand(msg.wParam != 0);
    else if (msg.message == WM_UPDATE_QUIT)
        PostQuitMessage(0);
}

// Blocks the thread until the command ends, so a quit message posted meanwhile waits its turn.
void CUpdateDlgThread::RunCommand(bool launch) {
    std::vector<std::string> args = CommandArguments(m_command);
    cvplat::Process process;
    bool started = false;
    if (!args.empty()) {
        const std::filesystem::path program = args.front();
        args.erase(args.begin());
        cvplat::SpawnOptions options;
        options.detachInput = true;
        started = process.Spawn(program, args, options);
    }
    if (!started) {
        MessageBoxW(nullptr, u"Failed to launch the Corvane product", nullptr, MB_OK | MB_ICONERROR);
        PostMessageW(m_window, WM_CLOSE, 0, 0);
        PostQuitMessage(0);
        return;
    }
    process.Wait(-1);
    // The exit code plays no part: a command that started leads to the restart even if it failed.
    PostMessageW(m_window, launch ? WM_UPDATE_RESTART : WM_CLOSE, 0, 0);
    PostQuitMessage(0);
}
