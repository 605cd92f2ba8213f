// The All Tags pane's commands on whole vocabularies: updating them from the forum, creating, importing,
// exporting and publishing them, language packs, vocabulary XML through the clipboard, the read-only
// toggle, purging the moderation language, the walk back to an unaccepted tag, and the media files and
// vocabulary pictures of the selected tags in the thumbstrip.
#include "tagtrees/tag_tree_view.h"

#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/clipboard.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/description_search.h"
#include "cvstore/images.h"
#include "cvstore/keyword_destruction.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/search_context.h"
#include "cvstore/string_languages.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "cvstore/uri_info.h"
#include "cvstore/vocabulary_writer.h"
#include "cvweb/cvweb.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "library/clipboard_text.h"
#include "metadata/meta_data_view.h"
#include "res/tag_tree_commands.h"
#include "tagtrees/active_tree_view_internal.h"
#include "tagtrees/tag_prop_main.h"
#include "tagtrees/tag_prop_view.h"
#include "tagtrees/tree_items.h"
#include "vocabweb/import_vocab_dialog.h"
#include "vocabweb/tag_prop_new_vocab.h"
#include "vocabweb/tag_prop_publish.h"
#include "vocabweb/tag_prop_update_dlg.h"
#include "vocabweb/web_vocabularies.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr UINT kFindPreviousUnaccepted = 0x92;
// The attractor whose folder the import dialog starts in.
constexpr int kImportAttractor = 5;
// Keyword operations and undo entries of this file.
enum : int { kCompleteEdited = 314, kRedrawEverything = 203, kFragmentEntry = 0xCB };
// Before a paste is undone, the target's items leave the trees: the undo frees the pasted nodes that they show.
constexpr int kRemoveTargetItems = 201;
// Handed to ChangeSelectedNodeFlags by the read-only toggle, so no flag outside this mask is named
// in the request.
constexpr std::uint32_t kReadOnlyMask = CV_NF_READONLY;
constexpr const char *kNotOwnedKey =
    "Messages/Panes/Statusbar/Strings/Error Notices/Not Owned/Not owned - operation not performed";

// What the fragment reader is told of the paste's origin: the machine, the forum account while a session
// runs, and the vocabulary the target belongs to.
struct FragmentRecord {
    // Each array counts its terminator, so a machine id of up to 40 characters fits. A longer one
    // leaves the field empty, because Copy takes a text whole or not at all.
    char machineId[41];
    char userName[65];
    char namespaceUri[218];
};
// The record goes to the fragment reader by address with no size beside it, so its layout has to
// stay fixed: 41 + 65 + 218 = 324 bytes. Arrays of char need no padding between them.
static_assert(sizeof(FragmentRecord) == 324);

// Widens a pointer to the 64-bit value that keyword changes carry. The step through uintptr_t
// keeps the conversion well defined where pointers are narrower than 64 bits.
template <class T> std::uint64_t Word(T *pointer) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// The list stores its entries as integers, and entry 0 is read here as a C string. With an empty
// list the result is null, which the callers pass on unchanged.
const char *FirstBase(const CCorvaneDoc &doc) {
    const CV_KWLIST_STRUCT_T &bases = doc.m_AdditionalUserNames;
    return bases.count > 0 && bases.keys ? reinterpret_cast<const char *>(bases.keys[0]) : nullptr;
}

// The live keywords below the keyword, parents before their children.
void KeywordsBelow(std::uint32_t keyword, std::vector<std::uint32_t> &out) {
    // A depth-first walk that appends to `out` without clearing it. A dead keyword is skipped
    // together with everything below it, since the recursion happens only for live ones.
    for (std::uint32_t c = CvDbu_LookupKeywordChilds(keyword); c != 0; c = CvDbu_LookupKeywordSibling(c)) {
        if (const perTreenode *n = CvDbu_GetTS(c); n && !(n->node_flags & CV_NF_DEAD)) {
            out.push_back(c);
            KeywordsBelow(c, out);
        }
        // A sibling link that points back to its own keyword counts as the end of the chain.
        // Without this test the loop would stay on that keyword forever.
        if (CvDbu_LookupKeywordSibling(c) == c)
            break;
    }
}

// Copies the text with its terminator, or nothing when it is null or does not fit. The destination
// then keeps what it held, so callers must hand in a zeroed buffer to get an empty string in that
// case.
void Copy(char *to, std::size_t size, const char *from) {
    if (from && std::strlen(from) < size)
        std::memcpy(to, from, std::strlen(from) + 1);
}

// The name a keyword shows, for the creation records of pasted nodes.
std::string NameOf(const CCorvaneDoc &doc, std::uint32_t keyword) {
    // The name in the interface language comes first, and the keyword name stands in when there is
    // none. The friendly name is an allocated buffer that this function has to free after
    // converting it.
    char16_t *name = CvDbE_GetFriendlyName(keyword, doc.m_Languages[LANG_UI].utf8, 0, "ttvx", nullptr, 0);
    std::string text = name ? cvplat::Utf16ToUtf8(name) : std::string(CvDbE_GetKeywordName(keyword));
    if (name) {
        void *p = name;
        CvMarkup_Free(&p);
    }
    return text;
}

// The namespace roots the catalogue holds.
std::set<std::uint32_t> NamespaceRoots() {
    // Namespace roots are the children of keyword 0. InsertXmlFragment takes this set before and
    // after reading a fragment, and the difference shows which namespaces the fragment added.
    std::set<std::uint32_t> roots;
    for (std::uint32_t c = CvDbu_LookupKeywordChilds(0); c != 0; c = CvDbu_LookupKeywordSibling(c)) {
        if (const perTreenode *n = CvDbu_GetTS(c); n && !(n->node_flags & CV_NF_DEAD))
            roots.insert(c);
        if (CvDbu_LookupKeywordSibling(c) == c)
            break;
    }
    return roots;
}

// Takes a namespace that a fragment claimed out of the catalogue again: its keywords, children first,
// and their items in the All Tags tree.
void DropClaimedNamespace(CTagTreeCtrl &allTags, std::uint32_t root) {
    // The list runs parents first and the root is put in front, so walking it backwards reaches
    // every child before its parent. A root R with children A and B, where A holds A1, is listed
    // as R, A, A1, B and destroyed as B, A1, A, R.
    std::vector<std::uint32_t> below;
    KeywordsBelow(root, below);
    below.insert(below.begin(), root);
    for (auto k = below.rbegin(); k != below.rend(); ++k) {
        // The tree item goes before the keyword does, because the item's data points at the node.
        // IsItem skips a handle that the control no longer knows.
        if (perTreenode *node = CvDbu_GetTS(*k); node && node->all_tags_item && allTags.IsItem(node->all_tags_item))
            CvDbu_ClearSubTree(&allTags, node->all_tags_item, 3, 0, 1, &allTags, nullptr);
        CvDbE_DestroyKeyword(*k, 1, 0);
    }
}

// Whether the text takes more than `limit` bytes as UTF-8, counted without converting it (a surrogate
// pair's four bytes count as two per half).
bool LongerThan(const std::u16string &text, std::size_t limit) {
    // Every UTF-16 unit adds at least one byte to the count, so a text with more units than the
    // limit is over it without being scanned.
    if (text.size() > limit)
        return true;
    std::size_t bytes = 0;
    for (const char16_t c : text) {
        // A plain letter counts 1, é (U+00E9) counts 2 and the euro sign (U+20AC) counts 3. An
        // emoji outside the basic plane has two surrogate halves of 2 each, which makes its 4
        // bytes.
        bytes += c < 0x80 ? 1 : c < 0x800 || (c >= 0xD800 && c < 0xE000) ? 2 : 3;
        if (bytes > limit)
            return true;
    }
    return false;
}

} // namespace

// ---- whole vocabularies ----

void CTagTreeView::OnGetFullVocabulary() {
    // Gathers one URI for each selected node that has one, then runs the whole update as a single
    // undo group. The trees are rebuilt only after that group has closed.
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CollectSelection();
    CV_KWLIST_STRUCT_T uris{0, 0, 1, nullptr, nullptr};
    for (perTreenode *node : SelectedNodes()) {
        // A node with an equivalent root is updated through that root's vocabulary, and any other
        // node through its own. Nodes whose root has no URI are left out.
        perTreenode *root = CvDbE_FindEquivalentRoot(node);
        const char *uri = CvDbu_GetURI((root ? root : node)->root);
        if (!uri)
            continue;
        // The size includes the terminator. The list holds this method's own copies of the URIs,
        // which stay allocated until the update and the rebuild are over.
        const std::size_t size = std::strlen(uri) + 1;
        auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(size), 1, "ttgv"));
        std::memcpy(copy, uri, size);
        CvMarkup_ModifyKwList(&uris, reinterpret_cast<uintptr_t>(copy), 1, CV_KW_APPEND, "ttgv");
    }
    const std::u16string description = cvtext::Label("A Reorganization of CVAP/Globals/Undo-Redo/Update Vocabularies");
    // Opens the undo group. It has to come before the update so that the changes recorded there
    // fall inside it.
    CvDbE_Redoolet(description.c_str(), &doc->m_UndoList.list, &doc->m_nUndoBeginIndex, &doc->m_nUndoPosition);
    doc->UpdateVocabulary(&uris, 1, nullptr, 1);
    // The group closes, so that the next change does not land in it.
    CvDbE_UndoEntry(description.c_str(), &doc->m_UndoList.list, doc->m_nUndoBeginIndex, &doc->m_nUndoPosition,
                    kRedrawEverything, 0, 0, 0, 0, &doc->m_AdditionalUserNames);
    doc->RebuildTagTrees(1, &doc->m_AdditionalUserNames);
    CvDbE_ProcessPointers(doc->m_Languages[LANG_UI].utf8, FirstBase(*doc), doc->m_strLoggedInUser.c_str());
    // The copied strings are released first, while the list still holds their addresses, and the
    // list itself goes last.
    for (int i = 0; i < uris.count; ++i) {
        void *p = reinterpret_cast<void *>(uris.keys[i]);
        CvMarkup_Free(&p);
    }
    CvMarkup_FreeKwList(&uris);
}

void CTagTreeView::OnCreateVocabulary() {
    OpenNewVocabularyDialog(1);
}

// The new-vocabulary dialog in the mode, over the selected nodes, proposing the last selected item's text.
void CTagTreeView::OpenNewVocabularyDialog(int mode) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CollectSelection();
    // The dialog gets the address of this list, so the list must live until DoModal has returned
    // and is freed only then.
    CV_KWLIST_STRUCT_T nodes{0, 0, 1, nullptr, nullptr};
    for (perTreenode *node : SelectedNodes())
        CvMarkup_ModifyKwList(&nodes, reinterpret_cast<uintptr_t>(node), 0, CV_KW_APPEND, "ttcv");
    const CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    // The selection list holds tree item handles, and the text comes from its last entry. With
    // nothing selected the proposal is empty.
    const std::u16string proposed =
        selection.count > 0 ? m_tree.GetItemText(reinterpret_cast<HTREEITEM>(selection.keys[selection.count - 1]))
                            : std::u16string();
    CTagPropNewVocab dialog(doc, mode, &nodes, proposed);
    dialog.DoModal();
    CvMarkup_FreeKwList(&nodes);
}

void CTagTreeView::OnImportVocabulary() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CImportVocabDialog dialog(this);
    dialog.m_pDoc = doc;
    // The attractor or its folder may be missing, in which case the dialog keeps the start value
    // it was built with.
    if (CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(kImportAttractor); attractor && attractor->folder_path)
        dialog.m_strFile = attractor->folder_path;
    dialog.DoModal();
}

void CTagTreeView::OnSaveVocabulary() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CTagPropPublish dialog(this);
    dialog.m_pDoc = doc;
    dialog.m_strTitle = cvtext::Help(
        "Messages/Panes/Tag Properties/Publish/Captions/Title/Export Vocabulary/Text as Help/Publish Vocabulary");
    dialog.m_nDestination = CTagPropPublish::kLocalSave;
    CollectSelection();
    // What gets exported is the effective parent of each selected tag, not the tag itself. Tags
    // without such a parent add nothing.
    std::vector<perTreenode *> parents;
    for (perTreenode *node : SelectedNodes())
        if (perTreenode *parent = CvDbE_GetEffectiveParentTS(node->keyword, nullptr, FirstBase(*doc)))
            parents.push_back(parent);
    // With no selection, the node shown on the tag properties page takes its place. The message
    // appears only when that page is missing, shows no node, or shows one without an effective
    // parent.
    if (doc->m_SelectionList.list.count == 0) {
        perTreenode *shown = doc->m_pTagPropView ? doc->m_pTagPropView->m_pageMain.GetNode() : nullptr;
        if (perTreenode *parent =
                shown ? CvDbE_GetEffectiveParentTS(shown->keyword, nullptr, FirstBase(*doc)) : nullptr) {
            parents.push_back(parent);
        } else {
            MessageBoxW(GetSafeHwnd(),
                        cvtext::Help("Messages/Panes/Statusbar/Strings/Error Notices/Publish Nothing Selected/Text as "
                                     "Help/Nothing selected for publishing")
                            .c_str(),
                        cvtext::Label("Messages/Panes/All/Popups/Titles/Application Name Incorrect Input/Corvane "
                                      "Pixtrade")
                            .c_str(),
                        MB_OK);
            return;
        }
    }
    // One dialog object serves all the parents in turn, with only the current node replaced
    // between runs.
    for (perTreenode *parent : parents) {
        dialog.m_pCurrentNode = parent;
        // Cancel ends the whole series, so the remaining parents are not offered.
        if (dialog.DoModal() == IDCANCEL)
            break;
    }
}

void CTagTreeView::OnPublishVocabulary() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CollectSelection();
    ModerationLanguages languages(*doc);
    CV_KWLIST_STRUCT_T publishables{0, 0, 1, nullptr, nullptr};
    const std::vector<perTreenode *> nodes = SelectedNodes();
    // Every selected node adds its findings to the same list, narrowed by the user's first name
    // entry and the moderation languages.
    for (perTreenode *node : nodes)
        CvDbE_FindOwnedPublishables(&publishables, node->keyword, 1, FirstBase(*doc), &languages.list);
    // When exactly one tag is selected and nothing publishable was found for it, the root of its
    // vocabulary is listed, so the dialog still has an entry. With several tags selected the list
    // may stay empty.
    if (doc->m_SelectionList.list.count == 1 && nodes.size() == 1 && publishables.count == 0)
        CvMarkup_ModifyKwList(&publishables, nodes.front()->root, 0, CV_KW_APPEND, "ttpb");
    CTagPropPublish dialog(this);
    dialog.m_pDoc = doc;
    // The dialog borrows the list, which is freed only after it has closed.
    dialog.m_pPublishables = &publishables;
    dialog.DoModal();
    CvMarkup_FreeKwList(&publishables);
}

void CTagTreeView::OnUpdateVocabularies() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CollectSelection();
    // The document's five languages are passed to the search for updatables with every selected
    // node. The list is freed after the dialog, together with the results.
    CV_KWLIST_STRUCT_T languages{0, 0, 1, nullptr, nullptr};
    for (CvDocLanguage language : {LANG_MODERATION, LANG_UI, LANG_TRANSLATION, LANG_TAGGING, LANG_BUTTON})
        CvMarkup_ModifyKwList(&languages, reinterpret_cast<std::uintptr_t>(doc->m_Languages[language].utf8), 1,
                              CV_KW_APPEND, "ttuv");
    CV_KWLIST_STRUCT_T updatables{0, 0, 1, nullptr, nullptr};
    for (perTreenode *node : SelectedNodes())
        CvDbE_FindUpdatables(&updatables, node->keyword, 1, &doc->m_AdditionalUserNames, &languages);
    CTagPropUpdateDlg dialog(doc, this);
    dialog.m_pUpdatables = &updatables;
    dialog.DoModal();
    CvMarkup_FreeKwList(&updatables);
    CvMarkup_FreeKwList(&languages);
}

void CTagTreeView::OnGetLanguagePack() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CollectSelection();
    // Several tags of one vocabulary ask for its language pack only once. Selected tags with the
    // roots 7, 7 and 12 give the list 7, 12, in the order of selection.
    std::vector<std::uint32_t> roots;
    for (perTreenode *node : SelectedNodes())
        if (std::find(roots.begin(), roots.end(), node->root) == roots.end())
            roots.push_back(node->root);
    const char *moderation = doc->m_Languages[LANG_MODERATION].utf8;
    for (std::uint32_t root : roots) {
        const char *uri = CvDbu_GetURI(root);
        perTreenode *record = CvDbu_GetTS(root);
        if (!uri || !record)
            continue;
        // The URI is taken apart here, but only the prefix is used afterwards. The other outputs
        // exist because the call fills them.
        std::int32_t minorPosition = 0, minor = 0, major = 0, kind = 0;
        char prefix[65] = {}, user[65] = {};
        CvMarkup_GetURIInfo(uri, minorPosition, minor, &major, prefix, user, &kind);
        // The buffer starts empty, so an empty result means that no translator is known for the
        // moderation language. Such a vocabulary is skipped, as the download needs the
        // translator's id.
        char translator[64] = {};
        CvDbu_GetTranslatorIdA(record, moderation, 0, translator, sizeof translator);
        if (!translator[0])
            continue;
        int webResult = 0;
        LoadVocabularyFromInternet(doc, uri, prefix, 0, 1, translator, moderation, 1, &webResult, 1);
    }
}

// ---- vocabulary XML through the clipboard ----

void CTagTreeView::OnCopySubtreeXml() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CollectSelection();
    CV_KWLIST_STRUCT_T nodes{0, 0, 1, nullptr, nullptr};
    const CV_KWLIST_STRUCT_T &selection = doc->m_SelectionList.list;
    for (int i = 0; i < selection.count; ++i) {
        // The selection is read as raw item handles here. IsItem filters out those that have left
        // the tree before their data, the node pointer, is read.
        const auto item = reinterpret_cast<HTREEITEM>(selection.keys[i]);
        if (m_tree.IsItem(item))
            CvMarkup_ModifyKwList(&nodes, m_tree.GetItemData(item), 0, CV_KW_APPEND, "ttsx");
    }
    // The struct starts zeroed and the export fills in its text buffer, which this method has to
    // free whether or not it was copied to the clipboard.
    CV_XML_STRUCT_T xml{};
    xml.tag = "ttsx";
    xml.layout = 2;
    CvDbE_SubTreeToXML(&nodes, &xml, 0);
    CvMarkup_FreeKwList(&nodes);
    // The length comes from `used`, so the copy does not depend on a terminator. An empty export
    // leaves the clipboard as it was.
    if (xml.text && xml.used > 0)
        CopyTextToClipboard(this, std::string_view(xml.text, xml.used));
    CvMarkup_xml_free(xml.text);
}

void CTagTreeView::OnPasteXmlIntoNode() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    perTreenode *current = CurrentNode();
    if (!doc || !current)
        return;
    // The group opens only once there is text to read in, so that an empty clipboard leaves none open.
    std::u16string text;
    if (!cvgui::ClipboardPort::GetText(text) || text.empty())
        return;
    const std::uint64_t time = cvactive::TimeStamp(*doc);
    const std::u16string description =
        cvtext::Label("A Reorganization of CVAP/Globals/Undo-Redo/Paste Structured XML into vocabulary");
    // InsertXmlFragment repeats this test, shows the status message and returns before it changes
    // anything. Calling it here, ahead of the undo group, means a refused text leaves no empty
    // group behind.
    if (LongerThan(text, kMaxFragmentBytes)) {
        InsertXmlFragment(current, text, 0);
        return;
    }
    // The group opens before the owned module is asked for, so that changes recorded while making
    // the module are undone together with the paste.
    CvDbE_Redoolet(description.c_str(), &doc->m_UndoList.list, &doc->m_nUndoBeginIndex, &doc->m_nUndoPosition);
    // The paste may land in a different keyword from the selected one, namely the module that the
    // document supplies for it. If that gives no node, the selected node itself is the target.
    perTreenode *target =
        CvDbu_GetTS(static_cast<std::uint32_t>(doc->EnsureOwnedModule(static_cast<int>(current->keyword), time)));
    if (!target)
        target = current;
    // The selected node's subtree is drawn before the paste and the target's after it. The first
    // pass can show a module that has just been made, the second shows the pasted nodes.
    RedrawNodeSubtree(current, 2);
    InsertXmlFragment(target, text, 0);
    RedrawNodeSubtree(target, 2);
    // The closing entry carries the target's keyword along with the operation that removes its
    // items on undo. It therefore has to name the node actually pasted into, not the one selected.
    CvDbE_UndoEntry(description.c_str(), &doc->m_UndoList.list, doc->m_nUndoBeginIndex, &doc->m_nUndoPosition,
                    kFragmentEntry, kRemoveTargetItems, 0, 0, target->keyword, &doc->m_AdditionalUserNames);
    doc->RebuildTagTrees(1, &doc->m_AdditionalUserNames);
}

// Reads the XML in below the target and finds out what was added by comparing the keywords before
// and after. Returns -1 without a document or target, -2 for a text over the limit, and otherwise
// the fragment reader's own result.
int CTagTreeView::InsertXmlFragment(perTreenode *target, const std::u16string &text, int option) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !target)
        return -1;
    // The clipboard is outside input: a text this long is no vocabulary fragment anyone pastes.
    if (LongerThan(text, kMaxFragmentBytes)) {
        doc->SetStatusText(cvtext::Label("Messages/Panes/Statusbar/Strings/Error Notices/Clipboard Too Large/The "
                                         "clipboard text is too large to paste")
                               .c_str());
        return -2;
    }
    // Zeroed first, because Copy skips values that are missing or too long and those fields must
    // then read as empty strings.
    FragmentRecord record{};
    Copy(record.machineId, sizeof record.machineId, doc->m_szMachineId);
    if (const CCvWebUser *session = CCvWebUser::GetInstance(); session && session->GetSID())
        Copy(record.userName, sizeof record.userName, doc->m_strLoggedInUser.c_str());
    Copy(record.namespaceUri, sizeof record.namespaceUri, CvDbu_GetURI(target->root));
    const std::string utf8 = cvplat::Utf16ToUtf8(text);

    // A caller without a group of its own (the TAP pane's paste) gets one: the paste is undone as a whole.
    const CV_KWLIST_STRUCT_T &undo = doc->m_UndoList.list;
    // The undo position points behind the last entry. A group is open when that last entry exists
    // and is no closer. Position 0 gives -1 and so a group of its own, as does position 5 when
    // entry 4 is a closer. Any other entry 4 means the caller's group is used.
    const int last = doc->m_nUndoPosition - 1;
    const bool ownGroup = !(last >= 0 && last < undo.count && undo.values[last] != CV_UNDO_CLOSER);
    const std::u16string description =
        cvtext::Label("A Reorganization of CVAP/Globals/Undo-Redo/Paste Structured XML into vocabulary");
    if (ownGroup)
        CvDbE_Redoolet(description.c_str(), &doc->m_UndoList.list, &doc->m_nUndoBeginIndex, &doc->m_nUndoPosition);
    // These snapshots must be taken before the fragment is read, since they are the only record of
    // what was there already.
    std::vector<std::uint32_t> before;
    KeywordsBelow(target->keyword, before);
    const std::set<std::uint32_t> roots = NamespaceRoots();
    const std::set<std::uint32_t> existing(before.begin(), before.end());
    const std::int32_t result =
        CvDbE_GetNamespaceFragment(utf8.c_str(), target->keyword, 0, option, 0, &m_tree, &record, 0);
    // The fragment's nodes land below the target only: a namespace it claimed is not taken.
    for (std::uint32_t root : NamespaceRoots())
        if (!roots.count(root))
            DropClaimedNamespace(m_tree, root);
    // Every node the paste made is a creation of the open group, parents first: one Undo takes them all
    // away, children before their parents.
    std::vector<std::uint32_t> after;
    // Taken after the claimed namespaces are gone, so that no creation is recorded for a keyword
    // that has just been destroyed.
    KeywordsBelow(target->keyword, after);
    for (std::uint32_t k : after) {
        if (existing.count(k))
            continue;
        const std::uint32_t parent = CvDbu_GetParentKW(k);
        // Allocated zeroed, so the fields not set below are null or 0. The record is not freed
        // here: the keyword change takes its address, and the undo entry needs it later.
        auto *made = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "ttxf"));
        made->detail_type = CV_UNDO_DETAILS_FIVE_TEXTS;
        made->creation_time = cvactive::TimeStamp(*doc);
        made->parent = parent;
        made->partner = k;
        const std::string name = NameOf(*doc, k);
        // One byte more than the name is allocated and left at zero, so copying only the
        // characters still gives a terminated string.
        made->texts[2] = static_cast<char *>(CvMarkup_Calloc(static_cast<int>(name.size() + 1), 1, "ttxf"));
        std::memcpy(made->texts[2], name.c_str(), name.size());
        const perTreenode *node = CvDbu_GetTS(k);
        doc->ApplyKeywordChange(&doc->m_nUndoPosition, 1, parent, Word(made),
                                static_cast<std::uint64_t>(node ? node->node_type : 0), kCompleteEdited, 0);
    }
    // Only the call that opened the group closes it. When OnPasteXmlIntoNode is the caller, its
    // group stays open here and it adds the closing entry itself.
    if (ownGroup)
        CvDbE_UndoEntry(description.c_str(), &doc->m_UndoList.list, doc->m_nUndoBeginIndex, &doc->m_nUndoPosition,
                        kFragmentEntry, kRemoveTargetItems, 0, 0, target->keyword, &doc->m_AdditionalUserNames);
    return result;
}

// ---- moderation ----

void CTagTreeView::OnToggleReadOnly() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    // The result -2 is reported as not owned. Other results give no message.
    if (ChangeSelectedNodeFlags(doc, CV_TREE_ALL_TAGS, TRUE, 2, kReadOnlyMask) == -2)
        doc->SetStatusText(cvtext::Label(kNotOwnedKey).c_str());
}

void CTagTreeView::OnPurgeModerationLanguage() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CollectSelection();
    // All parents are collected before the first purge, so the walk over the selection is finished
    // by the time the nodes change.
    std::vector<perTreenode *> parents;
    for (perTreenode *node : SelectedNodes())
        if (perTreenode *parent = CvDbE_GetEffectiveParentTS(node->keyword, nullptr, FirstBase(*doc)))
            parents.push_back(parent);
    for (perTreenode *parent : parents) {
        CvDbE_PurgeLang(parent, nullptr, nullptr, nullptr, 1, doc->m_Languages[LANG_MODERATION].utf8, 0);
        // The properties page may be absent. When it is there, it is refreshed after each purge so
        // that it does not go on showing the removed texts.
        if (doc->m_pTagPropView)
            doc->m_pTagPropView->m_pageMain.RefreshNodeDisplay(parent, 1, 1);
    }
}

void CTagTreeView::OnPreviousUnaccepted() {
    CollectSelection();
    AdvanceToUnaccepted(kFindPreviousUnaccepted);
}

void CTagTreeView::OnUnrejectTag() {
    CollectSelection();
}

void CTagTreeView::OnUpdateUnrejectTag(CCmdUI *pCmdUI) {
    // Unrejecting changes nothing yet: the command stays grayed.
    pCmdUI->Enable(FALSE);
}

// ---- files and pictures of the selected tags ----

void CTagTreeView::FindFilesWith(int all) {
    // Works on the selection as it was last collected, so a caller that needs the current one must
    // call CollectSelection first. With `all` at 1 a file has to carry every tag, with 0 one of
    // them is enough.
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CV_KWLIST_STRUCT_T keywords{0, 0, 1, nullptr, nullptr};
    for (perTreenode *node : SelectedNodes())
        CvMarkup_ModifyKwList(&keywords, node->keyword, 1, CV_KW_APPEND, "ttff");
    // The document's search context is kept between searches and renewed only when it is missing
    // or covers fewer images than the catalogue. One made for 200 images is refreshed once there
    // are 250, and reused while the count is still 200.
    if (!doc->m_pSearchContext || doc->m_pSearchContext->image_count < CvDbE_GetNumImages())
        CvDb_RefreshSearchContext(&doc->m_pSearchContext);
    CvDbE_ShowImagesContaining(doc->m_pSearchContext, &keywords, all);
    CvMarkup_FreeKwList(&keywords);
    doc->ShowFilesInThumbStrip(doc->m_pSearchContext, 3, 1, nullptr);
}

void CTagTreeView::OnFindFilesWithAll() {
    CollectSelection();
    FindFilesWith(1);
}

void CTagTreeView::OnFindFilesWithAny() {
    CollectSelection();
    FindFilesWith(0);
}

void CTagTreeView::OnShowFilesWithTag() {
    // The selection as the last selection change left it.
    FindFilesWith(0);
}

void CTagTreeView::OnShowInMetadataChart() {
    // Nothing happens when no node is current or the metadata pane does not exist.
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (perTreenode *node = CurrentNode(); doc && node && doc->m_pMetaDataView)
        doc->m_pMetaDataView->ShowTagInChart(reinterpret_cast<LPARAM>(node));
}

void CTagTreeView::ShowRelevantPictures(int mode, const char *title) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    CollectSelection();
    CV_KWLIST_STRUCT_T nodes{0, 0, 1, nullptr, nullptr};
    for (perTreenode *node : SelectedNodes())
        CvMarkup_ModifyKwList(&nodes, reinterpret_cast<uintptr_t>(node), 0, CV_KW_APPEND, "ttmp");
    // This search uses a context of its own, so the one the document keeps for FindFilesWith is
    // not disturbed. It must stay alive until the thumbstrip call has returned, and it is
    // destroyed right after.
    SearchContext *context = nullptr;
    CvDb_CreateSearchContext(&context);
    CvDbE_GetRelevantCVSIs(&nodes, &context, mode, doc->m_Languages[LANG_MODERATION].utf8);
    CvMarkup_FreeKwList(&nodes);
    doc->ShowFilesInThumbStrip(context, 3, 0, cvtext::Label(title).c_str());
    CvDb_DestroySearchContext(context);
}

void CTagTreeView::OnShowModulePictures() {
    ShowRelevantPictures(1, "Messages/Panes/ThumbStrip/Titles/Matching files");
}

// Both commands run the same search, mode 2. The command id decides only which title the
// thumbstrip shows.
void CTagTreeView::OnShowTranslationPictures(UINT nID) {
    ShowRelevantPictures(2, nID == cvalltags::ID_SEARCH_TRANSLATIONS
                                ? "Messages/Panes/ThumbStrip/Titles/Matching translations"
                                : "Messages/Panes/ThumbStrip/Titles/Matching files");
}
