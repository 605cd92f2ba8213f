// Thumbnails of twelve-megapixel JPEGs made by the thumbnail thread into a cold vault, then answered from
// the warm vault, beside djpeg's DCT-scaled decode (-scale 1/8) and ImageMagick's -thumbnail 184x184! of
// the same files, one after another. Arguments: the number of pictures (200 by default) and a scratch
// folder (a fresh temporary one).
#include "camera_pictures.h"
#include "cvmarkup/kwlist.h"
#include "cvplatform/messages.h"
#include "cvplatform/utf.h"
#include "cvstore/catalogue.h"
#include "cvstore/images.h"
#include "cvstore/keyword_tables.h"
#include "cvtest/support.h"
#include "pictures/thumbnail_thread.h"
#include "pictures/thumbs_list_ctrl.h"

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Posts one request per picture in the lane and serves the replies until all have come.
double Round(CThumbNailThread &thread, UINT lane, const std::vector<fs::path> &files, int &replies,
             int firstImage = 0) {
    replies = 0;
    const auto start = Clock::now();
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto request = std::make_unique<CThumbRequest>();
        request->SetPath(cvplat::Utf8ToUtf16(files[i].string()), "bnch");
        request->m_imageId = firstImage + static_cast<std::int32_t>(i + 1);
        request->m_index = static_cast<std::int32_t>(i);
        request->m_fileTime = 1;
        request->m_stampTime = 1000;
        cvplat::PostThreadPayload(thread.ThreadId(), lane, std::move(request));
    }
    pollfd wake{cvplat::MessageQueueWakeFd(), POLLIN, 0};
    while (replies < static_cast<int>(files.size())) {
        ::poll(&wake, 1, 100);
        cvplat::ProcessPendingMessages();
    }
    return Seconds(start);
}

double RunTool(const std::vector<fs::path> &files,
               const std::function<std::vector<std::string>(const fs::path &)> &argv) {
    const auto start = Clock::now();
    for (const fs::path &file : files)
        if (cvtest::Run(argv(file)).exitCode != 0)
            std::fprintf(stderr, "%s failed on %s\n", argv(file)[0].c_str(), file.c_str());
    return Seconds(start);
}

} // namespace

int main(int argc, char **argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    cvtest::TempDir scratch("cv_thumbnails", argc > 2 ? fs::path(argv[2]) : fs::path());
    if (!scratch.ok() || !cvtest::HaveTool("convert") || !cvtest::HaveTool("djpeg")) {
        std::fprintf(stderr, "needs a scratch folder, ImageMagick's convert and djpeg\n");
        return 1;
    }
    const std::vector<fs::path> files = benchpictures::MakeCameraPictures(scratch.path(), count);
    if (files.empty()) {
        std::fprintf(stderr, "convert could not make the picture\n");
        return 1;
    }

    InitDataBase(0);
    CV_KWLIST_STRUCT_T texts{};
    CV_KWLIST_STRUCT_T *lists = nullptr;
    CvDbE_LoadDataBase(0, nullptr, (scratch / "Corvane.cvsv").u16string().c_str(), &texts, &lists, 15);
    for (int round = 0; round < 2; ++round)
        for (const fs::path &file : files)
            CvDbE_SpecifyImageFilenameU(
                cvplat::Utf8ToUtf16((round ? scratch / "other" / file.filename() : file).string()).c_str(), u'/', 0);

    int replies = 0;
    CThumbsListCtrl list;
    list.m_itemCount = count;
    list.m_loading = 1;
    list.m_hListWnd = cvplat::CreateMessageWindow([&replies](HWND, UINT message, WPARAM, LPARAM) {
        replies += message == WM_THUMB_READY;
        return LRESULT{0};
    });
    CThumbNailThread thread(&list);
    thread.CreateThread();
    // Urgent requests are the visible items the user waits for; background ones run below normal priority.
    const double cold = Round(thread, WM_THUMB_REQUEST_URGENT, files, replies);
    const double warm = Round(thread, WM_THUMB_REQUEST_URGENT, files, replies);
    // The same files as other images: a cold vault again, in the background lane.
    const double background = Round(thread, WM_THUMB_REQUEST, files, replies, count);
    thread.Stop();
    cvplat::DestroyWindow(list.m_hListWnd.load());

    const double djpeg = RunTool(files, [](const fs::path &file) {
        return std::vector<std::string>{"djpeg", "-scale", "1/8", "-outfile", "/dev/null", file.string()};
    });
    // The anchor of the goal: djpeg over the same files on every core at once.
    const fs::path listFile = scratch / "files.txt";
    {
        std::string names;
        for (const fs::path &file : files)
            names += file.string() + "\n";
        cvtest::WriteFile(listFile, names);
    }
    const std::string cores = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
    const auto parallelStart = Clock::now();
    cvtest::Run({"xargs", "-a", listFile.string(), "-d", "\n", "-P", cores, "-n", "1", "djpeg", "-scale", "1/8",
                 "-outfile", "/dev/null"});
    const double djpegParallel = Seconds(parallelStart);
    // ImageMagick takes seconds a picture here: ten of them give its rate.
    const std::vector<fs::path> some(files.begin(), files.begin() + std::min<std::size_t>(files.size(), 10));
    const fs::path out = scratch / "thumb.jpg";
    const double convert = RunTool(some, [&out](const fs::path &file) {
        return std::vector<std::string>{"convert", file.string(), "-thumbnail", "184x184!", out.string()};
    });

    std::printf("%d pictures of 4000 x 3000\n", count);
    std::printf("thumbnail thread, cold vault, urgent:     %8.1f files/s\n", count / cold);
    std::printf("thumbnail thread, warm vault, urgent:     %8.1f files/s\n", count / warm);
    std::printf("thumbnail thread, cold vault, background: %8.1f files/s\n", count / background);
    std::printf("djpeg -scale 1/8:                         %8.1f files/s\n", count / djpeg);
    std::printf("convert -thumbnail 184x184! (%zu files):   %8.1f files/s\n", some.size(),
                static_cast<double>(some.size()) / convert);
    std::printf("djpeg -scale 1/8 on %s cores (xargs -P):    %8.1f files/s\n", cores.c_str(), count / djpegParallel);
    std::printf("cold vault (urgent) against djpeg:        %8.2fx the time\n", cold / djpeg);
    std::printf("goal: cold vault within 1.5x the time of djpeg on every core: %.2fx (%s)\n", cold / djpegParallel,
                cold / djpegParallel <= 1.5 ? "met" : "not met");
    CvMarkup_FreeKwAllocList(&texts);
    return 0;
}
