// Fuzz target: any bytes as the program's settings file. The file is loaded with the program's table
// (which saves it at once, listing every key), and the saved file, read again, must give every value
// the load took.
#include "fuzz_folder.h"
#include "shell/corvane_user_cfg.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Values(const CCfg &cfg) {
    std::vector<std::string> values;
    for (const auto &node : cfg.Nodes())
        values.push_back(node->Format());
    return values;
}

} // namespace

// Seeds: the file a first start writes, and the same with every value changed.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const std::filesystem::path seeds = cvfuzz::SeedFolder();
    if (seeds.empty())
        return 0;
    CCorvaneUserCfg first;
    first.Open(seeds / "first.ini");
    CCorvaneUserCfg changed;
    changed.Open(seeds / "changed.ini");
    for (const auto &node : changed.Nodes()) {
        node->SetString(u"C:\\Pictures, \"quoted\" ; text");
        node->SetNum(node->GetNum() + 7);
        node->SetBool(!node->GetBool());
    }
    changed.Save();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::filesystem::path file = cvfuzz::FuzzFolder() / "cvdesk.ini";
    cvfuzz::WriteInput(file, data, size);
    std::vector<std::string> taken;
    {
        CCorvaneUserCfg cfg;
        if (cfg.Load(file) != 0)
            return 0;
        taken = Values(cfg);
    }
    CCorvaneUserCfg again;
    if (again.Read(file) != 0 || Values(again) != taken)
        std::abort();
    return 0;
}
