// Registry stand-in: keys and typed values kept in key files of our own, shared by every program of the
// user. HKEY_CURRENT_USER lives in the user's configuration folder; HKEY_LOCAL_MACHINE and
// HKEY_CLASSES_ROOT read a layer installed with the programs and keep the user's own writes in an overlay
// beside HKEY_CURRENT_USER, so that nothing here needs administrator rights.
//
// HKEY_CLASSES_ROOT\Applications also lists the applications registered with the desktop (desktop_apps.h):
// each is a sub-key named after its desktop file id whose "shell\open\command" key holds the stored command
// line as its default value. Keys written into the key files under Applications come first.
//
// Key and value names compare without regard to letter case. Every change re-reads the key file under an
// exclusive lock and replaces it (temporary file and rename), so programs writing at the same time lose
// nothing and readers always see a whole file.
#pragma once

#include "cvplatform/types.h"

#include <filesystem>
#include <string_view>
#include <vector>

struct CvRegKey_;
typedef CvRegKey_ *HKEY;
typedef DWORD REGSAM;
typedef LONG LSTATUS;

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(std::uintptr_t{0x80000000u});
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001u});
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002u});

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD ERROR_NO_MORE_ITEMS = 259;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

extern "C" {
// Results are Win32 codes: 0 success, 2 key or value missing, 5 access denied, 6 bad handle,
// 87 bad argument, 234 buffer too small (the needed size is then in *lpcbData).
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, HKEY *phkResult);
LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions, REGSAM samDesired,
                        const void *lpSecurityAttributes, HKEY *phkResult, DWORD *lpdwDisposition);
// A null or empty value name is the key's default value. For REG_SZ the byte count includes the
// terminating UTF-16 NUL, as stored by RegSetValueExW.
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD *lpReserved, DWORD *lpType, BYTE *lpData,
                         DWORD *lpcbData);
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE *lpData, DWORD cbData);
LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
// The sub-key at `dwIndex` (in the order of their names, letter case ignored). *lpcchName holds the buffer's
// size in characters with the NUL, and receives the name's length without it. ERROR_MORE_DATA when the
// buffer is too small, ERROR_NO_MORE_ITEMS past the last sub-key. Classes and write times are not kept:
// lpClass receives an empty text and lpftLastWriteTime is left as it is.
LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD *lpcchName, DWORD *lpReserved, LPWSTR lpClass,
                      DWORD *lpcchClass, void *lpftLastWriteTime);
// The value at `dwIndex` (the user's own values first, then those of the installed layer), with the name
// and data sizes handled as by RegEnumKeyExW and RegQueryValueExW.
LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, DWORD *lpcchValueName, DWORD *lpReserved,
                      DWORD *lpType, BYTE *lpData, DWORD *lpcbData);
LSTATUS RegCloseKey(HKEY hKey);
}

namespace cvplat {

// Where the key files live. `userFolder` holds HKCU.reg and the user's HKLM.reg and HKCR.reg overlays;
// `machineFolder` holds the read-only HKLM.reg and HKCR.reg installed with the programs.
struct RegistryLocations {
    std::filesystem::path userFolder;
    std::filesystem::path machineFolder;
};

// $XDG_CONFIG_HOME/Corvane (else ~/.config/Corvane), and etc/Corvane of the install prefix (/etc/Corvane
// for programs installed under /usr).
RegistryLocations DefaultRegistryLocations();
// Moves the registry elsewhere (tests point it at a temporary folder); an empty argument restores the
// defaults. Keys already open keep working on the new files.
void SetRegistryLocations(const RegistryLocations &locations);

// The application profile: each section is a key under HKEY_CURRENT_USER\Software\<company>\<application>.
// Until SetProfileKey is called the company is "Corvane" and the application the program's file name.
void SetProfileKey(std::u16string_view company, std::u16string_view application);
std::u16string GetProfileString(std::u16string_view section, std::u16string_view entry,
                                std::u16string_view defaultValue = {});
UINT GetProfileInt(std::u16string_view section, std::u16string_view entry, int defaultValue);
// False (and `data` empty) when the entry is missing or not binary.
bool GetProfileBinary(std::u16string_view section, std::u16string_view entry, std::vector<BYTE> &data);
// A null value deletes the entry.
bool WriteProfileString(std::u16string_view section, std::u16string_view entry, const char16_t *value);
bool WriteProfileInt(std::u16string_view section, std::u16string_view entry, int value);
bool WriteProfileBinary(std::u16string_view section, std::u16string_view entry, const BYTE *data, UINT size);

} // namespace cvplat
