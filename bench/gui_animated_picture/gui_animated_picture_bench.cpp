// An animated GIF of one-pixel frames on a 4000 x 4000 canvas, named .jpg: the time and peak memory of
// showing it (the first frame), of a resized copy of it, and of reading its frame delays to play it.
// Arguments: the frame counts (default 20 100 400).
#include "cvplatformgui/drawing.h"

#include "cvtest/animation.h"
#include "cvtest/support.h"

#include <QGuiApplication>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// The peak resident size since the last reset, in MB.
long PeakMb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6) / 1024;
    return -1;
}

void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void Measure(const char *what, const std::function<void()> &work) {
    ResetPeak();
    const auto start = std::chrono::steady_clock::now();
    work();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("  %-28s %8.3f s %6ld MB peak\n", what, seconds, PeakMb());
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {20, 100, 400};
    const cvtest::TempDir dir("animated_bench");
    for (const int frames : counts) {
        const auto file = dir.path() / ("frames" + std::to_string(frames) + ".jpg");
        if (!cvtest::WriteCanvasAnimation(file, frames, 4000, 4000))
            return 1;
        const std::u16string path = QString::fromStdString(file.string()).toStdU16String();
        std::printf("%d frames, %ld bytes\n", frames, static_cast<long>(std::filesystem::file_size(file)));
        Measure("shown (Picture::Load)", [&] {
            cvgui::Picture picture;
            picture.Load(path);
        });
        Measure("resized copy", [&] {
            cvgui::Picture picture;
            if (picture.Load(path))
                picture.Scaled(640, 640, InterpolationModeHighQualityBicubic)
                    .SaveJpeg((dir.path() / "copy.jpg").u16string(), 85);
        });
        Measure("frame delays (played)",
                [&] { std::printf("  %zu delays read\n", cvgui::ReadFrameDelays(path).size()); });
    }
    return 0;
}
