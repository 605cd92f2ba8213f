// The namespace digest and the check of a vocabulary's authenticator. The digest's feeding rules are
// those that stored authenticators were made with, odd corners included: they decide which bytes count.

#include "cvstore/authenticity.h"

#include "cvmarkup/authenticators.h"
#include "cvmarkup/dates.h"
#include "cvmarkup/encodings.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/messages.h"
#include "cvstore/modules.h"
#include "cvstore/string_languages.h"
#include "cvstore/string_properties.h"
#include "cvstore/undo.h"
#include "graph/graph_internal.h"
#include "tables/node_helpers.h"
#include "tables/store_state.h"
#include "vocab/namespace_internal.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The text that stands in for the check value while the check value is computed: a blank and 40
// hexadecimal digits, shared with the program that writes plain authenticators.
constexpr char kDefaultPlainCheckText[] = " c8a3e8c0c49c0c2397acb0fae8db7b559a639195";
// One blank and forty digits. The terminator is not counted, so a buffer that holds the text needs
// 42 bytes.
constexpr std::size_t kPlainCheckLength = 41;
constexpr std::size_t kDigestHexLength = 40;
// Forty digest digits and the 24 characters behind them come first, so the owner begins at index
// 40 + 24 = 64.
constexpr std::size_t kPlainOwnerStart = 64;
constexpr std::size_t kMaxPlainLength = 199;
constexpr std::size_t kMaxSignedBytes = 256;
constexpr std::size_t kOpenedBlockSize = 128;

// The check text and the mutex that guards it. The text keeps its length of 41 characters plus
// terminator through each change, and CheckPlain relies on that when it lays the text over the
// last 41 characters of an authenticator.
struct PlainCheckSetting {
    std::mutex mutex;
    std::array<char, kPlainCheckLength + 1> text{};
    PlainCheckSetting() { std::memcpy(text.data(), kDefaultPlainCheckText, sizeof kDefaultPlainCheckText); }
};

// The object is built on first use, and the language guarantees one construction even when several
// threads arrive together. Reader, setter and CheckPlain share it and hold its mutex while they
// touch the text.
PlainCheckSetting &PlainCheck() {
    static PlainCheckSetting setting;
    return setting;
}

// Null, a wrong length and a missing leading blank are refused before the digits are read. Capital
// digits pass. The cast to unsigned char keeps isxdigit defined where char is signed and the value
// is negative.
bool IsPlainCheckForm(const char *text) {
    if (!text || std::strlen(text) != kPlainCheckLength || text[0] != ' ')
        return false;
    for (std::size_t i = 1; i < kPlainCheckLength; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

// Each word becomes eight lower-case digits with leading zeros, so 0x1a gives "0000001a". Each
// snprintf also writes a terminator, which the next word overwrites; the last one lands at index
// 40, hence the extra byte. Comparisons with this text are case-sensitive.
std::string HexOfState(const std::uint32_t state[5]) {
    char hex[kDigestHexLength + 1];
    for (int i = 0; i < 5; ++i)
        std::snprintf(hex + 8 * i, 9, "%08x", state[i]);
    return std::string(hex, kDigestHexLength);
}

// Receives the same bytes that go into the digest, after quote replacement, so the side copy shows
// what was really counted.
void WriteSideCopy(CV_CVCS_STRUCT_T *record, const std::uint8_t *bytes, std::size_t n) {
    if (record->side_copy && n > 0)
        std::fwrite(bytes, 1, n, record->side_copy);
}

// CvMarkup_Free wants the address of a void pointer, so the pointer is passed through a local.
// Clearing the caller's pointer afterwards makes a second call do nothing.
void FreeText(char *&text) {
    if (text) {
        void *block = text;
        CvMarkup_Free(&block);
        text = nullptr;
    }
}

// Compares without stopping at the first difference, so that timing tells nothing about the digits.
bool ConstantTimeEqual(std::string_view a, std::string_view b) {
    // Only the lengths can end the comparison early; the callers compare texts of 40 digits each.
    if (a.size() != b.size())
        return false;
    // Differing bits are gathered with OR and never cleared again, so one unequal pair anywhere
    // leaves the result nonzero.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// The writes go through a volatile pointer so that the compiler may not drop them as stores to a
// string about to be destroyed.
void Wipe(std::string &text) {
    volatile char *p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        p[i] = 0;
}

// The opened text of a signed authenticator: the digest, a separator, the date, a separator, the owner.
int32_t CheckSigned(CV_CVCS_STRUCT_T *record, std::string_view digest, const char *user_part,
                    int32_t owner_must_match) {
    std::array<std::uint8_t, kMaxSignedBytes> decoded{};
    const std::uint32_t n = CvMarkup_FromBase64(record->authenticator, decoded.data(), kMaxSignedBytes);
    std::array<std::uint8_t, kOpenedBlockSize + 1> opened{};
    // An undecodable text gives n == 0 and ends here, before anything is opened.
    if (n == 0 || CvMarkup_DeencryptAuthenticator(decoded.data(), static_cast<int32_t>(n), opened.data()) != 1)
        return 0;
    // The view ends at the first zero byte. The buffer starts zeroed and has one byte more than a
    // block, so a block of 128 filled bytes still has an end.
    const std::string_view text(reinterpret_cast<const char *>(opened.data()));
    if (text.size() < kDigestHexLength || !ConstantTimeEqual(text.substr(0, kDigestHexLength), digest))
        return 0;
    std::string owner;
    // Digest in 0 to 39, separator at 40, date in 41 to 65, separator at 66, owner from 67. A text
    // of 67 characters or fewer has an empty owner.
    if (text.size() > 67)
        owner.assign(text.substr(67));
    // The full owner is compared here, before it is cut to 64 characters below. The record is not
    // written until this test has passed, so a refused authenticator leaves its date and owner as
    // they were.
    if (owner_must_match && owner != user_part)
        return 0;
    // The date needs 41 + 25 = 66 characters. With a shorter text the record keeps the date it
    // had.
    if (text.size() >= 66) {
        const std::string date(text.substr(41, 25));
        record->date = CvMarkup_ParseDate(date.c_str(), CV_DATE_ISO_ZONE, 0, 0);
    }
    const std::size_t kept = std::min<std::size_t>(owner.size(), 64);
    std::memcpy(record->owner, owner.data(), kept);
    record->owner[kept] = '\0';
    return 1;
}

// The plain authenticator: the digest, 24 unexamined characters, the owner, a separator, a slot as long
// as the machine identifier, a blank and the check value.
int32_t CheckPlain(CV_CVCS_STRUCT_T *record, std::string_view digest, const char *user_part) {
    const std::string_view plain(record->plain_authenticator);
    if (plain.size() > kMaxPlainLength || plain.size() < kDigestHexLength ||
        !ConstantTimeEqual(plain.substr(0, kDigestHexLength), digest))
        return 0;
    // An identifier may fill all 40 characters without a terminator, so its length is measured
    // with a bound.
    const std::string_view machine(record->machine_id, strnlen(record->machine_id, 40));
    // Owner of at least no characters: the digest block, the separator, the slot, the blank and the check.
    if (plain.size() >= kPlainOwnerStart + 1 + machine.size() + kPlainCheckLength) {
        // Positions are counted from the end because the owner's length varies. With a
        // 10-character machine identifier and a 5-character owner the text has 64 + 5 + 1 + 10 +
        // 41 = 121 characters, the slot starts at 121 - 41 - 10 = 70, and the owner is 70 - 1 - 64
        // = 5 long.
        const std::size_t slot = plain.size() - kPlainCheckLength - machine.size();
        std::string hashed(plain);
        // The record's own machine identifier goes into the slot before hashing, so the check
        // value matches only if it was computed with that identifier. The replacement has the
        // slot's length, which keeps all later positions valid.
        hashed.replace(slot, machine.size(), machine);
        {
            auto &setting = PlainCheck();
            std::lock_guard lock(setting.mutex);
            // A check value cannot cover itself, so the shared text takes its place while the hash
            // is made. The lock is held just for this copy, since CvDbu_SetPlainCheckText may
            // change the text at any time.
            hashed.replace(hashed.size() - kPlainCheckLength, kPlainCheckLength, setting.text.data());
        }
        std::uint32_t state[5] = {};
        CvMarkup_Sha1Interval(reinterpret_cast<const std::uint8_t *>(hashed.data()), 0,
                              static_cast<int32_t>(hashed.size()) - 1, state, 0);
        Wipe(hashed);
        // Only the last 40 characters are compared; the blank before them is not part of the
        // digits.
        if (ConstantTimeEqual(HexOfState(state), plain.substr(plain.size() - kDigestHexLength))) {
            const std::string_view owner = plain.substr(kPlainOwnerStart, slot - 1 - kPlainOwnerStart);
            const std::size_t kept = std::min<std::size_t>(owner.size(), 64);
            std::memcpy(record->owner, owner.data(), kept);
            record->owner[kept] = '\0';
            return 1;
        }
    }
    // The user's own vocabulary, edited by him since the authenticator was made.
    if (record->uri && CvMarkup_IsUserOwned(record->uri, record->user_prefixes) >= 0 &&
        std::strcmp(user_part, record->user_name) == 0 && record->user_name[0] != '\0') {
        // Copies the owner field's full size, so user_name must be at least as large; the last
        // byte is then forced to zero.
        std::memcpy(record->owner, record->user_name, sizeof record->owner);
        record->owner[sizeof record->owner - 1] = '\0';
        return 1;
    }
    return 0;
}

} // namespace

// Feeds text from first up to, but not including, end. Bytes collect in block until more than 64
// are due, so fill may rest at 64 between calls and block needs a 65th byte for the terminator.
// bit_count covers compressed blocks only. After the call with last set, state holds the digest
// that CvDbu_CheckAuthenticator reads.
void CvDb_FeedNamespaceDigest(CV_CVCS_STRUCT_T *record, const char *text, int32_t first, int32_t end,
                              int32_t quote_position, int32_t last) {
    if (!record || !record->active)
        return;
    // Both counters at zero mark a new digest. They are not reset at the end, so a record must
    // have them cleared before it takes another namespace.
    if (record->bit_count == 0 && record->fill == 0)
        CvMarkup_start_sha1(record->state);
    if (record->fill < 0 || record->fill > 64)
        record->fill = 0;
    auto byte_at = [&](int32_t i) {
        const char c = text[i];
        return static_cast<std::uint8_t>(c == '"' && i == quote_position ? '\'' : c);
    };
    // A null text or an impossible range counts as no bytes, yet a call with last set still
    // finishes the digest.
    if (!text || first < 0 || end < first)
        first = end = 0;
    int32_t pos = first;
    // The test is "more than 64", so a tail always stays behind. From an empty block, 130 bytes
    // give two compressed blocks and a tail of 2. With fill at 10, 54 bytes just fill the block,
    // and the next call that brings a byte compresses it.
    while (pos < end && record->fill + (end - pos) > 64) {
        while (record->fill < 64)
            record->block[record->fill++] = byte_at(pos++);
        CvMarkup_compute_sha1(record->block, record->state);
        WriteSideCopy(record, record->block, 64);
        record->bit_count += 512;
        record->fill = 0;
    }
    const int32_t rest = end - pos;
    // A whole block's worth meeting an empty block is left out of the digest: stored digests count so.
    if (rest > 0 && !(rest == 64 && record->fill == 0)) {
        for (int32_t i = pos; i < end; ++i)
            record->block[record->fill++] = byte_at(i);
        // A double quote that ends the piece is counted as a single quote, whatever quote_position
        // says.
        if (text[end - 1] == '"')
            record->block[record->fill - 1] = '\'';
    }
    record->block[record->fill] = 0;
    if (!last)
        return;
    WriteSideCopy(record, record->block, static_cast<std::size_t>(record->fill));
    CvMarkup_finish_sha1(record->block, record->fill, record->bit_count, record->state);
    if (record->side_copy) {
        std::fclose(record->side_copy);
        record->side_copy = nullptr;
    }
}

// Call it after the digest has been finished. A nonempty signed authenticator decides alone: if it
// fails, the plain one is not tried. owner_must_match affects only the signed form.
int32_t CvDbu_CheckAuthenticator(CV_CVCS_STRUCT_T *record, int32_t owner_must_match) {
    if (!record || !record->uri)
        return 0;
    const std::string digest = HexOfState(record->state);
    char user_part[65] = {};
    CvMarkup_GetUserName(record->uri, user_part);
    if (record->authenticator && record->authenticator[0] != '\0')
        return CheckSigned(record, digest, user_part, owner_must_match);
    if (!record->plain_authenticator)
        return 0;
    return CheckPlain(record, digest, user_part);
}

// Releases what the record points to, not the record itself. The pointers are cleared, so calling
// it twice is harmless.
void CvDbu_FreeCVCSPointers(CV_CVCS_STRUCT_T *record) {
    if (!record)
        return;
    record->keep_texts = 0;
    // A read that failed inside a namespace never reached the digest's end, which closes the side copy.
    if (record->side_copy) {
        std::fclose(record->side_copy);
        record->side_copy = nullptr;
    }
    FreeText(record->uri);
    FreeText(record->authenticator);
    FreeText(record->plain_authenticator);
}

// Null or a malformed text brings back the default, so the stored text has the right form after
// each call.
void CvDbu_SetPlainCheckText(const char *text) {
    auto &setting = PlainCheck();
    std::lock_guard lock(setting.mutex);
    const char *chosen = IsPlainCheckForm(text) ? text : kDefaultPlainCheckText;
    std::memcpy(setting.text.data(), chosen, kPlainCheckLength + 1);
}

// The caller's buffer must hold 42 bytes, terminator included.
void CvDbu_GetPlainCheckText(char *out) {
    if (!out)
        return;
    auto &setting = PlainCheck();
    std::lock_guard lock(setting.mutex);
    std::memcpy(out, setting.text.data(), kPlainCheckLength + 1);
}

// Records a forced-copy migration of the node's subtree as an undo item. A namespace root, or a
// call with flag set, is handled by doing this for each child instead. The function calls itself
// with the store lock held, so the lock must allow re-entry by the same thread.
void CvDbE_TakeOwnership(perTreenode *node, uint32_t destination, const char *language, intptr_t word1, intptr_t word2,
                         int32_t flag, intptr_t unused, int32_t depth, int32_t *undo_position,
                         CV_KWLIST_STRUCT_T *undo_list, CV_KWLIST_STRUCT_T *user_prefixes, uint32_t time_low,
                         uint32_t time_high) {
    using namespace cvstore;
    StoreGuard lock(StoreMutex());
    if (!node || IsTaggedRecord(node))
        return;
    node = CvDb_ResolveEquivalentNode(node);
    // A node is accepted only if it is the very record its keyword leads to in the table.
    const std::uint32_t k = node->keyword;
    if (k == 0 || k >= g_kw.count || Record(k) != node)
        return;
    if (flag || node->root == k) {
        std::vector<perTreenode *> children;
        ForEachChild(k, [&](std::uint32_t child) {
            perTreenode *r = IsLive(child) ? Record(child) : nullptr;
            // Hidden children are passed over only when flag asked for the spreading; under a
            // namespace root they are taken too.
            if (r && !(flag && (r->node_flags & CV_NF_HIDDEN || r->display_flags & CV_DF_HIDDEN)))
                children.push_back(r);
            return true;
        });
        // The child list is complete before the first migration starts, so the walk does not run
        // over links that are being changed. Flag goes down as 0: a child moves as one subtree
        // unless it is itself a namespace root.
        for (perTreenode *child : children)
            CvDbE_TakeOwnership(child, destination, language, word1, word2, 0, unused, depth - 1, undo_position,
                                undo_list, user_prefixes, time_low, time_high);
        return;
    }
    auto *details = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "cont"));
    details->detail_type = CV_UNDO_DETAILS_THREE_TEXTS;
    const char *lang = language ? language : "";
    details->texts[0] = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(std::strlen(lang) + 1), 1, "cont"));
    std::memcpy(details->texts[0], lang, std::strlen(lang));
    // A high word of 1 and a low word of 2 give 4294967298; TakeOwnershipRecordedItem splits the
    // value the same way back.
    details->creation_time = (static_cast<std::uint64_t>(time_high) << 32) | time_low;
    int32_t at_end = -1;
    // A zero result means the item was not taken, and the details are still ours to free.
    // Otherwise they must stay allocated, because the item carries their address.
    if (CvDbE_ProcessUndooletItem(undo_position ? undo_position : &at_end, 1, k,
                                  static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(details)),
                                  CV_MIGRATE_FORCE_COPY, 1, CV_UNDO_MIGRATE_SUBTREE, destination, undo_list,
                                  user_prefixes) == 0) {
        // The text goes first, since the details block holds the pointer to it.
        void *text = details->texts[0];
        CvMarkup_Free(&text);
        void *block = details;
        CvMarkup_Free(&block);
    }
}

uint32_t CvDbE_AutoTagMigration(perTreenode *tag, uint32_t framework, const uint32_t *name_keyword, intptr_t, intptr_t,
                                const char *language, intptr_t, intptr_t) {
    using namespace cvstore;
    StoreGuard lock(StoreMutex());
    if (!tag || IsTaggedRecord(tag) || !name_keyword || *name_keyword == 0 || *name_keyword >= g_kw.count ||
        framework == 0 || framework >= g_kw.count || !Record(framework))
        return 0;
    // The nearest keyword without a node record, or of a tab or button kind, from the tag upwards.
    std::uint32_t ancestor = tag->keyword;
    // The step limit ends the climb even if the parent links form a ring.
    for (std::uint32_t steps = 0; ancestor != 0 && ancestor < g_kw.count && steps < g_kw.count; ++steps) {
        const perTreenode *r = Record(ancestor);
        if (!r || CvIsTabOrButtonKind(r->node_type))
            break;
        std::uint32_t parent = g_kw.parents[ancestor];
        if (parent == ancestor || parent == 0 || parent >= g_kw.count)
            break;
        if (perTreenode *pr = Record(parent))
            parent = CvDb_ResolveEquivalentNode(pr)->keyword;
        ancestor = parent;
    }
    const std::string name(NameOf(*name_keyword));
    // A live child of that name at either place ends the call with 0, so repeating a migration
    // makes no second node.
    if ((ancestor != 0 && ancestor < g_kw.count && LiveChildNamed(ancestor, name)) || LiveChildNamed(framework, name))
        return 0;
    const std::uint64_t now = Now();
    perTreenode *record = nullptr;
    CvDbE_MakeKeywordNode(name.c_str(), CV_CREATE_PLAIN, framework, &record, 0, static_cast<std::uint32_t>(now),
                          static_cast<std::uint32_t>(now >> 32), CV_NT_BUTTON);
    if (!record)
        return 0;
    record->node_flags2 |= CV_NF2_MADE_NODE;
    // The new node joins the framework's namespace, whichever one the tag belongs to.
    record->root = Record(framework)->root;
    record->creation_time = now;
    const char *lang = language && language[0] ? language : "en";
    CvDb_ChangeHelpStringW(record,
                           CvDb_GetCVAPWithLang(CV_MSG_HELP, lang,
                                                "A Reorganization of CVAP/TagBag Pane/Migration Buttons/Newly Created "
                                                "Node Help/This node was created by migration"),
                           lang, 0, 0);
    CvDb_GetCVAPWithLang(CV_MSG_HELP, lang,
                         "A Reorganization of CVAP/TagBag Pane/Migration Buttons/Tooltip as Help/Pressing this button "
                         "will migrate this unpathed keyword to the framework on the current tab");
    CvDbE_CopyStringStructures(*name_keyword, record->keyword);
    return record->keyword;
}

// Replays a recorded item: further_keyword is the destination, caller_values[0] the flag and
// caller_values[1] the depth. The language text stays with the item's details, as
// CvDbE_TakeOwnership makes its own copy.
void cvstore::TakeOwnershipRecordedItem(const CV_UNDO_ITEM_T *item, std::int32_t *position,
                                        CV_KWLIST_STRUCT_T *undo_list, CV_KWLIST_STRUCT_T *user_prefixes) {
    const auto *d = reinterpret_cast<const CV_UNDO_DETAILS_T *>(static_cast<std::uintptr_t>(item->details));
    perTreenode *node = item->keyword != 0 && item->keyword < g_kw.count ? Record(item->keyword) : nullptr;
    if (!d || !node)
        return;
    CvDbE_TakeOwnership(node, item->further_keyword, d->texts[0], 0, 0, item->caller_values[0], 0,
                        item->caller_values[1], position, undo_list, user_prefixes,
                        static_cast<std::uint32_t>(d->creation_time),
                        static_cast<std::uint32_t>(d->creation_time >> 32));
}
