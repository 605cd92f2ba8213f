// CSearchWhack: the search steps of a tag's choice and the sections both search dialogs share.
#include "metadata/search_whack.h"

#include "metadata/advanced_search.h"
#include "metadata/whack_search_view.h"

#include "cvmarkup/uris.h"
#include "cvplatform/tree_ctrl.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/namespaces.h"
#include "cvstore/node_record.h"
#include "cvstore/param_model.h"

#include <QApplication>

#include <vector>

namespace {

// The wait cursor for one operation.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

perTreenode *NodeOfHandle(LPARAM hTag) {
    return hTag && !(hTag & 7) ? reinterpret_cast<perTreenode *>(hTag) : nullptr;
}

int KeywordOfHandle(LPARAM hTag) {
    if (perTreenode *node = NodeOfHandle(hTag))
        return static_cast<int>(node->keyword);
    return (hTag & 1) ? static_cast<int>(hTag >> 1) : 0;
}

// The tree item that shows the keyword: its node's search-tree item, or for a value the item under the
// nearest ancestor with a record whose data is the value's handle.
HTREEITEM SearchItemOf(const CTreeCtrl &tree, int nKeyword) {
    const auto keyword = static_cast<uint32_t>(nKeyword);
    if (perTreenode *node = CvDbu_GetTS(keyword))
        return node->search_tree_item && tree.IsItem(node->search_tree_item) ? node->search_tree_item : nullptr;
    const LPARAM handle = static_cast<LPARAM>(keyword) * 2 + 1;
    uint32_t up = CvDbu_GetParentKW(keyword);
    for (int steps = 0; up && steps < 64; ++steps, up = CvDbu_GetParentKW(up))
        if (perTreenode *ancestor = CvDbu_GetTS(up)) {
            if (!ancestor->search_tree_item || !tree.IsItem(ancestor->search_tree_item))
                return nullptr;
            const HTREEITEM below = ancestor->search_tree_item;
            std::vector<HTREEITEM> pending{tree.GetChildItem(below)};
            while (!pending.empty()) {
                HTREEITEM item = pending.back();
                pending.pop_back();
                for (; item; item = tree.GetNextSiblingItem(item)) {
                    if (static_cast<LPARAM>(tree.GetItemData(item)) == handle)
                        return item;
                    pending.push_back(tree.GetChildItem(item));
                }
            }
            return nullptr;
        }
    return nullptr;
}

// The "Any Tag": the stat vocabulary's ctime, which every catalogued file carries. It stands in the Any
// section while no other Any tag does, since a search matches only files that hit an Any tag.
uint32_t AnyTagKeyword() {
    const uint32_t root = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv");
    return root ? CvDbE_LookUpKeyword("ctime", root, 0, 0, 1) : 0;
}

} // namespace

CSearchWhack::CSearchWhack(CWhackSearchView &view) : m_view(view) {}

CSearchWhack::~CSearchWhack() = default;

CWnd *CSearchWhack::GetPaneWindow() {
    return &m_view;
}

void CSearchWhack::OnHome() {
    m_view.GetAdvancedSearch().RefreshSearch();
    Record("CSearchWhack::RebuildTabs");
}

void CSearchWhack::OnPreviousTab() {
    Record("CSearchWhack::OnPreviousTab");
}

void CSearchWhack::OnNextTab() {
    Record("CSearchWhack::OnNextTab");
}

void CSearchWhack::OnNewSearch() {
    m_view.ResetSearch(0);
    Record("CSearchWhack::OnNewSearch");
}

void CSearchWhack::ChooseSection(int nSection) {
    m_nCurrentSection = nSection;
    Record("CSearchWhack::RebuildTabs");
}

void CSearchWhack::AddSearchButton(LPARAM hTag, LPCWSTR, int nSection, int bQualified, int nOperation, int,
                                   int nOptions, int nGroup, int bRerun, const SearchTextConstraint *pConstraint) {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (!doc || nSection < 1 || nSection > 3)
        return;
    WaitCursor wait;
    perTreenode *node = NodeOfHandle(hTag);
    const int keyword = KeywordOfHandle(hTag);
    SearchContext *&context = doc->m_pSearchContext;
    if (!context || static_cast<uint32_t>(keyword) >= context->keyword_count)
        CvDb_RefreshSearchContext(&context);

    int32_t group = nGroup, chosen = 0;
    CvDbE_AugmentSearch(node, keyword, context, &group, bQualified, nSection, nOperation, &chosen);
    if (group && pConstraint && pConstraint->text) {
        if (pConstraint->flags & 0x7)
            CvDb_AddSearchString2(pConstraint->text, nSection, context, group);
        if (pConstraint->flags & 0x38)
            CvDb_AddSearchStringRe(pConstraint->text, nSection, context, group);
    }
    ShowTagStateInTree(&m_view.GetAdvancedSearch().GetTree(), keyword, context);
    if (nOptions & 0x7) {
        // Choosing or dropping a tag takes its parent out of the section.
        const uint32_t parent = keyword > 0 ? CvDbu_GetParentKW(static_cast<uint32_t>(keyword)) : 0;
        if (perTreenode *up = parent && parent != static_cast<uint32_t>(keyword) ? CvDbu_GetTS(parent) : nullptr;
            up && CvIsTabOrButtonKind(up->node_type))
            AddSearchButton(reinterpret_cast<LPARAM>(up), nullptr, nSection, bQualified, 0, 0, 0, 0, 0, nullptr);
        KeepAnyTag();
    }
    if (bRerun && !(nOptions & 8))
        m_view.GetAdvancedSearch().RefreshSearch();
}

void CSearchWhack::KeepAnyTag() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    const SearchContext *context = doc ? doc->m_pSearchContext : nullptr;
    const uint32_t anyTag = AnyTagKeyword();
    if (!context || !context->status || !anyTag)
        return;
    // The chosen tags are read from the context; the "All items in the database" choice of the date
    // dialog, which would drop the Any Tag from a search without All and Not tags, comes with that dialog.
    uint32_t anyCount = 0, lastAny = 0;
    for (uint32_t k = 1; k < context->keyword_count; ++k)
        if (context->status[k] & CV_SS_ANY) {
            ++anyCount;
            lastAny = k;
        }
    const int operation = anyCount == 0 || (anyCount == 1 && lastAny == anyTag) ? 1 : 0;
    AddSearchButton(reinterpret_cast<LPARAM>(CvDbu_GetTS(anyTag)), nullptr, 2, 0, operation, 0, 0, 0, 0, nullptr);
}

void CSearchWhack::ShowTagStateInTree(CTreeCtrl *pTree, int nKeyword, const SearchContext *pContext) {
    if (!pTree || nKeyword <= 0)
        return;
    const HTREEITEM item = SearchItemOf(*pTree, nKeyword);
    if (!item)
        return;
    const auto k = static_cast<uint32_t>(nKeyword);
    const uint32_t status = pContext && pContext->status && k < pContext->keyword_count ? pContext->status[k] : 0;
    const int image = (status & CV_SS_ALL) ? 5 : (status & CV_SS_NOT) ? 6 : (status & CV_SS_ANY) ? 2 : 1;
    pTree->SetItemImage(item, image, image);
}
