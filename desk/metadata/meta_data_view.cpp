// The Embedded Tags Chart pane: its message map, the grouped item window over the pane, and the chart
// rebuilt from the focus slot's metadata tree: general information from the shown chart list, the file's
// tags from the TAP's tag list, the subregions' tags. Also the marking of a deleted tree item with its lone
// ancestors, which the tree pane's value editing shares.
#include "metadata/meta_data_view.h"

#include "cvmarkup/kwlist.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/node_record.h"
#include "cvstore/param_model.h"
#include "cvstore/whack_state.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/picture_view.h"
#include "res/chart_commands.h"
#include "res/resources.h"
#include "shell/child_frm.h"
#include "tagtrees/tag_tree_ctrl.h"
#include "tagtrees/tap_layout.h"

#include <cstdio>
#include <string>

using namespace cvchart;

namespace {

// Joined by Heading with a heading's own name, so "Photo Tags" is looked up as
// "Messages/Panes/Metadata_Chart/Headings/Photo Tags".
constexpr char kHeadingPrefix[] = "Messages/Panes/Metadata_Chart/Headings/";
constexpr int kOneColumnBelowWidth = 450;
constexpr int kOneColumnAboveHeight = 400;
// The first child's data that hides an entry of the general group.
constexpr DWORD_PTR kHiddenEntry = static_cast<DWORD_PTR>(-2);

// The tree keeps an item's state in its icon, so the colour tests below read the normal image and
// translate it. The selected image is fetched because the call returns both, and is ignored.
int StateOf(CTreeCtrl &tree, HTREEITEM item) {
    int image = 0, selected = 0;
    tree.GetItemImage(item, image, selected);
    return TreeStateOfImage(image);
}

// Black and green count as present. RefreshGeneral also accepts blue for the values of
// alternatives, so it tests the state itself instead of calling this.
bool IsPresent(CTreeCtrl &tree, HTREEITEM item) {
    const int state = StateOf(tree, item);
    return state == kStateBlack || state == kStateGreen;
}

// Looks at direct children and not at deeper descendants; an item without children gives false.
bool HasPresentChild(CTreeCtrl &tree, HTREEITEM item) {
    for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child))
        if (IsPresent(tree, child))
            return true;
    return false;
}

// Item data is either a small number or a pointer with a tag in its low three bits. Values up to
// 4095 are refused first, so a small number whose low bits happen to equal the tag is not taken
// for a region.
bool IsRegionData(DWORD_PTR data) {
    return data > 4095 && (data & 7) == kRegionItemTag;
}

std::u16string Heading(const char *heading) {
    return cvtext::Label((std::string(kHeadingPrefix) + heading).c_str());
}

// Heading names for the three groups in group order. A null name leaves that group's caption as it
// is.
struct Headings {
    const char *general, *tags, *details;
};

} // namespace

BEGIN_MESSAGE_MAP(CMetaDataView, CHelpFormView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_SETFOCUS()
ON_WM_MOUSEWHEEL()
ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
ON_COMMAND(ID_DELETE_TAG, OnDeleteTag)
ON_COMMAND(ID_DELETE_ALL_TAGS, OnDeleteAllTags)
ON_COMMAND(ID_MODIFY_VALUE, OnModifyValue)
ON_COMMAND(ID_TAG_PROPERTIES, OnTagProperties)
ON_COMMAND(ID_VIEW_TAG_PROPERTIES, OnViewTagProperties)
ON_COMMAND(ID_SHOW_IMAGES_CONTAINING, OnShowImagesContaining)
ON_COMMAND(ID_GO_TO_TAB, OnGoToTab)
ON_COMMAND(ID_MOVE_UP, OnMoveUp)
ON_COMMAND(ID_MOVE_DOWN, OnMoveDown)
ON_COMMAND(ID_REMOVE_FROM_LIST, OnRemoveFromList)
ON_COMMAND(ID_FIND_IN_TREES, OnFindInTrees)
END_MESSAGE_MAP()

int CMetaDataView::OnCreate(void *lpCreateStruct) {
    // The base creates its part first. Returning -1 from WM_CREATE makes Windows destroy the
    // window, so a view without its two child windows does not survive creation.
    if (CHelpFormView::OnCreate(lpCreateStruct) == -1)
        return -1;
    // The key redirector lies under the item window, which covers the whole view.
    RECT client{};
    GetClientRect(&client);
    if (!m_wndRedirector.Create(u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 1, 1}, this, kRedirectorId) ||
        !m_wndDirectUI.Create(u"WndDirectUI", nullptr, WS_CHILD | WS_VISIBLE, client, this, kItemWindowId))
        return -1;
    return 0;
}

// Lets the first update arrive as a message too; the flag in OnInitialUpdate makes a second
// arrival harmless.
LRESULT CMetaDataView::OnInitialUpdateMessage(WPARAM, LPARAM) {
    OnInitialUpdate();
    return 0;
}

void CMetaDataView::OnInitialUpdate() {
    if (m_bInitialised)
        return;
    // Set before the base call, so a nested or repeated call returns at once and the groups are
    // not built twice.
    m_bInitialised = 1;
    CHelpFormView::OnInitialUpdate();
    CCorvaneDoc *doc = GetCorvaneDoc();
    m_wndDirectUI.m_pDocument = doc;
    m_wndRedirector.m_pDocument = doc;
    EnableToolTips(TRUE);
    // Groups are addressed by position, so they must be added in the order general, tags, regions
    // to match the group constants. Starting from an empty window keeps those positions right.
    m_wndDirectUI.RemoveAllGroups();
    m_wndDirectUI.SetStyle(4);
    m_wndDirectUI.SetColumnCount(2);
    m_wndDirectUI.AddGroup(Heading("General Photo Information").c_str());
    m_wndDirectUI.AddGroup(Heading("Photo Tags").c_str());
    m_wndDirectUI.AddGroup(Heading("Region Tags").c_str());
    m_wndDirectUI.LoadImages(IDB_CHART_ITEMS, static_cast<int>(IDB_CHART_ITEMS), 0, RGB(255, 0, 255), 16);
    RECT client{};
    GetClientRect(&client);
    // Applies the size rules at once; the two columns set above become one where the pane is
    // narrow or tall.
    OnSize(0, client.right, client.bottom);
}

void CMetaDataView::OnSize(UINT nType, int cx, int cy) {
    CHelpFormView::OnSize(nType, cx, cy);
    // A size message can arrive while the base is still being created, before the item window
    // exists.
    if (!m_wndDirectUI.GetSafeHwnd())
        return;
    // Two columns need a width of at least 450 and a height of at most 400. A pane of 600 x 300
    // gets two, 600 x 500 gets one because of its height, and 449 x 300 gets one because of its
    // width.
    m_wndDirectUI.SetColumnCount(cx < kOneColumnBelowWidth || cy > kOneColumnAboveHeight ? 1 : 2);
    m_wndDirectUI.MoveWindow(0, 0, cx, cy);
    m_wndDirectUI.Invalidate(TRUE);
    Invalidate(TRUE);
}

void CMetaDataView::OnSetFocus(CWnd *pOldWnd) {
    if (m_wndDirectUI.GetSafeHwnd())
        m_wndDirectUI.SetFocus();
    // The base asks for the pane's balloon tip (kind 131) and makes the pane the frame's active view.
    CHelpFormView::OnSetFocus(pOldWnd);
}

// The document gets the typed character first; the base sees it only when the document did not
// take it.
void CMetaDataView::OnPaneChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
    if (CCorvaneDoc *doc = GetCorvaneDoc(); doc && doc->RouteTypedChar(nChar, nRepCnt, nFlags))
        return;
    CHelpFormView::OnPaneChar(nChar, nRepCnt, nFlags);
}

BOOL CMetaDataView::OnMouseWheel(UINT nFlags, short zDelta, POINT pt) {
    if (!m_wndDirectUI.GetSafeHwnd())
        return FALSE;
    // The item window covers the view and does the scrolling, so the message is rebuilt for it and
    // its answer returned. The delta travels as 16 bits in the high word: -120 is sent as 0xFF88,
    // which reads back as -120 when taken as a signed short.
    return static_cast<BOOL>(m_wndDirectUI.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(nFlags, static_cast<WORD>(zDelta)),
                                                       MAKELPARAM(pt.x, pt.y)));
}

// ---- the focus file ----

CMetadataTreeCtrl *CMetaDataView::FocusTree() const {
    // Null while the document, the tree pane or the picture view is missing, so callers must test
    // the result.
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !doc->m_pMetadataTreeView || !doc->m_pPictureView)
        return nullptr;
    // The pane's slot trees start at kFirstSlotTree, so the focus slot number is an offset from
    // there and not a tree index by itself.
    return doc->m_pMetadataTreeView->GetTree(doc->m_pPictureView->m_focusSlot + CMetadataTreeView::kFirstSlotTree);
}

// An empty string stands for no focus file; the tag and region groups then stay empty.
std::u16string CMetaDataView::FocusFile() const {
    CCorvaneDoc *doc = GetCorvaneDoc();
    return doc && doc->m_pPictureView ? doc->m_pPictureView->FocusSlotState().path : std::u16string();
}

// ---- the chart ----

void CMetaDataView::EmptyGroup(int group) {
    if (CDirectUIGroup *g = m_wndDirectUI.GetGroup(group))
        g->RemoveAllItems();
    // The rows are gone, so an old scroll position would point past the new content.
    m_wndDirectUI.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), 0);
}

void CMetaDataView::ClearChart() {
    // The groups themselves stay, with their captions. The region group may be absent, since
    // RefreshRegionTags removes it for a file without regions, hence the test for each group.
    for (int group = kGeneralGroup; group <= kRegionGroup; ++group)
        if (CDirectUIGroup *g = m_wndDirectUI.GetGroup(group))
            g->RemoveAllItems();
    if (!m_wndDirectUI.GetSafeHwnd())
        return;
    m_wndDirectUI.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), 0);
    m_wndDirectUI.Invalidate(TRUE);
}

void CMetaDataView::SetHeadingsForFileType(int type) {
    static const Headings kByType[] = {
        {"General Photo Information", "Photo Tags", "Region Tags"},
        {"General Music Information", "Music Tags", "Detail Tags"},
        {"General Video Information", "Video Tags", "Detail Tags"},
        {"General Vocabulary Information", "Vocabulary Tags", nullptr},
    };
    // Types other than 1, 2, 4 and 5 have no headings and leave the captions alone. For type 5 the
    // first two captions change and the third is skipped, its name being null.
    const Headings *headings = type == 1   ? &kByType[0]
                               : type == 2 ? &kByType[1]
                               : type == 4 ? &kByType[2]
                               : type == 5 ? &kByType[3]
                                           : nullptr;
    if (!headings)
        return;
    const char *const texts[] = {headings->general, headings->tags, headings->details};
    for (int group = kGeneralGroup; group <= kRegionGroup; ++group)
        if (texts[group] && m_wndDirectUI.GetGroup(group))
            m_wndDirectUI.SetGroupCaption(group, Heading(texts[group]).c_str());
}

void CMetaDataView::RefreshChart() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    // Without a focus file the chart keeps what it shows; emptying it is ClearChart's job.
    if (!GetSafeHwnd() || !m_wndDirectUI.GetSafeHwnd() || !doc || !doc->m_pPictureView ||
        doc->m_pPictureView->m_focusIndex < 0)
        return;
    CMetadataTreeCtrl *tree = FocusTree();
    if (!tree)
        return;
    m_wndDirectUI.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), 0);
    RefreshGeneral(*tree);
    // While a subregion is selected, the file's tag rows are left as they are and the region group
    // is narrowed to that subregion.
    if (tree->m_selectedRegion < 0)
        RefreshTags(*tree);
    RefreshRegionTags();
    m_wndDirectUI.Invalidate(TRUE);
}

// Finds the focus tree itself, so it can run apart from RefreshChart when just the regions have
// changed.
void CMetaDataView::RefreshRegionTags() {
    CMetadataTreeCtrl *tree = FocusTree();
    if (!tree || !m_wndDirectUI.GetSafeHwnd())
        return;
    // The group is removed and not merely emptied, so that no bare heading remains. It is added
    // again below once there are regions, landing last, which is the position kRegionGroup expects
    // while the other two groups exist.
    if (tree->m_regionList.count <= 0) {
        if (m_wndDirectUI.GetGroup(kRegionGroup))
            m_wndDirectUI.RemoveGroup(kRegionGroup);
        return;
    }
    if (!m_wndDirectUI.GetGroup(kRegionGroup))
        m_wndDirectUI.AddGroup(Heading("Region Tags").c_str());
    RefreshRegions(*tree);
    m_wndDirectUI.Invalidate(TRUE);
}

// Returns the text to display, with values if the display flag asks for them. The path without
// values goes to `plain` either way, so a row can keep it whatever is displayed.
std::u16string CMetaDataView::RowText(CMetadataTreeCtrl &tree, HTREEITEM item, std::u16string *plain) const {
    std::u16string path;
    tree.GetItemPathTextPlain(item, path);
    if (plain)
        *plain = path;
    if (!(m_nDisplayFlags & kPathWithValues))
        return path;
    std::u16string withValues;
    tree.GetItemPathText(item, withValues);
    return withValues;
}

void CMetaDataView::RefreshGeneral(CMetadataTreeCtrl &tree) {
    EmptyGroup(kGeneralGroup);
    CCorvaneDoc *doc = GetCorvaneDoc();
    const int kind = doc->m_pPictureView->GetFocusFileType();
    // A kind that is not vocabulary, music or video falls back to the photo list. The choice is
    // kept in a member and indexes the document's chart lists below.
    m_nCurrentList = kind == CPictureView::kSearchInfoKind ? kVocabularyList
                     : kind == CPictureView::kMusicKind    ? kMusicList
                     : kind == CPictureView::kVideoKind    ? kVideoList
                                                           : kPhotoList;
    // These rows come from the file's URI and do not need a chart list, so they are added before
    // the checks that may end the method.
    if (kind == CPictureView::kSearchInfoKind)
        AddVocabularyRows(tree);
    const CV_KWLIST_STRUCT_T *outer = doc->m_pChartLists;
    if (!outer || m_nCurrentList >= outer->count)
        return;
    // The outer list's keys are pointers to inner lists, stored as integers; an inner list's keys
    // are node numbers. A null inner list ends the loop before its first pass.
    const auto *list = reinterpret_cast<const CV_KWLIST_STRUCT_T *>(outer->keys[m_nCurrentList]);
    const std::size_t slot = static_cast<std::size_t>(tree.m_treeSlot);
    for (int i = 0; list && i < list->count; ++i) {
        // The list may name a node that is not itself shown, so the row is found through its
        // visible equivalent. That node records one tree item per tree slot, and the slot is
        // checked against the array's size; a negative slot becomes a huge unsigned number and
        // fails the same check.
        perTreenode *entry = CvDbu_GetTS(static_cast<std::uint32_t>(list->keys[i]));
        perTreenode *shown =
            TreeNodeOf(reinterpret_cast<DWORD_PTR>(entry)) ? CvDbE_GetVisibleEquivalentTS(entry) : nullptr;
        HTREEITEM item = shown && slot < CV_TREE_SLOTS ? shown->tree_items[slot] : nullptr;
        // The recorded handle may not belong to the tree's present content, so the tree is asked
        // before the handle is used.
        if (!item || !tree.IsItem(item))
            continue;
        // An entry without children has nothing to report and gets no row.
        HTREEITEM first = tree.GetChildItem(item);
        if (!first)
            continue;
        const DWORD_PTR firstData = tree.GetItemData(first);
        if (firstData == kHiddenEntry)
            continue;
        const std::u16string text = tree.GetItemText(item);
        // The first child's data decides the form of the row. Zero, a node or a region means the
        // item's own text is shown; another value marks a list of alternatives whose values lie
        // one level deeper.
        if (firstData != 0 && !TreeNodeOf(firstData) && !IsRegionData(firstData)) {
            // Alternatives: the name, then the present value of each alternative, quoted together.
            const std::size_t equals = text.size() > 1 ? text.find(u'=', 1) : std::u16string::npos;
            // Cuts the text before its first equals sign, searching from the second character so
            // that the name is not empty. With values x and y present, Name="x" becomes Name, then
            // Name="x, and finally Name="x, y".
            std::u16string row = text.substr(0, equals);
            bool any = false;
            for (HTREEITEM child = first; child; child = tree.GetNextSiblingItem(child)) {
                for (HTREEITEM value = tree.GetChildItem(child); value; value = tree.GetNextSiblingItem(value)) {
                    const int state = StateOf(tree, value);
                    if (state != kStateBlack && state != kStateGreen && state != kStateBlue)
                        continue;
                    row += any ? u", " : u"=\"";
                    row += tree.GetItemText(value);
                    any = true;
                    // One value for each alternative: the first one in a fitting state ends the
                    // search among its siblings.
                    break;
                }
            }
            row += u"\"";
            m_wndDirectUI.AddItemToGroup(kGeneralGroup, row.c_str(), shown, item, ID_SHOW_LIST_ITEM_MENU);
        } else {
            perTreenode *own = TreeNodeOf(tree.GetItemData(item));
            m_wndDirectUI.AddItemToGroup(kGeneralGroup, text.c_str(), own, item, ID_SHOW_LIST_ITEM_MENU);
        }
    }
}

void CMetaDataView::AddVocabularyRows(CMetadataTreeCtrl &tree) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CMetadataTreeView *pane = doc->m_pMetadataTreeView;
    HTREEITEM uriItem = pane ? pane->AnnotateCompartmentKeyword(6, "namespace_uri", tree.m_treeSlot) : nullptr;
    if (!uriItem || !tree.IsItem(uriItem))
        return;
    const std::u16string uri = tree.GetItemText(uriItem);
    // These rows carry no node and no tree item, unlike those from the chart list, so code
    // handling a row must expect both to be null.
    const auto add = [&](const std::u16string &row) {
        m_wndDirectUI.AddItemToGroup(kGeneralGroup, row.c_str(), nullptr, nullptr, ID_SHOW_LIST_ITEM_MENU);
    };
    add(cvtext::Label("Messages/Panes/Embedded Tags Chart/Items/URI") + u"=\"" + uri + u"\"");
    const std::string utf8 = cvplat::Utf16ToUtf8(uri);
    std::int32_t minorPosition = 0, minor = 0, major = 0, kind = 0;
    // Zeroed so that the test of the publisher's first character below is valid even if the call
    // leaves the buffer untouched.
    char name[65] = {}, publisher[65] = {};
    // When the URI yields no information, the URI row added above stands alone.
    if (!CvMarkup_GetURIInfo(utf8.c_str(), minorPosition, minor, &major, name, publisher, &kind))
        return;
    const auto number = [](const char *key, std::int32_t value) {
        // Builds the item's label, "= " and the number: a value of 2 ends the row in "= 2",
        // without quotes.
        return std::u16string(CvDb_GetCVAP(CV_MSG_ITEM, key)) + u"= " + cvplat::Utf8ToUtf16(std::to_string(value));
    };
    add(number("Major_Revision", major));
    add(number("Minor_Revision", minor));
    if (kind == CV_URI_MODULE)
        add(cvtext::Label("Messages/Panes/Embedded Tags Chart/Items/Vocabulary Module"));
    else if (kind == CV_URI_QUALIFIER)
        add(cvtext::Label("Messages/Panes/Embedded Tags Chart/Items/Vocabulary Qualifier"));
    if (publisher[0])
        add(cvtext::Label("Messages/Panes/Embedded Tags Chart/Items/Publisher ID") + u"= " +
            cvplat::Utf8ToUtf16(publisher));
}

void CMetaDataView::RefreshTags(CMetadataTreeCtrl &tree) {
    EmptyGroup(kTagGroup);
    if (FocusFile().empty())
        return;
    CCorvaneDoc *doc = GetCorvaneDoc();
    // The TAP's list of the file's tags, or, while the TAP has not collected one, the same collected here.
    CV_KWLIST_STRUCT_T collected{0, 0, 1, nullptr, nullptr};
    const CV_KWLIST_STRUCT_T *tags = &doc->m_SummaryButtons.list;
    // An empty list is taken as not yet collected, so a file that truly has no tags is walked
    // again here and again yields no rows.
    if (tags->count == 0) {
        if (HTREEITEM root = tree.GetRootItem()) {
            int count = 0;
            CollectButtonNodes(&tree, root, doc, &doc->m_TabNames, 0, -1, &count, nullptr, 0, nullptr, nullptr,
                               &collected, 1);
        }
        tags = &collected;
    }
    // In these lists the key is the node number and the value the tree item's handle.
    for (int i = 0; i < tags->count; ++i) {
        auto *item = reinterpret_cast<HTREEITEM>(tags->values[i]);
        perTreenode *node = CvDbu_GetTS(static_cast<std::uint32_t>(tags->keys[i]));
        // Entries left from another file's layout name items this tree no longer has.
        if (!item || !tree.IsItem(item) || !TreeNodeOf(reinterpret_cast<DWORD_PTR>(node)) || !IsPresent(tree, item))
            continue;
        std::u16string plain;
        const std::u16string text = RowText(tree, item, &plain);
        if (CDirectUINodeItem *row =
                m_wndDirectUI.AddItemToGroup(kTagGroup, text.c_str(), node, item, ID_SHOW_TAG_MENU))
            row->m_strPlainPath = plain;
    }
    // Must follow the loop, because `tags` may point at this list. When the document's list was
    // used, this one is still empty and the document's stays untouched.
    CvMarkup_FreeKwList(&collected);
}

void CMetaDataView::RefreshRegions(CMetadataTreeCtrl &tree) {
    if (!m_wndDirectUI.GetGroup(kRegionGroup))
        return;
    EmptyGroup(kRegionGroup);
    if (FocusFile().empty())
        return;
    CCorvaneDoc *doc = GetCorvaneDoc();
    const CV_KWLIST_STRUCT_T &regions = tree.m_regionList;
    const int selected = tree.m_selectedRegion;
    const std::u16string label = cvtext::Label("Messages/Panes/MetadataTreeView/Labels/Subregion ID/Region");
    // With a selected region the loop starts there and both exits leave after one pass; otherwise
    // it covers the whole list. With five regions, a selection of 2 shows region index 2 alone, -1
    // shows indexes 0 to 4, and 7 shows none.
    for (int k = selected >= 0 ? selected : 0; k < regions.count; ++k) {
        auto *regionItem = reinterpret_cast<HTREEITEM>(regions.values[k]);
        if (!regionItem || !tree.IsItem(regionItem)) {
            if (selected >= 0)
                break;
            continue;
        }
        const auto *record = reinterpret_cast<const double *>(regions.keys[k]);
        // The region's key points to a record of doubles whose fourth value is its number, so 3.0
        // gives 3. Without a record the position in the list serves instead.
        const int number = record ? static_cast<int>(record[3]) : k;
        // A fresh list for each region, freed at the end of the same pass, so one region's tags do
        // not run into the next.
        CV_KWLIST_STRUCT_T buttons{0, 0, 1, nullptr, nullptr};
        int count = 0;
        CollectButtonNodes(&tree, regionItem, doc, &doc->m_TabNames, 0, -1, &count, nullptr, 0, nullptr, nullptr,
                           &buttons, 1);
        for (int i = 0; i < buttons.count; ++i) {
            auto *item = reinterpret_cast<HTREEITEM>(buttons.values[i]);
            perTreenode *node = CvDbu_GetTS(static_cast<std::uint32_t>(buttons.keys[i]));
            if (!item || !tree.IsItem(item) || !IsPresent(tree, item))
                continue;
            std::u16string plain;
            std::u16string text = RowText(tree, item, &plain);
            // The region is named when several may be listed together. With the label "Region" and
            // number 3, the row ends in " (Region 3)". For a selected region the addition would
            // say nothing new.
            if (selected < 0) {
                char suffix[32];
                std::snprintf(suffix, sizeof suffix, " %d)", number);
                text += u" (" + label + cvplat::Utf8ToUtf16(suffix);
            }
            if (CDirectUINodeItem *row =
                    m_wndDirectUI.AddItemToGroup(kRegionGroup, text.c_str(), node, item, ID_SHOW_TAG_MENU)) {
                row->m_strPlainPath = plain;
                // Keeps the region number with the row, since the text does not show it when a
                // region is selected.
                row->m_nRegion = number;
            }
        }
        CvMarkup_FreeKwList(&buttons);
        if (selected >= 0)
            break;
    }
}

// ---- the chart lists ----

void CMetaDataView::RefreshTap(LPARAM nodeData) {
    // With a TAP the node data is handed to its refresh; without one the data is dropped and the
    // chart is rebuilt directly.
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (doc && doc->m_pTabView)
        doc->m_pTabView->RefreshPane(nodeData);
    else
        RefreshChart();
}

void CMetaDataView::ShowTagInChart(LPARAM nodeData) {
    perTreenode *node = TreeNodeOf(static_cast<DWORD_PTR>(nodeData));
    CCorvaneDoc *doc = GetCorvaneDoc();
    CV_KWLIST_STRUCT_T *outer = doc ? doc->m_pChartLists : nullptr;
    if (!node || !outer)
        return;
    for (int list = kPhotoList; list <= kVideoList && list < outer->count; ++list) {
        auto *inner = reinterpret_cast<CV_KWLIST_STRUCT_T *>(outer->keys[list]);
        // Looks the keyword up first and appends it only when it is not found, so showing a tag
        // twice does not give it two entries.
        if (inner && CvMarkup_ModifyKwList(inner, node->keyword, 0, CV_KW_FIND, "mdsc") == -1)
            CvMarkup_ModifyKwList(inner, node->keyword, 1, CV_KW_APPEND, "mdsc");
    }
    RefreshTap(0);
}

void CMetaDataView::RemoveTagFromList(perTreenode *node, int list) {
    if (!node || list == 0)
        return;
    // Entries are matched by visible equivalent, the same translation RefreshGeneral applies. The
    // refresh below runs even if there is none.
    if (perTreenode *shown = CvDbE_GetVisibleEquivalentTS(node))
        RemoveFirstChartListEntry(GetCorvaneDoc(), list, shown);
    RefreshTap(0);
}

// ---- tree colours ----

bool CMetaDataView::HasMarkedTreeItems(CTreeCtrl *tree, HTREEITEM item) {
    // Searches depth first and stops at the first green, yellow or red icon. A given item counts
    // itself; a null item means the whole tree without its root items' icons.
    if (!tree)
        return false;
    if (item) {
        const int state = StateOf(*tree, item);
        if (state == kStateGreen || state == kStateYellow || state == kStateRed)
            return true;
    }
    for (HTREEITEM child = item ? tree->GetChildItem(item) : tree->GetRootItem(); child;
         child = tree->GetNextSiblingItem(child)) {
        if (!item) {
            // Below the root: the root's own icon does not count.
            for (HTREEITEM below = tree->GetChildItem(child); below; below = tree->GetNextSiblingItem(below))
                if (HasMarkedTreeItems(tree, below))
                    return true;
            continue;
        }
        if (HasMarkedTreeItems(tree, child))
            return true;
    }
    return false;
}

void CMetaDataView::MarkItemAndParents(CTreeCtrl *tree, HTREEITEM item, intptr_t passOn) {
    if (!tree || !item)
        return;
    HTREEITEM at = item;
    // The call takes the handle's address, so it gets a copy and `item` stays valid for the climb.
    // The item is marked before its ancestors are examined, because HasPresentChild reads icons
    // and would otherwise still count it.
    CvDbT_ChangeToRed(tree, &at, 0, 1, passOn, 1);
    // Climbs while the parent has a parent of its own, so the root is not marked. For root > A > B
    // > x with no other present items, x, B and A are marked in turn; if B has another black or
    // green child, the climb ends there and A is untouched.
    for (HTREEITEM parent = tree->GetParentItem(item); parent && tree->GetParentItem(parent);
         parent = tree->GetParentItem(parent)) {
        if (HasPresentChild(*tree, parent))
            return;
        HTREEITEM alone = parent;
        CvDbT_ChangeToRed(tree, &alone, 0, 0, passOn, 1);
    }
}
