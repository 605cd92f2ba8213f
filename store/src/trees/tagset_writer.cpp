// Writing the active tree as a tag-set file: a flat list of node elements whose paths carry the tree's
// shape, anchors enclosing the nodes they hold in place, and pointer items with their destinations. The
// vocabulary reader reads the file back into an active tree.
#include "cvmarkup/escape.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/file_replace.h"
#include "cvplatform/folders.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/active_tree.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_paths.h"
#include "cvstore/vocabulary_writer.h"
#include "graph/graph_internal.h"
#include "tables/store_state.h"
#include "trees/tree_internal.h"

#include <filesystem>
#include <string>
#include <system_error>

using namespace cvstore;

namespace {

// The file's own namespaces are the system's vocabularies, whose URIs do not depend on the user's base.
constexpr const char *kOwnVocabulary = CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv";
constexpr const char *kNcsVocabulary = CV_VOCABULARY_BASE "/c/v/in/cvinc/cvncs_01_001.cvtv";
constexpr const char *kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
// Keys of a pointer path beyond this many mark no namespace.
constexpr std::int32_t kMaxPathComponents = 64;
// Display flags of a namespace root while a tag set is written: referenced by one of its pointer items.
constexpr std::uint32_t kReferencedNamespace = 0x1;
constexpr std::uint32_t kNamespaceMarkCleared = 0x1000;
constexpr std::int32_t kNewLine = 2;
constexpr std::int32_t kBlank = 0;

// The node's path with only its button-like ancestors named, escaped for an attribute; empty when none.
std::string PathOf(perTreenode *node) {
    // Callers pass null for items without a node and test the result for emptiness to decide
    // whether to write an attribute or a wrapper.
    if (!node)
        return {};
    char *path = CvDb_CreatePath(node, "svat", 1);
    const std::string text = path ? path : "";
    if (path)
        CvMarkup_Free(reinterpret_cast<void **>(&path));
    return EscapedXml(text);
}

// Holds references only, so the tree and the document must outlive it.
struct Writer {
    CTreeCtrl &tree;
    CV_XML_STRUCT_T &doc;
};

// Marks the namespaces that the pointer items below item name, so that the file declares them.
void MarkPointerNamespaces(const Writer &w, HTREEITEM item, const char *base) {
    // Item data 0 means a pointer item, whose text is a path to resolve; items with other data are
    // only searched for pointers below them. This must run before DeclareMarkedNamespaces, because
    // the declarations belong to the start tag that precedes the tree.
    for (HTREEITEM x = w.tree.GetChildItem(item); x; x = w.tree.GetNextSiblingItem(x)) {
        if (w.tree.GetItemData(x) != 0) {
            MarkPointerNamespaces(w, x, base);
            continue;
        }
        const std::string path = cvplat::Utf16ToUtf8(w.tree.GetItemText(x));
        CV_KWLIST_STRUCT_T list{};
        list.owned = 1;
        CvDbE_MakePathComponents(0, path.c_str(), "sgc2", 0, &list, 0, base, 0, 1);
        for (std::int32_t i = 0; i < list.count && i < kMaxPathComponents; ++i) {
            const auto k = static_cast<std::uint32_t>(list.keys[i]);
            const perTreenode *r = k < g_kw.count ? Record(k) : nullptr;
            perTreenode *root = r && r->root < g_kw.count ? Record(r->root) : nullptr;
            if (!root)
                continue;
            // The mark goes on the root's record, not on the component's, since
            // DeclareMarkedNamespaces accepts only keywords that are their own root.
            root->display_flags |= kReferencedNamespace;
            root->display_flags &= ~kNamespaceMarkCleared;
        }
        CvMarkup_FreeKwList(&list);
    }
}

// Adds attributes to the <xml start tag that CvDb_SaveActiveTree has left open. A marked root
// without a URI is left out.
void DeclareMarkedNamespaces(const Writer &w) {
    for (std::uint32_t k = 1; k < g_kw.count; ++k) {
        const perTreenode *r = Record(k);
        if (!r || !(r->display_flags & kReferencedNamespace) || r->root != k)
            continue;
        const char *uri = UriOfRoot(k);
        if (!uri || !*uri)
            continue;
        CvMarkup_xml_sprintf(&w.doc, "\n  xmlns:%s='%s'", EscapedXml(std::string(NameOf(k))).c_str(),
                             EscapedXml(uri).c_str());
    }
}

// A pointer item: its destination, wrapped in an element of the node it hangs from when that has a path.
void WritePointerItem(const Writer &w, HTREEITEM item, perTreenode *parent_node) {
    const std::string text = cvplat::Utf16ToUtf8(w.tree.GetItemText(item));
    // Only an item whose text starts with a slash is a destination; for other text nothing is
    // written, not even the wrapper.
    if (!text.starts_with("/"))
        return;
    const std::string parent_path = PathOf(parent_node);
    if (!parent_path.empty())
        CvMarkup_xml_sprintf(&w.doc, "<cv:active_node cv:pointer_dest='%s'>", parent_path.c_str());
    CvDb_XmlNewLineIndent(&w.doc, kNewLine);
    CvMarkup_xml_sprintf(&w.doc, "<cv:active_pointer ");
    // Stays 0 if the item has no image, and then no button type attribute is written.
    int image = 0, selected = 0;
    w.tree.GetItemImage(item, image, selected);
    if (image != 0)
        CvDb_WriteButtonTypeAttribute(&w.doc, 0, 0, image);
    CvDb_XmlNewLineIndent(&w.doc, kNewLine);
    CvMarkup_xml_sprintf(&w.doc, "cv:pointer_dest='%s'/>", EscapedXml(text).c_str());
    CvDb_XmlNewLineIndent(&w.doc, kNewLine);
    // Must test the same condition as the opening tag above, or the elements no longer balance.
    if (!parent_path.empty())
        CvMarkup_xml_sprintf(&w.doc, "</cv:active_node>");
}

// Writes one item and everything below it. A node's element is closed at once and its children
// follow it as further elements, so their nesting shows only in their paths; an anchor's element
// stays open around its children. The argument previous is the item data of the sibling before,
// which an anchor needs to record its position.
void WriteItem(const Writer &w, HTREEITEM item, perTreenode *parent_node, std::uintptr_t previous, bool in_anchor) {
    const std::uintptr_t data = w.tree.GetItemData(item);
    if (data == 0) {
        WritePointerItem(w, item, parent_node);
        return;
    }
    const bool anchor = static_cast<std::intptr_t>(data) == CV_ANCHOR_ITEM_DATA;
    // An anchor has no node of its own and stands in for its parent. The same node is handed on to
    // its children, so an anchor or pointer inside it refers to that parent.
    perTreenode *node = anchor ? parent_node : NodeOfItemData(data);
    // An item whose data leads to no node is skipped together with everything below it.
    if (!anchor && !node)
        return;

    CvDb_XmlNewLineIndent(&w.doc, kNewLine);
    CvMarkup_xml_sprintf(&w.doc, "%s",
                         anchor      ? "<cv:active_anchor"
                         : in_anchor ? "<cv:anchored_node"
                                     : "<cv:active_node");
    if (anchor) {
        const std::string parent_path = PathOf(parent_node);
        const std::string sibling_path = PathOf(NodeOfItemData(previous));
        // With parent path P and preceding sibling path S the anchor gets 'P^S'; without a sibling
        // path it gets just 'P'. An anchor with no parent path gets no destination at all.
        if (!parent_path.empty() && !sibling_path.empty())
            CvMarkup_xml_sprintf(&w.doc, " cv:pointer_dest='%s^%s'", parent_path.c_str(), sibling_path.c_str());
        else if (!parent_path.empty())
            CvMarkup_xml_sprintf(&w.doc, " cv:pointer_dest='%s'", parent_path.c_str());
    } else if (node->root == node->keyword) {
        // A namespace root is written as a bare slash in place of a path.
        CvMarkup_xml_sprintf(&w.doc, " cv:pointer_dest='%s'", "/");
    } else {
        CvMarkup_xml_sprintf(&w.doc, " cv:pointer_dest='%s'", PathOf(node).c_str());
    }
    // Null only for an anchor at the top level, which has no parent to stand in for.
    if (node) {
        CvDb_WriteButtonTypeAttribute(&w.doc, node->keyword, 1, 0);
        CvDb_WriteSkipCodeAttribute(&w.doc, node->keyword, '"');
    }
    CvDb_XmlNewLineIndent(&w.doc, kBlank);
    CvMarkup_xml_sprintf(&w.doc, "%s", anchor ? ">" : "/>");

    if (anchor)
        ++w.doc.indent;
    std::uintptr_t before = 0;
    for (HTREEITEM x = w.tree.GetChildItem(item); x; x = w.tree.GetNextSiblingItem(x)) {
        // Passes on whether this very item is an anchor, not whether one lies further up. With B
        // in an anchor and C below B, B becomes an anchored_node and C an active_node, though both
        // stand inside the anchor's element.
        WriteItem(w, x, node, before, anchor);
        before = w.tree.GetItemData(x);
    }
    if (anchor) {
        --w.doc.indent;
        CvDb_XmlNewLineIndent(&w.doc, kNewLine);
        CvMarkup_xml_sprintf(&w.doc, "</%s>", "cv:active_anchor");
    }
}

void WriteTree(const Writer &w, HTREEITEM root, const CV_TAGSET_HEADER_T *header) {
    // The root item must carry data 0. Otherwise no activetree element is written, but the file is
    // still saved.
    if (!root || !w.tree.IsItem(root) || w.tree.GetItemData(root) != 0)
        return;
    CvDb_XmlNewLineIndent(&w.doc, kNewLine);
    CvMarkup_xml_sprintf(&w.doc, "\n<cv:activetree");
    WriteTagSetHeader(w.doc, header);
    CvMarkup_xml_sprintf(&w.doc, ">");
    // Top-level items get neither a parent nor a preceding sibling, so a pointer here is written
    // without a wrapper.
    for (HTREEITEM x = w.tree.GetChildItem(root); x; x = w.tree.GetNextSiblingItem(x))
        WriteItem(w, x, nullptr, 0, false);
    CvDb_XmlNewLineIndent(&w.doc, kNewLine);
    CvMarkup_xml_sprintf(&w.doc, "</cv:activetree>");
}

std::filesystem::path DefaultTagSetFile() {
    return cvplat::AppDataFolder() / "Corvane" / "Tagwright" / "CVLIB.cvts";
}

// The header texts in the order the file writes them: title, category, author, description, image URL,
// URI, prefix, checksum (the header's own order is title, author, description, image URL, URI, prefix,
// checksum, category).
struct HeaderAttribute {
    // Position in the header's texts array, which differs from the position in this table: the
    // category is written second but read from index 7.
    int index;
    const char *name;
};
constexpr HeaderAttribute kHeaderAttributes[] = {
    {0, "tsh_title"},     {7, "tsh_category"}, {1, "tsh_author"}, {2, "tsh_description"},
    {3, "tsh_image_url"}, {4, "tsh_uri"},      {5, "tsh_prefix"}, {6, "tsh_checksum"},
};

} // namespace

void cvstore::WriteTagSetHeader(CV_XML_STRUCT_T &doc, const CV_TAGSET_HEADER_T *header) {
    if (!header)
        return;
    // A null text leaves its attribute out, while an empty one is written as an empty attribute.
    for (const HeaderAttribute &a : kHeaderAttributes)
        if (const char16_t *text = header->texts[a.index])
            CvMarkup_xml_sprintf(&doc, " cv:%s='%s'\n", a.name, EscapedXml(cvplat::Utf16ToUtf8(text)).c_str());
}

std::string cvstore::EscapedXml(const std::string &text) {
    if (text.empty())
        return {};
    char *out = nullptr;
    CvMarkup_EscapeXMLStringA(&out, text.c_str(), 0, 0, "ens0");
    // Copied before the buffer is freed; a null result becomes an empty string.
    std::string result = out ? out : "";
    CvMarkup_Free(reinterpret_cast<void **>(&out));
    return result;
}

// Returns 0 once the file is replaced, and -1 for a null tree, a default folder that can't be made
// or a failed write. The document is built completely in memory first, so the target is not
// touched until the text is finished.
int32_t CvDb_SaveActiveTree(CTreeCtrl *tree, HTREEITEM root, const char16_t *path, const CV_TAGSET_HEADER_T *header,
                            const char *first_base) {
    if (!tree)
        return -1;
    std::filesystem::path target;
    if (path && *path) {
        target = cvplat::Utf16ToUtf8(path);
    } else {
        // Only the default folder is created on demand; with a path from the caller its folder is
        // left alone.
        target = DefaultTagSetFile();
        if (!cvplat::EnsureFolder(target.parent_path()))
            return -1;
    }

    CV_XML_STRUCT_T doc{};
    doc.layout = 2;
    doc.tag = "svat";
    const Writer w{*tree, doc};
    {
        // Held while the tables and the tree are read, and released before the file is written.
        StoreGuard lock(StoreMutex());
        CvMarkup_xml_sprintf(&doc, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml ");
        CvMarkup_xml_sprintf(&doc, "xmlns:cv='%s' ", EscapedXml(kOwnVocabulary).c_str());
        CvMarkup_xml_sprintf(&doc, "xmlns:cvncs='%s'", EscapedXml(kNcsVocabulary).c_str());
        CvMarkup_xml_sprintf(&doc, "\nxmlns:rdf='%s'", kRdfNamespace);
        // Without a valid root the file still gets its declarations and an empty xml element.
        if (root && tree->IsItem(root))
            MarkPointerNamespaces(w, root, first_base);
        DeclareMarkedNamespaces(w);
        // Closes the start tag, so every namespace must have been declared by now.
        CvMarkup_xml_sprintf(&doc, ">");
        doc.indent = 1;
        WriteTree(w, root, header);
        doc.indent = 0;
        CvMarkup_xml_sprintf(&doc, "\n</xml>\n");
    }
    // The length comes from the used count, and the text is copied because the document's buffer
    // is freed next.
    const std::string text = doc.text ? std::string(doc.text, doc.used) : std::string();
    if (doc.text)
        CvMarkup_xml_free(doc.text);
    std::error_code ec;
    return cvplat::ReplaceFileContents(target, text, ec) ? 0 : -1;
}
