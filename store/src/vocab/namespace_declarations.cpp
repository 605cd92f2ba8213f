// The namespace declarations (xmlns attributes) of vocabulary documents: each binds a prefix to the
// root of the declared namespace, found or made.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/namespaces.h"
#include "tables/image_state.h"
#include "vocab/namespace_internal.h"

#include <atomic>
#include <cstring>
#include <string>
#include <string_view>

namespace cvstore {

namespace {

// Roots of declarations without a prefix are numbered across the whole process.
std::atomic<std::int32_t> g_unnamed_namespaces{1};

// These four are the white space characters of XML.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The latest binding of prefix in the list names a root whose URI is uri.
bool LatestBindingNames(const CV_PREFIX_URILIST_STRUCT_T *list, std::string_view prefix, std::string_view uri) {
    // Searching from the end lets a later binding hide an earlier one of the same prefix. The
    // first match decides, even when an older binding names the right URI.
    for (std::int32_t i = list->count - 1; i >= 0; --i) {
        const char *bound = reinterpret_cast<const char *>(list->first[i]);
        if (bound && prefix == bound) {
            const char *root_uri = RootUriText(static_cast<std::uint32_t>(list->second[i]));
            return root_uri && uri == root_uri;
        }
    }
    return false;
}

// Reports a failure as the negated position. A refusal at position 0 gives 0, while a success is
// positive, so callers have to treat zero as failure too. A null detail leaves the context's
// earlier text in place.
std::int32_t Refuse(CV_NS_DECLARATION_CONTEXT *context, std::size_t position, const char *detail) {
    if (context && detail)
        context->detail = detail;
    return -static_cast<std::int32_t>(position);
}

} // namespace

// The list owns its prefix texts. They are freed before the list, since their addresses are stored
// in it.
void FreePrefixBindings(CV_PREFIX_URILIST_STRUCT_T *list) {
    if (!list)
        return;
    for (std::int32_t i = 0; i < list->count; ++i) {
        void *text = reinterpret_cast<void *>(list->first[i]);
        CvMarkup_Free(&text);
    }
    CvMarkup_FreePrefixUriList(list);
}

} // namespace cvstore

using namespace cvstore;

// Expects position just behind xmlns, at the colon or the equals sign, and returns the position of
// what follows the declaration. For xmlns:cv="u" x with position 5, the equals sign is at 8, the
// closing quote at 11, and the result is 13.
int32_t CvDb_ReadNamespaceDeclaration(int32_t reader_flags, const char *text, int32_t position, uint32_t parent,
                                      CV_PREFIX_URILIST_STRUCT_T *prefixes, int32_t compartment,
                                      CV_NS_DECLARATION_CONTEXT *context) {
    if (!text || position < 0 || !prefixes)
        return -(position < 0 ? 0 : position);
    const std::string_view all(text);
    std::size_t at = static_cast<std::size_t>(position);
    if (at >= all.size())
        return Refuse(context, at, nullptr);
    std::string prefix;
    // A prefixed declaration runs up to the equals sign. A blank in between is refused, so the
    // prefix must touch the sign.
    if (all[at] == ':') {
        const std::size_t equals = all.find('=', at + 1);
        if (equals == std::string_view::npos)
            return Refuse(context, at, nullptr);
        prefix = all.substr(at + 1, equals - at - 1);
        for (char c : prefix)
            if (IsBlank(c))
                return Refuse(context, at, nullptr);
        at = equals;
    }
    // The quote has to follow the equals sign directly; a blank between them is refused.
    if (at >= all.size() || all[at] != '=' || at + 1 >= all.size() || (all[at + 1] != '"' && all[at + 1] != '\''))
        return Refuse(context, at, nullptr);
    const char quote = all[at + 1];
    const std::size_t start = at + 2;
    // The closing quote must be of the same sort as the opening one, so the other sort may appear
    // inside the URI.
    const std::size_t end = all.find(quote, start);
    if (end == std::string_view::npos)
        return Refuse(context, at, nullptr);
    const std::string uri(all.substr(start, end - start));
    if (uri.empty())
        return Refuse(context, at, "uri must have a nontrivial unique value");

    // Parsing touched nothing but the caller's text; from here on the store is used, so the lock
    // is taken now.
    StoreGuard lock(StoreMutex());
    // A checking reader creates no root and changes no loaded version, and its request carries no
    // undo information. It still binds the prefix when the root exists.
    const bool checking = (reader_flags & CV_READER_CHECKING) != 0;
    RootRequest request;
    request.parent = parent;
    // The request holds pointers into local strings, so these have to outlive the FindRoot calls.
    request.name = prefix.c_str();
    request.compartment = compartment;
    request.time = context ? context->time : 0;
    if (!checking && context) {
        request.undo_context = context->undo_context;
        request.undo_list = context->undo_list;
        request.user_prefixes = context->user_prefixes;
    }
    std::int32_t minor_position = 0, minor = 0, major = 0, kind = 0;
    char name[65] = {}, user[65] = {};
    const bool valid = CvMarkup_GetURIInfo(uri.c_str(), minor_position, minor, &major, name, user, &kind) == 1;

    // Looked up first without creating, so that a new root gets the kind its URI names and an unnamed
    // declaration gets a numbered name.
    RootRequest lookup = request;
    lookup.mode = CV_NS_LOOKUP_ONLY;
    std::uint32_t root = FindRoot(uri, lookup);
    bool created = false;
    // The declaration may name another version of a namespace already in the store. The loaded
    // version is then raised, never lowered: with 1.3 loaded, a URI of version 1.5 sets 1.5, and
    // one of 1.2 changes nothing.
    if (root != 0 && !checking) {
        const char *bound = RootUriText(root);
        CV_NAMESPACE_RECORD *ns = NamespaceRecordOf(root);
        if (ns && valid && (!bound || uri != bound) && major >= ns->loaded_version[0] &&
            minor > ns->loaded_version[1]) {
            ns->loaded_version[0] = static_cast<std::uint16_t>(major);
            ns->loaded_version[1] = static_cast<std::uint16_t>(minor);
        }
    } else if (root == 0 && !checking) {
        // The last letter of the URI gives the kind; the text is known to be nonempty here.
        const char last = uri.back();
        request.kind = last == 'm' ? CV_NS_MODULE : last == 'q' ? CV_NS_QUALIFIER : CV_NS_VOCABULARY;
        // When reading for undo, the mode is 0 and the undo context stays in the request.
        // Otherwise the newest version is recorded and the context is taken out.
        request.mode = (reader_flags & CV_READER_UNDO) ? 0 : CV_NS_RECORD_NEWEST;
        if (!(reader_flags & CV_READER_UNDO))
            request.undo_context = nullptr;
        // The counter moves on for a prefixed declaration as well, so the numbers of unnamed roots
        // may have gaps. They serve to keep names apart, not to count.
        const std::string unnamed = "No_Name_Namespace" + std::to_string(g_unnamed_namespaces.fetch_add(1));
        request.name = prefix.empty() ? unnamed.c_str() : prefix.c_str();
        root = FindRoot(uri, request);
        created = root != 0;
    }
    // A root that was found is bound again. A root just created is skipped if the newest binding
    // of the prefix already leads to this URI, which avoids a double entry.
    if (root != 0 && !(created && LatestBindingNames(prefixes, prefix, uri))) {
        // The list takes over this copy, and FreePrefixBindings releases it. A missing prefix is
        // stored as an empty text rather than null, so that LatestBindingNames can match it.
        auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(prefix.size() + 1), 1, "nsdp"));
        std::memcpy(copy, prefix.data(), prefix.size());
        CvMarkup_AddToPrefixUriList(prefixes, reinterpret_cast<uintptr_t>(copy), static_cast<intptr_t>(root),
                                    static_cast<intptr_t>(minor), 0, "nsdl");
    }
    // Skipping trailing blanks leaves the reader at the next attribute or at the end of the tag.
    std::size_t behind = end + 1;
    while (behind < all.size() && IsBlank(all[behind]))
        ++behind;
    return static_cast<std::int32_t>(behind);
}
