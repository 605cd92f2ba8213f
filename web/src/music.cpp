// Music exchange: beat pictures and music data keyed by a piece's audio signature.
#include "internal.h"

#include "cvplatform/file_replace.h"

CCvWebMusic::CCvWebMusic() {
    CCvWebApp::InitConfig(m_config);
}

CCvWebMusic::~CCvWebMusic() {
    CCvWebApp::FreeConfig(m_config);
}

bool CCvWebMusic::SetSignature(const char *signature) {
    m_hasSignature = signature != nullptr;
    m_signature = signature ? signature : "";
    return true;
}

// Null and "" differ: only null clears m_hasSid, the flag that decides whether requests carry a
// "sid" field.
bool CCvWebMusic::SetSID(const char *sid) {
    m_hasSid = sid != nullptr;
    m_sid = sid ? sid : "";
    return true;
}

// Every exchange begins here. The user object must already have been created with its machine
// identifier, because this call only looks it up.
CVWEB_ERR_T CCvWebMusic::StartSession() {
    CCvWebUser *user = CCvWebUser::GetInstance();
    if (!user)
        return CVWEB_ERR_NO_INSTANCE;
    const CVWEB_ERR_T code = user->StartSession(CVWEB_SESSION_FORUM);
    if (code != CVWEB_OK)
        return code;
    // A session id once taken is kept for the object's life.
    if (!m_hasSid)
        SetSID(user->GetSID());
    return CVWEB_OK;
}

CVWEB_ERR_T CCvWebMusic::doCurl(const std::string &url, const char *logName) {
    // Replaces the secrets of the previous request, so that the reply log masks the id this object
    // currently sends.
    m_config.secrets = {m_sid};
    return cvweb::RunRequest(m_config, url, logName);
}

// Fetches the picture for m_signature and replaces the file at localPath with it. The file is
// written last, so any earlier error leaves an existing picture untouched.
CVWEB_ERR_T CCvWebMusic::GetM2g(const char *localPath) {
    if (!localPath)
        return CVWEB_ERR_XML_OPEN;
    CVWEB_ERR_T code = StartSession();
    if (code != CVWEB_OK)
        return code;
    cvweb::FormBuilder form;
    form.Add("signature", m_signature);
    if (m_hasSid)
        form.Add("sid", m_sid);
    cvweb::SetFormBody(m_config, form.Text());
    code = doCurl(CCvWebApp::GetForumBaseUrl() + "cvds/get_m2g.php", "getm2g-curl.html");
    if (code != CVWEB_OK)
        return code;

    // A beat picture is a JPEG and never starts with "<": such a reply is the service's answer in
    // markup, which never becomes the picture.
    const cvweb::ReplyText reply = cvweb::ReplyText::Of(m_config);
    // One leading "<" is enough to treat the reply as markup. If no error element turns up in it,
    // the result is CVWEB_ERR_NO_RESULT.
    if (reply.At(0, "<")) {
        for (std::size_t pos = 0; pos < reply.Size(); ++pos)
            if (auto error = cvweb::ErrorAt(reply, pos))
                return *error;
        return CVWEB_ERR_NO_RESULT;
    }
    std::error_code ec;
    if (!cvplat::ReplaceFileContents(localPath, reply.All(), ec))
        return CVWEB_ERR_XML_OPEN;
    return CVWEB_OK;
}

CVWEB_ERR_T CCvWebMusic::GetM2g(const std::u16string &localPath) {
    // The narrow string is a temporary that lives until the inner call returns, so its pointer
    // stays valid throughout.
    return GetM2g(cvweb::Narrow(localPath).c_str());
}

// Common path of all uploads: session first, then the multipart body, then a scan for `element`,
// the tag that marks success. `path` is appended to the forum's base address.
CVWEB_ERR_T CCvWebMusic::PostPart(const CvWebFormPart &upload, const char *path, const char *logName,
                                  const char *element) {
    CVWEB_ERR_T code = StartSession();
    if (code != CVWEB_OK)
        return code;
    // The session id is added only after StartSession has run, since that call may be what fills
    // it in.
    std::vector<CvWebFormPart> parts{upload, cvweb::ValuePart("signature", m_signature)};
    if (m_hasSid)
        parts.push_back(cvweb::ValuePart("sid", m_sid));
    cvweb::SetMultipartBody(m_config, std::move(parts));
    code = doCurl(CCvWebApp::GetForumBaseUrl() + path, logName);
    if (code != CVWEB_OK)
        return code;

    const cvweb::ReplyText reply = cvweb::ReplyText::Of(m_config);
    const std::string_view tag(element);
    for (std::size_t pos = 0; pos < reply.Size(); ++pos) {
        // The tag alone is not enough; a further "<" must follow its content. "<m2g>ok</m2g>"
        // succeeds, while a reply cut off after "<m2g>ok" gives CVWEB_ERR_NO_RESULT.
        if (reply.At(pos, tag))
            return reply.FindChar('<', pos + tag.size()) == cvweb::ReplyText::npos ? CVWEB_ERR_NO_RESULT : CVWEB_OK;
        if (auto error = cvweb::ErrorAt(reply, pos))
            return *error;
    }
    return CVWEB_ERR_NO_RESULT;
}

CVWEB_ERR_T CCvWebMusic::PostM2g(const char *picturePath) {
    return PostPart(cvweb::FilePart("upload", picturePath ? picturePath : ""), "cvds/post_m2g.php", "postm2g-curl.html",
                    "<m2g>");
}

CVWEB_ERR_T CCvWebMusic::PostM2g(const std::u16string &picturePath) {
    return PostM2g(cvweb::Narrow(picturePath).c_str());
}

CVWEB_ERR_T CCvWebMusic::PostCvds(const char *dataPath) {
    return PostPart(cvweb::FilePart("upload", dataPath ? dataPath : ""), "cvds/post_cvds.php", "postcvds-curl.html",
                    "<cvds>");
}

// Unlike the narrow overload, which takes the path of a file, this one takes the data itself: the
// text is converted to its narrow form and sent from memory.
CVWEB_ERR_T CCvWebMusic::PostCvds(const std::u16string &data) {
    const CvWebFormPart upload{CvWebFormPart::Memory, "upload", cvweb::Narrow(data), "application/octet-stream"};
    return PostPart(upload, "cvds/post_cvds.php", "postcvds-curl.html", "<cvds>");
}
