// The store's teardown in parts, for the units that empty the store without giving its tables back. The
// caller holds the store lock; each step returns the bytes visited.
#pragma once

#include "cvstore/node_record.h"

#include <cstdint>

namespace cvstore {

// What the image and folder records own, and the URI and folder texts; the tables' blocks stay.
std::uint32_t FreeImageEntries(int measure_only);
std::uint32_t FreeFolderAndUriEntries(int measure_only);
// Frees a keyword's node record with the texts, lists and namespace record it owns, and nulls the pointer.
std::uint32_t FreeNodeRecord(perTreenode *&r, int measure_only);
// Leaves the store as CvDb_FreeAll and InitDataBase do, empty, but keeps the tables' blocks, emptied in
// place: a failed catalogue load costs no fresh tables.
void EmptyStoreInPlace();

} // namespace cvstore
