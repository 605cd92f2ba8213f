// The download of a published vocabulary and its language pack into the catalogue, between a redo marker
// and one undo entry. GUI thread: the requests block it; each store call takes the store lock for its own
// run.
#include "vocabweb/web_vocabularies.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/string_properties.h"
#include "cvstore/undo.h"
#include "cvstore/xml_reader.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "document/corvanedoc_internal.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// Document kinds of the store's reader: a downloaded namespace and a language pack.
constexpr std::int32_t kReadDownloaded = 13, kReadLanguagePack = 7;
// The redraw code of the undo entry.
constexpr int kLoadVocabularyUndo = 207;
// The minor revision that asks the server for the newest minor of a major.
constexpr int kLatestMinor = 9999;
constexpr std::size_t kNameRoom = 65, kTranslatorRoom = 64;
constexpr std::size_t kShortestCode = 2, kLongestCode = 16;
constexpr const char *kLoadVocabularyKey = "A Reorganization of CVAP/Globals/Undo-Redo/Load Vocabulary";
constexpr const char16_t *kSource = u"vocabulary file from the internet";

int RootKindOfUriKind(int kind) {
    return kind == CV_URI_MODULE ? CV_NS_MODULE : kind == CV_URI_QUALIFIER ? CV_NS_QUALIFIER : CV_NS_VOCABULARY;
}

// The run as one undo step: the group opens with the redo marker and ends either in the entry or, when
// nothing reached the catalogue, taken back whole, so that no marker is left dangling and whatever the
// namespace lookup made goes again.
class UndoStep {
public:
    UndoStep(CCorvaneDoc &doc, bool on, const std::u16string &description) : doc_(doc), description_(description) {
        open_ = on && CvDbE_Redoolet(description_.c_str(), &doc_.m_UndoList.list, &opener_, &doc_.m_nUndoPosition) == 0;
    }
    UndoStep(const UndoStep &) = delete;
    UndoStep &operator=(const UndoStep &) = delete;

    // The position and list the store records items at while the group is open, else null.
    int *Position() { return open_ ? &doc_.m_nUndoPosition : nullptr; }
    CV_KWLIST_STRUCT_T *List() { return open_ ? &doc_.m_UndoList.list : nullptr; }

    // A namespace new to the catalogue: undoing the load takes it out again.
    void RecordNewNamespace(const char *uri) {
        if (!open_)
            return;
        auto *details = static_cast<CV_UNDO_DETAILS_T *>(CvMarkup_Calloc(1, sizeof(CV_UNDO_DETAILS_T), "cont"));
        details->detail_type = CV_UNDO_DETAILS_THREE_TEXTS;
        details->texts[1] = TaggedCopy8(uri, "ldns");
        if (!CvDbE_ProcessUndooletItem(&doc_.m_nUndoPosition, 1, 0, reinterpret_cast<std::uintptr_t>(details), 0, 0,
                                       CV_UNDO_LOAD_NAMESPACE, 0, &doc_.m_UndoList.list, &doc_.m_AdditionalUserNames)) {
            CvMarkup_Free(reinterpret_cast<void **>(&details->texts[1]));
            void *block = details;
            CvMarkup_Free(&block);
        }
    }

    void Close(bool reachedCatalogue) {
        if (!open_)
            return;
        open_ = false;
        CV_KWLIST_STRUCT_T &list = doc_.m_UndoList.list;
        if (reachedCatalogue) {
            CvDbE_UndoEntry(description_.c_str(), &list, opener_, &doc_.m_nUndoPosition, kLoadVocabularyUndo, 0, 0, 0,
                            0, &doc_.m_AdditionalUserNames);
            return;
        }
        for (int at = doc_.m_nUndoPosition - 1; at > opener_; --at) {
            int position = at;
            CvDbE_ProcessUndooletItem(&position, 2, 0, 0, 0, 0, 0, 0, &list, &doc_.m_AdditionalUserNames);
        }
        CvDbE_FreeUndoSwathe(opener_, &list);
        doc_.m_nUndoPosition = opener_;
    }

private:
    CCorvaneDoc &doc_;
    std::u16string description_;
    int opener_ = 0;
    bool open_ = false;
};

} // namespace

int LoadVocabularyFromInternet(CCorvaneDoc *doc, const char *uri, const char *prefix, int latest, int firstPass,
                               const char *translator, const char *language, int topicId, int *webResult,
                               int withUndo) {
    int unused = 0;
    int &web = webResult ? *webResult : unused;
    if (!doc || !uri || firstPass < 0 || firstPass > 1) {
        web = static_cast<int>(CVWEB_ERR_BAD_ARGS);
        return -2;
    }
    const int zone = doc->m_nLocalTimeZone;
    const std::uint64_t loadTime = CvMarkup_GetTimeString(nullptr, 0, 1, (zone - 24) / 2, ((zone - 24) % 2) * 30);

    // What the user owns is found or made as the user's: the lookup's flags say so.
    int flags = firstPass;
    if (CvMarkup_IsUserOwned(uri, &doc->m_AdditionalUserNames) >= 0)
        flags |= 6;

    std::int32_t minorPosition = 0, minor = 0, major = 0, kind = 0;
    char name[kNameRoom] = {}, user[kNameRoom] = {};
    const bool parsed = CvMarkup_GetURIInfo(uri, minorPosition, minor, &major, name, user, &kind) == 1;
    if (!parsed) {
        major = 0;
        minor = 0;
    }

    const std::u16string description =
        cvtext::Label(kLoadVocabularyKey) + u" '" + cvplat::Utf8ToUtf16(prefix ? prefix : name) + u"'";
    UndoStep step(*doc, withUndo != 0, description);
    if (firstPass == 0 && !CvDbs_GetRoot(uri))
        step.RecordNewNamespace(uri);
    const std::uint32_t root = CvDbs_FindUniverseRootForNamespace(
        0, prefix, uri, flags, 0, RootKindOfUriKind(kind), static_cast<std::uint32_t>(loadTime),
        static_cast<std::uint32_t>(loadTime >> 32), step.Position(), step.List(), &doc->m_AdditionalUserNames);
    // The vocabulary's root gives the translator of its language pack.
    perTreenode *vocabularyRoot = firstPass == 1 && root ? CvDbu_GetTS(root) : nullptr;

    const char *packLanguage = language ? language : doc->m_Languages[LANG_MODERATION].utf8;
    bool reached = false;
    int result = 0;
    for (int pass = firstPass; pass <= 1; ++pass) {
        auto request = std::make_unique<CCvWebXml>();
        request->SetPrefix(pass == 0 ? std::string(name) : std::string(user) + "_" + name);
        std::string publisher = user;
        if (pass == 1 && translator) {
            publisher = translator;
        } else if (pass == 1 && vocabularyRoot) {
            char recommended[kTranslatorRoom] = {};
            if (CvDbu_GetTranslatorIdA(vocabularyRoot, packLanguage, 1, recommended, sizeof recommended) &&
                recommended[0])
                publisher = recommended;
        }
        request->SetPublisher(publisher);
        if (latest) {
            request->SetRevision(major, kLatestMinor);
        } else {
            request->SetRevision(major, minor);
            if (!parsed)
                request->SetURI(uri);
        }
        request->SetKeywords("");
        if (pass == 0) {
            request->SetType(ComponentTypeOfUriKind(kind));
            request->SetLanguage("");
        } else {
            const std::size_t length = std::strlen(packLanguage);
            if (length > kLongestCode || length < kShortestCode) {
                result = length > kLongestCode ? -4 : -5;
                break;
            }
            request->SetType(XML_TYPE_LANGUAGE_PACK);
            request->SetLanguage(packLanguage);
        }
        if (topicId != 0)
            request->SetTopicId(topicId);

        std::string text;
        const CVWEB_ERR_T code = request->LoadXmlString(text);
        if (code != CVWEB_OK) {
            web = static_cast<int>(code);
            // A language pack that cannot be had leaves the vocabulary as it was loaded.
            if (pass == 0)
                result = -2;
            break;
        }
        web = 0;
        if (text.empty()) {
            result = -16;
            break;
        }
        // Outside input: the checking read must pass before anything is read into the catalogue.
        const std::int32_t readKind = pass == 0 ? kReadDownloaded : kReadLanguagePack;
        WebReadOwnership ownership(*doc);
        CV_ERROR_STRUCT_T errors{};
        if (ReadWebText(*doc, text, readKind, kSource, &errors, &ownership, 0) <= 0) {
            ShowAndFreeErrors(&errors, doc);
            result = -1;
            break;
        }
        reached = true;
        if (ReadWebText(*doc, text, readKind, kSource, &errors, &ownership, 1) <= 0) {
            ShowAndFreeErrors(&errors, doc);
            result = -3;
            break;
        }
        ShowAndFreeErrors(&errors, doc);
        if (pass == 0 && ownership.Root())
            vocabularyRoot = CvDbu_GetTS(ownership.Root());
        if (topicId != 0)
            break;
    }
    step.Close(reached);
    return result;
}
