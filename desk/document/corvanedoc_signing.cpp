// CCorvaneDoc: authenticators that tie a text to its author.
#include "document/corvanedoc.h"

int CCorvaneDoc::SignFile(CV_XML_STRUCT_T *, char *, int, int, char *, int, int, intptr_t, const char *, void *) {
    return -1;
}
