/*
 * Covers reference-counted text buffers, the documents that grow on top of them, and helpers that
 * append, read and insert text. A buffer pointer addresses the text itself, and a 16-byte header
 * lies in front: magic, tag, reference count and capacity, four bytes each. The tests read that
 * header directly to see effects the calls do not return. Two kinds of memory occur: buffers with
 * this header go back through CvMarkup_xml_free, while the blocks from AddToString and FileToBuf
 * go back through CvMarkupFree.
 */
#include "cvmarkup/cvmarkup.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Valid only while a reference is still held, as the header goes away with the buffer.
uint32_t RefCount(const char *text) {
    uint32_t n;
    std::memcpy(&n, text - 8, 4);
    return n;
}

uint32_t BufferCapacity(const char *text) {
    uint32_t n;
    std::memcpy(&n, text - 4, 4);
    return n;
}

// The copy is unchecked, so the capacity must be at least the string's length plus one; "<a></a>"
// with 8 is an exact fit.
char *BufferWith(const char *s, uint32_t capacity) {
    char *text = CvMarkup_xml_alloc(capacity, "xtst");
    std::strcpy(text, s);
    return text;
}

} // namespace

TEST(XmlBuffer, HeaderAndReferenceCounting) {
    char *text = CvMarkup_xml_alloc(32, "xtst");
    ASSERT_NE(text, nullptr);
    uint32_t magic;
    std::memcpy(&magic, text - 16, 4);
    EXPECT_EQ(magic, 0xDE435F12u);
    EXPECT_EQ(std::memcmp(text - 12, "xtst", 4), 0);
    EXPECT_EQ(RefCount(text), 1u);
    EXPECT_EQ(BufferCapacity(text), 32u);
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(text[i], 0);

    EXPECT_TRUE(CvMarkup_xml_inc(text));
    EXPECT_EQ(RefCount(text), 2u);
    EXPECT_TRUE(CvMarkup_xml_free(text)); // count 2 -> 1, still alive
    EXPECT_EQ(RefCount(text), 1u);
    std::strcpy(text, "still here");
    EXPECT_TRUE(CvMarkup_xml_free(text)); // released (AddressSanitizer would flag a leak otherwise)
}

TEST(XmlBuffer, RefusesPointersWithoutMagic) {
    // A tagged block of the allocator has no room for the header in front; fake one that is all zero.
    alignas(8) char fake[32] = {};
    // Pointing 16 bytes into the array keeps the header that the calls inspect inside it. The
    // final comparison shows that a refused call changed no byte.
    char *text = fake + 16;
    EXPECT_FALSE(CvMarkup_xml_inc(text));
    EXPECT_FALSE(CvMarkup_xml_free(text));
    EXPECT_FALSE(CvMarkup_xml_inc(nullptr));
    EXPECT_FALSE(CvMarkup_xml_free(nullptr));
    EXPECT_EQ(std::memcmp(fake, std::string(32, '\0').data(), 32), 0);
}

TEST(XmlBuffer, ReallocOfSharedBufferCopies) {
    char *text = BufferWith("shared text", 16);
    // The second reference is what forces a copy. The realloc then gives up one reference to the
    // old buffer, so its count falls from 2 to 1 and the other holder's text stays intact.
    CvMarkup_xml_inc(text);
    char *copy = CvMarkup_xml_realloc(text, 64, "xcpy");
    ASSERT_NE(copy, text);
    EXPECT_STREQ(copy, "shared text");
    EXPECT_EQ(RefCount(copy), 1u);
    EXPECT_EQ(BufferCapacity(copy), 64u);
    EXPECT_EQ(RefCount(text), 1u);
    EXPECT_STREQ(text, "shared text");

    // A copy into a smaller buffer is cut to its capacity less one.
    CvMarkup_xml_inc(text);
    char *small = CvMarkup_xml_realloc(text, 7, "xcpy");
    EXPECT_STREQ(small, "shared");
    CvMarkup_xml_free(small);
    CvMarkup_xml_free(copy);

    // The sole holder's buffer is resized, keeping its text.
    char *grown = CvMarkup_xml_realloc(text, 4096, "none");
    EXPECT_STREQ(grown, "shared text");
    EXPECT_EQ(BufferCapacity(grown), 4096u);
    // The tag passed to the realloc is not applied when the buffer is resized: "xtst" stays, not
    // "none". From here only the returned pointer may be freed.
    EXPECT_EQ(std::memcmp(grown - 12, "xtst", 4), 0);
    CvMarkup_xml_free(grown);
}

TEST(XmlDocument, GrowthFigures) {
    CV_XML_STRUCT_T doc{};
    doc.tag = "xdoc";
    // Growth reserves the used length, the new text, a quarter of the used length and 4096, so an
    // empty document gets 0 + 10 + 0 + 4096 = 4106.
    EXPECT_EQ(CvMarkup_xml_sprintf(&doc, "%s%d", "<a>12", 34567), 10u);
    EXPECT_EQ(doc.capacity, 4106);
    EXPECT_EQ(BufferCapacity(doc.text), 4106u);
    EXPECT_EQ(doc.used, 10u);
    EXPECT_STREQ(doc.text, "<a>1234567");
    CvMarkup_xml_free(doc.text);

    // used 8000, capacity 8100, 200 more characters: 8000 + 200 + 2000 + 4096.
    CV_XML_STRUCT_T big{};
    big.tag = "xdoc";
    big.text = CvMarkup_xml_alloc(8100, "xdoc");
    std::memset(big.text, 'a', 8000);
    big.used = 8000;
    big.capacity = 8100;
    char *old = big.text;
    CvMarkup_xml_inc(old); // keep the old buffer to see that it lost the document's reference
    EXPECT_EQ(CvMarkup_xml_sprintf(&big, "%s", std::string(200, 'b').c_str()), 200u);
    EXPECT_EQ(big.capacity, 14296);
    EXPECT_EQ(big.used, 8200u);
    EXPECT_EQ(RefCount(old), 1u);
    EXPECT_EQ(std::string(big.text, 8200), std::string(8000, 'a') + std::string(200, 'b'));
    CvMarkup_xml_free(old);
    CvMarkup_xml_free(big.text);

    CV_XML_STRUCT_T exact{};
    exact.tag = "xdoc";
    // Unlike CvMarkup_xml_sprintf, this call grows to exactly the text and its terminator: 10 + 1
    // = 11, then 13 + 1 = 14.
    CvMarkup_sprintf(&exact, "%s", "0123456789");
    EXPECT_EQ(exact.capacity, 11);
    CvMarkup_sprintf(&exact, "<%c>", 'x');
    EXPECT_EQ(exact.capacity, 14);
    EXPECT_STREQ(exact.text, "0123456789<x>");

    char *split = nullptr;
    // The result is a separate buffer, so both it and the document's text have to be freed.
    CvMarkup_SplitCompartments(&exact, &split, nullptr);
    ASSERT_NE(split, nullptr);
    EXPECT_NE(split, exact.text);
    EXPECT_STREQ(split, "0123456789<x>");
    EXPECT_EQ(BufferCapacity(split), 14u);
    CvMarkup_xml_free(split);
    CvMarkup_xml_free(exact.text);
}

TEST(XmlDocument, FileOutputAllocatesNothing) {
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    CV_XML_STRUCT_T doc{};
    doc.file = f;
    EXPECT_EQ(CvMarkup_xml_sprintf(&doc, "<%s/>", "root"), 7u);
    EXPECT_EQ(doc.text, nullptr);
    EXPECT_EQ(doc.used, 0u);
    // Repositioning is required between writing and reading on the same stream.
    std::rewind(f);
    char line[16] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "<root/>");
    std::fclose(f);
}

TEST(TextHelpers, AddToString) {
    char *text = nullptr;
    int32_t used = 0, capacity = 0;
    // Capacity becomes twice the new length plus 132, here 3 * 2 + 132 = 138. Empty and null parts
    // add nothing.
    CvMarkup_AddToString(text, used, capacity, "ab", "c", "");
    EXPECT_EQ(capacity, 138);
    EXPECT_EQ(used, 3);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(CvMarkup_GetUsedSpace(text), 138u);

    const std::string long_part(200, 'z');
    CvMarkup_AddToString(text, used, capacity, long_part.c_str(), nullptr, "!");
    EXPECT_EQ(capacity, (3 + 201) * 2 + 132);
    EXPECT_EQ(used, 204);
    EXPECT_EQ(std::string(text), "abc" + long_part + "!");
    CvMarkupFree(text);
}

TEST(TextHelpers, FileToBuf) {
    FILE *empty = std::tmpfile();
    char *buffer = nullptr;
    uint32_t capacity = 0;
    int32_t owned = 0;
    CvMarkup_FileToBuf(empty, buffer, capacity, owned);
    EXPECT_EQ(capacity, 4096u);
    EXPECT_EQ(owned, 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(CvMarkup_GetUsedSpace(buffer), 4096u);
    CvMarkupFree(buffer);
    std::fclose(empty);

    // A stream longer than the caller's stack buffer moves into a tagged block; the stack stays as it was.
    std::string content;
    for (int i = 0; i < 1000; ++i)
        content += "line " + std::to_string(i) + "\n";
    FILE *f = std::tmpfile();
    std::fputs(content.c_str(), f);
    std::rewind(f);
    char stack[8] = "keep";
    buffer = stack;
    capacity = sizeof stack;
    owned = 0;
    CvMarkup_FileToBuf(f, buffer, capacity, owned);
    EXPECT_NE(buffer, stack);
    EXPECT_EQ(owned, 1);
    // The capacity grows from the initial 8 in steps of 4096, so the remainder is kept. The
    // content has 8890 characters, which makes 12296 the smallest capacity that passes.
    EXPECT_EQ(capacity % 4096, sizeof stack % 4096);
    EXPECT_GT(capacity, content.size());
    EXPECT_EQ(std::string(buffer), content);
    CvMarkupFree(buffer);

    // A stream past the allocator's bound (lowered here in place of 2 GiB) is refused whole.
    const size_t previous = CvMarkup_SetBlockLimit(2 * 4096);
    std::rewind(f);
    buffer = nullptr;
    capacity = 0;
    owned = 0;
    CvMarkup_FileToBuf(f, buffer, capacity, owned);
    CvMarkup_SetBlockLimit(previous);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(capacity, 0u);
    EXPECT_EQ(owned, 0);
    std::fclose(f);
}

TEST(TextHelpers, InsertStringBehindAnchorTag) {
    int32_t unused = 0;
    const char *xml = "<r><d k='a>b' x=\"1\">tail</d></r>";
    // Three characters past the first double quote is the ">" that really closes the tag. The
    // earlier one inside 'a>b' is quoted and must be skipped.
    const int32_t gt = static_cast<int32_t>(std::strchr(xml, '"') - xml) + 3;

    char *text = BufferWith(xml, 64);
    EXPECT_EQ(CvMarkup_InsertString(text, unused, "<new/>", "<d k", 0, 0), gt + 1);
    EXPECT_STREQ(text, "<r><d k='a>b' x=\"1\"><new/>tail</d></r>");
    CvMarkup_xml_free(text);

    text = BufferWith(xml, 64);
    // The last argument counts characters to replace behind the insertion point: 3 removes "tai"
    // and leaves "l".
    EXPECT_EQ(CvMarkup_InsertString(text, unused, "T", "<d k", 0, 3), gt + 1);
    EXPECT_STREQ(text, "<r><d k='a>b' x=\"1\">Tl</d></r>");
    CvMarkup_xml_free(text);

    // Growth: a buffer too small for the result is resized to the text + insertion + 256.
    text = BufferWith("<a></a>", 8);
    const std::string insertion(100, 'i');
    // Without an anchor the insertion goes to the given offset, here 3, just behind "<a>".
    EXPECT_EQ(CvMarkup_InsertString(text, unused, insertion.c_str(), nullptr, 3, 0), 3);
    EXPECT_EQ(std::string(text), "<a>" + insertion + "</a>");
    EXPECT_EQ(BufferCapacity(text), 7u + 100u + 256u);
    CvMarkup_xml_free(text);
}

TEST(TextHelpers, InsertStringFailuresLeaveTextAlone) {
    int32_t unused = 0;
    char *text = BufferWith("<a x='>", 32);
    // An anchor that is not found gives 0. One that is found but whose tag does not close, here
    // because the quote stays open, gives -1.
    EXPECT_EQ(CvMarkup_InsertString(text, unused, "zz", "<b", 0, 0), 0);
    EXPECT_EQ(CvMarkup_InsertString(text, unused, "zz", "<a", 0, 0), -1);
    EXPECT_STREQ(text, "<a x='>");
    CvMarkup_xml_free(text);
}
