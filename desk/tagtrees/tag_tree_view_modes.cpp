// The All Tags pane's display modes: one icon mode of the group at a time (the images derived again
// without rebuilding the tree), automatic advance, the annotation bits that choose what the drawing shows
// in bold, find, and the commands that only beep, tell that they are missing or hand on to the TAP pane.
#include "tagtrees/tag_tree_view.h"

#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/sound.h"
#include "cvstore/node_adornment.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "res/tag_tree_commands.h"
#include "tagging/tabview.h"
#include "tagtrees/tree_items.h"

using namespace cvalltags;

namespace {

// Bit n of the display flags, bit 0 being 0x1.
constexpr DWORD Bit(int n) {
    // The shift is done on an unsigned 32-bit value, so n must stay within 0 to 31; Bit(17), for
    // example, is 0x20000.
    return DWORD{1} << n;
}

// The annotation group, bits 16 to 22; bit 23 lies outside it.
constexpr DWORD kAnnotationGroup = 0x7F0000;

// One row ties a command to its flag change: the bits in `cleared` go first, then those in `set`
// are added, so a bit named in both ends up set. `redraw` tells whether the visible items are
// drawn again at once.
struct Annotation {
    UINT id;
    DWORD cleared;
    DWORD set;
    bool redraw;
};

// Most rows clear the rest of the group and set one bit: for ID_BOLD_CONTRIBUTED_TEXT, 0x7D0000 is
// cleared and 0x20000 set. ID_ANNOTATE_MODULES sets two together, clearing 0x5B0000 and setting
// 0x240000, which between them cover the whole group.
constexpr Annotation kAnnotations[] = {
    {ID_BOLD_ATTRACTOR_PARENTS, kAnnotationGroup & ~Bit(22), Bit(22), true},
    {ID_BOLD_CONTRIBUTED_TEXT, kAnnotationGroup & ~Bit(17), Bit(17), true},
    {ID_BOLD_PUBLISHED_MODULES, kAnnotationGroup & ~Bit(18), Bit(18), true},
    {ID_BOLD_USED_IN_FILES, kAnnotationGroup & ~Bit(16), Bit(16), true},
    {ID_BOLD_EDITED_TEXT, kAnnotationGroup & ~Bit(20), Bit(20), true},
    {ID_BOLD_TRANSLATIONS, kAnnotationGroup, Bit(23), true},
    {ID_ANNOTATE_MODULES, Bit(16) | Bit(17) | Bit(19) | Bit(20) | Bit(22), Bit(18) | Bit(21), false},
    {ID_ANNOTATE_ATTRACTORS, kAnnotationGroup & ~Bit(22), Bit(22), false},
};

} // namespace

// ---- icon modes ----

void CTagTreeView::SetIconMode(DWORD bit, bool always) {
    const DWORD flags = m_tree.m_displayFlags;
    // Choosing the mode that is already on costs nothing here, whereas callers passing `always`
    // get the images derived again even when the flag does not change.
    if (!always && (flags & bit))
        return;
    // Clearing the whole group before adding the bit keeps the icon modes exclusive, while flags
    // outside kIconModeGroup pass through untouched.
    m_tree.m_displayFlags = (flags & ~kIconModeGroup) | bit;
    CCorvaneDoc *doc = GetCorvaneDoc();
    // With an empty tree or no document the new mode is still stored and the bars still updated;
    // only the image refresh is skipped.
    if (HTREEITEM root = m_tree.GetRootItem(); root && doc) {
        ModerationLanguages languages(*doc);
        m_tree.RefreshIcons(root, m_tree.m_displayFlags, &doc->m_AdditionalUserNames, &languages.list, 0);
    }
    UpdateBars();
}

void CTagTreeView::OnActiveIcons() {
    SetIconMode(kActiveIcons, false);
}

void CTagTreeView::OnModerationIcons() {
    SetIconMode(kModerationIcons, false);
}

void CTagTreeView::OnOwnershipIcons() {
    SetIconMode(kOwnershipIcons, false);
}

void CTagTreeView::OnShowNodeDataType() {
    SetIconMode(kDataTypeIcons, true);
}

void CTagTreeView::OnShowNodeCompartment() {
    SetIconMode(kCompartmentIcons, true);
}

void CTagTreeView::OnShowGuidanceCompletion() {
    SetIconMode(kGuidanceIcons, true);
}

// Shares its flag with OnOwnershipIcons, but repeating this command refreshes the images again.
void CTagTreeView::OnShowNodeOwnership() {
    SetIconMode(kOwnershipIcons, true);
}

void CTagTreeView::OnIndicateSharedNodes() {
    SetIconMode(kChartIcons, true);
}

void CTagTreeView::OnToggleAutoAdvance() {
    // The exclusive or flips kAutoAdvance alone, so the icon mode and annotation bits survive and
    // a second call restores the first state.
    m_tree.m_displayFlags = m_tree.m_displayFlags ^ kAutoAdvance;
    UpdateBars();
}

// ---- annotation modes ----

void CTagTreeView::OnAnnotation(UINT nID) {
    // The first row with a matching id decides and ends the handler; an id without a row leaves
    // the flags as they were.
    for (const Annotation &a : kAnnotations) {
        if (a.id != nID)
            continue;
        m_tree.m_displayFlags = (m_tree.m_displayFlags & ~a.cleared) | a.set;
        CCorvaneDoc *doc = GetCorvaneDoc();
        // The flags have changed by now, so without a document, or for a row with `redraw` false,
        // the new choice is kept but this handler draws nothing.
        if (a.redraw && doc) {
            ModerationLanguages languages(*doc);
            CvDbE_RedrawVisibleItems(&m_tree, nullptr, doc->m_Languages[LANG_UI].utf8, &languages.list,
                                     doc->m_pSearchContext, &doc->m_AdditionalUserNames, doc->m_bNonZeroSkill, nullptr,
                                     1, nullptr);
        }
        return;
    }
}

// ---- find ----

void CTagTreeView::OnSearchKeyword() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const HTREEITEM start = m_tree.GetSelectedItem();
    // The search starts at the selected item, or at the root when nothing is selected. The second
    // argument is true only if a document exists and its search text is empty; OnFindTag passes
    // TRUE whatever the text.
    m_tree.FindTag(start ? start : m_tree.GetRootItem(), doc && doc->m_FindInTreeDlg.m_strSearchText.empty(), 0);
}

void CTagTreeView::OnFindNextTag() {
    OnSearchKeyword();
}

void CTagTreeView::OnFindTag() {
    const HTREEITEM start = m_tree.GetSelectedItem();
    m_tree.FindTag(start ? start : m_tree.GetRootItem(), TRUE, 0);
}

// ---- the rest ----

void CTagTreeView::OnBeep() {
    // SND_ASYNC returns before the sound ends, so the command does not hold up the pane.
    PlaySoundW(u"DefaultBeep", nullptr, SND_ALIAS | SND_ASYNC);
}

void CTagTreeView::OnNotImplemented(UINT) {
    // Both texts are fetched within the call itself, so any temporary strings behind the c_str()
    // pointers last until the box is closed.
    MessageBoxW(
        GetSafeHwnd(),
        cvtext::Help("Messages/Panes/Statusbar/Strings/Error Notices/Coming Soon/Text as Help/This function has not "
                     "been implemented.")
            .c_str(),
        cvtext::Label("Messages/Panes/All/Popups/Titles/Application Name Incorrect Input/Corvane Pixtrade").c_str(),
        MB_OK);
}

void CTagTreeView::OnPasteIntoTab(UINT nID) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    // The command ids must run consecutively from ID_PASTE_INTO_TAB_FIRST, since the offset is the
    // tab index: the first id gives 0, the next 1.
    if (doc && doc->m_pTabView)
        doc->m_pTabView->PasteIntoTab(CV_TREE_ALL_TAGS, static_cast<int>(nID - ID_PASTE_INTO_TAB_FIRST));
}

// ---- update entries ----

void CTagTreeView::OnUpdateAutoAdvance(CCmdUI *pCmdUI) {
    // The check mark is read from the display flags each time, so no separate button state has to
    // be kept in step.
    pCmdUI->SetCheck((m_tree.m_displayFlags & kAutoAdvance) ? 1 : 0);
}

void CTagTreeView::OnUpdateActiveIcons(CCmdUI *pCmdUI) {
    pCmdUI->SetCheck((m_tree.m_displayFlags & kActiveIcons) ? 1 : 0);
}

void CTagTreeView::OnUpdateModerationIcons(CCmdUI *pCmdUI) {
    pCmdUI->SetCheck((m_tree.m_displayFlags & kModerationIcons) ? 1 : 0);
}

void CTagTreeView::OnUpdateOwnershipIcons(CCmdUI *pCmdUI) {
    pCmdUI->SetCheck((m_tree.m_displayFlags & kOwnershipIcons) ? 1 : 0);
}

void CTagTreeView::OnUpdateGuidanceCompletion(CCmdUI *pCmdUI) {
    pCmdUI->SetCheck((m_tree.m_displayFlags & kGuidanceIcons) ? 1 : 0);
}

void CTagTreeView::OnUpdateNodeDataType(CCmdUI *pCmdUI) {
    pCmdUI->SetCheck((m_tree.m_displayFlags & kDataTypeIcons) ? 1 : 0);
}

void CTagTreeView::OnUpdateNodeCompartment(CCmdUI *pCmdUI) {
    pCmdUI->SetCheck((m_tree.m_displayFlags & kCompartmentIcons) ? 1 : 0);
}

void CTagTreeView::OnUpdateEnabled(CCmdUI *pCmdUI) {
    pCmdUI->Enable(TRUE);
}

void CTagTreeView::OnUpdateGrayed(CCmdUI *pCmdUI) {
    pCmdUI->Enable(FALSE);
}
