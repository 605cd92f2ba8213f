// CTagPropPublish: its template, the node it loads (particulars, languages, role by ownership), the
// identities, the role and language-data choices, the revision increment, the login and the tool tips.
#include "vocabweb/tag_prop_publish.h"

#include "controls/xbutton_xp.h"
#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/languages.h"
#include "cvstore/param_model.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "cvweb/cvweb.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "shell/corvane_app.h"
#include "vocabweb/catalogue_tips.h"
#include "vocabweb/web_vocabularies.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QWidget>

#include <cstdio>
#include <cstring>

// Both prefixes are macros rather than constants so that the compiler joins them with the literal
// that follows; this lets the tip table be constexpr and lets PUBLISH_TIP build on PUBLISH_KEY.
// Each ends in its own slash, so the rest of a key starts without one.
#define PUBLISH_KEY "Messages/Panes/Tag Properties/Publish/"
#define PUBLISH_TIP PUBLISH_KEY "ToolTips/"

namespace {

// The size is fixed, and CreateControls places its controls by absolute coordinates inside it, so
// a change here has to go together with the rectangles there.
constexpr int kWidth = 780, kHeight = 604;
// User names and prefixes are at most 64 characters.
constexpr std::size_t kNameRoom = 65;
// The tips that carry the URI or the identity stay within these lengths.
constexpr std::size_t kUriTipRoom = 4095;
constexpr std::size_t kIdentityTipRoom = 1020;

// Holds the tips whose text never varies. The login button, the URI and the identity list are
// absent because ToolTipText answers for them before it turns to this table; a row added for one
// of those three ids would not be reached.
constexpr cvtips::ToolTipKey kTips[] = {
    {CTagPropPublish::IDC_PUBLISH_NOW, PUBLISH_TIP "Publish Now/Publish the vocabulary now."},
    {CTagPropPublish::IDC_CATEGORY, PUBLISH_TIP "Category/Publish the vocabulary to the specified category."},
    {CTagPropPublish::IDC_FORUM, PUBLISH_TIP "Forum/Publish the vocabulary to the specified forum."},
    {CTagPropPublish::IDC_LOCAL_SAVE,
     PUBLISH_TIP "Offline/Do not publish the vocabulary. The vocabulary is only available for this computer"},
    {CTagPropPublish::IDC_LOCAL_SIGNED,
     PUBLISH_TIP "Offline/Save locally, but put in an authenticator for eventual sharing"},
    {CTagPropPublish::IDC_PRIVATE,
     PUBLISH_TIP "Internet Sync/Publish the vocabulary for private use.  For syncing between computers"},
    {CTagPropPublish::IDC_GROUP, PUBLISH_TIP "Group/Publish for group use. Only people who have been invited."},
    {CTagPropPublish::IDC_PUBLIC, PUBLISH_TIP "Public/Publish the vocabulary for the general public."},
    {CTagPropPublish::IDC_LANGUAGES, PUBLISH_TIP "Language List/Publish to the selected language"},
    {CTagPropPublish::IDC_LANGUAGE_CHECK, PUBLISH_TIP "Language/Publish to a specific language pack"},
    {CTagPropPublish::IDC_FULL_VOCABULARY,
     PUBLISH_TIP "Cvtv File with included Languages/Save a reference vocabulary file, optionally containing "
                 "language information too."},
    {CTagPropPublish::IDC_COMPLETE_LANG_PACK,
     PUBLISH_TIP "Complete Lang Pack/Include all accepted lang pack strings regardless of source."},
    {CTagPropPublish::IDC_NON_REFERENCE,
     PUBLISH_TIP "Non Reference/Include all accepted lang pack strings you have edited or loaded from lang packs "
                 "not provided by the recommended translator."},
    {CTagPropPublish::IDC_EDITS_ONLY, PUBLISH_TIP "Edits Only/Include only the lang pack strings you have edited."},
    {CTagPropPublish::IDC_INC_MINOR,
     PUBLISH_TIP "Inc Minor/Change the revision number so a new version can be published."},
    {CTagPropPublish::IDC_INC_MAJOR,
     PUBLISH_TIP "Inc Major/Coming Soon... Brings up a dialog to allow the creation of a derived related "
                 "vocabulary."},
    {CTagPropPublish::IDC_MODERATOR, PUBLISH_TIP "Be Moderator/Configure the dialog as a moderator."},
    {CTagPropPublish::IDC_CONTRIBUTOR, PUBLISH_TIP "Be Contributor/Configure the dialog as a contributor."},
    {CTagPropPublish::IDC_MODERATOR_ID, PUBLISH_TIP "Moderator/The Corvane Id of the vocabulary moderator"},
    {CTagPropPublish::IDC_PREFIX, PUBLISH_TIP "Prefix/The vocabulary prefix"},
    {CTagPropPublish::IDC_INSTALLED_VERSION,
     PUBLISH_TIP "Installed Version/The current installed version of this vocabulary"},
    {CTagPropPublish::IDC_PUBLISHED_VERSION, PUBLISH_TIP "Version/The current version of this vocabulary"},
    {CTagPropPublish::IDC_PUBLISHED_DATE, PUBLISH_TIP "Date/The date this vocabulary was published"},
};

std::u16string U16(const std::string &text) {
    return cvplat::Utf8ToUtf16(text);
}

// Pads the numbers to at least two and three digits, so 1 and 4 give "01_004". Larger numbers are
// not cut: 123 and 4567 give "123_4567", which still fits the buffer.
std::string Version(int major, int minor) {
    char text[32] = {};
    std::snprintf(text, sizeof text, "%02d_%03d", major, minor);
    return text;
}

// Keyword 0 and a keyword without a name both give an empty string, so callers test for empty and
// never handle a null pointer.
std::string NameOf(std::uint32_t keyword) {
    const char *name = keyword ? CvDbE_GetKeywordName(keyword) : nullptr;
    return name ? name : "";
}

// Null is turned away before the record check. The functions below that read fields of a node rely
// on this test having been made by their caller.
bool IsNode(const perTreenode *node) {
    return node && IsNodeRecord(reinterpret_cast<LPARAM>(node));
}

// The parts of a vocabulary URI; parsed false (name empty, user "cv") for any other text.
struct UriParts {
    explicit UriParts(const char *uri) {
        // The default member values are set before this body runs, so the numbers and both buffers
        // are zero when the parser receives them. Null text is refused before the call, which lets
        // callers pass the result of CvDbu_GetURI straight in. Only a return value of exactly 1
        // counts as parsed.
        std::int32_t position = 0, kind = 0;
        parsed = uri && CvMarkup_GetURIInfo(uri, position, minor, &major, name, user, &kind) == 1;
        if (!parsed)
            std::strcpy(user, "cv");
    }
    bool parsed = false;
    std::int32_t major = 0, minor = 0;
    // The parser gets these buffers without their sizes, so they must hold the longest name it can
    // write: 64 characters and the terminator.
    char name[kNameRoom] = {};
    char user[kNameRoom] = {};
};

} // namespace

// Cancel has its own handler here so that the column layout is saved and the module rows are
// released before the dialog ends. The tool tip entry spans the whole 32-bit id range; its one
// handler works out the control from the notification itself.
BEGIN_MESSAGE_MAP(CTagPropPublish, CDialog)
ON_BN_CLICKED(IDCANCEL, OnCancelButton)
ON_BN_CLICKED(CTagPropPublish::IDC_LOGIN, OnLogin)
ON_BN_CLICKED(CTagPropPublish::IDC_MODERATOR, OnModerator)
ON_BN_CLICKED(CTagPropPublish::IDC_CONTRIBUTOR, OnContributor)
ON_CBN_SELCHANGE(CTagPropPublish::IDC_IDENTITIES, OnIdentityChange)
ON_BN_CLICKED(CTagPropPublish::IDC_LOCAL_SAVE, OnLocalSave)
ON_BN_CLICKED(CTagPropPublish::IDC_LOCAL_SIGNED, OnLocalSigned)
ON_BN_CLICKED(CTagPropPublish::IDC_PRIVATE, OnPrivate)
ON_BN_CLICKED(CTagPropPublish::IDC_GROUP, OnGroup)
ON_BN_CLICKED(CTagPropPublish::IDC_PUBLIC, OnPublic)
ON_CBN_SELCHANGE(CTagPropPublish::IDC_CATEGORY, OnCategoryChange)
ON_CBN_SELCHANGE(CTagPropPublish::IDC_FORUM, OnForumChange)
ON_BN_CLICKED(CTagPropPublish::IDC_LANGUAGE_CHECK, OnLanguagePacks)
ON_BN_CLICKED(CTagPropPublish::IDC_FULL_VOCABULARY, OnFullVocabulary)
ON_BN_CLICKED(CTagPropPublish::IDC_LANG_PACKS_ONLY, OnLangPacksOnly)
ON_BN_CLICKED(CTagPropPublish::IDC_COMPLETE_LANG_PACK, OnCompleteLangPack)
ON_BN_CLICKED(CTagPropPublish::IDC_NON_REFERENCE, OnNonReference)
ON_BN_CLICKED(CTagPropPublish::IDC_EDITS_ONLY, OnEditsOnly)
ON_BN_CLICKED(CTagPropPublish::IDC_INC_MINOR, OnIncMinor)
ON_BN_CLICKED(CTagPropPublish::IDC_PUBLISH_NOW, OnPublishNow)
ON_NOTIFY(NM_CLICK, CTagPropPublish::IDC_MODULES, OnModuleClick)
ON_NOTIFY(LVN_COLUMNCLICK, CTagPropPublish::IDC_MODULES, OnHeaderClick)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFFFFFF, OnToolTipText)
END_MESSAGE_MAP()

CTagPropPublish::CTagPropPublish(CWnd *pParent) : CDialog(IDD, pParent) {}

// The lists are released with TRUE here, for good. ResetForumLists passes FALSE instead, because
// the page lives on after it and the category chosen last must survive.
CTagPropPublish::~CTagPropPublish() {
    FreeForumRecordList(&m_CategoryList, TRUE);
    FreeForumRecordList(&m_ForumList, TRUE);
}

// The record keeps the 64-bit time as two 32-bit words, low word first: words 2 and 1 give
// 0x100000002. The high word is widened before the shift, since shifting a 32-bit value by 32 is
// undefined. A result of 0 is read by SetNode as no publication.
std::uint64_t CTagPropPublish::LastPublishedTime(const CV_NAMESPACE_RECORD &record) {
    return static_cast<std::uint64_t>(record.words[0]) | (static_cast<std::uint64_t>(record.words[1]) << 32);
}

// Splits the time in the order LastPublishedTime joins it; the two must change together. The first
// cast drops the upper half on purpose, and the shift brings that half down for the second word.
void CTagPropPublish::SetLastPublishedTime(CV_NAMESPACE_RECORD &record, std::uint64_t time) {
    record.words[0] = static_cast<std::uint32_t>(time);
    record.words[1] = static_cast<std::uint32_t>(time >> 32);
}

// Takes the key without the page's prefix: "Buttons/Save Again" is looked up as
// "Messages/Panes/Tag Properties/Publish/Buttons/Save Again". The joined string is a temporary
// that lives until the lookup returns.
std::u16string CTagPropPublish::PageLabel(const char *rest) {
    return cvtext::Label((std::string(PUBLISH_KEY) + rest).c_str());
}

std::u16string CTagPropPublish::PageHelp(const char *rest) {
    return cvtext::Help((std::string(PUBLISH_KEY) + rest).c_str());
}

// --- Template ---------------------------------------------------------------------------------------------

void CTagPropPublish::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("Publish Vocabulary"));
    host->setFixedSize(kWidth, kHeight);
    const DWORD child = WS_CHILD | WS_VISIBLE;
    // Group boxes are made directly as Qt widgets and then attached to their control object,
    // unlike the other controls, which go through Create. A RECT holds edges while setGeometry
    // wants a size, so {8, 206, 380, 428} becomes 372 wide and 222 high.
    const auto group = [this, host](CWnd &control, UINT id, const RECT &r, const char16_t *text) {
        auto *box = new QGroupBox(QString::fromStdU16String(text), host);
        box->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
        box->show();
        control.SubclassWidget(box, id, this);
    };
    const auto label = [&](CStatic &control, UINT id, const RECT &r, const char16_t *text = u"") {
        control.Create(text, child | SS_LEFT, r, this, id);
    };
    const auto button = [&](CButton &control, UINT id, const RECT &r, DWORD type, const char16_t *text = u"") {
        control.Create(text, child | type, r, this, id);
        // The page turns its radio buttons on and off itself: role and destination are separate choices
        // among siblings.
        if (auto *radio = qobject_cast<QRadioButton *>(control.GetWidget()))
            radio->setAutoExclusive(false);
    };
    const auto edit = [&](CEdit &control, UINT id, const RECT &r) {
        control.Create(child | ES_READONLY, r, this, id);
        control.SetReadOnly(TRUE);
    };

    label(m_wndModulesLabel, IDC_MODULES_LABEL, RECT{8, 8, 380, 24}, u"Publishable Modules:");
    m_wndModules.Create(child | LVS_SHOWSELALWAYS, RECT{8, 26, 380, 200}, this, IDC_MODULES);

    group(m_wndSelectedGroup, IDC_SELECTED_GROUP, RECT{8, 206, 380, 428}, u"Selected Vocabulary");
    // The rows hold references, so the loop below creates the member controls themselves and not
    // copies of them.
    const struct {
        CStatic &label;
        UINT labelId;
        CEdit &edit;
        UINT editId;
    } particulars[] = {
        {m_wndUriLabel, IDC_URI_LABEL, m_wndUri, IDC_URI},
        {m_wndPrefixLabel, IDC_PREFIX_LABEL, m_wndPrefix, IDC_PREFIX},
        {m_wndModeratorLabel, IDC_MODERATOR_LABEL, m_wndModeratorId, IDC_MODERATOR_ID},
        {m_wndInstalledLabel, IDC_INSTALLED_LABEL, m_wndInstalledVersion, IDC_INSTALLED_VERSION},
        {m_wndPublishedVersionLabel, IDC_PUBLISHED_VERSION_LABEL, m_wndPublishedVersion, IDC_PUBLISHED_VERSION},
        {m_wndPublishedDateLabel, IDC_PUBLISHED_DATE_LABEL, m_wndPublishedDate, IDC_PUBLISHED_DATE},
    };
    // Six rows of 28 start at 228, so the last edit runs from 368 to 392, exactly where the
    // revision buttons begin. Another row would need those buttons and the group box moved down.
    LONG y = 228;
    for (const auto &row : particulars) {
        label(row.label, row.labelId, RECT{16, y + 3, 168, y + 21});
        edit(row.edit, row.editId, RECT{170, y, 372, y + 24});
        y += 28;
    }
    button(m_wndIncMinor, IDC_INC_MINOR, RECT{16, 392, 192, 420}, BS_PUSHBUTTON);
    button(m_wndIncMajor, IDC_INC_MAJOR, RECT{198, 392, 372, 420}, BS_PUSHBUTTON);

    button(m_wndFullVocabulary, IDC_FULL_VOCABULARY, RECT{390, 8, 772, 28}, BS_AUTOCHECKBOX);
    button(m_wndLangPacksOnly, IDC_LANG_PACKS_ONLY, RECT{390, 30, 772, 50}, BS_AUTOCHECKBOX);
    // The group box gets no title of its own: the check box below shares its top edge at 56 and
    // serves as the title, and OnInitDialog then places it on the box.
    group(m_wndLanguageGroup, IDC_LANGUAGE_GROUP, RECT{390, 56, 772, 250}, u"");
    button(m_wndLanguageCheck, IDC_LANGUAGE_CHECK, RECT{400, 56, 700, 74}, BS_AUTOCHECKBOX);
    button(m_wndCompleteLangPack, IDC_COMPLETE_LANG_PACK, RECT{400, 82, 600, 102}, BS_AUTOCHECKBOX);
    button(m_wndNonReference, IDC_NON_REFERENCE, RECT{400, 106, 600, 126}, BS_AUTOCHECKBOX);
    button(m_wndEditsOnly, IDC_EDITS_ONLY, RECT{400, 130, 600, 150}, BS_AUTOCHECKBOX);
    m_wndLanguages.Create(child | LBS_MULTIPLESEL | LBS_NOTIFY, RECT{606, 80, 764, 242}, this, IDC_LANGUAGES);

    group(m_wndDestinationGroup, IDC_DESTINATION_GROUP, RECT{390, 256, 772, 446}, u"Destination");
    const struct {
        CButton &radio;
        UINT id;
    } destinations[] = {{m_wndLocalSigned, IDC_LOCAL_SIGNED},
                        {m_wndLocalSave, IDC_LOCAL_SAVE},
                        {m_wndPrivate, IDC_PRIVATE},
                        {m_wndGroup, IDC_GROUP},
                        {m_wndPublic, IDC_PUBLIC}};
    // Five rows of 22 start at 276; the last ends at 384, just above the category box at 388.
    y = 276;
    for (const auto &row : destinations) {
        button(row.radio, row.id, RECT{400, y, 764, y + 20}, BS_RADIOBUTTON);
        y += 22;
    }
    label(m_wndCategoryLabel, IDC_CATEGORY_LABEL, RECT{400, 391, 470, 409});
    m_wndCategory.Create(child | CBS_DROPDOWNLIST | CBS_SORT, RECT{470, 388, 764, 412}, this, IDC_CATEGORY);
    label(m_wndForumLabel, IDC_FORUM_LABEL, RECT{400, 419, 470, 437});
    m_wndForum.Create(child | CBS_DROPDOWNLIST | CBS_SORT, RECT{470, 416, 764, 440}, this, IDC_FORUM);

    group(m_wndRoleGroup, 0, RECT{8, 434, 380, 490}, u"Publish As");
    button(m_wndModerator, IDC_MODERATOR, RECT{16, 456, 192, 478}, BS_RADIOBUTTON);
    button(m_wndContributor, IDC_CONTRIBUTOR, RECT{198, 456, 372, 478}, BS_RADIOBUTTON);
    label(m_wndIdentityLabel, IDC_IDENTITY_LABEL, RECT{8, 502, 130, 520}, u"Login with this ID");
    m_wndIdentities.Create(child | CBS_DROPDOWNLIST | CBS_SORT, RECT{132, 498, 300, 522}, this, IDC_IDENTITIES);
    button(m_wndLogin, IDC_LOGIN, RECT{306, 496, 380, 524}, BS_PUSHBUTTON, u"Login");
    label(m_wndLoginStatus, IDC_LOGIN_STATUS, RECT{390, 456, 772, 490});

    label(m_wndStatus, IDC_STATUS, RECT{8, 534, 772, 558});
    if (auto *frame = qobject_cast<QFrame *>(m_wndStatus.GetWidget()))
        frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    button(m_wndPublishNow, IDC_PUBLISH_NOW, RECT{390, 566, 562, 596}, BS_PUSHBUTTON);
    button(m_wndHelp, IDC_HELP_BUTTON, RECT{568, 566, 630, 596}, BS_PUSHBUTTON, u"Help");
    button(m_wndCancelAll, IDC_CANCEL_ALL, RECT{636, 566, 702, 596}, BS_PUSHBUTTON, u"Cancel All");
    button(m_wndCancel, IDCANCEL, RECT{708, 566, 772, 596}, BS_PUSHBUTTON, u"Cancel");
    // Cancel All would end every pending publication; the page never offers it.
    m_wndCancelAll.EnableWindow(FALSE);
}

// Fills in the texts that CreateControls left empty, so it needs the controls to exist. Some of
// these captions do not last: SetNode writes the role and language captions again, and the two
// vocabulary choices replace the one on the language check box.
void CTagPropPublish::SetCaptions() {
    const std::pair<CWnd *, const char *> captions[] = {
        {&m_wndUriLabel, "Captions/Uri/Uri:"},
        {&m_wndPrefixLabel, "Captions/Preferred Prefix/Tag Prefix:"},
        {&m_wndModeratorLabel, "Captions/Moderator/Moderator ID:"},
        {&m_wndInstalledLabel, "Captions/Installed Version/Installed Version:"},
        {&m_wndPublishedVersionLabel, "Captions/Publish Version/Last Published Version:"},
        {&m_wndPublishedDateLabel, "Captions/Publish Date/Last Published Date:"},
        {&m_wndIncMinor, "Captions/Inc Minor/Minor Revision Increment"},
        {&m_wndIncMajor, "Captions/Inc Major/Major Revision Increment"},
        {&m_wndLanguageCheck, "Captions/Language Group/Publish a set of language packs only"},
        {&m_wndFullVocabulary, "Captions/Publish Full Vocabulary/Publish a Full Vocabulary"},
        {&m_wndLangPacksOnly, "Captions/Language Packs Only/Publish Language Packs Only"},
        {&m_wndCompleteLangPack, "Captions/Complete Lang Pack/All Language Data"},
        {&m_wndNonReference, "Captions/All Non Reference/All non-reference strings"},
        {&m_wndEditsOnly, "Captions/Local Edits Only/Nothing but edited strings"},
        {&m_wndLocalSigned, "Captions/Publish Destination/Signed for sharing but saved locally"},
        {&m_wndLocalSave, "Captions/Offline/Save Tag Vocabulary to file (not sharable)"},
        {&m_wndPrivate, "Captions/Internet Sync/My use only (uploaded for remote access)"},
        {&m_wndGroup, "Captions/Shared/Invitation only (published to my forum)"},
        {&m_wndPublic, "Captions/Public/Public (published for all users)"},
        {&m_wndCategoryLabel, "Captions/Publish Category/Category:"},
        {&m_wndForumLabel, "Captions/Publish Forum/Forum:"},
        {&m_wndModerator, "Captions/Be Moderator/Publish as the Moderator"},
        {&m_wndContributor, "Captions/Be Contributor/Publish as a Contributor"},
        {&m_wndPublishNow, "Buttons/OK/Publish or Save Now"},
    };
    for (const auto &[control, key] : captions)
        control->SetWindowText(PageLabel(key).c_str());
}

void CTagPropPublish::SetStatusLine(const std::u16string &text) {
    m_wndStatus.SetWindowText(text.c_str());
}

// --- Opening ----------------------------------------------------------------------------------------------

BOOL CTagPropPublish::OnInitDialog() {
    CDialog::OnInitDialog();
    m_wndLanguageCheck.PlaceOnGroupBox(&m_wndLanguageGroup, FALSE);
    // The caption changes with the choices below it; the box keeps room for the longest.
    if (QWidget *check = m_wndLanguageCheck.GetWidget(); check && m_wndLanguageGroup.GetWidget())
        check->resize(m_wndLanguageGroup.GetWidget()->width() - 20, check->height());
    if (!m_strTitle.empty())
        SetWindowText(m_strTitle.c_str());
    // The forum lists are fetched afresh for each run; the category chosen last is kept, so that a later
    // public choice selects it again.
    ResetForumLists();
    // Set before any node is loaded, because loading can choose a role, and OnModerator and
    // OnContributor both call RefreshOwnForum, which reads this value. A value left from an
    // earlier run would refresh the wrong destination.
    m_nDestination = m_nRememberedDestination;
    // Categories are fetched at opening only when the public destination is remembered and the
    // cache has a first entry to read. The publisher's name is a temporary that stays valid until
    // the call returns.
    if (m_pDoc && m_pDoc->m_ForumCache.count > 0 && m_nRememberedDestination == kPublic)
        FillForumList(m_pDoc, nullptr, 0, 0, &m_CategoryList,
                      reinterpret_cast<const char *>(m_pDoc->m_ForumCache.keys[0]),
                      GetPublisherId(m_pCurrentNode, IsModerator()).c_str());
    SetCaptions();
    // The list loads its first module; without a list the page loads the node the opener loaded.
    ReleaseModuleRows();
    // Rows left over from an earlier run are released just above, so the list is built from
    // nothing.
    BuildModuleList();
    // Mode 1 forces the load. The node passed is already m_pCurrentNode, and mode 0 would return
    // before it filled in any of the particulars.
    if (!m_pPublishables)
        SetNode(m_pCurrentNode, 1, 0);
    SetStatusLine(PageHelp("Status/Select Vocab/Text as Help/Select the vocabulary modules to publish and click the "
                           "publish button."));
    // Comes after the node is loaded, since it ends by applying the remembered destination. The
    // empty name means that no identity is marked as the moderator.
    FillIdentityList("");
    EnableToolTips(TRUE);
    return TRUE;
}

void CTagPropPublish::ResetForumLists() {
    FreeForumRecordList(&m_CategoryList, FALSE);
    FreeForumRecordList(&m_ForumList, FALSE);
}

// Gives a copy, so the result stays valid if the document's list changes later. It is empty
// without a document, with an empty list or with a null first entry.
std::string CTagPropPublish::FirstUserBase() const {
    if (!m_pDoc || m_pDoc->m_AdditionalUserNames.count == 0 || !m_pDoc->m_AdditionalUserNames.keys[0])
        return {};
    return reinterpret_cast<const char *>(m_pDoc->m_AdditionalUserNames.keys[0]);
}

// The window test comes first so that the question can be asked before the controls exist; the
// answer is then false.
bool CTagPropPublish::IsModerator() const {
    return m_wndModerator.GetSafeHwnd() && m_wndModerator.GetCheck() == BST_CHECKED;
}

// --- Loading a node ---------------------------------------------------------------------------------------

void CTagPropPublish::SetNode(perTreenode *pNode, int nMode, int bKeepRole) {
    // Mode 0 skips a node that is already loaded, mode 1 loads it regardless, and mode 2 refreshes
    // the particulars but leaves role and language choices alone. bKeepRole protects the role in
    // the other modes too. Without a document the list of the user's bases is null.
    CV_KWLIST_STRUCT_T *bases = m_pDoc ? &m_pDoc->m_AdditionalUserNames : nullptr;
    if (!IsNode(pNode)) {
        pNode = nullptr;
        // With no vocabulary to judge by, ownership of the "cv" base decides the default role. The
        // result is an index into the user's bases, and a negative value means that none matches.
        m_nOwnedIndex = CvMarkup_IsUserOwned(CV_VOCABULARY_BASE "/cv/", bases);
        // Sets the boxes directly instead of calling OnModerator or OnContributor, so no forum is
        // refreshed while no node is chosen. A user who does not own the base is held to language
        // packs: both vocabulary choices are disabled for him.
        if (nMode != 2 && !bKeepRole) {
            const bool owned = m_nOwnedIndex >= 0;
            m_wndLanguageCheck.EnableWindow(TRUE);
            m_wndLanguageCheck.SetCheck(BST_CHECKED);
            m_wndModerator.SetCheck(owned ? BST_CHECKED : BST_UNCHECKED);
            m_wndContributor.SetCheck(owned ? BST_UNCHECKED : BST_CHECKED);
            m_wndFullVocabulary.SetCheck(owned ? BST_CHECKED : BST_UNCHECKED);
            m_wndFullVocabulary.EnableWindow(owned ? TRUE : FALSE);
            m_wndLangPacksOnly.SetCheck(owned ? BST_UNCHECKED : BST_CHECKED);
            m_wndLangPacksOnly.EnableWindow(owned ? TRUE : FALSE);
            m_wndEditsOnly.SetCheck(owned ? BST_UNCHECKED : BST_CHECKED);
            if (!owned) {
                m_wndCompleteLangPack.SetCheck(BST_UNCHECKED);
                m_wndNonReference.SetCheck(BST_UNCHECKED);
            }
        }
    }

    const std::pair<CWnd *, const char *> later[] = {
        {&m_wndLanguageCheck, "Captions/Language Group/Publish a set of language packs only"},
        {&m_wndLangPacksOnly, "Captions/Language Packs Only/Publish Language Packs Only"},
        {&m_wndFullVocabulary, "Captions/Publish Full Vocabulary/Publish a Full Vocabulary"},
        {&m_wndCompleteLangPack, "Captions/Publish Contents/Complete Lang Pack/Publish All Strings"},
        {&m_wndNonReference, "Captions/Publish Contents/Complete Lang Pack/All Non-Reference Strings"},
        {&m_wndEditsOnly, "Captions/Publish Contents/Complete Lang Pack/Only Local Edits"},
        {&m_wndModerator, "Captions/Be Moderator/Publish as the Moderator"},
        {&m_wndContributor, "Captions/Be Contributor/Publish as a Contributor"},
    };
    // Runs in each mode and before the early returns, so a caption that OnFullVocabulary or
    // OnLangPacksOnly gave the language check box does not stay on for the next node.
    for (const auto &[control, key] : later)
        control->SetWindowText(PageLabel(key).c_str());

    if (nMode != 2) {
        m_wndPublishNow.EnableWindow(TRUE);
        m_wndPublishNow.SetWindowText(PageLabel("Buttons/Save Again").c_str());
        for (CButton *radio : {&m_wndGroup, &m_wndLocalSave, &m_wndPrivate, &m_wndPublic})
            radio->EnableWindow(pNode ? TRUE : FALSE);
    }
    if (!pNode) {
        // Nothing can be published until a module is chosen.
        m_pRoot = nullptr;
        return;
    }
    // This test stands after the captions and buttons are reset, so choosing the same module again
    // still renews those while its fields, languages and role stay as they are.
    if (nMode == 0 && pNode == m_pCurrentNode)
        return;

    m_pCurrentNode = pNode;
    // The root can be null even for a valid node. The code below therefore tests it before reading
    // the record, and the date and version are blanked before the function gives up on such a
    // node.
    m_pRoot = NamespaceRootOf(pNode);

    const auto *record = m_pRoot ? static_cast<const CV_NAMESPACE_RECORD *>(m_pRoot->namespace_record) : nullptr;
    // A missing record and a zero time are treated alike: both fields are cleared, so the date of
    // the module shown before cannot remain.
    if (record && LastPublishedTime(*record) != 0) {
        int hours = 0, minutes = 0;
        SplitTimeZoneIndex(m_pDoc ? m_pDoc->m_nLocalTimeZone.load() : 24, hours, minutes);
        char16_t date[128] = {};
        CvMarkup_MakeDateW(LastPublishedTime(*record), m_pDoc ? m_pDoc->m_nDateFormat : CV_DATE_SLASHED_12H, date, 128,
                           hours, minutes);
        m_wndPublishedDate.SetWindowText(date);
        m_wndPublishedVersion.SetWindowText(U16(Version(record->version4[0], record->version4[1])).c_str());
    } else {
        m_wndPublishedDate.SetWindowText(u"");
        m_wndPublishedVersion.SetWindowText(u"");
    }
    if (!m_pRoot)
        return;

    const char *uri = CvDbu_GetURI(m_pRoot->keyword);
    // Declared outside the branches because the user, the name and the parsed flag are needed
    // below for the destinations, the fields and the ownership test. Text that does not parse
    // still gives the user "cv".
    const UriParts parts(uri);
    m_wndPublishNow.EnableWindow(TRUE);
    m_wndLocalSave.EnableWindow(TRUE);
    if (!parts.parsed || (m_pDoc && m_pDoc->m_strLoggedInUser == parts.user))
        for (CButton *radio : {&m_wndPrivate, &m_wndGroup, &m_wndPublic})
            radio->EnableWindow(TRUE);

    const std::uint32_t appVocabRoot = cvtips::AppVocabRoot(m_pDoc);
    // The languages, the remaining particulars and the role all depend on the application
    // vocabulary. On this return they keep their previous contents, while date and version have
    // already been renewed.
    if (!appVocabRoot)
        return;
    FillLanguages(appVocabRoot);

    m_wndUri.SetWindowText(U16(uri ? uri : "").c_str());
    m_wndModeratorId.SetWindowText(U16(parts.user).c_str());
    // When the URI gives no prefix, the root's keyword name stands in, cut to 64 bytes (kNameRoom
    // less the terminator) to match the limit on real prefixes.
    m_wndPrefix.SetWindowText(
        U16(parts.parsed ? parts.name : NameOf(m_pRoot->keyword).substr(0, kNameRoom - 1)).c_str());
    // The second number of the loaded version decides: if it is zero the field stays blank,
    // whatever the first number is. With 1 and 12 the field shows "01_012".
    const bool installed = parts.parsed && record && record->loaded_version[1] != 0;
    m_wndInstalledVersion.SetWindowText(
        installed ? U16(Version(record->loaded_version[0], record->loaded_version[1])).c_str() : u"");

    // An owned vocabulary opens as moderator, any other as contributor. The handlers are called so
    // that the dependent boxes follow the role and the forum is refreshed. OnIncMinor skips this
    // step, or it would undo what the user has chosen.
    if (nMode != 2 && !bKeepRole) {
        m_nOwnedIndex = CvMarkup_IsUserOwned(parts.parsed ? uri : CV_VOCABULARY_BASE "/cv/", bases);
        const bool owned = m_nOwnedIndex >= 0;
        m_wndModerator.SetCheck(owned ? BST_CHECKED : BST_UNCHECKED);
        m_wndContributor.SetCheck(owned ? BST_UNCHECKED : BST_CHECKED);
        if (owned)
            OnModerator();
        else
            OnContributor();
    }
}

// The languages the vocabulary has strings in: "xx" for a language, "xx-YY" for a region of one; all
// selected, the last found first.
void CTagPropPublish::FillLanguages(std::uint32_t appVocabRoot) {
    // Emptied before the lookup, so that an early return leaves an empty list and not the
    // languages of the previous vocabulary.
    m_languageModel.ResetContent();
    const std::uint32_t languages = CvDbE_LookUpKeyword("languages", appVocabRoot, 0, 0, 1);
    if (!languages || !m_pRoot)
        return;
    CV_KWLIST_STRUCT_T found{0, 0, 1, nullptr, nullptr};
    // Only the languages present: no language of the settings is added to the vocabulary's own.
    CvDbE_GetLangList(languages, CV_LANG_ALL, m_pRoot->keyword, &found, nullptr, nullptr, 1, 0);
    for (int i = 0; i < found.count; ++i) {
        const auto language = static_cast<std::uint32_t>(found.keys[i]);
        const std::string name = NameOf(language);
        if (!language || name.empty())
            continue;
        // The parent tells the two kinds apart. A name directly under "languages", such as "en",
        // is shown as it is; "US" with the parent "en" is shown as "en-US". Names of four or more
        // characters, and regions whose parent has no short name, leave shown empty and are passed
        // over.
        const std::uint32_t parent = CvDbu_GetParentKW(language);
        std::string shown;
        if (parent == languages) {
            if (name.size() < 4)
                shown = name;
        } else if (const std::string main = NameOf(parent); name.size() < 4 && !main.empty() && main.size() < 4) {
            shown = main + "-" + name;
        }
        if (shown.empty())
            continue;
        // Each entry goes in at the top, so "en", "fr", "de" end up as "de", "fr", "en". The
        // keyword is then stored at row 0, which is right only because the new entry has just been
        // put there.
        m_languageModel.InsertString(0, U16(shown).c_str());
        m_languageModel.SetItemData(0, language);
    }
    // The found list owns memory that has to be given back. The function does not return between
    // the lookup and this line; a new early exit in the loop would have to free it too.
    CvMarkup_FreeKwList(&found);
    // The count is tested because an empty list would otherwise ask for the range 0 to -1.
    if (m_languageModel.GetCount() > 0)
        m_languageModel.SelItemRange(TRUE, 0, m_languageModel.GetCount() - 1);
}

// --- Identities ---------------------------------------------------------------------------------------------

void CTagPropPublish::FillIdentityList(const char *moderatorId) {
    ShowLoginStatus();
    // Rows and remembered bases are cleared together, because the number stored with a row is an
    // index into m_identityBases.
    m_identityModel.ResetContent();
    m_identityBases.clear();
    CV_KWLIST_STRUCT_T *bases = m_pDoc ? &m_pDoc->m_AdditionalUserNames : nullptr;
    const std::string moderator = moderatorId ? moderatorId : "";
    const std::u16string label = PageLabel("Captions/Moderator Indicator/Moderator");
    for (int i = 0; bases && i < bases->count; ++i) {
        char name[kNameRoom] = {};
        CvMarkup_GetUsernameI(bases, i, name, sizeof name);
        std::u16string text = U16(name);
        if (!moderator.empty() && moderator == name)
            text += u" (" + label + u")";
        const auto *base = reinterpret_cast<const char *>(bases->keys[i]);
        // A null entry is kept as an empty string. Skipping it would shift the later bases and
        // make the stored row numbers point to the wrong identity.
        m_identityBases.emplace_back(base ? base : "");
        // The box sorts, so the row it returns need not equal i. The number of the identity is
        // stored with the row, and ChosenIdentity goes by that number and not by the position.
        const int row = m_identityModel.AddString(text.c_str());
        m_identityModel.SetItemData(row, static_cast<DWORD_PTR>(i));
    }
    // The sorted box may have moved the first identity's row since it was added.
    for (int row = 0; row < m_identityModel.GetCount(); ++row)
        if (m_identityModel.GetItemData(row) == 0) {
            // Selects the first identity of the document, wherever it was sorted to. If "b" is
            // identity 0 and "a" is identity 1, "b" stands in row 1 and that row is selected.
            m_identityModel.SetCurSel(row);
            break;
        }
    ApplyDestination(m_nRememberedDestination);
}

// Goes from the selected row to the stored number, then to the remembered base and to its place in
// the document's present list. The result is empty when nothing is selected or when the base is no
// longer found.
std::string CTagPropPublish::ChosenIdentity() const {
    const int row = m_identityModel.GetCurSel();
    if (row < 0 || !m_pDoc)
        return {};
    const auto index = static_cast<std::size_t>(m_identityModel.GetItemData(row));
    if (index >= m_identityBases.size())
        return {};
    CV_KWLIST_STRUCT_T &bases = m_pDoc->m_AdditionalUserNames;
    // The base is looked up again instead of using the stored number directly, because the
    // document's list may have changed since the box was filled.
    const std::int32_t owner = CvMarkup_IsUserOwned(m_identityBases[index].c_str(), &bases);
    if (owner < 0 || owner >= bases.count)
        return {};
    // One byte more than kNameRoom, so that a name over the limit can be noticed: 65 characters
    // fit here and give "cv", while 64 pass unchanged. With the smaller buffer a name that was cut
    // short would look valid.
    char name[kNameRoom + 1] = {};
    CvMarkup_GetUsernameI(&bases, owner, name, sizeof name);
    return std::strlen(name) >= kNameRoom ? "cv" : name;
}

// Needs a node that is not null, which its callers in this file make sure of with IsNode. The
// result may be null, so it has to be tested before use.
perTreenode *CTagPropPublish::NamespaceRootOf(perTreenode *pNode) const {
    // A namespace root stands for itself: its pointers lead to the folder that shows it, whose vocabulary
    // is another one.
    perTreenode *root = pNode;
    if (pNode->root != pNode->keyword) {
        const std::string firstBase = FirstUserBase();
        // The user's first base goes along as a hint, or null when there is none. The string is
        // held in a local so that the pointer stays valid during the call.
        root = CvDbE_GetEffectiveParentTS(pNode->keyword, nullptr, firstBase.empty() ? nullptr : firstBase.c_str());
    }
    // What was found may still be a node inside a vocabulary and not its root. One more step
    // through its root keyword settles that; a node whose root is its own keyword is kept.
    if (root && root->root != root->keyword)
        root = CvDbu_GetTS(root->root);
    return root;
}

// A moderator publishes under the name in the vocabulary's URI, whatever identity is selected; a
// contributor publishes under the selected one. The moderator's answer is never empty for lack of
// a node, since it falls back to "cv", but the contributor's can be empty.
std::string CTagPropPublish::GetPublisherId(perTreenode *pNode, BOOL bAsModerator) const {
    if (!bAsModerator)
        return ChosenIdentity();
    perTreenode *root = IsNode(pNode) ? NamespaceRootOf(pNode) : nullptr;
    const UriParts parts(root ? CvDbu_GetURI(root->keyword) : nullptr);
    return parts.parsed ? parts.user : "cv";
}

void CTagPropPublish::OnIdentityChange() {
    const std::string chosen = ChosenIdentity();
    if (m_pCurrentNode) {
        const char *uri = m_pRoot ? CvDbu_GetURI(m_pRoot->keyword) : nullptr;
        const UriParts parts(uri);
        // Ownership is worked out again from the URI, with the "cv" base standing in when the URI
        // does not parse, as in SetNode.
        m_nOwnedIndex = CvMarkup_IsUserOwned(parts.parsed ? uri : CV_VOCABULARY_BASE "/cv/",
                                             m_pDoc ? &m_pDoc->m_AdditionalUserNames : nullptr);
        // Only the moderator's identity publishes the vocabulary itself; any other publishes language packs.
        if (chosen == parts.user) {
            // Only gives the choice back; the box keeps its tick. After a switch to another
            // identity and back, the user has to clear it himself to publish the full vocabulary.
            m_wndLangPacksOnly.EnableWindow(TRUE);
        } else {
            m_wndLangPacksOnly.SetCheck(BST_CHECKED);
            m_wndLangPacksOnly.EnableWindow(FALSE);
        }
    }
    // The publisher may have changed with the identity, so a private or group destination is set
    // up again for the new one.
    RefreshOwnForum();
}

// --- Role and language data ---------------------------------------------------------------------------------

void CTagPropPublish::OnModerator() {
    // Both radio buttons are set by hand because their automatic exclusion is turned off in
    // CreateControls. SetNode calls this handler as well as the button, so it must give the
    // complete state whatever the boxes showed before.
    m_wndModerator.SetCheck(BST_CHECKED);
    m_wndContributor.SetCheck(BST_UNCHECKED);
    m_wndLanguageCheck.EnableWindow(TRUE);
    m_wndLanguageCheck.SetCheck(BST_CHECKED);
    for (CButton *box :
         {&m_wndLangPacksOnly, &m_wndFullVocabulary, &m_wndCompleteLangPack, &m_wndNonReference, &m_wndEditsOnly})
        box->EnableWindow(TRUE);
    m_wndLangPacksOnly.SetCheck(BST_UNCHECKED);
    m_wndFullVocabulary.SetCheck(BST_CHECKED);
    m_wndCompleteLangPack.SetCheck(BST_CHECKED);
    m_wndNonReference.SetCheck(BST_UNCHECKED);
    m_wndEditsOnly.SetCheck(BST_UNCHECKED);
    RefreshOwnForum();
}

void CTagPropPublish::OnContributor() {
    m_wndModerator.SetCheck(BST_UNCHECKED);
    m_wndContributor.SetCheck(BST_CHECKED);
    // A contributor cannot publish the vocabulary itself: the language choice and the packs choice
    // are ticked and locked, the full vocabulary is cleared and locked. The three content choices
    // stay open and start at edits only, where a moderator starts at the complete pack.
    m_wndLanguageCheck.SetCheck(BST_CHECKED);
    m_wndLanguageCheck.EnableWindow(FALSE);
    m_wndLangPacksOnly.SetCheck(BST_CHECKED);
    m_wndLangPacksOnly.EnableWindow(FALSE);
    m_wndFullVocabulary.SetCheck(BST_UNCHECKED);
    m_wndFullVocabulary.EnableWindow(FALSE);
    for (CButton *box : {&m_wndCompleteLangPack, &m_wndNonReference, &m_wndEditsOnly})
        box->EnableWindow(TRUE);
    m_wndEditsOnly.SetCheck(BST_CHECKED);
    m_wndCompleteLangPack.SetCheck(BST_UNCHECKED);
    m_wndNonReference.SetCheck(BST_UNCHECKED);
    RefreshOwnForum();
}

// Runs the handler of the current destination again, for the group and private destinations only.
// It is called after the role boxes are settled, so that a handler asking for the role sees the
// new one.
void CTagPropPublish::RefreshOwnForum() {
    if (m_nDestination == kGroup)
        OnGroup();
    else if (m_nDestination == kPrivate)
        OnPrivate();
}

void CTagPropPublish::OnLanguagePacks() {
    const bool on = m_wndLanguageCheck.GetCheck() == BST_CHECKED;
    CButton *const content[] = {&m_wndEditsOnly, &m_wndNonReference, &m_wndCompleteLangPack};
    // The boxes are cleared in both cases, so turning the check box off leaves no content choice,
    // and turning it on starts from the default of the role and not from the earlier choice.
    for (CButton *box : content) {
        box->EnableWindow(on ? TRUE : FALSE);
        box->SetCheck(BST_UNCHECKED);
    }
    // Both operands are member controls, so the expression yields a reference and the tick lands
    // on the real box, not on a copy.
    if (on)
        (IsModerator() ? m_wndCompleteLangPack : m_wndEditsOnly).SetCheck(BST_CHECKED);
}

// The clicked box changes its own tick, being an automatic check box, so the handler clears just
// its counterpart. The language caption then says that the languages go into the vocabulary file.
void CTagPropPublish::OnFullVocabulary() {
    m_wndLangPacksOnly.SetCheck(BST_UNCHECKED);
    m_wndLanguageCheck.SetWindowText(
        PageLabel("Captions/Language Group/Include these selected languages in vocabulary file").c_str());
}

// Mirrors OnFullVocabulary: the same language list now means one pack for each selected language,
// and the caption has to say so.
void CTagPropPublish::OnLangPacksOnly() {
    m_wndFullVocabulary.SetCheck(BST_UNCHECKED);
    m_wndLanguageCheck.SetWindowText(
        PageLabel("Captions/Language Group/Publish a language pack for each selected language").c_str());
}

// This handler and the two after it make three check boxes behave like radio buttons: each clears
// the other two and leaves its own tick to the control.
void CTagPropPublish::OnCompleteLangPack() {
    m_wndNonReference.SetCheck(BST_UNCHECKED);
    m_wndEditsOnly.SetCheck(BST_UNCHECKED);
}

void CTagPropPublish::OnNonReference() {
    m_wndCompleteLangPack.SetCheck(BST_UNCHECKED);
    m_wndEditsOnly.SetCheck(BST_UNCHECKED);
}

void CTagPropPublish::OnEditsOnly() {
    m_wndCompleteLangPack.SetCheck(BST_UNCHECKED);
    m_wndNonReference.SetCheck(BST_UNCHECKED);
}

// --- Revision, login, closing ----------------------------------------------------------------------------------

void CTagPropPublish::OnIncMinor() {
    // The root is null until a module has been loaded, and there is then no revision to change.
    if (!m_pRoot)
        return;
    CvDbE_AddingNode(m_pRoot, 1, nullptr, nullptr, nullptr, 0);
    // Mode 2 with the role kept shows the new version without touching the role or the content
    // boxes. Mode 0 would return early because the node is the same. The language list is filled
    // again, which selects all its entries.
    SetNode(m_pCurrentNode, 2, 1);
}

std::u16string CTagPropPublish::LoginTitle() const {
    return ForumLoginTitle();
}

void CTagPropPublish::OnLogin() {
    if (m_pDoc) {
        // Logs in as the moderator or as the selected identity, depending on the role. An empty
        // name is passed on as null, so that the login gets no name instead of a blank one.
        const std::string publisher = GetPublisherId(m_pCurrentNode, IsModerator());
        m_pDoc->LoginWithSavedCredentials(0, LoginTitle(), publisher.empty() ? nullptr : publisher.c_str());
    }
    const UriParts parts(m_pRoot ? CvDbu_GetURI(m_pRoot->keyword) : nullptr);
    // The list is built again whether or not the login succeeded, since the call also renews the
    // login status. This returns the selection to the first identity and applies the remembered
    // destination.
    FillIdentityList(m_pCurrentNode ? parts.user : "");
}

// A session id that is neither null nor empty counts as logged in. The name shown is the first of
// the document's identities, not the one selected in the box, and it is blank when the document
// has none.
void CTagPropPublish::ShowLoginStatus() {
    CCvWebUser *user = CCvWebUser::GetInstance();
    const char *sid = user ? user->GetSID() : nullptr;
    if (sid && *sid) {
        char name[kNameRoom] = {};
        if (m_pDoc && m_pDoc->m_AdditionalUserNames.count > 0)
            CvMarkup_GetUsernameI(&m_pDoc->m_AdditionalUserNames, 0, name, sizeof name);
        m_wndLoginStatus.SetWindowText(
            (PageLabel("Captions/Connected/You are connected as") + u" " + U16(name)).c_str());
    } else {
        m_wndLoginStatus.SetWindowText(PageLabel("Captions/Not Connected/You are not logged in").c_str());
    }
}

void CTagPropPublish::OnCancelButton() {
    SaveColumnLayout();
    ReleaseModuleRows();
    EndDialog(IDCANCEL);
}

// --- Tool tips -------------------------------------------------------------------------------------------------

std::u16string CTagPropPublish::ToolTipText(UINT nID) {
    // An empty result means no tip, and OnToolTipText then declines the request. Without the
    // application vocabulary no tip is looked up at all.
    if (nID == 0 || !cvtips::AppVocabRoot(m_pDoc))
        return {};
    if (nID == IDC_LOGIN)
        return cvtext::Tip(m_wndContributor.GetCheck() == BST_CHECKED
                               ? PUBLISH_TIP "Login Contributor Now/Log in as a contributor to this vocabulary."
                               : PUBLISH_TIP "Login Moderator Now/Log in as the moderator of this vocabulary.");
    if (nID == IDC_URI) {
        std::u16string tip = cvtext::Tip(PUBLISH_TIP "URI/The Universal Resource Identifier of the Vocabulary");
        const std::u16string uri = m_wndUri.GetWindowText();
        // The 2 stands for the colon and the line break. With a tip of 50 characters, a URI of up
        // to 4042 is appended (4094 in all); at 4043 the tip is shown without it, not with a
        // shortened one.
        if (tip.size() + 2 + uri.size() < kUriTipRoom)
            tip += u":\n" + uri;
        return tip;
    }
    if (nID == IDC_IDENTITIES) {
        // Asked for first because the tip is pointless without an identity. The name is added
        // after a space, counted as the 1 below, and left out if the whole would reach the limit.
        const std::string chosen = ChosenIdentity();
        if (chosen.empty())
            return {};
        std::u16string tip = cvtext::Tip(PUBLISH_TIP "Identities List/The list of available identities. Use this list "
                                                     "to specify the username to use.");
        const std::u16string name = U16(chosen);
        if (tip.size() + 1 + name.size() < kIdentityTipRoom)
            tip += u" " + name;
        return tip;
    }
    return cvtips::ToolTipFromTable(nID, kTips);
}

BOOL CTagPropPublish::OnToolTipText(UINT, NMHDR *pNMHDR, LRESULT *pResult) {
    const UINT id = cvtips::ToolTipControlId(*this, pNMHDR);
    if (id == 0)
        return FALSE;
    // The text is kept in a member because the notification receives a bare pointer that is read
    // after this function returns; a local string would be gone by then. Each request replaces the
    // text of the one before.
    m_tipText = ToolTipText(id);
    // Returning FALSE leaves the notification unhandled, so it can be offered elsewhere; TRUE ends
    // the search once the text is set.
    if (m_tipText.empty())
        return FALSE;
    reinterpret_cast<TOOLTIPTEXTW *>(pNMHDR)->lpszText = const_cast<LPWSTR>(m_tipText.c_str());
    if (pResult)
        *pResult = 0;
    return TRUE;
}
