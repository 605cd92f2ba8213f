// Component exchange: listing, loading, verifying, querying and publishing shared components.
#include "xml_request.h"

#include "cvmarkup/encodings.h"
#include "cvplatform/file_replace.h"

#include <cstdlib>
#include <cstring>

using cvweb::ReplyText;

namespace {

// Both tables are indexed by the component type number, so they must keep the same order and
// length, and KnownType must cover exactly their range of 0 to 7. Type 1, for instance, gives the
// name language pack and the extension cvlp.
constexpr const char *kTypeNames[] = {"tag vocabulary",        "language pack",   "tag vocabulary qualifier",
                                      "tag vocabulary module", "tag set",         "search query",
                                      "search result",         "pane arrangement"};
constexpr const char *kTypeExtensions[] = {"cvtv", "cvlp", "cvtvq", "cvtvm", "cvts", "cvsq", "cvsr", "cvpa"};

bool KnownType(int type) {
    return type >= 0 && type <= 7;
}

// Text of the element at `pos` (opened by `open`) up to `close`, with or without the tags.
std::optional<std::string_view> Element(const ReplyText &reply, std::size_t pos, std::string_view open,
                                        std::string_view close, bool withTags) {
    // The search starts behind the opening text, so the closing tag has to follow it. A missing
    // closing tag gives nullopt, which differs from an element with no content, where the result
    // is an empty view.
    const std::size_t end = reply.Find(close, pos + open.size());
    if (end == ReplyText::npos)
        return std::nullopt;
    // The result is a view that owns no text, so callers copy it into a string while the reply is
    // still there.
    return withTags ? reply.Slice(pos, end + close.size()) : reply.Slice(pos + open.size(), end);
}

// Both slash kinds count as separators: files/a.cvts gives a.cvts, a name without a slash comes
// back whole, and a path ending in a slash gives an empty string.
std::string LastPathComponent(const std::string &path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

const char *CvWebXmlTypeName(int type) {
    return KnownType(type) ? kTypeNames[type] : "unknown";
}
const char *CvWebXmlTypeExtension(int type) {
    return KnownType(type) ? kTypeExtensions[type] : "unknown";
}

CCvWebXml::CCvWebXml() {
    CCvWebApp::InitConfig(m_config);
}

CCvWebXml::~CCvWebXml() {
    CCvWebApp::FreeConfig(m_config);
}

bool CCvWebXml::SetPrefix(std::string text) {
    m_prefix = std::move(text);
    return true;
}
bool CCvWebXml::SetPublisher(std::string text) {
    m_publisher = std::move(text);
    return true;
}
bool CCvWebXml::SetURI(std::string text) {
    m_uri = std::move(text);
    return true;
}
bool CCvWebXml::SetLanguage(std::string text) {
    m_language = std::move(text);
    return true;
}
bool CCvWebXml::SetChecksum(std::string text) {
    m_checksum = std::move(text);
    return true;
}
bool CCvWebXml::SetKeywords(std::string text) {
    m_keywords = std::move(text);
    return true;
}
bool CCvWebXml::SetSubject(std::string text) {
    m_subject = std::move(text);
    return true;
}
bool CCvWebXml::SetPostMode(std::string text) {
    m_postMode = std::move(text);
    return true;
}

// A negative number means that part of the revision is unset: AddComponentFields then leaves it
// out, while 0 is sent as a real value.
void CCvWebXml::SetRevision(std::int32_t major, std::int32_t minor) {
    m_major = major;
    m_minor = minor;
}

// A null pointer removes the session id, while an empty string still counts as having one, because
// m_hasSid and not the text decides. StartSession and Send both go by that flag.
bool CCvWebXml::SetSID(const char *sid) {
    m_hasSid = sid != nullptr;
    m_sid = sid ? sid : "";
    return true;
}

bool CCvWebXml::GetPrefix(std::string &text) const {
    text = m_prefix;
    return !m_prefix.empty();
}

bool CCvWebXml::GetPublisher(std::string &text) const {
    text = m_publisher;
    return !m_publisher.empty();
}

bool CCvWebXml::GetForumId(std::int32_t &id) const {
    id = m_forumId;
    return true;
}

bool CCvWebXml::GetPost(std::int32_t &id) const {
    id = m_postId;
    return true;
}

// Sets the post id to -1, the value QueryPosted also starts from before it reads a reply.
bool CCvWebXml::NewForumDestination() {
    m_postId = -1;
    return true;
}

std::string CCvWebXml::LanguageOrDefault() const {
    return m_language.empty() ? "en" : m_language;
}

// Needs the user object, whose forum session is borrowed here. An id set earlier through SetSID is
// kept; the user's id is taken over only when there is none.
CVWEB_ERR_T CCvWebXml::StartSession() {
    CCvWebUser *user = CCvWebUser::GetInstance();
    if (!user)
        return CVWEB_ERR_NO_INSTANCE;
    const CVWEB_ERR_T code = user->StartSession(CVWEB_SESSION_FORUM);
    if (code != CVWEB_OK)
        return code;
    if (!m_hasSid)
        SetSID(user->GetSID());
    return CVWEB_OK;
}

// Drops the id held here as well as the user's session. If only the user's were reset, m_hasSid
// would stay set and the next StartSession would keep the old id.
void CCvWebXml::ResetSession(CVWEB_SESSION kind) {
    SetSID(nullptr);
    if (CCvWebUser *user = CCvWebUser::GetInstance())
        user->ResetSession(kind);
}

CVWEB_ERR_T CCvWebXml::doCurl(const std::string &url, const char *logName) {
    // The list is replaced for each request, so it holds just the current session id and not one
    // from before a reset.
    m_config.secrets = {m_sid};
    return cvweb::RunRequest(m_config, url, logName);
}

// Runs one request from a set of callbacks: build the body, send it, read the reply. If a
// multipart callback is present it is used, otherwise form. The body is built anew on each call,
// so a repeated Send picks up the session id that is current by then. An error from the builder
// ends the call before anything is sent, and an error from doCurl ends it before read is called.
CVWEB_ERR_T CCvWebXml::Send(const Request &request) {
    CVWEB_ERR_T code = CVWEB_OK;
    // The session id travels in the body, never in the address.
    if (request.multipart) {
        std::vector<CvWebFormPart> parts;
        code = request.multipart(parts);
        if (code != CVWEB_OK)
            return code;
        if (m_hasSid)
            parts.push_back(cvweb::ValuePart("sid", m_sid));
        cvweb::SetMultipartBody(m_config, std::move(parts));
    } else {
        std::string body;
        code = request.form(body);
        if (code != CVWEB_OK)
            return code;
        // The id joins text that is already encoded, so it has to be encoded by hand. The
        // ampersand is needed only when a field precedes it: mode=list is followed by &sid=, while
        // an empty body starts with sid= directly.
        if (m_hasSid)
            body += (body.empty() ? "sid=" : "&sid=") + cvweb::PercentEncode(m_sid);
        cvweb::SetFormBody(m_config, std::move(body));
    }
    code = doCurl(CCvWebApp::GetForumBaseUrl() + request.path, request.logName);
    if (code != CVWEB_OK)
        return code;
    return request.read(ReplyText::Of(m_config));
}

// Wraps Send with session start and one retry. The callbacks may run twice, so they must be able
// to build the body again and to discard whatever an earlier reading left behind.
CVWEB_ERR_T CCvWebXml::RunWithRetry(const Request &request) {
    CVWEB_ERR_T code = StartSession();
    if (code != CVWEB_OK)
        return code;
    code = Send(request);
    // Only a lost login is repeated; success and other errors go straight back to the caller. The
    // second result is returned as it is, even when it asks for a login again.
    if (code != CVWEB_ERR_LOGIN_REQUIRED)
        return code;
    // The forum forgot the session: log in afresh and try exactly once more.
    ResetSession(CVWEB_SESSION_FORUM);
    code = StartSession();
    if (code != CVWEB_OK)
        return code;
    return Send(request);
}

// The body passed in must already hold a field, as the joining ampersand is added unconditionally;
// BuildPostArg therefore puts mode in first. Prefix and type are sent in every case, the other
// fields only when set.
void CCvWebXml::AddComponentFields(std::string &body) const {
    cvweb::FormBuilder form;
    form.Add("prefix", m_prefix).Add("type", CvWebXmlTypeName(m_type));
    if (!m_publisher.empty())
        form.Add("publisher", m_publisher);
    if (m_type == XML_TYPE_LANGUAGE_PACK)
        form.Add("cvlang", LanguageOrDefault());
    if (m_major >= 0)
        form.Add("major", m_major);
    if (m_minor >= 0)
        form.Add("minor", m_minor);
    if (!m_checksum.empty())
        form.Add("checksum", m_checksum);
    if (!m_uri.empty())
        form.Add("uri", m_uri);
    if (!m_keywords.empty())
        form.Add("keywords", m_keywords);
    body += '&';
    body += form.Text();
}

// Returns false for an operation other than verify, load and list or for an unknown type, and the
// callers turn that into CVWEB_ERR_BAD_ARGS without contacting the forum. For a list with prefix
// abc, the body starts as mode=list and grows to mode=list&prefix=abc, followed by the type and
// the optional fields.
bool CCvWebXml::BuildPostArg(std::string &body, std::string &url, CVWEB_OPERATION operation) const {
    const char *path = nullptr;
    const char *mode = nullptr;
    switch (operation) {
    case CVWEB_OP_VERIFY:
        path = "cvxml/verify.php", mode = "verify";
        break;
    case CVWEB_OP_LOAD:
        path = "cvxml/load.php", mode = "load";
        break;
    case CVWEB_OP_LIST:
        path = "cvxml/list.php", mode = "list";
        break;
    default:
        return false;
    }
    if (!KnownType(m_type))
        return false;
    url = CCvWebApp::GetForumBaseUrl() + path;
    body = cvweb::FormBuilder().Add("mode", mode).Text();
    AddComponentFields(body);
    return true;
}

// Common path of the calls that want one element of the reply as text. Its callbacks capture the
// arguments by reference, which works because RunWithRetry finishes before this method returns.
// The text is cleared first and assigned only when a complete element is found, so a failure
// leaves it empty.
CVWEB_ERR_T CCvWebXml::ElementRequest(const char *path, const std::string &body, const char *logName, const char *open,
                                      const char *close, bool withTags, std::string &text) {
    text.clear();
    Request request{path, logName,
                    [&](std::string &out) {
                        out = body;
                        return CVWEB_OK;
                    },
                    nullptr,
                    [&](const ReplyText &reply) -> CVWEB_ERR_T {
                        for (std::size_t pos = 0; pos < reply.Size(); ++pos) {
                            if (reply.At(pos, open)) {
                                // An opening tag without its closing tag is passed over.
                                if (auto element = Element(reply, pos, open, close, withTags)) {
                                    text = *element;
                                    return CVWEB_OK;
                                }
                            }
                            // An error ahead of the element ends the scan, while one behind a
                            // complete element is not reached.
                            if (auto error = cvweb::ErrorAt(reply, pos))
                                return *error;
                        }
                        return CVWEB_ERR_NO_RESULT;
                    }};
    return RunWithRetry(request);
}

CVWEB_ERR_T CCvWebXml::ListXmlString(std::string &text) {
    std::string body, url;
    // Cleared here as well, because bad arguments return before ElementRequest gets to clear it.
    text.clear();
    if (!BuildPostArg(body, url, CVWEB_OP_LIST))
        return CVWEB_ERR_BAD_ARGS;
    return ElementRequest("cvxml/list.php", body, "listxml-curl.html", "<xml_list>", "</xml_list>", false, text);
}

CVWEB_ERR_T CCvWebXml::LoadXmlString(std::string &text) {
    std::string body, url;
    text.clear();
    if (!BuildPostArg(body, url, CVWEB_OP_LOAD))
        return CVWEB_ERR_BAD_ARGS;
    return ElementRequest("cvxml/load.php", body, "loadxml-curl.html", "<payload>", "</payload>", false, text);
}

// The text is loaded completely before the file is touched, so a failed request does not open the
// path at all.
CVWEB_ERR_T CCvWebXml::LoadXmlToFile(const std::u16string &path) {
    std::string text;
    const CVWEB_ERR_T code = LoadXmlString(text);
    if (code != CVWEB_OK)
        return code;
    cvplat::ReplacingFileWriter file(cvweb::Narrow(path));
    std::error_code ec;
    if (!file.Open(ec))
        return CVWEB_ERR_XML_OPEN;
    // Commit runs only after the write succeeded. Either failure is reported as CVWEB_ERR_WRITE,
    // while a failed Open has its own code.
    if (!file.Write(text.data(), text.size(), ec) || !file.Commit(ec))
        return CVWEB_ERR_WRITE;
    return CVWEB_OK;
}

CVWEB_ERR_T CCvWebXml::VerifyXml() {
    std::string body, url;
    if (!BuildPostArg(body, url, CVWEB_OP_VERIFY))
        return CVWEB_ERR_BAD_ARGS;
    Request request{"cvxml/verify.php", "verify-curl.html",
                    [&](std::string &out) {
                        out = body;
                        return CVWEB_OK;
                    },
                    nullptr,
                    [](const ReplyText &reply) -> CVWEB_ERR_T {
                        for (std::size_t pos = 0; pos < reply.Size(); ++pos) {
                            // Only the start of the element is compared, so text after the word
                            // Verified does not matter. A checksum element that says something
                            // else is passed over, and the scan goes on to an error or to
                            // CVWEB_ERR_NO_RESULT.
                            if (reply.At(pos, "<checksum>Verified"))
                                return CVWEB_OK;
                            if (auto error = cvweb::ErrorAt(reply, pos))
                                return *error;
                        }
                        return CVWEB_ERR_NO_RESULT;
                    }};
    return RunWithRetry(request);
}

// Looks up the forum post that belongs to the component and stores its ids and attachment in
// members, which PostXml uses when it edits a post. Success does not mean that a post exists: when
// the forum reports none, the call still returns CVWEB_OK, so callers have to check the post id.
CVWEB_ERR_T CCvWebXml::QueryPosted(std::string &description) {
    Request request{"cvxml/query_posted.php", "query_posted-curl.html",
                    [this](std::string &body) {
                        cvweb::FormBuilder form;
                        form.Add("prefix", m_prefix);
                        if (m_type == XML_TYPE_LANGUAGE_PACK)
                            form.Add("cvlang", LanguageOrDefault());
                        form.Add("major", m_major).Add("minor", m_minor).Add("type", CvWebXmlTypeName(m_type));
                        body = form.Text();
                        return CVWEB_OK;
                    },
                    nullptr,
                    [&](const ReplyText &reply) -> CVWEB_ERR_T {
                        // Whatever the reply holds, a component with no post leaves no post behind.
                        m_attachment.clear();
                        m_postId = -1;
                        for (std::size_t pos = 0; pos < reply.Size(); ++pos) {
                            if (reply.At(pos, "<post_id>")) {
                                // The added 9, like the 10 and 11 below, is the length of the
                                // opening tag, so that Number starts at the first character behind
                                // it.
                                m_postId = static_cast<std::int32_t>(reply.Number(pos + 9));
                            } else if (reply.At(pos, "<forum_id>")) {
                                m_forumId = static_cast<std::int32_t>(reply.Number(pos + 10));
                            } else if (reply.At(pos, "<description>")) {
                                auto text = Element(reply, pos, "<description>", "</description>", false);
                                if (!text)
                                    return CVWEB_ERR_NO_RESULT;
                                description = *text;
                            } else if (reply.At(pos, "<attach_id>")) {
                                m_attachId = static_cast<std::int32_t>(reply.Number(pos + 11));
                            } else if (reply.At(pos, "<attachment>")) {
                                auto text = Element(reply, pos, "<attachment>", "</attachment>", false);
                                if (!text)
                                    return CVWEB_ERR_NO_RESULT;
                                // The attachment ends the scan, so the ids and the description
                                // count only if they come earlier in the reply.
                                m_attachment = *text;
                                return CVWEB_OK;
                            } else if (reply.At(pos, "<no_post_found>")) {
                                return CVWEB_OK;
                            } else if (auto error = cvweb::ErrorAt(reply, pos)) {
                                return *error;
                            }
                        }
                        return CVWEB_ERR_NO_RESULT;
                    }};
    description.clear();
    const CVWEB_ERR_T code = RunWithRetry(request);
    // The reader may have failed halfway with a post id already stored, or may not have run at all
    // because the session or the transfer failed. Clearing here keeps the post of an earlier query
    // from being taken for the current component's.
    if (code != CVWEB_OK) {
        m_attachment.clear();
        m_postId = -1;
    }
    return code;
}

// On success the caller owns the buffer and releases it with free, since it comes from malloc.
// Success can also mean a null buffer and a length of 0, when the forum's value is shorter than 4
// characters.
CVWEB_ERR_T CCvWebXml::EncryptChecksum(const char *sha1, unsigned char *&buffer, std::int32_t &length) {
    buffer = nullptr;
    length = 0;
    Request request{"cvxml/encrypt_sha1.php", "encrypt-curl.html",
                    [&](std::string &body) {
                        cvweb::FormBuilder form;
                        form.Add("sha1", sha1 ? sha1 : "");
                        if (!m_prefix.empty()) {
                            char revision[32];
                            // Builds a name such as abc_01_002.cvts for prefix abc, major 1, minor
                            // 2 and a type with the extension cvts. A language pack gets its
                            // language in front of the dot, as in abc_01_002-en.cvlp.
                            std::snprintf(revision, sizeof revision, "_%02d_%03d", m_major, m_minor);
                            std::string desc = m_prefix + revision;
                            if (m_type == XML_TYPE_LANGUAGE_PACK)
                                desc += "-" + LanguageOrDefault();
                            desc += '.';
                            desc += CvWebXmlTypeExtension(m_type);
                            form.Add("desc", desc);
                        }
                        body = form.Text();
                        return CVWEB_OK;
                    },
                    nullptr,
                    [&](const ReplyText &reply) -> CVWEB_ERR_T {
                        // The reader starts from an empty state because a retry can run it a
                        // second time. At first the pointer is null, which free accepts.
                        std::free(buffer);
                        buffer = nullptr;
                        length = 0;
                        for (std::size_t pos = 0; pos < reply.Size(); ++pos) {
                            if (reply.At(pos, "<encrypted>")) {
                                auto text = Element(reply, pos, "<encrypted>", "</encrypted>", false);
                                if (!text)
                                    return CVWEB_ERR_NO_RESULT;
                                if (text->size() < 4)
                                    return CVWEB_OK;
                                const std::string value(*text);
                                // Base64 turns four characters into at most three bytes, so the
                                // text length plus 8 leaves room: 40 characters give at most 30
                                // bytes in a vector of 48.
                                std::vector<std::uint8_t> decoded(value.size() + 8);
                                const std::uint32_t n = CvMarkup_FromBase64(value.c_str(), decoded.data(),
                                                                            static_cast<std::uint32_t>(decoded.size()));
                                // The extra 4 bytes make room for the zero written behind the
                                // data, which length does not count.
                                buffer = static_cast<unsigned char *>(std::malloc(n + 4));
                                if (!buffer)
                                    return CVWEB_ERR_NO_MEMORY;
                                std::memcpy(buffer, decoded.data(), n);
                                buffer[n] = 0;
                                length = static_cast<std::int32_t>(n);
                                return CVWEB_OK;
                            }
                            if (auto error = cvweb::ErrorAt(reply, pos))
                                return *error;
                        }
                        return CVWEB_ERR_NO_RESULT;
                    }};
    return RunWithRetry(request);
}

CVWEB_ERR_T CCvWebXml::CategoryListXml(std::string &text) {
    const std::string body = cvweb::FormBuilder().Add("mode", "list_cats").Add("arg", "").Text();
    // The opening text stops before the bracket, so a tag with attributes matches as well. The
    // tags stay in the result, unlike in ListXmlString and LoadXmlString.
    return ElementRequest("cvxml/list_categories.php", body, "catlist-curl.html", "<bbinfo:categories",
                          "</bbinfo:categories>", true, text);
}

CVWEB_ERR_T CCvWebXml::ForumListXml(std::int32_t category, std::string &text) {
    const std::string body = cvweb::FormBuilder().Add("mode", "list_forum").Add("c", category).Text();
    return ElementRequest("cvxml/list_forums.php", body, "forumlist-curl.html", "<bbinfo:forums", "</bbinfo:forums>",
                          true, text);
}

CVWEB_ERR_T CCvWebXml::TopicListXml(std::int32_t forum, std::int32_t days, std::string &text) {
    cvweb::FormBuilder form;
    form.Add("mode", "list_topic").Add("f", forum);
    // With 0 days the topicdays field is left out altogether.
    if (days != 0)
        form.Add("topicdays", days);
    return ElementRequest("cvxml/list_topics.php", form.Text(), "topiclist-curl.html", "<bbinfo:topics",
                          "</bbinfo:topics>", true, text);
}

// Uploads the file as a multipart form and reports how the forum stored it. It calls Send
// directly, so the session must have been started before, and a lost login goes back to PostXml,
// which repeats the whole sequence.
CVWEB_ERR_T CCvWebXml::AddAttachment(const std::string &filePath, std::string &name, std::string &fileTime,
                                     std::int64_t &fileSize) {
    Request request{"posting.php", "addattachment-curl.html", nullptr,
                    [&](std::vector<CvWebFormPart> &parts) -> CVWEB_ERR_T {
                        const char *idName = nullptr;
                        std::int32_t id = -1;
                        // The start of the post mode selects which id names the target: the post
                        // for an edit, the forum for a new topic, the topic for a reply. Any other
                        // mode ends the request before it is sent, as does an empty prefix.
                        if (m_postMode.starts_with("editpost"))
                            idName = "p", id = m_postId;
                        else if (m_postMode.starts_with("newtopic"))
                            idName = "f", id = m_forumId;
                        else if (m_postMode.starts_with("reply"))
                            idName = "t", id = m_topicId;
                        else
                            return CVWEB_ERR_BAD_POST_MODE;
                        if (m_prefix.empty())
                            return CVWEB_ERR_BAD_ARGS;
                        parts.push_back(cvweb::ValuePart("add_attachment_body", "0"));
                        parts.push_back(cvweb::ValuePart("posted_attachments_body", "0"));
                        parts.push_back(cvweb::FilePart("fileupload", filePath));
                        parts.push_back(cvweb::ValuePart("add_attachment", "Add Attachment"));
                        parts.push_back(cvweb::ValuePart("mode", m_postMode));
                        parts.push_back(cvweb::ValuePart(idName, std::to_string(id)));
                        if (!m_publisher.empty())
                            parts.push_back(cvweb::ValuePart("publisher", m_publisher));
                        parts.push_back(cvweb::ValuePart("prefix", m_prefix));
                        if (m_type == XML_TYPE_LANGUAGE_PACK)
                            parts.push_back(cvweb::ValuePart("cvlang", LanguageOrDefault()));
                        parts.push_back(cvweb::ValuePart("major", std::to_string(m_major)));
                        parts.push_back(cvweb::ValuePart("minor", std::to_string(m_minor)));
                        if (!m_checksum.empty())
                            parts.push_back(cvweb::ValuePart("checksum", m_checksum));
                        parts.push_back(cvweb::ValuePart("type", CvWebXmlTypeName(m_type)));
                        if (!m_uri.empty())
                            parts.push_back(cvweb::ValuePart("uri", cvweb::PercentEncode(m_uri)));
                        if (!m_keywords.empty())
                            parts.push_back(cvweb::ValuePart("keywords", m_keywords));
                        return CVWEB_OK;
                    },
                    [&](const ReplyText &reply) -> CVWEB_ERR_T {
                        // The reply is the forum's posting form; three of its fields describe the stored attachment.
                        auto field = [](std::string_view fieldName) {
                            // Gives the text from the name attribute up to the opening quote of
                            // the value, so a field is recognised only with the two attributes in
                            // this order and spacing.
                            return "name=\"" + std::string(fieldName) + "\" value=\"";
                        };
                        const std::string listField = field("attachment_list[]");
                        const std::string timeField = field("filetime_list[]");
                        const std::string sizeField = field("filesize_list[]");
                        auto value = [&](std::size_t pos, const std::string &tag) {
                            const std::size_t start = pos + tag.size();
                            const std::size_t end = reply.FindChar('"', start);
                            return std::string(reply.Slice(start, end == ReplyText::npos ? reply.Size() : end));
                        };
                        for (std::size_t pos = 0; pos < reply.Size(); ++pos) {
                            if (reply.At(pos, listField)) {
                                name = value(pos, listField);
                            } else if (reply.At(pos, timeField)) {
                                fileTime = value(pos, timeField);
                            } else if (reply.At(pos, sizeField)) {
                                // The size ends the scan, so name and time are picked up only when
                                // they stand before it. A reply without the size gives
                                // CVWEB_ERR_NO_RESULT.
                                fileSize = reply.Number(pos + sizeField.size());
                                return CVWEB_OK;
                            } else if (auto error = cvweb::ErrorAt(reply, pos)) {
                                return *error;
                            }
                        }
                        return CVWEB_ERR_NO_RESULT;
                    }};
    return Send(request);
}

// Relies on m_attachment, m_attachId and m_postId as QueryPosted left them. Like AddAttachment it
// uses Send directly, leaving session start and retry to PostXml.
CVWEB_ERR_T CCvWebXml::DelAttachment() {
    Request request{"posting.php", "delattachment-curl.html", nullptr,
                    [&](std::vector<CvWebFormPart> &parts) -> CVWEB_ERR_T {
                        parts.push_back(cvweb::ValuePart("add_attachment_body", "0"));
                        parts.push_back(cvweb::ValuePart("posted_attachments_body", "0"));
                        parts.push_back(cvweb::ValuePart("attachment_list[]", m_attachment));
                        parts.push_back(cvweb::ValuePart("filename_list[]", LastPathComponent(m_attachment)));
                        parts.push_back(cvweb::ValuePart("extension_list[]", CvWebXmlTypeExtension(m_type)));
                        parts.push_back(cvweb::ValuePart("attach_id_list[]", std::to_string(m_attachId)));
                        parts.push_back(cvweb::ValuePart("del_attachment[" + m_attachment + "]", "Delete Attachment"));
                        parts.push_back(cvweb::ValuePart("mode", m_postMode));
                        parts.push_back(cvweb::ValuePart("p", std::to_string(m_postId)));
                        return CVWEB_OK;
                    },
                    [](const ReplyText &reply) -> CVWEB_ERR_T {
                        // No success marker is looked for: a reply counts as success when no
                        // position in it holds an error.
                        for (std::size_t pos = 0; pos < reply.Size(); ++pos)
                            if (auto error = cvweb::ErrorAt(reply, pos))
                                return *error;
                        return CVWEB_OK;
                    }};
    return Send(request);
}

// Publishes in up to three requests: in edit mode the old attachment is deleted, then the new file
// is uploaded, and last the post itself is submitted. Each step runs only if the one before
// succeeded. The third argument is unnamed and has no effect.
CVWEB_ERR_T CCvWebXml::PostXml(std::string message, std::string filePath, std::string) {
    CVWEB_ERR_T code = StartSession();
    if (code != CVWEB_OK)
        return code;

    // There are at most two rounds, attempt 0 and 1. A lost login at any step starts the sequence
    // again from the top under a new session, instead of repeating only the request that failed.
    for (int attempt = 0;; ++attempt) {
        code = CVWEB_OK;
        // An edited post loses its old file first; without a known attachment there is nothing to remove.
        if (m_postMode.starts_with("editpost") && !m_attachment.empty())
            code = DelAttachment();
        std::string name, fileTime;
        std::int64_t fileSize = 0;
        if (code == CVWEB_OK) {
            // The default subject is built once, since SetSubject stores it for a second round:
            // publisher Ann, prefix abc and the type name tag set give Ann's abc tag set.
            if (m_subject.empty()) {
                std::string subject = m_publisher + "'s " + m_prefix + " " + CvWebXmlTypeName(m_type);
                if (m_type == XML_TYPE_LANGUAGE_PACK)
                    subject += " (" + m_language + ")";
                SetSubject(subject);
            }
            code = AddAttachment(filePath, name, fileTime, fileSize);
        }
        if (code == CVWEB_OK) {
            Request post{"posting.php", "posting-curl.html",
                         [&](std::string &body) -> CVWEB_ERR_T {
                             // The form carries the name and size that AddAttachment has just read
                             // from the forum's reply, not the local filePath.
                             cvweb::FormBuilder form;
                             form.Add("subject", m_subject)
                                 .Add("message", message)
                                 .Add("add_attachment_body", "0")
                                 .Add("posted_attachments_body", "0")
                                 .Add("attachment_list[]", name)
                                 .Add("filename_list[]", LastPathComponent(name))
                                 .Add("extension_list[]", CvWebXmlTypeExtension(m_type))
                                 .Add("mimetype_list[]", "application/octet-stream")
                                 .Add("filesize_list[]", fileSize);
                             if (m_notify)
                                 form.Add("notify", "true");
                             // The mode sent is the fixed word and not m_postMode, which is
                             // compared only by its start. The target id follows the same choice
                             // as in AddAttachment, and a reply goes without topictype.
                             if (m_postMode.starts_with("editpost"))
                                 form.Add("topictype", "1").Add("mode", "editpost").Add("p", m_postId);
                             else if (m_postMode.starts_with("newtopic"))
                                 form.Add("topictype", "1").Add("mode", "newtopic").Add("f", m_forumId);
                             else if (m_postMode.starts_with("reply"))
                                 form.Add("mode", "reply").Add("t", m_topicId);
                             else
                                 return CVWEB_ERR_BAD_POST_MODE;
                             form.Add("post", "Submit").Add("prefix", m_prefix);
                             if (m_type == XML_TYPE_LANGUAGE_PACK)
                                 form.Add("cvlang", LanguageOrDefault());
                             form.Add("major", m_major).Add("minor", m_minor).Add("type", CvWebXmlTypeName(m_type));
                             body = form.Text();
                             return CVWEB_OK;
                         },
                         nullptr, [](const ReplyText &reply) { return cvweb::ScanForSuccess(reply, "<success>"); }};
            code = Send(post);
        }
        // Ends the loop on success, on an error other than a lost login, and after the second
        // round whatever its result.
        if (code != CVWEB_ERR_LOGIN_REQUIRED || attempt > 0)
            return code;
        ResetSession(CVWEB_SESSION_FORUM);
        code = StartSession();
        if (code != CVWEB_OK)
            return code;
    }
}
