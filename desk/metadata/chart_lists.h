// The chart lists file (.cvmc): the document's lists of keywords, kept by keyword path so that they
// survive a rebuilt catalogue and can be shared.
#pragma once

#include "cvplatform/types.h"

class CCorvaneDoc;

// write != 0 writes the document's list of lists to the file, 0 reads the file into it (entries are
// added to the lists already there, each keyword once). A file that cannot be opened changes nothing;
// reading stops at a file that ends early and keeps what it read.
void SerializeChartLists(CCorvaneDoc *document, LPCWSTR fileName, int write);
