// Fuzz target: any bytes as a pane arrangement file (.cvpa), read as the program reads one and given to
// the running main frame as its pane layout.
#include "fuzz_folder.h"
#include "running_program.h"
#include "shell/pane_arrangement_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

// Seed: the layout the running frame shows at start.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    CMainFrame &frame = cvfuzz::Program().frame;
    const std::filesystem::path seeds = cvfuzz::SeedFolder();
    std::error_code ec;
    if (!seeds.empty() && !WritePaneArrangement(seeds / "start.cvpa", frame.GetPaneManager().SaveLayout(), ec))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::filesystem::path file = cvfuzz::FuzzFolder() / "fuzz.cvpa";
    cvfuzz::WriteInput(file, data, size);
    if (const std::optional<std::string> layout = ReadPaneArrangement(file))
        cvfuzz::Program().frame.LoadPaneLayout(*layout);
    cvfuzz::DrainEvents();
    return 0;
}
