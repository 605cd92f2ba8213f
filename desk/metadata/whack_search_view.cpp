// CWhackSearchView: the Search pane's set-up, its modes and tool bars, the layout of its task panel, the
// rerun and the reset of the search.
#include "metadata/whack_search_view.h"

#include "document/catalogue_text.h"
#include "library/folder_view.h"
#include "res/resources.h"
#include "shell/child_frm.h"

#include "cvplatform/utf.h"
#include "cvstore/param_model.h"
#include "cvstore/search_context.h"
#include "cvstore/tree_drawing.h"

#include <QScrollArea>
#include <QToolBar>
#include <QToolButton>

namespace {

// These are the dialog templates of the six panels that OnInitialUpdate creates. Three of them
// take turns in group 0, and the saved, options and time panels keep groups of their own.
constexpr UINT kSimpleTemplate = 385;
constexpr UINT kSavedTemplate = 283;
constexpr UINT kOptionsTemplate = 576;
constexpr UINT kTimeTemplate = 386;
constexpr UINT kWhackTemplate = 387;
constexpr UINT kAdvancedTemplate = 403;
// A collapsed lower group counts this high when the upper two share the pane.
constexpr int kCollapsedLowerItem = 120;
// ... and these when the structured dialog takes what is left.
constexpr int kCollapsedOptions = 50;
constexpr int kCollapsedTime = 100;
// Group 0 has this height only until SwitchMode replaces its item and sizes it for the mode.
constexpr int kEmptyItemHeight = 40;
constexpr int kSimpleItemHeight = 159;
constexpr int kOptionsItemHeight = 70;

// The position in this list is the mode number, as it is in kModeToolBars and m_pToolBars.
// Reordering one of them alone would show the wrong bar for a mode.
constexpr const char *kToolBarNames[] = {"Simple Search", "TAP Search", "Structured Search"};
constexpr const char *kToolBarKeys = "Messages/Panes/Search/Toolbar/";

struct ButtonCaption {
    UINT id;
    const char *key;
};
// One list serves all three bars, since a button that a bar lacks is skipped. The key is appended
// to kToolBarKeys, so 33368 looks up "Messages/Panes/Search/Toolbar/Find/Find".
constexpr ButtonCaption kCaptions[] = {
    {1363, "Simple Search/Simple"},
    {1166, "TAP Search/TAP"},
    {33367, "Structured Search/Structured"},
    {33393, "Refresh/Refresh"},
    {1258, "New/New"},
    {1624, "Home/Home"},
    {1622, "Prev/Prev"},
    {1224, "Next/Next"},
    {33369, "Next/Next"},
    {33368, "Find/Find"},
    {33370, "Show/Show"},
    {1299, "All/All"},
    {1308, "Any/Any"},
    {1052, "Not/Not"},
    {1053, "Qualify/Qualify"},
};
// The buttons that show their caption beside the icon.
constexpr UINT kCaptionedButtons[] = {1363, 1166, 33367, 33393, 1258, 1299, 1308, 1052};

// The digits and the minus sign are plain ASCII, so the UTF-8 conversion gives one UTF-16 unit for
// each character.
std::u16string Number(int n) {
    return cvplat::Utf8ToUtf16(std::to_string(n));
}

} // namespace

BEGIN_MESSAGE_MAP(CWhackSearchView, CHelpFormView)
ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
ON_WM_SIZE()
ON_COMMAND(1363, OnSimpleMode)
ON_COMMAND(1166, OnTagButtonMode)
ON_COMMAND(33367, OnStructuredMode)
ON_UPDATE_COMMAND_UI(1363, OnUpdateModes)
ON_UPDATE_COMMAND_UI(1166, OnUpdateModes)
ON_UPDATE_COMMAND_UI(33367, OnUpdateModes)
ON_COMMAND(1224, OnNextTab)
ON_COMMAND(1622, OnPreviousTab)
ON_COMMAND(1624, OnHomeTab)
ON_COMMAND(1258, OnNewSearch)
ON_COMMAND(33393, OnRefresh)
ON_COMMAND(1299, OnAll)
ON_COMMAND(1308, OnAny)
ON_COMMAND(1052, OnNot)
ON_UPDATE_COMMAND_UI(1299, OnUpdateSections)
ON_UPDATE_COMMAND_UI(1308, OnUpdateSections)
ON_UPDATE_COMMAND_UI(1052, OnUpdateSections)
ON_COMMAND(1053, OnQualify)
ON_UPDATE_COMMAND_UI(1053, OnUpdateQualify)
ON_COMMAND(33368, OnFind)
ON_COMMAND(33369, OnFindNext)
ON_COMMAND(33370, OnShowSelected)
END_MESSAGE_MAP()

CWhackSearchView::CWhackSearchView() : CHelpFormView(402, "CWhackSearchView", &CCorvaneDoc::m_pWhackSearchView) {}

CWhackSearchView::~CWhackSearchView() = default;

// The result is null for a mode outside 0 to 2, and also for a bar that could not be created or
// loaded, so callers must check it.
CXTPToolBar *CWhackSearchView::GetModeToolBar(int nMode) const {
    return nMode >= 0 && nMode < 3 ? m_pToolBars[static_cast<std::size_t>(nMode)].get() : nullptr;
}

// Group 0 has no fixed dialog: the answer follows m_nMode, which must be set before the call. The
// casts give the branches of the conditional one common pointer type.
CTaskPanelDlg *CWhackSearchView::GetGroupDialog(int nGroup) {
    switch (nGroup) {
    case 0:
        return m_nMode == kModeStructured   ? static_cast<CTaskPanelDlg *>(&m_AdvancedSearch)
               : m_nMode == kModeTagButtons ? static_cast<CTaskPanelDlg *>(&m_SearchWhack)
                                            : &m_SearchMain;
    case 1:
        return &m_SavedSearch;
    case 2:
        return &m_SearchOptions;
    case 3:
        return &m_SearchTime;
    default:
        return nullptr;
    }
}

LRESULT CWhackSearchView::OnInitialUpdateMessage(WPARAM, LPARAM) {
    OnInitialUpdate();
    return 0;
}

void CWhackSearchView::OnInitialUpdate() {
    // The message may come more than once, and a second pass would create the dialogs and groups
    // again. The flag is set before the base class runs, so a nested call returns as well.
    if (m_bInitialised)
        return;
    m_bInitialised = TRUE;
    CHelpFormView::OnInitialUpdate();
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    // A stored mode outside the known range falls back to the simple one. SwitchMode would
    // otherwise refuse it and leave group 0 without its mode's size and tool bar.
    m_nMode =
        doc->m_nSearchMode >= kModeSimple && doc->m_nSearchMode <= kModeStructured ? doc->m_nSearchMode : kModeSimple;
    // The bars are made first and hidden, because SwitchMode further down shows the one for the
    // current mode.
    CreateToolBars();

    m_wndTaskPanel.Create(GetWidget());
    RECT client{};
    GetClientRect(&client);
    m_wndTaskPanel.GetWidget()->setGeometry(0, 0, client.right, client.bottom);

    // All six dialogs are created now, whatever the mode. AddGroup needs their window handles,
    // SwitchMode swaps them later, and the tag-button mode uses the tree of the structured dialog
    // for its counts.
    const std::pair<CTaskPanelDlg *, UINT> dialogs[] = {
        {&m_SearchMain, kSimpleTemplate}, {&m_SavedSearch, kSavedTemplate},       {&m_SearchOptions, kOptionsTemplate},
        {&m_SearchTime, kTimeTemplate},   {&m_AdvancedSearch, kAdvancedTemplate}, {&m_SearchWhack, kWhackTemplate}};
    for (const auto &[dialog, id] : dialogs) {
        // The panel pointer is set before Create, so it is already there for code that runs while
        // the dialog is being created.
        dialog->m_pTaskPanel = &m_wndTaskPanel;
        dialog->Create(id, this);
    }
    // The group numbers 0 to 3 are the ones that FindGroup and GetGroupDialog use elsewhere in
    // this class, so they have to stay in step.
    AddGroup(0, cvtext::Label("Messages/Panes/Search/Main Title/Search for media with the following tags"),
             m_SearchMain, TRUE);
    AddGroup(1, cvtext::Label("Messages/Panes/Search/Saved/Title/Saved Searches"), m_SavedSearch, FALSE);
    AddGroup(2, ResultLimitCaption(), m_SearchOptions, FALSE);
    AddGroup(3,
             cvtext::Help("Messages/Panes/Search/Time/Create Date/When/Title/Text as Help/When was the file created?."),
             m_SearchTime, FALSE);
    // The two mode dialogs outside the current one wait hidden.
    m_AdvancedSearch.ShowWindow(SW_HIDE);
    m_SearchWhack.ShowWindow(SW_HIDE);
    // This runs even for the simple mode that group 0 was just built with, since it also sets the
    // item's size, shows the tool bar and stores the checked mode in the document.
    SwitchMode(m_nMode);
    m_wndTaskPanel.Reposition();
}

// Hosts one dialog as the single item of a new group. The dialog must already have its window, and
// its address decides the starting height.
void CWhackSearchView::AddGroup(UINT nId, const std::u16string &caption, CTaskPanelDlg &dialog, BOOL bExpanded) {
    CXTPTaskPanelGroup *group = m_wndTaskPanel.AddGroup(nId, caption.c_str());
    if (!group)
        return;
    // The limit's item needs two rows, the saved searches lay themselves out, and the dates take their
    // dialog's laid-out height.
    const int height = &dialog == &m_SearchOptions ? kOptionsItemHeight
                       : &dialog == &m_SavedSearch ? CSavedSearch::ItemHeight(0, 0)
                       : &dialog == &m_SearchTime  ? m_SearchTime.LaidOutHeight()
                                                   : kEmptyItemHeight;
    if (CXTPTaskPanelGroupItem *item = group->AddControlItem(dialog.GetSafeHwnd()))
        item->SetSize(SIZE{0, height});
    group->SetExpanded(bExpanded);
    // The saved searches are laid out last, when their dialog is in its item and the group has its
    // expanded state.
    if (&dialog == &m_SavedSearch)
        m_SavedSearch.Layout();
}

std::u16string CWhackSearchView::ResultLimitCaption() const {
    const CCorvaneDoc *doc = GetCorvaneDoc();
    // The lowest option bit switches the limit on. With options 3 and a maximum of 500 the caption
    // holds " 500 " between its two parts; with options 2, or without a document, it is the
    // unlimited text.
    if (doc && (doc->m_nSearchOptions & 1))
        return cvtext::Help("Messages/Panes/Search/Time/Options/Limit/Title/Part1 as help/Options: Ignore queries with "
                            "more than") +
               u" " + Number(doc->m_nMaxSearchResult) + u" " +
               cvtext::Help("Messages/Panes/Search/Time/Options/Limit/Title/Part2 as help/results");
    return cvtext::Help(
        "Messages/Panes/Search/Time/Options/Unlimited/Title/Text as Help/Options: Try to show all search results");
}

void CWhackSearchView::CreateToolBars() {
    // The bars belong to the frame around the pane and not to the pane itself. Under another kind
    // of parent none are made, and the slots stay null.
    auto *frame = dynamic_cast<CFrameWnd *>(GetParent());
    if (!frame)
        return;
    for (std::size_t i = 0; i < m_pToolBars.size(); ++i) {
        auto bar = std::make_unique<CXTPToolBar>();
        const std::u16string name = cvplat::Utf8ToUtf16(kToolBarNames[i]);
        // A bar that fails is dropped but its slot is kept empty, so the later bars stay at the
        // index of their mode.
        if (!bar->Create(frame, kModeToolBars[i], name.c_str()) || !cvres::LoadToolBar(*bar, kModeToolBars[i], 24))
            continue;
        QToolBar *qbar = bar->GetToolBar();
        qbar->setAllowedAreas(Qt::AllToolBarAreas);
        qbar->setVisible(false);
        for (const ButtonCaption &caption : kCaptions)
            if (QAction *action = bar->FindButton(caption.id))
                action->setText(
                    QString::fromStdU16String(cvtext::Label((std::string(kToolBarKeys) + caption.key).c_str())));
        // Only the simple bar takes Refresh's caption from the catalogue.
        if (QAction *refresh = bar->FindButton(33393); refresh && static_cast<int>(i) != kModeSimple)
            refresh->setText(QStringLiteral("Refresh"));
        for (UINT id : kCaptionedButtons)
            bar->SetButtonStyle(id, xtpButtonIconAndCaption);
        m_pToolBars[i] = std::move(bar);
    }
}

void CWhackSearchView::ShowModeToolBar() {
    // The bar whose index equals the mode is shown and the others are hidden. Empty slots are
    // passed over, so a failed bar means that its mode has none.
    for (std::size_t i = 0; i < m_pToolBars.size(); ++i)
        if (m_pToolBars[i] && m_pToolBars[i]->GetToolBar())
            m_pToolBars[i]->GetToolBar()->setVisible(static_cast<int>(i) == m_nMode);
}

// Puts the dialog of the mode into group 0, then sizes it by the rules of that mode. It serves the
// first set-up as well as later changes, and a mode out of range changes nothing.
void CWhackSearchView::SwitchMode(int nMode) {
    if (nMode < kModeSimple || nMode > kModeStructured)
        return;
    // The member is set before anything else because ShowModeToolBar and GetGroupDialog(0) both
    // read it.
    m_nMode = nMode;
    CCorvaneDoc *doc = GetCorvaneDoc();
    // The document keeps the mode, and OnInitialUpdate reads it back when a view is set up for
    // that document.
    if (doc)
        doc->m_nSearchMode = nMode;
    ShowModeToolBar();
    CXTPTaskPanelGroup *group = m_wndTaskPanel.FindGroup(0);
    if (!group)
        return;
    const std::u16string caption = nMode == kModeSimple ? u"Search for media with the following tags?"
                                   : nMode == kModeTagButtons
                                       ? cvtext::Label("Messages/Panes/Search/Tap/Title/TAP Search")
                                       : u"Advanced Search";
    group->SetCaption(caption.c_str());
    // The old item must go first: the rest of the class takes item 0 of the group as the dialog on
    // show.
    group->RemoveAllItems();
    CXTPTaskPanelGroupItem *item = group->AddControlItem(GetGroupDialog(0)->GetSafeHwnd());
    group->SetExpanded(TRUE);
    if (!doc || !item)
        return;
    if (nMode == kModeTagButtons) {
        // This part runs on the first switch to the mode only. The context is refreshed first, as
        // the counts and the sections are both built from it. The sections are emptied before the
        // rebuild so that it starts from nothing.
        if (!m_SearchWhack.m_bInitialised) {
            // The call gets the address of the document's pointer and may change it, so the lines
            // below read the pointer again instead of keeping a copy.
            CvDb_RefreshSearchContext(&doc->m_pSearchContext);
            m_SearchWhack.m_bInitialised = TRUE;
            CvDb_ComputeNewButtonLabels(&m_AdvancedSearch.GetTree(), m_SearchWhack.m_nCurrentSection,
                                        doc->m_pSearchContext, doc->m_Languages[LANG_UI].utf8);
            m_AdvancedSearch.ShowCounts();
            for (int pool = 1; pool <= CSearchWhack::kQualifierPool; ++pool)
                m_SearchWhack.ClearSection(pool);
            m_SearchWhack.RebuildFromSearchContext();
        }
        // The tabs and the layout are redone on each switch, not just the first, because the
        // dialog has just been put into a new item.
        m_SearchWhack.RebuildTabs(nullptr, 1);
        m_SearchWhack.ResetLayout();
    } else if (nMode == kModeSimple) {
        RECT client{};
        GetClientRect(&client);
        item->SetSize(SIZE{client.right, kSimpleItemHeight});
        group->GetBodyWidget()->adjustSize();
    } else if (nMode == kModeStructured) {
        const CXTPTaskPanelGroup *options = m_wndTaskPanel.FindGroup(2);
        const CXTPTaskPanelGroup *time = m_wndTaskPanel.FindGroup(3);
        // The structured dialog gets what the two lower groups leave. With a client height of 700
        // and both collapsed it is 700 - 50 - 100 = 550. When nothing is left, the item keeps the
        // size it has.
        const int optionsHeight =
            options && options->IsExpanded() && options->GetAt(0) ? options->GetAt(0)->GetSize().cy : kCollapsedOptions;
        const int timeHeight =
            time && time->IsExpanded() && time->GetAt(0) ? time->GetAt(0)->GetSize().cy : kCollapsedTime;
        RECT client{};
        GetClientRect(&client);
        if (const int height = client.bottom - optionsHeight - timeHeight; height > 0)
            item->SetSize(SIZE{client.right, height});
    }
}

void CWhackSearchView::OnSize(UINT nType, int cx, int cy) {
    CHelpFormView::OnSize(nType, cx, cy);
    // A size message can arrive before OnInitialUpdate has created the panel, or while its groups
    // are still being added, so both states are checked before the heights are worked out.
    if (!m_wndTaskPanel.GetWidget())
        return;
    m_wndTaskPanel.GetWidget()->setGeometry(0, 0, cx, cy);
    const CXTPTaskPanelGroup *options = m_wndTaskPanel.FindGroup(2);
    CXTPTaskPanelGroup *time = m_wndTaskPanel.FindGroup(3);
    if (!options || !time || !options->GetAt(0) || !time->GetAt(0))
        return;
    const auto lowerHeight = [](const CXTPTaskPanelGroup *group) {
        return group->IsExpanded() ? group->GetAt(0)->GetSize().cy : kCollapsedLowerItem;
    };
    // With a height of 640 and both lower groups collapsed, 640 - 120 - 120 leaves 400, and groups
    // 0 and 1 get 200 each. In a pane too low for this the items keep their sizes.
    const int upper = cy - lowerHeight(options) - lowerHeight(time);
    if (upper > 0) {
        // The tag-button dialog is as high as its tabs and sections.
        for (int id : {0, 1})
            if (CXTPTaskPanelGroup *group = m_wndTaskPanel.FindGroup(id);
                group && group->GetAt(0) && !(id == 0 && m_nMode == kModeTagButtons))
                group->GetAt(0)->SetSize(SIZE{cx, upper / 2});
        if (m_nMode == kModeTagButtons)
            m_SearchWhack.ResetLayout();
        // The dates' dialog keeps its laid-out height.
        const int timeHeight = m_SearchTime.LaidOutHeight();
        // If the dialog reports no laid-out height, the item falls back to its present height when
        // expanded, or to the collapsed value of 120.
        time->GetAt(0)->SetSize(SIZE{cx, timeHeight > 0 ? timeHeight : lowerHeight(time)});
    }
    Invalidate();
}

// The buttons' message numbers come from functions of CSearchWhack, so they are compared here,
// ahead of the message map. They reach the tag-button dialog whatever the mode, and its result is
// returned as it is.
LRESULT CWhackSearchView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == CSearchWhack::ButtonPressMessage())
        return m_SearchWhack.OnButtonPress(wParam, lParam);
    if (message == CSearchWhack::ButtonRightPressMessage())
        return m_SearchWhack.OnButtonRightPress(wParam, lParam);
    if (message == CSearchWhack::SectionPressMessage())
        return m_SearchWhack.OnSectionPress(wParam, lParam);
    if (message == CSearchWhack::SectionRightPressMessage())
        return m_SearchWhack.OnSectionRightPress(wParam, lParam);
    return CHelpFormView::WindowProc(message, wParam, lParam);
}

// The section buttons are listed for the simple mode too, although their dialog is not on show
// then. The structured mode gets an empty list.
std::vector<CExpButton *> CWhackSearchView::GetButtonList(int nMode) const {
    std::vector<CExpButton *> buttons;
    if (nMode == kModeSimple || nMode == kModeTagButtons)
        for (CSearchButton *button : m_SearchWhack.GetSectionButtons())
            buttons.push_back(button);
    return buttons;
}

void CWhackSearchView::ResetSavedSearchButtons() {
    m_SavedSearch.ResetButtons();
}

void CWhackSearchView::OnRefresh() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    // The order matters: the context is refreshed, then searched, then shown. Both calls take the
    // address of the pointer, so the strip is given the value read after them.
    CvDb_RefreshSearchContext(&doc->m_pSearchContext);
    CvDbE_DoSearch(&doc->m_pSearchContext);
    doc->ShowFilesInThumbStrip(doc->m_pSearchContext, 0, 3, nullptr);
}

// Takes the keywords out of the search and returns how many were in it, each counted once. It
// returns 0 without a document or a search context. The text field is cleared only on request, so
// a caller can keep what was typed.
int CWhackSearchView::ResetSearch(int bClearText) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return 0;
    if (bClearText)
        m_SearchMain.SetSearchText(u"");
    if (doc->m_pFolderView) {
        doc->m_pFolderView->ClearSelection(TRUE);
        doc->m_pFolderView->ResetTreeSelection();
    }
    doc->RefreshViews();
    m_AdvancedSearch.ClearBold(nullptr);

    SearchContext *context = doc->m_pSearchContext;
    if (!context || !context->status)
        return 0;
    int count = 0;
    // Counting starts at 1, so entry 0 of the status array is never touched.
    for (uint32_t k = 1; k < context->keyword_count; ++k) {
        bool counted = false;
        // Each removal takes the keyword out of one section; a keyword left unchanged ends the loop.
        for (uint32_t previous = 0; (context->status[k] & 0x20F) && context->status[k] != previous;) {
            const uint32_t status = previous = context->status[k];
            if (!counted) {
                ++count;
                counted = true;
            }
            // The section numbers are those of ChooseSection: 1 for All, 2 for Any, 3 for Not. One
            // section is handled in each pass, in the order All, Not, Any.
            const int section = (status & CV_SS_ALL) ? 1 : (status & CV_SS_NOT) ? 3 : (status & CV_SS_ANY) ? 2 : 0;
            const int qualified = (status & CV_SS_QUALIFIED) ? 1 : 0;
            if (section) {
                // With bit 0x80 set, the handle is an odd number made from the index, so keyword 5
                // becomes 11. Otherwise it is the pointer that CvDbu_GetTS gives for the keyword.
                const LPARAM handle =
                    (status & 0x80) ? static_cast<LPARAM>(k) * 2 + 1 : reinterpret_cast<LPARAM>(CvDbu_GetTS(k));
                m_SearchWhack.AddSearchButton(handle, nullptr, section, qualified, 0, 0, 0, 0, 0, nullptr);
                // The pointer is read again because adding a button can change the document's
                // context, and the loop condition looks at the status through it.
                context = doc->m_pSearchContext;
                continue;
            }
            // A keyword that is in none of the three sections has no button to go through, so its
            // bits and its group number are cleared directly. The qualified groups are kept in an
            // array of their own.
            if (status & CV_SS_NONE) {
                context->status[k] &= ~(CV_SS_ANY | CV_SS_NONE | (qualified ? CV_SS_QUALIFIED : 0u));
                uint8_t *groups = qualified ? context->any_qualified_group : context->any_group;
                if (groups)
                    groups[k] = 0;
            }
            // Leaves the inner loop only; the next keyword follows.
            break;
        }
    }
    return count;
}

void CWhackSearchView::OnUpdateModes(CCmdUI *pCmdUI) {
    // One handler serves all three mode buttons, so the button's ID is turned into the mode it
    // stands for and checked against the current one.
    const int mode = pCmdUI->m_nID == 1363 ? kModeSimple : pCmdUI->m_nID == 1166 ? kModeTagButtons : kModeStructured;
    pCmdUI->SetCheck(m_nMode == mode ? 1 : 0);
}

void CWhackSearchView::OnNextTab() {
    // Tabs belong to the tag-button dialog, so this command and the two after it do nothing in the
    // other modes.
    if (m_nMode == kModeTagButtons)
        m_SearchWhack.OnNextTab();
}

void CWhackSearchView::OnPreviousTab() {
    if (m_nMode == kModeTagButtons)
        m_SearchWhack.OnPreviousTab();
}

void CWhackSearchView::OnHomeTab() {
    if (m_nMode == kModeTagButtons)
        m_SearchWhack.OnHome();
}

// New goes to the dialog that is on show, so each mode clears its search in its own way.
void CWhackSearchView::OnNewSearch() {
    if (m_nMode == kModeTagButtons)
        m_SearchWhack.OnNewSearch();
    else if (m_nMode == kModeStructured)
        m_AdvancedSearch.OnNewSearch();
    else
        m_SearchMain.OnNewSearch();
}

// Section 1 is All, 2 is Any, and another number counts as Not. In the simple mode, which has no
// sections, the call has no effect.
void CWhackSearchView::ChooseSection(int nSection) {
    if (m_nMode == kModeTagButtons) {
        if (nSection == 1)
            m_SearchWhack.OnAll();
        else if (nSection == 2)
            m_SearchWhack.OnAny();
        else
            m_SearchWhack.OnNot();
    } else if (m_nMode == kModeStructured) {
        m_AdvancedSearch.SetSection(nSection);
    }
}

void CWhackSearchView::OnUpdateSections(CCmdUI *pCmdUI) {
    const int section = pCmdUI->m_nID == 1299 ? 1 : pCmdUI->m_nID == 1308 ? 2 : 3;
    // The section buttons are greyed and unchecked in the simple mode, in line with ChooseSection,
    // which ignores them there.
    pCmdUI->Enable(m_nMode != kModeSimple);
    pCmdUI->SetCheck(m_nMode != kModeSimple && m_SearchWhack.m_nCurrentSection == section ? 1 : 0);
}

void CWhackSearchView::OnQualify() {
    if (m_nMode == kModeTagButtons)
        m_SearchWhack.OnQualify();
    else if (m_nMode == kModeStructured)
        m_AdvancedSearch.OnQualify();
}

void CWhackSearchView::OnUpdateQualify(CCmdUI *pCmdUI) {
    pCmdUI->Enable(m_nMode != kModeSimple);
    // Each of the two dialogs keeps its own qualify state, so the check mark can change when the
    // mode does.
    const int on = m_nMode == kModeTagButtons   ? m_SearchWhack.m_bQualifyMode
                   : m_nMode == kModeStructured ? m_AdvancedSearch.GetQualify()
                                                : 0;
    pCmdUI->SetCheck(on ? 1 : 0);
}

// Find, Find Next and Show work on the structured dialog. In the other modes the commands are
// accepted but do nothing.
void CWhackSearchView::OnFind() {
    if (m_nMode == kModeStructured)
        m_AdvancedSearch.OnFind();
}

void CWhackSearchView::OnFindNext() {
    if (m_nMode == kModeStructured)
        m_AdvancedSearch.OnFindNext();
}

void CWhackSearchView::OnShowSelected() {
    if (m_nMode == kModeStructured)
        m_AdvancedSearch.OnShowSelected();
}
