// What the card worker offers besides the pane's handlers: the numbering of the photos that go onto a card,
// and the rename between two names below a card's root that its renaming sweeps go through.
#pragma once

#include "cvplatform/file_beneath.h"
#include "library/kardle_card.h"

#include <filesystem>
#include <functional>

// Gives every file record that goes onto the card (the put-back entries, the shared and pool photos, their
// printable copies) and every photo of the card that must move to make room a camera file number, in the
// order of their times, and copies each number into its list entry. Makes renumber_list. Empty pairs of
// the put-back list are skipped wherever they stand.
void NumberCardPhotos(KARDLE_CARD *pCard);

namespace cvkardle {

// A rename between two names below the card's root that never replaces: 0, or the errno value.
using CardRename = std::function<int(const cvplat::RootFolder &root, const std::filesystem::path &from,
                                     const std::filesystem::path &to)>;
// Tests put a stand-in here to make a rename fail; an empty one restores cvplat::RootFolder::RenameBelow.
void SetCardRenameHook(CardRename hook);

} // namespace cvkardle
