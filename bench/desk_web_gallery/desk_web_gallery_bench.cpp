// The web gallery's two pages for 10,000 exported pictures tagged from 2,000 keywords (20 tabs of 100
// buttons), five each, in the running program's store. Argument: the number of runs (3 by default); each
// run's time, the median and the sizes of both pages are printed.
#include "desk_sandbox.h"
#include "document/corvanedoc.h"
#include "shell/corvane_app.h"
#include "shell/main_frame.h"
#include "vocabweb/search_tree_page.h"

#include "cvmarkup/uris.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/search_context.h"
#include "cvstore/xml_reader.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTabs = 20, kButtons = 100, kPictures = 10000, kTagsPerPicture = 5;

// Reads a vocabulary from XML built in memory, looks its buttons up again and tags every picture
// with random ones. Appends the image numbers to images in picture order; returns false if the XML
// is not taken in.
bool BuildCatalogue(std::vector<std::int32_t> &images) {
    char uri[300] = {};
    CvMarkup_MakeUri("bench", "gallery", 1, 0, uri, sizeof uri, 0);
    const std::string cv = CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv";
    const std::string ncs = CV_VOCABULARY_BASE "/c/v/in/cvinc/cvncs_01_001.cvtv";
    std::string text = "<?xml version='1.0' encoding='UTF-8'?>\n<xml xmlns:cv='" + cv + "' xmlns:cvncs='" + ncs +
                       "'>\n<cv:namespace cv:prefix='bench' cv:uri='" + uri + "' cv:compartment='cvmd'>";
    // Buttons are nested in their tab and carry its number, as in b3_17, so names stay unique
    // across tabs and each can be looked up under its own tab.
    for (int t = 0; t < kTabs; ++t) {
        text += "<cv:element cv:element_name='tab" + std::to_string(t) + "' cvncs:buttontype='tab'>";
        for (int b = 0; b < kButtons; ++b)
            text += "<cv:element cv:element_name='b" + std::to_string(t) + "_" + std::to_string(b) +
                    "' cvncs:buttontype='button'/>";
        text += "</cv:element>";
    }
    text += "</cv:namespace>\n</xml>\n";
    CV_ERROR_STRUCT_T errors{};
    // A result of zero or less counts as failure. The reader gets the text's own writable buffer,
    // which is not used again afterwards.
    if (CvDbE_ProcessXMLString(text.data(), nullptr, nullptr, 0, 3, u"bench", 0, 0, 0, &errors, nullptr, 0, 0, 0, 0, 0,
                               nullptr, "en", nullptr, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0,
                               nullptr, 0) <= 0)
        return false;
    CvDbu_FreeErrorList(&errors);
    // The root is found by the same URI that was written into the namespace element above.
    const std::uint32_t root = CvDbs_GetRoot(uri);
    std::vector<std::uint32_t> buttons;
    for (int t = 0; t < kTabs; ++t) {
        const std::uint32_t tab = CvDbE_LookUpKeyword(("tab" + std::to_string(t)).c_str(), root, 0, 0, 1);
        // The order is tab by tab, so b3_17 lands at index 317.
        for (int b = 0; b < kButtons; ++b)
            buttons.push_back(
                CvDbE_LookUpKeyword(("b" + std::to_string(t) + "_" + std::to_string(b)).c_str(), tab, 0, 0, 1));
    }
    // A fixed seed gives the same tags in every execution, which keeps the times comparable.
    std::uint64_t seed = 12345;
    CV_TAGS_T tags{};
    char file[64];
    for (int n = 0; n < kPictures; ++n) {
        std::snprintf(file, sizeof file, "IMG_%05d.jpg", n);
        const std::uint32_t image = CvDbE_SpecifyImageFilenameA("/home/user/Pictures/trip", file, '/', 0);
        // Restarts the list for this picture; without it the tags of earlier pictures would pile
        // up. The list is released once, after the loop.
        tags.count = 0;
        CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
        for (int k = 0; k < kTagsPerPicture; ++k) {
            // A linear congruential step that relies on unsigned wrap-around. The shift keeps the
            // upper 31 bits, because the low bits of such a generator repeat quickly. Repeats are
            // not excluded, so one picture can draw the same button twice.
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            CvMarkup_AugmentTags(&tags, buttons[(seed >> 33) % buttons.size()], 0, 0, 0);
        }
        CvDbE_MoveImage(image, 0, &tags);
        images.push_back(static_cast<std::int32_t>(image));
    }
    CvMarkup_ReleaseTags(&tags);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const fs::path dir = deskbench::MakeSandbox("desk_web_gallery_bench");
    if (dir.empty() || !deskbench::SetInstallFolder(dir, CV_INSTALL_DIR))
        return 1;
    QApplication qt(argc, argv);
    CCorvaneApp app;
    CCorvaneDoc doc;
    // Set before the frame is created, so the set-up wizard plays no part in the run.
    doc.m_nHelpOptionsMask = 0;
    doc.m_nRunWizard = 0;
    CMainFrame frame;
    if (!frame.CreateFrame())
        return 1;
    doc.HideSplashScreen();
    std::vector<std::int32_t> images;
    if (!BuildCatalogue(images))
        return 1;
    SearchContext *context = nullptr;
    // Built once outside the timing and shared by every run, so the figures cover writing the
    // pages and not collecting the pictures.
    CvDbE_CraftSearchContext(images.data(), static_cast<std::int32_t>(images.size()), &context);
    const fs::path out = dir / "export";
    fs::create_directories(out);
    const std::u16string install = cvplat::Utf8ToUtf16(CV_INSTALL_DIR);

    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        // Anything but 0 is a failure and ends the program without a median. All runs write to the
        // same folder, so only the first finds it empty.
        if (WriteSearchTreePage(out.c_str(), context, 0x30100, u"", install.c_str()) != 0)
            return 1;
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        std::printf("run %d: %.3f s\n", run + 1, times.back());
    }
    std::sort(times.begin(), times.end());
    // After sorting, the middle element is the median: index 1 of 3 runs. For an even number it is
    // the upper of the two middle times, index 2 of 4. At least one run is guaranteed, so the
    // index is valid. The sizes are those of the last run's pages.
    std::printf("%d pictures, %d keywords, %d tags each: median %.3f s; search_tree.html %ju bytes, images.html "
                "%ju bytes\n",
                kPictures, kTabs * kButtons, kTagsPerPicture, times[times.size() / 2],
                static_cast<std::uintmax_t>(fs::file_size(out / "search_tree.html")),
                static_cast<std::uintmax_t>(fs::file_size(out / "images.html")));
    CvDb_DestroySearchContext(context);
    std::error_code ec;
    // With the error code given, a failed removal neither throws nor changes the exit status.
    fs::remove_all(dir, ec);
    return 0;
}
