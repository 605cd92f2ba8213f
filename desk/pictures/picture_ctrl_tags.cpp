// CPictureCtrl and the tags of a subregion: the region's tip, the tool the tips ask for, and the search for
// the files that carry the region's tags.
#include "pictures/picture_ctrl.h"

#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/popups.h"
#include "cvstore/images.h"
#include "cvstore/param_model.h"
#include "cvstore/search_context.h"
#include "cvstore/string_properties.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "metadata/metadata_tree_ctrl.h"
#include "metadata/whack_search_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "tagtrees/tag_tree_ctrl.h"
#include "tagtrees/tap_layout.h"

#include <cstdio>

namespace {

constexpr const char *kRegionLabel = "Messages/Panes/MetadataTreeView/Labels/Subregion ID/Region";
// Tree images below this index are black or green: tags the file carries.
constexpr int kFirstBlueImage = 2 * kTreeIconsPerState;
// The All section of the search.
constexpr int kAllSection = 1;

} // namespace

std::vector<CPictureCtrl::RegionTag> CPictureCtrl::CollectRegionTags(int region) const {
    CMetadataTreeCtrl *tree = GetSlotTree();
    if (!tree || !document || region < 0 || region >= tree->m_regionList.count)
        return {};
    auto item = reinterpret_cast<HTREEITEM>(tree->m_regionList.values[static_cast<std::size_t>(region)]);
    if (!item)
        return {};
    // The summary walk gathers every tag below the item, whatever tab it would sit on.
    CV_KWLIST_STRUCT_T found{0, 0, 1, nullptr, nullptr};
    int count = 0;
    CollectButtonNodes(tree, item, document, &document->m_TabNames, 0, -1, &count, nullptr, 0, nullptr, nullptr, &found,
                       1);
    std::vector<RegionTag> tags;
    tags.reserve(static_cast<std::size_t>(found.count));
    for (int i = 0; i < found.count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        tags.push_back(
            RegionTag{static_cast<std::uint32_t>(found.keys[at]), reinterpret_cast<HTREEITEM>(found.values[at])});
    }
    CvMarkup_FreeKwList(&found);
    return tags;
}

std::u16string CPictureCtrl::GetRegionTipText(int region) const {
    const std::string label = cvplat::Utf16ToUtf8(cvtext::Label(kRegionLabel));
    char head[256];
    std::snprintf(head, sizeof head, "%s %d\r\n", label.c_str(), region);
    std::u16string text = cvplat::Utf8ToUtf16(head);
    const CMetadataTreeCtrl *tree = GetSlotTree();
    if (!tree)
        return text;
    for (const RegionTag &tag : CollectRegionTags(region)) {
        int image = 0, selected = 0;
        if (!tag.item || !tree->GetItemImage(tag.item, image, selected) || image >= kFirstBlueImage)
            continue;
        std::u16string path;
        tree->GetItemPathText(tag.item, path);
        text += u"\r\n" + path;
    }
    return text;
}

INT_PTR CPictureCtrl::OnToolHitTest(POINT, void *pTI) const {
    auto *info = static_cast<TOOLINFOW *>(pTI);
    const auto id = static_cast<INT_PTR>(GetDlgCtrlID());
    RECT r{};
    if (hoverRegion >= 0 && GetRegionRect(hoverRegion, r)) {
        if (info) {
            info->hwnd = GetSafeHwnd();
            info->uId = static_cast<UINT_PTR>(id + hoverRegion + 1);
            info->rect = r;
            info->lpszText = cvgui::TipTextCopy(GetRegionTipText(hoverRegion));
        }
        return id + hoverRegion + 1;
    }
    if (!document || document->subregionMode)
        return -1;
    const CThumbsListCtrl *strip = document->m_pThumbsList;
    const std::unique_ptr<std::u16string> tip = strip && stripIndex >= 0 ? strip->GetTooltipText(stripIndex) : nullptr;
    if (!tip)
        return -1;
    if (info) {
        info->hwnd = GetSafeHwnd();
        info->uId = static_cast<UINT_PTR>(id);
        GetClientRect(&info->rect);
        info->lpszText = cvgui::TipTextCopy(*tip);
    }
    return id;
}

void CPictureCtrl::OnFindSameTags() {
    CPictureView *view = document ? document->m_pPictureView : nullptr;
    if (!view || view->ConfirmLeaveFocus(FALSE, TRUE, FALSE) == CPictureView::kKeepFocus || hoverRegion < 0)
        return;
    const std::vector<RegionTag> tags = CollectRegionTags(hoverRegion);
    // The tags are chosen through the tag-button search, which lives in the Search pane.
    CWhackSearchView *search = document->m_pWhackSearchView;
    if (tags.empty() || !search)
        return;
    SearchContext *&context = document->m_pSearchContext;
    if (!context || context->image_count < CvDbE_GetNumImages())
        CvDb_RefreshSearchContext(&context);
    const char *language = document->m_Languages[LANG_UI].utf8;
    CSearchWhack &whack = search->GetSearchWhack();
    for (std::size_t i = 0; i < tags.size(); ++i) {
        char16_t *name = CvDbE_GetFriendlyName(tags[i].keyword, language, 0, "fstn", nullptr, 0);
        // As a chosen tag (option 1) it keeps the Any section's Any Tag; the last one reruns the search,
        // which redraws the search tree where it was and fills the strip.
        whack.AddSearchButton(reinterpret_cast<LPARAM>(CvDbu_GetTS(tags[i].keyword)), name, kAllSection, 0, 1, 0, 1, 0,
                              i + 1 == tags.size() ? 1 : 0, nullptr);
        CvMarkupFree(name);
    }
}
