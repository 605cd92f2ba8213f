// Forum account requests of the user object: registration, reminders, password change, groups and the
// port report.
#include "internal.h"

using cvweb::FormBuilder;

// Requests that need only a yes or no come through here. The body goes into m_config first, doCurl
// then sends it to the path appended to the forum base address, and the reply is read back from
// the same m_config. A doCurl failure is returned before the reply is looked at.
CVWEB_ERR_T CCvWebUser::SuccessElementRequest(const std::string &path, const std::string &body, const char *logName,
                                              std::vector<std::string> extraSecrets) {
    cvweb::SetFormBody(m_config, body);
    const CVWEB_ERR_T code = doCurl(CCvWebApp::GetForumBaseUrl() + path, logName, std::move(extraSecrets));
    if (code != CVWEB_OK)
        return code;
    return cvweb::ScanForSuccess(cvweb::ReplyText::Of(m_config), "<success>");
}

// Fetches a reply whose answer is one XML element. The result is cleared up front, so it stays
// empty on every failure; on success it holds the element with both its tags.
CVWEB_ERR_T CCvWebUser::XmlElementRequest(const std::string &path, const std::string &body, const char *logName,
                                          std::u16string &result) {
    result.clear();
    cvweb::SetFormBody(m_config, body);
    const CVWEB_ERR_T code = doCurl(CCvWebApp::GetForumBaseUrl() + path, logName);
    if (code != CVWEB_OK)
        return code;
    const cvweb::ReplyText reply = cvweb::ReplyText::Of(m_config);
    // The reply is walked one position at a time, so whichever comes first in it, the element or
    // an error, decides the outcome.
    for (std::size_t pos = 0; pos < reply.Size(); ++pos) {
        // The tag is matched without its closing bracket, so attributes may follow the name. An
        // element that is not closed ends the scan with no result.
        if (reply.At(pos, "<xml")) {
            const std::size_t end = reply.Find("</xml>", pos);
            if (end == cvweb::ReplyText::npos)
                return CVWEB_ERR_NO_RESULT;
            // The 6 is the length of the closing tag, which stays in the slice. With a plain
            // opening tag at position 0 and one character of text, end is 6 and the slice runs to
            // 12.
            result = cvweb::Widen(reply.Slice(pos, end + 6));
            return CVWEB_OK;
        }
        if (auto error = cvweb::ErrorAt(reply, pos))
            return *error;
    }
    return CVWEB_ERR_NO_RESULT;
}

CVWEB_ERR_T CCvWebUser::ForumRegister(const std::u16string &email) {
    std::string password;
    // Without a password the method stops here, before any request is sent.
    if (!UnscrambledPassword(password))
        return CVWEB_ERR_NO_PASSWORD;
    FormBuilder form;
    form.Add("mode", "register")
        .Add("agreed", "true")
        .Add("confirm_id", "gui")
        .Add("username", m_username)
        .Add("new_password", password)
        .Add("password_confirm", password)
        .Add("email", cvweb::Narrow(email))
        .Add("submit", "true");
    return SuccessElementRequest("profile.php", form.Text(), "register-curl.html");
}

CVWEB_ERR_T CCvWebUser::ForumSendPassword(const std::u16string &email) {
    FormBuilder form;
    form.Add("username", m_username).Add("email", cvweb::Narrow(email)).Add("submit", "Submit");
    return SuccessElementRequest("profile.php?mode=sendpassword", form.Text(), "sendpasswd-curl.html");
}

// One address fills both email and current_email, and the new password is sent twice, as the value
// and its confirmation. Both passwords are also handed on as extraSecrets for the doCurl call.
CVWEB_ERR_T CCvWebUser::ForumChangePassword(const std::u16string &currentPassword, const std::u16string &newPassword,
                                            const std::u16string &email) {
    const std::string mail = cvweb::Narrow(email);
    const std::string current = cvweb::Narrow(currentPassword);
    const std::string fresh = cvweb::Narrow(newPassword);
    FormBuilder form;
    form.Add("username", m_username)
        .Add("email", mail)
        .Add("cur_password", current)
        .Add("new_password", fresh)
        .Add("password_confirm", fresh)
        .Add("mode", "editprofile")
        .Add("agreed", "true")
        .Add("current_email", mail)
        .Add("user_id", m_userId)
        .Add("submit", "Submit");
    if (!m_sid.empty())
        form.Add("sid", m_sid);
    return SuccessElementRequest("profile.php", form.Text(), "chgpasswd-curl.html", {current, fresh});
}

CVWEB_ERR_T CCvWebUser::ForumSendUsername(const std::u16string &email) {
    FormBuilder form;
    form.Add("email", cvweb::Narrow(email)).Add("submit", "Submit");
    return SuccessElementRequest("profile.php?mode=senduser", form.Text(), "senduser-curl.html");
}

CVWEB_ERR_T CCvWebUser::ForumSendActivations(const std::u16string &email) {
    FormBuilder form;
    form.Add("resend_email", cvweb::Narrow(email));
    return SuccessElementRequest("resend_submit.php", form.Text(), "resend_activations.html");
}

CVWEB_ERR_T CCvWebUser::ForumGetGroups(std::u16string &result) {
    FormBuilder form;
    form.Add("mode", "getgroups");
    // The session id is optional: without one the request still goes out, just with no sid field.
    if (!m_sid.empty())
        form.Add("sid", m_sid);
    return XmlElementRequest("cvxml/getgroups.php", form.Text(), "getgroups-curl.html", result);
}

CVWEB_ERR_T CCvWebUser::ForumGetGroupMembers(const std::u16string &groupName, std::u16string &result) {
    FormBuilder form;
    form.Add("mode", "getmembers").Add("group_name", cvweb::Narrow(groupName));
    if (!m_sid.empty())
        form.Add("sid", m_sid);
    return XmlElementRequest("cvxml/getmembers.php", form.Text(), "getgroupmembers-curl.html", result);
}

CVWEB_ERR_T CCvWebUser::ReportIpport(std::int32_t port) {
    FormBuilder form;
    form.Add("username", m_username);
    // The port goes into the connection settings and not into the form, with a range of 1 for that
    // single port.
    m_config.localPort = port;
    m_config.localPortRange = 1;
    const CVWEB_ERR_T code = SuccessElementRequest("ipport.php", form.Text(), "report_ipport-curl.html");
    // Later requests reuse m_config, so both settings go back to 0 whether the report worked or
    // not. Returning before this point would carry the port over into them.
    m_config.localPort = 0;
    m_config.localPortRange = 0;
    return code;
}
