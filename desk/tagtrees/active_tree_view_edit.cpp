// The TagSet Tree pane's label editing and node creation: a new node starts an undo group that the end of
// its label edit closes; a rename of an existing node is a group of its own, recorded so that Undo gives
// the former name back.
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/active_tree.h"
#include "cvstore/guidance.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/param_model.h"
#include "cvstore/string_properties.h"
#include "cvstore/undo.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "tagging/tabview.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/active_tree_view_internal.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tags_for_buttons.h"
#include "tagtrees/tap_layout.h"
#include "tagtrees/tree_items.h"

#include <QTimer>

#include <cstring>

namespace {

// Operation codes passed to ApplyKeywordChange: a creation is recorded with 314 under the parent's
// keyword, a rename with 120 and then 99 under the node's own keyword.
enum : int { kCreateEdited = 314, kFriendlyNameText = 120, kVersionStep = 99 };
// Redraw argument of CvDbE_UndoEntry. A creation passes the wider value along with the parent's
// keyword, a rename the narrower one with the node's keyword.
enum : int { kRedrawNode = 200, kRedrawEverything = 203 };
// The store's answers to an edited label.
enum : int { kRenamed = 1, kNameExists = 2, kMakeButton = 4 };

constexpr const char *kRenameKey = "A Reorganization of CVAP/Globals/Undo-Redo/Changes to name of";
constexpr const char *kNameExistsKey =
    "Messages/Panes/Statusbar/Strings/Error Notices/Tag already exists/Tag already exists";

// Picks the caption key for a pending creation. Tabs and buttontabs come in as 1 and 2, while
// pools come in as their node type, because CreateNodeUnder stores nodeType instead of its pending
// argument for them. Every other value is captioned as a button.
const char *CreationKey(int pending) {
    switch (pending) {
    case 1:
        return "A Reorganization of CVAP/Globals/Undo-Redo/Create New Tab";
    case 2:
        return "A Reorganization of CVAP/Globals/Undo-Redo/Create New ButtonTab";
    case 78:
    case 79:
        return "A Reorganization of CVAP/Globals/Undo-Redo/Create New Pool";
    default:
        return "A Reorganization of CVAP/Globals/Undo-Redo/Create New Button";
    }
}

// Widens a pointer to the 64-bit argument of ApplyKeywordChange. Only the address travels, so what
// it points to must stay alive at least until that call returns.
template <class T> std::uint64_t Word(T *pointer) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// The node a TAP-made text item becomes: a button tag below the item's parent node, within its tab.
perTreenode *MakeButtonTag(CCorvaneDoc &doc, CTreeCtrl &tree, HTREEITEM item, const char16_t *text) {
    const HTREEITEM parentItem = tree.GetParentItem(item);
    perTreenode *parent = parentItem ? TreeNodeOf(tree.GetItemData(parentItem)) : nullptr;
    const HTREEITEM tabItem = CvDbu_TabIdFromTreeNodeActiveTree(&tree, item);
    perTreenode *tab = tabItem ? TreeNodeOf(tree.GetItemData(tabItem)) : nullptr;
    const std::uint32_t keyword = CreateTagForButton(&doc, text, parent, tab, 0, nullptr, nullptr, nullptr);
    // Keyword 0 means no tag was made and gives null. Callers must allow for that: both
    // FinishLabelEdit and the check after the switch in OnEndLabelEdit put the result through
    // TreeNodeOf before using it.
    return keyword ? CvDbu_GetTS(keyword) : nullptr;
}

void RedrawTapAtItemTab(CCorvaneDoc &doc, CTreeCtrl &tree, HTREEITEM item) {
    DrawTapInterface(CvDbu_TabIdFromTreeNodeActiveTree(&tree, item), 1, 0, &doc, 1, 1, 0, nullptr);
}

} // namespace

// A result of 0 lets the edit go ahead; as in the Win32 notification, a non-zero one would cancel
// it.
void CActiveTreeView::OnBeginLabelEdit(NMHDR *pNMHDR, LRESULT *pResult) {
    const auto *info = reinterpret_cast<const NMTVDISPINFOW *>(pNMHDR);
    m_TreeCtrl.EnsureVisible(info->item.hItem);
    if (CTagTreeWnd *wnd = m_TreeCtrl.GetWnd(); wnd && wnd->GetSafeHwnd())
        wnd->Invalidate(TRUE);
    *pResult = 0;
}

void CActiveTreeView::EditLabelLater(HTREEITEM item) {
    // The editor that is closing cannot be opened again from within its own close.
    QTimer::singleShot(0, GetLifetimeContext(), [this, item] {
        // Looked up when the timer fires, not when it is set, since the window may have gone in
        // between.
        if (CTagTreeWnd *wnd = m_TreeCtrl.GetWnd(); wnd && wnd->GetSafeHwnd())
            wnd->EditLabel(item);
    });
}

// Sorts the end of an edit into four cases: cancelled (null text), empty text, an item with no
// node yet, and a new name for an existing node. The result stays 0, which in the Win32
// notification means the control does not take the typed text itself, so labels are set by the
// code here or in the store.
void CActiveTreeView::OnEndLabelEdit(NMHDR *pNMHDR, LRESULT *pResult) {
    *pResult = 0;
    CCorvaneDoc *doc = Doc();
    const auto *info = reinterpret_cast<const NMTVDISPINFOW *>(pNMHDR);
    const HTREEITEM item = info->item.hItem;
    if (!doc || !item)
        return;
    const DWORD_PTR data = m_TreeCtrl.GetItemData(item);
    perTreenode *node = TreeNodeOf(data);
    // CreateNodeUnder sets m_hNewestItem. Comparing with it keeps an edit of some other item from
    // closing a creation that is still pending.
    const bool ownEdit = item == m_hNewestItem;

    if (!info->item.pszText) {
        // Cancelled: the label shows the node's name again; a new node still gets its creation recorded.
        if (!data)
            return;
        if (node)
            m_TreeCtrl.SetItemText(item, cvactive::FriendlyName(*doc, node, false).c_str());
        // Null text selects the creation branch of FinishLabelEdit, where the refused flag is not
        // looked at, so passing true does not stop the recording.
        if (node && ownEdit && m_nPendingCreation)
            FinishLabelEdit(node, nullptr, {}, true);
        else if (node)
            cvactive::RedrawAllTagsBranch(*doc, node);
        return;
    }
    const std::u16string text = info->item.pszText;
    // Empty is not the same as cancelled: the editor opens again and nothing is recorded, so a
    // pending creation stays pending for the next end of edit.
    if (text.empty()) {
        EditLabelLater(item);
        return;
    }
    if (!data) {
        node = MakeButtonTag(*doc, m_TreeCtrl, item, text.c_str());
        RedrawTapAtItemTab(*doc, m_TreeCtrl, item);
        // There is no former name, so this is recorded as a rename from nothing: typing "Yes"
        // gives the rename label followed by " ->Yes".
        FinishLabelEdit(node, text.c_str(), {}, false);
        return;
    }
    // The name the node had, for the rename's description and its undo.
    const std::u16string former = cvactive::FriendlyName(*doc, node, false);
    ModerationLanguages languages(*doc);
    // Passed by address, so the store may point it at another node; the original stays in node as
    // the fallback after the switch.
    perTreenode *edited = node;
    const std::int32_t result = CvDbE_ProcessEditedNode(
        text.c_str(), static_cast<intptr_t>(text.size()), item, &m_TreeCtrl, cvactive::AllTags(*doc), CV_TREE_ACTIVE,
        doc->m_Languages[LANG_UI].utf8, &edited, &doc->m_AdditionalUserNames, m_TreeCtrl.m_displayFlags,
        doc->m_Languages[LANG_UI].utf8, &languages.list);
    bool refused = false;
    switch (result) {
    case kRenamed:
        DrawTapInterface(item, 1, 0, doc, 1, 1, 0, nullptr);
        break;
    case kNameExists:
        // Keeps a rename from being recorded when the store did not take the name. A pending
        // creation is still recorded, under the name the node has now, and the reopened edit then
        // counts as a rename because nothing is pending any more.
        refused = true;
        for (CTagTreeCtrl *tree : {&m_TreeCtrl, cvactive::AllTags(*doc)})
            if (CTagTreeWnd *wnd = tree ? tree->GetWnd() : nullptr; wnd && wnd->GetSafeHwnd())
                wnd->UpdateWindow();
        EditLabelLater(item);
        doc->SetStatusText(cvtext::Help(kNameExistsKey).c_str());
        RedrawTapAtItemTab(*doc, m_TreeCtrl, item);
        break;
    case kMakeButton:
        edited = MakeButtonTag(*doc, m_TreeCtrl, item, text.c_str());
        m_TreeCtrl.SetItemText(item, text.c_str());
        DrawTapInterface(item, 1, 0, doc, 1, 1, 0, nullptr);
        break;
    // Other answers leave refused false, so the rename branch still runs and decides by comparing
    // the typed text with the former name.
    default:
        RedrawTapAtItemTab(*doc, m_TreeCtrl, item);
        break;
    }
    if (!TreeNodeOf(reinterpret_cast<DWORD_PTR>(edited)))
        edited = node;
    // A pending creation belongs to the edit of its own new item; any other edit is a rename.
    if (ownEdit && m_nPendingCreation)
        FinishLabelEdit(edited, nullptr, {}, refused);
    else
        FinishLabelEdit(edited, text.c_str(), former, refused);
}

// Null newText records the pending creation, if there is one; otherwise newText is a rename from
// formerName, skipped when refused. The All Tags branch is redrawn in either case. The creation
// branch opens no undo group, since CreateNodeUnder has already done so, whereas the rename branch
// opens its own.
void CActiveTreeView::FinishLabelEdit(perTreenode *node, const char16_t *newText, const std::u16string &formerName,
                                      bool refused) {
    CCorvaneDoc *doc = Doc();
    if (!doc || !TreeNodeOf(reinterpret_cast<DWORD_PTR>(node)))
        return;
    cvactive::RedrawAllTagsBranch(*doc, node);
    CV_KWLIST_STRUCT_T *owners = &doc->m_AdditionalUserNames;
    const char *language = doc->m_Languages[LANG_UI].utf8;
    bool recorded = false;
    if (!newText && m_nPendingCreation) {
        const int pending = m_nPendingCreation;
        // Cleared before the store and the trees are touched, so that one creation is recorded
        // only once.
        m_nPendingCreation = 0;
        const std::u16string name = cvactive::FriendlyName(*doc, node, false);
        const std::u16string description = cvtext::Label(CreationKey(pending)) + u" '" + name + u"'";
        const std::uint32_t parent = CvDbu_GetParentKW(node->keyword);
        auto *record = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "cont"));
        record->detail_type = CV_UNDO_DETAILS_FIVE_TEXTS;
        record->creation_time = cvactive::TimeStamp(*doc);
        record->parent = parent;
        record->partner = node->keyword;
        const std::string typed = cvplat::Utf16ToUtf8(name);
        // Sized in UTF-8 bytes plus one; the zero fill supplies the terminator that memcpy leaves
        // out. "Zoë" is three UTF-16 units but four bytes, so five are allocated.
        record->texts[2] = static_cast<char *>(CvMarkup_Calloc(static_cast<int>(typed.size() + 1), 1, "cont"));
        std::memcpy(record->texts[2], typed.c_str(), typed.size());
        doc->ApplyKeywordChange(&doc->m_nUndoPosition, 1, parent, Word(record), static_cast<std::uint64_t>(pending),
                                kCreateEdited, 0);
        CvDbE_UndoEntry(description.c_str(), &doc->m_UndoList.list, doc->m_nUndoBeginIndex, &doc->m_nUndoPosition,
                        kRedrawEverything, 0, 0, 0, parent, owners);
        doc->RebuildTagTrees(1, owners);
        // This description holds the node's final name, while the group was opened with the
        // default button caption.
        CvDbE_TouchUpUndoDescription(description.c_str(), &doc->m_UndoList.list, doc->m_nUndoPosition);
        recorded = true;
    } else if (newText && !refused) {
        const std::u16string text = newText;
        const std::u16string label = cvtext::Label(kRenameKey);
        // An unchanged name opens no group and records nothing. For "Red" edited to "Blue" the
        // description ends in " Red->Blue".
        const bool changed = text != formerName;
        const std::u16string description =
            changed ? label + u" " + formerName + u"->" + text : label + u" " + formerName;
        if (changed && CvDbE_Redoolet(description.c_str(), &doc->m_UndoList.list, &doc->m_nUndoBeginIndex,
                                      &doc->m_nUndoPosition) == 0) {
            // The store has renamed the node already: the former name goes back for the moment, so that
            // the recorded change takes it as the value its undo restores.
            const std::string former = cvplat::Utf16ToUtf8(formerName);
            // An empty former name goes in as null with the flag set to 1, not as an empty string.
            CvDb_ChangeFriendlyStringA(node, former.empty() ? nullptr : former.c_str(), language, 0, 0, "friendly_name",
                                       former.empty() ? 1 : 0, nullptr, nullptr, nullptr);
            doc->ApplyKeywordChange(&doc->m_nUndoPosition, 1, node->keyword, Word(text.c_str()), Word(language),
                                    kFriendlyNameText, 0);
            // Applied before CvDbE_UndoEntry, so that it belongs to the same undo group as the
            // name change.
            doc->ApplyKeywordChange(&doc->m_nUndoPosition, 1, node->keyword, 0, 0, kVersionStep, 0);
            CvDbE_UndoEntry(description.c_str(), &doc->m_UndoList.list, doc->m_nUndoBeginIndex, &doc->m_nUndoPosition,
                            kRedrawNode, 0, 0, 0, node->keyword, owners);
            doc->RebuildTagTrees(1, owners);
            recorded = true;
        }
    }
    if (recorded && doc->m_pTabView && doc->m_pTabView->GetSafeHwnd()) {
        doc->m_pTabView->Invalidate(TRUE);
        doc->m_pTabView->UpdateWindow();
    }
}

// Opens the undo group and makes the node, but leaves the group open: OnEndLabelEdit closes it
// through FinishLabelEdit, which relies on m_nPendingCreation and m_hNewestItem as set here.
void CActiveTreeView::CreateNodeUnder(HTREEITEM parent, int nodeType, const char *undoKey, int pending,
                                      bool redrawParent) {
    CCorvaneDoc *doc = Doc();
    perTreenode *parentNode = parent ? TreeNodeOf(m_TreeCtrl.GetItemData(parent)) : nullptr;
    // Checked before the group opens, so that a refused creation leaves no open group behind.
    if (!doc || !parentNode)
        return;
    ModerationLanguages languages(*doc);
    const std::uint64_t time = cvactive::TimeStamp(*doc);
    const std::u16string description = cvtext::Label(undoKey) + u" '" + doc->m_strNewButtonCaption + u"'";
    // Any answer but 0 ends the creation before a module, a pending mark or a node exists.
    if (CvDbE_Redoolet(description.c_str(), &doc->m_UndoList.list, &doc->m_nUndoBeginIndex, &doc->m_nUndoPosition) != 0)
        return;
    const bool pool = nodeType == 78 || nodeType == 79;
    // Pools hang directly on the parent's keyword; other nodes hang on the module that
    // EnsureOwnedModule returns for that parent.
    std::uint32_t anchor = parentNode->keyword;
    if (!pool) {
        anchor = static_cast<std::uint32_t>(doc->EnsureOwnedModule(static_cast<int>(parentNode->keyword), time));
        doc->BumpChangeCounter();
    }
    if (redrawParent)
        cvactive::RedrawAllTagsBranch(*doc, parentNode);
    // A pool's group is closed by the end of its label edit as the others' are; left open it would take
    // the next change in.
    m_nPendingCreation = pool ? nodeType : pending;
    char user[65] = {};
    CvMarkup_GetUsernameI(&doc->m_AdditionalUserNames, 0, user, sizeof user);
    m_hNewestItem = CvDb_MakeNewNode(&m_TreeCtrl, parent, 0, anchor, nullptr, nullptr, nodeType, CV_TREE_ACTIVE,
                                     cvactive::AllTags(*doc), &m_TreeCtrl, doc->m_bNonZeroSkill, TVI_LAST,
                                     doc->m_Languages[LANG_UI].utf8, &doc->m_AdditionalUserNames, &doc->m_UndoList.list,
                                     &doc->m_nUndoPosition, user, &languages.list);
}
