// A developer's regression aid: two media files' metadata read into one metadata tree, the second over the
// first, and the merged tree's export written to a text file, so that the effect of reading one file over
// another can be compared between versions of the program.
#pragma once

#include "cvplatform/types.h"

class CCorvaneDoc;

// Reads first, then second, under the item "comparison root" of the document's metadata tree (the focus
// tree of the Embedded Tags Tree pane), drops the changed and removed values and writes the export of
// what stays to output: "<xml>\n", each compartment text followed by a blank line, "</xml>\n". A file that
// cannot be opened adds nothing; parse errors go to the error list.
void RunMetadataComparisonTest(CCorvaneDoc *doc, LPCWSTR first, LPCWSTR second, LPCWSTR output);
// Runs the comparisons of a list file whose lines hold four paths A B C D separated by blanks: (A, B) into
// C, then (B, A) into D. A line with fewer than four paths ends the run. Returns the lines run.
int RunMetadataComparisonList(CCorvaneDoc *doc, LPCWSTR listPath);
