// cvprobe run as a program on files made by ImageMagick and exiftool.
#include <gtest/gtest.h>

#include <cvtagio/cvtagio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// Drives the probe program through the shell on files in a temporary folder, and judges it by exit
// status, printed text and what exiftool reads back. The fixture gives each test a fresh folder;
// Path quotes a name in it, Probe puts the program before its arguments, and Sh runs the line and
// returns status and text together. Tests that need exiftool and ImageMagick ask HaveTools first
// and skip without them. A status of -1 means that the command did not start or did not exit
// normally.
struct RunResult {
    int status = -1;
    std::string out;
};

// Runs a command line built from fixed texts and temporary paths, with standard error joined.
RunResult Sh(const std::string &command) {
    RunResult r;
    std::FILE *p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    std::size_t n;
    // Reading goes on until the other end closes the pipe, so the whole output is in hand before
    // pclose waits for the shell.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int rc = ::pclose(p);
    // pclose returns a wait status, not the exit code itself: on Linux an exit with 2 arrives as
    // 512, from which WEXITSTATUS takes the 2. A shell ended by a signal gives -1.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return r;
}

std::string Probe(const std::string &args) {
    return std::string(CVPROBE_PATH) + " " + args;
}

bool HaveTools() {
    return Sh("command -v exiftool && command -v convert").status == 0;
}

class CvProbe : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's real name over the X letters, so this must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/cvprobe-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    void TearDown() override {
        // With an error code the removal does not throw, so a failed cleanup does not fail the
        // test.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // The single quotes make the path one word for the shell, which holds as long as it has no
    // single quote of its own. Code that opens a file directly uses dir_ / name, without quotes.
    std::string Path(const std::string &name) const { return "'" + (dir_ / name).string() + "'"; }
    std::filesystem::path dir_;
};

} // namespace

TEST_F(CvProbe, ArgumentsVersionAndMissingFiles) {
    // "shows" need only occur somewhere in the joined output. In the -x row, 077 is octal for 63,
    // the character '?' that getopt returns for an unknown option. The -v row expects status 0
    // although nothing.jpg is never made.
    struct Case {
        std::string args;
        int status;
        const char *shows;
    } cases[] = {
        {"", 1, "Usage: "},
        {"-d -i", 1, "-v\tPrint CvTagIo Version"},
        {"-x somefile", 2, "?? getopt returned character code 077 ??"},
        {"-i -v nothing.jpg", 0, "CvTagIo Version 1."},
        {Path("missing.jpg"), 2, "Failed to open"},
        {"-O /nonexistent-dir/out.xml photo.jpg", 1, "Failed to open /nonexistent-dir/out.xml for output"},
    };
    for (const Case &c : cases) {
        const RunResult r = Sh(Probe(c.args));
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.shows), std::string::npos) << c.args << "\n" << r.out;
    }
}

TEST_F(CvProbe, DumpShowsCompartments) {
    if (!HaveTools())
        GTEST_SKIP() << "exiftool or ImageMagick missing";
    Sh("convert -size 16x16 xc:white " + Path("plain.jpg"));
    RunResult r = Sh(Probe(Path("plain.jpg")));
    EXPECT_EQ(r.status, 0);
    // Standard error is joined in, so an empty text also means that no warning was printed.
    EXPECT_EQ(r.out, "") << "no compartments, no dump";

    Sh("convert -size 16x16 xc:white " + Path("a.jpg"));
    ASSERT_EQ(Sh("exiftool -q -overwrite_original -Make=Acme -ExposureTime=1/250 -IPTC:Keywords=sun "
                 "-XMP-dc:Title=Hello " +
                 Path("a.jpg"))
                  .status,
              0);
    ASSERT_EQ(Sh(Probe("-O " + Path("out.xml") + " " + Path("a.jpg"))).status, 0);
    std::ifstream f(dir_ / "out.xml");
    const std::string dump((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const char *order[] = {
        "<xml>\n",      "<cv:exif", ">Acme<",  "1/250", "</cv:exif>\n", "<cv:iptc", "<rdf:li>sun</rdf:li>",
        "</cv:iptc>\n", "Hello",    "</xml>\n"};
    std::size_t pos = 0;
    for (const char *s : order) {
        // Each search starts where the last text was found, so a text that appears only earlier in
        // the dump fails. This pins the order EXIF, IPTC, then the XMP title.
        const std::size_t at = dump.find(s, pos);
        ASSERT_NE(at, std::string::npos) << s << "\n" << dump;
        pos = at;
    }
}

TEST_F(CvProbe, InsertXmpOnlyWithRemoveMissing) {
    if (!HaveTools())
        GTEST_SKIP() << "exiftool or ImageMagick missing";
    Sh("convert -size 16x16 xc:white " + Path("a.jpg"));
    Sh("exiftool -q -overwrite_original -XMP-dc:Title=Old -IPTC:City=Oslo " + Path("a.jpg"));
    {
        // The inner block closes the stream, and so flushes the file, before the probe reads it.
        std::ofstream x(dir_ / "in.xml");
        x << "<?xml version='1.0'?><x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
             "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
             "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt><rdf:li xml:lang='x-default'>New "
             "title</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>";
    }
    // The XML supplies XMP alone. With -A the compartments it lacks are removed, so the title
    // changes and the IPTC city goes.
    const RunResult r = Sh(Probe("-A -i -I " + Path("in.xml") + " " + Path("a.jpg")));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Sh("exiftool -s3 -XMP-dc:Title " + Path("a.jpg")).out, "New title\n");
    EXPECT_EQ(Sh("exiftool -s3 -IPTC:City " + Path("a.jpg")).out, "") << "IPTC was not supplied, so removed";

    ::chmod((dir_ / "a.jpg").c_str(), 0444);
    const RunResult ro = Sh(Probe("-i -I " + Path("in.xml") + " " + Path("a.jpg")));
    EXPECT_NE(ro.status, 0);
    EXPECT_NE(ro.out.find("is read-only"), std::string::npos) << ro.out;
}

TEST_F(CvProbe, InsertIptcAndRemoveByLetters) {
    if (!HaveTools())
        GTEST_SKIP() << "exiftool or ImageMagick missing";
    Sh("convert -size 16x16 xc:white " + Path("a.jpg"));
    Sh("exiftool -q -overwrite_original -IPTC:Keywords=sun -XMP-dc:Title=T " + Path("a.jpg"));
    const RunResult dump = Sh(Probe(Path("a.jpg")));
    const std::size_t b = dump.out.find("<cv:iptc"), e = dump.out.find("</cv:iptc>");
    ASSERT_NE(e, std::string::npos) << dump.out;
    // The closing tag "</cv:iptc>" is 10 characters long, so the piece runs from the opening tag
    // through the end of the closing one.
    std::string iptc = dump.out.substr(b, e + 10 - b);
    iptc.replace(iptc.find(">sun<"), 5, ">moon<");
    {
        std::ofstream x(dir_ / "iptc.xml");
        // Position 8 is just past "<cv:iptc", so only the opening tag gets capitals while the
        // closing tag stays in lower case. The insert has to accept both spellings.
        x << "<CV:IPTC" << iptc.substr(8);
    }
    EXPECT_EQ(Sh(Probe("-i -I " + Path("iptc.xml") + " " + Path("a.jpg"))).status, 0);
    EXPECT_EQ(Sh("exiftool -s3 -IPTC:Keywords " + Path("a.jpg")).out, "moon\n");

    // The letters i and x are given together, and the query below finds neither the IPTC keyword
    // nor the XMP title.
    EXPECT_EQ(Sh(Probe("-r ix " + Path("a.jpg"))).status, 0);
    EXPECT_EQ(Sh("exiftool -s3 -IPTC:Keywords -XMP-dc:Title " + Path("a.jpg")).out, "");
}

TEST_F(CvProbe, DumpAndInsertKeepEveryWritableExifTag) {
    if (!HaveTools())
        GTEST_SKIP() << "exiftool or ImageMagick missing";
    const RunResult r =
        Sh("python3 '" EXIF_ROUND_TRIP_SCRIPT "' " + std::string(CVPROBE_PATH) + " '" + dir_.string() + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    std::istringstream lines(r.out);
    std::string line;
    int cases = 0, covered = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("covered ", 0) == 0) {
            // "covered " is 8 characters long, so "covered 214" gives 214.
            covered = std::stoi(line.substr(8));
        } else if (line.rfind("case ", 0) == 0) {
            ++cases;
            EXPECT_EQ(line.substr(line.size() - 3), " ok") << line;
        } else {
            // Only the two known kinds of line are accepted. As standard error is joined in, a
            // warning from the script fails the test too.
            ADD_FAILURE() << line;
        }
    }
    EXPECT_GT(covered, 200) << r.out;
    // The exact count catches a script that leaves out cases yet exits with 0.
    EXPECT_EQ(cases, 12) << r.out;
}

// A compartment that cannot be read is told on standard error; with nothing else to dump the exit code
// says so. An insert that CvTagIo refuses (exiftool writes PNG packets read-only) is no success either.
TEST_F(CvProbe, UnreadableCompartmentsAndRefusedInsertsExitNonZero) {
    if (!HaveTools())
        GTEST_SKIP() << "exiftool or ImageMagick missing";
    Sh("convert -size 16x16 xc:white " + Path("a.jpg"));
    Sh("exiftool -q -overwrite_original -Artist=A " + Path("a.jpg"));
    // EXIF data whose first directory lies past its end.
    const std::uint8_t broken[] = {'I', 'I', 42, 0, 0, 0x10, 0, 0, 0, 0, 0, 0};
    const std::string a = (dir_ / "a.jpg").string();
    CvTagIoHandle *h = CvTagIoOpenByFilenameA(a.c_str(), "a", "rb+", 0);
    ASSERT_NE(h, nullptr);
    // The four bytes after the 42 and its zero are 0, 0x10, 0, 0; read low byte first they place
    // the directory at 4096, while the data is 12 bytes long.
    ASSERT_EQ(CvTagIoInsertExif(h, broken, sizeof broken), 1);
    ASSERT_EQ(CvTagIoClose(h, nullptr, 1, nullptr), 0u);
    RunResult r = Sh(Probe(Path("a.jpg")));
    EXPECT_EQ(r.status, 4) << r.out;
    EXPECT_NE(r.out.find("Could not read the EXIF of " + a + ", TIO error 80"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("<xml>"), std::string::npos) << r.out;

    // With another compartment readable, the dump is made and the EXIF is still told of.
    Sh("exiftool -q -overwrite_original -XMP-dc:Title=Kept " + Path("a.jpg"));
    r = Sh(Probe(Path("a.jpg")));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Could not read the EXIF"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Kept"), std::string::npos) << r.out;

    Sh("convert -size 16x16 xc:white " + Path("p.png"));
    Sh("exiftool -q -overwrite_original -XMP-dc:Title=Old " + Path("p.png"));
    ASSERT_EQ(Sh(Probe("-O " + Path("p.xml") + " " + Path("p.png"))).status, 0);
    // The XML offered is the probe's own dump of this same PNG, so the insert is tried with
    // content the probe itself produced.
    r = Sh(Probe("-i -I " + Path("p.xml") + " " + Path("p.png")));
    EXPECT_EQ(r.status, 5) << r.out;
    EXPECT_NE(r.out.find("Insert XML failed, TIOError x1b"), std::string::npos) << r.out;
    // A compartment the file does not hold is nothing to refuse.
    EXPECT_EQ(Sh(Probe("-r s " + Path("p.png"))).status, 0);
}
