// The tagging fixture's vocabularies as the All Tags tree shows them, below a top item without data:
// each item carries its node record and the node's image in the tree's icon mode, and becomes the
// node's All Tags item, as the store fills the tree.
#pragma once

#include "cvstore/tree_presentation.h"
#include "tagging_fixture.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace desktest {

inline HTREEITEM PutAllTagsItem(CTreeCtrl &tree, HTREEITEM parent, std::uint32_t keyword, const char16_t *label) {
    perTreenode *node = TaggingData::Node(keyword);
    const int image = CvDb_GetIcon(0, node, tree.m_displayFlags, nullptr, nullptr, 0, nullptr, nullptr);
    HTREEITEM item = tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, label, image, image, 0,
                                     0, reinterpret_cast<LPARAM>(node), parent, TVI_LAST);
    node->all_tags_item = item;
    return item;
}

// Returns the top item; every branch is expanded.
inline HTREEITEM FillAllTags(CTreeCtrl &tree, const TaggingData &d) {
    // The TagSet pane's set-up may have made the tree's root already.
    HTREEITEM top = tree.GetRootItem() ? tree.GetRootItem() : tree.InsertItem(u"All Tags");
    HTREEITEM zoo = PutAllTagsItem(tree, top, d.zoo, u"zoo");
    HTREEITEM animals = PutAllTagsItem(tree, zoo, d.animals, u"Animals");
    for (const auto &[k, label] :
         std::vector<std::pair<std::uint32_t, const char16_t *>>{{d.dog, u"Dog"}, {d.cat, u"Cat"}, {d.fox, u"Fox"}})
        PutAllTagsItem(tree, animals, k, label);
    HTREEITEM birds = PutAllTagsItem(tree, animals, d.birds, u"Birds");
    PutAllTagsItem(tree, birds, d.owl, u"Owl");
    HTREEITEM places = PutAllTagsItem(tree, zoo, d.places, u"Places");
    PutAllTagsItem(tree, places, d.paris, u"Paris");
    HTREEITEM ref = PutAllTagsItem(tree, top, d.ref, u"ref");
    HTREEITEM colour = PutAllTagsItem(tree, ref, d.colour, u"Colour");
    PutAllTagsItem(tree, colour, d.red, u"Red");
    PutAllTagsItem(tree, colour, d.blue, u"Blue");
    for (HTREEITEM item : {top, zoo, animals, birds, places, ref, colour})
        tree.Expand(item, TVE_EXPAND);
    return top;
}

} // namespace desktest
