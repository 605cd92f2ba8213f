// The metadata tree control: the walk along a node path, the removal below an item by data, and the
// compartment build that hands a file's texts to the store's parser in a fixed order. Runs on whichever
// thread owns the tree; the store takes its own lock in each call.
#include "metadata/metadata_tree_ctrl.h"

#include "cvmarkup/compartments.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/utf.h"
#include "cvstore/agent.h"
#include "cvstore/keyword_names.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/namespaces.h"
#include "cvstore/node_record.h"
#include "cvstore/param_model.h"
#include "cvstore/parsed_params.h"
#include "cvstore/tree_item_removal.h"
#include "tagtrees/tree_items.h"

#include <cstring>
#include <string>

CompartmentParser g_compartmentParser = &CvDbE_ProcessXMLString;

namespace {

constexpr const char *kTiffVocabulary = CV_VOCABULARY_BASE "/c/v/in/cvinc/tiff_01_001.cvtv";
constexpr const char *kStatVocabulary = CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv";

// The compartments in the order they are parsed: own first, so that its values count as present for
// the others, XMP last of the file's own texts.
struct CompartmentStep {
    int code;
    const char16_t *label;
    std::uint32_t bit;
};
constexpr CompartmentStep kSteps[] = {
    {CV_COMPARTMENT_CVMD, u"cvmd", kBuiltOwn},       {CV_COMPARTMENT_IPTC, u"iptc", kBuiltIptc},
    {CV_COMPARTMENT_ID3, u"id3", kBuiltId3},         {CV_COMPARTMENT_MP3, u"mp3", kBuiltMp3},
    {CV_COMPARTMENT_EXIF, u"exit/tiff", kBuiltExif}, {CV_COMPARTMENT_XMP, u"xmp", kBuiltXmp},
};

// The region record of a region reference, null for anything else.
const double *RegionRecordOf(std::uintptr_t reference) {
    if (reference < 0x1000 || (reference & 7) != kRegionItemTag)
        return nullptr;
    return reinterpret_cast<const double *>(reference - kRegionItemTag);
}

} // namespace

CMetadataTreeCtrl::CMetadataTreeCtrl() {
    m_treeKind = 2;
    m_regions = &m_regionList;
}

CMetadataTreeCtrl::~CMetadataTreeCtrl() {
    m_regions = nullptr;
    CvMarkup_FreeKwAllocList(&m_regionList);
}

HTREEITEM CMetadataTreeCtrl::FindItemByPath(const std::uintptr_t *path, int count) {
    HTREEITEM current = GetRootItem();
    if (!current || count < 1 || !path)
        return current;
    for (int i = 0; i < count; ++i) {
        const std::uintptr_t element = path[i];
        if (TreeNodeOf(element)) {
            current = CvDb_RecursiveFindTS(this, current, element);
        } else if (const double *region = RegionRecordOf(element)) {
            // A stale or foreign record may carry any number: only one inside the list names an item.
            const double number = region[3];
            if (!(number >= 0) || number >= m_regionList.count || !m_regionList.values)
                return nullptr;
            current = reinterpret_cast<HTREEITEM>(m_regionList.values[static_cast<std::size_t>(number)]);
        } else {
            return current;
        }
        if (!current)
            return nullptr;
    }
    return current;
}

int CMetadataTreeCtrl::DeleteItemByData(HTREEITEM item, DWORD_PTR data) {
    if (!item)
        return 0;
    if (GetItemData(item) == data) {
        const bool had = GetChildItem(item) != nullptr;
        CvDbu_ClearSubTree(this, item, 2, 1, 1, nullptr, nullptr);
        return had ? 1 : 0;
    }
    int result = 0;
    for (HTREEITEM child = GetChildItem(item); child;) {
        // The search may delete below the child, never the child itself.
        const HTREEITEM next = GetNextSiblingItem(child);
        result = DeleteItemByData(child, data);
        child = next;
    }
    return result;
}

std::uint32_t CMetadataTreeCtrl::BuildCompartmentTree(
    HTREEITEM parentItem, char *const *compartments, CV_ERROR_STRUCT_T *errors, int parseMode,
    std::int32_t *changeCounter, int parseOption, LPCWSTR languageText, const char *tagBuffer, std::intptr_t word1,
    std::intptr_t word2, std::intptr_t attractorEntry, CV_KWLIST_STRUCT_T *list1, CV_KWLIST_STRUCT_T *list2,
    CV_KWLIST_STRUCT_T *list3, const char *fileName, std::intptr_t parseOut, int parseFlags2, int skipWindowsKeywords,
    int, int refreshStatistics, int timeZone) {
    std::int32_t localCounter = 0;
    std::int32_t *counter = changeCounter ? changeCounter : &localCounter;
    CV_KWLIST_STRUCT_T handlers{0, 0, 1, nullptr, nullptr};
    CvDbE_InitParsedParams(&handlers, "mdph");
    CV_TAGS_T tags{};
    std::uint32_t result = 0;
    std::uint32_t ownFlag = 0;

    // The reader blanks bad elements in place; compartment texts are shared, so it reads a copy.
    const auto parse = [&](HTREEITEM under, const char *text, int character, const char16_t *label, int code,
                           std::uint32_t own) -> std::int32_t {
        std::string copy(text);
        std::int32_t required = 0;
        std::int32_t scratch[16] = {};
        return g_compartmentParser(copy.data(), this, under, 0, character, label, 0, -1,
                                   reinterpret_cast<std::intptr_t>(&tags), errors, nullptr, 0, parseMode,
                                   reinterpret_cast<std::intptr_t>(counter), parseOption, 0, languageText, tagBuffer,
                                   list1, 1, 0, nullptr, reinterpret_cast<std::intptr_t>(list2),
                                   reinterpret_cast<std::intptr_t>(list3), reinterpret_cast<std::intptr_t>(fileName),
                                   attractorEntry, word1, word2, reinterpret_cast<std::intptr_t>(&required), parseOut,
                                   parseFlags2, code, own, 0, reinterpret_cast<std::intptr_t>(scratch), "en",
                                   reinterpret_cast<std::intptr_t>(&handlers), nullptr, timeZone);
    };

    for (const CompartmentStep &step : kSteps) {
        const char *text = compartments ? compartments[step.code] : nullptr;
        if (!text)
            continue;
        const std::int32_t before = *counter;
        const std::int32_t parsed = parse(parentItem, text, '0' + step.code, step.label, step.code,
                                          step.code == CV_COMPARTMENT_CVMD ? 0 : ownFlag);
        if (step.code == CV_COMPARTMENT_CVMD && parsed > 0)
            ownFlag = kOwnCompartmentRead;
        if (step.code == CV_COMPARTMENT_XMP ? parsed > 0 : *counter != before)
            result |= step.bit;
    }

    const HTREEITEM root = GetRootItem();
    if (!skipWindowsKeywords && root) {
        UpdateParamItemTexts(root, cvplat::Utf16ToUtf8(languageText ? languageText : u"").c_str());
        // Windows keeps its keywords as a label file in a TIFF tag; they come in as an XMP keyword bag.
        const std::uint32_t tiff = CvDbs_GetRoot(kTiffVocabulary);
        const std::uint32_t keyword = tiff ? CvDbE_LookUpKeyword("Idx4747", tiff, 0, 0, 1) : 0;
        const perTreenode *node = keyword ? CvDbu_GetTS(CvDbu_FindVisibleEquivalent(keyword)) : nullptr;
        const std::int32_t slot = m_treeSlot;
        const HTREEITEM item = node && slot >= 0 && slot < CV_TREE_SLOTS ? node->tree_items[slot] : nullptr;
        if (item && IsItem(item)) {
            std::string labels = cvplat::Utf16ToUtf8(GetItemText(item));
            CV_XML_STRUCT_T packet{};
            packet.tag = "mdwk";
            CvMarkup_MakeMsdisXml(labels.data(), &packet);
            if (packet.text && packet.used > 0)
                parse(root, packet.text, '3', u"stat", CV_COMPARTMENT_STAT, ownFlag);
            if (packet.text)
                CvMarkup_xml_free(packet.text);
        }
    }

    const std::uint32_t statRoot = CvDbs_GetRoot(kStatVocabulary);
    if (refreshStatistics && statRoot && root)
        ClearMatchingSubtrees(this, root, statRoot, TRUE);
    if (const char *text = compartments ? compartments[CV_COMPARTMENT_STAT] : nullptr) {
        const std::int32_t before = *counter;
        parse(parentItem, text, '5', u"stat", CV_COMPARTMENT_STAT, ownFlag);
        if (*counter != before)
            result |= kBuiltStatistics;
    }

    CvDbE_ProcessParsedParams('5', nullptr, &handlers, this, 0, &tags, errors, counter, tagBuffer, list1, "en",
                              parseMode, &result, static_cast<std::uint32_t>(word2));
    CvDbE_FlushParsedParams(&handlers);
    CvMarkup_ReleaseTags(&tags);
    return result;
}
