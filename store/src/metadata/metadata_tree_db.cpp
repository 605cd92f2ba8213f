// The metadata tree of an image built from the image's stored tags rather than from a file's metadata.
#include "cvmarkup/memory.h"
#include "cvplatform/tree_ctrl.h"
#include "cvstore/attribute_scan.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/param_values.h"
#include "cvstore/vaults.h"
#include "metadata/metadata_tree_internal.h"
#include "tables/image_state.h"
#include "tables/store_state.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace cvstore;
using namespace cvstore::mdtree;

namespace {

// The text of a stored value of a non-choice parameter; texts are resident by now.
std::string StoredValueText(const perTreenode &record, std::uint64_t value) {
    // A text value is a char pointer held in the integer. 0 and odd values give an empty string
    // instead of being read as an address.
    if (record.param_type == CV_PT_TEXT)
        return value != 0 && !(value & 1)
                   ? std::string(reinterpret_cast<const char *>(static_cast<std::uintptr_t>(value)))
                   : std::string();
    // These types get no text here, so their value item is built from an empty string.
    if (record.param_type == CV_PT_OPAQUE || record.param_type == CV_PT_GPS || record.param_type == CV_PT_POLYGON)
        return std::string();
    char buffer[512] = {};
    CvDbu_MakeParamToString(record.param_type, record.data_type, value, buffer, sizeof buffer);
    return buffer;
}

// Turns the text into its standard form, then inserts that below member_item; the flag returned by
// the first call is handed to the second.
void InsertValue(CTreeCtrl &tree, std::uint32_t keyword, const perTreenode &record, perTreenode &member,
                 HTREEITEM member_item, const std::string &text, std::int32_t mode, std::int32_t *counter) {
    // At least 512 units, else 9 more than the text has bytes: 100 bytes get 512, 600 bytes get
    // 609.
    std::vector<char16_t> standard(std::max<std::size_t>(512, text.size() + 9), u'\0');
    std::int32_t param_type = record.param_type;
    std::int32_t data_type = record.data_type;
    const std::int32_t text_flag =
        CvDb_MakeStandardString(keyword, keyword, &param_type, &data_type, standard.data(),
                                static_cast<std::uint32_t>(standard.size()), text.c_str(), nullptr, nullptr);
    std::int32_t result_flags = 0;
    CvDb_InsertMetadataTreeItem(nullptr, &tree, member_item, standard.data(), text_flag, &member, nullptr, &member, 0,
                                mode, counter, 0, nullptr, &result_flags, nullptr, 0, 0);
}

} // namespace

void CvDb_MetaDataFromDB(CTreeCtrl *tree, HTREEITEM /*item*/, uint32_t image, int32_t mode, int32_t *counter,
                         intptr_t /*unused*/, const char * /*language*/) {
    if (!tree)
        return;
    // Taken before the liveness test and held to the end, so the test and the whole walk run under
    // one hold of the lock.
    StoreGuard lock(StoreMutex());
    if (!IsLiveImage(image))
        return;
    std::int32_t local_counter = 0;
    std::int32_t *count = counter ? counter : &local_counter;
    const std::int32_t slot = TreeSlot(*tree);
    const std::uint32_t shift = SlotMarkShift(slot);
    for (std::int32_t p = 1; p < Image(image).slot_count; ++p) {
        // Insertions may not move the record, but re-read it each round all the same.
        ImageRecord &r = Image(image);
        const std::uint32_t k = r.slot_keywords()[p];
        if (k >= CV_SLOT_REGION || k == 0 || k >= g_kw.count || !Record(k))
            continue;
        const perTreenode &record = *Record(k);
        // A reference into the image: the assignments below change the stored slot itself, not a
        // copy.
        std::uint64_t &value = r.slot_values()[p];
        // A list parameter's slot without a value holds its list elements: it shows no value of its own,
        // and its value stays 0, which is how later reads of the image find the list.
        const bool list_holder = record.bag_type > 1 && value == 0;
        // An empty text gets a one-byte block of its own, so the slot holds an address from now
        // on. An odd value is replaced in place before the text is read.
        if (record.param_type == CV_PT_TEXT && value == 0 && !list_holder)
            value = reinterpret_cast<std::uintptr_t>(CvMarkup_Calloc(1, 1, "nuls"));
        else if (record.param_type == CV_PT_TEXT && (value & 1))
            CvDbe_MakeParamResident(&value, "mpr7");
        const std::string text = StoredValueText(record, value);

        // The walk of the equivalence ring ends at k, at a link to itself, at 0 or out of range.
        // The step limit also ends a ring that loops without passing k again.
        std::uint32_t m = k;
        for (std::uint32_t steps = 0; steps < g_kw.count; ++steps) {
            perTreenode *member = Record(m);
            if (!member)
                break;
            const std::int32_t has = CvDb_EquivalentHasSlot(m, 0, slot);
            // A result of 1 counts as present in each mode, 2 only in CV_MDT_IN_OTHERS.
            if (!(member->display_flags & CV_DF_HIDDEN) && !(has == 1 || (has == 2 && mode == CV_MDT_IN_OTHERS))) {
                // With shift 2 the marks are bits 10 and 26. Once bit 26 is set, a
                // CV_MDT_IN_OTHERS pass takes the else branch too.
                if (mode == CV_MDT_IN_OTHERS && !(member->spare_flags & (1u << (24 + shift)))) {
                    member->spare_flags |= 1u << (8 + shift);
                    CvDb_InsertKwPathIntoMetadata(nullptr, m, tree, CV_MDT_IN_OTHERS, 0, 1, 0, 0, 0);
                } else {
                    member->spare_flags |= 1u << (24 + shift);
                    CvDb_InsertKwPathIntoMetadata(nullptr, m, tree, mode, 0, 0, 0, 0, 0);
                }
                // Looked up after the insertion, which may just have given the member its item in
                // this tree; without an item no value is shown.
                if (HTREEITEM member_item = SlotItem(member, slot)) {
                    if (record.param_type == CV_PT_CHOICE) {
                        // A choice shows the chosen keyword's item below the parameter.
                        const auto chosen = static_cast<std::uint32_t>(value);
                        if (chosen != 0 && chosen < g_kw.count && Record(chosen))
                            CvDb_InsertKwPathIntoMetadata(nullptr, chosen, tree, mode, 0, 0, 0, 0, 0);
                    } else if (record.param_type != CV_PT_NONE && !list_holder) {
                        // The value is described by k, the image's own slot keyword, whichever
                        // ring member it is shown under.
                        InsertValue(*tree, k, record, *member, member_item, text, mode, count);
                    }
                }
            }
            const std::uint32_t next = member->equivalence_link;
            if (next == 0 || next == k || next == m || next >= g_kw.count)
                break;
            m = next;
        }
    }
}
