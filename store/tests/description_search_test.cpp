// The search in namespace description files: mirror nodes, the description filter and its test bits, the
// counts of files and of records that point into non-tag nodes, updatable descriptions, the relevant
// descriptions of modules and the way back from a description to its node.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/description_search.h"
#include "cvstore/images.h"
#include "cvstore/keyword_paths.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_values.h"
#include "cvstore/search_context.h"
#include "graph/graph_internal.h"
#include "store_fixture.h"
#include "tables/image_state.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using cvtest::MakeNode;

// One tag for a description record. The value is an integer that holds either a plain number or
// the address of a text block made by Text.
struct Tag {
    uint32_t keyword;
    uint64_t value;
};

// The block has one byte more than the text and comes zeroed, so copying just the characters
// leaves a terminated string.
char *TaggedCopy(const std::string &text) {
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(text.size() + 1), 1, "test"));
    std::memcpy(copy, text.data(), text.size());
    return copy;
}

// Packs the address of a fresh text block into a tag value. The tests hand it on with the tag and
// do not free it themselves.
uint64_t Text(const std::string &text) {
    return reinterpret_cast<uintptr_t>(TaggedCopy(text));
}

// Version numbers are padded: name and major version read travel_01 and the minor version
// _001.cvtv. The module test further down cuts and replaces exactly these pieces, so it depends on
// this form.
std::string UriOf(const char *name, int major, int minor) {
    char out[512] = {};
    EXPECT_EQ(CvMarkup_MakeUri(CV_BUILTIN_PREFIX, name, major, minor, out, sizeof out, 0), 0);
    return out;
}

// Gives the keyword of the namespace's root node. The fixture checks the result against 0 before
// building anything below it.
uint32_t Root(const std::string &uri) {
    return CvDbs_FindUniverseRootForNamespace(0, nullptr, uri.c_str(), 0, 0, CV_NS_VOCABULARY, 0, 0, nullptr, nullptr,
                                              nullptr);
}

using cvtest::Rec;

// The path is a block of its own for each call and is freed here after copying. A missing path
// gives an empty string instead of a null that std::string could not take.
std::string PathOf(uint32_t k) {
    char *path = CvDb_CreatePath(Rec(k), "test", 0);
    std::string text = path ? path : "";
    CvMarkup_Free(reinterpret_cast<void **>(&path));
    return text;
}

// Keeps list order and pairs each key with its value, so one comparison covers which records were
// found, in what order and with which state bits.
std::vector<std::pair<uintptr_t, uintptr_t>> Entries(const CV_KWLIST_STRUCT_T &list) {
    std::vector<std::pair<uintptr_t, uintptr_t>> entries;
    for (int32_t i = 0; i < list.count; ++i)
        entries.emplace_back(list.keys[i], list.values[i]);
    return entries;
}

using cvtest::List;

using cvtest::Languages;

// A travel vocabulary, its mirror in the mirror vocabulary and the description vocabulary:
//   travel root > Places (tab) > Europe (button) > Info (parameter), Places > Notes (parameter)
//   mirror root > Places (tab) > Europe (button)
class DescriptionSearch : public cvtest::StoreTest {
protected:
    void SetUp() override {
        cvtest::StoreTest::SetUp();
        travel_uri = UriOf("travel", 1, 1);
        travel = Root(travel_uri);
        ASSERT_NE(travel, 0u);
        places = MakeNode("Places", travel, CV_NT_TAB);
        europe = MakeNode("Europe", places, CV_NT_BUTTON);
        info = MakeNode("Info", europe, CV_NT_PARAM_NODE);
        notes = MakeNode("Notes", places, CV_NT_PARAM_NODE);

        // The mirror repeats the names Places and Europe but has no counterpart for the parameters
        // Info and Notes, which lets the tests check that those are passed over.
        mirror_root = Root(CV_VOCABULARY_BASE "/c/v/in/cvinc/cvsi_01_001.cvtv");
        ASSERT_NE(mirror_root, 0u);
        m_places = MakeNode("Places", mirror_root, CV_NT_TAB);
        m_europe = MakeNode("Europe", m_places, CV_NT_BUTTON);

        const uint32_t described = Root(CV_VOCABULARY_BASE "/c/v/in/cvinc/cvsid_01_001.cvtv");
        ASSERT_NE(described, 0u);
        particulars = MakeNode("particulars", described, CV_NT_TAB);
        // Each pair ties a parameter's name to the member that receives its keyword, so one loop
        // creates the five description parameters and stores their numbers.
        for (auto [name, keyword] : {std::pair{"namespace_uri", &uri_kw}, std::pair{"lang_published", &lang_kw},
                                     std::pair{"module_root", &module_root_kw}, std::pair{"module", &module_kw},
                                     std::pair{"license", &license_kw}}) {
            *keyword = MakeNode(name, particulars, CV_NT_PARAM_NODE);
            // Declared as text, because the tests put addresses of text blocks into these slots.
            Rec(*keyword)->param_type = CV_PT_TEXT;
        }
    }

    // Makes one description record: an image with its own file name that is tagged with a mirror
    // node and then with the given parameters. File names run through the letters,
    // /descriptions/da.cvsi, then db.cvsi, so that two calls never end up on the same image within
    // a test.
    uint32_t Describe(uint32_t mirror, const std::vector<Tag> &tags) {
        const std::u16string path = u"/descriptions/d" + std::u16string(1, char16_t(u'a' + next_file++)) + u".cvsi";
        const uint32_t image = CvDbE_SpecifyImageFilenameU(path.c_str(), u'/', 0);
        CV_TAGS_T list{};
        // Slot 0 is a filler; the mirror node follows in slot 1 and the parameters from slot 2 on.
        // Parent slot 0 leaves each of them at the top level.
        CvMarkup_AugmentTags(&list, 0, 0, 0, 0);
        CvMarkup_AugmentTags(&list, mirror, 0, 0, 0);
        for (const Tag &t : tags)
            CvMarkup_AugmentTags(&list, t.keyword, 0, t.value, 0);
        EXPECT_EQ(CvDbE_MoveImage(image, 0, &list), 0);
        CvMarkup_ReleaseTags(&list);
        return image;
    }

    // Runs the filter over the records of one mirror node, with the travel URI as the namespace
    // looked for. The parameter node is the one in the travel vocabulary that module roots are
    // compared with, not its mirror.
    std::vector<std::pair<uintptr_t, uintptr_t>> Filter(uint32_t mirror, uint32_t flags, uint32_t node,
                                                        CV_KWLIST_STRUCT_T *languages = nullptr,
                                                        CV_KWLIST_STRUCT_T *counters = nullptr) {
        List result;
        CvDbE_FilterCvsiList(&result, Rec(mirror), travel_uri.c_str(), languages, flags, uri_kw, module_root_kw,
                             lang_kw, node, nullptr, counters);
        return Entries(result);
    }

    // Starts again at 0 for each test, since GoogleTest builds a new fixture object every time.
    int next_file = 0;
    std::string travel_uri;
    uint32_t travel = 0, places = 0, europe = 0, info = 0, notes = 0;
    uint32_t mirror_root = 0, m_places = 0, m_europe = 0;
    uint32_t particulars = 0, uri_kw = 0, lang_kw = 0, module_root_kw = 0, module_kw = 0, license_kw = 0;
};

TEST_F(DescriptionSearch, MirrorNodeFollowsTheTagPath) {
    const uint32_t asia = MakeNode("Asia", places, CV_NT_BUTTON);
    const uint32_t loose = MakeNode("Loose", travel, CV_NT_PARAM_NODE);
    struct Case {
        uint32_t keyword;
        uint32_t mirror;
    } cases[] = {
        {europe, m_europe},    // tab and button
        {info, m_europe},      // a parameter node below a button is passed over
        {notes, m_places},     //
        {asia, 0},             // no mirror of that name
        {loose, mirror_root},  // no tag node on the way up
        {travel, mirror_root}, // the namespace root itself
    };
    // The outcomes differ in what is missing: a non-tag node falls back to the tag node above it,
    // but a tag node without a namesake gives 0 and not the mirror of its parent.
    for (const Case &c : cases)
        EXPECT_EQ(CvDbE_GetCVSINode(c.keyword, mirror_root), c.mirror) << cvstore::NameOf(c.keyword);
    EXPECT_EQ(CvDbE_GetCVSINode(europe, 0), 0u);
}

TEST_F(DescriptionSearch, XmlMakersAreTheNearestNodesOfTheMode) {
    List list;
    // With both mode arguments 0 the search wants a tab, and the start node is one, so it stops
    // there at once.
    CvDbE_MakeListOfXmlMakers(places, &list, 0, 0);
    EXPECT_EQ(Entries(list), (std::vector<std::pair<uintptr_t, uintptr_t>>{{places, 0}}));
    list.count = 0;
    // A first mode argument of 1 moves the target from tabs to buttons, so Places is passed and
    // Europe is found.
    CvDbE_MakeListOfXmlMakers(places, &list, 1, 0);
    EXPECT_EQ(Entries(list), (std::vector<std::pair<uintptr_t, uintptr_t>>{{europe, 0}}));
    list.count = 0;
    // With the last argument set, the parameters are wanted. They are found at different depths:
    // Info below Europe, Notes directly below Places.
    CvDbE_MakeListOfXmlMakers(places, &list, 1, 1);
    EXPECT_EQ(Entries(list), (std::vector<std::pair<uintptr_t, uintptr_t>>{{info, 0}, {notes, 0}}));
    list.count = 0;
    CvDbE_MakeListOfXmlMakers(travel, &list, 0, 1);
    EXPECT_EQ(list.count, 1) << "the root itself is not a tag node";
}

TEST_F(DescriptionSearch, HiddenXmlMakersGiveTheirVisibleEquivalentOrNothing) {
    // The first pair has a hidden node whose equivalent elsewhere is visible, linked in both
    // directions. In the second pair both nodes are hidden, so there is nothing visible to stand
    // in.
    const uint32_t hidden = MakeNode("Hidden", places, CV_NT_PARAM_NODE);
    const uint32_t shown = MakeNode("Shown", travel, CV_NT_PARAM_NODE);
    Rec(hidden)->display_flags |= CV_DF_HIDDEN;
    Rec(hidden)->equivalence_link = shown;
    Rec(shown)->equivalence_link = hidden;
    const uint32_t both = MakeNode("Both", places, CV_NT_PARAM_NODE);
    const uint32_t twin = MakeNode("Twin", travel, CV_NT_PARAM_NODE);
    // A visible child below the hidden node: its absence from the result shows that the search
    // does not go down past a hidden node to find a substitute.
    MakeNode("Under", both, CV_NT_PARAM_NODE);
    for (uint32_t k : {both, twin})
        Rec(k)->display_flags |= CV_DF_HIDDEN;
    Rec(both)->equivalence_link = twin;
    Rec(twin)->equivalence_link = both;

    List list;
    CvDbE_MakeListOfXmlMakers(places, &list, 1, 1);
    // Shown lies outside Places and still appears, in the position of the hidden node it replaces,
    // after Info and Notes.
    EXPECT_EQ(Entries(list), (std::vector<std::pair<uintptr_t, uintptr_t>>{{info, 0}, {notes, 0}, {shown, 0}}));
}

TEST_F(DescriptionSearch, NamespaceUriTestPassesOtherMinorVersionsOnly) {
    struct Case {
        std::string uri;
        bool passes;
    } cases[] = {
        {travel_uri, true},
        {UriOf("travel", 1, 7), true},
        {UriOf("travel", 2, 1), false},
        {UriOf("trip", 1, 1), false},
    };
    for (const Case &c : cases) {
        // Records pile up on the same mirror node through the loop, so later searches also return
        // the earlier matches.
        const uint32_t image = Describe(m_europe, {{uri_kw, Text(c.uri)}});
        const auto found = Filter(m_europe, CV_CVSI_TEST_URI, europe);
        // The newest record, if it passed, is the last entry. For the failing cases the last entry
        // is the 1.7 record from the second round, so its number differs and listed becomes false.
        const bool listed = !found.empty() && found.back().first == image;
        EXPECT_EQ(listed, c.passes) << c.uri;
        if (listed) {
            EXPECT_EQ(found.back().second, CV_CVSI_TEST_URI);
        }
    }
}

TEST_F(DescriptionSearch, FlagsZeroListsEveryRecordOfTheMirrorWithStateZero) {
    const uint32_t a = Describe(m_europe, {{uri_kw, Text(UriOf("trip", 1, 1))}});
    const uint32_t b = Describe(m_europe, {{lang_kw, Text("xx")}});
    const uint32_t c = Describe(m_europe, {{uri_kw, 2 * 1000 + 1}}); // a vault reference that cannot be read
    Describe(m_places, {});
    // With no tests asked for, the contents of the slots do not matter: a foreign URI, a missing
    // URI and an unreadable one are all listed, in the order they were made. The record on the
    // Places mirror stays out because the list is per mirror node.
    EXPECT_EQ(Filter(m_europe, 0, europe), (std::vector<std::pair<uintptr_t, uintptr_t>>{{a, 0}, {b, 0}, {c, 0}}));
    EXPECT_TRUE(Filter(m_europe, CV_CVSI_TEST_URI, europe).empty()) << "a trip URI fails, an unreadable one drops";
    EXPECT_TRUE(Filter(m_places, CV_CVSI_TEST_URI, places).empty()) << "a record without the slot lacks the bit";
}

TEST_F(DescriptionSearch, LanguageTestKeepsRecordsOfAListedLanguage) {
    const uint32_t german = Describe(m_europe, {{uri_kw, Text(travel_uri)}, {lang_kw, Text("de-AT")}});
    const uint32_t french = Describe(m_europe, {{uri_kw, Text(travel_uri)}, {lang_kw, Text("fr")}});
    const uint32_t none = Describe(m_europe, {{uri_kw, Text(travel_uri)}});
    // The wanted language de matches the longer tag de-AT, and it does so from the second place in
    // the list.
    Languages languages{"en", "de"};
    // State 0x83 is the URI bit 1 plus 0x82 from the language test. The record without a language
    // slot fails just like the French one, since a requested test has to succeed.
    EXPECT_EQ(Filter(m_europe, CV_CVSI_TEST_URI | CV_CVSI_TEST_LANGUAGE, europe, &languages),
              (std::vector<std::pair<uintptr_t, uintptr_t>>{{german, 0x83}}));
    // Without the language flag the language list has no effect: the same three records come back
    // with the URI bit alone.
    EXPECT_EQ(Filter(m_europe, CV_CVSI_TEST_URI, europe, &languages),
              (std::vector<std::pair<uintptr_t, uintptr_t>>{{german, 1}, {french, 1}, {none, 1}}));
}

TEST_F(DescriptionSearch, ModuleRootTestReachesTheNodeOrItsDescendants) {
    const uint32_t at_node = Describe(m_europe, {{module_root_kw, Text(PathOf(europe))}});
    const uint32_t below = Describe(m_europe, {{module_root_kw, Text(PathOf(info))}});
    // This module root lies above Europe and the next one names a node that does not exist.
    // Neither search returns them, so the descendant flag widens the match downwards and not
    // upwards.
    Describe(m_europe, {{module_root_kw, Text(PathOf(places))}});
    Describe(m_europe, {{module_root_kw, Text("/\"" + travel_uri + "\":\"/Places/Nowhere\"")}});
    EXPECT_EQ(Filter(m_europe, CV_CVSI_TEST_MODULE, europe),
              (std::vector<std::pair<uintptr_t, uintptr_t>>{{at_node, CV_CVSI_TEST_MODULE}}));
    // Allowing descendants adds the record that points to Info below Europe. Both entries carry
    // the value 4: the two extra flags steer the search but do not show up in the state.
    EXPECT_EQ(Filter(m_europe, CV_CVSI_TEST_MODULE | CV_CVSI_TEST_DESCENDANTS | CV_CVSI_ACCEPT_ANY, europe),
              (std::vector<std::pair<uintptr_t, uintptr_t>>{{at_node, 4}, {below, 4}}));
}

TEST_F(DescriptionSearch, TagNodeSearchCountsFilesAndRecordsPointingIntoContent) {
    Describe(m_places, {{module_root_kw, Text(PathOf(notes))}});
    Describe(m_places, {{module_root_kw, Text(PathOf(notes))}});
    const uint32_t own = Describe(m_places, {{module_root_kw, Text(PathOf(places))}});
    Describe(m_europe, {{module_root_kw, Text(PathOf(info))}});
    // A leftover value in the counters: the expected 2 and 0 below are possible only if the search
    // resets them before it counts.
    Rec(info)->search_word = 77;
    Rec(notes)->search_word = 77;

    List result, work;
    // Starting from 10 shows that the count is added to the caller's number and not set. Three
    // records lie on the Places mirror, so 10 becomes 13.
    int32_t files = 10;
    CvDbE_SearchInCvsiFiles(Rec(places), &result, &work, mirror_root, &files, nullptr, nullptr, CV_CVSI_TEST_MODULE,
                            uri_kw, module_root_kw, lang_kw);
    EXPECT_EQ(files, 13);
    // Two of the three records point to Notes, which is not a tag node. They are counted in its
    // search_word instead of being listed, and the record for Places itself is the one result.
    EXPECT_EQ(Entries(result), (std::vector<std::pair<uintptr_t, uintptr_t>>{{own, CV_CVSI_TEST_MODULE}}));
    EXPECT_EQ(Rec(notes)->search_word, 2);
    EXPECT_EQ(Rec(info)->search_word, 0) << "the record of the Europe mirror is not searched here";
    // The work list is scratch space and comes back empty, which lets the caller pass the same one
    // to the next search.
    EXPECT_EQ(work.count, 0);

    files = 0;
    CvDbE_SearchInCvsiFiles(Rec(MakeNode("Asia", places, CV_NT_BUTTON)), &result, &work, mirror_root, &files, nullptr,
                            nullptr, 0, uri_kw, module_root_kw, lang_kw);
    EXPECT_EQ(files, 0) << "no mirror node";
}

TEST_F(DescriptionSearch, NonTagNodeSearchesTheTagNodesBelowItsEffectiveParent) {
    const uint32_t a = Describe(m_europe, {{uri_kw, Text(travel_uri)}});
    Describe(m_europe, {{uri_kw, Text(UriOf("trip", 1, 1))}});
    Describe(m_places, {{uri_kw, Text(travel_uri)}});

    List result, work;
    int32_t files = 5;
    // Info is no tag node, and no tag nodes lie below Europe either, so no files are searched: the
    // count stays at 5 and the result stays empty.
    CvDbE_SearchInCvsiFiles(Rec(info), &result, &work, mirror_root, &files, nullptr, nullptr, CV_CVSI_TEST_URI, uri_kw,
                            module_root_kw, lang_kw);
    EXPECT_EQ(files, 5);
    EXPECT_EQ(result.count, 0);

    const uint32_t pointer = MakeNode("ToPlaces", travel, CV_NT_POINTER);
    // The pointer makes Places the effective parent. Below it lies Europe, whose mirror holds two
    // records, so the count goes from 5 to 7. The matching record on the Places mirror is not
    // counted, because the search covers what lies below the parent and not the parent itself.
    CvDbE_MakeHasa(Rec(pointer), Rec(places), CV_NF_ISA, nullptr);
    CvDbE_SearchInCvsiFiles(Rec(pointer), &result, &work, mirror_root, &files, nullptr, nullptr, CV_CVSI_TEST_URI,
                            uri_kw, module_root_kw, lang_kw);
    EXPECT_EQ(files, 7);
    EXPECT_EQ(Entries(result), (std::vector<std::pair<uintptr_t, uintptr_t>>{{a, CV_CVSI_TEST_URI}}));
}

TEST_F(DescriptionSearch, UpdatablesAreDescriptionsOfTheNamespaceItsModulesAndPacks) {
    const std::string trip_uri = UriOf("trip", 1, 1);
    const uint32_t trip = Root(trip_uri);
    Rec(trip)->root = trip;
    // Written straight into the table to put the trip root below Europe, inside the travel
    // vocabulary, without running the code that joins modules.
    cvstore::g_kw.parents[trip] = europe; // a module settled under its owner
    const uint32_t same = Describe(m_places, {{uri_kw, Text(UriOf("travel", 1, 4))}});
    const uint32_t module = Describe(m_places, {{uri_kw, Text(trip_uri)}});
    const uint32_t by_root = Describe(m_places, {{module_root_kw, Text(PathOf(europe))}});
    const uint32_t pack = Describe(m_places, {{uri_kw, Text(travel_uri)}, {lang_kw, Text("de")}});
    Describe(m_places, {{uri_kw, Text(UriOf("other", 1, 1))}});
    // The same module root as by_root, but with a language added. It is left out even though de is
    // a wanted language, while the next record fails because fr is not wanted.
    Describe(m_places, {{module_root_kw, Text(PathOf(europe))}, {lang_kw, Text("de")}});
    Describe(m_places, {{uri_kw, Text(travel_uri)}, {lang_kw, Text("fr")}});
    // A failing namespace-root test does not drop the record: the module root still decides.
    const uint32_t empty_uri = Describe(m_places, {{uri_kw, 0}, {module_root_kw, Text(PathOf(europe))}});

    Languages languages{"de"};
    List result;
    CvDbE_FindUpdatables(&result, travel, 0, nullptr, &languages);
    // The state tells how each record qualified: 0x10 through its namespace URI, whether of travel
    // in another minor version or of the module below it, 0x4 through its module root, and 0x92
    // for the language pack, which is 0x10 plus the 0x82 of the language test.
    EXPECT_EQ(Entries(result), (std::vector<std::pair<uintptr_t, uintptr_t>>{
                                   {same, 0x10}, {module, 0x10}, {by_root, 0x4}, {pack, 0x92}, {empty_uri, 0x4}}));
}

TEST_F(DescriptionSearch, NavigationFindsTheNodeADescriptionStandsFor) {
    // Its name has no counterpart in the travel vocabulary. As a parameter node it is skipped on
    // the way, so the result is still Europe.
    const uint32_t m_info = MakeNode("InfoMirror", m_europe, CV_NT_PARAM_NODE);
    const uint32_t m_asia = MakeNode("Asia", m_places, CV_NT_BUTTON);
    // The way down is Places > Asia > Europe, and travel has no Asia below Places, so the middle
    // step fails although a Europe exists one level higher.
    const uint32_t m_deep = MakeNode("Europe", m_asia, CV_NT_BUTTON);
    const uint32_t m_other = MakeNode("Other", mirror_root, CV_NT_TAB);
    // A top-level namesake of the step after the missing one: the way must not resume there.
    const uint32_t top = MakeNode("Europe", 0, CV_NT_BUTTON, travel);
    // Guards the setup: if a failed lookup of Asia gave 0 and the walk went on, it would find this
    // keyword under parent 0. The missing-step case proves something only while the namesake
    // really sits there.
    ASSERT_EQ(cvstore::g_kw.parents[top], 0u);
    struct Case {
        const char *what;
        uint32_t description; // 0: none
        uint32_t reached;     // 0: empty result
    } cases[] = {
        {"no description", 0, places},
        {"one step down", m_europe, europe},
        {"non-tag nodes are passed over", m_info, europe},
        {"the mirror itself", m_places, places},
        {"a missing step ends the way", m_deep, 0},
        {"not below the mirror", m_other, 0},
    };
    List result;
    for (const Case &c : cases) {
        // A stale entry goes in before each call, so the expected lists also show that the call
        // clears what was there, even when it finds nothing.
        CvMarkup_ModifyKwList(&result, 999, 0, CV_KW_APPEND, "test");
        CvDbE_NavigateFromCVSIToModuleNode(Rec(places), c.description ? Rec(c.description) : nullptr, &result);
        const std::vector<std::pair<uintptr_t, uintptr_t>> expected =
            c.reached ? std::vector<std::pair<uintptr_t, uintptr_t>>{{c.reached, 0}}
                      : std::vector<std::pair<uintptr_t, uintptr_t>>{};
        EXPECT_EQ(Entries(result), expected) << c.what;
    }
    // A module node that has no mirror offers no starting point, so even a valid description leads
    // nowhere.
    CvDbE_NavigateFromCVSIToModuleNode(Rec(MakeNode("Unmirrored", travel, CV_NT_TAB)), Rec(m_europe), &result);
    EXPECT_EQ(result.count, 0);
}

// Follows the result chain from its head through result_next, where an index of 0 ends it. The
// size limit stops the loop if a faulty chain runs in a circle, so a failing test ends instead of
// hanging.
std::vector<int32_t> ResultChain(const SearchContext &ctx) {
    std::vector<int32_t> images;
    for (int32_t i = ctx.result_head; i > 0 && images.size() < ctx.image_count; i = ctx.result_next[i])
        images.push_back(i);
    return images;
}

TEST_F(DescriptionSearch, RelevantModulesKeepResultsOfTheNodePathInAnyMinorVersion) {
    const std::string europe_path = PathOf(europe);
    std::string other_minor = europe_path;
    const std::string minor_1 = "_001.cvtv", minor_2 = "_002.cvtv";
    // Turns _001.cvtv into _002.cvtv inside the path, leaving the name, the major version and the
    // node part as they were.
    other_minor.replace(other_minor.find(minor_1), minor_1.size(), minor_2);
    std::string other_name = europe_path;
    // The 9 is the length of travel_01. Just the namespace name changes here, so the record must
    // fail on that alone.
    other_name.replace(other_name.find("travel_01"), 9, "trips_01");
    // Writes the three tags that a module description carries in this test: license, module mark
    // and module root. One record below leaves out the license and is not found.
    const auto module_description = [&](uint32_t mirror, const std::string &path) {
        return Describe(mirror, {{license_kw, Text("free")}, {module_kw, Text("yes")}, {module_root_kw, Text(path)}});
    };
    const uint32_t same = module_description(m_europe, europe_path);
    const uint32_t minor = module_description(m_europe, other_minor);
    module_description(m_europe, other_name);
    module_description(m_europe, PathOf(places));
    module_description(m_places, europe_path);
    Describe(m_europe, {{module_kw, Text("yes")}, {module_root_kw, Text(europe_path)}});

    SearchContext *ctx = nullptr;
    // Without nodes the call gives 1 and does no search; at this point there is no context yet
    // either.
    EXPECT_EQ(CvDbE_GetRelevantCVSIs(nullptr, &ctx, CV_CVSI_MODULES, nullptr), 1);
    CvDb_CreateSearchContext(&ctx);
    ASSERT_NE(ctx, nullptr);
    List nodes;
    // The node list holds addresses of node records, not keyword numbers.
    CvMarkup_ModifyKwList(&nodes, reinterpret_cast<uintptr_t>(Rec(europe)), 0, CV_KW_APPEND, "test");
    EXPECT_EQ(CvDbE_GetRelevantCVSIs(&nodes, &ctx, CV_CVSI_MODULES, nullptr), 0);
    EXPECT_EQ(ctx->search_flags, 8u);
    // The chain starts with the record made last, so the minor version 002 record comes before
    // same. The others drop out for their namespace name, their node, their mirror and their
    // missing license.
    EXPECT_EQ(ResultChain(*ctx), (std::vector<int32_t>{static_cast<int32_t>(minor), static_cast<int32_t>(same)}));
    EXPECT_EQ(ctx->match_count, 2u);
    CvDb_DestroySearchContext(ctx);
}

TEST_F(DescriptionSearch, RelevantLanguagePacksSearchTheLanguageAndTheUriWithoutItsMinorVersion) {
    SearchContext *ctx = nullptr;
    CvDb_CreateSearchContext(&ctx);
    ASSERT_NE(ctx, nullptr);
    List nodes;
    CvMarkup_ModifyKwList(&nodes, reinterpret_cast<uintptr_t>(Rec(europe)), 0, CV_KW_APPEND, "test");
    EXPECT_EQ(CvDbE_GetRelevantCVSIs(&nodes, &ctx, CV_CVSI_LANGUAGE_PACKS, "de"), 0);
    std::vector<std::string> texts;
    for (const char *t : ctx->all_text)
        if (t)
            texts.emplace_back(t);
    // The URI is cut at its last underscore, so it ends in travel_01 and matches each minor
    // version of that major version. The node given was Europe, but the text is the URI of the
    // namespace it belongs to.
    EXPECT_EQ(texts, (std::vector<std::string>{"de", travel_uri.substr(0, travel_uri.rfind('_'))}));
    CvDb_DestroySearchContext(ctx);
}

} // namespace
