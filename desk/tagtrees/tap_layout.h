// The layout of the TAP pane's tabs and buttons from the TagSet tree: which nodes become tabs, the summary
// tab, which tab is selected and which opened tabs come back; the walk that collects a tab's button nodes,
// and the set-up of pooled TAP buttons.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvplatform/tree_ctrl.h"
#include "shell/cv_utils.h"
#include "tagging/tabview.h"
#include "tagtrees/tap_tabs.h"

#include <string>

// Clears and rebuilds every tab. item: a TagSet item whose tab is to be selected, or null; tabIndex the tab
// to select (-1 none, -2 the last); stateMode > 0 brings back the opened tabs that still exist, 0 drops
// the state list, < 0 leaves it; buildButtons selects the chosen tab and fills its buttons; keepIndex keeps
// a requested tab even when it has a metadata item; savedStates is the caller's state list or null.
// Returns 0.
int DrawTapInterface(HTREEITEM item, int treeCode, int tabIndex, CCorvaneDoc *doc, int stateMode, int buildButtons,
                     int keepIndexOverMetadata, CV_KWLIST_STRUCT_T *savedStates = nullptr);

// Node types that count as TAP nodes: tab, button, buttontab, the bypassed kinds and 88.
inline bool IsTapNodeType(int type) {
    return type == 1 || type == 3 || type == 2 || type == 14 || type == 4 || type == 5 || type == 88;
}

// The TAP layout keeps its per-tab button arrays in the document's tab name table: array 0 holds each
// slot's array of kTapMaxButtons node records (entry 0 reserved), array 1 its collected count; the
// table's count is the number of slots built since the last layout. Its level texts are the caption
// buffers of navigation and parameter buttons.
inline constexpr int kTapMaxButtons = 200;
inline constexpr int kTapCaptionChars = 140;

// Collects the button nodes below item (the tree's root, for a new slot of the table, when null) into the
// slot's button array and outList, counting them in *count. 0 done, 1 the tab is full
// (200 buttons), -1 stopped (a negative tab index met a button).
int CollectButtonNodes(CTreeCtrl *tree, HTREEITEM item, CCorvaneDoc *doc, NameTable *table, int recursing, int tabIndex,
                       int *count, CV_KWLIST_STRUCT_T *pathList, int spare, perTreenode *parentNode,
                       HTREEITEM parentItem, CV_KWLIST_STRUCT_T *outList, int summaryMode);

// The caption buffer of the button index (kTapCaptionChars long), null outside the pool.
// Collects the summary tab's buttons anew from the focus file's metadata tree (nothing while the summary
// tab is off or in the work mode without one).
void CollectSummaryButtons(CCorvaneDoc *doc, CTreeCtrl *fileTree);
char16_t *TapCaptionBuffer(CCorvaneDoc *doc, int buttonIndex);
// Copies at most 139 characters and a terminator into a buffer of kTapCaptionChars; a cut never splits a
// surrogate pair.
void CopyTapCaption(char16_t *buffer, const char16_t *text);

// Gives the pooled button the tooltip, when one is given, in place of the one its node would make.
void SetTapButtonTooltip(CCorvaneDoc *doc, int buttonIndex, const char16_t *tooltip);
// A navigation button (no node) with the caption and, when given, its tooltip.
void MakeTapNavigationButton(CCorvaneDoc *doc, int tabIndex, int buttonIndex, const char16_t *caption,
                             const char16_t *tooltip, int kindCode);
// A parameter value button from the tree item's text; advances *buttonIndex.
void MakeTapParamButton(CCorvaneDoc *doc, int tabIndex, CTreeCtrl *tree, HTREEITEM item, int *buttonIndex,
                        int paramKind, HTREEITEM pathItem, perTreenode *pathNode);

// --- Typed captions and the focus file's path words (tap_words.cpp) ------------------------------------------
// Appends str (or, without one, the character ch) to the growing-item text, then shows it where it grows:
// on the tab being named (the TAP pane validates it again) or on the TAP pane's growing button. Escape
// without a string drops a tab that is being named instead.
void GrowNewButtonText(CCorvaneDoc *doc, std::u16string &text, char16_t ch, const char16_t *str);
// Empties the document's path-word list and fills it from the file's tree: the text of every folder-name
// segment below the statistics vocabulary's "pathsegment" and the file title below "filetitle".
void LookUpStatKeywords(CCorvaneDoc *doc, CTreeCtrl *metadataTree);
// Appends the item's text to the path-word list as UTF-8 with kind 265 and, with TagBagAutoShatter, each of
// its words with kind 286; a text shorter than 3 characters is passed over unless forced.
void AddItemTextToWordList(CTreeCtrl *tree, HTREEITEM item, CCorvaneDoc *doc, int force);
