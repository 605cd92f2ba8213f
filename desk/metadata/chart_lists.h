// The chart lists file (.cvmc): the document's lists of keywords, kept by keyword path so that they
// survive a rebuilt catalogue and can be shared.
#pragma once

#include "cvplatform/types.h"

#include <cstdint>
#include <filesystem>

class CCorvaneDoc;
struct perTreenode;

// write != 0 writes the document's list of lists to the file, 0 reads the file into it (entries are
// added to the lists already there, each keyword once). A file that cannot be opened changes nothing;
// reading stops at a file that ends early and keeps what it read.
void SerializeChartLists(CCorvaneDoc *document, LPCWSTR fileName, int write);
// Writes the document's list of lists to the file through a temporary file beside it, unless the file
// holds them already; false when it could not be written (the file is then as it was).
bool StoreChartListsFile(const CCorvaneDoc &document, const std::filesystem::path &file);
// Takes the keyword out of the document's chart list of that number; list 0 and a number the document
// has no list for change nothing.
void RemoveKeywordFromChartList(CCorvaneDoc *document, int list, std::uint32_t keyword);
// Whether the document's chart list of that number holds an entry whose keyword's visible equivalent is
// the node; false for list 0, a number the document has no list for, or no node.
bool ChartListHoldsNode(const CCorvaneDoc *document, int list, const perTreenode *node);
