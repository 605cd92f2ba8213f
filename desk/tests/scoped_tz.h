// The process's time zone set to a POSIX TZ text for one scope, and set back after it.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace desktest {

class ScopedTz {
public:
    explicit ScopedTz(const char *tz) {
        if (const char *old = std::getenv("TZ"))
            old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ScopedTz() {
        if (old_.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", old_.c_str(), 1);
        ::tzset();
    }
    ScopedTz(const ScopedTz &) = delete;
    ScopedTz &operator=(const ScopedTz &) = delete;

private:
    std::string old_;
};

} // namespace desktest
