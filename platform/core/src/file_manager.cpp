// Showing a file in the user's file manager, selected, through the desktop's standard interface.
#include "cvplatform/file_manager.h"

#include "cvplatform/fd_io.h"

#include "cvplatform/lasterror.h"
#include "cvplatform/process.h"

#include <sys/stat.h>
#include <unistd.h>

namespace cvplat {
namespace {

namespace fs = std::filesystem;

// gdbus gives up on its own after this many seconds; our wait allows a little more.
constexpr int kBusTimeoutSeconds = 10;
constexpr int kBusWaitMs = (kBusTimeoutSeconds + 2) * 1000;
// xdg-open may stay in the foreground as long as the program it started runs; a tool still running
// after this long has started that program.
constexpr int kOpenWaitMs = 5000;

class SpawningRunner : public ToolRunner {
public:
    bool Run(const fs::path &program, const std::vector<std::string> &args, int timeoutMs, DWORD &exitCode) override {
        Process process;
        SpawnOptions options;
        options.detachInput = true;
        if (!process.Spawn(program, args, options))
            return false;
        if (!process.Wait(timeoutMs)) {
            exitCode = 0;
            return true;
        }
        exitCode = process.ExitCode();
        return true;
    }
};

bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

} // namespace

ToolRunner &SystemToolRunner() {
    static SpawningRunner runner;
    return runner;
}

fs::path FindSystemTool(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos)
        return {};
    for (const char *folder : {"/usr/local/bin", "/usr/bin", "/bin"}) {
        const fs::path candidate = fs::path(folder) / name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

const FileManagerTools &InstalledFileManagerTools() {
    static const FileManagerTools tools{FindSystemTool("gdbus"), FindSystemTool("xdg-open")};
    return tools;
}

std::string FileUri(const fs::path &absolutePath) {
    return "file://" + PercentEncodePath(absolutePath.native());
}

std::vector<std::string> ShowItemsArguments(const fs::path &item) {
    // The URI holds no quote or backslash after encoding, so it cannot break out of the array text.
    return {"call",
            "--session",
            "--timeout",
            std::to_string(kBusTimeoutSeconds),
            "--dest",
            "org.freedesktop.FileManager1",
            "--object-path",
            "/org/freedesktop/FileManager1",
            "--method",
            "org.freedesktop.FileManager1.ShowItems",
            "['" + FileUri(item) + "']",
            ""};
}

bool ShowItemInFileManager(const fs::path &item, const FileManagerTools &tools, ToolRunner &runner) {
    if (!item.is_absolute())
        return Fail(ERROR_INVALID_PARAMETER);
    const fs::path normal = item.lexically_normal();
    bool anyRan = false;
    DWORD exitCode = 0;
    if (!tools.gdbus.empty() && runner.Run(tools.gdbus, ShowItemsArguments(normal), kBusWaitMs, exitCode)) {
        anyRan = true;
        if (exitCode == 0) {
            SetLastError(ERROR_SUCCESS);
            return true;
        }
    }
    fs::path folder = normal.parent_path();
    if (folder.empty())
        folder = "/";
    if (!tools.xdgOpen.empty() && runner.Run(tools.xdgOpen, {folder.string()}, kOpenWaitMs, exitCode)) {
        anyRan = true;
        if (exitCode == 0) {
            SetLastError(ERROR_SUCCESS);
            return true;
        }
    }
    return Fail(anyRan ? kErrorToolFailed : ERROR_FILE_NOT_FOUND);
}

bool ShowItemInFileManager(const fs::path &item) {
    return ShowItemInFileManager(item, InstalledFileManagerTools(), SystemToolRunner());
}

bool RegisterShellExtension(const fs::path &, bool) {
    SetLastError(ERROR_SUCCESS);
    return true;
}

} // namespace cvplat
