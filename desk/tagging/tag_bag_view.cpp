// The tag bag's pool as the document's word and summary buttons fill it.
#include "tagging/tag_bag_view.h"

#include "cvmarkup/kwlist.h"
#include "cvplatform/utf.h"
#include "shell/cv_utils.h"

#include <algorithm>

void CTagBagView::CreateButton(int extra) {
    m_nButtonCount = std::min(kButtonLimit, m_nButtonCount + std::max(extra, 0) + 32);
    m_buttons.resize(static_cast<std::size_t>(m_nButtonCount));
}

void CTagBagView::SetButton(int *index, LPARAM node, const char16_t *caption, int kind, HTREEITEM fileItem,
                            BOOL toggled, int icons, const char16_t *tooltip) {
    if (!index || *index < 1 || *index + 1 >= kButtonLimit)
        return;
    const int slot = *index - 1;
    if (slot >= m_nButtonCount)
        CreateButton(slot - m_nButtonCount);
    BagButton &button = m_buttons[static_cast<std::size_t>(slot)];
    button.caption = caption ? caption : u"";
    button.tooltip = tooltip ? tooltip : u"";
    button.node = node;
    button.fileItem = fileItem;
    button.kind = kind;
    button.icons = icons;
    button.toggled = toggled;
    button.inUse = TRUE;
    ++*index;
}

void CTagBagView::AddStringButtons(const char *phrase, int kind, int *index, int icons) {
    CV_KWLIST_STRUCT_T words{0, 0, 1, nullptr, nullptr};
    AddNameWords(phrase, &words, 0);
    for (int i = 0; i < words.count && index && *index + 2 <= kButtonLimit; ++i)
        SetButton(index, 0, cvplat::Utf8ToUtf16(reinterpret_cast<const char *>(words.keys[i])).c_str(), kind, nullptr,
                  FALSE, icons, nullptr);
    CvMarkup_FreeKwAllocList(&words);
}

void CTagBagView::SetGrowingCaption(const std::u16string &text) {
    if (m_nGrowButton < 0 || m_nGrowButton >= m_nButtonCount)
        return;
    BagButton &button = m_buttons[static_cast<std::size_t>(m_nGrowButton)];
    button.caption = text;
    button.inUse = TRUE;
}

void CTagBagView::HideButtons(int first, int last) {
    last = std::min(last, static_cast<int>(m_buttons.size()));
    for (int i = std::max(first, 0); i < last; ++i)
        m_buttons[static_cast<std::size_t>(i)].inUse = FALSE;
}
