// The summary of a search result: the matching files with chosen keyword values (the summary columns a
// search file marks with `annotate`), as an XML document of nested elements per file, or as
// comma-separated rows, one per file or two per folder with the lowest and highest values.
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvstore/catalogue_xml.h"
#include "cvstore/param_model.h"
#include "cvstore/param_values.h"
#include "cvstore/search_context.h"
#include "graph/graph_internal.h"
#include "tables/image_state.h"
#include "tables/store_state.h"
#include "trees/tree_internal.h"
#include "vocab/vocabulary_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace cvstore;

namespace {

// Builds the summary in one string while the store mutex is held, then writes it to the stream or
// hands it back as a block. The three codes here choose comma-separated text; another
// summary_format gives XML. Both forms walk the result chain through ResultImages and match an
// image's slots to columns by the numbers in summary_marks. The XML form takes the first slot of a
// column and rebuilds the nesting above it as a tree of elements. The text form first lays out a
// row of columns in WriteText, then fills copies of it per file, or per folder with the extremes.
enum : std::uint32_t { kNsText = 1, kText = 2, kCsText = 4 };
// Values of summary_naming that the text form knows. With another value the rows of Files carry no
// name and begin with the comma of the first column.
enum : std::uint32_t { kByPathName = 0, kFolderAndTitle = 5, kFolderCounts = 6 };

constexpr std::size_t kXmlValueBuffer = 4096;
constexpr std::size_t kTextValueBuffer = 33173;

const perTreenode *NodeOf(std::uint32_t k) {
    // Out-of-range keywords, empty entries and tagged records all come back as null, so callers
    // need a single test before they read the node.
    const perTreenode *r = k < g_kw.count ? Record(k) : nullptr;
    return r && !IsTaggedRecord(r) ? r : nullptr;
}

std::string ValueText(std::uint32_t k, std::uint64_t value, std::size_t size) {
    const perTreenode *r = NodeOf(k);
    // Zero-filled, so the result is an empty string if the conversion writes nothing. Without a
    // usable node the value is converted with type and data type 0.
    std::vector<char> buffer(size, '\0');
    CvDbu_MakeParamToString(r ? r->param_type : 0, r ? r->data_type : 0, value, buffer.data(),
                            static_cast<std::uint32_t>(size));
    return buffer.data();
}

std::string Taken(char *text) {
    // Takes over the block: it is copied and then freed, so the caller must not use the pointer
    // afterwards. Null gives an empty string.
    std::string out = text ? text : "";
    if (text)
        CvMarkupFree(text);
    return out;
}

// The images of the result chain, in its order.
std::vector<std::uint32_t> ResultImages(SearchContext &ctx) {
    std::vector<std::uint32_t> images;
    // An id has to be below both counts, since it indexes the context's result_next as well as the
    // store's image tables.
    const std::uint32_t limit = std::min(ctx.image_count, g_side.image_count);
    // The chain ends at 0 or a negative link. The size test also ends a walk over links that run
    // in a circle.
    for (std::int32_t i = ctx.result_head; i > 0 && static_cast<std::uint32_t>(i) < limit && images.size() < limit;
         i = ctx.result_next[i])
        images.push_back(static_cast<std::uint32_t>(i));
    return images;
}

// The keyword's column number when it is a summary column, else 0 (also for slot markers).
std::int32_t ColumnOf(const SearchContext &ctx, std::uint32_t k) {
    // Slot markers are numbers from g_kw.count upwards, so the range test removes them before
    // status and summary_marks are indexed. Callers in the text form read 0 as no column.
    if (k == 0 || k >= ctx.keyword_count || k >= g_kw.count || !(ctx.status[k] & CV_SS_ANNOTATED))
        return 0;
    return ctx.summary_marks ? ctx.summary_marks[k] : 0;
}

// XML form ------------------------------------------------------------------------------------------------

struct Element {
    std::uint32_t keyword = 0;
    // Stays false for an element that is there just to hold the ones below it.
    bool has_value = false;
    std::uint64_t value = 0;
    // Held by pointer, so the references from ChildFor stay valid when a vector of siblings grows.
    std::vector<std::unique_ptr<Element>> children;
};

Element &ChildFor(std::vector<std::unique_ptr<Element>> &children, std::uint32_t k) {
    // Siblings are matched by keyword, not by slot: values below two parent slots with the same
    // keyword end up in one element. New elements go to the end, which keeps the order of first
    // use.
    for (auto &c : children)
        if (c->keyword == k)
            return *c;
    children.push_back(std::make_unique<Element>());
    children.back()->keyword = k;
    return *children.back();
}

// The chain of keywords from the top of the item down to the slot: the namespace root of the top-level
// slot, its keyword and those of the slots below it; a parent slot that is a marker ends the chain there.
std::vector<std::uint32_t> ChainOf(const ImageRecord &r, std::int32_t slot) {
    std::vector<std::uint32_t> chain;
    std::int32_t s = slot;
    // The walk goes upwards and inserts at the front. For slot 5 under slot 2, itself at the top
    // with namespace root R, the chain grows from {k5} to {k2, k5} to {R, k2, k5}. Counting the
    // steps ends the walk even if the parent links form a loop.
    for (std::int32_t steps = 0; steps < r.slot_count; ++steps) {
        const std::uint32_t k = r.slot_keywords()[s];
        if (k >= g_kw.count)
            break; // a marker
        chain.insert(chain.begin(), k);
        const std::int32_t parent = r.slot_parents()[s];
        if (parent <= 0 || parent >= r.slot_count) {
            // Parent 0 means a top-level slot, and that alone gets the namespace root in front. A
            // negative or too large parent ends the chain without one.
            if (parent == 0)
                if (const perTreenode *node = NodeOf(k); node && node->root != 0 && node->root != k)
                    chain.insert(chain.begin(), node->root);
            break;
        }
        s = parent;
    }
    return chain;
}

// Writes items depth first into the caller's string. The list of declared namespaces works as a
// stack: Write pops what it pushed, so it is empty again between items.
struct XmlWriter {
    const SearchContext &ctx;
    std::string &out;
    std::vector<std::uint32_t> declared; // namespaces declared on the open elements

    bool IsRoot(std::uint32_t k) const {
        const perTreenode *r = NodeOf(k);
        return r && r->root == k;
    }
    std::uint32_t NamespaceOf(std::uint32_t k) const {
        const perTreenode *r = NodeOf(k);
        return r ? r->root : 0;
    }
    std::string Prefix(std::uint32_t k) const {
        // A keyword without a namespace root falls back to the prefix cv, which WriteXml binds on
        // the outermost element.
        const std::uint32_t root = NamespaceOf(k);
        return root ? std::string(NameOf(root)) : std::string("cv");
    }

    void Write(const Element &e, int level) {
        const std::uint32_t k = e.keyword;
        const std::uint32_t ns = NamespaceOf(k);
        std::string open;
        // A namespace root is written as its compartment, on the current line; other elements
        // start a new line indented by two spaces per level. IsRoot has already shown that the
        // node exists, so it can be read without a test.
        if (IsRoot(k)) {
            const char *compartment = CvDbu_Get_compartment_names(NodeOf(k)->compartment);
            open = std::string("cv:") + (compartment ? compartment : "");
            out += "<" + open;
        } else {
            open = Prefix(k) + ":" + std::string(NameOf(k));
            out += "\n" + std::string(static_cast<std::size_t>(level) * 2, ' ') + "<" + open;
        }
        // The element's vocabulary is declared where it is first needed.
        const bool declare = ns != 0 && std::find(declared.begin(), declared.end(), ns) == declared.end();
        // A root R at level 1 declares its vocabulary, and the elements of R inside it find R on
        // the stack and don't repeat it. A later sibling of that root declares it again, because R
        // was popped at the closing tag. The flag is kept so that the pop matches the push.
        if (declare) {
            const char *uri = UriOfRoot(ns);
            if (uri && *uri)
                out += " xmlns:" + std::string(NameOf(ns)) + "='" + EscapedXml(uri) + "'";
            declared.push_back(ns);
        }
        out += ">";
        // The value comes before the children, so an element with both has mixed content.
        if (e.has_value)
            out += EscapedXml(ValueText(k, e.value, kXmlValueBuffer));
        for (const auto &c : e.children)
            Write(*c, level + 1);
        out += "</" + open + ">";
        if (declare)
            declared.pop_back();
    }

    void Item(std::uint32_t image) {
        out += "<item pathname='" + Taken(CvDbE_MakeImagePathXml(image)) + "'>\n";
        const ImageRecord &r = Image(image);
        // Columns already taken for this image. Keywords may share a column number, and then the
        // first matching slot supplies the value.
        std::vector<std::int32_t> gathered;
        std::vector<std::unique_ptr<Element>> top;
        for (std::int32_t s = 1; s < r.slot_count; ++s) {
            const std::uint32_t k = r.slot_keywords()[s];
            if (k >= g_kw.count || !(k < ctx.keyword_count && (ctx.status[k] & CV_SS_ANNOTATED)))
                continue;
            const std::int32_t column = ColumnOf(ctx, k);
            if (std::find(gathered.begin(), gathered.end(), column) != gathered.end())
                continue;
            gathered.push_back(column);
            std::vector<std::unique_ptr<Element>> *level = &top;
            Element *placed = nullptr;
            for (const std::uint32_t c : ChainOf(r, s)) {
                // A keyword directly below itself in the chain is folded into one element instead
                // of being nested.
                if (placed && placed->keyword == c)
                    continue;
                placed = &ChildFor(*level, c);
                level = &placed->children;
            }
            // The value belongs to the last element of the chain. That element may already exist
            // as the parent of an earlier slot; it then keeps its children and gains the value.
            if (placed) {
                placed->has_value = true;
                placed->value = r.slot_values()[s];
            }
        }
        for (const auto &e : top)
            Write(*e, 1);
        out += "</item>\n";
    }
};

void WriteXml(SearchContext &ctx, std::string &out, bool to_stream) {
    // The default namespace and the prefix cv share one URI, so the unprefixed item elements and
    // the cv elements are in the same namespace. The extra space in the stream form has no meaning
    // in XML.
    out += std::string("<searchResult xmlns='") + CvVocabularyUri() + "' xmlns:cv='" + CvVocabularyUri() +
           (to_stream ? "'  xmlns:cvncs='" : "' xmlns:cvncs='") + CvNcsUri() + "'>\n";
    XmlWriter w{ctx, out, {}};
    for (const std::uint32_t image : ResultImages(ctx))
        w.Item(image);
    out += "</searchResult>\n";
}

// Text forms ----------------------------------------------------------------------------------------------

// A field as comma-separated text keeps it: one holding a comma, a double quote, CR or LF is quoted,
// with its quotes doubled.
std::string Field(const std::string &text) {
    // For example a,"b" becomes "a,""b""", while text without these characters passes unchanged.
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string Decoded(std::string_view name) {
    char *plain = nullptr;
    // A string_view need not be terminated, so the name is copied before its c_str is passed on.
    // Taken frees the decoded text.
    const std::string text(name);
    CvMarkup_DeEscapeTextA(0, &plain, text.c_str(), 0, "nsrm");
    return Taken(plain);
}

// One cell of a row. WriteText sets the keyword; presence and value are filled in for each file or
// folder. Keyword 0 leaves the cell empty.
struct Column {
    std::uint32_t keyword = 0;
    bool present = false;
    std::uint64_t value = 0;
};

struct TextWriter {
    const SearchContext &ctx;
    std::uint32_t format;
    std::string &out;
    std::vector<Column> columns; // by column number; entry 0 unused

    void Row(const std::vector<Column> &row) {
        for (std::size_t c = 1; c < row.size(); ++c) {
            const Column &col = row[c];
            // The comma is written before the test for an empty cell, so later columns keep their
            // position. The leading fields must already be in the string.
            out += ',';
            if (!col.present || col.keyword == 0)
                continue;
            const std::uint32_t k = col.keyword;
            // Without the enabled bit a keyword shows just its presence: as 1 in kCsText, as its
            // prefixed name in the other two text formats. With it, these give the bare value or
            // name='value'.
            const bool with_value = k < ctx.keyword_count && (ctx.status[k] & CV_KS_ENABLED);
            const perTreenode *r = NodeOf(k);
            const std::string name =
                Decoded(r && r->root ? NameOf(r->root) : std::string_view()) + ":" + Decoded(NameOf(k));
            const std::string value = with_value ? ValueText(k, col.value, kTextValueBuffer) : std::string();
            if (format == kCsText)
                out += Field(with_value ? value : "1");
            else
                out += Field(with_value ? name + "='" + value + "'" : name);
        }
        out += '\n';
    }

    void Files(const std::vector<std::uint32_t> &images, std::uint32_t layout) {
        for (const std::uint32_t image : images) {
            const ImageRecord &r = Image(image);
            const char *folder = IsFolder(r.folder) && g_folders.keys[r.folder] ? g_folders.keys[r.folder] : "";
            if (layout == kByPathName)
                out += Field(Taken(CvDbE_MakeImagePathXml(image)));
            else if (layout == kFolderAndTitle)
                out += Field(folder) + ",/," + Field(r.file_name);
            // A file without slots still ends its line, with every column empty.
            std::vector<Column> row = columns;
            for (std::int32_t s = 1; s < r.slot_count; ++s) {
                const std::uint32_t k = r.slot_keywords()[s];
                const std::int32_t c = ColumnOf(ctx, k);
                // A later slot of the same column replaces an earlier one, so here the last slot
                // counts. The cell also takes over the slot's own keyword, which may differ from
                // the one in the layout row.
                if (c > 0 && static_cast<std::size_t>(c) < row.size())
                    row[static_cast<std::size_t>(c)] = {k, true, r.slot_values()[s]};
            }
            Row(row);
        }
    }

    void Folders(const std::vector<std::uint32_t> &images);
};

// The lowest and highest value of one column over a folder's matching files.
struct Extremes {
    bool seen = false;
    // Meaningful once seen is set. For text these are pointers to the images' own strings, not
    // copies.
    std::uint64_t low = 0, high = 0;
};

double Quotient(std::uint64_t rational) {
    // The upper half is a signed numerator, the lower half the denominator less one, so division
    // by zero can't occur: 0x0000000100000003 is 1/4, or 0.25. The 1 is added as a double, so a
    // lower half of 0xFFFFFFFF doesn't wrap to 0.
    const auto numerator = static_cast<std::int32_t>(static_cast<std::uint32_t>(rational >> 32));
    const auto denominator = static_cast<double>(static_cast<std::uint32_t>(rational)) + 1.0;
    return static_cast<double>(numerator) / denominator;
}

// Orders two values of the parameter type: negative, 0 or positive; false for types without an order.
bool CompareValues(std::uint8_t type, std::uint64_t a, std::uint64_t b, int &order) {
    // Dates and integers compare by their lower 32 bits, so 0xFFFFFFFF is the largest unsigned
    // value but -1 as a signed one. Text needs two valid string pointers, which Update ensures.
    switch (type) {
    case CV_PT_DATE:
    case CV_PT_US_INTEGER: {
        const auto x = static_cast<std::uint32_t>(a), y = static_cast<std::uint32_t>(b);
        order = x < y ? -1 : x > y ? 1 : 0;
        return true;
    }
    case CV_PT_S_INTEGER: {
        const auto x = static_cast<std::int32_t>(static_cast<std::uint32_t>(a));
        const auto y = static_cast<std::int32_t>(static_cast<std::uint32_t>(b));
        order = x < y ? -1 : x > y ? 1 : 0;
        return true;
    }
    case CV_PT_TEXT:
        order = std::strcmp(reinterpret_cast<const char *>(static_cast<std::uintptr_t>(a)),
                            reinterpret_cast<const char *>(static_cast<std::uintptr_t>(b)));
        return true;
    case CV_PT_RATIONAL: {
        const double x = Quotient(a), y = Quotient(b);
        order = x < y ? -1 : x > y ? 1 : 0;
        return true;
    }
    default:
        return false;
    }
}

void Update(Extremes &e, std::uint8_t type, std::uint64_t value) {
    // Texts are compared only while resident; a value in the string vault has no text here.
    if (type == CV_PT_TEXT && (value == 0 || (value & 1)))
        return;
    if (type == CV_PT_DATE || type == CV_PT_US_INTEGER)
        value &= 0xFFFFFFFFu;
    int order = 0;
    if (!e.seen) {
        // Comparing the value with itself just asks whether the type has an order. If not, the
        // column is never seen and stays empty in both folder rows.
        if (!CompareValues(type, value, value, order))
            return;
        e = {true, value, value};
        return;
    }
    // The first value became both extremes, so 7, 4, 9 go from 7/7 to 4/7 to 4/9.
    if (CompareValues(type, value, e.low, order) && order < 0)
        e.low = value;
    if (CompareValues(type, value, e.high, order) && order > 0)
        e.high = value;
}

void TextWriter::Folders(const std::vector<std::uint32_t> &images) {
    // A mark means matched but not yet counted. ResultImages keeps ids below this size.
    std::vector<bool> marked(g_side.image_count, false);
    for (const std::uint32_t image : images)
        marked[image] = true;
    for (const std::uint32_t image : images) {
        // Already counted with its folder. Folders therefore appear in the order of their first
        // image in the chain.
        if (!marked[image])
            continue;
        const std::uint32_t folder = Image(image).folder;
        std::vector<Extremes> extremes(columns.size());
        std::int32_t count = 0;
        const auto visit = [&](std::uint32_t i) {
            // Folder images outside the result have no mark and are passed over; clearing the mark
            // keeps an image from being counted twice.
            if (i >= marked.size() || !marked[i])
                return;
            marked[i] = false;
            ++count;
            const ImageRecord &r = Image(i);
            for (std::int32_t s = 1; s < r.slot_count; ++s) {
                const std::uint32_t k = r.slot_keywords()[s];
                const std::int32_t c = ColumnOf(ctx, k);
                if (c <= 0 || static_cast<std::size_t>(c) >= columns.size() || columns[c].keyword == 0)
                    continue;
                // The type comes from the column's keyword, not the slot's, so one column is
                // compared by one rule throughout.
                const perTreenode *node = NodeOf(columns[c].keyword);
                Update(extremes[static_cast<std::size_t>(c)], node ? node->param_type : 0, r.slot_values()[s]);
            }
        };
        // An image without a folder record gets a pair of rows of its own, with count 1.
        if (IsFolder(folder) && g_folders.records[folder])
            ForEachFolderImage(*g_folders.records[folder], visit);
        else
            visit(image);
        std::vector<Column> low = columns, high = columns;
        for (std::size_t c = 1; c < columns.size(); ++c) {
            low[c].present = high[c].present = extremes[c].seen;
            low[c].value = extremes[c].low;
            high[c].value = extremes[c].high;
        }
        const char *path = IsFolder(folder) && g_folders.keys[folder] ? g_folders.keys[folder] : "";
        out += Field(path) + "," + std::to_string(count);
        Row(low);
        // The second row has MAX in place of the path. Three files with 7, 4 and 9 give a path row
        // with count 3 and the value 4, then a MAX row with count 3 and the value 9.
        out += "MAX," + std::to_string(count);
        Row(high);
    }
}

void WriteText(SearchContext &ctx, std::string &out) {
    TextWriter w{ctx, ctx.summary_format, out, {}};
    // One more than the highest column number, so that number is itself a valid index.
    w.columns.resize(static_cast<std::size_t>(ctx.summary_mark_max) + 1);
    // When keywords share a column the highest-numbered one stays in the layout row, and its type
    // rules the folder comparison.
    for (std::uint32_t k = 1; k < std::min(ctx.keyword_count, g_kw.count); ++k) {
        const std::int32_t c = ColumnOf(ctx, k);
        if (c > 0 && static_cast<std::size_t>(c) < w.columns.size())
            w.columns[static_cast<std::size_t>(c)].keyword = k;
    }
    const std::vector<std::uint32_t> images = ResultImages(ctx);
    if (ctx.summary_naming == kFolderCounts)
        w.Folders(images);
    else
        w.Files(images, ctx.summary_naming);
}

} // namespace

char *CvDbE_OutputSearchSummary(FILE *stream, SearchContext *ctx, void *) {
    // Null is also the normal return after writing to a stream, so it doesn't tell a failure from
    // success.
    if (!ctx || !ctx->status || !ctx->result_next)
        return nullptr;
    std::string out;
    const std::uint32_t format = ctx->summary_format;
    const bool text = format == kNsText || format == kText || format == kCsText;
    {
        // Held while the store's tables are read and released before the stream is written.
        StoreGuard lock(StoreMutex());
        if (text)
            WriteText(*ctx, out);
        else
            WriteXml(*ctx, out, stream != nullptr);
    }
    if (stream) {
        std::fwrite(out.data(), 1, out.size(), stream);
        return nullptr;
    }
    // Possible in text form when no image matched; the XML form has at least its outer element.
    if (out.empty())
        return nullptr;
    // The caller owns the block. The extra byte is the terminator, which the copy doesn't write,
    // so the block has to come zero-filled.
    auto *block = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(out.size() + 1), 1, "nsrm"));
    std::memcpy(block, out.data(), out.size());
    return block;
}
