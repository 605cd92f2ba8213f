// Episode dates and positions computed from an image's tags, the in-transit flag and kind bits, and the
// fields a reused image record starts with. Expected degrees were computed with Python.
#include "cvstore/catalogue_xml.h"
#include "cvstore/episodes.h"
#include "store_fixture.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using cvstore::Image;
using cvtest::ImageWith;
using cvtest::Tag;
using cvtest::TextValue;

// 2020-05-17 10:20:30, 2019-01-02 03:04:05 and 2018-06-07 UTC as date values.
constexpr uint64_t kCaptured = 1592389230, kDigitised = 1549076645, kModified = 1531008000;

// Packs a fraction as the tags hold it: the numerator in the upper 32 bits, the denominator less
// one in the lower. Rational(5445, 100) is 5445 << 32 | 99, and a denominator of 1 leaves the
// lower half zero. The cast to uint32_t keeps a negative numerator's 32 bits as they are.
uint64_t Rational(int32_t numerator, uint32_t denominator) {
    return uint64_t{static_cast<uint32_t>(numerator)} << 32 | (denominator - 1);
}

class ImageDatesTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Held by pointer so that the vocabularies are built after the base SetUp has run; a plain
        // member would be constructed before it.
        v = std::make_unique<cvtest::DateVocabularies>();
    }
    // The four slots of a coordinate: the first is not read, then degrees, minutes, seconds.
    std::vector<Tag> Coordinate(uint32_t keyword, uint32_t d, uint32_t m, uint32_t s100) const {
        // Seconds come in hundredths: 33, 51, 5445 stands for 33 + 51/60 + 54.45/3600 = 33.865125
        // degrees.
        return {{keyword, 0, 0},
                {keyword, 0, Rational(d, 1)},
                {keyword, 0, Rational(m, 1)},
                {keyword, 0, Rational(s100, 100)}};
    }
    std::unique_ptr<cvtest::DateVocabularies> v;
};

TEST_F(ImageDatesTest, TheBestDateWinsAndForcingRecomputes) {
    const uint32_t a = ImageWith("a.jpg", {{v->digitised, 0, kDigitised}, {v->mtime, 0, kModified}});
    // The last argument forces the computation. It also stores the result, which the accessor and
    // the unforced call below then read back, and puts the modification time in time_value.
    EXPECT_EQ(CvDbE_GetEpisodeDate(a, 0, 0, 0, 1), kDigitised);
    EXPECT_EQ(CvDbE_AccessEpisodeDate(a), kDigitised);
    EXPECT_EQ(Image(a).time_value, kModified);
    EXPECT_EQ(CvDbE_GetEpisodeDate(a, 0, 0, 0, 0), kDigitised);

    // A capture date added later is seen only by a forced call.
    ImageWith("a.jpg", {{v->original, 0, kCaptured}});
    EXPECT_EQ(CvDbE_GetEpisodeDate(a, static_cast<int32_t>(v->original), static_cast<int32_t>(v->digitised),
                                   static_cast<int32_t>(v->mtime), 0),
              kDigitised);
    // Naming a.jpg again reached the same image, so the capture date joined its earlier tags.
    // Until this forced call the stored date stood, even with the three keywords passed in.
    EXPECT_EQ(CvDbE_GetEpisodeDate(a, 0, 0, 0, 1), kCaptured);

    // An equivalent of DateTimeOriginal in another vocabulary gives the capture date too.
    const uint32_t other = cvtest::MakeNode("CreateDate", v->tiff, CV_NT_PARAM_NODE);
    // The two links close a ring, so each keyword leads to the other.
    cvtest::Rec(other)->equivalence_link = v->original;
    cvtest::Rec(v->original)->equivalence_link = other;
    const uint32_t b = ImageWith("b.jpg", {{v->mtime, 0, kModified}, {other, 0, kCaptured}});
    EXPECT_EQ(CvDbE_GetEpisodeDate(b, 0, 0, 0, 1), kCaptured);

    // An image with tags but no date among them gets CV_UNDATED, while the images without tags
    // below get 0.
    const uint32_t undated = ImageWith("c.jpg", {{v->latitude_ref, 0, TextValue("N")}});
    EXPECT_EQ(CvDbE_GetEpisodeDate(undated, 0, 0, 0, 1), CV_UNDATED);
    EXPECT_EQ(Image(undated).time_value, CV_UNDATED);

    const uint32_t bare = ImageWith("d.jpg", {});
    const uint32_t never_tagged = CvDbE_SpecifyImageFilenameA("/pics", "e.jpg", '/', 0);
    for (const uint32_t image : {bare, never_tagged}) {
        // A stale date is planted first, so the zero read afterwards must have been written by the
        // call.
        Image(image).episode_date = kModified;
        EXPECT_EQ(CvDbE_GetEpisodeDate(image, 0, 0, 0, 1), 0u);
        EXPECT_EQ(Image(image).episode_date, 0u);
    }
    EXPECT_EQ(CvDbE_GetEpisodeDate(cvstore::g_side.image_count + 5, 0, 0, 0, 1), 0u);
}

TEST_F(ImageDatesTest, PositionsComeFromFourSlotsPerCoordinateWithTheirHemispheres) {
    struct Case {
        const char *what;
        uint64_t latitude_ref, longitude_ref, altitude_ref;
        int latitude_slots;
        double latitude, longitude, altitude;
    } cases[] = {
        {"south and west, below sea level", TextValue("S"), TextValue("W"), 1, 4, -33.865125, -151.20841666666666,
         -123.4},
        {"empty references: north and east", 0, 0, 0, 4, 33.865125, 151.20841666666666, 123.4},
        {"north and east", TextValue("N"), TextValue("E"), 0, 4, 33.865125, 151.20841666666666, 123.4},
        {"three latitude slots: no position", TextValue("S"), TextValue("W"), 1, 3, 0.0, 0.0, 55.0},
    };
    int n = 0;
    for (const Case &c : cases) {
        // The capture date stands first: the position after it is still read.
        std::vector<Tag> tags = {{v->original, 0, kCaptured},
                                 {v->latitude_ref, 0, c.latitude_ref},
                                 {v->longitude_ref, 0, c.longitude_ref},
                                 {v->altitude_ref, 0, c.altitude_ref},
                                 {v->altitude, 0, Rational(1234, 10)}};
        std::vector<Tag> lat = Coordinate(v->latitude, 33, 51, 5445);
        // Cutting the list to three slots drops the seconds; the coordinate is then incomplete.
        lat.resize(static_cast<size_t>(c.latitude_slots));
        tags.insert(tags.end(), lat.begin(), lat.end());
        const std::vector<Tag> lon = Coordinate(v->longitude, 151, 12, 3030);
        tags.insert(tags.end(), lon.begin(), lon.end());
        const uint32_t image = ImageWith(("p" + std::to_string(n++) + ".jpg").c_str(), tags);
        // Altitude 55 is a marker. In the last case it survives although an altitude tag is
        // present, so an incomplete latitude leaves the whole stored position untouched. In the
        // other cases 1234/10 replaces it, negated when the reference is 1.
        cvstore::SetLocation(image, {0.0, 0.0, 55.0});

        EXPECT_EQ(CvDbE_GetEpisodeDate(image, 0, 0, 0, 1), kCaptured) << c.what;
        double latitude = -1, longitude = -1;
        CvDbE_AccessLocation(image, &latitude, &longitude);
        EXPECT_DOUBLE_EQ(latitude, c.latitude) << c.what;
        EXPECT_DOUBLE_EQ(longitude, c.longitude) << c.what;
        EXPECT_DOUBLE_EQ(cvstore::LocationOf(image).altitude, c.altitude) << c.what;
    }
}

// Uses no fixture, so the store is set up and torn down by hand and holds no date vocabularies.
// Unlike an untagged image, which has its stored date zeroed, the image here keeps the date it
// had.
TEST(ImageDatesWithoutVocabularies, GiveZeroAndChangeNothing) {
    CvDb_FreeAll(0, 1, 0);
    InitDataBase(0);
    const uint32_t a = CvDbE_SpecifyImageFilenameA("/pics", "a.jpg", '/', 0);
    Image(a).episode_date = kModified;
    EXPECT_EQ(CvDbE_GetEpisodeDate(a, 0, 0, 0, 1), 0u);
    EXPECT_EQ(Image(a).episode_date, kModified);
    CvDb_FreeAll(0, 1, 0);
}

TEST_F(ImageDatesTest, InTransitMarksCountAndKindBitsAreReplaced) {
    const uint32_t a = ImageWith("a.jpg", {});
    CvDb_SetIntransit(a);
    CvDb_SetIntransit(a);
    EXPECT_EQ(CvDb_GetIntransit(a) & CV_IMAGE_IN_TRANSIT, 1);
    // Two sets need two clears. The first clear returns 0 because a mark is left, the second
    // returns 1, and a further one must not take the count below zero.
    EXPECT_EQ(CvDb_ClearIntransit(a), 0);
    EXPECT_EQ(CvDb_GetIntransit(a) & CV_IMAGE_IN_TRANSIT, 1);
    EXPECT_EQ(CvDb_ClearIntransit(a), 1);
    EXPECT_EQ(CvDb_GetIntransit(a) & CV_IMAGE_IN_TRANSIT, 0);
    EXPECT_EQ(CvDb_ClearIntransit(a), 1) << "a clear without a set";
    EXPECT_EQ(Image(a).transit_count, 0);

    // The second argument sets bits, the third clears them. CvDb_SetMusic then replaces the kind
    // bits alone: 0x19e loses 0x9e, gains 0x20 and keeps 0x100, giving 0x120. Setting 0x4 and
    // clearing 0x100 leaves 0x24.
    EXPECT_EQ(CvDb_ModifyDynamicFlag(a, 0x9e | 0x100, 0), 0x19e);
    CvDb_SetMusic(a, 0x20);
    EXPECT_EQ(CvDb_GetIntransit(a), 0x120);
    EXPECT_EQ(CvDb_ModifyDynamicFlag(a, 0x4, 0x100), 0x24);
}

TEST_F(ImageDatesTest, FlagsAndAccessorsRefuseUnknownAndRemovedImages) {
    const uint32_t removed = ImageWith("gone.jpg", {{v->original, 0, kCaptured}});
    ASSERT_GT(CvDbE_RemoveImage(removed, nullptr), 0u);
    // Covers a freed record, the first number past the table and one far beyond it.
    for (const uint32_t image : {removed, cvstore::g_side.image_count, cvstore::g_side.image_count + 100}) {
        CvDb_SetIntransit(image);
        CvDb_SetMusic(image, 0x80);
        CvDbE_SetThumbstripDate(image, kCaptured);
        EXPECT_EQ(CvDb_ClearIntransit(image), 0) << image;
        EXPECT_EQ(CvDb_ModifyDynamicFlag(image, 0x10, 0), 0) << image;
        EXPECT_EQ(CvDb_GetIntransit(image), 0) << image;
        EXPECT_EQ(CvDbE_AccessThumbstripDate(image), 0u) << image;
        EXPECT_EQ(CvDbE_AccessEpisodeDate(image), 0u) << image;
        EXPECT_EQ(CvDbE_GetEpisodeId(image), 0u) << image;
        double latitude = 1, longitude = 1;
        CvDbE_AccessLocation(image, &latitude, &longitude);
        EXPECT_EQ(latitude + longitude, 0.0) << image;
    }
    // Reads the record directly, since the accessors answer zero for a removed image whatever its
    // fields hold.
    const ImageRecord &r = Image(removed);
    EXPECT_EQ(r.flags, 0u);
    EXPECT_EQ(r.transit_count, 0);
    EXPECT_EQ(r.thumbstrip_date, 0u);
}

TEST_F(ImageDatesTest, APictureMadeInARemovedOnesRecordInheritsNothing) {
    const uint32_t old = ImageWith("old.jpg", {{v->original, 0, kCaptured}});
    CvDbE_AckBackup(old, static_cast<uint32_t>(kCaptured), 0);
    Image(old).rating = 4.0;
    cvstore::SetLocation(old, {12.5, -3.25, 100.0});
    Image(old).image_id = 7;
    CvDbE_SetThumbstripDate(old, kCaptured);
    ASSERT_EQ(CvDbE_GetBackupDate(old), kCaptured);
    CvDbE_RemoveImage(old, nullptr);

    const uint32_t fresh = ImageWith("new.jpg", {});
    // Without the same record coming back, the zeros checked below would prove nothing about
    // leftovers.
    ASSERT_EQ(fresh, old) << "the record is taken from the free list";
    const ImageRecord &r = Image(fresh);
    EXPECT_EQ(CvDbE_GetBackupDate(fresh), 0u);
    EXPECT_EQ(r.rating, 0.0);
    EXPECT_EQ(cvstore::LocationOf(fresh).latitude, 0.0);
    EXPECT_EQ(cvstore::LocationOf(fresh).longitude, 0.0);
    EXPECT_EQ(cvstore::LocationOf(fresh).altitude, 0.0);
    EXPECT_EQ(CvDbE_GetEpisodeId(fresh), 0u);
    EXPECT_EQ(CvDbE_AccessThumbstripDate(fresh), 0u);
    EXPECT_STREQ(r.file_name, "new.jpg");
}

} // namespace
