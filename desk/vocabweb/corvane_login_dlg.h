// The forum login dialog, as far as the document's logins use it so far: it has no window yet and logs in
// at once with the saved identity it is given, as a user accepting the preselected identity would.
#pragma once

#include "cvmarkup/kwlist.h"
#include "cvplatformgui/dialogs.h"

#include <string>

class CCorvaneDoc;

class CCorvaneLogin {
public:
    CCorvaneLogin() = default;
    virtual ~CCorvaneLogin() = default;
    CCorvaneLogin(const CCorvaneLogin &) = delete;
    CCorvaneLogin &operator=(const CCorvaneLogin &) = delete;

    // IDOK once the chosen service accepted the identity (the document then knows the user and the user
    // heads the identity list); IDCANCEL when no saved password of the identity gets in.
    virtual INT_PTR DoModal();

    std::u16string m_strPrompt;
    // The identity to preselect (UTF-8); empty for the list's first.
    std::string m_strUserName;
    // The document's identity list: keys the users' vocabulary bases, values their sealed passwords.
    CV_KWLIST_STRUCT_T *m_pUserNames = nullptr;
    int m_nMode = 1;
    // 0 the forum, 1 the shop.
    int m_nService = 0;
    CCorvaneDoc *m_pDoc = nullptr;
};
