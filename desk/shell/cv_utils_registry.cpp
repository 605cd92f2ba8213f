// Registry values of the program: texts and the 32-bit start-up state.
#include "shell/cv_utils.h"

#include "cvplatform/lasterror.h"

#include <cstring>
#include <vector>

namespace {

// Closes the key when it goes.
class OpenKey {
public:
    OpenKey(HKEY root, LPCWSTR subKey, REGSAM access) : status_(RegOpenKeyExW(root, subKey, 0, access, &key_)) {}
    ~OpenKey() {
        if (status_ == ERROR_SUCCESS)
            RegCloseKey(key_);
    }
    // A copy would close the same key a second time.
    OpenKey(const OpenKey &) = delete;
    OpenKey &operator=(const OpenKey &) = delete;
    LSTATUS Status() const { return status_; }
    HKEY Key() const { return key_; }

private:
    // Must stay declared before status_: members are initialised in this order, and the open call
    // that sets status_ writes the handle here. The other way round, the null would overwrite it.
    HKEY key_ = nullptr;
    LSTATUS status_;
};

} // namespace

std::unique_ptr<char16_t[]> ReadRegistryString(HKEY root, LPCWSTR subKey, LPCWSTR valueName) {
    OpenKey key(root, subKey, KEY_READ);
    if (key.Status() != ERROR_SUCCESS)
        return nullptr;
    std::vector<BYTE> data(256);
    DWORD size = static_cast<DWORD>(data.size());
    LSTATUS status = RegQueryValueExW(key.Key(), valueName, nullptr, nullptr, data.data(), &size);
    while (status == static_cast<LSTATUS>(ERROR_MORE_DATA)) {
        // The system reports the size it needs; the extra 256 bytes allow for a value that grows
        // between two queries. A need of 600 bytes gives a buffer of 856.
        data.resize(size + 256);
        size = static_cast<DWORD>(data.size());
        status = RegQueryValueExW(key.Key(), valueName, nullptr, nullptr, data.data(), &size);
    }
    if (status != ERROR_SUCCESS)
        return nullptr;
    const std::size_t units = size / sizeof(char16_t);
    // Stored text need not end in a null, so one unit is added for it.
    auto text = std::make_unique<char16_t[]>(units + 1);
    std::memcpy(text.get(), data.data(), units * sizeof(char16_t));
    text[units] = u'\0';
    return text;
}

// The key must exist, as opening does not create it. A null text is stored as an empty one, and
// the size counts the ending null: "abc" takes 8 bytes.
LONG WriteRegistryString(HKEY root, LPCWSTR subKey, LPCWSTR valueName, LPCWSTR text) {
    OpenKey key(root, subKey, KEY_WRITE);
    if (key.Status() != ERROR_SUCCESS)
        return key.Status();
    const std::u16string value = text ? text : u"";
    return RegSetValueExW(key.Key(), valueName, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
}

// Two fallbacks: 0 if the key cannot be opened, 0xFFFFFFFF if the value is absent or not a 32-bit
// number.
DWORD ReadLastAppState(HKEY root, LPCWSTR subKey, LPCWSTR valueName) {
    OpenKey key(root, subKey, KEY_READ);
    if (key.Status() != ERROR_SUCCESS)
        return 0;
    DWORD value = 0;
    DWORD type = REG_NONE;
    DWORD size = sizeof value;
    if (RegQueryValueExW(key.Key(), valueName, nullptr, &type, reinterpret_cast<BYTE *>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return 0xFFFFFFFFu;
    return value;
}

LONG WriteLastAppState(HKEY root, LPCWSTR subKey, LPCWSTR valueName, DWORD value) {
    OpenKey key(root, subKey, KEY_WRITE);
    if (key.Status() != ERROR_SUCCESS)
        return key.Status();
    return RegSetValueExW(key.Key(), valueName, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
}
