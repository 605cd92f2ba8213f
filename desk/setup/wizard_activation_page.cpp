// The activation page. Its web requests run on the GUI thread behind a wait cursor; the downloads go
// through the one road from a vocabulary URI to the catalogue.
#include "setup/wizard_activation_page.h"

#include "controls/confirm_changes_dlg.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/wait_cursor.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/system_log.h"
#include "cvstore/tree_drawing.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "setup/cv_wizard_sheet.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tree_items.h"
#include "vocabweb/web_vocabularies.h"

#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

namespace {

// OnIdActivated matches the first two against the result of ForumLogin, and OnDownloadSelected
// matches kEmailIncorrect against that of ForumSendActivations. Any further failure code falls
// through to the general branch of each method.
constexpr CVWEB_ERR_T kTooManyTries = 0x8000000c;
constexpr CVWEB_ERR_T kAwaitingActivation = 0x8000003c;
constexpr CVWEB_ERR_T kEmailIncorrect = 0x80000041;

// These prefixes must stay macros: they are joined to the literals that follow them at compile
// time, which a constexpr pointer cannot do. The joined path as a whole is what cvtext looks up,
// so a change to any part of it changes the key.
#define PAGE045 "A Reorganization of CVAP/Wizard/Page045/"
#define FIRSTRUN045 PAGE045 "FirstRun/"
#define POPUP04 "A Reorganization of CVAP/Wizard/Page04/Popups/"

// Shown as a row inside the list box when nothing is published, not as a separate label.
constexpr const char *kNoPublished =
    FIRSTRUN045 "ControlLabel/ListBox/Published Tag Vocabularies/Caption/No published tag vocabularies.";
// Shared by ShowVocabularyFace and ShowPublishedList, so that an empty list gives the same
// instructions on entry and after a refresh.
constexpr const char *kClickNext =
    FIRSTRUN045 "LongText/Instructions/Have ID/Text as Help/Please click “Next” to create a new tag vocabulary on the "
                "next page.";
constexpr const char *kDownloadCaption =
    FIRSTRUN045 "Button/Download Selected Vocabularies/Caption/Download Selected Vocabularies";

// IDC_DOWNLOAD has no row here because its tip depends on the state of the page; ToolTipFor
// answers for it before it turns to this table.
constexpr cvtips::ToolTipKey kTips[] = {
    {CCvWizardPage4::IDC_SELECT_ALL, FIRSTRUN045 "Button/Select All Vocabularies/Tooltip/Text as Tooltip/Click to "
                                                 "select all the vocabularies in the list"},
    {CCvWizardPage4::IDC_REFRESH, FIRSTRUN045 "Button/Refresh Vocabulary List/Tooltip/Text as Tooltip/Click to refresh "
                                              "the list of vocabularies available for download from the Corvane "
                                              "Community"},
    {CCvWizardPage4::IDC_ACTIVATED, FIRSTRUN045 "Button/ID Has Been Activated/Tooltip/Text as Tooltip/Click when you "
                                                "have activated your Corvane ID"},
    {CCvWizardPage4::IDC_LIST, FIRSTRUN045 "ListBox/Available Tag Vocabularies/Tooltip/Text as Tooltip/These tag "
                                           "vocabularies available for download."},
};
constexpr const char *kResendTip =
    FIRSTRUN045 "Button/Re-Request Activation E-Mail/Tooltip/Text as Tooltip/Click to request that another e-mail be "
                "sent";
constexpr const char *kDownloadTip =
    FIRSTRUN045 "Button/Download Selected Vocabularies/Tooltip/Text as Tooltip/Click to download the selected "
                "vocabularies now";

// The current identity's base URI, the head of the identity list; empty when the list is.
const char *CurrentBase(const CCorvaneDoc &doc) {
    // Both an empty list and a null first key end as "", so callers can pass the result on without
    // a test. Otherwise the pointer leads into the document's own list and must not be kept across
    // a change to that list.
    const CV_KWLIST_STRUCT_T &list = doc.m_AdditionalUserNames;
    const auto *base = list.count > 0 ? reinterpret_cast<const char *>(list.keys[0]) : nullptr;
    return base ? base : "";
}

void Show(std::initializer_list<CWnd *> controls, int show) {
    for (CWnd *control : controls)
        control->ShowWindow(show);
}

// Redraws the vocabulary's subtree in the All Tags tree, where the download put it.
void DrawInAllTags(CCorvaneDoc &doc, perTreenode *root) {
    // Without the view, the root or the root's item in the tree there is nothing to draw under, so
    // the call does nothing.
    if (!doc.m_pTagTreeView || !root || !root->all_tags_item)
        return;
    // Needs a name of its own because the draw call takes the address of its list, which has to
    // live until that call returns.
    ModerationLanguages languages(doc);
    std::int32_t reserved = 0, busy = 0;
    CvDbT_DrawTree(0, nullptr, &doc.m_pTagTreeView->m_tree, root->all_tags_item, TVI_FIRST, root, root->keyword,
                   CV_TREE_ALL_TAGS, doc.m_bNonZeroSkill, 2, nullptr, 1, nullptr, &doc.m_AdditionalUserNames, &reserved,
                   &busy, doc.m_Languages[LANG_UI].utf8, &languages.list);
}

} // namespace

// IDC_DOWNLOAD has one handler for both faces of the page; OnDownloadSelected itself decides which
// job the button has.
BEGIN_MESSAGE_MAP(CCvWizardPage4, CCvWizardPage)
ON_BN_CLICKED(IDC_REFRESH, OnRefreshVocabularyList)
ON_BN_CLICKED(IDC_DOWNLOAD, OnDownloadSelected)
ON_BN_CLICKED(IDC_SELECT_ALL, OnSelectAll)
ON_BN_CLICKED(IDC_ACTIVATED, OnIdActivated)
END_MESSAGE_MAP()

BOOL CCvWizardPage4::OnInitDialog() {
    // The controls of both faces are created together and overlap: the e-mail line at 40,140 lies
    // over the list at 40,138. ShowActivationFace and ShowVocabularyFace must therefore each hide
    // what belongs to the other. LBS_EXTENDEDSEL lets several rows be selected, which OnSelectAll
    // and OnDownloadSelected rely on.
    MakeStatic(m_wndListLabel, IDC_LIST_LABEL, RECT{40, 118, 270, 136});
    m_wndList.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY | LBS_SORT | LBS_EXTENDEDSEL,
                     RECT{40, 138, 270, 306}, this, IDC_LIST);
    MakeButton(m_wndRefresh, IDC_REFRESH, RECT{280, 138, 494, 166});
    MakeButton(m_wndSelectAll, IDC_SELECT_ALL, RECT{280, 172, 494, 200});
    MakeButton(m_wndDownload, IDC_DOWNLOAD, RECT{280, 206, 494, 234});
    MakeStatic(m_wndEmail, IDC_EMAIL, RECT{40, 140, 490, 166});
    MakeButton(m_wndActivated, IDC_ACTIVATED, RECT{40, 190, 230, 222}, BS_DEFPUSHBUTTON);
    m_wndEmail.m_clrText = RGB(0x0E, 0x3B, 0x4A);
    return CCvWizardPage::OnInitDialog();
}

// Decides which face is shown, what the download button does and which tip it has. A missing sheet
// counts as not activating.
bool CCvWizardPage4::Activating() const {
    const CCVWizardSheet *sheet = GetWizardSheet();
    return sheet && sheet->m_bAwaitingActivation != 0;
}

// Runs on each visit, so everything that may have changed since the last one is set again here.
// Returning FALSE without a sheet or document refuses the page, which lets the two face methods
// use both pointers untested.
BOOL CCvWizardPage4::OnSetActive() {
    CCVWizardSheet *sheet = GetWizardSheet();
    if (!sheet || !GetDoc())
        return FALSE;
    // Starts with Back alone. ShowVocabularyFace adds Next at once, while on the activation face
    // Next stays off until OnIdActivated has logged in.
    SetWizardButtons(PSWIZB_BACK);
    // A successful login disables this button, so a later visit has to enable it again.
    m_wndActivated.EnableWindow(TRUE);
    m_wndSubtitle.SetWindowText(cvtext::Label(sheet->m_nMode == 4
                                                  ? PAGE045 "NewID/ShortText/Subtitle/Caption/Step 2 of 4"
                                                  : FIRSTRUN045 "ShortText/Subtitle/Caption/Step 4 of 7")
                                    .c_str());
    // Fonts and tooltips need setting up once only; the flag keeps later visits from repeating it.
    if (!m_bActivated) {
        m_bActivated = 1;
        SetTitleFonts();
        EnableToolTips();
    }
    if (Activating())
        ShowActivationFace();
    else
        ShowVocabularyFace();
    return CCvWizardPage::OnSetActive();
}

// Turns two controls of the vocabulary face to new uses: the download button asks for another
// activation e-mail, and the list's label becomes the heading of the address. ShowVocabularyFace
// has to set the texts of both back.
void CCvWizardPage4::ShowActivationFace() {
    const CCVWizardSheet *sheet = GetWizardSheet();
    m_wndTitle.SetWindowText(cvtext::Label(FIRSTRUN045 "ShortText/Title/Need ID/Activate your Corvane ID").c_str());
    m_wndInstructions.SetWindowText(
        cvtext::Help(FIRSTRUN045 "LongText/Instructions/Need ID/Text as Help/Before you proceed, please access the "
                                 "email account for the address you entered.")
            .c_str());
    m_wndDownload.SetWindowText(
        cvtext::Label(FIRSTRUN045 "Button/Request Another Activation Email/Caption/Re-Request Activation Email")
            .c_str());
    m_wndActivated.SetWindowText(
        cvtext::Label(FIRSTRUN045 "Button/ID Has Been Activated/Caption/I’ve activated my ID").c_str());
    // Places the button beside m_wndActivated, which spans 40 to 230 at the same top of 190 and
    // the same height of 32; this one spans 250 to 450.
    m_wndDownload.MoveWindow(250, 190, 200, 32);
    Show({&m_wndList, &m_wndRefresh, &m_wndSelectAll}, SW_HIDE);
    Show({&m_wndDownload, &m_wndActivated}, SW_SHOW);
    m_wndListLabel.SetWindowText(
        cvtext::Label(FIRSTRUN045 "ControlLabel/ListBox/Published Tag Vocabularies/Caption/Email Address:").c_str());
    m_wndEmail.GetWidget()->setFont(sheet->m_fontLarge);
    m_wndEmail.SetWindowText(GetDoc()->m_strEmail.c_str());
    Show({&m_wndListLabel, &m_wndEmail}, SW_SHOW);
}

// Undoes the changes of ShowActivationFace as well as filling the list, since the user may reach
// this face after the other one.
void CCvWizardPage4::ShowVocabularyFace() {
    const CCVWizardSheet *sheet = GetWizardSheet();
    CCorvaneDoc *doc = GetDoc();
    m_wndTitle.SetWindowText(cvtext::Label(FIRSTRUN045 "ShortText/Title/Have ID/Your Existing Vocabularies").c_str());
    m_wndInstructions.SetWindowText(
        cvtext::Help(doc->m_PublishedVocabularies.count != 0 ? FIRSTRUN045
                         "LongText/Instructions/Have ID/Text as Help/You can download your own and "
                         "other published tag vocabularies to which you have access."
                                                             : kClickNext)
            .c_str());
    m_wndRefresh.SetWindowText(
        cvtext::Label(FIRSTRUN045 "Button/Refresh Vocabulary List/Caption/Refresh Vocabulary List").c_str());
    m_wndSelectAll.SetWindowText(
        cvtext::Label(FIRSTRUN045 "Button/Select All Vocabularies/Caption/Select All Vocabularies").c_str());
    m_wndDownload.SetWindowText(cvtext::Label(kDownloadCaption).c_str());
    // Restores the rectangle from OnInitDialog: 280 + 214 gives the right edge 494, and 206 + 28
    // the bottom edge 234.
    m_wndDownload.MoveWindow(280, 206, 214, 28);
    m_wndListLabel.SetWindowText(cvtext::Label(FIRSTRUN045
                                               "ControlLabel/ListBox/Published Tag Vocabularies/Caption/Published Tag "
                                               "Vocabularies:")
                                     .c_str());
    m_wndListLabel.GetWidget()->setFont(sheet->m_fontText);
    Show({&m_wndList, &m_wndDownload, &m_wndRefresh, &m_wndSelectAll, &m_wndListLabel}, SW_SHOW);
    Show({&m_wndActivated, &m_wndEmail}, SW_HIDE);
    // Next is open whether or not anything gets downloaded.
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    // The cast matches the %d in the format, since a variadic call does not convert the count by
    // itself.
    CvDbu_AddToSystemLogFile(u'/', u"Accessed a remote available vocab list with %d items\r\n",
                             static_cast<int>(doc->m_PublishedVocabularies.count));
    // The instructions were already chosen above, so false keeps them from being replaced.
    ShowPublishedList(false);
}

// Fills the list from the document and enables the buttons to suit. setInstructions is true after
// a refresh, when the count may have moved between zero and more and the instructions must follow
// it.
void CCvWizardPage4::ShowPublishedList(bool setInstructions) {
    CCorvaneDoc *doc = GetDoc();
    const bool empty = doc->m_PublishedVocabularies.count == 0;
    if (empty) {
        m_list.ResetContent();
        m_wndList.EnableWindow(FALSE);
        // This row is only a message and stands for no vocabulary, so the list, Select All and
        // Download are disabled along with it. Refresh stays enabled as the way to get a real
        // list.
        m_list.AddString(cvtext::Label(kNoPublished).c_str());
        m_wndRefresh.EnableWindow(TRUE);
        m_wndSelectAll.EnableWindow(FALSE);
        m_wndDownload.EnableWindow(FALSE);
        if (setInstructions)
            m_wndInstructions.SetWindowText(cvtext::Help(kClickNext).c_str());
    } else {
        m_wndList.EnableWindow(TRUE);
        FillMatchingVocabularyList(CurrentBase(*doc), &m_list, &doc->m_PublishedVocabularies);
        for (CWnd *button : {&m_wndRefresh, &m_wndSelectAll, &m_wndDownload})
            button->EnableWindow(TRUE);
        if (setInstructions)
            m_wndInstructions.SetWindowText(
                cvtext::Help(FIRSTRUN045 "LongText/Instructions/Have ID/Text as Help/You can download your published "
                                         "tag vocabularies.")
                    .c_str());
    }
    // -1 means no earlier state to compare with, so the first fill only records its own. After
    // that the page is repainted only on a change: 1 followed by a filled list (0) repaints, 0
    // followed by 0 does not.
    if (m_nListWasEmpty != -1 && m_nListWasEmpty != int(empty))
        Invalidate();
    m_nListWasEmpty = empty;
}

void CCvWizardPage4::OnRefreshVocabularyList() {
    CCorvaneDoc *doc = GetDoc();
    if (!doc)
        return;
    CWaitCursor wait;
    auto request = std::make_unique<CCvWebXml>();
    // The old entries are released first because the fetch writes into the same list.
    // ShowPublishedList then shows whatever the list holds.
    CvMarkup_FreeKwAllocList(&doc->m_PublishedVocabularies);
    FetchPublishedVocabularyList(doc->m_strLoggedInUser.c_str(), request.get(), doc->m_Languages[LANG_UI].text.c_str(),
                                 &doc->m_AdditionalUserNames, &doc->m_PublishedVocabularies);
    ShowPublishedList(true);
}

void CCvWizardPage4::OnSelectAll() {
    // The range is inclusive, so five rows are selected as 0 to 4. The test keeps an empty list
    // from giving -1 as the last index.
    if (const int count = m_list.GetCount(); count > 0)
        m_list.SelItemRange(TRUE, 0, count - 1);
}

// Has two jobs, as the button has: while activation is awaited it asks for another e-mail and
// returns, otherwise it downloads the selected vocabularies one after another.
void CCvWizardPage4::OnDownloadSelected() {
    CCorvaneDoc *doc = GetDoc();
    if (!doc)
        return;
    if (Activating()) {
        // Preset to an error so that a missing user object ends in the message for an unexpected
        // failure.
        CVWEB_ERR_T result = CVWEB_ERR_NO_INSTANCE;
        {
            // The inner block ends the wait cursor before the notice below appears.
            CWaitCursor wait;
            if (CCvWebUser *user = CCvWebUser::GetInstance())
                result = user->ForumSendActivations(doc->m_strEmail);
        }
        Notice(result == CVWEB_OK ? POPUP04 "Sent Re-Activations/LongText/Text as Help/Another activation email has "
                                            "been sent to your email address."
               : result == kEmailIncorrect
                   ? POPUP04 "Send Re-Activations Request had Bad Email Address/LongText/Text as Help/Cannot send "
                             "activations unless the current e-mail address is supplied."
                   : POPUP04 "Sent Re-Activations Unexpected Error/LongText/Text as Help/Failed to send another "
                             "activation email has been sent to your email address.",
               kWizardProgressNotice);
        return;
    }

    CWaitCursor wait;
    // Every selected line, read in full; each loses its selection before the downloads start.
    struct Work {
        // Above zero this is a keyword number. Otherwise the row has no keyword, and -1 or -2
        // selects the kind used to build its URI.
        INT_PTR data;
        std::u16string text;
    };
    std::vector<Work> work;
    {
        // The block ends the lock's scope before the downloads begin; they work from the copies in
        // work and need no access to the list.
        auto lock = m_list.Lock();
        // Sized by the selection count, then cut to the number of indices GetSelItems reports, so
        // the loop below visits only entries that were filled in.
        std::vector<int> selected(static_cast<std::size_t>(m_list.GetSelCount()));
        selected.resize(
            static_cast<std::size_t>(m_list.GetSelItems(static_cast<int>(selected.size()), selected.data())));
        for (int index : selected) {
            Work item{static_cast<INT_PTR>(m_list.GetItemData(index)), {}};
            m_list.GetText(index, item.text);
            work.push_back(std::move(item));
            // Clearing selections inside the loop does not disturb it, because the indices were
            // copied out beforehand.
            m_list.SetSel(index, FALSE);
        }
    }
    // Entry 0 is the identity whose base URI CurrentBase returns. It becomes the user part of the
    // URIs made below.
    char user[65] = {};
    CvMarkup_GetUsernameI(&doc->m_AdditionalUserNames, 0, user, sizeof user);
    for (const Work &item : work) {
        int webResult = 0;
        if (item.data > 0) {
            const auto keyword = static_cast<std::uint32_t>(item.data);
            const char *uri = CvDbu_GetURI(keyword);
            // A keyword without a URI is passed over, and the remaining selections still get their
            // turn.
            if (!uri)
                continue;
            char prefix[65] = {};
            CvDbE_GetPrefixName(0, uri, keyword, prefix);
            LoadVocabularyFromInternet(doc, uri, prefix, 1, 0, nullptr, nullptr, 0, &webResult, 1);
            continue;
        }
        const std::string name = cvplat::Utf16ToUtf8(item.text);
        // -1 gives 'm', -2 gives 'q', and any other value that reaches this line, such as 0, gives
        // no kind.
        const char kind = item.data == -1 ? 'm' : item.data == -2 ? 'q' : 0;
        char uri[256] = {};
        // A result other than 0 means no usable URI was made, for example from this row's name, so
        // the row is skipped.
        if (CvMarkup_MakeUri(user, name.c_str(), 1, 1, uri, sizeof uri, kind) != 0)
            continue;
        LoadVocabularyFromInternet(doc, uri, name.c_str(), 1, 0, nullptr, nullptr, 0, &webResult, 1);
        // Looked up only after the load, since the download is what brings the root in; with no
        // root there is nothing to draw.
        if (const std::uint32_t root = CvDbs_GetRoot(uri))
            DrawInAllTags(*doc, CvDbu_GetTS(root));
    }
}

// Logs in, and on success adopts the identity and opens Next. The loop goes round again only when
// the user answers Yes to one of the two questions; every other path returns.
void CCvWizardPage4::OnIdActivated() {
    CCorvaneDoc *doc = GetDoc();
    if (!doc || !Activating())
        return;
    CCvWebUser *user = CCvWebUser::GetInstance();
    // Keeping the wait cursor inside the lambda ends it before a question is shown. A null user
    // yields CVWEB_ERR_NO_INSTANCE, which matches none of the handled results and so leaves only
    // Back enabled.
    const auto login = [user] {
        CWaitCursor wait;
        return user ? user->ForumLogin() : CVWEB_ERR_NO_INSTANCE;
    };
    // A question whose Yes logs in again.
    const auto askAgain = [this](const char *title, const char *text, const char *yes, const char *no) {
        CConfirmChangesDlg ask(GetSheet());
        ask.m_bHideCheckBox = TRUE;
        ask.m_strTitle = cvtext::Label(title);
        ask.m_strQuestion = cvtext::Help(text);
        ask.m_strYes = cvtext::Label(yes);
        ask.m_strNo = cvtext::Label(no);
        // Closing the dialog in any way other than Yes counts as No.
        return ask.DoModal() == IDOK;
    };
    for (;;) {
        const CVWEB_ERR_T result = login();
        if (result == kAwaitingActivation) {
            if (askAgain(PAGE045 "Popups/Not Activated Error/Title/Activate ID",
                         PAGE045 "Popups/Not Activated Error/Instructions/Text as Help/Please activate your ID by "
                                 "checking for email from Corvane and following the link in the email.",
                         "A Reorganization of CVAP/Globals/Button/Retry/Caption/Try Again",
                         "A Reorganization of CVAP/Globals/Button/Later/Caption/Later"))
                continue;
        } else if (result == kTooManyTries) {
            if (askAgain(PAGE045 "Popups/Too Many Tries/Title/Too many tries",
                         PAGE045 "Popups/Too Many Tries/Instructions/Text as Help/You need to wait 15 minutes because "
                                 "too many attempts have been made",
                         PAGE045 "Popups/Too Many Tries/Ok Button/Try again now",
                         PAGE045 "Popups/Too Many Tries/Cancel Button/Wait a while"))
                continue;
        } else if (result == CVWEB_OK) {
            // user cannot be null here, because login calls ForumLogin, the source of a successful
            // result, only on a real object.
            std::string name;
            user->GetUsername(name);
            doc->m_strLoggedInUser = name;
            // Has to come before SaveAdditionalUserNames, which would otherwise store the names
            // without the new identity.
            CvMarkup_MakeUriBase(name.c_str(), &doc->m_AdditionalUserNames, 1);
            // The activated identity is the user's from now on, also at the next start.
            doc->SaveAdditionalUserNames();
            SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
            {
                CWaitCursor wait;
                doc->LoadStructuredFramework(name.c_str());
            }
            // The login is done and need not be repeated; OnSetActive enables the button again on
            // the next visit.
            m_wndActivated.EnableWindow(FALSE);
            return;
        }
        // Reached after a No as well as after any other failure. The activation button stays
        // enabled, so the user can try again from the page.
        SetWizardButtons(PSWIZB_BACK);
        return;
    }
}

LRESULT CCvWizardPage4::OnWizardNext() {
    // The answer is not used here, so the wizard moves on with or without a connection.
    if (CCorvaneDoc *doc = GetDoc())
        doc->IsInternetConnected();
    return CCvWizardPage::OnWizardNext();
}

std::u16string CCvWizardPage4::ToolTipFor(UINT id) {
    // Tested at the time the tip is asked for, so the text follows the button's present job.
    if (id == IDC_DOWNLOAD)
        return cvtext::Tip(Activating() ? kResendTip : kDownloadTip);
    return cvtips::ToolTipFromTable(id, kTips);
}
