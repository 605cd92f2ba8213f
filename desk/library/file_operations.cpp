// Free file names, moving a catalogued picture, running an outside tool over a file, and the XML record of
// an image.
#include "library/file_operations.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/file_replace.h"
#include "cvplatform/files.h"
#include "cvplatform/lasterror.h"
#include "cvplatform/process.h"
#include "cvplatform/utf.h"
#include "cvstore/images.h"
#include "cvstore/system_log.h"
#include "cvstore/tree_presentation.h"
#include "document/corvanedoc.h"
#include "library/file_name.h"
#include "library/file_system_view.h"
#include "library/folder_view.h"
#include "library/shell_tree.h"
#include "metadata/file_compartments.h"
#include "shell/corvane_app.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr char kImageNamespace[] = CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv";
// Both the escaped name and the returned record are allocated under this tag.
constexpr char kBlockTag[] = "imxr";

// Uses the same test as CFileName, so dangling links count as taken here too.
bool Taken(const std::u16string &path) {
    return CFileName(std::u16string_view(path)).Exists();
}

fs::path PathOf(const std::u16string &path) {
    return fs::path(cvplat::Utf16ToUtf8(path));
}

// The item of the folder in the tree, found from its computer item.
HTREEITEM ExpandTo(CShellTree &tree, const std::u16string &folder, int openMode, const char *tag) {
    return tree.ExpandToPath(folder, nullptr, 0, TRUE, openMode, nullptr, FALSE, tag);
}

// The whole contents of a file into the target through a temporary beside it; errno-style code or 0.
int ReplaceWithContents(const fs::path &from, const fs::path &target) {
    // The source is opened before the writer exists, so an unreadable source returns its errno
    // with the target untouched.
    const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    cvplat::ReplacingFileWriter writer(target);
    std::error_code ec;
    bool ok = writer.Open(ec);
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal has lost nothing and is simply tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ec.assign(errno, std::generic_category());
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            ok = writer.Write(buffer, static_cast<std::size_t>(n), ec);
        }
    }
    ::close(fd);
    // The target changes only at Commit, after the whole source has been read and written. Any
    // earlier failure ends in Abandon.
    if (ok)
        ok = writer.Commit(ec);
    if (!ok)
        writer.Abandon();
    // A failure that left no code becomes EIO, because 0 would tell the caller that the
    // replacement worked.
    return ok ? 0 : (ec.value() ? ec.value() : EIO);
}

// With the flag, a carriage return before every line feed that has none.
void AppendLines(std::string &out, std::string_view text, bool crlf) {
    if (!crlf) {
        out += text;
        return;
    }
    // "a\nb\r\n" becomes "a\r\nb\r\n". Only this text is looked at: a line feed at its very start
    // gets a carriage return, whatever was appended before it.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
}

} // namespace

// Leaves a free path alone and returns 0; otherwise puts "_n" before the last tailLength
// characters and returns n. With a tail of 4, a taken "/p/a.jpg" becomes "/p/a_1.jpg", then
// "/p/a_2.jpg". The tail is clamped between 0 and the path's length, so both substr calls stay in
// range.
int MakeUniqueFileName(std::u16string &path, int tailLength) {
    if (!Taken(path))
        return 0;
    const std::size_t tail = std::min(path.size(), static_cast<std::size_t>(std::max(tailLength, 0)));
    const std::u16string head = path.substr(0, path.size() - tail);
    const std::u16string end = path.substr(path.size() - tail);
    for (int n = 1;; ++n) {
        std::u16string candidate = head + u"_" + cvplat::Utf8ToUtf16(std::to_string(n)) + end;
        if (!Taken(candidate)) {
            path = std::move(candidate);
            return n;
        }
    }
}

// Shows the folder in bold in the trees where its item is already expanded. Returns -3 for a
// folder without a separator, and 0 otherwise, even when nothing was marked.
int MarkFolderInTrees(CCorvaneDoc *pDoc, const std::u16string &folder, const std::string &folderUtf8) {
    const char16_t separator = pDoc ? pDoc->m_chPathSeparator : u'/';
    if (folder.find(separator) == std::u16string::npos)
        return -3;
    uint64_t flags = 0;
    const uint32_t index = CvDbE_LookupDirectory(folderUtf8.c_str(), &flags, 0);
    FolderRecord *record = nullptr;
    if (index)
        CvDbE_GetFolderLpid(index, &record);
    if (!record || !pDoc)
        return 0;
    // The order matters: the slot number also indexes the record's tree_items, so the file-system
    // tree must stay first and the folder view's tree second.
    CShellTree *trees[2] = {pDoc->m_pFileSystemView ? pDoc->m_pFileSystemView->m_pFolderTree : nullptr,
                            pDoc->m_pFolderView ? pDoc->m_pFolderView->m_pFolderTree : nullptr};
    for (int slot = 0; slot < 2; ++slot) {
        CShellTree *tree = trees[slot];
        const HTREEITEM item = record->tree_items[slot];
        // The kept item is checked with IsItem before its state is asked for, since the tree may
        // no longer hold it.
        if (!tree || !item || !tree->IsItem(item) || !(tree->GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED))
            continue;
        if (const HTREEITEM found = ExpandTo(*tree, folder, 1, "prrt"))
            tree->SetItemState(found, TVIS_BOLD, TVIS_BOLD);
    }
    return 0;
}

// Gives a catalogued picture a new path: the folder is entered and shown first, then the file is
// moved if asked, then the new path is catalogued and the old entry dropped. With move false the
// file itself is not touched. Failures are negative: -3 for a path without a separator, otherwise
// a negated Windows error code.
int MoveImageFile(CCorvaneDoc *pDoc, std::uint32_t image, const std::u16string &newPath, BOOL move) {
    const char16_t separator = pDoc ? pDoc->m_chPathSeparator : u'/';
    const std::size_t cut = newPath.rfind(separator);
    if (cut == std::u16string::npos)
        return -3;
    const char *oldFolder = CvDbE_GetFolderName(image);
    const char *oldName = CvDbE_LookupImageFilename(image);
    if (!oldFolder || !oldName)
        return -static_cast<int>(ERROR_FILE_NOT_FOUND);
    // The old path is put together from the catalogue's folder and file name, so the caller passes
    // only the image number.
    const std::u16string oldPath = cvplat::Utf8ToUtf16(oldFolder) + separator + cvplat::Utf8ToUtf16(oldName);
    // A root folder keeps its separator.
    const std::u16string folder = newPath.substr(0, cut == 0 ? 1 : cut);
    const std::string folderUtf8 = cvplat::Utf16ToUtf8(folder);

    uint64_t flags = 0;
    // The two lookups differ only in the last argument. Nothing from the first and an index from
    // the second means that the folder has just become new to the catalogue, and only then are the
    // trees told about it.
    const uint32_t before = CvDbE_LookupDirectory(folderUtf8.c_str(), &flags, 0);
    const uint32_t after = CvDbE_LookupDirectory(folderUtf8.c_str(), &flags, 1);
    if (!before && after && pDoc) {
        // The folder's first picture is the catalogue's own, tags and all: marked scanned, the folder stays
        // when a Cancel Scan drops the new folders the agent never read.
        // The folder's first picture is the catalogue's own, tags and all: marked scanned, the folder stays
        // when a Cancel Scan drops the new folders the agent never read.
        if (pDoc->m_pFolderView)
            pDoc->m_pFolderView->AddFolderToList(folder, TRUE, FALSE, static_cast<int>(CV_FOLDER_SCANNED));
        if (CShellTree *tree = pDoc->m_pFileSystemView ? pDoc->m_pFileSystemView->m_pFolderTree : nullptr) {
            if (!ExpandTo(*tree, folder, 0, "prRt"))
                ExpandTo(*tree, folder, 0, "prRt");
            ShellItemData *data = CatalogueItemData(after);
            tree->MarkAncestors(&data);
        }
    }
    MarkFolderInTrees(pDoc, folder, folderUtf8);

    // An existing file at the new path is never replaced.
    if (move && !MoveFileExW(oldPath.c_str(), newPath.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
        return -static_cast<int>(GetLastError());

    int hours = 0, minutes = 0;
    SplitTimeZoneIndex(pDoc ? pDoc->m_nLocalTimeZone.load() : 24, hours, minutes);
    char now[64] = {};
    CvMarkup_GetTimeString(now, sizeof now, 0, hours, minutes);
    const uint32_t moved = CvDbE_SpecifyImageFilenameU(newPath.c_str(), separator, 0);
    if (moved) {
        const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(13);
        ParseFileMetadataToDb(moved, newPath.c_str(), attractor ? static_cast<intptr_t>(attractor->keyword) : 0,
                              pDoc ? pDoc->m_nCompatibilityImportOptions : 0,
                              pDoc ? pDoc->m_nCompatibilityExportOptions : 0, 0, 0, hours, minutes,
                              pDoc ? pDoc->m_nMakernoteMaxListSize : 0, pDoc ? pDoc->m_nParseOptions : 0, 0);
    }
    // The picture is catalogued once, under its new path.
    if (moved && moved != image)
        CvDbE_RemoveImage(image, nullptr);
    return 0;
}

// Returns 1 when the tool succeeded and, if asked, its output replaced the target; 0 when the
// output could not be put in place; -1 when the tool was not found, failed, ran out of time or
// left no usable output.
int RunToolAndReplaceFile(CWnd *, const std::u16string &program, const std::vector<std::string> &args,
                          const std::u16string &target, const std::u16string &output, BOOL replace,
                          const ToolRunOptions &options) {
    const fs::path outputPath = PathOf(output);
    int result = -1;
    const fs::path resolved = cvplat::ResolveProgram(cvplat::Utf16ToUtf8(program));
    cvplat::SpawnOptions spawn{{}, std::nullopt, true};
    if (!options.environment.empty()) {
        // Ours win: a name of ours drops the inherited entry, whose value getenv would find first.
        const auto overridden = [&](std::string_view entry) {
            // The name keeps its '=', so an own "LANG=C" drops the inherited "LANG=..." but not
            // "LANGUAGE=...". An inherited entry without '=' yields an empty name, which matches
            // everything, and is dropped as well.
            const std::string_view name = entry.substr(0, entry.find('=') + 1);
            return std::any_of(options.environment.begin(), options.environment.end(),
                               [&](const std::string &own) { return own.starts_with(name); });
        };
        std::vector<std::string> environment;
        for (char **entry = environ; entry && *entry; ++entry)
            if (!overridden(*entry))
                environment.emplace_back(*entry);
        environment.insert(environment.end(), options.environment.begin(), options.environment.end());
        spawn.environment = std::move(environment);
    }
    cvplat::Process process;
    bool ran = false;
    if (!resolved.empty() && process.Spawn(resolved, args, spawn)) {
        // A tool that outlasts the timeout is ended and counts as failed, so its output never
        // reaches the target.
        if (process.Wait(options.timeoutMs))
            ran = process.ExitCode() == 0;
        else
            process.Terminate();
    }
    // Without replace, the exit code alone decides, and the output file is left for the caller.
    if (ran && !replace)
        return 1;
    if (ran) {
        struct stat st {};
        // An empty output does not count, even after exit code 0; otherwise it would replace the
        // target with nothing.
        const bool hasOutput =
            !output.empty() && ::stat(outputPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
        if (hasOutput) {
            const int error = ReplaceWithContents(outputPath, PathOf(target));
            if (error == 0) {
                result = 1;
            } else {
                result = 0;
                CvDbE_LogDate();
                CvDbu_AddToSystemLogFile(u'/', u"Can't move file %s to %s, error = %d\r\n", outputPath.string().c_str(),
                                         cvplat::Utf16ToUtf8(target).c_str(),
                                         static_cast<int>(cvplat::ErrnoToWin32(error)));
            }
        }
    }
    // With replace, the output is a temporary and goes whether the run worked or not.
    // symlink_status does not follow links, so a link at that path is left in place.
    if (replace && !output.empty()) {
        std::error_code ec;
        if (fs::is_regular_file(fs::symlink_status(outputPath, ec)))
            fs::remove(outputPath, ec);
    }
    return result;
}

// Builds the cv:image element around up to eight ready-made XML parts; a null array or null
// entries are skipped. The result is a tagged block that the caller owns, or null when the
// allocation fails.
char *MakeImageXmlRecord(const char *const parts[8], LPCWSTR fileName, std::uint64_t backupTime, BOOL crlf) {
    char *escaped = nullptr;
    CvMarkup_EscapeXMLStringW(&escaped, fileName ? fileName : u"", 0, 0, kBlockTag);
    const std::string name = escaped ? escaped : "";
    CvMarkup_Free(reinterpret_cast<void **>(&escaped));

    std::string line = "<cv:image xmlns:cv='";
    line += kImageNamespace;
    // Three cases: 0 writes no backup attribute, 1 writes only the backed_up mark, and from 2 on
    // the value is taken as a time and written as a date.
    if (backupTime < 2) {
        line += "'\n cv:filename='" + name + "'";
        if (backupTime == 1)
            line += " cv:backed_up='backed_up'";
    } else {
        char date[64] = {};
        CvMarkup_MakeDateA(backupTime, 23, date, sizeof date, 0, 0);
        line += "'\ncv:filename='" + name + "' cv:backup_time='" + date + "'";
    }
    line += ">\n";
    std::string text;
    AppendLines(text, line, crlf);
    for (int i = 0; i < 8; ++i) {
        if (!parts || !parts[i])
            continue;
        // The parts go in unescaped, so they must already be valid XML. Without crlf nothing is
        // added after a part, so it has to bring its own line end.
        AppendLines(text, parts[i], crlf);
        if (crlf)
            text += "\r\n";
    }
    text += crlf ? "</cv:image>\r\n" : "</cv:image>\n";

    // One byte more than the text, so that the copy includes the closing zero.
    auto *block = static_cast<char *>(CvMarkup_CallocN(text.size() + 1, 1, kBlockTag));
    if (block)
        std::memcpy(block, text.c_str(), text.size() + 1);
    return block;
}
