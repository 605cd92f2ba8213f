// What the picture benches share: `count` copies of one noisy JPEG, 4000 x 3000 unless told otherwise (noise
// keeps it as hard to decode as a photograph), named camera_000.jpg and on, in `folder`.
#pragma once

#include "cvtest/support.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace benchpictures {

// The files, or none when ImageMagick's convert could not make the first.
inline std::vector<std::filesystem::path> MakeCameraPictures(const std::filesystem::path &folder, int count,
                                                             int width = 4000, int height = 3000) {
    const std::filesystem::path first = folder / "camera_000.jpg";
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (cvtest::Run({"convert", "-size", size, "gradient:navy-orange", "-attenuate", "0.4", "+noise", "Gaussian",
                     "-quality", "92", first.string()})
            .exitCode != 0)
        return {};
    std::vector<std::filesystem::path> files{first};
    for (int i = 1; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "camera_%03d.jpg", i);
        files.push_back(folder / name);
        std::filesystem::copy_file(first, files.back());
    }
    return files;
}

} // namespace benchpictures
