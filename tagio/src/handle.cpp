// The handle's life: opening (format detection, sidecar precedence), reading and saving.
#include "handle.h"

#include "mp3.h"
#include "text_buffer.h"

#include <cvmarkup/compartments.h>
#include <cvmarkup/memory.h>
#include <cvplatform/fd_io.h>
#include <cvplatform/file_replace.h>
#include <cvplatform/files.h>
#include <cvplatform/lasterror.h>
#include <cvplatform/retry.h>
#include <cvplatform/utf.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace cvtagio {

Block::Block(const char *kind_label) {
    std::strncpy(kind, kind_label, 4);
}

Block::~Block() {
    DropTexts();
}

void Block::DropTexts() {
    ReleaseText(xml);
    ReleaseText(xml_w);
}

bool VectorSink::Write(const void *data, std::size_t size) {
    const auto *p = static_cast<const std::uint8_t *>(data);
    bytes.insert(bytes.end(), p, p + size);
    return true;
}

namespace {

void NoRead(Handle &) {}
bool NoWrite(Handle &, Sink &) {
    throw TagIoError{kNotSupported};
}
void NoCleanup(Handle &) {}

// Collects output into large writes to the temporary file.
class FileSink : public Sink {
public:
    explicit FileSink(cvplat::ReplacingFileWriter &w) : w_(w) { buf_.reserve(kSize); }
    bool Write(const void *data, std::size_t size) override {
        if (buf_.size() + size > kSize && !Flush())
            return false;
        if (size >= kSize)
            return w_.Write(data, size, ec_);
        const auto *p = static_cast<const std::uint8_t *>(data);
        buf_.insert(buf_.end(), p, p + size);
        return true;
    }
    bool Flush() {
        const bool ok = buf_.empty() || w_.Write(buf_.data(), buf_.size(), ec_);
        buf_.clear();
        return ok;
    }

private:
    static constexpr std::size_t kSize = 1 << 16;
    cvplat::ReplacingFileWriter &w_;
    std::vector<std::uint8_t> buf_;
    std::error_code ec_;
};

bool EndsWithNoCase(const std::u16string &s, std::u16string_view tail) {
    if (s.size() < tail.size())
        return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char16_t c = s[s.size() - tail.size() + i];
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
        if (c != tail[i])
            return false;
    }
    return true;
}

constexpr off_t kReadWholeLimit = 1 << 20;
// A JPEG opened only for reading starts with this much of the file, four times more while its segments go
// on: browsing a folder needs the metadata, not the scan data behind it.
constexpr std::size_t kJpegHeadBytes = 1 << 14;

bool ReadOnlyMode(const char *mode) {
    return !std::strpbrk(mode, "+wa");
}

// Grows the owned input from `have` to `want` bytes, reading the new ones from the file.
bool GrowOwnedInput(Handle &h, std::size_t have, std::size_t want) {
    auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(want);
    if (have > 0)
        std::memcpy(bytes.get(), h.owned_input.get(), have);
    for (std::size_t done = have; done < want;) {
        const ssize_t n = ::pread(::fileno(h.in), bytes.get() + done, want - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    h.owned_input = std::move(bytes);
    return true;
}

// The head of a JPEG that holds all its reader takes; false when the file is no JPEG or the head would be
// most of it.
bool ReadJpegHead(Handle &h, std::size_t size) {
    for (std::size_t have = 0, want = kJpegHeadBytes; want * 2 <= size; have = want, want *= 4) {
        if (!GrowOwnedInput(h, have, want))
            return false;
        const std::span<const std::uint8_t> head(h.owned_input.get(), want);
        if (head[0] != 0xFF || head[1] != 0xD8)
            return false;
        if (JpegMetadataEnd(head) != 0) {
            h.input = ByteSource(head);
            h.input_partial = true;
            return true;
        }
    }
    return false;
}

bool ReadWholeInput(Handle &h) {
    struct stat st {};
    if (::fstat(::fileno(h.in), &st) != 0)
        return false;
    h.input_partial = false;
    if (st.st_size == 0) {
        h.input = ByteSource();
        return true;
    }
    // Mapping and unmapping cost more than reading a small file; large files are mapped so that image
    // data is never held in memory.
    const auto size = static_cast<std::size_t>(st.st_size);
    if (st.st_size <= kReadWholeLimit) {
        if (!GrowOwnedInput(h, 0, size))
            return false;
        h.input = ByteSource(std::span<const std::uint8_t>(h.owned_input.get(), size));
        return true;
    }
    void *p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, ::fileno(h.in), 0);
    if (p == MAP_FAILED)
        return false;
    h.mapping = p;
    h.mapping_length = size;
    h.input = ByteSource(std::span<const std::uint8_t>(static_cast<const std::uint8_t *>(p), h.mapping_length));
    return true;
}

bool MapInput(Handle &h, bool head_only) {
    struct stat st {};
    if (::fstat(::fileno(h.in), &st) != 0)
        return false;
    if (head_only && ReadJpegHead(h, static_cast<std::size_t>(st.st_size)))
        return true;
    return ReadWholeInput(h);
}

std::string NormalLetters(const char *letters) {
    if (!letters || !*letters || std::strchr(letters, 'a'))
        return "eipstx3";
    return letters;
}

// Reads the sidecar beside the media file, when there is one.
bool ReadSidecar(const std::string &path, const char *mode, std::string &text, bool &opened) {
    opened = false;
    char *name = nullptr;
    CvMarkup_GetSidecarNameA(path.c_str(), name);
    if (!name)
        return true;
    const std::string sidecar = name;
    CvMarkupFree(name);
    if (sidecar.empty())
        return true;
    std::FILE *f = cvplat::OpenRegularStream(sidecar.c_str(), mode);
    if (!f)
        return true;
    opened = true;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

} // namespace

const FormatHandler kNoneHandler = {NoRead, NoWrite, NoCleanup};

bool DetectFormat(Handle &h) {
    const auto d = h.input.All();
    auto starts = [&](std::initializer_list<std::uint8_t> magic) {
        return d.size() >= magic.size() && std::equal(magic.begin(), magic.end(), d.begin());
    };
    if (starts({0xFF, 0xD8}))
        h.format = kFormatJpeg, h.handler = &kJpegHandler;
    else if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}))
        h.format = kFormatPng, h.handler = &kPngHandler;
    else if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42}))
        h.format = kFormatTiff, h.handler = &kTiffHandler;
    else if (starts({'I', 'D', '3'}) || EndsWithNoCase(h.path16, u"mp3"))
        h.format = kFormatMp3, h.handler = &kMp3Handler;
    else {
        h.format = kFormatNone, h.handler = &kNoneHandler;
        return false;
    }
    return true;
}

void RunReader(Handle &h) {
    try {
        h.handler->read(h);
    } catch (const TagIoError &e) {
        h.last_error = e.code;
    } catch (const std::bad_alloc &) {
        h.last_error = kNoMemory;
    } catch (...) {
        h.last_error = kUnknownException;
    }
}

std::uint32_t CompartmentMask(const Handle &h) {
    std::uint32_t mask = 0;
    if (h.Live(kSlotCvmd))
        mask |= 0x10;
    if (h.Live(kSlotIptc))
        mask |= 0x20;
    if (h.Live(kSlotExif))
        mask |= 0x40;
    if (h.Live(kSlotXmp))
        mask |= 0x80;
    if (const Block *id3 = h.Live(kSlotId3))
        mask |= (id3->flags & kId3MpegHeader) ? 0x900 : 0x100;
    if (h.Live(kSlotPhotoshop))
        mask |= 0x400;
    return mask;
}

std::uint32_t WriteImage(Handle &h, Sink &sink) {
    h.last_error = 0;
    try {
        if (!h.handler->write(h, sink))
            return h.last_error ? h.last_error : kEmbedFailed;
        return kOk;
    } catch (const TagIoError &e) {
        return e.code;
    } catch (const std::bad_alloc &) {
        return kNoMemory;
    } catch (...) {
        return kUnknownException;
    }
}

Handle *OpenMemory(std::span<const std::uint8_t> bytes, const char *letters) {
    auto *h = new (std::nothrow) Handle();
    if (!h)
        return nullptr;
    h->letters = NormalLetters(letters);
    h->input = ByteSource(bytes);
    if (DetectFormat(*h))
        RunReader(*h);
    return h;
}

// Opening by name: A and W forms meet here with a UTF-8 path.
Handle *OpenFile(const std::string &path, const char *letters, const char *mode, bool retry, int attempts) {
    std::unique_ptr<Handle> h(new (std::nothrow) Handle());
    if (!h) {
        SetLastError(0xC0000017u);
        return nullptr;
    }
    h->letters = NormalLetters(letters);
    h->path8 = path;
    h->path16 = cvplat::Utf8ToUtf16(path);
    bool sidecar = false;
    if (!ReadSidecar(path, mode, h->sidecar, sidecar)) {
        return nullptr;
    }
    // The suffix follows the last '.', '/' or ':'.
    const std::size_t cut = path.find_last_of("./:");
    const bool has_suffix = cut != std::string::npos && cut > 0 && path[cut] == '.';
    const std::string suffix = has_suffix ? path.substr(cut + 1) : std::string();
    const bool accepted = has_suffix && SupportedSuffix8(suffix);
    if (!has_suffix && !sidecar) {
        return nullptr;
    }
    if (accepted) {
        for (int attempt = 1;; ++attempt) {
            h->in = cvplat::OpenRegularStream(path.c_str(), mode);
            if (h->in)
                break;
            const DWORD err = cvplat::SetLastErrorFromErrno(errno);
            // Only another program's hold passes by waiting; access denied means the file's modes here.
            const bool held = err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION;
            if (!retry || !held || attempt >= attempts) {
                return nullptr;
            }
            cvplat::CurrentRetryClock().Pause(std::chrono::milliseconds(500));
        }
        if (!MapInput(*h, ReadOnlyMode(mode))) {
            return nullptr;
        }
        if (DetectFormat(*h) && !sidecar) {
            RunReader(*h);
            return h.release();
        }
    } else if (!sidecar) {
        return nullptr;
    }
    // A sidecar handle: the sidecar's text stands for the own compartment, nothing is read from the file.
    h->handler = &kNoneHandler;
    if (!accepted)
        h->format = kFormatNone;
    h->CloseInput();
    h->has_sidecar = !h->sidecar.empty();
    return h.release();
}

namespace {

// Another program of ours may hold the target (a FileGate, its share mode 0 open): the saved file waits for
// it before it is renamed into place, holding the gate across the rename so that no such program opens the
// target halfway. A target that does not exist yet has nobody to wait for.
// The gate is the caller's: closing it releases the replaced file, which the file system then frees.
template <typename Rename> bool RenameWhenFree(const std::string &target, cvplat::FileGate &gate, Rename &&rename) {
    const cvplat::RetryPolicy policy = cvplat::ReplaceRetryPolicy();
    const bool free =
        cvplat::RunWithRetry(policy, [&] { return gate.Open(target, O_RDONLY) || !policy.Retries(GetLastError()); });
    return free && rename();
}

// Writes a changed handle's new file image into a temporary file beside its target; 0 with `writer` ready
// to commit, or an error code. The input is closed once the image is written.
std::uint32_t WriteSave(Handle &h, const char16_t *new_path, std::unique_ptr<cvplat::ReplacingFileWriter> &writer,
                        std::string &target) {
    if (h.path8.empty() || h.handler == &kNoneHandler)
        return kNotSupported;
    // An MP3 file's tags are updated in the opened file itself: the new path is not used.
    const bool update_opened = h.format == kFormatMp3 && h.Get(kSlotId3);
    target = new_path && !update_opened ? cvplat::Utf16ToUtf8(new_path) : h.path8;
    // A handle opened for reading holds only the head of a JPEG: the scan data is read before the file is
    // written, never left out.
    if (h.input_partial && !ReadWholeInput(h))
        return kEmbedFailed;
    writer = std::make_unique<cvplat::ReplacingFileWriter>(target);
    std::error_code ec;
    // Unnamed until it is renamed into place: a kill while writing leaves nothing beside the picture.
    if (!writer->OpenUnnamed(ec))
        return kTempFile;
    FileSink sink(*writer);
    std::uint32_t result = WriteImage(h, sink);
    if (result == kOk && !sink.Flush())
        result = kEmbedFailed;
    if (result != kOk) {
        writer->Abandon();
        return result;
    }
    h.handler->cleanup(h);
    h.CloseInput();
    return kOk;
}

} // namespace

std::uint32_t CloseHandle(Handle *h, const char16_t *new_path, bool save, std::uint32_t *present) {
    if (!ValidHandle(h))
        return kBadHandle;
    if (present)
        *present = CompartmentMask(*h);
    h->last_error = 0;
    std::uint32_t result = kOk;
    if (save && h->changed) {
        std::unique_ptr<cvplat::ReplacingFileWriter> writer;
        std::string target;
        result = WriteSave(*h, new_path, writer, target);
        std::error_code ec;
        cvplat::FileGate gate;
        if (result == kOk && !RenameWhenFree(target, gate, [&] { return writer->Commit(ec); }))
            result = kRenameFailed;
    }
    h->handler->cleanup(*h);
    delete h;
    return result;
}

std::uint32_t CloseIntoBatch(Handle *h, SaveBatch &batch, std::int32_t *slot, std::uint32_t *present) {
    if (slot)
        *slot = -1;
    if (!ValidHandle(h))
        return kBadHandle;
    if (present)
        *present = CompartmentMask(*h);
    h->last_error = 0;
    std::uint32_t result = kOk;
    if (h->changed) {
        SaveBatch::Save save;
        result = WriteSave(*h, nullptr, save.writer, save.target);
        if (result == kOk) {
            batch.saves.push_back(std::move(save));
            if (slot)
                *slot = static_cast<std::int32_t>(batch.saves.size() - 1);
        }
    }
    h->handler->cleanup(*h);
    delete h;
    return result;
}

namespace {
constexpr int kReleaseThreads = 4;
} // namespace

void CommitBatch(SaveBatch &batch, std::uint32_t *results) {
    // Every file's data reaches the disk before any file is renamed (one sync of their file system where
    // that serves). All that allocates is done before the first rename.
    constexpr int kSyncThreads = 4;
    batch.FinishRelease();
    const std::size_t count = batch.saves.size();
    std::vector<cvplat::ReplacingFileWriter *> writers(count);
    std::vector<std::filesystem::path> folders(count);
    std::vector<std::error_code> errors(count);
    std::vector<char> renamed(count, 0);
    std::vector<cvplat::FileGate> gates(count);
    for (std::size_t i = 0; i < count; ++i) {
        writers[i] = batch.saves[i].writer.get();
        folders[i] = std::filesystem::path(batch.saves[i].target).parent_path();
        if (folders[i].empty())
            folders[i] = ".";
    }
    cvplat::SealAll(writers, errors, kSyncThreads);
    for (std::size_t i = 0; i < count; ++i) {
        SaveBatch::Save &save = batch.saves[i];
        renamed[i] = save.writer->IsSealed() &&
                     RenameWhenFree(save.target, gates[i], [&] { return save.writer->RenameOver(errors[i]); });
        if (results)
            results[i] = renamed[i] ? kOk : kRenameFailed;
    }
    // Each folder once. As with a single save, a folder that cannot be synced does not undo its renames.
    for (std::size_t i = 0; i < count; ++i) {
        bool first = renamed[i] != 0;
        for (std::size_t j = 0; first && j < i; ++j)
            first = !(renamed[j] && folders[j] == folders[i]);
        std::error_code ec;
        if (first && !cvplat::SyncFolder(folders[i], ec))
            std::fprintf(stderr, "cvtagio: files of %s replaced, but the folder could not be synced: %s\n",
                         folders[i].c_str(), ec.message().c_str());
    }
    // The last close of a replaced file frees its blocks, which waits on the disk when the file system
    // discards them: a few threads release the replaced files while the caller goes on.
    batch.saves.clear();
    batch.released = std::move(gates);
    try {
        batch.releaser = std::thread([&released = batch.released] {
            cvplat::ForEachOnThreads(released.size(), kReleaseThreads, [&](std::size_t i) { released[i].Close(); });
        });
    } catch (const std::exception &) {
        batch.released.clear(); // no thread to be had: released here
    }
}

void SaveBatch::FinishRelease() {
    if (releaser.joinable())
        releaser.join();
    released.clear();
}

} // namespace cvtagio

CvTagIoHandle::CvTagIoHandle() = default;

CvTagIoHandle::~CvTagIoHandle() {
    CloseInput();
    magic = 0;
}

void CvTagIoHandle::CloseInput() {
    if (mapping) {
        ::munmap(mapping, mapping_length);
        mapping = nullptr;
        mapping_length = 0;
    }
    if (in) {
        std::fclose(in);
        in = nullptr;
    }
    if (!path8.empty()) {
        input = cvtagio::ByteSource();
        owned_input.reset();
    }
}
