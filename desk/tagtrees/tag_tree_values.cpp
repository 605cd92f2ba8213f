// CTagTreeCtrl: which child of a parameter item holds the value shown in a language, and the marking
// of text values that hold an embedded NUL.
#include "tagtrees/tag_tree_ctrl.h"

#include "cvplatform/utf.h"
#include "cvstore/node_record.h"
#include "cvstore/whack_state.h"

#include <cstring>

namespace {

// Finds the value item that a parameter shows in a given language. Item data tells the levels
// apart: a node pointer marks a parameter, this constant a grouping item, and 0 a value.
// GetItemDisplayText resolves any of the three to a parameter node and a language item, then lets
// PickValueChild choose the value by the state of its image. UpdateParamItemTexts uses that result
// to mark values while it walks down the nodes.
constexpr DWORD_PTR kGroupingData = static_cast<DWORD_PTR>(-1);

} // namespace

// Black or green wins at once, then blue, yellow and the rest in that order. Among equals of the
// later colours the last child wins. Without a candidate *pChild keeps its old value.
void CTagTreeCtrl::PickValueChild(HTREEITEM hItem, HTREEITEM *pChild) const {
    HTREEITEM blue = nullptr, yellow = nullptr, red = nullptr;
    for (HTREEITEM child = GetChildItem(hItem); child;) {
        const DWORD_PTR data = GetItemData(child);
        if (data == kGroupingData) {
            // A grouping item stands for its children: the scan starts again among them.
            blue = yellow = red = nullptr;
            // The scan does not come back up: siblings after the grouping item are not looked at,
            // and an empty grouping item ends it without a pick.
            child = GetChildItem(child);
            continue;
        }
        if (data == 0) {
            int image = 0, selected = 0;
            GetItemImage(child, image, selected);
            switch (TreeStateOfImage(image)) {
            case kStateBlack:
            case kStateGreen:
                *pChild = child;
                return;
            case kStateBlue:
                blue = child;
                break;
            case kStateYellow:
                yellow = child;
                break;
            default:
                red = child;
                break;
            }
        }
        child = GetNextSiblingItem(child);
    }
    if (HTREEITEM pick = blue ? blue : yellow ? yellow : red)
        *pChild = pick;
}

// The outputs are written only when something is found, so callers set them to null first, as
// UpdateParamItemTexts does.
void CTagTreeCtrl::GetItemDisplayText(HTREEITEM hItem, HTREEITEM *pValueItem, HTREEITEM *pLanguageItem,
                                      perTreenode **ppParamNode, const char *language) const {
    if (!hItem)
        return;
    const DWORD_PTR data = GetItemData(hItem);
    if (perTreenode *node = TreeNodeOf(data); node && node->param_type != 0) {
        *ppParamNode = node;
        if (node->bag_type == 0 || node->bag_type == 1) {
            *pLanguageItem = hItem;
        } else if (node->bag_type == 4) {
            // The language alternative: the child of the exact code, else of its language, else the
            // default language.
            const std::u16string code = cvplat::Utf8ToUtf16(language ? language : "");
            const std::u16string twoLetters = code.substr(0, 2);
            // The default is cut to the length of the code: "de-DE" compares labels with "x-def",
            // "de" only with "x-".
            const std::u16string fallback = std::u16string(u"x-default").substr(0, code.size());
            HTREEITEM sameLanguage = nullptr, byDefault = nullptr, exact = nullptr;
            for (HTREEITEM child = GetChildItem(hItem); child && !exact; child = GetNextSiblingItem(child)) {
                const std::u16string label = GetItemText(child);
                // For "en-US" a label "en-US" ends the loop, while "en-GB" is kept as the same
                // language in case no exact one follows.
                if (cvplat::StartsWithNoCase(label, code))
                    exact = child;
                else if (cvplat::StartsWithNoCase(label, twoLetters))
                    sameLanguage = child;
                else if (cvplat::StartsWithNoCase(label, fallback))
                    byDefault = child;
            }
            if (HTREEITEM pick = exact ? exact : sameLanguage ? sameLanguage : byDefault)
                *pLanguageItem = pick;
        } else {
            *pLanguageItem = GetChildItem(hItem);
        }
        // This also reads a value the caller left in *pLanguageItem, which is why it has to start
        // as null.
        if (*pLanguageItem)
            PickValueChild(*pLanguageItem, pValueItem);
        return;
    }
    if (data == kGroupingData) {
        HTREEITEM parent = GetParentItem(hItem);
        perTreenode *parentNode = parent ? TreeNodeOf(GetItemData(parent)) : nullptr;
        // A grouping item counts only directly below a parameter, and then serves as the language
        // item itself.
        if (parentNode && parentNode->param_type != 0) {
            *ppParamNode = parentNode;
            *pLanguageItem = hItem;
            PickValueChild(hItem, pValueItem);
        }
        return;
    }
    // A value item is resolved through its parent, so the value found may be a sibling of hItem.
    // The climb ends at a null parent.
    if (data == 0)
        GetItemDisplayText(GetParentItem(hItem), pValueItem, pLanguageItem, ppParamNode, language);
}

void CTagTreeCtrl::UpdateParamItemTexts(HTREEITEM hItem, const char *language) {
    if (!hItem)
        return;
    const perTreenode *node = TreeNodeOf(GetItemData(hItem));
    // Text parameters of the XMP compartment.
    if (node && node->param_type == 4 && node->compartment == 3 && GetChildItem(hItem)) {
        HTREEITEM value = nullptr, languageItem = nullptr;
        perTreenode *param = nullptr;
        GetItemDisplayText(hItem, &value, &languageItem, &param, language);
        // The NUL is looked for as the six characters of its escape in the label, and only in the
        // value picked for this language.
        if (value && GetItemText(value).find(u"&#x00;") != std::u16string::npos)
            CvDbT_ChangeToRed(this, &value, 0, 1, 0, 0);
    }
    // Only children with a node are entered; value and grouping items, and whatever lies below
    // them, are passed over.
    for (HTREEITEM child = GetChildItem(hItem); child; child = GetNextSiblingItem(child))
        if (TreeNodeOf(GetItemData(child)))
            UpdateParamItemTexts(child, language);
}
