// Readers that put XML files into the store for the rest of the program.
#include "document/corvanedoc.h"

#include <cstdio>

int CCorvaneDoc::LoadCvdsTagsFile(LPCWSTR, int) {
    return 0;
}

int CCorvaneDoc::LoadCvlsFile(LPCWSTR, int, CV_KWLIST_STRUCT_T *) {
    return 0;
}

int CCorvaneDoc::LoadTagSetFile(LPCWSTR, int, CV_TAGSET_HEADER_T *, CV_ERROR_STRUCT_T *) {
    return 0;
}

int CCorvaneDoc::LoadTagSetXml(LPCWSTR, int, CV_TAGSET_HEADER_T *) {
    return 0;
}

void CCorvaneDoc::ImportParsedParamsFile(FILE *file, uint32_t *, uint32_t, CV_KWLIST_STRUCT_T *) {
    if (file)
        std::fclose(file);
}

void CCorvaneDoc::RefreshMetadataPanes(char **, char **) {}

void CCorvaneDoc::FreeNamePairTable(char **, char **) {}

void CCorvaneDoc::AddDropCandidate(LPCWSTR, int) {}

void CCorvaneDoc::FlagDropNameClash() {}
