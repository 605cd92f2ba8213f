// The search of an inserted medium for a picture.
#pragma once

#include "extension_list.h"

#include <atomic>
#include <filesystem>

// Walks the tree below `root` depth-first in listing order and answers true at the first file whose
// extension (the text after its last ".", or the whole name when it has none) is listed. Names beginning
// with "." are skipped and symbolic links are never followed, so a link loop cannot hold the search.
// Ends early, without a picture, once `stop` is set.
bool FindPictureOnMedium(const std::filesystem::path &root, const ExtensionList &extensions,
                         const std::atomic<bool> &stop);
