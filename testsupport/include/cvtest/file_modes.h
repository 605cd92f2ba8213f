// Tests run as root, whom file modes do not stop: this takes the overriding capabilities away for a while.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace cvtest {

// While it lives, the calling thread is refused what the file modes refuse, even as root: the capability
// to override them is taken out of its effective set (a thread's own) and put back at the end. Threads the
// calling thread starts meanwhile inherit the lowered set and keep it.
class ObeyFileModes {
public:
    ObeyFileModes() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~ObeyFileModes() {
        if (lowered_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    ObeyFileModes(const ObeyFileModes &) = delete;
    ObeyFileModes &operator=(const ObeyFileModes &) = delete;
    bool Lowered() const { return lowered_; }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool lowered_ = false;
};

} // namespace cvtest
