// The episode options dialog (sliders for the grouping's three parameters, Refresh with statistics,
// Restore Defaults, Apply) and the episode title dialog.
#include "library/episode_dialogs.h"

#include "controls/dialog_buttons.h"

#include "library/folder_view.h"

#include "document/catalogue_text.h"
#include "document/corvanedoc.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Lets the user tune how files are grouped into episodes and change the title of one episode. The
// options dialog builds bare widgets in CreateControls; OnInitDialog then adds the sliders, fills
// in the catalogue texts and computes the first statistics. The shared state is the document's
// m_EpisodeParams: ShowParameters copies it to the sliders and ReadSliders copies it back, with
// both guard values held on the sliders as hundredths. Letting go of a slider changes only its
// caption and m_bModified; Refresh, or Apply and OK after a change, write the values and make the
// folder view regroup. The title dialog passes its strings through DoDataExchange.
constexpr char kMinCountKey[] =
    "A Reorganization of CVAP/Dialogs/Options/Episodes/Parameter Display/Minimum File Count/Minimum File Count";
constexpr char kGuardSizeKey[] = "A Reorganization of CVAP/Dialogs/Options/Episodes/Parameter Display/Guard Size/Guard "
                                 "Size";
constexpr char kGuardRatioKey[] =
    "A Reorganization of CVAP/Dialogs/Options/Episodes/Parameter Display/Guard Ratio/Guard Ratio";

// The tool tips and help texts of the three parameters, looked up as the dialog shows them.
constexpr const char *kParameterTips[] = {
    "A Reorganization of CVAP/Dialogs/Options/Episodes/Parameter Display/Minimum File Count/How many files must be "
    "clumped in order to designate it an episode",
    "A Reorganization of CVAP/Dialogs/Options/Episodes/Parameter Display/Guard Size/Size of exclusion zone is relative "
    "to the episode duration",
    "A Reorganization of CVAP/Dialogs/Options/Episodes/Parameter Display/Guard Ratio/Episode size compared to "
    "surrounding intervals",
};
constexpr const char *kParameterHelps[] = {
    "A Reorganization of CVAP/Dialogs/Options/Episodes/Parameter Display/Minimum File Count/Text as Help/The minimum "
    "file count determines how many files must be clumped in order to designate it an episode",
    "A Reorganization of CVAP/Dialogs/Options/Episodes/Parameter Display/Guard Size/Text as Help/The guard size "
    "determines how large the exclusion zone is relative to the episode duration",
    "A Reorganization of CVAP/Dialogs/Options/Episodes/Parameter Display/Guard Ratio/Text as Help/The guard ratio "
    "determines how much more the episode is clumped compared to the nearby times",
};

// The value goes straight through snprintf's variable arguments, so its type must match the
// format: an int for %d, a double for %f. Text past 63 characters is cut off, which the short
// numbers formatted here do not reach.
std::u16string Printf(const char *format, auto value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return cvplat::Utf8ToUtf16(text);
}

// The text of a template control, whichever kind it is.
void SetControlText(QWidget *control, const std::u16string &text) {
    // A null control fails all three casts below, so an id that finds no widget is passed over
    // without an error.
    const QString q = QString::fromStdU16String(text);
    if (auto *edit = qobject_cast<QLineEdit *>(control))
        edit->setText(q);
    else if (auto *label = qobject_cast<QLabel *>(control))
        label->setText(q);
    else if (auto *button = qobject_cast<QPushButton *>(control))
        button->setText(q);
}

// Adds a word-wrapped label under a control id, so that its text can be set later through
// GetDlgItemWidget. The label is returned for further settings, such as the minimum width the help
// texts get.
QLabel *AddLabel(QWidget *host, QLayout *layout, int id, const QString &text = {}) {
    auto *label = new QLabel(text, host);
    label->setWordWrap(true);
    cvgui::SetControlId(label, id);
    layout->addWidget(label);
    return label;
}

} // namespace

// --- CEpisodeOptionsDlg ----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CEpisodeOptionsDlg, CDialog)
ON_MESSAGE(WM_HSCROLL, OnHScrollMessage)
ON_BN_CLICKED(IDC_RESTORE_DEFAULTS, OnRestoreDefaults)
ON_BN_CLICKED(IDC_APPLY, OnApply)
ON_BN_CLICKED(IDC_REFRESH, OnRefresh)
END_MESSAGE_MAP()

CEpisodeOptionsDlg::CEpisodeOptionsDlg(CCorvaneDoc *pDoc, CWnd *pParent) : CDialog(IDD, pParent), m_pDoc(pDoc) {}

// Only the frame is built here: the group boxes get no title, and the help and statistics labels
// no text, until OnInitDialog finds them by id. An id missing here would therefore leave its text
// unshown.
void CEpisodeOptionsDlg::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("Episode Options"));
    auto *layout = new QVBoxLayout(host);
    const int groups[] = {IDC_MIN_COUNT_GROUP, IDC_GUARD_SIZE_GROUP, IDC_GUARD_RATIO_GROUP};
    // Runs parallel to the groups array: entry i of both belongs to the same parameter, so they
    // must be reordered together.
    const int helps[] = {IDC_MIN_COUNT_HELP, IDC_GUARD_SIZE_HELP, IDC_GUARD_RATIO_HELP};
    for (int i = 0; i < 3; ++i) {
        auto *group = new QGroupBox(host);
        cvgui::SetControlId(group, groups[i]);
        auto *inGroup = new QVBoxLayout(group);
        // Wrapped text has no natural width of its own, so the minimum keeps the help from folding
        // into a tall, narrow column.
        AddLabel(group, inGroup, helps[i])->setMinimumWidth(420);
        layout->addWidget(group);
    }
    auto *stats = new QGridLayout;
    const int labels[] = {IDC_MAX_DEPTH_LABEL, IDC_NUM_EPISODES_LABEL, IDC_AVERAGE_FILES_LABEL, IDC_LEFTOVERS_LABEL};
    // Paired by index with the labels array, each pair making one grid row. OnRefresh writes to
    // these ids, not to the positions, so rows can move as long as both arrays move alike.
    const int edits[] = {IDC_MAX_DEPTH, IDC_NUM_EPISODES, IDC_AVERAGE_FILES, IDC_LEFTOVERS};
    for (int i = 0; i < 4; ++i) {
        auto *label = new QLabel(host);
        cvgui::SetControlId(label, labels[i]);
        stats->addWidget(label, i, 0);
        auto *edit = new QLineEdit(host);
        // The statistics are results, so the user can select and copy them but not type over them.
        edit->setReadOnly(true);
        cvgui::SetControlId(edit, edits[i]);
        stats->addWidget(edit, i, 1);
    }
    layout->addLayout(stats);
    auto *buttons = new QHBoxLayout;
    cvdlg::AddButton(host, buttons, IDC_REFRESH, QStringLiteral("Refresh:"));
    cvdlg::AddButton(host, buttons, IDC_RESTORE_DEFAULTS, QStringLiteral("Restore Defaults"));
    buttons->addStretch();
    // The default button is the one that Enter presses.
    cvdlg::AddButton(host, buttons, IDOK, QStringLiteral("OK"))->setDefault(true);
    cvdlg::AddButton(host, buttons, IDCANCEL, QStringLiteral("Cancel"));
    cvdlg::AddButton(host, buttons, IDC_APPLY, QStringLiteral("&Apply"));
    cvdlg::AddButton(host, buttons, IDC_HELP_BUTTON, QStringLiteral("Help"));
    layout->addLayout(buttons);
}

// The order matters: the base call comes before any lookup by id, the sliders must exist before
// their ranges are set, and the ranges must be set before ShowParameters positions them. A slider
// that cannot be created ends the setup with FALSE, before any text is filled in.
BOOL CEpisodeOptionsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The sliders go at the top of their group boxes.
    const std::pair<CSliderCtrl *, int> sliders[] = {
        {&m_wndMinCount, IDC_MIN_COUNT}, {&m_wndGuardSize, IDC_GUARD_SIZE}, {&m_wndGuardRatio, IDC_GUARD_RATIO}};
    // Same order as the sliders array, since index i picks both the slider and the group box that
    // receives it.
    const int groups[] = {IDC_MIN_COUNT_GROUP, IDC_GUARD_SIZE_GROUP, IDC_GUARD_RATIO_GROUP};
    for (int i = 0; i < 3; ++i) {
        CSliderCtrl &slider = *sliders[i].first;
        if (!slider.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 400, 24}, this, static_cast<UINT>(sliders[i].second)))
            return FALSE;
        // Found by its id as the template's own controls are.
        cvgui::SetControlId(slider.GetWidget(), static_cast<UINT>(sliders[i].second));
        // The help label is already in the group's layout, so position 0 puts the slider above it.
        // If the group or its layout is not found, the slider still exists but is not placed in a
        // layout.
        if (auto *group = qobject_cast<QGroupBox *>(GetDlgItemWidget(groups[i])))
            if (auto *inGroup = qobject_cast<QVBoxLayout *>(group->layout()))
                inGroup->insertWidget(0, slider.GetWidget());
        if (QSlider *q = slider.GetSlider()) {
            q->setTickPosition(QSlider::TicksBelow);
            q->setTickInterval(1);
        }
    }
    // The file count is used as it is, from 2 to 10 files.
    m_wndMinCount.SetRange(2, 10);
    // Sliders hold whole numbers, so both guard values are stored as hundredths: 50 to 200 here
    // stands for 0.50 to 2.00, and 100 to 1000 on the next line for 1.00 to 10.00. A change of
    // scale must also be made in ShowParameters, ReadSliders and the two change handlers.
    m_wndGuardSize.SetRange(50, 200);
    m_wndGuardRatio.SetRange(100, 1000);
    const auto setText = [this](int id, const std::u16string &text) { SetControlText(GetDlgItemWidget(id), text); };
    setText(IDC_MIN_COUNT_HELP,
            cvtext::Help("A Reorganization of CVAP/Dialogs/Options/Episodes/Captions/MinFileCount/Text as Help/The "
                         "fewer files needed, the more different episodes.  A smaller minimum size results in more "
                         "different episodes."));
    setText(IDC_GUARD_SIZE_HELP,
            cvtext::Help("A Reorganization of CVAP/Dialogs/Options/Episodes/Captions/GuardSize/Text as Help/The "
                         "relative size of the time interval before and after an episode where non-episode items must "
                         "be limited in number. A larger number makes less episodes."));
    setText(IDC_GUARD_RATIO_HELP,
            cvtext::Help("A Reorganization of CVAP/Dialogs/Options/Episodes/Captions/GuardRatio/Text as Help/The ratio "
                         "of the number of in-episode images to the count of images in the guard region. A smaller "
                         "number makes more episodes."));
    setText(IDC_MAX_DEPTH_LABEL, cvtext::Help("A Reorganization of CVAP/Dialogs/Options/Episodes/Captions/"
                                              "MaxNestingDepth/Text as Help/Maximum Nesting Depth:"));
    setText(IDC_NUM_EPISODES_LABEL, cvtext::Help("A Reorganization of CVAP/Dialogs/Options/Episodes/Captions/"
                                                 "NumEpisodes/Text as Help/Total Number of Episodes:"));
    setText(IDC_AVERAGE_FILES_LABEL, cvtext::Help("A Reorganization of CVAP/Dialogs/Options/Episodes/Captions/"
                                                  "AveFilesEpisode/Text as Help/Average Number of Files Per Episode:"));
    setText(IDC_LEFTOVERS_LABEL,
            cvtext::Help("A Reorganization of CVAP/Dialogs/Options/Episodes/Captions/TotalLeftOvers/Text as Help/Total "
                         "Number of Files Left Out of Episodes:"));
    // Replaces the fixed caption that CreateControls gave the button with the catalogue's text.
    setText(IDC_REFRESH, cvtext::Label("A Reorganization of CVAP/Dialogs/Options/Episodes/Captions/Refresh/Refresh:"));
    // Must come before OnRefresh, which begins by reading the sliders back into the document. In
    // the other order the document's parameters would be overwritten by sliders not yet
    // positioned.
    ShowParameters();
    // Opening the dialog thus already recalculates the episodes, so the statistics match the
    // positions shown.
    OnRefresh();
    return TRUE;
}

// The title is the catalogue's caption, a space and the value, which arrives already in its
// brackets, such as "(5)" or "(1.25)". The whole title is rebuilt each time, so an old value never
// lingers behind the new one.
void CEpisodeOptionsDlg::SetGroupText(int nId, const char *key, const std::u16string &value) {
    if (auto *group = qobject_cast<QGroupBox *>(GetDlgItemWidget(nId)))
        group->setTitle(QString::fromStdU16String(cvtext::Label(key) + u" " + value));
}

// Takes everything from the document, so whoever changes parameters there calls this afterwards to
// bring the sliders and titles into line. It does not touch m_bModified.
void CEpisodeOptionsDlg::ShowParameters() {
    if (!m_pDoc)
        return;
    const CV_EPISODE_PARAM_STRUCT_T &params = m_pDoc->m_EpisodeParams;
    m_wndMinCount.SetPos(static_cast<int>(params.minimum_file_count));
    // Rounded rather than cut, because a decimal fraction times 100 can land just below the whole
    // number: 0.57 * 100 gives 56.99999999999999, which a plain cast would turn into 56 instead of
    // 57.
    m_wndGuardSize.SetPos(static_cast<int>(std::lround(params.guard_size * 100)));
    m_wndGuardRatio.SetPos(static_cast<int>(std::lround(params.guard_ratio * 100)));
    SetGroupText(IDC_MIN_COUNT_GROUP, kMinCountKey, Printf("(%d)", static_cast<int>(params.minimum_file_count)));
    // The title shows the document's own value to two decimals, not the slider's position.
    SetGroupText(IDC_GUARD_SIZE_GROUP, kGuardSizeKey, Printf("(%.2f)", params.guard_size));
    SetGroupText(IDC_GUARD_RATIO_GROUP, kGuardRatioKey, Printf("(%.2f)", params.guard_ratio));
    // Looked up so that the catalogue knows them; the dialog shows neither.
    for (const char *key : kParameterTips)
        cvtext::Tip(key);
    for (const char *key : kParameterHelps)
        cvtext::Help(key);
}

// All three sliders report through this one message, and lParam carries the window handle of the
// sender. Everything but the end of a movement is ignored, so the title keeps its old value while
// the thumb is being dragged.
LRESULT CEpisodeOptionsDlg::OnHScrollMessage(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) != TB_ENDTRACK)
        return 0;
    const auto from = reinterpret_cast<HWND>(lParam);
    if (from == m_wndMinCount.GetSafeHwnd())
        OnMinCountChanged();
    else if (from == m_wndGuardSize.GetSafeHwnd())
        OnGuardSizeChanged();
    else if (from == m_wndGuardRatio.GetSafeHwnd())
        OnGuardRatioChanged();
    return 0;
}

// Reads the slider and leaves the document alone; the new count reaches it when ReadSliders runs.
// The flag is what makes the next Apply or OK do its work.
void CEpisodeOptionsDlg::OnMinCountChanged() {
    SetGroupText(IDC_MIN_COUNT_GROUP, kMinCountKey, Printf("(%d)", m_wndMinCount.GetPos()));
    m_bModified = TRUE;
}

void CEpisodeOptionsDlg::OnGuardSizeChanged() {
    // Dividing by 100.0 keeps the fraction: position 125 shows as "(1.25)", where a whole-number
    // division would give 1.
    SetGroupText(IDC_GUARD_SIZE_GROUP, kGuardSizeKey, Printf("(%.2f)", m_wndGuardSize.GetPos() / 100.0));
    m_bModified = TRUE;
}

// Works as the guard size does, on its own range: position 500 shows as "(5.00)".
void CEpisodeOptionsDlg::OnGuardRatioChanged() {
    SetGroupText(IDC_GUARD_RATIO_GROUP, kGuardRatioKey, Printf("(%.2f)", m_wndGuardRatio.GetPos() / 100.0));
    m_bModified = TRUE;
}

// Writes the defaults straight to the document, since ShowParameters reads them from there. The
// sliders end at 5, 100 and 500, all inside their ranges. The episodes are not regrouped here;
// m_bModified leaves that to Apply or OK.
void CEpisodeOptionsDlg::OnRestoreDefaults() {
    if (!m_pDoc)
        return;
    m_pDoc->m_EpisodeParams.minimum_file_count = 5;
    m_pDoc->m_EpisodeParams.guard_size = 1.0;
    m_pDoc->m_EpisodeParams.guard_ratio = 5.0;
    m_bModified = TRUE;
    ShowParameters();
}

// The reverse of ShowParameters. Values come back in steps of a hundredth, so a stored guard size
// of 1.234 shown at position 123 returns as 1.23.
void CEpisodeOptionsDlg::ReadSliders() {
    if (!m_pDoc)
        return;
    m_pDoc->m_EpisodeParams.minimum_file_count = static_cast<uint32_t>(m_wndMinCount.GetPos());
    m_pDoc->m_EpisodeParams.guard_size = m_wndGuardSize.GetPos() / 100.0;
    m_pDoc->m_EpisodeParams.guard_ratio = m_wndGuardRatio.GetPos() / 100.0;
}

// Null without a document, and also when the document has no folder view, so callers test the
// result before using it.
CFolderView *CEpisodeOptionsDlg::Pane() const {
    return m_pDoc ? m_pDoc->m_pFolderView : nullptr;
}

// Without a change nothing is regrouped, so pressing Apply twice, or Apply and then OK, does the
// work once. A Refresh does not clear the flag, so a change already previewed is still carried out
// here.
void CEpisodeOptionsDlg::OnApply() {
    if (!m_bModified)
        return;
    ReadSliders();
    if (CFolderView *pane = Pane())
        pane->OnRefreshEpisodes();
    // Cleared even if there was no pane to regroup, because the document has the values by then.
    m_bModified = FALSE;
}

// Pending changes are applied while the dialog and its sliders still exist; the base class then
// closes it.
void CEpisodeOptionsDlg::OnOK() {
    OnApply();
    CDialog::OnOK();
}

// Writes the slider values to the document first, because the recalculation is meant to use what
// the user sees. Without a pane the statistics stay at zero and the average is left blank.
void CEpisodeOptionsDlg::OnRefresh() {
    ReadSliders();
    EpisodeStats stats;
    if (CFolderView *pane = Pane()) {
        pane->RecalculateEpisodes(TRUE);
        // Must follow the recalculation, since it counts the nodes now in the tree. Starting at
        // depth 0 for the root puts the top nodes at depth 1, so an episode under a year, month
        // and day gives a depth of 4.
        CollectEpisodeStats(pane->GetEpisodeTree().Tree(), TVI_ROOT, stats, 0);
    }
    const auto setText = [this](int id, const std::u16string &text) { SetControlText(GetDlgItemWidget(id), text); };
    setText(IDC_NUM_EPISODES, Printf("%d", stats.nodes));
    setText(IDC_MAX_DEPTH, Printf("%d", stats.depth));
    setText(IDC_LEFTOVERS, Printf("%d", stats.leftoverFiles));
    // Episode files over episode nodes: the calendar nodes and leftovers hold no episode of their own.
    setText(IDC_AVERAGE_FILES, stats.episodeNodes > 0
                                   ? Printf("%f", static_cast<double>(stats.episodeFiles) / stats.episodeNodes)
                                   : std::u16string());
}

// Walks the tree from the top down, adding to the one stats object that all the calls share. The
// caller passes it in fresh, as nothing is reset here.
void CEpisodeOptionsDlg::CollectEpisodeStats(const CTreeCtrl &tree, HTREEITEM hItem, EpisodeStats &stats, int depth) {
    // TVI_ROOT is a marker rather than a node and has no data to read. A node without an item is
    // not counted, but its children are still visited.
    const auto *item =
        hItem && hItem != TVI_ROOT ? reinterpret_cast<const CV_EPISODE_ITEM_T *>(tree.GetItemData(hItem)) : nullptr;
    if (item) {
        const int n = item->images.count;
        stats.depth = std::max(stats.depth, depth);
        ++stats.nodes;
        const bool leftovers = item->flags & CV_EPISODE_LEFTOVERS;
        // Levels below 4 count only as nodes and for the depth. From level 4 on, an ordinary
        // episode adds to the files and the divisor of the average, nested ones included, while
        // leftovers add their files only at level 4 itself.
        if (item->level >= 4 && leftovers) {
            if (item->level == 4)
                stats.leftoverFiles += n;
        } else if (item->level >= 4) {
            stats.episodeFiles += n;
            ++stats.episodeNodes;
        }
    }
    // The root's children are reached through GetRootItem, the first top node, and those of any
    // other node through GetChildItem.
    const HTREEITEM first = hItem == TVI_ROOT ? tree.GetRootItem() : tree.GetChildItem(hItem);
    for (HTREEITEM child = first; child; child = tree.GetNextSiblingItem(child))
        CollectEpisodeStats(tree, child, stats, depth + 1);
}

// --- CEpisodeTitleDlg ------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CEpisodeTitleDlg, CDialog)
ON_EN_CHANGE(IDC_TITLE, OnTitleChange)
END_MESSAGE_MAP()

CEpisodeTitleDlg::CEpisodeTitleDlg(CWnd *pParent) : CDialog(IDD, pParent) {}

// Lays out four rows of facts above the title field. The value labels start empty and are filled
// by id in DoDataExchange.
void CEpisodeTitleDlg::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("Change Episode Title"));
    auto *layout = new QVBoxLayout(host);
    auto *facts = new QGridLayout;
    const std::pair<const char *, int> rows[] = {{"First file:", IDC_FIRST_DATE},
                                                 {"Last file:", IDC_LAST_DATE},
                                                 {"Duration:", IDC_DURATION},
                                                 {"Number of files:", IDC_FILE_COUNT}};
    int row = 0;
    for (const auto &[caption, id] : rows) {
        facts->addWidget(new QLabel(QString::fromUtf8(caption), host), row, 0);
        auto *value = new QLabel(host);
        cvgui::SetControlId(value, id);
        // The row advances only here, after the caption has used the same number, so both land on
        // one line of the grid.
        facts->addWidget(value, row++, 1);
    }
    layout->addLayout(facts);
    auto *edit = new QLineEdit(host);
    edit->setMinimumWidth(320);
    cvgui::SetControlId(edit, IDC_TITLE);
    layout->addWidget(edit);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    cvdlg::AddButton(host, buttons, IDOK, QStringLiteral("OK"))->setDefault(true);
    cvdlg::AddButton(host, buttons, IDCANCEL, QStringLiteral("Cancel"));
    layout->addLayout(buttons);
}

// Runs in both directions, as pDX says: members to controls when the dialog opens, controls to
// members when it is accepted. The caller therefore sets the strings before showing the dialog and
// reads m_strTitle afterwards.
void CEpisodeTitleDlg::DoDataExchange(CDataExchange *pDX) {
    DDX_Text(pDX, IDC_FIRST_DATE, m_strFirstDate);
    DDX_Text(pDX, IDC_LAST_DATE, m_strLastDate);
    DDX_Text(pDX, IDC_DURATION, m_strDuration);
    DDX_Text(pDX, IDC_FILE_COUNT, m_strFileCount);
    DDX_Text(pDX, IDC_TITLE, m_strTitle);
}

BOOL CEpisodeTitleDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The caret goes to the end of the title, with the rest of it selected.
    if (auto *edit = qobject_cast<QLineEdit *>(GetDlgItemWidget(IDC_TITLE))) {
        const int from = edit->hasSelectedText() ? edit->selectionEnd() : edit->text().size();
        edit->setSelection(from, edit->text().size() - from);
        edit->setCursorPosition(edit->text().size());
        // The user's typing (not the exchange's own text) tells the dialog of a change, as an edit control does.
        QObject::connect(edit, &QLineEdit::textEdited, edit,
                         [this] { SendMessage(WM_COMMAND, MAKEWPARAM(IDC_TITLE, EN_CHANGE), 0); });
    }
    // Cleared at the end of the setup, so that only changes made after the dialog is ready count
    // as edits.
    m_bEdited = FALSE;
    return TRUE;
}

// Reached through the message map by the EN_CHANGE sent from OnInitDialog's connection. The flag
// stays set even if the user types the old title back in.
void CEpisodeTitleDlg::OnTitleChange() {
    m_bEdited = TRUE;
}
