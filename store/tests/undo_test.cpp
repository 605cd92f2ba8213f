// Undo and redo: the undo list's entries, replaying groups by keyword path, deletes that come back as they
// were, and the minor-version bump of a namespace URI.
#include "cvmarkup/uris.h"
#include "cvstore/namespaces.h"
#include "cvstore/undo.h"
#include "graph/graph_internal.h"
#include "graph/undo_internal.h"
#include "store_fixture.h"
#include "tables/image_state.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using cvstore::g_kw;
using cvtest::BindUri;
using cvtest::MakeNode;
using cvtest::MakePlain;

// Finds the first live child with this name, or 0. Freed keywords can still be linked in the
// sibling chain, so they are passed over by their status bit.
std::uint32_t Child(std::uint32_t parent, const char *name) {
    for (std::uint32_t x = g_kw.childs[parent]; x != 0; x = g_kw.siblings[x])
        if (!(g_kw.status[x] & CV_KS_FREE) && std::strcmp(g_kw.names[x], name) == 0)
            return x;
    return 0;
}

// Names, node types, flags and children in order, string properties included (they are plain
// children); keyword numbers are left out, since a restored keyword may get a new one.
void Dump(std::uint32_t k, int depth, std::string &out) {
    // Two spaces per level show the nesting, so a child restored under the wrong parent changes
    // the text. The function calls itself for each level and therefore suits only the small
    // fixture, not the deep chain tested further down.
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += g_kw.names[k];
    out += " status=" + std::to_string(g_kw.status[k]);
    // Plain keywords have no record and show only name and status. The root is printed by name,
    // since its number could differ after a restore.
    if (const perTreenode *r = g_kw.support[k]) {
        out += " type=" + std::to_string(r->node_type) + " kind=" + std::to_string(r->keyword_kind) +
               " display=" + std::to_string(r->display_flags) + " flags=" + std::to_string(r->node_flags) +
               " skip=" + std::to_string(r->skip_code) + " created=" + std::to_string(r->creation_time) +
               " compartment=" + std::to_string(r->compartment) + " root=" + g_kw.names[r->root];
        if (r->node_text)
            out += std::string(" text=") + r->node_text;
    }
    out += '\n';
    for (std::uint32_t x = g_kw.childs[k]; x != 0; x = g_kw.siblings[x])
        Dump(x, depth + 1, out);
}

// Two dumps compare as plain strings, and a failed check then prints both trees.
std::string Dump(std::uint32_t k) {
    std::string out;
    Dump(k, 0, out);
    return out;
}

// A string property is a chain of three plain keywords: the property, the language below it and
// the text below that, for example friendly_name, en, "Paris, France".
void SetString(std::uint32_t k, const char *property, const char *language, const char *text) {
    MakePlain(text, MakePlain(language, MakePlain(property, k)));
}

// Follows the chain that SetString builds and gives back an empty string when a link is missing,
// so a lost property shows up as a failed comparison and not as a crash.
std::string StringOf(std::uint32_t k, const char *property, const char *language) {
    const std::uint32_t p = Child(k, property);
    const std::uint32_t l = p ? Child(p, language) : 0;
    return l && g_kw.childs[l] ? g_kw.names[g_kw.childs[l]] : "";
}

// The details are zeroed, so a test fills in only the fields its kind needs. An item that is
// accepted takes them over and they are freed with the list; after a refusal they still belong to
// the caller.
CV_UNDO_DETAILS_T *NewDetails() {
    return static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "cont"));
}

// The details travel through the call as a 64-bit word, because for some kinds that word is the
// address of a text or of a list instead.
uint64_t AsWord(CV_UNDO_DETAILS_T *d) {
    return reinterpret_cast<uintptr_t>(d);
}

// The fixture holds a vocabulary with two cities, plus an undo list and the position for its next
// entry. Paris is rich in fields, strings and children so that a restore has much to get wrong;
// Rome is bare and not marked as made by the user.
class Undo : public cvtest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        root = MakeNode("vocab", 0, CV_NT_BYPASSED_POINTER, 0);
        places = MakeNode("Places", root, CV_NT_TAB);
        paris = MakeNode("Paris", places, CV_NT_BUTTON);
        perTreenode *r = g_kw.support[paris];
        // This mark is what lets Paris be deleted without force. Rome lacks it, which the test of
        // a refused delete depends on.
        r->display_flags = CV_DF_NEW_BY_USER;
        // Values other than zero, so that a restore that forgets a field cannot pass by leaving it
        // empty.
        r->keyword_kind = 5;
        r->skip_code = 3;
        r->creation_time = 1234567890;
        // Six zeroed bytes for five letters: the last byte stays 0 and ends the text.
        r->node_text = static_cast<char *>(CvMarkup_Calloc(6, 1, "test"));
        std::memcpy(r->node_text, "paris", 5);
        SetString(paris, "friendly_name", "en", "Paris, France");
        SetString(paris, "help_string", "fr", "La capitale");
        louvre = MakeNode("Louvre", paris, CV_NT_BUTTONTAB);
        g_kw.support[louvre]->display_flags = CV_DF_NEW_BY_USER;
        SetString(louvre, "friendly_name", "en", "The Louvre");
        MakeNode("Visitors", louvre, CV_NT_PARAM_NODE);
        rome = MakeNode("Rome", places, CV_NT_BUTTON);
    }

    // The entries and what they own go first, then the list's own arrays, and the base class comes
    // last, as it does for SetUp in reverse.
    void TearDown() override {
        CvDbE_FreeUndoSwathe(0, &list);
        CvMarkup_FreeKwList(&list);
        StoreTest::TearDown();
    }

    // Direction 1 carries the operation out and records it at the current position, which then
    // moves on. The result is 1 when an item was added and 0 when it was refused. Kinds that need
    // bases or extra values call the function directly.
    int32_t Record(uint32_t keyword, CV_UNDO_DETAILS_T *details, int32_t kind) {
        return CvDbE_ProcessUndooletItem(&position, 1, keyword, AsWord(details), 0, 0, kind, 0, &list, nullptr);
    }

    // Replays the items of the group that ends at the closer, backwards (2) or forwards (3).
    void Replay(int32_t closer_index, int32_t direction) {
        // The closer knows its opener, and the items lie strictly between the two. With an opener
        // at 0 and a closer at 3, items 1 and 2 are replayed.
        const auto *closer = reinterpret_cast<CV_UNDO_CLOSER_T *>(list.keys[closer_index]);
        std::vector<int32_t> items;
        for (int32_t i = closer->opener_index + 1; i < closer_index; ++i)
            items.push_back(i);
        // Undo must run from the last item to the first, because a later item was applied to the
        // state that the earlier ones left behind.
        if (direction == 2)
            std::reverse(items.begin(), items.end());
        // Everything but the index and the direction is 0, as a replay takes its keyword, kind and
        // details from the stored item. The index is a loop copy, so the fixture's position stays
        // where it was.
        for (int32_t i : items)
            EXPECT_EQ(CvDbE_ProcessUndooletItem(&i, direction, 0, 0, 0, 0, 0, 0, &list, nullptr), 1);
    }

    uint32_t root = 0, places = 0, paris = 0, louvre = 0, rome = 0;
    // Starts empty, and each test fills it through the store's own calls.
    CV_KWLIST_STRUCT_T list = {};
    // The index at which the next entry goes, one past the last entry after a group is closed.
    int32_t position = 0;
};

TEST_F(Undo, GroupOfTwoItemsUndoesAndRedoesExactly) {
    const std::string before = Dump(root);
    int32_t opener = -1;
    ASSERT_EQ(CvDbE_Redoolet(u"Delete Paris, hide Rome", &list, &opener, &position), 0);
    // The opener has to be in the list before any item, and the closer follows after the last.
    ASSERT_EQ(Record(paris, NewDetails(), CV_UNDO_DELETE_KEYWORD), 1);
    ASSERT_EQ(Record(rome, NewDetails(), CV_UNDO_HIDE_KEYWORD), 1);
    CvDbE_UndoEntry(u"Delete Paris, hide Rome", &list, opener, &position, 0, 0, 0, 0, places, nullptr);

    ASSERT_EQ(list.count, 4);
    // The values tell the kinds of entry apart: 2 for the opener, 1 for an item and 3 for the
    // closer. Closing the group also writes the closer's index back into the opener.
    EXPECT_EQ(std::vector<uintptr_t>(list.values, list.values + 4), (std::vector<uintptr_t>{2, 1, 1, 3}));
    EXPECT_EQ(reinterpret_cast<CV_UNDO_OPENER_T *>(list.keys[0])->closer_index, 3);
    EXPECT_EQ(position, 4);

    const std::string after = Dump(root);
    EXPECT_EQ(Child(places, "Paris"), 0u);
    EXPECT_TRUE(g_kw.support[rome]->display_flags & CV_DF_HIDDEN);

    // One round would not be enough. Paris may come back under a new keyword number, and the
    // second round works only if the item has taken over that number.
    for (int round = 0; round < 2; ++round) {
        Replay(3, 2);
        EXPECT_EQ(Dump(root), before) << "undo, round " << round;
        Replay(3, 3);
        EXPECT_EQ(Dump(root), after) << "redo, round " << round;
    }
}

TEST_F(Undo, UndoneDeleteRestoresTypeChildrenAndStrings) {
    int32_t opener = -1;
    CvDbE_Redoolet(u"Delete", &list, &opener, &position);
    Record(paris, NewDetails(), CV_UNDO_DELETE_KEYWORD);
    CvDbE_UndoEntry(u"Delete", &list, opener, &position, 0, 0, 0, 0, 0, nullptr);
    ASSERT_EQ(Child(places, "Paris"), 0u);
    // The delete must take the children out of the name lookup too, not only unlink Paris from
    // Places.
    EXPECT_EQ(CvDbE_LookUpKeyword("Louvre", 0, CV_LOOKUP_ANY, 0, 0), 0u);

    // The group is an opener at 0, one item at 1 and the closer at 2.
    Replay(2, 2);
    const uint32_t back = Child(places, "Paris");
    ASSERT_NE(back, 0u);
    const perTreenode *r = g_kw.support[back];
    ASSERT_NE(r, nullptr);
    // The record holds its own keyword number, which must be the new one. A stale number would
    // send later code to a freed or reused keyword.
    EXPECT_EQ(r->keyword, back);
    EXPECT_EQ(r->root, root);
    EXPECT_EQ(r->node_type, CV_NT_BUTTON);
    EXPECT_EQ(r->keyword_kind, 5);
    EXPECT_EQ(r->skip_code, 3);
    EXPECT_EQ(r->creation_time, 1234567890u);
    EXPECT_STREQ(r->node_text, "paris");
    EXPECT_EQ(StringOf(back, "friendly_name", "en"), "Paris, France");
    EXPECT_EQ(StringOf(back, "help_string", "fr"), "La capitale");

    // The child node must return with its record, strings and children, not merely as a name.
    const uint32_t child = Child(back, "Louvre");
    ASSERT_NE(child, 0u);
    EXPECT_EQ(g_kw.support[child]->node_type, CV_NT_BUTTONTAB);
    EXPECT_EQ(g_kw.support[child]->keyword, child);
    EXPECT_EQ(StringOf(child, "friendly_name", "en"), "The Louvre");
    EXPECT_NE(Child(child, "Visitors"), 0u);
    // The name hash knows the restored keywords again.
    EXPECT_EQ(CvDbE_LookUpKeyword("Louvre", back, 0, 0, 1), child);
    // The item now names the restored keyword.
    EXPECT_EQ(reinterpret_cast<CV_UNDO_ITEM_T *>(list.keys[1])->keyword, back);
}

TEST_F(Undo, VeryDeepBranchIsDeletedRestoredAndDeletedAgain) {
    // The copy, the restore and the destruction keep their own stacks: a recursion per level would not
    // survive this chain.
    g_kw.support[rome]->display_flags = CV_DF_NEW_BY_USER;
    constexpr int kDepth = 100000;
    uint32_t parent = rome;
    // Each keyword is the only child of the one before it, from d0 down to d99999.
    for (int i = 0; i < kDepth; ++i)
        parent = MakePlain(("d" + std::to_string(i)).c_str(), parent);
    int32_t opener = -1;
    CvDbE_Redoolet(u"Delete", &list, &opener, &position);
    Record(rome, NewDetails(), CV_UNDO_DELETE_KEYWORD);
    CvDbE_UndoEntry(u"Delete", &list, opener, &position, 0, 0, 0, 0, 0, nullptr);
    ASSERT_EQ(Child(places, "Rome"), 0u);

    Replay(2, 2);
    uint32_t k = Child(places, "Rome");
    ASSERT_NE(k, 0u);
    int depth = 0;
    // The loop goes down by first children and leaves k at the deepest keyword. The depth shows
    // that no link was lost, and the last name shows that the order held.
    for (uint32_t c = g_kw.childs[k]; c != 0; c = g_kw.childs[c], ++depth)
        k = c;
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(std::string(g_kw.names[k]), "d" + std::to_string(kDepth - 1));
    // Paris, the sibling before it, keeps its place.
    EXPECT_EQ(g_kw.siblings[paris], Child(places, "Rome"));

    // The redo has to destroy the restored chain, which is as deep as the first one.
    Replay(2, 3);
    EXPECT_EQ(Child(places, "Rome"), 0u);
}

TEST_F(Undo, DeleteRefusedByTheDestroyRulesChangesNothing) {
    // Rome is a vocabulary button the user did not make: deleting it needs force.
    const std::string before = Dump(root);
    int32_t opener = -1;
    CvDbE_Redoolet(u"Delete", &list, &opener, &position);
    // The operation is refused by the store, yet the item is still recorded: the replay below
    // expects it at index 1 and expects 1 as the result of undoing it.
    Record(rome, NewDetails(), CV_UNDO_DELETE_KEYWORD);
    CvDbE_UndoEntry(u"Delete", &list, opener, &position, 0, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(Dump(root), before);
    // Undoing a delete that never took place must not add a second Rome.
    Replay(2, 2);
    EXPECT_EQ(Dump(root), before);
}

// A vocabulary's button that the user did not make goes when the vocabulary is the user's own (its URI
// under one of the user's bases) and comes back with its strings; in another owner's it stays.
TEST_F(Undo, ButtonsOfTheUsersOwnVocabularyGoAndComeBack) {
    CV_KWLIST_STRUCT_T bases{0, 0, 1, nullptr, nullptr};
    // The base for the user "username" is what the vocabulary's URI is compared with in the second
    // case.
    CvMarkup_MakeUriBase("username", &bases, 1);
    SetString(rome, "friendly_name", "en", "Rome, Italy");
    const std::string before = Dump(root);
    struct Case {
        const char *owner;
        bool goes;
    };
    // The order matters: the refused case for mary leaves Rome in place for the case that deletes
    // it.
    for (const Case c : {Case{"mary", false}, Case{"username", true}}) {
        SCOPED_TRACE(c.owner);
        char uri[300] = {};
        ASSERT_EQ(CvMarkup_MakeUri(c.owner, "vocab", 1, 1, uri, sizeof uri, 0), 0);
        // Binds the same root to another owner's URI, so the two cases differ in nothing but the
        // owner.
        BindUri(root, uri);
        // The check gives 0 when the delete may go ahead and 1 when it may not, and it must agree
        // with what the recorded delete then does.
        EXPECT_EQ(CvDbE_CheckUndoableDelete(rome, &bases), c.goes ? 0 : 1);
        int32_t opener = -1;
        CvDbE_Redoolet(u"Delete", &list, &opener, &position);
        // Called directly because Record passes no bases, and without them the user's own
        // vocabulary could not be recognised.
        CvDbE_ProcessUndooletItem(&position, 1, rome, AsWord(NewDetails()), 0, 0, CV_UNDO_DELETE_KEYWORD, 0, &list,
                                  &bases);
        CvDbE_UndoEntry(u"Delete", &list, opener, &position, 0, 0, 0, 0, 0, &bases);
        EXPECT_EQ(Child(places, "Rome") == 0, c.goes);
    }
    // The groups of both cases stand in the list, at 0 to 2 and 3 to 5. The last closer is
    // therefore position - 1, which is 5, and only the second group has a delete to undo.
    Replay(position - 1, 2);
    EXPECT_EQ(Dump(root), before);
    EXPECT_EQ(StringOf(Child(places, "Rome"), "friendly_name", "en"), "Rome, Italy");
    CvMarkup_FreeKwAllocList(&bases);
}

TEST_F(Undo, HideIsUndoneAndRedone) {
    int32_t opener = -1;
    CvDbE_Redoolet(u"Hide", &list, &opener, &position);
    Record(rome, NewDetails(), CV_UNDO_HIDE_KEYWORD);
    CvDbE_UndoEntry(u"Hide", &list, opener, &position, 0, 0, 0, 0, 0, nullptr);
    // The pointer can be kept through all the replays, since hiding changes flags in the record
    // and does not replace it.
    const perTreenode *r = g_kw.support[rome];
    // Hidden is kept in two flag words, and both must be set and cleared together at every step.
    EXPECT_EQ(r->node_flags & CV_NF_HIDDEN, CV_NF_HIDDEN);
    EXPECT_EQ(r->display_flags & CV_DF_HIDDEN, CV_DF_HIDDEN);
    Replay(2, 2);
    EXPECT_EQ(r->node_flags & CV_NF_HIDDEN, 0u);
    EXPECT_EQ(r->display_flags & CV_DF_HIDDEN, 0u);
    Replay(2, 3);
    EXPECT_EQ(r->node_flags & CV_NF_HIDDEN, CV_NF_HIDDEN);
    EXPECT_EQ(r->display_flags & CV_DF_HIDDEN, CV_DF_HIDDEN);
}

TEST_F(Undo, PointerKeywordIsMadeAndTakenAway) {
    CV_UNDO_DETAILS_T *d = NewDetails();
    // Name, parent and creation time are the caller's wishes; the type and the root of the new
    // node are worked out from the source and its place.
    std::strcpy(d->name, "ParisLink");
    d->parent = rome;
    d->creation_time = 42;
    int32_t opener = -1;
    CvDbE_Redoolet(u"Link", &list, &opener, &position);
    Record(paris, d, CV_UNDO_MAKE_POINTER_KEYWORD);
    CvDbE_UndoEntry(u"Link", &list, opener, &position, 0, 0, 0, 0, 0, nullptr);
    const uint32_t made = Child(rome, "ParisLink");
    ASSERT_NE(made, 0u);
    const perTreenode *r = g_kw.support[made];
    EXPECT_EQ(r->node_type, CV_NT_BUTTONTAB); // the source is a button
    EXPECT_EQ(r->root, root);
    // The time comes from the details and not from the clock, so a redo can make the node with the
    // same time.
    EXPECT_EQ(r->creation_time, 42u);
    EXPECT_TRUE(r->node_flags2 & CV_NF2_MADE_NODE);
    Replay(2, 2);
    EXPECT_EQ(Child(rome, "ParisLink"), 0u);
    Replay(2, 3);
    // Redo makes the node afresh from the stored details, so it is looked up by name and not by
    // its first number.
    EXPECT_NE(Child(rome, "ParisLink"), 0u);
}

TEST_F(Undo, EquivalenceIsTakenBackAndMadeAgain) {
    // The partner lives in a second namespace of its own, so the link crosses from one vocabulary
    // to another.
    const uint32_t other = MakeNode("other", 0, CV_NT_BYPASSED_POINTER, 0);
    const uint32_t city = MakeNode("City", other, CV_NT_BUTTON);
    // The pointer paths of an equivalence name the namespaces by their URIs.
    BindUri(root, "http://example.org/vocab_01_001.cvtv");
    BindUri(other, "http://example.org/other_01_001.cvtv");
    CV_UNDO_DETAILS_T *d = NewDetails();
    d->partner = city;
    int32_t opener = -1;
    CvDbE_Redoolet(u"Equate", &list, &opener, &position);
    // Called directly because this kind needs the two extra values 2 and 8, where Record passes 0.
    ASSERT_EQ(CvDbE_ProcessUndooletItem(&position, 1, paris, AsWord(d), 2, 0, CV_UNDO_EQUATE, 8, &list, nullptr), 1);
    CvDbE_UndoEntry(u"Equate", &list, opener, &position, 0, 0, 0, 0, 0, nullptr);

    perTreenode *a = g_kw.support[paris];
    perTreenode *b = g_kw.support[city];
    // The same checks serve after the first run and after the redo, so both must leave the same
    // state. The list is asserted before its count is read, to avoid following a null pointer.
    const auto equated = [&] {
        EXPECT_EQ(a->equivalence_link, city);
        EXPECT_EQ(b->equivalence_link, paris);
        ASSERT_NE(a->pointer_list, nullptr);
        EXPECT_EQ(a->pointer_list->count, 1);
        EXPECT_TRUE(a->display_flags & CV_DF_HIDDEN);
        EXPECT_TRUE(a->change_flags & 0x800);
    };
    equated();
    Replay(2, 2);
    // Both an empty link and a link to the node itself mean a ring with no other member, so either
    // is accepted after the undo.
    EXPECT_TRUE(a->equivalence_link == 0 || a->equivalence_link == paris);
    EXPECT_TRUE(b->equivalence_link == 0 || b->equivalence_link == city);
    // The list may be gone or merely empty, as both hold no pointer.
    EXPECT_TRUE(!a->pointer_list || a->pointer_list->count == 0);
    EXPECT_FALSE(a->display_flags & CV_DF_HIDDEN);
    EXPECT_FALSE(a->change_flags & 0x800);
    Replay(2, 3);
    equated();
}

TEST_F(Undo, CloneIsTakenAwayAndMadeAgain) {
    struct Case {
        uint32_t destination;
        const char *name;
        const char *expected;
    };
    // With an empty name the clone takes the name of its source, which is free under Rome. In
    // Places the name Paris is taken by the original, so the clone becomes Paris2.
    for (const Case &c : std::vector<Case>{{rome, "", "Paris"}, {places, "Paris", "Paris2"}}) {
        CV_UNDO_DETAILS_T *d = NewDetails();
        d->parent = c.destination;
        std::strcpy(d->name, c.name);
        d->creation_time = 99;
        int32_t opener = -1;
        CvDbE_Redoolet(u"Clone", &list, &opener, &position);
        Record(paris, d, CV_UNDO_CLONE_NODE);
        CvDbE_UndoEntry(u"Clone", &list, opener, &position, 0, 0, 0, 0, 0, nullptr);
        // The groups of both cases pile up in the list, so the closer is found from the position:
        // 2 for the first case and 5 for the second.
        const int32_t closer = position - 1;
        const uint32_t copy = Child(c.destination, c.expected);
        ASSERT_NE(copy, 0u) << c.expected;
        const perTreenode *r = g_kw.support[copy];
        ASSERT_NE(r, nullptr);
        // The clone has a record of its own that names the clone. Copying the source's record
        // unchanged would leave the number of Paris in it.
        EXPECT_EQ(r->keyword, copy);
        EXPECT_EQ(r->node_type, CV_NT_BUTTON);
        EXPECT_EQ(r->keyword_kind, 5);
        EXPECT_EQ(r->creation_time, 99u);
        EXPECT_STREQ(r->node_text, "paris");
        EXPECT_EQ(StringOf(copy, "friendly_name", "en"), "Paris, France");
        EXPECT_EQ(Child(copy, "Louvre"), 0u); // child nodes stay with the original
        Replay(closer, 2);
        EXPECT_EQ(Child(c.destination, c.expected), 0u);
        Replay(closer, 3);
        EXPECT_NE(Child(c.destination, c.expected), 0u);
    }
    // Taking the clones away and making them again must not touch the original, which shares its
    // parent with the second clone.
    EXPECT_NE(Child(places, "Paris"), 0u);
}

TEST_F(Undo, SplitEquivalenceDestroysTheCopyAndUndoBringsOneBack) {
    // The user's trips hold a copy of the vocabulary's Paris that grabs it.
    BindUri(root, "http://example.org/vocab_01_001.cvtv");
    const uint32_t trips = MakeNode("trips", 0, CV_NT_BYPASSED_POINTER, 0);
    BindUri(trips, "http://example.org/trips_01_001.cvtv");
    const uint32_t folder = MakeNode("Folder", trips, CV_NT_TAB);
    const uint32_t copy = MakeNode("Paris", folder, CV_NT_BUTTON);
    g_kw.support[copy]->display_flags = CV_DF_NEVER_WHACKED;
    // This records only the relation from the copy to the master. The equivalence link itself is
    // set by the pointer processing on the next line, and the test stops if that link is missing.
    CvDbE_MakeHasa(g_kw.support[copy], g_kw.support[paris], CV_NF_GRABSA, nullptr);
    CvDbE_ProcessPointers("en", nullptr, nullptr);
    ASSERT_EQ(g_kw.support[copy]->equivalence_link, paris);
    perTreenode *master = g_kw.support[paris];
    // Puts the master into the state that the split must undo: hidden in both flag words and
    // marked as upgraded. Without these flags the later checks for cleared bits would prove
    // nothing.
    master->node_flags |= CV_NF_HIDDEN;
    master->display_flags |= CV_DF_HIDDEN;
    master->change_flags |= CV_CF_UPGRADED;

    CV_UNDO_DETAILS_T *d = NewDetails();
    // The details name the copy's parent, while the recorded keyword is the master.
    d->parent = folder;
    int32_t opener = -1;
    CvDbE_Redoolet(u"Split", &list, &opener, &position);
    ASSERT_EQ(Record(paris, d, CV_UNDO_SPLIT_EQUIVALENCE), 1);
    CvDbE_UndoEntry(u"Split", &list, opener, &position, 0, 0, 0, 0, 0, nullptr);
    const int32_t closer = position - 1;

    // Used after the first split and after the redo. It looks up live children by name, because
    // the copy destroyed by the redo is a different keyword from the first one.
    const auto split = [&] {
        EXPECT_EQ(cvstore::LiveChildNamed(folder, "Paris"), 0u);
        EXPECT_EQ(master->equivalence_link, 0u);
        EXPECT_EQ(master->node_flags & CV_NF_HIDDEN, 0u);
        EXPECT_EQ(master->display_flags & CV_DF_HIDDEN, 0u);
        EXPECT_EQ(master->change_flags & CV_CF_UPGRADED, 0u);
    };
    split();
    // The record of the destroyed copy can still be read; it is marked dead and has left the ring.
    EXPECT_TRUE(g_kw.support[copy]->node_flags & CV_NF_DEAD);
    EXPECT_EQ(g_kw.support[copy]->equivalence_link, 0u);

    Replay(closer, 2);
    const uint32_t clone = cvstore::LiveChildNamed(folder, "Paris");
    ASSERT_NE(clone, 0u);
    // Undo does not revive the destroyed copy but makes a new keyword in the same folder, so a
    // number kept from before the split is of no use afterwards.
    EXPECT_NE(clone, copy);
    const CV_KWLIST_STRUCT_T *pointers = g_kw.support[clone]->pointer_list;
    ASSERT_NE(pointers, nullptr);
    ASSERT_EQ(pointers->count, 1);
    // The value of a pointer entry holds other bits too, so the mask cuts out the relation, which
    // must be the same grab as before.
    EXPECT_EQ(pointers->values[0] & 0x3F0, uintptr_t{CV_NF_GRABSA});
    // The ring is listed from the keyword asked for, so Paris comes first and its new clone
    // second.
    EXPECT_EQ(cvstore::RingOf(paris), (std::vector<uint32_t>{paris, clone}));

    // The redo must act on the clone that the undo made, not on the first copy, which is already
    // dead.
    Replay(closer, 3);
    split();
    EXPECT_TRUE(g_kw.support[clone]->node_flags & CV_NF_DEAD);
}

TEST_F(Undo, ListMechanics) {
    int32_t opener = -1;
    // An item needs an open group: right after a closer nothing is added.
    CvDbE_Redoolet(u"one", &list, &opener, &position);
    CvDbE_UndoEntry(u"one", &list, opener, &position, 0, 0, 0, 0, 0, nullptr);
    CV_UNDO_DETAILS_T *orphan = NewDetails();
    // The refused item leaves the list as it was, and the details remain the test's own. That is
    // why they are freed by hand below.
    EXPECT_EQ(Record(rome, orphan, CV_UNDO_HIDE_KEYWORD), 0);
    EXPECT_EQ(list.count, 2);
    CvMarkupFree(orphan);

    // A group cannot open right after an item: the beep goes through the main program's callback.
    static int beeps = 0;
    static uint32_t frequency = 0;
    CvDbE_SetUndoBeep([](uint32_t hz, uint32_t) {
        ++beeps;
        frequency = hz;
    });
    CvDbE_Redoolet(u"two", &list, &opener, &position);
    Record(rome, NewDetails(), CV_UNDO_HIDE_KEYWORD);
    // A value that no call would produce. It is still there after the refusal, so a failed opening
    // does not write the opener's index.
    int32_t refused = -7;
    EXPECT_EQ(CvDbE_Redoolet(u"three", &list, &refused, &position), -1);
    EXPECT_EQ(refused, -7);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(frequency, 1024u);
    // The four entries are the closed first group, the second opener and its item. The refused
    // opener has added nothing.
    EXPECT_EQ(list.count, 4);
    // The callback is set for the whole store and would otherwise stay in force after this test.
    CvDbE_SetUndoBeep(nullptr);
    // This time a keyword is given, and the closer stores its path, which the next check looks
    // for.
    CvDbE_UndoEntry(u"two", &list, opener, &position, 0, 0, 0, 0, rome, nullptr);
    ASSERT_EQ(list.count, 5);
    EXPECT_NE(reinterpret_cast<CV_UNDO_CLOSER_T *>(list.keys[4])->path, nullptr);

    // The closer's description and its opener's are touched up together.
    CvDbE_TouchUpUndoDescription(u"renamed", &list, 5);
    EXPECT_EQ(std::u16string(reinterpret_cast<CV_UNDO_CLOSER_T *>(list.keys[4])->description), u"renamed");
    EXPECT_EQ(std::u16string(reinterpret_cast<CV_UNDO_OPENER_T *>(list.keys[2])->description), u"renamed");

    // Opening at position 2 of five entries drops entries 2 to 4 first.
    position = 2;
    // This is what happens when the user undoes something and then starts a new operation: the
    // entries that could have been redone are dropped. The new opener takes index 2, so the count
    // is 3 and the next position is 3.
    EXPECT_EQ(CvDbE_Redoolet(u"four", &list, &opener, &position), 0);
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(opener, 2);
    EXPECT_EQ(position, 3);
    EXPECT_EQ(std::u16string(reinterpret_cast<CV_UNDO_OPENER_T *>(list.keys[2])->description), u"four");

    // Freeing from index 0 empties the list but leaves its arrays to TearDown.
    CvDbE_FreeUndoSwathe(0, &list);
    EXPECT_EQ(list.count, 0);
}

// Run under the address sanitizer, a leak of anything an entry owns fails the program.
TEST_F(Undo, FreeingReleasesWhatEntriesOwn) {
    // The texts come from the store's own allocator, since the list releases them later with the
    // matching call. The extra byte is for the closing zero.
    const auto text = [](const char *t) {
        auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(std::strlen(t) + 1), 1, "test"));
        std::strcpy(copy, t);
        return copy;
    };
    int32_t opener = -1;
    CvDbE_Redoolet(u"Many", &list, &opener, &position);

    // Kinds 120 to 125: a text of their own, and details that are a text too.
    CvDbE_ProcessUndooletItem(&position, 1, paris, reinterpret_cast<uintptr_t>(text("old name")), 0, 0, 120, 0, &list,
                              nullptr);
    // The second text is hung on the item after it was added. The position has already moved on,
    // so the new item is at position - 1, and from here on the item owns the text.
    reinterpret_cast<CV_UNDO_ITEM_T *>(list.keys[position - 1])->text = reinterpret_cast<uintptr_t>(text("new name"));

    // Kinds 142 and 143 keep a text in their two caller values.
    const uint64_t held = reinterpret_cast<uintptr_t>(text("held"));
    CvDbE_ProcessUndooletItem(&position, 1, 0, AsWord(NewDetails()), static_cast<int32_t>(held & 0xFFFFFFFF),
                              static_cast<int32_t>(held >> 32), 142, 0, &list, nullptr);

    // Kinds 109 and 130: an old and a new text.
    for (const int32_t kind : {109, 130}) {
        CvDbE_ProcessUndooletItem(&position, 1, paris, reinterpret_cast<uintptr_t>(text("new")), 0, 0, kind, 0, &list,
                                  nullptr);
        reinterpret_cast<CV_UNDO_ITEM_T *>(list.keys[position - 1])->text = reinterpret_cast<uintptr_t>(text("old"));
    }

    // Detail type 5, an item set: the saved items and the listed keywords' paths, texts with a closing null
    // key among them.
    const auto textList = [&](std::initializer_list<const char *> texts) {
        auto *l = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "test"));
        // The owned mark tells the list that its keys are texts it must free itself.
        l->owned = 1;
        // A null in the texts is appended as a null key, so freeing must cope with an entry that
        // holds no text.
        for (const char *t : texts)
            CvMarkup_ModifyKwList(l, reinterpret_cast<uintptr_t>(t ? text(t) : nullptr), 3, CV_KW_APPEND, "test");
        return l;
    };
    // Both kinds own two lists inside their details, so the lists, their texts and the details
    // struct all have to be released.
    for (const int32_t kind : {141, 315}) {
        CV_UNDO_DETAILS_T *d = NewDetails();
        d->detail_type = CV_UNDO_DETAILS_LISTS;
        d->list = textList({"/\"a\":\"/x\"", nullptr});
        d->text_list = textList({"/\"a\":\"/y\""});
        CvDbE_ProcessUndooletItem(&position, 1, 0, AsWord(d), 0, 0, kind, 0, &list, nullptr);
    }

    // Kind 140: the saved-items list itself.
    CvDbE_ProcessUndooletItem(&position, 1, paris, reinterpret_cast<uintptr_t>(textList({"one", "two"})), 1, 0, 140, 0,
                              &list, nullptr);

    // Detail type 2: five texts.
    CV_UNDO_DETAILS_T *five = NewDetails();
    five->detail_type = CV_UNDO_DETAILS_FIVE_TEXTS;
    // The loop variable is a reference to the pointer, so each assignment fills a slot of the
    // array and not a copy.
    for (char *&t : five->texts)
        t = text("t");
    CvDbE_ProcessUndooletItem(&position, 1, 0, AsWord(five), 0, 0, 303, 0, &list, nullptr);

    // A keyword operation's record keeps paths and a typed name in its texts whatever its sub-kind.
    for (const int32_t kind : {300, 301, 311, 312, 313, 314}) {
        CV_UNDO_DETAILS_T *op = NewDetails();
        op->detail_type = CV_UNDO_DETAILS_TWO_TEXTS;
        // All the text slots are filled although the detail type speaks of two texts. Freeing by
        // the type alone would lose the others.
        for (char *&t : op->texts)
            t = text("p");
        CvDbE_ProcessUndooletItem(&position, 1, 0, AsWord(op), 0, 0, kind, 0, &list, nullptr);
    }

    // Kind 98: the file pair of a quick delete, the path and the hidden name.
    CV_UNDO_DETAILS_T *files = NewDetails();
    files->detail_type = CV_UNDO_DETAILS_TWO_THEN_THREE;
    files->texts[0] = text("/pics/a.jpg");
    files->texts[1] = text("/pics/.a.jpg.hid");
    CvDbE_ProcessUndooletItem(&position, 1, 0, AsWord(files), 0, 0, 98, 0, &list, nullptr);

    CvDbE_UndoEntry(u"Many", &list, opener, &position, 0, 0, 0, 0, paris, nullptr);
    // The sum is one opener, the items for kinds 120 and 142, two for 109 and 130, two for 141 and
    // 315, one each for 140 and 303, six keyword operations, one for kind 98 and the closer: 17.
    ASSERT_EQ(list.count, 17);
    // Starting at index 1 keeps the opener, so the count that remains is 1.
    CvDbE_FreeUndoSwathe(1, &list);
    EXPECT_EQ(list.count, 1);
}

// A path names the namespace and then the names from below the root down to the keyword. The root
// itself has a single slash in the second part.
TEST_F(Undo, ItemsFindTheirKeywordByPath) {
    const std::string path = cvstore::MakeKeywordPath(louvre);
    EXPECT_EQ(path, "/\"vocab\":\"/Places/Paris/Louvre\"");
    EXPECT_EQ(cvstore::MakeKeywordPath(root), "/\"vocab\":\"/\"");
    // Single and double quotes are both accepted. An unknown name, an unknown namespace, a missing
    // closing quote and a text without the leading form all resolve to 0, so a caller must be
    // ready for a keyword that cannot be found.
    for (const auto &[text, expected] : std::vector<std::pair<std::string, uint32_t>>{
             {path, louvre},
             {"/'vocab':'/Places/Rome'", rome},
             {"/\"vocab\":\"/\"", root},
             {"/\"vocab\":\"/Places/Nowhere\"", 0},
             {"/\"other\":\"/Places\"", 0},
             {"/\"vocab\":\"/Places", 0},
             {"Places/Rome", 0},
         })
        EXPECT_EQ(cvstore::ResolveKeywordPath(text.c_str()), expected) << text;
}

// Needs the store but none of the cities or the undo list.
class FreeNames : public cvtest::StoreTest {};

TEST_F(FreeNames, NextFreeVariantOrNoneWithinTheBound) {
    const uint32_t parent = MakePlain("parent", 0);
    for (const char *name : {"Beach", "Beach2", "trips", "trips0"})
        MakePlain(name, parent);
    // The test for a taken name is handed in by the caller, so the search itself knows nothing
    // about keywords.
    const auto taken = [&](const char *c) { return cvstore::LiveChildNamed(parent, c) != 0; };
    // A name that is free comes back unchanged, without a number.
    EXPECT_EQ(cvstore::FreeName("Dune", 64, taken), "Dune");
    // Beach and Beach2 are taken, so the next variant is Beach3.
    EXPECT_EQ(cvstore::FreeName("Beach", 64, taken), "Beach3");
    // The caller can supply its own numbering. This one is shifted by one, so the number 2 gives
    // trips1, which is free although trips and trips0 are not.
    EXPECT_EQ(cvstore::FreeName("trips", 64, taken, [](uint32_t i) { return "trips" + std::to_string(i - 1); }),
              "trips1");
    // Every variant taken: the caller hears that none is free instead of waiting for ever.
    EXPECT_EQ(cvstore::FreeName("Beach", 64, [](const char *) { return true; }), "");
}

// A forward bump writes one more than the larger of the URI's own minor and the newest known one:
// with 4 and 6 it writes 7. In reverse the newest is left out and 4 becomes 5. The result is the
// minor that the URI held before.
TEST(UriMinor, BumpArithmetic) {
    char uri[256];
    char expected[256];
    struct Case {
        int minor;
        char kind;
        int newest;
        bool reverse;
        int result;
        // The refused rows are those where 999 is the minor or the newest, and a reverse from
        // minor 0. They return -1.
        int written; // -1: unchanged
    };
    for (const Case &c : std::vector<Case>{
             {4, 0, 6, false, 4, 7},
             {4, 0, 6, true, 4, 5},
             {4, 'm', 0, false, 4, 5},
             {12, 'q', 3, false, 12, 13},
             {999, 0, 0, false, -1, -1},
             {4, 0, 999, false, -1, -1},
             {0, 0, 0, true, -1, -1},
         }) {
        ASSERT_EQ(CvMarkup_MakeUri("abcd", "birds", 1, c.minor, uri, sizeof uri, c.kind), 0);
        // For a refused row the expected URI is built from the old minor, so the comparison also
        // proves that the text was not touched.
        CvMarkup_MakeUri("abcd", "birds", 1, c.written < 0 ? c.minor : c.written, expected, sizeof expected, c.kind);
        int32_t old_minor = -9, new_minor = -9;
        EXPECT_EQ(cvstore::BumpUriMinor(uri, c.newest, c.reverse, &old_minor, &new_minor), c.result) << c.minor;
        EXPECT_STREQ(uri, expected);
        if (c.result >= 0) {
            // The old minor reported is the larger of the two numbers even in reverse: 6 for the
            // second row, though the URI itself held 4.
            EXPECT_EQ(old_minor, std::max(c.minor, c.newest));
            EXPECT_EQ(new_minor, c.written);
        } else {
            // On a refusal the output keeps its starting value, so a caller must look at the
            // result before using it.
            EXPECT_EQ(old_minor, -9);
        }
    }
    // An ordinary address without the parts of a vocabulary URI is refused as well, and both
    // output pointers may be null.
    char plain[] = "http://example.org/not_a_vocabulary";
    EXPECT_EQ(cvstore::BumpUriMinor(plain, 0, false, nullptr, nullptr), -1);
}

TEST_F(Undo, AddingNodeKeepsTheNewVersionMark) {
    EXPECT_EQ(CvDbE_AddingNode(nullptr, 0, nullptr, nullptr, nullptr, 0), -1);
    // The value is 43, which cannot be the address of an aligned record. It has to be rejected by
    // its bits, before anything is read through it.
    EXPECT_EQ(CvDbE_AddingNode(reinterpret_cast<perTreenode *>(uintptr_t{8 * 5 + 3}), 0, nullptr, nullptr, nullptr, 0),
              -1);
    // Nothing due, nothing forced: nothing happens.
    EXPECT_EQ(CvDbE_AddingNode(g_kw.support[paris], 0, nullptr, nullptr, nullptr, 0), 0);

    perTreenode *r = g_kw.support[root];
    // The mark sits on the root's record, although the calls pass Paris: the function goes from
    // the node to its namespace.
    r->node_flags |= 0x800000;
    int32_t pending = 0;
    // The root has no URI in the URI table, so no version can be written; the mark is still taken.
    EXPECT_EQ(CvDbE_AddingNode(g_kw.support[paris], 0, nullptr, nullptr, &pending, 0), -1);
    // The pending flag remembers that the mark was taken. It has to be kept by the caller and
    // handed back for the reverse, which reads it to know whether to restore the mark.
    EXPECT_EQ(pending, 1);
    EXPECT_EQ(r->node_flags & 0x800000, 0u);
    // Reverse puts the mark back as the pending flag says.
    EXPECT_EQ(CvDbE_AddingNode(g_kw.support[paris], 0, nullptr, nullptr, &pending, 1), -1);
    EXPECT_EQ(r->node_flags & 0x800000, 0x800000u);
}

TEST_F(Undo, AddingNodeBumpsTheUriOfTheNamespace) {
    struct Case {
        int newest;
        int32_t reverse;
        int result;
        int written;
    };
    // The same arithmetic as above, now through the store: 4 with a newest of 6 becomes 7, or 5 in
    // reverse, and a newest of 999 leaves the URI at 4.
    for (const Case &c : std::vector<Case>{{6, 0, 4, 7}, {6, 1, 4, 5}, {999, 0, -1, 4}}) {
        char uri[256];
        ASSERT_EQ(CvMarkup_MakeUri("abcd", "birds", 1, 4, uri, sizeof uri, 0), 0);
        BindUri(root, uri);
        perTreenode *r = g_kw.support[root];
        // The record may not exist yet, and the newest version is read from it. It is made once
        // and then serves the later cases too.
        if (!r->namespace_record)
            r->namespace_record = CvMarkup_Calloc(1, sizeof(CV_NAMESPACE_RECORD), "test");
        // Index 1 of the newest version is the minor number, the part that the bump compares.
        static_cast<CV_NAMESPACE_RECORD *>(r->namespace_record)->newest_version[1] = static_cast<uint16_t>(c.newest);
        // Set anew for each case, because a call takes the mark away.
        r->node_flags |= 0x800000;

        int32_t old_minor = -9, new_minor = -9, pending = 0;
        // Louvre lies three levels below the root, and still it is the URI of the root that
        // changes.
        EXPECT_EQ(CvDbE_AddingNode(g_kw.support[louvre], 0, &old_minor, &new_minor, &pending, c.reverse), c.result);
        char expected[256];
        CvMarkup_MakeUri("abcd", "birds", 1, c.written, expected, sizeof expected, 0);
        // Read back from the store and not from the local buffer, since the bump has to reach the
        // URI that is bound to the root.
        EXPECT_STREQ(cvstore::NamespaceUriText(root), expected) << c.newest << " " << c.reverse;
        if (c.result >= 0) {
            EXPECT_EQ(new_minor, c.written);
        }
    }
}

} // namespace

namespace {

// The vocabulary belongs to another owner than the bases, so the module made below Paris gets a
// URI of its own.
TEST_F(Undo, OwnedModuleIsMadeUnboundAndMadeAgain) {
    char uri[300] = {};
    CvMarkup_MakeUri("cv", "vocab", 1, 1, uri, sizeof uri, 0);
    BindUri(root, uri);
    CV_KWLIST_STRUCT_T bases{};
    CvMarkup_MakeUriBase("bob", &bases, 0);

    CV_UNDO_DETAILS_T *d = NewDetails();
    d->parent = paris;
    int32_t opener = -1;
    CvDbE_Redoolet(u"Module", &list, &opener, &position);
    // Called directly because the new module's URI depends on the bases, which Record does not
    // pass.
    ASSERT_EQ(CvDbE_ProcessUndooletItem(&position, 1, paris, AsWord(d), 0, 0, CV_UNDO_OWNED_MODULE, 0, &list, &bases),
              1);
    CvDbE_UndoEntry(u"Module", &list, opener, &position, 0, 0, 0, 0, 0, nullptr);
    const auto *item = reinterpret_cast<CV_UNDO_ITEM_T *>(list.keys[1]);
    // The item keeps the module's keyword number apart from the keyword it was recorded for, which
    // is Paris.
    const uint32_t module = item->further_keyword;
    ASSERT_NE(module, 0u);
    EXPECT_EQ(g_kw.parents[module], paris);
    // The details can still be read through d, because the list keeps this very struct. The
    // function has written the module's URI into its texts.
    ASSERT_NE(d->texts[1], nullptr);
    // URI and name are copied into strings of the test's own, since the undo destroys the module
    // they are compared with afterwards.
    const std::string module_uri = d->texts[1];
    const std::string module_name = g_kw.names[module];
    EXPECT_EQ(CvDbs_GetRoot(module_uri.c_str()), module);

    Replay(2, 2);
    EXPECT_EQ(Child(paris, module_name.c_str()), 0u) << "the module is destroyed";
    EXPECT_EQ(CvDbs_GetRoot(module_uri.c_str()), 0u) << "and its URI bound to no root";

    // Replay would pass null for the bases, so the redo is called directly. The item stands at
    // index 1, between opener and closer.
    int32_t at = 1;
    ASSERT_EQ(CvDbE_ProcessUndooletItem(&at, 3, 0, 0, 0, 0, 0, 0, &list, &bases), 1);
    EXPECT_NE(item->further_keyword, 0u);
    // The module may come back under another keyword number, but its URI must be the same and must
    // lead to the new number.
    EXPECT_EQ(CvDbs_GetRoot(module_uri.c_str()), item->further_keyword);

    // The list started zeroed and so is not marked as the owner of its keys. Its texts are freed
    // one by one before the arrays that hold them.
    for (int32_t i = 0; i < bases.count; ++i) {
        auto *key = reinterpret_cast<char *>(bases.keys[i]);
        CvMarkupFree(key);
    }
    CvMarkup_FreeKwList(&bases);
}

} // namespace
