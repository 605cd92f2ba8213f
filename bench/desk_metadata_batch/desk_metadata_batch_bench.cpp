// One keyword committed to many JPEG files in one batch, as Done with a whole strip selected does: the
// first file's tree holds the tapped keyword, the batch carries it to every file and the writer puts it
// into the files. Timed in two parts: the preparation thread's batch with the writer held (the engine's
// share), then the writer draining what was queued (the writer's share); once as the document starts with
// the default settings, once with the writer embedding directly and once through the separate metadata
// program. Beside it the writer alone putting the texts the engine made into copies of the same files, one
// exiv2 process and one exiftool process adding the same keyword to copies of them. The goal: the engine
// with the default settings ahead of exiv2 -M and at no less than half the writer's own rate. The argument
// is the number of files (500 by default).
#include "bench_shell.h"
#include "cvmarkup/memory.h"
#include "cvplatform/folders.h"
#include "cvstore/episodes.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/whack_state.h"
#include "desk_sandbox.h"
#include "document/corvanedoc.h"
#include "document/metadata_param.h"
#include "metadata/file_compartments.h"
#include "metadata/metadata_tree_rebuild.h"
#include "metadata/prepare_metadata_thread.h"
#include "shell/corvane_app.h"
#include "tap_bench_tree.h"

#include <QApplication>

#include "cvstore/tree_presentation.h"
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Shares {
    double engine = 0, writer = 0;
    bool ok = false;
};

using JobTexts = std::array<std::string, kJobTextCount>;

// Commits the keyword to every JPEG of the folder: file 0's tree gets the tap, the batch the rest. The texts
// of the last file's job go to *last when it is given.
Shares CommitToFolder(CCorvaneDoc &doc, const fs::path &folder, int files, std::uint32_t keyword, std::uint32_t parent,
                      JobTexts *last = nullptr) {
    Shares shares;
    CPrepareMetadataThread *engine = doc.m_pPrepareMetadataThread;
    if (!engine)
        return shares;
    auto *batch = new METADATA_LOOP_PARAM{};
    batch->doc = &doc;
    batch->count = files;
    batch->items = static_cast<METADATA_PARAM **>(
        CvMarkup_Calloc(static_cast<std::size_t>(files), sizeof(METADATA_PARAM *), "bnch"));
    for (int i = 0; i < files; ++i) {
        const fs::path file = folder / ("f" + std::to_string(i) + ".jpg");
        METADATA_PARAM *job = NewMetadataJob(file.u16string().c_str(), "bnch");
        job->nImageRow =
            static_cast<std::int32_t>(CvDbE_SpecifyImageFilenameA(folder.c_str(), file.filename().c_str(), '/', 0));
        job->nFileKind = kJobPicture;
        CvDb_SetIntransit(static_cast<std::uint32_t>(job->nImageRow));
        batch->items[i] = job;
    }
    batch->dateText = static_cast<char16_t *>(CvMarkup_CallocN(32, sizeof(char16_t), "bnch"));
    std::u16string when = u"2026-12-16T12:00:00Z";
    std::copy(when.begin(), when.end(), batch->dateText);
    batch->flags = kLoopBatch;
    // The document's own export settings and personal vocabulary, as Done hands them over.
    const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(13);
    batch->attractorEntry = attractor ? static_cast<std::intptr_t>(attractor->keyword) : 0;
    batch->docWord1 = doc.m_nCompatibilityImportOptions;
    batch->docWord2 = doc.m_nCompatibilityExportOptions;
    std::atomic<int> pending{1};
    batch->pendingCounter = &pending;

    // The first file as the preview shows it, with the keyword tapped.
    CMetadataTreeCtrl *tree = engine->ClaimWorkTree({});
    batch->tree = tree;
    std::array<char *, 8> texts{};
    const std::u16string first = batch->items[0]->pFilePath;
    ReadFileMetadata(0x1F, first.c_str(), texts.data(), 24, 32);
    tree->m_pDoc = &doc;
    RebuildMetadataTree(&doc, tree, first.c_str(), texts.data(), u"en", "en", 0, 0, 0, nullptr, nullptr, nullptr,
                        nullptr, nullptr, "f0.jpg", 0, 0, 0, nullptr);
    for (char *text : texts)
        if (text)
            CvMarkup_xml_free(text);
    perTreenode *path[] = {CvDbu_GetTS(parent)};
    if (!CvDb_NoteWhackedPath(path, 1, CvDbu_GetTS(keyword), tree, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr,
                              0, 1, "en", tree->GetRootItem(), -1, nullptr, 0)) {
        std::printf("the keyword was not tapped\n");
        return shares;
    }
    tree->m_treeMutex.unlock();

    // The writer waits until the batch is done.
    std::mutex gateLock;
    std::condition_variable gate;
    bool open = false;
    const std::u16string lastPath = batch->items[files - 1]->pFilePath;
    doc.m_OnMetadataJobTaken = [&](const METADATA_PARAM &job) {
        if (last && job.pFilePath && job.ppTexts && lastPath == job.pFilePath)
            for (int c = 0; c < kJobTextCount; ++c)
                (*last)[static_cast<std::size_t>(c)] = job.ppTexts[c] ? job.ppTexts[c] : "";
        std::unique_lock hold(gateLock);
        gate.wait(hold, [&] { return open; });
    };
    const auto start = Clock::now();
    engine->PostThreadMessage(CPrepareMetadataThread::kStartLoop, reinterpret_cast<WPARAM>(batch), 0);
    while (pending != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    shares.engine = benchshell::Seconds(start);
    const auto writerStart = Clock::now();
    {
        std::lock_guard hold(gateLock);
        open = true;
    }
    gate.notify_all();
    while (doc.m_nPendingMetadataJobs != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    shares.writer = benchshell::Seconds(writerStart);
    doc.m_OnMetadataJobTaken = nullptr;
    const std::string check = benchshell::Capture("exiftool -q -s3 -XMP-dc:Subject '" +
                                                  (folder / ("f" + std::to_string(files - 1) + ".jpg")).string() + "'");
    shares.ok = check.find("Paris") != std::string::npos;
    if (!shares.ok)
        std::printf("the last file holds no keyword: \"%s\"\n", check.c_str());
    return shares;
}

// The writer alone: every JPEG of the folder gets the texts the engine made for one file, pushed at once as
// a batch's jobs are. Seconds.
double WriterAlone(CCorvaneDoc &doc, const fs::path &folder, int files, const JobTexts &texts) {
    std::vector<METADATA_PARAM *> jobs;
    for (int i = 0; i < files; ++i) {
        const fs::path file = folder / ("f" + std::to_string(i) + ".jpg");
        METADATA_PARAM *job = NewMetadataJob(file.u16string().c_str(), "bnch");
        for (int c = 0; c < kJobTextCount; ++c) {
            const std::string &text = texts[static_cast<std::size_t>(c)];
            if (text.empty())
                continue;
            job->ppTexts[c] = CvMarkup_xml_alloc(static_cast<std::uint32_t>(text.size() + 1), "bnch");
            std::memcpy(job->ppTexts[c], text.c_str(), text.size() + 1);
        }
        job->nImageRow =
            static_cast<std::int32_t>(CvDbE_SpecifyImageFilenameA(folder.c_str(), file.filename().c_str(), '/', 0));
        job->nFileKind = kJobPicture;
        CvDb_SetIntransit(static_cast<std::uint32_t>(job->nImageRow));
        jobs.push_back(job);
    }
    const auto start = Clock::now();
    for (METADATA_PARAM *job : jobs)
        doc.PushMetadataJob(job);
    while (doc.m_nPendingMetadataJobs != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return benchshell::Seconds(start);
}

void Print(const char *name, const Shares &s, int files) {
    const double total = s.engine + s.writer;
    std::printf("%s: %.1f files/s (%.2f ms per file: engine %.2f ms, writer %.2f ms)\n", name, files / total,
                1000 * total / files, 1000 * s.engine / files, 1000 * s.writer / files);
}

} // namespace

int main(int argc, char **argv) {
    const int files = argc > 1 ? std::max(2, std::atoi(argv[1])) : 500;
    const fs::path dir = deskbench::MakeSandbox("desk_metadata_batch_bench");
    if (dir.empty() || !deskbench::SetInstallFolder(dir, CV_INSTALL_DIR))
        return 1;
    QApplication app(argc, argv);
    fs::create_directories(cvplat::UserDataFolder());
    if (g_UserCfg.Open(cvplat::UserDataFolder() / "cvdesk.ini") != 0)
        return 1;

    // A camera's picture of ordinary size.
    const fs::path original = dir / "original.jpg";
    if (benchshell::Shell("convert -size 1600x1200 plasma:fractal -quality 90 '" + original.string() + "'") != 0 ||
        benchshell::Shell("exiftool -q -overwrite_original -Make=Lumo -Model=L1 '" + original.string() + "'") != 0)
        return 1;
    const fs::path defaults = dir / "defaults", direct = dir / "direct", probe = dir / "probe", theirs = dir / "theirs",
                   writer = dir / "writer", exiv2 = dir / "exiv2", warmUp = dir / "warm-up";
    constexpr int kWarmUpFiles = 20;
    for (const fs::path &folder : {defaults, direct, probe, theirs, writer, exiv2, warmUp}) {
        fs::create_directories(folder);
        for (int i = 0; i < (folder == warmUp ? kWarmUpFiles : files); ++i)
            fs::copy_file(original, folder / ("f" + std::to_string(i) + ".jpg"));
    }
    // Every run starts from files on the disk, not from copies still waiting in the page cache.
    benchshell::Shell("sync");

    int result = 0;
    {
        CCorvaneDoc doc;
        doc.OnNewDocument();
        // Read after the new document, which starts the keyword store afresh.
        const std::uint32_t root = tapbench::ReadVocabulary("places", tapbench::Element("Paris", "button"));
        const std::uint32_t paris = root ? CvDbE_LookUpKeyword("Paris", root, 0, 0, 1) : 0;
        if (!paris) {
            std::printf("the vocabulary was not read\n");
            return 1;
        }
        // As at the next start: the user's vocabulary is the personal one, whose keywords the files' keyword
        // lists carry.
        doc.InitNamespaces(0);
        const bool separateByDefault = doc.m_bEmbedWithSeparateExe != 0;
        // A short batch first, untimed: what the first batch of a session sets up once is not counted against
        // the first run measured.
        CommitToFolder(doc, warmUp, kWarmUpFiles, paris, root);
        JobTexts texts;
        const Shares byDefault = CommitToFolder(doc, defaults, files, paris, root, &texts);
        const bool embeddedByDefault = doc.m_bEmbedWithSeparateExe == 0;
        doc.m_bEmbedWithSeparateExe = 0;
        const double writerSeconds = WriterAlone(doc, writer, files, texts);
        const Shares embedded = CommitToFolder(doc, direct, files, paris, root);
        doc.m_bEmbedWithSeparateExe = 1;
        const Shares separate = CommitToFolder(doc, probe, files, paris, root);
        const auto exiv2Start = Clock::now();
        benchshell::Shell("cd '" + exiv2.string() + "' && exiv2 -M'add Xmp.dc.subject Paris' *.jpg");
        const double exiv2Seconds = benchshell::Seconds(exiv2Start);
        const auto exiftoolStart = Clock::now();
        benchshell::Shell("exiftool -q -overwrite_original -XMP-dc:Subject+=Paris '" + theirs.string() + "'");
        const double exiftoolSeconds = benchshell::Seconds(exiftoolStart);

        std::printf("files: %d of 1600 x 1200 (load average %s)\n", files, benchshell::LoadAverage().c_str());
        Print(separateByDefault ? "batch, default settings (through the metadata program)"
                                : "batch, default settings (embedding directly)",
              byDefault, files);
        Print("batch, writer embedding directly", embedded, files);
        Print("batch, writer through the metadata program", separate, files);
        std::printf("writer alone (the engine's texts, embedding directly): %.1f files/s (%.2f ms per file)\n",
                    files / writerSeconds, 1000 * writerSeconds / files);
        std::printf("exiv2 -M (one process): %.1f files/s (%.2f ms per file)\n", files / exiv2Seconds,
                    1000 * exiv2Seconds / files);
        std::printf("exiftool (one process): %.1f files/s (%.2f ms per file)\n", files / exiftoolSeconds,
                    1000 * exiftoolSeconds / files);
        const double rate = files / (byDefault.engine + byDefault.writer);
        const double exiv2Rate = files / exiv2Seconds, writerRate = files / writerSeconds;
        std::printf("goal: default settings ahead of exiv2 -M: %.2fx exiv2's rate (%s)\n", rate / exiv2Rate,
                    rate > exiv2Rate ? "met" : "not met");
        std::printf("goal: default settings at least half the writer's own rate: %.2fx the writer's rate (%s)\n",
                    rate / writerRate, rate >= writerRate / 2 ? "met" : "not met");
        if (!embeddedByDefault)
            std::printf("note: the default settings go through the metadata program\n");
        const bool captured = std::any_of(texts.begin(), texts.end(), [](const std::string &t) { return !t.empty(); });
        if (!captured)
            std::printf("the writer alone had no texts: the engine's last job was not seen\n");
        result = byDefault.ok && embedded.ok && separate.ok && captured ? 0 : 1;
    }
    fs::remove_all(dir);
    return result;
}
