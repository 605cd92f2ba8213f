// Moving namespaces between minor versions, renumbering, major revisions, settling modules under their
// owners and keyword nodes for importers.
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/modules.h"
#include "cvstore/namespaces.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "store_fixture.h"
#include "tables/image_state.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using cvstore::g_kw;
using cvstore::g_side;
using cvstore::g_uris;

// Builds the text in a zeroed buffer, so a failed call still returns a terminated string while the
// expectation marks the test as failed. Kind 'm' gives the module ending and 0 the vocabulary
// ending: version 1.2 ends in _01_002.cvtvm with 'm', and version 1.4 in _01_004.cvtv with 0.
std::string Uri(const char *prefix, const char *name, int major, int minor, char kind = 0) {
    char out[512] = {};
    EXPECT_EQ(CvMarkup_MakeUri(prefix, name, major, minor, out, sizeof out, kind), 0);
    return out;
}

// Passes no name of its own, so the root takes its name from the URI: the tests later find alice's
// canon namespace as the keyword "canon". The result is the root's keyword number, the index used
// for the g_kw arrays.
uint32_t Make(const std::string &uri, int kind = CV_NS_VOCABULARY) {
    return CvDbs_FindUniverseRootForNamespace(0, nullptr, uri.c_str(), 0, 0, kind, 0, 0, nullptr, nullptr, nullptr);
}

// Goes through the root's present uri_number, so after a move it gives the new text and not the
// one the root was made with. The root must have a support record.
const char *UriOf(uint32_t root) {
    return g_uris.uris[g_kw.support[root]->uri_number];
}

CV_NAMESPACE_RECORD *NsRecord(uint32_t root) {
    return static_cast<CV_NAMESPACE_RECORD *>(g_kw.support[root]->namespace_record);
}

// Returns the first live child with exactly this name, or 0. A sibling list ends either at 0 or at
// a keyword that links to itself, and without the second test the walk would never stop there.
// Parent 0 stands for the top level.
uint32_t Child(uint32_t parent, const char *name) {
    for (uint32_t x = g_kw.childs[parent]; x != 0; x = g_kw.siblings[x] == x ? 0 : g_kw.siblings[x])
        if (!(g_kw.status[x] & CV_KS_FREE) && !cvstore::IsDead(x) && std::strcmp(g_kw.names[x], name) == 0)
            return x;
    return 0;
}

using ModulesTest = cvtest::StoreTest;

TEST_F(ModulesTest, MovedModuleIsFoundByBothTexts) {
    const std::string old_uri = Uri("cv", "canon", 1, 1, 'm');
    const std::string new_uri = Uri("cv", "canon", 1, 2, 'm');
    const uint32_t root = Make(old_uri, CV_NS_MODULE);
    ASSERT_NE(root, 0u);
    // Kept before the move, because the move gives the root another number and the old slot could
    // not be found through the root afterwards.
    const uint32_t old_number = g_kw.support[root]->uri_number;
    // Only the minor version is given: 1.1 becomes 1.2 and the major version stays.
    CvDbE_MoveNamespaceToVersion(old_uri.c_str(), 2, g_kw.support[root], nullptr);
    EXPECT_STREQ(UriOf(root), new_uri.c_str());
    EXPECT_TRUE(new_uri.ends_with("_01_002.cvtvm"));
    EXPECT_STREQ(g_uris.uris[old_number], old_uri.c_str()) << "the old text stays in the table";
    // The link must hold in both directions: the root names its number, and the number's slot
    // names the root.
    EXPECT_EQ(g_uris.roots[g_kw.support[root]->uri_number], root);
    EXPECT_EQ(CvDbs_GetRoot(old_uri.c_str()), root);
    EXPECT_EQ(CvDbs_GetRoot(new_uri.c_str()), root);

    // Moving back reuses the old number.
    CvDbE_MoveNamespaceToVersion(new_uri.c_str(), 1, g_kw.support[root], nullptr);
    EXPECT_EQ(g_kw.support[root]->uri_number, old_number);
    EXPECT_EQ(CvDbs_GetRoot(new_uri.c_str()), root);
}

TEST_F(ModulesTest, MovesKeepOtherNamespacesOfTheHashChain) {
    // Many namespaces share the hash's chains; moving one must not lose any other.
    std::vector<std::pair<std::string, uint32_t>> roots;
    // Versions all start at 1.1 and only the names differ, v0 to v2999, so each text is a separate
    // entry.
    for (int i = 0; i < 3000; ++i) {
        const std::string uri = Uri("alice", ("v" + std::to_string(i)).c_str(), 1, 1);
        roots.emplace_back(uri, Make(uri));
    }
    // Moves every seventh namespace, 0, 7, 14 up to 2996, which makes 429 of the 3000, so moved
    // and unmoved entries are mixed in the table.
    for (int i = 0; i < 3000; i += 7)
        CvDbE_MoveNamespaceToVersion(roots[i].first.c_str(), 4, g_kw.support[roots[i].second], nullptr);
    // Looks up the texts from before the moves, so moved roots must still answer to their old text
    // and the others must be undisturbed. The assertion stops at the first loss instead of
    // printing thousands.
    for (const auto &[uri, root] : roots)
        ASSERT_EQ(CvDbs_GetRoot(uri.c_str()), root) << uri;
}

TEST_F(ModulesTest, RenumberingWays) {
    // Each row starts from minor version 3. The next minor ignores the newest known version and
    // gives 4, the newest takes 5 as it stands, and past the newest goes from 7 to 8.
    struct Case {
        int way;
        int minor;
        int newest;
        const char *suffix;
    } const cases[] = {
        {CV_RENUMBER_NEXT_MINOR, 3, 0, "_01_004.cvtv"},
        {CV_RENUMBER_NEWEST, 3, 5, "_01_005.cvtv"},
        {CV_RENUMBER_PAST_NEWEST, 3, 7, "_01_008.cvtv"},
    };
    int n = 0;
    for (const Case &c : cases) {
        // A new name for each row, ns0 to ns2, keeps one row's moved texts out of the next row's
        // lookups.
        const std::string name = "ns" + std::to_string(n++);
        const std::string uri = Uri("alice", name.c_str(), 1, c.minor);
        const uint32_t root = Make(uri);
        // Element 1 is the minor part of the newest known version. It is set by hand here, since
        // no newer version exists in the store.
        NsRecord(root)->newest_version[1] = static_cast<uint16_t>(c.newest);
        CvDbE_RenumberNodeNamespace(g_kw.support[root], c.way, nullptr);
        EXPECT_TRUE(std::string(UriOf(root)).ends_with(c.suffix)) << UriOf(root);
        EXPECT_EQ(CvDbs_GetRoot(uri.c_str()), root);
        EXPECT_EQ(CvDbs_GetRoot(UriOf(root)), root);
    }
    // This URI carries no version, so there is nothing to count up and renumbering must leave the
    // text alone.
    const uint32_t plain =
        CvDbs_FindUniverseRootForNamespace(0, "tags", "urn:example:tags", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    CvDbE_RenumberNodeNamespace(g_kw.support[plain], CV_RENUMBER_NEXT_MINOR, nullptr);
    EXPECT_STREQ(UriOf(plain), "urn:example:tags");
}

TEST_F(ModulesTest, MajorRevisionMakesThePersonalNamespace) {
    CvDb_CreateMajorRevision(0, 2, "trips", "alice");
    // Major version 2 starts at minor version 1, so the lookup asks for 2.1.
    const uint32_t root = CvDbs_GetRoot(Uri("alice", "trips", 2, 1).c_str());
    ASSERT_NE(root, 0u);
    EXPECT_STREQ(g_kw.names[root], "trips");
    // Counted after the first revision, so the comparison below shows whether the second call
    // added a keyword under any parent.
    const uint32_t keywords = g_kw.count;
    CvDb_CreateMajorRevision(root, 3, "", "alice");
    EXPECT_EQ(g_kw.count, keywords);
}

TEST_F(ModulesTest, EnsconcingAModule) {
    const uint32_t folder = cvtest::MakeNode("discoveredvocabs", 0, CV_NT_ICON_FOLDER, 0);
    // Points attractor list 2 at this test's folder before the module is made, because the copy is
    // placed while the module is being made.
    CvDbE_GetAttractorList(2)->keyword = folder;
    const uint32_t camera = Make(Uri("cvinc", "exif", 1, 1));
    const uint32_t owner = cvtest::MakeNode("MakerNotes", camera, CV_NT_BUTTONTAB);
    // Made as a vocabulary, the module shows a copy in the attractor folder.
    const uint32_t module = Make(Uri("alice", "canon", 1, 1));
    const uint32_t lens = cvtest::MakeNode("lens", module, CV_NT_BUTTON);
    ASSERT_NE(Child(folder, "canon"), 0u);

    // Neither 0 nor -1 names an owner. The module then has to stay at the top level with its copy
    // still in the folder, so the loop can run twice on the same module.
    for (int32_t unknown : {0, -1}) {
        NsRecord(module)->owning_module = unknown;
        CvDbE_EnsconceModule(g_kw.support[module], 0, 0, 1);
        EXPECT_NE(Child(folder, "canon"), 0u);
        EXPECT_EQ(Child(0, "canon"), module);
    }

    NsRecord(module)->owning_module = static_cast<int32_t>(owner);
    // Set by hand so that the check below can tell clearing the flag from never having had it.
    g_kw.support[module]->display_flags |= CV_DF_HIDDEN;
    CvDbE_EnsconceModule(g_kw.support[module], 0, 0, 1);
    EXPECT_EQ(Child(folder, "canon"), 0u) << "the copy is gone";
    // The copy was the module's partner in the equivalence ring. With the copy gone, no link to it
    // may remain.
    EXPECT_EQ(g_kw.support[module]->equivalence_link, 0u);
    EXPECT_FALSE(g_kw.support[module]->display_flags & CV_DF_HIDDEN);
    EXPECT_EQ(Child(owner, "canon"), module);
    EXPECT_EQ(Child(module, "lens"), lens) << "the module keeps its keywords";
    EXPECT_EQ(Child(0, "canon"), 0u);
    // Settling changes the parent but not the URI, so the lookup by text still leads to the same
    // keyword.
    EXPECT_EQ(CvDbs_GetRoot(Uri("alice", "canon", 1, 1).c_str()), module);

    // Takes back the setting from the start, so that no later test gets a folder number belonging
    // to this test's store.
    CvDbE_GetAttractorList(2)->keyword = 0;
}

TEST_F(ModulesTest, KeywordNodesForImporters) {
    const uint32_t root = Make(Uri("alice", "trips", 1, 1));
    perTreenode *record = nullptr;
    // A result of 0 here means the keyword was newly made, not that the call failed. The new
    // keyword is reached through the record handed back.
    EXPECT_EQ(CvDbE_MakeKeywordNode("Rome", 0, root, &record, 0, 5, 0, CV_NT_BUTTON), 0u);
    ASSERT_NE(record, nullptr);
    const uint32_t rome = record->keyword;
    EXPECT_STREQ(g_kw.names[rome], "Rome");
    EXPECT_EQ(g_kw.support[rome], record);
    EXPECT_EQ(record->root, root);
    EXPECT_EQ(record->node_type, CV_NT_BUTTON);
    EXPECT_EQ(record->creation_time, 5u);
    EXPECT_TRUE(record->node_flags2 & CV_NF2_MADE_NODE);

    perTreenode *again = nullptr;
    // The same name under the same parent is found again: this time the result is the keyword's
    // number, and the record is the one from the first call.
    EXPECT_EQ(CvDbE_MakeKeywordNode("Rome", 0, root, &again, 0, 0, 0, CV_NT_BUTTON), rome);
    EXPECT_EQ(again, record);

    // Without a place to hand back a record, the keyword is made but gets no support record, so it
    // has to be found by name.
    EXPECT_EQ(CvDbE_MakeKeywordNode("Paris", 0, root, nullptr, 0, 0, 0, CV_NT_BUTTON), 0u);
    const uint32_t paris = Child(root, "Paris");
    ASSERT_NE(paris, 0u);
    EXPECT_EQ(g_kw.support[paris], nullptr);
}

// A vocabulary the user does not own (Camera > Lens) and one he owns, with his undo list.
class MigrationTest : public cvtest::StoreTest {
protected:
    void SetUp() override {
        cvtest::StoreTest::SetUp();
        // This list of the user's URI bases is handed to the migration, where it separates alice's
        // trips from the foreign exif vocabulary.
        CvMarkup_MakeUriBase("alice", &bases, 0);
        exif = Make(Uri("cvinc", "exif", 1, 1));
        camera = cvtest::MakeNode("Camera", exif, CV_NT_BUTTONTAB);
        lens = cvtest::MakeNode("Lens", camera, CV_NT_BUTTON);
        // A plain keyword below Lens. It adds no undo item of its own, so copying Camera records
        // two clones, not three.
        cvtest::MakePlain("en", lens);
        trips = Make(Uri("alice", "trips", 1, 1));
    }
    void TearDown() override {
        // The undo list's keys are pointers to the items, so the items go first. Freeing the list
        // before them would lose the only way to reach them.
        CvDbE_FreeUndoSwathe(0, &undo);
        CvMarkup_FreeKwList(&undo);
        CvMarkup_FreeKwAllocList(&bases);
        cvtest::StoreTest::TearDown();
    }
    // Fixes the arguments the tests share. The result is 0 on success and -1 when the migration
    // cannot be done. Undo items are added to the fixture's list, so a test that migrates more
    // than once empties it in between.
    int32_t Migrate(uint32_t node, uint32_t destination, int32_t merge, int32_t mode, int32_t use_destination = 0) {
        return CvDbE_RecursivelyMigrate(g_kw.support[node], destination, "en", 0, 9, 0, use_destination, &bases, merge,
                                        mode, 0, &undo, nullptr);
    }
    // The keys hold item addresses as integers, and their order is the order in which the steps
    // were recorded.
    std::vector<int32_t> ItemKinds() const {
        std::vector<int32_t> kinds;
        for (int32_t i = 0; i < undo.count; ++i)
            kinds.push_back(reinterpret_cast<const CV_UNDO_ITEM_T *>(undo.keys[i])->item_kind);
        return kinds;
    }

    CV_KWLIST_STRUCT_T bases{};
    CV_KWLIST_STRUCT_T undo{};
    uint32_t exif = 0, camera = 0, lens = 0, trips = 0;
};

TEST_F(MigrationTest, CopiesTheSubtreeIntoTheDestination) {
    EXPECT_EQ(Migrate(camera, trips, 1, CV_EQUATE_ISA), 0);
    const uint32_t copy = Child(trips, "Camera");
    ASSERT_NE(copy, 0u);
    const uint32_t lens_copy = Child(copy, "Lens");
    ASSERT_NE(lens_copy, 0u);
    EXPECT_EQ(Child(camera, "Lens"), lens) << "the source stays";
    // Each keyword is cloned and then equated with its source, parent before child: the first pair
    // is for Camera, the second for Lens.
    EXPECT_EQ(ItemKinds(),
              (std::vector<int32_t>{CV_UNDO_CLONE_NODE, CV_UNDO_EQUATE, CV_UNDO_CLONE_NODE, CV_UNDO_EQUATE}));
    EXPECT_NE(g_kw.support[camera]->equivalence_link, 0u);

    // Undoing the items backwards removes the copies again.
    for (int32_t p = undo.count - 1; p >= 0; --p) {
        // The call takes the position by address, so it gets a copy and the loop keeps its own
        // count. Going backwards undoes Lens before the Camera copy that holds it.
        int32_t position = p;
        CvDbE_ProcessUndooletItem(&position, 2, 0, 0, 0, 0, 0, 0, &undo, &bases);
    }
    EXPECT_EQ(Child(trips, "Camera"), 0u);
}

TEST_F(MigrationTest, CounterpartsAreMergedOrRenamed) {
    const uint32_t existing = cvtest::MakeNode("Camera", trips, CV_NT_BUTTONTAB);
    EXPECT_EQ(Migrate(camera, trips, 1, CV_EQUATE_ISA), 0);
    // Camera already has a counterpart, so it is only equated. Lens has none yet and is cloned as
    // well as equated.
    EXPECT_EQ(ItemKinds(), (std::vector<int32_t>{CV_UNDO_EQUATE, CV_UNDO_CLONE_NODE, CV_UNDO_EQUATE}));
    EXPECT_NE(Child(existing, "Lens"), 0u) << "children go into the counterpart";

    CvDbE_FreeUndoSwathe(0, &undo);
    EXPECT_EQ(Migrate(camera, trips, 1, static_cast<int32_t>(CV_EQUATE_ISA) | CV_MIGRATE_FORCE_COPY), 0);
    EXPECT_EQ(ItemKinds(), (std::vector<int32_t>{})) << "Lens has its counterpart now; nothing is equated";

    CvDbE_FreeUndoSwathe(0, &undo);
    // With merging off, the taken name gets a number, giving Camera1, and the whole subtree goes
    // below the new keyword.
    EXPECT_EQ(Migrate(camera, trips, 0, 0), 0);
    EXPECT_NE(Child(trips, "Camera1"), 0u);
    EXPECT_NE(Child(Child(trips, "Camera1"), "Lens"), 0u);

    // The taken name would need a number here too, but at 61 letters the migration must report -1
    // instead.
    const std::string long_name(61, 'n');
    const uint32_t a = cvtest::MakeNode(long_name.c_str(), exif, CV_NT_BUTTON);
    cvtest::MakeNode(long_name.c_str(), trips, CV_NT_BUTTON);
    EXPECT_EQ(Migrate(a, trips, 0, 0), -1);
}

TEST_F(MigrationTest, ForeignDestinationUsesTheUsersModule) {
    const uint32_t module = CvDbs_FindUniverseRootForNamespace(0, "mine", Uri("alice", "exifplus", 1, 1, 'm').c_str(),
                                                               0, 0, CV_NS_MODULE, 0, 0, nullptr, nullptr, nullptr);
    // Makes exif the module's owner before settling, which is what places the module below exif.
    // The migration is expected to find it there.
    NsRecord(module)->owning_module = static_cast<int32_t>(exif);
    CvDbE_EnsconceModule(g_kw.support[module], 0, 0, 1);
    ASSERT_EQ(Child(exif, "mine"), module);
    const uint32_t lenses = cvtest::MakeNode("Lenses", trips, CV_NT_BUTTONTAB);
    // The destination is exif, but alice does not own it, so Lenses must end up in her module and
    // not directly under exif.
    EXPECT_EQ(Migrate(lenses, exif, 1, 0), 0);
    EXPECT_NE(Child(module, "Lenses"), 0u);
    EXPECT_EQ(Child(exif, "Lenses"), 0u);
}

TEST_F(MigrationTest, RecordedMigrationItemMigrates) {
    auto *d = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "cont"));
    d->detail_type = CV_UNDO_DETAILS_NOTHING;
    int32_t position = 0;
    // Operation 1 carries the migration out and records it, whereas the undo loop of the copying
    // test passes 2. The item for the whole migration comes first, followed by those of its single
    // steps.
    ASSERT_EQ(CvDbE_ProcessUndooletItem(&position, 1, camera, reinterpret_cast<uintptr_t>(d), CV_EQUATE_ISA, 1,
                                        CV_UNDO_MIGRATE_SUBTREE, trips, &undo, &bases),
              1);
    EXPECT_NE(Child(Child(trips, "Camera"), "Lens"), 0u);
    EXPECT_EQ(ItemKinds(), (std::vector<int32_t>{CV_UNDO_MIGRATE_SUBTREE, CV_UNDO_CLONE_NODE, CV_UNDO_EQUATE,
                                                 CV_UNDO_CLONE_NODE, CV_UNDO_EQUATE}));
}

} // namespace
