// The catalogue document: every image of the catalogue with its path, its backup state and the metadata
// packets of its tags, under the namespace declarations of every loaded vocabulary. Also the slot tree of
// one image that the packet writer walks, and the backup times the main program records.
#include "cvstore/catalogue_xml.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/file_replace.h"
#include "cvplatform/utf.h"
#include "cvstore/metadata_packet.h"
#include "graph/graph_internal.h"
#include "tables/image_state.h"
#include "tables/store_state.h"
#include "vocab/vocabulary_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace cvstore;

namespace {

// Node flags 2 bit of a namespace that a newer one replaced: its prefix is not declared any more.
constexpr std::uint64_t kObsoleteNamespace = 0x100;

// Slot-tree arrays of this many entries stay on the stack.
constexpr std::uint32_t kStackSlots = 160;

// The per-slot arrays of a slot tree, on the stack for small images.
struct SlotTreeArrays {
    explicit SlotTreeArrays(std::uint32_t n) : size(n) {
        if (n > kStackSlots) {
            heap_bytes.resize(n);
            heap_words.resize(static_cast<std::size_t>(n) * 4);
        }
    }
    void Attach(CV_DBTREE_STRUCT_T &tree) {
        std::uint8_t *bytes = size > kStackSlots ? heap_bytes.data() : stack_bytes;
        std::uint32_t *words = size > kStackSlots ? heap_words.data() : stack_words;
        tree.spare = bytes;
        tree.child_counts = words;
        tree.first_child = words + size;
        tree.next_sibling = words + 2 * size;
        tree.last_child = words + 3 * size;
    }
    std::uint32_t size;
    std::uint8_t stack_bytes[kStackSlots] = {};
    std::uint32_t stack_words[kStackSlots * 4] = {};
    std::vector<std::uint8_t> heap_bytes;
    std::vector<std::uint32_t> heap_words;
};

// The declarations of the loaded vocabularies: each namespace root's name bound to its URI, once per name
// (a second root of the same name would make the start tag carry the attribute twice). The two names that
// XML reserves for itself cannot be bound.
void WriteNamespaceDeclarations(CV_XML_STRUCT_T &doc) {
    StoreGuard lock(StoreMutex());
    std::set<std::string, std::less<>> declared;
    for (std::uint32_t k = 1; k < g_kw.count; ++k) {
        const perTreenode *r = Record(k);
        if (!r || r->root != k || !IsLive(k) || (r->node_flags2 & kObsoleteNamespace))
            continue;
        const std::string_view name = NameOf(k);
        if (name.empty() || name == "cv" || name == "cvncs" || name == "xml" || name == "xmlns" || declared.count(name))
            continue;
        const char *uri = UriOfRoot(k);
        if (!uri)
            continue;
        declared.emplace(name);
        char *escaped = nullptr;
        CvMarkup_EscapeXMLStringA(&escaped, uri, 0, static_cast<std::uint32_t>(std::strlen(uri)), "svxu");
        CvMarkup_xml_sprintf(&doc, "xmlns:%.*s=\"%s\"\n", static_cast<int>(name.size()), name.data(),
                             escaped ? escaped : "");
        CvMarkup_Free(reinterpret_cast<void **>(&escaped));
    }
}

enum class ImageWritten { kWritten, kGone, kFailed };

// One cv:image element; kGone when the number names no image any more, kFailed when its path cannot be
// escaped (the allocator refused the room), which fails the whole save.
ImageWritten WriteImage(CV_XML_STRUCT_T &doc, std::uint32_t image, int32_t reserved, uint32_t options,
                        intptr_t kept_pointer, const char *language, uint32_t kept_word, int32_t handler_word) {
    StoreGuard lock(StoreMutex());
    if (!IsLiveImage(image))
        return ImageWritten::kGone;
    char *path = CvDbE_MakeImagePathXml(image);
    if (!path)
        return ImageWritten::kFailed;
    const std::uint64_t backup = Image(image).backup_time;
    if (backup > CV_BACKUP_UNKNOWN_TIME) {
        char date[64] = {};
        CvMarkup_MakeDateA(backup, CV_DATE_ISO_ZONE, date, sizeof date, g_zone_hours, g_zone_minutes);
        CvMarkup_xml_sprintf(&doc, "<cv:image cv:filename=\"%s\" cv:backup_time=\"%s\">\n", path, date);
    } else if (backup == CV_BACKUP_UNKNOWN_TIME) {
        CvMarkup_xml_sprintf(&doc, "<cv:image cv:filename=\"%s\" cv:backed_up=\"backed_up\">\n", path);
    } else {
        CvMarkup_xml_sprintf(&doc, "<cv:image cv:filename=\"%s\">\n", path);
    }
    CvMarkup_Free(reinterpret_cast<void **>(&path));

    char *texts[CV_PACKET_SLOTS] = {};
    CvDb_CreateXMLFromDB(static_cast<int32_t>(image), texts, 0, reserved, options, kept_pointer, language, kept_word,
                         handler_word);
    // Each packet is the writer's to release once it is in the document.
    for (char *&text : texts) {
        if (!text)
            continue;
        CvMarkup_xml_sprintf(&doc, "%s", text);
        CvMarkup_xml_free(text);
        text = nullptr;
    }
    CvMarkup_xml_sprintf(&doc, "</cv:image>\n");
    return ImageWritten::kWritten;
}

} // namespace

char *CvDbE_MakeImagePathXml(uint32_t image) {
    StoreGuard lock(StoreMutex());
    if (!IsLiveImage(image))
        return nullptr;
    const ImageRecord &r = Image(image);
    std::string path = IsFolder(r.folder) && g_folders.keys[r.folder] ? g_folders.keys[r.folder] : "";
    path += '/';
    path += r.file_name;
    char *escaped = nullptr;
    CvMarkup_EscapeXMLStringA(&escaped, path.c_str(), 0, static_cast<std::uint32_t>(path.size()), "es34");
    return escaped;
}

void CvDb_MakeDbTree(int32_t image, CV_DBTREE_STRUCT_T *tree, uint32_t slot_count) {
    if (!tree || image <= 0)
        return;
    StoreGuard lock(StoreMutex());
    const auto number = static_cast<std::uint32_t>(image);
    if (number >= g_side.image_count)
        return;
    const ImageRecord &r = Image(number);
    tree->slot_keywords = r.slot_keywords();
    tree->slot_values = r.slot_values();
    tree->slot_parents = reinterpret_cast<std::uint32_t *>(r.slot_parents());
    // Only slots that both the image and the caller's arrays hold are linked.
    const std::uint32_t n =
        std::min<std::uint32_t>(slot_count, r.slot_count > 0 ? static_cast<std::uint32_t>(r.slot_count) : 0);
    if (n == 0 || !tree->spare || !tree->child_counts || !tree->first_child || !tree->next_sibling || !tree->last_child)
        return;
    std::memset(tree->spare, 0, n);
    std::memset(tree->child_counts, 0, n * sizeof(std::uint32_t));
    std::memset(tree->first_child, 0, n * sizeof(std::uint32_t));
    std::memset(tree->next_sibling, 0, n * sizeof(std::uint32_t));
    std::memset(tree->last_child, 0, n * sizeof(std::uint32_t));
    for (std::uint32_t j = 1; j < n; ++j) {
        // Negative parent codes and parents outside the image name no slot to hang the child from.
        const std::int32_t parent = r.slot_parents()[j];
        if (parent < 0 || static_cast<std::uint32_t>(parent) >= n || static_cast<std::uint32_t>(parent) == j)
            continue;
        const auto p = static_cast<std::uint32_t>(parent);
        ++tree->child_counts[p];
        tree->next_sibling[j] = 0;
        if (tree->last_child[p] == 0)
            tree->first_child[p] = j;
        else
            tree->next_sibling[tree->last_child[p]] = j;
        tree->last_child[p] = j;
    }
}

void CvDb_CreateXMLFromDB(int32_t image, char **texts, intptr_t pointer, int32_t reserved, uint32_t options,
                          intptr_t kept_pointer, const char *language, uint32_t kept_word, int32_t handler_word) {
    if (!texts || image <= 0)
        return;
    StoreGuard lock(StoreMutex());
    if (static_cast<std::uint32_t>(image) >= g_side.image_count)
        return;
    const std::int32_t count = Image(static_cast<std::uint32_t>(image)).slot_count;
    const std::uint32_t n = (count > 0 ? static_cast<std::uint32_t>(count) : 0) + 3;
    CV_DBTREE_STRUCT_T tree{};
    SlotTreeArrays arrays(n);
    arrays.Attach(tree);
    CvDb_MakeDbTree(image, &tree, n);
    CvDb_CreateXMLFromMetadata(&tree, nullptr, nullptr, texts, 0, 1, static_cast<uint32_t>(reserved), options, 0,
                               nullptr, "cvx8", reinterpret_cast<const void *>(pointer), 255, 1, kept_pointer, language,
                               kept_word, handler_word);
}

void CvDbE_AckBackup(uint32_t image, uint32_t low, uint32_t high) {
    StoreGuard lock(StoreMutex());
    if (image != 0 && image < g_side.image_count)
        Image(image).backup_time = (static_cast<std::uint64_t>(high) << 32) | low;
}

uint64_t CvDbE_GetBackupDate(uint32_t image) {
    StoreGuard lock(StoreMutex());
    return image != 0 && image < g_side.image_count ? Image(image).backup_time : 0;
}

void CvDb_SaveXML(const char16_t *path, intptr_t /*unused*/, int32_t reserved, uint32_t options, intptr_t kept_pointer,
                  const char *language, uint32_t kept_word, int32_t handler_word) {
    if (!path || !*path)
        return;
    cvplat::ReplacingFileWriter writer(cvplat::Utf16ToUtf8(path));
    std::error_code ec;
    if (!writer.Open(ec))
        return;
    const int descriptor = ::dup(writer.Descriptor());
    FILE *file = descriptor >= 0 ? ::fdopen(descriptor, "wb") : nullptr;
    if (!file) {
        if (descriptor >= 0)
            ::close(descriptor);
        writer.Abandon();
        return;
    }
    CV_XML_STRUCT_T doc{};
    doc.file = file;
    doc.layout = 2;
    doc.tag = "svxm";

    CvMarkup_xml_sprintf(&doc, "<cv:database xmlns:cv=\"%s\" xmlns:cvncs=\"%s\"\n", CvVocabularyUri(), CvNcsUri());
    WriteNamespaceDeclarations(doc);
    CvMarkup_xml_sprintf(&doc, ">\n");

    std::uint32_t image_count = 0;
    {
        StoreGuard lock(StoreMutex());
        image_count = g_side.image_count;
    }
    bool complete = true;
    for (std::uint32_t image = 1; image < image_count && complete; ++image)
        complete = WriteImage(doc, image, reserved, options, kept_pointer, language, kept_word, handler_word) !=
                   ImageWritten::kFailed;
    CvMarkup_xml_sprintf(&doc, "</cv:database>\n");

    // An image that could not be written leaves the previous document in place rather than one without it.
    const bool written = complete && std::fflush(file) == 0 && !std::ferror(file);
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || !writer.Commit(ec))
        writer.Abandon();
}
