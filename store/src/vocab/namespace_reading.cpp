// Namespace elements while reading: the digest is fed the exact text of the namespace element in the
// check pass and its authenticator checked at the end tag; in the load pass the end of a namespace settles
// its version (renumbering when the store and the file differ) and a module under its owner.

#include "vocab/namespace_reading.h"

#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/folders.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/modules.h"
#include "cvstore/namespaces.h"
#include "cvstore/string_properties.h"
#include "graph/graph_internal.h"
#include "reader/element_handlers.h"
#include "tables/node_helpers.h"
#include "tables/store_state.h"
#include "vocab/namespace_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace cvstore {

namespace {

// Element-table handler codes of the elements that open a digested text.
constexpr std::int32_t kHandlerNamespace = 8;
constexpr std::int32_t kHandlerLangNamespace = 23;
constexpr std::int32_t kHandlerSearch = 24;
constexpr std::int32_t kHandlerScheme = 39;

// Node flag of a namespace root whose file and store agreed at its last reading.
constexpr std::uint32_t kNodeSettled = 0x800000;

// Can be null when the state carries no digest; the callers that dereference the result test it
// first.
CV_CVCS_STRUCT_T *DigestOf(const CV_PARSESTATE_T &state) {
    return static_cast<CV_CVCS_STRUCT_T *>(state.digest);
}

// The old text is freed before the new one is copied, so text must not point into the field's own
// block. With keep_texts set the old block is left alone and only the pointer changes.
void ReplaceText(CV_CVCS_STRUCT_T *record, char *&field, const char *text) {
    if (field && !record->keep_texts) {
        void *block = field;
        CvMarkup_Free(&block);
    }
    field = CopyText(text, "cvcs");
}

void DropTexts(CV_CVCS_STRUCT_T *record) {
    if (record->keep_texts)
        return;
    // Setting each field to null keeps a later ReplaceText or DropTexts from freeing the same
    // block twice.
    for (char **field : {&record->uri, &record->authenticator, &record->plain_authenticator})
        if (*field) {
            void *block = *field;
            CvMarkup_Free(&block);
            *field = nullptr;
        }
}

// The last argument stays 0 here; FinishDigest is the one that passes 1, with the end tag.
void FeedReaderText(CV_PARSESTATE_T &state, std::string_view text) {
    CvDb_FeedNamespaceDigest(DigestOf(state), text.data(), 0, static_cast<std::int32_t>(text.size()), 0, 0);
}

bool OpensDigestedText(const ElementVisit &visit) {
    if (!visit.record)
        return false;
    const std::int32_t code = visit.record->handler;
    return code == kHandlerNamespace || code == kHandlerLangNamespace || code == kHandlerSearch ||
           code == kHandlerScheme;
}

// Subtree of keyword, keyword included, in no particular order; bounded by the table size.
template <typename F> void ForEachInSubtree(std::uint32_t keyword, F &&visit) {
    if (keyword == 0 || keyword >= g_kw.count)
        return;
    std::vector<std::uint32_t> pending{keyword};
    std::uint32_t steps = 0;
    // Each keyword taken off the stack counts as a step, so the walk ends after at most g_kw.count
    // visits even if damaged child links form a cycle.
    while (!pending.empty() && steps++ < g_kw.count) {
        const std::uint32_t k = pending.back();
        pending.pop_back();
        visit(k);
        ForEachChild(k, [&](std::uint32_t child) {
            pending.push_back(child);
            return true;
        });
    }
}

// Check pass: finish the digest with the end tag and check the authenticator.
std::int32_t FinishDigest(ElementVisit &visit, CV_CVCS_STRUCT_T *record, std::int32_t end_tag, std::int32_t after) {
    CV_PARSESTATE_T &state = *visit.state;
    const XmlText &t = *visit.text;
    // When after does not lie behind end_tag the view is empty, but the digest is still finished
    // by the call below.
    const std::string_view rest = after > end_tag ? t.view(end_tag, after) : std::string_view();
    CvDb_FeedNamespaceDigest(record, rest.data(), 0, static_cast<std::int32_t>(rest.size()), 0, 1);
    // Reset first, so that a result from an earlier element cannot pass the test further down.
    record->checked = 0;
    const std::int32_t kind = DocKind(state);
    if (state.auth_required) {
        // One non-empty authenticator of either sort is enough to go on to the check.
        const bool any = (record->authenticator && record->authenticator[0]) ||
                         (record->plain_authenticator && record->plain_authenticator[0]);
        if (!any)
            return Fail(end_tag, u"No authenticator found");
        record->checked = CvDbu_CheckAuthenticator(record, kind == CV_DOC_LANGUAGE_PACK ? 0 : 1);
    }
    // This document kind alone turns an unsuccessful check into an error. For other kinds the
    // outcome is just left in record->checked.
    if (!record->checked && kind == CV_DOC_IN_NAMESPACE)
        return Fail(end_tag, u"Missing or non-matching xml checksum");
    record->root_record = state.record;
    return 0;
}

// Load pass of a file-naming scheme computing a parameter value: the parameter's items in the metadata tree
// are marked red and the default values applied, as the default-value mode asks.
void ApplyDefaultValues(CV_PARSESTATE_T &state) {
    if (Checking(state) || DocKind(state) != CV_DOC_FILE_NAMING || !(state.options & kOptionComputeParamValue) ||
        (state.options & kOptionPathStopped))
        return;
    perTreenode *node = state.record;
    CTreeCtrl *tree = state.tree;
    const std::int32_t mode = state.default_value_mode;
    if (!node || IsTaggedRecord(node) || !tree || mode < 2 || mode > 6)
        return;
    // The parameter's item is sought among the direct children of the enclosing item, or at the
    // top level without one, by comparing item data with the record's address.
    HTREEITEM item = tree->GetChildItem(state.enclosing_item ? state.enclosing_item : TVI_ROOT);
    while (item && tree->GetItemData(item) != reinterpret_cast<DWORD_PTR>(node))
        item = tree->GetNextSiblingItem(item);
    if (!item)
        return;
    // Counts children whose state is neither red nor yellow; only mode 2 uses the number. The
    // state is the image index divided by kImagesPerState.
    std::int32_t plain_children = 0;
    for (HTREEITEM c = tree->GetChildItem(item); c; c = tree->GetNextSiblingItem(c)) {
        int image = 0;
        int selected = 0;
        tree->GetItemImage(c, image, selected);
        const int node_state = image / kImagesPerState;
        if (node_state != kStateRed && node_state != kStateYellow)
            ++plain_children;
    }
    const bool has_defaults = state.default_values && state.default_values->count > 0;
    bool red = false;
    bool apply = false;
    // Mode 2 applies defaults only when no plain child exists, mode 3 only for a nonzero bag_type.
    // Mode 4 marks and applies if there are defaults, mode 5 marks in any case, and mode 6, the
    // only one left for the default branch, just marks.
    switch (mode) {
    case 2:
        apply = plain_children == 0;
        break;
    case 3:
        apply = node->bag_type != 0;
        break;
    case 4:
        red = apply = has_defaults;
        break;
    case 5:
        red = apply = true;
        break;
    default:
        red = true;
        break;
    }
    // Runs before the defaults are read in, so only children present at this point are turned red.
    if (red)
        for (HTREEITEM c = tree->GetChildItem(item); c; c = tree->GetNextSiblingItem(c)) {
            int image = 0;
            int selected = 0;
            tree->GetItemImage(c, image, selected);
            // The remainder keeps the icon's place within its state block, and the added offset
            // moves it to the red block.
            const int icon = image % kImagesPerState + kStateRed * kImagesPerState;
            tree->SetItemImage(c, icon, icon);
        }
    if (!apply || !has_defaults)
        return;
    for (std::int32_t i = 0; i < state.default_values->count; ++i) {
        const auto *text = reinterpret_cast<const char16_t *>(state.default_values->keys[i]);
        if (!text)
            continue;
        const std::string value = cvplat::Utf16ToUtf8(text);
        std::int32_t entered = 0;
        CvDb_ReadKeywordValue(state, node->keyword, value.c_str(), node, false, &entered);
    }
}

// Load pass: decide from the root's flags, the unseen keywords and the versions whether the namespace
// moves to another minor version.
void SettleNamespace(CV_PARSESTATE_T &state) {
    perTreenode *current = state.record;
    if (!current || IsTaggedRecord(current))
        return;
    // Cleared before the root is looked up, so the flag goes even when the function then returns
    // without settling anything.
    current->node_flags &= ~static_cast<std::uint32_t>(CV_NF_DISCOVERED);
    const std::uint32_t root = current->root;
    perTreenode *root_record = root != 0 && root < g_kw.count ? Record(root) : nullptr;
    if (!root_record)
        return;
    CV_KWLIST_STRUCT_T unseen{};
    CvDb_CollectUnseen(root, &unseen);
    // Bits of status: 1 settled at the last reading, 2 changed, 4 unseen keywords, 8 the store's
    // newest minor is above the URI's, 0x10 it is below. Equal versions set neither of the last
    // two, which exclude each other. For example, settled and changed with newest minor 3 and URI
    // minor 5 gives 1 + 2 + 16 = 19.
    std::uint32_t status = 0;
    if (root_record->node_flags & kNodeSettled)
        status |= 1;
    if (root_record->change_flags & CV_CF_NAMESPACE_CHANGED)
        status |= 2;
    if (unseen.count > 0)
        status |= 4;
    CvMarkup_FreeKwList(&unseen);

    const char *uri = RootUriText(root);
    std::int32_t minor_position = 0;
    std::int32_t minor = 0;
    std::int32_t major = 0;
    std::int32_t uri_kind = 0;
    char name[65] = {};
    char user[65] = {};
    if (!uri || CvMarkup_GetURIInfo(uri, minor_position, minor, &major, name, user, &uri_kind) != 1)
        return;
    CV_NAMESPACE_RECORD *ns = NamespaceRecordOf(root);
    if (ns) {
        if (ns->newest_version[1] < minor)
            status |= 0x10;
        else if (ns->newest_version[1] > minor)
            status |= 8;
    }
    std::int32_t way = -1; // no renumbering
    bool settled = false;
    switch (status) {
    case 0:
        settled = true;
        break;
    case 2:
    case 8:
    case 9:
    case 10:
    case 11:
        // A change in a root that was not settled (2), or a store with a newer minor and no unseen
        // keywords (8 to 11), leads to the newest version.
        way = CV_RENUMBER_NEWEST;
        settled = true;
        break;
    case 3:
    case 19:
    case 23:
        // Status 3 differs from 2 only in the settled bit, so the flag left by the previous
        // reading decides between the next minor and the newest version.
        way = CV_RENUMBER_NEXT_MINOR;
        break;
    case 4:
    case 5:
    case 6:
    case 7:
    case 12:
    case 13:
    case 14:
    case 15:
        // Unseen keywords lead here unless the store's newest minor is below the URI's; with a
        // newer store, for example, 4 + 8 = 12.
        way = CV_RENUMBER_PAST_NEWEST;
        break;
    default:
        // Reached by 1, 16, 17, 18, 20, 21 and 22: no renumbering, the settled flag stays as it
        // was, and the module step below is skipped.
        return;
    }
    if (way >= 0)
        CvDbE_RenumberNodeNamespace(root_record, way, state.user_prefixes);
    // The flag is kept on the root and becomes bit 1 of status at the next reading.
    if (settled)
        root_record->node_flags |= kNodeSettled;
    else
        root_record->node_flags &= ~kNodeSettled;
    // Looked up again after the renumbering instead of trusting the pointer obtained before it.
    ns = NamespaceRecordOf(root);
    if (ns && ns->owning_module != 0 && ns->owning_module != -1)
        CvDbE_EnsconceModule(root_record, 0, 0, 1);
}

} // namespace

bool OpenSideCopy(CV_CVCS_STRUCT_T *record, std::string_view name, const char *suffix) {
    if (!record)
        return false;
    // A copy still open from an earlier element is closed first, or its handle would be lost.
    if (record->side_copy) {
        std::fclose(record->side_copy);
        record->side_copy = nullptr;
    }
    std::string file = "csfile_";
    // Dropping all other characters removes path separators and dots, so the name cannot lead out
    // of the folder: "a/b.c" becomes "csfile_abc" before the suffix.
    for (const char c : name)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            file += c;
    file += suffix ? suffix : "";
    const std::filesystem::path folder = cvplat::LogFolder();
    if (!cvplat::EnsureFolder(folder))
        return false;
    // The file is opened relative to this descriptor, so replacing the folder's path in between
    // does not redirect it.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return false;
    // O_TRUNC is left out on purpose: an existing file must keep its content until the checks
    // below have passed. O_NONBLOCK keeps the open from hanging on a named pipe.
    const int fd = ::openat(dir, file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    ::close(dir);
    if (fd < 0)
        return false;
    // The order of the tests counts: the file is emptied only once it is known to be regular and
    // singly linked. The final fcntl call clears O_NONBLOCK again for ordinary writing.
    struct stat info {};
    // Only a plain file of its own: a hard link would let the copy overwrite a file elsewhere.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 || ::ftruncate(fd, 0) != 0 ||
        ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return false;
    }
    // On success the stream owns the descriptor and fclose closes it; on failure it must still be
    // closed here.
    record->side_copy = ::fdopen(fd, "wb");
    if (!record->side_copy) {
        ::close(fd);
        return false;
    }
    return true;
}

std::int32_t CvDb_ReadLangPackAuthenticators(CV_PARSESTATE_T &state, const char *authenticator,
                                             const char *plain_authenticator, const char *uri, const char *prefix,
                                             const XmlText &text, std::int32_t &position, std::int32_t name_length) {
    CV_CVCS_STRUCT_T *record = DigestOf(state);
    if (!record)
        return 0;
    // Switches the digest on with its counters at zero. Both error exits below switch it off
    // again, so the end of the element will not try to finish it.
    record->active = 1;
    record->bit_count = 0;
    record->fill = 0;
    if (!authenticator || !authenticator[0]) {
        record->active = 0;
        return Fail(position, u"Lang Pack requires a valid authenticator");
    }
    // A missing plain authenticator is tolerated with a log message, but one of 1 to 63 characters
    // is refused.
    if (plain_authenticator && plain_authenticator[0] && std::strlen(plain_authenticator) < 64) {
        record->active = 0;
        return Fail(position, u"Plain authenticator is too short to be valid");
    }
    ReplaceText(record, record->authenticator, authenticator);
    if (plain_authenticator && plain_authenticator[0])
        ReplaceText(record, record->plain_authenticator, plain_authenticator);
    else
        DebugLog(2, "lang_namespace", "Hey... lang_namespace lacks a plain authenticator!\n");
    if (uri && uri[0])
        ReplaceText(record, record->uri, uri);
    // The result is ignored because the side copy is optional. It is opened before the first text
    // is fed.
    OpenSideCopy(record, prefix && prefix[0] ? std::string_view(prefix) : std::string_view("unknown"), "_lang.xml");
    // Starts one byte back to include the "<". With "<lang_namespace" at offset 40, position is 41
    // and name_length 14, so bytes 40 to 54 are fed and position moves to 55.
    const std::string_view opening = text.view(position - 1, position + name_length);
    CvDb_FeedNamespaceDigest(record, opening.data(), 0, static_cast<std::int32_t>(opening.size()), 0, 0);
    position += name_length;
    return 0;
}

void CvDb_CheckNamespaceOwnership(CV_PARSESTATE_T &state, const char *uri, bool language_pack) {
    state.ownership = 0;
    const CV_CVCS_STRUCT_T *record = DigestOf(state);
    if (!record || record->user_name[0] == '\0')
        return;
    // The length is bounded by the array, so a name that fills it without a terminating zero is
    // still read correctly.
    const std::string_view user(record->user_name, strnlen(record->user_name, sizeof record->user_name));
    if (!language_pack) {
        std::int32_t minor_position = 0;
        std::int32_t minor = 0;
        std::int32_t major = 0;
        std::int32_t uri_kind = 0;
        char name[65] = {};
        char uri_user[65] = {};
        const bool vocabulary_uri =
            uri && CvMarkup_GetURIInfo(uri, minor_position, minor, &major, name, uri_user, &uri_kind) == 1;
        // The user owns a vocabulary URI whose user part equals the user name; a URI not of that
        // form counts as owned only by the user "cv".
        if ((vocabulary_uri && user == uri_user) || (!vocabulary_uri && user == "cv")) {
            // A conflict is reported as 3 without setting kOptionUserNamespace.
            if (state.options & kOptionUserConflict) {
                state.ownership = 3;
            } else {
                state.ownership = 1;
                state.options |= kOptionUserNamespace;
            }
            return;
        }
    }
    if (!state.record || IsTaggedRecord(state.record) || DocKind(state) == CV_DOC_SKIPPED)
        return;
    // A vocabulary that is not the user's ends here with ownership still 0; only language packs go
    // on to the translator comparison.
    if (!language_pack)
        return;
    char translator[65] = {};
    const char *found = CvDbu_GetTranslatorIdA(state.record, state.language_code, 0, translator, sizeof translator);
    if (found && user == found) {
        state.ownership = 2;
        state.options |= kOptionUserNamespace;
    } else {
        // Also reached when no translator is found for the language, not just when another one is.
        state.ownership = 3;
    }
}

// A mark left over from an earlier reading would hide its keyword from CvDb_CollectUnseen.
void CvDb_ClearSeenMarks(std::uint32_t keyword) {
    ForEachInSubtree(keyword, [](std::uint32_t k) {
        if (perTreenode *r = Record(k))
            r->change_flags &= ~kChangeSeen;
    });
}

// Keywords without a node record are passed over. The list is not emptied first, and freeing it is
// up to the caller.
void CvDb_CollectUnseen(std::uint32_t keyword, CV_KWLIST_STRUCT_T *list) {
    ForEachInSubtree(keyword, [list](std::uint32_t k) {
        const perTreenode *r = Record(k);
        if (r && !(r->change_flags & kChangeSeen))
            CvMarkup_AddToList(list, k);
    });
}

std::int32_t CvDb_EndNamespaceElement(ElementVisit &visit, std::int32_t end_tag, std::int32_t after) {
    CV_PARSESTATE_T &state = *visit.state;
    CV_CVCS_STRUCT_T *record = DigestOf(state);
    const bool opens_digest = OpensDigestedText(visit);
    if (opens_digest && record) {
        // The digest is finished only if it is still active; an element whose start switched it
        // off passes without an authenticator check.
        if (Checking(state) && record->active) {
            const std::int32_t r = FinishDigest(visit, record, end_tag, after);
            if (r < 0) {
                // A failed check must also switch the digest off and release the texts, since this
                // return skips the common cleanup below.
                record->active = 0;
                DropTexts(record);
                return r;
            }
        }
        record->active = 0;
        DropTexts(record);
    }
    // Called for every element that gets this far, since the function does its own tests of pass,
    // document kind and options.
    ApplyDefaultValues(state);
    // Of the four elements that open a digested text, only the namespace element settles versions,
    // and only in the load pass.
    if (opens_digest && !Checking(state) && visit.record->handler == kHandlerNamespace)
        SettleNamespace(state);
    return 0;
}

// Until this has run, the reader has neither this feeder nor this close hook, so no digest is fed
// or finished through them.
void RegisterNamespaceReading() {
    SetNamespaceDigestFeeder(&FeedReaderText);
    SetElementCloseHook(&CvDb_EndNamespaceElement);
}

} // namespace cvstore
