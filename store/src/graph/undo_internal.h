// Internal pieces that stand on their own: keyword path texts (undo entries and pointers name keywords by
// them) and the minor-version arithmetic of vocabulary URIs.
#pragma once

#include "cvstore/namespaces.h"

#include <cstdint>
#include <string>

namespace cvstore {

// The writable URI text of a namespace root in the URI table, or null when the root has none.
char *NamespaceUriText(std::uint32_t root);

// The keyword path text of keyword k: /"uri":"/a/b" below a namespace root, /"/a/b" outside one; empty for
// a free or unknown number. With keywords_only, ancestors not of tab or button kind are left out.
std::string MakeKeywordPath(std::uint32_t k, bool keywords_only = false);
// The keyword a path text names, or 0. The caller holds the store lock.
std::uint32_t ResolveKeywordPath(const char *path);

// Moves the minor version of a vocabulary URI one up (or down with reverse), starting from the larger of
// the URI's own minor and newest_minor, and rewrites the URI in place. Returns the URI's minor before the
// change, or -1 (not a vocabulary URI, or a minor that would leave the three digits) leaving it as it was.
std::int32_t BumpUriMinor(char *uri, std::int32_t newest_minor, bool reverse, std::int32_t *old_minor,
                          std::int32_t *new_minor);

} // namespace cvstore
