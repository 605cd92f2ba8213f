// The folder-scan agent: the document's worker thread that keeps the catalogue in step with the library
// folders. The catalogue hands it work (folders waiting for a scan, or a list of folders and files); it
// reads every new or changed media file into the catalogue, asks the thumbnail thread for each file's
// thumbnail, posts what it reads to the scan window, and after each pass tells the Library pane and the
// main frame. It never touches a window: it posts to the handles the document keeps.
#pragma once

#include "cvplatform/sync.h"
#include "cvplatform/types.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CCorvaneDoc;

// Filled by the document before it starts the agent's thread; one per document.
struct ScanAgentParams {
    // 1 while the thread runs; the document starts an agent only while it is 0.
    std::atomic<int> runFlag{0};
    // Stop ends the agent; cancel (set by the scan window) ends the current pass only.
    std::unique_ptr<cvplat::Event> agentEvent;
    std::unique_ptr<cvplat::Event> secondAgentEvent;
    // The last result of the catalogue's agent hook.
    std::atomic<int> result{0};
    CCorvaneDoc *document = nullptr;
    // The two metadata option words, copied from the document when the agent starts.
    int folderScanSetting = 0;
    int folderScanOptions = 0;
    // Called on the agent's thread at each refresh of the search context; tests count them.
    std::function<void()> onSearchContextRefreshed;
};

// The thread procedure; 0 once the stop event ended it.
UINT ScanAgentThread(ScanAgentParams *params);
// Walks one folder, without its subfolders (they are library folders of their own). The pattern is the
// folder path followed by "/*"; the walk cuts it back to the folder path. The number of media files met,
// -1 when the stop event was seen, -2 when the cancel event was (the cancel event is then cleared).
int ScanAgentWalkFolder(ScanAgentParams *params, std::u16string &pattern);
// One media file with its image in the catalogue: reads its metadata into the catalogue when the file
// changed since it was read, and asks for its thumbnail. 1 when the metadata was read again, else 0.
int ScanAgentProcessFile(ScanAgentParams *params, const std::u16string &path, std::uint32_t image,
                         std::uint64_t scanTime);
// Takes the catalogue's list of the extensions the agent reads, in place of the previous one.
void ScanAgentLoadExtensions();
// True when the text after the name's last dot is one of the list's extensions, letter case ignored;
// false for a null name, a name that starts with a dot or has none, and an empty list.
bool IsScanExtension(const char16_t *name);
