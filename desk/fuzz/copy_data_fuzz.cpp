// Fuzz target: any 528 bytes as the record another program sends to the running main frame, with every
// command code, decoded as the program's socket decodes it. A path it hands over is taken inside the fuzz
// folder, so that a run never opens the machine's own folders; the close it may ask for is withdrawn
// before it reaches the frame.
#include "cvplatform/ipc.h"
#include "cvplatform/messages.h"
#include "fuzz_folder.h"
#include "running_program.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>

// Seeds: one record of each command code the frame knows, the path one naming a tag set file.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    cvfuzz::Program();
    const std::filesystem::path seeds = cvfuzz::SeedFolder();
    if (seeds.empty())
        return 0;
    for (const DWORD code :
         {cvplat::kCopyDataOpenPath, cvplat::kCopyDataChangeLogReady, cvplat::kCopyDataClose, cvplat::kCopyDataPing,
          cvplat::kCopyDataBatchStart, cvplat::kCopyDataBatchEnd, cvplat::kCopyDataImport}) {
        cvplat::CopyDataRecord record;
        record.code = code;
        const std::u16string path = u"/trips.cvts";
        std::memcpy(record.text, path.data(), path.size() * sizeof(char16_t));
        const auto bytes = cvplat::EncodeCopyData(record);
        cvfuzz::WriteInput(seeds / ("code-" + std::to_string(code)), bytes.data(), bytes.size());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size != cvplat::kCopyDataSize)
        return 0;
    // A block of exactly the record's size, so that a read past its end is caught.
    auto record = std::make_unique<cvplat::CopyDataRecord>();
    if (!cvplat::DecodeCopyData(std::span<const BYTE>(data, size), *record))
        return 0;
    if (record->code == cvplat::kCopyDataOpenPath && record->text[0] == u'/') {
        const std::u16string folder = cvfuzz::FuzzFolder().u16string();
        const std::size_t keep = cvplat::kCopyDataTextChars - 1 - folder.size();
        std::memmove(record->text + folder.size(), record->text, keep * sizeof(char16_t));
        std::memcpy(record->text, folder.data(), folder.size() * sizeof(char16_t));
    }
    COPYDATASTRUCT copy;
    copy.dwData = cvplat::kCopyDataKind;
    copy.cbData = static_cast<DWORD>(size);
    copy.lpData = record.get();
    CMainFrame &frame = cvfuzz::Program().frame;
    frame.SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
    MSG close;
    while (PeekMessageW(&close, frame.GetSafeHwnd(), WM_CLOSE, WM_CLOSE, PM_REMOVE)) {
    }
    cvfuzz::DrainEvents();
    return 0;
}
