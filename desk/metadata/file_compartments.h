// One media file as the rest of the program handles its metadata: eight UTF-8 XML compartment texts by
// compartment code (0 own, 1 IPTC, 2 EXIF, 3 XMP, 4 ID3, 5 statistics, 6 Photoshop, 7 MP3; null where
// absent) and a word of presence bits. Every text handed out is released with CvMarkup_xml_free.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvplatform/types.h"
#include "cvtagio/cvtagio.h"

#include <cstdint>
#include <string>
#include <vector>

class CCorvaneDoc;

// Presence bits beyond CvTagIo's compartment mask: set when written metadata is to be reproducible.
constexpr std::uint32_t kPresentRegressionMode = 0x20000;
// The document option word's bit that asks for reproducible metadata as a regression script does.
constexpr int kOptionRegressionMode = 2;
// Whether the program runs a regression script, or the current document's option word asks for it:
// written metadata is then reproducible.
bool RegressionMode();

// mode 0: compartments only; 1: compartments and statistics; 2: statistics only. A file whose metadata
// lives in a sidecar gives only its own compartment (entry 0, no presence bit). The MP3 flag tells whether
// the file is an MP3. The texts the array held before are released where new ones are put.
void ExtractFileCompartments(CCorvaneDoc *pDoc, char **ppTexts, CvTagIoHandle *hFile, int32_t *pMp3, LPCWSTR path,
                             int32_t width, int32_t height, int mode, std::uint32_t *pPresent, int32_t makerNoteLimit);
// Only what the mask asks for: 1 own, 2 IPTC, 4 EXIF, 8 XMP and MP3, 16 ID3; other entries are kept.
void ExtractMetadataCompartments(int mask, char **ppTexts, std::uint32_t *pPresent, int32_t *pMp3, CvTagIoHandle *hFile,
                                 int32_t makerNoteLimit);
// Entry 5, the file's statistics with 64 x 64 for its size, when the file can be examined.
void GetFileStatXml(char **ppTexts, std::uint32_t present, int unused, LPCWSTR path, int zoneHours, int zoneMinutes);
// Opens the file and extracts what the mask asks for, with the statistics unless the mask is 0. Nothing
// happens when the file cannot be opened.
void ReadFileMetadata(int mask, LPCWSTR path, char **ppTexts, int zoneIndex, int32_t makerNoteLimit);
// Enters every compartment of the file, the MP3 one always, into the image's catalogue record and
// recomputes its episode date. -1 when the file cannot be opened, else 0.
int ParseFileMetadataToDb(std::uint32_t image, LPCWSTR path, intptr_t word1, intptr_t word2, intptr_t word3,
                          intptr_t unused1, intptr_t unused2, int zoneHours, int zoneMinutes, int32_t makerNoteLimit,
                          intptr_t word4, intptr_t word5);
// "%08llx-%d" of the MP3's audio signature and duration into `text` (64 bytes): 0; -1 when the file or
// its MP3 compartment is missing, -2 without a duration, -3 when the analyser cannot open it, -4 when
// decoding fails. The text is left as it was on failure.
int MakeMusicSignature(LPCWSTR path, char *text);
// The focus file's duration in seconds: the MP3 "duration" value in the Embedded Tags Tree pane's tree of
// the preview's focus slot; 0 when that tree shows none.
int GetMetadataDuration(CCorvaneDoc *pDoc);
// The time of the image's last xmpMM history event: 0 unless its History holds both an action and a time.
std::uint64_t GetLastHistoryTime(std::uint32_t image);
// Drops from the timed list (keys: times, values: tagged UTF-16 paths it owns) every entry older than
// the cut-off, then every entry whose path from `offset` on equals a name (letter case ignored), one entry
// per name. A removed entry's place takes the last entry.
void PruneFileList(const std::vector<std::u16string> &names, CV_KWLIST_STRUCT_T *timed, int offset,
                   std::uint64_t cutoff);
