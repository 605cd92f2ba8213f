// The cabinets are checked by gcab, an independent reader: it must list and extract what we packed.
#include "cvcab/cab.h"

#include <cvtest/support.h>

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

using cvcab::CabinetParams;
using cvcab::CabinetWriter;

// The fixed seed gives the same bytes on every run, so a failure can be repeated. Each byte is the
// low eight bits of one generator draw, which leaves no repetition for MSZIP to shrink.
std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto &c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

// Keeps the order of the lines and drops empty ones, so blank lines in a tool's output do not
// upset a comparison with a list of names.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// GoogleTest builds a new fixture for each test, so each starts with its own folder. Params() aims
// a cabinet at that folder, by default under the name both tests look for afterwards.
class CabWriterTest : public ::testing::Test {
protected:
    cvtest::TempDir dir{"cvcab"};
    CabinetParams Params(std::string name = "project.wp3") {
        CabinetParams p;
        p.folder = dir.path();
        p.name = std::move(name);
        return p;
    }
};

TEST_F(CabWriterTest, GcabListsAndExtractsEveryFileByteForByte) {
    ASSERT_TRUE(dir.ok());
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n" + std::string(5000, 'x');
    const std::vector<std::pair<std::string, std::string>> files = {
        {"0.jpg", RandomBytes(200000, 1)}, // incompressible and larger than one 32 KiB MSZIP block
        {"1.xyz", ""},                     // an empty entry
        {"2.png", RandomBytes(70000, 2)},
        {"3 Zoë.jpg", "non-ASCII name"},
        {"project.xml", xml},
    };
    // Sources and extracted files get separate subfolders, so the comparison at the end reads what
    // gcab wrote and not the originals.
    std::filesystem::create_directory(dir / "src");
    CabinetWriter writer;
    ASSERT_EQ(writer.Create(Params()), cvcab::CabOk);
    for (const auto &[name, data] : files) {
        ASSERT_TRUE(cvtest::WriteFile(dir / "src" / name, data));
        // The time and mode must be set before AddFile, and the mode only after the data is
        // written, since it takes away write permission. The seconds are even because cabinet
        // times count in steps of two seconds: 10 survives exactly, 11 would not.
        if (name == "1.xyz") {
            ASSERT_EQ(cvtest::Run({"touch", "-d", "2020-05-06 07:08:10", (dir / "src" / name).string()}).exitCode, 0);
            std::filesystem::permissions(dir / "src" / name, std::filesystem::perms::owner_read);
        }
        ASSERT_EQ(writer.AddFile(dir / "src" / name, name), cvcab::CabOk) << name;
    }
    ASSERT_EQ(writer.FlushCabinet(), cvcab::CabOk);

    const auto cab = (dir / "project.wp3").string();
    // The entry keeps its file's local modification time and its read-only and archive attributes.
    auto details = cvtest::Run({"gcab", "-l", cab});
    ASSERT_EQ(details.exitCode, 0);
    // 0x21 is read-only (0x01) plus archive (0x20); the 0 before the date is the size of the empty
    // entry.
    EXPECT_NE(details.out.find("1.xyz 0 2020-05-06 07:08:10 0x21"), std::string::npos) << details.out;
    auto listed = cvtest::Run({"gcab", "-t", cab});
    ASSERT_EQ(listed.exitCode, 0);
    std::vector<std::string> expected;
    for (const auto &f : files)
        expected.push_back(f.first);
    // Comparing whole vectors also checks that entries are listed in the order they were added,
    // with none extra.
    EXPECT_EQ(Lines(listed.out), expected);

    std::filesystem::create_directory(dir / "out");
    ASSERT_EQ(cvtest::Run({"gcab", "-x", "-C", (dir / "out").string(), cab}).exitCode, 0);
    for (const auto &[name, data] : files)
        EXPECT_EQ(cvtest::ReadFile(dir / "out" / name), data) << name;
    // MSZIP actually compressed the repetitive project file: the cabinet is smaller than the raw data.
    std::size_t raw = 0;
    for (const auto &f : files)
        raw += f.second.size();
    // Raw data is 200000 + 0 + 70000 + 14 + 5040 = 275054 bytes. The 270000 random bytes cannot
    // shrink, so the saving on the XML has to outweigh all headers and block overhead.
    EXPECT_LT(std::filesystem::file_size(cab), raw);
}

TEST_F(CabWriterTest, FailuresAreNonzeroAndLeaveNoCabinet) {
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(cvtest::WriteFile(dir / "a.jpg", RandomBytes(5000, 3)));
    const auto cab = dir / "project.wp3";

    CabinetWriter outOfOrder;
    EXPECT_EQ(outOfOrder.AddFile(dir / "a.jpg", "a.jpg"), cvcab::CabBadArgument);
    EXPECT_EQ(outOfOrder.FlushCabinet(), cvcab::CabBadArgument);

    // The last row counts as a duplicate only because a.jpg is added to the same writer before the
    // loop.
    struct Case {
        const char *what;
        std::filesystem::path source;
        std::string name;
        int expected;
    };
    const Case cases[] = {
        {"missing picture copy", dir / "gone.jpg", "gone.jpg", cvcab::CabSourceMissing},
        {"a folder is no file", dir.path(), "dir", cvcab::CabSourceMissing},
        {"empty name", dir / "a.jpg", "", cvcab::CabBadArgument},
        {"path in name", dir / "a.jpg", "../a.jpg", cvcab::CabBadArgument},
        {"backslash in name", dir / "a.jpg", "x\\a.jpg", cvcab::CabBadArgument},
        {"duplicate name", dir / "a.jpg", "a.jpg", cvcab::CabDuplicateName},
    };
    CabinetWriter writer;
    ASSERT_EQ(writer.Create(Params()), cvcab::CabOk);
    // The refused second Create must leave the first cabinet open, as the AddFile after it has to
    // succeed.
    EXPECT_EQ(writer.Create(Params()), cvcab::CabBadArgument);
    ASSERT_EQ(writer.AddFile(dir / "a.jpg", "a.jpg"), cvcab::CabOk);
    for (const auto &c : cases)
        EXPECT_EQ(writer.AddFile(c.source, c.name), c.expected) << c.what;

    CabinetWriter empty;
    ASSERT_EQ(empty.Create(Params()), cvcab::CabOk);
    EXPECT_EQ(empty.FlushCabinet(), cvcab::CabEmpty);
    // Covers the unflushed writer above as well, since both aim at this path.
    EXPECT_FALSE(std::filesystem::exists(cab));

    CabinetWriter noFolder;
    auto params = Params();
    params.folder = dir / "no" / "such" / "folder";
    // Create accepts a folder that does not exist; the failure appears only at the flush.
    ASSERT_EQ(noFolder.Create(params), cvcab::CabOk);
    ASSERT_EQ(noFolder.AddFile(dir / "a.jpg", "a.jpg"), cvcab::CabOk);
    EXPECT_EQ(noFolder.FlushCabinet(), cvcab::CabWriteFailed);

    // A cabinet that would exceed its maximum size leaves the earlier one at the target untouched.
    ASSERT_TRUE(cvtest::WriteFile(cab, "earlier"));
    CabinetWriter tooLarge;
    params = Params();
    // 5000 random bytes cannot be packed into 1000, so the limit is certain to be passed.
    params.maxCabinetSize = 1000;
    ASSERT_EQ(tooLarge.Create(params), cvcab::CabOk);
    ASSERT_EQ(tooLarge.AddFile(dir / "a.jpg", "a.jpg"), cvcab::CabOk);
    EXPECT_EQ(tooLarge.FlushCabinet(), cvcab::CabTooLarge);
    EXPECT_EQ(cvtest::ReadFile(cab), "earlier");
    // The two are a.jpg and project.wp3, so this count has to come before b.jpg is written.
    EXPECT_EQ(dir.Entries(), 2u) << "no temporary file left behind";

    // A source that vanishes between adding and flushing fails the flush.
    ASSERT_TRUE(cvtest::WriteFile(dir / "b.jpg", "b"));
    CabinetWriter vanished;
    // Needs a name of its own: project.wp3 exists by now, so its absence could not be checked.
    ASSERT_EQ(vanished.Create(Params("v.cab")), cvcab::CabOk);
    ASSERT_EQ(vanished.AddFile(dir / "b.jpg", "b.jpg"), cvcab::CabOk);
    std::filesystem::remove(dir / "b.jpg");
    EXPECT_EQ(vanished.FlushCabinet(), cvcab::CabWriteFailed);
    EXPECT_FALSE(std::filesystem::exists(dir / "v.cab"));
}

} // namespace
