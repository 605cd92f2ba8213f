// The metadata-write job: one file and the metadata texts to embed in it, built by the preview pane, the
// thumbstrip and the metadata operation loop and handed to the document's metadata-write queue, which
// owns it from the push until the writer has finished it.
#pragma once

#include "cvmarkup/compartments.h"

#include <cstdint>

struct CvTagIoHandle;

// The job's texts, by compartment code (CV_COMPARTMENT_CVMD ... CV_COMPARTMENT_MP3).
constexpr int kJobTextCount = CV_COMPARTMENT_NONE;

// Flags of nCompartments that the operation loop sets.
constexpr std::uint32_t kJobDerivedCopy = 0x100000;
constexpr std::uint32_t kJobFromCard = 0x200000;
// nFileKind.
constexpr std::uint32_t kJobMp3File = 2;
constexpr std::uint32_t kJobPicture = 0x10000;

struct METADATA_PARAM {
    char16_t *pFilePath;         // tagged text, owned by the job
    char16_t *pDestinationPath;  // tagged text or null, owned by the job: where the written file moves
    std::int32_t nImageRow;      // 0: the catalogue is not updated
    std::int32_t nCounter;       // start of the renaming counter; -1 or 0 when not used
    char16_t szNaming[64];       // text for naming derived copies; empty when not used
    std::uint64_t nCaptureTime;  // names derived copies, stamps the moved file's times
    std::int32_t nItemId;        // the thumbstrip item's identifier; -1 in derived copies
    CvTagIoHandle *hMetadata;    // the open file while the writer works on it
    char **ppTexts;              // tagged array of kJobTextCount XML text buffers (each or null), owned
    std::uint32_t nCompartments; // after writing: the compartments present; plus the flags above
    float fRotation;
    std::int32_t nReduce1, nReduce2, nReduce3;
    std::int32_t nWidth, nHeight; // 0 when not known
    std::int32_t nCropLeft, nCropTop, nCropRight, nCropBottom;
    char *pMusicData; // XML text buffer or null: the file's music-data strings
    std::uint32_t nFileKind;
    std::int32_t nSlotWord;
    std::int32_t nSpare;
};

// A zeroed job for the file, with its texts array, both tagged with `tag`.
METADATA_PARAM *NewMetadataJob(const char16_t *path, const char *tag);
// Releases the texts, the music data, the array, both paths and the job; null does nothing.
void FreeMetadataJob(METADATA_PARAM *job);
