// The work done for one file of a metadata batch. The source file is never changed in place: a derived
// copy is made beside it, and a rotation or crop works on a working copy that replaces the source only
// once the tools have succeeded and it holds the file's texts, the source's first version being kept in
// its ".bak" (created exclusively, never overwritten). A tool that fails leaves the file and its backup as
// they were.
#include "metadata/perform_file_operation.h"
#include "metadata/perform_file_operation_internal.h"

#include "cvmarkup/compartments.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/files.h"
#include "cvplatform/folders.h"
#include "cvplatform/messages.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/agent.h"
#include "cvstore/catalogue_xml.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/parameter_keywords.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/whack_state.h"
#include "cvstore/xml_reader.h"
#include "cvtagio/cvtagio.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "document/corvanedoc_internal.h"
#include "document/metadata_param.h"
#include "library/file_name.h"
#include "library/folder_view.h"
#include "metadata/file_compartments.h"
#include "metadata/metadata_tree_rebuild.h"
#include "metadata/prepare_metadata_thread.h"
#include "metadata/xmp_history.h"
#include "shell/cv_utils.h"
#include "shell/desk_debug_log.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char *kXmpBasic = "http://ns.adobe.com/xap/1.0/";
constexpr const char *kOwnTiff = CV_VOCABULARY_BASE "/c/v/in/cvinc/tiff_01_001.cvtv";
constexpr const char *kRegressionDateText = "2007-04-01T13:49:51-05:00";

constexpr const char *kErrorTitle = "Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane "
                                    "Pixtrade: Error";
constexpr const char *kFailedToCreate =
    "Messages/Panes/Internal System/Errors/Failed to Create/Text as Help/Failed to create the file";
constexpr const char *kFailedToRotate =
    "Messages/Panes/Internal System/Errors/Failed to Rotate/Text as Help/Failed to rotate the file";
constexpr const char *kFailedToCrop =
    "Messages/Panes/Internal System/Errors/Failed to Crop/Text as Help/Failed to crop the file";
constexpr const char *kCouldNotRead = "Messages/Panes/All/Error Messages/Could not read file/Text as Help/Could not "
                                      "read file";
constexpr const char *kExporting = "Messages/Panes/Statusbar/Strings/Progress/Exporting/Text as Help/Exporting image";
constexpr const char *kBackingUp = "Messages/Panes/Statusbar/Strings/Progress/CropandRotate/Backing up file";
constexpr const char *kBackupExists =
    "Messages/Panes/Statusbar/Strings/Progress/CropandRotate/Backup already exists for";
constexpr const char *kRotating = "Messages/Panes/Statusbar/Strings/Progress/CropandRotate/Rotating image";
constexpr const char *kCroppingTiff = "Messages/Panes/Statusbar/Strings/Progress/CropandRotate/Cropping image";
constexpr const char *kCropping = "Messages/Panes/Statusbar/Strings/Progress/Cropping image...";
constexpr const char *kNoLossless1 = "Messages/Popups/Notices/No Lossless Rotate/Part1 as help/Note that file ";
constexpr const char *kNoLossless2 =
    "Messages/Popups/Notices/No Lossless Rotate/Part2 as help/cannot be rotated losslessly; a backup is created";

// The diagnostic copy of a file's texts is written only at this debug level, and a file of them stops
// growing at this size.
constexpr std::uint32_t kDiagnosticLevel = 48;
constexpr off_t kDiagnosticLimit = 4 << 20;

// A key whose holder says "as Help" keeps its text as that holder's help; the status keys name their text
// as a child of their own.
std::u16string Help(const char *key) {
    const std::string_view k = key;
    const bool help = k.find(" as Help/") != std::string_view::npos || k.find(" as help/") != std::string_view::npos;
    return help ? cvtext::Help(key) : cvtext::Label(key);
}

std::string Utf8(const std::u16string &text) {
    return cvplat::Utf16ToUtf8(text);
}

fs::path PathOf(const std::u16string &text) {
    return fs::path(Utf8(text));
}

std::u16string Joined(const std::u16string &a, const std::u16string &b) {
    return a + u" " + b;
}

// What one call knows of its batch, read once.
struct Operation {
    METADATA_LOOP_PARAM *batch;
    METADATA_PARAM *record;
    CCorvaneDoc *doc;
    CMetadataTreeCtrl *tree;
    int copyMode;
    bool prepareOnly;
    bool cardPane; // no status texts, no backups
    std::string date;

    void Status(const char *key, bool counted, int done) const {
        if (cardPane || !doc)
            return;
        std::u16string text = Help(key);
        if (counted) {
            char counts[48];
            std::snprintf(counts, sizeof counts, " %d / %d ...", done, batch->count);
            text += cvplat::Utf8ToUtf16(counts);
        }
        doc->PostStatusText(text.c_str());
    }
    void Tell(const std::u16string &text) const {
        ShowMessageBoxThreaded(nullptr, text.c_str(), Help(kErrorTitle).c_str(), MB_OK | MB_ICONERROR);
    }
};

// The working files of one operation ("CV", six characters and the source's extension, by which the
// metadata library knows the format; created empty and private), in a private folder of their own rather
// than beside the source: a program killed in the middle of the work leaves nothing in the user's folder.
// Removed at the end of the call unless they were moved away.
class TemporaryFiles {
public:
    explicit TemporaryFiles(const std::string &extension) : extension_(extension) {}
    ~TemporaryFiles() {
        std::error_code ec;
        for (const fs::path &file : files_)
            if (fs::is_regular_file(fs::symlink_status(file, ec)))
                fs::remove(file, ec);
        if (!folder_.empty())
            fs::remove(folder_, ec);
    }
    TemporaryFiles(const TemporaryFiles &) = delete;
    TemporaryFiles &operator=(const TemporaryFiles &) = delete;
    fs::path Make() {
        if (folder_.empty()) {
            std::error_code ec;
            std::string pattern = (fs::temp_directory_path(ec) / "cvworkXXXXXX").string();
            if (ec || !::mkdtemp(pattern.data()))
                return {};
            folder_ = pattern;
        }
        std::string pattern = (folder_ / ("CVXXXXXX" + extension_)).string();
        const int fd = ::mkostemps(pattern.data(), static_cast<int>(extension_.size()), O_CLOEXEC);
        if (fd < 0)
            return {};
        ::close(fd);
        files_.emplace_back(pattern);
        return files_.back();
    }

private:
    fs::path folder_;
    std::string extension_;
    std::vector<fs::path> files_;
};

// The derived file made for a job that is not to be queued after all: removed at the end, unless kept.
struct DerivedFile {
    fs::path path;
    bool keep = false;
    DerivedFile() = default;
    DerivedFile(const DerivedFile &) = delete;
    DerivedFile &operator=(const DerivedFile &) = delete;
    ~DerivedFile() {
        std::error_code ec;
        if (!keep && !path.empty())
            fs::remove(path, ec);
    }
};

// Eight texts released at the end.
struct TextSet {
    std::array<char *, 8> t{};
    TextSet() = default;
    TextSet(const TextSet &) = delete;
    TextSet &operator=(const TextSet &) = delete;
    ~TextSet() { fileop::ReleaseTexts(t.data()); }
    char **data() { return t.data(); }
};

std::u16string TakeTagged(char16_t *text) {
    std::u16string copy = text ? text : u"";
    CvMarkupFree(text);
    return copy;
}

// The temporary and final names of a derived file (step one of the operation). Without a destination the
// file is written under its final name at once and the job gets no final path.
struct DerivedNames {
    std::u16string temporary, final;
    bool moved = false; // the writer moves the written file from temporary to final
};

DerivedNames MakeDerivedNames(const Operation &op) {
    const METADATA_PARAM &r = *op.record;
    const std::uint32_t flags = op.batch->flags;
    const int zone = op.doc ? op.doc->m_nLocalTimeZone.load() : 24;
    DerivedNames names;
    const auto freeName = [&](LPCWSTR folder, const std::u16string &suffix) {
        return TakeTagged(MakeRenamedFileName(r.pFilePath, folder, suffix.empty() ? nullptr : suffix.c_str(), 0,
                                              nullptr, 0, 0, zone));
    };
    char suffix[64];
    if (!op.batch->destFolder) {
        if (flags & kLoopShrunkName) {
            char16_t *shrunk = nullptr;
            CvMarkup_GetShrunkNameW(r.pFilePath, shrunk);
            names.final = TakeTagged(shrunk);
        } else {
            std::snprintf(suffix, sizeof suffix, "(%d-%d)", r.nReduce1, r.nReduce2);
            names.final = freeName(nullptr, cvplat::Utf8ToUtf16(suffix));
        }
        names.temporary = names.final;
        return names;
    }
    std::u16string destination = op.batch->destFolder;
    if ((flags & kLoopMirrorFolders) && op.batch->baseFolder && *op.batch->baseFolder) {
        const std::u16string folder = CFileName(r.pFilePath).GetFolder();
        const std::u16string base = op.batch->baseFolder;
        if (const std::size_t at = folder.find(base); at != std::u16string::npos) {
            std::u16string rest = folder.substr(at + base.size());
            while (!rest.empty() && rest.front() == u'/')
                rest.erase(0, 1);
            if (!destination.empty() && destination.back() != u'/' && !rest.empty())
                destination += u'/';
            destination += rest;
            std::error_code ec;
            fs::create_directories(PathOf(destination), ec);
        }
    }
    names.moved = true;
    names.temporary = freeName(nullptr, {});
    if (flags & kLoopNamingScheme) {
        const std::uint64_t date = r.nCaptureTime;
        names.final = TakeTagged(MakeRenamedFileName(r.pFilePath, destination.c_str(), nullptr, r.nCounter,
                                                     r.szNaming[0] ? r.szNaming : nullptr, static_cast<DWORD>(date),
                                                     static_cast<DWORD>(date >> 32), zone));
        if (CFileName(names.final).Exists())
            names.final = CFileName(names.final).MakeUniqueName(nullptr);
    } else if (op.copyMode == 1 && !(flags & kLoopShrunkName)) {
        std::snprintf(suffix, sizeof suffix, "(%d-%d-%d)", r.nReduce1, r.nReduce2, r.nReduce3);
        names.final = freeName(destination.c_str(), cvplat::Utf8ToUtf16(suffix));
    } else {
        names.final = freeName(destination.c_str(), {});
    }
    return names;
}

// The derived file under its temporary name: a copy, or the picture re-encoded at the target size.
bool MakeDerivedFile(const Operation &op, const std::u16string &target) {
    const METADATA_PARAM &r = *op.record;
    if (op.copyMode == 2)
        return CopyFileW(r.pFilePath, target.c_str(), TRUE);
    for (int attempt = 0; attempt < 2; ++attempt)
        if (SavePictureAs(r.pFilePath, target.c_str(), r.nReduce2, r.nReduce1, r.nReduce3))
            return true;
    return false;
}

void FillNewJob(const Operation &op, METADATA_PARAM *job, const DerivedNames &names, int width, int height) {
    const METADATA_PARAM &r = *op.record;
    CvMarkupFree(job->pFilePath);
    CvMarkupFree(job->pDestinationPath);
    job->pFilePath = TaggedCopy16(names.temporary, "xsml");
    job->pDestinationPath = names.moved ? TaggedCopy16(names.final, "xsml") : nullptr;
    job->nImageRow = 0;
    job->nItemId = -1;
    job->nCounter = r.nCounter;
    std::copy(std::begin(r.szNaming), std::end(r.szNaming), std::begin(job->szNaming));
    job->szNaming[std::size(job->szNaming) - 1] = 0;
    job->nCaptureTime = r.nCaptureTime;
    job->nReduce1 = r.nReduce1;
    job->nReduce2 = r.nReduce2;
    job->nReduce3 = r.nReduce3;
    job->nFileKind = r.nFileKind;
    job->nSlotWord = r.nSlotWord;
    job->nWidth = width;
    job->nHeight = height;
    if (job->ppTexts)
        fileop::ReleaseTexts(job->ppTexts);
    else
        job->ppTexts = static_cast<char **>(CvMarkup_Calloc(kJobTextCount, sizeof(char *), "xsml"));
    job->fRotation = 0;
    job->hMetadata = nullptr;
    job->nCompartments = kJobDerivedCopy;
    job->pMusicData = nullptr;
}

// Regions wholly outside the crop turn red, so that they leave the file; the others are clipped to it.
void ClipRegions(CMetadataTreeCtrl *tree, const RECT &crop, int width, int height) {
    if (!tree || height <= 0 || tree->m_regionList.count == 0)
        return;
    const double h = height;
    const double bounds[4] = {crop.top / h, crop.left / h, crop.bottom / h, crop.right / h};
    CV_KWLIST_STRUCT_T outside{0, 0, 1, nullptr, nullptr};
    CvMarkup_AdjustRegions(static_cast<double>(width) / h, bounds, &tree->m_regionList, &outside);
    for (int i = 0; i < outside.count; ++i) {
        const auto region = static_cast<int>(outside.keys[i]);
        if (region < 0 || region >= tree->m_regionList.count || !tree->m_regionList.values)
            continue;
        HTREEITEM item = reinterpret_cast<HTREEITEM>(tree->m_regionList.values[region]);
        if (item)
            CvDbT_ChangeToRed(tree, &item, 0, 1, 0, 0);
    }
    CvMarkup_FreeKwList(&outside);
}

// After a turn the picture stands as its pixels say: the camera's orientation, which the strip would apply
// once more, goes back to normal when the file carries one.
void ResetOrientation(const Operation &op) {
    const std::uint32_t tiff = CvDbs_GetRoot(kOwnTiff);
    const std::uint32_t orientation = tiff ? CvDbE_LookUpKeyword("Orientation", tiff, CV_LOOKUP_UNDER, 0, 0) : 0;
    perTreenode *node = orientation ? CvDbu_GetTS(orientation) : nullptr;
    if (!node)
        return;
    const HTREEITEM root = op.tree->GetRootItem();
    perTreenode *shown = CvDbE_GetVisibleEquivalentTS(node);
    if (!CvDb_RecursiveFindTS(op.tree, root, reinterpret_cast<uintptr_t>(node)) &&
        !(shown && CvDb_RecursiveFindTS(op.tree, root, reinterpret_cast<uintptr_t>(shown))))
        return;
    CvDbu_UpdateMetadata(op.tree, root, kOwnTiff, "Orientation", 0, u"1", CV_UPDATE_REPLACE, nullptr, 0, nullptr,
                         op.batch->tagText, 0);
}

// The changed working copy's EXIF replaces what the tree took from the old file. 0, or -32.
int ReadBackExif(const Operation &op, const fs::path &work, int *changeCounter, char *signature) {
    const std::uint32_t image = static_cast<std::uint32_t>(op.record->nImageRow);
    if (op.record->nImageRow > 0 && CvDbE_GetBackupDate(image) != 0)
        CvDbE_AckBackup(image, 1, 0);
    const std::u16string path = cvplat::Utf8ToUtf16(work.string());
    const int read = RefreshTreeFromNewFile(op.batch, path.c_str(), path.c_str(), changeCounter, signature, 1, nullptr);
    if (read == 0)
        ResetOrientation(op);
    return read == kFileOpCannotOpen ? kFileOpExifUnreadable : read;
}

// A copy of the file's texts in the log folder, for a debugging session only: private, and bounded.
void WriteDiagnosticCopy(int index, char *const *texts) {
    if (DebugLevel < kDiagnosticLevel)
        return;
    const fs::path folder = cvplat::LogFolder();
    if (!cvplat::EnsureFolder(folder))
        return;
    char name[40];
    std::snprintf(name, sizeof name, "xmlstrings%d.txt", index);
    const int fd = ::open((folder / name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    struct stat st {};
    std::string text = "<xml>";
    for (int i = 0; i < 8; ++i)
        if (texts[i])
            (text += texts[i]) += "\n\n";
    text += "</xml>";
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size + static_cast<off_t>(text.size()) <= kDiagnosticLimit)
        (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

} // namespace

void NormalizeRotation(METADATA_LOOP_PARAM *, METADATA_PARAM *record) {
    const double angle = record->fRotation;
    const double turns = std::round(angle / 90.0);
    if (std::fabs(angle - turns * 90.0) > 0.0001)
        return;
    const int quarter = angle >= 0 ? static_cast<int>(angle + 0.0000005) : static_cast<int>(angle - 0.0000005);
    if (quarter == 90 || quarter == 270 || quarter == -90 || quarter == -270)
        std::swap(record->nWidth, record->nHeight);
    record->fRotation =
        static_cast<float>(angle >= 0 ? static_cast<int>(angle + 0.000005) : static_cast<int>(angle - 0.000005));
}

RECT ScaleCropToPicture(const RECT &preview, const RECT &crop, int width, int height) {
    // Wide enough that no product of two coordinates overflows.
    const long long pw = preview.right - preview.left, ph = preview.bottom - preview.top;
    const long long cw = crop.right - crop.left, ch = crop.bottom - crop.top;
    if (pw == 0 || ph == 0 || cw == 0 || ch == 0 || width <= 0 || height <= 0)
        return RECT{0, 0, 0, 0};
    long long top = (crop.top - preview.top) * width / pw;
    long long left = (crop.left - preview.left) * height / ph;
    long long right = (crop.right - preview.left) * height / ph;
    long long bottom = top + (right - left) * ch / cw;
    top &= ~15LL;
    left &= ~15LL;
    bottom = (bottom + 15) & ~15LL;
    right = (right + 15) & ~15LL;
    // The picture's edge: back inside in steps of 8. A square crop stays square, the alignment having
    // moved its edges alike.
    while (bottom > height)
        bottom -= 8;
    while (right > width)
        right -= 8;
    return RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right), static_cast<LONG>(bottom)};
}

int PerformFileOperation(METADATA_LOOP_PARAM *batch, int index, METADATA_PARAM *record, METADATA_PARAM *newJob,
                         int *secondCounter, int *changeCounter, char *signature, int rebuild) {
    (void)rebuild;
    if (!batch || !record || !record->pFilePath)
        return kFileOpQueueNothing;
    const std::uint32_t flags = batch->flags;
    Operation op{
        batch, record, batch->doc, batch->tree, 0, (flags & kLoopPrepareOnly) != 0, (flags & kLoopCardPane) != 0, {}};
    if (newJob)
        op.copyMode = (flags & kLoopResized) ? 1 : (flags & kLoopKindMask) == kLoopDerive ? 2 : 0;
    op.date = RegressionMode() ? kRegressionDateText : Utf8(batch->dateText ? batch->dateText : u"");
    CMetadataTreeCtrl *tree = op.tree;
    if (!tree || !tree->GetRootItem())
        return op.prepareOnly ? kFileOpQueueNothing : kFileOpQueueRecord;
    const HTREEITEM root = tree->GetRootItem();
    const std::u16string source = record->pFilePath;

    // 1-3. The derived file and its job.
    DerivedNames names;
    DerivedFile derived;
    int derivedWidth = 0, derivedHeight = 0;
    if (op.copyMode) {
        names = MakeDerivedNames(op);
        if (names.temporary.empty() || !MakeDerivedFile(op, names.temporary)) {
            const std::u16string &shown = names.temporary.empty() ? names.final : names.temporary;
            op.Tell(Joined(Help(kFailedToCreate), shown));
            return kFileOpNoDerivedFile;
        }
        derived.path = PathOf(names.temporary);
        CCorvaneDoc::GetPictureSize(names.temporary.c_str(), &derivedWidth, &derivedHeight);
        op.Status(kExporting, true, index);
        FillNewJob(op, newJob, names, derivedWidth, derivedHeight);
    }

    // 4. When the metadata changed.
    while (record->fRotation < 0)
        record->fRotation += 360;
    const std::u16string date16 = cvplat::Utf8ToUtf16(op.date);
    // Single-valued: the file's earlier date is replaced, never joined by a second.
    CvDbu_UpdateMetadata(tree, root, kXmpBasic, "MetadataDate", 0, date16.c_str(), CV_UPDATE_REPLACE, nullptr, 0,
                         nullptr, batch->tagText, 0);

    const bool picture = record->nFileKind == kJobPicture;
    bool rotate = false, crop = false;
    RECT cropRect{0, 0, 0, 0};
    char *storedId = nullptr, *newId = nullptr;
    int idResult = 0;
    bool changed = false;
    if (picture) {
        if (record->nWidth <= 0 || record->nHeight <= 0)
            CCorvaneDoc::GetPictureSize(record->pFilePath, &record->nWidth, &record->nHeight);
        // 6. Rotation.
        if (record->fRotation != 0) {
            rotate = true;
            NormalizeRotation(batch, record);
            char text[80];
            std::snprintf(text, sizeof text, "rotated %f degrees clockwise", static_cast<double>(record->fRotation));
            AddXmpHistoryEvent(tree, cvplat::Utf8ToUtf16(text).c_str(), "rotated", op.date.c_str(), changeCounter,
                               batch->tagText);
        }
        // 7. Crop: from the preview's coordinates to the picture's pixels.
        const int width = record->nWidth, height = record->nHeight;
        if (record->nCropTop != record->nCropBottom) {
            cropRect = ScaleCropToPicture(
                batch->previewRect, RECT{record->nCropLeft, record->nCropTop, record->nCropRight, record->nCropBottom},
                width, height);
            crop = cropRect.right > cropRect.left && cropRect.bottom > cropRect.top;
            record->nCropLeft = cropRect.left;
            record->nCropTop = cropRect.top;
            record->nCropRight = cropRect.right;
            record->nCropBottom = cropRect.bottom;
        }
        if (crop) {
            CvDbu_UpdateMetadata(tree, root, kXmpBasic, "ModifyDate", 0, date16.c_str(), CV_UPDATE_REPLACE, nullptr, 0,
                                 nullptr, batch->tagText, 0);
            char text[160];
            std::snprintf(text, sizeof text, "from %dx%d to %dx%d centered at at %dx%d", width, height,
                          static_cast<int>(cropRect.right - cropRect.left),
                          static_cast<int>(cropRect.bottom - cropRect.top),
                          static_cast<int>((cropRect.left + cropRect.right) / 2),
                          static_cast<int>((cropRect.top + cropRect.bottom) / 2));
            AddXmpHistoryEvent(tree, cvplat::Utf8ToUtf16(text).c_str(), "cropped", op.date.c_str(), changeCounter,
                               batch->tagText);
        }
    }

    // 8. Identifiers. A file without extension is refused a rotation or crop: the tools would take the
    // source itself for their working copy.
    idResult = GetDocumentIds(record, &storedId, &newId);
    const char *failure = rotate ? kFailedToRotate : kFailedToCrop;
    const int failed = rotate ? kFileOpRotateFailed : kFileOpCropFailed;
    const auto refuse = [&] {
        op.Tell(Joined(Help(failure), source));
        CvMarkupFree(storedId);
        CvMarkupFree(newId);
        return failed;
    };
    if ((rotate || crop) && CFileName(source).GetExtension().empty())
        return refuse();

    // 9. The working copy: the tools change it, never the source.
    TemporaryFiles temporaries(Utf8(CFileName(source).GetExtension()));
    fs::path work, toolOutput, alternate;
    if (rotate || crop) {
        work = temporaries.Make();
        toolOutput = temporaries.Make();
        alternate = temporaries.Make();
        if (work.empty() || !CopyFileW(source.c_str(), cvplat::Utf8ToUtf16(work.string()).c_str(), FALSE)) {
            char code[32];
            std::snprintf(code, sizeof code, ". Error: %d", static_cast<int>(GetLastError()));
            op.Tell(Help(kCouldNotRead) + u" " + source + cvplat::Utf8ToUtf16(code));
        }
    } else if (op.copyMode) {
        work = PathOf(names.temporary);
    }

    // 10-13. The texts the tools carry: the tree's EXIF only. The tree is built again from its own export,
    // the EXIF's making having pruned it.
    if (record->ppTexts)
        fileop::ReleaseTexts(record->ppTexts);
    if (crop)
        ClipRegions(tree, cropRect, record->nWidth, record->nHeight);
    if (!work.empty() || op.prepareOnly) {
        TextSet texts, exif;
        // The texts carry no change marks: a value replaced above (the metadata date) or removed by the
        // batch goes now, or the rebuilt tree would hold it as a value like the new one.
        if (!op.prepareOnly) {
            PruneMetadataTree(tree, nullptr, 0, 0);
            fileop::ExportWorkTree(batch, texts.data(), "xmL2", 0xFF);
        }
        MakeExifXmlFromTree(batch, exif.data());
        if (!work.empty() && (rotate || crop || op.prepareOnly))
            PrepareWorkingCopyCompartments(cvplat::Utf8ToUtf16(work.string()).c_str(), exif.t[CV_COMPARTMENT_EXIF]);
        CvDbu_ClearSubTree(tree, root, 2, 1, 1, nullptr, nullptr);
        if (!op.prepareOnly) {
            CV_ERROR_STRUCT_T errors{};
            tree->BuildCompartmentTree(root, texts.data(), &errors, 0, changeCounter, 1, batch->languageText,
                                       batch->tagText, batch->docWord1, batch->docWord2, batch->attractorEntry,
                                       static_cast<CV_KWLIST_STRUCT_T *>(const_cast<void *>(batch->docTextA)), nullptr,
                                       nullptr, signature, 0, 0, 0, 0, 0,
                                       op.doc ? op.doc->m_nLocalTimeZone.load() : 24);
            CvDbu_FreeErrorList(&errors);
        }
    }

    // 14. The tools.
    if (rotate) {
        op.Status(kRotating, true, index + 1);
        bool lossless = true;
        if (!fileop::RotateWorkingCopy(work, toolOutput, record->fRotation, record->nWidth, record->nHeight, &lossless))
            return refuse();
        if (!lossless && fileop::ReadPictureType(work) == fileop::PictureType::kJpeg && op.doc && !op.cardPane) {
            const std::u16string notice = Help(kNoLossless1) + u" " + source + u" " + Help(kNoLossless2);
            op.doc->PostStatusText(notice.c_str());
        }
        changed = true;
    }
    if (crop) {
        const bool tiff = fileop::ReadPictureType(work) == fileop::PictureType::kTiff;
        if (tiff)
            op.Status(kCroppingTiff, true, index + 1);
        else
            op.Status(kCropping, false, 0);
        if (!fileop::CropWorkingCopy(work, toolOutput, alternate, cropRect))
            return refuse();
        changed = true;
    }

    // 15. What the tools left in the file goes back into the tree.
    if (changed) {
        if (const int read = ReadBackExif(op, work, changeCounter, signature); read != 0) {
            CvMarkupFree(storedId);
            CvMarkupFree(newId);
            return read;
        }
    }
    // A copy made while the picture waits for a turn or a crop: the changed picture still takes the source's
    // place, and no job writes the source now that the copy takes the batch's texts, so it gets the source's
    // own texts here, its EXIF as the tools left it.
    TextSet sourceTexts;
    if (changed && op.copyMode && !op.prepareOnly) {
        PruneMetadataTree(tree, nullptr, 0, 0);
        fileop::ExportWorkTree(batch, sourceTexts.data(), "xmL5", 0xFF);
    }

    // 16. The derived file's own EXIF.
    if (op.copyMode) {
        const int read = RefreshTreeFromNewFile(batch, names.final.c_str(), names.temporary.c_str(), changeCounter,
                                                signature, op.prepareOnly, nullptr);
        if (read != 0) {
            CvMarkupFree(storedId);
            CvMarkupFree(newId);
            return read;
        }
    }

    // 17-20. The tree's changes of this file are replayed onto its own texts. A later picture that no tool
    // and no copy changed already holds its own texts with the batch's changes in the tree: its replay gives
    // the texts that pruning gives, at the price of three exports and a rebuild, so it is pruned like the
    // first. Music keeps the replay, whose rebuild reads its tags with the file's signature.
    const bool replay = index > 0 && (changed || op.copyMode || op.prepareOnly || !picture);
    TextSet fresh;
    if (replay)
        fileop::ExportWorkTree(batch, fresh.data(), "xmL3", 0xFF);
    XmpOperation done;
    done.derived = op.copyMode != 0;
    done.cropped = crop;
    done.cropWidth = static_cast<int>(cropRect.right - cropRect.left);
    done.cropHeight = static_cast<int>(cropRect.bottom - cropRect.top);
    done.sourceWidth = record->nWidth;
    done.sourceHeight = record->nHeight;
    done.copyWidth = derivedWidth;
    done.copyHeight = derivedHeight;
    done.date = op.date.c_str();
    WriteXmpDocumentFields(tree, record, idResult, storedId, newId, done, changeCounter, batch->tagText);
    if (!tree->m_pDoc)
        tree->m_pDoc = op.doc;
    if (!replay) {
        if (!op.prepareOnly)
            PruneMetadataTree(tree, nullptr, 0, 0);
    } else {
        TextSet localA, localB;
        MakeMetadataXml(tree, localA.data(), localB.data(), batch->languageText,
                        static_cast<std::uint32_t>(batch->docWord2), secondCounter, batch->docWord1, batch->docWord2,
                        batch->attractorEntry, batch->tagText, batch->langBuffer, batch->docWord, batch->spare);
        CV_ERROR_STRUCT_T errors{};
        RebuildMetadataTree(op.doc, tree, record->pFilePath, fresh.data(), batch->languageText, batch->tagText,
                            batch->attractorEntry, batch->docWord1, batch->docWord2, changeCounter, localA.data(),
                            localB.data(), nullptr, nullptr, signature, 1, 0, 0, &errors);
        CvDbu_FreeErrorList(&errors);
    }

    // 21-22. The texts the writer embeds.
    METADATA_PARAM *target = op.copyMode ? newJob : record;
    if (!target->ppTexts)
        target->ppTexts = static_cast<char **>(CvMarkup_Calloc(kJobTextCount, sizeof(char *), "nxMl"));
    fileop::ReleaseTexts(target->ppTexts);
    if (!(op.copyMode && op.prepareOnly)) {
        fileop::ExportWorkTree(batch, target->ppTexts, "xml4", 0xFF);
        WriteDiagnosticCopy(index, target->ppTexts);
    }

    // The changed working copy takes the source's place, the source's first version staying in its backup.
    // The copy the tools had carries only the EXIF: a record the writer is to write gets its texts first, so
    // that a program killed at any moment leaves the old file or the finished one, never the picture without
    // its tags. The identifiers are freed by now.
    if (changed) {
        const auto fail = [&] {
            op.Tell(Joined(Help(failure), source));
            return failed;
        };
        if (!op.prepareOnly && !fileop::EmbedJobTexts(work, op.copyMode ? sourceTexts.data() : record->ppTexts))
            return fail();
        if (!op.cardPane) {
            const std::u16string backup = source + u".bak";
            const bool made = CopyFileW(source.c_str(), backup.c_str(), TRUE);
            op.Status(made ? kBackingUp : kBackupExists, true, index + 1);
        }
        if (!MoveFileExW(cvplat::Utf8ToUtf16(work.string()).c_str(), source.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
            return fail();
    }

    // 23.
    if (!op.cardPane && op.doc)
        op.doc->PostStatusText(u"");
    if (!op.copyMode && op.doc)
        if (HWND library = op.doc->m_hFolderWindow.load())
            ::PostMessageW(library, CFolderView::WM_SCAN_PASS_DONE, 4, record->nImageRow);
    derived.keep = true;
    if (op.prepareOnly)
        return kFileOpQueueNothing;
    return op.copyMode ? kFileOpQueueNewJob : kFileOpQueueRecord;
}
