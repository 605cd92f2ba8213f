// The metadata writer's rate: jobs of four compartments (own, IPTC, EXIF, XMP) for small JPEG files
// pushed to a document's queue, timed until the writer has finished them all, catalogue refresh
// included; beside it one exiftool process and one exiv2 process writing the same tags into copies of the
// same files (neither syncs a file; the writer syncs each before its rename). Prints files per second of
// each. The first argument is the number of files (1000 by default); a second argument "writer" times
// the writer alone (for profiling it).
#include "bench_shell.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/folders.h"
#include "cvplatform/utf.h"
#include "cvstore/episodes.h"
#include "cvstore/images.h"
#include "cvtagio/cvtagio.h"
#include "desk_sandbox.h"
#include "document/corvanedoc.h"
#include "document/metadata_param.h"
#include "shell/corvane_app.h"

#include <QApplication>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Copies the text into a std::string before freeing the library's block, so the pointer passed in
// is dead afterwards. Null becomes an empty string, which the job loop in main later reads as "no
// text for this compartment".
std::string Take(char *xml) {
    std::string s = xml ? xml : "";
    if (xml)
        CvMarkup_xml_free(xml);
    return s;
}

// The extra byte carries the terminating zero, so a text of 5 characters takes a block of 6. Each
// call makes a fresh block, because the jobs must not share one buffer.
char *XmlText(const std::string &text) {
    char *xml = CvMarkup_xml_alloc(static_cast<uint32_t>(text.size() + 1), "bnch");
    std::memcpy(xml, text.c_str(), text.size() + 1);
    return xml;
}

} // namespace

int main(int argc, char **argv) {
    // atoi yields 0 for text that is not a number, so such an argument, like 0 or a negative
    // count, runs the bench with 1 file. The count has to come first even when "writer" follows.
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const bool writerOnly = argc > 2 && std::string(argv[2]) == "writer";
    const fs::path dir = deskbench::MakeSandbox("cvdesk_writer_bench");
    if (dir.empty())
        return 1;
    // Qt gets an argument list of its own and so never sees the bench's arguments. QApplication
    // keeps references to both the count and the array, so they are declared before it and outlive
    // it.
    int qtArgc = 1;
    char name[] = "cvdesk";
    char *qtArgv[] = {name, nullptr};
    QApplication qt(qtArgc, qtArgv);
    if (!deskbench::SetInstallFolder(dir, CV_INSTALL_DIR))
        return 1;
    fs::create_directories(cvplat::UserDataFolder());
    if (g_UserCfg.Open(cvplat::UserDataFolder() / "cvdesk.ini") != 0)
        return 1;

    // The texts: what CvTagIo reads from a file that exiftool tagged.
    const fs::path donor = dir / "donor.jpg";
    const fs::path original = dir / "original.jpg";
    // The steps run in this order and stop at the first that fails. Only the donor is tagged; the
    // original stays untagged because every timed file is copied from it.
    if (benchshell::Shell("convert -size 64x48 xc:red '" + original.string() + "'") != 0 ||
        benchshell::Shell("cp '" + original.string() + "' '" + donor.string() + "'") != 0 ||
        benchshell::Shell(
            "exiftool -q -overwrite_original -IPTC:Keywords=sun -EXIF:ImageDescription=desk -XMP-dc:Subject=sea '" +
            donor.string() + "'") != 0)
        return 1;
    std::array<std::string, kJobTextCount> texts;
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(donor.c_str(), "a", "rb", 0);
    if (!h)
        return 1;
    texts[CV_COMPARTMENT_EXIF] = Take(CvTagIoExtractExifXml(h, 0, "bnch", 32));
    texts[CV_COMPARTMENT_IPTC] = Take(CvTagIoExtractIptcXml(h));
    texts[CV_COMPARTMENT_XMP] = Take(CvTagIoExtractXmp(h));
    CvTagIoClose(h, nullptr, 0, nullptr);
    // An RDF element without content is still a non-empty string, so the job loop passes this
    // compartment on instead of skipping it.
    texts[CV_COMPARTMENT_CVMD] = "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/>";

    const fs::path ours = dir / "ours", theirs = dir / "theirs", exiv2 = dir / "exiv2";
    for (const fs::path &folder : {ours, theirs, exiv2})
        fs::create_directories(folder);
    for (int i = 0; i < files; ++i) {
        const std::string file = "f" + std::to_string(i) + ".jpg";
        // Each contender gets its own untagged set with the same names, f0.jpg upwards, so none
        // starts from files another has already written.
        for (const fs::path &folder : {ours, theirs, exiv2})
            fs::copy_file(original, folder / file);
    }

    double writerSeconds = 0, writerCpuSeconds = 0;
    {
        // The block ends the document's life before the other tools are timed, while the two
        // results, declared outside, survive for printing.
        CCorvaneDoc doc;
        doc.m_bEmbedWithSeparateExe = 0;
        std::vector<METADATA_PARAM *> jobs;
        for (int i = 0; i < files; ++i) {
            const fs::path file = ours / ("f" + std::to_string(i) + ".jpg");
            METADATA_PARAM *job = NewMetadataJob(cvplat::Utf8ToUtf16(file.string()).c_str(), "bnch");
            for (int c = 0; c < kJobTextCount; ++c)
                if (!texts[c].empty())
                    job->ppTexts[c] = XmlText(texts[c]);
            // The row comes from filing the picture in the catalogue by folder and name.
            job->nImageRow =
                static_cast<int32_t>(CvDbE_SpecifyImageFilenameA(ours.c_str(), file.filename().c_str(), '/', 0));
            // The size given to convert for the original, 64x48.
            job->nWidth = 64;
            job->nHeight = 48;
            CvDb_SetIntransit(static_cast<uint32_t>(job->nImageRow));
            jobs.push_back(job);
        }
        benchshell::Profile(true);
        const double cpuStart = benchshell::ProcessCpuSeconds();
        const auto start = Clock::now();
        // All jobs are built before the clock starts, so the time covers pushing and writing but
        // not their preparation.
        for (METADATA_PARAM *job : jobs)
            doc.PushMetadataJob(job);
        // Polling can add a millisecond or so to the wall time, which shows only with very few
        // files. Sleeping between checks leaves the core to the writer.
        while (doc.m_nPendingMetadataJobs != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        writerSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        writerCpuSeconds = benchshell::ProcessCpuSeconds() - cpuStart;
        benchshell::Profile(false);
    }

    if (writerOnly) {
        std::printf("files: %d (load average %s)\n", files, benchshell::LoadAverage().c_str());
        std::printf("writer: %.3f s, %.1f files/s (CPU %.3f s)\n", writerSeconds, files / writerSeconds,
                    writerCpuSeconds);
        fs::remove_all(dir);
        return 0;
    }
    const auto start = Clock::now();
    // exiftool takes the folder itself and finds the pictures in it, so no file list is needed.
    benchshell::Shell(
        "exiftool -q -overwrite_original -IPTC:Keywords=sun -EXIF:ImageDescription=desk -XMP-dc:Subject=sea '" +
        theirs.string() + "'");
    const double exiftoolSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto exiv2Start = Clock::now();
    // The shell expands the pattern after the cd, so exiv2 receives short bare names. The change
    // of folder stays within that shell, and its start and the expansion count in the time.
    benchshell::Shell("cd '" + exiv2.string() +
                      "' && exiv2 -M'set Iptc.Application2.Keywords sun' -M'set Exif.Image.ImageDescription desk'"
                      " -M'set Xmp.dc.subject sea' mo *.jpg");
    const double exiv2Seconds = std::chrono::duration<double>(Clock::now() - exiv2Start).count();

    std::printf("files: %d (load average %s)\n", files, benchshell::LoadAverage().c_str());
    std::printf("writer: %.3f s, %.1f files/s (CPU %.3f s)\n", writerSeconds, files / writerSeconds,
                writerCpuSeconds);
    std::printf("exiftool (one process): %.3f s, %.1f files/s\n", exiftoolSeconds, files / exiftoolSeconds);
    std::printf("exiv2 -M (one process): %.3f s, %.1f files/s\n", exiv2Seconds, files / exiv2Seconds);
    fs::remove_all(dir);
    return 0;
}
