// The login dialog's least form: the preselected identity with its saved password, no questions.
#include "vocabweb/corvane_login_dlg.h"

#include "cvmarkup/uris.h"
#include "cvweb/cvweb.h"
#include "document/corvanedoc.h"

INT_PTR CCorvaneLogin::DoModal() {
    CCvWebUser *user = CCvWebUser::GetInstance();
    if (!user || !m_pUserNames || m_pUserNames->count == 0)
        return IDCANCEL;
    const int index = m_strUserName.empty() ? 0 : CvMarkup_GetMatchingUri(m_pUserNames, m_strUserName.c_str());
    const auto *sealed = index >= 0 ? reinterpret_cast<const char *>(m_pUserNames->values[index]) : nullptr;
    if (!sealed || !*sealed)
        return IDCANCEL;
    char name[65] = {};
    CvMarkup_GetUsernameI(m_pUserNames, index, name, sizeof name);
    user->SetUsername(name);
    user->SetEncryptedPassword(sealed);
    if ((m_nService == 1 ? user->OsCommLogin() : user->ForumLogin()) != CVWEB_OK)
        return IDCANCEL;
    CvMarkup_MakeUriBase(name, m_pUserNames, 1);
    if (m_pDoc)
        m_pDoc->m_strLoggedInUser = name;
    return IDOK;
}
