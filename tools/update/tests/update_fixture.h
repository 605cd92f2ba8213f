// The update tests' stand-ins: an update program "setup prog" (a blank in its name) that writes its
// arguments to a file, and a main program "cvdesk" in the install folder that notes each start and
// whether it found the single-instance mutex free.
#pragma once

#include "product_fixture.h"

class UpdateFixture : public ProductFixture {
protected:
    void SetUp() override {
        ProductFixture::SetUp();
        setup_ = dir_ / "setup prog";
        WriteScript(setup_, "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"" +
                                (dir_ / "args.txt").string() + "\"\n");
        WriteScript(install_ / "cvdesk", "exec python3 -c '\n"
                                         "import fcntl, sys\n"
                                         "lock = open(sys.argv[1], \"a\")\n"
                                         "try:\n"
                                         "    fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
                                         "    seen = \"alone\"\n"
                                         "except OSError:\n"
                                         "    seen = \"second\"\n"
                                         "open(sys.argv[2], \"a\").write(seen + \"\\n\")\n"
                                         "' \"" +
                                             LockFile().string() + "\" \"" + Started().string() + "\"\n");
    }

    // What the update program received: the count, then one argument a line; empty until it ran.
    std::string Arguments() const { return cvtest::ReadFile(dir_ / "args.txt"); }
    std::filesystem::path Started() const { return dir_ / "started.txt"; }
    // The command line as the update package passes it: single quotes around the path.
    std::string QuotedSetup(const std::string &rest) const { return "'" + setup_.string() + "' " + rest; }

    std::filesystem::path setup_;
};
