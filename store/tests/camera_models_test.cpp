// The camera models of the catalogue's pictures, and the values the images carry for one parameter.
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/camera_models.h"
#include "cvstore/param_values.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cvtest::Tag;
using cvtest::TextValue;

// The vocabularies the model lister looks in, bound to their current URIs as loading them does.
class CameraModelsTest : public cvtest::StoreTest {
protected:
    // Make and Model belong to the Exif root, while Orientation hangs on a separate root for the
    // XMP namespace of the same vocabulary. Each maker's serial number has its own root too, which
    // lets the lister tell whose serial a picture carries.
    void SetUp() override {
        StoreTest::SetUp();
        const uint32_t tiff = cvtest::MakeRoot("tiff", CV_VOCABULARY_BASE "/c/v/in/cvinc/tiff_01_001.cvtv");
        const uint32_t exif = cvtest::MakeRoot("exif", CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv");
        const uint32_t stat = cvtest::MakeRoot("stat", CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
        const uint32_t nikon = cvtest::MakeRoot("nikon", CV_VOCABULARY_BASE "/c/v/in/cvinc/nikon_01_001.cvtvm");
        const uint32_t canon = cvtest::MakeRoot("canon", CV_VOCABULARY_BASE "/c/v/in/cvinc/canon_01_001.cvtvm");
        const uint32_t xmp_tiff = cvtest::MakeRoot("xmptiff", "http://ns.adobe.com/tiff/1.0/");
        const uint32_t events = cvtest::MakeRoot("stEvt", "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#");
        make_ = Text("Make", tiff, CV_COMPARTMENT_EXIF);
        model_ = Text("Model", tiff, CV_COMPARTMENT_EXIF);
        nikon_serial_ = Text("SerialNumber", nikon, CV_COMPARTMENT_EXIF);
        canon_serial_ = Text("InternalSerialNumber", canon, CV_COMPARTMENT_EXIF);
        latitude_ = cvtest::MakeNode("GPSLatitude", exif, CV_NT_PARAM_NODE, UINT32_MAX, CV_COMPARTMENT_EXIF);
        orientation_ = cvtest::MakeNode("Orientation", xmp_tiff, CV_NT_PARAM_NODE, UINT32_MAX, CV_COMPARTMENT_XMP);
        has_cvmd_ = cvtest::MakeNode("hasCVMD", stat, CV_NT_PARAM_NODE, UINT32_MAX, CV_COMPARTMENT_STAT);
        action_ = cvtest::MakeNode("action", events, CV_NT_PARAM_NODE, UINT32_MAX, CV_COMPARTMENT_XMP);
        // A child of `action_` that serves as its value: a picture tagged with `action_` stores
        // this keyword's number in the slot.
        restamped_ = cvtest::MakeNode("restamped", action_, 3, UINT32_MAX, CV_COMPARTMENT_XMP);
    }
    // The list's keys are addresses of entry blocks that the lister allocated. They are freed one
    // by one here, while the list still holds them.
    void TearDown() override {
        for (int32_t i = 0; i < models_.count; ++i) {
            void *entry = reinterpret_cast<void *>(models_.keys[i]);
            CvMarkup_Free(&entry);
        }
        StoreTest::TearDown();
    }
    // Marked as text after creation, so that a slot's value is taken as the address of a text
    // block rather than as a number.
    static uint32_t Text(const char *name, uint32_t root, uint8_t compartment) {
        const uint32_t k = cvtest::MakeNode(name, root, CV_NT_PARAM_NODE, UINT32_MAX, compartment);
        cvtest::Rec(k)->param_type = CV_PT_TEXT;
        return k;
    }
    // Call this anew for each picture. Pictures own their text blocks, so one value shared by two
    // of them would be freed twice.
    Tag Make(const char *text) const { return {make_, 0, TextValue(text)}; }
    Tag Model(const char *text) const { return {model_, 0, TextValue(text)}; }
    const CV_MODEL_ENTRY_T &Entry(int32_t i) const {
        return *reinterpret_cast<const CV_MODEL_ENTRY_T *>(models_.keys[i]);
    }
    // Flattens each entry to make|model|serial|pictures, for example "Canon|EOS|A1|3". An entry
    // without a serial shows two bars in a row.
    std::vector<std::string> Entries() const {
        std::vector<std::string> out;
        for (int32_t i = 0; i < models_.count; ++i)
            out.push_back(std::string(Entry(i).make) + "|" + Entry(i).model + "|" + Entry(i).serial + "|" +
                          std::to_string(Entry(i).pictures));
        return out;
    }
    // The lister writes into each image the position of its entry in `models_`, so the index is
    // valid only together with that list.
    static int32_t IndexOf(uint32_t image) { return cvstore::Image(image).model_index; }

    uint32_t make_ = 0, model_ = 0, nikon_serial_ = 0, canon_serial_ = 0, latitude_ = 0, orientation_ = 0,
             has_cvmd_ = 0, action_ = 0, restamped_ = 0;
    cvtest::List models_;
};

TEST_F(CameraModelsTest, EntriesByMakeModelAndSerial) {
    // The Nikon serial stands before the make that names its keyword.
    const uint32_t nikon =
        cvtest::ImageWith("n.jpg", {{nikon_serial_, 0, TextValue("S1")}, Make("NIKON"), Model("D90")});
    // Comes before the Canon pictures without a usable serial, because those join the first entry
    // that matches in make and model.
    const uint32_t canon_a =
        cvtest::ImageWith("a.jpg", {Make("Canon"), Model("EOS"), {canon_serial_, 0, TextValue("A1")}});
    const uint32_t canon = cvtest::ImageWith("c.jpg", {Make("Canon"), Model("EOS")});
    const uint32_t canon_b =
        cvtest::ImageWith("b.jpg", {Make("Canon"), Model("EOS"), {canon_serial_, 0, TextValue("B2")}});
    // A serial of another maker's note is not this make's serial.
    const uint32_t canon_n =
        cvtest::ImageWith("x.jpg", {Make("Canon"), Model("EOS"), {nikon_serial_, 0, TextValue("N9")}});
    // A model without a make is not enough for an entry of its own; this picture falls under entry
    // 0 together with the bare one.
    const uint32_t model_only = cvtest::ImageWith("m.jpg", {Model("X")});
    const uint32_t bare = cvtest::ImageWith("e.jpg", {});
    CvDbE_GetModelsList(0, 0, 0, &models_, nullptr);
    // Entry 0 is the placeholder for pictures without a make; the others follow in the order their
    // first picture was met. A1 counts three: its own picture, the one with no serial and the one
    // with the Nikon serial. B2 differs in serial and so stands alone.
    EXPECT_EQ(Entries(),
              (std::vector<std::string>{"---|---||2", "NIKON|D90|S1|1", "Canon|EOS|A1|3", "Canon|EOS|B2|1"}));
    std::vector<int32_t> indexes;
    // Same order as the expected indexes below: the three pictures that share A1 all get 2, and
    // the last two get 0.
    for (const uint32_t image : {nikon, canon_a, canon, canon_b, canon_n, model_only, bare})
        indexes.push_back(IndexOf(image));
    EXPECT_EQ(indexes, (std::vector<int32_t>{1, 2, 2, 3, 2, 0, 0}));

    // A second run adds to the same entries.
    CvDbE_GetModelsList(0, 0, 0, &models_, nullptr);
    // Every count has doubled and no entry was added. A caller that wants the counts of one run
    // must therefore start with an empty list.
    EXPECT_EQ(Entries(),
              (std::vector<std::string>{"---|---||4", "NIKON|D90|S1|2", "Canon|EOS|A1|6", "Canon|EOS|B2|2"}));
}

TEST_F(CameraModelsTest, CountersAndLongModelTexts) {
    // 80 bytes whose 63-byte cut would split a character: stored as the 62 bytes before it.
    std::string model(62, 'a');
    // 62 letters and nine two-byte characters make 80 bytes. Byte 63 is the first half of a
    // character, so a plain cut there would leave broken UTF-8.
    for (int i = 0; i < 9; ++i)
        model += "\xc3\xa9";
    ASSERT_EQ(model.size(), 80u);
    // The two pictures share make and model but differ in what they carry, so each counter below
    // must come out as 1 although the entry has 2 pictures. Orientation 6 counts as rotated, the 1
    // of the second picture does not.
    const uint32_t first = cvtest::ImageWith(
        "1.jpg",
        {Make("SONY"), Model(model.c_str()), {orientation_, 0, 6}, {has_cvmd_, 0, 1}, {action_, 0, restamped_}});
    const uint32_t second =
        cvtest::ImageWith("2.jpg", {Make("SONY"), Model(model.c_str()), {orientation_, 0, 1}, {latitude_, 0, 7}});
    CvDbE_GetModelsList(0, 0, 0, &models_, nullptr);
    // The placeholder and one SONY entry. The second picture's 80-byte model has to match the 62
    // bytes already stored; comparing the uncut text would make a third entry.
    ASSERT_EQ(models_.count, 2);
    const CV_MODEL_ENTRY_T &e = Entry(1);
    EXPECT_EQ(std::string(e.model), std::string(62, 'a'));
    EXPECT_EQ(e.pictures, 2);
    EXPECT_EQ(e.rotated, 1);
    EXPECT_EQ(e.with_cvmd, 1);
    EXPECT_EQ(e.restamped, 1);
    EXPECT_EQ(e.with_gps, 1);
    EXPECT_EQ(IndexOf(first), 1);
    EXPECT_EQ(IndexOf(second), 1);
}

// Placed pictures and pictures outside the track's time are left out and get no entry.
TEST_F(CameraModelsTest, PlacedPicturesAndTheTimeWindow) {
    // Dated inside the window like the last picture, so only its latitude together with
    // CV_GPX_SKIP_PLACED can keep it out.
    const uint32_t placed = cvtest::ImageWith("p.jpg", {Make("SONY"), Model("A7"), {latitude_, 0, 7}});
    const uint32_t early = cvtest::ImageWith("e.jpg", {Make("SONY"), Model("A7")});
    const uint32_t inside = cvtest::ImageWith("i.jpg", {Make("SONY"), Model("A7")});
    cvstore::Image(placed).episode_date = 5000;
    cvstore::Image(early).episode_date = 1000;
    cvstore::Image(inside).episode_date = 5000;
    CV_GPX_INFO_STRUCT_T info{};
    info.start_time = 4000;
    info.end_time = 6000;
    info.flags = CV_GPX_SKIP_PLACED;
    CvDbE_GetModelsList(0, 0, 0, &models_, &info);
    // The placeholder is there even with no pictures. The two pictures left out are counted
    // nowhere, neither in it nor under SONY.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"---|---||0", "SONY|A7||1"}));
    // A picture left out has index 0, the same as one without a make, so the index alone does not
    // tell the two apart.
    EXPECT_EQ(IndexOf(placed), 0);
    EXPECT_EQ(IndexOf(early), 0);
    EXPECT_EQ(IndexOf(inside), 1);
}

} // namespace
