// The chart lists file (.cvmc): the document's lists of keywords, kept by keyword path so that they
// survive a rebuilt catalogue and can be shared.
#pragma once

#include "cvplatform/types.h"

#include <cstdint>
#include <filesystem>
#include <functional>

class CCorvaneDoc;
struct perTreenode;

// write != 0 writes the document's list of lists to the file, 0 reads the file into it (entries are
// added to the lists already there, each keyword once; a path the catalogue lacks adds nothing and makes
// no keyword). A file that cannot be opened changes nothing; reading stops at a file that ends early and
// keeps what it read.
void SerializeChartLists(CCorvaneDoc *document, LPCWSTR fileName, int write);
// Writes the document's list of lists to the file through a temporary file beside it, unless the file
// holds them already; false when it could not be written (the file is then as it was).
bool StoreChartListsFile(const CCorvaneDoc &document, const std::filesystem::path &file);
// Called after each list's lines are written to the temporary file; false fails the write there. For the
// tests of a write that breaks off; none by default.
void SetChartListsWriteCheck(std::function<bool(int list)> check);
// The number of entries of the chart list of that number; 0 for a list the document does not have.
int ChartListLength(const CCorvaneDoc *document, int list);
// The index of the first entry of the chart list whose keyword's visible equivalent is the node; the
// list's length when there is none.
int ChartListPosition(const CCorvaneDoc *document, int list, const perTreenode *node);
// Takes the first entry whose keyword's visible equivalent is the node out of the chart list of that
// number, the later entries moving up; list 0 and a number the document has no list for change nothing.
void RemoveFirstChartListEntry(CCorvaneDoc *document, int list, const perTreenode *node);
// Moves the node's entry (as ChartListPosition finds it) up or down past the nearest entry whose node
// `shown` accepts, the entries between moving one place; to the top or the end when there is none. The
// first entry does not move up, nor the last down.
void MoveChartListEntry(CCorvaneDoc *document, int list, const perTreenode *node, bool up,
                        const std::function<bool(const perTreenode *)> &shown);
// Whether the document's chart list of that number holds an entry whose keyword's visible equivalent is
// the node; false for list 0, a number the document has no list for, or no node.
bool ChartListHoldsNode(const CCorvaneDoc *document, int list, const perTreenode *node);
