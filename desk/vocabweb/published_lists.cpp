// What has been published, as the forum's component service lists it: everything of one publisher, and
// the published revisions of one installed vocabulary with the newest minor revision of its major. Both
// block the GUI thread behind the wait cursor; the caller owns the request object.
#include "vocabweb/web_vocabularies.h"

#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/wait_cursor.h"
#include "cvstore/authenticity.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/namespaces.h"
#include "cvstore/node_record.h"
#include "cvstore/system_log.h"
#include "cvstore/xml_reader.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

// Document kind of the catalogue's reader for component listings.
constexpr std::int32_t kReadListing = 14;
constexpr std::size_t kNameRoom = 65;

// Hands a listing to the catalogue's reader, which appends the listed file names to the list.
void ReadListing(std::string &text, const std::u16string &key, const char16_t *language, CV_KWLIST_STRUCT_T *identities,
                 CV_KWLIST_STRUCT_T *list) {
    CV_CVCS_STRUCT_T support{};
    CV_ERROR_STRUCT_T errors{};
    CvDbE_ProcessXMLString(text.data(), nullptr, nullptr, 0, kReadListing, key.c_str(), 0,
                           reinterpret_cast<std::intptr_t>(list), 0, &errors, nullptr, 0, 0, 0, 0, 0,
                           language ? language : u"en", "en", identities, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, 0,
                           reinterpret_cast<std::intptr_t>(&support), 0, 0, 0, 0, 0, "en", 0, nullptr, 0);
    CvDbu_FreeCVCSPointers(&support);
    CvDbu_FreeErrorList(&errors);
}

// The listing request, then the line that tells the system log of a failure; the listing text is empty
// after one.
CVWEB_ERR_T ListComponents(CCvWebXml *xml, const char *publisher, const char *prefix, std::string &text) {
    const CVWEB_ERR_T code = xml->ListXmlString(text);
    if (code != CVWEB_OK) {
        text.clear();
        const char16_t *reason = CvWebErrStr(code);
        CvDbu_AddToSystemLogFile(u'\\', u"ListXml attempt for publisher %s and prefix %s failed: CvWebError(%s)\r\n",
                                 publisher, prefix, cvplat::Utf16ToUtf8(reason ? reason : u"").c_str());
    }
    return code;
}

// The URI of a listed file under the publisher's folders of the vocabulary base: the folders are the
// first four letters of the user folder ("_" for missing ones).
std::string CandidateUri(const std::string &user, const std::string &file) {
    const auto letter = [&](std::size_t i) { return i < user.size() ? user[i] : '_'; };
    std::string uri = CV_VOCABULARY_BASE;
    for (const std::size_t i : {0, 1, 2})
        uri.append(1, '/').append(1, letter(i));
    uri.append(1, letter(3));
    uri.append(1, '/').append(user).append(1, '/').append(file);
    return uri;
}

// A listed file name: name, "_", two-digit major, "_", three-digit minor, extension.
struct ListedFile {
    std::string name;
    int major = 0, minor = 0;
};
std::optional<ListedFile> SplitListedFile(const std::string &file) {
    const std::size_t dot = file.rfind('.');
    const std::string stem = file.substr(0, dot);
    if (dot == std::string::npos || stem.size() < 8 || stem[stem.size() - 4] != '_' || stem[stem.size() - 7] != '_')
        return std::nullopt;
    const std::string majorText = stem.substr(stem.size() - 6, 2), minorText = stem.substr(stem.size() - 3);
    for (const char c : majorText + minorText)
        if (c < '0' || c > '9')
            return std::nullopt;
    return ListedFile{stem.substr(0, stem.size() - 7), std::stoi(majorText), std::stoi(minorText)};
}

} // namespace

XML_TYPE ComponentTypeOfUriKind(int kind) {
    return kind == CV_URI_MODULE      ? XML_TYPE_MODULE
           : kind == CV_URI_QUALIFIER ? XML_TYPE_QUALIFIER
                                      : XML_TYPE_TAG_VOCABULARY;
}

CVWEB_ERR_T FetchPublishedVocabularyList(const char *publisher, CCvWebXml *xml, const char16_t *uiLanguage,
                                         CV_KWLIST_STRUCT_T *identities, CV_KWLIST_STRUCT_T *published) {
    if (!xml || !published)
        return CVWEB_ERR_BAD_ARGS;
    CWaitCursor wait;
    const std::string user = publisher ? publisher : "";
    xml->SetPublisher(user);
    xml->SetType(XML_TYPE_TAG_VOCABULARY);
    xml->SetPrefix("");
    xml->SetURI("");
    xml->SetRevision(-1, -1);
    xml->SetKeywords("");
    std::string text;
    const CVWEB_ERR_T code = ListComponents(xml, user.c_str(), "", text);
    ReadListing(text, u"prefix", uiLanguage, identities, published);
    return code;
}

void FindNewerPublishedRevision(CCvWebXml *xml, perTreenode *root, int *newest, int *found, int *vocabularyUri,
                                const char16_t *moderationLanguage, CV_KWLIST_STRUCT_T *identities) {
    if (!xml || !root || !newest || !found || !vocabularyUri)
        return;
    CWaitCursor wait;
    const char *uri = CvDbu_GetURI(root->root ? root->root : root->keyword);
    const std::string installedUri = uri ? uri : "";
    std::int32_t minorPosition = 0, minor = 0, major = 0, kind = 0;
    char name[kNameRoom] = {}, user[kNameRoom] = {};
    *vocabularyUri = CvMarkup_GetURIInfo(installedUri.c_str(), minorPosition, minor, &major, name, user, &kind);

    xml->SetType(ComponentTypeOfUriKind(kind));
    char prefix[kNameRoom] = {};
    if (*vocabularyUri) {
        xml->SetPrefix(name);
        xml->SetPublisher(user);
        xml->SetURI("");
    } else {
        CvDbE_GetPrefixName(0, installedUri.c_str(), root->keyword, prefix);
        xml->SetPrefix(prefix);
        xml->SetPublisher("cv");
        xml->SetURI(installedUri);
    }
    xml->SetRevision(-1, -1);
    xml->SetKeywords("");
    std::string text;
    ListComponents(xml, user, name, text);

    CV_KWLIST_STRUCT_T listed{0, 0, 1, nullptr, nullptr};
    ReadListing(text, cvplat::Utf8ToUtf16(name), moderationLanguage, identities, &listed);
    auto *record = static_cast<CV_NAMESPACE_RECORD *>(root->namespace_record);
    const bool versioned = *vocabularyUri && std::strcmp(user, "cv") != 0;
    if (!*vocabularyUri) {
        // A namespace URI names no revision: the one the catalogue holds is the installed one.
        major = record ? record->loaded_version[0] : 0;
        minor = record ? record->loaded_version[1] : 0;
    }
    std::int32_t newestMinor = minor;
    for (int i = 0; i < listed.count; ++i) {
        const std::string file = listed.keys[i] ? reinterpret_cast<const char *>(listed.keys[i]) : "";
        if (versioned) {
            const std::string candidate = CandidateUri(user, file);
            std::int32_t position = 0, listedMinor = 0, listedMajor = 0, listedKind = 0;
            char listedName[kNameRoom] = {}, listedUser[kNameRoom] = {};
            if (!CvMarkup_GetURIInfo(candidate.c_str(), position, listedMinor, &listedMajor, listedName, listedUser,
                                     &listedKind))
                continue;
            *found = 1;
            if (std::strcmp(listedName, name) == 0 && listedMajor == major && listedMinor > newestMinor) {
                *newest = i;
                newestMinor = listedMinor;
            }
        } else if (file.size() > 5 && file.ends_with(".cvtv")) {
            *found = 1;
            // Another kind of namespace: only a revision of its own prefix above the installed one is newer.
            const std::optional<ListedFile> listedFile = SplitListedFile(file);
            if (!*vocabularyUri && listedFile && listedFile->name == prefix &&
                (listedFile->major > major || (listedFile->major == major && listedFile->minor > newestMinor))) {
                *newest = i;
                major = listedFile->major;
                newestMinor = listedFile->minor;
            }
        }
    }
    CvMarkup_FreeKwAllocList(&listed);

    if (*vocabularyUri && *newest >= 0 && record) {
        record->newest_version[0] = static_cast<std::uint16_t>(major);
        record->newest_version[1] = static_cast<std::uint16_t>(newestMinor);
    }
}
