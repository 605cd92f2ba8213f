// Acceptance of discovered keywords (climbing, sweeping, equivalence rings, pending strings), the
// quarantine and bulk marks, the purge search over image slots, release for deletion and stripping.
#include "cvmarkup/kwlist.h"
#include "cvstore/images.h"
#include "cvstore/keyword_acceptance.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/string_properties.h"
#include "cvstore/undo.h"
#include "graph/graph_internal.h"
#include "store_fixture.h"
#include "tables/image_state.h"

#include <string>
#include <vector>

namespace {

using cvtest::MakeNode;
using cvtest::MakePlain;

HTREEITEM Item(uintptr_t n) {
    return reinterpret_cast<HTREEITEM>(n * 8);
}

using cvtest::Rec;

// The discovered flag alone is enough to make IsAccepted false, so a test can watch it turn true.
uint32_t Discovered(const char *name, uint32_t parent, uint32_t root = UINT32_MAX) {
    const uint32_t k = MakeNode(name, parent, CV_NT_BUTTONTAB, root);
    Rec(k)->node_flags |= CV_NF_DISCOVERED;
    return k;
}

// Sets the one flag that IsAccepted requires. The node counts as accepted as long as neither the
// discovered nor the changed flag is added.
uint32_t Accepted(const char *name, uint32_t parent, uint32_t root = UINT32_MAX) {
    const uint32_t k = MakeNode(name, parent, CV_NT_BUTTONTAB, root);
    Rec(k)->node_flags2 |= CV_NF2_MADE_NODE;
    return k;
}

// Acceptance takes three conditions together: not discovered, not changed since acceptance, and
// marked as a made node. Clearing the discovered flag without setting the made mark would not
// pass.
bool IsAccepted(uint32_t k) {
    const perTreenode *r = Rec(k);
    return !(r->node_flags & CV_NF_DISCOVERED) && !(r->node_flags2 & CV_NF2_CHANGED_SINCE_ACCEPTANCE) &&
           (r->node_flags2 & CV_NF2_MADE_NODE);
}

class KeywordAcceptance : public cvtest::StoreTest {};

// The chain is vocab, Places, Europe, Rome, with Paris beside Rome and Colosseum below it.
// Accepting Rome must also accept the discovered levels above it, as an accepted tag below an
// unaccepted one would be out of reach of its parents.
TEST_F(KeywordAcceptance, DiscoveredTagClimbsToTopDiscoveredAncestorAndLeavesOthersAlone) {
    const uint32_t root = Accepted("vocab", 0, 0);
    const uint32_t a = Discovered("Places", root);
    const uint32_t b = Discovered("Europe", a);
    const uint32_t c = Discovered("Rome", b);
    const uint32_t sibling = Discovered("Paris", b);
    const uint32_t child = Discovered("Colosseum", c);
    Rec(a)->all_tags_item = Item(1); // a has no active-tree item: the reference keeps b's
    Rec(b)->all_tags_item = Item(2);
    Rec(b)->active_tree_item = Item(3);
    Rec(c)->all_tags_item = Item(4);
    Rec(c)->active_tree_item = Item(5);

    perTreenode *highest = nullptr;
    HTREEITEM active = nullptr, all_tags = nullptr;
    EXPECT_EQ(CvDbE_AcceptTag(Rec(c), &highest, &active, &all_tags, 3, 1, "en", 0), 1);
    // The climb ends at Places, since vocab above it is already accepted. Each handle is that of
    // the highest accepted level that has one: Item(1) from Places for all tags, but Item(3) from
    // Europe for the active tree.
    EXPECT_EQ(highest, Rec(a));
    EXPECT_EQ(all_tags, Item(1));
    EXPECT_EQ(active, Item(3));
    for (uint32_t k : {a, b, c})
        EXPECT_TRUE(IsAccepted(k)) << cvstore::NameOf(k);
    EXPECT_FALSE(IsAccepted(sibling));
    EXPECT_FALSE(IsAccepted(child)) << "a changed tag is accepted without its subtree";
    EXPECT_TRUE(IsAccepted(root));
}

// The starting tag is already accepted, so the call turns to what lies below it. Cats needs
// acceptance because of its changed flag and Lynx because of its discovered flag, which covers
// both reasons.
TEST_F(KeywordAcceptance, AcceptedTagSweepsItsSubtreeWithoutReporting) {
    const uint32_t root = Accepted("vocab", 0, 0);
    const uint32_t t = Accepted("Animals", root);
    const uint32_t c = Accepted("Cats", t);
    const uint32_t g = Discovered("Lynx", c);
    Rec(g)->all_tags_item = Item(7);
    Rec(c)->node_flags2 |= CV_NF2_CHANGED_SINCE_ACCEPTANCE;

    // The three outputs start with recognisable values. Finding them unchanged afterwards proves
    // that a sweep does not write to them, even though Lynx has a tree item that could have been
    // reported.
    perTreenode *highest = Rec(root);
    HTREEITEM active = Item(9), all_tags = Item(10);
    EXPECT_EQ(CvDbE_AcceptTag(Rec(t), &highest, &active, &all_tags, 3, 1, "en", 0), 1);
    EXPECT_TRUE(IsAccepted(c));
    EXPECT_TRUE(IsAccepted(g));
    EXPECT_EQ(highest, Rec(root));
    EXPECT_EQ(active, Item(9));
    EXPECT_EQ(all_tags, Item(10));

    // The return value tells whether anything changed: 1 for the first sweep, 0 once the subtree
    // is accepted throughout.
    EXPECT_EQ(CvDbE_AcceptTag(Rec(t), &highest, &active, &all_tags, 3, 1, "en", 0), 0) << "nothing left to change";
    EXPECT_EQ(CvDbE_AcceptTag(Rec(t), &highest, &active, &all_tags, 2, 1, "en", 0), 0);
}

TEST_F(KeywordAcceptance, EquivalentsAreAcceptedWithTheirSubtrees) {
    const uint32_t root = Accepted("vocab", 0, 0);
    const uint32_t t = Discovered("Car", root);
    const uint32_t e1 = Discovered("Automobile", root);
    const uint32_t e2 = Discovered("Motorcar", root);
    const uint32_t below = Discovered("Sedan", e1);
    const uint32_t unrelated = Discovered("Bicycle", root);
    // The links form a closed ring, Car to Automobile to Motorcar and back to Car, so a walk along
    // it has to stop when it meets its start again.
    Rec(t)->equivalence_link = e1;
    Rec(e1)->equivalence_link = e2;
    Rec(e2)->equivalence_link = t;

    perTreenode *highest = nullptr;
    // The handle outputs may be null when the caller has no use for them.
    EXPECT_EQ(CvDbE_AcceptTag(Rec(t), &highest, nullptr, nullptr, 1, 1, "en", 0), 1);
    // Sedan lies below an equivalent and is accepted with it, unlike a child of the tag that was
    // changed itself. Bicycle shares the parent but not the ring and stays as it was.
    for (uint32_t k : {t, e1, e2, below})
        EXPECT_TRUE(IsAccepted(k)) << cvstore::NameOf(k);
    EXPECT_FALSE(IsAccepted(unrelated));
    // The highest tag reported is Car itself, as its parent was accepted before. Accepting the
    // equivalents does not alter this.
    EXPECT_EQ(highest, Rec(t));
}

TEST_F(KeywordAcceptance, PendingStringOfTheLanguageBecomesItsText) {
    const uint32_t root = Accepted("vocab", 0, 0);
    const uint32_t t = Discovered("House", root);
    // A pending string is a small tree: the property friendly_name, below it a node named temp
    // plus the language, and below that a node whose name is the text.
    const uint32_t property = MakePlain("friendly_name", t);
    const uint32_t pending_de = MakePlain("tempde", property);
    MakePlain("Haus", pending_de);
    const uint32_t pending_fr = MakePlain("tempfr", property);
    MakePlain("Maison", pending_fr);

    // The language passed here selects which pending string is taken over. All three record and
    // handle outputs are null, so the text is handled without them.
    EXPECT_EQ(CvDbE_AcceptTag(Rec(t), nullptr, nullptr, nullptr, 3, 1, "de", 0), 1);
    char16_t buffer[64] = {};
    ASSERT_NE(CvDbE_GetFriendlyName(t, "de", 1, "test", buffer, 64), nullptr);
    EXPECT_EQ(std::u16string(buffer), u"Haus");
    EXPECT_EQ(cvstore::LiveChildNamed(property, "tempde"), 0u);
    EXPECT_NE(cvstore::LiveChildNamed(property, "tempfr"), 0u) << "other languages stay pending";
    // The text now sits under a node named for the language alone, and its edited status marks it
    // as changed.
    const uint32_t entry = cvstore::LiveChildNamed(property, "de");
    ASSERT_NE(entry, 0u);
    EXPECT_TRUE(cvstore::g_kw.status[entry] & CV_KS_EDITED);
}

// Other lies beside A, not below it, so it shows where the first call stops. The second call takes
// no keyword and must reach every record made here.
TEST_F(KeywordAcceptance, QuarantineClearsSubtreeAndBulkMarksEveryRecord) {
    const uint32_t root = Accepted("vocab", 0, 0);
    const uint32_t a = Accepted("A", root);
    const uint32_t b = Accepted("B", a);
    const uint32_t other = Accepted("Other", root);
    for (uint32_t k : {a, b, other})
        Rec(k)->node_flags2 |= CV_NF2_QUARANTINE;
    EXPECT_EQ(CvDb_PreClearQuarantine(a), 0);
    EXPECT_FALSE(Rec(a)->node_flags2 & CV_NF2_QUARANTINE);
    EXPECT_FALSE(Rec(b)->node_flags2 & CV_NF2_QUARANTINE);
    EXPECT_TRUE(Rec(other)->node_flags2 & CV_NF2_QUARANTINE);

    CvDbE_AcceptAllKeywords();
    for (uint32_t k : {root, a, b, other})
        EXPECT_TRUE(Rec(k)->node_flags2 & CV_NF2_BULK_ACCEPTED);
    EXPECT_TRUE(Rec(other)->node_flags2 & CV_NF2_QUARANTINE) << "bulk acceptance changes nothing else";
}

// Gives an image a set of keywords through a temporary list. The check is an EXPECT, so the list
// is released even when the move fails.
void AddTags(uint32_t image, const std::vector<uint32_t> &keywords) {
    CV_TAGS_T list{};
    // An entry for keyword 0 leads the list and the real keywords follow it. The purge test counts
    // on this when it overwrites slot 1 of an image that has a single keyword.
    CvMarkup_AugmentTags(&list, 0, 0, 0, 0);
    for (uint32_t k : keywords)
        CvMarkup_AugmentTags(&list, k, 0, 0, 0);
    EXPECT_EQ(CvDbE_MoveImage(image, 0, &list), 0);
    CvMarkup_ReleaseTags(&list);
}

// Holds the images reached by following the links and the count the search reported, so that the
// two can be checked against each other.
struct PurgeResult {
    std::vector<uint32_t> chain;
    uint32_t count;
};

PurgeResult Purge(const std::vector<uint32_t> &keywords) {
    CV_KWLIST_STRUCT_T list{};
    for (uint32_t k : keywords)
        CvMarkup_ModifyKwList(&list, k, 0, CV_KW_APPEND, "test");
    SearchContext *context = nullptr;
    CvDb_RefreshSearchContext(&context);
    // The result fields are filled with junk before the search. If it failed to reset the head or
    // the count, an empty result would show up as 77 instead of 0.
    context->result_head = 77;
    context->match_count = 77;
    for (uint32_t i = 0; i < context->image_count; ++i)
        context->result_next[i] = 0xdead;
    CvDbE_PurgeKeywords(&list, context);
    CvMarkup_FreeKwList(&list);
    PurgeResult r{{}, context->match_count};
    // A link that is not positive ends the chain. The bound on the size stops the loop if the
    // links ever run in a circle, so a broken chain fails the comparison instead of hanging the
    // test.
    for (int32_t i = context->result_head; i > 0 && r.chain.size() <= context->image_count; i = context->result_next[i])
        r.chain.push_back(static_cast<uint32_t>(i));
    CvDb_DestroySearchContext(context);
    return r;
}

// Images are made in ascending order and results are expected from the highest down. For Red and
// Blue the chain is c, a: a holds both but appears once, and d is absent because its Red was
// overwritten by the marker.
TEST_F(KeywordAcceptance, PurgeListsEachHoldingImageOnceInDescendingOrder) {
    const uint32_t root = Accepted("vocab", 0, 0);
    const uint32_t red = Accepted("Red", root);
    const uint32_t blue = Accepted("Blue", root);
    const uint32_t green = Accepted("Green", root);
    const uint32_t a = CvDbE_SpecifyImageFilenameA("/p", "a.jpg", '/', 0);
    const uint32_t b = CvDbE_SpecifyImageFilenameA("/p", "b.jpg", '/', 0);
    const uint32_t c = CvDbE_SpecifyImageFilenameA("/p", "c.jpg", '/', 0);
    const uint32_t d = CvDbE_SpecifyImageFilenameA("/p", "d.jpg", '/', 0);
    AddTags(a, {red, blue});
    AddTags(b, {green});
    AddTags(c, {blue, green});
    AddTags(d, {red});
    // Slot markers in place of keywords never match.
    cvstore::Image(d).slot_keywords()[1] = static_cast<uint32_t>(-2);

    struct Case {
        std::vector<uint32_t> purge;
        std::vector<uint32_t> chain;
    };
    const Case cases[] = {
        {{red, blue}, {c, a}},
        {{green}, {c, b}},
        {{}, {}},
        {{root}, {}},
    };
    // The order of the cases matters for the last two checks. Green is marked by the second case
    // and must be clear at the end, while the root, purged last, keeps its mark. No image holds
    // the root itself, so its chain is empty although its children are in use.
    for (const Case &cs : cases) {
        const PurgeResult r = Purge(cs.purge);
        EXPECT_EQ(r.chain, cs.chain);
        EXPECT_EQ(r.count, cs.chain.size());
    }
    EXPECT_TRUE(cvstore::g_kw.status[root] & CV_KS_PURGE) << "marks stay after the search";
    EXPECT_FALSE(cvstore::g_kw.status[green] & CV_KS_PURGE) << "marks of an earlier search are cleared";
}

// The value stored beside each keyword decides. With 1 the display flags are replaced as a whole,
// so the accepted flag is gone and not merely joined by another. With 2 they stay as they were.
TEST_F(KeywordAcceptance, ReleaseForDeletionOnlyForValueOne) {
    const uint32_t root = Accepted("vocab", 0, 0);
    const uint32_t go = Accepted("Go", root);
    const uint32_t stay = Accepted("Stay", root);
    Rec(go)->display_flags = CV_DF_ACCEPTED;
    Rec(stay)->display_flags = CV_DF_ACCEPTED;
    CV_KWLIST_STRUCT_T list{};
    CvMarkup_ModifyKwList(&list, go, 1, CV_KW_APPEND, "test");
    CvMarkup_ModifyKwList(&list, stay, 2, CV_KW_APPEND, "test");
    CvDbE_EnableDeleteKeywords(&list);
    CvMarkup_FreeKwList(&list);
    EXPECT_EQ(Rec(go)->display_flags, uint32_t{CV_DF_NEW_BY_USER});
    EXPECT_EQ(Rec(stay)->display_flags, uint32_t{CV_DF_ACCEPTED});
}

// The depth counts the levels kept below the start. From Top, depth 1 keeps Mid and removes Low;
// from the root, depth 0 removes Top. The steps run from the least to the most destructive because
// they share one tree.
TEST_F(KeywordAcceptance, StripRemovesTheLevelBelowDepth) {
    const uint32_t root = Accepted("vocab", 0, 0);
    const uint32_t top = Accepted("Top", root);
    const uint32_t mid = Accepted("Mid", top);
    const uint32_t low = Accepted("Low", mid);
    Accepted("Leaf", low);

    CvDbE_StripAndTransform(top, 0, 1);
    EXPECT_EQ(cvstore::LiveChildNamed(top, "Mid"), mid) << "mode 1 changes nothing";

    CvDbE_StripAndTransform(top, 1, 0);
    EXPECT_EQ(cvstore::LiveChildNamed(top, "Mid"), mid);
    EXPECT_EQ(cvstore::LiveChildNamed(mid, "Low"), 0u);

    CvDbE_StripAndTransform(root, 0, 0);
    EXPECT_EQ(cvstore::LiveChildNamed(root, "Top"), 0u);
}

} // namespace

namespace {

// City is the destination of two aliases in another vocabulary. Removing it must clean up both
// their pointer lists and the ring, or they would go on naming a keyword that is gone.
TEST_F(KeywordAcceptance, ForcedStripOfAPointerDestinationLeavesNoLinkToIt) {
    const uint32_t places = Accepted("places", 0, 0);
    const uint32_t other = Accepted("other", 0, 0);
    cvtest::BindUri(places, "http://example.org/places_01_001.cvtv");
    cvtest::BindUri(other, "http://example.org/other_01_001.cvtv");
    const uint32_t city = Accepted("City", other);
    const uint32_t paris = Accepted("Paris", places);
    const uint32_t town = Accepted("Town", places);
    // Paris is City, Town is City too: one ring of three, each alias listing City's path.
    ASSERT_EQ(CvDbE_EquateNodes(Rec(paris), Rec(city), CV_EQUATE_ISA, 0, 0, 0, "test"), 1);
    ASSERT_EQ(CvDbE_EquateNodes(Rec(town), Rec(city), CV_EQUATE_ISA, 0, 0, 0, "test"), 1);
    // The rest of the test means something only if all three really share one ring, so it stops
    // here otherwise.
    ASSERT_EQ(cvstore::RingOf(city).size(), 3u);

    EXPECT_EQ(CvDbE_DestroyKeyword(city, 0, 1), 1) << "unforced, a vocabulary's button stays";
    // City now carries the flag for a user's own new keyword, but Paris and Town do not, and that
    // is enough to refuse an unforced removal.
    Rec(city)->display_flags |= CV_DF_NEW_BY_USER;
    EXPECT_EQ(CvDbE_DestroyKeyword(city, 0, 1), 1) << "unforced, the ring's tapped buttons stay too";
    // The flag is taken back so that the strip has to remove City without its help.
    Rec(city)->display_flags &= ~uint32_t{CV_DF_NEW_BY_USER};
    CvDbE_StripAndTransform(other, 0, 0);
    EXPECT_EQ(cvstore::LiveChildNamed(other, "City"), 0u);
    for (const uint32_t alias : {paris, town}) {
        // A list that was never made and a list with no entries both count as no pointer left.
        const CV_KWLIST_STRUCT_T *list = Rec(alias)->pointer_list;
        EXPECT_TRUE(!list || list->count == 0) << cvstore::NameOf(alias);
    }
    // The two left stay one ring.
    EXPECT_EQ(Rec(paris)->equivalence_link, town);
    EXPECT_EQ(Rec(town)->equivalence_link, paris);
}

} // namespace
