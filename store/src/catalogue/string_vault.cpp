// The string vault: an append-only file of zero-terminated texts, each referred to by the odd value
// 2 x offset + 1, so that it cannot be taken for a text pointer (tagged blocks are even).
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/vaults.h"
#include "tables/store_state.h"
#include "catalogue/vault_file.h"
#include "catalogue/vault_internal.h"

#include <atomic>
#include <climits>
#include <cstring>

namespace cvstore {

namespace {

// Moves texts between memory blocks and the vault file, rewriting the slot value so that its
// lowest bit tells where the text is. Vaulting appends the text, frees its block and leaves an odd
// reference; making it resident reads the text back into a new block and leaves the pointer. The
// functions that use the file hold the vault's mutex, and where the store lock is needed as well
// it is taken first.
std::atomic<std::uint32_t> g_vaulted_texts{0};

// Texts longer than one read piece get their block under their own tag.
constexpr std::size_t kLongText = 2048;

bool IsReference(std::uint64_t value) {
    return (value & 1) != 0;
}

} // namespace

bool ReadVaultText(std::uint64_t slot_value, std::string &text) {
    text.clear();
    if (!IsReference(slot_value))
        return false;
    VaultFile &vault = StringVault();
    std::lock_guard<std::mutex> lock(vault.Mutex());
    // The shift drops the marker bit: a text at offset 10 has the value 21, and 21 >> 1 is 10
    // again.
    return vault.ReadText(slot_value >> 1, text);
}

std::uint64_t StringVaultLogicalSize() {
    VaultFile &vault = StringVault();
    std::lock_guard<std::mutex> lock(vault.Mutex());
    return vault.Logical();
}

std::uint64_t StringVaultCommittedSize() {
    VaultFile &vault = StringVault();
    std::lock_guard<std::mutex> lock(vault.Mutex());
    return vault.Committed();
}

std::uint32_t VaultedTextCount() {
    return g_vaulted_texts.load();
}

} // namespace cvstore

using namespace cvstore;

int32_t CvDbE_Vaultize(uint64_t *value) {
    // An odd value is refused because it is already a reference and must not be followed as a
    // pointer.
    if (!value || *value == 0 || IsReference(*value))
        return -1;
    char *text = reinterpret_cast<char *>(static_cast<std::uintptr_t>(*value));
    VaultFile &vault = StringVault();
    std::lock_guard<std::mutex> lock(vault.Mutex());
    std::uint64_t position = 0;
    // The terminating zero is stored as well, since reading a text back stops at it.
    if (!vault.Append(text, std::strlen(text) + 1, position))
        return -1;
    // Freed only once the vault has taken the text; after a failed append the slot still points to
    // its block.
    CvMarkupFree(text);
    *value = 2 * position + 1;
    ++g_vaulted_texts;
    return 0;
}

int32_t CvDbE_VaultizeFromFile(FILE *file, uint32_t count) {
    if (!file)
        return -1;
    VaultFile &vault = StringVault();
    std::lock_guard<std::mutex> lock(vault.Mutex());
    std::uint64_t position = 0;
    // A short read from the source makes the callback report failure, and the call then returns
    // -1.
    const bool ok = vault.Append(
        count, [file](char *to, std::size_t n) { return std::fread(to, 1, n, file) == n; }, position);
    if (!ok)
        return -1;
    ++g_vaulted_texts;
    return 0;
}

int32_t CvDbe_MakeParamResident(uint64_t *value, const char *tag) {
    if (!value)
        return -1;
    // An even value, zero included, needs no reading and counts as success.
    if (!IsReference(*value))
        return 0;
    StoreGuard guard(StoreMutex());
    std::string text;
    // The size plus one for the terminator has to fit the signed 32-bit argument of the
    // allocation.
    if (!ReadVaultText(*value, text) || text.size() >= static_cast<std::size_t>(INT32_MAX))
        return -1;
    const char *block_tag = text.size() < kLongText && tag ? tag : "mpr3";
    char *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(text.size() + 1), 1, block_tag));
    std::memcpy(copy, text.data(), text.size());
    *value = reinterpret_cast<std::uintptr_t>(copy);
    return 0;
}

int32_t CvDbE_VaultCommit(void) {
    VaultFile &vault = StringVault();
    std::lock_guard<std::mutex> lock(vault.Mutex());
    return vault.Commit() ? 0 : -1;
}

int32_t CvDbE_TurfStringVault(const char16_t *path) {
    VaultFile &vault = StringVault();
    std::lock_guard<std::mutex> lock(vault.Mutex());
    // A null path becomes an empty one, for which the vault empties the file it last opened.
    if (!vault.Truncate(path ? cvplat::Utf16ToUtf8(path) : std::string()))
        return -1;
    // An emptied vault holds no texts, whatever was put there earlier in this run.
    g_vaulted_texts = 0;
    return 0;
}
