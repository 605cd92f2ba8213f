// Parameter values from text and back to text, as the panes and the GPS reader use them.
#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvstore/param_values.h"
#include "cvstore/string_properties.h"
#include "store_fixture.h"

#include <string>

namespace {

using cvtest::MakeNode;
using cvtest::Rec;

class ValueText : public cvtest::StoreTest {};

// Splits the 64-bit value into its low and high words, in that order, for the conversion. The
// inner block holds the store lock for that call alone. The text belongs to the caller, so it is
// copied and freed here; a null text fails the test and comes back as an empty string.
std::string TextOf(perTreenode *record, uint64_t value) {
    char *text = nullptr;
    {
        cvstore::StoreGuard lock(cvstore::StoreMutex());
        CvDb_ParamValueToText(0, record, static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32), &text, "en");
    }
    EXPECT_NE(text, nullptr);
    std::string out = text ? text : "";
    CvMarkup_Free(reinterpret_cast<void **>(&text));
    return out;
}

TEST_F(ValueText, RationalKeepsTheDenominatorMinusOneInTheLowWord) {
    const uint64_t v = CvDbE_EvaluateParameterString(CV_PT_RATIONAL, CV_DT_RATIONAL, "1/250", "en");
    // "1/250" is stored as 1 in the high word and 250 - 1 = 249 in the low word. Going back to
    // text adds the 1 again.
    EXPECT_EQ(v >> 32, 1u);
    EXPECT_EQ(v & 0xFFFFFFFFu, 249u);
    // Text that is no number, a zero denominator and a null text all give 0.
    EXPECT_EQ(CvDbE_EvaluateParameterString(CV_PT_S_INTEGER, CV_DT_SLONG, "abc", "en"), 0u);
    EXPECT_EQ(CvDbE_EvaluateParameterString(CV_PT_RATIONAL, CV_DT_RATIONAL, "1/0", "en"), 0u);
    EXPECT_EQ(CvDbE_EvaluateParameterString(CV_PT_RATIONAL, CV_DT_RATIONAL, nullptr, "en"), 0u);

    const uint32_t root = MakeNode("vocab", 0, CV_NT_ROOT, 0);
    perTreenode *speed = Rec(MakeNode("Speed", root, CV_NT_BUTTON));
    speed->param_type = CV_PT_RATIONAL;
    speed->data_type = CV_DT_RATIONAL;
    EXPECT_EQ(TextOf(speed, v), "1/250");
}

TEST_F(ValueText, EachParameterTypeRoundTrips) {
    const uint32_t root = MakeNode("vocab", 0, CV_NT_ROOT, 0);
    const uint32_t colour = MakeNode("Colour", root, CV_NT_BUTTON);
    // A choice is matched against the children of its keyword, so "Blue" needs this node to exist.
    MakeNode("Red", colour, CV_NT_BUTTON);
    MakeNode("Blue", colour, CV_NT_BUTTON);
    struct Case {
        int32_t param_type;
        int32_t data_type;
        const char *text;
    } cases[] = {
        {CV_PT_DATE, CV_DATE_EXIF, "2010:03:15 10:20:30"},
        {CV_PT_S_INTEGER, CV_DT_SLONG, "-42"},
        {CV_PT_US_INTEGER, CV_DT_LONG, "65536"},
        {CV_PT_TEXT, CV_DT_TEXT, "K\xC3\xB6ln at night"},
        {CV_PT_RATIONAL, CV_DT_RATIONAL, "-3/7"},
        {CV_PT_FLOAT, CV_DT_DOUBLE, "2.500000"},
        {CV_PT_CHOICE, CV_DT_TEXT, "Blue"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        perTreenode *r = Rec(colour);
        r->param_type = static_cast<uint8_t>(c.param_type);
        r->data_type = static_cast<uint8_t>(c.data_type);
        // Widening byte by byte is right only for ASCII. The text case holds a two-byte UTF-8
        // character and therefore goes through the function that takes UTF-8.
        const std::u16string text16(c.text, c.text + std::char_traits<char>::length(c.text));
        const std::string utf8 = c.text;
        const uint64_t v = c.param_type == CV_PT_TEXT
                               ? CvDbE_EvaluateParameterString(c.param_type, c.data_type, c.text, "en")
                               : CvDbE_EvaluateParameter(r, text16.c_str(), "en");
        // Since 0 stands for failure, the cases use values that do not evaluate to 0.
        ASSERT_NE(v, 0u);
        EXPECT_EQ(TextOf(r, v), utf8);
        if (c.param_type == CV_PT_TEXT) {
            // A text value is the address of a heap block and has to be freed; the other types
            // keep their value in the number itself.
            void *block = reinterpret_cast<void *>(static_cast<uintptr_t>(v));
            CvMarkup_Free(&block);
        }
    }
    // Opaque values and keywords that are no parameter have no text.
    for (const int32_t type : {CV_PT_OPAQUE, CV_PT_NONE}) {
        Rec(colour)->param_type = static_cast<uint8_t>(type);
        EXPECT_EQ(TextOf(Rec(colour), 0x1234), "");
    }
}

} // namespace
