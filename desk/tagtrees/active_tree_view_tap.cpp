// The TagSet pane's set-up of one pooled TAP button: caption, node path, metadata item, kind and looks.
#include "controls/tag_button.h"
#include "cvmarkup/memory.h"
#include "cvstore/param_model.h"
#include "document/corvanedoc.h"
#include "pictures/picture_view.h"
#include "tagging/tabview.h"
#include "tagging/tabview_internal.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/node_paths.h"
#include "tagtrees/tap_layout.h"

#include <cstring>
#include <vector>

namespace {

// The namespace root's fourth flag word bit that keeps a TagSet node's path to the node alone off.
constexpr std::uint32_t kRootFullPaths = 0x10000;
// Icons of bypassed tabs and buttontabs and of their kin: the caller's kind stays.
bool IsBypassedRole(const perTreenode &node) {
    const int role = node.initial_node_type ? node.initial_node_type : node.node_type;
    return role == CV_NT_BYPASSED_TAB || role == CV_NT_BYPASSED_BUTTONTAB || role == 15;
}

// A zero-terminated tagged path block of the entries.
LPARAM *MakePathBlock(const std::vector<LPARAM> &entries) {
    auto *block = static_cast<LPARAM *>(CvMarkup_CallocN(entries.size() + 1, sizeof(LPARAM), "mt4b"));
    if (!entries.empty())
        std::memcpy(block, entries.data(), entries.size() * sizeof(LPARAM));
    return block;
}

// A tagged copy of the item's text marked as a path's text entry.
LPARAM TextEntry(CTreeCtrl &tree, HTREEITEM item) {
    const std::u16string text = tree.GetItemText(item);
    auto *copy = static_cast<char16_t *>(CvMarkup_CallocN(text.size() + 1, sizeof(char16_t), "mt4t"));
    std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
    return reinterpret_cast<LPARAM>(copy) | 1;
}

std::vector<LPARAM> EntriesOf(const LPARAM *path) {
    std::vector<LPARAM> out;
    for (int i = 0; path && path[i]; ++i)
        out.push_back(path[i]);
    return out;
}

} // namespace

void CActiveTreeView::AddTapButton(int tabIndex, int buttonIndex, LPARAM node, const char16_t *caption, int kindCode,
                                   int mode, HTREEITEM metadataItem, const char16_t *tooltip, HTREEITEM pathItem,
                                   perTreenode *pathNode, const LPARAM *basePath, BOOL keepPath) {
    (void)tooltip;
    // A view not yet created knows its document only through its base.
    CCorvaneDoc *doc = GetCorvaneDoc() ? GetCorvaneDoc() : dynamic_cast<CCorvaneDoc *>(GetDocument());
    CTabView *tap = doc ? doc->m_pTabView : nullptr;
    if (!tap || buttonIndex < 0 || buttonIndex >= CTabView::kPoolSize)
        return;
    if (buttonIndex + 1 >= tap->m_nButtonCount)
        tap->CreateTagButton(buttonIndex - tap->m_nButtonCount + 64);
    CTagButton *button = tap->GetButton(buttonIndex);
    if (!button)
        return;
    button->m_bTipStale = TRUE;
    // Its icon and toggle state repaint the button when they change; the caption is compared at the end.
    const std::u16string captionBefore = button->GetWindowText();
    CTreeCtrl *fileTree = doc->GetFocusFileTree();
    perTreenode *record = cvtap::NodeOf(node);

    if (!keepPath) {
        button->m_bInUse = TRUE;
        // "&" would be taken as a mnemonic; doubled it shows as itself.
        std::u16string shown;
        const std::u16string_view source(caption ? caption : u"");
        for (char16_t c : source.substr(0, kTapCaptionChars)) {
            shown += c;
            if (c == u'&')
                shown += c;
        }
        button->SetCaption(shown.c_str());
        button->m_nodeData = node;

        std::vector<LPARAM> path;
        bool made = true;
        if (metadataItem && fileTree) {
            path = cvtap::MakeNodePath(fileTree, metadataItem, record);
            if (path.empty() || path.back() != node)
                path.push_back(record ? node : TextEntry(*fileTree, metadataItem));
        } else if (record && record->active_tree_item && CvDbu_GetTS(record->root) &&
                   !(CvDbu_GetTS(record->root)->node_flags & kRootFullPaths)) {
            path = {node};
        } else if (!node && cvtap::NodeOf(reinterpret_cast<LPARAM>(pathNode)) && !pathNode->active_tree_item) {
            path = pathItem && fileTree ? cvtap::MakeNodePath(fileTree, pathItem, pathNode) : EntriesOf(basePath);
        } else if (record) {
            path = EntriesOf(basePath);
            if (path.empty() || path.back() != node)
                path.push_back(node);
        } else {
            made = false;
        }
        FreeNodePath(button->m_path);
        button->m_path = made ? MakePathBlock(path) : nullptr;
        button->m_nPathLen = made ? static_cast<int>(path.size()) : 0;
    }

    button->m_hFileItem = metadataItem;
    button->m_nKind = 0;
    const LPARAM *path = button->m_path;
    const int length = button->m_nPathLen;
    perTreenode *deciding = nullptr;
    if (length > 0) {
        deciding = cvtap::NodeOf(path[length - 1]);
        if (!deciding && length > 1) {
            perTreenode *before = cvtap::NodeOf(path[length - 2]);
            deciding = before && before->param_type ? before : nullptr;
        }
    }

    BOOL toggled = FALSE;
    const int slot = doc->m_pPictureView ? doc->m_pPictureView->m_focusSlot + 1 : 0;
    if (metadataItem && fileTree) {
        const int state = cvtap::ItemStateOf(fileTree, metadataItem);
        if (!fileTree->GetChildItem(metadataItem))
            button->m_nKind = kindCode;
        tap->SetButtonState(tabIndex, state, button, slot, node, &toggled, metadataItem, path);
    } else if (!deciding || reinterpret_cast<LPARAM>(deciding) == 1 || IsBypassedRole(*deciding)) {
        button->m_nKind = kindCode;
    } else {
        tap->SetButtonState(tabIndex, cvtap::kBlack, button, slot, node, &toggled, nullptr, path);
    }
    if (record || node > 7)
        button->SetToggleState(toggled);
    else if (node >= 1 && node <= 7)
        button->SetToggleState(metadataItem && mode != 2 && mode != 3 && mode != 4);
    else
        button->SetToggleState(FALSE);
    // Every tap refills the whole tab: a button repainted only when its caption changed keeps the tap's
    // repaint to the buttons that show something new.
    if (button->GetWindowText() != captionBefore)
        button->Invalidate();
}
