// The General page: loading a node's identity into the controls, writing the edits back as one undoable
// group, and RefreshNodeDisplay, which every pane calls after a node's name, type or icon changed.
#include "tagtrees/tag_prop_main.h"

#include "controls/confirm_changes_dlg.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/messages.h"
#include "cvstore/param_model.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_drawing.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "metadata/meta_data_view.h"
#include "metadata/metadata_tree_view.h"
#include "metadata/whack_search_view.h"
#include "tagging/tabview.h"
#include "tagging/tag_bag_view.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_prop_internal.h"
#include "tagtrees/tag_prop_view.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tap_layout.h"
#include "tagtrees/tap_tabs.h"
#include "tagtrees/tree_items.h"
#include "vocabweb/web_vocabularies.h"

#include <algorithm>
#include <cstring>

namespace {

using cvtagprop::IsHoldingBuffer;
using cvtagprop::Take;

// Action codes for ApplyKeywordChange, which takes them as its sixth argument. OnApply sends the
// code for each field that changed, then kMarkChanged once at the end.
constexpr int kChartShow = 114, kChartRemove = 115, kFriendlyName = 120, kRename = 130, kNodeType = 131,
              kDeclaredType = 132, kMarkChanged = 99;
// Handed to CvDbE_UndoEntry when OnApply closes its undo group.
constexpr int kUndoEntryKeyword = 200;
// The type-name table of the application vocabulary.
constexpr int kTypeNameTable = 11;
// Tree images come in blocks of this many per state.
constexpr int kIconBlock = 115;

// The offered type whose entry stands for the node type.
int EntryTypeOf(int type) {
    // Folds a bypassed type onto the entry of its plain form, since the box lists plain types
    // only: 14 shows as 1, 5 as 2, 4 as 3 and 15 as 11. The default 0 matches no offered code, so
    // the box is left without a selection.
    switch (type) {
    case 1:
    case 14:
        return 1;
    case 3:
    case 4:
    case 88:
        return 3;
    case 2:
    case 5:
        return 2;
    case 11:
    case 15:
    case 77:
    case 78:
    case 79:
    case 80:
        return 11;
    default:
        return 0;
    }
}

// The bypassed form of a chosen type.
int BypassedType(int type) {
    // Undone by EntryTypeOf: 2 becomes 5 here, and 5 selects entry 2 again when the node is
    // loaded. A new pair has to be added to both switches and to the bypass switch in LoadNode.
    switch (type) {
    case 11:
        return 15;
    case 1:
        return 14;
    case 2:
        return 5;
    case 3:
    case 88:
        return 4;
    default:
        return type;
    }
}

// Asks with 0 where ExactFriendlyName asks with 1, so the two can differ for the same language.
// Use this one for display and the exact one for the edit box. Keyword 0 gives an empty string
// without asking the store.
std::u16string FallbackName(std::uint32_t keyword, const char *language) {
    return keyword ? Take(CvDbE_GetFriendlyName(keyword, language, 0, "tpmn", nullptr, 0)) : std::u16string();
}

// Fills each %s from left to right, so "%s %s->%s" with Head, Red and Blue gives "Head Red->Blue".
// Inserted text is not scanned again, so a name that contains %s comes through unchanged. A %s
// left over when the parts run out stays as it is.
std::u16string Format(const std::u16string &format, std::initializer_list<std::u16string> parts) {
    std::u16string out;
    auto part = parts.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u's' && part != parts.end()) {
            out += *part++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// Carries a string's address through the 64-bit value arguments of ApplyKeywordChange. No
// ownership goes with it, so the string must stay alive at least until the call returns; OnApply
// keeps them in locals for that.
std::uint64_t Word(const void *pointer) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

} // namespace

// Cuts at the last equals sign: "Width=5" renamed to Breadth gives "Breadth=5", and "a=b=5" gives
// the same, because the old name may hold an equals sign itself. Without one, the whole text is
// replaced.
std::u16string RenamedTreeItemText(const std::u16string &text, const std::u16string &name) {
    const std::size_t equals = text.rfind(u'=');
    return equals == std::u16string::npos ? name : name + text.substr(equals);
}

// Changes to type, parameter, bypass and chart share one handler that only marks the page
// modified; OnApply works out what differs from the node. The two name boxes have handlers of
// their own.
BEGIN_MESSAGE_MAP(CTagPropMain, CTagPropPage)
ON_CBN_SELCHANGE(IDC_LANGUAGE, OnLanguageChange)
ON_EN_CHANGE(IDC_KEYWORD, OnKeywordNameChange)
ON_EN_CHANGE(IDC_FRIENDLY, OnFriendlyNameChange)
ON_CBN_SELCHANGE(IDC_TYPE, OnFieldChange)
ON_CBN_SELCHANGE(IDC_PARAM, OnFieldChange)
ON_CBN_EDITCHANGE(IDC_PARAM, OnFieldChange)
ON_BN_CLICKED(IDC_BYPASS, OnFieldChange)
ON_BN_CLICKED(IDC_CHART, OnFieldChange)
ON_BN_CLICKED(IDC_APPLY, OnApply)
ON_WM_SIZE()
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFFFFFF, OnToolTipText)
END_MESSAGE_MAP()

BOOL CTagPropMain::OnInitDialog() {
    CTaskPanelDlg::OnInitDialog();
    MakeStatic(m_keywordCaption, this, IDC_KEYWORD_CAPTION);
    MakeEdit(m_keyword, this, IDC_KEYWORD);
    MakeStatic(m_languageCaption, this, IDC_LANGUAGE_CAPTION);
    MakeCombo(m_languageBox, this, IDC_LANGUAGE);
    MakeStatic(m_friendlyCaption, this, IDC_FRIENDLY_CAPTION);
    MakeEdit(m_friendly, this, IDC_FRIENDLY);
    MakeStatic(m_typeCaption, this, IDC_TYPE_CAPTION);
    MakeCombo(m_typeBox, this, IDC_TYPE);
    MakeButton(m_bypass, this, IDC_BYPASS, {}, BS_AUTOCHECKBOX);
    MakeButton(m_chart, this, IDC_CHART, {}, BS_AUTOCHECKBOX);
    MakeStatic(m_paramCaption, this, IDC_PARAM_CAPTION);
    MakeCombo(m_paramBox, this, IDC_PARAM, CBS_DROPDOWN);
    MakeButton(m_apply, this, IDC_APPLY, {});
    // With no remembered language, the first LoadNode passes an empty code and keyword 0 to
    // ListTagTranslations. From then on OnLanguageChange supplies both.
    m_strRememberedLanguage.clear();
    m_nRememberedLanguage = 0;
    EnableToolTips(TRUE);
    m_apply.EnableWindow(FALSE);
    LayoutControls();
    return TRUE;
}

void CTagPropMain::Load(LPARAM node, int) {
    LoadNode(node);
}

void CTagPropMain::SetModified(BOOL bModified) {
    SetModifiedFlags(bModified, m_apply);
}

// An empty result means no name in exactly this language, or no node. OnApply relies on this to
// tell a missing name from one borrowed for display.
std::u16string CTagPropMain::ExactFriendlyName(const char *language) const {
    return m_pNode ? Take(CvDbE_GetFriendlyName(m_pNode->keyword, language, 1, "tpme", nullptr, 0)) : std::u16string();
}

// Fills the controls from the node's record and ends with the page unmodified. It also runs again
// for the same node from RefreshNodeDisplay, so edits not yet applied are replaced by the stored
// values.
void CTagPropMain::LoadNode(LPARAM node) {
    m_pNode = RecordOf(node);
    CWnd *const fields[] = {&m_paramBox, &m_typeBox, &m_keyword, &m_friendly, &m_languageBox};
    // Without a record the boxes are emptied as well as disabled, so nothing of the previous node
    // stays on view. The modified flag is cleared after the texts, because setting them can raise
    // change notices.
    if (!m_pNode) {
        for (CWnd *field : fields)
            field->EnableWindow(FALSE);
        m_apply.EnableWindow(FALSE);
        m_keyword.SetWindowText(u"");
        m_friendly.SetWindowText(u"");
        m_params.ResetContent();
        m_types.ResetContent();
        m_languages.ResetContent();
        m_bypass.EnableWindow(FALSE);
        m_chart.EnableWindow(FALSE);
        m_bypass.SetCheck(0);
        SetModified(FALSE);
        return;
    }
    for (CWnd *field : fields)
        field->EnableWindow(TRUE);
    m_chart.EnableWindow(TRUE);
    m_bypass.EnableWindow(TRUE);
    // With the group collapsed only its caption is renewed. The fields keep what the last full
    // load put there until a load finds the group expanded.
    if (!IsGroupExpanded()) {
        UpdateHeading();
        return;
    }
    m_languages.ResetContent();
    // The remembered code and keyword go in so that the user's language choice can carry over from
    // one node to the next.
    ListTagTranslations(m_pNode, 0, m_pDoc, &m_languages, m_strRememberedLanguage.c_str(), m_nRememberedLanguage);
    m_languageBox.Flush();
    std::u16string wide;
    std::string code;
    // Read back from the box, not from the remembered value, since this node's list may have led
    // to another selection. With nothing selected, the interface language decides which name is
    // shown.
    GetSelectedLanguage(wide, code);
    if (code.empty() && m_pDoc)
        code = m_pDoc->m_Languages[LANG_UI].utf8;
    m_friendly.SetWindowText(ExactFriendlyName(code.c_str()).c_str());
    // Names in a holding-buffer language can be read here but not typed over.
    m_friendly.EnableWindow(IsHoldingBuffer(code) ? FALSE : TRUE);
    UpdateHeading();
    m_keyword.SetWindowText(cvtagprop::FromEscaped(CvDbE_GetKeywordName(m_pNode->keyword)).c_str());
    FillTypes();

    // Bypass by the declared type when there is one.
    const int judged = m_pNode->initial_node_type ? m_pNode->initial_node_type : m_pNode->node_type;
    // The declared type wins: a node of type 14 declared as 1 shows the box unticked. Types not
    // listed get an unticked, disabled box.
    switch (judged) {
    case 14:
    case 15:
    case 77:
    case 5:
    case 4:
        m_bypass.SetCheck(1);
        m_bypass.EnableWindow(TRUE);
        break;
    case 1:
    case 2:
    case 11:
    case 78:
    case 79:
    case 80:
        m_bypass.SetCheck(0);
        m_bypass.EnableWindow(TRUE);
        break;
    default:
        m_bypass.SetCheck(0);
        m_bypass.EnableWindow(FALSE);
        break;
    }
    // A node of compartment 0 has no place in the embedded tags chart.
    if (m_pNode->compartment == 0) {
        m_chart.EnableWindow(FALSE);
    } else {
        m_chart.EnableWindow(TRUE);
        const CMetaDataView *chart = m_pDoc ? m_pDoc->m_pMetaDataView : nullptr;
        m_chart.SetCheck(chart && chart->IsTagInList(m_pNode) ? 1 : 0);
    }
    // The starting point for OnApply, which writes a chart change only when the tick differs from
    // this value.
    m_nChartLoaded = m_chart.GetCheck();
    // Comes after the boxes are filled, as their change notices may have set the flag meanwhile.
    SetModified(FALSE);
    m_params.ResetContent();
}

void CTagPropMain::FillTypes() {
    // A tag made by the user may be renamed and given any of the four types. Other tags keep their
    // keyword name and stay within their family: 1, 3 and 2, or 11 alone.
    m_types.ResetContent();
    const bool userMade = (m_pNode->display_flags & CV_DF_NEW_BY_USER) != 0;
    m_keyword.EnableWindow(userMade ? TRUE : FALSE);
    const int type = m_pNode->node_type;
    std::vector<int> offered;
    if (userMade)
        offered = {1, 3, 2, 11};
    else if (type == 1 || type == 2 || type == 3 || type == 4 || type == 5 || type == 14 || type == 88)
        offered = {1, 3, 2};
    else
        offered = {11};
    const char *language = m_pDoc ? m_pDoc->m_Languages[LANG_UI].utf8 : "en";
    // Type 77 on a tag the user did not make gets no selection instead of entry 11. OnApply skips
    // the type step when nothing is selected, so applying a new name leaves such a node at 77.
    const int wanted = type == 77 && offered.size() < 4 ? 0 : EntryTypeOf(type);
    for (int code : offered) {
        char16_t name[64] = {};
        CvDb_AppFriendlyName(name, 64, AppVocabRoot(), code, kTypeNameTable, nullptr, 0, language);
        const int index = m_types.AddString(name);
        // The caption depends on the interface language, so the type code travels as item data,
        // and that is what OnApply reads.
        m_types.SetItemData(index, static_cast<DWORD_PTR>(code));
        if (code == wanted)
            m_types.SetCurSel(index);
    }
    m_typeBox.Flush();
}

// Puts the node's name and up to two ancestors in the group caption, for example "... (
// Animals/Dogs/Poodle )", or "... ( Poodle )" for a node with no parent. If the node has no name
// to show, the old caption stays.
void CTagPropMain::UpdateHeading() {
    if (!m_pNode || !m_pGroup)
        return;
    const char *language = m_pDoc ? m_pDoc->m_Languages[LANG_UI].utf8 : "en";
    const std::u16string own = FallbackName(m_pNode->keyword, language);
    if (own.empty())
        return;
    const std::uint32_t parent = CvDbu_GetParentKW(m_pNode->keyword);
    const std::uint32_t grandparent = parent ? CvDbu_GetParentKW(parent) : 0;
    const std::u16string heading =
        cvtext::Label("Messages/Panes/Tag Properties/Captions/Headings/General Properties for:");
    std::u16string caption;
    if (grandparent)
        caption = Format(u"%s ( %s/%s/%s )",
                         {heading, FallbackName(grandparent, language), FallbackName(parent, language), own});
    else if (parent)
        caption = Format(u"%s ( %s/%s )", {heading, FallbackName(parent, language), own});
    else
        caption = Format(u"%s ( %s )", {heading, own});
    m_pGroup->SetCaption(caption.c_str());
}

// Turns the selected entry into a language code such as "en" or "en-US". Both results are cleared
// first, so callers get empty strings when nothing is selected and have to handle that.
void CTagPropMain::GetSelectedLanguage(std::u16string &wide, std::string &narrow) {
    wide.clear();
    narrow.clear();
    int selection = m_languages.GetCurSel();
    if (selection < 0)
        return;
    // The second pass exists for an entry without a name: the box is moved to entry 0 and that one
    // is read. Stopping after two passes means a nameless first entry ends in an empty code, not
    // an endless loop.
    for (int attempt = 0; attempt < 2 && narrow.empty(); ++attempt) {
        // The keyword sits above the low three bits of the item data, so it has to be shifted down
        // before use.
        const auto keyword = static_cast<std::uint32_t>(m_languages.GetItemData(selection) >> 3);
        const char *name = CvDbE_GetKeywordName(keyword);
        if (CvDbu_GetTS(keyword)) {
            const std::uint32_t parent = CvDbu_GetParentKW(keyword);
            const char *parentName = CvDbE_GetKeywordName(parent);
            // A keyword whose parent is another language gives a joined code: US under en becomes
            // "en-US". Directly under the languages keyword, its own name is the whole code.
            if (m_pDoc && parent != m_pDoc->m_nLanguagesKeyword && parentName)
                narrow = std::string(parentName).substr(0, 16) + "-" + std::string(name ? name : "").substr(0, 15);
            else
                narrow = std::string(name ? name : "").substr(0, 16);
        } else if (name && *name) {
            narrow = name;
        } else if (m_languages.GetCount() > 0) {
            // A keyword without a name: the first entry stands in.
            selection = 0;
            m_languages.SetCurSel(0);
        }
    }
    // The joined form can reach 16 + 1 + 15 = 32 characters, so the last one is cut to keep the
    // code within 31.
    narrow = narrow.substr(0, 31);
    wide = cvplat::Utf8ToUtf16(narrow);
}

// The Help page follows this page's language, so the new code is passed on and its Apply button is
// disabled. An empty code leaves the name box and the remembered language alone.
void CTagPropMain::OnLanguageChange() {
    std::u16string wide;
    std::string code;
    GetSelectedLanguage(wide, code);
    m_view.m_pageHelp.SetLanguage(code);
    m_view.m_pageHelp.GetApply().EnableWindow(FALSE);
    if (!code.empty()) {
        m_friendly.SetWindowText(ExactFriendlyName(code.c_str()).c_str());
        // Code and keyword are remembered together because LoadNode hands both to
        // ListTagTranslations.
        m_strRememberedLanguage = code;
        const int selection = m_languages.GetCurSel();
        m_nRememberedLanguage =
            selection >= 0 ? static_cast<std::uint32_t>(m_languages.GetItemData(selection) >> 3) : 0;
    }
    m_friendly.EnableWindow(IsHoldingBuffer(code) ? FALSE : TRUE);
    // Showing the name in the new language is no edit, so the flag is cleared after the box has
    // been filled.
    SetModified(FALSE);
}

void CTagPropMain::OnKeywordNameChange() {
    // No comparison with the store is made here; OnApply compares the names and skips the rename
    // when they are equal.
    SetModified(TRUE);
}

void CTagPropMain::OnFriendlyNameChange() {
    if (!m_pNode)
        return;
    std::u16string wide;
    std::string code;
    GetSelectedLanguage(wide, code);
    char16_t *stored = CvDbE_GetFriendlyName(m_pNode->keyword, code.c_str(), 1, "tpfc", nullptr, 0);
    // Text equal to the stored name does not count as an edit, which covers the notice raised when
    // the page fills the box itself. Typing the old name back does not clear a flag already set.
    if (!stored || m_friendly.GetWindowText() != stored)
        SetModified(TRUE);
    // Called only to free the store's block, and only after the comparison, which still reads it.
    Take(stored);
}

void CTagPropMain::OnFieldChange() {
    SetModified(TRUE);
}

// Writes the edits as one undo group: CvDbE_Redoolet prepares the list, each ApplyKeywordChange
// gets the same undo position by address, and CvDbE_UndoEntry closes the group under the same
// description. Keep every change between those two calls, or one undo will not cover it.
void CTagPropMain::OnApply() {
    if (!m_pNode || !m_bModified || !m_pDoc)
        return;
    CCorvaneDoc &doc = *m_pDoc;
    perTreenode *node = m_pNode;
    const std::uint32_t keyword = node->keyword;
    std::u16string wide;
    std::string code;
    GetSelectedLanguage(wide, code);
    const std::u16string typed = m_friendly.GetWindowText();
    // Both old names are taken before anything is written, since the description needs them. For a
    // tag with no French name, the exact name is empty and the display name may be Dog, so typing
    // Chien is recorded as "Dog->Chien".
    const std::u16string oldExact = ExactFriendlyName(code.c_str());
    const std::u16string oldDisplay = FallbackName(keyword, code.c_str());
    const bool nameChanges = typed != oldExact;

    const std::u16string heading =
        cvtext::Label("A Reorganization of CVAP/Globals/Undo-Redo/Changes to Main Properties of");
    const std::u16string description =
        nameChanges ? Format(u"%s %s->%s", {heading, oldDisplay, typed}) : Format(u"%s %s", {heading, oldDisplay});
    // On a non-zero result nothing has been written and the page stays modified, so the user can
    // press Apply again.
    if (CvDbE_Redoolet(description.c_str(), &doc.m_UndoList.list, &doc.m_nUndoBeginIndex, &doc.m_nUndoPosition) != 0)
        return;

    // The chart lists change only when the box is in use and its tick was changed.
    if (m_chart.IsWindowEnabled() && m_chart.GetCheck() != m_nChartLoaded)
        doc.ApplyKeywordChange(&doc.m_nUndoPosition, 1, keyword, 0, 0, m_chart.GetCheck() ? kChartShow : kChartRemove,
                               0);
    // An emptied box counts as a change too and sends an empty name for this language.
    if (nameChanges)
        doc.ApplyKeywordChange(&doc.m_nUndoPosition, 1, keyword, Word(typed.c_str()), Word(code.c_str()), kFriendlyName,
                               0);

    const std::u16string keywordText = m_keyword.GetWindowText();
    const std::string newName = cvplat::Utf16ToUtf8(keywordText);
    const char *storedName = CvDbE_GetKeywordName(keyword);
    if (storedName && newName != storedName) {
        // The new name is looked up under the node's own parent, and only a result of 0 lets the
        // rename go ahead.
        if (CvDbE_LookUpKeyword(newName.c_str(), CvDbu_GetParentKW(keyword), 0, 0, 1) == 0) {
            doc.ApplyKeywordChange(&doc.m_nUndoPosition, 1, keyword, Word(keywordText.c_str()), 0, kRename, 0);
        } else {
            // A refused rename does not end the Apply. The user is told, the box goes back to the
            // stored name, and the other edits are still written in the same group.
            CConfirmChangesDlg refused(this);
            refused.m_bHideCheckBox = TRUE;
            refused.m_bHideNo = TRUE;
            refused.m_strTitle = cvtext::Label("Messages/Errors/Cannot Rename Tag/Title/The Tag Already Exists");
            refused.m_strQuestion = cvtext::Help("Messages/Errors/Cannot Rename Tag/Title/Cannot rename the keyword");
            refused.m_strYes = cvtext::Label("Messages/App Usage/Next Steps/Button Captions/OK");
            refused.DoModal();
            m_keyword.SetWindowText(cvtagprop::FromEscaped(CvDbE_GetKeywordName(keyword)).c_str());
        }
    }

    const int selection = m_types.GetCurSel();
    if (selection >= 0) {
        int type = static_cast<int>(m_types.GetItemData(selection));
        // The box offers plain types only, so the tick turns the choice into its bypassed form:
        // entry 2 with the box ticked is written as 5.
        if (m_bypass.GetCheck())
            type = BypassedType(type);
        // A matching node type is not enough when a declared type exists. With 1 chosen, node type
        // 1 and declared type 14, both are written; otherwise LoadNode, which judges by the
        // declared type, would still show the tag as bypassed. A declared type of 0 means there is
        // none to compare.
        if (type != node->node_type || (node->initial_node_type != 0 && node->initial_node_type != type)) {
            doc.ApplyKeywordChange(&doc.m_nUndoPosition, 1, keyword, static_cast<std::uint64_t>(type), 0, kDeclaredType,
                                   0);
            doc.ApplyKeywordChange(&doc.m_nUndoPosition, 1, keyword, static_cast<std::uint64_t>(type), 0, kNodeType, 0);
        }
    }
    // Sent on every Apply that gets this far, whichever fields changed, and after the other
    // changes.
    doc.ApplyKeywordChange(&doc.m_nUndoPosition, 1, keyword, 0, 0, kMarkChanged, 0);
    SetModified(FALSE);
    // The applied tick becomes the new starting point, so a second Apply does not send the chart
    // change again.
    m_nChartLoaded = m_chart.GetCheck();
    CvDbE_UndoEntry(description.c_str(), &doc.m_UndoList.list, doc.m_nUndoBeginIndex, &doc.m_nUndoPosition,
                    kUndoEntryKeyword, 0, 0, 0, keyword, &doc.m_AdditionalUserNames);
    // Runs after the undo group is closed, so the rebuild is not part of it.
    doc.RebuildTagTrees(1, &doc.m_AdditionalUserNames);
}

// Brings one node up to date wherever it is displayed. Each view is optional and is skipped when
// it does not exist or does not show the node. This page is reloaded first if it shows the node.
void CTagPropMain::RefreshNodeDisplay(perTreenode *node, int redrawTap, int inPlace) {
    if (!RecordOf(reinterpret_cast<LPARAM>(node)) || !m_pDoc)
        return;
    CCorvaneDoc &doc = *m_pDoc;
    if (node == m_pNode)
        LoadNode(reinterpret_cast<LPARAM>(node));
    const char *language = doc.m_Languages[LANG_UI].utf8;
    const std::u16string name = FallbackName(node->keyword, language);

    // The TagSet tree, and the TAP when the node makes tabs.
    if (doc.m_pActiveTreeView && node->active_tree_item) {
        CTreeCtrl &tagSet = doc.m_pActiveTreeView->m_TreeCtrl;
        tagSet.SetItemText(node->active_tree_item, name.c_str());
        tagSet.SetItemImage(node->active_tree_item, node->initial_node_type, node->initial_node_type);
        const int type = node->node_type;
        // These types get the current TAP tab drawn again without being asked; for other types the
        // caller has to pass redrawTap. With no tab window or no selected tab the index is -1 and
        // nothing is drawn.
        if (redrawTap || type == 1 || type == 2 || type == 11 || type == 78 || type == 79) {
            const int tab =
                doc.m_pTabView && doc.m_pTabView->m_tabs.GetSafeHwnd() ? doc.m_pTabView->m_tabs.GetCurSel() : -1;
            if (tab >= 0) {
                HTREEITEM tabItem = nullptr;
                GetTabNode(&doc, tab, &tabItem, nullptr, nullptr);
                DrawTapInterface(tabItem, 1, tab, &doc, 1, 1, 0);
            }
        }
    }

    // The All Tags tree: in place, or the parent's children drawn again.
    if (doc.m_pTagTreeView && node->all_tags_item) {
        CTagTreeCtrl &allTags = doc.m_pTagTreeView->m_tree;
        HTREEITEM item = node->all_tags_item;
        bool container = false;
        // Starts at the item itself and climbs until an image of one of these types is found. The
        // result serves only the in-place branch, as an argument to CvDb_GetIcon.
        for (HTREEITEM up = item; up && !container; up = allTags.GetParentItem(up)) {
            int image = 0, selected = 0;
            allTags.GetItemImage(up, image, selected);
            container = image == 1 || image == 2 || image == 11 || image == 78 || image == 79;
        }
        if (inPlace) {
            int image = 0, selected = 0;
            allTags.GetItemImage(item, image, selected);
            // Dividing by the block size keeps the item's present state while its type icon
            // changes: image 126 lies in block 126 / 115 = 1, so the new icon is asked for in
            // block 1.
            const int icon = CvDb_GetIcon(image / kIconBlock, node, allTags.m_displayFlags, &doc.m_AdditionalUserNames,
                                          nullptr, container ? 1 : 0, &allTags, item);
            allTags.SetItemImage(item, icon, icon);
            allTags.SetItemText(item, name.c_str());
        } else if (HTREEITEM parent = allTags.GetParentItem(item)) {
            // Drawing the children again can replace their item handles, so the scroll position is
            // remembered by the item's data. Afterwards the handles are read afresh from the
            // nodes' all_tags_item, for both the scrolling and the selection.
            const HTREEITEM firstVisible = allTags.GetFirstVisibleItem();
            const DWORD_PTR firstData = firstVisible ? allTags.GetItemData(firstVisible) : 0;
            ModerationLanguages languages(doc);
            std::int32_t reserved = 0, busy = 0;
            CvDbT_DrawTree(0, nullptr, &allTags, parent, TVI_LAST,
                           reinterpret_cast<perTreenode *>(allTags.GetItemData(parent)), 0, CV_TREE_ALL_TAGS,
                           doc.m_bNonZeroSkill, 2, nullptr, 1, nullptr, &doc.m_AdditionalUserNames, &reserved, &busy,
                           language, &languages.list);
            if (perTreenode *first = TreeNodeOf(firstData); first && first->all_tags_item)
                allTags.EnsureVisible(first->all_tags_item);
            if (node->all_tags_item)
                allTags.SelectItem(node->all_tags_item);
        }
    }

    // The metadata trees keep the value after the last equals sign.
    if (doc.m_pMetadataTreeView) {
        for (int slot = CMetadataTreeView::kFirstSlotTree;
             slot < CMetadataTreeView::kFirstSlotTree + CMetadataTreeView::kSlotTrees; ++slot) {
            CTreeCtrl *tree = doc.m_pMetadataTreeView->GetTree(slot);
            // The node's items are indexed by the tree's own slot number, not by the loop counter.
            // The range check must come before the lookup, as a missing tree gives -1.
            const int treeSlot = tree ? tree->m_treeSlot.load() : -1;
            HTREEITEM item = treeSlot >= 0 && treeSlot < CV_TREE_SLOTS ? node->tree_items[treeSlot] : nullptr;
            if (item)
                tree->SetItemText(item, RenamedTreeItemText(tree->GetItemText(item), name).c_str());
        }
    }

    // The structured-search tree.
    if (doc.m_pWhackSearchView && node->search_tree_item) {
        CTagTreeCtrl &search = doc.m_pWhackSearchView->GetAdvancedSearch().GetTree();
        std::int32_t reserved = 0, busy = 0;
        CvDbT_DrawTree(0, nullptr, &search, node->search_tree_item, TVI_FIRST, node, node->keyword, search.m_treeKind,
                       doc.m_bNonZeroSkill, 2, nullptr, 1, nullptr, &doc.m_AdditionalUserNames, &reserved, &busy,
                       language, nullptr);
    }

    // The search buttons of the search's current mode bound to the node keep their counts after the new
    // name; the search runs again when one changed.
    if (CWhackSearchView *search = doc.m_pWhackSearchView) {
        bool renamed = false;
        for (CExpButton *button : search->GetButtonList(search->GetMode())) {
            if (button->m_nodeData != reinterpret_cast<LPARAM>(node))
                continue;
            const std::u16string old = button->GetWindowText();
            // The count is whatever follows the last blank: "Red Cars 12" renamed to Blue Cars
            // becomes "Blue Cars 12". A caption without a blank becomes the name alone.
            const std::size_t blank = old.rfind(u' ');
            const std::u16string caption = name + (blank == std::u16string::npos ? u"" : old.substr(blank));
            if (caption != old) {
                button->SetCaption(caption.c_str());
                renamed = true;
            }
        }
        // Waits until all captions are set, so several renamed buttons cause one search, and
        // unchanged captions cause none.
        if (renamed)
            search->GetAdvancedSearch().RefreshSearch();
    }

    // The tag bag fills again when it shows the node.
    if (CTagBagView *bag = doc.m_pTagBagView) {
        bool shown = false;
        // One button in use that is bound to the node is enough, because the whole bag is filled
        // again.
        for (int i = 0; i < bag->m_nButtonCount && !shown; ++i)
            if (CTagButton *button = bag->GetButton(i); button && button->m_bInUse)
                shown = button->m_nodeData == reinterpret_cast<LPARAM>(node);
        if (shown)
            bag->PopulateButtons(0, 0);
    }

    // The TAP button of the node takes the name in the button-caption language.
    if (CTabView *tap = doc.m_pTabView) {
        for (int i = 0; i < tap->m_nButtonCount; ++i) {
            CTagButton *button = tap->GetButton(i);
            if (!button || !button->m_bInUse || button->m_nodeData != reinterpret_cast<LPARAM>(node))
                continue;
            std::u16string caption = FallbackName(node->keyword, doc.m_Languages[LANG_BUTTON].utf8);
            // The caption is limited to 639 UTF-16 units; shorter names are left whole.
            caption.resize(std::min<std::size_t>(caption.size(), 639));
            button->SetCaption(caption.c_str());
            // Only the first button in use for this node is renamed.
            break;
        }
    }
}

void CTagPropMain::OnSize(UINT nType, int cx, int cy) {
    CTaskPanelDlg::OnSize(nType, cx, cy);
    LayoutControls();
    Invalidate(TRUE);
    UpdateWindow();
}

void CTagPropMain::LayoutControls() {
    // The Apply button is the last control OnInitDialog creates, so once it has a window the
    // others have theirs. A size message that arrives earlier is ignored here.
    if (!m_apply.GetSafeHwnd())
        return;
    RECT rect{};
    GetClientRect(&rect);
    const int w = rect.right - rect.left;
    // From 386 pixels on there are two columns. At exactly 386 the middle is 193, which leaves the
    // left boxes 90 pixels and the right ones 118.
    if (w >= 386) {
        const int mid = w / 2;
        m_keywordCaption.MoveWindow(0, 0, 100, 23);
        m_keyword.MoveWindow(103, 0, mid - 103, 23);
        m_friendlyCaption.MoveWindow(0, 26, 100, 23);
        m_friendly.MoveWindow(103, 26, mid - 103, 23);
        m_languageCaption.MoveWindow(mid + 12, 0, 60, 23);
        m_languageBox.MoveWindow(mid + 75, 0, w - (mid + 75), 23);
        m_typeCaption.MoveWindow(mid + 12, 26, 60, 23);
        m_typeBox.MoveWindow(mid + 75, 26, w - (mid + 75), 23);
        // The two boxes have their rows to themselves: their long captions take the whole width.
        m_bypass.MoveWindow(0, 52, w, 16);
        m_chart.MoveWindow(0, 71, w, 16);
        m_apply.MoveWindow(0, 94, mid, 23);
    } else if (w >= 96) {
        // Narrower panes stack the four pairs 26 pixels apart, so they end at 104, where the
        // bypass box starts. At the minimum width of 96 a field is 1 pixel wide; below that the
        // controls keep their last places.
        const struct {
            CStatic &caption;
            CWnd &field;
        } rows[] = {{m_keywordCaption, m_keyword},
                    {m_languageCaption, m_languageBox},
                    {m_friendlyCaption, m_friendly},
                    {m_typeCaption, m_typeBox}};
        int y = 0;
        for (const auto &row : rows) {
            row.caption.MoveWindow(0, y, 95, 23);
            row.field.MoveWindow(95, y, w - 95, 23);
            y += 26;
        }
        m_bypass.MoveWindow(0, 104, w, 16);
        m_chart.MoveWindow(0, 123, w, 16);
        m_apply.MoveWindow(95, 142, w - 95, 23);
    }
    // The parameter controls are created and reset with the others but stay hidden in both
    // layouts.
    m_paramCaption.ShowWindow(SW_HIDE);
    m_paramBox.ShowWindow(SW_HIDE);
    // Captions are fetched again on every layout, so resizing the pane also picks up a changed
    // interface language.
    m_keywordCaption.SetWindowText(cvtext::Label("Messages/Panes/Tag Properties/Captions/Keyword Name:").c_str());
    m_languageCaption.SetWindowText(cvtext::Label("Messages/Panes/Tag Properties/Captions/Language:").c_str());
    m_friendlyCaption.SetWindowText(cvtext::Label("Messages/Panes/Tag Properties/Captions/Friendly Name:").c_str());
    m_typeCaption.SetWindowText(cvtext::Label("Messages/Panes/Tag Properties/Captions/Tag Type:").c_str());
    m_paramCaption.SetWindowText(cvtext::Label("Messages/Panes/Tag Properties/Captions/Param Value:").c_str());
    m_bypass.SetWindowText(cvtext::Help("Messages/Panes/Tag Properties/Captions/Bypass this Tag/Text as Help/Bypass "
                                        "this Tag on the Tap Interface:")
                               .c_str());
    m_chart.SetWindowText(
        cvtext::Help("Messages/Panes/Tag Properties/Captions/Show this Tag/Text as Help/Show this Tag "
                     "in the Embedded Tags Chart")
            .c_str());
    m_apply.SetWindowText(cvtext::Label("Messages/Panes/Tag Properties/Captions/Apply Changes/Apply Changes").c_str());
}

std::u16string CTagPropMain::ToolTipFor(UINT id) {
    static const ToolTipKey kTips[] = {
        {IDC_LANGUAGE, "Messages/Panes/Tag Properties/General/ToolTips/Language/Select the language for the friendly "
                       "name of this tag"},
        {IDC_APPLY, "Messages/Panes/Tag Properties/General/ToolTips/Apply Changes/Can/Apply the changes made to this "
                    "section"},
        {IDC_TYPE, "Messages/Panes/Tag Properties/General/ToolTips/Tag Type/This is the type of Tag. ie. button, "
                   "buttontab or tab"},
        {IDC_PARAM,
         "Messages/Panes/Tag Properties/General/ToolTips/Param Value/This is the parameter value for this tag"},
        {IDC_BYPASS,
         "Messages/Panes/Tag Properties/General/ToolTips/ByPass/By pass this tag. (Don't show it in the TAP "
         "Interface)"},
        {IDC_CHART, "Messages/Panes/Tag Properties/General/ToolTips/Embedded Tags Chart/Show this tag in the Embedded "
                    "Tags Chart and tooltips"},
        {IDC_KEYWORD,
         "Messages/Panes/Tag Properties/General/ToolTips/Keyword Name/This is the official name for the Tag"},
        {IDC_FRIENDLY,
         "Messages/Panes/Tag Properties/General/ToolTips/Friendly Name/Enter a user friendly name for this "
         "Tag"},
    };
    // The table gives the fixed text. The two name boxes add the stored value in brackets, so
    // during an edit the tip still shows what Apply would replace. A tag without a name in the
    // selected language gets the fixed text only.
    std::u16string tip = ToolTipFromTable(id, kTips);
    if (id == IDC_KEYWORD && m_pNode) {
        if (const char *name = CvDbE_GetKeywordName(m_pNode->keyword))
            tip += u" (" + cvplat::Utf8ToUtf16(name) + u")";
    } else if (id == IDC_FRIENDLY && m_pNode) {
        std::u16string wide;
        std::string code;
        GetSelectedLanguage(wide, code);
        if (const std::u16string stored = ExactFriendlyName(code.c_str()); !stored.empty())
            tip += u" (" + stored + u")";
    }
    return tip;
}
