// XMP identifiers, history events and derived fields. Every value goes into the work tree through the
// store's metadata update with its schema's namespace URI, so file texts never become XML by hand.
#include "metadata/xmp_history.h"

#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/list_items.h"
#include "cvstore/namespaces.h"
#include "cvstore/parameter_keywords.h"
#include "cvstore/vaults.h"
#include "document/metadata_param.h"
#include "metadata/file_compartments.h"
#include "metadata/metadata_tree_ctrl.h"
#include "shell/corvane_app.h"

#include <QUuid>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Writes into a work tree what happened to a picture: its document identifier, dimensions,
// creating software and history. GetDocumentIds reads the stored identifier from the catalogue,
// makes a new one where needed, and hands both to its caller as heap texts with a result r.
// WriteXmpDocumentFields takes r and both texts, decides from them which fields to write, and
// frees the texts, so it must come last. For a derived copy it also calls AddXmpHistoryEvent.
// Regression mode swaps identifiers, versions and dates for constants.
constexpr const char *kXmp = "http://ns.adobe.com/xap/1.0/";
constexpr const char *kXmpMM = "http://ns.adobe.com/xap/1.0/mm/";
constexpr const char *kStEvt = "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#";
constexpr const char *kStRef = "http://ns.adobe.com/xap/1.0/sType/ResourceRef#";
constexpr const char *kExif = "http://ns.adobe.com/exif/1.0/";
constexpr const char *kTiff = "http://ns.adobe.com/tiff/1.0/";
// The dimensions go to these two schemas as well as to the Adobe ones, under the same field names,
// so the two sets have to be written together to agree.
constexpr const char *kOwnExif = CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv";
constexpr const char *kOwnTiff = CV_VOCABULARY_BASE "/c/v/in/cvinc/tiff_01_001.cvtv";
// A stored identifier counts only when it is longer than this.
constexpr std::size_t kShortestIdentifier = 20;
// The store's icon of a list entry, in the green block: an event is an added entry.
constexpr int kListItemImage = kStateGreen * kTreeIconsPerState + 98;

// Allocates one element more than the text and copies only the text, so the terminator comes from
// the zeroed allocation. The result belongs to the caller, who frees it with CvMarkup_Free.
char *TaggedCopy(const std::string &text, const char *tag) {
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(text.size() + 1), 1, tag));
    std::memcpy(copy, text.data(), text.size());
    return copy;
}

// Every field written here holds one value: a value the file had is replaced, never joined by a second,
// which would make the packet invalid.
HTREEITEM Put(CMetadataTreeCtrl *tree, HTREEITEM under, const char *uri, const char *field, const std::string &value,
              const char *tagText) {
    const std::u16string wide = cvplat::Utf8ToUtf16(value);
    return CvDbu_UpdateMetadata(tree, under, uri, field, 0, wide.c_str(), CV_UPDATE_REPLACE, nullptr, 0, nullptr,
                                tagText, 0);
}

// The item of a structure field (no value of its own) below under, made when missing.
HTREEITEM PutStructure(CMetadataTreeCtrl *tree, HTREEITEM under, const char *uri, const char *field,
                       const char *tagText) {
    return CvDbu_UpdateMetadata(tree, under, uri, field, 0, nullptr, CV_UPDATE_ADD, nullptr, 0, nullptr, tagText, 0);
}

} // namespace

// A UUID without braces has 36 characters and the regression constant 39, so both are longer than
// kShortestIdentifier and GetDocumentIds accepts them when it reads them back.
std::string NewIdentifier() {
    if (RegressionMode())
        return kRegressionIdentifier;
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

std::string VersionText() {
    if (RegressionMode())
        return kRegressionVersion;
    std::u16string version;
    FormatVersion(version);
    return cvplat::Utf16ToUtf8(version);
}

int GetDocumentIds(const METADATA_PARAM *record, char **storedId, char **newId) {
    if (storedId)
        *storedId = nullptr;
    if (newId)
        *newId = nullptr;
    const std::uint32_t root = CvDbs_GetRoot(kXmpMM);
    const std::uint32_t keyword = root ? CvDbE_LookUpKeyword("DocumentID", root, 0, 0, 1) : 0;
    const std::string path = record && record->pFilePath ? cvplat::Utf16ToUtf8(record->pFilePath) : std::string();
    std::uint32_t image = 0;
    std::int32_t parameterCount = 0;
    // Without a keyword or a path r is 0: the value look-up below is skipped, but a new identifier
    // is still made when newId is given.
    int r = keyword && !path.empty() ? CvDbE_HasCVMD(path.c_str(), '/', keyword, &image, &parameterCount) : 0;
    if (r > 0) {
        std::uint64_t value = 0;
        // The value is a pointer held in an integer, and its lowest bit marks a vaulted one. Such
        // a value can't be read as text until CvDbe_MakeParamResident has replaced it, which is
        // why the bit is tested again before the cast.
        const bool held = CvDbE_GetParamFromDatabase(keyword, image, nullptr, &value, 0, -1, -1) > 0 && value != 0;
        // A vaulted value comes back as a resident copy that is ours to free.
        const bool vaulted = held && (value & 1) != 0;
        const bool resident = !vaulted || CvDbe_MakeParamResident(&value, "dcid") > 0;
        const char *text = held && resident && !(value & 1) ? reinterpret_cast<const char *>(value) : nullptr;
        // A text of exactly 20 characters is refused, one of 36 is copied. r also becomes -1 when
        // the caller gave no storedId slot to copy into.
        if (text && std::strlen(text) > kShortestIdentifier && storedId)
            *storedId = TaggedCopy(text, "dcid");
        else
            r = -1;
        // This has to follow the copying above, because text points into the block freed here.
        if (vaulted && resident) {
            void *copy = reinterpret_cast<void *>(value);
            CvMarkup_Free(&copy);
        }
    }
    if (r >= 0 && !newId)
        return r;
    // Whenever r is negative *storedId is still null, so using it as the fallback slot overwrites
    // no identifier. With a newId slot the stored one stays beside the new one.
    char **slot = newId ? newId : storedId;
    if (slot)
        *slot = TaggedCopy(NewIdentifier(), "dcid");
    return r;
}

HTREEITEM AddXmpHistoryEvent(CMetadataTreeCtrl *tree, LPCWSTR parameters, const char *action, const char *date,
                             std::int32_t *changeCounter, const char *tagText) {
    const HTREEITEM root = tree ? tree->GetRootItem() : nullptr;
    const HTREEITEM history = root ? PutStructure(tree, root, kXmpMM, "History", tagText) : nullptr;
    if (!history)
        return nullptr;
    // The event is inserted directly rather than through Put, which would replace an earlier
    // value. Inserting last keeps the events in the order in which they were added.
    const HTREEITEM event =
        tree->InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, u"List Item", kListItemImage,
                         kListItemImage, 0, 0, CV_LIST_ITEM_MARKER, history, TVI_LAST);
    if (!event)
        return nullptr;
    const std::string agent = "Corvane Pixtrade " + VersionText();
    Put(tree, event, kStEvt, "parameters", cvplat::Utf16ToUtf8(parameters ? parameters : u""), tagText);
    Put(tree, event, kStEvt, "instanceID", NewIdentifier(), tagText);
    Put(tree, event, kStEvt, "softwareAgent", agent, tagText);
    Put(tree, event, kStEvt, "action", action ? action : "", tagText);
    Put(tree, event, kStEvt, "when", RegressionMode() ? kRegressionDate : (date ? date : ""), tagText);
    // Counts one change for the whole event, not one for each field, and nothing when the event
    // could not be inserted.
    if (changeCounter)
        ++*changeCounter;
    return event;
}

void WriteXmpDocumentFields(CMetadataTreeCtrl *tree, METADATA_PARAM *record, int r, char *&storedId, char *&newId,
                            const XmpOperation &operation, std::int32_t *changeCounter, const char *tagText) {
    const HTREEITEM root = tree ? tree->GetRootItem() : nullptr;
    if (root) {
        // With r below 0 the picture gets the new identifier from whichever slot GetDocumentIds
        // filled. Otherwise only a derived copy gets one, so a plain crop with r = 1 leaves the
        // DocumentID as it is.
        const char *id = r < 0 ? (newId ? newId : storedId) : (operation.derived ? newId : nullptr);
        if (id)
            Put(tree, root, kXmpMM, "DocumentID", id, tagText);
    }
    // This must precede the dimensions below, which are read back from the record: after a crop to
    // 800 by 600 they are written as 800 and 600. A derived copy uses its own measured size
    // instead.
    if (record && operation.cropped) {
        record->nWidth = operation.cropWidth;
        record->nHeight = operation.cropHeight;
    }
    if (root && (operation.cropped || operation.derived)) {
        const int width = operation.derived ? operation.copyWidth : (record ? record->nWidth : 0);
        const int height = operation.derived ? operation.copyHeight : (record ? record->nHeight : 0);
        const std::string w = std::to_string(width), h = std::to_string(height);
        for (const auto &[exif, tiff] : {std::pair{kExif, kTiff}, std::pair{kOwnExif, kOwnTiff}}) {
            Put(tree, root, exif, "PixelXDimension", w, tagText);
            Put(tree, root, exif, "PixelYDimension", h, tagText);
            Put(tree, root, tiff, "ImageWidth", w, tagText);
            Put(tree, root, tiff, "ImageLength", h, tagText);
        }
        Put(tree, root, kTiff, "Software", VersionText(), tagText);
    }
    if (root && operation.derived) {
        const char *date = RegressionMode() ? kRegressionDate : operation.date;
        if (date)
            Put(tree, root, kXmp, "ModifyDate", date, tagText);
        // storedId is null when no usable identifier was found and the new one went to newId. The
        // copy then gets no DerivedFrom, as there is nothing to refer to.
        if (storedId)
            if (const HTREEITEM from = PutStructure(tree, root, kXmpMM, "DerivedFrom", tagText))
                Put(tree, from, kStRef, "documentID", storedId, tagText);
        // Four numbers of up to 11 characters and 11 characters of fixed text make at most 55, so
        // 96 is enough.
        char text[96];
        std::snprintf(text, sizeof text, "from %dx%d to %dx%d", operation.sourceWidth, operation.sourceHeight,
                      operation.copyWidth, operation.copyHeight);
        // A null date leaves ModifyDate out above, whereas the event still gets its "when" field,
        // with an empty text.
        AddXmpHistoryEvent(tree, cvplat::Utf8ToUtf16(text).c_str(), "resized", operation.date, changeCounter, tagText);
    }
    // Both texts are freed even when the tree has no root and nothing was written. The id chosen
    // above points into one of them, so it can't be used after this.
    CvMarkupFree(storedId);
    CvMarkupFree(newId);
}
