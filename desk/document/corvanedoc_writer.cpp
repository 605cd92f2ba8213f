// CCorvaneDoc: the metadata writer thread. It takes the metadata-write jobs in push order, embeds their
// compartments into the file (directly through CvTagIo, or through a sidecar and cvprobe), saves and
// uploads the music-data strings, refreshes the catalogue from the texts it wrote, moves an imported file
// to its destination and tells the thumbstrip and the Kardle pane.
//
// Jobs queued together are written as one run: every file's new image goes into a temporary file beside
// it, then all of them are synced, renamed into place and their folders synced once (a CvTagIo save
// batch), so a card of pictures waits on the disk a few times rather than twice a file. A run never holds
// two jobs of one file, nor a job after one that moves its file, so each job still sees the file the jobs
// before it left. A committed run is settled (the catalogue refreshed from its texts, the panes told) on a
// thread of its own while the writer writes the next run's files; the next run is committed only once the
// run before has read what it needs of their shared files, and taken only once its moves are done.
//
// The writer touches no widget and no view: messages go through ShowMessageBoxThreaded, the error list,
// the preview slots and the tag-set copy are handed to the GUI thread, and the panes are told by messages
// posted to the window handles the GUI thread took (a pane closed meanwhile refuses them), so the writer
// never waits for the GUI thread (which may be waiting for the writer at shut-down).
//
// A job that failed is not finished as a success: when the save or cvprobe fails, the user is told, the
// catalogue is not refreshed from the texts, and the in-transit mark is cleared.
#include "cvmarkup/compartments.h"
#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/file_times.h"
#include "cvplatform/files.h"
#include "cvplatform/messages.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/episodes.h"
#include "cvstore/images.h"
#include "cvstore/messages.h"
#include "cvstore/metadata_parse.h"
#include "cvstore/store_lock.h"
#include "cvstore/tree_presentation.h"
#include "cvtagio/cvtagio.h"
#include "cvweb/cvweb.h"
#include "document/corvanedoc.h"
#include "document/job_texts.h"
#include "document/metadata_param.h"
#include "library/file_operations.h"
#include "library/kardle_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/corvane_app.h"
#include "shell/cv_utils.h"
#include "shell/desk_debug_log.h"
#include "shell/gui_thread.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char *kErrorTitleKey = "Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane "
                                       "Pixtrade: Error";
constexpr const char *kProcessingTitleKey = "Messages/Panes/All/Popups/Titles/Application Name Error in "
                                            "Processing/Corvane Pixtrade: Processing Error";

// The local time zone of one job: its half-hour index (24 is UTC) split into hours and minutes, read once
// so that a settings change meanwhile cannot mix two zones in one job.
struct JobZone {
    explicit JobZone(int zoneIndex) { SplitTimeZoneIndex(zoneIndex, hours, minutes); }
    int hours = 0;
    int minutes = 0;
};

std::u16string Text(int kind, const char *key) {
    const char16_t *text = CvDb_GetCVAP(kind, key);
    return text ? text : u"";
}

std::u16string Format(const char *format, const std::u16string &a, const std::string &b) {
    const std::string first = cvplat::Utf16ToUtf8(a);
    std::string out(first.size() + b.size() + 64, '\0');
    const int n = std::snprintf(out.data(), out.size(), format, first.c_str(), b.c_str());
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return cvplat::Utf8ToUtf16(out);
}

bool SameFileState(const struct stat &a, const struct stat &b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ino == b.st_ino;
}

// The writer's work on one job.
class JobWriter {
public:
    JobWriter(CCorvaneDoc &doc, METADATA_PARAM &job, std::uint64_t stamp, const JobZone &zone)
        : doc_(doc), job_(job), stamp_(stamp), zone_(zone), path_(job.pFilePath ? job.pFilePath : u"") {}

    // The first half: the file's new image written into `batch` (or, the sidecar way, the file written).
    void Embed(CvTagIoSaveBatch *batch) {
        sidecar_ = doc_.m_bEmbedWithSeparateExe != 0;
        if (sidecar_)
            written_ = EmbedWithSidecar();
        else
            EmbedDirectly(batch);
    }

    // The size of the file the job writes, as it was opened (0 when it was not).
    std::uintmax_t FileBytes() const { return bytes_; }

    // The second half, once the batch is committed (`results` holds its results by slot): the user told
    // of a failure, the catalogue refreshed, the file moved and the panes told.
    void Settle(const uint32_t *results) {
        if (!opened_) {
            ForgetUnopenedFile();
            return;
        }
        if (!sidecar_)
            written_ = Closed(slot_ >= 0 ? results[slot_] : closed_);
        Finish(written_);
    }

private:
    void Tell(const std::u16string &text, const char *titleKey) {
        ShowMessageBoxThreaded(nullptr, text.c_str(), Text(CV_MSG_LABEL, titleKey).c_str(), MB_OK);
    }

    // Opens the file, inserts the texts and closes it into the batch.
    void EmbedDirectly(CvTagIoSaveBatch *batch) {
        job_.hMetadata = CvTagIoOpenByFilenameW(path_.c_str(), u"a", u"rb+", 1);
        if (!job_.hMetadata) {
            openError_ = GetLastError();
            opened_ = false;
            return;
        }
        CvTagIoHandle *h = job_.hMetadata;
        struct stat status {};
        if (::stat(cvplat::Utf16ToUtf8(path_).c_str(), &status) == 0)
            bytes_ = static_cast<std::uintmax_t>(status.st_size);
        if (doc_.m_OnMetadataFileOpened)
            doc_.m_OnMetadataFileOpened(job_);
        // CvTagIo relocates a maker note without its own byte-order mark correctly only when its byte order
        // was probed before the EXIF block changes.
        CvTagIoProbeMakernoteEndianism(h, 2);
        InsertJobTexts(h, job_.ppTexts, -1,
                       [&](const CompartmentStep &step) { Tell(Text(CV_MSG_HELP, step.messageKey), kErrorTitleKey); });
        job_.nCompartments = (job_.nCompartments & (kJobDerivedCopy | kJobFromCard)) | CvTagIoPresent(h);
        closed_ = batch ? CvTagIoCloseInto(h, batch, &slot_, nullptr) : CvTagIoClose(h, nullptr, 1, nullptr);
        job_.hMetadata = nullptr;
    }

    // Tells the user of a failed save; returns whether the file now holds the texts.
    bool Closed(uint32_t closed) {
        if (closed == 0)
            return true;
        if ((closed & 0xF0000000u) == 0xC0000000u)
            Tell(Format("%s %s",
                        Text(CV_MSG_HELP, "Messages/Panes/All/Error Messages/Embed Exception/Text as Help/Exception "
                                          "encountered while embedding metadata"),
                        std::to_string(closed & 0x0FFFFFFFu)),
                 kProcessingTitleKey);
        else if (closed == 4)
            Tell(
                Format("%s filename: %s",
                       Text(CV_MSG_HELP, "Messages/Panes/All/Error Messages/File Rename Failure/Text as Help/Could not "
                                         "rename temp file to final name"),
                       cvplat::Utf16ToUtf8(path_)),
                kProcessingTitleKey);
        else
            // Named, as the rename's failure is: among many files the user must know which one was refused.
            Tell(Format("%s %s",
                        Text(CV_MSG_HELP, "Messages/Panes/All/Error Messages/Image Metadata Close Failed/Text as "
                                          "Help/Image Metadata Close Failed: error number"),
                        std::to_string(closed & 0x0FFFFFFFu) + " filename: " + cvplat::Utf16ToUtf8(path_)),
                 kProcessingTitleKey);
        return false;
    }

    bool WriteSidecar(const fs::path &sidecar) {
        std::ofstream out(sidecar, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out << "<xml xmlns:cv='" CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv'>\n";
        for (int code = 0; code < kJobTextCount; ++code)
            if (job_.ppTexts[code])
                out << job_.ppTexts[code];
        out << "\n</xml>\n";
        return static_cast<bool>(out.flush());
    }

    // cvprobe embeds the sidecar; it succeeded when it ended with 0 and the media file changed. Otherwise the
    // sidecar is kept (its name starts with a dot).
    bool EmbedWithSidecar() {
        char16_t *sidecarName = nullptr;
        CvMarkup_GetSidecarNameW(path_.c_str(), sidecarName);
        if (!sidecarName) {
            Tell(Format("%s %s", u"Could not write the metadata sidecar of", cvplat::Utf16ToUtf8(path_)),
                 kProcessingTitleKey);
            return false;
        }
        const fs::path sidecar = cvplat::Utf16ToUtf8(sidecarName);
        CvMarkupFree(sidecarName);
        const fs::path media = fs::absolute(fs::path(cvplat::Utf16ToUtf8(path_)));
        // A media file whose sidecar exists is read through the sidecar and cannot be saved: the metadata
        // program gets the texts under another name, and the sidecar is only left when it fails.
        const fs::path input = sidecar.string() + ".in";
        std::error_code ec;
        if (WriteSidecar(input))
            fs::remove(sidecar, ec);

        struct stat before {};
        const bool existed = ::stat(media.c_str(), &before) == 0;
        const fs::path program = doc_.m_strProbeProgram.empty()
                                     ? fs::path(cvplat::Utf16ToUtf8(doc_.m_strInstallFolder)) / "cvprobe"
                                     : fs::path(cvplat::Utf16ToUtf8(doc_.m_strProbeProgram));
        const bool ran = RunToolAndReplaceFile(nullptr, cvplat::Utf8ToUtf16(program.string()),
                                               {"-A", "-i", "-I", fs::absolute(input).string(), media.string()},
                                               cvplat::Utf8ToUtf16(media.string()), {}, FALSE) == 1;
        struct stat after {};
        const bool changed = existed && ::stat(media.c_str(), &after) == 0 && !SameFileState(before, after);
        if (ran && changed) {
            fs::remove(input, ec);
            NoteCompartmentsOfWrittenFile();
            return true;
        }
        if (fs::exists(input, ec))
            fs::rename(input, sidecar, ec);
        Tell(Format("%s %s", u"The metadata program could not embed the metadata into", media.string()),
             kProcessingTitleKey);
        return false;
    }

    // The compartments that the metadata program left in the file, as the direct way takes them from the
    // file it closes: the statistics of the catalogue's refresh name them, and with the own compartment the
    // picture counts as tagged.
    void NoteCompartmentsOfWrittenFile() {
        CvTagIoHandle *h = CvTagIoOpenByFilenameW(path_.c_str(), u"a", u"rb", 1);
        if (!h)
            return;
        job_.nCompartments = (job_.nCompartments & (kJobDerivedCopy | kJobFromCard)) | CvTagIoPresent(h);
        CvTagIoClose(h, nullptr, 0, nullptr);
    }

    // The file could not be opened: the user is told, the mark cleared, the preview forgets the file.
    void ForgetUnopenedFile() {
        Tell(Format("%s %s, error = ",
                    Text(CV_MSG_HELP, "Messages/Errors/Generic/File Open Failed/Text as Help/Failed to open the file "
                                      "for retrieving metadata:"),
                    cvplat::Utf16ToUtf8(path_)) +
                 cvplat::Utf8ToUtf16(std::to_string(openError_) + "\n"),
             kErrorTitleKey);
        if (job_.nImageRow != 0)
            CvDb_ClearIntransit(static_cast<uint32_t>(job_.nImageRow));
        PostToGuiThread([path = path_] {
            CCorvaneDoc *doc = GetCurrentDocument();
            if (doc && doc->m_pPictureView)
                doc->m_pPictureView->ForgetFileInSlots(path);
        });
        NotifyThumbstrip();
    }

    void NotifyThumbstrip() {
        if (HWND window = doc_.m_hThumbsListWindow)
            PostMessageW(window, WM_THUMB_METADATA_WRITTEN, static_cast<WPARAM>(job_.nImageRow), 1);
    }

    void SaveMusicData() {
        if (!job_.pMusicData)
            return;
        const std::string file = std::string(CvMarkup_GetLogRoot()) + "dstrings2.cvds";
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        ::fchmod(fd, 0600);
        const std::string_view text(job_.pMusicData);
        const bool saved = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        CvMarkup_xml_free(job_.pMusicData);
        job_.pMusicData = nullptr;
        if (saved) {
            CCvWebMusic music;
            music.PostCvds(file.c_str());
        }
    }

    void Finish(bool written) {
        SaveMusicData();
        struct stat status {};
        if (::stat(cvplat::Utf16ToUtf8(path_).c_str(), &status) == 0) {
            const int32_t dimensions[2] = {job_.nWidth, job_.nHeight};
            if (job_.ppTexts[CV_COMPARTMENT_STAT])
                CvMarkup_xml_free(job_.ppTexts[CV_COMPARTMENT_STAT]);
            job_.ppTexts[CV_COMPARTMENT_STAT] = CvTagIoStatXmlW(&status, path_.c_str(), dimensions, job_.nCompartments,
                                                                zone_.hours, zone_.minutes, "mt21");
        }
        if (job_.nImageRow != 0) {
            const auto image = static_cast<uint32_t>(job_.nImageRow);
            if (written)
                RefreshCatalogue(image);
            CvDb_ClearIntransit(image);
            NotifyThumbstrip();
        }
        if (job_.pDestinationPath)
            MoveToDestination();
    }

    void RefreshCatalogue(uint32_t image) {
        CV_ERROR_STRUCT_T errors{};
        const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(13);
        int32_t status = 0;
        CvDbE_ParseXMLToDb(job_.ppTexts, 0, image, path_.c_str(), &errors,
                           attractor ? static_cast<intptr_t>(attractor->keyword) : 0,
                           doc_.m_nCompatibilityImportOptions, doc_.m_nCompatibilityExportOptions,
                           &doc_.m_AdditionalUserNames, 0, &status, doc_.m_nParseOptions, 0,
                           static_cast<uint32_t>(stamp_), static_cast<uint32_t>(stamp_ >> 32), CV_READ_MEDIA_FILE);
        ShowErrorListThreaded(&errors);
        MarkFolderStatisticsPending(image);
    }

    // The picture's tags changed, and with them its Library folder's figures (untagged pictures, tags per
    // picture): the Library takes them again at its next refresh of the folder list, after an agent pass
    // or at the next start, since the mark goes with the catalogue.
    static void MarkFolderStatisticsPending(uint32_t image) {
        CvStoreLockHold hold;
        const char *name = CvDbE_GetFolderName(image);
        FolderRecord *folder = nullptr;
        if (name)
            CvDbE_GetFolderLpid(CvDbE_LookupFolderName(cvplat::Utf8ToUtf16(name).c_str()), &folder);
        if (folder)
            folder->flags |= CV_FOLDER_STATISTICS_PENDING;
    }

    // Moves the written file to its destination and gives it the capture time, read as local time.
    void MoveToDestination() {
        const std::u16string destination = job_.pDestinationPath;
        if (!MoveFileExW(path_.c_str(), destination.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
            const std::string error = std::to_string(GetLastError());
            Tell(Format("Could not move %s to %s", path_, cvplat::Utf16ToUtf8(destination)) +
                     cvplat::Utf8ToUtf16(", error = " + error),
                 kProcessingTitleKey);
        } else {
            char date[64] = {};
            CvMarkup_MakeDateA(job_.nCaptureTime, CV_DATE_ISO_ZONE, date, sizeof date, zone_.hours, zone_.minutes);
            std::tm when{};
            if (std::sscanf(date, "%4d-%2d-%2dT%2d:%2d:%2d", &when.tm_year, &when.tm_mon, &when.tm_mday, &when.tm_hour,
                            &when.tm_min, &when.tm_sec) == 6) {
                when.tm_year -= 1900;
                when.tm_mon -= 1;
                when.tm_isdst = -1;
                cvplat::SetFileTimes(cvplat::Utf16ToUtf8(destination), std::mktime(&when));
            }
        }
        if (HWND window = doc_.m_hKardleWindow)
            PostMessageW(window, WM_KARDLE_NOTICE, kKardleFileMoved, 0);
    }

    CCorvaneDoc &doc_;
    METADATA_PARAM &job_;
    std::uint64_t stamp_;
    JobZone zone_;
    std::u16string path_;
    bool opened_ = true;
    DWORD openError_ = 0;
    bool sidecar_ = false;
    bool written_ = false;
    uint32_t closed_ = 0; // the close's result when the save did not reach the batch
    int32_t slot_ = -1;   // the save's place in the batch
    std::uintmax_t bytes_ = 0;
};

// A run whose files are committed, for its settling: its jobs, their writers and the batch's results.
struct CommittedRun {
    std::vector<METADATA_PARAM *> jobs;
    std::vector<std::unique_ptr<JobWriter>> writers;
    std::vector<uint32_t> results;
};

// Whether `job` may join a run that already holds `run`: not when it writes a file of the run, nor after a
// job that moves its file away (a later job may be about that file or its destination).
bool JoinsRun(const std::vector<METADATA_PARAM *> &run, const METADATA_PARAM &job) {
    const std::u16string_view path = job.pFilePath ? job.pFilePath : u"";
    for (const METADATA_PARAM *earlier : run) {
        if (earlier->pDestinationPath)
            return false;
        if (path == std::u16string_view(earlier->pFilePath ? earlier->pFilePath : u""))
            return false;
    }
    return true;
}

} // namespace

void CCorvaneDoc::MetadataWriterThread() {
    // A run's length bounds how long shut-down may wait for the writer and how many files wait for
    // their catalogue refresh; its bytes bound the room its temporary files take beside the originals
    // until it is committed. A run's files share one sync of their file system, so longer runs wait on
    // the disk less often.
    constexpr std::size_t kRunLimit = 256;
    constexpr std::uintmax_t kRunBytes = 64u << 20;
    cvplat::Event *events[] = {&m_QueueEventMd, &m_TerminateEventMd};
    std::unique_ptr<CvTagIoSaveBatch, void (*)(CvTagIoSaveBatch *)> batch(CvTagIoNewSaveBatch(), CvTagIoFreeSaveBatch);
    std::vector<METADATA_PARAM *> run;
    // The run committed last is settled (catalogue refreshed, panes told, jobs freed) on a thread of its
    // own while this one writes the next run's files; runs are settled one at a time, in order. Its jobs
    // stay at the front of the queue until each is settled: `settling` of them (under the queue's lock).
    std::future<void> settled;
    std::size_t settling = 0;
    bool settlingMoves = false;
    std::unordered_set<std::u16string> settlingFiles;
    const auto waitForSettling = [&] {
        if (settled.valid())
            settled.get();
        settlingMoves = false;
        settlingFiles.clear();
    };
    for (;;) {
        const JobZone zone(m_nLocalTimeZone.load());
        char now[64] = {};
        const std::uint64_t stamp = CvMarkup_GetTimeString(now, sizeof now, 1, zone.hours, zone.minutes);

        // A job after one that moves its file may be about that file or its destination: it waits until
        // the move is done.
        if (settlingMoves)
            waitForSettling();
        // The run: jobs at the front of the queue, after those being settled; they stay queued until each
        // is finished.
        run.clear();
        {
            std::lock_guard hold(m_MetadataLock);
            const std::size_t limit = m_bEmbedWithSeparateExe || !batch ? 1 : kRunLimit;
            auto it = m_MetadataQueue.begin();
            for (std::size_t skip = settling; skip > 0 && it != m_MetadataQueue.end(); --skip)
                ++it;
            for (; it != m_MetadataQueue.end() && run.size() < limit && JoinsRun(run, **it); ++it)
                run.push_back(*it);
        }
        if (run.empty()) {
            if (settled.valid()) {
                waitForSettling();
                continue;
            }
            if (cvplat::WaitAny(events) == WAIT_OBJECT_0 + 1)
                return;
            continue;
        }
        // The sidecar way writes the file while embedding: nothing is settled meanwhile.
        if (m_bEmbedWithSeparateExe)
            waitForSettling();
        // Shut-down stops between two jobs; the ones left stay unwritten and are freed by the document.
        // A job whose new image is written is finished first.
        std::vector<std::unique_ptr<JobWriter>> writers;
        bool stopping = false;
        std::uintmax_t bytes = 0;
        for (METADATA_PARAM *job : run) {
            if (m_TerminateEventMd.Wait(0) == WAIT_OBJECT_0) {
                stopping = true;
                break;
            }
            if (bytes >= kRunBytes)
                break; // the rest of the run waits for the next one
            if (m_nTagSetCopyRequest.exchange(0) != 0)
                PostToGuiThread([] {
                    if (CCorvaneDoc *doc = GetCurrentDocument())
                        doc->NextNumberedTagSetFile();
                });
            if (m_OnMetadataJobTaken)
                m_OnMetadataJobTaken(*job);
            writers.push_back(std::make_unique<JobWriter>(*this, *job, stamp, zone));
            writers.back()->Embed(batch.get());
            bytes += writers.back()->FileBytes();
        }
        run.resize(writers.size());
        // A file of the run being settled keeps its state until that run has read it: the commit waits.
        bool shared = false;
        for (const METADATA_PARAM *job : run)
            shared = shared || settlingFiles.contains(job->pFilePath ? job->pFilePath : u"");
        if (shared)
            waitForSettling();
        auto committed = std::make_shared<CommittedRun>();
        committed->results.assign(static_cast<std::size_t>(CvTagIoBatchSize(batch.get())), 0);
        CvTagIoCommitBatch(batch.get(), committed->results.data());
        committed->jobs = run;
        committed->writers = std::move(writers);
        waitForSettling();
        {
            std::lock_guard hold(m_MetadataLock);
            settling = run.size();
        }
        for (const METADATA_PARAM *job : run) {
            settlingFiles.insert(job->pFilePath ? job->pFilePath : u"");
            settlingMoves = settlingMoves || job->pDestinationPath;
        }
        const auto settle = [this, committed, &settling] {
            for (std::size_t i = 0; i < committed->writers.size(); ++i) {
                committed->writers[i]->Settle(committed->results.data());
                {
                    std::lock_guard hold(m_MetadataLock);
                    m_MetadataQueue.pop_front();
                    --settling;
                }
                FreeMetadataJob(committed->jobs[i]);
                --m_nPendingMetadataJobs;
            }
        };
        try {
            settled = std::async(std::launch::async, settle);
        } catch (const std::system_error &) {
            settle(); // no thread to be had: settled here
            waitForSettling();
        }
        if (stopping) {
            waitForSettling();
            return;
        }
    }
}
