// The wizard's introduction, activation, default-vocabulary and last pages, as far as the wizard has them
// so far: each shows its place and the wizard buttons of its step, so that Back and Next walk all six.
#pragma once

#include "setup/wizard_page.h"

class CCvWizardPagePlaceholder : public CCvWizardPage {
public:
    CCvWizardPagePlaceholder(UINT nIDTemplate, DWORD buttons, const char16_t *title)
        : CCvWizardPage(nIDTemplate), m_dwButtons(buttons), m_pszTitle(title) {}
    BOOL OnSetActive() override {
        m_wndTitle.SetWindowText(m_pszTitle);
        SetWizardButtons(m_dwButtons);
        return CCvWizardPage::OnSetActive();
    }

private:
    DWORD m_dwButtons;
    const char16_t *m_pszTitle;
};

class CCvWizardPage1 : public CCvWizardPagePlaceholder {
public:
    CCvWizardPage1() : CCvWizardPagePlaceholder(107, PSWIZB_NEXT, u"Introduction") {}
};

class CCvWizardPage4 : public CCvWizardPagePlaceholder {
public:
    CCvWizardPage4() : CCvWizardPagePlaceholder(321, PSWIZB_BACK | PSWIZB_NEXT, u"Activation and vocabularies") {}
};

class CCvWizardPage10 : public CCvWizardPagePlaceholder {
public:
    CCvWizardPage10() : CCvWizardPagePlaceholder(323, PSWIZB_BACK | PSWIZB_NEXT, u"Default vocabulary") {}
};

class CCvWizardPage9 : public CCvWizardPagePlaceholder {
public:
    CCvWizardPage9() : CCvWizardPagePlaceholder(313, PSWIZB_BACK | PSWIZB_FINISH, u"Media and first scans") {}
};
