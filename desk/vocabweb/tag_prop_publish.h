// The publishing page "Publish Vocabulary": what to publish (a vocabulary, module, qualifier or language
// packs), as whom (moderator or contributor, under which of the user's identities), with which language
// data, and where (a file, the user's private or group forum, or a public forum category). The opener may
// run DoModal on one page object several times; the remembered destination and the category chosen last
// carry over. GUI thread.
#pragma once

#include "controls/group_check.h"
#include "controls/list_ctrl_ex.h"
#include "cvmarkup/kwlist.h"
#include "cvplatform/combo_box.h"
#include "cvplatform/list_box.h"
#include "cvplatformgui/buttons.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/simple_controls.h"
#include "cvstore/namespace_description.h"
#include "cvstore/namespaces.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CCorvaneDoc;
struct perTreenode;
struct CV_XML_STRUCT_T;

class CTagPropPublish : public CDialog {
public:
    enum {
        IDD = 578,
        IDC_MODULES_LABEL = 1975,
        IDC_MODULES = 1973,
        IDC_SELECTED_GROUP = 1974,
        IDC_URI = 1747,
        IDC_URI_LABEL = 1162,
        IDC_PREFIX = 1594,
        IDC_PREFIX_LABEL = 1750,
        IDC_MODERATOR_ID = 1748,
        IDC_MODERATOR_LABEL = 1749,
        IDC_INSTALLED_VERSION = 1755,
        IDC_INSTALLED_LABEL = 1760,
        IDC_PUBLISHED_VERSION = 1756,
        IDC_PUBLISHED_VERSION_LABEL = 1758,
        IDC_PUBLISHED_DATE = 1757,
        IDC_PUBLISHED_DATE_LABEL = 1759,
        IDC_INC_MINOR = 1493,
        IDC_INC_MAJOR = 1490,
        IDC_LANGUAGE_GROUP = 1753,
        IDC_LANGUAGE_CHECK = 1752,
        IDC_FULL_VOCABULARY = 1949,
        IDC_LANG_PACKS_ONLY = 1910,
        IDC_COMPLETE_LANG_PACK = 1943,
        IDC_NON_REFERENCE = 1931,
        IDC_EDITS_ONLY = 1555,
        IDC_LANGUAGES = 1494,
        IDC_DESTINATION_GROUP = 1754,
        IDC_LOCAL_SIGNED = 1390,
        IDC_LOCAL_SAVE = 1361,
        IDC_PRIVATE = 1375,
        IDC_GROUP = 1585,
        IDC_PUBLIC = 1376,
        IDC_CATEGORY = 1230,
        IDC_CATEGORY_LABEL = 1265,
        IDC_FORUM = 1617,
        IDC_FORUM_LABEL = 1266,
        IDC_MODERATOR = 1944,
        IDC_CONTRIBUTOR = 1402,
        IDC_LOGIN_STATUS = 1279,
        IDC_IDENTITY_LABEL = 1946,
        IDC_IDENTITIES = 1643,
        IDC_LOGIN = 1474,
        IDC_PUBLISH_NOW = 1140,
        IDC_HELP_BUTTON = 9,
        IDC_CANCEL_ALL = 3,
        IDC_STATUS = 1976,
    };
    // Destinations.
    enum { kLocalSave = 1, kLocalSigned = 2, kPrivate = 3, kGroup = 4, kPublic = 5 };
    // Forum categories of the user's own group and private forums.
    enum { kGroupForums = 6, kPrivateForums = 7 };

    explicit CTagPropPublish(CWnd *pParent = nullptr);
    ~CTagPropPublish() override;

    // --- Set by the opener before DoModal ------------------------------------------------------------------
    CCorvaneDoc *m_pDoc = nullptr;
    std::u16string m_strTitle;
    // The node loaded last (null: none); the opener may preset it.
    perTreenode *m_pCurrentNode = nullptr;
    // Keys: the namespace roots of the modules to offer; the opener's. Null offers none.
    CV_KWLIST_STRUCT_T *m_pPublishables = nullptr;

    // --- What the page keeps, also across DoModal calls ------------------------------------------------------
    // The namespace root of the current node, whose record holds the publication particulars.
    perTreenode *m_pRoot = nullptr;
    int m_nDestination = kLocalSigned;
    // The destination chosen last; 0 on a fresh page, which counts as kLocalSigned.
    int m_nRememberedDestination = 0;
    // CvMarkup_IsUserOwned of the vocabulary's URI among the user's identities; 0 or more is owned.
    std::int32_t m_nOwnedIndex = -1;
    std::int32_t m_nChosenForumId = -1;
    // Row of the category chosen last in the category box.
    int m_nPreviousCategory = 0;
    // The forum records fetched for the destination (keys: CV_FORUM_ITEM_T, owned).
    CV_KWLIST_STRUCT_T m_CategoryList{0, 0, 1, nullptr, nullptr};
    CV_KWLIST_STRUCT_T m_ForumList{0, 0, 1, nullptr, nullptr};

    BOOL OnInitDialog() override;

    // Loads a node: mode 0 when a run begins, 1 when the page opens or a row is chosen, 2 to refresh after
    // a change; keepRole leaves the role controls alone.
    void SetNode(perTreenode *pNode, int nMode, int bKeepRole);
    // The user's identities, the moderator's carrying the moderator label; re-applies the remembered
    // destination.
    void FillIdentityList(const char *moderatorId);
    void ShowLoginStatus();
    // The user ID that publishes the node: as moderator the user part of its vocabulary's URI, else the
    // identity chosen in the list; "cv" for a name too long, empty without a chosen identity.
    std::string GetPublisherId(perTreenode *pNode, BOOL bAsModerator) const;

    // --- Role, identity, language data, revision, login ------------------------------------------------------
    void OnModerator();
    void OnContributor();
    void OnIdentityChange();
    void OnLanguagePacks();
    void OnFullVocabulary();
    void OnLangPacksOnly();
    void OnCompleteLangPack();
    void OnNonReference();
    void OnEditsOnly();
    void OnIncMinor();
    void OnLogin();
    void OnCancelButton();
    BOOL OnToolTipText(UINT id, NMHDR *pNMHDR, LRESULT *pResult);
    // The tip of a control as the page would show it; empty when there is none.
    std::u16string ToolTipText(UINT nID);

    // --- Destination and forum (tag_prop_publish_destinations.cpp) ------------------------------------------
    void OnLocalSave();
    void OnLocalSigned();
    void OnPrivate();
    void OnGroup();
    void OnPublic();
    // Fetches the user's own forum of the kind (kGroupForums, kPrivateForums): 0 ready (the chosen forum is
    // its first), -1 not available.
    int FetchForumLists(int nKind);
    void ShowOwnForum(const std::u16string &forumText, const std::u16string &categoryText);
    void OnCategoryChange();
    void OnForumChange();

    // The namespace record's publishing particulars: words 1 and 2 hold the last published time, version
    // pair 4 the last published version, the loaded version is the installed one.
    static std::uint64_t LastPublishedTime(const CV_NAMESPACE_RECORD &record);
    static void SetLastPublishedTime(CV_NAMESPACE_RECORD &record, std::uint64_t time);
    // Word 3 holds the forum of the last post, words 4 and 5 the time the last language pack was published.
    static std::int32_t LastForumId(const CV_NAMESPACE_RECORD &record);
    static void SetLastForumId(CV_NAMESPACE_RECORD &record, std::int32_t forumId);
    static std::uint64_t LangPackTime(const CV_NAMESPACE_RECORD &record);
    static void SetLangPackTime(CV_NAMESPACE_RECORD &record, std::uint64_t time);

    // --- Publishing run (tag_prop_publish_run.cpp) ----------------------------------------------------------
    // Publishes the module whose namespace root is the node: one pass for the vocabulary, or one per chosen
    // language with "Publish Language Packs Only". 1 when every pass ended (also one the user cancelled or
    // that was refused as not owned), 0 when the run stopped on an error, which was told.
    int Publish(perTreenode *pNode);
    // How often a pass repeats after the forum answered "component already present".
    static constexpr int kMaxAlreadyPresentRepeats = 3;

    // --- Search-info picture (tag_prop_publish_cvsi.cpp) ----------------------------------------------------
    // Makes the ".cvsi" picture at the path from the install folder's template, its own compartment carrying
    // the signed description of the page's root (the language documentation with bLangPacksOnly). 1 made,
    // 0 failed (told, except a missing template or an unwritable path).
    int MakeSearchInfoPicture(CV_CVNS_DOCO_STRUCT_T *pDoco, int nContent, const std::u16string &path,
                              CV_XML_STRUCT_T *pWork, CV_XML_STRUCT_T *pLangDoc, int bLocal,
                              const std::string &publisher, int bLangPacksOnly, const char *language);
    static constexpr char16_t kSearchInfoTemplate[] = u"default_cvsi_jpg.cvsi";

    // --- Module list (tag_prop_publish_modules.cpp) ---------------------------------------------------------
    enum { kColumnKinds = 8 };
    // Reads a stored "pos,width" layout; any fault gives the default layout.
    void LoadColumnLayout(const std::u16string &text);
    // Reads the header back and stores the layout under PublishChartSettings.
    void SaveColumnLayout();
    void FillModuleList();
    void OnModuleClick(NMHDR *pNMHDR, LRESULT *pResult);
    void OnHeaderClick(NMHDR *pNMHDR, LRESULT *pResult);
    void OnPublishNow();
    // The type label of a vocabulary row (normal, module, qualifier).
    static std::u16string VocabularyTypeText(const perTreenode *pRoot);

    // One row of the module list (its item data): the publishables entry, the module's namespace root and the
    // text shown in each column kind.
    struct ModuleRow {
        std::int32_t index = 0;
        perTreenode *node = nullptr;
        std::array<std::u16string, kColumnKinds> texts;
        std::array<bool, kColumnKinds> hasText{};
    };
    std::array<int, kColumnKinds> m_nColumnOfKind{};
    std::array<int, kColumnKinds> m_nWidthOfKind{};
    int m_nSortColumn = -1;
    int m_bSortAscending = 1;
    std::u16string m_strColumnLayout;

    // The controls, as the template has them.
    CStatic m_wndModulesLabel;
    CListCtrlEx m_wndModules;
    CWnd m_wndSelectedGroup;
    CEdit m_wndUri, m_wndPrefix, m_wndModeratorId, m_wndInstalledVersion, m_wndPublishedVersion, m_wndPublishedDate;
    CStatic m_wndUriLabel, m_wndPrefixLabel, m_wndModeratorLabel, m_wndInstalledLabel, m_wndPublishedVersionLabel,
        m_wndPublishedDateLabel;
    CButton m_wndIncMinor, m_wndIncMajor;
    CWnd m_wndLanguageGroup;
    CGroupCheck m_wndLanguageCheck;
    CButton m_wndFullVocabulary, m_wndLangPacksOnly, m_wndCompleteLangPack, m_wndNonReference, m_wndEditsOnly;
    CListBox m_languageModel;
    CListBoxView m_wndLanguages{m_languageModel};
    CWnd m_wndDestinationGroup;
    CButton m_wndLocalSigned, m_wndLocalSave, m_wndPrivate, m_wndGroup, m_wndPublic;
    CComboBox m_categoryModel;
    CComboBoxView m_wndCategory{m_categoryModel};
    CStatic m_wndCategoryLabel;
    CComboBox m_forumModel;
    CComboBoxView m_wndForum{m_forumModel};
    CStatic m_wndForumLabel;
    CWnd m_wndRoleGroup;
    CButton m_wndModerator, m_wndContributor;
    CStatic m_wndLoginStatus;
    CStatic m_wndIdentityLabel;
    CComboBox m_identityModel;
    CComboBoxView m_wndIdentities{m_identityModel};
    CButton m_wndLogin;
    CButton m_wndPublishNow, m_wndHelp, m_wndCancelAll, m_wndCancel;
    CStatic m_wndStatus;

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;

private:
    // The catalogue's text of a key under "Messages/Panes/Tag Properties/Publish/".
    static std::u16string PageLabel(const char *rest);
    static std::u16string PageHelp(const char *rest);
    void SetStatusLine(const std::u16string &text);
    void SetCaptions();
    // The module list's columns, pictures and rows, as the page opens.
    void BuildModuleList();
    void ReleaseModuleRows();
    // The kind of a list column (what its header item carries); -1 for none.
    int KindOfColumn(int nColumn) const;
    void SetRowText(int nRow, ModuleRow &row, int nKind, const std::u16string &text);
    // One pass of the run and its forum and file halves (tag_prop_publish_run.cpp).
    struct PassState;
    int RunPass(perTreenode *pNode, PassState &pass);
    int ForumPass(perTreenode *pNode, PassState &pass);
    int SavePass(perTreenode *pNode, PassState &pass);
    void ShowError(const char *textKey, const char *titleKey, const std::u16string &more = {});
    void FillLanguages(std::uint32_t appVocabRoot);
    void ShowParticulars(const char *uri, bool parsed, const char *name, const char *user);
    // Sets the destination, its radio button alone on.
    void ChooseDestination(int nDestination);
    void ApplyDestination(int nDestination);
    // Runs the destination again when the forum offered depends on the publisher.
    void RefreshOwnForum();
    void SetForumBoxesEnabled(BOOL bEnable);
    void ResetForumLists();
    bool IsModerator() const;
    // The user name of the chosen identity row; empty without one.
    std::string ChosenIdentity() const;
    std::string FirstUserBase() const;
    // The namespace root whose record holds the node's publication particulars.
    perTreenode *NamespaceRootOf(perTreenode *pNode) const;
    std::u16string LoginTitle() const;

    // The base URIs of the identity rows; a row's data is its index here.
    std::vector<std::string> m_identityBases;
    std::u16string m_tipText;
    // The list's column kinds by column index, as the header items carry them.
    std::array<int, kColumnKinds> m_nKindOfColumn{};
    std::unique_ptr<CImageList> m_pModuleImages;
    std::vector<std::unique_ptr<ModuleRow>> m_moduleRows;
};
