// Creation guidance and substructure: the guidance lookup (climb, then descent by kind and by name), the
// branches it makes through undo steps, guidance applied to subtrees, the nodes with structure below them,
// gathering the active tree into bypassed forms and back, and the nodes an import added.
#include "cvmarkup/memory.h"
#include "cvplatform/tree_ctrl.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/namespaces.h"
#include "cvstore/substructure.h"
#include "cvstore/undo.h"
#include "metadata/metadata_tree_internal.h"
#include "store_fixture.h"
#include "vocab/vocabulary_writer.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using cvstore::g_kw;
using cvtest::MakeNode;

using cvtest::Rec;

// Finds a live child by its exact name, or gives 0. Slots marked free are passed over, so a
// keyword taken back by undo doesn't count even if it is still linked.
uint32_t Child(uint32_t parent, const char *name) {
    for (uint32_t x = g_kw.childs[parent]; x != 0; x = g_kw.siblings[x])
        if (!(g_kw.status[x] & CV_KS_FREE) && std::strcmp(g_kw.names[x], name) == 0)
            return x;
    return 0;
}

// Gives the live children in sibling order, so the tests can check both which branches were made
// and where they were put.
std::vector<std::string> ChildNames(uint32_t parent) {
    std::vector<std::string> names;
    for (uint32_t x = g_kw.childs[parent]; x != 0; x = g_kw.siblings[x])
        if (!(g_kw.status[x] & CV_KS_FREE))
            names.emplace_back(g_kw.names[x]);
    return names;
}

// A keyword under parent even where the name is taken elsewhere in the tab: the ordinary lookup would hand
// back the namesake.
uint32_t MakeNamesake(const char *name, uint32_t parent, int type) {
    // The slot is taken directly and then linked by hand: parent, child chain, status, record. All
    // of it is needed, because the walks read the chain while the guidance lookup reads the
    // record.
    const uint32_t k = CvDb_AllocKeywordSlot(name);
    g_kw.parents[k] = parent;
    CvDb_AppendChild(parent, k);
    g_kw.status[k] = 0;
    auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "test"));
    r->keyword = k;
    r->node_type = static_cast<uint8_t>(type);
    // The root is copied from the parent's record, so the parent must have one. Without it the new
    // keyword would lie outside the scope of the lookups.
    r->root = Rec(parent)->root;
    g_kw.support[k] = r;
    return k;
}

// Copies the numbers out, so the list can be freed while the expectation still holds them. What a
// key means depends on the call that filled the list: a keyword number or the address of a record.
std::vector<uintptr_t> Keys(const CV_KWLIST_STRUCT_T &list) {
    return std::vector<uintptr_t>(list.keys, list.keys + list.count);
}

// Shares one undo list, one list of changed keywords and one undo position among the helpers. A
// test that makes branches calls OpenGroup first, because the undo steps need an open group to
// follow.
class Substructure : public cvtest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Cleared by hand and not just by the member initialisers, because one test runs TearDown
        // and SetUp again on the same object for each of its cases.
        undo = {};
        created = {};
        position = 0;
        root = MakeNode("vocab", 0, CV_NT_ROOT, 0);
        places = MakeNode("Places", root, CV_NT_TAB);
    }

    void TearDown() override {
        // The entries of the undo list point to separately allocated steps, so the steps go first
        // and the list after them. Both go before the store does.
        CvDbE_FreeUndoSwathe(0, &undo);
        CvMarkup_FreeKwList(&undo);
        CvMarkup_FreeKwList(&created);
        StoreTest::TearDown();
    }

    // The flag alone makes a keyword guidance. The default type is a pointer, which counts as
    // non-tag.
    uint32_t Guidance(const char *name, uint32_t parent, int type = CV_NT_POINTER) {
        const uint32_t k = MakeNode(name, parent, type);
        Rec(k)->node_flags2 |= CV_NF2_CREATION_GUIDANCE;
        return k;
    }

    // A module root settled under owner (its parent), with owner in the module's namespace record.
    uint32_t Module(const char *name, uint32_t owner) {
        const uint32_t m = MakeNode(name, owner, CV_NT_BYPASSED_POINTER, 0);
        // The climb out of a module follows this parent link, and the namespace record below then
        // says in whose namespace it may go on.
        g_kw.parents[m] = owner;
        perTreenode *r = Rec(m);
        r->node_flags2 |= CV_NF2_IS_MODULE;
        auto *ns = static_cast<CV_NAMESPACE_RECORD *>(CvMarkup_Calloc(1, sizeof(CV_NAMESPACE_RECORD), "nsrc"));
        ns->owning_module = static_cast<int32_t>(owner);
        r->namespace_record = ns;
        return m;
    }

    // Uses the keyword's own namespace root as the scope, so the climb starts inside the right
    // namespace.
    perTreenode *Lookup(uint32_t k, int32_t mode = CV_GUIDANCE_FIND, int32_t *deepest = nullptr) {
        return CvDbE_GetCreateGuidance(Rec(k), 0, mode, Rec(k)->root, nullptr, deepest);
    }

    void OpenGroup() {
        // The opener becomes entry 0 of the undo list, so the steps of the branches start at 1. An
        // ASSERT in a helper leaves just the helper: the test itself would run on after a failure
        // here.
        int32_t opener = -1;
        ASSERT_EQ(CvDbE_Redoolet(u"Branches", &undo, &opener, &position), 0);
    }

    // The 100 is the creation time given to new keywords, and value ends up in the undo step;
    // BranchesAreMadeOnceAndUndone checks both.
    int32_t Branch(uint32_t target, uint32_t guidance, uint32_t value = 7) {
        return CvDbE_CreateAutoBranches(Rec(target), Rec(guidance), 100, 0, value, &created, &undo, &position, nullptr);
    }

    uint32_t root = 0, places = 0;
    CV_KWLIST_STRUCT_T undo = {};
    CV_KWLIST_STRUCT_T created = {};
    int32_t position = 0;
};

TEST_F(Substructure, OwnGuidanceChildIsTakenWithoutClimbing) {
    // An ordinary pointer placed first, which the lookup must pass over without marking it. Of the
    // two guidance children, the earlier one wins.
    const uint32_t plain = MakeNode("Plain", places, CV_NT_POINTER);
    const uint32_t cg = Guidance("Places_2", places);
    Guidance("Places_3", places);
    EXPECT_EQ(Lookup(places), Rec(cg));
    // This mode doesn't climb, but the guidance hangs directly below the keyword, so the result is
    // the same.
    EXPECT_EQ(Lookup(places, CV_GUIDANCE_HERE), Rec(cg));
    EXPECT_FALSE(Rec(plain)->node_flags2 & CV_NF2_CREATION_GUIDANCE);
}

// Places > cg > {City (tag) > {Street (tag), Facts (other)}, Notes (other)}; one of each kind per level,
// none named like the keywords, so the kind alone picks.
TEST_F(Substructure, DescentPicksByKindWhereOneOfTheKindIsOffered) {
    const uint32_t cg = Guidance("cg", places);
    const uint32_t city = MakeNode("City", cg, CV_NT_BUTTON);
    const uint32_t street = MakeNode("Street", city, CV_NT_BUTTON);
    const uint32_t facts = MakeNode("Facts", city, CV_NT_POINTER);
    const uint32_t notes = MakeNode("Notes", cg, CV_NT_POINTER);
    const uint32_t rome = MakeNode("Rome", places, CV_NT_BUTTON);
    const uint32_t notebook = MakeNode("Notebook", places, CV_NT_POINTER);
    const uint32_t new_tag = MakeNode("Trastevere", rome, CV_NT_BUTTON);
    const uint32_t new_other = MakeNode("Sights", rome, CV_NT_POINTER);

    // For Trastevere the climb goes over Rome to Places, which has cg. The way down repeats that
    // path: Rome is a tag and takes City, Trastevere is a tag and takes Street. Sights is no tag,
    // so below City it takes Facts.
    const struct {
        uint32_t keyword;
        uint32_t expected;
    } cases[] = {
        {rome, city},
        {notebook, notes},
        {new_tag, street},
        {new_other, facts},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(g_kw.names[c.keyword]);
        EXPECT_EQ(Lookup(c.keyword), c.expected ? Rec(c.expected) : nullptr);
    }
    // The walk marks the guidance nodes it passes through.
    EXPECT_TRUE(Rec(street)->node_flags2 & CV_NF2_CREATION_GUIDANCE);
    // Rome was passed on the climb, but it is content and must not be marked as guidance.
    EXPECT_FALSE(Rec(rome)->node_flags2 & CV_NF2_CREATION_GUIDANCE);
    int32_t deepest = 0;
    Lookup(new_tag, CV_GUIDANCE_FIND, &deepest);
    // Two steps down from cg: one for Rome, one for Trastevere.
    EXPECT_EQ(deepest, 2);
}

TEST_F(Substructure, DescentPicksByNameWhereSeveralAreOffered) {
    const uint32_t cg = Guidance("cg", places);
    // Two tags are offered, so the kind no longer decides and the name has to. The one pointer
    // beside them doesn't matter for a keyword that is a tag.
    const uint32_t person = MakeNode("Person", cg, CV_NT_BUTTON);
    const uint32_t place = MakeNode("creation_guidance_Place", cg, CV_NT_BUTTON);
    MakeNode("Notes", cg, CV_NT_POINTER);
    // Person already exists below cg in the same tab, so MakeNode would hand that one back and the
    // lookup would start inside the guidance.
    const uint32_t person_kw = MakeNamesake("Person", places, CV_NT_BUTTON);
    const uint32_t place_kw = MakeNode("Place", places, CV_NT_BUTTON);
    const uint32_t prefixed_kw = MakeNamesake("creation_guidance_Place", places, CV_NT_BUTTON);
    const uint32_t thing_kw = MakeNode("Thing", places, CV_NT_BUTTON);
    // The prefix is matched case-sensitively.
    const uint32_t odd_kw = MakeNode("Creation_Guidance_Place", places, CV_NT_BUTTON);

    // Place matches once "creation_guidance_" is taken off the guidance name, and the keyword
    // carrying the full prefix reaches the same branch. Thing matches neither tag and gives null,
    // since the lookup doesn't settle for the first one.
    const struct {
        uint32_t keyword;
        uint32_t expected;
    } cases[] = {
        {person_kw, person}, {place_kw, place}, {prefixed_kw, place}, {thing_kw, 0}, {odd_kw, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(g_kw.names[c.keyword]);
        EXPECT_EQ(Lookup(c.keyword), c.expected ? Rec(c.expected) : nullptr);
    }
}

TEST_F(Substructure, NoMatchingKindEndsTheDescentForTagsOnly) {
    const uint32_t cg = Guidance("cg", places);
    const uint32_t notes = MakeNode("Notes", cg, CV_NT_POINTER);
    const uint32_t diary = MakeNode("Diary", notes, CV_NT_BUTTON);
    const uint32_t rome = MakeNode("Rome", places, CV_NT_BUTTON);
    const uint32_t sights = MakeNode("Sights", places, CV_NT_POINTER);
    // Paris lies between Sights and Louvre to test a level without a match: Sights takes Notes,
    // Paris is no tag and Notes offers only a tag, so the walk stays at Notes. Louvre is a tag and
    // takes Diary.
    const uint32_t louvre = MakeNode("Louvre", MakeNode("Paris", sights, CV_NT_POINTER), CV_NT_BUTTON);
    // A tag entry with no tag offered ends with null; a non-tag entry with no non-tag offered stays.
    EXPECT_EQ(Lookup(rome), nullptr);
    EXPECT_EQ(Lookup(sights), Rec(notes));
    EXPECT_EQ(Lookup(louvre), Rec(diary));
}

TEST_F(Substructure, ClimbStopsAtModeTwoAndAtTheScope) {
    // Builds cg, City and Street from the inside out: each inner call returns the parent for the
    // next one.
    MakeNode("Street", MakeNode("City", Guidance("cg", places), CV_NT_BUTTON), CV_NT_BUTTON);
    const uint32_t rome = MakeNode("Rome", places, CV_NT_BUTTON);
    const uint32_t trastevere = MakeNode("Trastevere", rome, CV_NT_BUTTON);
    EXPECT_NE(Lookup(trastevere), nullptr);
    // Trastevere has no guidance child of its own, and this mode doesn't go up to look for one.
    EXPECT_EQ(Lookup(trastevere, CV_GUIDANCE_HERE), nullptr);
    EXPECT_EQ(Lookup(trastevere, CV_GUIDANCE_CLIMB), Lookup(trastevere));
    // A parent outside the scope ends the climb.
    const uint32_t other = MakeNode("other", 0, CV_NT_ROOT, 0);
    EXPECT_EQ(CvDbE_GetCreateGuidance(Rec(trastevere), 0, 0, other, nullptr, nullptr), nullptr);
    EXPECT_EQ(CvDbE_GetCreateGuidance(nullptr, 0, 0, root, nullptr, nullptr), nullptr);
    // As with null, a value too small to be a record's address must be turned away before it is
    // read.
    EXPECT_EQ(CvDbE_GetCreateGuidance(reinterpret_cast<perTreenode *>(uintptr_t{0x11}), 0, 0, root, nullptr, nullptr),
              nullptr);
}

// The root's guidance has one tag branch: had the root's name joined the path, the descent would have
// gone one level deeper, to that branch.
TEST_F(Substructure, NamespaceRootIsClimbedThroughWithoutItsName) {
    const uint32_t cg = Guidance("cg", root);
    MakeNode("Leaf", cg, CV_NT_BUTTON);
    const uint32_t top = MakeNode("Top", root, CV_NT_TAB);
    // The result must be the guidance itself and not Leaf.
    EXPECT_EQ(Lookup(top), Rec(cg));
    // The root itself has nothing above it.
    const uint32_t bare = MakeNode("bare", 0, CV_NT_ROOT, 0);
    EXPECT_EQ(Lookup(bare), nullptr);
}

TEST_F(Substructure, PathGivenByTheCallerIsEmptiedAtTheEnd) {
    Guidance("cg", places);
    const uint32_t rome = MakeNode("Rome", places, CV_NT_BUTTON);
    // The lookup uses the caller's list as working space. It comes back empty but with its memory
    // kept, so it can serve again and the caller has to free it.
    CV_KWLIST_STRUCT_T path = {};
    CvDbE_GetCreateGuidance(Rec(rome), 0, 0, root, &path, nullptr);
    EXPECT_EQ(path.count, 0);
    EXPECT_GT(path.capacity, 0);
    CvMarkup_FreeKwList(&path);
}

// Places holds the guidance; the module M settled under Places holds Paris. The climb from Paris leaves
// the module for the namespace of Places.
TEST_F(Substructure, ModuleBelowAGuidedKeywordIsLookedThrough) {
    const uint32_t cg = Guidance("cg", places);
    const uint32_t city = MakeNode("City", cg, CV_NT_BUTTON);
    const uint32_t m = Module("M", places);
    const uint32_t paris = MakeNode("Paris", m, CV_NT_BUTTON);
    const uint32_t louvre = MakeNode("Louvre", m, CV_NT_BUTTON);
    // The module adds no level of its own to the path: Paris alone is matched below cg, and as a
    // tag it takes City.
    EXPECT_EQ(Lookup(paris), Rec(city));

    CV_KWLIST_STRUCT_T list = {};
    CvDbE_GetListOfNonModuleChildren(places, &list);
    // The module's place in the list is taken by its children, in their order. The guidance child
    // is an ordinary entry here.
    EXPECT_EQ(Keys(list), (std::vector<uintptr_t>{cg, paris, louvre}));
    CvMarkup_FreeKwList(&list);

    // A module without an owner on record gives no scope to climb on in.
    static_cast<CV_NAMESPACE_RECORD *>(Rec(m)->namespace_record)->owning_module = -1;
    EXPECT_EQ(Lookup(paris), nullptr);
    // A module that is settled nowhere is its own parent: the climb ends there.
    g_kw.parents[m] = m;
    // Were the climb not ended here, it would follow the parent link round and round on the same
    // keyword.
    EXPECT_EQ(Lookup(paris), nullptr);
}

TEST_F(Substructure, BranchesAreCountedThroughModulesAndBecomeGuidance) {
    const uint32_t cg = Guidance("cg", places);
    const uint32_t a = MakeNode("A", cg, CV_NT_BUTTON);
    const uint32_t b = MakeNode("B", cg, CV_NT_POINTER);
    const uint32_t m = Module("M", cg);
    const uint32_t c = MakeNode("C", m, CV_NT_BUTTON);
    // Starting at -1 shows that both counts are written and not just added to.
    int32_t branches = -1, non_tag = -1;
    CV_KWLIST_STRUCT_T list = {};
    CvDbE_CountCgBranches(Rec(cg), &branches, &non_tag, &list);
    // A and B hang directly below cg, and C is reached through the module. The module is a
    // bypassed pointer but isn't counted itself, so B remains the one non-tag branch.
    EXPECT_EQ(branches, 3);
    EXPECT_EQ(non_tag, 1);
    ASSERT_EQ(list.count, 3);
    // In this list the keys are addresses of records and the values are names, unlike the lists of
    // keyword numbers elsewhere in these tests.
    EXPECT_EQ(Keys(list),
              (std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(Rec(a)), reinterpret_cast<uintptr_t>(Rec(b)),
                                      reinterpret_cast<uintptr_t>(Rec(c))}));
    EXPECT_STREQ(reinterpret_cast<const char *>(list.values[1]), "B");
    CvMarkup_FreeKwList(&list);
    EXPECT_TRUE(Rec(a)->node_flags2 & CV_NF2_CREATION_GUIDANCE);
    EXPECT_TRUE(Rec(b)->node_flags2 & CV_NF2_CREATION_GUIDANCE);
    EXPECT_FALSE(Rec(m)->node_flags2 & CV_NF2_CREATION_GUIDANCE);

    // Without guidance both counts are reset to 0, so nothing is left over from the call before.
    // The list may be null.
    CvDbE_CountCgBranches(nullptr, &branches, &non_tag, nullptr);
    EXPECT_EQ(branches, 0);
    EXPECT_EQ(non_tag, 0);
}

TEST_F(Substructure, BranchesAreMadeOnceAndUndone) {
    const uint32_t cg = Guidance("cg", places);
    MakeNode("Facts", cg, CV_NT_POINTER);
    MakeNode("Sub", cg, CV_NT_BUTTON);
    MakeNode("Notes", cg, CV_NT_POINTER);
    const uint32_t rome = MakeNode("Rome", places, CV_NT_BUTTON);
    OpenGroup();

    EXPECT_EQ(Branch(rome, cg), 2);
    // The tag branch is left out where the guidance offers non-tag ones.
    EXPECT_EQ(ChildNames(rome), (std::vector<std::string>{"Facts", "Notes"}));
    // A plain button can't stay one once it has branches: both the stored type and the type shown
    // change to a button tab.
    EXPECT_EQ(Rec(rome)->node_type, CV_NT_BUTTONTAB);
    EXPECT_EQ(Rec(rome)->initial_node_type, CV_NT_BUTTONTAB);
    // The list names the keyword that received a branch, once for each branch, and not the new
    // keywords. Two branches give Rome twice.
    EXPECT_EQ(Keys(created), (std::vector<uintptr_t>{rome, rome}));
    const perTreenode *facts = Rec(Child(rome, "Facts"));
    ASSERT_NE(facts, nullptr);
    EXPECT_EQ(facts->node_type, CV_NT_POINTER);
    EXPECT_EQ(facts->creation_time, 100u);
    EXPECT_EQ(facts->root, root);
    EXPECT_TRUE(facts->node_flags2 & CV_NF2_MADE_NODE);
    EXPECT_FALSE(facts->node_flags & CV_NF_DISCOVERED);
    // The opener and one step for each of the two branches.
    ASSERT_EQ(undo.count, 3);
    const auto *item = reinterpret_cast<const CV_UNDO_ITEM_T *>(undo.keys[1]);
    EXPECT_EQ(item->item_kind, CV_UNDO_MAKE_POINTER_KEYWORD);
    // 7 is the default value of Branch, carried through to the step unchanged.
    EXPECT_EQ(item->caller_values[0], 7);

    // Both names exist below Rome by now, so the second call makes nothing, and neither list
    // grows.
    EXPECT_EQ(Branch(rome, cg), 0);
    EXPECT_EQ(ChildNames(rome).size(), 2u);
    EXPECT_EQ(created.count, 2);
    EXPECT_EQ(undo.count, 3);

    // The newest step is undone first, and the opener at 0 is left out. The index is passed by
    // address, so the call works on the loop's own copy.
    for (int32_t i : {2, 1})
        EXPECT_EQ(CvDbE_ProcessUndooletItem(&i, 2, 0, 0, 0, 0, 0, 0, &undo, nullptr), 1);
    EXPECT_TRUE(ChildNames(rome).empty());
}

TEST_F(Substructure, GuidanceFlagsDecideTheTargetAndWhatIsMade) {
    enum Shape { TagsOnly, SingleTagWithChildren };
    // Two tags give branches only when the collection flag asks for them, and a non-tag target
    // needs the second flag as well, which turns it into a pointer. In the last row nothing is
    // made, yet the target still becomes a button tab, because the single tag offered has a branch
    // of its own.
    const struct {
        const char *label;
        Shape shape;
        uint64_t flags;
        int target_type;
        int32_t made;
        int target_after;
    } cases[] = {
        {"tags only", TagsOnly, 0, CV_NT_BUTTON, 0, CV_NT_BUTTON},
        {"tags only, collection child", TagsOnly, CV_NF2_CREATE_COLLECTION_CHILD, CV_NT_BUTTON, 2, CV_NT_BUTTONTAB},
        {"as collections, non-tag target", TagsOnly,
         CV_NF2_CREATE_CHILDREN_AS_COLLECTIONS | CV_NF2_CREATE_COLLECTION_CHILD, CV_NT_PARAM_NODE, 2, CV_NT_POINTER},
        {"non-tag target", TagsOnly, CV_NF2_CREATE_COLLECTION_CHILD, CV_NT_PARAM_NODE, 0, CV_NT_PARAM_NODE},
        {"one branch with branches", SingleTagWithChildren, 0, CV_NT_BUTTON, 0, CV_NT_BUTTONTAB},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Gives each row a fresh store within one test. The order matters: TearDown frees what the
        // row before left behind, SetUp builds anew, and the framework's own TearDown clears up
        // after the last row.
        TearDown();
        SetUp();
        const uint32_t cg = Guidance("cg", places);
        Rec(cg)->node_flags2 |= c.flags;
        const uint32_t first = MakeNode("First", cg, CV_NT_BUTTON);
        if (c.shape == TagsOnly)
            MakeNode("Second", cg, CV_NT_BUTTON);
        else
            MakeNode("Inner", first, CV_NT_BUTTON);
        // Made before the group is opened, so its creation isn't part of what the branches record.
        const uint32_t target = MakeNode("Target", places, c.target_type);
        OpenGroup();
        EXPECT_EQ(Branch(target, cg), c.made);
        EXPECT_EQ(Rec(target)->node_type, c.target_after);
        EXPECT_EQ(static_cast<int32_t>(ChildNames(target).size()), c.made);
        if (c.made > 0) {
            // The guidance First is a plain button, but the branch made after it is a button tab.
            EXPECT_EQ(Rec(Child(target, "First"))->node_type, CV_NT_BUTTONTAB);
        }
    }
}

TEST_F(Substructure, BranchThatCouldNotBeMadeIsNotCounted) {
    const uint32_t cg = Guidance("cg", places);
    MakeNode("Facts", cg, CV_NT_POINTER);
    const uint32_t rome = MakeNode("Rome", places, CV_NT_BUTTON);
    // Without an undo list the step can't be recorded, so the branch must not count as made.
    EXPECT_EQ(CvDbE_CreateAutoBranches(Rec(rome), Rec(cg), 0, 0, 0, &created, nullptr, &position, nullptr), 0);
    // An item may not follow a closed group.
    int32_t opener = -1;
    CvDbE_Redoolet(u"Closed", &undo, &opener, &position);
    // Closes the group that was just opened, so the step for a new branch has no open group to
    // join.
    CvDbE_UndoEntry(u"Closed", &undo, opener, &position, 0, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(Branch(rome, cg), 0);
    // Covers both failed attempts: a branch without its undo step must not be left below Rome, and
    // Rome must not be listed as changed.
    EXPECT_TRUE(ChildNames(rome).empty());
    EXPECT_EQ(created.count, 0);
}

// Places > cg > Person > Facts: every keyword below Places gets Facts; deeper ones find no guidance.
TEST_F(Substructure, SubstructureIsAppliedToTheSubtreeForListedGuidanceOnly) {
    const uint32_t cg = Guidance("cg", places);
    const uint32_t person = MakeNode("Person", cg, CV_NT_BUTTON);
    MakeNode("Facts", person, CV_NT_POINTER);
    const uint32_t rome = MakeNode("Rome", places, CV_NT_BUTTON);
    const uint32_t milan = MakeNode("Milan", places, CV_NT_BUTTON);
    const uint32_t duomo = MakeNode("Duomo", milan, CV_NT_BUTTON);
    OpenGroup();

    CV_KWLIST_STRUCT_T keys = {};
    // Rome and Milan are tags and are led to Person, not to cg. With just cg on the list, the
    // guidance they find isn't listed, and nothing is made.
    CvMarkup_ModifyKwList(&keys, cg, 0, CV_KW_APPEND, "test");
    EXPECT_EQ(CvDbE_ApplySubStructure(places, &keys, 5, 0, 0, &created, &undo, &position, nullptr), 0);
    EXPECT_EQ(ChildNames(rome).size(), 0u);

    CvMarkup_ModifyKwList(&keys, person, 0, CV_KW_APPEND, "test");
    // The two are Rome and Milan. Duomo would need a tag below Person, which offers only Facts, so
    // its lookup ends with null.
    EXPECT_EQ(CvDbE_ApplySubStructure(places, &keys, 5, 0, 0, &created, &undo, &position, nullptr), 2);
    EXPECT_EQ(ChildNames(rome), (std::vector<std::string>{"Facts"}));
    // The new branch goes after the children that were already there.
    EXPECT_EQ(ChildNames(milan), (std::vector<std::string>{"Duomo", "Facts"}));
    EXPECT_TRUE(ChildNames(duomo).empty());
    EXPECT_EQ(ChildNames(person), (std::vector<std::string>{"Facts"})); // the guidance itself is left alone
    // A second run finds Facts in place and makes nothing, so applying guidance again is harmless.
    EXPECT_EQ(CvDbE_ApplySubStructure(places, &keys, 5, 0, 0, &created, &undo, &position, nullptr), 0);
    CvMarkup_FreeKwList(&keys);
}

TEST_F(Substructure, SubstructuredNodesAreListedInPreOrder) {
    const uint32_t a = MakeNode("A", places, CV_NT_TAB);
    const uint32_t b = MakeNode("B", a, CV_NT_BUTTON);
    MakeNode("D", b, CV_NT_BUTTON);
    MakeNode("E", b, CV_NT_BUTTON);
    const uint32_t c = MakeNode("C", a, CV_NT_BUTTON);
    MakeNode("F", c, CV_NT_BUTTON);
    const uint32_t m = Module("M", c);
    MakeNode("G", m, CV_NT_BUTTON);
    // Single has one child, and that isn't structure enough to be listed. A has B and C, B has D
    // and E, and C has F and the module.
    MakeNode("Lone", MakeNode("Single", places, CV_NT_TAB), CV_NT_BUTTON);
    CV_KWLIST_STRUCT_T list = {};
    CvDbE_FindSubstructuredNodes(places, &list);
    EXPECT_EQ(Keys(list), (std::vector<uintptr_t>{places, a, b, c}));
    CvMarkup_FreeKwList(&list);
}

// Sets up a small tree in both the store and a tree control, so the tests can compare the type
// kept in the record with the image shown. The node type doubles as the image number.
class Gathering : public Substructure {
protected:
    void SetUp() override {
        Substructure::SetUp();
        tab = MakeNode("T", places, CV_NT_TAB);
        buttontab = MakeNode("BT", tab, CV_NT_BUTTONTAB);
        button = MakeNode("b", buttontab, CV_NT_BUTTON);
        collection = MakeNode("C", tab, CV_NT_POINTER);
        MakeNode("c", collection, CV_NT_BUTTON);
        empty_tab = MakeNode("Empty", tab, CV_NT_TAB);
        // Parents stand before their children in this list, because an item is inserted below its
        // parent's item, which must already exist. The lower-case "c" gets no item; it is there so
        // that the collection has a child.
        for (uint32_t k : {tab, buttontab, button, collection, empty_tab}) {
            perTreenode *r = Rec(k);
            r->initial_node_type = r->node_type;
            r->active_tree_item = tree.InsertItem(u"x", r->node_type, r->node_type,
                                                  k == tab ? TVI_ROOT : Rec(g_kw.parents[k])->active_tree_item);
        }
    }
    void TearDown() override {
        // The items belong to this fixture's tree control, so the records let go of them before
        // the store is taken down.
        for (uint32_t k : {tab, buttontab, button, collection, empty_tab})
            Rec(k)->active_tree_item = nullptr;
        Substructure::TearDown();
    }

    // Reads the state in a fixed order: tab, button tab, button, collection, empty tab. On the way
    // it checks that both images of an item agree with the record.
    std::vector<int> Shown() {
        std::vector<int> out;
        for (uint32_t k : {tab, buttontab, button, collection, empty_tab}) {
            int image = -1, selected = -1;
            tree.GetItemImage(Rec(k)->active_tree_item, image, selected);
            EXPECT_EQ(image, selected);
            EXPECT_EQ(image, Rec(k)->initial_node_type);
            out.push_back(Rec(k)->initial_node_type);
        }
        return out;
    }

    CTreeCtrl tree;
    uint32_t tab = 0, buttontab = 0, button = 0, collection = 0, empty_tab = 0;
};

TEST_F(Gathering, TabsWithChildrenAreBypassedAndRestored) {
    const std::vector<int> plain{CV_NT_TAB, CV_NT_BUTTONTAB, CV_NT_BUTTON, CV_NT_POINTER, CV_NT_TAB};
    // The third argument gives the direction: 0 gathers into bypassed forms, 1 brings the plain
    // ones back. The empty tab keeps its form because it has no children to show in its place, and
    // the button isn't of a kind that is gathered.
    CvDbE_RecursiveGather(&tree, Rec(tab), 0, 0);
    EXPECT_EQ(Shown(), (std::vector<int>{CV_NT_BYPASSED_TAB, CV_NT_BYPASSED_BUTTONTAB, CV_NT_BUTTON,
                                         CV_NT_BYPASSED_POINTER, CV_NT_TAB}));
    // Gathering changes the type shown; the keyword's real type stays.
    EXPECT_EQ(Rec(tab)->node_type, CV_NT_TAB);
    CvDbE_RecursiveGather(&tree, Rec(tab), 1, 0);
    EXPECT_EQ(Shown(), plain);

    // With the last argument 1, the starting node keeps its form and the change begins with its
    // children.
    CvDbE_RecursiveGather(&tree, Rec(tab), 0, 1);
    EXPECT_EQ(Shown(),
              (std::vector<int>{CV_NT_TAB, CV_NT_BYPASSED_BUTTONTAB, CV_NT_BUTTON, CV_NT_BYPASSED_POINTER, CV_NT_TAB}));
    CvDbE_RecursiveGather(&tree, Rec(tab), 1, 1);
    EXPECT_EQ(Shown(), plain);

    // Without a tree control the record is still changed; there is just no image to follow it.
    CvDbE_RecursiveGather(nullptr, Rec(tab), 0, 0);
    EXPECT_EQ(Rec(tab)->initial_node_type, CV_NT_BYPASSED_TAB);
    CvDbE_RecursiveGather(&tree, nullptr, 1, 0);
}

TEST_F(Substructure, ImportedNodesAreHandedOutOnce) {
    const uint32_t x = MakeNode("X", places, CV_NT_BUTTON);
    const uint32_t x1 = MakeNode("X1", x, CV_NT_BUTTON);
    const uint32_t x2 = MakeNode("X2", x1, CV_NT_BUTTON);
    const uint32_t y = MakeNode("Y", places, CV_NT_BUTTON);
    MakeNode("Y1", y, CV_NT_BUTTON);
    const uint32_t z = MakeNode("Z", places, CV_NT_BUTTON);
    // The mark on X brings its whole subtree with it, so X1 and X2 need none. Y has no mark and
    // stays out together with Y1.
    Rec(x)->change_flags |= CV_CF_CHILD_ADDED;
    Rec(z)->change_flags |= CV_CF_CHILD_ADDED;
    CV_KWLIST_STRUCT_T list = {};
    CvDbE_GetActiveTreeAugmentations(Rec(places), &list);
    // The marks on X and Z aren't looked at until the top node itself says that nodes were added.
    EXPECT_EQ(list.count, 0);

    Rec(places)->change_flags |= CV_CF_NODES_ADDED;
    CvDbE_GetActiveTreeAugmentations(Rec(places), &list);
    EXPECT_EQ(Keys(list), (std::vector<uintptr_t>{x, x1, x2, z}));
    EXPECT_EQ(std::vector<uintptr_t>(list.values, list.values + list.count), std::vector<uintptr_t>(4, 1));
    // Both marks are taken back while the list is filled, the one on the top node and the one on
    // the added node. That is what makes the next call find nothing new.
    EXPECT_EQ(Rec(places)->change_flags & CV_CF_NODES_ADDED, 0u);
    EXPECT_EQ(Rec(x)->change_flags & CV_CF_CHILD_ADDED, 0u);

    Rec(places)->change_flags |= CV_CF_NODES_ADDED;
    CvDbE_GetActiveTreeAugmentations(Rec(places), &list);
    // The top is marked again, but X and Z no longer are, so the list keeps its four entries.
    EXPECT_EQ(list.count, 4);
    CvMarkup_FreeKwList(&list);
}

} // namespace

namespace {

// A chain 100,000 keywords deep: every walk keeps its own stack, so none runs the thread's stack out.
TEST_F(Substructure, WalksOfADeepChainDoNotRecurse) {
    constexpr int kDepth = 100000;
    uint32_t bottom = places;
    for (int i = 0; i < kDepth; ++i) {
        // Each keyword becomes the parent of the next, so d0 lies below Places and d99999 at the
        // bottom.
        bottom = MakeNode(("d" + std::to_string(i)).c_str(), bottom, CV_NT_BYPASSED_TAB);
        Rec(bottom)->initial_node_type = CV_NT_BYPASSED_TAB;
        Rec(bottom)->change_flags |= CV_CF_CHILD_ADDED;
    }
    Rec(bottom)->node_flags |= CV_NF_CHOICE_ITEM;
    // The bottom keyword is called d99999, but its record carries the name "bottom", by which the
    // searches further down look for it. The seventh, zeroed byte ends the text.
    Rec(bottom)->node_name = static_cast<char *>(CvMarkup_Calloc(7, 1, "test"));
    std::memcpy(Rec(bottom)->node_name, "bottom", 6);
    // A second child at the top makes it the one node with structure below it.
    const uint32_t side = MakeNode("side", places, CV_NT_TAB);

    CvDbE_FindSubstructuredNodes(root, &created);
    // Each keyword of the chain has a single child, so none of them is listed, while Places has d0
    // and side.
    ASSERT_EQ(created.count, 1);
    EXPECT_EQ(created.keys[0], places);

    EXPECT_EQ(CvDb_FindDescendantByName("bottom", places, 0), bottom);

    CvDbE_RecursiveGather(nullptr, Rec(places), 1, 0);
    // The change has reached the last level, so the walk went all the way down.
    EXPECT_EQ(Rec(bottom)->initial_node_type, CV_NT_TAB);

    CV_KWLIST_STRUCT_T added = {};
    Rec(places)->change_flags |= CV_CF_NODES_ADDED;
    CvDbE_GetActiveTreeAugmentations(Rec(places), &added);
    // Each keyword carries its own mark and also lies below marked ones, yet it must be listed
    // once.
    EXPECT_EQ(added.count, kDepth);
    CvMarkup_FreeKwList(&added);

    // The guidance lookup climbs the whole chain to the guidance child at the top and comes back down.
    const uint32_t guide = MakeNode("guide", places, CV_NT_TAB);
    Rec(guide)->node_flags2 |= CV_NF2_CREATION_GUIDANCE;
    int32_t deepest = 0;
    CvDbE_GetCreateGuidance(Rec(bottom), 0, 0, root, nullptr, &deepest);
    // The path has one entry for each keyword of the chain, 100,000 in all. The guide has no
    // branches and the entries are no tags, so the descent stays at it while still counting the
    // levels.
    EXPECT_EQ(deepest, kDepth);

    // The vocabulary writer nests one element per level.
    CV_XML_STRUCT_T doc{};
    int32_t pending = 0;
    CvDb_WriteNodeXml(&doc, places, 0, 0, 0, 0, &pending, 0, 0, nullptr, 1);
    // Copied by its length before the block is freed, since the checks below run on the copy.
    const std::string xml = doc.text ? std::string(doc.text, doc.used) : std::string();
    if (doc.text)
        CvMarkup_xml_free(doc.text);
    std::size_t ends = 0;
    for (std::size_t at = xml.find("</cv:element>"); at != std::string::npos; at = xml.find("</cv:element>", at + 1))
        ++ends;
    // 100,000 for the chain and three more make 100,003. A missing end tag at any level would show
    // here.
    EXPECT_EQ(ends, static_cast<std::size_t>(kDepth) + 3) << "the chain, places, side and guide";
    EXPECT_NE(xml.find("cv:element_name='d99999'"), std::string::npos);

    // The metadata tree: a path of one item per level, found again from the top, expanded as a whole.
    EXPECT_EQ(cvstore::mdtree::FindMatchingKeyword(places, "bottom", 0), bottom);
    CTreeCtrl tree;
    // Returns the item of the bottom keyword after making the items on the way to it.
    const HTREEITEM item = CvDb_InsertKwPathIntoMetadata(nullptr, bottom, &tree, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(cvstore::mdtree::MetaDescendant(tree, nullptr, Rec(bottom)), item);
    CvDb_ExpandAllCvmd(&tree, tree.GetRootItem());
    // The parent of the deepest item is the last one that can be opened, so its state shows that
    // the expansion went the whole way.
    EXPECT_TRUE(tree.GetItemState(tree.GetParentItem(item), TVIS_EXPANDED) & TVIS_EXPANDED);

    // The child list looks through every bypassed level down to the leaf.
    const uint32_t leaf = MakeNode("leaf", bottom, CV_NT_TAB);
    CV_KWLIST_STRUCT_T children{};
    CvDbE_GetListOfChildKeywords(Rec(places), &children);
    // The leaf takes the place of the whole chain, so it comes before side and guide, which follow
    // d0 among the children of Places.
    EXPECT_EQ(Keys(children), (std::vector<uintptr_t>{leaf, side, guide}));
    CvMarkup_FreeKwList(&children);

    // As a chain of pointers it leads the path finder to a namespace root at the bottom, and a short name
    // is found through it as through any content nodes.
    for (uint32_t k = bottom; k != places; k = g_kw.parents[k])
        Rec(k)->node_type = CV_NT_BYPASSED_POINTER;
    const char *uri = CV_VOCABULARY_BASE "/f/far_01_001.cvtv";
    const uint32_t far = MakeNode("far", bottom, CV_NT_ROOT, 0);
    // Links the namespace root to the end of the chain, so that the way from d0 downwards leads
    // into it.
    g_kw.parents[far] = bottom;
    cvtest::BindUri(far, uri);
    const uint32_t cat = MakeNode("cat", far, CV_NT_BUTTON);
    CV_KWLIST_STRUCT_T found{};
    // The finder starts at d0 and has to pass the full chain before it meets the root bound to
    // this address; "/cat" is then looked up inside it.
    EXPECT_EQ(CvDbu_RecursivePathFinder("/cat", &found, Child(places, "d0"), 0, uri, -1, nullptr, 1, "test", 1), 1);
    EXPECT_EQ(Keys(found), std::vector<uintptr_t>{cat});
    CvMarkup_FreeKwList(&found);
    EXPECT_EQ(CvDbE_LookUpKeyword("leaf", places, 0, 0, 1), leaf);
}

} // namespace
