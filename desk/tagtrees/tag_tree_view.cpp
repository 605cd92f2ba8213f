// The All Tags pane: its message map, its tree's window over the pane, the mouse (drags under way go to
// the document) and the focus.
#include "tagtrees/tag_tree_view.h"

#include "cvstore/messages.h"
#include "document/corvanedoc.h"
#include "res/tag_tree_commands.h"
#include "shell/child_frm.h"
#include "tagtrees/tag_tree_pane.h"

using namespace cvalltags;

// Wires the pane's window messages, tree notices and commands to their handlers, and holds the
// window side of the view. Creation makes the base form first, then the tree inside it, and last a
// notify handler that sends the tree model's notices back through this map as WM_NOTIFY under
// IDC_TAG_TREE. Both sources therefore reach the same handlers. During a drag, each mouse move
// writes this tree into the document's drop fields before the document is asked to track the drag,
// and the button release reads those fields. The destructor takes the handler off again, because
// it refers to the view.
BEGIN_MESSAGE_MAP(CTagTreeView, CHelpFormView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_ERASEBKGND()
ON_WM_SETFOCUS()
ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
ON_NOTIFY(TVN_ITEMEXPANDINGW, CTagTreeView::IDC_TAG_TREE, OnItemExpanding)
ON_NOTIFY(NM_KILLFOCUS, CTagTreeView::IDC_TAG_TREE, OnKillFocus)
ON_NOTIFY(TVN_ITEMEXPANDEDW, CTagTreeView::IDC_TAG_TREE, OnItemExpanded)
ON_NOTIFY(TVN_SELCHANGEDW, CTagTreeView::IDC_TAG_TREE, OnSelChanged)
ON_NOTIFY(TVN_SELCHANGINGW, CTagTreeView::IDC_TAG_TREE, OnSelChanging)
ON_NOTIFY(NM_CLICK, CTagTreeView::IDC_TAG_TREE, OnClick)
ON_NOTIFY(NM_RCLICK, CTagTreeView::IDC_TAG_TREE, OnRClick)
ON_NOTIFY(TVN_BEGINLABELEDITW, CTagTreeView::IDC_TAG_TREE, OnBeginLabelEdit)
ON_NOTIFY(TVN_ENDLABELEDITW, CTagTreeView::IDC_TAG_TREE, OnEndLabelEdit)
ON_NOTIFY(TVN_BEGINDRAGW, CTagTreeView::IDC_TAG_TREE, OnBeginDrag)
// Node clipboard, creation and editing.
ON_COMMAND(ID_CUT_NODES, OnCutNodes)
ON_COMMAND(ID_COPY_NODES, OnCopyNodes)
ON_COMMAND(ID_BEEP, OnBeep)
ON_COMMAND(ID_CREATE_TAB, OnCreateTab)
ON_COMMAND(ID_CREATE_BUTTON, OnCreateButton)
ON_COMMAND(ID_DELETE_NODES, OnDeleteNode)
ON_COMMAND(ID_BREAK_EQUIVALENCES, OnBreakEquivalences)
ON_COMMAND(ID_CREATE_EQUIVALENCES, OnCreateEquivalences)
ON_COMMAND(ID_CONVERT_TO_BUTTON, OnConvertToButton)
ON_COMMAND(ID_CONVERT_TO_TAB, OnConvertToTab)
ON_COMMAND(ID_CONVERT_TO_BUTTONTAB, OnConvertToButtonTab)
ON_COMMAND(ID_CONVERT_TO_PARAMETER, OnConvertToParameterTag)
ON_COMMAND(ID_STRIP_DEEP_KEYWORDS, OnStripDeepKeywords)
ON_COMMAND(ID_SHOW_HIDDEN_NODES, OnShowHiddenNodes)
ON_COMMAND(ID_CONVERT_TO_POINTER, OnConvertToPointer)
ON_COMMAND(ID_SORT_CHILDREN, OnSortChildren)
ON_COMMAND(ID_REDRAW_TREE, OnRedrawTree)
ON_COMMAND(ID_ADD_NODES_NON_RECURSIVE, OnAddNodesNonRecursive)
ON_COMMAND(ID_HIDE_NODES, OnHideNodes)
ON_COMMAND(ID_CREATE_POOL, OnNewPool)
ON_COMMAND(ID_CREATE_BUTTONTAB, OnCreateButtonTab)
ON_COMMAND(ID_UNHIDE_NON_ALIASED, OnUnhideNonAliased)
ON_COMMAND(ID_COLLAPSE_SUBTREE, OnCollapseSubtree)
ON_COMMAND(ID_EXPAND_SUBTREE, OnExpandSubtree)
ON_COMMAND(ID_SHOW_PROPERTIES, OnShowProperties)
ON_COMMAND(ID_COPY_TO_PERSONAL, OnCopyToPersonalVocabulary)
ON_COMMAND(ID_SAVE_TAG_VOCABULARY, OnEmptyCommand)
ON_COMMAND(ID_DISPERSE_BUTTONS, OnDisperseButtons)
ON_COMMAND(ID_GATHER_BUTTONS, OnGatherButtons)
ON_COMMAND(ID_NEW_POOL, OnCreatePool)
// Find and paste options.
ON_COMMAND(ID_SEARCH_KEYWORD, OnSearchKeyword)
ON_COMMAND_RANGE(ID_PASTE_INTO_TAB_FIRST, ID_PASTE_INTO_TAB_LAST, OnPasteIntoTab)
ON_COMMAND(ID_ASSIGN_QUALIFIER, OnAssignQualifier)
ON_COMMAND(ID_CREATE_MODULE, OnCreateModule)
// Display modes.
ON_COMMAND(ID_SHOW_ALL, OnEmptyCommand)
ON_UPDATE_COMMAND_UI(ID_SHOW_ALL, OnUpdateGrayed)
ON_COMMAND(ID_AUTO_ADVANCE, OnToggleAutoAdvance)
ON_COMMAND(ID_ACTIVE_ICONS, OnActiveIcons)
ON_COMMAND(ID_MODERATION_ICONS, OnModerationIcons)
ON_COMMAND(ID_OWNERSHIP_ICONS, OnOwnershipIcons)
ON_COMMAND(ID_DEFAULT_ICONS, OnActiveIcons)
ON_COMMAND(ID_CREATE_VOCABULARY, OnCreateVocabulary)
ON_COMMAND(ID_IMPORT_VOCABULARY, OnImportVocabulary)
ON_COMMAND(ID_SAVE_VOCABULARY, OnSaveVocabulary)
ON_COMMAND(ID_PUBLISH_VOCABULARY, OnPublishVocabulary)
ON_COMMAND(ID_UPDATE_VOCABULARIES, OnUpdateVocabularies)
ON_COMMAND(ID_FIND_TAG, OnFindTag)
ON_COMMAND(ID_FIND_NEXT_TAG, OnFindNextTag)
ON_COMMAND(ID_SHOW_NODE_DATA_TYPE, OnShowNodeDataType)
ON_COMMAND(ID_SHOW_NODE_COMPARTMENT, OnShowNodeCompartment)
ON_COMMAND(ID_SHOW_GUIDANCE_COMPLETION, OnShowGuidanceCompletion)
ON_COMMAND(ID_SHOW_NODE_OWNERSHIP, OnShowNodeOwnership)
ON_COMMAND(ID_INDICATE_CHART_NODES, OnIndicateSharedNodes)
ON_UPDATE_COMMAND_UI(ID_SHOW_RESTRICTED, OnUpdateGrayed)
ON_COMMAND(ID_OBLITERATE_REJECTED, OnEmptyCommand)
ON_UPDATE_COMMAND_UI(ID_ACCEPT_TAG, OnUpdateEnabled)
ON_UPDATE_COMMAND_UI(ID_REQUEST_VOCABULARY, OnUpdateEnabled)
ON_UPDATE_COMMAND_UI(ID_GET_LANGUAGE_PACK, OnUpdateEnabled)
ON_UPDATE_COMMAND_UI(ID_NEXT_UNACCEPTED, OnUpdateEnabled)
ON_UPDATE_COMMAND_UI(ID_PREVIOUS_UNACCEPTED, OnUpdateEnabled)
ON_UPDATE_COMMAND_UI(ID_REJECT_TAG, OnUpdateEnabled)
ON_UPDATE_COMMAND_UI(ID_UNREJECT_TAG, OnUpdateUnrejectTag)
ON_UPDATE_COMMAND_UI(ID_OBLITERATE_REJECTED, OnUpdateGrayed)
ON_UPDATE_COMMAND_UI(ID_FIND_FILES_WITH_ALL, OnUpdateEnabled)
ON_UPDATE_COMMAND_UI(ID_FIND_FILES_WITH_ANY, OnUpdateEnabled)
ON_COMMAND(ID_AUTO_ADVANCE_UNACCEPTED, OnToggleAutoAdvance)
// Moderation.
ON_COMMAND(ID_COMBINE_HELP_STRINGS, OnEmptyCommand)
ON_UPDATE_COMMAND_UI(ID_COMBINE_HELP_STRINGS, OnUpdateGrayed)
ON_COMMAND(ID_RECOMMEND_MODULE, OnEmptyCommand)
ON_UPDATE_COMMAND_UI(ID_RECOMMEND_MODULE, OnUpdateGrayed)
ON_COMMAND_RANGE(ID_ANNOTATE_MODULES, ID_ANNOTATE_ATTRACTORS, OnAnnotation)
ON_COMMAND(ID_REPAIR_FRIENDLY_NAMES, OnEmptyCommand)
ON_UPDATE_COMMAND_UI(ID_REPAIR_FRIENDLY_NAMES, OnUpdateGrayed)
ON_COMMAND_RANGE(ID_BEST_MODULE, ID_MARK_UNEDITED, OnNotImplemented)
ON_COMMAND_RANGE(ID_BOLD_ATTRACTOR_PARENTS, ID_BOLD_TRANSLATIONS, OnAnnotation)
// The check marks of the display modes.
ON_UPDATE_COMMAND_UI(ID_AUTO_ADVANCE, OnUpdateAutoAdvance)
ON_UPDATE_COMMAND_UI(ID_AUTO_ADVANCE_UNACCEPTED, OnUpdateAutoAdvance)
ON_UPDATE_COMMAND_UI(ID_ACTIVE_ICONS, OnUpdateActiveIcons)
ON_UPDATE_COMMAND_UI(ID_DEFAULT_ICONS, OnUpdateActiveIcons)
ON_UPDATE_COMMAND_UI(ID_MODERATION_ICONS, OnUpdateModerationIcons)
ON_UPDATE_COMMAND_UI(ID_OWNERSHIP_ICONS, OnUpdateOwnershipIcons)
ON_UPDATE_COMMAND_UI(ID_SHOW_NODE_OWNERSHIP, OnUpdateOwnershipIcons)
ON_UPDATE_COMMAND_UI(ID_SHOW_GUIDANCE_COMPLETION, OnUpdateGuidanceCompletion)
ON_UPDATE_COMMAND_UI(ID_SHOW_NODE_DATA_TYPE, OnUpdateNodeDataType)
ON_UPDATE_COMMAND_UI(ID_SHOW_NODE_COMPARTMENT, OnUpdateNodeCompartment)
// Accepting, rejecting and the unaccepted tags.
ON_COMMAND(ID_ACCEPT_DISCOVERED, OnAcceptDiscovered)
ON_COMMAND(ID_REJECT_DISCOVERED, OnRejectHide)
ON_COMMAND(ID_ACCEPT_TAG, OnAcceptTag)
ON_COMMAND(ID_REQUEST_VOCABULARY, OnRequestVocabulary)
ON_COMMAND(ID_NEXT_UNACCEPTED, OnNextUnaccepted)
ON_COMMAND(ID_PREVIOUS_UNACCEPTED, OnPreviousUnaccepted)
ON_COMMAND(ID_REJECT_TAG, OnRejectNewTag)
ON_COMMAND(ID_UNREJECT_TAG, OnUnrejectTag)
ON_COMMAND(ID_MAKE_QUALIFIER, OnMakeQualifier)
ON_COMMAND(ID_APPLY_GUIDANCE_STRUCTURE, OnApplyGuidanceStructure)
ON_COMMAND(ID_SHOW_EDITS, OnShowEdits)
ON_COMMAND(ID_SHOW_ADDITIONS, OnShowAdditions)
// Whole vocabularies, the clipboard's XML and the file searches.
ON_COMMAND(ID_GET_FULL_VOCABULARY, OnGetFullVocabulary)
ON_COMMAND(ID_GET_PARTIAL_VOCABULARY, OnGetPartialVocabulary)
ON_COMMAND(ID_GET_LANGUAGE_PACK, OnGetLanguagePack)
ON_COMMAND(ID_COPY_SUBTREE_XML, OnCopySubtreeXml)
ON_COMMAND(ID_PASTE_XML_INTO_NODE, OnPasteXmlIntoNode)
ON_COMMAND(ID_TOGGLE_READ_ONLY, OnToggleReadOnly)
ON_COMMAND(ID_PURGE_MODERATION_LANGUAGE, OnPurgeModerationLanguage)
ON_COMMAND(ID_FIND_FILES_WITH_ALL, OnFindFilesWithAll)
ON_COMMAND(ID_FIND_FILES_WITH_ANY, OnFindFilesWithAny)
ON_COMMAND(ID_SHOW_FILES_WITH_TAG, OnShowFilesWithTag)
ON_COMMAND(ID_SHOW_IN_CHART, OnShowInMetadataChart)
ON_COMMAND(ID_SHOW_MODULES, OnShowModulePictures)
ON_COMMAND_RANGE(ID_SHOW_TRANSLATIONS, ID_SHOW_TRANSLATIONS, OnShowTranslationPictures)
ON_COMMAND_RANGE(ID_SEARCH_TRANSLATIONS, ID_SEARCH_TRANSLATIONS, OnShowTranslationPictures)
END_MESSAGE_MAP()

CTagTreeView::CTagTreeView()
    : CHelpFormView(kFormId, "CTagTreeView", &CCorvaneDoc::m_pTagTreeView, kCommandsPendingView) {
    // The tree carries its kind from construction on, before any window exists. The same constant
    // marks this tree as drop target in OnMouseMove and is passed to the store when the pane draws
    // or clears items.
    m_tree.m_treeKind = CV_TREE_ALL_TAGS;
}

CTagTreeView::~CTagTreeView() {
    // The handler set in OnCreate captures this view. It is taken off here, while m_tree is still
    // alive, since members are destroyed only after this body; otherwise a notice raised during
    // the tree's own teardown could call into a view that is half gone.
    m_tree.SetNotifyHandler(nullptr);
}

// Follows the WM_CREATE convention: -1 makes the window's creation fail, 0 lets it go on. The
// steps build on each other: the base form must exist before it can be parent to the tree, and the
// tree's window must exist before its handle is given to the notify handler below.
int CTagTreeView::OnCreate(void *lpCreateStruct) {
    if (CHelpFormView::OnCreate(lpCreateStruct) == -1)
        return -1;
    // Runs after the base succeeded, so that the pane has a window to hold the tree. m_pImageList
    // is handed over by reference and stays a member of the view, so the node images live as long
    // as the pane.
    if (!CreatePaneTree(*this, m_tree, m_pImageList, IDC_TAG_TREE))
        return -1;
    // The model's own notices (selection, expansion, label edits) reach the message map as the window's do.
    m_tree.SetNotifyHandler(
        [this](NMHDR *hdr) -> LRESULT {
            // SendMessage returns only after the handler has run, so the header may be a local of
            // the sender and the handler's result goes back to the tree. A notice that comes while
            // the pane has no window is answered with 0, which for the TVN_...ING notices means
            // that the action may proceed.
            return GetSafeHwnd() ? SendMessage(WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr)) : 0;
        },
        m_tree.GetWnd()->GetSafeHwnd(), IDC_TAG_TREE);
    return 0;
}

// The message can arrive more than once; OnInitialUpdate does its work the first time and ignores
// later calls, so no guard is needed here.
LRESULT CTagTreeView::OnInitialUpdateMessage(WPARAM, LPARAM) {
    OnInitialUpdate();
    return 0;
}

void CTagTreeView::OnSize(UINT nType, int cx, int cy) {
    CHelpFormView::OnSize(nType, cx, cy);
    // The tree is fitted to the new client size after the base has handled the message, so that
    // the base's own layout does not have the last word on the tree's place.
    SizePaneTree(m_tree, cx, cy);
    Invalidate(TRUE);
}

// Outside a drag this only tells the document which pane the mouse is over. While m_bDragging is
// set, it also makes this tree the drop target and lets the document follow the mouse.
void CTagTreeView::OnMouseMove(UINT nFlags, POINT point) {
    if (CCorvaneDoc *doc = GetCorvaneDoc()) {
        doc->SetPaneUnderMouse(kPaneId);
        if (doc->m_bDragging) {
            // The drop fields are filled before OnTreeDragOver runs and are still there when the
            // button comes up. OnBeginDrag sets pDropTree to null, and OnLButtonUp drops nothing
            // while it is null, so a drag needs at least one move over a tree before it can place
            // anything.
            doc->m_Drop.nDropKind = CV_TREE_ALL_TAGS;
            doc->m_Drop.pDropTree = &m_tree;
            doc->m_nDragKind = CV_TREE_ALL_TAGS;
            // With the mouse captured, moves and the button's release keep coming to this window
            // even when the pointer leaves it. Without it a release outside the pane would never
            // reach OnLButtonUp and the drag would stay open.
            SetCapture();
            doc->OnTreeDragOver(nFlags, point.x, point.y, CV_TREE_ALL_TAGS);
        }
    }
    // The move goes on to the window's default handling in every case, with or without a document
    // or a drag.
    Default();
}

void CTagTreeView::OnSetFocus(CWnd *pOldWnd) {
    // The pane hands the keyboard focus to the tree, so that arrow keys and label editing work as
    // soon as the pane is activated. The handle is tested as well as the pointer, since the tree
    // object can exist without a window.
    if (CTagTreeWnd *wnd = m_tree.GetWnd(); wnd && wnd->GetSafeHwnd())
        wnd->SetFocus();
    // The base asks for the pane's balloon tip and makes the pane the frame's active view.
    CHelpFormView::OnSetFocus(pOldWnd);
}
