// What the TAP view's source files share about nodes, kinds and paths.
#pragma once

#include "cvplatform/tree_ctrl.h"
#include "cvstore/node_record.h"

#include <cstdint>
#include <string>
#include <vector>

class CCorvaneDoc;

namespace cvtap {

// The state blocks of a metadata tree item's image.
enum ItemState : int { kBlack = 0, kGreen = 1, kBlue = 2, kYellow = 3, kRed = 4 };
// The item's state block, black without an item.
int ItemStateOf(CTreeCtrl *tree, HTREEITEM item);

// Declared type tab, buttontab, pointer or one of the pool kinds 78 and 79.
bool IsTabMaking(const perTreenode *node);
// The node record an item data word points to; null for values, markers and 0.
perTreenode *NodeOf(LPARAM data);
// The bit of the document's work mode in a node's gloss-over word; 0 outside 0..31.
std::uint32_t WorkModeBit(const CCorvaneDoc &doc);
// The TagSet tree of the document, null without its pane.
CTreeCtrl *TagSetTree(const CCorvaneDoc *doc);
// The node path of the item (with the leaf node) from the vocabulary root down.
std::vector<LPARAM> MakeNodePath(CTreeCtrl *tree, HTREEITEM item, perTreenode *leaf);

// The node's friendly name in the language (the store's fallbacks apply).
std::u16string FriendlyName(const perTreenode &node, const std::string &language);

// --- Growing buttons and tabs (tabview_typing.cpp, tabview_create.cpp) ---------------------------------------
// The attractor whose keyword receives the tabs made on the summary tab.
inline constexpr int kTapAttractor = 20;
// The pool kind of a tab-like node outside the tab row.
inline constexpr int kPoolKind = 78;
// Type-ahead shows the matching tags in the tag bag from this many typed characters on.
inline constexpr std::size_t kMatchingTagsFrom = 3;
inline constexpr unsigned kBeepFrequency = 1280, kBeepMilliseconds = 80;
// Status texts of refused characters and creations.
inline constexpr const char *kInvalidAtStart =
    "Messages/Panes/Statusbar/Strings/Error Notices/Invalid character for start of a button.";
inline constexpr const char *kInvalidInName =
    "Messages/Panes/Statusbar/Strings/Error Notices/Invalid character in a button name.";
inline constexpr const char *kCannotCreate = "Messages/Panes/Statusbar/Strings/Error Notices/Buttons cannot be "
                                             "created on this tab";
inline constexpr const char *kCannotCreateModules =
    "Messages/Panes/Statusbar/Strings/Error Notices/Buttons and modules cannot be created on this tab";
// The tone of a refused character; it never waits for the sound to end.
void PlayBeep();
// The system's default sound, without waiting for it.
void PlayDefaultBeep();
// The catalogue label of the key in the status bar.
void ShowStatus(CCorvaneDoc *doc, const char *key);
// "/" or the path delimiter that the export options choose: never part of a caption.
bool IsPathDelimiter(const CCorvaneDoc &doc, unsigned nChar);

// --- The rules the menus and their commands share (tabview_menus.cpp) -------------------------------------------
// The TAP kinds: tab, buttontab, button, the bypassed button, buttontab and tab, and 88.
bool IsTapKindType(int type);
// The bypassed kinds: tab 14, buttontab 5 and pointer 15.
bool IsBypassedKind(int type);
// The item, or an ancestor in the same tree, shows the icon of a tab-making kind (1, 2, 11, 78, 79).
bool IsUnderATab(CTreeCtrl *tree, HTREEITEM item);
// The node's nearest parent as the trees show it (module roots climbed over) when it is of a bypassed kind;
// null when it is not or there is none.
perTreenode *BypassedParent(const perTreenode *node);
// The node record carries the tap mark of a node made here that has gone into a file.
bool WasTappedIntoFile(const perTreenode &node);

} // namespace cvtap
