// CCorvaneDoc: authenticators that tie a text to its author. Each top-level element's checksum is signed by
// the forum's server while a session signs, else a plain authenticator is made here from the checksum, the
// date, the signer and this machine; both go into the element's start tag. GUI thread only: the server's
// signature blocks it.
#include "document/corvanedoc.h"

#include "cvmarkup/authenticators.h"
#include "cvmarkup/dates.h"
#include "cvmarkup/encodings.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/utf.h"
#include "cvstore/authenticity.h"
#include "cvstore/xml_reader.h"
#include "cvweb/cvweb.h"
#include "document/catalogue_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kChecksumLength = 40;
constexpr std::size_t kUserNameLimit = 64;
// The date of a plain authenticator: ISO date and time with the zone.
constexpr std::int32_t kDateStyle = 26;
// What stands in the plain authenticator where the hashed text holds the machine identifier, cut to the
// identifier's length: the identifier itself stays on this machine.
constexpr std::string_view kMachinePlaceholder = "This is space for the longer mach.ID";
constexpr std::size_t kMachineIdLimit = 35;
constexpr std::size_t kOpenedBlockSize = 128;
constexpr const char *kSignPrompt = "Messages/Popups/Login/Digital Signature/Text as Help/Login to digitally sign the "
                                    "new file.";
const std::string kCvncsUri = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cvncs_01_001.cvtv";

std::string HexOfState(const std::uint32_t state[5]) {
    char hex[kChecksumLength + 1];
    for (int i = 0; i < 5; ++i)
        std::snprintf(hex + 8 * i, 9, "%08x", state[i]);
    return std::string(hex, kChecksumLength);
}

std::string Sha1Hex(std::string_view bytes) {
    std::uint32_t state[5] = {};
    CvMarkup_Sha1Interval(reinterpret_cast<const std::uint8_t *>(bytes.data()), 0,
                          static_cast<std::int32_t>(bytes.size()) - 1, state, 0);
    return HexOfState(state);
}

// Where the quoted value or the markup construct that starts at i ends (the index after it).
std::size_t SkipQuoted(std::string_view text, std::size_t i) {
    const char quote = text[i];
    const std::size_t end = text.find(quote, i + 1);
    return end == std::string_view::npos ? text.size() : end + 1;
}

// The end (the index after its last character) of the start tag that begins at i, or npos.
std::size_t TagEnd(std::string_view text, std::size_t i) {
    for (++i; i < text.size(); ++i) {
        if (text[i] == '"' || text[i] == '\'')
            i = SkipQuoted(text, i) - 1;
        else if (text[i] == '>')
            return i + 1;
    }
    return std::string_view::npos;
}

bool StartsWithXmlWrapper(std::string_view rest) {
    return rest.size() > 3 && rest.substr(0, 3) == "xml" &&
           (rest[3] == ' ' || rest[3] == '>' || rest[3] == '\t' || rest[3] == '\r' || rest[3] == '\n');
}

struct ElementAt {
    std::size_t start = 0, end = 0;
    // The start tag of the "xml" wrapper passed over on the way, whose namespace declarations the element
    // may use; empty when none.
    std::string_view wrapper;
};

// The element to sign at or after `from`, found as the authenticators' insertion finds it (processing
// instructions, declarations and the "xml" wrapper passed over), or nothing when an end tag or the text's
// end comes first.
std::optional<ElementAt> ElementRange(std::string_view text, std::size_t from) {
    ElementAt found;
    std::size_t start = text.find('<', from);
    while (start != std::string_view::npos) {
        const std::string_view rest = text.substr(start + 1);
        if (rest.empty() || rest[0] == '/')
            return std::nullopt;
        if (rest[0] == '?' || rest[0] == '!' || StartsWithXmlWrapper(rest)) {
            const std::size_t end = rest.substr(0, 3) == "!--" ? text.find("-->", start) : TagEnd(text, start);
            if (end == std::string_view::npos)
                return std::nullopt;
            if (StartsWithXmlWrapper(rest))
                found.wrapper = text.substr(start, end - start);
            start = text.find('<', end);
            continue;
        }
        break;
    }
    if (start == std::string_view::npos)
        return std::nullopt;
    // Walks the element's tags to the end tag that closes it.
    int depth = 0;
    for (std::size_t i = start; i < text.size();) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        if (text.compare(i, 4, "<!--") == 0) {
            const std::size_t end = text.find("-->", i);
            if (end == std::string_view::npos)
                return std::nullopt;
            i = end + 3;
            continue;
        }
        if (text.compare(i, 9, "<![CDATA[") == 0) {
            const std::size_t end = text.find("]]>", i);
            if (end == std::string_view::npos)
                return std::nullopt;
            i = end + 3;
            continue;
        }
        const std::size_t end = TagEnd(text, i);
        if (end == std::string_view::npos)
            return std::nullopt;
        if (text[i + 1] == '/')
            --depth;
        else if (text[i + 1] != '?' && text[i + 1] != '!' && text[end - 2] != '/')
            ++depth;
        i = end;
        if (depth == 0) {
            found.start = start;
            found.end = end;
            return found;
        }
    }
    return std::nullopt;
}

// The element's checksum: the digest the store's reader makes of a namespace element when it checks it
// (so that the reader finds the authenticator fitting when it reads the signed text), else the SHA-1 of
// the element's bytes.
std::string ElementChecksum(std::string_view wrapper, std::string_view element, const CCorvaneDoc &doc) {
    std::string copy = std::string(wrapper) + std::string(element);
    CV_CVCS_STRUCT_T record{};
    // The texts are the caller's: the reader only digests.
    record.keep_texts = 1;
    std::memcpy(record.machine_id, doc.m_szMachineId, sizeof record.machine_id);
    record.user_prefixes = const_cast<CV_KWLIST_STRUCT_T *>(&doc.m_AdditionalUserNames);
    CV_ERROR_STRUCT_T errors{};
    // No load pass: the check pass alone changes nothing in the catalogue.
    constexpr std::int32_t kVocabulary = 3, kCheckOnly = 0;
    CvDbE_ProcessXMLString(copy.data(), nullptr, nullptr, 0, kVocabulary, u"authenticating a string", 0, 0, 0, &errors,
                           nullptr, 0, 0, 0, 0, 0, doc.m_Languages[LANG_UI].text.c_str(), doc.m_Languages[LANG_UI].utf8,
                           const_cast<CV_KWLIST_STRUCT_T *>(&doc.m_AdditionalUserNames), kCheckOnly, 0, nullptr, 0, 0,
                           0, 0, 0, 0, 0, reinterpret_cast<std::intptr_t>(&record), 0, 0, 0, 0, 0,
                           doc.m_Languages[LANG_MODERATION].utf8, 0, nullptr, 0);
    CvDbu_FreeErrorList(&errors);
    if (record.side_copy)
        std::fclose(record.side_copy);
    const bool digested = !record.active && (record.bit_count > 0 || record.fill > 0);
    return digested ? HexOfState(record.state) : Sha1Hex(element);
}

// The offline plain authenticator: the text hashed is the checksum, the date, the signer, the machine
// identifier and the check value; what is kept is that text up to the check value, with the identifier's
// place filled by the placeholder, a blank and the digest.
std::string PlainAuthenticator(const std::string &checksum, const std::string &date, const std::string &signer,
                               std::string machine) {
    if (machine.size() > kMachineIdLimit)
        machine.resize(kMachineIdLimit);
    char check[42] = {};
    CvDbu_GetPlainCheckText(check);
    const std::string lead = checksum + " " + date + " " + signer + " ";
    std::string hashed = lead + machine + check;
    const std::string digest = Sha1Hex(hashed);
    std::string placeholder(kMachinePlaceholder.substr(0, std::min(machine.size(), kMachinePlaceholder.size())));
    placeholder.resize(machine.size(), '.');
    std::string plain = lead + placeholder + " " + digest;
    volatile char *wipe = hashed.data();
    for (std::size_t i = 0; i < hashed.size(); ++i)
        wipe[i] = 0;
    return plain;
}

struct Authenticators {
    std::string authenticator; // base64 of the server's signature, empty offline
    std::string plain;
};

} // namespace

int CCorvaneDoc::SignFile(CV_XML_STRUCT_T *xml, char *checksum, int checksumSize, int superuser, char *fragment,
                          int fragmentSize, int offline, intptr_t /*owner*/, const char *signer, void *) {
    const bool hasText = xml && xml->text && xml->used > 0;
    const bool hasChecksum = checksum && checksumSize > 0 && checksum[0] != '\0';
    // A text-less call signs its checksum alone; with neither there is nothing to sign.
    if (!hasText && !hasChecksum)
        return 0;
    CCvWebUser *user = CCvWebUser::GetInstance();
    const int zone = m_nLocalTimeZone - 24;
    const std::uint64_t now = CvMarkup_GetTimeString(nullptr, 0, 1, zone / 2, 30 * (zone % 2));

    // The signer: the logged-in user while his forum session lasts; another named signer logs in anew.
    std::string signerName;
    bool session = user && user->GetSID() && m_strLoggedInUser.size() <= kUserNameLimit;
    if (session && signer && m_strLoggedInUser != signer) {
        Logout();
        session = false;
    }
    if (session) {
        signerName = m_strLoggedInUser;
    } else {
        if (signer)
            signerName = std::string(signer).substr(0, kUserNameLimit);
        if (!offline) {
            const int login =
                LoginWithSavedCredentials(1, cvtext::Help(kSignPrompt), signer ? signerName.c_str() : nullptr);
            if (login == 2)
                offline = 1;
            else if (login == 1)
                signerName = m_strLoggedInUser;
        }
    }

    std::string machine(m_szMachineId, strnlen(m_szMachineId, 40));
    std::string sum =
        hasChecksum ? std::string(checksum, strnlen(checksum, static_cast<std::size_t>(checksumSize))) : "";
    Authenticators last;
    std::size_t position = 0;
    for (;;) {
        std::optional<ElementAt> range;
        if (hasText) {
            range = ElementRange(std::string_view(xml->text, xml->used), position);
            if (!range)
                return -1;
        }
        if (sum.empty())
            sum = ElementChecksum(range->wrapper, std::string_view(xml->text + range->start, range->end - range->start),
                                  *this);

        bool signOffline = offline != 0;
        if (!signOffline && !(user && user->GetSID())) {
            int login = 0;
            if (!superuser) {
                login = LoginWithSavedCredentials(0, cvtext::Help(kSignPrompt), m_strLoggedInUser.c_str());
            } else if (m_strLoggedInUser != "cv") {
                // The maker's own signature: only the superuser's password opens it.
                if (user) {
                    user->ResetSession(CVWEB_SESSION_FORUM);
                    user->SetPassword(std::string());
                }
                login = LoginWithSavedCredentials(0, u"Superuser password is required.", "cv");
            }
            if (login == 2)
                return -1;
        }
        Authenticators made;
        if (!signOffline) {
            auto request = std::make_unique<CCvWebXml>();
            unsigned char *signature = nullptr;
            std::int32_t length = 0;
            const CVWEB_ERR_T code = request->EncryptChecksum(sum.c_str(), signature, length);
            if (code == CVWEB_ERR_LOGIN_REQUIRED) {
                signOffline = true;
            } else if (code != CVWEB_OK) {
                std::free(signature);
                return static_cast<int>(code);
            } else {
                std::string base64(static_cast<std::size_t>(length) * 4 / 3 + 8, '\0');
                base64.resize(static_cast<std::size_t>(
                    CvMarkup_ToBase64(signature, static_cast<std::uint32_t>(length), base64.data(), 0, 0)));
                std::uint8_t opened[kOpenedBlockSize + 1] = {};
                CvMarkup_DeencryptAuthenticator(signature, length, opened);
                made.authenticator = base64;
                made.plain = reinterpret_cast<const char *>(opened);
            }
            std::free(signature);
        }
        if (signOffline) {
            char date[64] = {};
            CvMarkup_MakeDateA(now, kDateStyle, date, sizeof date, zone / 2, 30 * (zone % 2));
            made.plain = PlainAuthenticator(sum, date, signerName, machine);
        }
        last = made;
        if (!hasText)
            break;
        const int inserted = CvMarkup_InsertAuthenticators(made.plain.c_str(), made.authenticator.c_str(), xml,
                                                           static_cast<std::int32_t>(range->start));
        position = range->end + static_cast<std::size_t>(inserted > 0 ? inserted : 0);
        const std::string_view rest(xml->text, xml->used);
        if (position + 1 >= rest.size() || rest[position] != '<' || rest[position + 1] == '/')
            break;
        sum.clear();
    }
    if (checksum && checksumSize > 0)
        std::snprintf(checksum, static_cast<std::size_t>(checksumSize), "%s", sum.c_str());

    if (fragment) {
        std::string attributes[2];
        for (int i = 0; i < 2; ++i) {
            char *escaped = nullptr;
            CvMarkup_EscapeXMLStringA(&escaped, i == 0 ? last.authenticator.c_str() : last.plain.c_str(), 0, 0, "susn");
            attributes[i] = escaped ? escaped : "";
            void *block = escaped;
            CvMarkup_Free(&block);
        }
        const int needed = std::snprintf(fragment, static_cast<std::size_t>(fragmentSize > 0 ? fragmentSize : 0),
                                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cvncs='%s'\n\t"
                                         "cvncs:authenticator='%s'\n\tcvncs:plain_authenticator='%s'></xml>",
                                         kCvncsUri.c_str(), attributes[0].c_str(), attributes[1].c_str());
        if (needed < 0 || needed + 1 > fragmentSize)
            return -11;
    }
    return 0;
}

int CCorvaneDoc::CheckSignedText(std::string_view text, const char *uri) const {
    if (!uri)
        return 0;
    static constexpr std::string_view kPlain = " cvncs:plain_authenticator='";
    int signedElements = 0;
    std::size_t position = 0;
    while (const std::optional<ElementAt> range = ElementRange(text, position)) {
        const std::string_view element = text.substr(range->start, range->end - range->start);
        position = range->end;
        // The authenticators sit at the end of the start tag: the element as it was signed is the element
        // without them.
        const std::size_t tagEnd = TagEnd(element, 0);
        const std::size_t at = element.find(kPlain);
        if (tagEnd == std::string_view::npos || at == std::string_view::npos || at > tagEnd)
            return 0;
        const std::size_t valueStart = at + kPlain.size();
        const std::size_t valueEnd = element.find('\'', valueStart);
        if (valueEnd == std::string_view::npos || valueEnd > tagEnd)
            return 0;
        std::string plain(element.substr(valueStart, valueEnd - valueStart));
        for (std::size_t apos; (apos = plain.find("&apos;")) != std::string::npos;)
            plain.replace(apos, 6, "'");
        const std::size_t close = element[tagEnd - 2] == '/' ? tagEnd - 2 : tagEnd - 1;
        const std::string original =
            std::string(element.substr(0, at)) + std::string(element.substr(close, element.size() - close));
        const std::string sum = ElementChecksum(range->wrapper, original, *this);
        if (plain.size() < kChecksumLength || plain.compare(0, kChecksumLength, sum) != 0)
            return 0;

        CV_CVCS_STRUCT_T record{};
        for (int w = 0; w < 5; ++w)
            record.state[w] =
                static_cast<std::uint32_t>(std::stoul(sum.substr(8 * static_cast<std::size_t>(w), 8), nullptr, 16));
        record.plain_authenticator =
            static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(plain.size() + 1), 1, "chks"));
        if (!record.plain_authenticator)
            return 0;
        std::memcpy(record.plain_authenticator, plain.data(), plain.size());
        // The forum's signature, when the element carries one, is checked in place of the plain one.
        static constexpr std::string_view kSigned = " cvncs:authenticator='";
        if (const std::size_t sig = element.find(kSigned); sig != std::string_view::npos && sig < tagEnd) {
            const std::size_t from = sig + kSigned.size();
            const std::size_t to = element.find('\'', from);
            if (to != std::string_view::npos && to > from && to < tagEnd) {
                record.authenticator =
                    static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(to - from + 1), 1, "chks"));
                if (record.authenticator)
                    std::memcpy(record.authenticator, element.data() + from, to - from);
            }
        }
        const std::size_t uriLength = std::strlen(uri);
        record.uri = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(uriLength + 1), 1, "chks"));
        if (record.uri)
            std::memcpy(record.uri, uri, uriLength);
        std::memcpy(record.machine_id, m_szMachineId, sizeof record.machine_id);
        record.user_prefixes = const_cast<CV_KWLIST_STRUCT_T *>(&m_AdditionalUserNames);
        const int checked = CvDbu_CheckAuthenticator(&record, 0);
        CvDbu_FreeCVCSPointers(&record);
        if (checked != 1)
            return 0;
        ++signedElements;
        if (position >= text.size() || text[position] != '<' || text.compare(position, 2, "</") == 0)
            break;
    }
    return signedElements > 0 ? 1 : 0;
}
