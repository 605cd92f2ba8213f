// Editing the focus file's values in its metadata tree: the value editor (date dialog or text parameter
// dialog), the value change that recolours the value items and inserts the new value green, and the tap
// marks that follow a tap or a deletion. Nothing is written here: the commit writes what the colours say.
#include "metadata/metadata_tree_view.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvstore/agent.h"
#include "cvstore/keyword_names.h"
#include "cvstore/language_packs.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/node_record.h"
#include "cvstore/param_values.h"
#include "cvstore/string_properties.h"
#include "cvstore/whack_state.h"
#include "document/corvanedoc.h"
#include "metadata/date_dialogs.h"
#include "metadata/meta_data_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/corvane_app.h"
#include "tagging/tabview.h"
#include "tagtrees/text_param_dlg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The first two are compared with a node's param_type and the next two with its bag_type, so the
// two constants of value 4 belong to different fields and must not be swapped.
constexpr int kDateParameter = 1;
constexpr int kTextParameter = 4;
constexpr int kAltBag = 4;
constexpr int kSeqBag = 3;
// The parameter-node icon, the icon of an item with several tapped children, and the marked parent's icon.
constexpr int kParamNodeIcon = 7;
constexpr int kMultiChildIcon = 13;
constexpr int kMarkedParentIcon = 19;

// The selected image is read but dropped, which fits SetIcon, since that gives both images the
// same number. The result still contains the colour block: take it modulo kTreeIconsPerState for
// the bare icon, or pass it to TreeStateOfImage for the colour.
int IconOf(const CTreeCtrl &tree, HTREEITEM item) {
    int image = 0, selected = 0;
    tree.GetItemImage(item, image, selected);
    return image;
}

void SetIcon(CTreeCtrl &tree, HTREEITEM item, int image) {
    tree.SetItemImage(item, image, image);
}

// The same icon in another state block.
int InBlock(int image, int state) {
    // The remainder drops the old colour block and keeps the icon's place within it. Icon 7 in any
    // block becomes state * kTreeIconsPerState + 7, so an item can change colour without changing
    // its kind of icon.
    return state * kTreeIconsPerState + image % kTreeIconsPerState;
}

// Copies the name into a string and frees the library's buffer here, so callers own nothing. A
// keyword without a name gives an empty string.
std::u16string FriendlyName(std::uint32_t keyword, const char *language) {
    char16_t *name = CvDbE_GetFriendlyName(keyword, language, 0, "mtfn", nullptr, 0);
    std::u16string text = name ? name : u"";
    CvMarkupFree(name);
    return text;
}

// The stored default text (escaped XML) of a node record, decoded; empty when it has none.
std::u16string DefaultText(const perTreenode *node) {
    if (!node || !node->node_name || !*node->node_name)
        return {};
    char16_t *text = nullptr;
    CvMarkup_DeEscapeTextW(0, &text, node->node_name, 0, "mtdt");
    std::u16string result = text ? text : u"";
    CvMarkupFree(text);
    return result;
}

// Tests the raw stored text without decoding it, so it is cheap enough to call before DefaultText.
// A null node counts as having no text.
bool HasDefaultText(const perTreenode *node) {
    return node && node->node_name && *node->node_name;
}

// Tab, buttontab, button, bypassed button and buttontab, bypassed tab and the tab-like 88.
bool IsTapKind(int type) {
    return (type >= 1 && type <= 5) || type == 14 || type == 88;
}

// Never less than 1: a document with no thumbnail list, or with nothing selected in it, counts as
// one picture.
int PictureCount(const CCorvaneDoc &doc) {
    return doc.m_pThumbsList ? std::max(1, doc.m_pThumbsList->GetSelectedCount()) : 1;
}

// A list whose keys are owned UTF-16 copies.
struct TextList {
    ~TextList() {
        // The keys are separate allocations made by Add, so they are freed before the list that
        // holds their addresses.
        for (int i = 0; i < list.count; ++i) {
            auto *text = reinterpret_cast<char16_t *>(list.keys[i]);
            CvMarkupFree(text);
        }
        CvMarkup_FreeKwList(&list);
    }
    // The extra zeroed element terminates the copy, because memcpy moves the characters without a
    // terminator. The list holds the copy's address as its key, and the destructor frees it.
    void Add(const std::u16string &text, std::uintptr_t data) {
        auto *copy = static_cast<char16_t *>(CvMarkup_CallocN(text.size() + 1, sizeof(char16_t), "mtpo"));
        std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
        CvMarkup_ModifyKwList(&list, reinterpret_cast<std::uintptr_t>(copy), data, CV_KW_APPEND, "mtpl");
    }
    CV_KWLIST_STRUCT_T list{0, 0, 1, nullptr, nullptr};
};

// The zone's offset for the date functions: hours truncated towards zero, minutes negative west of UTC.
void ZoneOffset(int zone, int &hours, int &minutes) {
    SplitTimeZoneIndex(zone, hours, minutes);
}

} // namespace

// Turns stored date text into year, month, day, hour, minute and second in the given zone by
// parsing it to a time, printing that in the slashed 12-hour form and scanning the print. Empty or
// unparsable text yields time 0 and takes the time from CvMarkup_GetTimeString instead. On FALSE
// the array may be partly filled, so callers must not use it.
BOOL CMetadataTreeView::DateFieldsOf(const char *text, int dataType, int zone, int fields[6]) {
    int hours = 0, minutes = 0;
    ZoneOffset(zone, hours, minutes);
    std::uint64_t time = text && *text ? CvMarkup_ParseDate(text, dataType, hours, minutes) : 0;
    if (time == 0)
        time = CvMarkup_GetTimeString(nullptr, 0, 1, hours, minutes);
    char shown[64] = {};
    CvMarkup_MakeDateA(time, CV_DATE_SLASHED_12H, shown, sizeof shown, hours, minutes);
    char marker[8] = {};
    // All seven conversions must succeed, the AM/PM marker included. The width in %7s leaves room
    // for the terminator in the eight-byte marker.
    if (std::sscanf(shown, "%04d/%02d/%02d %02d:%02d:%02d %7s", &fields[0], &fields[1], &fields[2], &fields[3],
                    &fields[4], &fields[5], marker) != 7)
        return FALSE;
    // Changes the 12-hour clock to 24 hours. The remainder is needed for twelve o'clock: 12 AM
    // gives 0 + 0 = 0, 12 PM gives 0 + 12 = 12, and 3 PM gives 3 + 12 = 15.
    fields[3] = fields[3] % 12 + (std::strcmp(marker, "AM") == 0 ? 0 : 12);
    return TRUE;
}

std::u16string CMetadataTreeView::DateTextOf(const int fields[6], int zone) {
    // Zones are counted in half hours with 24 as UTC. Zone 35 is 11 steps away, which gives 5
    // hours and 30 minutes, written +05:30; zone 17 is -7 steps away, written -03:30. Hours and
    // minutes come from the absolute distance so that the sign is written just once, from away.
    const int away = zone - 24;
    const int hours = std::abs(away) / 2;
    const int minutes = (std::abs(away) % 2) * 30;
    // UTC is written "+00:00": "-00:00" would say the offset is unknown.
    char text[64] = {};
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", fields[0], fields[1], fields[2],
                  fields[3], fields[4], fields[5], away < 0 ? '-' : '+', hours, minutes);
    return cvplat::Utf8ToUtf16(text);
}

// Shows the dialog that fits the node's type and returns IDOK, the dialog's kDeleted code, or
// IDCANCEL. On IDCANCEL no output argument has been touched. The other output pointers may be
// null, but keywordRecord works both ways: it brings in the present choice and takes back the
// picked one. The date branch leaves chosen and keywordRecord alone.
int CMetadataTreeView::EditParameterValue(perTreenode *node, std::u16string *value, const char16_t *name,
                                          const char16_t *current, BOOL *deleted, const CV_KWLIST_STRUCT_T *passedOver,
                                          const CV_KWLIST_STRUCT_T *alternatives, DWORD_PTR edited, DWORD_PTR *chosen,
                                          perTreenode **keywordRecord) {
    if (!node)
        return IDCANCEL;
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (node->param_type == kDateParameter) {
        // Without a document the zone falls back to 24, which is UTC.
        const int zone = doc ? doc->m_nLocalTimeZone.load() : 24;
        int fields[6] = {};
        // A stored time that cannot be shown in the dialog's form leaves the value as it is.
        if (!DateFieldsOf(cvplat::Utf16ToUtf8(current ? current : u"").c_str(), node->data_type, zone, fields))
            return IDCANCEL;
        CDateParamDlg dialog(this);
        dialog.m_strTitle = name ? name : u"";
        dialog.m_date.wYear = static_cast<WORD>(fields[0]);
        dialog.m_date.wMonth = static_cast<WORD>(fields[1]);
        dialog.m_date.wDay = static_cast<WORD>(fields[2]);
        dialog.m_time.wHour = static_cast<WORD>(fields[3]);
        dialog.m_time.wMinute = static_cast<WORD>(fields[4]);
        dialog.m_time.wSecond = static_cast<WORD>(fields[5]);
        const int answer = static_cast<int>(dialog.DoModal());
        if (answer != IDOK && answer != CDateParamDlg::kDeleted)
            return IDCANCEL;
        if (answer == CDateParamDlg::kDeleted && deleted)
            *deleted = TRUE;
        const int picked[6] = {dialog.m_date.wYear, dialog.m_date.wMonth,  dialog.m_date.wDay,
                               dialog.m_time.wHour, dialog.m_time.wMinute, dialog.m_time.wSecond};
        // The text must be built with the same zone that filled the dialog's fields, or the
        // written offset would not belong to the hours shown.
        if (value)
            *value = DateTextOf(picked, zone);
        return answer;
    }
    CTextParamDlg dialog(this);
    dialog.m_pNode = node;
    dialog.m_strCaption = name ? name : u"";
    dialog.m_strValue = current ? current : u"";
    dialog.m_pChoices = passedOver;
    dialog.m_pLanguages = alternatives;
    dialog.m_initialLanguage = edited;
    // The dialog gets the address of this local, so it can replace the choice while it runs. The
    // variable has to outlive DoModal.
    DWORD_PTR choice = keywordRecord ? reinterpret_cast<DWORD_PTR>(*keywordRecord) : 0;
    dialog.m_pChoiceData = &choice;
    if (doc) {
        dialog.m_appVocabRoot = doc->m_nAppVocabRoot;
        dialog.m_displayLanguage = doc->m_Languages[LANG_UI].utf8;
    }
    const int answer = static_cast<int>(dialog.DoModal());
    if (answer != IDOK && answer != CTextParamDlg::kDeleted)
        return IDCANCEL;
    if (deleted && answer == CTextParamDlg::kDeleted)
        *deleted = TRUE;
    // A choice with any of its low three bits set is a tagged number and not a record address, so
    // it counts as no record. This is the same tagging that item data uses, where a tag of 7 marks
    // a keyword.
    perTreenode *picked = choice != 0 && (choice & 7) == 0 ? reinterpret_cast<perTreenode *>(choice) : nullptr;
    if (keywordRecord)
        *keywordRecord = picked;
    // A picked record's own default text takes precedence over what stands in the edit field.
    if (value)
        *value = HasDefaultText(picked) ? DefaultText(picked) : dialog.m_strValue;
    if (chosen)
        *chosen = dialog.m_chosenLanguage;
    return answer;
}

// Gets a new value, from proposed or from the dialog, and shows it in the tree through colours, a
// new green item and the value parent's label. It returns 1 when the request was carried out and 0
// when it was cancelled or could not be. searchItem matters just for a deletion, where it limits
// the search for the node; newValue is filled unless the value was deleted.
int CMetadataTreeView::ModifyParameterValue(perTreenode *node, HTREEITEM searchItem, HTREEITEM valueParent,
                                            HTREEITEM valueItem, const char16_t *proposed, std::u16string *newValue,
                                            std::u16string *language, int refreshTap, perTreenode *keywordRecord) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return 0;
    CMetadataTreeCtrl &tree = CurrentTree();
    const int pictures = PictureCount(*doc);
    const char *uiLanguage = doc->m_Languages[LANG_UI].utf8;
    const std::uint32_t languagesKeyword = CvDbE_LookUpKeyword("languages", doc->m_nAppVocabRoot, 0, 0, 1);

    // A picked keyword that is not a TAP node is a keyword, not a value.
    if (keywordRecord) {
        if (!IsTapKind(keywordRecord->node_type)) {
            // The keyword's path is inserted unless the record is already found from valueParent,
            // which avoids a duplicate. No value is involved, so the editor is not opened.
            if (!CvDb_RecursiveFindTS(&tree, valueParent, reinterpret_cast<uintptr_t>(keywordRecord)))
                CvDb_InsertKwPathIntoMetadata(nullptr, keywordRecord->keyword, &tree, 0, 0, 0, 0, 0, 0);
            return 1;
        }
        if (!HasDefaultText(keywordRecord))
            return 0;
    }
    if (!node)
        return 0;
    const std::u16string name = FriendlyName(node->keyword, uiLanguage);

    // The language alternatives of an Alt bag.
    TextList alternatives;
    DWORD_PTR edited = 0;
    // Here valueParent is one language element, and its siblings are the alternatives offered in
    // the dialog. Children for which no language code comes back are skipped.
    if (node->bag_type == kAltBag && valueParent) {
        HTREEITEM up = tree.GetParentItem(valueParent);
        for (HTREEITEM child = up ? tree.GetChildItem(up) : nullptr; child; child = tree.GetNextSiblingItem(child)) {
            const DWORD_PTR data = tree.GetItemData(child);
            char16_t code[33] = {};
            CvDb_MakeLang(static_cast<std::uint32_t>(data), code, 32, languagesKeyword);
            if (!code[0])
                continue;
            // Item data with the low bits 7 carries a keyword shifted up by three: 47 is 5 * 8 +
            // 7, so it stands for keyword 5. Other data has no keyword and is shown as x-default.
            // A friendly name of fewer than three characters gives way to the language code.
            const std::uint32_t keyword = (data & 7) == 7 ? static_cast<std::uint32_t>(data >> 3) : 0;
            std::u16string shown = keyword ? FriendlyName(keyword, uiLanguage) : u"x-default";
            if (keyword && shown.size() < 3)
                shown = code;
            alternatives.Add(shown, data);
        }
        edited = tree.GetItemData(valueParent);
    }

    // The current value, and the values passed over to find it.
    std::u16string current;
    TextList passedOver;
    // A given value item decides both the current text and the parent, replacing the caller's
    // valueParent. The alternatives above were already gathered from the caller's one.
    if (valueItem) {
        current = tree.GetItemText(valueItem);
        valueParent = tree.GetParentItem(valueItem);
    } else if (valueParent) {
        // The first pass takes the first black or green child; if that yields no text, the second
        // accepts blue as well. With a red "a" followed by a blue "b", pass 0 finds nothing and
        // pass 1 returns "b" with "a" passed over.
        for (int pass = 0; pass < 2 && current.empty(); ++pass) {
            passedOver = {};
            for (HTREEITEM child = tree.GetChildItem(valueParent); child; child = tree.GetNextSiblingItem(child)) {
                const int state = TreeStateOfImage(IconOf(tree, child));
                if (state == kStateBlack || state == kStateGreen || (pass == 1 && state == kStateBlue)) {
                    current = tree.GetItemText(child);
                    break;
                }
                passedOver.Add(tree.GetItemText(child), tree.GetItemData(child));
            }
        }
    }

    std::u16string value;
    DWORD_PTR chosen = edited;
    BOOL deleted = FALSE;
    // A proposed value skips the dialog, so deleted stays FALSE and chosen stays equal to edited:
    // this way can neither delete nor switch the language.
    if (proposed) {
        value = proposed;
    } else {
        const int answer = EditParameterValue(node, &value, name.c_str(), current.c_str(), &deleted, &passedOver.list,
                                              &alternatives.list, edited, &chosen, &keywordRecord);
        if (answer != IDOK && answer != CTextParamDlg::kDeleted)
            return 0;
    }

    if (!deleted) {
        // The stored form: text as entered, other types in their standard form.
        std::u16string stored = value;
        if (node->param_type != kTextParameter) {
            const std::string utf8 = cvplat::Utf16ToUtf8(value);
            // The buffer grows with the input but has a floor of 512: 50 bytes would ask for 409
            // and get 512, while 100 bytes get 809.
            const std::size_t size = std::max<std::size_t>(512, utf8.size() * 8 + 9);
            std::u16string buffer(size, u'\0');
            // The types are passed by address, so copies are handed over and the node's own fields
            // stay as they are.
            std::int32_t paramType = node->param_type, dataType = node->data_type, noValue = 0;
            CvDb_MakeStandardString(node->keyword, 0, &paramType, &dataType, buffer.data(),
                                    static_cast<std::uint32_t>(size), utf8.c_str(), &noValue, nullptr);
            // Going through c_str cuts the string at its terminator. With the buffer's zero tail
            // kept, the comparison with the leaf texts below could not match.
            stored = buffer.c_str();
        }
        // Another alternative chosen: its language element holds the value.
        if (node->bag_type == kAltBag && valueParent && chosen != edited) {
            // The common parent has to be fetched before valueParent is cleared. If no sibling
            // carries the chosen language, valueParent stays null and the path insertion below
            // takes over.
            HTREEITEM up = tree.GetParentItem(valueParent);
            valueParent = nullptr;
            for (HTREEITEM child = up ? tree.GetChildItem(up) : nullptr; child; child = tree.GetNextSiblingItem(child))
                if (tree.GetItemData(child) == chosen)
                    valueParent = child;
        }
        if (!valueParent) {
            // The parameter is not in the file yet: its path goes in with the value.
            perTreenode *path[] = {node};
            valueParent = CvDb_NoteWhackedPath(path, 1, nullptr, &tree, 1, stored.c_str(), 0, nullptr,
                                               reinterpret_cast<intptr_t>(keywordRecord), &doc->m_fileTaps, nullptr,
                                               nullptr, 0, pictures, uiLanguage, tree.GetRootItem(),
                                               tree.m_selectedRegion, &tree.m_regionList, 1);
            if (!valueParent)
                return 0;
        } else {
            CV_KWLIST_STRUCT_T leaves{0, 0, 1, nullptr, nullptr};
            tree.CollectLeafKeywords(valueParent, &leaves, FALSE);
            bool found = false;
            HTREEITEM present = nullptr;
            for (int i = 0; i < leaves.count; ++i) {
                auto leaf = reinterpret_cast<HTREEITEM>(leaves.values[i]);
                // The collected leaves can include the value parent itself, which is not a value
                // and must not be recoloured as one.
                if (leaf == valueParent)
                    continue;
                const perTreenode *leafNode = TreeNodeOf(static_cast<DWORD_PTR>(leaves.keys[i]));
                // An item made from a keyword record is labelled with its friendly name, so the
                // record's default text is compared instead of the label.
                const std::u16string text = HasDefaultText(leafNode) ? DefaultText(leafNode) : tree.GetItemText(leaf);
                const int image = IconOf(tree, leaf);
                const int state = TreeStateOfImage(image);
                // The matching leaf is revived and the others are withdrawn. If "A" is black and
                // "B" is entered, A is marked as going and B is added green; entering "A" again
                // turns A from red to black and B from green to yellow. A match that is already
                // black or green keeps its colour.
                if (text == stored) {
                    found = true;
                    present = leaf;
                    if (state == kStateRed)
                        SetIcon(tree, leaf, InBlock(image, kStateBlack));
                    else if (state == kStateYellow)
                        SetIcon(tree, leaf, InBlock(image, kStateGreen));
                } else if (state == kStateBlack) {
                    CMetaDataView::MarkItemAndParents(&tree, leaf, 0);
                } else if (state == kStateGreen) {
                    SetIcon(tree, leaf, InBlock(image, kStateYellow));
                }
            }
            CvMarkup_FreeKwList(&leaves);
            if (!found) {
                // With a record, the item shows its friendly name and carries its address as item
                // data; otherwise it shows the stored text and its data is 0.
                const bool record = TreeNodeOf(reinterpret_cast<DWORD_PTR>(keywordRecord)) != nullptr;
                const std::u16string text = record ? FriendlyName(keywordRecord->keyword, uiLanguage) : stored;
                const int image = kStateGreen * kTreeIconsPerState + kParamNodeIcon;
                HTREEITEM added =
                    tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, text.c_str(), image,
                                    image, 0, 0, reinterpret_cast<LPARAM>(keywordRecord), valueParent, TVI_LAST);
                // The record keeps a link back to its item for each tree slot, so the slot is
                // checked against the array's bounds first.
                if (record && added && tree.m_treeSlot >= 0 && tree.m_treeSlot < CV_TREE_SLOTS)
                    keywordRecord->tree_items[tree.m_treeSlot] = added;
                present = added;
            }
            // The value parent and its ancestors, turned red while the old value went, hold a value again.
            if (present)
                CvDbE_UnwhackLoneParents(&tree, valueParent, present, 1, reinterpret_cast<intptr_t>(&doc->m_fileTaps));
        }
        if (newValue)
            *newValue = value;
    } else if (HTREEITEM own = CvDb_RecursiveFindTS(&tree, searchItem ? searchItem : tree.GetRootItem(),
                                                    reinterpret_cast<uintptr_t>(node))) {
        CMetaDataView::MarkItemAndParents(&tree, own, 0);
    }
    (void)language;

    // The value parent's label: the name, and the value unless it was deleted.
    if (valueParent) {
        const DWORD_PTR data = tree.GetItemData(valueParent);
        perTreenode *parentNode = TreeNodeOf(data);
        const std::u16string shown =
            HasDefaultText(keywordRecord) ? FriendlyName(keywordRecord->keyword, uiLanguage) : value;
        // When the parent item stands for the parameter itself, the label is rebuilt from the
        // friendly name. Otherwise the existing label serves as the base, except that a parent
        // with default text of its own keeps its label.
        if (parentNode == node && !HasDefaultText(node)) {
            tree.SetItemText(valueParent, deleted ? name.c_str() : (name + u"=\"" + shown + u"\"").c_str());
        } else if (!(parentNode && HasDefaultText(parentNode))) {
            std::string label = cvplat::Utf16ToUtf8(tree.GetItemText(valueParent));
            // The old value is cut off at the equals sign: Title="Old" leaves Title and then
            // becomes Title="New". The position is counted in UTF-8 bytes, and a sign at byte 32
            // or later is not taken as the separator.
            const std::size_t cut = label.find('=');
            if (cut != std::string::npos && cut < 32)
                label.resize(cut);
            const std::u16string base = cvplat::Utf8ToUtf16(label);
            tree.SetItemText(valueParent, deleted ? base.c_str() : (base + u"=\"" + shown + u"\"").c_str());
        }
    }
    if (refreshTap && doc->m_pTabView)
        doc->m_pTabView->RefreshPane();
    return 1;
}

// Updates the marks of item after its child tapped was tapped, or after a deletion when tapped is
// null. An item of a Seq bag just turns red. An item with the several-children icon is taken back
// to a plain one once a single child besides the tapped one is left.
void CMetadataTreeView::UpdateTapMarks(CTreeCtrl *tree, HTREEITEM item, HTREEITEM tapped) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!tree || !item)
        return;
    const int pictures = doc ? PictureCount(*doc) : 1;
    const auto turnRed = [&](HTREEITEM at) { CvDbT_ChangeToRed(tree, &at, 0, 1, 0, pictures); };
    const DWORD_PTR data = tree->GetItemData(item);
    perTreenode *node = TreeNodeOf(data);
    if (node && node->bag_type == kSeqBag) {
        turnRed(item);
        return;
    }
    // Read before anything turns red, and without its colour block, so the test for several
    // children does not depend on the item's state.
    const int icon = IconOf(*tree, item) % kTreeIconsPerState;
    const bool multi = icon == kMultiChildIcon;
    int outside = 0;
    bool tappedCounted = false;
    for (HTREEITEM child = tree->GetChildItem(item); child; child = tree->GetNextSiblingItem(child)) {
        if (TreeStateOfImage(IconOf(*tree, child)) == kStateRed)
            continue;
        // Counts the children that are not red. Without the several-children icon it matters only
        // whether there is one, so the loop stops at the first.
        ++outside;
        if (child == tapped)
            tappedCounted = true;
        if (!multi)
            break;
    }
    if (tapped || (!multi && outside == 0))
        turnRed(item);
    // Two remaining children are enough when one of them is the tapped one, since that leaves one
    // other. With three or more the item keeps its icon.
    if (!multi || !(outside == 1 || (outside == 2 && tappedCounted)))
        return;
    if (data == static_cast<DWORD_PTR>(-1)) {
        PropagateTapMark(tree, tree->GetParentItem(item));
        return;
    }
    if (!tapped)
        SetIcon(*tree, item, kStateBlack * kTreeIconsPerState + kParamNodeIcon);
    if (node) {
        // The slot's tab-mark bit goes; a copy of it is kept in the word's lower half.
        const int shift = ((tree->m_treeSlot - 1) % 7 + 7) % 7;
        const std::uint32_t bit = 1u << (24 + shift);
        if (node->spare_flags & bit)
            node->spare_flags |= 1u << (8 + shift);
        node->spare_flags &= ~bit;
    }
    PropagateTapMark(tree, tapped ? tapped : item);
}

// Climbs from item to the root, giving each parent the marked icon in its present colour. The
// climb ends early at a parent that is not red and still has a child with state bit 0x2000; item
// itself counts among those children.
void CMetadataTreeView::PropagateTapMark(CTreeCtrl *tree, HTREEITEM item) {
    while (tree && item) {
        HTREEITEM parent = tree->GetParentItem(item);
        if (!parent)
            return;
        const int parentImage = IconOf(*tree, parent);
        if (TreeStateOfImage(parentImage) != kStateRed)
            for (HTREEITEM child = tree->GetChildItem(parent); child; child = tree->GetNextSiblingItem(child))
                if (tree->GetItemState(child, 0x2000) & 0x2000)
                    return;
        if (TreeNodeOf(tree->GetItemData(item)))
            tree->SetItemState(parent, 0x4000, 0x6000);
        SetIcon(*tree, parent, InBlock(kMarkedParentIcon, TreeStateOfImage(parentImage)));
        item = parent;
    }
}
