// An element's required attribute read into a keyword below a known parent, and its text into one below
// that: missing attributes, redefinitions, look-up-only reads and text that never ends.
#include "cvplatform/utf.h"
#include "cvstore/attribute_scan.h"
#include "cvstore/xml_reader.h"
#include "store_fixture.h"
#include "vocab/message_internal.h"

#include <string>
#include <vector>

using namespace cvtest;

namespace {

class RequiredAttributeTest : public StoreTest {
protected:
    // The store starts each test with one known name, alpha, below parent_. Reads that name alpha
    // meet an existing keyword, and reads that name anything else start from an unknown one.
    void SetUp() override {
        StoreTest::SetUp();
        parent_ = MakeRoot("elements", "http://ns.example.org/elements/1.0/");
        alpha_ = MakeNode("alpha", parent_, CV_NT_BUTTON);
    }
    void TearDown() override {
        CvDbu_FreeErrorList(&errors_);
        StoreTest::TearDown();
    }
    // Reads attribute "name" from the text as given, in a block of its exact size.
    std::int32_t Read(const std::string &text, std::uint32_t mode, std::int32_t read_text = 0,
                      const std::string &name = "name") {
        std::vector<char> exact(text.begin(), text.end());
        exact.push_back('\0');
        // Scanning starts at offset 2, just behind the "<x" or "<e" of the texts below, so a text
        // passed here needs a one-letter element name.
        return CvDb_ReadRequiredAttribute(mode, exact.data(), 2, parent_, &attribute_, &text_keyword_, name.c_str(),
                                          static_cast<std::int32_t>(name.size()), read_text, &errors_);
    }
    static bool Reported(const char16_t *message) {
        // The message is looked up in what XmlParseErrorMessage builds and not in errors_: a
        // missing attribute is reported there while errors_.count stays 0.
        return cvstore::XmlParseErrorMessage(-1, "<", u"f").find(message) != std::u16string::npos;
    }

    std::uint32_t parent_ = 0, alpha_ = 0;
    // 777 is a marker that shows whether a read wrote its outputs; a test that still finds it
    // afterwards proves that nothing was stored.
    std::uint32_t attribute_ = 777, text_keyword_ = 777;
    CV_ERROR_STRUCT_T errors_{};
};

TEST_F(RequiredAttributeTest, MissingAttributeGivesTheEndOfTheStartTag) {
    EXPECT_EQ(Read("<x/>", 12), -2);
    EXPECT_TRUE(Reported(u"A required attribute is missing."));
    // "names" does not match "name", so the whole name is compared. The result is the negated
    // offset of the closing '>', which stands at 22.
    EXPECT_EQ(Read("<x other='1' names='2'>", 12), -22);
    EXPECT_EQ(attribute_, 777u);
    // A scanning failure comes back as the scanner gives it.
    EXPECT_LT(Read("<x name=oops>", 12), 0);
    EXPECT_EQ(errors_.count, 0);
}

TEST_F(RequiredAttributeTest, ValueNamesANewOrAllowedKeyword) {
    // The local name counts, after any prefix; the position of the matching attribute comes back.
    EXPECT_EQ(Read("<e other='alpha' cv:name='beta'/>", 12), 17);
    // SetUp made no beta, so finding it here shows that the read created it. The 17 above is the
    // offset of "cv:", so the returned position includes the prefix.
    const std::uint32_t beta = CvDbE_LookUpKeyword("beta", parent_, CV_LOOKUP_UNDER, 0, 0);
    ASSERT_NE(beta, 0u);
    EXPECT_EQ(attribute_, beta);
    EXPECT_EQ(text_keyword_, 777u);

    // Mode 13 accepts a name that exists already, where mode 12 reports the same name as a
    // redefinition.
    EXPECT_EQ(Read("<e name='alpha'/>", 13), 3);
    EXPECT_EQ(attribute_, alpha_);
    EXPECT_EQ(errors_.count, 0);
}

TEST_F(RequiredAttributeTest, RedefinitionIsReportedWithTheInputAroundTheValue) {
    EXPECT_EQ(Read("<e name='alpha' >", 12), -3);
    EXPECT_TRUE(Reported(u"Redefined element name within a namespace."));
    ASSERT_EQ(errors_.count, 1);
    EXPECT_EQ(std::u16string(errors_.items[0]), u"offending input is '<e name='alpha' >");
    // The list is emptied between the reads so that the next count of 1 covers that read alone.
    CvDbu_FreeErrorList(&errors_);

    // Ten bytes: the quoted input stops at the text's end.
    MakeNode("ab", parent_, CV_NT_BUTTON);
    EXPECT_EQ(Read("<e n='ab'>", 12, 0, "n"), -3);
    ASSERT_EQ(errors_.count, 1);
    EXPECT_EQ(std::u16string(errors_.items[0]), u"offending input is '<e n='ab'>");
    CvDbu_FreeErrorList(&errors_);
    // With 30 blanks the value begins at offset 38 and the quoted input at 18, which is 20
    // characters earlier. That leaves 14 of the blanks in front of "name".
    const std::string lead(30, ' ');
    EXPECT_LT(Read("<e" + lead + "name='alpha'/>", 12), 0);
    ASSERT_EQ(errors_.count, 1);
    EXPECT_EQ(std::u16string(errors_.items[0]), u"offending input is '" + std::u16string(14, u' ') + u"name='alpha'/>");
}

TEST_F(RequiredAttributeTest, TextContentNamesAKeywordBelowTheAttributes) {
    const std::string text = "<e name='place'>Old Town</e>";
    // The result is the offset of the '<' that ends the text: 16 characters of start tag and 8 of
    // "Old Town" give 24.
    EXPECT_EQ(Read(text, 12, 1), static_cast<std::int32_t>(text.find("</e>")));
    const std::uint32_t place = CvDbE_LookUpKeyword("place", parent_, CV_LOOKUP_UNDER, 0, 0);
    ASSERT_NE(place, 0u);
    EXPECT_EQ(attribute_, place);
    EXPECT_EQ(text_keyword_, CvDbE_LookUpKeyword("Old Town", place, CV_LOOKUP_UNDER, 0, 0));
    EXPECT_NE(text_keyword_, 0u);

    EXPECT_LT(Read("<e name='alpha'>runs to the end", 13, 1), 0);
    EXPECT_TRUE(Reported(u"Text contents ends unexpectedly without a '<' Character."));
    EXPECT_LT(Read("<e name='alpha'", 13, 1), 0);
}

TEST_F(RequiredAttributeTest, LookUpOnlyCreatesNothing) {
    const std::uint32_t count = cvstore::g_kw.count;
    const std::string text = "<e name='gamma'>delta<";
    // Neither gamma nor delta is known, yet the read succeeds and still runs over the text to the
    // last '<', at offset 21 of 22 characters.
    EXPECT_EQ(Read(text, 0x80 | 12, 1), static_cast<std::int32_t>(text.size() - 1));
    EXPECT_EQ(Read("<e name='alpha'/>", 0x80 | 12), 3) << "no redefinition is checked";
    EXPECT_EQ(cvstore::g_kw.count, count);
    // This holds for the second read as well: although alpha exists, looking it up leaves the
    // output as it was.
    EXPECT_EQ(attribute_, 777u);
    EXPECT_EQ(text_keyword_, 777u);
    EXPECT_EQ(errors_.count, 0);
}

} // namespace
