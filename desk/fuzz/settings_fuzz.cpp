// Fuzz target: any bytes as a settings file, read as the program reads another program's settings file:
// the reader takes the values, and the program reads every one by its id (a switch must read 0 or 1). For
// a small file the values are then written into their key lines in memory, the way a save does, and read
// again through the lookup index the edits kept up to date: every value must read as the first read took
// it. The settings file itself is never saved: the earlier target loaded, saved and read back every input
// in full.
#include "fuzz_folder.h"
#include "shell/corvane_user_cfg.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class FuzzCfg : public CCorvaneUserCfg {
public:
    // Never written back at the end.
    ~FuzzCfg() override { ClearModified(); }

    // Every value as the program reads it, by its id and its type.
    std::vector<std::string> Values() const {
        std::vector<std::string> values;
        for (const auto &node : Nodes()) {
            switch (node->GetType()) {
            case 2:
                values.push_back(Bytes(GetString(node->GetId())));
                break;
            case 3:
                values.push_back(std::to_string(GetNum(node->GetId())));
                break;
            case 4: {
                const int value = GetBool(node->GetId());
                if (value != 0 && value != 1)
                    std::abort();
                values.push_back(std::to_string(value));
                break;
            }
            }
        }
        return values;
    }

    // The values written into their key lines, then taken again from those lines.
    void WriteBackAndApply() {
        WriteItems();
        ApplyValues();
    }

private:
    // A text exactly, unpaired surrogates and all.
    static std::string Bytes(const std::u16string &text) {
        return std::string(reinterpret_cast<const char *>(text.data()), text.size() * sizeof(char16_t));
    }
};

// The write-back's paths (a key line replaced, one added, a comment and values beyond the table's kept,
// a value that reads as a section line) are all reached by small files; over a whole settings file it
// took three quarters of each input's time.
constexpr std::size_t kWriteBackMaxSize = 2048;

} // namespace

// Seeds: the file a first start writes, the same with every value changed, and a small file.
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
    // A small file, so that the write-back runs from the first input: the section line and its first
    // key lines of each kind (a text, then numbers), each with a value beyond the table's and a comment,
    // then a key the table lacks and a switch written as 2, which the program reads as on.
    std::string small;
    for (const bool text : {true, false})
        for (const auto &line : changed.Lines()) {
            const bool holdsText = line.find('"') != std::string::npos;
            if (line.empty() || (line[0] != '[' && holdsText != text) || (line[0] == '[' && !text))
                continue;
            if (small.size() + line.size() > kWriteBackMaxSize / 2 * (text ? 1 : 2) - 128)
                break;
            small += line + (line[0] == '[' ? "\r\n" : ",9 ; kept\r\n");
        }
    small += "Not in the table 1,\"two\"\r\n";
    for (const auto &node : changed.Nodes()) {
        const CCfgNode *key = changed.Node(node->GetOwnerId());
        if (node->GetType() == 4 && key && node->GetId() == key->GetId() + 1 &&
            small.find("\n" + key->GetKeyName() + " ") == std::string::npos) {
            small += key->GetKeyName() + " 2\r\n";
            break;
        }
    }
    cvfuzz::WriteInput(seeds / "small.ini", reinterpret_cast<const std::uint8_t *>(small.data()), small.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::filesystem::path file = cvfuzz::FuzzFolder() / "cvdesk.ini";
    cvfuzz::WriteInput(file, data, size);
    FuzzCfg cfg;
    if (cfg.Read(file) != 0)
        std::abort();
    const std::vector<std::string> taken = cfg.Values();
    if (size > kWriteBackMaxSize)
        return 0;
    cfg.WriteBackAndApply();
    if (cfg.Values() != taken)
        std::abort();
    return 0;
}
