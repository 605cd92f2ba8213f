// The Data Storage page: the node's storage codes in choice boxes filled from the application
// vocabulary's name tables, its pointers, and Apply, which writes the changed codes, the data code and the
// parameter string as one undoable group.
#include "tagtrees/tag_prop_data.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/kwlist.h"
#include "cvplatformgui/wait_cursor.h"
#include "cvstore/child_kinds.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/metadata_packet.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/param_model.h"
#include "cvstore/param_values.h"
#include "cvstore/parameter_keywords.h"
#include "cvstore/string_properties.h"
#include "cvstore/undo.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "tagtrees/language_combo.h"
#include "tagtrees/tag_prop_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using cvtagprop::Take;

// Shows one node's storage codes in choice boxes and writes the changed ones back as one undo
// group. LoadNode fills the boxes with items that carry keywords, so OnApply needs SelectedCode to
// turn a choice back into its code by name. EnableFields closes fields according to the node's
// flags, images and children. Edits mark the page modified, and OnApply does nothing without that
// mark. Pointers work differently: AddPointer and OnDeletePointer change the node's own list
// directly. OnApply opens the undo group before its first change, closes it after the last and
// then rebuilds the trees.
constexpr int kDataType = 101, kInitialDataType = 102, kParamType = 103, kInitialParamType = 104, kCompartment = 105,
              kBagType = 106, kSecondCode = 107, kFirstCode = 108, kParamString = 109, kNodeFlags4 = 110;
constexpr int kUndoEntryKeyword = 200;
// Parameter and data type codes the page reads.
constexpr int kChoiceParam = 12, kTextParam = 4, kRationalParam = 9, kUndefinedData = 7, kRationalData = 5;
// Moderation flags.
constexpr std::uint64_t kTextSearch = 0x400, kModuleConnection = 0x20000;

bool IsContainerType(int type) {
    return type == 1 || type == 2 || type == 3 || type == 4 || type == 5 || type == 14 || type == 88;
}

// The nearest ancestor that is a tab, button, buttontab or one of their bypassed forms.
perTreenode *ContainerOf(const perTreenode *node) {
    // The climb starts at the parent, so a node is never its own container. The root's type is
    // tested before the loop stops there, so the root itself can be the answer.
    for (std::uint32_t up = CvDbu_GetParentKW(node->keyword); up; up = CvDbu_GetParentKW(up)) {
        perTreenode *record = CvDbu_GetTS(up);
        if (!record)
            break;
        if (IsContainerType(record->node_type))
            return record;
        if (up == record->root)
            break;
    }
    return nullptr;
}

bool HasImages(const perTreenode *node) {
    return node->first_image_slot[0] != 0;
}

// Carries a pointer in the 64-bit value that ApplyKeywordChange takes for all its operations. The
// text behind it has to stay alive until that call returns.
std::uint64_t Word(const void *pointer) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Reads an optional sign and decimal digits from position; returns the position after the digits, or
// npos when no number starts there.
std::size_t ReadNumber(const std::string &text, std::size_t position, std::int32_t &value) {
    std::size_t at = position;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    const std::size_t digits = at;
    std::int64_t number = 0;
    // The bound ends the loop once the number reaches 0x7fffffff. It can then be 21474836469 at
    // most, so a long run of digits cannot overflow the 64-bit sum.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && number < 0x7fffffff)
        number = number * 10 + (text[at++] - '0');
    // A sign without digits is no number, and value keeps what the caller put there, which for
    // ReadTwoNumbers is 0.
    if (at == digits)
        return std::string::npos;
    value = static_cast<std::int32_t>(negative ? -number : number);
    return at;
}

} // namespace

void CTagPropData::ReadTwoNumbers(const std::string &text, std::int32_t &first, std::int32_t &second) {
    // Both results start at 0 and stay so for what cannot be read: "12, -5" gives 12 and -5, "7"
    // gives 7 and 0, "abc" gives 0 and 0. Commas, spaces and tabs between the numbers are skipped
    // in any mix.
    first = second = 0;
    std::size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos)
        return;
    at = ReadNumber(text, at, first);
    if (at == std::string::npos)
        return;
    at = text.find_first_not_of(", \t", at);
    if (at != std::string::npos)
        ReadNumber(text, at, second);
}

// The parameter type box needs its own handler because its choice decides what the format box
// lists, and the pointer boxes need theirs to note what AddPointer has to store. The data code box
// is read-only and has no entry.
BEGIN_MESSAGE_MAP(CTagPropData, CTagPropPage)
ON_CBN_SELCHANGE(IDC_COMPARTMENT, OnMarkModified)
ON_CBN_SELCHANGE(IDC_FORMAT, OnMarkModified)
ON_CBN_SELCHANGE(IDC_BAG, OnMarkModified)
ON_CBN_SELCHANGE(IDC_PARAM_STRING, OnMarkModified)
ON_CBN_EDITCHANGE(IDC_PARAM_STRING, OnMarkModified)
ON_BN_CLICKED(IDC_TEXT_SEARCH, OnMarkModified)
ON_CBN_SELCHANGE(IDC_PARAM_TYPE, OnParamTypeChange)
ON_CBN_SELCHANGE(IDC_POINTERS, OnPointerSelect)
ON_CBN_EDITCHANGE(IDC_POINTERS, OnPointerEdit)
ON_CBN_SELCHANGE(IDC_POINTER_TYPE, OnPointerTypeChange)
ON_BN_CLICKED(IDC_ADD_POINTER, AddPointer)
ON_BN_CLICKED(IDC_DELETE_POINTER, OnDeletePointer)
ON_BN_CLICKED(IDC_APPLY, OnApply)
ON_WM_SIZE()
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFFFFFF, OnToolTipText)
END_MESSAGE_MAP()

BOOL CTagPropData::OnInitDialog() {
    CTaskPanelDlg::OnInitDialog();
    const auto label = [](const char *key) { return cvtext::Label(key); };
    MakeStatic(m_compartmentCaption, this, IDC_COMPARTMENT_CAPTION,
               label("Messages/Panes/Tag Properties/Data/Captions/Compartment:"));
    MakeCombo(m_compartmentBox, this, IDC_COMPARTMENT);
    MakeStatic(m_paramTypeCaption, this, IDC_PARAM_TYPE_CAPTION,
               label("Messages/Panes/Tag Properties/Data/Captions/Data Type:"));
    MakeCombo(m_paramTypeBox, this, IDC_PARAM_TYPE);
    MakeStatic(m_formatCaption, this, IDC_FORMAT_CAPTION,
               label("Messages/Panes/Tag Properties/Data/Captions/Data Format:"));
    MakeCombo(m_formatBox, this, IDC_FORMAT);
    MakeStatic(m_bagCaption, this, IDC_BAG_CAPTION,
               label("Messages/Panes/Tag Properties/Data/Captions/Data Quantity:"));
    MakeCombo(m_bagBox, this, IDC_BAG);
    MakeStatic(m_codeCaption, this, IDC_CODE_CAPTION, label("Messages/Panes/Tag Properties/Data/Captions/Data Code:"));
    MakeEdit(m_code, this, IDC_CODE, ES_READONLY);
    MakeStatic(m_pointersCaption, this, IDC_POINTERS_CAPTION,
               label("Messages/Panes/Tag Properties/Data/Buttons/Pointers:"));
    MakeCombo(m_pointerBox, this, IDC_POINTERS, CBS_DROPDOWN);
    MakeStatic(m_pointerTypeCaption, this, IDC_POINTER_TYPE_CAPTION,
               label("Messages/Panes/Tag Properties/Data/Buttons/Pointer Type:"));
    MakeCombo(m_pointerTypeBox, this, IDC_POINTER_TYPE);
    MakeStatic(m_paramStringCaption, this, IDC_PARAM_STRING_CAPTION,
               label("Messages/Panes/Tag Properties/Data/Captions/Param String:"));
    MakeCombo(m_paramStringBox, this, IDC_PARAM_STRING, CBS_DROPDOWN);
    MakeButton(m_add, this, IDC_ADD_POINTER, u"Add Pointer");
    MakeButton(m_delete, this, IDC_DELETE_POINTER,
               label("Messages/Panes/Tag Properties/Data/Buttons/Apply/Delete the Pool"));
    MakeButton(m_apply, this, IDC_APPLY, label("Messages/Panes/Tag Properties/Captions/Apply/Apply Changes"));
    MakeButton(m_textSearch, this, IDC_TEXT_SEARCH,
               cvtext::Help("Messages/Panes/Tag Properties/Data/Captions/Allow text searches/Text as Help/Allow text "
                            "searches on this parameter string. (Uses more memory)"),
               BS_AUTOCHECKBOX);
    // With no record remembered, the first node that LoadNode gets counts as a new one and its
    // values are read.
    m_pLastLoaded = nullptr;
    m_nChildren = 0;
    EnableToolTips(TRUE);
    m_apply.EnableWindow(FALSE);
    LayoutControls();
    return TRUE;
}

void CTagPropData::SetModified(BOOL bModified) {
    SetModifiedFlags(bModified, m_apply);
}

void CTagPropData::OnMarkModified() {
    if (m_pNode)
        SetModified(TRUE);
    else
        m_apply.EnableWindow(FALSE);
}

std::uint32_t CTagPropData::TableKeyword(const char *name) const {
    // Without the application vocabulary's root the result is 0, which FillPointerTypes treats as
    // a table without names.
    const std::uint32_t root = AppVocabRoot();
    return root ? CvDbE_LookUpKeyword(name, root, 0, 0, 1) : 0;
}

void CTagPropData::LoadNode(LPARAM node, int bForce) {
    m_apply.EnableWindow(FALSE);
    perTreenode *record = RecordOf(node);
    // A repeated call for the same node ends here unless it is forced, so the boxes keep what the
    // user has typed.
    if (!bForce && record && record == m_pNode)
        return;
    // A collapsed group returns before m_pNode changes, so the node is not taken for loaded when
    // the group is opened and LoadNode is called again.
    if (!IsGroupExpanded())
        return;
    m_pNode = record;
    CWnd *const boxes[] = {&m_compartmentBox, &m_paramTypeBox,   &m_formatBox,      &m_bagBox,
                           &m_pointerBox,     &m_pointerTypeBox, &m_paramStringBox, &m_code};
    // Without a node the boxes must be closed here, since EnableFields reads m_pNode and is not
    // reached on this path.
    if (!record) {
        m_code.SetWindowText(u"");
        for (CComboBox *box :
             {&m_compartments, &m_paramTypes, &m_formats, &m_bags, &m_pointers, &m_pointerTypes, &m_paramStrings})
            box->ResetContent();
        for (CWnd *box : boxes)
            box->EnableWindow(FALSE);
        m_add.EnableWindow(FALSE);
        return;
    }
    const char *language = m_pDoc ? m_pDoc->m_Languages[LANG_UI].utf8 : "en";
    if (record != m_pLastLoaded || bForce) {
        m_pLastLoaded = record;
        m_nChildren = CvDbE_HasChildren(record);
        perTreenode *container = ContainerOf(record);
        // The tables behind the choice boxes hang below the application vocabulary's root, so
        // without it the boxes are left as they are.
        if (AppVocabRoot()) {
            // An undefined data type shows as text outside a choice container; the record keeps its own.
            int paramType = record->param_type;
            if (record->data_type == kUndefinedData && !(container && container->param_type == kChoiceParam))
                paramType = kTextParam;
            if (record->node_flags & CV_NF_CHOICE_ITEM) {
                // The call gets the addresses of buffer and owned, so it can hand back memory of
                // its own in place of the local array. The text goes into the box before that
                // memory is freed, because value may point into it.
                char text[256] = {};
                char *buffer = text;
                std::int32_t owned = 0;
                const char *value = CvDb_MakeChoiceValue(nullptr, container, record, nullptr, nullptr, &buffer,
                                                         sizeof text, &owned, record->compartment);
                m_code.SetWindowText(cvplat::Utf8ToUtf16(value ? value : "").c_str());
                if (owned)
                    CvMarkup_Free(reinterpret_cast<void **>(&buffer));
            } else {
                // Two 32-bit numbers take at most 11 characters each; with the space and the
                // terminator that makes 24 of the 32.
                char text[32] = {};
                std::snprintf(text, sizeof text, "%d %d", record->code, record->code2);
                m_code.SetWindowText(cvplat::Utf8ToUtf16(text).c_str());
            }
            std::uint32_t chosen = 0;
            FillNameTableCombo(TableKeyword("compartment_names"), &m_compartments,
                               CvDbu_Get_compartment_names(record->compartment), &chosen, FALSE, language, FALSE);
            // A bag type of 0 is shown as 1, the lowest code that OnApply looks for in this box.
            FillNameTableCombo(TableKeyword("param_bag_type_names"), &m_bags,
                               CvDbu_Get_param_bag_type_names(record->bag_type ? record->bag_type : 1), &chosen, FALSE,
                               language, FALSE);
            // The parameter type comes first because the keyword it yields is the table of the
            // formats offered for it. FillFormats lists them with none chosen, and the call after
            // it picks the record's own format by name.
            std::uint32_t paramTypeKeyword = 0;
            FillNameTableCombo(TableKeyword("param_type_names"), &m_paramTypes, CvDbu_Get_param_type_names(paramType),
                               &paramTypeKeyword, FALSE, language, FALSE);
            FillFormats(paramTypeKeyword);
            std::uint32_t format = 0;
            FillNameTableCombo(paramTypeKeyword, &m_formats, CvDbu_Get_exif_param_type_names(record->data_type),
                               &format, TRUE, language, FALSE);
            // Each item's data is the pointer's position in the node's list. AddPointer,
            // OnPointerSelect and OnDeletePointer find the entry by that number and not by its
            // text.
            m_pointers.ResetContent();
            const CV_KWLIST_STRUCT_T *list = record->pointer_list;
            for (int i = 0; list && i < list->count; ++i) {
                const auto *path = reinterpret_cast<const char *>(list->keys[i]);
                const int index = m_pointers.AddString(cvplat::Utf8ToUtf16(path ? path : "").c_str());
                m_pointers.SetItemData(index, static_cast<DWORD_PTR>(i));
            }
            m_delete.EnableWindow(list && list->count > 0 ? TRUE : FALSE);
            FillPointerTypes(kPointerKindMask, TableKeyword("pointer_types"));
            // Drops the marks left from the node shown before, so that OnApply does not store that
            // node's pointer edit here.
            m_bPointerTypeChanged = m_bPointerEdited = false;
            // The box starts with just the node's own string. OnApply reads the box's text and not
            // its selection, so a typed value counts as well.
            m_paramStrings.ResetContent();
            const int entry = m_paramStrings.AddString(cvtagprop::FromEscaped(record->node_name).c_str());
            m_paramStrings.SetCurSel(entry);
            m_add.EnableWindow(m_pointerTypes.GetCurSel() >= 0 ? TRUE : FALSE);
            for (CComboBoxView *box : {&m_compartmentBox, &m_paramTypeBox, &m_formatBox, &m_bagBox, &m_pointerBox,
                                       &m_pointerTypeBox, &m_paramStringBox})
                box->Flush();
        }
    }
    EnableFields();
    m_textSearch.SetCheck((record->node_flags2 & kTextSearch) ? 1 : 0);
}

void CTagPropData::EnableFields() {
    // Example: a node with images, parameter type 0 and no children has quantity, type, format and
    // compartment closed but its string open. Sub-nodes alone close type and format; a module
    // connection closes string, quantity, type and format. m_pNode must not be null here.
    const bool module = (m_pNode->node_flags2 & kModuleConnection) != 0;
    const bool subNodes = (m_nChildren & (CV_CHILDREN_TAG | CV_CHILDREN_OTHER)) != 0;
    const bool locked = (HasImages(m_pNode) && m_pNode->param_type == 0) || module;
    m_paramStringBox.EnableWindow(module ? FALSE : TRUE);
    m_bagBox.EnableWindow(locked ? FALSE : TRUE);
    m_paramTypeBox.EnableWindow(locked || subNodes ? FALSE : TRUE);
    m_formatBox.EnableWindow(locked || subNodes ? FALSE : TRUE);
    m_compartmentBox.EnableWindow(HasImages(m_pNode) ? FALSE : TRUE);
    // These three are opened for whatever node is shown, which undoes the closing LoadNode did
    // while there was none.
    m_code.EnableWindow(TRUE);
    m_pointerBox.EnableWindow(TRUE);
    m_pointerTypeBox.EnableWindow(TRUE);
}

void CTagPropData::FillFormats(std::uint32_t paramTypeKeyword) {
    const char *language = m_pDoc ? m_pDoc->m_Languages[LANG_UI].utf8 : "en";
    std::uint32_t chosen = 0;
    // No name is passed to select by, since after a change of type the old format need not belong
    // to the new one.
    FillNameTableCombo(paramTypeKeyword, &m_formats, nullptr, &chosen, TRUE, language, FALSE);
    m_formatBox.Flush();
}

void CTagPropData::FillPointerTypes(std::uint32_t mask, std::uint32_t pointerTypesKeyword) {
    m_pointerTypes.ResetContent();
    const char *language = m_pDoc ? m_pDoc->m_Languages[LANG_UI].utf8 : "en";
    // Tries the six bits from 0x10 to 0x200. A bit outside the mask, or one whose name has no
    // keyword in the table, gets no item, so a kind must be read from the item data and never
    // worked out from the index.
    for (std::uint32_t bit = 0x10; bit <= 0x200; bit <<= 1) {
        const char *name = CvDbu_Get_pointer_type_names(bit);
        const std::uint32_t kind =
            name && pointerTypesKeyword ? CvDbE_LookUpKeyword(name, pointerTypesKeyword, 0, 0, 1) : 0;
        if (!kind || !(bit & mask))
            continue;
        const int index =
            m_pointerTypes.AddString(Take(CvDbE_GetFriendlyName(kind, language, 0, "tpdp", nullptr, 0)).c_str());
        m_pointerTypes.SetItemData(index, bit);
    }
    m_pointerTypeBox.Flush();
}

void CTagPropData::OnParamTypeChange() {
    OnMarkModified();
    // The item data is the chosen type's keyword, under which FillFormats looks for the formats;
    // with nothing selected it gets 0.
    const int selection = m_paramTypes.GetCurSel();
    FillFormats(selection >= 0 ? static_cast<std::uint32_t>(m_paramTypes.GetItemData(selection)) : 0);
}

void CTagPropData::OnPointerEdit() {
    OnMarkModified();
    // OnApply calls AddPointer when this mark is set, so a typed destination is stored even if the
    // Add button was not pressed.
    m_bPointerEdited = true;
}

void CTagPropData::OnPointerSelect() {
    const int selection = m_pointers.GetCurSel();
    // 0x100 is the kind proposed for a new pointer. A selected pointer replaces it with the kind
    // stored in the list, provided that its position lies within the list.
    std::uint32_t kind = 0x100;
    if (selection < 0) {
        m_add.EnableWindow(TRUE);
        m_add.SetWindowText(cvtext::Label("Messages/Panes/Tag Properties/Data/Apply new Pointer").c_str());
        m_delete.EnableWindow(FALSE);
    } else {
        m_delete.EnableWindow(TRUE);
        const CV_KWLIST_STRUCT_T *list = m_pNode ? m_pNode->pointer_list : nullptr;
        const auto position = static_cast<int>(m_pointers.GetItemData(selection));
        if (list && position >= 0 && position < list->count)
            kind = static_cast<std::uint32_t>(list->values[position]);
    }
    // Kinds match by shared bits and the loop does not stop at a hit, so a kind with several bits
    // ends on the highest one listed: 0x30 selects 0x10 first and then 0x20.
    for (int i = 0; i < m_pointerTypes.GetCount(); ++i)
        if ((m_pointerTypes.GetItemData(i) & kind) != 0)
            m_pointerTypes.SetCurSel(i);
    m_pointerTypeBox.Flush();
}

void CTagPropData::OnPointerTypeChange() {
    // A new kind is worth storing even if the destination stays the same, so it has its own mark
    // beside m_bPointerEdited.
    m_bPointerTypeChanged = true;
    if (m_pointerTypes.GetCurSel() >= 0 && m_pNode)
        SetModified(TRUE);
    else if (m_pointerTypes.GetCurSel() < 0)
        SetModified(FALSE);
}

// Serves both the Add button and OnApply. With a pointer selected it rewrites that entry, and with
// typed text alone it appends a new one. It writes to the node's list directly, not through
// ApplyKeywordChange, and does nothing while no kind is chosen.
void CTagPropData::AddPointer() {
    const int kindIndex = m_pointerTypes.GetCurSel();
    if (kindIndex < 0 || !m_pNode)
        return;
    const auto kind = static_cast<std::intptr_t>(m_pointerTypes.GetItemData(kindIndex));
    const int selection = m_pointers.GetCurSel();
    std::u16string destination;
    if (selection >= 0)
        m_pointers.GetLBText(selection, destination);
    const std::u16string typed = m_pointerBox.GetWindowText();
    if (selection >= 0) {
        CV_KWLIST_STRUCT_T *list = m_pNode->pointer_list;
        const auto position = static_cast<int>(m_pointers.GetItemData(selection));
        if (!list || position < 0 || position >= list->count)
            return;
        // The typed text wins over the selected item, so editing a selected destination changes
        // that entry; an empty edit field keeps the old one.
        const std::string path = cvplat::Utf16ToUtf8(typed.empty() ? destination : typed);
        const auto *stored = reinterpret_cast<const char *>(list->keys[position]);
        const bool moved = !stored || path != stored;
        // A changed destination replaces the entry's text; a changed kind alone updates the entry too.
        if (moved) {
            // The list owns its texts, so the old one is freed before the copy takes its slot. The
            // copy leaves out the terminator and relies on zeroed memory for it.
            void *old = reinterpret_cast<void *>(list->keys[position]);
            CvMarkup_Free(&old);
            char *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(path.size() + 1), 1, "tpdp"));
            std::memcpy(copy, path.data(), path.size());
            list->keys[position] = reinterpret_cast<std::intptr_t>(copy);
            // A combo box cannot change an item's text in place, so the item is deleted and
            // inserted again. That loses its data and the selection, and both have to be set anew.
            m_pointers.DeleteString(static_cast<UINT>(selection));
            m_pointers.InsertString(selection, cvplat::Utf8ToUtf16(path).c_str());
            m_pointers.SetItemData(selection, static_cast<DWORD_PTR>(position));
            m_pointers.SetCurSel(selection);
        }
        list->values[position] = kind;
    } else if (!typed.empty()) {
        if (!m_pNode->pointer_list)
            m_pNode->pointer_list =
                static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "tpdp"));
        const std::string path = cvplat::Utf16ToUtf8(typed);
        char *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(path.size() + 1), 1, "tpdp"));
        std::memcpy(copy, path.data(), path.size());
        CvMarkup_ModifyKwList(m_pNode->pointer_list, reinterpret_cast<std::intptr_t>(copy), kind, 5, "tpdp");
        const int index = m_pointers.AddString(typed.c_str());
        // The new pointer is taken to be the last in the list, so the third one gets position 2.
        m_pointers.SetItemData(index, static_cast<DWORD_PTR>(m_pNode->pointer_list->count - 1));
        m_delete.EnableWindow(TRUE);
    }
    m_pointerBox.Flush();
}

void CTagPropData::OnDeletePointer() {
    const int selection = m_pointers.GetCurSel();
    CV_KWLIST_STRUCT_T *list = m_pNode ? m_pNode->pointer_list : nullptr;
    if (selection < 0 || !list)
        return;
    // The position is read before the item is deleted, because its data goes with it.
    const auto position = static_cast<int>(m_pointers.GetItemData(selection));
    m_pointers.DeleteString(static_cast<UINT>(selection));
    if (position >= 0 && position < list->count) {
        // The text is freed while the position still names this entry; after the removal the slot
        // may hold the next pointer's text.
        void *old = reinterpret_cast<void *>(list->keys[position]);
        CvMarkup_Free(&old);
        CvMarkup_DelFromKwList(list, position, 1);
    }
    // The box lists the pointers in the list's order, and the list closed its gap: each entry's data is its
    // place again.
    for (int i = 0; i < m_pointers.GetCount(); ++i)
        m_pointers.SetItemData(i, static_cast<DWORD_PTR>(i));
    // The index stays the same and now shows the following pointer, unless the last one was
    // deleted: of three pointers, deleting index 2 selects index 1.
    if (m_pointers.GetCount() > 0)
        m_pointers.SetCurSel(std::min(selection, m_pointers.GetCount() - 1));
    m_delete.EnableWindow(list->count > 0 ? TRUE : FALSE);
    m_pointerBox.Flush();
    // A deletion does not wait for Apply, so the pointers are processed here.
    if (m_pDoc)
        CvDbE_ProcessPointers(m_pDoc->m_Languages[LANG_UI].utf8, nullptr, nullptr);
}

// The items carry keywords, so the chosen keyword's own name, not its translated label, is
// compared with the name of each code from first to last. Codes without a name are passed over.
// The result is -1 without a selection or when no code in the range has that name, and OnApply
// writes nothing for a negative code.
int CTagPropData::SelectedCode(CComboBox &box, const char *(*names)(std::int32_t), int first, int last) const {
    const int selection = box.GetCurSel();
    const char *chosen =
        selection >= 0 ? CvDbE_GetKeywordName(static_cast<std::uint32_t>(box.GetItemData(selection))) : nullptr;
    for (int code = first; chosen && code <= last; ++code)
        if (const char *name = names(code); name && std::strcmp(name, chosen) == 0)
            return code;
    return -1;
}

void CTagPropData::OnApply() {
    if (!m_bModified || !m_pNode || !m_pDoc)
        return;
    CCorvaneDoc &doc = *m_pDoc;
    perTreenode *node = m_pNode;
    const std::uint32_t keyword = node->keyword;
    // The undo position goes in by address with each change, so that one step can move it on for
    // the next.
    const auto apply = [&](int operation, std::uint64_t value) {
        doc.ApplyKeywordChange(&doc.m_nUndoPosition, 1, keyword, value, 0, operation, 0);
    };
    const std::u16string description =
        cvtext::Label("A Reorganization of CVAP/Globals/Undo-Redo/Changes to Data Properties for") + u" " +
        Take(CvDbE_GetFriendlyName(keyword, doc.m_Languages[LANG_UI].utf8, 0, "tpdl", nullptr, 0));
    // This has to come before the first change. A non-zero result leaves the node untouched and
    // the page still modified, so Apply can be pressed again.
    if (CvDbE_Redoolet(description.c_str(), &doc.m_UndoList.list, &doc.m_nUndoBeginIndex, &doc.m_nUndoPosition) != 0)
        return;
    // A pending pointer edit is stored first, and the marks are then cleared so that the next
    // Apply does not store it twice.
    if (m_bPointerTypeChanged || m_bPointerEdited) {
        AddPointer();
        m_bPointerTypeChanged = m_bPointerEdited = false;
    }
    // Type, format and compartment are written only for nodes the user made. The bounds given to
    // SelectedCode are the codes it searches: 0 to 47, 0 to 36 and 0 to 8.
    if (node->display_flags & CV_DF_NEW_BY_USER) {
        const int paramType = SelectedCode(m_paramTypes, CvDbu_Get_param_type_names, 0, 47);
        if (paramType >= 0 && paramType != node->param_type)
            doc.ApplyKeywordChange(&doc.m_nUndoPosition, 1, keyword, static_cast<std::uint64_t>(paramType), 0,
                                   kParamType, node->param_type == 0 ? 2 : 0);
        int dataType = SelectedCode(m_formats, CvDbu_Get_exif_param_type_names, 0, 36);
        // With no format chosen, a node of parameter type 9 gets data type 5; for other types the
        // data type is left alone.
        if (m_formats.GetCurSel() < 0 && node->param_type == kRationalParam)
            dataType = kRationalData;
        if (dataType >= 0 && dataType != node->data_type) {
            // The current and the initial data type are written as a pair, so they agree after
            // Apply.
            apply(kDataType, static_cast<std::uint64_t>(dataType));
            apply(kInitialDataType, static_cast<std::uint64_t>(dataType));
        }
        const int compartment = SelectedCode(m_compartments, CvDbu_Get_compartment_names, 0, 8);
        if (compartment >= 0 && compartment != node->compartment)
            apply(kCompartment, static_cast<std::uint64_t>(compartment));
    }
    // The values are fetched only when the flag was clear, so a second Apply does not fetch them
    // again. The flag is set before the fetch.
    if (m_textSearch.GetCheck() && !(node->node_flags2 & kTextSearch)) {
        CWaitCursor wait;
        node->node_flags2 |= kTextSearch;
        CvDbE_RetrieveParamValues(keyword);
    }

    const std::u16string text = m_paramStringBox.GetWindowText();
    const std::string utf8 = cvplat::Utf16ToUtf8(text);
    const auto setCodes = [&] {
        std::int32_t first = 0, second = 0;
        ReadTwoNumbers(utf8, first, second);
        // Going through the unsigned 32-bit type keeps a negative code in the low half: -1 is
        // passed as 0xffffffff and not as 64 set bits.
        apply(kFirstCode, static_cast<std::uint64_t>(static_cast<std::uint32_t>(first)));
        apply(kSecondCode, static_cast<std::uint64_t>(static_cast<std::uint32_t>(second)));
    };
    const auto setString = [&](const std::string &value) {
        // An unchanged string adds no undo step; a node without a string counts as changed.
        if (!node->node_name || value != node->node_name)
            apply(kParamString, Word(value.c_str()));
    };
    // When another node governs this one's parameter, the box's text is a value for that node,
    // whose data type decides how it is stored. Without such a node, or when the node governs
    // itself, the text is read as the two data codes.
    perTreenode *taker = CvDbE_GetGoverningParamTaker(node);
    if (taker && taker != node) {
        if (taker->param_type == kChoiceParam) {
            // An item of a choice carries no types of its own. The four type fields go to 0 after
            // the box values were written above, so the zeros win, and the flag makes LoadNode
            // show a choice value in place of the two codes.
            for (int operation : {kParamType, kDataType, kInitialParamType, kInitialDataType})
                apply(operation, 0);
            apply(kNodeFlags4, node->node_flags | CV_NF_CHOICE_ITEM);
        }
        const int takerData = taker->data_type;
        // For these data types a node without a string takes its keyword's name. The name is
        // written straight into the node, not as an undo step, and setString below then compares
        // the box's text with it.
        if ((takerData == 17 || takerData == 2 || takerData == 18 || takerData == 19) && !node->node_name) {
            if (const char *name = CvDbE_GetKeywordName(keyword)) {
                const std::size_t length = std::strlen(name);
                node->node_name =
                    static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(length + 1), 1, "sus1"));
                std::memcpy(node->node_name, name, length);
            }
        }
        // These data types take numbers, so the text "3, 7" sets the codes to 3 and 7 and leaves
        // the string as it is.
        if (takerData == 1 || takerData == 3 || takerData == 8) {
            setCodes();
        } else if (takerData == 11 || takerData == 12) {
            if (utf8.empty()) {
                // An empty text has nothing to bring into standard form, so the node's string is
                // freed instead.
                CvMarkup_Free(reinterpret_cast<void **>(&node->node_name));
            } else {
                std::int32_t paramType = taker->param_type, dataType = takerData, noValue = 0;
                // The buffer has at least 512 characters and grows with a long text: 600
                // characters get 609. Reading the result through c_str() stops at the terminator
                // and leaves out the unused rest.
                std::u16string standard(std::max<std::size_t>(512, text.size() + 9), u'\0');
                CvDb_MakeStandardString(taker->keyword, 0, &paramType, &dataType, standard.data(),
                                        static_cast<std::uint32_t>(standard.size()), utf8.c_str(), &noValue, nullptr);
                setString(cvplat::Utf16ToUtf8(standard.c_str()));
            }
        } else {
            setString(utf8);
        }
    } else {
        setCodes();
    }
    // The quantity is compared outside the block for user-made nodes, so it can be changed on
    // other nodes too.
    const int bag = SelectedCode(m_bags, CvDbu_Get_param_bag_type_names, 1, 4);
    if (bag >= 0 && bag != node->bag_type)
        apply(kBagType, static_cast<std::uint64_t>(bag));
    SetModified(FALSE);
    // Closes the group with the begin index that CvDbE_Redoolet received by address and under the
    // same description. The trees are rebuilt after that, when the node has its final codes.
    CvDbE_UndoEntry(description.c_str(), &doc.m_UndoList.list, doc.m_nUndoBeginIndex, &doc.m_nUndoPosition,
                    kUndoEntryKeyword, 0, 0, 0, keyword, &doc.m_AdditionalUserNames);
    doc.RebuildTagTrees(1, &doc.m_AdditionalUserNames);
}

void CTagPropData::OnSize(UINT nType, int cx, int cy) {
    CTaskPanelDlg::OnSize(nType, cx, cy);
    LayoutControls();
    UpdateWindow();
}

void CTagPropData::LayoutControls() {
    // The text search box is the last control OnInitDialog makes, so its window shows that the
    // others exist. A size message that comes earlier ends here.
    if (!m_textSearch.GetSafeHwnd())
        return;
    RECT rect{};
    GetClientRect(&rect);
    const int w = rect.right - rect.left;
    const struct {
        CStatic &caption;
        CWnd &field;
    } rows[] = {{m_compartmentCaption, m_compartmentBox},
                {m_paramTypeCaption, m_paramTypeBox},
                {m_formatCaption, m_formatBox},
                {m_bagCaption, m_bagBox},
                {m_codeCaption, m_code},
                {m_pointersCaption, m_pointerBox},
                {m_pointerTypeCaption, m_pointerTypeBox},
                {m_paramStringCaption, m_paramStringBox}};
    // In a narrow pane the eight rows of 26 end at 208, where the buttons stand, and the check box
    // follows 26 lower at 234.
    if (w < 386) {
        int y = 0;
        for (const auto &row : rows) {
            row.caption.MoveWindow(0, y, 95, 23);
            row.field.MoveWindow(95, y, std::max(w - 95, 1), 23);
            y += 26;
        }
        // At width 295 half is 100, so Add covers 95 to 195 and Delete 197 to 295. The lower bound
        // of 1 keeps the widths positive in a pane narrower than the captions.
        const int half = std::max((w - 95) / 2, 1);
        m_apply.MoveWindow(0, 208, 95, 23);
        m_add.MoveWindow(95, 208, half, 23);
        m_delete.MoveWindow(95 + half + 2, 208, std::max(w - (95 + half + 2), 1), 23);
        m_textSearch.MoveWindow(0, 234, w, 29);
        return;
    }
    const int mid = w / 2;
    // Left: compartment, data format, data code; right: parameter type, bag, pointers, kind, string.
    int left = 0, right = 0;
    // The numbers are places in the rows array, so its order matters here. The right column has
    // five rows and ends at 4 * 26 + 23 = 127, just above the buttons at 128.
    for (int i : {0, 2, 4}) {
        rows[i].caption.MoveWindow(0, left, 100, 23);
        rows[i].field.MoveWindow(103, left, mid - 103, 23);
        left += 26;
    }
    for (int i : {1, 3, 5, 6, 7}) {
        rows[i].caption.MoveWindow(mid + 12, right, 60, 23);
        rows[i].field.MoveWindow(mid + 75, right, w - (mid + 75), 23);
        right += 26;
    }
    // At width 400 mid is 200 and third is 62, so the buttons start at 212, 274 and 336, each 60
    // wide.
    const int third = (w - (mid + 12)) / 3;
    m_apply.MoveWindow(mid + 12, 128, third - 2, 23);
    m_add.MoveWindow(mid + 12 + third, 128, third - 2, 23);
    m_delete.MoveWindow(mid + 12 + 2 * third, 128, third - 2, 23);
    m_textSearch.MoveWindow(0, 128, mid, 29);
}

std::u16string CTagPropData::ToolTipFor(UINT id) {
    // The same test on LoadNode's child kinds as in EnableFields, so the type and format tips can
    // tell why sub-nodes keep those boxes closed.
    const bool subNodes = (m_nChildren & (CV_CHILDREN_TAG | CV_CHILDREN_OTHER)) != 0;
    std::u16string tip;
    switch (id) {
    case IDC_POINTERS:
        // The tip gives the selected pointer in full, however narrow the box is; without a
        // selection it tells how to make a new one.
        if (const int selection = m_pointers.GetCurSel(); selection >= 0)
            m_pointers.GetLBText(selection, tip);
        else
            tip = cvtext::Tip("Messages/Panes/Tag Properties/Data/ToolTips/Pointer/NewMessage/Create a new pointer by "
                              "changing this");
        break;
    case IDC_PARAM_TYPE:
        tip = cvtext::Tip(subNodes ? "Messages/Panes/Tag Properties/Data/ToolTips/Type/Disabled/Cannot change data "
                                     "because this node already has sub-nodes"
                                   : "Messages/Panes/Tag Properties/Data/ToolTips/Type/Enabled/The data type of Tag");
        break;
    case IDC_FORMAT:
        tip =
            cvtext::Tip(subNodes ? "Messages/Panes/Tag Properties/Data/ToolTips/Format/Disabled/Cannot change param "
                                   "data because this node already has sub-nodes"
                                 : "Messages/Panes/Tag Properties/Data/ToolTips/Format/Enabled/Data format of the Tag");
        break;
    case IDC_CODE:
        tip = cvtext::Tip("Messages/Panes/Tag Properties/Data/ToolTips/Code/Tag Code");
        break;
    case IDC_COMPARTMENT:
        tip = cvtext::Tip("Messages/Panes/Tag Properties/Data/ToolTips/Compartment/The metadata compartment this tag "
                          "belongs to. ie. EXIF, IPTC, XMP, CVMD");
        break;
    case IDC_POINTER_TYPE:
        tip = cvtext::Tip("Messages/Panes/Tag Properties/Data/ToolTips/PtrType/The type of the above-selected pointer. "
                          "See manual for details");
        break;
    case IDC_BAG:
        tip =
            cvtext::Tip("Messages/Panes/Tag Properties/Data/ToolTips/QuantityIndicator/In XMP, the RDF grouping to be "
                        "applied to the parameters of this tag");
        break;
    case IDC_PARAM_STRING:
        if (const int selection = m_paramStrings.GetCurSel(); selection >= 0) {
            std::u16string entry;
            m_paramStrings.GetLBText(selection, entry);
            tip = cvtext::Tip("Messages/Panes/Tag Properties/Data/ToolTips/ParamStringFull/The string which will be "
                              "embedded into the metadata:") +
                  u" " + entry;
        } else {
            tip =
                cvtext::Tip("Messages/Panes/Tag Properties/Data/ToolTips/ParamStringEmpty/If the parent node requires "
                            "a parameter, this is the string which will be embedded into the metadata:");
        }
        break;
    case IDC_APPLY:
        tip = cvtext::Tip(subNodes ? "Messages/Panes/Tag Properties/Data/ToolTips/Apply Changes/Cannot/Cannot change "
                                     "param data because this node has sub-nodes"
                                   : "Messages/Panes/Tag Properties/Data/ToolTips/Apply Changes/Can/Apply the changes "
                                     "made to this section");
        break;
    default:
        // Controls without a case above, such as the Add and Delete buttons, get their tip from
        // the table lookup.
        tip = ToolTipFromTable(id, {});
        break;
    }
    return tip;
}
