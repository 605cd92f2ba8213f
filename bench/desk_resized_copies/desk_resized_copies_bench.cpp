// Resized copies of twelve-megapixel JPEGs into 1024 x 1024 at quality 80, as the batch picture operation
// makes them, beside ImageMagick's convert doing the same to the same files, one picture after another.
// Arguments: the number of pictures (50 by default) and a scratch folder (a fresh temporary one).
#include "camera_pictures.h"
#include "cvplatform/utf.h"
#include "cvtest/support.h"
#include "shell/cv_utils.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

} // namespace

int main(int argc, char **argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    cvtest::TempDir scratch("cv_resized_copies", argc > 2 ? fs::path(argv[2]) : fs::path());
    if (!scratch.ok() || !cvtest::HaveTool("convert")) {
        std::fprintf(stderr, "needs a scratch folder and ImageMagick's convert\n");
        return 1;
    }
    const std::vector<fs::path> sources = benchpictures::MakeCameraPictures(scratch.path(), count);
    if (sources.empty()) {
        std::fprintf(stderr, "convert could not make the picture\n");
        return 1;
    }
    fs::create_directories(scratch / "ours");
    fs::create_directories(scratch / "convert");

    auto start = Clock::now();
    int written = 0;
    for (const fs::path &source : sources) {
        const std::u16string from = cvplat::Utf8ToUtf16(source.string());
        const std::u16string to = cvplat::Utf8ToUtf16((scratch / "ours" / source.filename()).string());
        written += SavePictureAs(from.c_str(), to.c_str(), 1024, 1024, 80);
    }
    const double ours = Seconds(start);

    start = Clock::now();
    int converted = 0;
    for (const fs::path &source : sources)
        converted += cvtest::Run({"convert", source.string(), "-resize", "1024x1024", "-quality", "80",
                                  (scratch / "convert" / source.filename()).string()})
                         .exitCode == 0;
    const double theirs = Seconds(start);

    std::printf("resized copies of %d pictures of 4000 x 3000 into 1024 x 1024 at quality 80\n", count);
    std::printf("SavePictureAs: %d written in %.2f s, %.2f pictures/s\n", written, ours, written / ours);
    std::printf("convert -resize 1024x1024 -quality 80: %d written in %.2f s, %.2f pictures/s\n", converted, theirs,
                converted / theirs);
    return written == count && converted == count ? 0 : 1;
}
