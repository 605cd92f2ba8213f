// WriteSearchTreePage: the two pages of the web gallery. Keyword and file names come from the catalogue and
// the user's disks, so every one is escaped for where it goes: HTML text and attributes, script strings, and
// percent-encoded paths in links.
#include "vocabweb/search_tree_page.h"

#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/fd_io.h"
#include "cvplatform/file_replace.h"
#include "cvplatform/utf.h"
#include "cvstore/image_queries.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/node_record.h"
#include "cvstore/param_model.h"
#include "cvstore/search_context.h"
#include "document/corvanedoc.h"

#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Tested as a single bit in ImagesPage; the other bits of the options change nothing in either
// page.
constexpr DWORD kPicturesInPhotos = 0x20000;
// IsPortrait reads a picture's size from the first of these vocabularies and falls back on the
// second.
constexpr char kStatUri[] = CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv";
constexpr char kExifUri[] = CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv";
// Own sizes from here up are no sizes: the EXIF ones stand instead.
constexpr std::uint64_t kSizeLimit = 262144;

// One pass over the source, so the ampersand of an entity just written is not escaped again: R&B
// becomes R&amp;B. Both kinds of quote are replaced, so the result fits element text and quoted
// attributes alike. Bytes above 0x7F pass through, which keeps UTF-8 names whole.
std::string Html(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A JSON string. Export names hold no "/", so "</" cannot end the script early.
std::string ScriptString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Plain char may be signed. Without the cast a UTF-8 byte such as 0xC3 could be negative,
        // pass the test for control characters below and be written as an escape.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Keeps the characters that RFC 3986 calls unreserved and encodes every other byte, the slash
// included, so a name stays one path segment. The result holds nothing that HTML treats specially,
// which is why ImagesPage can put it into an SRC attribute without Html.
std::string PathSegment(std::string_view name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += c;
        } else {
            out += '%';
            // High half of the byte first, then the low half: a space, 0x20, becomes %20, and the
            // two UTF-8 bytes C3 A9 become %C3%A9.
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        }
    }
    return out;
}

// One picture of the gallery. Its position in pictures_ plus 1 is its number in the script arrays
// and in the image_ IDs of the thumbnail page.
struct Picture {
    std::uint32_t image = 0;
    std::string exportName;
    std::string thumbnailName;
    std::string ownFile; // the picture's own path
    std::vector<std::uint32_t> keywords;
};

// The picture's own keywords, each once, in keyword-number order.
std::vector<std::uint32_t> TagList(std::uint32_t image) {
    std::uint32_t count = 0;
    std::int32_t *keywords = nullptr;
    std::int32_t **sorted = nullptr;
    std::int32_t capacity = 0, owned = 1, sortedCapacity = 0, sortedOwned = 1;
    // The call fills both arrays through the pointers. The sorted one is not used here but still
    // has to be released below.
    CvDbE_UpdateCounts(image, CvDb_GetImageListLength(image), &count, &keywords, &sorted, 0, &capacity, &owned,
                       &sortedCapacity, &sortedOwned);
    std::vector<std::uint32_t> list;
    // Entries of zero or less are no keywords and are dropped; the null test covers a picture for
    // which no array came back.
    for (std::uint32_t i = 0; i < count && keywords; ++i)
        if (keywords[i] > 0)
            list.push_back(static_cast<std::uint32_t>(keywords[i]));
    // The arrays are released only while their owned flags are set after the call; otherwise they
    // are not this function's to free.
    if (owned)
        CvMarkup_Free(reinterpret_cast<void **>(&keywords));
    if (sortedOwned)
        CvMarkup_Free(reinterpret_cast<void **>(&sorted));
    // std::unique drops only equal neighbours, so the sort must come first: 7, 3, 7 becomes 3, 7.
    // A keyword left in twice would put the picture twice into that keyword's list in Collect.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

// Width and height are taken as a pair from one vocabulary: when either reaches kSizeLimit, both
// are read again from the EXIF one. A square picture counts as not portrait, so ImagesPage fixes
// its width.
bool IsPortrait(std::uint32_t image) {
    char text[64];
    std::uint64_t width = CvDb_GetImageParamValue(image, kStatUri, "xdimension", text, sizeof text);
    std::uint64_t height = CvDb_GetImageParamValue(image, kStatUri, "ydimension", text, sizeof text);
    if (width >= kSizeLimit || height >= kSizeLimit) {
        width = CvDb_GetImageParamValue(image, kExifUri, "PixelXDimension", text, sizeof text);
        height = CvDb_GetImageParamValue(image, kExifUri, "PixelYDimension", text, sizeof text);
    }
    return height > width;
}

// Collect must run first: it fills the members from which both pages are made. SearchTreePage and
// ImagesPage then use the same picture numbers, and that ties the arrays of one page to the IDs of
// the other. The writer borrows the search context, which must outlive it.
class GalleryWriter {
public:
    GalleryWriter(SearchContext &context, DWORD options) : c_(context), options_(options) {}

    bool Collect();
    std::string SearchTreePage(const std::string &script);
    std::string ImagesPage() const;

private:
    // The range test comes first, so a keyword beyond the table is refused instead of read out of
    // bounds. Before Collect index_ is empty and the answer is false.
    bool Indexed(std::uint32_t k) const { return k < index_.size() && index_[k] >= 0; }
    // A std::string cannot be built from a null pointer, so a keyword without a name becomes an
    // empty string.
    std::string KeywordName(std::uint32_t k) const {
        const char *name = CvDbE_GetKeywordName(k);
        return name ? name : "";
    }
    // Without a count array each keyword counts 0; Collect then indexes none and reports that
    // there is nothing to show.
    int Count(std::uint32_t k) const { return k < c_.keyword_count && c_.all_counts ? c_.all_counts[k] : 0; }
    // The children that the tree shows, in sibling order.
    std::vector<std::uint32_t> ShownChildren(std::uint32_t k) const;
    void WriteNode(std::string &out, std::uint32_t k, bool last, std::vector<bool> &lastAtLevel);

    SearchContext &c_;
    DWORD options_;
    std::vector<Picture> pictures_;
    std::vector<std::int32_t> index_;     // per keyword: its index, -1 for none
    std::vector<std::uint32_t> indexed_;  // per index: the keyword
    std::vector<std::vector<int>> lists_; // per index: picture numbers, last picture first
    std::vector<bool> written_;           // per keyword: already in the tree (a broken chain cannot loop)
    // The last node number given out. It is not reset between pages, so a writer makes one tree
    // page whose IDs start at 1.
    long node_ = 0;
};

// Works in three steps that build on each other: the result chain becomes numbered pictures, the
// keywords with a count get their indexes, and the pictures are then entered into the lists of
// those indexes.
bool GalleryWriter::Collect() {
    std::vector<bool> seen(c_.image_count, false);
    // Image 0 ends the chain. A negative link turns into a huge unsigned number and fails the test
    // against image_count, so it ends the loop too.
    for (std::uint32_t image = static_cast<std::uint32_t>(c_.result_head); image > 0 && image < c_.image_count;
         image = static_cast<std::uint32_t>(c_.result_next[image])) {
        // An image met again means that the chain loops back on itself; without this the walk
        // would not end.
        if (seen[image])
            break;
        seen[image] = true;
        const char *file = CvDbE_LookupImageFilename(image);
        const char *folder = CvDbE_GetFolderName(image);
        const int number = c_.export_numbers ? c_.export_numbers[image] : 0;
        Picture picture;
        picture.image = image;
        picture.exportName = file ? CCorvaneDoc::ExportName(file, number, false) : std::string();
        picture.thumbnailName = file ? CCorvaneDoc::ExportName(file, number, true) : std::string();
        // A missing file name gave an empty export name above, so this also keeps a null file away
        // from the path built below. Skipped pictures take no number.
        if (picture.exportName.empty())
            continue;
        picture.ownFile = std::string(folder ? folder : "") + "/" + file;
        picture.keywords = TagList(image);
        pictures_.push_back(std::move(picture));
    }
    index_.assign(c_.keyword_count, -1);
    // Starts at 1 because keyword 0 is the root of the tree, which WriteNode shows as ALL and
    // which has no index.
    for (std::uint32_t k = 1; k < c_.keyword_count; ++k) {
        const perTreenode *record = CvDbu_GetTS(k);
        // Keywords that carry values (sizes, dates) are no filters: the pictures are not grouped by them.
        if (Count(k) > 0 && record && record->node_type != CV_NT_PARAM_NODE && record->param_type == 0) {
            // index_ and indexed_ are inverses of each other. If 5 and 9 are the first keywords to
            // qualify, index_[5] is 0, index_[9] is 1 and indexed_ begins with 5, 9.
            index_[k] = static_cast<std::int32_t>(indexed_.size());
            indexed_.push_back(k);
        }
    }
    lists_.assign(indexed_.size(), {});
    // Picture numbers start at 1, since slot 0 of the script's arrays is a filler. An indexed
    // keyword that no collected picture holds keeps an empty list.
    for (std::size_t p = 0; p < pictures_.size(); ++p)
        for (const std::uint32_t k : pictures_[p].keywords)
            if (Indexed(k))
                lists_[static_cast<std::size_t>(index_[k])].push_back(static_cast<int>(p + 1));
    // The pictures were entered in rising order, so turning each list round puts the last picture
    // first: 1, 3, 4 becomes 4, 3, 1.
    for (std::vector<int> &list : lists_)
        std::reverse(list.begin(), list.end());
    return !pictures_.empty() && !indexed_.empty();
}

// Leaves out children that are hidden or have no index. WriteNode descends only into what is
// returned here, so the branch below such a child does not appear under it either. The seen marks
// stop a sibling chain that loops.
std::vector<std::uint32_t> GalleryWriter::ShownChildren(std::uint32_t k) const {
    std::vector<std::uint32_t> children;
    std::vector<bool> seen(c_.keyword_count, false);
    for (std::uint32_t child = CvDbE_Lookup_keyword_childs(k); child > 0 && child < c_.keyword_count && !seen[child];
         child = CvDbE_Lookup_keyword_siblings(child)) {
        seen[child] = true;
        const perTreenode *record = CvDbu_GetTS(child);
        if (record && !(record->node_flags & CV_NF_HIDDEN) && Indexed(child))
            children.push_back(child);
    }
    return children;
}

// lastAtLevel[i]: whether the node's ancestor at depth i + 1 (the root's children being at depth 1) was the last
// shown one of its siblings; its size is the node's depth.
void GalleryWriter::WriteNode(std::string &out, std::uint32_t k, bool last, std::vector<bool> &lastAtLevel) {
    const bool root = k == 0;
    // Numbered before the children are written, so the root is 1, its first child 2, and that
    // child's own branch follows before the next sibling.
    const long node = ++node_;
    const std::size_t depth = lastAtLevel.size();
    const std::string name = root ? std::string("ALL") : KeywordName(k);
    const std::vector<std::uint32_t> children = ShownChildren(k);
    char text[256];
    std::snprintf(text, sizeof text, "<DIV ID=\"ID_%ld\" CLASS=\"item1\">", node);
    out += text;
    // One filler image for each ancestor level, while the node's own level gets the icon after the
    // loop. A node at depth 3 gets two: blank below an ancestor that was the last of its siblings,
    // a passing line below one that has more to come.
    for (std::size_t level = 1; level < depth; ++level) {
        out += "<IMG\n";
        out += lastAtLevel[level - 1] ? "SRC=\"images/decendants/tree_leaf_blank.png\" "
                                      : "SRC=\"images/decendants/tree_leaf_bypass.png\" ";
        out += "BORDER=\"0\" WIDTH=\"15\" HEIGHT=\"18\" ALIGN=\"ABSMIDDLE\">";
    }
    out += "<IMG\n";
    if (!children.empty()) {
        std::snprintf(text, sizeof text, "ID=\"TreeIcon_%ld\" ", node);
        out += text;
        out += "CLASS=\"treehandle\" ALT=\"collapse this branch\" TITLE=\"collapse this branch\" ";
        if (root)
            out +=
                last ? "SRC=\"images/ancestors/tree_open_only.png\" " : "SRC=\"images/ancestors/tree_open_first.png\" ";
        else
            out += last ? "SRC=\"images/ancestors/tree_open_last.png\" "
                        : "SRC=\"images/ancestors/tree_open_continue.png\" ";
        out += "ONCLICK=\"treenode_click(this)\" ";
    } else {
        out += last ? "SRC=\"images/decendants/tree_leaf_last.png\" "
                    : "SRC=\"images/decendants/tree_leaf_continue.png\" ";
    }
    out += "BORDER=\"0\" WIDTH=\"15\" HEIGHT=\"18\" ALIGN=\"ABSMIDDLE\">";

    // The root counts the collected pictures. Other nodes show the count of the search context,
    // not the length of their list in lists_.
    const int count = root ? static_cast<int>(pictures_.size()) : Count(k);
    // The name is escaped here, so the text goes into ALT and TITLE below as it is; escaping it
    // again would show the entities.
    const std::string about = "click for thumbnails of " + std::to_string(count) + (count == 1 ? " image" : " images") +
                              " that contain the keyword " + Html(name);
    // Keyword 0 has index -1, so the root's folder gets a name of its own instead of a number.
    if (root)
        out += "<IMG\nID=\"FolderIcon_Root\" ";
    else
        out += "<IMG\nID=\"FolderIcon_" + std::to_string(index_[k]) + "\" ";
    out += "CLASS=\"foldernode\" ONCLICK=\"foldernode_click(this)\" SRC=\"images/folders/folder_closed.png\" ALT=\"" +
           about + "\" WIDTH=\"15\" HEIGHT=\"13\" BORDER=\"0\" TITLE=\"" + about + "\" ALIGN=\"ABSMIDDLE\">";
    // This number, not the keyword's index, ties the checkbox to the DIV, the tree icon and the
    // text of the same row.
    std::snprintf(text, sizeof text, "<IMG\nID=\"Checkbox_%ld\" ", node);
    out += text;
    out += "CLASS=\"checkboxnode\" ONCLICK=\"checkbox_click(this)\" SRC=\"images/checkbox/nocheck_default_blur.png\" "
           "ONMOUSEOVER=\"checkbox_mouseover(this)\" ONMOUSEOUT=\"checkbox_mouseout(this)\" ALT=\"click to filter on " +
           Html(name) + "\" BORDER=\"0\" TITLE=\"click to filter on " + Html(name) +
           "\" ALIGN=\"ABSMIDDLE\"  WIDTH=\"15\" HEIGHT=\"13\">";
    std::snprintf(text, sizeof text, "<SPAN ID=\"Keyword_Text_%ld\">", node);
    out += text + Html(name) + "</SPAN>";
    for (std::size_t i = 0; i < children.size(); ++i) {
        const std::uint32_t child = children[i];
        if (written_[child])
            continue;
        // Marked before the descent, so a keyword that turns up again below itself is passed over
        // instead of being entered without end.
        written_[child] = true;
        const bool childLast = i + 1 == children.size();
        // The entry describes the child while its branch is written and is taken off again
        // afterwards, so the next sibling finds the vector as this node got it.
        lastAtLevel.push_back(childLast);
        WriteNode(out, child, childLast, lastAtLevel);
        lastAtLevel.pop_back();
    }
    // Closed after the children, so a whole branch lies inside the DIV of its parent.
    out += "</DIV>";
}

// The order of the parts matters: the arrays are written into an open SCRIPT element, the page
// script follows and has to close that element and open the body and an outer DIV, and only then
// can the tree be written.
std::string GalleryWriter::SearchTreePage(const std::string &script) {
    const std::size_t pictures = pictures_.size(), keywords = indexed_.size();
    std::string out = "<HTML>\n  <HEAD> <META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\">"
                      "<SCRIPT>\n\n";
    out += "numberOfImages = " + std::to_string(pictures) + "\n";
    out += "numberOfKeywords = " + std::to_string(keywords) + "\n";
    out += "imageDisplayCount = new Array(" + std::to_string(pictures + 2) + ")\n";
    out += "isChecked = new Array(" + std::to_string(keywords + 1) + ")\n";
    out += "isCollapsed = new Array(" + std::to_string(keywords + 1) + ")\n";
    out += "imagegoeson = new Array(" + std::to_string(pictures + 1) + ")\n";
    // Slot 0 is a filler, so picture number n finds its name in slot n.
    out += "image_names = [\"\"";
    for (const Picture &picture : pictures_)
        out += "," + ScriptString(picture.exportName);
    out += "]\n";
    // All lists end to end, again after a filler. Line breaks come before each 32nd entry of a
    // list and only keep the lines short.
    out += "big_array = [0";
    for (const std::vector<int> &list : lists_)
        for (std::size_t i = 0; i < list.size(); ++i)
            out += ((i + 1) % 32 == 0 ? ",\n" : ",") + std::to_string(list[i]);
    out += "]\n";
    // For each keyword, where its list starts in big_array and how long it is. Lists of 3, 1 and
    // of 2 give big_array 0, 3, 1, 2, pointers 0, 1, 3 and lengths 0, 2, 1. Index i stands in slot
    // i + 1 because of the filler.
    std::string pointers = "keyword_pointers = [0", lengths = "keyword_lengths = [0";
    std::size_t start = 1;
    for (const std::vector<int> &list : lists_) {
        pointers += "," + std::to_string(start);
        lengths += "," + std::to_string(list.size());
        start += list.size();
    }
    out += pointers + "]\n" + lengths + "]\n";
    out += script;
    written_.assign(c_.keyword_count, false);
    std::vector<bool> lastAtLevel;
    WriteNode(out, 0, true, lastAtLevel);
    // The DIV closed here is the one that the page script opened; WriteNode has closed its own.
    out += "</DIV>\n</BODY>\n</HTML>\n";
    return out;
}

std::string GalleryWriter::ImagesPage() const {
    std::string out = "<HTML>\n   <HEAD>\n      <META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\">"
                      "<TITLE></TITLE><STYLE TYPE=\"text/css\">DIV {\n"
                      "  margin: 10px;\n  height:160px;\n  width:100px;\n  text-align:center;\n  display: none;\n"
                      "  float: left;\n}\n.textcaption {\ndisplay:none;\n}\nSPAN {\n  margin-left: 5px;\n}\n</STYLE> \n"
                      "<SCRIPT LANGUAGE=\"JavaScript\">function clickDiv(thenode)\n{\n  //alert(thenode.id)\n}\n"
                      "</SCRIPT>\n</HEAD>\n<BODY ID=\"corvane\">\n";
    for (std::size_t p = 0; p < pictures_.size(); ++p) {
        const Picture &picture = pictures_[p];
        // Copies get a relative link and own files a file URL. Full encoding still leaves
        // characters such as the ampersand in a URL, so the link goes through Html below as well.
        const std::string href = (options_ & kPicturesInPhotos)
                                     ? "images/photos/" + PathSegment(picture.exportName)
                                     : QUrl::fromLocalFile(QString::fromStdString(picture.ownFile))
                                           .toString(QUrl::FullyEncoded)
                                           .toStdString();
        // Joined unescaped and passed through Html once on output. Keywords without an index, such
        // as those that carry values, are left out.
        std::string names;
        for (const std::uint32_t k : picture.keywords)
            if (Indexed(k)) {
                const char *name = CvDbE_GetKeywordName(k);
                names += (names.empty() ? "" : ", ") + std::string(name ? name : "");
            }
        // Only the longer side is fixed, at 100 pixels, and the browser works out the other, so
        // thumbnails keep their shape. The ID carries the picture number that big_array refers to.
        out += "    <DIV ONCLICK=\"clickDiv(this)\" ID=\"image_" + std::to_string(p + 1) + "\"><a href=\"" +
               Html(href) + "\" target=\"fraFolder\"><IMG BORDER=\"1\" TITLE=\"" + Html(names) + "\" ALT=\"" +
               Html(names) + "\" SRC=\"images/thumbnails/" + PathSegment(picture.thumbnailName) +
               (IsPortrait(picture.image) ? "\" HEIGHT=\"100\"></a></DIV>\n" : "\" WIDTH=\"100\"></a></DIV>\n");
    }
    out += "</BODY>\n</HTML>\n";
    return out;
}

// The page script: the user's own copy first, else the one shipped. Without either the page still closes
// its script and head and opens the body and the DIV that the tree's end closes, so that it stays well-formed.
std::string PageScript(LPCWSTR userDataFolder, LPCWSTR installFolder) {
    for (LPCWSTR folder : {userDataFolder, installFolder}) {
        if (!folder || !*folder)
            continue;
        const fs::path path = fs::path(cvplat::Utf16ToUtf8(folder)) / "WebSearch" / "jf2.jf";
        if (std::FILE *file = cvplat::OpenRegularStream(path.c_str(), "rb")) {
            std::string text;
            char buffer[8192];
            // Read in binary and in blocks until fread returns 0, so the script reaches the page
            // byte for byte.
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
                text.append(buffer, n);
            std::fclose(file);
            return text;
        }
    }
    return "</SCRIPT>\n</HEAD>\n<BODY>\n<DIV>\n";
}

} // namespace

int WriteSearchTreePage(const char *exportFolder, SearchContext *context, DWORD options, LPCWSTR userDataFolder,
                        LPCWSTR installFolder) {
    if (!exportFolder || !*exportFolder || !context)
        return 1;
    const fs::path folder(exportFolder);
    std::error_code ec;
    GalleryWriter writer(*context, options);
    // The empty page replaces the tree of an earlier export; an images.html that is already in the
    // folder stays as it was.
    if (!writer.Collect())
        return cvplat::ReplaceFileContents(folder / "search_tree.html", "", ec) ? 0 : 1;
    const bool tree = cvplat::ReplaceFileContents(folder / "search_tree.html",
                                                  writer.SearchTreePage(PageScript(userDataFolder, installFolder)), ec);
    // Written even if the tree page failed; the result is 0 only when both were replaced.
    const bool images = cvplat::ReplaceFileContents(folder / "images.html", writer.ImagesPage(), ec);
    return tree && images ? 0 : 1;
}
