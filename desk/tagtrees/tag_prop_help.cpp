// The Help and Translation Help pages: the node's texts in one language, edited in place and written by
// Apply as undoable keyword operations.
#include "tagtrees/tag_prop_help.h"

#include "cvmarkup/dates.h"
#include "cvstore/guidance.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/language_packs.h"
#include "cvstore/param_model.h"
#include "cvstore/string_languages.h"
#include "cvstore/string_properties.h"
#include "cvstore/substructure.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "tagtrees/tag_prop_internal.h"
#include "tagtrees/tag_prop_view.h"
#include "vocabweb/help_view.h"
#include "vocabweb/web_vocabularies.h"

#include <QAction>

#include <algorithm>
#include <cstdio>

namespace {

using cvtagprop::IsHoldingBuffer;
using cvtagprop::Take;
using cvtagprop::TakeEscaped;

constexpr int kFriendlyNameOperation = 120;
constexpr int kTranslatorOperation = 125;
// The keyword operation of each text, in the order of CTagPropHelp::Text.
constexpr int kOperations[] = {121, 122, 123, kFriendlyNameOperation, 124, kTranslatorOperation};
constexpr int kUndoEntryKeyword = 200;
constexpr int kMakeGuidance = 300;
// Moderation flags: the node is itself a creation guidance node.
constexpr std::uint64_t kGuidanceNode = 0x800;
// The node's tool tip serves a toolbar button, whose tip follows it.
constexpr std::size_t kToolbarTipChars = 1999;

// Indexed by Text, like kOperations and the rows in Ids: OnInitDialog takes entry i for the
// caption of text i. A new text needs its entry at the same position in all three tables, or a box
// gets another text's caption, control ids or undo operation.
const char *const kCaptionKeys[] = {
    "Messages/Panes/Tag Properties/Captions/Description/Help:",
    "Messages/Panes/Tag Properties/Captions/Tooltip/Tooltip:",
    "Messages/Panes/Tag Properties/Captions/Tap Prompt/TAP Prompt:",
    "Messages/Panes/Tag Properties/Captions/Friendly Name/Friendly Name:",
    "Messages/Panes/Tag Properties/Captions/Synonyms/Synonym List:",
    "Messages/Panes/Tag Properties/Captions/Translator UserId/Translator:",
};

// Used for the undo descriptions, which name the node in the interface language and not in the
// language being edited. The result is UTF-8, so the callers convert it to UTF-16 or join it to
// other UTF-8 parts first.
std::string FriendlyNameOf(const perTreenode *node, const char *language) {
    return cvplat::Utf16ToUtf8(Take(CvDbE_GetFriendlyName(node->keyword, language, 0, "tphf", nullptr, 0)));
}

} // namespace

// The edit boxes report changes through these handlers whether the user types or the page fills
// them. The handlers therefore return at once while m_bFilling is set, and a fill that should not
// count as an edit has to run under that flag.
BEGIN_MESSAGE_MAP(CTagPropHelp, CTagPropPage)
ON_EN_CHANGE(IDC_HELP, OnHelpChange)
ON_EN_CHANGE(IDC_TOOLTIP, OnToolTipChange)
ON_EN_CHANGE(IDC_PROMPT, OnPromptChange)
ON_EN_CHANGE(IDC_FRIENDLY, OnFriendlyChange)
ON_EN_CHANGE(IDC_SYNONYMS, OnSynonymsChange)
ON_EN_CHANGE(IDC_TRANSLATOR, OnTranslatorChange)
ON_CBN_SELCHANGE(IDC_LANGUAGE, OnLanguageChange)
ON_BN_CLICKED(IDC_APPLY, OnApply)
ON_BN_CLICKED(IDC_CANCEL, OnCancel)
// Escape reaches a dialog as IDCANCEL, which would end up in OnCancel: in a task panel it does nothing.
ON_COMMAND(IDCANCEL, OnEscape)
ON_BN_CLICKED(IDC_USE_FRIENDLY, OnUseFriendly)
ON_BN_CLICKED(IDC_USE_TOOLTIP, OnUseToolTip)
ON_BN_CLICKED(IDC_USE_HELP, OnUseHelp)
ON_BN_CLICKED(IDC_USE_PROMPT, OnUsePrompt)
ON_BN_CLICKED(IDC_USE_TRANSLATOR, OnUseTranslator)
ON_BN_CLICKED(IDC_USE_SYNONYMS, OnUseSynonyms)
ON_BN_CLICKED(IDC_USE_ALL, OnUseAll)
ON_EN_CHANGE(IDC_GUIDANCE, OnGuidanceChange)
ON_BN_CLICKED(IDC_MAKE_GUIDANCE, OnMakeGuidance)
ON_BN_CLICKED(IDC_GOTO_GUIDANCE, OnGotoGuidance)
ON_BN_CLICKED(IDC_LOCAL_GUIDANCE, OnMakeLocalGuidance)
ON_NOTIFY(UDN_DELTAPOS, IDC_DEPTH_SPIN, OnDepthSpin)
ON_WM_SIZE()
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFFFFFF, OnToolTipText)
END_MESSAGE_MAP()

const std::array<UINT, 3> &CTagPropHelp::Ids(Text text) {
    // One row per text in the order of Text: caption, edit box, Use button. OnInitDialog reads the
    // columns by position as ids[0], ids[1] and ids[2], so neither rows nor columns can be
    // reordered on their own.
    static const std::array<UINT, 3> kIds[] = {
        {IDC_HELP_CAPTION, IDC_HELP, IDC_USE_HELP},
        {IDC_TOOLTIP_CAPTION, IDC_TOOLTIP, IDC_USE_TOOLTIP},
        {IDC_PROMPT_CAPTION, IDC_PROMPT, IDC_USE_PROMPT},
        {IDC_FRIENDLY_CAPTION, IDC_FRIENDLY, IDC_USE_FRIENDLY},
        {IDC_SYNONYMS_CAPTION, IDC_SYNONYMS, IDC_USE_SYNONYMS},
        {IDC_TRANSLATOR_CAPTION, IDC_TRANSLATOR, IDC_USE_TRANSLATOR},
    };
    return kIds[text];
}

// Creates the controls with m_bFilling set, so that notifications raised meanwhile do not mark the
// page as edited. It then resets the load state: a null m_pLastLoaded makes the next LoadNode with
// a node read its texts even without force. Layout comes last because LayoutControls does nothing
// until the text boxes have windows.
BOOL CTagPropHelp::OnInitDialog() {
    CTaskPanelDlg::OnInitDialog();
    m_bFilling = true;
    MakeStatic(m_languageCaption, this, IDC_LANGUAGE_CAPTION,
               cvtext::Label("Messages/Panes/Tag Properties/Captions/Language Selector/Language:"));
    MakeCombo(m_languageBox, this, IDC_LANGUAGE);
    MakeButton(m_apply, this, IDC_APPLY, cvtext::Label("Messages/Panes/Tag Properties/Captions/Apply/Apply Changes"));
    MakeButton(m_cancel, this, IDC_CANCEL,
               cvtext::Label("Messages/Panes/Tag Properties/Captions/Cancel/Cancel Changes"));
    MakeButton(m_useAll, this, IDC_USE_ALL, u"All");
    for (int i = 0; i < kTextCount; ++i) {
        const auto &ids = Ids(static_cast<Text>(i));
        MakeStatic(m_captions[i], this, ids[0], cvtext::Label(kCaptionKeys[i]));
        MakeEdit(m_edits[i], this, ids[1]);
        MakeButton(m_uses[i], this, ids[2], u"Use");
    }
    const auto label = [](const char *key) { return cvtext::Label(key); };
    MakeButton(m_guidanceCheck, this, IDC_GUIDANCE_CHECK,
               label("Messages/Panes/Tag Properties/Captions/Creation Guidance/Creation Guidance:"), BS_AUTOCHECKBOX);
    MakeStatic(m_depthCaption, this, IDC_DEPTH_CAPTION, label("Messages/Panes/Tag Properties/Captions/Depth:"));
    MakeEdit(m_depth, this, IDC_DEPTH);
    m_depthSpin.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 20, 23}, this, IDC_DEPTH_SPIN);
    MakeButton(m_makeGuidance, this, IDC_MAKE_GUIDANCE, label("Messages/Panes/Tag Properties/Captions/Apply"));
    MakeButton(m_gotoGuidance, this, IDC_GOTO_GUIDANCE, label("Messages/Panes/Tag Properties/Captions/Goto Guidance"));
    MakeStatic(m_breadthCaption, this, IDC_BREADTH_CAPTION, u"Displayed Breadth");
    MakeEdit(m_breadth, this, IDC_BREADTH);
    MakeButton(m_localGuidance, this, IDC_LOCAL_GUIDANCE, u"Make Local Guidance", BS_AUTOCHECKBOX);
    MakeEdit(m_guidance, this, IDC_GUIDANCE);
    m_bFilling = false;
    m_pLastLoaded = nullptr;
    m_strPreviousLanguage.clear();
    m_nPreviousLanguage = 0;
    m_pending.fill(false);
    m_bHoldingBuffer = false;
    EnableToolTips(TRUE);
    m_apply.EnableWindow(FALSE);
    LayoutControls();
    return TRUE;
}

void CTagPropHelp::SetModified(BOOL bModified) {
    SetModifiedFlags(bModified, m_apply);
}

// Mode 1 is the translation page with its own language list; any other mode takes its language
// from the General page. Both ways end in SetLanguage, which reads the texts. Without a node the
// boxes are emptied under m_bFilling and the buttons are disabled.
void CTagPropHelp::LoadNode(LPARAM node, int bForce, int nMode) {
    m_nMode = nMode;
    m_pNode = RecordOf(node);
    if (!m_pNode) {
        m_bFilling = true;
        for (CEdit &edit : m_edits) {
            edit.SetWindowText(u"");
            edit.EnableWindow(FALSE);
        }
        m_bFilling = false;
        for (CButton *button : {&m_apply, &m_cancel, &m_useAll})
            button->EnableWindow(FALSE);
        LayoutControls();
        return;
    }
    for (CEdit &edit : m_edits)
        edit.EnableWindow(TRUE);
    m_cancel.EnableWindow(TRUE);
    m_useAll.EnableWindow(TRUE);
    // An unforced call for the node already on show stops here, before anything is read, so text
    // typed but not yet applied stays in the boxes. OnCancel passes force to get past this line.
    if (!bForce && m_pNode == m_pLastLoaded)
        return;
    if (m_nMode == 1) {
        m_languages.ResetContent();
        // The list is rebuilt for each node that is loaded. The language code and keyword
        // remembered by OnLanguageChange are handed in with it, and ReadSelectedLanguage then
        // works from whatever entry is selected afterwards.
        ListTagTranslations(m_pNode, 0, m_pDoc, &m_languages, m_strPreviousLanguage.c_str(), m_nPreviousLanguage);
        m_languageBox.Flush();
        ReadSelectedLanguage();
    } else {
        // The General page's language box chooses this page's language.
        std::string code;
        CComboBox &general = m_view.m_pageMain.GetLanguages();
        const int selection = general.GetCurSel();
        if (selection >= 0) {
            const DWORD_PTR data = general.GetItemData(selection);
            char text[12] = {};
            // The lowest bit of the entry's data decides how its keyword becomes a code: when set,
            // CvDb_MakeLangA composes the code into the 12-byte buffer; when clear, the keyword's
            // own name is used, cut to 11 characters. With nothing selected, the document's
            // interface language is taken instead.
            if (data & 1)
                CvDb_MakeLangA(KeywordOfEntry(data), text, sizeof text, m_pDoc ? m_pDoc->m_nLanguagesKeyword : 0, 0,
                               nullptr);
            else if (const char *name = CvDbE_GetKeywordName(KeywordOfEntry(data)))
                std::snprintf(text, sizeof text, "%s", name);
            code = text;
        } else if (m_pDoc) {
            code = m_pDoc->m_Languages[LANG_UI].utf8;
        }
        SetLanguage(code);
    }
    m_pending.fill(false);
    m_bGuidancePending = false;
    m_pLastLoaded = m_pNode;
    SetModified(FALSE);
}

// Turns the selected entry into a language code and passes it to SetLanguage. A keyword "US" below
// "en" gives "en-US", while "fr" directly below the document's languages keyword gives "fr". Each
// pass of the loop either finds a code or deletes an entry, so it ends at the latest when the list
// is empty, with an empty code.
void CTagPropHelp::ReadSelectedLanguage() {
    int selection = m_languages.GetCurSel();
    std::string code;
    while (selection >= 0 && code.empty()) {
        const DWORD_PTR data = m_languages.GetItemData(selection);
        const std::uint32_t keyword = KeywordOfEntry(data);
        const char *name = CvDbE_GetKeywordName(keyword);
        // Entries with all three low bits set are language keywords, whose code is built from
        // names. Other entries are holding buffers, and their own name, up to 15 characters,
        // serves as the code.
        if ((data & 7) == 7) {
            // A language keyword: two letters, or two letters of its language, a hyphen and two of its own.
            const std::uint32_t parent = CvDbu_GetParentKW(keyword);
            const char *parentName = CvDbE_GetKeywordName(parent);
            if (!name || !*name)
                code = "en";
            else if (m_pDoc && parent != m_pDoc->m_nLanguagesKeyword && parentName)
                code = std::string(parentName).substr(0, 2) + "-" + std::string(name).substr(0, 2);
            else
                code = std::string(name).substr(0, 2);
        } else if (name && *name) {
            code = std::string(name).substr(0, 15);
        } else {
            // A holding buffer without a name cannot be shown: the entry goes and the one before it is read.
            m_languages.DeleteString(static_cast<UINT>(selection));
            const int count = m_languages.GetCount();
            // The count is read after the deletion. Deleting entry 3 of five leaves four and
            // selects entry 2; deleting entry 0 of three selects the new entry 0; deleting the
            // last remaining entry gives -1, which ends the loop.
            selection = count == 0 ? -1 : std::min(selection > 0 ? selection - 1 : 0, count - 1);
            m_languages.SetCurSel(selection);
        }
    }
    SetLanguage(code);
}

void CTagPropHelp::OnLanguageChange() {
    ReadSelectedLanguage();
    const int selection = m_languages.GetCurSel();
    // Remembers the choice just made, so that the next LoadNode in mode 1 can offer the same
    // language for another node. A list of one entry leaves no choice and does not replace what is
    // remembered. The selection is fetched after ReadSelectedLanguage because that may have
    // deleted entries and moved it.
    if (m_languages.GetCount() > 1 && selection >= 0) {
        m_strPreviousLanguage = m_strLanguage;
        m_nPreviousLanguage = KeywordOfEntry(m_languages.GetItemData(selection));
    }
    m_bHoldingBuffer = IsHoldingBuffer(m_strLanguage);
    LayoutControls();
}

// Makes the code the page's language and reads every text again in it. Edits not yet applied are
// dropped, as the boxes are overwritten and the pending flags cleared. In a holding buffer
// language the boxes are read-only: contributed texts are taken over with the Use buttons, not
// edited here.
void CTagPropHelp::SetLanguage(const std::string &code) {
    m_strLanguage = code.substr(0, 15);
    m_bHoldingBuffer = IsHoldingBuffer(m_strLanguage);
    for (CEdit &edit : m_edits)
        edit.SetReadOnly(m_bHoldingBuffer ? TRUE : FALSE);
    m_bFilling = true;
    std::array<std::u16string, kTextCount> texts;
    if (m_pNode) {
        const char *language = m_strLanguage.c_str();
        texts[kHelp] = TakeEscaped(CvDbu_GetHelpStringA(m_pNode, 1, language, 1, "tphs"));
        texts[kToolTip] = Take(CvDbu_GetToolTipString(m_pNode, language, 1));
        texts[kPrompt] = TakeEscaped(CvDbu_GetTapPromptA(m_pNode, language, 1, 0));
        texts[kFriendly] = Take(CvDbE_GetFriendlyName(m_pNode->keyword, language, 1, "tphf", nullptr, 0));
        texts[kSynonyms] = TakeEscaped(CvDbu_GetSynonymListA(m_pNode, language, 1, "tphy"));
        char translator[65] = {};
        // The translator belongs to the whole vocabulary, so it is read from the root of the
        // node's tree and not from the node. OnApply writes it back to the same root. When the
        // root or a translator is missing, the box stays empty.
        if (perTreenode *root = CvDbu_GetTS(m_pNode->root))
            if (CvDbu_GetTranslatorIdA(root, language, 1, translator, sizeof translator))
                texts[kTranslator] = cvplat::Utf8ToUtf16(translator);
    }
    for (int i = 0; i < kTextCount; ++i)
        m_edits[i].SetWindowText(texts[i].c_str());
    ShowGuidance();
    m_bFilling = false;
    m_pending.fill(false);
    m_bGuidancePending = false;
    SetModified(FALSE);
    LayoutControls();
}

// An empty box and text that does not parse as an integer both count as depth 0, so callers need
// no error case of their own.
int CTagPropHelp::ReadDepth() const {
    const std::string text = cvplat::Utf16ToUtf8(m_depth.GetWindowText());
    std::uint64_t value = 0;
    return text.empty() || CvMarkup_ParseInteger(text.c_str(), &value, 0) == 0 ? 0 : static_cast<int>(value);
}

// Finds the parent whose creation guidance applies to the node, looked up with the first of the
// document's additional user names, or with null if there is none. A non-null result implies that
// m_pNode is set, and the callers rely on this when they read m_pNode->root only after testing the
// parent.
perTreenode *CTagPropHelp::EffectiveParent() const {
    if (!m_pNode)
        return nullptr;
    const CV_KWLIST_STRUCT_T *owners = m_pDoc ? &m_pDoc->m_AdditionalUserNames : nullptr;
    const char *firstOwner =
        owners && owners->count > 0 && owners->keys ? reinterpret_cast<const char *>(owners->keys[0]) : nullptr;
    return CvDbE_GetEffectiveParentTS(m_pNode->keyword, nullptr, firstOwner);
}

// The guidance block appears in mode 0 only, and not for a node that is itself a guidance node.
bool CTagPropHelp::ShowsGuidance() const {
    return m_nMode == 0 && m_pNode && !(m_pNode->node_flags2 & kGuidanceNode);
}

// Sets the block to one of two states. If guidance exists for the parent at the typed depth, its
// text is shown and only the go-to button is enabled. If not, the text is empty, and the make
// button and text box are enabled when a guidance node can be made. A holding buffer language then
// switches making and editing off in both states.
void CTagPropHelp::ShowGuidance() {
    perTreenode *parent = EffectiveParent();
    perTreenode *guidance =
        parent ? CvDbE_GetCreateGuidance(parent, ReadDepth(), 0, m_pNode->root, nullptr, nullptr) : nullptr;
    std::u16string text;
    if (guidance) {
        m_gotoGuidance.EnableWindow(TRUE);
        m_makeGuidance.EnableWindow(FALSE);
        m_guidance.EnableWindow(FALSE);
        // The guidance text is the help text of the guidance node, read in the page's language.
        // That is why OnApply saves it with the help operation on that node's keyword.
        text = TakeEscaped(CvDbu_GetHelpStringA(guidance, 1, m_strLanguage.c_str(), 1, "tphg"));
    } else {
        const bool canMake = parent && CvDbE_MakeNewCreationGuidanceNode(parent, ReadDepth(), 0, 1) != 0;
        m_gotoGuidance.EnableWindow(FALSE);
        m_makeGuidance.EnableWindow(canMake ? TRUE : FALSE);
        m_guidance.EnableWindow(canMake ? TRUE : FALSE);
    }
    if (m_bHoldingBuffer) {
        m_makeGuidance.EnableWindow(FALSE);
        m_guidance.EnableWindow(FALSE);
    }
    m_guidance.SetWindowText(text.c_str());
}

// The guidance text is not one of the Text values and has no slot in m_pending, so it carries a
// flag of its own.
void CTagPropHelp::OnGuidanceChange() {
    if (m_bFilling)
        return;
    m_bGuidancePending = true;
    SetModified(TRUE);
}

void CTagPropHelp::OnDepthSpin(NMHDR *pNMHDR, LRESULT *pResult) {
    const auto *spin = reinterpret_cast<const NMUPDOWN *>(pNMHDR);
    // The step is added to the typed depth and held at 0 or above: depth 2 with a step of 1 gives
    // 3, and depth 0 with a step of -1 stays 0. A missing notification structure counts as no
    // step.
    const int depth = std::max(0, ReadDepth() + (spin ? spin->iDelta : 0));
    m_depth.SetWindowText(cvplat::Utf8ToUtf16(std::to_string(depth)).c_str());
    if (pResult)
        *pResult = 0;
}

void CTagPropHelp::OnMakeLocalGuidance() {
    // Ticking the box opens the guidance text for typing even where ShowGuidance had disabled it.
    // Clearing the tick changes nothing at once; the box keeps its state until ShowGuidance runs
    // again.
    if (m_localGuidance.GetCheck())
        m_guidance.EnableWindow(TRUE);
}

void CTagPropHelp::OnGotoGuidance() {
    perTreenode *parent = EffectiveParent();
    perTreenode *guidance = parent ? CvDbE_GetCreateGuidance(parent, 0, 0, m_pNode->root, nullptr, nullptr) : nullptr;
    // The guidance is looked up again at the click, since it may be gone since the button was
    // enabled. In that case the button is disabled and the pane stays on the current node.
    if (!guidance) {
        m_gotoGuidance.EnableWindow(FALSE);
        return;
    }
    m_view.ShowNodeProperties(reinterpret_cast<LPARAM>(guidance), 1, 0);
}

// Makes a guidance node for the effective parent as one undoable step. The order matters:
// CvDbE_Redoolet opens the step and must return 0, the keyword change is applied at the undo
// position, and CvDbE_UndoEntry records it under the same description. Only then are the trees
// rebuilt and the block refreshed from the new state.
void CTagPropHelp::OnMakeGuidance() {
    perTreenode *parent = EffectiveParent();
    if (!m_pDoc || !parent)
        return;
    const int depth = ReadDepth();
    if (CvDbE_MakeNewCreationGuidanceNode(parent, depth, 0, 1) != CV_GUIDANCE_MADE)
        return;
    CCorvaneDoc &doc = *m_pDoc;
    const std::string breadthText = cvplat::Utf16ToUtf8(m_breadth.GetWindowText());
    std::uint64_t breadth = 0;
    if (!breadthText.empty())
        CvMarkup_ParseInteger(breadthText.c_str(), &breadth, 0);
    const std::u16string description =
        cvtext::Help("A Reorganization of CVAP/Globals/Undo-Redo/Make creation guidance/part1/Make creation guidance "
                     "for") +
        u" " + cvplat::Utf8ToUtf16(FriendlyNameOf(m_pNode, doc.m_Languages[LANG_UI].utf8)) + u" " +
        cvtext::Help("A Reorganization of CVAP/Globals/Undo-Redo/Make creation guidance/part2/with breadth") + u" " +
        cvplat::Utf8ToUtf16(std::to_string(breadth)) + u" " +
        cvtext::Help("A Reorganization of CVAP/Globals/Undo-Redo/Make creation guidance/part3/and depth") + u" " +
        cvplat::Utf8ToUtf16(std::to_string(depth));
    if (CvDbE_Redoolet(description.c_str(), &doc.m_UndoList.list, &doc.m_nUndoBeginIndex, &doc.m_nUndoPosition) != 0)
        return;
    // The request: the parent's keyword and the depth; the undo list owns it.
    auto *request = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "tpcg"));
    request->parent = parent->keyword;
    // The depth travels in the creation_time field of the request; for this operation the field
    // holds no time.
    request->creation_time = static_cast<std::uint64_t>(depth);
    doc.ApplyKeywordChange(&doc.m_nUndoPosition, 1, parent->keyword,
                           static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(request)), 0, kMakeGuidance, 3);
    CvDbE_UndoEntry(description.c_str(), &doc.m_UndoList.list, doc.m_nUndoBeginIndex, &doc.m_nUndoPosition,
                    kUndoEntryKeyword, 201, 0, 0, parent->keyword, &doc.m_AdditionalUserNames);
    doc.RebuildTagTrees(1, &doc.m_AdditionalUserNames);
    ShowGuidance();
}

void CTagPropHelp::OnTextChange(Text text) {
    if (m_bFilling)
        return;
    m_pending[text] = true;
    SetModified(TRUE);
}

// Writes the pending edits in up to three separate undo groups: the node's own texts, the
// translator on the tree's root, and the parent's guidance text. Each group runs from
// CvDbE_Redoolet to CvDbE_UndoEntry with one shared description, so each can be undone without the
// others. The trees are rebuilt once, after all groups.
void CTagPropHelp::OnApply() {
    if (!m_bModified || !m_pDoc)
        return;
    CCorvaneDoc &doc = *m_pDoc;
    const char *uiLanguage = doc.m_Languages[LANG_UI].utf8;
    // Builds the undo description from the translated phrase, the node's friendly name and the
    // edited language in brackets, for example a phrase followed by "Title (en-US)". Without a
    // node the name is left empty.
    const auto label = [&](const char *key, const perTreenode *node) {
        return cvplat::Utf8ToUtf16(cvplat::Utf16ToUtf8(cvtext::Help(key)) + " " +
                                   (node ? FriendlyNameOf(node, uiLanguage) : std::string()) + " (" + m_strLanguage +
                                   ")");
    };
    // The language is passed as the address of m_strLanguage's characters packed into a 64-bit
    // word. The address holds only while that string is unchanged, so nothing between here and the
    // last use may call SetLanguage.
    const auto languageWord = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(m_strLanguage.c_str()));
    // Writes one box to the given keyword and clears its pending flag. The keyword is a parameter
    // because the translator goes to the root and the other texts to the node. The value string
    // lives until the lambda returns, which covers the call that receives its address.
    const auto apply = [&](Text text, std::uint32_t keyword) {
        const std::u16string value = m_edits[text].GetWindowText();
        doc.ApplyKeywordChange(&doc.m_nUndoPosition, 1, keyword,
                               static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(value.c_str())),
                               languageWord, kOperations[text], 0);
        m_pending[text] = false;
    };

    bool anyText = false;
    // The translator is left out of this group because it changes the root's keyword and not the
    // node's; it gets its own undo entry below.
    for (Text text : {kHelp, kToolTip, kPrompt, kFriendly, kSynonyms})
        anyText = anyText || m_pending[text];
    if (anyText) {
        const std::u16string description =
            label("A Reorganization of CVAP/Globals/Undo-Redo/Changes to Help Properties for", m_pNode);
        if (CvDbE_Redoolet(description.c_str(), &doc.m_UndoList.list, &doc.m_nUndoBeginIndex, &doc.m_nUndoPosition) ==
            0) {
            for (Text text : {kHelp, kToolTip, kPrompt, kFriendly, kSynonyms}) {
                if (!m_pending[text])
                    continue;
                if (!m_pNode) {
                    m_edits[text].SetWindowText(u"");
                    m_pending[text] = false;
                    continue;
                }
                apply(text, m_pNode->keyword);
                // An open help view is told to show the node's page again, so that it does not
                // keep displaying the old description.
                if (text == kHelp && doc.m_pHelpView)
                    doc.m_pHelpView->ShowTagPage(m_pNode);
                if (text == kToolTip && m_pNode->toolbar_tip_marker == CV_TOOLBAR_TIP_MARKER &&
                    m_pNode->toolbar_control) {
                    // The tip is read back from the store in the interface language, not taken
                    // from the edit box, because the language being edited may be another one.
                    // Taking the smaller of the two sizes cuts a tip of 2500 characters to 1999
                    // and keeps resize from padding a shorter one with null characters.
                    std::u16string tip = Take(CvDbu_GetToolTipString(m_pNode, uiLanguage, 0));
                    tip.resize(std::min(tip.size(), kToolbarTipChars));
                    static_cast<QAction *>(m_pNode->toolbar_control)->setToolTip(QString::fromStdU16String(tip));
                }
            }
            CvDbE_UndoEntry(description.c_str(), &doc.m_UndoList.list, doc.m_nUndoBeginIndex, &doc.m_nUndoPosition,
                            kUndoEntryKeyword, 0, 0, 0, m_pNode ? m_pNode->keyword : 0, &doc.m_AdditionalUserNames);
        }
    }
    if (m_pending[kTranslator]) {
        perTreenode *root = m_pNode ? CvDbu_GetTS(m_pNode->root) : nullptr;
        // Without a root there is no keyword to hold the translator, so the typed text is dropped
        // and its flag is cleared below like that of a written one.
        if (!root) {
            m_edits[kTranslator].SetWindowText(u"");
        } else {
            const std::u16string description =
                label("A Reorganization of CVAP/Globals/Undo-Redo/Changes to Translator for", m_pNode);
            if (CvDbE_Redoolet(description.c_str(), &doc.m_UndoList.list, &doc.m_nUndoBeginIndex,
                               &doc.m_nUndoPosition) == 0) {
                apply(kTranslator, root->keyword);
                CvDbE_UndoEntry(description.c_str(), &doc.m_UndoList.list, doc.m_nUndoBeginIndex, &doc.m_nUndoPosition,
                                kUndoEntryKeyword, 0, 0, 0, root->keyword, &doc.m_AdditionalUserNames);
            }
        }
        m_pending[kTranslator] = false;
    }
    if (m_bGuidancePending) {
        // Without a guidance node for the parent there is nothing to write the text to.
        perTreenode *parent = EffectiveParent();
        perTreenode *guidance =
            parent ? CvDbE_GetCreateGuidance(parent, 0, 0, m_pNode->root, nullptr, nullptr) : nullptr;
        const std::u16string description =
            label("A Reorganization of CVAP/Globals/Undo-Redo/Changes to Creation Guidance for", m_pNode);
        if (guidance && CvDbE_Redoolet(description.c_str(), &doc.m_UndoList.list, &doc.m_nUndoBeginIndex,
                                       &doc.m_nUndoPosition) == 0) {
            const std::u16string value = m_guidance.GetWindowText();
            doc.ApplyKeywordChange(&doc.m_nUndoPosition, 1, guidance->keyword,
                                   static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(value.c_str())),
                                   languageWord, kOperations[kHelp], 0);
            CvDbE_UndoEntry(description.c_str(), &doc.m_UndoList.list, doc.m_nUndoBeginIndex, &doc.m_nUndoPosition,
                            kUndoEntryKeyword, 0, 0, 0, guidance->keyword, &doc.m_AdditionalUserNames);
        }
        m_bGuidancePending = false;
    }
    SetModified(FALSE);
    doc.RebuildTagTrees(1, &doc.m_AdditionalUserNames);
}

void CTagPropHelp::OnCancel() {
    // Force is needed because the node is the one already loaded, and LoadNode would otherwise
    // return before reading it. The stored texts then replace the edits, and the pending flags are
    // cleared.
    LoadNode(reinterpret_cast<LPARAM>(m_pNode), 1, m_nMode);
}

// Copies a contributed text into the matching box of the pages that edit the main language. The
// friendly name goes to the General page, which has its box, and the other texts go to the Help
// page. Nothing is written to the store here.
void CTagPropHelp::Use(Text text) {
    std::u16string value = m_edits[text].GetWindowText();
    if (text == kFriendly) {
        m_view.m_pageMain.GetFriendlyNameEdit().SetWindowText(value.c_str());
        return;
    }
    if (text == kTranslator) {
        char keyword[64] = {};
        // The translator is an id and not free text, so the contribution is first turned into
        // keyword form, limited by the 64-byte buffer.
        CvMarkup_KeywordizeW(keyword, value.c_str(), sizeof keyword, 0, 0);
        value = cvplat::Utf8ToUtf16(keyword);
    }
    m_view.m_pageHelp.GetEdit(text).SetWindowText(value.c_str());
}

void CTagPropHelp::OnUseAll() {
    for (Text text : {kFriendly, kToolTip, kHelp, kPrompt, kTranslator})
        Use(text);
}

void CTagPropHelp::OnSize(UINT nType, int cx, int cy) {
    CTaskPanelDlg::OnSize(nType, cx, cy);
    LayoutControls();
    UpdateWindow();
}

void CTagPropHelp::LayoutControls() {
    // A resize can arrive before OnInitDialog has created the controls. The translator box is the
    // last one its loop creates, so a window there means that all captions, boxes and Use buttons
    // exist.
    if (!m_edits[kTranslator].GetSafeHwnd())
        return;
    RECT rect{};
    GetClientRect(&rect);
    const int w = rect.right - rect.left;
    // The language caption alone takes 95 units, so at this width or less the language box would
    // be left with no width. The controls then keep their last positions.
    if (w <= 95)
        return;
    const bool translation = m_nMode == 1;
    const bool uses = translation && m_bHoldingBuffer;
    // Two columns of half width from 385 on.
    const int columnWidth = w >= 385 ? w / 2 : w;
    int x = 0, y = 0;
    m_languageCaption.ShowWindow(translation ? SW_SHOW : SW_HIDE);
    m_languageBox.ShowWindow(translation ? SW_SHOW : SW_HIDE);
    m_useAll.ShowWindow(uses ? SW_SHOW : SW_HIDE);
    if (translation) {
        m_languageCaption.MoveWindow(0, y, 95, 23);
        m_languageBox.MoveWindow(95, y, columnWidth - 95 - (uses ? 40 : 0), 23);
        if (uses)
            m_useAll.MoveWindow(columnWidth - 38, y, 38, 23);
        y += 26;
    }
    m_apply.ShowWindow(m_bHoldingBuffer ? SW_HIDE : SW_SHOW);
    m_cancel.ShowWindow(m_bHoldingBuffer ? SW_HIDE : SW_SHOW);
    if (!m_bHoldingBuffer) {
        m_apply.MoveWindow(0, y, columnWidth / 2 - 2, 23);
        m_cancel.MoveWindow(columnWidth / 2, y, columnWidth / 2, 23);
        y += 26;
    }
    const int top = y;
    const Text order[] = {kFriendly, kToolTip, kHelp, kPrompt, kTranslator, kSynonyms};
    for (Text text : order) {
        // The friendly name has its box on the General page, so this page shows it only for
        // translations. A hidden text takes no space because the loop skips its layout.
        const bool shown = text != kFriendly || translation;
        m_captions[text].ShowWindow(shown ? SW_SHOW : SW_HIDE);
        m_edits[text].ShowWindow(shown ? SW_SHOW : SW_HIDE);
        m_uses[text].ShowWindow(shown && uses ? SW_SHOW : SW_HIDE);
        if (!shown)
            continue;
        // The second column starts with the TAP prompt.
        if (columnWidth < w && text == kPrompt) {
            x = columnWidth;
            y = top;
        }
        // One-line texts advance y by 21 + 20 + 4 = 45 and the others by 21 + 95 + 4 = 120. In
        // mode 0 at width 400 the tool tip starts at 26, below the buttons, and the help at 146;
        // the prompt starts the second column at 26 again.
        const int height = text == kFriendly || text == kTranslator ? 20 : 95;
        if (uses)
            m_uses[text].MoveWindow(x, y, 31, 20);
        m_captions[text].MoveWindow(x + 34, y, columnWidth - 34, 20);
        y += 21;
        m_edits[text].MoveWindow(x, y, columnWidth - 2, height);
        y += height + 4;
        if (text == kPrompt)
            y = LayoutGuidance(x, y, columnWidth);
    }
}

// Places the guidance controls from y down and returns the next free position. When they are
// hidden y comes back unchanged, so the texts below close the gap. When shown the block takes 22
// for the check box, four rows of 26 and 73 for the text, 199 in all: from 146 the translator
// starts at 345.
int CTagPropHelp::LayoutGuidance(int x, int y, int width) {
    const bool shown = ShowsGuidance();
    for (CWnd *control :
         std::initializer_list<CWnd *>{&m_guidanceCheck, &m_depthCaption, &m_depth, &m_depthSpin, &m_makeGuidance,
                                       &m_gotoGuidance, &m_breadthCaption, &m_breadth, &m_localGuidance, &m_guidance})
        control->ShowWindow(shown ? SW_SHOW : SW_HIDE);
    if (!shown)
        return y;
    m_guidanceCheck.MoveWindow(x, y, width - 2, 20);
    y += 22;
    // Rows short enough for half a pane: the depth with the make button, the go-to button, the local box,
    // then the breadth, so that no caption is cut; the guidance text gives up a row for them, so that the
    // block keeps to the group's height.
    m_depthCaption.MoveWindow(x, y, 50, 23);
    m_depth.MoveWindow(x + 50, y, 35, 23);
    m_depthSpin.MoveWindow(x + 85, y, 18, 23);
    // The button takes what the depth controls leave of the row, 93 at a width of 200, and never
    // less than 20, so a narrow pane cannot give it a negative width.
    m_makeGuidance.MoveWindow(x + 105, y, std::max(width - 107, 20), 23);
    y += 26;
    m_gotoGuidance.MoveWindow(x, y, std::max(width / 2 - 2, 20), 23);
    y += 26;
    m_localGuidance.MoveWindow(x, y, width - 2, 23);
    y += 26;
    m_breadthCaption.MoveWindow(x, y, 125, 23);
    m_breadth.MoveWindow(x + 125, y, 35, 23);
    y += 26;
    m_guidance.MoveWindow(x, y, width - 2, 69);
    return y + 73;
}

// Three sources of tips meet here: the Apply tip is put together from the pending edits, the make
// button's depends on the holding buffer state, and the rest come from the table. AppendEditInfo
// then adds the edit state and languages for text boxes.
std::u16string CTagPropHelp::ToolTipFor(UINT id) {
    static const ToolTipKey kTips[] = {
        {IDC_TOOLTIP, "Messages/Panes/Tag Properties/Help/ToolTips/ToolTip/This is the text that appears when hovering "
                      "over the Tag"},
        {IDC_HELP,
         "Messages/Panes/Tag Properties/Help/ToolTips/Description/This is the detailed description of the Tag"},
        {IDC_PROMPT, "Messages/Panes/Tag Properties/Help/ToolTips/TAP Prompt/This is text used when the node is a tab, "
                     "to help choose which sub-tags to embed in a file"},
        {IDC_SYNONYMS, "Messages/Panes/Tag Properties/Help/ToolTips/Synonym List/These words can be optionally "
                       "embedded along with the main keyword, in unpathed keyword lists"},
        {IDC_FRIENDLY, "Messages/Panes/Tag Properties/Help/ToolTips/Friendly Name/The friendly name of this tag"},
        {IDC_TRANSLATOR, "Messages/Panes/Tag Properties/Help/ToolTips/Translator ID/This is the Corvane ID of the "
                         "recommended translator of this vocabulary's terms, for this language"},
        {IDC_LANGUAGE, "Messages/Panes/Tag Properties/Help/ToolTips/Lang Combo/Select the language used in this "
                       "section of the properties"},
        {IDC_CANCEL, "Messages/Panes/Tag Properties/Help/ToolTips/Buttons/Cancel/Cancel any changes made to text in "
                     "this section"},
        {IDC_USE_FRIENDLY, "Messages/Panes/Tag Properties/Help/ToolTips/Buttons/Use Friendly Name/Accept this friendly "
                           "name"},
        {IDC_USE_TOOLTIP, "Messages/Panes/Tag Properties/Help/ToolTips/Buttons/Use Tool Tip/Accept this contributed "
                          "tooltip"},
        {IDC_USE_HELP, "Messages/Panes/Tag Properties/Help/ToolTips/Buttons/Use Description/Accept this contributed "
                       "description"},
        {IDC_USE_PROMPT, "Messages/Panes/Tag Properties/Help/ToolTips/Buttons/Use TAP Prompt/Accept this contributed "
                         "TAP prompt"},
        {IDC_USE_TRANSLATOR, "Messages/Panes/Tag Properties/Help/ToolTips/Buttons/Use Translator/Accept this "
                             "contributed recommended translator for this vocabulary. This will become the default "
                             "reference for all text translations to this language."},
        {IDC_USE_SYNONYMS, "Messages/Panes/Tag Properties/Help/ToolTips/Buttons/Use Synonym/Accept the synonym list "
                           "into the main language's synonym list"},
        {IDC_USE_ALL, "Messages/Panes/Tag Properties/Help/ToolTips/Buttons/Use All/Accept all of these contributions "
                      "for this node, and commit them"},
        {IDC_GUIDANCE, "Messages/Panes/Tag Properties/Help/ToolTips/CreationGuidance/This is text used to provide "
                       "guidelines to creating additional tags beneath this tag"},
        {IDC_DEPTH, "Messages/Panes/Tag Properties/Help/ToolTips/Depth/Designate creation guidance for nested "
                    "descendants of this node"},
        {IDC_BREADTH, "Messages/Panes/Tag Properties/Help/ToolTips/Displayed Breadth/This indicated how many "
                      "generations of descendants share the same creation guidance"},
        {IDC_GOTO_GUIDANCE, "Messages/Panes/Tag Properties/Help/ToolTips/Goto Guidance/Navigate to the guidance node "
                            "guiding the creation of this node's future children"},
    };
    std::u16string tip;
    if (id == IDC_APPLY) {
        // Indexed by Text, which works because help, tool tip and prompt are its first three
        // values. Another text could join the loop below only with an entry at its own index.
        static const char *const kSections[] = {
            "Messages/Panes/Tag Properties/Help/ToolTips/Help Sections/Name/Description",
            "Messages/Panes/Tag Properties/Help/ToolTips/Help Sections/Name/Tool Tip",
            "Messages/Panes/Tag Properties/Help/ToolTips/Help Sections/Name/TAP Prompt"};
        std::u16string sections;
        for (Text text : {kHelp, kToolTip, kPrompt})
            if (m_pending[text])
                sections += (sections.empty() ? u" " : u", ") + cvtext::Label(kSections[text]);
        if (m_bGuidancePending)
            sections +=
                (sections.empty() ? u" " : u", ") +
                cvtext::Label("Messages/Panes/Tag Properties/Help/ToolTips/Help Sections/Name/Creation Guidance");
        tip = sections.empty()
                  ? cvtext::Tip("Messages/Panes/Tag Properties/Help/ToolTips/Apply/Commit any edited text changes to "
                                "the vocabulary.")
                  : cvtext::Tip("Messages/Panes/Tag Properties/Help/ToolTips/Apply/Commit edits to") + sections + u" " +
                        cvtext::Tip("Messages/Panes/Tag Properties/Help/ToolTips/Apply/Suffix/to the voabulary.");
    } else if (id == IDC_MAKE_GUIDANCE) {
        tip = cvtext::Tip(
            m_bHoldingBuffer
                ? "Messages/Panes/Tag Properties/Help/ToolTips/Apply Guidance Quarantine/Create structures to "
                  "hold proactive creation guidance text. Disabled due to buffer language being selected."
                : "Messages/Panes/Tag Properties/Help/ToolTips/Apply Guidance/Create structures to hold "
                  "proactive creation guidance text");
    } else {
        tip = ToolTipFromTable(id, kTips);
    }
    AppendEditInfo(tip, id);
    return tip;
}

// Adds to a text box's tip whether the text is pending, user-edited, changed by a language pack or
// unmodified, and then the languages that have data for it. Ids outside the table, and a page
// without a node, leave the tip as it is. For a holding buffer only the languages are added.
void CTagPropHelp::AppendEditInfo(std::u16string &tip, UINT id) {
    // Each text box: its user-edited bit in the low word of the moderation flags (the language-pack bit sits
    // 24 places lower in the high word) and whether an edit of it is pending.
    static const struct {
        UINT id;
        std::uint64_t userBit;
        int text; // a Text, or -1 for the guidance text
    } kBoxes[] = {{IDC_TOOLTIP, 0x1000000, kToolTip},
                  {IDC_FRIENDLY, 0x2000000, kFriendly},
                  {IDC_HELP, 0x4000000, kHelp},
                  {IDC_SYNONYMS, 0x8000000, kSynonyms},
                  {IDC_TRANSLATOR, 0x10000000, kTranslator},
                  {IDC_PROMPT, 0x20000000, kPrompt},
                  {IDC_GUIDANCE, 0x40000000, -1}};
    const auto *box = std::find_if(std::begin(kBoxes), std::end(kBoxes), [id](const auto &b) { return b.id == id; });
    if (box == std::end(kBoxes) || !m_pNode)
        return;
    if (!m_bHoldingBuffer) {
        const bool pending = box->text < 0 ? m_bGuidancePending : m_pending[static_cast<std::size_t>(box->text)];
        const std::uint64_t flags = m_pNode->node_flags2;
        // Derives the language-pack bit from the user bit, so the table needs only one of them.
        // For the help text 0x4000000 shifted down 24 places is 4, and moved into the high word it
        // is 0x400000000.
        const std::uint64_t packBit = (box->userBit >> 24) << 32;
        const char *key = "Messages/Panes/Tag Properties/Help/ToolTips/EditInfo/Unmodified/This text matches that in "
                          "the reference vocabulary";
        // The first state that applies wins. A pending edit hides the stored flags, which describe
        // the text before the edit, and a user's change takes precedence over a language pack's
        // when both bits are set.
        if (pending)
            key = "Messages/Panes/Tag Properties/Help/ToolTips/EditInfo/Not Applied to database/Press the 'Apply' "
                  "button to apply changes";
        else if (flags & box->userBit)
            key = "Messages/Panes/Tag Properties/Help/ToolTips/EditInfo/User Modified/This text has been edited since "
                  "the reference vocabulary was loaded";
        else if (flags & packBit)
            key = "Messages/Panes/Tag Properties/Help/ToolTips/EditInfo/Thirdparty Modified/This text has been "
                  "modified by a lang pack";
        tip += u" \n" + cvtext::Tip(key);
    }
    CV_KWLIST_STRUCT_T languages{0, 0, 1, nullptr, nullptr};
    // The user bit also tells the count which text to look for. The largest one in the table,
    // 0x40000000, fits in 32 bits, so the cast loses nothing.
    CvDbE_CountExistingLangs(m_pNode, &languages, static_cast<std::uint32_t>(box->userBit), 0,
                             m_pDoc ? m_pDoc->m_nLanguagesKeyword : 0);
    if (languages.count > 0) {
        tip += u"\n" +
               cvtext::Tip("Messages/Panes/Tag Properties/Help/Tooltips/LangHelper/Text as Tooltip/Existing language "
                           "data for") +
               u" ";
        for (int i = 0; i < languages.count; ++i) {
            // Each value holds the address of a UTF-16 name. It is copied into the tip before
            // being freed here, and a null one adds only a blank. The list is released after the
            // loop, also when it came back empty.
            auto *name = reinterpret_cast<char16_t *>(languages.values[i]);
            tip += std::u16string(name ? name : u"") + u" ";
            CvMarkup_Free(reinterpret_cast<void **>(&name));
        }
    }
    CvMarkup_FreeKwList(&languages);
}
