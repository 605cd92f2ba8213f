// MP3 tag reading speed: opens 1,000 MP3 files copied from a few originals tagged by mutagen (ID3v2.3 and
// 2.4, text frames, comments, a cover picture) and takes their id3 and mp3 XML, then times `exiftool -X`
// and `id3v2 -l` over the same files. Prints files per second for each and the machine's load.
// Usage: bench_tagio_mp3 [files]
#include <cvmarkup/xmltext.h>
#include <cvtagio/cvtagio.h>

#include "bench_shell.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using benchshell::LoadAverage;
using benchshell::Seconds;
using benchshell::Shell;

int main(int argc, char **argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 1000;
    char tmpl[] = "/tmp/cvtagio-mp3-bench-XXXXXX";
    // The template is overwritten with the real folder name, and all files of the run, the path
    // list included, are made below it.
    const std::filesystem::path dir = ::mkdtemp(tmpl);
    const std::string wav = (dir / "s.wav").string();
    const std::string cover = (dir / "cover.jpg").string();
    // Three seconds of a 440 Hz stereo tone and one noise picture are made once and shared by all
    // four originals.
    if (Shell("sox -n -r 44100 -c 2 '" + wav + "' synth 3 sine 440") != 0 ||
        Shell("convert -size 200x200 plasma:fractal '" + cover + "'") != 0) {
        std::fprintf(stderr, "needs sox and imagemagick\n");
        return 1;
    }
    for (int i = 0; i < 4; ++i) {
        const std::string p = (dir / ("orig" + std::to_string(i) + ".mp3")).string();
        // Even originals get ID3v2.3 and odd ones 2.4. As the copies take i % 4 in turn, 1000
        // files split into 500 of each version.
        const std::string version = i % 2 ? "4" : "3";
        // lame has to write the MP3 first, because the script then saves its tag into that
        // existing file. The script sits in double quotes for the shell, so its own strings use
        // single quotes. It gets the MP3 as argv[1] and the cover as argv[2]. Encoding 1 is UTF-16
        // and 0 is Latin-1, so the reader meets both kinds of text.
        if (Shell("lame --quiet '" + wav + "' '" + p + "'") != 0 ||
            Shell("/usr/bin/python3 -c \"import sys, mutagen.id3 as m\n"
                  "t = m.ID3()\n"
                  "t.add(m.TIT2(encoding=1, text=['Bench title " +
                  std::to_string(i) +
                  "']))\n"
                  "t.add(m.TPE1(encoding=1, text=['Bench artist']))\n"
                  "t.add(m.TALB(encoding=1, text=['Bench album']))\n"
                  "t.add(m.TRCK(encoding=0, text=['3/12']))\n"
                  "t.add(m.TCON(encoding=0, text=['Jazz']))\n"
                  "t.add(m.COMM(encoding=1, lang='eng', desc='', text=['A comment of some length']))\n"
                  "t.add(m.TXXX(encoding=1, desc='mood', text=['calm']))\n"
                  "t.add(m.APIC(encoding=0, mime='image/jpeg', type=3, desc='cover', data=open(sys.argv[2], "
                  "'rb').read()))\n"
                  "t.save(sys.argv[1], v2_version=" +
                  version + ")\" '" + p + "' '" + cover + "'") != 0) {
            std::fprintf(stderr, "needs lame and python3-mutagen\n");
            return 1;
        }
    }
    std::vector<std::string> paths;
    for (int i = 0; i < files; ++i) {
        const std::filesystem::path p = dir / ("f" + std::to_string(i) + ".mp3");
        std::filesystem::copy_file(dir / ("orig" + std::to_string(i % 4) + ".mp3"), p);
        paths.push_back(p.string());
    }
    // Taken after the files are prepared and before the first clock starts; a second value is read
    // at the very end. A large difference between them hints that the timings are not comparable.
    const std::string load_before = LoadAverage();

    auto t0 = std::chrono::steady_clock::now();
    std::size_t bytes = 0;
    for (const std::string &p : paths) {
        CvTagIoHandle *h = CvTagIoOpenByFilenameA(p.c_str(), nullptr, "rb", 0);
        if (!h)
            return 1;
        // The call wants somewhere to put a second result; the benchmark does not use the value.
        std::int32_t mpeg = 0;
        // Either XML may be null, which skips it without ending the run, whereas a file that
        // cannot be opened stops the benchmark.
        if (char *id3 = CvTagIoExtractId3Xml(h, &mpeg)) {
            bytes += std::char_traits<char>::length(id3);
            CvMarkup_xml_free(id3);
        }
        if (char *mp3 = CvTagIoExtractMp3Xml(h)) {
            bytes += std::char_traits<char>::length(mp3);
            CvMarkup_xml_free(mp3);
        }
        CvTagIoClose(h, nullptr, 0, nullptr);
    }
    // There is one pass over the files, so the time needs no division by rounds.
    const double ours = Seconds(t0);

    const std::string list = (dir / "list.txt").string();
    {
        // The inner block ends the stream's life, which flushes and closes the list before the
        // commands below read it.
        std::ofstream f(list);
        for (const std::string &p : paths)
            f << p << "\n";
    }
    // The clock restarts before each tool, so process start and the reading of the list count
    // towards that tool's time. Output is thrown away for both.
    t0 = std::chrono::steady_clock::now();
    Shell("exiftool -q -X -@ '" + list + "' > /dev/null 2>&1");
    const double exiftool = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    // With 200 paths per process, 1000 files mean five starts of id3v2, against a single exiftool
    // above.
    Shell("xargs -d '\\n' -n 200 id3v2 -l < '" + list + "' > /dev/null 2>&1");
    const double id3v2 = Seconds(t0);

    std::printf("files: %d (%zu XML bytes made by CvTagIo)\n", files, bytes);
    std::printf("CvTagIo (id3 and mp3 XML):  %.0f files/s\n", files / ours);
    std::printf("exiftool -X:                %.0f files/s\n", files / exiftool);
    // All three rates divide the same file count by wall-clock seconds, so they can be compared
    // directly.
    std::printf("id3v2 -l:                   %.0f files/s\n", files / id3v2);
    std::printf("load average before: %s; after: %s\n", load_before.c_str(), LoadAverage().c_str());
    std::filesystem::remove_all(dir);
    return 0;
}
