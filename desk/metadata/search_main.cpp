// CSearchMain: the simple search, from the typed text to the search context's terms and the tag buttons;
// CSearchOptions: the result limit; CSearchParamDlg: a parameter's value, comparison and characters.
#include "metadata/search_main.h"

#include "metadata/advanced_search.h"
#include "metadata/search_whack_internal.h"
#include "metadata/whack_search_view.h"

#include "document/catalogue_text.h"
#include "shell/corvane_app.h"
#include "shell/corvane_user_cfg.h"

#include "cvmarkup/escape.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_names.h"
#include "cvstore/name_searches.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/param_values.h"
#include "cvstore/string_properties.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

using namespace cvwhack;

namespace {

// The keyword form of a term is made from at most this many characters.
constexpr uint32_t kKeywordLength = 64;
// The store keeps groups 1 to 31 of a section.
constexpr int kLastGroup = 31;

// Space and tab count as blanks here; a line break or a no-break space is ordinary text to the
// tokenizer and stays inside a term.
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// The id matters as much as the text: the message maps tie the check boxes' commands to their
// handlers through it, and GetDlgItemWidget finds them by it.
QCheckBox *NewCheck(QWidget *host, UINT id, const std::u16string &text) {
    auto *box = new QCheckBox(QString::fromStdU16String(text), host);
    cvgui::SetControlId(box, id);
    return box;
}

void ShowLimitMessage(HWND owner) {
    MessageBoxW(
        owner,
        cvtext::Help("Messages/Panes/Search/Limit Reached/Text as Help/The maximum number of buttons has been "
                     "used.")
            .c_str(),
        cvtext::Label("Messages/Panes/All/Popups/Titles/Application Name Incorrect Input/Corvane Pixtrade").c_str(),
        MB_OK | MB_ICONWARNING);
}

// The search-identifier descriptions, which a typed search leaves out.
perTreenode *ParticularsNode() {
    // Yields null when the vocabulary has no root or the root lacks the keyword, so a catalogue
    // without that vocabulary makes OnGetResults skip the button instead of passing on a bad node.
    const uint32_t root = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/cvsid_01_001.cvtv");
    const uint32_t k = root ? CvDbE_LookUpKeyword("particulars", root, 0, 0, 1) : 0;
    return k ? CvDbu_GetTS(k) : nullptr;
}

// Escapes the characters a regular expression gives a meaning to.
std::u16string EscapePattern(const std::string &text) {
    // Puts a backslash before each special character, so "f/2.8" becomes "f/2\.8" and the dot
    // matches a dot alone. A hyphen is not escaped, so the result belongs outside a character
    // class, as MakeConstraint uses it.
    std::u16string out;
    for (char16_t c : cvplat::Utf8ToUtf16(text)) {
        if (std::u16string_view(u"\\^$.|?*+()[]{}").find(c) != std::u16string_view::npos)
            out += u'\\';
        out += c;
    }
    return out;
}

// Whether a value compares to the bound as the comparison (1 =, 2 >=, 3 >, 4 <=, 5 <; none counts as =)
// asks; order is the value's order against the bound (-1 below, 0 equal, 1 above).
bool Holds(int comparison, int order) {
    // With 4 (<=), a value below the bound has order -1 and holds, an equal one has 0 and holds,
    // and one above has 1 and fails. The -1 that OnOK stores for a comparison without a choice
    // falls to the default and is tested as equality.
    switch (comparison) {
    case 2:
        return order >= 0;
    case 3:
        return order > 0;
    case 4:
        return order <= 0;
    case 5:
        return order < 0;
    default:
        return order == 0;
    }
}

} // namespace

// Works in two passes: the first finds where the terms start and which signs belong to them, the
// second cuts out their texts. A text of blanks and signs alone opens no term and gives an empty
// list.
std::vector<SearchTerm> TokenizeSearchText(std::u16string_view text) {
    std::vector<SearchTerm> terms;
    // Collects the signs of the term to come. It is cleared when a term closes and not at a blank
    // between terms, so "+ cat" gives "cat" with its plus just as "+cat" does.
    SearchTerm forming;
    bool open = false, inQuotes = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'+') {
            // A plus or an @ is noted wherever it stands. Ahead of the term it stays out of the
            // text, because the start is set by a later character; inside a word, as in "a+b", it
            // also remains part of the text.
            forming.plus = true;
        } else if (c == u'@') {
            forming.qualify = true;
        } else if (c == u'-' && (i == 0 || IsBlank(text[i - 1]))) {
            // A minus excludes only at the start of the text or after a blank, so "x-ray" stays
            // one word with its hyphen. In "-+cat" both signs count, but in "+-cat" the minus
            // follows no blank and becomes the first character of the term.
            forming.minus = true;
        } else if (c == u'"') {
            inQuotes = !inQuotes;
            forming.quoted = true;
        } else if (IsBlank(c) && !inQuotes) {
            // A blank closes a term only outside quotes and only when one is open, so a run of
            // blanks gives no empty terms.
            if (open) {
                terms.push_back(forming);
                forming = SearchTerm{};
                open = false;
            }
        } else if (!open) {
            open = true;
            // The start is the first character that is not taken as a sign, a quote or a
            // separating blank; for "red car" in quotes it is the r at index 1, behind the opening
            // quote.
            forming.start = i;
        }
    }
    // The last term usually has no blank behind it to close it. An unclosed quote ends here too,
    // with the rest of the text as its term.
    if (open)
        terms.push_back(forming);
    // The start of a term typed in quotes lies behind its opening quote, so the scan begins in the
    // quoted state. For "red car" in quotes it passes the blank, leaves the quoted state at the
    // closing quote and stops at the next blank or the end of the text.
    for (SearchTerm &term : terms) {
        bool quotes = term.quoted;
        std::size_t end = term.start;
        for (; end < text.size(); ++end) {
            if (text[end] == u'"')
                quotes = !quotes;
            else if (IsBlank(text[end]) && !quotes)
                break;
        }
        // The cut still holds the closing quote of a quoted term, which is stripped below: red
        // car" becomes red car. The start character is not a quote, so at least that character
        // remains.
        std::u16string_view body = text.substr(term.start, end - term.start);
        if (term.quoted) {
            while (!body.empty() && body.front() == u'"')
                body.remove_prefix(1);
            while (!body.empty() && body.back() == u'"')
                body.remove_suffix(1);
        }
        term.text = std::u16string(body);
    }
    return terms;
}

// --- CSearchMain ----------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSearchMain, CTaskPanelDlg)
ON_COMMAND(CSearchMain::kGetResultsId, OnGetResults)
ON_WM_SIZE()
ON_WM_CHAR()
ON_COMMAND(1166, OnTagButtonMode)
ON_COMMAND(33367, OnStructuredMode)
ON_UPDATE_COMMAND_UI(1363, OnUpdateModes)
ON_UPDATE_COMMAND_UI(1166, OnUpdateModes)
ON_UPDATE_COMMAND_UI(33367, OnUpdateModes)
ON_COMMAND(33393, OnRefresh)
ON_COMMAND(1258, OnNewSearch)
ON_COMMAND(CSearchMain::kFileNamesId, StoreSearchFlags)
ON_COMMAND(CSearchMain::kMatchCaseId, StoreSearchFlags)
ON_COMMAND(CSearchMain::kParamValuesId, StoreSearchFlags)
ON_COMMAND(CSearchMain::kPartialId, StoreSearchFlags)
END_MESSAGE_MAP()

CSearchMain::CSearchMain(CWhackSearchView &view) : m_view(view) {}

CSearchMain::~CSearchMain() = default;

// The controls are all children of the host and get no positions here; Layout places them.
// StoreSearchFlags and Layout test one pointer each to learn whether this has run, so the controls
// have to be created together.
void CSearchMain::CreateControls(QWidget *host) {
    m_pFrame =
        new QGroupBox(QString::fromStdU16String(cvtext::Label("Messages/Panes/Search/Sections/Simple Search")), host);
    cvgui::SetControlId(m_pFrame, kFrameId);
    m_pText = new QLineEdit(host);
    cvgui::SetControlId(m_pText, kTextId);
    m_pFileNames =
        NewCheck(host, kFileNamesId, cvtext::Label("Messages/Panes/Search/Sections/Also Search File and Folder Names"));
    m_pParamValues =
        NewCheck(host, kParamValuesId, cvtext::Label("Messages/Panes/Search/Sections/Include Parameter Values"));
    m_pMatchCase = NewCheck(host, kMatchCaseId, cvtext::Label("Messages/Panes/Search/Sections/Match Case"));
    m_pPartial = NewCheck(host, kPartialId, cvtext::Label("Messages/Panes/Search/Sections/Match Partial Words"));
    auto *button =
        new QPushButton(QString::fromStdU16String(cvtext::Label("Messages/Panes/Search/Buttons/Get Results")), host);
    // Qt lets an auto-default button answer Enter in a dialog. With that off, Enter in the text
    // field is left to OnOK and OnChar, which test the focus first.
    button->setAutoDefault(false);
    cvgui::SetControlId(button, kGetResultsId);
    m_pGetResults = button;
}

// The check boxes are used without a null test, so CreateControls must have run by the time the
// base call returns. Storing the flags straight after setting the boxes also hands the remembered
// options to the document's search context.
BOOL CSearchMain::OnInitDialog() {
    CTaskPanelDlg::OnInitDialog();
    const int options = g_UserCfg.GetNum(CFG_SIMPLE_SEARCH_OPTIONS);
    m_pFileNames->setChecked(options & kSearchFileNames);
    m_pParamValues->setChecked(options & kSearchParamValues);
    m_pMatchCase->setChecked(options & kSearchMatchCase);
    m_pPartial->setChecked(options & kSearchPartialWords);
    StoreSearchFlags();
    RECT client{};
    GetClientRect(&client);
    Layout(client.right);
    return TRUE;
}

// Gives null for an id that is not one of the four options, so callers have to test the result.
QCheckBox *CSearchMain::GetOptionBox(UINT nId) const {
    switch (nId) {
    case kFileNamesId:
        return m_pFileNames;
    case kParamValuesId:
        return m_pParamValues;
    case kMatchCaseId:
        return m_pMatchCase;
    case kPartialId:
        return m_pPartial;
    default:
        return nullptr;
    }
}

// Changes the field alone; no search runs until OnGetResults is called. Before the controls exist
// the text is dropped.
void CSearchMain::SetSearchText(const std::u16string &text) {
    if (m_pText)
        m_pText->setText(QString::fromStdU16String(text));
}

// The check boxes are the source: their state goes to the user settings first and then, if there
// is a document with a context, to the context. Whatever resets the context has to be followed by
// a call to this, as OnGetResults and OnNewSearch do, because the search reads its options from
// there.
void CSearchMain::StoreSearchFlags() {
    if (!m_pFileNames)
        return;
    const std::uint32_t options =
        (m_pFileNames->isChecked() ? kSearchFileNames : 0u) | (m_pParamValues->isChecked() ? kSearchParamValues : 0u) |
        (m_pMatchCase->isChecked() ? kSearchMatchCase : 0u) | (m_pPartial->isChecked() ? kSearchPartialWords : 0u);
    g_UserCfg.SetNum(CFG_SIMPLE_SEARCH_OPTIONS, static_cast<int>(options));
    if (CCorvaneDoc *doc = m_view.GetCorvaneDoc(); doc && doc->m_pSearchContext)
        doc->m_pSearchContext->search_flags = options;
}

// Enter starts a search only while the text field has the focus. The base handler is not called,
// so Enter does not end the pane as it would an ordinary dialog.
void CSearchMain::OnOK() {
    if (m_pText && m_pText->hasFocus())
        OnGetResults();
}

void CSearchMain::OnChar(UINT nChar, UINT, UINT) {
    if (nChar == 13 && m_pText && m_pText->hasFocus())
        OnGetResults();
}

// Rebuilds the whole search from the text: clears the old terms and buttons, turns the typed terms
// into search strings and tag buttons, and lets the very last button run the search, so that it
// runs on the complete set of terms. The steps depend on their order.
void CSearchMain::OnGetResults() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (!doc || !m_pText)
        return;
    WaitCursor wait;
    const std::u16string text = m_pText->text().toStdU16String();
    m_view.ResetSavedSearchButtons();

    // Setting the counts to zero empties the six lists without touching their storage here, so the
    // refresh below starts from a context without terms.
    if (SearchContext *context = doc->m_pSearchContext)
        for (SearchTermList *list :
             {&context->any_terms, &context->all_terms, &context->not_terms, &context->any_qualified_terms,
              &context->all_qualified_terms, &context->not_qualified_terms})
            list->count = 0;
    // The call gets the address of the document's pointer and so is able to exchange the context.
    // Later code therefore reads doc->m_pSearchContext afresh instead of keeping a copy from
    // before this line.
    CvDb_RefreshSearchContext(&doc->m_pSearchContext);
    m_view.ResetSearch(0);
    CSearchWhack &whack = m_view.GetSearchWhack();
    // The buttons of a text without tags went with the terms.
    for (int pool = 1; pool <= CSearchWhack::kQualifierPool; ++pool)
        whack.ClearSection(pool);
    // Must come after the refresh and before the options are read: the flags used for the look-ups
    // below are taken from the context, not from the check boxes.
    StoreSearchFlags();

    const std::vector<SearchTerm> terms = TokenizeSearchText(text);
    // An empty text ends here with the old search already cleared, so pressing the button on an
    // empty field leaves no terms behind.
    if (terms.empty()) {
        whack.ResetLayout();
        return;
    }
    const std::uint32_t options = doc->m_pSearchContext ? doc->m_pSearchContext->search_flags : 0u;
    // With file names or parameter values included, a term that is no known tag can still match as
    // text, so it is kept; otherwise it is skipped.
    const bool textTerms = (options & (kSearchFileNames | kSearchParamValues)) != 0;
    // Match Case leaves the 4 out of the look-up flags: 2 with the box checked, 6 without. Both
    // look-ups below share the value.
    const uint32_t lookup = (options & kSearchMatchCase) ? 2u : 6u;
    const char *language = doc->m_Languages[LANG_UI].utf8;
    // The highest group given out so far in each section, indexed by the section number itself;
    // grouping starts anew with every search.
    std::array<int, 4> counts{};
    int onlyNot = 1;
    bool limitShown = false;
    // What the final button, which reruns the search, carries.
    const SearchTerm *last = nullptr;
    std::u16string lastText;
    LPARAM lastTag = 0;

    for (std::size_t t = 0; t < terms.size(); ++t) {
        const SearchTerm &term = terms[t];
        const bool isLast = t + 1 == terms.size();
        const std::string utf8 = cvplat::Utf16ToUtf8(term.text);
        // Room for four UTF-8 bytes for each of the 64 characters plus the terminator, 257 bytes
        // in all. The zero fill guarantees that the strlen below finds an end.
        std::string keywordForm(kKeywordLength * 4 + 1, '\0');
        CvMarkup_KeywordizeW(keywordForm.data(), term.text.c_str(),
                             std::min<uint32_t>(static_cast<uint32_t>(term.text.size()), kKeywordLength), 0, 0);
        keywordForm.resize(std::strlen(keywordForm.c_str()));

        CV_KWLIST_STRUCT_T list{0, 0, 1, nullptr, nullptr};
        CvDb_LookUpKeywordList(keywordForm.c_str(), 0, &list, lookup, 0);
        // Adds to the same list as the look-up before it, this time with the whole typed text,
        // uncut and in the language of the user interface, so a tag is found by its displayed name
        // as well as by its keyword.
        CvDb_LookUpFriendlyNameList(utf8.c_str(), 0, &list, lookup, 0, 0, language);
        // Both look-ups may find one keyword; it is one tag of the term.
        std::vector<uint32_t> keywords;
        for (int i = 0; i < list.count; ++i)
            if (const auto k = static_cast<uint32_t>(list.keys[i]);
                std::find(keywords.begin(), keywords.end(), k) == keywords.end())
                keywords.push_back(k);
        // The keys have been copied by now; the term loop makes a new list on each round, so each
        // has to be freed before the round can leave through a continue.
        CvMarkup_FreeKwList(&list);

        // Leaves before a group is counted, so an unknown term makes no gap in the numbering. The
        // status bar names it only if it was typed with a plus.
        if (keywords.empty() && !textTerms) {
            if (term.plus) {
                const std::u16string status =
                    term.text + u" " +
                    cvtext::Help("Messages/Panes/Search/Errors/Searched Tag never used yet/Text as Help/is not known");
                doc->SetStatusText(status.c_str());
            }
            continue;
        }
        const int section = term.Section();
        // The loop goes on after a full section because later terms may belong to one with room
        // left. With 40 known terms in one section the first 31 are kept, the other 9 are skipped
        // and the message appears once.
        if (counts[static_cast<std::size_t>(section)] >= kLastGroup) {
            // The section has no group left for the term.
            if (!limitShown)
                ShowLimitMessage(GetSafeHwnd());
            limitShown = true;
            continue;
        }
        // Counting before use gives the first term of a section group 1, so 0 is not handed out
        // and the 31st term gets 31, the last the store keeps.
        const int group = ++counts[static_cast<std::size_t>(section)];
        CvDb_AddSearchString(utf8.c_str(), nullptr, section, doc->m_pSearchContext, group, 0);
        const int qualified = term.qualify ? 1 : 0;
        // Keywords at or above the context's count get no node. Without a context the count is 0
        // and no tag button is made at all.
        const uint32_t keywordCount = doc->m_pSearchContext ? doc->m_pSearchContext->keyword_count : 0u;
        std::vector<perTreenode *> nodes;
        for (uint32_t k : keywords)
            if (perTreenode *node = k < keywordCount ? CvDbu_GetTS(k) : nullptr)
                nodes.push_back(node);
        // The last tag of the last typed term is held back for the final button, which is added
        // after the loop with everything else in place. With three tags on that term, two get
        // their buttons here and the third becomes the final one.
        if (isLast && !nodes.empty()) {
            lastTag = reinterpret_cast<LPARAM>(nodes.back());
            nodes.pop_back();
        }
        // A term known only as text gets a button with tag 0. If it is the last typed term, the
        // final button takes that part, so adding one here would double it.
        if (keywords.empty() && !isLast)
            whack.AddSearchButton(0, term.text.c_str(), section, qualified, 1, 0, 0, group, 0, nullptr);
        for (perTreenode *node : nodes) {
            const auto handle = reinterpret_cast<LPARAM>(node);
            whack.AddSearchButton(handle, term.text.c_str(), section, qualified, 1, 0, 0, group, 0, nullptr);
            if (section == 1)
                whack.AddSearchButton(handle, term.text.c_str(), 2, qualified, 1, 0, 0, counts[1], 0, nullptr);
        }
        // Stays 1 only if all accepted terms are in section 3; one term elsewhere clears it for
        // good. The final button passes it on.
        if (section != 3)
            onlyNot = 0;
        // Set for accepted terms alone, so after the loop it is the last one that counted, which
        // need not be the last one typed. It points into terms, which stays unchanged until the
        // end of the method.
        last = &term;
        lastText = term.text;
    }

    // Added before the final button, so that this exclusion is already in place when the search
    // runs.
    if (perTreenode *particulars = ParticularsNode())
        whack.AddSearchButton(reinterpret_cast<LPARAM>(particulars), nullptr, 3, 0, 1, 0, 0, counts[3], 0, nullptr);

    // All terms were unknown or found no room, so there is nothing to run and only the buttons are
    // laid out again.
    if (!last) {
        whack.ResetLayout();
        return;
    }
    const int section = last->Section();
    const int qualified = last->qualify ? 1 : 0;
    // Happens when the last typed term was skipped or gave no node. In "cat xyzzy" with an unknown
    // second word, "cat" already has its buttons from the loop, no tag was held back, and the
    // search is refreshed without adding a button.
    if (!lastTag && !textTerms) {
        m_view.GetAdvancedSearch().RefreshSearch();
    } else {
        // A term of section 1 also gets a button in section 2 under the same group number, as in
        // the loop. This copy goes in first without the rerun argument, so the search starts once,
        // after both are there.
        if (section == 1 && lastTag)
            whack.AddSearchButton(lastTag, lastText.c_str(), 2, qualified, 1, 0, onlyNot, counts[1], 0, nullptr);
        whack.AddSearchButton(lastTag, lastText.c_str(), section, qualified, 1, 0, onlyNot,
                              counts[static_cast<std::size_t>(section)], 1, nullptr);
    }
    whack.ResetLayout();
}

// The flags are stored last because the reset comes first; the checked options then apply to the
// new, empty search.
void CSearchMain::OnNewSearch() {
    m_view.ResetSearch(1);
    m_view.ResetSavedSearchButtons();
    StoreSearchFlags();
}

// Shows the files of the current context again without reading the text field, so text typed since
// the last search has no effect on it.
void CSearchMain::OnRefresh() {
    if (CCorvaneDoc *doc = m_view.GetCorvaneDoc())
        doc->ShowFilesInThumbStrip(doc->m_pSearchContext, 0, 3, nullptr);
}

void CSearchMain::OnTagButtonMode() {
    m_view.SwitchMode(CWhackSearchView::kModeTagButtons);
}

void CSearchMain::OnStructuredMode() {
    m_view.SwitchMode(CWhackSearchView::kModeStructured);
}

void CSearchMain::OnUpdateModes(CCmdUI *pCmdUI) {
    // One handler serves three commands. Any id other than 1363 and 1166 is taken for the
    // structured mode, so a further command mapped here needs its own case.
    const int mode = pCmdUI->m_nID == 1363   ? CWhackSearchView::kModeSimple
                     : pCmdUI->m_nID == 1166 ? CWhackSearchView::kModeTagButtons
                                             : CWhackSearchView::kModeStructured;
    pCmdUI->SetCheck(m_view.GetMode() == mode ? 1 : 0);
}

void CSearchMain::OnSize(UINT nType, int cx, int cy) {
    CTaskPanelDlg::OnSize(nType, cx, cy);
    if (GetSafeHwnd())
        Layout(cx);
}

// Coordinates are fixed down the pane and only the width follows it. The floor of 60 keeps the
// inner controls at 40 or more, since they take w - 20: a width of 0 is laid out as 60 with a text
// field of 40.
void CSearchMain::Layout(int cx) {
    if (!m_pFrame)
        return;
    const int w = std::max(cx, 60);
    m_pFrame->setGeometry(0, 5, w, 150);
    // The frame is a sibling of the controls, not their parent, and covers their area, so it has
    // to lie beneath them to leave them visible and clickable.
    m_pFrame->lower();
    m_pText->setGeometry(10, 20, w - 20, 24);
    const std::pair<QWidget *, int> boxes[] = {
        {m_pFileNames, 45}, {m_pParamValues, 64}, {m_pMatchCase, 83}, {m_pPartial, 102}};
    for (const auto &[box, y] : boxes)
        box->setGeometry(10, y, w - 20, 18);
    // The button ends at 149, inside the frame's lower edge at 155; the item height of 159 leaves
    // 4 below that. A new row means moving all three numbers.
    m_pGetResults->setGeometry(10, 121, w - 20, 28);
    // The size is set only if it differs and the group really shows this dialog. Should the
    // repositioning lead back to OnSize, the sizes already agree and the cycle ends.
    if (CXTPTaskPanelGroupItem *item = GetGroupFirstItem(0);
        item && m_view.GetGroupDialog(0) == this && (item->GetSize().cx != w || item->GetSize().cy != 159)) {
        item->SetSize(SIZE{w, 159});
        if (m_pTaskPanel)
            m_pTaskPanel->Reposition();
    }
}

// --- CSearchOptions -------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSearchOptions, CTaskPanelDlg)
ON_WM_SIZE()
ON_BN_CLICKED(CSearchOptions::kUnlimitedId, OnUnlimited)
ON_BN_CLICKED(CSearchOptions::kLimitedId, OnLimited)
ON_EN_CHANGE(CSearchOptions::kLimitId, OnLimitChanged)
END_MESSAGE_MAP()

CSearchOptions::CSearchOptions(CWhackSearchView &view) : m_view(view) {}

CSearchOptions::~CSearchOptions() = default;

void CSearchOptions::CreateControls(QWidget *host) {
    auto *layout = new QGridLayout(host);
    auto *all = new QRadioButton(QStringLiteral("Try to show all search results"), host);
    cvgui::SetControlId(all, kUnlimitedId);
    // Qt makes radio buttons of the same parent exclude each other, so the pair needs no button
    // group as long as both belong to the host.
    auto *limited = new QRadioButton(QStringLiteral("Ignore queries with more than"), host);
    cvgui::SetControlId(limited, kLimitedId);
    m_pLimit = new QLineEdit(host);
    cvgui::SetControlId(m_pLimit, kLimitId);
    layout->addWidget(all, 0, 0, 1, 3);
    layout->addWidget(limited, 1, 0);
    layout->addWidget(m_pLimit, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("results"), host), 1, 2);
}

BOOL CSearchOptions::OnInitDialog() {
    CTaskPanelDlg::OnInitDialog();
    const CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (!doc || !m_pLimit)
        return TRUE;
    // Filled before the signal is connected, so showing the stored limit does not count as an edit
    // by the user.
    m_pLimit->setText(QString::number(doc->m_nMaxSearchResult));
    // Bit 0 of the document's search options says whether the limit applies; the number is kept
    // apart from it and is shown even while the limit is off.
    const UINT chosen = (doc->m_nSearchOptions & 1) ? kLimitedId : kUnlimitedId;
    if (auto *radio = qobject_cast<QRadioButton *>(GetDlgItemWidget(static_cast<int>(chosen))))
        radio->setChecked(true);
    // The edit tells of each change as the platform's edits do.
    QObject::connect(m_pLimit, &QLineEdit::textChanged, m_pLimit,
                     [this] { SendMessage(WM_COMMAND, MAKEWPARAM(kLimitId, EN_CHANGE), 0); });
    return TRUE;
}

std::u16string CSearchOptions::Caption() const {
    return m_view.ResultLimitCaption();
}

// The text comes from the view, so the handlers change the document first and call this
// afterwards. Without a task panel or its group 2 nothing happens.
void CSearchOptions::ShowCaption() {
    if (CXTPTaskPanelGroup *group = m_pTaskPanel ? m_pTaskPanel->FindGroup(2) : nullptr)
        group->SetCaption(Caption().c_str());
}

void CSearchOptions::OnUnlimited() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (!doc)
        return;
    // Clears bit 0 alone and keeps the other options. The stored number stays, so switching the
    // limit on again brings the old one back.
    doc->m_nSearchOptions &= ~1;
    ShowCaption();
    doc->ShowFilesInThumbStrip(doc->m_pSearchContext, 0, 3, nullptr);
}

void CSearchOptions::OnLimited() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (!doc)
        return;
    // Sets the bit and the caption but, unlike OnUnlimited, leaves the thumb strip as it is.
    doc->m_nSearchOptions |= 1;
    ShowCaption();
}

void CSearchOptions::OnLimitChanged() {
    CCorvaneDoc *doc = m_view.GetCorvaneDoc();
    if (!doc || !m_pLimit)
        return;
    // Runs at each keystroke: typing 250 into an empty field sets 2, then 25, then 250. An empty
    // field, text that is no number, or 0 keeps the limit set before, so clearing the field to
    // type a new one does no harm to it.
    bool ok = false;
    const int limit = m_pLimit->text().trimmed().toInt(&ok);
    if (!ok || limit == 0)
        return;
    doc->m_nMaxSearchResult = limit;
    ShowCaption();
}

// --- CSearchParamDlg ------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSearchParamDlg, CDialog)
ON_BN_CLICKED(CSearchParamDlg::kRangeId, OnSpecifyRange)
ON_BN_CLICKED(CSearchParamDlg::kScanId, OnScanForData)
ON_BN_CLICKED(CSearchParamDlg::kAllCharsId, OnNothing)
ON_BN_CLICKED(CSearchParamDlg::kSomeCharsId, OnNothing)
ON_BN_CLICKED(CSearchParamDlg::kNoCharsId, OnNothing)
END_MESSAGE_MAP()

CSearchParamDlg::CSearchParamDlg(CWnd *pParent) : CDialog(kTemplate, pParent) {}

CSearchParamDlg::~CSearchParamDlg() = default;

// The two comparison boxes start empty and are filled by OnSpecifyRange; the value boxes accept
// typing and get their choices from OnScanForData. The second row stays disabled until a range is
// asked for.
void CSearchParamDlg::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("Parameter Search"));
    auto *layout = new QGridLayout(host);
    const auto label = [host](UINT id, const char *text) {
        auto *l = new QLabel(QString::fromUtf8(text), host);
        cvgui::SetControlId(l, id);
        return l;
    };
    const auto combo = [host](UINT id, bool editable) {
        auto *c = new QComboBox(host);
        c->setEditable(editable);
        cvgui::SetControlId(c, id);
        return c;
    };
    layout->addWidget(label(kFirstCaptionId, "Param Value:"), 0, 0);
    layout->addWidget(combo(kFirstComparisonId, false), 0, 1);
    layout->addWidget(combo(kFirstValueId, true), 0, 2);
    layout->addWidget(label(kSecondCaptionId, "Param Value:"), 1, 0);
    QComboBox *secondComparison = combo(kSecondComparisonId, false);
    QComboBox *secondValue = combo(kSecondValueId, true);
    secondComparison->setEnabled(false);
    secondValue->setEnabled(false);
    layout->addWidget(secondComparison, 1, 1);
    layout->addWidget(secondValue, 1, 2);
    auto *range = new QCheckBox(QStringLiteral("Specify a range"), host);
    cvgui::SetControlId(range, kRangeId);
    layout->addWidget(range, 2, 0, 1, 3);
    const struct {
        UINT check, edit;
        const char *text;
    } sets[] = {{kAllCharsId, kAllCharsTextId, "Containing All of the Characters"},
                {kSomeCharsId, kSomeCharsTextId, "Containing some of the characters"},
                {kNoCharsId, kNoCharsTextId, "Containing none of the characters"}};
    // Rows 0 to 2 are taken by the two values and the range box. The row advances with the second
    // widget of a pair, so a check box and its edit share a line.
    int row = 3;
    for (const auto &set : sets) {
        auto *check = new QCheckBox(QString::fromUtf8(set.text), host);
        cvgui::SetControlId(check, set.check);
        auto *edit = new QLineEdit(host);
        cvgui::SetControlId(edit, set.edit);
        layout->addWidget(check, row, 0, 1, 2);
        layout->addWidget(edit, row++, 2);
    }
    auto *scan = new QPushButton(QStringLiteral("Scan for Data"), host);
    scan->setAutoDefault(false);
    cvgui::SetControlId(scan, kScanId);
    layout->addWidget(scan, row, 0);
    layout->addWidget(label(kMatchingId, "Matching 6 out of 15 possible"), row++, 1, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *ok = new QPushButton(QStringLiteral("&Ok"), host);
    ok->setDefault(true);
    cvgui::SetControlId(ok, IDOK);
    auto *cancel = new QPushButton(QStringLiteral("&Cancel"), host);
    cvgui::SetControlId(cancel, IDCANCEL);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons, row, 0, 1, 3);
}

// Gives null both for a missing control and for one of another class, as do the two look-ups
// below; callers test for it.
QComboBox *CSearchParamDlg::Combo(UINT nId) const {
    return qobject_cast<QComboBox *>(GetDlgItemWidget(static_cast<int>(nId)));
}

QLineEdit *CSearchParamDlg::Edit(UINT nId) const {
    return qobject_cast<QLineEdit *>(GetDlgItemWidget(static_cast<int>(nId)));
}

QCheckBox *CSearchParamDlg::Check(UINT nId) const {
    return qobject_cast<QCheckBox *>(GetDlgItemWidget(static_cast<int>(nId)));
}

BOOL CSearchParamDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (!NodeOfHandle(reinterpret_cast<LPARAM>(m_pNode)))
        return TRUE;
    // For a text parameter all six controls are hidden first and then the pair of the section is
    // shown: 1 all, 2 some, 3 none, and any other section the first pair. A rational parameter
    // shows none of them, and the remaining types keep all six.
    const UINT characterControls[] = {kAllCharsId,      kAllCharsTextId, kSomeCharsId,
                                      kSomeCharsTextId, kNoCharsId,      kNoCharsTextId};
    const auto show = [this](UINT id, bool visible) {
        if (QWidget *w = GetDlgItemWidget(static_cast<int>(id)))
            w->setVisible(visible);
    };
    if (m_pNode->param_type == CV_PT_TEXT) {
        for (UINT id : characterControls)
            show(id, false);
        const UINT pair[3][2] = {
            {kAllCharsId, kAllCharsTextId}, {kSomeCharsId, kSomeCharsTextId}, {kNoCharsId, kNoCharsTextId}};
        const int at = m_nSection >= 1 && m_nSection <= 3 ? m_nSection - 1 : 0;
        show(pair[at][0], true);
        show(pair[at][1], true);
    } else if (m_pNode->param_type == CV_PT_RATIONAL) {
        for (UINT id : characterControls)
            show(id, false);
    }
    return TRUE;
}

// Runs when the box is checked and when it is unchecked. Both times the comparison lists are
// filled anew, so a comparison chosen before returns to the first entry.
void CSearchParamDlg::OnSpecifyRange() {
    const bool range = Check(kRangeId) && Check(kRangeId)->isChecked();
    for (UINT id : {kSecondValueId, kSecondComparisonId})
        if (QWidget *w = GetDlgItemWidget(static_cast<int>(id)))
            w->setEnabled(range);
    if (auto *caption = qobject_cast<QLabel *>(GetDlgItemWidget(kFirstCaptionId)))
        caption->setText(
            QString::fromStdU16String(cvtext::Label("Messages/Panes/Search/Popups/Param Value/Caption/Param value")));
    const char *const comparisons[] = {
        "Messages/Panes/Search/Popups/Param Value/Choices/Comparisons/Equal/Text as Help/=",
        "Messages/Panes/Search/Popups/Param Value/Choices/Comparisons/Greater or Equal/Text as Help/>=",
        "Messages/Panes/Search/Popups/Param Value/Choices/Comparisons/Greater/Text as Help/>",
        "Messages/Panes/Search/Popups/Param Value/Choices/Comparisons/Less or Equal/Text as Help/<=",
        "Messages/Panes/Search/Popups/Param Value/Choices/Comparisons/Less Than/Text as Help/<"};
    for (UINT id : {kFirstComparisonId, kSecondComparisonId}) {
        QComboBox *box = Combo(id);
        if (!box)
            continue;
        box->clear();
        // The item data, 1 to 5, is the code that Holds tests, so the order of the texts above
        // must stay that of its cases: the third entry, >, carries 3.
        for (int i = 0; i < 5; ++i)
            box->addItem(QString::fromStdU16String(cvtext::Help(comparisons[i])), i + 1);
    }
    if (QComboBox *first = Combo(kFirstComparisonId))
        first->setCurrentIndex(0);
}

void CSearchParamDlg::OnScanForData() {
    // For text parameters the keys of the value list are addresses of strings. For other types
    // they are plain numbers, which the loop below would wrongly read as addresses, hence the
    // early return.
    if (!NodeOfHandle(reinterpret_cast<LPARAM>(m_pNode)) || m_pNode->param_type != CV_PT_TEXT)
        return;
    CV_KWLIST_STRUCT_TP values{0, 0, 1, nullptr, nullptr};
    CvDbE_GetAllParamValues(m_pNode, &values, CV_ALL_VALUES_DISTINCT);
    std::set<char16_t> characters;
    for (int i = 0; i < values.count; ++i) {
        void *text = reinterpret_cast<void *>(static_cast<std::uintptr_t>(values.keys[i]));
        const std::u16string value = cvplat::Utf8ToUtf16(static_cast<const char *>(text));
        for (UINT id : {kFirstValueId, kSecondValueId})
            if (QComboBox *box = Combo(id))
                box->addItem(QString::fromStdU16String(value));
        characters.insert(value.begin(), value.end());
        // Each text is a block of its own, which the caller frees after copying it; the list's own
        // storage is freed separately after the loop.
        CvMarkup_Free(&text);
    }
    CvMarkup_FreeKwList(&values);
    // The set holds each character once and in code order: the values "cab" and "bad" give "abcd".
    // All three edits receive the same characters as a start for the user to cut down.
    const QString all = QString::fromStdU16String(std::u16string(characters.begin(), characters.end()));
    for (UINT id : {kNoCharsTextId, kSomeCharsTextId, kAllCharsTextId})
        if (QLineEdit *edit = Edit(id))
            edit->setText(all);
}

// Copies everything into members before the dialog ends, so MakeConstraint works without the
// controls.
void CSearchParamDlg::OnOK() {
    const auto comparison = [this](UINT id) {
        QComboBox *box = Combo(id);
        return box && box->currentIndex() >= 0 ? box->currentData().toInt() : -1;
    };
    const auto text = [this](UINT id) {
        QComboBox *box = Combo(id);
        return box ? box->currentText().toStdU16String() : std::u16string();
    };
    const auto checked = [this](UINT id) { return Check(id) && Check(id)->isChecked() ? 1 : 0; };
    const auto edit = [this](UINT id) { return Edit(id) ? Edit(id)->text().toStdU16String() : std::u16string(); };
    m_bRange = checked(kRangeId);
    m_nFirstComparison = comparison(kFirstComparisonId);
    // Without a range the second row counts as empty whatever it still shows, so text left from an
    // unchecked range has no effect.
    m_nSecondComparison = m_bRange ? comparison(kSecondComparisonId) : -1;
    m_strFirstValue = text(kFirstValueId);
    m_strSecondValue = m_bRange ? text(kSecondValueId) : std::u16string();
    const char *language = nullptr;
    m_nFirstValue = m_pNode ? CvDbE_EvaluateParameter(m_pNode, m_strFirstValue.c_str(), language) : 0;
    m_nSecondValue = m_pNode && m_bRange ? CvDbE_EvaluateParameter(m_pNode, m_strSecondValue.c_str(), language) : 0;
    // A text value comes back as a block of its own; the texts above are what the constraint reads.
    if (m_pNode && m_pNode->param_type == CV_PT_TEXT) {
        for (std::uint64_t *value : {&m_nFirstValue, &m_nSecondValue})
            if (void *block = reinterpret_cast<void *>(static_cast<std::uintptr_t>(*value))) {
                // For text the number is really an address. Setting it to 0 along with the free
                // keeps the members from pointing at released memory; the comparison of texts uses
                // the strings instead.
                CvMarkup_Free(&block);
                *value = 0;
            }
    }
    m_bAllChars = checked(kAllCharsId);
    m_bSomeChars = checked(kSomeCharsId);
    m_bNoChars = checked(kNoCharsId);
    m_strAllChars = edit(kAllCharsTextId);
    m_strSomeChars = edit(kSomeCharsTextId);
    m_strNoChars = edit(kNoCharsTextId);
    EndDialog(IDOK);
}

// Reads the members that OnOK filled. A checked character set takes precedence and the value
// fields are then ignored; with none checked and no first value there is no constraint at all.
std::optional<CSearchButton::OwnedConstraint> CSearchParamDlg::MakeConstraint() const {
    CSearchButton::OwnedConstraint constraint;
    const struct {
        int used;
        std::uint32_t flag;
        const std::u16string *text;
    } sets[] = {{m_bAllChars, 2, &m_strAllChars}, {m_bSomeChars, 4, &m_strSomeChars}, {m_bNoChars, 1, &m_strNoChars}};
    for (const auto &set : sets)
        if (set.used) {
            constraint.flags |= set.flag;
            constraint.text = *set.text;
        }
    if (constraint.flags)
        return constraint;
    // The first value decides: a second value alone, even with the range checked, makes no
    // constraint.
    if (m_strFirstValue.empty() || !m_pNode)
        return std::nullopt;

    // A value or a range: the values the catalogue holds that compare as asked, as one pattern over their
    // text forms, which the store matches against each picture's value.
    CV_KWLIST_STRUCT_TP values{0, 0, 1, nullptr, nullptr};
    CvDbE_GetAllParamValues(m_pNode, &values, CV_ALL_VALUES_DISTINCT);
    const bool isText = m_pNode->param_type == CV_PT_TEXT;
    const bool isSigned = m_pNode->param_type == CV_PT_S_INTEGER;
    const std::string firstText = cvplat::Utf16ToUtf8(m_strFirstValue);
    const std::string secondText = cvplat::Utf16ToUtf8(m_strSecondValue);
    // Texts compare byte by byte, so "10" is below "9" and "B" below "a". Signed integers are
    // turned back from their unsigned storage first; otherwise -1 would be the largest 64-bit
    // value and rank above 5.
    const auto order = [&](std::uint64_t value, std::uint64_t bound, const std::string &boundText) {
        if (isText) {
            const int c =
                std::string(reinterpret_cast<const char *>(static_cast<std::uintptr_t>(value))).compare(boundText);
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        if (isSigned) {
            const auto a = static_cast<std::int64_t>(value), b = static_cast<std::int64_t>(bound);
            return a < b ? -1 : a > b ? 1 : 0;
        }
        return value < bound ? -1 : value > bound ? 1 : 0;
    };
    std::set<std::u16string> matching;
    for (int i = 0; i < values.count; ++i) {
        const std::uint64_t value = values.keys[i];
        // A range needs both comparisons to hold: >= 3 and < 7 over the values 1, 3, 5 and 7
        // leaves 3 and 5. This reads the text behind the key, so it must stay ahead of the free
        // below.
        const bool holds = Holds(m_nFirstComparison, order(value, m_nFirstValue, firstText)) &&
                           (!m_bRange || Holds(m_nSecondComparison, order(value, m_nSecondValue, secondText)));
        std::string form;
        if (isText) {
            // The text is copied before its block is freed, and the block is freed whether or not
            // the value matched, since nothing else in this method releases it.
            form = reinterpret_cast<const char *>(static_cast<std::uintptr_t>(value));
            void *block = reinterpret_cast<void *>(static_cast<std::uintptr_t>(value));
            CvMarkup_Free(&block);
        } else {
            char buffer[512] = {};
            CvDbu_MakeParamToString(m_pNode->param_type, m_pNode->data_type, value, buffer, sizeof buffer);
            form = buffer;
        }
        // Values are escaped so that they match literally. The set merges values whose text forms
        // are equal, so none appears twice in the pattern.
        if (holds)
            matching.insert(EscapePattern(form));
    }
    CvMarkup_FreeKwList(&values);
    // No value in range: a pattern that matches nothing.
    std::u16string pattern = u"^(?:";
    // The pattern already holds its opening, and a text value may be empty, so a flag and not the
    // length tells whether a separator is due.
    bool first = true;
    for (const std::u16string &form : matching) {
        if (!first)
            pattern += u'|';
        pattern += form;
        first = false;
    }
    // For 3 and 5 the result is ^(?:3|5)$, where the anchors keep 3 from matching 13. Without
    // matches it is ^(?:(?!))$; the empty negative lookahead fails at every position, so no
    // picture is found, instead of the constraint being dropped.
    pattern += matching.empty() ? u"(?!))$" : u")$";
    constraint.flags = 8;
    constraint.text = std::move(pattern);
    return constraint;
}
