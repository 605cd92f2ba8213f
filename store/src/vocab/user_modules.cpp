// User modules: finding or making the user's own module namespace of a node of another vocabulary.
#include "cvstore/user_modules.h"

#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/messages.h"
#include "cvstore/modules.h"
#include "cvstore/namespaces.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_presentation.h"
#include "graph/graph_internal.h"
#include "tables/store_state.h"
#include "vocab/namespace_internal.h"

#include <string>

namespace cvstore {
namespace {

// Room in bytes for the user name, the namespace prefix and the combined prefix, terminator
// included. CvDbE_GetPrefixName is given its buffer without a size, so this must stay at least as
// large as what that call may write.
constexpr std::size_t kNameRoom = 65;
// Tail of each candidate URI. The URI is user base, combined prefix and this suffix put together
// without a separator, so the base has to end in its own one.
constexpr const char *kModuleSuffix = "_01_001.cvtvm";
// Numbers tried after the plain candidate before giving up on finding a free module URI.
constexpr std::int32_t kCandidateLimit = 10000;

std::string Help(const char *key) {
    return cvplat::Utf16ToUtf8(CvDb_GetCVAP(CV_MSG_HELP, key));
}

// "Module with <user>'s  <friendly name> Tags" in the texts of the message catalogue.
std::string DefaultModuleName(CV_KWLIST_STRUCT_T *bases, std::uint32_t owner, const char *language) {
    char user[kNameRoom] = {};
    CvMarkup_GetUsernameI(bases, 0, user, sizeof user);
    const std::string before_id =
        Help("A Reorganization of CVAP/Globals/Modules Friendly Name/Before ID/Text as Help/Module with");
    const std::string after_id =
        Help("A Reorganization of CVAP/Globals/Modules Friendly Name/After ID/Text as Help/'s");
    const std::string before_tag =
        Help("A Reorganization of CVAP/Globals/Modules Friendly Name/Before Tag/Text as Help/ ");
    const std::string after_tag =
        Help("A Reorganization of CVAP/Globals/Modules Friendly Name/After Tag/Text as Help/Tags");
    const std::string name = cvplat::Utf16ToUtf8(FriendlyNameOf(owner, language));
    // The user name runs straight into after_id, so that a possessive ending touches it, and the
    // friendly name follows before_tag directly. A blank catalogue text there explains the two
    // blanks: user u1 and name Sunset give "Module with u1's  Sunset Tags".
    return before_id + " " + user + after_id + " " + before_tag + name + " " + after_tag;
}

// Asks with the lookup-only flag, no time stamps and no user bases, so nothing is made.
// CvDbE_MakeModule takes 0 to mean that the URI is free.
std::uint32_t LookUpRoot(const std::string &uri) {
    return CvDbs_FindUniverseRootForNamespace(0, nullptr, uri.c_str(), CV_NS_LOOKUP_ONLY, 0, CV_NS_MODULE, 0, 0,
                                              nullptr, nullptr, nullptr);
}

// A root that merely bears the URI is not enough: it must carry the module flag and name this
// owner. Otherwise the caller goes on to the next number.
bool IsModuleOf(std::uint32_t root, std::uint32_t owner) {
    const perTreenode *r = Record(root);
    const CV_NAMESPACE_RECORD *ns = NamespaceRecordOf(root);
    return r && ns && (r->node_flags2 & CV_NF2_IS_MODULE) && ns->owning_module == static_cast<std::int32_t>(owner);
}

} // namespace
} // namespace cvstore

using namespace cvstore;

void CvDb_GetDefaultModuleFriendlyName(char16_t **name, CV_KWLIST_STRUCT_T *user_bases, perTreenode *node,
                                       const char *language) {
    if (!name)
        return;
    *name = nullptr;
    // The result is null by now, so a refused node leaves the caller with null. The tag test has
    // to precede any read through node, since a tagged value is not a record address.
    if (!node || IsTaggedRecord(node))
        return;
    StoreGuard lock(StoreMutex());
    const std::uint32_t owner = node->keyword < g_kw.count ? node->keyword : 0;
    *name = CopyText16(cvplat::Utf8ToUtf16(DefaultModuleName(user_bases, owner, language)), "nno1");
}

uint32_t CvDbE_MakeModule(perTreenode *node, const char * /*unused_uri*/, const char * /*unused_text*/,
                          CV_KWLIST_STRUCT_T *user_bases, const char *language) {
    if (!node || IsTaggedRecord(node) || !user_bases || user_bases->count < 1 || !user_bases->keys[0])
        return 0;
    StoreGuard lock(StoreMutex());
    const std::string base = reinterpret_cast<const char *>(user_bases->keys[0]);
    const perTreenode *owner = CvDbE_GetEffectiveParentTS(node->keyword, nullptr, base.c_str());
    if (!owner || IsTaggedRecord(owner) || node->keyword == 0 || node->keyword >= g_kw.count)
        return 0;
    char namespace_prefix[kNameRoom] = {};
    CvDbE_GetPrefixName(0, nullptr, node->root, namespace_prefix);
    const std::string node_name(NameOf(node->keyword));

    std::string uri;
    // Number 0 is the plain candidate and 1 to 10000 follow. If 0 belongs to another owner and 1
    // is free, the loop ends with uri holding candidate 1. A module this owner already has is
    // returned unchanged, so repeated calls do not pile up modules.
    for (std::int32_t number = 0;; ++number) {
        if (number > kCandidateLimit)
            return 0;
        char combined[kNameRoom] = {};
        CvMarkup_MakeCombinedPrefix(namespace_prefix, node_name.c_str(), combined, sizeof combined, number);
        uri = base + combined + kModuleSuffix;
        const std::uint32_t found = LookUpRoot(uri);
        if (found == 0)
            break;
        if (IsModuleOf(found, owner->keyword))
            return found;
    }

    // One stamp, split into halves, serves both the making of the root and its settling under the
    // owner.
    const std::uint64_t now = Now();
    const std::uint32_t low = static_cast<std::uint32_t>(now);
    const std::uint32_t high = static_cast<std::uint32_t>(now >> 32);
    const std::uint32_t root = CvDbs_FindUniverseRootForNamespace(0, nullptr, uri.c_str(), 0, 0, CV_NS_MODULE, low,
                                                                  high, nullptr, nullptr, user_bases);
    perTreenode *r = root != 0 && root < g_kw.count ? Record(root) : nullptr;
    CV_NAMESPACE_RECORD *ns = NamespaceRecordOf(root);
    if (!r || !ns)
        return root;
    // The mark passes from the node to its module; WriteElementStart writes it as an attribute of
    // its own.
    if (node->node_flags2 & CV_NF2_CREATION_GUIDANCE)
        r->node_flags2 |= CV_NF2_CREATION_GUIDANCE;
    // The module flag and owning_module are what IsModuleOf checks. Without both, the next call
    // would pass over this root and make another under the following number.
    r->node_flags2 |= CV_NF2_IS_MODULE | CV_NF2_MADE_NODE;
    ns->owning_module = static_cast<std::int32_t>(owner->keyword);
    r->node_flags &= ~CV_NF_DISCOVERED;
    r->node_type = CV_NT_BYPASSED_POINTER;
    // Settled first: moving a root under its owner starts its child list afresh.
    CvDbE_EnsconceModule(r, low, high, 1);
    const std::string name = DefaultModuleName(user_bases, owner->keyword, language);
    // Property texts are kept escaped for XML.
    char *escaped = nullptr;
    CvMarkup_EscapeXMLStringA(&escaped, name.c_str(), 0, static_cast<std::uint32_t>(name.size()), "mkmn");
    CvDb_ChangeFriendlyStringA(r, escaped ? escaped : name.c_str(), language ? language : "en", 0, 0, "friendly_name",
                               0, nullptr, nullptr, nullptr);
    CvMarkupFree(escaped);
    return root;
}
