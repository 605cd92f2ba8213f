// Showing a file in the user's file manager with the file selected, through the desktop's standard
// file-manager interface on the session bus; where no file manager answers, the file's folder is opened
// instead. Tools are started with argument lists from fixed system folders, never through a shell.
#pragma once

#include "cvplatform/types.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace cvplat {

// Last error when the outside tool started but reported failure.
constexpr DWORD kErrorToolFailed = 31;

// Starts outside tools; tests replace it to see the argument lists.
class ToolRunner {
public:
    virtual ~ToolRunner() = default;
    // Runs `program` with `args` (argv[0] excluded). True once it started; `exitCode` is its exit status,
    // or 0 when it still runs after `timeoutMs` (it is then left running).
    virtual bool Run(const std::filesystem::path &program, const std::vector<std::string> &args, int timeoutMs,
                     DWORD &exitCode) = 0;
};

ToolRunner &SystemToolRunner();

// A tool of the system by file name, looked for in /usr/local/bin, /usr/bin and /bin only (never the
// caller's PATH); empty when missing.
std::filesystem::path FindSystemTool(std::string_view name);

struct FileManagerTools {
    std::filesystem::path gdbus;   // empty: not installed
    std::filesystem::path xdgOpen; // empty: not installed
};

// The tools found on this system, looked up once per process.
const FileManagerTools &InstalledFileManagerTools();

// "file://" followed by the absolute path with every byte but letters, digits, "-._~/" percent-encoded.
std::string FileUri(const std::filesystem::path &absolutePath);

// The argument list of the session-bus call that asks the file manager to show `item` selected.
std::vector<std::string> ShowItemsArguments(const std::filesystem::path &item);

// Shows `item` (an absolute path) selected in the file manager, or opens its folder when no file manager
// takes the call. False with the last error set: 87 for a relative path, 2 when neither tool is installed,
// kErrorToolFailed when the tools ran and failed.
bool ShowItemInFileManager(const std::filesystem::path &item);
bool ShowItemInFileManager(const std::filesystem::path &item, const FileManagerTools &tools, ToolRunner &runner);

// Registering or unregistering the shell extension: this platform has no such extension, so there is
// nothing to do and the call succeeds.
bool RegisterShellExtension(const std::filesystem::path &module, bool registering);

} // namespace cvplat
