// Writes the packets of 1,000 tagged pictures, 30 tags each (keywords of a three-level vocabulary, a
// rating, an exposure time and captions), every compartment with the keyword bags, the rating mirrors and
// the escaped backup of the own compartment. Each picture's metadata tree is filled from its stored tags
// first (timed apart); prints pictures per second for the packets alone.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/tree_ctrl.h"
#include "cvstore/cvstore.h"
#include "tables/image_state.h"
#include "tables/store_state.h"
#include "vocab/vocabulary_writer.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kPictures = 1000;
constexpr int kTagsPerPicture = 30;

using Clock = std::chrono::steady_clock;

// Takes a duration instead of two time points because the times of the single pictures are summed
// before they are printed.
double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Passing 0 as root makes the new keyword its own root and its own parent. Otherwise root must be
// the number of an existing root, which is recorded next to the direct parent: a leaf has its
// topic as parent but the vocabulary as root.
std::uint32_t MakeNode(const char *name, std::uint32_t parent, std::uint8_t type, std::uint32_t root,
                       std::uint8_t compartment = 0) {
    const std::uint32_t k = CvDb_FindOrCreateKeyword(name, CV_CREATE_PLAIN, parent, nullptr, 0, 0, 0);
    auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "bnch"));
    r->keyword = k;
    r->node_type = type;
    r->compartment = compartment;
    r->root = root == 0 ? k : root;
    if (root == 0)
        cvstore::g_kw.parents[k] = k;
    cvstore::g_kw.support[k] = r;
    return k;
}

std::uint32_t MakeRoot(const char *name, const char *uri, std::uint8_t compartment = 0) {
    const std::uint32_t root = MakeNode(name, 0, CV_NT_ROOT, 0, compartment);
    // The guard is held from the search for the slot until the binding is complete, since the slot
    // pointer found first is what the URI is then added through. The binding goes both ways: from
    // URI number to root keyword, and from the root's record to the number.
    cvstore::StoreGuard lock(cvstore::StoreMutex());
    std::uint32_t *slot = CvDb_FindUriSlot(uri, 0);
    const std::uint32_t number = CvDb_AddUri(uri, slot);
    cvstore::g_uris.roots[number] = root;
    cvstore::g_kw.support[root]->uri_number = number;
    return root;
}

// Makes a keyword directly under its root, which therefore serves as both parent and root, and
// then completes the record that MakeNode registered.
std::uint32_t MakeParam(const char *name, std::uint32_t root, std::uint8_t compartment, std::uint8_t param_type,
                        std::uint8_t data_type) {
    const std::uint32_t k = MakeNode(name, root, CV_NT_BUTTON, root, compartment);
    perTreenode *r = cvstore::g_kw.support[k];
    r->param_type = param_type;
    r->data_type = data_type;
    r->bag_type = 1;
    return k;
}

// Allocates one byte more than the text; the copy leaves that byte alone, so the terminator comes
// from the zeroed allocation. The pointer is returned as an integer because a tag's value is 64
// bits wide.
std::uint64_t Text(const std::string &text) {
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(text.size() + 1), 1, "bnch"));
    std::memcpy(copy, text.data(), text.size());
    return reinterpret_cast<std::uintptr_t>(copy);
}

} // namespace

int main() {
    InitDataBase(0);
    MakeRoot("cv", CvVocabularyUri());
    const std::uint32_t tags = MakeRoot("tags", "http://ns.example.org/tags/1.0/");
    std::vector<std::uint32_t> tops, leaves;
    // Ten topics of 20 leaves give 200 leaves, stored topic by topic: Topic3_7 is at index 67.
    for (int t = 0; t < 10; ++t) {
        const std::string top = "Topic" + std::to_string(t);
        tops.push_back(MakeNode(top.c_str(), tags, CV_NT_TAB, tags));
        for (int l = 0; l < 20; ++l)
            leaves.push_back(MakeNode((top + "_" + std::to_string(l)).c_str(), tops.back(), CV_NT_BUTTON, tags));
    }
    const std::uint32_t caption = MakeParam("Caption", tags, 0, CV_PT_TEXT, 2);
    const std::uint32_t rating = MakeParam(
        "Main_Rating", MakeRoot("Ratings", CV_VOCABULARY_BASE "/c/v/in/cvinc/Ratings_01_001.cvtv"), 0, CV_PT_FLOAT, 12);
    const std::uint32_t exif = MakeRoot("exif", CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv", 2);
    const std::uint32_t exposure = MakeParam("ExposureTime", exif, 2, CV_PT_RATIONAL, 5);
    cvstore::g_kw.support[exposure]->code = 33434;
    const std::uint32_t tiff = MakeRoot("tiff", CV_VOCABULARY_BASE "/c/v/in/cvinc/tiff_01_001.cvtv", 2);
    MakeParam("MicrosoftKeywords", tiff, 2, CV_PT_TEXT, 14);
    MakeParam("Idx4747", tiff, 2, CV_PT_TEXT, 14);
    // From here on the keywords are only added to the vocabulary; no picture is tagged with them.
    // The two named Rating are separate because each is created under its own root.
    MakeParam("Rating", MakeRoot("xmp", "http://ns.adobe.com/xap/1.0/", 3), 3, CV_PT_S_INTEGER, 4);
    const std::uint32_t ms = MakeRoot("MicrosoftPhoto", "http://ns.microsoft.com/photo/1.0/", 3);
    MakeParam("Rating", ms, 3, CV_PT_S_INTEGER, 4);
    MakeParam("LastKeywordXMP", ms, 3, CV_PT_TEXT, 2);
    MakeParam("Urgency", MakeRoot("photoshop", "http://ns.adobe.com/photoshop/1.0/", 3), 3, CV_PT_S_INTEGER, 4);
    MakeParam("subject", MakeRoot("dc", "http://purl.org/dc/elements/1.1/", 3), 3, CV_PT_TEXT, 2);
    const std::uint32_t iptc = MakeRoot("Iptc4xmpCore", "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/", 3);
    MakeParam("Keywords", iptc, 3, CV_PT_TEXT, 2);
    MakeNode("Keywords_Found", iptc, CV_NT_BUTTONTAB, iptc, 3);

    // 30 tags a picture: 24 keywords (with their tabs), a rating, an exposure time and captions.
    std::vector<std::uint32_t> images;
    for (int p = 0; p < kPictures; ++p) {
        CV_TAGS_T list{};
        CvMarkup_AugmentTags(&list, 0, 0, 0, 0);
        std::uint32_t count = 0;
        for (int i = 0; i < 12; ++i) {
            // Steps of 13 through 200 leaves share no factor with 200, so the twelve leaves of a
            // picture are all different. Picture 30 starts at index 10 (Topic0_10) and ends at 353
            // % 200 = 153 (Topic7_13).
            const std::uint32_t leaf = leaves[static_cast<std::size_t>((p * 7 + i * 13) % leaves.size())];
            CvMarkup_AugmentTags(&list, cvstore::g_kw.parents[leaf], 0, 0, 0);
            // The third argument is 1 for the first leaf, 3 for the second and 23 for the last:
            // the place of the leaf's own tab in the order of the calls, with the opening zero
            // entry as place 0. Adding the tab first and counting both entries keeps this true,
            // and count ends at 24.
            CvMarkup_AugmentTags(&list, leaf, ++count, 0, 0);
            ++count;
        }
        double stars = 10 + p % 90;
        std::uint64_t bits = 0;
        // Copies the bit pattern of the double; a plain conversion to an integer would store the
        // number 10 instead of the bits of 10.0. The values run from 10 to 99.
        std::memcpy(&bits, &stars, sizeof bits);
        CvMarkup_AugmentTags(&list, rating, 0, bits, 0);
        // Packs 1 into the upper 32 bits and 59 into the lower. The 1 is widened before the shift
        // because a 32-bit value cannot be shifted by 32.
        CvMarkup_AugmentTags(&list, exposure, 0, (std::uint64_t{1} << 32) | 59, 0);
        // With 24 keywords, the rating and the exposure time in place, c runs from 26 to 29 and
        // adds four captions. Their ampersand is a character that XML text must escape.
        for (int c = count + 2; c < kTagsPerPicture; ++c)
            CvMarkup_AugmentTags(&list, caption, 0, Text("Caption " + std::to_string(c) + " of picture & co"), 0);
        const std::string name = "p" + std::to_string(p) + ".jpg";
        const std::uint32_t image = CvDbE_SpecifyImageFilenameA("/bench", name.c_str(), '/', 0);
        CvDbE_MoveImage(image, 0, &list);
        CvMarkup_ReleaseTags(&list);
        images.push_back(image);
    }

    const std::uint32_t options =
        0x1 | 0x80 | 0x200 | 0x400 | 0x1000 | 0x2000 | 0x10000 | 0x400000 | 0x800000 | 0x1000000 | 0x10000000;
    Clock::duration filling{}, writing{};
    std::size_t bytes = 0;
    for (const std::uint32_t image : images) {
        // Each picture gets a fresh tree, created before the first clock reading and destroyed
        // after the last, so neither step is timed.
        auto tree = std::make_unique<CTreeCtrl>();
        std::int32_t counter = 0;
        const auto t0 = Clock::now();
        CvDb_MetaDataFromDB(tree.get(), nullptr, image, 1, &counter, 0, "en");
        const auto t1 = Clock::now();
        // All slots start as null, which lets the loop below skip those that received no packet.
        char *slots[CV_PACKET_SLOTS] = {};
        CvDb_CreateXMLFromMetadata(nullptr, nullptr, tree.get(), slots, 0, 0, 0, options, 0, nullptr, "bnch", nullptr,
                                   0xff, 0, 0, "en", 0, 0);
        // Read before the packets are measured and freed, keeping that work out of the writing
        // time.
        const auto t2 = Clock::now();
        filling += t1 - t0;
        writing += t2 - t1;
        for (char *&slot : slots)
            if (slot) {
                bytes += std::strlen(slot);
                CvMarkup_xml_free(slot);
            }
    }
    std::printf("filled %d metadata trees (%d tags each) in %.3f s\n", kPictures, kTagsPerPicture, Seconds(filling));
    std::printf("wrote the packets of %d pictures (%zu bytes) in %.3f s: %.0f pictures/s\n", kPictures, bytes,
                Seconds(writing), kPictures / Seconds(writing));
    CvDb_FreeAll(0, 1, 0);
    return 0;
}
