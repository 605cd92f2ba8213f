/*
 * Exercises the markup library's text functions: scanners that return positions, readers that copy
 * element content out, and editors that change a document in its buffer. Most cases are table rows
 * that pair a small document with the exact index, code or text expected. Scanners get a throwaway
 * writable copy, while edits that may need more room get a buffer from the library's own
 * allocator, which the test frees afterwards. Failed edits are also checked for leaving the text
 * as it was. The last test loads a whole document into a tree control and walks the items.
 */
#include "cvmarkup/cvmarkup.h"
#include "cvplatform/tree_ctrl.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A writable copy of a text for the in-place functions.
struct Text {
    std::vector<char> bytes;
    // The NUL is added by hand because the range copied from the string leaves it out. A temporary
    // Text lives until the end of the full expression, so its pointer is good for the one call it
    // is passed to and must not be kept.
    explicit Text(const std::string &s) : bytes(s.begin(), s.end()) { bytes.push_back('\0'); }
    char *get() { return bytes.data(); }
};

// Copies the text into a block from the library's allocator, so an editing function can replace it
// with a larger one; release it with CvMarkup_xml_free. A capacity of 0 asks for exactly the text
// and its NUL, and any other value must be at least that much, since the copy does not check.
char *Buffer(const std::string &s, uint32_t capacity = 0) {
    char *text = CvMarkup_xml_alloc(capacity ? capacity : static_cast<uint32_t>(s.size() + 1), "stst");
    std::memcpy(text, s.c_str(), s.size() + 1);
    return text;
}

std::string Str(const char *s) {
    return s;
}

} // namespace

TEST(Scanning, FindSubstringAndUnquoted) {
    EXPECT_EQ(CvMarkup_FindSubstring(Text("abcabc").get(), Text("ca").get()), 2);
    EXPECT_EQ(CvMarkup_FindSubstring(Text("abc").get(), Text("x").get()), -1);

    struct Case {
        std::string text;
        int32_t start;
        std::string target;
        int32_t mode, result;
    } cases[] = {
        {"<a x='1>2'>", 0, ">", 0, 10}, {"<a x='1>2'>", 0, ">", 1, -1}, {"<!-- < -->x<", 0, "x<", 1, 10},
        {"<!-- < -->x<", 0, "<", 1, 0}, // the target is tested before the comment
        {"a <!-- x", 0, "x", 1, -1},    // unterminated comment
        {"a'b>", 0, ">", 2, 3},         // mode 2 takes a single quote as a character
        {"a\"b>", 0, ">", 2, -1},       {"a\"b>c\"d>", 0, ">", 0, 7},   {"a\"b>", 0, ">", 0, -1},
        {"<a><b>", 1, "<", 0, 3},       {"abc", 9, "c", 0, -1},
    };
    // Results are indexes from the start of the text, not from the start position: in "<a><b>" a
    // search from 1 gives 3. In mode 0 a quoted target is passed over, so "<a x='1>2'>" gives the
    // closing bracket at 10 and not the one at 7. An unclosed quote hides the rest of the text,
    // and a start past the end finds nothing.
    for (const auto &c : cases) {
        Text text(c.text), target(c.target);
        EXPECT_EQ(CvMarkup_FindNextUnquoted(text.get(), c.start, target.get(), c.mode), c.result)
            << c.text << " mode " << c.mode;
    }

    EXPECT_EQ(CvMarkup_FindUnquotedWhitespace(Text("a='x y' b").get(), 0), 7);
    // A '>' ends the search as well when the last argument is 1, here at index 1; with 0 the blank
    // at 3 is found.
    EXPECT_EQ(CvMarkup_FindUnquotedWhitespace(Text("a>b c").get(), 1), 1);
    EXPECT_EQ(CvMarkup_FindUnquotedWhitespace(Text("a>b c").get(), 0), 3);
    EXPECT_EQ(CvMarkup_FindUnquotedWhitespace(Text("ab\tc").get(), 0), 2);
    // With the quote left open no blank counts, and the result is the text's length, 6, instead of
    // -1.
    EXPECT_EQ(CvMarkup_FindUnquotedWhitespace(Text("a='x y").get(), 0), 6);
}

TEST(Scanning, FindXmlEnd) {
    struct Case {
        std::string text;
        int32_t result;
    } cases[] = {
        {"<a><!--c--><b/></a>", 18},
        {"<a>", -1},
        {"<a x='>'/>", 9},
        {"<a/>", 3},
        {"<a><b></b></a>tail", 13},
        {"<a x='>", -1},
        {"<?xml version=\"1.0\"?><a/>", -1},
        {"a", -1},
        {"<a><!-- x", -1},
    };
    // The result is the index of the root element's last '>', so "<a><b></b></a>tail" gives 13 and
    // the tail is ignored. Brackets inside comments and quoted values do not count. The text must
    // begin with the element itself: even an XML declaration in front gives -1.
    for (const auto &c : cases)
        EXPECT_EQ(CvMarkup_FindXmlEnd(Text(c.text).get()), c.result) << c.text;
}

TEST(Scanning, GetContents) {
    char *out = nullptr;
    EXPECT_EQ(CvMarkup_GetContents(Text("<a>x &amp; y</a>").get(), 1, out), 1);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "x & y");
    CvMarkupFree(out);
    // The pointer still holds the address just freed, so the null checked next must come from this
    // call. An element that holds just a child gives 0, while text that does not start at an
    // element gives -1.
    EXPECT_EQ(CvMarkup_GetContents(Text("<a><b/></a>").get(), 1, out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CvMarkup_GetContents(Text("x</a>").get(), 0, out), -1);
    EXPECT_EQ(out, nullptr);
}

TEST(Scanning, MeasureAndConstructContent) {
    struct Case {
        std::string text;
        std::string content;
        int32_t result; // of ConstructContent
    } cases[] = {
        {"<a>1<!--c-->2<![CDATA[<3>]]></a>", "12<3>", 28},
        {"<a>x<b/></a>", "x", -4},
        {"<a>x<![ \tCDATA[y]]></a>", "xy", 19},
        {"<a>abc", "abc", 6},
        {"<a></a>", "", 3},
    };
    // The scan starts at 3, just behind "<a>", and stops at the end tag, a child element or the
    // end of the text. Its result is the stopping index, negated when a child element stopped it:
    // "<a>x<b/></a>" gives -4. Comments are dropped and CDATA sections are unwrapped, even with
    // blanks before the CDATA keyword.
    for (const auto &c : cases) {
        Text text(c.text);
        const int32_t measured = CvMarkup_MeasureStringSize(text.get(), 3);
        ASSERT_GE(measured, 0) << c.text;
        std::vector<char> out(static_cast<std::size_t>(measured) + 1, '#');
        EXPECT_EQ(CvMarkup_ConstructContent(text.get(), 3, out.data(), static_cast<int32_t>(out.size())), c.result)
            << c.text;
        EXPECT_EQ(Str(out.data()), c.content);
        // The measure is the raw span scanned, not the content's length: the first case stops at
        // 28 and measures 25 for five characters of content. It is therefore an upper bound, and
        // one byte more for the NUL is enough room.
        EXPECT_EQ(measured, (c.result < 0 ? -c.result : c.result) - 3) << c.text;
        // One byte short of the content and its NUL: refused, nothing written past the room.
        if (!c.content.empty()) {
            std::vector<char> small(c.content.size(), '#');
            EXPECT_EQ(CvMarkup_ConstructContent(text.get(), 3, small.data(), static_cast<int32_t>(small.size())),
                      CV_MEASURE_FAILED)
                << c.text;
        }
    }
    EXPECT_EQ(CvMarkup_MeasureStringSize(Text("<a>x<![IGNORE[y]]></a>").get(), 3), CV_MEASURE_FAILED);
    // At position 0 the failure must not read as empty content.
    EXPECT_EQ(CvMarkup_MeasureStringSize(Text("abc<![IGNORE[y]]></a>").get(), 0), CV_MEASURE_FAILED);
    // An unterminated CDATA section is no failure: all 24 characters up to the end of the text are
    // measured.
    EXPECT_EQ(CvMarkup_MeasureStringSize(Text("abc<![CDATA[unterminated").get(), 0), 24);
}

TEST(Scanning, GetElementContents) {
    char *out = nullptr;
    Text doc("<r><dc:t a='x>y'>hello &amp;</dc:t><dc:t>2</dc:t></r>");
    // Mode 1 returns the content of the first matching element as one string. The '>' in the
    // quoted attribute must not end the start tag, and the second dc:t is not looked at.
    EXPECT_EQ(CvMarkup_GetElementContents(doc.get(), Text("dc:t").get(), &out, nullptr, 1, 0, 0, Text("gect").get()),
              1);
    EXPECT_STREQ(out, "hello &amp;"); // no de-escaping
    CvMarkupFree(out);
    char marker[] = "x";
    // An empty element counts as found but yields null; the marker shows that the pointer is
    // really overwritten. Below, a longer name such as "nn" does not match "n", and an element
    // without its end tag is not found.
    out = marker;
    EXPECT_EQ(
        CvMarkup_GetElementContents(Text("<n></n>").get(), Text("n").get(), &out, nullptr, 1, 0, 0, Text("gect").get()),
        1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CvMarkup_GetElementContents(Text("<nn></nn>").get(), Text("n").get(), &out, nullptr, 1, 0, 0,
                                          Text("gect").get()),
              0);
    EXPECT_EQ(
        CvMarkup_GetElementContents(Text("<n>x").get(), Text("n").get(), &out, nullptr, 1, 0, 0, Text("gect").get()),
        0);

    Text bag("<b><rdf:li>p</rdf:li><rdf:li xml:lang='en'>q</rdf:li></b>");
    // Mode 2 collects the rdf:li items into a list. The limit caps the count: 1 keeps just "p",
    // while 5 gives the two that exist. The list owns its entries, so each round starts with a
    // zeroed list and frees it.
    for (int32_t max_items : {1, 5}) {
        CV_KWLIST_STRUCT_T items{};
        EXPECT_EQ(CvMarkup_GetElementContents(bag.get(), Text("b").get(), nullptr, &items, 2, max_items, 0,
                                              Text("gect").get()),
                  1);
        ASSERT_EQ(items.count, max_items == 1 ? 1 : 2);
        EXPECT_STREQ(reinterpret_cast<char *>(items.keys[0]), "p");
        if (items.count > 1) {
            EXPECT_STREQ(reinterpret_cast<char *>(items.keys[1]), "q");
        }
        CvMarkup_FreeKwAllocList(&items);
    }
    CV_KWLIST_STRUCT_T items{};
    EXPECT_EQ(CvMarkup_GetElementContents(Text("<b><rdf:li>p</b>").get(), Text("b").get(), nullptr, &items, 2, 5, 0,
                                          Text("gect").get()),
              0);
    CvMarkup_FreeKwAllocList(&items);
}

TEST(Scanning, GetParam) {
    struct Case {
        std::string text;
        int32_t size;
        int32_t result;
        std::string value;
    } cases[] = {
        {"<e:a k='v'>12</e:a>", 10, 0, "12"},
        {"<e:a k='v'>12</e:a>", 3, 0, "12"},
        {"<e:a k='v'>12</e:a>", 2, -2, ""},
        {"<e:ab>12</e:ab>", 10, 2, ""},
        {"<e:a>12", 10, 1, ""},
        {"<e:a k='>", 10, -1, ""},
        {"<x/><e:a\n>\n</e:a>", 10, 0, "\n"},
    };
    // The size counts the NUL: "12" fits in 3 bytes, and 2 bytes give -2. The other codes are 2
    // for no such element, 1 for a missing end tag and -1 for a start tag that never closes. The
    // buffer starts zeroed, so the empty value expected on failure also shows that no partial text
    // is left.
    for (const auto &c : cases) {
        char out[16] = {};
        EXPECT_EQ(CvMarkup_GetParam(Text(c.text).get(), Text("e:a").get(), out, c.size), c.result) << c.text;
        EXPECT_EQ(Str(out), c.value) << c.text;
    }
}

TEST(Editing, FixParamKeepsSizeUnlessGrowing) {
    struct Case {
        std::string value;
        std::string result;
    } cases[] = {
        {"zz", "<x><n a='1' >zz</n></x>"},
        {"", "<x><n a='1'   ></n></x>"},
        {"xyz", "<x><n a='1'>xyz</n></x>"},
        {"abcd", "<x><n new>abcd</n></x>"},
    };
    // The old value has three characters. A shorter one is made up with blanks inside the start
    // tag, so the document keeps its length and what follows does not move: "zz" adds one blank
    // and the empty value three. The new attributes are used when the value is longer, as with
    // "abcd"; otherwise the old ones stay.
    for (const auto &c : cases) {
        char *text = Buffer("<x><n a='1'>abc</n></x>");
        EXPECT_EQ(CvMarkup_FixParam(text, Text("n").get(), Text("new").get(), Text(c.value).get(), nullptr), 0);
        EXPECT_EQ(Str(text), c.result) << c.value;
        CvMarkup_xml_free(text);
    }

    // An element at the very start grows too.
    char *text = Buffer("<n>1</n><y/>");
    // The buffer was requested with 13 bytes and the result needs 17, so the call must be able to
    // move the text and update the pointer that is freed below.
    EXPECT_EQ(CvMarkup_FixParam(text, Text("n").get(), Text("").get(), Text("12345").get(), nullptr), 0);
    EXPECT_EQ(Str(text), "<n>12345</n><y/>");
    CvMarkup_xml_free(text);

    text = Buffer("<x><n>abc</x>");
    // An element without its end tag gives 3 and is left alone, not completed.
    EXPECT_EQ(CvMarkup_FixParam(text, Text("n").get(), Text("").get(), Text("v").get(), nullptr), 3);
    EXPECT_EQ(Str(text), "<x><n>abc</x>");
    CvMarkup_xml_free(text);

    // A missing element goes behind the anchor's start tag.
    text = Buffer("<rdf:RDF><d about='a>b'>\n</d></rdf:RDF>");
    // The '>' inside the anchor's quoted value must not be taken for the end of its tag, or the
    // new element would land inside the attribute.
    EXPECT_EQ(CvMarkup_FixParam(text, Text("exif:Model").get(), Text("k='v'").get(), Text("X100").get(),
                                Text("<d about").get()),
              0);
    EXPECT_EQ(Str(text), "<rdf:RDF><d about='a>b'><exif:Model k='v'>X100</exif:Model>\n</d></rdf:RDF>");
    CvMarkup_xml_free(text);

    // Without an anchor it goes into the description of the system's EXIF vocabulary.
    const std::string description = std::string("<rdf:Description rdf:about=\"\" xmlns:exif=\"") + CV_VOCABULARY_BASE +
                                    "/c/v/in/cvinc/exif_01_001.cvtv\">";
    // The description is built from the library's own vocabulary constant, because the namespace
    // address in it has to match for the place to be found. The null attributes give a start tag
    // without a trailing blank.
    text = Buffer("<rdf:RDF>" + description + "\n</rdf:Description></rdf:RDF>");
    EXPECT_EQ(CvMarkup_FixParam(text, Text("exif:Make").get(), nullptr, Text("Acme").get(), nullptr), 0);
    EXPECT_EQ(Str(text), "<rdf:RDF>" + description + "<exif:Make>Acme</exif:Make>\n</rdf:Description></rdf:RDF>");
    CvMarkup_xml_free(text);
}

TEST(Editing, Excise) {
    struct Case {
        std::string text, name;
        int32_t any_prefix, result;
        std::string after;
    } cases[] = {
        {"<x><n>1</n> <y/></x>", "n", 0, 0, "<x><y/></x>"},
        {"<x><exif:MakerNote a='1'>..</exif:MakerNote>\n\t<y/></x>", "exif:MakerNote", 0, 0, "<x><y/></x>"},
        {"<x><exif:MakerNote>..</exif:MakerNote><y/></x>", "MakerNote", 1, 0, "<x><y/></x>"},
        {"<x><MakerNote>..</MakerNote><y/></x>", "MakerNote", 1, 0, "<x><y/></x>"},
        {"<x><exif:MakerNote>..</exif:MakerNote></x>", "MakerNote", 0, 2, ""},
        {"<x><nn>1</nn></x>", "n", 0, 2, ""},
        {"<x><n>1</x>", "n", 0, 1, ""},
        {"<x><n>1</n", "n", 0, 1, ""},
        {"<x><n>1</n ", "n", 0, 3, ""},
    };
    // Blanks, line breaks and tabs behind the removed element go with it. With any_prefix set, a
    // name matches with or without a namespace prefix; otherwise the whole name must agree, so
    // "MakerNote" does not find "exif:MakerNote". Code 2 means not found, 1 no complete end tag
    // name, and 3 an end tag that lacks its '>'.
    for (const auto &c : cases) {
        Text text(c.text);
        EXPECT_EQ(CvMarkup_Excise(text.get(), Text(c.name).get(), c.any_prefix), c.result) << c.text;
        EXPECT_EQ(Str(text.get()), c.result == 0 ? c.after : c.text) << c.text;
    }
}

TEST(Editing, AddHistoryEntry) {
    const std::string packet = "<xmpMM:History>\n<rdf:Seq>\n<rdf:li>a</rdf:li>\n</rdf:Seq>\n</xmpMM:History>";
    char *text = Buffer(packet);
    // Outside text goes in as it stands, never as a format.
    EXPECT_EQ(CvMarkup_AddHistoryEntry(text, Text("xmpMM:History").get(), 0, Text("\n<rdf:li>%s%n</rdf:li>").get()), 0);
    EXPECT_EQ(Str(text),
              "<xmpMM:History>\n<rdf:Seq>\n<rdf:li>a</rdf:li>\n<rdf:li>%s%n</rdf:li>\n</rdf:Seq>\n</xmpMM:History>");
    CvMarkup_xml_free(text);

    text = Buffer("<xmpMM:History/><rdf:Bag></rdf:Bag>");
    // The Bag that follows lies outside the self-closing history element and must not receive the
    // entry.
    EXPECT_EQ(CvMarkup_AddHistoryEntry(text, Text("xmpMM:History").get(), 0, Text("e").get()), 1);
    EXPECT_EQ(CvMarkup_AddHistoryEntry(text, Text("xmpMM:Other").get(), 0, Text("e").get()), 1);
    CvMarkup_xml_free(text);
}

TEST(Editing, ExtractComment) {
    struct Case {
        std::string bytes;
        std::string comment;
        bool readable;
    } cases[] = {
        {std::string("Canon\0\x01", 7), "<!-- Canon -->\n\t\t", true},
        {std::string("N\0i\0k\0o\0n\0\0\0", 12), "<!-- UNICODE[Nikon] -->\n\t\t", true},
        {std::string("\x01\x02Model\0\xff\xfeV1.0\0abc\0", 19), "<!-- Model, V1.0 -->\n\t\t", true},
        {std::string("ab-->cd\0<!--xy\0", 15), "<!-- ab--&gt;cd, &lt;!--xy -->\n\t\t", true},
        {std::string("open-->end", 10), "<!-- open--&gt;end -->\n\t\t", true},
        {std::string("abc\0\x01\x02\x03", 7), "<!--  -->\n\t\t", false},
    };
    // Readable runs of bytes are joined with commas. Runs of three characters are dropped, as
    // "abc" is, while the four of "V1.0" are kept. Text with a zero after each character is taken
    // as two-byte text and marked UNICODE. Angle brackets are escaped so that "-->" in the data
    // cannot end the comment early.
    for (const auto &c : cases) {
        uint32_t capacity = 4096;
        char *buffer = CvMarkup_xml_alloc(capacity, "xcmt");
        std::strcpy(buffer, "<x>");
        char *cursor = buffer + 3;
        char *result = CvMarkup_ExtractComment(reinterpret_cast<const uint8_t *>(c.bytes.data()), cursor, buffer,
                                               capacity, static_cast<uint32_t>(c.bytes.size()));
        EXPECT_EQ(Str(buffer + 3), c.comment) << c.comment;
        EXPECT_EQ(cursor, buffer + 3 + c.comment.size());
        // Even with nothing readable an empty comment is written and the cursor moves past it. The
        // result then points to where that comment starts, so the caller can tell the two cases
        // apart.
        EXPECT_EQ(result, c.readable ? cursor : buffer + 3);
        CvMarkup_xml_free(buffer);
    }

    // A buffer without room for 16 bytes per input byte grows by at least 2048 and the cursor follows.
    uint32_t capacity = 16;
    char *buffer = CvMarkup_xml_alloc(capacity, "xcmt");
    std::strcpy(buffer, "<x>");
    char *cursor = buffer + 3;
    const std::string bytes("Olympus\0", 8);
    // Eight input bytes call for 128 bytes of room and just 16 are there, so the block is
    // replaced. Buffer, cursor and capacity are all updated by the call, and the checks below use
    // the new values.
    CvMarkup_ExtractComment(reinterpret_cast<const uint8_t *>(bytes.data()), cursor, buffer, capacity,
                            static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(capacity, 16u + 2048u);
    EXPECT_EQ(Str(buffer), "<x><!-- Olympus -->\n\t\t");
    EXPECT_EQ(cursor, buffer + std::strlen(buffer));
    CvMarkup_xml_free(buffer);
}

TEST(Editing, XmlToTreeListsEachElementOnce) {
    CV_XML_STRUCT_T doc{};
    doc.tag = "xtre";
    CvMarkup_xml_sprintf(&doc, "%s",
                         "<?xml version=\"1.0\"?>\n<x:root a='<b>'><!-- <c/> --><dc:title>t</dc:title>"
                         "<group><item/><item k=\"v\"/><![CDATA[<d/>]]></group><last /></x:root>");
    CTreeCtrl tree;
    // The six are root, title, group, two items and last. The tags inside the attribute value, the
    // comment and the CDATA section are not elements and add nothing. Item texts are the names
    // without their namespace prefix.
    EXPECT_EQ(CvMarkup_XmlToTree(&doc, &tree, TVI_ROOT, 0, 0), 6);
    HTREEITEM root = tree.GetRootItem();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(tree.GetItemText(root), u"root");
    EXPECT_EQ(tree.GetNextSiblingItem(root), nullptr);
    std::vector<std::u16string> children;
    for (HTREEITEM c = tree.GetChildItem(root); c; c = tree.GetNextSiblingItem(c))
        children.push_back(tree.GetItemText(c));
    EXPECT_EQ(children, (std::vector<std::u16string>{u"title", u"group", u"last"}));
    HTREEITEM group = tree.GetNextSiblingItem(tree.GetChildItem(root));
    EXPECT_EQ(tree.GetItemText(tree.GetChildItem(group)), u"item");
    EXPECT_TRUE(tree.GetItemState(root, TVIS_EXPANDED) & TVIS_EXPANDED);
    // Both start at 0, so the 1 expected below must have been set on the item.
    int image = 0, selected = 0;
    tree.GetItemImage(group, image, selected);
    EXPECT_EQ(image, 1);
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(CvMarkup_XmlToTree(nullptr, &tree, TVI_ROOT, 0, 0), -1);
    // The formatted print allocated the text into the zeroed structure, and the tree call does not
    // release it.
    CvMarkup_xml_free(doc.text);
}
