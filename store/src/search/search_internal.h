// What the search units share: the compiled patterns of the text slots, the group masks, the pattern
// test and the sorting of a result chain. Every function here expects the caller to hold the store lock
// where it reads the catalogue.
#pragma once

#include "cvstore/search_context.h"

#include <cstdint>
#include <vector>

// Releases a slot's compiled pattern and empties the slot.
void CvDb_ReleaseSearchPattern(CvSearchPattern *&compiled);

// True when the UTF-8 pattern occurs anywhere in the UTF-8 value. The pattern is compiled into *compiled
// on first use (and not read once it is); a pattern that does not compile, or whose search runs into the matcher's
// complexity or stack limit, is logged with its section and slot and never matches again.
bool CvDb_MatchSearchPattern(const char *pattern, const char *value, CvSearchPattern **compiled, const char *section,
                             std::int32_t slot);

// Appends the keyword with its group to a term list, unless the list holds the keyword already.
void CvDb_AppendSearchTerm(SearchTermList &list, std::uint32_t keyword, std::int32_t group);

// The groups in use in each section (any, all, not, then the qualified any, all and not), as bit g for
// group g: those of the term lists' entries and of the keywords' group numbers.
void CvDb_UsedSearchGroups(const SearchContext &ctx, std::uint32_t used[6]);
// The lowest group 1 to 31 without its bit in used; 0 when all are taken.
std::int32_t CvDb_LowestFreeGroup(std::uint32_t used);

// Rebuilds every term list's group bits from its entries: the any lists first, then all, then not.
SearchContext *CvDb_PrepareSearchGroupMasks(SearchContext *ctx);

// The evaluation as a walk over every picture, whatever the context: the reference for the shortcut that
// CvDb_ConstrainDataBase takes where it can.
std::uint32_t CvDb_ConstrainDataBaseByWalk(SearchContext *ctx);

// Forgets which per-image entries the context's last evaluation wrote, so that the next one clears every
// entry: called by whatever chains images itself and when the context goes.
void CvDb_ForgetEvaluatedImages(const SearchContext *ctx);

// The pictures below `pictures`, ascending, that the evaluation of the context can select or count,
// for the keywords below limit with the given parameter types; false, leaving candidates alone, when the
// context needs the walk over every picture (an untagged chain, free text in the all section, fewer than
// two all groups).
bool CvDb_SearchCandidates(const SearchContext &ctx, std::uint32_t limit, const std::vector<std::uint8_t> &types,
                           std::uint32_t pictures, std::vector<std::uint32_t> &candidates);

// Sort list storage: mode 0 grows it, an odd mode allocates it afresh, any other mode reallocates it at
// the present capacity.
void CvDb_GrowSortList(std::int32_t mode, SearchContext *ctx);

// Orders images a and b by the context's sort keys: negative, 0 or positive. Images that compare equal
// to one another are equal to the same images, so the order is a strict weak one.
std::int32_t CvDb_CompareImagesByKeys(const SearchContext &ctx, std::uint32_t a, std::uint32_t b);

// Sorts the first count images of the result chain by the sort keys and relinks the chain.
void CvDbE_SortSearchResults(std::uint32_t count, SearchContext *ctx);

// Appends the tab- and button-kind descendants of the keyword to the list with the position as value,
// looking below every other descendant that has a node record. With positions, each appended keyword and
// its equivalents get the position there. The caller holds the store lock.
void CvDb_ListSelectableDescendants(CV_KWLIST_STRUCT_T *list, std::uint32_t keyword, std::int32_t position,
                                    std::vector<std::int32_t> *positions);
