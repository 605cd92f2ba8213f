// The fixed name tables of the parameter model.
#include "store_fixture.h"

#include <string>

namespace {

// One row is a table getter, the code handed to it and the name it must return.
struct NameCase {
    const char *(*getter)(int32_t);
    int32_t code;
    const char *expected; // null: the table holds no name there
};

// An empty name and a missing one are different answers: parameter type 0 gives "", while 5 is a
// hole inside the table and gives null, as do codes outside it.
TEST(ParamModelTables, NamesByCode) {
    const NameCase cases[] = {
        {CvDbu_Get_param_type_names, 0, ""},
        {CvDbu_Get_param_type_names, 5, nullptr},
        {CvDbu_Get_param_type_names, 8, nullptr},
        {CvDbu_Get_param_type_names, 12, "choice"},
        {CvDbu_Get_param_type_names, 23, "gps+9"},
        {CvDbu_Get_param_bag_type_names, 0, nullptr},
        {CvDbu_Get_param_bag_type_names, 1, "none"},
        {CvDbu_Get_param_bag_type_names, 4, "Alt"},
        {CvDbu_Get_exif_param_type_names, 0, "some_error_occurred"},
        {CvDbu_Get_exif_param_type_names, 10, "srational"},
        {CvDbu_Get_exif_param_type_names, 22, "ccyy_mm_dd_hh_mm_ss"},
        {CvDbu_Get_exif_param_type_names, 26, "ccyy/mm/dd hh:mm:ss PM"},
        {CvDbu_Get_exif_param_type_names, 31, "hms_tz"},
        {CvDbu_Get_compartment_names, 0, "cvmd"},
        {CvDbu_Get_compartment_names, 6, "photoshop"},
        {CvDbu_Get_compartment_names, 8, "none"},
        {CvDbu_Get_node_type_names, 0, ""},
        {CvDbu_Get_node_type_names, 11, "pointer"},
        {CvDbu_Get_node_type_names, 15, "bypassed_pointer"},
        {CvDbu_Get_node_type_names, 17, nullptr},
        {CvDbu_Get_node_type_names, 21, "opaque_node"},
        {CvDbu_Get_node_state_names, 4, "red"},
        {CvDbu_Get_keyword_kind_names, 0, "pathed_keyword"},
        {CvDbu_Get_keyword_kind_names, 4, "partial_string"},
        // Outside the tables.
        {CvDbu_Get_compartment_names, 9, nullptr},
        {CvDbu_Get_exif_param_type_names, -1, nullptr},
    };
    for (const NameCase &c : cases) {
        const char *got = c.getter(c.code);
        if (c.expected)
            EXPECT_STREQ(got, c.expected) << "code " << c.code;
        else
            EXPECT_EQ(got, nullptr) << "code " << c.code;
    }
}

// Only the lowest bit that has a name counts. 0x30 holds 0x10 and 0x20 and gives "isa". 0x213 also
// has bits 0 and 1 set, but these name nothing, so 0x10 decides again.
TEST(ParamModelTables, PointerKindByLowestSetBit) {
    const std::pair<uint32_t, const char *> cases[] = {
        {0x0, ""},         {0x10, "isa"},        {0x30, "isa"},  {0x20, "hasa"},
        {0x1C0, "takesa"}, {0x200, "upgradesa"}, {0x213, "isa"},
    };
    for (const auto &[mask, name] : cases)
        EXPECT_STREQ(CvDbu_Get_pointer_type_names(mask), name) << std::hex << mask;
}

// Tree item data holds either a record address or a tagged value, told apart by the low three
// bits. Both the alignment of the type and the address that the allocator really returns must
// leave those bits zero, so each is checked.
TEST(ParamModelTables, NodeRecordKeepsItemDataTagBitsFree) {
    EXPECT_EQ(alignof(perTreenode) % 8, 0u);
    auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "test"));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r) & 7, 0u);
    CvMarkupFree(r);
}

} // namespace
