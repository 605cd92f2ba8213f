// CVWEB_ERR_T texts, the mapping of transfer results, and the services' error elements.
#include "internal.h"

#include "cvplatform/utf.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace cvweb {

namespace {

// Longer texts are cut to 4095 characters, which leaves room for the terminator.
constexpr std::size_t kStoreSize = 4096; // wide characters, terminator included

// The last message captured from a reply, and the unknown-message text built from it.
char16_t g_message[kStoreSize];
// Kept apart from g_message because the text is built around that message. CvWebErrStr hands out
// pointers to both arrays, so a pointer stays valid for the life of the program while its text
// changes with the next write.
char16_t g_unknownText[kStoreSize];

// Cuts the text to fit and ends it with a zero in every case. A text of 5000 characters keeps its
// first 4095, with the zero at index 4095; an empty text leaves just the zero at index 0. The
// store must have kStoreSize elements, since the pointer carries no length.
void CopyToStore(char16_t *store, std::u16string_view text) {
    const std::size_t n = std::min(text.size(), kStoreSize - 1);
    std::copy_n(text.data(), n, store);
    store[n] = 0;
}

// Converts the reply's UTF-8 bytes and replaces the message captured before. Only the latest
// message is held, so CvWebErrStr has to be asked before another reply with a message is examined.
void CaptureMessage(std::string_view message) {
    CopyToStore(g_message, cvplat::Utf8ToUtf16(message));
}

// One row of the text table. The text is a string literal, so CvWebErrStr can return the pointer
// without copying, and nobody has to free it.
struct CodeText {
    CVWEB_ERR_T code;
    const char16_t *text;
};

// Searched from the top by CvWebErrStr, so the first row with a code wins and the order matters
// only if a code appears twice. Codes without a row get kFallback. The user notice code 0x20000000
// needs no row, because its text comes from the reply and is returned before this table is
// reached.
constexpr CodeText kTexts[] = {
    {0, u"Success"},
    {18, u"Partial file transfer."},
    {0x80000003, u"XML open failed"},
    {0x80000004, u"write failed"},
    {0x80000006, u"Failed to save user community data"},
    {0x80000007, u"Not registered user"},
    {0x80000008, u"Bad HTTP POST args"},
    {0x8000000b, u"A password is required"},
    {0x8000000c, u"The maximum number of login attempts has been exceeded. You are not allowed to login for the "
                 u"next 15 minutes."},
    {0x80000028, u"Corvane ID is not registered. Operation not permitted"},
    {0x80000029, u"Sorry, but that Corvane ID does not exist."},
    {0x8000002a, u"Sorry, but this Corvane ID contains an invalid character such as '."},
    {0x8000002b, u"Sorry, but this Corvane ID has been disallowed."},
    {0x8000002c, u"Sorry, but this Corvane ID has already been taken."},
    {0x80000032, u"Sorry, but your password cannot be retrieved because your account is currently inactive. Please "
                 u"contact the forum administrator for more information."},
    {0x80000033, u"Password incorrect"},
    {0x80000034, u"The password entered is incorrect"},
    {0x8000003c, u"Your account has been created. However, the Corvane community requires account activation. An "
                 u"activation key has been sent to the e-mail address you provided. Please check your e-mail for "
                 u"further information"},
    {0x80000064, u"Your account has been created. However, the Corvane community requires account activation. An "
                 u"activation key has been sent to the e-mail address you provided. Please check your e-mail for "
                 u"further information"},
    {0x8000003d, u"Sorry, but that e-mail address is already registered to a user."},
    {0x8000003e, u"Sorry, but the limit on the use of that e-mail address has been reached."},
    {0x8000003f, u"Sorry, but this e-mail address has been banned."},
    {0x80000040, u"Sorry, but this e-mail address is invalid."},
    {0x80000041, u"The e-mail address you supplied does not match the one listed for that Corvane ID."},
    {0x80000046, u"Sorry, the Corvane community is currently unavailable. Please try again later."},
    {0x80000047, u"The selected forum does not exist."},
    {0x80000048, u"The selected forum is locked."},
    {0x80000049, u"The selected topic is locked."},
    {0x8000004a, u"There is no such post."},
    {0x8000004b, u"You must specify a subject when publishing a new component."},
    {0x8000004c, u"You must provide a description when publishing a new component."},
    {0x8000004d, u"You do not have authorization to publish in this forum."},
    {0x8000004e, u"You do not have authorization to publish a reply in this forum."},
    {0x8000004f, u"You do not have authorization to publish a sticky post in this forum."},
    {0x80000050, u"No post mode specified."},
    {0x80000051, u"Must specify a category"},
    {0x80000052, u"Attachment too big."},
    {0x80000053, u"Sorry, you have reached your maximum Upload Quota Limit"},
    {0x80000055, u"You cannot make another post so soon after your last"},
    {0x80000065, u"You have specified an incorrect or inactive Corvane ID, or an invalid password."},
    {0x80000066, u"Sorry, but that Corvane ID does not exist."},
    {0x80000067, u"The e-mail address you supplied does not match any Corvane ID."},
    {0x8000006e, u"No topics or posts met your search criteria."},
    {0x80000078, u"Login required."},
    {0x80000079, u"Corvane ID lookup failed"},
    {0x8000007a, u"Prefix too short"},
    {0x8000007b, u"Nickname is not valid"},
    {0x8000007c, u"Database select failed."},
    {0x800000c8, u"XML component already present"},
    {0x800000c9, u"XML component not found in database"},
    {0x800000ca, u"XML file not found on server"},
    {0x800000cb, u"XML file open failed"},
    {0x800000cc, u"XML mkdir failed"},
    {0x800000cd, u"XML move failed"},
    {0x800000ce, u"XML checksum mismatch"},
    {0x800000cf, u"XML type not supported"},
    {0x800000d0, u"No encryption support installed on server"},
    {0x8000012c, u"M2G not found"},
    {0x8000012d, u"M2G already exists"},
    {0x8000012e, u"M2G mkdir failed"},
    {0x8000012f, u"M2G move failed"},
    {0x80000130, u"M2G download failed"},
    {0x80000131, u"M2G signature required"},
    {0x80000140, u"CVDS already exists"},
    {0x80000141, u"CVDS mkdir failed"},
    {0x80000142, u"CVDS move failed"},
    {0x80000190, u"Access is denied"},
    {0x80000400, u"Transport unsupported protocol"},
    {0x80000401, u"Transport communication failure"},
    {0x80000402, u"Transport init failed"},
    {0x80000403, u"Transport request URL badly formed"},
    {0x80000404, u"Couldn't resolve proxy"},
    {0x80000405, u"Couldn't resolve host"},
    {0x80000406, u"Couldn't connect"},
    {0x80000407, u"Transport write error"},
    {0x80000408, u"Transport read error"},
    {0x80000409, u"Transport out of memory"},
    {0x8000040a, u"Transport operation timed out"},
    {0x8000040b, u"Protocol post error"},
    {0x8000040c, u"SSL connect error"},
    {0x8000040d, u"Bad download resume"},
    {0x8000040e, u"Transport couldn't read file"},
    {0x8000040f, u"Transport aborted by callback"},
    {0x80000410, u"Bad SSL peer certificate"},
    {0x80000411, u"SSL engine not found"},
    {0x80000412, u"SSL failed to set engine"},
    {0x80000413, u"Transport send error"},
    {0x80000414, u"Transport recv error"},
    {0x80000415, u"SSL problem with local certificate"},
    {0x80000416, u"SSL couldn't use specified cipher"},
    {0x80000417, u"SSL problem with the CA"},
    {0x80000418, u"Transport maximum file size exceeded"},
    {0x80000419, u"Failed to initialize SSL engine"},
    {0x8000041a, u"Protocol login denied"},
    {0x8000041b, u"Server gave no response"},
    {0x80000800, u"Unable to upload XML component file."},
    {0x80000801, u"Expected response from server was not received."},
    {0x80000802, u"Response do not contain the desired result nor an error"},
    {0x80000804, u"Not supported"},
    {0x80000805, u"The server redirected a request that may not be redirected"},
    {0x80000806, u"The server's reply is larger than allowed"},
};

// Returned for a code without a row in kTexts, so that callers get a usable string for unlisted
// codes too.
constexpr const char16_t *kFallback = u"CvWeb error has no string translation.";

// Ties the text a service sends to the code callers receive. The key is compared literally as a
// beginning, so whatever follows it in the reply does not matter.
struct ServerKey {
    const char *key;
    CVWEB_ERR_T code;
};

// Both macros join adjacent literals at compile time, so the name must be a string literal. The
// closed form includes the space and slash before the final bracket and stands for an element
// without content; the open form stops behind the start tag, so that message text can follow.
// Other spacing or a further attribute in the reply does not match.
#define CVERROR_CLOSED(name) "<CVERROR ERRORCODE=\"" name "\" />"
#define CVERROR_OPEN(name) "<CVERROR ERRORCODE=\"" name "\">"

// Searched in this order; a key matches when the reply text at the position begins with it.
constexpr ServerKey kServerKeys[] = {
    {"<CVGUI_CORVANE_ID_INVALID>", 0x8000007b},
    {"<CVGUI_PASSWORD_INVALID>", 0x80000034},
    {CVERROR_OPEN("CVBB_USER_NOTICE"), 0x20000000},
    {CVERROR_CLOSED("CVBB_CORVANE_ID_CREATED"), 0x8000003c},
    {CVERROR_CLOSED("CVBB_EMAIL_INVALID"), 0x80000040},
    {CVERROR_CLOSED("CVBB_EMAIL_DISALLOWED"), 0x8000003f},
    {CVERROR_CLOSED("CVBB_EMAIL_ALREADY_TAKEN"), 0x8000003d},
    {CVERROR_CLOSED("CVBB_EMAIL_OVERUSE"), 0x8000003e},
    {CVERROR_CLOSED("CVBB_EMAIL_INCORRECT"), 0x80000041},
    {CVERROR_OPEN("CVBB_NO_IDS_FOR_EMAIL"), 0x80000067},
    {CVERROR_CLOSED("CVBB_PASSWORD_INCORRECT"), 0x80000033},
    {CVERROR_CLOSED("CVBB_CORVANE_ID_ALREADY_TAKEN"), 0x8000002c},
    {CVERROR_CLOSED("CVBB_CORVANE_ID_DOES_NOT_EXIST"), 0x80000029},
    {CVERROR_CLOSED("CVBB_CORVANE_ID_ILLEGAL"), 0x8000002a},
    {CVERROR_CLOSED("CVBB_CORVANE_ID_DISALLOWED"), 0x8000002b},
    {CVERROR_CLOSED("CVBB_COMMUNITY_UNAVAILABLE"), 0x80000046},
    {CVERROR_CLOSED("CVBB_CORVANE_ID_NOT_REGISTERED"), 0x80000028},
    {CVERROR_CLOSED("CVBB_LOGIN_FAILED"), 0x80000065},
    {CVERROR_CLOSED("CVBB_LOGIN_REQUIRED"), 0x80000078},
    {CVERROR_CLOSED("CVBB_LOGIN_ATTEMPTS_EXCEEDED"), 0x8000000c},
    {CVERROR_CLOSED("CVBB_NO_SUCH_CORVANE_ID"), 0x80000066},
    {CVERROR_CLOSED("CVBB_PASSWORD_UNAVAILABLE"), 0x80000032},
    {CVERROR_CLOSED("CVBB_FORUM_DOES_NOT_EXIST"), 0x80000047},
    {CVERROR_CLOSED("CVBB_FORUM_LOCKED"), 0x80000048},
    {CVERROR_CLOSED("CVBB_TOPIC_LOCKED"), 0x80000049},
    {CVERROR_CLOSED("CVBB_POST_DOES_NOT_EXIST"), 0x8000004a},
    {CVERROR_CLOSED("CVBB_SUBJECT_REQUIRED"), 0x8000004b},
    {CVERROR_CLOSED("CVBB_DESCRIPTION_REQUIRED"), 0x8000004c},
    {CVERROR_CLOSED("CVBB_FORUM_NO_POST_AUTH"), 0x8000004d},
    {CVERROR_CLOSED("CVBB_FORUM_NO_REPLY_AUTH"), 0x8000004e},
    {CVERROR_CLOSED("CVBB_FORUM_NO_STICKY_AUTH"), 0x8000004f},
    {CVERROR_CLOSED("CVBB_UPLOAD_FAILED"), 0x80000800},
    {CVERROR_CLOSED("CVBB_NO_POST_MODE_SPECIFIED"), 0x80000050},
    {CVERROR_CLOSED("CVBB_CATEGORY_REQUIRED"), 0x80000051},
    {CVERROR_CLOSED("CVBB_ATTACHMENT_TOO_BIG"), 0x80000052},
    {CVERROR_CLOSED("CVBB_UPLOAD_QUOTA_REACHED"), 0x80000053},
    {CVERROR_CLOSED("CVBB_COMPONENT_INSERT_FAILED"), 0x80000054},
    {CVERROR_CLOSED("CVBB_POST_RATE_TOO_HIGH"), 0x80000055},
    {CVERROR_CLOSED("CVBB_SEARCH_FAILED"), 0x8000006e},
    {CVERROR_CLOSED("CVBB_SEARCH_INFO_INSERT_FAILED"), 0x8000006f},
    {"<CVXML_PREFIX_TOO_SHORT>", 0x8000007a},
    {"Session login required", 0x80000078},
    {"Corvane ID lookup failed", 0x80000079},
    {"<CVXML_ALREADY_PRESENT>", 0x800000c8},
    {"<CVXML_COMPONENT_NOT_FOUND>", 0x800000c9},
    {"<CVXML_FILE_NOT_FOUND>", 0x800000ca},
    {"<CVXML_OPEN_FAILED>", 0x800000cb},
    {"<CVXML_MKDIR_FAILED>", 0x800000cc},
    {"<CVXML_MOVE_FAILED>", 0x800000cd},
    {"<SMXML_CHECKSUM_MISMATCH>", 0x800000ce},
    {"<CVXML_TYPE_NOT_SUPPORTED>", 0x800000cf},
    {"<CVXML_NO_ENCRYPTION>", 0x800000d0},
    {"<CVXML_SELECT_FAILED>", 0x8000007c},
    {"<CVDS_M2G_NOT_FOUND>", 0x8000012c},
    {"<CVDS_M2G_ALREADY_EXISTS>", 0x8000012d},
    {"<CVDS_M2G_MKDIR_FAILED>", 0x8000012e},
    {"<CVDS_M2G_MOVE_FAILED>", 0x8000012f},
    {"<CVDS_M2G_DOWNLOAD_FAILED>", 0x80000130},
    {"<CVDS_M2G_SIGNATURE_REQUIRED>", 0x80000131},
    {"<CVDS_ALREADY_EXISTS>", 0x80000140},
    {"<CVDS_MKDIR_FAILED>", 0x80000141},
    {"<CVDS_MOVE_FAILED>", 0x80000142},
    {"<CVDS_ACCESS_DENIED>", 0x80000190},
};
// Pins the size of the table: adding or removing a row stops the build until this number is
// changed as well.
static_assert(std::size(kServerKeys) == 63);

// Tells by the top four bits whether the text of a code comes from the reply. 0x20000000 gives 2
// and qualifies, 0x80000034 gives 8 and does not. Of the codes in kServerKeys only that of the
// user notice qualifies.
bool IsServerMessage(CVWEB_ERR_T code) {
    const CVWEB_ERR_T top = code >> 28;
    return top == 0x2 || top == 0x4;
}

// Returns a row of the static table, which stays valid for good, or null when no key begins at
// this position. It looks at this one position only; moving through the reply is left to the
// caller.
const ServerKey *KeyAt(const ReplyText &reply, std::size_t pos) {
    for (const ServerKey &key : kServerKeys)
        if (reply.At(pos, key.key))
            return &key;
    return nullptr;
}

// End of a message starting at `start`: the first "<" from one character later on (which also catches
// the closing tag), or the end of the reply.
std::string_view MessageFrom(const ReplyText &reply, std::size_t start) {
    // For "<error>Bad id" followed by a closing tag, start is 7; the search begins at 8 and finds
    // the bracket at 13, so the slice from 7 up to 13 is "Bad id". Without any bracket the message
    // runs to the end of the reply.
    const std::size_t end = reply.FindChar('<', start + 1);
    return reply.Slice(start, end == ReplyText::npos ? reply.Size() : end);
}

} // namespace

// Reads an optional minus sign and the decimal digits behind it, stopping at the first other
// character or the end of the reply: "-42<" gives -42. Leading blanks and a plus sign are not
// skipped. No digits, or a position past the end, gives 0, which a caller cannot tell from a real
// zero.
std::int64_t ReplyText::Number(std::size_t pos) const {
    std::int64_t value = 0;
    bool negative = false;
    if (pos < bytes_.size() && bytes_[pos] == '-') {
        negative = true;
        ++pos;
    }
    for (; pos < bytes_.size() && bytes_[pos] >= '0' && bytes_[pos] <= '9'; ++pos) {
        // Keeps the multiplication from overflowing. The largest value let through is
        // 922337203685477578, which with a 9 appended gives 9223372036854775789, still below
        // INT64_MAX. Digits beyond that are passed over without changing the value, so twenty
        // nines give 999999999999999999, eighteen of them. The negation at the end cannot overflow
        // either.
        if (value < (INT64_MAX - 9) / 10)
            value = value * 10 + (bytes_[pos] - '0');
    }
    return negative ? -value : value;
}

// Turns the error element at pos into a code; pos must be the position of its opening bracket, as
// ErrorAt ensures. In mode 2 the element is "<error>" and the key is looked for in its content. In
// the other mode the key is the element itself, so the lookup starts at pos.
CVWEB_ERR_T FindServerError(const ReplyText &reply, std::size_t pos, int mode) {
    if (mode == 2) {
        // "<error>" has seven characters, so for an element at position 20 the content starts at
        // 27.
        const std::size_t inner = pos + 7; // behind "<error>"
        if (const ServerKey *key = KeyAt(reply, inner))
            return key->code;
        // The content is no known key, so it is kept as free text. CvWebErrStr quotes it when
        // asked for the code returned here.
        CaptureMessage(MessageFrom(reply, inner));
        return CVWEB_ERR_UNKNOWN_MESSAGE;
    }
    const ServerKey *key = KeyAt(reply, pos);
    if (!key)
        return CVWEB_ERR_UNKNOWN_MESSAGE;
    // For such codes the key is only the start tag, and the message begins right behind it. It has
    // to be captured now, because the code alone does not carry the text.
    if (IsServerMessage(key->code))
        CaptureMessage(MessageFrom(reply, pos + std::strlen(key->key)));
    return key->code;
}

// An empty optional means that no error element begins here, so a scan can go on; a value ends the
// scan even if the element's key is unknown. The call is more than a test, since it may replace
// the captured message.
std::optional<CVWEB_ERR_T> ErrorAt(const ReplyText &reply, std::size_t pos) {
    if (reply.At(pos, "<CVERROR "))
        return FindServerError(reply, pos, 1);
    if (reply.At(pos, "<error>"))
        return FindServerError(reply, pos, 2);
    return std::nullopt;
}

// Walks the reply one position at a time and lets whichever comes first decide, the success tag or
// an error element. An error behind the success tag is therefore not seen, and at the same
// position the tag wins. A reply with neither, an empty one included, gives CVWEB_ERR_NO_RESULT.
CVWEB_ERR_T ScanForSuccess(const ReplyText &reply, std::string_view successTag) {
    for (std::size_t pos = 0; pos < reply.Size(); ++pos) {
        if (reply.At(pos, successTag))
            return CVWEB_OK;
        if (auto code = ErrorAt(reply, pos))
            return *code;
    }
    return CVWEB_ERR_NO_RESULT;
}

// Translates a libcurl result into this module's own range, so that callers handle one kind of
// code for transfer failures and service errors. Only CURLE_OK becomes 0.
CVWEB_ERR_T MapTransportResult(int curlCode) {
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_OK:
        return 0;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return 0x80000400;
    case CURLE_URL_MALFORMAT:
        return 0x80000403;
    case CURLE_COULDNT_RESOLVE_PROXY:
        return 0x80000404;
    case CURLE_COULDNT_RESOLVE_HOST:
        return 0x80000405;
    case CURLE_COULDNT_CONNECT:
        return 0x80000406;
    case CURLE_PARTIAL_FILE:
        return 0x8000041c;
    case CURLE_WRITE_ERROR:
        return 0x80000407;
    case CURLE_READ_ERROR:
        return 0x80000408;
    case CURLE_OUT_OF_MEMORY:
        return 0x80000409;
    case CURLE_OPERATION_TIMEDOUT:
        return 0x8000040a;
    case CURLE_HTTP_POST_ERROR:
        return 0x8000040b;
    case CURLE_SSL_CONNECT_ERROR:
        return 0x8000040c;
    case CURLE_BAD_DOWNLOAD_RESUME:
        return 0x8000040d;
    case CURLE_FILE_COULDNT_READ_FILE:
        return 0x8000040e;
    case CURLE_ABORTED_BY_CALLBACK:
        return 0x8000040f;
    // Result 51 was the old peer-certificate result; today's libcurl reports every failed peer
    // verification, a certificate that does not chain to the trusted authorities included, as 60.
    case CURLE_OBSOLETE51:
        return 0x80000410;
    case CURLE_GOT_NOTHING:
        return 0x8000041b;
    case CURLE_SSL_ENGINE_NOTFOUND:
        return 0x80000411;
    case CURLE_SSL_ENGINE_SETFAILED:
        return 0x80000412;
    case CURLE_SEND_ERROR:
        return 0x80000413;
    case CURLE_RECV_ERROR:
        return 0x80000414;
    case CURLE_SSL_CERTPROBLEM:
        return 0x80000415;
    case CURLE_SSL_CIPHER:
        return 0x80000416;
    case CURLE_PEER_FAILED_VERIFICATION:
        return 0x80000417;
    case CURLE_FILESIZE_EXCEEDED:
        return 0x80000418;
    case CURLE_SSL_ENGINE_INITFAILED:
        return 0x80000419;
    case CURLE_LOGIN_DENIED:
        return 0x8000041a;
    // Catches results without a case of their own, including ones a newer libcurl may add, so an
    // unlisted failure is not taken for success.
    default:
        return CVWEB_ERR_TRANSPORT;
    }
}

} // namespace cvweb

// Returns a pointer the caller must not free; it is not null on any path. It points either to a
// literal or to one of the two static arrays. In the latter case the text reflects the latest
// captured message, not necessarily the reply that produced the given code, so copy it if it has
// to last.
extern "C" const char16_t *CvWebErrStr(CVWEB_ERR_T code) {
    using namespace cvweb;
    if (IsServerMessage(code))
        return g_message;
    // With "Disk full" captured, the result reads: Unknown error message "Disk full" embedded in
    // HTML response. The captured message itself is left unchanged, so asking again gives the same
    // text. The frame counts towards the store size, so a very long message loses the closing
    // words.
    if (code == CVWEB_ERR_UNKNOWN_MESSAGE) {
        std::u16string text = u"Unknown error message \"";
        text += g_message;
        text += u"\" embedded in HTML response";
        CopyToStore(g_unknownText, text);
        return g_unknownText;
    }
    for (const CodeText &entry : kTexts)
        if (entry.code == code)
            return entry.text;
    return kFallback;
}
