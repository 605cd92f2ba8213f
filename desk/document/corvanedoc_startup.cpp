// CCorvaneDoc: bringing the catalogue up and keeping it on disk. Only a missing or empty catalogue is
// replaced by the shipped one; a file that is not a catalogue is first renamed aside, and a file that
// cannot be read is never replaced. When the catalogue on disk could not be loaded as it is, no save of
// this run writes over it. Besides the library command, the housekeeping timer saves every five minutes
// and a clean exit saves once more after the workers stopped, so that a crash loses at most five minutes
// of work; the store writes only a catalogue that differs from the file, so the frequent saves cost
// nothing while nothing changes. The active TagSet's file goes with the timer's save and the frame's close,
// and is opened at the next start. All saves run on the GUI thread.
#include "document/corvanedoc.h"
#include "library/folder_view.h"
#include "metadata/prepare_metadata_thread.h"

#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/files.h"
#include "cvplatform/folders.h"
#include "cvplatform/ipc.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/sound.h"
#include "cvstore/catalogue.h"
#include "cvstore/keyword_edits.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/messages.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/system_log.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "document/catalogue_text.h"
#include "document/cfg_keys.h"
#include "document/corvanedoc_internal.h"
#include "metadata/chart_lists.h"
#include "pictures/picture_view.h"
#include "pictures/preload_thread.h"
#include "pictures/sound_effects_thread.h"
#include "shell/corvane_app.h"
#include "shell/cv_utils.h"
#include "shell/splash_screen_ex.h"
#include "vocabweb/catalogue_tips.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr char kAppTagsVocabulary[] = CV_VOCABULARY_BASE "/c/v/in/cvinc/apptags_01_001.cvtv";
// The XMP namespace of the IPTC Core properties.
constexpr char kIptcCoreNamespace[] = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";
constexpr char kCatalogueMagic[4] = {'C', 'v', 'I', 'B'};
constexpr char16_t kChartListsName[] = u"CvPhotos.cvmc";
constexpr ULONGLONG kCatalogueSaveIntervalMs = 5 * 60 * 1000;
constexpr char kUnreadableText[] = "Messages/Panes/Main/Errors/Catalogue Unreadable/Text as Help/The catalogue file "
                                   "cannot be read. It is left as it is, and nothing will be saved into it during "
                                   "this session.";
constexpr char kSaveFailedText[] = "Messages/Panes/Main/Errors/Catalogue Save Failed/Text as Help/The catalogue could "
                                   "not be saved. The previous file is kept.";

fs::path PathOf(const std::u16string &text) {
    return fs::path(cvplat::Utf16ToUtf8(text));
}

void Tell(const char *key) {
    AfxMessageBox(CvDb_GetCVAP(CV_MSG_HELP, key));
}

enum class CatalogueState { Missing, NotCatalogue, Catalogue, Unreadable };

CatalogueState InspectCatalogue(const fs::path &path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status))
        return ec && ec != std::errc::no_such_file_or_directory ? CatalogueState::Unreadable : CatalogueState::Missing;
    if (!fs::is_regular_file(status))
        return CatalogueState::Unreadable;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return CatalogueState::Unreadable;
    char magic[4] = {};
    in.read(magic, sizeof magic);
    const std::streamsize got = in.gcount();
    if (got == 0 && in.eof())
        return CatalogueState::Missing; // an empty file is treated as a missing one
    if (got == 4 && std::equal(magic, magic + 4, kCatalogueMagic))
        return CatalogueState::Catalogue;
    return CatalogueState::NotCatalogue;
}

// "<path>.bad", or "<path>.bad.<n>" when taken. Empty when no name is free.
fs::path FreeBadName(const fs::path &path) {
    fs::path candidate = path.string() + ".bad";
    for (int n = 1; n < 1000; ++n) {
        // A name that does not exist reports "not found" through the error code too: only the type tells
        // a free name from one that cannot be looked at.
        std::error_code ec;
        if (fs::symlink_status(candidate, ec).type() == fs::file_type::not_found)
            return candidate;
        candidate = path.string() + ".bad." + std::to_string(n);
    }
    return {};
}

} // namespace

BOOL CCorvaneDoc::PrepareCatalogueFile() {
    const fs::path catalogue = PathOf(m_strDatabasePath);
    const fs::path shipped = PathOf(m_strInstallFolder) / "CvDesk.cvbd";
    switch (InspectCatalogue(catalogue)) {
    case CatalogueState::Catalogue:
        return TRUE;
    case CatalogueState::Unreadable:
        m_bCatalogueWriteBlocked = TRUE;
        Tell(kUnreadableText);
        return TRUE;
    case CatalogueState::NotCatalogue: {
        std::error_code ec;
        const fs::path aside = FreeBadName(catalogue);
        if (aside.empty() || (fs::rename(catalogue, aside, ec), ec)) {
            m_bCatalogueWriteBlocked = TRUE;
            Tell(kUnreadableText);
            return TRUE;
        }
        CvDbu_AddToSystemLogFile(u'/', u"Catalogue file %s is not a catalogue; kept as %s\r\n",
                                 catalogue.string().c_str(), aside.string().c_str());
        break;
    }
    case CatalogueState::Missing:
        break;
    }
    CvDbu_AddToSystemLogFile(u'/', u"Copying initial database from %s to %s\r\n", shipped.string().c_str(),
                             catalogue.string().c_str());
    const std::u16string from = cvplat::Utf8ToUtf16(shipped.string());
    if (!CopyFileExW(from.c_str(), m_strDatabasePath.c_str(), nullptr, nullptr, nullptr, 0)) {
        Tell("Messages/Panes/Main/Errors/Initial Catalogue/Text as Help/The initial catalogue could not be copied. "
             "The program cannot continue.");
        return FALSE;
    }
    m_nRunWizard = 1;
    return TRUE;
}

int CCorvaneDoc::Initialize() {
    // A refused undo group is heard as a short tone.
    CvDbE_SetUndoBeep([](std::uint32_t frequency, std::uint32_t duration) { Beep(frequency, duration); });
    LoadDatabase();
    m_nAppVocabRootNext = 0;
    m_nAppVocabRoot = 0;
    cvtips::AppVocabRoot(this);
    StartQueueThreads();
    return 0;
}

int CCorvaneDoc::LoadDatabase() {
    // The store drops system-log lines while the log folder is missing.
    cvplat::EnsureFolder(cvplat::UserDataFolder());
    cvplat::EnsureFolder(cvplat::LogFolder());

    if (!PrepareCatalogueFile())
        std::exit(1);

    const int32_t result = CvDbE_LoadDataBase(0, m_strDatabasePath.c_str(), m_strStringVaultPath.c_str(),
                                              &m_CatalogueTexts, &m_pChartLists, CV_DOC_CHART_LISTS);
    // A file that ends early or cannot be read to its end leaves the store empty: no save may write that
    // over the file.
    if (result != CV_LOAD_OK && !m_bCatalogueWriteBlocked) {
        m_bCatalogueWriteBlocked = TRUE;
        if (result == CV_LOAD_NO_FILE)
            Tell(kUnreadableText);
        else
            Tell("Messages/Panes/Main/Errors/Catalogue Damaged/Text as Help/The catalogue file is damaged and could "
                 "not be loaded. It is left as it is, and nothing will be saved into it during this session.");
    }
    UpdateTaggingStatistics(1);
    if (!m_pChartLists)
        CvDbE_SetListOfLists(&m_pChartLists, CV_DOC_CHART_LISTS);
    SeparateFoundKeywords();
    // Chart list 1 starts empty every session; the lists are the entries of the outer list.
    if (m_pChartLists && m_pChartLists->count > 1)
        if (auto *chart = reinterpret_cast<CV_KWLIST_STRUCT_T *>(m_pChartLists->keys[1]))
            chart->count = 0;
    // The lists each catalogue save stores in the user data folder, else the shipped ones.
    const std::u16string userLists = UserDataPath(kChartListsName);
    std::error_code ec;
    const bool saved = fs::exists(PathOf(userLists), ec);
    SerializeChartLists(this, (saved ? userLists : m_strInstallFolder + u"/" + kChartListsName).c_str(), 0);
    if (result != 0 && result != 1)
        InitDataBase(0);
    // LastAppState stays as start-up set it (1 while running): a later start tells a crash from a clean
    // exit by it, and the application alone owns that value.
    CvDbE_ProcessPointers(m_Languages[LANG_UI].utf8, nullptr, "XXXX");
    return 0;
}

void CCorvaneDoc::SeparateFoundKeywords() {
    // Keywords found in IPTC data are gathered under Keywords_Found; it stands for itself, never as an
    // equivalent of another keyword.
    const std::uint32_t core = CvDbs_GetRoot(kIptcCoreNamespace);
    if (core == 0)
        return;
    const std::uint32_t found = CvDbE_LookUpKeyword("Keywords_Found", core, 0, 0, 1);
    CV_KWLIST_STRUCT_T ring{0, 0, 1, nullptr, nullptr};
    CvDbE_RemoveEquivalences(CvDbu_GetTS(found), &ring);
    CvMarkup_FreeKwList(&ring);
}

int CCorvaneDoc::InitNamespaces(int flag) {
    if (m_pSplash)
        m_pSplash->SetTextLine(u"Initializing Namespaces...", 0);
    const std::u16string dataFolder = cvplat::Utf8ToUtf16(cvplat::UserDataFolder().string());
    m_nAppTagsRoot = CvDbs_GetRoot(kAppTagsVocabulary);
    const CV_ATTRACTOR_T *newTab = CvDbE_GetAttractorList(CV_ATTRACTOR_NO_NAMESPACE);
    m_nPersonalVocabRoot = newTab ? newTab->keyword : 0;
    if (m_nPersonalVocabRoot == 0) {
        CV_KWLIST_STRUCT_T roots{0, 0, 1, nullptr, nullptr};
        CvDbE_FindAllUserOwnedVocab(&m_AdditionalUserNames, &roots);
        if (roots.count > 0)
            m_nPersonalVocabRoot = static_cast<std::uint32_t>(roots.keys[0]);
        CvMarkup_FreeKwList(&roots);
    }
    // The store reads the last two words nowhere; the install folder's place is kept for them.
    CvDbE_InitAttractors(m_Languages[LANG_UI].utf8, m_AttractorPaths.data(), dataFolder.c_str(),
                         m_strPicturesFolder.c_str(), m_strMusicFolder.c_str(), m_strDocumentsFolder.c_str(),
                         &m_AdditionalUserNames, m_nAppTagsRoot, m_nPersonalVocabRoot, 0, flag);
    return 1;
}

BOOL CCorvaneDoc::OnNewDocument() {
    InitNamespaces(0);
    return TRUE;
}

BOOL CCorvaneDoc::OnOpenDocument(LPCWSTR) {
    InitNamespaces(0);
    if (m_ScanAgent.runFlag == 0)
        StartScanAgent();
    CCorvaneApp *app = GetCorvaneApp();
    if (!app)
        return TRUE;
    const std::vector<std::u16string> &files = app->m_files;
    for (const std::u16string &file : files)
        CvFileOpen(file, file);
    if (files.size() > 1)
        SetFrameMode(1, 0);
    else if (files.size() == 1)
        SetFrameMode(3, 0);
    return TRUE;
}

void CCorvaneDoc::LoadPlayList() {
    m_strPlayList.clear();
    std::ifstream in(PathOf(UserDataPath(u"CvPlayList.txt")));
    if (!in)
        return;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!first)
            m_strPlayList += u';';
        m_strPlayList += cvplat::Utf8ToUtf16(line);
        first = false;
    }
}

void CCorvaneDoc::StartScanAgent() {
    if (m_ScanAgentThread.joinable())
        m_ScanAgentThread.join();
    // Running from here on, so that a second start before the thread runs makes no second agent.
    m_ScanAgent.runFlag = 1;
    m_ScanAgent.agentEvent = std::make_unique<cvplat::Event>(true, false);
    m_ScanAgent.secondAgentEvent = std::make_unique<cvplat::Event>(true, false);
    m_ScanAgent.document = this;
    m_ScanAgent.folderScanSetting = m_nCompatibilityImportOptions;
    m_ScanAgent.folderScanOptions = m_nCompatibilityExportOptions;
    m_ScanAgentThread = std::thread(ScanAgentThread, &m_ScanAgent);
}

void CCorvaneDoc::StopScanAgent() {
    if (m_ScanAgent.agentEvent)
        m_ScanAgent.agentEvent->Set();
    if (m_ScanAgentThread.joinable())
        m_ScanAgentThread.join();
}

namespace {

// The one sender of the reload signal; the last one's wait ends when a new one starts, the document closes
// or the program ends.
struct DetectorSignal {
    std::mutex lock;
    std::thread thread;
    std::atomic<bool> stop{false};
    void End() {
        stop = true;
        if (thread.joinable())
            thread.join();
        stop = false;
    }
    ~DetectorSignal() { End(); }
};

DetectorSignal &Detector() {
    static DetectorSignal signal;
    return signal;
}

} // namespace

void CCorvaneDoc::SignalMediaDetector() {
    // Sent from a thread of its own, so the GUI thread never waits for a busy CvWatch, with as long a wait
    // as CvWatch's listener gives its own delivery. Nobody listening (CvWatch not running) is no error. A
    // newer signal carries the same order, so an older one still waiting gives up.
    DetectorSignal &signal = Detector();
    std::lock_guard hold(signal.lock);
    signal.End();
    signal.thread = std::thread([&signal] { cvplat::SetCvWatchReloadEvent(60000, &signal.stop); });
}

void CCorvaneDoc::EndMediaDetectorSignal() {
    DetectorSignal &signal = Detector();
    std::lock_guard hold(signal.lock);
    signal.End();
}

void CCorvaneDoc::OnAddFolderToLibrary() {
    if (m_pFolderView)
        m_pFolderView->AddLibraryFolder();
    if (m_bCatalogueWriteBlocked) {
        Tell("Messages/Panes/Main/Errors/Catalogue Not Saved/Text as Help/The catalogue was not saved: the file "
             "on disk could not be loaded in this session and is kept as it is.");
        return;
    }
    if (SaveCatalogueFiles() == -1)
        Tell(kSaveFailedText);
}

int CCorvaneDoc::SaveCatalogueFiles() {
    if (m_bCatalogueWriteBlocked)
        return 1;
    const std::u16string lists = UserDataPath(kChartListsName);
    const bool catalogueSaved = CvDbE_SaveDataBase(0, m_strDatabasePath.c_str(), &m_CatalogueTexts) == 0;
    if (catalogueSaved && StoreChartListsFile(*this, PathOf(lists)))
        return 0;
    const std::u16string &failed = catalogueSaved ? lists : m_strDatabasePath;
    CvDbE_LogDate();
    CvDbu_AddToSystemLogFile(u'/', u"Can't save %s\r\n", cvplat::Utf16ToUtf8(failed).c_str());
    return -1;
}

void CCorvaneDoc::SaveCatalogueUntold() {
    if (SaveCatalogueFiles() == -1 && !std::exchange(m_bCatalogueSaveFailureTold, TRUE))
        Tell(kSaveFailedText);
}

void CCorvaneDoc::SaveCatalogueIfDue(ULONGLONG now) {
    if (!m_nNextCatalogueSave) {
        m_nNextCatalogueSave = now + kCatalogueSaveIntervalMs;
        return;
    }
    if (now < *m_nNextCatalogueSave)
        return;
    // Set before saving: the failure notice's modal loop runs this timer again.
    m_nNextCatalogueSave = now + kCatalogueSaveIntervalMs;
    SaveCatalogueUntold();
    SaveActiveTagSetUntold();
}

void CCorvaneDoc::SaveCatalogueAtExit() {
    // The writer and the scan agent change the catalogue: the file gets their last work.
    StopThreads();
    if (!m_bExitWithoutSaving)
        SaveCatalogueUntold();
}

int CCorvaneDoc::OpenActiveTagSetAtStart(const std::u16string &path, CV_TAGSET_HEADER_T *descriptor) {
    CV_ERROR_STRUCT_T errors{};
    const int loaded = LoadTagSetFile(path.c_str(), 1, descriptor, &errors);
    std::vector<std::u16string> texts;
    for (int32_t i = 0; i < errors.count; ++i)
        texts.emplace_back(errors.items[i] ? errors.items[i] : u"");
    CvDbu_FreeErrorList(&errors);
    if (loaded)
        return loaded;
    // Without its catalogue a TagSet cannot load: the file is neither judged nor written this run.
    if (m_bCatalogueWriteBlocked) {
        m_bTagSetWriteBlocked = TRUE;
        return 0;
    }
    const fs::path file = PathOf(path);
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(file, ec).type();
    if (type == fs::file_type::not_found) {
        // Only a file that an earlier run saved is missed; a new profile has none yet.
        if (CfgText("TagModeTagSet").empty())
            return 0;
        texts.push_back(cvtext::Help("Messages/Panes/Main/Errors/TagSet Missing/Text as Help/The "
                                     "TagSet file was not found. The TagSet starts empty:") +
                        u" " + path);
    } else {
        const fs::path aside = FreeBadName(file);
        if (!aside.empty() && (fs::rename(file, aside, ec), !ec)) {
            texts.push_back(cvtext::Help("Messages/Panes/Main/Errors/TagSet Unreadable/Text as Help/The "
                                         "TagSet file could not be read. It is kept as") +
                            u" " + cvplat::Utf8ToUtf16(aside.string()));
        } else {
            m_bTagSetWriteBlocked = TRUE;
            texts.push_back(cvtext::Help("Messages/Panes/Main/Errors/TagSet Kept/Text as Help/The TagSet "
                                         "file could not be read. It is left as it is, and the TagSet "
                                         "will not be saved into it during this session:") +
                            u" " + path);
        }
    }
    ShowErrorListLater(std::move(texts));
    return 0;
}

int CCorvaneDoc::SaveActiveTagSet() {
    if (m_bTagSetWriteBlocked || !m_pActiveTreeView || m_strActiveTreePath.empty())
        return 1;
    if (SaveActiveTree(m_strActiveTreePath.c_str()) != 0) {
        CvDbE_LogDate();
        CvDbu_AddToSystemLogFile(u'/', u"Can't save %s\r\n", cvplat::Utf16ToUtf8(m_strActiveTreePath).c_str());
        return -1;
    }
    // The next start misses this file if it is gone.
    if (CfgText("TagModeTagSet") != m_strActiveTreePath) {
        SetCfgText("TagModeTagSet", m_strActiveTreePath);
        g_UserCfg.Save();
    }
    return 0;
}

void CCorvaneDoc::SaveActiveTagSetUntold() {
    if (SaveActiveTagSet() == -1 && !std::exchange(m_bTagSetSaveFailureTold, TRUE))
        Tell("Messages/Panes/Main/Errors/TagSet Save Failed/Text as Help/The TagSet could not be saved. The previous "
             "file is kept.");
}

void CCorvaneDoc::StartQueueThreads() {
    auto trees = std::make_unique<CPreLoadThread>();
    if (trees->CreateThread())
        m_pPreLoadThread = trees.release();
    auto preparation = std::make_unique<CPrepareMetadataThread>();
    if (preparation->CreateThread())
        m_pPrepareMetadataThread = preparation.release();
    m_PreloadThread = std::thread([this] { ImagePreloadThread(this); });
    auto sounds = std::make_unique<CSoundEffectsThread>();
    if (sounds->CreateThread())
        m_pSoundEffectsThread = sounds.release();
    m_MetadataWriterThread = std::thread([this] { MetadataWriterThread(); });
}

void CCorvaneDoc::StopThreads() {
    // The card workers first: they use the writer, the strip and the card records.
    StopCardWorkers();
    m_TerminateDigestor.Set();
    m_TerminateEventRa.Set();
    m_TerminateEventMd.Set();
    EndMediaDetectorSignal();
    if (m_PreloadThread.joinable())
        m_PreloadThread.join();
    // The read-ahead has stopped filling the trees: their thread empties them and ends.
    if (m_pPreLoadThread) {
        m_pPreLoadThread->PostThreadMessage(CPreLoadThread::kQuitMessage, 0, 0);
        m_pPreLoadThread->Join();
        delete std::exchange(m_pPreLoadThread, nullptr);
    }
    // The batches end and their trees empty before the writer stops.
    if (m_pPrepareMetadataThread) {
        m_pPrepareMetadataThread->PostThreadMessage(CPrepareMetadataThread::kQuit, 0, 0);
        m_pPrepareMetadataThread->Join();
        delete std::exchange(m_pPrepareMetadataThread, nullptr);
    }
    if (m_MetadataWriterThread.joinable())
        m_MetadataWriterThread.join();
    StopScanAgent();
    if (m_pSoundEffectsThread) {
        m_pSoundEffectsThread->PostThreadMessage(CSoundEffectsThread::kStopMessage, 0, 0);
        m_pSoundEffectsThread->Join();
        delete std::exchange(m_pSoundEffectsThread, nullptr);
    }
}
