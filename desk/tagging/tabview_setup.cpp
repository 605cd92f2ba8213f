// The TAP view's set-up and teardown, its button fonts and its pool of tag buttons.
#include "controls/tag_button.h"
#include "document/pane_font.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "res/tap_images.h"
#include "shell/child_frm.h"
#include "shell/main_frame.h"
#include "tagging/tabview.h"
#include "tagging/tabview_internal.h"

#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/agent.h"
#include "cvstore/keyword_names.h"
#include "cvstore/messages.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/whack_state.h"

#include <QAction>
#include <QFontMetrics>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

// Where the shipped quality vocabulary lives below the vocabulary base.
constexpr const char *kQualityUri = CV_VOCABULARY_BASE "/q/u/al/quality/S_and_Q_01_001.cvtvq";
// The effects the pane plays, read once at set-up so that the first play starts at once.
constexpr int kPreloadedEffects[] = {2, 0, 3, 5};
// The frame tool bar whose control 10 commits; it shows its caption beside its icon.
constexpr UINT kDoneToolBar = 336;
constexpr int kDoneControl = 10;

// Control 10 of the TAP bar commits: it shows the icon with the caption "Apply".
void NameDoneControl(CChildFrm *host) {
    // Each step passes null on, so a missing frame, another tool bar or an absent control ends at
    // the test of the id below.
    CXTPToolBar *bar = host && host->m_nToolbarId == kDoneToolBar ? host->GetToolBar() : nullptr;
    QAction *done = bar ? bar->GetControl(kDoneControl) : nullptr;
    const std::optional<UINT> id = done ? cvgui::CommandIdOf(done) : std::nullopt;
    if (!id)
        return;
    if (bar->GetButtonStyle(*id) != xtpButtonIconAndCaption)
        bar->SetButtonStyle(*id, xtpButtonIconAndCaption);
    done->setText(
        QString::fromStdU16String(CvDb_GetCVAP(CV_MSG_LABEL, "A Reorganization of CVAP/Main ToolBar Text/Apply")));
}

} // namespace

CTabView::CTabView() : CHelpFormView(105, "CTabView", &CCorvaneDoc::m_pTabView) {}

// The buttons go before the row that parents them (members are destroyed in reverse order); the row lets
// go of the image list, which goes before it too.
CTabView::~CTabView() {
    // Members are still alive while this body runs, so the row can be told to drop its pointer
    // before the image list is freed.
    if (m_tabs.GetSafeHwnd())
        m_tabs.SetImageList(nullptr);
}

BOOL CTabView::DestroyWindow() {
    // Only the windows go here. The button objects stay in the pool, and m_nButtonCount keeps its
    // value until the view itself is destroyed.
    for (int i = 0; i < m_nButtonCount; ++i)
        if (m_apButtons[static_cast<std::size_t>(i)]->GetSafeHwnd())
            m_apButtons[static_cast<std::size_t>(i)]->DestroyWindow();
    return CHelpFormView::DestroyWindow();
}

void CTabView::OnInitialUpdate() {
    if (m_bInitialized)
        return;
    // The flag is set before the base class runs, so a nested call returns at once and the set-up
    // is done a single time.
    m_bInitialized = TRUE;
    CHelpFormView::OnInitialUpdate();
    // The three results are dropped here. CreateTagButton calls the same functions again to give
    // each button its message numbers.
    ButtonPressMessage();
    ButtonRightClickMessage();
    ButtonDoubleClickMessage();
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    m_tabs.m_pDoc = doc;
    // -1 stands for no growing button or tab; ResetTypedText hides a growing button only from
    // index 1 on.
    m_nGrowButton = m_nGrowTab = -1;

    LookUpQualityNodes();
    ApplyButtonFont();

    if (auto *frame = dynamic_cast<CMainFrame *>(doc->m_pMainFrame)) {
        frame->UpdateTapPaneTitle();
        // The search climbs the parent chain to the nearest child frame. If there is none, host
        // ends as null, which NameDoneControl accepts.
        CWnd *host = GetParent();
        while (host && !dynamic_cast<CChildFrm *>(host))
            host = host->GetParent();
        NameDoneControl(dynamic_cast<CChildFrm *>(host));
    }
    m_emptyMessage.ShowWindow(SW_HIDE);

    // The view owns the list and the row gets a plain pointer to it, which is why the destructor
    // detaches it. Images are added in order, so the index in the list equals the number given to
    // TabImage.
    m_pTabImages = std::make_unique<CImageList>();
    m_pTabImages->Create(16, 16);
    for (int i = 0; i < cvres::kTabImageCount; ++i)
        m_pTabImages->Add(cvres::TabImage(i));
    m_tabs.SetImageList(m_pTabImages.get());

    for (const int effect : kPreloadedEffects)
        doc->PlaySoundEffect(effect, 1);
    SetMultiRowTabs(doc->m_bMultiLineTabs);
    m_tabs.FocusCurrentTab();
}

void CTabView::LookUpQualityNodes() {
    // If the vocabulary has no root, both nodes become null, and SetSignificanceAndQuality tries
    // the look-up again at its next call.
    const std::uint32_t root = CvDbs_GetRoot(kQualityUri);
    m_pSignificanceNode = root ? CvDbu_GetTS(CvDbE_LookUpKeyword("Significance", root, 0, 0, 1)) : nullptr;
    m_pQualityNode = root ? CvDbu_GetTS(CvDbE_LookUpKeyword("Quality", root, 0, 0, 1)) : nullptr;
}

// Each value is first written to its parameter item in the file tree. Then, if a path is given and
// both nodes are known, the values also go into the lists of taps.
void CTabView::SetSignificanceAndQuality(HTREEITEM fileItem, double significance, double quality, const LPARAM *path) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    if (!m_pSignificanceNode && !m_pQualityNode)
        LookUpQualityNodes();
    const auto valueText = [](double value) {
        char text[64];
        // One decimal in a field at least four wide: 7.5 becomes " 7.5" with a leading space, and
        // 10 becomes "10.0".
        std::snprintf(text, sizeof text, "%4.1lf", value);
        return cvplat::Utf8ToUtf16(text);
    };
    const std::u16string significanceText = valueText(significance), qualityText = valueText(quality);
    CTreeCtrl *fileTree = doc->GetFocusFileTree();
    const int selected = doc->m_pThumbsList ? doc->m_pThumbsList->GetSelectedCount() : 1;
    const std::string language = doc->GetInterfaceLanguage();
    // The pairs copy the node pointers, so the look-up above must be done first. They point at the
    // two strings, which therefore have to outlive the loop.
    const std::pair<perTreenode *, const std::u16string *> values[] = {{m_pSignificanceNode, &significanceText},
                                                                       {m_pQualityNode, &qualityText}};
    for (const auto &[node, text] : values) {
        if (!node || !doc->m_pMetadataTreeView)
            continue;
        // The two values qualify the tapped tag: their parameter items hold them below the tag's item, where a
        // pinned path puts them again. The tag's own item is the search item, never the value parent: its
        // label and children are the tag's, not a value's.
        HTREEITEM item = fileTree && fileItem
                             ? CvDb_RecursiveFindTS(fileTree, fileItem, reinterpret_cast<uintptr_t>(node))
                             : nullptr;
        // If the value has no item below the tag yet, its path is built and noted in the tree,
        // which yields the item to write to. A value whose item still can't be had is skipped.
        // Without a tree or a file item this block is passed over, and ModifyParameterValue
        // receives a null item.
        if (!item && fileTree && fileItem) {
            std::vector<perTreenode *> nodes;
            for (const LPARAM entry : cvtap::MakeNodePath(fileTree, fileItem, node))
                nodes.push_back(reinterpret_cast<perTreenode *>(entry));
            item = CvDb_NoteWhackedPath(nodes.data(), static_cast<std::int32_t>(nodes.size()), nullptr, fileTree, 0,
                                        nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, 0, selected,
                                        language.c_str(), fileTree->GetRootItem(), -1, nullptr, 1);
            if (!item)
                continue;
        }
        doc->m_pMetadataTreeView->ModifyParameterValue(node, fileItem, item, 0, text->c_str(), nullptr, nullptr, 0, 0);
    }
    // The lists are updated only when both nodes exist, although the loop above can write one
    // value without the other.
    if (!path || !m_pSignificanceNode || !m_pQualityNode)
        return;
    // The hover state picks the first list: the pinned paths when its keep-selected bit is set,
    // otherwise the recent taps. The file's own taps are updated in both cases, with flags 0.
    const bool keepSelected = doc->m_nHoverState & cvhover::kKeepSelected;
    CV_KWLIST_STRUCT_T *first = keepSelected ? &doc->m_pinnedPaths : &doc->m_recentTaps;
    const int firstFlags = keepSelected ? 0x22 : 8;
    for (const auto &[list, flags] : {std::pair{first, firstFlags}, std::pair{&doc->m_fileTaps, 0}}) {
        UpdatePinnedPaths(list, path, flags, m_pQualityNode, qualityText.c_str());
        UpdatePinnedPaths(list, path, flags, m_pSignificanceNode, significanceText.c_str());
    }
}

void CTabView::OnClose() {
    // The picture view is told before Default() runs, since the default handling of a close
    // message destroys the window.
    if (CCorvaneDoc *doc = GetCorvaneDoc(); doc && doc->m_pPictureView)
        doc->m_pPictureView->m_bDeferredDisplay = 1;
    Default();
}

void CTabView::OnSetFocus(CWnd *pOldWnd) {
    // A hidden pane ignores the focus, so neither the base class nor the tab row reacts to it.
    if (!IsWindowVisible())
        return;
    CHelpFormView::OnSetFocus(pOldWnd);
    m_tabs.FocusCurrentTab();
}

// --- Fonts and looks ------------------------------------------------------------------------------------------

void CTabView::ApplyButtonFont() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    const QFont font = PaneFont(*doc);
    m_buttonFont = font;
    m_boldButtonFont = font;
    m_boldButtonFont.setWeight(QFont::Bold);

    // The measures come from the bold font, which pressed buttons switch to, and not from the
    // plain one. For the overhang, a right bearing of -2 gives 2, while 0 or a positive bearing
    // gives 1.
    const QFontMetrics metrics(m_boldButtonFont);
    doc->m_nTagFontHeight = metrics.height();
    doc->m_nTagFontAveCharWidth = metrics.averageCharWidth();
    // The overhang of italics is what the captions leave free at their ends; at least 1.
    doc->m_nTagFontOverhang = std::max(1, metrics.rightBearing(u'W') < 0 ? -metrics.rightBearing(u'W') : 0);

    if (QWidget *row = m_tabs.GetWidget())
        row->setFont(m_buttonFont);
    // This loop reaches only buttons that already exist. CreateTagButton gives later ones the same
    // fonts from the two members set above.
    for (int i = 0; i < m_nButtonCount; ++i) {
        CTagButton &button = *m_apButtons[static_cast<std::size_t>(i)];
        if (QWidget *w = button.GetWidget())
            w->setFont(m_buttonFont);
        // The button keeps a pointer to the view's member and not a copy, so that member must stay
        // in place as long as the button may draw.
        button.m_pPressedFont = &m_boldButtonFont;
        button.m_bPressedFontSwitch = TRUE;
        button.Invalidate(TRUE);
    }
}

void CTabView::SetMultiRowTabs(BOOL bOn) {
    // ModifyStyle takes the bits to remove and then the bits to add, so turning the option on
    // removes nothing and adds TCS_MULTILINE.
    if (m_tabs.GetSafeHwnd())
        m_tabs.ModifyStyle(bOn ? 0 : TCS_MULTILINE, bOn ? TCS_MULTILINE : 0);
}

void CTabView::SetButtonFlatStyle(int nStyle) {
    const BOOL flat = nStyle == 1;
    // The button area is null until CreateButtonArea has made it; in that case only the buttons
    // are handled.
    if (CScrollWnd *area = m_tabs.m_pButtonArea) {
        area->m_bFaceBackground = flat;
        area->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
    for (int i = 0; i < m_nButtonCount; ++i) {
        CTagButton &button = *m_apButtons[static_cast<std::size_t>(i)];
        button.m_bToolbarLook = flat;
        button.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
}

// Digits count from the right, starting at 0. With a setting of 4321 and i = 2, the loop cuts it
// to 432 and then 43, and the remainder is 3. An index outside 0 to 3, or no document, also gives
// 0, which callers can't tell from a digit 0.
int CTabView::GetNavigationButtonDigit(int i) const {
    const CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || i < 0 || i > 3)
        return 0;
    int value = doc->m_nAutoNavigationButtons;
    for (int k = 0; k < i; ++k)
        value /= 10;
    return value % 10;
}

// --- The pool -------------------------------------------------------------------------------------------------

int CTabView::CreateTagButton(int n) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    // The area has to be created before its pointer is read, because it becomes the parent of the
    // new buttons.
    m_tabs.CreateButtonArea();
    CScrollWnd *area = m_tabs.m_pButtonArea;
    // The pool never passes its size: a tab shows its first kPoolSize buttons.
    n = std::min(n, kPoolSize - m_nButtonCount);
    // A full pool brings n down to 0 above, so the call ends here without creating anything.
    if (!doc || !area || n <= 0)
        return 0;
    cvres::RegisterTapIcons();
    const BOOL flat = (doc->m_nButtonStyle & 1) != 0;
    if (flat)
        area->m_bFaceBackground = TRUE;
    // m_nButtonCount stays unchanged during the loop, so the bound is stable. The number i serves
    // as pool slot, as the button's own index and as offset from kFirstButtonId, and the three
    // must agree.
    for (int i = m_nButtonCount; i < m_nButtonCount + n; ++i) {
        auto button = std::make_unique<CTagButton>();
        button->m_pDocument = doc;
        button->m_nIndex = i;
        button->m_bIsToggle = TRUE;
        button->m_bDragEnabled = TRUE;
        button->m_bToolbarLook = flat;
        const RECT rect{10, 62, 10 + doc->m_nEffectiveButtonWidth, 62 + doc->m_nButtonHeight};
        // Without WS_VISIBLE the button starts hidden.
        if (!button->Create(u"tag button", WS_CHILD | BS_PUSHBUTTON, rect, area,
                            kFirstButtonId + static_cast<UINT>(i))) {
            // Creation stops at the first failure and n becomes the number already made. With 10
            // buttons in the pool and 5 asked for, a failure at i = 12 gives n = 2. The failed
            // object is freed as its unique_ptr leaves scope, and its slot is not filled.
            n = i - m_nButtonCount;
            break;
        }
        button->SetIconResource(cvres::kTapIconApplied);
        button->SetToggleState(FALSE);
        if (QWidget *w = button->GetWidget())
            w->setFont(m_buttonFont);
        button->m_pPressedFont = &m_boldButtonFont;
        button->m_bPressedFontSwitch = TRUE;
        button->m_nPressMsg = ButtonPressMessage();
        button->m_nRightClickMsg = ButtonRightClickMessage();
        button->m_nDoubleClickMsg = ButtonDoubleClickMessage();
        button->m_pPane = this;
        button->m_nodeData = 0;
        button->m_nKind = 0;
        // The pool takes ownership last, once the button is fully set up.
        m_apButtons[static_cast<std::size_t>(i)] = std::move(button);
    }
    // Until the count is raised, GetButton returns null for the new slots.
    m_nButtonCount += n;
    return n;
}

// Any slot outside the filled part gives null, so callers may ask for button 0 even while the pool
// is empty. The pool keeps ownership of what is returned.
CTagButton *CTabView::GetButton(int slot) const {
    return slot >= 0 && slot < m_nButtonCount ? m_apButtons[static_cast<std::size_t>(slot)].get() : nullptr;
}

// Hides every button in use at once and drops the typed text. The objects stay in the pool for the
// next tab.
void CTabView::HideAllButtons() {
    m_strTyped.clear();
    for (int i = 0; i < m_nButtonCount; ++i)
        if (m_apButtons[static_cast<std::size_t>(i)]->m_bInUse)
            m_apButtons[static_cast<std::size_t>(i)]->HideAndRelease();
    if (m_tabs.GetSafeHwnd())
        m_tabs.Invalidate(TRUE);
}

// Only the marks are cleared, and the windows stay visible. Buttons taken into use again before
// HideReleasedButtons runs therefore never vanish from the screen in between.
void CTabView::ReleaseAllButtons() {
    m_strTyped.clear();
    for (int i = 0; i < m_nButtonCount; ++i)
        m_apButtons[static_cast<std::size_t>(i)]->m_bInUse = FALSE;
}

// The second half of ReleaseAllButtons: it hides what was not taken into use again, so it must run
// after the tab has been filled. Called straight after the release, it would hide every visible
// button.
void CTabView::HideReleasedButtons() {
    for (int i = 0; i < m_nButtonCount; ++i) {
        CTagButton &button = *m_apButtons[static_cast<std::size_t>(i)];
        if (!button.m_bInUse && button.IsWindowVisible())
            button.ShowWindow(SW_HIDE);
    }
}

int CTabView::ClearButtonStates() {
    return ClearPushedButtons(m_apButtons, m_nButtonCount);
}

// Drops the typed text in the view and the caption in the document, then hides the button that was
// growing with it. Index 0 and the initial -1 hide nothing, and m_nGrowButton itself is left as it
// is.
void CTabView::ResetTypedText() {
    m_strTyped.clear();
    if (CCorvaneDoc *doc = GetCorvaneDoc())
        doc->m_strNewButtonCaption.clear();
    m_bGrowingButton = FALSE;
    if (m_nGrowButton >= 1)
        if (CTagButton *button = GetButton(m_nGrowButton))
            button->HideAndRelease();
}

// The message and the tab row take turns: showing one hides the other. When bShow is false the
// text is ignored.
void CTabView::ShowEmptyMessage(std::u16string text, BOOL bShow) {
    if (!bShow) {
        m_emptyMessage.ShowWindow(SW_HIDE);
        m_tabs.ShowWindow(SW_SHOW);
        return;
    }
    m_tabs.ShowWindow(SW_HIDE);
    m_emptyMessage.SetWindowText(text.c_str());
    m_emptyMessage.ShowWindow(SW_SHOW);
    RECT client{};
    GetClientRect(&client);
    // A pane that has no size yet gets its text and is shown, but placing, font and redraw wait
    // for a later call with a real client area.
    if (client.right > 0 && client.bottom > 0) {
        m_emptyMessage.MoveWindow(0, 0, client.right, client.bottom, FALSE);
        if (QWidget *w = m_emptyMessage.GetWidget()) {
            QFont font(QStringLiteral("Trebuchet MS"));
            font.setPointSize(12);
            w->setFont(font);
        }
        m_emptyMessage.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }
}
