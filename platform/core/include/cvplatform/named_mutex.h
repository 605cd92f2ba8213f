// A mutex named across the processes of one user ("CorvaneMutex"): a lock file in the runtime folder,
// locked with flock. The kernel frees it when its holder ends, however it ends.
#pragma once

#include "cvplatform/types.h"

#include <string_view>

namespace cvplat {

class NamedMutex {
public:
    NamedMutex() = default;
    ~NamedMutex() { Close(); }
    NamedMutex(NamedMutex &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    NamedMutex &operator=(NamedMutex &&other) noexcept;
    NamedMutex(const NamedMutex &) = delete;
    NamedMutex &operator=(const NamedMutex &) = delete;

    // Takes the mutex: ERROR_SUCCESS when this object now holds it; ERROR_ALREADY_EXISTS when another
    // holder (in this or another process) has it, and this object holds nothing; another code when it
    // cannot be made (ERROR_INVALID_PARAMETER for a name that is not a plain file name). Also the last error.
    DWORD Create(std::u16string_view name);
    bool IsHeld() const { return fd_ >= 0; }
    // Whether some holder, in this or another process, has the mutex now. Only looks: it neither takes
    // the mutex nor makes its lock file, so a holder taking it at the same moment never fails because of
    // the look. False also for a name Create refuses.
    static bool IsTaken(std::u16string_view name);
    void Close();

private:
    int fd_ = -1;
};

} // namespace cvplat
