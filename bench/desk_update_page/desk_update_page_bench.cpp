// The update check's reading of the version page: a page of products that are never closed (the start
// tag and the code of each, one end tag at the very end) and a well-formed page of as many products,
// with this program's product last. Argument: the number of products (40,000 by default). Prints the
// page's size and the time of each reading.
#include "shell/main_frame.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

bool Time(const char *what, const std::string &page, VersionPageReading::Outcome expected) {
    const auto start = Clock::now();
    const VersionPageReading reading = ReadVersionPage(page);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%-12s %6.1f MB  %8.4f s  (%s)\n", what, page.size() / 1e6, seconds,
                reading.outcome == expected ? "as expected" : "wrong outcome");
    return reading.outcome == expected;
}

} // namespace

int main(int argc, char **argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40000;
    std::string open;
    std::string closed;
    for (int i = 0; i < count; ++i) {
        open += "<Product><ProductCode>X</ProductCode>";
        closed += "<Product><ProductCode>X</ProductCode></Product>";
    }
    open += "</Product>";
    closed += "<Product><ProductCode>CvDesk</ProductCode><VersionMajor>1</VersionMajor><VersionMinor>2</VersionMinor>"
              "<VersionRevision>3</VersionRevision><VersionBuild>4</VersionBuild></Product>";
    std::printf("%d products\n", count);
    const bool first = Time("left open", open, VersionPageReading::kNoProduct);
    const bool second = Time("closed", closed, VersionPageReading::kFound);
    return first && second ? 0 : 1;
}
