// CvWeb, the web client: every exchange of the system with the forum, its component, search-info and
// music services, and the store. Requests run synchronously on the caller's thread and report their
// outcome as a CVWEB_ERR_T code; nothing crosses this interface as an exception.
#pragma once

#include "cvplatform/types.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#define CVWEB_API __attribute__((visibility("default")))

typedef std::uint32_t CVWEB_ERR_T;

// Codes the library produces itself (the server's own codes come from its error elements).
enum : CVWEB_ERR_T {
    CVWEB_OK = 0,
    CVWEB_ERR_NO_MEMORY = 0x80000002,
    CVWEB_ERR_XML_OPEN = 0x80000003,
    CVWEB_ERR_WRITE = 0x80000004,
    CVWEB_ERR_NOT_REGISTERED = 0x80000007,
    CVWEB_ERR_BAD_ARGS = 0x80000008,
    CVWEB_ERR_BAD_POST_MODE = 0x80000009,
    CVWEB_ERR_NO_USERNAME = 0x8000000a,
    CVWEB_ERR_NO_PASSWORD = 0x8000000b,
    CVWEB_ERR_NO_SEARCH_INFO = 0x80000014,
    CVWEB_ERR_GZAR_NO_PATH = 0x80000019,
    CVWEB_ERR_GZAR_TRUNCATED = 0x8000001a,
    CVWEB_ERR_DATA_DAMAGED = 0x8000001b,
    CVWEB_ERR_FILE_CREATE = 0x8000001d,
    CVWEB_ERR_MKDIR = 0x8000001e,
    CVWEB_ERR_LOGIN_REQUIRED = 0x80000078,
    CVWEB_ERR_XML_FILE_NOT_FOUND = 0x800000ca,
    CVWEB_ERR_UNKNOWN_MESSAGE = 0x800001f4,
    CVWEB_ERR_TRANSPORT = 0x80000401,
    CVWEB_ERR_TRANSPORT_INIT = 0x80000402,
    CVWEB_ERR_TRANSPORT_WRITE = 0x80000407,
    CVWEB_ERR_ABORTED = 0x8000040f,
    CVWEB_ERR_NO_REPLY = 0x80000801,
    CVWEB_ERR_NO_RESULT = 0x80000802,
    // A redirect the request may not follow: one that carries a password, PIN or session id follows
    // none; others follow only https redirects to the same host and port, at most five.
    CVWEB_ERR_REDIRECT_REFUSED = 0x80000805,
    // The reply (counted after decoding) or download passed its size limit.
    CVWEB_ERR_REPLY_TOO_LARGE = 0x80000806,
    CVWEB_ERR_NOT_SUPPORTED = 0x80000804,
    CVWEB_ERR_NO_INSTANCE = 0xc0000001,
};

// The text of a code, owned by the library: valid until the next request that captures a server
// message or the next call for the unknown-message code.
extern "C" CVWEB_API const char16_t *CvWebErrStr(CVWEB_ERR_T code);

// Message posted to a download's progress receiver.
constexpr UINT CVWEB_WM_DOWNLOAD_PROGRESS = 0x8000 + 26;

// Receiver of download progress: wParam the bytes received so far (0 for the first block), lParam the
// expected total. Called on the downloading thread; a receiver on another thread queues the message.
class CVWEB_API CCvWebProgressSink {
public:
    virtual ~CCvWebProgressSink();
    virtual void PostProgress(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

// Posts each progress message to a thread's queue, where that thread's message loop picks it up.
class CVWEB_API CCvWebThreadProgress : public CCvWebProgressSink {
public:
    explicit CCvWebThreadProgress(DWORD threadId) : m_threadId(threadId) {}
    void PostProgress(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    DWORD m_threadId;
};

// One part of a multipart form post: a plain value, a file read from disk, or bytes sent from memory
// without a file name.
struct CVWEB_API CvWebFormPart {
    enum Kind { Value, File, Memory };
    Kind kind = Value;
    std::string name;
    std::string data; // the value, the file path or the bytes
    std::string contentType;
};

// Transfer record, one per request object.
struct CVWEB_API _curl_config_t {
    void *transfer = nullptr; // easy handle of the transfer in progress
    CVWEB_ERR_T replyResult = 0;
    std::uint32_t flags = 0;
    std::int32_t requestKind = 0; // 4 form post, 3 multipart form post
    std::vector<char> reply;      // reply bytes; its size is the reply capacity
    std::uint32_t replyLength = 0;
    std::uint32_t replyCapacity = 0;
    std::vector<CvWebFormPart> parts; // multipart body
    std::string postText;             // form body (already percent-encoded)
    bool hasPostText = false;
    bool acceptEncodings = false;
    std::string caBundle;
    std::string caFolder;
    std::int32_t localPort = 0;
    std::int32_t localPortRange = 0;
    std::FILE *errorStream = nullptr;
    CCvWebProgressSink *progress = nullptr;
    std::atomic<bool> abort{false};
    char userAgent[128] = {};
    // Texts that must never reach a reply log (passwords and session ids of the request).
    std::vector<std::string> secrets;
};

enum : std::uint32_t {
    CVWEB_FLAG_NO_PROGRESS = 0x400,
    CVWEB_FLAG_FOLLOW_REDIRECTS = 0x800000,
    CVWEB_FLAG_MUTE = 0x10000000,
};

struct _curl_out_t;
typedef std::size_t (*CvWebWriter)(char *data, std::size_t size, std::size_t count, void *out);

// Output record of one transfer: the writer that receives each block of the reply, and the record of
// the request. A download extends it with its target file.
struct CVWEB_API _curl_out_t {
    _curl_config_t *config = nullptr;
    CvWebWriter writer = nullptr;
};

// Input record of one transfer. Uploads always travel as multipart parts, so nothing is ever streamed
// and the record carries nothing.
struct CVWEB_API _curl_in_t {};

class CVWEB_API CCvWebApp {
public:
    static void InitConfig(_curl_config_t &config);
    static void FreeConfig(_curl_config_t &config);
    // One transfer; 0 when it completed whatever the HTTP status, else the mapped transport code.
    static CVWEB_ERR_T doCurl(std::string url, _curl_config_t &config, _curl_out_t &out, _curl_in_t &in);

    // Configured base addresses of the services, each ending in "/".
    static void SetForumBaseUrl(const std::string &url);
    static void SetStoreBaseUrl(const std::string &url);
    static void SetStorePlainBaseUrl(const std::string &url);
    static std::string GetForumBaseUrl();
    static std::string GetStoreBaseUrl();
    static std::string GetStorePlainBaseUrl();
    // The maker's web site (an https base ending in "/") and its support e-mail address, which the
    // program's help and account pages open.
    static void SetWebSiteUrl(const std::string &url);
    static std::string GetWebSiteUrl();
    static void SetSupportAddress(const std::string &address);
    static std::string GetSupportAddress();

    // Largest reply kept in memory, counted after content decoding (16 MiB unless set otherwise);
    // downloads to files have a limit of their own.
    static void SetReplyLimit(std::uint32_t bytes);
    static std::uint32_t GetReplyLimit();

    // Time limits of every transfer, so that a server that stalls or trickles cannot hold a request for
    // ever: one that moves fewer than `lowSpeedBytes` bytes a second for `lowSpeedSeconds` seconds ends,
    // and so does one still running after `totalSeconds`; either ends as a timed-out transport. Under
    // 1 byte a second for 30 s, and 600 s in all, unless set otherwise (the main program sets them from
    // its settings at start-up); 0 turns a limit off.
    struct TransferTimeLimits {
        std::uint32_t lowSpeedBytes = 1;
        std::uint32_t lowSpeedSeconds = 30;
        std::uint32_t totalSeconds = 600;
    };
    static void SetTransferTimeLimits(const TransferTimeLimits &limits);
    static TransferTimeLimits GetTransferTimeLimits();
};

enum CVWEB_SESSION { CVWEB_SESSION_FORUM = 0, CVWEB_SESSION_STORE = 1 };

class CVWEB_API CCvWebUser {
public:
    static CCvWebUser *GetInstance(const char *machineId);
    static CCvWebUser *GetInstance();
    static CCvWebUser *m_instance;
    ~CCvWebUser();
    CCvWebUser(const CCvWebUser &) = delete;
    CCvWebUser &operator=(const CCvWebUser &) = delete;

    bool SetUsername(const char *name);
    bool SetUsername(const std::u16string &name);
    bool GetUsername(std::string &name) const;
    bool GetUsername(std::u16string &name) const;
    bool SetPassword(const std::string &password);
    bool SetPassword(const std::u16string &password);
    bool GetPassword(std::string &password) const;
    bool GetPassword(std::u16string &password) const;
    bool SetEncryptedPassword(const char *scrambled);
    bool SetEncryptedPassword(const std::string &scrambled);
    bool SetEncryptedPassword(const std::u16string &scrambled);
    bool GetEncryptedPassword(std::string &scrambled) const;
    bool GetEncryptedPassword(std::u16string &scrambled) const;
    bool GetEmail(std::string &email) const;
    const char *GetSID() const;
    const char *GetOsCommSID() const;
    std::int32_t GetUserId() const { return m_userId; }

    CVWEB_ERR_T ForumLogin();
    CVWEB_ERR_T ForumLogout();
    CVWEB_ERR_T OsCommLogin();
    CVWEB_ERR_T OsCommLogout();
    CVWEB_ERR_T StartSession(CVWEB_SESSION kind);
    void ResetSession(CVWEB_SESSION kind);
    // Stops a running download at its next block; safe to call from any thread.
    CVWEB_ERR_T AbortOperation();

    CVWEB_ERR_T ForumRegister(const std::u16string &email);
    CVWEB_ERR_T ForumSendPassword(const std::u16string &email);
    CVWEB_ERR_T ForumChangePassword(const std::u16string &currentPassword, const std::u16string &newPassword,
                                    const std::u16string &email);
    CVWEB_ERR_T ForumSendUsername(const std::u16string &email);
    CVWEB_ERR_T ForumSendActivations(const std::u16string &email);
    CVWEB_ERR_T ForumGetGroups(std::u16string &result);
    CVWEB_ERR_T ForumGetGroupMembers(const std::u16string &groupName, std::u16string &result);
    CVWEB_ERR_T ReportIpport(std::int32_t port);

    CVWEB_ERR_T GetPage(const std::string &page, std::string &result, int plain);
    CVWEB_ERR_T DownloadFile(const std::string &fileName, const std::string &localPath, CCvWebProgressSink *progress,
                             int plain);

    const _curl_config_t &Config() const { return m_config; }

private:
    explicit CCvWebUser(const char *machineId);
    // `extraSecrets`: further texts of this request to mask in its reply log.
    CVWEB_ERR_T doCurl(const std::string &url, const char *logName, std::vector<std::string> extraSecrets = {});
    bool UnscrambledPassword(std::string &password) const;
    CVWEB_ERR_T SuccessElementRequest(const std::string &path, const std::string &body, const char *logName,
                                      std::vector<std::string> extraSecrets = {});
    CVWEB_ERR_T XmlElementRequest(const std::string &path, const std::string &body, const char *logName,
                                  std::u16string &result);

    std::int32_t m_userId = 0;
    std::string m_username;
    std::string m_scrambled;
    std::string m_email;
    std::string m_sid;
    std::string m_storeSid;
    std::string m_machineId;
    _curl_config_t m_config;
};

enum XML_TYPE : int {
    XML_TYPE_TAG_VOCABULARY = 0,
    XML_TYPE_LANGUAGE_PACK = 1,
    XML_TYPE_QUALIFIER = 2,
    XML_TYPE_MODULE = 3,
    XML_TYPE_TAG_SET = 4,
    XML_TYPE_SEARCH_QUERY = 5,
    XML_TYPE_SEARCH_RESULT = 6,
    XML_TYPE_PANE_ARRANGEMENT = 7,
};

enum CVWEB_OPERATION { CVWEB_OP_VERIFY = 2, CVWEB_OP_LOAD = 3, CVWEB_OP_LIST = 4 };

class CVWEB_API CCvWebXml {
public:
    CCvWebXml();
    ~CCvWebXml();
    CCvWebXml(const CCvWebXml &) = delete;
    CCvWebXml &operator=(const CCvWebXml &) = delete;

    bool SetPrefix(std::string text);
    bool SetPublisher(std::string text);
    bool SetURI(std::string text);
    bool SetLanguage(std::string text);
    bool SetChecksum(std::string text);
    bool SetKeywords(std::string text);
    bool SetSubject(std::string text);
    bool SetPostMode(std::string text);
    void SetType(XML_TYPE type) { m_type = type; }
    void SetRevision(std::int32_t major, std::int32_t minor);
    void SetForumId(std::int32_t id) { m_forumId = id; }
    void SetTopicId(std::int32_t id) { m_topicId = id; }
    void SetNotifyOnReply(std::uint32_t flag) { m_notify = flag; }
    bool SetSID(const char *sid);
    bool GetPrefix(std::string &text) const;
    bool GetPublisher(std::string &text) const;
    bool GetForumId(std::int32_t &id) const;
    bool GetPost(std::int32_t &id) const;
    bool NewForumDestination();
    const char *GetSID() const { return m_hasSid ? m_sid.c_str() : nullptr; }
    const std::string &GetAttachment() const { return m_attachment; }
    std::int32_t GetAttachmentId() const { return m_attachId; }

    CVWEB_ERR_T ListXmlString(std::string &text);
    CVWEB_ERR_T LoadXmlString(std::string &text);
    CVWEB_ERR_T LoadXmlToFile(const std::u16string &path);
    CVWEB_ERR_T VerifyXml();
    CVWEB_ERR_T QueryPosted(std::string &description);
    CVWEB_ERR_T PostXml(std::string message, std::string filePath, std::string third);
    // The buffer comes from malloc; the caller releases it with free.
    CVWEB_ERR_T EncryptChecksum(const char *sha1, unsigned char *&buffer, std::int32_t &length);
    CVWEB_ERR_T CategoryListXml(std::string &text);
    CVWEB_ERR_T ForumListXml(std::int32_t category, std::string &text);
    CVWEB_ERR_T TopicListXml(std::int32_t forum, std::int32_t days, std::string &text);

    CVWEB_ERR_T SearchInfoUpload(std::string filePath);
    CVWEB_ERR_T SearchInfoQuery(std::string date, std::string &answer);
    CVWEB_ERR_T SearchInfoUpdate(std::string folder, std::string &date);

    const _curl_config_t &Config() const { return m_config; }

private:
    struct Request;
    CVWEB_ERR_T StartSession();
    void ResetSession(CVWEB_SESSION kind);
    CVWEB_ERR_T doCurl(const std::string &url, const char *logName);
    CVWEB_ERR_T RunWithRetry(const Request &request);
    CVWEB_ERR_T Send(const Request &request);
    bool BuildPostArg(std::string &body, std::string &url, CVWEB_OPERATION operation) const;
    CVWEB_ERR_T ElementRequest(const char *path, const std::string &body, const char *logName, const char *open,
                               const char *close, bool withTags, std::string &text);
    CVWEB_ERR_T AddAttachment(const std::string &filePath, std::string &name, std::string &fileTime,
                              std::int64_t &fileSize);
    CVWEB_ERR_T DelAttachment();
    CVWEB_ERR_T SearchInfoLoadGzar(const std::string &folder, const std::string &name);
    CVWEB_ERR_T SearchInfoLoadGzarResponse(const std::string &folder, std::int32_t &count);
    CVWEB_ERR_T SearchInfoLoadImage(const std::string &folder, const std::string &name);
    void AddComponentFields(std::string &body) const;
    std::string LanguageOrDefault() const;

    std::string m_sid;
    bool m_hasSid = false;
    std::string m_publisher, m_prefix, m_uri;
    XML_TYPE m_type = XML_TYPE_TAG_VOCABULARY;
    std::string m_postMode = "newtopic";
    std::int32_t m_forumId = -1;
    std::int32_t m_topicId = -1;
    std::int32_t m_postId = -1;
    std::uint32_t m_notify = 0;
    std::string m_attachment;
    std::int32_t m_attachId = 0;
    std::string m_subject;
    std::int32_t m_major = 0;
    std::int32_t m_minor = 0;
    std::string m_language, m_checksum, m_keywords;
    _curl_config_t m_config;
};

// Type name and file extension of a component kind ("unknown" outside 0 to 7).
CVWEB_API const char *CvWebXmlTypeName(int type);
CVWEB_API const char *CvWebXmlTypeExtension(int type);

class CVWEB_API CCvWebMusic {
public:
    CCvWebMusic();
    ~CCvWebMusic();
    CCvWebMusic(const CCvWebMusic &) = delete;
    CCvWebMusic &operator=(const CCvWebMusic &) = delete;

    bool SetSignature(const char *signature);
    const char *GetSignature() const { return m_hasSignature ? m_signature.c_str() : nullptr; }
    bool SetSID(const char *sid);

    CVWEB_ERR_T GetM2g(const char *localPath);
    CVWEB_ERR_T GetM2g(const std::u16string &localPath);
    CVWEB_ERR_T PostM2g(const char *picturePath);
    CVWEB_ERR_T PostM2g(const std::u16string &picturePath);
    CVWEB_ERR_T PostCvds(const char *dataPath);
    CVWEB_ERR_T PostCvds(const std::u16string &data);

    const _curl_config_t &Config() const { return m_config; }

private:
    CVWEB_ERR_T StartSession();
    CVWEB_ERR_T doCurl(const std::string &url, const char *logName);
    CVWEB_ERR_T PostPart(const CvWebFormPart &upload, const char *path, const char *logName, const char *element);

    std::string m_sid;
    bool m_hasSid = false;
    std::string m_signature;
    bool m_hasSignature = false;
    _curl_config_t m_config;
};
