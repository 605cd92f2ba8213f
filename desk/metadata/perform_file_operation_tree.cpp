// The per-file operation's traffic between files and the work tree: what a working copy carries into the
// tools, the EXIF compartment derived from the tree, and the tree refreshed from a file the tools or a
// copy made.
#include "metadata/perform_file_operation.h"
#include "metadata/perform_file_operation_internal.h"

#include "cvmarkup/compartments.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/utf.h"
#include "cvstore/metadata_packet.h"
#include "cvstore/node_record.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/xml_reader.h"
#include "cvtagio/cvtagio.h"
#include "document/corvanedoc.h"
#include "document/job_texts.h"
#include "metadata/metadata_tree_ctrl.h"
#include "metadata/metadata_tree_rebuild.h"
#include "metadata/prepare_metadata_thread.h"
#include "tagtrees/tree_items.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <utility>

namespace {

// CvTagIo's error for a file kind that holds no EXIF.
constexpr std::uint32_t kExifNotPresent = 35;
constexpr const char *kEmptyExif =
    "<cv:exif xmlns:exif='" CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv'></cv:exif>";

// Parses the EXIF text into the work tree below its root, as the tree's own builds parse compartment 2.
std::uint32_t ParseExifIntoTree(METADATA_LOOP_PARAM *batch, char *exif, int *changeCounter, const char *fileName,
                                CV_ERROR_STRUCT_T *errors) {
    CMetadataTreeCtrl *tree = batch->tree;
    std::array<char *, 8> texts{};
    texts[CV_COMPARTMENT_EXIF] = exif;
    const CCorvaneDoc *doc = batch->doc;
    return tree->BuildCompartmentTree(tree->GetRootItem(), texts.data(), errors, 0, changeCounter, 1,
                                      batch->languageText, batch->tagText, batch->docWord1, batch->docWord2,
                                      batch->attractorEntry,
                                      static_cast<CV_KWLIST_STRUCT_T *>(const_cast<void *>(batch->docTextA)), nullptr,
                                      nullptr, fileName, 0, 0, 1, 0, 0, doc ? doc->m_nLocalTimeZone.load() : 24);
}

// The items below each parameter item of the tree that stand for its values (a value, or a list's entry).
using ValueItems = std::map<HTREEITEM, std::set<HTREEITEM>>;

void CollectValueItems(CTreeCtrl &tree, HTREEITEM item, ValueItems &out) {
    for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child)) {
        const perTreenode *node = TreeNodeOf(tree.GetItemData(child));
        if (node && node->param_type != 0) {
            std::set<HTREEITEM> &values = out[child];
            for (HTREEITEM value = tree.GetChildItem(child); value; value = tree.GetNextSiblingItem(value))
                if (!TreeNodeOf(tree.GetItemData(value)))
                    values.insert(value);
        }
        CollectValueItems(tree, child, out);
    }
}

// A parameter that the parse gave values of its own loses the values it held before: the parse appends,
// and a field holding the old file's value beside the new one (a turned TIFF's width and strips) would
// leave the writer a file nothing can read.
void DropReplacedValues(CMetadataTreeCtrl &tree, const ValueItems &before) {
    ValueItems after;
    CollectValueItems(tree, tree.GetRootItem(), after);
    for (const auto &[parameter, values] : after) {
        const auto was = before.find(parameter);
        if (was == before.end() || was->second.empty())
            continue;
        const bool fresh =
            std::any_of(values.begin(), values.end(), [&](HTREEITEM value) { return !was->second.count(value); });
        if (!fresh)
            continue;
        for (HTREEITEM old : was->second)
            if (values.count(old))
                CvDbu_ClearSubTree(&tree, old, 2, 0, 1, nullptr, nullptr);
    }
}

} // namespace

namespace fileop {

void ExportWorkTree(METADATA_LOOP_PARAM *batch, char **texts, const char *tag, unsigned mask) {
    CMetadataTreeCtrl *tree = batch->tree;
    const HTREEITEM root = tree ? tree->GetRootItem() : nullptr;
    if (!root)
        return;
    CvDb_CreateXMLFromMetadata(nullptr, root, tree, texts, 0, 0, 0, static_cast<std::uint32_t>(batch->docWord2),
                               static_cast<std::uint32_t>(batch->attractorEntry), batch->languageText, tag, nullptr,
                               mask, 0, batch->docWord1, batch->langBuffer ? batch->langBuffer : "en",
                               static_cast<std::uint32_t>(batch->docWord2), batch->spare);
}

void ReleaseTexts(char **texts) {
    for (int i = 0; texts && i < 8; ++i)
        if (texts[i])
            CvMarkup_xml_free(std::exchange(texts[i], nullptr));
}

bool EmbedJobTexts(const std::filesystem::path &file, char *const *texts) {
    if (!texts)
        return false;
    CvTagIoHandle *h = CvTagIoOpenByFilenameW(cvplat::Utf8ToUtf16(file.string()).c_str(), u"a", u"rb+", 1);
    if (!h)
        return false;
    // A turned TIFF's EXIF is its new picture directory, as the tools wrote it: it stays as they left it.
    const bool tiff = fileop::ReadPictureType(file) == fileop::PictureType::kTiff;
    CvTagIoProbeMakernoteEndianism(h, 2);
    // The writer's order, so that the file holds what the writer would leave in it. A text the file refuses
    // stays out, as the writer leaves it out; the writer, writing the same texts next, tells the user.
    InsertJobTexts(h, texts, tiff ? CV_COMPARTMENT_EXIF : -1, [](const CompartmentStep &) {});
    return CvTagIoClose(h, nullptr, 1, nullptr) == 0;
}

} // namespace fileop

int PrepareWorkingCopyCompartments(LPCWSTR path, const char *exifText) {
    CvTagIoHandle *file = CvTagIoOpenByFilenameW(path, u"a", u"rb+", 1);
    if (!file)
        return -1;
    CvTagIoRemoveCvXml(file);
    CvTagIoRemoveXmp(file);
    CvTagIoRemoveIptc(file);
    // A TIFF's EXIF is the picture's own directory (its size, strips, samples): it stays as the file has
    // it, or the tools would get a picture they cannot read.
    const bool tiff = fileop::ReadPictureType(cvplat::Utf16ToUtf8(path)) == fileop::PictureType::kTiff;
    if (!tiff && !CvTagIoInsertExifXml(file, exifText ? exifText : kEmptyExif) &&
        CvTagIoGetLastError(file) != kExifNotPresent) {
        CvTagIoClose(file, nullptr, 0, nullptr);
        return -1;
    }
    return CvTagIoClose(file, nullptr, 1, nullptr) == 0 ? 0 : -1;
}

void MakeExifXmlFromTree(METADATA_LOOP_PARAM *batch, char **texts) {
    fileop::ReleaseTexts(texts);
    if (!batch->tree || !batch->tree->GetRootItem())
        return;
    PruneMetadataTree(batch->tree, nullptr, 2, 0);
    std::array<char *, 8> all{};
    fileop::ExportWorkTree(batch, all.data(), "xmL1", 1u << CV_COMPARTMENT_EXIF);
    texts[CV_COMPARTMENT_EXIF] = std::exchange(all[CV_COMPARTMENT_EXIF], nullptr);
    fileop::ReleaseTexts(all.data());
}

int RefreshTreeFromNewFile(METADATA_LOOP_PARAM *batch, LPCWSTR finalPath, LPCWSTR newFile, int *changeCounter,
                           char *signature, int prepareOnly, char *const *texts) {
    (void)finalPath;
    CvTagIoHandle *file = CvTagIoOpenByFilenameW(newFile, u"a", u"rb", 1);
    if (!file)
        return kFileOpCannotOpen;
    char *exif = CvTagIoExtractExifXml(file, 0, "xML4", 32);
    CvTagIoClose(file, nullptr, 0, nullptr);
    CMetadataTreeCtrl *tree = batch->tree;
    int result = 0;
    // What the tree took from the old file gives way to what the new file holds.
    PruneMetadataTree(tree, nullptr, 1, 0);
    ValueItems before;
    if (tree->GetRootItem())
        CollectValueItems(*tree, tree->GetRootItem(), before);
    CV_ERROR_STRUCT_T errors{};
    if (exif && ParseExifIntoTree(batch, exif, changeCounter, signature, &errors) == 0 && errors.count > 0)
        result = kFileOpExifUnreadable;
    if (exif && tree->GetRootItem())
        DropReplacedValues(*tree, before);
    if (exif)
        CvMarkup_xml_free(exif);
    if (result == 0 && !prepareOnly && texts && tree->GetRootItem())
        tree->BuildCompartmentTree(tree->GetRootItem(), texts, &errors, 0, changeCounter, 1, batch->languageText,
                                   batch->tagText, batch->docWord1, batch->docWord2, batch->attractorEntry,
                                   static_cast<CV_KWLIST_STRUCT_T *>(const_cast<void *>(batch->docTextA)), nullptr,
                                   nullptr, signature, 0, 0, 0, 0, 0,
                                   batch->doc ? batch->doc->m_nLocalTimeZone.load() : 24);
    CvDbu_FreeErrorList(&errors);
    return result;
}
