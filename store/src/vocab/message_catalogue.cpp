// The message catalogue. Its texts live in the application vocabulary: a message key names a path of key
// nodes under the vocabulary's root, and the key carries its own English default, so the first lookup of
// a key makes its nodes and a translator later finds every key the program has used.
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_names.h"
#include "cvstore/messages.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/small_exports.h"
#include "cvstore/string_properties.h"
#include "graph/graph_internal.h"
#include "vocab/message_internal.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

using namespace cvstore;

namespace {

constexpr std::size_t kUnits = CV_MSG_BUFFER_UNITS;
// The lookup hands the worker one unit less than the ring buffer holds.
constexpr std::int32_t kLookupSize = CV_MSG_BUFFER_UNITS - 1;
constexpr std::uint32_t kKeywordLength = 64;
constexpr std::size_t kLongestShownKey = 260;
constexpr std::u16string_view kOops = u"Oops";

// Which string property of a holder a lookup reads: the order matches CvDbu_GetHelpStringA's selector.
enum class HolderText { ToolTip = 0, Help = 1 };
enum class Form { Text, Keyword };

// Each thread has its own ring, so a text stays valid while its caller uses it even when worker threads
// look texts up at the same time.
struct ResultRing {
    char16_t buffers[CV_MSG_RING_SIZE][kUnits];
    std::uint32_t counter = 0;
};

char16_t *NextRingBuffer() {
    thread_local std::unique_ptr<ResultRing> ring;
    if (!ring)
        ring = std::make_unique<ResultRing>();
    return ring->buffers[ring->counter++ % CV_MSG_RING_SIZE];
}

const std::string &CvapUri() {
    static const std::string uri = [] {
        char out[256] = {};
        CvMarkup_MakeUri("cvap", "cvap", 1, 1, out, sizeof out, 0);
        return std::string(out);
    }();
    return uri;
}

// The cached root of the application vocabulary. A cached number counts only while it is still a
// namespace root bound to the vocabulary's URI, so a reloaded catalogue is looked up afresh.
std::uint32_t g_cvap_root = 0;

bool IsCvapRoot(std::uint32_t k) {
    if (k == 0 || k >= g_kw.count || !IsLive(k))
        return false;
    const perTreenode *r = Record(k);
    if (!r || r->root != k)
        return false;
    const char *uri = UriOfRoot(k);
    return uri && CvMarkup_CompatibleURI(CvapUri().c_str(), uri) == 1;
}

// The caller holds the store lock.
std::uint32_t CvapRoot() {
    if (!IsCvapRoot(g_cvap_root))
        g_cvap_root = CvDbs_GetRoot(CvapUri().c_str());
    return g_cvap_root;
}

bool IsKeyKind(std::int32_t kind) {
    return kind >= CV_MSG_LABEL && kind <= CV_MSG_TOOLTIP;
}

std::string Keywordize(std::string_view text) {
    const std::string owned(text);
    char out[kKeywordLength + 1] = {};
    CvMarkup_KeywordizeA(out, owned.c_str(), kKeywordLength, 0, 0);
    return out;
}

std::string Escaped(std::string_view text) {
    const std::string owned(text);
    char *out = nullptr;
    CvMarkup_EscapeXMLStringA(&out, owned.c_str(), 0, static_cast<std::uint32_t>(owned.size()), "cvms");
    std::string escaped(out ? out : "");
    if (out)
        CvMarkupFree(out);
    return escaped;
}

std::u16string DeEscaped(std::string_view text) {
    const std::string owned(text);
    char16_t *out = nullptr;
    const std::int32_t units = CvMarkup_DeEscapeTextW(0, &out, owned.c_str(), 0, "cvms");
    std::u16string plain = units > 0 && out ? std::u16string(out) : cvplat::Utf8ToUtf16(owned);
    if (out)
        CvMarkupFree(out);
    return plain;
}

std::uint32_t ChildNamed(std::uint32_t parent, const std::string &name) {
    return CvDb_LookUpKeywordUnlocked(name.c_str(), parent, 0, 0, 1);
}

// The holder's tool tip or help text in the language: the exact code or the last entry of its two-letter
// language, then "x-default".
std::optional<std::u16string> HolderTextOf(std::uint32_t holder, HolderText which, const char *language) {
    perTreenode *r = Record(holder);
    if (!r)
        return std::nullopt;
    const std::int32_t selector = static_cast<std::int32_t>(which);
    for (const char *code : {language, "x-default"}) {
        if (!code || !*code)
            continue;
        if (char *text = CvDbu_GetHelpStringA(r, selector, code, code == language ? 0 : 1, "cvms")) {
            std::u16string wide = cvplat::Utf8ToUtf16(text);
            CvMarkupFree(text);
            return wide;
        }
    }
    return std::nullopt;
}

void SetEnglish(std::uint32_t k, HolderText which, std::string_view text) {
    perTreenode *r = Record(k);
    if (!r)
        return;
    const std::string escaped = Escaped(text);
    if (which == HolderText::Help)
        CvDb_ChangeHelpStringA(r, escaped.c_str(), "en", 0, 0);
    else
        CvDb_ChangeTooltipA(r, escaped.c_str(), "en", 0, 0);
}

void SetEnglishFriendlyName(std::uint32_t k, std::string_view text) {
    perTreenode *r = Record(k);
    if (!r)
        return;
    const std::string escaped = Escaped(text);
    CvDb_ChangeFriendlyStringA(r, escaped.c_str(), "en", 0, 0, "friendly_name", 0, nullptr, nullptr, nullptr);
}

std::uint32_t MakeKeyNode(std::uint32_t parent, const std::string &name, std::string_view component, bool more,
                          std::uint32_t root) {
    const std::uint32_t k = CvDb_FindOrCreateKeyword(name.c_str(), CV_CREATE_PLAIN, parent, nullptr, 0, 0, 0);
    if (!Record(k)) {
        auto *r = static_cast<perTreenode *>(CvMarkup_Calloc(1, sizeof(perTreenode), "cvkn"));
        r->keyword = k;
        r->root = root;
        r->node_type = more ? CV_NT_BUTTONTAB : CV_NT_BUTTON;
        r->node_flags2 |= CV_NF2_MADE_NODE;
        g_kw.support[k] = r;
        CvDb_LinkWaitingSlots(k);
    }
    SetEnglishFriendlyName(k, component);
    return k;
}

// What a walk through a key or a table found.
struct Walk {
    bool has_text = false;
    std::string text;         // the entry to look up among the children of parent
    std::uint32_t parent = 0; // the last key node's parent, or the table node
    bool help_mode = false;   // the answer is the holder
    std::uint32_t holder = 0;
    std::string component; // a holder's default text: the key's last component
    std::optional<std::u16string> help_text;
};

Walk KeyWalk(std::uint32_t root, std::int32_t kind, std::string_view key, const char *language, Form form) {
    Walk w;
    const std::string_view lang = language ? language : "";
    const bool english = form == Form::Text ? lang.starts_with("en") : lang == "en";
    if (root == 0) {
        w.has_text = !key.empty();
        return w;
    }
    std::uint32_t parent = root;
    std::uint32_t created = 0; // the key node that the previous step made
    for (std::size_t pos = 0;;) {
        const std::size_t slash = key.find('/', pos);
        const bool last = slash == std::string_view::npos;
        const std::string_view component = key.substr(pos, last ? std::string_view::npos : slash - pos);
        if (last && component.empty())
            return w;

        if (last && kind == CV_MSG_HELP) {
            w.help_mode = true;
            w.holder = parent;
            w.component = component;
            const bool has_help = HolderTextOf(parent, HolderText::Help, language).has_value();
            if (form == Form::Text && !has_help) {
                SetEnglish(parent, HolderText::Help, component);
            } else if (form == Form::Keyword && !has_help && created == parent) {
                SetEnglish(parent, HolderText::Help, component);
                Record(parent)->node_type = CV_NT_BUTTON;
            }
            if (form == Form::Text)
                w.help_text = HolderTextOf(parent, HolderText::Help, language);
            w.has_text = true;
            return w;
        }
        if (last && kind == CV_MSG_TOOLTIP) {
            w.help_mode = true;
            w.holder = parent;
            w.component = component;
            w.has_text = true;
            if (form == Form::Text &&
                ((english && !HolderTextOf(parent, HolderText::ToolTip, language)) || created == parent))
                SetEnglish(parent, HolderText::ToolTip, component);
            return w;
        }

        const std::string name = Keywordize(component);
        std::uint32_t k = ChildNamed(parent, name);
        if (k != 0) {
            // Names with an underscore follow the key's text; a name without one keeps an edited text.
            if (english && name.find('_') != std::string::npos)
                SetEnglishFriendlyName(k, component);
            created = 0;
        } else {
            k = MakeKeyNode(parent, name, component, !last, root);
            created = k;
        }
        if (last) {
            w.has_text = true;
            w.parent = parent;
            w.text = std::string(component);
            return w;
        }
        parent = k;
        pos = slash + 1;
    }
}

struct TableKind {
    const char *node;
    const char *(*names)(std::int32_t);
    std::int32_t bound;
};

// The table node of each table kind and, for the kinds looked up by code, the code's name table.
const TableKind *TableOf(std::int32_t kind) {
    static const TableKind kTables[] = {
        {"param_type_names", CvDbu_Get_param_type_names, 48},
        {"exif_data_type_names", CvDbu_Get_exif_param_type_names, 37},
        {"tooltip_from_id", nullptr, 0},
        {"param_bag_type_names", CvDbu_Get_param_bag_type_names, 5},
        {"compartment_names", CvDbu_Get_compartment_names, 9},
        {"keyword_type_names", CvDbu_Get_keyword_kind_names, 5},
        {"Headings", nullptr, 0},
        {"Messages", nullptr, 0},
        {"Menu_Items", nullptr, 0},
        {"Items", nullptr, 0},
        {"button_type_names", CvDbu_Get_node_type_names, 115},
    };
    return kind >= 1 && kind <= 11 ? &kTables[kind - 1] : nullptr;
}

const char *CodeName(const TableKind &table, std::int32_t index) {
    if (!table.names || index < 0 || index >= table.bound)
        return nullptr;
    const char *name = table.names(index);
    return name && *name ? name : nullptr;
}

Walk TableWalk(std::uint32_t root, std::int32_t index, const TableKind &table, const char *key) {
    Walk w;
    const char *text = table.names ? CodeName(table, index) : key;
    if (!text)
        return w;
    w.has_text = true;
    w.text = text;
    if (root != 0)
        w.parent = ChildNamed(root, table.node);
    return w;
}

// The ring member that is shown in place of a hidden keyword; the keyword itself when none is.
std::uint32_t VisibleMember(std::uint32_t k) {
    const perTreenode *r = Record(k);
    if (!r || !(r->display_flags & CV_DF_HIDDEN))
        return k;
    std::uint32_t steps = 0;
    for (std::uint32_t x = r->equivalence_link; x != 0 && x != k && steps < g_kw.count; ++steps) {
        const perTreenode *m = x < g_kw.count ? Record(x) : nullptr;
        if (!m)
            break;
        if (!(m->display_flags & CV_DF_HIDDEN))
            return x;
        x = m->equivalence_link;
    }
    return k;
}

std::uint32_t AnswerOf(const Walk &w) {
    std::uint32_t answer = 0;
    if (w.help_mode)
        answer = w.holder;
    else if (w.has_text && w.parent != 0)
        answer = ChildNamed(w.parent, Keywordize(w.text));
    return answer ? VisibleMember(answer) : 0;
}

Walk RunWalk(std::uint32_t root, std::int32_t index, std::int32_t kind, const char *key, const char *language,
             Form form) {
    if (IsKeyKind(kind))
        return KeyWalk(root, kind, key ? std::string_view(key) : std::string_view(), language, form);
    if (const TableKind *table = TableOf(kind))
        return TableWalk(root, index, *table, key);
    return {};
}

std::int32_t CopyOut(std::u16string_view text, char16_t *buffer, std::int32_t size, bool fallback) {
    if (!buffer || size <= 0)
        return static_cast<std::int32_t>(text.size());
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
    return fallback ? -static_cast<std::int32_t>(n) : static_cast<std::int32_t>(n);
}

std::int32_t AppFriendlyName(char16_t *buffer, std::int32_t size, std::uint32_t root, std::int32_t index,
                             std::int32_t kind, const char *key, const char *language) {
    const Walk w = RunWalk(root, index, kind, key, language, Form::Text);
    if (!w.has_text)
        return 0;
    if (const std::uint32_t answer = AnswerOf(w)) {
        std::u16string text;
        // A holder without text in the language shows the key's English default rather than the
        // holder's own keyword name.
        if (kind == CV_MSG_TOOLTIP)
            text = HolderTextOf(answer, HolderText::ToolTip, language).value_or(cvplat::Utf8ToUtf16(w.component));
        else if (w.help_mode)
            text = w.help_text.value_or(cvplat::Utf8ToUtf16(w.component));
        else
            text = FriendlyNameOf(answer, language);
        return CopyOut(text, buffer, size, false);
    }
    const char *fallback = key;
    if (!fallback)
        if (const TableKind *table = TableOf(kind))
            fallback = CodeName(*table, index);
    if (!fallback)
        return 0;
    return CopyOut(DeEscaped(fallback), buffer, size, true);
}

std::uint32_t AppFriendlyNameKeyword(std::uint32_t root, std::int32_t index, std::int32_t kind, const char *key,
                                     const char *language) {
    if (root == 0)
        return 0;
    return AnswerOf(RunWalk(root, index, kind, key, language, Form::Keyword));
}

// Kinds other than the slash keys name their entries by keyword: a key with a blank is keywordized.
std::string TableKey(std::int32_t kind, std::string_view key) {
    if (!IsKeyKind(kind) && key.find(' ') != std::string_view::npos)
        return Keywordize(key);
    return std::string(key);
}

void WriteText(char16_t *buffer, std::u16string_view text) {
    const std::size_t n = std::min(text.size(), kUnits - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
}

// The entry a table lacks, shown from its key: underscores become blanks and a full stop ends it.
void WriteMissingEntry(char16_t *buffer, std::string_view key) {
    std::u16string text = cvplat::Utf8ToUtf16(key);
    if (text.size() > kUnits - 2)
        text.resize(kUnits - 2);
    std::replace(text.begin(), text.end(), u'_', u' ');
    text += u'.';
    WriteText(buffer, text);
}

constexpr std::string_view kDetailKey = "Messages/Parser/Errors/Details/";
constexpr std::size_t kContextBefore = 128;
constexpr std::size_t kContextLength = 256;

// The reader's short English detail of its last failure; empty at start. Guarded by the store lock.
std::u16string g_parse_detail;

// The text of a key in the application vocabulary at root (0 when it is not loaded), in a ring buffer.
// The caller holds the store lock.
const char16_t *CvapText(std::uint32_t root, std::int32_t kind, const char *language, const char *key) {
    char16_t *buffer = NextRingBuffer();
    WriteText(buffer, kOops);
    const std::string_view k = key ? std::string_view(key) : std::string_view();
    const std::string_view lang = language ? language : "";
    if (root != 0) {
        if (lang == "en-CV" && IsKeyKind(kind)) {
            if (k.size() < kLongestShownKey)
                WriteText(buffer, cvplat::Utf8ToUtf16(k));
        } else {
            const std::string used = TableKey(kind, k);
            const std::int32_t result =
                AppFriendlyName(buffer, kLookupSize, root, 0, kind, key ? used.c_str() : nullptr, language);
            if (!IsKeyKind(kind) && result < 0) {
                if (key)
                    WriteMissingEntry(buffer, k);
                else
                    WriteText(buffer, kOops);
            }
        }
    } else {
        const std::size_t slash = k.rfind('/');
        WriteText(buffer, cvplat::Utf8ToUtf16(slash == std::string_view::npos ? k : k.substr(slash + 1)));
    }
    if (std::u16string_view(buffer) == kOops)
        DebugLog(3, "kwg",
                 "Uh oh, CVAP lacks the code for type: " + std::to_string(kind) + " and string: " + std::string(k) +
                     "\n");
    return buffer;
}

// The labels of one report share one look-up of the application vocabulary and of the language: when the
// vocabulary is not loaded, each look-up searches the whole URI table.
struct Labels {
    std::uint32_t root = CvapRoot();
    std::string language = GlobalLanguage();
    std::u16string operator()(std::string_view key) const {
        return CvapText(root, CV_MSG_LABEL, language.c_str(), std::string(key).c_str());
    }
};

} // namespace

namespace cvstore {

void SetXmlParseDetail(std::u16string_view detail) {
    StoreGuard lock(StoreMutex());
    g_parse_detail = detail;
}

std::int32_t LineCounter::LineAt(std::string_view text, std::int64_t position) {
    if (position < 0 || static_cast<std::uint64_t>(position) < counted_ || counted_ > text.size()) {
        counted_ = 0;
        lines_ = 1;
    }
    // Every byte up to and including the position, CR LF counting once; a NUL ends the text.
    const std::size_t end = std::min(text.size(), static_cast<std::size_t>(position) + 1);
    for (; counted_ < end; ++counted_) {
        const char c = text[counted_];
        if (c == '\0') {
            counted_ = text.size();
            break;
        }
        if (c == '\n' || (c == '\r' && (counted_ + 1 >= text.size() || text[counted_ + 1] != '\n')))
            ++lines_;
    }
    return lines_;
}

std::u16string XmlParseErrorMessage(std::int32_t failure, std::string_view text, std::u16string_view file_name,
                                    LineCounter *lines) {
    StoreGuard lock(StoreMutex());
    const Labels label;
    // A detail with a slash cannot be a catalogue key (the slash would split it into two levels): it is
    // shown as it stands rather than cut to its last part.
    const std::u16string detail = g_parse_detail.find(u'/') != std::u16string::npos
                                      ? g_parse_detail
                                      : label(std::string(kDetailKey) + cvplat::Utf16ToUtf8(g_parse_detail));
    const std::u16string file_text = label("Messages/Parser/Errors/Parts/Part1/File");
    const std::u16string compliant = label("Messages/Parser/Errors/Parts/Part2/does not contain compliant XML");
    const std::u16string position_text = label("Messages/Parser/Errors/Parts/Part3/character position");
    const std::u16string line_text = label("Messages/Parser/Errors/Parts/Part4/line");

    // The reader reports minus the position; a position beyond the text counts up to its end.
    const std::int64_t position = failure < 0 ? -static_cast<std::int64_t>(failure) : failure;
    LineCounter own;
    const std::int32_t line = (lines ? *lines : own).LineAt(text, position);
    const std::size_t offset =
        static_cast<std::size_t>(position) > kContextBefore ? static_cast<std::size_t>(position) - kContextBefore : 0;
    const std::string_view context = offset < text.size() ? text.substr(offset, kContextLength) : std::string_view();

    std::u16string message = file_text + u" '" + std::u16string(file_name) + u"' " + compliant + u"; " + position_text +
                             u" " + cvplat::Utf8ToUtf16(std::to_string(position)) + u", " + line_text + u" " +
                             cvplat::Utf8ToUtf16(std::to_string(line)) + u", " + detail + u"\r\n\r\n(@" +
                             cvplat::Utf8ToUtf16(std::to_string(offset)) + u")" + cvplat::Utf8ToUtf16(context);
    return message;
}

} // namespace cvstore

const char16_t *CvDb_GetCVAPWithLang(int32_t kind, const char *language, const char *key) {
    StoreGuard lock(StoreMutex());
    return CvapText(CvapRoot(), kind, language, key);
}

const char16_t *CvDb_GetCVAP(int32_t kind, const char *key) {
    StoreGuard lock(StoreMutex());
    const std::string language = GlobalLanguage();
    return CvDb_GetCVAPWithLang(kind, language.c_str(), key);
}

uint32_t CvDb_GetCVAP_KW(int32_t kind, const char *key) {
    StoreGuard lock(StoreMutex());
    const std::uint32_t root = CvapRoot();
    if (root == 0)
        return 0;
    const std::string used = TableKey(kind, key ? std::string_view(key) : std::string_view());
    return AppFriendlyNameKeyword(root, 0, kind, key ? used.c_str() : nullptr, GlobalLanguage());
}

int32_t CvDb_AppFriendlyName(char16_t *buffer, int32_t size, uint32_t root, int32_t index, int32_t kind,
                             const char *key, int32_t /*help_mode*/, const char *language) {
    StoreGuard lock(StoreMutex());
    if (root >= g_kw.count)
        return 0;
    return AppFriendlyName(buffer, size, root, index, kind, key, language);
}

uint32_t CvDb_AppFriendlyName_KW(char16_t * /*buffer*/, int32_t /*size*/, uint32_t root, int32_t index, int32_t kind,
                                 const char *key, int32_t /*help_mode*/, const char *language) {
    StoreGuard lock(StoreMutex());
    if (root >= g_kw.count)
        return 0;
    return AppFriendlyNameKeyword(root, index, kind, key, language);
}
