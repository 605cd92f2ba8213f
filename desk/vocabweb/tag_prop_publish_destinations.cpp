// CTagPropPublish: the five destinations, what each sets up (Publish Now caption, status line, forum
// boxes) and the forum categories and forums fetched for them. Every request goes to the forum's https
// base through the choice lists; titles from the forum are shown as plain text.
#include "vocabweb/tag_prop_publish.h"

#include "cvplatform/utf.h"
#include "cvplatformgui/wait_cursor.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/xml_reader.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "vocabweb/web_vocabularies.h"

#include <QComboBox>

// Sets up the page for each publishing destination and fetches the forum data that the remote ones
// need. A destination handler first records its choice through ChooseDestination, then sets the
// Publish Now caption and the forum boxes and ends with ShowLoginStatus. Private and group
// publishing need FetchForumLists to succeed before ShowOwnForum can show the single forum it
// found; otherwise they end in local saving. Public publishing leaves both boxes open, and the two
// change handlers then follow the user's picks. These paths share m_nChosenForumId, the id of the
// picked forum, and m_nPreviousCategory, the category row last loaded.
#define PUBLISH_KEY "Messages/Panes/Tag Properties/Publish/"
#define LIST_ITEMS_KEY "Messages/Panes/Tag Properties/List Items/"

namespace {

// LoginWithSavedCredentials: the user went on without logging in.
constexpr int kNotLoggedIn = 2;

// The cache holds its text as a pointer stored in an integer key, hence the cast. Null means that
// there is no document or that nothing is cached yet.
const char *CachedCategories(const CCorvaneDoc *doc) {
    return doc && doc->m_ForumCache.count > 0 ? reinterpret_cast<const char *>(doc->m_ForumCache.keys[0]) : nullptr;
}

} // namespace

// Every destination handler calls this first, so the member, the remembered value and the radio
// buttons change together. OnPublishNow reads the destination back from the radios, so a handler
// that skipped this call would publish to the old place.
void CTagPropPublish::ChooseDestination(int nDestination) {
    m_nDestination = nDestination;
    m_nRememberedDestination = nDestination;
    const struct {
        CButton &radio;
        int destination;
    } radios[] = {{m_wndLocalSave, kLocalSave},
                  {m_wndLocalSigned, kLocalSigned},
                  {m_wndPrivate, kPrivate},
                  {m_wndGroup, kGroup},
                  {m_wndPublic, kPublic}};
    // Each button is set explicitly, which clears the earlier choice as well. A value matching no
    // row would leave all five unchecked, and OnPublishNow then takes kLocalSigned.
    for (const auto &row : radios)
        row.radio.SetCheck(row.destination == nDestination ? BST_CHECKED : BST_UNCHECKED);
}

// Runs the same handler as a click would, so captions, boxes and fetched lists are set up too. A
// number outside the known destinations ends in local signed saving.
void CTagPropPublish::ApplyDestination(int nDestination) {
    switch (nDestination) {
    case kLocalSave:
        OnLocalSave();
        break;
    case kPrivate:
        OnPrivate();
        break;
    case kGroup:
        OnGroup();
        break;
    case kPublic:
        OnPublic();
        break;
    default:
        OnLocalSigned();
        break;
    }
}

void CTagPropPublish::SetForumBoxesEnabled(BOOL bEnable) {
    m_wndCategory.EnableWindow(bEnable);
    m_wndForum.EnableWindow(bEnable);
}

// OnPrivate and OnGroup also land here when their fetch fails, after they have already moved the
// radios. It therefore sets the radios, the caption and the boxes again instead of relying on
// their earlier state.
void CTagPropPublish::OnLocalSave() {
    ChooseDestination(kLocalSave);
    m_wndPublishNow.EnableWindow(TRUE);
    m_wndPublishNow.SetWindowText(PageLabel("Buttons/Save Now").c_str());
    SetForumBoxesEnabled(FALSE);
    ShowLoginStatus();
}

void CTagPropPublish::OnLocalSigned() {
    ChooseDestination(kLocalSigned);
    m_wndPublishNow.SetWindowText(PageLabel("Buttons/Save Now").c_str());
    SetForumBoxesEnabled(FALSE);
    ShowLoginStatus();
}

void CTagPropPublish::OnPrivate() {
    ChooseDestination(kPrivate);
    // The fetch must come before ShowOwnForum, which stores the forum id found here in its row. On
    // failure the return keeps the upload caption from replacing the one OnLocalSave has just set.
    if (FetchForumLists(kPrivateForums) != 0) {
        OnLocalSave();
        return;
    }
    ShowOwnForum(cvtext::Label(LIST_ITEMS_KEY "Private Vocabularies, Tag Sets, Searches, etc..."),
                 cvtext::Label(LIST_ITEMS_KEY "Private Forum"));
    m_wndPublishNow.SetWindowText(PageLabel("Buttons/Upload Now").c_str());
    m_wndPublishNow.EnableWindow(TRUE);
    // Replaces the fetching message that FetchForumLists put on the status line.
    SetStatusLine(PageHelp("Status/Click Upload Now/Text as Help/Click Upload Now to publish the selected "
                           "vocabulary modules."));
    ShowLoginStatus();
}

void CTagPropPublish::OnGroup() {
    ChooseDestination(kGroup);
    // Unlike the private case, this fetch checks the login first, so a user who declines to log in
    // also ends in local saving.
    if (FetchForumLists(kGroupForums) != 0) {
        OnLocalSave();
        return;
    }
    ShowOwnForum(cvtext::Label(LIST_ITEMS_KEY "Shared Vocabularies, Tag Sets, Searches, etc..."),
                 cvtext::Label(LIST_ITEMS_KEY "Forum"));
    m_wndPublishNow.SetWindowText(PageLabel("Buttons/Upload and Share Now").c_str());
    m_wndPublishNow.EnableWindow(TRUE);
    SetStatusLine(PageHelp("Status/Click Upload and Share Now/Text as Help/Click Upload and Share Now button to "
                           "publish the selected vocabulary modules."));
    ShowLoginStatus();
}

void CTagPropPublish::OnPublic() {
    ChooseDestination(kPublic);
    m_categoryModel.ResetContent();
    m_forumModel.ResetContent();
    SetForumBoxesEnabled(TRUE);
    std::string publisher = GetPublisherId(m_pCurrentNode, IsModerator());
    if (m_pCurrentNode && m_nOwnedIndex < 0) {
        // Another user's vocabulary is published to by a contributor.
        m_wndModerator.SetCheck(BST_UNCHECKED);
        m_wndContributor.SetCheck(BST_CHECKED);
        // The id is asked for again as a non-moderator, because the one above was taken before the
        // role buttons changed.
        publisher = GetPublisherId(m_pCurrentNode, FALSE);
    }
    FillForumList(m_pDoc, &m_categoryModel, 0, 0, &m_CategoryList, CachedCategories(m_pDoc), publisher.c_str());
    // The remembered row is checked against the list just filled, which may be shorter than the
    // one it came from. If it does not fit, the forum box stays empty until a category is picked.
    if (m_nPreviousCategory >= 0 && m_nPreviousCategory < m_categoryModel.GetCount()) {
        m_categoryModel.SetCurSel(m_nPreviousCategory);
        const auto category = static_cast<int>(m_categoryModel.GetItemData(m_nPreviousCategory));
        FillForumList(m_pDoc, &m_forumModel, 1, category, &m_ForumList, nullptr, publisher.c_str());
    }
    m_wndPublishNow.EnableWindow(TRUE);
    m_wndPublishNow.SetWindowText(PageLabel("Buttons/Publish Now").c_str());
    ShowLoginStatus();
}

// Returns 0 when the caller may go on and -1 when it may not. Kinds other than group and private
// need no fetch here and count as success. For those two, success means that at least one forum
// came back and that m_nChosenForumId holds the first one's id.
int CTagPropPublish::FetchForumLists(int nKind) {
    SetStatusLine(PageHelp("Status/Fetching Forum Categories/Text as Help/Fetching forum categories..."));
    if (nKind != kGroupForums && nKind != kPrivateForums)
        return 0;
    if (!m_pDoc)
        return -1;
    const std::string publisher = GetPublisherId(m_pCurrentNode, IsModerator());
    if (nKind == kGroupForums) {
        SetStatusLine(PageHelp("Status/Logging in/Text as Help/Checking Login Status..."));
        if (m_pDoc->LoginWithSavedCredentials(0, ForumLoginTitle(), publisher.empty() ? nullptr : publisher.c_str()) ==
            kNotLoggedIn) {
            MessageBoxW(GetSafeHwnd(),
                        cvtext::Help("Messages/Errors/Login Required for Forum IDs/Text as Help/Login required for "
                                     "access to forum ID codes.")
                            .c_str(),
                        cvtext::Label("Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane "
                                      "Pixtrade: Error")
                            .c_str(),
                        MB_OK | MB_ICONERROR);
            return -1;
        }
        FillForumList(m_pDoc, nullptr, 0, 0, &m_CategoryList, CachedCategories(m_pDoc), publisher.c_str());
    }
    // Forums of an earlier choice must not stand in for a fetch that fails.
    FreeForumRecordList(&m_ForumList, FALSE);
    // The kind is passed where OnPublic and OnCategoryChange pass a category id. No box model is
    // given, since ShowOwnForum fills the boxes afterwards.
    FillForumList(m_pDoc, nullptr, 1, nKind, &m_ForumList, nullptr, publisher.c_str());
    const auto *first =
        m_ForumList.count > 0 ? reinterpret_cast<const CV_FORUM_ITEM_T *>(m_ForumList.keys[0]) : nullptr;
    if (!first)
        return -1;
    m_nChosenForumId = first->id;
    return 0;
}

// Puts one fixed entry in each box and locks both, as there is nothing to choose. With publisher
// "ann" and forum text "Shared Tags" the forum row reads "ann's Shared Tags". Call it only after
// FetchForumLists has succeeded, because the row takes its id from m_nChosenForumId.
void CTagPropPublish::ShowOwnForum(const std::u16string &forumText, const std::u16string &categoryText) {
    m_categoryModel.ResetContent();
    m_forumModel.ResetContent();
    m_categoryModel.SetCurSel(m_categoryModel.AddString(categoryText.c_str()));
    const std::u16string publisher = cvplat::Utf8ToUtf16(GetPublisherId(m_pCurrentNode, IsModerator()));
    const int row = m_forumModel.AddString((publisher + u"'s " + forumText).c_str());
    m_forumModel.SetItemData(row, static_cast<DWORD_PTR>(m_nChosenForumId));
    m_forumModel.SetCurSel(row);
    SetForumBoxesEnabled(FALSE);
}

void CTagPropPublish::OnCategoryChange() {
    FreeForumRecordList(&m_ForumList, FALSE);
    if (m_pDoc)
        m_pDoc->SetStatusText(
            cvtext::Label("Messages/Panes/Statusbar/Strings/Progress/Retrieving forum list ...").c_str());
    {
        CWaitCursor wait;
        const int row = m_categoryModel.GetCurSel();
        if (row >= 0 && row != m_nPreviousCategory) {
            const auto category = static_cast<int>(m_categoryModel.GetItemData(row));
            const std::string publisher = GetPublisherId(m_pCurrentNode, IsModerator());
            FillForumList(m_pDoc, &m_forumModel, 1, category, &m_ForumList, nullptr, publisher.c_str());
            // The first forum becomes the choice at once, so the id matches the row shown even if
            // the user never touches the forum box. A category without forums gives -1 in place of
            // the id from the category before.
            if (m_forumModel.GetCount() > 0) {
                m_forumModel.SetCurSel(0);
                m_nChosenForumId = static_cast<std::int32_t>(m_forumModel.GetItemData(0));
            } else {
                m_nChosenForumId = -1;
            }
            // OnPublic uses this row to bring the category and its forums back when the user
            // returns to public publishing.
            m_nPreviousCategory = row;
        }
        m_wndPublishNow.EnableWindow(TRUE);
    }
    if (m_pDoc)
        m_pDoc->SetStatusText(u"");
}

void CTagPropPublish::OnForumChange() {
    // With no row selected the earlier forum id is kept.
    const int row = m_forumModel.GetCurSel();
    if (row >= 0)
        m_nChosenForumId = static_cast<std::int32_t>(m_forumModel.GetItemData(row));
    m_wndPublishNow.EnableWindow(TRUE);
}
