// CTagTreeCtrl: the 575 node images (five state blocks of 115 icons) and the icon refresh of a subtree
// after the icon mode changed.
#include "tagtrees/tag_tree_ctrl.h"

#include "cvstore/tree_presentation.h"
#include "document/corvanedoc.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/picture_view.h"
#include "res/resources.h"

#include <QPixmap>

#include <array>

namespace {

// The bitmap of each icon in the black block.
constexpr std::array<UINT, kTreeIconsPerState> kBlackBitmaps = {
    132,  125,  128,  122,  135,  137,  140,  142,  145,  146,  147,  651,  159,  160,  137, 802, 160, 158, 417, 848,
    160,  160,  421,  622,  598,  626,  609,  611,  620,  624,  618,  600,  628,  630,  632, 634, 570, 568, 573, 575,
    554,  578,  580,  584,  595,  582,  586,  588,  807,  805,  806,  808,  809,  648,  646, 644, 642, 636, 638, 798,
    754,  804,  640,  812,  814,  813,  810,  811,  818,  651,  820,  822,  823,  824,  825, 826, 827, 802, 799, 801,
    800,  755,  405,  836,  837,  835,  834,  816,  832,  850,  851,  852,  853,  849,  855, 856, 857, 854, 858, 1008,
    1008, 1008, 1008, 1008, 1008, 1008, 1008, 1008, 1008, 1008, 1014, 1040, 1041, 1032, 830};

// Icons whose picture differs by state block: their bitmaps in the green, blue, yellow and red blocks.
struct StateBitmaps {
    // Index within a block, not the image number in the finished list.
    int icon;
    std::array<UINT, 4> bitmaps;
};
// An icon missing here keeps its black bitmap in all five blocks.
constexpr StateBitmaps kStateVariants[] = {
    {0, {163, 163, 163, 163}},  {1, {180, 192, 224, 226}},  {2, {183, 191, 222, 223}},  {3, {177, 210, 246, 247}},
    {4, {184, 196, 235, 236}},  {5, {185, 195, 233, 234}},  {6, {175, 193, 227, 228}},  {7, {173, 194, 229, 230}},
    {8, {171, 200, 242, 243}},  {9, {169, 190, 220, 221}},  {10, {167, 198, 240, 241}}, {11, {178, 219, 333, 334}},
    {12, {165, 201, 244, 245}}, {13, {164, 218, 248, 249}}, {14, {179, 197, 237, 239}}, {15, {802, 802, 802, 802}},
    {16, {179, 197, 237, 239}}, {17, {178, 219, 333, 334}}, {18, {179, 197, 237, 239}}, {19, {848, 848, 848, 848}},
    {20, {179, 197, 237, 239}}, {21, {179, 197, 237, 239}}, {82, {400, 411, 835, 530}}, {110, {1013, 1015, 836, 1016}},
};

// State runs from 0 to 4 and icon from 0 to 114; the caller keeps both in range. State 2 with icon
// 1 gives the second variant, 192. State 3 with icon 22 finds no variant and falls back to the
// black block's 421.
UINT BitmapOf(int state, int icon) {
    if (state > 0)
        for (const StateBitmaps &variant : kStateVariants)
            if (variant.icon == icon)
                return variant.bitmaps[static_cast<std::size_t>(state - 1)];
    return kBlackBitmaps[static_cast<std::size_t>(icon)];
}

// The node types whose items put their subtree below a tab: tab, buttontab, pointer and pools.
bool PutsBelowTab(int type) {
    return type == 1 || type == 2 || type == 11 || type == 78 || type == 79;
}

} // namespace

void CTagTreeCtrl::BuildIconImageList(CImageList *pImageList) {
    if (!pImageList)
        return;
    // The order of these loops fixes the image numbers: in a list that starts empty, an icon lands
    // at state * kTreeIconsPerState + icon, so state 2 with icon 1 becomes image 231.
    for (int state = 0; state < kTreeStateBlocks; ++state)
        for (int icon = 0; icon < kTreeIconsPerState; ++icon)
            pImageList->Add(QIcon(QPixmap::fromImage(cvres::LoadBitmap(BitmapOf(state, icon)))));
    if (m_pWnd)
        m_pWnd->SetImageList(pImageList);
}

// Recomputes the images of hItem and its whole subtree, children first. belowTab is passed by
// value: once set it holds for the item and everything under it, but does not leak to siblings.
void CTagTreeCtrl::RefreshIcons(HTREEITEM hItem, DWORD flags, CV_KWLIST_STRUCT_T *list1, CV_KWLIST_STRUCT_T *list2,
                                int belowTab) {
    if (!hItem)
        return;
    int image = 0, selected = 0;
    GetItemImage(hItem, image, selected);
    // The state is read from the present image and handed on to CvDb_GetIcon, so it must be taken
    // before SetItemImage replaces that image.
    const int state = TreeStateOfImage(image);
    const DWORD_PTR data = GetItemData(hItem);
    const perTreenode *node = TreeNodeOf(data);
    // Trees of kind 1 use the image number itself as the type; the others ask the node, and items
    // without one only inherit belowTab.
    if (m_treeKind == 1 ? PutsBelowTab(image) : node && PutsBelowTab(node->node_type))
        belowTab = 1;
    for (HTREEITEM child = GetChildItem(hItem); child; child = GetNextSiblingItem(child))
        RefreshIcons(child, flags, list1, list2, belowTab);
    CTreeCtrl *focusTree = nullptr;
    HTREEITEM item = nullptr;
    // Focus tree and item are passed together or both stay null. The tree number is one above the
    // slot, so slot 0 asks for tree 1.
    if (m_treeKind == 2 && m_pDoc && m_pDoc->m_pMetadataTreeView && m_pDoc->m_pPictureView) {
        focusTree = m_pDoc->m_pMetadataTreeView->GetTree(m_pDoc->m_pPictureView->m_focusSlot + 1);
        item = hItem;
    }
    // The raw item data goes in, so even values that TreeNodeOf does not take for a node reach
    // CvDb_GetIcon.
    const int newImage =
        CvDb_GetIcon(state, reinterpret_cast<perTreenode *>(data), flags, list1, list2, belowTab, focusTree, item);
    // The same image serves both states, so selecting an item does not change its picture.
    SetItemImage(hItem, newImage, newImage);
}
