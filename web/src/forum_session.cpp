// The user object: who the user is, and the forum and store sessions.
#include "internal.h"

#include "cvmarkup/authenticators.h"
#include "cvmarkup/memory.h"

namespace {

// The tagged text a CvMarkup password call hands back, taken over as a string.
std::optional<std::string> TakeText(char *text) {
    if (!text)
        return std::nullopt;
    // The text is copied before the buffer goes back through CvMarkupFree, so the returned string
    // owns its bytes and the caller has nothing to release.
    std::string copy(text);
    CvMarkupFree(text);
    return copy;
}

// Passwords are kept only scrambled, keyed with the machine identifier and the user name.
std::optional<std::string> ScramblePassword(const std::string &machineId, const std::string &user,
                                            const std::string &password) {
    // The pointer starts as null and the call's own result is not looked at: a pointer that is
    // still null afterwards is how TakeText recognises a failure.
    char *out = nullptr;
    CvMarkup_EncryptPassword(machineId.c_str(), user.c_str(), password.c_str(), &out);
    return TakeText(out);
}

std::optional<std::string> UnscramblePassword(const std::string &machineId, const std::string &user,
                                              const std::string &scrambled) {
    char *out = nullptr;
    CvMarkup_DecryptPassword(machineId.c_str(), user.c_str(), &out, scrambled.c_str());
    return TakeText(out);
}

// Text of the element opened at `pos` by `open`, up to `close`; nothing when the close tag is missing.
std::optional<std::string_view> ElementText(const cvweb::ReplyText &reply, std::size_t pos, std::string_view open,
                                            std::string_view close) {
    // For "<SID>ab12</SID>" at pos 0, start is 5, end is 9 and the slice is "ab12". The view
    // points into the reply bytes, so callers copy it into a string before the record is used for
    // another request.
    const std::size_t start = pos + open.size();
    const std::size_t end = reply.Find(close, start);
    if (end == cvweb::ReplyText::npos)
        return std::nullopt;
    return reply.Slice(start, end);
}

} // namespace

CCvWebUser *CCvWebUser::m_instance = nullptr;

// The machine identifier counts only on the call that creates the object; while that object
// exists, further calls return it and ignore the argument.
CCvWebUser *CCvWebUser::GetInstance(const char *machineId) {
    if (!m_instance)
        m_instance = new CCvWebUser(machineId);
    return m_instance;
}

// Returns null until the overload with a machine identifier has created the object, so callers
// such as CCvWebMusic::StartSession test the result.
CCvWebUser *CCvWebUser::GetInstance() {
    return m_instance;
}

CCvWebUser::CCvWebUser(const char *machineId) : m_machineId(machineId ? machineId : "") {
    CCvWebApp::InitConfig(m_config);
}

CCvWebUser::~CCvWebUser() {
    // With the pointer cleared, a later GetInstance(machineId) creates a new object instead of
    // handing out the destroyed one.
    if (m_instance == this)
        m_instance = nullptr;
    CCvWebApp::FreeConfig(m_config);
}

// The old name is cleared first, so a name that is too long leaves the user without a name, not
// with the previous one: 64 bytes pass, 65 return false. Null clears the name and succeeds. A
// stored scrambled password is keyed with the name and is not scrambled again here, so set the
// name before the password.
bool CCvWebUser::SetUsername(const char *name) {
    m_username.clear();
    if (!name)
        return true;
    const std::string_view text(name);
    if (text.size() > 64)
        return false;
    m_username = text;
    return true;
}

bool CCvWebUser::SetUsername(const std::u16string &name) {
    m_username = cvweb::Narrow(name);
    return true;
}

bool CCvWebUser::GetUsername(std::string &name) const {
    name = m_username;
    return !m_username.empty();
}

bool CCvWebUser::GetUsername(std::u16string &name) const {
    name = cvweb::Widen(m_username);
    return !m_username.empty();
}

// The user name is part of the key and must be set beforehand. The old password is dropped before
// the checks, so after a false return none is stored. An empty password just clears the stored one
// and counts as success.
bool CCvWebUser::SetPassword(const std::string &password) {
    m_scrambled.clear();
    if (password.empty())
        return true;
    if (m_username.empty())
        return false;
    auto scrambled = ScramblePassword(m_machineId, m_username, password);
    if (!scrambled)
        return false;
    m_scrambled = *scrambled;
    return true;
}

bool CCvWebUser::SetPassword(const std::u16string &password) {
    return SetPassword(cvweb::Narrow(password));
}

// A missing scrambled form, a failed call and an empty result all return false, and the output is
// then empty.
bool CCvWebUser::UnscrambledPassword(std::string &password) const {
    password.clear();
    if (m_scrambled.empty())
        return false;
    auto plain = UnscramblePassword(m_machineId, m_username, m_scrambled);
    if (!plain || plain->empty())
        return false;
    password = *plain;
    return true;
}

bool CCvWebUser::GetPassword(std::string &password) const {
    return UnscrambledPassword(password);
}

bool CCvWebUser::GetPassword(std::u16string &password) const {
    std::string plain;
    const bool ok = UnscrambledPassword(plain);
    password = cvweb::Widen(plain);
    return ok;
}

// Stores a form that is already scrambled without checking it. Whether it fits the current machine
// identifier and user name shows only when UnscrambledPassword is called.
bool CCvWebUser::SetEncryptedPassword(const char *scrambled) {
    m_scrambled = scrambled ? scrambled : "";
    return true;
}

bool CCvWebUser::SetEncryptedPassword(const std::string &scrambled) {
    return SetEncryptedPassword(scrambled.c_str());
}

bool CCvWebUser::SetEncryptedPassword(const std::u16string &scrambled) {
    m_scrambled = cvweb::Narrow(scrambled);
    return true;
}

bool CCvWebUser::GetEncryptedPassword(std::string &scrambled) const {
    scrambled = m_scrambled;
    return !m_scrambled.empty();
}

bool CCvWebUser::GetEncryptedPassword(std::u16string &scrambled) const {
    scrambled = cvweb::Widen(m_scrambled);
    return !m_scrambled.empty();
}

bool CCvWebUser::GetEmail(std::string &email) const {
    email = m_email;
    return !m_email.empty();
}

// The pointer leads into m_sid itself, so it must not be kept across a login, logout or
// ResetSession. Null means there is no session.
const char *CCvWebUser::GetSID() const {
    return m_sid.empty() ? nullptr : m_sid.c_str();
}
const char *CCvWebUser::GetOsCommSID() const {
    return m_storeSid.empty() ? nullptr : m_storeSid.c_str();
}

// Only sets a flag on the request record; it does not wait for a running transfer to end.
CVWEB_ERR_T CCvWebUser::AbortOperation() {
    m_config.abort = true;
    return CVWEB_OK;
}

CVWEB_ERR_T CCvWebUser::doCurl(const std::string &url, const char *logName, std::vector<std::string> extraSecrets) {
    std::string password;
    // The result needs no check: after a failure the password is empty, and the masking skips
    // empty secrets.
    UnscrambledPassword(password);
    // The list is rebuilt for each request and must be complete before RunRequest, which writes
    // the log. It holds the session ids known so far; Redact finds an id that the reply itself
    // brings.
    m_config.secrets = std::move(extraSecrets);
    m_config.secrets.insert(m_config.secrets.end(), {password, m_sid, m_storeSid});
    return cvweb::RunRequest(m_config, url, logName);
}

CVWEB_ERR_T CCvWebUser::ForumLogin() {
    if (m_username.empty())
        return CVWEB_ERR_NO_USERNAME;
    std::string password;
    if (!UnscrambledPassword(password))
        return CVWEB_ERR_NO_PASSWORD;

    cvweb::FormBuilder form;
    form.Add("login", "Login Gui")
        .Add("username", m_username)
        .Add("password", password)
        .Add("autologin", "true")
        .Add("redirect", "login_success.php");
    cvweb::SetFormBody(m_config, form.Text());
    const CVWEB_ERR_T code = doCurl(CCvWebApp::GetForumBaseUrl() + "login.php", "login-curl.html");
    if (code != CVWEB_OK)
        return code;

    // The reply carries <SID>, <email> and <user_id> in whatever order the forum writes them.
    m_userId = 0;
    // The user id and session id are reset only after a successful transfer, so a failed one keeps
    // the earlier session.
    m_sid.clear();
    const cvweb::ReplyText reply = cvweb::ReplyText::Of(m_config);
    auto complete = [this] { return !m_sid.empty() && !m_email.empty() && m_userId != 0; };
    // An error element decides the result only when it comes before the last missing value,
    // because the scan returns as soon as complete() holds.
    for (std::size_t pos = 0; pos < reply.Size(); ++pos) {
        if (reply.At(pos, "<SID>")) {
            if (auto text = ElementText(reply, pos, "<SID>", "</SID>"))
                m_sid = *text;
        } else if (reply.At(pos, "<email>")) {
            if (auto text = ElementText(reply, pos, "<email>", "</email>"))
                m_email = *text;
        } else if (reply.At(pos, "<user_id>")) {
            // The tag is 9 characters long, so "<user_id>417</user_id>" is read from behind the
            // ">" and gives 417. Without digits the result is 0, which complete() treats as
            // missing.
            m_userId = static_cast<std::int32_t>(reply.Number(pos + 9));
        } else if (auto error = cvweb::ErrorAt(reply, pos)) {
            return *error;
        } else {
            continue;
        }
        if (complete())
            return CVWEB_OK;
    }
    return complete() ? CVWEB_OK : CVWEB_ERR_NO_RESULT;
}

CVWEB_ERR_T CCvWebUser::ForumLogout() {
    cvweb::FormBuilder form;
    form.Add("logout", "true").Add("redirect", "logout_success.php");
    if (!m_sid.empty())
        form.Add("sid", m_sid);
    cvweb::SetFormBody(m_config, form.Text());
    const CVWEB_ERR_T code = doCurl(CCvWebApp::GetForumBaseUrl() + "login.php", "logout-curl.html");
    if (code != CVWEB_OK)
        return code;
    const cvweb::ReplyText reply = cvweb::ReplyText::Of(m_config);
    const CVWEB_ERR_T result = cvweb::ScanForSuccess(reply, "<success>");
    // The id is forgotten only when the forum confirms the logout, so after a failure the call can
    // be repeated with the same id.
    if (result == CVWEB_OK)
        m_sid.clear();
    return result;
}

CVWEB_ERR_T CCvWebUser::OsCommLogin() {
    if (!m_storeSid.empty())
        return CVWEB_OK;
    if (m_userId == 0) {
        // The store login is made with the forum's user id, so a forum login has to supply it
        // first; m_userId alone decides whether to go on. This must happen before the form body is
        // set below, as both requests use m_config.
        ForumLogin();
        if (m_userId == 0)
            return CVWEB_ERR_NO_USERNAME;
    }
    std::string password;
    if (!UnscrambledPassword(password))
        return CVWEB_ERR_NO_PASSWORD;
    cvweb::FormBuilder form;
    form.Add("user_id", m_userId).Add("password", password);
    cvweb::SetFormBody(m_config, form.Text());
    const CVWEB_ERR_T code = doCurl(CCvWebApp::GetStoreBaseUrl() + "activate/gui_login.php", "osCommLogin-curl.html");
    if (code != CVWEB_OK)
        return code;

    m_storeSid.clear();
    const cvweb::ReplyText reply = cvweb::ReplyText::Of(m_config);
    for (std::size_t pos = 0; pos < reply.Size(); ++pos) {
        if (reply.At(pos, "<SID>")) {
            auto text = ElementText(reply, pos, "<SID>", "</SID>");
            // An empty <SID> element is not taken as a session; the scan goes on, and a later
            // element or error decides.
            if (text && !text->empty()) {
                m_storeSid = *text;
                return CVWEB_OK;
            }
        }
        if (auto error = cvweb::ErrorAt(reply, pos))
            return *error;
    }
    return CVWEB_ERR_NO_RESULT;
}

CVWEB_ERR_T CCvWebUser::OsCommLogout() {
    if (m_userId == 0 && m_scrambled.empty())
        return CVWEB_ERR_NOT_REGISTERED;
    cvweb::FormBuilder form;
    form.Add("logout", "y");
    if (!m_storeSid.empty())
        form.Add("sid", m_storeSid);
    cvweb::SetFormBody(m_config, form.Text());
    const CVWEB_ERR_T code = doCurl(CCvWebApp::GetStoreBaseUrl() + "activate/gui_logout.php", "osCommLogout-curl.html");
    if (code != CVWEB_OK)
        return code;
    m_storeSid.clear();
    return cvweb::ScanForSuccess(cvweb::ReplyText::Of(m_config), "<logout>");
}

// An id held here counts as a running session without asking the server. Any kind other than
// CVWEB_SESSION_FORUM means the store.
CVWEB_ERR_T CCvWebUser::StartSession(CVWEB_SESSION kind) {
    if (kind == CVWEB_SESSION_FORUM)
        return m_sid.empty() ? ForumLogin() : CVWEB_OK;
    return m_storeSid.empty() ? OsCommLogin() : CVWEB_OK;
}

// Forgets the id locally and sends no logout, which makes the next StartSession log in again.
void CCvWebUser::ResetSession(CVWEB_SESSION kind) {
    if (kind == CVWEB_SESSION_FORUM)
        m_sid.clear();
    else
        m_storeSid.clear();
}
