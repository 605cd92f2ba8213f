// Reading a fragment of a vocabulary (one node and its descendants, as the tag tree edits it) into the
// store: a checking pass first, so that a broken fragment changes nothing.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/uris.h"
#include "cvstore/namespaces.h"
#include "vocab/namespace_internal.h"

#include <atomic>

namespace cvstore {

namespace {

// Goes into document_kind of the reading state, so the fragment is read as content standing inside
// a namespace element.
constexpr std::int32_t kInsideNamespaceElement = 13;
constexpr std::uint32_t kFragmentFlag = 0x40000;
constexpr std::uint32_t kCheckingPass = 0x80;

// Atomic because the reader is installed, and loaded by the fragment call, without the store lock.
std::atomic<FragmentReader> g_fragment_reader{nullptr};

} // namespace

void SetFragmentReader(FragmentReader reader) {
    g_fragment_reader.store(reader);
}

} // namespace cvstore

using namespace cvstore;

// Returns -1 for null text, no installed reader, a keyword out of range or a failed checking pass.
// Returns -3 when the loading pass fails after the check succeeded; nothing here undoes what that
// pass had already done.
int32_t CvDbE_GetNamespaceFragment(const char *xml, uint32_t keyword, intptr_t word1, intptr_t word2,
                                   uint32_t language_keyword, CTreeCtrl *tree, void *reader_arguments,
                                   int32_t check_only) {
    const FragmentReader reader = g_fragment_reader.load();
    if (!xml || !reader)
        return -1;
    StoreGuard lock(StoreMutex());
    // Tested under the lock, because g_kw.count belongs to the store; valid keywords run from 1 to
    // count - 1.
    if (keyword == 0 || keyword >= g_kw.count)
        return -1;
    const std::uint32_t cvsid = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/cvsid_01_001.cvtv");
    FragmentReading state;
    state.text = xml;
    state.keyword = keyword;
    state.record = Record(keyword);
    // A language keyword of 0 or out of range is no error; the reading then simply has no
    // languages node.
    state.languages =
        language_keyword != 0 && language_keyword < g_kw.count ? ChildByName(language_keyword, "languages") : 0;
    // The guard matters because ChildByName takes parent 0 as the top level, so a missing root
    // would otherwise find an unrelated keyword.
    state.particulars = cvsid ? ChildByName(cvsid, "particulars") : 0;
    state.preferred_prefix = state.particulars ? ChildByName(state.particulars, "preferred_prefix") : 0;
    state.namespace_uri = state.particulars ? ChildByName(state.particulars, "namespace_uri") : 0;
    state.document_label = "vocabulary fragment";
    state.document_kind = kInsideNamespaceElement;
    state.flags = kFragmentFlag;
    state.words[0] = word1;
    state.words[1] = word2;
    state.tree = tree;
    state.reader_arguments = reader_arguments;

    // Each pass gets its own copy of the state and an empty prefix list, so neither changes to the
    // state nor prefix bindings from the checking pass reach the loading pass. The bindings are
    // freed whether the reading succeeds or not.
    const auto read = [&](std::uint32_t kind_flags) {
        CV_PREFIX_URILIST_STRUCT_T prefixes{};
        FragmentReading pass = state;
        pass.prefixes = &prefixes;
        pass.kind_flags = kind_flags;
        const std::int32_t result = reader(pass);
        FreePrefixBindings(&prefixes);
        return result;
    };
    if (read(kCheckingPass) != 0)
        return -1;
    if (check_only)
        return 0;
    return read(0) != 0 ? -3 : 0;
}
