// What the metadata panes write of an Ogg file for the developer.
#pragma once

#include <cstdio>

// Writes the open Ogg file's metadata as XML to ogg_xml.txt in the log folder; the caller closes the file.
void DumpOggMetadata(std::FILE *file);
