// The work done for one file of a metadata batch once the file's metadata is in the batch's work tree:
// derived copies, rotation and cropping with the outside tools, backups, identifiers and history, and the
// texts that the metadata writer embeds into the file. Runs on the batch's thread with its tree held.
#pragma once

#include "cvplatform/types.h"

#include <functional>
#include <string>
#include <vector>

struct METADATA_LOOP_PARAM;
struct METADATA_PARAM;
struct RECT;

// What the batch is to queue for the file.
enum : int {
    kFileOpQueueNothing = 0, // a prepare-only batch
    kFileOpQueueRecord = 1,  // the file's own record
    kFileOpQueueNewJob = 2,  // the derived file's new job
    kFileOpNoDerivedFile = -1,
    kFileOpCropFailed = -30,   // the crop tool failed: the file is as it was
    kFileOpRotateFailed = -31, // the rotation tool failed: the file is as it was
    kFileOpExifUnreadable = -32,
    kFileOpCannotOpen = -33,
};

// `index` is the file's place in the batch, `newJob` the derived file's zero-filled job (kind 2) or null;
// the two counters are the batch's, shared by its files; `signature` is the music file's signature text
// (empty for others) and `rebuild` the batch's rebuild flag.
int PerformFileOperation(METADATA_LOOP_PARAM *batch, int index, METADATA_PARAM *record, METADATA_PARAM *newJob,
                         int *secondCounter, int *changeCounter, char *signature, int rebuild);

// An angle within 0.0001 of a multiple of 90 becomes that whole number of degrees, and a quarter turn
// exchanges the record's width and height; other angles stay as they are.
void NormalizeRotation(METADATA_LOOP_PARAM *batch, METADATA_PARAM *record);

// The crop drawn in the preview (its rectangle `preview`), in picture pixels of a width x height picture:
// scaled, its edges put on 16-pixel boundaries outwards, and its bottom and right brought back inside
// the picture in steps of 8. Empty (all 0) when the preview or the crop has no width or height.
RECT ScaleCropToPicture(const RECT &preview, const RECT &crop, int width, int height);

// Readies the working copy for the tools: its own compartment, XMP and IPTC go, and the EXIF text (null:
// an empty EXIF compartment) is put in. 0, or -1 when the file cannot be opened or the EXIF not written.
int PrepareWorkingCopyCompartments(LPCWSTR path, const char *exifText);
// The EXIF compartment as the work tree gives it, in texts[2]; the other seven entries end empty. Leaves
// the tree pruned to its kept parameters.
void MakeExifXmlFromTree(METADATA_LOOP_PARAM *batch, char **texts);
// Reads the new file's EXIF into the work tree, and unless prepareOnly builds the compartments of
// `texts` (null: none) into it as well. 0; -33 when the file cannot be opened, -32 when its EXIF cannot
// be parsed.
int RefreshTreeFromNewFile(METADATA_LOOP_PARAM *batch, LPCWSTR finalPath, LPCWSTR newFile, int *changeCounter,
                           char *signature, int prepareOnly, char *const *texts);

// The folder of the outside picture programs (jpegtran, tiffcrop, convert): the system's own; tests put
// stand-ins elsewhere. An empty folder restores the default.
void SetPictureToolFolder(const std::string &folder);
// Called with each outside program and its arguments just before it runs; tests record them.
void SetPictureToolObserver(std::function<void(const std::string &program, const std::vector<std::string> &args)>);
