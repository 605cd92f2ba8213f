// The setup wizard: six pages that settle the user's forum identity, its activation, the user's published
// vocabularies, the default tag vocabulary and the first library scans. It ends only through Finish or a
// granted Cancel.
#pragma once

#include "cvplatformgui/dialogs.h"
#include "setup/wizard_activation_page.h"
#include "setup/wizard_default_vocab_page.h"
#include "setup/wizard_identity_pages.h"
#include "setup/wizard_intro_last_pages.h"

#include <QFont>

#include <string>

class CCorvaneDoc;

class CCVWizardSheet : public CPropertySheet {
public:
    // The watermark and the palette are not used; the header is the bitmap's resource id.
    CCVWizardSheet(const std::u16string &caption, CWnd *pParent, UINT firstPage, void * /*watermark*/,
                   void * /*palette*/, UINT header);

    BOOL OnInitDialog() override;

    CCvWizardPage1 m_page1;
    CCvWizardPage12 m_page12;
    CCvWizardPage2 m_page2;
    CCvWizardPage4 m_page4;
    CCvWizardPage10 m_page10;
    CCvWizardPage9 m_page9;
    // Page titles; the e-mail address on the activation page; subtitles, instructions and some labels.
    QFont m_fontTitle;
    QFont m_fontLarge;
    QFont m_fontText;
    CCorvaneDoc *m_pDoc = nullptr;
    // 1 the user needs to create an identity, 0 the user has one (the identity-choice page says which).
    int m_bNeedId = 1;
    // 4 a new identity, 0 the first run.
    int m_nMode = 0;
    // 1 while the identity of the identity page exists on the forum but awaits its activation by e-mail.
    int m_bAwaitingActivation = 0;
    UINT m_nHeaderBitmap;

    DECLARE_MESSAGE_MAP()

protected:
    // The frame's close box and Alt+F4 do nothing: the wizard ends through Finish or Cancel.
    void OnClose() {}
    void OnShowWindow(BOOL bShow, UINT nStatus);
};
