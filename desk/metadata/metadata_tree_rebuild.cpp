// The metadata tree rebuild, as far as the document's refresh of the metadata panes uses it: the tree
// keeps one root item, named after the file, with nothing below it. Filling it from the compartments and
// the saved changes is the metadata tree control's compartment build, which comes with the Embedded Tags
// Tree pane.
#include "metadata/metadata_tree_rebuild.h"

#include "cvstore/tree_item_removal.h"
#include "metadata/metadata_tree_ctrl.h"

int RebuildMetadataTree(CCorvaneDoc *, CMetadataTreeCtrl *tree, LPCWSTR path, char *const *, LPCWSTR, const char *,
                        std::intptr_t, int, int, CV_ERROR_STRUCT_T *, char *const *, char *const *,
                        CV_PSTRING_STRUCT_T *, CV_DSTRING_SUPPORT_STRUCT_T *, const char *, int, int, int) {
    if (!tree)
        return 0;
    const LPCWSTR text = path ? path : u"";
    HTREEITEM root = tree->GetRootItem();
    if (!root)
        root = tree->InsertItem(text);
    CvDbu_ClearSubTree(tree, root, 2, 1, 1, nullptr, nullptr);
    tree->SetItemText(root, text);
    return 0;
}
