// What the picture benches share: `count` copies of one noisy 4000 x 3000 JPEG (noise keeps it as hard to
// decode as a photograph), named camera_000.jpg and on, in `folder`.
#pragma once

#include "cvtest/support.h"

#include <cstdio>
#include <filesystem>
#include <vector>

namespace benchpictures {

// The files, or none when ImageMagick's convert could not make the first.
inline std::vector<std::filesystem::path> MakeCameraPictures(const std::filesystem::path &folder, int count) {
    const std::filesystem::path first = folder / "camera_000.jpg";
    if (cvtest::Run({"convert", "-size", "4000x3000", "gradient:navy-orange", "-attenuate", "0.4", "+noise", "Gaussian",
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
