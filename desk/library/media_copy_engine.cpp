// The media copy engine: ImportFromMedia and ExportToMedia on the card's threads. A guest's card is
// untrusted, so card files are copied only when they are regular files reached through no link, pool
// names made from card data stay in the pool, and export targets are resolved below the card's root with
// no link followed. Card lists change only through the document's locked operations; no lock is held
// while a question waits for the GUI thread.
#include "library/media_copy_engine.h"

#include "controls/confirm_changes_dlg.h"
#include "cvmarkup/dates.h"
#include "cvplatform/file_beneath.h"
#include "cvplatform/files.h"
#include "cvplatform/format_message.h"
#include "cvplatform/utf.h"
#include "cvstore/episodes.h"
#include "cvstore/images.h"
#include "cvstore/messages.h"
#include "document/corvanedoc.h"
#include "library/file_name.h"
#include "library/program_volumes.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/cv_utils.h"
#include "shell/desk_debug_log.h"

#include <QChar>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Copies photos between a card and the pool, one file at a time, reporting progress by posted
// messages. An import copies the card file to a temporary pool name, renames it to its final name,
// updates the card's list and announces the arrival to the thumbnail strip. An export builds a
// name below the card's root, copies the file there, sets its times and takes its image out of
// transit. ImportRun and ExportRun carry the answers that hold for the rest of a job, and both get
// them through Ask. The job's abort flag and stop token are shared by all steps.
constexpr UINT kQuestionWaitMs = 200;
// Answer codes of the transfer questions.
enum : int {
    kSkipAll = 1,
    kSkipFile = 2,
    kCancelTransfer = 3,
    kRename = 4,
    kRenameAll = 5,
    kOverwrite = 6,
    kOverwriteAll = 7,
    kRetry = 8,
};

fs::path Native(const std::u16string &path) {
    return fs::path(cvplat::Utf16ToUtf8(path));
}

std::u16string Wide(const fs::path &path) {
    return cvplat::Utf8ToUtf16(path.string());
}

bool Aborted(const MEDIA_COPY_JOB &job) {
    // Either source is enough, and the flag may be absent. The job's cancel_event is not part of
    // this test; ImportFromMedia polls it between files.
    return (job.abort_flag && job.abort_flag->load() != 0) || job.stop.stop_requested();
}

void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window)
        PostMessageW(window, message, wParam, lParam);
}

HWND StripWindow(const MEDIA_COPY_JOB &job) {
    return job.document ? job.document->m_hThumbsListWindow.load() : nullptr;
}

// Asks on the GUI thread and waits. A stop request, or no frame to ask, answers "cancel the transfer".
int Ask(const MEDIA_COPY_JOB &job, MediaCopyQuestion &question) {
    HWND frame = job.document ? job.document->m_hMainFrameWindow.load() : nullptr;
    while (frame && !job.stop.stop_requested()) {
        DWORD_PTR answer = 0;
        // Each send waits at most kQuestionWaitMs, so a stop request is noticed between two sends.
        // Only a timeout repeats the loop; any other failure leaves it with the cancel answer. The
        // question lives on the caller's stack, and the answering side also writes skipRemaining
        // into it.
        if (SendMessageTimeoutW(frame, WM_MEDIA_COPY_QUESTION, 0, reinterpret_cast<LPARAM>(&question), SMTO_NORMAL,
                                kQuestionWaitMs, &answer))
            return static_cast<int>(answer);
        if (GetLastError() != ERROR_TIMEOUT)
            break;
    }
    return kCancelTransfer;
}

std::u16string FreeName(const std::u16string &path, LPCWSTR suffix) {
    return CFileName(path).MakeUniqueName(suffix);
}

// Initials from the card: letters, digits, '_' and '-' only, so that a pool name stays one plain name.
std::u16string SafeInitials(std::u16string_view initials) {
    std::u16string out;
    // At most four characters are taken and a separator becomes '_'. "A/" turns into "A_" and is
    // then padded to "A___"; empty initials stay empty, which PoolName takes as "keep the file's
    // own name".
    for (char16_t c : initials.substr(0, 4))
        out += (QChar(c).isLetterOrNumber() || c == u'_' || c == u'-') ? c : u'_';
    while (!out.empty() && out.size() < 4)
        out += u'_';
    return out;
}

// The pool name of a card file, or empty when it would not be a plain name inside the pool folder.
std::u16string PoolName(const MEDIA_COPY_JOB &job, const std::u16string &source, const std::u16string &initials) {
    const CFileName file(source);
    std::u16string name = file.GetFileName();
    // The initials replace the first four characters: "DSC_0042.JPG" with "JD__" becomes
    // "JD__0042.JPG". A name of four characters or fewer becomes the initials alone, and initials
    // that begin with '_' are not used.
    if (!initials.empty() && initials.front() != u'_')
        name = initials + (name.size() > 4 ? name.substr(4) : std::u16string());
    std::u16string target = job.dest_folder;
    if (target.empty() || target.back() != job.separator)
        target += job.separator;
    target += name;
    const fs::path pool = Native(job.dest_folder).lexically_normal();
    const fs::path normal = Native(target).lexically_normal();
    // A normalized folder that ends in a separator has no file name, so its parent is compared
    // instead; "/pool" and "/pool/" thus give the same result. A name of ".." resolves to a path
    // with another parent and yields the empty result.
    if (name.empty() || normal.parent_path() != (pool.has_filename() ? pool : pool.parent_path()))
        return {};
    return Wide(normal);
}

// The temporary pool name: "temp", the source volume's letter and "_00", made free.
std::u16string TemporaryName(const MEDIA_COPY_JOB &job, const std::u16string &source) {
    const std::u16string drive = CFileName(source).GetDrive();
    std::u16string temp = job.dest_folder;
    if (temp.empty() || temp.back() != job.separator)
        temp += job.separator;
    temp += u"temp";
    // A source without a drive gives "temp__00". The name says nothing about the file itself, so
    // FreeName has to keep it apart from temporary files already in the pool.
    temp += drive.empty() ? u'_' : drive.front();
    temp += u"_00";
    return FreeName(temp, u"");
}

// Whether the card file is a regular file reached through no link from the card's root, or from the
// mount point of its volume when it lies outside the card's root.
bool PlainCardFile(const MEDIA_COPY_JOB &job, const std::u16string &source) {
    const fs::path file = Native(source).lexically_normal();
    fs::path root;
    if (job.card && job.card->root_path[0])
        root = Native(job.card->root_path).lexically_normal();
    fs::path below = root.empty() ? fs::path() : file.lexically_relative(root);
    // lexically_relative gives an empty path or one that starts with ".." when the file is outside
    // the root. The volume's mount point then becomes the root, and the same test is repeated
    // against it below.
    if (below.empty() || *below.begin() == "..") {
        const auto volume = cvdesk::ProgramVolumes().VolumeOfPath(file);
        if (!volume)
            return false;
        below = file.lexically_relative(volume->mountPoint.lexically_normal());
        root = volume->mountPoint;
    }
    if (below.empty() || *below.begin() == "..")
        return false;
    cvplat::RootFolder card;
    if (!card.Open(root))
        return false;
    // O_PATH yields a descriptor without opening the contents, so a FIFO cannot block here. The
    // fstat then looks at exactly what was reached and refuses folders, FIFOs and devices.
    const cvplat::UniqueFd fd(card.OpenBelow(below, O_PATH));
    struct stat st {};
    return fd.IsOpen() && ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode);
}

void MakeWritable(const fs::path &path) {
    struct stat st {};
    // lstat looks at a link itself, which then fails the regular file test, so chmod is not
    // applied through it. The 07777 mask drops the file type bits: a mode of 0100444 becomes 0644.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
}

void Announce(const MEDIA_COPY_JOB &job, const std::u16string &path, const std::u16string &source, bool last) {
    auto record = std::make_unique<ArrivalRecord>();
    record->m_flags = kArriveTemplate | (last ? kArriveLastOfBatch : 0);
    if (job.flags & MEDIA_COPY_JOB::auto_rotate)
        record->m_flags |= kArriveRotate | kArriveKnownIsNew;
    if (job.flags & MEDIA_COPY_JOB::put_back)
        record->m_flags |= kArriveRestoreEntry;
    record->m_timeShift = job.time_adjustment;
    record->m_xmpPacket = job.xmp_packet;
    record->m_cvXml = job.cv_packet;
    record->m_creator = job.photographer;
    record->m_location = job.location;
    record->m_headline = job.event_name;
    record->m_description = job.caption;
    record->m_restoreList = job.shared_list;
    record->m_cardFileName = source;
    std::copy(std::begin(job.source_guid), std::end(job.source_guid), record->m_source);
    // The copied source id may fill the whole array, so the last byte is forced to zero to end the
    // text.
    record->m_source[sizeof record->m_source - 1] = 0;
    record->m_timeZone = job.time_zone_code;
    record->m_card = job.card;
    record->m_path = path;
    // Ownership of the record passes to the posted message. Without a strip window nothing is
    // posted, and the record is freed on return.
    if (HWND strip = StripWindow(job))
        cvplat::PostPayload(strip, WM_THUMB_FILE_ARRIVED, std::move(record));
}

// What became of one file of an import.
enum class Outcome { Done, Skipped, Cancelled };

// The state of one import. The three flags last for the whole job once set, while overwriteThis in
// the methods below belongs to a single file and starts from overwriteAll.
struct ImportRun {
    MEDIA_COPY_JOB &job;
    std::u16string initials;
    bool skipAll = false;
    bool renameAll = false;
    bool overwriteAll = false;

    int AskAbout(const std::u16string &path, DWORD error) {
        MediaCopyQuestion question;
        question.path = path;
        question.error = error;
        return Ask(job, question);
    }

    // Acts on an answer that does not try again; false when the answer asks to try again.
    static bool Ends(int answer) {
        return answer != kRename && answer != kRenameAll && answer != kOverwrite && answer != kOverwriteAll &&
               answer != kRetry;
    }

    Outcome Copy(const std::u16string &source, std::u16string &temp, bool &overwriteThis) {
        for (;;) {
            // The job's abort flag is handed to the copy, so a large file can be broken off
            // midway. The existing file check is dropped once the user chose to overwrite.
            if (CopyFileExW(source.c_str(), temp.c_str(), nullptr, nullptr, job.abort_flag,
                            overwriteThis ? 0 : COPY_FILE_FAIL_IF_EXISTS))
                return Outcome::Done;
            const DWORD error = GetLastError();
            // After an abort or an earlier "skip all" no question is asked; the file is just
            // skipped. This has to precede AskAbout, or an aborted copy would still put up a
            // question.
            if (Aborted(job) || skipAll)
                return Outcome::Skipped;
            if (error == ERROR_FILE_EXISTS && renameAll) {
                // temp is the caller's string, so File goes on with the name that finally worked.
                temp = FreeName(temp, u"");
                continue;
            }
            const int answer = AskAbout(source, error);
            if (Ends(answer))
                return Settle(answer);
            Apply(answer, temp, overwriteThis);
        }
    }

    Outcome Rename(const std::u16string &temp, std::u16string &target, bool &overwriteThis) {
        for (;;) {
            // Runs after a complete copy, so a partly written file does not stand under the final
            // pool name. Without the replace flag an existing target makes the move fail and leads
            // to the question below.
            if (MoveFileExW(temp.c_str(), target.c_str(), overwriteThis ? MOVEFILE_REPLACE_EXISTING : 0))
                return Outcome::Done;
            const DWORD error = GetLastError();
            if (Aborted(job) || skipAll)
                return Outcome::Skipped;
            if (error == ERROR_ALREADY_EXISTS && renameAll) {
                target = FreeName(target, u"");
                continue;
            }
            // A move reports an existing target with another code than a copy does. It is
            // translated so that both steps ask the same question.
            const int answer = AskAbout(target, error == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : error);
            if (Ends(answer))
                return Settle(answer);
            Apply(answer, target, overwriteThis);
        }
    }

    Outcome Settle(int answer) {
        if (answer == kSkipAll)
            skipAll = true;
        // Whatever is neither of the two skip answers counts as a cancel, including a code that is
        // not in the list.
        return answer == kSkipAll || answer == kSkipFile ? Outcome::Skipped : Outcome::Cancelled;
    }

    // Prepares the next attempt. kRetry changes nothing, so the same name is tried again; the
    // "all" answers set the job's flag and also take effect on the current file.
    void Apply(int answer, std::u16string &name, bool &overwriteThis) {
        if (answer == kRenameAll)
            renameAll = true;
        if (answer == kRename || answer == kRenameAll)
            name = FreeName(name, u"");
        if (answer == kOverwriteAll)
            overwriteAll = true;
        if (answer == kOverwrite || answer == kOverwriteAll)
            overwriteThis = true;
    }

    Outcome File(std::size_t i) {
        const auto &[key, source] = job.files_to_import[i];
        std::u16string target = PoolName(job, source, initials);
        // Both tests come before anything is written to the pool, and a file that fails either one
        // is skipped without a question.
        if (target.empty() || !PlainCardFile(job, source))
            return Outcome::Skipped;
        std::u16string temp = TemporaryName(job, source);
        if (temp.empty())
            return Outcome::Skipped;
        bool overwriteThis = overwriteAll;
        if (const Outcome copied = Copy(source, temp, overwriteThis); copied != Outcome::Done)
            return copied;
        if (const Outcome renamed = Rename(temp, target, overwriteThis); renamed != Outcome::Done) {
            ::unlink(Native(temp).c_str());
            return renamed;
        }
        CCorvaneDoc *doc = job.document;
        CV_KWLIST_STRUCT_T *shared = job.card ? &job.card->previously_shared_list : nullptr;
        if (job.flags & MEDIA_COPY_JOB::keep_original) {
            const std::u16string original = FreeName(source, u"_orig");
            const bool kept = !original.empty() && MoveFileExW(source.c_str(), original.c_str(), 0);
            if (!kept && skipAll)
                return Outcome::Skipped;
            if (doc && shared) {
                // The entry is made under the card file's present name first, so that
                // ReplacePathInList has an entry to move to the new name. If the file could not be
                // renamed, the entry keeps the source path.
                doc->SetNameValue(shared, source.c_str(), key, 0);
                if (kept)
                    doc->ReplacePathInList(shared, source.c_str(), original.c_str());
            }
        } else if (doc && shared) {
            doc->SetNameValue(shared, source.c_str(), key, 0);
        }
        const fs::path landed = Native(target);
        std::error_code ec;
        // symlink_status does not follow a link. Nothing is counted or announced unless an entry
        // really stands at the target.
        if (!fs::exists(fs::symlink_status(landed, ec)))
            return Outcome::Skipped;
        MakeWritable(landed);
        Post(job.progress_window, WM_MEDIA_IMPORT_PROGRESS, kImportFileDone, 0);
        // The card's visit counts what reached the pool (its information file keeps the figure).
        if (job.card)
            ++job.card->visit_photos_harvested;
        Announce(job, target, source, i + 1 == job.files_to_import.size());
        return Outcome::Done;
    }
};

// The camera folder D's folder lies in, relative to the card's root; false when D is not below it.
bool BelowCard(const std::u16string &root, const std::u16string &path, fs::path &relative) {
    const fs::path base = Native(root).lexically_normal();
    // Compares names only: below "/mnt/card", "/mnt/card/DCIM/a.jpg" gives "DCIM/a.jpg", while
    // "/mnt/other" gives "../other" and fails. Links are dealt with later, when the path is opened
    // from the held root.
    relative = Native(path).lexically_normal().lexically_relative(base);
    return !relative.empty() && *relative.begin() != ".." && !relative.is_absolute();
}

// Sets the file's times to the record's second time, read as the wall clock it shows.
void SetCardFileTimes(const cvplat::RootFolder &root, const fs::path &relative, const std::u16string &path,
                      std::uint64_t time) {
    const cvplat::UniqueFd fd(root.OpenBelow(relative, O_WRONLY));
    if (!fd.IsOpen()) {
        CVGUI_DEBUG(3) << "Failed to access file " << cvplat::Utf16ToUtf8(path) << " error=" << errno << std::endl;
        return;
    }
    char text[64] = {};
    CvMarkup_MakeDateA(time, 23, text, sizeof text, 0, 0);
    std::tm tm{};
    // The fields are read at fixed offsets, as in "2024-05-17 14:03:09". An empty or shorter text
    // fails one of the reads, and the file keeps the times it has.
    if (std::sscanf(text, "%4d", &tm.tm_year) != 1 || std::sscanf(text + 5, "%2d", &tm.tm_mon) != 1 ||
        std::sscanf(text + 8, "%2d", &tm.tm_mday) != 1 || std::sscanf(text + 11, "%2d", &tm.tm_hour) != 1 ||
        std::sscanf(text + 14, "%2d", &tm.tm_min) != 1 || std::sscanf(text + 17, "%2d", &tm.tm_sec) != 1)
        return;
    // struct tm counts years from 1900 and months from 0, so May 2024 is stored as 124 and 4.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // Lets mktime work out whether summer time applied on that date; a fixed 0 could shift summer
    // photos by an hour.
    tm.tm_isdst = -1;
    // Linux keeps no creation time; access and change of contents take the photo's time.
    const timespec times[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
    ::futimens(fd.Get(), times);
}

// The state of one export. root stays open for the whole job, and the copies and checks start from
// it rather than from a path looked up anew.
struct ExportRun {
    MEDIA_COPY_JOB &job;
    cvplat::RootFolder root;
    bool skipErrors = false;
    // Set when a camera folder leads off the card: the rest of the job only counts its files.
    bool ended = false;
    std::size_t i = 0;

    // ended belongs to this run alone, while the abort flag lives outside the job and can be set
    // by others too.
    bool Stopped() const { return ended || Aborted(job); }

    void Step() { Post(job.progress_window, WM_MEDIA_EXPORT_PROGRESS, kExportFileDone, 0); }

    // A file that goes no further: one step, and out of transit.
    void Drop(std::uint32_t image) {
        Step();
        if (image)
            CvDb_ClearIntransit(image);
    }

    void Abort() {
        // Sets the flag that Aborted reads, so the files still to come are dropped instead of
        // copied.
        if (job.abort_flag)
            job.abort_flag->store(1);
    }

    bool FolderIsBelowCard(const std::u16string &folder) {
        fs::path relative;
        if (!BelowCard(job.card->root_path, folder, relative))
            return false;
        // Opening the folder from the held root adds what the comparison of names cannot show:
        // that it exists and is a directory. job.card must be set; ExportToMedia checks that
        // first.
        const cvplat::UniqueFd fd(root.OpenBelow(relative, O_PATH | O_DIRECTORY));
        return fd.IsOpen();
    }

    // Asks about a failed copy: true to copy again.
    bool Retry(const std::u16string &target, DWORD error) {
        // Once errors are being skipped, a full card ends the job, since each further file would
        // run into the same error. This must stand before the plain skip below, which would return
        // first.
        if (error == ERROR_DISK_FULL && skipErrors)
            Abort();
        if (skipErrors)
            return false;
        MediaCopyQuestion question;
        question.exporting = true;
        question.path = target;
        question.error = error;
        const int answer = Ask(job, question);
        // The check box is taken over whichever button was pressed, so with "Retry" the present
        // file is copied again and a further failure is skipped without a question.
        if (question.skipRemaining)
            skipErrors = true;
        if (answer == kRetry)
            return true;
        if (answer != kSkipFile)
            Abort();
        return false;
    }

    void File(KARDLE_FILE_RECORD &record, int interval) {
        const std::u16string source = record.source_path ? record.source_path : u"";
        // Looked up before the stop test, so that a file dropped right away still leaves transit.
        const std::uint32_t image = CvDbE_SpecifyImageFilenameU(source.c_str(), job.separator, 0);
        if (Stopped() || source.empty())
            return Drop(image);
        const KARDLE_CARD &card = *job.card;
        const CFileName from(source);
        std::u16string folder = job.dest_folder;
        if (folder.empty() || folder.back() != job.separator)
            folder += job.separator;
        std::u16string target;
        // The first matching case names the file: its own title, the title with "_fs" (photo.jpg
        // becomes photo_fs.jpg), or the record's pattern. On a card with a camera number this name
        // is replaced in the next step.
        if (card.flags & KARDLE_CARD::camera_incompatible)
            target = folder + from.GetTitle() + from.GetExtension();
        else if (job.flags & MEDIA_COPY_JOB::full_size)
            target = folder + from.GetTitle() + u"_fs" + from.GetExtension();
        else
            target = folder + record.name_pattern + from.GetExtension();
        const DWORD timeLow = static_cast<DWORD>(record.second_time);
        const DWORD timeHigh = static_cast<DWORD>(record.second_time >> 32);
        if (card.next_camera_number >= 0) {
            target = CFileName(target).MakeUniquePatternName(record.number, record.name_pattern, timeLow, timeHigh,
                                                             job.time_zone_code);
            const std::u16string photoPath = card.card_photo_path;
            fs::path relative;
            if (!photoPath.empty() && BelowCard(card.root_path, target, relative) &&
                !Wide(relative).starts_with(photoPath)) {
                // The numbering may have led to a folder outside the card's photo path. Storing it
                // in the job makes the following files start from the new folder, because each
                // call reads dest_folder again. A trailing '/' is removed, but a lone "/" is kept.
                job.dest_folder = CFileName(target).GetFolder();
                if (!job.dest_folder.empty() && job.dest_folder.size() > 1 && job.dest_folder.back() == u'/')
                    job.dest_folder.pop_back();
            }
        }
        if (!target.empty() && CFileName(target).Exists()) {
            // Picks another name in the manner the first one was made: a further "_fs" name, the
            // next pattern name for a numbered record, or a plain free name.
            if (job.flags & MEDIA_COPY_JOB::full_size)
                target = FreeName(target, u"_fs");
            else if (record.number > 0)
                target = CFileName(target).MakeUniquePatternName(record.number, record.name_pattern, timeLow, timeHigh,
                                                                 job.time_zone_code);
            else
                target = FreeName(target, u"");
        }
        fs::path relative;
        if (target.empty() || !BelowCard(card.root_path, target, relative) ||
            !FolderIsBelowCard(CFileName(target).GetFolder())) {
            // A camera folder that leads off the card takes nothing more of this job.
            ended = true;
            return Drop(image);
        }
        for (;;) {
            // Tested again before every attempt, because an abort may arrive while the retry
            // question is open.
            if (Aborted(job))
                return Drop(image);
            // The target is given relative to the held root, not as a full path. On failure the
            // error has to be read before any other call can change it.
            if (cvplat::CopyFileBelow(source.c_str(), root, relative, job.abort_flag))
                break;
            const DWORD error = GetLastError();
            if (Aborted(job) || !Retry(target, error))
                return Drop(image);
        }
        SetCardFileTimes(root, relative, target, record.second_time);
        if (job.document)
            job.document->SetNameValue(&job.card->previously_shared_list, target.c_str(), record.second_time, 0);
        if (job.card)
            ++job.card->visit_photos_put;
        Step();
        // Opened again from the root to confirm that the file arrived; O_NONBLOCK keeps the open
        // from waiting on a FIFO. fchmod then changes the very file that was examined.
        const cvplat::UniqueFd landed(root.OpenBelow(relative, O_RDONLY | O_NONBLOCK));
        struct stat st {};
        if (landed.IsOpen() && ::fstat(landed.Get(), &st) == 0 && !(st.st_mode & S_IWUSR))
            ::fchmod(landed.Get(), (st.st_mode & 07777) | S_IWUSR);
        const int cleared = image ? CvDb_ClearIntransit(image) : 0;
        // i counts dropped files too. With 30 files the interval is 5, so the strip hears after i
        // = 4, 9, 14 and so on, provided that file's image was cleared from transit.
        if (landed.IsOpen() && !Stopped() && cleared == 1 && static_cast<int>(i % interval) == interval - 1)
            Post(StripWindow(job), WM_THUMB_JOB_FINISHED, 0, 0);
    }
};

} // namespace

int ImportFromMedia(std::unique_ptr<MEDIA_COPY_JOB> pJob) {
    if (!pJob)
        return 0;
    // The job is owned here and freed on return, so whatever outlives the call must hold its own
    // copies.
    MEDIA_COPY_JOB &job = *pJob;
    const std::size_t n = job.files_to_import.size();
    Post(job.progress_window, WM_MEDIA_IMPORT_PROGRESS, kImportAnnounce, static_cast<LPARAM>(n));
    ImportRun run{job, SafeInitials(job.initials)};
    run.renameAll = job.rename_all;
    for (std::size_t i = 0; i < n; ++i) {
        if (job.cancel_event && job.cancel_event->Wait(0) == WAIT_OBJECT_0) {
            // Resetting consumes the request, so it does not cancel a later job that uses the same
            // event.
            job.cancel_event->Reset();
            // The current file counts as not done: of 10 files, a cancel at i = 3 reports 7.
            Post(job.progress_window, WM_MEDIA_IMPORT_PROGRESS, kImportCancelled, static_cast<LPARAM>(n - i));
            break;
        }
        if (run.File(i) == Outcome::Cancelled) {
            Post(job.progress_window, WM_MEDIA_IMPORT_PROGRESS, kImportCancelled, static_cast<LPARAM>(n - i));
            break;
        }
    }
    // An aborted job also releases the card's busy mark and announces a count of 0. An empty job
    // does neither.
    if (n > 0 && Aborted(job)) {
        if (job.card)
            CCorvaneDoc::ClearCardBusy(job.card->root_path, job.document);
        Post(job.progress_window, WM_MEDIA_IMPORT_PROGRESS, kImportAnnounce, 0);
    }
    return 0;
}

int ExportToMedia(std::unique_ptr<MEDIA_COPY_JOB> pJob) {
    if (!pJob)
        return 0;
    MEDIA_COPY_JOB &job = *pJob;
    const std::size_t n = job.files_to_put.size();
    // Small jobs refresh the strip more often: 9 files give 2, 10 to 49 give 5, 50 to 199 give 10,
    // and 200 or more give 50.
    const int interval = n < 10 ? 2 : n < 50 ? 5 : n < 200 ? 10 : 50;
    Post(job.progress_window, WM_MEDIA_EXPORT_PROGRESS, kExportAnnounce, static_cast<LPARAM>(n));
    ExportRun run{job, {}};
    // A card whose root cannot be held, or whose photo folder leads off it, takes nothing.
    run.ended = !job.card || !run.root.Open(Native(job.card->root_path)) || !run.FolderIsBelowCard(job.dest_folder);
    // The loop runs over all files even after the run has ended, since each one still owes a
    // progress step and must leave transit. A null record takes its step with image 0, which
    // touches nothing in the database.
    for (run.i = 0; run.i < n; ++run.i) {
        if (KARDLE_FILE_RECORD *record = job.files_to_put[run.i]; record && !run.ended)
            run.File(*record, interval);
        else
            run.Drop(record && record->source_path ? CvDbE_SpecifyImageFilenameU(record->source_path, job.separator, 0)
                                                   : 0);
    }
    // Covers the files after the last full interval and the jobs in which no interval message was
    // sent.
    Post(StripWindow(job), WM_THUMB_JOB_FINISHED, 0, 0);
    return 0;
}

int AnswerMediaCopyQuestion(CWnd *owner, MediaCopyQuestion &question) {
    // An import question gets its answer code straight from ReportImportError; the dialog below
    // serves exports only.
    if (!question.exporting)
        return ReportImportError(question.path.c_str(), question.error, nullptr);
    // Zeroed at the start, so an error without a system text adds nothing to the message.
    char16_t system[512] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, question.error, 0, system,
                   static_cast<DWORD>(std::size(system)), nullptr);
    const std::u16string message =
        std::u16string(CvDb_GetCVAP(CV_MSG_HELP, "Messages/Panes/Import/Notices/Could not copy file/Part1 as "
                                                 "help/Failed to copy the file")) +
        u" " + question.path + u" " +
        CvDb_GetCVAP(CV_MSG_HELP, "Messages/Panes/Import/Notices/Could not copy file/Part2 as help/to the media card");
    CConfirmChangesDlg dlg(owner);
    dlg.m_strQuestion =
        message + u".\r\n" + system + u" " +
        CvDb_GetCVAP(CV_MSG_HELP, "Messages/Errors/File Copy Failed/Part2 as help/Do you want to continue copying "
                                  "files?");
    dlg.m_strCheckBoxText = u"Skip for remaining errors on this transfer";
    dlg.m_strYes = u"Skip";
    dlg.m_strNo = u"Cancel Transfer";
    dlg.m_bShowIgnoreAll = TRUE;
    // The dialog's third button is given a new meaning here: its result IDIGNORE is returned as
    // kRetry.
    dlg.m_strIgnoreAll = u"Retry";
    const INT_PTR result = dlg.DoModal();
    question.skipRemaining = dlg.m_nNotAskAgain ? TRUE : FALSE;
    // A result other than the two named ones, such as a dismissed dialog, cancels the transfer.
    return result == IDOK ? kSkipFile : result == IDIGNORE ? kRetry : kCancelTransfer;
}
