// CTagPropUpdateDlg: the column state kept in UpdateChartSettings, the rows filled once from the
// search-information records, sorting by the rows' own values, the record shown below the list, and the
// fetch of the selected rows.
#include "vocabweb/tag_prop_update_dlg.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/wait_cursor.h"
#include "cvstore/images.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/tree_drawing.h"
#include "cvstore/vaults.h"
#include "document/catalogue_text.h"
#include "document/cfg_keys.h"
#include "document/corvanedoc.h"
#include "res/resources.h"
#include "shell/corvane_app.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tree_items.h"
#include "vocabweb/catalogue_tips.h"
#include "vocabweb/web_vocabularies.h"

#include <QPixmap>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <optional>

namespace {

// Lists the vocabulary modules and language packs that can be updated and fetches the selected
// ones from the web. FillList turns each entry of m_pUpdatables into a Row, and the list items
// hold pointers to those rows, so the rows must outlive the items. ShowRecord reads one record
// into the fields and members, from which OnFetch then loads it, item by item. The order and width
// of the columns go to the user's settings as text when the dialog opens, fetches or is cancelled,
// and that text is checked in full before it is used.
constexpr const char *kSettingsKey = "UpdateChartSettings";
constexpr const char *kColumnKey = "Messages/Dialogs/Vocabulary Update Dialog/Caption/Module List/";
constexpr const char *kDialogKey = "Messages/Dialogs/Vocabulary Update Dialog/";
// Counted in UTF-16 units, as Cut applies it to the texts of a row.
constexpr std::size_t kTextRoom = 64;
// Both a floor when widths are saved and a test when they are read. The two must agree, or
// SaveChartSettings could write a text that ParseChart rejects.
constexpr int kMinWidth = 5;
// The parameter types that ReadValue takes as plain numbers. Values of any other type are read as
// text.
constexpr std::uint8_t kSignedInteger = 2, kUnsignedInteger = 3;
constexpr UINT kBitmaps[] = {1035, 1034, 807, 805, 570, 573};

struct ColumnRow {
    const char *caption; // under kColumnKey unless it holds a '/' of its own path
    // The width used when no valid saved settings exist.
    int width;
    // The name of the particular that feeds the column. It is null for columns without one, for
    // which Particulars::Keyword gives 0.
    const char *parameter;
};

// The column table by id.
constexpr ColumnRow kColumnTable[CTagPropUpdateDlg::kColumns] = {
    {"Tag Prefix", 140, "preferred_prefix"},
    {"Messages/Panes/Tag Properties/Publish/Caption/Module List/Language", 65, "lang_published"},
    {"Contributor ID", 65, "contributor_id"},
    {"Module Uri", 200, "namespace_uri"},
    {"Publish Location", 80, nullptr},
    {"Installed Version", 80, nullptr},
    {"Publish Version", 80, nullptr},
    {"Publish Date", 80, "modify_date"},
    {"License", 80, "license"},
    {"License Url", 80, "license_url"},
    {"Number of Nodes", 80, "total_num_nodes"},
    {"Param", 80, "num_param_takers"},
    {"Choice", 80, "num_choice_takers"},
    {"Links", 80, "num_external_links"},
    {"Private Links", 80, "num_external_private_links"},
    {"Broken Links", 80, "num_broken_links"},
    {"Depth", 80, "max_depth"},
    {"Forum", 80, "forum_id"},
    {"Topic", 80, "topic_id"},
    {"Pools Gathering", 80, "num_pools_gathering"},
    {"Nodes Gathered", 80, "num_nodes_gathered"},
    {"Synonyms", 80, "num_synonym_lists"},
    {"Nodes Affected", 80, "num_affected_nodes"},
};

// Which row kinds take a column from the record: both, own particulars only, the others only.
enum Source { kBoth, kOwnOnly, kOthersOnly, kComputed };
// Runs parallel to kColumnTable, entry by entry, so a column added or moved in one must be changed
// in the other. A computed column is skipped by the general loop in FillList and set afterwards,
// if at all.
constexpr Source kSources[CTagPropUpdateDlg::kColumns] = {
    kComputed, kOwnOnly, kComputed, kBoth,       kComputed,   kComputed,   kComputed,   kBoth,
    kBoth,     kBoth,    kBoth,     kOthersOnly, kOthersOnly, kOthersOnly, kOthersOnly, kOthersOnly,
    kBoth,     kBoth,    kBoth,     kOwnOnly,    kOwnOnly,    kOwnOnly,    kOwnOnly,
};

// "Depth" is looked up under kColumnKey, while the language caption has slashes of its own and is
// used as a complete path.
std::u16string ColumnCaption(int column) {
    const std::string caption = kColumnTable[column].caption;
    return cvtext::Label((caption.find('/') != std::string::npos ? caption : kColumnKey + caption).c_str());
}

std::u16string DialogLabel(const char *rest) {
    return cvtext::Label((std::string(kDialogKey) + rest).c_str());
}

// Limits what a row keeps, and with it what is shown and sorted. A long URI in the list may thus
// be cut; ShowRecord reads the record again to get the whole one.
std::u16string Cut(std::u16string text) {
    if (text.size() > kTextRoom)
        text.resize(kTextRoom);
    return text;
}

// The search-information vocabulary's particulars, looked up by name once per fill.
struct Particulars {
    // If the vocabulary is not loaded, particulars stays 0. Every keyword is then 0, every read
    // finds nothing, and the cells that depend on them stay empty.
    Particulars() {
        const std::uint32_t root = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/cvsid_01_001.cvtv");
        particulars = root ? CvDbE_LookUpKeyword("particulars", root, 0, 0, 0) : 0;
    }
    std::uint32_t Keyword(const char *name) const {
        return particulars && name ? CvDbE_LookUpKeyword(name, particulars, 0, 0, 0) : 0;
    }
    std::uint32_t particulars = 0;
};

// A parameter of a record: its number, or its text (made resident for the read); nothing when the record
// does not hold it.
struct Value {
    bool number = false;
    std::uint64_t value = 0;
    std::string text;
};

// The keyword's own node tells the type of the parameter, and the image number tells whose value
// is read. An empty optional means the value is absent, which differs from a value that is 0 or an
// empty text.
std::optional<Value> ReadValue(std::uint32_t keyword, std::uint32_t image) {
    const perTreenode *record = keyword ? CvDbu_GetTS(keyword) : nullptr;
    std::uint64_t value = 0;
    if (!record || CvDbE_GetParamFromDatabase(keyword, image, nullptr, &value, 0, -1, -1) <= 0)
        return std::nullopt;
    Value out;
    if (record->param_type == kSignedInteger || record->param_type == kUnsignedInteger) {
        out.number = true;
        out.value = value;
        // The text shows the low 32 bits as a signed number, so 4294967295 reads "-1", while value
        // keeps the stored bits.
        out.text = std::to_string(static_cast<std::int32_t>(value));
        return out;
    }
    // A set low bit marks a text that is not in memory yet. MakeParamResident replaces the value
    // with the address of a block, which is copied and then freed here.
    if (value & 1) {
        if (CvDbe_MakeParamResident(&value, "tpur") != 0)
            return std::nullopt;
        void *block = reinterpret_cast<void *>(static_cast<std::uintptr_t>(value));
        out.text = block ? static_cast<const char *>(block) : "";
        CvMarkup_Free(&block);
    } else if (value != 0) {
        // An even value other than 0 is the address of a text already in memory. It belongs to the
        // store, so it is copied and not freed.
        out.text = reinterpret_cast<const char *>(static_cast<std::uintptr_t>(value));
    }
    // Gives texts a number too, so that a topic number stored as "417" can be used as 417. A text
    // that does not start with a number gives 0.
    out.value = std::strtoull(out.text.c_str(), nullptr, 10);
    return out;
}

// For callers that need no difference between a missing value and an empty one.
std::string Text(std::uint32_t keyword, std::uint32_t image) {
    const std::optional<Value> value = ReadValue(keyword, image);
    return value ? value->text : std::string();
}

struct UriParts {
    bool parsed = false;
    std::int32_t major = 0, minor = 0;
    char name[65] = {}, user[65] = {};
};

// Splits a URI into name, user and version. The buffers start zeroed, so name and user are valid
// strings to read even when nothing is filled in; parsed tells whether the version may be shown.
UriParts SplitUri(const std::string &uri) {
    UriParts parts;
    std::int32_t position = 0, kind = 0;
    parts.parsed =
        CvMarkup_GetURIInfo(uri.c_str(), position, parts.minor, &parts.major, parts.name, parts.user, &kind) == 1;
    return parts;
}

std::u16string Pair(int major, int minor, const char *format) {
    // Two ints take at most 11 characters each, and with the separator and terminator that is 24,
    // so 32 is enough for both formats used here.
    char text[32] = {};
    std::snprintf(text, sizeof text, format, major, minor);
    return cvplat::Utf8ToUtf16(text);
}

// Compares without regard to case. An empty text comes before any other, and when one text begins
// with the other the shorter is first: "Ab" against "abc" gives -1.
int CompareTexts(const std::u16string &a, const std::u16string &b) {
    if (a.empty() || b.empty())
        return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Folds one UTF-16 unit at a time, so the two halves of a surrogate pair are compared as
        // separate values.
        const auto x = std::towlower(static_cast<wint_t>(a[i])), y = std::towlower(static_cast<wint_t>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Carries the sort choice through the list control's single data parameter. It lives on the stack
// of SortOnColumn, which is enough as it is needed only while the sort runs.
struct SortRequest {
    int column;
    bool ascending;
};

// The first two parameters are the items' data, not their positions. They are the Row pointers
// that FillList stored, so each item must have its row before a sort.
int CompareItems(LPARAM first, LPARAM second, LPARAM data) {
    const auto *request = reinterpret_cast<const SortRequest *>(data);
    return CTagPropUpdateDlg::CompareRows(*reinterpret_cast<const CTagPropUpdateDlg::Row *>(first),
                                          *reinterpret_cast<const CTagPropUpdateDlg::Row *>(second), request->column,
                                          request->ascending);
}

// Draws the namespace's subtree anew in the All Tags tree.
void RedrawInAllTags(CCorvaneDoc &doc, std::uint32_t root) {
    // A namespace that has no item in the All Tags tree, or no such tree, leaves nothing to
    // redraw.
    perTreenode *node = root ? CvDbu_GetTS(root) : nullptr;
    CTagTreeCtrl *allTags = doc.m_pTagTreeView ? &doc.m_pTagTreeView->m_tree : nullptr;
    if (!node || !allTags || !node->all_tags_item)
        return;
    ModerationLanguages languages(doc);
    std::int32_t reserved = 0, busy = 0;
    CvDbT_DrawTree(0, nullptr, allTags, node->all_tags_item, TVI_FIRST, node, node->keyword, CV_TREE_ALL_TAGS,
                   doc.m_bNonZeroSkill, 2, nullptr, 1, nullptr, &doc.m_AdditionalUserNames, &reserved, &busy,
                   doc.m_Languages[LANG_UI].utf8, &languages.list);
}

} // namespace

// The tip handler is mapped for the full range of ids, because the notification comes from the tip
// window and not from the control it describes. OnToolTipText works out the control itself.
BEGIN_MESSAGE_MAP(CTagPropUpdateDlg, CDialog)
ON_BN_CLICKED(IDC_FETCH, OnFetch)
ON_NOTIFY(LVN_COLUMNCLICK, IDC_MODULES, OnColumnClick)
ON_NOTIFY(NM_CLICK, IDC_MODULES, OnListClick)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFFFFFF, OnToolTipText)
END_MESSAGE_MAP()

CTagPropUpdateDlg::CTagPropUpdateDlg(CCorvaneDoc *pDoc, CWnd *pParent) : CDialog(IDD, pParent), m_pDoc(pDoc) {}

CTagPropUpdateDlg::~CTagPropUpdateDlg() = default;

// --- Column state ----------------------------------------------------------------------------------------

CTagPropUpdateDlg::ChartState CTagPropUpdateDlg::DefaultChart() {
    // Each column stands at the place of its id with the width from the table. ParseChart falls
    // back to this for any text it rejects.
    ChartState state{};
    for (int i = 0; i < kColumns; ++i)
        state[static_cast<std::size_t>(i)] = ColumnState{i, kColumnTable[i].width};
    return state;
}

// Reads "order,width" pairs, where the first pair belongs to column 0, the second to column 1 and
// so on. The text is accepted whole or not at all: one bad number gives the default chart, never a
// mixture.
CTagPropUpdateDlg::ChartState CTagPropUpdateDlg::ParseChart(std::u16string_view text) {
    const std::string narrow = cvplat::Utf16ToUtf8(std::u16string(text));
    std::vector<long> numbers;
    const char *at = narrow.c_str();
    while (*at) {
        char *end = nullptr;
        const long number = std::strtol(at, &end, 10);
        // strtol did not move, so there is no number here, as in "3,,80".
        if (end == at)
            return DefaultChart();
        numbers.push_back(number);
        at = end;
        // A comma after the last number is accepted, because the loop then finds the end of the
        // text. Any other character after a number rejects it.
        if (*at == ',')
            ++at;
        else if (*at)
            return DefaultChart();
    }
    // Also catches an empty text, as on first use, and settings written for another number of
    // columns.
    if (numbers.size() != 2 * kColumns)
        return DefaultChart();
    ChartState state{};
    std::array<bool, kColumns> seen{};
    for (std::size_t i = 0; i < static_cast<std::size_t>(kColumns); ++i) {
        const long order = numbers[2 * i], width = numbers[2 * i + 1];
        // The places must be a permutation: each in range and none used twice. OnInitDialog uses
        // them as array indexes and relies on them to fill every slot. A number too large for long
        // is clamped by strtol and fails the range test.
        if (order < 0 || order >= kColumns || seen[static_cast<std::size_t>(order)] || width < kMinWidth ||
            width > 0x7fff)
            return DefaultChart();
        seen[static_cast<std::size_t>(order)] = true;
        state[i] = ColumnState{static_cast<int>(order), static_cast<int>(width)};
    }
    return state;
}

// The inverse of ParseChart. The default chart starts "0,140,1,65,2,65", which are the places and
// widths of columns 0, 1 and 2.
std::u16string CTagPropUpdateDlg::FormatChart(const ChartState &state) {
    std::string text;
    for (const ColumnState &column : state) {
        if (!text.empty())
            text += ',';
        text += std::to_string(column.order) + ',' + std::to_string(column.width);
    }
    return cvplat::Utf8ToUtf16(text);
}

void CTagPropUpdateDlg::SaveChartSettings() {
    // Does nothing until all columns exist, so a call made too early cannot overwrite good
    // settings with an incomplete chart.
    if (!m_wndModules.GetSafeHwnd() || m_wndModules.GetColumnCount() != kColumns)
        return;
    ChartState state{};
    std::array<int, kColumns> order{};
    // The control gives the column at each place, but the chart keeps the place of each column, so
    // the loop inverts it. If place 0 holds column 3, then state[3].order becomes 0.
    m_wndModules.GetColumnOrderArray(order.data(), kColumns);
    for (int position = 0; position < kColumns; ++position) {
        const int column = order[static_cast<std::size_t>(position)];
        if (column >= 0 && column < kColumns)
            state[static_cast<std::size_t>(column)].order = position;
    }
    // A column dragged shut has width 0, and saving that would make ParseChart discard the entire
    // chart next time. It is therefore saved as 5.
    for (int column = 0; column < kColumns; ++column)
        state[static_cast<std::size_t>(column)].width = std::max(kMinWidth, m_wndModules.GetColumnWidth(column));
    SetCfgText(kSettingsKey, FormatChart(state));
    g_UserCfg.Save();
}

// --- Opening ---------------------------------------------------------------------------------------------

void CTagPropUpdateDlg::CreateControls(QWidget *host) {
    // Lays out the controls by fixed coordinates within 760 by 440. The English field labels and
    // the fetch button's text are replaced in OnInitDialog by those from the catalogue.
    host->setWindowTitle(QStringLiteral("Update Vocabularies"));
    host->setFixedSize(760, 440);
    const DWORD child = WS_CHILD | WS_VISIBLE;
    m_wndModules.Create(child | LVS_SHOWSELALWAYS, RECT{8, 8, 752, 240}, this, IDC_MODULES);
    // One row for each read-only field with its label, so that the loop below creates all five
    // pairs alike. The references let it fill the dialog's own members.
    const struct {
        CStatic &label;
        UINT labelId;
        const char16_t *text;
        CEdit &edit;
        UINT editId;
        RECT labelRect, editRect;
    } fields[] = {
        {m_wndUriLabel, IDC_URI_LABEL, u"URI:", m_wndUri, IDC_URI, {8, 252, 120, 272}, {122, 248, 752, 272}},
        {m_wndPrefixLabel,
         IDC_PREFIX_LABEL,
         u"Tag Prefix:",
         m_wndPrefix,
         IDC_PREFIX,
         {8, 282, 120, 302},
         {122, 278, 372, 302}},
        {m_wndModeratorLabel,
         IDC_MODERATOR_LABEL,
         u"Moderator ID:",
         m_wndModerator,
         IDC_MODERATOR,
         {388, 282, 530, 302},
         {532, 278, 752, 302}},
        {m_wndInstalledLabel,
         IDC_INSTALLED_LABEL,
         u"Installed Version:",
         m_wndInstalled,
         IDC_INSTALLED,
         {8, 312, 120, 332},
         {122, 308, 372, 332}},
        {m_wndPublishedLabel,
         IDC_PUBLISHED_LABEL,
         u"Last Published Version:",
         m_wndPublished,
         IDC_PUBLISHED,
         {388, 312, 530, 332},
         {532, 308, 752, 332}},
    };
    for (const auto &field : fields) {
        field.label.Create(field.text, child | SS_LEFT, field.labelRect, this, field.labelId);
        field.edit.Create(child | ES_READONLY, field.editRect, this, field.editId);
        field.edit.SetReadOnly(TRUE);
    }
    m_wndStatus.Create(u"", child | SS_LEFT, RECT{8, 344, 752, 384}, this, IDC_STATUS);
    m_wndFetch.Create(u"Update Selected Modules Now", child | BS_PUSHBUTTON, RECT{8, 400, 300, 428}, this, IDC_FETCH);
    m_wndHelp.Create(u"Help", child | BS_PUSHBUTTON, RECT{560, 400, 650, 428}, this, IDC_HELP_BUTTON);
    m_wndCancel.Create(u"Cancel", child | BS_PUSHBUTTON, RECT{662, 400, 752, 428}, this, IDCANCEL);
}

BOOL CTagPropUpdateDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_wndFetch.SetWindowText(DialogLabel("Buttons/OK/Fetch Updates Now").c_str());
    m_wndUriLabel.SetWindowText(DialogLabel("Captions/Uri/Uri:").c_str());
    m_wndPrefixLabel.SetWindowText(DialogLabel("Captions/Preferred Prefix/Tag Prefix:").c_str());
    m_wndModeratorLabel.SetWindowText(DialogLabel("Captions/Moderator/Moderator ID:").c_str());
    m_wndInstalledLabel.SetWindowText(DialogLabel("Captions/Installed Version/Installed Version:").c_str());
    m_wndPublishedLabel.SetWindowText(DialogLabel("Captions/Publish Version/Last Published Version:").c_str());

    // The columns go in by id, so that a column keeps its id whatever place the user drags it to.
    const ChartState state = ParseChart(CfgText(kSettingsKey));
    for (int column = 0; column < kColumns; ++column)
        m_wndModules.InsertColumn(column, ColumnCaption(column).c_str(), LVCFMT_LEFT,
                                  state[static_cast<std::size_t>(column)].width, column);
    // Turns the place of each column back into the column at each place, which the control
    // expects. Since the places are a permutation, each slot is written exactly once.
    std::array<int, kColumns> order{};
    for (int column = 0; column < kColumns; ++column)
        order[static_cast<std::size_t>(state[static_cast<std::size_t>(column)].order)] = column;
    m_wndModules.SetColumnOrderArray(kColumns, order.data());
    // Writes the chart back at once, so a rejected settings text is replaced by the one now in
    // use.
    SaveChartSettings();

    m_images.Create(16, 16);
    for (UINT id : kBitmaps)
        m_images.Add(QIcon(QPixmap::fromImage(cvres::LoadBitmap(id))));
    m_wndModules.SetImageList(&m_images);
    // Adds to the styles already set instead of replacing them.
    m_wndModules.SetExtendedStyle(m_wndModules.GetExtendedStyle() | 0x4430);
    m_wndModules.SetSortArrow(TRUE);
    m_wndModules.TintSortColumn(TRUE);
    // Sorted columns are given counting from 1, with the sign for the direction, as in
    // SortOnColumn. 0 therefore names no column: the list opens in the order of m_pUpdatables.
    m_wndModules.SetSortColumn(0);
    m_wndModules.SetLeftmostColumnLabel(TRUE);

    FillList();
    m_wndStatus.SetWindowText(cvtext::Help("Messages/Dialogs/Vocabulary Update Dialog/Status/Select Vocab/Text as "
                                           "Help/Select the vocabulary modules to update and click the update now "
                                           "button.")
                                  .c_str());
    EnableToolTips(TRUE);
    return TRUE;
}

// --- Rows ------------------------------------------------------------------------------------------------

void CTagPropUpdateDlg::FillList() {
    // Starts from an empty list, so that a second fill would not double the entries. Without a
    // list of updatables it stays empty.
    ReleaseRows();
    if (!m_pUpdatables)
        return;
    const Particulars particulars;
    // Looked up once per column and used for every entry, instead of by name for each cell.
    std::array<std::uint32_t, kColumns> keywords{};
    for (int column = 0; column < kColumns; ++column)
        keywords[static_cast<std::size_t>(column)] = particulars.Keyword(kColumnTable[column].parameter);
    // Index 24 is no offset and each step is half an hour. Index 35 leaves 11, which becomes 5
    // hours and 30 minutes below; index 17 leaves -7, which becomes -3 hours and -30 minutes.
    const int zone = (m_pDoc ? m_pDoc->m_nLocalTimeZone.load() : 24) - 24;

    for (int i = 0; i < m_pUpdatables->count; ++i) {
        // The two "not listed" marks are compared as whole values, before the own-particulars bit
        // is tested. Such entries get no row.
        const std::uintptr_t flags = m_pUpdatables->values[i];
        if (flags == kNotListedModule || flags == kNotListedBelow)
            continue;
        const auto image = static_cast<std::uint32_t>(m_pUpdatables->keys[i]);
        const bool own = (flags & kOwnParticulars) != 0;
        // Each row has its own heap block, so the pointer given to the list item stays valid when
        // m_rows grows or the unique_ptr is moved.
        auto row = std::make_unique<Row>();
        // The position in m_pUpdatables, which is not the list position: skipped entries leave
        // gaps and sorting moves the items. ShowRecord needs it to find the record again.
        row->index = i;
        const auto setText = [&](int column, const std::u16string &text) {
            row->texts[static_cast<std::size_t>(column)] = Cut(text);
        };
        // Keeps the number beside its text, so that 9 sorts before 10 although the text "10" comes
        // before "9".
        const auto setNumber = [&](int column, std::uint64_t number, const std::u16string &text) {
            row->numbers[static_cast<std::size_t>(column)] = number;
            row->hasNumber[static_cast<std::size_t>(column)] = true;
            row->texts[static_cast<std::size_t>(column)] = Cut(text);
        };

        // Read ahead of the columns because the name, user and version taken from it fill the
        // computed cells further down.
        const std::string uri = Text(keywords[kColUri], image);
        const UriParts parts = SplitUri(uri);
        for (int column = 0; column < kColumns; ++column) {
            const Source source = kSources[column];
            if (source == kComputed || (source == kOwnOnly && !own) || (source == kOthersOnly && own))
                continue;
            // An absent value leaves the cell blank and hasNumber false. In a numeric sort such a
            // row counts as 0.
            const std::optional<Value> value = ReadValue(keywords[static_cast<std::size_t>(column)], image);
            if (!value)
                continue;
            if (column == kColDate) {
                char16_t date[128] = {};
                CvMarkup_MakeDateW(value->value, m_pDoc ? m_pDoc->m_nDateFormat : 26, date, 128, zone / 2,
                                   30 * (zone % 2));
                row->publishDate = value->value;
                setNumber(column, value->value, date);
            } else if (IsNumericColumn(column)) {
                setNumber(column, value->value,
                          cvplat::Utf8ToUtf16(
                              std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(value->value)))));
            } else {
                setText(column, cvplat::Utf8ToUtf16(value->text));
            }
        }
        // Records with their own particulars name the prefix and contributor themselves, and their
        // two version cells stay blank. For the others these come from the URI and the installed
        // vocabulary.
        if (own) {
            setText(kColPrefix, cvplat::Utf8ToUtf16(Text(keywords[kColPrefix], image)));
            setText(kColContributor, cvplat::Utf8ToUtf16(Text(keywords[kColContributor], image)));
        } else {
            // 0 when the URI is empty or no such vocabulary is installed. The prefix is then the
            // name from the URI, and the installed version stays blank.
            const std::uint32_t root = uri.empty() ? 0 : CvDbs_GetRoot(uri.c_str());
            char prefix[65] = {};
            if (root)
                CvDbE_GetPrefixName(0, uri.c_str(), root, prefix);
            setText(kColPrefix, cvplat::Utf8ToUtf16(root ? prefix : parts.name));
            setText(kColContributor, cvplat::Utf8ToUtf16(parts.user));
            const perTreenode *node = root ? CvDbu_GetTS(root) : nullptr;
            if (const auto *record = node ? static_cast<const CV_NAMESPACE_RECORD *>(node->namespace_record) : nullptr)
                setText(kColInstalled, Pair(record->loaded_version[0], record->loaded_version[1], "%d_%d"));
            // The version in the URI is taken as the published one. If the URI did not parse, the
            // cell stays blank and does not show 0_0.
            if (parts.parsed)
                setText(kColPublished, Pair(parts.major, parts.minor, "%d_%d"));
        }

        // The item goes in empty and gets its row pointer before its texts, so that it can be
        // traced to its row from then on.
        const int item = m_wndModules.InsertItem(m_wndModules.GetItemCount(), u"");
        m_wndModules.SetItemData(item, reinterpret_cast<DWORD_PTR>(row.get()));
        for (int column = 0; column < kColumns; ++column)
            if (!row->texts[static_cast<std::size_t>(column)].empty())
                m_wndModules.SetItemText(item, column, row->texts[static_cast<std::size_t>(column)].c_str());
        m_rows.push_back(std::move(row));
    }
}

// The items go first because they hold plain pointers to the rows. With the rows freed first, the
// items would point at freed memory in between.
void CTagPropUpdateDlg::ReleaseRows() {
    if (m_wndModules.GetSafeHwnd())
        m_wndModules.DeleteAllItems();
    m_rows.clear();
}

// The item must exist. ShowRecord checks the range before it calls this.
const CTagPropUpdateDlg::Row *CTagPropUpdateDlg::RowOfItem(int item) const {
    return reinterpret_cast<const Row *>(m_wndModules.GetItemData(item));
}

// --- Sorting ---------------------------------------------------------------------------------------------

bool CTagPropUpdateDlg::IsNumericColumn(int column) {
    // The date, and every column from kColNodes on, which takes in the forum and topic numbers.
    // New text columns must therefore come before kColNodes.
    return column == kColDate || column >= kColNodes;
}

// Compares by the rows' kept values, so the numbers are not parsed back from the display. An
// unknown column makes all rows equal.
int CTagPropUpdateDlg::CompareRows(const Row &a, const Row &b, int column, bool ascending) {
    if (column < 0 || column >= kColumns)
        return 0;
    const auto c = static_cast<std::size_t>(column);
    int order = 0;
    // The date sorts as a number once a row has one; a row without reads as 0.
    if (IsNumericColumn(column) && (column != kColDate || a.hasNumber[c] || b.hasNumber[c]))
        order = a.numbers[c] == b.numbers[c] ? 0 : (a.numbers[c] < b.numbers[c] ? -1 : 1);
    else
        order = CompareTexts(a.texts[c], b.texts[c]);
    // Turning the sign reverses everything, so blank texts come first when ascending and last when
    // descending.
    return ascending ? order : -order;
}

void CTagPropUpdateDlg::SortOnColumn(int column) {
    if (column < 0 || column >= kColumns)
        return;
    // A second click on the same column turns the direction round; another column starts
    // ascending.
    m_bSortAscending = column == m_nSortColumn ? !m_bSortAscending : true;
    m_nSortColumn = column;
    // Column 3 is given as 4 or -4. The shift by one is needed because 0 has no sign to carry the
    // direction for the first column.
    m_wndModules.SetSortColumn(m_bSortAscending ? column + 1 : -(column + 1));
    // Tested after the members and the arrow are set, so that the header reacts to the click even
    // when there is nothing to sort.
    if (m_wndModules.GetItemCount() < 2)
        return;
    SortRequest request{column, m_bSortAscending};
    m_wndModules.SortItems(CompareItems, reinterpret_cast<DWORD_PTR>(&request));
}

void CTagPropUpdateDlg::OnColumnClick(NMHDR *pNMHDR, LRESULT *pResult) {
    // The header item's own column id, whatever its place in the display order.
    if (pNMHDR)
        SortOnColumn(reinterpret_cast<NMLISTVIEW *>(pNMHDR)->iSubItem);
    if (pResult)
        *pResult = 0;
}

// --- The record shown ------------------------------------------------------------------------------------

void CTagPropUpdateDlg::OnListClick(NMHDR *pNMHDR, LRESULT *pResult) {
    // A click beside the rows comes with item -1, which ShowRecord ignores, leaving the record
    // shown before.
    if (pNMHDR)
        ShowRecord(reinterpret_cast<NMITEMACTIVATE *>(pNMHDR)->iItem);
    if (pResult)
        *pResult = 0;
}

// Fills the fields below the list and the members m_strUri, m_strPrefix, m_nTopicId, m_strLanguage
// and m_strContributor. OnFetch calls it for each selected item and loads from those members, so a
// change here also changes what is fetched.
void CTagPropUpdateDlg::ShowRecord(int item) {
    const Row *row = item >= 0 && item < m_wndModules.GetItemCount() ? RowOfItem(item) : nullptr;
    if (!row || !m_pUpdatables || row->index >= m_pUpdatables->count)
        return;
    const auto image = static_cast<std::uint32_t>(m_pUpdatables->keys[row->index]);
    const Particulars particulars;
    // Read from the record and not from the row, because the row's text may have been cut to 64
    // units and would no longer be a usable URI.
    m_strUri = Text(particulars.Keyword("namespace_uri"), image);
    m_wndUri.SetWindowText(cvplat::Utf8ToUtf16(m_strUri).c_str());
    m_strPrefix = Text(particulars.Keyword("preferred_prefix"), image);
    m_wndPrefix.SetWindowText(cvplat::Utf8ToUtf16(m_strPrefix).c_str());
    const std::optional<Value> topic = ReadValue(particulars.Keyword("topic_id"), image);
    m_nTopicId = topic ? static_cast<std::int64_t>(topic->value) : 0;
    // A language text marks the entry as a language pack. It decides which person is shown as
    // moderator and how OnFetch loads the entry.
    const std::optional<Value> language = ReadValue(particulars.Keyword("lang_published"), image);
    m_bHasLanguage = language.has_value() && !language->text.empty();
    m_strLanguage = m_bHasLanguage ? language->text : std::string();
    const UriParts parts = SplitUri(m_strUri);
    if (m_bHasLanguage) {
        m_strContributor = Text(particulars.Keyword("contributor_id"), image);
        m_wndModerator.SetWindowText(cvplat::Utf8ToUtf16(m_strContributor).c_str());
    } else {
        // Cleared so that a contributor from a language pack shown earlier does not stay with this
        // vocabulary. The user from the URI is shown instead.
        m_strContributor.clear();
        m_wndModerator.SetWindowText(cvplat::Utf8ToUtf16(parts.user).c_str());
        m_wndPublished.SetWindowText(Pair(parts.major, parts.minor, "%d.%d").c_str());
    }
}

// --- Fetch Updates Now -----------------------------------------------------------------------------------

void CTagPropUpdateDlg::OnFetch() {
    SaveChartSettings();
    if (!m_pDoc)
        return;
    CCorvaneDoc &doc = *m_pDoc;
    CWaitCursor wait;
    // Walks the selected items from the top; -1 makes the search begin before the first. Items are
    // neither added nor moved in the loop, so the positions hold.
    for (int item = m_wndModules.GetNextItem(-1, LVNI_SELECTED); item >= 0;
         item = m_wndModules.GetNextItem(item, LVNI_SELECTED)) {
        ShowRecord(item);
        // An entry without a URI cannot be fetched, and the others are still done.
        if (m_strUri.empty())
            continue;
        const UriParts parts = SplitUri(m_strUri);
        // An empty prefix is passed as null. The pointer leads into m_strPrefix and is good only
        // until ShowRecord runs for the next item.
        const char *prefix = m_strPrefix.empty() ? nullptr : m_strPrefix.c_str();
        const int topic = static_cast<int>(m_nTopicId);
        int web = 0, result = 0;
        if (m_bHasLanguage) {
            // A language pack is asked for by contributor and language. The vocabulary call in the
            // other branch gives the user from the URI and no language.
            result = LoadVocabularyFromInternet(&doc, m_strUri.c_str(), prefix, 1, 1, m_strContributor.c_str(),
                                                m_strLanguage.c_str(), topic, &web, 1);
        } else {
            // Only the user's own vocabularies ask for a login; published ones are open to anyone.
            if (CvMarkup_IsUserOwned(m_strUri.c_str(), &doc.m_AdditionalUserNames) >= 0)
                doc.LoginWithSavedCredentials(0, ForumLoginTitle(), nullptr);
            result =
                LoadVocabularyFromInternet(&doc, m_strUri.c_str(), prefix, 1, 0, parts.user, nullptr, topic, &web, 1);
        }
        // 0 means the load succeeded. The root is looked up only now, since the load may have put
        // it there, and a failed load leaves the tree as drawn.
        if (result == 0)
            if (const std::uint32_t root = CvDbs_GetRoot(m_strUri.c_str()))
                RedrawInAllTags(doc, root);
        // The loop holds the GUI thread, so both windows are painted here at once; otherwise they
        // would show no progress until the last fetch is done.
        Invalidate();
        UpdateWindow();
        if (doc.m_pMainFrame && doc.m_pMainFrame->GetSafeHwnd()) {
            doc.m_pMainFrame->Invalidate(FALSE);
            doc.m_pMainFrame->UpdateWindow();
        }
    }
    // Done once after all the loads and not per item. The first of the user's names is passed on,
    // or null when he has none.
    const CV_KWLIST_STRUCT_T &bases = doc.m_AdditionalUserNames;
    CvDbE_ProcessPointers(doc.m_Languages[LANG_UI].utf8,
                          bases.count > 0 && bases.keys ? reinterpret_cast<const char *>(bases.keys[0]) : nullptr,
                          doc.m_strLoggedInUser.c_str());
    doc.GetDiscoveredTagsRoot();
    if (doc.m_pActiveTreeView)
        doc.m_pActiveTreeView->RedrawTapFromStart();
}

// --- Closing and tips ------------------------------------------------------------------------------------

void CTagPropUpdateDlg::OnCancel() {
    // The column widths and order are read from the control, so they must be saved while it still
    // exists. The rows follow, and the base class closes the dialog last.
    SaveChartSettings();
    ReleaseRows();
    CDialog::OnCancel();
}

BOOL CTagPropUpdateDlg::OnToolTipText(UINT, NMHDR *pNMHDR, LRESULT *pResult) {
    static const cvtips::ToolTipKey kTips[] = {
        {IDC_FETCH, "A Reorganization of CVAP/Dialogs/Update/Button/Update Button/Click this button to fetch the "
                    "latest version of all selected vocabularies"},
        {IDC_PREFIX, "A Reorganization of CVAP/Dialogs/Update/EditBox/Prefix/The vocabulary prefix"},
        {IDC_URI,
         "A Reorganization of CVAP/Dialogs/Update/EditBox/URI/The Universal Resource Identifier of the Vocabulary"},
        {IDC_MODERATOR, "A Reorganization of CVAP/Dialogs/Update/EditBox/Moderator/The moderator for this vocabulary"},
        {IDC_INSTALLED, "A Reorganization of CVAP/Dialogs/Update/EditBox/Current Version/The current version of this "
                        "vocabulary"},
        {IDC_PUBLISHED,
         "A Reorganization of CVAP/Dialogs/Update/EditBox/Version/The current version of this vocabulary"},
        {IDC_MODULES, "A Reorganization of CVAP/Dialogs/Update/ListBox/Module List/The list of all upgradable modules"},
        {IDC_STATUS, "A Reorganization of CVAP/Dialogs/Update/EditBox/Publish Status/The last published version of "
                     "this vocabulary"},
    };
    // Without a known control, or without the application's vocabulary from which tips are read,
    // FALSE says that the notification was not handled.
    const UINT id = cvtips::ToolTipControlId(*this, pNMHDR);
    if (id == 0 || !cvtips::AppVocabRoot(m_pDoc))
        return FALSE;
    // Kept in a member because only its address is handed over and the tip window reads it after
    // this method has returned. A local string would be gone by then.
    m_strTip = cvtips::ToolTipFromTable(id, kTips);
    reinterpret_cast<TOOLTIPTEXTW *>(pNMHDR)->lpszText = m_strTip.data();
    if (pResult)
        *pResult = 0;
    return TRUE;
}
