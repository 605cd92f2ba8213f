// Extraction speed: opens 1,000 JPEGs made from a few exiftool-tagged originals and takes their XMP
// (as XML), EXIF and IPTC as XML, then times `exiv2 -pa` and `exiftool -X` over the same
// files. Prints files per second for each. Usage: bench_tagio_extract [files [rounds]]; more rounds of
// CvTagIo's pass over the files give a profiler enough samples of it.
#include <cvmarkup/xmltext.h>
#include <cvtagio/cvtagio.h>

#include "bench_shell.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using benchshell::Seconds;
using benchshell::Shell;

int main(int argc, char **argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 1000;
    // The clamp to 1 matters because the time and the byte total are divided by rounds; text that
    // is not a number gives 0 from atoi.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/cvtagio-bench-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(tmpl);
    const char *originals[] = {"640x480 gradient:red-blue", "800x600 plasma:fractal", "1024x768 gradient:green-white"};
    for (int i = 0; i < 3; ++i) {
        const std::string p = (dir / ("orig" + std::to_string(i) + ".jpg")).string();
        // The image must exist before exiftool can tag it, and || runs the second command only if
        // the first returned 0. With -overwrite_original no backup copies are left in the folder.
        if (Shell("convert -size " + std::string(originals[i]) + " '" + p + "'") != 0 ||
            Shell("exiftool -q -overwrite_original -XMP-dc:Title=Bench" + std::to_string(i) +
                  " -XMP-dc:Subject=one -XMP-dc:Subject=two -IPTC:Keywords=k1 -IPTC:Keywords=k2"
                  " -IPTC:Caption-Abstract=Caption -EXIF:Artist=Someone -EXIF:Make=Maker -EXIF:Model=Model"
                  " -EXIF:DateTimeOriginal='2020:01:02 03:04:05' '" +
                  p + "'") != 0) {
            std::fprintf(stderr, "needs imagemagick and exiftool\n");
            return 1;
        }
    }
    std::vector<std::string> paths;
    for (int i = 0; i < files; ++i) {
        const std::filesystem::path p = dir / ("f" + std::to_string(i) + ".jpg");
        // The originals are dealt out in turn, so 1000 files become 334, 333 and 333 copies of the
        // three.
        std::filesystem::copy_file(dir / ("orig" + std::to_string(i % 3) + ".jpg"), p);
        paths.push_back(p.string());
    }

    // Profiling is switched on after the files are made and off before the other tools run, so
    // samples come from CvTagIo's pass.
    benchshell::Profile(true);
    auto t0 = std::chrono::steady_clock::now();
    std::size_t bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const std::string &p : paths) {
            // Opening and closing are inside the timed loop, so their cost is part of the result,
            // as it is for the command-line tools.
            CvTagIoHandle *h = CvTagIoOpenByFilenameA(p.c_str(), nullptr, "rb", 0);
            if (!h)
                return 1;
            // A null result is skipped and adds no bytes. A returned text belongs to the caller
            // and goes back through CvMarkup_xml_free; the two extractions below follow the same
            // pattern.
            if (char *xmp = CvTagIoExtractXmp(h)) {
                bytes += std::char_traits<char>::length(xmp);
                CvMarkup_xml_free(xmp);
            }
            if (char *exif = CvTagIoExtractExifXml(h, 0, nullptr, 0)) {
                bytes += std::char_traits<char>::length(exif);
                CvMarkup_xml_free(exif);
            }
            if (char *iptc = CvTagIoExtractIptcXml(h)) {
                bytes += std::char_traits<char>::length(iptc);
                CvMarkup_xml_free(iptc);
            }
            CvTagIoClose(h, nullptr, 0, nullptr);
        }
    }
    // The time of one average pass, so files / ours stays comparable with the other tools, which
    // go over the files once.
    const double ours = Seconds(t0) / rounds;
    benchshell::Profile(false);

    const std::string list = (dir / "list.txt").string();
    {
        std::FILE *f = std::fopen(list.c_str(), "w");
        for (const std::string &p : paths)
            std::fprintf(f, "%s\n", p.c_str());
        // Closing flushes the list to disk before the shell commands read it.
        std::fclose(f);
    }
    t0 = std::chrono::steady_clock::now();
    // xargs starts one exiv2 per 200 paths, so 1000 files cost five process starts, which are part
    // of the time. The newline delimiter keeps paths whole.
    Shell("xargs -d '\\n' -n 200 exiv2 -pa < '" + list + "' > /dev/null 2>&1");
    const double exiv2 = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    // exiftool reads the whole list itself through -@, so it is started once for all files.
    Shell("exiftool -q -X -@ '" + list + "' > /dev/null 2>&1");
    const double exiftool = Seconds(t0);

    std::printf("files: %d (%zu metadata bytes taken by CvTagIo; load average %s)\n", files,
                bytes / static_cast<std::size_t>(rounds), benchshell::LoadAverage().c_str());
    std::printf("CvTagIo (XMP, EXIF and IPTC as XML):     %.0f files/s\n", files / ours);
    std::printf("exiv2 -pa:                               %.0f files/s\n", files / exiv2);
    std::printf("exiftool -X:                             %.0f files/s\n", files / exiftool);
    std::filesystem::remove_all(dir);
    return 0;
}
