// The work done for one file of a metadata batch once the file's metadata is in the batch's work tree:
// derived copies, rotation and cropping with the outside tools, backups, identifiers and history, and the
// texts that the metadata writer embeds into the file. Runs on the batch's thread with its tree held.
#pragma once

struct METADATA_LOOP_PARAM;
struct METADATA_PARAM;

// What the batch is to queue for the file.
enum : int {
    kFileOpQueueNothing = 0, // a prepare-only batch
    kFileOpQueueRecord = 1,  // the file's own record
    kFileOpQueueNewJob = 2,  // the derived file's new job
    kFileOpNoDerivedFile = -1,
    kFileOpExifUnreadable = -32,
};

// `index` is the file's place in the batch, `newJob` the derived file's zero-filled job (kind 2) or null;
// the two counters are the batch's, shared by its files; `signature` is the music file's signature text
// (empty for others) and `rebuild` the batch's rebuild flag.
int PerformFileOperation(METADATA_LOOP_PARAM *batch, int index, METADATA_PARAM *record, METADATA_PARAM *newJob,
                         int *secondCounter, int *changeCounter, char *signature, int rebuild);
