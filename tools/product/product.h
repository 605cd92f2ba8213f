// The installed product as the update launcher and the uninstaller see it. Both serve the main program's
// edition: its registry key, its data folder and its program "cvdesk" in the install folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

inline constexpr char16_t kProductKey[] = u"Software\\Corvane\\Pixtrade";
inline constexpr char kMainProgramName[] = "cvdesk";
inline constexpr char kShellExtensionName[] = "CvShlExt.dll";
// The name of the main program's single-instance mutex.
inline constexpr char16_t kMainProgramMutex[] = u"CorvaneMutex";

// The install folder recorded under HKEY_LOCAL_MACHINE\Software\Corvane\Pixtrade ("InstallFolder");
// empty when the key or the value is missing.
std::filesystem::path ReadProductInstallFolder();

// One line in the program's own debug log (`logFile` in the log folder of the user data folder).
void ProductDebugLog(const char16_t *logFile, std::u16string_view text, std::u16string_view function);

// Registers (or unregisters) the shell extension of `installFolder`, with one line in `logFile` saying
// how it went.
void RegisterProductShellExtension(const std::filesystem::path &installFolder, bool registering,
                                   const char16_t *logFile);

// Whether `arg` is the switch `name` (given in lower case): "/" or "-" and the name in any letter case.
bool IsProgramSwitch(const std::string &arg, std::string_view name);
