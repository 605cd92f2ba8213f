// The store frame: start-up and teardown of the catalogue tables, growth of the per-keyword tables,
// handing out keyword numbers, and the plain accessors of the keyword graph.
#pragma once

#include "cvstore/export.h"

#include <stdint.h>

// (Re)starts the store; 0 always restarts, any other value only while no image records exist.
CVSTORE_API void InitDataBase(int32_t restart_guard);
// Empties the keyword name hash and the folder and URI hashes.
CVSTORE_API void CvDb_ResetNameHashes(void);
// Grows every per-keyword table to capacity + capacity / 4 + 512 entries, keeping the contents.
CVSTORE_API void CvDb_GrowKeywordTables(void);
// Writes the out-of-memory line for the table to the debug log and ends the process with exit code 1.
CVSTORE_API void CvDb_ReportOutOfMemory(const char *table_name);
// Hands out a keyword number for the UTF-8 name and hashes it; links are left to the caller.
CVSTORE_API uint32_t CvDb_AllocKeywordSlot(const char *name);
// Frees the store's memory (partial: only the lists rebuilt per catalogue; measure_only: free nothing)
// and returns the bytes visited.
CVSTORE_API uint32_t CvDb_FreeAll(int32_t partial, int32_t ignored, int32_t measure_only);

CVSTORE_API uint32_t CvDbE_Lookup_keyword_siblings(uint32_t keyword);
CVSTORE_API uint32_t CvDbE_Lookup_keyword_childs(uint32_t keyword);
CVSTORE_API uint32_t CvDbu_LookupKeywordChilds(uint32_t keyword);
CVSTORE_API uint32_t CvDbu_LookupKeywordSibling(uint32_t keyword);
CVSTORE_API uint32_t CvDbu_LookupKeywordStatus(uint32_t keyword);
CVSTORE_API uint32_t CvDbu_GetParentKW(uint32_t keyword);
CVSTORE_API uint32_t CvDb_GetImageCount(void);
CVSTORE_API uint32_t Lookup_keyword_range_firsts(uint32_t keyword);
CVSTORE_API uint32_t Lookup_keyword_range_lengths(uint32_t keyword);
