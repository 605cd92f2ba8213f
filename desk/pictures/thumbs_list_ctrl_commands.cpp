// The strip's commands on the clicked item or the selection: copying an item's tags, and locking items to
// the strip so that clearing it keeps them.
#include "pictures/thumbs_list_ctrl.h"

#include "document/corvanedoc.h"

#include "cvmarkup/xmltext.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/clipboard.h"
#include "cvstore/episodes.h"
#include "cvtagio/cvtagio.h"

#include <vector>

namespace {

// The items a command of the context menu works on: the selection when the clicked item is in it, else
// the clicked item alone.
std::vector<int> CommandItems(const CThumbsListCtrl &list) {
    std::vector<int> items;
    const int count = list.GetFileCount();
    if (list.m_menuIndex >= 0 && list.m_menuIndex < count && !list.m_menuItemWasSelected) {
        items.push_back(list.m_menuIndex);
        return items;
    }
    for (int i = 0; i < count; ++i)
        if (list.IsItemSelected(i))
            items.push_back(i);
    if (items.empty() && list.m_menuIndex >= 0 && list.m_menuIndex < count)
        items.push_back(list.m_menuIndex);
    return items;
}

void SetLocked(CThumbsListCtrl &list, bool lock) {
    {
        CSingleLock hold(&list.m_itemLock, TRUE);
        for (int index : CommandItems(list)) {
            CThumbItemData *item = list.GetThumbItem(index);
            if (!item)
                continue;
            if (item->m_imageId > 0)
                CvDb_ModifyDynamicFlag(static_cast<std::uint32_t>(item->m_imageId),
                                       lock ? CThumbsListCtrl::kDynamicLocked : 0, CThumbsListCtrl::kDynamicLocked);
            if (lock)
                item->m_flags |= kThumbLocked;
            else
                item->m_flags &= ~kThumbLocked;
            list.InvalidateItemPages(index);
        }
    }
    list.RequestRedraw();
    list.UpdateWindow();
}

} // namespace

void CThumbsListCtrl::OnCopyTags() {
    const CThumbItemData *item = GetThumbItem(m_menuIndex);
    if (!item)
        return;
    CvTagIoHandle *file = CvTagIoOpenByFilenameW(item->m_path.c_str(), u"a", u"rb", 0);
    if (!file)
        return;
    char *xml = CvTagIoExtractCvXml(file);
    const std::string text = xml ? xml : "";
    if (xml)
        CvMarkup_xml_free(xml);
    CvTagIoClose(file, nullptr, 0, nullptr);
    if (CCorvaneDoc *doc = Doc()) {
        doc->m_strCopiedTags = text;
        doc->m_bTagsCopied = text.empty() ? 0 : 1;
    }
    cvgui::ClipboardPort::SetText(cvplat::Utf8ToUtf16(text));
}

void CThumbsListCtrl::OnLockItems() {
    SetLocked(*this, true);
}

void CThumbsListCtrl::OnUnlockItems() {
    SetLocked(*this, false);
}
