// The cabinet writer over libgcab: files gathered into one MSZIP folder, written to a replaced file.
#include "cvcab/cab.h"

#include <cvplatform/file_replace.h>

#include <gio/gio.h>
#include <libgcab.h>

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <system_error>

namespace cvcab {

namespace {

// Each GRef owns one reference and drops it at the end of its life; an object that a library
// container also references lives on.
struct GObjectDeleter {
    void operator()(gpointer object) const {
        if (object)
            g_object_unref(object);
    }
};
template <class T> using GRef = std::unique_ptr<T, GObjectDeleter>;

// GLib expects the error location to be null when a call starts, so one holder may serve several
// calls only if the sequence stops at the first failure.
struct GErrorHolder {
    GError *error = nullptr;
    ~GErrorHolder() {
        if (error)
            g_error_free(error);
    }
};

// A cabinet entry's size field is 32 bits wide.
constexpr std::uint64_t kMaxEntrySize = 0xFFFFFFFFu;

bool IsPlainName(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and be
        // refused as control characters; UTF-8 names must pass.
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || c == '/' || c == '\\')
            return false;
    }
    return true;
}

bool HasNonAscii(std::string_view name) {
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

} // namespace

// Both flags only go from false to true, so a writer passes once through created and spent. The
// names set holds the entries added successfully and serves the duplicate check as well as the
// empty check.
struct CabinetWriter::State {
    CabinetParams params;
    bool created = false;
    bool spent = false;
    GRef<GCabCabinet> cabinet;
    GRef<GCabFolder> folder;
    std::set<std::string> names;
};

const char *CabResultText(int result) {
    switch (result) {
    case CabOk:
        return "ok";
    case CabBadArgument:
        return "bad argument";
    case CabDuplicateName:
        return "duplicate name in cabinet";
    case CabSourceMissing:
        return "source file cannot be read";
    case CabSourceTooLarge:
        return "source file too large for a cabinet";
    case CabEmpty:
        return "cabinet holds no file";
    case CabTooLarge:
        return "cabinet exceeds its maximum size";
    case CabWriteFailed:
        return "writing the cabinet failed";
    default:
        return "unknown cabinet error";
    }
}

CabinetWriter::CabinetWriter() : state_(std::make_unique<State>()) {}
// Defined here because destroying the unique_ptr needs the complete State type, which the header
// only declares.
CabinetWriter::~CabinetWriter() = default;

int CabinetWriter::Create(const CabinetParams &params) {
    // Arguments are checked before any state changes, so a refused call can be repeated with
    // better ones. After a success a second call fails, even once the cabinet is flushed.
    if (state_->created || params.folder.empty() || !IsPlainName(params.name) || params.maxCabinetSize == 0)
        return CabBadArgument;
    state_->params = params;
    state_->cabinet.reset(gcab_cabinet_new());
    state_->folder.reset(gcab_folder_new(GCAB_COMPRESSION_MSZIP));
    state_->created = true;
    return CabOk;
}

int CabinetWriter::AddFile(const std::filesystem::path &source, std::string_view nameInCabinet) {
    State &s = *state_;
    if (!s.created || s.spent || !IsPlainName(nameInCabinet))
        return CabBadArgument;
    std::string name(nameInCabinet);
    if (s.names.count(name))
        return CabDuplicateName;

    struct stat st {};
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(source.c_str(), R_OK) != 0)
        return CabSourceMissing;
    auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > kMaxEntrySize)
        return CabSourceTooLarge;

    GRef<GFile> gfile(g_file_new_for_path(source.c_str()));
    GRef<GCabFile> entry(gcab_file_new_with_file(name.c_str(), gfile.get()));
    GErrorHolder err;
    if (!gcab_folder_add_file(s.folder.get(), entry.get(), FALSE, nullptr, &err.error))
        return CabWriteFailed;
    // Set after adding: adding reads the file's own information over whatever was set before.
    guint32 attributes = GCAB_FILE_ATTRIBUTE_ARCH;
    // Only the owner's write bit counts: mode 0444 gives a read-only entry, 0644 does not.
    if (!(st.st_mode & S_IWUSR))
        attributes |= GCAB_FILE_ATTRIBUTE_RDONLY;
    // The flag tells readers to take the name's bytes as UTF-8; plain ASCII names do not need it.
    if (HasNonAscii(name))
        attributes |= GCAB_FILE_ATTRIBUTE_NAME_IS_UTF;
    gcab_file_set_attributes(entry.get(), attributes);
    // The cabinet stores DOS date and time, which are local time.
    GDateTime *modified = g_date_time_new_from_unix_local(st.st_mtim.tv_sec);
    // GLib returns null for a time it cannot represent; the entry then keeps the date it has, and
    // the file is still added.
    if (modified) {
        gcab_file_set_date_time(entry.get(), modified);
        g_date_time_unref(modified);
    }

    // Recorded last, so a source that failed earlier can be tried again under the same name.
    s.names.insert(std::move(name));
    return CabOk;
}

int CabinetWriter::FlushCabinet() {
    State &s = *state_;
    if (!s.created || s.spent)
        return CabBadArgument;
    // Set before the first step that can fail: after an empty or failed flush the writer is of no
    // more use and a new one is needed.
    s.spent = true;
    if (s.names.empty())
        return CabEmpty;
    {
        GErrorHolder err;
        if (!gcab_cabinet_add_folder(s.cabinet.get(), s.folder.get(), &err.error))
            return CabWriteFailed;
    }

    cvplat::ReplacingFileWriter out(s.params.folder / s.params.name);
    std::error_code ec;
    if (!out.Open(ec))
        return CabWriteFailed;
    {
        // The writer seeks back to fill in the header, so it needs a seekable stream on the temporary file.
        GRef<GFile> temp(g_file_new_for_path(out.TemporaryPath().c_str()));
        GErrorHolder err;
        GRef<GFileIOStream> io(g_file_open_readwrite(temp.get(), nullptr, &err.error));
        GOutputStream *stream = io ? g_io_stream_get_output_stream(G_IO_STREAM(io.get())) : nullptr;
        // Evaluation stops at the first failure, so at most one error lands in the holder. Closing
        // is part of the condition because an error may surface only then, and it precedes the
        // size check below.
        if (!stream || !gcab_cabinet_write_simple(s.cabinet.get(), stream, nullptr, nullptr, nullptr, &err.error) ||
            !g_io_stream_close(G_IO_STREAM(io.get()), nullptr, &err.error)) {
            out.Abandon();
            return CabWriteFailed;
        }
    }
    struct stat st {};
    if (::fstat(out.Descriptor(), &st) != 0) {
        out.Abandon();
        return CabWriteFailed;
    }
    // The compressed size is known only after writing, so the limit is tested on the temporary
    // file. A cabinet of exactly the maximum size passes.
    if (static_cast<std::uint64_t>(st.st_size) > s.params.maxCabinetSize) {
        out.Abandon();
        return CabTooLarge;
    }
    // Until this point the output exists only under the temporary path, which is why the failures
    // above abandon it.
    if (!out.Commit(ec))
        return CabWriteFailed;
    return CabOk;
}

} // namespace cvcab
