// CvTagIo: reads and writes the metadata compartments (XMP, the own compartment, EXIF, IPTC in Photoshop
// resources, ID3) of media files. Every export has C linkage and never lets an exception out; failures
// are return values and the handle's last error.
//
// Texts handed out are reference-counted XML text buffers of CvMarkup: release each with
// CvMarkup_xml_free (the W forms return UTF-16 text in the same kind of buffer; cast it to char*).
// Raw blocks (CvTagIoExtractExif, ...) stay the handle's own and are never freed by the caller.
#pragma once

#include <stdint.h>
#include <sys/stat.h>

#ifdef __cplusplus
#define CVTAGIO_EXTERN_C extern "C"
#else
#define CVTAGIO_EXTERN_C
#endif
#define CVTAGIO_API CVTAGIO_EXTERN_C __attribute__((visibility("default")))

#ifdef __cplusplus
typedef char16_t CvTagIoWChar;
#else
typedef uint_least16_t CvTagIoWChar;
#endif

typedef struct CvTagIoHandle CvTagIoHandle;

// Namespace of the system's own compartment: the identifier of its JPEG segment and, in reverse-domain
// form, of its PNG text chunk.
#define CVTAGIO_CVMD_NAMESPACE "http://ns.corvane.example/cvxml/1.0/"
#define CVTAGIO_CVMD_PNG_KEYWORD "XML:example.corvane.cvxml"

// Compartment mask (CvTagIoPresent, CvTagIoClose's present, CvTagIoStatXmlW's flags).
#define CVTAGIO_HAS_CVMD 0x10u
#define CVTAGIO_HAS_IPTC 0x20u
#define CVTAGIO_HAS_EXIF 0x40u
#define CVTAGIO_HAS_XMP 0x80u
#define CVTAGIO_HAS_ID3 0x100u
#define CVTAGIO_HAS_PHOTOSHOP 0x400u
#define CVTAGIO_HAS_MP3 0x800u
#define CVTAGIO_STAT_RED_FLAG 0x10000u
#define CVTAGIO_STAT_FIXED_TIMES 0x20000u

// Opening and closing. letters: compartments to read ("e" EXIF, "i" IPTC, "p" Photoshop, "s" own,
// "x" XMP; null or containing "a" for all); mode: a C stream mode ("rb", or "rb+" to save later).
CVTAGIO_API CvTagIoHandle *CvTagIoOpenByFilenameW(const CvTagIoWChar *path, const CvTagIoWChar *letters,
                                                  const CvTagIoWChar *mode, int32_t retry);
CVTAGIO_API CvTagIoHandle *CvTagIoOpenByFilenameA(const char *path, const char *letters, const char *mode,
                                                  int32_t retry);
// Not provided: always null.
CVTAGIO_API CvTagIoHandle *CvTagIoOpenByDescriptor(int32_t descriptor, const char *letters);
// new_path: the file a save replaces (null: the opened file). Returns 0 or an error code.
CVTAGIO_API uint32_t CvTagIoClose(CvTagIoHandle *handle, const CvTagIoWChar *new_path, int32_t save, uint32_t *present);
CVTAGIO_API uint32_t CvTagIoGetLastError(CvTagIoHandle *handle);

// Saving many files together. CvTagIoCloseInto closes a handle as CvTagIoClose does with save, but a
// changed file's new image only goes into a temporary file beside it: *slot receives its place in the
// batch, or -1 when there was nothing to save or the save failed already (the result says which).
// CvTagIoCommitBatch then syncs every temporary file, renames each over its file and syncs each folder
// once, so that no file is replaced before its new data is on disk; results[slot] (room for
// CvTagIoBatchSize entries, or null) receives each save's result, and the batch is empty again. The
// replaced files are let go (their blocks freed) while the caller goes on, by the next commit or the
// batch's end at the latest. Freeing a batch drops the saves not committed and leaves their files as they
// were.
typedef struct CvTagIoSaveBatch CvTagIoSaveBatch;
CVTAGIO_API CvTagIoSaveBatch *CvTagIoNewSaveBatch(void);
CVTAGIO_API uint32_t CvTagIoCloseInto(CvTagIoHandle *handle, CvTagIoSaveBatch *batch, int32_t *slot, uint32_t *present);
CVTAGIO_API int32_t CvTagIoBatchSize(CvTagIoSaveBatch *batch);
CVTAGIO_API void CvTagIoCommitBatch(CvTagIoSaveBatch *batch, uint32_t *results);
CVTAGIO_API void CvTagIoFreeSaveBatch(CvTagIoSaveBatch *batch);
CVTAGIO_API const CvTagIoWChar *CvTagIoErrStr(uint32_t code);

// Queries.
CVTAGIO_API uint32_t CvTagIoVersion(void);
CVTAGIO_API uint32_t CvTagIoPresent(CvTagIoHandle *handle);
CVTAGIO_API int32_t CvTagIoHasSidecarXml(CvTagIoHandle *handle);
CVTAGIO_API int32_t SupportedSuffixW(const CvTagIoWChar *suffix);
CVTAGIO_API int32_t SupportedSuffixA(const char *suffix);

// File statistics as a cv:stat document. dimensions: width and height.
CVTAGIO_API char *CvTagIoStatXmlW(const struct stat *status, const CvTagIoWChar *path, const int32_t *dimensions,
                                  uint32_t flags, int32_t zone_hours, int32_t zone_minutes, const char *tag);
CVTAGIO_API char *CvTagIoStatXmlA(const struct stat *status, const char *path, const int32_t *dimensions,
                                  uint32_t flags, int32_t zone_hours, int32_t zone_minutes, const char *tag);

// A NUL-terminated UTF-8 copy, released with delete[]; null for an empty text or a failed conversion.
CVTAGIO_API char *CvTagIoConvertUTF16toUTF8(const CvTagIoWChar *text, int32_t strict);

// Extraction as XML.
CVTAGIO_API char *CvTagIoExtractXmp(CvTagIoHandle *handle);
CVTAGIO_API CvTagIoWChar *CvTagIoExtractXmpW(CvTagIoHandle *handle);
CVTAGIO_API char *CvTagIoExtractCvXml(CvTagIoHandle *handle);
CVTAGIO_API CvTagIoWChar *CvTagIoExtractCvXmlW(CvTagIoHandle *handle);
CVTAGIO_API char *CvTagIoExtractIptcXml(CvTagIoHandle *handle);
CVTAGIO_API CvTagIoWChar *CvTagIoExtractIptcXmlW(CvTagIoHandle *handle);
CVTAGIO_API char *CvTagIoExtractExifXml(CvTagIoHandle *handle, uint32_t flags, const char *tag, int32_t limit);
CVTAGIO_API CvTagIoWChar *CvTagIoExtractExifXmlW(CvTagIoHandle *handle, uint32_t flags, const char *tag, int32_t limit);
CVTAGIO_API char *CvTagIoExtractId3Xml(CvTagIoHandle *handle, int32_t *flag);
CVTAGIO_API CvTagIoWChar *CvTagIoExtractId3XmlW(CvTagIoHandle *handle);
CVTAGIO_API char *CvTagIoExtractMp3Xml(CvTagIoHandle *handle);

// Raw extraction: the handle's own bytes, valid until the block changes or the handle is closed.
CVTAGIO_API const uint8_t *CvTagIoExtractExif(CvTagIoHandle *handle, uint32_t *length);
CVTAGIO_API const uint8_t *CvTagIoExtractIptc(CvTagIoHandle *handle, uint32_t *length);
CVTAGIO_API const uint8_t *CvTagIoExtractPhotoshop(CvTagIoHandle *handle, uint32_t *length);

// Insertion (nonzero for success).
CVTAGIO_API int32_t CvTagIoInsertXmp(CvTagIoHandle *handle, const char *xml);
CVTAGIO_API int32_t CvTagIoInsertXmpW(CvTagIoHandle *handle, const CvTagIoWChar *xml);
CVTAGIO_API int32_t CvTagIoInsertCvXml(CvTagIoHandle *handle, const char *xml);
CVTAGIO_API int32_t CvTagIoInsertCvXmlW(CvTagIoHandle *handle, const CvTagIoWChar *xml);
CVTAGIO_API int32_t CvTagIoInsertExifXml(CvTagIoHandle *handle, const char *xml);
CVTAGIO_API int32_t CvTagIoInsertExifXmlW(CvTagIoHandle *handle, const CvTagIoWChar *xml);
CVTAGIO_API int32_t CvTagIoInsertIptcXml(CvTagIoHandle *handle, const char *xml);
CVTAGIO_API int32_t CvTagIoInsertIptcXmlW(CvTagIoHandle *handle, const CvTagIoWChar *xml);
CVTAGIO_API int32_t CvTagIoInsertId3Xml(CvTagIoHandle *handle, const char *xml);
CVTAGIO_API int32_t CvTagIoInsertId3XmlW(CvTagIoHandle *handle, const CvTagIoWChar *xml);
CVTAGIO_API int32_t CvTagIoInsertExif(CvTagIoHandle *handle, const uint8_t *bytes, uint32_t length);
CVTAGIO_API int32_t CvTagIoInsertIptc(CvTagIoHandle *handle, const uint8_t *bytes, uint32_t length);
CVTAGIO_API int32_t CvTagIoInsertPhotoshop(CvTagIoHandle *handle, const uint8_t *bytes, uint32_t length);

// Removal marks, carried out by a close with save.
CVTAGIO_API int32_t CvTagIoRemoveXmp(CvTagIoHandle *handle);
CVTAGIO_API int32_t CvTagIoRemoveCvXml(CvTagIoHandle *handle);
CVTAGIO_API int32_t CvTagIoRemoveExif(CvTagIoHandle *handle);
CVTAGIO_API int32_t CvTagIoRemovePhotoshop(CvTagIoHandle *handle);
CVTAGIO_API int32_t CvTagIoRemoveIptc(CvTagIoHandle *handle);
CVTAGIO_API int32_t CvTagIoRemoveId3(CvTagIoHandle *handle);

CVTAGIO_API int32_t CvTagIoProbeMakernoteEndianism(CvTagIoHandle *handle, int32_t mode);
