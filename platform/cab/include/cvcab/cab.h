// Writing a cabinet (.cab-format archive) of files with MSZIP compression: the slideshow-project export
// packs its picture copies and its project file this way. One writer makes one cabinet holding one
// compression folder (all the writer library can produce); FlushCabinet writes the archive.
//
// Every call returns CabOk (0) on success and a nonzero CabResult on failure, so that a caller which
// treats 0 as "built" never mistakes a failed cabinet for a written one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace cvcab {

enum CabResult : int {
    CabOk = 0,
    CabBadArgument,    // empty or unusable name, or a call out of order
    CabDuplicateName,  // a file of that name is already in the cabinet
    CabSourceMissing,  // the file to add cannot be read or is not a regular file
    CabSourceTooLarge, // a cabinet entry holds at most 4 GiB - 1 bytes
    CabEmpty,          // flushing a cabinet that holds no file
    CabTooLarge,       // the written cabinet would exceed the maximum cabinet size
    CabWriteFailed,    // compressing or writing the cabinet failed; nothing is left at the target
};

// A short English text for a result, for logs.
const char *CabResultText(int result);

struct CabinetParams {
    std::filesystem::path folder; // where the cabinet is written
    std::string name;             // the cabinet's file name inside `folder`
    std::uint64_t maxCabinetSize = 300000000;
};

class CabinetWriter {
public:
    CabinetWriter();
    ~CabinetWriter();
    CabinetWriter(const CabinetWriter &) = delete;
    CabinetWriter &operator=(const CabinetWriter &) = delete;

    // Starts a cabinet; must come first.
    int Create(const CabinetParams &params);
    // Adds `source` under `nameInCabinet` (a plain file name), MSZIP-compressed,
    // with the file's modification time (local) and its read-only and archive attributes. The file is
    // read when the cabinet is flushed.
    int AddFile(const std::filesystem::path &source, std::string_view nameInCabinet);
    // Compresses every file and replaces the target with the finished cabinet. The writer is then spent.
    int FlushCabinet();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace cvcab
