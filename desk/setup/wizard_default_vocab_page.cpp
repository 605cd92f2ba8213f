// The default-vocabulary page. Next empties the undo list first: the vocabulary it creates cannot be
// undone across the wizard.
#include "setup/wizard_default_vocab_page.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/wait_cursor.h"
#include "cvstore/namespaces.h"
#include "cvstore/node_adornment.h"
#include "cvstore/param_model.h"
#include "cvstore/string_properties.h"
#include "cvstore/undo.h"
#include "cvstore/uri_info.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "setup/cv_wizard_sheet.h"
#include "shell/corvane_app.h"
#include "tagtrees/tag_tree_view.h"
#include "vocabweb/web_vocabularies.h"

#include <cstring>
#include <string>

namespace {

// Runs the wizard step that settles which vocabulary becomes the personal one. OnSetActive
// proposes a name, ID and prefix from the first entry of the document's identity list and
// preselects one of the two radio buttons by whether the combo box has entries. The edit handlers
// keep the prefix in step with the ID until the user changes the prefix. OnWizardNext clears the
// undo list, resolves the choice through ChosenVocabulary, which may call CreateVocabulary, and
// hands the node to CvDbE_PersonalAttractors; a refused choice returns -1 and changes no personal
// vocabulary.
#define PAGE05 "A Reorganization of CVAP/Wizard/Page05/"
#define FIRSTRUN05 PAGE05 "FirstRun/"

constexpr cvtips::ToolTipKey kTips[] = {
    {CCvWizardPage10::IDC_CREATE_NEW, FIRSTRUN05 "RadioButton/Create New Vocabulary/Tooltip/Text as Tooltip/Choose "
                                                 "this option to create a new tag vocabulary and set it as your "
                                                 "default"},
    {CCvWizardPage10::IDC_USE_EXISTING, FIRSTRUN05 "RadioButton/Use Existing Vocabulary/Tooltip/Text as Tooltip/Choose "
                                                   "this option to set an existing tag vocabulary as your default"},
    {CCvWizardPage10::IDC_NAME, FIRSTRUN05 "TextEntry/Tag Vocabulary Name/Tooltip/Text as Tooltip/Enter the title for "
                                           "the vocabulary: user Proper Case, no longer than 50 characters is "
                                           "recommended."},
    {CCvWizardPage10::IDC_ID, FIRSTRUN05 "TextEntry/Tag Vocabulary ID/Tooltip/Text as Tooltip/Enter a short ID for the "
                                         "vocabulary: this should be unique, block lower case, no spaces, no longer "
                                         "than 20 characters is recommended."},
    {CCvWizardPage10::IDC_PREFIX, FIRSTRUN05 "TextEntry/Tag Prefix/Tooltip/Text as Tooltip/Enter a short tag prefix: "
                                             "all embedded tags will use this prefix: no spaces, no longer than 20 "
                                             "characters is recommended."},
    {CCvWizardPage10::IDC_VOCABULARIES, FIRSTRUN05 "ComboBox/Use Existing Vocabulary/Tooltip/Text as Tooltip/Choose a "
                                                   "default tag vocabulary from this list of downloaded "
                                                   "vocabularies."},
    {CCvWizardPage10::IDC_COPY_FRAMEWORK, FIRSTRUN05 "TextEntry/Copy Framework/Tooltip/Text as Tooltip/Copy a snapshot "
                                                     "of the entire structured framework into this vocabulary."},
};

// The keyword form of a text, at most 64 bytes of UTF-8.
std::string Keyword(const std::u16string &text) {
    // Room for 64 bytes and a terminator. The zero fill makes the result an empty string if
    // nothing is written.
    char keyword[65] = {};
    CvMarkup_KeywordizeW(keyword, text.c_str(), 64, 0, 0);
    return keyword;
}

// Entry 0 of the identity list is taken as the current identity, and its key is the URI base for
// new vocabularies. An empty list or a null key gives "", so callers can build a std::string
// without a null test. The pointer refers to the list's own storage and must not be kept across
// changes to the list.
const char *CurrentBase(const CCorvaneDoc &doc) {
    const CV_KWLIST_STRUCT_T &list = doc.m_AdditionalUserNames;
    const auto *base = list.count > 0 ? reinterpret_cast<const char *>(list.keys[0]) : nullptr;
    return base ? base : "";
}

// Linear search by exact, case-sensitive comparison. Null keys are skipped, because comparing a
// std::string with a null pointer is undefined.
bool IsPublished(const CV_KWLIST_STRUCT_T &published, const std::string &uri) {
    for (int i = 0; i < published.count; ++i)
        if (const auto *key = reinterpret_cast<const char *>(published.keys[i]); key && uri == key)
            return true;
    return false;
}

} // namespace

BEGIN_MESSAGE_MAP(CCvWizardPage10, CCvWizardPage)
ON_BN_CLICKED(IDC_CREATE_NEW, OnCreateNewVocabulary)
ON_BN_CLICKED(IDC_USE_EXISTING, OnUseExistingVocabulary)
ON_EN_CHANGE(IDC_ID, OnVocabularyIdChanged)
ON_EN_CHANGE(IDC_PREFIX, OnPrefixChanged)
END_MESSAGE_MAP()

BOOL CCvWizardPage10::OnInitDialog() {
    MakeButton(m_wndCreateNew, IDC_CREATE_NEW, RECT{30, 116, 480, 138}, BS_AUTORADIOBUTTON);
    MakeStatic(m_wndNameLabel, IDC_NAME_LABEL, RECT{60, 146, 210, 166});
    MakeEdit(m_wndName, IDC_NAME, RECT{210, 144, 480, 166});
    MakeStatic(m_wndIdLabel, IDC_ID_LABEL, RECT{60, 174, 210, 194});
    MakeEdit(m_wndId, IDC_ID, RECT{210, 172, 400, 194});
    MakeStatic(m_wndPrefixLabel, IDC_PREFIX_LABEL, RECT{60, 202, 210, 222});
    MakeEdit(m_wndPrefix, IDC_PREFIX, RECT{210, 200, 400, 222});
    MakeButton(m_wndUseExisting, IDC_USE_EXISTING, RECT{30, 232, 480, 254}, BS_AUTORADIOBUTTON);
    MakeStatic(m_wndComboLabel, IDC_COMBO_LABEL, RECT{60, 258, 210, 278});
    // The label starts at the same corner (60, 258) as the combo box created next, so it is hidden
    // to keep the two from overlapping. OnSetActive still gives it a text.
    m_wndComboLabel.ShowWindow(SW_HIDE);
    // CBS_SORT orders the entries by text, so an index says nothing about the order of filling.
    // ChosenVocabulary therefore identifies the entry by its item data.
    m_wndVocabularies.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_SORT, RECT{60, 258, 330, 282}, this,
                             IDC_VOCABULARIES);
    MakeButton(m_wndCopyFramework, IDC_COPY_FRAMEWORK, RECT{60, 288, 480, 310}, BS_AUTOCHECKBOX);
    m_wndCopyFramework.SetWindowText(u"Copy the structured framework into this vocabulary");
    m_wndId.SetLimitText(64);
    m_wndPrefix.SetLimitText(64);
    return CCvWizardPage::OnInitDialog();
}

void CCvWizardPage10::EnableEdits(BOOL enable) {
    for (CWnd *edit : {&m_wndName, &m_wndId, &m_wndPrefix}) {
        edit->EnableWindow(enable);
        edit->Invalidate();
    }
}

// Runs at each activation and writes the proposals again, so a name, ID or prefix typed on an
// earlier visit is replaced when the user comes back to the page.
BOOL CCvWizardPage10::OnSetActive() {
    CCVWizardSheet *sheet = GetWizardSheet();
    CCorvaneDoc *doc = GetDoc();
    if (!sheet || !doc)
        return FALSE;
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    CWaitCursor wait;
    SetTitleFonts();
    SetTitles(FIRSTRUN05 "ShortText/Title/Caption/Default Vocabulary...",
              sheet->m_nMode == 4 ? PAGE05 "NewID/ShortText/Subtitle/Caption/Step 3 of 4"
                                  : FIRSTRUN05 "ShortText/Subtitle/Caption/Step 5 of 7",
              nullptr);
    m_wndInstructions.SetWindowText(u"Please create or choose your default tag vocabulary.");
    const std::pair<CWnd *, const char *> captions[] = {
        {&m_wndComboLabel, FIRSTRUN05 "ControlLabel/Combo Box/Existing Vocabularies to choose from"},
        {&m_wndUseExisting,
         FIRSTRUN05 "RadioButton/Use Existing Vocabulary/Text as Help/Set an existing vocabulary as the default"},
        {&m_wndCreateNew,
         FIRSTRUN05 "RadioButton/Create New Vocabulary/Text as Help/Create a new vocabulary to use as the default"},
        {&m_wndNameLabel, FIRSTRUN05 "ControlLabel/TextEntry/Tag Vocabulary Name/Caption/Tag Vocabulary Name"},
        {&m_wndIdLabel, FIRSTRUN05 "ControlLabel/TextEntry/Tag Vocabulary ID/Caption/Tag Vocabulary ID"},
        {&m_wndPrefixLabel, FIRSTRUN05 "ControlLabel/TextEntry/Tag Prefix/Caption/Tag Prefix"},
    };
    for (const auto &[control, key] : captions)
        control->SetWindowText(cvtext::Label(key).c_str());

    char user[65] = {};
    CvMarkup_GetUsernameI(&doc->m_AdditionalUserNames, 0, user, sizeof user);
    const std::u16string u = cvplat::Utf8ToUtf16(user);
    // With the catalogue texts "s Personal Vocabulary" and "personal", the user name "anna" gives
    // the name "anna’s Personal Vocabulary" and the ID "anna_personal".
    const std::u16string name =
        u + u"\u2019" +
        cvtext::Label(
            "A Reorganization of CVAP/A Bunch of Unknowns/Default Vocab Name Extension/s Personal Vocabulary");
    const std::u16string id =
        u + u"_" + cvtext::Label("A Reorganization of CVAP/A Bunch of Unknowns/Default Vocab ID Suffix/personal");
    m_wndName.SetWindowText(name.c_str());
    m_wndId.SetWindowText(id.c_str());
    // The prefix is written here as well, because m_bPrefixEdited may still be 1 from an earlier
    // visit and OnVocabularyIdChanged then leaves the prefix alone. The flag around the write
    // makes OnPrefixChanged return before it counts the change as the user's.
    m_bSettingPrefix = 1;
    m_wndPrefix.SetWindowText(id.c_str());
    m_bSettingPrefix = 0;
    // From here on the prefix follows the ID again.
    m_bPrefixEdited = 0;

    FillVocabularyCombo(CurrentBase(*doc), &m_vocabularies, &doc->m_PublishedVocabularies,
                        doc->m_Languages[LANG_UI].utf8);
    // With at least one vocabulary to pick, the existing choice is preselected and the edits are
    // locked. With none, the existing choice is disabled too, which leaves creating as the only
    // way on.
    if (m_vocabularies.GetCount() > 0) {
        m_wndCreateNew.SetCheck(BST_UNCHECKED);
        m_wndUseExisting.EnableWindow(TRUE);
        m_wndUseExisting.SetCheck(BST_CHECKED);
        m_wndCopyFramework.EnableWindow(TRUE);
        m_wndCopyFramework.SetCheck(BST_UNCHECKED);
        m_wndVocabularies.EnableWindow(TRUE);
        EnableEdits(FALSE);
    } else {
        m_wndCreateNew.SetCheck(BST_CHECKED);
        m_wndUseExisting.SetCheck(BST_UNCHECKED);
        m_wndUseExisting.EnableWindow(FALSE);
        m_wndVocabularies.EnableWindow(FALSE);
        EnableEdits(TRUE);
    }
    EnableToolTips();
    return CCvWizardPage::OnSetActive();
}

void CCvWizardPage10::OnCreateNewVocabulary() {
    if (m_wndCreateNew.GetCheck() == BST_CHECKED)
        SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    // The pair is kept exclusive by hand, and the controls of the choice not taken are disabled
    // with it.
    m_wndUseExisting.SetCheck(BST_UNCHECKED);
    m_wndVocabularies.EnableWindow(FALSE);
    EnableEdits(TRUE);
}

void CCvWizardPage10::OnUseExistingVocabulary() {
    m_wndVocabularies.EnableWindow(TRUE);
    // This check must go: ChosenVocabulary tests the create button first, so a leftover check
    // would create a vocabulary instead of using the selected one.
    m_wndCreateNew.SetCheck(BST_UNCHECKED);
    EnableEdits(FALSE);
    Invalidate();
}

void CCvWizardPage10::OnVocabularyIdChanged() {
    const std::u16string id = m_wndId.GetWindowText();
    // The ID is copied as typed. OnPrefixChanged, which would turn it into keyword form, returns
    // early while the flag is set; CreateVocabulary applies Keyword to both texts later.
    if (!m_bPrefixEdited) {
        m_bSettingPrefix = 1;
        m_wndPrefix.SetWindowText(id.c_str());
        m_bSettingPrefix = 0;
    }
    // An empty ID takes Next away, since the ID is the part of the new URI that the user supplies.
    SetWizardButtons(id.empty() ? PSWIZB_BACK : PSWIZB_BACK | PSWIZB_NEXT);
}

void CCvWizardPage10::OnPrefixChanged() {
    if (m_bSettingPrefix)
        return;
    m_bPrefixEdited = 1;
    const std::u16string prefix = m_wndPrefix.GetWindowText();
    const std::u16string keyword = cvplat::Utf8ToUtf16(Keyword(prefix));
    // The edit is rewritten only when the keyword form differs, so text that is already in that
    // form is not replaced at each keystroke. The flag keeps this write from running the handler's
    // body again.
    if (keyword != prefix) {
        m_bSettingPrefix = 1;
        m_wndPrefix.SetWindowText(keyword.c_str());
        m_bSettingPrefix = 0;
    }
}

// The new vocabulary's namespace, made unless its URI is already in the catalogue or among the published
// ones; then the page stays.
bool CCvWizardPage10::CreateVocabulary(perTreenode *&chosen) {
    CCorvaneDoc *doc = GetDoc();
    char *name = nullptr;
    // The escape call hands back a buffer through name. It is copied into a std::string and freed
    // at once, so the early returns below have nothing to release; a null buffer counts as an
    // empty name.
    CvMarkup_EscapeXMLStringW(&name, m_wndName.GetWindowText().c_str(), 0, 0, "wzvn");
    const std::string escapedName = name ? name : "";
    CvMarkup_Free(reinterpret_cast<void **>(&name));
    const std::string id = Keyword(m_wndId.GetWindowText().substr(0, 64));
    const std::string prefix = Keyword(m_wndPrefix.GetWindowText().substr(0, 64));
    // The ID "anna_personal" gives the current base followed by "anna_personal_01_001.cvtv". Name
    // and prefix play no part, so two vocabularies of one identity with the same ID collide even
    // if their names differ.
    const std::string uri = std::string(CurrentBase(*doc)) + id + "_01_001.cvtv";
    // CV_NS_LOOKUP_ONLY asks whether the URI is known without making it, so no time or undo list
    // is passed. The published list is searched separately, as it is held apart from the
    // catalogue.
    if (CvDbs_FindUniverseRootForNamespace(0, nullptr, uri.c_str(), CV_NS_LOOKUP_ONLY, 0, CV_NS_VOCABULARY, 0, 0,
                                           nullptr, nullptr, nullptr) != 0 ||
        IsPublished(doc->m_PublishedVocabularies, uri))
        return false;
    int hours = 0, minutes = 0;
    SplitTimeZoneIndex(doc->m_nLocalTimeZone, hours, minutes);
    const std::uint64_t now = CvMarkup_GetTimeString(nullptr, 0, 1, hours, minutes);
    // The same call without the lookup flag creates the namespace and records it in the undo list.
    // The 64-bit time goes in as two halves, low one first: 0x0000000500000007 is passed as 7 and
    // then 5.
    const std::uint32_t root =
        CvDbs_FindUniverseRootForNamespace(0, nullptr, uri.c_str(), 0, 0, CV_NS_VOCABULARY,
                                           static_cast<std::uint32_t>(now), static_cast<std::uint32_t>(now >> 32),
                                           &doc->m_nUndoPosition, &doc->m_UndoList.list, &doc->m_AdditionalUserNames);
    if (root == 0)
        return false;
    CvDbE_SetNewPrefix(root, prefix.c_str(), 0);
    chosen = CvDbu_GetTS(root);
    if (chosen) {
        // The escaped title is stored as the friendly name in the user interface language, and
        // only if the new root's node was found.
        std::int32_t before = 0, after = 0;
        CvDb_ChangeFriendlyStringA(chosen, escapedName.c_str(), doc->m_Languages[LANG_UI].utf8, 0, 0, "friendly_name",
                                   0, &before, &after, nullptr);
    }
    return true;
}

// The create button is tested first. With neither button checked the result is true with a null
// node, so Next still goes on; the page stays for a failed creation, for no selection, and for an
// entry whose data is -2.
bool CCvWizardPage10::ChosenVocabulary(perTreenode *&chosen) {
    chosen = nullptr;
    if (m_wndCreateNew.GetCheck() == BST_CHECKED)
        return CreateVocabulary(chosen);
    if (m_wndUseExisting.GetCheck() != BST_CHECKED)
        return true;
    const int selected = m_vocabularies.GetCurSel();
    if (selected < 0)
        return false;
    // The cast to a signed type lets the negative markers be recognised. Data 57 yields the node
    // for 57, -2 keeps the page, and 0 or -1 passes with a null node.
    const auto data = static_cast<INT_PTR>(m_vocabularies.GetItemData(selected));
    if (data == -2)
        return false;
    if (data > 0)
        chosen = CvDbu_GetTS(static_cast<std::uint32_t>(data));
    return true;
}

LRESULT CCvWizardPage10::OnWizardNext() {
    CCorvaneDoc *doc = GetDoc();
    if (!doc)
        return -1;
    CvDbE_FreeUndoSwathe(0, &doc->m_UndoList.list);
    // The position must go back to 0 together with the list, because CreateVocabulary passes both
    // on and a position left over from the freed entries would not match the empty list.
    doc->m_nUndoPosition = 0;
    perTreenode *chosen = nullptr;
    if (!ChosenVocabulary(chosen))
        return -1;
    CvDbE_PersonalAttractors(chosen, doc->m_pTagTreeView ? &doc->m_pTagTreeView->m_tree : nullptr);
    // CopyToPersonalVocabulary is given no target, so it has to run after the call above has set
    // the personal vocabulary.
    if (m_wndCopyFramework.GetCheck() == BST_CHECKED)
        doc->CopyToPersonalVocabulary();
    return CCvWizardPage::OnWizardNext();
}

std::u16string CCvWizardPage10::ToolTipFor(UINT id) {
    return cvtips::ToolTipFromTable(id, kTips);
}
