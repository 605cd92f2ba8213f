// Adorned tag-tree labels, the refresh and drawing of tree items, tooltip paths, a node's items below the
// top items, attractor items and marks, and the attractor folders of the personal namespace.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/description_search.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/node_adornment.h"
#include "cvstore/param_values.h"
#include "cvstore/string_languages.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_drawing.h"
#include "cvstore/tree_presentation.h"
#include "graph/graph_internal.h"
#include "store_fixture.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using cvstore::g_kw;
using cvtest::MakeNode;

using cvtest::Rec;

// Returns a string copy of the local buffer. A failed build is reported through EXPECT and does
// not stop the test, so callers that need a valid root also check what Root gives back for the
// URI.
std::string UriOf(const char *name, int major, int minor) {
    char out[512] = {};
    EXPECT_EQ(CvMarkup_MakeUri(CV_BUILTIN_PREFIX, name, major, minor, out, sizeof out, 0), 0);
    return out;
}

uint32_t Root(const std::string &uri) {
    return CvDbs_FindUniverseRootForNamespace(0, nullptr, uri.c_str(), 0, 0, CV_NS_VOCABULARY, 0, 0, nullptr, nullptr,
                                              nullptr);
}

// Packs a text as the 64-bit value of a tag by returning the address of a heap copy. The extra
// zeroed byte from the calloc is the terminator, since memcpy copies the characters alone. The
// callers pass the address on as a tag value and do not free it.
uint64_t Text(const std::string &text) {
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(text.size() + 1), 1, "test"));
    std::memcpy(copy, text.data(), text.size());
    return reinterpret_cast<uintptr_t>(copy);
}

using cvtest::List;

using cvtest::Languages;

// One tag to put on a test picture. The value is 0 for a plain tag node and an address made by
// Text for a parameter whose param_type is CV_PT_TEXT.
struct Tag {
    uint32_t keyword;
    uint64_t value;
};

std::u16string ItemText(CTreeCtrl &tree, HTREEITEM item) {
    return tree.GetItemText(item);
}

// The state is masked twice with TVIS_BOLD, so other state bits of the item cannot turn the answer
// to true.
bool IsBold(CTreeCtrl &tree, HTREEITEM item) {
    return (tree.GetItemState(item, TVIS_BOLD) & TVIS_BOLD) != 0;
}

// A travel vocabulary with a tab, a button and a parameter, a module below the root, the mirror and the
// description vocabularies of the description search:
//   travel root > Places (tab) > Europe (button) > Info (parameter)
//   travel root > Extras (module root) > Sights (tab) > Rome (button)
class NodeAdornment : public cvtest::StoreTest {
public:
    // The store has to be up before the first root is made, and each node needs its parent's
    // keyword, so the vocabulary is built from the top down. The ASSERT leaves the function at
    // once if there is no root; nodes are not made below keyword 0.
    void SetUp() override {
        cvtest::StoreTest::SetUp();
        travel_uri = UriOf("travel", 1, 1);
        travel = Root(travel_uri);
        ASSERT_NE(travel, 0u);
        places = MakeNode("Places", travel, CV_NT_TAB);
        europe = MakeNode("Europe", places, CV_NT_BUTTON);
        info = MakeNode("Info", europe, CV_NT_PARAM_NODE);
        extras = MakeNode("Extras", travel, CV_NT_ROOT, 0);
        // The parent link of Extras is written by hand, which joins the module to the travel root.
        // The tests that walk up from Rome depend on it: without the link they would not get from
        // Extras to travel.
        g_kw.parents[extras] = travel;
        Rec(extras)->node_flags2 |= CV_NF2_IS_MODULE;
        sights = MakeNode("Sights", extras, CV_NT_TAB);
        rome = MakeNode("Rome", sights, CV_NT_BUTTON);
    }
    // The attractor table is reached through a global function and outlives a single test. Its
    // item and parent handles belong to a tree control that goes away with the test, so they are
    // cleared here together with kind and keyword; otherwise the next test would start with
    // bindings to nodes and items that no longer exist.
    void TearDown() override {
        for (int32_t n = 0; n < CV_ATTRACTOR_COUNT; ++n) {
            CV_ATTRACTOR_T *a = CvDbE_GetAttractorList(n);
            a->kind = 0;
            a->keyword = 0;
            for (HTREEITEM &item : a->items)
                item = nullptr;
            for (HTREEITEM &item : a->parents)
                item = nullptr;
        }
        cvtest::StoreTest::TearDown();
    }

    // The description vocabularies: the mirror of Places > Europe and the particulars parameters.
    void DescriptionVocabularies() {
        // Must run before uri_kw, lang_kw or module_root_kw is used, because all three are 0 until
        // then. The mirror repeats the names Places and Europe under its own root, so a picture
        // tagged with m_europe describes the travel node europe without being a use of it.
        mirror_root = Root(CV_VOCABULARY_BASE "/c/v/in/cvinc/cvsi_01_001.cvtv");
        ASSERT_NE(mirror_root, 0u);
        // The root has to be found under this second URI as well, since the two spellings stand
        // for the same mirror vocabulary.
        ASSERT_EQ(CvDbs_GetRoot(CV_VOCABULARY_BASE "/cv/cvsi.cvtv"), mirror_root);
        m_places = MakeNode("Places", mirror_root, CV_NT_TAB);
        m_europe = MakeNode("Europe", m_places, CV_NT_BUTTON);
        const uint32_t described = Root(CV_VOCABULARY_BASE "/c/v/in/cvinc/cvsid_01_001.cvtv");
        ASSERT_NE(described, 0u);
        const uint32_t particulars = MakeNode("particulars", described, CV_NT_TAB);
        // Each name is paired with the address of the member that receives its keyword, so one
        // loop makes the three parameters and fills the three fields. The text type set on each
        // record matches the string addresses that Text supplies as values.
        for (auto [name, keyword] : {std::pair{"namespace_uri", &uri_kw}, std::pair{"lang_published", &lang_kw},
                                     std::pair{"module_root", &module_root_kw}}) {
            *keyword = MakeNode(name, particulars, CV_NT_PARAM_NODE);
            Rec(*keyword)->param_type = CV_PT_TEXT;
        }
    }

    // Makes one new picture and gives it the listed tags. A keyword may be listed twice: {europe,
    // europe} raises image_count by 2 and image_count2 by 1, because uses and files are counted
    // apart. The list is released here after the move, so the tests hold nothing but the returned
    // image keyword.
    uint32_t Picture(const std::vector<Tag> &tags) {
        // The counter makes each path of a test different: /pictures/pa.jpg, then pb.jpg, and so
        // on. A repeated path would name the same picture again and spoil the file counts.
        const std::u16string path = u"/pictures/p" + std::u16string(1, char16_t(u'a' + next_file++)) + u".jpg";
        const uint32_t image = CvDbE_SpecifyImageFilenameU(path.c_str(), u'/', 0);
        CV_TAGS_T list{};
        CvMarkup_AugmentTags(&list, 0, 0, 0, 0);
        for (const Tag &t : tags)
            CvMarkup_AugmentTags(&list, t.keyword, 0, t.value, 0);
        EXPECT_EQ(CvDbE_MoveImage(image, 0, &list), 0);
        CvMarkup_ReleaseTags(&list);
        return image;
    }

    // Calls the labelling function on the fixed name "Name" and returns what stands in the buffer.
    // A size of 0 means the whole buffer; a smaller size tests cutting. The value in bold goes in
    // as the caller set it, so a test can tell "set to 1" from "left alone".
    std::u16string Adorn(uint32_t k, uint32_t flags, int32_t &bold, CV_KWLIST_STRUCT_T *languages = nullptr,
                         int32_t size = 0) {
        const std::u16string name = u"Name";
        // The buffer is filled with '#' instead of zeros, so a label written without its
        // terminator would show up as trailing '#' characters in the comparison.
        std::vector<char16_t> buffer(name.size() + CV_ADORN_EXTRA, u'#');
        char16_t *out = buffer.data();
        CvDbE_AdornNodeName(Rec(k), languages, name.c_str(), &out, size ? size : static_cast<int32_t>(buffer.size()),
                            flags, &bold, nullptr, uri_kw, module_root_kw, lang_kw);
        return std::u16string(buffer.data());
    }

    // The string property entry of the node in the language, with its language keyword marked.
    void PutString(uint32_t k, const char *language, uint32_t marks) {
        // l receives the language keyword of the entry just written. Its status and that of the
        // entry at childs[l] then get the same marks. The old marks are masked out first, so
        // passing 0 leaves neither with an edited or review mark, whatever the string change
        // itself had set.
        uint32_t l = 0;
        CvDb_ChangeFriendlyStringA(Rec(k), "Europa", language, 0, 0, "friendly_name", 0, nullptr, nullptr, &l);
        constexpr uint32_t kMarks = CV_KS_EDITED | CV_KS_REVIEW1 | CV_KS_REVIEW2;
        g_kw.status[l] = (g_kw.status[l] & ~kMarks) | marks;
        g_kw.status[g_kw.childs[l]] = (g_kw.status[g_kw.childs[l]] & ~kMarks) | marks;
    }

    // Not reset by SetUp, so file names keep advancing even when a test rebuilds the fixture by
    // hand.
    int next_file = 0;
    std::string travel_uri;
    uint32_t travel = 0, places = 0, europe = 0, info = 0, extras = 0, sights = 0, rome = 0;
    // These stay 0 unless a test calls DescriptionVocabularies.
    uint32_t mirror_root = 0, m_places = 0, m_europe = 0;
    uint32_t uri_kw = 0, lang_kw = 0, module_root_kw = 0;
};

TEST_F(NodeAdornment, UsageModeCountsUsesAndFiles) {
    // Two uses in the first picture and one in the second give 3 uses in 2 files, the numbers the
    // label must show.
    Picture({{europe, 0}, {europe, 0}});
    Picture({{europe, 0}});
    ASSERT_EQ(Rec(europe)->image_count, 3);
    ASSERT_EQ(Rec(europe)->image_count2, 2);

    int32_t bold = 0;
    EXPECT_EQ(Adorn(europe, CV_ADORN_USAGE, bold), u"Name (3 uses in 2 files)");
    EXPECT_EQ(bold, 1);

    bold = 0;
    // Europe's three uses lie below Places, yet the label of Places has no count: uses of a child
    // are not added to its parent here.
    EXPECT_EQ(Adorn(places, CV_ADORN_USAGE, bold), u"Name") << "no uses: the plain name";
    EXPECT_EQ(bold, 0);

    // A parameter node shows its name in bold when a tag node below its effective parent is in files.
    const uint32_t below = MakeNode("Used", info, CV_NT_BUTTON);
    // The picture is tagged with the node below Info, not with Info itself. That turns the name
    // bold but adds no count text.
    Picture({{below, 0}});
    bold = 0;
    EXPECT_EQ(Adorn(info, CV_ADORN_USAGE, bold), u"Name");
    EXPECT_EQ(bold, 1);

    bold = 0;
    // A size of 8 leaves room for seven characters and the terminator, which is exactly "Name (3".
    EXPECT_EQ(Adorn(europe, CV_ADORN_USAGE, bold, nullptr, 8), u"Name (3") << "cut at the buffer size";
}

TEST_F(NodeAdornment, ModesAndTheirOrder) {
    struct Case {
        const char *what;
        std::function<void(NodeAdornment &)> setup;
        uint32_t flags;
        std::u16string text;
        int32_t bold; // the caller's value 7 stands for "left unchanged"
    };
    Languages de{"de"};
    // Each setup receives the fixture as an argument and captures nothing. It therefore reads
    // europe after the rebuild in the loop below, when the keyword belongs to the current store.
    const std::vector<Case> cases = {
        {"edited string in a listed language", [](auto &t) { t.PutString(t.europe, "de", CV_KS_EDITED); },
         CV_ADORN_EDITED, u"Name", 1},
        {"edited string in another language", [](auto &t) { t.PutString(t.europe, "fr", CV_KS_EDITED); },
         CV_ADORN_EDITED, u"Name", 7},
        {"pending string", [](auto &t) { t.PutString(t.europe, "tempde", 0); }, CV_ADORN_PENDING, u"Name", 1},
        {"no pending string", [](auto &) {}, CV_ADORN_PENDING, u"Name", 7},
        {"attractor-parent mark", [](auto &t) { Rec(t.europe)->change_flags |= CV_CF_ATTRACTOR_PARENT; },
         CV_ADORN_ATTRACTOR_PARENT, u"Name", 1},
        {"attractor mode wins over usage",
         [](auto &t) {
             // The counts are written straight into the record, with no pictures behind them.
             // Usage mode by itself would give "Name (4 uses in 1 files)", so the plain "Name" and
             // the untouched 7 prove that the other flag was decided first.
             Rec(t.europe)->image_count = 4;
             Rec(t.europe)->image_count2 = 1;
         },
         CV_ADORN_ATTRACTOR_PARENT | CV_ADORN_USAGE, u"Name", 7},
        {"plain mode wins over usage",
         [](auto &t) {
             Rec(t.europe)->image_count = 4;
             Rec(t.europe)->image_count2 = 1;
         },
         CV_ADORN_PLAIN | CV_ADORN_USAGE, u"Name", 7},
        {"language content without strings", [](auto &) {}, CV_ADORN_LANGUAGE_CONTENT, u"Name", 7},
        {"no mode", [](auto &t) { Rec(t.europe)->image_count = 4; }, 0, u"Name", 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilds the store for each case so that marks and strings of one case cannot reach the
        // next. The calls stay balanced with the test framework: the first TearDown ends the
        // framework's own SetUp, and the last SetUp is ended by the framework's TearDown.
        TearDown();
        SetUp();
        c.setup(*this);
        int32_t bold = 7;
        EXPECT_EQ(Adorn(europe, c.flags, bold, &de), c.text);
        EXPECT_EQ(bold, c.bold);
    }
}

TEST_F(NodeAdornment, LanguageContentShowsTheThreeCounts) {
    Languages de{"de"};
    PutString(europe, "de", CV_KS_EDITED);
    int32_t open = 0, pending = 0, reviewed = 0;
    // The expected numbers come from the analysis function itself, so the test fixes how the label
    // presents the counts and not how they are obtained.
    CvDbE_AnalyseLangContent(Rec(europe), 0, &de, 0, &open, &pending, &reviewed);
    // At least one count must be above zero, because a node without language strings keeps its
    // plain name and the comparison below would then test the wrong case.
    ASSERT_GT(open + pending + reviewed, 0);
    int32_t bold = 0;
    // The first count stands without a letter, followed by q: for pending and r: for reviewed.
    // Counts of 1, 0 and 0 would read "Name 1 q:0 r:0".
    const std::string expected =
        "Name " + std::to_string(open) + " q:" + std::to_string(pending) + " r:" + std::to_string(reviewed);
    EXPECT_EQ(Adorn(europe, CV_ADORN_LANGUAGE_CONTENT, bold, &de), cvplat::Utf8ToUtf16(expected));
    EXPECT_EQ(bold, 1);
}

TEST_F(NodeAdornment, ModulesAndLanguagePacksOnOffer) {
    // Comes first because the pictures below are tagged with keywords this call creates.
    DescriptionVocabularies();
    // Same vocabulary name and major number as travel_uri, but minor 2 instead of 1. Descriptions
    // with this URI still count for the travel nodes.
    const std::string other_minor = UriOf("travel", 1, 2);
    // Two descriptions of the vocabulary, one of them publishing German, and one of another vocabulary.
    Picture({{m_europe, 0}, {uri_kw, Text(other_minor)}});
    Picture({{m_europe, 0}, {uri_kw, Text(other_minor)}, {lang_kw, Text("de")}});
    Picture({{m_europe, 0}, {uri_kw, Text(UriOf("food", 1, 1))}});
    Languages de{"de"};

    int32_t bold = 0;
    // Three pictures describe the mirror of Europe, but the third one names the food vocabulary,
    // so the count is 2.
    EXPECT_EQ(Adorn(europe, CV_ADORN_MODULES, bold, &de), u"Name 2 modules");
    EXPECT_EQ(bold, 1);

    bold = 0;
    // Of the two travel descriptions just one carries a lang_published value, "de", and that
    // language is in the caller's list; hence 1 pack.
    EXPECT_EQ(Adorn(europe, CV_ADORN_LANGUAGE_PACKS, bold, &de), u"Name 1 lang packs available M=0");
    EXPECT_EQ(bold, 1);

    Languages fr{"fr"};
    bold = 0;
    EXPECT_EQ(Adorn(europe, CV_ADORN_LANGUAGE_PACKS, bold, &fr), u"Name") << "no pack in a listed language";
    EXPECT_EQ(bold, 0);

    // A node that is not a tag node counts the records that point into it.
    Rec(info)->search_word = 2;
    bold = 0;
    EXPECT_EQ(Adorn(info, CV_ADORN_MODULES, bold, &de), u"Name 2 modules");
    EXPECT_EQ(bold, 1);

    bold = 0;
    // The descriptions are tagged with m_europe, which lies below m_places, and they are not added
    // up to the parent.
    EXPECT_EQ(Adorn(places, CV_ADORN_MODULES, bold, &de), u"Name") << "no mirror of Places is described";
    EXPECT_EQ(bold, 0);
}

TEST_F(NodeAdornment, TooltipPathLeavesModuleRootsOut) {
    char16_t text[64] = {};
    // The walk goes up from Rome through Sights and Extras to travel. Extras is skipped as a
    // module root and travel is the stop node, which is not part of the path, so "Sights/Rome"
    // remains.
    CvDbE_ComputeTooltipPath(Rec(travel), Rec(rome), text, 64, nullptr);
    EXPECT_EQ(std::u16string(text), u"Sights/Rome");

    CvDbE_ComputeTooltipPath(Rec(places), Rec(info), text, 64, nullptr);
    EXPECT_EQ(std::u16string(text), u"Europe/Info");

    // "Info" needs five places with its terminator, while "Europe/Info" needs twelve. With 8
    // available the upper name is dropped whole, and the part nearest the node is kept.
    CvDbE_ComputeTooltipPath(Rec(places), Rec(info), text, 8, nullptr);
    EXPECT_EQ(std::u16string(text), u"Info") << "a name that would reach the size is left off";

    CvDbE_ComputeTooltipPath(nullptr, Rec(rome), text, 64, nullptr);
    EXPECT_EQ(std::u16string(text), u"travel/Sights/Rome") << "without a stop node the walk ends at the top";
}

TEST_F(NodeAdornment, AttractorParentMarks) {
    // The bits given are set on the node and on each ancestor up to the root. Rome is in the other
    // branch and must stay unmarked.
    CvDbE_SetAttractorParentFlags(info, 0x40);
    for (uint32_t k : {info, europe, places, travel})
        EXPECT_EQ(Rec(k)->change_flags & 0x40, 0x40u) << cvstore::NameOf(k);
    EXPECT_EQ(Rec(rome)->change_flags & 0x40, 0u);

    CV_ATTRACTOR_T *keyword_attractor = CvDbE_GetAttractorList(5);
    // Kind 3 marks its keyword and the ancestors, while kind 9 marks nothing even though its
    // keyword is set. Travel is above both nodes, so Europe and Places are the ones that show the
    // difference.
    keyword_attractor->kind = 3;
    keyword_attractor->keyword = rome;
    CV_ATTRACTOR_T *folder_attractor = CvDbE_GetAttractorList(6);
    folder_attractor->kind = 9;
    folder_attractor->keyword = europe;
    CvDbE_RedoAttractorParentFlags();
    for (uint32_t k : {rome, sights, extras, travel})
        EXPECT_TRUE(Rec(k)->change_flags & CV_CF_ATTRACTOR_PARENT) << cvstore::NameOf(k);
    for (uint32_t k : {europe, places})
        EXPECT_FALSE(Rec(k)->change_flags & CV_CF_ATTRACTOR_PARENT) << "only keyword attractors mark";

    // Set by hand, because the redo left Europe unmarked. Without this mark the next check could
    // not tell a flush that does nothing from one that clears Europe.
    Rec(europe)->change_flags |= CV_CF_ATTRACTOR_PARENT;
    CvDbE_FlushAttractorParentFlags(6);
    EXPECT_TRUE(Rec(europe)->change_flags & CV_CF_ATTRACTOR_PARENT) << "an attractor of another kind changes nothing";
    EXPECT_TRUE(Rec(rome)->change_flags & CV_CF_ATTRACTOR_PARENT);

    CvDbE_FlushAttractorParentFlags(5);
    for (uint32_t k : {rome, sights, extras, travel})
        EXPECT_FALSE(Rec(k)->change_flags & CV_CF_ATTRACTOR_PARENT) << cvstore::NameOf(k);

    // Attractor 5 is still bound to Rome, so the redo brings its marks back and gives the flush
    // with -1 something to clear.
    CvDbE_RedoAttractorParentFlags();
    CvDbE_FlushAttractorParentFlags(-1);
    EXPECT_FALSE(Rec(rome)->change_flags & CV_CF_ATTRACTOR_PARENT);
    // No result is checked for these two numbers; the test asks no more than that the calls
    // return.
    CvDbE_FlushAttractorParentFlags(32);
    CvDbE_FlushAttractorParentFlags(-2);
}

TEST_F(NodeAdornment, PersonalAttractorFoldersAreMadeOnce) {
    const uint32_t personal = Root(UriOf("personal", 1, 1));
    ASSERT_NE(personal, 0u);
    CTreeCtrl tree;
    tree.m_treeKind = CV_TREE_ALL_TAGS;

    // The first call may create folders, so the keyword count is taken after it. An unchanged
    // count after the second call shows that existing folders were found again.
    CvDbE_PersonalAttractors(Rec(personal), &tree);
    const uint32_t before = g_kw.count;
    CvDbE_PersonalAttractors(Rec(personal), &tree);
    EXPECT_EQ(g_kw.count, before) << "the second call makes nothing";

    // Ties each folder name to the attractor number bound to it and to the node type it must have.
    struct Folder {
        const char *name;
        int32_t attractor;
        int type;
    } folders[] = {{"Tags_Created_in_TAP_Interface", 20, 15},
                   {"Discovered_Structured_Tags", 18, 11},
                   {"Discovered_Unstructured_Keywords", 1, 11},
                   {"Discovered_Pseudo-Structured_Tags", 13, 11}};
    for (const Folder &f : folders) {
        SCOPED_TRACE(f.name);
        int count = 0;
        uint32_t folder = 0;
        // The callback returns true to keep the walk going after a match, so a second folder of
        // the same name would raise count to 2 and fail the test.
        cvstore::ForEachChild(personal, [&](uint32_t x) {
            if (cvstore::NameOf(x) == f.name) {
                ++count;
                folder = x;
            }
            return true;
        });
        ASSERT_EQ(count, 1);
        const perTreenode *r = Rec(folder);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->node_type, f.type);
        // Compared for equality and not masked, so any further flag on the folder, such as the
        // module mark, fails the test.
        EXPECT_EQ(r->node_flags2, uint64_t{CV_NF2_MADE_NODE});
        EXPECT_EQ(r->root, personal);
        EXPECT_NE(r->creation_time, 0u);
        const CV_ATTRACTOR_T *a = CvDbE_GetAttractorList(f.attractor);
        EXPECT_EQ(a->keyword, folder);
        ASSERT_NE(a->folder_path, nullptr);
        const std::string path = cvplat::Utf16ToUtf8(a->folder_path);
        EXPECT_NE(path.find(f.name), std::string::npos) << path;
    }
}

TEST_F(NodeAdornment, FoundPersonalFoldersKeepMovedAttractorsButTheTapFolderIsBoundAgain) {
    const uint32_t personal = Root(UriOf("personal", 1, 1));
    CTreeCtrl tree;
    CvDbE_PersonalAttractors(Rec(personal), &tree);
    // Both attractors are moved to Europe to compare them after the next call: number 18 must keep
    // the new place, number 20 must go back to its folder.
    CvDbE_GetAttractorList(18)->keyword = europe;
    CvDbE_GetAttractorList(20)->keyword = europe;

    // The folders now show in the all-tags tree: the rebinding puts the attractor's item below them.
    const uint32_t tap = CvDb_LookUpKeywordUnlocked("Tags_Created_in_TAP_Interface", personal, CV_LOOKUP_UNDER, 0, 1);
    const HTREEITEM tap_item = tree.InsertItem(u"TAP", TVI_ROOT, TVI_LAST);
    // The record has to know its item before the second call, since that is where the new
    // attractor item is to be hung.
    Rec(tap)->all_tags_item = tap_item;
    CvDbE_PersonalAttractors(Rec(personal), &tree);

    EXPECT_EQ(CvDbE_GetAttractorList(18)->keyword, europe);
    EXPECT_EQ(CvDbE_GetAttractorList(20)->keyword, tap);
    const HTREEITEM attractor_item = tree.GetChildItem(tap_item);
    ASSERT_NE(attractor_item, nullptr);
    // An attractor item stores its number times 8 plus 3, here 163; dividing by 8 gives 20 back.
    // Items of nodes store the address of the node's record instead.
    EXPECT_EQ(tree.GetItemData(attractor_item), uintptr_t{20 * 8 + 3});
    EXPECT_EQ(CvDbE_GetAttractorList(20)->items[CV_TREE_ALL_TAGS], attractor_item);
}

TEST_F(NodeAdornment, ModuleRootGetsNoPersonalFolders) {
    const uint32_t before = g_kw.count;
    // Extras carries the module flag, so the call has to return without making keywords; no tree
    // is supplied for it to work on.
    CvDbE_PersonalAttractors(Rec(extras), nullptr);
    EXPECT_EQ(g_kw.count, before);
}

TEST_F(NodeAdornment, AttractorItems) {
    CTreeCtrl tree;
    const HTREEITEM top = tree.InsertItem(u"top", TVI_ROOT, TVI_LAST);
    const HTREEITEM child = tree.InsertItem(u"child", top, TVI_LAST);
    const HTREEITEM other = tree.InsertItem(u"other", TVI_ROOT, TVI_LAST);

    // Bit n of the mask selects attractor n. Bits 4 and 0 are set here, and an item appears for 4
    // alone.
    CvDbE_InsertAttractors(CV_TREE_ALL_TAGS, (1u << 4) | 1u, &tree, other, nullptr);
    const HTREEITEM first = CvDbE_GetAttractorList(4)->items[CV_TREE_ALL_TAGS];
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(tree.GetParentItem(first), other);
    EXPECT_EQ(tree.GetChildItem(other), first);
    EXPECT_EQ(CvDbE_GetAttractorList(0)->items[CV_TREE_ALL_TAGS], nullptr) << "bit 0 is not an attractor";

    CvDbE_InsertAttractors(CV_TREE_ALL_TAGS, 1u << 4, &tree, top, nullptr);
    EXPECT_EQ(CvDbE_GetAttractorList(4)->items[CV_TREE_ALL_TAGS], first) << "an item under another parent stays";
    EXPECT_EQ(tree.GetChildItem(top), child);

    CvDbE_InsertAttractors(CV_TREE_ALL_TAGS, 1u << 4, &tree, other, nullptr);
    // The handle is read again because the old item was deleted and replaced. Code that keeps an
    // attractor's handle across such a call would hold a dead item.
    const HTREEITEM item = CvDbE_GetAttractorList(4)->items[CV_TREE_ALL_TAGS];
    EXPECT_FALSE(tree.IsItem(first)) << "under the same parent the item is made anew";
    EXPECT_EQ(tree.GetChildItem(other), item) << "inserted first";
    EXPECT_EQ(CvDbE_GetAttractorList(4)->parents[CV_TREE_ALL_TAGS], other);
    EXPECT_EQ(tree.GetItemData(item), uintptr_t{4 * 8 + 3});
    int image = 0, selected = 0;
    ASSERT_TRUE(tree.GetItemImage(item, image, selected));
    EXPECT_EQ(image, 22);
    EXPECT_EQ(selected, 22);

    // Items are recorded per tree kind, so kind 9 gets its own entry beside the all-tags one. It
    // also differs in position and icon: added after the existing child with image 1, where the
    // all-tags item goes first with image 22.
    CvDbE_InsertAttractors(9, 1u << 4, &tree, top, nullptr);
    const HTREEITEM folder = CvDbE_GetAttractorList(4)->items[9];
    EXPECT_EQ(tree.GetNextSiblingItem(child), folder) << "appended";
    EXPECT_EQ(CvDbE_GetAttractorList(4)->parents[9], top);
    ASSERT_TRUE(tree.GetItemImage(folder, image, selected));
    EXPECT_EQ(image, 1);
    EXPECT_TRUE(tree.IsItem(item)) << "other tree kinds keep the all-tags item";
}

TEST_F(NodeAdornment, NodeIsInTabLooksAtAncestorsOnly) {
    CTreeCtrl tree;
    // The icon numbers decide the result, not the texts: ancestors with image 1 or 2 count as
    // tabs. The leaf reaches its tab through the folder, so the search has to go further up than
    // the direct parent.
    const HTREEITEM tab = tree.InsertItem(u"tab", 1, 1, TVI_ROOT, TVI_LAST);
    const HTREEITEM folder = tree.InsertItem(u"folder", 10, 10, tab, TVI_LAST);
    const HTREEITEM leaf = tree.InsertItem(u"leaf", 3, 3, folder, TVI_LAST);
    const HTREEITEM buttontab = tree.InsertItem(u"buttontab", 2, 2, TVI_ROOT, TVI_LAST);
    const HTREEITEM under = tree.InsertItem(u"under", 3, 3, buttontab, TVI_LAST);
    const HTREEITEM plain = tree.InsertItem(u"plain", 6, 6, TVI_ROOT, TVI_LAST);
    EXPECT_EQ(NodeIsInTab(&tree, leaf), 1);
    EXPECT_EQ(NodeIsInTab(&tree, folder), 1);
    EXPECT_EQ(NodeIsInTab(&tree, under), 1);
    EXPECT_EQ(NodeIsInTab(&tree, tab), 0) << "the item itself does not count";
    EXPECT_EQ(NodeIsInTab(&tree, plain), 0);
    EXPECT_EQ(NodeIsInTab(nullptr, leaf), 0);
}

// Adds a tree with a single top item for travel, linked both ways: the item data holds the
// record's address and the record holds the item. Drawing starts from that link.
class TreeRedraw : public NodeAdornment {
protected:
    void SetUp() override {
        NodeAdornment::SetUp();
        tree.m_treeKind = CV_TREE_ALL_TAGS;
        top = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"travel", 0, 0, 0, 0, reinterpret_cast<LPARAM>(Rec(travel)),
                              TVI_ROOT, TVI_LAST);
        Rec(travel)->all_tags_item = top;
    }
    // Looks at direct children and returns the first with exactly this text, or null. The tests
    // use the null to show that an item was not drawn.
    HTREEITEM Child(HTREEITEM parent, const char16_t *text) {
        for (HTREEITEM i = tree.GetChildItem(parent); i; i = tree.GetNextSiblingItem(i))
            if (tree.GetItemText(i) == text)
                return i;
        return nullptr;
    }
    // Draws below the item already stored in the record, so all_tags_item must be set first: by
    // SetUp for travel, by an earlier Draw for the nodes under it. The depth counts levels below
    // that item.
    HTREEITEM Draw(uint32_t k, int32_t depth) {
        int32_t reserved = 0, busy = 0;
        return CvDbT_DrawTree(0, nullptr, &tree, Rec(k)->all_tags_item, TVI_FIRST, Rec(k), k, CV_TREE_ALL_TAGS, 0,
                              depth, nullptr, 1, nullptr, nullptr, &reserved, &busy, nullptr, nullptr);
    }
    CTreeCtrl tree;
    HTREEITEM top = nullptr;
};

TEST_F(TreeRedraw, DrawingRefreshesTheSubtreeBelowTheItem) {
    const uint32_t hidden = MakeNode("Hidden", travel, CV_NT_BUTTON);
    Rec(hidden)->display_flags |= CV_DF_HIDDEN;
    tree.InsertItem(u"stale", top, TVI_LAST);

    EXPECT_EQ(Draw(travel, 2), top);
    EXPECT_EQ(Child(top, u"stale"), nullptr) << "the old children go";
    EXPECT_EQ(Child(top, u"Hidden"), nullptr) << "hidden nodes are not drawn";
    const HTREEITEM places_item = Child(top, u"Places");
    ASSERT_NE(places_item, nullptr);
    EXPECT_EQ(Rec(places)->all_tags_item, places_item);
    EXPECT_EQ(tree.GetItemData(places_item), reinterpret_cast<uintptr_t>(Rec(places)));
    const HTREEITEM europe_item = Child(places_item, u"Europe");
    ASSERT_NE(europe_item, nullptr);
    // With depth 2, Places is level one and Europe level two; Info would be level three.
    EXPECT_EQ(Child(europe_item, u"Info"), nullptr) << "two levels only";
    EXPECT_EQ(NodeIsInTab(&tree, europe_item), 1) << "Places shows the tab icon";

    // Drawing again replaces the items instead of adding more.
    Draw(travel, 2);
    int count = 0;
    for (HTREEITEM i = tree.GetChildItem(top); i; i = tree.GetNextSiblingItem(i))
        ++count;
    EXPECT_EQ(count, 2) << "Places and Extras";

    // A keyword attractor placed at a node shows below its item.
    CvDbE_GetAttractorList(7)->keyword = europe;
    Draw(places, 2);
    const HTREEITEM europe_again = Child(Rec(places)->all_tags_item, u"Europe");
    ASSERT_NE(europe_again, nullptr);
    // The first child of Europe's item must be the attractor, with data 7 * 8 + 3 = 59. Europe's
    // item is taken from the record again because the redraw replaced it.
    EXPECT_EQ(tree.GetItemData(tree.GetChildItem(Rec(europe)->all_tags_item)), uintptr_t{7 * 8 + 3});

    // An attractor shown under another item moves to the keyword's item when that is drawn; a mask of
    // bit 0 alone inserts nothing.
    const HTREEITEM elsewhere = tree.InsertItem(u"elsewhere", TVI_ROOT, TVI_LAST);
    CvDbE_InsertAttractors(CV_TREE_ALL_TAGS, 1u << 5, &tree, elsewhere, nullptr);
    ASSERT_NE(tree.GetChildItem(elsewhere), nullptr);
    // The keyword is set while the attractor's item still hangs under elsewhere. The next Draw has
    // to remove it there and make it under Places.
    CvDbE_GetAttractorList(5)->keyword = places;
    Draw(travel, 2);
    EXPECT_EQ(tree.GetChildItem(elsewhere), nullptr);
    EXPECT_EQ(tree.GetParentItem(CvDbE_GetAttractorList(5)->items[CV_TREE_ALL_TAGS]), Rec(places)->all_tags_item);
    CvDbE_InsertAttractors(CV_TREE_ALL_TAGS, 1u, &tree, elsewhere, nullptr);
    EXPECT_EQ(tree.GetChildItem(elsewhere), nullptr);

    int32_t reserved = 0, busy = 0;
    // The node argument is the small number 13 cast to a pointer, not the address of a record. The
    // function must recognise this, return null and not read through it.
    EXPECT_EQ(CvDbT_DrawTree(0, nullptr, &tree, top, TVI_FIRST, reinterpret_cast<perTreenode *>(uintptr_t{13}), 0, 3, 0,
                             1, nullptr, 1, nullptr, nullptr, &reserved, &busy, nullptr, nullptr),
              nullptr)
        << "a tagged node";
}

TEST_F(TreeRedraw, VisibleItemsTakeTheAdornedLabels) {
    Draw(travel, 2);
    // Both levels are expanded so that Europe's item counts as visible; the redraw with a
    // whole-tree argument of 0 works on visible items.
    tree.Expand(top, TVE_EXPAND);
    tree.Expand(Rec(places)->all_tags_item, TVE_EXPAND);
    Picture({{europe, 0}, {europe, 0}});
    Picture({{europe, 0}});
    tree.m_displayFlags = CV_ADORN_USAGE;

    CvDbE_RedrawVisibleItems(&tree, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr);
    const HTREEITEM europe_item = Rec(europe)->all_tags_item;
    EXPECT_EQ(ItemText(tree, europe_item), u"Europe (3 uses in 2 files)");
    EXPECT_TRUE(IsBold(tree, europe_item));
    EXPECT_EQ(ItemText(tree, Rec(places)->all_tags_item), u"Places");
    EXPECT_FALSE(IsBold(tree, Rec(places)->all_tags_item));

    tree.m_displayFlags = CV_ADORN_PLAIN;
    CvDbE_RedrawVisibleItems(&tree, nullptr, nullptr, nullptr, nullptr, nullptr, 0, europe_item, 0, nullptr);
    // The item showed "Europe (3 uses in 2 files)" a moment ago, so the label has to be built from
    // the node's name each time and not from the item's present text.
    EXPECT_EQ(ItemText(tree, europe_item), u"Europe");
    EXPECT_FALSE(IsBold(tree, europe_item)) << "bold is cleared again";
}

TEST_F(TreeRedraw, WholeTreeRedrawsCollapsedSubtrees) {
    // Depth 1 creates the item of Places without children. The assertion below makes sure of this,
    // or the later check for Europe would prove nothing.
    Draw(travel, 1);
    tree.Expand(top, TVE_EXPAND);
    const HTREEITEM places_item = Rec(places)->all_tags_item;
    ASSERT_NE(places_item, nullptr);
    ASSERT_EQ(tree.GetChildItem(places_item), nullptr);
    Rec(places)->image_count = 1;
    Rec(places)->image_count2 = 1;
    tree.m_displayFlags = CV_ADORN_USAGE;

    // The 1 near the end asks for the whole tree, where the previous test passed 0. Places is
    // relabelled, and its missing children are drawn down to Info.
    CvDbE_RedrawVisibleItems(&tree, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 1, nullptr);
    EXPECT_EQ(ItemText(tree, places_item), u"Places (1 uses in 1 files)");
    EXPECT_TRUE(IsBold(tree, places_item));
    const HTREEITEM europe_item = Child(places_item, u"Europe");
    ASSERT_NE(europe_item, nullptr) << "the collapsed item's subtree is drawn";
    EXPECT_NE(Child(europe_item, u"Info"), nullptr) << "two levels deep";
}

TEST_F(TreeRedraw, RootNodeListFindsTheNodeBelowEachTopItem) {
    Draw(travel, 1);
    // 4096 + 5 is no record address. It stands for an entry of the caller's own, which gives the
    // tree a second top item of a different sort.
    const HTREEITEM second = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"mine", 0, 0, 0, 0, 4096 + 5, TVI_ROOT, TVI_LAST);
    const HTREEITEM copy = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"Places", 0, 0, 0, 0,
                                           reinterpret_cast<LPARAM>(Rec(places)), second, TVI_LAST);
    tree.InsertItem(u"empty", TVI_ROOT, TVI_LAST);

    List result;
    CvDb_FindRootNodeList(Rec(places), &tree, nullptr, &result);
    // Three top items yield two entries: the one called empty has no item for Places below it and
    // adds nothing. Keys are the item handles in the order of the top items, and the value tells
    // the sort of top item, 0 for travel and 1 for the caller's own.
    ASSERT_EQ(result.count, 2);
    EXPECT_EQ(result.keys[0], reinterpret_cast<uintptr_t>(Rec(places)->all_tags_item));
    EXPECT_EQ(result.values[0], 0u);
    EXPECT_EQ(result.keys[1], reinterpret_cast<uintptr_t>(copy));
    EXPECT_EQ(result.values[1], 1u) << "below an item of the caller's own records";
}

} // namespace
