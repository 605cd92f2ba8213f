// XMP identifiers and history: the catalogue's DocumentID of a file, history events with their own or the
// regression constant's instance IDs, and the fields of rotated and derived pictures as exiftool reads
// them back from JPEG copies written through CvTagIo.
#include "metadata/xmp_history.h"

#include "cvmarkup/compartments.h"
#include "cvmarkup/memory.h"
#include "cvstore/images.h"
#include "cvstore/metadata_packet.h"
#include "cvtagio/cvtagio.h"
#include "document/metadata_param.h"
#include "metadata/metadata_tree_ctrl.h"
#include "metadata/metadata_tree_rebuild.h"
#include "metadata_test_support.h"
#include "shell/corvane_app.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using metatest::Extract;
using metatest::Job;
using metatest::kStoredId;
using metatest::Texts;

// The job is wrapped as soon as it is made, so an assertion that ends a test early still leaves
// its cleanup to the Job object. Callers reach the raw pointer through get().
Job JobFor(const fs::path &file) {
    return Job(NewMetadataJob(file.u16string().c_str(), "test"));
}

// Both identifier slots of one call, freed at the end.
struct Ids {
    // Both slots start as null, so a test can tell a slot the call left alone from one it filled,
    // and the destructor has a defined value to work on.
    char *stored = nullptr;
    char *made = nullptr;
    // WriteXmpDocumentFields is expected to release the identifiers and null the stored slot, so
    // this frees what is left when a test makes no such call or stops before it.
    ~Ids() {
        CvMarkupFree(stored);
        CvMarkupFree(made);
    }
};

class XmpHistoryTest : public metatest::PictureCatalogueTest {
protected:
    // A 40 x 30 picture, with the DocumentID when one is given, entered into the catalogue.
    fs::path Picture(const char *name, const std::string &documentId) {
        // The steps run in a fixed order: make the picture, tag it, then parse it into the
        // catalogue. A DocumentID written after the parse would be in the file but not in what the
        // parse read.
        const fs::path file = dir_ / name;
        // Failures are recorded with EXPECT because the ASSERT macros return without a value and
        // do not compile in a function that returns a path.
        EXPECT_EQ(cvtest::Run({"convert", "-size", "40x30", "xc:gray", file.string()}).exitCode, 0);
        // An empty ID skips exiftool altogether, which gives the none.jpg case a picture to which
        // no DocumentID was written.
        if (!documentId.empty()) {
            EXPECT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-XMP-xmpMM:DocumentID=" + documentId,
                                   file.string()})
                          .exitCode,
                      0);
        }
        const std::u16string path = file.u16string();
        const std::uint32_t image = CvDbE_SpecifyImageFilenameU(path.c_str(), u'/', 0);
        EXPECT_EQ(ParseFileMetadataToDb(image, path.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
        return file;
    }
    // The picture's tree, built from its compartments.
    void BuildTree(CMetadataTreeCtrl &tree, const fs::path &file) {
        Texts texts;
        std::uint32_t present = 0;
        int32_t mp3 = 0;
        // The compartment texts come from the file on disk, so the tree shows the state of the
        // picture at this moment and not later changes to it.
        Extract(file, texts, present, mp3);
        CV_ERROR_STRUCT_T errors{};
        RebuildMetadataTree(nullptr, &tree, file.u16string().c_str(), texts.t.data(), u"en", "en", 0, 0, 0, nullptr,
                            nullptr, nullptr, nullptr, nullptr, file.c_str(), 0, 0, 0, &errors);
        CvDbu_FreeErrorList(&errors);
    }
    // The tree's XMP written into a copy of the picture (the copy given, else a fresh one) through CvTagIo,
    // read back by exiftool: tag name -> values joined by '|'.
    std::map<std::string, std::string> WriteAndRead(CMetadataTreeCtrl &tree, const fs::path &copy) {
        // There is one slot for each packet, all null at first. The XMP slot is the one written to
        // the copy, but the loop further down frees each slot that was filled.
        std::array<char *, CV_PACKET_SLOTS> packets{};
        CvDb_CreateXMLFromMetadata(nullptr, tree.GetRootItem(), &tree, packets.data(), 0, 0, 0, 0, 0, nullptr, "test",
                                   nullptr, 0xFF, 0, 0, "en", 0, 0);
        std::map<std::string, std::string> tags;
        // This pointer is borrowed from the packet array, so the array must not be freed until the
        // insert and the close are done.
        const char *xmp = packets[CV_COMPARTMENT_XMP];
        EXPECT_NE(xmp, nullptr);
        CvTagIoHandle *h = xmp ? CvTagIoOpenByFilenameW(copy.u16string().c_str(), u"a", u"rb+", 1) : nullptr;
        EXPECT_NE(CvTagIoInsertXmp(h, xmp), 0);
        std::uint32_t present = 0;
        // The handle is closed before exiftool starts, since a separate process can only read what
        // has reached the file.
        EXPECT_EQ(CvTagIoClose(h, nullptr, 1, &present), 0u);
        for (char *&text : packets)
            if (text)
                CvMarkup_xml_free(text);
        const cvtest::RunResult read = cvtest::Run(
            {"exiftool", "-s", "-s", "-sep", "|", "-XMP-xmpMM:HistoryAction", "-XMP-xmpMM:HistoryInstanceID",
             "-XMP-xmpMM:DocumentID", "-XMP-xmpMM:DerivedFromDocumentID", "-XMP-exif:ExifImageWidth", copy.string()});
        std::istringstream lines(read.out);
        // The split is at the first colon followed by a space. "DocumentID: xmp.did:01" gives the
        // key DocumentID and the value xmp.did:01, whose own colon has no space after it. A tag
        // that exiftool does not print gets no entry in the map.
        for (std::string line; std::getline(lines, line);)
            if (const std::size_t colon = line.find(": "); colon != std::string::npos)
                tags[line.substr(0, colon)] = line.substr(colon + 2);
        return tags;
    }
};

// The short ID is exactly 20 characters long, 8 for "xmp.did:" and 12 digits, so it sits on the
// limit and must be treated as if none were stored. The rows also vary whether the caller offers a
// slot for a new identifier.
TEST_F(XmpHistoryTest, StoredIdentifiersCountOnlyWhenLongerThanTwentyCharacters) {
    struct Case {
        const char *name;
        std::string stored;
        bool askNew;
        int r; // sign
        const char *keptStored;
        // Zero means that the slot for the new identifier must stay null, either because none was
        // offered or because nothing was put there.
        std::size_t newLength;
    };
    const Case cases[] = {
        {"short.jpg", "xmp.did:0123456789ab", true, -1, nullptr, 36},
        {"long.jpg", kStoredId, false, 1, kStoredId, 0},
        {"long2.jpg", kStoredId, true, 1, kStoredId, 36},
        {"none.jpg", "", false, -1, nullptr, 0},
    };
    for (const Case &c : cases) {
        const Job job = JobFor(Picture(c.name, c.stored));
        Ids ids;
        const int r = GetDocumentIds(job.get(), &ids.stored, c.askNew ? &ids.made : nullptr);
        // Only the sign is compared: positive for a usable stored ID, negative when there was
        // none. The subtraction turns 7 into 1 and -7 into -1, and the raw value goes into the
        // failure message.
        EXPECT_EQ((r > 0) - (r < 0), c.r) << c.name << " " << r;
        if (c.keptStored) {
            EXPECT_STREQ(ids.stored, c.keptStored) << c.name;
        } else if (!c.askNew) {
            // Without a slot for it, the new identifier takes the stored one's place.
            EXPECT_EQ(ids.stored ? std::strlen(ids.stored) : 0, 36u) << c.name;
        } else {
            EXPECT_EQ(ids.stored, nullptr) << c.name;
        }
        EXPECT_EQ(ids.made ? std::strlen(ids.made) : 0, c.newLength) << c.name;
    }
    // A file the catalogue does not know.
    const Job stranger = JobFor(dir_ / "stranger.jpg");
    // Zero is the third outcome, apart from both signs above: for an unknown file no identifier is
    // made up, even though the stored slot is offered.
    Ids ids;
    EXPECT_EQ(GetDocumentIds(stranger.get(), &ids.stored, nullptr), 0);
    EXPECT_EQ(ids.stored, nullptr);
}

// Two equal rotations are added to one tree, once with script mode off and once with it on. The
// first run must give two instance IDs, the second the same constant twice.
TEST_F(XmpHistoryTest, RotationsAddEventsWithTheirOwnInstanceIdsAndNoDimensions) {
    const fs::path source = Picture("source.jpg", kStoredId);
    struct Case {
        bool regression;
        std::size_t distinctIds;
    };
    for (const Case c : {Case{false, 2}, Case{true, 1}}) {
        CCorvaneApp app;
        // The flag is set before the tree is built and the events are added, as it decides which
        // kind of instance ID they get.
        app.m_bScriptMode = c.regression;
        CMetadataTreeCtrl tree;
        tree.m_treeSlot = 15;
        BuildTree(tree, source);
        const Job job = JobFor(source);
        Ids ids;
        const int r = GetDocumentIds(job.get(), &ids.stored, &ids.made);
        // The write below takes r along with the identifiers, so the test stops here unless the
        // source's stored ID was found.
        ASSERT_GT(r, 0);
        // A default XmpOperation describes no derived copy. That is why the DocumentID has to
        // survive and no pixel width may appear.
        WriteXmpDocumentFields(&tree, job.get(), r, ids.stored, ids.made, XmpOperation{}, nullptr, "en");
        // Both turns pass the same text, action and time, so the instance ID is what tells the two
        // events apart.
        for (int turn = 0; turn < 2; ++turn)
            ASSERT_NE(AddXmpHistoryEvent(&tree, u"rotated 90.000000 degrees clockwise", "rotated",
                                         "2026-12-15T10:00:00", nullptr, "en"),
                      nullptr);
        const fs::path copy = dir_ / (c.regression ? "rotated_regression.jpg" : "rotated.jpg");
        // Writing goes to a copy, which leaves the source as it was for the second case to build
        // its tree from.
        fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
        std::map<std::string, std::string> tags = WriteAndRead(tree, copy);
        EXPECT_EQ(tags["HistoryAction"], "rotated|rotated") << c.regression;
        // A set drops repeats: "a|b" ends with two entries and "a|a" with one, which is how the
        // two cases are told apart.
        std::set<std::string> instances;
        std::istringstream split(tags["HistoryInstanceID"]);
        for (std::string id; std::getline(split, id, '|');)
            instances.insert(id);
        EXPECT_EQ(instances.size(), c.distinctIds) << tags["HistoryInstanceID"];
        if (c.regression) {
            EXPECT_EQ(*instances.begin(), kRegressionIdentifier);
        }
        EXPECT_EQ(tags["DocumentID"], kStoredId) << "a rotation keeps the picture's identifier";
        // exif:PixelXDimension is ExifImageWidth to exiftool.
        EXPECT_EQ(tags.count("ExifImageWidth"), 0u) << tags["ExifImageWidth"];
    }
}

// The tree is read from the source but written into the resized copy. The copy must therefore end
// up with the new identifier as its own and the source's as the one it derives from.
TEST_F(XmpHistoryTest, DerivedCopyGetsANewIdentifierLinkedToItsSource) {
    const fs::path source = Picture("big.jpg", kStoredId);
    const fs::path copy = dir_ / "small.jpg";
    ASSERT_EQ(cvtest::Run({"convert", source.string(), "-resize", "20x15", copy.string()}).exitCode, 0);
    CMetadataTreeCtrl tree;
    tree.m_treeSlot = 16;
    BuildTree(tree, source);
    const Job job = JobFor(source);
    Ids ids;
    const int r = GetDocumentIds(job.get(), &ids.stored, &ids.made);
    ASSERT_GT(r, 0);
    XmpOperation derived;
    // With this flag set, the sizes describe a change from 40 x 30 to 20 x 15. The test expects it
    // to come back as the action "resized" and a pixel width of 20.
    derived.derived = true;
    derived.sourceWidth = 40;
    derived.sourceHeight = 30;
    derived.copyWidth = 20;
    derived.copyHeight = 15;
    derived.date = "2026-12-15T10:00:00";
    WriteXmpDocumentFields(&tree, job.get(), r, ids.stored, ids.made, derived, nullptr, "en");
    // The call takes over the identifiers and nulls the slot, so the destructor of Ids does not
    // free the same text twice.
    EXPECT_EQ(ids.stored, nullptr) << "the identifiers are released";
    std::map<std::string, std::string> tags = WriteAndRead(tree, copy);
    EXPECT_EQ(tags["HistoryAction"], "resized");
    EXPECT_EQ(tags["DocumentID"].size(), 36u) << tags["DocumentID"];
    // The length check alone could pass with an old ID of the same size, so the value is compared
    // with the source's as well.
    EXPECT_NE(tags["DocumentID"], kStoredId);
    EXPECT_EQ(tags["DerivedFromDocumentID"], kStoredId);
    EXPECT_EQ(tags["ExifImageWidth"], "20");
}

} // namespace
