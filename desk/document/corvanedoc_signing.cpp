// CCorvaneDoc: authenticators that tie a text to its author.
#include "document/corvanedoc.h"

int CCorvaneDoc::SignFile(char *, char *, int, int, char *, int, int, intptr_t, const char *, void *) {
    // Signing arrives with its own work; nothing is signed before.
    return -1;
}
