// The Tag Properties pane: its task panel of six pages, which node it shows, the question about edits not
// applied, and the loads of the pages when the node changes or a group opens or closes.
#include "tagtrees/tag_prop_view.h"

#include "controls/confirm_changes_dlg.h"
#include "controls/control_site.h"
#include "cvstore/string_properties.h"
#include "document/catalogue_text.h"
#include "shell/child_frm.h"
#include "shell/main_frame.h"
#include "tagtrees/tag_prop_internal.h"
#include "tagtrees/tap_tabs.h"

#include <QScrollArea>

namespace {

// The paint theme of the panel: the plain Explorer look.
constexpr int kPanelTheme = 6;

// One group of the panel: its id, caption key, and the item heights below and from the wide layout.
struct GroupRow {
    int id;
    const char *caption;
    bool expanded;
    int narrowHeight;
    int wideHeight;
};

// The order here is the order in which groups are added, and OnInitialUpdate pairs each row with
// its dialog template by index, so a row moved here must move there too. The ids are keys and not
// positions: the third row has id 7.
constexpr GroupRow kGroups[] = {
    {CTagPropView::kGroupGeneral, "Messages/Panes/Tag Properties/Captions/Headings/General:", true, 190, 120},
    {CTagPropView::kGroupHelp, "Messages/Panes/Tag Properties/Captions/Headings/Help:", false, 600, 510},
    {CTagPropView::kGroupTranslation, "Messages/Panes/Tag Properties/Captions/Headings/Translation Help:", false, 600,
     510},
    {CTagPropView::kGroupData, "Messages/Panes/Tag Properties/Captions/Headings/Data Storage:", false, 260, 165},
    {CTagPropView::kGroupStats, "Messages/Panes/Tag Properties/Captions/Headings/Statistics:", false, 84, 50},
    {CTagPropView::kGroupVocab, "Messages/Panes/Tag Properties/Captions/Headings/Tag Vocabulary:", false, 320, 156},
};

} // namespace

BEGIN_MESSAGE_MAP(CTagPropView, CHelpFormView)
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_MOUSEMOVE()
ON_WM_SETFOCUS()
ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
ON_MESSAGE(XTPWM_TASKPANEL_NOTIFY, OnTaskPanelNotify)
END_MESSAGE_MAP()

CTagPropView::~CTagPropView() {
    // The panel's owner goes first: closing groups as the pages go must reach no one.
    m_wndTaskPanel.SetOwner(nullptr);
    LeaveRegistry();
}

LRESULT CTagPropView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return message == PaneIdMessage() ? kPaneId : CHelpFormView::WindowProc(message, wParam, lParam);
}

LRESULT CTagPropView::OnInitialUpdateMessage(WPARAM, LPARAM) {
    OnInitialUpdate();
    return 0;
}

CTaskPanelDlg *CTagPropView::PageOfGroup(int nGroupId) {
    switch (nGroupId) {
    case kGroupGeneral:
        return &m_pageMain;
    case kGroupHelp:
        return &m_pageHelp;
    case kGroupTranslation:
        return &m_pageTranslation;
    case kGroupData:
        return &m_pageData;
    case kGroupStats:
        return &m_pageStats;
    case kGroupVocab:
        return &m_pageVocabulary;
    default:
        return nullptr;
    }
}

void CTagPropView::OnInitialUpdate() {
    // The pages and groups may be built just once, whether the call comes directly or through
    // WM_INITIALUPDATE. The flag is set before the base call, so a nested call returns here as
    // well.
    if (m_bInitialized)
        return;
    m_nCurrentNode = 0;
    m_bInitialized = 1;
    CHelpFormView::OnInitialUpdate();
    CCorvaneDoc *doc = GetCorvaneDoc();
    EnableToolTips(TRUE);

    m_wndTaskPanel.Create(GetWidget());
    m_wndTaskPanel.SetTheme(kPanelTheme);
    RECT client{};
    GetClientRect(&client);
    m_wndTaskPanel.GetWidget()->setGeometry(0, 0, client.right, client.bottom);

    m_pageMain.m_pDoc = m_pageHelp.m_pDoc = m_pageTranslation.m_pDoc = m_pageData.m_pDoc = m_pageStats.m_pDoc = doc;
    m_pageVocabulary.m_pDoc = doc;
    // Read with the same index as kGroups. The help template stands twice because the help and
    // translation pages are two objects of one class.
    const UINT templates[] = {CTagPropMain::IDD, CTagPropHelp::IDD,  CTagPropHelp::IDD,
                              CTagPropData::IDD, CTagPropStats::IDD, CTagPropVocabulary::IDD};
    for (std::size_t i = 0; i < std::size(kGroups); ++i) {
        const GroupRow &row = kGroups[i];
        CXTPTaskPanelGroup *group =
            m_wndTaskPanel.AddGroup(static_cast<UINT>(row.id), cvtext::Label(row.caption).c_str());
        CTaskPanelDlg *page = PageOfGroup(row.id);
        if (!group || !page)
            continue;
        // Set before Create, so the page already knows its panel while its window is being made.
        page->m_pTaskPanel = &m_wndTaskPanel;
        page->Create(templates[i], this);
        CXTPTaskPanelGroupItem *item = group->AddControlItem(page->GetSafeHwnd());
        // A page derived from CTagPropPage also keeps its item and group. LayoutPanel takes a set
        // m_pItem as the sign that a page is in place.
        if (auto *property = dynamic_cast<CTagPropPage *>(page)) {
            property->m_pItem = item;
            property->m_pGroup = group;
        }
        group->SetExpanded(row.expanded ? TRUE : FALSE);
    }
    m_wndTaskPanel.Reposition();
    // The view becomes the owner after the groups are filled and set open or closed, so it is not
    // the named receiver of notices while pages are still being created.
    m_wndTaskPanel.SetOwner(this);
    // Size messages that came before the items existed were dropped by LayoutPanel, so the first
    // real layout is done here.
    LayoutPanel(client.right, client.bottom);

    // Starts with the node of the first tab, if it has a record. Mode 0 loads it at once in an
    // open pane and just remembers it in a closed one.
    if (doc && doc->m_TapTabs.TabCount() > 0) {
        LPARAM node = 0;
        GetTabNode(doc, 0, nullptr, nullptr, &node);
        if (CTagPropPage::RecordOf(node))
            ShowNodeProperties(node, 0, 0);
    }
}

bool CTagPropView::IsPaneOpen() const {
    CCorvaneDoc *doc = GetCorvaneDoc();
    auto *frame = doc ? dynamic_cast<CMainFrame *>(doc->m_pMainFrame) : nullptr;
    if (!frame)
        return GetSafeHwnd() != nullptr;
    // A pane the manager does not know counts as closed.
    const CXTPDockingPane *pane = frame->GetPaneManager().FindPane(kPaneId);
    return pane && !pane->IsClosed();
}

bool CTagPropView::ResolveUnsavedEdits() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    perTreenode *current = CTagPropPage::RecordOf(m_nCurrentNode);
    // With no document, no edits or no record for the current node there is nothing to ask, and
    // the caller may go on.
    if (!doc || !doc->m_bTagPropertiesEdited || !current)
        return true;
    const std::u16string name =
        cvtagprop::Take(CvDbE_GetFriendlyName(current->keyword, doc->m_Languages[LANG_UI].utf8, 0, "tpvq", nullptr, 0));
    CConfirmChangesDlg ask(doc->m_pMainFrame ? static_cast<CWnd *>(doc->m_pMainFrame) : this);
    ask.m_bHideCheckBox = TRUE;
    ask.m_bShowIgnoreAll = TRUE;
    ask.m_strTitle = cvtext::Label("Messages/Confirmations/Tag Properties Edited/Title/Unsaved Tag Changes");
    ask.m_strQuestion =
        cvtext::Help("Messages/Confirmations/Tag Properties Edited/Question1/You have made changes to the tag ") +
        u" \"" + name + u"\" " +
        cvtext::Help("Messages/Confirmations/Tag Properties Edited/Question2/ that have not been saved.");
    ask.m_strYes = cvtext::Label("Messages/Confirmations/Tag Properties Edited/Button Captions/Save Changes");
    ask.m_strNo = cvtext::Label("Messages/Confirmations/Tag Properties Edited/Button Captions/Cancel");
    ask.m_strIgnoreAll = cvtext::Label("Messages/Confirmations/Tag Properties Edited/Button Captions/Ignore Changes");
    const INT_PTR answer = ask.DoModal();
    if (answer == IDOK) {
        // The edits are applied while m_nCurrentNode still names the edited node;
        // ShowNodeProperties changes it and reloads the pages after this returns. The statistics
        // page has read-only edits and so takes no part.
        m_pageMain.OnApply();
        m_pageHelp.OnApply();
        m_pageTranslation.OnApply();
        m_pageData.OnApply();
        m_pageVocabulary.OnApplyPrefix();
        return true;
    }
    // Ignoring lets the caller go on with nothing applied. Any other answer, such as Cancel, gives
    // false and keeps the node.
    return answer == IDIGNORE;
}

void CTagPropView::ShowNodeProperties(LPARAM node, int nShowMode, int bForce, int) {
    if (!bForce && node == m_nCurrentNode)
        return;
    // Asked before anything changes, so a refusal leaves the current node and the pages untouched.
    // A forced call for the same node asks as well.
    if (!ResolveUnsavedEdits())
        return;
    if (IsPaneOpen()) {
        // In mode 2 the pages are loaded from m_nCurrentNode, not from the node passed in.
        if (nShowMode != 2)
            m_nCurrentNode = node;
        LoadPages();
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        return;
    }
    // An open pane also takes a node without a record, 0 for instance, and reloads its pages for
    // it. A closed pane drops such a call and keeps the node it remembered.
    if (!CTagPropPage::RecordOf(node))
        return;
    // The pages are not touched here, so they can hold an earlier node than m_nCurrentNode until
    // the next load.
    if (nShowMode == 0) {
        m_nCurrentNode = node;
        return;
    }
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->ShowPane(kPaneId, FALSE);
    if (nShowMode != 2)
        m_nCurrentNode = node;
    LoadPages();
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

// Every page gets its node through here, both from LoadPages and from a group's notice. The last
// argument of LoadNode is what differs between the help page (0) and the translation page (1). The
// statistics load is forced, so opening that group again refreshes the counts of a node already
// shown.
void CTagPropView::LoadPage(int nGroupId) {
    perTreenode *record = CTagPropPage::RecordOf(m_nCurrentNode);
    switch (nGroupId) {
    case kGroupGeneral:
        m_pageMain.Load(m_nCurrentNode, 1);
        break;
    case kGroupHelp:
        m_pageHelp.LoadNode(m_nCurrentNode, 1, 0);
        break;
    case kGroupTranslation:
        m_pageTranslation.LoadNode(m_nCurrentNode, 1, 1);
        break;
    case kGroupData:
        m_pageData.LoadNode(m_nCurrentNode, 1);
        break;
    case kGroupStats:
        m_pageStats.LoadNode(m_nCurrentNode, 1);
        break;
    case kGroupVocab:
        m_pageVocabulary.ShowNode(record, 1);
        break;
    default:
        break;
    }
}

void CTagPropView::LoadPages() {
    if (!m_bInitialized)
        return;
    // The statistics page ignores its load while its group is closed; the notice sent when the
    // group opens makes up for it through OnGroupExpanded.
    for (int id : {kGroupGeneral, kGroupHelp, kGroupTranslation, kGroupData, kGroupStats, kGroupVocab})
        LoadPage(id);
}

LRESULT CTagPropView::OnTaskPanelNotify(WPARAM wParam, LPARAM lParam) {
    // lParam is read as a group pointer for this notice alone; other notices are ignored.
    if (wParam == XTP_TPN_GROUPEXPANDED)
        OnGroupExpanded(reinterpret_cast<CXTPTaskPanelGroup *>(lParam));
    return 0;
}

void CTagPropView::OnGroupExpanded(CXTPTaskPanelGroup *pGroup) {
    // The group's id is the one AddGroup was given from kGroups, so it can be used directly as the
    // page key.
    if (pGroup)
        LoadPage(static_cast<int>(pGroup->GetID()));
}

void CTagPropView::OnSize(UINT nType, int cx, int cy) {
    CHelpFormView::OnSize(nType, cx, cy);
    LayoutPanel(cx, cy);
}

void CTagPropView::LayoutPanel(int cx, int cy) {
    // Size messages can arrive before OnInitialUpdate has made the panel and its items, and a
    // window can be sized to nothing; neither may set item sizes.
    if (cx <= 0 || cy <= 0 || !m_wndTaskPanel.GetWidget() || !m_pageMain.m_pItem || !m_pageHelp.m_pItem ||
        !m_pageTranslation.m_pItem || !m_pageData.m_pItem || !m_pageStats.m_pItem)
        return;
    m_wndTaskPanel.GetWidget()->setGeometry(0, 0, cx, cy);
    // At a width of 449 the data item is 165 high, at 448 it is 260. The statistics page chooses
    // its columns by its own width, from 386 on: its two rows end at 49, inside the wide height of
    // 50, and its three rows at 75, inside 84. A change to either limit or to these heights must
    // keep that fit.
    const bool wide = cx >= kWideLayout;
    for (const GroupRow &row : kGroups) {
        CXTPTaskPanelGroup *group = m_wndTaskPanel.FindGroup(row.id);
        if (CXTPTaskPanelGroupItem *item = group ? group->GetAt(0) : nullptr)
            item->SetSize(SIZE{cx, wide ? row.wideHeight : row.narrowHeight});
    }
    m_wndTaskPanel.GetWidget()->update();
}

BOOL CTagPropView::OnEraseBkgnd(void *) {
    // Reports the background as erased, so the system does not paint it before the panel draws
    // over it, which would flicker.
    return TRUE;
}

void CTagPropView::OnMouseMove(UINT, POINT) {
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->m_nPaneUnderMouse = kPaneId;
    Default();
}

void CTagPropView::OnSetFocus(CWnd *pOldWnd) {
    // Focus goes on to the General page, provided its window exists already.
    if (m_pageMain.GetSafeHwnd())
        m_pageMain.SetFocus();
    CHelpFormView::OnSetFocus(pOldWnd);
}
