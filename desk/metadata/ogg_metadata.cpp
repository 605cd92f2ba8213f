// DumpOggMetadata: until the Ogg reader of the metadata panes is built it writes nothing.
#include "metadata/ogg_metadata.h"

void DumpOggMetadata(std::FILE *) {}
