// Internal access to the store's vaults for the other units of the library: reading vaulted texts,
// opening, committing and closing the vaults for the catalogue file, and the per-image thumbnail state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cvstore {

// Reads the text a slot value refers to: an odd value 2 x offset + 1 into the string vault.
// Returns false, leaving text empty, for an even value, an offset past the vault or a text that no
// zero byte ends inside the vault.
bool ReadVaultText(std::uint64_t slot_value, std::string &text);

// Bit of the load's flag word: the thumbnail vault was emptied, so every thumbnail reference is void.
constexpr std::uint32_t kThumbnailVaultEmptied = 0x4;

// Opens both vaults: the string vault at its path, the thumbnail vault at the derived path. A vault
// already open is kept as it stands; a missing file is created. A thumbnail vault whose length is not
// a multiple of 16 is emptied and load_flags gets kThumbnailVaultEmptied. False when a file cannot be
// opened or the path is too short to derive the thumbnail vault's name.
bool OpenVaults(std::u16string_view string_vault_path, std::uint32_t &load_flags);
// Commits both write buffers; false when either write fails.
bool CommitVaults();
// Commits and closes both vaults; false when a commit failed (the vaults are closed in any case).
bool CloseVaults();

// The thumbnail vault's path: the string vault's path with its sixth code unit from the end raised by
// one. False for a path shorter than six units.
bool DeriveThumbnailVaultPath(std::u16string_view string_vault_path, std::u16string &thumbnail_vault_path);

// Sizes and counters the catalogue file reports and checks references against.
std::uint64_t StringVaultLogicalSize();
std::uint64_t StringVaultCommittedSize();
std::uint64_t ThumbnailVaultLogicalSize();
std::uint32_t VaultedTextCount();
std::uint32_t SavedThumbnailCount();

// Empties the thumbnail vault file (path: UTF-16, null for the open vault's own path), sets its sizes to
// 0 and sets kThumbnailVaultEmptied in flags. False when the file cannot be reopened.
bool CvDb_ResetThumbnailVault(std::uint32_t &flags, const char16_t *path);

// The thumbnail cache: 1024 entries of which 1022 hold thumbnails, in one recency list.
// Empties every entry (freeing its block) and forgets every image's cache slot.
void CvDb_ResetThumbnailCache();
// Frees the block of every entry that has one and returns the bytes; the entries are left empty and
// their images lose their cache slots. Teardown calls it; the caller holds the store lock.
std::uint32_t CvDb_FreeThumbnailCache();

// For an image that is removed: drops its cached thumbnail and its thumbnail reference. The caller holds
// the store lock.
void DropImageThumbnail(std::uint32_t image);

} // namespace cvstore
