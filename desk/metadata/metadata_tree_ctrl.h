// The tree control that shows the metadata of one media file: one branch per compartment, parameter
// items with their values, numbered region items for the picture's subregions. The Embedded Tags Tree
// pane keeps one per preview slot; the read-ahead and the metadata engine fill more of them on their own
// threads, so everything here works on the tree model alone and touches no window. The tree slot number
// (m_treeSlot) tells the store which item of a node record is this tree's.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvplatform/sync.h"
#include "cvstore/xml_reader.h"
#include "tagtrees/tag_tree_ctrl.h"

#include <atomic>
#include <cstdint>

// Region item data: the region record's address with these low bits.
constexpr std::uintptr_t kRegionItemTag = 5;
// Result bits of BuildCompartmentTree, by compartment.
enum : std::uint32_t {
    kBuiltOwn = 0x10,
    kBuiltIptc = 0x20,
    kBuiltExif = 0x40,
    kBuiltXmp = 0x80,
    kBuiltId3 = 0x100,
    kBuiltStatistics = 0x200,
    kBuiltMp3 = 0x800,
};
// The own-compartment flag the later compartments are parsed with once the own compartment gave items.
constexpr std::uint32_t kOwnCompartmentRead = 0x40;

// The store's compartment parser. Tests put a recorder in its place to see what each compartment is
// parsed with; everything else leaves it alone.
using CompartmentParser = decltype(&CvDbE_ProcessXMLString);
extern CompartmentParser g_compartmentParser;

class CMetadataTreeCtrl : public CTagTreeCtrl {
public:
    CMetadataTreeCtrl();
    ~CMetadataTreeCtrl() override;

    // The item reached from the root by a path of node records and region references (region record
    // address + 5); the root for count < 1, null for an empty tree, a node without an item here or a
    // region number outside the region list. Any other element ends the walk at the item reached.
    HTREEITEM FindItemByPath(const std::uintptr_t *path, int count);
    // Below item (depth first), the first item whose data equals data loses its children and stays; the
    // result is that of the last search made (0 when item has no children and does not match).
    int DeleteItemByData(HTREEITEM item, DWORD_PTR data);
    // Fills the tree under parentItem from the eight compartment texts (null: none) in the fixed order
    // own, IPTC, ID3, MP3, EXIF/TIFF, XMP, then the Windows keywords and the statistics; returns the
    // kBuilt* bits of the compartments that changed the tree. Arguments 7 to 17 and timeZone are the
    // document's parse context, handed to the store's parser unchanged: languageText (UTF-16), the tag
    // buffer, two document words, the attractor entry, three document lists, the file name (UTF-8),
    // the result slot and a flag word. The second list goes where the store keeps a tag list: a tree
    // build leaves it null.
    std::uint32_t BuildCompartmentTree(HTREEITEM parentItem, char *const *compartments, CV_ERROR_STRUCT_T *errors,
                                       int parseMode, std::int32_t *changeCounter, int parseOption,
                                       LPCWSTR languageText, const char *tagBuffer, std::intptr_t word1,
                                       std::intptr_t word2, std::intptr_t attractorEntry, CV_KWLIST_STRUCT_T *list1,
                                       CV_KWLIST_STRUCT_T *list2, CV_KWLIST_STRUCT_T *list3, const char *fileName,
                                       std::intptr_t parseOut, int parseFlags2, int skipWindowsKeywords, int unused,
                                       int refreshStatistics, int timeZone);

    // Keys: the region records of the file shown (owned by the list); values: their items, both by
    // region number. The core tree's region pointer names it, so the store keeps it as it adds or
    // deletes region items.
    CV_KWLIST_STRUCT_T m_regionList{0, 0, 1, nullptr, nullptr};
    // The subregion selected in the picture, -1 for none.
    std::int32_t m_selectedRegion = -1;
    // The picture control's pending-region word, cleared when a read-ahead tree is taken over.
    std::int32_t m_nPendingRegion = 0;
    // Ownership of the whole tree: a batch of the metadata engine holds it from start to end, and a
    // read-ahead fill while it fills; the model's own lock only keeps single calls consistent.
    CMutex m_treeMutex;
    std::atomic<int> m_bBusy{0};
};
