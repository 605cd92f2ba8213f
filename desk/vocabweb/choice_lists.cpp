// The choice lists of the vocabulary and forum dialogs: languages, a tag's translation languages, the
// user's vocabularies, the published vocabularies of an identity and the forum's categories and forums.
// They fill the core combo and list box models, which the dialogs show. GUI thread.
#include "vocabweb/web_vocabularies.h"

#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/languages.h"
#include "cvstore/messages.h"
#include "cvstore/param_model.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/xml_reader.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "document/corvanedoc_internal.h"
#include "tagtrees/language_combo.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The attractor of the default (personal) vocabulary.
constexpr int kDefaultVocabulary = 20;
constexpr std::size_t kNameRoom = 65;
constexpr std::string_view kHoldingBuffer = "temp";
constexpr const char *kHoldingBufferKey =
    "Messages/Panes/Tag Properties/General/Language/Quarantine Language/Holding buffer";
constexpr const char *kLoginKey = "Messages/Popups/Login/Titles/General/Login for access to forums and downloads at";
// Document kind of the catalogue's reader for forum lists.
constexpr std::int32_t kReadForumList = 6;
// Forum ids that are never offered.
constexpr std::int32_t kHiddenForums[] = {6, 7};
// LoginWithSavedCredentials: the user cancelled.
constexpr int kLoginCancelled = 2;

std::string NameOf(std::uint32_t keyword) {
    const char *name = keyword ? CvDbE_GetKeywordName(keyword) : nullptr;
    return name ? name : "";
}

bool SameLanguage(std::string_view a, std::string_view b) {
    return a.size() >= 2 && b.size() >= 2 && a.substr(0, 2) == b.substr(0, 2);
}

// The root of the default vocabulary, 0 when there is none.
std::uint32_t DefaultVocabularyRoot() {
    const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(kDefaultVocabulary);
    const perTreenode *node = attractor && attractor->keyword ? CvDbu_GetTS(attractor->keyword) : nullptr;
    return node ? node->root : 0;
}

// The item whose data is the default vocabulary's root; the first when none is or there is no default.
template <typename Box> int DefaultVocabularyItem(const Box &box) {
    const std::uint32_t preferred = DefaultVocabularyRoot();
    for (int i = 0; preferred && i < box.GetCount(); ++i)
        if (box.GetItemData(i) == preferred)
            return i;
    return 0;
}

// A language's name as the user reads it: its friendly name, else its keyword name, with the entities of
// the catalogue's text decoded.
std::u16string DisplayName(std::uint32_t language, const char *displayLanguage) {
    char16_t *friendly = CvDbE_GetFriendlyName(language, displayLanguage, 0, "ltdn", nullptr, 0);
    std::u16string name = friendly ? std::u16string(friendly) : cvplat::Utf8ToUtf16(NameOf(language));
    CvMarkup_Free(reinterpret_cast<void **>(&friendly));
    const std::string escaped = cvplat::Utf16ToUtf8(name);
    char16_t *decoded = nullptr;
    CvMarkup_DeEscapeTextW(0, &decoded, escaped.c_str(), 0, "ltde");
    if (decoded) {
        name = decoded;
        CvMarkup_Free(reinterpret_cast<void **>(&decoded));
    }
    return name;
}

std::u16string HoldingBufferText(std::string_view code) {
    return cvtext::Label(kHoldingBufferKey) + u" (" + cvplat::Utf8ToUtf16(code) + u")";
}

// Which item of the translation list is selected as items are added: an exact code wins for good, a code
// of the same language is a close match, and until either the user-interface language is preferred.
class TranslationSelection {
public:
    TranslationSelection(CComboBox &combo, const char *wanted, std::string ui)
        : combo_(combo), wanted_(wanted ? wanted : ""), hasWanted_(wanted != nullptr), ui_(std::move(ui)) {}

    void Consider(int index, const std::string &code) {
        if (hasWanted_ && code == wanted_) {
            combo_.SetCurSel(index);
            state_ = State::Exact;
        } else if (state_ != State::Exact && hasWanted_ && SameLanguage(code, wanted_)) {
            combo_.SetCurSel(index);
            state_ = State::Close;
        } else if (state_ == State::None) {
            if (index == 0)
                combo_.SetCurSel(index);
            if (code == ui_) {
                combo_.SetCurSel(index);
                state_ = State::Close;
            } else if (SameLanguage(code, ui_)) {
                combo_.SetCurSel(index);
            }
        }
    }
    bool Exact() const { return state_ == State::Exact; }

private:
    enum class State { None, Close, Exact };
    CComboBox &combo_;
    std::string wanted_;
    bool hasWanted_;
    std::string ui_;
    State state_ = State::None;
};

int AddItem(CComboBox &combo, const std::u16string &text, DWORD_PTR data) {
    const int index = combo.AddString(text.c_str());
    combo.SetItemData(index, data);
    return index;
}

// The part of a published file name before its revision and extension: up to the second "_" from the end.
std::string NamePart(std::string_view file) {
    const std::size_t last = file.rfind('_');
    const std::size_t second =
        last == std::string_view::npos || last == 0 ? std::string_view::npos : file.rfind('_', last - 1);
    return std::string(second == std::string_view::npos ? file : file.substr(0, second));
}

std::u16string ForumHost() {
    std::string base = CCvWebApp::GetForumBaseUrl();
    if (const std::size_t scheme = base.find("://"); scheme != std::string::npos)
        base.erase(0, scheme + 3);
    return cvplat::Utf8ToUtf16(base.substr(0, base.find('/')));
}

// The forum's list text of the level: the given categories, or the forum's answer ("" on failure). A
// reply that asks for a login logs in once and asks once more; *cancelled when the user cancelled a login.
std::string RequestForumList(CCorvaneDoc &doc, int level, int category, const char *categoriesXml, const char *userId,
                             bool *cancelled) {
    if (level == 0 && categoriesXml)
        return categoriesXml;
    const auto logIn = [&] { return doc.LoginWithSavedCredentials(0, ForumLoginTitle(), userId) != kLoginCancelled; };
    if (level == 1 && !logIn()) {
        *cancelled = true;
        return {};
    }
    for (int round = 0; round < 2; ++round) {
        auto request = std::make_unique<CCvWebXml>();
        std::string text;
        const CVWEB_ERR_T code = level == 0 ? request->CategoryListXml(text) : request->ForumListXml(category, text);
        if (code == CVWEB_OK)
            return text;
        if (code != CVWEB_ERR_LOGIN_REQUIRED || round == 1)
            return {};
        if (!logIn()) {
            *cancelled = true;
            return {};
        }
    }
    return {};
}

// Keeps the level's text in the document's forum cache: entry `level` replaced when the cache has it, else
// appended.
void CacheForumList(CCorvaneDoc &doc, int level, const std::string &text) {
    CV_KWLIST_STRUCT_T &cache = doc.m_ForumCache;
    if (cache.count > level) {
        void *old = reinterpret_cast<void *>(cache.keys[level]);
        CvMarkup_Free(&old);
        cache.keys[level] = reinterpret_cast<std::uintptr_t>(TaggedCopy8(text, "catl"));
    } else {
        CvMarkup_ModifyKwList(&cache, reinterpret_cast<std::uintptr_t>(TaggedCopy8(text, "sckw")), 0, CV_KW_APPEND,
                              "sckw");
    }
}

} // namespace

void FillLanguageList(std::uint32_t languagesKeyword, CComboBox *combo, const char16_t *selectedCode,
                      std::int32_t *selected, BOOL selectFirst, const char *displayLanguage, BOOL noLocalization) {
    const std::string code = selectedCode ? cvplat::Utf16ToUtf8(selectedCode) : std::string();
    std::uint32_t keyword = 0;
    FillLanguageCombo(languagesKeyword, combo, selectedCode ? code.c_str() : nullptr, &keyword, selectFirst,
                      displayLanguage, noLocalization);
    if (selected)
        *selected = static_cast<std::int32_t>(keyword);
}

void ListTagTranslations(perTreenode *tag, int, CCorvaneDoc *doc, CComboBox *combo, const char *wanted,
                         std::uint32_t extra) {
    if (!tag || !doc || !combo)
        return;
    const std::uint32_t languages = CvDbE_LookUpKeyword("languages", doc->m_nAppVocabRoot, 0, 0, 1);
    if (!languages)
        return;
    // Pairs of a language keyword (0 for a holding buffer) and the string entry that gave it.
    CV_KWLIST_STRUCT_T pairs{0, 0, 1, nullptr, nullptr};
    CvDbE_GetLangList(languages, CV_LANG_ALL, tag->keyword, &pairs, doc->m_Languages[LANG_TRANSLATION].utf8, nullptr, 0,
                      1);
    // The translation language comes without an entry: a tag with strings in no language offers nothing.
    bool anyStrings = false;
    for (int i = 0; i < pairs.count; ++i)
        anyStrings = anyStrings || pairs.values[i] != 0;
    const char *displayLanguage = doc->m_Languages[LANG_UI].utf8;
    TranslationSelection selection(*combo, wanted, displayLanguage);
    for (int i = 0; anyStrings && i < pairs.count; ++i) {
        const auto language = static_cast<std::uint32_t>(pairs.keys[i]);
        const auto entry = static_cast<std::uint32_t>(pairs.values[i]);
        std::string code;
        int index = -1;
        if (language == 0) {
            code = NameOf(entry);
            if (code.empty())
                continue;
            const std::string_view shown = std::string_view(code).substr(std::min(code.size(), kHoldingBuffer.size()));
            index = AddItem(*combo, HoldingBufferText(shown), static_cast<DWORD_PTR>(entry) * 8);
        } else {
            const std::uint32_t parent = CvDbu_GetParentKW(language);
            if (parent == languages) {
                code = NameOf(language);
            } else {
                const std::string main = NameOf(parent), region = NameOf(language);
                code = main.size() < 3 && region.size() < 3 ? main + "-" + region : "en";
            }
            index = AddItem(*combo, DisplayName(language, displayLanguage), static_cast<DWORD_PTR>(language) * 8 + 7);
        }
        selection.Consider(index, code);
    }
    CvMarkup_FreeKwList(&pairs);

    const std::string extraName = NameOf(extra);
    if (!anyStrings || !wanted || selection.Exact() || extraName.empty())
        return;
    if (std::string_view(wanted).starts_with(kHoldingBuffer))
        AddItem(*combo, HoldingBufferText(std::string_view(wanted).substr(kHoldingBuffer.size())),
                static_cast<DWORD_PTR>(extra) * 8);
    else if (CvDbu_GetTS(extra))
        AddItem(*combo, DisplayName(extra, displayLanguage), static_cast<DWORD_PTR>(extra) * 8 + 7);
}

void FillVocabularyCombo(const char *baseUri, CComboBox *combo, CV_KWLIST_STRUCT_T *, const char *displayLanguage) {
    if (!combo)
        return;
    combo->ResetContent();
    CV_KWLIST_STRUCT_T roots{0, 0, 1, nullptr, nullptr};
    CvDbE_GetListOfMatchingVocabs(baseUri ? baseUri : "", &roots, 1);
    for (int i = 0; i < roots.count; ++i) {
        const auto root = static_cast<std::uint32_t>(roots.keys[i]);
        char16_t *name = CvDbE_GetFriendlyName(root, displayLanguage, 0, "gfn3", nullptr, 0);
        AddItem(*combo, name ? std::u16string(name) : std::u16string(), root);
        CvMarkup_Free(reinterpret_cast<void **>(&name));
    }
    CvMarkup_FreeKwList(&roots);
    if (combo->GetCount() == 0)
        return;
    combo->SetCurSel(DefaultVocabularyItem(*combo));
}

void FillMatchingVocabularyList(const char *, CListBox *list, CV_KWLIST_STRUCT_T *published) {
    if (!list)
        return;
    list->ResetContent();
    std::vector<std::string> shown;
    INT_PTR kind = 0;
    for (int i = 0; published && i < published->count; ++i) {
        const std::string file = published->keys[i] ? reinterpret_cast<const char *>(published->keys[i]) : "";
        const std::string name = NamePart(file);
        if (file.empty() || name.size() >= kNameRoom || std::find(shown.begin(), shown.end(), name) != shown.end())
            continue;
        if (file.ends_with("cvlp"))
            continue;
        // A kind the ending does not tell is the kind of the entry before.
        switch (file.back()) {
        case 'q':
            kind = -2;
            break;
        case 'm':
            kind = -1;
            break;
        case 'v':
            kind = 0;
            break;
        default:
            break;
        }
        const int index = list->AddString(cvplat::Utf8ToUtf16(name).c_str());
        list->SetItemData(index, static_cast<DWORD_PTR>(kind));
        shown.push_back(name);
    }
    if (list->GetCount() == 0)
        return;
    const int chosen = DefaultVocabularyItem(*list);
    list->SelItemRange(TRUE, chosen, chosen);
}

int FillForumList(CCorvaneDoc *doc, CComboBox *combo, int level, int category, CV_KWLIST_STRUCT_T *records,
                  const char *categoriesXml, const char *userId) {
    if (combo)
        combo->ResetContent();
    if (!doc || !records || level < 0 || level > 1)
        return 0;
    bool cancelled = false;
    std::string text = RequestForumList(*doc, level, category, categoriesXml, userId, &cancelled);
    if (cancelled || text.empty())
        return 0;
    CacheForumList(*doc, level, text);

    FreeForumRecordList(records, FALSE);
    CV_CVCS_STRUCT_T support{};
    CV_ERROR_STRUCT_T errors{};
    const CvDocLanguageEntry &ui = doc->m_Languages[LANG_UI];
    CvDbE_ProcessXMLString(text.data(), nullptr, nullptr, 0, kReadForumList, u"cvmd", 0,
                           reinterpret_cast<std::intptr_t>(records), 0, &errors, nullptr, 0, 0, 0, 0, 0,
                           ui.text.c_str(), ui.utf8, &doc->m_AdditionalUserNames, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, 0,
                           reinterpret_cast<std::intptr_t>(&support), 0, 0, 0, 0, 0,
                           doc->m_Languages[LANG_MODERATION].utf8, 0, nullptr, 0);
    CvDbu_FreeCVCSPointers(&support);
    ShowAndFreeErrors(&errors, doc);

    std::vector<const CV_FORUM_ITEM_T *> ordered;
    for (int i = 0; i < records->count; ++i)
        if (const auto *record = reinterpret_cast<const CV_FORUM_ITEM_T *>(records->keys[i]))
            ordered.push_back(record);
    if (!combo)
        return ordered.empty() ? 0 : ordered.front()->id;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const CV_FORUM_ITEM_T *a, const CV_FORUM_ITEM_T *b) { return a->order < b->order; });
    for (const CV_FORUM_ITEM_T *record : ordered) {
        if (!record->text || !*record->text ||
            std::find(std::begin(kHiddenForums), std::end(kHiddenForums), record->id) != std::end(kHiddenForums))
            continue;
        AddItem(*combo, record->text, static_cast<DWORD_PTR>(record->id));
    }
    return 0;
}

std::u16string ForumLoginTitle() {
    return cvtext::Label((std::string(kLoginKey) + " ").c_str()) + ForumHost();
}

void FreeForumRecordList(CV_KWLIST_STRUCT_T *records, BOOL freeArrays) {
    if (!records)
        return;
    for (int i = 0; i < records->count; ++i) {
        auto *record = reinterpret_cast<CV_FORUM_ITEM_T *>(records->keys[i]);
        if (!record)
            continue;
        CvMarkup_Free(reinterpret_cast<void **>(&record->text));
        void *block = record;
        CvMarkup_Free(&block);
        records->keys[i] = 0;
    }
    records->count = 0;
    if (freeArrays)
        CvMarkup_FreeKwList(records);
}
