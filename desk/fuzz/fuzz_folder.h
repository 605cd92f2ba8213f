// A private folder for the files a fuzz target hands to readers that take a path, removed at exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace cvfuzz {

// The process's own folder under the temporary folder, made on first use.
const std::filesystem::path &FuzzFolder();
// Replaces the file with the bytes.
void WriteInput(const std::filesystem::path &file, const std::uint8_t *data, std::size_t size);
// The folder named by CV_FUZZ_SEEDS, into which a target writes its seed inputs at start-up; empty when
// the variable is not set.
std::filesystem::path SeedFolder();

} // namespace cvfuzz
