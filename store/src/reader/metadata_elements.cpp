// The elements of media metadata: the XMP wrappers, RDF containers and list items, the compartment
// elements and the keyword elements of foreign namespaces.
#include "cvmarkup/escape.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/catalogue_xml.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/list_items.h"
#include "cvstore/metadata_parse.h"
#include "reader/attribute_reading.h"
#include "reader/element_handlers.h"
#include "tables/store_state.h"
#include "vocab/message_internal.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

namespace cvstore {

namespace {

// Handler codes of the element table records of media metadata.
enum : std::int32_t {
    kHandlerRdfContainer = 1,
    kHandlerListItem = 2,
    kHandlerCompartment = 4,
    kHandlerDescription = 16,
    kHandlerM2g = 17,
    kHandlerImage = 27,
    kHandlerSubregion = 36,
    kHandlerOwnKeywords = 37,
    kHandlerBackup = 38,
    kHandlerRdfType = 50,
    kHandlerRdfResource = 51,
};

// Option bits that these elements set or test.
constexpr std::uint32_t kOptionListTypeMet = 0x8000;
constexpr std::uint32_t kOptionInListItem = 0x10000;
constexpr std::uint32_t kOptionResourceItem = 0x100000;
constexpr std::uint32_t kOptionOwnInXmp = 0x200000;
constexpr std::uint32_t kOptionGpsTrack = 0x20000000;
// Read options.
constexpr std::uint32_t kReadDefaultLanguage = 0x1;
constexpr std::uint32_t kReadRawRetry = 0x2;

// The state keeps the RDF container an element stands in (its bag type) in this unnamed word.
constexpr std::size_t kWordContainer = 0;

constexpr std::int32_t kCompartmentOwn = 0;
constexpr std::int32_t kCompartmentExif = 2;
constexpr std::int32_t kCompartmentXmp = 3;
constexpr std::uint8_t kBagBag = 2;
constexpr std::uint8_t kBagSeq = 3;
constexpr std::uint8_t kBagAlt = 4;
// The kind of an element that is skipped with its subtree.
constexpr std::uint32_t kKindSkipped = CV_KIND_CHECKING | static_cast<std::uint32_t>(CV_DOC_SKIPPED);

// The caller's tag-list marker -3, which takes list items like a description marker.
constexpr std::uint32_t kMarkerMinus3 = static_cast<std::uint32_t>(-3);

// A list entry of a bag type other than none (0) and single (1).
bool IsListBag(std::uint8_t bag) {
    return bag > 1;
}

// A tag-list read gets its lists through the packet reader's unnamed parameters; the document's
// compartment then starts as the one its kind names.
void AdoptCallerLists(CV_PARSESTATE_T &s) {
    if (s.tags || s.words[CV_PACKET_PARAM_TAGS] == 0)
        return;
    s.tags = reinterpret_cast<CV_TAGS_T *>(s.words[CV_PACKET_PARAM_TAGS]);
    if (!s.parsed_params)
        s.parsed_params = reinterpret_cast<CV_KWLIST_STRUCT_T *>(s.words[CV_PACKET_PARAM_PARSED_PARAMS]);
    if (MetadataKind(s))
        s.compartment = static_cast<std::int32_t>(s.kind & 0xF);
}

const XmlAttribute *FindAttribute(const ElementVisit &v, std::string_view local) {
    for (const XmlAttribute &a : v.attributes)
        if (a.local(*v.text) == local && a.prefix(*v.text) != "xmlns")
            return &a;
    return nullptr;
}

// The de-escaped value of an attribute.
std::string AttributeText(const ElementVisit &v, const XmlAttribute &a) {
    const std::string raw(a.raw_value(*v.text));
    char *out = nullptr;
    CvMarkup_DeEscapeTextA(0, &out, raw.c_str(), 0, "mdat");
    std::string text(out ? out : raw.c_str());
    if (out)
        CvMarkupFree(out);
    return text;
}

// Packed types (parameter type in bits 8 to 15, data type in bits 0 to 7) of an exif `type` word; 0 when
// the word names no type.
std::uint32_t ExifTypes(std::string_view word) {
    struct Entry {
        std::string_view word;
        std::uint32_t types;
    };
    static constexpr Entry kTypes[] = {
        {"srational", 0x90A},
        {"none", 0x10000},
        {"rational", 0x905},
        {"byte", 0x301},
        {"ascii", 0x402},
        {"text", 0x402},
        {"undefined", 0x407},
        {"short", 0x303},
        {"long", 0x304},
        {"sbyte", 0x209},
        {"sshort", 0x208},
        {"slong", 0x209},
        {"float", 0xA0B},
        {"ccyy_mm_dd_hh_mm_ss", 0x116},
        {"unicode", 0x40E},
        {"escaped_xml", 0x40F},
        {"escaped_unicode_xml", 0x410},
        {"double", 0xA0C},
    };
    for (const Entry &e : kTypes)
        if (e.word == word)
            return e.types;
    return 0;
}

// A whole number from 0 to 65535 with nothing after it: decimal, or hexadecimal after "0x" as CvTagIo
// writes the tag numbers of its EXIF XML.
bool ParseExifId(std::string_view text, std::int32_t *id) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint32_t value = 0;
    const char *end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc() || at != end || value > 65535)
        return false;
    *id = static_cast<std::int32_t>(value);
    return true;
}

// The element's whole content as it stands in the text, up to its end tag.
std::string RawContent(const ElementVisit &v) {
    if (v.self_closing)
        return {};
    std::int32_t i = MeasureElementExtent(*v.text, v.start);
    while (i > v.tag_end && !(v.text->at(i) == '<' && v.text->at(i + 1) == '/'))
        --i;
    return i > v.tag_end ? std::string(v.text->view(v.tag_end + 1, i)) : std::string();
}

// Enters keyword k of node record r into the tag list under the current entry; the entry made becomes
// the one the element's children attach to. False when the keyword refuses.
bool EnterKeyword(CV_PARSESTATE_T &s, std::uint32_t k, perTreenode *r) {
    std::int32_t entered = 0;
    const std::uint32_t before = s.tags->count;
    const std::int32_t status = CvDb_ReadKeywordValue(s, k, nullptr, r, (s.options & kOptionInListItem) != 0, &entered);
    if (status == kValueFailed || status == kValueRefused)
        return false;
    if (s.tags->count > before)
        s.tag_index = static_cast<std::int32_t>(s.tags->count) - 1;
    return true;
}

// The same in tree mode: the item made becomes the item of the element's children. Null when refused.
HTREEITEM EnterKeywordInTree(CV_PARSESTATE_T &s, std::uint32_t k, perTreenode *r) {
    std::int32_t entered = 0;
    HTREEITEM made = nullptr;
    const std::int32_t status =
        CvDb_ReadKeywordValue(s, k, nullptr, r, (s.options & kOptionInListItem) != 0, &entered, &made);
    if (status == kValueFailed || status == kValueRefused || !made)
        return nullptr;
    s.enclosing_item = made;
    return made;
}

std::int32_t KeywordElement(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    AdoptCallerLists(s);
    std::string parse_type;
    if ((s.kind & 0xF) == 3)
        if (const XmlAttribute *a = FindAttribute(v, "parseType"))
            parse_type = AttributeText(v, *a);

    std::uint32_t packed_types = 0;
    std::int32_t code = 0;
    if (s.compartment == kCompartmentExif && !v.name().starts_with("exif:MakerNote")) {
        const XmlAttribute *type = FindAttribute(v, "type");
        if (!type || type->value == type->value_end)
            return Fail(v.start, u"bad type attribute");
        packed_types = ExifTypes(AttributeText(v, *type));
        if (packed_types == 0) {
            // A type this store cannot hold: the element and its subtree are passed over quietly.
            s.kind = kKindSkipped;
            return kHandlerSkip;
        }
        const XmlAttribute *id = FindAttribute(v, "id");
        if (!id || !ParseExifId(AttributeText(v, *id), &code))
            return Fail(v.start, u"invalid id attribute value");
    }
    if (!MetadataKind(s))
        return kHandlerContinue;

    const std::string_view qualified = v.name();
    const std::size_t colon = qualified.find(':');
    const std::string_view local = colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
    if (local.empty())
        return Fail(v.start, u"Null element name");

    perTreenode *enclosing = s.param_record;
    if (Checking(s) && v.root == 0) {
        // A namespace first declared in this document has no root before the load pass: its keywords are
        // found or made there.
        s.keyword = 0;
        s.record = nullptr;
        s.param_record = nullptr;
        return kHandlerContinue;
    }
    if (s.reading_mode == CV_READ_REACQUIRE && !(enclosing && (enclosing->node_flags2 & CV_NF2_REACQUIRE))) {
        s.kind = kKindSkipped;
        return kHandlerSkip;
    }

    ElementKeywordArgs args;
    args.position = v.start;
    args.root = v.root;
    args.local_name = local;
    args.enclosing = s.keyword;
    args.code = code;
    args.packed_types = packed_types;
    args.text = v.text;
    args.attributes = &v.attributes;
    perTreenode *r = nullptr;
    std::uint32_t k = 0;
    const std::int32_t read = CvDb_ReadElementKeyword(s, args, &r, &k);
    if (read < 0) {
        if (g_debug_level > 2)
            DebugLog(3, "xml",
                     "Parsing out an offending element \"" + std::string(v.text->view(v.start, v.start + 31)) +
                         "\" at " + std::to_string(v.start) + " in " +
                         cvplat::Utf16ToUtf8(s.document_name ? s.document_name : u""));
        return read;
    }
    if (enclosing && enclosing->param_type != 0 && IsListBag(enclosing->bag_type))
        s.options |= kOptionListTypeMet;

    const bool resource = parse_type == "Resource";
    if (!Checking(s) && r && (s.tags || s.tree) &&
        (resource || !enclosing || enclosing->param_type == 0 || IsListBag(enclosing->bag_type))) {
        if (s.tags) {
            if (!EnterKeyword(s, k, r))
                return Fail(v.start, u"could not insert the keyword validly");
        } else {
            const HTREEITEM made = EnterKeywordInTree(s, k, r);
            if (!made)
                return Fail(v.start, u"could not insert the keyword validly");
            if (resource) {
                s.item = made;
                s.options |= kOptionResourceItem;
            }
        }
    }
    s.keyword = k;
    s.record = r;
    s.words[kWordContainer] = 0;
    return kHandlerContinue;
}

std::int32_t RdfContainer(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    AdoptCallerLists(s);
    const auto bag = static_cast<std::uint8_t>(v.record->sub_code);
    s.words[kWordContainer] = bag;
    if (!s.record) {
        if (Checking(s))
            return kHandlerContinue;
        return Fail(v.start, u"badly placed rdf element");
    }
    if (perTreenode *p = s.param_record) {
        if (p->node_flags & CV_NF_DISCOVERED) {
            if (p->bag_type != 0 && p->bag_type != bag)
                return Fail(v.start, u"inconsistent rdf list type in discovered element");
            if (s.options & kOptionAdoptTypes) {
                p->bag_type = bag;
                if (IsListBag(bag))
                    s.options |= kOptionListTypeMet;
            } else if (!Checking(s)) {
                p->bag_type = bag;
            }
        } else if (p->bag_type != 0 && p->bag_type != bag) {
            return Fail(v.start, u"inconsistent rdf list type");
        }
    }
    if ((bag == kBagSeq && !Checking(s)) || (bag == kBagBag && s.reading_mode != 0))
        s.list_counter = 0;

    if (!Checking(s) && s.tree && !s.tags && s.record->bag_type >= kBagBag && s.record->bag_type <= kBagAlt) {
        if (!s.enclosing_item && !EnterKeywordInTree(s, s.record->keyword, s.record))
            return Fail(v.start, u"could not insert the keyword validly");
        // A plain Seq of unsigned numbers is read in one go.
        if (s.record->bag_type == kBagSeq && s.record->param_type == 3 && !s.tree->GetChildItem(s.enclosing_item) &&
            CvDb_ReadRdfSeqIntoTree(*v.text, v.start + 1, s.tree, s.enclosing_item) >= 0)
            return kHandlerSkip;
    }
    return kHandlerContinue;
}

std::int32_t ListItem(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    AdoptCallerLists(s);
    s.options |= kOptionInListItem;
    const bool in_alt = s.words[kWordContainer] == kBagAlt;
    s.words[kWordContainer] = 0;
    std::string language;
    if (in_alt) {
        if (const XmlAttribute *a = FindAttribute(v, "lang"); a && a->prefix(*v.text) == "xml")
            language = AttributeText(v, *a);
        if (language.empty()) {
            if (s.compartment == kCompartmentXmp && !(s.read_options & kReadDefaultLanguage))
                return Fail(v.start, u"xml:lang attribute required inside rdf:Alt");
            language = "x-default";
        }
    }
    if (Checking(s))
        return kHandlerContinue;

    if (s.tags) {
        const std::uint32_t current =
            s.tag_index >= 0 && static_cast<std::uint32_t>(s.tag_index) < s.tags->count ? s.tags->node[s.tag_index] : 0;
        perTreenode *p = s.param_record;
        if (current == static_cast<std::uint32_t>(CV_DESCRIPTION_MARKER) || current == kMarkerMinus3) {
            if (!p)
                return Fail(v.start, u"inconsistent xml usage");
            const std::uint32_t before = s.tags->count;
            std::int32_t entered = 0;
            CvDb_ReadKeywordValue(s, p->keyword, nullptr, p, true, &entered);
            if (s.tags->count == before && p->param_type != 0 && !IsListBag(p->bag_type) &&
                (s.read_options & kReadRawRetry)) {
                const std::string raw = RawContent(v);
                CvDb_ReadKeywordValue(s, p->keyword, raw.c_str(), p, true, &entered);
            }
            if (s.tags->count == before)
                return Fail(v.start, u"inconsistent xml usage");
            s.tag_index = static_cast<std::int32_t>(s.tags->count) - 1;
        }
        if (in_alt) {
            const std::uint64_t item =
                language == "x-default" ? CV_LANG_ITEM_DEFAULT : LanguageItemOf(s.languages, language);
            if (item == 0)
                return Fail(v.start, u"Could not match the supplied language code");
            CvDb_PutInLangLiToDb(&s, item);
        } else {
            CvDb_PutInLiToDb(&s, 0);
        }
        return kHandlerContinue;
    }
    if (s.tree) {
        // The item goes under the item of the list's keyword and becomes the item its value attaches to.
        const HTREEITEM current = s.item;
        if (s.enclosing_item)
            s.item = s.enclosing_item;
        const HTREEITEM item = CvDb_PutInLi(&s, in_alt ? language.c_str() : nullptr, s.tree, 0);
        s.item = current;
        if (!item)
            return Fail(v.start, in_alt ? u"Could not match the supplied language code" : u"Internal error");
        s.enclosing_item = item;
    }
    return kHandlerContinue;
}

std::int32_t Compartment(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    AdoptCallerLists(s);
    if (v.record->sub_code == kCompartmentOwn && s.compartment == kCompartmentXmp)
        s.options |= kOptionOwnInXmp;
    s.compartment = v.record->sub_code;
    return kHandlerContinue;
}

std::int32_t Description(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    AdoptCallerLists(s);
    if (!(s.options & kOptionOwnInXmp)) {
        if (!Checking(s)) {
            if (s.tree && s.keyword) {
                if (const HTREEITEM item = CvDb_PutInLi(&s, nullptr, s.tree, 1)) {
                    s.enclosing_item = s.item;
                    s.item = item;
                }
            } else if (!s.tree && s.tags && s.tag_index > 0) {
                CvDb_PutInLiToDb(&s, 1);
            }
        }
        s.keyword = 0;
        s.record = nullptr;
        s.param_record = nullptr;
        s.words[kWordContainer] = 0;
    }
    // Its attributes are RDF properties of the description, unknown reserved ones included.
    AttributeReading reading = ElementAttributeReading(s, v);
    reading.lenient = true;
    const std::int32_t r = CvDb_ReadAttributes(reading, v.text->data(), v.text->size(), v.name_end);
    if (r < 0) {
        if (reading.error.empty())
            return Fail(-r, u"Illegal attributes");
        std::u16string detail(reading.error.begin(), reading.error.end());
        SetXmlParseDetail(detail);
        return r;
    }
    s.encoding = reading.encoding;
    return kHandlerContinue;
}

std::int32_t Nothing(ElementVisit &v) {
    AdoptCallerLists(*v.state);
    return kHandlerContinue;
}

// The catalogue document's image, read for the catalogue import (the caller's image place -2): the image of
// its file name, an absolute path, joins the catalogue, with the backup mark it was saved with. Any other
// document that holds one (a saved metadata file names only the file) adds nothing.
constexpr std::uint32_t kCatalogueImport = static_cast<std::uint32_t>(-2);

std::int32_t Image(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    AdoptCallerLists(s);
    // An image whose element the check pass found fault with stays out: the import stops at it.
    if (Checking(s) || s.image != kCatalogueImport || ReadListedErrors(s))
        return kHandlerContinue;
    const XmlAttribute *name = FindAttribute(v, "filename");
    if (!name)
        return Fail(v.start, u"missing filename attribute");
    const std::string path = AttributeText(v, *name);
    const std::size_t slash = path.rfind('/');
    if (path.empty() || path[0] != '/' || slash == std::string::npos || slash + 1 == path.size())
        return Fail(name->name, u"Invalid filename");
    const std::uint32_t image = CvDbE_SpecifyImageFilenameU(cvplat::Utf8ToUtf16(path).c_str(), u'/', 0);
    if (image == 0)
        return Fail(name->name, u"Invalid filename");
    if (const XmlAttribute *backed = FindAttribute(v, "backed_up"); backed && AttributeText(v, *backed) == "backed_up")
        CvDbE_AckBackup(image, 1, 0);
    return kHandlerContinue;
}

// The own vocabulary's keywords inside an XMP packet: read as a keyword element.
std::int32_t OwnKeywords(ElementVisit &v) {
    return KeywordElement(v);
}

bool ParseDouble(std::string_view text, double *out) {
    const std::string copy(text);
    char *end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (copy.empty() || !end || *end != '\0')
        return false;
    *out = value;
    return true;
}

bool ParseInt(std::string_view text, std::int32_t *out) {
    const char *end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, *out);
    return !text.empty() && error == std::errc() && at == end;
}

std::string ElementText(const ElementVisit &v) {
    const std::string raw(v.element_text);
    char *out = nullptr;
    CvMarkup_DeEscapeTextA(0, &out, raw.c_str(), 0, "mdtx");
    std::string text(out ? out : raw.c_str());
    if (out)
        CvMarkupFree(out);
    return text;
}

std::int32_t M2gValue(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    AdoptCallerLists(s);
    if (!s.track_record || (s.options & kOptionGpsTrack)) {
        // Without an M2G record the element is a keyword of the own vocabulary with its text as value.
        const std::int32_t r = KeywordElement(v);
        if (r < 0 || r == kHandlerSkip || Checking(s) || !s.record || v.element_text.empty())
            return r < 0 ? r : 0;
        const std::int32_t at = v.tag_end + 1;
        return ReadContentValue(s, ElementText(v), at) < 0 ? Fail(at, u"XML structure nesting error.") : 0;
    }
    if (Checking(s))
        return 0;
    auto *m2g = static_cast<CV_M2G_RECORD_T *>(s.track_record);
    const std::string text = ElementText(v);
    switch (v.record->sub_code) {
    case 1:
        ParseInt(text, &m2g->ppr);
        break;
    case 2:
        ParseDouble(text, &m2g->tpr);
        break;
    case 4:
        ParseInt(text, &m2g->nrows);
        break;
    default:
        break;
    }
    return 0;
}

void FreeValueList(CV_KWLIST_STRUCT_T *list) {
    for (std::int32_t i = 0; i < list->count; ++i)
        if (auto *text = reinterpret_cast<void *>(list->keys[i]))
            CvMarkup_Free(&text);
    CvMarkup_FreeKwList(list);
}

std::int32_t Backup(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    AdoptCallerLists(s);
    auto *media = static_cast<CV_MEDIA_RECORD_T *>(s.media_record);
    if (Checking(s) || !media || v.root == 0)
        return 0;
    const std::uint32_t k = CvDb_LookUpKeywordUnlocked("xcvmd_backup", v.root, CV_LOOKUP_UNDER, 0, 0);
    if (k == 0)
        return 0;
    auto *list =
        reinterpret_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_ModifyKwList(&media->values, k, 0, CV_KW_LOOKUP, "mdbk"));
    if (reinterpret_cast<std::intptr_t>(list) == -1 || !list) {
        list = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "mdbk"));
        CvMarkup_ModifyKwList(&media->values, k, reinterpret_cast<uintptr_t>(list), CV_KW_ADD_OR_REPLACE, "mdbk");
    } else {
        FreeValueList(list);
        *list = CV_KWLIST_STRUCT_T{};
    }
    const std::string text = ElementText(v);
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(text.size() + 1), 1, "mdbk"));
    std::memcpy(copy, text.data(), text.size());
    CvMarkup_ModifyKwList(list, reinterpret_cast<uintptr_t>(copy), 0, CV_KW_APPEND, "mdbk");
    return 0;
}

std::int32_t Subregion(ElementVisit &v) {
    CV_PARSESTATE_T &s = *v.state;
    AdoptCallerLists(s);
    // Kept in the order the attributes are named: y1, x1, y2, x2.
    static constexpr std::string_view kCorners[4] = {"rectangle_y1", "rectangle_x1", "rectangle_y2", "rectangle_x2"};
    double rectangle[4] = {};
    for (int i = 0; i < 4; ++i) {
        const XmlAttribute *a = FindAttribute(v, kCorners[i]);
        if (!a || !ParseDouble(AttributeText(v, *a), &rectangle[i]))
            return Fail(a ? a->name : v.start, u"Illegal attributes");
    }
    if (!MetadataKind(s))
        return Fail(v.start, u"Unexpected cv:subregion element");
    if (Checking(s) || s.tree || !s.tags)
        return kHandlerContinue;
    const auto list_item = static_cast<std::uint32_t>(CV_LIST_ITEM_MARKER);
    if (s.tag_index < 0 || static_cast<std::uint32_t>(s.tag_index) >= s.tags->count ||
        s.tags->node[s.tag_index] != list_item)
        return Fail(v.start, u"Unexpected cv:subregion element");
    for (std::uint32_t e = 0; e < s.tags->count; ++e)
        if (s.tags->node[e] == CV_SLOT_REGION && s.tags->index[e] == static_cast<std::uint32_t>(s.tag_index))
            return Fail(v.start, u"Unexpected cv:subregion element");
    auto *block = static_cast<double *>(CvMarkup_Calloc(4, sizeof(double), "mdsr"));
    std::memcpy(block, rectangle, sizeof rectangle);
    CvMarkup_AugmentTags(s.tags, CV_SLOT_REGION, static_cast<std::uint32_t>(s.tag_index),
                         reinterpret_cast<std::uintptr_t>(block), 0);
    return kHandlerContinue;
}

} // namespace

void RegisterMetadataElements() {
    SetElementHandler(kHandlerKeywordElement, KeywordElement);
    SetElementHandler(kHandlerRdfContainer, RdfContainer);
    SetElementHandler(kHandlerListItem, ListItem);
    SetElementHandler(kHandlerCompartment, Compartment);
    SetElementHandler(kHandlerDescription, Description);
    SetElementHandler(kHandlerImage, Image);
    SetElementHandler(kHandlerSubregion, Subregion);
    SetElementHandler(kHandlerOwnKeywords, OwnKeywords);
    SetElementHandler(kHandlerRdfType, Nothing);
    SetElementHandler(kHandlerRdfResource, Nothing);
    SetTextElementHandler(kHandlerM2g, M2gValue);
    SetTextElementHandler(kHandlerBackup, Backup);
}

} // namespace cvstore
