// Finding a compartment keyword's present value in one of the Embedded Tags Tree pane's trees, and the
// parameter value editor as far as the TAP pane needs it.
#include "metadata/metadata_tree_view.h"
#include "tagtrees/text_param_dlg.h"

#include "cvmarkup/uris.h"
#include "cvstore/agent.h"
#include "cvstore/keyword_names.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/tree_paths.h"

namespace {

// Items draw their node state as blocks of 115 icons; the first two (black, green) show present values.
constexpr int kIconBlock = 115;
constexpr int kPresentBlocks = 2;

} // namespace

HTREEITEM CMetadataTreeView::FindKeywordItem(const char *name, std::uint32_t root, int tree) {
    CMetadataTreeCtrl *ctrl =
        tree >= 0 && tree < static_cast<int>(m_trees.size()) ? &m_trees[static_cast<std::size_t>(tree)] : nullptr;
    if (!ctrl || !name || root == 0)
        return nullptr;
    const std::uint32_t keyword = CvDbE_LookUpKeyword(name, root, 0, 0, 1);
    perTreenode *node = keyword ? CvDbu_GetTS(CvDbu_FindVisibleEquivalent(keyword)) : nullptr;
    HTREEITEM item =
        node ? CvDb_RecursiveFindTS(ctrl, ctrl->GetRootItem(), reinterpret_cast<uintptr_t>(node)) : nullptr;
    for (HTREEITEM child = item ? ctrl->GetChildItem(item) : nullptr; child; child = ctrl->GetNextSiblingItem(child)) {
        int image = 0, selected = 0;
        ctrl->GetItemImage(child, image, selected);
        if (image >= 0 && image < kPresentBlocks * kIconBlock) {
            const std::u16string text = ctrl->GetItemText(child);
            CvDbT_AnnotateParent(ctrl, item, text.c_str(), 1);
            return child;
        }
    }
    return nullptr;
}

HTREEITEM CMetadataTreeView::AnnotateCompartmentKeyword(int selector, const char *name, int tree) {
    std::uint32_t root = 0;
    switch (selector) {
    case 1:
        root = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv");
        break;
    case 2:
        root = CvDbs_GetRoot("http://ns.adobe.com/tiff/1.0/");
        break;
    case 3:
        root = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
        break;
    case 4:
        root = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/id3_01_001.cvtv");
        break;
    case 5:
        root = CvDbs_GetRoot(CV_VOCABULARY_BASE "/m/u/si/music/mp3_01_001.cvtv");
        break;
    case 6:
        if (const std::uint32_t ids = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/cvsid_01_001.cvtv"))
            root = CvDbE_LookUpKeyword("particulars", ids, 0, 0, 1);
        break;
    default:
        return nullptr;
    }
    return FindKeywordItem(name, root, tree);
}

int CMetadataTreeView::EditParameterValue(perTreenode *node, std::u16string *value, const char16_t *name,
                                          const char16_t *current, BOOL *deleted, const CV_KWLIST_STRUCT_T *passedOver,
                                          const CV_KWLIST_STRUCT_T *alternatives, DWORD_PTR edited, DWORD_PTR *chosen,
                                          perTreenode **keywordRecord) {
    Record("EditParameterValue");
    // Dates have a dialog of their own, which is not built yet.
    constexpr int kDateParameter = 1;
    if (!node || node->param_type == kDateParameter)
        return IDCANCEL;
    CCorvaneDoc *doc = GetCorvaneDoc();
    CTextParamDlg dialog(this);
    dialog.m_pNode = node;
    dialog.m_strCaption = name ? name : u"";
    dialog.m_strValue = current ? current : u"";
    dialog.m_pChoices = passedOver;
    dialog.m_pLanguages = alternatives;
    dialog.m_initialLanguage = edited;
    DWORD_PTR choice = keywordRecord ? reinterpret_cast<DWORD_PTR>(*keywordRecord) : 0;
    dialog.m_pChoiceData = &choice;
    if (doc) {
        dialog.m_appVocabRoot = doc->m_nAppVocabRoot;
        dialog.m_displayLanguage = doc->m_Languages[LANG_UI].utf8;
    }
    const int answer = static_cast<int>(dialog.DoModal());
    if (answer == IDCANCEL)
        return answer;
    if (deleted && answer == CTextParamDlg::kDeleted)
        *deleted = TRUE;
    if (value)
        *value = dialog.m_strValue;
    if (chosen)
        *chosen = dialog.m_chosenLanguage;
    if (keywordRecord)
        *keywordRecord = choice != 0 && (choice & 7) == 0 ? reinterpret_cast<perTreenode *>(choice) : nullptr;
    return answer;
}
