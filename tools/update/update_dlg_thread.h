// The thread that runs the update command and waits for it, so that the window stays alive meanwhile.
#pragma once

#include "cvplatform/worker_thread.h"

#include <string>

// Thread messages of the update thread, and the main thread's restart.
constexpr UINT WM_UPDATE_RESTART = 0x8065; // to the main thread: restart the main program, then end
constexpr UINT WM_UPDATE_RUN = 0x8066;     // wParam: the Launch flag
constexpr UINT WM_UPDATE_QUIT = 0x8067;

class CUpdateDlgThread : public cvplat::WorkerThread {
public:
    // `window` is the update window of the main thread, which hears how the command ended.
    CUpdateDlgThread(std::string command, HWND window) : m_command(std::move(command)), m_window(window) {}
    ~CUpdateDlgThread() override { Stop(); }

    // The command as the launcher starts it: every single quote becomes a double quote, then the line is
    // split once into the program and its arguments (double quotes group); no shell ever sees it. The
    // program is an absolute path or a name looked up on PATH. Empty when nothing can be started.
    static std::vector<std::string> CommandArguments(const std::string &command);

protected:
    void OnThreadMessage(const MSG &msg) override;

private:
    void RunCommand(bool launch);

    std::string m_command;
    HWND m_window;
};
